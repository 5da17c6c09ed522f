#pragma once
// tBSpline2Func: the quadratic B-spline curve y(x) on a clamped knot vector. Every contour and
// every spectral envelope of the engine is one. Plain C++ over arrays; no Qt.
//
// Knots[1..K] are the knots in increasing order, Knots[0] and Knots[K+1] guard copies of the
// first and last one; Values[0..K] are the B-spline coefficients. The guards and Coefficients are
// derived data, valid only after Update() (or an operation that runs it).

#include "engine/errors.h"
#include "engine/wave_format.h" // SampleIndex

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace vx {

// Fixed texts of the spline's exceptions.
inline constexpr const char* kBadInsertPosition = "Bad inserting knot position";
inline constexpr const char* kTooFewKnots = "Number of knots in B-spline must be >= 2 !";
inline constexpr const char* kBadKnotIndex = "Bad knot index!";
// Our own texts for inputs that cannot describe a spline at all.
inline constexpr const char* kBadSplineBuffer = "Bad B-spline buffer!";
inline constexpr const char* kBadKnotCount = "Bad number of knots in B-spline!";

struct SplinePoint {
    float X = 0;
    float Y = 0;
};

// The quadratic of one knot interval: a0 + a1*t + a2*t^2 with t = x - Knots[i].
struct SplineCoefficients {
    float a0 = 0;
    float a1 = 0;
    float a2 = 0;
};

// The generator behind the random visiting order of FitBySearch.
using FitRandom = std::mt19937;
// The process's shared generator, seeded once from the system; for the user-interface thread.
FitRandom& SharedFitRandom();

class tBSpline2Func {
public:
    // The serialised count (2K + 1) is a 16-bit word, so K stays at or below this.
    static constexpr int kMaxKnots = 32767;

    int KnotCount = 2;
    int ValueCount = 3;
    int Intervals = 1;
    int IntervalHint = 0;
    std::vector<float> Knots{0.0f, 0.0f, 1.0f, 1.0f};
    std::vector<float> Values{0.0f, 0.0f, 0.0f};
    std::vector<SplineCoefficients> Coefficients{SplineCoefficients{}};

    // Knots 0 and 1, three control values 0; coefficients not yet computed.
    tBSpline2Func() = default;

    std::unique_ptr<tBSpline2Func> Clone() const;
    void AssignTo(tBSpline2Func& dest) const;

    // Whole replacement; none of these runs Update. knots holds intervals + 1 entries.
    // New control values start at 0; existing ones keep their contents.
    void SetKnots(int intervals, std::span<const float> knots);
    void SetKnotsAndValues(int intervals, std::span<const float> knots, std::span<const float> values);
    void SetUniform(int intervals, float x0, float x1);

    // Knot editing; only RemoveKnot runs Update.
    int AddKnot(float x, float value);
    int InsertKnot(float x);
    int FindOrInsertKnot(float x, float tolerance);
    void DeleteKnot(int index);
    void RemoveKnot(int index);

    // Evaluation; needs valid coefficients.
    void Update();
    double Value(float x);
    void GetKnotPoint(int index, SplinePoint& point);
    void GetControlPoint(int index, SplinePoint& point) const;
    float MaxValue(float x1, float x2);

    // Serialisation as a SplineBuffer: u16 count 2K + 1, K knots, K + 1 values, little-endian.
    SampleIndex BufferSize() const;
    void SaveToBuffer(std::uint8_t*& p) const;
    // Reads a buffer of at most `available` bytes and runs Update; returns the address just after
    // it. A count or size that cannot describe a spline raises EMathError, the curve unchanged.
    const std::uint8_t* LoadFromBuffer(const std::uint8_t* buffer, SampleIndex available);

    // Fits (bspline_fit.cpp). Xs strictly increasing, Ys and Ws of the same length; with weights
    // Ys is multiplied by Ws in place. All of them leave valid coefficients.
    void LeastSquaresFit(std::span<const float> xs, std::span<float> ys, std::span<const float> ws = {});
    void AdaptiveFit(std::span<const float> xs, std::span<float> ys, std::span<const float> ws = {});
    void FitBySearch(std::span<const float> xs, std::span<const float> ys, float minKnotStep, float minValue,
                     float maxValue, float minValueStep, FitRandom& random = SharedFitRandom());
    float FitError(std::span<const float> xs, std::span<const float> ys);

    // Safety caps, far above what real envelopes and strokes need (a few dozen at most): the
    // iterations of AdaptiveFit and the knot passes of FitBySearch.
    static constexpr int kAdaptiveIterationCap = 1000;
    static constexpr int kSearchPassCap = 10000;

private:
    void Resize(int knotCount);
    void SetGuards();
    int FindInterval(float x, int start) const;
    static void CheckKnotCount(int knotCount);
};

} // namespace vx
