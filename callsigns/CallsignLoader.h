#pragma once

// Reads callsign files into a new table on a worker thread, so that a file of
// tens of thousands of stations never holds up the window. Requests run one
// at a time, in the order they were made, and each one's result is handed to
// its callback on the thread that owns the loader, before the next request
// starts. Whatever table the callback leaves in the load (the one it
// replaced) is freed on a worker too.

#include "callsigns/CallsignsClass.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QThread;

struct CallsignLoad {
    // An empty table filled from these files, in this order.
    std::unique_ptr<CallsignsClass> table;
    // One report per file, in the same order.
    std::vector<CallsignReadReport> reports;
};

class CallsignLoader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(CallsignLoad &load)>;

    using Read = std::function<CallsignLoad(const QStringList &paths, const std::atomic<bool> *cancel)>;

    explicit CallsignLoader(QObject *parent = nullptr);
    // As finish, waiting at most the time closing the program waits.
    ~CallsignLoader() override;

    // Drops queued requests and the callback of the running one, and stops
    // its read, waiting for it until `deadline` at most: a file on a share
    // that does not answer may hold the read for minutes, and it is left to
    // end on its own. Nothing can be loaded afterwards.
    void finish(QDeadlineTimer deadline);
    // What the worker does from the next request on.
    void setRead(Read read) { this->reader = std::move(read); }

    void load(QStringList paths, Done done);
    // A request is running or waiting.
    bool busy() const { return running || !queue.empty(); }

    // Builds the table of `paths` on the calling thread.
    static CallsignLoad read(const QStringList &paths, const std::atomic<bool> *cancel = nullptr);

private:
    struct Request {
        QStringList paths;
        Done done;
    };
    void startNext();

    // Frees a table on a thread of its own: dropping one of a hundred
    // thousand stations takes tens of milliseconds.
    void dropOnWorker(std::unique_ptr<CallsignsClass> table);

    std::deque<Request> queue;
    bool running = false;
    QPointer<QThread> worker;
    QList<QPointer<QThread>> droppers;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    Read reader = read;
    bool finished = false;
};
