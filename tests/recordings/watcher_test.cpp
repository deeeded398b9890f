// The folder watcher as a state machine, on a file system the test plays,
// and on the real one with real writers.

#include "played_folder.h"
#include "recordings/FolderWatcher.h"
#include "recordings/WavRecording.h"
#include "slow_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Kind = WatcherFileSystem::Kind;

class FolderWatcherTest : public ::testing::Test {
protected:
    QString tick(int64_t waitSeconds = 2)
    {
        return watcher.tick(
            fs.folder, 1000, waitSeconds, [this](const QString &path) { queued << path; },
            [this](const QString &path, const RecordingProblem &problem) {
                skipped << QStringLiteral("%1: %2 %3").arg(path).arg(problem.number).arg(problem.message);
            },
            [this](const QString &line) { noted << line; });
    }
    QString at(const QString &name) const { return fs.folder + QLatin1Char('/') + name; }
    // One case of a table: what the last one queued and noted is forgotten,
    // and watching starts again with everything present seen.
    bool startCase()
    {
        queued.clear();
        noted.clear();
        return watcher.switchOn(fs.folder) == FolderWatcher::Snapshot::Taken;
    }
    bool currentIsEmpty() const { return watcher.currentNewFile.isEmpty(); }
    QString checking() const { return QStringLiteral("Checking for new WAVE files in ") + fs.folder; }
    // Ticks at a wait time of 0 until a line is said; the ticks it took.
    int ticksUntilNoted()
    {
        const auto said = noted.size();
        int ticks = 0;
        while (noted.size() == said && ticks < 1000) {
            tick(0);
            ++ticks;
        }
        return ticks;
    }
    // `held` arrives held open by its writer and is watched; `newer` arrives behind it.
    void holdAhead(const QString &held, const QString &newer)
    {
        fs.add(held, 5000);
        fs.at(held).state = PlayedFolder::State::WriterHoldsIt;
        ASSERT_EQ(tick(0), QStringLiteral("Found new file: ") + held);
        fs.add(newer, 5000);
    }
    static QString setAsideLine(const QString &name, int64_t seconds)
    {
        return QStringLiteral("%1 is held open by another program and has not grown for %2 s; the "
                              "recordings after it are taken meanwhile")
            .arg(name)
            .arg(seconds);
    }
    static QString takenAgainLine(const QString &name)
    {
        return name + QStringLiteral(" is no longer held open by another program and is taken again");
    }

    PlayedFolder fs{QStringLiteral("/srv/sdr")};
    FolderWatcher watcher{fs};
    QStringList queued;
    QStringList skipped;
    QStringList noted;
};

TEST_F(FolderWatcherTest, ARecordingIsWatchedUntilItStopsGrowingAndOpens)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    EXPECT_EQ(tick(), checking());
    fs.add(QStringLiteral("rec.wav"), 1048576);
    EXPECT_EQ(tick(), QStringLiteral("Found new file: rec.wav"));
    fs.at(QStringLiteral("rec.wav")).size = 1572864;
    EXPECT_EQ(tick(), QStringLiteral("Watching new file: rec.wav 2 MB"));
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 0 seconds"));
    // Growth starts the wait again.
    fs.at(QStringLiteral("rec.wav")).size = 1572865;
    EXPECT_EQ(tick(), QStringLiteral("Watching new file: rec.wav 2 MB"));
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 0 seconds"));
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 1 seconds"));
    // Still held open by its writer: the whole wait starts again.
    fs.at(QStringLiteral("rec.wav")).state = PlayedFolder::State::WriterHoldsIt;
    EXPECT_EQ(tick(), QStringLiteral("Checking if open"));
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 0 seconds"));
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 1 seconds"));
    fs.at(QStringLiteral("rec.wav")).state = PlayedFolder::State::Finished;
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(tick(), QStringLiteral("Ready to process new file: rec.wav"));
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("rec.wav"))});
    EXPECT_TRUE(watcher.currentNewFile.isEmpty());
    EXPECT_EQ(watcher.currentNewFileLength, 0u);
    EXPECT_EQ(tick(), checking());
    EXPECT_EQ(queued.size(), 1);
}

TEST_F(FolderWatcherTest, AWriterHoldingTheFileKeepsItWatchedHoweverLongItPauses)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("rec.wav"), 5000);
    fs.at(QStringLiteral("rec.wav")).state = PlayedFolder::State::WriterHoldsIt;
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: rec.wav"));
    // Longer than a header that claims too much is ever waited for.
    for (int i = 0; i < 3 * FolderWatcher::AbandonedHeaderSeconds; ++i)
        ASSERT_EQ(tick(0), QStringLiteral("Checking if open")) << i;
    EXPECT_TRUE(queued.isEmpty());
    fs.at(QStringLiteral("rec.wav")).state = PlayedFolder::State::Finished;
    EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: rec.wav"));
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("rec.wav"))});
}

TEST_F(FolderWatcherTest, ARecordingHeldOpenWithoutGrowingIsSetAsideForTheNewerOnes)
{
    // A minute without growth, or the wait time if longer; a writer is
    // looked for only after each full wait.
    struct Case {
        int64_t wait;
        int ticksWithoutGrowth;
        int64_t seconds;
    };
    const Case cases[] = {{0, 61, 60}, {5, 66, 65}, {90, 91, 90}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wait);
        ASSERT_TRUE(startCase());
        const QString held = QStringLiteral("held%1.wav").arg(c.wait);
        const QString newer = QStringLiteral("later%1.wav").arg(c.wait);
        fs.add(held, 5000);
        fs.at(held).state = PlayedFolder::State::WriterHoldsIt;
        EXPECT_EQ(tick(c.wait), QStringLiteral("Found new file: ") + held);
        fs.add(QStringLiteral("notes%1.txt").arg(c.wait), 100);
        fs.add(newer, 5000);
        // Growth on the way starts the count again.
        for (int i = 0; i < 30; ++i)
            tick(c.wait);
        fs.at(held).size += 100;
        EXPECT_EQ(tick(c.wait), QStringLiteral("Watching new file: ") + held + QStringLiteral(" 0 MB"));
        for (int i = 1; i < c.ticksWithoutGrowth; ++i) {
            const QString status = tick(c.wait);
            ASSERT_TRUE(status == QStringLiteral("Checking if open") ||
                        status.startsWith(QStringLiteral("Verifying new file is finished: ") + held))
                << i << ' ' << status.toStdString();
        }
        EXPECT_TRUE(noted.isEmpty());
        EXPECT_EQ(tick(c.wait), QStringLiteral("Found new file: ") + newer);
        EXPECT_EQ(noted, QStringList{setAsideLine(held, c.seconds)});
        for (int64_t i = 0; i <= c.wait + 1 && queued.isEmpty(); ++i)
            tick(c.wait);
        EXPECT_EQ(queued, QStringList{at(newer)});

        // While its writer holds it, it stays aside, probed only every few seconds.
        const auto probes = fs.probed.count(at(held));
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(tick(c.wait), checking()) << i;
        EXPECT_EQ(fs.probed.count(at(held)) - probes, 100 / FolderWatcher::SetAsideProbeSeconds);
        EXPECT_EQ(queued.size(), 1);
        EXPECT_EQ(noted.size(), 1);
        EXPECT_TRUE(skipped.isEmpty());
    }
}

TEST_F(FolderWatcherTest, AHeldRecordingIsSetAsideOnlyOnceANewerRecordingWaitsBehindIt)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("rec.wav"), 5000);
    fs.at(QStringLiteral("rec.wav")).state = PlayedFolder::State::WriterHoldsIt;
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: rec.wav"));
    // Neither is a recording that could be watched instead.
    fs.add(QStringLiteral("notes.txt"), 100);
    fs.add(QStringLiteral("x.wav"), 0, Kind::Other);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(tick(0), QStringLiteral("Checking if open")) << i;
    EXPECT_TRUE(noted.isEmpty());
    EXPECT_EQ(skipped, QStringList{at(QStringLiteral("x.wav")) + QStringLiteral(": 22 not a regular file")});
    fs.add(QStringLiteral("z.wav"), 5000);
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: z.wav"));
    EXPECT_EQ(noted, QStringList{setAsideLine(QStringLiteral("rec.wav"), 200)});
    EXPECT_EQ(skipped.size(), 1);
}

TEST_F(FolderWatcherTest, SetAsideRecordingsComeBackOnceLetGoInNameOrderBeforeNewOnesAndWaitedForAgain)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    holdAhead(QStringLiteral("a1.wav"), QStringLiteral("a2.wav"));
    fs.at(QStringLiteral("a2.wav")).state = PlayedFolder::State::WriterHoldsIt;
    EXPECT_EQ(ticksUntilNoted(), 61);
    EXPECT_EQ(watcher.currentNewFile, at(QStringLiteral("a2.wav")));
    fs.add(QStringLiteral("b.wav"), 5000);
    EXPECT_EQ(ticksUntilNoted(), 61);
    EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: b.wav"));
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("b.wav"))});
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(tick(0), checking());

    // Let go, the later one first.
    fs.at(QStringLiteral("a2.wav")).state = PlayedFolder::State::Finished;
    fs.at(QStringLiteral("a1.wav")).state = PlayedFolder::State::Finished;
    QString status;
    for (int i = 0; i < FolderWatcher::SetAsideProbeSeconds && status != "Found new file: a1.wav"; ++i)
        status = tick(3);
    EXPECT_EQ(status, QStringLiteral("Found new file: a1.wav"));
    fs.add(QStringLiteral("c.wav"), 5000);
    const QStringList statuses = {
        "Verifying new file is finished: a1.wav 0 seconds",
        "Verifying new file is finished: a1.wav 1 seconds",
        "Verifying new file is finished: a1.wav 2 seconds",
        "Found new file: a2.wav",
        "Verifying new file is finished: a2.wav 0 seconds",
        "Verifying new file is finished: a2.wav 1 seconds",
        "Verifying new file is finished: a2.wav 2 seconds",
        "Found new file: c.wav",
        "Verifying new file is finished: c.wav 0 seconds",
        "Verifying new file is finished: c.wav 1 seconds",
        "Verifying new file is finished: c.wav 2 seconds",
        "Ready to process new file: c.wav",
    };
    for (const QString &expected : statuses)
        EXPECT_EQ(tick(3), expected);
    EXPECT_EQ(queued, (QStringList{at("b.wav"), at("a1.wav"), at("a2.wav"), at("c.wav")}));
    EXPECT_EQ(noted, (QStringList{setAsideLine("a1.wav", 60), setAsideLine("a2.wav", 60),
                                  takenAgainLine("a1.wav"), takenAgainLine("a2.wav")}));
    EXPECT_TRUE(watcher.setAside.empty());
}

TEST_F(FolderWatcherTest, ASetAsideRecordingThatGoesAwayOrIsNoFileAnyMoreIsForgotten)
{
    for (const bool becomesFolder : {false, true}) {
        SCOPED_TRACE(becomesFolder);
        ASSERT_TRUE(startCase());
        const QString held = QStringLiteral("held%1.wav").arg(becomesFolder);
        const QString newer = QStringLiteral("newer%1.wav").arg(becomesFolder);
        holdAhead(held, newer);
        EXPECT_EQ(ticksUntilNoted(), 61);
        EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: ") + newer);
        if (becomesFolder)
            fs.at(held).kind = Kind::Other;
        else
            fs.remove(held);
        for (int i = 0; i < 2 * FolderWatcher::SetAsideProbeSeconds; ++i)
            EXPECT_EQ(tick(0), checking());
        EXPECT_EQ(skipped, becomesFolder ? QStringList{at(held) + QStringLiteral(": 22 not a regular file")}
                                         : QStringList{});
        EXPECT_TRUE(watcher.setAside.empty());

        // Back as a finished recording. A name that never left the folder
        // stays seen, as a watched file's does; one the folder lost for a
        // while is a new recording when it comes back.
        if (becomesFolder)
            fs.at(held).kind = Kind::Regular;
        else
            fs.add(held, 5000);
        fs.at(held).state = PlayedFolder::State::Finished;
        const auto probes = fs.probed.count(at(held));
        if (becomesFolder) {
            for (int i = 0; i < 2 * FolderWatcher::SetAsideProbeSeconds; ++i)
                EXPECT_EQ(tick(0), checking());
            EXPECT_EQ(fs.probed.count(at(held)), probes);
            EXPECT_EQ(queued, QStringList{at(newer)});
        } else {
            EXPECT_EQ(tick(0), QStringLiteral("Found new file: ") + held);
            EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: ") + held);
            EXPECT_EQ(queued, (QStringList{at(newer), at(held)}));
        }
        EXPECT_EQ(noted.size(), 1);
        skipped.clear();
    }
}

TEST_F(FolderWatcherTest, SwitchingOffAndOnForgetsSetAsideRecordings)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    holdAhead(QStringLiteral("held.wav"), QStringLiteral("newer.wav"));
    EXPECT_EQ(ticksUntilNoted(), 61);
    watcher.switchOff();
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.at(QStringLiteral("held.wav")).state = PlayedFolder::State::Finished;
    const auto probes = fs.probed.count(at(QStringLiteral("held.wav")));
    for (int i = 0; i < 4 * FolderWatcher::SetAsideProbeSeconds; ++i)
        EXPECT_EQ(tick(0), checking());
    EXPECT_EQ(fs.probed.count(at(QStringLiteral("held.wav"))), probes);
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(noted.size(), 1);
}

TEST_F(FolderWatcherTest, AHeaderClaimingMoreIsTakenOnlyOnceTheSizeHasStoodStillLongEnough)
{
    // A writer that died never fixes its header: its recording is taken after
    // a minute without growth, or the wait time if that is longer.
    struct Case {
        int64_t wait;
        int64_t ticksWithoutGrowth;
    };
    const Case cases[] = {{0, 60}, {5, 60}, {90, 90}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wait);
        ASSERT_TRUE(startCase());
        const QString name = QStringLiteral("rec%1.wav").arg(c.wait);
        fs.add(name, 5000);
        fs.at(name).state = PlayedFolder::State::HeaderClaimsMore;
        EXPECT_EQ(tick(c.wait), QStringLiteral("Found new file: ") + name);
        // Growth on the way starts the count again.
        for (int64_t s = 0; s < 10; ++s)
            tick(c.wait);
        fs.at(name).size += 100;
        EXPECT_EQ(tick(c.wait), QStringLiteral("Watching new file: ") + name + QStringLiteral(" 0 MB"));
        for (int64_t s = 0; s < c.ticksWithoutGrowth; ++s)
            ASSERT_EQ(tick(c.wait),
                      QStringLiteral("Verifying new file is finished: %1 %2 seconds").arg(name).arg(s));
        EXPECT_TRUE(queued.isEmpty());
        EXPECT_EQ(tick(c.wait), QStringLiteral("Ready to process new file: ") + name);
        EXPECT_EQ(queued, QStringList{at(name)});
    }
}

TEST_F(FolderWatcherTest, AHeaderClaimingMoreIsSetAsideForNewerRecordingsAndTakenAfterItsMinuteStill)
{
    // A writer that died holds up nothing behind it: once the wait time has
    // passed it is set aside, and taken as it is after the minute without
    // growth that it would have been waited for anyway.
    // An empty file (a recorder that made it and died) is said to be so.
    struct Case {
        int64_t wait;
        uint64_t size;
        const char *why;
    };
    const Case cases[] = {
        {0, 5000, "holds less than its header says"},
        {5, 5000, "holds less than its header says"},
        {2, 0, "is empty"},
    };
    for (const Case &c : cases) {
        const int64_t wait = c.wait;
        SCOPED_TRACE(wait);
        ASSERT_TRUE(startCase());
        const QString dead = QStringLiteral("dead%1-%2.wav").arg(wait).arg(c.size);
        const QString newer = QStringLiteral("later%1-%2.wav").arg(wait).arg(c.size);
        fs.add(dead, c.size);
        fs.at(dead).state = PlayedFolder::State::HeaderClaimsMore;
        EXPECT_EQ(tick(wait), QStringLiteral("Found new file: ") + dead);
        fs.add(newer, 5000);
        int ticks = 0;
        while (noted.isEmpty() && ticks < 1000) {
            tick(wait);
            ++ticks;
        }
        EXPECT_EQ(ticks, wait + 1);
        EXPECT_EQ(noted, QStringList{QStringLiteral("%1 %2 and has not grown for %3 s; the recordings after "
                                                    "it are taken meanwhile")
                                         .arg(dead, QLatin1String(c.why))
                                         .arg(wait)});
        EXPECT_EQ(watcher.currentNewFile, at(newer));
        while (queued.isEmpty() && ticks < 1000) {
            tick(wait);
            ++ticks;
        }
        EXPECT_EQ(queued, QStringList{at(newer)});
        EXPECT_LE(ticks, 2 * wait + 3);
        while (queued.size() < 2 && ticks < 1000) {
            tick(wait);
            ++ticks;
        }
        EXPECT_EQ(queued, (QStringList{at(newer), at(dead)}));
        EXPECT_GE(ticks, FolderWatcher::AbandonedHeaderSeconds);
        EXPECT_LE(ticks, FolderWatcher::AbandonedHeaderSeconds + FolderWatcher::SetAsideProbeSeconds + 2);
        EXPECT_EQ(noted, (QStringList{noted.value(0), dead + QStringLiteral(" is taken again")}));
        EXPECT_TRUE(watcher.setAside.empty());
        EXPECT_TRUE(skipped.isEmpty());
    }
}

TEST_F(FolderWatcherTest, ASetAsideRecordingThatGrowsOrIsMendedIsTakenByItsNewState)
{
    // Growth starts its minute again; a header that no longer claims more
    // (the writer came back and finished) brings it back at once.
    for (const bool mended : {false, true}) {
        SCOPED_TRACE(mended);
        ASSERT_TRUE(startCase());
        const QString dead = mended ? QStringLiteral("mended.wav") : QStringLiteral("grows.wav");
        fs.add(dead, 5000);
        fs.at(dead).state = PlayedFolder::State::HeaderClaimsMore;
        ASSERT_EQ(tick(0), QStringLiteral("Found new file: ") + dead);
        const QString newer = QStringLiteral("z-") + dead;
        fs.add(newer, 5000);
        ASSERT_EQ(ticksUntilNoted(), 1);
        for (int i = 0; i < 30; ++i)
            tick(0);
        ASSERT_EQ(queued, QStringList{at(newer)});
        if (mended)
            fs.at(dead).state = PlayedFolder::State::Finished;
        else
            fs.at(dead).size += 4096;
        int ticks = 0;
        while (queued.size() < 2 && ticks < 1000) {
            tick(0);
            ++ticks;
        }
        EXPECT_EQ(queued.value(1), at(dead));
        if (mended)
            EXPECT_LE(ticks, FolderWatcher::SetAsideProbeSeconds + 2);
        else
            EXPECT_GE(ticks, FolderWatcher::AbandonedHeaderSeconds);
    }
}

TEST_F(FolderWatcherTest, ARecordingThatCannotBeOpenedIsSkippedOnceAndTheNextIsHandedOver)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("a.wav"), 5000);
    fs.at(QStringLiteral("a.wav")).state = PlayedFolder::State::CannotOpen;
    fs.add(QStringLiteral("b.wav"), 5000);
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: a.wav"));
    // Skipped with its reason; the scan goes on in the same tick.
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: b.wav"));
    EXPECT_EQ(skipped, QStringList{at(QStringLiteral("a.wav")) + QStringLiteral(": 13 Permission denied")});
    EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: b.wav"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tick(0), checking());
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("b.wav"))});
    EXPECT_EQ(skipped.size(), 1);
    EXPECT_EQ(fs.probed.count(at(QStringLiteral("a.wav"))), 1);
    EXPECT_TRUE(watcher.seenNames(fs.folder).contains(QStringLiteral("a.wav")));
}

TEST_F(FolderWatcherTest, NewRecordingsAreTakenInNameOrder)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    const QStringList listed = {"09.01.17.wav", "09.03.13.wav", "09.01.44.wav", "08.59.59.wav"};
    for (const QString &name : listed)
        fs.add(name, 5000);
    for (int i = 0; i < 2 * listed.size(); ++i)
        tick(0);
    EXPECT_EQ(queued,
              (QStringList{at("08.59.59.wav"), at("09.01.17.wav"), at("09.01.44.wav"), at("09.03.13.wav")}));
}

TEST_F(FolderWatcherTest, SizesAreShownInWholeMegabytesRoundedToTheNearest)
{
    const std::pair<uint64_t, const char *> cases[] = {
        {0, "0 MB"},       {524287, "0 MB"},  {524288, "1 MB"},
        {1572863, "1 MB"}, {1572864, "2 MB"}, {691200044, "659 MB"},
    };
    for (const auto &[length, text] : cases)
        EXPECT_EQ(FolderWatcher::megabytes(length), QString::fromLatin1(text)) << length;
}

TEST_F(FolderWatcherTest, WithNoWaitTimeTheFirstTickWithoutGrowthQueues)
{
    for (int64_t wait : {0, -5}) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(startCase());
        const QString name = QStringLiteral("rec%1.wav").arg(-wait);
        fs.add(name, 5000);
        EXPECT_EQ(tick(wait), QStringLiteral("Found new file: ") + name);
        EXPECT_EQ(tick(wait), QStringLiteral("Ready to process new file: ") + name);
        EXPECT_EQ(queued, QStringList{at(name)});
    }
}

TEST_F(FolderWatcherTest, OnlyRegularFilesNamedWavThatArriveLaterAreEverOpened)
{
    fs.add(QStringLiteral("old.wav"), 9000);
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    EXPECT_EQ(watcher.seenNames(fs.folder), QStringList{QStringLiteral("old.wav")});
    fs.add(QStringLiteral("notes.txt"), 100);
    fs.add(QStringLiteral("x.wav"), 0, Kind::Other); // a folder
    fs.add(QStringLiteral("y.wav"), 0, Kind::Other); // a FIFO
    fs.add(QStringLiteral(".wav"), 2000);            // four characters are enough
    fs.add(QStringLiteral("LOUD.WAV"), 3000);
    fs.add(QStringLiteral("av"), 10);

    EXPECT_EQ(tick(0), QStringLiteral("Found new file: .wav"));
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: LOUD.WAV"));
    EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: LOUD.WAV"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tick(0), checking());
    EXPECT_EQ(queued, (QStringList{at(QStringLiteral(".wav")), at(QStringLiteral("LOUD.WAV"))}));
    EXPECT_EQ(fs.probed, queued);
    EXPECT_EQ(watcher.seenNames(fs.folder).size(), 7);
    // What is named as a recording but is none is said once, never opened.
    EXPECT_EQ(skipped,
              (QStringList{at(QStringLiteral("x.wav")) + QStringLiteral(": 22 not a regular file"),
                           at(QStringLiteral("y.wav")) + QStringLiteral(": 22 not a regular file")}));
}

TEST_F(FolderWatcherTest, AWatchedFileThatGoesAwayIsForgottenAndTheNextIsFound)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("a.wav"), 100);
    EXPECT_EQ(tick(), QStringLiteral("Found new file: a.wav"));
    fs.remove(QStringLiteral("a.wav"));
    fs.add(QStringLiteral("b.wav"), 100);
    EXPECT_EQ(tick(), QStringLiteral("Found new file: b.wav"));
    EXPECT_EQ(watcher.currentNewFile, at(QStringLiteral("b.wav")));

    // Replaced by something that is no recording: forgotten too, and said,
    // where a file that went away is not.
    fs.at(QStringLiteral("b.wav")).kind = Kind::Other;
    EXPECT_EQ(tick(), checking());
    EXPECT_TRUE(watcher.currentNewFile.isEmpty());
    EXPECT_EQ(skipped, QStringList{at(QStringLiteral("b.wav")) + QStringLiteral(": 22 not a regular file")});

    // A name that never left the folder stays seen; one that did is new
    // when it comes back.
    fs.add(QStringLiteral("a.wav"), 100);
    fs.at(QStringLiteral("b.wav")).kind = Kind::Regular;
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: a.wav"));
    EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: a.wav"));
    EXPECT_EQ(tick(0), checking());
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("a.wav"))});
    EXPECT_EQ(fs.probed, queued);
}

TEST_F(FolderWatcherTest, AFileThatShrinksCountsAsUnchanged)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("rec.wav"), 3000000);
    tick(3);
    fs.at(QStringLiteral("rec.wav")).size = 1000;
    EXPECT_EQ(tick(3), QStringLiteral("Verifying new file is finished: rec.wav 0 seconds"));
    EXPECT_EQ(watcher.currentNewFileLength, 3000000u);
    fs.at(QStringLiteral("rec.wav")).size = 2999999;
    EXPECT_EQ(tick(3), QStringLiteral("Verifying new file is finished: rec.wav 1 seconds"));
    // Only growth beyond the larger length counts.
    fs.at(QStringLiteral("rec.wav")).size = 3000001;
    EXPECT_EQ(tick(3), QStringLiteral("Watching new file: rec.wav 3 MB"));
    EXPECT_EQ(watcher.currentNewFileLength, 3000001u);
}

TEST_F(FolderWatcherTest, AFolderThatGoesAwayIsReportedAndWatchingGoesOnWhenItIsBack)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("rec.wav"), 100);
    tick();
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 0 seconds"));
    fs.present = false;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tick(), QStringLiteral(
                              "Cannot check for new WAVE files, specified location is not a directory sdr"));
    EXPECT_EQ(watcher.newFileFinishedCounter, 1);
    fs.present = true;
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 1 seconds"));

    // A folder that can no longer be listed.
    EXPECT_EQ(tick(), QStringLiteral("Ready to process new file: rec.wav"));
    fs.listable = false;
    EXPECT_EQ(tick(), QStringLiteral("Could not open the directory /srv/sdr"));
}

TEST_F(FolderWatcherTest, TwoRecordingsArrivingTogetherAreQueuedOneAfterTheOther)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("first.wav"), 100);
    fs.add(QStringLiteral("second.wav"), 100);
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: first.wav"));
    // The hand-over and the next find in one tick.
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: second.wav"));
    EXPECT_EQ(tick(0), QStringLiteral("Ready to process new file: second.wav"));
    EXPECT_EQ(queued, (QStringList{at(QStringLiteral("first.wav")), at(QStringLiteral("second.wav"))}));
}

// Many recorders feeding one folder, or a burst copied into it: the
// recordings behind the watched one have stood still all the while, and are
// taken one a tick, not one a wait, or the folder would fall ever further
// behind. One that grew meanwhile is waited for as usual.
// What quitting would leave undecoded: the watched recording, those set
// aside and those waiting behind them. Watching again with them as still new
// takes them as new recordings, and only them.
TEST_F(FolderWatcherTest, RecordingsNotYetTakenAreListedAndTakenAsNewWhenWatchingAgain)
{
    fs.add(QStringLiteral("old.wav"), 5000);
    ASSERT_TRUE(startCase());
    EXPECT_TRUE(watcher.notYetTaken().isEmpty());
    holdAhead(QStringLiteral("held.wav"), QStringLiteral("n1.wav"));
    fs.add(QStringLiteral("n2.wav"), 5000);
    fs.add(QStringLiteral("notes.txt"), 10);
    while (noted.isEmpty() && queued.isEmpty())
        tick(0);
    ASSERT_EQ(noted, QStringList{setAsideLine(QStringLiteral("held.wav"), 60)});
    const QStringList left{at(QStringLiteral("held.wav")), at(QStringLiteral("n1.wav")), at(QStringLiteral("n2.wav"))};
    EXPECT_EQ(watcher.notYetTaken(), left);
    // One that arrived since the latest look is found by looking again.
    fs.add(QStringLiteral("n3.wav"), 5000);
    EXPECT_EQ(watcher.notYetTaken(), left);
    EXPECT_EQ(watcher.notYetTakenLooking(fs.folder), left + QStringList{at(QStringLiteral("n3.wav"))});
    fs.remove(QStringLiteral("n3.wav"));
    tick(0);
    ASSERT_EQ(queued, QStringList{at(QStringLiteral("n1.wav"))});
    EXPECT_EQ(watcher.notYetTaken(), (QStringList{at(QStringLiteral("held.wav")), at(QStringLiteral("n2.wav"))}));
    watcher.switchOff();
    EXPECT_TRUE(watcher.notYetTaken().isEmpty()) << "given up with watching";

    // A new run: what was left is new there, a recording of another folder
    // of the same name is not, and the rest stays seen.
    fs.at(QStringLiteral("held.wav")).state = PlayedFolder::State::Finished;
    FolderWatcher again(fs);
    ASSERT_EQ(again.switchOn(fs.folder, {at(QStringLiteral("held.wav")), QStringLiteral("/elsewhere/n1.wav")}),
              FolderWatcher::Snapshot::Taken);
    queued.clear();
    for (int i = 0; i < 10; ++i)
        again.tick(
            fs.folder, 1000, 0, [this](const QString &path) { queued << path; },
            [this](const QString &path, const RecordingProblem &) { skipped << path; }, [](const QString &) {});
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("held.wav"))});
    EXPECT_TRUE(skipped.isEmpty());
    EXPECT_TRUE(again.notYetTaken().isEmpty());
}

// Recordings an earlier run left new that reach the watcher after its
// snapshot took them as seen: told to take them as new, it lists them among
// those not yet taken at once, and hands them over at the next ticks, in a
// quiet folder too; the one it already watches is not taken twice, and a
// path of another folder is not its own.
TEST_F(FolderWatcherTest, RecordingsGivenAfterTheSnapshotAreTakenAsNew)
{
    fs.folderStamp = WatcherFileSystem::FolderStamp{1, 2, 3, 4, 5};
    fs.add(QStringLiteral("a.wav"), 5000);
    fs.add(QStringLiteral("b.wav"), 5000);
    fs.add(QStringLiteral("c.wav"), 5000);
    EXPECT_EQ(watcher.takeAsNew(fs.folder, {at(QStringLiteral("b.wav"))}), QStringList{at(QStringLiteral("b.wav"))})
        << "not watching yet";
    ASSERT_TRUE(startCase());
    EXPECT_EQ(tick(0), checking());
    fs.add(QStringLiteral("d.wav"), 5000);
    fs.folderStamp->modifiedNs = 7;
    ASSERT_EQ(tick(0), QStringLiteral("Found new file: d.wav"));

    // The one watched already.
    const QStringList watched{at(QStringLiteral("d.wav")), QStringLiteral("/elsewhere/b.wav")};
    EXPECT_EQ(watcher.takeAsNew(fs.folder, watched), watched.mid(1));
    EXPECT_EQ(watcher.notYetTaken(), watched.mid(0, 1));
    while (!currentIsEmpty())
        tick(0);
    EXPECT_EQ(tick(0), checking());

    // Two seen ones, in a folder whose stamp has not changed since.
    const QStringList seen{at(QStringLiteral("c.wav")), at(QStringLiteral("a.wav"))};
    EXPECT_TRUE(watcher.takeAsNew(fs.folder, seen).isEmpty());
    EXPECT_EQ(watcher.notYetTaken(), (QStringList{at(QStringLiteral("a.wav")), at(QStringLiteral("c.wav"))}));
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: a.wav"));
    for (int i = 0; i < 10; ++i)
        tick(0);
    EXPECT_EQ(queued,
              (QStringList{at(QStringLiteral("d.wav")), at(QStringLiteral("a.wav")), at(QStringLiteral("c.wav"))}));
    EXPECT_TRUE(watcher.notYetTaken().isEmpty());
    EXPECT_TRUE(skipped.isEmpty());
}

TEST_F(FolderWatcherTest, RecordingsWaitingBehindTheWatchedOneAreNotWaitedForAgain)
{
    ASSERT_TRUE(startCase());
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("r%1.wav").arg(i, 2, 10, QLatin1Char('0'));
        fs.add(name, 5000);
        expected << at(name);
    }
    // The first: found, five ticks of waiting, handed over with the next found.
    int ticks = 0;
    while (queued.size() < 1 && ticks < 100) {
        tick(5);
        ++ticks;
    }
    EXPECT_EQ(ticks, 7);
    while (queued.size() < 40 && ticks < 1000) {
        tick(5);
        ++ticks;
    }
    EXPECT_EQ(ticks, 7 + 39);
    EXPECT_EQ(queued, expected);
    EXPECT_TRUE(skipped.isEmpty());

    // Behind a watched one, b grows after it was first seen: its wait starts
    // when it is watched. c, still, is taken at once after it.
    queued.clear();
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        fs.add(QString::fromLatin1(name), 5000);
    EXPECT_EQ(tick(5), QStringLiteral("Found new file: a.wav"));
    tick(5);
    fs.at(QStringLiteral("b.wav")).size = 6000;
    ticks = 0;
    while (queued.size() < 2 && ticks < 100) {
        tick(5);
        ++ticks;
    }
    // a: four more ticks of waiting, handed over on the fifth with b found;
    // b: its own five ticks, handed over on the sixth.
    EXPECT_EQ(ticks, 5 + 6);
    tick(5);
    EXPECT_EQ(queued, (QStringList{at(QStringLiteral("a.wav")), at(QStringLiteral("b.wav")),
                                   at(QStringLiteral("c.wav"))}));
}

TEST_F(FolderWatcherTest, SwitchingOffAndOnMakesEverythingPresentSeen)
{
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    fs.add(QStringLiteral("rec.wav"), 100);
    tick();
    watcher.switchOff();
    EXPECT_EQ(tick(), QString());
    fs.add(QStringLiteral("meanwhile.wav"), 100);
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    EXPECT_TRUE(watcher.currentNewFile.isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tick(0), checking());
    EXPECT_TRUE(queued.isEmpty());
}

TEST_F(FolderWatcherTest, SeenNamesAreKeptPerFolderAndForgottenOnlyInTheirOwn)
{
    fs.add(QStringLiteral("rec.wav"), 100);
    ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
    watcher.existingCheckFiles[FolderWatcher::folderKey(QStringLiteral("/elsewhere"))] = {
        QStringLiteral("rec.wav")};

    // A recording of the same name decoded in another folder leaves this one's names alone.
    watcher.forgetDeleted(QStringLiteral("/home/user/rec.wav"));
    watcher.forgetDeleted(QStringLiteral("/elsewhere/rec.wav"));
    EXPECT_EQ(watcher.seenNames(fs.folder), QStringList{QStringLiteral("rec.wav")});
    EXPECT_TRUE(watcher.seenNames(QStringLiteral("/elsewhere")).isEmpty());
    EXPECT_EQ(tick(0), checking());

    // Decoded and deleted from this folder: a later one of that name is new.
    watcher.forgetDeleted(at(QStringLiteral("rec.wav")));
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: rec.wav"));
}

TEST_F(FolderWatcherTest, NamesGoneFromTheFolderAreForgottenAndAreNewWhenTheyComeBack)
{
    // A recorder that numbers its files afresh after a restart, writing into
    // a folder that somebody else empties.
    fs.add(QStringLiteral("rec0001.wav"), 100);
    fs.add(QStringLiteral("rec0002.wav"), 100);
    ASSERT_TRUE(startCase());
    fs.add(QStringLiteral("rec0003.wav"), 100);
    for (int i = 0; i < 3; ++i)
        tick(0);
    ASSERT_EQ(queued, QStringList{at(QStringLiteral("rec0003.wav"))});

    for (const char *name : {"rec0001.wav", "rec0002.wav", "rec0003.wav"})
        fs.remove(QString::fromLatin1(name));
    fs.add(QStringLiteral("notes.txt"), 10);
    EXPECT_EQ(tick(0), checking());
    EXPECT_EQ(watcher.seenNames(fs.folder), QStringList{QStringLiteral("notes.txt")});

    fs.add(QStringLiteral("rec0001.wav"), 200);
    fs.add(QStringLiteral("rec0003.wav"), 200);
    for (int i = 0; i < 6; ++i)
        tick(0);
    EXPECT_EQ(queued, (QStringList{at(QStringLiteral("rec0003.wav")), at(QStringLiteral("rec0001.wav")),
                                   at(QStringLiteral("rec0003.wav"))}));
    EXPECT_EQ(watcher.seenNames(fs.folder),
              (QStringList{QStringLiteral("notes.txt"), QStringLiteral("rec0001.wav"),
                           QStringLiteral("rec0003.wav")}));
}

TEST_F(FolderWatcherTest, RecordingsArrivingWhileOneIsWatchedAreAmongThoseNotYetTaken)
{
    // What is not yet taken is the list kept against a crash: a recording
    // missing from it is taken for an old one at the next start, and never
    // decoded.
    fs.folderStamp = WatcherFileSystem::FolderStamp{1, 2, 3, 4, 5};
    ASSERT_TRUE(startCase());
    fs.add(QStringLiteral("a-held.wav"), 5000);
    fs.at(QStringLiteral("a-held.wav")).state = PlayedFolder::State::WriterHoldsIt;
    fs.folderStamp->modifiedNs = 6;
    EXPECT_EQ(tick(0), QStringLiteral("Found new file: a-held.wav"));

    fs.add(QStringLiteral("c.wav"), 100);
    fs.add(QStringLiteral("b.wav"), 100);
    fs.add(QStringLiteral("notes.txt"), 10);
    fs.folderStamp->modifiedNs = 7;
    EXPECT_EQ(tick(0), QStringLiteral("Checking if open"));
    EXPECT_EQ(watcher.notYetTaken(), (QStringList{at(QStringLiteral("a-held.wav")), at(QStringLiteral("b.wav")),
                                                  at(QStringLiteral("c.wav"))}));

    // A folder that has not changed is not listed again for it.
    const int listed = fs.listed;
    EXPECT_EQ(tick(0), QStringLiteral("Checking if open"));
    EXPECT_EQ(fs.listed, listed);

    // Once the held one is let go, each is taken in turn as before.
    fs.at(QStringLiteral("a-held.wav")).state = PlayedFolder::State::Finished;
    for (int i = 0; i < 8; ++i)
        tick(0);
    EXPECT_EQ(queued, (QStringList{at(QStringLiteral("a-held.wav")), at(QStringLiteral("b.wav")),
                                   at(QStringLiteral("c.wav"))}));
    EXPECT_TRUE(watcher.notYetTaken().isEmpty());
}

TEST_F(FolderWatcherTest, AQuietFolderIsListedAgainWhenItsStampChangesANameIsForgottenOrItsTimeComes)
{
    fs.folderStamp = WatcherFileSystem::FolderStamp{1, 2, 3, 4, 5};
    ASSERT_TRUE(startCase());
    EXPECT_EQ(tick(0), checking());
    const auto foundWithin = [this](const QString &name) {
        int ticks = 1;
        while (tick(0) != QStringLiteral("Found new file: ") + name && ticks <= 100)
            ++ticks;
        while (!currentIsEmpty())
            tick(0);
        return ticks;
    };

    // A folder that gains a name changes its stamp: found at the next look.
    fs.add(QStringLiteral("a.wav"), 100);
    fs.folderStamp->modifiedNs = 7;
    EXPECT_EQ(foundWithin(QStringLiteral("a.wav")), 1);
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("a.wav"))});

    // A share whose folder keeps its times: found all the same, and the
    // folder was not listed at every tick meanwhile.
    EXPECT_EQ(tick(0), checking());
    const int listedBefore = fs.listed;
    fs.add(QStringLiteral("b.wav"), 100);
    const int ticks = foundWithin(QStringLiteral("b.wav"));
    EXPECT_LE(ticks, FolderWatcher::RelistTicks);
    EXPECT_LT(fs.listed - listedBefore, ticks);

    // Decoded and deleted, then written again under the same name before the
    // folder's time moved on: new again.
    EXPECT_EQ(tick(0), checking());
    watcher.forgetDeleted(at(QStringLiteral("a.wav")));
    EXPECT_EQ(foundWithin(QStringLiteral("a.wav")), 1);
}

TEST_F(FolderWatcherTest, ARecordingWhoseNameDoesNotDecodeIsToldOfOnceAndTheOthersAreTaken)
{
    fs.undecodable << QStringLiteral("before\\xe4.wav");
    ASSERT_TRUE(startCase());
    const QString latin1 = QStringLiteral("Empf\\xe4nger.wav");
    fs.undecodable << latin1 << QStringLiteral("notes\\xff.txt");
    fs.add(QStringLiteral("a.wav"), 5000);
    const QString told =
        at(latin1) + QStringLiteral(": 84 its name is not valid UTF-8, so it cannot be opened by "
                                    "name; rename it to have it decoded");
    for (int i = 0; i < 5; ++i)
        tick(2);
    // Only the new recording is told of, once; the one present before
    // watching began is as seen as any other, and the text file is no recording.
    EXPECT_EQ(skipped, QStringList{told});
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("a.wav"))});
    // Renamed to a name that decodes, it is new: taken like any other. Put
    // back later, it is told of again.
    fs.undecodable.removeOne(latin1);
    fs.add(QStringLiteral("Empfaenger.wav"), 5000);
    for (int i = 0; i < 5; ++i)
        tick(2);
    EXPECT_EQ(queued.last(), at(QStringLiteral("Empfaenger.wav")));
    fs.undecodable << latin1;
    tick(2);
    EXPECT_EQ(skipped, (QStringList{told, told}));
}

TEST_F(FolderWatcherTest, WatchingStaysOffWhenTheFolderCannotBeListed)
{
    struct Case {
        bool present;
        bool listable;
        QString path;
        FolderWatcher::Snapshot result;
        const char *message;
    };
    const Case cases[] = {
        {false, true, fs.folder, FolderWatcher::Snapshot::DoesNotExist,
         "Cannot check for new WAVE files, specified location does not exist /srv/sdr"},
        {true, true, QString(), FolderWatcher::Snapshot::DoesNotExist,
         "Cannot check for new WAVE files, specified location does not exist "},
        {true, true, at(QStringLiteral("file.wav")), FolderWatcher::Snapshot::NotAFolder,
         "Cannot check for new WAVE files, specified location is not a directory /srv/sdr/file.wav"},
        {true, false, fs.folder, FolderWatcher::Snapshot::CannotList,
         "Could not open the directory /srv/sdr"},
    };
    fs.add(QStringLiteral("file.wav"), 100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        fs.present = c.present;
        fs.listable = c.listable;
        const auto result = watcher.switchOn(c.path);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(FolderWatcher::snapshotMessage(result, c.path), QString::fromLatin1(c.message));
        EXPECT_FALSE(watcher.checkingForNewFiles);
    }
}

} // namespace

namespace {

TEST(WatcherFileSystem, TheRealOneTellsRecordingsFromWhatMustNeverBeOpened)
{
    QTemporaryDir dir;
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    {
        QFile f(at("rec.wav"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1234, 'r'));
    }
    ASSERT_TRUE(QDir().mkdir(at("x.wav")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("y.wav")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(at("rec.wav"), at("link.wav")));
    ASSERT_TRUE(QFile::link(at("gone.wav"), at("dangling.wav")));

    const WatcherFileSystem &fs = WatcherFileSystem::real();
    struct Case {
        const char *name;
        Kind kind;
        uint64_t size;
        bool opens;
    };
    const Case cases[] = {
        {"rec.wav", Kind::Regular, 1234, true},  {"link.wav", Kind::Regular, 1234, true},
        {"x.wav", Kind::Other, 0, false},        {"y.wav", Kind::Other, 0, false},
        {"dangling.wav", Kind::Other, 0, false}, {"none.wav", Kind::Missing, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = fs.info(at(c.name));
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.size, c.size);
        // Opening the FIFO returns at once, refused.
        EXPECT_EQ(fs.probeFinished(at(c.name)).state != WatcherFileSystem::Probe::State::CannotOpen, c.opens);
    }
    EXPECT_TRUE(fs.isFolder(dir.path()));
    EXPECT_FALSE(fs.isFolder(at("rec.wav")));
    auto listing = fs.list(dir.path());
    ASSERT_TRUE(listing.has_value());
    listing->names.sort();
    EXPECT_EQ(listing->names, (QStringList{"dangling.wav", "link.wav", "rec.wav", "x.wav", "y.wav"}));
    EXPECT_TRUE(listing->undecodable.isEmpty());
    EXPECT_FALSE(fs.list(at("none")).has_value());
}

// Names as a recorder in a Latin-1 locale writes them, or as a copy from
// another system brings them: the listing must not leave them out unseen.
TEST(WatcherFileSystem, TheRealListingShowsNamesThatDoNotDecodeApart)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray raws[] = {QByteArray("Empf\xe4nger.wav"), QByteArray("ok\xc3\xa4.wav"),
                               QByteArray("over\xc0\xaflong.wav"), QByteArray("cut\xe2\x82")};
    // The temporary folder cannot remove what Qt has no name for.
    struct Unlink {
        const QByteArray &folder;
        const QByteArray (&raws)[4];
        ~Unlink()
        {
            for (const QByteArray &raw : raws)
                ::unlink((folder + '/' + raw).constData());
        }
    } unlinkRaws{folder, raws};
    for (const QByteArray &raw : raws) {
        const int fd = ::open((folder + '/' + raw).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << raw.toHex().constData();
        ::close(fd);
    }
    const auto listing = WatcherFileSystem::real().list(dir.path());
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->names, QStringList{QStringLiteral("ok\u00e4.wav")});
    QStringList undecodable = listing->undecodable;
    undecodable.sort();
    EXPECT_EQ(undecodable, (QStringList{QStringLiteral("Empf\\xe4nger.wav"), QStringLiteral("cut\\xe2\\x82"),
                                        QStringLiteral("over\\xc0\\xaflong.wav")}));
}

} // namespace

namespace {

using State = WatcherFileSystem::Probe::State;

QByteArray recordingBytes(uint32_t declared, int dataBytes)
{
    return WavRecording::canonicalHeader(1, 8000, 16, declared) + QByteArray(dataBytes, '\x11');
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs `probe` in a child process under another user id and returns what it
// exits with; -1 when the child could not run.
int asOtherUser(const std::function<int()> &probe)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(probe());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(WatcherFileSystem, TheRealProbeTellsAFinishedRecordingFromOneStillBeingWritten)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    const WatcherFileSystem &fs = WatcherFileSystem::real();
    struct Case {
        const char *name;
        QByteArray bytes;
        State byOwner;     // the lease can be taken: a writer is seen
        State byOtherUser; // it cannot: the header alone decides
    };
    const Case cases[] = {
        {"done.wav", recordingBytes(4000, 4000), State::Finished, State::Finished},
        {"placeholder.wav", recordingBytes(0, 4000), State::HeaderClaimsMore, State::HeaderClaimsMore},
        {"streaming.wav", recordingBytes(0xFFFFFFFF, 4000), State::HeaderClaimsMore, State::HeaderClaimsMore},
        {"no-recording.wav", QByteArray(4000, 'x'), State::Finished, State::Finished},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(at(c.name), c.bytes));
        EXPECT_EQ(fs.probeFinished(at(c.name)).state, c.byOwner);
        EXPECT_EQ(asOtherUser([&] { return int(fs.probeFinished(at(c.name)).state); }), int(c.byOtherUser));
        // Held open for writing, here or by any other process, whatever its header says.
        QFile writer(at(c.name));
        ASSERT_TRUE(writer.open(QIODevice::Append));
        EXPECT_EQ(fs.probeFinished(at(c.name)).state, State::WriterHoldsIt);
    }

    // What cannot be opened says why.
    ASSERT_TRUE(writeFile(at("locked.wav"), recordingBytes(4000, 4000)));
    ASSERT_EQ(::chmod(QFile::encodeName(at("locked.wav")).constData(), 0), 0);
    EXPECT_EQ(asOtherUser([&] {
                  const auto probe = fs.probeFinished(at("locked.wav"));
                  return probe.state == State::CannotOpen ? probe.problem.number : 0;
              }),
              EACCES);
    const auto gone = fs.probeFinished(at("gone.wav"));
    EXPECT_EQ(gone.state, State::CannotOpen);
    EXPECT_EQ(gone.problem.number, ENOENT);
}

// The watcher on the real file system while a real writer, another process,
// writes a recording in chunks with pauses.
class RealWriterTest : public ::testing::TestWithParam<SlowWriter::Style> {};

TEST_P(RealWriterTest, TheRecordingIsHandedOverWholeAndOnlyAfterItsWriterIsDone)
{
    QTemporaryDir dir;
    FolderWatcher watcher;
    ASSERT_EQ(watcher.switchOn(dir.path()), FolderWatcher::Snapshot::Taken);
    QByteArray data;
    for (int i = 0; i < 30000; ++i)
        data += char(i * 7);
    const QByteArray recording = WavRecording::canonicalHeader(1, 8000, 16, uint32_t(data.size())) + data;
    const QString path = dir.filePath(QStringLiteral("7850.0 USB 15-Mar-2021 14.30.05.wav"));

    QList<QByteArray> handedOver;
    const auto tick = [&] {
        // At a period of 250 ms; the wait time of a first run.
        const QString status = watcher.tick(
            dir.path(), 250, 0,
            [&](const QString &p) {
                QFile f(p);
                handedOver << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
            },
            [&](const QString &p, const RecordingProblem &) {
                ADD_FAILURE() << "skipped " << p.toStdString();
            },
            [&](const QString &line) { ADD_FAILURE() << line.toStdString(); });
        QThread::msleep(250);
        return status;
    };

    SlowWriter writer(path, recording, 4, GetParam());
    for (int chunk = 0; chunk + 1 < writer.chunks(); ++chunk) {
        ASSERT_TRUE(writer.chunkWritten());
        // A pause of 2 s: the file stands still but is not finished.
        QStringList seen;
        for (int i = 0; i < 8; ++i)
            seen << tick();
        EXPECT_TRUE(handedOver.isEmpty()) << "taken during pause " << chunk;
        // A writer that holds the file is seen; one that closed it between
        // chunks left a header that claims more than the file holds.
        if (GetParam() == SlowWriter::Style::HoldsOpen)
            EXPECT_EQ(seen.last(), QStringLiteral("Checking if open"));
        else
            EXPECT_TRUE(seen.last().startsWith(QStringLiteral("Verifying new file is finished: ") +
                                               QFileInfo(path).fileName()))
                << seen.last().toStdString();
        writer.goOn();
    }
    ASSERT_TRUE(writer.chunkWritten());
    ASSERT_TRUE(writer.finished());
    for (int i = 0; i < 10 && handedOver.isEmpty(); ++i)
        tick();
    ASSERT_EQ(handedOver.size(), 1);
    EXPECT_TRUE(handedOver.front() == recording)
        << "handed over " << handedOver.front().size() << " bytes of " << recording.size();
}

INSTANTIATE_TEST_SUITE_P(Writers, RealWriterTest,
                         ::testing::Values(SlowWriter::Style::HoldsOpen, SlowWriter::Style::ReopensEachChunk),
                         [](const auto &info) {
                             return info.param == SlowWriter::Style::HoldsOpen ? "HoldsOpen"
                                                                               : "ReopensEachChunk";
                         });

} // namespace
