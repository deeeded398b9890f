#pragma once

// The header check of a recording before each of its parts (stat, open, a walk
// through its chunks), on a worker thread: a recording on a network share whose
// server has gone away blocks every call on it for minutes, and the window must
// not wait for that. The GUI thread asks and is told later; what it asked before
// an abort is answered to nobody.

#include "app/WorkerThread.h"
#include "recordings/RecordingFile.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class RecordingCheckRunner : public QObject {
public:
    using Check = std::function<RecordingCheck(const QString &path)>;
    using Checked = std::function<void(const RecordingCheck &check)>;

    RecordingCheckRunner();
    ~RecordingCheckRunner() override;
    RecordingCheckRunner(const RecordingCheckRunner &) = delete;
    RecordingCheckRunner &operator=(const RecordingCheckRunner &) = delete;

    // What the worker does with each path from the next request on.
    void setCheck(Check check) { this->check = std::move(check); }

    struct Asked {
        uint64_t generation = 0;
        int64_t requestDecoder = -1;
        uint64_t request = 0; // RequestedRecording::number; 0: none
        QString path;
        bool dropped = false;
    };

    // Checks `path` on the worker, after the requests made before it; `done`
    // is told on the GUI thread unless the request is dropped first. A check
    // for a requested recording names its decoder (-1: none), whose reply
    // waits for it, and its number.
    void ask(const QString &path, Checked done, int64_t requestDecoder = -1, uint64_t request = 0);
    // Every request made so far is answered to nobody.
    void dropAll() { ++generation; }
    // The standing requests `which` picks are answered to nobody; returns them.
    QList<Asked> drop(const std::function<bool(const Asked &)> &which);
    // A request has not come back yet, dropped or not: the worker is still on it.
    bool busy() const { return !asked.isEmpty(); }
    // A request for a recording requested on `decoder` still stands.
    bool checkingFor(int64_t decoder) const;

    // Requests still to be started are dropped, and the one under way is
    // waited for until `deadline` at most; the destructor waits as long as
    // WorkerThread::FinishWaitMs.
    void finish(QDeadlineTimer deadline);

private:
    bool standing(const Asked &a) const { return a.generation == generation && !a.dropped; }

    // Oldest first; the worker answers in that order.
    QList<Asked> asked;
    uint64_t generation = 0;
    Check check = RecordingFile::check;
    std::shared_ptr<Answers> answers;
    WorkerThread worker{QStringLiteral("recording checks")};
};
