// Contour editing over the analysis of a 60 s recording (7500 frames): a value-drag step on the
// time-scale contour with 40 selected vertices (the contour and time map, and the same step with
// its repaint), the end of a freehand stroke (densify and refit of about 1600 points over 150
// intervals), and a time-scale tool step (driven by mouse events, plot not repainted).

#include "bench/spectrum_scene.h"
#include "bench/widget_bench_main.h"
#include "editor/freehand_stroke.h"
#include "editor/spectrum_graph.h"
#include "editor/tests/spectrum_graph_window.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::uint32_t kRate = 8000;

struct Scene : vxbench::SpectrumScene<> {
    Scene()
        : SpectrumScene(
              "contour", kRate, [] { return vx::test::ToneSamples(std::size_t(60) * kRate, kRate, 140); }, 1200, 850)
    {
        w->SetPlotSize(1000, 700);
        std::fprintf(stderr, "%d frames, time-scale contour of %d knots, plot %d columns\n",
                     w->document->AnalysisFrames, w->document->TimeScale.KnotCount,
                     w->graph->PlotRight - w->graph->PlotLeft + 1);
    }
};

Scene& scene() { return vxbench::TheScene<Scene>(); }

vx::tSpectrumGraph* showTimeScale()
{
    vx::tSpectrumGraph* g = scene().w->graph;
    g->SetViewMode(vx::vmTimeScale);
    g->SetXRange(0, g->FrameCount());
    g->RedrawKind = vx::rkAll;
    g->SetPlotting(true);
    g->Paint();
    return g;
}

void selectForty(vx::tSpectrumGraph* g)
{
    for (auto& v : g->ContourVertices)
        v.Selected = false;
    for (int i = 300; i < 340; ++i)
        g->ContourVertices[std::size_t(i)].Selected = true;
    g->SelVertexCount = 40;
    g->SelKnotCount = 0;
    g->HotVertex = 300;
}

// The contour and the time map of one step; the plot is not drawn.
void BM_ValueDragStepModel(benchmark::State& state)
{
    vx::tSpectrumGraph* g = showTimeScale();
    vx::tSpectrumSpeechEdit* d = scene().w->document.get();
    selectForty(g);
    const int row = g->ContourVertices[300].Y;
    g->SetPlotting(false);
    int dir = 1;
    for (auto _ : state) {
        g->MoveSelectedVertices(row - dir);
        d->RebuildTimeMap();
        const vx::SampleIndex count = g->VisibleCount;
        g->VisibleCount = 1;
        g->SetXRange(g->FirstVisible, count);
        dir = -dir;
    }
    state.counters["knots"] = g->Contour->KnotCount;
}

// The same step as the mouse makes it, with the repaint of the plot.
void BM_ValueDragStepWithRepaint(benchmark::State& state)
{
    vx::tSpectrumGraph* g = showTimeScale();
    selectForty(g);
    auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(t, QPointF(p), QPointF(g->mapToGlobal(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(g, &e);
        g->FlushPendingMove();
    };
    QPoint p(g->ContourVertices[300].X, g->ContourVertices[300].Y);
    send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    g->HotVertex = 300; // at 1000 columns for 750 intervals a knot may lie nearer
    g->HotKnot = 0xFFFF;
    send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
    const std::vector<float> before = g->Contour->Values;
    int dir = 1;
    for (auto _ : state) {
        p = QPoint(g->ContourVertices[300].X, g->ContourVertices[300].Y - dir);
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::RightButton);
        dir = -dir;
    }
    // Steps up and down cancel out; one more proves that they were steps.
    send(QEvent::MouseMove, p - QPoint(0, 10), Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
    if (g->Contour->Values == before)
        state.SkipWithError("the drag moved nothing");
}

// Densify and refit of a stroke of 1600 points over 150 knot intervals.
void BM_StrokeEnd(benchmark::State& state)
{
    vx::tSpectrumGraph* g = showTimeScale();
    vx::tSpectrumSpeechEdit* d = scene().w->document.get();
    const vx::tBSpline2Func original = d->TimeScale;
    const float a = original.Knots[200], b = original.Knots[350];
    const int points = 1600;
    const float minKnotStep = d->SampleToFrame(2 * g->SamplesPerPixel) - d->SampleToFrame(0);
    const float minValueStep = float(-1 / g->YScale);
    vx::tBSpline2Func c;
    for (auto _ : state) {
        state.PauseTiming();
        c = original;
        vx::BeginStroke(points);
        for (int i = 0; i < points; ++i) {
            const float t = a + (b - a) * float(i) / float(points - 1);
            vx::AppendStrokePoint(t, 1.0f + 0.5f * std::sin(t * 0.02f) + 0.05f * std::sin(t * 0.7f));
        }
        state.ResumeTiming();
        vx::DensifyStroke(2 * 150 + 1);
        const auto n = std::size_t(vx::DrawnCount);
        c.FitBySearch({vx::DrawnTimes.data(), n}, {vx::DrawnValues.data(), n}, minKnotStep, 0.1f, 10.0f, minValueStep);
        benchmark::DoNotOptimize(c.Values.data());
    }
    vx::ClearStroke();
    state.counters["min knot step"] = minKnotStep;
}

// A time-scale tool step over all frames after the selection's start, from a mouse event.
void BM_TimeScaleStep(benchmark::State& state)
{
    vx::tSpectrumGraph* g = showTimeScale();
    vx::tSpectrumSpeechEdit* d = scene().w->document.get();
    d->SelStart = d->FrameToSample(100);
    d->SelLength = d->FrameToSample(400) - d->SelStart;
    g->RedrawKind = vx::rkAll;
    g->Paint();
    g->SetPlotting(false);
    scene().main.SetCommandEnabled("ButTimeScale", true);
    auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers k) {
        QMouseEvent e(t, QPointF(p), QPointF(g->mapToGlobal(p)), b, bs, k);
        QApplication::sendEvent(g, &e);
        g->FlushPendingMove();
    };
    send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
         Qt::ControlModifier | Qt::ShiftModifier);
    QPoint p = g->TimeScaleCursor;
    const vx::SampleIndex length = d->FrameCount;
    int dir = 1;
    for (auto _ : state) {
        p += QPoint(dir, 0);
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        dir = -dir;
    }
    send(QEvent::MouseMove, p + QPoint(20, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    if (d->FrameCount == length)
        state.SkipWithError("the tool stretched nothing");
    state.counters["frames"] = d->AnalysisFrames;
    send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
}

BENCHMARK(BM_ValueDragStepModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueDragStepWithRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeScaleStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return vxbench::RunWidgetBenchmarks(argc, argv, vxbench::DropScene<Scene>); }
