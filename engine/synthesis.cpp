// Synthesis: the edited harmonic-plus-noise model back into samples of the output buffer.
//
// The work is split in two passes. The first, sequential and cheap, walks frames 0..last and
// does all that depends on earlier frames: the fundamental's phase, the phase track of every
// harmonic, the contour values (spline evaluation is not thread-safe). The second renders the
// marked frames in parallel, each thread a contiguous run of frames with its own buffers; the
// half shared by two runs is finished by the launcher's thread afterwards, so the result does not
// depend on the split.

#include "engine/synthesis.h"

#include "engine/file_speech_edit.h"
#include "engine/parallel_frames.h"
#include "engine/signal_helpers.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/vector_clones.h"
#include "engine/wait_indicator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace vx {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The pitch at a fractional frame, linear between frames and held at the ends.
float PitchAt(const SynthesisFrames& f, float frame)
{
    const int n = f.Frames;
    if (frame < 0)
        frame = 0;
    else if (frame >= float(n))
        frame = float(n - 1);
    const int k = int(frame);
    const double t = double(frame) - k;
    return float((1.0 - t) * f.F0[std::size_t(k)] + t * f.F0[std::size_t(k) + 1]);
}

// The right half of the phase trace: Right - 1 samples after the centre (stored into the tables
// from index left + 1 when they are given) and one step more to the next centre, whose phase is
// returned. Used by the trace itself and by the bookkeeping pass, so both add the same numbers.
double TraceRight(const SynthesisFrames& doc, SampleIndex left, SampleIndex right, int frame, double scale,
                  float* sinTable, float* cosTable)
{
    const double hbo = doc.HalfBinOmega;
    double theta = 0;
    double pPrev = double(PitchAt(doc, float(frame))) * scale;
    // Angles gathered in chunks, their sines and cosines worked a chunk at a time.
    constexpr int kChunk = 64;
    double angles[kChunk];
    int pending = 0;
    SampleIndex at = left + 1;
    for (SampleIndex j = 1; j < right; ++j) {
        const double x = frame + double(j) / double(right);
        const double p = double(PitchAt(doc, float(x))) * scale;
        theta += (pPrev + p) * hbo;
        pPrev = p;
        if (sinTable != nullptr) {
            angles[pending++] = theta;
            if (pending == kChunk) {
                SinCos(angles, pending, sinTable + at, cosTable + at);
                at += pending;
                pending = 0;
            }
        }
    }
    if (pending > 0)
        SinCos(angles, pending, sinTable + at, cosTable + at);
    const double p = double(PitchAt(doc, float(frame + 1))) * scale;
    return theta + (pPrev + p) * hbo;
}

double WrapPhase(double phase) { return phase - kTwoPi * std::floor(phase / kTwoPi); }

// What the rendering pass needs of one frame, worked out by the bookkeeping pass.
struct FramePlan {
    SampleIndex pos = 0; // output position of the span's first sample
    SampleIndex left = 0;
    SampleIndex right = 0;
    double scale = 1;
    float f0 = 0; // scaled pitch in bins
    float gain = 1;
    int harmonics = 0;
    std::uint8_t flags = 0;
    bool harmonic = false;
    std::size_t store = 0; // first entry of this frame's phases and residues in the stores
};

// A small generator per frame, so that the noise does not depend on which thread renders it:
// a 64-bit linear congruential sequence (its high bits only), seeded by a mix of the frame index.
class FrameRandom {
public:
    explicit FrameRandom(std::uint64_t seed)
    {
        std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state_ = z ^ (z >> 31);
    }
    // Uniform in [0, 1): the top 52 bits of the state as the fraction of a number in [1, 2), less 1.
    double uniform()
    {
        state_ = Step(state_);
        return ToUniform(state_);
    }

    // The next n uniforms into out, as n calls of uniform() would give them: four runs of the
    // sequence side by side, each four steps ahead of the one before.
    [[gnu::always_inline]] void Fill(double* out, SampleIndex n)
    {
        if (n <= 0)
            return;
        using U4 = std::uint64_t __attribute__((vector_size(32)));
        U4 s;
        s[0] = Step(state_);
        for (int l = 1; l < 4; ++l)
            s[l] = Step(s[l - 1]);
        std::uint64_t last = state_;
        SampleIndex j = 0;
        for (; j + 4 <= n; j += 4) {
            const U4 bits = (s >> 12) | kOne;
            simd::StoreD4(out + j, simd::D4(bits) - 1.0); // the bits read as doubles
            last = s[3];
            s = s * kMul4 + kAdd4;
        }
        for (int l = 0; j + l < n; ++l) {
            out[j + l] = ToUniform(s[l]);
            last = s[l];
        }
        state_ = last;
    }

private:
    static constexpr std::uint64_t kMul = 6364136223846793005ull;
    static constexpr std::uint64_t kAdd = 1442695040888963407ull;
    // Four steps at once: s -> kMul4 s + kAdd4 (mod 2^64).
    static constexpr std::uint64_t kMul4 = kMul * kMul * kMul * kMul;
    static constexpr std::uint64_t kAdd4 = kAdd * (kMul * kMul * kMul + kMul * kMul + kMul + 1);
    static constexpr std::uint64_t kOne = 0x3FF0000000000000ull; // the bits of 1.0

    static std::uint64_t Step(std::uint64_t s) { return s * kMul + kAdd; }
    static double ToUniform(std::uint64_t s) { return std::bit_cast<double>((s >> 12) | kOne) - 1.0; }

    std::uint64_t state_;
};

// A noise band wanders in frequency within its own bin [lo, lo + omega), from the last sample
// back: a random start, then a random step per sample, summed four steps at a time. u holds
// span + 1 numbers of scratch.
VX_VECTOR_CLONES
void NoiseBandPhases(FrameRandom& random, double* u, SampleIndex span, double lo, double omega, double* ph)
{
    random.Fill(u, span + 1);
    double phase = u[0] * kTwoPi;
    SampleIndex j = 0;
    for (; j + 4 <= span; j += 4) {
        const double d1 = lo + u[j + 1] * omega;
        const double d2 = lo + u[j + 2] * omega;
        const double d3 = lo + u[j + 3] * omega;
        const double d4 = lo + u[j + 4] * omega;
        const double d12 = d1 + d2;
        ph[span - 1 - j] = phase + d1;
        ph[span - 2 - j] = phase + d12;
        ph[span - 3 - j] = phase + (d12 + d3);
        phase += d12 + (d3 + d4);
        ph[span - 4 - j] = phase;
    }
    for (; j < span; ++j) {
        phase += lo + u[j + 1] * omega;
        ph[span - 1 - j] = phase;
    }
}

// Buffers of one rendering thread, allocated once per run.
struct RenderArena {
    std::vector<float> frame;
    std::vector<float> carry;
    std::vector<float> seamIn; // weighted first half of the run's first frame
    std::vector<float> seamOut; // weighted second half of the run's last frame
    std::vector<float> sinTable; // the fundamental over the span
    std::vector<float> cosTable;
    std::vector<double> phases; // noise band phases over the span
    std::vector<double> uniforms; // a band's random numbers
    // The harmonics' amplitudes times cos and sin of their phases.
    std::vector<double> ampCos, ampSin;
    bool hasSeamIn = false;
    bool hasSeamOut = false;

    RenderArena(SampleIndex maxHalf, int maxHarm)
        : frame(std::size_t(2 * maxHalf)), carry(std::size_t(maxHalf)), seamIn(std::size_t(maxHalf)),
          seamOut(std::size_t(maxHalf)), sinTable(frame.size()), cosTable(frame.size()), phases(frame.size()),
          uniforms(frame.size() + 1), ampCos(std::size_t(std::max(maxHarm, 1))),
          ampSin(std::size_t(std::max(maxHarm, 1)))
    {
    }
};

// The harmonic sum over a span into out: the real part of sum_h (ampCos[h] + i ampSin[h]) z^(h+1),
// z the fundamental's unit rotation at each sample, by Horner's rule in double. Blocks of samples
// stay in registers across the harmonics; each sample's sum is worked the same way whatever the
// block and whatever the vector width, so the result does not depend on where a span starts or on
// the machine.
template <class T>
[[gnu::always_inline]] inline void UnitRotation(const float* cosTable, const float* sinTable, SampleIndex t, T& zr,
                                                T& zi)
{
    const double c = cosTable[t];
    const double sn = sinTable[t];
    const double norm = 1.0 / std::sqrt(c * c + sn * sn);
    zr = c * norm;
    zi = sn * norm;
}

// Blocks of Count vectors V from `from` on; returns where the blocks ended.
template <class V, int Count>
[[gnu::always_inline]] inline SampleIndex SumHarmonicBlocks(const float* cosTable, const float* sinTable,
                                                            SampleIndex from, SampleIndex span, int harmonics,
                                                            const double* ampCos, const double* ampSin, float* out)
{
    constexpr int kWidth = int(sizeof(V) / sizeof(double));
    constexpr int kBlock = kWidth * Count;
    SampleIndex t0 = from;
    for (; t0 + kBlock <= span; t0 += kBlock) {
        V zr[Count], zi[Count], pr[Count], pi[Count];
#pragma GCC unroll 8
        for (int c = 0; c < Count; ++c) {
            for (int l = 0; l < kWidth; ++l)
                UnitRotation(cosTable, sinTable, t0 + c * kWidth + l, zr[c][l], zi[c][l]);
            pr[c] = V{} + ampCos[harmonics - 1];
            pi[c] = V{} + ampSin[harmonics - 1];
        }
        for (int h = harmonics - 2; h >= 0; --h) {
            const double ar = ampCos[h];
            const double ai = ampSin[h];
#pragma GCC unroll 8
            for (int c = 0; c < Count; ++c) {
                const V r = pr[c] * zr[c] - pi[c] * zi[c] + ar;
                const V i = pr[c] * zi[c] + pi[c] * zr[c] + ai;
                pr[c] = r;
                pi[c] = i;
            }
        }
#pragma GCC unroll 8
        for (int c = 0; c < Count; ++c) {
            const V y = pr[c] * zr[c] - pi[c] * zi[c];
            for (int l = 0; l < kWidth; ++l)
                out[t0 + c * kWidth + l] = float(y[l]);
        }
    }
    return t0;
}

[[gnu::always_inline]] inline void SumHarmonicsTail(const float* cosTable, const float* sinTable, SampleIndex from,
                                                    SampleIndex span, int harmonics, const double* ampCos,
                                                    const double* ampSin, float* out)
{
    for (SampleIndex t = from; t < span; ++t) {
        double zr, zi;
        UnitRotation(cosTable, sinTable, t, zr, zi);
        double pr = ampCos[harmonics - 1];
        double pi = ampSin[harmonics - 1];
        for (int h = harmonics - 2; h >= 0; --h) {
            const double r = pr * zr - pi * zi + ampCos[h];
            const double i = pr * zi + pi * zr + ampSin[h];
            pr = r;
            pi = i;
        }
        out[t] = float(pr * zr - pi * zi);
    }
}

// Three vectors of four: enough independent chains to cover the latency of each step in the
// sixteen registers of AVX2.
VX_VECTOR_CLONES
void SumHarmonicsNarrow(const float* cosTable, const float* sinTable, SampleIndex span, int harmonics,
                        const double* ampCos, const double* ampSin, float* out)
{
    const SampleIndex t = SumHarmonicBlocks<simd::D4, 3>(cosTable, sinTable, 0, span, harmonics, ampCos, ampSin, out);
    SumHarmonicsTail(cosTable, sinTable, t, span, harmonics, ampCos, ampSin, out);
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// Six vectors of eight in the thirty-two registers of AVX-512.
using D8 = double __attribute__((vector_size(64)));

[[gnu::target("avx512f")]] void SumHarmonicsWide(const float* cosTable, const float* sinTable, SampleIndex span,
                                                 int harmonics, const double* ampCos, const double* ampSin, float* out)
{
    SampleIndex t = SumHarmonicBlocks<D8, 6>(cosTable, sinTable, 0, span, harmonics, ampCos, ampSin, out);
    t = SumHarmonicBlocks<D8, 1>(cosTable, sinTable, t, span, harmonics, ampCos, ampSin, out);
    SumHarmonicsTail(cosTable, sinTable, t, span, harmonics, ampCos, ampSin, out);
}

void SumHarmonicsInto(const float* cosTable, const float* sinTable, SampleIndex span, int harmonics,
                      const double* ampCos, const double* ampSin, float* out)
{
    static const bool wide = __builtin_cpu_supports("avx512f");
    if (wide)
        SumHarmonicsWide(cosTable, sinTable, span, harmonics, ampCos, ampSin, out);
    else
        SumHarmonicsNarrow(cosTable, sinTable, span, harmonics, ampCos, ampSin, out);
}
#else
void SumHarmonicsInto(const float* cosTable, const float* sinTable, SampleIndex span, int harmonics,
                      const double* ampCos, const double* ampSin, float* out)
{
    SumHarmonicsNarrow(cosTable, sinTable, span, harmonics, ampCos, ampSin, out);
}
#endif

struct SynthesisRun {
    const SynthesisFrames& doc;
    std::vector<FramePlan> plans;
    std::vector<float> phases; // per harmonic frame: the harmonics' phases at the centre
    std::vector<float> residues; // per harmonic frame: the residues read for its harmonics
    SampleIndex fade = 0;
    SampleIndex maxHalf = 1;
    int last = 0;

    std::span<std::uint8_t> pcm() const { return doc.Output; }
    std::span<const std::uint8_t> parentPcm() const { return doc.Recording; }
    std::span<const float> Row(std::span<const float> rows, int i) const
    {
        return rows.subspan(std::size_t(i) * std::size_t(doc.MaxHarm), std::size_t(doc.MaxHarm));
    }

    void Plan();
    void Render(int first, int end, RenderArena& arena);
    void RenderFrame(int i, RenderArena& arena);
};

// The residue and phase deviation of harmonic m at scale s, read from what the analysis stored
// for the frame (its first `stored` entries) and never beyond.
void ReadStored(std::span<const float> row, int stored, int m, double s, bool exact, float& value)
{
    if (stored <= 0) {
        value = 0;
        return;
    }
    if (exact) {
        value = row[std::size_t(std::min(m, stored) - 1)];
        return;
    }
    const double y = m * s;
    const int k = int(y);
    const double t = y - k;
    if (k <= 0)
        value = row[0];
    else if (k >= stored)
        value = row[std::size_t(stored) - 1];
    else
        value = float(row[std::size_t(k) - 1] + t * (double(row[std::size_t(k)]) - row[std::size_t(k) - 1]));
}

void SynthesisRun::Plan()
{
    const int n = doc.Frames;
    const int topBin = doc.NumBins - 1;
    // The fade before the first frame centre never reaches before the buffer or the segment.
    fade = doc.Fade;
    last = 0;
    for (int i = n - 1; i > 0; --i) {
        if (doc.Flags[std::size_t(i)] & (FrameSynthFirst | FrameSynthSecond)) {
            last = i;
            break;
        }
    }
    plans.assign(std::size_t(last) + 1, FramePlan{});
    auto harmonicsOf = [&](float f0) {
        return f0 > 0 && std::isfinite(f0) ? int(std::min<double>(double(topBin) / f0, doc.MaxHarm)) : 0;
    };
    // Each harmonic frame keeps as many entries as it has harmonics, in stores sized once.
    std::size_t entries = 0;
    for (int i = 0; i <= last; ++i) {
        const std::uint8_t f = doc.Flags[std::size_t(i)];
        if ((f & (FrameSynthFirst | FrameSynthSecond)) && (f & FrameVoiced))
            entries += std::size_t(harmonicsOf(float(double(PitchAt(doc, float(i))) * doc.Scale[std::size_t(i)])));
    }
    phases.assign(entries, 0.0f);
    residues.assign(entries, 0.0f);

    std::vector<double> track(std::size_t(doc.MaxHarm), 0.0);
    double phase = 0;
    double previous = 0;
    SampleIndex pos = doc.FrameSize / 2 - fade;
    std::size_t store = 0;
    maxHalf = fade;
    for (int i = 0; i <= last; ++i) {
        FramePlan& p = plans[std::size_t(i)];
        p.flags = doc.Flags[std::size_t(i)];
        p.pos = pos;
        p.left = i == 0 ? fade : plans[std::size_t(i) - 1].right;
        p.right = doc.FramePos[std::size_t(i) + 1] - doc.FramePos[std::size_t(i)];
        maxHalf = std::max(maxHalf, p.right);
        p.scale = doc.Scale[std::size_t(i)];
        const bool marked = p.flags & (FrameSynthFirst | FrameSynthSecond);
        p.harmonic = marked && (p.flags & FrameVoiced);

        const double dphi = phase - previous;
        previous = phase;
        double start = 0;
        if (p.harmonic) {
            start = double(PitchAt(doc, float(i))) * p.scale;
            phase += TraceRight(doc, p.left, p.right, i, p.scale, nullptr, nullptr);
        } else {
            start = double(doc.F0[std::size_t(i)]) * p.scale;
            phase +=
                (start + double(doc.F0[std::size_t(i) + 1]) * p.scale) * double(p.right) * double(doc.HalfBinOmega);
        }
        phase = WrapPhase(phase);
        p.f0 = float(start);

        const int k = harmonicsOf(p.f0);
        p.harmonics = k;
        // What the analysis stored for this frame's own pitch.
        const float own = doc.F0[std::size_t(i)];
        const int stored = own > 0 ? int(std::min<double>(double(topBin) / own, doc.MaxHarm)) : 0;
        const bool exact = p.scale == 1.0;
        std::span<const float> phaseRow = Row(doc.Phases, i);
        std::span<const float> residueRow = Row(doc.Residues, i);
        p.store = store;
        if (p.harmonic && store + std::size_t(k) > phases.size())
            throw std::logic_error("Synthesize: harmonic stores sized short");
        for (int m = 1; m <= k; ++m) {
            float ph = 0;
            ReadStored(phaseRow, stored, m, p.scale, exact, ph);
            double& t = track[std::size_t(m) - 1];
            t = std::remainder(t + double(ph) * p.scale + m * dphi, kTwoPi);
            if (p.harmonic) {
                float res = 0;
                ReadStored(residueRow, stored, m, p.scale, exact, res);
                phases[store + std::size_t(m) - 1] = float(t);
                residues[store + std::size_t(m) - 1] = res;
            }
        }
        if (p.harmonic)
            store += std::size_t(k);
        p.gain = doc.Gain[std::size_t(i)];
        pos += p.left;
    }
}

void SynthesisRun::RenderFrame(int i, RenderArena& arena)
{
    const FramePlan& p = plans[std::size_t(i)];
    const SampleIndex span = p.left + p.right;
    float* buf = arena.frame.data();
    std::fill(buf, buf + span, 0.0f);

    if (p.harmonic && p.harmonics > 0) {
        double advance = 0;
        double start = 0;
        TraceSynthesisPhase(doc, p.left, p.right, i, arena.sinTable, arena.cosTable, p.scale, advance, start);
        tBSpline2Func& envelope = doc.HarmEnvelopes[std::size_t(i)];
        for (int h = 0; h < p.harmonics; ++h) {
            const double level = envelope.Value(float((h + 1) * double(p.f0))) + residues[p.store + std::size_t(h)];
            const double a = double(float(std::exp(level)));
            const double phase = phases[p.store + std::size_t(h)];
            arena.ampCos[std::size_t(h)] = a * std::cos(phase);
            arena.ampSin[std::size_t(h)] = a * std::sin(phase);
        }
        SumHarmonicsInto(arena.cosTable.data(), arena.sinTable.data(), span, p.harmonics, arena.ampCos.data(),
                         arena.ampSin.data(), buf);
    }

    if (p.flags & FrameNoise) {
        tBSpline2Func& envelope = doc.NoiseEnvelopes[std::size_t(i)];
        FrameRandom random{std::uint64_t(i)};
        const float dc = float(std::exp(envelope.Value(0.0f)) * 0.5);
        for (SampleIndex t = 0; t < span; ++t)
            buf[t] += dc;
        const double omega = doc.NoiseBinOmega;
        double* ph = arena.phases.data();
        double* u = arena.uniforms.data();
        for (int k = 1; k <= doc.NoiseBands - 2; ++k) {
            const double lo = (k - 0.5) * omega;
            const double a = double(float(std::exp(envelope.Value(float(k * double(doc.BinRatio))))));
            NoiseBandPhases(random, u, span, lo, omega, ph);
            AddCosines(buf, ph, int(span), a);
        }
    }
}

void SynthesisRun::Render(int first, int end, RenderArena& arena)
{
    const int blockAlign = doc.BlockAlign;
    if (first == 0 && !(doc.Flags[0] & FrameOutputValid)) {
        // The recorded signal before the first centre fades out against the first half.
        SampleToFloat(parentPcm(), blockAlign, doc.SegStart + plans[0].pos, fade, arena.carry);
        for (SampleIndex t = 0; t < fade; ++t)
            arena.carry[std::size_t(t)] *= float(1.0 - (double(t) + 0.5) / double(fade));
    }
    for (int i = first; i < end; ++i) {
        const FramePlan& p = plans[std::size_t(i)];
        if (!(p.flags & (FrameSynthFirst | FrameSynthSecond)))
            continue;
        RenderFrame(i, arena);
        const float* buf = arena.frame.data();
        const double g = p.gain;
        if (p.flags & FrameSynthFirst) {
            const double l = double(p.left);
            if (i == first && first > 0) {
                for (SampleIndex t = 0; t < p.left; ++t)
                    arena.seamIn[std::size_t(t)] = float(g * ((double(t) + 0.5) / l) * buf[t]);
                arena.hasSeamIn = true;
            } else {
                for (SampleIndex t = 0; t < p.left; ++t)
                    arena.carry[std::size_t(t)] += float(g * ((double(t) + 0.5) / l) * buf[t]);
                WriteSamples(pcm(), blockAlign, p.pos, p.left, arena.carry);
            }
        }
        if (p.flags & FrameSynthSecond) {
            const double r = double(p.right);
            for (SampleIndex t = 0; t < p.right; ++t)
                arena.carry[std::size_t(t)] = float(g * (1.0 - (double(t) + 0.5) / r) * buf[p.left + t]);
            if (i == end - 1) {
                std::copy_n(arena.carry.begin(), p.right, arena.seamOut.begin());
                arena.hasSeamOut = true;
            }
        }
        WaitProgress.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

void TraceSynthesisPhase(const SynthesisFrames& doc, SampleIndex left, SampleIndex right, int frame,
                         std::span<float> sinTable, std::span<float> cosTable, double scale, double& phase,
                         double& start)
{
    const SampleIndex span = left + right;
    if (SampleIndex(sinTable.size()) < span || SampleIndex(cosTable.size()) < span)
        throw std::out_of_range("TraceSynthesisPhase: tables too short");
    const double hbo = doc.HalfBinOmega;
    start = double(PitchAt(doc, float(frame))) * scale;
    sinTable[std::size_t(left)] = 0.0f;
    cosTable[std::size_t(left)] = 1.0f;
    double theta = 0;
    double pPrev = start;
    // Angles gathered backwards from the end of a chunk, worked a chunk at a time.
    constexpr int kChunk = 64;
    double angles[kChunk];
    int pending = 0;
    for (SampleIndex j = 1; j <= left; ++j) {
        const double x = frame - double(j) / double(left);
        const double p = double(PitchAt(doc, float(x))) * scale;
        theta -= (pPrev + p) * hbo;
        pPrev = p;
        angles[kChunk - 1 - pending++] = theta;
        if (pending == kChunk || j == left) {
            const std::size_t at = std::size_t(left - j);
            SinCos(angles + (kChunk - pending), pending, sinTable.data() + at, cosTable.data() + at);
            pending = 0;
        }
    }
    phase += TraceRight(doc, left, right, frame, scale, sinTable.data(), cosTable.data());
}

void Synthesize(const SynthesisFrames& doc, int workers)
{
    SynthesisRun run{doc, {}, {}, {}, 0, 1, 0};
    run.Plan();
    const int last = run.last;

    // Runs of frames with about the same number of marked frames each.
    int marked = 0;
    for (const FramePlan& p : run.plans)
        if (p.flags & (FrameSynthFirst | FrameSynthSecond))
            ++marked;
    const int threads = std::clamp(marked / 8, 1, std::max(1, workers));
    std::vector<int> bounds{0};
    for (int i = 0, seen = 0; i < last && int(bounds.size()) < threads; ++i) {
        if (run.plans[std::size_t(i)].flags & (FrameSynthFirst | FrameSynthSecond))
            ++seen;
        if (seen * threads >= marked * int(bounds.size()))
            bounds.push_back(i + 1);
    }
    bounds.push_back(last + 1);
    const int runs = int(bounds.size()) - 1;

    const int blockAlign = doc.BlockAlign;
    if (run.plans[0].flags & FrameSynthFirst) {
        // Before the fade into the first frame the output is the recording; a longer fade of an
        // earlier run (a higher time scale there, or the slow play) may have left its samples.
        const SampleIndex bytes = run.plans[0].pos * blockAlign;
        const SampleIndex from = doc.SegStart * blockAlign;
        if (bytes > 0) {
            if (SampleIndex(doc.Output.size()) < bytes || SampleIndex(doc.Recording.size()) < from + bytes)
                throw std::out_of_range("Synthesize: head beyond the buffers");
            std::memcpy(doc.Output.data(), doc.Recording.data() + from, std::size_t(bytes));
        }
    }

    std::vector<RenderArena> arenas;
    arenas.reserve(std::size_t(runs));
    for (int t = 0; t < runs; ++t)
        arenas.emplace_back(run.maxHalf, doc.MaxHarm);
    ParallelFrames(
        runs, runs,
        [&](int, int t) { run.Render(bounds[std::size_t(t)], bounds[std::size_t(t) + 1], arenas[std::size_t(t)]); }, 1);

    // The halves shared by two runs.
    for (int t = 1; t < runs; ++t) {
        const FramePlan& p = run.plans[std::size_t(bounds[std::size_t(t)])];
        if (!arenas[std::size_t(t)].hasSeamIn)
            continue;
        std::vector<float>& sum = arenas[std::size_t(t)].seamIn;
        if (arenas[std::size_t(t) - 1].hasSeamOut)
            for (SampleIndex j = 0; j < p.left; ++j)
                sum[std::size_t(j)] = arenas[std::size_t(t) - 1].seamOut[std::size_t(j)] + sum[std::size_t(j)];
        WriteSamples(run.pcm(), blockAlign, p.pos, p.left, sum);
    }

    const int n = doc.Frames;
    const FramePlan& lastPlan = run.plans[std::size_t(last)];
    if (last == n - 1 && (lastPlan.flags & FrameSynthSecond)) {
        // The recorded signal comes back after the last centre, the output's end aligned with
        // the segment's end.
        std::vector<float>& carry = arenas.back().seamOut;
        const SampleIndex pos = lastPlan.pos + lastPlan.left;
        const SampleIndex hop = doc.Hop;
        std::vector<float> recorded(static_cast<std::size_t>(hop));
        const SampleIndex source = doc.SegStart + doc.SegLength - doc.OutputFrames + pos;
        SampleToFloat(run.parentPcm(), blockAlign, source, hop, recorded);
        for (SampleIndex t = 0; t < hop; ++t)
            carry[std::size_t(t)] += float((double(t) + 0.5) / double(hop) * recorded[std::size_t(t)]);
        WriteSamples(run.pcm(), blockAlign, pos, hop, carry);
        const SampleIndex from = (pos + hop) * blockAlign;
        const SampleIndex bytes = doc.OutputBytes - from;
        const SampleIndex end = (doc.SegStart + doc.SegLength) * blockAlign;
        if (bytes > 0) {
            if (SampleIndex(doc.Output.size()) < from + bytes || SampleIndex(doc.Recording.size()) < end)
                throw std::out_of_range("Synthesize: tail beyond the buffers");
            std::memcpy(doc.Output.data() + from, doc.Recording.data() + end - bytes, std::size_t(bytes));
        }
    }

    for (int i = 0; i <= last; ++i) {
        std::uint8_t& f = doc.Flags[std::size_t(i)];
        f = std::uint8_t((f | FrameOutputValid) & 0x3F);
    }
}

SynthesisFrames SynthesisFramesOf(tSpectrumSpeechEdit& doc, std::vector<double>& scale, std::vector<float>& gain)
{
    const int n = doc.AnalysisFrames;
    scale.resize(std::size_t(n));
    gain.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        scale[std::size_t(i)] = doc.PitchScale.GetScale(float(i));
        gain[std::size_t(i)] = float(doc.Gain.Value(float(i)));
    }
    SynthesisFrames f;
    f.Frames = n;
    f.FrameSize = doc.FrameSize;
    f.Hop = doc.Hop;
    f.NumBins = doc.NumBins;
    f.MaxHarm = doc.MaxHarm;
    f.NoiseBands = doc.NoiseBands;
    f.BinRatio = doc.BinRatio;
    f.HalfBinOmega = doc.HalfBinOmega;
    f.NoiseBinOmega = doc.NoiseBinOmega;
    // The fade before the first frame centre never reaches before the buffer or the segment.
    f.Fade =
        std::clamp<SampleIndex>(SampleIndex(std::nearbyint(doc.TimeScale.Value(0.0f) * doc.Hop)), 1, doc.FrameSize / 2);
    f.F0 = doc.F0;
    f.FramePos = doc.FramePos;
    f.Residues = doc.HarmResidues;
    f.Phases = doc.HarmPhases;
    f.HarmEnvelopes = doc.HarmEnvelopes;
    f.NoiseEnvelopes = doc.NoiseEnvelopes;
    f.Scale = scale;
    f.Gain = gain;
    f.Flags = doc.FrameFlags;
    f.Recording = {doc.Parent->Data, std::size_t(doc.Parent->DataSize)};
    f.BlockAlign = int(doc.blockAlign());
    f.SegStart = doc.SegStart;
    f.SegLength = doc.SegLength;
    f.Output = {doc.Data, std::size_t(doc.OutputCapacity() * doc.blockAlign())};
    f.OutputFrames = doc.FrameCount;
    f.OutputBytes = doc.DataSize;
    return f;
}

int tSpectrumSpeechEdit::Synthesis(tSpectrumSpeechEdit& doc)
{
    std::vector<double> scale;
    std::vector<float> gain;
    Synthesize(SynthesisFramesOf(doc, scale, gain), AnalysisThreads());
    doc.OutputValid = 1;
    CloseWaitIndicator();
    return 0;
}

} // namespace vx
