// Stand-in for the parametric analysis: a model with no harmonic and no noise part at a
// constant pitch, the pitch limits and the time map, so that documents can be built and
// synthesised before the real analysis is in place.

#include "engine/spectrum_speech_edit.h"

#include "engine/wait_indicator.h"

#include <algorithm>
#include <numbers>

namespace vx {

int tSpectrumSpeechEdit::ParamAnalysis(tSpectrumSpeechEdit& doc)
{
    const int n = doc.AnalysisFrames;
    doc.HalfBinOmega = float(std::numbers::pi / doc.FrameSize);
    doc.MaxMagnitude = 1;
    const float d = float((doc.NumBins - 1) / (double(doc.MaxFreq) * 1000.0));
    doc.MinF0 = 53.0f * d;
    doc.MaxF0 = 437.5f * d;
    std::fill(doc.F0.begin(), doc.F0.end(), (doc.MinF0 + doc.MaxF0) * 0.5f);
    std::fill(doc.FrameFlags.begin(), doc.FrameFlags.end(), std::uint8_t(0));
    std::fill(doc.HarmResidues.begin(), doc.HarmResidues.end(), 0.0f);
    std::fill(doc.HarmPhases.begin(), doc.HarmPhases.end(), 0.0f);
    std::fill(doc.Spectra.begin(), doc.Spectra.end(), 0.0f);
    for (int i = 0; i < n; ++i) {
        for (tBSpline2Func* e : {&doc.HarmEnvelopes[std::size_t(i)], &doc.NoiseEnvelopes[std::size_t(i)]}) {
            std::fill(e->Values.begin(), e->Values.end(), LogAmpFloor);
            e->Update();
        }
        WaitProgress.fetch_add(100);
    }
    doc.FramePos[0] = doc.FrameSize / 2;
    doc.PlayStart = doc.PlayLength = doc.SelStart = doc.SelLength = 0;
    doc.RebuildTimeMap();
    doc.PlayLength = doc.FrameCount;
    CloseWaitIndicator();
    return 0;
}

} // namespace vx
