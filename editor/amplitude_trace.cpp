/*
 * Computes the points and amplitudes of an amplitude trace and edits an envelope around one
 * harmonic. TraceSamples lays out the sample grid, and TraceFrequencies turns those samples into
 * frame positions and harmonic frequencies. Each AmplitudeAt source reduces a span of frame
 * positions to one linear amplitude through overFrames, with per-frame values from SmoothedBin or
 * HarmonicLnAmpAt. BendEnvelope moves, inserts and deletes knots of a B-spline envelope and must
 * end with Update.
 */
#include "editor/amplitude_trace.h"

#include "engine/bspline.h"
#include "engine/spectrum_speech_edit.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// Lower bound of the spectrogram source, and its result when the document cannot be read, so that
// source never returns zero.
constexpr float kSpectrumFloor = 1.0f / 65535.0f;

// The column-source frame rule over frame positions A <= B: the maximum over the whole frames
// lo..hi (from 0), else the interpolation between frames hi and lo at A.
template <class FrameValue> float overFrames(int frames, float A, float B, FrameValue&& value)
{
    // ceil(A) and the truncated B pick the whole frames inside [A, B]: A = 2.3, B = 4.8 gives
    // frames 3..4; A = 2.3, B = 2.7 gives lo = 3 > hi = 2.
    int lo = int(std::ceil(A)), hi = int(B);
    // Needs frames >= 1, which callers check with hasFrames; a span past the last frame clamps
    // both ends there and reads that frame alone.
    lo = std::clamp(lo, 0, frames - 1);
    hi = std::clamp(hi, 0, frames - 1);
    if (lo <= hi) {
        // Starting at 0 keeps the maximum from going below zero.
        double m = 0;
        for (int f = lo; f <= hi; ++f)
            m = std::max(m, double(value(f)));
        return float(m);
    }
    const double vh = value(hi), vl = value(lo);
    // With lo = 3 and hi = 2 at A = 2.3, this returns value(2) + 0.3 x (value(3) - value(2)).
    return float(vh + (vl - vh) * (double(A) - hi));
}

// Four bins give room for SmoothedBin, which reads bins i - 1 .. i + 2.
bool hasFrames(const tSpectrumSpeechEdit& D) { return D.AnalysisFrames > 0 && D.NumBins >= 4; }

} // namespace

std::vector<SampleIndex> TraceSamples(const TraceGridView& v)
{
    std::vector<SampleIndex> out;
    // Samples between points: 3 columns at 100 samples per pixel give f = 300.
    const SampleIndex f = std::max<SampleIndex>(v.ColumnStep, 1) * std::max<SampleIndex>(v.SamplesPerPixel, 1);
    SampleIndex g = v.FirstVisible - f;
    if (g < v.FirstFramePos)
        g = v.ThreeD ? v.FirstFramePos : f * (v.FirstFramePos / f);
    const SampleIndex e = std::min(v.FirstVisible + v.VisibleCount, v.LastFramePos);
    if (e < v.FirstFramePos || g > v.LastFramePos || e < g)
        return out;
    // With g = 900, e = 2000 and f = 300, m = 3 and the result is 900, 1200, 1500, 1800, 2000;
    // reversed, it is 900, 1100, 1400, 1700, 2000.
    const SampleIndex m = (e - g) / f;
    out.resize(std::size_t(m) + 2);
    out[0] = g;
    out[std::size_t(m) + 1] = e;
    for (SampleIndex k = 1; k <= m; ++k)
        out[std::size_t(k)] = v.Reverse ? e - (m + 1 - k) * f : g + k * f;
    return out;
}

void TraceFrequencies(tSpectrumSpeechEdit& D, int n, const std::vector<SampleIndex>& samples, bool reverse,
                      std::vector<float>& positions, std::vector<float>& freqs)
{
    const std::size_t count = samples.size();
    positions.resize(count);
    freqs.resize(count);
    if (count == 0)
        return;
    const float last = float(std::max(D.AnalysisFrames - 1, 0));
    for (std::size_t k = 0; k < count; ++k)
        positions[k] = std::clamp(D.SampleToFrame(samples[k]), 0.0f, last);
    auto pitchAt = [&](float x) {
        // GetScale is called at x before ScaledPitch is read, and its return value is not used
        // here.
        D.PitchScale.GetScale(x);
        return float(n) * D.PitchScale.ScaledPitch;
    };
    if (!reverse) {
        // The first point uses its own position, each later one the midpoint with its predecessor:
        // positions 2 and 4 give the second point the pitch at 3.
        freqs[0] = pitchAt(positions[0]);
        for (std::size_t k = 1; k < count; ++k)
            freqs[k] = pitchAt((positions[k - 1] + positions[k]) / 2);
    } else {
        // Reversed, the last point uses its own position, each earlier one the midpoint with its
        // successor.
        freqs[count - 1] = pitchAt(positions[count - 1]);
        for (std::size_t k = 0; k + 1 < count; ++k)
            freqs[k] = pitchAt((positions[k] + positions[k + 1]) / 2);
    }
}

float SmoothedBin(const float* S, int top, float freq)
{
    // Clamping to 1 .. top - 2 keeps the reads S[i - 1] .. S[i + 2] within bins 0 .. top; freq =
    // 5.25 blends bin 5 and bin 6 smoothed, 0.75 and 0.25.
    const int i = std::clamp(int(freq), 1, std::max(top - 2, 1));
    const float a = freq - float(i);
    const float lo = 0.25f * S[i - 1] + 0.5f * S[i] + 0.25f * S[i + 1];
    const float hi = 0.25f * S[i] + 0.5f * S[i + 1] + 0.25f * S[i + 2];
    return (1 - a) * lo + a * hi;
}

double HarmonicLnAmpAt(tSpectrumSpeechEdit& D, int frame, float freq, int n, double scale, int top)
{
    const double x = n * scale;
    const int i = int(x);
    const float f0 = D.F0[std::size_t(frame)];
    // A frame without pitch keeps no residues: q is 0 and no residue is read.
    const int q = f0 > 0 ? std::min(int(top / f0), D.MaxHarm) : 0;
    double R = 0;
    if (q > 0 && D.MaxHarm > 0) {
        // Residues lie in rows of MaxHarm per frame, harmonic h at index h - 1.
        const float* res = D.HarmResidues.data() + std::size_t(frame) * std::size_t(D.MaxHarm);
        if (i <= 0)
            R = res[0];
        else if (i >= q)
            R = res[q - 1];
        else
            R = res[i - 1] + (double(res[i]) - res[i - 1]) * (x - i);
    }
    return D.HarmEnvelopes[std::size_t(frame)].Value(freq) + R;
}

float SpectrogramAmplitudeAt(std::uint32_t Top, tSpectrumSpeechEdit& D, float A, float B, float Freq)
{
    // The low 16 bits carry the top bin.
    const int top = int(Top & 0xFFFF);
    if (!hasFrames(D) || D.Spectra.size() < std::size_t(D.AnalysisFrames) * std::size_t(D.NumBins) ||
        top > D.NumBins - 1)
        return kSpectrumFloor;
    const float v =
        overFrames(D.AnalysisFrames, A, B, [&](int f) { return SmoothedBin(D.SpectrumRow(f).data(), top, Freq); });
    return std::max(v, kSpectrumFloor);
}

float NoiseAmplitudeAt(std::uint32_t Top, tSpectrumSpeechEdit& D, float A, float B, float Freq)
{
    const int top = int(Top & 0xFFFF);
    if (!hasFrames(D) || int(D.NoiseEnvelopes.size()) < D.AnalysisFrames)
        return 0;
    const float x = std::min(Freq, float(top));
    return overFrames(D.AnalysisFrames, A, B, [&](int f) {
        return std::exp(D.NoiseEnvelopes[std::size_t(f)].Value(x)) * D.Gain.Value(float(f));
    });
}

float HarmonicAmplitudeAt(std::uint32_t Top, tSpectrumSpeechEdit& D, float A, float B, float Freq)
{
    const int top = int(Top & 0xFFFF);
    // Top = (3 << 16) | 200 gives n = 3 and top = 200.
    const int n = int(Top >> 16);
    if (!hasFrames(D) || int(D.HarmEnvelopes.size()) < D.AnalysisFrames ||
        D.F0.size() < std::size_t(D.AnalysisFrames) ||
        D.HarmResidues.size() < std::size_t(D.AnalysisFrames) * std::size_t(std::max(D.MaxHarm, 0)))
        return 0;
    const float x = std::min(Freq, float(top));
    // One pitch scale, taken at the middle of the span, serves every frame in it.
    const double s = D.PitchScale.GetScale((A + B) / 2);
    return overFrames(D.AnalysisFrames, A, B,
                      [&](int f) { return std::exp(HarmonicLnAmpAt(D, f, x, n, s, top)) * D.Gain.Value(float(f)); });
}

void BendEnvelope(tBSpline2Func& E, float LowF, float HF, float HighF, float Delta, float top)
{
    const float t = std::clamp(float(E.Value(HF)) + Delta, LogAmpFloor, 0.0f);
    // Only NaN fails this, and it returns before any knot changes.
    if (!(t == t))
        return;
    // Each call returns the index of a knot within 0.1 of the place, inserted if none was.
    int f = E.FindOrInsertKnot(LowF, 0.1f);
    int i = E.FindOrInsertKnot((LowF + HF) / 2, 0.1f);
    int j = E.FindOrInsertKnot((HF + HighF) / 2, 0.1f);
    int k = E.FindOrInsertKnot(HighF, 0.1f);
    auto& K = E.Knots;
    auto& V = E.Values;
    // Each index keeps naming its knot as knots below it go.
    while (i - f > 2) {
        E.DeleteKnot(f + 2);
        --i, --j, --k;
    }
    while (j - i > 1) {
        E.DeleteKnot(i + 1);
        --j, --k;
    }
    while (k - j > 2) {
        E.DeleteKnot(j + 1);
        --k;
    }
    // After the loops and these two branches, f, i, j and k are each at most one knot apart.
    if (i == f + 2) {
        V[f + 1] = float(V[f] + (double(V[f - 1]) - V[f]) * (double(K[i]) - K[f + 1]) / (double(K[f - 1]) - K[f + 1]));
        E.DeleteKnot(f + 1);
        --i, --j, --k;
    }
    if (k == j + 2) {
        V[j + 1] =
            float(V[j + 1] + (double(V[j + 1]) - V[k]) * (double(K[j]) - K[j + 1]) / (double(K[j + 1]) - K[k + 1]));
        E.DeleteKnot(j + 1);
        --k;
    }
    // Two bend points on one knot (a harmonic within a fifth of a bin of its neighbours):
    // nothing sensible to solve for.
    if (!(f < i && i < j)) {
        E.Update();
        return;
    }
    // The curve through t at HF on the interval from knot i to knot j, solved for Values[i];
    // lowF and highF stand for the outer knots.
    auto solveMiddle = [&](float lowF, float highF) {
        const float t1 = K[i], t2 = K[j];
        const float d2h = t2 - HF, dh1 = HF - t1, d21 = t2 - t1;
        const float a = d2h / ((t2 - lowF) * d21);
        const float b = dh1 / (d21 * (highF - t1));
        const float p0 = V[f] * d2h * a;
        const float p2 = V[j] * dh1 * b;
        const float den = a * (HF - lowF) + b * (highF - HF);
        V[i] = (t - p0 - p2) / den;
    };
    if (HighF != top) {
        if (k == j + 1)
            solveMiddle(LowF, HighF);
    } else if (j == E.KnotCount) {
        // The upper bend point found the last knot, which belongs at the top bin: only values
        // are set. The curve ends at t there and passes through t at HF.
        V[j] = t;
        if (HF < K[j])
            solveMiddle(LowF, K[j]);
        else
            V[i] = t;
    } else {
        // Knots i to k hold t, and knot j moves onto HF.
        V[i] = t;
        V[j] = t;
        V[k] = t;
        K[j] = HF;
    }
    // Every path that inserted or deleted knots reaches an Update.
    E.Update();
}

} // namespace vx
