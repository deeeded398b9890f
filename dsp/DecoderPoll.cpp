/*
 * Turns values from a decoder poll into display text and decides which parts of a saved window
 * geometry may be applied. Each function works from its arguments alone and keeps nothing between
 * calls. SyslogWindow passes each log fetch through syslogText and asks savedGeometryToApply for
 * its position when it opens.
 */
#include "dsp/DecoderPoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QString pollWindowTitle(const QTime &utc, bool ipcConnected)
{
    QString title =
        QStringLiteral("Vantrel ALE ") + utc.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" UTC");
    if (ipcConnected)
        title += QStringLiteral(" IPC Connected");
    return title;
}

int32_t readStatusBlockValue(const uint8_t *block)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // shifts into the sign bit of an int; FF FF FF FF gives -1.
    const uint32_t u =
        uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
    return static_cast<int32_t>(u);
}

QString playbackStatusText(int32_t total, int32_t progress)
{
    // The product is taken in 64 bits, since progress times 100 leaves the 32-bit range above
    // 21,474,836.
    const double percent = static_cast<double>(int64_t(progress) * 100) / total;
    const double rounded = std::round(percent);
    const QString digits = rounded == 0 ? QString() : QString::number(rounded, 'f', 0);
    return QStringLiteral("Recording playback: ") + digits + QLatin1Char('%');
}

QString goodBadPacketsText(int64_t good, int64_t bad)
{
    const double sum = static_cast<double>(good) + static_cast<double>(bad);
    const double share = sum > 0 ? std::floor(good * 100.0 / sum + 0.5) : 0.0;
    return QStringLiteral("Good: %1   Bad: %2   %3%").arg(good).arg(bad).arg(QString::number(share, 'f', 0));
}

QString syslogText(const char *buffer, size_t size)
{
    if (!buffer)
        return {};
    return QString::fromUtf8(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

std::optional<SavedGeometry> savedGeometryToApply(int64_t x, int64_t y, int64_t w, int64_t h,
                                                  const QList<QRect> &screens)
{
    if (w == 0 || h == 0)
        return std::nullopt;
    int64_t minLeft = 0, minTop = 0, maxRight = 0, maxBottom = 0;
    for (const QRect &s : screens) {
        minLeft = std::min<int64_t>(minLeft, s.left());
        minTop = std::min<int64_t>(minTop, s.top());
        maxRight = std::max<int64_t>(maxRight, int64_t(s.left()) + s.width());
        maxBottom = std::max<int64_t>(maxBottom, int64_t(s.top()) + s.height());
    }
    // With a single 1920 by 1080 screen at the origin, x may run from -100 to 1820 and y from -100
    // to 980.
    if (x < minLeft - 100 || x > maxRight - 100 || y < minTop - 100 || y > maxBottom - 100)
        return std::nullopt;
    SavedGeometry g;
    if (x > -100000)
        g.left = static_cast<int>(x);
    // A top of 0 to 39 can pass the check above and still stay unset, while the other three values
    // apply.
    if (y >= 40)
        g.top = static_cast<int>(y);
    // Sizes beyond what a window can have are left to the window's limits.
    if (w >= 101)
        g.width = static_cast<int>(std::min<int64_t>(w, 32000));
    if (h >= 101)
        g.height = static_cast<int>(std::min<int64_t>(h, 32000));
    return g;
}
