/*
 * Checks how a decoded message becomes a printed line, from date and number patterns up to whole
 * lines in the different formats and the reordering done by UDXFFix. The line tests share one
 * fixed time and pass the settings in explicitly, so results do not depend on stored preferences.
 * Expected texts are written with visible marks for blanks and tabs, which visible() turns into
 * the real characters before comparing, because many cases differ in a single blank.
 */
#include "messages/MessageFormat.h"
#include "test_lines.h"

#include <gtest/gtest.h>

namespace {

// · is one blank and → one Tab in the expected texts, as in a printed table.
QString visible(const char *text)
{
    // The marks are not ASCII, so the literal has to be read as UTF-8; otherwise the replacements
    // would find nothing.
    QString s = QString::fromUtf8(text);
    s.replace(QStringLiteral("·"), QStringLiteral(" "));
    s.replace(QStringLiteral("→"), QStringLiteral("\t"));
    return s;
}

const QDateTime Date = lineDateValue(1704164645); // 2024-01-02 03:04:05

} // namespace

TEST(DateTexts, UtcFieldsOfTheLineTime)
{
    EXPECT_EQ(OurFormatDate(Date), "2024-01-02 03:04:05");
    EXPECT_EQ(OurFormatDateOnly(Date), "2024-01-02");
    EXPECT_EQ(OurFormatTimeOnly(Date), "03:04:05");
    // The fraction of a second is cut off, not rounded: .9 stays at second 05.
    EXPECT_EQ(OurFormatDate(lineDateValue(1704164645.9)), "2024-01-02 03:04:05");
    EXPECT_EQ(OurFormatDate(lineDateValue(0)), "1970-01-01 00:00:00");
    // A null date gives an empty text instead of a made-up one, while time 0 above is a real date.
    EXPECT_EQ(OurFormatDate(QDateTime()), "");
    EXPECT_EQ(OurFormatDateOnly(QDateTime()), "");
    EXPECT_EQ(OurFormatTimeOnly(QDateTime()), "");
}

TEST(DateTexts, MonthAbbreviations)
{
    const char *names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(GetMonthAbbreviation(m), names[m - 1]);
    EXPECT_EQ(GetMonthAbbreviation(0), "???");
    EXPECT_EQ(GetMonthAbbreviation(13), "???");
}

TEST(NumberPatterns, Table)
{
    EXPECT_EQ(formatZeroPadded(1, 2), "01");
    EXPECT_EQ(formatZeroPadded(25, 2), "25");
    EXPECT_EQ(formatZeroPadded(2024, 4), "2024");
    EXPECT_EQ(formatHashes(12), "12");
    EXPECT_EQ(formatHashes(5), "5");
    // Zero prints as nothing, which is why a line with quality 0 has an empty last field further
    // down.
    EXPECT_EQ(formatHashes(0), "");
    EXPECT_EQ(formatNeatFrequency(10000), "10000.0");
    EXPECT_EQ(formatNeatFrequency(7102), "7102.0");
    EXPECT_EQ(formatNeatFrequency(0), ".0");
    // One decimal, rounded: 7102.26 becomes 7102.3. Zero has no digit before the point in this
    // pattern, unlike the next one, which pads to five digits and lets longer numbers run over.
    EXPECT_EQ(formatNeatFrequency(7102.26), "7102.3");
    EXPECT_EQ(formatUdxfFrequency(14109), "14109.0");
    EXPECT_EQ(formatUdxfFrequency(7102), "07102.0");
    EXPECT_EQ(formatUdxfFrequency(0), "00000.0");
    EXPECT_EQ(formatUdxfFrequency(123456), "123456.0");
    EXPECT_EQ(formatUdxfFrequency(7102.04), "07102.0");
}

TEST(MessageLine, ExampleTable)
{
    // Decoder 0 prints as 01. The frequency text ends in a blank of its own, so format 0 shows two
    // blanks before the date unless the neat form rebuilds it. Format 2 breaks the message at the
    // bar and format 4 also between keyword and address. Format 3 prints the same line with neat
    // on or off.
    const struct {
        int64_t format;
        bool neat;
        const char *line;
    } cases[] = {
        {0, false, "[01·10000·USB··2024-01-02·03:04:05·12]·TO·ABC·|·TIS·XYZ"},
        {0, true, "[01·10000.0·USB·2024-01-02·03:04:05·12]·TO·ABC·|·TIS·XYZ"},
        {1, false, "01→10000·USB·→2024-01-02→03:04:05→12→TO·ABC·|·TIS·XYZ"},
        {1, true, "01→10000.0·USB→2024-01-02→03:04:05→12→TO·ABC·|·TIS·XYZ"},
        {2, false, "01→10000·USB·→2024-01-02→03:04:05→12→TO·ABC→TIS·XYZ"},
        {3, false, "10000.0·XYZ:·TO·ABC·TIS·ALE/USB·(02JAN24·0304)·(Hilltop)"},
        {3, true, "10000.0·XYZ:·TO·ABC·TIS·ALE/USB·(02JAN24·0304)·(Hilltop)"},
        {4, false, "01→10000·USB·→2024-01-02→03:04:05→12→TO→ABC→TIS→XYZ"},
        {4, true, "01→10000.0→USB→2024-01-02→03:04:05→12→TO→ABC→TIS→XYZ"},
        {7, false, "[01·10000·USB·2024-01-02·03:04:05·12]·TO·ABC·|·TIS·XYZ"},
        {7, true, "[01·10000.0·USB2024-01-02·03:04:05·12]·TO·ABC·|·TIS·XYZ"},
        {-1, false, "[01·10000·USB·2024-01-02·03:04:05·12]·TO·ABC·|·TIS·XYZ"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " neat " << c.neat);
        const MessageFormatSettings s{c.format, c.neat, QStringLiteral("Hilltop")};
        EXPECT_EQ(OurFormatMessageString(0, "10000 USB ", Date, 12, "TO ABC | TIS XYZ", s), visible(c.line));
    }
}

TEST(MessageLine, AnnotatedCalls)
{
    // Annotations stand in braces after the address. In format 4 the braces go and their contents
    // become columns of their own; the empty column before TIS is left where the first annotation
    // closed and the bar stood.
    const QString annotatedTab = visible("TO→ABC·{·Org1→Desc1·}··|·TIS→XYZ·{·Org2→Desc2·}·");
    EXPECT_EQ(OurFormatMessageString(0, "10000 USB ", Date, 12, annotatedTab, {4, false, ""}),
              visible("01→10000·USB·→2024-01-02→03:04:05→12→TO→ABC→Org1→Desc1→→TIS→XYZ→Org2→Desc2→"));
    const QString annotated = visible("TO·ABC·{·Org1·Desc1·}··|·TIS·XYZ·{·Org2·Desc2·}·");
    EXPECT_EQ(OurFormatMessageString(0, "10000 USB ", Date, 12, annotated, {3, false, "Hilltop"}),
              visible("10000.0·XYZ:·TO·ABC·Org1·Desc1·Org2·Desc2·TIS·ALE/USB·(02JAN24·0304)·(Hilltop)"));
}

TEST(MessageLine, FrequencyFieldsAndOddValues)
{
    // The neat frequency is right-aligned in seven places: 7102.0 gets one blank in front, "abc"
    // counts as zero and gives five blanks and .0, and 123456.0 runs over. Without a blank after
    // it, "7" is not taken for a frequency: neat leaves it as it is and format 3 prints 00000.0.
    // Line breaks survive in format 0 but are removed in formats 2 and 4.
    const struct {
        const char *frequency;
        int64_t format;
        bool neat;
        int64_t dec;
        int64_t quality;
        const char *message;
        const char *line;
    } cases[] = {
        {"7102 ", 0, false, 0, 12, "TO ABC", "[01·7102··2024-01-02·03:04:05·12]·TO·ABC"},
        {"7102 ", 0, true, 0, 12, "TO ABC", "[01··7102.0··2024-01-02·03:04:05·12]·TO·ABC"},
        {"7102 ", 4, true, 0, 12, "TO ABC", "01→·7102.0→→2024-01-02→03:04:05→12→TO→ABC"},
        {"7102 ", 3, false, 0, 12, "TO ABC", "07102.0·ABC:·TO·ALE/·(02JAN24·0304)·()"},
        {"7", 0, true, 0, 12, "TO ABC", "[01·7·2024-01-02·03:04:05·12]·TO·ABC"},
        {"7", 3, false, 0, 12, "TO ABC", "00000.0·ABC:·TO·ALE/·(02JAN24·0304)·()"},
        {"", 0, false, 0, 12, "TO ABC", "[01··2024-01-02·03:04:05·12]·TO·ABC"},
        {"", 5, false, 0, 12, "TO ABC", "[01·2024-01-02·03:04:05·12]·TO·ABC"},
        {"", 1, false, 0, 12, "TO ABC", "01→→2024-01-02→03:04:05→12→TO·ABC"},
        {"123456 AM ", 0, true, 0, 12, "TO ABC", "[01·123456.0·AM·2024-01-02·03:04:05·12]·TO·ABC"},
        {"abc USB ", 0, true, 0, 12, "TO ABC", "[01······.0·USB·2024-01-02·03:04:05·12]·TO·ABC"},
        {"10000 USB extra ", 0, true, 0, 12, "TO ABC", "[01·10000.0·USB·2024-01-02·03:04:05·12]·TO·ABC"},
        {"10000  USB ", 0, true, 0, 12, "TO ABC", "[01·10000.0··2024-01-02·03:04:05·12]·TO·ABC"},
        {"10000 USB ", 0, false, 24, 0, "TO ABC", "[25·10000·USB··2024-01-02·03:04:05·]·TO·ABC"},
        {"10000 USB ", 1, false, 0, 0, "TO ABC", "01→10000·USB·→2024-01-02→03:04:05→→TO·ABC"},
        {"10000 USB ", 4, false, 0, 5, "TO ATO X", "01→10000·USB·→2024-01-02→03:04:05→5→TO→ATO→X"},
        {"10000 USB ", 0, false, 0, 5, "TO A\nB", "[01·10000·USB··2024-01-02·03:04:05·5]·TO·A\nB"},
        {"10000 USB ", 2, false, 0, 5, "TO A\r\nB | TIS C",
         "01→10000·USB·→2024-01-02→03:04:05→5→TO·AB→TIS·C"},
        {"10000 USB ", 4, false, 0, 5, "to a\nb", "01→10000·USB·→2024-01-02→03:04:05→5→TO→ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.frequency << "' format " << c.format << " neat " << c.neat);
        EXPECT_EQ(OurFormatMessageString(c.dec, QString::fromLatin1(c.frequency), Date, c.quality,
                                         QString::fromLatin1(c.message), {c.format, c.neat, ""}),
                  visible(c.line));
    }
}

TEST(UDXFFix, Table)
{
    // The message is cut at the first TIS or TWAS in any letter case, or at TO if there is
    // neither. The name after it moves to the front with a colon and the keyword to the end, so
    // "TO ABC | TIS XYZ" becomes "XYZ: TO ABC TIS". Text without a keyword is returned unchanged.
    const struct {
        const char *message;
        const char *result;
    } cases[] = {
        {"TIS·XYZ", "XYZ:·TIS"},
        {"TWAS·ABC", "ABC:·TWAS"},
        {"TO·ABC", "ABC:·TO"},
        {"TO·ABC·|·TIS·XYZ", "XYZ:·TO·ABC·TIS"},
        {"TO·XYZ·|·TWAS·ABC", "ABC:·TO·XYZ·TWAS"},
        {"TIS·XYZ·{·Org2·}·", "XYZ:·Org2·TIS"},
        {"TO·ABC·{·Org1·}··|·TIS·XYZ·{·Org2·}·", "XYZ:·TO·ABC·Org1·Org2·TIS"},
        {"TO·ABC·{·Org1·Desc1·}··|·TIS·XYZ·{·Org2·Desc2·}·", "XYZ:·TO·ABC·Org1·Desc1·Org2·Desc2·TIS"},
        {"TO·DUP·{·Ambiguous·-·multiple·entries·}··|·TIS·ABC·{·Org1·}·", "ABC:·TO·DUP·Org1·TIS"},
        {"TIS·XYZ·{·Org2·}··|·TO·ABC·{·Org1·}·", "XYZ:·Org2·TO·ABC·TIS"},
        {"TO·ABC·|·KA=1·MP=2·SINAD=10·BER=3·", "ABC·KA=1·MP=2·SINAD=10·BER=3:·TO"},
        {"DATA", "DATA"},
        // Edge cases
        {"TO·DUP·{·Ambiguous·-·multiple·entries··}··|·TIS·ABC·{·Org1·Desc1·}·",
         "ABC:·TO·DUP·Ambiguous·-·multiple·entries··Org1·Desc1·TIS"},
        {"TO·NOD·{·Org3··}·", "NOD:·Org3··TO"},
        {"TO·ABC·|·TWAS·XYZ·|·TIS·QRS", "XYZ·TIS·QRS:·TO·ABC·TWAS"},
        {"tis·XYZ·|·TWAS·ABC", "XYZ·TWAS·ABC:·TIS"},
    };
    // The ambiguity note is dropped only in its exact spelling; with one more blank before the
    // closing brace its words stay in the line.
    for (const auto &c : cases)
        EXPECT_EQ(UDXFFix(visible(c.message)), visible(c.result)) << c.message;
}

// "Zürich" is six characters but seven bytes in UTF-8. A cut position counted in bytes would land
// one character too far right in the QString and damage the name after TIS.
TEST(UDXFFix, CutsAtTheKeywordAfterNonAsciiText)
{
    EXPECT_EQ(UDXFFix(QString::fromUtf8("TO ABC { Zürich }  | TIS XYZ { Ünterwald } ")),
              QString::fromUtf8("XYZ: TO ABC Zürich Ünterwald TIS"));
}
