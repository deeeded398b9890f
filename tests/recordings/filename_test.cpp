#include "recordings/RecordingFileName.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t Now = 1700000000;

struct Accepted {
    const char *name;
    uint64_t start;
    const char *text;
};

const Accepted acceptedNames[] = {
    {"7850.0 USB 15-Mar-2021 14.30.05.wav", 1615818605, "7850 USB"},
    {"14109.5 lsb 01-jan-2022 00:00:30.wav", 1640995230, "14109.5 LSB"},
    {"7850 USB 15_Mar_2021 14.30.05.WAV", 1615818605, "7850 USB"},
    {"7850 USB 15-Mar-2021 recording.wav", 1615766400, "7850 USB"},
    {"7850 USB 15-Mar-2021 14:30:05.mp3", 1615818605, "7850 USB"},
    {"7850 USB 01-Jan-1990 00.00.00.wav", 631152000, "7850 USB"},
    {"7850 USB 31-Dec-2200 23.59.59.wav", 7289654399, "7850 USB"},
    {"rx_2021-03-15T14_30_05_7850_usb.wav", 1615818605, "7850 USB"},
    // Numbers: a sign, leading zeros, a trailing point, many fraction digits;
    // whatever follows the number is ignored, an exponent included.
    {"+007850. USB 15-Mar-2021 14.30.05.wav", 1615818605, "7850 USB"},
    {"7850.123456789012345678901234567890 USB 15-Mar-2021 14.30.05.wav", 1615818605, "7850.12345678901 USB"},
    {"1e400 USB 15-Mar-2021 14.30.05.wav", 1615818605, "1 USB"},
    {"7850kHz USB 15-Mar-2021 14.30.05.wav", 1615818605, "7850 USB"},
    // Empty time parts read as 0; an exponent is not part of a number.
    {"7850 USB 15-Mar-2021 ...wav", 1615766400, "7850 USB"},
    {"7850 USB 1e1-Mar-2021 1e1.30.05.wav", 1614562205, "7850 USB"},
    // A day past its month's end is carried into the next month.
    {"7850 USB 31-Apr-2021 00.00.00.wav", 1619827200, "7850 USB"},
    {"rx_2021-02-30T00_00_00_7850_usb.wav", 1614643200, "7850 USB"},
};

TEST(RecordingFileName, AcceptedNames)
{
    for (const auto &c : acceptedNames) {
        SCOPED_TRACE(c.name);
        const auto r = RecordingFileName::parse(QString::fromUtf8(c.name), Now);
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.startTime, c.start);
        EXPECT_EQ(r.frequencyAndMode, QString::fromUtf8(c.text));
    }
}

const char *const rejectedNames[] = {
    "7850 USB 15-Mar-2021 14.30.05.mp3",
    "7850 AM 15-Mar-2021 14.30.05.wav",
    "7850 USB 15-March-2021 14.30.05.wav",
    "7850 USB 15-Mar-1989 14.30.05.wav",
    "7850 USB 15-Mar-2201 14.30.05.wav",
    "0 USB 15-Mar-2021 14.30.05.wav",
    "-7850 USB 15-Mar-2021 14.30.05.wav",
    "7850 USB 15-Mar-2021 24.00.00.wav",
    "7850 USB 15-Mar-2021 14.60.00.wav",
    "7850 USB 15-Mar-2021 14.30.60.wav",
    "7850 USB 00-Mar-2021 14.30.05.wav",
    "7850 USB 32-Mar-2021 14.30.05.wav",
    "7850 USB 15.03.2021 14.30.05.wav",
    "7850_USB_15-Mar-2021_14.30.05.wav",
    "rx_2021-03-15t14_30_05_7850_usb.wav",
    "rx_2021-03-15T14_30_05_7850_usb",
    "rx_2021-13-15T14_30_05_7850_usb.wav",
    "7850  USB 15-Mar-2021 14.30.05.wav",
    // Malformed: empty fields, numbers out of every range, notations that are not read.
    "",
    "   ",
    " USB 15-Mar-2021 14.30.05.wav",
    "7850 USB -- 14.30.05.wav",
    "rx_____.wav",
    "rx_--T_____",
    "99999999999999999999999999 USB 15-Mar-2021 14.30.05.wav",
    "7850 USB 15-Mar-99999999999999999999 14.30.05.wav",
    "7850 USB 18446744073709551617-Mar-2021 14.30.05.wav",
    "rx_2021-03-15T14_30_05_99999999999999999999999_usb.wav",
    "inf USB 15-Mar-2021 14.30.05.wav",
    "nan USB 15-Mar-2021 14.30.05.wav",
    "0x1F USB 15-Mar-2021 14.30.05.wav",
    ".e5 USB 15-Mar-2021 14.30.05.wav",
};

TEST(RecordingFileName, RejectedNamesGiveTheClockAndNoText)
{
    for (const char *name : rejectedNames) {
        SCOPED_TRACE(name);
        const auto r = RecordingFileName::parse(QString::fromUtf8(name), Now);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.startTime, Now);
        EXPECT_TRUE(r.frequencyAndMode.isEmpty());
    }
    // The clock of each call, not a remembered one.
    EXPECT_EQ(RecordingFileName::parse(QStringLiteral("x.wav"), Now + 7).startTime, Now + 7);
}

TEST(RecordingFileName, FormBWinsOverFormA)
{
    // Four blank-separated fields (form A, colon time) and six underscore fields (form B).
    const QString both = QStringLiteral("7850 USB 15-Mar-2021 14:30:05_2022-01-02T03_04_05_3000_lsb.wav");
    const auto r = RecordingFileName::parse(both, Now);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.frequencyAndMode, QStringLiteral("3000 LSB"));
    EXPECT_EQ(r.startTime, 1641092645u);
    // When form B fails its checks, form A's outcome stands.
    const auto a = RecordingFileName::parse(
        QStringLiteral("7850 USB 15-Mar-2021 14:30:05_2022-01-02T03_04_05_3000_am.wav"), Now);
    EXPECT_TRUE(a.success);
    EXPECT_EQ(a.frequencyAndMode, QStringLiteral("7850 USB"));
    EXPECT_EQ(a.startTime, 1615818605u);
}

TEST(RecordingFileName, MonthNumbers)
{
    EXPECT_EQ(RecordingFileName::monthNumber(QStringLiteral("jan")), 1);
    EXPECT_EQ(RecordingFileName::monthNumber(QStringLiteral("Dec")), 12);
    EXPECT_EQ(RecordingFileName::monthNumber(QStringLiteral("SEPT")), 0);
    EXPECT_EQ(RecordingFileName::monthNumber(QString()), 0);
}

} // namespace
