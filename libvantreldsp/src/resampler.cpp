#include "resampler.h"

#include "softmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The ALE band (tones to 2.5 kHz, and a tuning offset) is kept flat to
// kPassHz; from kStopHz up everything would fold back below kPassHz at 8 kHz
// and is removed.
constexpr double kPassHz = 2800.0;
constexpr double kStopHz = 5200.0;
constexpr double kStopDb = 70.0;
// Ratios whose reduced output side is at most this many phases get a filter
// per phase; the others (unusual rates) interpolate between finely spaced
// phases.
constexpr int64_t kMaxExactPhases = 1024;
constexpr int kFinePhases = 512;

struct Filter {
    int taps = 0;              // per phase, a multiple of 4
    int phases = 0;            // filter rows: output positions between two input samples
    std::vector<float> coeffs; // (phases + 1) x taps; row p for a fractional position p / phases
};

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

// Kaiser-windowed sinc low-pass at `inRate`, cut off halfway between the
// pass and stop edges (or below the narrower rate's Nyquist frequency), at
// `phases` fractional positions. Row p is centred p / phases of an input
// sample before the output instant; every row sums to 1.
Filter designFilter(int64_t inRate, int64_t outRate, int phases)
{
    const double nyquist = 0.5 * static_cast<double>(std::min(inRate, outRate));
    const double stop = std::min(kStopHz, nyquist * 1.3);
    const double pass = std::min(kPassHz, 0.7 * stop);
    const double cutoff = std::min(0.5 * (pass + stop), nyquist);
    const double transition = (stop - pass) / static_cast<double>(inRate); // cycles per input sample
    const double beta = 0.1102 * (kStopDb - 8.7);
    int taps = static_cast<int>(std::ceil((kStopDb - 8.0) / (2.285 * 2 * M_PI * transition))) + 1;
    taps = (std::clamp(taps, 8, 2048) + 3) / 4 * 4;
    Filter f;
    f.taps = taps;
    f.phases = phases;
    f.coeffs.resize(static_cast<size_t>(phases + 1) * taps);
    const double fc = cutoff / static_cast<double>(inRate);
    const double half = taps / 2.0; // the window spans taps + 1 positions
    const double norm = besselI0(beta);
    for (int ph = 0; ph <= phases; ++ph) {
        const double frac = static_cast<double>(ph) / phases;
        float *row = &f.coeffs[static_cast<size_t>(ph) * taps];
        double sum = 0;
        for (int t = 0; t < taps; ++t) {
            // Tap t multiplies input sample base - taps/2 + 1 + t; the output
            // lies frac after base.
            const double x = t - (half - 1) - frac;
            const double sinc = std::abs(x) < 1e-12 ? 2 * fc : std::sin(2 * M_PI * fc * x) / (M_PI * x);
            const double r = x / half;
            const double win = std::abs(r) >= 1 ? 0 : besselI0(beta * std::sqrt(1 - r * r)) / norm;
            row[t] = static_cast<float>(sinc * win);
            sum += sinc * win;
        }
        if (sum != 0)
            for (int t = 0; t < taps; ++t)
                row[t] = static_cast<float>(row[t] / sum);
    }
    return f;
}

inline int16_t clip16(float v)
{
    v = std::nearbyint(v);
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// The dot product of `taps` (a multiple of 4) coefficients with as many
// samples: eight running sums on processors with 256-bit vectors, otherwise
// four, each kept in one vector register.
VANTREL_WIDE_VECTORS
float dotProduct(const float *c, const float *v, int taps)
{
    Float8 wide{};
    int t = 0;
    for (; t + 8 <= taps; t += 8) {
        Float8 cv, xv;
        std::memcpy(&cv, c + t, sizeof cv);
        std::memcpy(&xv, v + t, sizeof xv);
        wide += cv * xv;
    }
    Float4 acc = {wide[0] + wide[4], wide[1] + wide[5], wide[2] + wide[6], wide[3] + wide[7]};
    for (; t < taps; t += 4) {
        Float4 cv, xv;
        std::memcpy(&cv, c + t, sizeof cv);
        std::memcpy(&xv, v + t, sizeof xv);
        acc += cv * xv;
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// Output samples [from, to) of a conversion: the input they need is widened
// to floats a block at a time (zeros beyond its ends), and each output is the
// dot product of its row of taps with it.
void convertRange(const Filter &f, const int16_t *in, int64_t inCount, int64_t inRate, int64_t outRate,
                  bool exact, int64_t from, int64_t to, int16_t *dst)
{
    const int taps = f.taps;
    const int64_t phases = f.phases;
    const int64_t lead = taps / 2 - 1; // taps before the one just at or before the output instant
    const int64_t g = std::gcd(inRate, outRate);
    constexpr int64_t kBlock = 2048; // outputs per block
    std::vector<float> x;
    for (int64_t k0 = from; k0 < to; k0 += kBlock) {
        const int64_t k1 = std::min(to, k0 + kBlock);
        // Input samples the block needs.
        const int64_t first = static_cast<int64_t>(static_cast<__int128>(k0) * inRate / outRate) - lead;
        const int64_t last =
            static_cast<int64_t>(static_cast<__int128>(k1 - 1) * inRate / outRate) - lead + taps;
        x.assign(static_cast<size_t>(last - first + 1), 0.0f);
        const int64_t lo = std::max<int64_t>(first, 0), hi = std::min<int64_t>(last + 1, inCount);
        for (int64_t i = lo; i < hi; ++i)
            x[static_cast<size_t>(i - first)] = static_cast<float>(in[i]);
        auto dot = [&](const float *c, int64_t start) {
            return dotProduct(c, x.data() + (start - first), taps);
        };
        if (exact) {
            // Output k at input position k * step / phases: whole samples and
            // a phase, stepped without division.
            const int64_t step = inRate / g;
            const __int128 at = static_cast<__int128>(k0) * step;
            int64_t whole = static_cast<int64_t>(at / phases), phase = static_cast<int64_t>(at % phases);
            const int64_t stepWhole = step / phases, stepPhase = step % phases;
            for (int64_t k = k0; k < k1; ++k) {
                dst[k] = clip16(dot(&f.coeffs[static_cast<size_t>(phase) * taps], whole - lead));
                whole += stepWhole;
                phase += stepPhase;
                if (phase >= phases) {
                    phase -= phases;
                    ++whole;
                }
            }
            continue;
        }
        for (int64_t k = k0; k < k1; ++k) {
            const __int128 num = static_cast<__int128>(k) * inRate;
            const int64_t whole = static_cast<int64_t>(num / outRate);
            const double pos = static_cast<double>(num % outRate) / static_cast<double>(outRate) * phases;
            const int ph = std::min(static_cast<int>(pos), static_cast<int>(phases) - 1);
            const float w = static_cast<float>(pos - ph);
            const float *c0 = &f.coeffs[static_cast<size_t>(ph) * taps];
            const float a = dot(c0, whole - lead), b = dot(c0 + taps, whole - lead);
            dst[k] = clip16(a + w * (b - a));
        }
    }
}

} // namespace

void resampleInto(const int16_t *in, int64_t inCount, int64_t inRate, std::vector<int16_t> &out,
                  int64_t outRate)
{
    if (!in || inCount <= 0 || inRate <= 0 || outRate <= 0)
        return;
    int64_t outCount = resampledCount(inCount, inRate, outRate);
    out.reserve(out.size() + static_cast<size_t>(outCount));
    if (inRate == outRate) {
        out.insert(out.end(), in, in + inCount);
        return;
    }
    // Output k lies at input position k * step / phases. With the ratio
    // reduced, that position falls on one of `phases` fractions of a sample,
    // each with its own row of taps: a polyphase filter that never
    // interpolates. Unusual rates with a long reduced ratio use finely
    // spaced rows and interpolate between two.
    const int64_t g = std::gcd(inRate, outRate);
    const bool exact = outRate / g <= kMaxExactPhases;
    const int64_t phases = exact ? outRate / g : kFinePhases;
    const Filter f = designFilter(inRate, outRate, static_cast<int>(phases));
    const size_t base0 = out.size();
    out.resize(base0 + static_cast<size_t>(outCount));
    int16_t *dst = out.data() + base0;
    auto work = [&](int64_t from, int64_t to) {
        convertRange(f, in, inCount, inRate, outRate, exact, from, to, dst);
    };
    // A long recording is converted on several cores, so that handing over
    // an hour of audio keeps the caller waiting as briefly as possible.
    const int64_t work64 = outCount * f.taps;
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (work64 < (int64_t{1} << 27) || threads == 1) {
        work(0, outCount);
        return;
    }
    std::vector<std::thread> pool;
    const int64_t chunk = (outCount + threads - 1) / threads;
    for (unsigned i = 0; i < threads; ++i) {
        int64_t from = i * chunk, to = std::min(outCount, from + chunk);
        if (from < to)
            pool.emplace_back(work, from, to);
    }
    for (auto &t : pool)
        t.join();
}

} // namespace vantrel
