#include "recordings/FolderWatchRunner.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <exception>
#include <vector>

// What the worker and the window share. The mutex is held only to copy or
// post, never around a file-system call, so the window never waits for it.
struct FolderWatchRunner::Shared {
    explicit Shared(const WatcherFileSystem &fileSystem) : watcher(fileSystem), fs(&fileSystem) {}

    // Hands `reply` to the runner's thread, unless the runner is gone.
    void answer(std::function<void()> reply)
    {
        QMutexLocker lock(&mutex);
        watcherCopy = watcher;
        if (runner)
            QMetaObject::invokeMethod(runner, std::move(reply), Qt::QueuedConnection);
    }

    // The worker's own.
    FolderWatcher watcher;
    const WatcherFileSystem *fs;

    mutable QMutex mutex;
    FolderWatchRunner *runner = nullptr;
    FolderWatcher watcherCopy{WatcherFileSystem::real()};
};

FolderWatchRunner::FolderWatchRunner(const WatcherFileSystem &fileSystem)
    : shared(std::make_shared<Shared>(fileSystem))
{
    shared->runner = this;
    shared->watcherCopy = shared->watcher;
    thread = new QThread;
    thread->setObjectName(QStringLiteral("folder watcher"));
    worker = new QObject;
    worker->moveToThread(thread);
    thread->start();
}

namespace {

// Workers that closing left behind, stuck on a folder that did not answer.
struct LeftWorker {
    QThread *thread;
    QObject *worker;
};
QMutex leftMutex;
std::vector<LeftWorker> &leftWorkers()
{
    static auto *left = new std::vector<LeftWorker>; // outlives every runner, to the end of the process
    return *left;
}

} // namespace

int FolderWatchRunner::reapLeftWorkers(int waitMs)
{
    QMutexLocker lock(&leftMutex);
    auto &left = leftWorkers();
    for (auto it = left.begin(); it != left.end();) {
        if (!it->thread->wait(QDeadlineTimer(waitMs))) {
            ++it;
            continue;
        }
        delete it->worker;
        delete it->thread;
        it = left.erase(it);
    }
    return static_cast<int>(left.size());
}

FolderWatchRunner::~FolderWatchRunner()
{
    {
        QMutexLocker lock(&shared->mutex);
        shared->runner = nullptr;
    }
    thread->quit();
    // A worker stuck on a folder that stopped answering may not come back for
    // minutes: closing does not wait for it, and the thread is left to the
    // end of the process rather than destroyed while it runs.
    if (!thread->wait(QDeadlineTimer(FinishWaitMs))) {
        QMutexLocker lock(&leftMutex);
        leftWorkers().push_back({thread, worker});
        return;
    }
    delete worker;
    delete thread;
}

void FolderWatchRunner::post(Work work, std::function<void(const Reply &)> answered)
{
    ++unanswered;
    QMetaObject::invokeMethod(
        worker,
        [s = shared, work = std::move(work), answered = std::move(answered), this] {
            Reply reply;
            try {
                reply = work(*s);
            } catch (const std::exception &e) {
                // Said on the status line; watching goes on at the next tick.
                reply.snapshot = FolderWatcher::Snapshot::CannotList;
                reply.status = QString::fromLocal8Bit(e.what());
            }
            // `this` is used only on its own thread, and only while it exists:
            // answer() posts nothing once it is gone.
            s->answer([this, answered, reply = std::move(reply)] {
                --unanswered;
                answered(reply);
            });
        },
        Qt::QueuedConnection);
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

void FolderWatchRunner::switchOn(const QString &folder, SwitchedOn done)
{
    state = State::SwitchingOn;
    const uint64_t asked = ++generation;
    waitedFolders.append(folder);
    post(
        [folder](Shared &s) {
            Reply r;
            r.snapshot = s.watcher.switchOn(folder);
            return r;
        },
        [this, asked, done = std::move(done)](const Reply &r) {
            waitedFolders.removeFirst();
            if (asked != generation)
                return;
            state = r.snapshot == FolderWatcher::Snapshot::Taken ? State::On : State::Off;
            done(r.snapshot);
        });
}

void FolderWatchRunner::switchOff()
{
    state = State::Off;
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
                    r.found.push_back({path, s.fs->openProblem(path)});
                },
                [&](const QString &path, const RecordingProblem &problem) {
                    r.found.push_back({path, problem});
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

void FolderWatchRunner::forgetDeleted(const QString &path)
{
    post(
        [path](Shared &s) {
            s.watcher.forgetDeleted(path);
            return Reply{};
        },
        [](const Reply &) {});
}

FolderWatcher FolderWatchRunner::snapshot() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->watcherCopy;
}
