// Drives the library through its C functions the way the application does:
// status first, then text, on every poll.
#pragma once

#include "vantreldsp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace dsptest {

struct Line {
    std::string raw;
    double time = 0;
    int code = -1;
    std::string word;
    int quality = 0;
};

struct Status {
    int64_t result;
    int32_t total, progress;
    bool playing() const { return result >= 0 && total > 0 && progress > 0; }
};

inline int32_t le32(const unsigned char *p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

inline Status status(int64_t dec)
{
    unsigned char a[32], b[32];
    std::memset(a, 0xAA, sizeof a);
    std::memset(b, 0xAA, sizeof b);
    Status s{GetAleStatus(dec, a, b), le32(a), le32(b)};
    for (int i = 4; i < 32; ++i) {
        EXPECT_EQ(a[i], 0) << "block A byte " << i;
        EXPECT_EQ(b[i], 0) << "block B byte " << i;
    }
    return s;
}

// Reads the decoder's text and checks its form: whole 18-byte lines, each
// followed by CR.
inline std::vector<Line> readLines(int64_t dec, int64_t max = 40000)
{
    std::vector<char> buf(50000, 'x');
    int64_t n = ReadAcarsDecodeText(buf.data(), max, dec);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, max);
    EXPECT_EQ(n % 19, 0);
    std::vector<Line> lines;
    for (int64_t off = 0; off + 19 <= n; off += 19) {
        Line l;
        l.raw.assign(buf.data() + off, 18);
        EXPECT_EQ(buf[off + 18], '\r');
        EXPECT_EQ(l.raw.find('\r'), std::string::npos);
        EXPECT_EQ(l.raw.find('\n'), std::string::npos);
        EXPECT_TRUE(l.raw[0] >= '0' && l.raw[0] <= '9') << l.raw;
        l.time = std::atof(l.raw.substr(0, 12).c_str());
        l.code = l.raw[12] - '0';
        l.word = l.raw.substr(13, 3);
        l.quality = std::atoi(l.raw.substr(16, 2).c_str());
        lines.push_back(l);
    }
    return lines;
}

// Polls like the application (status, then text) until `ends` end lines have
// arrived or the time is up. Returns every line and records every status.
struct Poller {
    explicit Poller(int64_t decoder) : dec(decoder) {}
    int64_t dec;
    std::vector<Line> lines;
    std::vector<Status> statuses;
    int ends = 0;

    void pollOnce()
    {
        statuses.push_back(status(dec));
        for (auto &l : readLines(dec)) {
            ends += l.code == 9;
            lines.push_back(l);
        }
    }
    bool until(int wantedEnds, std::chrono::milliseconds interval = std::chrono::milliseconds(2),
               std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (ends < wantedEnds && std::chrono::steady_clock::now() < deadline) {
            pollOnce();
            std::this_thread::sleep_for(interval);
        }
        return ends >= wantedEnds;
    }
    std::vector<Line> words() const
    {
        std::vector<Line> w;
        for (auto &l : lines)
            if (l.code >= 0 && l.code <= 7)
                w.push_back(l);
        return w;
    }
};

// Brings a decoder back to idle with nothing waiting.
inline void settle(int64_t dec)
{
    AbortAleRecordingDecode(dec);
    for (int i = 0; i < 3; ++i) {
        status(dec);
        readLines(dec);
    }
}

} // namespace dsptest
