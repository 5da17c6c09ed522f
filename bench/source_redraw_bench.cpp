// Redraw of a full-width waveform view of a generated 1 GiB 16-bit file (VX_BENCH_REDRAW_MB to
// change the size) in a source window: the whole file from the envelope table, as the window
// draws it, beside the same picture from the samples and a zoomed view of ten seconds.

#include "bench/big_wave.h"
#include "bench/widget_bench_main.h"
#include "editor/source_form.h"
#include "editor/source_graph.h"
#include "engine/file_speech_edit.h"
#include "engine/wave_format.h"
#include "platform/mdi.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// A swelling tone with noise.
std::vector<std::int16_t> SwellBlock()
{
    std::vector<std::int16_t> block(vxbench::kBigWaveRate * 4);
    std::mt19937 gen(1);
    std::uniform_int_distribution<int> noise(-800, 800);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const double t = double(i) / vxbench::kBigWaveRate;
        const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
        block[i] = std::int16_t(std::lround(24000 * swell * std::sin(2 * M_PI * 150 * t)) + noise(gen));
    }
    return block;
}

constexpr std::uint32_t kRate = vxbench::kBigWaveRate;

// A maximized source window, 1600 pixels wide, over the scanned file.
struct Scene {
    vxbench::BigWave wave{"vx_redraw_bench", "VX_BENCH_REDRAW_MB", SwellBlock()};
    plat::MdiArea area;
    vx::TSourceForm* form = nullptr;

    Scene()
    {
        auto* doc = new vx::tFileSpeechEdit(wave.path());
        doc->StartScan(0, doc->DataSize, false);
        area.resize(1600, 700);
        area.show();
        form = new vx::TSourceForm(doc);
        area.addChild(form);
        QApplication::processEvents();
    }
};

// Made on first use and ended by main while the application object still exists (widgets must
// go before it), which also removes the generated file.
std::unique_ptr<Scene> theScene;

Scene& scene()
{
    if (!theScene)
        theScene = std::make_unique<Scene>();
    return *theScene;
}

void redraw(benchmark::State& state, vx::TWaveSource source, vx::SampleIndex first, vx::SampleIndex count)
{
    Scene& s = scene();
    vx::tSourceGraph* g = s.form->SourceGraph();
    g->WaveSource = source;
    g->SetXRange(first, count);
    g->RedrawKind = vx::rkAll;
    g->Repaint();
    for (auto _ : state) {
        g->RedrawKind = vx::rkData; // every plot column, presented
        g->Paint();
    }
    state.counters["columns"] = double(g->PlotRight - g->PlotLeft);
    state.counters["samples/column"] = double(g->SamplesPerPixel);
    state.counters["envelope"] = g->EnvelopeMode() ? 1 : 0;
}

void BM_RedrawWholeFile(benchmark::State& state)
{
    redraw(state, vx::TWaveSource::Auto, 0, scene().form->Document->FrameCount);
}

void BM_RedrawWholeFileFromSamples(benchmark::State& state)
{
    redraw(state, vx::TWaveSource::Samples, 0, scene().form->Document->FrameCount);
}

void BM_RedrawTenSeconds(benchmark::State& state)
{
    redraw(state, vx::TWaveSource::Auto, scene().form->Document->FrameCount / 2, 10 * kRate);
}

BENCHMARK(BM_RedrawWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawWholeFileFromSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawTenSeconds)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::RunWidgetBenchmarks(argc, argv, [] { theScene.reset(); });
}
