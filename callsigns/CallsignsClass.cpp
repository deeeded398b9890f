#include "callsigns/CallsignsClass.h"

#include "app/FolderNames.h"
#include "app/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr QLatin1StringView HeaderWord("CALLSIGN_FILE");
const QString PartSeparator = QStringLiteral(" | ");
const QString CallsignFileKind = QStringLiteral("a callsign file");

} // namespace

QString CallsignReadReport::summaryLine() const
{
    return QString::number(lines) + QStringLiteral(" callsigns loaded from ") + fileName +
           QStringLiteral(" with a new total of ") + QString::number(keyCount) + QStringLiteral(" unique");
}

QString CallsignReadReport::failureMessage() const
{
    if (problem.isEmpty())
        return CallsignFileErrorMessage;
    return CallsignFileErrorMessage + u'\n' + fileName + QStringLiteral(": ") + problem;
}

// ---- Lines

QString CallsignLineReader::decode(QByteArrayView bytes)
{
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    // Files written by older tools in a Western code page: keep their
    // letters rather than replacement characters.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

void CallsignLineReader::feed(QByteArrayView bytes)
{
    if (headDone) {
        split(bytes);
        return;
    }
    head.append(bytes);
    if (head.size() < 3 && QByteArrayView(ByteOrderMark).startsWith(head))
        return;
    headDone = true;
    QByteArray first = std::exchange(head, {});
    if (first.startsWith(ByteOrderMark))
        first.remove(0, 3);
    split(first);
}

void CallsignLineReader::finish()
{
    if (!headDone) {
        headDone = true;
        QByteArray first = std::exchange(head, {});
        split(first == QByteArrayView(ByteOrderMark) ? QByteArray() : first);
    }
    if (!current.isEmpty())
        sink(decode(current));
    current.clear();
}

void CallsignLineReader::split(QByteArrayView bytes)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (skipLf) {
            skipLf = false;
            if (c == '\n') {
                start = i + 1;
                continue;
            }
        }
        if (c != '\n' && c != '\r')
            continue;
        current.append(bytes.sliced(start, i - start));
        sink(decode(current));
        current.clear();
        skipLf = c == '\r';
        start = i + 1;
    }
    current.append(bytes.sliced(start));
}

std::pair<QString, CallsignEntry> parseCallsignLine(const QString &line)
{
    const QList<QStringView> fields = QStringView(line).split(u'\t', Qt::SkipEmptyParts);
    CallsignEntry entry;
    if (fields.size() > 1)
        entry.organisation = fields[1].toString();
    for (qsizetype i = 2; i < fields.size(); ++i) {
        if (i > 2)
            entry.details += u'\t';
        entry.details += fields[i];
    }
    return {fields.isEmpty() ? QString() : fields[0].toString().toUpper(), std::move(entry)};
}

// ---- The table

void CallsignsClass::ClearCallsigns()
{
    dict = std::make_unique<QHash<QString, CallsignEntry>>();
}

CallsignReadReport CallsignsClass::ReadFromFile(const QString &path, const std::atomic<bool> *cancel)
{
    if (!dict)
        throw std::logic_error("A callsign file is read into a table that does not exist");
    CallsignReadReport report;
    report.fileName = QFileInfo(path).fileName();
    report.keyCount = dict->size();

    // The whole file is read before the table changes, so that a file that
    // fails half-way adds nothing. Its bytes are kept, not its parsed lines:
    // a parsed line costs tens of bytes however short it is, so a file of
    // blank lines would take gigabytes before the table folds them into one.
    QByteArray bytes;
    report.problem = RegularFile::read(path, MaxCallsignFileSize, CallsignFileKind, bytes, cancel);
    if (!report.problem.isEmpty())
        return report;

    // One key a line spares the table its growth steps; held to a million
    // all the same, since a file of blank lines gives a single key.
    dict->reserve(dict->size() + std::min<qsizetype>(bytes.count('\n'), 1 << 20));
    int64_t lines = 0;
    CallsignLineReader reader([this, &lines](const QString &line) {
        auto [key, entry] = parseCallsignLine(line);
        auto found = dict->find(key);
        if (found == dict->end()) {
            dict->insert(key, std::move(entry));
        } else {
            entry.repeated = true;
            *found = std::move(entry);
        }
        ++lines;
    });
    reader.feed(bytes);
    reader.finish();
    report.ok = true;
    report.lines = lines;
    report.keyCount = dict->size();
    return report;
}

std::optional<CallsignEntry> CallsignsClass::entry(const QString &callsign) const
{
    if (!dict)
        return std::nullopt;
    const auto found = dict->constFind(callsign.toUpper());
    if (found == dict->constEnd())
        return std::nullopt;
    return found.value();
}

QString CallsignsClass::DescribeCallsigns(const QString &message, int64_t lookup, int64_t displayFormat) const
{
    if (message.isEmpty() || !dict || lookup <= 0)
        return message;
    QStringList parts = message.split(PartSeparator);
    for (QString &part : parts)
        part = DescribeCallsign(part, lookup, displayFormat);
    return parts.join(PartSeparator);
}

QString CallsignsClass::DescribeCallsign(const QString &part, int64_t lookup, int64_t displayFormat) const
{
    if (!dict || lookup <= 0)
        return part;
    static const QLatin1StringView keywords[] = {QLatin1StringView("TO"), QLatin1StringView("TIS"),
                                                 QLatin1StringView("TWAS")};
    for (QLatin1StringView keyword : keywords) {
        const qsizetype skip = keyword.size() + 1;
        if (part.size() < skip || part.at(keyword.size()) != QLatin1Char(' ') ||
            !part.startsWith(keyword, Qt::CaseInsensitive))
            continue;
        const QString address = part.mid(skip);
        const auto found = dict->constFind(address.toUpper());
        // An unknown address keeps its blank, whatever the format.
        if (found == dict->constEnd())
            return part;
        const QString separator =
            displayFormat == TabbedCallsignFormat ? QStringLiteral("\t") : QStringLiteral(" ");
        QString out = keyword + separator + address + QStringLiteral(" { ");
        out += found->repeated ? AmbiguousCallsign : found->organisation;
        if (lookup > 1)
            out += separator + (found->repeated ? QString() : found->details);
        return out + QStringLiteral(" } ");
    }
    return part;
}

// ---- Callsign folders

bool isCallsignFileName(const QString &name)
{
    return name.size() >= 4 && name.endsWith(QLatin1StringView(".txt"), Qt::CaseInsensitive);
}

bool hasCallsignFileHeader(const QString &path)
{
    QFile file;
    // Only the first line is read, whatever the size.
    if (!RegularFile::open(path, std::numeric_limits<qint64>::max(), CallsignFileKind, file).isEmpty())
        return false;
    // The header word is ASCII: its 13 bytes after a byte-order mark decide.
    QByteArray head = file.read(3 + HeaderWord.size());
    if (head.startsWith(ByteOrderMark))
        head.remove(0, 3);
    return head.size() >= HeaderWord.size() &&
           QLatin1StringView(head.first(HeaderWord.size())).compare(HeaderWord, Qt::CaseInsensitive) == 0;
}

QStringList callsignFilesIn(const QString &folder, bool anyContent, QStringList *undecodable)
{
    QStringList files;
    const auto listing = listFolderNames(folder);
    if (!listing)
        return files;
    // By name without regard to case; hidden files are left out.
    const auto byName = [](QStringList names) {
        names.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            const int order = a.compare(b, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : a < b;
        });
        return names;
    };
    const QDir dir(folder);
    for (const QString &name : byName(listing->names)) {
        // A link to a FIFO or a device is listed among the files: it is
        // looked at, never opened.
        const QString path = dir.absoluteFilePath(name);
        if (!isCallsignFileName(name) || !RegularFile::isRegular(path))
            continue;
        if (!anyContent && !hasCallsignFileHeader(path))
            continue;
        files << path;
    }
    if (undecodable)
        for (const QString &name : byName(listing->undecodable))
            if (isCallsignFileName(name))
                *undecodable << dir.absoluteFilePath(name);
    return files;
}
