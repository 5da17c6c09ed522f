#pragma once
// The arithmetic of a time axis, without widgets: which samples the plot columns show (first
// visible sample, visible count, samples per column), the clamped y range, the selection
// columns, the scroll-bar values and the zoom targets. The graph widget owns one and does the
// drawing; the document's sample count and selection are read through references.

#include "engine/wave_format.h"

#include <cstdint>
#include <functional>

namespace vx {

struct XRange {
    SampleIndex First = 0;
    SampleIndex Count = 0;
    bool operator==(const XRange&) const = default;
};

struct YRange {
    double Min = 0;
    double Max = 0;
    bool operator==(const YRange&) const = default;
};

// What the window's scroll bar shows; positions are samples divided by Step.
struct ScrollBarSettings {
    SampleIndex Step = 1;
    SampleIndex Position = 0, Min = 0, Max = 0, PageSize = 0, LargeChange = 0, SmallChange = 0;
    bool operator==(const ScrollBarSettings&) const = default;
};

// What the next paint must redraw.
enum : std::uint8_t { rkNone = 0, rkSelection = 1, rkYRange = 2, rkAll = 3, rkXZoom = 4, rkXScroll = 5, rkData = 6 };

class TimeAxisModel {
public:
    // The document's sample count and selection; null while no document is bound.
    SampleIndex* FrameCountRef = nullptr;
    SampleIndex* SelStartRef = nullptr;
    SampleIndex* SelLengthRef = nullptr;
    std::function<void(SampleIndex)> SetSelLengthHandler;

    SampleIndex KeptFirst = 0;
    SampleIndex KeptCount = 0; // 0: no kept range
    SampleIndex MinSample = 0;
    SampleIndex VisibleCount = 0;
    SampleIndex Anchor = 0;
    SampleIndex PaintedFirstVisible = 0;
    std::uint8_t RedrawKind = rkNone;
    SampleIndex FirstVisible = 0;
    SampleIndex SamplesPerPixel = 1;
    double YLimitMin = -1;
    double YLimitMax = 1;
    double SampleRate = 1;
    bool CursorAtStart = true;

    void BindDocument(SampleIndex* frameCount, SampleIndex* selStart, SampleIndex* selLength,
                      std::function<void(SampleIndex)> setSelLength);
    // Forgets the document: the graph must not read it once it is gone, and paints nothing more.
    void DetachDocument();
    bool Detached = false;

    SampleIndex FrameCount() const { return FrameCountRef ? *FrameCountRef : 0; }
    SampleIndex SelStart() const { return SelStartRef ? *SelStartRef : 0; }
    SampleIndex SelLength() const { return SelLengthRef ? *SelLengthRef : 0; }
    void SetSelStart(SampleIndex value)
    {
        if (SelStartRef)
            *SelStartRef = value;
    }
    void SetSelLength(SampleIndex value);

    // The x range clamped to the document and to whole samples per column, for `Columns` plot
    // columns. Returns false when the view stays as it is; otherwise the new range is in
    // FirstVisible / VisibleCount / SamplesPerPixel, RedrawKind says x zoom or x scroll, and
    // the kept range follows while it is set.
    bool ApplyXRange(SampleIndex First, SampleIndex Count, int Columns);
    // The range widened to a 1024th of the limits and shifted inside them, span kept.
    YRange ClampYRange(double Min, double Max) const;

    // Sample under client column X: (X - LeftMargin) * S + F, within the document.
    SampleIndex SampleAtX(int X, int LeftMargin) const;
    // Cursor position at client column X: as SampleAtX, but a column past the data gives the end
    // (the position after the last sample), so a click or drag there takes in every sample.
    SampleIndex PositionAtX(int X, int LeftMargin) const;
    // p held to the positions a cursor or a selection's end can take: MinSample to FrameCount.
    SampleIndex ClampPosition(SampleIndex p) const;
    // Where a jump to the end of the view goes: the first sample of its last column, or the end
    // of the data when the view reaches it (the view can end up to a column short of the data's
    // end when its first sample keeps to whole columns).
    SampleIndex ViewEndPosition() const;
    // Plot column of sample s: PlotLeft - 1 + (s - F) div S.
    int ColumnOf(SampleIndex s, int PlotLeft) const;
    // Whether p lies where the caret can show it: [F, F + V + S).
    bool InCaretView(SampleIndex p) const;
    // Columns of the selection, [First, End), as the paint draws them.
    void SelectionColumns(int PlotLeft, int PlotRight, int& First, int& End) const;

    static SampleIndex ScrollStep(SampleIndex visibleCount);
    ScrollBarSettings ScrollBar() const;

    XRange ZoomInRange() const { return {FirstVisible + VisibleCount / 4, VisibleCount / 2}; }
    XRange ZoomOutRange() const { return {FirstVisible - VisibleCount / 2, 2 * VisibleCount}; }
    XRange ZoomToSelectionRange() const { return {SelStart(), SelLength()}; }
    // From the lower limit when the view starts there, else about the middle.
    YRange ZoomAmplitudeRange(double AxisMin, double AxisMax, double Factor) const;
};

} // namespace vx
