// The settings file's layout, pinned by a file that this test builds field by
// field at the offsets the format fixes, with a value in every field that no
// other field holds: reading it must put each value into its own setting, and
// writing those settings must give the same bytes again.

#include "app/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A file under construction, and what reading it must give.
class GoldenFile {
public:
    // What one field must read as. The getter returns text so that numbers, flags, colours and
    // texts fit in one list. The offset is that of the field's first byte, which for a text is its
    // length byte.
    struct Expectation {
        QString field;
        qsizetype offset;
        bool flag; // a one-byte flag, which two values cannot tell apart from its neighbours
        std::function<QString(const SettingsModel &)> actual;
        QString expected;
    };

    // Fields are only ever appended, so the current size is the offset of the next one.
    qsizetype at() const { return bytes.size(); }

    // Zeros, because that is what encode writes for reserved fields and the files are compared
    // byte for byte.
    void reservedInt32(int count) { bytes.append(QByteArray(4 * count, '\0')); }
    void reservedText() { bytes.append('\0'); }

    // The expectation is recorded before the bytes are appended, here and in the functions below,
    // so that at() still gives the field's own offset. The 64-bit types let an unsigned setting
    // above 2147483647 be given and compared without turning negative.
    void int32(const QString &field, int64_t value, std::function<int64_t(const SettingsModel &)> get)
    {
        expect(field, false, QString::number(value),
               [get](const SettingsModel &m) { return QString::number(get(m)); });
        appendLe32(value);
    }
    void flag(const QString &field, bool value, std::function<bool(const SettingsModel &)> get)
    {
        expect(field, true, flagText(value), [get](const SettingsModel &m) { return flagText(get(m)); });
        bytes.append(value ? '\1' : '\0');
    }
    // The length byte counts UTF-8 bytes, not characters, so a value may take at most 255 of them.
    void text(const QString &field, const QString &value, std::function<QString(const SettingsModel &)> get)
    {
        const QByteArray utf8 = value.toUtf8();
        expect(field, false, value, std::move(get));
        bytes.append(static_cast<char>(utf8.size()));
        bytes.append(utf8);
    }
    void colour(const QString &field, Rgb value, std::function<Rgb(const SettingsModel &)> get)
    {
        expect(field, false, colourText(value), [get](const SettingsModel &m) { return colourText(get(m)); });
        appendLe32(value.r);
        appendLe32(value.g);
        appendLe32(value.b);
    }

    QByteArray bytes;
    std::vector<Expectation> expectations;

private:
    static QString flagText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    static QString colourText(Rgb c) { return QStringLiteral("(%1, %2, %3)").arg(c.r).arg(c.g).arg(c.b); }
    void expect(const QString &field, bool isFlag, const QString &expected,
                std::function<QString(const SettingsModel &)> actual)
    {
        expectations.push_back({field, at(), isFlag, std::move(actual), expected});
    }
    // Lowest byte first. The cast keeps the low 32 bits, so -7 becomes F9 FF FF FF and 3000000001
    // keeps its unsigned pattern.
    void appendLe32(int64_t value)
    {
        const auto v = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(static_cast<char>((v >> shift) & 0xff));
    }
};

// Fields 1 to 12 lie at fixed offsets; from the text colour on, the offsets
// follow from the lengths of the texts before them.
GoldenFile buildGoldenFile()
{
    GoldenFile g;
    // A wrong offset is recorded without stopping the build; the golden test checks HasFailure()
    // before it uses the result.
    const auto fixedAt = [&g](qsizetype offset) {
        EXPECT_EQ(g.at(), offset) << "the layout's fixed offsets";
    };
    fixedAt(0);
    g.reservedInt32(1000);
    fixedAt(4000);
    g.reservedText();
    fixedAt(4001);
    g.reservedText();
    fixedAt(4002);
    g.flag("prefsInvertScrollWheelPolarity", true, [](auto &m) { return m.prefsInvertScrollWheelPolarity; });
    fixedAt(4003);
    g.flag("prefsHideTooltips", false, [](auto &m) { return m.prefsHideTooltips; });
    fixedAt(4004);
    g.reservedInt32(1);
    fixedAt(4008);
    // Numbers that have a load rule stay inside its range, or reading would correct them and the
    // file could not come back unchanged: 17 lies within 1 to 24 here, and the text size of 23 is
    // not below 6.
    g.int32("prefsNumDecoders", 17, [](auto &m) { return m.prefsNumDecoders; });
    fixedAt(4012);
    g.int32("prefsSkipAfterDecode", 40013, [](auto &m) { return m.prefsSkipAfterDecode; });
    fixedAt(4016);
    g.int32("prefsIntegrationStep", 45, [](auto &m) { return m.prefsIntegrationStep; });
    fixedAt(4020);
    g.int32("prefsAutoScroll", -7, [](auto &m) { return m.prefsAutoScroll; });
    fixedAt(4024);
    g.int32("prefsTextSize", 23, [](auto &m) { return m.prefsTextSize; });
    fixedAt(4028);
    // Eleven bytes of text after the length byte at 4028, so the text colour starts at 4040.
    g.text("prefsTextFont", QStringLiteral("Golden Sans"), [](auto &m) { return m.prefsTextFont; });
    g.colour("prefsTextColor", {11, 12, 13}, [](auto &m) { return m.prefsTextColor; });
    // Has to differ from the text colour, since an equal pair would be replaced on load. The same
    // holds for the two graph colours.
    g.colour("prefsBackgroundColor", {14, 15, 16}, [](auto &m) { return m.prefsBackgroundColor; });
    // Within the slots, the four numbers use separate ranges, such as 1000 to 1099 and 2000 to
    // 2099. A value put into the wrong slot or the wrong setting of a slot therefore shows up. The
    // getters capture i by value because they run long after this loop has ended.
    for (int i = 0; i < PrefsStoredSlots; ++i) {
        const QString slot = QStringLiteral("[%1]").arg(i);
        g.text("defaultSoundInputDevice" + slot, QStringLiteral("device %1").arg(i),
               [i](auto &m) { return m.defaultSoundInputDevice[i]; });
        g.int32("prefsSuppressBad" + slot, 1000 + i, [i](auto &m) { return m.prefsSuppressBad[i]; });
        g.int32("prefsGraphing" + slot, 2000 + i, [i](auto &m) { return m.prefsGraphing[i]; });
        g.int32("prefsSoundChannel" + slot, 3000 + i, [i](auto &m) { return m.prefsSoundChannel[i]; });
        g.text("prefsFrequency" + slot, QStringLiteral("%1.5 USB").arg(7000 + i),
               [i](auto &m) { return m.prefsFrequency[i]; });
        g.int32("prefsInputGain" + slot, 4000 + i, [i](auto &m) { return m.prefsInputGain[i]; });
    }
    g.int32("prefsMinimumSignal", 5017, [](auto &m) { return m.prefsMinimumSignal; });
    g.flag("prefsFilterNonAlphaNumeric", true, [](auto &m) { return m.prefsFilterNonAlphaNumeric; });
    g.int32("savedWidth", 1021, [](auto &m) { return m.savedWidth; });
    g.int32("savedHeight", 722, [](auto &m) { return m.savedHeight; });
    g.int32("savedXPos", -333, [](auto &m) { return m.savedXPos; });
    g.int32("savedYPos", 444, [](auto &m) { return m.savedYPos; });
    // Stored as 48 minus the setting.
    g.int32("48 - prefsMaxiumumBer", 29, [](auto &m) { return MaxBerLimit - m.prefsMaxiumumBer; });
    // Inside the allowed 1 to 10, so it loads as stored.
    g.int32("prefsEndOfTxDeadTime", 7, [](auto &m) { return m.prefsEndOfTxDeadTime; });
    g.flag("prefsParseAleWordsOnly", false, [](auto &m) { return m.prefsParseAleWordsOnly; });
    g.flag("noUpdateCheck", true, [](auto &m) { return m.noUpdateCheck; });
    // Unsigned fields hold values that a signed reading would turn negative.
    g.int32("lastUpdateCheckVersion", 3000000001LL, [](auto &m) { return m.lastUpdateCheckVersion; });
    g.flag("prefsIpcAutoConnect", false, [](auto &m) { return m.prefsIpcAutoConnect; });
    g.int32("debugSavedWidth", 611, [](auto &m) { return m.debugSavedWidth; });
    g.int32("debugSavedHeight", 412, [](auto &m) { return m.debugSavedHeight; });
    g.int32("debugSavedXPos", -13, [](auto &m) { return m.debugSavedXPos; });
    g.int32("debugSavedYPos", 14, [](auto &m) { return m.debugSavedYPos; });
    g.flag("prefsPrintDupes", true, [](auto &m) { return m.prefsPrintDupes; });
    g.int32("prefsLookupCallsigns", 2, [](auto &m) { return m.prefsLookupCallsigns; });
    g.colour("prefsGraphColor", {31, 32, 33}, [](auto &m) { return m.prefsGraphColor; });
    g.colour("prefsGraphBackgroundColor", {34, 35, 36}, [](auto &m) { return m.prefsGraphBackgroundColor; });
    g.int32("prefsMsgDisplayFormat", 4, [](auto &m) { return m.prefsMsgDisplayFormat; });
    g.flag("prefsNeatFormatting", false, [](auto &m) { return m.prefsNeatFormatting; });
    g.flag("prefsDisplayDecodingFileText", true, [](auto &m) { return m.prefsDisplayDecodingFileText; });
    g.text("prefsDefaultCallsignFile", QStringLiteral("golden calls.txt"),
           [](auto &m) { return m.prefsDefaultCallsignFile; });
    g.text("prefsLoggingQTH", QStringLiteral("JO62qm"), [](auto &m) { return m.prefsLoggingQTH; });
    g.text("prefsAutoLoggingFilePath", QStringLiteral("/golden/auto.log"),
           [](auto &m) { return m.prefsAutoLoggingFilePath; });
    g.flag("prefsAutoLog", false, [](auto &m) { return m.prefsAutoLog; });
    // Read as signed, this would be -294967294.
    g.int32("prefsReqMinNumberOfWords", 4000000002LL, [](auto &m) { return m.prefsReqMinNumberOfWords; });
    g.flag("prefsEnable24Decoders", true, [](auto &m) { return m.prefsEnable24Decoders; });
    g.text("prefsWaveMonitorDirectory", QStringLiteral("/golden/recordings"),
           [](auto &m) { return m.prefsWaveMonitorDirectory; });
    g.int32("prefsFileWaitTime", 2500000003LL, [](auto &m) { return m.prefsFileWaitTime; });
    g.flag("prefsDeleteWaveFile", false, [](auto &m) { return m.prefsDeleteWaveFile; });
    // The file ends with the last byte of this text.
    g.text("prefsCallsignsDirectory", QStringLiteral("/golden/callsigns"),
           [](auto &m) { return m.prefsCallsignsDirectory; });
    return g;
}

// The fields whose value read from `bytes` differs from what the golden file holds.
QStringList fieldsReadOtherwise(const GoldenFile &g, const SettingsModel &m)
{
    // Each entry begins with the field's name and a space, which the flag test relies on to tell
    // which setting changed.
    QStringList differ;
    for (const auto &e : g.expectations)
        if (e.actual(m) != e.expected)
            differ << e.field + QStringLiteral(" read as ") + e.actual(m) + QStringLiteral(", file holds ") +
                          e.expected;
    return differ;
}

} // namespace

// Goes through read and write on real files, so the path from disk to model and back is covered
// along with the byte format.
TEST(SettingsFileLayout, GoldenFileIsReadFieldByFieldAndWrittenBackByteForByte)
{
    const GoldenFile golden = buildGoldenFile();
    // A golden file with wrong offsets would make each later comparison meaningless.
    ASSERT_FALSE(HasFailure());

    QTemporaryDir data;
    QTemporaryDir docs;
    const QString path = SettingsFile::settingsFilePath(data.path());
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("QXV ALE")));
    {
        // The enclosing block closes the file, so its bytes are on disk before read opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(golden.bytes), golden.bytes.size());
    }

    SettingsModel m;
    ASSERT_EQ(SettingsFile::read(m, data.path(), docs.path()).outcome, SettingsFile::ReadOutcome::Loaded);
    // Joined into one text, so a failure lists all the fields that differ at once.
    EXPECT_EQ(fieldsReadOtherwise(golden, m).join(QLatin1Char('\n')).toStdString(), "");

    // With the hand-made file gone, the bytes compared below can only come from write.
    ASSERT_TRUE(QFile::remove(path));
    QString error;
    ASSERT_TRUE(SettingsFile::write(m, data.path(), &error)) << error.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray back = written.readAll();
    // Equal sizes are required first, because the loop uses the same index for both arrays.
    // Comparing byte by byte then names the offset where they part.
    ASSERT_EQ(back.size(), golden.bytes.size());
    for (qsizetype i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], golden.bytes[i]) << "first difference at offset " << i;
}

// Flags hold only two values, so the golden file cannot give each its own:
// turning one flag over must change that setting alone.
TEST(SettingsFileLayout, EachFlagIsReadFromItsOwnByte)
{
    const GoldenFile golden = buildGoldenFile();
    for (const auto &e : golden.expectations) {
        if (!e.flag)
            continue;
        // Starts from the golden bytes each time, so exactly one flag is turned over per round.
        QByteArray file = golden.bytes;
        file[e.offset] = file[e.offset] == '\0' ? '\1' : '\0';
        SettingsModel m;
        SettingsFile::decode(file, m);
        const QStringList differ = fieldsReadOtherwise(golden, m);
        // The expectations still describe the unchanged file, so the flag that was turned over
        // must be the only difference. No entry would mean the byte is ignored, two that it
        // reaches another setting as well.
        ASSERT_EQ(differ.size(), 1) << e.field.toStdString() << ": "
                                    << differ.join(QLatin1Char('\n')).toStdString();
        // The space ends the name: without it, prefsAutoLog would also match
        // prefsAutoLoggingFilePath.
        EXPECT_TRUE(differ[0].startsWith(e.field + QLatin1Char(' '))) << differ[0].toStdString();
        // Writing has to put the flag back into the same byte it was read from.
        EXPECT_EQ(SettingsFile::encode(m), file) << e.field.toStdString();
    }
}
