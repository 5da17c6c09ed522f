// The analysis of generated voices through the spectrum document: pitch, harmonic amplitudes,
// envelope ranges, flags, the round trip through the synthesis, and results that do not depend
// on the number of threads.

#include "engine/estimate_frames.h"
#include "engine/parallel_frames.h"
#include "engine/tests/analysis_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace vx;
using vxtest::AnalysedVoice;
using vxtest::MakeVoice;
using vxtest::ToPcm;
using vxtest::VoiceSpec;

namespace {

// Noise whose energy lies mostly above 2 kHz, like a fricative.
std::vector<float> HissFor(std::size_t count, float sigma, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, sigma);
    std::vector<float> out(count);
    float a = 0, b = 0;
    for (float& v : out) {
        const float x = noise(random);
        // A second difference x[n] − 2x[n−1] + x[n−2], with a as the previous draw and b as the
        // one before it. The clamp keeps values inside ±0.9 for the PCM conversion.
        v = std::clamp(x - 2 * a + b, -0.9f, 0.9f); // second difference: rises 12 dB per octave
        b = a;
        a = x;
    }
    return out;
}

// Frequency in Hz of a pitch in bins.
double BinsToHz(const tSpectrumSpeechEdit& doc, double bins)
{
    // Bins scale by rate over frame size: at 8000 per second with a FrameSize of 400, 5 bins are
    // 100 Hz.
    return bins * doc.Format->SamplesPerSec / doc.FrameSize;
}

// Seconds from the start of the segment to the centre of frame i.
double FrameTime(const tSpectrumSpeechEdit& doc, int i)
{
    // Frame i starts i·Hop samples in, and its centre lies FrameSize/2 further. With Hop 80,
    // FrameSize 400 and 8000 per second, frame 2 is at (160 + 200)/8000 = 0.045 s.
    return (double(i) * doc.Hop + doc.FrameSize / 2) / doc.Format->SamplesPerSec;
}

// Checks both the stored spline values and the spline evaluated at every seventh bin against
// [LogAmpFloor, 0]. Evaluation gets 1e-4 slack for rounding.
void ExpectEnvelopesInRange(tSpectrumSpeechEdit& doc)
{
    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        for (tBSpline2Func* e : {&doc.HarmEnvelopes[std::size_t(i)], &doc.NoiseEnvelopes[std::size_t(i)]}) {
            for (int v = 0; v < e->ValueCount; ++v) {
                const float value = e->Values[std::size_t(v)];
                ASSERT_TRUE(value >= LogAmpFloor && value <= 0) << "frame " << i << " value " << v << " = " << value;
            }
            for (int b = 0; b < doc.NumBins; b += 7) {
                const double value = e->Value(float(b));
                ASSERT_TRUE(value >= LogAmpFloor - 1e-4 && value <= 1e-4) << "frame " << i << " bin " << b;
            }
        }
    }
}

struct SteadyCase {
    std::uint32_t rate;
    double f0;
};

class SteadyVowel : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyVowel, PitchWithinHalfAPercentAndAmplitudesWithinOneDecibel)
{
    const SteadyCase c = GetParam();
    VoiceSpec spec;
    spec.rate = c.rate;
    spec.f0Start = spec.f0End = c.f0;
    spec.seconds = c.rate > 32000 ? 0.26 : 0.22;
    // A different seed per case, so no two cases analyse the same noise.
    spec.seed = c.rate + std::uint32_t(c.f0);
    const auto voice = MakeVoice(spec);
    AnalysedVoice a(ToPcm(voice.samples, 2), c.rate, 2);
    auto& doc = a.doc();
    ASSERT_GE(doc.AnalysisFrames, 4);

    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        const double hz = BinsToHz(doc, doc.F0[std::size_t(i)]);
        EXPECT_NEAR(hz / c.f0, 1.0, 0.005) << "frame " << i << " pitch " << hz << " Hz";
        // Within the low two flag bits a steady vowel must read as FrameVoiced alone; any noise
        // flag fails it.
        EXPECT_EQ(doc.FrameFlags[std::size_t(i)] & 3, FrameVoiced) << "frame " << i;
    }
    // F0 has one entry past the last frame, which must repeat the last frame's pitch.
    EXPECT_EQ(doc.F0[std::size_t(doc.AnalysisFrames)], doc.F0[std::size_t(doc.AnalysisFrames) - 1]);

    // Harmonics up to 25 dB below the strongest.
    const double topHz = 0.9 * doc.MaxFreq * 1000;
    double strongest = 0;
    for (int m = 1; m * c.f0 < topHz; ++m)
        strongest = std::max(strongest, vxtest::VowelShape(m * c.f0));
    const int i = doc.AnalysisFrames / 2;
    const float f0 = doc.F0[std::size_t(i)];
    auto row = doc.ResidueRow(i);
    for (int m = 1; m * c.f0 < topHz; ++m) {
        // 10^(−25/20) ≈ 0.056 of the strongest harmonic; weaker ones are skipped.
        if (vxtest::VowelShape(m * c.f0) < strongest * std::pow(10.0, -25.0 / 20))
            continue;
        // A harmonic's log amplitude is the envelope at its position m·f0 in bins plus its
        // residue, stored at index m − 1. exp turns it into a linear amplitude, compared in dB
        // with the generated one.
        const double level = doc.HarmEnvelopes[std::size_t(i)].Value(m * f0) + row[std::size_t(m) - 1];
        const double expected = vxtest::VowelShape(m * c.f0) * voice.scale;
        EXPECT_NEAR(20 * std::log10(std::exp(level) / expected), 0.0, 1.0)
            << "harmonic " << m << " at " << m * c.f0 << " Hz";
    }
    ExpectEnvelopesInRange(doc);
}

INSTANTIATE_TEST_SUITE_P(RatesAndPitches, SteadyVowel,
                         ::testing::Values(SteadyCase{8000, 100}, SteadyCase{8000, 220}, SteadyCase{11025, 150},
                                           SteadyCase{16000, 100}, SteadyCase{16000, 180}, SteadyCase{22050, 130},
                                           SteadyCase{32000, 210}, SteadyCase{44100, 100}, SteadyCase{44100, 220}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(int(info.param.f0));
                         });

// Harmonics that fall between bins pull no pitch toward the bin grid.
TEST(Analysis, ASteadyHarmonicSignalReadsItsExactPitchWhereverItsHarmonicsFall)
{
    // Pitches such as 157.3 Hz put harmonics between bins. 5e-5 is about 0.01 Hz at 211 Hz.
    for (const SteadyCase c : {SteadyCase{16000, 211}, SteadyCase{22050, 123}, SteadyCase{8000, 100},
                               SteadyCase{11025, 157.3}, SteadyCase{32000, 177}, SteadyCase{44100, 300}}) {
        VoiceSpec spec;
        spec.rate = c.rate;
        spec.f0Start = spec.f0End = c.f0;
        spec.seconds = 0.3;
        AnalysedVoice a(ToPcm(MakeVoice(spec).samples, 2), c.rate, 2);
        auto& doc = a.doc();
        for (int i = 0; i < doc.AnalysisFrames; ++i)
            EXPECT_NEAR(BinsToHz(doc, doc.F0[std::size_t(i)]) / c.f0, 1.0, 5e-5)
                << c.rate << " per second, " << c.f0 << " Hz, frame " << i;
    }
}

TEST(Analysis, AGlideIsTrackedWithinOnePercentAwayFromTheEnds)
{
    for (std::uint32_t rate : {16000u, 44100u}) {
        VoiceSpec spec;
        spec.rate = rate;
        spec.seconds = 0.6;
        spec.f0Start = 100;
        spec.f0End = 200;
        const auto voice = MakeVoice(spec);
        AnalysedVoice a(ToPcm(voice.samples, 2), rate, 2);
        auto& doc = a.doc();
        // Two frames at each end are left out, as the test's name says.
        const int skip = 2;
        for (int i = skip; i < doc.AnalysisFrames - skip; ++i) {
            // The truth is the generated pitch at the frame's centre time.
            const double truth = voice.F0At(FrameTime(doc, i));
            EXPECT_NEAR(BinsToHz(doc, doc.F0[std::size_t(i)]) / truth, 1.0, 0.01) << rate << " Hz, frame " << i;
        }
        ExpectEnvelopesInRange(doc);
    }
}

TEST(Analysis, ResynthesisOfAnUneditedModelGivesTheVoiceBack)
{
    struct Case {
        std::uint32_t rate;
        double from, to;
        double minSnr;
    };
    // Steady voices must come back at 35 dB SNR or better, glides at 25 dB or better.
    for (const Case c :
         {Case{16000, 140, 140, 35}, Case{44100, 120, 120, 35}, Case{16000, 100, 200, 25}, Case{44100, 100, 200, 25}}) {
        VoiceSpec spec;
        spec.rate = c.rate;
        spec.seconds = 0.5;
        spec.f0Start = c.from;
        spec.f0End = c.to;
        const auto voice = MakeVoice(spec);
        AnalysedVoice a(ToPcm(voice.samples, 2), c.rate, 2);
        a.ResynthesiseAll();
        const auto out = a.Output();
        ASSERT_EQ(out.size(), voice.samples.size());
        EXPECT_GE(vxtest::SnrDb(voice.samples, out, 0, out.size()), c.minSnr)
            << c.rate << " Hz, " << c.from << "->" << c.to;
    }
}

TEST(Analysis, ResultsDoNotDependOnTheNumberOfThreads)
{
    VoiceSpec spec;
    spec.rate = 11025;
    spec.seconds = 0.5;
    spec.f0Start = 110;
    spec.f0End = 170;
    auto samples = MakeVoice(spec).samples;
    // A hissing tail gives unvoiced and partly voiced frames as well.
    const auto hiss = HissFor(samples.size(), 0.05f, 3);
    // The second half becomes a fifth of the voice plus hiss, so partly voiced frames appear.
    for (std::size_t i = samples.size() / 2; i < samples.size(); ++i)
        samples[i] = 0.2f * samples[i] + hiss[i];
    const auto pcm = ToPcm(samples, 2);

    // The thread count holds only while the AnalysedVoice is built, so the whole analysis runs
    // under it.
    auto analysedOn = [&](int threads) {
        const ScopedAnalysisThreads count(threads);
        return std::make_unique<AnalysedVoice>(pcm, spec.rate, 2);
    };
    const auto one = analysedOn(1);
    const auto five = analysedOn(5);
    auto& a = one->doc();
    auto& b = five->doc();
    // Exact equality, not a tolerance: per-frame results must not depend on how frames are split
    // among threads.
    EXPECT_EQ(a.F0, b.F0);
    EXPECT_EQ(a.FrameFlags, b.FrameFlags);
    EXPECT_EQ(a.Spectra, b.Spectra);
    EXPECT_EQ(a.HarmResidues, b.HarmResidues);
    EXPECT_EQ(a.HarmPhases, b.HarmPhases);
    for (int i = 0; i < a.AnalysisFrames; ++i) {
        EXPECT_EQ(a.HarmEnvelopes[std::size_t(i)].Values, b.HarmEnvelopes[std::size_t(i)].Values) << i;
        EXPECT_EQ(a.NoiseEnvelopes[std::size_t(i)].Values, b.NoiseEnvelopes[std::size_t(i)].Values) << i;
    }
    int voiced = 0, noisy = 0;
    for (std::uint8_t f : a.FrameFlags) {
        voiced += (f & FrameVoiced) != 0;
        noisy += (f & FrameNoise) != 0;
    }
    // Both counts above zero show that the voiced and the noise paths were both compared.
    EXPECT_GT(voiced, 0);
    EXPECT_GT(noisy, 0);
}

TEST(Analysis, FramesFollowTheirVoicingAndStoreUnwrappedPhases)
{
    VoiceSpec spec;
    spec.rate = 8000;
    spec.seconds = 0.5;
    spec.f0Start = 130;
    spec.f0End = 130;
    auto samples = MakeVoice(spec).samples;
    const auto hiss = HissFor(samples.size(), 0.1f, 9);
    for (std::size_t i = samples.size() / 2; i < samples.size(); ++i)
        samples[i] = hiss[i];
    AnalysedVoice a(ToPcm(samples, 1), spec.rate, 1);
    auto& doc = a.doc();
    ExpectEnvelopesInRange(doc);
    const double pi = 3.14159265358979;
    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        const std::uint8_t f = doc.FrameFlags[std::size_t(i)];
        // No flag bits are set beyond the low two and the two validity flags.
        EXPECT_EQ(f & ~(3 | FrameOutputValid | FrameSpectrumValid), 0) << "frame " << i;
        // Harmonics that fit below the top bin, capped at MaxHarm: with NumBins 129 and F0 8 bins
        // that is 16.
        const int k = std::min(int((doc.NumBins - 1) / doc.F0[std::size_t(i)]), doc.MaxHarm);
        const auto phases = doc.PhaseRow(i);
        const auto residues = doc.ResidueRow(i);
        // An unvoiced frame must carry no harmonic envelope, all-zero phases and residues, and the
        // noise flag.
        if (!(f & FrameVoiced)) {
            EXPECT_FALSE(tSpectrumSpeechEdit::HasContent(doc.HarmEnvelopes[std::size_t(i)])) << i;
            EXPECT_TRUE(std::all_of(phases.begin(), phases.end(), [](float v) { return v == 0; })) << i;
            EXPECT_TRUE(std::all_of(residues.begin(), residues.end(), [](float v) { return v == 0; })) << i;
            EXPECT_TRUE(f & FrameNoise) << i;
        } else {
            // Unwrapped phases: the first lies within ±π, and each next one differs from the one
            // before by at most π.
            EXPECT_LE(std::fabs(phases[0]), pi + 1e-5) << i;
            for (int h = 1; h < k; ++h)
                EXPECT_LE(std::fabs(phases[std::size_t(h)] - phases[std::size_t(h) - 1]), pi + 1e-5) << i << " " << h;
        }
        if (!(f & FrameNoise)) {
            EXPECT_FALSE(tSpectrumSpeechEdit::HasContent(doc.NoiseEnvelopes[std::size_t(i)])) << i;
        }
    }
    // The voiced half is voiced, the noise half is not.
    EXPECT_TRUE(doc.FrameFlags[2] & FrameVoiced);
    EXPECT_FALSE(doc.FrameFlags[std::size_t(doc.AnalysisFrames) - 3] & FrameVoiced);
}

TEST(Analysis, SilenceGivesFiniteValuesEverywhere)
{
    for (std::uint32_t rate : {6000u, 8000u, 44100u}) {
        // A quarter second of zeros at each rate.
        const std::vector<float> silence(std::size_t(rate / 4), 0.0f);
        AnalysedVoice a(ToPcm(silence, 2), rate, 2);
        auto& doc = a.doc();
        // Even with no signal, every pitch must be positive and finite.
        for (float f : doc.F0)
            EXPECT_TRUE(std::isfinite(f) && f > 0) << rate;
        for (float v : doc.Spectra)
            ASSERT_TRUE(std::isfinite(v)) << rate;
        for (float v : doc.HarmResidues)
            ASSERT_TRUE(std::isfinite(v)) << rate;
        ExpectEnvelopesInRange(doc);
    }
}

TEST(Analysis, APitchOutsideTheRangeKeepsHarmonicsAndFitWindowsInTheirBuffers)
{
    VoiceSpec spec;
    spec.rate = 8000;
    spec.seconds = 0.3;
    spec.f0Start = spec.f0End = 100;
    AnalysedVoice a(ToPcm(MakeVoice(spec).samples, 2), spec.rate, 2);
    auto& doc = a.doc();
    const int n = doc.AnalysisFrames;
    std::vector<float> level(std::size_t(n), 0.5f);
    std::vector<float> voicing(std::size_t(n), 0.7f);
    // Pitches a third of MinF0, just under MinF0, and three times MaxF0, written over every frame.
    for (float pitch : {doc.MinF0 / 3, doc.MinF0 * 0.999f, doc.MaxF0 * 3}) {
        std::fill(doc.F0.begin(), doc.F0.end(), pitch);
        // Reruns only the harmonic estimation with the forced pitch, a level of 0.5 and a voicing
        // of 0.7. Every frame must then be flagged both voiced and noisy.
        EstimateFrames(HarmonicFramesOf(doc, level, voicing), 2);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(doc.FrameFlags[std::size_t(i)], FrameVoiced | FrameNoise);
            for (float v : doc.ResidueRow(i))
                ASSERT_TRUE(std::isfinite(v)) << pitch;
            for (float v : doc.PhaseRow(i))
                ASSERT_TRUE(std::isfinite(v)) << pitch;
        }
        ExpectEnvelopesInRange(doc);
    }
}

TEST(Analysis, ThePitchStaysInsideTheRangeTheSynthesisGivesBack)
{
    // Voices below and above the range, and one that halves its pitch halfway.
    struct Case {
        double from, to;
    };
    for (const Case c : {Case{45, 45}, Case{480, 480}, Case{160, 60}}) {
        VoiceSpec spec;
        spec.rate = 11025;
        spec.seconds = 0.5;
        spec.f0Start = c.from;
        spec.f0End = c.to;
        AnalysedVoice a(ToPcm(MakeVoice(spec).samples, 1), spec.rate, 1);
        auto& doc = a.doc();
        for (int i = 0; i <= doc.AnalysisFrames; ++i) {
            EXPECT_GE(doc.F0[std::size_t(i)], doc.MinF0) << c.from << " Hz, frame " << i;
            EXPECT_LE(doc.F0[std::size_t(i)], doc.MaxF0) << c.from << " Hz, frame " << i;
        }
    }
}

TEST(Analysis, StaleDisplaySpectraAreRebuiltFromTheOutput)
{
    VoiceSpec spec;
    spec.rate = 16000;
    spec.seconds = 0.3;
    AnalysedVoice a(ToPcm(MakeVoice(spec).samples, 2), spec.rate, 2);
    auto& doc = a.doc();
    const std::vector<float> before = doc.Spectra;
    std::vector<int> stale = {0, 3, doc.AnalysisFrames - 1};
    for (int i : stale) {
        // Clears the validity bit and fills the row with −1, so a row that is not rebuilt fails
        // the comparison below.
        doc.FrameFlags[std::size_t(i)] &= std::uint8_t(~FrameSpectrumValid);
        std::fill(doc.SpectrumRow(i).begin(), doc.SpectrumRow(i).end(), -1.0f);
    }
    // A frame still marked valid gets a sentinel, which must survive: valid rows are not
    // recomputed.
    doc.SpectrumRow(1)[5] = -2; // an up-to-date frame is left alone
    // Marks the spectra as a whole stale. The rebuild must set the value back to 1 and mark every
    // frame valid.
    doc.SpectraValid = 0;
    doc.StartSpectralAnalysis();
    EXPECT_EQ(doc.SpectraValid, 1);
    for (std::uint8_t f : doc.FrameFlags)
        EXPECT_TRUE(f & FrameSpectrumValid);
    EXPECT_EQ(doc.SpectrumRow(1)[5], -2);
    for (int i : stale) {
        const auto row = doc.SpectrumRow(i);
        for (int k = 0; k < doc.NumBins; ++k) {
            const float want = before[std::size_t(i) * std::size_t(doc.NumBins) + std::size_t(k)];
            // A relative tolerance of 1e-4 plus a tiny absolute term for values near zero.
            ASSERT_NEAR(row[std::size_t(k)], want, 1e-4f * want + 1e-9f) << "frame " << i << " bin " << k;
        }
    }
}

} // namespace
