// Live sound input through PortAudio. Each open device has one capture
// stream and one reader thread, shared by every decoder that listens to it
// (each on its own channel). The reader applies the device's gain, converts
// each channel in use to the demodulator's rate and hands the samples to the
// listening decoders' feeds, from which their workers take them.
//
// Also here: the level and tone display that every decoder keeps of the
// samples it demodulates, live or recorded.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

// One decoder's live samples at kDemodRate, written by a reader thread and
// taken by the decoder's worker.
class LiveFeed {
public:
    static constexpr size_t kCapacity = 4 * 8000;

    bool active() const { return active_.load(); }
    // How many times the feed has been made active: a stop and a start that
    // come at once still tell the worker that its input began anew.
    uint64_t starts() const { return starts_.load(); }

    // Worker side: waits up to `wait` for samples and moves every waiting
    // sample into `out` (replacing its content).
    void take(std::vector<int16_t> &out, std::chrono::milliseconds wait);
    // Forgets what waits, e.g. audio that arrived while a recording played.
    void discard();

    // Reader side. While the worker keeps taking, a full feed makes the
    // reader wait for room (so a source faster than real time loses
    // nothing); a feed that nobody takes drops its oldest samples instead.
    // A paced feed never drops: the reader waits for room for as long as
    // the feed is active.
    void push(const int16_t *x, size_t n);
    void setActive(bool on);
    void setPaced(bool on) { paced_.store(on); }
    bool paced() const { return paced_.load(); }

    // What the user must be told about this decoder's sound input (it
    // stopped, is still out, works again), oldest first. Only the newest
    // kNotices are kept for an application that never asks.
    static constexpr size_t kNotices = 32;
    void notice(const std::string &text);
    bool takeNotice(std::string &text);

private:
    std::mutex noticeMutex_;
    std::deque<std::string> notices_;
    std::atomic<bool> active_{false};
    std::atomic<uint64_t> starts_{0};
    std::atomic<bool> paced_{false};
    std::mutex mutex_;
    std::condition_variable data_, room_;
    std::deque<int16_t> samples_;
    std::chrono::steady_clock::time_point lastTake_{};
    bool overflowLogged_ = false;
};

// The times of a live input's samples. Counting samples alone, the times
// would drift from the clock by the sound card's rate error (tens of ppm:
// seconds a day) and fall behind for good wherever samples are lost (an
// input overrun, a decoder that fell behind, a suspended machine). So each
// take is compared with the clock: the least lag seen over a span, the take
// least delayed by buffering and scheduling, is the timeline's error, and a
// new anchor takes it out once it passes the tolerance. Words already before
// the anchor keep the times they had.
class LiveClock {
public:
    static constexpr double kSpan = 30;       // seconds of clock per look
    static constexpr double kTolerance = 0.3; // seconds

    // Sample 0 falls at `unixTime`.
    void start(double unixTime);
    double timeOf(int64_t sample) const;
    // Samples [0, fed) have been taken by the clock's `now`. Returns the
    // step by which the times from `fed` on were moved (0: none).
    double observe(int64_t fed, double now);

private:
    struct Anchor {
        int64_t sample;
        double time;
    };
    static constexpr size_t kAnchors = 4; // far more than the words still to come from before the newest
    std::deque<Anchor> anchors_;
    double spanStart_ = 0;
    double leastLag_ = 0;
    bool spanOpen_ = false;
};

// Input level and tone spectrum of the last quarter second a decoder
// demodulated. Fed on the worker; `snapshot` copies what the display reads.
class DisplayMeter {
public:
    static constexpr int kWindow = 2000; // 250 ms at kDemodRate

    void reset();
    void feed(const int16_t *x, size_t n);
    // Oldest sample first.
    void snapshot(std::array<int16_t, kWindow> &out) const;

    // Peak absolute sample, 0..32767.
    static int64_t peak(const std::array<int16_t, kWindow> &window);
    // 120 bins of 25 Hz (bin k covers 25k..25(k+1) Hz): the mean power of
    // six Hann-windowed 40 ms segments, as 6 units per dB of amplitude above
    // one 16-bit unit. A tone of amplitude A in the middle of a bin reads
    // 120 * log10(A).
    static void toneBins(const std::array<int16_t, kWindow> &window, uint32_t out[120]);

private:
    std::array<int16_t, kWindow> ring_{};
    size_t pos_ = 0;
};

// Converts one channel of a sound input, block by block, to kDemodRate:
// a windowed-sinc low-pass that keeps the ALE band and removes what would
// fold back into it.
class StreamResampler {
public:
    explicit StreamResampler(double inRate);
    // Replaces `out` with the samples that `n` more input samples complete.
    void process(const float *x, size_t n, std::vector<int16_t> &out);

private:
    static constexpr int kPhases = 256;

    double step_;
    int half_ = 0;
    std::vector<float> table_;
    std::vector<float> history_;
    double pos_ = 0;
};

// One sound input as its reader thread sees it: interleaved 16-bit frames.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Opens and starts the input; false and why when it cannot.
    virtual bool open(std::string &why) = 0;
    // Frames ready to be read now; negative when the input has failed.
    virtual long available(std::string &why) = 0;
    // Reads `frames` frames that `available` reported.
    virtual bool read(int16_t *interleaved, long frames, std::string &why) = 0;
    // Harmless when closed already.
    virtual void close() = 0;
};

// Reads one open sound input until told to stop, and keeps it read: USB
// cards get unplugged or reset, and a suspended machine wakes with its inputs
// dead. An input that fails, or that has delivered nothing for `stall`, is
// closed and opened again every `retry` until it delivers again; each step
// is told. The listeners hear nothing meanwhile, and the live times follow
// the clock across the gap.
class SoundReader {
public:
    struct Timing {
        std::chrono::milliseconds stall{5000}; // zero: an input that delivers nothing is waited for
        std::chrono::milliseconds retry{2000};
    };
    // Called before each read of `frames` frames; false ends the reading.
    using Gate = std::function<bool(long frames)>;
    using Deliver = std::function<void(const int16_t *interleaved, long frames)>;
    // Each step of a failure and of the recovery, in words for the user;
    // `out`: the input is still out after it.
    using Tell = std::function<void(const std::string &text, bool out)>;

    SoundReader(SoundSource &source, std::string name, int channels, long frames, Timing timing, Tell tell)
        : source_(source), name_(std::move(name)), channels_(channels), frames_(frames), timing_(timing),
          tell_(std::move(tell))
    {
    }
    // `closedBecause`: the source could not be opened, for that reason; it is
    // opened again until it opens.
    void run(const std::atomic<bool> &stop, const Gate &gate, const Deliver &deliver,
             const std::string &closedBecause = {});

private:
    // Opens the closed source again, trying every `delay` (doubled at each
    // try); false when stopped first.
    bool reopen(const std::atomic<bool> &stop, std::chrono::milliseconds &delay, std::string &outWhy);

    SoundSource &source_;
    std::string name_;
    int channels_;
    long frames_;
    Timing timing_;
    Tell tell_;
    // Working this long after coming back, an input is tried again at once
    // the next time it fails.
    static constexpr std::chrono::seconds kSteady{60};
};

// What GetSoundDeviceInfo reports of one device.
struct SoundDeviceRecord {
    uint32_t id = 0;
    uint32_t numInputChannels = 0;
    uint32_t numOutputChannels = 0;
    uint32_t inputID = 0;  // rank among the devices with input channels
    uint32_t outputID = 0; // rank among the devices with output channels
    uint32_t variableGain = 0;
    std::string name;
};

// With this environment variable set to 1 when the library starts, live
// input is paced for tests: a source that delivers on demand (a test's file)
// gives a quarter of a second of audio each time decoded text is read (up to a
// second ahead), and its decoders lose none of it however late they take it.
// What the decoders show then follows how far the test has read, whatever
// the speed of the machine. Real sound cards deliver in real time, and a
// stalled decoder would hold up its device, so the application never sets it.
inline constexpr const char *kPacedInputVariable = "VANTRELDSP_PACED_LIVE_INPUT";

// The library's device list, built on first use and kept for the run; none
// for the run when the listing does not answer in time (decoder 0 is told).
int64_t captureDeviceCount();
bool captureDeviceInfo(int64_t device, SoundDeviceRecord &out);
// False when the listing was given up.
bool captureDevicesAnswered();

// Decoder `dec` listens to `channel` (0 left, 1 right) of the input device at
// input position `position`. Stops its previous input first. False when the
// device does not exist (logged). A device that cannot be opened (another
// program holds it, say) is logged and tried again until it opens.
bool captureStart(int64_t position, int dec, int64_t channel);
// Decoder `dec` stops listening; the device's stream closes with its last
// listener. Harmless when the decoder listens to nothing.
// Neither waits on the device (the application calls from its GUI thread):
// a stream's own thread opens and closes its device.
void captureStop(int dec);
// `row` is a row of the application's device popup: the input devices in the
// shared name order. Other rows are ignored.
void captureSetGain(int64_t row, double gain);
// Closes every stream (quit).
void captureStopAll();

LiveFeed &liveFeed(int dec);

// Decoded text has been read: a paced input may deliver its next step.
void captureDecodedTextRead();

} // namespace vantrel
