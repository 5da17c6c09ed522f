/*
 * In-memory test doubles for exercising graph drawing and linked views. MemoryDocument presents a
 * vector of 16-bit mono samples as a document whose format and data fields point at its own
 * storage. WaveGraph draws those samples as a polyline, one point per plot column. GraphTestWindow
 * owns a document, a horizontal scroll bar and a WaveGraph; resizing lays the graph out below the
 * bar, and scrolling moves the graph's X range. A second constructor builds a bare window that
 * only reports an owner and a linked range, which NextLockingView tests against the owner's
 * selection.
 */
#include "editor/tests/graph_test_window.h"

#include "editor/pixel_kit.h"
#include "engine/main_window_link.h"
#include "platform/line_dda.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace vx::test {

// PCM mono 16-bit: block align 2 and rate * 2 bytes per second. Data points into samples, so the
// vector must not be resized afterwards. DataSize counts bytes and FrameCount counts samples: 1000
// samples give 2000 and 1000.
MemoryDocument::MemoryDocument(std::vector<std::int16_t> s, std::uint32_t rate) : samples(std::move(s))
{
    format.FormatTag = 1;
    format.Channels = 1;
    format.SamplesPerSec = rate;
    format.AvgBytesPerSec = rate * 2;
    format.BlockAlign = 2;
    format.BitsPerSample = 16;
    Format = &format;
    Data = reinterpret_cast<std::uint8_t*>(samples.data());
    DataSize = static_cast<SampleIndex>(samples.size()) * 2;
    FrameCount = static_cast<SampleIndex>(samples.size());
    PlayStart = 0;
    PlayLength = FrameCount;
}

void MemoryDocument::SetSelLength(SampleIndex value)
{
    // Counts calls so a test can check how often the selection length was set.
    ++selLengthCalls;
    SelLength = value;
    if (Owner)
        Owner->UpdateStatusBar();
}

// Returns the index of the next child window of the main window that is among the first 255, not
// yet visited, shares this document's owner and has a linked range touching the selection; a start
// of 0xFFFFFFFF means no range. Ranges that only meet at an end count: with selection 100 + 50, a
// range starting at 150 is taken. The window is marked visited so repeated calls walk on.
std::uint8_t MemoryDocument::NextLockingView(TWindowIndexSet& visited)
{
    IMainWindow& main = MainWindow();
    for (int i = 0; i < std::min(main.ChildCount(), 255); ++i) {
        IDocumentWindow* w = main.Child(i);
        if (!w || visited.test(static_cast<std::size_t>(i)) || w->OwnerWindow() != Owner)
            continue;
        SampleIndex s = 0, n = 0;
        w->GetLinkedRange(s, n);
        if (s == 0xFFFFFFFF || s > SelStart + SelLength || s + n < SelStart)
            continue;
        visited.set(static_cast<std::size_t>(i));
        return static_cast<std::uint8_t>(i);
    }
    return kNoWindow;
}

void WaveGraph::DrawData(int FromX, int ToX)
{
    ++dataCalls;
    auto* doc = static_cast<MemoryDocument*>(Window()->DocumentWindow()->ShownDocument());
    if (!doc || !PlotPixelProc)
        return;
    PlotColorIndex = palWindowText;
    // One line from column to column through the first sample of each; nothing past the end.
    int px = 0, py = 0;
    bool have = false;
    for (int x = FromX; x <= ToX; ++x) {
        // Column x shows sample FirstVisible + (x - PlotLeft + 1) * SamplesPerPixel; with PlotLeft
        // 50, four samples per pixel and FirstVisible 0, column 50 shows sample 4. Out-of-range
        // columns are skipped, and the line joins the next column that is in range.
        const SampleIndex s = FirstVisible + static_cast<SampleIndex>(x - PlotLeft + 1) * SamplesPerPixel;
        if (s < 0 || s >= static_cast<SampleIndex>(doc->samples.size()))
            continue;
        // Dividing by 32768 maps the samples into -1..1, the Y limits the window sets.
        const int y = YToPixel(doc->samples[static_cast<std::size_t>(s)] / 32768.0);
        if (have)
            plat::lineDDA(px, py, x, y, PlotPixelProc, nullptr);
        px = x;
        py = y;
        have = true;
    }
}

GraphTestWindow::GraphTestWindow(std::vector<std::int16_t> samples, int width, int height)
{
    resize(width, height);
    document = std::make_unique<MemoryDocument>(std::move(samples));
    document->Owner = this;
    // The bar has fixed geometry; the graph's layout below it follows in resizeEvent.
    horSB = new plat::ScrollBar(this);
    horSB->setGeometry(51, 0, 206, 15);
    horSB->OnScroll = [this](plat::ScrollCode code, int& pos) { HorSBScroll(code, pos); };
    graph = new WaveGraph(this, this);
    graph->YLimitMin = -1;
    graph->YLimitMax = 1;
    graph->YAxis().SetMin(-1);
    graph->YAxis().SetMax(1);
    graph->YAxis().SetTitle("Amplitude");
    graph->XAxis().SetTitle("Time, s");
}

// This window only carries an owner and a linked range for GetLinkedRange to report.
GraphTestWindow::GraphTestWindow(GraphTestWindow* o, SampleIndex start, SampleIndex length)
    : owner(o), lockStart(start), lockLength(length)
{
}

GraphTestWindow::~GraphTestWindow()
{
    destroying = true;
    delete graph; // before the document it points at
    graph = nullptr;
}

void GraphTestWindow::GetLinkedRange(SampleIndex& start, SampleIndex& length)
{
    start = lockStart;
    length = lockLength;
}

void GraphTestWindow::HorSBScroll(plat::ScrollCode, int& pos)
{
    // A scroll that keeps the position changes nothing. Otherwise the X range starts at
    // ScrollBarStep * pos with the same visible count: step 10 at position 3 starts at 30.
    if (!graph || pos == horSB->Position())
        return;
    graph->SetXRange(graph->ScrollBarStep() * pos, graph->VisibleCount);
    graph->SetPlotting(true);
}

void GraphTestWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The graph fills the width below the bar, less the status bar, and is kept at least 1 pixel
    // high.
    if (graph)
        graph->setGeometry(0, horSB->height(), width(), std::max(height() - horSB->height() - StatusBarHeight(), 1));
}

// The period is in samples and the amplitude in sample units: with period 8, sample 2 is amplitude
// * sin(π/2), the full amplitude, rounded.
std::vector<std::int16_t> sineSamples(int count, double period, double amplitude)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
    return v;
}

} // namespace vx::test
