#include "recordings/FolderWatcher.h"

#include "recordings/WavRecording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool isRecordingName(const QString &name)
{
    return name.size() >= 4 && name.right(4).compare(QLatin1String(".wav"), Qt::CaseInsensitive) == 0;
}

RecordingProblem notARegularFile()
{
    return {EINVAL, QStringLiteral("not a regular file")};
}

RecordingProblem nameDoesNotDecode()
{
    return {EILSEQ, QStringLiteral("its name is not valid UTF-8, so it cannot be opened by name; rename it "
                                   "to have it decoded")};
}

class RealFileSystem : public WatcherFileSystem {
public:
    bool exists(const QString &path) const override { return QFileInfo::exists(path); }
    bool isFolder(const QString &path) const override { return QFileInfo(path).isDir(); }
    std::optional<Listing> list(const QString &folder) const override { return listFolderNames(folder); }
    Info info(const QString &path) const override
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::stat(native.constData(), &st) != 0)
            return {::lstat(native.constData(), &st) == 0 ? Kind::Other : Kind::Missing, 0};
        if (!S_ISREG(st.st_mode))
            return {Kind::Other, 0};
        return {Kind::Regular, uint64_t(st.st_size)};
    }
    std::optional<FolderStamp> stamp(const QString &folder) const override
    {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
            return std::nullopt;
        const auto ns = [](const timespec &t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
        return FolderStamp{uint64_t(st.st_dev), uint64_t(st.st_ino), ns(st.st_mtim), ns(st.st_ctim),
                           int64_t(st.st_size)};
    }
    Probe probeFinished(const QString &path) const override
    {
        QFile file;
        if (const auto problem = RecordingFile::openRegular(path, file))
            return {Probe::State::CannotOpen, *problem};
        // A read lease is refused with EAGAIN while any process has the file
        // open for writing. It is given back at once.
        ignoreLeaseBreaks();
        if (::fcntl(file.handle(), F_SETLEASE, F_RDLCK) == 0)
            ::fcntl(file.handle(), F_SETLEASE, F_UNLCK);
        else if (errno == EAGAIN)
            return {Probe::State::WriterHoldsIt, {}};
        // Any other refusal (a file of another owner, leases switched off, a
        // file system without them) leaves the header to decide alone.
        if (WavRecording::headerClaimsMore(file))
            return {Probe::State::HeaderClaimsMore, {}};
        return {};
    }

private:
    // A writer that opens the file while the lease is held makes the kernel
    // signal SIGIO, whose default action would end the program.
    static void ignoreLeaseBreaks()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            struct sigaction current {};
            if (::sigaction(SIGIO, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
                current.sa_handler != SIG_DFL)
                return;
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        });
    }
};

} // namespace

const WatcherFileSystem &WatcherFileSystem::real()
{
    // Never destroyed: a watcher thread left stuck in a system call at exit
    // may still come back to it while the process ends.
    static const auto *fileSystem = new RealFileSystem;
    return *fileSystem;
}

std::optional<RecordingProblem> WatcherFileSystem::openProblem(const QString &path) const
{
    QFile file;
    return RecordingFile::openRegular(path, file);
}

FolderWatcher::FolderWatcher(const WatcherFileSystem &fileSystem) : fs(&fileSystem) {}

FolderWatcher::Snapshot FolderWatcher::switchOn(const QString &folder, const QStringList &stillNew,
                                                QStringList *left)
{
    forgetWatchedFile();
    setAside.clear();
    setAsideProbeCounter = 0;
    sightings.clear();
    waitingBehind.clear();
    quiet.reset();
    lookedBehind.reset();
    if (!fs->exists(folder))
        return Snapshot::DoesNotExist;
    if (!fs->isFolder(folder))
        return Snapshot::NotAFolder;
    const auto listing = fs->list(folder);
    if (!listing)
        return Snapshot::CannotList;
    QSet<QString> carried;
    const QString key = folderKey(folder);
    for (const QString &path : stillNew) {
        const QFileInfo info(path);
        if (folderKey(info.absolutePath()) == key)
            carried.insert(info.fileName());
        else if (left)
            left->append(path);
    }
    QSet<QString> seen(listing->names.cbegin(), listing->names.cend());
    seen -= carried;
    existingCheckFiles[key] = seen;
    undecodableSeen[key] =
        QSet<QString>(listing->undecodable.cbegin(), listing->undecodable.cend());
    checkingForNewFiles = true;
    return Snapshot::Taken;
}

QStringList FolderWatcher::takeAsNew(const QString &folder, const QStringList &paths)
{
    const auto seen = existingCheckFiles.find(folderKey(folder));
    if (!checkingForNewFiles || seen == existingCheckFiles.end())
        return paths;
    QStringList left;
    const QDir dir(folder);
    const QString key = folderKey(folder);
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (folderKey(info.absolutePath()) != key) {
            left.append(path);
            continue;
        }
        const QString name = info.fileName();
        const QString inFolder = dir.filePath(name);
        const bool underWay = inFolder == currentNewFile ||
                              std::any_of(setAside.cbegin(), setAside.cend(),
                                          [&](const SetAside &a) { return a.path == inFolder; });
        if (underWay)
            continue;
        seen->remove(name);
        // Listed with those waiting until a scan finds it, so that the list
        // kept against a crash holds it meanwhile.
        waitingBehind.append(inFolder);
    }
    std::sort(waitingBehind.begin(), waitingBehind.end());
    waitingBehind.erase(std::unique(waitingBehind.begin(), waitingBehind.end()), waitingBehind.end());
    // The folder's stamp has not changed for them: it is listed again at the next tick.
    quiet.reset();
    lookedBehind.reset();
    return left;
}

QString FolderWatcher::snapshotMessage(Snapshot result, const QString &folder)
{
    switch (result) {
    case Snapshot::DoesNotExist:
        return QStringLiteral("Cannot check for new WAVE files, specified location does not exist ") + folder;
    case Snapshot::NotAFolder:
        return QStringLiteral("Cannot check for new WAVE files, specified location is not a directory ") +
               folder;
    case Snapshot::CannotList:
        return QStringLiteral("Could not open the directory ") + folder;
    case Snapshot::Taken:
        break;
    }
    return {};
}

QString FolderWatcher::megabytes(uint64_t length)
{
    return QString::number(uint64_t(std::floor(double(length) / 1048576.0 + 0.5))) + QStringLiteral(" MB");
}

void FolderWatcher::forgetWatchedFile()
{
    watch(QString(), 0);
}

void FolderWatcher::watch(const QString &path, uint64_t length, int64_t stillTicks)
{
    currentNewFile = path;
    currentNewFileLength = length;
    newFileFinishedCounter = stillTicks;
    ticksWithoutGrowth = stillTicks;
}

QString FolderWatcher::tick(const QString &folder, int64_t periodMs, int64_t waitSeconds,
                            const HandOver &handOver, const Skip &skip, const Note &note)
{
    if (!checkingForNewFiles)
        return {};
    ++tickCount;
    if (!fs->isFolder(folder))
        return QStringLiteral("Cannot check for new WAVE files, specified location is not a directory ") +
               QFileInfo(QDir::cleanPath(folder)).fileName();
    followSetAside(periodMs, waitSeconds, skip);

    QString status = QStringLiteral("Checking for new WAVE files in ") + QDir::toNativeSeparators(folder);
    if (!currentNewFile.isEmpty()) {
        const WatcherFileSystem::Info now = fs->info(currentNewFile);
        const QString name = QFileInfo(currentNewFile).fileName();
        if (now.kind != WatcherFileSystem::Kind::Regular) {
            // Gone, or replaced by something that is no recording: its name
            // stays seen and the folder is looked at again. Only a file that
            // is still there but can never be read is worth a word.
            const QString watched = currentNewFile;
            forgetWatchedFile();
            if (now.kind == WatcherFileSystem::Kind::Other)
                skip(watched, notARegularFile());
        } else if (now.size > currentNewFileLength) {
            currentNewFileLength = now.size;
            newFileFinishedCounter = 0;
            ticksWithoutGrowth = 0;
            noteArrivals(folder);
            return QStringLiteral("Watching new file: ") + name + QLatin1Char(' ') + megabytes(now.size);
        } else {
            // A file that shrinks counts as unchanged; the larger length is kept.
            const double elapsed = double(periodMs * newFileFinishedCounter) / 1000.0;
            const double still = double(periodMs * ticksWithoutGrowth++) / 1000.0;
            const auto verifying = [&] {
                noteArrivals(folder);
                ++newFileFinishedCounter;
                return QStringLiteral("Verifying new file is finished: ") + name + QLatin1Char(' ') +
                       QString::number(int64_t(std::floor(elapsed))) + QStringLiteral(" seconds");
            };
            if (elapsed < double(waitSeconds))
                return verifying();
            const WatcherFileSystem::Probe probe = fs->probeFinished(currentNewFile);
            using State = WatcherFileSystem::Probe::State;
            if (probe.state == State::WriterHoldsIt) {
                // The whole wait starts again once the writer lets go.
                newFileFinishedCounter = 0;
                if (still >= double(std::max(waitSeconds, HeldAsideSeconds)) &&
                    setAsideFor(folder, still, false, status, skip, note))
                    return status;
                noteArrivals(folder);
                return QStringLiteral("Checking if open");
            }
            if (probe.state == State::HeaderClaimsMore &&
                elapsed < double(std::max(waitSeconds, AbandonedHeaderSeconds))) {
                // Most likely a writer that died: its minute of grace need
                // not hold up the recordings after it.
                if (setAsideFor(folder, still, true, status, skip, note))
                    return status;
                return verifying();
            }
            const QString watched = currentNewFile;
            forgetWatchedFile();
            if (probe.state == State::CannotOpen) {
                // Not a writer at work (that is told apart above): a real
                // failure, reported once, and the folder is looked at again.
                skip(watched, probe.problem);
            } else {
                status = QStringLiteral("Ready to process new file: ") + name;
                handOver(watched);
            }
        }
    }
    takeNext(folder, status, skip, note);
    return status;
}

void FolderWatcher::followSetAside(int64_t periodMs, int64_t waitSeconds, const Skip &skip)
{
    if (setAside.empty() || periodMs * ++setAsideProbeCounter < SetAsideProbeSeconds * 1000)
        return;
    const int64_t ticks = setAsideProbeCounter;
    setAsideProbeCounter = 0;
    for (auto it = setAside.begin(); it != setAside.end();) {
        const WatcherFileSystem::Info now = fs->info(it->path);
        // Gone, or no recording any more: forgotten as the watched file is.
        if (now.kind != WatcherFileSystem::Kind::Regular) {
            if (now.kind == WatcherFileSystem::Kind::Other)
                skip(it->path, notARegularFile());
            it = setAside.erase(it);
            continue;
        }
        // Once let go it waits for its turn; it is probed again when watched.
        if (!it->released)
            it->released = it->unfinished ? stoodStill(*it, now.size, ticks, periodMs, waitSeconds)
                                          : fs->probeFinished(it->path).state !=
                                                WatcherFileSystem::Probe::State::WriterHoldsIt;
        ++it;
    }
}

bool FolderWatcher::stoodStill(SetAside &unfinished, uint64_t size, int64_t ticks, int64_t periodMs,
                               int64_t waitSeconds) const
{
    if (size != unfinished.length) {
        unfinished.length = size;
        unfinished.stillTicks = 0;
        return false;
    }
    unfinished.stillTicks += ticks;
    // A writer that came back and finished it mended the header as well.
    return periodMs * unfinished.stillTicks >= std::max(waitSeconds, AbandonedHeaderSeconds) * 1000 ||
           fs->probeFinished(unfinished.path).state != WatcherFileSystem::Probe::State::HeaderClaimsMore;
}

bool FolderWatcher::setAsideFor(const QString &folder, double stillSeconds, bool unfinished, QString &status,
                                const Skip &skip, const Note &note)
{
    const QString held = currentNewFile;
    const uint64_t heldLength = currentNewFileLength;
    const int64_t heldStill = ticksWithoutGrowth;
    const int64_t heldWaited = newFileFinishedCounter;
    forgetWatchedFile();
    if (!takeNext(folder, status, skip, note)) {
        // Nothing waits behind it: it keeps the folder's only place.
        watch(held, heldLength);
        ticksWithoutGrowth = heldStill;
        newFileFinishedCounter = heldWaited;
        return false;
    }
    const auto byName = [](const SetAside &a, const QString &path) { return a.path < path; };
    setAside.insert(std::lower_bound(setAside.begin(), setAside.end(), held, byName),
                    SetAside{held, false, unfinished, heldLength, heldStill});
    const QString why = !unfinished       ? QStringLiteral("is held open by another program")
                        : heldLength == 0 ? QStringLiteral("is empty")
                                          : QStringLiteral("holds less than its header says");
    note(QStringLiteral("%1 %2 and has not grown for %3 s; the recordings after it are taken meanwhile")
             .arg(QFileInfo(held).fileName(), why)
             .arg(int64_t(std::floor(stillSeconds))));
    return true;
}

bool FolderWatcher::takeNext(const QString &folder, QString &status, const Skip &skip, const Note &note)
{
    const auto released =
        std::find_if(setAside.begin(), setAside.end(), [](const SetAside &a) { return a.released; });
    if (released == setAside.end())
        return scan(folder, status, skip);
    const SetAside taken = *released;
    setAside.erase(released);
    // Watched from the start, as a new recording is: it must stand still for
    // the wait time and pass the probe again. One that was unfinished has
    // stood still all along, which counts.
    const WatcherFileSystem::Info now = fs->info(taken.path);
    watch(taken.path, now.size, taken.unfinished && now.size == taken.length ? taken.stillTicks : 0);
    const QString name = QFileInfo(taken.path).fileName();
    status = QStringLiteral("Found new file: ") + name;
    note(name + (taken.unfinished
                     ? QStringLiteral(" is taken again")
                     : QStringLiteral(" is no longer held open by another program and is taken again")));
    return true;
}

bool FolderWatcher::scan(const QString &folder, QString &status, const Skip &skip)
{
    // Taken before the listing: a name that arrives while it runs changes
    // the stamp, and the next look lists the folder.
    const std::optional<WatcherFileSystem::FolderStamp> stamp = fs->stamp(folder);
    const QString key = folderKey(folder);
    if (stamp && quiet && quiet->key == key && quiet->stamp == *stamp && tickCount - quiet->tick < RelistTicks)
        return false;
    quiet.reset();
    const auto listing = fs->list(folder);
    if (!listing) {
        status = QStringLiteral("Could not open the directory ") + QDir::toNativeSeparators(folder);
        return false;
    }
    const QDir dir(folder);
    // A recording whose name cannot be opened is told of once, and left
    // where it is for the user to rename (the renamed file is new). Those
    // gone since are forgotten, so that the set stays the folder's size.
    {
        QSet<QString> &told = undecodableSeen[key];
        const QSet<QString> present(listing->undecodable.cbegin(), listing->undecodable.cend());
        QStringList fresh = (present - told).values();
        std::sort(fresh.begin(), fresh.end());
        told = present;
        for (const QString &name : std::as_const(fresh))
            if (isRecordingName(name))
                skip(dir.filePath(name), nameDoesNotDecode());
    }
    QSet<QString> &seen = existingCheckFiles[key];
    QStringList fresh;
    qsizetype stillThere = 0;
    for (const QString &name : listing->names) {
        if (seen.contains(name))
            ++stillThere;
        else
            fresh.append(name);
    }
    // Names gone from the folder are forgotten: a recorder that numbers its
    // files afresh, or a user who clears the folder, writes names seen before,
    // and those are new recordings. It also keeps the set the folder's size
    // over months of recordings that others move away.
    if (stillThere < seen.size()) {
        const QSet<QString> present(listing->names.cbegin(), listing->names.cend());
        seen.intersect(present);
    }
    // The listing's own order is arbitrary; recorders name their files by
    // the time they were made, so name order takes them in that order.
    std::sort(fresh.begin(), fresh.end());
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        const QString &name = fresh[i];
        const QString path = dir.filePath(name);
        const WatcherFileSystem::Info info = fs->info(path);
        // Gone since the listing: looked at again by a later scan, if it comes back.
        if (info.kind == WatcherFileSystem::Kind::Missing)
            continue;
        seen.insert(name);
        if (!isRecordingName(name))
            continue;
        // Only regular files are ever opened: opening a FIFO would wait for a
        // writer. One named as a recording is reported, not passed over unseen.
        if (info.kind != WatcherFileSystem::Kind::Regular) {
            skip(path, notARegularFile());
            continue;
        }
        status = QStringLiteral("Found new file: ") + name;
        // Seen before at this length: it has stood still since then.
        const auto sighted = sightings.constFind(path);
        watch(path, info.size,
              sighted != sightings.cend() && sighted->length == info.size ? tickCount - sighted->tick : 0);
        sightAhead(dir, fresh, i + 1);
        waitingBehind.clear();
        for (qsizetype j = i + 1; j < fresh.size(); ++j)
            if (isRecordingName(fresh[j]))
                waitingBehind.append(dir.filePath(fresh[j]));
        return true;
    }
    sightings.clear();
    waitingBehind.clear();
    if (stamp)
        quiet = QuietFolder{key, *stamp, tickCount};
    return false;
}

void FolderWatcher::noteArrivals(const QString &folder)
{
    const std::optional<WatcherFileSystem::FolderStamp> stamp = fs->stamp(folder);
    const QString key = folderKey(folder);
    if (stamp && lookedBehind && lookedBehind->key == key && lookedBehind->stamp == *stamp &&
        tickCount - lookedBehind->tick < RelistTicks)
        return;
    lookedBehind.reset();
    const auto listing = fs->list(folder);
    if (!listing)
        return;
    if (stamp)
        lookedBehind = QuietFolder{key, *stamp, tickCount};
    const QSet<QString> &seen = existingCheckFiles[key];
    QStringList fresh;
    for (const QString &name : listing->names)
        if (isRecordingName(name) && !seen.contains(name))
            fresh.append(name);
    std::sort(fresh.begin(), fresh.end());
    const QDir dir(folder);
    waitingBehind.clear();
    for (const QString &name : std::as_const(fresh))
        waitingBehind.append(dir.filePath(name));
}

QStringList FolderWatcher::notYetTakenLooking(const QString &folder) const
{
    QStringList paths = notYetTaken();
    if (!checkingForNewFiles)
        return paths;
    if (const auto listing = fs->list(folder)) {
        const QSet<QString> seen = existingCheckFiles.value(folderKey(folder));
        const QDir dir(folder);
        for (const QString &name : listing->names)
            if (isRecordingName(name) && !seen.contains(name))
                paths.append(dir.filePath(name));
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    }
    return paths;
}

QStringList FolderWatcher::notYetTaken() const
{
    if (!checkingForNewFiles)
        return {};
    // Those waiting are in name order already, and may be hundreds of
    // thousands: the few others are put in their places.
    QStringList paths = waitingBehind;
    const auto place = [&paths](const QString &path) {
        const auto at = std::lower_bound(paths.begin(), paths.end(), path);
        if (at == paths.end() || *at != path)
            paths.insert(at, path);
    };
    if (!currentNewFile.isEmpty())
        place(currentNewFile);
    for (const SetAside &a : setAside)
        place(a.path);
    return paths;
}

void FolderWatcher::sightAhead(const QDir &dir, const QStringList &fresh, qsizetype from)
{
    QHash<QString, Sighting> next;
    for (qsizetype i = from; i < fresh.size() && next.size() < SightedAhead; ++i) {
        if (!isRecordingName(fresh[i]))
            continue;
        const QString path = dir.filePath(fresh[i]);
        const WatcherFileSystem::Info info = fs->info(path);
        if (info.kind != WatcherFileSystem::Kind::Regular)
            continue;
        const auto before = sightings.constFind(path);
        next.insert(path, before != sightings.cend() && before->length == info.size
                              ? *before
                              : Sighting{info.size, tickCount});
    }
    sightings = std::move(next);
}

void FolderWatcher::forgetDeleted(const QString &path)
{
    const QFileInfo file(path);
    // A name forgotten may be new again even where the folder did not change.
    quiet.reset();
    lookedBehind.reset();
    const auto names = existingCheckFiles.find(folderKey(file.absolutePath()));
    if (names != existingCheckFiles.end())
        names->remove(file.fileName());
}

QString FolderWatcher::folderKey(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QStringList FolderWatcher::seenNames(const QString &folder) const
{
    QStringList names = existingCheckFiles.value(folderKey(folder)).values();
    std::sort(names.begin(), names.end());
    return names;
}
