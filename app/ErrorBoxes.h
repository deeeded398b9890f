#pragma once

// Which errors caught by the guards get a message box: one box per text at a
// time, and none for a text whose box was closed less than a minute ago, so
// that an error raised at every tick does not come back the moment it is
// closed. The minute is timed by a monotonic clock: a clock set back an hour
// must not keep an error out of sight for that hour. Only the texts with a
// box open or closed within the minute are remembered.

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

class ErrorBoxes {
public:
    static constexpr int64_t QuietMs = 60000;
    using Clock = std::function<int64_t()>; // milliseconds, never going back

    explicit ErrorBoxes(Clock nowMs = monotonicMs);

    // Whether a box for `what` is to be shown now; if so it counts as open.
    bool open(const QString &what);
    // The box for `what` was closed.
    void closed(const QString &what);
    qsizetype remembered() const { return entries.size(); }

    static int64_t monotonicMs();

private:
    struct Entry {
        bool open = false;
        int64_t closedAt = 0;
    };
    Clock now;
    QHash<QString, Entry> entries;
};
