// The word coding against the standard's fixed vectors, the Golay decoder's
// correction power, and the demodulator's vote count on crafted triples.
#include "alecodec.h"
#include "alegen_lib.h"
#include "demodulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace vantrel;

TEST(GolayTest, CheckBitsOfFixedVectors)
{
    struct Case {
        uint32_t data, check;
    } cases[] = {{0xD15, 0x566}, {0x001, 0x5C7}, {0x800, 0xAE3}};
    for (const auto &c : cases)
        EXPECT_EQ(golayCheck(c.data), c.check) << std::hex << c.data;
}

TEST(WordTest, ToSamAndTisJoe)
{
    uint32_t toSam = 0, tisJoe = 0;
    ASSERT_TRUE(parseWordText("TO SAM", toSam));
    ASSERT_TRUE(parseWordText("TIS JOE", tisJoe));
    EXPECT_EQ(toSam, 0x54E0CDu);
    EXPECT_EQ(tisJoe, 0xB2A7C5u);
    EXPECT_EQ(halfA(toSam), 0x54E966u);
    EXPECT_EQ(halfB(toSam), 0x0CD7EEu);

    const double expected[17] = {1000, 750,  2500, 2000, 750,  1250, 2000, 1000, 2500,
                                 2250, 1750, 2000, 1750, 1000, 2000, 2500, 750};
    auto tones = tripleTones(toSam);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(toneHz(tones[i]), expected[i]) << "tone " << i;
}

TEST(WordTest, GrayCodeOfTheTones)
{
    // 750 Hz = 000 ... 2500 Hz = 100, as the standard lists them.
    const int bits[8] = {0b000, 0b001, 0b011, 0b010, 0b110, 0b111, 0b101, 0b100};
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(toneToBits(t), bits[t]);
        EXPECT_EQ(bitsToTone(bits[t]), t);
    }
}

TEST(GolayTest, CorrectsEveryPatternOfThreeAndDetectsFour)
{
    for (uint32_t data : {0x000u, 0xD15u, 0xFFFu, 0x5A3u}) {
        const uint32_t code = golayEncodeHalf(data);
        int corrected = 0, detected = 0, patterns3 = 0, patterns4 = 0;
        for (int a = 0; a < 24; ++a)
            for (int b = a; b < 24; ++b)
                for (int c = b; c < 24; ++c)
                    for (int d = c; d < 24; ++d) {
                        // Distinct positions only; a == b etc. give the lighter patterns.
                        uint32_t e = (1u << a) ^ (1u << b) ^ (1u << c) ^ (1u << d);
                        int w = __builtin_popcount(e);
                        if (!(a < b && b < c && c < d) && !(w <= 3 && e))
                            continue;
                        GolayResult r = golayDecodeHalf(code ^ e);
                        if (w <= 3) {
                            ++patterns3;
                            if (r.ok && r.data12 == data && r.errors == w)
                                ++corrected;
                        } else {
                            ++patterns4;
                            if (!r.ok)
                                ++detected;
                        }
                    }
        EXPECT_EQ(detected, patterns4) << std::hex << data;
        EXPECT_EQ(corrected, patterns3) << std::hex << data;
        EXPECT_EQ(patterns4, 10626);
        GolayResult clean = golayDecodeHalf(code);
        EXPECT_TRUE(clean.ok);
        EXPECT_EQ(clean.errors, 0);
    }
}

TEST(WordTest, CharacterSets)
{
    auto word = [](const char *text) {
        uint32_t w = 0;
        EXPECT_TRUE(parseWordText(text, w)) << text;
        return w;
    };
    EXPECT_TRUE(charactersAcceptable(word("TO A@?")));
    EXPECT_FALSE(charactersAcceptable(word("TO Ab1")));
    EXPECT_FALSE(charactersAcceptable(word("TIS A-B")));
    EXPECT_TRUE(charactersAcceptable(word("DATA A-B")));
    EXPECT_FALSE(charactersAcceptable(word("REP ab_")));
    EXPECT_TRUE(charactersAcceptable(word("CMD ab~")));
}

namespace {

// A phase-continuous tone sequence at 8 kHz, 64 samples per symbol.
std::vector<int16_t> synthesize(const std::vector<int> &tones, double lead = 0.3, double tail = 1.0)
{
    std::vector<int16_t> out(static_cast<size_t>(lead * 8000), 0);
    double phase = 0;
    for (int t : tones)
        for (int i = 0; i < 64; ++i) {
            phase += 2 * M_PI * toneHz(t) / 8000.0;
            out.push_back(static_cast<int16_t>(std::lround(8000 * std::sin(phase))));
        }
    out.resize(out.size() + static_cast<size_t>(tail * 8000), 0);
    return out;
}

// The 147 bits of a triple with the third copy's bits at `flips` inverted.
std::vector<int> tripleWithFlips(uint32_t word, const std::vector<int> &flips)
{
    auto bits = interleave(word);
    std::vector<uint8_t> all;
    for (int copy = 0; copy < 3; ++copy)
        all.insert(all.end(), bits.begin(), bits.end());
    for (int f : flips)
        all[98 + f] ^= 1;
    std::vector<int> tones;
    for (int s = 0; s < 49; ++s)
        tones.push_back(bitsToTone((all[3 * s] << 2) | (all[3 * s + 1] << 1) | all[3 * s + 2]));
    return tones;
}

// Everything the demodulator finds in 8 kHz samples, fed in one piece.
std::vector<WordEvent> demodulate(const std::vector<int16_t> &x, const DemodSettings &settings = {})
{
    Demodulator d;
    d.setSettings(settings);
    d.feed(x.data(), x.size());
    d.flush();
    return d.takeWords();
}

// The same for a generated signal, rounded and clipped to 16 bits.
std::vector<WordEvent> demodulate(const std::vector<float> &signal, const DemodSettings &settings = {})
{
    std::vector<int16_t> x(signal.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(std::clamp(std::lround(signal[i]), -32768L, 32767L));
    return demodulate(x, settings);
}

struct Tally {
    size_t sent = 0, right = 0, out = 0, neverSent = 0;
    size_t calls = 0, callsFound = 0; // files, and those of which a word sent was read
};

// Files of one transmission of random DATA and REP words each (the words
// whose misreadings the character check lets through most often), at tones
// of amplitude 1000 so that no noise is clipped. Where `envelope` is given,
// the signal's amplitude follows it over the file's seconds before the
// noise is added.
Tally readTransmissions(int files, uint64_t seed, alegen::Options opt, size_t words,
                        const std::function<double(double)> &envelope = {},
                        const DemodSettings &settings = {})
{
    Tally tally;
    std::mt19937_64 rng(seed);
    opt.amplitude = 1000;
    for (int f = 0; f < files; ++f) {
        opt.seed = rng();
        const double lead = 0.2 + std::uniform_real_distribution<double>(0, 1.3)(rng);
        const auto sent = alegen::randomDataWords(words, rng());
        opt.length = lead + static_cast<double>(words) * 0.392 + 1.0;
        std::vector<float> signal;
        if (envelope) {
            alegen::Options clean = opt;
            clean.snrDb = 99;
            signal = alegen::generate({{lead, sent}}, clean);
            const double sigma = std::sqrt(opt.amplitude * opt.amplitude / 2 /
                                           std::pow(10.0, opt.snrDb / 10) * 4000.0 / 3000.0);
            std::normal_distribution<double> noise(0.0, sigma);
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] =
                    static_cast<float>(signal[i] * envelope(static_cast<double>(i) / 8000) + noise(rng));
        } else {
            signal = alegen::generate({{lead, sent}}, opt);
        }
        signal.resize(signal.size() + 16000, 0.0f);
        const auto got = demodulate(signal, settings);
        tally.sent += sent.size();
        tally.out += got.size();
        const size_t before = tally.right;
        for (const auto &w : got) {
            const bool wasSent = std::find(sent.begin(), sent.end(), w.word) != sent.end();
            tally.right += wasSent;
            tally.neverSent += !wasSent;
        }
        ++tally.calls;
        tally.callsFound += tally.right > before;
    }
    return tally;
}

} // namespace

TEST(DemodulatorTest, QualityCountsNonUnanimousVotes)
{
    uint32_t word = 0;
    ASSERT_TRUE(parseWordText("TO SAM", word));
    struct Case {
        std::vector<int> flips;
    } cases[] = {{{}}, {{0}}, {{5, 17, 30}}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
    for (const auto &c : cases) {
        auto words = demodulate(synthesize(tripleWithFlips(word, c.flips)));
        ASSERT_EQ(words.size(), 1u) << c.flips.size() << " flips";
        EXPECT_EQ(words[0].word, word);
        EXPECT_EQ(words[0].quality, static_cast<int>(c.flips.size()));
        EXPECT_NEAR(words[0].startSample, 0.3 * 8000, 40);
    }
}

TEST(DemodulatorTest, QualityIs48WhenTheMajorityWordIsUncorrectable)
{
    uint32_t word = 0;
    ASSERT_TRUE(parseWordText("TIS JOE", word));
    // Copies 2 and 3 share four errors in the A half: the 2/3 vote keeps them,
    // so the majority word cannot be corrected, while the soft decision of
    // the first copy still gives the word.
    auto bits = interleave(word);
    std::vector<uint8_t> all;
    for (int copy = 0; copy < 3; ++copy)
        all.insert(all.end(), bits.begin(), bits.end());
    for (int f : {0, 2, 4, 6}) {
        all[49 + f] ^= 1;
        all[98 + f] ^= 1;
    }
    std::vector<int> tones;
    for (int s = 0; s < 49; ++s)
        tones.push_back(bitsToTone((all[3 * s] << 2) | (all[3 * s + 1] << 1) | all[3 * s + 2]));
    for (const auto &w : demodulate(synthesize(tones))) {
        if (w.word == word) {
            EXPECT_EQ(w.quality, 48);
        }
    }
}

TEST(DemodulatorTest, NoiseAloneGivesNoWords)
{
    alegen::Options opt;
    opt.amplitude = 30; // a word far below the noise, which has a deviation of about 2400
    opt.snrDb = -40;
    opt.length = 60;
    opt.seed = 7;
    auto noise = alegen::generate({{1.0, {0x54E0CD}}}, opt);
    EXPECT_TRUE(demodulate(noise).empty());
}

TEST(DemodulatorTest, AtTheLimitOfSensitivityFewWordsPutOutWereNeverSent)
{
    // Transmissions of ten random words at -11 dB, where about half of the
    // words can be read: a word misread there would end up as a wrong
    // callsign in someone's log, so at most one word in a hundred put out
    // may be one never sent.
    size_t sent = 0, right = 0, out = 0, neverSent = 0;
    for (int f = 0; f < 60; ++f) {
        alegen::Options opt;
        opt.snrDb = -11;
        opt.seed = 1000 + f;
        const auto words = alegen::randomWords(10, 2000 + f);
        auto signal = alegen::generate({{0.3 + 0.0137 * f, words}}, opt);
        signal.resize(signal.size() + 16000, 0.0f);
        const auto got = demodulate(signal);
        sent += words.size();
        out += got.size();
        for (const auto &w : got) {
            const bool wasSent = std::find(words.begin(), words.end(), w.word) != words.end();
            right += wasSent;
            neverSent += !wasSent;
        }
    }
    EXPECT_LE(100 * neverSent, out) << neverSent << " of " << out << " words never sent";
    EXPECT_GE(100 * right, 40 * sent) << right << " of " << sent << " words read";
}

TEST(DemodulatorTest, WordsThroughAnEchoThatNotchesEveryOtherToneAreRead)
{
    // Two paths of equal strength 2 ms apart, the delay of a poor HF
    // channel: the tones, 250 Hz apart, alternately add up and cancel, so
    // that half the symbols of every word hold nothing but noise. The other
    // half carry the word; read against one strength for all tones, the
    // silent half would count as contradicting it, and more so the clearer
    // the signal.
    for (double snr : {-5.0, 10.0}) {
        size_t sent = 0, right = 0, out = 0;
        for (int f = 0; f < 20; ++f) {
            alegen::Options opt;
            opt.amplitude = 4000;
            const auto words = alegen::randomWords(10, 3000 + f);
            auto clean = alegen::generate({{0.3 + 0.0137 * f, words}}, opt);
            clean.resize(clean.size() + 16000, 0.0f);
            std::mt19937_64 rng(500 + f);
            const double power = opt.amplitude * opt.amplitude; // of the two paths, on average over the tones
            std::normal_distribution<double> noise(
                0.0, std::sqrt(power / std::pow(10.0, snr / 10) * 4000.0 / 3000.0));
            std::vector<float> signal(clean.size());
            for (size_t i = 0; i < clean.size(); ++i)
                signal[i] = static_cast<float>(clean[i] + (i >= 16 ? clean[i - 16] : 0.0f) + noise(rng));
            const auto got = demodulate(signal);
            sent += words.size();
            out += got.size();
            for (const auto &w : got)
                right += std::find(words.begin(), words.end(), w.word) != words.end();
        }
        EXPECT_GE(100 * right, 95 * sent) << right << " of " << sent << " words read at " << snr << " dB";
        EXPECT_EQ(right, out) << out - right << " words never sent at " << snr << " dB";
    }
}

TEST(DemodulatorTest, ClearWordsStandingAloneAreAllRead)
{
    // Single words two seconds apart at -5 dB. A reading a few symbols off
    // a clear word can itself be a codeword (every 24 bits lie within three
    // of one); these signals hold such readings, which must not keep the
    // word itself out.
    for (uint64_t seed : {1, 13, 16}) {
        alegen::Options opt;
        opt.snrDb = -5;
        opt.seed = seed;
        const auto words = alegen::randomWords(40, seed + 100000);
        std::vector<alegen::Transmission> txs;
        for (size_t i = 0; i < words.size(); ++i)
            txs.push_back({0.5 + 2.0 * static_cast<double>(i), {words[i]}});
        opt.length = 81;
        std::vector<alegen::TruthWord> truth;
        const auto got = demodulate(alegen::generate(txs, opt, &truth));
        ASSERT_EQ(got.size(), truth.size()) << "seed " << seed;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].word, truth[i].word) << "seed " << seed << ", word " << i;
            EXPECT_NEAR(got[i].startSample / 8000.0, truth[i].time, 0.01);
        }
    }
}

TEST(DemodulatorTest, FollowsTuningOffsetsInNoise)
{
    const auto words = alegen::randomWords(8, 11);
    for (double offset : {-80.0, -40.0, 0.0, 25.0, 60.0, 80.0}) {
        alegen::Options opt;
        opt.snrDb = -3;
        opt.offsetHz = offset;
        opt.seed = 3;
        std::vector<alegen::TruthWord> truth;
        auto signal = alegen::generate({{0.6, words}}, opt, &truth);
        auto got = demodulate(signal);
        ASSERT_EQ(got.size(), truth.size()) << offset << " Hz";
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].word, truth[i].word) << offset << " Hz, word " << i;
            EXPECT_NEAR(got[i].startSample / 8000.0, truth[i].time, 0.02);
        }
    }
}

TEST(DemodulatorTest, ReadsEveryWordWhateverTheTimingPhase)
{
    // Leads that put the symbol boundaries at every part of the demodulator's
    // sample grid, fractions of a sample included.
    const auto words = alegen::randomWords(6, 5);
    for (int k = 0; k < 64; ++k) {
        const double lead = 0.4 + k / 8000.0 + (k % 3) * 0.0001; // half a decimated sample a step
        alegen::Options opt;
        opt.snrDb = 0;
        opt.seed = 40 + k;
        std::vector<alegen::TruthWord> truth;
        auto signal = alegen::generate({{lead, words}}, opt, &truth);
        auto got = demodulate(signal);
        ASSERT_EQ(got.size(), truth.size()) << "lead " << lead;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].word, truth[i].word) << "lead " << lead << ", word " << i;
    }
}

TEST(DemodulatorTest, FollowsATransmitterClockThatIsOff)
{
    // 40 words back to back: at 200 ppm the symbols drift by 3 ms over the
    // transmission, a dozen samples of the demodulator.
    const auto words = alegen::randomWords(40, 9);
    for (double ppm : {-200.0, 200.0}) {
        alegen::Options opt;
        opt.snrDb = 0;
        opt.clockPpm = ppm;
        opt.seed = 12;
        std::vector<alegen::TruthWord> truth;
        auto signal = alegen::generate({{0.5, words}}, opt, &truth);
        auto got = demodulate(signal);
        ASSERT_EQ(got.size(), truth.size()) << ppm << " ppm";
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].word, truth[i].word) << ppm << " ppm, word " << i;
            EXPECT_NEAR(got[i].startSample / 8000.0, truth[i].time, 0.01);
        }
    }
}

TEST(DemodulatorTest, WholeWordsAreReadBelowWhereHalvesDecidedApartFail)
{
    // At -12 dB a word decided half by half from bit likelihoods is misread
    // far more often than not; decided whole from the tones' likelihoods,
    // a fair share is read, and the margin over the next likeliest word
    // keeps the misreadings out.
    alegen::Options opt;
    opt.snrDb = -12;
    const Tally t = readTransmissions(40, 12, opt, 10);
    EXPECT_GE(100 * t.right, 30 * t.sent) << t.right << " of " << t.sent << " words read";
    EXPECT_LE(100 * t.neverSent, t.out) << t.neverSent << " of " << t.out << " words never sent";
}

TEST(DemodulatorTest, WeakWordsAreDecidedAmongThoseTheCharacterFilterAccepts)
{
    // With the filter on, a word is chosen among those whose characters it
    // accepts, and a misreading it refuses is no rival: most misreadings of
    // a weak word are such, and without them as rivals far more words stand
    // out. Off, every word is a rival, and what is read is what was read
    // before the filter counted.
    alegen::Options opt;
    opt.snrDb = -12;
    DemodSettings off;
    off.filterCharacters = false;
    const Tally filtered = readTransmissions(60, 41, opt, 10);
    const Tally all = readTransmissions(60, 41, opt, 10, {}, off);
    EXPECT_GE(100 * filtered.right, 115 * all.right)
        << filtered.right << " of " << filtered.sent << " read with the filter, " << all.right << " without";
    EXPECT_LE(100 * filtered.neverSent, filtered.out)
        << filtered.neverSent << " of " << filtered.out << " words never sent";
}

TEST(DemodulatorTest, CallsWhoseWordsAreTooWeakAloneAreFoundByTheirWordsTogether)
{
    // At -12 dB few words of a call stand out on their own, and the places
    // where the symbols' energy peaks are as often a few symbols off its
    // words as on them. A call is still found: by three weak words a triple
    // apart, or by its words read at whole symbols either side of a reading
    // taken off them; once found, its other words are read at its phase.
    // Half a decibel lower, many calls are found only by four or five weak
    // words a triple apart, the earliest read again from the signal.
    struct Case {
        double snr;
        uint64_t seed;
        size_t minCalls, minRead; // percent
    } cases[] = {{-12, 31, 88, 50}, {-12.5, 47, 70, 29}};
    for (const Case &c : cases) {
        alegen::Options opt;
        opt.snrDb = c.snr;
        const Tally t = readTransmissions(160, c.seed, opt, 10);
        EXPECT_GE(100 * t.callsFound, c.minCalls * t.calls)
            << c.snr << " dB: " << t.callsFound << " of " << t.calls << " calls found";
        EXPECT_GE(100 * t.right, c.minRead * t.sent)
            << c.snr << " dB: " << t.right << " of " << t.sent << " words read";
        EXPECT_LE(100 * t.neverSent, t.out)
            << c.snr << " dB: " << t.neverSent << " of " << t.out << " words never sent";
    }
}

TEST(GeneratorTest, FadingPathsHaveThePowerAndDopplerSpreadTheyAreNamedFor)
{
    // A Gaussian Doppler spectrum of two-sigma width B has the
    // autocorrelation exp(-(pi B tau)^2 / 2): the fading figures are only
    // comparable with other CCIR Good and Poor figures if the paths fade
    // this fast.
    for (double spread : {0.1, 1.0}) {
        SCOPED_TRACE(spread);
        const double rate = 20 * spread, seconds = 20000 / spread;
        const auto g = alegen::pathGains(spread, seconds, rate, 3);
        double power = 0;
        for (const auto &x : g)
            power += std::norm(x);
        power /= static_cast<double>(g.size());
        EXPECT_NEAR(power, 0.5, 0.03);
        for (double tau : {0.25 / spread, 0.5 / spread}) {
            const size_t lag = static_cast<size_t>(std::lround(tau * rate));
            std::complex<double> r = 0;
            for (size_t i = 0; i + lag < g.size(); ++i)
                r += g[i + lag] * std::conj(g[i]);
            const double rho = std::abs(r) / static_cast<double>(g.size() - lag) / power;
            EXPECT_NEAR(rho, std::exp(-std::pow(M_PI * spread * tau, 2) / 2), 0.05) << "at " << tau << " s";
        }
    }
}

TEST(GeneratorTest, TheSnrOfAFadedFileIsSetAgainstTheReferenceAskedFor)
{
    // CCIR Good fades over seconds, so a file of a few seconds lies mostly
    // in one fade: against the channel's mean power its words can be far
    // weaker than the SNR says; against the signal received they are not.
    const std::vector<alegen::Transmission> txs{{0.5, alegen::randomDataWords(20, 9)}};
    const double seconds = 20 * 0.392;
    for (uint64_t seed : {1, 2, 3}) {
        alegen::Options opt;
        opt.amplitude = 1000;
        opt.fading = alegen::Fading::Good;
        opt.seed = seed;
        opt.length = 0.5 + seconds + 1;
        const std::vector<float> clean = alegen::generate(txs, opt);
        double received = 0;
        for (float v : clean)
            received += static_cast<double>(v) * v;
        received /= seconds * opt.rate;

        opt.snrDb = -5;
        const double toVariance = std::pow(10.0, 0.5) * (opt.rate / 2.0) / 3000.0;
        double mean = 0, onReceived = 0;
        const std::vector<float> a = alegen::generate(txs, opt, nullptr, &mean);
        opt.snrOf = alegen::SnrOf::ReceivedSignal;
        const std::vector<float> b = alegen::generate(txs, opt, nullptr, &onReceived);
        EXPECT_NEAR(mean, opt.amplitude * opt.amplitude / 2 * toVariance, 1e-6 * mean) << seed;
        EXPECT_NEAR(onReceived, received * toVariance, 0.02 * onReceived) << seed;
        // The noise drawn is the same but for its scale.
        const double scale = std::sqrt(onReceived / mean);
        for (size_t i : {size_t{0}, a.size() - 1})
            EXPECT_NEAR(b[i], a[i] * scale, 1e-3 * std::abs(a[i]) + 1e-3) << seed;
    }
}

TEST(DemodulatorTest, FollowsAFadeWithinEachWord)
{
    // A poor HF channel fades within a word. Weighed against one strength
    // for the whole word, the symbols in a fade's depth count as much as
    // the clear ones, and their noise misleads the decision; each symbol's
    // strength taken from the symbols around it weighs them as they are.
    struct Case {
        const char *name;
        alegen::Fading fading;
        double snr;
        int files;
        size_t words;
        std::function<double(double)> envelope;
        int minRead; // percent
    } cases[] = {
        // 20 dB deep, four times a second: a word read against one strength
        // is lost about half the time.
        {"deep fast fade", alegen::Fading::None, -5, 30, 10,
         [](double t) { return std::pow(10.0, -(1 + std::sin(2 * M_PI * t / 0.25)) / 2); }, 54},
        {"CCIR Poor", alegen::Fading::Poor, -5, 30, 20, {}, 92},
    };
    for (const auto &c : cases) {
        alegen::Options opt;
        opt.snrDb = c.snr;
        opt.fading = c.fading;
        const Tally t = readTransmissions(c.files, 5, opt, c.words, c.envelope);
        EXPECT_GE(100 * t.right, static_cast<size_t>(c.minRead) * t.sent)
            << c.name << ": " << t.right << " of " << t.sent << " words read";
        EXPECT_LE(100 * t.neverSent, t.out)
            << c.name << ": " << t.neverSent << " of " << t.out << " never sent";
    }
}

namespace {

// Short strong calls (TO K7A twice, TIS and a random address twice) at
// +12 dB, the `files` of those seeded by `seed`: each must come out as it
// was sent, and nothing else.
void expectStrongCallsReadAsSent(uint64_t seed, const std::set<int> &files)
{
    std::mt19937_64 rng(seed);
    uint32_t to = 0;
    ASSERT_TRUE(parseWordText("TO K7A", to));
    for (int f = 0; f <= *files.rbegin(); ++f) {
        const char id[3] = {char('A' + rng() % 26), char('A' + rng() % 26), char('0' + rng() % 10)};
        const std::vector<uint32_t> sent = {to, to, makeWord(kTis, id), makeWord(kTis, id)};
        alegen::Options opt;
        opt.snrDb = 12;
        opt.seed = rng();
        opt.length = 0.5 + 4 * 0.392 + 1.0;
        if (!files.count(f))
            continue;
        auto signal = alegen::generate({{0.5, sent}}, opt);
        signal.resize(signal.size() + 16000, 0.0f);
        const auto got = demodulate(signal);
        SCOPED_TRACE(f);
        EXPECT_EQ(got.size(), sent.size());
        for (const auto &w : got)
            EXPECT_NE(std::find(sent.begin(), sent.end(), w.word), sent.end())
                << std::hex << w.word << " never sent, at " << w.startSample / 8000.0 << " s";
    }
}

} // namespace

TEST(DemodulatorTest, AStrongCallReadAFewSymbolsOffLendsNothingToTheNoiseAroundIt)
{
    // Read a few symbols off, a strong word can pass for another word: once
    // as the neighbour that confirmed a reading of the noise after the call,
    // once as a reading shifted onto the call's first word before that word
    // was settled. These seeded files each put out such a word.
    expectStrongCallsReadAsSent(99, {588, 2061, 2077, 2619, 2663, 2748});
}

TEST(DemodulatorTest, TheNoiseAfterAStrongCallIsNotReadAsItsNextWord)
{
    // The phase of a call goes on after its last word, and the noise there
    // can stand as well as a weak word of a weak call would: these seeded
    // files each put out such a word after the call, which a weak word could
    // never follow so strong a one.
    expectStrongCallsReadAsSent(1234, {2373, 3089});
}

TEST(DemodulatorTest, ReadsACallAtThePhaseOfItsOneClearWordBackToItsStartAndOnward)
{
    // Of each call only its eighth word stands clear of the noise; the others
    // are too weak to be taken on their own, and are read at that word's
    // phase: back to the call's first word, seven triples before it, and the
    // word just after it, whose place has passed by the time it is settled.
    constexpr size_t kWords = 10, kClear = 7;
    constexpr int kFiles = 20;
    const double weak = std::pow(10.0, -11.5 / 20);
    std::mt19937_64 rng(21);
    size_t early = 0, next = 0, out = 0, neverSent = 0;
    for (int f = 0; f < kFiles; ++f) {
        alegen::Options opt;
        opt.amplitude = 1000;
        opt.snrDb = 99;
        opt.seed = rng();
        const double lead = 0.3 + std::uniform_real_distribution<double>(0, 1)(rng);
        const auto sent = alegen::randomDataWords(kWords, rng());
        opt.length = lead + kWords * 0.392 + 1.0;
        std::vector<alegen::TruthWord> truth;
        auto signal = alegen::generate({{lead, sent}}, opt, &truth);
        // The noise of 0 dB for a tone of amplitude 1000 in 3 kHz.
        std::normal_distribution<double> noise(0.0, std::sqrt(1000.0 * 1000.0 / 2 * 4000.0 / 3000.0));
        for (size_t i = 0; i < signal.size(); ++i) {
            const double t = static_cast<double>(i) / 8000;
            const bool clear = t >= truth[kClear].time && t < truth[kClear].time + 0.392;
            signal[i] = static_cast<float>(signal[i] * (clear ? 1.0 : weak) + noise(rng));
        }
        signal.resize(signal.size() + 16000, 0.0f);
        const auto got = demodulate(signal);
        out += got.size();
        for (const auto &w : got) {
            const double at = w.startSample / 8000.0;
            size_t k = 0;
            while (k < kWords && !(w.word == truth[k].word && std::fabs(at - truth[k].time) < 0.01))
                ++k;
            neverSent += std::find(sent.begin(), sent.end(), w.word) == sent.end();
            early += k < kClear - 2;
            next += k == kClear + 1;
        }
    }
    // Five of each call's words lie more than two triples before its clear
    // one.
    EXPECT_GE(100 * early, 40 * 5 * kFiles) << early << " of " << 5 * kFiles << " early words read";
    EXPECT_GE(100 * next, 50 * kFiles) << next << " of " << kFiles << " words just after read";
    EXPECT_LE(100 * neverSent, out) << neverSent << " of " << out << " never sent";
}

// What a receiver heard before a call: a call of five random words at
// `amplitude`, in the same noise, follows it, and exactly its words are read.
void expectOnlyTheCallAfter(std::vector<float> heard, double amplitude,
                            std::normal_distribution<double> &noise, std::mt19937_64 &rng,
                            std::vector<uint32_t> sentBefore = {})
{
    constexpr int kRate = 8000;
    alegen::Options opt;
    opt.amplitude = amplitude;
    opt.snrDb = 99;
    opt.seed = rng();
    const auto sent = alegen::randomWords(5, rng());
    auto call = alegen::generate({{0.5, sent}}, opt);
    call.resize(call.size() + 2 * kRate, 0.0f);
    for (float &x : call)
        x += static_cast<float>(noise(rng));
    heard.insert(heard.end(), call.begin(), call.end());
    heard.resize(heard.size() + 2 * kRate, 0.0f);
    std::vector<uint32_t> got;
    for (const auto &w : demodulate(heard))
        got.push_back(w.word);
    sentBefore.insert(sentBefore.end(), sent.begin(), sent.end());
    EXPECT_EQ(got, sentBefore);
}

TEST(DemodulatorTest, StrongSignalsThatAreNoWordsGiveNoWordsAndTheCallAfterThemIsRead)
{
    // What a receiver left running hears besides ALE, loud and clear: other
    // FSK at the ALE tones whose symbols no code made, and a tone stepping
    // through the tones. Each once put out words (tens a minute for the
    // FSK) whose codewords contradicted most of their symbols. A call at
    // the same level comes after each, and is read whole.
    constexpr double kAmplitude = 3000, kNoise = 300;
    constexpr int kRate = 8000;
    struct Case {
        const char *name;
        double seconds;
        std::function<int(int64_t sample, std::mt19937_64 &rng)> tone; // 0..7
    };
    auto randomSymbols = [](double baud) {
        return [baud, symbol = int64_t{-1}, tone = 0](int64_t n, std::mt19937_64 &rng) mutable {
            const auto s = static_cast<int64_t>(static_cast<double>(n) * baud / kRate);
            if (s != symbol) {
                symbol = s;
                tone = static_cast<int>(rng() % 8);
            }
            return tone;
        };
    };
    const Case cases[] = {
        {"8-FSK of random symbols at 125 Bd", 60, randomSymbols(125)},
        {"8-FSK of random symbols at 100 Bd", 60, randomSymbols(100)},
        {"8-FSK of random symbols at 150 Bd", 60, randomSymbols(150)},
        {"a tone stepping through the ALE tones every 4 symbols", 60,
         [](int64_t n, std::mt19937_64 &) { return static_cast<int>(n / 256 % 8); }},
    };
    std::mt19937_64 rng(36);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::normal_distribution<double> noise(0.0, kNoise);
        std::vector<float> signal;
        double phase = 0;
        for (int64_t n = 0; n < static_cast<int64_t>(c.seconds * kRate); ++n) {
            phase = std::fmod(phase + 2 * M_PI * (750 + 250 * c.tone(n, rng)) / kRate, 2 * M_PI);
            signal.push_back(static_cast<float>(kAmplitude * std::sin(phase) + noise(rng)));
        }
        expectOnlyTheCallAfter(std::move(signal), kAmplitude, noise, rng);
    }
}

// Voiced speech as SSB passes it: the harmonics of a gliding pitch, shaped
// by two moving formants, gated into syllables and phrases, within
// 300..3000 Hz, at `snrDb` over the noise in 3 kHz (while talking).
std::vector<float> voicedSpeech(double seconds, double snrDb, double noiseSigma, std::mt19937_64 &rng)
{
    constexpr int kRate = 8000;
    std::uniform_real_distribution<double> uniform(0, 1);
    std::normal_distribution<double> noise(0.0, noiseSigma);
    const double level = std::sqrt(noiseSigma * noiseSigma * 0.75 * std::pow(10.0, snrDb / 10) / 0.375);
    double low = 90, high = 150, pitch = 120, pitchTarget = 120, phase = 0;
    double formant[2] = {500, 1500}, formantTarget[2] = {500, 1500};
    double syllableStart = 0, syllableEnd = 0, phraseEnd = 0;
    bool talking = false;
    std::vector<double> gain(41);
    std::vector<float> out;
    for (int64_t n = 0; n < static_cast<int64_t>(seconds * kRate); ++n) {
        const double t = static_cast<double>(n) / kRate;
        if (t >= phraseEnd) {
            talking = !talking;
            phraseEnd = t + (talking ? 1 + 3 * uniform(rng) : 0.2 + 0.8 * uniform(rng));
            if (talking && uniform(rng) < 0.3) {
                const bool woman = uniform(rng) < 0.5;
                low = woman ? 170 : 90;
                high = woman ? 250 : 150;
            }
        }
        if (t >= syllableEnd) {
            syllableStart = t;
            syllableEnd = t + 1 / (4 + 2 * uniform(rng));
            pitchTarget = low + (high - low) * uniform(rng);
            formantTarget[0] = 300 + 600 * uniform(rng);
            formantTarget[1] = 900 + 1600 * uniform(rng);
        }
        pitch += (pitchTarget - pitch) / (0.04 * kRate);
        for (int i = 0; i < 2; ++i)
            formant[i] += (formantTarget[i] - formant[i]) / (0.04 * kRate);
        const int harmonics = std::min(40, static_cast<int>(3100 / pitch));
        if (n % 32 == 0) {
            double power = 0;
            for (int k = 1; k <= harmonics; ++k) {
                const double f = k * pitch, d1 = (f - formant[0]) / 80, d2 = (f - formant[1]) / 120;
                const double pass = f < 300 ? std::pow(f / 300, 4) : f > 3000 ? std::pow(3000 / f, 8) : 1.0;
                gain[k] = (1 / std::sqrt(1 + d1 * d1) + 0.6 / std::sqrt(1 + d2 * d2)) * 300 / f * pass;
                power += gain[k] * gain[k] / 2;
            }
            for (int k = 1; k <= harmonics; ++k)
                gain[k] /= std::sqrt(power);
        }
        phase = std::fmod(phase + 2 * M_PI * pitch / kRate, 2 * M_PI);
        double v = 0;
        for (int k = 1; k <= harmonics; ++k)
            v += gain[k] * std::sin(k * phase);
        const double gate =
            talking ? 0.5 - 0.5 * std::cos(2 * M_PI * (t - syllableStart) / (syllableEnd - syllableStart))
                    : 0;
        out.push_back(static_cast<float>(level * gate * v + noise(rng)));
    }
    return out;
}

TEST(DemodulatorTest, VoiceGivesNoWordsAndTheCallAfterItIsRead)
{
    // A harmonic of the voice's pitch lying on an ALE tone reads as a sure
    // word of nearly nothing but zeros, which the settings refuse; its phase
    // once lent the voice beside it the standing of a transmission's
    // neighbouring words, and weak readings of the voice were put out.
    constexpr double kNoise = 300, kAmplitude = 3000;
    std::mt19937_64 rng(2);
    for (double snr : {10.0, 25.0}) {
        SCOPED_TRACE(snr);
        std::vector<float> signal = voicedSpeech(120, snr, kNoise, rng);
        std::normal_distribution<double> noise(0.0, kNoise);
        expectOnlyTheCallAfter(std::move(signal), kAmplitude, noise, rng);
    }
}

TEST(DemodulatorTest, TwoSteadyCarriersGiveNoWordsAndTheCallAfterThemIsRead)
{
    // Two loud carriers a little above two ALE tones (1500 and 2250 Hz) make
    // every symbol alike, and command words that keep to those two tones
    // explain them all: they were read at one phase after another, the same
    // two words for as long as the carriers stayed. A call at the same
    // level comes after them, and is read whole.
    constexpr double kAmplitude = 8000, kNoise = 300, kLow = 1554.4, kHigh = 2299.3;
    constexpr int kRate = 8000;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, kNoise);
    std::vector<float> signal;
    double low = 0, high = 0;
    for (int64_t n = 0; n < 120 * kRate; ++n) {
        low = std::fmod(low + 2 * M_PI * kLow / kRate, 2 * M_PI);
        high = std::fmod(high + 2 * M_PI * kHigh / kRate, 2 * M_PI);
        signal.push_back(static_cast<float>(kAmplitude * (std::sin(low) + std::sin(high)) + noise(rng)));
    }
    expectOnlyTheCallAfter(std::move(signal), kAmplitude, noise, rng);
}

TEST(DemodulatorTest, TrafficRightAfterACallGivesNoWordsAndTheNextCallIsRead)
{
    // A station that has called goes on at once with its traffic, or another
    // station's traffic follows on the channel: the call's phase was followed
    // into it, and readings of the traffic there were taken as the call's
    // next words, tens an hour of RTTY. Each kind follows a call at the same
    // level, without a pause, and another call comes after it.
    constexpr double kAmplitude = 3000, kNoise = 436;
    constexpr int kRate = 8000;
    struct Case {
        const char *name;
        int tones;
        double low, spacing, baud;
        double seconds;
    };
    const Case cases[] = {
        {"RTTY, 45.45 Bd, 170 Hz shift", 2, 1415, 170, 45.45, 120},
        {"MFSK of 16 tones, 15.625 Bd", 16, 1000, 15.625, 15.625, 120},
        {"MFSK of 32 tones, 31.25 Bd", 32, 1000, 31.25, 31.25, 120},
    };
    std::mt19937_64 rng(8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::normal_distribution<double> noise(0.0, kNoise);
        alegen::Options opt;
        opt.amplitude = kAmplitude;
        opt.snrDb = 99;
        opt.seed = rng();
        const auto call = alegen::randomWords(5, rng());
        std::vector<alegen::TruthWord> truth;
        std::vector<float> signal = alegen::generate({{0.5, call}}, opt, &truth);
        signal.resize(static_cast<size_t>((truth.back().time + 0.392) * kRate));
        std::uniform_int_distribution<int> tone(0, c.tones - 1);
        double phase = 0;
        int now = 0;
        int64_t symbol = -1;
        for (int64_t n = 0; n < static_cast<int64_t>(c.seconds * kRate); ++n) {
            if (const auto s = static_cast<int64_t>(static_cast<double>(n) * c.baud / kRate); s != symbol) {
                symbol = s;
                now = tone(rng);
            }
            phase = std::fmod(phase + 2 * M_PI * (c.low + c.spacing * now) / kRate, 2 * M_PI);
            signal.push_back(static_cast<float>(kAmplitude * std::sin(phase)));
        }
        for (float &x : signal)
            x += static_cast<float>(noise(rng));
        expectOnlyTheCallAfter(std::move(signal), kAmplitude, noise, rng, call);
    }
}

TEST(DemodulatorTest, RepeatedModemPreamblesGiveNoWordsAndTheCallAfterThemIsRead)
{
    // The preamble of a 2400 Bd serial-tone modem: one frame of 32 BPSK or
    // QPSK symbols on 1800 Hz, repeated for seconds. It repeats every
    // 13.3 ms, so the energies of the ALE tones repeat every five symbols:
    // a command word fitting the repeat was read there, then read again at
    // its phase every five triples for as long as the preamble lasted. Each
    // preamble lasts 20 s at 15 dB over the noise in 3 kHz; a call at the
    // same level comes after each, and is read whole.
    constexpr double kAmplitude = 3000, kNoise = 436, kBaud = 2400, kRollOff = 0.35;
    constexpr int kRate = 8000, kSpan = 6;
    struct Case {
        const char *name;
        double offsetHz;
        int pattern[32]; // points of the eight, a half turn apart for BPSK, a quarter for QPSK
    };
    const Case cases[] = {
        {"BPSK", 9.13, {0, 0, 0, 0, 0, 4, 0, 4, 4, 4, 0, 0, 4, 0, 4, 4,
                        4, 0, 0, 0, 4, 4, 0, 4, 0, 4, 4, 0, 0, 0, 0, 4}},
        {"QPSK", -9.84, {2, 6, 4, 2, 0, 2, 4, 0, 6, 2, 2, 4, 6, 2, 2, 2,
                         2, 4, 4, 6, 0, 0, 0, 4, 6, 0, 6, 6, 6, 2, 0, 0}},
    };
    std::mt19937_64 rng(37);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::normal_distribution<double> noise(0.0, kNoise);
        const int64_t symbols = static_cast<int64_t>(20 * kBaud);
        std::vector<float> signal;
        for (int64_t n = 0; n < static_cast<int64_t>(21 * kRate); ++n) {
            const double t = static_cast<double>(n) / kRate, x = t * kBaud;
            std::complex<double> v;
            for (int64_t k = static_cast<int64_t>(x) - kSpan + 1; k <= static_cast<int64_t>(x) + kSpan; ++k)
                if (k >= 0 && k < symbols)
                    v += alegen::rootRaisedCosine(x - static_cast<double>(k), kRollOff) *
                         std::polar(1.0, M_PI / 4 * c.pattern[k % 32]);
            v *= std::polar(kAmplitude, 2 * M_PI * (1800 + c.offsetHz) * t);
            signal.push_back(static_cast<float>(v.real() + noise(rng)));
        }
        expectOnlyTheCallAfter(std::move(signal), kAmplitude, noise, rng);
    }
}

TEST(DemodulatorTest, TheNoiseBeforeAndAfterAClearCallGivesNoWord)
{
    // A clear call, then a second of noise: at the call's phase, a reading
    // of the noise more than 20 dB below the call's words was taken,
    // confirmed by them or as the call's next word, about once in three
    // thousand calls (the first two seeds, found among 10,000). And the
    // noise before a call: read across the call's start a word's length
    // later, its first word stood almost as well as a sure word, and
    // confirmed a reading of the noise a word before that (the last seed:
    // of 4,500 calls after 20 s of noise, three put out a word of the noise,
    // and this was one).
    constexpr uint32_t to = 0x52DBC1, tis = 0xB12154;
    ASSERT_EQ(alegen::wordText(to) + " " + alegen::wordText(tis), "TO K7A TIS DBT");
    struct Case {
        uint64_t seed;
        double snrDb, start;
    };
    for (const Case c : {Case{6463, 12, 0.5}, Case{8319, 12, 0.5}, Case{1211, 17, 20}}) {
        SCOPED_TRACE(c.seed);
        alegen::Options opt;
        opt.snrDb = c.snrDb;
        opt.seed = c.seed;
        std::vector<uint32_t> got;
        for (const auto &w : demodulate(alegen::generate({{c.start, {to, to, tis, tis}}}, opt)))
            got.push_back(w.word);
        EXPECT_EQ(got, (std::vector<uint32_t>{to, to, tis, tis}));
    }
}

namespace {

// Another station's traffic, `seconds` at 8 kHz: M-FSK of random symbols
// (`tones` tones from `low`, `spacing` apart, at `baud`), or with no tones
// Morse at 20 words a minute on `low`, its keying shaped over 5 ms; tones of
// amplitude 3000, `snrDb` over the noise in 3 kHz.
struct OtherMode {
    const char *name;
    int tones;
    double low, spacing, baud, snrDb;
};

std::vector<float> otherMode(const OtherMode &m, double seconds, std::mt19937_64 &rng)
{
    constexpr int kRate = 8000, kDot = 480;
    constexpr double kAmplitude = 3000;
    std::normal_distribution<double> noise(0.0, kAmplitude / std::sqrt(2.0) / std::pow(10.0, m.snrDb / 20) *
                                                    std::sqrt(kRate / 3000.0 / 2));
    std::vector<float> out;
    double phase = 0, level = 0;
    int64_t symbol = -1;
    int tone = 0, left = 0;
    bool keyed = false;
    for (int64_t n = 0; n < static_cast<int64_t>(seconds * kRate); ++n) {
        double hz = m.low, gain = 1;
        if (m.tones > 0) {
            if (const auto s = static_cast<int64_t>(static_cast<double>(n) * m.baud / kRate); s != symbol) {
                symbol = s;
                tone = static_cast<int>(rng() % static_cast<uint64_t>(m.tones));
            }
            hz += m.spacing * tone;
        } else {
            // Dots and dashes; gaps of one, three and seven dots.
            if (left-- <= 0) {
                keyed = !keyed;
                const int dots = keyed ? (rng() % 2 ? 3 : 1) : (rng() % 4 == 0 ? 3 : rng() % 8 == 0 ? 7 : 1);
                left = dots * kDot;
            }
            level = std::clamp(level + (keyed ? 1.0 : -1.0) / 40, 0.0, 1.0);
            gain = 0.5 - 0.5 * std::cos(M_PI * level);
        }
        phase = std::fmod(phase + 2 * M_PI * hz / kRate, 2 * M_PI);
        out.push_back(static_cast<float>(kAmplitude * gain * std::sin(phase) + noise(rng)));
    }
    return out;
}

} // namespace

TEST(DemodulatorTest, AnotherModeRightBeforeAndAfterACallGivesNoWord)
{
    // A call of five words at 10 dB on a channel busy with another mode,
    // which stops for the call and goes on right after it. Readings of that
    // traffic beside the call were put out as words, about one call in sixty
    // of Morse and MFSK, by each of the ways a reading is taken there.
    const OtherMode mfsk16{"MFSK16", 16, 1000, 15.625, 15.625, 15},
        weakMfsk32{"MFSK32 at 0 dB", 32, 1000, 31.25, 31.25, 0}, cw{"Morse", 0, 1000, 0, 0, 15},
        weakCw{"Morse at 0 dB", 0, 1000, 0, 0, 0};
    struct Case {
        const OtherMode &mode;
        uint64_t seed;
    };
    const Case cases[] = {
        // After the call, once its phase had lapsed, as sure or confirmed,
        // though a steady mix of tones explained the symbols better than the
        // codeword did.
        {mfsk16, 189},
        {cw, 118},
        {weakCw, 161},
        // As the call's next word, with the traffic going on after it in a
        // signal that no codeword explains at all.
        {mfsk16, 1655},
        {weakMfsk32, 1872},
        {cw, 2315},
        // At the call's phase past such a signal, as the call's word after a
        // gap, or as a word sure on its own.
        {cw, 125},
        {cw, 2645},
        // Before the call, looked back for from its first word, past such a
        // signal.
        {cw, 26},
        {weakCw, 191},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode.name) + " " + std::to_string(c.seed));
        std::mt19937_64 rng(c.seed);
        auto heard = otherMode(c.mode, 4, rng);
        alegen::Options opt;
        opt.amplitude = 3000;
        opt.snrDb = 10;
        opt.seed = rng();
        const auto sent = alegen::randomWords(5, rng());
        std::vector<alegen::TruthWord> truth;
        auto call = alegen::generate({{0, sent}}, opt, &truth);
        call.resize(static_cast<size_t>(std::lround(truth.back().time * 8000)) + 49 * 64);
        heard.insert(heard.end(), call.begin(), call.end());
        const auto after = otherMode(c.mode, 4, rng);
        heard.insert(heard.end(), after.begin(), after.end());
        std::vector<uint32_t> got;
        for (const auto &w : demodulate(heard))
            got.push_back(w.word);
        EXPECT_EQ(got, sent);
    }
}
