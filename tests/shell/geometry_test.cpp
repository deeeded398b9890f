/*
 * Checks how recorded window coordinates are judged against the current screens. A width or height
 * of exactly 0 means there is nothing usable on record, and the window's present geometry is
 * adopted instead. Otherwise the position must fall within the screens' bounding box, or nothing
 * is applied. Once it does, top, width and height each have a limit of their own and can be
 * dropped singly.
 */
#include "mainwindow/WindowGeometry.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
    const char *name;
    int64_t x, y, w, h;
    QList<QRect> screens;
    bool adopt;
    // An empty optional means that the value is not to be applied, which differs from applying 0.
    std::optional<int> left, top, width, height;
};

const QList<QRect> one = {QRect(0, 0, 800, 600)};
const QList<QRect> withLeft = {QRect(0, 0, 800, 600), QRect(-800, 0, 800, 600)};
const QList<QRect> withAbove = {QRect(0, 0, 800, 600), QRect(0, -600, 800, 600)};
const QList<QRect> none = {};
constexpr std::nullopt_t no = std::nullopt;

// Both ends of the range are inclusive and reach from 100 before the box's near edge to 100 before
// its far edge: for one 800 by 600 screen, x from -100 to 700 and y from -100 to 500. A screen on
// the left moves the lower x limit to -900. Top is applied from 40 up, sizes from 101 up. The last
// case shows that a zero size is decided before the position.
const Case cases[] = {
    {"left edge margin", -100, 100, 500, 400, one, false, -100, 100, 500, 400},
    {"right edge margin", 700, 100, 500, 400, one, false, 700, 100, 500, 400},
    {"one past the right margin", 701, 100, 500, 400, one, false, no, no, no, no},
    {"one past the left margin", -101, 100, 500, 400, one, false, no, no, no, no},
    {"bottom margin", 10, 500, 500, 400, one, false, 10, 500, 500, 400},
    {"one past the bottom margin", 10, 501, 500, 400, one, false, no, no, no, no},
    {"top margin: usable, but above 40", 10, -100, 500, 400, one, false, 10, no, 500, 400},
    {"one past the top margin", 10, -101, 500, 400, one, false, no, no, no, no},
    {"second screen to the left", -900, 100, 500, 400, withLeft, false, -900, 100, 500, 400},
    {"beyond the second screen", -901, 100, 500, 400, withLeft, false, no, no, no, no},
    {"screen above: top kept", 100, -500, 500, 400, withAbove, false, 100, no, 500, 400},
    {"no screens: the box is the point 0,0", -100, -100, 500, 400, none, false, -100, no, 500, 400},
    {"no screens: anything else", -99, -100, 500, 400, none, false, no, no, no, no},
    {"top 39", 10, 39, 500, 400, one, false, 10, no, 500, 400},
    {"top 40", 10, 40, 500, 400, one, false, 10, 40, 500, 400},
    {"width 100", 10, 50, 100, 400, one, false, 10, 50, no, 400},
    {"width 101", 10, 50, 101, 400, one, false, 10, 50, 101, 400},
    {"height 100", 10, 50, 500, 100, one, false, 10, 50, 500, no},
    {"height 101", 10, 50, 500, 101, one, false, 10, 50, 500, 101},
    {"negative sizes are not 0, and not applied", 10, 50, -5, -400, one, false, 10, 50, no, no},
    {"width 0 adopts the window's geometry", 10, 50, 0, 400, one, true, no, no, no, no},
    {"height 0 adopts the window's geometry", 10, 50, 500, 0, one, true, no, no, no, no},
    {"first run: all 0", 0, 0, 0, 0, one, true, no, no, no, no},
    {"width 0 adopts even off the screens", 5000, 5000, 0, 400, one, true, no, no, no, no},
};

} // namespace

TEST(MainWindowRestore, TheRecordedGeometryAgainstTheScreens)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MainWindowRestore r = mainWindowRestore(c.x, c.y, c.w, c.h, c.screens);
        EXPECT_EQ(r.adoptCurrent, c.adopt);
        // Comparing optionals tells an absent value from any number, so a coordinate applied by
        // mistake fails too.
        EXPECT_EQ(r.apply.left, c.left);
        EXPECT_EQ(r.apply.top, c.top);
        EXPECT_EQ(r.apply.width, c.width);
        EXPECT_EQ(r.apply.height, c.height);
    }
}
