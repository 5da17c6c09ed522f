#pragma once
// Writing a frame editor's splines into a spectrum document: the edited envelopes of the end
// frames go back (kHz knots become bins), frames before and after the range are drawn toward the
// end frames by the matching weights, and the frames between the ends are morphed by the morphing
// weight. Plain functions over the document's arrays; the undo record and the question without
// memory belong to the caller (see ApplyFrameEdits).

#include "engine/bspline.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace vx {

class tSpectrumSpeechEdit;

// The seven slots of a frame editor, null for one that does not exist:
// 0 left matching weight, 1/2 harmonic/noise envelope of the first frame (kHz),
// 3 morphing weight, 4/5 harmonic/noise envelope of the last frame, 6 right matching weight.
using FrameEditSlots = std::array<tBSpline2Func*, 7>;

enum class FrameEditOutcome : std::uint8_t {
    Cancelled, // nothing changed
    AppliedWithoutRecord, // the user went on without memory for undo
    Recorded, // one undo record was pushed before the change
};

// Frames the application may change: first..last.
struct FrameEditRange {
    int First = 0;
    int Last = 0;
};
FrameEditRange FrameEditSpan(const FrameEditSlots& slots, int firstFrame, int lastFrame, int frameCount);

// Transform bins per kHz, (NumBins - 1) / MaxFreq as a float.
float BinsPerKHz(const tSpectrumSpeechEdit& doc);

// dest := src with every knot multiplied by binsPerKHz.
void CopyToBins(const tBSpline2Func& src, tBSpline2Func& dest, float binsPerKHz);

// Flag 2 of the frame follows whether its noise envelope has content.
void UpdateNoiseFlag(tSpectrumSpeechEdit& doc, int frame);

// Gives the spline with fewer knots the richer one's interior knots (only those strictly inside
// its own span and not already its knots), the farthest from its knots first; the poorer curve
// does not change. Stops early when no such knot is left.
void EqualizeKnots(tBSpline2Func& a, tBSpline2Func& b);

// dest := (1 - w) * a + w * b, knots and control values alike. dest may be a (then b is left
// alone and a is equalised against a copy of b).
void BlendSplines(tBSpline2Func& dest, tBSpline2Func& a, const tBSpline2Func& b, float w);

// The residue and phase of a source row at harmonic i + 1 of pitch p; sourceCount is the number
// of meaningful entries of the source rows, sourceF0 their pitch.
struct HarmonicSample {
    float Residue = 0;
    float Phase = 0;
};
HarmonicSample ResampleRow(std::span<const float> residues, std::span<const float> phases, int sourceCount,
                           float sourceF0, float p, int i);

// Row := (1 - w) * from + w * to in noise envelope, harmonic envelope, pitch, residues and phases.
void InterpolateFrame(tSpectrumSpeechEdit& doc, int row, int from, int to, float w);

// The writing itself, once the record question is settled.
void WriteFrameEdits(tSpectrumSpeechEdit& doc, const FrameEditSlots& slots, int firstFrame, int lastFrame);

// The whole application: record (push returns false without memory; askGoOn asks whether to go
// on without one; withoutRecord marks the span as the push would have), then WriteFrameEdits.
FrameEditOutcome ApplyFrameEdits(tSpectrumSpeechEdit& doc, const FrameEditSlots& slots, int firstFrame, int lastFrame,
                                 const std::function<bool(int first, int last)>& push,
                                 const std::function<bool()>& askGoOn,
                                 const std::function<void(int first, int last)>& withoutRecord);

} // namespace vx
