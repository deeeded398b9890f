#include "recordings/RecordingFile.h"

#include "app/ExceptionGuard.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordingFile {

RecordingProblem systemProblem(int number)
{
    return {number, QString::fromLocal8Bit(std::strerror(number))};
}

namespace {

RecordingProblem contentProblem(const QString &message)
{
    return {EINVAL, message};
}

} // namespace

std::optional<RecordingProblem> openRegular(const QString &path, QFile &file)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO returns at once; it is refused below.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemProblem(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int number = errno;
        ::close(fd);
        return systemProblem(number);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? systemProblem(EISDIR)
                                     : contentProblem(QStringLiteral("not a regular file"));
    }
    // Reads of a regular file never block anyway; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return systemProblem(EIO);
    }
    return std::nullopt;
}

RecordingCheck check(const QString &path)
{
    QFile file;
    if (const auto problem = openRegular(path, file))
        return {std::nullopt, *problem};
    if (file.size() < WavRecording::MinAudioFileBytes)
        return {std::nullopt,
                contentProblem(QStringLiteral("the file holds %1 bytes, fewer than the %2 a recording needs")
                                   .arg(file.size())
                                   .arg(WavRecording::MinAudioFileBytes))};
    WavFormatResult read = WavRecording::readFormat(file);
    if (!read.format)
        return {std::nullopt, contentProblem(read.error)};
    return {read.format, {}};
}

Span partSpan(const WavFormat &format, int64_t position, uint64_t bytes)
{
    const int64_t from = std::max(position, format.dataOffset);
    const int64_t available = std::max<int64_t>(0, format.dataEnd() - from);
    const int64_t wanted = bytes > 0 ? int64_t(std::min<uint64_t>(bytes, uint64_t(available))) : available;
    return {from, from + wanted};
}

std::optional<RecordingProblem> readPart(const QString &path, const WavFormat &format, int64_t position,
                                         uint64_t bytes, WavPart &part)
{
    QFile file;
    if (const auto problem = openRegular(path, file))
        return problem;
    QString error;
    if (!WavRecording::readPart(file, format, position, bytes, part, &error))
        return RecordingProblem{EIO, error};
    return std::nullopt;
}

RecordingProblem problemOf(const std::exception &e)
{
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return systemProblem(ENOMEM);
    if (const auto *missing = dynamic_cast<const FunctionNotFound *>(&e))
        return {ENOSYS, missing->message()};
    return {EIO, QString::fromLocal8Bit(e.what())};
}

QStringList problemLines(const QString &whatFailed, const RecordingProblem &problem)
{
    return {whatFailed, QStringLiteral("Error: %1 %2").arg(problem.number).arg(problem.message)};
}

QString visible(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace RecordingFile
