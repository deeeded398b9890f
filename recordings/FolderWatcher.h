#pragma once

// The folder watcher: finds recordings that another program writes into a
// folder, waits until each is finished, and hands it on to the recording
// queue. One recording is watched at a time, new names being taken in name
// order. One that a writer holds open without growing for long is set aside
// while newer ones wait, and taken again once it is let go; so is one whose
// header claims more than it holds, with no writer seen, once the wait time
// has passed, and it is taken again once it has stood still for the
// abandoned-header wait. The file system is reached through an interface,
// so that tests can play any sequence of events on it.

#include "app/FolderNames.h"
#include "recordings/RecordingFile.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class WatcherFileSystem {
public:
    enum class Kind {
        Missing,
        Regular, // a regular file, or a link to one
        Other,   // a folder, FIFO, socket, device or dangling link: never opened
    };
    struct Info {
        Kind kind = Kind::Missing;
        uint64_t size = 0;
    };

    virtual ~WatcherFileSystem() = default;
    virtual bool exists(const QString &path) const = 0;
    virtual bool isFolder(const QString &path) const = 0;
    // The entries of a folder in its own order: the names that can be
    // opened, and apart those that are no valid UTF-8, which cannot.
    using Listing = FolderNames;
    // None when the folder cannot be listed.
    virtual std::optional<Listing> list(const QString &folder) const = 0;
    // What a path names, links followed.
    virtual Info info(const QString &path) const = 0;

    // What a folder's own entry says of it. Where it is unchanged, the folder
    // has, on most file systems, gained and lost no names since.
    struct FolderStamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t modifiedNs = 0;
        int64_t changedNs = 0;
        int64_t size = 0;
        bool operator==(const FolderStamp &) const = default;
    };
    // None where that cannot be told: the folder is then listed at every look.
    virtual std::optional<FolderStamp> stamp(const QString &) const { return std::nullopt; }

    // Whether a file that has stopped growing is finished. Writers pause (a
    // recorder flushes every few seconds), so an unchanged size alone does not
    // tell; nor does opening, which always succeeds here.
    struct Probe {
        enum class State {
            Finished,
            WriterHoldsIt,    // a process has it open for writing
            HeaderClaimsMore, // no writer seen, but the WAV header claims more than the file holds
            CannotOpen,
        };
        State state = State::Finished;
        RecordingProblem problem; // why it cannot be opened
    };
    virtual Probe probeFinished(const QString &path) const = 0;
    // Why a finished recording cannot be opened for decoding; none when it can.
    virtual std::optional<RecordingProblem> openProblem(const QString &path) const;

    // The machine's own file system.
    static const WatcherFileSystem &real();
};

class FolderWatcher {
public:
    explicit FolderWatcher(const WatcherFileSystem &fileSystem = WatcherFileSystem::real());

    enum class Snapshot { Taken, DoesNotExist, NotAFolder, CannotList };
    // Takes the names now in `folder` as seen, forgets any watched file and,
    // when the snapshot was taken, switches watching on. The recordings in
    // `stillNew` (paths) that lie in `folder` are not taken as seen: found
    // there but not yet decoded when the program last quit, they are
    // watched and taken as any new recording is. `left`, when given, gets
    // the others of `stillNew`, in their order.
    Snapshot switchOn(const QString &folder, const QStringList &stillNew = {}, QStringList *left = nullptr);
    void switchOff() { checkingForNewFiles = false; }
    // The same for recordings that come after the snapshot was taken, while
    // `folder` is watched: those of `paths` that lie in it are taken as new
    // from the next tick on (the one watched or set aside already is left as
    // it is). Returns the others, in their order: all of them when `folder`
    // is not the one watched.
    QStringList takeAsNew(const QString &folder, const QStringList &paths);
    // The message box text for a snapshot that failed.
    static QString snapshotMessage(Snapshot result, const QString &folder);

    // A recording whose header still claims more than the file holds, and
    // which nobody is seen writing, is taken once its size has not changed
    // for this long (or the wait time, if longer): a writer that died never
    // fixes its header. While newer recordings wait, it is set aside once
    // the wait time has passed, so that it holds up none of them meanwhile.
    static constexpr int64_t AbandonedHeaderSeconds = 60;
    // A recording that a writer holds open and that has not grown for this
    // long (or the wait time, if longer) is set aside when a newer one waits
    // behind it: a writer that never lets go would stall the whole folder.
    static constexpr int64_t HeldAsideSeconds = 60;
    // How seldom set-aside recordings are probed: each probe opens the file.
    static constexpr int64_t SetAsideProbeSeconds = 5;

    using HandOver = std::function<void(const QString &path)>;
    using Skip = std::function<void(const QString &path, const RecordingProblem &problem)>;
    // A line for the user about a recording that is neither handed over nor skipped.
    using Note = std::function<void(const QString &line)>;
    // One tick of the poll with the timer's period and the wait time in
    // seconds. `handOver` gets each recording that is finished, `skip` each
    // one that cannot be opened or is no regular file (it is not tried
    // again), `note` a line when a recording is set aside or taken again.
    // Returns the status line.
    QString tick(const QString &folder, int64_t periodMs, int64_t waitSeconds, const HandOver &handOver,
                 const Skip &skip, const Note &note);

    // The recordings found new and not yet handed over, in name order: the
    // one watched, those set aside and those that waited behind them at the
    // latest look at the folder. None while watching is off.
    QStringList notYetTaken() const;
    // The same, with every recording in `folder` not yet seen besides (the
    // folder is listed now): what arrived since the latest look counts too.
    QStringList notYetTakenLooking(const QString &folder) const;

    // A recording was deleted: a later one of the same name in its folder is new.
    void forgetDeleted(const QString &path);

    // The seen names of a folder in name order, for whatever the folder's
    // path is written as.
    QStringList seenNames(const QString &folder) const;
    // The key of a folder in existingCheckFiles: its clean absolute path.
    static QString folderKey(const QString &folder);

    // "1 MB": the length in mebibytes, rounded to the nearest.
    static QString megabytes(uint64_t length);

    bool checkingForNewFiles = false;
    // The names seen in each watched folder (keyed by its clean absolute
    // path). A folder where recordings are kept holds a year of them, and
    // every scan looks each name up: the set is kept, never rebuilt, and
    // only the names a listing no longer shows are taken out of it.
    QHash<QString, QSet<QString>> existingCheckFiles;
    // The undecodable names seen in each watched folder, kept apart: one
    // shown with \xNN could stand for a name another file really has.
    QHash<QString, QSet<QString>> undecodableSeen;
    // The file being watched (empty: none), its length as last seen growing,
    // and the ticks since without growth.
    QString currentNewFile;
    uint64_t currentNewFileLength = 0;
    int64_t newFileFinishedCounter = 0;
    // Ticks since the watched file last grew; the wait above starts again
    // after each probe that finds a writer, this does not.
    int64_t ticksWithoutGrowth = 0;

    // Recordings set aside, in name order: held open by a writer, `released`
    // once a probe found no writer; or `unfinished` (the header claims more
    // than the file holds, no writer seen), followed by their length and the
    // ticks they have stood still, `released` once that reaches the
    // abandoned-header wait or the header no longer claims more.
    struct SetAside {
        QString path;
        bool released = false;
        bool unfinished = false;
        uint64_t length = 0;
        int64_t stillTicks = 0;
    };
    std::vector<SetAside> setAside;
    int64_t setAsideProbeCounter = 0;

    // The new recordings next in line behind the watched one, as a scan
    // found them: their length and the tick they were first found with it.
    // One whose length has not changed by the time it is watched has stood
    // still that long already, and is not waited for again: recordings that
    // arrive faster than one a wait time are taken one a tick, not one a
    // wait, and a folder fed by many recorders does not fall ever further
    // behind.
    struct Sighting {
        uint64_t length = 0;
        int64_t tick = 0;
    };
    QHash<QString, Sighting> sightings;
    // How many recordings behind the watched one each scan looks at.
    static constexpr int SightedAhead = 32;
    // Every new recording found behind the watched one at the latest look
    // at the folder (paths, in name order).
    QStringList waitingBehind;
    int64_t tickCount = 0;

    // A folder where recordings are kept holds a year of them, and listing
    // it every tick costs a fifth of a core. Once a look has found nothing
    // new, the folder is looked at again only once its stamp changes, and
    // listed anyway every RelistTicks ticks, for file systems (some shares)
    // whose folders keep their times or change them coarsely.
    static constexpr int64_t RelistTicks = 10;
    struct QuietFolder {
        QString key;
        WatcherFileSystem::FolderStamp stamp;
        int64_t tick = 0;
    };
    std::optional<QuietFolder> quiet;
    // The folder as last looked at for what arrived while one recording is
    // watched (no scan runs then).
    std::optional<QuietFolder> lookedBehind;

private:
    void forgetWatchedFile();
    // Watches `path`, which has stood still for `stillTicks` already.
    void watch(const QString &path, uint64_t length, int64_t stillTicks = 0);
    // Probes the set-aside recordings when their time has come.
    void followSetAside(int64_t periodMs, int64_t waitSeconds, const Skip &skip);
    // Follows an unfinished set-aside recording by its size over `ticks`
    // more ticks; true once it has stood still long enough, or is mended.
    bool stoodStill(SetAside &unfinished, uint64_t size, int64_t ticks, int64_t periodMs,
                    int64_t waitSeconds) const;
    // Sets the watched recording aside when another one can be watched
    // instead; true when it was.
    bool setAsideFor(const QString &folder, double stillSeconds, bool unfinished, QString &status,
                     const Skip &skip, const Note &note);
    // Watches a released set-aside recording, else the first new one; true
    // when one is now watched.
    bool takeNext(const QString &folder, QString &status, const Skip &skip, const Note &note);
    // While a recording is watched, notes the new ones that have arrived
    // behind it since (listing the folder only once it has changed), so that
    // the list kept against a crash holds them.
    void noteArrivals(const QString &folder);
    // Looks for the first new recording; true when one is now watched. New
    // recordings whose names cannot be opened are skipped, each once.
    bool scan(const QString &folder, QString &status, const Skip &skip);
    // Notes the length of the recordings in `fresh` from `from` on, up to
    // SightedAhead of them, keeping the tick of those that have not changed.
    void sightAhead(const QDir &dir, const QStringList &fresh, qsizetype from);

    const WatcherFileSystem *fs;
};
