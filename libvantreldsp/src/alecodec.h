// 2G ALE word coding: Golay (24,12), interleaving, triple redundancy and the
// 8-ary Gray-coded tone alphabet. Pure functions, shared by the demodulator,
// the test-signal generator and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vantrel {

constexpr int kToneCount = 8;
constexpr double kToneBaseHz = 750.0;
constexpr double kToneStepHz = 250.0;
constexpr double kSymbolRate = 125.0;
constexpr int kBitsPerWord = 49;      // 48 interleaved bits and the stuff bit
constexpr int kSymbolsPerTriple = 49; // three words of 49 bits, 3 bits a tone
constexpr int kBitsPerTriple = 3 * kBitsPerWord;

enum Preamble : int { kData = 0, kThru = 1, kTo = 2, kTwas = 3, kFrom = 4, kTis = 5, kCmd = 6, kRep = 7 };

inline double toneHz(int tone)
{
    return kToneBaseHz + kToneStepHz * tone;
}
// Tone index 0..7 (750 Hz upwards) to its three bits and back.
inline int toneToBits(int tone)
{
    return tone ^ (tone >> 1);
}
int bitsToTone(int bits);

// Golay check bits of a 12-bit data word.
uint32_t golayCheck(uint32_t data12);
// 24-bit half: data in the top 12 bits, check bits in the low 12.
uint32_t golayEncodeHalf(uint32_t data12);

struct GolayResult {
    bool ok = false;     // decoded within the correction power
    int errors = 0;      // bits corrected (0..3) when ok
    uint32_t data12 = 0; // corrected data bits
};
// Hard decision decoding of one received half (data << 12 | check).
GolayResult golayDecodeHalf(uint32_t received24);

// The syndrome of a received half, and the error pattern of weight 3 or
// less that gives it (0xFFFFFFFF when there is none). The syndrome is
// linear: that of v ^ e is that of v xor that of e.
uint32_t golaySyndrome(uint32_t received24);
uint32_t golayPattern(uint32_t syndrome12);

// The two halves of a 24-bit word as sent: half A carries W1..W12 with its
// check bits, half B W13..W24 with its check bits inverted.
uint32_t halfA(uint32_t word24);
uint32_t halfB(uint32_t word24);

// The 49 bits of one transmitted word, A1 B1 A2 B2 ... A24 B24 S49, first
// bit sent first.
std::array<uint8_t, kBitsPerWord> interleave(uint32_t word24);
// The 49 tones (0..7) of a triple-redundant word.
std::array<uint8_t, kSymbolsPerTriple> tripleTones(uint32_t word24);

uint32_t makeWord(int preamble, const char chars[3]);
// Parses "TO SAM", "TIS JOE", "CMD ABC", "DATA 123" ... into a word; false
// when the text is not a preamble name followed by three 7-bit characters.
bool parseWordText(const std::string &text, uint32_t &word24);
const char *preambleName(int preamble);

bool inBasic38(int c);
bool inExpanded64(int c);
// Whether a word's characters lie within the character set its preamble
// calls for: Basic 38 for addresses, Expanded 64 for DATA and REP, anything
// for CMD.
bool charactersAcceptable(uint32_t word24);

} // namespace vantrel
