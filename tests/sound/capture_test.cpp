// Live sound input end to end through the library's C functions. The test
// defines an ALSA capture device whose samples come from a file of ALE
// transmissions (left and right channels carry different calls), points
// ALSA at that definition and lets PortAudio find it like any other device.
// ALSA's null device delivers as fast as it is read, and the library is told
// to pace its live inputs: each reading of decoded text lets the device give
// a further quarter second, and the decoders lose none of it. What they show
// therefore follows how far the test has read, however loaded the machine
// is. The tests measure how far the file has played by the decoders' tick
// lines (one per second of audio), never by the clock: the clock only limits
// how long a broken library is waited for.
#include "alecodec.h"
#include "alegen_lib.h"
#include "vantreldsp.h"
#include "vantreldsp_devices.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *kDevice = "vantrel_test_capture";
// The same calls from a file the test takes away and puts back: ALSA cannot
// open the device while its file is missing.
const char *kFlakyDevice = "vantrel_test_flaky";
std::filesystem::path g_flakyFile;
// The same calls again, from a file that a test can turn into a pipe: the
// device's opening then waits for a writer, as a card or a sound server that
// has stopped answering keeps its opener waiting.
const char *kHungDevice = "vantrel_test_hung";
std::filesystem::path g_hungFile;
const std::vector<std::string> kLeftWords = {"TO ABC", "TIS DEF"};
const std::vector<std::string> kRightWords = {"TO XYZ", "TIS QRS"};

// Every test stops well before the file's end.
const int kRate = 48000;
const double kLength = 60;
// How long a condition is waited for: only a broken library takes it.
const auto kPatience = std::chrono::minutes(5);

std::string g_skip; // why the device is missing, when ALSA itself cannot make it

// The calls again and again, back to back, so that the level and the tones
// show the signal whenever the display is renewed.
std::vector<float> transmissions(const std::vector<std::string> &words, double first, double length)
{
    std::vector<uint32_t> w;
    for (auto &t : words) {
        uint32_t v = 0;
        EXPECT_TRUE(vantrel::parseWordText(t, v)) << t;
        w.push_back(v);
    }
    const double duration = 0.392 * static_cast<double>(w.size()) + 0.2;
    std::vector<alegen::Transmission> txs;
    for (double t = first; t + duration < length; t += duration)
        txs.push_back({t, w});
    alegen::Options opt;
    opt.rate = kRate;
    opt.length = length;
    return alegen::generate(txs, opt);
}

// A recording of `seconds` at 8 kHz: "TO SAM" once, half a second in.
std::vector<int16_t> recordingOfSam(double seconds)
{
    uint32_t word = 0;
    EXPECT_TRUE(vantrel::parseWordText("TO SAM", word));
    alegen::Options opt;
    opt.length = seconds;
    std::vector<int16_t> rec;
    for (float v : alegen::generate({{0.5, {word}}}, opt))
        rec.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
    return rec;
}

class AlsaDevice : public ::testing::Environment {
public:
    void SetUp() override
    {
        const auto dir =
            std::filesystem::temp_directory_path() / ("vantrel-sound-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        dir_ = dir;
        // Stereo, 16-bit little-endian.
        auto left = transmissions(kLeftWords, 0.5, kLength);
        auto right = transmissions(kRightWords, 0.7, kLength);
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < left.size(); ++i) {
            pcm.push_back(static_cast<int16_t>(std::clamp(std::lround(left[i]), -32768L, 32767L)));
            pcm.push_back(static_cast<int16_t>(
                std::clamp(std::lround(i < right.size() ? right[i] : 0.0f), -32768L, 32767L)));
        }
        const auto raw = dir / "calls.raw";
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
        g_flakyFile = dir / "flaky.raw";
        std::filesystem::copy_file(raw, g_flakyFile);
        g_hungFile = dir / "hung.raw";
        std::filesystem::copy_file(raw, g_hungFile);
        const auto conf = dir / "asound.conf";
        std::ofstream out(conf);
        for (const auto &[name, file] :
             {std::pair{std::string(kDevice), raw}, {kFlakyDevice, g_flakyFile}, {kHungDevice, g_hungFile}})
            out << "pcm." << name << " {\n"
                << "  type plug\n"
                << "  slave {\n"
                << "    pcm { type file slave.pcm { type null } file \"/dev/null\" infile \"" << file.string()
                << "\" format \"raw\" }\n"
                << "    format S16_LE\n    rate " << kRate << "\n    channels 2\n"
                << "  }\n}\n";
        out.close();
        std::string path = conf.string();
        if (std::filesystem::exists("/usr/share/alsa/alsa.conf"))
            path = "/usr/share/alsa/alsa.conf:" + path;
        ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        // Set before the library's first call, which reads it.
        ::setenv("VANTRELDSP_PACED_LIVE_INPUT", "1", 1);

        // Whether ALSA can make the device at all decides between a skip
        // and a failure: a device that ALSA opens must reach the library.
        snd_pcm_t *pcmHandle = nullptr;
        int err = snd_pcm_open(&pcmHandle, kDevice, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (err < 0)
            g_skip = std::string("ALSA cannot open the test capture device (file, null and plug plugins): ") +
                     snd_strerror(err);
        else
            snd_pcm_close(pcmHandle);
    }
    void TearDown() override
    {
        QuitAleStuff();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new AlsaDevice);

struct DeviceInfo {
    int64_t index;
    uint32_t fields[6];
    std::string name;
};

uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<DeviceInfo> devices()
{
    std::vector<DeviceInfo> out;
    const int64_t n = BuildSoundDeviceList();
    for (int64_t k = 0; k < n; ++k) {
        unsigned char info[VANTRELDSP_DEVICE_INFO_SIZE];
        char name[VANTRELDSP_DEVICE_NAME_SIZE];
        std::memset(info, 0xEE, sizeof info);
        std::memset(name, 'x', sizeof name);
        GetSoundDeviceInfo(k, info, name);
        DeviceInfo d{k, {}, {}};
        for (int f = 0; f < 6; ++f)
            d.fields[f] = le32(info + 4 * f);
        EXPECT_NE(std::memchr(name, 0, sizeof name), nullptr)
            << "name of device " << k << " is not terminated";
        d.name = std::string(name, strnlen(name, sizeof name));
        out.push_back(d);
    }
    return out;
}

// The test device's input position and its row in the popup order.
struct Place {
    int64_t position = -1;
    int64_t row = -1;
    int64_t inputs = 0;
};

Place findDevice(const std::string &device = kDevice)
{
    Place p;
    std::vector<std::string> inputNames;
    for (auto &d : devices())
        if (d.fields[1] > 0) {
            if (d.name == device)
                p.position = static_cast<int64_t>(inputNames.size());
            inputNames.push_back(d.name);
        }
    p.inputs = static_cast<int64_t>(inputNames.size());
    auto order = vantrel::soundInputPopupOrder(inputNames);
    for (size_t r = 0; r < order.size(); ++r)
        if (static_cast<int64_t>(order[r]) == p.position)
            p.row = static_cast<int64_t>(r);
    return p;
}

const char *kNames[] = {"DATA", "THRU", "TO", "TWAS", "FROM", "TIS", "CMD", "REP"};

// What a decoder has passed on since the last call: its words, and the
// seconds of audio it has demodulated (a tick line each).
struct Heard {
    std::vector<std::string> words;
    int seconds = 0;
};

Heard hear(int64_t dec)
{
    static std::vector<char> buf(50000);
    const int64_t n = ReadAcarsDecodeText(buf.data(), 40000, dec);
    Heard heard;
    for (int64_t off = 0; off + 19 <= n; off += 19) {
        const int code = buf[off + 12] - '0';
        if (code >= 0 && code <= 7)
            heard.words.push_back(std::string(kNames[code]) + " " + std::string(buf.data() + off + 13, 3));
        else if (code == 8)
            ++heard.seconds;
    }
    return heard;
}

// Calls `step` until `done` or the patience runs out; true when done.
template <typename Step, typename Done> bool keepListening(Step step, Done done)
{
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<uint32_t> toneBins(int64_t dec)
{
    unsigned char block[VANTRELDSP_TONE_DATA_SIZE];
    GetAleToneData(dec, block);
    std::vector<uint32_t> bins(VANTRELDSP_TONE_BINS);
    for (int k = 0; k < VANTRELDSP_TONE_BINS; ++k)
        bins[k] = le32(block + 4 * k);
    return bins;
}

// The waterfall's figure for ALE tone t: the nine bins around its centre
// above the mean of all bins.
double toneExcess(const std::vector<uint32_t> &bins, int t)
{
    double mean = 0;
    for (auto b : bins)
        mean += b;
    mean /= static_cast<double>(bins.size());
    double e = 0;
    for (int k = 26 + 10 * t; k <= 34 + 10 * t; ++k)
        e += bins[static_cast<size_t>(k)] - mean;
    return e;
}

#define REQUIRE_DEVICE()                                                                                     \
    do {                                                                                                     \
        if (!g_skip.empty())                                                                                 \
            GTEST_SKIP() << g_skip;                                                                          \
    } while (0)

} // namespace

TEST(SoundCaptureTest, DeviceListDescribesEachDevice)
{
    REQUIRE_DEVICE();
    auto list = devices();
    ASSERT_EQ(static_cast<int64_t>(list.size()), BuildSoundDeviceList()) << "the list is built once";
    EXPECT_EQ(SoundDevicesAnswered(), 1);
    uint32_t inputs = 0, outputs = 0;
    bool found = false;
    for (auto &d : list) {
        EXPECT_EQ(d.fields[0], static_cast<uint32_t>(d.index));
        if (d.fields[1] > 0) {
            EXPECT_EQ(d.fields[3], inputs++) << d.name;
        }
        if (d.fields[2] > 0) {
            EXPECT_EQ(d.fields[4], outputs++) << d.name;
        }
        if (d.name == kDevice) {
            found = true;
            EXPECT_GE(d.fields[1], 2u);
        }
    }
    EXPECT_TRUE(found) << "PortAudio does not offer the ALSA device " << kDevice;

    // A device index outside the list leaves both blocks zeroed.
    unsigned char info[VANTRELDSP_DEVICE_INFO_SIZE];
    char name[VANTRELDSP_DEVICE_NAME_SIZE];
    for (int64_t bad : {static_cast<int64_t>(-1), static_cast<int64_t>(list.size())}) {
        std::memset(info, 0xEE, sizeof info);
        std::memset(name, 'x', sizeof name);
        GetSoundDeviceInfo(bad, info, name);
        EXPECT_TRUE(std::all_of(std::begin(info), std::end(info), [](unsigned char c) { return c == 0; }));
        EXPECT_TRUE(std::all_of(std::begin(name), std::end(name), [](char c) { return c == 0; }));
    }
}

TEST(SoundCaptureTest, LeftAndRightDecodersHearTheirOwnCalls)
{
    REQUIRE_DEVICE();
    const Place place = findDevice();
    ASSERT_GE(place.position, 0);
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    static unsigned char display[VANTRELDSP_DISPLAY_BUFFER_SIZE];
    SetAleAudioDisplayBuf(display, 0);

    StartAleSoundInput(place.position, 0, 0);
    StartAleSoundInput(place.position, 1, 1);
    std::set<std::string> left, right;
    int64_t peak = 0;
    double bestExcess = 0, quietExcess = 0;
    bool traceSeen = false;
    int seconds = 0;
    // The calls repeat back to back: half the file holds many of each.
    const auto everythingSeen = [&] {
        return (left.size() == kLeftWords.size() && right.size() == kRightWords.size() && traceSeen &&
                peak > 4000 && bestExcess >= 500) ||
               seconds > kLength / 2;
    };
    EXPECT_TRUE(keepListening(
        [&] {
            Heard h0 = hear(0);
            seconds += h0.seconds;
            left.insert(h0.words.begin(), h0.words.end());
            for (auto &w : hear(1).words)
                right.insert(w);
            peak = std::max(peak, GetAcarsInputVolume(0));
            auto bins = toneBins(0);
            for (int t = 0; t < 8; ++t)
                bestExcess = std::max(bestExcess, toneExcess(bins, t));
            // The library writes the buffer from its own thread, byte by byte.
            for (int x = 0; x < 1000 && !traceSeen; ++x)
                traceSeen = std::atomic_ref<unsigned char>(display[x]).load(std::memory_order_relaxed) >= 40;
        },
        everythingSeen))
        << "no more than " << seconds << " s of the file demodulated";

    // An input that delivers nothing (here: the test stops reading, so the
    // paced device stops giving) must not leave its last level and tones
    // on show as if it still did; they come back with the samples.
    EXPECT_TRUE(keepListening([] {}, [] { return GetAcarsInputVolume(0) == 0; }))
        << "the level of an input that delivers nothing stays on show";
    auto silentBins = toneBins(0);
    for (int t = 0; t < 8; ++t)
        quietExcess = std::max(quietExcess, toneExcess(silentBins, t));
    EXPECT_EQ(quietExcess, 0);
    EXPECT_TRUE(keepListening([] { hear(0), hear(1); }, [] { return GetAcarsInputVolume(0) > 4000; }));

    StopAleSoundInput(0);
    StopAleSoundInput(1);

    EXPECT_EQ(left, std::set<std::string>(kLeftWords.begin(), kLeftWords.end()));
    EXPECT_EQ(right, std::set<std::string>(kRightWords.begin(), kRightWords.end()));
    // The generated tones have an amplitude of 8000.
    EXPECT_GT(peak, 4000);
    EXPECT_LE(peak, 32767);
    EXPECT_GE(bestExcess, 500) << "the tones stand well above the waterfall's threshold";
    EXPECT_TRUE(traceSeen) << "the trace shows the tones";

    // Stopped: the level and the tones fall back to nothing.
    EXPECT_TRUE(keepListening([] {}, [] { return GetAcarsInputVolume(0) == 0; }));
    auto bins = toneBins(0);
    for (int t = 0; t < 8; ++t)
        quietExcess = std::max(quietExcess, toneExcess(bins, t));
    EXPECT_EQ(quietExcess, 0);
}

TEST(SoundCaptureTest, GainGoesToTheDeviceOnThePopupRow)
{
    REQUIRE_DEVICE();
    const Place place = findDevice();
    ASSERT_GE(place.row, 0);
    SetInputGain(place.row, 0.0);
    SetInputGain(place.inputs, 1.0); // the "Not Used" row names no device
    SetInputGain(-1, 1.0);
    StartAleSoundInput(place.position, 2, 0);
    // Several seconds of the file, each holding the calls, pass silenced.
    int64_t peak = 0;
    int seconds = 0;
    std::vector<std::string> words;
    ASSERT_TRUE(keepListening(
        [&] {
            peak = std::max(peak, GetAcarsInputVolume(2));
            Heard h = hear(2);
            seconds += h.seconds;
            words.insert(words.end(), h.words.begin(), h.words.end());
        },
        [&] { return seconds >= 6; }));
    EXPECT_EQ(peak, 0) << "gain 0 silences the device";
    EXPECT_TRUE(words.empty());

    // The gain applies to the device, so a restart keeps it; turning it up
    // brings the signal in. Once it shows, two more seconds of calls are
    // watched for the loudest level.
    StopAleSoundInput(2);
    SetInputGain(place.row, 0.5);
    StartAleSoundInput(place.position, 2, 0);
    seconds = 0;
    int heardFrom = -1;
    EXPECT_TRUE(keepListening(
        [&] {
            peak = std::max(peak, GetAcarsInputVolume(2));
            seconds += hear(2).seconds;
            if (heardFrom < 0 && peak > 0)
                heardFrom = seconds;
        },
        [&] { return (heardFrom >= 0 && seconds >= heardFrom + 2) || seconds > kLength / 2; }));
    StopAleSoundInput(2);
    SetInputGain(place.row, 1.0);
    EXPECT_GT(peak, 2000);
    EXPECT_LT(peak, 6000) << "half the gain, about half the level of tones of amplitude 8000";
}

TEST(SoundCaptureTest, StartAndStopInAnyOrder)
{
    REQUIRE_DEVICE();
    const Place place = findDevice();
    ASSERT_GE(place.position, 0);
    // Stopping what never started, twice; a start at a position past the
    // devices; a bad channel read as left; a restart without a stop.
    StopAleSoundInput(5);
    StopAleSoundInput(5);
    StartAleSoundInput(place.position, 6, 1);
    StartAleSoundInput(place.inputs, 5, 0);
    StartAleSoundInput(-3, 5, 0);
    StartAleSoundInput(place.position, 5, 7);
    StartAleSoundInput(place.position, 5, 0);
    StopAleSoundInput(5);
    std::vector<std::string> words;
    keepListening(
        [&] {
            for (auto &w : hear(6).words)
                words.push_back(w);
        },
        [&] { return !words.empty(); });
    StopAleSoundInput(6);
    StopAleSoundInput(6);
    ASSERT_FALSE(words.empty()) << "decoder 6 keeps the stream after decoder 5 left it";
    EXPECT_TRUE(std::find(kRightWords.begin(), kRightWords.end(), words.front()) != kRightWords.end())
        << words.front();
}

TEST(SoundCaptureTest, ARecordingTakesTheDecoderFromLiveInput)
{
    REQUIRE_DEVICE();
    const Place place = findDevice();
    ASSERT_GE(place.position, 0);
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    StartAleSoundInput(place.position, 7, 1);

    const std::vector<int16_t> rec = recordingOfSam(3);
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, 7, 1700000000);

    // The recording plays through to its end line, its word among the
    // live ones, however fast the live input comes.
    bool sawPlaying = false, sawEnd = false, sawWord = false;
    std::vector<char> buf(50000);
    keepListening(
        [&] {
            unsigned char a[VANTRELDSP_STATUS_BLOCK_SIZE], b[VANTRELDSP_STATUS_BLOCK_SIZE];
            if (GetAleStatus(7, a, b) == 0 && le32(a) > 0)
                sawPlaying = true;
            const int64_t n = ReadAcarsDecodeText(buf.data(), 40000, 7);
            for (int64_t off = 0; off + 19 <= n; off += 19) {
                const std::string line(buf.data() + off, 18);
                sawEnd = sawEnd || line[12] == '9';
                sawWord = sawWord ||
                          (line[12] == '2' && line.substr(13, 3) == "SAM" && line.rfind("17000000", 0) == 0);
            }
        },
        [&] { return sawEnd; });
    StopAleSoundInput(7);
    EXPECT_TRUE(sawPlaying);
    EXPECT_TRUE(sawWord) << "the recording's word, stamped on the recording's timeline";
    EXPECT_TRUE(sawEnd);
}

// A recording played on a decoder that also listens keeps its lines
// together up to its end line. The live input goes on as soon as the
// recording is decoded, and the application may report it gone only at its
// next poll: what the live input brings meanwhile follows the end line. An
// abort then drops the end line, but none of the live lines.
TEST(SoundCaptureTest, LiveLinesWaitForTheEndLineOfTheRecordingBeforeThem)
{
    REQUIRE_DEVICE();
    const Place place = findDevice();
    ASSERT_GE(place.position, 0);
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    const std::vector<int16_t> rec = recordingOfSam(2.5);
    const double start = 1700000000, end = start + 2.5;

    struct Line {
        double time;
        int code;
        std::string word;
    };
    const auto onRecording = [&](const Line &l) { return l.time >= start && l.time <= end; };
    for (const bool aborted : {false, true}) {
        SCOPED_TRACE(aborted ? "aborted once decoded" : "reported gone");
        const int64_t dec = aborted ? 9 : 8;
        StartAleSoundInput(place.position, dec, 0);
        std::vector<Line> lines;
        std::vector<char> buf(50000);
        const auto take = [&] {
            const int64_t n = ReadAcarsDecodeText(buf.data(), 40000, dec);
            for (int64_t off = 0; off + 19 <= n; off += 19)
                lines.push_back({std::atof(std::string(buf.data() + off, 12).c_str()), buf[off + 12] - '0',
                                 std::string(buf.data() + off + 13, 3)});
        };
        const auto countFrom = [&](size_t from, int code) {
            return std::count_if(lines.begin() + static_cast<long>(from), lines.end(),
                                 [code](const Line &l) { return l.code == code; });
        };
        ASSERT_TRUE(keepListening(take, [&] { return countFrom(0, 2) > 0; }))
            << "the live input brings nothing";
        const size_t before = lines.size();
        DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, static_cast<uint64_t>(start));

        // The text is read more often than the status is asked for, so that
        // the live input runs on between the recording's last sample and the
        // report that it is gone (or the abort).
        unsigned char a[VANTRELDSP_STATUS_BLOCK_SIZE], b[VANTRELDSP_STATUS_BLOCK_SIZE];
        const auto readOften = [&] {
            for (int i = 0; i < 20 && countFrom(before, 9) == 0; ++i) {
                take();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        if (aborted) {
            GetAleStatus(dec, a, b);
            // The recording's own word: a live word still on its way when
            // the recording came would let the abort come before it.
            ASSERT_TRUE(keepListening(take, [&] {
                return std::any_of(lines.begin() + static_cast<long>(before), lines.end(),
                                   [&](const Line &l) { return l.code == 2 && onRecording(l); });
            }));
            readOften();
            readOften();
            AbortAleRecordingDecode(dec);
        } else {
            ASSERT_TRUE(keepListening(
                [&] {
                    GetAleStatus(dec, a, b);
                    readOften();
                },
                [&] { return countFrom(before, 9) > 0; }));
        }
        // The live input started again after the recording, on the clock's
        // last whole second before this.
        const double restartedBy = std::floor(
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
        // Where the recording's lines end, and three seconds of live input after.
        const auto first = static_cast<size_t>(
            std::find_if(lines.begin() + static_cast<long>(before), lines.end(), onRecording) -
            lines.begin());
        ASSERT_LT(first, lines.size());
        size_t last = first;
        while (last < lines.size() && onRecording(lines[last]))
            ++last;
        ASSERT_TRUE(keepListening(take, [&] { return countFrom(last, 8) >= 3; }));
        StopAleSoundInput(dec);

        std::vector<std::string> words;
        for (size_t i = first; i < last; ++i)
            if (lines[i].code <= 7)
                words.push_back(lines[i].word);
        EXPECT_EQ(words, std::vector<std::string>{"SAM"});
        EXPECT_EQ(countFrom(first, 9), aborted ? 0 : 1);
        if (!aborted) {
            EXPECT_EQ(lines[last - 1].code, 9) << "the end line closes the recording's lines";
        }
        // After them only live lines, from the first tick after the restart
        // on, a tick each second: none missing.
        std::vector<double> ticks;
        for (size_t i = last; i < lines.size(); ++i) {
            EXPECT_FALSE(onRecording(lines[i])) << "line " << i << " at " << std::fixed << lines[i].time;
            if (lines[i].code == 8)
                ticks.push_back(lines[i].time);
        }
        ASSERT_FALSE(ticks.empty());
        EXPECT_LE(ticks.front(), restartedBy + 1)
            << "the live input's first second after the recording is lost";
        for (size_t i = 1; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i] - ticks[i - 1], 1.0, 0.05) << "tick " << i;
    }
}

// A device that cannot be opened when its decoder starts on it (its file is
// gone, as a card unplugged or held by another program) is told to that
// decoder, tried again, and decoded once it opens.
TEST(SoundCaptureTest, ADeviceThatCannotBeOpenedIsToldAndTakenUpOnceItOpens)
{
    REQUIRE_DEVICE();
    const Place place = findDevice(kFlakyDevice);
    ASSERT_GE(place.position, 0) << "the flaky test device is not listed";
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    const auto away = g_flakyFile.string() + ".away";
    std::filesystem::rename(g_flakyFile, away);
    StartAleSoundInput(place.position, 3, 0);

    std::vector<std::string> notices;
    auto takeNotices = [&] {
        char text[1024];
        while (GetAleInputNotice(3, text, sizeof text) > 0)
            notices.push_back(text);
    };
    // A notice cut to a small buffer ends at the buffer, terminated.
    char small[12];
    std::memset(small, 'x', sizeof small);
    int64_t cut = 0;
    ASSERT_TRUE(
        keepListening([&] { cut = GetAleInputNotice(3, small, sizeof small); }, [&] { return cut != 0; }))
        << "no notice that the device cannot be opened";
    EXPECT_EQ(cut, 11);
    EXPECT_STREQ(small, "Sound input");

    std::filesystem::rename(away, g_flakyFile);
    std::set<std::string> words;
    EXPECT_TRUE(keepListening(
        [&] {
            for (auto &w : hear(3).words)
                words.insert(w);
            takeNotices();
        },
        [&] { return !words.empty() && !notices.empty(); }));
    StopAleSoundInput(3);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().rfind(std::string("Sound input \"") + kFlakyDevice + "\" works again after ", 0),
              0u)
        << notices.back();
    const std::set<std::string> sent(kLeftWords.begin(), kLeftWords.end());
    EXPECT_TRUE(std::includes(sent.begin(), sent.end(), words.begin(), words.end()));

    char text[16];
    EXPECT_EQ(GetAleInputNotice(3, text, sizeof text), 0) << "nothing more to tell";
    EXPECT_EQ(GetAleInputNotice(-1, text, sizeof text), -1);
    EXPECT_EQ(GetAleInputNotice(3, nullptr, sizeof text), -1);
    EXPECT_EQ(GetAleInputNotice(3, text, 0), -1);
}

// Choosing a device that hangs when opened must not hang whoever chose it:
// the application calls from its GUI thread, which would freeze, window and
// all, for as long as the device keeps it waiting. Nor may the other calls
// wait meanwhile. The device is taken up once it answers.
// Puts a pipe without a writer in the hung device's place, at once (a new
// name moved over the file): the pipe's path, or an empty one when it
// cannot be made.
std::string hangTheHungDevice()
{
    const auto fifo = g_hungFile.string() + ".fifo";
    const auto next = g_hungFile.string() + ".new";
    if (::mkfifo(fifo.c_str(), 0600) != 0 || ::link(fifo.c_str(), next.c_str()) != 0)
        return {};
    std::error_code error;
    std::filesystem::rename(next, g_hungFile, error);
    return error ? std::string() : fifo;
}

TEST(SoundCaptureTest, ADeviceThatHangsWhenOpenedHoldsUpNoCaller)
{
    REQUIRE_DEVICE();
    const Place place = findDevice(kHungDevice); // listed while its file is a plain one
    ASSERT_GE(place.position, 0) << "the hung test device is not listed";
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    const auto plain = g_hungFile.string() + ".plain";
    std::filesystem::copy_file(g_hungFile, plain);
    const std::string fifo = hangTheHungDevice();
    ASSERT_FALSE(fifo.empty());

    std::mutex mutex;
    std::condition_variable cv;
    bool returned = false;
    std::thread caller([&] {
        StartAleSoundInput(place.position, 4, 0);
        SetInputGain(place.row, 1.0);
        char text[256];
        GetAleInputNotice(4, text, sizeof text);
        StopAleSoundInput(4);
        StartAleSoundInput(place.position, 4, 0);
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        cv.notify_all();
    });
    bool held;
    {
        std::unique_lock<std::mutex> lock(mutex);
        held = !cv.wait_for(lock, kPatience, [&] { return returned; });
    }
    // The device answers: its file is a plain one again, and whoever still
    // waits on the pipe finds a writer (one that never writes, so that
    // nothing reads from the pipe for long).
    std::filesystem::rename(plain, g_hungFile);
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    caller.join();
    EXPECT_FALSE(held) << "a call waited for the device to open";

    std::set<std::string> words;
    EXPECT_TRUE(keepListening(
        [&] {
            for (auto &w : hear(4).words)
                words.insert(w);
        },
        [&] { return !words.empty(); }))
        << "the device was not taken up once it answered";
    StopAleSoundInput(4);
    const std::set<std::string> sent(kLeftWords.begin(), kLeftWords.end());
    EXPECT_TRUE(std::includes(sent.begin(), sent.end(), words.begin(), words.end()));
    // Every stream of the device closed before the pipe goes.
    QuitAleStuff();
    ::close(writer);
    std::filesystem::remove(fifo);
}

// Whether a thread of this process waits in an open() that has not returned.
bool aThreadWaitsInOpen()
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        if (in >> number && (number == SYS_openat || number == SYS_open))
            return true;
    }
    return false;
}

// The library's log since the last call.
std::string takeLibraryLog()
{
    std::vector<char> text(VANTRELDSP_SYSLOG_BUFFER_SIZE + 1);
    get_syslog_text(text.data());
    return text.data();
}

// In a process of its own: a device held by its opening at quit; the quit
// and the process's end must not wait on it.
[[noreturn]] void quitWhileADeviceHangs()
{
    ::alarm(120); // a quit that waits for ever ends the process with a signal
    const Place place = findDevice(kHungDevice);
    if (place.position < 0)
        std::_Exit(3);
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    if (hangTheHungDevice().empty())
        std::_Exit(4);
    StartAleSoundInput(place.position, 4, 0);
    while (!aThreadWaitsInOpen())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QuitAleStuff();
    const bool told = takeLibraryLog().find("did not close") != std::string::npos;
    std::filesystem::remove_all(g_hungFile.parent_path());
    std::fprintf(stderr, "%s", told ? "" : "the log does not name the device left open\n");
    // Every static object of the library goes as at the end of the program.
    std::exit(told ? 0 : 5);
}

// A device that never answers must not hold the end of the program: the
// user's quit would never end, and only a kill would end it.
TEST(SoundCaptureDeathTest, AQuitDoesNotWaitForADeviceThatNeverAnswers)
{
    REQUIRE_DEVICE();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileADeviceHangs(), ::testing::ExitedWithCode(0), "");
}

// The application changes a decoder's device or channel by a stop and a
// start at once. The decoder must begin afresh on the new input, as after
// any stop: the times of its words from the clock at the new start, not
// run on from the samples of the old input as if it had never stopped.
TEST(SoundCaptureTest, AnInputChangedAtOnceIsTimedFromItsOwnStart)
{
    REQUIRE_DEVICE();
    const Place place = findDevice();
    ASSERT_GE(place.position, 0);
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    auto unixNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    // Decoder 9 keeps the device's stream open, so that the change comes
    // as the application makes it: at once.
    StartAleSoundInput(place.position, 9, 0);
    const double started = unixNow();
    StartAleSoundInput(place.position, 8, 0);
    int seconds = 0, reads = 0;
    ASSERT_TRUE(keepListening(
        [&] {
            ++reads;
            seconds += hear(8).seconds;
        },
        [&] { return seconds >= 2; }));
    // The paced input gives a quarter of a second of audio at each reading,
    // a second ahead at most, after a second of silence before the start.
    // Once the clock is well past the end of that audio, the old input's
    // timeline lags the clock by seconds.
    const double audioEnd = std::floor(started) + 1 + 0.25 * reads + 1;
    while (unixNow() < audioEnd + 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const double changed = unixNow();
    StopAleSoundInput(8);
    StartAleSoundInput(place.position, 8, 1);
    std::vector<char> buf(50000);
    double firstRightWord = 0;
    ASSERT_TRUE(keepListening(
        [&] {
            const int64_t n = ReadAcarsDecodeText(buf.data(), 40000, 8);
            for (int64_t off = 0; off + 19 <= n && firstRightWord == 0; off += 19) {
                const int code = buf[off + 12] - '0';
                if (code < 0 || code > 7)
                    continue;
                const std::string word =
                    std::string(kNames[code]) + " " + std::string(buf.data() + off + 13, 3);
                if (std::find(kRightWords.begin(), kRightWords.end(), word) != kRightWords.end())
                    firstRightWord = std::atof(std::string(buf.data() + off, 12).c_str());
            }
        },
        [&] { return firstRightWord != 0; }));
    StopAleSoundInput(8);
    StopAleSoundInput(9);
    EXPECT_GE(firstRightWord, std::floor(changed))
        << std::fixed << "word at " << firstRightWord << ", input changed at " << changed;
}

// In a process of its own: the hung device's file is a pipe without a writer
// before the devices are first listed, so that the listing waits on it.
[[noreturn]] void startWhileADeviceHangs()
{
    ::alarm(120); // a call that waits for ever ends the process with a signal
    auto fail = [](const char *why) {
        std::fprintf(stderr, "%s\n", why);
        std::_Exit(5);
    };
    const std::string fifo = hangTheHungDevice();
    if (fifo.empty())
        std::_Exit(4);
    std::string log;
    auto takeLog = [&log] { log += takeLibraryLog(); };

    // Calls that need no device list do not wait for it.
    std::atomic<bool> listed{false};
    int64_t count = -1;
    std::thread lister([&] {
        count = BuildSoundDeviceList();
        listed = true;
    });
    while (!aThreadWaitsInOpen() && !listed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StopAleSoundInput(2);
    char notice[512];
    GetAleInputNotice(2, notice, sizeof notice);
    lister.join();

    // The program starts without devices and says why, in decoder 1's pane.
    if (count != 0 || SoundDevicesAnswered() != 0)
        fail("the listing of a device that does not answer returned devices");
    if (GetAleInputNotice(0, notice, sizeof notice) <= 0 || !std::strstr(notice, "did not answer"))
        fail("decoder 1 is not told that the sound devices did not answer");
    takeLog();
    if (log.find("did not answer") == std::string::npos)
        fail("the log does not say that the sound devices did not answer");
    // The other calls of the run do not list again, nor wait.
    if (BuildSoundDeviceList() != 0)
        fail("a second listing returned devices");
    SetInputGain(0, 0.5);
    StartAleSoundInput(0, 1, 0);

    // A late answer changes nothing for this run.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    if (writer < 0)
        std::_Exit(6);
    while (log.find("answered after all") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        takeLog();
    }
    if (BuildSoundDeviceList() != 0)
        fail("devices that answered too late were listed");
    QuitAleStuff();
    ::close(writer);
    std::filesystem::remove_all(g_hungFile.parent_path());
    // Every static object of the library goes as at the end of the program.
    std::exit(0);
}

// A device that does not answer when the devices are first listed (its
// source, an SDR program, not running) must not hold the start of the
// program for ever, with no window and no word of why.
TEST(SoundCaptureDeathTest, AStartDoesNotWaitForADeviceThatNeverAnswers)
{
    REQUIRE_DEVICE();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWhileADeviceHangs(), ::testing::ExitedWithCode(0), "");
}
