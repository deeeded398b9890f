#pragma once

// A thread that reaches files which may stop answering (a network share whose
// server has gone away blocks every call on it for minutes), and the way its
// answers come back. Whoever owns one never waits for it longer than a bound:
// a thread still stuck when its owner is done with it is left to end on its
// own, and freed once it has.

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>

#include <functional>

class QObject;
class QThread;

class WorkerThread {
public:
    explicit WorkerThread(const QString &name);
    // Ends the thread as finish(Pending::Run, no wait) does.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Runs `job` on the thread after the jobs posted before it.
    void post(std::function<void()> job);

    enum class Pending {
        Drop, // the job under way ends the thread's work; later ones never run
        Run,  // every job posted so far still runs
    };
    // Ends the thread, waiting for it until `deadline`. Nothing can be posted
    // afterwards.
    void finish(Pending pending, QDeadlineTimer deadline);

    // How long closing the program waits for workers still busy.
    static constexpr int FinishWaitMs = 2000;
    // Waits for `thread`, which its owner is done with, until `deadline`:
    // frees it if it ended, or else leaves it to end on its own, as finish does.
    static void endOrLeave(QThread *thread, QDeadlineTimer deadline);
    // Frees the threads left to end on their own that have ended since,
    // waiting up to `waitMs` for each; returns how many are still busy.
    static int reapLeft(int waitMs);

private:
    QThread *thread = nullptr;
    QObject *context = nullptr;
};

// Where a worker's answers go: to an owner on its own thread, queued, for as
// long as the owner is there. The lock is held only to post, so the owner
// never waits on it for longer than that.
class Answers {
public:
    // Made on the owner's thread; what it needs there goes with the owner.
    explicit Answers(QObject *owner);

    // From any thread; dropped once the owner has gone.
    void post(std::function<void()> answer);
    // Called by the owner, on its thread, before it goes.
    void ownerGoes();
    bool ownerGone() const;

private:
    mutable QMutex mutex;
    QObject *owner;
};
