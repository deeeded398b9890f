#include "app/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace SettingsFile {
namespace {

class Writer {
public:
    void int32(int64_t value)
    {
        const auto v = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(static_cast<char>((v >> shift) & 0xff));
    }
    void uint32(int64_t value) { int32(value); }
    void boolean(bool value) { bytes.append(value ? '\1' : '\0'); }
    void text(const QString &value)
    {
        QByteArray utf8 = value.toUtf8();
        if (utf8.size() > 255) {
            // Cut at a character boundary: never leave half a UTF-8 sequence.
            int cut = 255;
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
};

class Reader {
public:
    explicit Reader(const QByteArray &data) : data(data) {}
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
        return static_cast<int32_t>(v);
    }
    int64_t uint32() { return static_cast<uint32_t>(int32()); }
    bool boolean() { return byte() != 0; }
    QString text()
    {
        const int n = byte();
        QByteArray raw;
        for (int i = 0; i < n && pos < data.size(); ++i)
            raw.append(static_cast<char>(byte()));
        // Past the end the remaining bytes read as nothing; keep the position honest.
        if (raw.size() < n)
            pos += n - raw.size();
        return QString::fromUtf8(raw);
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
    qsizetype pos = 0;
};

} // namespace

QByteArray encode(const SettingsModel &m)
{
    Writer w;
    for (int i = 0; i < ReservedPrefixInts; ++i)
        w.int32(0);
    w.text(QString());
    w.text(QString());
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
    Reader r(bytes);
    r.skip(ReservedPrefixInts * 4);
    r.text();
    r.text();
    m.prefsInvertScrollWheelPolarity = r.boolean();
    m.prefsHideTooltips = r.boolean();
    r.int32();
    m.prefsNumDecoders = r.int32();
    if (m.prefsNumDecoders <= 0)
        m.prefsNumDecoders = 1;
    if (m.prefsNumDecoders >= 25)
        m.prefsNumDecoders = 24;
    m.prefsSkipAfterDecode = r.int32();
    if (m.prefsSkipAfterDecode <= 0)
        m.prefsSkipAfterDecode = 10000;
    m.prefsIntegrationStep = r.int32();
    if (m.prefsIntegrationStep <= 0)
        m.prefsIntegrationStep = 1;
    m.prefsAutoScroll = r.int32();
    m.prefsTextSize = r.int32();
    if (m.prefsTextSize <= 5)
        m.prefsTextSize = 14;
    m.prefsTextFont = r.text();
    m.prefsTextColor = r.colour();
    m.prefsBackgroundColor = r.colour();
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
    m.prefsMaxiumumBer = std::clamp<int64_t>(MaxBerLimit - r.int32(), 0, MaxBerLimit);
    m.prefsEndOfTxDeadTime = r.uint32();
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
    return QDir(dataFolder).filePath(QString::fromLatin1(SettingsFolderName) + QLatin1Char('/') +
                                     QString::fromLatin1(SettingsFileName));
}

ReadResult read(SettingsModel &model, const QString &dataFolder, const QString &documentsFolder)
{
    ReadResult result;
    QDir(dataFolder).mkpath(QString::fromLatin1(SettingsFolderName));

    QString path = settingsFilePath(dataFolder);
    if (!QFileInfo::exists(path)) {
        const QString fallback = QDir(dataFolder).filePath(QString::fromLatin1(SettingsFileName));
        if (QFileInfo(fallback).isFile())
            path = fallback;
    }

    if (QFileInfo::exists(path)) {
        result.path = path;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (file.error() == QFileDevice::NoError) {
                decode(bytes, model);
                result.outcome = ReadOutcome::Loaded;
                model.fixCallsignsDirectory(documentsFolder);
                return result;
            }
        }
        result.outcome = ReadOutcome::CouldNotOpen;
    }

    // No usable file: start from the defaults, so that quitting never writes
    // a file of zeros over the user's settings.
    model.setDefaults();
    model.fixTextColours();
    model.fixGraphColours();
    model.fixCallsignsDirectory(documentsFolder);
    return result;
}

bool write(const SettingsModel &model, const QString &dataFolder, QString *error)
{
    if (!QDir(dataFolder).mkpath(QString::fromLatin1(SettingsFolderName))) {
        if (error)
            *error = QStringLiteral("Could not create the folder %1")
                         .arg(QDir(dataFolder).filePath(QString::fromLatin1(SettingsFolderName)));
        return false;
    }
    QSaveFile file(settingsFilePath(dataFolder));
    // Unbuffered, so that a short write (a full disk, a size limit) shows up
    // here rather than being lost in a flush that commit() does not check.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = encode(model);
    if (file.write(bytes) != bytes.size() || file.size() != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace SettingsFile
