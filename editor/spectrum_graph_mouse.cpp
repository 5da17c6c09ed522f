// The mouse of the spectrum graph: one gesture dispatch over buttons, keys, cursor, content and
// plane; selecting, dragging, inserting and deleting contour points; the hover; the rotation of
// the three-dimensional view and the mouse side of the amplitude brush. What no rule takes goes
// to the time-axis graph.

#include "editor/box_projection.h"
#include "editor/freehand_stroke.h"
#include "editor/pixel_kit.h"
#include "editor/spectrum_form.h"
#include "editor/spectrum_graph.h"
#include "editor/spline_undo.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/spectrum_speech_edit.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "platform/pointer.h"
#include "platform/status_panels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

// Marks HotVertex or HotKnot as having no point under the mouse; FindContourPoint starts from it,
// and hover, MouseUp and DeleteSelectedKnots test for it.
constexpr std::uint16_t kNone = 0xFFFF;
// The mouse-button bits of a TShiftState. amplitudeHover and MouseMove mask with it to tell a
// hover with no button held from a drag.
constexpr TShiftState kButtons = ssLeft | ssRight | ssMiddle;
// The distance selectRange reports for a side with no selected entry. On a one-sided search, the
// comparison after < before then always picks the side that was found.
constexpr int kNotFound = 32767;

int roundInt(double v) { return int(std::nearbyint(v)); }

// Null when the graph has no window, or when its document window is not a TSpectrumForm. The undo
// and frame-marking helpers then do nothing or allow the step.
TSpectrumForm* formOf(const tSpectrumGraph& g)
{
    return g.Window() ? dynamic_cast<TSpectrumForm*>(g.Window()->DocumentWindow()) : nullptr;
}

// Frame positions, selection and play range of a document, put back after a trial rebuild of
// its time map.
class TimeMapSnapshot {
public:
    // Copies the frame positions vector and the four selection and play values when it is built.
    // Anything that rebuilds the time map inside its scope is undone when the scope ends.
    explicit TimeMapSnapshot(tSpectrumSpeechEdit& d)
        : d_(d), pos_(d.FramePos), sel_(d.SelStart), selLen_(d.SelLength), play_(d.PlayStart), playLen_(d.PlayLength)
    {
    }
    // Restores every saved value and then calls UpdateLength, so the document's length agrees with
    // the restored frame positions. As a destructor this runs on every exit from the owning scope.
    ~TimeMapSnapshot()
    {
        d_.FramePos = pos_;
        d_.SelStart = sel_;
        d_.SelLength = selLen_;
        d_.PlayStart = play_;
        d_.PlayLength = playLen_;
        d_.UpdateLength();
    }
    // Not copyable: a copy would hold the same document reference and restore it a second time.
    TimeMapSnapshot(const TimeMapSnapshot&) = delete;
    TimeMapSnapshot& operator=(const TimeMapSnapshot&) = delete;

private:
    tSpectrumSpeechEdit& d_;
    std::vector<SampleIndex> pos_;
    SampleIndex sel_, selLen_, play_, playLen_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

void tSpectrumGraph::SetGraphCursor(int Number)
{
    // The number is stored even for the default cursor, because currentCursor and the gesture code
    // compare against graphCursor_ rather than the widget's cursor.
    graphCursor_ = Number;
    if (Number == plat::crDefault)
        unsetCursor();
    else
        setCursor(plat::CursorTable::get(Number));
}

// While the time-axis graph owns a drag, its screen cursor counts as the current one, so MouseDown
// sees that graph's state and not a stale contour cursor.
int tSpectrumGraph::currentCursor() const { return OwnsDrag() ? ScreenCursor() : graphCursor_; }

// Inverse of the column mapping: the sample is (X - XOffset) / PixelsPerSample, rounded, then
// turned into a frame. For example, XOffset 40, PixelsPerSample 0.5 and X 140 give sample 200. It
// returns frame 0 without a document or with a zero scale.
float tSpectrumGraph::frameAtColumn(int X) const
{
    const tSpectrumSpeechEdit* d = Document();
    if (!d || PixelsPerSample == 0)
        return 0;
    return d->SampleToFrame(SampleIndex(std::nearbyint((X - XOffset) / PixelsPerSample)));
}

// Repaints only the data layer, which is enough after a contour change that leaves the axes and
// the visible range as they were.
void tSpectrumGraph::repaintData()
{
    RedrawKind = rkData;
    Paint();
}

// Used after the time-scale contour changes, when every frame's position in samples may have moved
// and the current view has to be laid out again over the same visible span.
void tSpectrumGraph::rebuildTimeView()
{
    tSpectrumSpeechEdit* d = Document();
    if (!d)
        return;
    // The map must be rebuilt before SetXRange, so that the range is laid out with the new frame
    // positions.
    d->RebuildTimeMap();
    const SampleIndex count = VisibleCount;
    // Plotting is off while the range is reset, so the single paint at the end, with rkAll, draws
    // the whole view once.
    SetPlotting(false);
    VisibleCount = 1; // so that the range is recomputed although it is the same
    SetXRange(FirstVisible, count);
    RedrawKind = rkAll;
    SetPlotting(true);
    // The selection keeps its frames, so its ends moved in seconds without SetSelLength.
    if (IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr)
        w->UpdateStatusBar();
}

// Entries is cleared first, so a refusal or a missing form never leaves an old buffer behind. With
// no form, it returns true and leaves Entries null, so the edit goes ahead with no undo record. A
// false return means the form refused, and callers abandon the edit.
bool tSpectrumGraph::pushUndo(std::uint8_t Kind, std::uint16_t Count, std::uint8_t*& Entries)
{
    Entries = nullptr;
    TSpectrumForm* form = formOf(*this);
    return !form || form->PushSplineUndo(Kind, Contour, Count, Entries);
}

// Passes the range of changed frames to the form; with no form it does nothing.
void tSpectrumGraph::markFrames(int First, int Last)
{
    if (TSpectrumForm* form = formOf(*this))
        form->MarkFramesChanged(First, Last);
}

// Tells whether the newest undo record already covers this same drag series: same kind, same
// count, same spline, and every recorded index still selected. If so, the next drag adds no
// record, and the drags undo together.
bool tSpectrumGraph::continuesUndoSeries(std::uint8_t Kind, std::uint16_t Count) const
{
    const TSpectrumForm* form = formOf(*this);
    if (!form || !form->UndoList || !form->UndoList->Current)
        return false;
    const tUndoList& list = *form->UndoList;
    // Each entry takes 6 bytes after the header, so a count of 3 needs at least kSplineUndoHeader
    // + 18 bytes.
    if (list.CurrentSize() < kSplineUndoHeader + SampleIndex(Count) * 6)
        return false;
    const SplineUndoHeader h = ReadSplineUndoHeader(list.Current);
    if (h.Kind != Kind || h.Count != Count || list.SplineFromHandle(h.Spline) != Contour)
        return false;
    for (int i = 0; i < Count; ++i) {
        const std::uint8_t* e = list.Current + kSplineUndoHeader + i * 6;
        // The first two bytes of an entry hold its index, low byte first.
        const int index = e[0] | (e[1] << 8);
        // Value entries store the vertex index directly. Knot entries store the curve knot
        // position p = e + 1, so index - 1 must name an interior knot mark, entry 1 or above.
        if (Kind == suValues) {
            if (index >= int(ContourVertices.size()) || !ContourVertices[std::size_t(index)].Selected)
                return false;
        } else if (index - 1 < 1 || index - 1 >= int(ContourKnots.size()) ||
                   !ContourKnots[std::size_t(index) - 1].Selected) {
            return false;
        }
    }
    return true;
}

// Every gesture the contour and surface rules do not take ends here, in the tBookmSpGraph base.
void tSpectrumGraph::toTimeAxisDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // The second press of a double click starts nothing; the double click itself does its work.
    if (MouseShift() & ssDouble)
        return;
    tBookmSpGraph::MouseDown(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------------------------
// MouseDown

void tSpectrumGraph::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // The rules are tried in a fixed order and the first match wins. A running time-axis drag
    // comes first, then rotation, amplitude drag, harmonic pick, time scale, the three-dimensional
    // box, the area outside the plot, and last the contour gestures.
    const TShiftState s = MouseShift();
    IMainWindow& main = MainWindow();
    const int cursor = currentCursor();
    if (OwnsDrag())
        return; // a drag of the time-axis graph runs; its release ends it
    // Rotation start.
    if (Is3D && (s == (ssCtrl | ssLeft) || (s == ssLeft && main.CommandChecked("ButRotate")))) {
        SetGraphCursor(crRotate);
        RotationLastPoint = QPoint(X, Y);
        // Only a rotation started by Ctrl changes the status tag and tags the command 1. mouseUp3D
        // undoes exactly that case, for example tag 5 becomes 1282 here, and 1282 >> 8 gives 5
        // back.
        if (!main.CommandChecked("ButRotate")) {
            if (ISpectrumGraphHost* h = dynamic_cast<ISpectrumGraphHost*>(Window()))
                h->SetStatusTag(h->StatusTag() * 256 + 2);
            if (IDocumentWindow* w = Window()->DocumentWindow())
                w->UpdateStatusBar();
            main.SetCommandTag("ButRotate", 1);
            main.SetCommandChecked("ButRotate", true);
        }
        return;
    }
    // Amplitude point drag start: the column of the hot trace point.
    if ((Is3D || Plane == vmTimeAmpl) && cursor == plat::crSizeNS &&
        (s == ssRight || s == (ssRight | ssCtrl | ssAlt))) {
        const int bottom =
            Is3D ? (X >= 0 && X < int(ColumnTops.size()) ? ColumnTops[std::size_t(X)] : PlotBottom) : PlotBottom;
        const int top = Is3D ? 0 : PlotTop;
        plat::CursorClip::clipTo(this, QRect(X, top, 1, std::max(bottom - top, 1)));
        return;
    }
    if (cursor == crSelHarm && (s == ssLeft || s == (ssLeft | ssCtrl | ssAlt))) {
        pickHarmonic(X, Y);
        return;
    }
    // A time-scale press is tried only when the command is enabled and on Shift+Ctrl+Left. If
    // timeScalePress declines, the press falls through to the later rules.
    if (main.CommandEnabled("ButTimeScale") && s == (ssLeft | ssShift | ssCtrl) && timeScalePress())
        return;
    // The result of mouseDown3D is ignored, so in 3D a press never reaches the flat contour rules
    // below.
    if (Is3D) {
        mouseDown3D(Button, Shift, X, Y); // a state it does not take does nothing
        return;
    }
    // A press below the plot or left of it, on spectral content, or with no contour, belongs to
    // the time-axis graph.
    if (Y > PlotBottom || X < PlotLeft || SpectralContent() || !Contour) {
        toTimeAxisDown(Button, Shift, X, Y);
        return;
    }
    // Contours.
    if (cursor == crPen && (s == ssLeft || s == (ssLeft | ssCtrl | ssAlt))) {
        strokeStart(X, Y);
        return;
    }
    // taken stays false when the modifier state matches no rule, or when the rule finds nothing
    // under the mouse; the press then goes to the time-axis graph.
    bool taken = false;
    if (s == ssLeft)
        taken = selectByClick();
    else if (s == (ssLeft | ssCtrl)) {
        // The add-knot cursor is set by hover only while nothing is selected and the mouse is near
        // the curve, so here Ctrl+click inserts a knot instead of toggling.
        if (cursor == crAddKnot) {
            insertKnotAt(X, Y);
            return;
        }
        taken = toggleSelection();
    } else if (s == (ssLeft | ssShift))
        taken = selectRange();
    else if (s == ssRight)
        taken = startValueDrag() || startKnotDrag();
    if (!taken)
        toTimeAxisDown(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------------------------
// Selection

bool tSpectrumGraph::selectByClick()
{
    // Vertex and knot selections are kept exclusive. A click on a selected vertex clears all
    // vertices. A click on an unselected vertex makes it the only selected point and clears every
    // knot. Knot entry 0 is always skipped, because only entries 1 and up are interior knots.
    if (hotVertexValid()) {
        if (ContourVertices[HotVertex].Selected) {
            for (TContourPoint& v : ContourVertices)
                v.Selected = false;
            SelVertexCount = 0;
        } else {
            for (TContourPoint& v : ContourVertices)
                v.Selected = false;
            for (std::size_t e = 1; e < ContourKnots.size(); ++e)
                ContourKnots[e].Selected = false;
            ContourVertices[HotVertex].Selected = true;
            SelVertexCount = 1;
            SelKnotCount = 0;
        }
    } else if (hotKnotValid()) {
        // A click on a selected knot clears all knots. A click on an unselected knot also clears
        // the vertices and then asks SelectKnot, which may refuse and leave nothing selected.
        const bool wasSelected = ContourKnots[HotKnot].Selected;
        for (std::size_t e = 1; e < ContourKnots.size(); ++e)
            ContourKnots[e].Selected = false;
        SelKnotCount = 0;
        if (!wasSelected) {
            for (TContourPoint& v : ContourVertices)
                v.Selected = false;
            SelVertexCount = 0;
            SelectKnot(HotKnot);
        }
    } else {
        // With no hot point the click is not taken, and MouseDown hands it to the time-axis graph.
        return false;
    }
    repaintData();
    return true;
}

bool tSpectrumGraph::toggleSelection()
{
    // Ctrl+click toggles a point only while no point of the other kind is selected, which keeps
    // the two selections exclusive.
    if (hotVertexValid() && SelKnotCount == 0) {
        TContourPoint& v = ContourVertices[HotVertex];
        v.Selected = !v.Selected;
        // The count is unsigned 16-bit; adding -1 to a positive count lowers it by one.
        SelVertexCount = std::uint16_t(SelVertexCount + (v.Selected ? 1 : -1));
    } else if (hotKnotValid() && SelVertexCount == 0) {
        TContourPoint& k = ContourKnots[HotKnot];
        if (k.Selected) {
            k.Selected = false;
            --SelKnotCount;
        } else {
            SelectKnot(HotKnot);
        }
    } else {
        return false;
    }
    repaintData();
    return true;
}

bool tSpectrumGraph::selectRange()
{
    // Distances to the nearest selected entries on both sides of `hot` in [lo, hi].
    auto distances = [](auto selected, int hot, int lo, int hi, int& before, int& after) {
        after = before = kNotFound;
        for (int j = hot + 1; j <= hi; ++j)
            if (selected(j)) {
                after = j - hot;
                break;
            }
        for (int j = hot - 1; j >= lo; --j)
            if (selected(j)) {
                before = hot - j;
                break;
            }
    };
    if (hotVertexValid() && SelKnotCount == 0) {
        const int hot = HotVertex;
        // With nothing selected, Shift+click just selects the hot vertex.
        if (SelVertexCount == 0) {
            ContourVertices[std::size_t(hot)].Selected = true;
            SelVertexCount = 1;
        } else {
            int before = 0, after = 0;
            distances([&](int j) { return ContourVertices[std::size_t(j)].Selected; }, hot, 0,
                      int(ContourVertices.size()) - 1, before, after);
            // The gap to the nearer selected entry is filled, and a tie goes to the lower side.
            // With vertices 2 and 9 selected and hot 5, after = 4 and before = 3, so 3..5 are
            // selected. With hot 7, after = 2 and before = 5, so 7..8 are selected.
            if (before != kNotFound || after != kNotFound) {
                const int a = after < before ? hot : hot - before + 1;
                const int b = after < before ? hot + after - 1 : hot;
                for (int j = a; j <= b; ++j)
                    if (!ContourVertices[std::size_t(j)].Selected) {
                        ContourVertices[std::size_t(j)].Selected = true;
                        ++SelVertexCount;
                    }
            }
        }
    } else if (hotKnotValid() && SelVertexCount == 0) {
        // For knots, Shift+click with no knot selected changes nothing, but the click still counts
        // as taken. The search starts at entry 1, since entry 0 is not an interior knot.
        if (SelKnotCount > 0) {
            const int hot = HotKnot;
            int before = 0, after = 0;
            distances([&](int j) { return ContourKnots[std::size_t(j)].Selected; }, hot, 1,
                      int(ContourKnots.size()) - 1, before, after);
            if (before != kNotFound || after != kNotFound) {
                const int a = after < before ? hot : hot - before + 1;
                const int b = after < before ? hot + after - 1 : hot;
                // Each knot in the gap goes through SelectKnot, so knots too close to a neighbour
                // stay unselected.
                for (int j = a; j <= b; ++j)
                    if (!ContourKnots[std::size_t(j)].Selected)
                        SelectKnot(j);
            }
        }
    } else {
        return false;
    }
    repaintData();
    return true;
}

// Mark entry Index stands for curve knot p = Index + 1, so valid entries are 1 to K - 2. A request
// outside that range, or with no document or contour, is ignored.
void tSpectrumGraph::SelectKnot(int Index)
{
    const tSpectrumSpeechEdit* d = Document();
    if (!d || !Contour || Index < 1 || Index >= int(ContourKnots.size()))
        return;
    const int K = Contour->KnotCount;
    const int p = Index + 1;
    if (p >= K)
        return;
    const SampleIndex at = d->FrameToSample(Contour->Knots[std::size_t(p)]);
    // A knot that shares its column with an interior neighbour could not be told apart from it.
    if (Index != 1 && !(at - d->FrameToSample(Contour->Knots[std::size_t(p) - 1]) > SamplesPerPixel))
        return;
    if (Index != K - 2 && !(d->FrameToSample(Contour->Knots[std::size_t(p) + 1]) - at > SamplesPerPixel))
        return;
    // Selecting an already selected knot does not raise the count twice.
    if (!ContourKnots[std::size_t(Index)].Selected) {
        ContourKnots[std::size_t(Index)].Selected = true;
        ++SelKnotCount;
    }
}

// ---------------------------------------------------------------------------------------------
// Knot insertion and deletion

void tSpectrumGraph::insertKnotAt(int X, int Y)
{
    tSpectrumSpeechEdit* d = Document();
    if (!d || !Contour)
        return;
    const int K = Contour->KnotCount;
    // Knots are indexed 1 to K here. Only a frame strictly inside Knots[1]..Knots[K] can get a new
    // knot, and only while the count is below the limit.
    const float f = frameAtColumn(X);
    // The cursor may be stale (the view or the contour changed since it was set).
    if (!(f > Contour->Knots[1] && f < Contour->Knots[std::size_t(K)]) || K >= tBSpline2Func::kMaxKnots)
        return;
    // Walks down until Knots[p - 1] < f <= Knots[p]. For example, with knots 0, 10, 20 at
    // positions 1 to 3 and f = 15, the walk stops at p = 3.
    int p = K;
    while (p > 1 && f <= Contour->Knots[std::size_t(p) - 1])
        --p;
    if (f == Contour->Knots[std::size_t(p)])
        return; // already a knot
    std::uint8_t* entries = nullptr;
    if (!pushUndo(suInsertKnot, 1, entries))
        return;
    // The undo entry records the position p and the value Values[p - 1] as they were before the
    // insertion.
    if (entries)
        PutValueEntry(entries, 0, std::uint16_t(p), Contour->Values[std::size_t(p) - 1]);
    Contour->InsertKnot(f);
    Contour->Update();
    // A change to the time-scale contour resets the tag of the time-scale command.
    if (Contour == &d->TimeScale)
        MainWindow().SetCommandTag("ButTimeScale", 0);
    AttachContour();
    // The hand cursor and a new hot-point search at the same mouse position follow the insertion,
    // so the point under the mouse is current without a mouse move.
    SetGraphCursor(plat::crHandPoint);
    repaintData();
    FindContourPoint(X, Y);
}

void tSpectrumGraph::DeleteSelectedKnots()
{
    tSpectrumSpeechEdit* d = Document();
    if (!d || !Contour || SpectralContent() || SelKnotCount == 0)
        return;
    tBSpline2Func& c = *Contour;
    const int K = c.KnotCount;
    int first = 0, last = 0, count = 0;
    // Entries 1 to K - 2 map to curve knots 2 to K - 1, so neither end knot can be deleted. first
    // and last are curve positions, and the marked range adds two knots on each side.
    for (int e = 1; e < int(ContourKnots.size()) && e <= K - 2; ++e)
        if (ContourKnots[std::size_t(e)].Selected) {
            if (count == 0)
                first = e + 1;
            last = e + 1;
            ++count;
        }
    // The count claimed selections, but none lay in the deletable range, so the count is reset and
    // nothing is recorded.
    if (count == 0) {
        SelKnotCount = 0;
        return;
    }
    std::uint8_t* entries = nullptr;
    if (!pushUndo(suDeleteKnots, std::uint16_t(count), entries))
        return;
    markFrames(first - 2, last + 2);
    // Deletion runs from the highest entry down, so erasing a mark never shifts an entry that is
    // still to be visited. The undo slots are filled back to front, which leaves slot 0 with the
    // lowest knot.
    int slot = count - 1;
    for (int e = std::min(int(ContourKnots.size()) - 1, K - 2); e >= 1; --e) {
        if (!ContourKnots[std::size_t(e)].Selected)
            continue;
        const int p = e + 1;
        if (entries)
            PutDeleteEntry(entries, slot, std::uint16_t(p), c.Values[std::size_t(p) - 1], c.Values[std::size_t(p)],
                           c.Knots[std::size_t(p)]);
        --slot;
        c.RemoveKnot(p);
        // After the removal, the value at p - 1 is clamped to the Y limits, and the curve is
        // updated again only when the clamp changed it.
        float& v = c.Values[std::size_t(p) - 1];
        const float limited = std::clamp(v, float(YLimitMin), float(YLimitMax));
        if (limited != v) {
            v = limited;
            c.Update();
        }
        // The marks behind move down with the curve's entries.
        ContourKnots.erase(ContourKnots.begin() + e);
        // The vertex mark at p is dropped too, so vertex marks keep matching the curve's values
        // one to one.
        if (std::size_t(p) < ContourVertices.size())
            ContourVertices.erase(ContourVertices.begin() + p);
    }
    SelKnotCount = 0;
    // The vertex count is recounted from the flags, because the erased vertex marks may have been
    // selected.
    SelVertexCount = std::uint16_t(std::count_if(ContourVertices.begin(), ContourVertices.end(),
                                                 [](const TContourPoint& v) { return v.Selected; }));
    // Whatever the checks above find, HotKnot ends as kNone. HotVertex keeps its value only if it
    // still names a valid vertex.
    if (!hotKnotValid())
        HotKnot = kNone;
    if (!hotVertexValid())
        HotVertex = kNone;
    if (HotKnot != kNone)
        HotKnot = kNone; // its entry may now name another knot
    // Deleting knots of the time-scale contour moves frames in time, so the whole time view is
    // rebuilt, not just repainted.
    if (Contour == &d->TimeScale) {
        MainWindow().SetCommandTag("ButTimeScale", 0);
        rebuildTimeView();
    } else {
        repaintData();
    }
}

// ---------------------------------------------------------------------------------------------
// Value drag

bool tSpectrumGraph::startValueDrag()
{
    // Only a right press on a selected hot vertex starts a value drag. The frames from one before
    // the first selected vertex to two after the last are marked changed.
    if (!hotVertexValid() || !ContourVertices[HotVertex].Selected || !Contour)
        return false;
    int first = -1, last = -1;
    for (int i = 0; i < int(ContourVertices.size()); ++i)
        if (ContourVertices[std::size_t(i)].Selected) {
            if (first < 0)
                first = i;
            last = i;
        }
    markFrames(first - 1, last + 2);
    // A repeat drag of the same selection reuses the newest undo record, so the whole series of
    // drags undoes as one step.
    if (!continuesUndoSeries(suValues, SelVertexCount)) {
        std::uint8_t* entries = nullptr;
        if (!pushUndo(suValues, SelVertexCount, entries))
            return true; // refused: the gesture ends, the frames stay marked
        if (entries) {
            int slot = 0;
            // Slots are filled in ascending vertex order with each selected vertex's index and
            // current value, at most SelVertexCount of them.
            for (int i = 0; i < int(ContourVertices.size()) && slot < SelVertexCount; ++i)
                if (ContourVertices[std::size_t(i)].Selected)
                    PutValueEntry(entries, slot++, std::uint16_t(i), Contour->Values[std::size_t(i)]);
        }
    }
    ClipVertexDrag();
    SetGraphCursor(plat::crSizeNS);
    // dragKind_ 1 makes MouseMove send right-button moves to valueDragStep until MouseUp resets
    // it.
    dragKind_ = 1;
    return true;
}

void tSpectrumGraph::MoveSelectedVertices(int Y)
{
    if (!Contour || !hotVertexValid() || YScale == 0)
        return;
    // Every selected value moves by the same amount: the mouse row minus the hot vertex's row,
    // divided by YScale. For example, YScale 20, hot row 100 and Y 140 add 2.0 to each selected
    // value.
    const double dv = (Y - ContourVertices[HotVertex].Y) / YScale;
    const float lo = float(YLimitMin), hi = float(YLimitMax);
    const std::size_t n = std::min(ContourVertices.size(), Contour->Values.size());
    for (std::size_t i = 0; i < n; ++i)
        if (ContourVertices[i].Selected)
            // The rows of the limits are rounded: a value may not pass them by that rounding.
            Contour->Values[i] = std::clamp(float(Contour->Values[i] + dv), lo, hi);
    Contour->Update();
}

void tSpectrumGraph::ClipVertexDrag()
{
    tSpectrumSpeechEdit* d = Document();
    if (!d || !Contour || !hotVertexValid())
        return;
    const TContourPoint hot = ContourVertices[HotVertex];
    // These are the rows of values 10 and 0.1 on this scale. No selected vertex may be dragged
    // past them, and none past the plot's top or bottom.
    const int yTop = roundInt(10 * YScale + YOffset);
    const int yBot = roundInt(0.1 * YScale + YOffset);
    // up and down are pixel distances for the hot vertex. Each selected vertex can shrink them,
    // and a negative result is raised to 0.
    int up = hot.Y - PlotTop, down = PlotBottom - hot.Y;
    for (const TContourPoint& v : ContourVertices)
        if (v.Selected) {
            up = std::min(up, v.Y - yTop);
            down = std::min(down, yBot - v.Y);
        }
    up = std::max(up, 0);
    down = std::max(down, 0);
    // Moving a time-scale value shifts the hot vertex sideways. Each trial moves the selection by
    // a number of pixels, rebuilds the map and reads the hot column. The snapshot and the saved
    // values put everything back afterwards.
    if (Contour == &d->TimeScale && PixelsPerSample != 0 && YScale != 0) {
        // The hot vertex must stay in the plot sideways too, as the time map moves it.
        const std::vector<float> values = Contour->Values;
        TimeMapSnapshot keep(*d);
        auto hotColumnAfter = [&](int pixels) {
            for (std::size_t i = 0; i < values.size() && i < ContourVertices.size(); ++i)
                Contour->Values[i] = ContourVertices[i].Selected ? float(values[i] + pixels / YScale) : values[i];
            Contour->Update();
            d->RebuildTimeMap();
            SplinePoint p;
            Contour->GetControlPoint(HotVertex, p);
            return XOfSample(double(d->FrameToSample(p.X)));
        };
        // Each pixel dropped from the range costs one more map rebuild, so a range of n pixels can
        // cost up to n rebuilds.
        while (up > 0 && hotColumnAfter(-up) >= PlotRight)
            --up;
        while (down > 0 && hotColumnAfter(down) < PlotLeft)
            --down;
        Contour->Values = values;
        Contour->Update();
    }
    // Rows hot - up .. hot + down: the hot row itself stays reachable when a limit is reached.
    vertexClip_ = QRect(hot.X, hot.Y - up, 1, up + down + 1);
    plat::CursorClip::clipTo(this, vertexClip_);
}

// A move that leaves the mouse on the hot vertex's row changes nothing.
void tSpectrumGraph::valueDragStep(int Y)
{
    tSpectrumSpeechEdit* d = Document();
    if (!d || !hotVertexValid() || Y == ContourVertices[HotVertex].Y)
        return;
    MoveSelectedVertices(Y);
    if (Contour == &d->TimeScale) {
        const SampleIndex first = FirstVisible, count = VisibleCount;
        rebuildTimeView();
        // When the rebuild kept the visible range, the clip keeps its rows and follows the hot
        // vertex's new column. When the range changed, all the limits are computed again.
        if (FirstVisible == first && VisibleCount == count) {
            vertexClip_.moveLeft(ContourVertices[HotVertex].X);
            plat::CursorClip::clipTo(this, vertexClip_);
        } else {
            ClipVertexDrag();
        }
    } else {
        repaintData();
    }
}

// ---------------------------------------------------------------------------------------------
// Knot drag

bool tSpectrumGraph::startKnotDrag()
{
    // Works like startValueDrag for knots. The frames from two knots before the first selected
    // knot to two after the last are marked changed.
    if (!hotKnotValid() || !ContourKnots[HotKnot].Selected || !Contour)
        return false;
    int first = -1, last = -1;
    for (int e = 1; e < int(ContourKnots.size()); ++e)
        if (ContourKnots[std::size_t(e)].Selected) {
            if (first < 0)
                first = e + 1;
            last = e + 1;
        }
    markFrames(first - 2, last + 2);
    if (!continuesUndoSeries(suKnots, SelKnotCount)) {
        std::uint8_t* entries = nullptr;
        if (!pushUndo(suKnots, SelKnotCount, entries))
            return true;
        if (entries) {
            int slot = 0;
            // Knot entries store the curve position e + 1 and that knot's frame, matching the
            // index - 1 check in continuesUndoSeries.
            for (int e = 1; e < int(ContourKnots.size()) && slot < SelKnotCount; ++e)
                if (ContourKnots[std::size_t(e)].Selected)
                    PutValueEntry(entries, slot++, std::uint16_t(e + 1), Contour->Knots[std::size_t(e) + 1]);
        }
    }
    ClipKnotDrag();
    SetGraphCursor(plat::crSizeWE);
    // dragKind_ 2 sends right-button moves to knotDragStep.
    dragKind_ = 2;
    return true;
}

void tSpectrumGraph::ClipKnotDrag()
{
    if (!hotKnotValid() || ContourVertices.empty())
        return;
    const int n = int(ContourKnots.size()); // entries 1 .. n - 1 are interior knots
    // Neighbours past either end are taken at the first or last vertex column.
    auto column = [&](int e) {
        if (e <= 0)
            return ContourVertices.front().X;
        if (e >= n)
            return ContourVertices.back().X;
        return ContourKnots[std::size_t(e)].X;
    };
    const TContourPoint hot = ContourKnots[HotKnot];
    // The sideways room is half the smallest gap between any selected knot and its neighbours, so
    // no knot can reach a neighbour in one clip. For example, hot.X 200, smallest left gap 10 and
    // right gap 8 give L = 4 and right = 204, so columns 196 to 203 are allowed.
    int dl = hot.X - PlotLeft + 2, dr = PlotRight + 1 - hot.X;
    for (int e = 1; e < n; ++e)
        if (ContourKnots[std::size_t(e)].Selected) {
            dl = std::min(dl, column(e) - column(e - 1));
            dr = std::min(dr, column(e + 1) - column(e));
        }
    const int L = dl >= 2 ? dl / 2 - 1 : 0;
    const int right = std::max(hot.X + dr / 2, hot.X + 1); // not included
    plat::CursorClip::clipTo(this, QRect(hot.X - L, hot.Y, std::max(right - (hot.X - L), 1), 1));
}

void tSpectrumGraph::knotDragStep(int X, int Y)
{
    tSpectrumSpeechEdit* d = Document();
    if (!d || !Contour || !hotKnotValid())
        return;
    (void)Y;
    const TContourPoint hot = ContourKnots[HotKnot];
    if (X == hot.X)
        return;
    tBSpline2Func& c = *Contour;
    // The pixel step becomes a sample step. For example, 3 pixels at 8 samples per pixel move each
    // selected knot by 24 samples, rounded through the sample grid back to frames.
    const SampleIndex delta = SampleIndex(X - hot.X) * SamplesPerPixel;
    const std::vector<float> before = c.Knots;
    for (int e = 1; e < int(ContourKnots.size()) && e + 1 < c.KnotCount; ++e)
        if (ContourKnots[std::size_t(e)].Selected) {
            float& k = c.Knots[std::size_t(e) + 1];
            k = d->SampleToFrame(d->FrameToSample(k) + delta);
        }
    // Knots that would meet or pass a neighbour make no curve: such a step is not taken.
    for (int p = 1; p < c.KnotCount; ++p)
        if (!(c.Knots[std::size_t(p)] < c.Knots[std::size_t(p) + 1])) {
            c.Knots = before;
            return;
        }
    c.Update();
    if (Contour == &d->TimeScale)
        rebuildTimeView();
    else
        repaintData();
    // Moving a knot changes the curve value at it, so its mark's row can change. Once it reaches
    // the plot top while rising, or the bottom while falling, the drag is ended by a synthetic
    // release with the shift state cleared.
    const int row = ContourKnots[HotKnot].Y;
    if ((row <= PlotTop && row < hot.Y) || (row >= PlotBottom - 1 && row > hot.Y)) {
        SetMouseShift(0);
        MouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
        return;
    }
    ClipKnotDrag();
}

// ---------------------------------------------------------------------------------------------
// Hover

void tSpectrumGraph::FindContourPoint(int X, int Y)
{
    const tSpectrumSpeechEdit* d = Document();
    // Both hot points are reset on every call, so a lookup that fails or finds nothing leaves no
    // point hot.
    HotVertex = HotKnot = kNone;
    if (!d || !Contour || PixelsPerSample == 0 || YScale == 0)
        return;
    // The mouse position in sample and value units. The nearest point is chosen in those units,
    // while the pixel reach only filters the candidates.
    const double v = (Y - YOffset) / YScale;
    const double s = (X - XOffset) / PixelsPerSample;
    // Reach in widget pixels, so a point is as easy to hit at any pixel ratio.
    const int reach = devicePixels(6);
    auto near = [&](const TContourPoint& p) { return std::abs(p.X - X) <= reach && std::abs(p.Y - Y) <= reach; };
    auto distance = [&](const SplinePoint& p) {
        const double ds = s - double(d->FrameToSample(p.X));
        const double dv = v - double(p.Y);
        return ds * ds + dv * dv;
    };
    // A candidate whose squared distance is 100000 or more is never chosen.
    double bestVertex = 100000, bestKnot = 100000;
    const int values = std::min(int(ContourVertices.size()), Contour->ValueCount);
    for (int i = 0; i < values; ++i) {
        if (!near(ContourVertices[std::size_t(i)]))
            continue;
        SplinePoint p;
        Contour->GetControlPoint(i, p);
        if (const double dist = distance(p); dist < bestVertex) {
            bestVertex = dist;
            HotVertex = std::uint16_t(i);
        }
    }
    // Only interior knot marks are searched: entries 1 up to K - 2, and no further than the mark
    // list reaches.
    const int knots = std::min(int(ContourKnots.size()) - 1, Contour->KnotCount - 2);
    for (int e = 1; e <= knots; ++e) {
        if (!near(ContourKnots[std::size_t(e)]))
            continue;
        SplinePoint p;
        Contour->GetKnotPoint(e + 1, p);
        if (const double dist = distance(p); dist < bestKnot) {
            bestKnot = dist;
            HotKnot = std::uint16_t(e);
        }
    }
    // When both kinds are hot, the nearer wins. On a tie, the knot is kept.
    if (HotVertex != kNone && HotKnot != kNone) {
        if (bestVertex < bestKnot)
            HotKnot = kNone;
        else
            HotVertex = kNone;
    }
}

void tSpectrumGraph::hover(int X, int Y)
{
    FindContourPoint(X, Y);
    const TShiftState s = MouseShift();
    if (HotVertex != kNone || HotKnot != kNone) {
        // With Shift or Ctrl held, a hot point of the kind that is not selected could not join the
        // selection, so the cursor is left as it was.
        if (s & (ssShift | ssCtrl)) {
            const bool otherKind = (HotVertex != kNone && SelKnotCount > 0 && SelVertexCount == 0) ||
                                   (HotKnot != kNone && SelVertexCount > 0 && SelKnotCount == 0);
            if (otherKind)
                return;
        }
        SetGraphCursor(plat::crHandPoint);
        return;
    }
    int cursor = plat::crDefault;
    // The add-knot cursor needs Ctrl alone, no selection, a column strictly between the first and
    // last vertex, and a row within 7 device pixels of the curve's row there.
    if (s == ssCtrl && SelVertexCount == 0 && SelKnotCount == 0 && ContourVertices.size() > 1 &&
        X > ContourVertices.front().X && X < ContourVertices.back().X) {
        const int row = roundInt(Contour->Value(frameAtColumn(X)) * YScale + YOffset);
        if (std::abs(Y - row) < devicePixels(7))
            cursor = crAddKnot;
    }
    if (cursor != graphCursor_)
        SetGraphCursor(cursor);
}

void tSpectrumGraph::SetToolCursor(int X, int Y, bool InSurface, int Tool)
{
    // Tool 0 picks the harmonic cursor while amplitude editing is checked, and the pen otherwise.
    if (Tool == 0)
        Tool = MainWindow().CommandChecked("ButEditAmpl") ? crSelHarm : crPen;
    // On the flat plot the top edge is excluded and the bottom row included. Over the surface, a
    // point counts as inside only within the clip columns and above that column's surface top.
    bool inside = PlotLeft <= X && X < PlotRight && PlotTop < Y && Y <= PlotBottom;
    if (InSurface) {
        const int top = X >= 0 && X < int(ColumnTops.size()) ? ColumnTops[std::size_t(X)] : PlotBottom;
        inside = PlotClip.Left <= X && X < PlotClip.Right && 0 < Y && Y < top;
    }
    const int cursor = inside ? Tool : plat::crDefault;
    if (cursor != graphCursor_)
        SetGraphCursor(cursor);
}

// ---------------------------------------------------------------------------------------------
// MouseMove

void tSpectrumGraph::statusReadOut(int X, int Y)
{
    // The flat planes keep the selection read-out; only the surface has a position to show.
    if (!Is3D)
        return;
    TSpectrumForm* form = formOf(*this);
    const tSpectrumSpeechEdit* d = Document();
    if (!form || !form->StatusBar || !d)
        return;
    QString text = QStringLiteral("mouse out");
    // 3 is the same hit code that mouseDown3D handles as the surface. NumBins > 1 keeps the
    // kilohertz conversion from dividing by zero.
    if (HitTest3D(X, Y) == 3 && d->NumBins > 1) {
        const bool bark = FreqScale == vmFreqBark;
        const double fLo = bark ? KHzToBark(FreqMin) : FreqMin, fHi = bark ? KHzToBark(FreqMax) : FreqMax;
        const double tEnd = double(std::min(FirstVisible + VisibleCount, FrameCount()));
        auto within = [](double v, double lo, double hi) {
            // The slack of a millionth of the span lets values on a box face, which round-off puts
            // just outside, still count as inside.
            const double slack = std::abs(hi - lo) * 1e-6;
            return v >= lo - slack && v <= hi + slack;
        };
        // Only points of the box are named: a time within the view and the file, a frequency and
        // an amplitude within their axes.
        auto name = [&](double t, double fraction, double f) {
            const double a = fraction * AmplScaleFullValue(AmplScale);
            if (!within(t, double(FirstVisible), tEnd) || !within(a, YAxis().Min(), YAxis().Max()) ||
                !within(f, fLo, fHi))
                return false;
            // Time is shown in seconds: the sample divided by SampleRate.
            text = QString::asprintf("T= %.2f; A= %.2f; F= %.2f", t / SampleRate, a, f);
            return true;
        };
        // The surface (or trace) point under the mouse, not each edge's reading of the mouse
        // position: those pass the box's ends wherever the mouse is off their edge. Where no
        // surface is under the mouse, the back face behind it, on which the grid is drawn.
        float fraction = 0, bin = 0;
        SampleIndex sample = 0;
        const bool onSurface = PickSurfacePoint(X, Y, fraction, bin, sample);
        // The bin is converted linearly. For example, with 257 bins and MaxFreq 8, bin 64 gives 2
        // kHz.
        const double kHz = double(bin) * d->MaxFreq / (d->NumBins - 1);
        double wallSample = 0, wallRow = 0, wallFraction = 0;
        if (!(onSurface && name(double(sample), fraction, bark ? KHzToBark(kHz) : kHz)) &&
            BackFacePointAt(Box3D, X, Y, wallSample, wallRow, wallFraction)) {
            // On the back face, frequency is interpolated across the axis by the fraction wallRow
            // / Rows.
            const double f = fLo + (fHi - fLo) * wallRow / std::max(Box3D.Rows, 1.0);
            name(wallSample, wallFraction, f);
        }
    }
    form->StatusBar->setPanelText(0, text);
}

void tSpectrumGraph::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    // The read-out is refreshed on every move, before any gesture rule can return.
    statusReadOut(X, Y);
    if (OwnsDrag()) {
        // Selection, zoom, pan or band of the time-axis graph.
        tBookmSpGraph::MouseMove(Shift, X, Y);
        return;
    }
    // The position is pulled into the active cursor clip, so the gestures below never see a point
    // outside their allowed rectangle.
    const QPoint p = plat::CursorClip::clampLocal(this, QPoint(X, Y));
    X = p.x();
    Y = p.y();
    IMainWindow& main = MainWindow();
    if (main.CommandChecked("ButTimeScale")) {
        timeScaleStep(X, Y);
        return;
    }
    if (Is3D && mouseMove3D(X, Y))
        return;
    const TShiftState s = MouseShift();
    if (main.CommandChecked("ButEditAmpl")) {
        // The amplitude drag continues only while the cursor is crSizeNS and the button state
        // matches the one that started it in MouseDown.
        if (graphCursor_ == plat::crSizeNS && (s == ssRight || s == (ssRight | ssCtrl | ssAlt))) {
            if (Is3D || Plane == vmTimeAmpl)
                AmplitudeDragStep(Y);
            return;
        }
        amplitudeHover(X, Y);
        return;
    }
    if (SpectralContent() || !Contour) {
        tBookmSpGraph::MouseMove(Shift, X, Y);
        return;
    }
    if (main.CommandChecked("ButDrawSpline")) {
        if (graphCursor_ == crPenDraw) {
            strokeStep(X, Y);
            return;
        }
        // With no button or key held, draw mode shows the pen inside the plot. Only right-button
        // moves go on to the drag and hover code.
        if ((s & (kButtons | ssShift | ssCtrl | ssAlt)) == 0)
            SetToolCursor(X, Y, false, crPen);
        if (!(s & ssRight))
            return;
    } else if (graphCursor_ == crPen) {
        SetGraphCursor(plat::crDefault);
    }
    if (dragKind_ == 1 && s == ssRight)
        valueDragStep(Y);
    else if (dragKind_ == 2 && s == ssRight)
        knotDragStep(X, Y);
    else
        hover(X, Y);
}

// ---------------------------------------------------------------------------------------------
// MouseUp

void tSpectrumGraph::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (OwnsDrag()) {
        // The press began a drag of the time-axis graph, whatever our own cursor says (the
        // brush's hot point or a contour point may have been under it): the release ends it.
        tBookmSpGraph::MouseUp(Button, Shift, X, Y);
        // Any other cursor of the graph is forgotten, but the pen of draw mode is kept.
        if (graphCursor_ != crPen)
            graphCursor_ = plat::crDefault;
        return;
    }
    IMainWindow& main = MainWindow();
    // The end of an amplitude drag only frees the pointer; the crSizeNS cursor stays until the
    // next hover.
    if (main.CommandChecked("ButEditAmpl") && graphCursor_ == plat::crSizeNS) {
        plat::CursorClip::release();
        return;
    }
    if (main.CommandChecked("ButTimeScale")) {
        timeScaleRelease();
        return;
    }
    if (Is3D) {
        mouseUp3D();
        return;
    }
    if (Contour && !SpectralContent()) {
        // A stroke that has collected points is finished before any drag state is looked at.
        if (DrawnCount > 0) {
            strokeEnd();
            return;
        }
        if (dragKind_ != 0 || HotVertex != kNone || HotKnot != kNone) {
            dragKind_ = 0;
            plat::CursorClip::release();
            // After a drag, the hand cursor stays while the mouse is still over a contour point.
            if (HotVertex != kNone || HotKnot != kNone)
                SetGraphCursor(plat::crHandPoint);
            else
                SetGraphCursor(plat::crDefault);
            return;
        }
    }
    tBookmSpGraph::MouseUp(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------------------------
// Three-dimensional plane

namespace {

// The point of an axis edge nearest to P along the edge's main direction (x on a flat edge, y on a
// steep one), within the edge.
QPoint placeOnEdge(const BoxState& box, int Axis, QPoint P)
{
    // Axis 1, 2 and 4 select the time, frequency and amplitude edges. Corner numbers treat the
    // axis as a bit, so EndCorner ^ Axis is the edge's other end.
    const BoxAxisEdge& e = Axis == 1 ? box.TimeAxisEdge : Axis == 2 ? box.FreqAxisEdge : box.AmplAxisEdge;
    const TBoxPoint a = box.Corner(e.EndCorner ^ Axis), b = box.Corner(e.EndCorner);
    // The amplitude edge and steep edges are followed by y, the others by x. For example, ends at
    // x 100 and 300 with P.x 250 give m = 0.75, a point three quarters of the way along. Points
    // beyond an end stay at that end.
    const bool byY = Axis == 4 || e.Steep();
    const double from = byY ? a.y : a.x, to = byY ? b.y : b.x;
    const double at = byY ? P.y() : P.x();
    double m = to != from ? (at - from) / (to - from) : 0;
    m = std::clamp(m, 0.0, 1.0);
    return QPoint(roundInt(a.x + m * (b.x - a.x)), roundInt(a.y + m * (b.y - a.y)));
}

} // namespace

bool tSpectrumGraph::mouseDown3D(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    const TShiftState s = MouseShift();
    // Every three-dimensional press clears the torsion command's check.
    MainWindow().SetCommandChecked("ButTorsion", false);
    if (s == (ssRight | ssShift)) {
        toTimeAxisDown(Button, Shift, X, Y);
        return true;
    }
    // Only a plain left or right press on a valid box is taken. Anything else returns false, and
    // MouseDown still does nothing further with it.
    if ((s != ssLeft && s != ssRight) || !Box3D.Valid)
        return false;
    int h = HitTest3D(X, Y);
    // Hit code 0 is taken but starts nothing.
    if (h == 0)
        return true;
    if (h == 3) {
        float fraction = 0, bin = 0;
        SampleIndex sample = 0;
        if (!PickSurfacePoint(X, Y, fraction, bin, sample))
            return true;
        if (s == ssLeft) {
            // The selection on the surface, from the picked sample.
            const int frontRow = Box3D.Corner(Box3D.FrontCorner).y;
            const int right = DrawWidth - BoxMarginRight;
            plat::CursorClip::clipTo(
                this, QRect(BoxMarginLeft, 0, std::max(right - BoxMarginLeft + 1, 1), std::max(frontRow + 1, 1)));
            dragKind_ = 3;
            SetGraphCursor(plat::crHSplit);
            CursorAtStart = true;
            MoveCursor(sample - SelStart(), false, true);
            return true;
        }
        // Right on the surface: a pan of the time axis from the picked sample's point.
        TimeToScreen3D(double(sample), X, Y);
        h = 1;
    }
    const BoxAxisEdge& e = h == 1 ? Box3D.TimeAxisEdge : h == 2 ? Box3D.FreqAxisEdge : Box3D.AmplAxisEdge;
    const int c1 = e.SideCorner, c2 = e.BaseCorner;
    AxisDragCorners[0] = c1 ^ h;
    AxisDragCorners[1] = c1;
    const TBoxPoint a = Box3D.Corner(c1 ^ h), b = Box3D.Corner(c1), ra = Box3D.Corner(c2 ^ h), rb = Box3D.Corner(c2);
    // The clip spans the edge between its side corners horizontally and between its base corners
    // vertically. It is then shifted 2 pixels, down, left or right according to Flags, which also
    // chooses the cursor.
    QRect clip(QPoint(std::min(a.x, b.x), std::min(ra.y, rb.y)), QPoint(std::max(a.x, b.x), std::max(ra.y, rb.y)));
    const bool left = s == ssLeft;
    int cursor;
    if (e.Flags == 0) {
        clip.translate(0, 2);
        cursor = left ? crZoomWE : crMoveWE;
    } else if (e.Flags & 2) {
        clip.translate(-2, 0);
        cursor = left ? crZoomNS : crMoveNS;
    } else {
        clip.translate(2, 0);
        cursor = left ? crZoomNS1 : crMoveNS;
    }
    plat::CursorClip::clipTo(this, clip);
    SetGraphCursor(cursor);
    // The axis number is kept in dragKind_ for mouseMove3D and mouseUp3D.
    dragKind_ = std::uint8_t(h);
    // The start point is snapped onto the edge. A left press draws the band there with zero length
    // at first, and the pointer is moved onto the edge.
    AxisDragStart = AxisDragEnd = placeOnEdge(Box3D, h, QPoint(X, Y));
    if (left) {
        DrawBoxLine(h, AxisDragStart, 2, AxisDragEnd, SurfacePalette[palMagenta]);
        Flip();
    }
    plat::setPointerPos(this, AxisDragEnd);
    return true;
}

bool tSpectrumGraph::mouseMove3D(int X, int Y)
{
    IMainWindow& main = MainWindow();
    const int h = dragKind_;
    // While the selection drag runs, each move on the surface extends the selection to the picked
    // sample. A move off the surface is consumed without change.
    if (graphCursor_ == plat::crHSplit && dragKind_ == 3) {
        float fraction = 0, bin = 0;
        SampleIndex sample = 0;
        if (PickSurfacePoint(X, Y, fraction, bin, sample))
            MoveCursor(sample - SelStart(), true, true);
        return true;
    }
    if (main.CommandChecked("ButRotate") && (MouseShift() & ssLeft) && graphCursor_ == crRotate) {
        // A horizontal move of the full plot width turns the azimuth by a quarter turn. For
        // example, with W = 400, a move of 200 pixels left adds pi / 4.
        const double W = std::max(PlotRight - PlotLeft, 1), H = std::max(PlotBottom - PlotTop, 1);
        // Folds an angle into the range from -pi to pi. Adding 2 pi first keeps ordinary arguments
        // positive, so removing the integer part of turns leaves a fraction from 0 to 1.
        auto wrap = [](double a) {
            const double twoPi = 2 * std::numbers::pi;
            double f = a / twoPi;
            f -= std::trunc(f);
            double r = f * twoPi;
            if (r > std::numbers::pi)
                r -= twoPi;
            return r;
        };
        Azimuth = float(wrap(Azimuth + 2 * std::numbers::pi + (RotationLastPoint.x() - X) * std::numbers::pi / W / 2));
        Elevation =
            float(wrap(Elevation + 2 * std::numbers::pi + (Y - RotationLastPoint.y()) * std::numbers::pi / H / 2));
        RedrawKind = rkAll;
        Paint();
        RotationLastPoint = QPoint(X, Y);
        if (IDocumentWindow* w = Window()->DocumentWindow())
            w->UpdateStatusBar();
        // After any free rotation, the preset view commands and the torsion command are all
        // unchecked.
        for (const char* b : {"ButStandpointAT", "ButStandpointFT", "ButStandpointAF", "ButStandpointIZO",
                              "ButStandpointDIM", "ButStandpointTRI", "ButTorsion"})
            main.SetCommandChecked(b, false);
        return true;
    }
    const bool band = graphCursor_ == crZoomWE || graphCursor_ == crZoomNS || graphCursor_ == crZoomNS1;
    const bool pan = graphCursor_ == crMoveWE || graphCursor_ == crMoveNS;
    // A band or pan cursor with no axis drag still consumes the move, while any other cursor
    // returns false to the flat rules.
    if ((!band && !pan) || (h != 1 && h != 2 && h != 4))
        return band || pan;
    if (band) {
        if (QPoint(X, Y) == AxisDragEnd)
            return true;
        // The old band goes under the margin colour, then the new one is drawn.
        const TBoxPoint a = Box3D.Corner(AxisDragCorners[0]), b = Box3D.Corner(AxisDragCorners[1]);
        // The old band is painted out by drawing the whole edge in the margin colour. The time
        // axis is then redrawn, before the new band is drawn in magenta with the cursor caret
        // hidden around the flip.
        DrawBoxLine(h, QPoint(a.x, a.y), 2, QPoint(b.x, b.y), SurfacePalette[palMenu]);
        AxisDragEnd = placeOnEdge(Box3D, h, QPoint(X, Y));
        if (h == 1)
            DrawXAxis();
        DrawBoxLine(h, AxisDragStart, 2, AxisDragEnd, SurfacePalette[palMagenta]);
        HideCursorCaret();
        Flip();
        ShowCursorCaret();
        plat::setPointerPos(this, AxisDragEnd);
        return true;
    }
    if (QPoint(X, Y) == AxisDragStart)
        return true;
    AxisDragEnd = placeOnEdge(Box3D, h, QPoint(X, Y));
    plat::setPointerPos(this, AxisDragEnd);
    // A pan moves only when the snapped point moved. The step is the axis value at the old point
    // minus the value at the new one, so the axis moves against the pointer.
    if (AxisDragEnd == AxisDragStart)
        return true;
    const double d =
        AxisValueAt(h, AxisDragStart.x(), AxisDragStart.y()) - AxisValueAt(h, AxisDragEnd.x(), AxisDragEnd.y());
    // The start point advances to the new point, so each step applies only the change since the
    // last move.
    AxisDragStart = AxisDragEnd;
    if (h == 1) {
        SetXRange(SampleIndex(std::nearbyint(d)) + FirstVisible, VisibleCount);
    } else if (h == 2) {
        const bool bark = FreqScale == vmFreqBark;
        const double lo = bark ? KHzToBark(FreqMin) : FreqMin, hi = bark ? KHzToBark(FreqMax) : FreqMax;
        SetFreqRange(lo + d, hi + d);
    } else {
        SetYRange(YAxis().Min() + d, YAxis().Max() + d);
    }
    SetPlotting(true);
    return true;
}

void tSpectrumGraph::mouseUp3D()
{
    IMainWindow& main = MainWindow();
    // Undoes the status tag push only for a rotation started by Ctrl, which tagged the command 1
    // in MouseDown.
    if (graphCursor_ == crRotate && main.CommandTag("ButRotate") == 1) {
        if (ISpectrumGraphHost* h = dynamic_cast<ISpectrumGraphHost*>(Window()))
            h->SetStatusTag(h->StatusTag() >> 8);
        if (IDocumentWindow* w = Window()->DocumentWindow())
            w->UpdateStatusBar();
        main.SetCommandTag("ButRotate", 0);
        main.SetCommandChecked("ButRotate", false);
    }
    const int h = dragKind_;
    const bool band = graphCursor_ == crZoomWE || graphCursor_ == crZoomNS || graphCursor_ == crZoomNS1;
    // The drag kind, the cursor and the clip are reset after every three-dimensional release,
    // whatever gesture ran.
    dragKind_ = 0;
    SetGraphCursor(plat::crDefault);
    plat::CursorClip::release();
    if (band && (h == 1 || h == 2 || h == 4)) {
        // A band of zero length sets no range; a full repaint just removes its mark.
        if (AxisDragStart == AxisDragEnd) {
            RedrawKind = rkAll; // the band's mark goes
            Paint();
            return;
        }
        double lo = AxisValueAt(h, AxisDragStart.x(), AxisDragStart.y());
        double hi = AxisValueAt(h, AxisDragEnd.x(), AxisDragEnd.y());
        if (lo > hi)
            std::swap(lo, hi);
        SetPlotting(false);
        // The band's ends are sorted and applied. For example, time values 1000.4 and 5000.6 give
        // SetXRange(1000, 4000).
        if (h == 1)
            SetXRange(SampleIndex(std::nearbyint(lo)), SampleIndex(std::nearbyint(hi - lo)));
        else if (h == 2)
            SetFreqRange(lo, hi);
        else
            SetYRange(lo, hi);
        RedrawKind = rkAll;
        SetPlotting(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Amplitude brush: picking the harmonic and the hover

void tSpectrumGraph::pickHarmonic(int X, int Y)
{
    tSpectrumSpeechEdit* d = Document();
    // Nothing is picked without analysis frames or with fewer row bins than rows.
    if (!d || d->AnalysisFrames <= 0 || RowCount == 0 || RowBins.size() < RowCount)
        return;
    SampleIndex sample = 0;
    double bin = 0;
    if (Plane == vmTimeFreq && !Is3D) {
        sample = SampleAtX(X);
        // On the time-frequency plane, rows are counted up from the plot bottom. For example, a
        // plot of rows 0 to 200 with 50 rows gives 4 pixels per row, so Y = 120 falls in row 20.
        const double rowHeight = double(PlotBottom - PlotTop) / RowCount;
        int row = rowHeight > 0 ? roundInt((PlotBottom - Y) / rowHeight) : 0;
        row = std::clamp(row, 0, int(RowCount) - 1);
        bin = RowBins[std::size_t(row)];
    } else if (Plane == vmTimeAmpl && !Is3D) {
        sample = SampleAtX(X);
        const float f = d->SampleToFrame(sample);
        const double k = YScale * (AmplScale == vmAmplLinear ? 1.0 : AmplScale == vmAmplDB ? 96.329466 : 49.623328411);
        // The nearest trace within 7 device pixels is searched, but a pick is accepted only within
        // 6.
        double best = devicePixels(7);
        int bestRow = -1;
        if (Content == vmHarmonicPart) {
            const int m = d->MaxHarm + 1;
            std::vector<float> rows(std::size_t(m) + 1), values(std::size_t(m) + 1);
            int first = 1, last = 0;
            UpdateRowStep();
            HarmonicPartColumn(rows.data(), values.data(), f, f, first, last);
            for (int h = first; h <= last && h < m; ++h) {
                const double dist = std::abs(values[std::size_t(h)] * k + YOffset - Y);
                if (dist <= best) {
                    best = dist;
                    bestRow = std::clamp(roundInt(rows[std::size_t(h)]), 0, int(RowCount) - 1);
                }
            }
        } else if (ColumnSource) {
            std::vector<float> values(RowCount);
            (this->*ColumnSource)(values.data(), f, f);
            for (int r = 0; r < RowCount; ++r) {
                const double dist = std::abs(values[std::size_t(r)] * k + YOffset - Y);
                if (dist <= best) {
                    best = dist;
                    bestRow = r;
                }
            }
        }
        if (bestRow < 0 || best > devicePixels(6))
            return;
        bin = RowBins[std::size_t(bestRow)];
    } else {
        float fraction = 0, b = 0;
        if (!PickSurfacePoint(X, Y, fraction, b, sample))
            return;
        bin = b;
    }
    d->PitchScale.GetScale(d->SampleToFrame(sample));
    const double pitch = d->PitchScale.ScaledPitch;
    // The harmonic number is the bin divided by the scaled pitch at that frame, rounded, and at
    // least 1. For example, a pitch of 5 and bin 14 give harmonic 3.
    int n = pitch > 0 ? roundInt(bin / pitch) : 0;
    if (n == 0)
        n = 1;
    IMainWindow& main = MainWindow();
    // A tag of 0 means no harmonic was picked before, so the cursor caret is created only on the
    // first pick.
    const bool first = main.CommandTag("ButEditAmpl") == 0;
    main.SetCommandTag("ButEditAmpl", n);
    if (first)
        CreateCursorCaret();
    Flip();
    ShowCursorCaret();
}

void tSpectrumGraph::amplitudeHover(int X, int Y)
{
    const int previous = HotTracePoint;
    HotTracePoint = -1;
    const TShiftState s = MouseShift();
    const TShiftState keys = s & (ssShift | ssCtrl | ssAlt);
    // A trace point can become hot only with no button held, and with no keys or exactly Ctrl+Alt,
    // the same keys that MouseDown accepts for the amplitude drag.
    if ((s & kButtons) == 0 && (keys == 0 || keys == (ssCtrl | ssAlt))) {
        const int hot = HotTracePointAt(X, Y);
        if (hot >= 0) {
            HotTracePoint = hot;
            UpdateEditSpan();
            SetGraphCursor(plat::crSizeNS);
        }
    }
    // The markers are redrawn when a point is hot now or was hot before, so an old marker is
    // cleared.
    if (HotTracePoint >= 0 || previous >= 0)
        DrawAmplitudeMarkers(true);
    // Without a hot point, the harmonic cursor follows the plot or surface bounds as SetToolCursor
    // decides them.
    if (HotTracePoint < 0)
        SetToolCursor(X, Y, Plane == vm3D, crSelHarm);
}

// ---------------------------------------------------------------------------------------------
// Deactivation

void tSpectrumGraph::EndContourGestures()
{
    // Cancels every contour gesture: the stroke, the drag kind, the cursor and the clip.
    if (DrawnCount > 0)
        ClearStroke();
    dragKind_ = 0;
    if (graphCursor_ != plat::crDefault)
        SetGraphCursor(plat::crDefault);
    plat::CursorClip::release();
    // A time-scale gesture in progress is switched off, playback is enabled again and the pointer
    // grab is freed. The command's tag and the record are cleared in every case.
    if (MainWindow().CommandChecked("ButTimeScale")) {
        MainWindow().SetCommandChecked("ButTimeScale", false);
        MainWindow().SetCommandEnabled("ActPlay", true);
        plat::releasePointer(this);
    }
    MainWindow().SetCommandTag("ButTimeScale", 0);
    timeScaleRecord_ = nullptr;
}

} // namespace vx
