/*
 * Exercises the text format of a decoder configuration: a count, then a frequency line and a
 * device line for each decoder, then the callsign folder. Encoding and decoding are checked
 * against each other and against literal bytes, so a change made to both sides alike still shows.
 * Either direction reports failure through a non-empty refusal text and then yields no bytes or no
 * records. A configuration of n decoders takes 2n + 2 lines, and much of the refusal testing rests
 * on that sum.
 */
#include "mainwindow/DecoderConfigurationFile.h"

#include <gtest/gtest.h>

using namespace DecoderConfigurationFile;

namespace {

// Gives each record its own frequency and device, so that swapped or repeated records show up in a
// comparison.
std::vector<DecoderRecord> decoders(int n)
{
    std::vector<DecoderRecord> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QStringLiteral("%1 USB").arg(3000 + i), QStringLiteral("Input %1").arg(i)});
    return out;
}

// split keeps empty pieces, so empty values and the piece after the final line end are counted
// too.
QStringList linesOf(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'));
}

} // namespace

TEST(DecoderConfigurationFile, WritesOneValuePerLineAndReadsItBack)
{
    for (int n : {1, 3, 24}) {
        SCOPED_TRACE(n);
        std::vector<DecoderRecord> written = decoders(n);
        // Outer spaces and non-ASCII letters must survive the round trip, which fails if either
        // side trims values or uses an encoding other than UTF-8. With n = 1 front and back are
        // the same record, so the next statement replaces this device name.
        written.front() = {QStringLiteral("  7102 LSB "), QStringLiteral(" Ünïcode mic ")};
        written.back().device = QStringLiteral("Not Used");
        const QString folder = QStringLiteral("/home/op/ale callsigns");

        const Encoding e = encode(written, folder);
        ASSERT_TRUE(e.refusal.isEmpty()) << e.refusal.toStdString();
        const QStringList lines = linesOf(e.bytes);
        // 2n + 2 lines, each ended: the piece after the last "\n" is empty.
        ASSERT_EQ(lines.size(), 2 * n + 3);
        EXPECT_EQ(lines.first(), QString::number(n));
        EXPECT_EQ(lines.at(2 * n + 1), folder);
        EXPECT_TRUE(lines.last().isEmpty());
        EXPECT_FALSE(e.bytes.contains('\r'));

        const Decoding d = decode(e.bytes);
        ASSERT_TRUE(d.refusal.isEmpty()) << d.refusal.toStdString();
        EXPECT_EQ(d.configuration.count, n);
        // Has to hold before the loop, which indexes the decoded records by the written count.
        ASSERT_EQ(d.configuration.decoders.size(), size_t(n));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(d.configuration.decoders[i].frequency, written[i].frequency);
            EXPECT_EQ(d.configuration.decoders[i].device, written[i].device);
        }
        EXPECT_EQ(d.configuration.callsignFolder, folder);
    }
}

TEST(DecoderConfigurationFile, OneDecoderWithoutInputOrFrequency)
{
    // An empty frequency still takes up its own line. Leaving it out would shift the device and
    // the folder up by one when the file is read back.
    const Encoding e = encode({{QString(), QStringLiteral("Not Used")}}, QStringLiteral("/f"));
    EXPECT_EQ(e.bytes, QByteArray("1\n\nNot Used\n/f\n"));
}

TEST(DecoderConfigurationFile, AValueHoldingALineEndIsRefusedByName)
{
    // A line end inside a value would add a line and displace everything after it, so encode
    // refuses the whole configuration. Both "\n" and "\r" count, as decode accepts either as a
    // line end. The message numbers decoders from 1, so the second record is "decoder 2".
    const struct {
        const char *name;
        std::vector<DecoderRecord> decoders;
        QString folder;
        const char *named;
    } cases[] = {
        {"frequency", {{"1", "a"}, {"7102\nUSB", "b"}}, "/f", "The frequency of decoder 2"},
        {"device", {{"1", "a\r"}}, "/f", "The sound input of decoder 1"},
        {"folder", {{"1", "a"}}, "/home/a\nb", "The callsign folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Encoding e = encode(c.decoders, c.folder);
        EXPECT_TRUE(e.bytes.isEmpty());
        EXPECT_TRUE(e.refusal.startsWith(QLatin1String(c.named))) << e.refusal.toStdString();
        // The value is shown with its line end made visible.
        EXPECT_FALSE(e.refusal.contains(QLatin1Char('\n')) || e.refusal.contains(QLatin1Char('\r')));
    }
}

TEST(DecoderConfigurationFile, RecordsBeyondTheRunningDecodersAreReadAndTheFolderFollowsThem)
{
    // The folder is found from the count: with 3 decoders it is at index 2 * 3 + 1 = 7, and the
    // surplus line "extra" after it is ignored.
    const Decoding d = decode("3\nf1\nd1\nf2\nd2\nf3\nd3\n/folder\nextra\n");
    ASSERT_TRUE(d.refusal.isEmpty());
    EXPECT_EQ(d.configuration.count, 3);
    EXPECT_EQ(d.configuration.decoders[2].device, QStringLiteral("d3"));
    EXPECT_EQ(d.configuration.callsignFolder, QStringLiteral("/folder"));
}

TEST(DecoderConfigurationFile, LineEndsOfOtherSystemsAndEmptyValues)
{
    // All three inputs mean the same four lines: "\r\n" is one line end and not two, a lone "\r"
    // also ends a line, and a leading byte-order mark is skipped. The third literal is split
    // because a hex escape takes in every hex digit that follows, so "\xBF1" would be read as one
    // escape.
    for (const QByteArray &bytes :
         {QByteArray("1\r\n 14109 \r\n\r\n/f\r\n"), QByteArray("1\r 14109 \r\r/f\r"),
          QByteArray("\xEF\xBB\xBF"
                     "1\n 14109 \n\n/f\n")}) {
        const Decoding d = decode(bytes);
        ASSERT_TRUE(d.refusal.isEmpty()) << d.refusal.toStdString();
        EXPECT_EQ(d.configuration.decoders[0].frequency, QStringLiteral(" 14109 "));
        EXPECT_EQ(d.configuration.decoders[0].device, QString());
        EXPECT_EQ(d.configuration.callsignFolder, QStringLiteral("/f"));
    }
}

// What a person writes in an editor: a last line without its end, and a
// count followed by words or written with a sign.
TEST(DecoderConfigurationFile, TheLastLineNeedsNoEndAndTheCountIsTheNumberTheFirstLineBeginsWith)
{
    // Reading the count stops at the first character that is not a digit, so "1.9" gives 1, and a
    // leading space or plus sign is accepted. In the third case the fourth line is present but
    // empty, which is a valid, empty folder.
    const struct {
        QByteArray bytes;
        int64_t count;
        const char *firstDevice;
        const char *folder;
    } cases[] = {
        {"1\nf1\nd1\n/home/op", 1, "d1", "/home/op"},
        {"1\r\nf1\r\nd1\r\n/home/op", 1, "d1", "/home/op"},
        {"1\nf1\nd1\n\n", 1, "d1", ""},
        {"2 decoders\nf1\nd1\nf2\nd2\n/f\n", 2, "d1", "/f"},
        {"+2\nf1\nd1\nf2\nd2\n/f", 2, "d1", "/f"},
        {" 2\nf1\nd1\nf2\nd2\n/f\n", 2, "d1", "/f"},
        {"1.9\nf1\nd1\n/f\n", 1, "d1", "/f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const Decoding d = decode(c.bytes);
        ASSERT_TRUE(d.refusal.isEmpty()) << d.refusal.toStdString();
        EXPECT_EQ(d.configuration.count, c.count);
        ASSERT_EQ(d.configuration.decoders.size(), size_t(c.count));
        EXPECT_EQ(d.configuration.decoders[0].frequency, QStringLiteral("f1"));
        EXPECT_EQ(d.configuration.decoders[0].device, QLatin1String(c.firstDevice));
        EXPECT_EQ(d.configuration.callsignFolder, QLatin1String(c.folder));
    }
}

TEST(DecoderConfigurationFile, FilesThatAreNoConfigurationAreRefusedWhole)
{
    // The line count decides whether a file is short: 3 decoders need 2 * 3 + 2 = 8 lines, and 6
    // are refused. The piece after a final line end is not a line, so "2\nf1\nd1\nf2\n\n" has 5. A
    // count of 15 digits is still read as a number and fails on the lines, while 16 digits already
    // fail on the first line. The oversized file begins with a complete configuration, so only its
    // size can cause the refusal.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"empty", "", "empty"},
        {"only a line end", "\n", "first line"},
        {"text", "Dear diary\nit rained\n", "first line"},
        {"count 0", "0\n/f\n", "first line"},
        {"negative count", "-1\n/f\n", "first line"},
        {"only a byte-order mark", "\xEF\xBB\xBF", "first line"},
        {"no number first", "decoders: 2\na\nb\nc\nd\n/f\n", "first line"},
        {"more digits than a count has", "1234567890123456\na\nb\n/f\n", "first line"},
        {"short", "3\nf1\nd1\nf2\nd2\n/f\n", "it has 6 lines, and a configuration of 3 decoders has 8"},
        {"short, the last line without its end", "2\nf1\nd1\n/f",
         "it has 4 lines, and a configuration of 2 decoders has 6"},
        {"short, the last line empty", "2\nf1\nd1\nf2\n\n", "it has 5 lines"},
        {"huge count", "999999999999999\nf1\nd1\n/f\n", "it has 4 lines"},
        {"not UTF-8", "1\n\xff\xfe\nd\n/f\n", "UTF-8"},
        {"too large", QByteArray("1\nf\nd\n/f\n") + QByteArray(MaxFileSize, 'x'), "larger"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoding d = decode(c.bytes);
        EXPECT_TRUE(d.refusal.contains(QLatin1String(c.reason))) << d.refusal.toStdString();
        // A refusal leaves nothing half read: the count stays 0 and no records are kept, even
        // where the first ones were well formed.
        EXPECT_EQ(d.configuration.count, 0);
        EXPECT_TRUE(d.configuration.decoders.empty());
    }
}

TEST(DecoderConfigurationFile, ADeviceNameListedTwiceSelectsTheLaterRow)
{
    const QStringList rows = {QStringLiteral("USB Audio"), QStringLiteral("Line In"),
                              QStringLiteral("USB Audio"), QStringLiteral("Mic")};
    // The name is at rows 0 and 2, and the later one wins. Without a match the result is -1, which
    // also holds for an empty name here and for an empty list.
    EXPECT_EQ(lastRowNamed(rows, QStringLiteral("USB Audio")), 2);
    EXPECT_EQ(lastRowNamed(rows, QStringLiteral("Mic")), 3);
    EXPECT_EQ(lastRowNamed(rows, QStringLiteral("Not Used")), -1);
    EXPECT_EQ(lastRowNamed(rows, QString()), -1);
    EXPECT_EQ(lastRowNamed({}, QStringLiteral("Mic")), -1);
}
