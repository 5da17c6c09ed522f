// The three-dimensional view of the spectrum graph on a 1000 x 700 plot over the analysis of a
// 60 s recording at 44100 samples per second: the mesh (quick pass), the shaded surface (full
// pass), a standpoint animation (ten mesh steps and the final full picture), the picking of a
// surface point, and one mesh edge 400 000 pixels tall.

#include "bench/spectrum_scene.h"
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

struct Scene : vxbench::VoiceMinuteScene {
    Scene() : VoiceMinuteScene("spectrum_3d") {}
};

Scene& scene() { return vxbench::TheScene<Scene>(); }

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

int main(int argc, char** argv) { return vxbench::RunWidgetBenchmarks(argc, argv, vxbench::DropScene<Scene>); }
