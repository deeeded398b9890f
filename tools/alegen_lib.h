// Test-signal generation for 2G ALE: transmissions of triple-redundant
// words with additive noise, tuning and timing offsets and Watterson fading.
// Used by the alegen tool, the benchmark and the tests.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace alegen {

enum class Fading { None, Good, Poor };

// What the SNR of a faded signal is measured against: the channel's mean
// power (the faded signal averages the unfaded one over a long run), or the
// power the faded signal actually has while it is on in this file. Over a
// file shorter than the fades (CCIR Good fades over seconds) the second
// takes the file's own fade out of the SNR.
enum class SnrOf { ChannelMean, ReceivedSignal };

struct Transmission {
    double start = 0;            // seconds from the beginning of the file
    std::vector<uint32_t> words; // sent back to back, each as a triple
};

struct Options {
    int rate = 8000;
    double amplitude = 8000; // of the tone, in 16-bit units
    double snrDb = 99;       // in 3 kHz; 99 or more: no noise
    SnrOf snrOf = SnrOf::ChannelMean;
    double offsetHz = 0; // tuning offset added to every tone
    double clockPpm = 0; // transmitter clock error: symbols and tones off by this much
    Fading fading = Fading::None;
    double length = 0; // seconds; 0: up to the last word plus one second
    uint64_t seed = 1;
};

struct TruthWord {
    double time; // start of the word's triple, seconds from the file start
    uint32_t word;
};

// Mono samples in 16-bit units (not yet clipped or quantised). The
// variance of the noise added goes to `noiseVariance` (0 without noise).
std::vector<float> generate(const std::vector<Transmission> &txs, const Options &opt,
                            std::vector<TruthWord> *truth = nullptr, double *noiseVariance = nullptr);

// One fading path's gain at `rate` over `seconds`, as `generate` draws it:
// mean power 0.5, Gaussian Doppler spectrum of two-sigma width `spreadHz`.
std::vector<std::complex<double>> pathGains(double spreadHz, double seconds, double rate, uint64_t seed);

// Random words whose characters every preamble accepts (Basic 38).
std::vector<uint32_t> randomWords(size_t count, uint64_t seed);
// Random DATA and REP words, their characters anywhere in Expanded 64: the
// words whose misreadings the character check lets through most often.
std::vector<uint32_t> randomDataWords(size_t count, uint64_t seed);

// Canonical 44-byte-header PCM WAV; 8-bit (unsigned) or 16-bit, mono or
// stereo (the signal on the left, the right channel silent).
bool writeWav(const std::string &path, const std::vector<float> &samples, int rate, int bits, int channels);

// The samples an application would hand over: 16-bit mono, 8-bit widened,
// stereo reduced to the left channel.
bool readWavMono16(const std::string &path, std::vector<int16_t> &samples, int &rate);

std::string wordText(uint32_t word);

// The root-raised-cosine pulse of roll-off `rollOff` at `t` symbols from its
// centre: the shaping of the serial-tone modems heard on the ALE channels.
double rootRaisedCosine(double t, double rollOff);

} // namespace alegen
