// Redraws of the spectrum graph on a 1000 x 700 plot over the analysis of a 60 s recording at
// 44100 samples per second (a gliding voiced tone over noise): the spectrogram, the noise part
// and the harmonic part in full, a scroll by 100 columns, and the time-amplitude lines at the
// deepest y zoom.

#include "bench/spectrum_scene.h"
#include "bench/widget_bench_main.h"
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
    Scene() : VoiceMinuteScene("spectrum") {}
};

Scene& scene() { return vxbench::TheScene<Scene>(); }

vx::tSpectrumGraph* show(std::uint8_t content, std::uint8_t plane)
{
    vx::tSpectrumGraph* g = scene().w->graph;
    g->SetViewMode(vx::vmAmplDB);
    g->SetViewMode(content);
    g->SetViewMode(plane);
    g->SetXRange(0, g->FrameCount());
    g->SetPlotting(true);
    return g;
}

void fullRedraw(benchmark::State& state, std::uint8_t content, std::uint8_t plane)
{
    vx::tSpectrumGraph* g = show(content, plane);
    for (auto _ : state) {
        g->RedrawKind = vx::rkData; // every plot column, presented
        g->Paint();
    }
    state.counters["rows"] = g->RowCount;
    state.counters["samples/column"] = double(g->SamplesPerPixel);
}

void BM_Spectrogram(benchmark::State& state) { fullRedraw(state, vx::vmSpectrogram, vx::vmTimeFreq); }
void BM_NoisePart(benchmark::State& state) { fullRedraw(state, vx::vmNoisePart, vx::vmTimeFreq); }
void BM_HarmonicPart(benchmark::State& state) { fullRedraw(state, vx::vmHarmonicPart, vx::vmTimeFreq); }

// A quarter of the recording shown, scrolled back and forth by 100 columns.
void BM_SpectrogramScroll100(benchmark::State& state)
{
    vx::tSpectrumGraph* g = show(vx::vmSpectrogram, vx::vmTimeFreq);
    g->SetXRange(g->FrameCount() / 3, g->FrameCount() / 4);
    g->SetPlotting(true);
    int dir = 1;
    for (auto _ : state) {
        g->SetXRange(g->FirstVisible + dir * 100 * g->SamplesPerPixel, g->VisibleCount);
        g->SetPlotting(true);
        dir = -dir;
    }
}

void BM_TimeAmplitudeDeepestZoom(benchmark::State& state)
{
    vx::tSpectrumGraph* g = show(vx::vmSpectrogram, vx::vmTimeAmpl);
    g->SetYRange(40, 40 + vx::kFullScaleDB / 1024);
    g->SetPlotting(true);
    for (auto _ : state) {
        g->RedrawKind = vx::rkData;
        g->Paint();
    }
    state.counters["y span dB"] = g->YAxis().Max() - g->YAxis().Min();
}

BENCHMARK(BM_Spectrogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoisePart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarmonicPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrogramScroll100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeAmplitudeDeepestZoom)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return vxbench::RunWidgetBenchmarks(argc, argv, vxbench::DropScene<Scene>); }
