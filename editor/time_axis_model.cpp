#include "editor/time_axis_model.h"

#include <algorithm>
#include <cmath>

namespace vx {

void TimeAxisModel::BindDocument(SampleIndex* frameCount, SampleIndex* selStart, SampleIndex* selLength,
                                 std::function<void(SampleIndex)> setSelLength)
{
    FrameCountRef = frameCount;
    SelStartRef = selStart;
    SelLengthRef = selLength;
    SetSelLengthHandler = std::move(setSelLength);
}

void TimeAxisModel::DetachDocument()
{
    FrameCountRef = SelStartRef = SelLengthRef = nullptr;
    SetSelLengthHandler = nullptr;
    Detached = true;
}

void TimeAxisModel::SetSelLength(SampleIndex value)
{
    if (SetSelLengthHandler)
        SetSelLengthHandler(value);
    else if (SelLengthRef)
        *SelLengthRef = value;
}

bool TimeAxisModel::ApplyXRange(SampleIndex First, SampleIndex Count, int Columns)
{
    // A plot narrower than its margins still has one column to divide by.
    const SampleIndex W = std::max(Columns, 1);
    const SampleIndex T = FrameCount();
    const SampleIndex span = std::max<SampleIndex>(T - MinSample, 0);
    // A request for at least the whole document (show all, the first layout, a zoom out to the
    // limit) must show its first and its last sample.
    const bool whole = Count >= span;
    First = std::max(First, MinSample);
    Count = std::clamp<SampleIndex>(Count, 0, span);
    if (Count < W) {
        // Never fewer samples than columns: widen about the requested centre.
        First = std::max(First + Count / 2 - W / 2, MinSample);
        Count = W;
    }
    SampleIndex S;
    if (whole) {
        // Rounded up: the columns past the end stay empty.
        S = (Count + W - 1) / W;
    } else {
        // Whole samples per column, never past the end.
        S = static_cast<SampleIndex>(std::nearbyint(static_cast<double>(Count) / static_cast<double>(W)));
        if (S * W + MinSample > T)
            --S;
    }
    // A document shorter than the plot keeps one sample per column; the columns past its end
    // show nothing.
    S = std::max<SampleIndex>(S, 1);
    const SampleIndex V = W * S;
    if (First + V > T)
        First = T - V;
    First = std::max(First, MinSample);
    First = MinSample + ((First - MinSample) / S) * S;

    if (V != VisibleCount || S != SamplesPerPixel) {
        // A new column count with the same visible count is a zoom too: every column changes.
        VisibleCount = V;
        RedrawKind = rkXZoom;
    } else if (First == FirstVisible) {
        return false;
    } else {
        RedrawKind = rkXScroll;
    }
    SamplesPerPixel = S;
    FirstVisible = First;
    if (KeptCount != 0) {
        KeptFirst = First;
        KeptCount = V;
    }
    return true;
}

YRange TimeAxisModel::ClampYRange(double Min, double Max) const
{
    const double D = Max - Min;
    const double L = YLimitMin, U = YLimitMax;
    if (Min < L) {
        Min = L;
        Max = L + D;
    }
    if (Max > U) {
        Max = U;
        Min = U - D;
    }
    if (Min < L)
        Min = L;
    const double m = (U - L) / 1024;
    if (D < m) {
        const double mid = (Min + Max) / 2;
        Min = mid - m / 2;
        Max = mid + m / 2;
        if (Min < L) {
            Min = L;
            Max = L + m;
        }
        if (Max > U) {
            Max = U;
            Min = U - m;
        }
    }
    return {Min, Max};
}

SampleIndex TimeAxisModel::SampleAtX(int X, int LeftMargin) const
{
    const SampleIndex s = static_cast<SampleIndex>(X - LeftMargin) * SamplesPerPixel + FirstVisible;
    return std::max(std::min(s, FrameCount() - 1), MinSample);
}

SampleIndex TimeAxisModel::PositionAtX(int X, int LeftMargin) const
{
    return ClampPosition(static_cast<SampleIndex>(X - LeftMargin) * SamplesPerPixel + FirstVisible);
}

SampleIndex TimeAxisModel::ClampPosition(SampleIndex p) const { return std::max(std::min(p, FrameCount()), MinSample); }

SampleIndex TimeAxisModel::ViewEndPosition() const
{
    const SampleIndex end = FirstVisible + VisibleCount;
    return end + SamplesPerPixel > FrameCount() ? FrameCount() : end - SamplesPerPixel;
}

int TimeAxisModel::ColumnOf(SampleIndex s, int PlotLeft) const
{
    const SampleIndex S = std::max<SampleIndex>(SamplesPerPixel, 1);
    SampleIndex d = s - FirstVisible;
    // Floor division, so samples left of the view land left of the plot.
    SampleIndex q = d / S;
    if (d % S != 0 && d < 0)
        --q;
    q = std::clamp<SampleIndex>(q, -1000000, 1000000);
    return PlotLeft - 1 + static_cast<int>(q);
}

bool TimeAxisModel::InCaretView(SampleIndex p) const
{
    return p >= FirstVisible && p < FirstVisible + VisibleCount + SamplesPerPixel;
}

void TimeAxisModel::SelectionColumns(int PlotLeft, int PlotRight, int& First, int& End) const
{
    const SampleIndex S = std::max<SampleIndex>(SamplesPerPixel, 1);
    const SampleIndex F = FirstVisible, s = SelStart(), e = SelStart() + SelLength();
    SampleIndex first = PlotLeft, end = PlotLeft;
    if (s > F + S)
        first += (s - F) / S - 1;
    if (e > F)
        end += (e - F) / S - 1;
    First = static_cast<int>(std::min<SampleIndex>(first, PlotRight));
    End = static_cast<int>(std::min<SampleIndex>(end, PlotRight));
}

SampleIndex TimeAxisModel::ScrollStep(SampleIndex visibleCount)
{
    // Every position must fit a 16-bit scroll range.
    const SampleIndex half = std::max<SampleIndex>(visibleCount, 0) >> 1;
    return std::max<SampleIndex>((half + 32764) / 32765, 1);
}

ScrollBarSettings TimeAxisModel::ScrollBar() const
{
    ScrollBarSettings sb;
    const SampleIndex k = ScrollStep(VisibleCount);
    sb.Step = k;
    sb.Position = FirstVisible / k;
    sb.Min = MinSample / k;
    sb.Max = std::max(FirstVisible + VisibleCount, FrameCount()) / k - 1;
    sb.PageSize = VisibleCount / k - 1;
    sb.LargeChange = (VisibleCount >> 1) / k;
    sb.SmallChange = 4 * SamplesPerPixel;
    return sb;
}

YRange TimeAxisModel::ZoomAmplitudeRange(double AxisMin, double AxisMax, double Factor) const
{
    if (YLimitMin != -1 && AxisMin == YLimitMin)
        return {YLimitMin, AxisMax * Factor};
    const double mid = (AxisMin + AxisMax) / 2;
    const double h = Factor * ((AxisMax - AxisMin) / 2);
    return {mid - h, mid + h};
}

} // namespace vx
