#pragma once
// A bare spectrum window for driving the spectrum graph in tests and benchmarks: a scroll bar on
// top, a status strip below, a spectrum document over a generated recording, and the graph.

#include "editor/spectrum_graph.h"
#include "engine/document_window.h"
#include "engine/file_speech_edit.h"
#include "engine/spectrum_speech_edit.h"
#include "platform/scroll_bar.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace vx::test {

class SpectrumGraphWindow : public QWidget,
                            public IDocumentWindow,
                            public ISpGraphWindow,
                            public ISpectrumWindowLink,
                            public ISpectrumGraphHost {
public:
    // Analyses samples (full scale +-1) of a recording at `rate` written to `wavePath`.
    SpectrumGraphWindow(const std::string& wavePath, std::uint32_t rate, const std::vector<double>& samples,
                        int width = 600, int height = 400);
    ~SpectrumGraphWindow() override;

    // IDocumentWindow
    int ModifiedCount() const override { return 0; }
    void SetModifiedCount(int) override {}
    void UpdateStatusBar() override { ++statusUpdates; }
    void RedrawGraph() override {}
    tSpeechBlock* ShownDocument() const override { return document.get(); }
    IDocumentWindow* OwnerWindow() const override { return nullptr; }
    void GetLinkedRange(SampleIndex& start, SampleIndex& length) override
    {
        start = 0xFFFFFFFF;
        length = 0;
    }
    void ShowErrorBox(const std::string& text) override { errors.push_back(text); }

    // ISpGraphWindow
    plat::ScrollBar* HorizontalScrollBar() override { return horSB; }
    int StatusBarHeight() const override { return 28; }
    IDocumentWindow* DocumentWindow() override { return this; }
    tSpGraph* SpGraph() override { return graph; }

    // ISpectrumWindowLink
    void RefreshCaption() override {}
    void UpdateTimeScaleButton() override { ++timeScaleButtons; }
    void Undo() override {}

    // ISpectrumGraphHost
    int StatusTag() const override { return statusTag; }
    void SetStatusTag(int tag) override { statusTag = tag; }

    // Resizes so that the plot is `columns` wide and `rows` high.
    void SetPlotSize(int columns, int rows);

    std::unique_ptr<tFileSpeechEdit> source;
    std::unique_ptr<tSpectrumSpeechEdit> document;
    plat::ScrollBar* horSB = nullptr;
    tSpectrumGraph* graph = nullptr;
    std::vector<std::string> errors;
    int statusUpdates = 0;
    int timeScaleButtons = 0;
    int statusTag = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A source of `count` samples at `rate`: a tone of `hz` over low noise.
std::vector<double> ToneSamples(std::size_t count, std::uint32_t rate, double hz, double level = 0.3);

} // namespace vx::test
