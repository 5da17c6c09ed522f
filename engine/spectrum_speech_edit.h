#pragma once
// tSpectrumSpeechEdit: the parametric copy of a segment of a source document. It holds a
// harmonic-plus-noise model per analysis frame, three contours over the frames (time scale,
// pitch scale, gain), the time map that places each frame in the output signal, and the output
// signal itself, which it exposes as its PCM data (played, shown, written back into the source).
//
// Layout: every per-frame array is one contiguous block allocated by SetAnalysisFrames, with
// row accessors; nothing is allocated per frame by the workers. Frequencies are in bins of the
// frame transform (bin k = k * rate / FrameSize Hz), amplitudes natural logarithms with full scale
// 0 and floor LogAmpFloor. Plain C++; no Qt.

#include "engine/bspline.h"
#include "engine/document_window.h"
#include "engine/errors.h"
#include "engine/frame_edit_apply.h"
#include "engine/hartley.h"
#include "engine/speech_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx {

class tFileSpeechEdit;
class tSpectrumSpeechEdit;

// ln(1/65535): the value of an empty envelope.
inline constexpr float LogAmpFloor = -11.09034f;

// Frame flag bits.
enum FrameFlag : std::uint8_t {
    FrameVoiced = 1, // the frame has a harmonic part
    FrameNoise = 2, // the frame has a noise part
    FrameOutputValid = 4, // output samples of the frame are up to date
    FrameSpectrumValid = 8, // display spectrum up to date
    FrameSynthFirst = 64, // first half (previous centre .. this centre) to be synthesised
    FrameSynthSecond = 128, // second half (this centre .. next centre) to be synthesised
};
// What a frame-range undo record keeps of a flag byte.
inline constexpr std::uint8_t kFrameUndoFlagMask = 0xF3;

// Harmonics stored for a frame of pitch f0 (bins): Trunc((numBins - 1) / f0), never more than
// maxHarm (at the lowest pitch some rates give maxHarm + 1), 0 for an unvoiced or invalid pitch.
inline int HarmonicCountFor(int numBins, float f0, int maxHarm)
{
    if (!(f0 > 0) || numBins < 2 || maxHarm <= 0)
        return 0;
    const double k = double(numBins - 1) / double(f0);
    return k >= double(maxHarm) ? maxHarm : int(k);
}

// The analysis sizes that follow from the sample rate.
struct SpectrumSizes {
    int FrameSize = 0; // N: 1024, 2048 or 4096
    float MaxFreq = 0; // highest analysed frequency in kHz
    int NumBins = 0; // bins 0 .. MaxFreq
    int Hop = 0; // analysis step in samples (8 ms)
    int MaxHarm = 0; // row length of the harmonic arrays
    int NoiseSize = 0; // N2, size of the noise transform
    int NoiseBands = 0; // noise-transform bins 0 .. MaxFreq
    float BinRatio = 0; // N / N2
    float NoiseBinOmega = 0; // 2 pi / N2
};
SpectrumSizes SpectrumSizesFor(std::uint32_t samplesPerSec);

// n = Trunc((segLength - N) / hop) + 1 in signed arithmetic (may be below 1 for short segments).
SampleIndex AnalysisFrameCount(SampleIndex segLength, int frameSize, int hop);

// Longest segment whose contours (n div 10 intervals) stay within the spline's knot limit.
SampleIndex LongestAnalysisSegment(std::uint32_t samplesPerSec);

// The Gaussian analysis window of N samples narrowed until the edge of the central 36 ms lies at
// or below 0.1; returns its width s (samples) and sets window and norm (sum / N / sqrt N).
float MakeAnalysisWindow(std::uint32_t samplesPerSec, int frameSize, std::vector<float>& window, float& norm);

// The pitch-scale contour: a spline whose scaled pitch is kept inside [MinF0, MaxF0].
class tPitchScalesSpl : public tBSpline2Func {
public:
    tSpectrumSpeechEdit* Owner = nullptr;
    float ScaledPitch = 0;
    // The scale at a fractional frame, lowered or raised so that PitchAt(frame) * scale stays
    // within the owner's pitch range. Not thread-safe (spline evaluation keeps a hint).
    double GetScale(float frame);
};

// What the document needs of its spectrum window beyond IDocumentWindow. The window that owns the
// document (its Owner) implements this too.
class ISpectrumWindowLink {
public:
    virtual ~ISpectrumWindowLink() = default;
    virtual void RefreshCaption() = 0;
    // The graph's time-scale tool button follows the selection.
    virtual void UpdateTimeScaleButton() = 0;
    // Takes back the newest recorded edit (the frame editor's preview pushes one).
    virtual void Undo() = 0;
};

// A frame editor window as the document sees it (it is also an IDocumentWindow whose
// ShownDocument is the spectrum document and whose GetLinkedRange gives its locked range).
class IFrameEditorLink {
public:
    virtual ~IFrameEditorLink() = default;
    // Writes the editor's frames into the document, pushing an undo record on the spectrum window
    // unless the user went on without one or cancelled.
    virtual FrameEditOutcome ApplyFrameEdits() = 0;
};

class tSpectrumSpeechEdit : public tSpeechBlock {
public:
    // Analyses segLength frames of the parent from segStart under the wait indicator.
    // Raises EWaveDataLengthErr ("AnalysisMinLengthErr") when fewer than 4 frames fit.
    tSpectrumSpeechEdit(tFileSpeechEdit* parent, SampleIndex segStart, SampleIndex segLength);
    ~tSpectrumSpeechEdit() override;
    tSpectrumSpeechEdit(const tSpectrumSpeechEdit&) = delete;
    tSpectrumSpeechEdit& operator=(const tSpectrumSpeechEdit&) = delete;

    // ---- the model; widths are wider than the stored fields so that nothing wraps ----
    int FrameSize = 0; // N
    int AnalysisFrames = 0; // n
    std::vector<std::uint8_t> FrameFlags; // n flag bytes
    std::vector<SampleIndex> FramePos; // n + 1 output positions of the frame centres
    std::vector<float> AnalysisWindow; // N
    std::vector<float> Spectra; // n rows of NumBins: display magnitudes
    float WindowNorm = 0;
    int NumBins = 0;
    std::uint8_t SpectraValid = 0;
    float MaxF0 = 0; // 437.5 Hz in bins (set by the analysis)
    float MinF0 = 0; // 53 Hz in bins (set by the analysis)
    std::vector<float> HarmResidues; // n rows of MaxHarm; entry h for harmonic h + 1
    std::vector<float> HarmPhases; // n rows of MaxHarm; entry h for harmonic h + 1
    int MaxHarm = 0;
    float MaxFreq = 0; // kHz
    std::vector<float> F0; // n + 1 pitches in bins; F0[n] repeats F0[n - 1]
    tFileSpeechEdit* Parent = nullptr; // not owned
    SampleIndex SegStart = 0;
    int Hop = 0;
    std::vector<tBSpline2Func> HarmEnvelopes; // n
    thartly FrameTransform{0}; // size N
    thartly NoiseTransform{0}; // size N2
    int NoiseBands = 0;
    float BinRatio = 0;
    std::vector<tBSpline2Func> NoiseEnvelopes; // n
    float HalfBinOmega = 0; // pi / N, set by the analysis
    float MaxMagnitude = 0;
    tBSpline2Func TimeScale;
    int TailLength = 0;
    tPitchScalesSpl PitchScale;
    float NoiseBinOmega = 0;
    tBSpline2Func Gain;
    SampleIndex SegLength = 0;
    std::uint8_t OutputValid = 0;

    // ---- rows of the per-frame arrays ----
    std::span<float> SpectrumRow(int frame)
    {
        return {Spectra.data() + std::size_t(frame) * NumBins, std::size_t(NumBins)};
    }
    std::span<float> ResidueRow(int frame)
    {
        return {HarmResidues.data() + std::size_t(frame) * MaxHarm, std::size_t(MaxHarm)};
    }
    std::span<float> PhaseRow(int frame)
    {
        return {HarmPhases.data() + std::size_t(frame) * MaxHarm, std::size_t(MaxHarm)};
    }
    int NoiseSize() const { return NoiseTransform.Size; } // N2
    // Sample frames the output buffer holds (10 x SegLength).
    SampleIndex OutputCapacity() const { return outputCapacity_; }

    // Entries of ResidueRow / PhaseRow that belong to the frame (HarmonicCountFor its pitch).
    int HarmonicCount(int frame) const { return HarmonicCountFor(NumBins, F0[std::size_t(frame)], MaxHarm); }

    // ---- per-frame storage and model helpers ----
    void SetAnalysisFrames(int count);
    void SetFrameEnvelope(int frame, const tBSpline2Func& spline);
    static bool HasContent(const tBSpline2Func& spline);
    float PitchAt(float frame) const;
    void InitContour(tBSpline2Func& spline) const;
    // A fresh envelope: Round(2.25 * MaxFreq) intervals over the bins, every value 0.
    void InitEnvelope(tBSpline2Func& spline) const;
    // Start := F0[frame] * scale; phase += (Start + F0[frame + 1] * scale) * samples * HalfBinOmega.
    void AdvanceFundamentalPhase(int frame, SampleIndex samples, double scale, double& phase, double& start) const
    {
        start = double(F0[std::size_t(frame)]) * scale;
        phase += (start + double(F0[std::size_t(frame) + 1]) * scale) * double(samples) * double(HalfBinOmega);
    }

    // ---- time map ----
    SampleIndex FrameToSample(float frame) const;
    float SampleToFrame(SampleIndex sample) const;
    int FrameIndexAt(SampleIndex sample) const;
    void RebuildTimeMap();
    void UpdateLength();
    void SetSize(SampleIndex bytes) { SetDataSize(bytes); }

    // ---- segment and selection ----
    void SetSegmentStart(SampleIndex value);
    void SetSegmentLength(SampleIndex value);
    void SetSelLength(SampleIndex value) override;
    std::uint8_t NextLockingView(TWindowIndexSet& visited) override;

    // ---- launchers (user-interface thread; each waits modally for its worker) ----
    void StartSpectralAnalysis();
    void StartSynthesis();
    // Marks the halves to synthesise (flags 64, 128) and returns the number of marked frames.
    int MarkSynthesisHalves();
    void Save() override;
    void Play(bool looped) override;
    void SynthesizeForPlay();
    // After a slow synthesis the play range lies in the slowed output, which may run past the
    // normal-speed length.
    SampleIndex ReadableBytes() const override
    {
        return std::max(tSpeechBlock::ReadableBytes(), slowedFrames_ * blockAlign());
    }

    // ---- worker routines; started only as thread routines; each returns 0 ----
    // SpectralAnalysis is defined in spectral_analysis.cpp, ParamAnalysis in param_analysis.cpp,
    // Synthesis in synthesis.cpp.
    static int SpectralAnalysis(tSpectrumSpeechEdit& doc);
    static int ParamAnalysis(tSpectrumSpeechEdit& doc);
    static int Synthesis(tSpectrumSpeechEdit& doc);

    // Runs on each worker's thread before its work (tests hold the worker there until the wait
    // has been shown, which a worker that ends first would skip).
    static inline std::function<void()> WorkerStartHook;

private:
    // Runs worker(*this) on its own thread under the wait indicator and returns once it has
    // ended; an exception of the worker passes on to the caller after the wait.
    void RunWorker(int (*worker)(tSpectrumSpeechEdit&), const std::string& waitKey, std::int64_t total,
                   bool ignoreWaitErrors);
    ISpectrumWindowLink* WindowLink() const;

    struct FreeDeleter {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, FreeDeleter> output_;
    SampleIndex outputCapacity_ = 0;
    // Length of the slowed output in the buffer; 0 once a synthesis may have overwritten it.
    SampleIndex slowedFrames_ = 0;
};

} // namespace vx
