/*
 * Pins the contents of the lists that ValueRows returns and the rule by which nearest picks a row
 * for an arbitrary number. The first test shows that the listed rows are strictly increasing. The
 * second builds on that order: a tie goes to the row that comes first, which in an increasing list
 * is the smaller value.
 */
#include "settingswindow/ValueRows.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct RowList {
    const char *name;
    QList<int64_t> rows;
    // Pins the length, so a row added or dropped between the sampled texts still fails the test.
    qsizetype count;
    QStringList someTexts; // first, a middle one, last
};

TEST(ValueRows, ListsHoldTheirRowsInIncreasingOrder)
{
    const RowList lists[] = {
        {"skip", ValueRows::skipAfterDecode(), 12, {"10", "5000", "50000"}},
        {"step", ValueRows::integrationStep(), 23, {"1", "12", "100"}},
        {"signal", ValueRows::minimumSignal(), 27, {"1", "20000", "500000000"}},
        {"ber", ValueRows::maximumBer(), 49, {"0", "24", "48"}},
        {"dead time", ValueRows::endOfTxDeadTime(), 10, {"1", "5", "10"}},
        {"decoders", ValueRows::decoders(false), 3, {"1", "2", "3"}},
        {"24 decoders", ValueRows::decoders(true), 24, {"1", "12", "24"}},
        {"words", ValueRows::minRxWords(), 100, {"1", "50", "100"}},
    };
    for (const RowList &l : lists) {
        const QStringList texts = ValueRows::texts(l.rows);
        // Ends the test on a wrong count, because first() and last() below need a non-empty list.
        ASSERT_EQ(texts.size(), l.count) << l.name;
        EXPECT_EQ(texts.first(), l.someTexts[0]) << l.name;
        EXPECT_TRUE(texts.contains(l.someTexts[1])) << l.name;
        EXPECT_EQ(texts.last(), l.someTexts[2]) << l.name;
        EXPECT_TRUE(std::is_sorted(l.rows.begin(), l.rows.end())) << l.name;
        // is_sorted accepts equal neighbours, so this second check is what rules out duplicate
        // rows.
        EXPECT_EQ(std::adjacent_find(l.rows.begin(), l.rows.end()), l.rows.end()) << l.name;
    }
    EXPECT_EQ(ValueRows::texts(ValueRows::minimumSignal()).mid(0, 7),
              (QStringList{"1", "2", "5", "10", "20", "50", "100"}));
    // With "10" at index 9 of a strictly increasing list that starts at 1, rows 0 to 8 can only be
    // 1 to 9.
    EXPECT_EQ(ValueRows::texts(ValueRows::integrationStep()).mid(9, 6),
              (QStringList{"10", "12", "15", "20", "25", "30"}));
}

struct Nearest {
    QList<int64_t> rows;
    int64_t value;
    int64_t expected; // the row's number
};

TEST(ValueRows, NearestRowFirstOfTwoEquallyNear)
{
    const QList<int64_t> two10_20{10, 20}, two10_12{10, 12}, two12_15{12, 15};
    // 750 lies 250 from both 500 and 1000 and gives 500, while 28 lies 3 from 25 but 2 from 30 and
    // gives 30. Values outside a list land on its end row. In the last two cases 0 is 2^63 from
    // the minimum and 2^63 - 1 from the maximum, so the maximum wins by one; -1 mirrors this. A
    // distance of 2^63 does not fit in int64_t.
    const Nearest cases[] = {
        {two10_20, 15, 10},
        {two10_12, 11, 10},
        {two12_15, 14, 15},
        {two12_15, 13, 12},
        {ValueRows::minimumSignal(), 750, 500},
        {ValueRows::minimumSignal(), 3, 2},
        {ValueRows::minimumSignal(), 7, 5},
        {ValueRows::minimumSignal(), 1500, 1000},
        {ValueRows::minimumSignal(), 1000000000, 500000000},
        {ValueRows::skipAfterDecode(), 15000, 10000},
        {ValueRows::skipAfterDecode(), 7500, 5000},
        {ValueRows::skipAfterDecode(), 100000, 50000},
        {ValueRows::integrationStep(), 28, 30},
        {ValueRows::integrationStep(), 11, 10},
        {ValueRows::integrationStep(), 1000, 100},
        {ValueRows::minRxWords(), 250, 100},
        {ValueRows::minRxWords(), 37, 37},
        {ValueRows::minRxWords(), 4294967295, 100},
        {ValueRows::minRxWords(), 0, 1},
        {ValueRows::minRxWords(), -5, 1},
        {ValueRows::maximumBer(), 0, 0},
        {ValueRows::maximumBer(), 48, 48},
        {ValueRows::decoders(false), 5, 3},
        {ValueRows::decoders(true), 30, 24},
        // Far from every row, in both directions, without overflow.
        {ValueRows::skipAfterDecode(), 1000000000000000000, 50000},
        {ValueRows::skipAfterDecode(), -1000000000000000000, 10},
        {ValueRows::skipAfterDecode(), std::numeric_limits<int64_t>::max(), 50000},
        {ValueRows::skipAfterDecode(), std::numeric_limits<int64_t>::min(), 10},
        {{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
         0,
         std::numeric_limits<int64_t>::max()},
        {{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
         -1,
         std::numeric_limits<int64_t>::min()},
    };
    for (const Nearest &c : cases) {
        const int row = ValueRows::nearest(c.rows, c.value);
        // nearest returns an index, not a value, and -1 must not reach the subscript below.
        ASSERT_GE(row, 0) << c.value;
        EXPECT_EQ(c.rows[row], c.expected) << c.value;
    }
    EXPECT_EQ(ValueRows::nearest({}, 5), -1);
}

} // namespace
