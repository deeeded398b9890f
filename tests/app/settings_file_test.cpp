/*
 * Checks the settings file's byte format and its handling on disk. Some tests stay in memory: they
 * encode a model, patch, cut or replace bytes, decode the result and compare fields or a second
 * encoding. The folder tests go through read and write in temporary folders, with a file that is
 * missing, cut off or unreadable and a write that fails. Decoding corrects values outside their
 * range, so tests that expect a value back unchanged pick one the rules leave alone. A backup path
 * named by read has to be handed to write, which moves the old file there.
 */
#include "../fakes/FileSizeLimit.h"
#include "app/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

namespace {

// Reads four bytes, lowest first, as a signed number. Each byte passes through uint8_t before it
// is widened, because a plain char holding 0xff may be negative and would set all the bits above
// it too. FD FF FF FF gives -3.
int32_t le32(const QByteArray &b, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

// Overwrites four bytes in place, so at + 3 must lie inside the array and the file keeps its
// length. The 64-bit parameter takes both -3 and 4000000000; the cast keeps the low 32 bits,
// stored as FD FF FF FF and 00 28 6B EE.
void putLe32(QByteArray &b, qsizetype at, int64_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

SettingsModel defaults()
{
    SettingsModel m;
    m.setDefaults();
    m.fixTextColours();
    m.fixGraphColours();
    return m;
}

// Offsets after the slot records, for a file whose texts are all empty.
constexpr qsizetype SlotsStart = 4029 + 24;
// A slot with empty texts takes 18 bytes: two length bytes and four 32-bit numbers. The slots
// therefore run from 4053 up to, but not including, 5853.
constexpr qsizetype AfterSlots = SlotsStart + 100 * 18;
// The minimum signal (4 bytes), the filter flag (1) and the four window values (16) come first,
// which puts this field at 5874 and the dead time at 5878.
constexpr qsizetype MaxBerField = AfterSlots + 4 + 1 + 16;
constexpr qsizetype DeadTimeField = MaxBerField + 4;

} // namespace

// While all texts are empty, each field has a fixed offset and can be checked in the raw bytes.
// The tests that patch numbers by offset rely on this layout.
TEST(SettingsFile, EmptyTextsGiveTheFixedLayout)
{
    SettingsModel m = defaults();
    // A directory left in here would add its own bytes, and the size would no longer be
    // EmptyFileSize.
    m.prefsCallsignsDirectory.clear();
    m.prefsNumDecoders = 7;
    m.prefsTextColor = {18, 52, 86};
    const QByteArray file = SettingsFile::encode(m);

    ASSERT_EQ(file.size(), SettingsFile::EmptyFileSize);
    // The reserved block of 4000 bytes, then the length bytes of two empty reserved texts.
    EXPECT_EQ(file.left(4002), QByteArray(4002, '\0'));
    EXPECT_EQ(le32(file, 4008), 7);
    EXPECT_EQ(le32(file, 4012), 10000);
    // Text colour right after the empty font text at 4028.
    EXPECT_EQ(le32(file, 4029), 18);
    EXPECT_EQ(le32(file, 4033), 52);
    EXPECT_EQ(le32(file, 4037), 86);
    // Maximum BER is stored inverted.
    EXPECT_EQ(le32(file, MaxBerField), 0);
}

// The numbers lie inside the ranges that the load rules allow; otherwise decoding would correct
// them and the two encodings would differ.
TEST(SettingsFile, RoundTripKeepsEveryValue)
{
    SettingsModel m = defaults();
    m.prefsInvertScrollWheelPolarity = true;
    m.prefsHideTooltips = true;
    m.prefsNumDecoders = 3;
    m.prefsSkipAfterDecode = 1234;
    m.prefsIntegrationStep = 7;
    m.prefsAutoScroll = -5;
    m.prefsTextSize = 18;
    m.prefsTextFont = QStringLiteral("DejaVu Sans Mono");
    m.prefsTextColor = {1, 2, 3};
    m.prefsBackgroundColor = {250, 251, 252};
    m.prefsMinimumSignal = 5555;
    m.prefsFilterNonAlphaNumeric = false;
    m.savedWidth = 1000;
    m.savedHeight = 600;
    m.savedXPos = -20;
    m.savedYPos = 40;
    // Stored as 48 - 10 = 38 and turned back on load.
    m.prefsMaxiumumBer = 10;
    m.prefsEndOfTxDeadTime = 9;
    m.prefsParseAleWordsOnly = false;
    m.noUpdateCheck = true;
    m.lastUpdateCheckVersion = 102;
    m.prefsIpcAutoConnect = true;
    m.debugSavedWidth = 300;
    m.debugSavedHeight = 200;
    m.debugSavedXPos = 5;
    m.debugSavedYPos = 6;
    m.prefsPrintDupes = false;
    m.prefsLookupCallsigns = 2;
    m.prefsGraphColor = {9, 8, 7};
    m.prefsGraphBackgroundColor = {1, 1, 1};
    m.prefsMsgDisplayFormat = 4;
    m.prefsNeatFormatting = true;
    m.prefsDisplayDecodingFileText = true;
    m.prefsDefaultCallsignFile = QStringLiteral("Load All");
    m.prefsLoggingQTH = QStringLiteral("Zürich");
    m.prefsAutoLoggingFilePath = QStringLiteral("/home/x/ale.log");
    m.prefsAutoLog = true;
    m.prefsReqMinNumberOfWords = 500;
    m.prefsEnable24Decoders = true;
    m.prefsWaveMonitorDirectory = QStringLiteral("/srv/rec");
    m.prefsFileWaitTime = 12;
    m.prefsDeleteWaveFile = true;
    m.prefsCallsignsDirectory = QStringLiteral("/home/x/calls");
    for (int i = 0; i < PrefsStoredSlots; ++i) {
        m.defaultSoundInputDevice[i] = QStringLiteral("dev %1").arg(i);
        m.prefsSuppressBad[i] = i % 2;
        m.prefsGraphing[i] = (i + 1) % 2;
        m.prefsSoundChannel[i] = i % 2;
        m.prefsFrequency[i] = QStringLiteral("%1 USB").arg(7000 + i);
        m.prefsInputGain[i] = i;
    }

    SettingsModel back;
    SettingsFile::decode(SettingsFile::encode(m), back);

    // Comparing the encodings covers the stored fields in one step. The checks after it look at a
    // few settings directly.
    EXPECT_EQ(SettingsFile::encode(back), SettingsFile::encode(m));
    EXPECT_EQ(back.prefsLoggingQTH, m.prefsLoggingQTH);
    EXPECT_EQ(back.prefsFrequency[99], QStringLiteral("7099 USB"));
    EXPECT_EQ(back.prefsMaxiumumBer, 10);
    // Stored as EC FF FF FF, which has to be read as signed: unsigned it would be 4294967276.
    EXPECT_EQ(back.savedXPos, -20);
    // Element 100 is never stored.
    EXPECT_TRUE(back.prefsFrequency[100].isEmpty());
    EXPECT_EQ(back.prefsInputGain[100], 0);
}

// One stored number and the setting it must load as. The offset has to name a 32-bit field in a
// file with empty texts, and the getter widens its result to int64_t so that all rows share one
// type.
struct LoadRuleCase {
    const char *name;
    qsizetype offset;
    int64_t stored;
    std::function<int64_t(const SettingsModel &)> field;
    int64_t expected;
};

TEST(SettingsFile, LoadRules)
{
    const auto decoders = [](const SettingsModel &m) { return m.prefsNumDecoders; };
    const auto skip = [](const SettingsModel &m) { return m.prefsSkipAfterDecode; };
    const auto step = [](const SettingsModel &m) { return m.prefsIntegrationStep; };
    const auto size = [](const SettingsModel &m) { return m.prefsTextSize; };
    const auto ber = [](const SettingsModel &m) { return m.prefsMaxiumumBer; };
    const auto dead = [](const SettingsModel &m) { return m.prefsEndOfTxDeadTime; };
    // The rows sit around the edges of each range. Decoders are held within 1 to 24, while a text
    // size of 5 becomes 14, not the nearest allowed 6. The maximum BER is 48 minus the stored
    // number, held within 0 to 48: 60 gives -12 and so 0, -5 gives 53 and so 48. The dead time
    // stops at 10 even for 4000000000; read as signed, that number would be negative and end up at
    // the lower limit instead.
    const LoadRuleCase cases[] = {
        {"decoders 0", 4008, 0, decoders, 1},
        {"decoders -3", 4008, -3, decoders, 1},
        {"decoders 24", 4008, 24, decoders, 24},
        {"decoders 25", 4008, 25, decoders, 24},
        {"decoders 1000", 4008, 1000, decoders, 24},
        {"skip 0", 4012, 0, skip, 10000},
        {"skip -1", 4012, -1, skip, 10000},
        {"step 0", 4016, 0, step, 1},
        {"step -7", 4016, -7, step, 1},
        {"text size 5", 4024, 5, size, 14},
        {"text size 6", 4024, 6, size, 6},
        {"ber stored 0", MaxBerField, 0, ber, 48},
        {"ber stored 48", MaxBerField, 48, ber, 0},
        {"ber stored 60", MaxBerField, 60, ber, 0},
        {"ber stored -5", MaxBerField, -5, ber, 48},
        {"dead time 0", DeadTimeField, 0, dead, 1},
        {"dead time 9", DeadTimeField, 9, dead, 9},
        {"dead time 10", DeadTimeField, 10, dead, 10},
        {"dead time 4e9", DeadTimeField, 4000000000LL, dead, 10},
    };
    SettingsModel base = defaults();
    base.prefsCallsignsDirectory.clear();
    const QByteArray file = SettingsFile::encode(base);
    for (const auto &c : cases) {
        // Each case patches its own copy, so one bad value cannot reach the next case.
        QByteArray f = file;
        putLe32(f, c.offset, c.stored);
        SettingsModel m;
        SettingsFile::decode(f, m);
        EXPECT_EQ(c.field(m), c.expected) << c.name;
    }
}

// Equal foreground and background colours would make the text or the graph invisible. Both colours
// of such a pair are replaced, not just one: black on white for the text, green on black for the
// graph.
TEST(SettingsFile, MinimumWordsAndEqualColoursAreFixedOnLoad)
{
    SettingsModel m = defaults();
    m.prefsReqMinNumberOfWords = 0;
    m.prefsTextColor = {10, 10, 10};
    m.prefsBackgroundColor = {10, 10, 10};
    m.prefsGraphColor = {5, 6, 7};
    m.prefsGraphBackgroundColor = {5, 6, 7};
    SettingsModel back;
    SettingsFile::decode(SettingsFile::encode(m), back);
    EXPECT_EQ(back.prefsReqMinNumberOfWords, 1);
    EXPECT_EQ(back.prefsTextColor, (Rgb{0, 0, 0}));
    EXPECT_EQ(back.prefsBackgroundColor, (Rgb{255, 255, 255}));
    EXPECT_EQ(back.prefsGraphColor, (Rgb{0, 255, 0}));
    EXPECT_EQ(back.prefsGraphBackgroundColor, (Rgb{0, 0, 0}));

    // Colours that differ in one component load as stored.
    m.prefsTextColor = {10, 10, 11};
    // The model still holds the replaced colours from the first load, so decoding has to overwrite
    // them.
    SettingsFile::decode(SettingsFile::encode(m), back);
    EXPECT_EQ(back.prefsTextColor, (Rgb{10, 10, 11}));
}

// The length in front of a text is a single byte, so 255 bytes of UTF-8 are the most it can
// announce. Cutting the two-byte character in half would leave an invalid sequence, so it is
// dropped whole and 254 bytes remain.
TEST(SettingsFile, TextsAreCutAtACharacterBoundary)
{
    SettingsModel m = defaults();
    // Exactly at the limit, so nothing may be cut here.
    m.prefsLoggingQTH = QString(255, QLatin1Char('q'));
    // 254 ASCII bytes then a two-byte character: keeping it would need 256 bytes.
    m.prefsAutoLoggingFilePath = QString(254, QLatin1Char('a')) + QStringLiteral("é");
    SettingsModel back;
    SettingsFile::decode(SettingsFile::encode(m), back);
    EXPECT_EQ(back.prefsLoggingQTH, m.prefsLoggingQTH);
    EXPECT_EQ(back.prefsAutoLoggingFilePath, QString(254, QLatin1Char('a')));
    // The fields after the cut text stay in step.
    EXPECT_EQ(back.prefsCallsignsDirectory, m.prefsCallsignsDirectory);
}

// The file holds this time as an unsigned 32-bit number. Stored as it is, -3 would come back as
// 4294967293.
TEST(SettingsFile, NegativeFileWaitTimeIsStoredAsZero)
{
    SettingsModel m = defaults();
    m.prefsFileWaitTime = -3;
    SettingsModel back;
    SettingsFile::decode(SettingsFile::encode(m), back);
    EXPECT_EQ(back.prefsFileWaitTime, 0);
}

// Fields past the end read as zero and then pass through the same rules as stored zeros. A BER
// field of 0 therefore means 48, the dead time and the minimum word count rise to 1, and two graph
// colours that are both black count as equal and are replaced.
TEST(SettingsFile, FileEndingAfterTheSlotRecordsReadsZerosThroughTheRules)
{
    SettingsModel m = defaults();
    m.prefsCallsignsDirectory.clear();
    // These 5853 bytes end right after the gain of slot 99, so the last slot is still complete.
    const QByteArray truncated = SettingsFile::encode(m).left(AfterSlots);
    SettingsModel back;
    SettingsFile::decode(truncated, back);
    // Decoding does not know the documents folder. This separate step fills in the default
    // directory when none was loaded.
    back.fixCallsignsDirectory(QStringLiteral("/docs"));
    EXPECT_EQ(back.prefsMinimumSignal, 0);
    EXPECT_FALSE(back.prefsFilterNonAlphaNumeric);
    EXPECT_EQ(back.prefsMaxiumumBer, 48);
    EXPECT_EQ(back.prefsEndOfTxDeadTime, 1);
    EXPECT_FALSE(back.prefsParseAleWordsOnly);
    EXPECT_FALSE(back.prefsPrintDupes);
    EXPECT_EQ(back.prefsReqMinNumberOfWords, 1);
    EXPECT_EQ(back.prefsGraphColor, (Rgb{0, 255, 0}));
    EXPECT_EQ(back.prefsCallsignsDirectory, QStringLiteral("/docs/ale_callsigns"));
    EXPECT_EQ(back.prefsInputGain[99], 100);
}

// A path kept in part, such as /home/me/call, would look like a proper setting but name another
// folder. It is dropped instead, and the default directory takes its place.
TEST(SettingsFile, ATextCutShortByTheEndOfTheFileReadsAsEmpty)
{
    SettingsModel m = defaults();
    m.prefsCallsignsDirectory = QStringLiteral("/home/me/calls");
    const QByteArray whole = SettingsFile::encode(m);
    const qsizetype at = whole.indexOf("/home/me/calls");
    ASSERT_GT(at, 0);
    // The path has 14 bytes and ends the file. The cuts leave 13 and 1 of them, while the length
    // byte in front still says 14.
    for (const qsizetype cut : {qsizetype(1), qsizetype(13)}) {
        SCOPED_TRACE(cut);
        SettingsModel back;
        SettingsFile::decode(whole.left(at + 14 - cut), back);
        back.fixCallsignsDirectory(QStringLiteral("/docs"));
        EXPECT_EQ(back.prefsCallsignsDirectory, QStringLiteral("/docs/ale_callsigns"));
    }
    // Whole, it reads back as written.
    SettingsModel back;
    SettingsFile::decode(whole.left(at + 14), back);
    EXPECT_EQ(back.prefsCallsignsDirectory, QStringLiteral("/home/me/calls"));
}

// The two reserved texts grow from nothing to 40 bytes each, which moves all later fields by 80
// bytes. Decoding has to follow their length bytes; jumping to offset 4002 would land inside the
// first text.
TEST(SettingsFile, ReservedFieldsAreSkipped)
{
    SettingsModel m = defaults();
    const QByteArray plain = SettingsFile::encode(m);
    QByteArray noisy;
    noisy.append(QByteArray(4000, '\x5a'));
    noisy.append(char(40)).append(QByteArray(40, 'r'));
    noisy.append(char(40)).append(QByteArray(40, 's'));
    noisy.append(plain.mid(4002, 2));
    // Appended as a C string, which works because none of the four bytes is zero and ends it
    // early.
    noisy.append("\x01\x02\x03\x04");
    noisy.append(plain.mid(4008));
    SettingsModel a;
    SettingsModel b;
    SettingsFile::decode(plain, a);
    SettingsFile::decode(noisy, b);
    EXPECT_EQ(SettingsFile::encode(a), SettingsFile::encode(b));
}

// Each test gets its own pair of empty temporary folders, which are removed together with the
// fixture. The settings go below data; docs is where the default callsigns directory is placed.
class SettingsFolder : public ::testing::Test {
protected:
    QTemporaryDir data;
    QTemporaryDir docs;
    QString prefsPath() const { return SettingsFile::settingsFilePath(data.path()); }
};

// A first start is not an error: the model gets its defaults and the folder is made ready, but no
// file appears until something is written.
TEST_F(SettingsFolder, NoFileGivesDefaultsAndCreatesTheFolder)
{
    SettingsModel m;
    const auto result = SettingsFile::read(m, data.path(), docs.path());
    EXPECT_EQ(result.outcome, SettingsFile::ReadOutcome::NoFile);
    EXPECT_TRUE(QDir(data.filePath(QStringLiteral("QXV ALE"))).exists());
    EXPECT_FALSE(QFile::exists(prefsPath()));
    EXPECT_EQ(m.prefsNumDecoders, 1);
    EXPECT_EQ(m.prefsSkipAfterDecode, 10000);
    EXPECT_EQ(m.prefsIntegrationStep, 30);
    EXPECT_EQ(m.prefsMinimumSignal, 1000);
    EXPECT_EQ(m.prefsMaxiumumBer, 48);
    EXPECT_EQ(m.prefsEndOfTxDeadTime, 3);
    EXPECT_TRUE(m.prefsFilterNonAlphaNumeric);
    EXPECT_TRUE(m.prefsParseAleWordsOnly);
    EXPECT_TRUE(m.prefsPrintDupes);
    EXPECT_EQ(m.prefsTextColor, (Rgb{0, 0, 0}));
    EXPECT_EQ(m.prefsBackgroundColor, (Rgb{255, 255, 255}));
    EXPECT_EQ(m.prefsGraphColor, (Rgb{0, 255, 0}));
    // The rule that replaces sizes that are too small applies to decoded files, so the default of
    // 0 stays as it is.
    EXPECT_EQ(m.prefsTextSize, 0);
    EXPECT_EQ(m.prefsCallsignsDirectory, docs.filePath(QStringLiteral("ale_callsigns")));
    EXPECT_EQ(m.prefsGraphing[99], 1);
    EXPECT_EQ(m.prefsInputGain[0], 100);
    // The defaults fill the stored slots 0 to 99; the extra element stays at zero.
    EXPECT_EQ(m.prefsGraphing[100], 0);
}

// The data folder is still empty here, so write has to create the subfolder before it can place
// the file.
TEST_F(SettingsFolder, WriteThenReadInTheFolder)
{
    SettingsModel m = defaults();
    m.prefsNumDecoders = 2;
    QString error;
    ASSERT_TRUE(SettingsFile::write(m, data.path(), &error)) << error.toStdString();
    SettingsModel back;
    EXPECT_EQ(SettingsFile::read(back, data.path(), docs.path()).outcome, SettingsFile::ReadOutcome::Loaded);
    EXPECT_EQ(back.prefsNumDecoders, 2);
}

TEST_F(SettingsFolder, FallbackLocationIsReadAndLeftInPlace)
{
    SettingsModel m = defaults();
    m.prefsNumDecoders = 3;
    // This path lies directly in the data folder, not in the QXV ALE subfolder. With no file in
    // the subfolder, read has to find this one.
    QFile fallback(data.filePath(QStringLiteral("QXV ALE Prefs")));
    ASSERT_TRUE(fallback.open(QIODevice::WriteOnly));
    fallback.write(SettingsFile::encode(m));
    // Closing flushes the buffered bytes; without it, read might see an empty or partial file.
    fallback.close();

    SettingsModel back;
    const auto result = SettingsFile::read(back, data.path(), docs.path());
    EXPECT_EQ(result.outcome, SettingsFile::ReadOutcome::Loaded);
    EXPECT_EQ(back.prefsNumDecoders, 3);

    // Saving goes to the regular path, so from then on both files exist. The error text is
    // optional.
    ASSERT_TRUE(SettingsFile::write(back, data.path(), nullptr));
    EXPECT_TRUE(QFile::exists(prefsPath()));
    EXPECT_TRUE(fallback.exists());
}

TEST_F(SettingsFolder, UnreadableFileGivesDefaultsNotZeros)
{
    // A folder where the file should be cannot be read as a file.
    QDir(data.path()).mkpath(QStringLiteral("QXV ALE/QXV ALE Prefs"));
    SettingsModel m;
    const auto result = SettingsFile::read(m, data.path(), docs.path());
    EXPECT_EQ(result.outcome, SettingsFile::ReadOutcome::CouldNotOpen);
    EXPECT_TRUE(SettingsFile::readMessage(result).startsWith(QStringLiteral("Could not open settings\n")));
    EXPECT_EQ(m.prefsNumDecoders, 1);
    EXPECT_EQ(m.prefsSkipAfterDecode, 10000);
    // The gain is what tells defaults from zeros. Zeros passed through the load rules also give 1
    // decoder and a skip of 10000, but a gain of 0 would stay 0.
    EXPECT_EQ(m.prefsInputGain[0], 100);
}

// Keeping an unreadable settings file aside never replaces a file already
// under the backup's name, even one that appears after the name was chosen
// (another copy of the program keeping its own at that moment).
TEST_F(SettingsFolder, KeepingAFileAsideNeverReplacesAnother)
{
    const QString path = data.filePath(QStringLiteral("prefs"));
    // The file is closed when f goes out of scope, so the bytes are on disk for the next step.
    auto put = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // The marker keeps a file that is gone from passing for an empty one.
    auto content = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    put(path, "unreadable");
    put(path + ".bak", "another copy's");
    put(path + ".bak.2", "older");
    int error = 0;
    // Asked for a name that is taken: the next free one.
    EXPECT_EQ(SettingsFile::keepAside(path, path + ".bak", error), path + ".bak.3");
    EXPECT_EQ(content(path + ".bak"), "another copy's");
    EXPECT_EQ(content(path + ".bak.2"), "older");
    EXPECT_EQ(content(path + ".bak.3"), "unreadable");
    EXPECT_FALSE(QFile::exists(path));

    // Nothing to move: said, and nothing else touched.
    EXPECT_EQ(SettingsFile::keepAside(path, path + ".bak", error), QString());
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(content(path + ".bak"), "another copy's");
}

// Saving must be all or nothing: if the new file cannot be completed, the old one has to remain
// whole and readable.
TEST_F(SettingsFolder, FailedWriteLeavesThePreviousFile)
{
    SettingsModel m = defaults();
    m.prefsNumDecoders = 2;
    ASSERT_TRUE(SettingsFile::write(m, data.path(), nullptr));

    // A file-size limit makes the new file fail half-way, for root too.
    FileSizeLimit small(1000);
    // Without a working limit the write would succeed and the checks below would prove nothing.
    ASSERT_TRUE(small.active());
    m.prefsNumDecoders = 9;
    QString error;
    const bool written = SettingsFile::write(m, data.path(), &error);
    // Lifted before the checks, so that nothing they do runs into the limit.
    small.lift();

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    SettingsModel back;
    EXPECT_EQ(SettingsFile::read(back, data.path(), docs.path()).outcome, SettingsFile::ReadOutcome::Loaded);
    EXPECT_EQ(back.prefsNumDecoders, 2);
    // The two versions differ only in a number of fixed width, so they are equally long. A shorter
    // file would be a half-written one.
    EXPECT_EQ(QFile(prefsPath()).size(), SettingsFile::encode(m).size());
}

TEST(SettingsFile, TextsThatAreNotUtf8GoBackByteForByteUntilChanged)
{
    // Placeholders of the same length, replaced by bytes that UTF-8 cannot carry unchanged.
    const std::pair<QByteArray, QByteArray> texts[] = {
        {"/srv/rec-##", "/srv/rec-\xe9\xff"},   // a Latin-1 path
        {"#font#", "\x80\x81\x82\x83\x84\x85"}, // lone continuation bytes
        {"###QTH", "\xef\xbb\xbfQTH"},          // a byte-order mark
        {"#F3#", "7\xc3\x28z"},                 // a broken two-byte sequence
    };
    SettingsModel m = defaults();
    m.prefsTextSize = 12; // a size that loads as stored
    m.prefsWaveMonitorDirectory = QString::fromLatin1(texts[0].first);
    m.prefsTextFont = QString::fromLatin1(texts[1].first);
    m.prefsLoggingQTH = QString::fromLatin1(texts[2].first);
    m.prefsFrequency[3] = QString::fromLatin1(texts[3].first);
    QByteArray file = SettingsFile::encode(m);
    for (const auto &[placeholder, bytes] : texts) {
        // A placeholder that occurred twice would change a second field as well. Equal lengths
        // keep the length byte in front of each text valid.
        ASSERT_EQ(file.count(placeholder), 1);
        file.replace(placeholder, bytes);
    }

    SettingsModel back;
    SettingsFile::decode(file, back);
    // Converting these bytes to a QString and back would change them. The decoded model therefore
    // has to carry the original bytes along with the text, since encode is given nothing else.
    EXPECT_EQ(SettingsFile::encode(back), file);

    // A changed text is written as what it now says; the others keep their bytes.
    back.prefsFrequency[3] = QStringLiteral("7100 USB");
    const QByteArray changed = SettingsFile::encode(back);
    SettingsModel again;
    SettingsFile::decode(changed, again);
    EXPECT_EQ(again.prefsFrequency[3], QStringLiteral("7100 USB"));
    // The fourth text is left out because it is the one that was changed.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(changed.contains(texts[i].second)) << i;
    EXPECT_EQ(SettingsFile::encode(again), changed);
}

namespace {
// A failed ASSERT returns from this helper only. The failure is recorded, but the calling test
// goes on unless it checks HasFailure().
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}
} // namespace

// No version ever wrote a file that ends inside the reserved block: read as
// it stands it would give zeros everywhere (the gain at 0, the filter off).
TEST_F(SettingsFolder, FileEndingInsideTheReservedBlockCountsAsNoFile)
{
    SettingsModel stored = defaults();
    const QByteArray full = SettingsFile::encode(stored);
    struct Case {
        qsizetype size;
        SettingsFile::ReadOutcome outcome;
        // Whether read names a backup path. An empty file has nothing worth keeping, while a
        // single byte is enough to ask for one.
        bool keptAsBackup;
    };
    const Case cases[] = {
        {0, SettingsFile::ReadOutcome::HoldsNoSettings, false},
        {1, SettingsFile::ReadOutcome::HoldsNoSettings, true},
        {4000, SettingsFile::ReadOutcome::HoldsNoSettings, true},
        // Ending past the block: read as far as it goes, as older files are.
        {4001, SettingsFile::ReadOutcome::Loaded, false},
    };
    QDir(data.path()).mkpath(QStringLiteral("QXV ALE"));
    // Reading leaves the file where it is, so each round writes over the same path.
    for (const Case &c : cases) {
        writeFile(prefsPath(), full.left(c.size));
        SettingsModel m;
        const auto result = SettingsFile::read(m, data.path(), docs.path());
        EXPECT_EQ(result.outcome, c.outcome) << c.size;
        EXPECT_EQ(!result.backupPath.isEmpty(), c.keptAsBackup) << c.size;
        const QString message = SettingsFile::readMessage(result);
        if (c.outcome == SettingsFile::ReadOutcome::Loaded) {
            EXPECT_TRUE(message.isEmpty()) << c.size;
            // The gain lies far beyond these 4001 bytes and reads as 0, which shows that the file
            // was decoded and not swapped for the defaults of 100.
            EXPECT_EQ(m.prefsInputGain[0], 0) << c.size;
            continue;
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("Could not open settings\n"))) << message.toStdString();
        EXPECT_TRUE(message.contains(prefsPath())) << message.toStdString();
        EXPECT_EQ(m.prefsInputGain[0], 100) << c.size;
        EXPECT_TRUE(m.prefsFilterNonAlphaNumeric) << c.size;
        EXPECT_TRUE(m.prefsParseAleWordsOnly) << c.size;
        EXPECT_EQ(m.prefsGraphing[0], 1) << c.size;
    }
}

// What cannot be read as a settings file is reported, gives the defaults and
// is moved aside, whole, by the first write instead of being written over.
TEST_F(SettingsFolder, UnusableFileIsKeptAsABackupByTheFirstWrite)
{
    SettingsModel stored = defaults();
    stored.prefsNumDecoders = 3;
    // A valid file comes first and MaxFileSize zeros follow, so the size alone has to make it
    // unusable.
    const QByteArray oversized = SettingsFile::encode(stored) + QByteArray(SettingsFile::MaxFileSize, '\0');
    struct Case {
        const char *name;
        std::function<void(const QString &path)> make;
    };
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so read has
    // to turn it down without blocking. The link to /proc/self/mem can be opened, but reading from
    // offset 0 meets an unmapped address and fails.
    const Case cases[] = {
        {"folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"FIFO",
         [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"larger than 1 MiB", [&](const QString &path) { writeFile(path, oversized); }},
        // Reading it fails with an I/O error, for root too.
        {"read error",
         [](const QString &path) { ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path)); }},
    };
    for (const Case &c : cases) {
        // A new folder for each case keeps the first backup name free, so the expected path is the
        // plain .bak one.
        QTemporaryDir folder;
        QDir(folder.path()).mkpath(QStringLiteral("QXV ALE"));
        const QString path = SettingsFile::settingsFilePath(folder.path());
        c.make(path);
        // An ASSERT inside the lambdas leaves only the lambda, so a failed setup has to be stopped
        // here.
        ASSERT_FALSE(HasFailure()) << c.name;
        // Noted before the write, because afterwards this path belongs to the new file. The backup
        // must be the same kind of object: a link stays a link and is not replaced by what it
        // points to.
        const bool wasLink = QFileInfo(path).isSymLink();
        const bool wasDir = QFileInfo(path).isDir();

        SettingsModel m;
        const auto result = SettingsFile::read(m, folder.path(), docs.path());
        EXPECT_EQ(result.outcome, SettingsFile::ReadOutcome::CouldNotOpen) << c.name;
        EXPECT_EQ(m.prefsNumDecoders, 1) << c.name;
        EXPECT_EQ(m.prefsInputGain[0], 100) << c.name;
        ASSERT_EQ(result.backupPath, path + QStringLiteral(".bak")) << c.name;
        EXPECT_TRUE(SettingsFile::readMessage(result).contains(result.backupPath)) << c.name;

        QString error;
        // Handing over the backup path is what makes write move the old object aside before the
        // new file goes in.
        ASSERT_TRUE(SettingsFile::write(m, folder.path(), &error, result.backupPath))
            << c.name << ": " << error.toStdString();
        const QFileInfo kept(result.backupPath);
        EXPECT_EQ(kept.isSymLink(), wasLink) << c.name;
        EXPECT_EQ(kept.isDir(), wasDir) << c.name;
        // Picks out the oversized case by its length; the other objects are checked by kind alone.
        if (kept.size() == oversized.size()) {
            QFile f(result.backupPath);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), oversized) << c.name;
        }
        SettingsModel back;
        // With the old object out of the way, the same path now holds a normal settings file.
        EXPECT_EQ(SettingsFile::read(back, folder.path(), docs.path()).outcome,
                  SettingsFile::ReadOutcome::Loaded)
            << c.name;
    }
}
