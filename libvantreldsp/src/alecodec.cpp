/*
 * Builds 24-bit words from a preamble and three characters, turns words into tones, and recovers
 * data bits from received halves. For sending, a word passes through halfA and halfB, interleave
 * and tripleTones. For receiving, a half's syndrome indexes a table of error patterns. That table
 * is computed with golayCheck, which has its own lookup table; both are filled on first use and
 * only read afterwards.
 */
#include "alecodec.h"

#include <cctype>
#include <vector>

namespace vantrel {

namespace {

// Parity rows of the generator matrix for data bits W1 (MSB) .. W12.
constexpr uint32_t kParityRows[12] = {0xAE3, 0xF92, 0xD2B, 0xC76, 0xCD9, 0x66D,
                                      0x337, 0xB78, 0x5BC, 0x2DE, 0xB8D, 0x5C7};

// There are 1 + 24 + 276 + 2024 = 2325 patterns of up to three wrong bits, so at least 1771 of the
// 4096 syndromes stay unclaimed and keep weight 0xFF.
struct SyndromeTable {
    // Error pattern (24 bits) for each syndrome; 0xFFFFFFFF where no pattern of
    // weight 3 or less gives it.
    std::vector<uint32_t> pattern;
    std::vector<uint8_t> weight;
    SyndromeTable() : pattern(4096, 0xFFFFFFFFu), weight(4096, 0xFF)
    {
        auto add = [this](uint32_t e, int w) {
            uint32_t s = syndromeOf(e);
            // The nested loops add some triples before later single bits, so this comparison, not
            // the loop order, keeps the lightest pattern.
            if (weight[s] > w) {
                weight[s] = static_cast<uint8_t>(w);
                pattern[s] = e;
            }
        };
        add(0, 0);
        for (int a = 0; a < 24; ++a) {
            add(1u << a, 1);
            for (int b = a + 1; b < 24; ++b) {
                add((1u << a) | (1u << b), 2);
                for (int c = b + 1; c < 24; ++c)
                    add((1u << a) | (1u << b) | (1u << c), 3);
            }
        }
    }
    // Zero for a valid codeword. A lone error in the lowest check bit gives 1, one in the lowest
    // data bit gives 0x5C7, the last parity row.
    static uint32_t syndromeOf(uint32_t v) { return golayCheck(v >> 12) ^ (v & 0xFFF); }
};

const SyndromeTable &syndromeTable()
{
    static const SyndromeTable table;
    return table;
}

} // namespace

int bitsToTone(int bits)
{
    // Undoes toneToBits: tone 4 has bits 4 ^ 2 = 6, and entry 6 is 4. Neighbouring tones differ in
    // one bit.
    static constexpr int inverse[8] = {0, 1, 3, 2, 7, 6, 4, 5};
    return inverse[bits & 7];
}

namespace {
uint32_t golayCheckSlow(uint32_t data12)
{
    uint32_t check = 0;
    for (int i = 0; i < 12; ++i)
        if (data12 & (0x800u >> i))
            check ^= kParityRows[i];
    return check;
}
} // namespace

uint32_t golayCheck(uint32_t data12)
{
    // The decoder asks for check bits dozens of times per candidate word.
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(4096);
        for (uint32_t d = 0; d < 4096; ++d)
            t[d] = static_cast<uint16_t>(golayCheckSlow(d));
        return t;
    }();
    return table[data12 & 0xFFF];
}

uint32_t golayEncodeHalf(uint32_t data12)
{
    data12 &= 0xFFF;
    return (data12 << 12) | golayCheck(data12);
}

GolayResult golayDecodeHalf(uint32_t received24)
{
    const SyndromeTable &t = syndromeTable();
    received24 &= 0xFFFFFF;
    uint32_t s = SyndromeTable::syndromeOf(received24);
    GolayResult r;
    // The result then keeps ok false and data12 0, so callers must test ok before using the data.
    if (t.weight[s] > 3)
        return r;
    r.ok = true;
    r.errors = t.weight[s];
    r.data12 = ((received24 ^ t.pattern[s]) >> 12) & 0xFFF;
    return r;
}

uint32_t golaySyndrome(uint32_t received24)
{
    return SyndromeTable::syndromeOf(received24 & 0xFFFFFF);
}

uint32_t golayPattern(uint32_t syndrome12)
{
    const SyndromeTable &t = syndromeTable();
    return t.weight[syndrome12 & 0xFFF] <= 3 ? t.pattern[syndrome12 & 0xFFF] : 0xFFFFFFFFu;
}

uint32_t halfA(uint32_t word24)
{
    return golayEncodeHalf((word24 >> 12) & 0xFFF);
}
uint32_t halfB(uint32_t word24)
{
    // The inversion must be undone before golayDecodeHalf, since an error-free half B would
    // otherwise have syndrome 0xFFF.
    return golayEncodeHalf(word24 & 0xFFF) ^ 0xFFF;
}

std::array<uint8_t, kBitsPerWord> interleave(uint32_t word24)
{
    std::array<uint8_t, kBitsPerWord> bits{};
    uint32_t a = halfA(word24), b = halfB(word24);
    for (int i = 0; i < 24; ++i) {
        bits[2 * i] = (a >> (23 - i)) & 1;
        bits[2 * i + 1] = (b >> (23 - i)) & 1;
    }
    bits[48] = 0;
    return bits;
}

std::array<uint8_t, kSymbolsPerTriple> tripleTones(uint32_t word24)
{
    auto word = interleave(word24);
    std::array<uint8_t, kSymbolsPerTriple> tones{};
    for (int s = 0; s < kSymbolsPerTriple; ++s) {
        int v = 0;
        for (int k = 0; k < 3; ++k)
            v = (v << 1) | word[(3 * s + k) % kBitsPerWord];
        // As 49 is not a multiple of 3, tones straddle the copies: tone 16 takes bit 48, then bits
        // 0 and 1 of the second copy.
        tones[s] = static_cast<uint8_t>(bitsToTone(v));
    }
    return tones;
}

uint32_t makeWord(int preamble, const char chars[3])
{
    uint32_t w = static_cast<uint32_t>(preamble & 7);
    // The preamble ends up in bits 23..21 and the first character in bits 20..14: "TO SAM" gives
    // 0x54E0CD.
    for (int i = 0; i < 3; ++i)
        w = (w << 7) | (static_cast<unsigned char>(chars[i]) & 0x7F);
    return w;
}

namespace {
constexpr const char *kPreambleNames[8] = {"DATA", "THRU", "TO", "TWAS", "FROM", "TIS", "CMD", "REP"};
}

const char *preambleName(int preamble)
{
    return kPreambleNames[preamble & 7];
}

bool parseWordText(const std::string &text, uint32_t &word24)
{
    auto space = text.find(' ');
    if (space == std::string::npos)
        return false;
    std::string name = text.substr(0, space);
    for (auto &ch : name)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string chars = text.substr(space + 1);
    if (chars.size() != 3)
        return false;
    for (int p = 0; p < 8; ++p) {
        if (name == kPreambleNames[p]) {
            // makeWord masks to seven bits, so without this test byte 0xC1 would silently become
            // "A".
            for (char c : chars)
                if (static_cast<unsigned char>(c) > 0x7F)
                    return false;
            word24 = makeWord(p, chars.c_str());
            return true;
        }
    }
    return false;
}

bool inBasic38(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '?';
}
bool inExpanded64(int c)
{
    return c >= 0x20 && c <= 0x5F;
}

bool charactersAcceptable(uint32_t word24)
{
    int preamble = (word24 >> 21) & 7;
    if (preamble == kCmd)
        return true;
    for (int i = 0; i < 3; ++i) {
        int c = (word24 >> (14 - 7 * i)) & 0x7F;
        bool ok = (preamble == kData || preamble == kRep) ? inExpanded64(c) : inBasic38(c);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace vantrel
