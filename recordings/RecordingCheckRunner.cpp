/*
 * Runs recording checks on a worker thread and matches answers to requests by order alone. ask()
 * appends an entry to `asked` and posts the check; the answer posted back takes the oldest entry.
 * Dropping a request therefore just marks it or outdates its generation, and the entry stays until
 * its answer arrives.
 */
#include "recordings/RecordingCheckRunner.h"

#include <algorithm>
#include <exception>

RecordingCheckRunner::RecordingCheckRunner() : answers(std::make_shared<Answers>(this)) {}

RecordingCheckRunner::~RecordingCheckRunner()
{
    finish(QDeadlineTimer(WorkerThread::FinishWaitMs));
}

void RecordingCheckRunner::finish(QDeadlineTimer deadline)
{
    answers->ownerGoes();
    worker.finish(WorkerThread::Pending::Drop, deadline);
}

void RecordingCheckRunner::ask(const QString &path, Checked done, int64_t requestDecoder, uint64_t request)
{
    asked.append({generation, requestDecoder, request, path, false});
    worker.post([path, check = check, to = answers, done = std::move(done), this] {
        RecordingCheck result;
        // A failed check must still send an answer: without one its entry would stay, and later
        // answers would be matched to the wrong requests.
        try {
            result = check(path);
        } catch (const std::exception &e) {
            result = RecordingCheck{std::nullopt, RecordingFile::problemOf(e), {}};
        }
        // `this` is used only on its own thread, and only while it exists:
        // nothing is posted once it is gone.
        to->post([this, done, result = std::move(result)] {
            // Taken off even when dropped, to keep the order, and before `done` runs, so that
            // busy() no longer counts it there.
            const Asked answered = asked.takeFirst();
            if (standing(answered))
                done(result);
        });
    });
}

bool RecordingCheckRunner::checkingFor(int64_t decoder) const
{
    return std::any_of(asked.cbegin(), asked.cend(), [this, decoder](const Asked &a) {
        return standing(a) && a.requestDecoder == decoder;
    });
}

QList<RecordingCheckRunner::Asked> RecordingCheckRunner::drop(const std::function<bool(const Asked &)> &which)
{
    QList<Asked> dropped;
    for (Asked &a : asked) {
        if (standing(a) && which(a)) {
            a.dropped = true;
            dropped.append(a);
        }
    }
    return dropped;
}
