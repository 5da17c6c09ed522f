#pragma once
// The per-frame harmonic and noise estimation of a spectrum document, the last step of its
// analysis: harmonic envelopes, residues and phases, noise envelopes and the voiced/noise flags.
// Plain arrays; the document only lends them (HarmonicFramesOf).

#include "engine/bspline.h"
#include "engine/wave_format.h" // SampleIndex

#include <cstdint>
#include <span>

namespace vx {

class tSpectrumSpeechEdit;

// What the estimation reads and writes. Rows are stored one after the other.
struct HarmonicFrames {
    int Frames = 0; // n
    int FrameSize = 0; // N
    int Hop = 0;
    int NumBins = 0;
    int MaxHarm = 0;
    int NoiseSize = 0; // N2
    int NoiseBands = 0;
    float BinRatio = 0; // bins of the frame transform per noise band
    float MinF0 = 0; // bins
    float HalfBinOmega = 0; // pi / N
    std::span<const std::uint8_t> Pcm; // the recording
    int BlockAlign = 0;
    SampleIndex SegStart = 0; // sample of frame 0's first sample
    std::span<const float> F0; // n + 1 pitches in bins
    std::span<const float> Spectra; // n rows of NumBins, divided by the largest magnitude
    std::span<const float> Level; // n
    std::span<const float> Voicing; // n
    std::span<std::uint8_t> Flags; // n, out
    std::span<float> Residues; // n rows of MaxHarm, out
    std::span<float> Phases; // n rows of MaxHarm, out
    std::span<tBSpline2Func> HarmEnvelopes; // n, out
    std::span<tBSpline2Func> NoiseEnvelopes; // n, out

    // Longest pitch period the estimation prepares for, Ceil(N / MinF0) samples: the fit buffers
    // hold twice this around the frame centre.
    int LongestPeriod() const;
};

// The document's arrays with the given level and voicing (n entries each).
HarmonicFrames HarmonicFramesOf(tSpectrumSpeechEdit& doc, std::span<const float> level, std::span<const float> voicing);

// Writes every frame's flags, envelopes, residues and phases. The fits run on up to `workers`
// threads; the phase bookkeeping that links each frame to the one before runs afterwards in frame
// order. Adds 55 per frame to WaitProgress.
void EstimateFrames(const HarmonicFrames& frames, int workers);

} // namespace vx
