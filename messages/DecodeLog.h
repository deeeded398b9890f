#pragma once

// The decode log on disk. Opening never waits (a FIFO with no reader is
// refused, and writes to anything but a regular file never block the
// window), and what goes wrong is said: a log that cannot be opened, a write
// that fails (a full disk, a file size limit), and how many lines the file
// missed once writing works again. The panes show every line all along.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QFile;

namespace DecodeLog {

// Opens `path` for appending, creating it when missing. Null, with the lines
// that say why in `problem`, when it cannot.
std::unique_ptr<QFile> open(const QString &path, QStringList &problem);

} // namespace DecodeLog

// The writes to one open log.
class DecodeLogWriter {
public:
    // Appends `line` to `file`. Returns what the user must be told: nothing
    // while all goes well, two lines when writing starts to fail, one when
    // it works again. A line cut short by a failure is completed before the
    // next, so that the file never holds two lines run together.
    QStringList write(QFile &file, const QByteArray &line);
    // A log at `path` was opened.
    void start(const QString &path);
    // The log is closed: what the user must still be told (the lines it
    // missed).
    QStringList finish();

private:
    QString path_;
    QByteArray unfinished_; // the end of a line the file holds only the start of
    int64_t lost_ = 0;      // lines missing from the file since writing failed
    bool failing_ = false;
};
