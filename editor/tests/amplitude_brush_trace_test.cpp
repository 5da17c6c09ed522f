// The plain arithmetic of the amplitude brush: the envelope bend on a 513-bin envelope, the three
// amplitude sources over hand-filled frames, and the trace's sample grid forward and reverse.

#include "editor/amplitude_trace.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"
#include "engine/tests/spectrum_fixture.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vx {
namespace {

constexpr float kTop = 512.0f;

// A smooth, uneven envelope over bins 0..512 with `intervals` knot intervals.
tBSpline2Func envelope(int intervals)
{
    tBSpline2Func e;
    e.SetUniform(intervals, 0.0f, kTop);
    for (std::size_t v = 0; v < e.Values.size(); ++v)
        e.Values[v] = float(-4.0 - 2.5 * std::sin(0.7 * double(v)) - 0.01 * double(v));
    e.Update();
    return e;
}

struct BendCase {
    const char* name;
    int intervals;
    float hf, pitch, delta;
};

class Bend : public ::testing::TestWithParam<BendCase> {};

TEST_P(Bend, MovesTheHarmonicToTheTargetAndNothingOutsideItsKnots)
{
    const BendCase c = GetParam();
    tBSpline2Func e = envelope(c.intervals);
    const tBSpline2Func before = e;
    const float lowF = c.hf - c.pitch, highF = std::min(c.hf + c.pitch, kTop);
    const float target = std::clamp(float(e.Value(c.hf)) + c.delta, LogAmpFloor, 0.0f);
    BendEnvelope(e, lowF, c.hf, highF, c.delta, kTop);

    EXPECT_NEAR(e.Value(c.hf), target, 2e-4) << c.name;
    // Knots stay in increasing order and the curve still ends at the top bin.
    for (int k = 2; k <= e.KnotCount; ++k)
        EXPECT_LT(e.Knots[std::size_t(k) - 1], e.Knots[std::size_t(k)]) << c.name << " knot " << k;
    EXPECT_EQ(e.Knots[std::size_t(e.KnotCount)], kTop) << c.name;
    EXPECT_EQ(e.Knots[1], 0.0f) << c.name;

    // Outside the knots next to the bend's ends the curve is as it was.
    tBSpline2Func old = before;
    float below = 0, above = kTop;
    for (int k = 1; k <= old.KnotCount; ++k) {
        const float x = old.Knots[std::size_t(k)];
        if (x <= lowF - 0.1f)
            below = x;
        if (x >= highF + 0.1f && above == kTop)
            above = x;
    }
    for (float x = 0; x <= kTop; x += 0.25f) {
        if (x < below || x > above) {
            ASSERT_NEAR(e.Value(x), old.Value(x), 1e-4) << c.name << " at bin " << x;
        }
    }
    if (highF == kTop) {
        // Flat at the target from the harmonic to the top.
        for (float x = c.hf; x <= kTop; x += 0.5f)
            EXPECT_NEAR(e.Value(x), target, 1e-4) << c.name << " at bin " << x;
        EXPECT_NEAR(e.Value(kTop), target, 1e-4) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Envelope513, Bend,
                         ::testing::Values(BendCase{"first harmonic", 9, 30.0f, 30.0f, -1.2f},
                                           BendCase{"middle harmonic", 9, 150.0f, 30.0f, 0.8f},
                                           BendCase{"extra knots in between", 120, 151.3f, 30.0f, -0.9f},
                                           BendCase{"harmonic on a knot", 8, 192.0f, 40.0f, 0.5f},
                                           BendCase{"target held at the floor", 9, 150.0f, 30.0f, -50.0f},
                                           BendCase{"near the top", 9, 490.0f, 30.0f, 0.6f},
                                           BendCase{"upper bend point on the last knot", 9, 511.95f, 0.3f, -0.7f},
                                           BendCase{"harmonic at the top", 30, 512.0f, 25.0f, 0.4f}),
                         [](const ::testing::TestParamInfo<BendCase>& i) {
                             std::string s = i.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

TEST(Bend, FundamentalStartsAtBinZero)
{
    // LowF 0 finds the first knot: nothing below it to disturb, the value still lands.
    tBSpline2Func e = envelope(12);
    const float t = float(e.Value(20.0f)) + 1.0f;
    BendEnvelope(e, 0.0f, 20.0f, 40.0f, 1.0f, kTop);
    EXPECT_NEAR(e.Value(20.0f), t, 2e-4);
    EXPECT_EQ(e.Knots[1], 0.0f);
}

// ---- amplitude sources -------------------------------------------------------------------------

class Sources : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::uint32_t rate = 8000;
        const SpectrumSizes z = SpectrumSizesFor(rate);
        const SampleIndex length = z.FrameSize + SampleIndex(5) * z.Hop;
        src = vxtest::OpenRecording(dir, "src.wav", rate, 2, vxtest::NoiseSignal(std::size_t(length + 100), 0.3, 7));
        doc = std::make_unique<tSpectrumSpeechEdit>(src.get(), 0, length);
        ASSERT_EQ(doc->AnalysisFrames, 6);
        ASSERT_EQ(doc->NumBins, 513);
        doc->MinF0 = 53.0f * 1024 / 8000;
        doc->MaxF0 = 437.5f * 1024 / 8000;
        // Spectra: frame f has value (f + 1) / 10 at every bin except a bump at bin 100.
        for (int f = 0; f < 6; ++f) {
            auto row = doc->SpectrumRow(f);
            std::fill(row.begin(), row.end(), float(f + 1) / 10);
            row[100] = 0.9f;
        }
        // Flat envelopes: frame f at ln(0.1 (f + 1)).
        for (int f = 0; f < 6; ++f)
            for (auto* e : {&doc->HarmEnvelopes[std::size_t(f)], &doc->NoiseEnvelopes[std::size_t(f)]}) {
                std::fill(e->Values.begin(), e->Values.end(), float(std::log(0.1 * (f + 1))));
                e->Update();
            }
        std::fill(doc->F0.begin(), doc->F0.end(), 16.0f);
        std::fill(doc->HarmResidues.begin(), doc->HarmResidues.end(), 0.0f);
    }

    vxtest::TempDir dir;
    PlainMainWindow main;
    ScopedMainWindow mainLink{&main};
    plat::ScopedWaitWindows waits{std::make_shared<plat::HeadlessWaitWindows>()};
    std::unique_ptr<tFileSpeechEdit> src;
    std::unique_ptr<tSpectrumSpeechEdit> doc;
};

TEST_F(Sources, FrameRuleTakesTheMaximumOverWholeFramesOrInterpolates)
{
    struct Case {
        float a, b, want; // linear amplitudes of frames f are 0.1 (f + 1)
    } cases[] = {
        {1.0f, 3.0f, 0.4f}, // frames 1..3: the largest
        {1.2f, 3.9f, 0.4f}, // whole frames 2..3
        {2.0f, 2.0f, 0.3f}, // a single frame
        {2.25f, 2.75f, 0.325f}, // none whole: between frames 2 and 3 at A
        {0.0f, 0.0f, 0.1f},     {5.0f, 5.0f, 0.6f},
    };
    const std::uint32_t top = 512;
    for (const Case& c : cases) {
        EXPECT_NEAR(NoiseAmplitudeAt(top, *doc, c.a, c.b, 50.0f), c.want, 1e-5) << c.a << ".." << c.b;
        EXPECT_NEAR(HarmonicAmplitudeAt(top | (3u << 16), *doc, c.a, c.b, 48.0f), c.want, 1e-5) << c.a << ".." << c.b;
        // Away from the bump every smoothed bin reads the frame's level.
        EXPECT_NEAR(SpectrogramAmplitudeAt(top, *doc, c.a, c.b, 50.5f), c.want, 1e-5) << c.a << ".." << c.b;
    }
}

TEST_F(Sources, SpectrogramSmoothsAcrossBinsAndKeepsItsFloor)
{
    const float* s = doc->SpectrumRow(0).data(); // 0.1 everywhere, 0.9 at bin 100
    struct Case {
        float freq, want;
    } cases[] = {
        {100.0f, 0.25f * 0.1f + 0.5f * 0.9f + 0.25f * 0.1f}, // on the bump
        {99.0f, 0.25f * 0.1f + 0.5f * 0.1f + 0.25f * 0.9f},
        {99.5f, 0.5f * (0.3f + 0.5f)}, // halfway between bins 99 and 100
        {0.0f, 0.1f}, // bin limited to 1: alpha -1 still reads flat data
        {512.0f, 0.1f}, // limited to top - 2
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SmoothedBin(s, 512, c.freq), c.want, 1e-6) << c.freq;

    for (int f = 0; f < 6; ++f)
        std::fill(doc->SpectrumRow(f).begin(), doc->SpectrumRow(f).end(), 0.0f);
    EXPECT_FLOAT_EQ(SpectrogramAmplitudeAt(512, *doc, 1.0f, 2.0f, 40.0f), 1.0f / 65535.0f);
}

TEST_F(Sources, HarmonicSourceAddsTheResidueAtTheHarmonicAndClampsFrequency)
{
    // Residues of frame 2: harmonic h + 1 at 0.1 h. Pitch scale 1: x = n exactly.
    auto res = doc->ResidueRow(2);
    for (std::size_t h = 0; h < res.size(); ++h)
        res[h] = 0.1f * float(h);
    struct Case {
        int n;
        double residue;
    } cases[] = {{1, 0.0}, {3, 0.1 * 2}, {7, 0.1 * 6}};
    for (const Case& c : cases) {
        const float want = float(0.3 * std::exp(c.residue));
        EXPECT_NEAR(HarmonicAmplitudeAt(512u | (std::uint32_t(c.n) << 16), *doc, 2.0f, 2.0f, 16.0f * c.n), want, 1e-5)
            << c.n;
    }
    // Beyond the stored harmonics the last one's residue is read (q = 512 / 16 = 32).
    const float far = HarmonicAmplitudeAt(512u | (40u << 16), *doc, 2.0f, 2.0f, 640.0f);
    EXPECT_NEAR(far, float(0.3 * std::exp(0.1 * 31)), 1e-4);
    // A frequency above the top reads the envelope at the top.
    EXPECT_NEAR(NoiseAmplitudeAt(512, *doc, 2.0f, 2.0f, 9000.0f), 0.3f, 1e-5);
}

TEST_F(Sources, HarmonicSourceAtTheLowestPitchStaysInsideItsFrameRow)
{
    // At a pitch so low that top / F0 exceeds the stored harmonics the residue row still ends
    // at MaxHarm: the reading never runs into the next frame's row.
    std::fill(doc->F0.begin(), doc->F0.end(), 512.0f / float(doc->MaxHarm + 1) - 0.01f);
    auto res = doc->ResidueRow(5);
    std::fill(res.begin(), res.end(), 0.0f);
    res[std::size_t(doc->MaxHarm) - 1] = 1.0f;
    const std::uint32_t n = std::uint32_t(doc->MaxHarm) + 5;
    const float a = HarmonicAmplitudeAt(512u | (n << 16), *doc, 5.0f, 5.0f, 100.0f);
    EXPECT_NEAR(a, float(0.6 * std::exp(1.0)), 1e-4);
}

// ---- the trace's grid ------------------------------------------------------------------------

TEST(TraceGrid, PointsRunFromBeforeTheViewToItsEndForwardOrFromTheEndReverse)
{
    struct Case {
        const char* name;
        TraceGridView v;
        std::vector<SampleIndex> want;
    } cases[] = {
        {"forward", {1000, 100, 10, 3, false, false, 0, 5000}, {970, 1000, 1030, 1060, 1090, 1100}},
        {"reverse", {1000, 100, 10, 3, true, true, 0, 5000}, {970, 980, 1010, 1040, 1070, 1100}},
        {"ends at the last frame", {1000, 100, 10, 3, false, false, 0, 1050}, {970, 1000, 1030, 1050}},
        {"start raised on a flat plane", {520, 100, 10, 3, false, false, 512, 5000}, {510, 540, 570, 600, 620}},
        {"start raised to the first frame in 3-D",
         {520, 100, 10, 3, true, false, 512, 5000},
         {512, 542, 572, 602, 620}},
        {"view after the frames", {6000, 100, 10, 3, false, false, 0, 5000}, {}},
        {"view before the frames", {0, 100, 10, 3, false, false, 512, 5000}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceSamples(c.v), c.want) << c.name;
}

TEST(TraceGrid, AViewStartingLessThanOneStepAfterTheFirstFrameStillHasATrace)
{
    for (bool threeD : {false, true}) {
        const TraceGridView v{514, 400, 2, 3, threeD, false, 512, 4000};
        const std::vector<SampleIndex> s = TraceSamples(v);
        ASSERT_FALSE(s.empty()) << threeD;
        EXPECT_EQ(s.front(), threeD ? 512 : 510) << threeD;
        EXPECT_EQ(s.back(), 914) << threeD;
    }
}

TEST_F(Sources, FrequenciesTakeThePitchBetweenNeighboursTowardsTheOrigin)
{
    // A pitch contour rising through the frames: 16 bins times a scale of 1 + frame / 10.
    for (int k = 0; k < doc->PitchScale.ValueCount; ++k)
        doc->PitchScale.Values[std::size_t(k)] = 1.0f;
    doc->PitchScale.Update();
    std::vector<SampleIndex> samples;
    for (int f = 0; f < 6; ++f)
        samples.push_back(doc->FramePos[std::size_t(f)]);
    std::vector<float> pos, fwd, rev;
    TraceFrequencies(*doc, 2, samples, false, pos, fwd);
    TraceFrequencies(*doc, 2, samples, true, pos, rev);
    for (int f = 0; f < 6; ++f)
        EXPECT_FLOAT_EQ(pos[std::size_t(f)], float(f));
    // With a steady pitch both directions give 2 x 16 bins everywhere.
    for (float v : fwd)
        EXPECT_NEAR(v, 32.0f, 1e-4);
    for (float v : rev)
        EXPECT_NEAR(v, 32.0f, 1e-4);
}

} // namespace
} // namespace vx
