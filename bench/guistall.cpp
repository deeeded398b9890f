// guistall: how long the main window stops answering while an hour-long
// recording (16-bit stereo, 48 kHz: 691 MB) starts to decode, with the real
// decoding library. A 2 ms timer on the GUI thread notes the longest gap
// between its firings from the moment the part is chosen until the library
// has it; the time the worker takes to read, convert and hand the part over
// is printed beside it, as what the window would have waited without one.
// With --request the recording is asked for as over the IPC socket (whole,
// decoded an hour at a time) instead of queued. The process's peak resident
// memory is printed too: an hour's part, whatever the recording's length.
// With --queue N, N short recordings are queued at once instead (a user who
// chose a whole archive), the Files To Process window is open, and the
// longest stall is measured over --seconds S while the queue drains.
// With --take-up N, two earlier runs left N recordings each not yet decoded
// (one list of the queue, one of a watched folder's), and the longest stall
// is measured from the start of the program until they are taken up and
// kept as this run's list; with --watch, the folder of the second list is
// watched from the start, as a listener's recorder folder would be, and the
// watcher takes its recordings as new.
// Usage: guistall [--minutes N] [--dense] [--request] [--queue N [--seconds S]] [--take-up N [--watch]]
//        (target: longest stall under 100 ms)
#include "app/App.h"
#include "app/PendingRecordings.h"
#include "benchapp.h"
#include "mainwindow/Window1.h"
#include "processfigures.h"
#include "recordings/PartHandOver.h"
#include "recordings/WavRecording.h"
#include "recordings/WindowFilesToProcess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// A 16-bit stereo 48 kHz recording of `minutes`: sparse (silence) unless
// `dense`, then a tone with a little noise in every sample.
bool writeRecording(const QString &path, int minutes, bool dense)
{
    const uint64_t bytes = uint64_t(minutes) * 60 * 48000 * 4;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(WavRecording::canonicalHeader(2, 48000, 16, uint32_t(bytes)));
    if (!dense)
        return f.resize(44 + qint64(bytes));
    std::vector<int16_t> block(48000 * 2);
    uint32_t noise = 1;
    for (uint64_t written = 0, frame = 0; written < bytes; written += block.size() * 2) {
        for (size_t i = 0; i < block.size(); i += 2, ++frame) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 8000.0 * std::sin(2.0 * M_PI * 1000.0 * double(frame) / 48000.0) +
                             double(int32_t(noise >> 20) - 2048);
            block[i] = block[i + 1] = int16_t(v);
        }
        const qint64 n = qint64(std::min<uint64_t>(block.size() * 2, bytes - written));
        if (f.write(reinterpret_cast<const char *>(block.data()), n) != n)
            return false;
    }
    return true;
}

// The longest time between two firings of a 2 ms timer on the GUI thread.
class StallProbe {
public:
    StallProbe()
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    // From now on.
    void reset() { longest = 0; }
    void stop() { timer.stop(); }
    qint64 elapsedNs() const { return clock.nsecsElapsed(); }
    double longestMs() const { return double(longest) / 1e6; }

private:
    QElapsedTimer clock;
    QTimer timer;
    qint64 last = -1;
    qint64 longest = 0;
};

// Prints the verdict on the longest stall; true when it is met.
bool stallMet(const char *during, double stallMs)
{
    std::printf("longest stall of the GUI thread%s: %.1f ms (target under 100 ms): %s\n", during, stallMs,
                stallMs < 100.0 ? "met" : "NOT MET");
    return stallMs < 100.0;
}

// Queues `count` two-second recordings (hard links of one file) with the
// Files To Process window open, and prints the longest stall of the GUI
// thread over `seconds` while the queue drains.
int runQueue(QApplication &qapp, Window1 &w, const QString &folder, int count, int seconds)
{
    QStringList paths;
    QString first;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/q%1.wav").arg(i);
        paths << path;
        if (i % 50000 == 0) { // well below a file system's limit of links
            first = path;
            QFile f(first);
            const uint32_t bytes = 2 * 8000 * 2;
            if (!f.open(QIODevice::WriteOnly) ||
                f.write(WavRecording::canonicalHeader(1, 8000, 16, bytes)) != 44 || !f.resize(44 + bytes)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(first));
                return 1;
            }
            continue;
        }
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0) {
            std::fprintf(stderr, "cannot link %s\n", qPrintable(path));
            return 1;
        }
    }
    auto list = std::make_unique<WindowFilesToProcess>();
    list->show();

    StallProbe probe;
    QTimer::singleShot(500, &qapp, [&] {
        probe.reset();
        w.fileDecodeFiles += paths;
    });
    QTimer::singleShot(500 + seconds * 1000, &qapp, [] { QCoreApplication::exit(0); });
    qapp.exec();
    probe.stop();
    const qsizetype left = w.fileDecodeFiles.size();
    std::printf("%d recordings queued, %lld decoded in %d s with Files To Process open\n", count,
                (long long)(count - left), seconds);
    const bool met = stallMet("", probe.longestMs());
    w._FileAbortDecodingAllFiles_Action();
    return met ? 0 : 2;
}

// Leaves two lists of `count` recordings each, as two earlier runs would,
// and prints the longest stall of the GUI thread from the program's start
// until they are taken up and kept again.
int runTakeUp(QApplication &qapp, const QTemporaryDir &data, const QTemporaryDir &docs, int count, bool watchFolder)
{
    // The folder of the second list.
    const QString watched = docs.path() + QStringLiteral("/rx2/2026-12-18");
    for (int slot = 1; slot <= 2; ++slot) {
        PendingRecordings earlier;
        QStringList &paths = slot == 1 ? earlier.queued : earlier.watched;
        for (int i = 0; i < count; ++i)
            paths << QStringLiteral("%1/rx%2/2026-12-18/20261218_%3_7850kHz.wav")
                         .arg(docs.path())
                         .arg(slot)
                         .arg(i, 6, 10, QLatin1Char('0'));
        const QString file = PendingRecordingsStore::slotPath(data.path(), slot);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        const QByteArray bytes = earlier.toBytes();
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    auto application = benchapp::makeApp(data, docs);
    App &a = *application;
    Window1 &w = *a.window1();
    StallProbe probe;
    QElapsedTimer clock;
    qint64 openMs = -1, inMs = -1;
    QTimer::singleShot(200, &qapp, [&] {
        probe.reset();
        clock.start();
        a.Event_Open();
        if (watchFolder) {
            QDir().mkpath(watched);
            a.prefsWaveMonitorDirectory = watched;
            w.BuildInitialCheckFilesArray();
        }
        openMs = clock.elapsed();
    });
    QTimer watch;
    watch.setInterval(1);
    bool takenUp = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The queue's list is in (it loses a recording every poll from then on).
        takenUp = takenUp || w.fileDecodeFiles.size() >= count / 2;
        // Watching, those of its folder go to the watcher.
        const bool handedOn = !watchFolder || w.carriedOverNew.isEmpty();
        if (openMs >= 0 && inMs < 0 && takenUp && handedOn && a.recordingsKept()) {
            inMs = clock.elapsed();
            QTimer::singleShot(500, &qapp, [] { QCoreApplication::exit(0); });
        }
    });
    watch.start();
    QTimer::singleShot(300000, &qapp, [] { QCoreApplication::exit(1); });
    const int result = qapp.exec();
    probe.stop();
    watch.stop();
    if (result != 0 || inMs < 0) {
        std::fprintf(stderr, "the lists were not taken up within 5 minutes\n");
        return 1;
    }
    std::printf("two lists of %d recordings each%s: the window opened in %lld ms, the lists were taken up and "
                "kept again %lld ms after the start\n",
                count, watchFolder ? " (one of a watched folder)" : "", (long long)openMs, (long long)inMs);
    const bool met = stallMet(" from the start until then", probe.longestMs());
    w._FileAbortDecodingAllFiles_Action();
    application.reset();
    return met ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    int minutes = 60;
    bool dense = false;
    bool request = false;
    int queued = 0;
    int seconds = 30;
    int takeUp = 0;
    bool watchFolder = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dense") == 0)
            dense = true;
        else if (std::strcmp(argv[i], "--request") == 0)
            request = true;
        else if (std::strcmp(argv[i], "--queue") == 0 && i + 1 < argc)
            queued = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--take-up") == 0 && i + 1 < argc)
            takeUp = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--watch") == 0)
            watchFolder = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication qapp(argc, argv);
    Dialogs::install(std::make_unique<benchapp::SilentDialogs>());

    QTemporaryDir data, docs, files;
    if (takeUp > 0)
        return runTakeUp(qapp, data, docs, takeUp, watchFolder);
    if (queued > 0) {
        auto application = benchapp::makeApp(data, docs);
        const int status = runQueue(qapp, *application->window1(), files.path(), queued, seconds);
        application.reset();
        return status;
    }
    const QString wav = files.filePath(QStringLiteral("hour.wav"));
    std::printf("writing a %d-minute 16-bit stereo 48 kHz recording (%s)...\n", minutes,
                dense ? "a tone in noise" : "silence, sparse");
    std::fflush(stdout);
    if (!writeRecording(wav, minutes, dense)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(wav));
        return 1;
    }

    auto application = benchapp::makeApp(data, docs);
    Window1 &w = *application->window1();
    StallProbe probe;
    qint64 chosenAt = -1, handedAt = -1;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (chosenAt < 0 && w.stillDecodingState != 0)
            chosenAt = probe.elapsedNs();
        if (handedAt < 0 && w.stillDecodingState >= 2) {
            handedAt = probe.elapsedNs();
            // A little longer, for the first polls of the playing part.
            QTimer::singleShot(1000, &qapp, [] { QCoreApplication::exit(0); });
        }
    });
    watch.start();
    // Let the window settle before the part is queued, then let the 250 ms poll start it.
    QTimer::singleShot(500, &qapp, [&] {
        probe.reset();
        if (!request) {
            w.fileDecodeFiles << wav;
            return;
        }
        chosenAt = probe.elapsedNs();
        w.DecodeAudioFile(wav, 0, 0.0, 0, 0);
    });
    QTimer::singleShot(600000, &qapp, [] { QCoreApplication::exit(1); });
    const int result = qapp.exec();
    probe.stop();
    watch.stop();

    if (result != 0 || handedAt < 0) {
        std::fprintf(stderr, "the part was not handed over within 10 minutes\n");
        return 1;
    }
    const double workerMs = double(handedAt - chosenAt) / 1e6;
    std::printf("reading, converting and handing over the part on the worker: %.0f ms\n", workerMs);
    const bool met = stallMet(" while it started", probe.longestMs());
    std::printf("peak resident memory of the process: %.0f MB (the recording: %.0f MB)\n",
                double(processfigures::statusValue("VmHWM:")) / 1024.0,
                double(uint64_t(minutes) * 60 * 48000 * 4) / 1048576.0);

    w._FileAbortDecodingAllFiles_Action();
    application.reset();
    return met ? 0 : 2;
}
