#include "mainwindow/Anchor.h"

namespace anchor {

namespace {
// One axis: position and length for a window grown by `grow` on that axis.
void axis(int &pos, int &len, bool lockLow, bool lockHigh, int grow)
{
    if (lockLow && lockHigh)
        len += grow;
    else if (lockHigh)
        pos += grow;
    // Locked to the low edge only, or to neither: the control stays put.
}
} // namespace

QRect anchoredRect(const QRect &design, Edges locked, const QSize &designSize, const QSize &size)
{
    int x = design.x(), w = design.width(), y = design.y(), h = design.height();
    axis(x, w, locked & Left, locked & Right, size.width() - designSize.width());
    axis(y, h, locked & Top, locked & Bottom, size.height() - designSize.height());
    return {x, y, w, h};
}

QRect designRect(const QRect &actual, Edges locked, const QSize &designSize, const QSize &size)
{
    return anchoredRect(actual, locked, size, designSize);
}

} // namespace anchor
