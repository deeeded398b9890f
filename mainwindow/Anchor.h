#pragma once

// Edges locked to the window: a control keeps its design distance to every
// locked edge; locked to two opposite edges it stretches with the window.

#include <QRect>
#include <QSize>

namespace anchor {

enum Edge : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8 };
using Edges = unsigned;

// The size of the window's content area that the design positions refer to.
inline constexpr QSize DesignSize{890, 496};

// Where a control designed at `design` (for a window of `designSize`) with
// `locked` edges lies in a window of `size`.
QRect anchoredRect(const QRect &design, Edges locked, const QSize &designSize, const QSize &size);

// The inverse: the design rectangle of a control placed at `actual` in a
// window of `size`, so that code may move a control at any window size and
// the anchoring keeps the new distances.
QRect designRect(const QRect &actual, Edges locked, const QSize &designSize, const QSize &size);

} // namespace anchor
