#pragma once
// The plain arithmetic of the amplitude brush: the sample grid of an amplitude trace, the three
// amplitude sources that read one harmonic's track from a spectrum document, and the bend of a
// spectral envelope around one harmonic. No widgets; the graph calls these.

#include "engine/wave_format.h" // SampleIndex

#include <cstdint>
#include <vector>

namespace vx {

class tBSpline2Func;
class tSpectrumSpeechEdit;

// One point of an amplitude trace.
struct TAmplitudePoint {
    std::uint32_t Sample = 0; // output sample
    float Freq = 0; // harmonic frequency at the point, bins
    float Value = 0; // display fraction of the shown content; times YLimitMax: the y-axis unit
};

// Where the trace's grid lies: the visible samples, the step between points, and the first and
// last frame positions of the document.
struct TraceGridView {
    SampleIndex FirstVisible = 0;
    SampleIndex VisibleCount = 0;
    SampleIndex SamplesPerPixel = 1;
    int ColumnStep = 1; // z: 1, 3 or 10 pixel columns per point
    bool ThreeD = false; // the start is raised to the first frame itself
    bool Reverse = false; // points spaced from the end of the view (3-D, time right to left)
    SampleIndex FirstFramePos = 0;
    SampleIndex LastFramePos = 0;
};

// The samples of the trace's points, in increasing order; empty when the view lies wholly before
// the first or after the last frame position.
std::vector<SampleIndex> TraceSamples(const TraceGridView& v);

// Frame positions (limited to the frames) and harmonic-n frequencies of the points at `samples`,
// the frequency of each point taken between it and its neighbour towards the grid's origin.
void TraceFrequencies(tSpectrumSpeechEdit& D, int n, const std::vector<SampleIndex>& samples, bool reverse,
                      std::vector<float>& positions, std::vector<float>& freqs);

// The display spectrum at fractional bin `freq` (bin limited to 1 .. top - 2), smoothed
// 1/4, 1/2, 1/4 across bins and interpolated between two bins.
float SmoothedBin(const float* spectrum, int top, float freq);
// ln amplitude of harmonic n at `freq` in a frame: envelope plus the residue at n x scale.
double HarmonicLnAmpAt(tSpectrumSpeechEdit& D, int frame, float freq, int n, double scale, int top);

// The sources: one linear amplitude over frame positions A <= B (the maximum over the whole
// frames between, or the interpolation at A when no whole frame lies between). `Top` is the
// highest bin; the harmonic source carries n in its upper 16 bits.
float SpectrogramAmplitudeAt(std::uint32_t Top, tSpectrumSpeechEdit& D, float A, float B, float Freq);
float NoiseAmplitudeAt(std::uint32_t Top, tSpectrumSpeechEdit& D, float A, float B, float Freq);
float HarmonicAmplitudeAt(std::uint32_t Top, tSpectrumSpeechEdit& D, float A, float B, float Freq);

// Raises or lowers the envelope E (over bins 0 .. top) at harmonic frequency HF by Delta (ln
// amplitude, the target kept within [LogAmpFloor, 0]) between LowF and HighF, leaving the curve
// outside the knots around them alone. The last knot stays where it is.
void BendEnvelope(tBSpline2Func& E, float LowF, float HF, float HighF, float Delta, float top);

} // namespace vx
