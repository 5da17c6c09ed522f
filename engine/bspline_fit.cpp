// Least-squares, adaptive-knot and search fits of the quadratic B-spline.

#include "engine/bspline_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace vx {

FitRandom& SharedFitRandom()
{
    static FitRandom random{std::random_device{}()};
    return random;
}

void GaussSolve(std::span<float*> rows, int last, std::span<float> x, int band)
{
    const int below = band > 0 ? band : last; // rows under the diagonal that can hold a nonzero
    const int above = band > 0 ? 2 * band : last; // columns right of it that can, after pivoting
    for (int d = 0; d < last; ++d) {
        const int lastRow = std::min(last, d + below);
        const int lastColumn = std::min(last, d + above);
        int p = d;
        for (int r = d + 1; r <= lastRow; ++r) {
            if (std::fabs(rows[r][d]) > std::fabs(rows[p][d]))
                p = r;
        }
        if (rows[p][d] == 0)
            continue;
        std::swap(rows[d], rows[p]);
        const float* pivot = rows[d];
        for (int r = d + 1; r <= lastRow; ++r) {
            float* row = rows[r];
            const float f = row[d] / pivot[d];
            for (int j = d + 1; j <= lastColumn; ++j)
                row[j] = row[j] - pivot[j] * f;
            row[last + 1] = row[last + 1] - pivot[last + 1] * f;
        }
    }
    for (int r = last; r >= 0; --r) {
        double sum = rows[r][last + 1];
        for (int j = r + 1; j <= std::min(last, r + above); ++j)
            sum -= double(x[j]) * rows[r][j];
        x[r] = rows[r][r] == 0 ? 0.0f : float(sum / rows[r][r]);
    }
}

namespace {

void CheckSamples(std::span<const float> xs, std::size_t ys, std::span<const float> ws)
{
    if (ys != xs.size() || (!ws.empty() && ws.size() != xs.size()))
        throw std::invalid_argument("B-spline fit: Xs, Ys and Ws differ in length");
}

// Basis weights of Values[i-1], Values[i], Values[i+1] for every sample, from the interval the
// partition gives it (interval j holds samples seg[j-1] + 1 .. seg[j]); multiplied by the sample's
// weight when there are weights. Rebuilt in place by the iterations of a fit.
struct Basis {
    std::vector<float> b[3];

    void Build(const tBSpline2Func& s, std::span<const float> xs, std::span<const float> ws,
               const std::vector<int>& seg)
    {
        for (auto& v : b)
            v.assign(xs.size(), 0.0f);
        for (int i = 1; i <= s.Intervals; ++i) {
            const double t0 = s.Knots[i - 1], t1 = s.Knots[i], t2 = s.Knots[i + 1], t3 = s.Knots[i + 2];
            if (seg[i] < seg[i - 1] + 1)
                continue;
            const double left = 1.0 / ((t2 - t0) * (t2 - t1));
            const double right = 1.0 / ((t3 - t1) * (t2 - t1));
            for (int n = seg[i - 1] + 1; n <= seg[i]; ++n) {
                const double x = xs[n];
                const double w = ws.empty() ? 1.0 : ws[n];
                b[0][n] = float(w * ((t2 - x) * (t2 - x) * left));
                b[1][n] = float(w * ((x - t0) * (t2 - x) * left + (t3 - x) * (x - t1) * right));
                b[2][n] = float(w * ((x - t1) * (x - t1) * right));
            }
        }
    }
};

// The normal equations' rows, kept across the iterations of a fit.
struct NormalEquations {
    std::vector<float> storage;
    std::vector<float*> rows;
};

// Builds the normal equations of the (weighted) basis and solves them into the control values.
void SolveNormalEquations(tBSpline2Func& s, const Basis& basis, std::span<const float> ys, const std::vector<int>& seg,
                          NormalEquations& eq)
{
    const int v = s.ValueCount;
    const int intervals = s.Intervals;
    eq.storage.assign(std::size_t(v) * (v + 1), 0.0f);
    eq.rows.resize(std::size_t(v));
    auto& rows = eq.rows;
    for (int l = 0; l < v; ++l)
        rows[l] = eq.storage.data() + std::size_t(l) * (v + 1);

    for (int l = 0; l < v; ++l) {
        for (int m = l; m <= std::min(l + 2, v - 1); ++m) {
            double sum = 0;
            for (int n = std::max(1, m - 1); n <= std::min(intervals, l + 1); ++n) {
                const auto& bl = basis.b[l - n + 1];
                const auto& bm = basis.b[m - n + 1];
                for (int i = seg[n - 1] + 1; i <= seg[n]; ++i)
                    sum += double(bl[i]) * bm[i];
            }
            rows[l][m] = float(sum);
            rows[m][l] = float(sum);
        }
        double rhs = 0;
        for (int n = std::max(1, l - 1); n <= std::min(intervals, l + 1); ++n) {
            const auto& bl = basis.b[l - n + 1];
            for (int i = seg[n - 1] + 1; i <= seg[n]; ++i)
                rhs += double(bl[i]) * ys[i];
        }
        rows[l][v] = float(rhs);
    }
    GaussSolve(rows, v - 1, s.Values, 2); // each value meets only its two neighbours either side
}

void ApplyWeights(std::span<float> ys, std::span<const float> ws)
{
    for (std::size_t i = 0; i < ws.size(); ++i)
        ys[i] *= ws[i];
}

} // namespace

void tBSpline2Func::LeastSquaresFit(std::span<const float> xs, std::span<float> ys, std::span<const float> ws)
{
    CheckSamples(xs, ys.size(), ws);
    const int n = int(xs.size());
    ApplyWeights(ys, ws);
    SetGuards();

    // Samples below the first knot go to interval 1, samples on an interior knot to the interval
    // right of it, samples at or beyond the last knot to the last interval.
    std::vector<int> seg(Intervals + 1);
    seg[0] = -1;
    int p = 0;
    for (int j = 1; j < Intervals; ++j) {
        while (p < n && xs[p] < Knots[j + 1])
            ++p;
        seg[j] = p - 1;
    }
    seg[Intervals] = n - 1;

    Basis basis;
    basis.Build(*this, xs, ws, seg);
    NormalEquations eq;
    SolveNormalEquations(*this, basis, ys, seg, eq);
    Update();
}

namespace {

// One iteration's placement of the interior knots onto sample positions, forward then backward,
// so that every interval keeps samples of its own.
void PlaceKnotsOnSamples(tBSpline2Func& s, std::span<const float> xs, std::vector<int>& seg)
{
    const int n = int(xs.size());
    const int intervals = s.Intervals;
    auto& k = s.Knots;
    int p = 1;
    for (int j = 1; j <= intervals - 1; ++j) {
        if (k[j + 1] < xs[p]) {
            k[j + 1] = xs[p];
            seg[j] = p;
            p += 2;
        } else {
            while (p < n && k[j + 1] >= xs[p])
                ++p;
            seg[j] = p - 1;
            p += 1;
        }
        if (p >= n - 2) {
            const int q = std::min(p, n - 1);
            for (int rest = j + 1; rest <= intervals - 1; ++rest) {
                k[rest + 1] = xs[q];
                seg[rest] = q;
            }
            break;
        }
    }
    p = n - 3;
    for (int j = intervals - 1; j >= 1; --j) {
        if (!(p >= 0 && k[j + 1] > xs[p]))
            break;
        k[j + 1] = xs[p];
        seg[j] = p;
        p -= 2;
    }
}

// Squared error of every interval (index 1..I) for the weighted samples and basis.
double IntervalErrors(const tBSpline2Func& s, const Basis& basis, std::span<const float> ys,
                      const std::vector<int>& seg, std::vector<double>& e)
{
    double total = 0;
    for (int j = 1; j <= s.Intervals; ++j) {
        const double p0 = s.Values[j - 1], p1 = s.Values[j], p2 = s.Values[j + 1];
        double sum = 0;
        for (int i = seg[j - 1] + 1; i <= seg[j]; ++i) {
            const double r = ys[i] - basis.b[0][i] * p0 - basis.b[1][i] * p1 - basis.b[2][i] * p2;
            sum += r * r;
        }
        e[j] = sum;
        total += sum;
    }
    return total;
}

// Moves every interior knot toward the intervals whose error is above the mean, the more the
// closer it is to them; the end knots never move and knots stay inside their neighbours' gap.
void MoveKnots(tBSpline2Func& s, const std::vector<double>& e, double best, int factor)
{
    const int intervals = s.Intervals;
    auto& k = s.Knots;
    const double mean = best / intervals;
    const double perSpan = 1.0 / (double(k[s.KnotCount]) - k[1]);
    // A knot keeps the share q of its neighbours' gap on its near side and moves to 1 - (1 - q) / g
    // of it (toward the right) or q / g (toward the left): its distance to the far neighbour, or
    // to the near one, divided by g.
    for (int j = 1; j <= intervals; ++j) {
        const double r = e[j] / mean;
        if (!(r >= 1))
            continue;
        const double strength = (r - 1) / factor;
        const double ctr = (double(k[j]) + k[j + 1]) / 2;
        for (int m = j - 1; m >= 1; --m) {
            const double near = 1 - (ctr - k[m + 1]) * perSpan;
            const double g = near * near * strength + 1;
            k[m + 1] = float(k[m + 2] - (double(k[m + 2]) - k[m + 1]) / g);
        }
        for (int m = j; m <= intervals - 1; ++m) {
            const double near = 1 - (k[m + 1] - ctr) * perSpan;
            const double g = near * near * strength + 1;
            k[m + 1] = float(k[m] + (double(k[m + 1]) - k[m]) / g);
        }
    }
}

} // namespace

void tBSpline2Func::AdaptiveFit(std::span<const float> xs, std::span<float> ys, std::span<const float> ws)
{
    CheckSamples(xs, ys.size(), ws);
    const int n = int(xs.size());
    // One interval has no knot to move; too few samples cannot give every interval samples of
    // its own, and the knot placement would stack knots on one position.
    if (Intervals == 1 || n < 2 * Intervals + 1) {
        LeastSquaresFit(xs, ys, ws);
        return;
    }
    SetGuards();
    ApplyWeights(ys, ws);

    const int k = KnotCount;
    int factor = 3;
    // Starts above any total, so the first finite fit is always kept.
    double best = std::numeric_limits<double>::infinity();
    std::vector<float> bestKnots(Knots.begin() + 1, Knots.begin() + 1 + k);
    std::vector<float> bestValues = Values;
    std::vector<double> e(Intervals + 1, 0.0), bestE = e;
    std::vector<int> seg(Intervals + 1);
    seg[0] = -1;
    seg[Intervals] = n - 1;

    Basis basis;
    NormalEquations eq;
    for (int iteration = 0; iteration < kAdaptiveIterationCap; ++iteration) {
        PlaceKnotsOnSamples(*this, xs, seg);
        basis.Build(*this, xs, ws, seg);
        SolveNormalEquations(*this, basis, ys, seg, eq);
        const double total = IntervalErrors(*this, basis, ys, seg, e);
        if (total < best) {
            std::copy(Knots.begin() + 1, Knots.begin() + 1 + k, bestKnots.begin());
            bestValues = Values;
            bestE = e;
            best = total;
        } else {
            std::copy(bestKnots.begin(), bestKnots.end(), Knots.begin() + 1);
            factor *= 2;
            if (factor > 25)
                break;
            e = bestE;
        }
        MoveKnots(*this, e, best, factor);
    }
    std::copy(bestKnots.begin(), bestKnots.end(), Knots.begin() + 1);
    Values = bestValues;
    Update();
}

float tBSpline2Func::FitError(std::span<const float> xs, std::span<const float> ys)
{
    CheckSamples(xs, ys.size(), {});
    Update();
    float sum = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
        sum = float(sum + std::fabs(double(ys[i]) - Value(xs[i])));
    return sum;
}

namespace {

// The coordinate search of FitBySearch over one stroke.
class StrokeSearch {
public:
    StrokeSearch(tBSpline2Func& s, std::span<const float> xs, std::span<const float> ys, float minKnotStep,
                 float minValue, float maxValue)
        : s_(s), xs_(xs), ys_(ys), minKnotStep_(minKnotStep), minValue_(minValue), maxValue_(maxValue)
    {
    }

    float ystep = 0;
    int valueSteps = 0;

    // The state of one free knot after a trial move: error, position and Values[k-2..k+1].
    struct Trial {
        float error = 1e30f;
        float knot = 0;
        std::array<float, 4> values{};
    };

    float Error() { return s_.FitError(xs_, ys_); }

    // Sets Values[v] to y (held to the bounds) and keeps it when the error drops below e.
    bool TryValue(int v, float& e, float y)
    {
        float& value = s_.Values[v];
        if (y < minValue_) {
            if (value == minValue_)
                return false;
            y = minValue_;
        } else if (y > maxValue_) {
            if (value == maxValue_)
                return false;
            y = maxValue_;
        }
        const float old = value;
        value = y;
        const float err = Error();
        if (err < e) {
            e = err;
            ++valueSteps;
            return true;
        }
        s_.Values[v] = old;
        return false;
    }

    Trial TryKnotMove(int k, float x)
    {
        Trial t;
        auto& knots = s_.Knots;
        if (x <= knots[k - 1] + minKnotStep_ || x >= knots[k + 1] - minKnotStep_)
            return t;
        const float oldKnot = knots[k];
        std::array<float, 4> oldValues;
        std::copy_n(s_.Values.begin() + (k - 2), 4, oldValues.begin());

        knots[k] = x;
        t.error = Error();
        const int from = k == 2 ? 0 : k - 1;
        const int to = k == s_.KnotCount - 1 ? s_.KnotCount : k;
        for (int v = from; v <= to; ++v) {
            if (!TryValue(v, t.error, s_.Values[v] - ystep))
                TryValue(v, t.error, s_.Values[v] + ystep);
        }
        t.knot = knots[k];
        std::copy_n(s_.Values.begin() + (k - 2), 4, t.values.begin());

        knots[k] = oldKnot;
        std::copy(oldValues.begin(), oldValues.end(), s_.Values.begin() + (k - 2));
        return t;
    }

    void Adopt(int k, const Trial& t)
    {
        s_.Knots[k] = t.knot;
        std::copy(t.values.begin(), t.values.end(), s_.Values.begin() + (k - 2));
    }

private:
    tBSpline2Func& s_;
    std::span<const float> xs_;
    std::span<const float> ys_;
    float minKnotStep_;
    float minValue_;
    float maxValue_;
};

float Clamp(double v, float lo, float hi) { return float(std::min<double>(std::max<double>(v, lo), hi)); }

// The knots a stroke may move: h1 + 1 .. h2 (m of them), and the values it may change, lo .. hi.
struct FreeRange {
    int h1 = 0;
    int h2 = 0;
    int m = 0;
    int lo = 0;
    int hi = 0;
};

// Free knots onto distinct stroke samples; segment s holds samples seg[s] + 1 .. seg[s + 1].
std::vector<int> PlaceFreeKnots(tBSpline2Func& s, std::span<const float> xs, const FreeRange& r)
{
    const int n = int(xs.size());
    const int m = r.m;
    std::vector<int> seg(m + 2);
    seg[0] = -1;
    seg[m + 1] = n - 1;
    int j = 1;
    for (int f = 1; f <= m; ++f) {
        float& knot = s.Knots[r.h1 + f];
        if (j < n && knot < xs[j]) {
            knot = xs[j];
            seg[f] = j;
            ++j;
        } else {
            while (j < n && knot >= xs[j])
                ++j;
            seg[f] = j - 1;
        }
        if (j >= n - 1) {
            const int q = std::min(j, n - 1);
            for (int rest = f + 1; rest <= m; ++rest) {
                s.Knots[r.h1 + rest] = xs[q];
                seg[rest] = q;
            }
            break;
        }
    }
    j = n - 2;
    for (int f = m; f >= 1; --f) {
        if (!(j >= 0 && s.Knots[r.h1 + f] > xs[j]))
            break;
        s.Knots[r.h1 + f] = xs[j];
        seg[f] = j;
        --j;
    }
    return seg;
}

// Every free value starts from the mean of the stroke between neighbouring free knots; returns the
// quarter of their spread, the first value step.
float StartFromMeans(tBSpline2Func& s, std::span<const float> ys, const FreeRange& r, const std::vector<int>& seg,
                     float minValue, float maxValue)
{
    const int k = s.KnotCount;
    float yLo = std::numeric_limits<float>::max();
    float yHi = std::numeric_limits<float>::lowest();
    for (int f = 0; f <= r.m; ++f) {
        double sum = 0;
        for (int i = seg[f] + 1; i <= seg[f + 1]; ++i)
            sum += ys[i];
        const int count = seg[f + 1] - seg[f];
        const float v = Clamp(count > 0 ? sum / count : double(s.Values[r.h1 + f]), minValue, maxValue);
        s.Values[r.h1 + f] = v;
        yLo = std::min(yLo, v);
        yHi = std::max(yHi, v);
    }
    if (r.h1 == 1)
        s.Values[0] = s.Values[1];
    if (r.h2 == k - 1)
        s.Values[k] = s.Values[k - 1];
    return (yHi - yLo) / 4;
}

// Passes over the free knots in random order, each knot moved one step down or up (with its values)
// when that lowers the error; steps shrink when a pass gains nothing.
void SearchKnots(StrokeSearch& search, tBSpline2Func& s, std::span<const float> xs, const FreeRange& r, float& err,
                 float minKnotStep, float minValueStep, FitRandom& random)
{
    const int m = r.m;
    const int n = int(xs.size());
    float kstep = (xs[n - 1] - xs[0]) / float(10 * m);
    std::vector<int> order(m);
    for (int pass = 0; pass < tBSpline2Func::kSearchPassCap; ++pass) {
        int improvements = 0;
        search.valueSteps = 0;
        std::iota(order.begin(), order.end(), 0);
        for (int i = 0; i < m; ++i) {
            const int q = m == 1 ? 0 : std::uniform_int_distribution<int>(0, m - 2)(random);
            std::swap(order[i], order[q]);
        }
        for (const int free : order) {
            const int knot = r.h1 + 1 + free;
            const auto down = search.TryKnotMove(knot, s.Knots[knot] - kstep);
            const auto up = search.TryKnotMove(knot, s.Knots[knot] + kstep);
            const auto& better = up.error < down.error ? up : down;
            if (better.error < err) {
                search.Adopt(knot, better);
                err = better.error;
                ++improvements;
            }
        }
        if (search.valueSteps < 3 && search.ystep > minValueStep)
            search.ystep = std::max(search.ystep / 4, minValueStep);
        if (improvements == 0) {
            if (!(kstep > minKnotStep))
                break;
            kstep = std::max(kstep / 4, minKnotStep);
        }
    }
}

// Each free value stepped down or up for as long as that lowers the error, with ever finer steps.
void RefineValues(StrokeSearch& search, tBSpline2Func& s, const FreeRange& r, float& err, float minValueStep)
{
    // ystep > 0 as well: a step bound of zero or below would otherwise never end the refinement.
    while (search.ystep > minValueStep && search.ystep > 0) {
        for (int v = r.lo; v <= r.hi; ++v) {
            bool accepted;
            do {
                search.valueSteps = 0;
                accepted = search.TryValue(v, err, s.Values[v] - search.ystep);
                if (!accepted)
                    accepted = search.TryValue(v, err, s.Values[v] + search.ystep);
            } while (accepted);
        }
        search.ystep /= 4;
    }
}

} // namespace

void tBSpline2Func::FitBySearch(std::span<const float> xs, std::span<const float> ys, float minKnotStep, float minValue,
                                float maxValue, float minValueStep, FitRandom& random)
{
    CheckSamples(xs, ys.size(), {});
    const int n = int(xs.size());
    if (n == 0) {
        Update();
        return;
    }
    SetGuards();
    FreeRange r;
    r.h1 = FindInterval(xs[0], 1);
    r.h2 = FindInterval(xs[n - 1], r.h1);
    r.m = r.h2 - r.h1;
    r.lo = r.h1 == 1 ? 0 : r.h1;
    r.hi = r.h2 == KnotCount - 1 ? KnotCount : r.h2;

    const std::vector<int> seg = PlaceFreeKnots(*this, xs, r);
    const float ystep = StartFromMeans(*this, ys, r, seg, minValue, maxValue);
    StrokeSearch search(*this, xs, ys, minKnotStep, minValue, maxValue);
    float err = search.Error();
    if (r.m > 0) {
        search.ystep = ystep;
        SearchKnots(search, *this, xs, r, err, minKnotStep, minValueStep, random);
    } else {
        search.ystep = 2 * minValueStep;
    }
    RefineValues(search, *this, r, err, minValueStep);
    Update();
}

} // namespace vx
