/*
 * Estimates the pitch contour and the voicing of an analysed segment from its normalised frame
 * spectra and the spectral entropy held in F0. PitchLimits turns fixed frequency bounds into bins.
 * PickPeaks and MatchHarmonics fit picked peak positions to small harmonic patterns for a
 * candidate fundamental, and RefinePitch averages the accepted harmonics into a refined pitch and
 * a score. PitchEstimator::Run chains it all: entropy smoothing and weights, parallel candidate
 * search, voiced stretches, tracking outwards from the best frames, voicing from score and
 * periodicity, then interpolation and smoothing into F0. Each frame's residue and phase rows serve
 * as its peak list, and the first phase as its candidate slot.
 */
#include "engine/pitch_tracking.h"

#include "engine/parallel_frames.h"
#include "engine/wait_indicator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vx {

// maxFreq is in kHz. numBins 513 and maxFreq 8 give 0.064 bins per Hz: MinF0 3.39, MaxF0 28, Q700
// 44.8, PeakLimit and ScanLimit 224, B4 256.
PitchLimits PitchLimits::For(int numBins, float maxFreq, int maxHarm)
{
    PitchLimits l;
    l.NumBins = numBins;
    l.MaxHarm = maxHarm;
    l.BinsPerHz = float(numBins - 1) / (maxFreq * 1000.0f);
    const float d = l.BinsPerHz;
    l.MinF0 = 53.0f * d;
    l.MaxF0 = 437.5f * d;
    l.Q700 = 700.0f * d;
    // Fifteen steps span the pitch range; FrameCandidate walks down from MaxF0 by this step.
    l.PitchStep = (l.MaxF0 - l.MinF0) / 15.0f;
    l.PeakLimit = int(3500.0f * d);
    // Below 8000 samples per second 3500 Hz and 4 kHz lie above the top bin: the search ends there.
    l.ScanLimit = std::min(l.PeakLimit, numBins - 2);
    l.B4 = std::min(int(std::nearbyint(4.0f * float(numBins - 1) / maxFreq)), numBins - 1);
    return l;
}

// Returns the bin unchanged when it is below 3, when its right neighbour lies past lastBin, when a
// neighbour is not positive or exceeds the centre, or when the log values do not curve downwards.
float RefinePeakPosition(std::span<const float> spectrum, int bin, int lastBin)
{
    lastBin = std::min(lastBin, int(spectrum.size()) - 1);
    // The log of a Gaussian lobe is a parabola: three points give its vertex exactly; more would
    // reach into the next harmonic's lobe.
    if (bin - 1 < 2 || bin + 1 > lastBin)
        return float(bin);
    const double left = spectrum[std::size_t(bin - 1)];
    const double centre = spectrum[std::size_t(bin)];
    const double right = spectrum[std::size_t(bin + 1)];
    if (!(left > 0 && right > 0 && centre >= left && centre >= right))
        return float(bin);
    const double a = std::log(left);
    const double b = std::log(centre);
    const double c = std::log(right);
    const double curvature = a - 2 * b + c;
    if (!(curvature < 0))
        return float(bin);
    // Vertex of the parabola through (-1, a), (0, b), (1, c). With a = 0, b = 1, c = 0.5 the
    // curvature is -1.5 and the vertex 0.5 * -0.5 / -1.5 = 0.167, a sixth of a bin to the right;
    // the clamp keeps it within half a bin.
    const double vertex = 0.5 * (a - c) / curvature;
    return float(bin + std::clamp(vertex, -0.5, 0.5));
}

// Fills slots 1..count of the peak list (slot 0 untouched) and returns how many were kept. A
// spectrum maximum counts as a peak only above 0.75 times the local mean.
int PickPeaks(const PitchLimits& limits, std::span<const float> spectrum, int count, float f, std::span<float> floor,
              PeakList peaks)
{
    const int last = limits.ScanLimit;
    const int lastBin = limits.NumBins - 1;
    if (int(spectrum.size()) < limits.NumBins || int(floor.size()) <= last)
        throw std::out_of_range("PickPeaks: spectrum or floor too short");
    // Half width of the floor's averaging window, 0.9 of the expected harmonic spacing f: f 20
    // gives 18 bins either side.
    const int w = std::max(0, int(std::nearbyint(0.9f * f)));

    // Running sum over max(0, j - w) .. j + w, the window's right end held to the last bin.
    double sum = 0;
    int lo = 0;
    int hi = -1;
    for (int j = 0; j <= last; ++j) {
        const int wantHi = std::min(j + w, lastBin);
        while (hi < wantHi)
            sum += spectrum[++hi];
        const int wantLo = std::max(0, j - w);
        while (lo < wantLo)
            sum -= spectrum[lo++];
        // Near bin 0 and near the top the window is cut, and the mean is taken over the bins it
        // still holds.
        floor[j] = float(0.75 * sum / double(hi - lo + 1));
    }

    int m = 0;
    // Starts at the lowest pitch bin; j + 1 stays inside the spectrum because ScanLimit is at most
    // NumBins - 2.
    for (int j = std::max(1, int(limits.MinF0)); j <= last && m < count; ++j) {
        const float s = spectrum[j];
        if (!(spectrum[j - 1] < s && s > spectrum[j + 1] && s > floor[j]))
            continue;
        ++m;
        // A new peak more than 20 times a kept one displaces it, walking back down to slot 1. With
        // kept magnitudes 0.01 and 0.02 and a new 0.5, both fail (0.4 and 0.2 are below 0.5) and
        // 0.5 lands in slot 1.
        while (m > 1 && 20.0f * peaks.Magnitude[m - 1] < s)
            --m;
        peaks.Magnitude[m] = s;
        peaks.Position[m] = RefinePeakPosition(spectrum, j, lastBin);
    }
    // A zero position ends the list for MatchHarmonics; none is written when all count slots are
    // used.
    if (m < count)
        peaks.Position[m + 1] = 0;
    return m;
}

namespace {

// A pattern: which of the picked peaks (numbered from 1) are taken as which harmonics, the largest
// summed position error allowed, and the score granted when it fits.
struct Hypothesis {
    int count;
    int peak[4]; // peak numbers 1..5
    int harmonic[4]; // harmonic numbers 1..4
    float limit;
    float score;
};

constexpr Hypothesis kHypotheses[] = {
    {4, {1, 2, 3, 4}, {1, 2, 3, 4}, 5.2f, 5}, {4, {2, 3, 4, 5}, {1, 2, 3, 4}, 5.2f, 4},
    {4, {1, 3, 4, 5}, {1, 2, 3, 4}, 5.2f, 4}, {4, {1, 2, 4, 5}, {1, 2, 3, 4}, 5.2f, 4},
    {4, {1, 2, 3, 5}, {1, 2, 3, 4}, 5.2f, 4}, {3, {1, 2, 3}, {1, 2, 3}, 3.9f, 3},
    {3, {1, 2, 4}, {1, 2, 4}, 3.9f, 3},       {3, {1, 3, 4}, {1, 3, 4}, 3.9f, 3},
    {3, {2, 3, 4}, {2, 3, 4}, 3.9f, 3},       {3, {1, 2, 3}, {1, 2, 4}, 3.9f, 3},
    {3, {1, 2, 3}, {1, 3, 4}, 3.9f, 3},       {3, {1, 2, 3}, {2, 3, 4}, 3.9f, 3},
};

// Entry h is 1/h, so a peak position times it estimates the fundamental from harmonic h.
constexpr float kHarmonicFactor[5] = {0, 1.0f, 0.5f, 0.3333333f, 0.25f};

// Tries one hypothesis; true (with slot and score set) when its error is below its limit.
bool TryHypothesis(const Hypothesis& h, const float* position, int available, float& slot, float& score)
{
    float sum = 0;
    for (int k = 0; k < h.count; ++k) {
        if (h.peak[k] > available)
            return false;
        sum += position[h.peak[k]] * kHarmonicFactor[h.harmonic[k]];
    }
    // Positions 10.2, 19.8, 30.3 and 40.1 as harmonics 1-4 give f = 10.056 and an error of 0.71,
    // well below 5.2.
    const float f = sum * (h.count == 4 ? 0.25f : 0.3333333f);
    float error = 0;
    for (int k = 0; k < h.count; ++k)
        error += std::fabs(position[h.peak[k]] - float(h.harmonic[k]) * f);
    if (!(error < h.limit))
        return false;
    slot = f;
    score = h.score;
    return true;
}

} // namespace

// Tries the patterns tier by tier and stops at the first fit. A tier is skipped once score holds
// its value from an earlier call, so across FrameCandidate's pitch steps only a higher score, or a
// new fit of the first pattern, replaces the slot.
void MatchHarmonics(PeakList peaks, float& slot, float& score)
{
    // The peaks before the first zero position, at most 5; patterns that name a later peak are
    // rejected.
    int available = 5;
    for (int k = 1; k <= 5; ++k) {
        if (peaks.Position[k] == 0) {
            available = k - 1;
            break;
        }
    }
    if (TryHypothesis(kHypotheses[0], peaks.Position, available, slot, score) || score >= 4)
        return;
    for (int i = 1; i <= 4; ++i) {
        if (TryHypothesis(kHypotheses[i], peaks.Position, available, slot, score))
            return;
    }
    if (score >= 3)
        return;
    for (int i = 5; i < 12; ++i) {
        if (TryHypothesis(kHypotheses[i], peaks.Position, available, slot, score))
            return;
    }
}

// Picks up to MaxHarm - 1 peaks with p as the spacing. It then averages position / harmonic over
// the peaks near a multiple of the running estimate, weighted by the root of the magnitude plus a
// share that grows with frequency. On failure it returns p with score 1e-10.
PitchRefinement RefinePitch(const PitchLimits& limits, std::span<const float> spectrum, std::span<float> floor,
                            PeakList peaks, float p)
{
    const int count = PickPeaks(limits, spectrum, limits.MaxHarm - 1, p, floor, peaks);
    float fr = p;
    float num = 0;
    float den = 0;
    float last = 0;
    int lastH = 0;
    for (int j = 1; j <= count; ++j) {
        const float pos = peaks.Position[j];
        // Harmonic number from the running estimate; a peak below half of it rounds to 0 and is
        // skipped.
        const int h = int(std::nearbyint(pos / fr));
        if (h == 0)
            continue;
        // Stops at a gap of more than Q700 bins past the last accepted peak that also skips two or
        // more harmonics.
        if (last + limits.Q700 < pos && h - 2 > lastH)
            break;
        // Harmonics 1-3 are held to within 3.64 bins of the input pitch's multiple, higher ones to
        // within 2.6 bins of the running estimate's.
        const bool accepted = h < 4 ? std::fabs(float(h) * p - pos) < 3.64f : std::fabs(float(h) * fr - pos) < 2.6f;
        if (!accepted)
            continue;
        last = pos;
        lastH = h;
        const float w = std::sqrt(peaks.Magnitude[j]) + 0.5f * last / float(limits.PeakLimit);
        num += (last / float(h)) * w;
        den += w;
        fr = num / den;
    }
    const float dev = std::fabs(p / fr - 1.0f);
    // Nothing accepted is told by the empty weight sum: a refinement that lands exactly on p is
    // a success.
    if (den == 0 || dev > 0.08f || fr < limits.MinF0 || fr > limits.MaxF0)
        return {p, 1e-10f};
    // The weight sum, scaled by p / PeakLimit, times a factor falling from 1 at no deviation to
    // 0.5 at 8%; a deviation of 0.04 gives 0.75.
    return {fr, (1.0f - 0.5f * dev / 0.08f) * den / (float(limits.PeakLimit) / p)};
}

namespace {

// Run is meant for one call: NextSeed orders the seeds only on its first call.
class PitchEstimator {
public:
    PitchEstimator(const PitchLimits& limits, const PitchFrames& frames)
        : l_(limits), f_(frames), n_(frames.Frames), p_(std::size_t(n_), 0.0f), score_(std::size_t(n_), 0.0f),
          s_(std::size_t(n_)), t_(std::size_t(n_)), w_(std::size_t(n_), 0.0f), floor_(std::size_t(l_.ScanLimit + 1))
    {
        const std::size_t rows = std::size_t(n_);
        // MaxHarm of at least 6 leaves each peak list room for slots 0..5, which the five-peak
        // search uses. F0 needs one element past the last frame, which Run and SmoothPitch fill.
        if (n_ < 1 || f_.Spectra.size() < rows * std::size_t(l_.NumBins) ||
            f_.Residues.size() < rows * std::size_t(l_.MaxHarm) || f_.Phases.size() < rows * std::size_t(l_.MaxHarm) ||
            f_.Level.size() < rows || f_.PeakBin.size() < rows || f_.F0.size() < rows + 1 || f_.Voicing.size() < rows ||
            l_.MaxHarm < 6)
            throw std::out_of_range("EstimatePitch: arrays too short");
    }

    // With no candidate anywhere, F0 is set flat to the middle of the pitch range, and the voicing
    // stays as MarkVoicedStretches and SpreadEdges left it.
    void Run(int workers)
    {
        SmoothEntropy();
        const int first = FlattenEnds();
        WeighEntropy(first);
        FindCandidates(workers);
        MarkVoicedStretches();
        SpreadEdges();
        int seed = NextSeed();
        if (seed < 0) {
            const float mid = (l_.MinF0 + l_.MaxF0) * 0.5f;
            std::fill(f_.F0.begin(), f_.F0.begin() + n_ + 1, mid);
            WaitProgress += 4 * n_;
            return;
        }
        // The voicing threshold is a tenth of the best candidate's score, taken before tracking
        // doubles it.
        const float threshold = 0.1f * score_[std::size_t(seed)];
        while (seed >= 0) {
            // Doubling gives the seed weight in TrackPitch's comparisons and in SmoothPitch;
            // clearing its slot marks it as tracked.
            score_[std::size_t(seed)] *= 2.0f;
            Slot(seed) = 0;
            TrackPitch(seed, +1);
            TrackPitch(seed, -1);
            seed = NextSeed();
        }
        WaitProgress += 3 * n_;
        VoicingFromScore(threshold);
        RejectAperiodic(workers);
        if (!InterpolateUnvoiced()) {
            std::fill(f_.F0.begin(), f_.F0.begin() + n_ + 1, (l_.MinF0 + l_.MaxF0) * 0.5f);
            WaitProgress += 1;
            return;
        }
        SmoothPitch();
        WaitProgress += 1;
    }

private:
    const PitchLimits& l_;
    const PitchFrames& f_;
    const int n_;
    std::vector<float> p_; // pitch estimate per frame, 0 = none
    std::vector<float> score_; // PitchScore
    std::vector<float> s_; // smoothed entropy
    std::vector<float> t_; // peak threshold of the smoothed entropy
    std::vector<float> w_; // EntropyWeight
    std::vector<float> floor_; // PickPeaks floor of the sequential steps

    std::span<const float> Spectrum(int i) const
    {
        return f_.Spectra.subspan(std::size_t(i) * std::size_t(l_.NumBins), std::size_t(l_.NumBins));
    }
    PeakList Peaks(int i) const
    {
        const std::size_t at = std::size_t(i) * std::size_t(l_.MaxHarm);
        return {f_.Residues.data() + at, f_.Phases.data() + at};
    }
    // The first phase of frame i's row holds its candidate pitch; nonzero means a candidate no
    // track has reached yet.
    float& Slot(int i) const { return f_.Phases[std::size_t(i) * std::size_t(l_.MaxHarm)]; }
    std::vector<int> seeds_; // NextSeed's order
    std::size_t nextSeed_ = 0;
    bool seedsOrdered_ = false;

    // Triangular-kernel mean of the entropy with half width h, over the frames that exist.
    void TriangularMean(int h, std::vector<float>& out) const
    {
        for (int i = 0; i < n_; ++i) {
            double sum = 0;
            double weight = 0;
            for (int d = -h; d <= h; ++d) {
                const int j = i + d;
                if (j < 0 || j >= n_)
                    continue;
                const double g = double(h + 1 - std::abs(d)) / double(h + 1);
                sum += g * f_.F0[std::size_t(j)];
                weight += g;
            }
            out[std::size_t(i)] = float(sum / weight);
        }
    }

    void SmoothEntropy()
    {
        // A wide mean raised by 5%: WeighEntropy accepts a smoothed entropy peak only above it.
        TriangularMean(20, t_);
        for (float& t : t_)
            t *= 1.05f;
        TriangularMean(5, s_);
    }

    // Flattens the falling start and the rising end of the smoothed entropy; returns the frame at
    // which the forward walk stopped.
    int FlattenEnds()
    {
        // Walks forward while the smoothed entropy falls and copies the value reached to every
        // frame before it; the end is treated the same way backwards while it rises.
        int i = 0;
        while (i < n_ - 1 && s_[std::size_t(i)] > s_[std::size_t(i + 1)])
            ++i;
        std::fill(s_.begin(), s_.begin() + i, s_[std::size_t(i)]);
        int k = n_ - 1;
        while (k > 0 && s_[std::size_t(k)] > s_[std::size_t(k - 1)])
            --k;
        std::fill(s_.begin() + k + 1, s_.end(), s_[std::size_t(k)]);
        return i;
    }

    void Weigh(int from, int to, float valley, float range)
    {
        for (int j = from; j <= to; ++j) {
            const float r = (s_[std::size_t(j)] - valley) / range;
            // A zero range gives weight 0 whatever r came out as.
            w_[std::size_t(j)] = range == 0 ? 0.0f : r * r;
        }
    }

    // EntropyWeight: the squared height of the smoothed entropy between its valley and its peak.
    void WeighEntropy(int first)
    {
        const auto& s = s_;
        // Scans for local maxima of s_. A maximum above t_ is an accepted peak: frames from the
        // valley up to it weigh by their squared height above that valley, 1 at the peak (valley
        // 2, peak 4: a frame at 3 weighs 0.25), and its falling side weighs against the next
        // valley. A maximum below t_ only lowers the valley when the next minimum lies deeper,
        // reweighing the frames since the last accepted peak.
        int i = first + 1;
        int lastPeak = 0;
        int start = 0;
        float valley = s[0];
        bool open = false;
        while (i < n_ - 1) {
            if (s[std::size_t(i)] <= s[std::size_t(i + 1)]) {
                ++i;
            } else if (s[std::size_t(i)] > t_[std::size_t(i)]) {
                Weigh(start, i, valley, s[std::size_t(i)] - valley);
                lastPeak = i;
                start = i + 1;
                while (start < n_ - 1 && s[std::size_t(start)] >= s[std::size_t(start + 1)])
                    ++start;
                valley = s[std::size_t(start)];
                Weigh(i + 1, start - 1, valley, s[std::size_t(i)] - valley);
                i = start;
                open = false;
            } else {
                ++i;
                while (i < n_ - 1 && s[std::size_t(i)] >= s[std::size_t(i + 1)])
                    ++i;
                if (s[std::size_t(i)] < valley) {
                    valley = s[std::size_t(i)];
                    Weigh(lastPeak + 1, i - 1, valley, s[std::size_t(lastPeak)] - valley);
                    open = false;
                } else {
                    open = true;
                }
            }
        }
        // A stretch still open at the end weighs against the last accepted peak.
        if (open)
            Weigh(start, n_ - 2, valley, s[std::size_t(lastPeak)] - valley);
        w_[std::size_t(n_ - 1)] = 0;
    }

    static float MaxOf(std::span<const float> s, int from, int to)
    {
        float m = 0;
        for (int j = std::max(from, 0); j <= to && j < int(s.size()); ++j)
            m = std::max(m, s[std::size_t(j)]);
        return m;
    }

    // Candidate search of one frame; floor is the worker's own.
    void FrameCandidate(int i, std::span<float> floor)
    {
        Slot(i) = 0;
        const auto spectrum = Spectrum(i);
        // No candidate for frames quieter than 2% of the loudest level, for frames whose strongest
        // bin lies below the lowest pitch, or for frames whose maximum between B4/2 and B4 exceeds
        // 1.3 times the maximum below B4/2.
        if (f_.Level[std::size_t(i)] < 0.02f || float(f_.PeakBin[std::size_t(i)]) < l_.MinF0)
            return;
        const float low = MaxOf(spectrum, int(std::ceil(l_.MinF0)), l_.B4 / 2 - 1);
        const float high = MaxOf(spectrum, l_.B4 / 2, l_.B4);
        if (1.3f * low < high)
            return;
        const PeakList peaks = Peaks(i);
        float& score = score_[std::size_t(i)];
        // Lowers the assumed spacing from MaxF0 by PitchStep, picking peaks again each time, until
        // MinF0 is reached, the first pattern fits (score 5), or the first four picks average
        // below 0.01.
        float f = l_.MaxF0;
        do {
            const int found = PickPeaks(l_, spectrum, 5, f, floor, peaks);
            float sum = 0;
            for (int k = 1; k <= std::min(found, 4); ++k)
                sum += peaks.Magnitude[k];
            if (sum / 4.0f < 0.01f)
                break;
            MatchHarmonics(peaks, Slot(i), score);
            f -= l_.PitchStep;
        } while (!(f <= l_.MinF0 || score == 5));

        const float v = Slot(i);
        if (v != 0) {
            // A fit outside the pitch range is dropped; one inside is refined, and the refined
            // pitch and score replace the pattern's while the slot keeps the unrefined value.
            if (v < l_.MinF0 || v > l_.MaxF0) {
                Slot(i) = 0;
                score = 0;
            } else {
                const auto r = RefinePitch(l_, spectrum, floor, peaks, v);
                p_[std::size_t(i)] = r.Pitch;
                score = r.Score;
            }
        }
        WaitProgress += 6;
    }

    void FindCandidates(int workers)
    {
        workers = std::max(1, workers);
        // Each worker gets a floor of its own because PickPeaks writes it; floor_ serves only the
        // sequential tracking.
        std::vector<std::vector<float>> floors(std::size_t(workers), std::vector<float>(floor_.size()));
        ParallelFrames(n_, workers, [&](int worker, int i) { FrameCandidate(i, floors[std::size_t(worker)]); });
    }

    void Unvoice(int i)
    {
        f_.Voicing[std::size_t(i)] = 0;
        p_[std::size_t(i)] = 0;
        Slot(i) = 0;
        score_[std::size_t(i)] = 0;
    }

    // Stretches between entropy peaks (W = 1) keep their estimates when more than a quarter of
    // their frames have one.
    void MarkVoicedStretches()
    {
        // Boundaries are frames of weight exactly 1 (accepted entropy peaks) and the last frame.
        // Of 8 frames after a boundary, 3 with candidates (3/8 > 0.25) voice the whole stretch; 2
        // (2/8) clear the candidates of frames b + 1..i.
        std::fill(f_.Voicing.begin(), f_.Voicing.begin() + n_, 0.0f);
        int b = 0;
        int t = 0;
        for (int i = 0; i < n_; ++i) {
            if (p_[std::size_t(i)] != 0)
                ++t;
            const bool boundary = w_[std::size_t(i)] == 1.0f || i == n_ - 1;
            if (!boundary || i == b)
                continue;
            if (float(t) / float(i - b) > 0.25f) {
                for (int j = b; j <= i; ++j)
                    f_.Voicing[std::size_t(j)] = 1;
            } else {
                for (int j = b + 1; j <= i; ++j)
                    Unvoice(j);
            }
            t = 0;
            b = i;
        }
        WaitProgress += n_;
        if (n_ > 1 && f_.Voicing[1] == 0)
            f_.Voicing[0] = 0;
    }

    // Voicing fades in and out along the entropy weight at the edges of voiced stretches. The
    // weight can exceed 1 where an unaccepted entropy peak stands above the last accepted one;
    // voicing stays within [0, 1].
    void SpreadEdges()
    {
        auto& v = f_.Voicing;
        for (int i = 0; i + 1 < n_; ++i) {
            // Before each voiced onset, frames back to the first frame of weight 0 take their
            // entropy weight as voicing; after each offset, frames forward do the same.
            if (v[std::size_t(i)] == 0 && v[std::size_t(i + 1)] != 0) {
                for (int j = i; j >= 0 && w_[std::size_t(j)] != 0; --j)
                    v[std::size_t(j)] = std::min(w_[std::size_t(j)], 1.0f);
            } else if (v[std::size_t(i)] != 0 && v[std::size_t(i + 1)] == 0) {
                for (int j = i + 1; j < n_ && w_[std::size_t(j)] != 0; ++j)
                    v[std::size_t(j)] = std::min(w_[std::size_t(j)], 1.0f);
            }
        }
        WaitProgress += std::max(0, n_ - 1);
    }

    // The untracked frame of the highest score above 0, the earliest of equal ones; -1 when none is
    // left. Tracking never changes the score of a frame it leaves untracked, so the frames are
    // ordered once and a cursor skips the ones tracked since.
    int NextSeed()
    {
        if (!seedsOrdered_) {
            seedsOrdered_ = true;
            seeds_.clear();
            for (int i = 0; i < n_; ++i)
                if (Slot(i) != 0 && score_[std::size_t(i)] > 0)
                    seeds_.push_back(i);
            std::sort(seeds_.begin(), seeds_.end(), [&](int a, int b) {
                const float sa = score_[std::size_t(a)];
                const float sb = score_[std::size_t(b)];
                return sa != sb ? sa > sb : a < b;
            });
            nextSeed_ = 0;
        }
        while (nextSeed_ < seeds_.size()) {
            const int i = seeds_[nextSeed_++];
            // A cleared slot means a track has reached this frame since the seeds were ordered.
            if (Slot(i) != 0)
                return i;
        }
        return -1;
    }

    // Walks from the seed towards one end. A neighbour's own candidate within 8% of the current
    // pitch is taken as is; one near half or double the pitch is folded into the current octave,
    // but only when it scores higher. The taken frame inherits half the previous score. Otherwise
    // the frame is re-estimated around the previous frame's pitch.
    void TrackPitch(int seed, int dir)
    {
        auto& p = p_;
        auto& score = score_;
        int cur = seed;
        while (0 < cur && cur < n_ - 1) {
            cur += dir;
            const int q = cur - dir;
            const std::size_t c = std::size_t(cur);
            if (p[c] != 0) {
                const float r = p[c] / p[std::size_t(q)];
                float mult = 0;
                if (std::fabs(r - 1.0f) < 0.08f)
                    mult = 1;
                if (score[c] > score[std::size_t(q)]) {
                    if (std::fabs(2.0f * r - 1.0f) < 0.08f)
                        mult = 2;
                    if (std::fabs(0.5f * r - 1.0f) < 0.08f)
                        mult = 0.5f;
                }
                if (mult != 0) {
                    if (Slot(cur) == 0) {
                        // Met a frame already tracked from another seed: this track yields its octave.
                        if (mult != 1) {
                            // The frames of this walk, from the previous one back to the seed, are
                            // divided by mult to join the octave of the track met; mult 2 halves
                            // them.
                            for (int j = q;; j -= dir) {
                                p[std::size_t(j)] /= mult;
                                if (j == seed)
                                    break;
                            }
                        }
                        return;
                    }
                    p[c] *= mult;
                    score[c] += 0.5f * score[std::size_t(q)];
                    Slot(cur) = 0;
                    continue;
                }
            }
            const auto r = RefinePitch(l_, Spectrum(cur), floor_, Peaks(cur), p[std::size_t(q)]);
            // A failed refinement (score 1e-10) inherits nothing; a successful one adds half the
            // previous frame's score, so scores build up along a track.
            const float s = r.Score > 1.001e-10f ? 0.5f * score[std::size_t(q)] + r.Score : r.Score;
            // A frame that already scores higher than this step would give keeps its pitch, and
            // the walk ends there.
            if (score[c] > s)
                return;
            p[c] = r.Pitch;
            score[c] = s;
            Slot(cur) = 0;
        }
    }

    void VoicingFromScore(float threshold)
    {
        for (int i = 0; i < n_; ++i) {
            const float s = score_[std::size_t(i)];
            // Frames at or above the threshold keep their voicing. Below it, a failed refinement
            // unvoices the frame; other scores cap the voicing by a line from 1 at the threshold
            // to 0 at 1e-10. Threshold 2 and score 1 cap it at 0.5.
            if (!(s < threshold))
                continue;
            float& v = f_.Voicing[std::size_t(i)];
            if (s < 1.001e-10f)
                v = 0;
            else
                v = std::min(v, 1.0f - (s - threshold) / (1e-10f - threshold));
        }
    }

    // Frames the spectral rules voice but whose samples do not repeat at their pitch become
    // unvoiced: a harmonic part there would turn noise into a buzz at a random pitch. A voice can
    // lose its regularity for a few periods (a stop's release, a creaky onset) between frames
    // that repeat; such short runs keep their voicing.
    static constexpr int kLongestBridgedRun = 7; // frames: 56 ms, the hop being 8 ms at every rate
    void RejectAperiodic(int workers)
    {
        // Without a periodicity test the voicing stays as the scores left it.
        if (!f_.Periodic)
            return;
        enum : std::uint8_t { Unvoiced, Passes, Fails };
        std::vector<std::uint8_t> state(std::size_t(n_), Unvoiced);
        // Only voiced frames are tested, in parallel, and each worker's index reaches the test for
        // its scratch.
        ParallelFrames(n_, std::max(1, workers), [&](int worker, int i) {
            if (f_.Voicing[std::size_t(i)] != 0)
                state[std::size_t(i)] = f_.Periodic(worker, i, p_[std::size_t(i)]) ? Passes : Fails;
        });
        for (int i = 0; i < n_;) {
            if (state[std::size_t(i)] != Fails) {
                ++i;
                continue;
            }
            int end = i;
            while (end < n_ && state[std::size_t(end)] == Fails)
                ++end;
            // A failing run keeps its voicing only when it is at most 7 frames long and passing
            // frames stand on both sides: pass, three fails, pass keeps them. A run at either end,
            // or next to an unvoiced frame, is unvoiced.
            const bool bridged = end - i <= kLongestBridgedRun && i > 0 && end < n_ &&
                                 state[std::size_t(i - 1)] == Passes && state[std::size_t(end)] == Passes;
            if (!bridged)
                for (int j = i; j < end; ++j)
                    f_.Voicing[std::size_t(j)] = 0;
            i = end;
        }
    }

    // Bridges unvoiced frames by straight lines between the voiced ones; false when no frame is
    // voiced.
    bool InterpolateUnvoiced()
    {
        const auto& v = f_.Voicing;
        int first = 0;
        while (first < n_ && v[std::size_t(first)] == 0)
            ++first;
        if (first == n_)
            return false;
        int last = n_ - 1;
        // Ends at the latest at first, which is voiced.
        while (v[std::size_t(last)] == 0)
            --last;
        auto fill = [&](int j, float value) {
            p_[std::size_t(j)] = value;
            // Filled frames get a token score, so in SmoothPitch their voiced neighbours outweigh
            // them.
            score_[std::size_t(j)] = 0.001f;
        };
        // Before the first and after the last voiced frame, the pitch is held at that frame's
        // value.
        for (int j = 0; j < first; ++j)
            fill(j, p_[std::size_t(first)]);
        for (int j = last + 1; j < n_; ++j)
            fill(j, p_[std::size_t(last)]);
        int g0 = first + 1;
        while (g0 < last) {
            if (v[std::size_t(g0)] != 0) {
                ++g0;
                continue;
            }
            int g1 = g0;
            // Stops at a voiced frame at the latest at last, since g0 < last.
            while (v[std::size_t(g1)] == 0)
                ++g1;
            // Pitch 10 at g0 - 1 and 14 at g1 = g0 + 3 give a step of 4 / 4 = 1 and fill 11, 12,
            // 13.
            const float step = (p_[std::size_t(g1)] - p_[std::size_t(g0 - 1)]) / float(g1 - g0 + 1);
            for (int j = g0; j < g1; ++j)
                fill(j, p_[std::size_t(j - 1)] + step);
            g0 = g1 + 1;
        }
        return true;
    }

    // Score-weighted binomial smoothing into F0.
    void SmoothPitch()
    {
        auto& f0 = f_.F0;
        const auto& p = p_;
        const auto& s = score_;
        auto weighted = [&](int i, std::span<const float> g) {
            const int h = int(g.size()) / 2;
            float num = 0;
            float den = 0;
            for (int d = -h; d <= h; ++d) {
                const std::size_t j = std::size_t(i + d);
                num += g[std::size_t(d + h)] * p[j] * s[j];
                den += g[std::size_t(d + h)] * s[j];
            }
            // When every weight is zero, the frame's own pitch stands.
            return den != 0 ? num / den : p[std::size_t(i)];
        };
        static constexpr float g3[] = {1, 2, 1};
        static constexpr float g5[] = {1, 4, 6, 4, 1};
        // t_ has n_ elements, so out.size() below limits the clamp to the real frames.
        std::vector<float>& out = t_; // the threshold is no longer needed
        out[0] = p[0];
        out[std::size_t(n_ - 1)] = p[std::size_t(n_ - 1)];
        // The end frames are copied, their neighbours use the three-point kernel and the rest the
        // five-point one, so no index leaves [0, n_).
        if (n_ >= 3) {
            out[1] = weighted(1, g3);
            out[std::size_t(n_ - 2)] = weighted(n_ - 2, g3);
        }
        for (int i = 2; i <= n_ - 3; ++i)
            out[std::size_t(i)] = weighted(i, g5);
        // Octave corrections can carry a track beyond the pitch range. The synthesis holds every
        // pitch inside the range, so a pitch outside it could never be given back as analysed and
        // the phases of all later frames would lose their reference; the range bounds the contour.
        for (std::size_t i = 0; i < out.size(); ++i)
            f0[i] = std::clamp(out[i], l_.MinF0, l_.MaxF0);
        // The element past the last frame repeats the last frame.
        f0[std::size_t(n_)] = f0[std::size_t(n_ - 1)];
    }
};

} // namespace

void EstimatePitch(const PitchLimits& limits, const PitchFrames& frames, int workers)
{
    // The estimator is a temporary, so its references to limits and frames last only for this
    // call.
    PitchEstimator(limits, frames).Run(workers);
}

} // namespace vx
