#include "callsigns/CallsignFolderLister.h"

#include "app/ExceptionGuard.h"
#include "callsigns/CallsignsClass.h"

#include <QFileInfo>
#include <QTimer>

#include <exception>

namespace {

bool isDefaultFolder(const QString &folder, const QString &defaultFolder)
{
    const QFileInfo standard(defaultFolder);
    if (!standard.exists())
        return false;
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif
    return standard.canonicalFilePath().compare(QFileInfo(folder).canonicalFilePath(), pathCase) == 0;
}

} // namespace

CallsignFolderLister::CallsignFolderLister() : answers(std::make_shared<Answers>(this)) {}

CallsignFolderLister::~CallsignFolderLister()
{
    finish(QDeadlineTimer(0));
}

CallsignFolderListing CallsignFolderLister::read(const QString &folder, const QString &defaultFolder)
{
    CallsignFolderListing listing;
    if (!QFileInfo(folder).isDir())
        return listing;
    listing.isFolder = true;
    listing.anyContent = isDefaultFolder(folder, defaultFolder);
    listing.files = callsignFilesIn(folder, listing.anyContent, &listing.undecodable);
    return listing;
}

void CallsignFolderLister::ask(const QString &folder, const QString &defaultFolder, Listed done,
                               Waiting waiting)
{
    const uint64_t asked = ++generation;
    newest->store(asked);
    // A listing that has not come back holds its worker, perhaps for minutes.
    // Asked again for the same folder, the worker lists it once it is free:
    // another worker would only block on the same share. Asked for another
    // folder (the user moved away from the one that does not answer), a new
    // worker lists it at once, and the old one is left to end on its own.
    if (worker && workerOut > 0 && folder != workerFolder) {
        worker->finish(WorkerThread::Pending::Drop, QDeadlineTimer(0));
        worker.reset();
    }
    if (!worker) {
        worker = std::make_unique<WorkerThread>(QStringLiteral("callsign folder"));
        ++workerSerial;
        workerOut = 0;
    }
    workerFolder = folder;
    ++workerOut;
    worker->post([this, folder, defaultFolder, asked, list = list, newest = newest, to = answers,
                  serial = workerSerial, done = std::move(done)] {
        CallsignFolderListing listing;
        if (newest->load() == asked) {
            try {
                listing = list(folder, defaultFolder);
            } catch (const std::exception &e) {
                listing.failure = QString::fromLocal8Bit(e.what());
            }
        }
        // `this` is used only on its own thread, and only while it exists:
        // nothing is posted once it is gone.
        to->post([this, asked, serial, done, listing = std::move(listing)] {
            if (serial == workerSerial)
                --workerOut;
            if (asked != generation)
                return;
            answered = asked;
            guard::call("CallsignFolderLister.Listed", [&] { done(listing); });
        });
    });
    QTimer::singleShot(waitingAfterMs, this, [this, asked, folder, waiting = std::move(waiting)] {
        if (asked == generation && busy())
            guard::call("CallsignFolderLister.Waiting", [&] { waiting(folder); });
    });
}

void CallsignFolderLister::finish(QDeadlineTimer deadline)
{
    answered = generation;
    answers->ownerGoes();
    if (worker)
        worker->finish(WorkerThread::Pending::Drop, deadline);
}
