#pragma once

// Reading a recording part, converting it and handing it to the decoding
// library take seconds for an hour of audio: they run on a worker thread, one
// part after the other, while the window shows the part as starting. The
// outcome comes back on the GUI thread.

#include "recordings/RecordingFile.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct PartJob {
    enum class Origin { Queue, Request };
    Origin origin = Origin::Queue;
    QString path;
    WavFormat format;
    int64_t position = 0;
    uint64_t bytes = 0;
    int64_t decoder = 0;
    uint64_t startTime = 0;
    // The recording left the queue with this part.
    bool lastPart = false;
    // The requested recording (RequestedRecording::number) the part belongs to.
    uint64_t request = 0;
    // Chosen by the scheduler from an idle handshake, which waits for it.
    bool scheduled = false;
    // The file the recording's first part was checked and read from: later
    // parts are read from it alone. None: whatever the name leads to.
    std::optional<FileIdentity> recording;
    // Set when the part is aborted before it reaches the library.
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
};

struct PartOutcome {
    bool handedOver = false;
    RecordingProblem problem; // why not, when not
    // How the file stood once the part was read, when it was.
    std::optional<FileIdentity> read;
};

class PartHandOver : public QObject {
    Q_OBJECT
public:
    // Gives the converted samples to the library; runs on the worker thread.
    using HandOver = std::function<void(const std::vector<int16_t> &samples, const PartJob &job)>;
    // Told of each part's outcome on the GUI thread.
    using Finished = std::function<void(const PartJob &job, const PartOutcome &outcome)>;

    PartHandOver(HandOver handOver, Finished finished, QObject *parent = nullptr);
    ~PartHandOver() override;

    void submit(PartJob job);
    bool busy() const { return running.has_value() || !waiting.isEmpty(); }
    // Whether a part for `decoder` is still on its way to the library.
    bool busyWith(int64_t decoder) const;
    // Whether a part on its way, not abandoned, is one that `which` picks.
    bool carries(const std::function<bool(const PartJob &)> &which) const;
    // No part on its way reaches the library from now on; one already inside
    // the library call finishes it.
    void abandonAll();
    // The same for the parts on their way that `which` picks; returns them.
    QList<PartJob> abandon(const std::function<bool(const PartJob &)> &which);
    // Abandons every part, waits for the worker and takes no more parts. The
    // outcomes of the abandoned parts are not reported.
    void finish();

    // What the worker does with one part; public for the benchmark and tests.
    static PartOutcome run(const PartJob &job, const HandOver &handOver);

private:
    void startNext();
    void done();

    HandOver handOver;
    Finished finished;
    QList<PartJob> waiting;
    std::optional<PartJob> running;
    QFutureWatcher<PartOutcome> watcher;
    bool closed = false;
};
