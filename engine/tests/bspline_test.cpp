/*
 * Tests the tBSpline2Func quadratic B-spline itself: evaluation, knot editing, the setters,
 * copying, the binary buffer format, and how UserErrorText reports errors. Value is checked
 * against Reference, an evaluation straight from the B-spline basis, and against the per-interval
 * Coefficients that Update computes; editing tests compare whole splines with ExpectSameSpline.
 * Knots are read 1-based as Knots[1..KnotCount], with KnotCount + 1 values. ExpectThrows catches
 * only EMathError and compares its exact text.
 */
#include "engine/bspline.h"
#include "engine/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vx::EMathError;
using vx::tBSpline2Func;

// The curve straight from its B-spline definition, in double, independent of the coefficients.
double Reference(const tBSpline2Func& s, double x)
{
    // The scan picks the interval i with x between Knots[i] and Knots[i+1]; x before the first or
    // past the last knot uses the end interval. Clamping repeats each end knot, so at the first
    // knot the curve equals Values[0], and at the last it equals Values[KnotCount].
    const int k = s.KnotCount;
    auto knot = [&](int i) { return double(s.Knots[std::clamp(i, 1, k)]); };
    int i = 1;
    while (i < k - 1 && x > knot(i + 1))
        ++i;
    const double t0 = knot(i - 1), t1 = knot(i), t2 = knot(i + 1), t3 = knot(i + 2);
    const double p0 = s.Values[i - 1], p1 = s.Values[i], p2 = s.Values[i + 1];
    return p0 * (t2 - x) * (t2 - x) / ((t2 - t0) * (t2 - t1)) +
           p1 * ((x - t0) * (t2 - x) / ((t2 - t0) * (t2 - t1)) + (t3 - x) * (x - t1) / ((t3 - t1) * (t2 - t1))) +
           p2 * (x - t1) * (x - t1) / ((t3 - t1) * (t2 - t1));
}

// Takes the interval count, one less than the knots, then runs Update so that Value works on fresh
// coefficients.
tBSpline2Func Make(std::vector<float> knots, std::vector<float> values)
{
    tBSpline2Func s;
    s.SetKnotsAndValues(int(knots.size()) - 1, knots, values);
    s.Update();
    return s;
}

// Seven knots, uneven spacing, values with a peak and a dip.
tBSpline2Func Sample() { return Make({0, 1, 2.5f, 3, 5, 6, 9}, {1, -2, 4, 0.5f, 3, -1, 2, 0}); }

// n is the number of steps, so Grid(0, 9, 900) gives 901 points 0.01 apart.
std::vector<float> Grid(float lo, float hi, int n)
{
    std::vector<float> xs;
    for (int i = 0; i <= n; ++i)
        xs.push_back(lo + (hi - lo) * float(i) / float(n));
    return xs;
}

// Passes only if f throws EMathError with exactly this text; returning normally fails, and other
// exception types are not caught here.
void ExpectThrows(const std::function<void()>& f, const std::string& text)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected \"" << text << "\"";
    } catch (const EMathError& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// Counts, knots and values are compared exactly; coefficients and IntervalHint are not compared.
void ExpectSameSpline(const tBSpline2Func& a, const tBSpline2Func& b)
{
    EXPECT_EQ(a.KnotCount, b.KnotCount);
    EXPECT_EQ(a.ValueCount, b.ValueCount);
    EXPECT_EQ(a.Intervals, b.Intervals);
    EXPECT_EQ(std::vector<float>(a.Knots.begin() + 1, a.Knots.begin() + 1 + a.KnotCount),
              std::vector<float>(b.Knots.begin() + 1, b.Knots.begin() + 1 + b.KnotCount));
    EXPECT_EQ(a.Values, b.Values);
}

TEST(BSplineCurve, NewSplineIsZeroOnUnitInterval)
{
    // The default spline has one interval 0..1 and three zero values, and its IntervalHint is 0
    // until Update sets it to 1.
    tBSpline2Func s;
    EXPECT_EQ(s.KnotCount, 2);
    EXPECT_EQ(s.ValueCount, 3);
    EXPECT_EQ(s.Intervals, 1);
    EXPECT_EQ(s.IntervalHint, 0);
    EXPECT_EQ(s.Knots[1], 0.0f);
    EXPECT_EQ(s.Knots[2], 1.0f);
    s.Update();
    EXPECT_EQ(s.IntervalHint, 1);
    for (float x : {0.0f, 0.25f, 1.0f})
        EXPECT_EQ(s.Value(x), 0.0);
}

TEST(BSplineCurve, SetUniformMakesEvenKnotsAndZeroValues)
{
    tBSpline2Func s = Sample();
    // Takes the interval count: 4 intervals over 0..8 give 5 knots and 6 zero values, replacing
    // Sample's knots and values.
    s.SetUniform(4, 0, 8);
    EXPECT_EQ(s.KnotCount, 5);
    EXPECT_EQ(std::vector<float>(s.Knots.begin() + 1, s.Knots.begin() + 6), (std::vector<float>{0, 2, 4, 6, 8}));
    EXPECT_EQ(s.Values, std::vector<float>(6, 0.0f));
    // The last knot is set exactly even when the accumulated step would miss it.
    s.SetUniform(3, 0, 1);
    EXPECT_EQ(s.Knots[4], 1.0f);
    EXPECT_EQ(s.Knots[2], 1.0f / 3.0f);
}

TEST(BSplineCurve, TwoKnotsMakeQuadraticBezier)
{
    struct Case {
        float a, b, p, q, r;
    };
    for (const Case c :
         {Case{0, 1, 0, 1, 0}, Case{-3, 5, 2, -4, 7}, Case{10, 10.5f, 1, 1, 1}, Case{0, 512, -11, 0, -3}}) {
        // With two knots, the curve is p(1-u)² + 2q·u(1-u) + r·u² for u in [0, 1] across a..b, so
        // at u = 1/2 it is (p + 2q + r)/4; for 0, 1, 0 that is 0.5.
        tBSpline2Func s = Make({c.a, c.b}, {c.p, c.q, c.r});
        EXPECT_FLOAT_EQ(float(s.Value(c.a)), c.p);
        EXPECT_FLOAT_EQ(float(s.Value(c.b)), c.r);
        EXPECT_NEAR(s.Value((c.a + c.b) / 2), (c.p + 2 * c.q + c.r) / 4, 1e-5 * (1 + std::fabs(c.q)));
    }
}

TEST(BSplineCurve, ValueMatchesTheBSplineDefinitionEverywhere)
{
    tBSpline2Func s = Sample();
    // Seeded draws over -2..11 reach past both end knots, 0 and 9.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pick(-2, 11);
    // Random order exercises the interval hint in both directions.
    for (int i = 0; i < 2000; ++i) {
        const float x = pick(rng);
        ASSERT_NEAR(s.Value(x), Reference(s, x), 1e-4) << "x=" << x;
    }
    EXPECT_NEAR(s.Value(s.Knots[1]), s.Values[0], 1e-6);
    EXPECT_NEAR(s.Value(s.Knots[s.KnotCount]), s.Values[s.KnotCount], 1e-6);
}

TEST(BSplineCurve, SlopeIsContinuousAtInteriorKnotsAndCurveStaysInValueRange)
{
    tBSpline2Func s = Sample();
    // Coefficients[i-2] holds interval i-1 as a0 + a1·t + a2·t², with t counted from Knots[i-1].
    // At t = h, the interval width, it must meet the next interval's a0, and its slope a1 + 2·a2·h
    // must meet the next a1.
    for (int i = 2; i < s.KnotCount; ++i) {
        const auto& left = s.Coefficients[i - 2];
        const auto& right = s.Coefficients[i - 1];
        const double h = double(s.Knots[i]) - s.Knots[i - 1];
        EXPECT_NEAR(left.a0 + left.a1 * h + left.a2 * h * h, right.a0, 1e-4) << "knot " << i;
        EXPECT_NEAR(left.a1 + 2 * left.a2 * h, right.a1, 1e-4) << "knot " << i;
    }
    // Each point mixes three values with non-negative weights that sum to one, so the curve stays
    // between the smallest and largest value.
    const auto [lo, hi] = std::minmax_element(s.Values.begin(), s.Values.end());
    for (float x : Grid(0, 9, 900)) {
        const double y = s.Value(x);
        EXPECT_GE(y, *lo - 1e-5);
        EXPECT_LE(y, *hi + 1e-5);
    }
}

TEST(BSplineCurve, OutsideTheKnotsTheEndQuadraticsContinue)
{
    tBSpline2Func s = Sample();
    // Past the ends Value keeps the first quadratic, with t counted from Knots[1], and the last,
    // with t counted from Knots[KnotCount-1], the last interval's left knot.
    const auto& first = s.Coefficients.front();
    const auto& last = s.Coefficients.back();
    for (float x : {-1.0f, -0.25f}) {
        const double t = x - s.Knots[1];
        EXPECT_NEAR(s.Value(x), first.a0 + first.a1 * t + first.a2 * t * t, 1e-5);
    }
    for (float x : {9.5f, 12.0f}) {
        const double t = x - s.Knots[s.KnotCount - 1];
        EXPECT_NEAR(s.Value(x), last.a0 + last.a1 * t + last.a2 * t * t, 1e-4);
    }
}

TEST(BSplineCurve, ControlAndKnotPoints)
{
    // The end control points sit on the end knots, and inner point i sits midway between Knots[i]
    // and Knots[i+1]. Knot indices start at 1, so GetKnotPoint(0) throws, as does a control index
    // past KnotCount.
    tBSpline2Func s = Sample();
    vx::SplinePoint p;
    s.GetControlPoint(0, p);
    EXPECT_EQ(p.X, s.Knots[1]);
    EXPECT_EQ(p.Y, s.Values[0]);
    s.GetControlPoint(s.KnotCount, p);
    EXPECT_EQ(p.X, s.Knots[s.KnotCount]);
    EXPECT_EQ(p.Y, s.Values[s.KnotCount]);
    s.GetControlPoint(2, p);
    EXPECT_EQ(p.X, (s.Knots[2] + s.Knots[3]) / 2);
    EXPECT_EQ(p.Y, s.Values[2]);
    s.GetKnotPoint(3, p);
    EXPECT_EQ(p.X, s.Knots[3]);
    EXPECT_EQ(p.Y, float(s.Value(s.Knots[3])));
    ExpectThrows([&] { s.GetKnotPoint(0, p); }, vx::kBadKnotIndex);
    ExpectThrows([&] { s.GetControlPoint(s.KnotCount + 1, p); }, vx::kBadKnotIndex);
}

TEST(BSplineKnots, InsertKnotLeavesCurveUnchanged)
{
    // First interval, interior ones, the last interval, next to a knot.
    for (float x : {0.3f, 1.7f, 2.9f, 4.0f, 5.5f, 8.99f, 0.001f}) {
        tBSpline2Func s = Sample();
        tBSpline2Func before = Sample();
        // Insertion adds a knot, a value and an interval without changing the curve; Update runs
        // before sampling because the coefficients have to be rebuilt.
        const int index = s.InsertKnot(x);
        EXPECT_EQ(s.KnotCount, before.KnotCount + 1);
        EXPECT_EQ(s.ValueCount, before.ValueCount + 1);
        EXPECT_EQ(s.Intervals, before.Intervals + 1);
        EXPECT_EQ(s.Knots[index], x);
        EXPECT_LT(s.Knots[index - 1], x);
        EXPECT_GT(s.Knots[index + 1], x);
        s.Update();
        for (float q : Grid(0, 9, 400))
            ASSERT_NEAR(s.Value(q), before.Value(q), 2e-5) << "insert at " << x << ", x=" << q;
    }
}

TEST(BSplineKnots, InsertKnotOnAKnotReturnsItUnchanged)
{
    tBSpline2Func s = Sample();
    // Positions already on a knot return that knot's index: 3 is Knots[4], 0 is Knots[1] and 9 is
    // Knots[7].
    EXPECT_EQ(s.InsertKnot(3.0f), 4);
    EXPECT_EQ(s.InsertKnot(0.0f), 1);
    EXPECT_EQ(s.InsertKnot(9.0f), 7);
    ExpectSameSpline(s, Sample());
}

TEST(BSplineKnots, InsertKnotOutsideRangeRaisesAndChangesNothing)
{
    // Just outside 0..9, or NaN: both calls throw and leave the spline identical.
    for (float x : {-0.001f, 9.001f, std::numeric_limits<float>::quiet_NaN()}) {
        tBSpline2Func s = Sample();
        ExpectThrows([&] { s.InsertKnot(x); }, "Bad inserting knot position");
        ExpectThrows([&] { s.FindOrInsertKnot(x, 0.0001f); }, "Bad inserting knot position");
        ExpectSameSpline(s, Sample());
    }
}

TEST(BSplineKnots, FindOrInsertKnotPrefersFirstKnotWithinTolerance)
{
    tBSpline2Func s = Make({0, 1, 1.2f, 3}, {0, 1, 2, 3, 4});
    EXPECT_EQ(s.FindOrInsertKnot(1.1f, 0.15f), 2); // both 1 and 1.2 are near; the first wins
    // |1.15 - 1| = 0.15 is more than 0.1, so knot 2 is skipped and knot 3 at 1.2 matches; nothing
    // is inserted.
    EXPECT_EQ(s.FindOrInsertKnot(1.15f, 0.1f), 3);
    EXPECT_EQ(s.KnotCount, 4);
    // Exactly the tolerance away is not a match: knot 1 is skipped, 1.2 found.
    EXPECT_EQ(s.FindOrInsertKnot(2.0f, 1.0f), 3);
    EXPECT_EQ(s.KnotCount, 4);
    // No knot lies within 0.5 of 2, so 2 is inserted between 1.2 and 3 as knot 4.
    EXPECT_EQ(s.FindOrInsertKnot(2.0f, 0.5f), 4);
    EXPECT_EQ(s.KnotCount, 5);
    EXPECT_EQ(s.Knots[4], 2.0f);
}

TEST(BSplineKnots, AddKnotPlacesKnotAndValue)
{
    struct Case {
        float x;
        int index;
    };
    for (const Case c : {Case{-1, 1}, Case{0.5f, 2}, Case{3, 4}, Case{7, 7}, Case{10, 8}}) {
        tBSpline2Func s = Sample();
        // AddKnot keeps knots in order and accepts positions past the ends: -1 becomes knot 1 and
        // 10 becomes knot 8. Its value goes to index - 1, and the arrays grow to KnotCount + 2
        // knots, KnotCount + 1 values and KnotCount - 1 coefficient sets.
        const int index = s.AddKnot(c.x, 42);
        EXPECT_EQ(index, c.index) << "x=" << c.x;
        EXPECT_EQ(s.KnotCount, 8);
        EXPECT_EQ(s.Knots[index], c.x);
        EXPECT_EQ(s.Values[index - 1], 42.0f);
        EXPECT_EQ(int(s.Knots.size()), 10);
        EXPECT_EQ(int(s.Values.size()), 9);
        EXPECT_EQ(int(s.Coefficients.size()), 7);
    }
    // An equal knot goes before the existing one.
    tBSpline2Func s = Sample();
    EXPECT_EQ(s.AddKnot(3, 0), 4);
    EXPECT_EQ(s.Knots[5], 3.0f);
}

TEST(BSplineKnots, DeleteKnotRemovesKnotAndValue)
{
    tBSpline2Func s = Sample();
    // Deleting knot 3, at 2.5, also drops Values[2] (4), one index lower; after deleting the last
    // knot, 5 knots keep 4 coefficient sets.
    s.DeleteKnot(3);
    EXPECT_EQ(s.KnotCount, 6);
    EXPECT_EQ(std::vector<float>(s.Knots.begin() + 1, s.Knots.begin() + 7), (std::vector<float>{0, 1, 3, 5, 6, 9}));
    EXPECT_EQ(s.Values, (std::vector<float>{1, -2, 0.5f, 3, -1, 2, 0}));
    s.DeleteKnot(6); // the last knot
    EXPECT_EQ(s.KnotCount, 5);
    EXPECT_EQ(s.Knots[5], 6.0f);
    EXPECT_EQ(int(s.Coefficients.size()), 4);
}

TEST(BSplineKnots, DeleteKnotErrorsLeaveSplineUnchanged)
{
    tBSpline2Func two = Make({0, 1}, {1, 2, 3});
    // The knot-count check comes before the index check, so even indices 0 and 3 give the count
    // message.
    for (int index : {0, 1, 2, 3})
        ExpectThrows([&] { two.DeleteKnot(index); }, "Number of knots in B-spline must be >= 2 !");
    ExpectSameSpline(two, Make({0, 1}, {1, 2, 3}));

    tBSpline2Func s = Sample();
    for (int index : {0, s.KnotCount + 1, -1})
        ExpectThrows([&] { s.DeleteKnot(index); }, "Bad knot index!");
    ExpectSameSpline(s, Sample());
}

TEST(BSplineKnots, RemoveKnotKeepsValueAtRemovedKnot)
{
    for (int index = 2; index <= 6; ++index) {
        tBSpline2Func s = Sample();
        const float x = s.Knots[index];
        const double before = s.Value(x);
        // Removal keeps the curve's value at the removed knot's position to within 1e-4; only
        // knots 2..KnotCount-1 may be removed.
        s.RemoveKnot(index);
        EXPECT_EQ(s.KnotCount, 6);
        EXPECT_NEAR(s.Value(x), before, 1e-4) << "index " << index;
    }
    tBSpline2Func s = Sample();
    ExpectThrows([&] { s.RemoveKnot(1); }, vx::kBadKnotIndex);
    ExpectThrows([&] { s.RemoveKnot(7); }, vx::kBadKnotIndex);
    ExpectSameSpline(s, Sample());
}

TEST(BSplineKnots, InsertThenRemoveRestoresTheCurve)
{
    tBSpline2Func s = Sample();
    tBSpline2Func before = Sample();
    // Inserting a knot adds no shape, so removing it again restores the curve to within 1e-4.
    const int index = s.InsertKnot(4.2f);
    s.Update();
    s.RemoveKnot(index);
    for (float q : Grid(0, 9, 300))
        ASSERT_NEAR(s.Value(q), before.Value(q), 1e-4) << "x=" << q;
}

TEST(BSplineMax, MaxValueIsTheCurvesMaximum)
{
    tBSpline2Func s = Sample();
    struct Range {
        float x1, x2;
    };
    // MaxValue must lie between 1e-4 below and 1e-3 above the largest of 4001 Reference samples,
    // even for the single point 3..3.
    for (const Range r : {Range{0, 9}, Range{0.2f, 2.9f}, Range{4, 8}, Range{5.5f, 5.6f}, Range{3, 3}}) {
        double sampled = -1e30;
        for (float x : Grid(r.x1, r.x2, 4000))
            sampled = std::max(sampled, Reference(s, x));
        const float m = s.MaxValue(r.x1, r.x2);
        EXPECT_GE(m, sampled - 1e-4) << r.x1 << ".." << r.x2;
        EXPECT_LE(m, sampled + 1e-3) << r.x1 << ".." << r.x2;
    }
}

TEST(BSplineMax, RangeRightOfPeakInsideOneIntervalGivesLeftEnd)
{
    // The curve is 4u(1-u) with u = x/4, peaking at 1 at x = 2. On 2.5..3.5 it falls, so the
    // maximum is the left end; 0.5..3.5 contains the peak.
    tBSpline2Func s = Make({0, 4}, {0, 2, 0}); // peak at x = 2
    EXPECT_FLOAT_EQ(s.MaxValue(2.5f, 3.5f), float(s.Value(2.5f)));
    EXPECT_FLOAT_EQ(s.MaxValue(0.5f, 3.5f), 1.0f);
    EXPECT_EQ(s.IntervalHint, 1);
}

TEST(BSplineSetters, SetKnotsKeepsValuesAndZeroesNewOnes)
{
    tBSpline2Func s = Make({0, 1}, {5, 6, 7});
    const std::vector<float> knots{0, 1, 2, 3};
    // Existing values keep their indices; new ones become 0 and surplus ones are dropped. The
    // count 0, and SetUniform with kMaxKnots intervals, both throw and leave 2 knots.
    s.SetKnots(3, knots);
    EXPECT_EQ(s.KnotCount, 4);
    EXPECT_EQ(s.Values, (std::vector<float>{5, 6, 7, 0, 0}));
    s.SetKnots(1, knots);
    EXPECT_EQ(s.Values, (std::vector<float>{5, 6, 7}));
    ExpectThrows([&] { s.SetKnots(0, knots); }, vx::kBadKnotCount);
    ExpectThrows([&] { s.SetUniform(tBSpline2Func::kMaxKnots, 0, 1); }, vx::kBadKnotCount);
    EXPECT_EQ(s.KnotCount, 2);
}

TEST(BSplineSetters, CloneAndAssignCopyKnotsAndValues)
{
    tBSpline2Func s = Sample();
    // Clone and AssignTo both copy knots and values; AssignTo also leaves the destination updated,
    // so its Value agrees at once.
    auto copy = s.Clone();
    ExpectSameSpline(*copy, s);
    tBSpline2Func dest;
    s.AssignTo(dest);
    ExpectSameSpline(dest, s);
    EXPECT_EQ(dest.Value(4.4f), s.Value(4.4f)); // AssignTo leaves the destination updated
}

TEST(SplineBuffer, RoundTripIsBitExact)
{
    // Negative zero, the smallest denormal, a tiny and a near-maximum float, and 0.1, which has no
    // exact binary form, are compared by bit pattern, so any lossy conversion would show.
    const float odd[] = {-0.0f, std::numeric_limits<float>::denorm_min(), 1e-30f, 3.4e38f, 0.1f};
    tBSpline2Func s = Make({-1e-3f, 0.1f, 0.2f, 7.5f, 1e6f}, {odd[0], odd[1], odd[2], odd[3], odd[4], -11.09034f});
    std::vector<std::uint8_t> buffer(std::size_t(s.BufferSize()));
    std::uint8_t* p = buffer.data();
    // SaveToBuffer advances p, and LoadFromBuffer returns the end of what it read; both must stop
    // exactly at BufferSize bytes.
    s.SaveToBuffer(p);
    EXPECT_EQ(p, buffer.data() + buffer.size());

    tBSpline2Func t;
    const std::uint8_t* end = t.LoadFromBuffer(buffer.data(), vx::SampleIndex(buffer.size()));
    EXPECT_EQ(end, buffer.data() + buffer.size());
    ASSERT_EQ(t.KnotCount, s.KnotCount);
    for (int i = 1; i <= s.KnotCount; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(t.Knots[i]), std::bit_cast<std::uint32_t>(s.Knots[i]));
    for (int i = 0; i < s.ValueCount; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(t.Values[i]), std::bit_cast<std::uint32_t>(s.Values[i]));
    EXPECT_EQ(t.IntervalHint, 1); // loading runs Update
}

TEST(SplineBuffer, LayoutIsCountKnotsValuesLittleEndian)
{
    for (int k : {2, 3, 10}) {
        tBSpline2Func s;
        s.SetUniform(k - 1, 0, 1);
        // A 2-byte count plus 4 bytes per knot and per value: 2 + 4K + 4(K + 1) = 8K + 6.
        EXPECT_EQ(s.BufferSize(), 8 * k + 6);
    }
    tBSpline2Func s = Make({1, 2}, {0.5f, -2, 0});
    std::vector<std::uint8_t> buffer(std::size_t(s.BufferSize()));
    std::uint8_t* p = buffer.data();
    s.SaveToBuffer(p);
    const std::vector<std::uint8_t> expected{5, 0, // count 2K + 1
                                             0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, // knots 1.0f, 2.0f
                                             0, 0, 0,    0x3f, 0, 0, 0, 0xc0, 0, 0, 0, 0}; // values 0.5f, -2.0f, 0.0f
    EXPECT_EQ(buffer, expected);
}

TEST(SplineBuffer, ImpossibleCountOrSizeIsRefusedAndCurveKept)
{
    // Only the count at the front is corrupted; Sample's own count is 15. The count 3 would mean
    // one knot, 0, 4 and 14 are even, and 65535 needs far more bytes. The count 15 fails only when
    // the buffer is a byte short or just 1 byte. Each case throws and leaves t as it was, and a
    // null buffer throws too.
    tBSpline2Func s = Sample();
    std::vector<std::uint8_t> good(std::size_t(s.BufferSize()));
    std::uint8_t* p = good.data();
    s.SaveToBuffer(p);

    struct Case {
        std::uint16_t count;
        vx::SampleIndex available;
    };
    const auto size = vx::SampleIndex(good.size());
    for (const Case c : {Case{3, size}, Case{4, size}, Case{0, size}, Case{14, size}, Case{15, size - 1},
                         Case{65535, size}, Case{15, 1}}) {
        std::vector<std::uint8_t> bad = good;
        bad[0] = std::uint8_t(c.count);
        bad[1] = std::uint8_t(c.count >> 8);
        tBSpline2Func t = Make({0, 2}, {1, 2, 3});
        ExpectThrows([&] { t.LoadFromBuffer(bad.data(), c.available); }, vx::kBadSplineBuffer);
        ExpectSameSpline(t, Make({0, 2}, {1, 2, 3}));
    }
    tBSpline2Func t;
    ExpectThrows([&] { t.LoadFromBuffer(nullptr, 100); }, vx::kBadSplineBuffer);
}

} // namespace

// What an error box says: the user's own errors keep their texts; faults of the program are told
// as an internal error, whatever their text.
TEST(ErrorTexts, ProgramFaultsAreToldAsInternalErrors)
{
    // The knot-count error keeps its fixed text in what(), yet UserErrorText reports it as
    // InternalError.
    tBSpline2Func two = Make({0, 1}, {1, 2, 3});
    std::string badIndex;
    try {
        two.DeleteKnot(1);
    } catch (const EMathError& e) {
        EXPECT_STREQ(e.what(), "Number of knots in B-spline must be >= 2 !"); // the fixed text is kept
        badIndex = vx::UserErrorText(e);
    }
    EXPECT_EQ(badIndex, "InternalError");

    struct Case {
        std::function<void()> raise;
        std::string shown;
    };
    // EWaveErr, EWaveDataLengthErr and runtime_error keep their own texts, while out_of_range,
    // invalid_argument and EMathError all become InternalError.
    const Case cases[] = {
        {[] { throw vx::EWaveErr("The file is not a valid wave file."); }, "The file is not a valid wave file."},
        {[] { throw vx::EWaveDataLengthErr("too short"); }, "too short"},
        {[] { throw std::runtime_error("disk full"); }, "disk full"},
        {[] { throw std::out_of_range("ReplaceSelection: selection outside the data"); }, "InternalError"},
        {[] { throw std::invalid_argument("thartly: size must be a power of two"); }, "InternalError"},
        {[] { throw EMathError("Bad B-spline buffer!"); }, "InternalError"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised";
        } catch (const std::exception& e) {
            EXPECT_EQ(vx::UserErrorText(e), c.shown) << e.what();
        }
    }
}
