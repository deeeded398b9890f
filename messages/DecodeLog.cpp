#include "messages/DecodeLog.h"

#include "recordings/RecordingFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes as much of `bytes` as the file takes: the count, and the error
// number when it is not all.
int64_t writeAll(int fd, const QByteArray &bytes, int &error)
{
    int64_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

namespace DecodeLog {

std::unique_ptr<QFile> open(const QString &path, QStringList &problem)
{
    const auto fail = [&](int number) {
        problem = RecordingFile::problemLines(QStringLiteral("Could not open log file ") + path,
                                              RecordingFile::systemProblem(number));
        return nullptr;
    };
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int number = errno;
        ::close(fd);
        return fail(number);
    }
    auto file = std::make_unique<QFile>(path);
    const auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (S_ISREG(info.st_mode)) {
        // Opened again by name, so that the log knows its name.
        ::close(fd);
        if (!file->open(mode)) {
            const int number = errno ? errno : EIO;
            return fail(number);
        }
        return file;
    }
    // Anything else (a FIFO a program reads from, a device) stays
    // non-blocking, so that a reader that stops reading cannot stop the window.
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(EIO);
    }
    return file;
}

} // namespace DecodeLog

QStringList DecodeLogWriter::write(QFile &file, const QByteArray &line)
{
    const int fd = file.handle();
    int error = 0;
    if (!unfinished_.isEmpty()) {
        const int64_t n = writeAll(fd, unfinished_, error);
        unfinished_.remove(0, n);
        if (!unfinished_.isEmpty()) {
            ++lost_;
            return {};
        }
    }
    const int64_t n = writeAll(fd, line, error);
    if (n == line.size()) {
        if (!failing_)
            return {};
        failing_ = false;
        const int64_t lost = lost_;
        lost_ = 0;
        return {QStringLiteral("Writing to log file %1 again; %2 line(s) shown meanwhile are missing from it")
                    .arg(path_)
                    .arg(lost)};
    }
    if (n > 0)
        unfinished_ = line.mid(n);
    else
        ++lost_;
    if (failing_)
        return {};
    failing_ = true;
    return RecordingFile::problemLines(QStringLiteral("Could not write to log file ") + path_,
                                       RecordingFile::systemProblem(error));
}

void DecodeLogWriter::start(const QString &path)
{
    path_ = path;
    unfinished_.clear();
    lost_ = 0;
    failing_ = false;
}

QStringList DecodeLogWriter::finish()
{
    QStringList tell;
    if (failing_)
        tell = {
            QStringLiteral("Log file %1 closed; %2 line(s) shown since writing failed are missing from it")
                .arg(path_)
                .arg(lost_ + (unfinished_.isEmpty() ? 0 : 1))};
    start(QString());
    return tell;
}
