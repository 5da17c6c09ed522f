/*
 * Tests the fitting routines of tBSpline2Func and the GaussSolve elimination they use. Each test
 * builds a spline with Make or SetUniform, samples a known curve into xs and ys, and runs
 * LeastSquaresFit, AdaptiveFit or FitBySearch on it. It then compares the fitted knots, values or
 * summed error with the source curve or with a plainer fit. The fits take ys by reference, and a
 * weighted fit leaves each sample multiplied by its weight, so tests pass copies. FitBySearch
 * draws from a seeded FitRandom, so the seed and the order of calls fix its result.
 */
#include "engine/bspline_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using vx::tBSpline2Func;

// SetKnotsAndValues takes the interval count, one less than the knots, and the tests give one
// value more than knots (7 knots, 8 values); Update runs before any Value call.
tBSpline2Func Make(std::vector<float> knots, std::vector<float> values)
{
    tBSpline2Func s;
    s.SetKnotsAndValues(int(knots.size()) - 1, knots, values);
    s.Update();
    return s;
}

// Knot positions sit at Knots[1..KnotCount], so the copy starts at index 1: 12 uniform intervals
// give 13 entries.
std::vector<float> KnotsOf(const tBSpline2Func& s)
{
    return std::vector<float>(s.Knots.begin() + 1, s.Knots.begin() + 1 + s.KnotCount);
}

// n evenly spaced points from lo to hi inclusive, so n must be at least 2; callers that need a
// single point build it by hand.
std::vector<float> Range(float lo, float hi, int n)
{
    std::vector<float> xs;
    for (int i = 0; i < n; ++i)
        xs.push_back(lo + (hi - lo) * float(i) / float(n - 1));
    return xs;
}

// Samples s at each x in order, giving the ys that a fit over the same knots should reproduce.
std::vector<float> SampleCurve(tBSpline2Func& s, const std::vector<float>& xs)
{
    std::vector<float> ys;
    for (float x : xs)
        ys.push_back(float(s.Value(x)));
    return ys;
}

// Sum of squared residuals, in double, so that fits with different knots can be ranked on the same
// data.
double SquaredError(tBSpline2Func& s, const std::vector<float>& xs, const std::vector<float>& ys)
{
    double sum = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = ys[i] - s.Value(xs[i]);
        sum += r * r;
    }
    return sum;
}

void ExpectStrictlyIncreasing(const std::vector<float>& v)
{
    for (std::size_t i = 1; i < v.size(); ++i)
        EXPECT_LT(v[i - 1], v[i]) << "positions " << i - 1 << " and " << i;
}

// A log-amplitude envelope over 513 bins: a floor with one narrow peak and a gentle slope.
std::vector<float> PeakedEnvelope(const std::vector<float>& xs)
{
    // A Gaussian bump of height 8 and width 6 bins at bin 90, over a floor of -9 falling 0.002 per
    // bin: at x = 90 the value is -9 + 8 - 0.18 = -1.18, and at x = 512 it is about -10.02.
    std::vector<float> ys;
    for (float x : xs)
        ys.push_back(float(-9.0 + 8.0 * std::exp(-std::pow((x - 90.0) / 6.0, 2)) - 0.002 * x));
    return ys;
}

// ---- GaussSolve ----

TEST(GaussSolve, SolvesAFullSystem)
{
    // x = (1, -2, 3, 0.5)
    std::vector<std::vector<float>> m{{2, 1, -1, 4, -1}, {-3, -1, 2, 1, 5.5f}, {-2, 1, 2, 0, 2}, {1, 5, 1, -2, -7}};
    // GaussSolve takes row pointers, each row holding the coefficients with the right-hand side
    // last, and reorders the pointers as it pivots; the rows themselves stay in place.
    std::vector<float*> rows;
    for (auto& r : m)
        rows.push_back(r.data());
    std::vector<float> x(4);
    // The second argument is the index of the last unknown, 3 for four unknowns, not their count.
    vx::GaussSolve(rows, 3, x);
    EXPECT_NEAR(x[0], 1, 1e-5);
    EXPECT_NEAR(x[1], -2, 1e-5);
    EXPECT_NEAR(x[2], 3, 1e-5);
    EXPECT_NEAR(x[3], 0.5, 1e-5);
    EXPECT_EQ(rows[0], m[1].data()); // largest first-column magnitude became the first pivot
}

// The rows are x + y = 3 and -x + y = 1, so both first-column magnitudes are 1; no swap happens,
// and the solution is x = 1, y = 2.
TEST(GaussSolve, EqualPivotMagnitudesKeepTheEarlierRow)
{
    std::vector<float> a{1, 1, 3}, b{-1, 1, 1};
    std::vector<float*> rows{a.data(), b.data()};
    std::vector<float> x(2);
    vx::GaussSolve(rows, 1, x);
    EXPECT_EQ(rows[0], a.data());
    EXPECT_EQ(rows[1], b.data());
    EXPECT_NEAR(x[0], 1, 1e-6);
    EXPECT_NEAR(x[1], 2, 1e-6);
}

TEST(GaussSolve, SingularSystemGivesFiniteNumbers)
{
    // The first column is all zero, so no pivot exists for the first unknown. Only finiteness is
    // checked, and an entry left at its prefilled -5 would also pass.
    std::vector<float> a{0, 1, 0, 2}, b{0, 0, 1, 3}, c{0, 2, 1, 7};
    std::vector<float*> rows{a.data(), b.data(), c.data()};
    std::vector<float> x(3, -5.0f);
    vx::GaussSolve(rows, 2, x);
    for (float v : x)
        EXPECT_TRUE(std::isfinite(v));
}

// Banded systems such as the fits build (with zeros that pivoting must move about): the banded
// work gives exactly what the full elimination gives.
TEST(GaussSolve, ABandedSolveMatchesTheFullOne)
{
    // A fixed seed, so every run builds the same matrices.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const int n : {1, 2, 3, 5, 20}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::vector<float>> m(std::size_t(n), std::vector<float>(std::size_t(n) + 1, 0.0f));
            for (int r = 0; r < n; ++r) {
                // Row r is nonzero only in columns r-2..r+2, the band the fits build. Every fourth
                // trial (trial % 4 == 3) zeroes the diagonal, so the elimination must swap rows to
                // find a pivot.
                for (int c = std::max(0, r - 2); c <= std::min(n - 1, r + 2); ++c)
                    m[std::size_t(r)][std::size_t(c)] = trial % 4 == 3 && c == r ? 0.0f : value(random);
                m[std::size_t(r)][std::size_t(n)] = value(random);
            }
            auto full = m;
            auto banded = m;
            std::vector<float*> fullRows, bandedRows;
            for (int r = 0; r < n; ++r) {
                fullRows.push_back(full[std::size_t(r)].data());
                bandedRows.push_back(banded[std::size_t(r)].data());
            }
            std::vector<float> x(static_cast<std::size_t>(n)), y(x.size());
            vx::GaussSolve(fullRows, n - 1, x);
            // The trailing 2 is the band half-width; the result must equal the full solve bit for
            // bit, since EXPECT_EQ is used and not a tolerance.
            vx::GaussSolve(bandedRows, n - 1, y, 2);
            EXPECT_EQ(x, y) << n << " unknowns, trial " << trial;
        }
    }
}

// ---- LeastSquaresFit ----

TEST(LeastSquaresFit, RecoversControlValuesOfASplineWithTheSameKnots)
{
    const std::vector<float> knots{0, 1.5f, 2, 4, 7, 7.5f, 10};
    // Both splines use the same 7 knots and 8 values, so the source curve lies inside the fit's
    // space, and least squares should give back its values.
    tBSpline2Func source = Make(knots, {2, -1, 3, 0.5f, -2, 4, 1, 0});
    // Samples on the knots themselves and between them.
    std::vector<float> xs = Range(0, 10, 81);
    // The grid step is 10/80 = 0.125, so each knot is already on the grid; sort and unique remove
    // the repeated positions.
    xs.insert(xs.end(), knots.begin(), knots.end());
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<float> ys = SampleCurve(source, xs);

    tBSpline2Func fit = Make(knots, std::vector<float>(8, 0.0f));
    fit.LeastSquaresFit(xs, ys);
    for (int i = 0; i < fit.ValueCount; ++i)
        EXPECT_NEAR(fit.Values[i], source.Values[i], 2e-4) << "value " << i;
    EXPECT_EQ(KnotsOf(fit), knots);
    EXPECT_EQ(fit.IntervalHint, 1); // ends with Update
}

TEST(LeastSquaresFit, WeightsScaleTheCallersSamples)
{
    // The curve stays within its values -1..3, so the weights (y + 14)/2 stay between 6.5 and 8.5
    // and are all positive.
    const std::vector<float> knots{0, 3, 6, 9};
    tBSpline2Func source = Make(knots, {1, 2, -1, 0.5f, 3});
    const std::vector<float> xs = Range(0, 9, 40);
    const std::vector<float> ys = SampleCurve(source, xs);
    std::vector<float> ws;
    for (float y : ys)
        ws.push_back((y + 14) / 2);

    // LeastSquaresFit overwrites its ys with ys times ws, so a copy is passed and then checked
    // exactly against that product.
    std::vector<float> weighted = ys;
    tBSpline2Func fit = Make(knots, std::vector<float>(5, 0.0f));
    fit.LeastSquaresFit(xs, weighted, ws);
    for (std::size_t i = 0; i < ys.size(); ++i)
        EXPECT_EQ(weighted[i], ys[i] * ws[i]);
    // An exact fit stays exact under any weights.
    for (int i = 0; i < fit.ValueCount; ++i)
        EXPECT_NEAR(fit.Values[i], source.Values[i], 2e-4) << "value " << i;
}

TEST(LeastSquaresFit, SamplesOutsideTheKnotsJoinTheEndIntervals)
{
    // The knots span 2..6 while the samples span 0..8; the samples outside fall into the end
    // intervals, whose quadratics continue past the knots, so the source values are still
    // recovered.
    tBSpline2Func source = Make({2, 4, 6}, {1, -1, 2, 0});
    const std::vector<float> xs = Range(0, 8, 33); // beyond both end knots
    std::vector<float> ys = SampleCurve(source, xs);
    tBSpline2Func fit = Make({2, 4, 6}, {0, 0, 0, 0});
    fit.LeastSquaresFit(xs, ys);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(fit.Values[i], source.Values[i], 2e-4) << "value " << i;
}

TEST(LeastSquaresFit, MismatchedLengthsAreRefused)
{
    // A default spline with two xs and one y: the length check throws std::invalid_argument.
    tBSpline2Func s;
    std::vector<float> xs{0, 1}, ys{0};
    EXPECT_THROW(s.LeastSquaresFit(xs, ys), std::invalid_argument);
}

// ---- AdaptiveFit ----

TEST(AdaptiveFit, OneIntervalIsExactlyLeastSquares)
{
    // A default spline has one interval and no interior knot to move, so AdaptiveFit must match
    // LeastSquaresFit exactly in values, knots and the overwritten ys.
    const std::vector<float> xs = Range(0, 1, 30);
    std::vector<float> ys;
    for (float x : xs)
        ys.push_back(std::sin(5 * x));
    const std::vector<float> ws(xs.size(), 1.5f);
    std::vector<float> y1 = ys, y2 = ys;
    tBSpline2Func a, b;
    a.AdaptiveFit(xs, y1, ws);
    b.LeastSquaresFit(xs, y2, ws);
    EXPECT_EQ(a.Values, b.Values);
    EXPECT_EQ(KnotsOf(a), KnotsOf(b));
    EXPECT_EQ(y1, y2);
}

TEST(AdaptiveFit, KeepsEndKnotsMovesInteriorInOrderAndBeatsUniformKnots)
{
    const std::vector<float> xs = Range(0, 512, 513);
    const std::vector<float> ys = PeakedEnvelope(xs);

    tBSpline2Func uniform;
    // Both fits start from 12 equal intervals of 512/12 = 42.67 bins, so the adaptive one is
    // compared with the same knot count.
    uniform.SetUniform(12, 0, 512);
    std::vector<float> yu = ys;
    uniform.LeastSquaresFit(xs, yu);

    tBSpline2Func adaptive;
    adaptive.SetUniform(12, 0, 512);
    std::vector<float> ya = ys;
    adaptive.AdaptiveFit(xs, ya);

    const auto knots = KnotsOf(adaptive);
    ASSERT_EQ(knots.size(), 13u);
    EXPECT_EQ(knots.front(), 0.0f);
    EXPECT_EQ(knots.back(), 512.0f);
    ExpectStrictlyIncreasing(knots);
    EXPECT_NE(knots, KnotsOf(uniform));

    // Errors are measured against the untouched ys; the adaptive fit must at least halve the
    // uniform fit's squared error.
    const double eu = SquaredError(uniform, xs, ys);
    const double ea = SquaredError(adaptive, xs, ys);
    EXPECT_LT(ea, 0.5 * eu) << "adaptive " << ea << ", uniform " << eu;
    // The peak pulls knots toward it: more knots within 60 bins of it than uniform spacing gives.
    const auto nearPeak = std::count_if(knots.begin(), knots.end(), [](float k) { return std::fabs(k - 90) < 60; });
    // Uniform knots at 42.67, 85.33 and 128 give three within 60 bins of bin 90, so four or more
    // means at least one knot moved toward the peak.
    EXPECT_GE(nearPeak, 4);
}

TEST(AdaptiveFit, WeightedFitScalesCallersSamplesAndKeepsKnotsOrdered)
{
    const std::vector<float> xs = Range(0, 512, 513);
    std::vector<float> ys = PeakedEnvelope(xs);
    const std::vector<float> original = ys;
    std::vector<float> ws;
    // The envelope runs from about -10.02 to -1.18, so these weights run from about 1.99 to 6.41.
    for (float y : ys)
        ws.push_back((y + 14) / 2);
    tBSpline2Func s;
    s.SetUniform(20, 0, 512);
    s.AdaptiveFit(xs, ys, ws);
    for (std::size_t i = 0; i < ys.size(); ++i)
        ASSERT_EQ(ys[i], original[i] * ws[i]);
    const auto knots = KnotsOf(s);
    EXPECT_EQ(knots.front(), 0.0f);
    EXPECT_EQ(knots.back(), 512.0f);
    ExpectStrictlyIncreasing(knots);
    // Measured against the unweighted envelope, because ys now holds the weighted samples.
    EXPECT_LT(SquaredError(s, xs, original), 1.0);
}

TEST(AdaptiveFit, AnySampleCountLeavesKnotsOrderedAndValuesFinite)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0, 1);
    // Interval counts 2..16 with every sample count from 1 up to 2*intervals + 12, including fewer
    // samples than values. Random ys must still leave the end knots pinned, the knots ordered and
    // every value finite.
    for (int intervals : {2, 3, 6, 16}) {
        for (int n = 1; n <= 2 * intervals + 12; ++n) {
            const std::vector<float> xs = n == 1 ? std::vector<float>{3} : Range(0, 100, n);
            std::vector<float> ys;
            for (int i = 0; i < n; ++i)
                ys.push_back(noise(rng));
            tBSpline2Func s;
            s.SetUniform(intervals, 0, 100);
            s.AdaptiveFit(xs, ys);
            const auto knots = KnotsOf(s);
            EXPECT_EQ(knots.front(), 0.0f);
            EXPECT_EQ(knots.back(), 100.0f);
            ExpectStrictlyIncreasing(knots);
            for (float v : s.Values)
                ASSERT_TRUE(std::isfinite(v)) << "intervals " << intervals << ", n " << n;
        }
    }
}

TEST(AdaptiveFit, UnfittableSamplesEndAndKeepTheStartingKnots)
{
    const std::vector<float> xs = Range(0, 64, 65);
    // All-NaN samples give errors that never compare lower, so AdaptiveFit must return with the 9
    // starting knots and the 10 zero values of SetUniform(8, 0, 64) unchanged.
    std::vector<float> ys(xs.size(), std::numeric_limits<float>::quiet_NaN());
    tBSpline2Func s;
    s.SetUniform(8, 0, 64);
    const auto before = KnotsOf(s);
    s.AdaptiveFit(xs, ys); // must return: nothing ever improves
    EXPECT_EQ(KnotsOf(s), before);
    EXPECT_EQ(s.Values, std::vector<float>(10, 0.0f));
}

TEST(AdaptiveFit, ExactlyRepresentableCurveStaysExact)
{
    // A curve on 4 uniform intervals over 0..64 with arbitrary values; starting from those same
    // knots, AdaptiveFit can represent it exactly, so the residual stays under 1e-6.
    tBSpline2Func source = Make({0, 16, 32, 48, 64}, {-3, -1, -6, -2, -4, -5});
    const std::vector<float> xs = Range(0, 64, 65);
    std::vector<float> ys = SampleCurve(source, xs);
    const std::vector<float> original = ys;
    tBSpline2Func s;
    s.SetUniform(4, 0, 64);
    s.AdaptiveFit(xs, ys);
    EXPECT_LT(SquaredError(s, xs, original), 1e-6);
}

// ---- FitError and FitBySearch ----

TEST(FitError, SumsAbsoluteErrorsAfterUpdate)
{
    // Values is overwritten after Make without Update, so FitError must refresh the coefficients
    // itself. Against the constant 1 the sum is |2-1| + |0.5-1| + |-1-1| = 3.5.
    tBSpline2Func s = Make({0, 10}, {0, 0, 0});
    s.Values = {1, 1, 1}; // written directly, coefficients stale
    const std::vector<float> xs{0, 5, 10}, ys{2, 0.5f, -1};
    EXPECT_FLOAT_EQ(s.FitError(xs, ys), 1 + 0.5f + 2);
}

struct Stroke {
    std::vector<float> xs, ys;
};

// A freehand stroke over frames 12..52 of a contour: densified to half-frame steps.
Stroke ContourStroke(float phase)
{
    // 81 samples at 12, 12.5, ..., 52: a sine of period 12π frames plus a step of 0.8 after frame
    // 30.
    Stroke s;
    for (float x = 12; x <= 52; x += 0.5f) {
        s.xs.push_back(x);
        s.ys.push_back(float(1.5 + 1.2 * std::sin(x / 6.0 + phase) + (x > 30 ? 0.8 : 0.0)));
    }
    return s;
}

tBSpline2Func Contour()
{
    // Ten intervals over 0..80, with knots every 8 and 12 values rising 1.0, 1.1, ..., 2.1, all
    // inside the 0.1..10 bounds the searches use.
    tBSpline2Func s;
    s.SetUniform(10, 0, 80);
    for (int i = 0; i < s.ValueCount; ++i)
        s.Values[i] = 1.0f + 0.1f * float(i);
    s.Update();
    return s;
}

TEST(FitBySearch, NeverEndsAboveItsStartAndKeepsBounds)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        for (float phase : {0.0f, 1.3f, 2.9f}) {
            const Stroke stroke = ContourStroke(phase);
            // With steps larger than everything no trial can move: that is the starting state.
            tBSpline2Func start = Contour();
            vx::FitRandom r0(seed);
            start.FitBySearch(stroke.xs, stroke.ys, 1e9f, 0.1f, 10, 1e9f, r0);
            const float startError = start.FitError(stroke.xs, stroke.ys);

            tBSpline2Func s = Contour();
            vx::FitRandom random(seed);
            // After the samples come the minimum knot spacing 0.4, the value bounds 0.1..10, the
            // value step 0.01 and the random source.
            s.FitBySearch(stroke.xs, stroke.ys, 0.4f, 0.1f, 10, 0.01f, random);
            const float error = s.FitError(stroke.xs, stroke.ys);
            EXPECT_LE(error, startError) << "seed " << seed << " phase " << phase;
            EXPECT_LT(error, 0.5f * startError) << "seed " << seed << " phase " << phase;
            for (float v : s.Values) {
                EXPECT_GE(v, 0.1f);
                EXPECT_LE(v, 10.0f);
            }
        }
    }
}

TEST(FitBySearch, ClampsValuesToTheirBounds)
{
    const Stroke stroke = ContourStroke(0.4f);
    std::vector<float> ys;
    for (float y : stroke.ys)
        ys.push_back(y * 4 - 6); // runs far past both bounds
    tBSpline2Func s = Contour();
    vx::FitRandom random(9);
    // The scaled stroke spans about -4.8 to 8 against bounds 0.5..3, so values keep pressing on
    // both bounds, and each must end inside them.
    s.FitBySearch(stroke.xs, ys, 0.4f, 0.5f, 3, 0.01f, random);
    for (int v = 0; v < s.ValueCount; ++v) {
        EXPECT_GE(s.Values[v], 0.5f) << v;
        EXPECT_LE(s.Values[v], 3.0f) << v;
    }
}

TEST(FitBySearch, OnlyFreeKnotsAndTheirValuesChange)
{
    const Stroke stroke = ContourStroke(0.7f); // x 12..52 on knots 0, 8, ..., 80
    tBSpline2Func before = Contour();
    tBSpline2Func s = Contour();
    vx::FitRandom random(5);
    const float minKnotStep = 0.75f; // stroke samples are 0.5 apart
    s.FitBySearch(stroke.xs, stroke.ys, minKnotStep, 0.1f, 10, 0.01f, random);

    // The stroke lies in intervals 2 (8..16) to 7 (48..56): knots 3..7 free, values 2..7 adjustable.
    for (int k : {1, 2, 8, 9, 10, 11})
        EXPECT_EQ(s.Knots[k], before.Knots[k]) << "knot " << k;
    for (int v : {0, 1, 8, 9, 10, 11})
        EXPECT_EQ(s.Values[v], before.Values[v]) << "value " << v;
    ExpectStrictlyIncreasing(KnotsOf(s));
    // Moved knots stay within the stroke's x range 12..52 and at least minKnotStep apart, allowing
    // 1e-5 for rounding; the spacing check starts at knot 4 because knot 2 is fixed.
    for (int k = 3; k <= 7; ++k) {
        EXPECT_GE(s.Knots[k], 12.0f);
        EXPECT_LE(s.Knots[k], 52.0f);
    }
    for (int k = 4; k <= 7; ++k)
        EXPECT_GE(s.Knots[k] - s.Knots[k - 1], minKnotStep - 1e-5f) << "knot " << k;
}

TEST(FitBySearch, StrokeInsideOneIntervalStepsOnlyItsValues)
{
    tBSpline2Func before = Contour();
    tBSpline2Func s = Contour();
    std::vector<float> xs, ys;
    // 21 samples from 33 to 38 in quarter steps, all inside 32..40, on a line from 2.0 to 3.5.
    for (float x = 33; x <= 38; x += 0.25f) { // inside interval 5 (32..40)
        xs.push_back(x);
        ys.push_back(2.0f + 0.3f * (x - 33));
    }
    // The mean of the evenly spaced line is 2.75, the point from which the value search is
    // expected to step.
    double mean = 0;
    for (float y : ys)
        mean += y;
    mean /= double(ys.size());
    const float step = 0.03f;
    vx::FitRandom random(1);
    s.FitBySearch(xs, ys, 0.5f, 0.1f, 10, step, random);

    // Neither knots nor any value other than Values[5] may change when the stroke touches only one
    // interval.
    EXPECT_EQ(KnotsOf(s), KnotsOf(before));
    for (int v = 0; v < s.ValueCount; ++v) {
        if (v == 5)
            continue;
        EXPECT_EQ(s.Values[v], before.Values[v]) << "value " << v;
    }
    // From the stroke mean in whole steps of twice the value step.
    const double steps = (s.Values[5] - mean) / (2 * step);
    EXPECT_NEAR(steps, std::round(steps), 1e-3);
    EXPECT_LT(s.FitError(xs, ys), before.FitError(xs, ys));
}

TEST(FitBySearch, SameSeedGivesSameCurve)
{
    const Stroke stroke = ContourStroke(2.0f);
    // Two identical curves and two generators with the same seed must give identical knots and
    // values.
    tBSpline2Func a = Contour(), b = Contour();
    vx::FitRandom ra(77), rb(77);
    a.FitBySearch(stroke.xs, stroke.ys, 0.4f, 0.1f, 10, 0.01f, ra);
    b.FitBySearch(stroke.xs, stroke.ys, 0.4f, 0.1f, 10, 0.01f, rb);
    EXPECT_EQ(KnotsOf(a), KnotsOf(b));
    EXPECT_EQ(a.Values, b.Values);
}

TEST(FitBySearch, ZeroValueStepEnds)
{
    const Stroke stroke = ContourStroke(1.0f);
    tBSpline2Func s = Contour();
    vx::FitRandom random(3);
    // A zero or negative value step must return without disturbing knot order; the same generator
    // serves both calls.
    s.FitBySearch(stroke.xs, stroke.ys, 0.4f, 0.1f, 10, 0.0f, random);
    s.FitBySearch(stroke.xs, stroke.ys, 0.4f, 0.1f, 10, -1.0f, random);
    ExpectStrictlyIncreasing(KnotsOf(s));
}

} // namespace
