#pragma once

// Lists the callsign folder for the Callsigns menu on a worker thread: the
// folder may be on a network share whose server has gone away, where every
// call blocks for minutes, and the window must not wait for that. The newest
// request wins: an answer to an older one is dropped.

#include "app/WorkerThread.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct CallsignFolderListing {
    // False when the folder is gone (or never was): the menu stays as it is.
    bool isFolder = false;
    // The folder is the default one, whose files need no header line.
    bool anyContent = false;
    QStringList files;
    // Files named as callsign files whose names cannot be opened (no valid UTF-8).
    QStringList undecodable;
    // What went wrong on the worker, to be reported on the window's thread.
    QString failure;
};

class CallsignFolderLister : public QObject {
public:
    // `defaultFolder`: where the default folder would be; it need not exist.
    using List = std::function<CallsignFolderListing(const QString &folder, const QString &defaultFolder)>;
    using Listed = std::function<void(const CallsignFolderListing &listing)>;
    using Waiting = std::function<void(const QString &folder)>;

    CallsignFolderLister();
    ~CallsignFolderLister() override;
    CallsignFolderLister(const CallsignFolderLister &) = delete;
    CallsignFolderLister &operator=(const CallsignFolderLister &) = delete;

    // What the worker does from the next request on.
    void setList(List list) { this->list = std::move(list); }
    // How long a listing may take before `waiting` is told, once.
    void setWaitingToldAfter(int ms) { waitingAfterMs = ms; }

    // Lists `folder` on a worker; `done` is told on this object's thread unless
    // a newer request is made first. `waiting` is told if the listing is still
    // out after a while.
    void ask(const QString &folder, const QString &defaultFolder, Listed done, Waiting waiting);
    // The newest request has not been answered yet.
    bool busy() const { return answered != generation; }

    // Drops every request, waiting for the listing under way until `deadline`
    // at most; one that does not answer by then is left to end on its own.
    void finish(QDeadlineTimer deadline);

    // The listing itself, on the calling thread.
    static CallsignFolderListing read(const QString &folder, const QString &defaultFolder);

    static constexpr int WaitingToldAfterMs = 5000;

private:
    List list = read;
    int waitingAfterMs = WaitingToldAfterMs;
    uint64_t generation = 0;
    uint64_t answered = 0;
    // Read by the worker, so that requests queued behind a newer one for the
    // same folder are skipped rather than listed.
    std::shared_ptr<std::atomic<uint64_t>> newest = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<Answers> answers;
    std::unique_ptr<WorkerThread> worker;
    // Which worker is the current one, the folder of its latest request and
    // how many of its requests have not come back.
    uint64_t workerSerial = 0;
    QString workerFolder;
    int workerOut = 0;
};
