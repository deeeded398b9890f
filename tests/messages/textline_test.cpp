/*
 * Checks how a block of decoder text becomes lines: splitDecodeText cuts it at carriage returns,
 * and DspTextLine::read turns a piece of exactly 18 bytes into time, code, word and quality. The
 * two are tested apart, with literal pieces or ones padded by dspLine.
 */
#include "messages/DspTextLine.h"
#include "test_lines.h"

#include <gtest/gtest.h>

TEST(DspTextLine, ReadsTheFourFields)
{
    struct Case {
        QByteArray piece;
        double time;
        int64_t code;
        QByteArray word;
        int64_t quality;
    };
    // Fields go by position: "0000017041646K7A5 " splits into "000001704164", '6', "K7A" and "5 ".
    // The piece holding a zero byte needs its explicit length, since a plain literal would end at
    // that byte.
    const Case cases[] = {
        {"1704164645.52K7A12", 1704164645.5, 2, "K7A", 12},
        {"0000017041646K7A5 ", 1704164, 6, "K7A", 5},      // quality "5 " reads 5
        {"1704164645.5XABC07", 1704164645.5, 0, "ABC", 7}, // a non-digit code is DATA
        {"1704164645.5 ABC00", 1704164645.5, 0, "ABC", 0},
        {"abc         8   xx", 0, 8, "   ", 0},          // no number: 0
        {"  1704164645913   ", 1704164645, 9, "13 ", 0}, // leading blanks in the time
        {QByteArray("1704164645.56\0AB12", 18), 1704164645.5, 6, QByteArray("\0AB", 3), 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.piece.toStdString());
        const auto line = DspTextLine::read(c.piece);
        ASSERT_TRUE(line.has_value());
        EXPECT_DOUBLE_EQ(line->time, c.time);
        EXPECT_EQ(line->code, c.code);
        EXPECT_EQ(line->word, c.word);
        EXPECT_EQ(line->quality, c.quality);
    }
}

TEST(DspTextLine, OnlyEighteenBytesMakeALine)
{
    // The sizes are 0, 17, 19 and 19, so a trailing newline is not trimmed off to make a line fit.
    for (const QByteArray &piece : {QByteArray(), QByteArray("1704164645.52K7A1"),
                                    QByteArray("1704164645.52K7A12\n"), QByteArray("1704164645.52K7A123")})
        EXPECT_FALSE(DspTextLine::read(piece).has_value()) << piece.size();
}

TEST(DspTextLine, TickPathIsCodesEightAndNine)
{
    // Padding brings these short fields to 18 bytes; otherwise read would return nothing to
    // dereference.
    EXPECT_TRUE(DspTextLine::read(dspLine("1", '8', "", ""))->isTick());
    EXPECT_TRUE(DspTextLine::read(dspLine("1", '9', "", ""))->isTick());
    EXPECT_FALSE(DspTextLine::read(dspLine("1", '7', "", ""))->isTick());
}

TEST(DecodeTextSplit, CutsAtEveryCarriageReturn)
{
    const QByteArray l1 = dspLine("1", '2', "K7A", "12");
    const QByteArray l2 = dspLine("2", '5', "N2@", "10");
    struct Case {
        QByteArray text;
        QList<QByteArray> pieces;
    };
    // Each carriage return separates two pieces, so n of them give n + 1, empty ones included.
    const Case cases[] = {
        {l1 + '\r' + l2 + '\r', {l1, l2, QByteArray()}},
        {l1, {l1}},
        {"\r", {QByteArray(), QByteArray()}},
        {l1 + "\r\r" + l2, {l1, QByteArray(), l2}}, // an unterminated last piece comes alone
        {QByteArray("a\0b\rc", 5), {QByteArray("a\0b", 3), "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // 50000 overstates the real buffer, so the count must be the text's own size.
        EXPECT_EQ(splitDecodeText(c.text.constData(), 50000, c.text.size()), c.pieces);
    }
}

TEST(DecodeTextSplit, CountIsClampedToTheBuffer)
{
    QByteArray buffer(50000, 'x');
    buffer[5] = '\r';
    // A count of zero or less gives no pieces at all, not one empty piece.
    EXPECT_TRUE(splitDecodeText(buffer.constData(), buffer.size(), 0).isEmpty());
    EXPECT_TRUE(splitDecodeText(buffer.constData(), buffer.size(), -7).isEmpty());
    // A count beyond what was asked for never reads past 40,000 bytes.
    const auto pieces = splitDecodeText(buffer.constData(), buffer.size(), 1'000'000);
    ASSERT_EQ(pieces.size(), 2);
    // The 1 is the carriage return at index 5, which belongs to neither piece.
    EXPECT_EQ(pieces[0].size() + 1 + pieces[1].size(), DecodeTextReadMax);
    // Nor past a smaller buffer.
    EXPECT_EQ(splitDecodeText(buffer.constData(), 10, 40000).last().size(), 4);
}
