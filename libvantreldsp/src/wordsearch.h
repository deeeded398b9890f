// Soft decisions on whole words. Each of the 49 symbols of a triple carries
// three bits from the interleaved A and B halves of the three copies of a
// word; deciding those bits apart, half by half, throws away what a symbol
// says about its bits together. These functions weigh candidate words by
// the likelihood of every symbol's tone, both halves at once.
#pragma once

#include <array>
#include <cstdint>

namespace vantrel {

// The 49 tones of the triple of a word: the same as tripleTones, faster, for
// the demodulator asks for them at every candidate timing.
std::array<uint8_t, 49> codewordTones(uint32_t word);

struct ToneLikelihoods {
    // The log-likelihood of each tone having been sent, symbol by symbol,
    // that of the symbol's likeliest tone taken as 0; and its exponential.
    alignas(16) float log[49][8];
    alignas(16) float weight[49][8];
};

// The likelihoods of the tones of 49 symbols, each from its eight tone
// energies: with Gaussian noise of N per tone bin and a sent tone whose bin
// would hold S without it, scale[s] is 2 sqrt(S) / N.
void toneLikelihoods(const float *const energy[49], const float scale[49], ToneLikelihoods &out);

// The log-likelihood ratios (positive: 1) of the 24 bits of each half as
// sent, first sent first, the three copies combined; each bit's own
// symbol's other bits taken as unknown.
void halfRatios(const ToneLikelihoods &l, float a[24], float b[24]);

struct HalfChoice {
    uint32_t data = 0; // the 12 data bits
    float cost = 0;    // the bit ratios the codeword goes against, summed
};

// Chase-II decoding of one half from the ratios of its bits as sent (half
// B's check bits are sent inverted): the `flipped` least reliable bits are
// tried both ways. Puts up to maxOut distinct codewords in `out`, least cost
// first, and returns how many.
int chaseList(const float soft[24], bool halfB, int flipped, HalfChoice *out, int maxOut);

// Where each half's bits as they stand form a codeword: how much less likely
// than that word any other is at least, from the bit ratios. Two codewords of
// a half differ in 8 bits at least, and the word's bits are sent in all
// three copies, which the ratios combine.
float clearance(const float a[24], const float b[24]);

// The sum over the 49 symbols of the log-likelihood of the tone the word
// sends there.
float wordLikelihood(const ToneLikelihoods &l, uint32_t word);

struct WordChoice {
    bool ok = false;
    uint32_t word = 0;
    float likelihood = 0;
    // The best likelihood of any other word the search came across that
    // could have been sent; and of any other word at all.
    float runnerUp = -1e30f;
    float anyRunnerUp = -1e30f;
};

// Whether a word could have been sent, for searchWord.
using WordFilter = bool (*)(uint32_t word);

// The word whose tones best explain the symbols, among those a search
// finds: the `listSize` best codewords of each half from its own ratios (a
// Chase list, `flipped` bits tried both ways), for each the best other half
// given all of its bits (its ratios then far more telling: one bit fewer
// tried both ways), each side refined given the other up to `refinements`
// times.
// With `acceptable`, only words it accepts are chosen and weighed against
// each other: where only those can have been sent, a word it refuses is no
// rival. If the search meets none, the likeliest word of all is returned.
WordChoice searchWord(const ToneLikelihoods &l, const float a[24], const float b[24], int listSize,
                      int refinements, int flipped, WordFilter acceptable = nullptr);

} // namespace vantrel
