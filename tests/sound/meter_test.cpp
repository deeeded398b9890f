// The live input's conversion to the demodulator's rate, and the scale of
// the tone display and the level: what the application's spectrum bars and
// waterfall colours are drawn from.
#include "capture.h"
#include "textlines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using vantrel::DisplayMeter;
using vantrel::StreamResampler;

namespace {

// A steady tone with white noise at the given signal-to-noise ratio in 3 kHz.
std::array<int16_t, DisplayMeter::kWindow> toneWindow(double hz, double amplitude, double snrDb)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1);
    // Noise power in 3 kHz of the 4 kHz band equals the tone's power / SNR.
    const double sigma =
        snrDb >= 99 ? 0 : amplitude / std::sqrt(2.0) / std::pow(10, snrDb / 20) * std::sqrt(4000.0 / 3000.0);
    std::vector<int16_t> x(4000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(std::lround(std::clamp(
            amplitude * std::sin(2 * M_PI * hz * i / 8000.0) + sigma * noise(rng), -32768.0, 32767.0)));
    DisplayMeter m;
    m.feed(x.data(), x.size());
    std::array<int16_t, DisplayMeter::kWindow> w;
    m.snapshot(w);
    return w;
}

// The waterfall's figure: the nine bins around tone t's centre above the mean.
double excess(const uint32_t bins[120], int t)
{
    double mean = 0;
    for (int k = 0; k < 120; ++k)
        mean += bins[k];
    mean /= 120;
    double e = 0;
    for (int k = 26 + 10 * t; k <= 34 + 10 * t; ++k)
        e += bins[k] - mean;
    return e;
}

} // namespace

TEST(DisplayMeterTest, BinsAreTwentyFiveHertzWideOnSixUnitsPerDecibel)
{
    struct Case {
        double hz, amplitude;
        int bin;
        double expected;
    };
    // A tone in the middle of bin k (25k + 12.5 Hz) reads 120 log10(A);
    // 10000 fills the spectrum's 60-pixel bar (480).
    const Case cases[] = {
        {1012.5, 10000, 40, 480},
        {1012.5, 1000, 40, 360},
        {262.5, 100, 10, 240},
        {2987.5, 10, 119, 120},
    };
    for (const auto &c : cases) {
        uint32_t bins[120];
        DisplayMeter::toneBins(toneWindow(c.hz, c.amplitude, 99), bins);
        EXPECT_NEAR(bins[c.bin], c.expected, 2) << c.hz << " Hz, amplitude " << c.amplitude;
        for (int k = 0; k < 120; ++k)
            EXPECT_LE(bins[k], bins[c.bin]) << "bin " << k << " for " << c.hz << " Hz";
    }
}

TEST(DisplayMeterTest, WaterfallThresholdSitsAtTheDecodingLimit)
{
    // An ALE tone (1000 Hz is tone 1) near 0 dB SNR, where decoding ends,
    // lands near the waterfall's threshold of 300; a clean strong one beyond
    // the top of its colours (1323); a weak one below it leaves it black.
    uint32_t bins[120];
    DisplayMeter::toneBins(toneWindow(1000, 8000, 0), bins);
    EXPECT_NEAR(excess(bins, 1), 300, 60);
    DisplayMeter::toneBins(toneWindow(1000, 8000, 99), bins);
    EXPECT_GE(excess(bins, 1), 1323);
    DisplayMeter::toneBins(toneWindow(1000, 8000, -10), bins);
    EXPECT_LT(excess(bins, 1), 300);
    for (int t : {0, 2, 7})
        EXPECT_LT(excess(bins, t), 150) << "tone " << t << " carries only noise";
}

TEST(DisplayMeterTest, LevelIsThePeakOfTheLastQuarterSecond)
{
    DisplayMeter m;
    std::vector<int16_t> loud(100, -32768), quiet(DisplayMeter::kWindow - 100, 50);
    m.feed(loud.data(), loud.size());
    m.feed(quiet.data(), quiet.size());
    std::array<int16_t, DisplayMeter::kWindow> w;
    m.snapshot(w);
    EXPECT_EQ(DisplayMeter::peak(w), 32767) << "full scale, clamped to the meter's range";
    const int16_t one = -51;
    m.feed(&one, 1); // the loud samples' first leaves the window, the rest stay
    m.snapshot(w);
    EXPECT_EQ(DisplayMeter::peak(w), 32767);
    m.feed(quiet.data(), 100);
    m.snapshot(w);
    EXPECT_EQ(DisplayMeter::peak(w), 51);
    m.reset();
    m.snapshot(w);
    EXPECT_EQ(DisplayMeter::peak(w), 0);
}

namespace {

// Amplitude of `hz` in the converted signal, by correlation over whole
// seconds after the filter has settled.
double convertedAmplitude(double rate, double hz, size_t block)
{
    StreamResampler r(rate);
    std::vector<int16_t> out, all;
    std::vector<float> in(block);
    const size_t total = static_cast<size_t>(rate * 3);
    for (size_t start = 0; start < total; start += block) {
        for (size_t i = 0; i < block; ++i)
            in[i] =
                static_cast<float>(10000 * std::sin(2 * M_PI * hz * static_cast<double>(start + i) / rate));
        r.process(in.data(), in.size(), out);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(static_cast<double>(all.size()), 3 * 8000, 2 + 8000.0 * static_cast<double>(block) / rate)
        << rate << " Hz in blocks of " << block;
    // Where the input's tone lands at 8 kHz (folded when above 4 kHz).
    const double f = hz <= 4000 ? hz : 8000 - hz;
    double re = 0, im = 0;
    for (size_t n = 8000; n < 24000 && n < all.size(); ++n) {
        re += all[n] * std::cos(2 * M_PI * f * static_cast<double>(n) / 8000);
        im += all[n] * std::sin(2 * M_PI * f * static_cast<double>(n) / 8000);
    }
    return 2 * std::sqrt(re * re + im * im) / 16000;
}

} // namespace

TEST(StreamResamplerTest, KeepsTheAleBandAndRemovesWhatWouldFoldIntoIt)
{
    struct Case {
        double rate;
        size_t block; // the reader's 20 ms, or an awkward size
    };
    for (const Case &c : {Case{48000, 960}, Case{44100, 882}, Case{22050, 441}, Case{11025, 220},
                          Case{16000, 333}, Case{96000, 1920}, Case{8000, 160}}) {
        for (double hz : {750.0, 1500.0, 2500.0})
            EXPECT_NEAR(convertedAmplitude(c.rate, hz, c.block), 10000, 1200) << c.rate << " Hz, tone " << hz;
        if (c.rate > 8000) {
            for (double hz : {5500.0, 6000.0, 7000.0})
                EXPECT_LT(convertedAmplitude(c.rate, hz, c.block), 100) << c.rate << " Hz, tone " << hz;
        }
    }
}

TEST(LiveFeedTest, APacedFeedHandsOnEverySampleInOrderHoweverLateItIsTaken)
{
    vantrel::LiveFeed feed;
    feed.setPaced(true);
    feed.setActive(true);
    // Several feeds' worth, in blocks as a sound input delivers them.
    const size_t total = 3 * vantrel::LiveFeed::kCapacity + 77;
    std::thread reader([&] {
        std::vector<int16_t> block(160);
        for (size_t sent = 0; sent < total; sent += block.size()) {
            block.resize(std::min<size_t>(160, total - sent));
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<int16_t>((sent + i) % 30011);
            feed.push(block.data(), block.size());
        }
    });
    // The first take comes only once the reader has had ample time to fill
    // the feed; a feed that drops would lose the oldest samples meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::vector<int16_t> got, part;
    while (got.size() < total) {
        feed.take(part, std::chrono::milliseconds(50));
        got.insert(got.end(), part.begin(), part.end());
    }
    reader.join();
    ASSERT_EQ(got.size(), total);
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(got[i], static_cast<int16_t>(i % 30011)) << "sample " << i;

    // Stopping the feed releases a reader that waits for room.
    std::vector<int16_t> full(vantrel::LiveFeed::kCapacity, 1);
    feed.push(full.data(), full.size());
    std::thread blocked([&] { feed.push(full.data(), 1); });
    feed.setActive(false);
    blocked.join();
}

// Days of a simulated sound card read every 50 ms by a worker whose takes
// lag the capture by up to 200 ms of buffering and scheduling. The times
// given to the samples must stay within the tolerance of the clock's time
// at their capture, whatever the card's rate error, the samples lost or the
// clock set meanwhile, and must not move while nothing is wrong.
TEST(LiveClockTest, LiveTimesFollowTheClockThroughDriftLossAndClockSteps)
{
    using vantrel::LiveClock;
    struct Case {
        const char *name;
        double ppm;    // the card's rate error
        double lossAt; // hours: when samples are lost
        double lossSeconds;
        double clockAt;   // hours: when the clock is set
        double clockStep; // seconds
        bool steps;       // whether the times must move at all
    };
    const Case cases[] = {
        {"exact card", 0, 0, 0, 0, 0, false},          {"slow card", -200, 0, 0, 0, 0, true},
        {"fast card", 150, 0, 0, 0, 0, true},          {"samples lost", 0, 5, 2.5, 0, 0, true},
        {"clock set back", 30, 0, 0, 20, -3600, true}, {"clock set forward", 0, 0, 0, 30, 7.0, true},
    };
    const double t0 = 1.8e9, hours = 72, take = 0.05, latency = 0.2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = 8000 * (1 + c.ppm * 1e-6);
        auto clock = [&](double tau) {
            return t0 + tau + (c.clockAt > 0 && tau >= c.clockAt * 3600 ? c.clockStep : 0);
        };
        // Samples delivered by real time tau; the lost ones never are.
        auto captured = [&](double tau) {
            const double lost = c.lossSeconds > 0 ? std::clamp(tau - c.lossAt * 3600, 0.0, c.lossSeconds) : 0;
            return static_cast<int64_t>(std::floor((tau - lost) * rate));
        };
        // The real time at which sample k was captured.
        auto capturedAt = [&](int64_t k) {
            double tau = static_cast<double>(k) / rate;
            if (c.lossSeconds > 0 && tau >= c.lossAt * 3600)
                tau += c.lossSeconds;
            return tau;
        };
        std::vector<double> events = {0, c.lossAt * 3600 + c.lossSeconds, c.clockAt * 3600};
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> lag(0, latency);
        LiveClock lc;
        lc.start(t0);
        int64_t fed = 0;
        int steps = 0;
        double worst = 0;
        for (double tau = take; tau < hours * 3600; tau += take) {
            fed = std::max(fed, captured(tau - lag(rng)));
            const double before = lc.timeOf(fed - 1);
            if (lc.observe(fed, clock(tau)) != 0) {
                ++steps;
                ASSERT_EQ(lc.timeOf(fed - 1), before) << "a time already given moved";
            }
            const bool settled = std::all_of(events.begin(), events.end(), [&](double e) {
                return tau < e || tau > e + 2 * LiveClock::kSpan + 1;
            });
            if (settled && fed > 0)
                worst = std::max(worst, std::fabs(lc.timeOf(fed - 1) - clock(capturedAt(fed - 1))));
        }
        EXPECT_LE(worst, LiveClock::kTolerance + 0.02);
        if (c.steps)
            EXPECT_GT(steps, 0);
        else
            EXPECT_EQ(steps, 0);
    }
}

// The lines of live input through a clock set back or forward an hour: one
// tick for every second of audio, however far the times jump. The
// application closes a call a few seconds of ticks after its last word: ticks
// held back for an hour would hold the call open that long (and join the
// calls of that hour to it), an hour of ticks at once would flood it.
TEST(LiveClockTest, ATickComesForEverySecondOfAudioWhenTheClockIsSet)
{
    using vantrel::LiveClock;
    const double t0 = 1.8e9, take = 0.05, stepAt = 120, minutes = 10;
    const int64_t rate = 8000, horizonLag = 4 * rate;
    for (double step : {-3600.0, 3600.0, -7.0}) {
        SCOPED_TRACE(testing::Message() << "clock set by " << step << " s");
        LiveClock clock;
        clock.start(t0);
        vantrel::TextLines lines(rate);
        auto clockAt = [&](double tau) { return t0 + tau + (tau >= stepAt ? step : 0); };
        int64_t ticks = 0, takesSinceTick = 0, longestWait = 0, mostAtOnce = 0;
        double lastTickTime = 0, lastWordTime = 0;
        int64_t fed = 0, nextWord = 10 * rate;
        for (double tau = take; tau < minutes * 60; tau += take) {
            fed = std::llround(tau * rate);
            clock.observe(fed, clockAt(tau) + 0.02);
            // A word every 20 s, found 2 s after it began.
            std::vector<vantrel::WordEvent> words;
            if (fed >= nextWord + 2 * rate) {
                vantrel::WordEvent w;
                w.word = 0x400000u | ('A' << 14) | ('B' << 7) | 'C';
                w.startSample = nextWord;
                words.push_back(w);
                nextWord += 20 * rate;
            }
            std::string out;
            lines.collect(
                words, fed - horizonLag, [&](int64_t s) { return clock.timeOf(s); }, out,
                [](const vantrel::WordEvent &) { ADD_FAILURE() << "a plain word was refused"; });
            ASSERT_EQ(out.size() % 19, 0u);
            int64_t now = 0;
            for (size_t p = 0; p < out.size(); p += 19) {
                const double time = std::atof(out.substr(p, 12).c_str());
                if (out[p + 12] == '8') {
                    ++now;
                    lastTickTime = time;
                } else {
                    lastWordTime = time;
                }
            }
            mostAtOnce = std::max(mostAtOnce, now);
            takesSinceTick = now > 0 ? 0 : takesSinceTick + 1;
            if (ticks > 0) // the first tick waits for the horizon
                longestWait = std::max(longestWait, takesSinceTick);
            ticks += now;
        }
        EXPECT_LE(mostAtOnce, 1) << "ticks came in a flood";
        EXPECT_LE(longestWait, std::llround(1 / take)) << "no tick for more than a second of audio";
        EXPECT_EQ(ticks, (fed - horizonLag) / rate);
        // Settled, ticks and words are stamped by the clock as it now reads.
        const double horizonTau = static_cast<double>(fed - horizonLag) / rate;
        EXPECT_NEAR(lastTickTime, clockAt(std::floor(horizonTau)), LiveClock::kTolerance + 0.1);
        EXPECT_NEAR(lastWordTime, clockAt(static_cast<double>(nextWord) / rate - 20),
                    LiveClock::kTolerance + 0.1);
    }
}
