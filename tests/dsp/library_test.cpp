// The interface contract of the decoding library as the application relies
// on it: playback status, the order of status and end line, ticks, aborts,
// queued recordings, whole text lines, settings, bad arguments and the log.
#include "alecodec.h"
#include "alegen_lib.h"
#include "dsp_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace dsptest;

namespace {

std::vector<int16_t> toInt16(const std::vector<float> &x)
{
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i]), -32768L, 32767L));
    return out;
}

// A recording of the given words starting at 0.5 s, at 8 kHz.
std::vector<int16_t> recording(const std::vector<std::string> &words, double snrDb = 99, double length = 0,
                               uint64_t seed = 1)
{
    // A word that does not parse fails the test through EXPECT_TRUE but is still pushed as 0, so
    // the recording is built either way. `length` is the whole recording's length in seconds,
    // which is what the expected end times below rest on.
    std::vector<uint32_t> w;
    for (auto &t : words) {
        uint32_t v = 0;
        EXPECT_TRUE(vantrel::parseWordText(t, v)) << t;
        w.push_back(v);
    }
    alegen::Options opt;
    opt.snrDb = snrDb;
    opt.length = length;
    opt.seed = seed;
    return toInt16(alegen::generate({{0.5, w}}, opt));
}

// Reading the log also empties it, so a bare call before a step discards older messages and the
// next call returns what was logged in between. The 'x' fill makes the result depend on the
// library writing its own terminator.
std::string syslogText()
{
    std::vector<char> buf(VANTRELDSP_SYSLOG_BUFFER_SIZE, 'x');
    get_syslog_text(buf.data());
    return std::string(buf.data());
}

// Indexed by Line::code, so text() may be called for codes 0 to 7 alone. Ticks (8) and end lines
// (9) would index past the array; callers go through Poller::words() or sort those codes out
// first.
const char *kNames[] = {"DATA", "THRU", "TO", "TWAS", "FROM", "TIS", "CMD", "REP"};
std::string text(const Line &l)
{
    return std::string(kNames[l.code]) + " " + l.word;
}

// These settings take no decoder index, so a value left behind reaches later tests: whoever
// changes them calls this at the end. Judging by the uses below, the third argument clears the
// decoders, the fourth is the minimum signal, the fifth the character filter and the sixth the
// maximum BER.
void applyDefaults()
{
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
}

} // namespace

TEST(LibraryTest, IdleDecoderReportsZerosAndNoText)
{
    const int64_t dec = 0;
    settle(dec);
    Status s = status(dec);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.total, 0);
    EXPECT_EQ(s.progress, 0);
    EXPECT_TRUE(readLines(dec).empty());
    unsigned char tones[VANTRELDSP_TONE_DATA_SIZE];
    // The output blocks are filled with a non-zero pattern first, so a zero found afterwards was
    // written by the library and was not there by chance.
    std::memset(tones, 0xEE, sizeof tones);
    GetAleToneData(dec, tones);
    EXPECT_TRUE(std::all_of(std::begin(tones), std::end(tones), [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(GetAcarsInputVolume(dec), 0);
    // A device that is not there still gets its blocks written whole.
    unsigned char info[1024];
    char devName[1024];
    std::memset(info, 0xEE, sizeof info);
    std::memset(devName, 'x', sizeof devName);
    GetSoundDeviceInfo(-1, info, devName);
    EXPECT_TRUE(std::all_of(std::begin(info), std::end(info), [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(devName[0], '\0');
}

TEST(LibraryTest, StatusFollowsThePlaybackAndTheEndLineComesLast)
{
    const int64_t dec = 1;
    settle(dec);
    applyDefaults();
    auto rec = recording({"TO SAM", "TIS JOE"}, 99, 60.0);
    const uint64_t start = 1704164645;
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, start);
    // An interval of 0 polls as fast as the thread can, so that many reports fall inside the
    // playback and the progress check has a series to compare.
    Poller p{dec};
    ASSERT_TRUE(p.until(1, std::chrono::milliseconds(0)));
    // Every report while playing carries the whole size and a progress that
    // never goes back; the first call already reports the playback.
    ASSERT_TRUE(p.statuses.front().playing());
    int32_t lastProgress = 0;
    size_t playing = 0;
    for (auto &s : p.statuses) {
        EXPECT_EQ(s.result, 0);
        // Reports taken after the playback are skipped, since their zero progress would look like
        // a step backwards.
        if (!s.playing())
            continue;
        ++playing;
        EXPECT_EQ(s.total, static_cast<int32_t>(rec.size()));
        EXPECT_GE(s.progress, lastProgress);
        EXPECT_LE(s.progress, s.total);
        lastProgress = s.progress;
    }
    // The end line arrived only after a report that no longer showed it playing.
    EXPECT_FALSE(p.statuses.back().playing());
    EXPECT_LT(playing, p.statuses.size());
    auto words = p.words();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(text(words[0]), "TO SAM");
    EXPECT_EQ(text(words[1]), "TIS JOE");
    EXPECT_EQ(p.lines.back().code, 9);
    // The first 13 characters are the 12-character time and the code digit: 1704164645 plus 60
    // seconds gives "1704164705.0", followed by 9 for the end line.
    EXPECT_EQ(p.lines.back().raw.substr(0, 13), "1704164705.09");
    int ticks = 0;
    for (auto &l : p.lines)
        ticks += l.code == 8;
    EXPECT_GE(ticks, 60);
    EXPECT_EQ(p.ends, 1);
    // Nothing more follows.
    p.pollOnce();
    // `ends` accumulates over polls, so an end line delivered a second time would raise it to 2
    // here.
    EXPECT_EQ(p.ends, 1);
}

// Kept at namespace scope because the handler given to std::atexit is a plain function pointer and
// cannot capture the directory. It has to be set before that handler can run.
std::filesystem::path g_madeLocales;

// A numeric locale that writes a decimal comma, made for the test when the
// system has none: nullptr when it cannot be had.
const char *commaLocale()
{
    // The search runs once per process; its result is held in a static string, so the returned
    // pointer stays valid. An empty string stands for failure and is turned into nullptr on
    // return.
    static const std::string made = [] {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name)) {
                // A successful probe has already switched the process to that locale, so it is
                // undone here; the caller makes the switch itself.
                std::setlocale(LC_NUMERIC, "C");
                return std::string(name);
            }
        // The process id in the name keeps test processes running at the same time from writing
        // into, or removing, each other's directory.
        const auto dir = std::filesystem::temp_directory_path() / ("vantrel-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        g_madeLocales = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_madeLocales, ignored);
        });
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                                    "' >/dev/null 2>&1";
        // A non-zero result alone does not count as failure, because localedef can report warnings
        // and still write the locale. It is given up only when the output is missing as well.
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8"))
            return std::string();
        ::setenv("LOCPATH", dir.c_str(), 1);
        // With LOCPATH set to the new directory, setlocale can find the locale by this name.
        // Whether it really loads and writes a comma is left to the caller to check.
        return std::string("de_DE.UTF-8");
    }();
    return made.empty() ? nullptr : made.c_str();
}

// A Qt application takes the user's locale, numbers included, and the
// library runs inside it: where the locale writes a decimal comma, the
// times of the text lines must still read as the application reads them.
TEST(LibraryTest, TextLinesKeepTheirDecimalPointInAnyLocale)
{
    const char *comma = commaLocale();
    if (!comma || !std::setlocale(LC_NUMERIC, comma))
        GTEST_SKIP() << "no locale with a decimal comma can be had here";
    // The locale belongs to the whole process. Restoring it in a destructor covers the early
    // returns that a failing ASSERT makes, so later tests do not inherit the comma.
    struct Restore {
        ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    char probe[16];
    // Without this probe the test could pass in a locale that writes a point anyway, and would
    // then prove nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale does not write a decimal comma";

    const int64_t dec = 2;
    settle(dec);
    applyDefaults();
    auto rec = recording({"TO SAM"}, 99, 3.0);
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1704164645);
    Poller p{dec};
    ASSERT_TRUE(p.until(1, std::chrono::milliseconds(0)));
    ASSERT_EQ(p.words().size(), 1u);
    // The raw text is compared, not Line::time: readLines fills that with std::atof, which follows
    // the same locale and would stop at the point.
    for (const Line &l : p.lines)
        EXPECT_EQ(l.raw.substr(10, 1), ".") << l.raw;
    EXPECT_EQ(p.lines.back().raw.substr(0, 12), "1704164648.0");
    // The word starts at 0.5 s and lasts 392 ms, so its time falls within the first second and the
    // digits before the point equal the start time.
    EXPECT_EQ(p.words()[0].raw.substr(0, 11), "1704164645.");
}

TEST(LibraryTest, ShortRecordingIsSeenPlayingBeforeItsEndLine)
{
    // Shorter than one 250 ms poll: decoded long before the first status
    // call, which must still report it playing, and its end line only after
    // the next call reports it gone.
    const int64_t dec = 2;
    settle(dec);
    std::vector<int16_t> rec(1200, 0);
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Status first = status(dec);
    EXPECT_TRUE(first.playing());
    EXPECT_EQ(first.total, 1200);
    auto before = readLines(dec);
    EXPECT_TRUE(std::none_of(before.begin(), before.end(), [](const Line &l) { return l.code == 9; }));
    // Normally decoded by now; a loaded machine may take longer, and until
    // then each call still reports it playing.
    Status second = status(dec);
    // Waits up to 6000 times 10 ms, one minute. Text is read before the next status, so it belongs
    // to a report that still said playing and must hold no end line. An end line in the last such
    // read would leave `after` without one, which the checks below catch.
    for (int i = 0; i < 6000 && second.playing(); ++i) {
        EXPECT_TRUE(std::none_of(before.begin(), before.end(), [](const Line &l) { return l.code == 9; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        before = readLines(dec);
        second = status(dec);
    }
    EXPECT_FALSE(second.playing());
    EXPECT_EQ(second.result, 0);
    auto after = readLines(dec);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().code, 9);
    // 1200 samples at 8000 Hz last 0.15 s, which the single decimal of the time field shows as .1.
    EXPECT_EQ(after.back().raw.substr(0, 12), "1700000000.1");
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const Line &l) { return l.code == 9; }), 1);
}

TEST(LibraryTest, SecondRecordingWaitsWithItsOwnEndLine)
{
    const int64_t dec = 4;
    settle(dec);
    applyDefaults();
    // The two lengths differ on purpose: 24000 and 20000 samples let the reported total tell which
    // recording is playing.
    auto first = recording({"TO SAM"}, 99, 3.0);
    auto second = recording({"TIS JOE"}, 99, 2.5);
    DecodeAleAudio(static_cast<int64_t>(first.size()), first.data(), 8000, dec, 1000000000);
    DecodeAleAudio(static_cast<int64_t>(second.size()), second.data(), 8000, dec, 2000000000);
    Poller p{dec};
    ASSERT_TRUE(p.until(2, std::chrono::milliseconds(0)));
    // Reports: the first recording, then the second, then idle.
    std::vector<int32_t> totals;
    // Runs of equal totals are folded into one entry, leaving the changes: 24000, 20000, 0. A
    // report of idle between the two recordings would add another 0 and fail the comparison.
    for (auto &s : p.statuses)
        if (totals.empty() || totals.back() != s.total)
            totals.push_back(s.total);
    EXPECT_EQ(totals, (std::vector<int32_t>{static_cast<int32_t>(first.size()),
                                            static_cast<int32_t>(second.size()), 0}));
    // Lines: the first recording's, its end, the second's, its end.
    std::vector<std::string> seq;
    // Ticks are left out because their number is not the point here. The start times 1000000000
    // and 2000000000 differ in the first four digits, which is enough to tie each end line to its
    // recording.
    for (auto &l : p.lines)
        if (l.code != 8)
            seq.push_back(l.code == 9 ? "END " + l.raw.substr(0, 4) : text(l));
    EXPECT_EQ(seq, (std::vector<std::string>{"TO SAM", "END 1000", "TIS JOE", "END 2000"}));
    for (auto &l : p.lines) {
        if (l.code == 8 || l.code == 9) {
            EXPECT_EQ(l.raw.substr(13), "   00");
        }
    }
}

TEST(LibraryTest, AbortDiscardsCurrentAndQueuedRecordings)
{
    const int64_t dec = 5;
    settle(dec);
    // Ten minutes each: still playing when the abort comes.
    std::vector<int16_t> longRec(10 * 60 * 48000, 0);
    DecodeAleAudio(static_cast<int64_t>(longRec.size()), longRec.data(), 48000, dec, 1700000000);
    DecodeAleAudio(static_cast<int64_t>(longRec.size()), longRec.data(), 48000, dec, 1700001000);
    EXPECT_TRUE(status(dec).playing());
    AbortAleRecordingDecode(dec);
    EXPECT_FALSE(status(dec).playing());
    // Gives decoding that was under way at the abort time to finish, so that any late end line
    // would show up in the polls that follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Poller p{dec};
    for (int i = 0; i < 5; ++i)
        p.pollOnce();
    EXPECT_EQ(p.ends, 0);
    for (auto &s : p.statuses)
        EXPECT_FALSE(s.playing());
    // The decoder takes the next recording as usual.
    std::vector<int16_t> shortRec(4000, 0);
    DecodeAleAudio(static_cast<int64_t>(shortRec.size()), shortRec.data(), 8000, dec, 1700002000);
    // The same poller goes on, so this relies on `ends` still being 0 after the abort. The 4000
    // samples last 0.5 s, hence the .5 in the end time.
    ASSERT_TRUE(p.until(1));
    EXPECT_EQ(p.lines.back().raw.substr(0, 12), "1700002000.5");
}

TEST(LibraryTest, TextIsHandedOverInWholeLinesWithinTheMaximum)
{
    const int64_t dec = 6;
    settle(dec);
    std::vector<int16_t> rec(8000 * 5, 0); // five seconds: a few ticks and the end line
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
    // Reported playing until it is decoded (at once on a quiet machine, later
    // on a loaded one), then gone: the end line is readable.
    Status s = status(dec);
    for (int i = 0; i < 6000 && s.playing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = status(dec);
    }
    ASSERT_FALSE(s.playing());
    char buf[64];
    // A line with its CR takes 19 bytes, so a maximum of 18 has room for none. The call must
    // return 0 and leave the line waiting; the count of six lines below would show a loss.
    EXPECT_EQ(ReadAcarsDecodeText(buf, 18, dec), 0);
    EXPECT_EQ(ReadAcarsDecodeText(buf, 0, dec), 0);
    std::string all;
    for (;;) {
        // 40 bytes hold two lines (38) but not a third, and the two spare bytes must not be filled
        // with part of one. Stopping at the first 0 is sound because decoding has already ended.
        int64_t n = ReadAcarsDecodeText(buf, 40, dec);
        ASSERT_TRUE(n == 0 || n == 19 || n == 38) << n;
        if (n == 0)
            break;
        all.append(buf, static_cast<size_t>(n));
    }
    ASSERT_EQ(all.size() % 19, 0u);
    EXPECT_GE(all.size() / 19, 6u); // ticks 0..4 s and the end line
    EXPECT_EQ(all.substr(all.size() - 19, 13), "1700000005.09");
    EXPECT_EQ(all.find('\n'), std::string::npos);
}

TEST(LibraryTest, InvalidArgumentsAreIgnoredAndLogged)
{
    syslogText();
    unsigned char a[32], b[32];
    std::memset(a, 0xEE, sizeof a);
    std::memset(b, 0xEE, sizeof b);
    EXPECT_LT(GetAleStatus(-1, a, b), 0);
    EXPECT_TRUE(std::all_of(std::begin(a), std::end(a), [](unsigned char c) { return c == 0; }));
    EXPECT_LT(GetAleStatus(25, a, b), 0);
    EXPECT_LT(GetAleStatus(0, nullptr, b), 0);
    char buf[64];
    EXPECT_EQ(ReadAcarsDecodeText(buf, 40000, 25), 0);
    EXPECT_EQ(ReadAcarsDecodeText(nullptr, 40000, 0), 0);
    EXPECT_EQ(ReadAcarsDecodeText(buf, -5, 0), 0);
    int16_t s[4] = {};
    // The first two calls name decoder 0, which exists, so the status check after them shows that
    // a bad buffer or length starts no playback there.
    DecodeAleAudio(4, nullptr, 8000, 0, 0);
    DecodeAleAudio(-4, s, 8000, 0, 0);
    DecodeAleAudio(4, s, 8000, -1, 0);
    EXPECT_FALSE(status(0).playing());
    unsigned char tones[VANTRELDSP_TONE_DATA_SIZE];
    std::memset(tones, 0xEE, sizeof tones);
    GetAleToneData(99, tones);
    EXPECT_EQ(tones[479], 0);
    // The calls here without an expectation have one requirement: to return normally when given a
    // null pointer or an index that does not exist.
    GetAleToneData(0, nullptr);
    SetAleAudioDisplayBuf(nullptr, 0);
    std::vector<char> display(VANTRELDSP_DISPLAY_BUFFER_SIZE);
    SetAleAudioDisplayBuf(display.data(), 30);
    AbortAleRecordingDecode(-3);
    SetAcarsParity(1, 77);
    EXPECT_EQ(GetAcarsGoodPackets(-1), 0);
    EXPECT_EQ(GetAcarsBadPackets(25), 0);
    ResetAcarsGoodBadPackets(100);
    EXPECT_EQ(GetAcarsInputVolume(25), 0);
    StartAleSoundInput(0, 25, 0);
    StopAleSoundInput(-1);
    GetSoundDeviceInfo(0, nullptr, nullptr);
    get_syslog_text(nullptr);
    std::string log = syslogText();
    EXPECT_NE(log.find("GetAleStatus: decoder index -1"), std::string::npos) << log;
    EXPECT_NE(log.find("DecodeAleAudio: null buffer"), std::string::npos);
    EXPECT_NE(log.find("ReadAcarsDecodeText: negative maximum"), std::string::npos);
}

TEST(LibraryTest, ARecordingThatCannotBeDecodedStillEndsWithItsEndLine)
{
    // Whoever waits for the recording's end must not wait for ever.
    const int64_t dec = 7;
    std::vector<int16_t> rec(4000, 100);
    for (int64_t rate : {0, 800, 999, 768001}) {
        SCOPED_TRACE(rate);
        settle(dec);
        syslogText();
        DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), rate, dec, 1700000000);
        Poller p{dec};
        ASSERT_TRUE(p.until(1));
        EXPECT_TRUE(p.statuses.front().playing());
        ASSERT_EQ(p.lines.size(), 1u);
        // The end line carries the start time itself, as if the recording had no length, and it is
        // the one line delivered: no ticks come before it.
        EXPECT_EQ(p.lines[0].raw, "1700000000.09   00");
        EXPECT_NE(syslogText().find("sample rate " + std::to_string(rate) + " Hz not supported"),
                  std::string::npos);
    }
    // The decoder plays the next recording as usual.
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000100);
    Poller p{dec};
    ASSERT_TRUE(p.until(1));
    EXPECT_EQ(p.lines.back().raw.substr(0, 13), "1700000100.59");
}

TEST(LibraryTest, AStartBeyondTheLineFormatIsTakenAsItsLatestTime)
{
    // From 2^53 seconds on, adding a second to a double changes nothing.
    const int64_t dec = 8;
    std::vector<int16_t> rec(2 * 8000, 0);
    // 10000000000 is the first start with eleven digits, which would make a line longer than its
    // 18 characters. The largest uint64_t covers the far end of the argument's range.
    for (uint64_t start : {uint64_t(1) << 53, ~uint64_t(0), uint64_t(10000000000)}) {
        SCOPED_TRACE(start);
        settle(dec);
        syslogText();
        DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, start);
        Poller p{dec};
        ASSERT_TRUE(p.until(1));
        EXPECT_EQ(p.lines.back().raw, "9999999999.99   00");
        // Ticks from 9999999999 on, each second once.
        EXPECT_EQ(std::count_if(p.lines.begin(), p.lines.end(), [](const Line &l) { return l.code == 8; }),
                  3);
        EXPECT_NE(syslogText().find("start time " + std::to_string(start) + " is beyond"), std::string::npos);
    }
    // When the tests run in file order in one process, later ones start recordings again without
    // any set-up call, so the decoders have to remain usable after this.
    QuitAleStuff();
}

TEST(LibraryTest, LogComesInWholeLinesAndItsBacklogIsBounded)
{
    syslogText();
    // The index runs from -1 to -20000, giving each line its own number. At about 80 bytes a line
    // this is roughly 1.6 MB, well over the 1.1 MB allowed below.
    for (int i = 0; i < 20000; ++i)
        GetAcarsGoodPackets(-1 - i); // each call logs one line of about 80 bytes
    std::string log = syslogText();
    EXPECT_LE(log.size(), 1100000u);
    EXPECT_GE(log.size(), 900000u);
    EXPECT_EQ(log.back(), '\n');
    EXPECT_NE(log.find("older lines dropped"), std::string::npos);
    // The newest lines survive, the oldest went.
    EXPECT_NE(log.find("index -20000 "), std::string::npos);
    // The space after the number matters: without it "index -1" would also match -10 or -19999,
    // which may well have survived.
    EXPECT_EQ(log.find("index -1 "), std::string::npos);
    EXPECT_EQ(syslogText(), "");
}

TEST(LibraryTest, SettingsBoundQualityAndCharacters)
{
    const int64_t dec = 7;
    settle(dec);
    // "TO sam" lies outside Basic 38; the CMD word passes whatever it holds.
    auto rec = recording({"TO sam", "CMD a~b", "TIS JOE"}, 99, 3.5);
    // Waits for the end line before returning, so the next change of settings cannot affect a
    // recording that is still being decoded.
    auto run = [&](int filter, int maxBer) {
        SetAleSettings(10000, 30, 0, 1000, filter, maxBer);
        DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
        Poller p{dec};
        EXPECT_TRUE(p.until(1));
        std::vector<std::string> w;
        for (auto &l : p.words())
            w.push_back(text(l));
        return w;
    };
    EXPECT_EQ(run(1, 48), (std::vector<std::string>{"CMD a~b", "TIS JOE"}));
    EXPECT_EQ(run(0, 48), (std::vector<std::string>{"TO sam", "CMD a~b", "TIS JOE"}));

    // In noise some votes disagree: a maximum BER of 0 drops those words.
    auto noisy = recording({"TO SAM", "TIS JOE", "TO SAM", "TIS JOE"}, -3, 3.0, 5);
    SetAleSettings(10000, 30, 0, 1000, 1, 48);
    DecodeAleAudio(static_cast<int64_t>(noisy.size()), noisy.data(), 8000, dec, 1700000000);
    Poller all{dec};
    ASSERT_TRUE(all.until(1));
    ASSERT_EQ(all.words().size(), 4u);
    int clean = 0;
    for (auto &l : all.words())
        clean += l.quality == 0;
    // At least one word must have a quality other than 0, or the strict run would have nothing to
    // drop.
    ASSERT_LT(clean, 4);
    SetAleSettings(10000, 30, 1, 1000, 1, 0);
    DecodeAleAudio(static_cast<int64_t>(noisy.size()), noisy.data(), 8000, dec, 1700000000);
    Poller strict{dec};
    ASSERT_TRUE(strict.until(1));
    EXPECT_EQ(static_cast<int>(strict.words().size()), clean);
    for (auto &l : strict.words())
        EXPECT_EQ(l.quality, 0);

    // A minimum signal above the tone's power drops everything.
    SetAleSettings(10000, 30, 0, 500000000, 1, 48);
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
    Poller quiet{dec};
    ASSERT_TRUE(quiet.until(1));
    EXPECT_TRUE(quiet.words().empty());
    applyDefaults();
}

TEST(LibraryTest, WordHoldingACarriageReturnIsNeverPassedOn)
{
    const int64_t dec = 8;
    settle(dec);
    // The character filter is switched off, so that dropping the word cannot be put down to it. CR
    // ends a text line, and a word holding one would break the line in two for the reader.
    SetAleSettings(10000, 30, 0, 1000, 0, 48);
    const char cr[3] = {'A', '\r', 'B'};
    uint32_t bad = vantrel::makeWord(vantrel::kCmd, cr), good = 0;
    ASSERT_TRUE(vantrel::parseWordText("TIS JOE", good));
    alegen::Options opt;
    auto rec = toInt16(alegen::generate({{0.5, {bad, good}}}, opt));
    // This counter takes no decoder index and is not reset here, so the test compares the change
    // and not the value.
    const int64_t lost = GetNumberOfLostPackets();
    syslogText();
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
    Poller p{dec};
    ASSERT_TRUE(p.until(1));
    ASSERT_EQ(p.words().size(), 1u);
    EXPECT_EQ(text(p.words()[0]), "TIS JOE");
    EXPECT_EQ(GetNumberOfLostPackets(), lost + 1);
    EXPECT_NE(syslogText().find("carriage return"), std::string::npos);
    applyDefaults();
}

TEST(LibraryTest, DisplayBufferToneDataAndCountersFollowThePlayback)
{
    const int64_t dec = 9;
    settle(dec);
    applyDefaults();
    std::vector<unsigned char> display(VANTRELDSP_DISPLAY_BUFFER_SIZE, 0xEE);
    SetAleAudioDisplayBuf(display.data(), static_cast<int32_t>(dec));
    EXPECT_EQ(display[0], 0); // cleared when registered
    ResetAcarsGoodBadPackets(static_cast<int32_t>(dec));
    // The trace spans the last 30,000 samples: the end of the transmission
    // and the second of silence after it.
    std::vector<std::string> words(40, "TO SAM");
    auto rec = recording(words, 99);
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
    Poller p{dec};
    ASSERT_TRUE(p.until(1, std::chrono::milliseconds(0)));
    EXPECT_EQ(p.words().size(), 40u);
    EXPECT_EQ(GetAcarsGoodPackets(static_cast<int32_t>(dec)), 40);
    EXPECT_TRUE(std::any_of(display.begin(), display.begin() + 1000, [](unsigned char c) { return c > 0; }));
    EXPECT_TRUE(std::all_of(display.begin() + 1000, display.end(), [](unsigned char c) { return c == 0; }));
    ResetAcarsGoodBadPackets(static_cast<int32_t>(dec));
    EXPECT_EQ(GetAcarsGoodPackets(static_cast<int32_t>(dec)), 0);
}

TEST(LibraryTest, DecodersWorkSideBySide)
{
    const std::vector<std::vector<std::string>> calls = {
        {"TO SAM", "TIS JOE"}, {"TO JOE", "TIS SAM"}, {"THRU K7A", "TWAS XYZ"}, {"FROM 123", "CMD AMD"}};
    applyDefaults();
    // The recordings are made before the first is started, so the decoders start close together
    // and overlap. Each gets its own seed, and thus different noise at 0 dB.
    std::vector<std::vector<int16_t>> recs;
    for (size_t i = 0; i < calls.size(); ++i) {
        settle(static_cast<int64_t>(10 + i));
        recs.push_back(recording(calls[i], 0, 4.0, 20 + i));
    }
    for (size_t i = 0; i < calls.size(); ++i)
        DecodeAleAudio(static_cast<int64_t>(recs[i].size()), recs[i].data(), 8000,
                       static_cast<int64_t>(10 + i), 1700000000 + 100 * i);
    std::vector<Poller> pollers;
    for (size_t i = 0; i < calls.size(); ++i)
        pollers.emplace_back(static_cast<int64_t>(10 + i));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Decoders that have finished are still polled until the last one is done, so a second end
    // line would raise `ends` to 2 and fail the check below.
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(pollers.begin(), pollers.end(), [](const Poller &p) { return p.ends < 1; }))
        for (auto &p : pollers)
            p.pollOnce();
    for (size_t i = 0; i < calls.size(); ++i) {
        ASSERT_EQ(pollers[i].ends, 1) << "decoder " << 10 + i;
        std::vector<std::string> got;
        for (auto &l : pollers[i].words())
            got.push_back(text(l));
        EXPECT_EQ(got, calls[i]);
        // Each start lies 100 s after the previous one and each recording lasts 4 s: decoder 12 (i
        // = 2) must end at 1700000204. A mix-up between decoders would show in the time.
        EXPECT_EQ(pollers[i].lines.back().raw.substr(0, 10), std::to_string(1700000004 + 100 * i));
    }
}

TEST(LibraryTest, ParitySuppressionDropsWordsOnlySoftDecisionsRecovered)
{
    const int64_t dec = 14;
    settle(dec);
    applyDefaults();
    uint32_t word = 0;
    ASSERT_TRUE(vantrel::parseWordText("TIS JOE", word));
    // Copies two and three share four errors in the A half: the vote keeps
    // them, so only the soft decision recovers the word (quality 48).
    auto bits = vantrel::interleave(word);
    std::vector<uint8_t> all;
    for (int copy = 0; copy < 3; ++copy)
        all.insert(all.end(), bits.begin(), bits.end());
    // Each copy is 49 bits long, so offsets 49 and 98 hit the same positions in copies two and
    // three. Copy one stays right but is outvoted two to one at those four bits.
    for (int f : {0, 2, 4, 6}) {
        all[49 + f] ^= 1;
        all[98 + f] ^= 1;
    }
    std::vector<int16_t> rec(4000, 0);
    double phase = 0;
    // The 147 bits are sent three at a time as 49 tones of 64 samples, 8 ms each at 8000 Hz. The
    // phase runs on from tone to tone, which avoids jumps in the signal.
    for (int s = 0; s < 49; ++s) {
        int tone = vantrel::bitsToTone((all[3 * s] << 2) | (all[3 * s + 1] << 1) | all[3 * s + 2]);
        for (int i = 0; i < 64; ++i) {
            phase += 2 * M_PI * vantrel::toneHz(tone) / 8000.0;
            rec.push_back(static_cast<int16_t>(std::lround(8000 * std::sin(phase))));
        }
    }
    rec.resize(rec.size() + 8000, 0);
    auto run = [&](int suppress) {
        SetAcarsParity(suppress, dec);
        // Resetting the counters for each run makes the good and bad counts checked below belong
        // to that run alone.
        ResetAcarsGoodBadPackets(static_cast<int32_t>(dec));
        DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
        Poller p{dec};
        EXPECT_TRUE(p.until(1));
        return p.words();
    };
    auto kept = run(0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(text(kept[0]), "TIS JOE");
    EXPECT_EQ(kept[0].quality, 48);
    EXPECT_EQ(GetAcarsGoodPackets(static_cast<int32_t>(dec)), 1);
    auto suppressed = run(1);
    // Passing means that this loop has nothing to visit; otherwise it names each word that got
    // through.
    for (auto &l : suppressed)
        ADD_FAILURE() << "passed on: " << l.raw;
    EXPECT_GE(GetAcarsBadPackets(static_cast<int32_t>(dec)), 1);
    SetAcarsParity(0, dec);
}

TEST(LibraryTest, ClearingTheDecodersKeepsThePlaybackGoing)
{
    const int64_t dec = 15;
    settle(dec);
    applyDefaults();
    std::vector<uint32_t> w(3);
    ASSERT_TRUE(vantrel::parseWordText("TO SAM", w[0]));
    ASSERT_TRUE(vantrel::parseWordText("TIS JOE", w[1]));
    ASSERT_TRUE(vantrel::parseWordText("TO JOE", w[2]));
    alegen::Options opt;
    opt.length = 120;
    // One word comes early and two come 98 s later, so the clearing that follows the start at once
    // must neither lose words nor shift the times of those still to come.
    auto rec = toInt16(alegen::generate({{2.0, {w[0]}}, {100.0, {w[1], w[2]}}}, opt));
    DecodeAleAudio(static_cast<int64_t>(rec.size()), rec.data(), 8000, dec, 1700000000);
    SetAleSettings(10000, 30, 1, 1000, 1, 48); // clear while it plays
    Poller p{dec};
    ASSERT_TRUE(p.until(1));
    std::vector<std::string> got;
    for (auto &l : p.words())
        got.push_back(text(l));
    EXPECT_EQ(got, (std::vector<std::string>{"TO SAM", "TIS JOE", "TO JOE"}));
    ASSERT_EQ(p.words().size(), 3u);
    // The time marks the start of the word at 100 s, not its end at 100.392 s. The tolerance of
    // 0.11 allows one step of the single decimal in the text.
    EXPECT_NEAR(p.words()[1].time, 1700000100.0, 0.11);
    EXPECT_EQ(p.ends, 1);
}
