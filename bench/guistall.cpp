// guistall: how long the main window stops answering while an hour-long
// recording (16-bit stereo, 48 kHz: 691 MB) starts to decode, with the real
// decoding library. A 2 ms timer on the GUI thread notes the longest gap
// between its firings from the moment the part is chosen until the library
// has it; the time the worker takes to read, convert and hand the part over
// is printed beside it, as what the window would have waited without one.
// With --request the recording is asked for as over the IPC socket (whole,
// decoded an hour at a time) instead of queued. The process's peak resident
// memory is printed too: an hour's part, whatever the recording's length.
// Usage: guistall [--minutes N] [--dense] [--request]   (target: longest stall under 100 ms)
#include "app/App.h"
#include "app/Dialogs.h"
#include "mainwindow/Window1.h"
#include "recordings/PartHandOver.h"
#include "recordings/WavRecording.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// Answers every dialog at once; none is expected.
class SilentDialogs : public Dialogs {
public:
    void message(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Button ask(Icon, const QString &, const QString &, const QString &, const QString &,
               const QString &) override
    {
        return Button::Cancel;
    }
    QStringList openFiles(const QString &, const QString &, bool) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    QString folder(const QString &, const QString &) override { return {}; }
    std::optional<QColor> color(const QColor &, const QString &) override { return std::nullopt; }
};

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

// VmHWM of /proc/self/status; 0 where there is none.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int minutes = 60;
    bool dense = false;
    bool request = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dense") == 0)
            dense = true;
        else if (std::strcmp(argv[i], "--request") == 0)
            request = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication qapp(argc, argv);
    Dialogs::install(std::make_unique<SilentDialogs>());

    QTemporaryDir data, docs, files;
    const QString wav = files.filePath(QStringLiteral("hour.wav"));
    std::printf("writing a %d-minute 16-bit stereo 48 kHz recording (%s)...\n", minutes,
                dense ? "a tone in noise" : "silence, sparse");
    std::fflush(stdout);
    if (!writeRecording(wav, minutes, dense)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(wav));
        return 1;
    }

    App::Environment env = App::Environment::standard();
    env.dataFolder = data.path();
    env.documentsFolder = docs.path();
    env.beginActivity = nullptr;
    auto application = std::make_unique<App>(env);
    application->setDefaults();
    Window1 &w = *application->window1();
    w.TabPanel1->setValue(0);

    // The probe: the longest time between two firings of a 2 ms timer.
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
    });

    clock.start();
    probe.start();
    qint64 chosenAt = -1, handedAt = -1;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (chosenAt < 0 && w.stillDecodingState != 0)
            chosenAt = clock.nsecsElapsed();
        if (handedAt < 0 && w.stillDecodingState >= 2) {
            handedAt = clock.nsecsElapsed();
            // A little longer, for the first polls of the playing part.
            QTimer::singleShot(1000, &qapp, [] { QCoreApplication::exit(0); });
        }
    });
    watch.start();
    // Let the window settle before the part is queued, then let the 250 ms poll start it.
    QTimer::singleShot(500, &qapp, [&] {
        longest = 0;
        if (!request) {
            w.fileDecodeFiles << wav;
            return;
        }
        chosenAt = clock.nsecsElapsed();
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
    const double stallMs = double(longest) / 1e6;
    std::printf("reading, converting and handing over the part on the worker: %.0f ms\n", workerMs);
    std::printf("longest stall of the GUI thread while it started: %.1f ms (target under 100 ms): %s\n",
                stallMs, stallMs < 100.0 ? "met" : "NOT MET");
    std::printf("peak resident memory of the process: %.0f MB (the recording: %.0f MB)\n",
                double(peakResidentKiB()) / 1024.0, double(uint64_t(minutes) * 60 * 48000 * 4) / 1048576.0);

    w._FileAbortDecodingAllFiles_Action();
    application.reset();
    return stallMs < 100.0 ? 0 : 2;
}
