#pragma once

// The rows of the Settings window's number popups and the rule that shows a
// stored number in them. A popup's setting is the number its selected row
// reads, never the row's position, so a stored number that is not a row is
// shown as the row nearest to it.

#include <QList>
#include <QStringList>

#include <cstdint>

namespace ValueRows {

QList<int64_t> skipAfterDecode();
QList<int64_t> integrationStep();
// 1, 2, 5, 10, 20, 50 ... 500,000,000.
QList<int64_t> minimumSignal();
QList<int64_t> maximumBer();
QList<int64_t> endOfTxDeadTime();
// 1..3, or 1..24 with the high-performance option.
QList<int64_t> decoders(bool enable24);
QList<int64_t> minRxWords();

// The rows as the popup shows them: plain decimal digits.
QStringList texts(const QList<int64_t> &rows);

// The row nearest to `value`, the first of two equally near; -1 for no rows.
// Exact for every 64-bit value: distances are taken as unsigned differences.
int nearest(const QList<int64_t> &rows, int64_t value);

} // namespace ValueRows
