#include "capture.h"

#include "resampler.h"
#include "syslog.h"
#include "vantreldsp.h"
#include "vantreldsp_devices.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace vantrel {

// ---------------------------------------------------------------------------
// LiveFeed

namespace {
// A worker that took within this time is keeping up: the reader waits for
// it rather than dropping samples.
constexpr auto kConsumerAlive = std::chrono::milliseconds(250);
// Longest wait for room before the oldest samples go after all, so that one
// stalled decoder cannot hold up the others on the same device for long.
constexpr auto kMaxRoomWait = std::chrono::milliseconds(250);
// How long a quit waits for the devices still open to close.
constexpr auto kQuitCloseWait = std::chrono::seconds(5);
// How long the first caller waits for the sound devices to be listed. The
// listing opens every device to learn what it offers, and a device whose
// source does not answer (a FIFO whose writer is not running, a sound server
// that has stopped) keeps it waiting for ever. A listing that answers late
// costs the user live input for the whole run, so this is far beyond what a
// machine with many cards and a busy sound server takes.
constexpr auto kListingWait = std::chrono::seconds(10);
} // namespace

void LiveFeed::take(std::vector<int16_t> &out, std::chrono::milliseconds wait)
{
    out.clear();
    std::unique_lock<std::mutex> lock(mutex_);
    lastTake_ = std::chrono::steady_clock::now();
    if (samples_.empty())
        data_.wait_for(lock, wait, [this] { return !samples_.empty() || !active_.load(); });
    out.assign(samples_.begin(), samples_.end());
    samples_.clear();
    lastTake_ = std::chrono::steady_clock::now();
    room_.notify_all();
}

void LiveFeed::discard()
{
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.clear();
    room_.notify_all();
}

void LiveFeed::push(const int16_t *x, size_t n)
{
    n = std::min(n, kCapacity);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!active_.load())
        return;
    if (samples_.size() + n > kCapacity && paced_.load()) {
        room_.wait(lock, [this, n] { return samples_.size() + n <= kCapacity || !active_.load(); });
        if (!active_.load())
            return;
    }
    if (samples_.size() + n > kCapacity) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTake_ < kConsumerAlive)
            room_.wait_for(lock, kMaxRoomWait,
                           [this, n] { return samples_.size() + n <= kCapacity || !active_.load(); });
        if (!active_.load())
            return;
        if (samples_.size() + n > kCapacity) {
            const size_t drop = std::min(samples_.size(), samples_.size() + n - kCapacity);
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(drop));
            if (!overflowLogged_) {
                overflowLogged_ = true;
                logf("live input: a decoder fell behind its sound input; oldest samples dropped");
            }
        }
    }
    samples_.insert(samples_.end(), x, x + n);
    data_.notify_all();
}

void LiveFeed::notice(const std::string &text)
{
    std::lock_guard<std::mutex> lock(noticeMutex_);
    notices_.push_back(text);
    while (notices_.size() > kNotices)
        notices_.pop_front();
}

bool LiveFeed::takeNotice(std::string &text)
{
    std::lock_guard<std::mutex> lock(noticeMutex_);
    if (notices_.empty())
        return false;
    text = std::move(notices_.front());
    notices_.pop_front();
    return true;
}

void LiveFeed::setActive(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    active_.store(on);
    if (on)
        ++starts_;
    samples_.clear();
    overflowLogged_ = false;
    // The worker is on its way: give it the time to take its first samples.
    lastTake_ = std::chrono::steady_clock::now();
    data_.notify_all();
    room_.notify_all();
}

// ---------------------------------------------------------------------------
// LiveClock

void LiveClock::start(double unixTime)
{
    anchors_.assign(1, Anchor{0, unixTime});
    spanOpen_ = false;
}

double LiveClock::timeOf(int64_t sample) const
{
    if (anchors_.empty())
        return static_cast<double>(sample) / kDemodRate;
    auto a = std::find_if(anchors_.rbegin(), anchors_.rend(),
                          [sample](const Anchor &x) { return x.sample <= sample; });
    const Anchor &at = a == anchors_.rend() ? anchors_.front() : *a;
    return at.time + static_cast<double>(sample - at.sample) / kDemodRate;
}

double LiveClock::observe(int64_t fed, double now)
{
    const double lag = now - timeOf(fed);
    if (!spanOpen_) {
        spanOpen_ = true;
        spanStart_ = now;
        leastLag_ = lag;
    }
    leastLag_ = std::min(leastLag_, lag);
    // A clock set back ends the span too: the span's figure is taken as it stands.
    if (now - spanStart_ < kSpan && now >= spanStart_)
        return 0;
    spanOpen_ = false;
    if (std::fabs(leastLag_) <= kTolerance)
        return 0;
    anchors_.push_back(Anchor{fed, timeOf(fed) + leastLag_});
    while (anchors_.size() > kAnchors)
        anchors_.pop_front();
    return leastLag_;
}

// ---------------------------------------------------------------------------
// DisplayMeter

namespace {

constexpr int kSegment = 320; // 40 ms: bins of 25 Hz
constexpr int kSegments = DisplayMeter::kWindow / kSegment;
constexpr int kBins = VANTRELDSP_TONE_BINS;

struct ToneTables {
    // Hann-windowed cosine and sine at the middle of each bin.
    std::vector<float> c, s; // kBins x kSegment
    ToneTables() : c(static_cast<size_t>(kBins) * kSegment), s(c.size())
    {
        for (int k = 0; k < kBins; ++k)
            for (int n = 0; n < kSegment; ++n) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / kSegment);
                const double ph = 2 * M_PI * (k + 0.5) * n / kSegment;
                c[static_cast<size_t>(k) * kSegment + n] = static_cast<float>(w * std::cos(ph));
                s[static_cast<size_t>(k) * kSegment + n] = static_cast<float>(w * std::sin(ph));
            }
    }
};

const ToneTables &toneTables()
{
    static const ToneTables t;
    return t;
}

} // namespace

void DisplayMeter::reset()
{
    ring_.fill(0);
    pos_ = 0;
}

void DisplayMeter::feed(const int16_t *x, size_t n)
{
    if (n >= ring_.size()) {
        x += n - ring_.size();
        n = ring_.size();
    }
    for (size_t i = 0; i < n; ++i) {
        ring_[pos_] = x[i];
        pos_ = (pos_ + 1) % ring_.size();
    }
}

void DisplayMeter::snapshot(std::array<int16_t, kWindow> &out) const
{
    for (size_t i = 0; i < ring_.size(); ++i)
        out[i] = ring_[(pos_ + i) % ring_.size()];
}

int64_t DisplayMeter::peak(const std::array<int16_t, kWindow> &window)
{
    int64_t p = 0;
    for (int16_t v : window)
        p = std::max<int64_t>(p, v < 0 ? -static_cast<int64_t>(v) : v);
    return std::min<int64_t>(p, 32767);
}

void DisplayMeter::toneBins(const std::array<int16_t, kWindow> &window, uint32_t out[120])
{
    const ToneTables &t = toneTables();
    // The newest whole segments; the few oldest samples left over are unused.
    const int first = kWindow - kSegments * kSegment;
    std::array<double, kBins> power{};
    for (int seg = 0; seg < kSegments; ++seg) {
        float x[kSegment];
        for (int n = 0; n < kSegment; ++n)
            x[n] = window[static_cast<size_t>(first + seg * kSegment + n)];
        for (int k = 0; k < kBins; ++k) {
            const float *c = &t.c[static_cast<size_t>(k) * kSegment];
            const float *s = &t.s[static_cast<size_t>(k) * kSegment];
            float re = 0, im = 0;
            for (int n = 0; n < kSegment; ++n) {
                re += x[n] * c[n];
                im += x[n] * s[n];
            }
            power[k] += static_cast<double>(re) * re + static_cast<double>(im) * im;
        }
    }
    for (int k = 0; k < kBins; ++k) {
        // The Hann window's coherent gain is one half: a sinusoid of
        // amplitude A in the middle of a bin gives |X| = A * N / 4.
        const double amp = 4.0 * std::sqrt(power[k] / kSegments) / kSegment;
        const double db = amp > 1 ? 20 * std::log10(amp) : 0;
        out[k] = static_cast<uint32_t>(std::lround(6 * db));
    }
}

// ---------------------------------------------------------------------------
// SoundReader

bool SoundReader::reopen(const std::atomic<bool> &stop, std::chrono::milliseconds &delay, std::string &outWhy)
{
    const auto tick = std::min<std::chrono::milliseconds>(timing_.retry, std::chrono::milliseconds(20));
    // Never longer than half a minute between tries, however long the input stays away.
    const auto longestRetry = std::max(timing_.retry, std::chrono::milliseconds(30000));
    for (;;) {
        for (auto waited = std::chrono::milliseconds(0); waited < delay; waited += tick) {
            if (stop.load())
                return false;
            std::this_thread::sleep_for(tick);
        }
        if (stop.load())
            return false;
        delay = std::min(2 * delay, longestRetry);
        std::string why;
        if (source_.open(why))
            return true;
        if (why != outWhy) {
            tell_("Sound input \"" + name_ + "\" still out: " + why, true);
            outWhy = why;
        }
    }
}

void SoundReader::run(const std::atomic<bool> &stop, const Gate &gate, const Deliver &deliver,
                      const std::string &closedBecause)
{
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> raw(static_cast<size_t>(frames_ * channels_));
    bool starving = false;
    Clock::time_point starvingSince{};
    bool out = false; // the input has failed and has not delivered since
    Clock::time_point outSince{};
    Clock::time_point backSince{}; // when it last came back
    std::string outWhy;
    auto delay = timing_.retry;
    std::string why;
    if (!closedBecause.empty()) {
        out = true;
        outSince = Clock::now();
        outWhy = closedBecause;
        if (!reopen(stop, delay, outWhy))
            return;
    }
    while (!stop.load()) {
        if (!gate(frames_))
            break;
        why.clear();
        const long avail = source_.available(why);
        if (avail >= 0 && avail < frames_) {
            const auto now = Clock::now();
            if (!starving) {
                starving = true;
                starvingSince = now;
            }
            if (timing_.stall.count() == 0 || now - starvingSince < timing_.stall) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            char text[96];
            std::snprintf(text, sizeof text, "nothing delivered for %.0f s",
                          std::chrono::duration<double>(now - starvingSince).count());
            why = text;
        } else if (avail >= frames_ && source_.read(raw.data(), frames_, why)) {
            starving = false;
            if (out) {
                out = false;
                char text[64];
                std::snprintf(text, sizeof text, "%.0f s",
                              std::chrono::duration<double>(Clock::now() - outSince).count());
                tell_("Sound input \"" + name_ + "\" works again after " + text, false);
                backSince = Clock::now();
            }
            deliver(raw.data(), frames_);
            continue;
        }
        // Failed, stalled or unreadable: closed, then opened again until it opens.
        source_.close();
        starving = false;
        if (why.empty())
            why = "unknown error";
        if (!out) {
            out = true;
            outSince = Clock::now();
            // An input that fails again soon after it came back is tried
            // less and less often, so that one that keeps failing does not
            // fill its decoders' panes.
            if (outSince - backSince >= kSteady)
                delay = timing_.retry;
            tell_("Sound input \"" + name_ + "\" stopped: " + why + ". Trying to open it again until it works",
                  true);
        } else if (why != outWhy) {
            tell_("Sound input \"" + name_ + "\" still out: " + why, true);
        }
        outWhy = why;
        if (!reopen(stop, delay, outWhy))
            return;
    }
}

// ---------------------------------------------------------------------------
// Streaming conversion of one channel to the demodulator's rate

namespace {
int16_t toInt16(float v)
{
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0f, 32767.0f)));
}
} // namespace

StreamResampler::StreamResampler(double inRate) : step_(inRate / kDemodRate)
{
    if (inRate == kDemodRate)
        return;
    // Pass the ALE band (to 2.8 kHz); what lies above 5.2 kHz would fold
    // back below 2.8 kHz and must be gone.
    const double cutoff = std::min(4000.0, 0.49 * inRate);
    const double transition = std::max(400.0, std::min(2400.0, inRate / 2 - 2800.0));
    half_ = std::clamp(static_cast<int>(std::ceil(1.8 * inRate / transition)), 2, 512);
    const int taps = 2 * half_;
    table_.assign(static_cast<size_t>(kPhases + 1) * taps, 0.0f);
    const double fc = cutoff / inRate;
    for (int ph = 0; ph <= kPhases; ++ph) {
        const double frac = static_cast<double>(ph) / kPhases;
        double sum = 0;
        float *row = &table_[static_cast<size_t>(ph) * taps];
        for (int t = 0; t < taps; ++t) {
            const double x = t - (half_ - 1) - frac; // input sample minus output instant
            const double sinc = std::abs(x) < 1e-12 ? 2 * fc : std::sin(2 * M_PI * fc * x) / (M_PI * x);
            const double u = (x + half_) / (2.0 * half_);
            const double win =
                u <= 0 || u >= 1 ? 0 : 0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u);
            row[t] = static_cast<float>(sinc * win);
            sum += sinc * win;
        }
        for (int t = 0; t < taps; ++t)
            row[t] = static_cast<float>(row[t] / sum);
    }
    history_.assign(static_cast<size_t>(taps), 0.0f);
    pos_ = half_ - 1;
}

void StreamResampler::process(const float *x, size_t n, std::vector<int16_t> &out)
{
    out.clear();
    if (table_.empty()) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(toInt16(x[i]));
        return;
    }
    history_.insert(history_.end(), x, x + n);
    const int taps = 2 * half_;
    // Output instant pos_ (in samples of history_) needs the inputs
    // floor(pos_) - half_ + 1 .. floor(pos_) + half_.
    while (static_cast<size_t>(std::floor(pos_)) + half_ < history_.size()) {
        const double base = std::floor(pos_);
        const int ph = static_cast<int>(std::lround((pos_ - base) * kPhases));
        const float *c = &table_[static_cast<size_t>(ph) * taps];
        const float *h = &history_[static_cast<size_t>(base) - (half_ - 1)];
        float acc = 0;
        for (int t = 0; t < taps; ++t)
            acc += c[t] * h[t];
        out.push_back(toInt16(acc));
        pos_ += step_;
    }
    // Keep what the next outputs still need.
    const size_t keep_from = static_cast<size_t>(std::floor(pos_)) - (half_ - 1);
    if (keep_from > 0) {
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(keep_from));
        pos_ -= static_cast<double>(keep_from);
    }
}

namespace {

struct Device {
    PaDeviceIndex pa = paNoDevice;
    SoundDeviceRecord rec;
};

// PortAudio keeps no promise about calls from several threads; every
// stream is opened and closed under this lock (reads need none).
std::mutex g_paMutex;

std::string paErrorText(PaError err)
{
    std::string text = Pa_GetErrorText(err);
    if (err == paUnanticipatedHostError)
        if (const PaHostErrorInfo *host = Pa_GetLastHostErrorInfo(); host && host->errorText && *host->errorText)
            text += std::string(" (") + host->errorText + ")";
    return text;
}

class PortAudioSource : public SoundSource {
public:
    PortAudioSource(const PaStreamParameters &in, double rate) : in_(in), rate_(rate) {}
    ~PortAudioSource() override { close(); }

    bool open(std::string &why) override
    {
        std::lock_guard<std::mutex> lock(g_paMutex);
        PaError err = Pa_OpenStream(&pa_, &in_, nullptr, rate_, paFramesPerBufferUnspecified, paClipOff,
                                    nullptr, nullptr);
        if (err == paNoError)
            err = Pa_StartStream(pa_);
        if (err == paNoError)
            return true;
        why = paErrorText(err);
        if (pa_)
            Pa_CloseStream(pa_);
        pa_ = nullptr;
        return false;
    }
    long available(std::string &why) override
    {
        const long n = Pa_GetStreamReadAvailable(pa_);
        // An overrun that PortAudio could not clear at once is cleared by the next call.
        if (n == paInputOverflowed)
            return 0;
        if (n < 0)
            why = paErrorText(static_cast<PaError>(n));
        return n;
    }
    bool read(int16_t *interleaved, long frames, std::string &why) override
    {
        const PaError err = Pa_ReadStream(pa_, interleaved, static_cast<unsigned long>(frames));
        if (err == paNoError || err == paInputOverflowed)
            return true;
        why = paErrorText(err);
        return false;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(g_paMutex);
        if (!pa_)
            return;
        Pa_AbortStream(pa_);
        Pa_CloseStream(pa_);
        pa_ = nullptr;
    }

private:
    PaStreamParameters in_;
    double rate_;
    PaStream *pa_ = nullptr;
};

// What the listing found. The listing fills it on a thread of its own,
// which owns a share of it: a listing that answers too late touches
// nothing else, and what it found is for nobody.
struct Listing {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool late = false; // its caller gave up waiting
    bool initialised = false;
    std::vector<Device> devices;
    std::vector<int> inputs; // device index by input position
};

struct Stream {
    int device = -1;
    PaStreamParameters in{};
    double defaultRate = 0;
    std::unique_ptr<PortAudioSource> source; // the reader's
    int channels = 1;
    double rate = 0; // chosen by the reader; guarded by the pacing mutex
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false}; // the reader has closed the device and is done
    // Given up on at quit: its reader, still held by the device, is left to
    // the end of the process and touches nothing but the stream from then on.
    std::atomic<bool> abandoned{false};
    // The device's previous stream, still closing: this one's reader waits
    // for it, since a device may not be opened twice.
    std::unique_ptr<Stream> previous;
    long credit = 0;              // paced input: frames it may still read; guarded by the pacing mutex
    std::mutex mutex;             // guards listeners and trouble
    std::map<int, int> listeners; // decoder -> channel
    std::string trouble;          // while the input is out: what was last told of it
};

class Capture {
public:
    Capture()
    {
        // The log must outlive the streams, which log as they close at exit.
        Syslog::instance();
        const char *paced = std::getenv(kPacedInputVariable);
        paced_ = paced && std::string(paced) == "1";
        if (paced_)
            logf("live input paced by the reading of decoded text (%s)", kPacedInputVariable);
        for (auto &f : feeds_) {
            f = std::make_unique<LiveFeed>();
            f->setPaced(paced_);
        }
    }
    ~Capture()
    {
        stopAll();
        if (initialised_)
            Pa_Terminate();
    }

    // Whether a reader was left to a device that never closed: the object
    // it refers to must then outlive it, to the very end of the process.
    bool anyAbandoned()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return !abandoned_.empty();
    }

    LiveFeed &feed(int dec) { return *feeds_[static_cast<size_t>(dec)]; }

    int64_t count()
    {
        list();
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int64_t>(devices_.size());
    }

    bool answered()
    {
        list();
        std::lock_guard<std::mutex> waiting(listMutex_);
        return !givenUp_;
    }

    bool info(int64_t k, SoundDeviceRecord &out)
    {
        list();
        std::lock_guard<std::mutex> lock(mutex_);
        if (k < 0 || k >= static_cast<int64_t>(devices_.size()))
            return false;
        out = devices_[static_cast<size_t>(k)].rec;
        return true;
    }

    bool start(int64_t position, int dec, int64_t channel)
    {
        list();
        std::lock_guard<std::mutex> lock(mutex_);
        stopLocked(dec);
        if (position < 0 || position >= static_cast<int64_t>(inputs_.size())) {
            logf("StartAleSoundInput: no input device at position %lld (%zu input devices), decoder %d not "
                 "started",
                 static_cast<long long>(position), inputs_.size(), dec);
            return false;
        }
        if (channel != 0 && channel != 1) {
            logf("StartAleSoundInput: channel %lld read as 0 (left)", static_cast<long long>(channel));
            channel = 0;
        }
        const int device = inputs_[static_cast<size_t>(position)];
        Stream *s = nullptr;
        auto it = streams_.find(device);
        if (it != streams_.end())
            s = it->second.get();
        else if (!(s = open(device)))
            return false;
        const int ch = std::min<int>(static_cast<int>(channel), s->channels - 1);
        feed(dec).setActive(true);
        {
            std::lock_guard<std::mutex> l(s->mutex);
            s->listeners[dec] = ch;
            if (!s->trouble.empty())
                feed(dec).notice(s->trouble);
        }
        decoderDevice_[static_cast<size_t>(dec)] = device;
        logf("decoder %d: live input from \"%s\", channel %d", dec,
             devices_[static_cast<size_t>(device)].rec.name.c_str(), ch);
        return true;
    }

    void stop(int dec)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopLocked(dec);
    }

    void setGain(int64_t row, double gain)
    {
        list();
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> names;
        for (int d : inputs_)
            names.push_back(devices_[static_cast<size_t>(d)].rec.name);
        const std::vector<size_t> order = soundInputPopupOrder(names);
        if (row < 0 || row >= static_cast<int64_t>(order.size()))
            return; // "Not Used" and anything else that names no device
        if (!std::isfinite(gain)) {
            logf("SetInputGain: gain is not a number, ignored");
            return;
        }
        const int device = inputs_[order[static_cast<size_t>(row)]];
        gains_[static_cast<size_t>(device)].store(static_cast<float>(std::clamp(gain, 0.0, 1.0)));
    }

    // Waits for every device to close: the library is quitting. A device
    // that does not answer (a card in a bad state, a sound server that has
    // stopped) would hold the program's end for ever: after a while its
    // reader is left to the end of the process, and the log says so.
    void stopAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int dec = 0; dec < VANTRELDSP_MAX_DECODERS; ++dec)
            stopLocked(dec);
        const auto deadline = std::chrono::steady_clock::now() + kQuitCloseWait;
        for (auto &c : closing_) {
            while (!c->finished.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (c->finished.load()) {
                c->reader.join();
                continue;
            }
            logf("sound device \"%s\" did not close within %lld s; the library stops without it",
                 devices_[static_cast<size_t>(c->device)].rec.name.c_str(),
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::seconds>(kQuitCloseWait).count()));
            c->abandoned = true;
            c->reader.detach();
            abandoned_.push_back(std::move(c));
        }
        closing_.clear();
    }

    void releasePaced()
    {
        if (!paced_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        std::lock_guard<std::mutex> pacing(pacingMutex_);
        for (auto &[device, s] : streams_)
            s->credit =
                std::min(s->credit + static_cast<long>(s->rate * kPacedStep), static_cast<long>(s->rate));
        pacingCv_.notify_all();
    }

private:
    // ALSA reports every device it probes and cannot open on stderr; those
    // lines belong in the library log, with everything else it has to say.
    static void alsaMessage(const char *, int, const char *function, int, const char *format, ...)
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        logf("ALSA %s: %s", function ? function : "", text);
    }

    // PortAudio's JACK host API reports a missing JACK server on stderr at
    // every start; where libjack is loaded its messages go to our log too.
    static void jackMessage(const char *text) { logf("JACK: %s", text ? text : ""); }
    static void quietJack()
    {
        void *jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!jack)
            return;
        using SetHandler = void (*)(void (*)(const char *));
        for (const char *name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetHandler>(dlsym(jack, name)))
                set(jackMessage);
        dlclose(jack);
    }

    // Lists the devices once, for the whole run. The capture's lock is not
    // held meanwhile, so that no call that needs no list (a stop, a quit,
    // the reading of notices) ever waits on a device that does not answer;
    // a listing that does not answer in time leaves the run without sound
    // devices, and decoder 1's pane and the log say so.
    void list()
    {
        std::lock_guard<std::mutex> waiting(listMutex_);
        if (listed_)
            return;
        listed_ = true;
        // PortAudio also starts its JACK host API, which would launch a JACK
        // server where none runs; listing devices must not start one.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        snd_lib_error_set_handler(alsaMessage);
        quietJack();
        auto listing = std::make_shared<Listing>();
        std::thread prober([listing] { probe(*listing); });
        std::unique_lock<std::mutex> lock(listing->mutex);
        if (!listing->done.wait_for(lock, kListingWait, [&] { return listing->finished; })) {
            listing->late = true;
            givenUp_ = true;
            lock.unlock();
            prober.detach();
            const std::string text =
                "The sound devices did not answer within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kListingWait).count()) +
                " s; live input is not available until the program is started again";
            logf("%s", text.c_str());
            feed(0).notice(text);
            return;
        }
        lock.unlock();
        prober.join();
        std::lock_guard<std::mutex> capture(mutex_);
        initialised_ = listing->initialised;
        devices_ = std::move(listing->devices);
        inputs_ = std::move(listing->inputs);
        gains_ = std::make_unique<std::atomic<float>[]>(devices_.size());
        for (size_t i = 0; i < devices_.size(); ++i)
            gains_[i].store(1.0f);
        if (initialised_)
            logf("sound devices: %zu, %zu with input", devices_.size(), inputs_.size());
    }

    // On the listing's own thread.
    static void probe(Listing &listing)
    {
        std::vector<Device> devices;
        std::vector<int> inputs;
        PaError err = Pa_Initialize();
        if (err != paNoError)
            logf("sound input unavailable: %s", Pa_GetErrorText(err));
        else {
            // The ALSA host API reaches the cards and, through its "default",
            // "pulse" and "pipewire" devices, the sound servers; other host
            // APIs would list the same hardware twice.
            const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
            const PaDeviceIndex n = Pa_GetDeviceCount();
            uint32_t inputCount = 0, outputCount = 0;
            for (PaDeviceIndex i = 0; i < n; ++i) {
                const PaDeviceInfo *d = Pa_GetDeviceInfo(i);
                if (!d || (alsa >= 0 && d->hostApi != alsa))
                    continue;
                Device dev;
                dev.pa = i;
                dev.rec.id = static_cast<uint32_t>(devices.size());
                dev.rec.numInputChannels = static_cast<uint32_t>(std::max(0, d->maxInputChannels));
                dev.rec.numOutputChannels = static_cast<uint32_t>(std::max(0, d->maxOutputChannels));
                dev.rec.inputID = dev.rec.numInputChannels > 0 ? inputCount++ : 0;
                dev.rec.outputID = dev.rec.numOutputChannels > 0 ? outputCount++ : 0;
                dev.rec.variableGain = 1; // applied in software, to every device
                dev.rec.name = d->name ? d->name : "";
                if (dev.rec.numInputChannels > 0)
                    inputs.push_back(static_cast<int>(devices.size()));
                devices.push_back(std::move(dev));
            }
        }
        std::lock_guard<std::mutex> lock(listing.mutex);
        if (listing.late)
            logf("the sound devices answered after all (%zu found); live input waits for the next start of "
                 "the program",
                 devices.size());
        listing.initialised = err == paNoError;
        listing.devices = std::move(devices);
        listing.inputs = std::move(inputs);
        listing.finished = true;
        listing.done.notify_all();
    }

    // Opening a device can take as long as the device likes (a card or a
    // sound server that has stopped answering keeps its opener waiting), and
    // the application calls from its GUI thread: the device is opened, and
    // closed, on the stream's own thread.
    Stream *open(int device)
    {
        const Device &dev = devices_[static_cast<size_t>(device)];
        const PaDeviceInfo *info = Pa_GetDeviceInfo(dev.pa);
        if (!info) {
            logf("sound device \"%s\" has gone", dev.rec.name.c_str());
            return nullptr;
        }
        auto s = std::make_unique<Stream>();
        s->device = device;
        s->channels = std::clamp(info->maxInputChannels, 1, 2);
        s->in.device = dev.pa;
        s->in.channelCount = s->channels;
        s->in.sampleFormat = paInt16;
        s->in.suggestedLatency = info->defaultHighInputLatency;
        s->defaultRate = info->defaultSampleRate;
        reapClosed();
        auto old = std::find_if(closing_.begin(), closing_.end(),
                                [device](const std::unique_ptr<Stream> &c) { return c->device == device; });
        if (old != closing_.end()) {
            s->previous = std::move(*old);
            closing_.erase(old);
        }
        Stream *raw = s.get();
        raw->reader = std::thread([this, raw] { read(*raw); });
        streams_[device] = std::move(s);
        return raw;
    }

    // On the stream's thread: picks the rate and opens the device; false and
    // why when it cannot be opened (it is then tried again until it opens).
    bool openDevice(Stream &s, std::string &closedBecause)
    {
        const std::string &name = devices_[static_cast<size_t>(s.device)].rec.name;
        double rate = 0;
        {
            const double rates[] = {48000, s.defaultRate, 44100, 16000, 8000};
            std::lock_guard<std::mutex> lock(g_paMutex);
            for (double r : rates)
                if (r >= 8000 && Pa_IsFormatSupported(&s.in, nullptr, r) == paFormatIsSupported) {
                    rate = r;
                    break;
                }
        }
        // A device that another program holds offers no rate at all; the
        // opening below says why, and it is tried again until it opens.
        if (rate == 0)
            rate = s.defaultRate >= 8000 ? s.defaultRate : 48000;
        {
            std::lock_guard<std::mutex> pacing(pacingMutex_);
            s.rate = rate;
        }
        s.source = std::make_unique<PortAudioSource>(s.in, rate);
        if (!s.source->open(closedBecause)) {
            tellListeners(s,
                          "Sound input \"" + name + "\" cannot be opened: " + closedBecause +
                              ". Trying again until it opens",
                          true);
            return false;
        }
        logf("sound device \"%s\" opened: %d channel(s) at %.0f Hz", name.c_str(), s.channels, rate);
        return true;
    }

    // Forgets the closed streams whose readers are done (joined at once).
    void reapClosed()
    {
        std::erase_if(closing_, [](std::unique_ptr<Stream> &c) {
            if (!c->finished.load())
                return false;
            c->reader.join();
            return true;
        });
    }

    void stopLocked(int dec)
    {
        feed(dec).setActive(false);
        int &device = decoderDevice_[static_cast<size_t>(dec)];
        if (device < 0)
            return;
        auto it = streams_.find(device);
        device = -1;
        if (it == streams_.end())
            return;
        Stream &s = *it->second;
        bool empty;
        {
            std::lock_guard<std::mutex> l(s.mutex);
            s.listeners.erase(dec);
            empty = s.listeners.empty();
        }
        if (!empty)
            return;
        {
            std::lock_guard<std::mutex> pacing(pacingMutex_);
            s.stop = true;
            pacingCv_.notify_all();
        }
        // Its reader closes the device, however long that takes.
        closing_.push_back(std::move(it->second));
        streams_.erase(it);
        reapClosed();
    }

    // The stream's own thread: it opens the device, reads it until the
    // stream stops, and closes it.
    void read(Stream &s)
    {
        if (s.previous) {
            s.previous->reader.join();
            s.previous.reset();
        }
        std::string closedBecause;
        if (!s.stop.load()) {
            openDevice(s, closedBecause);
            if (!s.abandoned.load())
                readOpen(s, closedBecause);
        }
        if (s.source) {
            s.source->close();
            if (!s.abandoned.load())
                logf("sound device \"%s\" closed", devices_[static_cast<size_t>(s.device)].rec.name.c_str());
        }
        s.finished = true;
    }

    // It never blocks in PortAudio: it reads only what is there, so a stop
    // never waits on a silent device.
    void readOpen(Stream &s, const std::string &closedBecause)
    {
        const long frames = std::max(1L, static_cast<long>(s.rate / 50)); // 20 ms
        std::vector<float> chan(static_cast<size_t>(frames));
        std::vector<int16_t> out;
        std::vector<StreamResampler> resamplers;
        for (int c = 0; c < s.channels; ++c)
            resamplers.emplace_back(s.rate);
        std::vector<std::pair<int, int>> listeners;
        auto gate = [&](long n) {
            if (!paced_)
                return true;
            std::unique_lock<std::mutex> pacing(pacingMutex_);
            pacingCv_.wait(pacing, [&] { return s.stop.load() || s.credit >= n; });
            return !s.stop.load();
        };
        auto deliver = [&](const int16_t *raw, long n) {
            if (paced_) {
                std::lock_guard<std::mutex> pacing(pacingMutex_);
                s.credit -= n;
            }
            {
                std::lock_guard<std::mutex> l(s.mutex);
                listeners.assign(s.listeners.begin(), s.listeners.end());
            }
            const float gain = gains_[static_cast<size_t>(s.device)].load();
            for (int c = 0; c < s.channels; ++c) {
                for (long i = 0; i < n; ++i)
                    chan[static_cast<size_t>(i)] = gain * raw[static_cast<size_t>(i * s.channels + c)];
                resamplers[static_cast<size_t>(c)].process(chan.data(), static_cast<size_t>(n), out);
                for (auto &[dec, ch] : listeners)
                    if (ch == c && !out.empty())
                        feed(dec).push(out.data(), out.size());
            }
        };
        SoundReader::Timing timing;
        // A paced input waits for its reader by design; only a real one can stall.
        if (paced_)
            timing.stall = std::chrono::milliseconds(0);
        SoundReader(*s.source, devices_[static_cast<size_t>(s.device)].rec.name, s.channels, frames, timing,
                    [&](const std::string &text, bool out) { tellListeners(s, text, out); })
            .run(s.stop, gate, deliver, closedBecause);
    }

    // Into the library log and to every decoder that listens to the stream.
    // While it is out, a decoder that joins it is told the latest.
    void tellListeners(Stream &s, const std::string &text, bool out)
    {
        if (s.abandoned.load())
            return;
        logf("%s", text.c_str());
        std::lock_guard<std::mutex> l(s.mutex);
        s.trouble = out ? text : std::string();
        for (auto &[dec, ch] : s.listeners)
            feed(dec).notice(text);
    }

    // Each reading of decoded text lets a paced input deliver this much more
    // audio, up to a second ahead of the reader.
    static constexpr double kPacedStep = 0.25;

    std::mutex mutex_;
    bool paced_ = false;
    std::mutex pacingMutex_;
    std::condition_variable pacingCv_;
    std::mutex listMutex_; // held while the devices are listed, and waited for
    bool listed_ = false;  // guarded by listMutex_
    bool givenUp_ = false; // guarded by listMutex_
    bool initialised_ = false;
    std::vector<Device> devices_;
    std::vector<int> inputs_; // device index by input position
    std::unique_ptr<std::atomic<float>[]> gains_;
    std::map<int, std::unique_ptr<Stream>> streams_;
    std::vector<std::unique_ptr<Stream>> closing_; // stopped, their readers closing them
    std::vector<std::unique_ptr<Stream>> abandoned_; // their readers left at quit: never freed
    std::array<int, VANTRELDSP_MAX_DECODERS> decoderDevice_ = [] {
        std::array<int, VANTRELDSP_MAX_DECODERS> a{};
        a.fill(-1);
        return a;
    }();
    std::array<std::unique_ptr<LiveFeed>, VANTRELDSP_MAX_DECODERS> feeds_;
};

Capture &capture()
{
    static Capture *const c = new Capture;
    // Closes the devices at the end of the process, unless a reader was
    // left to one that never answered: that reader may still wake and use
    // the capture's state, so it is left in place for the system to reclaim.
    static const struct Owner {
        ~Owner()
        {
            if (!c->anyAbandoned())
                delete c;
        }
    } owner;
    return *c;
}

} // namespace

int64_t captureDeviceCount()
{
    return capture().count();
}
bool captureDeviceInfo(int64_t device, SoundDeviceRecord &out)
{
    return capture().info(device, out);
}
bool captureDevicesAnswered()
{
    return capture().answered();
}
bool captureStart(int64_t position, int dec, int64_t channel)
{
    return capture().start(position, dec, channel);
}
void captureStop(int dec)
{
    capture().stop(dec);
}
void captureSetGain(int64_t row, double gain)
{
    capture().setGain(row, gain);
}
void captureStopAll()
{
    capture().stopAll();
}
LiveFeed &liveFeed(int dec)
{
    return capture().feed(dec);
}
void captureDecodedTextRead()
{
    capture().releasePaced();
}

} // namespace vantrel
