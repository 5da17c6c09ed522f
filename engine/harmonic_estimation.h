#pragma once
// The pieces of the harmonic and noise estimation of one analysis frame: the fundamental's phase
// trace and fit window, the level envelope, the two-parameter fit of one harmonic, the harmonic
// tables, the envelope points, the phase bookkeeping across frames and the noise spectrum.
// Plain functions over arrays; no Qt.

#include "engine/bspline.h"
#include "engine/wave_format.h" // SampleIndex

#include <cstdint>
#include <span>
#include <vector>

namespace vx {

// The pitch contour as PitchAt reads it: F0 holds n + 1 entries, the last repeating the one before.
struct PitchContour {
    std::span<const float> F0;
    int Frames = 0; // n

    // Linear between frames; positions before 0 count as 0 and from n on as n - 1.
    double At(double frame) const;
};

// Kaiser window of `size` samples with beta 9 (BesselI0 over its centre).
std::vector<float> KaiserWindow(int size);

// A run of samples [Start, Start + Length - 1] of the signal buffer.
struct FitWindow {
    int Start = 0;
    int Length = 0;
};

// Fills the fundamental's sin/cos tables around index centre (phase 0 there), growing the window
// one sample left, then one right, `samples` times (frame positions frame -+ k * step), then further
// while no whole period is spanned, never beyond the tables. Returns the recorded window of whole
// periods and adds the phase at the right end after `samples` steps (the advance to the next frame
// centre) to phase.
FitWindow TraceFundamentalPhase(int samples, int centre, int frame, double step, const PitchContour& pitch,
                                double halfBinOmega, std::span<float> sinTable, std::span<float> cosTable,
                                double& phase);

// Level weight of the fit window: `level` at the centre index, moving linearly toward the
// neighbours' levels (one hop away) and cut to 0 from where it would turn negative.
void FillLevelEnvelope(std::span<float> envelope, FitWindow window, int centre, float level, float leftLevel,
                       float rightLevel, int hop);

// Tables 1 .. count - 1 (each `stride` floats after the previous, table 0 the fundamental) get
// sin/cos of (j + 1) times the fundamental's angle over [first, last], by angle addition in single
// precision (the error grows by about one rounding per harmonic, far below what the fits resolve);
// then every table 0 .. count - 1 is multiplied by weight[t], so that the tables hold the weighted
// basis of the fits below.
void HarmonicTablesFast(float* sinTables, float* cosTables, std::size_t stride, int count, int first, int last,
                        const float* weight);

struct HarmonicFit {
    double A = 0; // cosine weight
    double B = 0; // negative sine weight: y ~ A u - B v
};

// Least-squares fit of y(t) ~ A u(t) - B v(t) over the window, u and v the weighted cosine and
// sine of a harmonic. A basis that vanishes on the window (a harmonic exactly at the top frequency
// has no sine part) is fitted alone. Sums in single precision, the same on every machine.
HarmonicFit FitHarmonic(const float* y, const float* u, const float* v, int first, int count);

// y(t) -= a u(t) - b v(t) over the window.
void SubtractHarmonic(float* y, const float* u, const float* v, int first, int count, double a, double b);

// SubtractHarmonic of (u, v), then FitHarmonic of (nextU, nextV) to what is left, in one pass.
HarmonicFit SubtractAndFit(float* y, const float* u, const float* v, double a, double b, const float* nextU,
                           const float* nextV, int first, int count);

// Every control value below lo becomes lo and above hi becomes hi; Update when anything changed.
void ClampValues(tBSpline2Func& spline, float lo, float hi);

// Envelope points of the harmonic amplitudes r[0 .. k - 1] at the positions xs (bins) for pitch f0:
// linear between harmonic numbers, held at the first and last; weights (14 + v) / 2.
void HarmonicEnvelopePoints(std::span<const float> r, int k, float f0, std::span<const float> xs,
                            std::span<float> values, std::span<float> weights);

// Log magnitude spectrum of a noise transform h (size n2) over `bands` bins.
void NoiseLogSpectrum(std::span<const float> h, int bands, std::span<float> out);

// Phase deviation of a harmonic from its prediction, as a fractional turn times 2 pi (sign kept).
double PhaseDeviation(double phase, double predicted);

// Brings each phase in turn to within pi of the one before (the first to within pi of 0).
void UnwrapAcrossHarmonics(std::span<float> phases);

} // namespace vx
