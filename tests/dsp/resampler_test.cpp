// The conversion of a recording to the demodulator's rate: the ALE band comes
// through at its level, and whatever would fold back into it is removed, at
// the rates recordings come in and at an unusual one.
#include "resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vantrel::kDemodRate;
using vantrel::resampledCount;
using vantrel::resampleInto;

namespace {

// Amplitude at the demodulator's rate of a tone of amplitude 10000 at `hz`,
// by correlation over the middle second of three.
double convertedAmplitude(int64_t rate, double hz)
{
    std::vector<int16_t> in(static_cast<size_t>(3 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(
            std::lround(10000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    std::vector<int16_t> out{1, 2, 3}; // converted samples are appended
    resampleInto(in.data(), static_cast<int64_t>(in.size()), rate, out);
    EXPECT_EQ(static_cast<int64_t>(out.size()) - 3, resampledCount(static_cast<int64_t>(in.size()), rate));
    EXPECT_NEAR(static_cast<double>(out.size() - 3), 3.0 * kDemodRate, 1.0) << rate << " Hz";
    // Where the tone lands at 8 kHz, folded if it was not removed.
    const double f = std::fabs(hz - kDemodRate * std::round(hz / kDemodRate));
    double re = 0, im = 0;
    for (size_t n = kDemodRate; n < 2 * kDemodRate; ++n) {
        re += out[n + 3] * std::cos(2 * M_PI * f * static_cast<double>(n) / kDemodRate);
        im += out[n + 3] * std::sin(2 * M_PI * f * static_cast<double>(n) / kDemodRate);
    }
    return 2 * std::sqrt(re * re + im * im) / kDemodRate;
}

} // namespace

TEST(ResamplerTest, KeepsTheAleBandAndRemovesWhatWouldFoldIntoIt)
{
    // 12345 Hz has no short ratio to 8 kHz: its filter rows are interpolated.
    for (int64_t rate : {11025, 22050, 44100, 48000, 96000, 12345}) {
        for (double hz : {750.0, 1500.0, 2500.0, 2800.0})
            EXPECT_NEAR(convertedAmplitude(rate, hz), 10000, 1000) << rate << " Hz, tone " << hz;
        // Tones that would land on 750, 2500, 1500 and 1000 Hz.
        for (double hz : {7250.0, 5500.0, 9500.0, 15000.0, 47000.0}) {
            if (hz < 0.5 * rate) {
                EXPECT_LT(convertedAmplitude(rate, hz), 30) << rate << " Hz, tone " << hz;
            }
        }
    }
}

TEST(ResamplerTest, SameRateIsCopied)
{
    const std::vector<int16_t> in{5, -32768, 32767, 0, 7};
    std::vector<int16_t> out;
    resampleInto(in.data(), static_cast<int64_t>(in.size()), kDemodRate, out);
    EXPECT_EQ(out, in);
}
