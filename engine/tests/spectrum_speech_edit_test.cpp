/*
 * Tests the spectral speech-edit document built over a segment of a source recording: the sizes
 * taken from the sample rate, the analysis window, construction and its initial state, contours
 * and envelopes, the map between frames and samples, selection limits, locking frame editors,
 * marking of synthesis halves, write-back into the source with undo, and playback with slow play
 * and frame-editor preview. The fixture writes a noise recording to a temporary directory and
 * installs headless wait windows and a main-window link, so that analysis can run without a
 * screen. Small fakes (a frame editor, a write-back source, a counting player and an undo-list
 * window) record what the document calls, so each test checks those calls after constructing the
 * document and then calling Save or Play.
 */
#include "engine/main_window_link.h"
#include "engine/player_link.h"
#include "engine/sample_undo.h"
#include "engine/signal_helpers.h"
#include "engine/tests/source_window_fake.h"
#include "engine/tests/spectrum_fixture.h"
#include "engine/tests/worker_wait.h"
#include "engine/wait_indicator.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace vx;
using vxtest::RecordingWindow;

namespace {

// ---- sizes and window ---------------------------------------------------------------------------

struct SizeRow {
    std::uint32_t rate;
    int n;
    float maxFreq;
    int numBins, hop, maxHarm, n2, noiseBands;
};

TEST(SpectrumSizes, FollowTheSampleRate)
{
    // The hop is the rate times 0.008 rounded, for example 44100 × 0.008 = 352.8 gives 353.
    // MaxHarm is trunc(MaxFreq × 1000 / 53), for example 8000 / 53 gives 150. MaxFreq stops at 8
    // kHz from 16000 Hz up.
    const SizeRow rows[] = {
        {6000, 1024, 3.0f, 513, 48, 56, 64, 33},       {8000, 1024, 4.0f, 513, 64, 75, 128, 65},
        {11025, 1024, 5.5125f, 512, 88, 104, 128, 65}, {16000, 1024, 8.0f, 513, 128, 150, 256, 129},
        {22050, 2048, 8.0f, 744, 176, 150, 256, 93},   {32000, 2048, 8.0f, 513, 256, 150, 512, 129},
        {44100, 4096, 8.0f, 744, 353, 150, 512, 93},
    };
    for (const SizeRow& r : rows) {
        SCOPED_TRACE(r.rate);
        const SpectrumSizes z = SpectrumSizesFor(r.rate);
        EXPECT_EQ(z.FrameSize, r.n);
        EXPECT_EQ(z.MaxFreq, r.maxFreq);
        EXPECT_EQ(z.NumBins, r.numBins);
        EXPECT_EQ(z.Hop, r.hop);
        EXPECT_EQ(z.MaxHarm, r.maxHarm);
        EXPECT_EQ(z.NoiseSize, r.n2);
        EXPECT_EQ(z.NoiseBands, r.noiseBands);
        // BinRatio is frame size over noise size, for example 1024 / 128 = 8 at 8000 Hz.
        EXPECT_EQ(z.BinRatio, float(r.n) / float(r.n2));
        EXPECT_FLOAT_EQ(z.NoiseBinOmega, float(2 * std::numbers::pi / r.n2));
    }
}

TEST(SpectrumSizes, FrameCountTruncatesTowardZero)
{
    // The count is (length - N) / hop + 1 in integer division: 192 / 64 + 1 = 4, while 191 / 64 +
    // 1 = 3.
    EXPECT_EQ(AnalysisFrameCount(1024 + 3 * 64, 1024, 64), 4);
    EXPECT_EQ(AnalysisFrameCount(1024 + 3 * 64 - 1, 1024, 64), 3);
    EXPECT_EQ(AnalysisFrameCount(1000, 1024, 64), 1); // -24 / 64 is 0, not -1
    // -124 / 64 truncates to -1, so 900 samples give 0 frames.
    EXPECT_EQ(AnalysisFrameCount(900, 1024, 64), 0);
}

TEST(SpectrumSizes, TheLongestSegmentKeepsTheContoursWithinTheKnotLimit)
{
    for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 44100u}) {
        const SpectrumSizes z = SpectrumSizesFor(rate);
        const SampleIndex longest = LongestAnalysisSegment(rate);
        // The contour knot count is the frame count over ten plus one; it must reach kMaxKnots at
        // the longest segment and pass it one sample later.
        const auto knots = [&](SampleIndex length) { return AnalysisFrameCount(length, z.FrameSize, z.Hop) / 10 + 1; };
        EXPECT_EQ(knots(longest), tBSpline2Func::kMaxKnots) << rate;
        EXPECT_GT(knots(longest + 1), tBSpline2Func::kMaxKnots) << rate;
        tBSpline2Func contour;
        // A contour with that many intervals can be laid out uniformly without an exception.
        EXPECT_NO_THROW(contour.SetUniform(int(knots(longest) - 1), 0, 1));
    }
    // About 43.7 minutes at 44.1 kHz.
    EXPECT_NEAR(double(LongestAnalysisSegment(44100)) / 44100 / 60, 43.7, 0.05);
}

TEST(AnalysisWindow, NarrowsUntilTheEdgeOfTheCentral36msIsLow)
{
    struct Row {
        std::uint32_t rate;
        float width;
    };
    for (const Row r : {Row{8000, 67.30f}, Row{11025, 92.40f}, Row{16000, 113.0f}}) {
        SCOPED_TRACE(r.rate);
        const SpectrumSizes z = SpectrumSizesFor(r.rate);
        std::vector<float> w;
        float norm = 0;
        // The returned width is checked per rate against the listed values to within 0.005.
        const float s = MakeAnalysisWindow(r.rate, z.FrameSize, w, norm);
        EXPECT_NEAR(s, r.width, 0.005);
        ASSERT_EQ(int(w.size()), z.FrameSize);
        double sum = 0;
        for (float v : w)
            sum += v;
        // norm is the mean window value divided by the square root of the frame size.
        EXPECT_FLOAT_EQ(norm, float(sum / z.FrameSize / std::sqrt(double(z.FrameSize))));
        // The two middle samples are equal and close to 1, so the peak lies between them.
        EXPECT_EQ(w[std::size_t(z.FrameSize / 2 - 1)], w[std::size_t(z.FrameSize / 2)]); // symmetric about N/2 - 0.5
        EXPECT_GT(w[std::size_t(z.FrameSize / 2)], 0.9999f);
    }
}

// ---- documents ----------------------------------------------------------------------------------

class SpectrumDocument : public ::testing::Test {
protected:
    // Resets the shared wait progress, so that no test sees progress left by an earlier one.
    void SetUp() override { WaitProgress = 0; }

    // Writes a noise signal as src.wav with the given rate and block align, keeps its samples in
    // recording, and opens it as a source document.
    std::unique_ptr<tFileSpeechEdit> open(std::uint32_t rate, int align, std::size_t count)
    {
        recording = vxtest::NoiseSignal(count, 0.5, rate);
        return vxtest::OpenRecording(dir, "src.wav", rate, align, recording);
    }

    vxtest::TempDir dir;
    // Members are built in declaration order, so windows exists before installedWindows and
    // workersAfterTheirWait receive it; they are destroyed in reverse, so both are removed before
    // windows is released.
    std::shared_ptr<plat::HeadlessWaitWindows> windows = std::make_shared<plat::HeadlessWaitWindows>();
    PlainMainWindow main;
    plat::ScopedWaitWindows installedWindows{windows};
    vxtest::WorkersAfterTheirWait workersAfterTheirWait{*windows};
    ScopedMainWindow mainLink{&main};
    std::vector<double> recording;
};

TEST_F(SpectrumDocument, FourFramesAreTheLeastThatCanBeAnalysed)
{
    auto src = open(8000, 2, 4000);
    // 1024 + 3 × 64 = 1216 samples give exactly 4 frames with no tail; one sample fewer gives 3
    // frames and makes the constructor throw.
    tSpectrumSpeechEdit doc(src.get(), 100, 1024 + 3 * 64);
    EXPECT_EQ(doc.AnalysisFrames, 4);
    EXPECT_EQ(doc.TailLength, 0);
    EXPECT_EQ(doc.FrameCount, 1024 + 3 * 64);
    try {
        tSpectrumSpeechEdit shorter(src.get(), 100, 1024 + 3 * 64 - 1);
        FAIL() << "a segment of three frames was analysed";
    } catch (const EWaveDataLengthErr& e) {
        EXPECT_STREQ(e.what(), "AnalysisMinLengthErr");
    }
}

TEST_F(SpectrumDocument, AfterConstructionTheOutputIsTheSegmentAndEveryFrameIsUpToDate)
{
    for (int align : {1, 2}) {
        SCOPED_TRACE(align);
        auto src = open(11025, align, 11025);
        const SampleIndex start = 777;
        const SampleIndex length = 6000;
        tSpectrumSpeechEdit doc(src.get(), start, length);
        const int n = doc.AnalysisFrames;
        // At 11025 Hz the hop is 88: (6000 - 1024) / 88 + 1 = 57 frames, and the tail is 4976 - 56
        // × 88 = 48 samples.
        EXPECT_EQ(n, (6000 - 1024) / 88 + 1);
        EXPECT_EQ(doc.TailLength, (6000 - 1024) - (n - 1) * 88);
        ASSERT_EQ(doc.FrameCount, length);
        ASSERT_EQ(doc.DataSize, length * align);
        // The output starts as a byte copy of the segment, taken from start × align in the source
        // data.
        EXPECT_EQ(std::memcmp(doc.Data, src->Data + start * align, std::size_t(length * align)), 0);
        EXPECT_EQ(doc.OutputValid, 1);
        EXPECT_EQ(doc.SpectraValid, 1);
        // Every frame starts with valid output and spectrum and with no synthesis half marked.
        for (std::uint8_t f : doc.FrameFlags)
            EXPECT_EQ(f & (FrameOutputValid | FrameSpectrumValid | FrameSynthFirst | FrameSynthSecond),
                      FrameOutputValid | FrameSpectrumValid);
        EXPECT_EQ(doc.PlayStart, 0);
        EXPECT_EQ(doc.PlayLength, length);
        EXPECT_EQ(doc.SelStart, 0);
        EXPECT_EQ(doc.SelLength, 0);
        EXPECT_EQ(doc.Format, src->Format);
        // F0 holds one extra entry that repeats the pitch of the last frame.
        EXPECT_EQ(int(doc.F0.size()), n + 1);
        EXPECT_EQ(doc.F0[std::size_t(n)], doc.F0[std::size_t(n) - 1]);
        for (int i = 0; i <= n; ++i)
            EXPECT_EQ(doc.FramePos[std::size_t(i)], 512 + SampleIndex(i) * 88);
        EXPECT_EQ(doc.FrameTransform.Size, 1024);
        EXPECT_EQ(doc.NoiseSize(), 128);
        // The output buffer has room for ten times the segment length.
        EXPECT_EQ(doc.OutputCapacity(), 10 * length);
    }
}

TEST_F(SpectrumDocument, AWaitIsShownForTheAnalysis)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 3000);
    EXPECT_EQ(windows->lastSpec().caption, "ParamAnalysis");
    // The wait shown during analysis counts 100 steps per frame.
    EXPECT_EQ(windows->lastSpec().maxValue, doc.AnalysisFrames * 100);
}

TEST_F(SpectrumDocument, ContoursStartFlatWithIntervalsByFrameCount)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 3000);
    // Gain, time scale and pitch scale all start at 1, with knots running from frame 0 to the last
    // frame.
    for (tBSpline2Func* c : {&doc.Gain, &doc.TimeScale, static_cast<tBSpline2Func*>(&doc.PitchScale)}) {
        for (float v : c->Values)
            EXPECT_EQ(v, 1.0f);
        EXPECT_EQ(c->Knots[1], 0.0f);
        EXPECT_EQ(c->Knots[std::size_t(c->KnotCount)], float(doc.AnalysisFrames - 1));
        EXPECT_DOUBLE_EQ(c->Value(2.5f), 1.0);
    }
    struct Row {
        int frames, intervals;
    };
    for (const Row r : {Row{25, 3}, Row{40, 4}, Row{200, 20}}) {
        // Resizing the frame count also resizes the per-frame arrays: one envelope, MaxHarm
        // residues and NumBins spectrum values per frame.
        doc.SetAnalysisFrames(r.frames);
        tBSpline2Func c;
        doc.InitContour(c);
        EXPECT_EQ(c.Intervals, r.intervals) << r.frames;
        EXPECT_EQ(int(doc.HarmEnvelopes.size()), r.frames);
        EXPECT_EQ(int(doc.HarmResidues.size()), r.frames * doc.MaxHarm);
        EXPECT_EQ(int(doc.Spectra.size()), r.frames * doc.NumBins);
    }
    // New envelopes: Round(2.25 * MaxFreq) intervals over the bins, all 0.
    const tBSpline2Func& e = doc.NoiseEnvelopes.back();
    // At 8000 Hz MaxFreq is 4, and Round(2.25 × 4) = 9 intervals.
    EXPECT_EQ(e.Intervals, 9);
    EXPECT_EQ(e.Knots[std::size_t(e.KnotCount)], float(doc.NumBins - 1));
}

TEST_F(SpectrumDocument, PitchIsInterpolatedAndClampedToTheFrames)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 3000);
    const int n = doc.AnalysisFrames;
    for (int i = 0; i < n; ++i)
        doc.F0[std::size_t(i)] = 10.0f + float(i);
    doc.F0[std::size_t(n)] = doc.F0[std::size_t(n) - 1];
    // PitchAt interpolates linearly between F0 entries, so 1.25 gives 11 + 0.25 × 1 = 11.25;
    // positions before frame 0 or past the last frame give the pitch at the nearest end.
    EXPECT_FLOAT_EQ(doc.PitchAt(-3), 10.0f);
    EXPECT_FLOAT_EQ(doc.PitchAt(1.25f), 11.25f);
    EXPECT_FLOAT_EQ(doc.PitchAt(float(n) - 0.5f), 10.0f + float(n - 1));
    EXPECT_FLOAT_EQ(doc.PitchAt(float(n) + 4), 10.0f + float(n - 1));
}

TEST_F(SpectrumDocument, PitchScaleKeepsTheScaledPitchInRange)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 3000);
    std::fill(doc.F0.begin(), doc.F0.end(), 20.0f);
    // 1.5 × 20 = 30 lies below MaxF0 and is kept; 9 × 20 is too high and is reduced to MaxF0; 0.1
    // × 20 is too low and is raised to MinF0, with GetScale reporting the limited ratio.
    ASSERT_GT(doc.MaxF0, 40.0f);
    std::fill(doc.PitchScale.Values.begin(), doc.PitchScale.Values.end(), 1.5f);
    doc.PitchScale.Update();
    EXPECT_DOUBLE_EQ(doc.PitchScale.GetScale(2), 1.5);
    EXPECT_FLOAT_EQ(doc.PitchScale.ScaledPitch, 30.0f);

    std::fill(doc.PitchScale.Values.begin(), doc.PitchScale.Values.end(), 9.0f);
    doc.PitchScale.Update();
    EXPECT_DOUBLE_EQ(doc.PitchScale.GetScale(2), double(doc.MaxF0) / 20.0);
    EXPECT_EQ(doc.PitchScale.ScaledPitch, doc.MaxF0);

    std::fill(doc.PitchScale.Values.begin(), doc.PitchScale.Values.end(), 0.1f);
    doc.PitchScale.Update();
    EXPECT_DOUBLE_EQ(doc.PitchScale.GetScale(2), double(doc.MinF0) / 20.0);
    EXPECT_EQ(doc.PitchScale.ScaledPitch, doc.MinF0);
}

TEST_F(SpectrumDocument, AFrameEnvelopeDecidesWhetherTheFrameIsVoiced)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 3000);
    tBSpline2Func empty;
    doc.InitEnvelope(empty);
    std::fill(empty.Values.begin(), empty.Values.end(), LogAmpFloor);
    empty.Update();
    // An envelope with all values at LogAmpFloor has no content; moving one value off the floor is
    // enough to count as voiced.
    EXPECT_FALSE(tSpectrumSpeechEdit::HasContent(empty));
    tBSpline2Func voiced;
    empty.AssignTo(voiced);
    voiced.Values[3] = LogAmpFloor * 0.998f;
    EXPECT_TRUE(tSpectrumSpeechEdit::HasContent(voiced));

    doc.FrameFlags[2] = FrameOutputValid;
    std::ranges::fill(doc.PhaseRow(2), 1.0f);
    std::ranges::fill(doc.ResidueRow(2), 2.0f);
    // When the frame becomes voiced, FrameVoiced is set, its phases are zeroed, its residues are
    // kept and the envelope is copied.
    doc.SetFrameEnvelope(2, voiced);
    EXPECT_EQ(doc.FrameFlags[2], FrameOutputValid | FrameVoiced);
    for (float v : doc.PhaseRow(2))
        EXPECT_EQ(v, 0.0f);
    for (float v : doc.ResidueRow(2))
        EXPECT_EQ(v, 2.0f);
    EXPECT_EQ(doc.HarmEnvelopes[2].Values, voiced.Values);

    std::ranges::fill(doc.PhaseRow(2), 1.0f);
    doc.SetFrameEnvelope(2, voiced); // already voiced: phases stay
    EXPECT_EQ(doc.PhaseRow(2)[0], 1.0f);

    // An envelope without content clears FrameVoiced and zeroes the frame's residues.
    doc.SetFrameEnvelope(2, empty);
    EXPECT_EQ(doc.FrameFlags[2], FrameOutputValid);
    for (float v : doc.ResidueRow(2))
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(doc.HarmEnvelopes[2].Values, empty.Values);
}

// ---- time map -----------------------------------------------------------------------------------

TEST_F(SpectrumDocument, TimeMapWithUnitTimeScale)
{
    auto src = open(16000, 2, 8000);
    tSpectrumSpeechEdit doc(src.get(), 0, 6000);
    const int n = doc.AnalysisFrames;
    for (int i = 0; i < n; ++i) {
        // At 16000 Hz the hop is 128, and SampleToFrame inverts FrameToSample exactly at each
        // frame centre.
        EXPECT_EQ(doc.FrameToSample(float(i)), 512 + SampleIndex(i) * 128);
        EXPECT_EQ(doc.SampleToFrame(doc.FrameToSample(float(i))), float(i));
    }
    // Before frame 0 and after the last frame the map keeps the hop of 128: sample 0 is -512 / 128
    // = -4 frames, and last + 256 is two frames past the end.
    EXPECT_FLOAT_EQ(doc.SampleToFrame(512 - 64), -0.5f);
    EXPECT_FLOAT_EQ(doc.SampleToFrame(0), -4.0f);
    EXPECT_EQ(doc.FrameToSample(-4.0f), 0);
    const SampleIndex lastPos = doc.FramePos[std::size_t(n) - 1];
    EXPECT_FLOAT_EQ(doc.SampleToFrame(lastPos + 256), float(n - 1) + 2.0f);
    EXPECT_EQ(doc.FrameToSample(float(n - 1) + 2.0f), lastPos + 256);
    EXPECT_FLOAT_EQ(doc.SampleToFrame(512 + 128 * 3 + 32), 3.25f);
    EXPECT_EQ(doc.FrameToSample(3.25f), 512 + 128 * 3 + 32);
    // FrameIndexAt takes the last frame whose centre is at or before the sample, limited to the
    // range 0 to n - 1.
    EXPECT_EQ(doc.FrameIndexAt(0), 0);
    EXPECT_EQ(doc.FrameIndexAt(512 + 128 * 3), 3);
    EXPECT_EQ(doc.FrameIndexAt(512 + 128 * 3 - 1), 2);
    EXPECT_EQ(doc.FrameIndexAt(lastPos + 1000), n - 1);
}

TEST_F(SpectrumDocument, RebuildingTheTimeMapKeepsSelectionAndPlayRangeAmongTheFrames)
{
    auto src = open(16000, 2, 8000);
    tSpectrumSpeechEdit doc(src.get(), 0, 6000);
    const int n = doc.AnalysisFrames;
    doc.SelStart = doc.FrameToSample(2.0f);
    doc.SelLength = doc.FrameToSample(5.5f) - doc.SelStart;
    doc.PlayStart = doc.FrameToSample(1.0f);
    doc.PlayLength = doc.FrameToSample(float(n - 1)) - doc.PlayStart;
    std::fill(doc.TimeScale.Values.begin(), doc.TimeScale.Values.end(), 2.0f);
    doc.TimeScale.Update();
    // A time scale of 2 doubles each step between centres to 256; the extra entry lies 128 past
    // the last centre, and the length becomes the last centre plus half a frame plus the tail.
    doc.RebuildTimeMap();
    for (int i = 1; i < n; ++i)
        EXPECT_EQ(doc.FramePos[std::size_t(i)] - doc.FramePos[std::size_t(i) - 1], 256);
    EXPECT_EQ(doc.FramePos[std::size_t(n)], doc.FramePos[std::size_t(n) - 1] + 128);
    EXPECT_EQ(doc.FrameCount, doc.FramePos[std::size_t(n) - 1] + 512 + doc.TailLength);
    EXPECT_EQ(doc.DataSize, doc.FrameCount * 2);
    // The selection stays on the same frame positions: frame 5.5 ends halfway into the doubled
    // step, at FramePos[5] + 128.
    EXPECT_EQ(doc.SelStart, doc.FramePos[2]);
    EXPECT_EQ(doc.SelStart + doc.SelLength, doc.FramePos[5] + 128);
    EXPECT_EQ(doc.PlayStart, doc.FramePos[1]);
    EXPECT_EQ(doc.PlayStart + doc.PlayLength, doc.FramePos[std::size_t(n) - 1]);

    // Back to 1: everything where it was.
    std::fill(doc.TimeScale.Values.begin(), doc.TimeScale.Values.end(), 1.0f);
    doc.TimeScale.Update();
    doc.RebuildTimeMap();
    EXPECT_EQ(doc.FrameCount, 6000);
    // At scale 1 the selection is again 512 + 2 × 128 = 768, and its length is 3.5 frames × 128 =
    // 448.
    EXPECT_EQ(doc.SelStart, 512 + 2 * 128);
    EXPECT_EQ(doc.SelLength, 3 * 128 + 64);
}

TEST_F(SpectrumDocument, TimeScaleStepsNeverOutgrowTheOutputBuffer)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 1024 + 3 * 64);
    std::fill(doc.TimeScale.Values.begin(), doc.TimeScale.Values.end(), 50.0f);
    doc.TimeScale.Update();
    // With a scale of 50 the step stops at ten hops (640 = 10 × 64), the same factor as the output
    // capacity.
    doc.RebuildTimeMap();
    EXPECT_LE(doc.FrameCount, doc.OutputCapacity());
    EXPECT_EQ(doc.FramePos[1] - doc.FramePos[0], 640);
}

// ---- selection, locking, marking ---------------------------------------------------------------

TEST_F(SpectrumDocument, SelectionLengthIsKeptWithinTheOutput)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 3000);
    RecordingWindow window;
    doc.Owner = &window;
    main.SetCommandTag("ButTimeScale", 7);
    doc.SelStart = 2900;
    // From SelStart 2900 in a 3000-sample output, 500 is cut to 100; each call also clears the
    // time-scale command tag and updates the status and the time-scale buttons.
    doc.SetSelLength(50);
    EXPECT_EQ(doc.SelLength, 50);
    doc.SetSelLength(500);
    EXPECT_EQ(doc.SelLength, 100);
    EXPECT_EQ(main.CommandTag("ButTimeScale"), 0);
    EXPECT_EQ(window.statusUpdates, 2);
    EXPECT_EQ(window.timeScaleButtons, 2);
}

class FakeFrameEditor : public RecordingWindow, public IFrameEditorLink {
public:
    // A window showing doc that reports a fixed linked range and counts its applies; each apply
    // runs onApply, if set, and returns outcome.
    FakeFrameEditor(tSpeechBlock* doc, SampleIndex start, SampleIndex length) : start_(start), length_(length)
    {
        shown = doc;
    }
    void GetLinkedRange(SampleIndex& start, SampleIndex& length) override
    {
        start = start_;
        length = length_;
    }
    FrameEditOutcome ApplyFrameEdits() override
    {
        ++applied;
        if (onApply)
            onApply();
        return outcome;
    }
    int applied = 0;
    FrameEditOutcome outcome = FrameEditOutcome::Recorded;
    std::function<void()> onApply;

private:
    SampleIndex start_;
    SampleIndex length_;
};

TEST_F(SpectrumDocument, LockingFrameEditorsAreVisitedByStartOnce)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 3000);
    tSpectrumSpeechEdit other(src.get(), 0, 3000);
    FakeFrameEditor late(&doc, 1500, 100); // starts exactly at the selection's end
    FakeFrameEditor early(&doc, 900, 200);
    FakeFrameEditor before(&doc, 700, 300); // ends exactly at the selection's start
    FakeFrameEditor elsewhere(&other, 1100, 100);
    // This editor's range starts at 0xFFFFFFFF with zero length.
    FakeFrameEditor none(&doc, 0xFFFFFFFF, 0);
    RecordingWindow plain;
    plain.shown = &doc;
    main.Children = {&late, &plain, &elsewhere, &early, &before, &none};
    doc.SelStart = 1000;
    doc.SelLength = 500;
    TWindowIndexSet visited;
    // The selection spans 1000 to 1500. Views come in order of their linked start: early (900) at
    // index 3, then late, which starts exactly at the selection's end (index 0). The editor ending
    // at 1000, the one on another document and the plain window are left out, and 255 comes last
    // and is also put in the set.
    EXPECT_EQ(doc.NextLockingView(visited), 3);
    EXPECT_EQ(doc.NextLockingView(visited), 0);
    EXPECT_EQ(doc.NextLockingView(visited), 255);
    EXPECT_TRUE(visited.test(3) && visited.test(0) && visited.test(255));
    EXPECT_EQ(visited.count(), 3u);
}

TEST_F(SpectrumDocument, SynthesisMarksTheHalvesAroundStaleFrames)
{
    auto src = open(8000, 2, 4000);
    tSpectrumSpeechEdit doc(src.get(), 0, 1024 + 5 * 64); // 6 frames
    ASSERT_EQ(doc.AnalysisFrames, 6);
    // A stale frame gets both halves, the frame before it the second half and the frame after it
    // the first half. For {2} that gives B, AB and A on frames 1 to 3, and the return value counts
    // the 3 marked frames.
    const std::uint8_t A = FrameSynthFirst, B = FrameSynthSecond, AB = A | B;
    struct Row {
        std::vector<int> stale;
        std::vector<std::uint8_t> marks;
    };
    const Row rows[] = {
        {{}, {0, 0, 0, 0, 0, 0}},   {{2}, {0, B, AB, A, 0, 0}},     {{0}, {AB, A, 0, 0, 0, 0}},
        {{5}, {0, 0, 0, 0, B, AB}}, {{2, 3}, {0, B, AB, AB, A, 0}}, {{1, 4}, {B, AB, A, B, AB, A}},
    };
    for (const Row& r : rows) {
        for (std::uint8_t& f : doc.FrameFlags)
            f = FrameOutputValid | FrameVoiced;
        for (int j : r.stale)
            doc.FrameFlags[std::size_t(j)] &= std::uint8_t(~FrameOutputValid);
        int expectedCount = 0;
        for (std::uint8_t m : r.marks)
            expectedCount += m != 0;
        EXPECT_EQ(doc.MarkSynthesisHalves(), expectedCount);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(doc.FrameFlags[std::size_t(i)] & AB, r.marks[std::size_t(i)]) << "frame " << i;
    }
}

// ---- write-back ---------------------------------------------------------------------------------

// A source document whose sample edit replaces in place (equal lengths only) and records the call.
class WriteBackSource : public tFileSpeechEdit {
public:
    using tFileSpeechEdit::tFileSpeechEdit;
    // Records the selection and arguments of every call. When accept is false it reports failure
    // without touching the data; otherwise it copies newFrames blocks over the data at SelStart.
    bool ReplaceSelection(const std::uint8_t* source, SampleIndex newFrames) override
    {
        ++calls;
        selStart = SelStart;
        selLength = SelLength;
        given = source;
        frames = newFrames;
        if (!accept)
            return false;
        std::memcpy(Data + SelStart * BlockAlignOf(), source, std::size_t(newFrames * BlockAlignOf()));
        return true;
    }
    SampleIndex BlockAlignOf() const { return Format->BlockAlign; }
    bool accept = true;
    int calls = 0;
    SampleIndex selStart = -1, selLength = -1, frames = -1;
    const std::uint8_t* given = nullptr;
};

TEST_F(SpectrumDocument, SavingWritesTheSynthesisedOutputOverTheSegment)
{
    recording = vxtest::NoiseSignal(8000, 0.5, 5);
    // Writes the file, then drops that handle, so that WriteBackSource opens the file on its own.
    vxtest::OpenRecording(dir, "wb.wav", 16000, 2, recording).reset();
    WriteBackSource src(dir.file("wb.wav"));
    RecordingWindow sourceWindow;
    RecordingWindow window;
    window.owner = &sourceWindow;
    tSpectrumSpeechEdit doc(&src, 1000, 5000);
    doc.Owner = &window;
    window.shown = &doc;
    // A steady model with frames 3 to 6 stale and the output marked invalid, so Save has to
    // synthesise before writing.
    vxtest::SetSteadyModel(doc, 150, 0.01);
    vxtest::MarkStale(doc, 3, 6);
    doc.OutputValid = 0;
    const std::vector<std::uint8_t> before(src.Data, src.Data + src.DataSize);

    doc.Save();
    EXPECT_EQ(doc.OutputValid, 1);
    EXPECT_EQ(src.calls, 1);
    EXPECT_EQ(src.selStart, 1000);
    EXPECT_EQ(src.selLength, 5000);
    EXPECT_EQ(src.given, doc.Data);
    EXPECT_EQ(src.frames, doc.FrameCount);
    // After the write-back the spectrum window is not left modified, and the source window is
    // redrawn once.
    EXPECT_EQ(window.modified, 0);
    EXPECT_EQ(sourceWindow.redraws, 1);
    EXPECT_EQ(doc.SegLength, 5000);
    EXPECT_GE(window.captions, 1);
    // Exactly the analysed range changed, and it now holds the output.
    EXPECT_EQ(std::memcmp(src.Data, before.data(), 2000), 0);
    EXPECT_EQ(std::memcmp(src.Data + 12000, before.data() + 12000, before.size() - 12000), 0);
    EXPECT_EQ(std::memcmp(src.Data + 2000, doc.Data, 10000), 0);
    EXPECT_NE(std::memcmp(src.Data + 2000, before.data() + 2000, 10000), 0);
}

TEST_F(SpectrumDocument, ARefusedWriteBackChangesNothing)
{
    vxtest::OpenRecording(dir, "wb.wav", 8000, 2, vxtest::NoiseSignal(8000, 0.5, 6)).reset();
    WriteBackSource src(dir.file("wb.wav"));
    src.accept = false;
    RecordingWindow sourceWindow;
    RecordingWindow window;
    window.owner = &sourceWindow;
    tSpectrumSpeechEdit doc(&src, 0, 4000);
    doc.Owner = &window;
    std::fill(doc.TimeScale.Values.begin(), doc.TimeScale.Values.end(), 1.5f);
    doc.TimeScale.Update();
    doc.RebuildTimeMap();
    // With the write-back refused, the segment length stays 4000, the source window gets no redraw
    // and the spectrum window keeps the modified value 3.
    doc.Save();
    EXPECT_EQ(src.calls, 1);
    EXPECT_EQ(src.frames, doc.FrameCount);
    EXPECT_EQ(doc.SegLength, 4000);
    EXPECT_EQ(window.modified, 3);
    EXPECT_EQ(sourceWindow.redraws, 0);
}

TEST_F(SpectrumDocument, WriteBackReplacesExactlyTheAnalysedRangeAsOneUndoableSourceEdit)
{
    auto src = open(8000, 2, 16000);
    vxtest::SourceWindowFake sourceWindow;
    sourceWindow.shown = src.get();
    src->Owner = &sourceWindow;
    RecordingWindow window;
    window.owner = &sourceWindow;
    tSpectrumSpeechEdit doc(src.get(), 2000, 3000);
    doc.Owner = &window;
    window.shown = &doc;
    // A longer output, so that the tail has to move.
    std::fill(doc.TimeScale.Values.begin(), doc.TimeScale.Values.end(), 1.5f);
    doc.TimeScale.Update();
    doc.RebuildTimeMap();
    const std::vector<std::uint8_t> before(src->Data, src->Data + src->DataSize);

    doc.Save();
    const SampleIndex n = doc.FrameCount;
    ASSERT_GT(n, 3000);
    EXPECT_EQ(window.modified, 0);
    EXPECT_EQ(doc.SegLength, n);
    EXPECT_EQ(sourceWindow.modified, 1);
    ASSERT_EQ(sourceWindow.records.size(), 1u);
    // The single undo record gives the segment start 2000, the old length 3000 and the new length
    // n.
    const SampleUndoRecord head = ReadSampleUndoHead(sourceWindow.NewestUndoRecord());
    EXPECT_EQ(head.SelStart, 2000u);
    EXPECT_EQ(head.OldLength, 3000u);
    EXPECT_EQ(head.NewLength, std::uint32_t(n));
    // The source grows by 2 × (n - 3000) bytes: bytes 0 to 4000 are unchanged, the output follows,
    // and the old bytes from 10000 come after it.
    ASSERT_EQ(src->DataSize, SampleIndex(before.size()) + 2 * (n - 3000));
    EXPECT_EQ(std::memcmp(src->Data, before.data(), 4000), 0);
    EXPECT_EQ(std::memcmp(src->Data + 4000, doc.Data, std::size_t(2 * n)), 0);
    EXPECT_EQ(std::memcmp(src->Data + 4000 + 2 * n, before.data() + 10000, before.size() - 10000), 0);

    // Replaying the record restores the original bytes and length, clears the modified state and
    // removes the record.
    ASSERT_TRUE(ReplayNewestSampleUndo(*src));
    ASSERT_EQ(src->DataSize, SampleIndex(before.size()));
    EXPECT_EQ(std::memcmp(src->Data, before.data(), before.size()), 0);
    EXPECT_EQ(sourceWindow.modified, 0);
    EXPECT_TRUE(sourceWindow.records.empty());
}

// ---- playing ------------------------------------------------------------------------------------

class CountingPlayer : public IPlayer {
public:
    void Stop() override { ++stops; }
    // Counts plays and keeps the stream and the loop flag it was given.
    void Play(plat::Stream* s, bool l, bool, bool) override
    {
        ++plays;
        stream = s;
        looped = l;
    }
    int stops = 0;
    int plays = 0;
    plat::Stream* stream = nullptr;
    bool looped = false;
};

TEST_F(SpectrumDocument, ClosingStopsThePlayerBeforeTheOutputIsFreed)
{
    CountingPlayer player;
    const ScopedProgramPlayer playerLink(&player);
    auto src = open(16000, 2, 12000);
    auto doc = std::make_unique<tSpectrumSpeechEdit>(src.get(), 0, 9000);
    const int stops = player.stops;
    // Destroying the document stops the player at least once more.
    doc.reset();
    EXPECT_GT(player.stops, stops);
}

TEST_F(SpectrumDocument, PlayingSynthesisesOnlyTheStaleFramesOfThePlayRange)
{
    CountingPlayer player; // outlives the source, which stops it when it closes
    const ScopedProgramPlayer playerLink(&player);
    auto src = open(16000, 2, 12000);
    tSpectrumSpeechEdit doc(src.get(), 0, 9000);
    const int n = doc.AnalysisFrames;
    vxtest::SetSteadyModel(doc, 150, 0.01);
    vxtest::MarkStale(doc);
    doc.OutputValid = 0;
    // Plays from frame 10 to frame 20 with every frame stale and the model set.
    doc.PlayStart = doc.FrameToSample(10);
    doc.PlayLength = doc.FrameToSample(20) - doc.PlayStart;
    const std::vector<std::uint8_t> before(doc.Data, doc.Data + doc.DataSize);
    doc.Play(true);
    EXPECT_EQ(player.plays, 1);
    EXPECT_EQ(player.stream, &doc);
    EXPECT_TRUE(player.looped);
    EXPECT_EQ(doc.OutputValid, 0);
    for (int i = 0; i < n; ++i) {
        // Only frames 10 to 20 inclusive are synthesised, and no half marks are left on any frame.
        const bool played = i >= 10 && i <= 20;
        EXPECT_EQ(bool(doc.FrameFlags[std::size_t(i)] & FrameOutputValid), played) << i;
        EXPECT_EQ(doc.FrameFlags[std::size_t(i)] & (FrameSynthFirst | FrameSynthSecond), 0);
    }
    // The play range was rewritten, the start of the output was not.
    const SampleIndex a = doc.PlayStart * 2;
    EXPECT_NE(std::memcmp(doc.Data + a, before.data() + a, std::size_t(doc.PlayLength * 2)), 0);
    // The output before frame 8's centre is left as it was.
    EXPECT_EQ(std::memcmp(doc.Data, before.data(), std::size_t(doc.FramePos[8] * 2)), 0);
}

TEST_F(SpectrumDocument, APlayRangeInsideOneHopStillSynthesisesItsFrames)
{
    auto src = open(16000, 2, 12000);
    tSpectrumSpeechEdit doc(src.get(), 0, 9000);
    vxtest::SetSteadyModel(doc, 150, 0.01);
    vxtest::MarkStale(doc, 12, 12);
    doc.OutputValid = 0;
    // The range lies 20 samples past frame 11's centre and 50 samples long, inside one hop, yet
    // frame 12 is still synthesised.
    doc.PlayStart = doc.FramePos[11] + 20;
    doc.PlayLength = 50;
    const std::vector<std::uint8_t> before(doc.Data, doc.Data + doc.DataSize);
    doc.Play(false);
    EXPECT_TRUE(doc.FrameFlags[12] & FrameOutputValid);
    const SampleIndex a = doc.PlayStart * 2;
    EXPECT_NE(std::memcmp(doc.Data + a, before.data() + a, std::size_t(doc.PlayLength * 2)), 0);
}

TEST_F(SpectrumDocument, SlowPlayLeavesTheContourAndMarksTheRestStale)
{
    auto src = open(16000, 2, 12000);
    tSpectrumSpeechEdit doc(src.get(), 0, 9000);
    const int n = doc.AnalysisFrames;
    vxtest::SetSteadyModel(doc, 150, 0.01);
    // With slow play on, the time-scale contour, the frame map and the length of 9000 stay as they
    // are; the frames from 10 on are left stale.
    main.SetCommandChecked("ItemPlaySlow", true);
    const std::vector<float> contour = doc.TimeScale.Values;
    const std::vector<SampleIndex> map = doc.FramePos;
    doc.PlayStart = doc.FrameToSample(10);
    doc.PlayLength = doc.FrameToSample(20) - doc.PlayStart;
    doc.Play(false);
    EXPECT_EQ(doc.TimeScale.Values, contour);
    EXPECT_EQ(doc.FramePos, map);
    EXPECT_EQ(doc.FrameCount, 9000);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(bool(doc.FrameFlags[std::size_t(i)] & FrameOutputValid), i < 10) << i;
    // The play range is that of the slowed signal: three times as long.
    EXPECT_EQ(doc.PlayStart, 512 + 10 * 384);
    EXPECT_EQ(doc.PlayLength, 10 * 384);
    EXPECT_EQ(doc.OutputValid, 0);
    // The slowed range holds the model (a 150 Hz tone), not the recorded noise.
    const std::vector<double> all = [&] {
        std::vector<float> f(std::size_t(doc.PlayStart + doc.PlayLength));
        SampleToFloat({doc.Data, f.size() * 2}, 2, 0, SampleIndex(f.size()), f);
        return std::vector<double>(f.begin(), f.end());
    }();
    EXPECT_NEAR(vxtest::ToneAmplitude(all, std::size_t(doc.PlayStart), all.size(), 150, 16000), 0.01, 0.001);
}

// Reads the stream the player was given from its start to its end.
std::vector<std::uint8_t> StreamBytes(tSpeechBlock& doc)
{
    // Seeks to 0 and reads 1000-byte chunks until Read returns 0.
    std::vector<std::uint8_t> out;
    doc.Seek(0, plat::FromBeginning);
    std::uint8_t chunk[1000];
    while (const std::int64_t n = doc.Read(chunk, sizeof chunk))
        out.insert(out.end(), chunk, chunk + n);
    return out;
}

TEST_F(SpectrumDocument, TheSlowedPlayRangeStreamsWholeAlsoPastTheNormalLength)
{
    CountingPlayer player; // outlives the source, which stops it when it closes
    const ScopedProgramPlayer playerLink(&player);
    auto src = open(16000, 2, 12000);
    tSpectrumSpeechEdit doc(src.get(), 0, 9000);
    const int n = doc.AnalysisFrames;
    vxtest::SetSteadyModel(doc, 150, 0.01);
    const SampleIndex first = doc.FramePos[0];
    const SampleIndex span = doc.FramePos[std::size_t(n) - 1] - first;
    struct Row {
        const char* name;
        SampleIndex start, length;
    };
    // Frame centres 512 + 128 i up to 8448; the output ends at 9000.
    const Row rows[] = {
        {"whole", 0, 9000},
        {"inside the frames", 4000, 1000},
        {"starting past a third", 6000, 500},
        {"to the end", 8000, 1000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        main.SetCommandChecked("ItemPlaySlow", true);
        doc.SetPlayRange(r.start, r.length);
        doc.Play(false);
        ASSERT_EQ(player.stream, &doc);
        // Samples before the first centre keep their place, samples between the first and last
        // centres are stretched three times, and later samples are shifted by twice the span. For
        // example, 4000 becomes 4000 + 2 × 3488 = 10976.
        const auto slowed = [&](SampleIndex s) { return s + 2 * std::clamp<SampleIndex>(s - first, 0, span); };
        EXPECT_EQ(doc.PlayStart, slowed(r.start));
        EXPECT_EQ(doc.PlayStart + doc.PlayLength, slowed(r.start + r.length));
        EXPECT_EQ(doc.FrameCount, 9000);
        const std::vector<std::uint8_t> slow = StreamBytes(doc);
        // The slowed stream delivers exactly the play range, even where it extends past the normal
        // output length.
        ASSERT_EQ(SampleIndex(slow.size()), doc.PlayLength * 2);
        EXPECT_EQ(std::memcmp(slow.data(), doc.Data + doc.PlayStart * 2, slow.size()), 0);

        // At normal speed again the stream ends with the data, whatever the buffer holds after it.
        main.SetCommandChecked("ItemPlaySlow", false);
        // A range from 8500 asking for 2000 samples streams only the 500 samples up to 9000.
        doc.SetPlayRange(8500, 2000);
        doc.Play(false);
        EXPECT_EQ(doc.PlayStart, 8500);
        EXPECT_EQ(StreamBytes(doc).size(), 500u * 2);
    }
}

// A spectrum window with an undo list of plain byte records; Undo takes the newest away.
class ListWindow : public RecordingWindow {
public:
    // Each record is a zeroed byte vector of the requested size, and the caller writes through the
    // returned pointer.
    std::uint8_t* AddUndoRecord(SampleIndex size) override
    {
        records.emplace_back(std::size_t(size), std::uint8_t(0));
        return records.back().data();
    }
    std::uint8_t* NewestUndoRecord() const override
    {
        return records.empty() ? nullptr : const_cast<std::uint8_t*>(records.back().data());
    }
    void Undo() override
    {
        RecordingWindow::Undo();
        if (!records.empty())
            records.pop_back();
    }
    std::vector<std::vector<std::uint8_t>> records;
};

TEST_F(SpectrumDocument, PlayingFromAFrameEditorPreviewsItsEdits)
{
    CountingPlayer player; // outlives the document, which stops it when it goes
    ScopedProgramPlayer playerLink{&player};
    auto src = open(16000, 2, 12000);
    tSpectrumSpeechEdit doc(src.get(), 0, 9000);
    ListWindow window;
    doc.Owner = &window;
    const SampleIndex start = doc.FramePos[5];
    FakeFrameEditor editor(&doc, start, doc.FramePos[9] - start);
    // The editor's apply adds its own kind-5 record, sets the model, marks frames 5 to 9 stale and
    // invalidates the spectra.
    editor.onApply = [&] {
        window.AddUndoRecord(6)[0] = 5; // the frame editor's kind-5 record
        vxtest::SetSteadyModel(doc, 150, 0.01);
        vxtest::MarkStale(doc, 5, 9);
        doc.SpectraValid = 0;
    };
    main.Children = {&window, &editor};
    main.Active = &editor;
    window.AddUndoRecord(8)[0] = 1; // an older contour edit stays
    // Playing applies the edits once, undoes only the kind-5 record, leaves the older record in
    // place, makes the spectra valid again and plays the editor's linked range.
    doc.Play(false);
    EXPECT_EQ(editor.applied, 1);
    EXPECT_EQ(window.undos, 1);
    ASSERT_EQ(window.records.size(), 1u);
    EXPECT_EQ(window.records[0][0], 1);
    EXPECT_EQ(doc.SpectraValid, 1);
    EXPECT_EQ(doc.PlayStart, start);
    EXPECT_EQ(doc.PlayLength, doc.FramePos[9] - start);
    EXPECT_TRUE(doc.FrameFlags[7] & FrameOutputValid);
    EXPECT_EQ(player.plays, 1);
}

TEST_F(SpectrumDocument, APreviewWithoutItsOwnRecordNeverUndoesAnOlderOne)
{
    CountingPlayer player; // outlives the document, which stops it when it goes
    ScopedProgramPlayer playerLink{&player};
    auto src = open(16000, 2, 12000);
    tSpectrumSpeechEdit doc(src.get(), 0, 9000);
    ListWindow window;
    doc.Owner = &window;
    const SampleIndex start = doc.FramePos[5];
    FakeFrameEditor editor(&doc, start, doc.FramePos[9] - start);
    main.Children = {&window, &editor};
    main.Active = &editor;
    struct Row {
        const char* what;
        std::function<void()> apply;
        FrameEditOutcome outcome;
        int plays; // cancelled: nothing; without a record the user agreed that the edits stay
    };
    // A cancelled apply plays nothing; an apply without its own record plays. In no row is
    // anything undone, and the list keeps its older record.
    const Row rows[] = {
        {"cancelled, empty list", [] {}, FrameEditOutcome::Cancelled, 0},
        {"cancelled over an older record", [&] { window.AddUndoRecord(8)[0] = 1; }, FrameEditOutcome::Cancelled, 0},
        {"without a record over an older one", [&] { window.AddUndoRecord(8)[0] = 1; },
         FrameEditOutcome::AppliedWithoutRecord, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        window.records.clear();
        r.apply();
        const auto kept = window.records;
        const int playsBefore = player.plays;
        editor.onApply = nullptr;
        editor.outcome = r.outcome;
        doc.Play(false);
        EXPECT_EQ(window.undos, 0);
        EXPECT_EQ(window.records, kept);
        EXPECT_EQ(player.plays - playsBefore, r.plays);
    }
}

} // namespace
