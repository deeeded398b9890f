// recordingsoak: thousands of short recordings through the library's C
// functions, driven the way the application drives them (hand a part over,
// poll status then text until its end line), with the odd calls a long
// unattended run meets: aborts at any moment, a part for one decoder while
// another plays, two parts queued on one decoder, the number of decoders in
// use changing, the display and idle decoders' status asked from a second
// thread, text read with tiny and exactly-full capacities, start times at
// the ends of the line format, rates that cannot be decoded.
// Every recording is checked: each word sent comes out exactly once, in
// order, followed by its own end line; an aborted recording leaves no end
// line and nothing of it after the next recording's lines begin. Prints the
// resident memory and thread count as it goes, and the faults it saw.
// Usage: recordingsoak [--recordings N] [--seed S]
#include "alegen_lib.h"
#include "vantreldsp.h"

#include "processfigures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    std::vector<int16_t> samples;
    int rate = 8000;
    std::vector<std::string> words; // "<code><3 chars>"
};

std::string wordKey(uint32_t w)
{
    std::string k(1, static_cast<char>('0' + ((w >> 21) & 7)));
    for (int i = 0; i < 3; ++i)
        k.push_back(static_cast<char>((w >> (14 - 7 * i)) & 0x7F));
    return k;
}

std::vector<Sample> makeSamples(uint64_t seed)
{
    std::vector<Sample> out;
    const int rates[] = {8000, 8000, 8000, 11025, 44100, 48000};
    for (int i = 0; i < 18; ++i) {
        Sample s;
        s.rate = rates[i % 6];
        const size_t count = 1 + i % 3;
        auto words = alegen::randomWords(count, seed + i);
        alegen::Options opt;
        opt.rate = s.rate;
        opt.length = 0.6 + 0.392 * 3 * count + 0.4 * (i % 4);
        auto x = alegen::generate({{0.3, words}}, opt);
        for (float v : x)
            s.samples.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
        for (uint32_t w : words)
            s.words.push_back(wordKey(w));
        out.push_back(std::move(s));
    }
    // Parts too short to hold a word: 1 sample, an odd few, under a second;
    // and parts at rates that cannot be decoded, which end at their start.
    for (int n : {1, 3, 7, 4001}) {
        Sample s;
        s.samples.assign(static_cast<size_t>(n), 0);
        out.push_back(std::move(s));
    }
    for (int rate : {0, 999, 768001}) {
        Sample s;
        s.samples.assign(800, 0);
        s.rate = rate;
        out.push_back(std::move(s));
    }
    return out;
}

struct Line {
    std::string raw;
    double time;
    int code;
};

struct Playing {
    const Sample *sample;
    uint64_t start;
    double end; // the end line's time
};

class Soak {
public:
    explicit Soak(uint64_t seed) : rng_(seed), samples_(makeSamples(seed)) {}

    int faults = 0;
    long recordings = 0, aborts = 0, words = 0;

    void fault(const char *what, int dec, const std::string &detail)
    {
        if (++faults <= 40)
            std::printf("FAULT decoder %d (%s): %s %s\n", dec, op_, what, detail.c_str());
    }

    // Reads what the decoder has, at a capacity chosen to probe the edges.
    void read(int dec, std::vector<Line> &into)
    {
        static const int64_t kCaps[] = {0, 1, 18, 19, 20, 37, 38, 39, 57, 40000};
        for (;;) {
            const int64_t cap = kCaps[rng_() % (sizeof kCaps / sizeof kCaps[0])];
            std::vector<char> buf(static_cast<size_t>(cap) + 64, '#');
            const int64_t n = ReadAcarsDecodeText(buf.data(), cap, dec);
            if (n < 0 || n > cap || n % 19 != 0)
                fault("read returned", dec, std::to_string(n) + " for " + std::to_string(cap));
            if (buf[static_cast<size_t>(std::max<int64_t>(n, 0))] != '#')
                fault("read wrote past what it returned", dec, std::to_string(n));
            for (int64_t off = 0; off + 19 <= n; off += 19) {
                Line l;
                l.raw.assign(buf.data() + off, 18);
                if (buf[static_cast<size_t>(off + 18)] != '\r' || l.raw.find('\r') != std::string::npos)
                    fault("broken line", dec, l.raw);
                l.time = std::atof(l.raw.substr(0, 12).c_str());
                l.code = l.raw[12] - '0';
                into.push_back(l);
            }
            if (cap >= 19 && n < cap / 19 * 19)
                return; // nothing more
        }
    }

    bool playing(int dec)
    {
        unsigned char a[32], b[32];
        GetAleStatus(dec, a, b);
        const int32_t t = a[0] | a[1] << 8 | a[2] << 16 | a[3] << 24;
        const int32_t p = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
        if (t < 0 || p < 0 || p > t || (t > 0) != (p > 0))
            fault("status", dec, std::to_string(t) + "/" + std::to_string(p));
        return t > 0;
    }

    Playing handOver(int dec, bool oddStart = true)
    {
        const Sample &s = samples_[rng_() % samples_.size()];
        uint64_t start = nextStart_;
        nextStart_ += 100;
        const int r = oddStart ? static_cast<int>(rng_() % 50) : -1;
        if (r == 0)
            start = 0;
        else if (r == 1)
            start = 9999999999ull;
        else if (r == 2)
            start = ~0ull;
        DecodeAleAudio(static_cast<int64_t>(s.samples.size()), s.samples.data(), s.rate, dec, start);
        ++recordings;
        const uint64_t pinned = std::min<uint64_t>(start, 9999999999ull);
        const bool decodable = s.rate >= 1000 && s.rate <= 768000;
        const double end =
            decodable ? std::min(9999999999.9, pinned + static_cast<double>(s.samples.size()) / s.rate)
                      : static_cast<double>(pinned);
        return {&s, pinned, end};
    }

    // Polls like the application until `ends` end lines came, or a minute.
    std::vector<Line> pollUntilEnds(int dec, int ends)
    {
        std::vector<Line> lines;
        int got = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (got < ends && Clock::now() < deadline) {
            playing(dec);
            const size_t before = lines.size();
            read(dec, lines);
            for (size_t i = before; i < lines.size(); ++i)
                got += lines[i].code == 9;
            if (lines.size() == before)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (got < ends)
            fault("end line never came", dec, "");
        return lines;
    }

    // The words and end line of one recording at the front of `lines`;
    // removes them. Ticks inside its timeline are skipped.
    void expectRecording(int dec, std::vector<Line> &lines, const Playing &p)
    {
        size_t i = 0;
        std::vector<std::string> got;
        for (; i < lines.size() && lines[i].code != 9; ++i) {
            const Line &l = lines[i];
            if (l.time + 0.05 < static_cast<double>(p.start) || l.time > p.end + 0.05)
                fault("line outside its recording", dec, l.raw + " start " + std::to_string(p.start));
            if (l.code <= 7)
                got.push_back(l.raw.substr(12, 4));
        }
        if (i == lines.size()) {
            fault("no end line", dec, std::to_string(p.start));
            lines.clear();
            return;
        }
        char want[32];
        std::snprintf(want, sizeof want, "%012.1f9   00", std::floor(p.end * 10 + 1e-6) / 10);
        if (lines[i].raw != want)
            fault("end line", dec, lines[i].raw + " wanted " + want);
        if (got != p.sample->words) {
            std::string d;
            for (auto &w : got)
                d += w + ",";
            d += " wanted ";
            for (auto &w : p.sample->words)
                d += w + ",";
            fault("words", dec, d);
        }
        words += static_cast<long>(got.size());
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(i) + 1);
    }

    void one(int dec)
    {
        Playing p = handOver(dec);
        auto lines = pollUntilEnds(dec, 1);
        expectRecording(dec, lines, p);
        if (!lines.empty())
            fault("lines after the end line", dec, lines.front().raw);
    }

    void queued(int dec)
    {
        Playing a = handOver(dec);
        Playing b = handOver(dec);
        auto lines = pollUntilEnds(dec, 2);
        expectRecording(dec, lines, a);
        expectRecording(dec, lines, b);
        if (!lines.empty())
            fault("lines after the end line", dec, lines.front().raw);
    }

    void sideBySide(int decA, int decB)
    {
        Playing a = handOver(decA);
        Playing b = handOver(decB);
        auto la = pollUntilEnds(decA, 1);
        auto lb = pollUntilEnds(decB, 1);
        expectRecording(decA, la, a);
        expectRecording(decB, lb, b);
    }

    // Aborts after a few polls (or none), then plays the next recording. A
    // recording that a status call before the abort reported gone has ended:
    // all of it comes, with its end line. Otherwise what of it was already
    // out may come, in order, but no end line of it, and nothing of it among
    // the next recording's lines.
    void aborted(int dec)
    {
        // Told apart by their times.
        Playing a = handOver(dec, false);
        std::vector<Line> lines;
        const int polls = static_cast<int>(rng_() % 4);
        bool ended = false;
        for (int i = 0; i < polls && !ended; ++i) {
            ended = !playing(dec);
            read(dec, lines);
            if (rng_() % 2)
                std::this_thread::sleep_for(std::chrono::microseconds(rng_() % 3000));
        }
        AbortAleRecordingDecode(dec);
        ++aborts;
        if (playing(dec))
            fault("playing after the abort", dec, "");
        Playing b = handOver(dec, false);
        const bool endRead =
            std::any_of(lines.begin(), lines.end(), [](const Line &l) { return l.code == 9; });
        auto rest = pollUntilEnds(dec, ended && !endRead ? 2 : 1);
        if (ended) {
            lines.insert(lines.end(), rest.begin(), rest.end());
            expectRecording(dec, lines, a);
            rest = lines;
        } else {
            size_t i = 0;
            while (i < rest.size() && rest[i].code != 9 &&
                   rest[i].time + 0.05 >= static_cast<double>(a.start) && rest[i].time <= a.end + 0.05)
                ++i;
            lines.insert(lines.end(), rest.begin(), rest.begin() + static_cast<long>(i));
            rest.erase(rest.begin(), rest.begin() + static_cast<long>(i));
            for (auto &l : lines)
                if (l.code == 9)
                    fault("end line of an aborted recording", dec, l.raw);
        }
        expectRecording(dec, rest, b);
        if (!rest.empty())
            fault("lines after the end line", dec, rest.front().raw);
    }

    void run(long count)
    {
        std::atomic<bool> stop{false};
        std::atomic<int> inUse{1};
        // Another thread asks for what the display shows of every decoder
        // while parts are handed over, and for the status of the decoders not
        // in use. (Status calls on a decoder in use would take its handshake
        // from the poller: the application polls each decoder from one thread.)
        std::thread prober([&] {
            std::mt19937_64 r(7);
            unsigned char a[VANTRELDSP_TONE_DATA_SIZE], b[32];
            while (!stop) {
                const auto dec = static_cast<int64_t>(r() % 25);
                GetAleToneData(dec, a);
                GetAcarsInputVolume(dec);
                if (dec >= 8)
                    GetAleStatus(dec, a, b);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        SetAleSettings(10000, 30, 0, 1000, 1, 48);
        const auto t0 = Clock::now();
        long rss0 = 0, threads0 = 0;
        for (long i = 0; recordings < count; ++i) {
            if (i % 150 == 0) {
                inUse = 1 + static_cast<int>(rng_() % 8);
                SetAleSettings(10000, 30, 1, 1000, 1, 48);
            }
            const int n = inUse;
            const int dec = static_cast<int>(rng_() % static_cast<unsigned>(n));
            switch (rng_() % 8) {
            case 0:
                op_ = "queued";
                queued(dec);
                break;
            case 1:
                op_ = "side by side";
                if (n > 1)
                    sideBySide(dec, (dec + 1) % n);
                else
                    one(dec);
                break;
            case 2:
            case 3:
                op_ = "aborted";
                aborted(dec);
                break;
            default:
                op_ = "one";
                one(dec);
            }
            if (i == 200) {
                rss0 = processfigures::rssKb();
                threads0 = processfigures::threadCount();
            }
            if (i % 500 == 0)
                std::printf(
                    "%6ld recordings  %5ld aborted  %7ld words  rss %6ld KiB  threads %3ld  %5.0f s\n",
                    recordings, aborts, words, processfigures::rssKb(), processfigures::threadCount(),
                    std::chrono::duration<double>(Clock::now() - t0).count());
        }
        stop = true;
        prober.join();
        std::printf(
            "%6ld recordings  %5ld aborted  %7ld words  rss %6ld KiB (%+ld after warm-up)  threads %ld "
            "(%+ld)\n",
            recordings, aborts, words, processfigures::rssKb(), processfigures::rssKb() - rss0,
            processfigures::threadCount(), processfigures::threadCount() - threads0);
        std::printf("%d fault(s)\n", faults);
    }

private:
    std::mt19937_64 rng_;
    std::vector<Sample> samples_;
    const char *op_ = "";
    uint64_t nextStart_ = 1700000000;
};

} // namespace

int main(int argc, char **argv)
{
    long count = 3000;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--recordings"))
            count = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    CreateAleBackgroundThread(nullptr, 25);
    Soak soak(seed);
    soak.run(count);
    QuitAleStuff();
    return soak.faults == 0 ? 0 : 1;
}
