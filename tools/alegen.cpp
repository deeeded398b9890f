// alegen: writes a WAV file of 2G ALE transmissions and a truth file beside
// it (<output>.truth: one line per word, start time in seconds from the
// beginning of the file, the word in hex, its preamble and characters).
#include "alegen_lib.h"

#include "alecodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Prints to stderr and returns, so the caller picks the exit status: 0 after --help, 2 after a bad
// command line. The defaults quoted here are set in main's locals and in alegen::Options and must
// change with them.
void usage()
{
    std::fprintf(stderr,
                 "usage: alegen -o FILE.wav [options] WORD... [/ WORD...]\n"
                 "  WORD          a preamble and three characters, e.g. \"TO SAM\" \"TIS JOE\";\n"
                 "                a lone / starts a new transmission\n"
                 "  --random N    N random words in one transmission (added after the listed ones)\n"
                 "  --rate HZ     sample rate (default 8000)\n"
                 "  --bits 8|16   sample width (default 16)\n"
                 "  --channels 1|2  (default 1; stereo carries the signal on the left)\n"
                 "  --snr DB      white noise, SNR in 3 kHz (default none)\n"
                 "  --offset HZ   tuning offset (default 0)\n"
                 "  --delay S     start of the first transmission (default 0.5)\n"
                 "  --clock-ppm P transmitter clock error: symbol timing and tones off by P ppm\n"
                 "  --gap S       silence between transmissions (default 1.0)\n"
                 "  --tail S      silence after the last transmission (default 1.0)\n"
                 "  --fading none|good|poor  Watterson channel (CCIR good 0.5 ms/0.1 Hz, poor 2 ms/1 Hz)\n"
                 "  --snr-of mean|received  with fading, the SNR against the channel's mean power\n"
                 "                (default) or against the faded signal's power in this file\n"
                 "  --amplitude A tone amplitude in 16-bit units (default 8000)\n"
                 "  --seed N      random seed (default 1)\n");
}

} // namespace

// Gathers options and words first, then lays the transmissions out on a time line, generates the
// samples and writes the WAV before the truth file. Options may come in any order, since nothing
// is generated until all arguments are read. Exit status is 1 when a file cannot be written and 2
// for bad arguments or no words.
int main(int argc, char **argv)
{
    std::string out;
    alegen::Options opt;
    int bits = 16, channels = 1;
    double delay = 0.5, gap = 1.0, tail = 1.0;
    size_t randomCount = 0;
    // Starts with one empty transmission so that back() is valid before any "/" is seen; each "/"
    // appends another.
    std::vector<std::vector<uint32_t>> txWords(1);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the value after an option by advancing the loop's own index, so the value is not
        // parsed again as a word.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-o")
            out = next();
        else if (a == "--rate")
            opt.rate = std::atoi(next().c_str());
        else if (a == "--bits")
            bits = std::atoi(next().c_str());
        else if (a == "--channels")
            channels = std::atoi(next().c_str());
        else if (a == "--snr")
            opt.snrDb = std::atof(next().c_str());
        else if (a == "--snr-of") {
            const std::string w = next();
            if (w != "mean" && w != "received") {
                usage();
                return 2;
            }
            opt.snrOf = w == "received" ? alegen::SnrOf::ReceivedSignal : alegen::SnrOf::ChannelMean;
        } else if (a == "--offset")
            opt.offsetHz = std::atof(next().c_str());
        else if (a == "--clock-ppm")
            opt.clockPpm = std::atof(next().c_str());
        else if (a == "--delay")
            delay = std::atof(next().c_str());
        else if (a == "--gap")
            gap = std::atof(next().c_str());
        else if (a == "--tail")
            tail = std::atof(next().c_str());
        else if (a == "--amplitude")
            opt.amplitude = std::atof(next().c_str());
        else if (a == "--seed")
            opt.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--random")
            randomCount = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--fading") {
            std::string f = next();
            opt.fading = f == "good"   ? alegen::Fading::Good
                         : f == "poor" ? alegen::Fading::Poor
                                       : alegen::Fading::None;
            if (f != "good" && f != "poor" && f != "none") {
                usage();
                return 2;
            }
        } else if (a == "/")
            txWords.emplace_back();
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else {
            // Whatever matched no option lands here, so a mistyped option is also tried as a word.
            uint32_t w;
            if (!vantrel::parseWordText(a, w)) {
                std::fprintf(stderr, "alegen: not a word: \"%s\"\n", a.c_str());
                return 2;
            }
            txWords.back().push_back(w);
        }
    }
    // Random words join the last transmission, so a closing "/" before --random gives them one of
    // their own. The same seed also drives the fading and noise in generate.
    if (randomCount) {
        auto r = alegen::randomWords(randomCount, opt.seed);
        txWords.back().insert(txWords.back().end(), r.begin(), r.end());
    }
    // atoi turns text that is not a number into 0, which these range checks then reject for rate,
    // bits and channels.
    if (out.empty() || opt.rate < 1000 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
        usage();
        return 2;
    }
    std::vector<alegen::Transmission> txs;
    double t = delay;
    for (auto &w : txWords) {
        // An empty group, as from a doubled or trailing "/", takes up no time and adds no gap.
        if (w.empty())
            continue;
        txs.push_back({t, w});
        // A word lasts 49 symbols. The spacing uses the nominal symbol rate, so --clock-ppm
        // changes a transmission's duration but not where the next one starts.
        t += w.size() * 49 / vantrel::kSymbolRate + gap;
    }
    if (txs.empty()) {
        std::fprintf(stderr, "alegen: no words given\n");
        return 2;
    }
    // The loop added a gap after the last transmission too; it is taken off here and the tail put
    // in its place.
    opt.length = t - gap + tail;
    std::vector<alegen::TruthWord> truth;
    auto samples = alegen::generate(txs, opt, &truth);
    if (!alegen::writeWav(out, samples, opt.rate, bits, channels)) {
        std::fprintf(stderr, "alegen: cannot write %s\n", out.c_str());
        return 1;
    }
    std::ofstream tf(out + ".truth");
    for (auto &w : truth)
        tf << std::to_string(w.time) << ' ' <<
            [&] {
                // Six hex digits and the terminator take seven bytes; the zero padding keeps the
                // column width constant for 24-bit words.
                char hex[8];
                std::snprintf(hex, sizeof hex, "%06X", w.word);
                return std::string(hex);
            }()
           << ' ' << alegen::wordText(w.word) << '\n';
    // A failed open leaves the stream in its failed state through the loop above, so it is
    // reported here. The WAV is already on disk by then.
    if (!tf) {
        std::fprintf(stderr, "alegen: cannot write %s.truth\n", out.c_str());
        return 1;
    }
    return 0;
}
