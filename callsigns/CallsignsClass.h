#pragma once

// The callsign table: what the user's callsign files say about each station,
// keyed by the upper-case callsign, and the annotation of a call's addresses
// with it. Until a callsign file has been loaded there is no table, and every
// call passes unannotated.
//
// A callsign file is plain text, one station per line: fields separated by
// Tabs (empty fields skipped), the callsign first, then the organisation,
// then the details (further fields join the details, a Tab between each).
// The first line is a header beginning with "CALLSIGN_FILE"; it is read like
// any other line.

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct CallsignEntry {
    QString organisation;
    QString details;
    // More than one line (of one file or of files loaded together) gave this
    // callsign: a lookup shows it as ambiguous, whatever those lines said.
    bool repeated = false;
};

// What reading one callsign file did.
struct CallsignReadReport {
    QString fileName; // without its folder
    bool ok = false;
    int64_t lines = 0;    // every line counts, the header and blank lines included
    int64_t keyCount = 0; // distinct callsigns in the table once the file was added
    // Why the file could not be read; empty when it was.
    QString problem;

    // "6 callsigns loaded from calls.txt with a new total of 5 unique"
    QString summaryLine() const;
    // What the user is told of a file that could not be read: the message
    // every such file gets, then the file and why.
    QString failureMessage() const;
};

inline const QString CallsignFileErrorMessage = QStringLiteral("Could not find/open callsign file");
inline const QString AmbiguousCallsign = QStringLiteral("Ambiguous - multiple entries");
// The value of the default-file setting that stands for every listed file.
inline const QString LoadAllCallsignFiles = QStringLiteral("Load All");
// The row of the message-format popup whose lines are Tab-separated throughout.
constexpr int64_t TabbedCallsignFormat = 4;
// About two and a half times a file of 100,000 stations, and small enough
// that even a file of the shortest distinct callsigns makes a table of under
// half a gigabyte.
constexpr qint64 MaxCallsignFileSize = 16 * 1024 * 1024;

class CallsignsClass {
public:
    // Replaces the table by an empty one.
    void ClearCallsigns();

    // Adds every line of the file at `path` to the table, which must exist.
    // A file that is missing, is no regular file, is larger than
    // MaxCallsignFileSize or cannot be read to its end adds nothing.
    // `cancel`, when given and set, stops the read as a failure.
    CallsignReadReport ReadFromFile(const QString &path, const std::atomic<bool> *cancel = nullptr);

    // The call text with each " | "-separated part that is a TO, TIS or TWAS
    // address of a known station annotated. `lookup` is the "Callsign Info"
    // setting (0 none, 1 organisation, 2 details as well), `displayFormat`
    // the message format (4 separates with Tabs).
    QString DescribeCallsigns(const QString &message, int64_t lookup, int64_t displayFormat) const;
    // One part of a call, annotated or unchanged.
    QString DescribeCallsign(const QString &part, int64_t lookup, int64_t displayFormat) const;

    bool hasTable() const { return dict != nullptr; }
    qsizetype keyCount() const { return dict ? dict->size() : 0; }
    // The entry of a callsign, letter case ignored.
    std::optional<CallsignEntry> entry(const QString &callsign) const;

    // Puts the table of `other` in place of this one's; `other` gets this one's.
    void swapTable(CallsignsClass &other) noexcept { dict.swap(other.dict); }

private:
    std::unique_ptr<QHash<QString, CallsignEntry>> dict;
};

// The lines of a callsign file: a line ends at LF, CR LF or a lone CR; a
// UTF-8 byte-order mark at the start is dropped, and a line end after the
// last line adds no empty line. A line that is not valid UTF-8 is read as
// Latin-1. Feed the file in pieces of any size, then call finish().
class CallsignLineReader {
public:
    using LineSink = std::function<void(const QString &line)>;
    explicit CallsignLineReader(LineSink sink) : sink(std::move(sink)) {}
    void feed(QByteArrayView bytes);
    void finish();

    static QString decode(QByteArrayView bytes);

private:
    void split(QByteArrayView bytes);

    LineSink sink;
    QByteArray current; // the line so far
    QByteArray head;    // the first bytes, while they may still be a byte-order mark
    bool headDone = false;
    bool skipLf = false; // the last line ended at a CR: an LF next belongs to it
};

// One line of a callsign file as key and entry.
std::pair<QString, CallsignEntry> parseCallsignLine(const QString &line);

// Whether a folder entry's name is that of a callsign file: ".txt" at its
// end, in any letter case.
bool isCallsignFileName(const QString &name);
// Whether the file's first line begins with "CALLSIGN_FILE", letter case
// ignored. A file that cannot be read, or is no regular file, has no header.
bool hasCallsignFileHeader(const QString &path);
// The callsign files of a folder, as absolute paths sorted by name without
// regard to case: regular files (links to them included) with a callsign
// file name and, unless `anyContent`, the header line. Nothing else is
// opened, so a FIFO or a device among them costs nothing.
// Files with a callsign file name that is no valid UTF-8 cannot be opened by
// name: their paths, shown as undecodableName does, go to `undecodable`.
QStringList callsignFilesIn(const QString &folder, bool anyContent, QStringList *undecodable = nullptr);
