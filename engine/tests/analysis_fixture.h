#pragma once
// Analysed documents of generated voices: a harmonic signal of known pitch, harmonic amplitudes
// and random phases written as a small wave file, opened as a source document and analysed.

#include "engine/file_speech_edit.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/wave_fixture.h"
#include "platform/wait_dialog.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

// Amplitude of a harmonic at frequency f (Hz) before scaling: a smooth two-formant shape.
double VowelShape(double hz);

struct VoiceSpec {
    std::uint32_t rate = 16000;
    double seconds = 0.4;
    double f0Start = 120; // Hz, at t = 0
    double f0End = 120; // Hz, at the end; linear in between
    double topHz = 0; // highest harmonic frequency; 0: 0.95 of the analysed band
    std::uint32_t seed = 1;
    int blockAlign = 2;
    double vibratoHz = 0; // rate of a sinusoidal vibrato on top of the glide
    double vibratoDepth = 0; // its depth as a share of the pitch (0.05: +-5 %)
};

struct Voice {
    std::vector<float> samples; // as written (after quantisation)
    double scale = 1; // factor applied to VowelShape
    double F0At(double seconds) const
    {
        return (f0Start + (f0End - f0Start) * seconds / duration) *
               (1 + vibratoDepth * std::sin(2 * 3.14159265358979323846 * vibratoHz * seconds));
    }
    double f0Start = 0;
    double f0End = 0;
    double duration = 0;
    double vibratoHz = 0;
    double vibratoDepth = 0;
};

Voice MakeVoice(const VoiceSpec& spec);

enum class NoiseKind { White, Pink, Brown };
// Gaussian noise falling 0 (white), 3 (pink) or 6 (brown) dB per octave, from a fixed seed, scaled
// so that its largest magnitude is `peak`.
std::vector<float> ColouredNoise(NoiseKind kind, std::size_t count, std::uint32_t seed, float peak = 0.5f);
std::vector<std::uint8_t> ToPcm(const std::vector<float>& samples, int blockAlign);
std::vector<float> FromPcm(const std::uint8_t* data, vx::SampleIndex count, int blockAlign);

// Signal-to-noise ratio in dB of `test` against `reference` over [from, to).
double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, std::size_t from, std::size_t to);

// A source document on a generated wave file and the analysis of all of it.
class AnalysedVoice {
public:
    AnalysedVoice(const std::vector<std::uint8_t>& pcm, std::uint32_t rate, int blockAlign);
    ~AnalysedVoice();

    vx::tFileSpeechEdit& source() { return *source_; }
    vx::tSpectrumSpeechEdit& doc() { return *doc_; }
    // Marks every frame stale and synthesises the whole output.
    void ResynthesiseAll();
    std::vector<float> Output() const;

private:
    TempDir dir_;
    std::shared_ptr<plat::HeadlessWaitWindows> windows_;
    plat::ScopedWaitWindows installed_;
    std::unique_ptr<vx::tFileSpeechEdit> source_;
    std::unique_ptr<vx::tSpectrumSpeechEdit> doc_;
};

} // namespace vxtest
