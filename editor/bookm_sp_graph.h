#pragma once
// A time-axis graph bound to the document of a window with bookmarks: it takes the document's
// rate, sample count and selection, and draws under the time axis the ranges that other
// windows lock (red) and the selection (highlight).

#include "editor/sp_graph.h"

#include <functional>

namespace vx {

class tSpeechBlock;

class tBookmSpGraph : public tSpGraph {
    Q_OBJECT
public:
    // The window's document (its DocumentWindow()->ShownDocument()) is bound.
    tBookmSpGraph(QWidget* AOwner, ISpGraphWindow* Window);

    void DrawXAxis() override;
    void DrawRangeBar() override;

protected:
    // Fills [s, s + n) of the bar strip when it meets the view.
    void DrawBarSpan(SampleIndex s, SampleIndex n, std::uint32_t device);
    // Hands `span` the range of every window locking part of the view, then the selection.
    void ForEachRangeSpan(const std::function<void(SampleIndex, SampleIndex, std::uint32_t)>& span);
};

} // namespace vx
