// otherdays: what a receiver left running hears besides ALE. Hours of each
// kind of audio that is not an ALE transmission (carriers, sweeps, other
// FSK modes, 8-FSK at the ALE tones that no Golay code made, clipped,
// impulsive and speech-like noise, voiced speech at two levels, digital
// silence, DC, and the data modes that share the ALE channels: a 2400 Bd
// 8-PSK serial-tone modem, MFSK of 16 and 32 narrow tones, 2-FSK at 100
// and 200 Bd, Morse, AM broadcast music) go through one decoder's demodulator each; the tool prints
// the words put out (none were sent) per hour of each, and the CPU time per
// hour of audio against that of plain noise.
//   - words: the demodulator at 8 kHz, with the character check on and no
//     least signal, as the benchmark decodes (a word at the application's
//     least signal is a word here too);
//   - CPU: the thread's own CPU time over the demodulator, and over the live
//     path as the library builds it at 48 kHz (the gain applied, the
//     streaming conversion, the level meter, the demodulator).
// Each kind runs on a thread of its own; the CPU figures are per thread, so
// the others running meanwhile change them little.
// With --calls S, a call of five words takes the kind's place every S
// seconds (at --call-snr dB, 10 by default), the kind going on right before
// and after it: the tool prints the share of the calls' words read, and the
// words put out that were never sent.
// Usage: otherdays [--hours H] [--live-minutes M] [--threads T] [--only a,b,...] [--seed S]
//                  [--calls S] [--call-snr DB]
#include "alecodec.h"
#include "alegen_lib.h"
#include "capture.h"
#include "demodulator.h"
#include "resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Fast Gaussian numbers: the RNG of the noise must not cost more than the
// demodulator it feeds.
class Noise {
public:
    explicit Noise(uint64_t seed) : rng_(seed) {}
    double gauss()
    {
        if (spare_) {
            spare_ = false;
            return keep_;
        }
        double u, v, s;
        do {
            u = uniform() * 2 - 1;
            v = uniform() * 2 - 1;
            s = u * u + v * v;
        } while (s >= 1 || s == 0);
        const double m = std::sqrt(-2 * std::log(s) / s);
        keep_ = v * m;
        spare_ = true;
        return u * m;
    }
    double uniform() { return static_cast<double>(rng_() >> 11) * (1.0 / 9007199254740992.0); }
    uint64_t bits() { return rng_(); }

private:
    std::mt19937_64 rng_;
    bool spare_ = false;
    double keep_ = 0;
};

// A source of audio at `rate`: one sample at a time, in 16-bit units.
class Source {
public:
    Source(int rate, uint64_t seed) : rate_(rate), noise_(seed) {}
    virtual ~Source() = default;
    virtual double next() = 0;

protected:
    double t() const { return static_cast<double>(n_) / rate_; }
    double tick()
    {
        ++n_;
        return t();
    }
    int rate_;
    int64_t n_ = 0;
    Noise noise_;
};

// Phase-continuous tone of a changing frequency.
struct Oscillator {
    double phase = 0;
    double step(double hz, int rate)
    {
        phase += 2 * M_PI * hz / rate;
        if (phase > 2 * M_PI)
            phase -= 2 * M_PI;
        return std::sin(phase);
    }
};

constexpr double kNoiseSigma = 300; // background noise of the receiver

class GaussianNoise : public Source {
public:
    using Source::Source;
    double next() override { return kNoiseSigma * noise_.gauss(); }
};

// Carriers at fixed frequencies, in noise or clean; a new set of
// frequencies every few minutes.
class Carriers : public Source {
public:
    Carriers(int rate, uint64_t seed, int count, double sigma)
        : Source(rate, seed), count_(count), sigma_(sigma)
    {
        pick();
    }
    double next() override
    {
        if (tick() >= until_)
            pick();
        double v = 0;
        for (int i = 0; i < count_; ++i)
            v += amplitude_ * osc_[i].step(hz_[i], rate_);
        return v + sigma_ * noise_.gauss();
    }

private:
    void pick()
    {
        for (int i = 0; i < count_; ++i)
            hz_[i] = 500 + 2500 * noise_.uniform();
        // Now and then on an ALE tone itself.
        if (noise_.uniform() < 0.3)
            hz_[0] = 750 + 250 * static_cast<int>(noise_.uniform() * 8);
        amplitude_ = 500 + 9500 * noise_.uniform();
        until_ = t() + 60 + 240 * noise_.uniform();
    }
    int count_;
    double sigma_;
    double hz_[2] = {}, amplitude_ = 0, until_ = 0;
    Oscillator osc_[2];
};

// A tone sweeping 500..3000 Hz and back over `period` seconds.
class Sweep : public Source {
public:
    Sweep(int rate, uint64_t seed, double period) : Source(rate, seed), period_(period) {}
    double next() override
    {
        const double x = std::fmod(tick(), period_) / period_;
        const double hz = 500 + 2500 * (x < 0.5 ? 2 * x : 2 - 2 * x);
        return 6000 * osc_.step(hz, rate_) + kNoiseSigma * noise_.gauss();
    }

private:
    double period_;
    Oscillator osc_;
};

// M-FSK of random symbols: `tones` tones from `low`, `spacing` apart, at
// `baud`, phase-continuous, in noise at `snrDb` (3 kHz); the centre drifts
// by a few Hz now and then.
class Fsk : public Source {
public:
    Fsk(int rate, uint64_t seed, int tones, double low, double spacing, double baud, double snrDb)
        : Source(rate, seed), tones_(tones), low_(low), spacing_(spacing), baud_(baud)
    {
        sigma_ = kAmplitude / std::sqrt(2.0) / std::pow(10.0, snrDb / 20) * std::sqrt(rate / 3000.0 / 2);
        offset_ = 0;
    }
    double next() override
    {
        const double now = tick();
        const int64_t sym = static_cast<int64_t>(std::floor(now * baud_));
        if (sym != symbol_) {
            symbol_ = sym;
            tone_ = static_cast<int>(noise_.bits() % static_cast<uint64_t>(tones_));
            if (sym % 5000 == 0)
                offset_ = -40 + 80 * noise_.uniform();
        }
        return kAmplitude * osc_.step(low_ + offset_ + spacing_ * tone_, rate_) + sigma_ * noise_.gauss();
    }

private:
    static constexpr double kAmplitude = 3000;
    int tones_;
    double low_, spacing_, baud_, sigma_, offset_;
    int64_t symbol_ = -1;
    int tone_ = 0;
    Oscillator osc_;
};

// Loud noise driven into the converter's limits.
class ClippedNoise : public Source {
public:
    using Source::Source;
    double next() override { return std::clamp(30000 * noise_.gauss(), -32768.0, 32767.0); }
};

// Clicks: static crashes of a few samples, a few to hundreds a second, in
// quiet noise.
class Clicks : public Source {
public:
    using Source::Source;
    double next() override
    {
        tick();
        if (left_ == 0 && noise_.uniform() < rateNow_ / rate_) {
            left_ = 1 + static_cast<int>(noise_.uniform() * 8);
            height_ = (noise_.uniform() < 0.5 ? -1 : 1) * (2000 + 30000 * noise_.uniform());
        }
        if (n_ % (static_cast<int64_t>(rate_) * 20) == 0)
            rateNow_ = std::pow(10.0, 0.5 + 2 * noise_.uniform());
        double v = kNoiseSigma * noise_.gauss();
        if (left_ > 0) {
            --left_;
            v += height_;
            height_ *= -0.6;
        }
        return v;
    }

private:
    int left_ = 0;
    double height_ = 0, rateNow_ = 10;
};

// Speech-like: noise through two resonances that wander like formants,
// gated on and off at syllable rate, with pauses between phrases.
class SpeechLike : public Source {
public:
    using Source::Source;
    double next() override
    {
        const double now = tick();
        if (now >= nextChange_) {
            f1_ = 300 + 600 * noise_.uniform();
            f2_ = 900 + 1600 * noise_.uniform();
            voiced_ = noise_.uniform() < 0.7;
            nextChange_ = now + 0.08 + 0.15 * noise_.uniform();
        }
        if (now >= phraseEnd_) {
            talking_ = !talking_;
            phraseEnd_ = now + (talking_ ? 1 + 4 * noise_.uniform() : 0.3 + 1.5 * noise_.uniform());
        }
        // A voiced syllable: a buzz at the pitch; otherwise hiss.
        double x = noise_.gauss();
        if (voiced_) {
            pitchPhase_ += 120.0 / rate_;
            x = pitchPhase_ >= 1 ? (pitchPhase_ -= 1, 8.0) : 0.3 * x;
        }
        const double y = r1_.step(x, f1_, rate_) + 0.6 * r2_.step(x, f2_, rate_);
        const double gate = talking_ ? 0.5 - 0.5 * std::cos(2 * M_PI * 4 * now) : 0;
        return 1500 * gate * y + kNoiseSigma * noise_.gauss();
    }

private:
    // Two-pole resonator of 100 Hz bandwidth.
    struct Resonator {
        double y1 = 0, y2 = 0;
        double step(double x, double hz, int rate)
        {
            const double r = std::exp(-M_PI * 100.0 / rate);
            const double y = x * (1 - r) + 2 * r * std::cos(2 * M_PI * hz / rate) * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    } r1_, r2_;
    double f1_ = 500, f2_ = 1500, nextChange_ = 0, phraseEnd_ = 0, pitchPhase_ = 0;
    bool voiced_ = true, talking_ = false;
};

// Voiced speech as SSB passes it: the harmonics of a pitch that glides
// within a speaker's range (a man's about 90..150 Hz, a woman's 170..250),
// shaped by three formants that move from syllable to syllable, gated into
// 4..6 syllables a second, with pauses of 0.2..1 s between phrases and a
// new speaker now and then, band-limited to 300..3000 Hz. A pitch of 125 or
// 250 Hz puts its harmonics on the ALE tones themselves. `snrDb` is the
// speech's mean power while talking over the noise's in 3 kHz.
class VoicedSpeech : public Source {
public:
    VoicedSpeech(int rate, uint64_t seed, double snrDb) : Source(rate, seed)
    {
        const double noise3k = kNoiseSigma * kNoiseSigma * 3000.0 / (rate / 2.0);
        // The syllable's raised-cosine gate keeps 3/8 of the power.
        level_ = std::sqrt(noise3k * std::pow(10.0, snrDb / 10) / (3.0 / 8.0));
        newSpeaker();
        newSyllable();
    }
    double next() override
    {
        const double now = tick();
        if (now >= phraseEnd_) {
            talking_ = !talking_;
            if (talking_) {
                phraseEnd_ = now + 1 + 3 * noise_.uniform();
                if (noise_.uniform() < 0.3)
                    newSpeaker();
            } else {
                phraseEnd_ = now + 0.2 + 0.8 * noise_.uniform();
            }
        }
        if (now >= syllableEnd_) {
            syllableStart_ = now;
            newSyllable();
        }
        // Pitch and formants glide towards their targets over tens of ms.
        const double glide = 1.0 / (0.04 * rate_);
        pitch_ += (pitchTarget_ - pitch_) * glide;
        for (int i = 0; i < 3; ++i)
            formant_[i] += (formantTarget_[i] - formant_[i]) * glide;
        if (n_ % 32 == 0)
            shape();
        // sin(k x) for every harmonic from one phase, by the recurrence
        // sin((k+1)x) = 2 cos x sin(kx) - sin((k-1)x).
        phase_ = std::fmod(phase_ + 2 * M_PI * pitch_ / rate_, 2 * M_PI);
        const double c2 = 2 * std::cos(phase_);
        double sPrev = 0, s = std::sin(phase_), v = 0;
        for (int k = 1; k <= harmonics_; ++k) {
            v += gain_[k] * s;
            const double sNext = c2 * s - sPrev;
            sPrev = s;
            s = sNext;
        }
        double gate = 0;
        if (talking_) {
            const double x = (now - syllableStart_) / (syllableEnd_ - syllableStart_);
            gate = 0.5 - 0.5 * std::cos(2 * M_PI * x);
        }
        return level_ * gate * v + kNoiseSigma * noise_.gauss();
    }

private:
    void newSpeaker()
    {
        const bool woman = noise_.uniform() < 0.5;
        low_ = woman ? 170 : 90;
        high_ = woman ? 250 : 150;
        pitch_ = low_ + (high_ - low_) * noise_.uniform();
    }
    void newSyllable()
    {
        syllableEnd_ = syllableStart_ + 1.0 / (4 + 2 * noise_.uniform());
        pitchTarget_ = low_ + (high_ - low_) * noise_.uniform();
        formantTarget_[0] = 300 + 600 * noise_.uniform();
        formantTarget_[1] = 900 + 1600 * noise_.uniform();
        formantTarget_[2] = 2300 + 700 * noise_.uniform();
    }
    // Each harmonic's amplitude: the formants' resonances at its frequency,
    // falling 6 dB an octave, within the SSB passband; the whole scaled to
    // unit power.
    void shape()
    {
        harmonics_ = std::min(kMaxHarmonics, static_cast<int>(3100 / pitch_));
        double power = 0;
        for (int k = 1; k <= harmonics_; ++k) {
            const double f = k * pitch_;
            double h = 0;
            static constexpr double kWidth[3] = {80, 120, 200}, kHeight[3] = {1, 0.6, 0.3};
            for (int i = 0; i < 3; ++i) {
                const double d = (f - formant_[i]) / kWidth[i];
                h += kHeight[i] / std::sqrt(1 + d * d);
            }
            h *= 300 / f;
            const double pass = f < 300 ? std::pow(f / 300, 4) : f > 3000 ? std::pow(3000 / f, 8) : 1.0;
            gain_[k] = h * pass;
            power += gain_[k] * gain_[k] / 2;
        }
        const double scale = power > 0 ? 1 / std::sqrt(power) : 0;
        for (int k = 1; k <= harmonics_; ++k)
            gain_[k] *= scale;
    }
    static constexpr int kMaxHarmonics = 40;
    double level_ = 0, low_ = 90, high_ = 150, pitch_ = 120, pitchTarget_ = 120, phase_ = 0;
    double formant_[3] = {500, 1500, 2500}, formantTarget_[3] = {500, 1500, 2500};
    double gain_[kMaxHarmonics + 1] = {};
    int harmonics_ = 0;
    double syllableStart_ = 0, syllableEnd_ = 0, phraseEnd_ = 0;
    bool talking_ = false;
};

// A call in noise, then exact zeros: a receiver whose squelch closed.
class SilenceAfterSignal : public Source {
public:
    using Source::Source;
    double next() override
    {
        const double now = tick();
        return now < 10 ? 8000 * osc_.step(750 + 250 * ((n_ / 256) % 8), rate_) + kNoiseSigma * noise_.gauss()
                        : 0.0;
    }

private:
    Oscillator osc_;
};

class DcOffset : public Source {
public:
    using Source::Source;
    double next() override { return 12000 + kNoiseSigma * noise_.gauss(); }
};

// Noise of the receiver's level for a signal of mean power A^2/2 at
// `snrDb` over the noise in 3 kHz, as the FSK kinds set it.
double sigmaFor(double amplitude, double snrDb, int rate)
{
    return amplitude / std::sqrt(2.0) / std::pow(10.0, snrDb / 20) * std::sqrt(rate / 3000.0 / 2);
}

// A serial-tone modem: 8-PSK at 2400 Bd on 1800 Hz with root-raised-cosine
// shaping (roll-off 0.35, six symbols either side). Continuous random data,
// or (with `bursts`) transmissions as such a modem sends them: a preamble
// of one 32-symbol BPSK or QPSK pattern repeated for 0.6 or 4.8 s, then
// 1..10 s of data with a 16-symbol known probe after every 32 data symbols,
// then 0.5..5 s of nothing. The carrier is off by up to 20 Hz, anew every
// few minutes, as a receiver tuned by hand leaves it. At 2400 Bd a symbol
// is not a whole number of samples, so the pulse is read from a fine table.
class PskModem : public Source {
public:
    PskModem(int rate, uint64_t seed, double snrDb, bool bursts)
        : Source(rate, seed), bursts_(bursts), sigma_(sigmaFor(kAmplitude, snrDb, rate))
    {
        // The pulse is scaled to the energy of one symbol, so that random
        // symbols of unit magnitude give unit power whatever the roll-off.
        double energy = 0;
        for (int i = 0; i < kTable; ++i) {
            const double x = (i - kTable / 2) / static_cast<double>(kSteps);
            pulse_[i] = alegen::rootRaisedCosine(x, kRollOff);
            energy += pulse_[i] * pulse_[i] / kSteps;
        }
        for (double &p : pulse_)
            p /= std::sqrt(energy);
        retune();
    }
    double next() override
    {
        const double now = tick();
        if (now >= retuneAt_)
            retune();
        const double x = now * kBaud;
        const int64_t k0 = static_cast<int64_t>(std::floor(x));
        while (made_ <= k0 + kSpan)
            ring_[made_++ % kRing] = symbol();
        double re = 0, im = 0;
        for (int64_t k = k0 - kSpan + 1; k <= k0 + kSpan; ++k) {
            const double g = pulse_[std::clamp(static_cast<int>(std::lround((x - k) * kSteps)) + kTable / 2,
                                               0, kTable - 1)];
            re += g * ring_[k % kRing].real();
            im += g * ring_[k % kRing].imag();
        }
        carrier_ = std::fmod(carrier_ + 2 * M_PI * (kCarrier + offset_) / rate_, 2 * M_PI);
        return kAmplitude * (re * std::cos(carrier_) - im * std::sin(carrier_)) + sigma_ * noise_.gauss();
    }

private:
    static constexpr double kAmplitude = 3000, kBaud = 2400, kCarrier = 1800, kRollOff = 0.35;
    static constexpr int kSpan = 6, kSteps = 256, kTable = 2 * kSpan * kSteps + 1, kRing = 64;
    static constexpr int kPattern = 32, kData = 32, kProbe = 16;

    static std::complex<double> point(int m) { return std::polar(1.0, 2 * M_PI * m / 8); }
    void retune()
    {
        offset_ = -20 + 40 * noise_.uniform();
        retuneAt_ = t() + 120 + 240 * noise_.uniform();
    }
    std::complex<double> symbol()
    {
        if (!bursts_)
            return point(static_cast<int>(noise_.bits() % 8));
        if (left_ == 0) {
            stage_ = (stage_ + 1) % 3;
            at_ = 0;
            if (stage_ == 0) {
                // BPSK uses points 0 and 4 of the eight; QPSK the even ones.
                const int step = noise_.uniform() < 0.5 ? 4 : 2;
                for (int &p : pattern_)
                    p = step * static_cast<int>(noise_.bits() % static_cast<uint64_t>(8 / step));
                for (int &p : probe_)
                    p = 2 * static_cast<int>(noise_.bits() % 4);
                left_ = static_cast<int64_t>(kBaud * (noise_.uniform() < 0.5 ? 0.6 : 4.8));
            } else {
                left_ = static_cast<int64_t>(
                    kBaud * (stage_ == 1 ? 1 + 9 * noise_.uniform() : 0.5 + 4.5 * noise_.uniform()));
            }
        }
        --left_;
        const int64_t i = at_++;
        if (stage_ == 0)
            return point(pattern_[i % kPattern]);
        if (stage_ == 2)
            return 0;
        return i % (kData + kProbe) < kData ? point(static_cast<int>(noise_.bits() % 8))
                                            : point(probe_[i % (kData + kProbe) - kData]);
    }
    bool bursts_;
    double sigma_, carrier_ = 0, offset_ = 0, retuneAt_ = 0;
    double pulse_[kTable] = {};
    std::complex<double> ring_[kRing] = {};
    int64_t made_ = 0, left_ = 0, at_ = 0;
    int stage_ = 2, pattern_[kPattern] = {}, probe_[kProbe] = {};
};

// Morse at 20 words a minute (a dot of 60 ms) on one tone: random words of
// letters and figures, the keying shaped over 5 ms as a transmitter's
// filter shapes it. `snrDb` is the tone's power while keyed.
class Morse : public Source {
public:
    Morse(int rate, uint64_t seed, double hz, double snrDb)
        : Source(rate, seed), hz_(hz), sigma_(sigmaFor(kAmplitude, snrDb, rate))
    {
    }
    double next() override
    {
        const double now = tick();
        while (now >= until_) {
            if (at_ == elements_.size())
                word();
            const int e = elements_[at_++];
            keyed_ = e > 0;
            until_ += std::abs(e) * kDot;
        }
        const double ramp = 1.0 / (0.005 * rate_);
        level_ = std::clamp(level_ + (keyed_ ? ramp : -ramp), 0.0, 1.0);
        const double shaped = 0.5 - 0.5 * std::cos(M_PI * level_);
        return kAmplitude * shaped * osc_.step(hz_, rate_) + sigma_ * noise_.gauss();
    }

private:
    static constexpr double kAmplitude = 3000, kDot = 1.2 / 20;
    // Keyed lengths in dots, positive; gaps negative.
    void word()
    {
        static const char *const kCodes[] = {
            ".-",    "-...",  "-.-.",  "-..",   ".",     "..-.",  "--.",   "....",  "..",
            ".---",  "-.-",   ".-..",  "--",    "-.",    "---",   ".--.",  "--.-",  ".-.",
            "...",   "-",     "..-",   "...-",  ".--",   "-..-",  "-.--",  "--..",  "-----",
            ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----.",
        };
        elements_.clear();
        at_ = 0;
        const int letters = 1 + static_cast<int>(noise_.uniform() * 7);
        for (int l = 0; l < letters; ++l) {
            const char *code = kCodes[noise_.bits() % (sizeof kCodes / sizeof kCodes[0])];
            for (const char *c = code; *c; ++c) {
                elements_.push_back(*c == '.' ? 1 : 3);
                elements_.push_back(-1);
            }
            elements_.back() = -3;
        }
        elements_.back() = -7;
    }
    double hz_, sigma_, until_ = 0, level_ = 0;
    std::vector<int> elements_;
    size_t at_ = 0;
    bool keyed_ = false;
    Oscillator osc_;
};

// Music as an AM broadcast carries it, heard on an SSB receiver: chords of
// three or four notes of the equal-tempered scale, each with a few
// harmonics falling off, sustained 0.3..1 s with vibrato, the partials kept
// within 200..3000 Hz; the tuning off by up to 30 Hz, anew every few
// minutes, so that the notes fall anywhere, the ALE tones included.
class Music : public Source {
public:
    Music(int rate, uint64_t seed, double snrDb)
        : Source(rate, seed), sigma_(sigmaFor(kAmplitude, snrDb, rate))
    {
    }
    double next() override
    {
        const double now = tick();
        if (now >= retuneAt_) {
            offset_ = -30 + 60 * noise_.uniform();
            retuneAt_ = now + 120 + 240 * noise_.uniform();
        }
        if (now >= until_)
            chord(now);
        const double age = now - from_;
        const double envelope = std::min({1.0, age / 0.03, (until_ - now) / 0.02}) * std::exp(-age / 2);
        double v = 0;
        for (int n = 0; n < notes_; ++n) {
            Note &note = note_[n];
            const double hz = note.hz * (1 + note.depth * std::sin(2 * M_PI * note.rate * age)) + offset_;
            note.phase = std::fmod(note.phase + 2 * M_PI * hz / rate_, 2 * M_PI);
            // sin(k x) for the harmonics from one phase, by recurrence.
            const double c2 = 2 * std::cos(note.phase);
            double sPrev = 0, s = std::sin(note.phase);
            for (int k = 1; k <= kHarmonics; ++k) {
                v += note.gain[k] * s;
                const double sNext = c2 * s - sPrev;
                sPrev = s;
                s = sNext;
            }
        }
        return kAmplitude * envelope * v + sigma_ * noise_.gauss();
    }

private:
    static constexpr double kAmplitude = 3000;
    static constexpr int kHarmonics = 6;
    struct Note {
        double hz = 0, depth = 0, rate = 0, phase = 0;
        double gain[kHarmonics + 1] = {};
    };
    void chord(double now)
    {
        static const int kShapes[][4] = {
            {0, 4, 7, 12}, {0, 3, 7, 10}, {0, 4, 7, 11}, {0, 5, 9, 12}, {0, 3, 8, 15}};
        const auto &shape = kShapes[noise_.bits() % 5];
        // Roots from G3 to G5 (196..784 Hz).
        const int root = 55 + static_cast<int>(noise_.bits() % 25);
        notes_ = 3 + static_cast<int>(noise_.bits() % 2);
        double power = 0;
        for (int n = 0; n < notes_; ++n) {
            Note &note = note_[n];
            note.hz = 440 * std::pow(2.0, (root + shape[n] - 69) / 12.0);
            note.depth = 0.003 + 0.01 * noise_.uniform();
            note.rate = 4.5 + 2.5 * noise_.uniform();
            for (int k = 1; k <= kHarmonics; ++k) {
                const double f = k * note.hz;
                note.gain[k] = f >= 200 && f <= 3000 ? 1.0 / k : 0.0;
                power += note.gain[k] * note.gain[k] / 2;
            }
        }
        for (int n = 0; n < notes_; ++n)
            for (double &g : note_[n].gain)
                g /= std::sqrt(2 * power);
        from_ = now;
        until_ = now + 0.3 + 0.7 * noise_.uniform();
    }
    double sigma_, offset_ = 0, retuneAt_ = 0, from_ = 0, until_ = 0;
    Note note_[4];
    int notes_ = 0;
};

struct Kind {
    const char *name;
    std::function<std::unique_ptr<Source>(int rate, uint64_t seed)> make;
};

std::vector<Kind> kinds()
{
    auto fsk = [](int tones, double low, double spacing, double baud, double snr) {
        return [=](int rate, uint64_t seed) {
            return std::make_unique<Fsk>(rate, seed, tones, low, spacing, baud, snr);
        };
    };
    return {
        {"noise", [](int r, uint64_t s) { return std::make_unique<GaussianNoise>(r, s); }},
        {"silence", [](int r, uint64_t s) { return std::make_unique<SilenceAfterSignal>(r, s); }},
        {"dc", [](int r, uint64_t s) { return std::make_unique<DcOffset>(r, s); }},
        {"clipped", [](int r, uint64_t s) { return std::make_unique<ClippedNoise>(r, s); }},
        {"carrier", [](int r, uint64_t s) { return std::make_unique<Carriers>(r, s, 1, kNoiseSigma); }},
        {"carrier-clean", [](int r, uint64_t s) { return std::make_unique<Carriers>(r, s, 1, 0); }},
        {"two-tone", [](int r, uint64_t s) { return std::make_unique<Carriers>(r, s, 2, kNoiseSigma); }},
        {"sweep", [](int r, uint64_t s) { return std::make_unique<Sweep>(r, s, 60); }},
        {"rtty", fsk(2, 1415, 170, 45.45, 15)},
        {"8fsk-125", fsk(8, 750, 250, 125, 15)},
        {"8fsk-125-weak", fsk(8, 750, 250, 125, 0)},
        {"8fsk-100", fsk(8, 750, 250, 100, 15)},
        {"8fsk-150", fsk(8, 750, 250, 150, 15)},
        {"clicks", [](int r, uint64_t s) { return std::make_unique<Clicks>(r, s); }},
        {"speech", [](int r, uint64_t s) { return std::make_unique<SpeechLike>(r, s); }},
        {"voice-10", [](int r, uint64_t s) { return std::make_unique<VoicedSpeech>(r, s, 10); }},
        {"voice-25", [](int r, uint64_t s) { return std::make_unique<VoicedSpeech>(r, s, 25); }},
        // Kinds added after those above, so that theirs keep their random streams.
        {"psk8-2400", [](int r, uint64_t s) { return std::make_unique<PskModem>(r, s, 15, false); }},
        {"psk8-2400-weak", [](int r, uint64_t s) { return std::make_unique<PskModem>(r, s, 0, false); }},
        {"psk8-preamble", [](int r, uint64_t s) { return std::make_unique<PskModem>(r, s, 15, true); }},
        {"mfsk16", fsk(16, 1000, 15.625, 15.625, 15)},
        {"mfsk16-weak", fsk(16, 1000, 15.625, 15.625, 0)},
        {"mfsk32", fsk(32, 1000, 31.25, 31.25, 15)},
        {"mfsk32-weak", fsk(32, 1000, 31.25, 31.25, 0)},
        {"fsk2-100", fsk(2, 1400, 200, 100, 15)},
        {"fsk2-200", fsk(2, 1400, 200, 200, 15)},
        {"fsk2-200-weak", fsk(2, 1400, 200, 200, 0)},
        {"cw-700", [](int r, uint64_t s) { return std::make_unique<Morse>(r, s, 700, 15); }},
        {"cw-1000", [](int r, uint64_t s) { return std::make_unique<Morse>(r, s, 1000, 15); }},
        {"cw-1000-weak", [](int r, uint64_t s) { return std::make_unique<Morse>(r, s, 1000, 0); }},
        {"am-music", [](int r, uint64_t s) { return std::make_unique<Music>(r, s, 15); }},
        {"am-music-weak", [](int r, uint64_t s) { return std::make_unique<Music>(r, s, 0); }},
    };
}

int16_t to16(double v)
{
    return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

struct Figures {
    int64_t words = 0;          // never sent
    int64_t sent = 0, read = 0; // the calls' words, with --calls
    double cpuDemod = 0, cpuLive = 0;
    std::vector<std::string> examples;
};

// With calls: every this many seconds a call of five words takes the
// kind's place, as when a station calls and goes on with its traffic right
// away (or a station calls on a channel busy with another's). The kind's
// audio stops for the call's words and goes on right after them.
struct Calls {
    double every = 0; // seconds; 0: none
    double snrDb = 10;
};

// A call's words, their places at kDemodRate.
struct CallWords {
    std::vector<float> samples;
    std::vector<std::pair<int64_t, uint32_t>> words;
};

CallWords makeCall(uint64_t seed, double snrDb)
{
    alegen::Options opt;
    opt.rate = vantrel::kDemodRate;
    opt.amplitude = 3000;
    opt.snrDb = snrDb;
    opt.seed = seed;
    std::vector<alegen::TruthWord> truth;
    const auto words = alegen::randomWords(5, seed * 7 + 1);
    auto samples = alegen::generate({{0, words}}, opt, &truth);
    CallWords c;
    const auto length = static_cast<size_t>(std::lround(truth.back().time * opt.rate)) + 49 * 64;
    samples.resize(std::min(samples.size(), length));
    c.samples = std::move(samples);
    for (const auto &t : truth)
        c.words.emplace_back(std::lround(t.time * opt.rate), t.word);
    return c;
}

// Hours of one kind through the demodulator at 8 kHz.
void countWords(const Kind &kind, double hours, uint64_t seed, Figures &f, const Calls &calls)
{
    auto src = kind.make(vantrel::kDemodRate, seed);
    vantrel::Demodulator demod;
    vantrel::DemodSettings settings;
    settings.minimumSignal = 0;
    demod.setSettings(settings);
    const int64_t total = static_cast<int64_t>(hours * 3600 * vantrel::kDemodRate);
    const auto every = static_cast<int64_t>(calls.every * vantrel::kDemodRate);
    std::vector<std::pair<int64_t, uint32_t>> sent; // at kDemodRate
    CallWords call;
    int64_t callAt = -1, nCalls = 0;
    std::vector<int16_t> block(4000);
    double cpu = 0;
    for (int64_t done = 0; done < total; done += static_cast<int64_t>(block.size())) {
        for (size_t i = 0; i < block.size(); ++i) {
            const int64_t n = done + static_cast<int64_t>(i);
            double v = src->next();
            if (every > 0 && n % every == every / 2) {
                call = makeCall(seed * 100000 + static_cast<uint64_t>(++nCalls), calls.snrDb);
                callAt = n;
                for (const auto &w : call.words)
                    sent.emplace_back(n + w.first, w.second);
                f.sent += static_cast<int64_t>(call.words.size());
            }
            if (callAt >= 0 && n - callAt < static_cast<int64_t>(call.samples.size()))
                v = call.samples[static_cast<size_t>(n - callAt)];
            block[i] = to16(v);
        }
        const double c0 = threadCpu();
        demod.feed(block.data(), block.size());
        cpu += threadCpu() - c0;
        for (const auto &w : demod.takeWords()) {
            if (std::any_of(sent.begin(), sent.end(), [&](const auto &s) {
                    return s.second == w.word && std::llabs(s.first - w.startSample) < 80;
                })) {
                ++f.read;
                continue;
            }
            ++f.words;
            if (f.examples.size() < 4) {
                char text[64];
                std::snprintf(text, sizeof text, "%06X at %.1f s snr %.2f q%d", w.word,
                              static_cast<double>(w.startSample) / vantrel::kDemodRate, w.snr, w.quality);
                f.examples.push_back(text);
            }
        }
    }
    demod.flush();
    for (const auto &w : demod.takeWords()) {
        const bool wasSent = std::any_of(sent.begin(), sent.end(), [&](const auto &s) {
            return s.second == w.word && std::llabs(s.first - w.startSample) < 80;
        });
        ++(wasSent ? f.read : f.words);
    }
    f.cpuDemod = cpu / hours;
}

// Minutes of one kind through the live path at 48 kHz: what a decoder's
// reader and worker spend on it, on one thread.
void liveCpu(const Kind &kind, double minutes, uint64_t seed, Figures &f)
{
    constexpr int kRate = 48000;
    auto src = kind.make(kRate, seed);
    vantrel::StreamResampler resampler(kRate);
    vantrel::DisplayMeter meter;
    vantrel::Demodulator demod;
    const int64_t total = static_cast<int64_t>(minutes * 60 * kRate);
    std::vector<int16_t> raw(kRate / 50), out;
    std::vector<float> chan(raw.size());
    double cpu = 0;
    for (int64_t done = 0; done < total; done += static_cast<int64_t>(raw.size())) {
        for (auto &x : raw)
            x = to16(src->next());
        const double c0 = threadCpu();
        for (size_t i = 0; i < raw.size(); ++i)
            chan[i] = 1.0f * raw[i];
        resampler.process(chan.data(), chan.size(), out);
        meter.feed(out.data(), out.size());
        demod.feed(out.data(), out.size());
        demod.takeWords();
        cpu += threadCpu() - c0;
    }
    f.cpuLive = cpu / (minutes / 60);
}

} // namespace

int main(int argc, char **argv)
{
    double hours = 1, liveMinutes = 10;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    uint64_t seed = 1;
    std::string only;
    Calls calls;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hours" && i + 1 < argc)
            hours = std::atof(argv[++i]);
        else if (a == "--live-minutes" && i + 1 < argc)
            liveMinutes = std::atof(argv[++i]);
        else if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--calls" && i + 1 < argc)
            calls.every = std::atof(argv[++i]);
        else if (a == "--call-snr" && i + 1 < argc)
            calls.snrDb = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: otherdays [--hours H] [--live-minutes M] [--threads T] "
                                 "[--only a,b,...] [--seed S] [--calls SECONDS] [--call-snr DB]\n");
            return 2;
        }
    }
    std::vector<Kind> all = kinds(), chosen;
    for (auto &k : all)
        if (only.empty() || ("," + only + ",").find("," + std::string(k.name) + ",") != std::string::npos)
            chosen.push_back(k);
    // A misspelt kind would otherwise be left out of the figures without a word.
    for (size_t from = 0; !only.empty() && from <= only.size();) {
        const size_t comma = std::min(only.find(',', from), only.size());
        const std::string name = only.substr(from, comma - from);
        if (std::none_of(all.cbegin(), all.cend(), [&](const Kind &k) { return name == k.name; })) {
            std::fprintf(stderr, "otherdays: no kind \"%s\"; the kinds are:", name.c_str());
            for (const auto &k : all)
                std::fprintf(stderr, " %s", k.name);
            std::fprintf(stderr, "\n");
            return 2;
        }
        from = comma + 1;
    }
    std::vector<Figures> figures(chosen.size());
    // Jobs: each kind's words, then each kind's live CPU.
    std::atomic<size_t> next{0};
    const size_t jobs = chosen.size() * (liveMinutes > 0 ? 2 : 1);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t j; (j = next++) < jobs;) {
                const size_t k = j % chosen.size();
                if (j < chosen.size())
                    countWords(chosen[k], hours, seed * 1000 + k, figures[k], calls);
                else
                    liveCpu(chosen[k], liveMinutes, seed * 1000 + k, figures[k]);
            }
        });
    for (auto &t : pool)
        t.join();
    double noiseDemod = 0, noiseLive = 0;
    for (size_t k = 0; k < chosen.size(); ++k)
        if (std::strcmp(chosen[k].name, "noise") == 0) {
            noiseDemod = figures[k].cpuDemod;
            noiseLive = figures[k].cpuLive;
        }
    std::printf("%.1f h of each kind at 8 kHz (words), %.0f min at 48 kHz through the live path (CPU)\n",
                hours, liveMinutes);
    std::printf("  %-14s %10s %14s %8s %14s %8s\n", "kind", "words/h", "demod s CPU/h", "x noise",
                "live s CPU/h", "x noise");
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Figures &f = figures[k];
        std::printf("  %-14s %10.2f %14.1f %8.2f %14.1f %8.2f\n", chosen[k].name,
                    static_cast<double>(f.words) / hours, f.cpuDemod,
                    noiseDemod > 0 ? f.cpuDemod / noiseDemod : 0.0, f.cpuLive,
                    noiseLive > 0 ? f.cpuLive / noiseLive : 0.0);
        if (calls.every > 0)
            std::printf("      calls' words read: %lld of %lld (%.1f %%)\n", static_cast<long long>(f.read),
                        static_cast<long long>(f.sent), f.sent > 0 ? 100.0 * f.read / f.sent : 0.0);
        for (const auto &e : f.examples)
            std::printf("      %s\n", e.c_str());
    }
    return 0;
}
