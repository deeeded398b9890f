/*
 * Builds the fixed lists of numbers that the settings popups offer, turns them into text and finds
 * the row to select for a stored number. No state is kept, so each call makes a fresh list. The
 * lists ascend, so in a tie nearest gives the lower number.
 */
#include "settingswindow/ValueRows.h"

#include "app/SettingsModel.h"

#include <limits>

namespace ValueRows {

namespace {
QList<int64_t> range(int64_t first, int64_t last)
{
    QList<int64_t> rows;
    for (int64_t n = first; n <= last; ++n)
        rows << n;
    return rows;
}
} // namespace

QList<int64_t> skipAfterDecode()
{
    return {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};
}

QList<int64_t> integrationStep()
{
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100};
}

QList<int64_t> minimumSignal()
{
    // Nine rounds, m from 1 to 100,000,000, add three rows each: 27 in all.
    QList<int64_t> rows;
    for (int64_t m = 1; m <= 100000000; m *= 10)
        rows << m << 2 * m << 5 * m;
    return rows;
}

QList<int64_t> maximumBer()
{
    return range(0, MaxBerLimit);
}

QList<int64_t> endOfTxDeadTime()
{
    return range(1, 10);
}

QList<int64_t> decoders(bool enable24)
{
    return range(1, enable24 ? MaxDecodersHighPerformance : MaxDecodersStandard);
}

QList<int64_t> minRxWords()
{
    return range(1, 100);
}

QStringList texts(const QList<int64_t> &rows)
{
    QStringList out;
    for (int64_t n : rows)
        out << QString::number(n);
    return out;
}

int nearest(const QList<int64_t> &rows, int64_t value)
{
    int chosen = -1;
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (int i = 0; i < rows.size(); ++i) {
        // Two's-complement subtraction in unsigned arithmetic gives the exact
        // distance between any two 64-bit values.
        const uint64_t a = static_cast<uint64_t>(rows[i]);
        const uint64_t b = static_cast<uint64_t>(value);
        const uint64_t distance = rows[i] >= value ? a - b : b - a;
        // The first row is taken even at distance 2^64 - 1, which is not below the starting best.
        // The strict comparison settles ties: 15 between 10 and 20 selects 10.
        if (chosen < 0 || distance < best) {
            best = distance;
            chosen = i;
        }
    }
    return chosen;
}

} // namespace ValueRows
