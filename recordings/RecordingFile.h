#pragma once

// Opening recordings safely, and saying why one cannot be decoded. A file is
// opened without ever blocking: a FIFO, a socket or a device bearing a
// recording's name is refused, never waited on.

#include "recordings/WavRecording.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QFile;

// Why a recording cannot be read: an error number (errno's, so the user can
// look it up) and its message.
struct RecordingProblem {
    int number = 0;
    QString message;
};

// Which file a name led to, and how it stood: another file put under the
// name has another device or inode, and one written anew in place another
// size or modification time.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    bool sameFile(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileIdentity &) const = default;
};

// A format, or why the recording cannot be decoded.
struct RecordingCheck {
    std::optional<WavFormat> format;
    RecordingProblem problem;
    // The file the format was read from.
    std::optional<FileIdentity> file;
};

namespace RecordingFile {

// Opens `path` read-only into `file` when it names a regular file (a link to
// one included); otherwise `file` stays closed and the problem is returned.
// `identity`, when given, is told which file was opened.
std::optional<RecordingProblem> openRegular(const QString &path, QFile &file,
                                            FileIdentity *identity = nullptr);

// The file that `path` leads to now, links resolved; none when there is none.
std::optional<FileIdentity> identityOf(const QString &path);

// Whether `path` is a recording the decoding library can take: a regular file
// of at least 1000 bytes holding a WAV format that is read.
RecordingCheck check(const QString &path);

// The part of `format`'s sample data that a read of `bytes` (0: to the end)
// from `position` covers, as file offsets [from, to).
struct Span {
    int64_t from = 0;
    int64_t to = 0;
};
Span partSpan(const WavFormat &format, int64_t position, uint64_t bytes);

// Reads and converts a part (see WavRecording::readPart), opening the file
// anew. A part of `recording` (when given) is read only from that file, not
// from another that has taken its name since; `read` is told how the file
// stood once the part was read.
std::optional<RecordingProblem> readPart(const QString &path, const WavFormat &format, int64_t position,
                                         uint64_t bytes, WavPart &part,
                                         const std::optional<FileIdentity> &recording = std::nullopt,
                                         FileIdentity *read = nullptr);

// The value a deletion returns (see FolderWatchRunner::deleteDecoded) when
// `path` no longer leads to the file as it was decoded: it is kept.
constexpr int ChangedSinceDecoded = -1;

// Deletes `path` with `remove` (0: gone, or the system's error number) when it
// still leads to the file as `decoded` says it was read; ChangedSinceDecoded
// otherwise, and when that is not known.
int removeIfAsDecoded(const QString &path, const std::optional<FileIdentity> &decoded,
                      const std::function<int(const QString &)> &remove);

// The line that says why a decoded recording was kept.
QString keptLine(const QString &path);

// Why a recording could not be read or handed on, from what was thrown.
RecordingProblem problemOf(const std::exception &e);

// An error number of the system with its message.
RecordingProblem systemProblem(int number);

// The two lines that report a problem: what failed, then "Error: " with the
// number and the message.
QStringList problemLines(const QString &whatFailed, const RecordingProblem &problem);

// A text shown as it is, except that control characters (a line end in a
// path from another program, say) are written as \n, \t or \xHH.
QString visible(const QString &text);

} // namespace RecordingFile
