// The folder watcher on the main window: its two File menu items, its status
// line and, with the real library, recordings written into a watched folder
// from the first byte to their decoded calls.

#include "FakeDsp.h"
#include "HoldGate.h"
#include "menus/MainMenuBar.h"
#include "played_folder.h"
#include "slow_writer.h"
#include "wav_fixture.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

using namespace recfixture;

namespace {

// Tests drive the watcher by hand: the window's own timer is stopped, a tick is made by calling
// the timer's action, and the tick is finished once the watcher's thread has answered.
// Expectations made after tick(), choose() or switchOn() therefore see a settled state. A test
// that wants to look at an unfinished tick calls the timer's action or the menu bar directly.
class WatcherWindowTest : public WindowTest {
protected:
    Window1 &watching(const std::string &library)
    {
        Window1 &w = open(library, 2);
        // The test ticks the watcher itself.
        w.CheckForNewFileTimer->stop();
        application->prefsWaveMonitorDirectory = watched.path();
        return w;
    }
    // Watching the folder through `played`, which the test plays, with no wait time.
    Window1 &watchingPlayed()
    {
        // The fake library is enough here, as what matters is the watching and the queue, not the
        // decoded text. The played folder is a member because tests go on changing it after this
        // returns, and the watcher has to see those changes.
        Window1 &w = watching(FakeDsp::path());
        application->prefsFileWaitTime = 0;
        played.emplace(watched.path());
        w.folderWatcher.setFileSystem(*played);
        return w;
    }
    QString watchedFile(const QString &name) const { return watched.filePath(name); }
    // A tick and its answer from the watcher's thread.
    void tick(Window1 &w)
    {
        // The action does no more than ask; the listing and probing run on the watcher's thread.
        // Without the settle() after it, the queue and the text pane could still show the state
        // before this tick.
        w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
        settle(w);
    }
    // A timeout is recorded as a fatal failure, but ASSERT_TRUE returns from this function alone,
    // so the calling test runs on. ASSERT_TRUE also needs a function returning void, which is why
    // switchOn() asks for the outcome separately.
    static void settle(Window1 &w)
    {
        ASSERT_TRUE(waitUntil([&w] { return w.folderWatcher.idle(); }, 240000));
    }
    // Switches on without the menu item by taking the snapshot of the folder. Recordings present
    // at that moment count as old. The answer is read after settle(), since watching is on only
    // when the snapshot has come back.
    static bool switchOn(Window1 &w)
    {
        w.BuildInitialCheckFilesArray();
        settle(w);
        return w.folderWatcher.checkingForNewFiles();
    }
    // Settles after the choice, so it must not be used while a listing is held: it would wait for
    // the folder that the test is keeping from answering.
    static void choose(Window1 &w, const char *item)
    {
        MainMenuBar::instance().choose(QString::fromLatin1(item));
        settle(w);
    }
    QString status(const Window1 &w) const { return w.CheckingForNewFilesLabel->text(); }

    QTemporaryDir watched;
    // A file system the test plays, for what the real one cannot show when
    // the tests run as root.
    std::optional<PlayedFolder> played;
};

TEST_F(WatcherWindowTest, TheMenuItemsChooseTheFolderAndSwitchWatching)
{
    Window1 &w = watching(FakeDsp::path());
    QAction *monitor = w.FileMonitorFileDirectory();
    // The label holds a dash until the first tick; a tick with watching off then empties it.
    EXPECT_EQ(status(w), QStringLiteral("-"));
    tick(w);
    EXPECT_EQ(status(w), QString());

    // Choosing a folder changes nothing else; cancelling changes nothing.
    dialogs->folderToChoose = files.path();
    EXPECT_FALSE(w._FileSetDirectoryToMonitorForNewFiles_Action());
    EXPECT_EQ(application->prefsWaveMonitorDirectory, files.path());
    EXPECT_EQ(dialogs->fileDialogs.back().title,
              QStringLiteral("Select directory to monitor for new WAVE recording files"));
    // An empty folder plays the cancelled dialog, so the preference must still hold the folder
    // chosen just before.
    dialogs->folderToChoose.clear();
    w._FileSetDirectoryToMonitorForNewFiles_Action();
    EXPECT_EQ(application->prefsWaveMonitorDirectory, files.path());
    EXPECT_FALSE(w.folderWatcher.checkingForNewFiles());

    // A folder that is not there: said in a box, watching stays off.
    application->prefsWaveMonitorDirectory = watchedFile(QStringLiteral("gone"));
    choose(w, "FileMonitorFileDirectory");
    EXPECT_EQ(dialogs->messages.back(),
              QStringLiteral("Cannot check for new WAVE files, specified location does not exist ") +
                  watchedFile(QStringLiteral("gone")));
    // The click asked for watching, so the item has to go back to unchecked once the missing
    // folder has been reported; otherwise the menu would claim a watching that is not on.
    EXPECT_FALSE(monitor->isChecked());
    EXPECT_FALSE(w.folderWatcher.checkingForNewFiles());

    application->prefsWaveMonitorDirectory = watched.path();
    choose(w, "FileMonitorFileDirectory");
    EXPECT_TRUE(monitor->isChecked());
    tick(w);
    EXPECT_EQ(status(w), QStringLiteral("Checking for new WAVE files in ") + watched.path());
    choose(w, "FileMonitorFileDirectory");
    EXPECT_FALSE(monitor->isChecked());
    tick(w);
    EXPECT_EQ(status(w), QString());
}

// The preference and the folder being watched are two things: choosing a folder changes the
// preference at once, while the watcher stays with the folder of its snapshot until watching is
// switched off and on again.
TEST_F(WatcherWindowTest, AFolderChosenWhileWatchingIsWatchedFromTheNextSwitchOnWithoutTakingWhatItHolds)
{
    Window1 &w = watching(FakeDsp::path());
    application->prefsFileWaitTime = 0;
    ASSERT_TRUE(switchOn(w));
    // The new folder holds recordings kept there; none of them is new.
    QTemporaryDir other;
    // Writes a whole recording: a header declaring 4000 data bytes and those 4000 bytes, which at
    // 16 bits and one channel is 2000 samples, a quarter of a second at 8000 Hz. EXPECT_TRUE is
    // used because a lambda that returns a value cannot hold an ASSERT.
    const auto recording = [](const QString &file) {
        EXPECT_TRUE(
            wavfixture::write(file, WavRecording::canonicalHeader(1, 8000, 16, 4000) + QByteArray(4000, 1)));
        return file;
    };
    const QString kept = recording(other.filePath(QStringLiteral("kept.wav")));

    dialogs->folderToChoose = other.path();
    w._FileSetDirectoryToMonitorForNewFiles_Action();
    EXPECT_EQ(application->prefsWaveMonitorDirectory, other.path());
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              QStringLiteral("Still watching %1 for new recordings; %2 is watched once File > Monitor File "
                             "Directory is switched off and on again\n")
                  .arg(watched.path(), other.path()));

    // Watching goes on where its snapshot was taken.
    const QString fresh = recording(watchedFile(QStringLiteral("fresh.wav")));
    // With a wait time of 0, five ticks carry a file from found to queued. Comparing the complete
    // list also shows that it was not queued twice and that nothing came from the other folder.
    for (int i = 0; i < 5; ++i)
        tick(w);
    EXPECT_EQ(w.fileDecodeFiles, QStringList{fresh});
    EXPECT_EQ(status(w), QStringLiteral("Checking for new WAVE files in ") + watched.path());
    EXPECT_FALSE(w.RecordingsNotYetDecoded().watched.contains(kept));

    // Switched off and on: the new folder, what it held left alone.
    choose(w, "FileMonitorFileDirectory");
    choose(w, "FileMonitorFileDirectory");
    ASSERT_TRUE(w.folderWatcher.checkingForNewFiles());
    const QString arrived = recording(other.filePath(QStringLiteral("arrived.wav")));
    for (int i = 0; i < 5; ++i)
        tick(w);
    // Switching off did not empty the queue: fresh.wav is still in front and the new arrival is
    // appended behind it.
    EXPECT_EQ(w.fileDecodeFiles, (QStringList{fresh, arrived}));
    EXPECT_EQ(status(w), QStringLiteral("Checking for new WAVE files in ") + other.path());
}

TEST_F(WatcherWindowTest, ARecordingThatCannotBeOpenedAtTheHandOverIsSkippedWithItsReason)
{
    // The name exists in the played folder alone and no file is written to disk. The watcher sees
    // a finished recording of 5000 bytes, while opening it for the hand-over fails with ENOENT.
    Window1 &w = watchingPlayed();
    ASSERT_TRUE(switchOn(w));
    // Finished as far as the watcher can tell, but gone when it is opened.
    played->add(QStringLiteral("gone.wav"), 5000);
    for (int i = 0; i < 3; ++i)
        tick(w);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    // The complete text is compared, so a second report of the same recording would fail here.
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              QStringLiteral("%1 cannot be opened, perhaps it is still in use? Skipping.\nError: %2 %3\n")
                  .arg(watchedFile(QStringLiteral("gone.wav")))
                  .arg(ENOENT)
                  .arg(QString::fromLocal8Bit(std::strerror(ENOENT))));
}

TEST_F(WatcherWindowTest, ARecordingThatCannotBeOpenedIsReportedAndTheNextIsQueued)
{
    Window1 &w = watchingPlayed();
    ASSERT_TRUE(switchOn(w));
    played->add(QStringLiteral("a.wav"), 5000);
    // The played state makes the probe fail with EACCES. A real file without permissions would not
    // do, because root can open it anyway.
    played->at(QStringLiteral("a.wav")).state = PlayedFolder::State::CannotOpen;
    const QString next = watchedFile(QStringLiteral("b.wav"));
    // This one must exist on disk as well, because a recording is opened at the hand-over. The
    // size given to the played folder below is that of the file: 44 header bytes and 4000 data
    // bytes make 4044.
    ASSERT_TRUE(
        wavfixture::write(next, WavRecording::canonicalHeader(1, 8000, 16, 4000) + QByteArray(4000, 1)));
    played->add(QStringLiteral("b.wav"), 4044);

    for (int i = 0; i < 5; ++i)
        tick(w);
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              watchedFile(QStringLiteral("a.wav")) +
                  QStringLiteral(" cannot be opened, perhaps it is still in use? Skipping.\n"
                                 "Error: %1 Permission denied\n")
                      .arg(EACCES));
    // The recording that failed comes first, so finding b.wav queued shows that a failure does not
    // block what stands behind it.
    EXPECT_EQ(w.fileDecodeFiles, QStringList{next});
    EXPECT_EQ(status(w), QStringLiteral("Checking for new WAVE files in ") + watched.path());
}

TEST_F(WatcherWindowTest, ARecordingHeldOpenForLongIsSetAsideWithOneLineAndTakenAgainOnceLetGo)
{
    Window1 &w = watchingPlayed();
    ASSERT_TRUE(switchOn(w));
    // Finished recordings on disk, which the played folder shows held or not.
    const QString held = watchedFile(QStringLiteral("held.wav"));
    const QString next = watchedFile(QStringLiteral("next.wav"));
    for (const QString &path : {held, next})
        ASSERT_TRUE(
            wavfixture::write(path, WavRecording::canonicalHeader(1, 8000, 16, 4000) + QByteArray(4000, 1)));
    played->add(QStringLiteral("held.wav"), 4044);
    played->at(QStringLiteral("held.wav")).state = PlayedFolder::State::WriterHoldsIt;
    // This tick lets the watcher find held.wav before next.wav exists, so that next.wav really has
    // to wait behind it.
    tick(w);
    played->add(QStringLiteral("next.wav"), 4044);

    // The limit is counted in ticks, not in clock time: the loop does not sleep. Twice the limit
    // leaves ticks for finding the file before the count begins and for queuing next.wav
    // afterwards, and it would bring out a line that is repeated.
    for (int i = 0; i < 2 * FolderWatcher::HeldAsideSeconds; ++i)
        tick(w);
    const QString setAside = QStringLiteral("held.wav is held open by another program and has not grown for "
                                            "60 s; the recordings after it are taken meanwhile\n");
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(), setAside);
    EXPECT_EQ(w.fileDecodeFiles, QStringList{next});

    played->at(QStringLiteral("held.wav")).state = PlayedFolder::State::Finished;
    // Twice the probe interval, so that a probe falls within the loop and ticks are left to queue
    // the recording after it.
    for (int i = 0; i < 2 * FolderWatcher::SetAsideProbeSeconds; ++i)
        tick(w);
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              setAside +
                  QStringLiteral("held.wav is no longer held open by another program and is taken again\n"));
    // A recording that was set aside loses its place: it is queued behind the one that passed it.
    EXPECT_EQ(w.fileDecodeFiles, (QStringList{next, held}));
}

TEST_F(WatcherWindowTest, ARecordingWhoseHeaderWasNeverFixedIsDecodedToTheEndWithANote)
{
    FakeDsp fake;
    Window1 &w = watching(FakeDsp::path());
    w.TabPanel1->setValue(1);
    const QString cut = path(QStringLiteral("cut.wav"));
    ASSERT_TRUE(wavfixture::write(cut, WavRecording::canonicalHeader(1, 8000, 16, 0) + QByteArray(4000, 1)));
    // The queue is filled directly, with no watching involved. The header declares 0 data bytes
    // although 4000 follow, as when a recorder stopped before it could fill in the length.
    w.fileDecodeFiles = QStringList{cut};
    startNext(w);
    EXPECT_EQ(w.TextAreaDecode(1)->toPlainText(),
              QStringLiteral(
                  "The data chunk of cut.wav declares 0 bytes; reading the 4000 bytes the file holds\n"));
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty())
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    // 2000 samples, then 3 s of silence.
    const auto calls = fake.callsTo("DecodeAleAudio");
    ASSERT_EQ(calls.size(), 1u);
    // The length is 4000 bytes / 2 = 2000 samples plus 3 x 8000 = 24000 samples of silence,
    // together 26000. rfind() from position 0 tests for a prefix, and the space at its end keeps
    // the last number from matching a longer one.
    EXPECT_EQ(calls[0].rfind("DecodeAleAudio 26000 8000 1 ", 0), 0u) << calls[0];
}

// A played folder that notes the thread of every call, and whose listing can
// be held, as a share whose server went away holds it.
class HeldFolder : public PlayedFolder, public HoldGate {
public:
    using PlayedFolder::PlayedFolder;

    bool exists(const QString &path) const override { return noted(PlayedFolder::exists(path)); }
    bool isFolder(const QString &path) const override { return noted(PlayedFolder::isFolder(path)); }
    std::optional<Listing> list(const QString &path) const override
    {
        // Of these calls the listing alone goes through the gate, so it is the one that a held
        // folder does not answer.
        return pass(path, [&] { return PlayedFolder::list(path); });
    }
    Info info(const QString &path) const override { return noted(PlayedFolder::info(path)); }
    Probe probeFinished(const QString &path) const override
    {
        return noted(PlayedFolder::probeFinished(path));
    }
    std::optional<RecordingProblem> openProblem(const QString &path) const override
    {
        return noted(PlayedFolder::openProblem(path));
    }

    // Counts a held listing too, before it has come back. A test can therefore take the number
    // during a hold and compare it later to show that no other listing was started.
    int listingsSoFar() const { return passes(); }

private:
    // The argument is worked out before the call, on the same thread, so the thread noted here is
    // the one that made the file system call.
    template <typename T> T noted(T result) const
    {
        note();
        return result;
    }
};

class HeldFolderTest : public WatcherWindowTest {
protected:
    // Leaves watching off, so that a test can put recordings in place before the snapshot and
    // switch on through the menu item.
    Window1 &start()
    {
        Window1 &w = watching(FakeDsp::path());
        application->prefsFileWaitTime = 0;
        w.folderWatcher.setFileSystem(folder);
        return w;
    }
    // A finished recording, on disk and in the played folder.
    QString arrives(const QString &name)
    {
        const QString file = watchedFile(name);
        EXPECT_TRUE(
            wavfixture::write(file, WavRecording::canonicalHeader(1, 8000, 16, 4000) + QByteArray(4000, 1)));
        // Added after the file is on disk, so the watcher does not learn of a name that could not
        // yet be opened.
        folder.add(name, 4044);
        return file;
    }
    void TearDown() override
    {
        // Done before the base class takes the window down, and also when a test left early at a
        // failed ASSERT with the gate closed: a worker blocked in the listing has to be able to go
        // on.
        folder.release();
        WatcherWindowTest::TearDown();
    }

    HeldFolder folder{watched.path()};
};

// Takes the watching through the snapshot, a recording that is queued, one that cannot be opened
// and a deletion, so that the noted threads cover all these ways into the file system.
TEST_F(HeldFolderTest, NoFileSystemCallOfTheWatchingRunsOnTheGuiThread)
{
    Window1 &w = start();
    arrives(QStringLiteral("old.wav"));
    choose(w, "FileMonitorFileDirectory");
    ASSERT_TRUE(w.folderWatcher.checkingForNewFiles());
    const QString good = arrives(QStringLiteral("good.wav"));
    folder.add(QStringLiteral("bad.wav"), 5000);
    folder.at(QStringLiteral("bad.wav")).state = PlayedFolder::State::CannotOpen;
    for (int i = 0; i < 6; ++i)
        tick(w);
    EXPECT_EQ(w.fileDecodeFiles, QStringList{good});
    EXPECT_EQ(w.TextAreaDecode(0)->toPlainText(),
              watchedFile(QStringLiteral("bad.wav")) +
                  QStringLiteral(" cannot be opened, perhaps it is still in use? Skipping.\n"
                                 "Error: %1 Permission denied\n")
                      .arg(EACCES));
    // The first function stands in for the deletion and reports success with 0; the file on disk
    // stays. What counts is that the watcher then forgets the name, which is checked below.
    w.folderWatcher.deleteDecoded(
        good, [](const QString &) { return 0; }, [](int) {});
    settle(w);
    EXPECT_FALSE(w.folderWatcher.seenNames(watched.path()).contains(QStringLiteral("good.wav")));

    const std::vector<QThread *> threads = folder.threads();
    // Without this check the loop below would pass when no call had been noted at all.
    ASSERT_FALSE(threads.empty());
    for (QThread *thread : threads)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
}

TEST_F(HeldFolderTest, AFolderThatStopsAnsweringHoldsUpNothingAndIsDroppedWhenSwitchedOff)
{
    Window1 &w = start();
    QAction *monitor = w.FileMonitorFileDirectory();
    choose(w, "FileMonitorFileDirectory");
    ASSERT_TRUE(w.folderWatcher.checkingForNewFiles());
    const QString first = arrives(QStringLiteral("a.wav"));
    tick(w);
    ASSERT_EQ(status(w), QStringLiteral("Found new file: a.wav"));

    // The tick that finds the recording finished is held in the listing after it.
    folder.hold();
    // The action is called directly, because tick() would wait for the answer that is being held.
    w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
    ASSERT_TRUE(waitUntil([&] { return folder.heldSoFar() == 1; }, 240000));
    // Read once the worker has reached the gate, so the held listing is already in this number.
    const int listings = folder.listingsSoFar();
    bool timerRan = false;
    // A zero timer fires only when the event loop gets its turn, so it shows that the GUI thread
    // is not blocked by the folder.
    QTimer::singleShot(0, [&] { timerRan = true; });
    for (int i = 0; i < 3; ++i) {
        w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
        EXPECT_EQ(status(w), QStringLiteral("Still waiting for %1 to answer").arg(watched.path()));
    }
    EXPECT_TRUE(waitUntil([&] { return timerRan; }));
    EXPECT_EQ(folder.listingsSoFar(), listings);
    EXPECT_FALSE(w.folderWatcher.idle());

    // Switched off while held: at once, and what the held tick found is dropped.
    MainMenuBar::instance().choose(QStringLiteral("FileMonitorFileDirectory"));
    // Checked before the gate is opened: switching off must not depend on an answer from the
    // folder.
    EXPECT_FALSE(monitor->isChecked());
    EXPECT_FALSE(w.folderWatcher.checkingForNewFiles());
    folder.release();
    settle(w);
    // The ticks asked for while it was held were not queued behind it.
    EXPECT_EQ(folder.listingsSoFar(), listings);
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    tick(w);
    EXPECT_EQ(status(w), QString());
    // The held tick had found a.wav finished. Its answer belongs to a watching that has ended, so
    // it must not reach the queue, not even with a later tick.
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    EXPECT_TRUE(w.TextAreaDecode(0)->toPlainText().isEmpty());
    EXPECT_TRUE(QFile::exists(first));
}

TEST_F(HeldFolderTest, SwitchingOnAgainWhileATickIsHeldLosesAndDoublesNothing)
{
    Window1 &w = start();
    QAction *monitor = w.FileMonitorFileDirectory();
    choose(w, "FileMonitorFileDirectory");
    arrives(QStringLiteral("a.wav"));
    tick(w);
    folder.hold();
    w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
    ASSERT_TRUE(waitUntil([&] { return folder.heldSoFar() == 1; }, 240000));

    // Off and on again: the snapshot waits behind the held tick, the item shows the wish.
    MainMenuBar::instance().choose(QStringLiteral("FileMonitorFileDirectory"));
    MainMenuBar::instance().choose(QStringLiteral("FileMonitorFileDirectory"));
    EXPECT_TRUE(monitor->isChecked());
    // The item and the watcher differ for now: the item is checked at once, but watching counts as
    // on only when the new snapshot has been taken, and that waits for the worker.
    EXPECT_FALSE(w.folderWatcher.checkingForNewFiles());
    w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
    EXPECT_EQ(status(w), QStringLiteral("Still waiting for %1 to answer").arg(watched.path()));
    folder.release();
    settle(w);
    EXPECT_TRUE(w.folderWatcher.checkingForNewFiles());
    EXPECT_TRUE(monitor->isChecked());
    EXPECT_TRUE(dialogs->messages.isEmpty());
    // What was there when watching was switched on again is left alone, as
    // always; what arrives afterwards is queued once.
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
    const QString next = arrives(QStringLiteral("b.wav"));
    for (int i = 0; i < 5; ++i)
        tick(w);
    EXPECT_EQ(w.fileDecodeFiles, QStringList{next});
    EXPECT_EQ(status(w), QStringLiteral("Checking for new WAVE files in ") + watched.path());
}

TEST_F(HeldFolderTest, ClosingTheWindowDoesNotWaitForAHeldFolder)
{
    Window1 &w = start();
    choose(w, "FileMonitorFileDirectory");
    folder.hold();
    w.CheckForNewFileTimer_Action(w.CheckForNewFileTimer);
    ASSERT_TRUE(waitUntil([&] { return folder.heldSoFar() == 1; }, 240000));
    // Returns while the listing is still held; the worker finishes later on its own.
    application.reset();
    // Still held and not yet back: this proves that closing the window did not wait for the
    // listing.
    EXPECT_EQ(folder.heldSoFar(), 1);
    EXPECT_FALSE(folder.everyHeldCameBack());
    // The worker outlived the window; the played folder must outlive the worker.
    folder.release();
    // The worker reads through a member of this test, so the test must not end before the held
    // call has come back.
    EXPECT_TRUE(waitUntil([&] { return folder.everyHeldCameBack(); }, 240000));
    // Once the folder answers, the worker left behind ends and can be freed.
    EXPECT_EQ(WorkerThread::reapLeft(240000), 0);
}

// Runs the real library, so what is checked is the decoded text. Time is moved on by second(),
// which pairs a watcher tick with the polls that carry the decoding forward; with tick() alone a
// queued recording would not be played.
class WatchedFolderEndToEnd : public WatcherWindowTest {
protected:
    Window1 &start()
    {
        Window1 &w = watching(VANTREL_TEST_LIB_DIR "/libvantreldsp.so");
        application->prefsParseAleWordsOnly = true;
        application->prefsDisplayDecodingFileText = true;
        application->prefsFileWaitTime = 1;
        w.TabPanel1->setValue(0);
        // Switched on last, with the preferences in place. What a test puts into the folder before
        // start() is in the snapshot and is left alone.
        EXPECT_TRUE(switchOn(w));
        return w;
    }
    // One second of the program: a watcher tick and four polls.
    void second(Window1 &w)
    {
        tick(w);
        for (int i = 0; i < 4; ++i) {
            w.Timer1_Action(w.Timer1);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    static QByteArray bytesOf(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static qsizetype lines(const QString &pane, const QString &pattern)
    {
        // The multiline option lets ^ and $ match at the ends of a line, so whole lines of the
        // pane are counted.
        return pane.count(QRegularExpression(pattern, QRegularExpression::MultilineOption));
    }
    // The recording `name` was decoded once, whole: its call in one line.
    static void expectDecodedOnce(const QString &pane, const QString &name)
    {
        EXPECT_EQ(pane.count(QStringLiteral("Decoding File ") + name + QLatin1Char('\n')), 1)
            << pane.toStdString();
        // Frequency, mode and date come from the file name: 7850.0 USB 15-Mar-2021 14.30.05 gives
        // 7850 USB 2021-03-15 14:30. The seconds are left open. The minute is fixed, so this
        // helper fits names recorded at 14.30 only.
        EXPECT_EQ(
            lines(pane, QStringLiteral(R"(^\[01 7850 USB +2021-03-15 14:30:\d\d \d*\] TO SAM \| TIS JOE$)")),
            1)
            << pane.toStdString();
    }
};

TEST_F(WatchedFolderEndToEnd, ARecordingWrittenInChunksIsDecodedOnceAfterItStoppedGrowing)
{
    const QString made = path(QStringLiteral("made.wav"));
    generateRecording(made, {"TO SAM", "TIS JOE"});
    const QByteArray bytes = bytesOf(made);
    ASSERT_GT(bytes.size(), 20000);
    Window1 &w = start();

    const QString name = QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav");
    QFile out(watchedFile(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Rounded up so that there are at most six chunks: 20001 bytes give chunks of 3334, five of
    // them full and a last one of 3331.
    const qsizetype chunk = bytes.size() / 6 + 1;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        out.write(bytes.mid(at, chunk));
        // Without the flush the bytes could stay in QFile's buffer and the watcher would not see
        // the file grow.
        out.flush();
        second(w);
        EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
        EXPECT_EQ(w.stillDecodingState, 0);
        QThread::msleep(300);
    }
    out.close();
    EXPECT_TRUE(status(w).startsWith(QStringLiteral("Watching new file: ") + name));

    // The call can appear while the rest of the recording is still being decoded, so the state has
    // to be back at 0 as well.
    ASSERT_TRUE(waitUntil(
        [&] {
            second(w);
            return w.TextAreaDecode(0)->toPlainText().contains(QStringLiteral("TIS JOE")) &&
                   w.stillDecodingState == 0;
        },
        120000))
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    // Time for a second decoding to show itself, as the file is still in the folder.
    for (int i = 0; i < 5; ++i)
        second(w);
    const QString pane = w.TextAreaDecode(0)->toPlainText();
    expectDecodedOnce(pane, name);
    EXPECT_TRUE(QFile::exists(watchedFile(name)));
    // The name stays in the list of seen names because the file was not deleted; this is what
    // keeps it from being new again.
    EXPECT_EQ(w.folderWatcher.seenNames(watched.path()), QStringList{name});
}

TEST_F(WatchedFolderEndToEnd, ARecorderPausingWithTheFileOpenIsDecodedWholeAndDeletedOnlyOnceItIsDone)
{
    const QString made = path(QStringLiteral("made.wav"));
    generateRecording(made, {"TO SAM", "TIS JOE"});
    const QByteArray bytes = bytesOf(made);
    Window1 &w = start();
    // A first run's wait time, and the recording deleted once decoded.
    application->prefsFileWaitTime = 0;
    application->prefsDeleteWaveFile = true;

    const QString name = QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav");
    SlowWriter writer(watchedFile(name), bytes, 3, SlowWriter::Style::HoldsOpen);
    // Pauses after all chunks but the last: of three chunks, two are followed by a pause of 4 x
    // 500 ms.
    for (int chunk = 0; chunk + 1 < writer.chunks(); ++chunk) {
        ASSERT_TRUE(writer.chunkWritten());
        // The recorder pauses for 2 s with the file open.
        for (int i = 0; i < 4; ++i) {
            second(w);
            QThread::msleep(500);
        }
        // With no wait time, a size that has stopped growing is not what holds the recording back;
        // the writer's open file is.
        EXPECT_EQ(status(w), QStringLiteral("Checking if open"));
        EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
        EXPECT_EQ(w.stillDecodingState, 0);
        EXPECT_TRUE(QFile::exists(watchedFile(name)));
        writer.goOn();
    }
    ASSERT_TRUE(writer.chunkWritten());
    ASSERT_TRUE(writer.finished());

    ASSERT_TRUE(waitUntil(
        [&] {
            second(w);
            return !QFile::exists(watchedFile(name)) && w.fileDecodeFiles.isEmpty() &&
                   w.stillDecodingState == 0;
        },
        120000))
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    const QString pane = w.TextAreaDecode(0)->toPlainText();
    expectDecodedOnce(pane, name);
    EXPECT_FALSE(pane.contains(QStringLiteral("Error"))) << pane.toStdString();
}

TEST_F(WatchedFolderEndToEnd, ARecordingThatCannotBeDeletedIsSaidSoAndNeverDecodedAgain)
{
    const QString made = path(QStringLiteral("made.wav"));
    generateRecording(made, {"TO SAM", "TIS JOE"});
    Window1 &w = start();
    application->prefsDeleteWaveFile = true;
    const QString name = QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav");
    ASSERT_TRUE(QFile::copy(made, watchedFile(name)));
    // Looked at after every step of the program's second: a short recording
    // can be handed over and played to its end within one.
    bool decoding = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            tick(w);
            // The state is looked at after the tick and after each poll, and the loop stops as
            // soon as it reaches 2. The test must catch the decoding while it runs, to replace the
            // deletion before the recording ends.
            for (int i = 0; i < 4 && !(decoding = w.stillDecodingState >= 2); ++i) {
                w.Timer1_Action(w.Timer1);
                if ((decoding = w.stillDecodingState >= 2))
                    break;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            return decoding;
        },
        120000));

    // The recording stays as it was decoded, and its deletion fails (as on
    // a share that refuses it): another file under its name would be kept
    // without a try.
    w.deleteRecordingFile = [](const QString &) { return EACCES; };
    const QString refused = QStringLiteral("Could not delete ") + watchedFile(name);
    ASSERT_TRUE(waitUntil(
        [&] {
            w.Timer1_Action(w.Timer1);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return w.TextAreaDecode(0)->toPlainText().contains(refused);
        },
        120000))
        << w.TextAreaDecode(0)->toPlainText().toStdString();
    // The recording is still in the folder, so these ticks would take it up again if its name had
    // been forgotten after the failed deletion.
    for (int i = 0; i < 8; ++i)
        second(w);

    const QString pane = w.TextAreaDecode(0)->toPlainText();
    EXPECT_TRUE(
        pane.contains(QStringLiteral("Could not delete %1\nError: %2 ").arg(watchedFile(name)).arg(EACCES)))
        << pane.toStdString();
    expectDecodedOnce(pane, name);
    EXPECT_TRUE(QFile::exists(watchedFile(name)));
    EXPECT_TRUE(w.fileDecodeFiles.isEmpty());
}

TEST_F(WatchedFolderEndToEnd, TenRecordingsDroppedOneAfterAnotherAreEachDecodedOnceAndDeleted)
{
    const QString made = path(QStringLiteral("made.wav"));
    generateRecording(made, {"TO SAM", "TIS JOE"});
    const QByteArray bytes = bytesOf(made);
    // What else the folder holds stays.
    ASSERT_TRUE(wavfixture::write(watchedFile(QStringLiteral("old.wav")), bytes));
    ASSERT_TRUE(wavfixture::write(watchedFile(QStringLiteral("notes.txt")), "keep"));
    Window1 &w = start();
    application->prefsDeleteWaveFile = true;
    // Made after the snapshot, so it is a new name that ends like a recording; being a folder, it
    // must be neither queued nor deleted.
    ASSERT_TRUE(QDir(watched.path()).mkdir(QStringLiteral("sub.wav")));

    QStringList names;
    for (int i = 0; i < 10; ++i) {
        // The names run from 14.30.00 to 14.39.00, so each recording has a minute of its own by
        // which its call can be told apart below.
        const QString name = QStringLiteral("7850.0 USB 15-Mar-2021 14.%1.00.wav").arg(30 + i);
        names << name;
        // Written beside the folder and moved in, as recorders often do; one
        // is a link to a recording kept elsewhere.
        ASSERT_TRUE(wavfixture::write(path(name), bytes));
        if (i == 4)
            ASSERT_TRUE(QFile::link(path(name), watchedFile(name)));
        else
            ASSERT_TRUE(QFile::rename(path(name), watchedFile(name)));
        // Two program seconds between arrivals, with no wait for the earlier recordings to be
        // finished.
        second(w);
        second(w);
    }
    const auto remaining = [&] {
        // QFile::exists() follows a link and says no when its target is gone, so the link itself
        // is asked for as well.
        for (const QString &name : names)
            if (QFileInfo(watchedFile(name)).isSymLink() || QFile::exists(watchedFile(name)))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            second(w);
            return !remaining() && w.fileDecodeFiles.isEmpty() && w.stillDecodingState == 0;
        },
        240000))
        << w.TextAreaDecode(0)->toPlainText().toStdString();

    const QString pane = w.TextAreaDecode(0)->toPlainText();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(pane.count(QStringLiteral("Decoding File ") + names[i] + QLatin1Char('\n')), 1);
        // The minute ties the call to its file: the recording at index 3 must give one line at
        // 14:33.
        EXPECT_EQ(
            lines(pane, QStringLiteral(R"(^\[01 7850 USB +2021-03-15 14:%1:\d\d \d*\] TO SAM \| TIS JOE$)")
                            .arg(30 + i)),
            1)
            << pane.toStdString();
    }
    // AllEntries takes in folders, so sub.wav is part of the comparison; the sort gives the list a
    // fixed order.
    QStringList left = QDir(watched.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"notes.txt", "old.wav", "sub.wav"}));
    // The link went, not what it led to.
    EXPECT_TRUE(QFile::exists(path(names[4])));
    // Deleted names are forgotten, so a later recording of one of them is new.
    EXPECT_FALSE(w.folderWatcher.seenNames(watched.path()).contains(names[0]));
}

} // namespace
