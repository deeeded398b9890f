/*
 * Checks the small text filters a decoded message passes: the spelling out of command words, the
 * dropping of repeats, the minimum word count and the address character set. The duplicate and
 * word-count filters change a variable of the caller, so these tests check that variable as well
 * as the result.
 */
#include "messages/MessageFilters.h"
#include "test_lines.h"

#include <gtest/gtest.h>

TEST(DecodeCmdMsg, Table)
{
    // The last two characters give seven bits each. "RC" is 1010010 1000011, read as 1, 010, 01010
    // and 00011: KA=1, MP=2, SINAD=10, BER=3. Words not three characters long give nothing.
    const struct {
        QString word;
        QString text;
    } cases[] = {
        {"aRC", "KA=1 MP=2 SINAD=10 BER=3"},
        {"ARC", "A 10100101000011"}, // upper-case A: the bits of the same v
        {"CAB", "C 10000011000010"},
        {QString(QChar(0)) + "AB", QString(QChar(0)) + " 10000011000010"},
        {"a\x7f\x7f", "KA=1 MP=7 SINAD=31 BER=31"},
        {QString("x") + QChar(0) + QChar(0), "x 0"},
        {"ab", ""},
        {"abcd", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeCmdMsg(c.word), c.text) << c.word.toStdString();
}

TEST(DuplicateFilter, OnlyTheDecodersPreviousTextCounts)
{
    QString last[2];
    const auto pass = [&](const char *text, int dec, bool dupes) {
        return !CheckForDuplicateMessage(QString::fromLatin1(text), last[dec], dupes).isEmpty();
    };
    EXPECT_TRUE(pass("TO K7A", 0, false));
    EXPECT_FALSE(pass("to k7a", 0, false)); // letter case aside
    EXPECT_TRUE(pass("TO K7A", 1, false));  // another decoder
    EXPECT_TRUE(pass("TIS N2", 0, false));
    EXPECT_TRUE(pass("TO K7A", 0, false));
    EXPECT_EQ(last[0], "TO K7A");
    // Printing duplicates passes them and still remembers them.
    EXPECT_TRUE(pass("TO K7A", 0, true));
    EXPECT_TRUE(pass("TIS N2", 0, true));
    EXPECT_EQ(last[0], "TIS N2");
    // The empty text is never remembered.
    EXPECT_FALSE(pass("", 0, true));
    EXPECT_EQ(last[0], "TIS N2");
}

TEST(MinimumWordFilter, CountsSinceThePreviousCallAndResets)
{
    const struct {
        int64_t counted;
        int64_t minimum;
        bool passes;
    } cases[] = {{0, 1, false}, {1, 1, true}, {4, 5, false}, {5, 5, true}, {9, 0, true}};
    // The minimum itself is enough, 5 of 5 passes, and the count returns to 0 whether or not the
    // message does.
    for (const auto &c : cases) {
        int64_t n = c.counted;
        EXPECT_EQ(DidWeGetEnoughWords("TO K7A", n, c.minimum).isEmpty(), !c.passes)
            << c.counted << " " << c.minimum;
        EXPECT_EQ(n, 0);
    }
}

TEST(AlphaNumeric, AddressSet)
{
    EXPECT_TRUE(IsAlphaNumericMessage("K7A"));
    EXPECT_TRUE(IsAlphaNumericMessage("@?9"));
    EXPECT_FALSE(IsAlphaNumericMessage("k7A"));
    EXPECT_FALSE(IsAlphaNumericMessage("K7 "));
    EXPECT_FALSE(IsAlphaNumericMessage("K7"));
}
