#pragma once
// Spectrum documents over small generated recordings, hand-built models and measurements of the
// output signal, shared by the spectrum document and synthesis tests.

#include "engine/bspline.h"
#include "engine/document_window.h"
#include "engine/file_speech_edit.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/document_window_fake.h"
#include "engine/tests/wave_fixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

// A spline's saved form, for byte-exact comparisons.
inline std::vector<std::uint8_t> SplineBytes(const vx::tBSpline2Func& s)
{
    std::vector<std::uint8_t> b(std::size_t(s.BufferSize()));
    std::uint8_t* p = b.data();
    s.SaveToBuffer(p);
    return b;
}

// A source document whose recording is given sample by sample (full scale +-1).
std::unique_ptr<vx::tFileSpeechEdit> OpenRecording(const TempDir& dir, const std::string& name, std::uint32_t rate,
                                                   int blockAlign, const std::vector<double>& samples);

// Deterministic low-level noise of full scale `level`.
std::vector<double> NoiseSignal(std::size_t count, double level, std::uint32_t seed);

// A steady voiced model: every frame voiced at f0Hz, every harmonic at linear amplitude amp,
// stored phases and residues 0, no noise part. Flags keep bits 4 and 8 as they are.
void SetSteadyModel(vx::tSpectrumSpeechEdit& doc, double f0Hz, double amp);

// Clears flag 4 of frames [first, last] (all frames by default).
void MarkStale(vx::tSpectrumSpeechEdit& doc, int first = 0, int last = -1);

// The output signal as floats.
std::vector<double> OutputSignal(const vx::tSpectrumSpeechEdit& doc);

// Amplitude of the sinusoid of frequency hz (Hann-weighted projection) in x[from, to).
double ToneAmplitude(const std::vector<double>& x, std::size_t from, std::size_t to, double hz, double rate);
// The frequency near guessHz (+-spread) with the largest ToneAmplitude.
double PeakFrequency(const std::vector<double>& x, std::size_t from, std::size_t to, double guessHz, double spread,
                     double rate);
double Rms(const std::vector<double>& x, std::size_t from, std::size_t to);

// A document window that records what the document asked of it.
class RecordingWindow : public DocumentWindowFake, public vx::ISpectrumWindowLink {
public:
    RecordingWindow() { modified = 3; }
    void RefreshCaption() override { ++captions; }
    void UpdateTimeScaleButton() override { ++timeScaleButtons; }
    void Undo() override { ++undos; }

    int captions = 0;
    int timeScaleButtons = 0;
    int undos = 0;
};

} // namespace vxtest
