/*
 * Checks the anchor arithmetic in both directions against one table: anchoredRect must turn a
 * design rectangle into the expected one for a window size, and designRect must turn that back
 * into the design.
 */
#include "mainwindow/Anchor.h"

#include <gtest/gtest.h>

using namespace anchor;

namespace {

struct Case {
    // Only labels the row in a failure's trace.
    const char *control;
    QRect design;
    Edges edges;
    QSize window;
    QRect expected;
};

// The expected values follow from a design size of 890 by 496. At 1200 by 700, locks on both sides
// stretch a control: width 850 + 310 = 1160, height 438 + 204 = 642. A lock on the far edge alone
// moves it: 800 + (1000 - 890) = 910.
const Case cases[] = {
    {"combinedTextArea", {20, 38, 850, 438}, Left | Top | Right | Bottom, {890, 350}, {20, 38, 850, 292}},
    {"combinedTextArea", {20, 38, 850, 438}, Left | Top | Right | Bottom, {1200, 700}, {20, 38, 1160, 642}},
    {"CheckingForNewFilesLabel", {20, 473, 850, 20}, Left | Right | Bottom, {890, 350}, {20, 327, 850, 20}},
    {"CheckingForNewFilesLabel", {20, 473, 850, 20}, Left | Right | Bottom, {1200, 700}, {20, 677, 1160, 20}},
    {"TextAreaDecode", {20, 138, 850, 338}, Left | Top | Right | Bottom, {890, 350}, {20, 138, 850, 192}},
    {"TextAreaDecode", {20, 138, 850, 338}, Left | Top | Right | Bottom, {1200, 700}, {20, 138, 1160, 542}},
    {"CanvasDemod", {20, 95, 850, 39}, Left | Top | Right, {890, 350}, {20, 95, 850, 39}},
    {"CanvasDemod", {20, 95, 850, 39}, Left | Top | Right, {1200, 700}, {20, 95, 1160, 39}},
    {"CanvasTones", {882, 31, 120, 60}, Left | Top, {1200, 700}, {882, 31, 120, 60}},
    {"LabelStatus", {529, 70, 207, 20}, Left | Top, {890, 350}, {529, 70, 207, 20}},
    {"a control locked right only", {800, 10, 50, 20}, Right | Top, {1000, 496}, {910, 10, 50, 20}},
    {"a control locked to no edge", {100, 100, 50, 20}, 0, {1000, 700}, {100, 100, 50, 20}},
};

} // namespace

TEST(Anchor, LockedEdgesKeepTheirDesignDistances)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(anchoredRect(c.design, c.edges, DesignSize, c.window), c.expected);
        // And back: the design rectangle of what the window shows.
        EXPECT_EQ(designRect(c.expected, c.edges, DesignSize, c.window), c.design);
    }
}
