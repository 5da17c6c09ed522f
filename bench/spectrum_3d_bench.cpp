// The three-dimensional view of the spectrum graph on a 1000 x 700 plot over the analysis of a
// 60 s recording at 44100 samples per second: the mesh (quick pass), the shaded surface (full
// pass), a standpoint animation (ten mesh steps and the final full picture), the picking of a
// surface point, and one mesh edge 400 000 pixels tall.

#include "bench/widget_bench_main.h"
#include "editor/box_projection.h"
#include "editor/pixel_kit.h"
#include "editor/spectrum_graph.h"
#include "editor/tests/spectrum_graph_window.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::uint32_t kRate = 44100;

std::vector<double> Voice(std::size_t count)
{
    std::vector<double> x(count);
    double phase = 0;
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        const double f0 = 140 + 40 * std::sin(2 * M_PI * 0.3 * t);
        phase += 2 * M_PI * f0 / kRate;
        double v = 0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(h * phase) / h;
        seed = seed * 1664525u + 1013904223u;
        x[i] = 0.15 * v + (double(seed >> 8) / double(1u << 24) - 0.5) * 0.02;
    }
    return x;
}

struct Scene {
    vx::PlainMainWindow main;
    vx::ScopedMainWindow mainLink{&main};
    std::filesystem::path dir;
    std::unique_ptr<vx::test::SpectrumGraphWindow> w;

    Scene()
    {
        dir = std::filesystem::temp_directory_path() / ("vx_spectrum_3d_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto t0 = std::chrono::steady_clock::now();
        w = std::make_unique<vx::test::SpectrumGraphWindow>((dir / "voice.wav").string(), kRate,
                                                            Voice(std::size_t(60) * kRate), 1200, 850);
        const auto t1 = std::chrono::steady_clock::now();
        main.Children = {w.get()};
        main.Active = w.get();
        w->show();
        QApplication::processEvents();
        w->SetPlotSize(1000, 700);
        w->document->StartSpectralAnalysis();
        const auto t2 = std::chrono::steady_clock::now();
        std::fprintf(stderr, "analysis of 60 s: %.2f s, display spectra: %.2f s, %d frames, plot %d x %d\n",
                     std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                     w->document->AnalysisFrames, w->graph->PlotRight - w->graph->PlotLeft + 1,
                     w->graph->PlotBottom - w->graph->PlotTop);
    }
    ~Scene()
    {
        w.reset();
        std::filesystem::remove_all(dir);
    }
};

// Made on first use, destroyed while the application still exists (its caret is a widget).
std::unique_ptr<Scene>& sceneHolder()
{
    static std::unique_ptr<Scene> s;
    return s;
}

Scene& scene()
{
    if (!sceneHolder())
        sceneHolder() = std::make_unique<Scene>();
    return *sceneHolder();
}

vx::tSpectrumGraph* show3D()
{
    vx::tSpectrumGraph* g = scene().w->graph;
    g->SetViewMode(vx::vmAmplDB);
    g->SetViewMode(vx::vmSpectrogram);
    g->SetViewMode(vx::vm3D);
    g->SetXRange(0, g->FrameCount());
    g->SetPlotting(true);
    return g;
}

void BM_QuickPass(benchmark::State& state)
{
    vx::tSpectrumGraph* g = show3D();
    for (auto _ : state) {
        g->RefinePending = true;
        g->RedrawKind = vx::rkAll;
        g->Paint();
    }
    g->DropRefinement();
    state.counters["rows"] = g->RowCount;
}

void BM_FullShadedPass(benchmark::State& state)
{
    vx::tSpectrumGraph* g = show3D();
    g->DropRefinement();
    for (auto _ : state) {
        g->RefinePending = false;
        g->RedrawKind = vx::rkAll; // drawn at once, not in idle chunks
        g->Paint();
    }
}

void BM_StandpointAnimation(benchmark::State& state)
{
    vx::tSpectrumGraph* g = show3D();
    g->DropRefinement();
    int flip = 0;
    for (auto _ : state) {
        // The work of one standpoint change: ten mesh steps, each presented, then the full picture.
        const double a0 = flip ? 0.6154030942532006 : 0.5235988, e0 = flip ? 0.7853981633974483 : 0.87266463;
        const double a1 = flip ? 0.5235988 : 0.6154030942532006, e1 = flip ? 0.87266463 : 0.7853981633974483;
        flip = !flip;
        g->FastMode = true;
        for (int step = 1; step <= 10; ++step) {
            g->Azimuth = float(a0 + (a1 - a0) * step / 10);
            g->Elevation = float(e0 + (e1 - e0) * step / 10);
            g->RedrawKind = vx::rkAll;
            g->Paint();
            g->repaint();
        }
        g->FastMode = false;
        g->RefinePending = false;
        g->RedrawKind = vx::rkAll;
        g->Paint();
        g->DropRefinement();
    }
}

void BM_PickSurfacePoint(benchmark::State& state)
{
    vx::tSpectrumGraph* g = show3D();
    g->DropRefinement();
    const vx::TBoxPoint c = vx::TimeToScreen3D(g->Box3D, double(g->FirstVisible + g->VisibleCount / 2));
    for (auto _ : state) {
        float f, b;
        vx::SampleIndex s;
        benchmark::DoNotOptimize(g->PickSurfacePoint(c.x, c.y - 100, f, b, s));
    }
}

void BM_Edge400000(benchmark::State& state)
{
    std::vector<std::int32_t> tops(2000, 700);
    const vx::TColumnClip clip{0, 2000, tops.data()};
    long pixels = 0;
    for (auto _ : state) {
        vx::TSurfaceEdge e;
        vx::InitEdge(e, 500, -200000, 0, 510, 200000, 255);
        vx::DrawShadedEdge(e, clip, [&](int, int, int) { ++pixels; });
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["pixels"] = double(pixels) / double(state.iterations());
}

BENCHMARK(BM_QuickPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullShadedPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandpointAnimation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickSurfacePoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Edge400000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::RunWidgetBenchmarks(argc, argv, [] { sceneHolder().reset(); });
}
