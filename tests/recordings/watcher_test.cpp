// The folder watcher as a state machine, on a file system the test plays.

#include "recordings/FolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <vector>

#include <sys/stat.h>

namespace {

using Kind = WatcherFileSystem::Kind;

// One folder whose entries, sizes and openability the test sets; every
// other path is missing.
class PlayedFolder : public WatcherFileSystem {
public:
    explicit PlayedFolder(QString path) : folder(std::move(path)) {}

    struct Entry {
        QString name;
        Kind kind = Kind::Regular;
        uint64_t size = 0;
        bool opens = true;
    };

    void add(const QString &name, uint64_t size, Kind kind = Kind::Regular)
    {
        entries.push_back({name, kind, size, true});
    }
    Entry &at(const QString &name)
    {
        for (Entry &e : entries)
            if (e.name == name)
                return e;
        throw std::runtime_error("no such entry");
    }
    void remove(const QString &name)
    {
        std::erase_if(entries, [&](const Entry &e) { return e.name == name; });
    }

    bool exists(const QString &path) const override
    {
        return path == folder ? present : find(path) != nullptr;
    }
    bool isFolder(const QString &path) const override { return path == folder && present; }
    std::optional<QStringList> list(const QString &path) const override
    {
        if (path != folder || !present || !listable)
            return std::nullopt;
        QStringList names;
        for (const Entry &e : entries)
            names << e.name;
        return names;
    }
    Info info(const QString &path) const override
    {
        const Entry *e = find(path);
        return e ? Info{e->kind, e->size} : Info{};
    }
    std::optional<RecordingProblem> tryOpen(const QString &path) const override
    {
        opened.push_back(path);
        const Entry *e = find(path);
        if (!e || e->kind != Kind::Regular || !e->opens)
            return RecordingProblem{EBUSY, QStringLiteral("busy")};
        return std::nullopt;
    }

    const QString folder;
    bool present = true;
    bool listable = true;
    std::vector<Entry> entries;
    mutable QStringList opened;

private:
    const Entry *find(const QString &path) const
    {
        for (const Entry &e : entries)
            if (folder + QLatin1Char('/') + e.name == path)
                return &e;
        return nullptr;
    }
};

class FolderWatcherTest : public ::testing::Test {
protected:
    QString tick(int64_t waitSeconds = 2)
    {
        return watcher.tick(fs.folder, 1000, waitSeconds, [this](const QString &path) { queued << path; });
    }
    QString at(const QString &name) const { return fs.folder + QLatin1Char('/') + name; }
    QString checking() const { return QStringLiteral("Checking for new WAVE files in ") + fs.folder; }

    PlayedFolder fs{QStringLiteral("/srv/sdr")};
    FolderWatcher watcher{fs};
    QStringList queued;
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
    // Still written to: the open test fails, and the whole wait starts again.
    fs.at(QStringLiteral("rec.wav")).opens = false;
    EXPECT_EQ(tick(), QStringLiteral("Checking if open"));
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 0 seconds"));
    EXPECT_EQ(tick(), QStringLiteral("Verifying new file is finished: rec.wav 1 seconds"));
    fs.at(QStringLiteral("rec.wav")).opens = true;
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(tick(), QStringLiteral("Ready to process new file: rec.wav"));
    EXPECT_EQ(queued, QStringList{at(QStringLiteral("rec.wav"))});
    EXPECT_TRUE(watcher.currentNewFile.isEmpty());
    EXPECT_EQ(watcher.currentNewFileLength, 0u);
    EXPECT_EQ(tick(), checking());
    EXPECT_EQ(queued.size(), 1);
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
        queued.clear();
        ASSERT_EQ(watcher.switchOn(fs.folder), FolderWatcher::Snapshot::Taken);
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
    EXPECT_EQ(fs.opened, queued);
    EXPECT_EQ(watcher.seenNames(fs.folder).size(), 7);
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

    // Replaced by something that is no recording: forgotten too.
    fs.at(QStringLiteral("b.wav")).kind = Kind::Other;
    EXPECT_EQ(tick(), checking());
    EXPECT_TRUE(watcher.currentNewFile.isEmpty());

    // Names stay seen: neither comes back as new.
    fs.add(QStringLiteral("a.wav"), 100);
    fs.at(QStringLiteral("b.wav")).kind = Kind::Regular;
    EXPECT_EQ(tick(0), checking());
    EXPECT_EQ(tick(0), checking());
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_TRUE(fs.opened.isEmpty());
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
        EXPECT_EQ(!fs.tryOpen(at(c.name)).has_value(), c.opens);
    }
    EXPECT_TRUE(fs.isFolder(dir.path()));
    EXPECT_FALSE(fs.isFolder(at("rec.wav")));
    auto names = fs.list(dir.path());
    ASSERT_TRUE(names.has_value());
    names->sort();
    EXPECT_EQ(*names, (QStringList{"dangling.wav", "link.wav", "rec.wav", "x.wav", "y.wav"}));
    EXPECT_FALSE(fs.list(at("none")).has_value());
}

} // namespace
