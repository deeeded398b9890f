// One decoder's 2G ALE demodulator. It takes samples at kDemodRate from
// whatever feeds the decoder (a recording being played back, later a sound
// input) and turns them into received words.
//
// Chain: mix the ALE band to complex baseband, decimate to 4 kHz, then nine
// hypotheses of tuning offset (-80..+80 Hz in 20 Hz steps) each run a sliding
// 8 ms DFT on the eight tone bins at every sample. The energy of the 49
// symbols ending at each sample marks where a word may end; around each such
// place a few neighbouring timings and offsets are decoded, and the one whose
// codeword best explains the symbols is kept, so that a single
// triple-redundant word is read without a preceding acquisition. Decoding
// weighs each symbol's eight tones by their non-coherent likelihoods (Bessel
// function of each tone's amplitude over the noise) and decides the whole
// word at once: from the best codewords of each Golay half, the best other
// half given each, refined, the word whose tones are likeliest over all 49
// symbols. A word is accepted only when it stands out from the noise and,
// by its margin over the next likeliest word, from its misreadings, which is
// what keeps wrong words out; once a transmission is found, its other words
// are read at its phase, before and after.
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
    static constexpr int kChains = 9;
    static constexpr int kLanes = 12;               // kChains rounded up to whole vectors of four
    static constexpr int kSymLen = 32;              // samples per symbol at 4 kHz
    static constexpr int kTripleLen = 49 * kSymLen; // samples per triple at 4 kHz
    static constexpr int kRing = 8192;
    // Samples of the decimated signal kept, far more than of its tone
    // energies: the words of a transmission before the first one found are
    // read from it.
    static constexpr int kLongRing = 65536;
    // Samples a place where the symbols' energy peaks waits before it is
    // read: the stronger places around it that are known by then are read
    // first (see examinePeaks).
    static constexpr int kLookAhead = 32 * kSymLen;
    // Samples after a candidate's end before it is settled: every candidate
    // that could overlap it is known by then.
    static constexpr int kDecisionDelay = kTripleLen + kSymLen + kLookAhead;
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
        double fit = 0;       // mean energy of the codeword's tones over the noise
        double match = -1e9;  // mean log-probability of the codeword's tones, symbol by symbol
        double steady = -1e9; // the match of the likeliest steady mix of tones
        double repeat = -1e9; // that of the likeliest mix repeating every few symbols, less its cost
        double margin = 0;    // of the word's likelihood over the next best word found, per symbol
        double anyMargin = 0; // the same over every word found, refused ones too
        int chain = 0;
        int64_t end = 0; // last sample of the triple at 4 kHz
        std::array<uint8_t, 49> tones{};
    };

    void allocate();
    void processDecimated(float zr, float zi);
    void evaluateBlock();
    void offer(const Candidate &c);
    void examinePeaks(int64_t until);
    void examine(int64_t end, int chain);
    void readAtPhase();
    void decide(int64_t until);
    double noiseAt(int chain, int64_t end) const;
    float agreement(int chain, int64_t end) const;
    // Quick: approximate bit likelihoods, to rank places. Exact: the halves
    // decided from exact bit likelihoods. Whole: the whole word decided,
    // where it is in doubt.
    enum class Reading { Quick, Exact, Whole };
    struct Soft;
    Candidate decodeAt(int chain, int64_t end, double noise, Reading reading, Soft *keep = nullptr) const;
    // Narrow: a few codewords a half, searched again widely only where the
    // word stands out from refused words alone. Wide: widely at once.
    enum class Search { Narrow, Wide };
    void searchWhole(Candidate &c, const Soft &soft, double noise, Search search = Search::Narrow) const;
    void score(Candidate &c, const float *const E[49], const float total[49], double noise) const;
    void weigh(Candidate &c, double noise) const;
    static double mixMatch(const float (&prob)[49][8], int first, int step);
    float strongestSum(int chain, int64_t end) const;
    void quickRatios(int chain, int64_t end, double noise, float a[24], float b[24]) const;
    bool quickFit(int chain, int64_t end, double noise, double &fit) const;
    struct Neighbour {
        double strict, loose;
    };
    Neighbour neighbour(const Candidate &c, int64_t end);
    static double standing(const Candidate &c);
    static double standingWith(const Candidate &c, double margin);
    static bool sure(const Candidate &c);
    static bool explainsSomething(const Candidate &c);
    static double plainStanding(const Candidate &c);
    static bool signalIn(const Candidate &c);
    bool holds(const Candidate &c) const;
    // Where a reading is made: around a peak of the stream, where a word is
    // due beside another one, or at the phase of a transmission being read.
    enum class Where { Peak, Due, Phase };
    bool realign(Candidate &c);
    bool present(const Candidate &c) const;
    static bool fallenFrom(const Candidate &c, double power);
    // A signal no codeword explains better than none at all: no word of an
    // ALE transmission, however faded, but something else sent.
    static bool foreign(const Candidate &c);
    // Whether the transmission being read was heard to end (lockOverAt_)
    // after its last word taken; and before the word ending at `end`.
    bool heardEnded() const;
    bool endedBefore(int64_t end) const;
    void lookBack(const Candidate &c);
    Candidate readFromSignal(int chain, int64_t end, Where where);
    bool readable(int64_t end) const;
    Candidate readKept(int chain, int64_t end, Where where);
    bool confirmed(const Candidate &c);
    Candidate decodeAround(int chain, int64_t end, Where where, double mustBeat = 0) const;
    bool detected(const Candidate &c) const;
    bool passesChecks(const Candidate &c) const;
    void emit(const Candidate &c);
    void resyncDft();
    void addTraceColumn();
    const float *quickAt(int64_t n, int chain) const;
    const float *energyAt(int64_t n, int chain) const
    {
        return &energy_[(static_cast<size_t>(n & (kRing - 1)) * kChains + static_cast<size_t>(chain)) * 8];
    }

    DemodSettings settings_;

    // Front end.
    int64_t fed_ = 0;            // input samples
    int64_t n4_ = -1;            // index of the latest 4 kHz sample
    std::array<float, 64> in_{}; // input history, doubled for contiguous reads
    int inPos_ = 0;

    // Sliding DFT of each offset hypothesis: its rotated samples of the last
    // symbol and the eight tone bins.
    alignas(16) float yr_[kSymLen][kLanes]{};
    alignas(16) float yi_[kSymLen][kLanes]{};
    alignas(16) float oscR_[kLanes]{}; // each hypothesis' mixer at the current sample
    alignas(16) float oscI_[kLanes]{};
    alignas(16) float xr_[kChains][8]{};
    alignas(16) float xi_[kChains][8]{};
    std::vector<float> energy_; // kRing x kChains x 8
    std::vector<float> signal_; // kLongRing x 2: the decimated signal
    std::vector<float> peak_;   // kRing x kLanes: the strongest tone's energy
    struct QuickBits {
        float bits[3] = {};
        int32_t at = -1; // the sample they are of (its low bits)
    };
    mutable std::vector<QuickBits> quick_; // kRing x kChains, see quickAt
    // The energy of the strongest tones of the 49 symbols ending here.
    alignas(16) float score_[kSymLen][kLanes]{};
    std::vector<float> timing_;                    // kRing: best of the scores ending at each sample
    std::vector<uint8_t> timingChain_;             // kRing: and the offset hypothesis giving it
    std::array<float, 128> fromStart_{}, toEnd_{}; // running maxima of the timing, see processDecimated

    // Candidate handling.
    struct Peak {
        int64_t end;
        float energy;
    };
    std::vector<Peak> peaks_; // waiting to be read, oldest first
    std::deque<Candidate> pending_;
    bool locked_ = false;
    int lockStreak_ = 0; // words in a row at the current word phase
    int lockChain_ = 0;
    int64_t lockLastEnd_ = 0;
    int64_t lockSeen_ = 0; // the last place at the phase where something was sent
    // The first place at the phase after the last word taken where a signal
    // was read that no codeword explains (none if not past that word).
    int64_t lockOverAt_ = -1;
    int64_t lockExpected_ = 0;
    double lockPower_ = 0; // the tone power of the transmission's last word taken
    // The phase rests on readings whose characters were refused alone.
    bool lockRefused_ = false;
    int64_t lastPhaseRead_ = -1; // the last place read at the phase
    std::vector<WordEvent> words_;
    int64_t good_ = 0, bad_ = 0;
    int64_t lastEmittedEnd_ = -1;
    bool flushed_ = false;

    // Display.
    std::array<uint8_t, kTraceLen> trace_{};
    int tracePos_ = 0;
    int64_t traceCount_ = 0;
};

} // namespace vantrel
