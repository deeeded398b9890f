#include "wordsearch.h"

#include "alecodec.h"
#include "softmath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantrel {

namespace {

constexpr int kMaxList = 16;
constexpr int kMaxFlipped = 8;

struct Tables {
    uint16_t check[4096];   // Golay check bits of 12 data bits
    uint32_t pattern[4096]; // error pattern of weight <= 3 of a syndrome, or ~0
    // The places of that pattern's bits, 24 for none; a syndrome of no such
    // pattern has none, and is marked.
    uint8_t where[4096][3];
    bool beyond[4096];
    // Where each bit of a symbol comes from: half A (0), half B (1) or the
    // stuff bit (2), and its place in the half, 0 first sent.
    uint8_t kind[49][3];
    uint8_t place[49][3];
    // Where each bit of a symbol lies in A << 24 | B as sent (bit 48, always
    // 0, for the stuff bit).
    uint8_t shift[49][3];
    // For each half and symbol: the bits of the other half in it (where in
    // that half as sent), the bits of the half in it (where in the half),
    // and for each value of the other half's bits, the tone each value of
    // the half's bits gives.
    struct Plan {
        uint8_t known = 0, unknown = 0;
        uint8_t shift[2] = {};
        uint8_t place[2] = {};
        uint8_t joint[4][4] = {}; // the tone for each value of the half's bits, the first the lowest
        // Where the half's bits lie in the half as sent, counted from its
        // last bit; a symbol with one of them takes the second from the
        // word's own bit 24, always 0 (see conditionalRatios).
        uint8_t from[2] = {};
    } plan[2][49];
    // The bits of a word as sent, interleaved: bit 2j + 1 from A's bit j,
    // bit 2j from B's, of each half's 24 bits the first sent the highest.
    uint64_t spread[4096];
    uint8_t bits[8];            // the three bits of a tone, the first sent the most significant
    uint8_t tonesWith[3][2][4]; // the four tones whose bit k is 0, and 1
    float logI0[static_cast<int>(kLogI0Max) * kLogI0Steps + 2];
    Tables()
    {
        for (uint32_t v = 0; v < 4096; ++v) {
            check[v] = static_cast<uint16_t>(golayCheck(v));
            pattern[v] = golayPattern(v);
            beyond[v] = pattern[v] == 0xFFFFFFFFu;
            int k = 0;
            for (uint32_t e = beyond[v] ? 0 : pattern[v]; e; e &= e - 1)
                where[v][k++] = static_cast<uint8_t>(std::countr_zero(e));
            while (k < 3)
                where[v][k++] = 24;
        }
        for (int s = 0; s < 49; ++s)
            for (int k = 0; k < 3; ++k) {
                const int j = (3 * s + k) % kBitsPerWord;
                kind[s][k] = static_cast<uint8_t>(j == 48 ? 2 : j & 1);
                place[s][k] = static_cast<uint8_t>(j == 48 ? 0 : j >> 1);
                shift[s][k] = static_cast<uint8_t>(j == 48 ? 48 : (j & 1 ? 0 : 24) + 23 - (j >> 1));
            }
        for (int t = 0; t < 8; ++t)
            bits[t] = static_cast<uint8_t>(toneToBits(t));
        for (int k = 0; k < 3; ++k) {
            int n[2] = {0, 0};
            for (int t = 0; t < 8; ++t) {
                const int b = (bits[t] >> (2 - k)) & 1;
                tonesWith[k][b][n[b]++] = static_cast<uint8_t>(t);
            }
        }
        for (int target = 0; target < 2; ++target)
            for (int s = 0; s < 49; ++s) {
                Plan &p = plan[target][s];
                int knownK[3], unknownK[3];
                for (int k = 0; k < 3; ++k) {
                    if (kind[s][k] == target) {
                        p.place[p.unknown] = place[s][k];
                        unknownK[p.unknown++] = k;
                    } else if (kind[s][k] != 2) {
                        p.shift[p.known] = static_cast<uint8_t>(23 - place[s][k]);
                        knownK[p.known++] = k;
                    }
                }
                p.from[0] = static_cast<uint8_t>(23 - p.place[0]);
                p.from[1] = static_cast<uint8_t>(p.unknown == 2 ? 23 - p.place[1] : 24);
                for (unsigned known = 0; known < (1u << p.known); ++known)
                    for (int t = 0; t < 8; ++t) {
                        bool fits = true;
                        unsigned v = 0;
                        for (int i = 0; i < p.known; ++i)
                            fits = fits && ((bits[t] >> (2 - knownK[i])) & 1u) == ((known >> i) & 1u);
                        for (int k = 0; k < 3; ++k)
                            fits = fits && (kind[s][k] != 2 || ((bits[t] >> (2 - k)) & 1u) == 0);
                        for (int j = 0; j < p.unknown; ++j)
                            v |= ((bits[t] >> (2 - unknownK[j])) & 1u) << j;
                        if (fits)
                            p.joint[known][v] = static_cast<uint8_t>(t);
                    }
            }
        for (uint32_t v = 0; v < 4096; ++v) {
            uint64_t x = 0;
            for (int i = 0; i < 12; ++i)
                x |= static_cast<uint64_t>(v >> i & 1) << (2 * i);
            spread[v] = x;
        }
        for (int i = 0; i < static_cast<int>(std::size(logI0)); ++i) {
            const double u = static_cast<double>(i) / kLogI0Steps;
            logI0[i] = static_cast<float>(u < 30 ? std::log(std::cyl_bessel_i(0.0, u))
                                                 : u - 0.5 * std::log(2 * M_PI * u) +
                                                       std::log1p(1 / (8 * u) + 9 / (128 * u * u)));
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// The 24 bits of a half as sent.
uint32_t sentA(const Tables &T, uint32_t data)
{
    return data << 12 | T.check[data];
}
uint32_t sentB(const Tables &T, uint32_t data)
{
    return (data << 12 | T.check[data]) ^ 0xFFF;
}

// The likelihood of the word whose halves are sent as `a` and `b`.
float sentLikelihood(const Tables &T, const ToneLikelihoods &l, uint32_t a, uint32_t b)
{
    static constexpr uint8_t toneOfBits[8] = {0, 1, 3, 2, 7, 6, 4, 5};
    const uint64_t x = static_cast<uint64_t>(a) << 24 | b;
    float sum = 0;
    for (int s = 0; s < 49; ++s) {
        const unsigned v = static_cast<unsigned>((x >> T.shift[s][0] & 1) << 2 |
                                                 (x >> T.shift[s][1] & 1) << 1 | (x >> T.shift[s][2] & 1));
        sum += l.log[s][toneOfBits[v]];
    }
    return sum;
}

// The ratios of the bits of half `target` (0: A, 1: B) given every bit of
// the other half as sent: each symbol's tones that go against a known bit
// are out, and its bits of the target half that remain unknown are summed
// over.
// Also the log-likelihood of each symbol's tone for each value of the bits
// of the half in it, from which that of any word with this other half
// follows quickly.
void conditionalRatios(const Tables &T, const ToneLikelihoods &l, int target, uint32_t other, float out[24],
                       float given[49][4])
{
    std::fill(out, out + 24, 0.0f);
    // log(e^x + e^y) = max + log(1 + e^-|x - y|), the correction tabulated
    // in steps of 1/8 up to where it vanishes.
    static const std::array<float, 129> correction = [] {
        std::array<float, 129> c{};
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = static_cast<float>(std::log1p(std::exp(-static_cast<double>(i) / 8)));
        return c;
    }();
    auto logSum = [](float x, float y) {
        const float d = std::fabs(x - y) * 8;
        return std::max(x, y) + (d < 128 ? correction[static_cast<size_t>(d)] : 0.0f);
    };
    for (int s = 0; s < 49; ++s) {
        const Tables::Plan &p = T.plan[target][s];
        unsigned known = 0;
        for (int i = 0; i < p.known; ++i)
            known |= ((other >> p.shift[i]) & 1u) << i;
        const float *lg = l.log[s];
        const uint8_t *joint = p.joint[known];
        if (p.unknown == 1) {
            given[s][0] = given[s][2] = lg[joint[0]];
            given[s][1] = given[s][3] = lg[joint[1]];
            out[p.place[0]] += given[s][1] - given[s][0];
            continue;
        }
        for (int v = 0; v < 4; ++v)
            given[s][v] = lg[joint[v]];
        // Value v holds the first of the two bits in its lowest bit.
        out[p.place[0]] += logSum(given[s][1], given[s][3]) - logSum(given[s][0], given[s][2]);
        out[p.place[1]] += logSum(given[s][2], given[s][3]) - logSum(given[s][0], given[s][1]);
    }
}

} // namespace

const float *logI0Table()
{
    return tables().logI0;
}

std::array<uint8_t, 49> codewordTones(uint32_t word)
{
    static constexpr uint8_t toneOfBits[8] = {0, 1, 3, 2, 7, 6, 4, 5};
    const Tables &T = tables();
    const uint32_t a = sentA(T, word >> 12 & 0xFFF), b = sentB(T, word & 0xFFF);
    // The 49 bits of the word as sent, the first the highest (a0 b0 a1 b1
    // ... a23 b23, then the stuff bit 0), followed by its first 15 again: the
    // triple repeats the word, and a symbol's three bits may wrap round.
    const uint64_t w = (T.spread[a >> 12] << 24 | T.spread[a & 0xFFF]) << 2 |
                       (T.spread[b >> 12] << 24 | T.spread[b & 0xFFF]) << 1;
    const uint64_t round = w << 15 | w >> 34;
    std::array<uint8_t, 49> tones;
    for (int s = 0, j = 0; s < 49; ++s, j = j + 3 >= 49 ? j + 3 - 49 : j + 3)
        tones[static_cast<size_t>(s)] = toneOfBits[round >> (61 - j) & 7u];
    return tones;
}

void toneLikelihoods(const float *const energy[49], const float scale[49], ToneLikelihoods &out)
{
    const float *table = tables().logI0;
    for (int s = 0; s < 49; ++s) {
        // u = scale * sqrt(E): the non-coherent likelihood of a tone of that
        // energy being the one sent is I0(u), up to what every tone shares.
        const Float4 scale4 = Float4{} + scale[s];
        const Float4 l0 = logBessel4(table, scale4 * sqrt4(load4(energy[s]))),
                     l1 = logBessel4(table, scale4 * sqrt4(load4(energy[s] + 4)));
        const Float4 m = l0 > l1 ? l0 : l1;
        const float lmax = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
        store4(out.log[s], l0 - lmax);
        store4(out.log[s] + 4, l1 - lmax);
        store4(out.weight[s], exp4NonPositive(l0 - lmax));
        store4(out.weight[s] + 4, exp4NonPositive(l1 - lmax));
    }
}

void halfRatios(const ToneLikelihoods &l, float a[24], float b[24])
{
    const Tables &T = tables();
    float *half[3] = {a, b, nullptr};
    std::fill(a, a + 24, 0.0f);
    std::fill(b, b + 24, 0.0f);
    for (int s = 0; s < 49; ++s) {
        const float *w = l.weight[s];
        Float4 one = Float4{} + 1.0f, zero = one;
        for (int k = 0; k < 3; ++k) {
            const uint8_t *z = T.tonesWith[k][0], *o = T.tonesWith[k][1];
            zero[k] = w[z[0]] + w[z[1]] + w[z[2]] + w[z[3]];
            one[k] = w[o[0]] + w[o[1]] + w[o[2]] + w[o[3]];
        }
        // The likeliest tone weighs 1, and every other at least e^-80:
        // neither sum is 0.
        const Float4 ratio = log4Positive(one) - log4Positive(zero);
        for (int k = 0; k < 3; ++k)
            if (float *h = half[T.kind[s][k]])
                h[T.place[s][k]] += ratio[k];
    }
}

int chaseList(const float soft[24], bool halfB, int flipped, HalfChoice *out, int maxOut)
{
    const Tables &T = tables();
    flipped = std::clamp(flipped, 0, kMaxFlipped);
    maxOut = std::clamp(maxOut, 1, kMaxList);
    auto syndromeOf = [&T](uint32_t v) { return T.check[(v >> 12) & 0xFFF] ^ (v & 0xFFF); };
    // Bit j of the codeword is bit 23 - j of the 24; half B's check bits are
    // sent inverted, which the decoding undoes. (Place 24 is no bit: it
    // costs nothing.)
    float reliability[25];
    uint32_t hard = 0;
    for (int j = 0; j < 24; ++j) {
        const float v = halfB && j >= 12 ? -soft[j] : soft[j];
        hard = (hard << 1) | (v > 0 ? 1u : 0u);
        reliability[23 - j] = std::fabs(v);
    }
    reliability[24] = 0;
    // The least reliable bits, weakest first (of equals, the lowest place),
    // picked four at a time without branches that depend on the values:
    // their order is a coin toss in noise.
    alignas(16) float left[24];
    std::memcpy(left, reliability, sizeof left);
    int weakest[kMaxFlipped];
    const Int4 lanes = {1, 2, 4, 8};
    for (int w = 0; w < flipped; ++w) {
        Float4 v[6];
        for (int g = 0; g < 6; ++g)
            v[g] = load4(left + 4 * g);
        Float4 m = v[0] < v[1] ? v[0] : v[1];
        for (int g = 2; g < 6; ++g)
            m = m < v[g] ? m : v[g];
        const float least = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
        Int4 mask{};
        for (int g = 0; g < 6; ++g)
            mask |= (v[g] == least ? lanes : Int4{}) << (4 * g);
        const uint32_t at = static_cast<uint32_t>(mask[0] | mask[1] | mask[2] | mask[3]);
        weakest[w] = std::min(std::countr_zero(at), 23); // (no place matches a NaN)
        left[weakest[w]] = std::numeric_limits<float>::infinity();
    }
    // Each test pattern flips some of the weakest bits; the syndrome of the
    // result follows by xor, and the codeword it decodes to costs the
    // reliability of every bit it differs from the hard decision in: its
    // log-likelihood lies that far below the hard decision's. The flipped
    // bits' cost follows by adding and taking away; the decoding's own error
    // pattern, of three bits at most, adds those it does not undo and takes
    // away those it does.
    uint32_t flipBit[kMaxFlipped], flipSyndrome[kMaxFlipped];
    for (int b = 0; b < flipped; ++b) {
        flipBit[b] = 1u << weakest[b];
        flipSyndrome[b] = syndromeOf(flipBit[b]);
    }
    uint32_t diffs[kMaxList];
    int n = 0;
    uint32_t flips = 0, syndrome = syndromeOf(hard);
    float flipCost = 0;
    for (int k = 0; k < (1 << flipped); ++k) {
        if (k) {
            const int b = std::countr_zero(static_cast<unsigned>(k)); // Gray-code order: one bit changes
            const float r = reliability[weakest[b]];
            flipCost += (flips & flipBit[b]) ? -r : r;
            flips ^= flipBit[b];
            syndrome ^= flipSyndrome[b];
        }
        const uint8_t *at = T.where[syndrome];
        float cost = flipCost;
        for (int i = 0; i < 3; ++i)
            cost += (flips >> at[i] & 1u) ? -reliability[at[i]] : reliability[at[i]];
        if (T.beyond[syndrome] || (n == maxOut && cost >= out[n - 1].cost))
            continue;
        const uint32_t diff = flips ^ T.pattern[syndrome];
        if (std::find(diffs, diffs + n, diff) != diffs + n)
            continue;
        int pos = n < maxOut ? n++ : n - 1;
        while (pos > 0 && out[pos - 1].cost > cost) {
            out[pos] = out[pos - 1];
            diffs[pos] = diffs[pos - 1];
            --pos;
        }
        out[pos] = {((hard ^ diff) >> 12) & 0xFFF, cost};
        diffs[pos] = diff;
    }
    return n;
}

float clearance(const float a[24], const float b[24])
{
    auto leastEight = [](const float *soft) {
        float m[24];
        for (int j = 0; j < 24; ++j)
            m[j] = std::fabs(soft[j]);
        std::nth_element(m, m + 8, m + 24);
        float sum = 0;
        for (int j = 0; j < 8; ++j)
            sum += m[j];
        return sum;
    };
    return std::min(leastEight(a), leastEight(b));
}

float wordLikelihood(const ToneLikelihoods &l, uint32_t word)
{
    const Tables &T = tables();
    return sentLikelihood(T, l, sentA(T, word >> 12 & 0xFFF), sentB(T, word & 0xFFF));
}

WordChoice searchWord(const ToneLikelihoods &l, const float a[24], const float b[24], int listSize,
                      int refinements, int flipped, WordFilter acceptable)
{
    const Tables &T = tables();
    listSize = std::clamp(listSize, 1, kMaxList);
    WordChoice best, all;
    auto keep = [](WordChoice &into, uint32_t word, float likelihood) {
        if (into.ok && word == into.word)
            return;
        if (!into.ok || likelihood > into.likelihood) {
            if (into.ok)
                into.runnerUp = std::max(into.runnerUp, into.likelihood);
            into.ok = true;
            into.word = word;
            into.likelihood = likelihood;
        } else {
            into.runnerUp = std::max(into.runnerUp, likelihood);
        }
    };
    auto consider = [&](uint32_t word, float likelihood) {
        if (!acceptable)
            return keep(best, word, likelihood);
        keep(all, word, likelihood);
        if (acceptable(word))
            keep(best, word, likelihood);
    };
    // The best half `target` given the other's data bits, by the likelihood
    // of the whole word; false when no codeword lies near its ratios. The
    // refinements from different starts often ask the same again.
    struct Known {
        uint32_t key;
        uint32_t found; // ~0: none
    };
    Known known[64];
    int nKnown = 0;
    auto bestGiven = [&](int target, uint32_t other, uint32_t &found) {
        const uint32_t key = static_cast<uint32_t>(target) << 12 | other;
        for (int i = 0; i < nKnown; ++i)
            if (known[i].key == key) {
                found = known[i].found;
                return found != ~0u;
            }
        float r[24], given[49][4];
        const uint32_t otherSent = target == 1 ? sentA(T, other) : sentB(T, other);
        conditionalRatios(T, l, target, otherSent, r, given);
        HalfChoice list[kMaxList];
        const int n = chaseList(r, target == 1, flipped - 1, list, listSize);
        float bestLikelihood = -1e30f;
        found = ~0u;
        for (int i = 0; i < n; ++i) {
            const uint32_t word = target == 1 ? other << 12 | list[i].data : list[i].data << 12 | other;
            const uint32_t sent = target == 1 ? sentB(T, list[i].data) : sentA(T, list[i].data);
            float likelihood = 0;
            const Tables::Plan *plan = T.plan[target];
            for (int s = 0; s < 49; ++s) {
                const unsigned v = (sent >> plan[s].from[0] & 1u) | (sent >> plan[s].from[1] & 1u) << 1;
                likelihood += given[s][v];
            }
            consider(word, likelihood);
            if (likelihood > bestLikelihood) {
                bestLikelihood = likelihood;
                found = list[i].data;
            }
        }
        if (nKnown < static_cast<int>(std::size(known)))
            known[nKnown++] = {key, found};
        return found != ~0u;
    };
    HalfChoice lists[2][kMaxList];
    const int counts[2] = {chaseList(a, false, flipped, lists[0], listSize),
                           chaseList(b, true, flipped, lists[1], listSize)};
    if (counts[0] && counts[1])
        consider(lists[0][0].data << 12 | lists[1][0].data,
                 sentLikelihood(T, l, sentA(T, lists[0][0].data), sentB(T, lists[1][0].data)));
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < counts[side]; ++i) {
            uint32_t half[2];
            half[side] = lists[side][i].data;
            if (!bestGiven(1 - side, half[side], half[1 - side]))
                continue;
            for (int r = 0; r < refinements; ++r) {
                uint32_t again[2];
                if (!bestGiven(side, half[1 - side], again[side]) ||
                    !bestGiven(1 - side, again[side], again[1 - side]))
                    break;
                const bool settled = again[0] == half[0] && again[1] == half[1];
                half[0] = again[0];
                half[1] = again[1];
                if (settled)
                    break;
            }
        }
    if (!acceptable || !best.ok) {
        WordChoice &chosen = acceptable ? all : best;
        chosen.anyRunnerUp = chosen.runnerUp;
        return chosen;
    }
    best.anyRunnerUp = all.word == best.word ? all.runnerUp : all.likelihood;
    return best;
}

} // namespace vantrel
