#pragma once

// The arithmetic of cutting a recording into parts of at most one hour and of
// each part's start time. Positions are file offsets; a position of 0 or less
// means the recording has not been started.

#include "recordings/WavRecording.h"

#include <QString>

#include <cstdint>
#include <optional>

struct RecordingPartChoice {
    enum class Action {
        Decode,      // hand the part below to the part decoder
        NothingLeft, // the recording's data is used up: it leaves the queue, nothing is decoded
    };
    Action action = Action::Decode;
    bool newRecording = false; // the part is the recording's first
    bool lastPart = false;     // the recording leaves the queue with this part
    int64_t position = 0;      // where the part begins (0: right at the data)
    uint64_t bytesToRead = 0;
    int partNumber = 1;
    int partCount = 1;
    QString partString; // ", part 2 of 3"; empty for a recording of one part
};

namespace RecordingParts {

constexpr int64_t DecodePartSeconds = 3600;
// Seconds between 1904-01-01 and 1970-01-01 (UTC).
constexpr int64_t Epoch1904Offset = 2082844800;
// 2200-12-31 23:59:59 UTC: the latest start time taken as given.
constexpr int64_t LatestUnixStart = 7289654399;

// One hour of sample data.
uint64_t bytesPerPart(const WavFormat &format);

// The part that follows `position` in the recording.
RecordingPartChoice choosePart(const WavFormat &format, int64_t position);

// The start time given by a caller on the 1904 scale, in Unix seconds; none
// when it is 0 or less, before 1970, beyond 2200 or not a number.
std::optional<uint64_t> givenUnixStart(double startTime1904);

// The Unix start time of the part that begins at `position`. `givenStart` is
// the caller's start time, else the file name's; `givenIsReal` says that one
// of them gave it (not the clock); `processingStart` is when the recording's
// first part was scheduled, the base of later parts of a name without a time.
uint64_t partStartTime(const WavFormat &format, int64_t position, uint64_t givenStart, bool givenIsReal,
                       double processingStart);

} // namespace RecordingParts
