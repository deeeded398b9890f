#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

namespace vantrel {

int64_t resampledCount(int64_t inCount, int64_t inRate, int64_t outRate)
{
    if (inCount <= 0 || inRate <= 0)
        return 0;
    // Output sample k sits at input position k * inRate / outRate; keep those
    // that fall inside the input.
    __int128 n = static_cast<__int128>(inCount - 1) * outRate / inRate + 1;
    return static_cast<int64_t>(n);
}

namespace {

constexpr int kPhases = 512;

struct Filter {
    int taps = 0;              // taps per phase
    std::vector<float> coeffs; // (kPhases + 1) x taps
};

// Windowed-sinc low-pass sampled at kPhases fractional positions. The cut-off
// sits between the top of the ALE band and the first frequency that folds
// back into it.
Filter designFilter(int64_t inRate, int64_t outRate)
{
    const double pass = 2800.0, stop = std::min<double>(outRate - 2800.0, outRate / 2.0 + 1300.0);
    double cutoff = 0.5 * (pass + stop);
    cutoff = std::min(cutoff, 0.5 * std::min(inRate, outRate) * 0.98);
    double transition = std::max(200.0, stop - pass);
    int taps = static_cast<int>(std::ceil(3.6 * inRate / transition));
    taps = std::clamp(taps | 1, 5, 1025);
    Filter f;
    f.taps = taps;
    f.coeffs.resize(static_cast<size_t>(kPhases + 1) * taps);
    const double fc = cutoff / inRate; // cycles per input sample
    const double half = (taps - 1) / 2.0;
    for (int ph = 0; ph <= kPhases; ++ph) {
        double frac = static_cast<double>(ph) / kPhases;
        double sum = 0;
        for (int t = 0; t < taps; ++t) {
            double x = t - half - frac; // distance from the output instant
            double sinc = std::abs(x) < 1e-12 ? 2 * fc : std::sin(2 * M_PI * fc * x) / (M_PI * x);
            double w = (x + half + 1) / (taps + 1); // Hamming over the span
            double win = w <= 0 || w >= 1 ? 0 : 0.54 - 0.46 * std::cos(2 * M_PI * w);
            double c = sinc * win;
            f.coeffs[static_cast<size_t>(ph) * taps + t] = static_cast<float>(c);
            sum += c;
        }
        if (sum != 0)
            for (int t = 0; t < taps; ++t)
                f.coeffs[static_cast<size_t>(ph) * taps + t] /= static_cast<float>(sum);
    }
    return f;
}

inline int16_t clip16(float v)
{
    v = std::nearbyint(v);
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

} // namespace

void resampleInto(const int16_t *in, int64_t inCount, int64_t inRate, std::vector<int16_t> &out,
                  int64_t outRate)
{
    if (!in || inCount <= 0 || inRate <= 0)
        return;
    int64_t outCount = resampledCount(inCount, inRate, outRate);
    out.reserve(out.size() + static_cast<size_t>(outCount));
    if (inRate == outRate) {
        out.insert(out.end(), in, in + inCount);
        return;
    }
    const Filter f = designFilter(inRate, outRate);
    const size_t base0 = out.size();
    out.resize(base0 + static_cast<size_t>(outCount));
    int16_t *dst = out.data() + base0;
    auto work = [&](int64_t from, int64_t to) {
        const int taps = f.taps;
        const int half = (taps - 1) / 2;
        for (int64_t k = from; k < to; ++k) {
            __int128 num = static_cast<__int128>(k) * inRate;
            int64_t base = static_cast<int64_t>(num / outRate);
            int64_t rem = static_cast<int64_t>(num % outRate);
            int ph = static_cast<int>((rem * kPhases + outRate / 2) / outRate);
            const float *c = &f.coeffs[static_cast<size_t>(ph) * taps];
            int64_t first = base - half;
            float acc = 0;
            if (first >= 0 && first + taps <= inCount) {
                const int16_t *x = in + first;
                // Eight running sums the compiler can keep in vector lanes.
                float lane[8] = {};
                int t = 0;
                for (; t + 8 <= taps; t += 8)
                    for (int l = 0; l < 8; ++l)
                        lane[l] += c[t + l] * static_cast<float>(x[t + l]);
                for (; t < taps; ++t)
                    acc += c[t] * static_cast<float>(x[t]);
                acc += ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
            } else {
                for (int t = 0; t < taps; ++t) {
                    int64_t i = first + t;
                    if (i >= 0 && i < inCount)
                        acc += c[t] * static_cast<float>(in[i]);
                }
            }
            dst[k] = clip16(acc);
        }
    };
    // A long recording is converted on several cores, so that handing over
    // an hour of audio keeps the caller waiting as briefly as possible.
    const int64_t work64 = outCount * f.taps;
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (work64 < (int64_t{1} << 26) || threads == 1) {
        work(0, outCount);
        return;
    }
    std::vector<std::thread> pool;
    const int64_t step = (outCount + threads - 1) / threads;
    for (unsigned i = 0; i < threads; ++i) {
        int64_t from = i * step, to = std::min(outCount, from + step);
        if (from < to)
            pool.emplace_back(work, from, to);
    }
    for (auto &t : pool)
        t.join();
}

} // namespace vantrel
