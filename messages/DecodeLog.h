#pragma once

// The decode log on disk. Its file is opened, written and closed on a thread
// of its own: a log on a network share whose server has gone away blocks
// every call on it for minutes, and the window must not wait for that. The
// window hands each line over and is told later what became of it: a log that
// cannot be opened, a write that fails (a full disk, a file size limit), a
// file that has not answered for a while, and how many lines the file missed
// once writing works again or at closing. The panes show every line all along.

#include "app/WorkerThread.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The calls the log makes to reach its file.
class DecodeLogFiles {
public:
    virtual ~DecodeLogFiles() = default;
    // Opens `path` for appending, creating it when missing: a descriptor, or
    // -1 with errno's number in `error`. Opening never waits on a FIFO that
    // nobody reads, and anything but a regular file is written without
    // blocking, so that a reader that stops reading cannot stop the log.
    virtual int open(const QString &path, int &error) const = 0;
    // As ::write: the count of bytes written, or -1 with errno's number in `error`.
    virtual int64_t write(int fd, const char *bytes, int64_t size, int &error) const = 0;
    virtual void close(int fd) const = 0;
    // Whether `path` still names the file open as `fd`: false once that file
    // was moved away or deleted, or another file took its name. A path that
    // cannot be looked at for another reason (a share that refuses) counts
    // as still naming it.
    virtual bool stillNamed(int fd, const QString &path) const = 0;
    // Whether the regular file open as `fd` at `path` holds text after its
    // last line end: the start of a line a full disk cut short in an earlier
    // log, or another writer's text. False when it cannot be looked at.
    virtual bool endsInsideALine(int fd, const QString &path) const = 0;
    // Whether the regular file open as `fd` has been written to through
    // another descriptor (another copy of the program logging to the same
    // file) since the latest write through `fd`: its end is no longer where
    // that write left it. False when it cannot be told.
    virtual bool writtenByOthers(int /*fd*/) const { return false; }

    // The machine's own file system.
    static const DecodeLogFiles &real();
};

// The writes to one open log, and what the user must be told of them.
class DecodeLogWriter {
public:
    // Appends `line` with one write. Returns what the user must be told:
    // nothing while all goes well, two lines when writing starts to fail, one
    // when it works again after lines were missed. A line cut short by a
    // failure is completed before the next, so that the file never holds two
    // lines run together; where another writer has written after it since,
    // it stays cut short (and counts as missed), and a line another writer
    // left cut short is ended before this one.
    QStringList write(const DecodeLogFiles &files, int fd, const QByteArray &line);
    // A log at `path` was opened; `endsInsideALine` as DecodeLogFiles tells it.
    void start(const QString &path, bool endsInsideALine = false);
    // `lines` shown since the latest line handed to write() never reached it.
    void missed(int64_t lines);
    // The log's file was moved away or deleted and is open again under its
    // name: what the user must be told. The end of a line cut short in the
    // old file is not carried over, so that the new file starts with a whole
    // line; that line counts as missed.
    QStringList reopened();
    // Every line so far has been dealt with: the lines missed since the latest
    // one written, told now if the file takes lines.
    QStringList caughtUp();
    // The log is closed: what the user must still be told (the lines it missed).
    QStringList finish();

private:
    QStringList writingAgain();
    // Told once, when writing starts to fail.
    QStringList failed(int error);
    bool ownLineUnfinished() const;

    QString path_;
    QByteArray unfinished_; // the end of a line the file holds only the start of
    // `unfinished_` ends a line the file held before this log: none of its own.
    bool othersLineEnd_ = false;
    int64_t lost_ = 0; // lines missing from the file since writing failed
    bool failing_ = false;
};

class DecodeLogStream;

// The logs of one window and the threads that reach their files. One thread
// serves one file: a log opened again on a file whose earlier log is still
// writing its last lines is written after them, on the same thread; a log on
// another file gets a thread of its own, so that it never waits behind a file
// that does not answer.
class DecodeLogRunner : public QObject {
public:
    DecodeLogRunner();
    ~DecodeLogRunner() override;
    DecodeLogRunner(const DecodeLogRunner &) = delete;
    DecodeLogRunner &operator=(const DecodeLogRunner &) = delete;

    // What a log tells, on the window's thread.
    struct Report {
        uint64_t log = 0; // DecodeLogStream::id()
        QStringList lines;
        bool openFailed = false; // the log is not open: nothing more will be written to it
    };
    using Told = std::function<void(const Report &report)>;

    // Starts opening `path` for appending; the lines handed over meanwhile are
    // written once it is open.
    std::unique_ptr<DecodeLogStream> open(const QString &path, Told told);

    // Closing the program: `open` is closed, and the lines handed to every log
    // are written for as long as `deadline` allows. A file still stuck then
    // is left: when it answers, its thread writes nothing more.
    void finish(std::unique_ptr<DecodeLogStream> open, QDeadlineTimer deadline);

    // Every request to every log has been answered.
    bool idle() const { return unanswered == 0; }

    // The file system the logs opened from now on reach.
    void setFileSystem(const DecodeLogFiles &files) { fs = &files; }
    // How many lines may wait for a file that does not answer; those beyond
    // are counted and told, not kept.
    void setQueueBound(int64_t lines) { queueLines = lines; }
    // How long a call to the file may last before the user is told.
    void setWaitingToldAfter(int64_t ms) { waitingAfterMs = ms; }

    static constexpr int64_t QueueLines = 100000;
    static constexpr int64_t QueueBytes = 16 * 1024 * 1024;
    static constexpr int64_t WaitingToldAfterMs = 5000;

private:
    friend class DecodeLogStream;
    struct Worker;
    struct Log;

    void post(const std::shared_ptr<Log> &log, std::function<void(Log &)> job);
    void drain(const std::shared_ptr<Log> &log);
    void handOver(const std::shared_ptr<Log> &log, const QByteArray &line);
    void close(const std::shared_ptr<Log> &log);
    void closed(Worker *worker);
    void checkWaiting();
    static void followMove(Log &l);

    const DecodeLogFiles *fs;
    int64_t queueLines = QueueLines;
    int64_t waitingAfterMs = WaitingToldAfterMs;
    uint64_t logsOpened = 0;
    int64_t unanswered = 0;
    std::shared_ptr<Answers> answers;
    std::vector<std::unique_ptr<Worker>> workers;
    // The logs not yet closed, whose files are watched for not answering.
    std::vector<std::shared_ptr<Log>> openLogs;
    QTimer waitingCheck;
};

// One open log, as the window sees it: the lines handed over go to its file
// in order, whatever that file does meanwhile.
class DecodeLogStream {
public:
    // Closes the log without waiting for its file: the lines handed over are
    // still written, and what it missed is told, once the file answers.
    ~DecodeLogStream();
    DecodeLogStream(const DecodeLogStream &) = delete;
    DecodeLogStream &operator=(const DecodeLogStream &) = delete;

    const QString &fileName() const;
    uint64_t id() const;
    void write(const QByteArray &line);

private:
    friend class DecodeLogRunner;
    DecodeLogStream(DecodeLogRunner &runner, std::shared_ptr<DecodeLogRunner::Log> log)
        : runner(runner), log(std::move(log))
    {
    }

    DecodeLogRunner &runner;
    std::shared_ptr<DecodeLogRunner::Log> log;
};
