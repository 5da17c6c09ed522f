#pragma once
// Synthesis of the harmonic-plus-noise model into output samples, over plain arrays; the spectrum
// document lends its own (SynthesisFramesOf) and reads its contours into per-frame values first.

#include "engine/bspline.h"
#include "engine/wave_format.h" // SampleIndex

#include <cstdint>
#include <span>
#include <vector>

namespace vx {

class tSpectrumSpeechEdit;

struct SynthesisFrames {
    int Frames = 0; // n
    int FrameSize = 0; // N
    int Hop = 0;
    int NumBins = 0;
    int MaxHarm = 0;
    int NoiseBands = 0;
    float BinRatio = 0; // bins of the frame transform per noise band
    float HalfBinOmega = 0; // pi / N
    float NoiseBinOmega = 0; // angle per sample of one noise band
    SampleIndex Fade = 1; // samples of the recording faded out before the first centre
    std::span<const float> F0; // n + 1 pitches in bins
    std::span<const SampleIndex> FramePos; // n + 1 output positions of the frame centres
    std::span<const float> Residues; // n rows of MaxHarm
    std::span<const float> Phases; // n rows of MaxHarm
    std::span<tBSpline2Func> HarmEnvelopes; // n (evaluation keeps a hint: not const)
    std::span<tBSpline2Func> NoiseEnvelopes; // n
    std::span<const double> Scale; // n pitch scales, already held to the pitch range
    std::span<const float> Gain; // n
    std::span<std::uint8_t> Flags; // n; the marked halves are synthesised, then flags are settled
    std::span<const std::uint8_t> Recording; // the parent's samples
    int BlockAlign = 0;
    SampleIndex SegStart = 0;
    SampleIndex SegLength = 0;
    std::span<std::uint8_t> Output; // the whole output buffer
    SampleIndex OutputFrames = 0; // sample frames of the output in use
    SampleIndex OutputBytes = 0; // their bytes
};

// The document's arrays; scale and gain hold the contours read at every frame (filled here).
SynthesisFrames SynthesisFramesOf(tSpectrumSpeechEdit& doc, std::vector<double>& scale, std::vector<float>& gain);

// Renders the marked halves on up to `workers` threads (the same bytes whatever the count), marks
// frames up to the last marked one as synthesised and adds 1 per marked frame to WaitProgress.
void Synthesize(const SynthesisFrames& frames, int workers);

// The phase trace: fills sinTable/cosTable[0 .. left + right - 1] with the fundamental's phase
// around the frame centre at index left (phase 0 there), adds the advance to the next frame centre
// to phase and returns the frame's scaled pitch in start.
void TraceSynthesisPhase(const SynthesisFrames& frames, SampleIndex left, SampleIndex right, int frame,
                         std::span<float> sinTable, std::span<float> cosTable, double scale, double& phase,
                         double& start);

} // namespace vx
