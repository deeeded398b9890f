// The three graphs drawn into images of the canvases' design size and read
// back pixel by pixel.
#include "mainwindow/SoundGraphs.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace sound;

namespace {

const QColor Graph(0, 255, 0);
const QColor Background(10, 20, 30);
const QColor Band(100, 100, 100);

QImage spectrum(const ToneBins &bins)
{
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter g(&image);
    paintSpectrumBackground(g, image.width(), image.height(), Background);
    paintSpectrumBars(g, bins, Graph);
    return image;
}

// Rows of column x in the colour, from top to bottom, as a string of
// 'g' (graph), 'b' (band), '.' (background) and '?' (anything else).
std::string column(const QImage &image, int x)
{
    std::string s;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        s += c == Graph ? 'g' : c == Band ? 'b' : c == Background ? '.' : '?';
    }
    return s;
}

std::string repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

} // namespace

TEST(SpectrumGraphTest, BandsMarkTheTonesAndBarsRiseEightUnitsAPixel)
{
    ToneBins bins{};
    bins[5] = 7;            // below one pixel
    bins[10] = 479;         // 59 pixels
    bins[11] = 480;         // the full height
    bins[119] = 4294967295; // read unsigned: the full height, no more
    bins[30] = 80;          // over tone 0's band
    const QImage image = spectrum(bins);

    EXPECT_EQ(column(image, 5), repeat('.', 60));
    EXPECT_EQ(column(image, 10), "." + repeat('g', 59));
    EXPECT_EQ(column(image, 11), repeat('g', 60));
    EXPECT_EQ(column(image, 119), repeat('g', 60));
    EXPECT_EQ(column(image, 30), repeat('b', 50) + repeat('g', 10));
    for (int t = 0; t < 8; ++t) {
        const int c = toneCentreBin(t);
        EXPECT_EQ(column(image, c - 4), repeat('.', 60)) << "tone " << t;
        for (int x = c - 3; x <= c + 3; ++x)
            if (x != 30) {
                EXPECT_EQ(column(image, x), repeat('b', 60)) << "tone " << t << " column " << x;
            }
        EXPECT_EQ(column(image, c + 4), repeat('.', 60)) << "tone " << t;
    }
}

TEST(WaterfallGraphTest, CurrentCellsOnTopAndAHistoryThatMovesDownOneRowPerPaint)
{
    ColourTable table{};
    makeColourTable(table);
    ToneHistory values{};
    QImage image(120, 60, QImage::Format_RGB32);
    auto paint = [&](uint32_t raise) {
        // One bin of tone 2 raised alone: 1001 puts the tone 925.9 over the
        // mean, colour index 625.
        ToneBins bins{};
        bins[static_cast<size_t>(toneCentreBin(2))] = raise;
        image.fill(Qt::black);
        QPainter g(&image);
        paintWaterfall(g, bins, values, table);
    };
    auto at = [&](int x, int y) { return image.pixel(x, y) | 0xFF000000u; };
    const Colour black = rgb(0, 0, 0);

    paint(1001);
    const int c = toneCentreBin(2);
    for (int x = c - 3; x <= c + 3; ++x)
        for (int y = 0; y < 10; ++y)
            ASSERT_EQ(at(x, y), table[625]) << x << "," << y;
    EXPECT_EQ(at(c, 10), black) << "a black gap under the cells";
    EXPECT_EQ(at(c, 11), table[625]) << "the first history row repeats the current reading";
    EXPECT_EQ(at(c, 12), black) << "nothing older yet";
    EXPECT_EQ(at(c - 4, 0), black);
    EXPECT_EQ(at(c + 4, 0), black);
    EXPECT_EQ(at(toneCentreBin(1), 0), table[0]);
    EXPECT_EQ(values[2][0], 625);

    paint(500); // 462.5 over the mean: index 162
    paint(0);   // index 0
    EXPECT_EQ(at(c, 0), table[0]);
    EXPECT_EQ(at(c, 11), table[0]);
    EXPECT_EQ(at(c, 12), table[162]);
    EXPECT_EQ(at(c, 13), table[625]);
    EXPECT_EQ(at(c, 14), black);
    EXPECT_EQ(values[2][1], 0);
    EXPECT_EQ(values[2][2], 162);
    EXPECT_EQ(values[2][3], 625);

    // The reading of the first paint reaches the last visible row (59) 48
    // paints later, and the history keeps 50 readings.
    for (int k = 0; k < 46; ++k)
        paint(0);
    EXPECT_EQ(at(c, 59), table[625]);
    EXPECT_EQ(values[2][49], 625);
    paint(0);
    EXPECT_EQ(at(c, 59), table[162]);
    EXPECT_EQ(values[2][50], 625);
    paint(0);
    EXPECT_EQ(values[2][50], 162) << "the oldest reading has left";
}

TEST(TracePictureTest, ColumnsRiseFromTheBaselineByTheirLevel)
{
    std::vector<uint8_t> trace(DemodTraceLength, 0);
    trace[10] = 255;
    trace[500] = 100;
    trace[999] = 1;
    const QImage picture = tracePicture(trace.data(), Graph, Background);
    ASSERT_EQ(picture.size(), QSize(1000, 256));
    ASSERT_EQ(picture.depth(), 32);
    auto isGraph = [&](int x, int y) { return picture.pixelColor(x, y) == Graph; };
    for (int y = 0; y < 256; ++y)
        EXPECT_TRUE(isGraph(10, y)) << "255 fills the column, row " << y;
    EXPECT_FALSE(isGraph(500, 154));
    EXPECT_TRUE(isGraph(500, 155));
    EXPECT_TRUE(isGraph(500, 255));
    EXPECT_FALSE(isGraph(999, 253));
    EXPECT_TRUE(isGraph(999, 254));
    // Level 0: nothing above the baseline.
    for (int y = 0; y < 255; ++y)
        ASSERT_EQ(picture.pixelColor(0, y), Background) << y;
}
