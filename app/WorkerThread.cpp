#include "app/WorkerThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

#include <vector>

#if defined(__SANITIZE_THREAD__)
#define VANTREL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_THREAD_SANITIZER 1
#endif
#endif
#ifdef VANTREL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// A job handed to another thread through its event queue. The queue's lock
// orders the job's making before its run, but Qt is not instrumented for
// ThreadSanitizer, which would see every captured value as raced: there the
// hand-over is told to it.
class JobEvent : public QEvent {
public:
    explicit JobEvent(std::function<void()> job) : QEvent(type()), job(std::move(job)) {}
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    void handOver(QObject *receiver)
    {
#ifdef VANTREL_THREAD_SANITIZER
        __tsan_release(this);
#endif
        QCoreApplication::postEvent(receiver, this);
    }
    // True when `event` is a job, now run. Its hand-over is taken before
    // anything of it is read: its type too was written by the posting thread.
    static bool runIfJob(QEvent *event)
    {
#ifdef VANTREL_THREAD_SANITIZER
        __tsan_acquire(event);
#endif
        if (event->type() != type())
            return false;
        static_cast<JobEvent *>(event)->job();
        return true;
    }

private:
    std::function<void()> job;
};

// Runs the jobs handed to it, or (as an event filter) to the object it
// filters, on its own thread.
class JobReceiver : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent *event) override { return JobEvent::runIfJob(event) || QObject::event(event); }
    bool eventFilter(QObject *, QEvent *event) override { return JobEvent::runIfJob(event); }
};

void postJob(QObject *receiver, std::function<void()> job)
{
    (new JobEvent(std::move(job)))->handOver(receiver);
}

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
    context = new JobReceiver;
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
        postJob(context, std::move(job));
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

// The answers are posted to the owner itself, as its own events are, and
// run by a filter that goes with it.
Answers::Answers(QObject *owner) : owner(owner)
{
    owner->installEventFilter(new JobReceiver(owner));
}

void Answers::post(std::function<void()> answer)
{
    QMutexLocker lock(&mutex);
    if (owner)
        postJob(owner, std::move(answer));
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
