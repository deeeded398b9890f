#include "demodulator.h"

#include "alecodec.h"
#include "resampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>

namespace vantrel {

namespace {

constexpr int kFirTaps = 31;
constexpr int kFirDelay = (kFirTaps - 1) / 2; // input samples
constexpr int kResyncEvery = 8192;
constexpr int kChase = 5; // least reliable positions flipped per half
// Preference, among overlapping candidates, for the one at the word phase of
// the transmission being read: slight after one word, which may have been
// misread at a shifted phase, strong once two words agree on the phase.
constexpr double kPhaseBonus = 0.03;
constexpr double kConfirmedPhaseBonus = 0.15;
// Detection thresholds on a candidate's symbol energy over noise: stricter
// while searching at every symbol position, looser at the word phase of a
// transmission already being read.

struct Tables {
    float mixR[64], mixI[64]; // the band centre, 1625 Hz = 13/64 of 8 kHz
    float fir[kFirTaps];
    float rotR[100], rotI[100]; // steps of 40 Hz at 4 kHz
    float wR[32][8], wI[32][8]; // tone bins -7, -5, ..., +7 of a 32-point DFT
    uint8_t bitOf[3][8];        // bit k (0 = first sent) of tone t
    Tables()
    {
        for (int m = 0; m < 64; ++m) {
            double a = -2 * M_PI * 13.0 * m / 64.0;
            mixR[m] = static_cast<float>(std::cos(a));
            mixI[m] = static_cast<float>(std::sin(a));
        }
        // Low-pass for the 8 -> 4 kHz step: passes the tones and any tuning
        // offset (|f| < 1100 Hz), stops the mirror image of the band.
        const double fc = 1700.0 / 8000.0;
        double sum = 0;
        for (int t = 0; t < kFirTaps; ++t) {
            double x = t - kFirDelay;
            double s = x == 0 ? 2 * fc : std::sin(2 * M_PI * fc * x) / (M_PI * x);
            double w = 0.54 - 0.46 * std::cos(2 * M_PI * t / (kFirTaps - 1));
            fir[t] = static_cast<float>(s * w);
            sum += s * w;
        }
        for (float &f : fir)
            f = static_cast<float>(f / sum);
        for (int q = 0; q < 100; ++q) {
            double a = -2 * M_PI * q / 100.0;
            rotR[q] = static_cast<float>(std::cos(a));
            rotI[q] = static_cast<float>(std::sin(a));
        }
        for (int n = 0; n < 32; ++n)
            for (int t = 0; t < 8; ++t) {
                int k = -7 + 2 * t;
                double a = -2 * M_PI * k * n / 32.0;
                wR[n][t] = static_cast<float>(std::cos(a));
                wI[n][t] = static_cast<float>(std::sin(a));
            }
        for (int t = 0; t < 8; ++t)
            for (int k = 0; k < 3; ++k)
                bitOf[k][t] = static_cast<uint8_t>((toneToBits(t) >> (2 - k)) & 1);
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

struct ChaseResult {
    bool ok = false;
    uint32_t data12 = 0;
};

// Chase-II decoding of one half from soft values (positive: bit 1), index 0
// being the most significant bit of the 24-bit half.
ChaseResult chaseDecode(const float soft[24])
{
    uint32_t hard = 0;
    for (int j = 0; j < 24; ++j)
        hard = (hard << 1) | (soft[j] > 0 ? 1u : 0u);
    int weakest[kChase];
    float weakMag[kChase];
    int nWeak = 0;
    for (int j = 0; j < 24; ++j) {
        float m = std::fabs(soft[j]);
        int pos = nWeak < kChase ? nWeak++ : kChase;
        if (pos == kChase) {
            if (m >= weakMag[kChase - 1])
                continue;
            pos = kChase - 1;
        }
        while (pos > 0 && weakMag[pos - 1] > m) {
            weakMag[pos] = weakMag[pos - 1];
            weakest[pos] = weakest[pos - 1];
            --pos;
        }
        weakMag[pos] = m;
        weakest[pos] = j;
    }
    // Each test pattern flips some of the weakest bits; the syndrome of the
    // result follows by xor, and the codeword it decodes to costs the
    // reliability of every bit it differs from the hard decision in.
    uint32_t flipBit[kChase], flipSyndrome[kChase];
    for (int b = 0; b < nWeak; ++b) {
        flipBit[b] = 1u << (23 - weakest[b]);
        flipSyndrome[b] = golaySyndrome(flipBit[b]);
    }
    float reliability[24];
    for (int j = 0; j < 24; ++j)
        reliability[23 - j] = std::fabs(soft[j]); // indexed by bit number
    ChaseResult best;
    float bestCost = 1e30f;
    uint32_t flips = 0, syndrome = golaySyndrome(hard);
    for (int k = 0; k < (1 << nWeak); ++k) {
        if (k) {
            int b = std::countr_zero(static_cast<unsigned>(k)); // Gray-code order: one bit changes
            flips ^= flipBit[b];
            syndrome ^= flipSyndrome[b];
        }
        uint32_t e = golayPattern(syndrome);
        if (e == 0xFFFFFFFFu)
            continue;
        uint32_t diff = flips ^ e;
        float cost = 0;
        for (uint32_t d = diff; d; d &= d - 1)
            cost += reliability[std::countr_zero(d)];
        if (cost < bestCost) {
            bestCost = cost;
            best.ok = true;
            best.data12 = ((hard ^ diff) >> 12) & 0xFFF;
        }
    }
    return best;
}

} // namespace

Demodulator::Demodulator()
{
    // Build the shared tables now: a demodulator made before them would
    // otherwise outlive them at exit.
    tables();
    golayDecodeHalf(0);

    for (auto &c : chains_) {
        c.energy.assign(static_cast<size_t>(kRing) * 8, 0.0f);
        c.peak.assign(kRing, 0.0f);
    }
    reset();
}

void Demodulator::reset()
{
    fed_ = 0;
    n4_ = -1;
    firR_.fill(0);
    firI_.fill(0);
    firPos_ = 0;
    trace_.fill(0);
    tracePos_ = 0;
    traceCount_ = 0;
    words_.clear();
    lastEmittedEnd_ = -1;
    clearState();
}

void Demodulator::clearState()
{
    for (auto &c : chains_) {
        std::fill(std::begin(c.yr), std::end(c.yr), 0.0f);
        std::fill(std::begin(c.yi), std::end(c.yi), 0.0f);
        std::fill(std::begin(c.xr), std::end(c.xr), 0.0f);
        std::fill(std::begin(c.xi), std::end(c.xi), 0.0f);
        std::fill(c.energy.begin(), c.energy.end(), 0.0f);
        std::fill(c.peak.begin(), c.peak.end(), 0.0f);
        std::fill(std::begin(c.score), std::end(c.score), 0.0);
    }
    timing_.fill(0.0f);
    timingChain_.fill(0);
    pending_.clear();
    locked_ = false;
    lockStreak_ = 0;
    flushed_ = false;
}

void Demodulator::feed(const int16_t *x, size_t n)
{
    const Tables &T = tables();
    flushed_ = false;
    for (size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(x[i]);
        const int m = static_cast<int>(fed_ & 63);
        firR_[firPos_] = firR_[firPos_ + 32] = v * T.mixR[m];
        firI_[firPos_] = firI_[firPos_ + 32] = v * T.mixI[m];
        const int newest = firPos_ + 32;
        firPos_ = (firPos_ + 1) & 31;

        if (fed_ & 1) {
            float zr = 0, zi = 0;
            for (int t = 0; t < kFirTaps; ++t) {
                zr += T.fir[t] * firR_[newest - t];
                zi += T.fir[t] * firI_[newest - t];
            }
            processDecimated(zr, zi);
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
    const int ring = static_cast<int>(n & (kRing - 1));
    const int old = static_cast<int>((n - kTripleLen) & (kRing - 1));
    const bool full = n >= kTripleLen;
    for (int c = 0; c < kChains; ++c) {
        Chain &ch = chains_[c];
        int q = static_cast<int>(((c - kChains / 2) * (n % 100)) % 100);
        if (q < 0)
            q += 100;
        const float yr = zr * T.rotR[q] - zi * T.rotI[q];
        const float yi = zr * T.rotI[q] + zi * T.rotR[q];
        const float dr = yr - ch.yr[slot], di = yi - ch.yi[slot];
        ch.yr[slot] = yr;
        ch.yi[slot] = yi;
        float *e = &ch.energy[static_cast<size_t>(ring) * 8];
        float mx = 0;
        for (int t = 0; t < 8; ++t) {
            ch.xr[t] += dr * T.wR[slot][t] - di * T.wI[slot][t];
            ch.xi[t] += dr * T.wI[slot][t] + di * T.wR[slot][t];
            e[t] = ch.xr[t] * ch.xr[t] + ch.xi[t] * ch.xi[t];
            mx = std::max(mx, e[t]);
        }
        ch.score[slot] += mx - (full ? ch.peak[old] : 0.0f);
        ch.peak[ring] = mx;
    }
    if (n % kResyncEvery == kResyncEvery - 1)
        for (int c = 0; c < kChains; ++c)
            resyncDft(c);

    if (locked_ && n == lockExpected_ + 2) {
        // The next word of the transmission being read is due here: look
        // within two samples of its phase, at the looser threshold.
        int bestC = 0;
        int64_t bestEnd = lockExpected_;
        double bestScore = -1;
        for (int c = 0; c < kChains; ++c)
            for (int64_t e = lockExpected_ - 2; e <= lockExpected_ + 2; ++e) {
                double s = chains_[c].score[e & (kSymLen - 1)];
                if (s > bestScore) {
                    bestScore = s;
                    bestC = c;
                    bestEnd = e;
                }
            }
        if (bestEnd > lastEmittedEnd_ + kTripleLen - kSymLen) {
            Candidate cand = decodeAt(bestC, bestEnd);
            cand.bonus = lockStreak_ >= 2 ? kConfirmedPhaseBonus : kPhaseBonus;
            if (detected(cand, lockThreshold_))
                offer(cand);
        }
        lockExpected_ += kTripleLen;
    }
    // Symbol timing: the energy of the 49 symbols ending at each sample, best
    // of the offset hypotheses. A candidate word ends where that peaks within
    // half a symbol either way, so every symbol end of a transmission is
    // tried once, wherever it falls between two samples.
    int bestC = 0;
    double best = -1;
    for (int c = 0; c < kChains; ++c)
        if (chains_[c].score[slot] > best) {
            best = chains_[c].score[slot];
            bestC = c;
        }
    timing_[ring] = static_cast<float>(best);
    timingChain_[ring] = static_cast<uint8_t>(bestC);
    const int64_t e = n - kSymLen / 2;
    if (e >= kTripleLen - 1 && e > lastEmittedEnd_ + kTripleLen - kSymLen) {
        const float v = timing_[e & (kRing - 1)];
        bool peak = true;
        for (int64_t j = e - kSymLen / 2; j <= n && peak; ++j)
            if (j != e)
                peak = j < e ? timing_[j & (kRing - 1)] < v : timing_[j & (kRing - 1)] <= v;
        if (peak) {
            // The search goes on while a transmission is being read, so that
            // a word phase taken from a misread first word gives way.
            Candidate cand = decodeAt(timingChain_[e & (kRing - 1)], e);
            if (detected(cand, searchThreshold_))
                offer(cand);
        }
    }
    if (slot == kSymLen - 1)
        evaluateBlock();
}

void Demodulator::resyncDft(int c)
{
    const Tables &T = tables();
    Chain &ch = chains_[c];
    double xr[8] = {}, xi[8] = {};
    for (int s = 0; s < kSymLen; ++s)
        for (int t = 0; t < 8; ++t) {
            xr[t] += static_cast<double>(ch.yr[s]) * T.wR[s][t] - static_cast<double>(ch.yi[s]) * T.wI[s][t];
            xi[t] += static_cast<double>(ch.yr[s]) * T.wI[s][t] + static_cast<double>(ch.yi[s]) * T.wR[s][t];
        }
    for (int t = 0; t < 8; ++t) {
        ch.xr[t] = static_cast<float>(xr[t]);
        ch.xi[t] = static_cast<float>(xi[t]);
    }
    // The running sums of peak energy drift the same way; rebuild them.
    if (n4_ >= kTripleLen) {
        for (int p = 0; p < kSymLen; ++p) {
            double s = 0;
            int64_t last = n4_ - ((n4_ - p) & (kSymLen - 1));
            for (int k = 0; k < 49; ++k)
                s += ch.peak[(last - k * kSymLen) & (kRing - 1)];
            ch.score[p] = s;
        }
    }
}

void Demodulator::evaluateBlock()
{
    const int64_t n = n4_;
    const int64_t skip = std::max<int64_t>(0, settings_.skipAfterDecode / 2);
    if (locked_ && n - lockLastEnd_ > skip)
        locked_ = false;
    if (n < kTripleLen - 1)
        return;
    decide(n - kDecisionDelay);
}

namespace {
bool overlapping(int64_t a, int64_t b)
{
    return std::llabs(a - b) < Demodulator::kTripleLen - Demodulator::kSymLen / 2;
}
double scoreOf(double snr, double bonus)
{
    return snr + bonus;
}
} // namespace

// Settles every pending candidate that ends at or before `until`. Two words
// of one transmission start at least a triple apart, so of overlapping
// candidates only some can be words: taken greedily by score among all that
// are known, which keeps a strong candidate from being lost to a weaker one
// that itself loses to the next word.
void Demodulator::decide(int64_t until)
{
    while (!pending_.empty() && pending_.front().end <= until) {
        const Candidate c = pending_.front();
        if (lastEmittedEnd_ >= 0 && overlapping(c.end, lastEmittedEnd_)) {
            pending_.pop_front();
            continue;
        }
        std::vector<const Candidate *> order;
        for (const auto &p : pending_)
            if (p.end < c.end + 2 * kTripleLen)
                order.push_back(&p);
        std::stable_sort(order.begin(), order.end(), [](const Candidate *x, const Candidate *y) {
            return scoreOf(x->snr, x->bonus) > scoreOf(y->snr, y->bonus);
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
        // A word the settings refuse still holds its place: it keeps the
        // candidates a few symbols off it, which read it rotated, from
        // standing in for it, and it still gives the transmission's phase.
        if (passesChecks(c))
            emit(c);
        else
            ++bad_;
        lastEmittedEnd_ = c.end;
        const int64_t since = c.end - lockLastEnd_;
        const int64_t off = since % kTripleLen;
        const bool samePhase = locked_ && since > 0 && (off <= 4 || off >= kTripleLen - 4);
        lockStreak_ = samePhase ? lockStreak_ + 1 : 1;
        locked_ = true;
        lockLastEnd_ = c.end;
        lockExpected_ = c.end + kTripleLen;
        while (lockExpected_ + 2 <= n4_)
            lockExpected_ += kTripleLen;
    }
}

void Demodulator::offer(const Candidate &cand)
{
    auto pos =
        std::find_if(pending_.begin(), pending_.end(), [&](const Candidate &c) { return c.end > cand.end; });
    pending_.insert(pos, cand);
}

Demodulator::Candidate Demodulator::decodeAt(int chain, int64_t end)
{
    const Tables &T = tables();
    Candidate cand;
    cand.end = end;
    if (end < kTripleLen - 1)
        return cand;
    const Chain &ch = chains_[chain];
    const float *E[49];
    double noise = 0, total = 0;
    for (int s = 0; s < 49; ++s) {
        E[s] = &ch.energy[static_cast<size_t>((end - (48 - s) * kSymLen) & (kRing - 1)) * 8];
        float mx = 0, sum = 0;
        for (int t = 0; t < 8; ++t) {
            mx = std::max(mx, E[s][t]);
            sum += E[s][t];
        }
        noise += sum - mx;
        total += sum;
    }
    noise /= 49.0 * 7.0;
    if (total <= 0 || noise <= 0)
        return cand;
    const float inv = static_cast<float>(1.0 / noise);

    float soft[kBitsPerTriple];
    uint8_t hard[kBitsPerTriple];
    for (int s = 0; s < 49; ++s) {
        int best = 0;
        for (int t = 1; t < 8; ++t)
            if (E[s][t] > E[s][best])
                best = t;
        for (int k = 0; k < 3; ++k) {
            float m1 = 0, m0 = 0;
            for (int t = 0; t < 8; ++t) {
                float v = E[s][t] * inv;
                if (T.bitOf[k][t])
                    m1 = std::max(m1, v);
                else
                    m0 = std::max(m0, v);
            }
            soft[3 * s + k] = m1 - m0;
            hard[3 * s + k] = T.bitOf[k][best];
        }
    }
    float combined[48];
    uint32_t majA = 0, majB = 0;
    int nonUnanimous = 0;
    for (int i = 0; i < 48; ++i) {
        combined[i] = soft[i] + soft[i + 49] + soft[i + 98];
        int votes = hard[i] + hard[i + 49] + hard[i + 98];
        if (votes == 1 || votes == 2)
            ++nonUnanimous;
        uint32_t bit = votes >= 2 ? 1u : 0u;
        if (i % 2 == 0)
            majA = (majA << 1) | bit;
        else
            majB = (majB << 1) | bit;
    }
    majB ^= 0xFFF;
    float sa[24], sb[24];
    for (int j = 0; j < 24; ++j) {
        sa[j] = combined[2 * j];
        sb[j] = j >= 12 ? -combined[2 * j + 1] : combined[2 * j + 1];
    }
    ChaseResult ra = chaseDecode(sa), rb = chaseDecode(sb);
    if (!ra.ok || !rb.ok)
        return cand;
    cand.valid = true;
    cand.word = (ra.data12 << 12) | rb.data12;
    cand.hardOk = golayDecodeHalf(majA).ok && golayDecodeHalf(majB).ok;
    cand.quality = cand.hardOk ? nonUnanimous : 48;
    auto tones = tripleTones(cand.word);
    double sig = 0, share = 0;
    for (int s = 0; s < 49; ++s) {
        sig += E[s][tones[s]];
        // Each symbol counts alike, whatever its level: a few loud symbols
        // at the edge of a transmission or out of a fade cannot carry a
        // candidate whose other symbols disagree.
        float sum = 0;
        for (int t = 0; t < 8; ++t)
            sum += E[s][t];
        if (sum > 0)
            share += E[s][tones[s]] / sum;
    }
    sig /= 49.0;
    cand.snr = share / 49.0;
    // A tone of amplitude A gives E = (16 A)^2 in its bin; its power is A^2 / 2.
    cand.power = std::max(0.0, sig - noise) / 512.0;
    return cand;
}

bool Demodulator::detected(const Candidate &c, double threshold) const
{
    return c.valid && c.snr >= threshold;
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
    lastEmittedEnd_ = c.end;
    ++good_;
}

void Demodulator::flush()
{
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
    // triple before that end.
    int64_t h = 2 * (n4_ - kDecisionDelay - kTripleLen - kSymLen) - kFirDelay;
    return std::clamp<int64_t>(h, 0, fed_);
}

void Demodulator::addTraceColumn()
{
    uint8_t level = 0;
    if (n4_ >= 0) {
        const float *e = &chains_[kChains / 2].energy[static_cast<size_t>(n4_ & (kRing - 1)) * 8];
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
