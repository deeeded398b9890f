// The 21 C functions and the per-decoder machinery behind them: each decoder
// has a queue of recordings, a worker thread that plays them through the
// decoder's demodulator, and the text lines waiting for the application.
#include "vantreldsp.h"

#include "alecodec.h"
#include "capture.h"
#include "demodulator.h"
#include "resampler.h"
#include "syslog.h"
#include "textlines.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// Recordings are checked and resampled on the caller's thread, queued, and decoded chunk by chunk
// on the worker with no lock held, so that status and text calls need not wait for decoding. A
// recording's end line is released only when the status is asked again after it was shown fully
// decoded, so an application waiting for end lines must keep polling. Live input is decoded only
// while no undecoded recording is queued. Settings are shared by all decoders, and each worker
// picks them up between chunks by comparing generation counters.
constexpr int kMaxDecoders = VANTRELDSP_MAX_DECODERS;
// readText cuts the text in multiples of kLineWithEnd, so both lengths must agree with the lines
// that textLine and TextLines write.
constexpr size_t kLineLength = 18;
constexpr size_t kLineWithEnd = kLineLength + 1;
// Samples handed to the demodulator between two looks at the queue: short
// enough for an abort or a status call to see fresh progress, long enough to
// keep the locking cost negligible.
constexpr size_t kChunk = kDemodRate / 2;
constexpr auto kDisplayInterval = std::chrono::milliseconds(50);
// The latest start a text line can show (its time field ends at 9999999999.9).
constexpr uint64_t kLatestStart = 9999999999ull;

// Copies `text` NUL-terminated into `capacity` bytes, cut at a UTF-8
// character boundary when it does not fit; returns the bytes copied.
size_t copyCut(const std::string &text, char *out, size_t capacity)
{
    // The capacity must be at least 1, as one byte is kept for the NUL. When the first byte left
    // out is a continuation byte (10xxxxxx), the cut moves back to the start of that character:
    // "aé" is 3 bytes, so with capacity 3 n starts at 2, finds the second byte of "é" there and
    // drops to 1, leaving "a".
    size_t n = std::min(text.size(), capacity - 1);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n;
}

double unixNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Shared by the queue and the worker, so that an abort can empty the queue while the worker is
// still decoding a chunk of it.
struct Recording {
    std::vector<int16_t> samples; // at kDemodRate
    // Count and rate as the caller gave them, not those of the resampled data; progress and the
    // end time are worked out from these.
    int64_t inCount = 0;
    int64_t inRate = 0;
    uint64_t start = 0;
    uint64_t id = 0;
    // Guarded by the decoder's mutex.
    int64_t consumedIn = 0;
    // Set once a status call has shown this recording; only then may a processed one leave the
    // queue.
    bool reported = false;
    bool processed = false;
    std::string pending; // lines made while an earlier recording still waits for its end
    std::string endLine;
    // Live input goes on once the recording is decoded; what it brings
    // before the recording is reported gone follows its end line.
    std::string liveAfter;
    // Worker thread only.
    size_t pos = 0;
    bool begun = false;
    TextLines lines;
};

// The mutex guards demod alone. The counters are atomic, so a worker can see that nothing changed
// without locking. generation starts at 1 while a worker's settingsSeen_ starts at 0, which makes
// its first look copy the settings; the two clear counters both start at 0, so no clear happens
// then.
struct Settings {
    std::mutex mutex;
    DemodSettings demod;
    std::atomic<uint64_t> generation{1};
    std::atomic<uint64_t> clearGeneration{0};
};

Settings &settings()
{
    static Settings s;
    return s;
}

// One count for all decoders, raised for words that cannot be written as a text line; resetting a
// decoder's good and bad counts leaves it alone.
std::atomic<int64_t> g_lostLines{0};
std::atomic<uint64_t> g_recordingIds{0};

class Decoder {
public:
    explicit Decoder(int index) : index_(index), live_(liveFeed(index)) {}
    ~Decoder() { stop(); }

    // The worker thread is started by the first recording or live input and then sleeps between
    // jobs; it ends only through stop(), which leaves worker_ empty so that a later call here can
    // start a new one.
    void enqueue(std::shared_ptr<Recording> rec)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(rec));
        if (!worker_.joinable()) {
            quit_ = false;
            worker_ = std::thread([this] { run(); });
        }
        cv_.notify_all();
    }

    // Live input has started: the worker takes it whenever no recording plays.
    void wakeForLive()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!worker_.joinable()) {
            quit_ = false;
            worker_ = std::thread([this] { run(); });
        }
        cv_.notify_all();
    }

    // The worker is not interrupted. It finishes the chunk in hand, finds abortGeneration_ changed
    // and drops the lines it made; its shared pointer keeps the recording alive until then. Live
    // lines held back in the queue are saved before it is cleared.
    void abort()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!queue_.empty())
            logf("decoder %d: recording playback aborted, %zu recording(s) discarded", index_, queue_.size());
        keepLiveLines();
        queue_.clear();
        ++abortGeneration_;
        cv_.notify_all();
    }

    void stop()
    {
        {
            // The lock is released before the join, because run() needs it to see quit_; joining
            // with it held would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            keepLiveLines();
            queue_.clear();
            ++abortGeneration_;
            cv_.notify_all();
        }
        if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
            worker_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = false;
        worker_ = std::thread();
        // With the worker gone, this thread may touch meter_, which otherwise belongs to the
        // worker.
        setIdleDisplay();
    }

    // More than a query: it moves the queue on. A decoded recording of 8000 samples is returned
    // once as 8000 of 8000; the next call appends its end line, removes it and goes on to the
    // following recording, or returns 0 of 0 when none is left. Even a recording decoded between
    // two calls is thus seen once.
    int64_t status(int32_t &total, int32_t &progress)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!queue_.empty()) {
            auto &head = queue_.front();
            if (head->processed && head->reported) {
                // Finished and seen playing: this call reports it gone, so
                // its end line may now follow, then the next recording's lines.
                text_ += head->endLine;
                text_ += head->liveAfter;
                queue_.pop_front();
                // Lines the next recording made while it was not yet at the head are released
                // here, behind the end line just added; from now on the worker writes its lines
                // straight to text_.
                if (!queue_.empty()) {
                    text_ += queue_.front()->pending;
                    queue_.front()->pending.clear();
                }
                continue;
            }
            head->reported = true;
            // Progress is at least 1 while a recording is queued, so that 0 of 0 can only mean
            // idle.
            int64_t t = std::max<int64_t>(1, head->inCount);
            int64_t p = std::clamp<int64_t>(head->consumedIn, 1, t);
            // Counts beyond 32 bits are scaled to keep their ratio: 2147483647 of 4294967294
            // samples becomes 1073741823 of 2147483647.
            if (t > std::numeric_limits<int32_t>::max()) {
                p = static_cast<int64_t>(static_cast<double>(p) / t * std::numeric_limits<int32_t>::max());
                t = std::numeric_limits<int32_t>::max();
                p = std::max<int64_t>(1, p);
            }
            total = static_cast<int32_t>(t);
            progress = static_cast<int32_t>(p);
            return 0;
        }
        total = progress = 0;
        return 0;
    }

    int64_t readText(char *out, int64_t max)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only whole lines are handed out: with a max of 100, room is 100 / 19 * 19 = 95 bytes,
        // five lines. A max below 19 returns 0 and leaves the text waiting. No NUL is added.
        size_t avail = text_.size() - textOffset_;
        size_t room = static_cast<size_t>(max) / kLineWithEnd * kLineWithEnd;
        size_t n = std::min(avail, room);
        std::memcpy(out, text_.data() + textOffset_, n);
        textOffset_ += n;
        if (textOffset_ == text_.size()) {
            text_.clear();
            // Text already read is erased only when it exceeds 64 KiB and is more than half of the
            // string, so that a slow reader does not cause the rest to be moved at each call.
            textOffset_ = 0;
        } else if (textOffset_ > (1u << 16) && textOffset_ > text_.size() / 2) {
            text_.erase(0, textOffset_);
            textOffset_ = 0;
        }
        return static_cast<int64_t>(n);
    }

    // The buffer is cleared before the worker can see it. From then on the worker writes
    // Demodulator::kTraceLen bytes into it at each refresh, so it must stay allocated while the
    // decoder runs.
    void setDisplayBuffer(uint8_t *buffer)
    {
        if (buffer)
            std::memset(buffer, 0, VANTRELDSP_DISPLAY_BUFFER_SIZE);
        display_.store(buffer);
    }

    void toneData(uint32_t out[120])
    {
        std::array<int16_t, DisplayMeter::kWindow> window;
        {
            // The window is copied under the lock and the bins are computed after it, so the
            // worker is held up only for the copy.
            std::lock_guard<std::mutex> lock(snapshotMutex_);
            window = toneWindow_;
        }
        // Worked out for the caller only: nobody pays for a display not shown.
        DisplayMeter::toneBins(window, out);
    }
    int64_t volume()
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        return volume_;
    }

    std::atomic<bool> suppressParity{false};
    std::atomic<int64_t> good{0}, bad{0};

private:
    // The recordings go, but the live input's lines waiting for their end
    // lines were heard all the same. Called with mutex_ held.
    void keepLiveLines()
    {
        // The lines are copied, not moved, so the caller must clear the queue right after, or they
        // would come out twice.
        for (auto &r : queue_)
            text_ += r->liveAfter;
    }

    // Where live lines go: after the last of the decoded recordings still
    // waiting for their end lines at the head of the queue, or straight out
    // when none waits (a recording that has not played yet comes after
    // them). Called with mutex_ held.
    std::string &liveText()
    {
        Recording *last = nullptr;
        for (auto &r : queue_) {
            if (!r->processed)
                break;
            last = r.get();
        }
        return last ? last->liveAfter : text_;
    }

    void setIdleDisplay()
    {
        meter_.reset();
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        toneWindow_.fill(0);
        volume_ = 0;
    }

    // Worker thread only, as it reads meter_ and demod_. Refreshes closer than kDisplayInterval
    // are skipped unless forced; the last chunk of a recording forces one, so that its end is
    // shown however fast it was decoded.
    void publishDisplay(bool force)
    {
        auto now = std::chrono::steady_clock::now();
        if (!force && now - lastDisplay_ < kDisplayInterval)
            return;
        lastDisplay_ = now;
        std::array<int16_t, DisplayMeter::kWindow> window;
        meter_.snapshot(window);
        if (uint8_t *buf = display_.load()) {
            uint8_t trace[Demodulator::kTraceLen];
            demod_.traceSnapshot(trace);
            // The application paints from this buffer on its own thread.
            for (size_t i = 0; i < sizeof trace; ++i)
                std::atomic_ref<uint8_t>(buf[i]).store(trace[i], std::memory_order_relaxed);
        }
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        toneWindow_ = window;
        volume_ = DisplayMeter::peak(window);
    }

    void applySettings()
    {
        Settings &s = settings();
        // The counter is read before the settings are copied. If they change in between, the newer
        // ones are copied now and once more at the next call; read the other way round, a change
        // could be missed.
        uint64_t gen = s.generation.load();
        if (gen != settingsSeen_) {
            std::lock_guard<std::mutex> lock(s.mutex);
            DemodSettings d = s.demod;
            d.suppressParity = suppressParity.load();
            demod_.setSettings(d);
            // The parity choice is per decoder and changes without a new generation, so it
            // replaces the shared value above and is compared by itself here.
            settingsSeen_ = gen;
        } else if (demod_.settings().suppressParity != suppressParity.load()) {
            DemodSettings d = demod_.settings();
            d.suppressParity = suppressParity.load();
            demod_.setSettings(d);
        }
        uint64_t clear = s.clearGeneration.load();
        // Clearing comes after the settings, so a call that changes both clears with the new ones
        // in force. Several clears between two looks count as one.
        if (clear != clearSeen_) {
            clearSeen_ = clear;
            demod_.clearState();
        }
    }

    // Lines for the words found and the ticks passed since the last call, in
    // time order.
    void collectLines(TextLines &lines, const TextLines::TimeOf &timeOf, std::string &out)
    {
        // The horizon tells how far the words are complete; lines up to there can be written
        // without an earlier word turning up later.
        lines.collect(demod_.takeWords(), demod_.horizon(), timeOf, out, [this](const WordEvent &ev) {
            ++g_lostLines;
            logf("decoder %d: word %06X holds a carriage return and cannot be passed on", index_, ev.word);
        });
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            std::shared_ptr<Recording> rec;
            // Processed recordings stay queued until status() removes them, so the next one to
            // play is the first unprocessed one, not the head.
            for (auto &r : queue_)
                if (!r->processed) {
                    rec = r;
                    break;
                }
            if (!rec) {
                lock.unlock();
                if (live_.active()) {
                    playLive();
                    lock.lock();
                    continue;
                }
                liveBegun_ = false;
                setIdleDisplay();
                lock.lock();
                // The lock was released for the live check and the display, so everything that
                // could give work is checked again under it before waiting. Those who bring work
                // notify with the mutex held, so a notification cannot fall between this check and
                // the wait.
                if (!quit_ &&
                    std::none_of(queue_.begin(), queue_.end(), [](auto &r) { return !r->processed; }) &&
                    !live_.active())
                    cv_.wait(lock);
                continue;
            }
            liveBegun_ = false; // a recording takes precedence; live input starts afresh after it
            // Read under the same lock as the choice of the recording; a different value after
            // decoding means the queue was emptied in between.
            const uint64_t generation = abortGeneration_;
            lock.unlock();

            applySettings();
            if (!rec->begun) {
                rec->begun = true;
                demod_.reset();
                rec->lines = TextLines(0);
                logf("decoder %d: playing recording %llu, %lld samples at %lld Hz", index_,
                     static_cast<unsigned long long>(rec->id), static_cast<long long>(rec->inCount),
                     static_cast<long long>(rec->inRate));
            }
            // Taken after a possible reset, so that only the words of this chunk are added below.
            // The public totals can then be set to zero without touching the demodulator.
            const int64_t good0 = demod_.goodWords(), bad0 = demod_.badWords();
            size_t n = std::min(kChunk, rec->samples.size() - rec->pos);
            demod_.feed(rec->samples.data() + rec->pos, n);
            meter_.feed(rec->samples.data() + rec->pos, n);
            rec->pos += n;
            const bool done = rec->pos >= rec->samples.size();
            // The demodulator settles candidates only some time after their end, so without the
            // flush the last words of a recording would be missing.
            if (done)
                demod_.flush();
            std::string out;
            collectLines(
                rec->lines,
                [start = static_cast<double>(rec->start)](int64_t sample) {
                    return start + static_cast<double>(sample) / kDemodRate;
                },
                out);
            std::string endLine;
            if (done) {
                // Based on the caller's count and rate, so rounding in the resampler does not
                // shift it: start 1000 with 96000 samples at 48000 Hz ends at 1002.0.
                double endTime =
                    static_cast<double>(rec->start) + static_cast<double>(rec->inCount) / rec->inRate;
                endLine = textLine(endTime, 9, "   ", 0);
            }
            publishDisplay(done);
            good += demod_.goodWords() - good0;
            bad += demod_.badWords() - bad0;

            lock.lock();
            if (generation != abortGeneration_)
                continue; // aborted meanwhile: nothing of it may appear
            // Checked anew for each chunk, since status() may have removed the recordings ahead
            // while this one was being decoded. Lines of a recording not yet at the head wait in
            // pending to keep the text in queue order.
            bool head = !queue_.empty() && queue_.front() == rec;
            (head ? text_ : rec->pending) += out;
            // Converts the position from kDemodRate back to the caller's rate: after one chunk,
            // half a second, a 48000 Hz recording stands at 24000. The minimum keeps rounding from
            // passing the end.
            rec->consumedIn = std::min<int64_t>(
                rec->inCount, static_cast<int64_t>(static_cast<double>(rec->pos) * rec->inRate / kDemodRate));
            if (done) {
                rec->consumedIn = rec->inCount;
                rec->processed = true;
                rec->endLine = endLine;
                logf("decoder %d: recording %llu decoded", index_, static_cast<unsigned long long>(rec->id));
            }
        }
    }

    // One slice of live input. It waits only briefly for samples, so that a
    // recording handed over meanwhile, an abort or a quit is seen at once.
    void playLive()
    {
        // A changed start count means the input was started again since the last slice, so the
        // timeline must begin afresh even if the worker never saw it inactive.
        if (!liveBegun_ || live_.starts() != liveStart_) {
            liveBegun_ = true;
            liveStart_ = live_.starts();
            // Samples that piled up before this moment do not belong to the clock set below and
            // would shift every time after it.
            live_.discard();
            demod_.reset();
            const double now = unixNow();
            // Sample 0 at the last whole second, the first tick at the next.
            liveClock_.start(std::floor(now));
            liveLines_ = TextLines(kDemodRate);
            // Silence for the part of the second already gone, so that the
            // sample count lines up with the clock from whole seconds on.
            std::vector<int16_t> lead(static_cast<size_t>((now - std::floor(now)) * kDemodRate), 0);
            demod_.feed(lead.data(), lead.size());
            lastLiveSamples_ = std::chrono::steady_clock::now();
            logf("decoder %d: decoding live input", index_);
        }
        live_.take(liveSamples_, std::chrono::milliseconds(50));
        applySettings();
        std::string out;
        const auto now = std::chrono::steady_clock::now();
        if (liveSamples_.empty() && now - lastLiveSamples_ > kLiveSilence)
            setIdleDisplay(); // an input that delivers nothing shows nothing, not its last quarter second
        if (!liveSamples_.empty()) {
            lastLiveSamples_ = now;
            const int64_t good0 = demod_.goodWords(), bad0 = demod_.badWords();
            demod_.feed(liveSamples_.data(), liveSamples_.size());
            meter_.feed(liveSamples_.data(), liveSamples_.size());
            // A paced input runs ahead of the clock on purpose.
            if (!live_.paced()) {
                // The clock is corrected before the lines are made, so that they already carry the
                // moved times.
                const double step = liveClock_.observe(demod_.samplesFed(), unixNow());
                if (step != 0)
                    logf("decoder %d: live input times moved %+.1f s to follow the clock "
                         "(sound input lost, or its clock runs off)",
                         index_, step);
            }
            collectLines(
                liveLines_, [this](int64_t sample) { return liveClock_.timeOf(sample); }, out);
            good += demod_.goodWords() - good0;
            bad += demod_.badWords() - bad0;
        }
        publishDisplay(false);
        if (!out.empty()) {
            // liveText() walks the queue and returns a reference into it, so the lock must last
            // until the text is appended. An abort meanwhile does not drop these lines; it
            // concerns recordings only.
            std::lock_guard<std::mutex> lock(mutex_);
            liveText() += out;
        }
    }

    const int index_;
    // Guards the queue, the text, the abort and quit state, and the worker handle. snapshotMutex_
    // covers only the tone window and the volume, so display calls do not wait on the queue; where
    // both are held, as in stop(), mutex_ is taken first.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Recording>> queue_;
    std::string text_;
    size_t textOffset_ = 0;
    uint64_t abortGeneration_ = 0;
    bool quit_ = false;
    std::thread worker_;

    std::atomic<uint8_t *> display_{nullptr};
    std::mutex snapshotMutex_;
    std::array<int16_t, DisplayMeter::kWindow> toneWindow_{};
    int64_t volume_ = 0;

    // Worker thread only.
    Demodulator demod_;
    uint64_t settingsSeen_ = 0, clearSeen_ = 0;
    LiveFeed &live_;
    DisplayMeter meter_;
    // Whether live input continues from the last slice. It is cleared when a recording plays or
    // the input is inactive, so that the next slice sets up a new timeline.
    bool liveBegun_ = false;
    uint64_t liveStart_ = 0; // the feed's start that the live input began at
    LiveClock liveClock_;
    TextLines liveLines_;
    std::vector<int16_t> liveSamples_;
    std::chrono::steady_clock::time_point lastLiveSamples_{};
    // Sound inputs deliver every few tens of milliseconds.
    static constexpr auto kLiveSilence = std::chrono::seconds(1);
    std::chrono::steady_clock::time_point lastDisplay_{};
};

class Library {
public:
    Library()
    {
        // What the workers use must be built first, so that it is destroyed
        // after them at exit.
        Syslog::instance();
        settings();
        // All decoders exist from the start, whatever number the application asks for; their
        // threads start only when there is work.
        for (int i = 0; i < kMaxDecoders; ++i)
            decoders_[i] = std::make_unique<Decoder>(i);
    }
    ~Library() { quit(); }
    // No bounds check here: callers from the C interface must pass validDecoder first.
    Decoder &operator[](int64_t i) { return *decoders_[static_cast<size_t>(i)]; }
    void quit()
    {
        for (auto &d : decoders_)
            d->stop();
    }

private:
    std::array<std::unique_ptr<Decoder>, kMaxDecoders> decoders_;
};

// Built at first use, so functions called before CreateAleBackgroundThread work as well.
Library &library()
{
    static Library lib;
    return lib;
}

bool validDecoder(int64_t dec, const char *function)
{
    if (dec >= 0 && dec < kMaxDecoders)
        return true;
    logf("%s: decoder index %lld is outside 0..%d, call ignored", function, static_cast<long long>(dec),
         kMaxDecoders - 1);
    return false;
}

bool validPointer(const void *p, const char *function)
{
    if (p)
        return true;
    logf("%s: null buffer, call ignored", function);
    return false;
}

} // namespace
} // namespace vantrel

using namespace vantrel;

extern "C" {

void CreateAleBackgroundThread(void *, int64_t decoders)
{
    // The number is only logged. Other calls are checked against kMaxDecoders, not against it.
    if (decoders < 0 || decoders > kMaxDecoders)
        logf("CreateAleBackgroundThread: %lld decoders asked for, %d at most",
             static_cast<long long>(decoders), kMaxDecoders);
    library();
    logf("decoding library started for %lld decoder(s)",
         static_cast<long long>(std::clamp<int64_t>(decoders, 0, kMaxDecoders)));
}

void SetAleAudioDisplayBuf(void *buffer, int32_t dec)
{
    if (!validDecoder(dec, "SetAleAudioDisplayBuf") || !validPointer(buffer, "SetAleAudioDisplayBuf"))
        return;
    library()[dec].setDisplayBuffer(static_cast<uint8_t *>(buffer));
}

void SetAleSettings(int32_t skipAfterDecode, int32_t integrationStep, int32_t clear, int64_t minimumSignal,
                    int32_t filterNonAlphaNumeric, int32_t maximumBer)
{
    Settings &s = settings();
    {
        // The counter is raised with the lock held, after the values are in place. Values out of
        // range are brought to the nearest limit, so a maximum BER of 60 is stored as 48, while
        // the log line below shows what was passed.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.demod.skipAfterDecode = std::max<int32_t>(0, skipAfterDecode);
        s.demod.integrationStep = std::clamp<int32_t>(integrationStep, 1, 1000000);
        s.demod.minimumSignal = std::max<int64_t>(0, minimumSignal);
        s.demod.filterCharacters = filterNonAlphaNumeric != 0;
        s.demod.maximumBer = std::clamp<int32_t>(maximumBer, 0, 48);
        ++s.generation;
    }
    if (clear == 1)
        ++s.clearGeneration;
    logf("settings: skip %d, integration step %d, clear %d, minimum signal %lld, filter %d, maximum BER %d",
         skipAfterDecode, integrationStep, clear, static_cast<long long>(minimumSignal),
         filterNonAlphaNumeric, maximumBer);
}

int64_t BuildSoundDeviceList(void)
{
    return captureDeviceCount();
}

int64_t SoundDevicesAnswered(void)
{
    return captureDevicesAnswered() ? 1 : 0;
}

void GetSoundDeviceInfo(int64_t device, void *info, char *name)
{
    // Either pointer may be null. Clearing first means that an unknown device leaves zeros and an
    // empty name.
    if (info)
        std::memset(info, 0, VANTRELDSP_DEVICE_INFO_SIZE);
    if (name)
        std::memset(name, 0, VANTRELDSP_DEVICE_NAME_SIZE);
    SoundDeviceRecord rec;
    if (!captureDeviceInfo(device, rec)) {
        logf("GetSoundDeviceInfo: no sound device %lld", static_cast<long long>(device));
        return;
    }
    if (info) {
        const uint32_t fields[6] = {rec.id,      rec.numInputChannels, rec.numOutputChannels,
                                    rec.inputID, rec.outputID,         rec.variableGain};
        auto *p = static_cast<unsigned char *>(info);
        // Six little-endian 32-bit fields in a row, whatever the host: field 2 takes bytes 8 to
        // 11, and a value of 256 is stored as 0, 1, 0, 0.
        for (int f = 0; f < 6; ++f)
            for (int i = 0; i < 4; ++i)
                p[4 * f + i] = static_cast<unsigned char>(fields[f] >> (8 * i));
    }
    if (name)
        copyCut(rec.name, name, VANTRELDSP_DEVICE_NAME_SIZE);
}

void StopAleSoundInput(int64_t dec)
{
    if (!validDecoder(dec, "StopAleSoundInput"))
        return;
    captureStop(static_cast<int>(dec));
}

void StartAleSoundInput(int64_t device, int64_t dec, int64_t channel)
{
    if (!validDecoder(dec, "StartAleSoundInput"))
        return;
    // Woken only after a successful start, since a worker that found the feed inactive would go
    // back to sleep.
    if (captureStart(device, static_cast<int>(dec), channel))
        library()[dec].wakeForLive();
}

void SetInputGain(int64_t devicePopupRow, double gain)
{
    captureSetGain(devicePopupRow, gain);
}

int64_t GetAcarsInputVolume(int64_t dec)
{
    if (!validDecoder(dec, "GetAcarsInputVolume"))
        return 0;
    return library()[dec].volume();
}

// Returns -1 for a refused call, 0 with an empty string when no notice waits, and otherwise the
// bytes written without the NUL. A notice longer than the buffer is cut and its rest is lost.
int64_t GetAleInputNotice(int64_t dec, char *buffer, int64_t size)
{
    if (!validDecoder(dec, "GetAleInputNotice") || !validPointer(buffer, "GetAleInputNotice"))
        return -1;
    if (size < 1) {
        logf("GetAleInputNotice: size %lld, call ignored", static_cast<long long>(size));
        return -1;
    }
    std::string text;
    if (!liveFeed(static_cast<int>(dec)).takeNotice(text)) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<int64_t>(copyCut(text, buffer, static_cast<size_t>(size)));
}

int64_t ReadAcarsDecodeText(void *buffer, int64_t max, int64_t dec)
{
    if (!validDecoder(dec, "ReadAcarsDecodeText") || !validPointer(buffer, "ReadAcarsDecodeText"))
        return 0;
    if (max < 0) {
        logf("ReadAcarsDecodeText: negative maximum %lld, call ignored", static_cast<long long>(max));
        return 0;
    }
    captureDecodedTextRead();
    return library()[dec].readText(static_cast<char *>(buffer), max);
}

int64_t GetAleStatus(int64_t dec, void *a, void *b)
{
    // Cleared before the checks, so that a refused call with valid blocks still leaves zeros in
    // them.
    if (a)
        std::memset(a, 0, VANTRELDSP_STATUS_BLOCK_SIZE);
    if (b)
        std::memset(b, 0, VANTRELDSP_STATUS_BLOCK_SIZE);
    if (!validDecoder(dec, "GetAleStatus") || !validPointer(a, "GetAleStatus") ||
        !validPointer(b, "GetAleStatus"))
        return -1;
    int32_t total = 0, progress = 0;
    int64_t r = library()[dec].status(total, progress);
    // Little-endian 32-bit fields, whatever the host.
    auto put = [](void *block, int32_t v) {
        auto *p = static_cast<unsigned char *>(block);
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(u >> (8 * i));
    };
    put(a, total);
    put(b, progress);
    return r;
}

void GetAleToneData(int64_t dec, void *toneData)
{
    if (!validPointer(toneData, "GetAleToneData"))
        return;
    // Cleared before the index is checked, so a wrong decoder shows an empty display rather than
    // old values.
    std::memset(toneData, 0, VANTRELDSP_TONE_DATA_SIZE);
    if (!validDecoder(dec, "GetAleToneData"))
        return;
    uint32_t bins[VANTRELDSP_TONE_BINS];
    library()[dec].toneData(bins);
    auto *p = static_cast<unsigned char *>(toneData);
    for (int k = 0; k < VANTRELDSP_TONE_BINS; ++k)
        for (int i = 0; i < 4; ++i)
            p[4 * k + i] = static_cast<unsigned char>(bins[k] >> (8 * i));
}

int64_t GetNumberOfLostPackets(void)
{
    return g_lostLines.load();
}

void SetAcarsParity(int32_t suppress, int64_t dec)
{
    if (!validDecoder(dec, "SetAcarsParity"))
        return;
    library()[dec].suppressParity = suppress != 0;
}

int64_t GetAcarsGoodPackets(int32_t dec)
{
    if (!validDecoder(dec, "GetAcarsGoodPackets"))
        return 0;
    return library()[dec].good.load();
}

int64_t GetAcarsBadPackets(int32_t dec)
{
    if (!validDecoder(dec, "GetAcarsBadPackets"))
        return 0;
    return library()[dec].bad.load();
}

void ResetAcarsGoodBadPackets(int32_t dec)
{
    if (!validDecoder(dec, "ResetAcarsGoodBadPackets"))
        return;
    library()[dec].good = 0;
    library()[dec].bad = 0;
}

void AbortAleRecordingDecode(int64_t dec)
{
    if (!validDecoder(dec, "AbortAleRecordingDecode"))
        return;
    library()[dec].abort();
}

// The samples are resampled into the recording before this returns, so the caller may then free
// its data.
void DecodeAleAudio(int64_t samples, const int16_t *data, int64_t rate, int64_t dec,
                    uint64_t startUnixSeconds)
{
    if (!validDecoder(dec, "DecodeAleAudio") || !validPointer(data, "DecodeAleAudio"))
        return;
    if (samples <= 0) {
        logf("DecodeAleAudio: %lld samples, nothing to decode", static_cast<long long>(samples));
        return;
    }
    if (startUnixSeconds > kLatestStart) {
        logf("DecodeAleAudio: start time %llu is beyond the line format's range, %llu taken",
             static_cast<unsigned long long>(startUnixSeconds),
             static_cast<unsigned long long>(kLatestStart));
        startUnixSeconds = kLatestStart;
    }
    auto rec = std::make_shared<Recording>();
    rec->inCount = samples;
    rec->inRate = rate;
    rec->start = startUnixSeconds;
    rec->id = ++g_recordingIds;
    // A recording that cannot be played still ends with its end line, so
    // that whoever waits for it goes on.
    const auto refuse = [&](const char *why) {
        logf("DecodeAleAudio: %s, recording %llu not decoded", why, static_cast<unsigned long long>(rec->id));
        rec->samples.clear();
        rec->consumedIn = rec->inCount;
        rec->processed = true;
        rec->endLine = textLine(static_cast<double>(rec->start), 9, "   ", 0);
        library()[dec].enqueue(std::move(rec));
    };
    if (rate < 1000 || rate > 768000) {
        const std::string why = "sample rate " + std::to_string(rate) + " Hz not supported";
        refuse(why.c_str());
        return;
    }
    if (rate < 8000 || rate > 192000)
        logf("DecodeAleAudio: sample rate %lld Hz is outside 8 to 192 kHz; decoding anyway",
             static_cast<long long>(rate));
    try {
        resampleInto(data, samples, rate, rec->samples);
    } catch (const std::bad_alloc &) {
        const std::string why = "not enough memory for " + std::to_string(samples) + " samples";
        refuse(why.c_str());
        return;
    }
    library()[dec].enqueue(std::move(rec));
}

void QuitAleStuff(void)
{
    // Inputs stop first, so that no live feed keeps a worker busy while the workers are joined. A
    // later recording starts its decoder's worker again.
    captureStopAll();
    library().quit();
    logf("decoding library stopped");
}

void get_syslog_text(char *buffer)
{
    if (!buffer)
        return;
    // The size is not passed in: the caller's buffer must hold VANTRELDSP_SYSLOG_BUFFER_SIZE
    // bytes.
    Syslog::instance().take(buffer, VANTRELDSP_SYSLOG_BUFFER_SIZE);
}

} // extern "C"
