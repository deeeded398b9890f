#pragma once

// The window-free arithmetic behind the decoder panes' sound input and
// graphs: the device lists and popup order, the waterfall's colour ramp,
// the spectrum's bar heights, the waterfall's tone energies and history, and
// the wheel's units. The window methods only move these results into
// controls and pictures.

#include "mainwindow/SoundDeviceClass.h"

#include <QList>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sound {

// ---- Device list

constexpr int DspRecordBufferSize = 1024;

// One device as GetSoundDeviceInfo describes it, with its name's bytes as
// the library wrote them (the popup order is defined on those bytes).
struct ListedDevice {
    SoundDeviceClass device;
    std::string rawName;
};

// Reads the info block (six little-endian unsigned 32-bit fields) and the
// name block (bytes up to the first zero; the whole block when it holds
// none).
ListedDevice parseSoundDeviceInfo(const uint8_t *info, const char *name);

struct SoundDeviceLists {
    QList<int64_t> inputDeviceIDs;  // device index, by name
    QList<int64_t> inputDevSorted;  // parallel: the device's input position
    QList<int64_t> outputDeviceIDs; // device index, by name
    QList<int64_t> outputDevSorted; // parallel: the device's output position
};

// The four lists of the device popups, from the devices in library order.
SoundDeviceLists soundDeviceLists(const std::vector<ListedDevice> &devices);

// ---- Colour table

// 0xAARRGGBB, fully opaque: the layout of QRgb.
using Colour = uint32_t;
constexpr int ColourTableSize = 1024;
using ColourTable = std::array<Colour, ColourTableSize + 1>;

constexpr Colour rgb(int r, int g, int b)
{
    return 0xFF000000u | (static_cast<Colour>(r) << 16) | (static_cast<Colour>(g) << 8) |
           static_cast<Colour>(b);
}

// Stores (r, g, b) in entry index, index clamped to 0..1023 and each
// component to 0..255.
void setRgb(ColourTable &table, int64_t index, int64_t r, int64_t g, int64_t b);
// The ramp's colour for an index clamped to 0..1023 (equal to the table's
// entry once the table is made).
Colour rampColour(int64_t index);
// Fills entries 0..1023 with the ramp black, blue, cyan, green, yellow, red,
// red-magenta; entry 1024 is left as it is.
void makeColourTable(ColourTable &table);

// ---- Tone data

constexpr int ToneBinCount = 120;
constexpr int AleToneDataSize = 4 * ToneBinCount;
using ToneBins = std::array<uint32_t, ToneBinCount>;

ToneBins parseToneData(const uint8_t *block480);

// The bin at the middle of ALE tone t (0..7, 750 + 250 t Hz).
constexpr int toneCentreBin(int t)
{
    return (90000 + 30000 * t) / 3000;
}

// Height in pixels of a spectrum bar: one pixel per 8 units, at most 60.
int spectrumBarHeight(uint32_t bin);

// The waterfall's colour index 0..1023 of tone t: the excess of its nine
// bins over the mean of all bins, above a threshold of 300.
int64_t toneColourIndex(const ToneBins &bins, int t);

// The waterfall's memory: values[t][0] the current index of tone t,
// values[t][n] the reading of n paints before (n = 1..50).
using ToneHistory = std::array<std::array<int64_t, 61>, 9>;
constexpr int WaterfallHistoryRows = 50;

// ---- Mouse wheel

// Turns Qt's wheel angles (eighths of a degree, 120 to a notch) into whole
// notches. Fine-grained wheels and touchpads send fractions of a notch; the
// remainder is kept, so that they add up to notches instead of being lost.
class WheelNotches {
public:
    int add(int angleDelta);

private:
    int rest = 0;
};

} // namespace sound
