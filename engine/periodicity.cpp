#include "engine/periodicity.h"

#include "engine/signal_helpers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vx {

float LagCorrelation(std::span<const float> x, double lag, int length)
{
    if (!(lag >= 0) || length < 1)
        throw std::invalid_argument("LagCorrelation: bad lag or length");
    const auto whole = std::size_t(lag);
    if (x.size() < std::size_t(length) + whole + 2)
        throw std::out_of_range("LagCorrelation: too few samples");
    const float frac = float(lag - double(whole));
    const float* a = x.data();
    const float* b = x.data() + whole;
    // The correlation does not change when both stretches move by one constant; moving them by a
    // sample of their own keeps an offset from swamping the single-precision sums.
    const float shift = a[length / 2];
    // Fixed lanes, so that the sums vectorise.
    constexpr int kLanes = 8;
    float sa[kLanes] = {}, sb[kLanes] = {}, saa[kLanes] = {}, sbb[kLanes] = {}, sab[kLanes] = {};
    auto add = [&](int lane, int j) {
        const float u = a[j] - shift;
        const float v = b[j] + frac * (b[j + 1] - b[j]) - shift;
        sa[lane] += u;
        sb[lane] += v;
        saa[lane] += u * u;
        sbb[lane] += v * v;
        sab[lane] += u * v;
    };
    int j = 0;
    for (; j + kLanes <= length; j += kLanes)
        for (int k = 0; k < kLanes; ++k)
            add(k, j + k);
    for (; j < length; ++j)
        add(0, j);
    double ta = 0, tb = 0, taa = 0, tbb = 0, tab = 0;
    for (int k = 0; k < kLanes; ++k) {
        ta += sa[k];
        tb += sb[k];
        taa += saa[k];
        tbb += sbb[k];
        tab += sab[k];
    }
    const double n = length;
    const double va = taa - ta * ta / n;
    const double vb = tbb - tb * tb / n;
    // A constant stretch leaves only the rounding of its sums.
    if (!(va > 1e-6 * taa && vb > 1e-6 * tbb))
        return 0;
    return float(std::clamp((tab - ta * tb / n) / std::sqrt(va * vb), -1.0, 1.0));
}

FramePeriodicity::FramePeriodicity(std::span<const std::uint8_t> pcm, int blockAlign, std::uint32_t rate,
                                   SampleIndex firstCentre, int hop, int frameSize, int workers)
    : pcm_(pcm), blockAlign_(blockAlign), samples_(SampleIndex(pcm.size()) / std::max(blockAlign, 1)),
      firstCentre_(firstCentre), hop_(hop), frameSize_(frameSize),
      window_(std::max(8, int(std::lround(kWindowSeconds * rate)))), scratch_(std::size_t(std::max(workers, 1)))
{
}

float FramePeriodicity::At(int worker, int frame, float pitch)
{
    if (!(pitch > 0) || !std::isfinite(pitch))
        return 1;
    auto& x = scratch_.at(std::size_t(worker));
    const SampleIndex centre = firstCentre_ + SampleIndex(frame) * hop_;
    const double period = double(frameSize_) / pitch;
    // One stretch of the recording holds both comparisons: window and lag centred on the frame,
    // moved inside the recording at its ends; a recording shorter than the window compares what
    // it has, down to half the window.
    float best = -1;
    bool compared = false;
    SampleIndex loaded = -1; // first sample in x, when x holds `have` samples
    SampleIndex have = 0;
    for (const double lag : {2 * period, period}) {
        const SampleIndex whole = SampleIndex(lag);
        const int length = int(std::min<SampleIndex>(window_, samples_ - whole - 2));
        if (length < window_ / 2)
            continue;
        const SampleIndex need = SampleIndex(length) + whole + 2;
        const SampleIndex start =
            std::clamp<SampleIndex>(centre - SampleIndex(std::llround((length + lag) / 2)), 0, samples_ - need);
        if (loaded < 0 || start < loaded || start + need > loaded + have) {
            if (x.size() < std::size_t(need))
                x.resize(std::size_t(need));
            SampleToFloat(pcm_, blockAlign_, start, need, std::span<float>(x.data(), std::size_t(need)));
            loaded = start;
            have = need;
        }
        const std::size_t offset = std::size_t(start - loaded);
        best =
            std::max(best, LagCorrelation(std::span<const float>(x.data() + offset, std::size_t(need)), lag, length));
        compared = true;
    }
    return compared ? best : 1.0f;
}

} // namespace vx
