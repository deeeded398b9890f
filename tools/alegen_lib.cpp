/*
 * Synthesises ALE test audio as floating-point samples and moves it to and from WAV files. Words
 * become tone sequences, each transmission is evaluated as a complex signal at arbitrary instants,
 * optionally passed through two independently fading paths, and added into one buffer; white noise
 * goes on last, scaled from the signal power. Random draws come from generators seeded by the
 * caller, so the order of the draws is part of what a seed reproduces. Clipping and rounding wait
 * until the WAV is written.
 */
#include "alegen_lib.h"

#include "alecodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

namespace alegen {

using vantrel::kSymbolRate;

namespace {

// One Watterson path gain: complex Gaussian with a Gaussian Doppler spectrum
// whose two-sigma width is the given spread, sampled at a low rate and
// interpolated. White noise through a Gaussian kernel: the spectrum is the
// square of the kernel's response, so the kernel's response is sqrt(2)
// times wider than the spectrum it makes.
class PathGain {
public:
    // Precomputes the whole gain track by filtering complex white noise with the kernel; at() then
    // only interpolates. The spread must be above zero, since the kernel width divides by it.
    PathGain(double spreadHz, double seconds, std::mt19937_64 &rng)
    {
        // Twenty gain samples per hertz of spread, but at least 10 a second: a spread of 0.1 Hz
        // gives 10, 1 Hz gives 20.
        rate_ = std::max(10.0, 20.0 * spreadHz);
        const double sigmaF = spreadHz / 2.0;
        // For a spread of 1 Hz, sigmaF is 0.5 and sigmaT about 0.225 s, or 4.5 gain samples at
        // rate 20. Cutting at four sigma gives half = 19 and a kernel of 39 taps.
        const double sigmaT = 1.0 / (2.0 * M_PI * std::sqrt(2.0) * sigmaF) * rate_; // in gain samples
        const int half = static_cast<int>(std::ceil(4 * sigmaT));
        std::vector<double> kernel(2 * half + 1);
        double energy = 0;
        for (int i = -half; i <= half; ++i) {
            double k = std::exp(-0.5 * (i / sigmaT) * (i / sigmaT));
            kernel[i + half] = k;
            energy += k * k;
        }
        // Unit energy makes the filtered noise keep the variance of the white noise, whatever the
        // spread.
        for (double &k : kernel)
            k /= std::sqrt(energy);
        // The spare samples give at() a right-hand neighbour near the end and keep its size() - 2
        // from going below zero.
        const size_t n = static_cast<size_t>(seconds * rate_) + 4;
        // 0.5 is the standard deviation: real and imaginary parts add 0.25 each, so a path has
        // mean power 0.5 and the two paths together 1.
        std::normal_distribution<double> g(0.0, 0.5); // each path carries half the power
        std::vector<std::complex<double>> white(n + kernel.size());
        for (auto &w : white)
            w = {g(rng), g(rng)};
        gains_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            std::complex<double> acc = 0;
            for (size_t k = 0; k < kernel.size(); ++k)
                acc += kernel[k] * white[i + k];
            gains_[i] = acc;
        }
    }
    std::complex<double> at(double t) const
    {
        double x = t * rate_;
        // Stopping at the last but one sample keeps i + 1 in range. With f clamped as well, times
        // before the start get the first gain and times past the end the last one.
        size_t i = std::min(static_cast<size_t>(std::max(0.0, x)), gains_.size() - 2);
        double f = std::clamp(x - static_cast<double>(i), 0.0, 1.0);
        return gains_[i] * (1 - f) + gains_[i + 1] * f;
    }

private:
    double rate_ = 10;
    std::vector<std::complex<double>> gains_;
};

} // namespace

std::vector<std::complex<double>> pathGains(double spreadHz, double seconds, double rate, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    // With the same seed and spread, and seconds equal to generate's length, this draws the same
    // track as generate's first path.
    PathGain g(spreadHz, seconds + 1, rng);
    std::vector<std::complex<double>> out(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = g.at(static_cast<double>(i) / rate);
    return out;
}

// One generator serves the fading first and the noise afterwards, so switching fading on also
// changes the noise a seed gives. Transmissions are added into the buffer, so overlapping ones
// sum. A transmission running past the length is cut in the audio, but its words are still listed
// in truth.
std::vector<float> generate(const std::vector<Transmission> &txs, const Options &opt,
                            std::vector<TruthWord> *truth, double *noiseVariance)
{
    const double symbol = 1.0 / kSymbolRate;
    double last = 0;
    for (const auto &tx : txs)
        last = std::max(last, tx.start + tx.words.size() * 49 * symbol);
    const double length = opt.length > 0 ? opt.length : last + 1.0;
    const size_t n = static_cast<size_t>(std::ceil(length * opt.rate));
    std::vector<float> out(n, 0.0f);
    std::mt19937_64 rng(opt.seed);

    double delay = 0;
    double spread = 0;
    if (opt.fading == Fading::Good) {
        delay = 0.5e-3;
        spread = 0.1;
    } else if (opt.fading == Fading::Poor) {
        delay = 2e-3;
        spread = 1.0;
    }
    double onEnergy = 0; // of the signal while a transmission is on
    size_t onSamples = 0;
    std::unique_ptr<PathGain> g1, g2;
    if (opt.fading != Fading::None) {
        g1 = std::make_unique<PathGain>(spread, length + 1, rng);
        g2 = std::make_unique<PathGain>(spread, length + 1, rng);
    }

    for (const auto &tx : txs) {
        // Tone sequence and the phase at the start of every symbol, so that
        // the signal can be evaluated at any instant (the delayed path too).
        // A transmitter whose clock is off runs its symbols and its tones
        // off by the same factor.
        const double clock = 1.0 + opt.clockPpm * 1e-6;
        // A fast clock shortens the symbols and raises the tones: at +100 ppm a 1000 Hz tone
        // becomes 1000.1 Hz. The tuning offset is added after this scaling and is not affected by
        // it.
        const double sym = symbol / clock;
        std::vector<uint8_t> tones;
        for (size_t w = 0; w < tx.words.size(); ++w) {
            auto t = vantrel::tripleTones(tx.words[w]);
            tones.insert(tones.end(), t.begin(), t.end());
            // The 49 has to match the number of tones tripleTones returns for a word, or the truth
            // times drift away from the audio.
            if (truth)
                truth->push_back({tx.start + w * 49 * sym, tx.words[w]});
        }
        auto freq = [&](size_t s) { return vantrel::toneHz(tones[s]) * clock + opt.offsetHz; };
        // Carrying the phase from symbol to symbol keeps the waveform continuous where the tone
        // changes. Wrapping it at 2 pi keeps the numbers small over long transmissions.
        std::vector<double> phase0(tones.size() + 1, 0.0);
        for (size_t s = 0; s < tones.size(); ++s)
            phase0[s + 1] = std::fmod(phase0[s] + 2 * M_PI * freq(s) * sym, 2 * M_PI);
        // Zero outside the transmission, so the delayed path can be asked for t - delay without
        // checks: it starts late and rings on after the direct path ends.
        auto analytic = [&](double t) -> std::complex<double> {
            double rel = t - tx.start;
            if (rel < 0 || rel >= tones.size() * sym)
                return 0;
            size_t s = static_cast<size_t>(rel / sym);
            // Rounding in the division can give an index one past the end even though rel passed
            // the test above.
            if (s >= tones.size())
                return 0;
            double ph = phase0[s] + 2 * M_PI * freq(s) * (rel - s * sym);
            return std::polar(1.0, ph);
        };
        const size_t first = static_cast<size_t>(std::max(0.0, std::floor(tx.start * opt.rate)));
        // The delay extends the range so that the second path's tail is not cut off; it is zero
        // without fading.
        const size_t lastSample = std::min(
            n, static_cast<size_t>(std::ceil((tx.start + tones.size() * sym + delay) * opt.rate)) + 1);
        for (size_t i = first; i < lastSample; ++i) {
            double t = static_cast<double>(i) / opt.rate;
            std::complex<double> v;
            if (g1)
                v = g1->at(t) * analytic(t) + g2->at(t) * analytic(t - delay);
            else
                v = analytic(t);
            const double x = opt.amplitude * v.real();
            out[i] += static_cast<float>(x);
            onEnergy += x * x;
            ++onSamples;
        }
    }

    if (noiseVariance)
        *noiseVariance = 0;
    if (opt.snrDb < 99) {
        // Signal power A^2/2 against noise measured in a 3 kHz band.
        double signalPower = opt.amplitude * opt.amplitude / 2.0;
        // Averages over transmission samples only, so silence does not dilute the power. Without
        // such samples the nominal power stays.
        if (opt.snrOf == SnrOf::ReceivedSignal && opt.fading != Fading::None && onSamples > 0)
            signalPower = onEnergy / static_cast<double>(onSamples);
        double noise3k = signalPower / std::pow(10.0, opt.snrDb / 10.0);
        // White noise spreads evenly up to half the sample rate, so the 3 kHz share is scaled up.
        // Amplitude 8000 has power 32,000,000; at 10 dB that leaves 3,200,000 in 3 kHz, and at
        // rate 8000 a variance of about 4,266,667.
        double variance = noise3k * (opt.rate / 2.0) / 3000.0;
        std::normal_distribution<double> g(0.0, std::sqrt(variance));
        for (auto &v : out)
            v += static_cast<float>(g(rng));
        if (noiseVariance)
            *noiseVariance = variance;
    }
    return out;
}

std::vector<uint32_t> randomWords(size_t count, uint64_t seed)
{
    static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@?";
    // Uses the raw generator output, not a library distribution, so a seed gives the same words
    // with every standard library. The characters are drawn before the preamble.
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; ++i) {
        char c[3];
        for (char &ch : c)
            ch = set[rng() % 38];
        words.push_back(vantrel::makeWord(static_cast<int>(rng() % 8), c));
    }
    return words;
}

std::vector<uint32_t> randomDataWords(size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; ++i) {
        char c[3];
        for (char &ch : c)
            ch = static_cast<char>(0x20 + rng() % 64);
        words.push_back(vantrel::makeWord(rng() % 2 ? vantrel::kRep : vantrel::kData, c));
    }
    return words;
}

namespace {
// WAV fields are little-endian; writing byte by byte makes the result independent of the host's
// byte order.
void put16(std::ofstream &f, uint16_t v)
{
    char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    f.write(b, 2);
}
void put32(std::ofstream &f, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        char b = static_cast<char>((v >> (8 * i)) & 0xFF);
        f.write(&b, 1);
    }
}
} // namespace

bool writeWav(const std::string &path, const std::vector<float> &samples, int rate, int bits, int channels)
{
    std::ofstream f(path, std::ios::binary);
    if (!f)
        return false;
    const uint32_t bytesPerSample = bits == 8 ? 1 : 2;
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * channels * bytesPerSample);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own eight leading bytes: 44 - 8 = 36, plus the data.
    put32(f, 36 + dataSize);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, static_cast<uint16_t>(channels));
    put32(f, static_cast<uint32_t>(rate));
    put32(f, static_cast<uint32_t>(rate * channels * bytesPerSample));
    put16(f, static_cast<uint16_t>(channels * bytesPerSample));
    put16(f, static_cast<uint16_t>(bits));
    f.write("data", 4);
    put32(f, dataSize);
    std::vector<char> buf;
    buf.reserve(dataSize);
    for (float v : samples) {
        // Clamping comes before the conversion so that noise peaks flatten at full scale instead
        // of wrapping round.
        int s = static_cast<int>(std::lround(std::clamp(v, -32768.0f, 32767.0f)));
        for (int ch = 0; ch < channels; ++ch) {
            int value = ch == 0 ? s : 0;
            if (bits == 8) {
                // Shifts to unsigned and rounds to the nearest step: 0 gives 128, -32768 gives 0,
                // and 32767 gives 256, which the clamp brings back to 255.
                buf.push_back(static_cast<char>(std::clamp((value + 32768 + 128) / 256, 0, 255)));
            } else {
                buf.push_back(static_cast<char>(value & 0xFF));
                buf.push_back(static_cast<char>((value >> 8) & 0xFF));
            }
        }
    }
    f.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    return static_cast<bool>(f);
}

// Takes the fields from the fixed offsets of the header writeWav produces and treats everything
// after byte 44 as samples. Returns false only if the file cannot be opened or is shorter than the
// header.
bool readWavMono16(const std::string &path, std::vector<int16_t> &samples, int &rate)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    unsigned char h[44];
    if (!f.read(reinterpret_cast<char *>(h), 44))
        return false;
    auto u16 = [&](int o) { return static_cast<int>(h[o] | (h[o + 1] << 8)); };
    auto u32 = [&](int o) {
        return static_cast<uint32_t>(h[o] | (h[o + 1] << 8) | (h[o + 2] << 16) |
                                     (static_cast<uint32_t>(h[o + 3]) << 24));
    };
    const int channels = u16(22);
    rate = static_cast<int>(u32(24));
    const int bits = u16(34);
    // In one read, into the samples themselves where they are 16-bit: the
    // benchmark times whole processes, this one included.
    f.seekg(0, std::ios::end);
    const size_t size =
        static_cast<size_t>(std::max<std::streamoff>(0, static_cast<std::streamoff>(f.tellg()) - 44));
    f.seekg(44);
    std::vector<int16_t> all;
    if (bits == 8) {
        std::vector<unsigned char> data(size);
        f.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<size_t>(f.gcount()));
        all.resize(data.size());
        // Maps 0 to -32640, 128 to exactly 0 and 255 to 32385, so 8-bit silence stays silent.
        for (size_t i = 0; i < data.size(); ++i)
            all[i] = static_cast<int16_t>(255 * data[i] - 32640);
    } else {
        all.resize(size / 2);
        f.read(reinterpret_cast<char *>(all.data()), static_cast<std::streamsize>(all.size() * 2));
        // Keeps only what was actually read; an odd last byte is dropped.
        all.resize(static_cast<size_t>(f.gcount()) / 2);
        if constexpr (std::endian::native == std::endian::big)
            for (auto &v : all)
                v = static_cast<int16_t>(static_cast<uint16_t>(v) >> 8 | static_cast<uint16_t>(v) << 8);
    }
    samples.clear();
    if (channels == 2) {
        samples.resize(all.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = all[2 * i];
    } else {
        samples = std::move(all);
    }
    return true;
}

// The preamble sits in bits 21 to 23 and the characters in seven bits each below it, first one
// highest: 0x14E0CD has preamble 0 and the characters SAM.
std::string wordText(uint32_t word)
{
    std::string s = vantrel::preambleName(static_cast<int>(word >> 21) & 7);
    s.push_back(' ');
    for (int i = 0; i < 3; ++i)
        s.push_back(static_cast<char>((word >> (14 - 7 * i)) & 0x7F));
    return s;
}

// The general formula becomes 0/0 at the centre and at |t| = 1 / (4 * rollOff), so both points
// return their limits. With roll-off 0.25 these are t = 0, about 1.068, and t = 1 or -1.
double rootRaisedCosine(double t, double rollOff)
{
    const double b = rollOff;
    if (std::abs(t) < 1e-9)
        return 1 - b + 4 * b / M_PI;
    if (std::abs(std::abs(t) - 1 / (4 * b)) < 1e-9)
        return b / std::sqrt(2.0) *
               ((1 + 2 / M_PI) * std::sin(M_PI / (4 * b)) + (1 - 2 / M_PI) * std::cos(M_PI / (4 * b)));
    return (std::sin(M_PI * t * (1 - b)) + 4 * b * t * std::cos(M_PI * t * (1 + b))) /
           (M_PI * t * (1 - 16 * b * b * t * t));
}

} // namespace alegen
