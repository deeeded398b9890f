/*
 * Turns the settings model into a fixed sequence of bytes and back, and loads and saves the file
 * that holds it. No field carries a tag, so encode() and decode() must name the same fields in the
 * same order with the same widths. On loading, read() picks the file, decodes it or falls back to
 * defaults, and may hand back a backup name; write(), given such a name, moves the old file there
 * through keepAside() before saving. The model's textsAsStored links the two directions: decode()
 * fills it and encode() consults it.
 */
#include "app/SettingsFile.h"

#include "app/RegularFile.h"
#include "app/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace SettingsFile {
namespace {

// Builds the bytes in the order its methods are called. It counts the calls of text() but not of
// reservedText(), just as the Reader does, so that the same text has the same key in both.
class Writer {
public:
    explicit Writer(const QHash<int, SettingsModel::TextAsStored> &asStored) : asStored(asStored) {}
    void int32(int64_t value)
    {
        // Only the low 32 bits are kept, lowest byte first: -2 goes out as FE FF FF FF.
        const auto v = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(static_cast<char>((v >> shift) & 0xff));
    }
    void uint32(int64_t value) { int32(value); }
    void boolean(bool value) { bytes.append(value ? '\1' : '\0'); }
    void reservedText() { bytes.append('\0'); }
    void text(const QString &value)
    {
        // A text left as it was read goes back as the bytes it came from.
        const auto stored = asStored.constFind(textIndex++);
        // The comparison notices an edited text, which is then encoded afresh. The stored bytes
        // came from behind a length byte, so their count fits one again.
        if (stored != asStored.cend() && stored->text == value) {
            bytes.append(static_cast<char>(stored->bytes.size()));
            bytes.append(stored->bytes);
            return;
        }
        QByteArray utf8 = value.toUtf8();
        if (utf8.size() > MaxTextBytes) {
            // Cut at a character boundary: never leave half a UTF-8 sequence.
            int cut = MaxTextBytes;
            // utf8[cut] is the first byte to be dropped. If a two-byte character starts at index
            // 254, index 255 is a continuation byte and the cut moves back to 254.
            while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
                --cut;
            utf8.truncate(cut);
        }
        bytes.append(static_cast<char>(utf8.size()));
        bytes.append(utf8);
    }
    void colour(const Rgb &c)
    {
        int32(c.r);
        int32(c.g);
        int32(c.b);
    }
    QByteArray bytes;

private:
    const QHash<int, SettingsModel::TextAsStored> &asStored;
    int textIndex = 0;
};

// Walks the bytes once from front to back, with no failure to report: past the end each field
// reads as zero, false or empty. It keeps a reference to the data, which must outlive it.
class Reader {
public:
    Reader(const QByteArray &data, QHash<int, SettingsModel::TextAsStored> &asStored)
        : data(data), asStored(asStored)
    {
    }
    uint8_t byte()
    {
        if (pos >= data.size()) {
            ++pos;
            return 0;
        }
        return static_cast<uint8_t>(data[pos++]);
    }
    int64_t int32()
    {
        uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8)
            v |= static_cast<uint32_t>(byte()) << shift;
        // The signed cast brings negative numbers back: FF FF FF FF reads as -1 here and as
        // 4294967295 through uint32().
        return static_cast<int32_t>(v);
    }
    int64_t uint32() { return static_cast<uint32_t>(int32()); }
    bool boolean() { return byte() != 0; }
    void reservedText() { skip(byte()); }
    QString text()
    {
        const int n = byte();
        // A text that the end of the file cuts short reads as empty, like the
        // fields after it: its first bytes alone would be some other text
        // (a folder "/home/me/call" where "/home/me/calls" was stored).
        const QByteArray raw = pos + n <= data.size() ? data.mid(pos, n) : QByteArray();
        // Moves by the full stored length even when the text was cut short, which puts the
        // position past the end, so that the fields after it read as zero rather than as leftover
        // text bytes.
        pos += n;
        QString value = QString::fromUtf8(raw);
        // Invalid UTF-8 decodes to replacement characters, so a lone byte FF would be saved as EF
        // BF BD. Only texts that fail this round trip are remembered.
        if (value.toUtf8() != raw)
            asStored.insert(textIndex, {value, raw});
        ++textIndex;
        return value;
    }
    Rgb colour()
    {
        Rgb c;
        c.r = static_cast<int>(std::clamp<int64_t>(int32(), 0, 255));
        c.g = static_cast<int>(std::clamp<int64_t>(int32(), 0, 255));
        c.b = static_cast<int>(std::clamp<int64_t>(int32(), 0, 255));
        return c;
    }
    void skip(qsizetype n) { pos += n; }

private:
    const QByteArray &data;
    QHash<int, SettingsModel::TextAsStored> &asStored;
    qsizetype pos = 0;
    int textIndex = 0;
};

} // namespace

QByteArray encode(const SettingsModel &m)
{
    Writer w(m.textsAsStored);
    // 1000 zero integers, 4000 bytes, which decode() skips unread; read() takes a file no longer
    // than this block to hold no settings.
    for (int i = 0; i < ReservedPrefixInts; ++i)
        w.int32(0);
    w.reservedText();
    w.reservedText();
    w.boolean(m.prefsInvertScrollWheelPolarity);
    w.boolean(m.prefsHideTooltips);
    w.int32(0);
    w.int32(m.prefsNumDecoders);
    w.int32(m.prefsSkipAfterDecode);
    w.int32(m.prefsIntegrationStep);
    w.int32(m.prefsAutoScroll);
    w.int32(m.prefsTextSize);
    w.text(m.prefsTextFont);
    w.colour(m.prefsTextColor);
    w.colour(m.prefsBackgroundColor);
    // Slots 0 to 99 only: the arrays' last element is not stored, and another count would shift
    // every later field.
    for (int i = 0; i < PrefsStoredSlots; ++i) {
        w.text(m.defaultSoundInputDevice[i]);
        w.int32(m.prefsSuppressBad[i]);
        w.int32(m.prefsGraphing[i]);
        w.int32(m.prefsSoundChannel[i]);
        w.text(m.prefsFrequency[i]);
        w.int32(m.prefsInputGain[i]);
    }
    w.int32(m.prefsMinimumSignal);
    w.boolean(m.prefsFilterNonAlphaNumeric);
    w.int32(m.savedWidth);
    w.int32(m.savedHeight);
    w.int32(m.savedXPos);
    w.int32(m.savedYPos);
    // Stored as the distance below the limit: 48 goes out as 0 and 40 as 8.
    w.int32(static_cast<int32_t>(MaxBerLimit - static_cast<int32_t>(m.prefsMaxiumumBer)));
    w.uint32(m.prefsEndOfTxDeadTime);
    w.boolean(m.prefsParseAleWordsOnly);
    w.boolean(m.noUpdateCheck);
    w.uint32(m.lastUpdateCheckVersion);
    w.boolean(m.prefsIpcAutoConnect);
    w.int32(m.debugSavedWidth);
    w.int32(m.debugSavedHeight);
    w.int32(m.debugSavedXPos);
    w.int32(m.debugSavedYPos);
    w.boolean(m.prefsPrintDupes);
    w.int32(m.prefsLookupCallsigns);
    w.colour(m.prefsGraphColor);
    w.colour(m.prefsGraphBackgroundColor);
    w.int32(m.prefsMsgDisplayFormat);
    w.boolean(m.prefsNeatFormatting);
    w.boolean(m.prefsDisplayDecodingFileText);
    w.text(m.prefsDefaultCallsignFile);
    w.text(m.prefsLoggingQTH);
    w.text(m.prefsAutoLoggingFilePath);
    w.boolean(m.prefsAutoLog);
    w.uint32(m.prefsReqMinNumberOfWords);
    w.boolean(m.prefsEnable24Decoders);
    w.text(m.prefsWaveMonitorDirectory);
    // The field is unsigned: a negative wait would read back as about 136 years.
    w.uint32(std::max<int64_t>(m.prefsFileWaitTime, 0));
    w.boolean(m.prefsDeleteWaveFile);
    w.text(m.prefsCallsignsDirectory);
    return w.bytes;
}

void decode(const QByteArray &bytes, SettingsModel &m)
{
    m.textsAsStored.clear();
    Reader r(bytes, m.textsAsStored);
    r.skip(ReservedPrefixInts * 4);
    r.reservedText();
    r.reservedText();
    m.prefsInvertScrollWheelPolarity = r.boolean();
    m.prefsHideTooltips = r.boolean();
    r.int32();
    m.prefsNumDecoders = r.int32();
    // Keeps the count within 1 to 24. Like the other load rules here, it also covers a file that
    // ends early, where the number reads as 0.
    if (m.prefsNumDecoders <= 0)
        m.prefsNumDecoders = 1;
    if (m.prefsNumDecoders >= 25)
        m.prefsNumDecoders = 24;
    m.prefsSkipAfterDecode = r.int32();
    if (m.prefsSkipAfterDecode <= 0)
        m.prefsSkipAfterDecode = 10000;
    m.prefsIntegrationStep = r.int32();
    // This replacement differs from the first-run value: a stored 0 becomes 1, whereas
    // setDefaults() gives 30.
    if (m.prefsIntegrationStep <= 0)
        m.prefsIntegrationStep = 1;
    m.prefsAutoScroll = r.int32();
    m.prefsTextSize = r.int32();
    if (m.prefsTextSize <= 5)
        m.prefsTextSize = 14;
    m.prefsTextFont = r.text();
    m.prefsTextColor = r.colour();
    m.prefsBackgroundColor = r.colour();
    // Needs both colours read first. In a file that ends before them both come out black, and the
    // result is black text on white.
    m.fixTextColours();
    for (int i = 0; i < PrefsStoredSlots; ++i) {
        m.defaultSoundInputDevice[i] = r.text();
        m.prefsSuppressBad[i] = r.int32();
        m.prefsGraphing[i] = r.int32();
        m.prefsSoundChannel[i] = r.int32();
        m.prefsFrequency[i] = r.text();
        m.prefsInputGain[i] = r.int32();
    }
    m.prefsMinimumSignal = r.int32();
    m.prefsFilterNonAlphaNumeric = r.boolean();
    m.savedWidth = r.int32();
    m.savedHeight = r.int32();
    m.savedXPos = r.int32();
    m.savedYPos = r.int32();
    // Undoes the subtraction in encode() and limits the result: a stored 8 gives 40, 60 gives -12
    // and so 0, and a missing field gives the full 48.
    m.prefsMaxiumumBer = std::clamp<int64_t>(MaxBerLimit - r.int32(), 0, MaxBerLimit);
    m.prefsEndOfTxDeadTime = r.uint32();
    // Ends up within 1 to 10. The field is unsigned, so a stored -1 reads as 4294967295 and
    // becomes 10, not 1.
    if (m.prefsEndOfTxDeadTime == 0)
        m.prefsEndOfTxDeadTime = 1;
    if (m.prefsEndOfTxDeadTime >= 10)
        m.prefsEndOfTxDeadTime = 10;
    m.prefsParseAleWordsOnly = r.boolean();
    m.noUpdateCheck = r.boolean();
    m.lastUpdateCheckVersion = r.uint32();
    m.prefsIpcAutoConnect = r.boolean();
    m.debugSavedWidth = r.int32();
    m.debugSavedHeight = r.int32();
    m.debugSavedXPos = r.int32();
    m.debugSavedYPos = r.int32();
    m.prefsPrintDupes = r.boolean();
    m.prefsLookupCallsigns = r.int32();
    m.prefsGraphColor = r.colour();
    m.prefsGraphBackgroundColor = r.colour();
    m.fixGraphColours();
    m.prefsMsgDisplayFormat = r.int32();
    m.prefsNeatFormatting = r.boolean();
    m.prefsDisplayDecodingFileText = r.boolean();
    m.prefsDefaultCallsignFile = r.text();
    m.prefsLoggingQTH = r.text();
    m.prefsAutoLoggingFilePath = r.text();
    m.prefsAutoLog = r.boolean();
    m.prefsReqMinNumberOfWords = r.uint32();
    if (m.prefsReqMinNumberOfWords == 0)
        m.prefsReqMinNumberOfWords = 1;
    m.prefsEnable24Decoders = r.boolean();
    m.prefsWaveMonitorDirectory = r.text();
    m.prefsFileWaitTime = r.uint32();
    m.prefsDeleteWaveFile = r.boolean();
    m.prefsCallsignsDirectory = r.text();
}

QString settingsFilePath(const QString &dataFolder)
{
    return QDir(dataFolder)
        .filePath(QString::fromLatin1(SettingsFolderName) + QLatin1Char('/') +
                  QString::fromLatin1(SettingsFileName));
}

// Tries the subfolder first and the folder above it only when nothing bears the first name, so an
// unusable primary file is reported rather than passed over for the fallback. decode() runs only
// once the whole file has been read and found long enough.
ReadResult read(SettingsModel &model, const QString &dataFolder, const QString &documentsFolder)
{
    ReadResult result;
    model.textsAsStored.clear();
    QDir(dataFolder).mkpath(QString::fromLatin1(SettingsFolderName));

    const QString primary = settingsFilePath(dataFolder);
    QString path = primary;
    // A link that leads nowhere counts as found, so it ends as CouldNotOpen instead of being
    // mistaken for a first run.
    bool found = existsOrIsLink(path);
    if (!found) {
        const QString fallback = QDir(dataFolder).filePath(QString::fromLatin1(SettingsFileName));
        found = existsOrIsLink(fallback);
        if (found)
            path = fallback;
    }

    if (found) {
        result.path = path;
        QByteArray bytes;
        result.problem = RegularFile::read(path, MaxFileSize, QStringLiteral("a settings file"), bytes);
        if (!result.problem.isEmpty()) {
            result.outcome = ReadOutcome::CouldNotOpen;
        } else if (bytes.size() <= ReservedPrefixInts * 4) {
            // Read as it stands, such a file would give zeros everywhere: the
            // gain at 0 and the character filter off among them.
            result.outcome = ReadOutcome::HoldsNoSettings;
            result.problem =
                bytes.isEmpty()
                    ? QStringLiteral("it is empty")
                    : QStringLiteral("it ends after %1 bytes, before any setting").arg(bytes.size());
        } else {
            decode(bytes, model);
            result.outcome = ReadOutcome::Loaded;
            model.fixCallsignsDirectory(documentsFolder);
            return result;
        }
        // Only the file in the folder is ever written over; an empty one holds nothing to keep.
        if (path == primary && !(result.outcome == ReadOutcome::HoldsNoSettings && bytes.isEmpty()))
            result.backupPath = freeNameBeside(primary, QStringLiteral(".bak"));
    }

    // No usable file: start from the defaults, so that quitting never writes
    // a file of zeros over the user's settings.
    model.setDefaults();
    model.fixTextColours();
    model.fixGraphColours();
    model.fixCallsignsDirectory(documentsFolder);
    return result;
}

QString readMessage(const ReadResult &result)
{
    if (result.outcome == ReadOutcome::Loaded || result.outcome == ReadOutcome::NoFile)
        return QString();
    QString text =
        QStringLiteral("Could not open settings\n\n%1: %2.\n\nThe settings start from their defaults.")
            .arg(QDir::toNativeSeparators(result.path), result.problem);
    if (!result.backupPath.isEmpty())
        text += QStringLiteral(" The file will be kept as \"%1\" when the settings are next saved.")
                    .arg(QDir::toNativeSeparators(result.backupPath));
    return text;
}

// Each attempt either moves the file, fails for good, or finds the name taken and goes on to
// another; `error` is set only on failure and holds an errno value.
QString keepAside(const QString &path, const QString &backup, int &error)
{
    QString target = backup;
    const QByteArray from = QFile::encodeName(path);
    // The move itself refuses a taken name: another copy of the program may
    // keep its own file under it between any look and the move.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QByteArray to = QFile::encodeName(target);
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that kind of move: a new link refuses a
            // taken name too, and where there are no links, a look first.
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
            else if (errno != EEXIST && errno != ENOENT) {
                // link() failed for a reason other than a taken name or a missing file. Setting
                // EEXIST here sends a taken name down the same retry path as the refusals above;
                // otherwise a plain rename() is used.
                if (existsOrIsLink(target))
                    errno = EEXIST;
                else
                    result = ::rename(from.constData(), to.constData());
            }
        }
        if (result == 0)
            return target;
        if (errno != EEXIST) {
            error = errno;
            return {};
        }
        // This name is only looked up, not claimed, so the next move may be refused as well and
        // the loop goes round again.
        target = freeNameBeside(path, QStringLiteral(".bak"));
    }
    error = EEXIST;
    return {};
}

bool write(const SettingsModel &model, const QString &dataFolder, QString *error, const QString &keepFirstAs)
{
    if (!QDir(dataFolder).mkpath(QString::fromLatin1(SettingsFolderName))) {
        if (error)
            *error = QStringLiteral("Could not create the folder %1")
                         .arg(QDir(dataFolder).filePath(QString::fromLatin1(SettingsFolderName)));
        return false;
    }
    const QString path = settingsFilePath(dataFolder);
    // With nothing at the path there is nothing to keep. When the move fails nothing is written,
    // so the unreadable file stays where it is.
    if (!keepFirstAs.isEmpty() && existsOrIsLink(path)) {
        int number = 0;
        if (keepAside(path, keepFirstAs, number).isEmpty()) {
            if (error)
                *error = QStringLiteral("Could not keep the unreadable settings file as %1: %2")
                             .arg(QDir::toNativeSeparators(keepFirstAs), qt_error_string(number));
            return false;
        }
    }
    const QString failure = saveWholeFile(path, encode(model));
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

} // namespace SettingsFile
