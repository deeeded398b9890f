/*
 * Checks how a long WAV recording is divided into parts of an hour and how the start time of a
 * part is worked out. The recordings exist only as WavFormat values, so sizes of many megabytes
 * need no files. canonical() builds those values, and walk() feeds the end of one part back into
 * choosePart() as the position of the next. The other tests call RecordingParts directly, mostly
 * at boundaries: exactly one hour, the end of the data, and both ends of the accepted range of
 * times.
 */
#include "recordings/RecordingParts.h"

#include <gtest/gtest.h>

namespace {

// Ends the file where the data ends, with no chunk after it. WAV stores 8-bit samples unsigned and
// wider ones signed, hence the choice of encoding.
WavFormat canonical(int channels, uint32_t rate, int bits, int64_t dataSize, int64_t dataOffset = 44)
{
    WavFormat f;
    f.channels = channels;
    f.sampleRate = rate;
    f.bitsPerSample = bits;
    f.encoding = bits == 8 ? WavFormat::Encoding::UnsignedInt8 : WavFormat::Encoding::SignedInt;
    f.dataOffset = dataOffset;
    f.dataSize = dataSize;
    f.fileSize = dataOffset + dataSize;
    return f;
}

TEST(RecordingParts, BytesPerPartIsOneHourOfData)
{
    EXPECT_EQ(RecordingParts::bytesPerPart(canonical(1, 8000, 16, 1)), 57600000u);
    EXPECT_EQ(RecordingParts::bytesPerPart(canonical(2, 8000, 16, 1)), 115200000u);
    EXPECT_EQ(RecordingParts::bytesPerPart(canonical(1, 8000, 8, 1)), 28800000u);
    // 2 channels x 48000 samples x 3 bytes x 3600 s = 1036800000; the data size of 1 plays no
    // part.
    EXPECT_EQ(RecordingParts::bytesPerPart(canonical(2, 48000, 24, 1)), 1036800000u);
}

TEST(RecordingParts, OneHourExactlyIsOnePart)
{
    const auto c = RecordingParts::choosePart(canonical(1, 8000, 16, 57600000), 0);
    EXPECT_EQ(c.action, RecordingPartChoice::Action::Decode);
    EXPECT_TRUE(c.newRecording);
    EXPECT_TRUE(c.lastPart);
    EXPECT_EQ(c.position, 0);
    EXPECT_EQ(c.bytesToRead, 57600000u);
    EXPECT_TRUE(c.partString.isEmpty());
}

// Walks a recording from its first part to the end, as the scheduler and the
// part decoder do between them, and returns (position, bytes, text) of each part.
struct Walked {
    // 0 for a recording in one part; in a split one an offset in the file that counts the header,
    // so its first part is at 44.
    int64_t position;
    uint64_t bytes;
    QString text;
    bool last;
};
std::vector<Walked> walk(const WavFormat &f)
{
    std::vector<Walked> parts;
    int64_t position = 0;
    // Bounds the walk at ten parts: a position wrapped to 0 would start it over if no part were
    // reported as the last.
    for (int guard = 0; guard < 10; ++guard) {
        const auto c = RecordingParts::choosePart(f, position);
        if (c.action == RecordingPartChoice::Action::NothingLeft)
            break;
        parts.push_back({c.position, c.bytesToRead, c.partString, c.lastPart});
        // Where the part decoder's read stops.
        const int64_t from = std::max(c.position, f.dataOffset);
        const int64_t end = from + int64_t(c.bytesToRead);
        position = end >= f.dataEnd() ? 0 : end;
        if (c.lastPart)
            break;
    }
    return parts;
}

TEST(RecordingParts, SplitRecordingsCoverTheirDataOnce)
{
    const uint64_t P = 57600000;
    {
        const auto parts = walk(canonical(1, 8000, 16, int64_t(P) + 1));
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].position, 44);
        EXPECT_EQ(parts[0].bytes, P);
        EXPECT_EQ(parts[0].text, QStringLiteral(", part 1 of 2"));
        EXPECT_FALSE(parts[0].last);
        // 44 + 57600000: the second part begins where the first stopped and holds the single byte
        // left over.
        EXPECT_EQ(parts[1].position, 57600044);
        EXPECT_EQ(parts[1].bytes, 1u);
        EXPECT_EQ(parts[1].text, QStringLiteral(", part 2 of 2"));
        EXPECT_TRUE(parts[1].last);
    }
    {
        // Three parts, the data starting after a LIST chunk: offsets count from the data.
        const int64_t size = 2 * int64_t(P) + 1234;
        const auto parts = walk(canonical(1, 8000, 16, size, 200));
        ASSERT_EQ(parts.size(), 3u);
        uint64_t total = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(parts[k].position, 200 + k * int64_t(P));
            EXPECT_EQ(parts[k].text, QStringLiteral(", part %1 of 3").arg(k + 1));
            EXPECT_EQ(parts[k].last, k == 2);
            total += parts[k].bytes;
        }
        EXPECT_EQ(total, uint64_t(size));
    }
}

TEST(RecordingParts, NothingLeftWhenThePositionIsAtTheEnd)
{
    const auto f = canonical(2, 8000, 16, 1000);
    for (int64_t position : {f.dataEnd(), f.dataEnd() + 50}) {
        const auto c = RecordingParts::choosePart(f, position);
        EXPECT_EQ(c.action, RecordingPartChoice::Action::NothingLeft) << position;
        EXPECT_TRUE(c.lastPart);
    }
    // The data ends at 44 + 1000 = 1044, so position 1043 leaves one byte, which is still decoded
    // although a frame here takes 4.
    const auto c = RecordingParts::choosePart(f, f.dataEnd() - 1);
    EXPECT_EQ(c.action, RecordingPartChoice::Action::Decode);
    EXPECT_EQ(c.bytesToRead, 1u);
}

TEST(RecordingParts, StartTimesOfParts)
{
    const auto f = canonical(1, 8000, 16, 3 * 57600000);
    const uint64_t named = 1615818605;
    const double started = 1700000000.75;
    // The first part of a recording in one part starts at the given time.
    EXPECT_EQ(RecordingParts::partStartTime(f, 0, named, true, started), named);
    // Position 0 gives the third argument back even with the flag false; from position 44 on, as
    // in the loop below, false counts from `started` with its fraction dropped.
    EXPECT_EQ(RecordingParts::partStartTime(f, 0, 1700000003, false, started), 1700000003u);
    // Part k of a split recording: the base plus (k - 1) hours.
    for (int k = 1; k <= 3; ++k) {
        const int64_t position = 44 + (k - 1) * 57600000;
        EXPECT_EQ(RecordingParts::partStartTime(f, position, named, true, started), named + (k - 1) * 3600u);
        EXPECT_EQ(RecordingParts::partStartTime(f, position, 1700000099, false, started),
                  1700000000u + (k - 1) * 3600u);
    }
    // A part of 8-bit stereo starting after 90 minutes.
    const auto g = canonical(2, 8000, 8, 100000000, 300);
    // 16000 bytes a second x 5400 s, counted from the data at 300: the time follows from the bytes
    // before the position, not from whole hours.
    EXPECT_EQ(RecordingParts::partStartTime(g, 300 + 16000 * 5400, 1000, true, 0), 1000u + 5400u);
}

TEST(RecordingParts, GivenStartTimesOutsideTheUsableRangeCountAsNone)
{
    EXPECT_EQ(RecordingParts::givenUnixStart(3786912000.0), 1704067200u);
    // The lowest accepted input. Its result of 0 is a time, not the absence of one, so has_value()
    // must tell the two apart.
    EXPECT_EQ(RecordingParts::givenUnixStart(2082844800.0), 0u);
    EXPECT_EQ(RecordingParts::givenUnixStart(2082844800.0 + 7289654399.0), 7289654399u);
    // Includes the nearest whole seconds outside both limits. Converting NaN or infinity to an
    // integer is undefined in C++, so the range has to be settled on the double.
    for (double t : {0.0, -5.0, 1.0, 2082844799.0, 2082844800.0 + 7289654400.0, 1e300, std::nan(""),
                     std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(RecordingParts::givenUnixStart(t).has_value()) << t;
}

} // namespace
