/*
 * Applies a frame edit to a spectrum document. The edited envelopes of the first and last frame
 * are written in, and frames beside and between them are blended toward those ends by weights read
 * from curves. ApplyFrameEdits checks the frame range, works out the span of frames the curves
 * reach and offers it to the push callback before anything changes, then hands over to
 * WriteFrameEdits. That writer converts envelopes with CopyToBins and fills rows through
 * InterpolateFrame. InterpolateFrame uses BlendSplines for envelopes, after EqualizeKnots gives
 * both the same knot count, and ResampleRow to carry residues and phases to the blended pitch.
 * Afterwards the document's output and spectra are marked invalid.
 */
#include "engine/frame_edit_apply.h"

#include "engine/spectrum_speech_edit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vx {

namespace {

// (1 - w) * a + w * b with (1 - w) a float, rounded once to the stored width.
float mix(float omw, float w, float a, float b) { return float(double(omw) * a + double(w) * b); }

void setF0(tSpectrumSpeechEdit& doc, int row, float p)
{
    doc.F0[std::size_t(row)] = p;
    // The entry after the last frame repeats it.
    if (row == doc.AnalysisFrames - 1 && doc.F0.size() > std::size_t(row) + 1)
        doc.F0[std::size_t(row) + 1] = p;
}

} // namespace

// The rows an edit touches: a left curve in slots[0] moves the start to the first whole frame
// after its first knot, and a right curve in slots[6] moves the end to the last frame before its
// last knot. E.g. a first knot of 3.4 gives First 4, and a last knot of 20.3 gives Last 20. A
// first knot of 12.2 with firstFrame 10 gives 13, which the clamp pulls back to 10.
FrameEditRange FrameEditSpan(const FrameEditSlots& slots, int firstFrame, int lastFrame, int frameCount)
{
    FrameEditRange s{firstFrame, lastFrame};
    if (const tBSpline2Func* left = slots[0])
        s.First = int(std::trunc(left->Knots[1])) + 1;
    if (const tBSpline2Func* right = slots[6])
        s.Last = int(std::ceil(right->Knots[std::size_t(right->KnotCount)])) - 1;
    // A matching curve never takes in less than its end frame, nor frames the document lacks.
    s.First = std::clamp(s.First, 0, firstFrame);
    s.Last = std::clamp(s.Last, lastFrame, std::max(frameCount - 1, lastFrame));
    return s;
}

// Scale from the curves' frequency axis to bin positions: NumBins 257 and MaxFreq 8 give 32. A
// MaxFreq of zero or below gives 1 instead of a division by it.
float BinsPerKHz(const tSpectrumSpeechEdit& doc)
{
    return doc.MaxFreq > 0 ? float(doc.NumBins - 1) / doc.MaxFreq : 1.0f;
}

// Only the knots are scaled by binsPerKHz; the values keep their scale.
void CopyToBins(const tBSpline2Func& src, tBSpline2Func& dest, float binsPerKHz)
{
    dest.SetKnotsAndValues(src.Intervals, std::span(src.Knots).subspan(1, std::size_t(src.KnotCount)), src.Values);
    for (int i = 1; i <= dest.KnotCount; ++i)
        dest.Knots[std::size_t(i)] *= binsPerKHz;
    dest.Update();
}

void UpdateNoiseFlag(tSpectrumSpeechEdit& doc, int frame)
{
    std::uint8_t& flags = doc.FrameFlags[std::size_t(frame)];
    if (tSpectrumSpeechEdit::HasContent(doc.NoiseEnvelopes[std::size_t(frame)]))
        flags |= FrameNoise;
    else
        flags &= std::uint8_t(~FrameNoise);
}

// Gives the spline with fewer knots as many as the other by inserting, one at a time, the richer
// spline's interior knot that lies farthest from its nearest poorer knot. E.g. poorer 0,10 and
// richer 0,2,7,10: 7 goes in first (3 from 10), then 2 (2 from 0). Knots outside the poorer span
// or on an existing knot are never chosen; when none is left the loop stops and the counts stay
// unequal.
void EqualizeKnots(tBSpline2Func& a, tBSpline2Func& b)
{
    if (a.KnotCount == b.KnotCount)
        return;
    tBSpline2Func& poorer = a.KnotCount < b.KnotCount ? a : b;
    const tBSpline2Func& richer = a.KnotCount < b.KnotCount ? b : a;
    const int d = richer.KnotCount - poorer.KnotCount;
    for (int step = 0; step < d; ++step) {
        const int kp = poorer.KnotCount;
        const float lo = poorer.Knots[1], hi = poorer.Knots[std::size_t(kp)];
        float best = 0;
        float chosen = 0;
        bool found = false;
        int q = 2; // first poorer knot at or above x; x grows with j
        for (int j = 2; j <= richer.KnotCount - 1; ++j) {
            const float x = richer.Knots[std::size_t(j)];
            if (!(x > lo && x < hi))
                continue;
            // q only moves forward, which is correct while the richer knots rise.
            while (q < kp && poorer.Knots[std::size_t(q)] < x)
                ++q;
            const float dist = std::min(x - poorer.Knots[std::size_t(q) - 1], poorer.Knots[std::size_t(q)] - x);
            if (dist > best) {
                best = dist;
                chosen = x;
                found = true;
            }
        }
        if (!found)
            break;
        poorer.InsertKnot(chosen);
    }
    poorer.Update();
}

// Sets dest to (1 - w) * a + w * b, knot by knot and value by value, so w 0 gives a and 1 gives b.
// b is never changed: a copy of it takes any inserted knots, while a itself may gain knots from
// EqualizeKnots. When dest is a, each element is read before it is written, so the blend works in
// place.
void BlendSplines(tBSpline2Func& dest, tBSpline2Func& a, const tBSpline2Func& b, float w)
{
    tBSpline2Func work;
    const tBSpline2Func* other = &b;
    if (&dest == &a || a.KnotCount != b.KnotCount) {
        b.AssignTo(work);
        EqualizeKnots(a, work);
        other = &work;
    }
    // If equalizing stopped early, only the first k knots of each take part.
    const int k = std::min(a.KnotCount, other->KnotCount);
    if (&dest != &a)
        dest.SetKnots(k - 1, std::span(a.Knots).subspan(1, std::size_t(k)));
    const float omw = 1.0f - w;
    for (int i = 1; i <= k; ++i)
        dest.Knots[std::size_t(i)] = mix(omw, w, a.Knots[std::size_t(i)], other->Knots[std::size_t(i)]);
    // k knots come with k + 1 values, indices 0 to k.
    for (int j = 0; j <= k; ++j)
        dest.Values[std::size_t(j)] = mix(omw, w, a.Values[std::size_t(j)], other->Values[std::size_t(j)]);
    dest.Update();
}

// Value of harmonic i + 1 at pitch p, read off a source row recorded at sourceF0 by linear
// interpolation between neighbouring source harmonics. E.g. p 150 and sourceF0 100: i 0 gives a
// 1.5, halfway between entries 0 and 1; i 1 gives a 3.0, exactly entry 2. An empty row or a
// sourceF0 that is zero, negative or NaN gives the default sample.
HarmonicSample ResampleRow(std::span<const float> residues, std::span<const float> phases, int sourceCount,
                           float sourceF0, float p, int i)
{
    const int m = std::min({sourceCount, int(residues.size()), int(phases.size())});
    if (m <= 0 || !(sourceF0 > 0))
        return {};
    const float a = float(i + 1) * (p / sourceF0);
    const int k = int(a);
    const float t = a - float(k);
    // Positions below the first harmonic take entry 0 unchanged.
    if (k <= 0)
        return {residues[0], phases[0]};
    // The source may have fewer harmonics than its pitch would give (the row is capped).
    if (k >= m)
        return {residues[std::size_t(m) - 1], phases[std::size_t(m) - 1]};
    auto at = [&](std::span<const float> x) {
        return float(x[std::size_t(k) - 1] + (x[std::size_t(k)] - x[std::size_t(k) - 1]) * t);
    };
    return {at(residues), at(phases)};
}

// Makes row a blend of frames from and to, with weight w toward to. Noise is always blended.
// Harmonic data is blended only when at least one source is voiced; otherwise the row's harmonic
// envelope, residues and phases stay as they were.
void InterpolateFrame(tSpectrumSpeechEdit& doc, int row, int from, int to, float w)
{
    const auto r = std::size_t(row), f = std::size_t(from), t = std::size_t(to);
    BlendSplines(doc.NoiseEnvelopes[r], doc.NoiseEnvelopes[f], doc.NoiseEnvelopes[t], w);
    UpdateNoiseFlag(doc, row);

    std::uint8_t& flags = doc.FrameFlags[r];
    if (!(doc.FrameFlags[f] & FrameVoiced) && !(doc.FrameFlags[t] & FrameVoiced))
        return;
    BlendSplines(doc.HarmEnvelopes[r], doc.HarmEnvelopes[f], doc.HarmEnvelopes[t], w);
    // A blend with no content leaves the row unvoiced with its residues zeroed.
    if (!tSpectrumSpeechEdit::HasContent(doc.HarmEnvelopes[r])) {
        flags &= std::uint8_t(~FrameVoiced);
        std::ranges::fill(doc.ResidueRow(row), 0.0f);
        return;
    }
    // A row that is its own source and was unvoiced gets zero phases first, so the from side
    // contributes zero phase.
    if (row == from && !(flags & FrameVoiced))
        std::ranges::fill(doc.PhaseRow(row), 0.0f);
    flags |= FrameVoiced;

    const float omw = 1.0f - w;
    const float p = float(double(omw) * doc.F0[f] + double(w) * doc.F0[t]);
    const int n = HarmonicCountFor(doc.NumBins, p, doc.MaxHarm);
    // The sources as they were before this row changes (in matching the row is a source).
    const std::vector<float> fromRes(doc.ResidueRow(from).begin(), doc.ResidueRow(from).end());
    const std::vector<float> fromPh(doc.PhaseRow(from).begin(), doc.PhaseRow(from).end());
    const std::vector<float> toRes(doc.ResidueRow(to).begin(), doc.ResidueRow(to).end());
    const std::vector<float> toPh(doc.PhaseRow(to).begin(), doc.PhaseRow(to).end());
    const int mFrom = doc.HarmonicCount(from), mTo = doc.HarmonicCount(to);
    const float f0From = doc.F0[f], f0To = doc.F0[t];
    std::span<float> res = doc.ResidueRow(row), ph = doc.PhaseRow(row);
    // Two passes over the same n harmonics: the from side writes, then the to side adds.
    for (int i = 0; i < n; ++i) {
        const HarmonicSample u = ResampleRow(fromRes, fromPh, mFrom, f0From, p, i);
        res[std::size_t(i)] = omw * u.Residue;
        ph[std::size_t(i)] = omw * u.Phase;
    }
    for (int i = 0; i < n; ++i) {
        const HarmonicSample v = ResampleRow(toRes, toPh, mTo, f0To, p, i);
        res[std::size_t(i)] += w * v.Residue;
        ph[std::size_t(i)] += w * v.Phase;
    }
    setF0(doc, row, p);
}

// Slots 1 and 4 go to SetFrameEnvelope for the first and last frame, and slots 2 and 5 become
// their noise envelopes; the last frame's pair is used only when the frames differ. Each row in
// the widened span beside an end is blended between itself and that end frame. The curve's value
// at the row is its weight toward the end.
void WriteFrameEdits(tSpectrumSpeechEdit& doc, const FrameEditSlots& slots, int firstFrame, int lastFrame)
{
    const int F = firstFrame, L = lastFrame;
    const float b = BinsPerKHz(doc);
    {
        tBSpline2Func work;
        if (slots[1]) {
            CopyToBins(*slots[1], work, b);
            doc.SetFrameEnvelope(F, work);
        }
        if (slots[2]) {
            CopyToBins(*slots[2], doc.NoiseEnvelopes[std::size_t(F)], b);
            UpdateNoiseFlag(doc, F);
        }
        if (slots[4] && L != F) {
            CopyToBins(*slots[4], work, b);
            doc.SetFrameEnvelope(L, work);
            if (slots[5]) {
                CopyToBins(*slots[5], doc.NoiseEnvelopes[std::size_t(L)], b);
                UpdateNoiseFlag(doc, L);
            }
        }
        const FrameEditRange span = FrameEditSpan(slots, F, L, doc.AnalysisFrames);
        if (tBSpline2Func* left = slots[0])
            for (int r = span.First; r <= F - 1; ++r)
                InterpolateFrame(doc, r, r, F, float(left->Value(float(r))));
        if (tBSpline2Func* right = slots[6])
            for (int r = L + 1; r <= span.Last; ++r)
                InterpolateFrame(doc, r, r, L, float(right->Value(float(r))));
    }
    // The end frames are given equal knot counts first, so each blend between them needs no copy
    // and inserts no knot into either end; the clones give them back their own knots afterwards.
    // Interior rows are blended from L toward F, so the morph curve's value weights the first
    // frame.
    if (tBSpline2Func* morph = slots[3]; morph && F + 1 < L) {
        auto& H = doc.HarmEnvelopes;
        auto& N = doc.NoiseEnvelopes;
        const auto f = std::size_t(F), l = std::size_t(L);
        const std::unique_ptr<tBSpline2Func> hf = H[f].Clone(), hl = H[l].Clone();
        EqualizeKnots(H[f], H[l]);
        const std::unique_ptr<tBSpline2Func> nf = N[f].Clone(), nl = N[l].Clone();
        EqualizeKnots(N[f], N[l]);
        for (int r = F + 1; r <= L - 1; ++r)
            InterpolateFrame(doc, r, L, F, float(morph->Value(float(r))));
        hf->AssignTo(H[f]);
        hl->AssignTo(H[l]);
        nf->AssignTo(N[f]);
        nl->AssignTo(N[l]);
    }
    doc.OutputValid = 0;
    doc.SpectraValid = 0;
}

// Nothing is written for an empty document or a range that is reversed or outside it. push gets
// the whole curve-widened span before any change. If push is missing or refuses, askGoOn decides
// whether to go on, and withoutRecord is told the span of an edit that goes ahead unrecorded.
FrameEditOutcome ApplyFrameEdits(tSpectrumSpeechEdit& doc, const FrameEditSlots& slots, int firstFrame, int lastFrame,
                                 const std::function<bool(int first, int last)>& push,
                                 const std::function<bool()>& askGoOn,
                                 const std::function<void(int first, int last)>& withoutRecord)
{
    const int n = doc.AnalysisFrames;
    if (n <= 0 || firstFrame < 0 || lastFrame < firstFrame || lastFrame >= n)
        return FrameEditOutcome::Cancelled;
    const FrameEditRange span = FrameEditSpan(slots, firstFrame, lastFrame, n);
    FrameEditOutcome outcome = FrameEditOutcome::Recorded;
    if (!push || !push(span.First, span.Last)) {
        if (!askGoOn || !askGoOn())
            return FrameEditOutcome::Cancelled;
        if (withoutRecord)
            withoutRecord(span.First, span.Last);
        outcome = FrameEditOutcome::AppliedWithoutRecord;
    }
    WriteFrameEdits(doc, slots, firstFrame, lastFrame);
    return outcome;
}

} // namespace vx
