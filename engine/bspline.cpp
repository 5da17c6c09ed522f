/*
 * Implements a quadratic B-spline function. Knots keeps guard copies at index 0 and KnotCount + 1
 * around the real knots 1..KnotCount, Values holds KnotCount + 1 control values, and Coefficients
 * holds one quadratic per interval. Every edit reshapes the three arrays together. Update then
 * refreshes the guards and the per-interval coefficients that Value, GetKnotPoint and MaxValue
 * read. Value keeps the last interval it used in IntervalHint, so ascending lookups scan forward
 * from there. SaveToBuffer and LoadFromBuffer use a little-endian 16-bit count followed by the
 * knots and the values as 32-bit floats.
 */
#include "engine/bspline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vx {

namespace {

void putU16(std::uint8_t*& p, std::uint16_t v)
{
    // Bytes are written low first whatever the host order, so buffers read the same on any
    // machine.
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p += 2;
}

void putF32(std::uint8_t*& p, float f)
{
    // bit_cast keeps the exact float bits, so a save followed by a load restores values bit for
    // bit.
    const auto v = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
    p += 4;
}

std::uint16_t getU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

float getF32(const std::uint8_t* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(p[i]) << (8 * i);
    return std::bit_cast<float>(v);
}

} // namespace

void tBSpline2Func::CheckKnotCount(int knotCount)
{
    if (knotCount < 2 || knotCount > kMaxKnots)
        throw EMathError(kBadKnotCount);
}

void tBSpline2Func::Resize(int knotCount)
{
    KnotCount = knotCount;
    ValueCount = knotCount + 1;
    Intervals = knotCount - 1;
    // For 7 knots, Knots gets 9 slots (two guards), Values 8 and Coefficients 6, one per interval.
    Knots.resize(std::size_t(knotCount) + 2);
    Values.resize(std::size_t(knotCount) + 1); // new entries start at 0
    Coefficients.resize(std::size_t(knotCount) - 1);
    Knots.shrink_to_fit();
    Values.shrink_to_fit();
    Coefficients.shrink_to_fit();
}

void tBSpline2Func::SetGuards()
{
    Knots[0] = Knots[1];
    Knots[KnotCount + 1] = Knots[KnotCount];
}

std::unique_ptr<tBSpline2Func> tBSpline2Func::Clone() const
{
    auto copy = std::make_unique<tBSpline2Func>();
    // subspan(1, KnotCount) skips guard 0 and leaves out the trailing guard.
    copy->SetKnotsAndValues(Intervals, std::span(Knots).subspan(1, KnotCount), Values);
    return copy;
}

void tBSpline2Func::AssignTo(tBSpline2Func& dest) const
{
    if (&dest != this)
        dest.SetKnotsAndValues(Intervals, std::span(Knots).subspan(1, KnotCount), Values);
    // Assigning to itself skips the copy but still runs Update.
    dest.Update();
}

void tBSpline2Func::SetKnots(int intervals, std::span<const float> knots)
{
    CheckKnotCount(intervals + 1);
    // At least intervals + 1 knots are needed; any extra ones are ignored.
    if (knots.size() < std::size_t(intervals) + 1)
        throw std::out_of_range("SetKnots: too few knots given");
    // Copy first: the source may be this spline's own array.
    const std::vector<float> given(knots.begin(), knots.begin() + intervals + 1);
    Resize(intervals + 1);
    std::copy(given.begin(), given.end(), Knots.begin() + 1);
}

void tBSpline2Func::SetKnotsAndValues(int intervals, std::span<const float> knots, std::span<const float> values)
{
    if (values.size() < std::size_t(intervals) + 2)
        throw std::out_of_range("SetKnotsAndValues: too few values given");
    // The values are copied before SetKnots resizes the arrays, so a span over this spline's own
    // Values is read before it can be reallocated.
    const std::vector<float> given(values.begin(), values.begin() + intervals + 2);
    SetKnots(intervals, knots);
    std::copy(given.begin(), given.end(), Values.begin());
}

void tBSpline2Func::SetUniform(int intervals, float x0, float x1)
{
    CheckKnotCount(intervals + 1);
    Resize(intervals + 1);
    std::fill(Values.begin(), Values.end(), 0.0f);
    const float step = (x1 - x0) / float(intervals);
    Knots[1] = x0;
    for (int i = 2; i < KnotCount; ++i)
        Knots[i] = Knots[i - 1] + step;
    // The last knot is set to x1 directly, so rounding accumulated in the loop cannot move the
    // end.
    Knots[KnotCount] = x1;
}

int tBSpline2Func::AddKnot(float x, float value)
{
    CheckKnotCount(KnotCount + 1);
    int s = KnotCount + 1;
    // The scan stops at the first s whose previous knot is below x, so an x equal to an existing
    // knot goes in before it. s never goes below 1.
    while (s > 1 && x <= Knots[s - 1])
        --s;
    Knots.insert(Knots.begin() + s, x);
    Values.insert(Values.begin() + (s - 1), value);
    // The clamp keeps the insert position within Coefficients when s is KnotCount + 1.
    const auto rec = std::min<std::size_t>(std::size_t(s) - 1, Coefficients.size());
    Coefficients.insert(Coefficients.begin() + rec, SplineCoefficients{});
    ++KnotCount;
    ++ValueCount;
    ++Intervals;
    return s;
}

int tBSpline2Func::InsertKnot(float x)
{
    const int k = KnotCount;
    if (!(x >= Knots[1] && x <= Knots[k])) // also refuses NaN
        throw EMathError(kBadInsertPosition);
    // s becomes the first knot at or above x; the range check above keeps the scan from running
    // past Knots[k].
    int s = 1;
    while (x > Knots[s])
        ++s;
    // A position that already is a knot: inserting it again would make a zero-length interval.
    if (x == Knots[s])
        return s;
    CheckKnotCount(k + 1);

    Knots.insert(Knots.begin() + s, x);
    Values.insert(Values.begin() + (s - 1), 0.0f);
    Coefficients.insert(Coefficients.begin() + (s - 1), SplineCoefficients{});
    ++KnotCount;
    ++ValueCount;
    ++Intervals;

    // Boehm's insertion for degree 2 on the clamped knot vector.
    const int nk = KnotCount;
    // Tracing x = 3 on knots 0, 1.5, 2.25, 4, ... gives s = 4, a = 1.5 and alpha = 1.5 / (4 - 1.5)
    // = 0.6. Then b = 5.5, so beta = 0.75 / 3.25 ≈ 0.23. Near the ends, a and b fall back to the
    // neighbouring knot.
    const double a = s <= 2 ? Knots[s - 1] : Knots[s - 2];
    const double alpha = (double(x) - a) / (double(Knots[s + 1]) - a);
    Values[s - 1] = float((1 - alpha) * Values[s - 2] + alpha * Values[s]);
    const double b = s + 2 > nk ? Knots[s + 1] : Knots[s + 2];
    const double beta = (double(x) - Knots[s - 1]) / (b - Knots[s - 1]);
    Values[s] = float((1 - beta) * Values[s] + beta * Values[s + 1]);
    return s;
}

int tBSpline2Func::FindOrInsertKnot(float x, float tolerance)
{
    for (int i = 1; i <= KnotCount; ++i) {
        // A knot within tolerance is reused. Because knots ascend, the scan stops once it is past
        // x + tolerance.
        if (std::fabs(Knots[i] - x) < tolerance)
            return i;
        if (Knots[i] > x + tolerance)
            break;
    }
    return InsertKnot(x);
}

void tBSpline2Func::DeleteKnot(int index)
{
    if (KnotCount == 2)
        throw EMathError(kTooFewKnots);
    if (index < 1 || index > KnotCount)
        throw EMathError(kBadKnotIndex);
    Knots.erase(Knots.begin() + index);
    Values.erase(Values.begin() + (index - 1));
    // The clamp makes deleting the last knot erase the last coefficient set.
    const auto rec = std::min<std::size_t>(std::size_t(index) - 1, Coefficients.size() - 1);
    Coefficients.erase(Coefficients.begin() + rec);
    --KnotCount;
    --ValueCount;
    --Intervals;
}

void tBSpline2Func::RemoveKnot(int index)
{
    if (KnotCount == 2)
        throw EMathError(kTooFewKnots);
    // Only interior knots can be removed this way; the two end knots stay.
    if (index < 2 || index > KnotCount - 1)
        throw EMathError(kBadKnotIndex);
    // Value below must read coefficients that match the current knots and values.
    Update(); // guards and coefficients for S(k0), whatever was written directly before

    auto k = [&](int m) { return double(Knots[index + m]); };
    const double dR = k(1) - k(0);
    const double dL = k(0) - k(-1);
    const double dS = k(1) - k(-1);
    const double w1 = dR / ((k(1) - k(-2)) * dS);
    const double w2 = dL / ((k(2) - k(-1)) * dS);
    const double d1 = dR * w1;
    const double d2 = dL * w2;
    const double den = (k(0) - k(-2)) * w1 + (k(2) - k(0)) * w2;
    const double s = Value(Knots[index]);
    // s is the curve's value at the knot being removed. The control value at index is recomputed
    // from s and the values at index - 2 and index + 1 using these weights, and DeleteKnot then
    // drops Values[index - 1].
    Values[index] = float((s - Values[index - 2] * d1 - Values[index + 1] * d2) / den);

    DeleteKnot(index);
    Update();
}

void tBSpline2Func::Update()
{
    SetGuards();
    for (int i = 1; i < KnotCount; ++i) {
        // Each interval's quadratic is built from three control values and four knots. At the two
        // end intervals the guards repeat the end knots. Value evaluates the quadratic with t = x
        // - Knots[h].
        const double t0 = Knots[i - 1], t1 = Knots[i], t2 = Knots[i + 1], t3 = Knots[i + 2];
        const double p0 = Values[i - 1], p1 = Values[i], p2 = Values[i + 1];
        SplineCoefficients& c = Coefficients[i - 1];
        c.a0 = float((p0 * (t2 - t1) + p1 * (t1 - t0)) / (t2 - t0));
        c.a1 = float(2 * (p1 - p0) / (t2 - t0));
        c.a2 = float(((p0 - p1) / (t2 - t0) + (p2 - p1) / (t3 - t1)) / (t2 - t1));
    }
    // The hint is reset because the old interval may no longer exist after an edit.
    IntervalHint = 1;
}

int tBSpline2Func::FindInterval(float x, int start) const
{
    int h = start;
    // The scan only moves forward and stops at the last interval, so an x past the last knot is
    // evaluated with the last quadratic.
    while (h < KnotCount - 1 && x > Knots[h + 1])
        ++h;
    return h;
}

double tBSpline2Func::Value(float x)
{
    // The hint is used only when x lies past its left knot; otherwise the search restarts at
    // interval 1.
    const bool hintUsable = IntervalHint >= 1 && IntervalHint <= KnotCount - 1 && x > Knots[IntervalHint];
    const int h = FindInterval(x, hintUsable ? IntervalHint : 1);
    const float t = x - Knots[h];
    const SplineCoefficients& c = Coefficients[h - 1];
    IntervalHint = h;
    return (double(c.a2) * t + c.a1) * t + c.a0;
}

void tBSpline2Func::GetKnotPoint(int index, SplinePoint& point)
{
    if (index < 1 || index > KnotCount)
        throw EMathError(kBadKnotIndex);
    point.X = Knots[index];
    point.Y = float(Value(Knots[index]));
}

void tBSpline2Func::GetControlPoint(int index, SplinePoint& point) const
{
    if (index < 0 || index > KnotCount)
        throw EMathError(kBadKnotIndex);
    point.Y = Values[index];
    // End control points sit on the end knots, and interior ones sit midway between knots index
    // and index + 1.
    if (index == 0)
        point.X = Knots[1];
    else if (index == KnotCount)
        point.X = Knots[KnotCount];
    else
        point.X = (Knots[index] + Knots[index + 1]) / 2;
}

float tBSpline2Func::MaxValue(float x1, float x2)
{
    double best = -1e10;
    best = std::max(best, Value(x1));
    // After each call, IntervalHint holds the interval containing x1, then the one containing x2;
    // only those intervals and the ones between them are checked.
    const int h1 = IntervalHint;
    best = std::max(best, Value(x2));
    const int h2 = IntervalHint;
    for (int i = h1; i <= h2; ++i) {
        // Only a middle value at or above both neighbours puts the highest point inside.
        if (Values[i] < Values[i - 1] || Values[i] < Values[i + 1])
            continue;
        const SplineCoefficients& c = Coefficients[i - 1];
        if (c.a2 == 0) {
            best = std::max(best, double(c.a0));
            continue;
        }
        // The quadratic's vertex lies at t = -a1 / (2 * a2), and it counts only when it falls
        // inside [x1, x2].
        const double t = -double(c.a1) / (2 * double(c.a2));
        const double x = Knots[i] + t;
        if (x >= x1 && x <= x2)
            best = std::max(best, (c.a2 * t + c.a1) * t + c.a0);
    }
    return float(best);
}

// For 7 knots and 8 values, this is 2 + 60 = 62 bytes.
SampleIndex tBSpline2Func::BufferSize() const { return 2 + 4 * (SampleIndex(KnotCount) + ValueCount); }

void tBSpline2Func::SaveToBuffer(std::uint8_t*& p) const
{
    putU16(p, std::uint16_t(KnotCount + ValueCount));
    for (int i = 1; i <= KnotCount; ++i)
        putF32(p, Knots[i]);
    for (int i = 0; i < ValueCount; ++i)
        putF32(p, Values[i]);
}

const std::uint8_t* tBSpline2Func::LoadFromBuffer(const std::uint8_t* buffer, SampleIndex available)
{
    if (buffer == nullptr || available < 2)
        throw EMathError(kBadSplineBuffer);
    const int count = getU16(buffer);
    const SampleIndex size = 2 + 4 * SampleIndex(count);
    // The count is knots plus values, 2k + 1, so it must be odd and at least 5. For example, count
    // 15 gives 6 intervals and 7 knots.
    if (count < 5 || count % 2 == 0 || size > available)
        throw EMathError(kBadSplineBuffer);

    const int intervals = (count - 3) / 2;
    const int k = intervals + 1;
    std::vector<float> knots(k), values(std::size_t(k) + 1);
    const std::uint8_t* p = buffer + 2;
    for (auto& x : knots) {
        x = getF32(p);
        p += 4;
    }
    for (auto& v : values) {
        v = getF32(p);
        p += 4;
    }
    SetKnotsAndValues(intervals, knots, values);
    Update();
    // The returned pointer is just past the bytes read, where a caller can continue with whatever
    // follows.
    return buffer + size;
}

} // namespace vx
