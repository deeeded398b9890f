// Round trips: alegen writes a recording, the test reads it as the
// application does and hands it to the library, the words must come back
// exact, at the right times, followed by one end line.
#include "alegen_lib.h"
#include "dsp_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace dsptest;

namespace {

struct Format {
    int rate, bits, channels;
};

// The result serves twice: as the test's suffix, where GoogleTest accepts only letters, digits and
// underscores, and as the recording's file name. Format{8000, 8, 2} gives 8000Hz_8bit_stereo.
std::string name(const testing::TestParamInfo<Format> &info)
{
    return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.bits) + "bit_" +
           (info.param.channels == 2 ? "stereo" : "mono");
}

struct TruthLine {
    double time;
    std::string hex, text;
};

// Reads lines made of a time, a hex word and a text. A file that cannot be opened gives an empty
// list, which the caller's check of the count turns into a failure.
std::vector<TruthLine> readTruth(const std::string &path)
{
    std::vector<TruthLine> truth;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        TruthLine t;
        in >> t.time >> t.hex;
        std::getline(in, t.text);
        // Reading the hex word stops at the blank after it, so the rest of the line still begins
        // with that blank: " TO SAM" becomes "TO SAM".
        t.text.erase(0, 1);
        truth.push_back(t);
    }
    return truth;
}

class RoundTripTest : public testing::TestWithParam<Format> {};

} // namespace

TEST_P(RoundTripTest, EveryPreambleComesBackExactAtItsTime)
{
    const Format fmt = GetParam();
    const int64_t dec = 3;
    settle(dec);
    fs::path dir = fs::temp_directory_path() / ("vantrel-dsp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // name() does not look at the index, so 0 will do.
    fs::path wav = dir / (name({fmt, 0}) + ".wav");
    // Each word goes to the shell in quotes, as the blank between preamble and characters would
    // otherwise split it into two arguments.
    std::string cmd =
        std::string(VANTREL_TEST_BIN_DIR) + "/alegen -o " + wav.string() + " --rate " +
        std::to_string(fmt.rate) + " --bits " + std::to_string(fmt.bits) + " --channels " +
        std::to_string(fmt.channels) +
        " --delay 0.731 --tail 0.5 \"TO SAM\" \"TIS JOE\" \"THRU K7A\" \"TWAS XYZ\" \"FROM 123\""
        " \"CMD AMD\" \"DATA HI@\" \"REP ?OK\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto truth = readTruth(wav.string() + ".truth");
    ASSERT_EQ(truth.size(), 8u);

    std::vector<int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(alegen::readWavMono16(wav.string(), samples, rate));
    ASSERT_EQ(rate, fmt.rate);
    samples.resize(samples.size() + 3 * static_cast<size_t>(rate), 0); // the silence the application appends
    const uint64_t start = 1704164645;
    DecodeAleAudio(static_cast<int64_t>(samples.size()), samples.data(), rate, dec, start);

    Poller p{dec};
    ASSERT_TRUE(p.until(1));
    auto words = p.words();
    ASSERT_EQ(words.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        // The truth file is first held against itself, its hex word against its text, so that a
        // mismatch in the next check points to the decoding.
        EXPECT_EQ(std::string(alegen::wordText(static_cast<uint32_t>(std::stoul(truth[i].hex, nullptr, 16)))),
                  truth[i].text);
        // Indexed by preamble code, from 0 for DATA to 7 for REP.
        const char *names[] = {"DATA", "THRU", "TO", "TWAS", "FROM", "TIS", "CMD", "REP"};
        EXPECT_EQ(std::string(names[words[i].code]) + " " + words[i].word, truth[i].text);
        EXPECT_NEAR(words[i].time, start + truth[i].time, 0.11) << truth[i].text;
        EXPECT_EQ(words[i].quality, 0);
    }
    // One end line, last, at the end of what was handed over.
    ASSERT_EQ(p.ends, 1);
    EXPECT_EQ(p.lines.back().code, 9);
    EXPECT_NEAR(p.lines.back().time, start + static_cast<double>(samples.size()) / rate, 0.1);
    // Ticks at least once a second of timeline, and times never go back.
    double last = start;
    // The variable last moves on at ticks (code 8) and at no other line, so words in between
    // cannot hide a gap between two ticks.
    for (auto &l : p.lines) {
        EXPECT_GE(l.time, last - 1e-6) << l.raw;
        if (l.code == 8) {
            EXPECT_LE(l.time - last, 1.0 + 1e-6);
            last = l.time;
        }
    }
    // Without this, ticks that stopped halfway would pass the loop above.
    EXPECT_GE(last, p.lines.back().time - 1.0);
    // Playback was reported, then idle.
    EXPECT_TRUE(p.statuses.front().playing());
    // The total counts samples at the recording's own rate, the three appended seconds included.
    EXPECT_EQ(p.statuses.front().total, static_cast<int32_t>(samples.size()));
    EXPECT_FALSE(status(dec).playing());
    fs::remove_all(dir);
}

// Four rates come in all four combinations of sample size and channels, four more in one each. A
// format listed twice would give two tests the same name, which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         testing::Values(Format{8000, 16, 1}, Format{8000, 8, 1}, Format{8000, 16, 2},
                                         Format{8000, 8, 2}, Format{11025, 16, 1}, Format{11025, 8, 2},
                                         Format{11025, 16, 2}, Format{11025, 8, 1}, Format{44100, 16, 1},
                                         Format{44100, 8, 2}, Format{44100, 16, 2}, Format{44100, 8, 1},
                                         Format{48000, 16, 2}, Format{48000, 8, 1}, Format{48000, 16, 1},
                                         Format{48000, 8, 2}, Format{16000, 16, 1}, Format{22050, 8, 1},
                                         Format{96000, 16, 2}, Format{192000, 16, 1}),
                         name);
