/*
 * Draws a decoder pane's spectrum, waterfall and demodulator trace from data the caller has
 * already fetched. The spectrum and the waterfall paint through a QPainter and share the tone
 * columns given by toneCentreBin, while the trace is returned as an image. Only the waterfall
 * carries state from one call to the next, in the caller's ToneHistory.
 */
#include "mainwindow/SoundGraphs.h"

#include <QPainter>

#include <algorithm>
#include <atomic>

namespace sound {

void paintSpectrumBackground(QPainter &g, int width, int height, QColor background)
{
    g.fillRect(0, 0, width, height, background);
    for (int t = 0; t < 8; ++t)
        g.fillRect(toneCentreBin(t) - 3, 0, 7, 60, QColor(100, 100, 100));
}

void paintSpectrumBars(QPainter &g, const ToneBins &bins, QColor graph)
{
    g.setPen(graph);
    for (int j = 0; j < ToneBinCount; ++j) {
        const int h = spectrumBarHeight(bins[static_cast<size_t>(j)]);
        // A height of 0 still lights the pixel at y = 60, and the limit of 60 reaches y = 0.
        g.drawLine(j, 60, j, 60 - h);
    }
}

void paintWaterfall(QPainter &g, const ToneBins &bins, ToneHistory &values, const ColourTable &table)
{
    auto colour = [&table](int64_t index) {
        return QColor::fromRgb(
            table[static_cast<size_t>(std::clamp<int64_t>(index, 0, ColourTableSize - 1))]);
    };
    for (int t = 0; t < 8; ++t) {
        const int64_t f = toneColourIndex(bins, t);
        g.fillRect(toneCentreBin(t) - 3, 0, 7, 10, colour(f));
        values[static_cast<size_t>(t)][0] = f;
    }
    // Each row is drawn from the row above it before taking its place, so
    // the history moves down by one row per paint.
    for (int n = WaterfallHistoryRows; n >= 1; --n)
        for (int t = 0; t < 8; ++t) {
            // For n = 1 this is the reading stored just above, so the newest value shows both in
            // the top block and in row 11.
            const int64_t l = values[static_cast<size_t>(t)][static_cast<size_t>(n - 1)];
            g.fillRect(27 + 10 * t, 10 + n, 7, 1, colour(l));
            values[static_cast<size_t>(t)][static_cast<size_t>(n)] = l;
        }
}

QImage tracePicture(const uint8_t *trace, QColor graph, QColor background)
{
    QImage picture(DemodTraceLength, TracePictureHeight, QImage::Format_RGB32);
    picture.fill(background);
    const QRgb on = graph.rgb();
    for (int x = 0; x < DemodTraceLength; ++x) {
        // The library rewrites these bytes from its own threads.
        const int v =
            std::atomic_ref<uint8_t>(const_cast<uint8_t &>(trace[x])).load(std::memory_order_relaxed);
        // Level 0 lights row 255 alone and level 255 the whole column, so y stays inside the
        // picture for any byte.
        for (int y = TracePictureHeight - 1 - v; y < TracePictureHeight; ++y)
            reinterpret_cast<QRgb *>(picture.scanLine(y))[x] = on;
    }
    return picture;
}

} // namespace sound
