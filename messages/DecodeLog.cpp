#include "messages/DecodeLog.h"

#include "recordings/RecordingFile.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RealLogFiles : public DecodeLogFiles {
public:
    int open(const QString &path, int &error) const override
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd =
            ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            return -1;
        }
        struct stat info {};
        int flags = 0;
        const bool ready = ::fstat(fd, &info) == 0 &&
                           // Anything but a regular file (a FIFO a program reads from,
                           // a device) stays non-blocking.
                           (!S_ISREG(info.st_mode) || ((flags = ::fcntl(fd, F_GETFL)) >= 0 &&
                                                       ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0));
        if (!ready) {
            error = errno;
            ::close(fd);
            return -1;
        }
        // From the end, as an appending write leaves it: a file that was
        // there before is not taken for one another writer added to since.
        if (S_ISREG(info.st_mode))
            ::lseek(fd, 0, SEEK_END);
        return fd;
    }
    int64_t write(int fd, const char *bytes, int64_t size, int &error) const override
    {
        for (;;) {
            const ssize_t n = ::write(fd, bytes, static_cast<size_t>(size));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                error = errno;
                return -1;
            }
        }
    }
    void close(int fd) const override { ::close(fd); }
    bool stillNamed(int fd, const QString &path) const override
    {
        struct stat open {};
        struct stat named {};
        if (::fstat(fd, &open) != 0)
            return true;
        if (::stat(QFile::encodeName(path).constData(), &named) != 0)
            return errno != ENOENT && errno != ENOTDIR;
        return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }
    bool writtenByOthers(int fd) const override
    {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        // An appending write leaves the descriptor's offset at the end of
        // what it wrote, whoever wrote before it.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        return at >= 0 && at != info.st_size;
    }
    bool endsInsideALine(int fd, const QString &path) const override
    {
        struct stat open {};
        if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || open.st_size == 0)
            return false;
        // The log's own descriptor only writes: the last byte is read
        // through another, once that is known to reach the same file.
        const int reading =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (reading < 0)
            return false;
        struct stat read {};
        char last = '\n';
        if (::fstat(reading, &read) == 0 && read.st_dev == open.st_dev && read.st_ino == open.st_ino &&
            read.st_size > 0 && ::pread(reading, &last, 1, read.st_size - 1) != 1)
            last = '\n';
        ::close(reading);
        return last != '\n';
    }
};

// Writes as much of `bytes` as the file takes: the count, and the error
// number when it is not all.
int64_t writeAll(const DecodeLogFiles &files, int fd, const QByteArray &bytes, int &error)
{
    int64_t done = 0;
    while (done < bytes.size()) {
        const int64_t n = files.write(fd, bytes.constData() + done, bytes.size() - done, error);
        if (n <= 0) {
            if (n == 0)
                error = EIO;
            break;
        }
        done += n;
    }
    return done;
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The call a log's thread is in, so that the window can tell a file that
// does not answer.
struct LogCalls {
    std::atomic<int64_t> since{-1}; // when the call under way began; -1 between calls
    std::atomic<uint64_t> done{0};
};

// The file system as a log's thread reaches it: each call is noted while it lasts.
class WatchedFiles : public DecodeLogFiles {
public:
    WatchedFiles(const DecodeLogFiles &files, LogCalls &calls) : files(files), calls(calls) {}

    int open(const QString &path, int &error) const override
    {
        return noted([&] { return files.open(path, error); });
    }
    int64_t write(int fd, const char *bytes, int64_t size, int &error) const override
    {
        return noted([&] { return files.write(fd, bytes, size, error); });
    }
    void close(int fd) const override
    {
        noted([&] {
            files.close(fd);
            return 0;
        });
    }
    bool stillNamed(int fd, const QString &path) const override
    {
        return noted([&] { return files.stillNamed(fd, path); });
    }
    bool endsInsideALine(int fd, const QString &path) const override
    {
        return noted([&] { return files.endsInsideALine(fd, path); });
    }
    bool writtenByOthers(int fd) const override
    {
        return noted([&] { return files.writtenByOthers(fd); });
    }

private:
    template <typename Call> std::invoke_result_t<Call> noted(Call call) const
    {
        calls.since = nowMs();
        const auto result = call();
        calls.since = -1;
        ++calls.done;
        return result;
    }

    const DecodeLogFiles &files;
    LogCalls &calls;
};

} // namespace

const DecodeLogFiles &DecodeLogFiles::real()
{
    // Never destroyed: a log's thread left stuck in a system call at exit
    // may still come back to it while the process ends.
    static const auto *files = new RealLogFiles;
    return *files;
}

// ---- The writes to one log

QStringList DecodeLogWriter::write(const DecodeLogFiles &files, int fd, const QByteArray &line)
{
    int error = 0;
    if (files.writtenByOthers(fd)) {
        // Another copy of the program logs to this file too. The end of a
        // line of ours cut short would now stand as a line of its own after
        // theirs, so it is given up; a line of theirs cut short is ended
        // before ours starts.
        if (ownLineUnfinished())
            ++lost_;
        othersLineEnd_ = files.endsInsideALine(fd, path_);
        unfinished_ = othersLineEnd_ ? QByteArray("\n") : QByteArray();
    }
    if (!unfinished_.isEmpty()) {
        const int64_t n = writeAll(files, fd, unfinished_, error);
        unfinished_.remove(0, n);
        if (!unfinished_.isEmpty()) {
            ++lost_;
            return failed(error);
        }
        othersLineEnd_ = false;
    }
    const int64_t n = writeAll(files, fd, line, error);
    if (n == line.size())
        return failing_ || lost_ > 0 ? writingAgain() : QStringList();
    if (n > 0)
        unfinished_ = line.mid(n);
    else
        ++lost_;
    return failed(error);
}

QStringList DecodeLogWriter::failed(int error)
{
    if (failing_)
        return {};
    failing_ = true;
    return RecordingFile::problemLines(QStringLiteral("Could not write to log file ") + path_,
                                       RecordingFile::systemProblem(error));
}

bool DecodeLogWriter::ownLineUnfinished() const
{
    return !unfinished_.isEmpty() && !othersLineEnd_;
}

QStringList DecodeLogWriter::writingAgain()
{
    failing_ = false;
    return {QStringLiteral("Writing to log file %1 again; %2 line(s) shown meanwhile are missing from it")
                .arg(path_)
                .arg(std::exchange(lost_, 0))};
}

QStringList DecodeLogWriter::reopened()
{
    if (ownLineUnfinished())
        ++lost_;
    unfinished_.clear();
    othersLineEnd_ = false;
    return {
        QStringLiteral("Log file %1 was moved or deleted; writing on to a new file of that name").arg(path_)};
}

void DecodeLogWriter::start(const QString &path, bool endsInsideALine)
{
    path_ = path;
    // The line left open is ended before the first line of this log, with the
    // same care as the end of a line of its own that a failed write cut short.
    unfinished_ = endsInsideALine ? QByteArray("\n") : QByteArray();
    othersLineEnd_ = endsInsideALine;
    lost_ = 0;
    failing_ = false;
}

void DecodeLogWriter::missed(int64_t lines)
{
    lost_ += lines;
}

QStringList DecodeLogWriter::caughtUp()
{
    return !failing_ && lost_ > 0 ? writingAgain() : QStringList();
}

QStringList DecodeLogWriter::finish()
{
    QStringList tell;
    if (failing_ || lost_ > 0)
        tell = {
            QStringLiteral("Log file %1 closed; %2 line(s) shown since writing failed are missing from it")
                .arg(path_)
                .arg(lost_ + (ownLineUnfinished() ? 1 : 0))};
    start(QString());
    return tell;
}

// ---- The logs' threads

// A thread and the file it serves. The window's own.
struct DecodeLogRunner::Worker {
    explicit Worker(QString path) : path(std::move(path)) {}

    QString path;
    WorkerThread thread{QStringLiteral("decode log")};
    std::shared_ptr<LogCalls> calls = std::make_shared<LogCalls>();
    // Logs on it whose closing has not come back yet.
    int64_t logs = 0;
    // The call the user was told the file has not answered.
    uint64_t waitingTold = UINT64_MAX;
};

// One log, shared by the window and the thread of its file.
struct DecodeLogRunner::Log {
    Log(uint64_t id, QString path, const DecodeLogFiles &fs, Worker *worker, std::shared_ptr<Answers> answers,
        Told told, int64_t queueLines)
        : id(id), path(std::move(path)), calls(worker->calls), files(fs, *calls), worker(worker),
          answers(std::move(answers)), told(std::move(told)), queueLines(queueLines)
    {
    }

    // Set when it is opened, then only read.
    const uint64_t id;
    const QString path;
    const std::shared_ptr<LogCalls> calls;
    const WatchedFiles files;
    Worker *const worker; // used on the window's thread only
    const std::shared_ptr<Answers> answers;
    const Told told;
    const int64_t queueLines;

    // The thread's own.
    int fd = -1;
    DecodeLogWriter writer;
    bool reopenFailed = false; // told that the file, moved or deleted, could not be opened again
    bool followMoves = true;   // off where the file system cannot tell a move

    // The lines handed over and not yet taken. The mutex is held only to hand
    // over or take, never around a call to the file.
    struct Entry {
        QByteArray line;
        int64_t missedBefore = 0; // lines shown before this one that found the queue full
    };
    QMutex mutex;
    std::deque<Entry> queue;
    int64_t queuedBytes = 0;
    int64_t overflow = 0; // lines that found the queue full since the latest one queued
    bool draining = false;
    bool closing = false;
};

DecodeLogRunner::DecodeLogRunner() : fs(&DecodeLogFiles::real()), answers(std::make_shared<Answers>(this))
{
    waitingCheck.setInterval(1000);
    connect(&waitingCheck, &QTimer::timeout, this, [this] { checkWaiting(); });
}

DecodeLogRunner::~DecodeLogRunner()
{
    answers->ownerGoes();
}

namespace {

void tell(const std::shared_ptr<Answers> &answers, const DecodeLogRunner::Told &told,
          DecodeLogRunner::Report report)
{
    if (report.lines.isEmpty() && !report.openFailed)
        return;
    answers->post([told, report = std::move(report)] { told(report); });
}

} // namespace

void DecodeLogRunner::post(const std::shared_ptr<Log> &log, std::function<void(Log &)> job)
{
    ++unanswered;
    log->worker->thread.post([this, log, job = std::move(job)] {
        try {
            job(*log);
        } catch (const std::exception &e) {
            tell(log->answers, log->told, {log->id, {QString::fromLocal8Bit(e.what())}, false});
        }
        // `this` is used only on its own thread, and only while it exists:
        // nothing is posted once it is gone.
        log->answers->post([this] { --unanswered; });
    });
}

std::unique_ptr<DecodeLogStream> DecodeLogRunner::open(const QString &path, Told told)
{
    Worker *worker = nullptr;
    for (const auto &w : workers)
        if (w->path == path)
            worker = w.get();
    if (!worker)
        worker = workers.emplace_back(std::make_unique<Worker>(path)).get();
    ++worker->logs;
    auto log = std::make_shared<Log>(++logsOpened, path, *fs, worker, answers, std::move(told), queueLines);
    openLogs.push_back(log);
    post(log, [](Log &l) {
        // The program closed before the file was reached.
        if (l.answers->ownerGone())
            return;
        int error = 0;
        l.fd = l.files.open(l.path, error);
        if (l.fd < 0) {
            tell(l.answers, l.told,
                 {l.id,
                  RecordingFile::problemLines(QStringLiteral("Could not open log file ") + l.path,
                                              RecordingFile::systemProblem(error)),
                  true});
            return;
        }
        l.writer.start(l.path, l.files.endsInsideALine(l.fd, l.path));
    });
    if (!waitingCheck.isActive())
        waitingCheck.start();
    return std::unique_ptr<DecodeLogStream>(new DecodeLogStream(*this, log));
}

// A log whose file was moved away (rotated by hand or by a tool) or deleted
// goes on in a new file of its name, instead of writing on into a file nobody
// finds under that name, or into none at all. Checked before each line, so
// that every line after the move reaches the new file.
void DecodeLogRunner::followMove(Log &l)
{
    if (!l.followMoves || l.files.stillNamed(l.fd, l.path)) {
        l.reopenFailed = false;
        return;
    }
    int error = 0;
    const int fd = l.files.open(l.path, error);
    if (fd >= 0 && !l.files.stillNamed(fd, l.path)) {
        // A file system whose files do not keep one identity (some network
        // and FUSE ones): a move cannot be told from nothing there.
        l.files.close(fd);
        l.followMoves = false;
        return;
    }
    if (fd < 0) {
        // The lines go on to the old file meanwhile; tried again at the next.
        if (!std::exchange(l.reopenFailed, true))
            tell(l.answers, l.told,
                 {l.id,
                  RecordingFile::problemLines(QStringLiteral("Log file %1 was moved or deleted, and could "
                                                             "not be opened again under its name")
                                                  .arg(l.path),
                                              RecordingFile::systemProblem(error)),
                  false});
        return;
    }
    l.files.close(l.fd);
    l.fd = fd;
    l.reopenFailed = false;
    tell(l.answers, l.told, {l.id, l.writer.reopened(), false});
}

void DecodeLogRunner::drain(const std::shared_ptr<Log> &log)
{
    post(log, [this](Log &l) {
        for (;;) {
            QMutexLocker lock(&l.mutex);
            if (l.queue.empty()) {
                const int64_t missed = std::exchange(l.overflow, 0);
                const bool closing = l.closing;
                l.draining = false;
                lock.unlock();
                if (l.fd >= 0)
                    l.writer.missed(missed);
                if (!closing) {
                    tell(l.answers, l.told, {l.id, l.writer.caughtUp(), false});
                    return;
                }
                if (l.fd >= 0) {
                    l.files.close(l.fd);
                    l.fd = -1;
                    tell(l.answers, l.told, {l.id, l.writer.finish(), false});
                }
                l.answers->post([this, worker = l.worker] { closed(worker); });
                return;
            }
            Log::Entry entry = std::move(l.queue.front());
            l.queue.pop_front();
            l.queuedBytes -= entry.line.size();
            lock.unlock();
            // A log that could not be opened takes nothing; once the program
            // has closed, nobody is left to see what the file missed.
            if (l.fd < 0 || l.answers->ownerGone())
                continue;
            l.writer.missed(entry.missedBefore);
            followMove(l);
            tell(l.answers, l.told, {l.id, l.writer.write(l.files, l.fd, entry.line), false});
        }
    });
}

void DecodeLogRunner::handOver(const std::shared_ptr<Log> &log, const QByteArray &line)
{
    bool start = false;
    {
        QMutexLocker lock(&log->mutex);
        const auto queued = static_cast<int64_t>(log->queue.size());
        if (queued > 0 && (queued >= log->queueLines || log->queuedBytes + line.size() > QueueBytes)) {
            ++log->overflow;
        } else {
            log->queue.push_back({line, std::exchange(log->overflow, 0)});
            log->queuedBytes += line.size();
            start = !std::exchange(log->draining, true);
        }
    }
    if (start)
        drain(log);
    checkWaiting();
}

void DecodeLogRunner::close(const std::shared_ptr<Log> &log)
{
    std::erase(openLogs, log);
    if (openLogs.empty())
        waitingCheck.stop();
    bool start = false;
    {
        QMutexLocker lock(&log->mutex);
        log->closing = true;
        start = !std::exchange(log->draining, true);
    }
    if (start)
        drain(log);
}

void DecodeLogRunner::closed(Worker *worker)
{
    if (--worker->logs == 0)
        std::erase_if(workers, [worker](const std::unique_ptr<Worker> &w) { return w.get() == worker; });
}

void DecodeLogRunner::checkWaiting()
{
    const int64_t now = nowMs();
    std::vector<std::shared_ptr<Log>> waiting;
    for (const std::shared_ptr<Log> &log : openLogs) {
        Worker &w = *log->worker;
        const int64_t since = w.calls->since;
        const uint64_t call = w.calls->done;
        if (since < 0 || now - since < waitingAfterMs || w.waitingTold == call)
            continue;
        w.waitingTold = call;
        waiting.push_back(log);
    }
    for (const std::shared_ptr<Log> &log : waiting)
        log->told(
            {log->id, {QStringLiteral("Still waiting for log file %1 to answer").arg(log->path)}, false});
}

void DecodeLogRunner::finish(std::unique_ptr<DecodeLogStream> open, QDeadlineTimer deadline)
{
    open.reset();
    for (const auto &w : workers)
        w->thread.finish(WorkerThread::Pending::Run, deadline);
    // A file still stuck is left to its thread, which writes nothing more
    // when it comes back but closes the file.
    answers->ownerGoes();
    waitingCheck.stop();
}

// ---- One log as the window sees it

DecodeLogStream::~DecodeLogStream()
{
    runner.close(log);
}

const QString &DecodeLogStream::fileName() const
{
    return log->path;
}

uint64_t DecodeLogStream::id() const
{
    return log->id;
}

void DecodeLogStream::write(const QByteArray &line)
{
    runner.handOver(log, line);
}
