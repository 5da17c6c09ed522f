// The amplitude brush on a 1600 x 600 spectrogram plot over the analysis of 10 s at 44100 samples
// per second (a gliding voice): the trace and caret bitmap redrawn whole (what every paint ends
// with), a marker refresh (a mouse move over the trace), and a spectrogram edit over 16 hops
// without the repaint that follows it.

#include "bench/widget_bench_main.h"
#include "editor/spectrum_graph.h"
#include "editor/tests/spectrum_graph_window.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_speech_edit.h"

#include <QApplication>

#include <benchmark/benchmark.h>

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

// The bench window with an undo list, so that a run of edits groups as it does in the program.
class BrushWindow : public vx::test::SpectrumGraphWindow {
public:
    using SpectrumGraphWindow::SpectrumGraphWindow;
    int ModifiedCount() const override { return count; }
    void SetModifiedCount(int c) override { count = c; }
    std::uint8_t* AddUndoRecord(vx::SampleIndex size) override { return list.Add(size) ? list.Current : nullptr; }
    std::uint8_t* NewestUndoRecord() const override { return list.Current; }
    vx::SampleIndex NewestUndoRecordSize() const override { return list.CurrentSize(); }
    void DeleteLastUndoRecord() override { list.DeleteLast(); }
    vx::tUndoList list{this, 100};
    int count = 0;
};

struct Scene {
    vx::PlainMainWindow main;
    vx::ScopedMainWindow mainLink{&main};
    std::filesystem::path dir;
    std::unique_ptr<BrushWindow> w;

    Scene()
    {
        dir = std::filesystem::temp_directory_path() / ("vx_brush_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        w = std::make_unique<BrushWindow>((dir / "voice.wav").string(), kRate, Voice(std::size_t(10) * kRate), 1800,
                                          760);
        main.Children = {w.get()};
        main.Active = w.get();
        w->show();
        w->activateWindow();
        QApplication::processEvents();
        w->SetPlotSize(1600, 600);
        w->document->StartSpectralAnalysis();
        vx::tSpectrumGraph* g = w->graph;
        g->SetViewMode(vx::vmAmplDB);
        g->SetViewMode(vx::vmSpectrogram);
        g->SetViewMode(vx::vmTimeFreq);
        g->SetXRange(0, g->FrameCount());
        g->SetPlotting(true);
        main.SetCommandChecked("ButEditAmpl", true);
        main.SetCommandTag("ButEditAmpl", 3);
        g->CreateCursorCaret();
        g->ShowCursorCaret();
        // The hot point in the middle of the trace.
        g->HotTracePoint = int(g->AmplitudeTrace.size() / 2);
        g->UpdateEditSpan();
        std::fprintf(stderr, "plot %d x %d, %d frames, %zu trace points, active %d\n", g->PlotRight - g->PlotLeft + 1,
                     g->PlotBottom - g->PlotTop, w->document->AnalysisFrames, g->AmplitudeTrace.size(),
                     int(w->isActiveWindow()));
    }
    ~Scene()
    {
        w.reset();
        std::filesystem::remove_all(dir);
    }
};

Scene* theScene = nullptr;

std::vector<std::uint8_t> bytesOf(const vx::tBSpline2Func& s)
{
    std::vector<std::uint8_t> b(std::size_t(s.BufferSize()));
    std::uint8_t* p = b.data();
    s.SaveToBuffer(p);
    return b;
}

Scene& scene()
{
    if (!theScene)
        theScene = new Scene;
    return *theScene;
}

void BM_ShowCursorCaret(benchmark::State& state)
{
    vx::tSpectrumGraph* g = scene().w->graph;
    for (auto _ : state)
        g->ShowCursorCaret();
    state.counters["points"] = double(g->AmplitudeTrace.size());
}

void BM_MarkerRefresh(benchmark::State& state)
{
    vx::tSpectrumGraph* g = scene().w->graph;
    const int middle = int(g->AmplitudeTrace.size() / 2);
    int step = 0;
    for (auto _ : state) {
        // The mouse moving along the trace: another hot point each time.
        g->HotTracePoint = middle + (step++ % 8);
        g->UpdateEditSpan();
        g->DrawAmplitudeMarkers(true);
    }
}

void BM_ApplySpectrogramEdit16Hops(benchmark::State& state)
{
    vx::tSpectrumGraph* g = scene().w->graph;
    g->HotTracePoint = int(g->AmplitudeTrace.size() / 2);
    g->EditWidth = 16 * scene().w->document->Hop;
    g->UpdateEditSpan();
    g->SetPlotting(false); // the edit's repaint is measured by the redraw benchmarks
    const float v = g->AmplitudeTrace[std::size_t(g->HotTracePoint)].Value * float(g->YLimitMax);
    vx::tSpectrumSpeechEdit& d = *scene().w->document;
    const int frame = int(std::lround(d.SampleToFrame(g->AmplitudeTrace[std::size_t(g->HotTracePoint)].Sample)));
    // Proof that an edit runs: the first one changes the hot frame's envelope.
    const std::vector<std::uint8_t> before = bytesOf(d.HarmEnvelopes[std::size_t(frame)]);
    g->ApplyAmplitudeEdit(v - 0.5f);
    state.counters["edited"] = bytesOf(d.HarmEnvelopes[std::size_t(frame)]) != before ? 1 : 0;
    int sign = 1;
    for (auto _ : state) {
        g->ApplyAmplitudeEdit(v + float(sign) * 0.5f);
        sign = -sign;
    }
    g->SetPlotting(true);
    state.counters["frames"] = double(d.SampleToFrame(g->EditSpanEnd) - d.SampleToFrame(g->EditSpanStart) + 1);
}

BENCHMARK(BM_ShowCursorCaret)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkerRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplySpectrogramEdit16Hops)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::RunWidgetBenchmarks(argc, argv, [] {
        delete theScene;
        theScene = nullptr;
    });
}
