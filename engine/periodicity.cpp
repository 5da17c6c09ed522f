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
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int j = 0; j < length; ++j) {
        const double u = a[j];
        const double v = b[j] + frac * (b[j + 1] - b[j]);
        sa += u;
        sb += v;
        saa += u * u;
        sbb += v * v;
        sab += u * v;
    }
    const double n = length;
    const double va = saa - sa * sa / n;
    const double vb = sbb - sb * sb / n;
    // Rounding can leave a tiny positive variance of a constant stretch: relative to its power.
    if (!(va > 1e-12 * saa && vb > 1e-12 * sbb))
        return 0;
    return float(std::clamp((sab - sa * sb / n) / std::sqrt(va * vb), -1.0, 1.0));
}

FramePeriodicity::FramePeriodicity(std::span<const std::uint8_t> pcm, int blockAlign, std::uint32_t rate,
                                   SampleIndex firstCentre, int hop, int frameSize, int workers)
    : pcm_(pcm), blockAlign_(blockAlign), samples_(SampleIndex(pcm.size()) / std::max(blockAlign, 1)),
      firstCentre_(firstCentre), hop_(hop), frameSize_(frameSize),
      window_(std::max(8, int(std::lround(kWindowSeconds * rate)))), scratch_(std::size_t(std::max(workers, 1)))
{
}

bool FramePeriodicity::AtLag(std::vector<float>& scratch, SampleIndex centre, double lag, float& r) const
{
    const SampleIndex whole = SampleIndex(lag);
    // A recording shorter than the window compares what it has, down to half the window.
    const int length = int(std::min<SampleIndex>(window_, samples_ - whole - 2));
    if (length < window_ / 2)
        return false;
    const SampleIndex need = SampleIndex(length) + whole + 2;
    // Centred on the frame, moved inside the recording at its ends.
    const SampleIndex start =
        std::clamp<SampleIndex>(centre - SampleIndex(std::llround((length + lag) / 2)), 0, samples_ - need);
    if (scratch.size() < std::size_t(need))
        scratch.resize(std::size_t(need));
    const std::span<float> x(scratch.data(), std::size_t(need));
    SampleToFloat(pcm_, blockAlign_, start, need, x);
    r = LagCorrelation(x, lag, length);
    return true;
}

float FramePeriodicity::At(int worker, int frame, float pitch)
{
    if (!(pitch > 0) || !std::isfinite(pitch))
        return 1;
    auto& scratch = scratch_.at(std::size_t(worker));
    const SampleIndex centre = firstCentre_ + SampleIndex(frame) * hop_;
    const double period = double(frameSize_) / pitch;
    float best = -1;
    bool compared = false;
    for (const double lag : {period, 2 * period}) {
        float r = 0;
        if (AtLag(scratch, centre, lag, r)) {
            compared = true;
            best = std::max(best, r);
        }
    }
    return compared ? best : 1.0f;
}

} // namespace vx
