// Redraw of a full-width waveform view of a generated 1 GiB 16-bit file (VX_BENCH_REDRAW_MB to
// change the size) in a source window: the whole file from the envelope table, as the window
// draws it, beside the same picture from the samples and a zoomed view of ten seconds.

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

constexpr std::uint32_t kRate = 44100;

vx::SampleIndex dataBytes()
{
    const char* mb = std::getenv("VX_BENCH_REDRAW_MB");
    return vx::SampleIndex(mb ? std::atoll(mb) : 1024) << 20;
}

// One generated file for the whole run, removed at exit: a swelling tone with noise.
class BigWave {
public:
    BigWave()
    {
        path_ = std::filesystem::temp_directory_path() / ("vx_redraw_bench_" + std::to_string(::getpid()) + ".wav");
        const vx::SampleIndex bytes = dataBytes();
        const auto header = vx::MakeWaveFileHeader(vx::MakePcmFormat(kRate, 2), std::uint32_t(bytes));
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        std::vector<std::int16_t> block(kRate * 4);
        std::mt19937 gen(1);
        std::uniform_int_distribution<int> noise(-800, 800);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const double t = double(i) / kRate;
            const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
            block[i] = std::int16_t(std::lround(24000 * swell * std::sin(2 * M_PI * 150 * t)) + noise(gen));
        }
        for (vx::SampleIndex done = 0; done < bytes; done += vx::SampleIndex(block.size() * 2)) {
            const auto n = std::min<vx::SampleIndex>(vx::SampleIndex(block.size() * 2), bytes - done);
            out.write(reinterpret_cast<const char*>(block.data()), n);
        }
    }
    ~BigWave() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A maximized source window, 1600 pixels wide, over the scanned file.
struct Scene {
    BigWave wave;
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

Scene& scene()
{
    static Scene s;
    return s;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
