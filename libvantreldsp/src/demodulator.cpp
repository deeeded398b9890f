#include "demodulator.h"

#include "alecodec.h"
#include "resampler.h"
#include "softmath.h"
#include "wordsearch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace vantrel {

namespace {

constexpr int kFirTaps = 31;
constexpr int kFirDelay = (kFirTaps - 1) / 2; // input samples
constexpr int kResyncEvery = 8192;
constexpr int kChase = 5;      // least reliable positions flipped per half
constexpr int kQuickChase = 4; // in the quick readings, which only rank places
// The whole-word search: how many codewords of each half it starts from, and
// how often each side is decided again given the other.
constexpr int kSearchList = 4;
constexpr int kSearchRefinements = 2;
constexpr int kSearchFlipped = 6;
// Where the settings refuse characters: the wider search that checks a word
// standing out only from the few words the first one met, for words worth
// it; and how far a word must stand out from a refused one to count as
// standing out from every accepted word near it.
constexpr int kWideSearchList = 16;
constexpr int kWideSearchFlipped = 8;
constexpr double kMinWideStanding = -1.0;
// At a transmission's phase, where most readings are of its words, a
// doubtful reading is searched widely wherever it could come near to being
// taken: a wide search finds more of a misreading's rivals, so that its
// margin shrinks, and the word sent where the small one missed it.
constexpr double kMinPhaseWideStanding = -1.3;
constexpr double kRefusedRivalMargin = 0.3;
constexpr double kSureRefusedRivalMargin = 0.2;
// A word whose margin is beyond doubt without the search: well above the
// margin a word needs. The share of the energy below which a reading is not
// worth the search: the search rarely raises it by much, and a word needs
// more. And the standing of the likeliest place around a peak below which
// the others are not searched (see decodeAround).
constexpr double kClearMargin = 0.5;
constexpr double kMinSearchShare = 0.2;
constexpr double kPromisingStanding = -1.1;
constexpr double kChainStepHz = 20.0;
constexpr int kRotPeriod = static_cast<int>(kDemodRate / 2 / kChainStepHz); // samples at 4 kHz of one turn
// Preference, among overlapping candidates, for the one at the word phase of
// the transmission being read: slight after one word, which may have been
// misread at a shifted phase, strong once two words agree on the phase.
constexpr double kPhaseBonus = 0.03;
constexpr double kConfirmedPhaseBonus = 0.15;
// Around a place where the symbols' energy peaks: the timings this many
// samples either way, each with the offsets either side. Of those, the ones
// read first with the quick bit likelihoods whose codewords hold the most
// energy are read again exactly. At the limit of sensitivity the peak lies a
// few samples off the word's end as often as on it.
constexpr int kTimingSpan = 4;
constexpr int kExactReadings = 3;
constexpr int kQuickReadings = 12;
// Where the word phase and the offset are known (the next word of a
// transmission, or its neighbours), every timing this many samples either
// way is read exactly, on the offset of the transmission only.
constexpr int kPhaseSpan = 1;
constexpr int kMaxPlaces = 3 * (2 * kTimingSpan + 1);
// Below this agreement of the three copies of each bit a place is given up
// without decoding: most places in noise are.
constexpr float kMinAgreement = 0.08f;
// Of the place read quickly, the least share of the energy in its codeword's
// tones, and the least for the agreement found: a rotated reading of a clear
// transmission shows its copies agreeing but its codeword holding little.
constexpr double kMinQuickShare = 0.21;
constexpr double kRotationShare = 0.05;
constexpr double kRotationSlope = 0.5;
// How much less energy than the strongest place around it a place may hold
// and still be read in time order.
constexpr float kNearlyAsStrong = 1.04f;
// The most a word's share of the energy read in full exceeds that of its
// quick reading, but rarely.
constexpr double kQuickGain = 0.08;
// How far off a clear word a reading of it rotated by a few symbols may lie.
constexpr int kRotationReach = 8 * Demodulator::kSymLen;

// What a decoded word must show to be taken. Three measures of it:
//   - the share: the mean share of each symbol's energy in the codeword's
//     tone (1/8 for a codeword that explains nothing);
//   - the match: the mean log-probability of the codeword's tones, symbol by
//     symbol (log 1/8 = -2.08 for one that explains nothing);
//   - the margin: how much more likely, per symbol, the word is than the
//     next likeliest word the search came across. A word misread at the
//     limit of sensitivity usually has the word sent close behind it; it is
//     what tells a misreading from a reading, where the other two mostly say
//     whether there is a word at all.
// Their sum, the standing (the share counting twice), ranks what noise and
// misreadings rarely reach. Every word needs the least share and margin and
// standing; beyond them, a word stands on its own when it is sure, or needs
// another word a triple after it or one or two before it, with which it
// stands well enough as a pair (words come in transmissions, noise and
// misreadings do not: two readings of noise at one phase that each stand
// nearly as well as a word rarely do so together), and no rival read around
// it that stands nearly as well.
constexpr double kMinShare = 0.22;
// Nor is a word taken whose codeword explains its symbols worse than no
// codeword at all would (each of the eight tones alike likely): the margin
// grows with the strength of the signal, and a strong signal that is no word
// (a carrier, other FSK, random symbols at the ALE tones) has its likeliest
// codeword far ahead of the next while contradicting most of its symbols.
// Words sent, however weak or faded, explain their symbols better than that.
// Nor is a word found on its own whose codeword explains its symbols no
// better than a steady mix of tones would (each symbol's tone drawn from
// the same shares, fitted to the symbols): two carriers on or near two
// tones make every symbol alike, and a command word that keeps to those two
// tones explains them all, read again at one phase after another for as
// long as the carriers stay; a voice's syllables on one tone were read as
// words of nearly nothing but that tone. A word's tones change from symbol
// to symbol. (Right after a transmission's word, at its phase, the mix is
// no rival: something was sent there, and a word faded down to a few of its
// symbols has a few tones only. After a gap it is: see `decide`.)
// Nor, likewise, is one whose codeword explains its symbols no better than
// a mix that repeats every five symbols (the tone of every fifth symbol
// drawn from shares of its own) does, less what five mixes fitted to ten
// symbols apiece explain of any symbols: the 2400 Bd serial-tone modems send
// frames of 32 and 48 symbols (13.3 and 20 ms), and a preamble of one frame
// repeated for seconds makes the tones' energies repeat every 40 ms, five
// ALE symbols. A word that fits the repeat well enough was read there, and
// read again at its phase every five triples while the preamble lasted. Of
// the thousands of words sent and read alone, weak and faded ones too, the
// repeating mix explains none better than its codeword by half that cost;
// the preamble's readings, by more than all of it.
constexpr double kExplainsNothing = -2.0794415416798357; // log 1/8
constexpr int kSteadyRounds = 12; // of fitting the shares; fewer only lower the mix's match
constexpr int kRepeatSymbols = 5;
constexpr double kRepeatCost = 0.4; // per symbol
constexpr double kMinMargin = 0.135;
constexpr double kMinStanding = -1.1;
constexpr double kSureStanding = -0.5;
constexpr double kPairStanding = -1.75;
constexpr double kMinRivalMargin = 0.1;
constexpr int kRivalSpan = 3;
// Three words a triple apart stand together where each may be too weak
// for a pair: the neighbours then need only be read as words the settings
// accept (a reading of noise rarely is), and the three standings summed
// reach what three readings of noise at one phase do not (their best in
// hours of noise falls half a point short of it).
constexpr double kRunStanding = -3.0;
// Four and five words so stand together by the same rule: the best four
// readings of noise at one phase in 45 hours reach -4.7, the best five -6.1.
constexpr double kLongRunStanding = -4.25;
constexpr double kLongerRunStanding = -5.6;
// The standing a word taken by its neighbours needs to be put out; its
// margin, as a word at a transmission's phase needs it (kMinPhaseMargin): a
// misreading confirmed by the words around it rarely stands out further.
constexpr double kMinConfirmedStanding = -1.05;
// A candidate not taken that still shows a signal may be a transmission's
// word read a few symbols off, its symbols rotated: the places a whole
// number of symbols either side of it, up to this many, are read quickly,
// and the likeliest few of them read in full. Noise rarely holds this much
// of the energy in its codeword; a rotated reading of a word mostly does.
constexpr int kRealignSymbols = 24;
constexpr int kRealignReadings = 6;
constexpr double kMinRealignShare = 0.25;
// Where the transmission being read continues, a word needs no other
// support than to show that something was sent there: its presence, the
// match with the share and the codeword's energy over the noise, above what
// the best reading of noise there shows but rarely; and a margin and a
// standing that its misreadings, which lie there as often as the words,
// rarely reach (the margin, which tells them apart best, a little higher
// than a word found on its own needs, the standing a little higher too: the
// timing read there is the best of a few standings). The
// words of a transmission before the first one found are looked for too,
// this many (most of a long call), by the same rule.
constexpr double kMinPresence = 0.5;
constexpr double kMinPhaseMargin = 0.16;
constexpr double kMinPhaseStanding = -0.97;
constexpr int kLookBack = 8;
// A reading at a transmission's phase whose tone power lies this far below
// the transmission's word beside it is the noise before or after the
// transmission, not a word of it, unless it is sure on its own: a fade
// deep enough to take a word that far down in one word's time leaves too
// little of it to read.
constexpr double kMaxPhaseFall = 0.01;
// A word read beyond doubt: no reading overlapping it is tried any more.
constexpr double kClearMatch = -1.0;
// The share of symbols the match takes to carry no information.
constexpr float kUninformative = 0.05f;
// The symbols either side of one from which its strength is taken: a fade
// of a poor channel changes the strength within a word, and in far fewer
// symbols than this hardly at all.
constexpr int kFadeSpan = 6;
// Upper bound of the signal-to-noise ratio the bit likelihoods assume: beyond
// it every decision is clear anyway, and the likelihoods stay finite.
constexpr double kMaxSymbolSnr = 60.0;
// How many symbols' worth of the word's mean strength each tone's own
// strength is drawn towards in the match (little: a notched tone's strength
// must stay near nothing however strong the others), and the least it is
// taken to be.
constexpr double kToneShrink = 0.5;
constexpr double kMinToneSnr = 0.1;
// What the tones' own strengths must gain in log-probability over the word,
// beyond one strength for all, to count.
constexpr double kToneFitCost = 6.0;

struct Tables {
    // Mixing to the band centre (1625 Hz = 13/64 of 8 kHz) folded into the
    // decimating low-pass: one row of taps per phase of the mixer, oldest
    // sample first.
    alignas(32) float mixFirR[64][32];
    alignas(32) float mixFirI[64][32];
    alignas(16) float stepR[Demodulator::kLanes]; // each hypothesis' mixer turn per sample
    alignas(16) float stepI[Demodulator::kLanes];
    alignas(32) float wR[32][8];
    alignas(32) float wI[32][8];     // tone bins -7, -5, ..., +7 of a 32-point DFT
    uint8_t bitOf[3][8];             // bit k (0 = first sent) of tone t
    uint8_t tonesWith[3][2][4];      // the four tones whose bit k is 0, and 1
    uint8_t wordBit[kBitsPerTriple]; // the bit of the word each bit of a triple sends
    const float *logI0 = logI0Table();
    Tables()
    {
        // Low-pass for the 8 -> 4 kHz step: passes the tones and any tuning
        // offset (|f| < 1100 Hz), stops the mirror image of the band.
        double fir[kFirTaps];
        const double fc = 1700.0 / 8000.0;
        double sum = 0;
        for (int t = 0; t < kFirTaps; ++t) {
            double x = t - kFirDelay;
            double s = x == 0 ? 2 * fc : std::sin(2 * M_PI * fc * x) / (M_PI * x);
            double w = 0.54 - 0.46 * std::cos(2 * M_PI * t / (kFirTaps - 1));
            fir[t] = s * w;
            sum += s * w;
        }
        for (double &f : fir)
            f /= sum;
        // Row p serves the output at input sample n with n % 64 == p; tap k
        // multiplies input sample n - 31 + k.
        for (int p = 0; p < 64; ++p)
            for (int k = 0; k < 32; ++k) {
                const int age = 31 - k;
                const double f = age < kFirTaps ? fir[age] : 0.0;
                const double a = -2 * M_PI * 13.0 * (p - age) / 64.0;
                mixFirR[p][k] = static_cast<float>(f * std::cos(a));
                mixFirI[p][k] = static_cast<float>(f * std::sin(a));
            }
        for (int c = 0; c < Demodulator::kLanes; ++c) {
            const double a =
                c < Demodulator::kChains ? -2 * M_PI * (c - Demodulator::kChains / 2) / kRotPeriod : 0;
            stepR[c] = static_cast<float>(std::cos(a));
            stepI[c] = static_cast<float>(std::sin(a));
        }
        for (int n = 0; n < 32; ++n)
            for (int t = 0; t < 8; ++t) {
                int k = -7 + 2 * t;
                double a = -2 * M_PI * k * n / 32.0;
                wR[n][t] = static_cast<float>(std::cos(a));
                wI[n][t] = static_cast<float>(std::sin(a));
            }
        for (int k = 0; k < 3; ++k) {
            int n[2] = {0, 0};
            for (int t = 0; t < 8; ++t) {
                const int b = (toneToBits(t) >> (2 - k)) & 1;
                bitOf[k][t] = static_cast<uint8_t>(b);
                tonesWith[k][b][n[b]++] = static_cast<uint8_t>(t);
            }
        }
        for (int i = 0; i < kBitsPerTriple; ++i)
            wordBit[i] = static_cast<uint8_t>(i % kBitsPerWord);
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// A Float8 holds one hypothesis' eight tone bins.

// One step of the sliding DFT of every hypothesis: each bin takes the change
// of its hypothesis' sample times the bin's twiddle, and gives its energy;
// and the strongest energy of each hypothesis.
VANTREL_WIDE_VECTORS
void slide(const float *wr, const float *wi, const float *dr, const float *di, float *xr, float *xi,
           float *energy, float *strongest)
{
    // Loads and stores through memcpy: the arrays need not be aligned.
    Float8 twr, twi;
    std::memcpy(&twr, wr, sizeof twr);
    std::memcpy(&twi, wi, sizeof twi);
    for (int c = 0; c < Demodulator::kChains; ++c) {
        const Float8 a = Float8{} + dr[c], b = Float8{} + di[c];
        float *pr = xr + 8 * c, *pi = xi + 8 * c;
        Float8 r, i;
        std::memcpy(&r, pr, sizeof r);
        std::memcpy(&i, pi, sizeof i);
        r += a * twr - b * twi;
        i += a * twi + b * twr;
        std::memcpy(pr, &r, sizeof r);
        std::memcpy(pi, &i, sizeof i);
        const Float8 e = r * r + i * i;
        std::memcpy(energy + 8 * c, &e, sizeof e);
        const Float8 h = __builtin_shufflevector(e, e, 4, 5, 6, 7, 0, 1, 2, 3);
        const Float8 m4 = e > h ? e : h;
        const Float8 m2 = __builtin_shufflevector(m4, m4, 2, 3, 0, 1, 6, 7, 4, 5);
        const Float8 m1 = m4 > m2 ? m4 : m2;
        strongest[c] = m1[0] > m1[1] ? m1[0] : m1[1];
    }
    for (int c = Demodulator::kChains; c < Demodulator::kLanes; ++c)
        strongest[c] = 0;
}

} // namespace

// What an exact reading of a place leaves for the whole-word search there.
struct Demodulator::Soft {
    ToneLikelihoods likelihoods;
    float a[24], b[24];
};

// The quick approximations of the likelihoods of the three bits of the
// symbol ending at `n`: the strongest tone that gives a bit a 1 against the
// strongest that gives it a 0. Every reading of a place and of the places
// around it asks for them again, so they are kept once worked out.
__attribute__((always_inline)) inline const float *Demodulator::quickAt(int64_t n, int chain) const
{
    QuickBits &q = quick_[static_cast<size_t>(n & (kRing - 1)) * kChains + static_cast<size_t>(chain)];
    if (q.at != static_cast<int32_t>(n)) {
        // The tones by their bits, the first sent the highest: bit 0 splits
        // them into halves, and the strongest of each pair a half apart
        // splits them by the other two.
        const float *e = energyAt(n, chain);
        const Float4 low = {e[0], e[1], e[3], e[2]}, high = {e[7], e[6], e[4], e[5]};
        const Float4 pair = low > high ? low : high;
        q.bits[0] = std::max(std::max(high[0], high[1]), std::max(high[2], high[3])) -
                    std::max(std::max(low[0], low[1]), std::max(low[2], low[3]));
        q.bits[1] = std::max(pair[2], pair[3]) - std::max(pair[0], pair[1]);
        q.bits[2] = std::max(pair[1], pair[3]) - std::max(pair[0], pair[2]);
        q.at = static_cast<int32_t>(n);
    }
    return q.bits;
}

namespace {

bool overlapping(int64_t a, int64_t b)
{
    return std::llabs(a - b) < Demodulator::kTripleLen - Demodulator::kSymLen / 2;
}

} // namespace

Demodulator::Demodulator()
{
    // Build the shared tables now: a demodulator made before them would
    // otherwise outlive them at exit.
    tables();
    golayDecodeHalf(0);

    reset();
}

void Demodulator::reset()
{
    fed_ = 0;
    n4_ = -1;
    in_.fill(0);
    inPos_ = 0;
    trace_.fill(0);
    tracePos_ = 0;
    traceCount_ = 0;
    words_.clear();
    lastEmittedEnd_ = -1;
    clearState();
}

void Demodulator::clearState()
{
    std::memset(yr_, 0, sizeof yr_);
    std::memset(yi_, 0, sizeof yi_);
    std::memset(xr_, 0, sizeof xr_);
    std::memset(xi_, 0, sizeof xi_);
    std::memset(oscR_, 0, sizeof oscR_);
    std::memset(oscI_, 0, sizeof oscI_);
    std::fill(energy_.begin(), energy_.end(), 0.0f);
    std::fill(signal_.begin(), signal_.end(), 0.0f);
    std::fill(peak_.begin(), peak_.end(), 0.0f);
    std::fill(quick_.begin(), quick_.end(), QuickBits{});
    std::fill(timing_.begin(), timing_.end(), 0.0f);
    std::fill(timingChain_.begin(), timingChain_.end(), uint8_t{0});
    std::memset(score_, 0, sizeof score_);
    fromStart_.fill(0.0f);
    toEnd_.fill(0.0f);
    pending_.clear();
    peaks_.clear();
    locked_ = false;
    lockStreak_ = 0;
    lastPhaseRead_ = -1;
    lockSeen_ = 0;
    lockOverAt_ = -1;
    lockPower_ = 0;
    lockRefused_ = false;
    flushed_ = false;
}

// The history of a few seconds, a few MB, is made when the first samples
// come: a library keeps a demodulator for every decoder the application may
// use, most of which never play anything.
void Demodulator::allocate()
{
    energy_.assign(static_cast<size_t>(kRing) * kChains * 8, 0.0f);
    peak_.assign(static_cast<size_t>(kRing) * kLanes, 0.0f);
    quick_.assign(static_cast<size_t>(kRing) * kChains, QuickBits{});
    timing_.assign(kRing, 0.0f);
    timingChain_.assign(kRing, 0);
    signal_.assign(static_cast<size_t>(kLongRing) * 2, 0.0f);
}

void Demodulator::feed(const int16_t *x, size_t n)
{
    if (energy_.empty() && n > 0)
        allocate();
    const Tables &T = tables();
    flushed_ = false;
    for (size_t i = 0; i < n; ++i) {
        in_[inPos_] = in_[inPos_ + 32] = static_cast<float>(x[i]);
        inPos_ = (inPos_ + 1) & 31;
        if (fed_ & 1) {
            // The 32 newest samples, oldest first, against the row of the
            // mixer's phase.
            const float *h = &in_[inPos_];
            const float *cr = T.mixFirR[fed_ & 63];
            const float *ci = T.mixFirI[fed_ & 63];
            Float4 ar{}, ai{};
            for (int k = 0; k < 32; k += 4) {
                const Float4 v = load4(h + k);
                ar += load4(cr + k) * v;
                ai += load4(ci + k) * v;
            }
            processDecimated((ar[0] + ar[1]) + (ar[2] + ar[3]), (ai[0] + ai[1]) + (ai[2] + ai[3]));
        }
        ++fed_;
        if (++traceCount_ >= std::max<int64_t>(1, settings_.integrationStep)) {
            traceCount_ = 0;
            addTraceColumn();
        }
    }
}

void Demodulator::processDecimated(float zr, float zi)
{
    const Tables &T = tables();
    const int64_t n = ++n4_;
    const int slot = static_cast<int>(n & (kSymLen - 1));
    signal_[static_cast<size_t>(n & (kLongRing - 1)) * 2] = zr;
    signal_[static_cast<size_t>(n & (kLongRing - 1)) * 2 + 1] = zi;
    const int ring = static_cast<int>(n & (kRing - 1));
    const int old = static_cast<int>((n - kTripleLen) & (kRing - 1));
    const bool full = n >= kTripleLen;
    float *energy = &energy_[static_cast<size_t>(ring) * kChains * 8];
    float *peak = &peak_[static_cast<size_t>(ring) * kLanes];
    const float *peakOld = &peak_[static_cast<size_t>(old) * kLanes];
    // Each hypothesis' mixer comes back to 1 every kRotPeriod samples; in
    // between it turns by a fixed step.
    if (n % kRotPeriod == 0) {
        std::fill(std::begin(oscR_), std::end(oscR_), 1.0f);
        std::fill(std::begin(oscI_), std::end(oscI_), 0.0f);
    }
    // The mixed samples' changes since a symbol ago.
    alignas(16) float dr[kLanes], di[kLanes];
    const Float4 zr4 = Float4{} + zr, zi4 = Float4{} + zi;
    for (int g = 0; g < kLanes; g += 4) {
        const Float4 or4 = load4(oscR_ + g), oi4 = load4(oscI_ + g);
        const Float4 yr = zr4 * or4 - zi4 * oi4, yi = zr4 * oi4 + zi4 * or4;
        store4(dr + g, yr - load4(yr_[slot] + g));
        store4(di + g, yi - load4(yi_[slot] + g));
        store4(yr_[slot] + g, yr);
        store4(yi_[slot] + g, yi);
        const Float4 sr = load4(T.stepR + g), si = load4(T.stepI + g);
        store4(oscR_ + g, or4 * sr - oi4 * si);
        store4(oscI_ + g, or4 * si + oi4 * sr);
    }
    slide(T.wR[slot], T.wI[slot], dr, di, &xr_[0][0], &xi_[0][0], energy, peak);
    for (int g = 0; g < kLanes; g += 4)
        store4(score_[slot] + g,
               load4(score_[slot] + g) + (load4(peak + g) - (full ? load4(peakOld + g) : Float4{})));
    if (n % kResyncEvery == kResyncEvery - 1)
        resyncDft();

    if (locked_ && n == lockExpected_ + kTimingSpan)
        readAtPhase();
    // Symbol timing: the energy of the 49 symbols ending at each sample, best
    // of the offset hypotheses. A candidate word ends where that peaks within
    // half a symbol either way; its neighbours in timing and offset are
    // decoded with it.
    // The best of the offsets (the first of equals), without branches: which
    // one wins is a coin toss in noise.
    const float *sc = score_[slot];
    const Float4 s0 = load4(sc), s1 = load4(sc + 4), s2 = load4(sc + 8);
    const Float4 m01 = s0 > s1 ? s0 : s1, m = m01 > s2 ? m01 : s2;
    const float best = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    const Int4 none = Int4{} + 99, lanes = Int4{0, 1, 2, 3};
    const Int4 i0 = s0 == best ? lanes : none, i1 = s1 == best ? lanes + 4 : none,
               i2 = s2 == best ? lanes + 8 : none;
    const Int4 i01 = i0 < i1 ? i0 : i1, im = i01 < i2 ? i01 : i2;
    const int bestC = std::min(std::min(im[0], im[1]), std::min(im[2], im[3]));
    timing_[ring] = best;
    timingChain_[ring] = static_cast<uint8_t>(bestC);
    // Running maxima of the timing over blocks of half a symbol, from each
    // block's start and (once it is complete) from each sample to its end:
    // the largest of any half symbol is then the larger of two.
    constexpr int kHalf = kSymLen / 2;
    const int h = static_cast<int>(n & 127);
    fromStart_[h] = (n % kHalf == 0) ? best : std::max(best, fromStart_[(h - 1) & 127]);
    if (n % kHalf == kHalf - 1) {
        float run = best;
        for (int k = 0; k < kHalf; ++k) {
            const int j = (h - k) & 127;
            run = std::max(run, timing_[(n - k) & (kRing - 1)]);
            toEnd_[j] = run;
        }
    }
    auto largest = [&](int64_t from) { // of the half symbol from `from`; its first block is complete
        return std::max(toEnd_[from & 127], fromStart_[(from + kHalf - 1) & 127]);
    };
    const int64_t e = n - kSymLen / 2;
    if (e >= kTripleLen - 1) {
        // A peak is above the half symbol before it and not below the one
        // after it.
        const float v = timing_[e & (kRing - 1)];
        if (v > largest(e - kHalf) && v >= largest(e + 1))
            peaks_.push_back({e, v});
        examinePeaks(e - kLookAhead);
    }
    if (slot == kSymLen - 1)
        evaluateBlock();
}

// Reads the places where the symbols' energy peaked, up to `until`. Of the
// places that overlap the oldest, the first that holds nearly as much
// energy as the strongest is read first: a word read a few symbols early,
// where its symbols' energy peaks too but lower, comes before the word
// itself, and it is the reading of the word that tells the others they are
// not worth reading in full. (Within a transmission, places a whole number
// of symbols apart hold the same energy: there, time order holds, and the
// first word read in step keeps out the readings of it rotated.)
void Demodulator::examinePeaks(int64_t until)
{
    while (!peaks_.empty() && peaks_.front().end <= until) {
        const Peak *first = peaks_.data(), *last = first + peaks_.size();
        while (last != first + 1 && !overlapping((last - 1)->end, first->end))
            --last;
        float strongest = 0;
        for (const Peak *p = first; p != last; ++p)
            strongest = std::max(strongest, p->energy);
        const Peak *pick = first;
        while (pick->energy * kNearlyAsStrong < strongest)
            ++pick;
        const int64_t end = pick->end;
        peaks_.erase(peaks_.begin() + (pick - first));
        examine(end, timingChain_[end & (kRing - 1)]);
    }
}

void Demodulator::examine(int64_t e, int chain)
{
    if (e <= lastEmittedEnd_ + kTripleLen - kSymLen)
        return;
    // The search goes on while a transmission is being read, so that a word
    // phase taken from a misread first word gives way. Over a word read
    // beyond doubt, only a place whose quick reading holds more of the
    // energy than that word is worth the full search: anything less would
    // lose to it. (A reading a few symbols off a clear word can be a codeword
    // too, and must not keep the word itself out; further off, within it, a
    // reading is of no word, which on a busy channel spares most of the
    // places its symbols' energy marks.) Over any other word read there, a
    // place whose quick reading falls short of it by more than a full reading
    // ever gains over the quick one would lose to it too.
    double beat = 0;
    for (const Candidate &p : pending_)
        if (overlapping(p.end, e)) {
            beat = std::max(beat, p.match >= kClearMatch ? p.snr : p.snr + p.bonus - kQuickGain);
            if (p.match >= kClearMatch && std::llabs(p.end - e) > kRotationReach)
                return;
        }
    Candidate cand = decodeAround(chain, e, Where::Peak, beat);
    if (detected(cand))
        offer(cand);
}

// The next word of the transmission being read is due: look around its
// phase, whatever the energy there.
void Demodulator::readAtPhase()
{
    if (lockExpected_ + kTimingSpan > lastEmittedEnd_ + kTripleLen - kSymLen &&
        lockExpected_ > lastPhaseRead_ + kSymLen) {
        Candidate cand = decodeAround(lockChain_, lockExpected_, Where::Phase);
        cand.bonus = lockStreak_ >= 2 ? kConfirmedPhaseBonus : kPhaseBonus;
        // The phase outlasts the transmission: once its words stop, the noise
        // after them is read there.
        const bool after = fallenFrom(cand, lockPower_);
        // A transmission is followed as long as something is sent at its
        // phase, words misread or too doubtful to take included; not by what
        // a steady mix of tones explains as well as any codeword does: the
        // traffic in another mode that follows a call at once (MFSK, RTTY)
        // kept the call's phase alive for as long as it went on, many
        // minutes, its readings taken there at the bar of the call's words.
        // Where what is read explains nothing at all, as no word of it would
        // however faded, something else is sent: the transmission has ended
        // there, and its phase past that place is neither followed nor
        // offers words (see `decide`): Morse right after a call, read at
        // its phase past such a place, stood as a sure word.
        const bool over = endedBefore(lockExpected_);
        if (signalIn(cand) && explainsSomething(cand) && !after && !over)
            lockSeen_ = lockExpected_;
        if (!heardEnded() && foreign(cand) && !after)
            lockOverAt_ = lockExpected_;
        if ((detected(cand) || present(cand)) && !after && !over)
            offer(cand);
        lastPhaseRead_ = lockExpected_;
    }
    lockExpected_ += kTripleLen;
}

void Demodulator::resyncDft()
{
    const Tables &T = tables();
    for (int c = 0; c < kChains; ++c) {
        double xr[8] = {}, xi[8] = {};
        for (int s = 0; s < kSymLen; ++s)
            for (int t = 0; t < 8; ++t) {
                xr[t] +=
                    static_cast<double>(yr_[s][c]) * T.wR[s][t] - static_cast<double>(yi_[s][c]) * T.wI[s][t];
                xi[t] +=
                    static_cast<double>(yr_[s][c]) * T.wI[s][t] + static_cast<double>(yi_[s][c]) * T.wR[s][t];
            }
        for (int t = 0; t < 8; ++t) {
            xr_[c][t] = static_cast<float>(xr[t]);
            xi_[c][t] = static_cast<float>(xi[t]);
        }
        // The running sums of peak energy drift the same way; rebuild them.
        if (n4_ >= kTripleLen) {
            for (int p = 0; p < kSymLen; ++p) {
                double s = 0;
                int64_t last = n4_ - ((n4_ - p) & (kSymLen - 1));
                for (int k = 0; k < 49; ++k)
                    s += peak_[static_cast<size_t>((last - k * kSymLen) & (kRing - 1)) * kLanes + c];
                score_[p][c] = static_cast<float>(s);
            }
        }
    }
}

void Demodulator::evaluateBlock()
{
    const int64_t n = n4_;
    const int64_t skip = std::max<int64_t>(0, settings_.skipAfterDecode / 2);
    if (locked_ && n - std::max(lockLastEnd_, lockSeen_) > skip)
        locked_ = false;
    if (n < kTripleLen - 1)
        return;
    decide(n - kDecisionDelay);
}

// Settles every pending candidate that ends at or before `until`. Two words
// of one transmission start at least a triple apart, so of overlapping
// candidates only some can be words: taken greedily by score among all that
// are known, which keeps a strong candidate from being lost to a weaker one
// that itself loses to the next word.
void Demodulator::decide(int64_t until)
{
    while (!pending_.empty() && pending_.front().end <= until) {
        Candidate c = pending_.front();
        if (lastEmittedEnd_ >= 0 && overlapping(c.end, lastEmittedEnd_)) {
            pending_.pop_front();
            continue;
        }
        // A reading the settings refuse that is not sure on its own (mostly
        // a word read a few symbols off) does not take the place of those
        // around it: taken, it would stand for nothing.
        std::vector<const Candidate *> order;
        for (const auto &p : pending_)
            if (p.end < c.end + 2 * kTripleLen && (&p == &pending_.front() || holds(p)))
                order.push_back(&p);
        std::stable_sort(order.begin(), order.end(), [](const Candidate *x, const Candidate *y) {
            return x->snr + x->bonus > y->snr + y->bonus;
        });
        std::vector<int64_t> chosen;
        bool first = false;
        for (const Candidate *p : order) {
            bool free =
                std::none_of(chosen.begin(), chosen.end(), [&](int64_t e) { return overlapping(e, p->end); });
            if (!free)
                continue;
            chosen.push_back(p->end);
            if (p == &pending_.front()) {
                first = true;
                break;
            }
        }
        pending_.pop_front();
        if (!first)
            continue;
        // The next word of the transmission being read, if it lies a whole
        // number of triples after its last word.
        const int64_t since = c.end - lockLastEnd_;
        const int64_t off = since % kTripleLen;
        const bool samePhase = locked_ && since > 0 && (off <= 4 || off >= kTripleLen - 4);
        // A phase given by readings whose characters were refused alone
        // lends the readings at it nothing, and no words are looked for before such a
        // reading: a harmonic of a voice lying on an ALE tone reads as a
        // sure word of nearly nothing but zeros, which no station sends, and
        // at its phase, before and after, the voice was read as weak words
        // a few times an hour.
        // Nor does the phase past a place where something else was sent (see
        // `readAtPhase`): Morse right after a call was read there, and a
        // reading of it a place later, which explained its symbols well
        // enough, was taken as the call's word after a gap.
        const bool overSince = heardEnded();
        const bool onPhase = samePhase && !lockRefused_ && !endedBefore(c.end);
        // A word confirmed by its neighbours that stands barely above
        // those it was confirmed against is put out only when a little
        // surer: it still gives the transmission's phase.
        bool weakConfirmed = false;
        // The word right after the transmission's last one taken is as
        // likely as not its next word. After a gap, the transmission may have
        // ended and a station's traffic in another mode be heard at its phase
        // (RTTY and MFSK gave tens of words an hour there): a word there must
        // also explain its symbols better than a steady mix of tones, as one
        // found on its own must. (Right after a word, a word of a poor
        // channel faded down to a few of its symbols has a few tones only,
        // which the mix fits as well.)
        // Not where something else was read right after it, or at its place
        // (see `readAtPhase`): the start of the MFSK or Morse that goes on
        // right after a call was taken there as the call's next word.
        const bool next = since <= kTripleLen + 4 && !overSince;
        // The noise just after a strong transmission, at its phase or a
        // symbol off it, is no word of it (kMaxPhaseFall), however the
        // transmission's own words beside it lend it their standing: a clean
        // call put out a word of the noise after it about once in three
        // thousand.
        const bool nearItsPhase = since > 0 && since <= kLookBack * kTripleLen + kSymLen &&
                                  (off <= kSymLen || off >= kTripleLen - kSymLen);
        if (nearItsPhase && fallenFrom(c, lockPower_))
            continue;
        // Any other reading stands on its own, as one found around a peak
        // does: its codeword must explain its symbols better than a steady
        // mix of tones. Readings offered at the phase for showing a signal
        // there, once the phase had lapsed, were otherwise taken as sure or
        // confirmed: MFSK and Morse right after a call, whose likeliest
        // codeword stood far ahead of the next while contradicting most of
        // their symbols (about one call in sixty of them).
        const bool atPhase = onPhase && present(c) && (next || explainsSomething(c));
        if (!atPhase && !explainsSomething(c))
            continue;
        if (!atPhase && !sure(c)) {
            if (confirmed(c))
                weakConfirmed = standing(c) < kMinConfirmedStanding || c.margin < kMinPhaseMargin;
            else if (samePhase || !realign(c))
                continue;
        }
        // Only the characters tell a word no station sends: a word refused
        // for its strength or its bit errors was sent all the same, and its
        // phase is the transmission's.
        const bool refused = settings_.filterCharacters && !charactersAcceptable(c.word);
        if (!samePhase && !refused)
            lookBack(c);
        // A word the settings refuse still holds its place: it keeps the
        // candidates a few symbols off it, which read it rotated, from
        // standing in for it, and it still gives the transmission's phase
        // (at which, when its characters were refused, a word then stands on
        // its own until one is put out).
        // (One held back for being weakly confirmed is not a bad word: the
        // settings did not refuse it.)
        if (passesChecks(c) && !weakConfirmed)
            emit(c);
        else if (!weakConfirmed)
            ++bad_;
        lastEmittedEnd_ = c.end;
        lockStreak_ = samePhase ? lockStreak_ + 1 : 1;
        locked_ = true;
        lockChain_ = c.chain;
        lockLastEnd_ = c.end;
        lockPower_ = c.power;
        lockRefused_ = refused && (!samePhase || lockRefused_);
        // Something else heard at the phase left behind (read up to a
        // decision's delay ahead) says nothing of this transmission.
        if (!samePhase)
            lockOverAt_ = -1;
        // A word is settled well after the next one's place has passed:
        // that one is read now.
        lockExpected_ = lockLastEnd_ + kTripleLen;
        while (lockExpected_ + kTimingSpan <= n4_)
            readAtPhase();
    }
}

void Demodulator::offer(const Candidate &cand)
{
    auto pos =
        std::find_if(pending_.begin(), pending_.end(), [&](const Candidate &c) { return c.end > cand.end; });
    pending_.insert(pos, cand);
}

// The energy of the strongest tone of each of the 49 symbols ending at
// `end`, summed.
float Demodulator::strongestSum(int chain, int64_t end) const
{
    float sum = 0;
    for (int s = 0; s < 49; ++s)
        sum += peak_[static_cast<size_t>((end - (48 - s) * kSymLen) & (kRing - 1)) * kLanes +
                     static_cast<size_t>(chain)];
    return sum;
}

// The bit ratios of the quick reading of the place: the three copies of each
// bit summed (the stuff bit's go to the end), over the noise.
void Demodulator::quickRatios(int chain, int64_t end, double noise, float a[24], float b[24]) const
{
    const Tables &T = tables();
    float combined[49] = {};
    for (int s = 0; s < 49; ++s) {
        const float *q = quickAt(end - (48 - s) * kSymLen, chain);
        for (int k = 0; k < 3; ++k)
            combined[T.wordBit[3 * s + k]] += q[k];
    }
    const float inv = static_cast<float>(1.0 / noise);
    for (int j = 0; j < 24; ++j) {
        a[j] = combined[2 * j] * inv;
        b[j] = combined[2 * j + 1] * inv;
    }
}

// The fit alone of the quick reading of a place, as decodeAt gives it.
bool Demodulator::quickFit(int chain, int64_t end, double noise, double &fit) const
{
    float sa[24], sb[24];
    quickRatios(chain, end, noise, sa, sb);
    HalfChoice ra, rb;
    if (!chaseList(sa, false, kQuickChase, &ra, 1) || !chaseList(sb, true, kQuickChase, &rb, 1))
        return false;
    const std::array<uint8_t, 49> tones = codewordTones(ra.data << 12 | rb.data);
    float sig = 0;
    for (int s = 0; s < 49; ++s)
        sig += energyAt(end - (48 - s) * kSymLen, chain)[tones[static_cast<size_t>(s)]];
    sig /= 49.0f;
    fit = sig / noise;
    return true;
}

// How well the three copies of each bit of the 49 symbols ending at `end`
// agree, read quickly: near 1 for a word, near 0 in noise.
float Demodulator::agreement(int chain, int64_t end) const
{
    float soft[kBitsPerTriple];
    for (int s = 0; s < 49; ++s) {
        const float *q = quickAt(end - (48 - s) * kSymLen, chain);
        for (int k = 0; k < 3; ++k)
            soft[3 * s + k] = q[k];
    }
    float agree = 0, norm = 0;
    for (int i = 0; i < 48; ++i) {
        const float a = soft[i], b = soft[i + 49], c = soft[i + 98];
        agree += a * b + a * c + b * c;
        norm += a * a + b * b + c * c;
    }
    return norm > 0 ? agree / norm : 0.0f;
}

// The noise energy of one tone bin, from the weaker tones of the 49 symbols
// ending at `end`.
double Demodulator::noiseAt(int chain, int64_t end) const
{
    double noise = 0;
    for (int s = 0; s < 49; ++s) {
        const float *e = energyAt(end - (48 - s) * kSymLen, chain);
        float mx = e[0], sum = e[0];
        for (int t = 1; t < 8; ++t) {
            mx = std::max(mx, e[t]);
            sum += e[t];
        }
        noise += sum - mx;
    }
    return noise / (49.0 * 7.0);
}

// The timings within kTimingSpan samples of `end` and the neighbouring
// offsets of `chain`, each decoded; the one whose codeword holds the most
// energy wins (at a transmission's phase, where no timing reads its word
// beyond doubt, the one whose word stands best). The search decodes with the
// quick approximation of the bit likelihoods (the strongest tone for and
// against each bit); the best kExactReadings are decoded again with the
// exact ones (where a word is due, every place is). Around a peak, a place whose own reading holds too little
// of the energy is given up at once, as nearly every place in noise is.
Demodulator::Candidate Demodulator::decodeAround(int chain, int64_t end, Where where, double mustBeat) const
{
    const bool gated = where == Where::Peak;
    Candidate best;
    best.end = end;
    best.chain = chain;
    if (end - kTimingSpan < kTripleLen - 1)
        return best;
    // Noise gives way at once: the three copies of each bit, read with the
    // quick approximation of the bit likelihoods (the strongest tone for and
    // against each bit), agree there no better than chance.
    const float agree = gated ? agreement(chain, end) : 1.0f;
    if (agree < kMinAgreement)
        return best;
    const double noise = noiseAt(chain, end);
    if (noise <= 0)
        return best;
    // Then the place itself read quickly: in noise its codeword holds little
    // of the energy; in a transmission read a few symbols off its words, the
    // copies agree as well as at a word, but the codeword holds less of the
    // energy than a word read in step would.
    double centralFit = 0;
    if (gated) {
        const Candidate quick = decodeAt(chain, end, noise, Reading::Quick);
        if (!quick.valid || quick.snr < kMinQuickShare ||
            quick.snr < kRotationShare + kRotationSlope * agree || quick.snr <= mustBeat)
            return best;
        centralFit = quick.fit;
    }
    struct Place {
        int chain;
        int64_t end;
        double fit;
    };
    Place places[kMaxPlaces];
    int n = 0;
    if (!gated) {
        // Where a word is due, every place is worth the exact reading.
        for (int64_t e = end - kPhaseSpan; e <= std::min(end + kPhaseSpan, n4_); ++e)
            places[n++] = {chain, e, 0};
    } else {
        // Read quickly, the places whose codewords hold the most energy are
        // read again exactly. No codeword holds more than the strongest tone
        // of each symbol: taken strongest first, the places are read until
        // even that falls below the last of the best found, and the rest
        // could not be among them.
        struct Bound {
            int chain;
            int64_t end;
            float strongest;
        };
        Bound bounds[kMaxPlaces];
        int nb = 0;
        for (int c = std::max(0, chain - 1); c <= std::min(kChains - 1, chain + 1); ++c)
            for (int64_t e = end - kTimingSpan; e <= std::min(end + kTimingSpan, n4_); ++e)
                if (c == chain && e == end)
                    places[n++] = {c, e, centralFit};
                else
                    bounds[nb++] = {c, e, strongestSum(c, e)};
        std::sort(bounds, bounds + nb, [](const Bound &x, const Bound &y) {
            return x.strongest > y.strongest || (x.strongest == y.strongest && x.end < y.end);
        });
        // (Rounded up by a little: the fit's own rounding must not lift it
        // past its bound.)
        const double scale = (1.0 + 1e-6) / (49.0 * noise);
        for (int i = 0; i < std::min(nb, kQuickReadings); ++i) {
            if (n >= kExactReadings) {
                std::nth_element(places, places + kExactReadings - 1, places + n,
                                 [](const Place &x, const Place &y) { return x.fit > y.fit; });
                if (bounds[i].strongest * scale < places[kExactReadings - 1].fit)
                    break;
            }
            double fit = 0;
            if (quickFit(bounds[i].chain, bounds[i].end, noise, fit))
                places[n++] = {bounds[i].chain, bounds[i].end, fit};
        }
        const int keep = std::min(n, kExactReadings);
        std::partial_sort(places, places + keep, places + n,
                          [](const Place &x, const Place &y) { return x.fit > y.fit; });
        n = keep;
    }
    // Each place is read deciding its halves apart; where that leaves the
    // word in doubt, deciding the whole word. Around a peak, only where it
    // holds enough of the energy, and the places after the likeliest only if
    // the likeliest's word stood nearly well enough: in noise, which most
    // peaks are, it does not. Where a word is due, every doubtful reading
    // is searched: its word is most likely there, often read with fewer of
    // its tones than it holds.
    bool promising = !gated, weighed = false;
    Candidate doubtful; // at a phase, weighed
    for (int i = 0; i < n; ++i) {
        Soft soft;
        Candidate cand = decodeAt(places[i].chain, places[i].end, noise, Reading::Exact, &soft);
        if (cand.valid && cand.margin < kClearMargin && (!gated || cand.snr >= kMinSearchShare) &&
            (i == 0 || promising)) {
            searchWhole(cand, soft, noise);
            if (i == 0 && !promising) {
                weigh(cand, noise);
                weighed = true;
                promising = standing(cand) >= kPromisingStanding;
                // Nor are the others worth reading at all: only a word beyond
                // doubt could stand there without the search, and where
                // there is one, the likeliest place reads it too.
                if (!promising)
                    n = 1;
            }
        }
        // At a transmission's phase, where no timing reads its word beyond
        // doubt, the one whose word stands best is taken: a word read a
        // sample off loses a little of its energy to the next symbol, and
        // the word holding the most energy is there more often a misreading
        // of it. Beside another word, where noise is read as often as a
        // word, the energy decides: the best of a few standings would lend a
        // reading of noise more than it stands for.
        if (where == Where::Phase && cand.valid && cand.margin < kClearMargin) {
            weigh(cand, noise);
            if (standing(cand) >= kMinPhaseWideStanding) {
                searchWhole(cand, soft, noise, Search::Wide);
                weigh(cand, noise);
            }
            if (!doubtful.valid || standing(cand) > standing(doubtful))
                doubtful = cand;
            continue;
        }
        if (cand.valid && (!best.valid || cand.fit > best.fit)) {
            best = cand;
            weighed = weighed && i == 0;
        }
    }
    if (!best.valid && doubtful.valid) {
        best = doubtful;
        weighed = true;
    }
    // How well the word explains its symbols matters only for one that holds
    // enough of their energy, or for a neighbour's reading.
    if (best.valid && !weighed && (!gated || best.snr >= kMinShare))
        weigh(best, noise);
    return best;
}

// Whether a word that is not sure and lies outside any transmission being
// read may still be taken: no other word read around it stands nearly as
// well, and with a word a triple after it or one or two before it, it
// stands well as a pair, or with the words either side of it or the two
// before it, as a run of three, or in a run of four or five of the words
// from three before it to one after it. (Two after it are not read yet when
// it is settled.) Asked only when the candidate is settled, so the exact
// readings this takes are rare.
bool Demodulator::confirmed(const Candidate &c)
{
    // The neighbours first: far fewer readings than the rivals take, and
    // noise rarely has one.
    const double own = standing(c);
    // Beside a word sure on its own the pair says little more than where
    // the phase is: a transmission's first or last word, strong, would
    // otherwise carry a reading of the noise before or after it. There the
    // candidate must show that something was sent at its place, or lie
    // between two words (a word faded inside a transmission).
    const Neighbour next = neighbour(c, c.end + kTripleLen), previous = neighbour(c, c.end - kTripleLen);
    const double after = next.strict, before = previous.strict;
    const double none = -std::numeric_limits<double>::infinity();
    const bool standsBesideSure = present(c) || (after > none && before > none);
    auto pairs = [&](double other) {
        return own + other >= kPairStanding && (other < kSureStanding || standsBesideSure);
    };
    // A run's candidate must be acceptable itself: taken, a refused one
    // would hold the phase on nothing but its neighbours.
    auto runs = [&](std::initializer_list<const Neighbour *> others, double least) {
        if (!passesChecks(c))
            return false;
        double sum = own;
        bool anySure = false;
        for (const Neighbour *x : others) {
            if (x->loose == none)
                return false;
            sum += x->loose;
            anySure = anySure || x->loose >= kSureStanding;
        }
        return sum >= least && (!anySure || standsBesideSure);
    };
    if (!pairs(after) && !pairs(before)) {
        const Neighbour earlier = neighbour(c, c.end - 2 * kTripleLen);
        if (!pairs(earlier.strict) && !runs({&previous, &next}, kRunStanding) &&
            !runs({&earlier, &previous}, kRunStanding) &&
            !runs({&earlier, &previous, &next}, kLongRunStanding)) {
            // A third word before it lies beyond the energies kept: it is
            // read from the signal, and only where it could complete a run
            // (one standing as well as a sure word would need the candidate
            // to stand beside sure words itself).
            const double most = standsBesideSure ? 0.0 : kSureStanding;
            const double sum = own + previous.loose + earlier.loose;
            if (!(sum + most >= kLongRunStanding || sum + next.loose + most >= kLongerRunStanding))
                return false;
            const Neighbour third = neighbour(c, c.end - 3 * kTripleLen);
            if (!runs({&third, &earlier, &previous}, kLongRunStanding) &&
                !runs({&third, &earlier, &previous, &next}, kLongerRunStanding))
                return false;
        }
    }
    const double noise = noiseAt(c.chain, c.end);
    double rival = -std::numeric_limits<double>::infinity();
    for (int ch = std::max(0, c.chain - 1); ch <= std::min(kChains - 1, c.chain + 1); ++ch)
        for (int64_t e = c.end - kRivalSpan; e <= c.end + kRivalSpan; ++e) {
            Candidate other = decodeAt(ch, e, noise, Reading::Whole);
            if (!other.valid || other.word == c.word)
                continue;
            weigh(other, noise);
            rival = std::max(rival, standing(other));
        }
    return rival <= standing(c) - kMinRivalMargin;
}

// The standing of the word ending at `end`, a whole number of triples before
// or after a candidate (read from the signal where it is older than the
// energies kept): strict, as a pair needs it (a word detected on its own),
// and loose, as a run needs it (any reading). Either is -infinity where there
// is none, it is out of reach, or the settings would refuse it (noise read as
// a word mostly is, and a word refused is no support). Its margin is taken
// over every word its search met, as for a word sure on its own: a reading of
// noise beside a candidate must not lend it more than it could stand for
// alone.
Demodulator::Neighbour Demodulator::neighbour(const Candidate &c, int64_t end)
{
    const double none = -std::numeric_limits<double>::infinity();
    if (!readable(end))
        return {none, none};
    // A place across the words already put out, off their phase, reads one
    // of them a few symbols off: a strong word so read can pass for a word
    // of its own and lend support to noise after its transmission.
    if (lastEmittedEnd_ >= 0 && end < lastEmittedEnd_ + kTripleLen - kSymLen / 2) {
        const int64_t off = ((lastEmittedEnd_ - end) % kTripleLen + kTripleLen) % kTripleLen;
        if (off > kSymLen / 2 && off < kTripleLen - kSymLen / 2)
            return {none, none};
    }
    const Candidate other = readKept(c.chain, end, Where::Due);
    if (!other.valid || !passesChecks(other))
        return {none, none};
    // A candidate far weaker than the word beside it is the noise before or
    // after that word, as at a transmission's phase (kMaxPhaseFall): a
    // transmission's strong first word, read across its start a triple after
    // the noise before it, stood almost as well as a sure word, and lent the
    // noise its standing.
    if (fallenFrom(c, other.power))
        return {none, none};
    const double st = plainStanding(other);
    return {detected(other) ? st : none, st};
}

// How well a decoded word explains its symbols: the probability of the
// codeword's tone among the eight, symbol by symbol, with the tone's energy
// now taken from the codeword's own tones. Symbols of digital silence, which
// a recording's padding brings, explain nothing: a candidate lying across
// the end of the noise into them is not taken.
void Demodulator::weigh(Candidate &c, double noise) const
{
    const Tables &T = tables();
    const float *E[49];
    float symbolTotal[49];
    double sig = 0, total = 0, sumOf[8] = {}, countOf[8] = {};
    for (int s = 0; s < 49; ++s) {
        E[s] = energyAt(c.end - (48 - s) * kSymLen, c.chain);
        const int tone = c.tones[static_cast<size_t>(s)];
        sig += E[s][tone];
        sumOf[tone] += E[s][tone];
        countOf[tone] += 1;
        symbolTotal[s] = 0;
        for (int t = 0; t < 8; ++t) {
            total += E[s][t];
            symbolTotal[s] += E[s][t];
        }
    }
    // A clean signal's noise is taken no lower than its tone's energy over
    // the ratio the likelihoods assume at most.
    noise = std::max(noise, (sig / 49.0) / kMaxSymbolSnr);
    // The match is taken twice: with one strength for every tone, and with
    // each tone's own strength, from the symbols that sent it, drawn a little
    // towards the word's mean strength. An echo notches some tones of the
    // band and not others; measured against the word's mean strength, a
    // symbol sent on a notched tone would count as contradicting the
    // codeword, where it says little either way. Fitted to the codeword,
    // eight strengths explain any symbols a little better than one, noise
    // and misread words too: the second counts only for what it gains beyond
    // that.
    float evenScale[8], evenBias[8] = {}, toneScale[8], toneBias[8];
    {
        const double signal = std::max(sig / 49.0 - noise, 0.3 * noise);
        std::fill(std::begin(evenScale), std::end(evenScale),
                  static_cast<float>(2.0 * std::sqrt(signal) / noise));
        for (int t = 0; t < 8; ++t) {
            const double mean = (sumOf[t] + kToneShrink * sig / 49.0) / (countOf[t] + kToneShrink);
            const double own = std::max(mean - noise, kMinToneSnr * noise);
            toneScale[t] = static_cast<float>(2.0 * std::sqrt(own) / noise);
            // The tone's expected energy, which makes a weak tone's silence
            // likelier than a strong one's.
            toneBias[t] = static_cast<float>(own / noise);
        }
    }
    const float silent = static_cast<float>(1e-6 * total / 49.0);
    int silentSymbols = 0;
    for (int s = 0; s < 49; ++s)
        silentSymbols += symbolTotal[s] <= silent;
    Float4 root[49][2];
    for (int s = 0; s < 49; ++s) {
        root[s][0] = sqrt4(load4(E[s]));
        root[s][1] = sqrt4(load4(E[s] + 4));
    }
    // Each symbol's probability of each tone, under one strength for all.
    alignas(16) float prob[49][8];
    auto logProbability = [&](const float scale[8], const float bias[8], bool keep) {
        const Float4 scale0 = load4(scale), scale1 = load4(scale + 4);
        const Float4 bias0 = load4(bias), bias1 = load4(bias + 4);
        double sum = 0;
        for (int s = 0; s < 49; ++s) {
            alignas(16) float l[8];
            const Float4 l0 = logBessel4(T.logI0, scale0 * root[s][0]) - bias0;
            const Float4 l1 = logBessel4(T.logI0, scale1 * root[s][1]) - bias1;
            store4(l, l0);
            store4(l + 4, l1);
            const Float4 m = l0 > l1 ? l0 : l1;
            const float lmax = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
            const Float4 x0 = exp4NonPositive(l0 - lmax), x1 = exp4NonPositive(l1 - lmax);
            const Float4 x = x0 + x1;
            const float w = (x[0] + x[1]) + (x[2] + x[3]);
            if (keep) {
                store4(prob[s], x0 / w);
                store4(prob[s] + 4, x1 / w);
            }
            // One symbol in twenty is taken to say nothing of the word (a
            // burst of interference, a fade, the echo of the symbol before):
            // one that flatly contradicts the codeword counts as such, not as
            // one that outweighs all the rest.
            const float p = expNonPositive(l[c.tones[static_cast<size_t>(s)]] - lmax - logPositive(w));
            sum += logPositive((1 - kUninformative) * p + kUninformative / 8);
        }
        return sum;
    };
    const double even = logProbability(evenScale, evenBias, true);
    const double own = logProbability(toneScale, toneBias, false);
    const double sum = even + std::max(0.0, own - even - kToneFitCost);
    c.match = silentSymbols > 2 ? -std::numeric_limits<double>::infinity() : sum / 49.0;
    // The mixes are fitted only where they can decide: a codeword that
    // explains its symbols no better than the even mix, or than the steady
    // one, is refused already.
    const double none = -std::numeric_limits<double>::infinity();
    c.steady = c.match > kExplainsNothing ? mixMatch(prob, 0, 1) / 49.0 : none;
    c.repeat = none;
    if (c.match > std::max(kExplainsNothing, c.steady)) {
        double sum = 0;
        for (int first = 0; first < kRepeatSymbols; ++first)
            sum += mixMatch(prob, first, kRepeatSymbols);
        c.repeat = sum / 49.0 - kRepeatCost;
    }
}

// How well the likeliest steady mix of the eight tones explains the
// symbols from `first` on, every `step`th: each one's tone drawn alike from
// one share of each tone, the shares fitted to those symbols (by
// expectation-maximisation). Their log-probability, summed.
double Demodulator::mixMatch(const float (&prob)[49][8], int first, int step)
{
    auto mixOf = [&](const Float4 q[2], int s) {
        const Float4 m = q[0] * load4(prob[s]) + q[1] * load4(prob[s] + 4);
        return (1 - kUninformative) * ((m[0] + m[1]) + (m[2] + m[3])) + kUninformative / 8;
    };
    Float4 q[2] = {Float4{} + 1.0f / 8, Float4{} + 1.0f / 8};
    for (int round = 0; round < kSteadyRounds; ++round) {
        Float4 next[2] = {};
        for (int s = first; s < 49; s += step) {
            const float inv = 1 / mixOf(q, s);
            next[0] += load4(prob[s]) * inv;
            next[1] += load4(prob[s] + 4) * inv;
        }
        next[0] *= q[0];
        next[1] *= q[1];
        const Float4 both = next[0] + next[1];
        const float total = (both[0] + both[1]) + (both[2] + both[3]);
        if (!(total > 0))
            break;
        q[0] = next[0] / total;
        q[1] = next[1] / total;
    }
    double sum = 0;
    for (int s = first; s < 49; s += step)
        sum += logPositive(mixOf(q, s));
    return sum;
}

Demodulator::Candidate Demodulator::decodeAt(int chain, int64_t end, double noise, Reading reading,
                                             Soft *keep) const
{
    const bool exact = reading != Reading::Quick;
    const Tables &T = tables();
    Candidate cand;
    cand.end = end;
    cand.chain = chain;
    const float *E[49];
    float total[49];
    uint8_t strongestTone[49];
    float strongest = 0;
    for (int s = 0; s < 49; ++s) {
        const float *e = E[s] = energyAt(end - (48 - s) * kSymLen, chain);
        const Float4 pair = load4(e) + load4(e + 4);
        total[s] = (pair[0] + pair[1]) + (pair[2] + pair[3]);
        if (!exact)
            continue;
        int best = 0;
        for (int t = 1; t < 8; ++t)
            best = e[t] > e[best] ? t : best;
        strongestTone[s] = static_cast<uint8_t>(best);
        strongest += e[best];
    }
    // The tone's energy, taken from the strongest tone of each symbol; at low
    // signal-to-noise ratios that overstates it, which the likelihoods bear.
    // u = 2 sqrt(signal * E) / noise for each tone's energy E.
    const double signal = std::clamp(strongest / 49.0 - noise, 0.5 * noise, kMaxSymbolSnr * noise);
    Soft local;
    Soft &soft = keep ? *keep : local;
    float *sa = soft.a, *sb = soft.b;
    ToneLikelihoods &likelihoods = soft.likelihoods;
    if (exact) {
        // The signal follows the fade: each symbol's strength from the
        // strongest tones of the symbols around it, drawn halfway towards
        // the word's, which keeps the noise of so few symbols out of it.
        float top[49], scales[49];
        for (int q = 0; q < 49; ++q)
            top[q] = E[q][strongestTone[q]];
        for (int q = 0; q < 49; ++q) {
            float sum = 0;
            const int from = std::max(0, q - kFadeSpan), to = std::min(48, q + kFadeSpan);
            for (int r = from; r <= to; ++r)
                sum += top[r];
            const double local = sum / (to - from + 1) - noise;
            const double own = std::clamp(0.5 * (local + signal), 0.5 * noise, kMaxSymbolSnr * noise);
            scales[q] = static_cast<float>(2.0 * std::sqrt(own) / noise);
        }
        toneLikelihoods(E, scales, likelihoods);
        halfRatios(likelihoods, sa, sb);
    } else {
        quickRatios(chain, end, noise, sa, sb);
    }
    const int flipped = exact ? kChase : kQuickChase;
    HalfChoice ra, rb;
    if (!chaseList(sa, false, flipped, &ra, 1) || !chaseList(sb, true, flipped, &rb, 1))
        return cand;
    uint32_t word = ra.data << 12 | rb.data;
    // The search over whole words is spent only where the word is in doubt:
    // where each half's bits as they stand are a codeword far from any
    // other, no other word can come near it.
    const double clear = exact && ra.cost == 0 && rb.cost == 0 ? clearance(sa, sb) / 49.0 : 0;
    if (clear >= kClearMargin) {
        cand.margin = cand.anyMargin = clear;
    }
    cand.valid = true;
    cand.word = word;
    if (reading == Reading::Whole && clear < kClearMargin)
        searchWhole(cand, soft, noise);
    else
        score(cand, E, total, noise);
    if (exact) {
        // The 2/3 vote of the three copies of each bit, and the bits it left
        // undecided: what the quality figure reports.
        uint8_t hard[kBitsPerTriple];
        for (int s = 0; s < 49; ++s)
            for (int k = 0; k < 3; ++k)
                hard[3 * s + k] = T.bitOf[k][strongestTone[s]];
        uint32_t majA = 0, majB = 0;
        int nonUnanimous = 0;
        for (int i = 0; i < 48; ++i) {
            const int votes = hard[i] + hard[i + 49] + hard[i + 98];
            nonUnanimous += votes == 1 || votes == 2;
            const uint32_t bit = votes >= 2 ? 1u : 0u;
            if (i % 2 == 0)
                majA = (majA << 1) | bit;
            else
                majB = (majB << 1) | bit;
        }
        majB ^= 0xFFF;
        cand.hardOk = golayDecodeHalf(majA).ok && golayDecodeHalf(majB).ok;
        cand.quality = cand.hardOk ? nonUnanimous : 48;
    }
    return cand;
}

// The whole word decided at a place read exactly, from what that reading
// left: the likeliest word the search finds replaces the one of the halves
// decided apart. Where the settings refuse characters, only words they
// accept can be taken, and only those are its rivals: a misreading mostly
// reads characters no station sends. A search of a few codewords a half
// meets few words besides, though: a word standing out only from those it
// met is searched again more widely, and a refused word it met, nearly as
// likely, still counts for the accepted ones near it that the search may
// have missed (or the search is wide at once). A command word carries any
// characters: every word is its rival.
void Demodulator::searchWhole(Candidate &c, const Soft &soft, double noise, Search search) const
{
    const WordFilter filter = settings_.filterCharacters ? charactersAcceptable : nullptr;
    const float *E[49];
    float total[49];
    for (int s = 0; s < 49; ++s) {
        const float *e = E[s] = energyAt(c.end - (48 - s) * kSymLen, c.chain);
        const Float4 pair = load4(e) + load4(e + 4);
        total[s] = (pair[0] + pair[1]) + (pair[2] + pair[3]);
    }
    auto take = [&](const WordChoice &choice) {
        if (choice.ok) {
            c.word = choice.word;
            const double any = (choice.likelihood - choice.anyRunnerUp) / 49.0;
            c.anyMargin = any;
            const bool command = static_cast<int>(choice.word >> 21 & 7) == kCmd;
            c.margin =
                command ? any
                        : std::min((choice.likelihood - choice.runnerUp) / 49.0, any + kRefusedRivalMargin);
        }
        score(c, E, total, noise);
    };
    if (search == Search::Wide) {
        take(searchWord(soft.likelihoods, soft.a, soft.b, kWideSearchList, kSearchRefinements, kWideSearchFlipped,
                        filter));
        return;
    }
    const WordChoice choice =
        searchWord(soft.likelihoods, soft.a, soft.b, kSearchList, kSearchRefinements, kSearchFlipped, filter);
    take(choice);
    if (!filter || !choice.ok || choice.runnerUp >= choice.anyRunnerUp || c.snr < kMinSearchShare)
        return;
    Candidate probe = c;
    weigh(probe, noise);
    if (standing(probe) >= kMinWideStanding)
        take(searchWord(soft.likelihoods, soft.a, soft.b, kWideSearchList, kSearchRefinements,
                        kWideSearchFlipped, filter));
}

// The word's tones, and how much of the symbols' energy they hold.
void Demodulator::score(Candidate &c, const float *const E[49], const float total[49], double noise) const
{
    c.tones = codewordTones(c.word);
    float sig = 0, share = 0;
    for (int s = 0; s < 49; ++s) {
        const float mine = E[s][c.tones[static_cast<size_t>(s)]];
        sig += mine;
        // Each symbol counts alike, whatever its level: a few loud symbols
        // at the edge of a transmission or out of a fade cannot carry a
        // candidate whose other symbols disagree.
        if (total[s] > 0)
            share += mine / total[s];
    }
    sig /= 49.0f;
    c.snr = share / 49.0;
    c.fit = sig / noise;
    // A tone of amplitude A gives E = (16 A)^2 in its bin; its power is A^2 / 2.
    c.power = std::max(0.0, sig - noise) / 512.0;
}

double Demodulator::standing(const Candidate &c)
{
    return standingWith(c, c.margin);
}

double Demodulator::standingWith(const Candidate &c, double margin)
{
    return margin + c.match + 2 * c.snr;
}

// A word taken on its own: a refused word its search met counts for more
// than for a word with other support (in noise, the likeliest reading the
// settings accept stands out from the few other accepted readings met far
// more often than from all of them).
bool Demodulator::sure(const Candidate &c)
{
    return standingWith(c, std::min(c.margin, c.anyMargin + kSureRefusedRivalMargin)) >= kSureStanding;
}

double Demodulator::plainStanding(const Candidate &c)
{
    return standingWith(c, std::min(c.margin, c.anyMargin));
}

bool Demodulator::explainsSomething(const Candidate &c)
{
    return c.match > std::max({kExplainsNothing, c.steady, c.repeat});
}

bool Demodulator::detected(const Candidate &c) const
{
    return c.valid && c.snr >= kMinShare && c.margin >= kMinMargin && standing(c) >= kMinStanding &&
           explainsSomething(c);
}

// A candidate not taken, outside any transmission being read: if it shows a
// signal, the places a whole number of symbols either side of it (where a
// word read rotated has its word) are read, and the likeliest word among
// them replaces it if it is sure or confirmed. None of them reaches past
// the candidates still pending: they all overlap it.
bool Demodulator::realign(Candidate &c)
{
    if (c.snr < kMinRealignShare || !signalIn(c))
        return false;
    const double noise = noiseAt(c.chain, c.end);
    if (noise <= 0)
        return false;
    struct Shift {
        int64_t end;
        double snr;
    };
    Shift shifts[2 * kRealignSymbols];
    int n = 0;
    for (int k = -kRealignSymbols; k <= kRealignSymbols; ++k) {
        const int64_t e = c.end + k * kSymLen;
        if (k == 0 || e + kPhaseSpan > n4_ || e - kTripleLen - kPhaseSpan < n4_ - kRing + 1 ||
            (lastEmittedEnd_ >= 0 && (e <= lastEmittedEnd_ || overlapping(e, lastEmittedEnd_))))
            continue;
        const Candidate q = decodeAt(c.chain, e, noise, Reading::Quick);
        if (q.valid)
            shifts[n++] = {e, q.snr};
    }
    const int keep = std::min(n, kRealignReadings);
    std::partial_sort(shifts, shifts + keep, shifts + n,
                      [](const Shift &x, const Shift &y) { return x.snr > y.snr; });
    Candidate best;
    double bestStanding = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < keep; ++i) {
        const Candidate r = decodeAround(c.chain, shifts[i].end, Where::Due);
        if (detected(r) && passesChecks(r) && standing(r) > bestStanding) {
            best = r;
            bestStanding = standing(r);
        }
    }
    if (!best.valid)
        return false;
    // Shifted onto the edge of a word still to be settled that would win
    // their overlap in `decide`, the reading is that word read a few symbols
    // off: it gives way to it.
    for (const Candidate &p : pending_)
        if (overlapping(p.end, best.end) && std::llabs(p.end - best.end) > kPhaseSpan &&
            p.snr + p.bonus > best.snr + best.bonus && holds(p))
            return false;
    if (!(sure(best) || confirmed(best)))
        return false;
    c = best;
    return true;
}

bool Demodulator::holds(const Candidate &c) const
{
    return passesChecks(c) || standing(c) >= kSureStanding;
}

bool Demodulator::signalIn(const Candidate &c)
{
    return c.valid && c.snr >= kMinShare && c.match + 4 * c.snr + 0.5 * c.fit >= kMinPresence;
}

bool Demodulator::heardEnded() const
{
    return lockOverAt_ > lockLastEnd_ + kTripleLen / 2;
}

bool Demodulator::endedBefore(int64_t end) const
{
    return heardEnded() && lockOverAt_ + kTripleLen / 2 < end;
}

bool Demodulator::foreign(const Candidate &c)
{
    return signalIn(c) && c.match <= kExplainsNothing;
}

bool Demodulator::fallenFrom(const Candidate &c, double power)
{
    return c.valid && c.power < kMaxPhaseFall * power && !sure(c);
}

bool Demodulator::present(const Candidate &c) const
{
    return c.valid && c.snr >= kMinShare && c.margin >= kMinPhaseMargin && standing(c) >= kMinPhaseStanding &&
           c.match > kExplainsNothing && signalIn(c);
}

// The first word found of a transmission: the words before it, at its phase
// and offset, each taken if it stands out there, back to where nothing was
// sent at two places in a row (before the transmission began, where most
// first words found have nothing but noise). They are put out before it,
// which the horizon allows for.
void Demodulator::lookBack(const Candidate &c)
{
    Candidate found[kLookBack];
    int n = 0, silent = 0;
    for (int k = 1; k <= kLookBack && silent < 2; ++k) {
        const int64_t e = c.end - k * kTripleLen;
        if ((lastEmittedEnd_ >= 0 && (e <= lastEmittedEnd_ || overlapping(e, lastEmittedEnd_))) || !readable(e))
            break;
        const Candidate before = readKept(c.chain, e, Where::Phase);
        // Before a strong transmission began, its phase reads the noise.
        const bool ahead = fallenFrom(before, c.power);
        // Nor had it begun where something was sent that no codeword
        // explains: on a channel busy with another mode, a signal is read at
        // every place before a call, and one of the readings of Morse there,
        // a few places back, stood as a word.
        if (foreign(before) && !ahead)
            break;
        silent = signalIn(before) && !ahead ? 0 : silent + 1;
        // Traffic in another mode may go on up to a call: what is read
        // before it must explain its symbols better than a steady mix of
        // tones.
        if (present(before) && explainsSomething(before) && !ahead)
            found[n++] = before;
    }
    while (n > 0) {
        const Candidate &before = found[--n];
        if (passesChecks(before))
            emit(before);
        else
            ++bad_;
        lastEmittedEnd_ = before.end;
    }
}

// Whether the word ending at `end`, at any timing read around it, has come
// whole and is still within the signal kept.
bool Demodulator::readable(int64_t end) const
{
    return end + kPhaseSpan <= n4_ && end - kPhaseSpan >= kTripleLen - 1 &&
           end - kTripleLen - kPhaseSpan >= n4_ - kLongRing + kSymLen;
}

// The word ending at `end` (readable), read from the tone energies kept, or
// from the signal where it is older than they are.
Demodulator::Candidate Demodulator::readKept(int chain, int64_t end, Where where)
{
    return end - kTripleLen - kPhaseSpan >= n4_ - kRing + 1 ? decodeAround(chain, end, where)
                                                            : readFromSignal(chain, end, where);
}

// A word from before the tone energies kept: those of its symbols are
// worked out again from the signal, each by the sum the sliding DFT keeps,
// and stand in for the newer ones in their places while it is read.
Demodulator::Candidate Demodulator::readFromSignal(int chain, int64_t end, Where where)
{
    const Tables &T = tables();
    struct Saved {
        size_t at;
        float energy[8];
    };
    std::vector<Saved> saved;
    saved.reserve(49 * (2 * kPhaseSpan + 1));
    // Each hypothesis' mixer turns by a fixed step from 1 at every multiple
    // of kRotPeriod.
    double mixR[kRotPeriod], mixI[kRotPeriod];
    for (int j = 0; j < kRotPeriod; ++j) {
        const double a = -2 * M_PI * (chain - kChains / 2) * j / kRotPeriod;
        mixR[j] = std::cos(a);
        mixI[j] = std::sin(a);
    }
    for (int64_t d = -kPhaseSpan; d <= kPhaseSpan; ++d)
        for (int s = 0; s < 49; ++s) {
            const int64_t m = end + d - (48 - s) * kSymLen;
            double xr[8] = {}, xi[8] = {};
            for (int64_t j = m - (kSymLen - 1); j <= m; ++j) {
                const float *z = &signal_[static_cast<size_t>(j & (kLongRing - 1)) * 2];
                const int p = static_cast<int>(j % kRotPeriod);
                const double yr = z[0] * mixR[p] - z[1] * mixI[p];
                const double yi = z[0] * mixI[p] + z[1] * mixR[p];
                const int slot = static_cast<int>(j & (kSymLen - 1));
                for (int t = 0; t < 8; ++t) {
                    xr[t] += yr * T.wR[slot][t] - yi * T.wI[slot][t];
                    xi[t] += yr * T.wI[slot][t] + yi * T.wR[slot][t];
                }
            }
            Saved keep;
            keep.at = (static_cast<size_t>(m & (kRing - 1)) * kChains + static_cast<size_t>(chain)) * 8;
            std::memcpy(keep.energy, &energy_[keep.at], sizeof keep.energy);
            saved.push_back(keep);
            for (int t = 0; t < 8; ++t)
                energy_[keep.at + static_cast<size_t>(t)] = static_cast<float>(xr[t] * xr[t] + xi[t] * xi[t]);
        }
    const Candidate c = decodeAround(chain, end, where);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        std::memcpy(&energy_[it->at], it->energy, sizeof it->energy);
    return c;
}

bool Demodulator::passesChecks(const Candidate &c) const
{
    return c.power >= static_cast<double>(settings_.minimumSignal) && c.quality <= settings_.maximumBer &&
           (!settings_.suppressParity || c.hardOk) &&
           (!settings_.filterCharacters || charactersAcceptable(c.word));
}

void Demodulator::emit(const Candidate &c)
{
    WordEvent w;
    w.word = c.word;
    w.quality = c.quality;
    w.snr = c.snr;
    w.startSample = std::max<int64_t>(0, 2 * (c.end - (kTripleLen - 1)) - (kFirDelay - 1));
    words_.push_back(w);
    ++good_;
}

void Demodulator::flush()
{
    examinePeaks(std::numeric_limits<int64_t>::max());
    decide(std::numeric_limits<int64_t>::max());
    flushed_ = true;
}

std::vector<WordEvent> Demodulator::takeWords()
{
    std::vector<WordEvent> out;
    out.swap(words_);
    return out;
}

int64_t Demodulator::horizon() const
{
    if (flushed_)
        return fed_;
    // A candidate is settled kDecisionDelay after its end; its word started a
    // triple before that end, and the words looked back for from it further
    // back still.
    int64_t h = 2 * (n4_ - kDecisionDelay - (1 + kLookBack) * kTripleLen - kSymLen) - kFirDelay;
    return std::clamp<int64_t>(h, 0, fed_);
}

void Demodulator::addTraceColumn()
{
    uint8_t level = 0;
    if (n4_ >= 0) {
        const float *e = energyAt(n4_, kChains / 2);
        int best = 0;
        float sum = 0;
        for (int t = 0; t < 8; ++t) {
            sum += e[t];
            if (e[t] > e[best])
                best = t;
        }
        float others = (sum - e[best]) / 7.0f;
        float ratio = others > 0 ? e[best] / others : (e[best] > 0 ? 100.0f : 0.0f);
        // A clear tone shows as one of eight steps; noise as a low smear.
        level = ratio > 4 ? static_cast<uint8_t>(40 + 30 * best)
                          : static_cast<uint8_t>(std::min(30.0f, ratio * 7));
    }
    trace_[tracePos_] = level;
    tracePos_ = (tracePos_ + 1) % kTraceLen;
}

void Demodulator::traceSnapshot(uint8_t out[kTraceLen]) const
{
    // Oldest column on the left, newest on the right.
    for (int i = 0; i < kTraceLen; ++i)
        out[i] = trace_[(tracePos_ + i) % kTraceLen];
}

} // namespace vantrel
