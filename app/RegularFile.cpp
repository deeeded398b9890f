/*
 * Opens and reads files by name, turning away anything but a regular file within a byte cap. The
 * reader goes through open() for the checks on kind and size, then applies the cap again to the
 * bytes as they arrive, because the size seen at opening may be out of date by then. An empty
 * result text means success.
 */
#include "app/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// A unit is used only when it divides the size exactly, so the limit shown is never rounded:
// 1048576 gives "1 MiB", while 1536 stays "1536 bytes".
QString sizeText(qint64 bytes)
{
    if (bytes >= MiB && bytes % MiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / MiB);
    if (bytes >= KiB && bytes % KiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / KiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

Problem kindProblem(const struct stat &info)
{
    return S_ISDIR(info.st_mode) ? QStringLiteral("it is a folder")
                                 : QStringLiteral("it is not a regular file");
}

} // namespace

Problem tooLarge(qint64 cap, const QString &what)
{
    return QStringLiteral("it is larger than %1, the most %2 may hold").arg(sizeText(cap), what);
}

bool isRegular(const QString &path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

Problem open(const QString &path, qint64 cap, const QString &what, QFile &file)
{
    if (path.isEmpty())
        return qt_error_string(ENOENT);
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // Looked at before it is opened: opening a device can act on it.
    if (::stat(native.constData(), &info) != 0)
        return qt_error_string(errno);
    if (!S_ISREG(info.st_mode))
        return kindProblem(info);
    // Without blocking, in case the name has been given to a FIFO since.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return qt_error_string(errno);
    // The name may lead to another file since stat(), so the kind is checked again on the
    // descriptor, and the size tested below is that of the file actually opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return QStringLiteral("it is not a regular file");
    }
    if (info.st_size > cap) {
        ::close(fd);
        return tooLarge(cap, what);
    }
    // Reads of a regular file never wait anyway; the flag was for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success AutoCloseHandle makes `file` the owner of the descriptor; until then each failing
    // path has to close it itself.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

Problem read(const QString &path, qint64 cap, const QString &what, QByteArray &bytes,
             const std::atomic<bool> *cancel)
{
    bytes.clear();
    QFile file;
    if (Problem problem = open(path, cap, what, file); !problem.isEmpty())
        return problem;
    bytes.reserve(std::min(file.size(), cap) + 1);
    char buffer[64 * 1024];
    for (;;) {
        // Tested before each chunk of up to 64 KiB, so a stop takes effect between reads; the
        // bytes gathered so far are dropped, as on the other failures here.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            bytes.clear();
            return QStringLiteral("reading it was stopped");
        }
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            bytes.clear();
            return file.errorString();
        }
        if (n == 0)
            return {};
        bytes.append(buffer, n);
        // A file that grows while it is read is held to the same cap.
        if (bytes.size() > cap) {
            bytes.clear();
            return tooLarge(cap, what);
        }
    }
}

} // namespace RegularFile
