// alebench: the decoding library's figures, through its C functions.
//   - memory of the library with one decoder in use;
//   - share of words decoded exactly (right word, right time) in white noise
//     from -13 to -6 dB SNR (3 kHz), at tuning offsets 0, +60 and -60 Hz,
//     each beside the share of the words put out that were never sent;
//     files of 10 random DATA and REP words;
//   - the same under CCIR Good and Poor Watterson fading, files of 20 words
//     each with a fade of its own (results vary strongly from file to file:
//     at least 150 files a point);
//   - words put out from noise alone;
//   - decode speed as a multiple of real time at 8 and 48 kHz (16-bit mono),
//     one decoder, on sparse audio (a word every 5 s) and on a busy channel
//     (a word every 392 ms, back to back, for minutes): the wall time from
//     DecodeAleAudio to the end line, and the CPU time the whole process
//     spent meanwhile (the conversion, the decoder's thread and this polling
//     thread);
//   - memory taken by a queued hour of 48 kHz audio.
// The tones have an amplitude of 1000 in 16-bit units: the noise of the
// weakest points then stays far from full scale, where clipping it would
// cost the decoder over a dB.
// Usage: alebench [--quick] [--files N] [--fading-files N] [--noise-minutes M]
//                 [--threads T] [--only memory,awgn,fading,noise,speed]
//                 [--seed-set K] [--snrs A,B,...] [--fading-snrs A,B,...]
//        alebench --decode FILE.wav
//   The second form decodes one recording on one decoder and prints its
//   figures (and, where FILE.wav.truth from alegen lies beside it, the words
//   found of those sent), so that the whole process can be timed from
//   outside.
#include "alegen_lib.h"
#include "vantreldsp.h"

#include "processfigures.h"

#include <algorithm>
#include <bit>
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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using processfigures::cpuSeconds;
using processfigures::rssKb;

using Clock = std::chrono::steady_clock;

struct Job {
    std::vector<int16_t> samples;
    std::vector<alegen::TruthWord> truth;
    uint64_t start = 1700000000;
};

struct Result {
    size_t words = 0, exact = 0;
    size_t out = 0;   // words put out
    size_t wrong = 0; // of those, words the file never held
    double found() const { return words ? 100.0 * exact / words : 0; }
    double wrongShare() const { return out ? 100.0 * wrong / out : 0; }
};

std::vector<int16_t> toInt16(const std::vector<float> &x)
{
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i]), -32768L, 32767L));
    return out;
}

struct Decoded {
    double time;
    uint32_t word;
};

// Reads whatever the decoder has, returns true once its end line came.
bool drain(int dec, std::vector<Decoded> &out)
{
    unsigned char a[32], b[32];
    GetAleStatus(dec, a, b);
    static thread_local std::vector<char> buf(50000);
    bool end = false;
    for (;;) {
        int64_t n = ReadAcarsDecodeText(buf.data(), 40000, dec);
        if (n <= 0)
            break;
        for (int64_t off = 0; off + 19 <= n; off += 19) {
            const char *l = buf.data() + off;
            int code = l[12] - '0';
            if (code == 9)
                end = true;
            if (code < 0 || code > 7)
                continue;
            uint32_t w = static_cast<uint32_t>(code) << 21;
            for (int i = 0; i < 3; ++i)
                w |= static_cast<uint32_t>(l[13 + i] & 0x7F) << (14 - 7 * i);
            out.push_back({std::atof(std::string(l, 12).c_str()), w});
        }
    }
    return end;
}

// Runs the jobs on `threads` decoders at once and scores the words.
Result run(std::vector<Job> &jobs, int threads)
{
    Result r;
    size_t next = 0;
    std::vector<int> busy(threads, -1);
    std::vector<std::vector<Decoded>> got(threads);
    size_t done = 0;
    while (done < jobs.size()) {
        for (int d = 0; d < threads; ++d) {
            if (busy[d] < 0 && next < jobs.size()) {
                Job &j = jobs[next];
                DecodeAleAudio(static_cast<int64_t>(j.samples.size()), j.samples.data(), 8000, d, j.start);
                busy[d] = static_cast<int>(next++);
                got[d].clear();
            }
            if (busy[d] >= 0 && drain(d, got[d])) {
                Job &j = jobs[static_cast<size_t>(busy[d])];
                std::vector<bool> used(got[d].size());
                for (auto &t : j.truth) {
                    ++r.words;
                    for (size_t i = 0; i < got[d].size(); ++i)
                        if (!used[i] && got[d][i].word == t.word &&
                            std::fabs(got[d][i].time - (j.start + t.time)) < 0.15) {
                            used[i] = true;
                            ++r.exact;
                            break;
                        }
                }
                r.out += got[d].size();
                for (auto &g : got[d])
                    if (std::none_of(j.truth.begin(), j.truth.end(),
                                     [&](auto &t) { return t.word == g.word; }))
                        ++r.wrong;
                if (std::getenv("ALEBENCH_VERBOSE")) {
                    size_t hit = static_cast<size_t>(std::count(used.begin(), used.end(), true));
                    if (hit < j.truth.size() && std::getenv("ALEBENCH_DUMP")) {
                        std::ofstream raw(std::getenv("ALEBENCH_DUMP"), std::ios::binary);
                        raw.write(reinterpret_cast<const char *>(j.samples.data()),
                                  static_cast<std::streamsize>(j.samples.size() * 2));
                        for (auto &t : j.truth)
                            std::fprintf(stderr, "truth %.3f %s\n", t.time, alegen::wordText(t.word).c_str());
                        for (auto &g : got[d])
                            std::fprintf(stderr, "got %.1f %s\n", g.time - j.start,
                                         alegen::wordText(g.word).c_str());
                    }
                    if (hit < j.truth.size())
                        std::fprintf(stderr, "job %d: %zu of %zu words, first at %.3f s, %zu decoded\n",
                                     busy[d], hit, j.truth.size(), j.truth.front().time, got[d].size());
                }
                busy[d] = -1;
                ++done;
                j.samples = {};
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return r;
}

constexpr double kToneAmplitude = 1000;

std::vector<Job> makeJobs(int files, double snr, double offset, alegen::Fading fading, size_t count,
                          uint64_t seed, alegen::SnrOf snrOf = alegen::SnrOf::ChannelMean)
{
    std::vector<Job> jobs(static_cast<size_t>(files));
    std::mt19937_64 rng(seed);
    for (int f = 0; f < files; ++f) {
        alegen::Options opt;
        opt.amplitude = kToneAmplitude;
        opt.snrDb = snr;
        opt.offsetHz = offset;
        opt.fading = fading;
        opt.snrOf = snrOf;
        opt.seed = rng();
        // Random lead of 0.2 to 1.5 s at a random fraction of a sample.
        double lead = 0.2 + std::uniform_real_distribution<double>(0, 1.3)(rng);
        auto words = alegen::randomDataWords(count, rng());
        opt.length = lead + count * 0.392 + 1.0;
        jobs[f].samples = toInt16(alegen::generate({{lead, words}}, opt, &jobs[f].truth));
        jobs[f].samples.resize(jobs[f].samples.size() + 3 * 8000, 0);
    }
    return jobs;
}

// Decodes `samples` on decoder 0 and prints the figures; returns the
// multiple of real time per core of CPU.
double timeDecode(const char *what, const int16_t *samples, size_t count, int rate,
                  const std::vector<uint32_t> &sent)
{
    const double seconds = static_cast<double>(count) / rate;
    const double cpu0 = cpuSeconds();
    auto t0 = Clock::now();
    DecodeAleAudio(static_cast<int64_t>(count), samples, rate, 0, 1700000000);
    auto t1 = Clock::now();
    std::vector<Decoded> got;
    while (!drain(0, got))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto t2 = Clock::now();
    // The CPU time of every thread (the conversion may use several cores),
    // this polling thread's included: the figure for one core.
    const double cpu = cpuSeconds() - cpu0;
    const double total = std::chrono::duration<double>(t2 - t0).count();
    const double copy = std::chrono::duration<double>(t1 - t0).count();
    size_t found = 0;
    for (size_t i = 0, j = 0; i < got.size() && j < sent.size(); ++i) {
        // In order: a word put out matches the next sent word it equals,
        // within a few of where the last match was.
        for (size_t k = j; k < std::min(sent.size(), j + 4); ++k)
            if (got[i].word == sent[k]) {
                ++found;
                j = k + 1;
                break;
            }
    }
    std::printf("  %-7s %6d Hz: %.0f s of audio in %.3f s wall (DecodeAleAudio returned after %.3f s), "
                "%.3f s of CPU:\n"
                "                    %.0fx real time, %.0fx real time per core of CPU; %zu words put out, "
                "%zu of %zu sent\n",
                what, rate, seconds, total, copy, cpu, seconds / total, seconds / cpu, got.size(), found,
                sent.size());
    std::fflush(stdout);
    return seconds / cpu;
}

// Sparse audio: a word every 5 s at -5 dB. Busy: words back to back at
// -3 dB, one every 392 ms.
void speed(int rate, double seconds, bool busy)
{
    alegen::Options opt;
    opt.rate = rate;
    opt.snrDb = busy ? -3 : -5;
    opt.length = seconds;
    std::vector<alegen::Transmission> txs;
    std::vector<uint32_t> words;
    if (busy) {
        words = alegen::randomWords(static_cast<size_t>((seconds - 2) / 0.392), 4);
        txs.push_back({1.0, words});
    } else {
        words = alegen::randomWords(static_cast<size_t>(seconds / 5), 3);
        for (size_t i = 0; i < words.size(); ++i)
            txs.push_back({1.0 + 5.0 * i, {words[i]}});
    }
    const auto samples = toInt16(alegen::generate(txs, opt));
    timeDecode(busy ? "busy" : "sparse", samples.data(), samples.size(), rate, words);
}

// What a library with a single decoder in use holds: measured before any
// other decoder has been touched.
void oneDecoderMemory()
{
    alegen::Options opt;
    opt.snrDb = 0;
    auto words = alegen::randomWords(10, 5);
    auto samples = toInt16(alegen::generate({{0.5, words}}, opt));
    const long before = rssKb();
    CreateAleBackgroundThread(nullptr, 1);
    DecodeAleAudio(static_cast<int64_t>(samples.size()), samples.data(), 8000, 0, 1700000000);
    std::vector<Decoded> got;
    while (!drain(0, got))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const long after = rssKb();
    std::printf("Memory of the library with one decoder in use: %.1f MB (%zu/%zu words)\n",
                (after - before) / 1024.0, got.size(), words.size());
}

} // namespace

// A canonical 16-bit mono WAV mapped into memory, so that the whole-process
// figure of a long recording is not that of copying it; empty when the file
// is anything else.
struct MappedWav {
    const int16_t *samples = nullptr;
    size_t count = 0;
    int rate = 0;
    void *base = MAP_FAILED;
    size_t length = 0;
    explicit MappedWav(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 44) {
            length = static_cast<size_t>(st.st_size);
            base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        }
        ::close(fd);
        if (base == MAP_FAILED)
            return;
        const auto *h = static_cast<const unsigned char *>(base);
        auto u16 = [&](int o) { return h[o] | h[o + 1] << 8; };
        const bool plain = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 36, "data", 4) == 0 &&
                           u16(20) == 1 && u16(22) == 1 && u16(34) == 16;
        if (!plain || std::endian::native != std::endian::little)
            return;
        rate = h[24] | h[25] << 8 | h[26] << 16 | h[27] << 24;
        samples = reinterpret_cast<const int16_t *>(h + 44);
        count = (length - 44) / 2;
    }
    ~MappedWav()
    {
        if (base != MAP_FAILED)
            ::munmap(base, length);
    }
};

// Decodes one recording on one decoder, for timing the whole process.
int decodeFile(const std::string &path)
{
    MappedWav mapped(path);
    std::vector<int16_t> read;
    int rate = mapped.rate;
    if (!mapped.samples && (!alegen::readWavMono16(path, read, rate) || rate <= 0)) {
        std::fprintf(stderr, "alebench: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint32_t> sent;
    std::ifstream truth(path + ".truth");
    std::string line;
    while (std::getline(truth, line)) {
        const auto space = line.find(' ');
        if (space != std::string::npos)
            sent.push_back(static_cast<uint32_t>(std::strtoul(line.c_str() + space + 1, nullptr, 16)));
    }
    CreateAleBackgroundThread(nullptr, 1);
    SetAleSettings(10000, 30, 0, 0, 1, 48);
    if (mapped.samples)
        timeDecode("file", mapped.samples, mapped.count, rate, sent);
    else
        timeDecode("file", read.data(), read.size(), rate, sent);
    QuitAleStuff();
    std::printf("  the whole process: %.3f s of CPU\n", cpuSeconds());
    return 0;
}

int main(int argc, char **argv)
{
    int files = 100, fadingFiles = 150;
    double noiseMinutes = 300;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bool quick = false;
    std::string only = "memory,awgn,fading,noise,speed";
    // Another set of seeds gives other files for the same figures: an A/B
    // comparison over several sets is far less at the mercy of chance.
    uint64_t seedSet = 0;
    std::vector<double> snrs = {-13.0, -12.5, -12.0, -11.5, -11.0, -10.5, -10.0, -9.0, -8.0, -6.0};
    std::vector<int> fadingSnrs = {-6, -5, -4, -2, 0, 2, 5, 10};
    std::string fadingSnrOf = "mean,received";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick")
            quick = true;
        else if (a == "--files" && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else if (a == "--fading-files" && i + 1 < argc)
            fadingFiles = std::atoi(argv[++i]);
        else if (a == "--decode" && i + 1 < argc)
            return decodeFile(argv[++i]);
        else if (a == "--noise-minutes" && i + 1 < argc)
            noiseMinutes = std::atof(argv[++i]);
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--fading-snr-of" && i + 1 < argc)
            fadingSnrOf = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--seed-set" && i + 1 < argc)
            seedSet = std::strtoull(argv[++i], nullptr, 10);
        else if ((a == "--snrs" || a == "--fading-snrs") && i + 1 < argc) {
            std::vector<double> list;
            for (const char *p = argv[++i]; *p;) {
                char *next = nullptr;
                list.push_back(std::strtod(p, &next));
                if (next == p)
                    break;
                p = *next == ',' ? next + 1 : next;
            }
            if (a == "--snrs")
                snrs = list;
            else
                fadingSnrs.assign(list.begin(), list.end());
        } else {
            std::fprintf(stderr,
                         "usage: alebench [--quick] [--files N] [--fading-files N] [--noise-minutes M] "
                         "[--threads T] [--only memory,awgn,fading,noise,speed]\n"
                         "                [--seed-set K] [--snrs A,B,...] [--fading-snrs A,B,...]\n"
                         "                [--fading-snr-of mean,received]\n"
                         "       alebench --decode FILE.wav\n");
            return 2;
        }
    }
    if (quick) {
        files = 20;
        fadingFiles = 30;
        noiseMinutes = 30;
    }
    auto wanted = [&](const char *part) {
        return ("," + only + ",").find("," + std::string(part) + ",") != std::string::npos;
    };
    threads = std::clamp(threads, 1, VANTRELDSP_MAX_DECODERS);
    if (wanted("memory"))
        oneDecoderMemory();
    CreateAleBackgroundThread(nullptr, threads);
    SetAleSettings(10000, 30, 0, 0, 1, 48);

    if (wanted("awgn")) {
        std::printf("Words decoded exactly, AWGN (3 kHz), %d files of 10 random DATA/REP words per point;\n"
                    "beside each, the share of the words put out that were never sent\n",
                    files);
        std::printf("  SNR dB      offset 0           +60 Hz            -60 Hz\n");
        for (double snr : snrs) {
            std::printf("  %5.1f ", snr);
            for (double off : {0.0, 60.0, -60.0}) {
                auto jobs = makeJobs(files, snr, off, alegen::Fading::None, 10,
                                     1000 + static_cast<uint64_t>(std::lround(-snr * 20)) * 10 +
                                         static_cast<int>(off) + seedSet * 100003);
                Result r = run(jobs, threads);
                std::printf("  %6.2f%% (%5.2f%%)", r.found(), r.wrongShare());
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }

    if (wanted("fading")) {
        // The same files under both references: the same fades and words,
        // only the noise differs.
        const struct {
            const char *key;
            alegen::SnrOf of;
            const char *title;
        } references[] = {
            {"mean", alegen::SnrOf::ChannelMean, "SNR against the channel's mean power"},
            {"received", alegen::SnrOf::ReceivedSignal,
             "SNR against the faded signal's power in each file (its own fade taken out)"},
        };
        for (const auto &ref : references) {
            if (("," + fadingSnrOf + ",").find("," + std::string(ref.key) + ",") == std::string::npos)
                continue;
            std::printf(
                "Words decoded exactly, Watterson fading, %d files of 20 words per point, each its own "
                "fade;\n%s\n",
                fadingFiles, ref.title);
            std::printf("  SNR dB     CCIR Good          CCIR Poor\n");
            for (int snr : fadingSnrs) {
                std::printf("  %4d  ", snr);
                for (auto f : {alegen::Fading::Good, alegen::Fading::Poor}) {
                    auto jobs = makeJobs(
                        fadingFiles, snr, 0, f, 20,
                        5000 + snr + (f == alegen::Fading::Poor ? 100 : 0) + seedSet * 100003, ref.of);
                    Result r = run(jobs, threads);
                    std::printf("   %6.2f%% (%5.2f%%)", r.found(), r.wrongShare());
                    std::fflush(stdout);
                }
                std::printf("\n");
            }
        }
    }

    if (wanted("noise")) {
        // Files of two minutes of noise with nothing sent.
        int n = std::max(1, static_cast<int>(std::lround(noiseMinutes / 2)));
        std::vector<Job> jobs(static_cast<size_t>(n));
        for (int f = 0; f < n; ++f) {
            alegen::Options opt;
            opt.amplitude = kToneAmplitude;
            opt.snrDb = 0;
            opt.length = 120;
            opt.seed = 9000 + f + seedSet * 100003;
            jobs[f].samples = toInt16(alegen::generate({}, opt));
        }
        Result r = run(jobs, threads);
        std::printf("Words put out from %d minutes of noise alone: %zu\n", 2 * n, r.out);
    }

    if (wanted("speed")) {
        std::printf("Decode speed, one decoder, from the call of DecodeAleAudio to the end line\n");
        for (int rate : {8000, 48000}) {
            speed(rate, quick ? 600 : 3600, false);
            speed(rate, quick ? 120 : 600, true);
        }
    }

    if (wanted("memory")) {
        // A queued hour: what the library keeps of it.
        std::vector<int16_t> hour(static_cast<size_t>(3600) * 48000, 0);
        std::memset(hour.data(), 0, hour.size() * sizeof(int16_t));
        std::vector<int16_t> busy(static_cast<size_t>(600) * 8000, 0);
        DecodeAleAudio(static_cast<int64_t>(busy.size()), busy.data(), 8000, 1, 1700000000);
        long before = rssKb();
        DecodeAleAudio(static_cast<int64_t>(hour.size()), hour.data(), 48000, 1, 1700001000);
        long after = rssKb();
        std::printf("Memory for a queued hour of 48 kHz audio: %.1f MB\n", (after - before) / 1024.0);
        AbortAleRecordingDecode(1);
    }
    QuitAleStuff();
    return 0;
}
