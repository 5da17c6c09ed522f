/*
 * Builds test material for the analysis engine: a vowel-like voice with gliding pitch and vibrato,
 * coloured noise, PCM round trips, a signal-to-noise measure, and a wrapper that puts PCM into a
 * wave file and builds a spectrum document over it. MakeVoice passes its samples through ToPcm and
 * FromPcm, so the reference carries the same quantisation as the file the document reads.
 * AnalysedVoice resets WaitProgress and installs headless wait windows before the documents exist,
 * and it drops the spectrum document before its source.
 */
#include "engine/tests/analysis_fixture.h"

#include "engine/signal_helpers.h"
#include "engine/wait_indicator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace vxtest {

// Spectral envelope made of two Gaussian bumps, the second at half height, on a floor of 0.12, all
// tilted down by exp(-hz/5000). For example, at 600 Hz it is about (0.12 + 1 + 0.0016) * 0.887 ≈
// 0.995.
double VowelShape(double hz)
{
    auto bump = [](double f, double centre, double width) {
        return std::exp(-((f - centre) / width) * ((f - centre) / width));
    };
    return (0.12 + bump(hz, 600, 350) + 0.5 * bump(hz, 1800, 500)) * std::exp(-hz / 5000);
}

Voice MakeVoice(const VoiceSpec& spec)
{
    Voice v;
    v.f0Start = spec.f0Start;
    v.f0End = spec.f0End;
    v.duration = spec.seconds;
    v.vibratoHz = spec.vibratoHz;
    v.vibratoDepth = spec.vibratoDepth;
    const auto count = std::size_t(std::llround(spec.seconds * spec.rate));
    // Harmonics stop at Nyquist for rates up to 16 kHz and at 8 kHz above that. Unless topHz is
    // given, top keeps 5% headroom below this limit.
    const double maxFreq = spec.rate <= 16000 ? spec.rate / 2.0 : 8000.0;
    const double top = spec.topHz > 0 ? spec.topHz : 0.95 * maxFreq;
    // Sized for the lowest pitch the glide and vibrato reach, so phase0 covers every harmonic the
    // inner loop can admit. For example, with top 7600, lowest f0 100 and depth 0.05, this gives
    // 7600 / 95 = 80 harmonics.
    const int harmonics = int(top / (std::min(spec.f0Start, spec.f0End) * (1 - std::fabs(spec.vibratoDepth))));
    std::mt19937 random(spec.seed);
    std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi);
    std::vector<double> phase0(std::size_t(harmonics) + 1);
    for (double& p : phase0)
        p = turn(random);

    std::vector<double> x(count, 0.0);
    const double slope = (spec.f0End - spec.f0Start) / spec.seconds;
    const double vibrato = 2 * std::numbers::pi * spec.vibratoHz;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / spec.rate;
        const double f0 = (spec.f0Start + slope * t) * (1 + spec.vibratoDepth * std::sin(vibrato * t));
        // The integral of the linear glide f0Start + slope * t, which gives the base phase.
        double theta = 2 * std::numbers::pi * (spec.f0Start * t + 0.5 * slope * t * t);
        // The integral of the vibrato's share of the pitch (by parts for the glide).
        if (spec.vibratoDepth != 0 && spec.vibratoHz > 0)
            theta += 2 * std::numbers::pi * spec.vibratoDepth *
                     (spec.f0Start * (1 - std::cos(vibrato * t)) / vibrato +
                      slope * (std::sin(vibrato * t) / vibrato - t * std::cos(vibrato * t)) / vibrato);
        double sum = 0;
        for (int m = 1; m <= harmonics; ++m) {
            // The check runs on every sample because a rising pitch pushes upper harmonics past
            // top partway through the voice.
            if (m * f0 > top)
                break;
            sum += VowelShape(m * f0) * std::cos(m * theta + phase0[std::size_t(m)]);
        }
        x[n] = sum;
    }
    double peak = 0;
    for (double s : x)
        peak = std::max(peak, std::fabs(s));
    // Normalises the peak to 0.7 and keeps the factor in v.scale. A silent signal keeps a factor
    // of 1.
    v.scale = peak > 0 ? 0.7 / peak : 1;
    v.samples.resize(count);
    for (std::size_t n = 0; n < count; ++n)
        v.samples[n] = float(x[n] * v.scale);
    // A round trip through PCM at the given block alignment, so the returned samples are exactly
    // what the file will hold.
    v.samples = FromPcm(ToPcm(v.samples, spec.blockAlign).data(), vx::SampleIndex(count), spec.blockAlign);
    return v;
}

std::vector<float> ColouredNoise(NoiseKind kind, std::size_t count, std::uint32_t seed, float peak)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<double> x(count);
    double b0 = 0, b1 = 0, b2 = 0, brown = 0;
    for (double& v : x) {
        const double w = white(random);
        switch (kind) {
        case NoiseKind::White:
            v = w;
            break;
        case NoiseKind::Pink: // three one-pole filters whose sum falls 3 dB per octave over the audio band
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            v = b0 + b1 + b2 + w * 0.1848;
            break;
        case NoiseKind::Brown: // integrated, leaking slowly so that it does not drift off
            brown = 0.998 * brown + w;
            v = brown;
            break;
        }
    }
    double largest = 0;
    for (double v : x)
        largest = std::max(largest, std::fabs(v));
    std::vector<float> out(count);
    // The largest magnitude becomes peak. Output is all zeros only when every input sample is
    // zero.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = float(x[i] * (largest > 0 ? peak / largest : 0));
    return out;
}

std::vector<std::uint8_t> ToPcm(const std::vector<float>& samples, int blockAlign)
{
    std::vector<std::uint8_t> pcm(samples.size() * std::size_t(blockAlign));
    vx::WriteSamples(pcm, blockAlign, 0, vx::SampleIndex(samples.size()), samples);
    return pcm;
}

std::vector<float> FromPcm(const std::uint8_t* data, vx::SampleIndex count, int blockAlign)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    // Reads count * blockAlign bytes from data, so the caller must supply at least that many.
    vx::SampleToFloat(std::span<const std::uint8_t>(data, std::size_t(count * blockAlign)), blockAlign, 0, count, out);
    return out;
}

double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, std::size_t from, std::size_t to)
{
    double signal = 0;
    double noise = 0;
    for (std::size_t i = from; i < to; ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(test[i]) - reference[i];
        noise += d * d;
    }
    // The 1e-30 floor keeps identical signals finite, at a very high dB. A silent reference gives
    // negative infinity. The range from..to must lie inside both vectors.
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

AnalysedVoice::AnalysedVoice(const std::vector<std::uint8_t>& pcm, std::uint32_t rate, int blockAlign)
    : windows_(std::make_shared<plat::HeadlessWaitWindows>()), installed_(windows_)
{
    vx::WaitProgress = 0;
    const std::string path = dir_.file("voice.wav");
    WriteFile(path, WaveBytes(vx::MakePcmFormat(rate, std::uint16_t(blockAlign)), pcm));
    source_ = std::make_unique<vx::tFileSpeechEdit>(path);
    doc_ = std::make_unique<vx::tSpectrumSpeechEdit>(source_.get(), 0, source_->FrameCount);
}

AnalysedVoice::~AnalysedVoice()
{
    doc_.reset();
    source_.reset();
}

void AnalysedVoice::ResynthesiseAll()
{
    // Clears the valid bit on every frame and the document's OutputValid count, so StartSynthesis
    // renders the whole recording again.
    for (auto& f : doc_->FrameFlags)
        f = std::uint8_t(f & ~vx::FrameOutputValid);
    doc_->OutputValid = 0;
    doc_->StartSynthesis();
}

std::vector<float> AnalysedVoice::Output() const
{
    // Decodes FrameCount sample frames from the document's own output buffer.
    return FromPcm(doc_->Data, doc_->FrameCount, int(doc_->blockAlign()));
}

} // namespace vxtest
