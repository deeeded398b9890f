// paneappend: what a decode pane costs over days of received lines.
// Appends lines one at a time, as the message path does, to a pane with its
// line limit and to one as it was without (every line kept, undo history on),
// and prints the time per line in each stretch
// and the process's memory afterwards.
// Usage: paneappend [lines] [limited|unlimited]   (default 300000, both, one
// after the other; for figures that do not share a heap, run each mode in a
// process of its own)
#include "mainwindow/Controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextCursor>

#include <cstdio>
#include <cstdlib>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

void run(const char *name, bool limited, int total)
{
    const long before = residentKiB();
    auto *pane = new DecodeTextArea;
    // The unlimited pane is the pane as it was before it had a limit: every
    // line kept, and the document's undo history on.
    if (!limited)
        pane->document()->setUndoRedoEnabled(true);
    pane->resize(850, 384);
    const QString line = QStringLiteral(
        "[01 7850 USB  2021-03-15 14:30:07 ] TO K7A | TIS N2 (Some Organisation, Somewhere) %1\n");
    const int stretch = 50000;
    QElapsedTimer clock;
    std::printf("%-10s", name);
    for (int done = 0; done < total; done += stretch) {
        clock.start();
        for (int i = 0; i < stretch; ++i) {
            if (limited) {
                pane->appendAtEnd(line.arg(done + i));
            } else {
                QTextCursor end(pane->document());
                end.movePosition(QTextCursor::End);
                end.insertText(line.arg(done + i));
            }
        }
        QApplication::processEvents();
        std::printf(" %6.1f", 1e6 * clock.nsecsElapsed() / 1e9 / stretch);
        std::fflush(stdout);
    }
    std::printf("   | %d lines kept, memory +%ld MB\n", pane->document()->blockCount() - 1,
                (residentKiB() - before) / 1024);
    delete pane;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 300000;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    std::printf("microseconds per appended line, by stretch of 50000 lines\n");
    if (only.isEmpty() || only == "limited")
        run("limited", true, total);
    if (only.isEmpty() || only == "unlimited")
        run("unlimited", false, total);
    return 0;
}
