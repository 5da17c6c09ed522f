#pragma once
// The absolute side of the voicing decision: how well the recording repeats itself after the
// tracked pitch period. The pitch tracker's own rule is relative (the spectral entropy against its
// local mean), which steady noise never leaves, and its peak picking finds a "harmonic" pattern in
// almost any noise spectrum; a frame whose samples do not repeat after one period, nor after two
// (a track that took the octave above), is noise whatever its spectrum suggests. Plain arrays; no
// Qt.

#include "engine/wave_format.h" // SampleIndex

#include <cstdint>
#include <span>
#include <vector>

namespace vx {

// Correlation coefficient (means removed) of x[0 .. length - 1] with the same stretch `lag` samples
// later, read by linear interpolation between samples; 0 when either stretch is constant. x must
// hold length + Trunc(lag) + 2 samples.
float LagCorrelation(std::span<const float> x, double lag, int length);

// The correlation of each analysis frame at its pitch period, from the recording itself.
class FramePeriodicity {
public:
    // Frames whose correlation stays below this are noise: measured on read speech, frames that
    // an autocorrelation pitch tracker voices stay above it, and white, pink and brown noise stay
    // below it at whatever pitch the spectral rules found.
    static constexpr float kVoicedThreshold = 0.4f;
    // Length of the compared stretches: long enough that noise cannot repeat by chance, short
    // enough to follow gliding voices.
    static constexpr double kWindowSeconds = 0.025;

    // pcm holds the whole recording; frame i is centred on sample firstCentre + i * hop, and a
    // pitch in bins of a frameSize-point transform lasts frameSize / pitch samples. Scratch for up
    // to `workers` threads.
    FramePeriodicity(std::span<const std::uint8_t> pcm, int blockAlign, std::uint32_t rate, SampleIndex firstCentre,
                     int hop, int frameSize, int workers);

    // The larger correlation at one and at two periods of `pitch` around frame i's centre; 1 (no
    // evidence against voicing) when the recording is too short to compare even one period, or
    // the pitch is no pitch.
    float At(int worker, int frame, float pitch);
    bool Periodic(int worker, int frame, float pitch) { return At(worker, frame, pitch) >= kVoicedThreshold; }

private:
    std::span<const std::uint8_t> pcm_;
    int blockAlign_;
    SampleIndex samples_;
    SampleIndex firstCentre_;
    int hop_;
    int frameSize_;
    int window_;
    std::vector<std::vector<float>> scratch_;
};

} // namespace vx
