// The display-spectrum worker: the magnitude spectrum of every frame whose spectrum is stale,
// taken from the document's own (synthesised) output.

#include "engine/spectrum_speech_edit.h"

#include "engine/parallel_frames.h"
#include "engine/signal_helpers.h"
#include "engine/wait_indicator.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// Per-worker scratch of one frame, a sample buffer and a transform, so workers share no buffers.
struct SpectrumWorkspace {
    std::vector<float> x;
    thartly transform;
    explicit SpectrumWorkspace(int n) : x(std::size_t(n)), transform(n) {}
};

void DisplaySpectrum(tSpectrumSpeechEdit& doc, int i, SpectrumWorkspace& w)
{
    const int n = doc.FrameSize;
    const std::span<const std::uint8_t> pcm(doc.Data, std::size_t(doc.OutputCapacity() * doc.blockAlign()));
    auto& x = w.x;
    // Takes FrameSize samples starting half a frame before the frame's position; a frame reaching
    // outside the output buffer throws out_of_range.
    SampleToFloat(pcm, int(doc.blockAlign()), doc.FramePos[std::size_t(i)] - n / 2, n, x);
    for (int k = 0; k < n; ++k)
        x[std::size_t(k)] *= doc.AnalysisWindow[std::size_t(k)];
    w.transform.Transform(x, x);
    const auto row = doc.SpectrumRow(i);
    const double norm = doc.WindowNorm;
    for (int k = 0; k < doc.NumBins; ++k) {
        const double a = x[std::size_t(k)];
        // Bins 0 and n/2 have one transform value each; every other bin k combines the values at k
        // and n - k.
        if (k == 0 || k == n / 2) {
            row[std::size_t(k)] = float(std::fabs(a) * norm);
        } else {
            const double b = x[std::size_t(n - k)];
            row[std::size_t(k)] = float(std::sqrt(2.0 * (a * a + b * b)) * norm);
        }
    }
}

} // namespace

int tSpectrumSpeechEdit::SpectralAnalysis(tSpectrumSpeechEdit& doc)
{
    const int n = doc.AnalysisFrames;
    std::vector<int> stale;
    stale.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        if (!(doc.FrameFlags[std::size_t(i)] & FrameSpectrumValid))
            stale.push_back(i);
    }
    WaitProgress += 30 * (n - int(stale.size()));
    // About one worker per four stale frames, at least one and at most AnalysisThreads(): 10 stale
    // frames give 2. Frames already valid are credited their 30 progress units up front.
    const int workers = std::min(AnalysisThreads(), std::max(1, int(stale.size()) / 4));
    std::vector<SpectrumWorkspace> spaces;
    // At least one workspace is built even when no frame is stale.
    for (int w = 0; w < std::max(1, workers); ++w)
        spaces.emplace_back(doc.FrameSize);
    ParallelFrames(int(stale.size()), workers, [&](int worker, int j) {
        const int i = stale[std::size_t(j)];
        DisplaySpectrum(doc, i, spaces[std::size_t(worker)]);
        doc.FrameFlags[std::size_t(i)] |= FrameSpectrumValid;
        WaitProgress += 30;
    });
    doc.SpectraValid = 1;
    CloseWaitIndicator();
    return 0;
}

} // namespace vx
