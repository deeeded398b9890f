// The window-free arithmetic of the sound input and graphs: device lists,
// colour ramp, bar heights, tone colour indexes and wheel notches.
#include "mainwindow/SoundArithmetic.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sound;

namespace {

// The components are signed, so that two colours can be subtracted without wrapping round.
struct Rgb3 {
    int r, g, b;
};

// Takes a colour laid out as 0xAARRGGBB apart and drops the top byte: 0xFF0000FD gives 0, 0, 253.
Rgb3 split(Colour c)
{
    return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>(c & 0xFF)};
}

// Builds the blocks the parser reads, with the input count at byte 4 and the output count at byte
// 8. The other bytes stay zero, so all devices made here have the same id and the lists can tell
// them apart only by position. The name must be shorter than the buffer, which leaves a zero after
// it.
ListedDevice device(const std::string &name, uint32_t inputs, uint32_t outputs)
{
    uint8_t info[DspRecordBufferSize] = {};
    char text[DspRecordBufferSize] = {};
    std::memcpy(info + 4, &inputs, 4);
    std::memcpy(info + 8, &outputs, 4);
    std::memcpy(text, name.data(), name.size());
    return parseSoundDeviceInfo(info, text);
}

} // namespace

TEST(SoundDeviceListsTest, InputAndOutputListsFollowTheNamesAndKeepPositions)
{
    // The library lists Zeta (2 in, 2 out), Beta (0 in, 2 out), Alpha (2 in, 0 out).
    const std::vector<ListedDevice> devices = {device("Zeta", 2, 2), device("Beta", 0, 2),
                                               device("Alpha", 2, 0)};
    const SoundDeviceLists lists = soundDeviceLists(devices);
    // The IDs are positions in the whole list, while the "sorted" values count only devices of
    // that direction. Among the inputs Zeta is 0 and Alpha 1, so in name order they read 2, 0 and
    // 1, 0.
    EXPECT_EQ(lists.inputDeviceIDs, (QList<int64_t>{2, 0}));
    EXPECT_EQ(lists.inputDevSorted, (QList<int64_t>{1, 0}));
    EXPECT_EQ(lists.outputDeviceIDs, (QList<int64_t>{1, 0}));
    EXPECT_EQ(lists.outputDevSorted, (QList<int64_t>{1, 0}));
}

TEST(SoundDeviceListsTest, NamesSortWithoutRegardToCaseAndEqualNamesKeepLibraryOrder)
{
    const std::vector<ListedDevice> devices = {device("pulse", 2, 2), device("USB Audio", 1, 0),
                                               device("default", 2, 2), device("Pulse", 2, 0),
                                               device("pulse", 2, 0)};
    const SoundDeviceLists lists = soundDeviceLists(devices);
    // default, Pulse, pulse (device 0 before device 4), USB Audio.
    EXPECT_EQ(lists.inputDeviceIDs, (QList<int64_t>{2, 3, 0, 4, 1}));
    // All five devices have inputs, so both lists agree. Pulse comes before pulse although it is
    // later in the library: where names differ only in case the capital goes first, and only
    // identical names keep library order.
    EXPECT_EQ(lists.inputDevSorted, (QList<int64_t>{2, 3, 0, 4, 1}));
}

TEST(SoundDeviceListsTest, InfoBlockFieldsAreUnsignedAndTheNameStopsAtItsFirstZero)
{
    uint8_t info[DspRecordBufferSize];
    // With all bits set, a signed 32-bit reading would give -1 in place of 4294967295.
    std::memset(info, 0xFF, sizeof info);
    char name[DspRecordBufferSize];
    std::memset(name, 'x', sizeof name);
    // The length is given as 10 because the text has a zero inside: 5 bytes of name, the zero, and
    // 4 bytes that must not be read.
    std::memcpy(name, "Caf\xC3\xA9\0tail", 10);
    ListedDevice d = parseSoundDeviceInfo(info, name);
    EXPECT_EQ(d.device.id, 4294967295LL);
    EXPECT_EQ(d.device.numInputChannels, 4294967295LL);
    EXPECT_EQ(d.device.variableGain, 4294967295LL);
    EXPECT_EQ(d.device.name, QString::fromUtf8("Caf\xC3\xA9"));

    // A block without a zero byte is read whole, never beyond it.
    std::memset(name, 'y', sizeof name);
    d = parseSoundDeviceInfo(info, name);
    EXPECT_EQ(d.device.name.size(), DspRecordBufferSize);
}

TEST(ColourTableTest, MarkerEntriesAndClampedOvershoot)
{
    ColourTable table{};
    makeColourTable(table);
    struct Case {
        int entry;
        Rgb3 rgb;
    };
    // The entries lie around the ramp's turning points: blue is full at 172, green by 344, blue is
    // gone by 476, red is full by 612, green is gone by 864, and blue then climbs to 130 at the
    // end.
    const Case cases[] = {
        {0, {0, 0, 0}},        {171, {0, 0, 253}},   {172, {0, 0, 255}},   {344, {0, 255, 255}},
        {345, {0, 255, 255}},  {347, {0, 255, 255}}, {476, {0, 255, 0}},   {477, {0, 255, 0}},
        {479, {0, 255, 0}},    {612, {255, 255, 0}}, {613, {255, 255, 0}}, {615, {255, 255, 0}},
        {864, {255, 0, 0}},    {865, {255, 0, 0}},   {867, {255, 0, 0}},   {1020, {255, 0, 128}},
        {1023, {255, 0, 130}},
    };
    for (const auto &c : cases) {
        const Rgb3 got = split(table[static_cast<size_t>(c.entry)]);
        EXPECT_EQ(got.r, c.rgb.r) << "entry " << c.entry;
        EXPECT_EQ(got.g, c.rgb.g) << "entry " << c.entry;
        EXPECT_EQ(got.b, c.rgb.b) << "entry " << c.entry;
        EXPECT_EQ(table[static_cast<size_t>(c.entry)] >> 24, 0xFFu) << "opaque";
        EXPECT_EQ(rampColour(c.entry), table[static_cast<size_t>(c.entry)]);
    }
    EXPECT_EQ(table[1024], 0u) << "the spare entry stays black";
    EXPECT_EQ(rampColour(-7), table[0]);
    EXPECT_EQ(rampColour(5000), table[1023]);

    // The ramp never jumps by more than a few steps of one component.
    for (int i = 1; i < ColourTableSize; ++i) {
        // The loop must stop short of the spare entry, as going from 255, 0, 130 to 0 would be a
        // step of 385.
        const Rgb3 a = split(table[static_cast<size_t>(i - 1)]), b = split(table[static_cast<size_t>(i)]);
        EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 8) << "entry " << i;
    }
}

TEST(ColourTableTest, SetRgbClampsIndexAndComponents)
{
    ColourTable table{};
    // The index -5 becomes 0, 300 becomes 255 and -1 becomes 0. An index that is too large ends at
    // 1023, never in the spare entry.
    setRgb(table, -5, 300, -1, 128);
    EXPECT_EQ(table[0], rgb(255, 0, 128));
    setRgb(table, 5000, 1, 2, 3);
    EXPECT_EQ(table[1023], rgb(1, 2, 3));
    EXPECT_EQ(table[1024], 0u);
}

TEST(ToneArithmeticTest, BarHeights)
{
    // The height is the bin divided by 8, rounded down and capped at 60: 479 gives 59, and 480 is
    // the first to reach the cap.
    const std::pair<uint32_t, int> cases[] = {{0, 0},    {7, 0},    {8, 1},    {100, 12},
                                              {479, 59}, {480, 60}, {481, 60}, {4294967295u, 60}};
    for (auto [bin, height] : cases)
        EXPECT_EQ(spectrumBarHeight(bin), height) << bin;
}

TEST(ToneArithmeticTest, ColourIndexIsTheExcessOverTheMeanAboveThreeHundred)
{
    ToneBins flat{};
    // At the largest level the sum of the bins no longer fits in 32 bits, so a narrow total would
    // spoil the mean.
    for (uint32_t level : {0u, 12345u, 4294967295u}) {
        flat.fill(level);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(toneColourIndex(flat, t), 0) << "equal bins " << level << ": no tone stands out";
    }

    // One bin raised by x puts the tone's nine bins x * 111 / 120 above
    // the mean: 324 -> 299.7, 326 -> 301.55, 1430 -> 1322.75, 1431 -> 1323.7.
    struct Case {
        uint32_t raise;
        int64_t index;
    };
    // The index is the excess less 300, rounded down and held between 0 and 1023: a raise of 1000
    // gives 925 - 300 = 625.
    const Case cases[] = {{0, 0},       {324, 0},     {326, 1},           {1000, 625},
                          {1430, 1022}, {1431, 1023}, {4000000000u, 1023}};
    ToneBins bins{};
    for (const auto &c : cases) {
        bins.fill(0);
        // An offset of 4 is the outermost of the nine bins, which run from 4 below the centre to 4
        // above it.
        bins[static_cast<size_t>(toneCentreBin(5) + 4)] = c.raise;
        EXPECT_EQ(toneColourIndex(bins, 5), c.index) << "raise " << c.raise;
        EXPECT_EQ(toneColourIndex(bins, 4), 0) << "a neighbour's bins lie below the mean";
    }
    // The bin just outside the nine does not count.
    bins.fill(0);
    bins[static_cast<size_t>(toneCentreBin(5) + 5)] = 1000;
    EXPECT_EQ(toneColourIndex(bins, 5), 0);
}

TEST(WheelNotchesTest, WholeNotchesAndFractionsThatAddUp)
{
    // One object serves the whole test, so each result depends on the rest left by the calls
    // before it.
    WheelNotches w;
    EXPECT_EQ(w.add(120), 1);
    EXPECT_EQ(w.add(-360), -3);
    EXPECT_EQ(w.add(40), 0);
    EXPECT_EQ(w.add(40), 0);
    EXPECT_EQ(w.add(40), 1) << "three thirds of a notch make one";
    // Half a notch backwards gives 0, not -1: parts are cut towards zero and carried on until the
    // second -60 completes the notch.
    EXPECT_EQ(w.add(-60), 0);
    EXPECT_EQ(w.add(-60), -1);
    EXPECT_EQ(w.add(0), 0);
}
