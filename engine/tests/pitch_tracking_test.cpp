#include "engine/pitch_tracking.h"

#include "engine/hartley.h"
#include "engine/spectrum_speech_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

using namespace vx;

namespace {

// Gaussian lobes of the given heights at the given (fractional) bins.
std::vector<float> Lobes(int bins, const std::vector<std::pair<double, double>>& peaks, double width = 1.4)
{
    std::vector<float> s(std::size_t(bins), 0.001f);
    for (auto [at, height] : peaks) {
        for (int k = 0; k < bins; ++k)
            s[std::size_t(k)] += float(height * std::exp(-0.5 * ((k - at) / width) * ((k - at) / width)));
    }
    return s;
}

struct Rows {
    std::vector<float> magnitude = std::vector<float>(200, 0.0f);
    std::vector<float> position = std::vector<float>(200, -1.0f);
    PeakList list() { return {magnitude.data(), position.data()}; }
};

TEST(PitchLimits, SearchBoundsStayInsideTheSpectrumAtEveryRate)
{
    struct Case {
        int numBins;
        float maxFreq;
        int maxHarm;
    };
    for (const Case c : {Case{385, 3.0f, 56}, Case{513, 4.0f, 75}, Case{512, 5.5125f, 104}, Case{744, 8.0f, 150}}) {
        const auto l = PitchLimits::For(c.numBins, c.maxFreq, c.maxHarm);
        EXPECT_LE(l.ScanLimit, c.numBins - 2) << c.maxFreq;
        EXPECT_LE(l.B4, c.numBins - 1) << c.maxFreq;
        EXPECT_NEAR(l.MinF0 / l.BinsPerHz, 53, 1e-3);
        EXPECT_NEAR(l.MaxF0 / l.BinsPerHz, 437.5, 1e-3);
    }
    const auto at8000 = PitchLimits::For(513, 4.0f, 75);
    EXPECT_FLOAT_EQ(at8000.MinF0, 53 * 0.128f);
    EXPECT_EQ(at8000.PeakLimit, 448);
    EXPECT_EQ(at8000.B4, 512);
}

TEST(PeakPosition, VertexOfTheLogParabolaAndEdges)
{
    // A Gaussian lobe without floor: its log is a parabola, read exactly from three bins.
    for (double at : {20.0, 20.3, 19.51, 20.49}) {
        std::vector<float> s(40);
        for (int k = 0; k < 40; ++k)
            s[std::size_t(k)] = float(std::exp(-0.5 * (k - at) * (k - at) / (1.4 * 1.4)));
        const int bin = int(std::lround(at));
        EXPECT_NEAR(RefinePeakPosition(s, bin, 39), at, 1e-4) << at;
    }

    // A peak next to the last bin has no neighbour beyond it: the bin itself.
    std::vector<float> edge = Lobes(21, {{19.4, 1.0}});
    EXPECT_EQ(RefinePeakPosition(edge, 19, 19), 19.0f);
    EXPECT_NEAR(RefinePeakPosition(edge, 19, 20), 19.4, 0.01);

    // Too close to bin 0, a bin that is no peak, and a zero neighbour: the bin itself.
    EXPECT_EQ(RefinePeakPosition(Lobes(10, {{2.2, 1.0}}), 2, 9), 2.0f);
    EXPECT_EQ(RefinePeakPosition(Lobes(40, {{20.0, 1.0}}), 22, 39), 22.0f);
    std::vector<float> zero = Lobes(40, {{20.2, 1.0}});
    zero[19] = 0;
    EXPECT_EQ(RefinePeakPosition(zero, 20, 39), 20.0f);
}

// A tone through the analysis window and frame transform of every rate reads where it is.
TEST(PeakPosition, SingleTonesThroughTheAnalysisWindowReadWhereTheyAre)
{
    for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u}) {
        const SpectrumSizes z = SpectrumSizesFor(rate);
        const int n = z.FrameSize;
        std::vector<float> window;
        float norm = 0;
        MakeAnalysisWindow(rate, n, window, norm);
        thartly transform(n);
        for (double base : {12.0, 57.0, double(z.NumBins) * 0.8}) {
            for (double offset : {0.0, 0.1, 0.25, 0.37, 0.5, 0.81}) {
                const double at = std::floor(base) + offset;
                std::vector<float> x(static_cast<std::size_t>(n));
                for (int t = 0; t < n; ++t)
                    x[std::size_t(t)] =
                        float(window[std::size_t(t)] * 0.5 * std::cos(2 * std::numbers::pi * at * t / n + 0.7));
                transform.Transform(x, x);
                std::vector<float> magnitude(std::size_t(z.NumBins));
                for (int k = 1; k < z.NumBins; ++k) {
                    const double a = x[std::size_t(k)], b = x[std::size_t(n - k)];
                    magnitude[std::size_t(k)] = float(std::sqrt(2.0 * (a * a + b * b)));
                }
                int bin = int(std::lround(at));
                if (magnitude[std::size_t(bin + 1)] > magnitude[std::size_t(bin)])
                    ++bin;
                if (magnitude[std::size_t(bin - 1)] > magnitude[std::size_t(bin)])
                    --bin;
                EXPECT_NEAR(RefinePeakPosition(magnitude, bin, z.NumBins - 1), at, 0.002)
                    << rate << " per second, bin " << at;
            }
        }
    }
}

TEST(PickPeaks, FindsHarmonicPeaksAboveTheFloorAndMarksTheEnd)
{
    const auto l = PitchLimits::For(513, 4.0f, 75); // 8000 samples per second
    std::vector<std::pair<double, double>> peaks;
    for (int h = 1; h <= 3; ++h)
        peaks.push_back({12.8 * h, 1.0 / h});
    const auto s = Lobes(513, peaks);
    std::vector<float> floor(std::size_t(l.ScanLimit + 1));
    Rows r;
    EXPECT_EQ(PickPeaks(l, s, 5, 12.8f, floor, r.list()), 3);
    for (int h = 1; h <= 3; ++h)
        EXPECT_NEAR(r.position[std::size_t(h)], 12.8 * h, 0.3) << h; // the parabola on a Gaussian lobe
    EXPECT_EQ(r.position[4], 0.0f);
    EXPECT_EQ(r.position[0], -1.0f); // the candidate slot is left alone

    // A weak peak followed by one more than 20 times stronger gives way to it.
    const auto weakFirst = Lobes(513, {{20, 0.02}, {40, 1.0}, {60, 0.5}});
    EXPECT_EQ(PickPeaks(l, weakFirst, 5, 20.0f, floor, r.list()), 2);
    EXPECT_NEAR(r.position[1], 40, 0.05);
    EXPECT_NEAR(r.position[2], 60, 0.05);
}

TEST(PickPeaks, APeakAtTheEndOfTheScanReadsNoBinBeyondTheSpectrum)
{
    // 6000 samples per second: 3500 Hz lies above the top bin, so the scan ends just below it.
    const auto l = PitchLimits::For(513, 3.0f, 56);
    ASSERT_EQ(l.ScanLimit, 511);
    std::vector<std::pair<double, double>> peaks;
    for (int h = 1; h <= 29; ++h)
        peaks.push_back({17.2 * h, 1.0});
    peaks.push_back({511.4, 1.0});
    const auto s = Lobes(513, peaks, 1.0); // exactly 513 bins: a read beyond them is caught
    std::vector<float> floor(std::size_t(l.ScanLimit + 1));
    Rows r;
    const int found = PickPeaks(l, s, 54, 17.2f, floor, r.list());
    ASSERT_EQ(found, 30);
    EXPECT_NEAR(r.position[30], 511.4, 0.6); // one-sided: its right neighbours do not exist
}

TEST(MatchHarmonics, HypothesesInOrderAndNeverALowerScore)
{
    struct Case {
        std::vector<float> positions; // peaks 1.. (0 ends the list)
        float startScore;
        float slot; // expected
        float score; // expected
    };
    const float p = 20;
    const Case cases[] = {
        {{p, 2 * p, 3 * p, 4 * p, 5 * p}, 0, p, 5},
        {{7, p, 2 * p, 3 * p, 4 * p}, 0, p, 4}, // a spurious first peak
        {{p, 2 * p, 3 * p, 0}, 0, p, 3}, // three peaks only
        {{2 * p, 3 * p, 4 * p, 0}, 0, p, 3}, // the fundamental missing
        {{p, 2 * p, 3 * p, 0}, 4, -1, 4}, // a score of 4 is not replaced by 3
        {{p, 27, 55, 0}, 0, -1, 0}, // nothing harmonic
        {{p + 1, 2 * p - 1, 3 * p + 1, 4 * p - 1, 0}, 0, 20.1458f, 5}, // the mean of p_k / h_k
    };
    for (const Case& c : cases) {
        Rows r;
        for (std::size_t k = 0; k < c.positions.size(); ++k)
            r.position[k + 1] = c.positions[k];
        float slot = -1;
        float score = c.startScore;
        MatchHarmonics(r.list(), slot, score);
        EXPECT_NEAR(slot, c.slot, 0.01) << c.positions[0] << " " << c.positions[1];
        EXPECT_EQ(score, c.score) << c.positions[0] << " " << c.positions[1];
    }
}

TEST(RefinePitch, AnExactPitchIsASuccessAndAWrongOneAFailure)
{
    const auto l = PitchLimits::For(513, 4.0f, 75);
    // Narrow lobes on whole bins at multiples of 8, each symmetric down to the floor: every
    // refined position and every position over its harmonic number is exact, so the weighted mean
    // is exactly 8.
    std::vector<std::pair<double, double>> peaks;
    for (int h = 1; h <= 20; ++h)
        peaks.push_back({8.0 * h, 1.0});
    const auto s = Lobes(513, peaks, 0.5);
    std::vector<float> floor(std::size_t(l.ScanLimit + 1));
    Rows r;
    const auto exact = RefinePitch(l, s, floor, r.list(), 8.0f);
    EXPECT_EQ(exact.Pitch, 8.0f);
    EXPECT_GT(exact.Score, 1e-10f);

    const auto near = RefinePitch(l, s, floor, r.list(), 8.3f);
    EXPECT_EQ(near.Pitch, 8.0f);
    EXPECT_GT(near.Score, 1e-10f);

    // 7 finds the peaks of 8, more than 8 % away.
    const auto wrong = RefinePitch(l, s, floor, r.list(), 7.0f);
    EXPECT_EQ(wrong.Pitch, 7.0f);
    EXPECT_EQ(wrong.Score, 1e-10f);
}

TEST(EstimatePitch, FramesWithoutCandidatesGetTheMiddleOfTheRange)
{
    const int n = 12;
    const auto l = PitchLimits::For(513, 4.0f, 75);
    std::vector<float> spectra(std::size_t(n) * 513, 0.5f);
    std::vector<float> residues(std::size_t(n) * 75), phases(std::size_t(n) * 75);
    std::vector<float> level(std::size_t(n), 0.01f); // below the level test
    std::vector<std::int32_t> peakBin(std::size_t(n), 30);
    std::vector<float> f0(std::size_t(n) + 1, 3.0f), voicing(std::size_t(n), 0.5f);
    EstimatePitch(l, {n, spectra, residues, phases, level, peakBin, f0, voicing, {}}, 3);
    for (float f : f0)
        EXPECT_FLOAT_EQ(f, (l.MinF0 + l.MaxF0) * 0.5f);
    for (float v : voicing)
        EXPECT_TRUE(v >= 0 && v <= 1);
}

// Frames with harmonic spectra at 12.8 bins, except frames first .. last at 16: all voiced by the
// spectral rules, each stretch at its own pitch.
struct TwoPitches {
    static constexpr int n = 24;
    const int first, last;
    const PitchLimits l = PitchLimits::For(513, 4.0f, 75);
    std::vector<float> spectra;
    std::vector<float> residues = std::vector<float>(std::size_t(n) * 75);
    std::vector<float> phases = std::vector<float>(std::size_t(n) * 75);
    std::vector<float> level = std::vector<float>(std::size_t(n), 1.0f);
    std::vector<std::int32_t> peakBin;
    std::vector<float> f0 = std::vector<float>(std::size_t(n) + 1, 4.0f); // a steady entropy
    std::vector<float> voicing = std::vector<float>(std::size_t(n), 0.0f);

    bool Other(int i) const { return i >= first && i <= last; }
    TwoPitches(int first, int last) : first(first), last(last)
    {
        for (int i = 0; i < n; ++i) {
            const double p = Other(i) ? 16.0 : 12.8;
            std::vector<std::pair<double, double>> peaks;
            for (int h = 1; h * p < 500; ++h)
                peaks.push_back({h * p, 1.0 / h});
            const auto row = Lobes(513, peaks);
            spectra.insert(spectra.end(), row.begin(), row.end());
            peakBin.push_back(std::int32_t(std::lround(p)));
        }
    }
    PitchFrames Frames() { return {n, spectra, residues, phases, level, peakBin, f0, voicing, {}}; }
};

TEST(EstimatePitch, FramesThatDoNotRepeatAtTheirPitchAreBridgedLikeUnvoicedOnes)
{
    TwoPitches plain(5, 14);
    EstimatePitch(plain.l, plain.Frames(), 3);
    for (int i = 0; i < TwoPitches::n; ++i)
        ASSERT_NE(plain.voicing[std::size_t(i)], 0.0f) << i;
    EXPECT_NEAR(plain.f0[10], 16.0f, 0.2f);

    // The test sees every voiced frame once, with its own pitch, and rejects the 16-bin stretch.
    TwoPitches tested(5, 14);
    std::mutex lock;
    std::vector<int> calls(TwoPitches::n, 0);
    std::vector<float> asked(TwoPitches::n, 0.0f);
    bool workersInRange = true;
    auto frames = tested.Frames();
    frames.Periodic = [&](int worker, int i, float pitch) {
        const std::lock_guard<std::mutex> hold(lock);
        workersInRange = workersInRange && worker >= 0 && worker < 3;
        ++calls[std::size_t(i)];
        asked[std::size_t(i)] = pitch;
        return !tested.Other(i);
    };
    EstimatePitch(tested.l, frames, 3);
    EXPECT_TRUE(workersInRange);
    for (int i = 0; i < TwoPitches::n; ++i) {
        EXPECT_EQ(calls[std::size_t(i)], 1) << i;
        EXPECT_NEAR(asked[std::size_t(i)], tested.Other(i) ? 16.0f : 12.8f, 0.2f) << i;
        if (tested.Other(i)) {
            EXPECT_EQ(tested.voicing[std::size_t(i)], 0.0f) << i;
        } else {
            EXPECT_EQ(tested.voicing[std::size_t(i)], plain.voicing[std::size_t(i)]) << i;
        }
        // The rejected frames take the pitch of the line between their voiced neighbours.
        EXPECT_NEAR(tested.f0[std::size_t(i)], 12.8f, 0.05f) << i;
    }
}

TEST(EstimatePitch, ShortAperiodicRunsBetweenPeriodicFramesKeepTheirVoicing)
{
    struct Case {
        int first, last; // frames the test rejects
        bool kept;
    };
    const Case cases[] = {
        {9, 15, true}, // 7 frames between accepted ones
        {9, 16, false}, // 8 frames
        {12, 12, true}, // a single frame
        {0, 2, false}, // at the start: nothing accepted before them
        {20, 23, false}, // at the end
        {0, 23, false}, // every frame: the segment has no voiced frame left
    };
    for (const Case c : cases) {
        TwoPitches t(99, 99); // one pitch throughout
        auto frames = t.Frames();
        frames.Periodic = [&](int, int i, float) { return i < c.first || i > c.last; };
        EstimatePitch(t.l, frames, 2);
        for (int i = 0; i < TwoPitches::n; ++i) {
            const bool rejected = i >= c.first && i <= c.last && !c.kept;
            EXPECT_EQ(t.voicing[std::size_t(i)] == 0, rejected) << c.first << ".." << c.last << ": frame " << i;
        }
        if (c.first == 0 && c.last == TwoPitches::n - 1) {
            for (float f : t.f0)
                EXPECT_FLOAT_EQ(f, (t.l.MinF0 + t.l.MaxF0) * 0.5f);
        }
    }
}

} // namespace
