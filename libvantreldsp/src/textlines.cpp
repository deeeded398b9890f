#include "textlines.h"

#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrel {

std::string textLine(double unixTime, int code, const char word[3], int quality)
{
    // Twelve characters of Unix seconds with tenths, always starting with a
    // digit; out-of-range times are pinned rather than widening the field.
    // Written as integers: a program that loads the library may have set a
    // numeric locale (a Qt application takes the user's), and a decimal
    // comma there would make the field unreadable to its reader.
    const auto tenths = static_cast<long long>(std::floor(std::clamp(unixTime, 0.0, 9999999999.9) * 10.0 + 1e-6));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010lld.%lld", tenths / 10, tenths % 10);
    std::string line(buf, 12);
    line.push_back(static_cast<char>('0' + code));
    line.append(word, 3);
    char q[4];
    std::snprintf(q, sizeof q, "%02d", std::clamp(quality, 0, 99));
    line.append(q, 2);
    line.push_back('\r');
    return line;
}

void TextLines::collect(const std::vector<WordEvent> &words, int64_t horizon, const TimeOf &timeOf,
                        std::string &out, const Unsendable &unsendable)
{
    size_t w = 0;
    for (;;) {
        const bool haveWord = w < words.size();
        const bool haveTick = nextTick_ <= horizon;
        if (!haveWord && !haveTick)
            break;
        if (haveTick && (!haveWord || nextTick_ <= words[w].startSample)) {
            out += textLine(timeOf(nextTick_), 8, "   ", 0);
            nextTick_ += kDemodRate;
            continue;
        }
        const WordEvent &ev = words[w++];
        char chars[3];
        bool hasCr = false;
        for (int i = 0; i < 3; ++i) {
            chars[i] = static_cast<char>((ev.word >> (14 - 7 * i)) & 0x7F);
            hasCr = hasCr || chars[i] == '\r';
        }
        if (hasCr) {
            unsendable(ev);
            continue;
        }
        out += textLine(timeOf(ev.startSample), static_cast<int>(ev.word >> 21) & 7, chars, ev.quality);
    }
}

} // namespace vantrel
