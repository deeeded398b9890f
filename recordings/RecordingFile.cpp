/*
 * Opens, checks and reads recordings, and turns failures into an error number with a message.
 * check() and readPart() both go through openRegular() and take the file's identity from the open
 * descriptor, so it describes the file really read even if the name passes to another. That
 * identity links the steps: readPart() compares device and inode with an earlier read, while
 * removeIfAsDecoded() also compares size and modification time before deleting. Nothing is kept
 * between calls, so the caller has to carry the identity along.
 */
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

FileIdentity identityFrom(const struct stat &info)
{
    // Seconds and nanoseconds are joined in one number, 1 s and 5 ns giving 1000000005, so that
    // changes within the same second can differ.
    return {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
            int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec)};
}

} // namespace

std::optional<RecordingProblem> openRegular(const QString &path, QFile &file, FileIdentity *identity)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO returns at once; it is refused below.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemProblem(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, since close() may overwrite errno.
        const int number = errno;
        ::close(fd);
        return systemProblem(number);
    }
    // The type is asked of the open descriptor, not of the path, so the name cannot come to mean
    // another file between this test and the reads.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? systemProblem(EISDIR)
                                     : contentProblem(QStringLiteral("not a regular file"));
    }
    // Reads of a regular file never block anyway; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Once this succeeds `file` owns the descriptor and closes it; on the error paths it has to be
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return systemProblem(EIO);
    }
    if (identity)
        *identity = identityFrom(info);
    return std::nullopt;
}

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return identityFrom(info);
}

RecordingCheck check(const QString &path)
{
    QFile file;
    FileIdentity identity;
    if (const auto problem = openRegular(path, file, &identity))
        return {std::nullopt, *problem, {}};
    // From here on a refusal also carries the identity, telling the caller which file was refused.
    if (file.size() < WavRecording::MinAudioFileBytes)
        return {std::nullopt,
                contentProblem(QStringLiteral("the file holds %1 bytes, fewer than the %2 a recording needs")
                                   .arg(file.size())
                                   .arg(WavRecording::MinAudioFileBytes)),
                identity};
    WavFormatResult read = WavRecording::readFormat(file);
    if (!read.format)
        return {std::nullopt, contentProblem(read.error), identity};
    return {read.format, {}, identity};
}

Span partSpan(const WavFormat &format, int64_t position, uint64_t bytes)
{
    // With data from offset 44 to 1044, position 0 and 600 bytes give [44, 644); position 644 and
    // 600 bytes give [644, 1044), cut at the end of the data. A position past the end gives an
    // empty span.
    const int64_t from = std::max(position, format.dataOffset);
    const int64_t available = std::max<int64_t>(0, format.dataEnd() - from);
    // Compared as unsigned, so that a huge `bytes` is cut to what is available before the cast
    // could make it negative.
    const int64_t wanted = bytes > 0 ? int64_t(std::min<uint64_t>(bytes, uint64_t(available))) : available;
    return {from, from + wanted};
}

std::optional<RecordingProblem> readPart(const QString &path, const WavFormat &format, int64_t position,
                                         uint64_t bytes, WavPart &part,
                                         const std::optional<FileIdentity> &recording, FileIdentity *read)
{
    QFile file;
    FileIdentity opened;
    if (const auto problem = openRegular(path, file, &opened))
        return problem;
    // Its bytes would be taken at the offsets of the other file's format.
    if (recording && !recording->sameFile(opened))
        return RecordingProblem{
            ESTALE, QStringLiteral("another file has taken its name since its first part was read")};
    QString error;
    if (!WavRecording::readPart(file, format, position, bytes, part, &error))
        return RecordingProblem{EIO, error};
    // Asked of the descriptor again, because size and time may have moved on since the open, and
    // the path may by now lead elsewhere.
    if (read) {
        struct stat info {};
        if (::fstat(file.handle(), &info) != 0)
            return systemProblem(errno);
        *read = identityFrom(info);
    }
    return std::nullopt;
}

int removeIfAsDecoded(const QString &path, const std::optional<FileIdentity> &decoded,
                      const std::function<int(const QString &)> &remove)
{
    // Looked at right before the removal: a recorder that writes under one
    // name may have started its next recording there since.
    const auto now = identityOf(path);
    // An unknown `decoded` keeps the file. When nothing is found under the name, `remove` is still
    // called, and its result tells the caller what happened.
    if (!decoded || (now && *now != *decoded))
        return ChangedSinceDecoded;
    return remove(path);
}

QString keptLine(const QString &path)
{
    return QStringLiteral("%1 is not deleted: it has been changed or replaced since it was decoded")
        .arg(visible(path));
}

RecordingProblem problemOf(const std::exception &e)
{
    // The reference hides the thrown type, so the casts look for the two that have an error number
    // of their own; the rest become EIO with their own text.
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return systemProblem(ENOMEM);
    if (const auto *missing = dynamic_cast<const FunctionNotFound *>(&e))
        return {ENOSYS, missing->message()};
    return {EIO, QString::fromLocal8Bit(e.what())};
}

QStringList problemLines(const QString &whatFailed, const RecordingProblem &problem)
{
    // The message is put in last, so a %1 inside it is not taken for a place to fill.
    return {whatFailed, QStringLiteral("Error: %1 %2").arg(problem.number).arg(problem.message)};
}

QString visible(const QString &text)
{
    // Meant for reading, not for turning back: a backslash already in the text is left as it is.
    // Other control characters get at least two hex digits, so escape (U+001B) becomes \x1b.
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
