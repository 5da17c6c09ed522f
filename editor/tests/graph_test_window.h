#pragma once
// A small document window for driving time-axis graphs in tests: a scroll bar on top, a status
// strip below, an in-memory 16-bit document and a graph that draws the samples as a line.

#include "editor/bookm_sp_graph.h"
#include "engine/document_window.h"
#include "engine/speech_block.h"
#include "platform/scroll_bar.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace vx::test {

// Samples in memory; the selection and the locking walk as a source document has them.
class MemoryDocument : public tSpeechBlock {
public:
    explicit MemoryDocument(std::vector<std::int16_t> samples, std::uint32_t rate = 8000);

    void SetSelLength(SampleIndex value) override;
    void Save() override {}
    // Looks among the windows that this document's window owns for one whose locked range
    // meets the selection.
    std::uint8_t NextLockingView(TWindowIndexSet& visited) override;

    std::vector<std::int16_t> samples;
    TPcmWaveFormat format{};
    int selLengthCalls = 0;
};

class WaveGraph : public tBookmSpGraph {
public:
    using tBookmSpGraph::tBookmSpGraph;
    void DrawData(int FromX, int ToX) override;
    void SetViewMode(std::uint8_t) override {}
    int dataCalls = 0;
    using tSpGraph::LabelBand;
    using tSpGraph::LabelPixelHeight;
};

class GraphTestWindow : public QWidget, public IDocumentWindow, public ISpGraphWindow {
public:
    // An owned document of `samples`, or a window that only locks a range of `owner`'s.
    explicit GraphTestWindow(std::vector<std::int16_t> samples, int width = 455, int height = 300);
    GraphTestWindow(GraphTestWindow* owner, SampleIndex lockStart, SampleIndex lockLength);
    ~GraphTestWindow() override;

    // IDocumentWindow
    int ModifiedCount() const override { return 0; }
    void SetModifiedCount(int) override {}
    void UpdateStatusBar() override { ++statusUpdates; }
    void RedrawGraph() override {}
    tSpeechBlock* ShownDocument() const override { return document.get(); }
    IDocumentWindow* OwnerWindow() const override { return owner; }
    void GetLinkedRange(SampleIndex& start, SampleIndex& length) override;

    // ISpGraphWindow
    plat::ScrollBar* HorizontalScrollBar() override { return horSB; }
    int StatusBarHeight() const override { return 28; }
    IDocumentWindow* DocumentWindow() override { return this; }
    tSpGraph* SpGraph() override { return graph; }
    bool BeingDestroyed() const override { return destroying; }

    // The window's scroll handler: a new position scrolls the graph by the bar's step.
    void HorSBScroll(plat::ScrollCode code, int& pos);

    std::unique_ptr<MemoryDocument> document;
    plat::ScrollBar* horSB = nullptr;
    WaveGraph* graph = nullptr;
    GraphTestWindow* owner = nullptr;
    SampleIndex lockStart = 0xFFFFFFFF, lockLength = 0;
    bool destroying = false;
    int statusUpdates = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

std::vector<std::int16_t> sineSamples(int count, double period, double amplitude = 20000);

} // namespace vx::test
