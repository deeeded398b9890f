#include "app/WorkerThread.h"

#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <vector>

namespace {

// Threads whose owner was done with them before they ended.
struct LeftThread {
    QThread *thread;
    QObject *context;
};
QMutex leftMutex;
std::vector<LeftThread> &leftThreads()
{
    static auto *left = new std::vector<LeftThread>; // outlives every owner, to the end of the process
    return *left;
}

// Frees the left threads that end before `waitMs` has passed for each.
int reap(std::vector<LeftThread> &left, int waitMs)
{
    for (auto it = left.begin(); it != left.end();) {
        if (!it->thread->wait(QDeadlineTimer(waitMs))) {
            ++it;
            continue;
        }
        delete it->context;
        delete it->thread;
        it = left.erase(it);
    }
    return static_cast<int>(left.size());
}

// Frees a thread its owner is done with once it ends, waiting until
// `deadline`. A thread stuck in a call that does not come back may not end
// for minutes: it is left to the end of the process rather than destroyed
// while it runs.
void endOrLeaveThread(const LeftThread &ending, QDeadlineTimer deadline)
{
    const bool ended = ending.thread->wait(deadline);
    if (ended) {
        delete ending.context;
        delete ending.thread;
    }
    QMutexLocker lock(&leftMutex);
    if (!ended)
        leftThreads().push_back(ending);
    reap(leftThreads(), 0);
}

} // namespace

WorkerThread::WorkerThread(const QString &name)
{
    thread = new QThread;
    thread->setObjectName(name);
    context = new QObject;
    context->moveToThread(thread);
    thread->start();
}

WorkerThread::~WorkerThread()
{
    finish(Pending::Run, QDeadlineTimer(0));
}

void WorkerThread::post(std::function<void()> job)
{
    if (context)
        QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
}

void WorkerThread::finish(Pending pending, QDeadlineTimer deadline)
{
    if (!thread)
        return;
    if (pending == Pending::Run)
        post([] { QThread::currentThread()->quit(); });
    else
        thread->quit();
    const LeftThread ending{thread, context};
    thread = nullptr;
    context = nullptr;
    endOrLeaveThread(ending, deadline);
}

void WorkerThread::endOrLeave(QThread *thread, QDeadlineTimer deadline)
{
    if (thread)
        endOrLeaveThread({thread, nullptr}, deadline);
}

int WorkerThread::reapLeft(int waitMs)
{
    QMutexLocker lock(&leftMutex);
    return reap(leftThreads(), waitMs);
}

void Answers::post(std::function<void()> answer)
{
    QMutexLocker lock(&mutex);
    if (owner)
        QMetaObject::invokeMethod(owner, std::move(answer), Qt::QueuedConnection);
}

void Answers::ownerGoes()
{
    QMutexLocker lock(&mutex);
    owner = nullptr;
}

bool Answers::ownerGone() const
{
    QMutexLocker lock(&mutex);
    return owner == nullptr;
}
