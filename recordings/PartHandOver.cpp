/*
 * Queues parts for a worker thread and brings their outcomes back. submit() appends a job,
 * startNext() moves the oldest into `running` and starts run() on copies of the job and the
 * callback, and the watcher's signal leads to done(), which passes the outcome on and calls
 * startNext(). The queue, `running` and `closed` have no lock, because the worker touches none of
 * them. What both sides share is a job's `abandoned` flag, held by pointer so that every copy of
 * the job sees it.
 */
#include "recordings/PartHandOver.h"

#include "app/ExceptionGuard.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>

PartHandOver::PartHandOver(HandOver handOver, Finished finished, QObject *parent)
    : QObject(parent), handOver(std::move(handOver)), finished(std::move(finished))
{
    connect(&watcher, &QFutureWatcherBase::finished, this, [this] { done(); });
}

PartHandOver::~PartHandOver()
{
    finish();
}

// Whatever is thrown here, by the read or by the library call, becomes a failed outcome, so
// watcher.result() in done() has no exception to throw again.
PartOutcome PartHandOver::run(const PartJob &job, const HandOver &handOver)
{
    const auto failed = [](int number, const QString &message) {
        return PartOutcome{false, {number, message}, {}};
    };
    try {
        WavPart part;
        FileIdentity read;
        if (const auto problem = RecordingFile::readPart(job.path, job.format, job.position, job.bytes, part,
                                                         job.recording, &read))
            return {false, *problem, {}};
        // Looked at once, between the read and the library call: a flag set later no longer stops
        // this part.
        if (job.abandoned->load())
            return failed(ECANCELED, QStringLiteral("aborted"));
        handOver(part.samples, job);
        return {true, {}, read};
    } catch (const std::exception &e) {
        return {false, RecordingFile::problemOf(e), {}};
    } catch (...) {
        return failed(EIO, QStringLiteral("unknown error"));
    }
}

void PartHandOver::submit(PartJob job)
{
    if (closed)
        return;
    waiting.append(std::move(job));
    if (!running)
        startNext();
}

bool PartHandOver::busyWith(int64_t decoder) const
{
    if (running && running->decoder == decoder)
        return true;
    for (const PartJob &job : waiting)
        if (job.decoder == decoder)
            return true;
    return false;
}

bool PartHandOver::carries(const std::function<bool(const PartJob &)> &which) const
{
    const auto picked = [&](const PartJob &job) { return !job.abandoned->load() && which(job); };
    return (running && picked(*running)) || std::any_of(waiting.cbegin(), waiting.cend(), picked);
}

// The waiting parts stay queued: each still goes through run() and is reported, with ECANCELED if
// its read succeeds.
void PartHandOver::abandonAll()
{
    if (running)
        running->abandoned->store(true);
    for (PartJob &job : waiting)
        job.abandoned->store(true);
}

QList<PartJob> PartHandOver::abandon(const std::function<bool(const PartJob &)> &which)
{
    QList<PartJob> picked;
    const auto pick = [&](PartJob &job) {
        if (!job.abandoned->load() && which(job)) {
            job.abandoned->store(true);
            picked.append(job);
        }
    };
    if (running)
        pick(*running);
    for (PartJob &job : waiting)
        pick(job);
    return picked;
}

void PartHandOver::finish()
{
    closed = true;
    abandonAll();
    waiting.clear();
    // Disconnected before the wait, so that a part ending meanwhile does not reach done() and its
    // callback.
    watcher.disconnect(this);
    watcher.waitForFinished();
    running.reset();
}

void PartHandOver::startNext()
{
    if (closed || waiting.isEmpty())
        return;
    running = waiting.takeFirst();
    watcher.setFuture(
        QtConcurrent::run([job = *running, handOver = handOver] { return run(job, handOver); }));
}

void PartHandOver::done()
{
    if (!running)
        return;
    const PartJob job = *running;
    const PartOutcome outcome = watcher.result();
    running.reset();
    guard::call("Window1.DecodeAudioFile", [&] { finished(job, outcome); });
    startNext();
}
