#pragma once

// Reading a file from a place the user chooses, safely: whatever a name
// leads to after its links are resolved, only a regular file is opened, the
// open never waits (a FIFO with no writer, a terminal), and a file larger
// than its kind can be is refused before it fills the memory. A FIFO, a
// device or /dev/zero behind an ordinary name is never read.

#include <QByteArray>
#include <QString>

#include <atomic>

class QFile;

namespace RegularFile {

// Why a file is not read, as it ends a sentence: "it is not a regular file",
// "it is larger than 16 MiB, the most a callsign file may hold", or the
// system's message. Empty when the file was opened or read.
using Problem = QString;

// Whether `path`, links resolved, is a regular file. Looks at it only:
// nothing is opened.
bool isRegular(const QString &path);

// Opens the regular file at `path` read-only into `file`, which stays closed
// when it is anything else or holds more than `cap` bytes. `what` names the
// kind of file in the message, "a callsign file" say.
Problem open(const QString &path, qint64 cap, const QString &what, QFile &file);

// Reads the whole regular file at `path`, refusing it when it holds (or
// grows while read to) more than `cap` bytes. `cancel`, when given and set,
// stops the read as a failure.
Problem read(const QString &path, qint64 cap, const QString &what, QByteArray &bytes,
             const std::atomic<bool> *cancel = nullptr);

// The refusal of a file beyond `cap` bytes.
Problem tooLarge(qint64 cap, const QString &what);

} // namespace RegularFile
