#pragma once

// Opening recordings safely, and saying why one cannot be decoded. A file is
// opened without ever blocking: a FIFO, a socket or a device bearing a
// recording's name is refused, never waited on.

#include "recordings/WavRecording.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

class QFile;

// Why a recording cannot be read: an error number (errno's, so the user can
// look it up) and its message.
struct RecordingProblem {
    int number = 0;
    QString message;
};

// A format, or why the recording cannot be decoded.
struct RecordingCheck {
    std::optional<WavFormat> format;
    RecordingProblem problem;
};

namespace RecordingFile {

// Opens `path` read-only into `file` when it names a regular file (a link to
// one included); otherwise `file` stays closed and the problem is returned.
std::optional<RecordingProblem> openRegular(const QString &path, QFile &file);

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

// Reads and converts a part (see WavRecording::readPart), opening the file anew.
std::optional<RecordingProblem> readPart(const QString &path, const WavFormat &format, int64_t position,
                                         uint64_t bytes, WavPart &part);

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
