// The frame editor's hot paths: a full repaint of an envelope on a plot of 1920 columns, the fit
// at the end of a pen stroke of 1500 points, and the morph of 1000 rows of a 44.1 kHz analysis
// (it runs before every preview).

#include "bench/widget_bench_main.h"
#include "editor/frame_sp_graph.h"
#include "engine/bspline.h"
#include "engine/document_window.h"
#include "engine/frame_edit_apply.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/spectrum_fixture.h"
#include "platform/wait_dialog.h"

#include <QWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vx;

// A window around the graph alone: no document, no undo.
class GraphHost : public QWidget, public IDocumentWindow, public ISpGraphWindow, public IFrameGraphHost {
public:
    // The width is 1920 plus 56 pixels, enough that the plot can still have the 1900 columns
    // BM_EnvelopeRepaint1920 requires.
    GraphHost()
    {
        resize(1920 + 56, 700);
        graph = new tFrameSpGraph(this, this, this);
        graph->setGeometry(0, 0, width(), height());
        graph->SampleRate = 1000000;
        // Axis total and selection are bound to the graph's own fields, and a new selection length
        // is written back through SetAxisSelLength.
        graph->BindDocument(&graph->AxisTotal, &graph->AxisSelStart, &graph->AxisSelLength,
                            [this](SampleIndex v) { graph->SetAxisSelLength(v); });
        auto s = std::make_unique<tBSpline2Func>();
        // 50 uniform intervals over 0 to 22.05, the span DocumentMaxFreq reports, with a wavy
        // value falling 0.1 per step.
        s->SetUniform(50, 0.0f, 22.05f);
        for (int i = 0; i < s->ValueCount; ++i)
            s->Values[std::size_t(i)] = -2.0f - 3.0f * float(std::sin(i * 0.7)) - 0.1f * float(i);
        s->Update();
        graph->SlotSplines[fsFirstHarmonic] = std::move(s);
        graph->SlotXRanges[fsFirstHarmonic] = {0, 22.05};
        graph->SlotYRanges[fsFirstHarmonic] = {LogAmpFloor, 0.1};
        show();
        graph->show();
        graph->SelectSpline(fsFirstHarmonic);
        graph->LayoutPlot();
    }

    // The overrides below answer empty or fixed values and do nothing on status, redraw and
    // modified-count calls, so only the graph's own work is timed.
    int ModifiedCount() const override { return 0; }
    void SetModifiedCount(int) override {}
    void UpdateStatusBar() override {}
    void RedrawGraph() override {}
    tSpeechBlock* ShownDocument() const override { return nullptr; }
    IDocumentWindow* OwnerWindow() const override { return nullptr; }
    void GetLinkedRange(SampleIndex& start, SampleIndex& length) override { start = 0xFFFFFFFF, length = 0; }
    plat::ScrollBar* HorizontalScrollBar() override { return nullptr; }
    int StatusBarHeight() const override { return 0; }
    IDocumentWindow* DocumentWindow() override { return this; }
    tSpGraph* SpGraph() override { return graph; }
    int EditedFirstFrame() const override { return 10; }
    int EditedLastFrame() const override { return 10; }
    long double LeftMatchingLimit() override { return 0; }
    long double RightMatchingLimit() override { return 100; }
    float DocumentMaxFreq() const override { return 22.05f; }
    // Every undo push succeeds with no entries buffer, so edits go on without an undo record.
    bool PushGraphUndo(std::uint8_t, tBSpline2Func*, std::uint16_t, std::uint8_t*& entries) override
    {
        entries = nullptr;
        return true;
    }
    tUndoList* GraphUndoList() override { return nullptr; }
    void UpdateGraphStatus() override {}

    tFrameSpGraph* graph = nullptr;
};

void BM_EnvelopeRepaint1920(benchmark::State& state)
{
    PlainMainWindow main;
    ScopedMainWindow link{&main};
    // Both commands are set on the linked main window before the host is built, for a dB amplitude
    // and kHz frequency view.
    main.SetCommandChecked("ActViewAmplScaleDB", true);
    main.SetCommandChecked("ActViewFreqScaleKHz", true);
    GraphHost host;
    tFrameSpGraph& g = *host.graph;
    // SkipWithError before the loop makes the library skip the loop, so a plot too narrow reports
    // an error instead of a misleading figure.
    if (g.PlotRight - g.PlotLeft < 1900)
        state.SkipWithError("plot narrower than 1900 columns");
    for (auto _ : state) {
        g.RedrawKind = rkData;
        g.Paint();
    }
    state.counters["columns"] = g.PlotRight - g.PlotLeft;
}
BENCHMARK(BM_EnvelopeRepaint1920)->Unit(benchmark::kMicrosecond);

void BM_StrokeFit1500(benchmark::State& state)
{
    tBSpline2Func base;
    base.SetUniform(50, 0.0f, 22.05f);
    for (int i = 0; i < base.ValueCount; ++i)
        base.Values[std::size_t(i)] = -4.0f - 2.0f * float(std::cos(i * 0.3));
    base.Update();
    std::vector<float> xs(1500), ys(1500);
    for (int i = 0; i < 1500; ++i) {
        xs[std::size_t(i)] = 4.0f + 12.0f * float(i) / 1499.0f;
        ys[std::size_t(i)] = -3.0f - 2.5f * float(std::sin(xs[std::size_t(i)] * 1.3));
    }
    const float minKnotStep = 2 * 22.05f / 1920;
    for (auto _ : state) {
        tBSpline2Func s;
        // A fresh copy of the base and the same seed each iteration, so every fit starts from the
        // same spline and search.
        base.AssignTo(s);
        FitRandom random(1);
        s.FitBySearch(xs, ys, minKnotStep, LogAmpFloor, 0.0f, 0.02f, random);
        benchmark::DoNotOptimize(s.Values.data());
    }
}
BENCHMARK(BM_StrokeFit1500)->Unit(benchmark::kMillisecond);

// A 44.1 kHz analysis of 1010 frames with a voiced model on every frame.
struct MorphScene {
    PlainMainWindow main;
    ScopedMainWindow link{&main};
    // Wait windows are headless for the scene's life, so the analysis in the constructor shows no
    // dialog.
    plat::ScopedWaitWindows waits{std::make_shared<plat::HeadlessWaitWindows>()};
    vxtest::TempDir dir;
    std::unique_ptr<tFileSpeechEdit> src;
    std::unique_ptr<tSpectrumSpeechEdit> doc;
    std::vector<std::unique_ptr<tBSpline2Func>> owned;
    FrameEditSlots splines{};

    MorphScene()
    {
        const SpectrumSizes z = SpectrumSizesFor(44100);
        const int frames = 1010;
        // One frame size plus a hop for each further frame holds exactly 1010 frames.
        const SampleIndex length = z.FrameSize + SampleIndex(frames - 1) * z.Hop;
        src = vxtest::OpenRecording(dir, "m.wav", 44100, 2, vxtest::NoiseSignal(std::size_t(length + 100), 0.2, 3));
        doc = std::make_unique<tSpectrumSpeechEdit>(src.get(), 0, length);
        vxtest::SetSteadyModel(*doc, 140, 0.05);
        const int n = doc->AnalysisFrames;
        for (int i = 0; i < n; ++i) {
            // Each frame's F0 is scaled by 0.7 to 1.3 along a slow sine, and every frame is marked
            // FrameNoise.
            doc->F0[std::size_t(i)] *= 1.0f + 0.3f * float(std::sin(i * 0.01));
            doc->FrameFlags[std::size_t(i)] |= FrameNoise;
        }
        doc->F0[std::size_t(n)] = doc->F0[std::size_t(n) - 1];
        // Frames F = 4 and L = 1005 give the end envelopes: harmonic and noise from F in slots 1
        // and 2, from L in slots 4 and 5.
        const int F = 4, L = F + 1001;
        const float b = BinsPerKHz(*doc);
        // Clones a bin-based spline and divides knots 1 to KnotCount by bins per kHz to put it in
        // kHz; owned keeps each clone alive, since splines holds only raw pointers.
        auto kHz = [&](const tBSpline2Func& bins) {
            auto s = bins.Clone();
            for (int k = 1; k <= s->KnotCount; ++k)
                s->Knots[std::size_t(k)] /= b;
            s->Update();
            owned.push_back(std::move(s));
            return owned.back().get();
        };
        splines[1] = kHz(doc->HarmEnvelopes[F]);
        splines[2] = kHz(doc->NoiseEnvelopes[F]);
        splines[4] = kHz(doc->HarmEnvelopes[L]);
        splines[5] = kHz(doc->NoiseEnvelopes[L]);
        auto morph = std::make_unique<tBSpline2Func>();
        // Slot 3 is the morph over frames F to L, one interval with values 1, 0.5 and 0.
        morph->SetUniform(1, float(F), float(L));
        morph->Values = {1, 0.5f, 0};
        morph->Update();
        owned.push_back(std::move(morph));
        splines[3] = owned.back().get();
    }
};

void BM_Morph1000Rows44k(benchmark::State& state)
{
    // The scene is built once outside timing; each iteration writes edits over the same frame
    // range into the same document.
    MorphScene scene;
    for (auto _ : state)
        WriteFrameEdits(*scene.doc, scene.splines, 4, 1005);
    state.counters["rows"] = 1000;
}
BENCHMARK(BM_Morph1000Rows44k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return vxbench::RunWidgetBenchmarks(argc, argv); }
