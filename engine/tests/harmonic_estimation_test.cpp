/*
 * Exercises the harmonic estimation helpers in the order a caller would chain them. Phase tables
 * are traced around a centre sample, then level envelopes and weighted per-harmonic tables are
 * built on top of them. Harmonics are fitted to a signal and subtracted, alone or in one fused
 * pass. The noise log spectrum is taken from a Hartley output, phases are wrapped and unwrapped,
 * and the spline clamp and Kaiser window are checked too. Each test builds its input from
 * closed-form sines and cosines so every expected value can be worked out by hand.
 */
#include "engine/harmonic_estimation.h"

#include "engine/signal_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace vx;

namespace {

constexpr double kPi = std::numbers::pi;

// Collects what one TraceFundamentalPhase call produces: the fitted window, the per-hop phase
// advance returned through a reference, and the sine and cosine tables it fills.
struct Trace {
    FitWindow window;
    double advance = 0;
    std::vector<float> sin, cos;
};

// A constant pitch of `bins` bins of a 1024-point transform, hop 64, tables of `size`.
Trace TraceConstant(float bins, int size, int centre)
{
    // Static so the contour storage is reused across calls; assigning nine copies of `bins` makes
    // the pitch constant over the whole contour.
    static std::vector<float> f0;
    f0.assign(9, bins);
    Trace t;
    // Both tables are prefilled with 9, a value no sine or cosine can take, so any entry the trace
    // writes stands out from the rest.
    t.sin.assign(std::size_t(size), 9.0f);
    t.cos.assign(std::size_t(size), 9.0f);
    // For a constant pitch of `bins` bins the period is 1024 / bins samples, e.g. 12.8 bins gives
    // 80 samples and an advance of 64 · 2π / 80 per hop.
    t.window = TraceFundamentalPhase(64, centre, 4, 1.0 / 64, PitchContour{f0, 8}, kPi / 1024, t.sin, t.cos, t.advance);
    return t;
}

// Expected lengths are 80 for an 80-sample period, 120 (six periods) for a 20-sample period, and
// 320 for a 320-sample period.
TEST(TraceFundamentalPhase, WindowsOfWholePeriodsAroundTheCentre)
{
    struct Case {
        float bins; // pitch
        int period; // samples
        int expected; // window length
    };
    // 80-sample period: one period within the hop; 20 samples: six; 320 samples: the window
    // grows past the hop until one period fits.
    for (const Case c : {Case{12.8f, 80, 80}, Case{51.2f, 20, 120}, Case{3.2f, 320, 320}}) {
        // Tables of 660 samples around centre 330 leave room for the longest window here, 320
        // samples, on both sides.
        const int centre = 330;
        const Trace t = TraceConstant(c.bins, 2 * centre, centre);
        EXPECT_EQ(t.window.Length, c.expected) << c.period;
        EXPECT_LE(t.window.Start, centre);
        EXPECT_GE(t.window.Start + t.window.Length - 1, centre);
        // The window must be centred on `centre` to within one sample, not merely contain it.
        EXPECT_LE(std::abs((t.window.Start + t.window.Length / 2) - centre), 1) << c.period;
        EXPECT_NEAR(t.advance, 64 * 2 * kPi / c.period, 1e-6) << c.period;
        // Phase is anchored at the centre, so the tables hold exactly sin 0 and cos 0 there.
        EXPECT_EQ(t.sin[std::size_t(centre)], 0.0f);
        EXPECT_EQ(t.cos[std::size_t(centre)], 1.0f);
        // Offsets on both sides of the centre, out to nearly a full hop, must follow phase 2π·d /
        // period.
        for (int d : {-40, -1, 1, 17, 63}) {
            const double theta = 2 * kPi * d / c.period;
            EXPECT_NEAR(t.sin[std::size_t(centre + d)], std::sin(theta), 1e-5) << d;
            EXPECT_NEAR(t.cos[std::size_t(centre + d)], std::cos(theta), 1e-5) << d;
        }
    }
}

// 1 bin gives a 1024-sample period, longer than the 302-sample tables, so the window is clamped to
// [0, 302) while the advance still uses the true period.
TEST(TraceFundamentalPhase, APitchBelowTheRangeNeverOutgrowsTheTables)
{
    // A period of 1024 samples in tables of 302: the window stops at their ends.
    const Trace t = TraceConstant(1.0f, 302, 151);
    EXPECT_EQ(t.window.Start, 0);
    EXPECT_EQ(t.window.Length, 302);
    EXPECT_NEAR(t.advance, 64 * 2 * kPi / 1024, 1e-6);
}

TEST(FillLevelEnvelope, LinearTowardTheNeighboursAndCutBelowZero)
{
    // Centre 20 at level 0.5 with neighbours 0.0 and 0.9 ten samples away. To the right the slope
    // is 0.04 per sample, giving 0.7 at 25 and an extrapolated 1.3 at 40. To the left it reaches 0
    // at 10 and would give −0.05 at 9, which is cut to 0.
    std::vector<float> e(41, -1.0f);
    FillLevelEnvelope(e, {0, 41}, 20, 0.5f, 0.0f, 0.9f, 10);
    EXPECT_FLOAT_EQ(e[20], 0.5f);
    EXPECT_FLOAT_EQ(e[25], 0.7f);
    EXPECT_FLOAT_EQ(e[40], 1.3f);
    EXPECT_FLOAT_EQ(e[15], 0.25f);
    EXPECT_FLOAT_EQ(e[10], 0.0f);
    EXPECT_FLOAT_EQ(e[9], 0.0f); // past the neighbour's centre the level would turn negative
    EXPECT_FLOAT_EQ(e[0], 0.0f);
    std::vector<float> part(41, -1.0f);
    // The range {18, 5} limits writes to indices 18..22, so 17 and 23 keep their −1 fill.
    FillLevelEnvelope(part, {18, 5}, 20, 0.5f, 0.5f, 0.5f, 10);
    EXPECT_EQ(part[17], -1.0f);
    EXPECT_EQ(part[23], -1.0f);
    EXPECT_FLOAT_EQ(part[18], 0.5f);
}

TEST(HarmonicTablesFast, MatchesTheDirectSinesAndCosinesTimesTheWeight)
{
    const int size = 37;
    const int count = 40;
    // Storage for `count` tables of `size` samples each, with table j starting at j·size; table 0
    // holds the fundamental and the rest start zeroed.
    std::vector<float> s(std::size_t(size * count)), c(s.size());
    std::vector<float> weight(std::size_t{size});
    for (int t = 0; t < size; ++t) {
        const double theta = 0.173 * (t - 18);
        s[std::size_t(t)] = float(std::sin(theta));
        c[std::size_t(t)] = float(std::cos(theta));
        // The weight changes with t, so a weight applied at the wrong sample would show up.
        weight[std::size_t(t)] = 0.5f + 0.02f * float(t);
    }
    // Table j must become weight · sin((j+1)θ) and weight · cos((j+1)θ), table 0 included, but
    // only for t from 3 through 35.
    HarmonicTablesFast(s.data(), c.data(), size, count, 3, 35, weight.data());
    for (int j = 0; j < count; ++j) {
        for (int t = 3; t <= 35; ++t) {
            const double theta = (j + 1) * 0.173 * (t - 18);
            const double w = weight[std::size_t(t)];
            ASSERT_NEAR(s[std::size_t(j * size + t)], w * std::sin(theta), 2e-5) << j << " " << t;
            ASSERT_NEAR(c[std::size_t(j * size + t)], w * std::cos(theta), 2e-5) << j << " " << t;
        }
        if (j > 0) {
            // Only the zero fill remains outside the range, so a write at index 2 would turn it
            // nonzero.
            EXPECT_EQ(s[std::size_t(j * size + 2)], 0.0f); // outside the range nothing is written
        }
    }
    // Table 0 keeps its raw, unweighted sine outside the range.
    EXPECT_EQ(s[2], float(std::sin(0.173 * (2 - 18)))); // nor is table 0 weighted there
}

// Lengths that leave a tail after the blocks of eight, and one shorter than a block.
TEST(FitHarmonic, RecoversBothWeightsAndSurvivesAHarmonicAtTheTop)
{
    for (const int n : {64, 61, 5}) {
        std::vector<float> y(static_cast<std::size_t>(n)), u(y.size()), v(y.size());
        for (int t = 0; t < n; ++t) {
            // The third harmonic of a 64-sample period, with phase 0 at t = 32.
            const double theta = 2 * kPi * 3 * (t - 32) / 64;
            u[std::size_t(t)] = float(0.8 * std::cos(theta));
            v[std::size_t(t)] = float(0.8 * std::sin(theta));
            // Written as A·u − B·v with A = 0.3 and B = −0.2, the convention the fit must recover.
            y[std::size_t(t)] = float(0.8 * (0.3 * std::cos(theta) - (-0.2) * std::sin(theta)));
        }
        const HarmonicFit fit = FitHarmonic(y.data(), u.data(), v.data(), 0, n);
        EXPECT_NEAR(fit.A, 0.3, 1e-5) << n;
        EXPECT_NEAR(fit.B, -0.2, 1e-5) << n;
        SubtractHarmonic(y.data(), u.data(), v.data(), 0, n, fit.A, fit.B);
        for (float r : y)
            EXPECT_NEAR(r, 0.0f, 1e-5) << n;

        // Half the sample rate with phase 0 at a sample: the sine is zero at every sample.
        for (int t = 0; t < n; ++t) {
            // θ is a multiple of π, so v holds only rounding-sized values and the sine part of the
            // fit is nearly singular. A must still come out 0.25, B exactly 0, and both finite.
            const double theta = kPi * (t - 32);
            u[std::size_t(t)] = float(0.8 * std::cos(theta));
            v[std::size_t(t)] = float(0.8 * std::sin(theta));
            y[std::size_t(t)] = 0.25f * u[std::size_t(t)];
        }
        const HarmonicFit top = FitHarmonic(y.data(), u.data(), v.data(), 0, n);
        EXPECT_TRUE(std::isfinite(top.A) && std::isfinite(top.B)) << n;
        EXPECT_NEAR(top.A, 0.25, 1e-5) << n;
        EXPECT_EQ(top.B, 0.0) << n;

        // A zero level: nothing to fit, no division by zero.
        std::fill(u.begin(), u.end(), 0.0f);
        std::fill(v.begin(), v.end(), 0.0f);
        const HarmonicFit none = FitHarmonic(y.data(), u.data(), v.data(), 0, n);
        EXPECT_EQ(none.A, 0.0) << n;
        EXPECT_EQ(none.B, 0.0) << n;
    }
}

// The shared pass gives what a subtraction followed by a fit gives, inside the window only.
TEST(SubtractAndFit, MatchesSubtractingThenFitting)
{
    // The fit covers samples 5 through 71, so samples 4 and 72 are checked as untouched.
    const int size = 80;
    const int first = 5;
    const int count = 67;
    std::vector<float> u1(size), v1(size), u2(size), v2(size), y(size);
    for (int t = 0; t < size; ++t) {
        const double theta = 0.11 * (t - 40);
        // A falling envelope keeps u and v from being unit-amplitude and orthogonal.
        const double e = 1.0 - 0.005 * t;
        u1[std::size_t(t)] = float(e * std::cos(theta));
        v1[std::size_t(t)] = float(e * std::sin(theta));
        u2[std::size_t(t)] = float(e * std::cos(2 * theta));
        v2[std::size_t(t)] = float(e * std::sin(2 * theta));
        // A second harmonic of −0.4·u2 + 0.3·v2, i.e. A = −0.4 and B = −0.3, plus a little
        // off-harmonic noise. Subtracting A = 0.69, B = −0.12 leaves a small residue of the first
        // harmonic.
        y[std::size_t(t)] = float(0.7 * u1[std::size_t(t)] + 0.1 * v1[std::size_t(t)] - 0.4 * u2[std::size_t(t)] +
                                  0.3 * v2[std::size_t(t)] + 0.01 * std::sin(1.7 * t));
    }
    std::vector<float> apart = y;
    SubtractHarmonic(apart.data(), u1.data(), v1.data(), first, count, 0.69, -0.12);
    const HarmonicFit expected = FitHarmonic(apart.data(), u2.data(), v2.data(), first, count);
    std::vector<float> fused = y;
    const HarmonicFit fit =
        SubtractAndFit(fused.data(), u1.data(), v1.data(), 0.69, -0.12, u2.data(), v2.data(), first, count);
    // The fused pass must be bit-identical to the two separate calls, in the signal and in both
    // weights.
    EXPECT_EQ(fused, apart);
    EXPECT_EQ(fit.A, expected.A);
    EXPECT_EQ(fit.B, expected.B);
    EXPECT_NEAR(fit.A, -0.4, 0.02);
    EXPECT_NEAR(fit.B, -0.3, 0.02);
    EXPECT_EQ(fused[first - 1], y[first - 1]);
    EXPECT_EQ(fused[first + count], y[first + count]);
}

TEST(NoiseLogSpectrum, BandsUpToTheLastBinIncludingHalfTheRate)
{
    const int n2 = 16;
    // Sixteen Hartley bins holding 1..16, so h[j] = j + 1.
    std::vector<float> h(n2);
    for (int j = 0; j < n2; ++j)
        h[std::size_t(j)] = float(j + 1);
    // Prefilled with 99 so an unwritten band would show. The six-band call must equal the first
    // six bands of the nine-band call.
    std::vector<float> all(9, 99.0f), part(6, 99.0f);
    NoiseLogSpectrum(h, 9, all); // bands 0 .. 8: the last one is half the rate
    NoiseLogSpectrum(h, 6, part); // bands 0 .. 5
    const float lnInv = std::log(1.0f / n2);
    // Band 0 and band 8 (half the rate) use a single bin: log h + log(1/16).
    EXPECT_NEAR(all[0], std::log(1.0f) + lnInv, 1e-5);
    EXPECT_NEAR(all[8], std::log(9.0f) + lnInv, 1e-5);
    for (int j = 1; j < 8; ++j) {
        const double a = h[std::size_t(n2 - j)], b = h[std::size_t(j)];
        // Inner bands combine h[j] and h[16−j] as half the log of their squared sum plus 2.27e-6,
        // scaled by 4/256.
        EXPECT_NEAR(all[std::size_t(j)], 0.5 * (std::log(a * a + b * b + 2.27e-6) + std::log(4.0 / (n2 * n2))), 1e-5);
    }
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(part[std::size_t(j)], all[std::size_t(j)]);
}

TEST(Phases, DeviationKeepsItsSignAndUnwrappingFollowsTheHarmonics)
{
    // The difference a − b is wrapped into (−π, π]: 0.25 − (1 + 4π) becomes −0.75, and 7 becomes 7
    // − 2π.
    EXPECT_NEAR(PhaseDeviation(1.0, 0.25), 0.75, 1e-12);
    EXPECT_NEAR(PhaseDeviation(0.25, 1.0 + 4 * kPi), -0.75, 1e-12);
    EXPECT_NEAR(PhaseDeviation(7.0, 0.0), 7.0 - 2 * kPi, 1e-12);

    std::vector<float> p = {float(2 * kPi - 0.1), float(-2 * kPi + 0.3), 5.9f, -0.2f, 3.0f};
    UnwrapAcrossHarmonics(p);
    // The first phase is wrapped on its own; each later one moves by whole turns to lie within π
    // of the previous one.
    EXPECT_NEAR(p[0], -0.1, 1e-5);
    EXPECT_LE(std::fabs(p[0]), kPi);
    for (std::size_t h = 1; h < p.size(); ++h)
        EXPECT_LE(std::fabs(p[h] - p[h - 1]), kPi + 1e-6) << h;
    EXPECT_NEAR(std::remainder(p[2] - 5.9, 2 * kPi), 0.0, 1e-5);
}

TEST(ClampValues, HoldsTheValuesInsideAndUpdatesOnlyOnAChange)
{
    tBSpline2Func s;
    s.SetUniform(4, 0, 10);
    s.Values = {-20.0f, -5.0f, 0.5f, -1.0f, -3.0f};
    s.Update();
    // −20 is raised to the lower limit and 0.5 lowered to 0; the other values already lie inside.
    ClampValues(s, -11.09034f, 0.0f);
    EXPECT_EQ(s.Values, (std::vector<float>{-11.09034f, -5.0f, 0.0f, -1.0f, -3.0f}));
    EXPECT_NEAR(s.Value(0), -11.09034, 1e-4); // coefficients follow the clamped values

    // Overwriting a coefficient detects any recomputation: a second clamp with nothing to change
    // must leave it alone.
    s.Coefficients[0].a0 = 42; // stale on purpose: an unchanged spline is not updated again
    ClampValues(s, -11.09034f, 0.0f);
    EXPECT_EQ(s.Coefficients[0].a0, 42);
}

TEST(KaiserWindow, SymmetricWithEndsAtOneOverI0OfBeta)
{
    const auto w = KaiserWindow(128);
    ASSERT_EQ(w.size(), 128u);
    for (std::size_t j = 0; j < 64; ++j)
        EXPECT_NEAR(w[j], w[127 - j], 1e-6) << j;
    // The ends equal 1 / I0(9), which ties the window's β to 9.
    EXPECT_NEAR(w[0], 1.0f / BesselI0(9.0f), 1e-7);
    EXPECT_GT(w[63], 0.99f);
    EXPECT_LE(w[63], 1.0f);
}

} // namespace
