/*
 * Tests the vx signal helpers against exact values or the standard library. It covers conversion
 * between little-endian PCM bytes (8-bit offset binary, 16-bit signed) and floats, a truncated I0
 * Bessel series, harmonic sine/cosine tables grown from a fundamental, a batched sin/cos, and
 * routines that add cosines into a buffer. Pcm16 and Read16 turn integer lists into 16-bit images
 * and back, so expectations read as sample values. Most tests pad outputs with sentinel values to
 * show nothing past the requested range is written, and check that ranges beyond the buffers throw
 * std::out_of_range.
 */
#include "engine/signal_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs each value as two bytes, low byte first. Only the low 16 bits survive, so -1 becomes 0xFF
// 0xFF.
Bytes Pcm16(std::initializer_list<int> samples)
{
    Bytes b;
    for (int s : samples) {
        b.push_back(std::uint8_t(s & 0xff));
        b.push_back(std::uint8_t((s >> 8) & 0xff));
    }
    return b;
}

// Rebuilds signed samples from byte pairs: going through uint16 then int16 turns 0xFFFF into -1.
// Because the loop needs i + 1 < size, a trailing odd byte is ignored.
std::vector<int> Read16(const Bytes& b)
{
    std::vector<int> s;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        s.push_back(std::int16_t(std::uint16_t(b[i] | (b[i + 1] << 8))));
    return s;
}

TEST(SampleToFloat, SixteenBitEndsAndSteps)
{
    // The expected values fix the scale at 1/32768. -32768 maps to exactly -1 and 32767 to just
    // under 1. The second call starts at sample 3, which is byte 6.
    const Bytes pcm = Pcm16({-32768, 32767, 0, 1, -1});
    std::vector<float> out(5);
    vx::SampleToFloat(pcm, 2, 0, 5, out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 32767.0f / 32768, 0.0f, 1.0f / 32768, -1.0f / 32768}));
    std::vector<float> tail(2);
    vx::SampleToFloat(pcm, 2, 3, 2, tail);
    EXPECT_EQ(tail, (std::vector<float>{1.0f / 32768, -1.0f / 32768}));
}

TEST(SampleToFloat, EightBitIsOffsetBinary)
{
    // The value is (b - 128) / 128: 128 gives 0, 0 gives -1, 255 gives 127/128 and 129 gives
    // 1/128.
    const Bytes pcm{128, 0, 255, 129};
    std::vector<float> out(4);
    vx::SampleToFloat(pcm, 1, 0, 4, out);
    EXPECT_EQ(out, (std::vector<float>{0.0f, -1.0f, 127.0f / 128, 1.0f / 128}));
}

TEST(SampleToFloat, RangesOutsideTheDataAreRefused)
{
    const Bytes pcm = Pcm16({1, 2, 3});
    std::vector<float> out(4);
    // Only three 16-bit samples exist, so samples 1 to 3 run one past the end.
    EXPECT_THROW(vx::SampleToFloat(pcm, 2, 1, 3, out), std::out_of_range);
    EXPECT_THROW(vx::SampleToFloat(pcm, 2, -1, 1, out), std::out_of_range);
    EXPECT_THROW(vx::SampleToFloat(pcm, 1, 0, 6, out), std::out_of_range); // dst too short
}

TEST(WriteSamples, SixteenBitEndsLimitsAndTiesToEven)
{
    // Values are in units of one 16-bit step. 0.5u gives 0, 1.5u and 2.5u both give 2, and
    // 32766.5u gives 32766, so ties go to even. 10 and infinity clamp to 32767, -10 clamps to
    // -32768, and NaN becomes 0.
    const float u = 1.0f / 32768;
    const std::vector<float> values{1.0f,
                                    -1.0f,
                                    0.5f * u,
                                    1.5f * u,
                                    2.5f * u,
                                    -2.5f * u,
                                    10.0f,
                                    -10.0f,
                                    std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN(),
                                    32766.5f * u};
    // Filling with 0xAA exposes any sample the call fails to write.
    Bytes pcm(2 * values.size(), 0xAA);
    vx::WriteSamples(pcm, 2, 0, vx::SampleIndex(values.size()), values);
    EXPECT_EQ(Read16(pcm), (std::vector<int>{32767, -32768, 0, 2, 2, -2, 32767, -32768, 32767, 0, 32766}));
}

TEST(WriteSamples, EightBitEndsLimitsAndTiesToEven)
{
    const float u = 1.0f / 128;
    // In 8-bit steps 0.5u gives 128, 1.5u and 2.5u give 130, -0.5u gives 128 and -1.5u gives 126,
    // which is ties to even around the 128 offset. 3.0 clamps to 255. Starting at sample 1 leaves
    // a 0xAA guard byte at each end.
    const std::vector<float> values{1.0f, -1.0f, 0.0f, 0.5f * u, 1.5f * u, 2.5f * u, -0.5f * u, -1.5f * u, 3.0f};
    Bytes pcm(values.size() + 2, 0xAA);
    vx::WriteSamples(pcm, 1, 1, vx::SampleIndex(values.size()), values);
    EXPECT_EQ(pcm, (Bytes{0xAA, 255, 0, 128, 128, 130, 130, 128, 126, 255, 0xAA}));
}

TEST(WriteSamples, EveryPcmValueSurvivesTheRoundTrip)
{
    Bytes pcm16;
    // Converting every 16-bit value, and below every byte value, to float and back must reproduce
    // the bytes exactly, so the write rounding undoes the read scaling.
    for (int s = -32768; s <= 32767; ++s) {
        pcm16.push_back(std::uint8_t(s & 0xff));
        pcm16.push_back(std::uint8_t((s >> 8) & 0xff));
    }
    std::vector<float> f(65536);
    vx::SampleToFloat(pcm16, 2, 0, 65536, f);
    Bytes back(pcm16.size());
    vx::WriteSamples(back, 2, 0, 65536, f);
    EXPECT_EQ(back, pcm16);

    Bytes pcm8(256);
    for (int b = 0; b < 256; ++b)
        pcm8[b] = std::uint8_t(b);
    std::vector<float> g(256);
    vx::SampleToFloat(pcm8, 1, 0, 256, g);
    Bytes back8(256);
    vx::WriteSamples(back8, 1, 0, 256, g);
    EXPECT_EQ(back8, pcm8);
}

TEST(WriteSamples, RangesOutsideTheBufferAreRefused)
{
    Bytes pcm(4, 0);
    const std::vector<float> v(3, 0.0f);
    // Start 1 with two 16-bit samples needs bytes 2 to 5 of a 4-byte buffer. Four 8-bit samples
    // fit the buffer, but the source holds only three. The last check shows that a refused call
    // writes nothing.
    EXPECT_THROW(vx::WriteSamples(pcm, 2, 1, 2, v), std::out_of_range);
    EXPECT_THROW(vx::WriteSamples(pcm, 1, 0, 4, v), std::out_of_range);
    EXPECT_EQ(pcm, Bytes(4, 0));
}

TEST(BesselI0, TruncatedSeries)
{
    EXPECT_EQ(vx::BesselI0(0), 1.0f);
    // At 9 the result must be within 0.0015 of 1093.586, and a negative argument must give the
    // same value as its positive.
    EXPECT_NEAR(vx::BesselI0(9), 1093.586, 0.0015);
    EXPECT_EQ(vx::BesselI0(-9), vx::BesselI0(9));
    // Where twelve terms are plenty the series is the function itself.
    for (float x : {0.5f, 1.0f, 2.0f, 3.0f})
        EXPECT_NEAR(vx::BesselI0(x), std::cyl_bessel_i(0.0, double(x)), 2e-6 * std::cyl_bessel_i(0.0, double(x)));
}

TEST(HarmonicTables, MatchSinAndCosOfMultiples)
{
    const int count = 40;
    const int n = 64;
    // Both tables are prefilled with 9 as a sentinel. Row 0 holds the fundamental of an uneven
    // angle sequence, and row j must hold harmonic j + 1 over columns 3 to 60 inclusive. The
    // allowed error grows linearly with the harmonic number.
    std::vector<std::vector<float>> sines(count, std::vector<float>(n, 9.0f));
    std::vector<std::vector<float>> cosines(count, std::vector<float>(n, 9.0f));
    auto theta = [](int t) { return 0.013 * t + 0.4 * std::sin(0.1 * t); };
    for (int t = 0; t < n; ++t) {
        sines[0][t] = float(std::sin(theta(t)));
        cosines[0][t] = float(std::cos(theta(t)));
    }
    vx::HarmonicTables(sines, cosines, count, 3, 60);
    for (int j = 1; j < count; ++j) {
        for (int t = 3; t <= 60; ++t) {
            // The recurrence starts from the float fundamental, so compare with its own angle.
            const double base = std::atan2(double(sines[0][t]), double(cosines[0][t]));
            ASSERT_NEAR(sines[j][t], std::sin((j + 1) * base), 2e-6 * (j + 1)) << "j=" << j << " t=" << t;
            ASSERT_NEAR(cosines[j][t], std::cos((j + 1) * base), 2e-6 * (j + 1)) << "j=" << j << " t=" << t;
        }
        // Columns on both sides of the inclusive range 3..60 keep the sentinel.
        for (int t : {0, 2, 61, 63}) {
            EXPECT_EQ(sines[j][t], 9.0f);
            EXPECT_EQ(cosines[j][t], 9.0f);
        }
    }
    // An end of 64 lies past the 64-entry rows, and count + 1 asks for one row more than the 40
    // given.
    EXPECT_THROW(vx::HarmonicTables(sines, cosines, count, 0, n), std::out_of_range);
    EXPECT_THROW(vx::HarmonicTables(sines, cosines, count + 1, 0, 1), std::out_of_range);
}

// The traces' angles: within a few turns either side of 0, and far out for the reduction; every
// length, so that the vector blocks and the tail are both used.
TEST(SinCos, AgreesWithTheLibraryToAFloatsRounding)
{
    std::vector<double> theta;
    // Gives 4001 angles about 0.0173 apart with a small jitter, spanning roughly -34.6 to 34.6,
    // before the special values are appended.
    for (int j = -2000; j <= 2000; ++j)
        theta.push_back(j * 0.0173 + 1e-3 * std::sin(double(j)));
    for (double x : {0.0, -0.0, std::numbers::pi, -std::numbers::pi, std::numbers::pi / 2, 1e-300, 1e4, -9999.7,
                     3141.5926, 2 * std::numbers::pi * 1000})
        theta.push_back(x);
    for (int n : {0, 1, 3, 4, 5, int(theta.size())}) {
        // One extra slot preset to 7 shows that nothing is written past n.
        std::vector<float> s(std::size_t(n) + 1, 7.0f);
        std::vector<float> c(std::size_t(n) + 1, 7.0f);
        vx::SinCos(theta.data(), n, s.data(), c.data());
        for (int j = 0; j < n; ++j) {
            // One float rounding of the exact value, and a little more for angles far out.
            const double tolerance = 6e-8 + 1e-15 * std::fabs(theta[std::size_t(j)]);
            ASSERT_NEAR(s[std::size_t(j)], std::sin(theta[std::size_t(j)]), tolerance) << theta[std::size_t(j)];
            ASSERT_NEAR(c[std::size_t(j)], std::cos(theta[std::size_t(j)]), tolerance) << theta[std::size_t(j)];
        }
        EXPECT_EQ(s[std::size_t(n)], 7.0f);
        EXPECT_EQ(c[std::size_t(n)], 7.0f);
    }
}

// Noise bands: phases that wander far from zero, added onto what the buffer holds.
TEST(AddCosines, AddsTheScaledCosineOfEveryPhase)
{
    // With theta = 3.1j + 0.001j², the longest case reaches about 71730 rad. The extra slot at
    // 0.25 guards the end of the buffer.
    for (int n : {0, 3, 8, 9, 7060}) {
        std::vector<double> theta(static_cast<std::size_t>(n));
        std::vector<float> dst(theta.size() + 1, 0.25f);
        for (int j = 0; j < n; ++j)
            theta[std::size_t(j)] = 3.1 * j + 0.001 * j * j;
        vx::AddCosines(dst.data(), theta.data(), n, -0.7);
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR(dst[std::size_t(j)], 0.25 - 0.7 * std::cos(theta[std::size_t(j)]), 1e-6) << j;
        EXPECT_EQ(dst[std::size_t(n)], 0.25f);
    }
}

TEST(AddSinusoid, AddsShiftedCosine)
{
    const int n = 50;
    std::vector<float> s(n), c(n), dst(n);
    for (int t = 0; t < n; ++t) {
        s[t] = float(std::sin(0.3 * t));
        c[t] = float(std::cos(0.3 * t));
        dst[t] = float(t) * 0.01f;
    }
    // The expected result amp·cos(0.3t + phase) is reachable from the given sin and cos tables
    // through the angle-sum identity.
    const float amp = 0.7f, phase = 1.1f;
    vx::AddSinusoid(dst, n, s, amp, phase, c);
    for (int t = 0; t < n; ++t)
        EXPECT_NEAR(dst[t], t * 0.01 + amp * std::cos(0.3 * t + phase), 1e-6) << "t=" << t;
    // A count of 51 exceeds the 50-element vectors.
    EXPECT_THROW(vx::AddSinusoid(dst, n + 1, s, amp, phase, c), std::out_of_range);
}

} // namespace
