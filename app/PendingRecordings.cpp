#include "app/PendingRecordings.h"

#include "app/RegularFile.h"
#include "app/SaveFile.h"
#include "app/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char *const Format = "vantrel-ale-recordings-not-yet-decoded";

QJsonArray toArray(const QStringList &paths)
{
    QJsonArray a;
    for (const QString &p : paths)
        a.append(p);
    return a;
}

bool fromArray(const QJsonValue &value, QStringList &paths)
{
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString() || v.toString().isEmpty())
            return false;
        paths.append(v.toString());
    }
    return true;
}

// The lock of a slot's file, taken without waiting: its descriptor, or -1
// when a running copy holds it (`error` 0) or it cannot be had (`error` says why).
int lockSlot(const QString &slotFile, int &error)
{
    error = 0;
    const QByteArray native = QFile::encodeName(slotFile + QStringLiteral(".lock"));
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sets a slot's file that cannot be taken up aside, for the user to look at,
// under a name that is not read again: what to tell.
QString setAside(const QString &path, const QString &why)
{
    const QString aside = freeNameBeside(path, QStringLiteral(".bad"));
    return QFile::rename(path, aside)
               ? QStringLiteral("%1 could not be taken up: %2. It is kept as %3").arg(path, why, aside)
               : QStringLiteral("%1 could not be taken up: %2").arg(path, why);
}

// Reads one slot's file, and removes it when `remove`: its lists, or nothing
// with `problem`.
std::optional<PendingRecordings> takeFile(const PendingRecordingsStore::Read &read, const QString &path,
                                          bool remove, QString &problem)
{
    QByteArray bytes;
    QString why = read(path, bytes);
    std::optional<PendingRecordings> taken;
    if (why.isEmpty())
        taken = PendingRecordings::fromBytes(bytes, why);
    QFile file(path);
    if (taken && (!remove || file.remove()))
        return taken;
    if (taken)
        why = QStringLiteral("it cannot be removed once read (%1), so it would be taken up again at every "
                             "start")
                  .arg(file.errorString());
    problem = setAside(path, why);
    return std::nullopt;
}

} // namespace

// ---- The lists

namespace {

// A backlog holds tens of thousands of paths, and is taken up at start on
// the window's thread: each path is looked up in a set, not in the list.
void appendMissing(QStringList &to, const QStringList &from)
{
    QSet<QString> held(to.cbegin(), to.cend());
    for (const QString &p : from)
        if (!held.contains(p)) {
            held.insert(p);
            to.append(p);
        }
}

} // namespace

void PendingRecordings::add(const PendingRecordings &other)
{
    appendMissing(queued, other.queued);
    appendMissing(decoding, other.decoding);
    appendMissing(watched, other.watched);
}

QByteArray PendingRecordings::toBytes() const
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), QString::fromLatin1(Format));
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("queued"), toArray(queued));
    o.insert(QStringLiteral("decoding"), toArray(decoding));
    o.insert(QStringLiteral("watched"), toArray(watched));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<PendingRecordings> PendingRecordings::fromBytes(const QByteArray &bytes, QString &problem)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        problem = QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.value(QStringLiteral("format")).toString() != QLatin1String(Format)) {
        problem = QStringLiteral("it is not a list of recordings written by this program");
        return std::nullopt;
    }
    if (o.value(QStringLiteral("version")).toInt() != 1) {
        problem = QStringLiteral("it was written by another version of this program");
        return std::nullopt;
    }
    PendingRecordings r;
    if (!fromArray(o.value(QStringLiteral("queued")), r.queued) ||
        !fromArray(o.value(QStringLiteral("decoding")), r.decoding) ||
        !fromArray(o.value(QStringLiteral("watched")), r.watched)) {
        problem = QStringLiteral("its lists hold something other than paths");
        return std::nullopt;
    }
    // Only a queued recording can have been being decoded.
    r.decoding.removeIf([&r](const QString &p) { return !r.queued.contains(p); });
    return r;
}

// ---- The slots

PendingRecordingsStore::PendingRecordingsStore(QString dataFolder, Read read, Write write, FreeSpace freeSpace)
    : folder(std::move(dataFolder)), read(std::move(read)), write(std::move(write)), freeSpace(std::move(freeSpace))
{
    if (!this->read)
        this->read = [](const QString &path, QByteArray &bytes) {
            return RegularFile::read(path, PendingRecordings::MaxFileSize,
                                     QStringLiteral("a list of recordings"), bytes);
        };
    if (!this->write)
        this->write = saveWholeFile;
    if (!this->freeSpace)
        this->freeSpace = [](const QString &where) -> qint64 {
            struct statvfs s {};
            if (::statvfs(QFile::encodeName(where).constData(), &s) != 0)
                return -1;
            return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
        };
}

PendingRecordingsStore::~PendingRecordingsStore()
{
    // The room is held for this run's saves only; the next run holds its own.
    if (lockFd >= 0)
        giveUpReserve();
    if (lockFd >= 0)
        ::close(lockFd);
    for (const Carried &c : carried)
        ::close(c.lockFd);
}

QString PendingRecordingsStore::slotsFolder() const
{
    return QFileInfo(slotPath(folder, 1)).absolutePath();
}

QString PendingRecordingsStore::slotPath(const QString &dataFolder, int n)
{
    return QFileInfo(SettingsFile::settingsFilePath(dataFolder))
        .dir()
        .filePath(QStringLiteral("Recordings Not Yet Decoded %1.json").arg(n));
}

PendingRecordings PendingRecordingsStore::takeUp(QStringList &problems)
{
    const QString where = slotsFolder();
    QDir().mkpath(where);
    // One lock file that cannot be used (left by a run as another user, say)
    // costs only its own place: the next is tried.
    int error = 0;
    for (int n = 1; n <= MaxSlots && lockFd < 0; ++n) {
        int slotError = 0;
        lockFd = lockSlot(slotPath(folder, n), slotError);
        if (lockFd >= 0)
            slotFile = slotPath(folder, n);
        else if (error == 0)
            error = slotError;
    }
    if (lockFd < 0)
        problems << QStringLiteral("The recordings this run leaves undecoded cannot be kept for the next in %1: "
                                   "%2")
                        .arg(where, error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                               : QStringLiteral("%1 copies of the program hold every place")
                                                     .arg(MaxSlots));
    if (lockFd < 0 && error != 0)
        return {};
    // Room left held by runs that ended without giving it up (a crash, a
    // power cut): this run's own is its room now; another's, whose run no
    // longer holds its place, is given back to the disk.
    for (int n = 1; n <= MaxSlots; ++n) {
        const QString path = slotPath(folder, n);
        const QByteArray room = QFile::encodeName(reservePathOf(path));
        struct stat st {};
        if (::lstat(room.constData(), &st) != 0)
            continue;
        if (path == slotFile) {
            // Only a file whose blocks are all there holds any room.
            if (S_ISREG(st.st_mode) && static_cast<qint64>(st.st_blocks) * 512 >= st.st_size)
                reserve = st.st_size;
            else
                ::unlink(room.constData());
            continue;
        }
        int lockError = 0;
        const int fd = lockSlot(path, lockError);
        if (fd >= 0) {
            ::unlink(room.constData());
            ::close(fd);
        }
    }
    if (!slotFile.isEmpty())
        holdReserve(0);
    PendingRecordings all;
    for (int n = 1; n <= MaxSlots; ++n) {
        const QString path = slotPath(folder, n);
        if (!existsOrIsLink(path))
            continue;
        // Held by a running copy: its own to keep.
        const bool own = path == slotFile;
        int lockError = 0;
        const int fd = own ? -1 : lockSlot(path, lockError);
        if (!own && fd < 0) {
            // Not held by a running copy, but not to be had either: told,
            // and left where it is.
            if (lockError != 0)
                problems << QStringLiteral("%1 could not be taken up: its lock file cannot be used (%2). It is "
                                           "left where it is")
                                .arg(path, QString::fromLocal8Bit(std::strerror(lockError)));
            continue;
        }
        // A list taken up stays on disk until this run's list, which holds
        // it, is kept: a disk full at start would otherwise leave it nowhere
        // but in memory. Its own file is replaced by that save; another
        // run's is removed then, and held locked meanwhile so that no copy
        // starting in between takes it up too. Without a slot of its own,
        // this run can keep nothing: what it takes up is taken from disk.
        const bool carry = !own && !slotFile.isEmpty();
        QString problem;
        const auto taken = takeFile(read, path, !own && !carry, problem);
        if (taken)
            all.add(*taken);
        else
            problems << problem;
        if (taken && carry)
            carried.push_back({path, fd});
        else if (fd >= 0)
            ::close(fd);
    }
    return all;
}

QString PendingRecordingsStore::removeCarried()
{
    QStringList problems;
    for (const Carried &c : carried) {
        QFile file(c.path);
        if (!file.remove() && existsOrIsLink(c.path))
            problems << setAside(c.path, QStringLiteral("it cannot be removed once its recordings were kept in "
                                                        "%1 (%2), so they would be taken up twice")
                                             .arg(slotFile, file.errorString()));
        ::close(c.lockFd);
    }
    carried.clear();
    return problems.join(QLatin1Char('\n'));
}

QString PendingRecordingsStore::save(const PendingRecordings &list, uint64_t number)
{
    if (slotFile.isEmpty())
        return {};
    QMutexLocker lock(&saving);
    if (number <= saved)
        return {};
    saved = number;
    QString failure;
    qint64 bytesKept = 0;
    if (list.isEmpty()) {
        QFile file(slotFile);
        if (existsOrIsLink(slotFile) && !file.remove())
            failure = file.errorString();
    } else {
        const QByteArray bytes = list.toBytes();
        failure = write(slotFile, bytes);
        // A full disk: the room held for the list is what it is for.
        if (!failure.isEmpty() && giveUpReserve())
            failure = write(slotFile, bytes);
        bytesKept = bytes.size();
    }
    if (failure.isEmpty()) {
        holdReserve(bytesKept);
        return removeCarried();
    }
    return QStringLiteral("Could not keep the list of recordings not yet decoded in %1: %2. If the program "
                          "ends now, they are not taken up at the next start.")
        .arg(slotFile, failure);
}

void PendingRecordingsStore::holdReserve(qint64 listBytes)
{
    const qint64 wanted = std::clamp(2 * listBytes, ReserveLeast, PendingRecordings::MaxFileSize);
    if (slotFile.isEmpty() || reserve >= wanted)
        return;
    // Only from room to spare: a disk near full keeps what it has for the
    // recorders and the log, and the list takes its chance as it did.
    const qint64 free = freeSpace(slotsFolder());
    if (free < 0 || free - (wanted - reserve) < wanted)
        return;
    const QByteArray room = QFile::encodeName(reservePath());
    const int fd = ::open(room.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    // posix_fallocate takes the blocks themselves, where a file merely made
    // long would be sparse and hold nothing.
    const int failed = ::posix_fallocate(fd, 0, wanted);
    if (failed == 0) {
        reserve = wanted;
    } else if (reserve == 0 || ::ftruncate(fd, reserve) != 0) {
        // Room half taken holds nothing certain: all of it goes back.
        ::unlink(room.constData());
        reserve = 0;
    }
    // Otherwise the room held before is held still, and what the try took
    // beyond it has gone back.
    ::close(fd);
}

bool PendingRecordingsStore::giveUpReserve()
{
    if (slotFile.isEmpty())
        return false;
    const bool held = reserve > 0;
    reserve = 0;
    return ::unlink(QFile::encodeName(reservePath()).constData()) == 0 && held;
}

// ---- Keeping it as it changes

PendingRecordingsKeeper::PendingRecordingsKeeper(std::unique_ptr<PendingRecordingsStore> store,
                                                 std::function<void(QString)> told)
    : store(std::move(store)), told(std::move(told)), answers(std::make_shared<Answers>(this))
{
}

PendingRecordingsKeeper::~PendingRecordingsKeeper()
{
    answers->ownerGoes();
    worker.finish(WorkerThread::Pending::Drop, QDeadlineTimer(0));
}

void PendingRecordingsKeeper::takeUp(Taken taken)
{
    if (takeUpState != TakeUpState::NotAsked || finished)
        return;
    takeUpState = TakeUpState::Asked;
    this->taken = std::move(taken);
    ++unanswered;
    worker.post([store = store, answer = takingUp, to = answers, this] {
        PendingRecordings pending;
        QStringList problems;
        bool failed = false;
        try {
            pending = store->takeUp(problems);
        } catch (const std::exception &e) {
            // Lists read before it stopped would be removed by the first
            // save without being in it: this run keeps none, and every list
            // stays for the next start.
            failed = true;
            problems << QStringLiteral(
                            "The lists of recordings that earlier runs left undecoded could not be "
                            "taken up: %1. They stay in %2 for the next start; those of this run "
                            "are not kept")
                            .arg(QString::fromLocal8Bit(e.what()), store->slotsFolder());
        }
        {
            std::lock_guard lock(answer->mutex);
            answer->answered = true;
            answer->failed = failed;
            answer->pending = std::move(pending);
            answer->problems = std::move(problems);
            answer->done.notify_all();
        }
        // `this` is used only on its own thread, and only while it exists.
        to->post([this] { handOverTakeUp(); });
    });
}

void PendingRecordingsKeeper::handOverTakeUp()
{
    if (takeUpState != TakeUpState::Asked)
        return;
    PendingRecordings pending;
    QStringList problems;
    {
        std::lock_guard lock(takingUp->mutex);
        if (!takingUp->answered)
            return;
        finished = finished || takingUp->failed;
        pending = std::exchange(takingUp->pending, {});
        problems = std::exchange(takingUp->problems, {});
    }
    takeUpState = TakeUpState::HandedOver;
    --unanswered;
    if (!std::exchange(taken, {})(pending, problems))
        finished = true;
}

void PendingRecordingsKeeper::awaitTakeUp(QDeadlineTimer deadline)
{
    if (takeUpState != TakeUpState::Asked)
        return;
    {
        std::unique_lock lock(takingUp->mutex);
        if (!takingUp->done.wait_for(lock, deadline.remainingTimeAsDuration(),
                                     [this] { return takingUp->answered; }))
            return;
    }
    handOverTakeUp();
}

void PendingRecordingsKeeper::keep(const PendingRecordings &list)
{
    // A list that could not be kept (a full disk) is tried again as it is,
    // once the try before has come back: the disk may take it now, and the
    // queue may not move for hours meanwhile.
    const bool retry = failing && unanswered == 0;
    if (finished || takeUpState == TakeUpState::Asked || (handedOver && *handedOver == list && !retry))
        return;
    handedOver = list;
    // A save held by a data folder that does not answer may take hours; the
    // lists handed over meanwhile wait as one, the latest, rather than a
    // copy each in the worker's queue.
    if (saving) {
        if (!waitingSave)
            ++unanswered;
        waitingSave = list;
        return;
    }
    ++unanswered;
    save(list);
}

void PendingRecordingsKeeper::save(const PendingRecordings &list)
{
    saving = true;
    worker.post([store = store, list, number = ++saves, to = answers, this] {
        QString problem;
        try {
            problem = store->save(list, number);
        } catch (const std::exception &e) {
            problem = QString::fromLocal8Bit(e.what());
        }
        // `this` is used only on its own thread, and only while it exists.
        to->post([this, store, problem] {
            --unanswered;
            saving = false;
            if (problem.isEmpty()) {
                if (std::exchange(failing, false))
                    told(QStringLiteral("The list of recordings not yet decoded can be kept in %1 again")
                             .arg(store->filePath()));
            } else if (!failing) {
                failing = true;
                told(problem);
            }
            if (waitingSave && !finished)
                save(*std::exchange(waitingSave, std::nullopt));
        });
    });
}

QString PendingRecordingsKeeper::finish(const PendingRecordings &list, QDeadlineTimer deadline)
{
    const bool wasFinished = std::exchange(finished, true);
    answers->ownerGoes();
    worker.finish(WorkerThread::Pending::Drop, deadline);
    unanswered = 0;
    waitingSave.reset();
    if (takeUpState == TakeUpState::Asked) {
        // The store is still the take-up's, which has not come back from the
        // data folder: the lists of earlier runs stay there, untouched, and
        // this run's cannot join them.
        takeUpState = TakeUpState::HandedOver;
        if (list.isEmpty())
            return {};
        return QStringLiteral(
                   "Could not keep the list of recordings not yet decoded: %1 did not answer in time "
                   "to take up the lists that earlier runs left there, which stay for the next start. "
                   "The %2 recording(s) this run added are not taken up then.")
            .arg(store->slotsFolder())
            .arg(list.queued.size() + list.watched.size());
    }
    return wasFinished ? QString() : store->save(list, ++saves);
}
