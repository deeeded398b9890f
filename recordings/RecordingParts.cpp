/*
 * Works out which bytes of a recording to decode next and when they begin in time. choosePart()
 * turns the file offset reached so far into the next part, and partStartTime() turns an offset
 * into seconds through the data rate. Nothing is remembered between calls, so the position has to
 * be passed in each time.
 */
#include "recordings/RecordingParts.h"

#include <cmath>

namespace RecordingParts {

uint64_t bytesPerPart(const WavFormat &format)
{
    return format.bytesPerSecond() * uint64_t(DecodePartSeconds);
}

RecordingPartChoice choosePart(const WavFormat &format, int64_t position)
{
    RecordingPartChoice c;
    const uint64_t perPart = bytesPerPart(format);
    const uint64_t dataSize = uint64_t(std::max<int64_t>(0, format.dataSize));
    // Rounded up: at 16000 bytes per second a part is 57600000 bytes, so 100000000 bytes make 2
    // parts. The format's byte rate must not be 0, as it is divided by here.
    c.partCount = int((dataSize + perPart - 1) / perPart);
    const auto describe = [&] {
        return QStringLiteral(", part %1 of %2").arg(c.partNumber).arg(c.partCount);
    };

    if (position <= 0) {
        c.newRecording = true;
        c.partNumber = 1;
        if (dataSize > perPart) {
            c.partString = describe();
            c.bytesToRead = perPart;
            c.position = format.dataOffset;
        } else {
            // `position` stays 0, which RecordingFile::partSpan() raises to the start of the data.
            c.bytesToRead = dataSize;
            c.lastPart = true;
        }
        return c;
    }

    // With parts of 57600000 bytes and data at offset 44, position 57600044 is one whole part in,
    // hence part 2.
    c.partNumber = int(uint64_t(std::max<int64_t>(0, position - format.dataOffset)) / perPart) + 1;
    c.partString = describe();
    c.position = position;
    const int64_t remaining = format.dataEnd() - position;
    if (remaining <= 0) {
        c.action = RecordingPartChoice::Action::NothingLeft;
        c.lastPart = true;
        c.bytesToRead = 0;
        return c;
    }
    if (uint64_t(remaining) <= perPart) {
        c.bytesToRead = uint64_t(remaining);
        c.lastPart = true;
    } else {
        c.bytesToRead = perPart;
    }
    return c;
}

std::optional<uint64_t> givenUnixStart(double startTime1904)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(startTime1904 > 0))
        return std::nullopt;
    const double unix = startTime1904 - double(Epoch1904Offset);
    if (unix < 0 || unix > double(LatestUnixStart))
        return std::nullopt;
    return uint64_t(unix);
}

uint64_t partStartTime(const WavFormat &format, int64_t position, uint64_t givenStart, bool givenIsReal,
                       double processingStart)
{
    if (position < format.dataOffset)
        return givenStart;
    const double base = givenIsReal ? double(givenStart) : processingStart;
    const double offsetSeconds =
        double(position - format.dataOffset) / double(std::max<uint64_t>(1, format.bytesPerSecond()));
    // Held at 0 because casting a negative double to unsigned is undefined.
    return uint64_t(std::max(0.0, std::trunc(base + offsetSeconds)));
}

} // namespace RecordingParts
