#include "mainwindow/WindowGeometry.h"

MainWindowRestore mainWindowRestore(int64_t x, int64_t y, int64_t w, int64_t h, const QList<QRect> &screens)
{
    MainWindowRestore restore;
    if (w == 0 || h == 0) {
        restore.adoptCurrent = true;
        return restore;
    }
    // The library log window keeps its geometry under the same rule.
    restore.apply = savedGeometryToApply(x, y, w, h, screens).value_or(SavedGeometry{});
    return restore;
}
