// Stand-in for the display-spectrum analysis: the magnitude spectrum of each stale frame of the
// output, without the harmonic and noise estimation.

#include "engine/spectrum_speech_edit.h"

#include "engine/signal_helpers.h"
#include "engine/wait_indicator.h"

#include <cmath>

namespace vx {

int tSpectrumSpeechEdit::SpectralAnalysis(tSpectrumSpeechEdit& doc)
{
    const int n = doc.AnalysisFrames;
    const int size = doc.FrameSize;
    std::vector<float> x(static_cast<std::size_t>(size));
    const std::span<const std::uint8_t> pcm(doc.Data, std::size_t(doc.DataSize));
    for (int i = 0; i < n; ++i) {
        std::uint8_t& flags = doc.FrameFlags[std::size_t(i)];
        if (!(flags & FrameSpectrumValid)) {
            SampleToFloat(pcm, int(doc.blockAlign()), doc.FramePos[std::size_t(i)] - size / 2, size, x);
            for (int k = 0; k < size; ++k)
                x[std::size_t(k)] *= doc.AnalysisWindow[std::size_t(k)];
            doc.FrameTransform.Transform(x, x);
            std::span<float> row = doc.SpectrumRow(i);
            const float norm = doc.WindowNorm;
            row[0] = std::fabs(x[0]) * norm;
            for (int k = 1; k < doc.NumBins; ++k) {
                const double a = x[std::size_t(k)];
                const double b = x[std::size_t(size - k)];
                row[std::size_t(k)] = k == size / 2 ? float(std::fabs(a) * norm)
                                                    : float(std::sqrt(2.0 * (a * a + b * b)) * norm);
            }
            flags |= FrameSpectrumValid;
        }
        WaitProgress.fetch_add(30);
    }
    doc.SpectraValid = 1;
    CloseWaitIndicator();
    return 0;
}

} // namespace vx
