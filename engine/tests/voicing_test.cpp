// Voicing beyond the spectral rules: the correlation of the recording at its pitch period, and
// what it makes of noise, of voices and of their resynthesis.

#include "engine/hartley.h"
#include "engine/periodicity.h"
#include "engine/tests/analysis_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vx;
using vxtest::AnalysedVoice;
using vxtest::ColouredNoise;
using vxtest::MakeVoice;
using vxtest::NoiseKind;
using vxtest::ToPcm;
using vxtest::VoiceSpec;

namespace {

// A sum of harmonics of the given period (samples) with unequal amplitudes and scattered phases,
// plus an offset.
std::vector<float> Periodic(std::size_t count, double period, double offset = 0)
{
    std::vector<float> x(count);
    for (std::size_t n = 0; n < count; ++n) {
        double v = offset;
        for (int m = 1; m <= 5; ++m)
            v += (0.3 / m) * std::cos(2 * std::numbers::pi * m * double(n) / period + 1.7 * m * m);
        x[n] = float(v);
    }
    return x;
}

TEST(LagCorrelation, PeriodsHalfPeriodsConstantsAndNoise)
{
    struct Case {
        const char* what;
        std::vector<float> x;
        double lag;
        int length;
        float low, high;
    };
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0, 0.3f);
    std::vector<float> noise(700);
    for (float& v : noise)
        v = gauss(random);
    std::vector<float> tone(700);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = float(std::sin(2 * std::numbers::pi * double(n) / 13.7));
    const Case cases[] = {
        // A period between samples is read between them: the whole lag, 13, would give 0.9.
        {"fractional period", tone, 13.7, 600, 0.998f, 1.0f},
        {"half a period", tone, 6.85, 600, -1.0f, -0.99f},
        {"harmonics and an offset", Periodic(700, 41.3, 0.4), 41.3, 600, 0.999f, 1.0f},
        {"constant", std::vector<float>(700, 0.25f), 20, 600, 0.0f, 0.0f},
        {"silence", std::vector<float>(700, 0.0f), 20, 600, 0.0f, 0.0f},
        {"white noise", noise, 37.4, 600, -0.15f, 0.15f},
    };
    for (const Case& c : cases) {
        const float r = LagCorrelation(c.x, c.lag, c.length);
        EXPECT_GE(r, c.low) << c.what;
        EXPECT_LE(r, c.high) << c.what;
    }
    // The interpolation reads one sample past the lagged stretch.
    const std::vector<float> x(100, 0.5f);
    EXPECT_NO_THROW(LagCorrelation(x, 9.5, 89));
    EXPECT_THROW(LagCorrelation(x, 9.5, 90), std::out_of_range);
    EXPECT_THROW(LagCorrelation(x, -1, 10), std::invalid_argument);
}

TEST(FramePeriodicity, ReadsThePeriodOrTwiceItAnywhereInTheRecording)
{
    const std::uint32_t rate = 16000;
    const int frameSize = 1024;
    const int hop = 128;
    const double period = 123.4; // samples; a pitch of frameSize / period bins
    const float pitch = float(frameSize / period);
    const auto pcm = ToPcm(Periodic(rate / 5, period), 2);
    // Frame 0 centred on the first sample, the last ones past the end: windows move inside.
    FramePeriodicity p(pcm, 2, rate, 0, hop, frameSize, 2);
    for (int frame : {0, 3, 12, 25, 40}) {
        EXPECT_GE(p.At(frame % 2, frame, pitch), 0.99f) << frame;
        // A track on the octave above still finds the recording periodic, two of its periods on.
        EXPECT_GE(p.At(0, frame, 2 * pitch), 0.99f) << frame;
        // A pitch that is neither finds nothing.
        EXPECT_LT(p.At(1, frame, 1.37f * pitch), 0.5f) << frame;
        EXPECT_FALSE(p.Periodic(1, frame, 1.37f * pitch)) << frame;
    }
    // No pitch, or a recording too short to hold a period and half the window: no evidence.
    EXPECT_EQ(p.At(0, 3, 0.0f), 1.0f);
    EXPECT_EQ(p.At(0, 3, std::nanf("")), 1.0f);
    const auto shortPcm = ToPcm(Periodic(300, period), 2);
    FramePeriodicity tiny(shortPcm, 2, rate, 0, hop, frameSize, 1);
    EXPECT_EQ(tiny.At(0, 0, pitch), 1.0f);
}

// The share of frames that the analysis gives a harmonic part.
double VoicedShare(const tSpectrumSpeechEdit& doc)
{
    int voiced = 0;
    for (int i = 0; i < doc.AnalysisFrames; ++i)
        voiced += (doc.FrameFlags[std::size_t(i)] & FrameVoiced) != 0;
    return double(voiced) / doc.AnalysisFrames;
}

struct NoiseCase {
    NoiseKind kind;
    std::uint32_t rate;
};

class SteadyNoise : public ::testing::TestWithParam<NoiseCase> {};

// Noise peaks can always be numbered as harmonics of some pitch; they never repeat. White and
// pink noise give a pitch estimate in most frames, so their rows stand on the periodicity rule;
// brown noise gives one in few, so its rows stand on the rule that a stretch between entropy
// peaks is voiced only where a quarter of its frames have an estimate.
TEST_P(SteadyNoise, IsAlmostNeverVoiced)
{
    const NoiseCase c = GetParam();
    const auto noise = ColouredNoise(c.kind, std::size_t(c.rate), 20 + c.rate % 97 + std::uint32_t(c.kind));
    AnalysedVoice a(ToPcm(noise, 2), c.rate, 2);
    EXPECT_LE(VoicedShare(a.doc()), 0.05);
}

std::vector<NoiseCase> NoiseCases()
{
    std::vector<NoiseCase> cases;
    for (NoiseKind kind : {NoiseKind::White, NoiseKind::Pink, NoiseKind::Brown})
        for (std::uint32_t rate : {8000u, 16000u, 44100u})
            cases.push_back({kind, rate});
    return cases;
}

std::string NoiseCaseName(const ::testing::TestParamInfo<NoiseCase>& info)
{
    const char* const names[] = {"White", "Pink", "Brown"};
    return std::string(names[int(info.param.kind)]) + "_" + std::to_string(info.param.rate);
}

INSTANTIATE_TEST_SUITE_P(KindsAndRates, SteadyNoise, ::testing::ValuesIn(NoiseCases()), NoiseCaseName);

// Voices the noise rule must leave alone: steady tones over the pitch range, a glide, a vibrato,
// and tones in white noise 20 dB down.
TEST(Voicing, TonesGlidesVibratoAndNoisyTonesStayVoicedThroughout)
{
    struct Case {
        std::uint32_t rate;
        double from, to;
        double vibratoHz, vibratoDepth;
        double snrDb; // 0: clean
    };
    const Case cases[] = {
        {16000, 100, 100, 0, 0, 0},  {16000, 310, 310, 0, 0, 0},      {44100, 100, 100, 0, 0, 0},
        {44100, 310, 310, 0, 0, 0},  {8000, 190, 190, 0, 0, 0},       {16000, 100, 250, 0, 0, 0},
        {44100, 260, 110, 0, 0, 0},  {16000, 150, 150, 5.5, 0.06, 0}, {44100, 220, 220, 6, 0.05, 0},
        {16000, 120, 120, 0, 0, 20}, {44100, 280, 280, 0, 0, 20},     {8000, 140, 200, 5, 0.04, 20},
    };
    for (const Case& c : cases) {
        VoiceSpec spec;
        spec.rate = c.rate;
        spec.seconds = 0.4;
        spec.f0Start = c.from;
        spec.f0End = c.to;
        spec.vibratoHz = c.vibratoHz;
        spec.vibratoDepth = c.vibratoDepth;
        spec.seed = c.rate + std::uint32_t(c.from);
        auto samples = MakeVoice(spec).samples;
        if (c.snrDb > 0) {
            const auto noise = ColouredNoise(NoiseKind::White, samples.size(), spec.seed);
            double signal = 0, power = 0;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                signal += double(samples[i]) * samples[i];
                power += double(noise[i]) * noise[i];
            }
            const double gain = std::sqrt(signal / power * std::pow(10.0, -c.snrDb / 10));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = std::clamp(float(samples[i] + gain * noise[i]), -1.0f, 1.0f);
        }
        AnalysedVoice a(ToPcm(samples, 2), c.rate, 2);
        const auto& doc = a.doc();
        for (int i = 0; i < doc.AnalysisFrames; ++i)
            EXPECT_TRUE(doc.FrameFlags[std::size_t(i)] & FrameVoiced)
                << c.rate << " per second, " << c.from << "->" << c.to << " Hz, vibrato " << c.vibratoDepth << ", SNR "
                << c.snrDb << ": frame " << i;
    }
}

// Mean over frames of the spectral flatness (geometric over arithmetic mean of the power) between
// 100 Hz and 0.9 of the top frequency the model keeps (8 kHz at most), skipping a tenth of a second
// at either end.
double MeanFlatness(const std::vector<float>& x, std::uint32_t rate)
{
    const int n = 512;
    thartly transform(n);
    std::vector<float> frame(std::size_t{512}), h(std::size_t{512});
    const int lo = int(std::ceil(100.0 * n / rate));
    const int hi = int(0.9 * std::min(rate / 2.0, 8000.0) * n / rate);
    double sum = 0;
    int frames = 0;
    for (std::size_t at = rate / 10; at + std::size_t(n) + rate / 10 <= x.size(); at += std::size_t(n) / 2) {
        for (int j = 0; j < n; ++j)
            frame[std::size_t(j)] =
                float(x[at + std::size_t(j)] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / n)));
        transform.Transform(frame, h);
        double logs = 0, powers = 0;
        for (int k = lo; k <= hi; ++k) {
            const double p = double(h[std::size_t(k)]) * h[std::size_t(k)] +
                             double(h[std::size_t(n - k)]) * h[std::size_t(n - k)] + 1e-30;
            logs += std::log(p);
            powers += p;
        }
        const int bins = hi - lo + 1;

        sum += std::exp(logs / bins) / (powers / bins);
        ++frames;
    }
    return sum / frames;
}

// Mean over the analysis frames (a tenth of a second off either end) of how well the signal
// repeats at the frame's analysed pitch period: the normalised correlation of the 12.5 ms around
// the frame centre with the stretch one period later (read between samples). A harmonic part
// repeats there, so its share of the power shows; noise averages out near 0.
double MeanRepeatAtPitch(const std::vector<float>& x, const tSpectrumSpeechEdit& doc, std::uint32_t rate)
{
    const SampleIndex half = rate / 160;
    double sum = 0;
    int frames = 0;
    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        const double f0 = doc.F0[std::size_t(i)];
        if (!(f0 > 0))
            continue;
        const double period = doc.FrameSize / f0; // samples
        const SampleIndex from = doc.FramePos[std::size_t(i)] - half, to = doc.FramePos[std::size_t(i)] + half;
        if (from < SampleIndex(rate / 10) || to + SampleIndex(period) + 2 + SampleIndex(rate / 10) > SampleIndex(x.size()))
            continue;
        const auto whole = SampleIndex(period);
        const double part = period - double(whole);
        double xy = 0, xx = 0, yy = 0;
        for (SampleIndex j = from; j < to; ++j) {
            const double a = x[std::size_t(j)];
            const double b = (1 - part) * x[std::size_t(j + whole)] + part * x[std::size_t(j + whole + 1)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        if (xx > 0 && yy > 0) {
            sum += xy / std::sqrt(xx * yy);
            ++frames;
        }
    }
    return frames > 0 ? sum / frames : 0;
}

// A harmonic part on noise resynthesises as a comb at a random pitch: the output would repeat
// where the input does not. Without one the output is as flat as the input, and as aperiodic.
TEST(Voicing, ResynthesisedWhiteNoiseIsAsFlatAndAsAperiodicAsItsInput)
{
    for (std::uint32_t rate : {16000u, 44100u}) {
        const auto noise = ColouredNoise(NoiseKind::White, 2 * std::size_t(rate), 41);
        AnalysedVoice a(ToPcm(noise, 2), rate, 2);
        a.ResynthesiseAll();
        const double in = MeanFlatness(noise, rate);
        const double out = MeanFlatness(a.Output(), rate);
        EXPECT_NEAR(out / in, 1.0, 0.1) << rate << " per second: flatness " << out << " against " << in;
        const double combIn = MeanRepeatAtPitch(noise, a.doc(), rate);
        const double combOut = MeanRepeatAtPitch(a.Output(), a.doc(), rate);
        EXPECT_LT(combOut, combIn + 0.02)
            << rate << " per second: repeats at the pitch by " << combOut << " against " << combIn;
    }
}

} // namespace
