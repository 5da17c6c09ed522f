/*
 * Numerical kernels for one analysis frame, each working on arrays the caller owns.
 * TraceFundamentalPhase integrates the pitch contour outward from a frame centre into the
 * fundamental's sin/cos tables and picks a window of whole periods. FillLevelEnvelope builds the
 * weight over that window. HarmonicTablesFast raises the fundamental to its harmonics and applies
 * that weight. The fit functions then use these tables to fit a harmonic and subtract it from the
 * signal, one harmonic after another. The remaining helpers turn amplitudes, a noise transform and
 * phases into envelope points, log spectra and unwrapped rows.
 */
#include "engine/harmonic_estimation.h"

#include "engine/signal_helpers.h"
#include "engine/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vx {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

double PitchContour::At(double frame) const
{
    // Clamping keeps k within 0 .. Frames - 1, so the read of F0[k + 1] reaches at most
    // F0[Frames], the repeated entry. Example: frame 2.25 gives k 2, t 0.25 and 0.75 * F0[2] +
    // 0.25 * F0[3]. Frame 7.5 with Frames 5 becomes 4 and gives F0[4].
    if (frame < 0)
        frame = 0;
    else if (frame >= Frames)
        frame = Frames - 1;
    const int k = int(frame);
    const double t = frame - k;
    return (1.0 - t) * F0[std::size_t(k)] + t * F0[std::size_t(k) + 1];
}

std::vector<float> KaiserWindow(int size)
{
    std::vector<float> w(std::size_t(std::max(size, 0)));
    const float m = float(size - 1);
    const float norm = BesselI0(9.0f);
    for (int j = 0; j < size; ++j) {
        // r runs linearly from -1 at j 0 to +1 at j size - 1, so the ends get I0(0) / I0(9) and
        // the centre gets 1. For size 5, j 0..4 give r -1, -0.5, 0, 0.5, 1. Size 1 has m 0 and
        // yields the single value 1; sizes below 1 yield an empty vector.
        const float r = m > 0 ? 2.0f * (float(j) - m / 2.0f) / m : 0.0f;
        w[std::size_t(j)] = BesselI0(9.0f * std::sqrt(std::max(0.0f, 1.0f - r * r))) / norm;
    }
    return w;
}

FitWindow TraceFundamentalPhase(int samples, int centre, int frame, double step, const PitchContour& pitch,
                                double halfBinOmega, std::span<float> sinTable, std::span<float> cosTable,
                                double& phase)
{
    const int size = int(std::min(sinTable.size(), cosTable.size()));
    // The first `samples` growths must fit on both sides, so the main loop below can ignore what
    // the grow calls return; only the open-ended growth after it may reach the table ends.
    if (samples < 0 || centre - samples < 0 || centre + samples >= size)
        throw std::out_of_range("TraceFundamentalPhase: tables too short for the hop");
    // The centre index is angle 0 of the trace, so every other entry holds the fundamental's angle
    // relative to the frame centre.
    sinTable[std::size_t(centre)] = 0;
    cosTable[std::size_t(centre)] = 1;
    int left = centre;
    int right = centre;
    int leftSteps = 0;
    int rightSteps = 0;
    double thetaLeft = 0;
    double thetaRight = 0;
    double pitchLeft = pitch.At(frame);
    double pitchRight = pitchLeft;
    double target = kTwoPi;
    FitWindow recorded{centre, 1};
    bool any = false;

    // After a growth that reaches the target, the window of whole periods is the one before it,
    // or that one less a sample at the far end, whichever span lies nearer the target.
    auto record = [&](double oldSpan, bool grewLeft) {
        const double span = thetaRight - thetaLeft;
        if (!(span >= target))
            return;
        // Both branches of this case give the samples that were present before this growth.
        // Example with target 2 pi (about 6.283): oldSpan 6.10 and span 6.40 give 0.183 >= 0.117,
        // so that window is kept. With span 6.50 instead, 0.183 < 0.217, and the window one sample
        // shorter, left + 1 .. right - 1, is taken.
        if (target - oldSpan >= span - target)
            recorded = grewLeft ? FitWindow{left + 1, right - left} : FitWindow{left, right - left};
        else
            recorded = FitWindow{left + 1, right - left - 1};
        any = true;
        // A later growth that passes the next multiple of 2 pi overwrites the window, so the last
        // period boundary reached wins.
        target += kTwoPi;
    };
    // The angles of each side gathered in chunks, their sines and cosines worked a chunk at a time.
    constexpr int kChunk = 64;
    double leftAngles[kChunk];
    double rightAngles[kChunk];
    int leftPending = 0;
    int rightPending = 0;
    // Left angles are stored from the top of the buffer downward, so the pending ones sit in
    // ascending sample order from kChunk - leftPending and land on indices left .. left +
    // leftPending - 1.
    auto flushLeft = [&] {
        SinCos(leftAngles + (kChunk - leftPending), leftPending, sinTable.data() + left, cosTable.data() + left);
        leftPending = 0;
    };
    auto flushRight = [&] {
        const int at = right - rightPending + 1;
        SinCos(rightAngles, rightPending, sinTable.data() + at, cosTable.data() + at);
        rightPending = 0;
    };
    auto growLeft = [&] {
        if (left == 0)
            return false;
        const double oldSpan = thetaRight - thetaLeft;
        // Each sample adds (previous pitch + new pitch) * halfBinOmega, with the pitch read `step`
        // frames further out each time, so the angle follows the contour instead of holding the
        // centre pitch.
        const double p = pitch.At(frame - ++leftSteps * step);
        thetaLeft -= (pitchLeft + p) * halfBinOmega;
        pitchLeft = p;
        --left;
        leftAngles[kChunk - 1 - leftPending++] = thetaLeft;
        if (leftPending == kChunk)
            flushLeft();
        record(oldSpan, true);
        return true;
    };
    auto growRight = [&] {
        if (right == size - 1)
            return false;
        const double oldSpan = thetaRight - thetaLeft;
        const double p = pitch.At(frame + ++rightSteps * step);
        thetaRight += (pitchRight + p) * halfBinOmega;
        pitchRight = p;
        ++right;
        rightAngles[rightPending++] = thetaRight;
        if (rightPending == kChunk)
            flushRight();
        record(oldSpan, false);
        return true;
    };

    // The two sides grow in lockstep, which keeps the traced run centred on the frame.
    for (int k = 0; k < samples; ++k) {
        growLeft();
        growRight();
    }
    // The phase is advanced before any extra growth, so it covers exactly `samples` steps to the
    // right however far the window grows later.
    phase += thetaRight;
    // A pitch so low that no whole period fits within the hop: grow on until one does, as far as
    // the tables reach.
    while (!any) {
        // Left grows first, and right grows only if the left growth did not complete a period; the
        // loop ends when neither side can grow.
        bool grew = growLeft();
        if (!any)
            grew = growRight() || grew;
        if (!grew)
            break;
    }
    flushLeft();
    flushRight();
    if (!any)
        recorded = FitWindow{left, right - left + 1};
    return recorded;
}

void FillLevelEnvelope(std::span<float> envelope, FitWindow window, int centre, float level, float leftLevel,
                       float rightLevel, int hop)
{
    const int first = window.Start;
    const int last = window.Start + window.Length - 1;
    if (first < 0 || last >= int(envelope.size()))
        throw std::out_of_range("FillLevelEnvelope: window outside the envelope");
    auto half = [&](int from, int to, int dir, float neighbour) {
        // step is the change per sample that reaches the neighbour's level one hop from the
        // centre. Example: level 10, rightLevel 4 and hop 100 give -0.06, so the sample 50 to the
        // right of the centre gets 7.
        const double step = (double(neighbour) - level) / hop;
        bool cut = false;
        for (int t = from; dir > 0 ? t <= to : t >= to; t += dir) {
            const double v = level + std::abs(t - centre) * step;
            cut = cut || v < 0;
            envelope[std::size_t(t)] = cut ? 0.0f : float(v);
        }
    };
    // Each half starts at the sample nearest the centre inside the window, and values use the true
    // distance to the centre, so a centre outside the window still yields the right line.
    if (centre >= first)
        half(std::min(centre, last), first, -1, leftLevel);
    if (centre + 1 <= last)
        half(std::max(centre + 1, first), last, +1, rightLevel);
}

VX_VECTOR_CLONES
void HarmonicTablesFast(float* sinTables, float* cosTables, std::size_t stride, int count, int first, int last,
                        const float* weight)
{
    using simd::F8;
    // Sixteen samples at a time in registers, harmonic after harmonic; the tail the same way, one
    // sample at a time.
    int t0 = first;
    // Each block's table-0 values are loaded before their weighted values are stored back, and the
    // recurrence runs on the unweighted values, so the weight is applied once per table and never
    // compounds.
    for (; t0 + 16 <= last + 1; t0 += 16) {
        const F8 sa1 = simd::LoadF8(sinTables + t0), sb1 = simd::LoadF8(sinTables + t0 + 8);
        const F8 ca1 = simd::LoadF8(cosTables + t0), cb1 = simd::LoadF8(cosTables + t0 + 8);
        const F8 wa = simd::LoadF8(weight + t0), wb = simd::LoadF8(weight + t0 + 8);
        F8 sa = sa1, sb = sb1, ca = ca1, cb = cb1;
        for (int j = 0; j < count; ++j) {
            if (j > 0) {
                // sin((j + 1)x) = sin x cos jx + cos x sin jx and cos((j + 1)x) = cos x cos jx -
                // sin x sin jx, with x the fundamental's angle at that sample.
                const F8 nsa = sa1 * ca + ca1 * sa;
                const F8 nca = ca1 * ca - sa1 * sa;
                const F8 nsb = sb1 * cb + cb1 * sb;
                const F8 ncb = cb1 * cb - sb1 * sb;
                sa = nsa;
                ca = nca;
                sb = nsb;
                cb = ncb;
            }
            float* sj = sinTables + std::size_t(j) * stride + t0;
            float* cj = cosTables + std::size_t(j) * stride + t0;
            simd::StoreF8(sj, sa * wa);
            simd::StoreF8(sj + 8, sb * wb);
            simd::StoreF8(cj, ca * wa);
            simd::StoreF8(cj + 8, cb * wb);
        }
    }
    for (int t = t0; t <= last; ++t) {
        const float s1 = sinTables[t];
        const float c1 = cosTables[t];
        const float w = weight[t];
        float s = s1;
        float c = c1;
        for (int j = 0; j < count; ++j) {
            if (j > 0) {
                const float ns = s1 * c + c1 * s;
                const float nc = c1 * c - s1 * s;
                s = ns;
                c = nc;
            }
            sinTables[std::size_t(j) * stride + t] = s * w;
            cosTables[std::size_t(j) * stride + t] = c * w;
        }
    }
}

namespace {

// The fit of y ~ A u - B v, after y -= a pu - b pv when Subtract. Products and partial sums in
// single precision, eight lanes at a time, the lanes added in double in a fixed order.
template <bool Subtract>
[[gnu::always_inline]] inline HarmonicFit FitKernel(float* y, const float* pu, const float* pv, float a, float b,
                                                    const float* u, const float* v, int first, int count)
{
    using simd::F8;
    F8 cc{}, cs{}, ss{}, yc{}, ys{};
    const int end = first + count;
    int t = first;
    for (; t + 8 <= end; t += 8) {
        F8 yy = simd::LoadF8(y + t);
        // y is updated before its products are taken, so the fit sees what is left after the
        // previous harmonic.
        if constexpr (Subtract) {
            yy -= a * simd::LoadF8(pu + t) - b * simd::LoadF8(pv + t);
            simd::StoreF8(y + t, yy);
        }
        const F8 uu = simd::LoadF8(u + t);
        const F8 vv = simd::LoadF8(v + t);
        cc += uu * uu;
        cs += uu * vv;
        ss += vv * vv;
        yc += uu * yy;
        ys += vv * yy;
    }
    double scc = simd::SumLanes(cc), scs = simd::SumLanes(cs), sss = simd::SumLanes(ss);
    double syc = simd::SumLanes(yc), sys = simd::SumLanes(ys);
    for (; t < end; ++t) {
        if constexpr (Subtract)
            y[t] -= a * pu[t] - b * pv[t];
        const float uu = u[t];
        const float vv = v[t];
        scc += double(uu * uu);
        scs += double(uu * vv);
        sss += double(vv * vv);
        syc += double(uu * y[t]);
        sys += double(vv * y[t]);
    }
    HarmonicFit fit;
    const double det = scc * sss - scs * scs;
    // A basis with next to no energy beside the other is taken as vanishing: rounding alone would
    // otherwise decide how far it correlates with the other.
    const bool both = sss > 1e-10 * scc && scc > 1e-10 * sss;
    // Beyond the energy test, det rejects bases so nearly parallel that scs^2 comes within a 1e-9
    // fraction of scc * sss.
    if (both && det > 1e-9 * scc * sss) {
        // Minimising the sum of (y - A u + B v)^2 gives scc A - scs B = syc and scs A - sss B =
        // sys; these lines solve that pair by eliminating A through r = scs / scc.
        const double r = scs / scc;
        fit.B = (syc * r - sys) / (sss - scs * r);
        fit.A = (syc + fit.B * scs) / scc;
    } else if (scc > 0 && scc >= sss) {
        fit.A = syc / scc; // the sine part vanishes on the window (a harmonic at the top frequency)
    } else if (sss > 0) {
        fit.B = -sys / sss;
    }
    // If both sums are 0, no branch runs and the fit is A = B = 0.
    return fit;
}

} // namespace

VX_VECTOR_CLONES
HarmonicFit FitHarmonic(const float* y, const float* u, const float* v, int first, int count)
{
    // FitKernel<false> never writes y and never reads pu or pv, so neither the const_cast nor the
    // null pointers are ever used for access.
    return FitKernel<false>(const_cast<float*>(y), nullptr, nullptr, 0, 0, u, v, first, count);
}

VX_VECTOR_CLONES
HarmonicFit SubtractAndFit(float* y, const float* u, const float* v, double a, double b, const float* nextU,
                           const float* nextV, int first, int count)
{
    return FitKernel<true>(y, u, v, float(a), float(b), nextU, nextV, first, count);
}

VX_VECTOR_CLONES
void SubtractHarmonic(float* y, const float* u, const float* v, int first, int count, double a, double b)
{
    using simd::F8;
    const float fa = float(a);
    const float fb = float(b);
    const int end = first + count;
    int t = first;
    for (; t + 8 <= end; t += 8)
        simd::StoreF8(y + t, simd::LoadF8(y + t) - (fa * simd::LoadF8(u + t) - fb * simd::LoadF8(v + t)));
    for (; t < end; ++t)
        y[t] -= fa * u[t] - fb * v[t];
}

void ClampValues(tBSpline2Func& spline, float lo, float hi)
{
    bool changed = false;
    for (int i = 0; i < spline.ValueCount; ++i) {
        float& v = spline.Values[std::size_t(i)];
        if (v < lo) {
            v = lo;
            changed = true;
        } else if (v > hi) {
            v = hi;
            changed = true;
        } else if (std::isnan(v)) {
            v = lo; // a fit that broke down leaves an empty envelope rather than NaN
            changed = true;
        }
    }
    if (changed)
        spline.Update();
}

void HarmonicEnvelopePoints(std::span<const float> r, int k, float f0, std::span<const float> xs,
                            std::span<float> values, std::span<float> weights)
{
    for (std::size_t b = 0; b < xs.size(); ++b) {
        // x is the harmonic number at that bin. Example: f0 10 and xs 25 give x 2.5 and h 2, so v
        // lies halfway between r[1] and r[2], harmonics 2 and 3.
        const float x = xs[b] / f0;
        const int h = int(x);
        const float t = x - float(h);
        float v;
        if (h == 0)
            v = r[0];
        else if (h >= k)
            v = r[std::size_t(k) - 1];
        else
            v = r[std::size_t(h) - 1] + t * (r[std::size_t(h)] - r[std::size_t(h) - 1]);
        values[b] = v;
        weights[b] = (14.0f + v) * 0.5f;
    }
}

void NoiseLogSpectrum(std::span<const float> h, int bands, std::span<float> out)
{
    const int n2 = int(h.size());
    // DC and the middle bin are single Hartley entries scaled by 1 / n2. Every other bin j
    // combines h[j] and h[n2 - j], so out[j] = log(2 / n2 * sqrt(a^2 + b^2 + 2.27e-06)).
    const float lnInv = std::log(1.0f / float(n2));
    const float lnTwo = std::log((2.0f / float(n2)) * (2.0f / float(n2)));
    auto lnAbs = [](float v) { return std::log(std::max(std::fabs(2.27e-06f + v), 1e-30f)); };
    out[0] = lnAbs(h[0]) + lnInv;
    // With bands above n2 / 2, out covers 0 .. n2 / 2, middle bin included; otherwise it covers 0
    // .. bands - 1. Example with n2 8: bands 10 writes out[0..4], and bands 3 writes out[0..2].
    int m = n2 / 2;
    if (bands > m)
        out[std::size_t(m)] = lnAbs(h[std::size_t(m)]) + lnInv;
    else
        m = bands;
    for (int j = 1; j < m; ++j) {
        const float a = h[std::size_t(n2 - j)];
        const float b = h[std::size_t(j)];
        out[std::size_t(j)] = 0.5f * (std::log(a * a + b * b + 2.27e-06f) + lnTwo);
    }
}

double PhaseDeviation(double phase, double predicted)
{
    const double x = (phase - predicted) / kTwoPi;
    // trunc keeps the sign, so the result lies strictly between -2 pi and 2 pi. A difference of
    // 7.0 rad is 1.114 turns and gives about 0.717; -7.0 gives about -0.717.
    return (x - std::trunc(x)) * kTwoPi;
}

void UnwrapAcrossHarmonics(std::span<float> phases)
{
    double previous = 0;
    for (float& v : phases) {
        // The value is measured against the already unwrapped previous one, so the row can climb
        // by many turns. Example: previous 6.0 and v 0.1 give 0.1 + 2 pi, about 6.383.
        const double value = v + kTwoPi * std::nearbyint((previous - v) / kTwoPi);
        v = float(value);
        previous = value;
    }
}

} // namespace vx
