// Which caught errors get a message box, over a long run.
#include "app/ErrorBoxes.h"

#include <gtest/gtest.h>

TEST(ErrorBoxesTest, OneBoxPerTextAndNoneForAMinuteAfterItWasClosed)
{
    int64_t now = 5000;
    ErrorBoxes boxes([&now] { return now; });
    EXPECT_TRUE(boxes.open(QStringLiteral("disk full")));
    EXPECT_FALSE(boxes.open(QStringLiteral("disk full")));
    EXPECT_TRUE(boxes.open(QStringLiteral("no library")));
    now += 10 * ErrorBoxes::QuietMs; // an open box holds its text however long it stays
    EXPECT_FALSE(boxes.open(QStringLiteral("disk full")));
    boxes.closed(QStringLiteral("disk full"));
    now += ErrorBoxes::QuietMs - 1;
    EXPECT_FALSE(boxes.open(QStringLiteral("disk full")));
    now += 1;
    EXPECT_TRUE(boxes.open(QStringLiteral("disk full")));
}

// Weeks of errors that each name another file: only the texts of the last
// minute are kept, not one entry per error ever shown.
TEST(ErrorBoxesTest, OnlyTheTextsOfTheLastMinuteAreRemembered)
{
    int64_t now = 1;
    ErrorBoxes boxes([&now] { return now; });
    for (int k = 0; k < 30 * 24 * 60; ++k, now += 60000) {
        const QString what = QStringLiteral("Cannot read recording_%1.wav").arg(k);
        ASSERT_TRUE(boxes.open(what));
        now += 1000;
        boxes.closed(what);
    }
    EXPECT_LE(boxes.remembered(), 2);
}
