// paneops: what the user's commands on a full decode pane cost the GUI
// thread: a pane filled to its line limit is cleared, given another font or
// colours, selected whole, copied, resized, and has lines appended to it.
// The figures in brackets are parts of a copy, for comparison: the rich copy
// (a document and its HTML) is what a text edit's own copy would make.
// Usage: paneops [lines]   (default: the pane's line limit)
#include "mainwindow/Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextDocumentFragment>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

void fill(DecodeTextArea &pane, int lines)
{
    const QString line = QStringLiteral(
        "[01 7850 USB  2021-03-15 14:30:07 ] TO K7A | TIS N2 (Some Organisation, Somewhere) %1\n");
    for (int i = 0; i < lines; ++i)
        pane.appendAtEnd(line.arg(i));
    QApplication::processEvents();
}

// Times `step` with the events it posts handled, as the window would.
void timed(const char *what, const std::function<void()> &step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    QApplication::processEvents();
    std::printf("%-34s %8.1f ms\n", what, double(clock.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : DecodeTextArea::MaxLines;
    DecodeTextArea pane;
    pane.resize(850, 384);
    pane.show();
    QApplication::processEvents();
    std::printf("a pane of %d lines\n", lines);
    timed("filling it", [&] { fill(pane, lines); });
    timed("scrolling to its end",
          [&] { pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum()); });
    timed("one line appended", [&] { pane.appendAtEnd(QStringLiteral("one more line\n")); });
    timed("1000 lines appended (one trim)", [&] {
        for (int i = 0; i < DecodeTextArea::TrimBatch; ++i)
            pane.appendAtEnd(QStringLiteral("one more line\n"));
    });
    timed("resized", [&] { pane.resize(600, 500); });
    timed("another font size", [&] {
        QFont f = pane.font();
        f.setPointSizeF(f.pointSizeF() + 3);
        pane.setFont(f);
    });
    timed("another font family", [&] {
        QFont f = pane.font();
        f.setFamily(QStringLiteral("Monospace"));
        pane.setFont(f);
    });
    timed("other colours", [&] {
        QPalette p = pane.palette();
        p.setColor(QPalette::Base, Qt::black);
        p.setColor(QPalette::Text, Qt::green);
        pane.setPalette(p);
    });
    timed("select all", [&] { pane.selectAll(); });
    timed("(rich copy: selection as document)", [&] { (void)pane.textCursor().selection(); });
    timed("(the selection as text)", [&] { (void)pane.textCursor().selectedText(); });
    timed("(rich copy: document as HTML)", [&] { (void)pane.textCursor().selection().toHtml(); });
    timed("copy the selection", [&] { pane.copy(); });
    timed("the clipboard's text read back", [&] { (void)QApplication::clipboard()->text(); });
    timed("whole text to the clipboard", [&] { QApplication::clipboard()->setText(pane.toPlainText()); });
    timed("cleared", [&] { pane.clear(); });
    timed("filled again", [&] { fill(pane, lines); });
    return 0;
}
