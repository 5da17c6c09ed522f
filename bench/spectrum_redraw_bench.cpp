// Redraws of the spectrum graph on a 1000 x 700 plot over the analysis of a 60 s recording at
// 44100 samples per second (a gliding voiced tone over noise): the spectrogram, the noise part
// and the harmonic part in full, a scroll by 100 columns, and the time-amplitude lines at the
// deepest y zoom.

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
        dir = std::filesystem::temp_directory_path() / ("vx_spectrum_bench_" + std::to_string(::getpid()));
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

Scene& scene()
{
    static Scene s;
    return s;
}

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

int main(int argc, char** argv) { return vxbench::RunWidgetBenchmarks(argc, argv); }
