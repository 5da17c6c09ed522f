// The two tools of the spectrum graph that change a contour by dragging over the plot: the pen,
// which redraws a stretch of the shown contour freehand and refits it, and the time-scale tool,
// which stretches or squeezes the selected stretch of the output.

#include "editor/freehand_stroke.h"
#include "editor/spectrum_form.h"
#include "editor/spectrum_graph.h"
#include "editor/spline_undo.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"
#include "engine/player_link.h"
#include "engine/spectrum_speech_edit.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "platform/pointer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {

namespace {

// Returns null when the graph has no window or when that window's document window is not a
// TSpectrumForm (the dynamic_cast fails).
TSpectrumForm* formOf(const tSpectrumGraph& g)
{
    return g.Window() ? dynamic_cast<TSpectrumForm*>(g.Window()->DocumentWindow()) : nullptr;
}

// Rounds to the nearest integer under the current rounding mode. Under the default mode a half
// goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
SampleIndex roundIndex(double v) { return SampleIndex(std::nearbyint(v)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Knot lookups

void tSpectrumGraph::KnotIntervalAt(int& Index, float X)
{
    // Without a contour, Index is left exactly as the caller passed it.
    if (!Contour)
        return;
    const int K = Contour->KnotCount;
    // Index is an in/out starting hint. A negative start is raised to 0, and the search only moves
    // right, so a start already past X stays where it is.
    Index = std::max(Index, 0);
    // Stops at the interval whose right knot lies beyond X, and never goes past K-2. With
    // Knots[1..4] = {0, 10, 20, 30}, X = 15 and a start of 0: Knots[2] = 10 ≤ 15 moves it to 1,
    // then Knots[3] = 20 > 15 stops it at 1.
    while (Index < K - 2 && X >= Contour->Knots[std::size_t(Index) + 2])
        ++Index;
}

// May insert knots into the document's time-scale curve, so callers push their undo record first.
// Returns 0 when there is no document.
int tSpectrumGraph::TimeScaleVertexAt(float Frame)
{
    tSpectrumSpeechEdit* d = Document();
    if (!d)
        return 0;
    tBSpline2Func& ts = d->TimeScale;
    const int a = ts.FindOrInsertKnot(Frame, 0.01f);
    const int b = ts.FindOrInsertKnot(Frame + 1, 0.01f);
    // When the knots found at Frame and Frame+1 are neighbours, a knot is inserted at Frame+0.5,
    // so the returned index always lies between the two.
    if (b == a + 1)
        return ts.InsertKnot(Frame + 0.5f);
    return b - 1;
}

// ---------------------------------------------------------------------------------------------
// Pen

void tSpectrumGraph::strokeStart(int X, int Y)
{
    tSpectrumSpeechEdit* d = Document();
    // A zero YScale would divide by zero at the value conversion below, so it starts no stroke.
    if (!d || !Contour || ContourVertices.size() < 2 || YScale == 0)
        return;
    tBSpline2Func& c = *Contour;
    const int K = c.KnotCount;
    const int firstColumn = ContourVertices.front().X, lastColumn = ContourVertices.back().X;
    X = std::max(X, firstColumn);
    const float f = frameAtColumn(X);
    // Written as a negation so that a NaN frame also starts no stroke, as does a press at or
    // beyond the last knot.
    if (!(f < c.Knots[std::size_t(K)]))
        return;
    int i = 0;
    KnotIntervalAt(i, f);
    // The stroke begins at the left column of the knot interval under the press. It falls back to
    // the first vertex column for interval 0 or when ContourKnots has no entry for the interval.
    const int startColumn = i == 0 || i >= int(ContourKnots.size()) ? firstColumn : ContourKnots[std::size_t(i)].X;
    strokeEndColumn_ = std::max(lastColumn, PlotRight - 1);
    // Given the column count from startColumn to strokeEndColumn_ inclusive; for example, columns
    // 100 to 399 give 300.
    BeginStroke(strokeEndColumn_ - startColumn + 1);
    // The next float above the knot: a fixed offset vanishes in single precision at high frames.
    const float t0 = std::nextafter(c.Knots[std::size_t(i) + 1], std::numeric_limits<float>::infinity());
    AppendStrokePoint(t0, float(c.Value(t0)));
    // Columns up to the pressed one take the present curve's values. A column whose frame does not
    // exceed the last stored time is skipped, so the times stay strictly increasing even when
    // several columns map to the same frame.
    for (int col = startColumn + 1; col <= X; ++col) {
        const float t = frameAtColumn(col);
        if (t > DrawnTimes[std::size_t(DrawnCount) - 1])
            AppendStrokePoint(t, float(c.Value(t)));
    }
    // The pressed point takes the pointer's height, converted from pixels back to a value.
    DrawnValues[std::size_t(DrawnCount) - 1] = float((Y - YOffset) / YScale);
    const int right = std::min(PlotRight - 1, lastColumn + 1);
    // Confines the pointer from the pressed column to one column past the last vertex, capped at
    // PlotRight-1, and to the plot's height. The max(…, 1) keeps the rectangle at least one pixel
    // in size.
    plat::CursorClip::clipTo(this, QRect(X, PlotTop, std::max(right - X, 1), std::max(PlotBottom - 1 - PlotTop, 1)));
    SetGraphCursor(crPenDraw);
    strokeLast_ = QPoint(X, Y);
    // strokeEnd keeps the pen tool checked while this tag is still at least 1. Anything that
    // lowers the tag below 1 during the stroke makes the end restore the default cursor and
    // uncheck the tool.
    MainWindow().SetCommandTag("ButDrawSpline", 1);
}

void tSpectrumGraph::strokeStep(int X, int Y)
{
    // Moves without a started stroke are ignored.
    if (DrawnCount == 0 || !Contour || ContourVertices.empty())
        return;
    const float value = float((Y - YOffset) / YScale);
    const int lastColumn = ContourVertices.back().X;
    // Reaching the last vertex column adds a final point exactly at the last knot and finishes the
    // stroke as a plain left-button release would.
    if (X >= lastColumn) {
        AddStrokeStep(Contour->Knots[std::size_t(Contour->KnotCount)], value);
        SetMouseShift(0);
        MouseUp(Qt::LeftButton, Qt::NoModifier, X, Y);
        return;
    }
    X = std::max(X, strokeLast_.x()); // the stroke only goes rightwards
    AddStrokeStep(frameAtColumn(X), value);
    const int right = std::min(PlotRight - 1, lastColumn + 1);
    plat::CursorClip::clipTo(this, QRect(X, PlotTop, std::max(right - X, 1), std::max(PlotBottom - 1 - PlotTop, 1)));
    // Draws only the new red segment from the previous point; the curve itself is refitted at the
    // end.
    drawFrontLine(strokeLast_, QPoint(X, Y), Qt::red);
    strokeLast_ = QPoint(X, Y);
}

void tSpectrumGraph::strokeEnd()
{
    tSpectrumSpeechEdit* d = Document();
    IMainWindow& main = MainWindow();
    // Runs on every exit path: it clears the stroke, releases the pointer clip and picks the
    // cursor from the command tag.
    auto finish = [&] {
        ClearStroke();
        plat::CursorClip::release();
        if (main.CommandTag("ButDrawSpline") < 1) {
            SetGraphCursor(plat::crDefault);
            main.SetCommandChecked("ButDrawSpline", false);
        } else {
            SetGraphCursor(crPen);
        }
    };
    if (!d || !Contour || DrawnCount == 0) {
        finish();
        return;
    }
    tBSpline2Func& c = *Contour;
    const int K = c.KnotCount;
    std::uint8_t* entries = nullptr;
    TSpectrumForm* form = formOf(*this);
    // Records the whole curve, with K + ValueCount entries. A refusal drops the stroke, and the
    // repaint erases the drawn line. A true result with null entries goes on without undo.
    if (form && !form->PushSplineUndo(suWholeSpline, &c, std::uint16_t(K + c.ValueCount), entries)) {
        repaintData(); // takes the pen line away
        finish();
        return;
    }
    int i0 = 0;
    KnotIntervalAt(i0, DrawnTimes[0]);
    int i1 = i0;
    // The search for the last point's interval starts from the first point's interval, because the
    // stroke only runs rightwards.
    KnotIntervalAt(i1, DrawnTimes[std::size_t(DrawnCount) - 1]);
    // Completed to the end of its interval with the present curve.
    if (DrawnTimes[std::size_t(DrawnCount) - 1] != c.Knots[std::size_t(K)]) {
        auto append = [&](float t) {
            if (t > DrawnTimes[std::size_t(DrawnCount) - 1])
                AppendStrokePoint(t, float(c.Value(t)));
        };
        const int lastColumn = XOfSample(double(d->FrameToSample(DrawnTimes[std::size_t(DrawnCount) - 1])));
        const int rightKnot = i1 + 2;
        // The right edge of the last touched interval is the column of knot rightKnot-1. When that
        // knot is beyond the curve or has no ContourKnots entry, the last vertex column is used
        // instead.
        const int rightColumn = rightKnot >= K || rightKnot - 1 >= int(ContourKnots.size())
                                    ? ContourVertices.back().X
                                    : ContourKnots[std::size_t(rightKnot) - 1].X;
        for (int col = lastColumn + 1; col < rightColumn; ++col)
            append(frameAtColumn(col));
        // Closes with the interval's right knot itself, capped at Knots[K]. append adds only times
        // beyond the last point, so the order is kept.
        append(c.Knots[std::size_t(std::min(rightKnot, K))]);
    }
    markFrames(i0, i1 + 3);
    // For example, i0 = 3 and i1 = 5 give 2·3+1 = 7.
    DensifyStroke(2 * (i1 - i0 + 1) + 1);
    // Two pixels at the plot's left edge, expressed in frames, are passed as the minimum knot
    // step. The step is 0 when PixelsPerSample is 0.
    const float minKnotStep = PixelsPerSample == 0
                                  ? 0.0f
                                  : d->SampleToFrame(roundIndex((PlotLeft + 2 - XOffset) / PixelsPerSample)) -
                                        d->SampleToFrame(roundIndex((PlotLeft - XOffset) / PixelsPerSample));
    const auto n = std::size_t(DrawnCount);
    // The final argument is one pixel row converted to value units, with its sign flipped.
    c.FitBySearch({DrawnTimes.data(), n}, {DrawnValues.data(), n}, minKnotStep, 0.1f, 10.0f, float(-1 / YScale));
    AttachContour();
    if (Contour == &d->TimeScale) {
        // Resetting the tag ends any time-scale series, so the next press of that tool pushes a
        // fresh undo record instead of continuing under the old one.
        main.SetCommandTag("ButTimeScale", 0);
        // The same frames stay in view under the new time map.
        const float firstFrame = d->SampleToFrame(FirstVisible);
        const float lastFrame = d->SampleToFrame(FirstVisible + VisibleCount);
        d->RebuildTimeMap();
        SetPlotting(false);
        const SampleIndex first = d->FrameToSample(firstFrame);
        SetXRange(first, d->FrameToSample(lastFrame) - first);
        RedrawKind = rkAll;
        SetPlotting(true);
        // The selection's ends moved in seconds with its frames.
        if (IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr)
            w->UpdateStatusBar();
    } else {
        // Other contours do not move the time map, so a data repaint is enough.
        repaintData();
    }
    finish();
}

// ---------------------------------------------------------------------------------------------
// Time-scale tool

void tSpectrumGraph::UpdateTimeScaleButton()
{
    tSpectrumSpeechEdit* d = Document();
    IMainWindow& main = MainWindow();
    IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr;
    // Only the active child drives the shared command.
    if (!d || !w || main.ActiveChild() != w)
        return;
    const SampleIndex end = d->SelStart + d->SelLength;
    // The selection must span at least one frame of the time map.
    const bool wide = d->SampleToFrame(end) - d->SampleToFrame(d->SelStart) >= 1;
    // The selection's end must be visible or at most one pixel past the view. With FirstVisible
    // 1000, VisibleCount 5000 and SamplesPerPixel 10, the end may lie anywhere in 1000..6009.
    const bool inView = end >= FirstVisible && end - FirstVisible < VisibleCount + SamplesPerPixel;
    main.SetCommandEnabled("ButTimeScale", wide && inView);
}

bool tSpectrumGraph::timeScalePress()
{
    tSpectrumSpeechEdit* d = Document();
    // False leaves the press unhandled: there are fewer than two frames, no selection, or a 3D
    // view without a valid box.
    if (!d || d->AnalysisFrames < 2 || d->SelLength <= 0 || (Is3D && !Box3D.Valid))
        return false;
    IMainWindow& main = MainWindow();
    TSpectrumForm* form = formOf(*this);
    tBSpline2Func& ts = d->TimeScale;
    const int n = d->AnalysisFrames;
    // The tag runs 1 on a press, 2 after the first movement and 3 after a release that followed
    // movement. A click goes back to 0.
    int tag = main.CommandTag("ButTimeScale");
    if (tag == 3) {
        // A series goes on only under its own record, still the newest.
        const bool own = form && form->UndoList && timeScaleRecord_ && form->UndoList->Current == timeScaleRecord_ &&
                         form->UndoList->Count == timeScaleRecordCount_;
        if (!own)
            tag = 0;
    }
    if (tag != 3) {
        // The first whole frame inside the selection; a start at frame 3.2 gives 4.
        int first = int(std::ceil(d->SampleToFrame(d->SelStart)));
        // A selection that starts in the last frame leaves no frame to stretch.
        if (first > n - 2)
            return false;
        std::uint8_t* entries = nullptr;
        // The whole curve is recorded before TimeScaleVertexAt inserts knots, so undo also removes
        // those knots.
        if (form && !form->PushSplineUndo(suWholeSpline, &ts, std::uint16_t(ts.KnotCount + ts.ValueCount), entries))
            return false;
        // The record's address and the list's count are kept so a later press can tell whether the
        // record is still the newest, and a click can roll it back.
        timeScalePushed_ = entries != nullptr;
        timeScaleRecord_ = entries ? form->UndoList->Current : nullptr;
        timeScaleRecordCount_ = entries ? form->UndoList->Count : 0;
        // A selection from frame 0 uses vertex 0 and begins at frame 1, because endWith and the
        // rebuild read FramePos[first - 1].
        if (first > 0) {
            TimeScaleFirstVertex = TimeScaleVertexAt(float(first));
        } else {
            TimeScaleFirstVertex = 0;
            first = 1;
        }
        TimeScaleFirstFrame = first;
        TimeScaleLastFrame = int(std::trunc(d->SampleToFrame(d->SelStart + d->SelLength)));
        // When the last frame is the final one or beyond, the range runs through the curve's last
        // value.
        TimeScaleLastVertex =
            TimeScaleLastFrame < n - 1 ? TimeScaleVertexAt(float(TimeScaleLastFrame)) - 1 : ts.ValueCount - 1;
        // Refreshes the curve after any knot insertions.
        ts.Update();
        if (Content == vmTimeScale)
            AttachContour();
    } else {
        timeScalePushed_ = false;
    }
    // Playback is stopped because dragging rewrites the frame positions of the output.
    if (main.PlayerPlaying()) {
        StopProgramPlayer();
        main.ExecuteCommand("ActPlayStop");
        main.SetCommandEnabled("ActPlay", false);
    }
    main.SetCommandTag("ButTimeScale", 1);

    // The ends the selection can reach with the selected values between 0.1 and 10.
    float mn = 1000000, mx = 0;
    for (int i = TimeScaleFirstVertex; i <= TimeScaleLastVertex && i < ts.ValueCount; ++i) {
        mn = std::min(mn, ts.Values[std::size_t(i)]);
        mx = std::max(mx, ts.Values[std::size_t(i)]);
    }
    // Adds shift to the selected values of a clone, then sums the rounded steps from the frame
    // before the first one through the last frame. A shift of 0.1 - mn, for example, brings the
    // smallest value to exactly 0.1.
    auto endWith = [&](float shift) {
        const auto copy = ts.Clone();
        for (int i = TimeScaleFirstVertex; i <= TimeScaleLastVertex && i < copy->ValueCount; ++i)
            copy->Values[std::size_t(i)] += shift;
        copy->Update();
        SampleIndex end = d->FramePos[std::size_t(TimeScaleFirstFrame) - 1];
        for (int j = TimeScaleFirstFrame; j <= TimeScaleLastFrame; ++j)
            end += roundIndex(copy->Value(float(j)) * d->Hop);
        return end;
    };
    // Both reachable ends are limited to the visible samples.
    const SampleIndex minEnd = std::max(endWith(0.1f - mn), FirstVisible);
    const SampleIndex maxEnd = std::min(endWith(10.0f - mx), FirstVisible + VisibleCount);
    if (Is3D) {
        // Along the box's time edge, between the points of both ends.
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, xs = 0, ys = 0;
        TimeToScreen3D(double(minEnd), x0, y0);
        TimeToScreen3D(double(maxEnd), x1, y1);
        TimeToScreen3D(double(d->SelStart + d->SelLength), xs, ys);
        TimeScaleCursor = QPoint(xs, ys);
        QRect r(QPoint(std::min(x0, x1), std::min(y0, y1)), QPoint(std::max(x0, x1), std::max(y0, y1)));
        // A nonzero flag moves the pointer vertically. The clip keeps one pixel inside both ends
        // but widens to include the selection end's point.
        if (Box3D.TimeAxisEdge.Flags != 0) {
            setCursor(plat::CursorTable::get(plat::crVSplit));
            r.setTop(std::min(r.top() + 1, ys));
            r.setBottom(std::max(r.bottom() - 1, ys));
        } else {
            setCursor(plat::CursorTable::get(plat::crHSplit));
            r.setLeft(std::min(r.left() + 1, xs));
            r.setRight(std::max(r.right() - 1, xs));
        }
        plat::CursorClip::clipTo(this, r);
    } else {
        // Guards the divisions below against a zero SamplesPerPixel.
        const SampleIndex spp = std::max<SampleIndex>(SamplesPerPixel, 1);
        int cmin = int((minEnd - FirstVisible) / spp) + PlotLeft + 1;
        int cmax = int((maxEnd - FirstVisible) / spp) + PlotLeft - 1;
        // Widens the strip to include the selection end's column, so the pointer can be placed
        // there.
        cmin = std::min(cmin, SelColumnEnd);
        cmax = std::max(cmax, SelColumnEnd);
        TimeScaleCursor = QPoint(SelColumnEnd, PlotBottom + 8);
        setCursor(plat::CursorTable::get(plat::crHSplit));
        // A one-pixel-high strip 8 pixels under the plot, on the row where TimeScaleCursor sits.
        plat::CursorClip::clipTo(this, QRect(cmin, PlotBottom + 8, cmax - cmin + 1, 1));
    }
    plat::setPointerPos(this, TimeScaleCursor);
    main.SetCommandChecked("ButTimeScale", true);
    // The pointer is grabbed so the drag keeps reaching this graph; timeScaleRelease releases it.
    plat::grabPointer(this);
    return true;
}

void tSpectrumGraph::timeScaleStep(int X, int Y)
{
    tSpectrumSpeechEdit* d = Document();
    if (!d)
        return;
    SampleIndex s = 0;
    if (Is3D) {
        // The pointer is snapped back onto the box's time edge. A move that leaves the position
        // unchanged along that edge does nothing.
        s = roundIndex(AxisValueAt(1, X, Y));
        TimeToScreen3D(double(s), X, Y);
        plat::setPointerPos(this, QPoint(X, Y));
        if (Box3D.TimeAxisEdge.Flags != 0 ? Y == TimeScaleCursor.y() : X == TimeScaleCursor.x())
            return;
    } else {
        if (X == TimeScaleCursor.x())
            return;
        // For example, PlotLeft 50, X 150, SamplesPerPixel 10 and FirstVisible 2000 give sample
        // 3000.
        s = SampleIndex(X - PlotLeft) * SamplesPerPixel + FirstVisible;
    }
    IMainWindow& main = MainWindow();
    tBSpline2Func& ts = d->TimeScale;
    const int n = d->AnalysisFrames;
    TimeScaleCursor = QPoint(X, Y);
    const SampleIndex old = d->SelLength;
    if (old <= 0)
        return;
    s = std::max(s, d->SelStart + 1); // the end stays after the start
    // The scaled values govern the frame steps between these two centres; the parts of the
    // selection outside them keep their length, so the span alone takes what the end moved.
    const int spanFirst = TimeScaleFirstVertex == 0 ? 0 : TimeScaleFirstFrame;
    const int spanLast = std::min(TimeScaleLastFrame, n - 1);
    const SampleIndex span =
        spanLast > spanFirst ? d->FramePos[std::size_t(spanLast)] - d->FramePos[std::size_t(spanFirst)] : 0;
    const SampleIndex spanEnd = span > 0 ? d->FramePos[std::size_t(spanLast)] : 0;
    // Without a span, the factor is the new length over the old one. SelStart 1000, old 2000 and s
    // 4000 give 1.5.
    double r = double(s - d->SelStart) / double(old);
    // Only used while the new span stays positive, that is, while span + delta > 0.
    if (span > 0 && s - d->SelStart - old > -span) {
        // Against the steps before their rounding, so that an earlier step's rounding is not scaled on.
        double steps = 0;
        for (int j = spanFirst + 1; j <= spanLast; ++j)
            steps += ts.Value(float(j)) * d->Hop;
        // For example, span 1000, unrounded steps 1000 and an end moved by +500 give r = 1.5.
        r = double(span + (s - d->SelStart - old)) / steps;
    }
    // The selected values stay within [0.1, 10], the bound the output buffer is sized for.
    float mn = 1000000, mx = 0;
    for (int i = TimeScaleFirstVertex; i <= TimeScaleLastVertex && i < ts.ValueCount; ++i) {
        mn = std::min(mn, ts.Values[std::size_t(i)]);
        mx = std::max(mx, ts.Values[std::size_t(i)]);
    }
    if (mx > 0 && mn > 0) {
        const double lo = 0.1 / mn, hi = 10.0 / mx;
        // With mn 0.5 and mx 2, r is kept in [0.2, 5]. When the values already spread more than a
        // hundredfold, max(lo, hi) keeps the range non-empty and r becomes lo.
        r = std::clamp(r, lo, std::max(lo, hi));
    }
    for (int i = TimeScaleFirstVertex; i <= TimeScaleLastVertex && i < ts.ValueCount; ++i)
        ts.Values[std::size_t(i)] = std::clamp(float(ts.Values[std::size_t(i)] * r), 0.1f, 10.0f);
    ts.Update();
    const SampleIndex maxStep = 10 * SampleIndex(d->Hop);
    // Frame positions are rebuilt from the first frame (at least 1) to the end, so later frames
    // shift with the selection. FramePos[0] stays, and each step is rounded and clamped to [1,
    // 10·Hop].
    for (int j = std::max(TimeScaleFirstFrame, 1); j < n; ++j)
        d->FramePos[std::size_t(j)] = d->FramePos[std::size_t(j) - 1] +
                                      std::clamp<SampleIndex>(roundIndex(ts.Value(float(j)) * d->Hop), 1, maxStep);
    d->UpdateLength();
    // The end keeps its place among the frames.
    d->SelLength = span > 0 ? std::max<SampleIndex>(old + d->FramePos[std::size_t(spanLast)] - spanEnd, 1)
                            : std::max<SampleIndex>(roundIndex(double(old) * r), 1);
    UpdateScrollBar();
    // The first real movement invalidates the output from the first frame onward and moves the tag
    // to 2, so the release keeps the edit.
    if (main.CommandTag("ButTimeScale") == 1) {
        for (int j = std::max(TimeScaleFirstFrame, 0); j < n; ++j)
            d->FrameFlags[std::size_t(j)] &= std::uint8_t(~FrameOutputValid);
        d->OutputValid = 0;
        main.SetCommandTag("ButTimeScale", 2);
    }
    RedrawKind = rkXZoom;
    Paint();
    // The selection's end moved without SetSelLength, which would have refreshed the read-out.
    if (IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr)
        w->UpdateStatusBar();
}

void tSpectrumGraph::timeScaleRelease()
{
    tSpectrumSpeechEdit* d = Document();
    IMainWindow& main = MainWindow();
    TSpectrumForm* form = formOf(*this);
    main.SetCommandChecked("ButTimeScale", false);
    main.SetCommandEnabled("ActPlay", true);
    const int tag = main.CommandTag("ButTimeScale");
    // Tag 1 means there was no movement since the press.
    if (tag == 1) {
        main.SetCommandTag("ButTimeScale", 0);
        // A click: contour and undo list as before the press.
        if (d && timeScalePushed_ && form && form->UndoList && form->UndoList->Current == timeScaleRecord_) {
            const SampleIndex size = form->UndoList->CurrentSize();
            // The curve's data follows the record's first six bytes, which are also excluded from
            // the size.
            d->TimeScale.LoadFromBuffer(timeScaleRecord_ + 6, size - 6);
            // Removing the record returns the undo list to how it was before the press.
            form->UndoList->DeleteLast();
            if (Content == vmTimeScale)
                AttachContour();
            repaintData();
        }
        timeScaleRecord_ = nullptr;
    } else if (tag == 2) {
        // After a drag, tag 3 lets the next press continue the series under the same record while
        // that record is still the newest.
        main.SetCommandTag("ButTimeScale", 3);
    }
    timeScalePushed_ = false;
    plat::releasePointer(this);
    plat::CursorClip::release();
    SetGraphCursor(plat::crDefault);
    if (IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr)
        w->UpdateStatusBar();
}

} // namespace vx
