/*
 * Binds a time-axis graph to the document shown in its window and draws locked ranges and the
 * selection in the bar strip under the axis. The constructor hands the document's frame count and
 * selection to BindDocument. DrawXAxis draws the base axis, then walks the spans from
 * ForEachRangeSpan into DrawBarSpan, which converts samples into pixel columns. The selection is
 * drawn after the locked ranges, so it lies over them.
 */
#include "editor/bookm_sp_graph.h"

#include "editor/pixel_kit.h"
#include "engine/document_window.h"
#include "engine/main_window_link.h"
#include "engine/speech_block.h"

#include <algorithm>

namespace vx {

tBookmSpGraph::tBookmSpGraph(QWidget* AOwner, ISpGraphWindow* Window) : tSpGraph(AOwner, Window)
{
    IDocumentWindow* w = Window ? Window->DocumentWindow() : nullptr;
    tSpeechBlock* doc = w ? w->ShownDocument() : nullptr;
    // Without a window, document window or shown document, the graph stays unbound with the
    // base-class defaults.
    if (!doc)
        return;
    if (doc->Format && doc->Format->SamplesPerSec > 0)
        SampleRate = doc->Format->SamplesPerSec;
    MinSample = 0;
    // The graph gets the addresses of the document's fields, and new selection lengths go back
    // through SetSelLength.
    BindDocument(&doc->FrameCount, &doc->SelStart, &doc->SelLength, [doc](SampleIndex v) { doc->SetSelLength(v); });
    // The first layout shows the whole document.
    VisibleCount = FrameCount();
    KeptCount = FrameCount();
}

void tBookmSpGraph::DrawBarSpan(SampleIndex s, SampleIndex n, std::uint32_t device)
{
    // Clamping S to at least 1 keeps the divisions below from dividing by zero.
    const SampleIndex F = FirstVisible, V = VisibleCount, S = std::max<SampleIndex>(SamplesPerPixel, 1);
    if (s > F + V || s + n < F)
        return;
    const SampleIndex e = std::min(s + n, F + V);
    // With PlotLeft 40, F = 1000, S = 100 and a span of 1250 + 300 samples, the fill runs from
    // column 41 to 44.
    const int from = PlotLeft - 1 + static_cast<int>((std::max(s, F) - F) / S);
    const int to = PlotLeft - 1 + static_cast<int>((e - F) / S);
    const plat::TRect strip = BarStrip();
    FillRectDevice({from, strip.Top, to, strip.Bottom}, device);
}

void tBookmSpGraph::DrawXAxis()
{
    tSpGraph::DrawXAxis();
    // Without a back surface, only the base axis is drawn.
    if (!backSurface())
        return;
    ForEachRangeSpan([this](SampleIndex s, SampleIndex n, std::uint32_t device) { DrawBarSpan(s, n, device); });
}

void tBookmSpGraph::ForEachRangeSpan(const std::function<void(SampleIndex, SampleIndex, std::uint32_t)>& span)
{
    if (IDocumentWindow* self = Window() ? Window()->DocumentWindow() : nullptr) {
        TWindowIndexSet visited;
        IMainWindow& main = MainWindow();
        // A document walk adds each window it returns; the bound only guards against one that
        // does not.
        for (int guard = 0; guard < 256; ++guard) {
            const std::uint8_t i = NextLockingViewIn(*self, FirstVisible, VisibleCount, visited);
            if (i == kNoWindow)
                break;
            visited.set(i);
            IDocumentWindow* locker = main.Child(i);
            if (!locker)
                continue;
            // A window being destroyed may no longer answer for its range.
            if (auto* g = dynamic_cast<ISpGraphWindow*>(locker); g && g->BeingDestroyed())
                continue;
            SampleIndex start = 0, length = 0;
            locker->GetLinkedRange(start, length);
            // A start of all ones draws nothing.
            if (start == 0xFFFFFFFF)
                continue;
            span(start, length, SurfacePalette[palLockedBar]);
        }
    }
    if (SelLength() != 0)
        span(SelStart(), SelLength(), SurfacePalette[palHighlight]);
}

void tBookmSpGraph::DrawRangeBar()
{
    if (!backSurface())
        return;
    // Only restores the strip; the spans are drawn by DrawXAxis.
    RestoreBarStrip();
}

} // namespace vx
