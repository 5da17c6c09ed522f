/*
 * Fits the pitch's harmonics to the recording around each analysis-frame centre and models what is
 * left over as noise, filling the caller's arrays. FrameEstimation checks every array size once.
 * Run gives each worker its own FrameWorkspace and sends every frame through Frame, which takes
 * either the voiced path (Harmonics, then Noise on the residual) or the unvoiced one. Harmonics
 * stores each frame's fundamental phase advance and absolute harmonic phases. Only after all
 * frames are done does LinkPhases walk them in order, because each frame's deviation depends on
 * the frame before.
 */
#include "engine/estimate_frames.h"

#include "engine/file_speech_edit.h"
#include "engine/harmonic_estimation.h"
#include "engine/parallel_frames.h"
#include "engine/signal_helpers.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/wait_indicator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vx {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Scratch of one worker, allocated once per run.
struct FrameWorkspace {
    std::vector<float> signal; // fit window, then the residual; the middle N2 are the noise window
    std::vector<float> envelope; // LevelEnvelope
    std::vector<float> sinTables; // MaxHarm tables of `size` floats
    std::vector<float> cosTables;
    std::vector<float> amplitude; // R: spectral magnitude, then log amplitude per harmonic
    std::vector<std::uint8_t> order;
    std::vector<float> noise; // N2
    std::vector<float> values; // NoiseBands envelope points
    std::vector<float> weights;
    thartly transform;

    FrameWorkspace(int size, int maxHarm, int noiseSize, int bands)
        : signal(std::size_t(size)), envelope(std::size_t(size)), sinTables(std::size_t(size) * std::size_t(maxHarm)),
          cosTables(sinTables.size()), amplitude(std::size_t(maxHarm)), order(std::size_t(maxHarm)),
          noise(std::size_t(noiseSize)), values(std::size_t(bands)), weights(std::size_t(bands)), transform(noiseSize)
    {
    }
};

class FrameEstimation {
public:
    explicit FrameEstimation(const HarmonicFrames& frames)
        : f_(frames), level_(frames.Level), voicing_(frames.Voicing), n_(frames.Frames), l2_(frames.LongestPeriod()),
          size_(2 * l2_), n2_(frames.NoiseSize), kaiser_(KaiserWindow(n2_)), xs_(std::size_t(frames.NoiseBands)),
          advance_(std::size_t(n_)), harmonics_(std::size_t(n_)), pcm_(frames.Pcm), pitch_{frames.F0, n_}
    {
        // True when an array of rows of `width` holds fewer than n rows.
        const auto rows = [&](std::size_t size, int width) { return size < std::size_t(n_) * std::size_t(width); };
        if (level_.size() < std::size_t(n_) || voicing_.size() < std::size_t(n_))
            throw std::out_of_range("EstimateFrames: level or voicing too short");
        if (frames.F0.size() < std::size_t(n_) + 1 || frames.Flags.size() < std::size_t(n_) ||
            rows(frames.Spectra.size(), frames.NumBins) || rows(frames.Residues.size(), frames.MaxHarm) ||
            rows(frames.Phases.size(), frames.MaxHarm) || frames.HarmEnvelopes.size() < std::size_t(n_) ||
            frames.NoiseEnvelopes.size() < std::size_t(n_))
            throw std::out_of_range("EstimateFrames: frame arrays too short");
        // Requires n2_/2 < l2_, so that the middle noise window stays inside the 2 * l2_ buffer.
        // It also requires Hop < l2_ and l2_ <= FrameSize / 2.
        if (n2_ / 2 >= l2_ || frames.Hop >= l2_ || l2_ > frames.FrameSize / 2)
            throw std::logic_error("EstimateFrames: fit buffer does not cover the hop");
        for (int b = 0; b < frames.NoiseBands; ++b)
            xs_[std::size_t(b)] = float(b) * frames.BinRatio;
    }

    void Run(int workers)
    {
        // One FrameWorkspace per worker, indexed by the worker number that ParallelFrames passes,
        // so no two threads share scratch. reserve keeps emplace_back from reallocating.
        workers = std::max(1, workers);
        std::vector<FrameWorkspace> spaces;
        spaces.reserve(std::size_t(workers));
        for (int w = 0; w < workers; ++w)
            spaces.emplace_back(size_, f_.MaxHarm, n2_, f_.NoiseBands);
        ParallelFrames(n_, workers, [&](int worker, int i) { Frame(i, spaces[std::size_t(worker)]); });
        LinkPhases();
    }

private:
    const HarmonicFrames& f_;
    std::span<const float> level_;
    std::span<const float> voicing_;
    const int n_;
    const int l2_; // longest period; index l2_ of the buffers is the frame centre
    const int size_; // 2 * l2_
    const int n2_;
    const std::vector<float> kaiser_;
    std::vector<float> xs_; // noise bin b in bins of the frame transform
    std::vector<double> advance_; // fundamental's phase advance from each centre to the next
    std::vector<int> harmonics_; // K of each frame
    std::span<const std::uint8_t> pcm_;
    PitchContour pitch_;

    std::span<float> ResidueRow(int i) const
    {
        return f_.Residues.subspan(std::size_t(i) * std::size_t(f_.MaxHarm), std::size_t(f_.MaxHarm));
    }
    std::span<float> PhaseRow(int i) const
    {
        return f_.Phases.subspan(std::size_t(i) * std::size_t(f_.MaxHarm), std::size_t(f_.MaxHarm));
    }

    // Recorded samples whose buffer index `at` lies `at - l2_` samples from frame i's centre.
    void Load(int i, int at, int count, FrameWorkspace& w) const
    {
        // For example, SegStart 1000, Hop 80 and FrameSize 512 put frame 2's centre at 1416; with
        // l2_ = 128, buffer index 100 reads sample 1388.
        const SampleIndex centre = f_.SegStart + SampleIndex(i) * f_.Hop + f_.FrameSize / 2;
        SampleToFloat(pcm_, f_.BlockAlign, centre + (at - l2_), count,
                      std::span<float>(w.signal).subspan(std::size_t(at), std::size_t(count)));
    }

    void Frame(int i, FrameWorkspace& w)
    {
        const float f0 = f_.F0[std::size_t(i)];
        // The truncated count of harmonics up to the top bin. NumBins 257 and f0 12.5 bins give
        // 256 / 12.5 = 20.48, so k = 20 when MaxHarm allows. A zero, negative or non-finite pitch
        // leaves k = 0 and the frame unvoiced.
        int k = 0;
        if (f0 > 0 && std::isfinite(f0)) // octave correction can leave the pitch range: K stays <= MaxHarm
            k = int(std::min<double>(double(f_.NumBins - 1) / f0, f_.MaxHarm));
        harmonics_[std::size_t(i)] = k;
        const float voicing = voicing_[std::size_t(i)];
        std::uint8_t flags = 0;
        // Clearing the buffer and both rows means that samples outside the loaded window read as
        // zero, and harmonics past k keep a phase and residue of 0.
        std::fill(w.signal.begin(), w.signal.end(), 0.0f);
        const auto residues = ResidueRow(i);
        const auto phases = PhaseRow(i);
        std::fill(residues.begin(), residues.end(), 0.0f);
        std::fill(phases.begin(), phases.end(), 0.0f);
        tBSpline2Func& harmEnvelope = f_.HarmEnvelopes[std::size_t(i)];

        if (voicing != 0 && k > 0) {
            flags |= FrameVoiced;
            Harmonics(i, k, voicing, w);
        } else {
            // Unvoiced frames still carry the fundamental's phase forward. (F0[i] + F0[i+1]) * Hop
            // * pi / N is the mean pitch of the two ends times the hop, in radians. Only the noise
            // window is loaded.
            advance_[std::size_t(i)] = (double(f_.F0[std::size_t(i)]) + double(f_.F0[std::size_t(i) + 1])) *
                                       double(f_.Hop) * double(f_.HalfBinOmega);
            std::fill(harmEnvelope.Values.begin(), harmEnvelope.Values.end(), LogAmpFloor);
            harmEnvelope.Update();
            Load(i, l2_ - n2_ / 2, n2_, w);
        }

        tBSpline2Func& noiseEnvelope = f_.NoiseEnvelopes[std::size_t(i)];
        // Exactly 1 means fully voiced: no noise is fitted and the frame gets no FrameNoise flag.
        if (voicing == 1.0f) {
            std::fill(noiseEnvelope.Values.begin(), noiseEnvelope.Values.end(), LogAmpFloor);
            noiseEnvelope.Update();
        } else {
            flags |= FrameNoise;
            Noise(noiseEnvelope, w);
        }
        f_.Flags[std::size_t(i)] = flags;
        WaitProgress += 55;
    }

    void Harmonics(int i, int k, float voicing, FrameWorkspace& w)
    {
        const float f0 = f_.F0[std::size_t(i)];
        const int top = f_.NumBins - 1;
        const std::size_t stride = std::size_t(size_);
        double advance = 0;
        // Returns the fit window and writes the fundamental's advance to the next centre. The
        // tables for all k harmonics are then built over that window, weighted by the level
        // envelope.
        const FitWindow win = TraceFundamentalPhase(f_.Hop, l2_, i, 1.0 / f_.Hop, pitch_, f_.HalfBinOmega,
                                                    std::span<float>(w.sinTables.data(), stride),
                                                    std::span<float>(w.cosTables.data(), stride), advance);
        advance_[std::size_t(i)] = advance;
        Load(i, win.Start, win.Length, w);
        const float level = level_[std::size_t(i)];
        FillLevelEnvelope(w.envelope, win, l2_, level, level_[std::size_t(i > 0 ? i - 1 : i)],
                          level_[std::size_t(i + 1 < n_ ? i + 1 : i)], f_.Hop);
        const int last = win.Start + win.Length - 1;
        HarmonicTablesFast(w.sinTables.data(), w.cosTables.data(), stride, k, win.Start, last, w.envelope.data());

        // Strongest harmonics first, so that each fit sees the residual of the stronger ones.
        auto& r = w.amplitude;
        const auto spectrum = f_.Spectra.subspan(std::size_t(i) * std::size_t(f_.NumBins), std::size_t(f_.NumBins));
        for (int h = 0; h < k; ++h) {
            const int bin = std::min(int(std::nearbyint(float(h + 1) * f0)), top);
            const float magnitude = spectrum[std::size_t(bin)];
            // NaN becomes -1 so that the comparator below stays a strict ordering; such a harmonic
            // then sorts after any non-negative magnitude.
            r[std::size_t(h)] = std::isnan(magnitude) ? -1.0f : magnitude;
            w.order[std::size_t(h)] = std::uint8_t(h);
        }
        // Equal magnitudes (harmonics past the top bin share one) go lowest harmonic first: a total
        // order, so any sort gives the same sequence.
        auto& order = w.order;
        std::sort(order.begin(), order.begin() + k,
                  [&](std::uint8_t a, std::uint8_t b) { return r[a] > r[b] || (r[a] == r[b] && a < b); });

        const auto phases = PhaseRow(i);
        const double topBin = 0.95 * top;
        const double levelSq = double(level) * level;
        // Each harmonic's subtraction shares its pass with the next one's fit.
        const float* lastU = nullptr;
        const float* lastV = nullptr;
        HarmonicFit lastFit;
        for (int o = 0; o < k; ++o) {
            const int h = order[std::size_t(o)];
            const float* u = w.cosTables.data() + std::size_t(h) * stride;
            const float* v = w.sinTables.data() + std::size_t(h) * stride;
            // The first fit reads the loaded signal. Each later call removes the previous harmonic
            // and fits the next one in the same pass. The last harmonic is removed after the loop,
            // which leaves the residual that Noise reads.
            HarmonicFit fit = o == 0 ? FitHarmonic(w.signal.data(), u, v, win.Start, win.Length)
                                     : SubtractAndFit(w.signal.data(), lastU, lastV, lastFit.A, lastFit.B, u, v,
                                                      win.Start, win.Length);
            const double fh = double(h + 1) * f0;
            if (fh > topBin) {
                // A linear fade from 1 at 0.95 of the top bin down to 0 at the top bin. With top =
                // 256, topBin is 243.2, and a harmonic at 250 bins keeps 1 - 6.8 / 12.8 ≈ 0.47 of
                // its amplitude.
                const double taper = 1.0 - (fh - topBin) / (top - topBin);
                fit.A *= taper;
                fit.B *= taper;
            }
            fit.A *= voicing;
            fit.B *= voicing;
            // A near-zero A, negative ones included, is set to +2.27e-06. This keeps B / A finite
            // for atan, so such a harmonic's phase comes out near ±pi/2.
            if (std::fabs(fit.A) < 2.27e-06)
                fit.A = 2.27e-06;
            const double power = (fit.A * fit.A + fit.B * fit.B) * levelSq;
            // Half the log of the power is the log amplitude; the floor keeps the log finite when
            // both terms are zero.
            r[std::size_t(h)] = float(0.5 * std::log(std::max(power, 1e-300)));
            double phi = std::atan(fit.B / fit.A);
            // atan only covers (-pi/2, pi/2); adding pi for a negative A gives the full-circle
            // angle, in (-pi/2, 3pi/2).
            if (fit.A < 0)
                phi += std::numbers::pi;
            phases[std::size_t(h)] = float(phi); // absolute for now; LinkPhases makes it a deviation
            lastU = u;
            lastV = v;
            lastFit = fit;
        }
        if (k > 0)
            SubtractHarmonic(w.signal.data(), lastU, lastV, win.Start, win.Length, lastFit.A, lastFit.B);

        tBSpline2Func& envelope = f_.HarmEnvelopes[std::size_t(i)];
        HarmonicEnvelopePoints(std::span<const float>(r.data(), std::size_t(k)), k, f0, xs_, w.values, w.weights);
        envelope.AdaptiveFit(xs_, w.values, w.weights);
        ClampValues(envelope, LogAmpFloor, 0.0f);
        const auto residues = ResidueRow(i);
        // Each harmonic's log amplitude minus the smoothed envelope at its frequency, so envelope
        // plus residue gives back the fitted value.
        for (int h = 0; h < k; ++h)
            residues[std::size_t(h)] = float(r[std::size_t(h)] - envelope.Value(float(h + 1) * f0));
    }

    void Noise(tBSpline2Func& envelope, FrameWorkspace& w)
    {
        // The middle n2_ samples around the centre. In a voiced frame they are what Harmonics left
        // after subtracting every fitted harmonic; in an unvoiced frame they are the raw samples
        // that Load put there.
        const float* window = w.signal.data() + (l2_ - n2_ / 2);
        for (int j = 0; j < n2_; ++j)
            w.noise[std::size_t(j)] = window[j] * kaiser_[std::size_t(j)];
        // Kaiser-weighted, transformed in place, reduced to NoiseBands log values at the xs_
        // positions, then fitted without weights.
        w.transform.Transform(w.noise, w.noise);
        NoiseLogSpectrum(w.noise, f_.NoiseBands, w.values);
        envelope.AdaptiveFit(xs_, w.values);
        ClampValues(envelope, LogAmpFloor, 0.0f);
    }

    // The running fundamental phase and each harmonic's last phase, frame by frame: the stored
    // phase of a harmonic is its deviation from what the previous frame and the pitch predict.
    void LinkPhases()
    {
        std::vector<double> track(std::size_t(f_.MaxHarm), 0.0);
        double phase = 0;
        double previous = 0;
        for (int i = 0; i < n_; ++i) {
            // At frame i, dphi equals advance[i-1] up to whole turns, and 0 at frame 0. Wrapping
            // phase into [0, 2pi) only shifts it by whole turns, and these stay whole turns once
            // multiplied by h + 1.
            const double dphi = phase - previous;
            previous = phase;
            phase += advance_[std::size_t(i)];
            phase -= kTwoPi * std::floor(phase / kTwoPi);
            const int k = harmonics_[std::size_t(i)];
            // An unvoiced frame has no measured phases. Each of its k tracks moves on by the
            // predicted advance and is kept in [-pi, pi]; tracks past k stay as they are.
            if (!(f_.Flags[std::size_t(i)] & FrameVoiced)) {
                for (int h = 0; h < k; ++h)
                    track[std::size_t(h)] = std::remainder(track[std::size_t(h)] + (h + 1) * dphi, kTwoPi);
                continue;
            }
            const auto row = PhaseRow(i).first(std::size_t(k));
            for (int h = 0; h < k; ++h) {
                const double phi = row[std::size_t(h)];
                // The stored value becomes the deviation from the track plus (h + 1) * dphi. The
                // track then takes the absolute phase measured here, for use by the next frame.
                row[std::size_t(h)] = float(PhaseDeviation(phi, track[std::size_t(h)] + (h + 1) * dphi));
                track[std::size_t(h)] = phi;
            }
            UnwrapAcrossHarmonics(row);
        }
    }
};

} // namespace

// For example, N = 512 and MinF0 = 4 bins give 128 samples, and so fit buffers of 256.
int HarmonicFrames::LongestPeriod() const { return int(std::ceil(FrameSize / double(MinF0))); }

HarmonicFrames HarmonicFramesOf(tSpectrumSpeechEdit& doc, std::span<const float> level, std::span<const float> voicing)
{
    HarmonicFrames f;
    f.Frames = doc.AnalysisFrames;
    f.FrameSize = doc.FrameSize;
    f.Hop = doc.Hop;
    f.NumBins = doc.NumBins;
    f.MaxHarm = doc.MaxHarm;
    f.NoiseSize = doc.NoiseSize();
    f.NoiseBands = doc.NoiseBands;
    f.BinRatio = doc.BinRatio;
    f.MinF0 = doc.MinF0;
    f.HalfBinOmega = doc.HalfBinOmega;
    f.Pcm = {doc.Parent->Data, std::size_t(doc.Parent->DataSize)};
    f.BlockAlign = int(doc.blockAlign());
    f.SegStart = doc.SegStart;
    f.F0 = doc.F0;
    f.Spectra = doc.Spectra;
    f.Level = level;
    f.Voicing = voicing;
    f.Flags = doc.FrameFlags;
    f.Residues = doc.HarmResidues;
    f.Phases = doc.HarmPhases;
    f.HarmEnvelopes = doc.HarmEnvelopes;
    f.NoiseEnvelopes = doc.NoiseEnvelopes;
    return f;
}

// The constructor throws before any frame is touched when an array is too short or the sizes break
// the buffer rule; Run then writes every frame.
void EstimateFrames(const HarmonicFrames& frames, int workers) { FrameEstimation(frames).Run(workers); }

} // namespace vx
