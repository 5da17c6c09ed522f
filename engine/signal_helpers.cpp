/*
 * Moves samples between PCM bytes and floats, sums the I0 series, builds harmonic sine/cosine
 * tables and adds sinusoids into float buffers. Each span-taking function checks its ranges before
 * writing, so a throw leaves the destination untouched. SinCos and AddCosines share one whole-turn
 * reduction and Horner series written as templates, so the same code serves vector lanes in the
 * main loop and scalars in the tail.
 */
#include "engine/signal_helpers.h"

#include "engine/vector_clones.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vx {

namespace {

// Comparing count with size - start instead of start + count cannot overflow. Size 10: start 8
// with count 2 passes, count 3 throws; start 10 with count 0 is an empty range and passes.
void CheckRange(SampleIndex start, SampleIndex count, SampleIndex size, const char* what)
{
    if (start < 0 || count < 0 || start > size || count > size - start)
        throw std::out_of_range(what);
}

// Scaling by a power of two is exact: the same as ldexp, without a library call per sample.
constexpr float kSample16Scale = 0x1p-15f; // 2^Sample16Exp
constexpr float kSample8Scale = 0x1p-7f; // 2^Sample8Exp
// Changing a scale or an exponent alone fails to compile.
static_assert(Sample16Exp == -15 && Sample8Exp == -7);

// Limits while the value is still a float, so infinities and huge values never reach the int
// conversion; NaN gives 0. Scale 32768: 1.0 gives 32768, limited to 32767.
int RoundLimited(float v, float scale, int lo, int hi)
{
    const float r = std::nearbyint(v * scale);
    if (std::isnan(r))
        return 0;
    if (r <= float(lo))
        return lo;
    if (r >= float(hi))
        return hi;
    return int(r);
}

} // namespace

void SampleToFloat(std::span<const std::uint8_t> pcm, int blockAlign, SampleIndex start, SampleIndex count,
                   std::span<float> dst)
{
    // Any block align other than 2 reads one byte per sample; an odd trailing byte of 16-bit data
    // counts as no sample.
    const int width = blockAlign == 2 ? 2 : 1;
    CheckRange(start, count, SampleIndex(pcm.size()) / width, "SampleToFloat: samples outside the data");
    CheckRange(0, count, SampleIndex(dst.size()), "SampleToFloat: destination too short");
    if (width == 2) {
        const std::uint8_t* p = pcm.data() + 2 * start;
        for (SampleIndex i = 0; i < count; ++i, p += 2) {
            // Bytes 00 80 give -32768, so -1.0; bytes FF 7F give 32767, just under 1.0.
            const auto s = std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
            dst[i] = float(s) * kSample16Scale;
        }
    } else {
        const std::uint8_t* p = pcm.data() + start;
        // Byte 128 gives 0, byte 0 gives -1.0, byte 255 gives 127/128.
        for (SampleIndex i = 0; i < count; ++i)
            dst[i] = float(int(p[i]) - 128) * kSample8Scale;
    }
}

void WriteSamples(std::span<std::uint8_t> pcm, int blockAlign, SampleIndex pos, SampleIndex count,
                  std::span<const float> values)
{
    const int width = blockAlign == 2 ? 2 : 1;
    CheckRange(pos, count, SampleIndex(pcm.size()) / width, "WriteSamples: samples outside the buffer");
    CheckRange(0, count, SampleIndex(values.size()), "WriteSamples: too few values");
    if (width == 2) {
        std::uint8_t* p = pcm.data() + 2 * pos;
        for (SampleIndex i = 0; i < count; ++i, p += 2) {
            // The 16-bit cast keeps the two's-complement pattern: -1 is written as FF FF.
            const auto s = std::uint16_t(RoundLimited(values[i], 32768.0f, -32768, 32767));
            p[0] = std::uint8_t(s);
            p[1] = std::uint8_t(s >> 8);
        }
    } else {
        std::uint8_t* p = pcm.data() + pos;
        // 0.0 is written as 128 and -1.0 as 0.
        for (SampleIndex i = 0; i < count; ++i)
            p[i] = std::uint8_t(RoundLimited(values[i], 128.0f, -128, 127) + 128);
    }
}

// Each term is the previous one times q / k^2, so no factorials are formed; x = 2 gives q = 1 and
// 1 + 1 + 1/4 + 1/36 + ..., about 2.2796.
float BesselI0(float x)
{
    const float q = x * x / 4.0f;
    float term = 1.0f;
    float sum = 1.0f;
    for (int k = 1; k <= 12; ++k) {
        term = term * q / float(k * k);
        sum += term;
    }
    return sum;
}

void HarmonicTables(std::span<std::vector<float>> sinTables, std::span<std::vector<float>> cosTables, int count,
                    SampleIndex first, SampleIndex last)
{
    if (count < 1 || std::size_t(count) > sinTables.size() || std::size_t(count) > cosTables.size())
        throw std::out_of_range("HarmonicTables: fewer tables than count");
    if (first > last)
        return;
    // All tables are checked before any write, so a bad range changes none; an empty range has
    // already returned without these checks.
    for (int j = 0; j < count; ++j) {
        if (first < 0 || last >= SampleIndex(sinTables[j].size()) || last >= SampleIndex(cosTables[j].size()))
            throw std::out_of_range("HarmonicTables: index outside a table");
    }
    // Table 0 is only read. After step j, s and c hold the sine and cosine of the (j + 1)th
    // multiple by the angle-addition formulas: a base angle of 90 degrees (s1 1, c1 0) gives 0 and
    // -1 at step 1.
    for (SampleIndex t = first; t <= last; ++t) {
        const long double s1 = sinTables[0][t];
        const long double c1 = cosTables[0][t];
        long double s = s1;
        long double c = c1;
        for (int j = 1; j < count; ++j) {
            const long double ns = s1 * c + c1 * s;
            const long double nc = c1 * c - s1 * s;
            s = ns;
            c = nc;
            sinTables[j][t] = float(s);
            cosTables[j][t] = float(c);
        }
    }
}

void AddSinusoid(std::span<float> dst, SampleIndex count, std::span<const float> sinTable, float amp, float phase,
                 std::span<const float> cosTable)
{
    CheckRange(0, count, SampleIndex(dst.size()), "AddSinusoid: destination too short");
    CheckRange(0, count, SampleIndex(sinTable.size()), "AddSinusoid: sine table too short");
    CheckRange(0, count, SampleIndex(cosTable.size()), "AddSinusoid: cosine table too short");
    // amp cos(w + phase) = a cos w - b sin w, so the phase costs two constants instead of a sine
    // and cosine per sample.
    const double a = double(amp) * std::cos(double(phase));
    const double b = double(amp) * std::sin(double(phase));
    for (SampleIndex t = 0; t < count; ++t)
        dst[t] = float(dst[t] + (a * cosTable[t] - b * sinTable[t]));
}

namespace {

// Angles brought to [-pi, pi] by whole turns (2 pi split in two parts, so that the reduction
// stays exact to double rounding for the angles of a trace), then Taylor series to x^24: the
// remainder at pi is below 1e-13. T is double or a vector of doubles.
template <class T> [[gnu::always_inline]] inline T ReduceToHalfTurn(T x)
{
    constexpr double kTurns = 0.15915494309189535; // 1 / (2 pi)
    constexpr double kRound = 6755399441055744.0; // 1.5 * 2^52: adding and taking it off rounds to an integer
    constexpr double kHi = 6.283185307179586; // 2 pi as a double
    constexpr double kLo = 2.4492935982947064e-16; // 2 pi - kHi
    // Adding and removing kRound rounds x / (2 pi) to the nearest integer: x = 7 gives k = 1 and a
    // result near 0.717.
    const T k = (x * kTurns + kRound) - kRound;
    return (x - k * kHi) - k * kLo;
}

// sin r / r - 1 over -r^2, for z = r^2.
template <class T> [[gnu::always_inline]] inline T SinSeries(T z)
{
    // Horner's scheme from the top coefficient down; z = 0 gives 1/6, so SinCosOf's s is then r.
    T ps = z * (1.0 / 25852016738884976640000.0); // 1/23!
    ps = (ps - 1.0 / 51090942171709440000.0) * z; // 1/21!
    ps = (ps + 1.0 / 121645100408832000.0) * z;
    ps = (ps - 1.0 / 355687428096000.0) * z;
    ps = (ps + 1.0 / 1307674368000.0) * z;
    ps = (ps - 1.0 / 6227020800.0) * z;
    ps = (ps + 1.0 / 39916800.0) * z;
    ps = (ps - 1.0 / 362880.0) * z;
    ps = (ps + 1.0 / 5040.0) * z;
    ps = (ps - 1.0 / 120.0) * z;
    return ps + 1.0 / 6.0;
}

// (cos r - 1) / r^2, for z = r^2.
template <class T> [[gnu::always_inline]] inline T CosSeries(T z)
{
    T pc = z * (1.0 / 620448401733239439360000.0); // 1/24!
    pc = (pc - 1.0 / 1124000727777607680000.0) * z; // 1/22!
    pc = (pc + 1.0 / 2432902008176640000.0) * z;
    pc = (pc - 1.0 / 6402373705728000.0) * z;
    pc = (pc + 1.0 / 20922789888000.0) * z;
    pc = (pc - 1.0 / 87178291200.0) * z;
    pc = (pc + 1.0 / 479001600.0) * z;
    pc = (pc - 1.0 / 3628800.0) * z;
    pc = (pc + 1.0 / 40320.0) * z;
    pc = (pc - 1.0 / 720.0) * z;
    pc = (pc + 1.0 / 24.0) * z;
    return pc - 0.5;
}

template <class T> [[gnu::always_inline]] inline void SinCosOf(T x, T& s, T& c)
{
    const T r = ReduceToHalfTurn(x);
    const T z = r * r;
    s = r - r * z * SinSeries(z);
    c = 1.0 + z * CosSeries(z);
}

template <class T> [[gnu::always_inline]] inline T CosOf(T x)
{
    const T r = ReduceToHalfTurn(x);
    const T z = r * r;
    return 1.0 + z * CosSeries(z);
}

} // namespace

VX_VECTOR_CLONES
void SinCos(const double* theta, int n, float* s, float* c)
{
    int j = 0;
    // n = 10 runs vector steps at 0 and 4, then scalars 8 and 9; n of 0 or less writes nothing.
    for (; j + 4 <= n; j += 4) {
        simd::D4 sv, cv;
        SinCosOf(simd::LoadD4(theta + j), sv, cv);
        simd::StoreD4AsF4(s + j, sv);
        simd::StoreD4AsF4(c + j, cv);
    }
    for (; j < n; ++j) {
        double sv, cv;
        SinCosOf(theta[j], sv, cv);
        s[j] = float(sv);
        c[j] = float(cv);
    }
}

namespace {

// cos r for |r| <= pi in single precision: its even series to r^18 (remainder below 4e-9).
template <class T> [[gnu::always_inline]] inline T CosOfHalfTurn(T r)
{
    // c accumulates 1 - cos r, so r must already be reduced to within half a turn.
    const T z = r * r;
    T c = z * (1.0f / 6402373705728000.0f); // 1/18!
    c = (c - 1.0f / 20922789888000.0f) * z;
    c = (c + 1.0f / 87178291200.0f) * z;
    c = (c - 1.0f / 479001600.0f) * z;
    c = (c + 1.0f / 3628800.0f) * z;
    c = (c - 1.0f / 40320.0f) * z;
    c = (c + 1.0f / 720.0f) * z;
    c = (c - 1.0f / 24.0f) * z;
    c = (c + 0.5f) * z;
    return 1.0f - c;
}

} // namespace

VX_VECTOR_CLONES
void AddCosines(float* dst, const double* theta, int n, double amp)
{
    using simd::F8;
    const float a = float(amp);
    int j = 0;
    // Each step reduces two groups of four doubles, narrows them and joins them into eight float
    // lanes, lane k holding theta[j + k]; n = 13 runs one step and a five-sample tail.
    for (; j + 8 <= n; j += 8) {
        // The turns come off in double; what is left fits a float.
        const simd::F4 lo = __builtin_convertvector(ReduceToHalfTurn(simd::LoadD4(theta + j)), simd::F4);
        const simd::F4 hi = __builtin_convertvector(ReduceToHalfTurn(simd::LoadD4(theta + j + 4)), simd::F4);
        const F8 r = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
        simd::StoreF8(dst + j, simd::LoadF8(dst + j) + a * CosOfHalfTurn(r));
    }
    for (; j < n; ++j)
        dst[j] += a * CosOfHalfTurn(float(ReduceToHalfTurn(theta[j])));
}

} // namespace vx
