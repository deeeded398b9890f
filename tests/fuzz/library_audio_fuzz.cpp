// The decoding library's C interface fed hostile recordings: any sample
// values, rates and lengths it accepts, under any settings. Each recording
// must come to its end line, the text must keep its line format, and the
// library must come back to idle.

#include "fuzz_check.h"
#include "vantreldsp.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Rates at and around the edges of what the library takes, and common ones.
constexpr int64_t Rates[] = {8000,   11025,  12000,  16000, 22050, 44100,  48000, 96000,
                             192000, 384000, 768000, 1000,  999,   768001, 0,     -44100};

void checkLine(const char *line)
{
    for (int i = 0; i < 12; ++i)
        FUZZ_CHECK((line[i] >= '0' && line[i] <= '9') || (i == 10 && line[i] == '.'));
    FUZZ_CHECK(line[12] >= '0' && line[12] <= '9');
    for (int i = 13; i < 16; ++i)
        FUZZ_CHECK(line[i] != '\r' && (line[i] & 0x80) == 0);
    FUZZ_CHECK(line[16] >= '0' && line[16] <= '4' && line[17] >= '0' && line[17] <= '9');
    FUZZ_CHECK(line[18] == '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t Header = 16;
    if (size < Header)
        return 0;
    static std::vector<char> syslog(VANTRELDSP_SYSLOG_BUFFER_SIZE);
    const uint8_t flags = data[0];
    const int64_t dec = flags & 1;
    const int64_t rate = (flags & 2) ? 1000 + int64_t(le32(data + 1) % 767001) : Rates[data[1] % 16];
    SetAleSettings(int32_t(le32(data + 5)) % 40000, int32_t(data[9]) - 8, flags & 4 ? 1 : 0,
                   int64_t(int32_t(le32(data + 10))), flags & 8 ? 1 : 0, int32_t(data[14]) - 8);
    SetAcarsParity(flags & 16 ? 1 : 0, dec);
    const uint64_t start = (flags & 32) ? 10000000000ull + data[15] : 1700000000ull + data[15];

    std::vector<int16_t> samples((size - Header) / 2);
    if (samples.empty())
        samples.push_back(0); // a count of 0 still comes with a buffer
    else
        std::memcpy(samples.data(), data + Header, samples.size() * sizeof(int16_t));
    const int64_t count = int64_t((size - Header) / 2);
    DecodeAleAudio(count, samples.data(), rate, dec, start);
    const bool queued = count > 0;

    int ends = 0;
    char text[19 * 200];
    uint8_t a[VANTRELDSP_STATUS_BLOCK_SIZE], b[VANTRELDSP_STATUS_BLOCK_SIZE];
    for (;;) {
        FUZZ_CHECK(GetAleStatus(dec, a, b) == 0);
        const bool playing = le32(a) != 0;
        if (playing)
            FUZZ_CHECK(le32(b) >= 1 && le32(b) <= le32(a));
        const int64_t got = ReadAcarsDecodeText(text, sizeof text, dec);
        FUZZ_CHECK(got >= 0 && got % 19 == 0);
        for (int64_t at = 0; at < got; at += 19) {
            checkLine(text + at);
            if (text[at + 12] == '9')
                ++ends;
        }
        if (!playing && got == 0 && (ends > 0 || !queued))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FUZZ_CHECK(ends == (queued ? 1 : 0));
    // No sound input here: nothing to tell of one, whatever the buffer.
    FUZZ_CHECK(GetAleInputNotice(dec, text, 1 + data[15] % 64) == 0);
    FUZZ_CHECK(GetAleInputNotice(dec, text, int64_t(data[15]) - 128) == (data[15] >= 129 ? 0 : -1));
    get_syslog_text(syslog.data());
    return 0;
}
