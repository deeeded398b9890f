// livedays: days of live input in minutes. A sound source that delivers as
// fast as it is read feeds the live path of one decoder as the library builds
// it: the reader, the conversion to the demodulator's rate, the feed, the
// demodulator, the live clock and the text lines. No real time passes: the
// clock the live times follow is that of the samples' capture by a simulated
// card whose rate is off by some ppm, read a little late at every take, and
// it can be set back or forward once during the run. Every hour a call of a
// few words, different each hour, is sent in noise.
// Prints the words sent, decoded, missing and wrong, the worst error of a
// word's time against the clock at its capture, the ticks against the
// seconds of audio, the calls the application's call assembler makes of the
// lines (and how many ticks after its last word each was closed), the memory
// hour by hour, and the CPU time.
// Usage: livedays [--rate R] [--hours H] [--ppm P] [--step-at H --step S]
//        livedays [--rate R] --as-recording SECONDS [--lead SAMPLES]
//   The second form decodes the first seconds of the same audio as one
//   recording, for comparison.
#include "alecodec.h"
#include "alegen_lib.h"
#include "capture.h"
#include "demodulator.h"
#include "messages/AleParserClass.h"
#include "messages/DspTextLine.h"
#include "resampler.h"
#include "textlines.h"

#include "processfigures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using processfigures::cpuSeconds;
using processfigures::rssKb;

struct Options {
    int rate = 48000;
    double hours = 72;
    double ppm = 40;
    double stepAt = -1; // hours of audio: when the clock is set
    double step = 0;    // seconds
    double asRecording = 0;
    int lead = 0;
};

struct SentWord {
    int64_t sample; // at the card's rate
    uint32_t word;
};

// The call of hour h: TO, two DATA/REP words, TIS, each of its own characters.
std::vector<uint32_t> callOf(int64_t h)
{
    auto letters = [](int64_t v) {
        std::string s;
        for (int i = 0; i < 3; ++i, v /= 26)
            s.insert(s.begin(), static_cast<char>('A' + v % 26));
        return s;
    };
    std::vector<uint32_t> words;
    for (const std::string &text : {"TO " + letters(h), "DATA " + letters(h + 7000),
                                    "REP " + letters(h + 9000), "TIS " + letters(h + 11000)}) {
        uint32_t w = 0;
        if (!vantrel::parseWordText(text, w))
            std::abort();
        words.push_back(w);
    }
    return words;
}

// The text the call assembler makes of the call of hour h.
std::string callText(int64_t h)
{
    std::string text = "TO ";
    for (uint32_t w : callOf(h)) {
        const std::string word = alegen::wordText(w);
        const std::string chars = word.substr(word.find(' ') + 1);
        text += (w >> 21) == 5 ? " | TIS " + chars : chars;
    }
    return text;
}

// Noise and, once an hour, a call; delivered as fast as it is read.
class FastSource : public vantrel::SoundSource {
public:
    FastSource(const Options &o, int64_t total) : o_(o), total_(total) {}

    bool open(std::string &) override { return true; }
    long available(std::string &) override { return 1L << 20; }
    bool read(int16_t *out, long frames, std::string &) override
    {
        for (long i = 0; i < frames; ++i, ++at_) {
            if (at_ >= nextCall_ + static_cast<int64_t>(call_.size()))
                makeCall();
            // Gaussian enough: the sum of four uniform numbers.
            float v = 0;
            for (int k = 0; k < 4; ++k)
                v += static_cast<float>(static_cast<int32_t>(rng_() >> 32)) * (1.0f / 2147483648.0f);
            v *= kNoise * 1.7320508f / 2;
            if (at_ >= nextCall_)
                v += call_[static_cast<size_t>(at_ - nextCall_)];
            out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
        }
        delivered.store(at_);
        return true;
    }
    void close() override {}

    std::vector<SentWord> sent; // written before the samples that hold them are read
    std::atomic<int64_t> delivered{0};

private:
    static constexpr float kNoise = 700;       // standard deviation over the whole band
    static constexpr double kAmplitude = 2500; // of the tones

    void makeCall()
    {
        const int64_t hourSamples = static_cast<int64_t>(3600) * o_.rate;
        const int64_t hour = nextHour_++;
        std::uniform_real_distribution<double> within(600, 3000);
        const int64_t start = hour * hourSamples + static_cast<int64_t>(within(place_) * o_.rate);
        alegen::Options g;
        g.rate = o_.rate;
        g.amplitude = kAmplitude;
        g.seed = static_cast<uint64_t>(hour + 1);
        std::vector<alegen::TruthWord> truth;
        const auto words = callOf(hour);
        call_ = alegen::generate({{0.1, words}}, g, &truth);
        nextCall_ = start;
        if (start + static_cast<int64_t>(call_.size()) < total_)
            for (const auto &t : truth)
                sent.push_back({start + std::llround(t.time * o_.rate), t.word});
    }

    Options o_;
    int64_t total_;
    int64_t at_ = 0;
    int64_t nextCall_ = -1;
    int64_t nextHour_ = 0;
    std::vector<float> call_{0.0f};
    std::mt19937_64 rng_{7};
    std::mt19937 place_{3};
};

struct Line {
    double time;
    int code;
    uint32_t word;
};

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (a == "--rate")
            o.rate = static_cast<int>(v);
        else if (a == "--hours")
            o.hours = v;
        else if (a == "--ppm")
            o.ppm = v;
        else if (a == "--step-at")
            o.stepAt = v;
        else if (a == "--step")
            o.step = v;
        else if (a == "--as-recording")
            o.asRecording = v;
        else if (a == "--lead")
            o.lead = static_cast<int>(v);
        else {
            std::fprintf(stderr, "usage: livedays [--rate R] [--hours H] [--ppm P] [--step-at H --step S]\n"
                                 "       livedays [--rate R] --as-recording SECONDS [--lead SAMPLES]\n");
            return 2;
        }
    }
    const int64_t total = static_cast<int64_t>(o.hours * 3600 * o.rate);
    std::printf("Live input fast-forwarded: %.1f h at %d Hz (%lld samples, 2^31 at %.1f h, 2^32 at %.1f h), "
                "card off by %+.0f ppm",
                o.hours, o.rate, static_cast<long long>(total), 2147483648.0 / o.rate / 3600,
                4294967296.0 / o.rate / 3600, o.ppm);
    if (o.stepAt >= 0)
        std::printf(", clock set by %+.0f s at %.1f h", o.step, o.stepAt);
    std::printf("\n");
    std::fflush(stdout);

    FastSource source(o, total);
    if (o.asRecording > 0) {
        // For comparison: the first seconds of the same audio decoded as one
        // recording, after `lead` samples of silence (live input's lead is
        // the part of a second gone when it starts).
        std::vector<int16_t> in(static_cast<size_t>(o.asRecording * o.rate));
        std::vector<int16_t> at8k(static_cast<size_t>(o.lead), 0);
        std::string why;
        source.read(in.data(), static_cast<long>(in.size()), why);
        vantrel::resampleInto(in.data(), static_cast<int64_t>(in.size()), o.rate, at8k);
        vantrel::Demodulator d;
        d.feed(at8k.data(), at8k.size());
        d.flush();
        for (const auto &w : d.takeWords())
            std::printf("  recording: %s at %.2f s\n", alegen::wordText(w.word).c_str(),
                        static_cast<double>(w.startSample - o.lead) / vantrel::kDemodRate);
        for (const SentWord &w : source.sent)
            std::printf("  sent: %s at %.2f s\n", alegen::wordText(w.word).c_str(),
                        static_cast<double>(w.sample) / o.rate);
        return 0;
    }
    vantrel::LiveFeed feed;
    feed.setPaced(true); // the reader waits for the decoder, however slow the machine
    feed.setActive(true);
    std::atomic<bool> stop{false}, readerDone{false};
    std::thread reader([&] {
        vantrel::StreamResampler resampler(o.rate);
        std::vector<float> chan;
        std::vector<int16_t> out;
        vantrel::SoundReader::Timing timing;
        timing.stall = std::chrono::milliseconds(0);
        const long frames = std::max(1L, static_cast<long>(o.rate / 50));
        vantrel::SoundReader(source, "fast", 1, frames, timing, [](const std::string &, bool) {})
            .run(
                stop, [&](long) { return source.delivered.load() < total; },
                [&](const int16_t *raw, long n) {
                    chan.assign(raw, raw + n);
                    resampler.process(chan.data(), static_cast<size_t>(n), out);
                    feed.push(out.data(), out.size());
                });
        // Not the feed's end: that would drop what still waits in it.
        readerDone = true;
    });

    // The decoder's side, as the library's worker plays live input.
    const double t0 = 1800000000.3; // the clock when live input starts
    const double cardRate = 8000 * (1 + o.ppm * 1e-6);
    vantrel::Demodulator demod;
    vantrel::DisplayMeter meter;
    vantrel::LiveClock clock;
    clock.start(std::floor(t0));
    vantrel::TextLines lines(vantrel::kDemodRate);
    const auto lead = static_cast<int64_t>((t0 - std::floor(t0)) * vantrel::kDemodRate);
    {
        std::vector<int16_t> silence(static_cast<size_t>(lead), 0);
        demod.feed(silence.data(), silence.size());
    }
    // The clock when the samples [0, fed) have been taken: the capture of the
    // last of them, then a delay of buffering and scheduling.
    std::mt19937 jitter(5);
    std::uniform_real_distribution<double> late(0.01, 0.2);
    auto clockAt = [&](int64_t fed) {
        const double tau = static_cast<double>(fed - lead) / cardRate;
        const double set = o.stepAt >= 0 && tau >= o.stepAt * 3600 ? o.step : 0;
        return t0 + tau + set + late(jitter);
    };
    // What the clock read when input sample `k` was captured.
    auto capturedAt = [&](int64_t k) {
        const double tau = static_cast<double>(k) / (o.rate * (1 + o.ppm * 1e-6));
        return t0 + tau + (o.stepAt >= 0 && tau >= o.stepAt * 3600 ? o.step : 0);
    };

    // The application's side: the call assembler, as the message path feeds it.
    AleParserClass parser;
    parser.Init_variables();
    const double deadTime = 3;
    std::vector<std::string> calls;
    int64_t ticksSinceWord = 0, closedByTicks = 0, mostTicksToClose = 0;
    std::vector<Line> got;
    int64_t ticks = 0, steps = 0, unsendable = 0;
    double lastTick = 0, widestTickGap = 0;
    std::vector<long> rss;
    int64_t nextRssHour = 0;
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::vector<int16_t> taken;
    std::string text;
    bool done = false;
    while (!done) {
        const bool last = readerDone.load(); // then every sample is in the feed already
        feed.take(taken, std::chrono::milliseconds(50));
        done = taken.empty() && last;
        if (!taken.empty()) {
            demod.feed(taken.data(), taken.size());
            meter.feed(taken.data(), taken.size());
            if (clock.observe(demod.samplesFed(), clockAt(demod.samplesFed())) != 0)
                ++steps;
        } else if (done) {
            demod.flush();
        }
        text.clear();
        lines.collect(
            demod.takeWords(), demod.horizon(), [&](int64_t s) { return clock.timeOf(s); }, text,
            [&](const vantrel::WordEvent &) { ++unsendable; });
        for (size_t p = 0; p + 19 <= text.size(); p += 19) {
            Line l{std::atof(text.substr(p, 12).c_str()), text[p + 12] - '0', 0};
            int64_t quality = 0;
            if (l.code == 8) {
                const QString call = parser.Heartbeat(8, l.time + Epoch1904Offset, quality, deadTime);
                ++ticksSinceWord;
                if (!call.isEmpty()) {
                    calls.push_back(call.toStdString());
                    ++closedByTicks;
                    mostTicksToClose = std::max(mostTicksToClose, ticksSinceWord);
                }
                ++ticks;
                if (lastTick > 0)
                    widestTickGap = std::max(widestTickGap, std::fabs(l.time - lastTick));
                lastTick = l.time;
                continue;
            }
            l.word = static_cast<uint32_t>(l.code) << 21;
            for (int c = 0; c < 3; ++c)
                l.word |= static_cast<uint32_t>(text[p + 13 + static_cast<size_t>(c)] & 0x7F) << (14 - 7 * c);
            got.push_back(l);
            ticksSinceWord = 0;
            const QString call = parser.AddWord(l.time + Epoch1904Offset, l.code,
                                                QString::fromLatin1(text.data() + p + 13, 3), 0, quality);
            if (call.size() > 1)
                calls.push_back(call.toStdString());
        }
        const int64_t hour = demod.samplesFed() / (3600LL * vantrel::kDemodRate);
        if (hour >= nextRssHour) {
            rss.push_back(rssKb());
            nextRssHour = hour + 1;
        }
    }
    stop = true;
    reader.join();
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    // Each word sent is found at most once, by its word and its time.
    std::multimap<uint32_t, double> expected;
    for (const SentWord &s : source.sent)
        expected.insert({s.word, capturedAt(s.sample)});
    size_t found = 0, wrong = 0;
    double worst = 0, sum = 0;
    for (const Line &l : got) {
        auto [b, e] = expected.equal_range(l.word);
        auto best = e;
        for (auto it = b; it != e; ++it)
            if (best == e || std::fabs(it->second - l.time) < std::fabs(best->second - l.time))
                best = it;
        if (best == e || std::fabs(best->second - l.time) > 5) {
            ++wrong;
            std::printf("  wrong: %s (%06X) at %.1f\n", alegen::wordText(l.word).c_str(), l.word, l.time);
            continue;
        }
        // The line keeps tenths, cut: a word is stamped up to 0.1 s early.
        const double error = l.time - best->second;
        worst = std::max(worst, std::fabs(error + 0.05));
        sum += error + 0.05;
        ++found;
        expected.erase(best);
    }
    for (const auto &[word, time] : expected)
        std::printf("  missing: %s at %.1f\n", alegen::wordText(word).c_str(), time);
    std::multiset<std::string> callsExpected;
    for (size_t k = 0; k < source.sent.size() / 4; ++k)
        callsExpected.insert(callText(static_cast<int64_t>(k)));
    size_t callsRight = 0, callsOther = 0;
    for (const std::string &c : calls) {
        auto it = callsExpected.find(c);
        if (it != callsExpected.end()) {
            ++callsRight;
            callsExpected.erase(it);
        } else {
            ++callsOther;
            std::printf("  call not sent: %s\n", c.c_str());
        }
    }
    const double audio = static_cast<double>(demod.samplesFed() - lead) / vantrel::kDemodRate;
    std::printf(
        "Words: %zu sent, %zu decoded at their time, %zu missing, %zu wrong; %lld could not be passed on\n",
        source.sent.size(), found, expected.size(), wrong, static_cast<long long>(unsendable));
    std::printf("Time of a word against the clock at its capture: mean %+.3f s, worst %.3f s "
                "(live clock tolerance %.1f s, plus 0.05 s of the line's tenths)\n",
                found ? sum / static_cast<double>(found) : 0.0, worst, vantrel::LiveClock::kTolerance);
    std::printf(
        "Live times moved %lld times to follow the clock; %lld ticks for %.0f s of audio, widest step "
        "between two ticks %.2f s\n",
        static_cast<long long>(steps), static_cast<long long>(ticks), audio, widestTickGap);
    std::printf(
        "Calls assembled: %zu as sent, %zu not sent, %zu missing; %lld closed by the dead time, at most "
        "%lld ticks after their last word\n",
        callsRight, callsOther, callsExpected.size(), static_cast<long long>(closedByTicks),
        static_cast<long long>(mostTicksToClose));
    std::printf("Demodulator samples fed: %lld (8 kHz); input samples read: %lld\n",
                static_cast<long long>(demod.samplesFed()), static_cast<long long>(source.delivered.load()));
    std::printf("Memory (RSS, MB) at hours 0, 1, 6, 24, 48, last:");
    for (size_t h : {size_t(0), size_t(1), size_t(6), size_t(24), size_t(48), rss.size() - 1})
        if (h < rss.size())
            std::printf(" %.1f", rss[h] / 1024.0);
    std::printf("\nCPU %.0f s (wall %.0f s) for %.1f h of audio: %.0fx real time per core of CPU\n", cpu,
                wall, audio / 3600, audio / cpu);
    return wrong == 0 && expected.empty() ? 0 : 1;
}
