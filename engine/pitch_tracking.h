#pragma once
// Pitch estimation from the magnitude spectra of the analysis frames: peak picking against a
// local-mean floor, hypotheses that number the first peaks as harmonics, a refinement over all
// harmonic peaks, and tracking outward from the best-scored frames with octave correction.
// Frequencies are in bins of the frame transform. Plain arrays; no Qt.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vx {

// The limits fixed at the start of an estimation.
struct PitchLimits {
    int NumBins = 0;
    int MaxHarm = 0;
    float BinsPerHz = 0; // d
    float MinF0 = 0;
    float MaxF0 = 0;
    float Q700 = 0; // 700 Hz
    float PitchStep = 0; // (MaxF0 - MinF0) / 15
    int PeakLimit = 0; // Trunc(3500 Hz), the scale of peak weights and scores
    int ScanLimit = 0; // last bin the peak scan looks at: PeakLimit, held below the last bin
    int B4 = 0; // bin of 4 kHz, held to the last bin

    static PitchLimits For(int numBins, float maxFreq, int maxHarm);
};

// A peak list in a frame's scratch rows: entries 1, 2, ... hold magnitudes and positions (bins);
// a position of 0 after the last peak marks the end. Entry 0 of Position is the frame's pending
// pitch candidate, which the lists leave alone.
struct PeakList {
    float* Magnitude = nullptr;
    float* Position = nullptr;
};

// Finds up to count peaks of spectrum above 0.75 times its local mean over +-Round(0.9 f) bins,
// dropping earlier peaks more than 20 times weaker than a later one. floor needs ScanLimit + 1
// entries. Returns the number of peaks; fewer than count are followed by the end mark.
int PickPeaks(const PitchLimits& limits, std::span<const float> spectrum, int count, float f, std::span<float> floor,
              PeakList peaks);

// The vertex of the parabola through the log magnitudes of the peak at bin and its two neighbours
// (exact on a Gaussian lobe); bin itself at bins below 3, next to lastBin, or where the bin is no
// peak of positive neighbours.
float RefinePeakPosition(std::span<const float> spectrum, int bin, int lastBin);

// Numbers peaks 1 to 5 as harmonics by the fixed hypotheses; the first that fits stores its pitch
// in slot and its score (5, 4 or 3) in score, never replacing a candidate of a higher score.
void MatchHarmonics(PeakList peaks, float& slot, float& score);

struct PitchRefinement {
    float Pitch = 0;
    float Score = 0;
};

// Refines the pitch p over every harmonic peak of the spectrum; a failure keeps p with the score
// 1e-10.
PitchRefinement RefinePitch(const PitchLimits& limits, std::span<const float> spectrum, std::span<float> floor,
                            PeakList peaks, float p);

// The frames an estimation works on. Rows are stored one after the other.
struct PitchFrames {
    int Frames = 0; // n
    std::span<const float> Spectra; // n rows of NumBins magnitudes, divided by the largest
    std::span<float> Residues; // n rows of MaxHarm: peak magnitudes (scratch)
    std::span<float> Phases; // n rows of MaxHarm: candidate and peak positions (scratch)
    std::span<const float> Level; // n, divided by the largest
    std::span<const std::int32_t> PeakBin; // n
    std::span<float> F0; // n + 1: the spectral entropy in, the pitch out
    std::span<float> Voicing; // n, out
    // Whether frame i repeats itself at the pitch p (bins), called as Periodic(worker, i, p) on up
    // to `workers` threads at once (worker < workers) for every frame with voicing. Frames it
    // rejects lose their voicing before the unvoiced frames are bridged, except runs of up to 7
    // frames between frames it accepts. Empty: the spectral rules alone decide.
    std::function<bool(int worker, int frame, float pitch)> Periodic;
};

// The whole estimation; per-frame candidates are searched, and voiced frames tested with
// frames.Periodic, on up to `workers` threads. Adds its share to WaitProgress.
void EstimatePitch(const PitchLimits& limits, const PitchFrames& frames, int workers);

} // namespace vx
