/*
 * Builds test material for spectrum documents: it writes sample lists as PCM wave files and opens
 * them as source documents, makes seeded noise, fills a document's model with one steady voiced
 * tone, clears output-valid flags and reads the output back as floats. The measurement helpers
 * estimate a tone's amplitude by a Hann-weighted projection, search for its peak frequency by
 * refining that projection, and take RMS over a sample range.
 */
#include "engine/tests/spectrum_fixture.h"

#include "engine/signal_helpers.h"

#include <cmath>
#include <numbers>
#include <random>

namespace vxtest {

using namespace vx;

std::unique_ptr<tFileSpeechEdit> OpenRecording(const TempDir& dir, const std::string& name, std::uint32_t rate,
                                               int blockAlign, const std::vector<double>& samples)
{
    std::vector<std::uint8_t> bytes;
    for (double v : samples) {
        if (blockAlign == 2) {
            // With 16-bit samples, v is scaled by 32768 and clamped, so +1.0 becomes 32767; each
            // sample is stored low byte first.
            const auto s = std::int16_t(std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0));
            bytes.push_back(std::uint8_t(s & 0xFF));
            bytes.push_back(std::uint8_t((s >> 8) & 0xFF));
        } else {
            // Any other blockAlign writes one unsigned byte per sample: v is scaled by 128,
            // clamped to [-128, 127] and offset by 128, so 0.0 becomes 128 and -1.0 becomes 0.
            bytes.push_back(std::uint8_t(std::clamp(std::nearbyint(v * 128.0), -128.0, 127.0) + 128));
        }
    }
    const std::string path = dir.file(name);
    WriteFile(path, WaveBytes(MakePcmFormat(rate, std::uint16_t(blockAlign)), bytes));
    return std::make_unique<tFileSpeechEdit>(path);
}

std::vector<double> NoiseSignal(std::size_t count, double level, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-level, level);
    std::vector<double> x(count);
    for (double& v : x)
        v = u(random);
    return x;
}

void SetSteadyModel(tSpectrumSpeechEdit& doc, double f0Hz, double amp)
{
    // F0 is stored in bins, not hertz: for example, 200 Hz with FrameSize 1024 at 16000 samples
    // per second gives 12.8.
    const float bins = float(f0Hz * doc.FrameSize / doc.Format->SamplesPerSec);
    std::fill(doc.F0.begin(), doc.F0.end(), bins);
    std::fill(doc.HarmResidues.begin(), doc.HarmResidues.end(), 0.0f);
    std::fill(doc.HarmPhases.begin(), doc.HarmPhases.end(), 0.0f);
    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        tBSpline2Func& h = doc.HarmEnvelopes[std::size_t(i)];
        // Envelope values hold log amplitudes, so amp must be positive.
        std::fill(h.Values.begin(), h.Values.end(), float(std::log(amp)));
        h.Update();
        tBSpline2Func& e = doc.NoiseEnvelopes[std::size_t(i)];
        std::fill(e.Values.begin(), e.Values.end(), LogAmpFloor);
        e.Update();
        std::uint8_t& f = doc.FrameFlags[std::size_t(i)];
        // Only the output-valid and spectrum-valid bits survive; every other bit is cleared before
        // voiced is set.
        f = std::uint8_t((f & (FrameOutputValid | FrameSpectrumValid)) | FrameVoiced);
    }
}

void MarkStale(tSpectrumSpeechEdit& doc, int first, int last)
{
    // A negative last means through the final frame.
    if (last < 0)
        last = doc.AnalysisFrames - 1;
    for (int i = first; i <= last; ++i)
        doc.FrameFlags[std::size_t(i)] &= std::uint8_t(~FrameOutputValid);
}

std::vector<double> OutputSignal(const tSpectrumSpeechEdit& doc)
{
    std::vector<float> f(std::size_t(doc.FrameCount));
    SampleToFloat({doc.Data, std::size_t(doc.DataSize)}, doc.Format->BlockAlign, 0, doc.FrameCount, f);
    return {f.begin(), f.end()};
}

double ToneAmplitude(const std::vector<double>& x, std::size_t from, std::size_t to, double hz, double rate)
{
    double c = 0;
    double s = 0;
    double wsum = 0;
    const double len = double(to - from);
    const double w0 = 2 * std::numbers::pi * hz / rate;
    for (std::size_t t = from; t < to; ++t) {
        // The window is sampled at midpoints (t + 0.5), so its weights are symmetric over the
        // range.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(t - from) + 0.5) / len);
        c += w * x[t] * std::cos(w0 * double(t));
        s += w * x[t] * std::sin(w0 * double(t));
        wsum += w;
    }
    // Doubling and dividing by the weight sum turns the projection into peak amplitude: a tone
    // A·cos(w0·t) gives about A.
    return 2 * std::sqrt(c * c + s * s) / wsum;
}

double PeakFrequency(const std::vector<double>& x, std::size_t from, std::size_t to, double guessHz, double spread,
                     double rate)
{
    double best = guessHz;
    double bestAmp = -1;
    // The first pass tries 41 points at spread/20 apart, covering guessHz ± spread. Each later
    // pass centres on the best point so far and shrinks the step tenfold, until the step is no
    // longer above spread/20000.
    for (double step = spread / 20; step > spread / 20000; step /= 10) {
        const double centre = best;
        for (int k = -20; k <= 20; ++k) {
            const double f = centre + k * step;
            const double a = ToneAmplitude(x, from, to, f, rate);
            if (a > bestAmp) {
                bestAmp = a;
                best = f;
            }
        }
    }
    return best;
}

double Rms(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double s = 0;
    for (std::size_t t = from; t < to; ++t)
        s += x[t] * x[t];
    return std::sqrt(s / double(to - from));
}

} // namespace vxtest
