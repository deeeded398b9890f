#pragma once

// Where the main window goes at start-up, from the geometry it last recorded
// and the screens there are now. Window-free, so that every arrangement of
// screens can be tried without one.

#include "dsp/DecoderPoll.h"

#include <QList>
#include <QRect>

#include <cstdint>

struct MainWindowRestore {
    // Nothing was recorded yet (a width or height of 0): the window stays
    // where it is, and its present geometry becomes the recorded one.
    bool adoptCurrent = false;
    // The parts of the recorded geometry to apply; all empty when the
    // recorded corner lies off the screens.
    SavedGeometry apply;
};

// x, y: the window frame's top-left corner; w, h: the size of its contents.
// The corner is usable within 100 pixels beyond the left and top of the box
// around all screens (which always holds the point 0,0), and at least 100
// pixels inside its right and bottom; a usable top above 40 and sizes of
// 100 or less are still left as they are.
MainWindowRestore mainWindowRestore(int64_t x, int64_t y, int64_t w, int64_t h, const QList<QRect> &screens);
