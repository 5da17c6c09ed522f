#include "engine/main_window_link.h"
#include "engine/parallel_frames.h"
#include "engine/signal_helpers.h"
#include "engine/tests/spectrum_fixture.h"
#include "engine/tests/worker_wait.h"
#include "engine/wait_indicator.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace vx;

namespace {

constexpr std::uint32_t kRate = 16000;
constexpr double kF0 = 150;
constexpr double kAmp = 0.01;

class Synthesis : public ::testing::Test {
protected:
    void SetUp() override { WaitProgress = 0; }

    // A document over 0.6 s of recorded noise with the steady model, every frame stale.
    std::unique_ptr<tSpectrumSpeechEdit> steady(std::uint32_t rate = kRate, SampleIndex start = 500, int align = 2)
    {
        recording = vxtest::NoiseSignal(std::size_t(rate), 0.3, 11);
        sources.push_back(
            vxtest::OpenRecording(dir, "s" + std::to_string(sources.size()) + ".wav", rate, align, recording));
        src = sources.back().get();
        auto doc = std::make_unique<tSpectrumSpeechEdit>(src, start, SampleIndex(rate * 6 / 10));
        vxtest::SetSteadyModel(*doc, kF0, kAmp);
        vxtest::MarkStale(*doc);
        return doc;
    }
    static void setContour(tBSpline2Func& c, float v)
    {
        std::fill(c.Values.begin(), c.Values.end(), v);
        c.Update();
    }
    // The middle half of the output.
    static std::pair<std::size_t, std::size_t> middle(const std::vector<double>& x)
    {
        return {x.size() / 4, x.size() * 3 / 4};
    }

    vxtest::TempDir dir;
    std::shared_ptr<plat::HeadlessWaitWindows> windows = std::make_shared<plat::HeadlessWaitWindows>();
    plat::ScopedWaitWindows installedWindows{windows};
    vxtest::WorkersAfterTheirWait workersAfterTheirWait{*windows};
    std::vector<double> recording;
    std::vector<std::unique_ptr<tFileSpeechEdit>> sources;
    tFileSpeechEdit* src = nullptr; // the newest
};

TEST_F(Synthesis, ASteadyModelGivesItsPitchAndLevels)
{
    auto doc = steady();
    doc->StartSynthesis();
    EXPECT_EQ(windows->lastSpec().caption, "Synthesis");
    EXPECT_EQ(windows->lastSpec().maxValue, doc->AnalysisFrames);
    EXPECT_EQ(doc->OutputValid, 1);
    for (std::uint8_t f : doc->FrameFlags)
        EXPECT_EQ(f & (FrameOutputValid | FrameSynthFirst | FrameSynthSecond), FrameOutputValid);
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const auto [a, b] = middle(x);
    EXPECT_NEAR(vxtest::PeakFrequency(x, a, b, kF0, 3, kRate), kF0, kF0 * 0.001);
    for (int m = 1; m <= 12; ++m) {
        const double level = vxtest::ToneAmplitude(x, a, b, m * kF0, kRate);
        EXPECT_NEAR(20 * std::log10(level / kAmp), 0, 0.3) << "harmonic " << m;
    }
    // Nothing between the harmonics.
    EXPECT_LT(vxtest::ToneAmplitude(x, a, b, 2.5 * kF0, kRate), kAmp * 0.01);
}

TEST_F(Synthesis, ResiduesAndPhasesShapeTheHarmonics)
{
    auto doc = steady();
    for (int i = 0; i < doc->AnalysisFrames; ++i) {
        doc->ResidueRow(i)[2] = float(std::log(2.0)); // harmonic 3 twice as strong
        doc->PhaseRow(i)[1] = i == 0 ? 1.0f : 0.0f; // harmonic 2 shifted once, then carried along
    }
    doc->StartSynthesis();
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const auto [a, b] = middle(x);
    EXPECT_NEAR(vxtest::ToneAmplitude(x, a, b, 3 * kF0, kRate) / kAmp, 2.0, 0.03);
    EXPECT_NEAR(vxtest::ToneAmplitude(x, a, b, 2 * kF0, kRate) / kAmp, 1.0, 0.02);
}

TEST_F(Synthesis, HalfGainIsSixDecibelsDown)
{
    auto full = steady();
    full->StartSynthesis();
    const std::vector<double> x = vxtest::OutputSignal(*full);
    auto half = steady();
    setContour(half->Gain, 0.5f);
    half->StartSynthesis();
    const std::vector<double> y = vxtest::OutputSignal(*half);
    const auto [a, b] = middle(x);
    EXPECT_NEAR(20 * std::log10(vxtest::Rms(y, a, b) / vxtest::Rms(x, a, b)), -6.02, 0.02);
}

TEST_F(Synthesis, DoubleTimeScaleDoublesTheLengthAndKeepsThePitch)
{
    auto doc = steady();
    const SampleIndex before = doc->FrameCount;
    const int n = doc->AnalysisFrames;
    setContour(doc->TimeScale, 2.0f);
    doc->RebuildTimeMap();
    doc->StartSynthesis();
    EXPECT_EQ(doc->FrameCount, before + SampleIndex(n - 1) * doc->Hop);
    EXPECT_NEAR(double(doc->FrameCount) / before, 2.0, 0.15);
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const auto [a, b] = middle(x);
    EXPECT_NEAR(vxtest::PeakFrequency(x, a, b, kF0, 3, kRate), kF0, kF0 * 0.001);
    EXPECT_NEAR(vxtest::ToneAmplitude(x, a, b, kF0, kRate) / kAmp, 1.0, 0.03);
}

TEST_F(Synthesis, PitchScaleRaisesThePitch)
{
    auto doc = steady();
    setContour(doc->PitchScale, 1.5f);
    doc->StartSynthesis();
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const auto [a, b] = middle(x);
    EXPECT_NEAR(vxtest::PeakFrequency(x, a, b, 1.5 * kF0, 5, kRate), 1.5 * kF0, 1.5 * kF0 * 0.001);
    EXPECT_NEAR(vxtest::ToneAmplitude(x, a, b, 3 * kF0, kRate) / kAmp, 1.0, 0.03);
    EXPECT_LT(vxtest::ToneAmplitude(x, a, b, kF0, kRate), kAmp * 0.01);
}

TEST_F(Synthesis, ALowerPitchReadsOnlyWhatTheAnalysisStored)
{
    auto doc = steady();
    const int stored = int((doc->NumBins - 1) / doc->F0[0]);
    for (int i = 0; i < doc->AnalysisFrames; ++i)
        for (int h = stored; h < doc->MaxHarm; ++h)
            doc->ResidueRow(i)[std::size_t(h)] = doc->PhaseRow(i)[std::size_t(h)] =
                std::numeric_limits<float>::quiet_NaN();
    setContour(doc->PitchScale, 0.5f);
    doc->StartSynthesis();
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const auto [a, b] = middle(x);
    EXPECT_NEAR(vxtest::ToneAmplitude(x, a, b, 0.5 * kF0, kRate) / kAmp, 1.0, 0.03);
    const double top = 0.5 * kF0 * (stored * 2 - 1); // a harmonic above what was stored at the old pitch
    EXPECT_NEAR(vxtest::ToneAmplitude(x, a, b, top, kRate) / kAmp, 1.0, 0.05);
}

TEST_F(Synthesis, FramesNotMarkedKeepTheirSamples)
{
    auto doc = steady();
    for (std::uint8_t& f : doc->FrameFlags)
        f |= FrameOutputValid;
    const int j = 20;
    vxtest::MarkStale(*doc, j, j);
    const std::vector<std::uint8_t> before(doc->Data, doc->Data + doc->DataSize);
    doc->StartSynthesis();
    EXPECT_EQ(windows->lastSpec().maxValue, 3);
    const std::size_t a = std::size_t(doc->FramePos[j - 1] * 2);
    const std::size_t b = std::size_t(doc->FramePos[j + 1] * 2);
    EXPECT_EQ(std::memcmp(doc->Data, before.data(), a), 0);
    EXPECT_EQ(std::memcmp(doc->Data + b, before.data() + b, before.size() - b), 0);
    EXPECT_NE(std::memcmp(doc->Data + a, before.data() + a, b - a), 0);
    EXPECT_EQ(doc->FrameFlags[j + 1] & (FrameSynthFirst | FrameSynthSecond), 0);
}

TEST_F(Synthesis, TheResultDoesNotDependOnHowTheFramesAreSplit)
{
    // All frames at once (several threads) and one frame at a time give the same bytes.
    auto whole = steady();
    for (int i = 0; i < whole->AnalysisFrames; ++i)
        whole->FrameFlags[std::size_t(i)] |= FrameNoise; // noise too: its randomness must not depend on the split
    whole->StartSynthesis();
    auto single = steady();
    for (int i = 0; i < single->AnalysisFrames; ++i)
        single->FrameFlags[std::size_t(i)] |= FrameNoise;
    for (std::uint8_t& f : single->FrameFlags)
        f |= FrameOutputValid;
    for (int i = 0; i < single->AnalysisFrames; ++i) {
        vxtest::MarkStale(*single, i, i);
        single->StartSynthesis();
    }
    ASSERT_EQ(whole->DataSize, single->DataSize);
    // Frame by frame, each pass redoes the neighbours' halves with the same numbers.
    EXPECT_EQ(std::memcmp(whole->Data, single->Data, std::size_t(whole->DataSize)), 0);
}

TEST_F(Synthesis, TheResultDoesNotDependOnTheThreadCount)
{
    std::vector<std::vector<std::uint8_t>> outputs;
    for (int threads : {1, 3, 8}) {
        const ScopedAnalysisThreads count(threads);
        auto doc = steady();
        for (int i = 0; i < doc->AnalysisFrames; ++i)
            doc->FrameFlags[std::size_t(i)] |= FrameNoise;
        doc->StartSynthesis();
        outputs.emplace_back(doc->Data, doc->Data + doc->DataSize);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

TEST_F(Synthesis, TheEndCrossFadesIntoTheRecordedTail)
{
    auto doc = steady();
    const int n = doc->AnalysisFrames;
    for (std::uint8_t& f : doc->FrameFlags)
        f |= FrameOutputValid;
    vxtest::MarkStale(*doc, n - 1, n - 1);
    const std::vector<std::uint8_t> before(doc->Data, doc->Data + doc->DataSize);
    doc->StartSynthesis();
    const SampleIndex tail = doc->FramePos[std::size_t(n) - 1] + doc->Hop;
    const std::size_t from = std::size_t(tail * 2);
    ASSERT_LT(from, before.size());
    EXPECT_EQ(std::memcmp(doc->Data + from, src->Data + (doc->SegStart * 2) + from, before.size() - from), 0);
    // The model over the last frame's halves.
    const std::size_t a = std::size_t(doc->FramePos[std::size_t(n) - 2] * 2);
    EXPECT_NE(std::memcmp(doc->Data + a, before.data() + a, from - a), 0);
}

TEST_F(Synthesis, TheTailStaysWhenTheLastFramesSecondHalfIsNotSynthesised)
{
    // A stretched output whose last frame is up to date: only its first half is redone, so the
    // samples after its centre must stay as they are.
    auto doc = steady();
    const int n = doc->AnalysisFrames;
    setContour(doc->TimeScale, 1.5f);
    doc->RebuildTimeMap();
    doc->StartSynthesis();
    const std::vector<std::uint8_t> before(doc->Data, doc->Data + doc->DataSize);
    vxtest::MarkStale(*doc, n - 2, n - 2);
    doc->StartSynthesis();
    const std::size_t centre = std::size_t(doc->FramePos[std::size_t(n) - 1] * 2);
    EXPECT_EQ(std::memcmp(doc->Data + centre, before.data() + centre, before.size() - centre), 0);
}

TEST_F(Synthesis, TheStartFadeStaysInsideTheSegmentWhateverTheTimeScale)
{
    // 44.1 kHz: ten hops reach far before the first centre (N/2 = 2048 samples).
    auto doc = steady(44100, 0);
    setContour(doc->TimeScale, 10.0f);
    doc->RebuildTimeMap();
    ASSERT_NO_THROW(doc->StartSynthesis());
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const std::size_t c = std::size_t(doc->FramePos[3]);
    EXPECT_NEAR(vxtest::ToneAmplitude(x, c, c + 4410, kF0, 44100) / kAmp, 1.0, 0.05);
}

TEST_F(Synthesis, ALowerTimeScaleAtTheStartBringsTheRecordingBackBeforeTheFade)
{
    // 44.1 kHz: four hops of fade reach well before the first centre (N/2 = 2048 samples).
    auto doc = steady(44100, 300);
    const SampleIndex half = doc->FrameSize / 2;
    for (float scale : {4.0f, 1.0f}) {
        setContour(doc->TimeScale, scale);
        doc->RebuildTimeMap();
        vxtest::MarkStale(*doc);
        doc->StartSynthesis();
    }
    const SampleIndex head = half - doc->Hop;
    EXPECT_EQ(std::memcmp(doc->Data, src->Data + doc->SegStart * 2, std::size_t(head) * 2), 0);
    // The synthesis still fades in after it.
    EXPECT_NE(std::memcmp(doc->Data + head * 2, src->Data + (doc->SegStart + head) * 2, std::size_t(doc->Hop) * 2), 0);
}

TEST_F(Synthesis, EightBitOutput)
{
    auto doc = steady(8000, 100, 1);
    doc->StartSynthesis();
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const auto [a, b] = middle(x);
    EXPECT_NEAR(vxtest::PeakFrequency(x, a, b, kF0, 3, 8000), kF0, kF0 * 0.002);
}

TEST_F(Synthesis, NoiseFollowsItsEnvelope)
{
    auto doc = steady();
    const double level = 0.002;
    for (int i = 0; i < doc->AnalysisFrames; ++i) {
        doc->FrameFlags[std::size_t(i)] = FrameNoise;
        setContour(doc->NoiseEnvelopes[std::size_t(i)], float(std::log(level)));
    }
    doc->StartSynthesis();
    const std::vector<double> x = vxtest::OutputSignal(*doc);
    const auto [a, b] = middle(x);
    // Bands of one noise bin each at amplitude `level`, plus half of it as a constant. The noise
    // of neighbouring frames is independent, so their triangular cross-fade keeps 2/3 of its power.
    const double bands = doc->NoiseBands - 2;
    const double expected = std::sqrt(bands * level * level / 2 * 2 / 3 + 0.25 * level * level);
    EXPECT_NEAR(vxtest::Rms(x, a, b) / expected, 1.0, 0.1);
    EXPECT_LT(vxtest::ToneAmplitude(x, a, b, kF0, kRate), level);
}

// ---- output length under the time-scale contour ------------------------------------------------

struct LengthCase {
    std::uint32_t rate;
    int seconds;
};

class TimeScaleLength : public ::testing::TestWithParam<LengthCase> {
protected:
    void SetUp() override { WaitProgress = 0; }

    vxtest::TempDir dir;
    std::shared_ptr<plat::HeadlessWaitWindows> windows = std::make_shared<plat::HeadlessWaitWindows>();
    plat::ScopedWaitWindows installedWindows{windows};
};

// A contour going linearly from `from` at frame 0 to `to` at the last frame: control values on
// their own points reproduce a straight line.
void SetRamp(tBSpline2Func& c, float from, float to, int frames)
{
    for (int j = 0; j < c.ValueCount; ++j) {
        SplinePoint p;
        c.GetControlPoint(j, p);
        c.Values[std::size_t(j)] = from + (to - from) * p.X / float(frames - 1);
    }
    c.Update();
}

// The integral of the contour over [0, last] in frames, by Simpson's rule on small steps.
double Integral(tBSpline2Func& c, int last)
{
    const int steps = last * 16;
    const double h = double(last) / steps;
    double sum = c.Value(0.0f) + c.Value(float(last));
    for (int k = 1; k < steps; ++k)
        sum += (k % 2 ? 4 : 2) * c.Value(float(k * h));
    return sum * h / 3;
}

// Between the first and the last frame centre the output takes the integral of the contour;
// the half frame before the first centre and the one after the last are the recording's own
// samples, written back unstretched. Steps are rounded to whole samples frame by frame.
TEST_P(TimeScaleLength, TheStretchBetweenTheFrameCentresTakesTheIntegralOfTheContour)
{
    const auto [rate, seconds] = GetParam();
    const SampleIndex start = rate / 10;
    const SampleIndex length = SampleIndex(rate) * seconds;
    auto src = vxtest::OpenRecording(dir, "long.wav", rate, 2,
                                     vxtest::NoiseSignal(std::size_t(start + length + rate / 10), 0.2, 5));
    tSpectrumSpeechEdit doc(src.get(), start, length);
    // A silent model keeps the synthesis to its bookkeeping; time map and writing are the real ones.
    for (std::uint8_t& f : doc.FrameFlags)
        f &= std::uint8_t(~(FrameVoiced | FrameNoise));
    const int n = doc.AnalysisFrames;
    const SampleIndex half = doc.FrameSize / 2;
    const SampleIndex hop = doc.Hop;
    const std::uint8_t* segment = src->Data + start * 2;

    struct Contour {
        const char* name;
        float from, to;
    };
    for (const Contour c : {Contour{"0.5", 0.5f, 0.5f}, Contour{"1", 1, 1}, Contour{"1.5", 1.5f, 1.5f},
                            Contour{"2", 2, 2}, Contour{"ramp 0.5 to 2", 0.5f, 2}}) {
        SCOPED_TRACE(c.name);
        SetRamp(doc.TimeScale, c.from, c.to, n);
        doc.RebuildTimeMap();
        vxtest::MarkStale(doc);
        doc.StartSynthesis();
        ASSERT_TRUE(doc.OutputValid);

        const double frames = n - 1;
        // Each step between neighbouring frames takes the contour at the later one, which the
        // time-scale tool relies on; a rising contour is thus met half a frame late.
        const double late = (doc.TimeScale.Value(float(n - 1)) - doc.TimeScale.Value(0.0f)) / 2;
        const double stretch = (Integral(doc.TimeScale, n - 1) + late) * hop;
        const double rounding = 0.5 * frames + 1e-3;
        EXPECT_EQ(doc.FramePos[0], half);
        EXPECT_NEAR(double(doc.FramePos[std::size_t(n) - 1] - half), stretch, rounding);
        EXPECT_NEAR(double(doc.FrameCount), double(length) + stretch - frames * hop, rounding);
        EXPECT_EQ(doc.DataSize, doc.FrameCount * 2);
        if (c.from == 1 && c.to == 1) {
            EXPECT_EQ(doc.FrameCount, length);
        }
        if (c.from == c.to) {
            EXPECT_NEAR(double(doc.FrameCount - length), (c.from - 1) * frames * hop, rounding);
        }

        // The recording before the fade into the first frame and after the fade out of the last.
        const SampleIndex fade = std::nearbyint(doc.TimeScale.Value(0.0f) * hop);
        EXPECT_EQ(std::memcmp(doc.Data, segment, std::size_t(half - fade) * 2), 0);
        const SampleIndex back = doc.FramePos[std::size_t(n) - 1] + hop;
        const SampleIndex tail = doc.FrameCount - back;
        ASSERT_EQ(tail, half + doc.TailLength - hop);
        EXPECT_EQ(std::memcmp(doc.Data + back * 2, segment + (length - tail) * 2, std::size_t(tail) * 2), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndLengths, TimeScaleLength,
                         ::testing::Values(LengthCase{8000, 1}, LengthCase{8000, 10}, LengthCase{16000, 1},
                                           LengthCase{16000, 10}, LengthCase{44100, 1}, LengthCase{44100, 10}),
                         [](const ::testing::TestParamInfo<LengthCase>& i) {
                             return std::to_string(i.param.rate) + "Hz_" + std::to_string(i.param.seconds) + "s";
                         });

} // namespace
