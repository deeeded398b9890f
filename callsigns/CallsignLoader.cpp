#include "callsigns/CallsignLoader.h"

#include "app/ExceptionGuard.h"
#include "app/WorkerThread.h"

#include <QFileInfo>
#include <QThread>

#include <new>

CallsignLoader::CallsignLoader(QObject *parent) : QObject(parent) {}

CallsignLoader::~CallsignLoader()
{
    finish(QDeadlineTimer(WorkerThread::FinishWaitMs));
    // Freeing a table needs no file: these end.
    for (const QPointer<QThread> &dropper : std::as_const(droppers))
        if (dropper) {
            dropper->wait();
            delete dropper.data();
        }
}

void CallsignLoader::finish(QDeadlineTimer deadline)
{
    finished = true;
    queue.clear();
    cancel->store(true);
    if (!worker)
        return;
    // The read touches only what it was given, never the loader: it can be
    // left to end after the loader has gone.
    disconnect(worker.data(), nullptr, this, nullptr);
    WorkerThread::endOrLeave(worker.data(), deadline);
    worker.clear();
    running = false;
}

void CallsignLoader::dropOnWorker(std::unique_ptr<CallsignsClass> table)
{
    if (!table)
        return;
    QThread *dropper = QThread::create(
        [table = std::shared_ptr<CallsignsClass>(std::move(table))]() mutable { table.reset(); });
    droppers.removeAll(nullptr);
    droppers << dropper;
    connect(dropper, &QThread::finished, dropper, &QObject::deleteLater);
    dropper->start();
}

CallsignLoad CallsignLoader::read(const QStringList &paths, const std::atomic<bool> *cancel)
{
    CallsignLoad load;
    load.table = std::make_unique<CallsignsClass>();
    load.table->ClearCallsigns();
    for (const QString &path : paths) {
        try {
            load.reports.push_back(load.table->ReadFromFile(path, cancel));
        } catch (const std::bad_alloc &) {
            // A file too large for the memory left is one that could not be read.
            load.reports.push_back({QFileInfo(path).fileName(), false, 0, load.table->keyCount(),
                                    QStringLiteral("there is not enough memory to read it")});
        }
    }
    return load;
}

void CallsignLoader::load(QStringList paths, Done done)
{
    if (finished)
        return;
    queue.push_back({std::move(paths), std::move(done)});
    if (!running)
        startNext();
}

void CallsignLoader::startNext()
{
    if (queue.empty())
        return;
    running = true;
    Request request = std::move(queue.front());
    queue.pop_front();

    auto result = std::make_shared<CallsignLoad>();
    // The worker touches only what it was given: the paths, the flag and
    // the result, which it shares with the hand-over below.
    QThread *thread = QThread::create(
        [paths = request.paths, flag = cancel, result, read = reader] { *result = read(paths, flag.get()); });
    worker = thread;
    // Queued: `finished` comes from the worker thread, the hand-over runs here.
    connect(thread, &QThread::finished, this, [this, thread, done = std::move(request.done), result] {
        thread->wait();
        thread->deleteLater();
        worker.clear();
        // Whatever the callback does (a message box runs its own event
        // loop, in which more requests may come), the next request starts
        // only once it has returned.
        const QPointer<CallsignLoader> self(this);
        guard::call("CallsignLoader.Done", [&] { done(*result); });
        if (!self)
            return;
        dropOnWorker(std::move(result->table));
        running = false;
        startNext();
    });
    thread->start();
}
