// Fast approximations of the functions the demodulator's likelihoods take,
// one argument at a time and four at a time. Four floats (and four integers)
// sit in one vector register; GCC and Clang map the arithmetic on them to the
// machine's vector instructions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vantrel {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));

// Marks a function to be built twice, once for processors with 256-bit
// vectors, the version picked at load time; where the compiler cannot, the
// one version for every processor. Both do the same arithmetic in the same
// order, so results do not depend on the processor. Not under
// ThreadSanitizer: its instrumented resolver would run at load time, before
// the sanitizer's runtime is up, and crash.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) &&                   \
    !defined(__SANITIZE_THREAD__)
#define VANTREL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VANTREL_WIDE_VECTORS
#endif

inline Float4 load4(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float *p, Float4 v)
{
    std::memcpy(p, &v, sizeof v);
}
inline Float4 sqrt4(Float4 v)
{
    for (int i = 0; i < 4; ++i)
        v[i] = std::sqrt(v[i]);
    return v;
}

// log I0(u) at steps of 1/kLogI0Steps up to kLogI0Max, and one step beyond.
constexpr int kLogI0Steps = 16;
constexpr float kLogI0Max = 64.0f;
const float *logI0Table();

// log I0(u): tabulated, and beyond the table growing like u, which it does
// within a fraction of a percent there.
inline float logBessel(const float *table, float u)
{
    if (u >= kLogI0Max)
        return table[static_cast<int>(kLogI0Max) * kLogI0Steps] + (u - kLogI0Max);
    const float x = u * kLogI0Steps;
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    return table[i] + f * (table[i + 1] - table[i]);
}

// log I0(u) of four arguments, as logBessel does it.
inline Float4 logBessel4(const float *table, Float4 u)
{
    const Float4 cap = Float4{} + kLogI0Max;
    const Float4 beyond = u > cap ? u - cap : Float4{};
    const Float4 x = (u < cap ? u : cap) * static_cast<float>(kLogI0Steps);
    const Int4 i = __builtin_convertvector(x, Int4);
    const Float4 f = x - __builtin_convertvector(i, Float4);
    Float4 a, b;
    for (int k = 0; k < 4; ++k) {
        a[k] = table[i[k]];
        b[k] = table[i[k] + 1];
    }
    return a + f * (b - a) + beyond;
}

// e^x for x <= 0, to a few parts in 10^5; 0 below e^-80.
inline float expNonPositive(float x)
{
    if (x < -80.0f)
        return 0.0f;
    const float y = x * 1.44269504f; // log2(e)
    const int whole = static_cast<int>(y) - (y < 0 ? 1 : 0);
    const float f = y - static_cast<float>(whole); // [0, 1]
    // 2^f on [0, 1).
    float p =
        1.0f + f * (0.693147f + f * (0.240227f + f * (0.0555041f + f * (0.00961813f + f * 0.00133336f))));
    uint32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    bits += static_cast<uint32_t>(whole) << 23;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// e^x of four arguments <= 0, as expNonPositive does it (but e^-80 below
// e^-80).
inline Float4 exp4NonPositive(Float4 x)
{
    const Float4 low = Float4{} - 80.0f;
    x = x > low ? x : low;
    const Float4 y = x * 1.44269504f;
    Int4 whole =
        __builtin_convertvector(y, Int4); // towards zero: one above the floor where y < 0 has a fraction
    whole += __builtin_convertvector(whole, Float4) > y;
    const Float4 f = y - __builtin_convertvector(whole, Float4);
    Float4 p =
        1.0f + f * (0.693147f + f * (0.240227f + f * (0.0555041f + f * (0.00961813f + f * 0.00133336f))));
    Int4 bits;
    std::memcpy(&bits, &p, sizeof bits);
    bits += whole << 23;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// ln x for positive normal x, to a few parts in 10^6.
inline float logPositive(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127;
    bits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &bits, sizeof m); // [1, 2)
    // ln m = 2 atanh(z), z = (m - 1) / (m + 1) in [0, 1/3).
    const float z = (m - 1.0f) / (m + 1.0f), z2 = z * z;
    const float lnm =
        2.0f * z * (1.0f + z2 * (0.333333333f + z2 * (0.2f + z2 * (0.142857143f + z2 * 0.111111111f))));
    return static_cast<float>(exponent) * 0.693147181f + lnm;
}

// ln x of four positive normal arguments, as logPositive does it.
inline Float4 log4Positive(Float4 x)
{
    Int4 bits;
    std::memcpy(&bits, &x, sizeof bits);
    const Int4 exponent = ((bits >> 23) & 0xFF) - 127;
    bits = (bits & 0x7FFFFF) | 0x3F800000;
    Float4 m;
    std::memcpy(&m, &bits, sizeof m);
    const Float4 z = (m - 1.0f) / (m + 1.0f), z2 = z * z;
    const Float4 lnm =
        2.0f * z * (1.0f + z2 * (0.333333333f + z2 * (0.2f + z2 * (0.142857143f + z2 * 0.111111111f))));
    return __builtin_convertvector(exponent, Float4) * 0.693147181f + lnm;
}

} // namespace vantrel
