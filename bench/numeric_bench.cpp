// Speed of the engine's numeric building blocks: the Hartley transform (beside FFTW's discrete
// Hartley transform of the same size), spline evaluation and the adaptive envelope fit.

#include "engine/bspline.h"
#include "engine/hartley.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#ifdef VX_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pick(-1, 1);
    std::vector<float> x(n);
    for (auto& v : x)
        v = pick(rng);
    return x;
}

void BM_Hartley(benchmark::State& state)
{
    const int n = int(state.range(0));
    vx::thartly transform(n);
    const std::vector<float> x = Noise(n, 1);
    std::vector<float> out(n);
    for (auto _ : state) {
        transform.Transform(x, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Hartley)->RangeMultiplier(2)->Range(256, 4096);

#ifdef VX_HAVE_FFTW
void BM_FftwDht(benchmark::State& state)
{
    const int n = int(state.range(0));
    float* in = fftwf_alloc_real(n);
    float* out = fftwf_alloc_real(n);
    fftwf_plan plan = fftwf_plan_r2r_1d(n, in, out, FFTW_DHT, FFTW_MEASURE);
    const std::vector<float> x = Noise(n, 1);
    std::copy(x.begin(), x.end(), in);

    // Same transform, same scale: check once that the two agree before timing.
    fftwf_execute(plan);
    vx::thartly transform(n);
    std::vector<float> ours(n);
    transform.Transform(x, ours);
    for (int k = 0; k < n; ++k) {
        if (std::fabs(ours[k] - out[k]) > 1e-6f * float(n)) {
            state.SkipWithError("FFTW and thartly disagree");
            break;
        }
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwDht)->RangeMultiplier(2)->Range(256, 4096);
#endif

// An envelope-like spline over 513 bins.
vx::tBSpline2Func Envelope(int intervals)
{
    vx::tBSpline2Func s;
    s.SetUniform(intervals, 0, 512);
    for (int i = 0; i < s.ValueCount; ++i)
        s.Values[i] = float(-6 + 3 * std::sin(0.7 * i));
    s.Update();
    return s;
}

// Sampling at increasing positions, as synthesis and display do: the interval hint walks forward.
void BM_SplineValueSweep(benchmark::State& state)
{
    vx::tBSpline2Func s = Envelope(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        for (int bin = 0; bin <= 512; ++bin)
            sum += s.Value(float(bin));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 513);
}
BENCHMARK(BM_SplineValueSweep)->Arg(18)->Arg(64);

// Positions in random order: every search may start again from the first interval.
void BM_SplineValueRandom(benchmark::State& state)
{
    vx::tBSpline2Func s = Envelope(int(state.range(0)));
    std::vector<float> xs = Noise(513, 2);
    for (auto& x : xs)
        x = (x + 1) * 256;
    for (auto _ : state) {
        double sum = 0;
        for (float x : xs)
            sum += s.Value(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 513);
}
BENCHMARK(BM_SplineValueRandom)->Arg(18)->Arg(64);

// The harmonic envelope fit of one analysis frame: 513 bins of a noisy log spectrum with two
// formant-like peaks, weighted (y + 14) / 2, on a uniform start.
void BM_AdaptiveFit513(benchmark::State& state)
{
    const int intervals = int(state.range(0));
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0, 0.4f);
    std::vector<float> xs(513), ys(513), ws(513);
    for (int i = 0; i < 513; ++i) {
        xs[i] = float(i);
        const double peaks = 4 * std::exp(-std::pow((i - 60) / 10.0, 2)) + 3 * std::exp(-std::pow((i - 190) / 18.0, 2));
        ys[i] = std::max(-11.09034f, float(-8 - 0.004 * i + peaks) + noise(rng));
        ws[i] = (ys[i] + 14) / 2;
    }
    std::vector<float> work(513);
    vx::tBSpline2Func s;
    for (auto _ : state) {
        work = ys;
        s.SetUniform(intervals, 0, 512);
        s.AdaptiveFit(xs, work, ws);
        benchmark::DoNotOptimize(s.Values.data());
    }
}
BENCHMARK(BM_AdaptiveFit513)->Arg(18)->Arg(25);

} // namespace
