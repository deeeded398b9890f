// A sound input that fails while the program runs (a USB card unplugged or
// reset, a machine waking from suspend, a sound server that stops feeding a
// stream) must be taken up again once it is back, without a restart, and
// its listeners must hear only what it really delivered. The input here is a
// scripted stand-in; the test waits for what the reader does, never for how
// long it takes.
#include "capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto kPatience = std::chrono::minutes(5);
const int kChannels = 2;
const long kFrames = 160;

// How the stand-in input behaves once it has broken.
enum class Breakage { ReportsAnError, ReadFails, DeliversNothing };

class ScriptedInput : public vantrel::SoundSource {
public:
    ScriptedInput() = default;
    // Unplugged from the start: handed over closed.
    explicit ScriptedInput(Breakage how)
    {
        unplug(how);
        open_ = false;
    }

    bool open(std::string &why) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++opens_;
        if (open_)
            openedTwice_ = true;
        if (!plugged_) {
            why = "no such device";
            changed_.notify_all();
            return false;
        }
        open_ = true;
        broken_ = false;
        changed_.notify_all();
        return true;
    }
    long available(std::string &why) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_)
            usedClosed_ = true;
        if (broken_ && breakage_ == Breakage::ReportsAnError) {
            why = "device unplugged";
            return -1;
        }
        if (broken_ && breakage_ == Breakage::DeliversNothing)
            return 0;
        return 10 * kFrames;
    }
    bool read(int16_t *interleaved, long frames, std::string &why) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_)
            usedClosed_ = true;
        if (broken_ && breakage_ == Breakage::ReadFails) {
            why = "read failed";
            return false;
        }
        for (long i = 0; i < frames * kChannels; ++i)
            interleaved[i] = static_cast<int16_t>(next_ % 30000);
        ++next_;
        ++blocks_;
        changed_.notify_all();
        return true;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }

    // The input breaks and cannot be opened until it is plugged in again.
    void unplug(Breakage how)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
        breakage_ = how;
        plugged_ = false;
        blocksAtUnplug_ = blocks_;
        opensAtUnplug_ = opens_;
    }
    void plugIn()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plugged_ = true;
    }

    template <typename Pred> bool waitFor(Pred pred)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return pred(*this); });
    }

    int blocks_ = 0;
    int opens_ = 0;
    int blocksAtUnplug_ = 0;
    int opensAtUnplug_ = 0;
    bool open_ = true; // handed over open, as the capture code does
    bool openedTwice_ = false;
    bool usedClosed_ = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool plugged_ = true;
    bool broken_ = false;
    Breakage breakage_ = Breakage::ReportsAnError;
    int next_ = 0;
};

// What a reader tells, in order; whether the input is out after each.
struct Told {
    std::mutex mutex;
    std::string text;
    std::vector<bool> out;

    vantrel::SoundReader::Tell tell()
    {
        return [this](const std::string &line, bool isOut) {
            std::lock_guard<std::mutex> lock(mutex);
            text += line + "\n";
            out.push_back(isOut);
        };
    }
};

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(SoundReaderTest, AnInputThatFailsOrFallsSilentIsOpenedAgainUntilItDeliversAgain)
{
    struct Case {
        Breakage how;
        const char *why; // what the log must give as the reason
    };
    const Case cases[] = {
        {Breakage::ReportsAnError, "stopped: device unplugged"},
        {Breakage::ReadFails, "stopped: read failed"},
        {Breakage::DeliversNothing, "stopped: nothing delivered for"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Told told;
        ScriptedInput input;
        std::atomic<bool> stop{false};
        std::mutex heardMutex;
        std::vector<int16_t> heard; // the first sample of each block delivered
        vantrel::SoundReader::Timing timing;
        timing.stall = std::chrono::milliseconds(100);
        timing.retry = std::chrono::milliseconds(5);
        vantrel::SoundReader reader(input, "USB card", kChannels, kFrames, timing, told.tell());
        std::thread thread([&] {
            reader.run(
                stop, [](long) { return true; },
                [&](const int16_t *x, long frames) {
                    ASSERT_EQ(frames, kFrames);
                    std::lock_guard<std::mutex> lock(heardMutex);
                    heard.push_back(x[0]);
                });
        });

        ASSERT_TRUE(input.waitFor([](auto &in) { return in.blocks_ >= 5; }));
        input.unplug(c.how);
        // Tried again and again while it is away...
        ASSERT_TRUE(input.waitFor([](auto &in) { return in.opens_ >= in.opensAtUnplug_ + 3; }));
        // ...and taken up again once it is back.
        input.plugIn();
        ASSERT_TRUE(input.waitFor([](auto &in) { return in.blocks_ >= in.blocksAtUnplug_ + 5; }));
        // Unplugged again, and stopped while it is away: the reader must end.
        input.unplug(c.how);
        ASSERT_TRUE(input.waitFor([](auto &in) { return in.opens_ >= in.opensAtUnplug_ + 1; }));
        stop = true;
        thread.join();

        EXPECT_FALSE(input.openedTwice_) << "opened again without being closed";
        EXPECT_FALSE(input.usedClosed_) << "read while closed";
        {
            // Everything read reached the listeners, once and in order.
            std::lock_guard<std::mutex> lock(heardMutex);
            ASSERT_EQ(static_cast<int>(heard.size()), input.blocks_);
            for (size_t i = 0; i < heard.size(); ++i)
                ASSERT_EQ(heard[i], static_cast<int16_t>(i % 30000)) << "block " << i;
        }
        // Each outage is told once when it starts and once when it ends (the
        // second ends with the stop), however many tries it took, and the
        // new reason of a failed reopening once.
        const std::string &log = told.text;
        EXPECT_EQ(count(log, "Sound input \"USB card\" stopped: "), 2) << log;
        EXPECT_EQ(count(log, c.why), 2) << log;
        EXPECT_EQ(count(log, "Sound input \"USB card\" works again after"), 1) << log;
        EXPECT_EQ(count(log, "still out: no such device"), 2) << log;
        EXPECT_EQ(told.out, (std::vector<bool>{true, true, false, true, true})) << log;
    }
}

// An input that cannot be opened at all when a decoder starts on it (another
// program holds it, or it is not back yet) is tried until it opens, and
// is then read like any other.
TEST(SoundReaderTest, AnInputThatCannotBeOpenedAtFirstIsTriedUntilItOpens)
{
    Told told;
    ScriptedInput input(Breakage::ReportsAnError);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    vantrel::SoundReader::Timing timing;
    timing.retry = std::chrono::milliseconds(5);
    vantrel::SoundReader reader(input, "USB card", kChannels, kFrames, timing, told.tell());
    std::thread thread([&] {
        reader.run(
            stop, [](long) { return true; }, [&](const int16_t *, long) { ++delivered; }, "device busy");
    });
    ASSERT_TRUE(input.waitFor([](auto &in) { return in.opens_ >= 2; }));
    EXPECT_EQ(delivered.load(), 0);
    input.plugIn();
    ASSERT_TRUE(input.waitFor([](auto &in) { return in.blocks_ >= 3; }));
    stop = true;
    thread.join();
    EXPECT_FALSE(input.openedTwice_);
    EXPECT_FALSE(input.usedClosed_);
    const std::string &log = told.text;
    EXPECT_EQ(count(log, "stopped"), 0) << log;
    EXPECT_EQ(count(log, "Sound input \"USB card\" still out: no such device"), 1) << log;
    EXPECT_EQ(count(log, "Sound input \"USB card\" works again after"), 1) << log;
}
