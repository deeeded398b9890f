#pragma once

// The folder watcher on a worker thread of its own. A watched folder on a
// network share whose server has gone away makes every stat, listing and open
// block for minutes; the window must not wait for that. The GUI thread asks
// and is told later: at most one tick is on its way at a time, and whatever a
// request finds after watching was switched off (or on again) is dropped.

#include "app/WorkerThread.h"
#include "recordings/FolderWatcher.h"

#include <QDeadlineTimer>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FolderWatchRunner : public QObject {
public:
    explicit FolderWatchRunner(const WatcherFileSystem &fileSystem = WatcherFileSystem::real());
    ~FolderWatchRunner() override;
    FolderWatchRunner(const FolderWatchRunner &) = delete;
    FolderWatchRunner &operator=(const FolderWatchRunner &) = delete;

    // A recording a tick is done with: handed over (no problem) or skipped
    // with its reason; or, with a note, only a line to say about one.
    struct Found {
        QString path;
        std::optional<RecordingProblem> problem;
        QString note;
    };
    // Told on the GUI thread, and only while the request still stands.
    // `left`: those of the switch-on's `stillNew` that the watcher did not take.
    using SwitchedOn = std::function<void(FolderWatcher::Snapshot result, const QStringList &left)>;
    using Ticked = std::function<void(const std::vector<Found> &found, const QString &status)>;

    // The file system the watcher reaches from now on; its state starts afresh.
    void setFileSystem(const WatcherFileSystem &fileSystem);

    // `stillNew` as for FolderWatcher::switchOn.
    void switchOn(const QString &folder, SwitchedOn done, const QStringList &stillNew = {});
    // FolderWatcher::takeAsNew in the folder switched on (or being switched
    // on), in order with the ticks; `done` gets those the watcher did not
    // take, and is told only while that switch-on still stands. False, and
    // nothing asked, while watching is off.
    using TakenAsNew = std::function<void(const QStringList &left)>;
    bool takeAsNew(const QStringList &paths, TakenAsNew done);
    // Takes effect at once for the window: what is still on its way is dropped.
    void switchOff();
    enum class Tick {
        Off,          // watching is off: nothing asked
        Started,      // `done` follows
        StillWaiting, // the previous request has not come back: nothing asked
    };
    Tick tick(const QString &folder, int64_t periodMs, int64_t waitSeconds, Ticked done);
    // Deletes a decoded recording with `remove` (0: gone, else the system's
    // error number or RecordingFile::ChangedSinceDecoded) on the watcher's
    // thread, and forgets its name there, in order with the ticks; also when
    // another file has taken the name, which is then found as a new
    // recording. A recording that stays is still seen: forgotten, it would
    // be found and decoded again, for ever. `failed` is told on the GUI thread, even once
    // watching is off.
    using Remove = std::function<int(const QString &path)>;
    void deleteDecoded(const QString &path, Remove remove, std::function<void(int error)> failed);

    bool checkingForNewFiles() const { return state == State::On; }
    bool switchingOn() const { return state == State::SwitchingOn; }
    // The folder of the latest switch-on. Its snapshot tells what was there
    // before watching began, so it is the one to tick and to look at until
    // watching is switched on again, whatever folder is chosen meanwhile.
    const QString &folder() const { return switchedOnFolder; }
    // Every request has been answered.
    bool idle() const { return unanswered == 0; }
    // The folder of the oldest request still on its way to the file system.
    QString waitingFor() const { return waitedFolders.isEmpty() ? QString() : waitedFolders.first(); }

    // The recordings of `folder` found new and not yet handed over, the
    // folder listed once more for those not seen yet; what the latest request
    // left when the worker does not answer by `deadline` (a share that does
    // not answer), or at once when `deadline` has passed already. None while
    // watching is off.
    QStringList notYetTaken(const QString &folder, QDeadlineTimer deadline);

    // The watcher as the worker left it after its latest request.
    FolderWatcher snapshot() const;
    QStringList seenNames(const QString &folder) const { return snapshot().seenNames(folder); }

    // Requests still to be started are dropped, and the one under way is
    // waited for until `deadline` at most; the destructor waits as long as
    // WorkerThread::FinishWaitMs.
    void finish(QDeadlineTimer deadline);

private:
    struct Shared;
    struct Reply {
        FolderWatcher::Snapshot snapshot = FolderWatcher::Snapshot::Taken;
        QString status;
        std::vector<Found> found;
        QStringList left;
        int error = 0;
    };
    using Work = std::function<Reply(Shared &)>;
    void post(Work work, std::function<void(const Reply &)> answered);

    enum class State { Off, SwitchingOn, On };
    State state = State::Off;
    // Raised by each switch: an answer to a request of an older one is dropped.
    uint64_t generation = 0;
    QString switchedOnFolder;
    int64_t unanswered = 0;
    // Of the switch-ons and ticks on their way, oldest first.
    QStringList waitedFolders;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Answers> answers;
    WorkerThread worker{QStringLiteral("folder watcher")};
};
