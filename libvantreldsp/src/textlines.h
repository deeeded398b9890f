// The text lines a decoder hands to the application (see vantreldsp.h): the
// words its demodulator found and a tick for every second of its audio.
#pragma once

#include "demodulator.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

// One line: time, code, the three characters and the quality, then CR.
std::string textLine(double unixTime, int code, const char word[3], int quality);

// The lines of one timeline, in the order of the samples they stand for: a
// tick every kDemodRate samples from `firstTick` on, and the words. Each is
// stamped with the time the timeline gives its sample. The ticks are placed
// by sample, not by time: where the times of live input move to follow the
// clock, a tick still comes for every second of audio, neither held back for
// as long as the clock was set back nor repeated for every second it was set
// forward.
class TextLines {
public:
    using TimeOf = std::function<double(int64_t sample)>;
    using Unsendable = std::function<void(const WordEvent &)>;

    explicit TextLines(int64_t firstTick = 0) : nextTick_(firstTick) {}

    // Appends the lines of `words` (in the order found) and of the ticks up
    // to `horizon`, the sample before which every word has been found. A word
    // holding a carriage return cannot be passed on: it goes to `unsendable`.
    void collect(const std::vector<WordEvent> &words, int64_t horizon, const TimeOf &timeOf, std::string &out,
                 const Unsendable &unsendable);

private:
    int64_t nextTick_;
};

} // namespace vantrel
