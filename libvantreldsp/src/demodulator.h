// One decoder's 2G ALE demodulator. It takes samples at kDemodRate from
// whatever feeds the decoder (a recording being played back, later a sound
// input) and turns them into received words.
//
// Chain: mix the ALE band to complex baseband, decimate to 4 kHz, then five
// hypotheses of tuning offset (-80..+80 Hz in 40 Hz steps) each run a sliding
// 8 ms DFT on the eight tone bins at every sample. Symbol timing and offset
// are chosen per candidate word from the energy of its own 49 symbols, so a
// single triple-redundant word is read without a preceding acquisition.
// Candidates are decoded with soft combining of the three copies and a Chase
// Golay decoder, and accepted by the checks of the standard plus a detection
// threshold on the word's own signal-to-noise ratio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vantrel {

struct DemodSettings {
    int64_t skipAfterDecode = 10000; // samples at kDemodRate
    int64_t integrationStep = 30;    // samples at kDemodRate per trace column
    int64_t minimumSignal = 1000;    // tone power, squared 16-bit units
    bool filterCharacters = true;
    int maximumBer = 48;
    bool suppressParity = false;
};

struct WordEvent {
    uint32_t word = 0;
    int quality = 0;         // non-unanimous votes, 48 when a half needed more than hard decoding
    int64_t startSample = 0; // first sample of the triple, at kDemodRate
    double snr = 0;          // mean share of each symbol's energy in the expected tone
};

class Demodulator {
public:
    static constexpr int kChains = 5;
    static constexpr int kSymLen = 32;              // samples per symbol at 4 kHz
    static constexpr int kTripleLen = 49 * kSymLen; // samples per triple at 4 kHz
    static constexpr int kRing = 2048;
    // Samples after a candidate's end before it is settled: every candidate
    // that could overlap it is known by then.
    static constexpr int kDecisionDelay = kTripleLen + kSymLen;
    static constexpr int kTraceLen = 1000;

    Demodulator();
    void setSettings(const DemodSettings &s) { settings_ = s; }
    const DemodSettings &settings() const { return settings_; }

    // New timeline: forget everything, sample counter back to 0.
    void reset();
    // Forget detection state but keep the timeline (the clear command).
    void clearState();

    // The sample-feed entry point: samples at kDemodRate.
    void feed(const int16_t *x, size_t n);
    // End of input: decide every pending candidate.
    void flush();

    // Words found since the last call, in time order.
    std::vector<WordEvent> takeWords();
    // Every word starting before this sample (kDemodRate) has been handed out.
    int64_t horizon() const;
    int64_t samplesFed() const { return fed_; }

    // Detection thresholds on a candidate's symbol energy over noise: the
    // stricter one while searching at every symbol position, the looser one
    // at the word phase of a transmission already being read.
    void setThresholds(double search, double lock)
    {
        searchThreshold_ = search;
        lockThreshold_ = lock;
    }

    int64_t goodWords() const { return good_; }
    int64_t badWords() const { return bad_; }

    // The demodulator trace, oldest column first.
    void traceSnapshot(uint8_t out[kTraceLen]) const;

private:
    struct Candidate {
        bool valid = false;
        uint32_t word = 0;
        int quality = 48;
        bool hardOk = false;
        double bonus = 0; // preference for lying at the phase of the transmission being read
        double snr = 0;
        double power = 0;
        int64_t end = 0; // last sample of the triple at 4 kHz
    };

    void processDecimated(float zr, float zi);
    void evaluateBlock();
    void offer(const Candidate &c);
    void decide(int64_t until);
    Candidate decodeAt(int chain, int64_t end);
    bool detected(const Candidate &c, double threshold) const;
    bool passesChecks(const Candidate &c) const;
    void emit(const Candidate &c);
    void resyncDft(int chain);
    void addTraceColumn();

    DemodSettings settings_;
    double searchThreshold_ = 0.27;
    double lockThreshold_ = 0.25;

    // Front end.
    int64_t fed_ = 0;                       // input samples
    int64_t n4_ = -1;                       // index of the latest 4 kHz sample
    std::array<float, 64> firR_{}, firI_{}; // mixed history, doubled for contiguous reads
    int firPos_ = 0;

    struct Chain {
        float yr[kSymLen]{}, yi[kSymLen]{};
        float xr[8]{}, xi[8]{};
        std::vector<float> energy; // kRing x 8
        std::vector<float> peak;   // kRing
        double score[kSymLen]{};
    };
    std::array<Chain, kChains> chains_;
    std::array<float, kRing> timing_{};        // best symbol-timing energy ending at each sample
    std::array<uint8_t, kRing> timingChain_{}; // and the offset hypothesis giving it

    // Candidate handling.
    std::deque<Candidate> pending_;
    bool locked_ = false;
    int lockStreak_ = 0; // words in a row at the current word phase
    int64_t lockLastEnd_ = 0;
    int64_t lockExpected_ = 0;
    std::vector<WordEvent> words_;
    int64_t good_ = 0, bad_ = 0;
    int64_t lastEmittedEnd_ = -1;
    bool flushed_ = false;

    // Display.
    std::array<uint8_t, kTraceLen> trace_{};
    int tracePos_ = 0;
    int64_t traceCount_ = 0;
    float traceMax_ = 0, traceMeanOthers_ = 0;
    int traceTone_ = 0;
};

} // namespace vantrel
