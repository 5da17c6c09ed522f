/*
 * Builds and keeps the spectral editing document over a segment of a source document. The
 * constructor derives all sizes from the sample rate, allocates output for up to ten times the
 * segment, runs ParamAnalysis on a worker beside a wait indicator, then copies the source segment
 * into the output and marks every frame valid. FramePos maps frames to output samples and is
 * rebuilt from the TimeScale contour. Frames without FrameOutputValid are marked by half and
 * resynthesised through RunWorker, and SynthesizeForPlay limits this to the play range.
 */
#include "engine/spectrum_speech_edit.h"

#include "engine/file_speech_edit.h"
#include "engine/large_arrays.h"
#include "engine/main_window_link.h"
#include "engine/parallel_frames.h"
#include "engine/player_link.h"
#include "engine/text_lookup.h"
#include "engine/wait_indicator.h"
#include "platform/open_file_registry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <numbers>

namespace vx {

namespace {

SampleIndex roundToIndex(double v) { return static_cast<SampleIndex>(std::nearbyint(v)); }

} // namespace

// ---------------------------------------------------------------- sizes and window

SpectrumSizes SpectrumSizesFor(std::uint32_t rate)
{
    // Rate 16000 gives MaxFreq 8, FrameSize 1024, NumBins 513, Hop 128, MaxHarm 150, NoiseSize 256
    // (the power of two at or below two hops), BinRatio 4 and NoiseBands 129. Above 16 kHz,
    // MaxFreq stays 8.
    SpectrumSizes z;
    if (rate <= 16000) {
        z.MaxFreq = float(double(rate) / 2000.0);
        z.FrameSize = 1024;
    } else {
        z.MaxFreq = 8.0f;
        z.FrameSize = rate <= 32000 ? 2048 : 4096;
    }
    const double maxFreq = z.MaxFreq; // the stored Single, widened
    z.NumBins = int(maxFreq * 1000.0 * z.FrameSize / double(rate)) + 1;
    z.Hop = int(std::nearbyint(double(rate) * 0.008));
    z.MaxHarm = int(maxFreq * 1000.0 / 53.0);
    z.NoiseSize = int(std::nearbyint(std::exp2(std::trunc(std::log2(2.0 * z.Hop)))));
    z.BinRatio = float(double(z.FrameSize) / z.NoiseSize);
    z.NoiseBinOmega = float(2.0 * std::numbers::pi / z.NoiseSize);
    z.NoiseBands = int(double(z.NoiseSize / 2) * maxFreq * 1000.0 / double(rate / 2)) + 1;
    return z;
}

SampleIndex AnalysisFrameCount(SampleIndex segLength, int frameSize, int hop)
{
    // A segment shorter than a frame still gives 1: 1000 samples, frame 1024 and hop 128 give -24
    // / 128 = 0, plus 1. 1500 samples give 4.
    return (segLength - frameSize) / hop + 1; // C++ division truncates toward zero
}

SampleIndex LongestAnalysisSegment(std::uint32_t samplesPerSec)
{
    const SpectrumSizes z = SpectrumSizesFor(samplesPerSec);
    // The largest frame count whose n / 10 in InitContour is kMaxKnots - 1; the result is the
    // longest segment giving that count, hence the added Hop - 1.
    const SampleIndex frames = SampleIndex(tBSpline2Func::kMaxKnots - 1) * 10 + 9;
    return (frames - 1) * z.Hop + z.FrameSize + (z.Hop - 1);
}

float MakeAnalysisWindow(std::uint32_t rate, int frameSize, std::vector<float>& window, float& norm)
{
    const double m = frameSize / 2 - 0.5;
    auto g = [m](double i, double s) {
        const double z = (i - m) / s;
        return std::exp(-0.5 * z * z);
    };
    const SampleIndex half36 = roundToIndex(double(rate) * 0.036 / 2.0);
    const double e = double((frameSize - 2 * half36) / 2 - 1);
    float s = float(frameSize * 0.1103515625);
    while (g(e, s) > 0.1 && s > 0.1f)
        s = float(double(s) - 0.1);
    window.resize(std::size_t(frameSize));
    double sum = 0;
    for (int i = 0; i < frameSize; ++i) {
        const double v = g(i, s);
        window[std::size_t(i)] = float(v);
        sum += v;
    }
    norm = float(sum / frameSize / std::sqrt(double(frameSize)));
    return s;
}

// ---------------------------------------------------------------- pitch scale

double tPitchScalesSpl::GetScale(float frame)
{
    // Keeps pitch times scale within MinF0..MaxF0 and leaves that pitch in ScaledPitch: pitch 100,
    // scale 5 and MaxF0 400 give 4 and ScaledPitch 400. Without an owner, ScaledPitch is
    // untouched.
    const double s = Value(frame);
    if (Owner == nullptr)
        return s;
    const double pitch = Owner->PitchAt(frame);
    if (!(pitch > 0)) { // no pitch to scale: nothing to clamp
        ScaledPitch = 0;
        return s;
    }
    const double f = pitch * s;
    if (f > Owner->MaxF0) {
        ScaledPitch = Owner->MaxF0;
        return Owner->MaxF0 / pitch;
    }
    if (f < Owner->MinF0) {
        ScaledPitch = Owner->MinF0;
        return Owner->MinF0 / pitch;
    }
    ScaledPitch = float(f);
    return s;
}

// ---------------------------------------------------------------- construction

void tSpectrumSpeechEdit::FreeDeleter::operator()(std::uint8_t* p) const { std::free(p); }

tSpectrumSpeechEdit::tSpectrumSpeechEdit(tFileSpeechEdit* parent, SampleIndex segStart, SampleIndex segLength)
{
    if (parent == nullptr || parent->Format == nullptr)
        throw std::invalid_argument("spectrum document without a source");
    if (segStart < 0 || segLength < 0 || segStart + segLength > parent->FrameCount)
        throw std::out_of_range("segment outside the source data");
    Parent = parent;
    Format = parent->Format;
    SegStart = segStart;
    SegLength = segLength;
    HalfBinOmega = 0;
    MaxMagnitude = 0;
    const SpectrumSizes z = SpectrumSizesFor(Format->SamplesPerSec);
    FrameSize = z.FrameSize;
    MaxFreq = z.MaxFreq;
    NumBins = z.NumBins;
    Hop = z.Hop;
    MaxHarm = z.MaxHarm;
    NoiseBands = z.NoiseBands;
    BinRatio = z.BinRatio;
    NoiseBinOmega = z.NoiseBinOmega;
    OutputValid = 0;
    SpectraValid = 0;

    const SampleIndex n = AnalysisFrameCount(SegLength, FrameSize, Hop);
    if (n < 4)
        throw EWaveDataLengthErr(LngText("AnalysisMinLengthErr"));
    // Per-frame arrays hold n times NumBins or MaxHarm entries; this limit keeps those products
    // within 0x7FFFFFFF.
    if (n > 0x7FFFFFFF / std::max(NumBins, MaxHarm))
        throw std::length_error("segment too long for analysis");

    // The samples after the last whole frame, 0..Hop-1: 1500 samples, frame 1024, hop 128 and n 4
    // leave 476 - 384 = 92.
    TailLength = int((SegLength - FrameSize) - (n - 1) * Hop);
    SetAnalysisFrames(int(n));
    // Ten times the segment matches RebuildTimeMap's largest step of ten hops per frame; calloc
    // zero-fills the buffer.
    outputCapacity_ = 10 * SegLength;
    output_.reset(static_cast<std::uint8_t*>(std::calloc(std::size_t(outputCapacity_), blockAlign())));
    if (!output_)
        plat::throwSystemError(ENOMEM, "output buffer");
    AdviseHugePages(output_.get(), std::size_t(outputCapacity_) * blockAlign());
    Data = output_.get();

    // InitContour reads AnalysisFrames, so SetAnalysisFrames must have run first.
    InitContour(Gain);
    InitContour(TimeScale);
    PitchScale.Owner = this;
    InitContour(PitchScale);

    MakeAnalysisWindow(Format->SamplesPerSec, FrameSize, AnalysisWindow, WindowNorm);
    FrameTransform.SetSize(FrameSize);
    NoiseTransform.SetSize(z.NoiseSize);

    // Wait-indicator errors are ignored here; the analysis's own exceptions still propagate.
    RunWorker(&tSpectrumSpeechEdit::ParamAnalysis, "ParamAnalysis", n * 100, true);

    // The output starts as the source segment, bounded by DataSize and by the segment's bytes; a
    // negative bound copies nothing.
    const SampleIndex bytes = std::min(DataSize, SegLength * blockAlign());
    std::memcpy(Data, Parent->Data + SegStart * blockAlign(), std::size_t(std::max<SampleIndex>(bytes, 0)));
    OutputValid = 1;

    // Every frame is marked with output and spectrum, because the output is the unchanged source.
    const float scale = MaxMagnitude * WindowNorm;
    for (float& v : Spectra)
        v *= scale;
    for (std::uint8_t& f : FrameFlags)
        f |= FrameOutputValid | FrameSpectrumValid;
    SpectraValid = 1;
}

tSpectrumSpeechEdit::~tSpectrumSpeechEdit()
{
    // A playback may still read the output buffer freed below.
    StopProgramPlayer();
    // Frame arrays are released before the output buffer, and the pointer and sizes are zeroed so
    // that nothing refers to the freed memory.
    SetAnalysisFrames(0);
    Data = nullptr;
    output_.reset();
    DataSize = 0;
    FrameCount = 0;
}

// Task 1 runs the worker; the other shows the wait indicator with a total clipped to INT32_MAX. A
// worker failure closes the indicator and rethrows; an indicator failure is rethrown only after
// both tasks end, unless ignoreWaitErrors.
void tSpectrumSpeechEdit::RunWorker(int (*worker)(tSpectrumSpeechEdit&), const std::string& waitKey, std::int64_t total,
                                    bool ignoreWaitErrors)
{
    std::exception_ptr waitError;
    WaitProgress = 0;
    std::atomic<bool> stop{false};
    // The document is touched again only after the worker has ended; its failure passes on first.
    ForkJoin(2, stop, [&](int task) {
        if (task == 1) {
            try {
                if (WorkerStartHook)
                    WorkerStartHook();
                worker(*this);
            } catch (...) {
                CloseWaitIndicator(); // the wait must end even when the work could not
                throw;
            }
            return;
        }
        try {
            ShowWaitIndicator(LngText(waitKey), std::int32_t(std::min<std::int64_t>(total, INT32_MAX)));
        } catch (...) {
            if (!ignoreWaitErrors)
                waitError = std::current_exception();
        }
    });
    if (waitError)
        std::rethrow_exception(waitError);
}

// ---------------------------------------------------------------- per-frame storage

void tSpectrumSpeechEdit::SetAnalysisFrames(int count)
{
    // FramePos and F0 get one entry more than the frames, read as FramePos[n] and by interpolation
    // up to k + 1. Only envelopes added by the resize are initialised. Zero frames also release
    // the flag, spectrum, harmonic and envelope capacity.
    count = std::max(count, 0);
    const auto c = std::size_t(count);
    FrameFlags.resize(c);
    FramePos.resize(count > 0 ? c + 1 : 0);
    F0.resize(count > 0 ? c + 1 : 0);
    ResizeLarge(Spectra, c * std::size_t(NumBins));
    ResizeLarge(HarmResidues, c * std::size_t(MaxHarm));
    ResizeLarge(HarmPhases, c * std::size_t(MaxHarm));
    const std::size_t old = HarmEnvelopes.size();
    HarmEnvelopes.resize(c);
    NoiseEnvelopes.resize(c);
    for (std::size_t i = old; i < c; ++i) {
        InitEnvelope(HarmEnvelopes[i]);
        InitEnvelope(NoiseEnvelopes[i]);
    }
    if (count == 0) {
        FrameFlags.shrink_to_fit();
        Spectra.shrink_to_fit();
        HarmResidues.shrink_to_fit();
        HarmPhases.shrink_to_fit();
        HarmEnvelopes.shrink_to_fit();
        NoiseEnvelopes.shrink_to_fit();
    }
    AnalysisFrames = count;
}

void tSpectrumSpeechEdit::InitEnvelope(tBSpline2Func& spline) const
{
    // SetUniform gets round(2.25 * MaxFreq), at least 1: MaxFreq 8 gives 18.
    spline.SetUniform(std::max(1, int(std::nearbyint(2.25 * MaxFreq))), 0.0f, float(NumBins - 1));
    spline.Update();
}

void tSpectrumSpeechEdit::InitContour(tBSpline2Func& spline) const
{
    const int n = AnalysisFrames;
    // One per ten frames, at least 3 (100 frames give 10), over frames 0..n - 1, with every value
    // 1.
    spline.SetUniform(std::max(n / 10, 3), 0.0f, float(n - 1));
    std::fill(spline.Values.begin(), spline.Values.end(), 1.0f);
    spline.Update();
}

bool tSpectrumSpeechEdit::HasContent(const tBSpline2Func& spline)
{
    // Returns at the first value above the level; a spline with no values has no content.
    const float level = LogAmpFloor * 0.999f;
    for (int i = 0; i < spline.ValueCount; ++i)
        if (spline.Values[std::size_t(i)] > level)
            return true;
    return false;
}

void tSpectrumSpeechEdit::SetFrameEnvelope(int frame, const tBSpline2Func& spline)
{
    std::uint8_t& flags = FrameFlags[std::size_t(frame)];
    // Becoming voiced starts from zero phases and becoming unvoiced clears the residues; a frame
    // that is already voiced keeps its phases.
    if (HasContent(spline)) {
        if (!(flags & FrameVoiced)) {
            flags |= FrameVoiced;
            std::ranges::fill(PhaseRow(frame), 0.0f);
        }
    } else {
        flags &= std::uint8_t(~FrameVoiced);
        std::ranges::fill(ResidueRow(frame), 0.0f);
    }
    spline.AssignTo(HarmEnvelopes[std::size_t(frame)]);
}

float tSpectrumSpeechEdit::PitchAt(float frame) const
{
    // Frames outside 0..n-1 are clamped before F0 is interpolated; frame n - 1 reads F0[n] with
    // weight 0.
    const int n = AnalysisFrames;
    if (frame < 0)
        frame = 0;
    else if (frame >= float(n))
        frame = float(n - 1);
    const int k = int(frame);
    const double t = double(frame) - k;
    return float((1.0 - t) * F0[std::size_t(k)] + t * F0[std::size_t(k) + 1]);
}

// ---------------------------------------------------------------- time map

SampleIndex tSpectrumSpeechEdit::FrameToSample(float frame) const
{
    const int n = AnalysisFrames;
    // Outside the frames, positions extend at one hop per frame: FramePos[0] 512, hop 128 and
    // frame -1 give 384.
    if (frame <= 0)
        return roundToIndex(double(Hop) * frame) + FramePos[0];
    if (frame >= float(n - 1))
        return roundToIndex((double(frame) - n + 1) * Hop) + FramePos[std::size_t(n) - 1];
    const int k = int(frame);
    const SampleIndex a = FramePos[std::size_t(k)];
    return a + roundToIndex((double(frame) - k) * double(FramePos[std::size_t(k) + 1] - a));
}

float tSpectrumSpeechEdit::SampleToFrame(SampleIndex sample) const
{
    const int n = AnalysisFrames;
    if (sample <= FramePos[0])
        return float(double(sample - FramePos[0]) / Hop);
    const SampleIndex lastPos = FramePos[std::size_t(n) - 1];
    if (sample >= lastPos)
        return float(double(sample - lastPos) / Hop + (n - 1));
    const int k = FrameIndexAt(sample);
    const SampleIndex a = FramePos[std::size_t(k)];
    return float(k + double(sample - a) / double(FramePos[std::size_t(k) + 1] - a));
}

int tSpectrumSpeechEdit::FrameIndexAt(SampleIndex sample) const
{
    const int n = AnalysisFrames;
    if (n <= 0 || sample <= FramePos[0])
        return 0;
    const auto end = FramePos.begin() + n;
    // upper_bound needs ascending positions, which steps of at least 1 keep; one before the first
    // position above sample is the frame at or before it.
    const auto it = std::upper_bound(FramePos.begin(), end, sample);
    return int(it - FramePos.begin()) - 1;
}

void tSpectrumSpeechEdit::RebuildTimeMap()
{
    const float playA = SampleToFrame(PlayStart);
    const float playB = SampleToFrame(PlayStart + PlayLength);
    const float selA = SampleToFrame(SelStart);
    const float selB = SampleToFrame(SelStart + SelLength);
    // Each step stays within what the output buffer was sized for, whatever the contour holds.
    const SampleIndex maxStep = 10 * SampleIndex(Hop);
    for (int i = 1; i < AnalysisFrames; ++i) {
        const SampleIndex step = roundToIndex(TimeScale.Value(float(i)) * Hop);
        // FramePos[0] stays. TimeScale 2 at hop 128 gives a step of 256; every step lies between 1
        // sample and 10 hops.
        FramePos[std::size_t(i)] = FramePos[std::size_t(i) - 1] + std::clamp<SampleIndex>(step, 1, maxStep);
    }
    UpdateLength();
    PlayStart = FrameToSample(playA);
    PlayLength = FrameToSample(playB) - PlayStart;
    SelStart = FrameToSample(selA);
    SelLength = FrameToSample(selB) - SelStart;
}

void tSpectrumSpeechEdit::UpdateLength()
{
    const auto n = std::size_t(AnalysisFrames);
    // Needs at least one frame. The length is the last frame's position plus half a frame and the
    // tail, limited to the output capacity.
    FramePos[n] = FramePos[n - 1] + Hop;
    const SampleIndex frames = FramePos[n - 1] + FrameSize / 2 + TailLength;
    SetDataSize(std::min(frames, outputCapacity_) * blockAlign());
}

// ---------------------------------------------------------------- segment, selection, locking

ISpectrumWindowLink* tSpectrumSpeechEdit::WindowLink() const { return dynamic_cast<ISpectrumWindowLink*>(Owner); }

void tSpectrumSpeechEdit::SetSegmentStart(SampleIndex value)
{
    SegStart = value;
    if (ISpectrumWindowLink* w = WindowLink())
        w->RefreshCaption();
}

void tSpectrumSpeechEdit::SetSegmentLength(SampleIndex value)
{
    SegLength = value;
    if (ISpectrumWindowLink* w = WindowLink())
        w->RefreshCaption();
}

void tSpectrumSpeechEdit::SetSelLength(SampleIndex value)
{
    SelLength = SelStart + value > FrameCount ? FrameCount - SelStart : value;
    if (ISpectrumWindowLink* w = WindowLink())
        w->UpdateTimeScaleButton();
    MainWindow().SetCommandTag("ButTimeScale", 0);
    if (Owner != nullptr)
        Owner->UpdateStatusBar();
}

std::uint8_t tSpectrumSpeechEdit::NextLockingView(TWindowIndexSet& visited)
{
    // Accepts frame editors showing this document whose linked range meets the selection;
    // 0xFFFFFFFF marks a child without a range. A range starting exactly at the selection's end
    // still counts.
    return NextLockingChild(visited, [this](IDocumentWindow& child, SampleIndex& start) {
        if (dynamic_cast<IFrameEditorLink*>(&child) == nullptr || child.ShownDocument() != this)
            return false;
        SampleIndex length = 0;
        child.GetLinkedRange(start, length);
        return start != 0xFFFFFFFF && start + length > SelStart && SelStart + SelLength >= start;
    });
}

// ---------------------------------------------------------------- launchers

void tSpectrumSpeechEdit::StartSpectralAnalysis()
{
    // 30 units per frame, the amount SpectralAnalysis adds per frame.
    RunWorker(&tSpectrumSpeechEdit::SpectralAnalysis, "SpectralAnalysis", SampleIndex(AnalysisFrames) * 30, false);
}

int tSpectrumSpeechEdit::MarkSynthesisHalves()
{
    const int n = AnalysisFrames;
    int marked = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t cur = FrameFlags[std::size_t(i)];
        const std::uint8_t prev = i > 0 ? FrameFlags[std::size_t(i) - 1] : cur;
        const std::uint8_t next = i < n - 1 ? FrameFlags[std::size_t(i) + 1] : cur;
        std::uint8_t f = cur;
        // A half needs synthesis unless this frame and its neighbour on that side both hold valid
        // output; end frames compare with themselves. Flags are only added here. The count of
        // frames with a marked half becomes the progress total.
        if (!(cur & prev & FrameOutputValid))
            f |= FrameSynthFirst;
        if (!(cur & next & FrameOutputValid))
            f |= FrameSynthSecond;
        FrameFlags[std::size_t(i)] = f;
        if (f & (FrameSynthFirst | FrameSynthSecond))
            ++marked;
    }
    return marked;
}

void tSpectrumSpeechEdit::StartSynthesis()
{
    // The synthesis rewrites the buffer the player may be reading.
    StopProgramPlayer();
    slowedFrames_ = 0;
    const int marked = MarkSynthesisHalves();
    RunWorker(&tSpectrumSpeechEdit::Synthesis, "Synthesis", marked, false);
}

void tSpectrumSpeechEdit::Save()
{
    // If ReplaceSelection fails, the document keeps its segment length and modified count.
    if (!OutputValid)
        StartSynthesis();
    Parent->SelStart = SegStart;
    Parent->SetSelLength(SegLength);
    if (!Parent->ReplaceSelection(Data, FrameCount))
        return;
    SetSegmentLength(FrameCount);
    if (Owner != nullptr) {
        Owner->SetModifiedCount(0);
        if (IDocumentWindow* source = Owner->OwnerWindow())
            source->RedrawGraph();
    }
}

void tSpectrumSpeechEdit::Play(bool looped)
{
    IDocumentWindow* active = MainWindow().ActiveChild();
    auto* editor = dynamic_cast<IFrameEditorLink*>(active);
    if (editor != nullptr && active->ShownDocument() == this) {
        // A preview of the frame editor's edits: apply, synthesise, take them back.
        SampleIndex start = 0;
        SampleIndex length = 0;
        active->GetLinkedRange(start, length);
        PlayStart = start;
        PlayLength = length;
        Position = 0;
        const std::uint8_t spectraValid = SpectraValid;
        // Only the record that this preview's own application pushed is taken back afterwards.
        // Cancelled, nothing plays; without a record the user has agreed that the edits stay.
        ISpectrumWindowLink* w = WindowLink();
        const FrameEditOutcome outcome = editor->ApplyFrameEdits();
        if (outcome == FrameEditOutcome::Cancelled)
            return;
        if (outcome == FrameEditOutcome::AppliedWithoutRecord || w == nullptr) {
            SynthesizeForPlay();
            tSpeechBlock::Play(looped);
            return;
        }
        // On failure, the edits are undone and SpectraValid restored before the exception passes
        // on, as after success.
        try {
            SynthesizeForPlay();
        } catch (...) {
            w->Undo();
            SpectraValid = spectraValid;
            throw;
        }
        w->Undo();
        SpectraValid = spectraValid;
    } else if (!OutputValid || MainWindow().CommandChecked("ItemPlaySlow")) {
        SynthesizeForPlay();
    }
    tSpeechBlock::Play(looped);
}

void tSpectrumSpeechEdit::SynthesizeForPlay()
{
    const int n = AnalysisFrames;
    const std::vector<std::uint8_t> saved = FrameFlags;
    // Every frame with a half inside the play range; a range within one hop still needs the
    // two frames around it.
    const float a = SampleToFrame(PlayStart);
    const float b = SampleToFrame(PlayStart + PlayLength);
    // a = 3.4 and b = 3.6 give frames 3 and 4. Frames outside are marked valid, so the synthesis
    // skips them.
    const int first = std::clamp(int(std::floor(a)), 0, n - 1);
    const int last = std::clamp(int(std::ceil(b)), first, n - 1);
    for (int i = 0; i < n; ++i)
        if (i < first || i > last)
            FrameFlags[std::size_t(i)] |= FrameOutputValid;

    if (MainWindow().CommandChecked("ItemPlaySlow")) {
        // Slow play resynthesises the whole range with every TimeScale value tripled, up to 10.
        for (int i = first; i <= last; ++i)
            FrameFlags[std::size_t(i)] &= std::uint8_t(~FrameOutputValid);
        const std::vector<float> values = TimeScale.Values;
        for (float& v : TimeScale.Values)
            v = std::min(v * 3.0f, 10.0f);
        TimeScale.Update();
        RebuildTimeMap();
        const SampleIndex slowStart = PlayStart;
        const SampleIndex slowLength = PlayLength;
        // Frames before the range keep their saved flags; from the range on, the output was made
        // with slowed timing, so those frames lose FrameOutputValid.
        auto restore = [&] {
            for (int i = 0; i < n; ++i) {
                if (i < first)
                    FrameFlags[std::size_t(i)] = saved[std::size_t(i)];
                else
                    FrameFlags[std::size_t(i)] &= std::uint8_t(~FrameOutputValid);
            }
            TimeScale.Values = values;
            TimeScale.Update();
            RebuildTimeMap();
        };
        try {
            StartSynthesis();
        } catch (...) {
            restore();
            OutputValid = 0;
            throw;
        }
        // The slowed length and play range are taken before restore(), whose RebuildTimeMap would
        // move them back.
        const SampleIndex slowedFrames = FrameCount;
        restore();
        PlayStart = slowStart;
        PlayLength = slowLength;
        slowedFrames_ = slowedFrames;
    } else {
        try {
            StartSynthesis();
        } catch (...) {
            FrameFlags = saved;
            OutputValid = 0;
            throw;
        }
        // Normal play restores the saved flags and adds validity only for the synthesised range.
        FrameFlags = saved;
        for (int i = first; i <= last; ++i)
            FrameFlags[std::size_t(i)] |= FrameOutputValid;
    }
    // Only the play range was synthesised, so the output as a whole is not valid.
    OutputValid = 0;
}

} // namespace vx
