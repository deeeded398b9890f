#pragma once

// Drawing of the three graphs of a decoder pane, apart from the window so
// that they can be drawn into an image and looked at pixel by pixel. Each
// graph is drawn in two steps around the one library call that fetches its
// data: what stands without the data first, so that a failed call still
// leaves the background.

#include "app/SettingsModel.h"
#include "mainwindow/SoundArithmetic.h"

#include <QColor>
#include <QImage>

class QPainter;

namespace sound {

constexpr int DemodTraceLength = 1000;
constexpr int TracePictureHeight = 256;

// Background over the whole canvas and the grey bands of the eight tones.
void paintSpectrumBackground(QPainter &g, int width, int height, QColor background);
// One column per bin rising from the baseline y = 60.
void paintSpectrumBars(QPainter &g, const ToneBins &bins, QColor graph);

// The current reading of each tone at the top and the history below it,
// which moves down one row: `values` is updated.
void paintWaterfall(QPainter &g, const ToneBins &bins, ToneHistory &values, const ColourTable &table);

// The trace as a 1000 x 256 picture: column x rises from the baseline (row
// 255) by the level of byte x.
QImage tracePicture(const uint8_t *trace, QColor graph, QColor background);

inline QColor toQColor(const Rgb &c)
{
    return QColor(c.r, c.g, c.b);
}

} // namespace sound
