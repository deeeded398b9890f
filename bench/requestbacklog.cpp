// requestbacklog: the process's memory while a peer of the IPC socket sends
// many requests for long recordings without waiting for the replies (a
// recorder restarted with a backlog), with the real decoding library. The
// recordings are 16-bit mono at 8 kHz, the library's own rate, and sparse
// (silence): an hour is 57.6 MB, as it is inside the library whatever the
// recording's rate. The resident memory is sampled every 100 ms over
// --seconds S after the last request, with the parts the library holds.
// Usage: requestbacklog [--requests N] [--minutes M] [--seconds S]
//        (target: a few recordings' parts, whatever N)
#include "app/App.h"
#include "benchapp.h"
#include "mainwindow/IpcSocket.h"
#include "mainwindow/Window1.h"
#include "processfigures.h"
#include "recordings/WavRecording.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

bool writeRecording(const QString &path, int minutes)
{
    const uint64_t bytes = uint64_t(minutes) * 60 * 8000 * 2;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(WavRecording::canonicalHeader(1, 8000, 16, uint32_t(bytes))) == 44 &&
           f.resize(44 + qint64(bytes));
}

// Runs the event loop for `ms` milliseconds.
void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    int requests = 20;
    int minutes = 60;
    int seconds = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc)
            requests = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir runtime, data, docs, files;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication qapp(argc, argv);
    Dialogs::install(std::make_unique<benchapp::SilentDialogs>());

    QStringList paths;
    for (int i = 0; i < requests; ++i) {
        paths << files.filePath(QStringLiteral("r%1.wav").arg(i));
        if (!writeRecording(paths.back(), minutes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(paths.back()));
            return 1;
        }
    }

    auto application = benchapp::makeApp(data, docs);
    Window1 &w = *application->window1();
    w._EditIPCListen_Action();
    if (!w.IPCSocket1->IsListening()) {
        std::fprintf(stderr, "the window does not listen: %s\n", qPrintable(w.IPCSocket1->ListenRefusal()));
        return 1;
    }
    runFor(500);
    const long baseKb = processfigures::rssKb();

    QLocalSocket peer;
    peer.connectToServer(w.IPCSocket1->Path());
    if (!peer.waitForConnected(10000)) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    runFor(200);
    // One write at a time, each read by the window before the next.
    for (const QString &path : paths) {
        peer.write("DEMOD\t7102\t0\t" + QFile::encodeName(path));
        peer.flush();
        runFor(300);
    }

    long peakKb = 0;
    qsizetype mostParts = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < qint64(seconds) * 1000) {
        runFor(100);
        peakKb = std::max(peakKb, processfigures::rssKb());
        mostParts = std::max(mostParts, w.partsInLibrary.size());
    }
    const double hourMb = double(uint64_t(std::min(minutes, 60)) * 60 * 8000 * 2) / 1e6;
    std::printf("%d requests for %d-minute recordings sent without waiting; %lld replies received\n",
                requests, minutes, (long long)(peer.readAll().count("DECODE_DONE")));
    std::printf("most parts held by the library at once: %lld (a part: %.1f MB)\n", (long long)mostParts,
                hourMb);
    std::printf("resident memory: %.0f MB before the requests, at most %.0f MB over %d s after them\n",
                double(baseKb) / 1024.0, double(peakKb) / 1024.0, seconds);

    w._FileAbortDecodingAllFiles_Action();
    peer.disconnectFromServer();
    application.reset();
    return 0;
}
