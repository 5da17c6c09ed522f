#pragma once
// Small numeric helpers of analysis and synthesis: PCM samples to floating point and back, the
// Bessel function I0 of the Kaiser window, harmonic sine/cosine tables by angle addition and the
// addition of one sinusoid given by such tables. Plain arrays; no Qt.

#include "engine/wave_format.h" // SampleIndex

#include <cstdint>
#include <span>
#include <vector>

namespace vx {

// Powers of two between PCM values and floating-point samples of full scale +-1.
inline constexpr std::int16_t Sample16Exp = -15;
inline constexpr std::int16_t Sample8Exp = -7;

// count samples from sample index start of the PCM data become floats in dst: 16-bit signed
// little-endian (block align 2) as s * 2^-15, 8-bit unsigned (any other block align) as
// (b - 128) * 2^-7. Ranges outside pcm or dst raise std::out_of_range.
void SampleToFloat(std::span<const std::uint8_t> pcm, int blockAlign, SampleIndex start, SampleIndex count,
                   std::span<float> dst);

// The inverse into the PCM buffer at sample pos: 16-bit Round(v * 2^15) limited to
// -32768..32767, 8-bit Round(v * 2^7) limited to -128..127 plus 128; Round is ties-to-even.
// NaN is written as silence.
void WriteSamples(std::span<std::uint8_t> pcm, int blockAlign, SampleIndex pos, SampleIndex count,
                  std::span<const float> values);

// sum over k = 0..12 of (x^2/4)^k / (k!)^2, worked in single precision.
float BesselI0(float x);

// For every t in first..last, tables 1..count-1 get sin/cos of (j + 1) times the angle whose
// sin/cos table 0 holds, by angle addition carried in extended precision.
void HarmonicTables(std::span<std::vector<float>> sinTables, std::span<std::vector<float>> cosTables, int count,
                    SampleIndex first, SampleIndex last);

// s[j] and c[j] become sin and cos of theta[j], j = 0..n-1, correct to a float's rounding for
// |theta| up to 1e4. Vectorised; the same results on every machine.
void SinCos(const double* theta, int n, float* s, float* c);

// dst[j] += amp * cos(theta[j]), j = 0..n-1, in single precision once whole turns are taken off
// theta (for noise: within 1e-6 of amp); |theta| up to 1e5.
void AddCosines(float* dst, const double* theta, int n, double amp);

// dst[t] += amp*cos(phase)*cosTable[t] - amp*sin(phase)*sinTable[t] for t = 0..count-1.
void AddSinusoid(std::span<float> dst, SampleIndex count, std::span<const float> sinTable, float amp, float phase,
                 std::span<const float> cosTable);

} // namespace vx
