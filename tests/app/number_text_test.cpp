/*
 * Checks how a number is read from the start of a text: whatever follows it is ignored, and a text
 * without one gives no value, or 0 where an integer is asked for.
 */
#include "app/NumberText.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberText, ReadsOnlyPlainDecimalsThatCannotOverflow)
{
    EXPECT_EQ(NumberText::leadingNumber(QStringLiteral("30.wav")), 30.0);
    EXPECT_EQ(NumberText::leadingNumber(QStringLiteral("7850.5")), 7850.5);
    EXPECT_EQ(NumberText::leadingNumber(QStringLiteral("-.5x")), -0.5);
    EXPECT_FALSE(NumberText::leadingNumber(QStringLiteral("Mar")).has_value());
    EXPECT_FALSE(NumberText::leadingNumber(QStringLiteral("+")).has_value());
    // Sixteen digits are refused, while the fifteen below are still read exactly.
    EXPECT_FALSE(NumberText::leadingNumber(QStringLiteral("1234567890123456")).has_value());
    EXPECT_EQ(NumberText::leadingNumber(QStringLiteral("123456789012345")), 123456789012345.0);
    // The fraction is cut off toward zero: -7, not -8.
    EXPECT_EQ(NumberText::leadingInteger(QStringLiteral("-7.9")), -7);
    EXPECT_EQ(NumberText::leadingInteger(QStringLiteral("abc")), 0);
    EXPECT_EQ(NumberText::leadingNumber(QStringLiteral("1e5")), 1.0);
    EXPECT_FALSE(NumberText::leadingNumber(QStringLiteral("inf")).has_value());
    EXPECT_EQ(NumberText::leadingNumber(QStringLiteral("0x10")), 0.0);
}

} // namespace
