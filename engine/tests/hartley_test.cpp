/*
 * Tests thartly, a power-of-two Hartley transform, against a direct double-precision O(n²) sum. It
 * also checks that transforming twice returns n times the input and that bin pairs give twice the
 * Fourier power. Exact results for an impulse and a constant, overlapping source and destination,
 * the precomputed tables and the handling of bad sizes are covered as well.
 */
#include "engine/hartley.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using vx::thartly;

// Evaluates H[k] = Σ x[m]·cas(2πmk/n) in double. Reducing m·k modulo n lets one cas table of n
// entries serve every product.
std::vector<double> DirectHartley(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    std::vector<double> cas(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double a = 2 * std::numbers::pi * double(j) / double(n);
        cas[j] = std::cos(a) + std::sin(a);
    }
    std::vector<double> h(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0;
        for (std::size_t m = 0; m < n; ++m)
            sum += x[m] * cas[(m * k) % n];
        h[k] = sum;
    }
    return h;
}

// A fixed seed gives the same uniform noise in [−scale, scale] on every run.
std::vector<float> Noise(int n, unsigned seed, float scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pick(-scale, scale);
    std::vector<float> x(n);
    for (auto& v : x)
        v = pick(rng);
    return x;
}

float MaxAbs(const std::vector<float>& x)
{
    float m = 0;
    for (float v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

class HartleySizes : public testing::TestWithParam<int> {};

TEST_P(HartleySizes, MatchesDirectTransform)
{
    const int n = GetParam();
    thartly t(n);
    const auto x = Noise(n, unsigned(n), 3.0f);
    const auto expected = DirectHartley(x);
    std::vector<float> out(n);
    t.Transform(x, out);
    // Rounding error grows with both the size and the amplitude, so the tolerance scales with
    // both.
    const double tolerance = 1e-6 * n * MaxAbs(x);
    double worst = 0;
    for (int k = 0; k < n; ++k)
        worst = std::max(worst, std::fabs(out[k] - expected[k]));
    EXPECT_LE(worst, tolerance) << "N=" << n;
}

// The Hartley transform is its own inverse up to a factor of n.
TEST_P(HartleySizes, TransformingTwiceGivesNTimesInput)
{
    const int n = GetParam();
    thartly t(n);
    const auto x = Noise(n, 99u + unsigned(n), 1.0f);
    std::vector<float> y = x;
    t.Transform(y, y); // in place
    t.Transform(y, y);
    // Two passes of single-precision rounding, the second on values about sqrt(N) times larger.
    const double tolerance = 1e-5 * n * MaxAbs(x);
    for (int k = 0; k < n; ++k)
        ASSERT_NEAR(y[k], double(n) * x[k], tolerance) << "N=" << n << " k=" << k;
}

// For a real input, H[k]² + H[n−k]² = 2·|X[k]|², where X is the Fourier transform.
TEST_P(HartleySizes, SumsOfSquaresAreTwiceTheFourierPower)
{
    const int n = GetParam();
    thartly t(n);
    const auto x = Noise(n, 5u * unsigned(n), 1.0f);
    std::vector<float> h(n);
    t.Transform(x, h);
    for (int k : {1, n / 8, n / 4 + 1, n / 2 - 1}) {
        double re = 0, im = 0;
        for (int m = 0; m < n; ++m) {
            // The product m·k is reduced modulo n before becoming an angle, so the angle stays
            // below 2π.
            const double a = 2 * std::numbers::pi * double((std::int64_t(m) * k) % n) / n;
            re += x[m] * std::cos(a);
            im -= x[m] * std::sin(a);
        }
        const double power = re * re + im * im;
        const double sum = double(h[k]) * h[k] + double(h[n - k]) * h[n - k];
        EXPECT_NEAR(sum, 2 * power, 1e-4 * (1 + 2 * power)) << "N=" << n << " k=" << k;
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, HartleySizes, testing::Values(8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096));

TEST(Hartley, ImpulseGivesAllOnes)
{
    for (int n : {8, 64, 4096}) {
        thartly t(n);
        // The output is prefilled with −7 so every bin must be overwritten with exactly 1.
        std::vector<float> x(n, 0.0f), out(n, -7.0f);
        x[0] = 1;
        t.Transform(x, out);
        EXPECT_EQ(out, std::vector<float>(n, 1.0f)) << "N=" << n;
    }
}

TEST(Hartley, ConstantGivesNAtBinZero)
{
    for (int n : {8, 512, 4096}) {
        thartly t(n);
        std::vector<float> out(n);
        t.Transform(std::vector<float>(n, 1.0f), out);
        EXPECT_EQ(out[0], float(n));
        for (int k = 1; k < n; ++k)
            ASSERT_NEAR(out[k], 0.0, 1e-6 * n) << "N=" << n << " k=" << k;
    }
}

// The destination starts five samples into the same buffer as the source, and the result must
// still match a separate-buffer transform.
TEST(Hartley, OverlappingSourceAndDestination)
{
    const int n = 64;
    thartly t(n);
    const auto x = Noise(n, 3, 1.0f);
    std::vector<float> expected(n);
    t.Transform(x, expected);
    std::vector<float> buffer(n + 5, 0.0f);
    std::copy(x.begin(), x.end(), buffer.begin());
    t.Transform(std::span(buffer).first(n), std::span(buffer).subspan(5, n));
    EXPECT_EQ(std::vector<float>(buffer.begin() + 5, buffer.end()), expected);
}

TEST(Hartley, TablesForSize)
{
    thartly t(16);
    EXPECT_EQ(t.Size, 16);
    EXPECT_EQ(t.QuarterSize, 4);
    EXPECT_EQ(t.Log2Size, 4);
    // Powers of two up to the size, and the 4-bit bit reversal of indices 0..15.
    EXPECT_EQ(t.Powers, (std::vector<std::uint16_t>{1, 2, 4, 8, 16}));
    EXPECT_EQ(t.BitReverse, (std::vector<std::uint16_t>{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}));
    // The quarter-size tables hold sine and cosine of (j+1)·2π/16 for j = 0..3.
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(t.SinTable[j], std::sin((j + 1) * 2 * std::numbers::pi / 16), 1e-6);
        EXPECT_NEAR(t.CosTable[j], std::cos((j + 1) * 2 * std::numbers::pi / 16), 1e-6);
    }
    EXPECT_EQ(t.WorkA.size(), 16u);
    EXPECT_EQ(t.WorkB.size(), 16u);
}

TEST(Hartley, SizeChangesAndRefusals)
{
    thartly t(4096);
    // 2 is refused without throwing: the size becomes 0, the tables are emptied, and Transform
    // then leaves its output untouched.
    t.SetSize(2);
    EXPECT_EQ(t.Size, 0);
    EXPECT_TRUE(t.SinTable.empty());
    EXPECT_TRUE(t.BitReverse.empty());
    std::vector<float> x(8, 1.0f), y(8, 5.0f);
    t.Transform(x, y); // no size, nothing happens
    EXPECT_EQ(y, std::vector<float>(8, 5.0f));

    t.SetSize(8);
    t.Transform(x, y);
    EXPECT_EQ(y[0], 8.0f);
    // Once sized to 8, a seven-sample input, a size that is not a power of two, and 65536 all
    // throw.
    EXPECT_THROW(t.Transform(std::span(x).first(7), y), std::invalid_argument);
    EXPECT_THROW(t.SetSize(12), std::invalid_argument);
    EXPECT_THROW(t.SetSize(65536), std::invalid_argument);
}

} // namespace
