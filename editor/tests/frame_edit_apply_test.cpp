// Writing frame-editor splines into an analysed document: knot equalisation, resampling of the
// harmonic rows, matching and morphing rows with exact expectations, the span that may change,
// frames outside it untouched, the three roads of the undo record, and a replay that restores
// every byte.

#include "editor/frame_undo.h"
#include "editor/tests/undo_list_window.h"
#include "editor/undo_list.h"
#include "engine/frame_edit_apply.h"
#include "engine/main_window_link.h"
#include "engine/tests/spectrum_fixture.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

// Every byte of the model a frame edit may touch.
struct FrameBytes {
    std::uint8_t flags = 0;
    std::uint32_t f0 = 0;
    std::vector<std::uint8_t> harm, noise;
    std::vector<float> residues, phases;
    // The float rows are compared bitwise, so a change of sign on a zero or a change of NaN
    // payload counts as a difference.
    bool operator==(const FrameBytes& o) const
    {
        return flags == o.flags && f0 == o.f0 && harm == o.harm && noise == o.noise &&
               std::memcmp(residues.data(), o.residues.data(), residues.size() * 4) == 0 &&
               std::memcmp(phases.data(), o.phases.data(), phases.size() * 4) == 0;
    }
};

FrameBytes bytesOf(tSpectrumSpeechEdit& doc, int i)
{
    FrameBytes b;
    b.flags = doc.FrameFlags[std::size_t(i)];
    // The pitch is copied as its raw 4 bytes, so the comparison is bitwise as well.
    std::memcpy(&b.f0, &doc.F0[std::size_t(i)], 4);
    b.harm = vxtest::SplineBytes(doc.HarmEnvelopes[std::size_t(i)]);
    b.noise = vxtest::SplineBytes(doc.NoiseEnvelopes[std::size_t(i)]);
    // Copies the whole row as the document holds it, including entries past the frame's harmonic
    // count.
    b.residues.assign(doc.ResidueRow(i).begin(), doc.ResidueRow(i).end());
    b.phases.assign(doc.PhaseRow(i).begin(), doc.PhaseRow(i).end());
    return b;
}

// An envelope over the bins with the given knots count and a constant level.
void setEnvelope(tBSpline2Func& s, int intervals, float lastBin, float level)
{
    // The knots are spread evenly from bin 0 to lastBin; Update must follow the change of values
    // before the spline is evaluated.
    s.SetUniform(intervals, 0.0f, lastBin);
    std::fill(s.Values.begin(), s.Values.end(), level);
    s.Update();
}

// A weight curve of one interval from x0 to x1 with end values v0, v1 (a straight ramp).
std::unique_ptr<tBSpline2Func> ramp(float x0, float x1, float v0, float v1)
{
    auto s = std::make_unique<tBSpline2Func>();
    s->SetUniform(1, x0, x1);
    // Three control values, the middle one the mean of the ends, so all three lie on one straight
    // line.
    s->Values = {v0, 0.5f * (v0 + v1), v1};
    s->Update();
    return s;
}

// An envelope copy in kHz as the frame editor keeps it.
std::unique_ptr<tBSpline2Func> kHzCopy(const tSpectrumSpeechEdit& doc, const tBSpline2Func& bins)
{
    // Only the knots are rescaled and the values are kept: with b bins per kHz, a knot at bin 2b
    // becomes 2.
    auto s = bins.Clone();
    const float b = BinsPerKHz(doc);
    for (int i = 1; i <= s->KnotCount; ++i)
        s->Knots[std::size_t(i)] /= b;
    s->Update();
    return s;
}

class FrameEditApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        // length = FrameSize + 15 * Hop gives exactly 16 analysis frames, which the assertion
        // below checks; the recording holds 100 samples more.
        const SpectrumSizes z = SpectrumSizesFor(8000);
        const int frames = 16;
        const SampleIndex length = z.FrameSize + SampleIndex(frames - 1) * z.Hop;
        // A new file name on each call, because several tests call SetUp again inside one test and
        // src is replaced.
        src = vxtest::OpenRecording(dir, "src" + std::to_string(++files) + ".wav", 8000, 2,
                                    vxtest::NoiseSignal(std::size_t(length + 100), 0.3, 5));
        doc = std::make_unique<tSpectrumSpeechEdit>(src.get(), 0, length);
        ASSERT_EQ(doc->AnalysisFrames, frames);
        // A fixed seed keeps the random residue and phase rows the same on every run.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> any(-2.0f, 2.0f);
        for (int i = 0; i < frames; ++i) {
            // Knot counts cycle through 6, 7, 8 intervals for the harmonic envelopes and 5 to 8
            // for the noise ones, so neighbouring frames differ in knot count; the harmonic level
            // also falls by 0.1 per frame.
            setEnvelope(doc->HarmEnvelopes[std::size_t(i)], 6 + i % 3, lastBin(), -3.0f - 0.1f * float(i));
            setEnvelope(doc->NoiseEnvelopes[std::size_t(i)], 5 + i % 4, lastBin(), -6.0f);
            doc->F0[std::size_t(i)] = 20.0f + float(i);
            for (float& v : doc->ResidueRow(i))
                v = any(rng);
            for (float& v : doc->PhaseRow(i))
                v = any(rng);
            doc->FrameFlags[std::size_t(i)] = FrameVoiced | FrameNoise | FrameOutputValid | FrameSpectrumValid;
        }
        // The pitch array has one entry past the last frame, kept equal to the last frame's pitch;
        // the low-pitch and replay tests check that.
        doc->F0[std::size_t(frames)] = doc->F0[std::size_t(frames) - 1];
    }
    float lastBin() const { return float(doc->NumBins - 1); }

    // Slots of an editor on F..L with unchanged envelope copies and the given weight curves.
    FrameEditSlots slotsFor(int F, int L)
    {
        // Frees the splines of the previous call, so slots from an earlier slotsFor must not be
        // used after this.
        owned.clear();
        FrameEditSlots s{};
        auto keep = [&](std::unique_ptr<tBSpline2Func> p) {
            owned.push_back(std::move(p));
            return owned.back().get();
        };
        s[1] = keep(kHzCopy(*doc, doc->HarmEnvelopes[std::size_t(F)]));
        s[2] = keep(kHzCopy(*doc, doc->NoiseEnvelopes[std::size_t(F)]));
        if (F < L) {
            s[4] = keep(kHzCopy(*doc, doc->HarmEnvelopes[std::size_t(L)]));
            s[5] = keep(kHzCopy(*doc, doc->NoiseEnvelopes[std::size_t(L)]));
        }
        if (F + 1 < L)
            s[3] = keep(ramp(float(F), float(L), 1, 0));
        if (F > 1)
            s[0] = keep(ramp(float(F - 1), float(F), 0, 1));
        if (L < doc->AnalysisFrames - 2)
            s[6] = keep(ramp(float(L), float(L + 1), 1, 0));
        return s;
    }
    // The pointer stays valid until the next slotsFor or the end of the test.
    tBSpline2Func* keepSpline(std::unique_ptr<tBSpline2Func> p)
    {
        owned.push_back(std::move(p));
        return owned.back().get();
    }

    vxtest::TempDir dir;
    PlainMainWindow main;
    ScopedMainWindow mainLink{&main};
    // Headless wait windows, so no wait window is shown during ApplyFrameEdits.
    plat::ScopedWaitWindows waits{std::make_shared<plat::HeadlessWaitWindows>()};
    std::unique_ptr<tFileSpeechEdit> src;
    std::unique_ptr<tSpectrumSpeechEdit> doc;
    std::vector<std::unique_ptr<tBSpline2Func>> owned;
    int files = 0;
};

// ---- knots and rows ------------------------------------------------------------------------------

TEST(EqualizeKnots, SevenAgainstNineGainsTheFarthestInteriorKnotsWithoutChangingTheCurve)
{
    tBSpline2Func poor, rich;
    poor.SetKnotsAndValues(6, std::vector<float>{0, 10, 20, 30, 40, 50, 60},
                           std::vector<float>{-1, -2, -4, -3, -5, -2, -1, -3});
    poor.Update();
    rich.SetKnotsAndValues(8, std::vector<float>{0, 10, 13, 20, 24, 35, 45, 58, 60}, std::vector<float>(10, -1.0f));
    rich.Update();
    // The clone keeps the curve as it was, to compare values after the knots are added.
    const auto before = poor.Clone();
    before->Update();
    EqualizeKnots(poor, rich); // the poorer given first or second makes no difference
    ASSERT_EQ(poor.KnotCount, 9);
    EXPECT_EQ(rich.KnotCount, 9);
    // Distances 10:0 13:3 20:0 24:4 35:5 45:5 58:2 pick 35 (the first of the tie); then 45 (5)
    // beats 24 (4); no position occurs twice.
    const std::vector<float> expected{0, 10, 20, 30, 35, 40, 45, 50, 60};
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(poor.Knots[std::size_t(i)], expected[std::size_t(i) - 1]) << i;
    // Added knots must not change the curve: it is compared against the clone every 0.25 over the
    // whole span.
    for (float x = 0; x <= 60; x += 0.25f)
        EXPECT_NEAR(poor.Value(x), before->Value(x), 1e-5) << x;
}

TEST(EqualizeKnots, OnlyKnotsStrictlyInsideThePoorerSpanAreUsedAndItStopsWhenNoneIsLeft)
{
    tBSpline2Func poor, rich;
    poor.SetUniform(2, 10, 20);
    poor.Update();
    // Four more knots, but only 12 lies inside (10, 20); 5, 25 and 30 lie outside.
    rich.SetKnotsAndValues(6, std::vector<float>{0, 5, 12, 20, 25, 30, 40}, std::vector<float>(8, 0.0f));
    rich.Update();
    // Here the richer spline goes first, the other order from the test above. The result keeps the
    // poorer span's own knots 10, 15, 20 and gains only 12.
    EqualizeKnots(rich, poor);
    ASSERT_EQ(poor.KnotCount, 4);
    EXPECT_EQ(poor.Knots[1], 10);
    EXPECT_EQ(poor.Knots[2], 12);
    EXPECT_EQ(poor.Knots[3], 15);
    EXPECT_EQ(poor.Knots[4], 20);
}

TEST(ResampleRow, HoldsAtTheFirstAndLastHarmonicAndInterpolatesBetween)
{
    const std::vector<float> res{1, 3, 7, 15}, ph{-1, 1, 2, 4};
    struct Case {
        float sourceF0, p;
        int i;
        float residue, phase;
    } cases[] = {
        {20, 10, 0, 1, -1}, // a = 0.5: below the first harmonic
        {20, 20, 0, 1, -1}, // a = 1: the first harmonic itself
        {20, 30, 0, 2, 0}, // a = 1.5: halfway between harmonics 1 and 2
        {20, 30, 1, 7, 2}, // a = 3
        {20, 40, 1, 15, 4}, // a = 4 = m: the last one
        {20, 40, 3, 15, 4}, // a = 8 > m (a capped row): still the last one
        {0, 40, 1, 0, 0}, // a source without pitch gives nothing rather than dividing by 0
    };
    for (const Case& c : cases) {
        // Harmonic i + 1 at pitch p lies at a = (i + 1) * p / sourceF0 harmonics of the source
        // row, and harmonic a is held in entry a - 1. For source 20, p = 30, i = 0, a = 1.5 lies
        // halfway between entries 0 and 1, giving residue (1 + 3) / 2 = 2 and phase (-1 + 1) / 2 =
        // 0.
        const HarmonicSample s = ResampleRow(res, ph, 4, c.sourceF0, c.p, c.i);
        EXPECT_FLOAT_EQ(s.Residue, c.residue) << c.sourceF0 << " " << c.p << " " << c.i;
        EXPECT_FLOAT_EQ(s.Phase, c.phase) << c.sourceF0 << " " << c.p << " " << c.i;
    }
}

// ---- the span and the frames outside it ------------------------------------------------------------

TEST_F(FrameEditApply, TheMatchingKnotsDecideWhichFramesMayChange)
{
    struct Case {
        float leftKnot, rightKnot;
        int first, last;
    } cases[] = {
        {6.0f, 9.0f, 7, 8}, // the default curves reach no other frame
        {3.0f, 9.0f, 4, 8},
        {3.4f, 9.4f, 4, 9},
        {0.0f, 40.0f, 1, 15}, // never outside the document
    };
    // The frames that may change lie strictly between the outer knots, clipped to frames 1..15: a
    // left knot at 3.0 leaves frame 3 alone, so the span starts at 4, and a right knot at 9.4 lets
    // frame 9 change.
    for (const Case& c : cases) {
        FrameEditSlots s = slotsFor(7, 8);
        s[0] = keepSpline(ramp(c.leftKnot, 7, 0, 1));
        s[6] = keepSpline(ramp(8, c.rightKnot, 1, 0));
        const FrameEditRange span = FrameEditSpan(s, 7, 8, doc->AnalysisFrames);
        EXPECT_EQ(span.First, c.first) << c.leftKnot;
        EXPECT_EQ(span.Last, c.last) << c.rightKnot;
    }
}

TEST_F(FrameEditApply, FramesOutsideTheSpanKeepEveryByteAndTheRecordCoversExactlyTheSpan)
{
    // Span 4..11 from the left knot at 3.4 and the right one at 12.0; frame 12 sits on the knot
    // and is left alone.
    FrameEditSlots s = slotsFor(6, 10);
    s[0] = keepSpline(ramp(3.4f, 6, 0, 1));
    s[6] = keepSpline(ramp(10, 12.0f, 1, 0));
    for (float& v : s[1]->Values)
        v = -1.0f; // a real edit of the first frame
    s[1]->Update();
    std::vector<FrameBytes> before;
    for (int i = 0; i < doc->AnalysisFrames; ++i)
        before.push_back(bytesOf(*doc, i));
    int pushedFirst = -1, pushedLast = -1;
    // The first callback receives the span and accepts the record, which makes the outcome
    // Recorded.
    const FrameEditOutcome o = ApplyFrameEdits(
        *doc, s, 6, 10,
        [&](int f, int l) {
            pushedFirst = f;
            pushedLast = l;
            return true;
        },
        [] { return false; }, nullptr);
    EXPECT_EQ(o, FrameEditOutcome::Recorded);
    EXPECT_EQ(pushedFirst, 4);
    EXPECT_EQ(pushedLast, 11);
    for (int i : {0, 1, 2, 3, 12, 13, 14, 15})
        EXPECT_TRUE(bytesOf(*doc, i) == before[std::size_t(i)]) << i;
    EXPECT_FALSE(bytesOf(*doc, 6) == before[6]);
    // Both document-wide valid markers are cleared by a recorded apply.
    EXPECT_EQ(doc->OutputValid, 0);
    EXPECT_EQ(doc->SpectraValid, 0);
}

// ---- matching and morphing rows -------------------------------------------------------------------

TEST_F(FrameEditApply, AMatchingRowAtWeightOneBecomesACopyOfTheEndFrame)
{
    FrameEditSlots s = slotsFor(8, 8);
    // Weight 1 at frames 5..7 (constant curve from 4 to 8), so rows 5, 6, 7 are copies of 8.
    auto left = std::make_unique<tBSpline2Func>();
    left->SetUniform(1, 4, 8);
    left->Values = {1, 1, 1};
    left->Update();
    s[0] = keepSpline(std::move(left));
    // Without a right matching curve only the left one and frame 8 decide the rows.
    s[6] = nullptr;
    ApplyFrameEdits(
        *doc, s, 8, 8, [](int, int) { return true; }, nullptr, nullptr);
    const int n = doc->HarmonicCount(8);
    for (int r = 5; r <= 7; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(doc->F0[std::size_t(r)], doc->F0[8]);
        // Only the two low flag bits have to match.
        EXPECT_EQ(doc->FrameFlags[std::size_t(r)] & 3, doc->FrameFlags[8] & 3);
        for (float x = 0; x <= lastBin(); x += 1.0f) {
            EXPECT_NEAR(doc->HarmEnvelopes[std::size_t(r)].Value(x), doc->HarmEnvelopes[8].Value(x), 1e-5);
            EXPECT_NEAR(doc->NoiseEnvelopes[std::size_t(r)].Value(x), doc->NoiseEnvelopes[8].Value(x), 1e-5);
        }
        // Only entries below frame 8's harmonic count are compared; the rest are not its data.
        for (int i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(doc->ResidueRow(r)[std::size_t(i)], doc->ResidueRow(8)[std::size_t(i)]) << i;
            EXPECT_FLOAT_EQ(doc->PhaseRow(r)[std::size_t(i)], doc->PhaseRow(8)[std::size_t(i)]) << i;
        }
    }
}

TEST_F(FrameEditApply, MorphingPitchTwentyAndTenGivesFifteenWithMeanResampledRows)
{
    doc->F0[4] = 20;
    doc->F0[6] = 10;
    // The default morph ramp from 1 at frame 4 to 0 at frame 6 gives weight 0.5 at frame 5, so its
    // pitch is 0.5 * 20 + 0.5 * 10 = 15.
    FrameEditSlots s = slotsFor(4, 6);
    s[0] = s[6] = nullptr;
    const std::vector<float> r4(doc->ResidueRow(4).begin(), doc->ResidueRow(4).end());
    const std::vector<float> r6(doc->ResidueRow(6).begin(), doc->ResidueRow(6).end());
    const std::vector<float> p6(doc->PhaseRow(6).begin(), doc->PhaseRow(6).end());
    const int m4 = doc->HarmonicCount(4), m6 = doc->HarmonicCount(6);
    // The whole row of frame 5 before the apply, to check the entries past its new harmonic count.
    const std::vector<float> tail(doc->ResidueRow(5).begin(), doc->ResidueRow(5).end());
    ApplyFrameEdits(
        *doc, s, 4, 6, [](int, int) { return true; }, nullptr, nullptr);
    EXPECT_EQ(doc->F0[5], 15.0f);
    // The number of harmonics at pitch 15 that stay under the last bin.
    const int n = int((doc->NumBins - 1) / 15.0f);
    ASSERT_LE(n, doc->MaxHarm);
    for (int i = 0; i < n; ++i) {
        // Harmonic i + 1 at 15 bins lies at 0.75 (i + 1) harmonics of frame 4 and 1.5 (i + 1) of frame 6.
        const HarmonicSample a = ResampleRow(r4, doc->PhaseRow(4), m4, 20, 15, i);
        const HarmonicSample b = ResampleRow(r6, p6, m6, 10, 15, i);
        EXPECT_NEAR(doc->ResidueRow(5)[std::size_t(i)], 0.5f * a.Residue + 0.5f * b.Residue, 1e-6) << i;
    }
    // Entries past the new count keep what they held.
    for (int i = n; i < doc->MaxHarm; ++i)
        EXPECT_EQ(doc->ResidueRow(5)[std::size_t(i)], tail[std::size_t(i)]) << i;
}

TEST_F(FrameEditApply, TwoUnvoicedEndsBlendOnlyTheNoiseAndEmptyBlendsMakeRowsUnvoiced)
{
    // Unvoiced ends (no harmonic content): the rows between keep their harmonic part.
    for (int e : {3, 7}) {
        setEnvelope(doc->HarmEnvelopes[std::size_t(e)], 6, lastBin(), LogAmpFloor);
        doc->FrameFlags[std::size_t(e)] &= std::uint8_t(~FrameVoiced);
    }
    doc->FrameFlags[5] &= std::uint8_t(~FrameVoiced);
    // A different noise level at frame 7, so blending the noise must change rows 4..6.
    setEnvelope(doc->NoiseEnvelopes[7], 4, lastBin(), -2.0f);
    FrameEditSlots s = slotsFor(3, 7);
    s[0] = s[6] = nullptr;
    std::vector<FrameBytes> before;
    for (int i = 0; i < doc->AnalysisFrames; ++i)
        before.push_back(bytesOf(*doc, i));
    ApplyFrameEdits(
        *doc, s, 3, 7, [](int, int) { return true; }, nullptr, nullptr);
    for (int r = 4; r <= 6; ++r) {
        SCOPED_TRACE(r);
        const FrameBytes now = bytesOf(*doc, r);
        EXPECT_EQ(now.harm, before[std::size_t(r)].harm);
        EXPECT_EQ(now.f0, before[std::size_t(r)].f0);
        EXPECT_EQ(now.flags & FrameVoiced, before[std::size_t(r)].flags & FrameVoiced);
        EXPECT_NE(now.noise, before[std::size_t(r)].noise);
    }

    // One voiced end, but the row's blend (weight 0: the unvoiced last frame) has no content.
    SetUp();
    // Frame 5 keeps its voiced bit and only its harmonic envelope drops to the floor.
    setEnvelope(doc->HarmEnvelopes[5], 6, lastBin(), LogAmpFloor);
    FrameEditSlots t = slotsFor(3, 5);
    t[0] = t[6] = nullptr;
    // Weight 0 everywhere makes row 4 take all of its content from frame 5, which has none.
    std::fill(t[3]->Values.begin(), t[3]->Values.end(), 0.0f);
    t[3]->Update();
    ApplyFrameEdits(
        *doc, t, 3, 5, [](int, int) { return true; }, nullptr, nullptr);
    EXPECT_EQ(doc->FrameFlags[3] & FrameVoiced, FrameVoiced);
    // The end with a floor envelope also ends up unvoiced.
    EXPECT_EQ(doc->FrameFlags[5] & FrameVoiced, 0);
    EXPECT_EQ(doc->FrameFlags[4] & FrameVoiced, 0);
    // An unvoiced row has all residues zeroed, including entries past any harmonic count.
    for (float v : doc->ResidueRow(4))
        EXPECT_EQ(v, 0.0f);
}

TEST_F(FrameEditApply, LowPitchNeverWritesPastTheRowAndTheLastPitchIsRepeated)
{
    // Right matching over the last frames at a pitch below the analysis minimum.
    doc->F0[11] = 0.8f * doc->MinF0;
    for (int i = 12; i < 16; ++i)
        doc->F0[std::size_t(i)] = 0.8f * doc->MinF0;
    FrameEditSlots s = slotsFor(10, 11);
    s[0] = nullptr;
    auto right = std::make_unique<tBSpline2Func>();
    // The right matching curve runs to frame 16, past the last frame, so every frame from 12 on is
    // blended.
    right->SetUniform(1, 11, 16);
    right->Values = {1, 0.5f, 0.2f};
    right->Update();
    s[6] = keepSpline(std::move(right));
    ApplyFrameEdits(
        *doc, s, 10, 11, [](int, int) { return true; }, nullptr, nullptr);
    // The entry past the last frame still repeats the last frame's pitch.
    EXPECT_EQ(doc->F0[16], doc->F0[15]);
    // The harmonic count is capped, so writing the row cannot pass its end.
    EXPECT_LE(doc->HarmonicCount(15), doc->MaxHarm);
}

// ---- the undo record ---------------------------------------------------------------------------

TEST_F(FrameEditApply, CancelChangesNothingAndGoingOnWithoutARecordMarksTheSpan)
{
    FrameEditSlots s = slotsFor(6, 9);
    for (float& v : s[1]->Values)
        v = -1.0f;
    s[1]->Update();
    std::vector<FrameBytes> before;
    for (int i = 0; i < doc->AnalysisFrames; ++i)
        before.push_back(bytesOf(*doc, i));
    // Set by hand to see that a cancelled apply leaves it alone.
    doc->OutputValid = 1;
    int marked = 0;
    // The record is refused and going on is refused: Cancelled, with no byte written and the mark
    // callback never called.
    EXPECT_EQ(ApplyFrameEdits(
                  *doc, s, 6, 9, [](int, int) { return false; }, [] { return false; }, [&](int, int) { ++marked; }),
              FrameEditOutcome::Cancelled);
    for (int i = 0; i < doc->AnalysisFrames; ++i)
        EXPECT_TRUE(bytesOf(*doc, i) == before[std::size_t(i)]) << i;
    EXPECT_EQ(doc->OutputValid, 1);
    EXPECT_EQ(marked, 0);

    // Going on without a record is accepted: the mark callback runs once with the span and
    // MarkFramesForEdit clears the up-to-date bits there.
    EXPECT_EQ(ApplyFrameEdits(
                  *doc, s, 6, 9, [](int, int) { return false; }, [] { return true; },
                  [&](int f, int l) {
                      MarkFramesForEdit(*doc, fuFrameEdit, f, l);
                      ++marked;
                  }),
              FrameEditOutcome::AppliedWithoutRecord);
    EXPECT_EQ(marked, 1);
    for (int i = 6; i <= 9; ++i)
        EXPECT_EQ(doc->FrameFlags[std::size_t(i)] & (FrameOutputValid | FrameSpectrumValid), 0) << i;
    // Frame 4 lies outside the span 6..9, since the default left ramp starts at frame 5, so it
    // keeps its bit.
    EXPECT_EQ(doc->FrameFlags[4] & FrameOutputValid, FrameOutputValid);
}

TEST_F(FrameEditApply, ReplayOfTheRecordRestoresEveryByte)
{
    const struct {
        int F, L;
    } ranges[] = {{7, 7}, {6, 7}, {3, 12}, {0, 15}, {14, 15}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.F);
        SetUp();
        FrameEditSlots s = slotsFor(r.F, r.L);
        if (s[0])
            s[0] = keepSpline(ramp(float(r.F) - 2.6f, float(r.F), 0, 1));
        if (s[6])
            s[6] = keepSpline(ramp(float(r.L), float(r.L) + 2.6f, 1, 0));
        for (float& v : s[1]->Values)
            v = -0.5f;
        s[1]->Update();
        if (s[3]) {
            // Lifts the morph's middle value so the rows between F and L are blended with other
            // weights than the default.
            s[3]->Values[1] = 0.9f;
            s[3]->Update();
        }
        std::vector<FrameBytes> before;
        for (int i = 0; i < doc->AnalysisFrames; ++i) {
            // The snapshot keeps only the flag bits a replay restores; the others would differ
            // after any apply.
            doc->FrameFlags[std::size_t(i)] &= kFrameUndoFlagMask; // what a replay gives back
            before.push_back(bytesOf(*doc, i));
        }
        vxtest::UndoListWindow window;
        ASSERT_EQ(ApplyFrameEdits(
                      *doc, s, r.F, r.L, [&](int f, int l) { return PushFrameUndo(window, *doc, fuFrameEdit, f, l); },
                      nullptr, nullptr),
                  FrameEditOutcome::Recorded);
        // Replays the newest record with its stored size.
        ASSERT_TRUE(ReplayFrameUndo(*doc, window.list.Current, window.list.CurrentSize()));
        for (int i = 0; i < doc->AnalysisFrames; ++i) {
            FrameBytes now = bytesOf(*doc, i), was = before[std::size_t(i)];
            // Entries past a frame's harmonic count are not its data.
            const int n = doc->HarmonicCount(i);
            now.residues.resize(std::size_t(n));
            now.phases.resize(std::size_t(n));
            was.residues.resize(std::size_t(n));
            was.phases.resize(std::size_t(n));
            EXPECT_TRUE(now == was) << i;
        }
        // The replay also keeps the extra pitch entry equal to the last frame's.
        EXPECT_EQ(doc->F0[16], doc->F0[15]);
    }
}

} // namespace
} // namespace vx
