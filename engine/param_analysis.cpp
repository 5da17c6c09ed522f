// The analysis worker of a spectrum document: each frame's windowed spectrum, level and spectral
// entropy, then the pitch contour and voicing, then the harmonic and noise estimation, and last the
// time map.

#include "engine/spectrum_speech_edit.h"

#include "engine/estimate_frames.h"
#include "engine/file_speech_edit.h"
#include "engine/parallel_frames.h"
#include "engine/periodicity.h"
#include "engine/pitch_tracking.h"
#include "engine/signal_helpers.h"
#include "engine/wait_indicator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

// Dither values per frame from a generator of the frame's own, so that the analysis does not
// depend on which thread worked on which frame.
class FrameDither {
public:
    // The seed comes from the frame number alone, so frame i gets the same dither sequence on any
    // worker and in any run.
    explicit FrameDither(std::uint64_t frame) : state_(frame * 0xD1B54A32D192ED03ull + 0x8CB92BA72F3D8DD7ull) {}
    // Uniform in [0, 1).
    float next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 24 bits scaled by 2^-24, which a float holds exactly, so the value stays below
        // 1.
        return float(z >> 40) * 0x1.0p-24f;
    }

private:
    std::uint64_t state_;
};

// One per worker: every frame overwrites the samples and the transform's state, so workers must
// not share a workspace.
struct SpectrumWorkspace {
    std::vector<float> x;
    thartly transform;
    explicit SpectrumWorkspace(int n) : x(std::size_t(n)), transform(n) {}
};

// Step results of the frame spectra that the later steps need.
struct FrameMeasures {
    // Sum of the frame's magnitudes, divided later by the largest sum of the segment.
    std::vector<float> level;
    std::vector<std::int32_t> peakBin;
    std::vector<float> peak; // largest magnitude of each frame
};

// Runs on any worker and writes only row i of the spectra and element i of each array, so frames
// never touch each other's results. The entropy is parked in doc.F0, which EstimatePitch reads as
// entropy and then overwrites with the pitch contour.
void FrameSpectrum(tSpectrumSpeechEdit& doc, int i, SpectrumWorkspace& w, FrameMeasures& m)
{
    const int n = doc.FrameSize;
    auto& x = w.x;
    const std::span<const std::uint8_t> pcm(doc.Parent->Data, std::size_t(doc.Parent->DataSize));
    SampleToFloat(pcm, int(doc.blockAlign()), doc.SegStart + SampleIndex(i) * doc.Hop, n, x);
    // Digital silence or a constant stretch would give a zero energy and an undefined entropy.
    if (x[0] == x[1] || x[std::size_t(n - 2)] == x[std::size_t(n - 1)] ||
        x[std::size_t(n / 2 - 1)] == x[std::size_t(n / 2)]) {
        FrameDither dither{std::uint64_t(i)};
        for (float& v : x)
            v += dither.next() * 1e-5f;
    }
    double energy = 0;
    for (int k = 0; k < n; ++k) {
        x[std::size_t(k)] *= doc.AnalysisWindow[std::size_t(k)];
        energy += double(x[std::size_t(k)]) * x[std::size_t(k)];
    }
    // In place. Below, the power of bin k is built from x[k] and x[n - k]; bins 0 and n/2 have no
    // partner and use their own value only.
    w.transform.Transform(x, x);

    const auto row = doc.SpectrumRow(i);
    const int last = doc.NumBins - 1;
    double entropy = 0;
    double level = 0;
    float peak = -1;
    std::int32_t peakBin = 0;
    for (int k = 0; k <= last; ++k) {
        const double a = x[std::size_t(k)];
        double power;
        if (k == 0 || k == n / 2) {
            power = a * a;
        } else {
            const double b = x[std::size_t(n - k)];
            power = 2.0 * (a * a + b * b);
        }
        const float magnitude = float(std::sqrt(power));
        row[std::size_t(k)] = magnitude;
        // Each bin's share of the windowed energy; only positive shares enter the log, so an empty
        // bin adds nothing.
        const double p = power / energy;
        if (p > 0)
            entropy -= p * std::log(p);
        level += magnitude;
        if (magnitude > peak) {
            peak = magnitude;
            peakBin = k;
        }
    }
    doc.F0[std::size_t(i)] = float(entropy);
    m.level[std::size_t(i)] = float(level);
    m.peakBin[std::size_t(i)] = peakBin;
    m.peak[std::size_t(i)] = peak;
    // Progress units per frame: 29 here and 1 in the normalisation pass.
    WaitProgress += 29;
}

} // namespace

// The steps run in order, and each parallel pass ends before the next begins, so every step sees
// the complete results of the one before.
int tSpectrumSpeechEdit::ParamAnalysis(tSpectrumSpeechEdit& doc)
{
    const int n = doc.AnalysisFrames;
    const int workers = AnalysisThreads();
    // Half of a bin's angular spacing 2π/FrameSize; FrameSize 1024 gives about 0.00307 rad.
    doc.HalfBinOmega = float(std::numbers::pi / doc.FrameSize);
    doc.MaxMagnitude = 0;

    FrameMeasures m{std::vector<float>(std::size_t(n)), std::vector<std::int32_t>(std::size_t(n)),
                    std::vector<float>(std::size_t(n))};
    {
        std::vector<SpectrumWorkspace> spaces;
        // At least one workspace; ParallelFrames never uses more workers than max(1, workers), so
        // every worker index finds its own.
        for (int w = 0; w < std::max(1, workers); ++w)
            spaces.emplace_back(doc.FrameSize);
        ParallelFrames(n, workers, [&](int worker, int i) { FrameSpectrum(doc, i, spaces[std::size_t(worker)], m); });
    }
    // The maxima are taken after the parallel pass, so they do not depend on which thread ran
    // which frame.
    float maxLevel = 0;
    for (int i = 0; i < n; ++i) {
        doc.MaxMagnitude = std::max(doc.MaxMagnitude, m.peak[std::size_t(i)]);
        maxLevel = std::max(maxLevel, m.level[std::size_t(i)]);
    }
    // Silence throughout still has the dither; guard the division all the same.
    const float maxMagnitude = doc.MaxMagnitude > 0 ? doc.MaxMagnitude : 1.0f;
    if (maxLevel <= 0)
        maxLevel = 1;
    // Every magnitude is divided by the loudest bin of the segment and every level by the loudest
    // frame, so both end in [0, 1].
    ParallelFrames(n, workers, [&](int, int i) {
        for (float& v : doc.SpectrumRow(i))
            v /= maxMagnitude;
        m.level[std::size_t(i)] /= maxLevel;
        WaitProgress += 1;
    });

    const PitchLimits limits = PitchLimits::For(doc.NumBins, doc.MaxFreq, doc.MaxHarm);
    doc.MinF0 = limits.MinF0;
    doc.MaxF0 = limits.MaxF0;
    std::vector<float> voicing(std::size_t(n), 0.0f);
    // Frame i is centred on sample SegStart + FrameSize / 2 + i * Hop, the middle of the samples
    // FrameSpectrum read for it.
    FramePeriodicity periodicity({doc.Parent->Data, std::size_t(doc.Parent->DataSize)}, int(doc.blockAlign()),
                                 doc.Format->SamplesPerSec, doc.SegStart + doc.FrameSize / 2, doc.Hop, doc.FrameSize,
                                 workers);
    // The periodicity test reaches the tracker as a callback that carries the worker index, so
    // each worker uses its own scratch in FramePeriodicity.
    const PitchFrames frames{n,
                             doc.Spectra,
                             doc.HarmResidues,
                             doc.HarmPhases,
                             m.level,
                             m.peakBin,
                             doc.F0,
                             voicing,
                             [&](int worker, int i, float pitch) { return periodicity.Periodic(worker, i, pitch); }};
    EstimatePitch(limits, frames, workers);

    EstimateFrames(HarmonicFramesOf(doc, m.level, voicing), workers);

    // The time map is rebuilt with the play range and selection cleared; only afterwards is the
    // play length set to the FrameCount the document then holds.
    doc.FramePos[0] = doc.FrameSize / 2;
    doc.PlayStart = doc.PlayLength = doc.SelStart = doc.SelLength = 0;
    doc.RebuildTimeMap();
    doc.PlayLength = doc.FrameCount;
    CloseWaitIndicator();
    return 0;
}

} // namespace vx
