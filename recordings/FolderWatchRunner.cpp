/*
 * Runs a FolderWatcher on a worker thread and brings its answers back to the owner's thread.
 * Requests go through post(), which does the work on the worker's watcher, refreshes the copy the
 * window reads and then posts the callback; notYetTaken() instead queues its look directly and
 * waits for it. Switching on or off raises a generation number, and the answers to switch-ons,
 * ticks and takeAsNew() are passed on only if it is still the one they were asked under.
 */
#include "recordings/FolderWatchRunner.h"

#include <QMutex>
#include <QMutexLocker>

#include <condition_variable>
#include <exception>
#include <mutex>

// What the worker and the window share. The mutex is held only to copy, never
// around a file-system call, so the window never waits for it.
struct FolderWatchRunner::Shared {
    // Only the address is kept, so the file system must outlive the worker's use of it.
    explicit Shared(const WatcherFileSystem &fileSystem) : watcher(fileSystem), fs(&fileSystem) {}

    // The worker's own.
    FolderWatcher watcher;
    const WatcherFileSystem *fs;

    mutable QMutex mutex;
    FolderWatcher watcherCopy{WatcherFileSystem::real()};
};

FolderWatchRunner::FolderWatchRunner(const WatcherFileSystem &fileSystem)
    : shared(std::make_shared<Shared>(fileSystem)), answers(std::make_shared<Answers>(this))
{
    // Lets snapshot() answer for the given file system before the first request has run; nothing
    // is posted yet, so no lock is needed.
    shared->watcherCopy = shared->watcher;
}

FolderWatchRunner::~FolderWatchRunner()
{
    finish(QDeadlineTimer(WorkerThread::FinishWaitMs));
}

void FolderWatchRunner::finish(QDeadlineTimer deadline)
{
    // Cut off before the wait, so that work ending meanwhile does not call back into an owner that
    // is going.
    answers->ownerGoes();
    worker.finish(WorkerThread::Pending::Drop, deadline);
}

void FolderWatchRunner::post(Work work, std::function<void(const Reply &)> answered)
{
    ++unanswered;
    worker.post([s = shared, to = answers, work = std::move(work), answered = std::move(answered), this] {
        Reply reply;
        // A fresh Reply says Snapshot::Taken, so a switch-on that throws has to be marked as
        // failed or the window would believe that watching is on.
        try {
            reply = work(*s);
        } catch (const std::exception &e) {
            // Said on the status line; watching goes on at the next tick.
            reply.snapshot = FolderWatcher::Snapshot::CannotList;
            reply.status = QString::fromLocal8Bit(e.what());
        }
        {
            // Copied before the answer is posted, so the callback finds its own request's effect
            // in snapshot().
            QMutexLocker lock(&s->mutex);
            s->watcherCopy = s->watcher;
        }
        // `this` is used only on its own thread, and only while it exists:
        // nothing is posted once it is gone.
        to->post([this, answered, reply = std::move(reply)] {
            --unanswered;
            answered(reply);
        });
    });
}

void FolderWatchRunner::setFileSystem(const WatcherFileSystem &fileSystem)
{
    post(
        [fs = &fileSystem](Shared &s) {
            s.watcher = FolderWatcher(*fs);
            s.fs = fs;
            return Reply{};
        },
        [](const Reply &) {});
}

void FolderWatchRunner::switchOn(const QString &folder, SwitchedOn done, const QStringList &stillNew)
{
    state = State::SwitchingOn;
    switchedOnFolder = folder;
    // If two switch-ons follow each other as generations 1 and 2, the answer to 1 finds 2 here and
    // changes neither state nor window.
    const uint64_t asked = ++generation;
    waitedFolders.append(folder);
    post(
        [folder, stillNew](Shared &s) {
            Reply r;
            r.snapshot = s.watcher.switchOn(folder, stillNew, &r.left);
            return r;
        },
        [this, asked, done = std::move(done)](const Reply &r) {
            // Done before the generation check: a dropped answer has come back too, and its entry
            // left behind would keep tick() at StillWaiting. Answers come in the order asked, so
            // the first entry is this one.
            waitedFolders.removeFirst();
            if (asked != generation)
                return;
            state = r.snapshot == FolderWatcher::Snapshot::Taken ? State::On : State::Off;
            done(r.snapshot, r.left);
        });
}

bool FolderWatchRunner::takeAsNew(const QStringList &paths, TakenAsNew done)
{
    if (state == State::Off)
        return false;
    const uint64_t asked = generation;
    post(
        [folder = switchedOnFolder, paths](Shared &s) {
            Reply r;
            r.left = s.watcher.takeAsNew(folder, paths);
            return r;
        },
        [this, asked, done = std::move(done)](const Reply &r) {
            if (asked == generation)
                done(r.left);
        });
    return true;
}

void FolderWatchRunner::switchOff()
{
    state = State::Off;
    // Without this, a switch-on still on its way would set the state back to On when its answer
    // arrives.
    ++generation;
    post(
        [](Shared &s) {
            s.watcher.switchOff();
            return Reply{};
        },
        [](const Reply &) {});
}

FolderWatchRunner::Tick FolderWatchRunner::tick(const QString &folder, int64_t periodMs, int64_t waitSeconds,
                                                Ticked done)
{
    if (state == State::Off)
        return Tick::Off;
    // A folder that does not answer is not asked again and again: the
    // requests would pile up behind the one that waits.
    if (!waitedFolders.isEmpty())
        return Tick::StillWaiting;
    const uint64_t asked = generation;
    waitedFolders.append(folder);
    post(
        [folder, periodMs, waitSeconds](Shared &s) {
            Reply r;
            r.status = s.watcher.tick(
                folder, periodMs, waitSeconds,
                [&](const QString &path) {
                    // Opened here on the worker, because opening may block as long as a listing
                    // does; an empty problem marks the recording as handed over.
                    r.found.push_back({path, s.fs->openProblem(path), {}});
                },
                [&](const QString &path, const RecordingProblem &problem) {
                    r.found.push_back({path, problem, {}});
                },
                [&](const QString &line) {
                    r.found.push_back({{}, {}, line});
                });
            return r;
        },
        [this, asked, done = std::move(done)](const Reply &r) {
            waitedFolders.removeFirst();
            if (asked == generation)
                done(r.found, r.status);
        });
    return Tick::Started;
}

void FolderWatchRunner::deleteDecoded(const QString &path, Remove remove,
                                      std::function<void(int error)> failed)
{
    post(
        [path, remove = std::move(remove)](Shared &s) {
            // Removing and forgetting share one request, so no tick can scan the folder between
            // the two.
            Reply r;
            r.error = remove(path);
            // Another recording that took the name since is kept, and is
            // new: a recorder writing under one name has started its next.
            if (r.error == 0 || r.error == RecordingFile::ChangedSinceDecoded)
                s.watcher.forgetDeleted(path);
            return r;
        },
        [failed = std::move(failed)](const Reply &r) {
            if (r.error != 0)
                failed(r.error);
        });
}

QStringList FolderWatchRunner::notYetTaken(const QString &folder, QDeadlineTimer deadline)
{
    if (state != State::On)
        return {};
    if (deadline.hasExpired())
        return snapshot().notYetTaken();
    // Standard primitives: Qt's wait condition lets go of its mutex where
    // the thread sanitizer cannot see it.
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<QStringList> paths;
    };
    // Shared with the worker, which may still write its answer after the wait below has given up
    // and this call has returned.
    auto answer = std::make_shared<Answer>();
    // Not sent through post(): its callback runs on the owner's thread, which is blocked here
    // until the answer or the deadline comes.
    worker.post([s = shared, folder, answer] {
        QStringList paths;
        try {
            paths = s->watcher.notYetTakenLooking(folder);
        } catch (const std::exception &) {
            paths = s->watcher.notYetTaken();
        }
        std::lock_guard lock(answer->mutex);
        answer->paths = std::move(paths);
        answer->done.notify_all();
    });
    {
        std::unique_lock lock(answer->mutex);
        // The predicate covers an answer that came before the wait began, as well as spurious
        // wake-ups.
        answer->done.wait_for(lock, deadline.remainingTimeAsDuration(), [&] { return answer->paths.has_value(); });
        if (answer->paths)
            return *answer->paths;
    }
    return snapshot().notYetTaken();
}

FolderWatcher FolderWatchRunner::snapshot() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->watcherCopy;
}
