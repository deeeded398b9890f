/*
 * Decides from one table entry per error text whether a box may open; open() and closed() must be
 * paired.
 */
#include "app/ErrorBoxes.h"

#include <QElapsedTimer>

ErrorBoxes::ErrorBoxes(Clock nowMs) : now(std::move(nowMs)) {}

int64_t ErrorBoxes::monotonicMs()
{
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

bool ErrorBoxes::open(const QString &what)
{
    const int64_t t = now();
    // A box closed at 5000 is forgotten from 65000 on, so a nonzero closedAt found below means the
    // quiet time still runs.
    entries.removeIf([t](const auto &e) { return !e.value().open && t - e.value().closedAt >= QuietMs; });
    Entry &entry = entries[what];
    if (entry.open || entry.closedAt != 0)
        return false;
    entry.open = true;
    return true;
}

void ErrorBoxes::closed(const QString &what)
{
    const auto it = entries.find(what);
    if (it == entries.end())
        return;
    it->open = false;
    // 0 would read as "never closed".
    it->closedAt = std::max<int64_t>(1, now());
}
