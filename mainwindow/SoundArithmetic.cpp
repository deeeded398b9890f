/*
 * Turns raw sound library data into what the window shows: device records into name-sorted popup
 * lists, and tone blocks into bar heights and colour indexes. Records are parsed into ListedDevice
 * values first, and soundDeviceLists then builds the input and output lists from them. For tones,
 * parseToneData's bins feed both the bars and toneColourIndex, whose result is limited to the
 * range of the table that makeColourTable fills. Only WheelNotches keeps state between calls.
 */
#include "mainwindow/SoundArithmetic.h"

#include "vantreldsp_devices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sound {

namespace {

uint32_t le32(const uint8_t *p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 128 or more would
    // overflow when shifted by 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Device indexes (by `take`) sorted by name, with their positions among the
// devices taken, in library order.
void sortedPositions(const std::vector<ListedDevice> &devices, bool (*take)(const ListedDevice &),
                     QList<int64_t> &ids, QList<int64_t> &positions)
{
    std::vector<int64_t> index;
    std::vector<std::string> names;
    for (size_t k = 0; k < devices.size(); ++k)
        if (take(devices[k])) {
            index.push_back(static_cast<int64_t>(k));
            names.push_back(devices[k].rawName);
        }
    // The order refers to `names`, so `index` maps it back to `devices`. If devices 1 and 2 are
    // taken and the order is 1, 0, ids gets 2, 1 and positions gets 1, 0.
    for (size_t p : vantrel::soundInputPopupOrder(names)) {
        ids.append(index[p]);
        positions.append(static_cast<int64_t>(p));
    }
}

} // namespace

ListedDevice parseSoundDeviceInfo(const uint8_t *info, const char *name)
{
    ListedDevice d;
    d.device.id = le32(info + 0);
    d.device.numInputChannels = le32(info + 4);
    d.device.numOutputChannels = le32(info + 8);
    d.device.inputID = le32(info + 12);
    d.device.outputID = le32(info + 16);
    d.device.variableGain = le32(info + 20);
    const void *end = std::memchr(name, 0, DspRecordBufferSize);
    // A name without a terminating zero takes the whole buffer.
    const size_t n = end ? static_cast<size_t>(static_cast<const char *>(end) - name) : DspRecordBufferSize;
    d.rawName.assign(name, n);
    d.device.name = QString::fromUtf8(d.rawName.data(), static_cast<qsizetype>(n));
    return d;
}

SoundDeviceLists soundDeviceLists(const std::vector<ListedDevice> &devices)
{
    SoundDeviceLists lists;
    sortedPositions(
        devices, [](const ListedDevice &d) { return d.device.numInputChannels >= 1; }, lists.inputDeviceIDs,
        lists.inputDevSorted);
    sortedPositions(
        devices, [](const ListedDevice &d) { return d.device.numOutputChannels >= 1; }, lists.outputDeviceIDs,
        lists.outputDevSorted);
    return lists;
}

void setRgb(ColourTable &table, int64_t index, int64_t r, int64_t g, int64_t b)
{
    auto component = [](int64_t c) { return static_cast<int>(std::clamp<int64_t>(c, 0, 255)); };
    // An index outside the table writes to its first or last entry instead of being dropped.
    table[static_cast<size_t>(std::clamp<int64_t>(index, 0, ColourTableSize - 1))] =
        rgb(component(r), component(g), component(b));
}

Colour rampColour(int64_t index)
{
    const int64_t i = std::clamp<int64_t>(index, 0, ColourTableSize - 1);
    const double x = static_cast<double>(i) * 0.25;
    // Each segment varies one component; the divisors are narrower than the
    // segments, so the last quarter steps overshoot and are clamped.
    int64_t r = 0, g = 0, b = 0;
    // Step 171 gives x = 42.75 and blue 253; step 347 gives green 259, which setRgb cuts to 255.
    if (i <= 171) {
        b = static_cast<int64_t>((x * 255) / 43);
    } else if (i <= 347) {
        g = static_cast<int64_t>((x - 43) * 255 / 43);
        b = 255;
    } else if (i <= 479) {
        g = 255;
        b = static_cast<int64_t>(255 - (x - 87) * 255 / 32);
    } else if (i <= 615) {
        r = static_cast<int64_t>((x - 120) * 255 / 33);
        g = 255;
    } else if (i <= 867) {
        r = 255;
        g = static_cast<int64_t>(255 - (x - 154) * 255 / 62);
    } else {
        r = 255;
        b = static_cast<int64_t>((x - 217) * 128 / 38);
    }
    // A scratch table lets setRgb do the clamping.
    ColourTable one{};
    setRgb(one, 0, r, g, b);
    return one[0];
}

void makeColourTable(ColourTable &table)
{
    for (int i = 0; i < ColourTableSize; ++i) {
        const Colour c = rampColour(i);
        setRgb(table, i, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
}

ToneBins parseToneData(const uint8_t *block480)
{
    ToneBins bins{};
    for (int k = 0; k < ToneBinCount; ++k)
        bins[static_cast<size_t>(k)] = le32(block480 + 4 * k);
    return bins;
}

int spectrumBarHeight(uint32_t bin)
{
    // Eight units make one step: 479 gives 59, and 480 or more gives 60.
    return static_cast<int>(std::min(60.0, std::trunc(static_cast<double>(bin) * 0.125)));
}

int64_t toneColourIndex(const ToneBins &bins, int t)
{
    double sum = 0;
    for (uint32_t v : bins)
        sum += static_cast<double>(v);
    const double mean = sum / ToneBinCount;
    const int c = toneCentreBin(t);
    double e = 0;
    // Sums how far the nine bins around the centre rise above the mean of all bins. A flat
    // spectrum gives 0; a total excess of 1000 gives index 700 after the 300 is taken off.
    for (int k = c - 4; k <= c + 4; ++k)
        e += static_cast<double>(bins[static_cast<size_t>(k)]) - mean;
    const double f = std::trunc(std::max(0.0, e - 300));
    return static_cast<int64_t>(std::clamp(f, 0.0, static_cast<double>(ColourTableSize - 1)));
}

int WheelNotches::add(int angleDelta)
{
    // Small turns add up: 100 returns 0, then 50 returns 1 and leaves 30.
    rest += angleDelta;
    const int notches = rest / 120; // toward zero, so the remainder keeps its sign
    rest -= notches * 120;
    return notches;
}

} // namespace sound
