// The amplitude brush on a 1600 x 600 spectrogram plot over the analysis of 10 s at 44100 samples
// per second (a gliding voice): the trace and caret bitmap redrawn whole (what every paint ends
// with), a marker refresh (a mouse move over the trace), and a spectrogram edit over 16 hops
// without the repaint that follows it.

#include "bench/spectrum_scene.h"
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

struct Scene : vxbench::SpectrumScene<BrushWindow> {
    Scene()
        : SpectrumScene(
              "brush", kRate, [] { return vxbench::GlidingVoice(std::size_t(10) * kRate, kRate); }, 1800, 760, true)
    {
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
};

std::vector<std::uint8_t> bytesOf(const vx::tBSpline2Func& s)
{
    std::vector<std::uint8_t> b(std::size_t(s.BufferSize()));
    std::uint8_t* p = b.data();
    s.SaveToBuffer(p);
    return b;
}

Scene& scene() { return vxbench::TheScene<Scene>(); }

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

int main(int argc, char** argv) { return vxbench::RunWidgetBenchmarks(argc, argv, vxbench::DropScene<Scene>); }
