// soakhost: the application as `vantrel-ale` runs it, for a long unattended
// run driven from outside (scripts/soak). The menu item that switches folder
// watching on has no shortcut and watching is never saved, so this host
// chooses it once the window is open. Message boxes and caught errors go to
// stderr instead of windows nobody would close. Every few seconds it writes
// the window's own bookkeeping (queue, seen names, pane lines, the longest
// time the GUI thread did not answer) to a CSV; SIGUSR1 and the quit write
// every decode pane to a text file.
// Usage: soakhost --write-settings --monitor DIR --log FILE [--wait S] [--decoders N]
//        soakhost --out DIR [--watch]
#include "app/App.h"
#include "app/Dialogs.h"
#include "app/ExceptionGuard.h"
#include "app/SettingsFile.h"
#include "dsp/SyslogWindow.h"
#include "mainwindow/Controls.h"
#include "mainwindow/Window1.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each question returns at once with the answer of a user who backs out: Cancel, no file, no
// folder, no colour. No modal loop is entered here, so code that asks carries on down its refusal
// path.
class LoggedDialogs : public Dialogs {
public:
    void message(const QString &text) override { std::fprintf(stderr, "MESSAGE: %s\n", qPrintable(text)); }
    Button ask(Icon, const QString &message, const QString &, const QString &, const QString &,
               const QString &) override
    {
        std::fprintf(stderr, "ASK: %s\n", qPrintable(message));
        return Button::Cancel;
    }
    QStringList openFiles(const QString &, const QString &, bool) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    QString folder(const QString &, const QString &) override { return {}; }
    std::optional<QColor> color(const QColor &, const QString &) override { return std::nullopt; }
};

// The handler writes to end 1 and the notifier in main reads from end 0. It is a global because a
// signal handler is passed no context. Both ends are -1 until main has made the pair, and only
// then is the handler installed.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // The handler may interrupt any instruction, so it only calls write, which POSIX allows there.
    // The signal number itself is the message: SIGTERM arrives as the byte 15.
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Runs on the GUI thread, since it reads widgets. Each dump overwrites the one before, and a file
// that cannot be opened is skipped without a word.
void dumpPanes(const QString &folder)
{
    if (!hasApp() || !app().hasWindow1())
        return;
    Window1 &w = *app().window1();
    const auto write = [&](const QString &name, const QPlainTextEdit *pane) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(pane->toPlainText().toUtf8());
    };
    // Decoders count from 0, file names from 1: decoder 0 goes to pane-1.txt.
    for (int64_t i = 0; i < w.numberDecoders; ++i)
        write(QStringLiteral("pane-%1.txt").arg(i + 1), w.TextAreaDecode(i));
    write(QStringLiteral("combined.txt"), w.combinedTextArea);
    if (SyslogWindow::exists())
        write(QStringLiteral("syslog.txt"), SyslogWindow::instance()->TextArea1);
}

// The result is the exit code of the process. On success stdout carries only the path of the
// settings file, so a calling script can capture it.
int writeSettings(const QString &monitor, const QString &log, int64_t wait, int64_t decoders)
{
    SettingsModel m;
    // The defaults go in first, so that the values set below stand on top of them.
    m.setDefaults();
    m.prefsWaveMonitorDirectory = monitor;
    m.prefsAutoLoggingFilePath = log;
    m.prefsAutoLog = true;
    m.prefsFileWaitTime = wait;
    m.prefsNumDecoders = decoders;
    m.prefsIpcAutoConnect = true;
    m.prefsDisplayDecodingFileText = true;
    m.noUpdateCheck = true;
    // The generic location does not depend on the application name. On Linux it follows
    // XDG_DATA_HOME, so a run can be given settings of its own.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(QDir(data).filePath(QString::fromLatin1(SettingsFile::SettingsFolderName)));
    QString error;
    if (!SettingsFile::write(m, data, &error)) {
        std::fprintf(stderr, "cannot write the settings: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(SettingsFile::settingsFilePath(data)));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QString out, monitor, log;
    bool watch = false, settings = false;
    int64_t wait = 2, decoders = 1;
    for (int i = 1; i < argc; ++i) {
        // Takes the next argument and moves i past it, so a value is not read as an option. With
        // "--wait 5" at positions 3 and 4, i becomes 4 and the loop goes on at 5. An option at the
        // very end gets an empty string, which toLongLong turns into 0, not the default.
        const auto value = [&] { return i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString(); };
        if (std::strcmp(argv[i], "--out") == 0)
            out = value();
        else if (std::strcmp(argv[i], "--watch") == 0)
            watch = true;
        else if (std::strcmp(argv[i], "--write-settings") == 0)
            settings = true;
        else if (std::strcmp(argv[i], "--monitor") == 0)
            monitor = value();
        else if (std::strcmp(argv[i], "--log") == 0)
            log = value();
        else if (std::strcmp(argv[i], "--wait") == 0)
            wait = value().toLongLong();
        else if (std::strcmp(argv[i], "--decoders") == 0)
            decoders = value().toLongLong();
    }
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel ALE"));
    // Qt would otherwise leave the event loop when the last window closes and cut the run short.
    QApplication::setQuitOnLastWindowClosed(false);
    if (settings)
        return writeSettings(monitor, log, wait, decoders);
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: soakhost --out DIR [--watch]\n");
        return 2;
    }
    Dialogs::install(std::make_unique<LoggedDialogs>());

    // Declared between qtApp and the timers, so it is destroyed after the timers and while the
    // QApplication still exists.
    App application;
    guard::setReporter([](const QString &where, const QString &what) {
        std::fprintf(stderr, "CAUGHT in %s: %s\n", qPrintable(where), qPrintable(what));
    });

    // The byte crosses into the event loop, where panes can be read. If the pair cannot be made,
    // the signals keep their default action and end the process without a dump.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &application, [out] {
            char number = 0;
            // One byte is taken per activation; the notifier fires again while more are waiting.
            // If nothing is read, number stays 0 and counts as a request to quit.
            [[maybe_unused]] const auto got = ::read(signalPipe[0], &number, 1);
            dumpPanes(out);
            if (number != SIGUSR1)
                app().quit();
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by a signal are resumed where possible instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
            sigaction(s, &action, nullptr);
    }

    // The longest gap between firings of a 20 ms timer: how long the window
    // would not have answered.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestNs = 0, longestEverNs = 0;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Firings at 100, 120 and 450 ms give gaps of 20 and 330, so 330 is kept. The interval
        // itself is included: an idle window shows about 20, not 0.
        longestNs = std::max(longestNs, now - last);
        last = now;
    });

    QFile internals(QDir(out).filePath(QStringLiteral("internals.csv")));
    internals.open(QIODevice::WriteOnly | QIODevice::Truncate);
    internals.write("t,queue,seen,watching,requested,state,ipc_replies_owed,pane1_lines,combined_lines,"
                    "syslog_lines,longest_stall_ms,longest_stall_ever_ms\n");
    internals.flush();
    QTimer sample;
    sample.setInterval(5000);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        Window1 &w = *app().window1();
        // A single copy serves both watcher columns, so they describe the same moment.
        const FolderWatcher watcher = w.folderWatcher.snapshot();
        int64_t seen = 0;
        for (const QSet<QString> &names : std::as_const(watcher.existingCheckFiles))
            seen += names.size();
        // Must come before the reset below. Peaks of 20, 330 and 25 ms in three rows give 20, 330
        // and 330 in the last column.
        longestEverNs = std::max(longestEverNs, longestNs);
        // The arguments follow the order of the header line. An empty pane counts one line, since
        // a text document has at least one block; 0 in the syslog column means there is no such
        // window.
        internals.write(
            QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12\n")
                .arg(QDateTime::currentSecsSinceEpoch())
                .arg(w.fileDecodeFiles.size())
                .arg(seen)
                .arg(watcher.currentNewFile.isEmpty() ? 0 : 1)
                .arg(w.requestedRecordings.size())
                .arg(w.stillDecodingState)
                .arg(w.ipcRepliesOwed.size())
                .arg(w.TextAreaDecode(0)->document()->blockCount())
                .arg(w.combinedTextArea->document()->blockCount())
                .arg(SyslogWindow::exists() ? SyslogWindow::instance()->TextArea1->blockCount() : 0)
                .arg(double(longestNs) / 1e6, 0, 'f', 1)
                .arg(double(longestEverNs) / 1e6, 0, 'f', 1)
                .toUtf8());
        internals.flush();
        longestNs = 0;
    });

    // Runs once exec has started the event loop. The references to main's locals hold because main
    // stays in exec until the end.
    QTimer::singleShot(0, &application, [&] {
        guard::call("App.Open", [&application] { application.Event_Open(); });
        if (watch && !application.dispatchMenuItem(QStringLiteral("FileMonitorFileDirectory")))
            std::fprintf(stderr, "watching could not be switched on\n");
        // Without this the first gap would reach back to the start of the clock and report the
        // opening of the window as a stall.
        last = clock.nsecsElapsed();
        probe.start();
        sample.start();
    });
    return QApplication::exec();
}
