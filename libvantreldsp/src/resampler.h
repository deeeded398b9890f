// Sample-rate conversion of whole recordings to the demodulator's rate, done
// while the samples are copied so that only the converted copy is kept.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

constexpr int kDemodRate = 8000;

// Number of output samples that `inCount` input samples at `inRate` give.
int64_t resampledCount(int64_t inCount, int64_t inRate, int64_t outRate = kDemodRate);

// Converts `in` (inCount samples at inRate) to outRate. The low-pass keeps
// the ALE band (up to about 2.7 kHz) and removes what would fold into it.
// Appends to `out`, which the caller may have reserved.
void resampleInto(const int16_t *in, int64_t inCount, int64_t inRate, std::vector<int16_t> &out,
                  int64_t outRate = kDemodRate);

} // namespace vantrel
