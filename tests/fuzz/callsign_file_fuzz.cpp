// The callsign file reader on arbitrary bytes: the lines do not depend on the
// pieces the file arrives in, the table holds every callsign a line gave, and
// a call to a known station is annotated.

#include "callsigns/CallsignsClass.h"
#include "fuzz_check.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The piece must be at least 1, or the loop would never advance. Empty input skips the loop and
// goes straight to finish().
QStringList linesOf(const QByteArray &bytes, qsizetype piece)
{
    QStringList lines;
    CallsignLineReader reader([&lines](const QString &line) { lines << line; });
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        reader.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    reader.finish();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // Pieces run from 1 to 7 bytes (a first byte of 9 gives 1 + 9 % 7 = 3), so line ends and
    // multi-byte characters can be split between two feeds.
    const qsizetype piece = 1 + data[0] % 7;
    const QByteArray bytes = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // The reference result comes from a single feed; the lower bound of 1 keeps the step positive
    // for an empty file.
    const QStringList whole = linesOf(bytes, std::max<qsizetype>(1, bytes.size()));
    FUZZ_CHECK(linesOf(bytes, piece) == whole);
    for (const QString &line : whole)
        FUZZ_CHECK(!line.contains(u'\n') && !line.contains(u'\r'));

    // One folder serves all inputs of the process, so the file is truncated each time to drop the
    // tail of a longer earlier input.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("calls.txt"));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    file.close();

    CallsignsClass table;
    table.ClearCallsigns();
    const CallsignReadReport report = table.ReadFromFile(path);
    FUZZ_CHECK(report.ok && report.problem.isEmpty());
    FUZZ_CHECK(report.lines == whole.size());
    // Lines repeating a key make this smaller than the line count.
    FUZZ_CHECK(report.keyCount <= std::max<int64_t>(report.lines, 0));
    for (const QString &line : whole) {
        const auto [key, entry] = parseCallsignLine(line);
        const std::optional<CallsignEntry> kept = table.entry(key);
        // Two lines may share a key, so only its presence is checked, not which line's entry was
        // kept.
        FUZZ_CHECK(kept.has_value());
        const QString call = QStringLiteral("TO ") + key;
        const QString described = table.DescribeCallsign(call, 2, 0);
        FUZZ_CHECK(described.startsWith(call));
    }
    return 0;
}
