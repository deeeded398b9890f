#include "../messages/test_lines.h"
#include "FakeDsp.h"
#include "FileSizeLimit.h"
#include "HoldGate.h"
#include "ScriptedDialogs.h"
#include "app/App.h"
#include "app/Dialogs.h"
#include "app/PendingRecordings.h"
#include "app/SaveFile.h"
#include "app/RegularFile.h"
#include "app/SettingsFile.h"
#include "app/WorkerThread.h"
#include "mainwindow/IpcSocket.h"
#include "mainwindow/Window1.h"
#include "recordings/FolderWatcher.h"
#include "recordings/PartHandOver.h"
#include "recordings/WavRecording.h"
#include "settingswindow/WindowPrefs.h"
#include "wait_until.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

namespace {

class CountingActivity : public platform::ProcessActivity {
public:
    explicit CountingActivity(QString why) : why(std::move(why)) {}
    bool active() const override { return true; }
    QString reason() const override { return why; }
    QString why;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int argc = 1;
char arg0[] = "app_test";
char *argv[] = {arg0, nullptr};

class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override
    {
        dialogs = new ScriptedDialogs;
        previousDialogs = Dialogs::install(std::unique_ptr<Dialogs>(dialogs));
        env = App::Environment::standard();
        env.libraryPath = QString::fromStdString(FakeDsp::path());
        env.dataFolder = data.path();
        env.documentsFolder = docs.path();
        env.updateServer.clear(); // start-up asks no update server
        env.beginActivity = [this](uint64_t options, const QString &reason) {
            activityOptions.push_back(options);
            return std::make_unique<CountingActivity>(reason);
        };
    }
    void TearDown() override { Dialogs::install(std::move(previousDialogs)); }

    // Until what earlier runs left, read off the window's thread, is in the
    // window and kept again.
    static bool takenUp(App &a)
    {
        return waitUntil([&a] { return a.recordingsKept(); });
    }

    // Writes `lists` as a list file that an earlier run left at `path`.
    static void writeList(const QString &path, const PendingRecordings &lists)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = lists.toBytes();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Reads the lists earlier runs left through `gate`, as a data folder on a
    // share that stops answering would: each read waits until it is let through.
    static PendingRecordingsStore::Read readThrough(const std::shared_ptr<HoldGate> &gate)
    {
        return [gate](const QString &path, QByteArray &bytes) {
            return gate->pass(path, [&] {
                return RegularFile::read(path, PendingRecordings::MaxFileSize, QStringLiteral("a list"), bytes);
            });
        };
    }

    // A file where the settings folder should be makes every settings write fail.
    void blockSettingsFolder()
    {
        QDir(data.path()).removeRecursively();
        QDir().mkpath(data.path());
        QFile blocker(data.filePath(QStringLiteral("QXV ALE")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    QTemporaryDir data;
    QTemporaryDir docs;
    FakeDsp fake;
    ScriptedDialogs *dialogs = nullptr;
    std::unique_ptr<Dialogs> previousDialogs;
    App::Environment env;
    std::vector<uint64_t> activityOptions;
};

} // namespace

TEST_F(AppTest, AleSettingsPassesTheValuesAsTheLibraryTakesThem)
{
    App a(env);
    a.AleSettings(10000, 30, 1, 1000, true, 48);
    a.AleSettings(5, 6, 0, 7000000000LL, false, 0);
    const auto calls = fake.callsTo("SetAleSettings");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "SetAleSettings 10000 30 1 1000 1 48");
    // The minimum signal travels as 64 bits.
    EXPECT_EQ(calls[1], "SetAleSettings 5 6 0 7000000000 0 0");
}

TEST_F(AppTest, ClearDspInternalsPassesTheModelWithClearFlag)
{
    App a(env);
    a.setDefaults();
    EXPECT_TRUE(a._EditClearInternals_Action());
    EXPECT_TRUE(a._EditClearInternals_Action());
    const auto calls = fake.callsTo("SetAleSettings");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "SetAleSettings 10000 30 1 1000 1 48");
    EXPECT_EQ(calls[1], calls[0]);
}

TEST_F(AppTest, MissingFunctionRaisesFunctionNotFoundAndPassesNothing)
{
    env.libraryPath = QString::fromStdString(FakeDsp::emptyPath());
    {
        App a(env); // the program has one App at a time
        EXPECT_THROW(a.AleSettings(1, 2, 0, 3, true, 4), FunctionNotFound);
    }
    env.libraryPath = QStringLiteral("/nonexistent/libvantreldsp.so");
    App b(std::move(env));
    EXPECT_THROW(b.dsp().QuitAleStuff(), FunctionNotFound);
    EXPECT_TRUE(fake.callsTo("SetAleSettings").empty());
}

TEST_F(AppTest, StartUpWithoutTheLibraryStillShowsTheWindow)
{
    env.libraryPath = QStringLiteral("/nonexistent/libvantreldsp.so");
    App a(env);
    try {
        a.Event_Open();
        ADD_FAILURE() << "start-up went on without the library";
    } catch (const FunctionNotFound &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("could not be loaded"))) << e.what();
    }
    ASSERT_TRUE(a.hasWindow1());
    EXPECT_TRUE(a.window1()->isVisible());
    // The steps after the window are skipped.
    EXPECT_FALSE(a.SleepDisableHandle);
    EXPECT_TRUE(activityOptions.empty());
}

TEST_F(AppTest, StartUpAndQuitOrder)
{
    App a(env);
    a.Event_Open();
    EXPECT_TRUE(a.hasWindow1());
    ASSERT_TRUE(a.SleepDisableHandle);
    EXPECT_EQ(a.SleepDisableHandle->reason(), QStringLiteral("Sync running"));
    ASSERT_EQ(activityOptions.size(), 1u);
    EXPECT_EQ(activityOptions[0], 0xFFFFFFu);
    EXPECT_EQ(a.textType.filter(), QStringLiteral("Text File (*.txt)"));
    EXPECT_EQ(a.wavType.filter(), QStringLiteral("WAV File (*.wav)"));
    ASSERT_TRUE(a.callsigns);
    EXPECT_FALSE(a.callsigns->hasTable());

    EXPECT_FALSE(a.Event_CancelClose());
    const QStringList &t = a.lifecycleTrace;
    EXPECT_LT(t.indexOf(QStringLiteral("ReadPrefs")), t.indexOf(QStringLiteral("WindowShown")));
    EXPECT_LT(t.indexOf(QStringLiteral("WindowShown")), t.indexOf(QStringLiteral("UpdateCheck")));
    EXPECT_LT(t.indexOf(QStringLiteral("UpdateCheck")), t.indexOf(QStringLiteral("ActivityBegun")));
    EXPECT_LT(t.indexOf(QStringLiteral("WritePrefs")), t.indexOf(QStringLiteral("QuitAleStuff")));
    EXPECT_EQ(fake.callsTo("QuitAleStuff").size(), 1u);
    EXPECT_TRUE(QFile::exists(SettingsFile::settingsFilePath(data.path())));
}

TEST_F(AppTest, NoUpdateCheckStillBeginsTheActivity)
{
    SettingsModel stored;
    stored.setDefaults();
    stored.noUpdateCheck = true;
    ASSERT_TRUE(SettingsFile::write(stored, data.path(), nullptr));
    App a(env);
    a.Event_Open();
    EXPECT_FALSE(a.lifecycleTrace.contains(QStringLiteral("UpdateCheck")));
    EXPECT_EQ(activityOptions.size(), 1u);
}

TEST_F(AppTest, FailedSettingsWriteSkipsTheLibraryQuit)
{
    blockSettingsFolder();
    ASSERT_FALSE(HasFailure());
    fake.calls(true);
    {
        App a(env);
        a.Event_Open();
        EXPECT_THROW(a.Event_CancelClose(), IOException);
        EXPECT_TRUE(fake.callsTo("QuitAleStuff").empty());
    }
    // The library is still stopped before the window and its display buffers go.
    EXPECT_EQ(fake.callsTo("QuitAleStuff").size(), 1u);
}

TEST_F(AppTest, FailedSettingsWriteAtQuitIsShownAndEndsWithAFailureStatus)
{
    blockSettingsFolder();
    ASSERT_FALSE(HasFailure());
    App a(env);
    a.Event_Open();
    dialogs->messages.clear();
    QTimer::singleShot(0, &a, [&a] { a.quit(); });
    EXPECT_EQ(QApplication::exec(), 1);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].startsWith(QStringLiteral("Could not save settings to ")))
        << dialogs->messages[0].toStdString();
}

// The quit stops the library, then tells what failed in a modal box, whose
// event loop runs until the user answers: hours, on an unattended machine.
// Nothing may start a recording meanwhile, or the library would run again
// into display buffers that go with the window when the box is answered.
TEST_F(AppTest, NothingStartsWhileAFailureAtQuitIsShown)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto restoreRuntime = qScopeGuard([&] {
        if (previousRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
    });
    const QString recording = docs.filePath(QStringLiteral("queued.wav"));
    {
        QFile f(recording);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(WavRecording::canonicalHeader(1, 8000, 16, 1600) + QByteArray(1600, '\1'));
    }
    QByteArray received;
    bool peerServed = false;
    {
        App a(env);
        a.Event_Open();
        ASSERT_TRUE(takenUp(a));
        Window1 &w = *a.window1();
        ASSERT_TRUE(a.dispatchMenuItem(QStringLiteral("EditIPCListen")));
        ASSERT_TRUE(w.IPCSocket1->IsListening());
        w.TabPanel1->setValue(0);
        w.fileDecodeFiles = QStringList{recording};
        // The queue cannot be kept for the next start: a folder is where its list goes.
        const QString slot = PendingRecordingsStore::slotPath(data.path(), 1);
        QFile::remove(slot);
        ASSERT_TRUE(QDir().mkpath(slot + QStringLiteral("/in-the-way")));
        fake.calls(true);

        QLocalSocket peer;
        int polls = 0;
        QObject::connect(w.Timer1, &QTimer::timeout, [&polls] { ++polls; });
        dialogs->whileMessageShown = [&] {
            // A peer asks for a recording while the box is shown.
            peer.connectToServer(IpcSocket::standardPath());
            if (waitUntil(
                    [&] {
                        return w.IPCSocket1->IsConnected() || peer.state() == QLocalSocket::UnconnectedState;
                    },
                    10000) &&
                peer.state() == QLocalSocket::ConnectedState) {
                peerServed = true;
                peer.write("DEMOD\t7102\t0\t" + QFile::encodeName(recording));
                peer.flush();
            }
            // The poll goes on meanwhile, and would take the queue's next
            // recording; the request's and that one's checks come back.
            const int before = polls;
            EXPECT_TRUE(waitUntil(
                [&] {
                    return polls >= before + 2 && !w.recordingChecks.busy() &&
                           !(w.partHandOver && w.partHandOver->busy());
                },
                10000));
        };
        QTimer::singleShot(0, &a, [&a] { a.quit(); });
        EXPECT_EQ(QApplication::exec(), 1);
        ASSERT_EQ(dialogs->messages.size(), 1);
        EXPECT_TRUE(dialogs->messages[0].startsWith(QStringLiteral("Could not keep")))
            << dialogs->messages[0].toStdString();
        received = peer.readAll();
        dialogs->whileMessageShown = nullptr;
    }
    // Refused at once, rather than left waiting for a reply that cannot come.
    EXPECT_FALSE(peerServed);
    EXPECT_EQ(received, QByteArray());
    const auto calls = fake.calls();
    const auto lastQuit = std::find(calls.rbegin(), calls.rend(), "QuitAleStuff");
    ASSERT_NE(lastQuit, calls.rend());
    EXPECT_TRUE(std::none_of(calls.rbegin(), lastQuit, [](const std::string &c) {
        return c.rfind("DecodeAleAudio", 0) == 0;
    })) << "a recording was handed to the library after it stopped for the last time";
}

TEST_F(AppTest, UnreadableSettingsFileIsReportedAndKeptBesideTheNewOne)
{
    const QString prefs = SettingsFile::settingsFilePath(data.path());
    QDir(data.path()).mkpath(QStringLiteral("QXV ALE"));
    // Reading it fails with an I/O error, for root too.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), prefs));
    // A backup of an earlier run is not written over.
    QFile earlier(prefs + QStringLiteral(".bak"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    App a(env);
    a.ReadPrefs();
    ASSERT_EQ(dialogs->messages.size(), 1);
    const QString backup = prefs + QStringLiteral(".bak.2");
    EXPECT_TRUE(dialogs->messages[0].startsWith(QStringLiteral("Could not open settings\n")));
    EXPECT_TRUE(dialogs->messages[0].contains(backup)) << dialogs->messages[0].toStdString();
    EXPECT_EQ(a.prefsNumDecoders, 1);
    EXPECT_EQ(a.prefsSkipAfterDecode, 10000);
    // Nothing is moved before the settings are written.
    EXPECT_TRUE(QFileInfo(prefs).isSymLink());

    a.prefsNumDecoders = 2;
    a.WritePrefs();
    EXPECT_EQ(QFileInfo(backup).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    a.WritePrefs();
    EXPECT_FALSE(QFileInfo::exists(prefs + QStringLiteral(".bak.3")));
    SettingsModel back;
    EXPECT_EQ(SettingsFile::read(back, data.path(), docs.path()).outcome, SettingsFile::ReadOutcome::Loaded);
    EXPECT_EQ(back.prefsNumDecoders, 2);
}

TEST_F(AppTest, AboutBoxShowsTheVersionAndOffersTheWebsite)
{
    struct Case {
        Dialogs::Button pressed;
        bool browserOpens;
        int pagesOpened;
        bool addressShown;
    };
    for (const Case &c :
         {Case{Dialogs::Button::Action, true, 0, false}, Case{Dialogs::Button::Alternate, true, 1, false},
          Case{Dialogs::Button::Alternate, false, 1, true}}) {
        QList<QUrl> opened;
        env.openUrl = [&](const QUrl &url) {
            opened << url;
            return c.browserOpens;
        };
        dialogs->messages.clear();
        dialogs->answer = c.pressed;
        App a(env);
        EXPECT_TRUE(a._EditAboutVantrelALE_Action());
        ASSERT_GE(dialogs->messages.size(), 1);
        EXPECT_EQ(dialogs->messages[0], QStringLiteral("Vantrel ALE 1.0.1b1 [OK|Visit Website]"));
        ASSERT_EQ(opened.size(), c.pagesOpened);
        if (c.pagesOpened) {
            EXPECT_EQ(opened[0], QUrl(App::ProductPageUrl));
        }
        // Where no browser opened, a box gives the address.
        ASSERT_EQ(dialogs->messages.size(), c.addressShown ? 2 : 1);
        if (c.addressShown) {
            EXPECT_TRUE(dialogs->messages[1].contains(App::ProductPageUrl))
                << dialogs->messages[1].toStdString();
        }
    }
}

TEST_F(AppTest, WindowActionsOpenOneWindowEach)
{
    App a(env);
    EXPECT_TRUE(a._EditSettings_Action());
    QWidget *settings = a.windowPrefs();
    EXPECT_TRUE(a._EditSettings_Action());
    EXPECT_EQ(static_cast<QWidget *>(a.windowPrefs()), settings);
    EXPECT_TRUE(a._FileShowFilesToProcess_Action());
    EXPECT_TRUE(a.dispatchMenuItem(QStringLiteral("EditClearInternals")));
    EXPECT_FALSE(a.dispatchMenuItem(QStringLiteral("NoSuchItem")));
}

TEST_F(AppTest, SharedUtilities)
{
    App a(env);
    EXPECT_THROW(a.ScrollTextAreaToEnd(nullptr), NilObjectException);
    QPlainTextEdit area;
    area.resize(200, 60);
    for (int i = 0; i < 200; ++i)
        area.appendPlainText(QStringLiteral("line %1").arg(i));
    area.verticalScrollBar()->setValue(0);
    a.ScrollTextAreaToEnd(&area);
    EXPECT_EQ(area.verticalScrollBar()->value(), area.verticalScrollBar()->maximum());

    const QString victim = data.filePath(QStringLiteral("victim.wav"));
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(a.DeleteFile(victim), 0);
    EXPECT_FALSE(QFile::exists(victim));
    EXPECT_EQ(a.DeleteFile(victim), 0); // gone already: no failure
    EXPECT_EQ(a.DeleteFile(QString()), 0);
    // What cannot be deleted stays, and says why.
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("victim.wav/inside")));
    EXPECT_EQ(a.DeleteFile(victim), EISDIR);
    EXPECT_TRUE(QFileInfo(victim).isDir());
    EXPECT_THROW(a.mShowFile(QString()), NilObjectException);
}

TEST_F(AppTest, HoverHelpCoversNeitherThePointerNorItsControl)
{
    App a(env);
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    QSlider control(Qt::Horizontal, &window);
    control.setGeometry(20, 40, 80, 23);
    window.show();
    QApplication::processEvents();
    const QRect onScreen(control.mapToGlobal(QPoint(0, 0)), control.size());

    // Each time a new text, so that Qt places the tip anew.
    int shown = 0;
    for (const QPoint &pointer : {onScreen.topLeft(), onScreen.center(), onScreen.bottomRight(),
                                  QPoint(onScreen.center().x(), onScreen.top() - 30)}) {
        QCursor::setPos(pointer);
        const QString text = QStringLiteral("help %1").arg(++shown);
        a.MyShowToolTip(text, &control);
        ASSERT_EQ(QToolTip::text(), text);
        QRect tip;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                tip = top->geometry();
        ASSERT_TRUE(tip.isValid());
        // The pointer's image: an arrow of 16 x 16 pixels below and right of its tip.
        EXPECT_FALSE(tip.intersects(QRect(pointer, QSize(16, 16)))) << pointer.x() << "," << pointer.y();
        EXPECT_FALSE(tip.intersects(onScreen)) << pointer.x() << "," << pointer.y();
    }

    a.prefsHideTooltips = true;
    a.MyShowToolTip(QStringLiteral("hidden"), &control);
    EXPECT_NE(QToolTip::text(), QStringLiteral("hidden"));
}

// What the queue and the watched folder still held at quit is taken up at the
// next start: the queue in its order, the recording being decoded first and
// said so, and the watched folder's recordings once watching it starts again,
// as new ones (the other recordings there stay seen). The next run keeps them
// as its own until they are decoded.
TEST_F(AppTest, RecordingsNotYetDecodedAtQuitAreTakenUpAtTheNextStart)
{
    const QDir folder(docs.filePath(QStringLiteral("sdr")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    auto recording = [](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(WavRecording::canonicalHeader(1, 8000, 16, 1600) + QByteArray(1600, '\0'));
    };
    const QString carried = folder.filePath(QStringLiteral("b.wav"));
    const QString old = folder.filePath(QStringLiteral("a.wav"));
    recording(old);
    const QStringList queue{docs.filePath(QStringLiteral("1.wav")), docs.filePath(QStringLiteral("2.wav"))};
    const QString decoding = docs.filePath(QStringLiteral("0.wav"));
    const QString slot = PendingRecordingsStore::slotPath(data.path(), 1);
    {
        App a(env);
        a.Event_Open();
        Window1 &w = *a.window1();
        w.CheckForNewFileTimer->stop();
        a.prefsWaveMonitorDirectory = folder.path();
        w.BuildInitialCheckFilesArray();
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return w.folderWatcher.checkingForNewFiles();
        }));
        // Arrives after the watcher last looked: the quit's own look finds it.
        recording(carried);
        w.fileDecodeFiles = queue;
        w.queuedRecordingDecoding = decoding;
        w.stillDecodingState = 2;
        EXPECT_FALSE(a.Event_CancelClose());
    }
    ASSERT_TRUE(QFile::exists(slot));

    App a(env);
    a.Event_Open();
    Window1 &w = *a.window1();
    // The queue stands still: the poll would take its first recording.
    w.Timer1->stop();
    ASSERT_TRUE(takenUp(a));
    EXPECT_EQ(w.fileDecodeFiles, QStringList{decoding} + queue);
    EXPECT_EQ(
        w.TextAreaDecode(0)->toPlainText(),
        QStringLiteral("3 recording(s) left in the queue when the program last ended are queued again\n"
                       "%1 was being decoded then; it is decoded again from its start\n"
                       "1 recording(s) found new in a watched folder and not yet decoded when the program "
                       "last ended are taken once File > Monitor File Directory watches their folder again\n")
            .arg(decoding));
    // Kept at once as this run's own, none decoded yet.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return a.recordingsKept();
    }));
    QString problem;
    const auto kept = PendingRecordings::fromBytes(fileBytes(slot), problem);
    ASSERT_TRUE(kept) << problem.toStdString();
    EXPECT_EQ(kept->queued, w.fileDecodeFiles);
    EXPECT_TRUE(kept->decoding.isEmpty());
    EXPECT_EQ(kept->watched, QStringList{carried});

    w.fileDecodeFiles.clear();
    a.prefsFileWaitTime = 0;
    w.CheckForNewFileTimer->stop();
    w.BuildInitialCheckFilesArray();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return w.folderWatcher.checkingForNewFiles();
    }));
    EXPECT_TRUE(w.carriedOverNew.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        if (w.folderWatcher.idle())
            w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
        QCoreApplication::processEvents();
        return !w.fileDecodeFiles.isEmpty();
    }));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return w.folderWatcher.idle();
        }));
        w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
    }
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return w.folderWatcher.idle();
    }));
    EXPECT_EQ(w.fileDecodeFiles, QStringList{carried});

    // Once nothing is left undecoded, the run's list is gone.
    w.fileDecodeFiles.clear();
    w.Timer2_Action(w.Timer2);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return a.recordingsKept();
    }));
    EXPECT_FALSE(QFile::exists(slot));
}

// A run that ends without quitting (a crash, a power cut) leaves the list it
// kept last; a copy still running keeps its own, which no other takes up.
TEST_F(AppTest, ARunThatEndsWithoutQuittingLeavesItsListAndARunningCopyKeepsItsOwn)
{
    const QStringList queue{docs.filePath(QStringLiteral("1.wav")), docs.filePath(QStringLiteral("2.wav"))};
    {
        App a(env);
        a.Event_Open();
        a.window1()->fileDecodeFiles = queue;
        a.window1()->Timer2_Action(a.window1()->Timer2);
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return a.recordingsKept();
        }));
        // Ends here, as a crash would: no quit.
    }
    // A copy running meanwhile, with a list of its own in slot 1.
    PendingRecordingsStore running(data.path());
    QStringList problems;
    const PendingRecordings taken = running.takeUp(problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_EQ(taken.queued, queue);
    PendingRecordings own;
    own.queued = {docs.filePath(QStringLiteral("own.wav"))};
    EXPECT_EQ(running.save(own, 1), QString());
    EXPECT_EQ(running.filePath(), PendingRecordingsStore::slotPath(data.path(), 1));

    App a(env);
    a.Event_Open();
    ASSERT_TRUE(takenUp(a));
    EXPECT_TRUE(a.window1()->fileDecodeFiles.isEmpty());
    EXPECT_TRUE(QFile::exists(running.filePath()));
    // A save that comes after a newer one puts nothing back.
    PendingRecordings older;
    older.queued = {docs.filePath(QStringLiteral("older.wav"))};
    EXPECT_EQ(running.save(older, 1), QString());
    QString problem;
    const auto onDisk = PendingRecordings::fromBytes(fileBytes(running.filePath()), problem);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->queued, own.queued);
}

// Quitting while a call is held for its dead time, with a word the library
// has put out since the last poll: both reach the pane and the log.
TEST_F(AppTest, WhatTheDecodersSaidLastReachesThePaneAndTheLogAtQuit)
{
    const QString log = docs.filePath(QStringLiteral("decodes.txt"));
    QString pane;
    {
        App a(env);
        a.Event_Open();
        Window1 &w = *a.window1();
        a.prefsAutoLoggingFilePath = log;
        a.prefsAutoLog = true;
        w.OpenAutoLoggingFile();
        const long long now = QDateTime::currentSecsSinceEpoch();
        fake.pushText(0, dspLineAt(now, '2', "K7A", "12").toStdString() + "\r");
        w.Timer1_Action(w.Timer1);
        fake.pushText(0, dspLineAt(now + 1, '5', "N2@", "15").toStdString() + "\r");
        a.Event_CancelClose();
        EXPECT_EQ(fake.callsTo("QuitAleStuff").size(), 1u);
        pane = w.TextAreaDecode(0)->toPlainText();
    }
    const QString call = QStringLiteral("] TO K7A | TIS N2\n");
    EXPECT_EQ(pane.count(call), 1) << pane.toStdString();
    EXPECT_EQ(QString::fromUtf8(fileBytes(log)).count(call), 1) << fileBytes(log).toStdString();
}

// A user who queued a whole archive and quit leaves a list of hundreds of
// thousands; two runs may leave such lists. Taking them up at the next start
// keeps each recording once, in their order. Each path was once looked for in
// the whole list gathered so far, holding the window for half an hour at
// start with lists of this size: far past the time a test is given.
TEST_F(AppTest, BacklogsOfHundredsOfThousandsLeftByEarlierRunsAreTakenUpEachOnce)
{
    const int count = 500000;
    QStringList paths;
    for (int i = 0; i < count + count / 2; ++i)
        paths << QStringLiteral("/r/%1.wav").arg(i);
    // The second list repeats the second half of the first, then goes on;
    // each list of watched ones holds every one of its own twice.
    PendingRecordings lists[2];
    for (int i = 0; i < count; ++i) {
        lists[0].queued << paths[i];
        lists[1].queued << paths[count / 2 + i];
    }
    for (int i = 0; i < count / 4; ++i)
        lists[i % 2].watched << paths[i % (count / 8)];
    PendingRecordings expected;
    expected.queued = paths;
    expected.watched = lists[0].watched.mid(0, count / 16) + lists[1].watched.mid(0, count / 16);
    for (int n = 0; n < 2; ++n)
        ASSERT_NO_FATAL_FAILURE(writeList(PendingRecordingsStore::slotPath(data.path(), n + 1), lists[n]));

    PendingRecordingsStore store(data.path());
    QStringList problems;
    const PendingRecordings taken = store.takeUp(problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_EQ(taken.queued.size(), expected.queued.size());
    EXPECT_TRUE(taken.queued == expected.queued);
    EXPECT_EQ(taken.watched.size(), expected.watched.size());
    EXPECT_TRUE(taken.watched == expected.watched);
}

// A data folder on a share that stops answering holds a save for as long as
// the server is away, hours or days, while the queue and the watched folder
// change the list every few seconds. The lists handed over meanwhile do not
// wait in line, a copy each, to be written one after the other: once the
// share answers, the latest is written, and no other.
TEST_F(AppTest, ListsKeptWhileASaveIsHeldWaitAsOneTheLatest)
{
    auto gate = std::make_shared<HoldGate>();
    auto store = std::make_unique<PendingRecordingsStore>(
        data.path(), PendingRecordingsStore::Read{},
        [gate](const QString &path, const QByteArray &bytes) {
            return gate->pass(path, [&] { return saveWholeFile(path, bytes); });
        },
        [](const QString &) -> qint64 { return -1; });
    PendingRecordingsStore *kept = store.get();
    PendingRecordingsKeeper keeper(std::move(store), [](const QString &) {});
    keeper.takeUp([](const PendingRecordings &, const QStringList &) { return true; });
    ASSERT_TRUE(waitUntil([&] { return keeper.idle(); }));

    // A day of a list that changes every 5 seconds.
    constexpr int Changes = 24 * 3600 / 5;
    const auto listAt = [](int n) {
        PendingRecordings list;
        list.queued = {QStringLiteral("/rec/queued %1.wav").arg(n)};
        list.watched = {QStringLiteral("/rec/new %1.wav").arg(n)};
        return list;
    };
    gate->hold();
    keeper.keep(listAt(0));
    ASSERT_TRUE(gate->waitHeld(1));
    for (int n = 1; n <= Changes; ++n)
        keeper.keep(listAt(n));
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return keeper.idle(); }));

    EXPECT_EQ(gate->passes(), 2);
    QString problem;
    EXPECT_EQ(PendingRecordings::fromBytes(fileBytes(kept->filePath()), problem), listAt(Changes))
        << problem.toStdString();
    // Unchanged since: nothing more to write.
    keeper.keep(listAt(Changes));
    ASSERT_TRUE(waitUntil([&] { return keeper.idle(); }));
    EXPECT_EQ(gate->passes(), 2);
}

// A disk that fills up while the program runs (a recorder left going, a
// decode log): the room held beside the list keeps the list, at quit above
// all, and is held again once the disk has room. The room a run that ended
// without giving it up left in this run's place is this run's; another
// place's goes back to the disk. The room goes with the run.
TEST_F(AppTest, TheRoomHeldForTheListKeepsItOnADiskThatFilledUp)
{
    const QString folder = QFileInfo(PendingRecordingsStore::slotPath(data.path(), 1)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // A disk of `capacity` bytes holding the slots' folder alone.
    qint64 capacity = 256 * 1024 * 1024;
    const auto used = [&folder] {
        qint64 sum = 0;
        for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            sum += f.size();
        return sum;
    };
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        return used() + bytes.size() > capacity ? QStringLiteral("No space left on device")
                                                : saveWholeFile(path, bytes);
    };
    const auto freeSpace = [&](const QString &) { return capacity - used(); };
    const auto onDisk = [](const PendingRecordingsStore &store) {
        QString problem;
        return PendingRecordings::fromBytes(fileBytes(store.filePath()), problem).value_or(PendingRecordings{});
    };
    const qint64 least = PendingRecordingsStore::ReserveLeast;
    // Room left behind in this run's place and in another's.
    const QString ownLeft = PendingRecordingsStore::reservePathOf(PendingRecordingsStore::slotPath(data.path(), 1));
    const QString otherLeft = PendingRecordingsStore::reservePathOf(PendingRecordingsStore::slotPath(data.path(), 2));
    for (const QString &left : {ownLeft, otherLeft}) {
        QFile f(left);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write(QByteArray(least, 'x')) == least);
    }
    {
        PendingRecordingsStore store(data.path(), {}, write, freeSpace);
        QStringList problems;
        store.takeUp(problems);
        ASSERT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        ASSERT_EQ(store.reservePath(), ownLeft);
        EXPECT_EQ(store.reserved(), least);
        EXPECT_FALSE(QFile::exists(otherLeft));

        PendingRecordings list;
        list.queued = {docs.filePath(QStringLiteral("1.wav"))};
        ASSERT_EQ(store.save(list, 1), QString());

        // Full: not a byte more fits, and the list grows.
        capacity = used();
        list.queued << docs.filePath(QStringLiteral("2.wav"));
        EXPECT_EQ(store.save(list, 2), QString());
        EXPECT_EQ(onDisk(store).queued, list.queued);
        EXPECT_EQ(store.reserved(), 0);
        EXPECT_FALSE(QFile::exists(store.reservePath()));
        // Still nearly full: no room is taken from it, and the list is kept
        // in what the room left.
        list.queued << docs.filePath(QStringLiteral("3.wav"));
        EXPECT_EQ(store.save(list, 3), QString());
        EXPECT_EQ(onDisk(store).queued, list.queued);
        EXPECT_EQ(store.reserved(), 0);

        // Room again: held again, and more for a list that has grown.
        capacity = used() + 64 * 1024 * 1024;
        list.queued.removeFirst();
        EXPECT_EQ(store.save(list, 4), QString());
        EXPECT_EQ(store.reserved(), least);
        EXPECT_EQ(QFileInfo(store.reservePath()).size(), least);
        for (int i = 0; i < 20000; ++i)
            list.queued << docs.filePath(QStringLiteral("backlog/%1.wav").arg(i));
        const qint64 grown = list.toBytes().size();
        ASSERT_GT(2 * grown, least);
        EXPECT_EQ(store.save(list, 5), QString());
        EXPECT_EQ(store.reserved(), 2 * grown);

        // Full once more, with the list still growing: kept.
        capacity = used();
        list.queued << docs.filePath(QStringLiteral("4.wav"));
        EXPECT_EQ(store.save(list, 6), QString());
        EXPECT_EQ(onDisk(store).queued, list.queued);

        // Full to the last byte with no room held: told, as before.
        capacity = used();
        list.queued << docs.filePath(QStringLiteral("5.wav"));
        for (int i = 0; i < 30000; ++i)
            list.queued << docs.filePath(QStringLiteral("more/%1.wav").arg(i));
        EXPECT_TRUE(store.save(list, 7).startsWith(QStringLiteral("Could not keep the list")));
    }
    EXPECT_FALSE(QFile::exists(ownLeft));
    EXPECT_TRUE(QFile::exists(PendingRecordingsStore::slotPath(data.path(), 1)));
}

// A lock file that cannot be used (left by a run as another user) costs only
// its own place: this run keeps its list in the next, and the list beside
// that lock is told of and left where it is.
TEST_F(AppTest, ALockFileThatCannotBeUsedCostsOnlyItsOwnPlace)
{
    const QString first = PendingRecordingsStore::slotPath(data.path(), 1);
    ASSERT_TRUE(QDir().mkpath(first + QStringLiteral(".lock")));
    PendingRecordings left;
    left.queued = {docs.filePath(QStringLiteral("left.wav"))};
    ASSERT_NO_FATAL_FAILURE(writeList(first, left));

    PendingRecordingsStore store(data.path());
    QStringList problems;
    const PendingRecordings taken = store.takeUp(problems);
    EXPECT_TRUE(taken.isEmpty());
    ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith(
        first + QStringLiteral(" could not be taken up: its lock file cannot be used")))
        << problems[0].toStdString();
    EXPECT_TRUE(QFile::exists(first));

    PendingRecordings own;
    own.queued = {docs.filePath(QStringLiteral("own.wav"))};
    EXPECT_EQ(store.save(own, 1), QString());
    EXPECT_EQ(store.filePath(), PendingRecordingsStore::slotPath(data.path(), 2));
    QString problem;
    const auto onDisk = PendingRecordings::fromBytes(fileBytes(store.filePath()), problem);
    ASSERT_TRUE(onDisk) << problem.toStdString();
    EXPECT_EQ(onDisk->queued, own.queued);
}

// A list that cannot be read is said so in the pane and kept aside, never
// read again; the program starts with an empty queue.
TEST_F(AppTest, AListOfRecordingsThatCannotBeReadIsToldAndKeptAside)
{
    const QString pending = PendingRecordingsStore::slotPath(data.path(), 1);
    const struct {
        QByteArray bytes;
        QString why;
    } cases[] = {
        {"{\"format\": \"vantrel-ale-recordings-not-yet-decoded\", \"version\": 1, \"queued\": [\"/a.wav\"",
         QStringLiteral("it is not valid JSON")},
        {"{\"format\": \"something else\"}",
         QStringLiteral("it is not a list of recordings written by this program")},
        {"{\"format\": \"vantrel-ale-recordings-not-yet-decoded\", \"version\": 1, \"queued\": [3]}",
         QStringLiteral("its lists hold something other than paths")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        QDir().mkpath(QFileInfo(pending).absolutePath());
        QFile f(pending);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        App a(env);
        a.Event_Open();
        ASSERT_TRUE(takenUp(a));
        const QString aside =
            pending + (n++ == 0 ? QStringLiteral(".bad") : QStringLiteral(".bad.%1").arg(n));
        const QString pane = a.window1()->TextAreaDecode(0)->toPlainText();
        EXPECT_TRUE(pane.startsWith(pending + QStringLiteral(" could not be taken up: ") + c.why))
            << pane.toStdString();
        EXPECT_TRUE(pane.endsWith(QStringLiteral(". It is kept as ") + aside + '\n')) << pane.toStdString();
        EXPECT_TRUE(a.window1()->fileDecodeFiles.isEmpty());
        EXPECT_TRUE(QFile::exists(aside));
        a.window1()->TextAreaDecode(0)->clear();
        EXPECT_FALSE(a.Event_CancelClose());
        EXPECT_FALSE(QFile::exists(pending)) << "nothing left to keep";
    }
}

// The lists that earlier runs left are read from the data folder, which may
// be on a share that stops answering: the window answers meanwhile, and
// takes them up once the share answers, before what was queued in the
// meantime. Until then nothing is kept, so that no list taken up is removed
// or written over before this run's list holds it.
TEST_F(AppTest, AnUnansweringDataFolderDoesNotHoldTheWindowAtStart)
{
    const QString own = PendingRecordingsStore::slotPath(data.path(), 1);
    const QString other = PendingRecordingsStore::slotPath(data.path(), 2);
    PendingRecordings earlier[2];
    earlier[0].queued = {docs.filePath(QStringLiteral("1.wav"))};
    earlier[0].watched = {docs.filePath(QStringLiteral("sdr/w.wav"))};
    earlier[1].queued = {docs.filePath(QStringLiteral("2.wav"))};
    for (int n = 0; n < 2; ++n)
        ASSERT_NO_FATAL_FAILURE(writeList(n == 0 ? own : other, earlier[n]));
    auto gate = std::make_shared<HoldGate>();
    const auto releaseGate = qScopeGuard([gate] { gate->releaseAll(); });
    gate->hold();
    env.readRecordingsList = readThrough(gate);

    App a(env);
    a.Event_Open();
    ASSERT_TRUE(gate->waitHeld(1)) << "the lists were read on the window's thread";
    Window1 &w = *a.window1();
    // The queue stands still: the poll would take its first recording.
    w.Timer1->stop();
    // Queued meanwhile: a recording of several parts, its first part
    // decoded, and one behind it.
    const QString parts = docs.filePath(QStringLiteral("hours.wav"));
    const QString added = docs.filePath(QStringLiteral("added.wav"));
    w.fileDecodeFiles = {parts, added};
    w.decodeFilePosition = 3600 * 8000 * 2;
    w.Timer2_Action(w.Timer2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(a.recordingsKept());
    EXPECT_EQ(fileBytes(own), earlier[0].toBytes()) << "written over before it was taken up";

    gate->release();
    ASSERT_TRUE(waitUntil([&] { return a.recordingsKept(); }));
    // The later parts still follow the first.
    EXPECT_EQ(w.fileDecodeFiles,
              QStringList{parts} + earlier[0].queued + earlier[1].queued + QStringList{added});
    EXPECT_EQ(w.carriedOverNew, earlier[0].watched);
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().startsWith(
        QStringLiteral("2 recording(s) left in the queue when the program last ended are queued again\n")))
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    QString problem;
    const auto kept = PendingRecordings::fromBytes(fileBytes(own), problem);
    ASSERT_TRUE(kept) << problem.toStdString();
    EXPECT_EQ(kept->queued, w.fileDecodeFiles);
    EXPECT_EQ(kept->watched, earlier[0].watched);
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(gate->passes(), 2);
}

namespace {

// The machine's own file system for the folder watcher, with listings that
// the test holds as a share that stops answering holds them.
class HeldListing : public WatcherFileSystem, public HoldGate {
public:
    bool exists(const QString &path) const override { return real().exists(path); }
    bool isFolder(const QString &path) const override { return real().isFolder(path); }
    std::optional<Listing> list(const QString &folder) const override
    {
        return pass(folder, [&] { return real().list(folder); });
    }
    Info info(const QString &path) const override { return real().info(path); }
    std::optional<FolderStamp> stamp(const QString &folder) const override { return real().stamp(folder); }
    Probe probeFinished(const QString &path) const override { return real().probeFinished(path); }
    std::optional<RecordingProblem> openProblem(const QString &path) const override
    {
        return real().openProblem(path);
    }
};

} // namespace

// Watching switched on at start, before the lists earlier runs left are read,
// takes its snapshot without the watched folder's recordings that those left
// new: they come while the snapshot is on its way, or once it is taken. Either
// way they stay in this run's list until the watcher has them, and the
// watcher takes them as new recordings.
TEST_F(AppTest, RecordingsTakenUpAfterWatchingStartedAreTakenAsNew)
{
    for (const bool whileListing : {true, false}) {
        SCOPED_TRACE(whileListing ? "taken up while the folder is first listed" : "taken up once it is watched");
        QTemporaryDir run;
        ASSERT_TRUE(run.isValid());
        const QDir folder(run.filePath(QStringLiteral("sdr")));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        const QString carried = folder.filePath(QStringLiteral("b.wav"));
        {
            QFile f(carried);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(WavRecording::canonicalHeader(1, 8000, 16, 1600) + QByteArray(1600, '\0'));
        }
        const QString slot = PendingRecordingsStore::slotPath(data.path(), 1);
        PendingRecordings earlier;
        earlier.watched = {carried};
        ASSERT_NO_FATAL_FAILURE(writeList(slot, earlier));
        auto gate = std::make_shared<HoldGate>();
        HeldListing listing;
        const auto release = qScopeGuard([&] {
            gate->releaseAll();
            listing.releaseAll();
        });
        gate->hold();
        env.readRecordingsList = readThrough(gate);
        App a(env);
        a.Event_Open();
        ASSERT_TRUE(gate->waitHeld(1)) << "the lists were read on the window's thread";
        Window1 &w = *a.window1();
        w.CheckForNewFileTimer->stop();
        w.Timer2->stop();
        w.folderWatcher.setFileSystem(listing);
        a.prefsWaveMonitorDirectory = folder.path();
        a.prefsFileWaitTime = 0;
        if (whileListing)
            listing.hold();
        w.BuildInitialCheckFilesArray();
        if (whileListing) {
            ASSERT_TRUE(listing.waitHeld(1));
        } else {
            ASSERT_TRUE(waitUntil([&] { return w.folderWatcher.idle(); }));
        }
        gate->release();
        ASSERT_TRUE(waitUntil([&] { return a.recordingsKept(); }));
        QString problem;
        auto kept = PendingRecordings::fromBytes(fileBytes(slot), problem);
        ASSERT_TRUE(kept) << problem.toStdString();
        EXPECT_EQ(kept->watched, QStringList{carried});
        listing.release();
        ASSERT_TRUE(waitUntil([&] { return w.folderWatcher.idle(); }));
        ASSERT_TRUE(w.folderWatcher.checkingForNewFiles());
        EXPECT_EQ(w.RecordingsNotYetDecoded().watched, QStringList{carried});

        for (int i = 0; i < 5 && !w.fileDecodeFiles.contains(carried); ++i) {
            w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
            ASSERT_TRUE(waitUntil([&] { return w.folderWatcher.idle(); }));
        }
        EXPECT_EQ(w.fileDecodeFiles, QStringList{carried});
        EXPECT_TRUE(w.RecordingsNotYetDecoded().watched.isEmpty());
    }
}

// A quit soon after start waits for the take-up until the quit's deadline:
// what it brings by then is kept with what this run queued. While the data
// folder still holds it, the lists of earlier runs stay where they are, for
// the next start; what this run queued cannot be kept with them, and the quit
// says so.
TEST_F(AppTest, AQuitBeforeTheTakeUpIsInKeepsBothListsOrLeavesTheEarlierOnes)
{
    const QString slot = PendingRecordingsStore::slotPath(data.path(), 1);
    PendingRecordings earlier;
    earlier.queued = {docs.filePath(QStringLiteral("1.wav")), docs.filePath(QStringLiteral("2.wav"))};
    const QString added = docs.filePath(QStringLiteral("added.wav"));
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the data folder answers" : "the data folder does not answer");
        ASSERT_NO_FATAL_FAILURE(writeList(slot, earlier));
        {
            auto gate = std::make_shared<HoldGate>();
            const auto releaseGate = qScopeGuard([gate] { gate->releaseAll(); });
            gate->hold();
            App::Environment held = env;
            held.readRecordingsList = readThrough(gate);
            App a(held);
            a.Event_Open();
            ASSERT_TRUE(gate->waitHeld(1)) << "the lists were read on the window's thread";
            a.window1()->Timer1->stop();
            a.window1()->fileDecodeFiles << added;
            if (answers)
                gate->release();
            QString said;
            try {
                EXPECT_FALSE(a.Event_CancelClose());
            } catch (const IOException &e) {
                said = e.message();
            }
            if (answers) {
                EXPECT_EQ(said, QString());
                EXPECT_EQ(a.window1()->fileDecodeFiles, earlier.queued + QStringList{added});
            } else {
                EXPECT_TRUE(
                    said.startsWith(QStringLiteral("Could not keep the list of recordings not yet decoded")))
                    << said.toStdString();
                EXPECT_TRUE(
                    said.contains(QStringLiteral("The 1 recording(s) this run added are not taken up")))
                    << said.toStdString();
            }
            EXPECT_EQ(fake.callsTo("QuitAleStuff").size(), 1u);
            EXPECT_TRUE(QFile::exists(SettingsFile::settingsFilePath(data.path())));
            fake.calls(true);
        }
        // A take-up let go ends on its own; its answer goes nowhere.
        EXPECT_EQ(WorkerThread::reapLeft(int(std::chrono::milliseconds(HoldGate::Patience).count())), 0);
        QCoreApplication::processEvents();
        if (!answers) {
            EXPECT_EQ(fileBytes(slot), earlier.toBytes());
        }

        App a(env);
        a.Event_Open();
        a.window1()->Timer1->stop();
        ASSERT_TRUE(takenUp(a));
        EXPECT_EQ(a.window1()->fileDecodeFiles,
                  answers ? earlier.queued + QStringList{added} : earlier.queued);
        a.window1()->fileDecodeFiles.clear();
        EXPECT_FALSE(a.Event_CancelClose());
        fake.calls(true);
    }
}

// A list that cannot be written is said once in the pane while the program
// runs, and at quit once the quit is done; the settings are written and the
// library stopped all the same.
TEST_F(AppTest, AListOfRecordingsThatCannotBeKeptIsShown)
{
    App a(env);
    a.Event_Open();
    Window1 &w = *a.window1();
    // A file size limit of nothing: no file can be written.
    FileSizeLimit none(0);
    ASSERT_TRUE(none.active());
    for (int i = 0; i < 3; ++i) {
        w.fileDecodeFiles << docs.filePath(QStringLiteral("%1.wav").arg(i));
        w.Timer2_Action(w.Timer2);
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return a.recordingsKept();
        }));
    }
    ASSERT_TRUE(none.lift());
    const QString slot = PendingRecordingsStore::slotPath(data.path(), 1);
    const QString failure =
        QStringLiteral("Could not keep the list of recordings not yet decoded in ") + slot;
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText().count(failure), 1)
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    EXPECT_FALSE(QFile::exists(slot));

    // At quit: a folder in the list's place.
    ASSERT_TRUE(QDir().mkpath(slot));
    QString said;
    try {
        a.Event_CancelClose();
        ADD_FAILURE() << "the failure was not told";
    } catch (const IOException &e) {
        said = e.message();
    }
    EXPECT_TRUE(said.startsWith(failure)) << said.toStdString();
    EXPECT_EQ(fake.callsTo("QuitAleStuff").size(), 1u);
    EXPECT_TRUE(QFile::exists(SettingsFile::settingsFilePath(data.path())));
}

// A quit on a full disk: neither the list nor the settings can be written.
// Both are told in the one box the quit shows, and the next start finds the
// settings and the list last kept as they were.
TEST_F(AppTest, AQuitOnAFullDiskTellsOfTheListAsWellAsTheSettings)
{
    const QString slot = PendingRecordingsStore::slotPath(data.path(), 1);
    const QStringList kept{docs.filePath(QStringLiteral("1.wav"))};
    {
        App a(env);
        a.Event_Open();
        Window1 &w = *a.window1();
        // The queue stands still: the poll would take its first recording.
        w.Timer1->stop();
        a.prefsFileWaitTime = 17;
        a.WritePrefs();
        w.fileDecodeFiles = kept;
        w.Timer2_Action(w.Timer2);
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return a.recordingsKept();
        }));
        w.fileDecodeFiles << docs.filePath(QStringLiteral("2.wav"));
        a.prefsFileWaitTime = 18;
        dialogs->messages.clear();
        FileSizeLimit none(0);
        ASSERT_TRUE(none.active());
        QTimer::singleShot(0, &a, [&a] { a.quit(); });
        EXPECT_EQ(QApplication::exec(), 1);
    }
    ASSERT_EQ(dialogs->messages.size(), 1);
    const QString said = dialogs->messages[0];
    EXPECT_TRUE(said.contains(QStringLiteral("Could not keep the list of recordings not yet decoded in ") + slot))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Could not save settings to "))) << said.toStdString();

    App a(env);
    a.Event_Open();
    a.window1()->Timer1->stop();
    ASSERT_TRUE(takenUp(a));
    EXPECT_EQ(a.prefsFileWaitTime, 17);
    EXPECT_EQ(a.window1()->fileDecodeFiles, kept);
}

// A start on a full disk takes up the list an earlier run left (in this
// run's own place, or another's) but cannot write it again: the file it came
// from stays until this run's list is kept, so that a crash meanwhile loses
// nothing. Once kept, the next start takes each recording up once.
TEST_F(AppTest, AListTakenUpOnAFullDiskSurvivesACrashBeforeItIsKeptAgain)
{
    for (const int left : {1, 2}) {
        SCOPED_TRACE(left);
        const QString leftIn = PendingRecordingsStore::slotPath(data.path(), left);
        PendingRecordings earlier;
        earlier.queued = {docs.filePath(QStringLiteral("1.wav")), docs.filePath(QStringLiteral("2.wav"))};
        ASSERT_NO_FATAL_FAILURE(writeList(leftIn, earlier));
        const auto kept = [&](App &a) {
            return waitUntil([&] {
                QCoreApplication::processEvents();
                return a.recordingsKept();
            });
        };
        {
            FileSizeLimit none(0);
            ASSERT_TRUE(none.active());
            App a(env);
            a.Event_Open();
            // The queue stands still: the poll would take its first recording.
            a.window1()->Timer1->stop();
            ASSERT_TRUE(takenUp(a));
            EXPECT_EQ(a.window1()->fileDecodeFiles, earlier.queued);
            ASSERT_TRUE(kept(a));
            EXPECT_TRUE(a.window1()->TextAreaDecode(0)->toPlainText().contains(
                QStringLiteral("Could not keep the list of recordings not yet decoded")));
            // Ends here, as a crash would: no quit.
        }
        {
            App a(env);
            a.Event_Open();
            a.window1()->Timer1->stop();
            ASSERT_TRUE(takenUp(a));
            ASSERT_EQ(a.window1()->fileDecodeFiles, earlier.queued) << "lost in the crash";
            ASSERT_TRUE(kept(a));
            // Kept now in this run's own place only.
            EXPECT_TRUE(QFile::exists(PendingRecordingsStore::slotPath(data.path(), 1)));
            EXPECT_FALSE(QFile::exists(PendingRecordingsStore::slotPath(data.path(), 2)));
            a.window1()->fileDecodeFiles.removeFirst();
            EXPECT_FALSE(a.Event_CancelClose());
        }
        App a(env);
        a.Event_Open();
        ASSERT_TRUE(takenUp(a));
        EXPECT_EQ(a.window1()->fileDecodeFiles, earlier.queued.mid(1));
        a.window1()->fileDecodeFiles.clear();
        EXPECT_FALSE(a.Event_CancelClose());
    }
}

// A disk that fills while the queue waits, and empties again: the list that
// could not be kept is kept once the disk takes it, though it has not
// changed meanwhile, and the pane says so; a later failure is said again.
TEST_F(AppTest, AListThatCouldNotBeKeptIsKeptOnceTheDiskTakesItAgain)
{
    App a(env);
    a.Event_Open();
    ASSERT_TRUE(takenUp(a));
    Window1 &w = *a.window1();
    // The queue stands still: the poll would take its first recording.
    w.Timer1->stop();
    const QString slot = PendingRecordingsStore::slotPath(data.path(), 1);
    const auto tick = [&] {
        w.Timer2_Action(w.Timer2);
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return a.recordingsKept();
        });
    };
    const auto pane = [&] { return w.TextAreaDecode(0)->toPlainText(); };
    const QString failure =
        QStringLiteral("Could not keep the list of recordings not yet decoded in ") + slot;
    const QString again = QStringLiteral("The list of recordings not yet decoded can be kept in %1 again").arg(slot);
    const auto onDisk = [&] {
        QString problem;
        const auto kept = PendingRecordings::fromBytes(fileBytes(slot), problem);
        return kept ? kept->queued : QStringList();
    };

    w.fileDecodeFiles = {docs.filePath(QStringLiteral("1.wav")), docs.filePath(QStringLiteral("2.wav"))};
    {
        FileSizeLimit none(0);
        ASSERT_TRUE(none.active());
        ASSERT_TRUE(tick());
    }
    EXPECT_FALSE(QFile::exists(slot));
    EXPECT_EQ(pane().count(failure), 1) << pane().toStdString();

    // The disk takes it again; the queue has not moved.
    ASSERT_TRUE(tick());
    EXPECT_EQ(onDisk(), w.fileDecodeFiles) << "a crash now would lose the queue";
    EXPECT_EQ(pane().count(again), 1) << pane().toStdString();
    // Kept: nothing more is written or said while nothing changes.
    ASSERT_TRUE(QFile::remove(slot));
    ASSERT_TRUE(tick());
    EXPECT_FALSE(QFile::exists(slot));
    EXPECT_EQ(pane().count(again), 1) << pane().toStdString();

    // Full again, with a recording more: said again, and once only.
    w.fileDecodeFiles << docs.filePath(QStringLiteral("3.wav"));
    {
        FileSizeLimit none(0);
        ASSERT_TRUE(none.active());
        ASSERT_TRUE(tick());
        ASSERT_TRUE(tick());
        ASSERT_TRUE(tick());
    }
    EXPECT_EQ(pane().count(failure), 2) << pane().toStdString();
    ASSERT_TRUE(tick());
    EXPECT_EQ(onDisk(), w.fileDecodeFiles);
    EXPECT_EQ(pane().count(again), 2) << pane().toStdString();
}
