/*
 * Shows and edits one spline slot (0 to 6) of a frame editor host as a graph of pixel columns and
 * rows, mapping spline units through the XToDisplay/YToDisplay function pointers and then through
 * XScale/XOffset and YScale/YOffset. SelectSpline stores the view of the slot being left and
 * restores the view and the scale maps of the next one. DrawData recomputes the pixel positions of
 * the value and knot marks, and hit testing, cursor clipping and drags all read those positions,
 * so they are only as current as the last paint. Mouse gestures select marks, drag them with the
 * cursor confined, insert knots and draw pen strokes that are fitted into the spline. Every edit
 * first pushes an undo record through the host, which also supplies the edited frames and the
 * matching limits.
 */
#include "editor/frame_sp_graph.h"

#include "editor/freehand_stroke.h"
#include "editor/pixel_kit.h"
#include "editor/spline_undo.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/errors.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/text_lookup.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace vx {

namespace {

// Indices into the platform cursor table, used for the Pen, PenDraw and AddKnot cursor kinds.
constexpr int kCursorPen = 2;
constexpr int kCursorPenDraw = 3;
constexpr int kCursorAddKnot = 4;
constexpr double kAxisUnit = 1000000.0;

// Identity maps for the weight slots and the kHz scale; identityY takes the unused x so that it
// fits the two-argument Y map, whose value may depend on x.
double identityX(double x) { return x; }
double identityY(double v, double) { return v; }

// NaN, the only value for which v == v is false, gives 0; the clamp keeps the conversion to int in
// range, so 3e9 becomes 1e9 before rounding.
int roundInt(double v)
{
    if (!(v == v))
        return 0;
    return int(std::nearbyint(std::clamp(v, -1.0e9, 1.0e9)));
}

// The same guard for sample indices: NaN gives 0 and ±4e18 stays inside the 64-bit range before
// the conversion.
SampleIndex roundIndex(double v)
{
    if (!(v == v))
        return 0;
    return SampleIndex(std::nearbyint(std::clamp(v, -4.0e18, 4.0e18)));
}

// Drops every modifier but Shift, Ctrl and Alt, so that exact tests such as keys ==
// Qt::ShiftModifier still hold when, for example, the keypad flag is set.
Qt::KeyboardModifiers keysOf(Qt::KeyboardModifiers m)
{
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

// Reads a little-endian 16-bit index from an undo entry: bytes {0x34, 0x12} give 0x1234.
std::uint16_t getU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

} // namespace

// Starts with the identity maps and a 0..1 value range until SelectSpline installs the maps of a
// slot; mouse tracking makes MouseMove arrive without a button held, which the hover cursors need.
tFrameSpGraph::tFrameSpGraph(QWidget* AOwner, ISpGraphWindow* Window, IFrameGraphHost* Host)
    : tSpGraph(AOwner, Window), host_(Host)
{
    setObjectName(QStringLiteral("tFrameSpGraph"));
    XToDisplay = XFromDisplay = &identityX;
    YToDisplay = YFromDisplay = &identityY;
    YLimitMin = 0;
    YLimitMax = 1;
    setMouseTracking(true);
}

// Frees the cursor clip, so that a graph destroyed during a drag or stroke does not leave the
// cursor confined.
tFrameSpGraph::~tFrameSpGraph() { releaseClip(); }

// ---- cursors and clipping ------------------------------------------------------------------------

void tFrameSpGraph::SetCursorKind(FrameCursor kind)
{
    // cursorKind_ is gesture state as well as looks: MouseDown starts a stroke only under Pen and
    // inserts a knot only under AddKnot.
    cursorKind_ = kind;
    switch (kind) {
    case FrameCursor::Default:
        unsetCursor();
        break;
    case FrameCursor::Pen:
        setCursor(plat::CursorTable::get(kCursorPen));
        break;
    case FrameCursor::PenDraw:
        setCursor(plat::CursorTable::get(kCursorPenDraw));
        break;
    case FrameCursor::AddKnot:
        setCursor(plat::CursorTable::get(kCursorAddKnot));
        break;
    case FrameCursor::HandPoint:
        setCursor(plat::CursorTable::get(plat::crHandPoint));
        break;
    case FrameCursor::SizeNS:
        setCursor(plat::CursorTable::get(plat::crSizeNS));
        break;
    case FrameCursor::SizeWE:
        setCursor(plat::CursorTable::get(plat::crSizeWE));
        break;
    }
}

// Releases only a clip that this graph set, so a clip held by another window is left alone.
void tFrameSpGraph::releaseClip()
{
    if (clipped_)
        plat::CursorClip::release();
    clipped_ = false;
}

// Pen mode follows the checked state of the main window's ButDrawSpline command.
bool tFrameSpGraph::penDown() const { return MainWindow().CommandChecked("ButDrawSpline"); }

// The plot test takes the left and bottom edges as inside and the right and top edges as outside;
// the cursor changes only when it differs from the wanted one.
void tFrameSpGraph::SetToolCursor(int X, int Y, FrameCursor Tool)
{
    const bool inside = PlotLeft <= X && X < PlotRight && PlotTop < Y && Y <= PlotBottom;
    if (inside && cursorKind_ != Tool)
        SetCursorKind(Tool);
    else if (!inside && cursorKind_ == Tool)
        SetCursorKind(FrameCursor::Default);
}

// ---- mapping -------------------------------------------------------------------------------------

int tFrameSpGraph::ColumnOf(double x) const { return roundInt(XToDisplay(x) * XScale + XOffset); }
// A pixel is the display value times the scale plus the offset; the inverse maps below return 0
// while the scale is zero, that is, while nothing can be mapped.
int tFrameSpGraph::RowOf(double v, double x) const { return roundInt(YToDisplay(v, x) * YScale + YOffset); }
double tFrameSpGraph::XAtColumn(double X) const { return XScale != 0 ? XFromDisplay((X - XOffset) / XScale) : 0; }
double tFrameSpGraph::ValueAtRow(double Y, double x) const
{
    return YScale != 0 ? YFromDisplay((Y - YOffset) / YScale, x) : 0;
}

// Weights range over 0..1 and envelopes over LogAmpFloor..0; std::clamp in the drag and the fit
// expects lo <= hi, so LogAmpFloor is at most 0.
void tFrameSpGraph::ValueLimits(int slot, float& lo, float& hi)
{
    lo = IsWeightSlot(slot) ? 0.0f : LogAmpFloor;
    hi = IsWeightSlot(slot) ? 1.0f : 0.0f;
}

// Enforces a minimum span of 1000000 samples for weight slots and 100000 for envelopes, rounded
// down to a whole number of samples per column, and widens a narrower request about its centre.
// For example W = 300 gives span 99900, and First 1000, Count 500 become First -48700, Count
// 99900.
void tFrameSpGraph::SetXRange(SampleIndex First, SampleIndex Count)
{
    const int W = Columns();
    if (W > 0) {
        SampleIndex span = IsWeightSlot(ShownSlot) ? 1000000 : 100000;
        span = (span / W) * W;
        if (span > Count) {
            First = First + Count / 2 - span / 2;
            Count = span;
        }
    }
    tSpGraph::SetXRange(First, Count);
    const double width = XAxis().Max() - XAxis().Min();
    // A plot of fewer than two columns maps nothing (and draws nothing).
    if (PlotRight - 1 - PlotLeft <= 0 || !(width > 0)) {
        XScale = 0;
        XOffset = 0;
        return;
    }
    // The axis minimum lands on column PlotLeft-1 and the maximum on PlotRight-2. With PlotLeft
    // 10, PlotRight 411 and width 4, XScale is 100, 0 maps to 9 and 4 maps to 409.
    XScale = (PlotRight - 1 - PlotLeft) / width;
    XOffset = PlotLeft - 1 - XAxis().Min() * XScale;
}

void tFrameSpGraph::SetYRange(double Min, double Max)
{
    tSpGraph::SetYRange(Min, Max);
    const double height = YAxis().Max() - YAxis().Min();
    if (!(height > 0) || PlotBottom <= PlotTop) {
        YScale = 0;
        YOffset = 0;
        return;
    }
    // YScale is negative, so larger values go up: the axis minimum maps to PlotBottom and the
    // maximum to PlotTop.
    YScale = (PlotTop - PlotBottom) / height;
    YOffset = PlotBottom - YAxis().Min() * YScale;
}

// Turns a range in spline units into a first sample and a count, through the display map and
// SampleRate.
void tFrameSpGraph::SetSplineXRange(double Lo, double Hi)
{
    const SampleIndex first = roundIndex(XToDisplay(Lo) * SampleRate);
    SetXRange(first, roundIndex(XToDisplay(Hi) * SampleRate) - first);
}

// The host rewrites the status bar, which shows the selection.
void tFrameSpGraph::SetAxisSelLength(SampleIndex Value)
{
    AxisSelLength = Value;
    if (host_)
        host_->UpdateGraphStatus();
}

// ---- slots ---------------------------------------------------------------------------------------

void tFrameSpGraph::SelectSpline(std::uint8_t Slot)
{
    // Only slots 0..6 that hold a spline can be shown. Plotting stays off while the maps and
    // ranges are half set, so no paint uses a mix of old and new values.
    if (Slot > 6 || !SlotSplines[Slot])
        return;
    SetPlotting(false);
    IMainWindow& main = MainWindow();
    // The view of the slot shown so far, in spline units (not before a slot was ever shown).
    if (everShown_ && Shown()) {
        SlotXRanges[ShownSlot] = {XFromDisplay(XAxis().Min()), XFromDisplay(XAxis().Max())};
        // In linear amplitude an axis bottom at or below kAmplFloor is stored as LogAmpFloor
        // itself. The Y maps take an x argument, and the axis limits are always converted with a
        // fixed 3.0.
        const double lo = (YFromDisplay == &LinToLnAmp && YAxis().Min() <= kAmplFloor)
                              ? double(LogAmpFloor)
                              : YFromDisplay(YAxis().Min(), 3.0);
        SlotYRanges[ShownSlot] = {lo, YFromDisplay(YAxis().Max(), 3.0)};
        const Pair sel{XFromDisplay(double(AxisSelStart) / SampleRate),
                       XFromDisplay(double(AxisSelStart + AxisSelLength) / SampleRate)};
        // Each weight slot keeps its own selection, while slots 1, 2, 4 and 5 share one, so moving
        // among them keeps the same frequency selection.
        if (IsWeightSlot(ShownSlot))
            SlotSelections[ShownSlot] = sel;
        else
            for (int s : {1, 2, 4, 5})
                SlotSelections[std::size_t(s)] = sel;
    }
    // A new slot, or the first one shown, zeroes FreqScale and AmplScale so that the scale checks
    // below install the maps and axis titles afresh, and clears the marks and the selection.
    if (Slot != ShownSlot || !everShown_) {
        ShownSlot = Slot;
        FreqScale = 0;
        AmplScale = 0;
        ResetVertexMarks();
    }
    everShown_ = true;
    YLimitMin = 0;
    // Envelope slots follow the main window's frequency and amplitude view commands; each branch
    // sets the maps and the title only when the scale changes.
    if (!IsWeightSlot(Slot)) {
        main.SetCommandEnabled("ItemViewAmplScale", true);
        main.SetCommandEnabled("ItemViewFreqScale", true);
        if (main.CommandChecked("ActViewFreqScaleBark")) {
            if (FreqScale != vmFreqBark) {
                XToDisplay = &KHzToBark;
                XFromDisplay = &BarkToKHz;
                XAxis().SetTitle(LngText("SpectrumGrYLabelBark"));
                FreqScale = vmFreqBark;
            }
        } else if (FreqScale != vmFreqKHz) {
            XToDisplay = XFromDisplay = &identityX;
            XAxis().SetTitle(LngText("SpectrumGrYLabelKHz"));
            FreqScale = vmFreqKHz;
        }
        if (main.CommandChecked("ActViewAmplScaleLin")) {
            if (AmplScale != vmAmplLinear) {
                YToDisplay = &LnAmpToLin;
                YFromDisplay = &LinToLnAmp;
                YLimitMax = kFullScaleLin;
                YAxis().SetTitle(LngText("SourceGrYLabel"));
                AmplScale = vmAmplLinear;
            }
        } else if (main.CommandChecked("ActViewAmplScaleSone")) {
            if (AmplScale != vmAmplSone) {
                YToDisplay = &LnAmpToSone;
                YFromDisplay = &SoneToLnAmp;
                YLimitMax = kFullScaleSone;
                YAxis().SetTitle(LngText("SpectrumGrYLabelSone"));
                AmplScale = vmAmplSone;
            }
        } else if (AmplScale != vmAmplDB) {
            YToDisplay = &LnAmpToDB;
            YFromDisplay = &DBToLnAmp;
            YLimitMax = kFullScaleDB;
            YAxis().SetTitle(LngText("SpectrumGrYLabelDB"));
            AmplScale = vmAmplDB;
        }
    } else {
        main.SetCommandEnabled("ItemViewAmplScale", false);
        main.SetCommandEnabled("ItemViewFreqScale", false);
        XToDisplay = XFromDisplay = &identityX;
        YToDisplay = YFromDisplay = &identityY;
        XAxis().SetTitle(LngText("FrameGrXLabel"));
        YAxis().SetTitle(LngText("SourceGrYLabel"));
        YLimitMax = 1;
    }
    tBSpline2Func& S = *Shown();
    const int K = S.KnotCount;
    // The matching slots may scroll out to the host's matching limits rather than stopping at
    // their end knots. MinSample and AxisTotal bound the view and the outer end of a knot drag
    // (see ClipKnotDrag).
    const double m = Slot == fsLeftMatching && host_ ? double(host_->LeftMatchingLimit()) : XToDisplay(S.Knots[1]);
    const double M =
        Slot == fsRightMatching && host_ ? double(host_->RightMatchingLimit()) : XToDisplay(S.Knots[std::size_t(K)]);
    MinSample = roundIndex(m * SampleRate);
    AxisTotal = roundIndex(M * SampleRate);
    const Pair& sel = SlotSelections[Slot];
    AxisSelStart = roundIndex(XToDisplay(sel.Lo) * SampleRate);
    AxisSelLength = roundIndex(XToDisplay(sel.Hi) * SampleRate) - AxisSelStart;
    SetSplineXRange(SlotXRanges[Slot].Lo, SlotXRanges[Slot].Hi);
    const Pair& y = SlotYRanges[Slot];
    // LogAmpFloor is at most 0, so a saved bottom within 1 % of the floor, or below it, starts the
    // axis at display 0 instead of converting the floor.
    const double lo = y.Lo <= 0.99 * double(LogAmpFloor) ? 0.0 : YToDisplay(y.Lo, 3.0);
    SetYRange(lo, YToDisplay(y.Hi, 3.0));
    // A full redraw is needed, since the axes, titles and maps may all have changed.
    RedrawKind = rkAll;
    SetPlotting(true);
    if (host_)
        host_->UpdateGraphStatus();
}

// The mode argument is ignored: showing the current slot again picks up the scales from the main
// window's checked commands.
void tFrameSpGraph::SetViewMode(std::uint8_t) { SelectSpline(ShownSlot); }

// Knots are indexed 1..K (index 0 of KnotMarks is unused) and values 0..K. The editable ranges pin
// the spline ends: left matching keeps the last knot, morphing both end knots, right matching the
// first knot, and the weight slots keep both end values. For a weight spline of K = 2 and three
// values, left matching may move knot 1, right matching knot 2, and morphing no knot; each may
// move only value 1.
void tFrameSpGraph::ResetVertexMarks()
{
    const tBSpline2Func* S = Shown();
    const int K = S ? S->KnotCount : 2;
    const int V = K + 1;
    switch (ShownSlot) {
    case fsLeftMatching:
        FirstEditableKnot = 1, LastEditableKnot = std::uint16_t(K - 1);
        FirstEditableValue = 1, LastEditableValue = std::uint16_t(V - 2);
        break;
    case fsMorphing:
        FirstEditableKnot = 2, LastEditableKnot = std::uint16_t(K - 1);
        FirstEditableValue = 1, LastEditableValue = std::uint16_t(V - 2);
        break;
    case fsRightMatching:
        FirstEditableKnot = 2, LastEditableKnot = std::uint16_t(K);
        FirstEditableValue = 1, LastEditableValue = std::uint16_t(V - 2);
        break;
    default:
        FirstEditableKnot = 2, LastEditableKnot = std::uint16_t(K - 1);
        FirstEditableValue = 0, LastEditableValue = std::uint16_t(V - 1);
        break;
    }
    // Resizing the marks also clears every selection, the drag state and the hot mark.
    ValueMarks.assign(std::size_t(V), TContourPoint{});
    KnotMarks.assign(std::size_t(K) + 1, TContourPoint{});
    DragKind = 0;
    SelValueCount = 0;
    SelKnotCount = 0;
    HotValue = kNone;
    HotKnot = kNone;
}

// The weight splines start with one interval and three values: left matching rises 0 to 1 over
// max(F-1, limit)..F, morphing falls 1 to 0 over F..L, and right matching falls 1 to 0 over
// L..min(L+1, limit). Envelopes get about 2.25 intervals per frequency unit (maxFreq 8 gives 18)
// and all start at the floor.
void tFrameSpGraph::InitSpline(std::uint8_t Slot)
{
    tBSpline2Func* S = Slot <= 6 ? SlotSplines[Slot].get() : nullptr;
    if (!S || !host_)
        return;
    const float F = float(host_->EditedFirstFrame()), L = float(host_->EditedLastFrame());
    switch (Slot) {
    case fsLeftMatching:
        S->SetUniform(1, std::max(F - 1.0f, float(host_->LeftMatchingLimit())), F);
        S->Values = {0.0f, 0.5f, 1.0f};
        break;
    case fsMorphing:
        S->SetUniform(1, F, L);
        S->Values = {1.0f, 0.5f, 0.0f};
        break;
    case fsRightMatching:
        S->SetUniform(1, L, std::min(L + 1.0f, float(host_->RightMatchingLimit())));
        S->Values = {1.0f, 0.5f, 0.0f};
        break;
    default: {
        const float maxFreq = host_->DocumentMaxFreq();
        S->SetUniform(std::max(1, int(std::nearbyint(2.25 * double(maxFreq)))), 0.0f, maxFreq);
        std::fill(S->Values.begin(), S->Values.end(), LogAmpFloor);
        break;
    }
    }
    S->Update();
}

// ---- drawing -------------------------------------------------------------------------------------

void tFrameSpGraph::DrawData(int FromX, int ToX)
{
    tBSpline2Func* S = Shown();
    if (!S || !PlotPixelProc || !CanMap())
        return;
    const int K = S->KnotCount, V = S->ValueCount;
    if (int(ValueMarks.size()) != V || int(KnotMarks.size()) != K + 1)
        ResetVertexMarks();
    for (int i = 0; i < V; ++i) {
        SplinePoint p;
        S->GetControlPoint(i, p);
        ValueMarks[std::size_t(i)].X = ColumnOf(p.X);
        ValueMarks[std::size_t(i)].Y = RowOf(p.Y, p.X);
    }
    for (int k = 1; k <= K; ++k) {
        SplinePoint p;
        S->GetKnotPoint(k, p);
        KnotMarks[std::size_t(k)].X = ColumnOf(p.X);
        KnotMarks[std::size_t(k)].Y = RowOf(p.Y, p.X);
    }
    // Drawing is limited to one column beyond the first and last knots, intersected with the
    // requested columns.
    const int a = KnotMarks[1].X - 1, b = KnotMarks[std::size_t(K)].X + 1;
    if (b < FromX || a > ToX)
        return;
    FromX = std::max(FromX, a);
    ToX = std::min(ToX, b);
    PlotClip.Left = FromX + 1;
    PlotClip.Right = ToX;

    // The control polygon, in the grid colour, is drawn only where a segment overlaps the clip.
    PlotColorIndex = palGrid;
    for (int i = 1; i < V; ++i) {
        const TContourPoint& u = ValueMarks[std::size_t(i) - 1];
        const TContourPoint& v = ValueMarks[std::size_t(i)];
        if (u.X < PlotClip.Right && v.X >= PlotClip.Left)
            ClippedLineDDA(u.X, u.Y, v.X, v.Y, PlotClip.Left, PlotClip.Top, PlotClip.Right, PlotClip.Bottom,
                           PlotPixelProc, nullptr);
    }

    // The curve is sampled once per column and joined by line segments; the last pixel at ToX+1
    // closes the final segment.
    PlotColorIndex = palWindowText;
    auto rowAt = [&](int x) {
        const double f = XAtColumn(x);
        return RowOf(S->Value(float(f)), f);
    };
    int y0 = rowAt(FromX);
    for (int x = FromX; x <= ToX; ++x) {
        const int y1 = rowAt(x + 1);
        ClippedLineDDA(x, y0, x + 1, y1, PlotClip.Left, PlotClip.Top, PlotClip.Right, PlotClip.Bottom, PlotPixelProc,
                       nullptr);
        y0 = y1;
    }
    PlotPixelProc(ToX + 1, y0, nullptr);

    // The clip widens by two pixels on each side, within the plot, so that the 5 by 5 mark squares
    // of vertices at the edge of the span are drawn whole.
    if (PlotClip.Left > PlotLeft)
        PlotClip.Left = std::max(PlotClip.Left - 2, PlotLeft);
    if (PlotClip.Right < PlotRight)
        PlotClip.Right = std::min(PlotClip.Right + 2, PlotRight);
    // A mark is a 5 by 5 square centred on its pixel, skipped when it lies beyond the plot.
    auto mark = [&](const TContourPoint& p) {
        if (p.X < PlotLeft - 1 || p.X > PlotRight)
            return;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                PlotPixelProc(p.X + dx, p.Y + dy, nullptr);
    };
    // On a weight tab the one value lies on the curve and often on a grid crossing.
    if (FirstEditableValue <= LastEditableValue)
        PlotValueMarkFrames(ValueMarks.data(), FirstEditableValue, std::min<int>(LastEditableValue, V - 1), PlotLeft,
                            PlotRight);
    // Selected marks go last, so that the squares of close neighbours cannot hide them.
    for (const bool selected : {false, true}) {
        PlotColorIndex = selected ? 224u : std::uint32_t(palGrid);
        for (int i = FirstEditableValue; i <= LastEditableValue && i < V; ++i)
            if (ValueMarks[std::size_t(i)].Selected == selected)
                mark(ValueMarks[std::size_t(i)]);
        PlotColorIndex = selected ? 165u : std::uint32_t(palWindowText);
        for (int k = FirstEditableKnot; k <= LastEditableKnot && k <= K; ++k)
            if (KnotMarks[std::size_t(k)].Selected == selected)
                mark(KnotMarks[std::size_t(k)]);
    }
    // Restores the right clip edge that the curve drawing narrowed.
    PlotClip.Right = PlotRight;
}

// A pending redraw of wider kind is kept, and a graph that is not plotting repaints through
// SetPlotting(true).
void tFrameSpGraph::RepaintData()
{
    // A pending zoom or scroll repaints the data too, with its axis.
    if (RedrawKind == rkNone || RedrawKind == rkSelection)
        RedrawKind = rkData;
    if (Plotting())
        Paint();
    else
        SetPlotting(true);
}

// Only removes a play line already drawn, by XOR, and never draws a new one: this graph shows no
// play position.
void tFrameSpGraph::ShowPlayPosition(QObject*, SampleIndex)
{
    if (PlayCursorX != 0 && CanDraw())
        XorPlayLine(PlayCursorX);
    PlayCursorX = 0;
}

// ---- selection -----------------------------------------------------------------------------------

void tFrameSpGraph::clearValues()
{
    // Clears only the editable range; pinned marks are never selected.
    for (int i = FirstEditableValue; i <= LastEditableValue && i < int(ValueMarks.size()); ++i)
        ValueMarks[std::size_t(i)].Selected = false;
    SelValueCount = 0;
}

void tFrameSpGraph::clearKnots()
{
    for (int k = FirstEditableKnot; k <= LastEditableKnot && k < int(KnotMarks.size()); ++k)
        KnotMarks[std::size_t(k)].Selected = false;
    SelKnotCount = 0;
}

// Refuses a knot whose mark lies less than 2 columns from a neighbour's mark, unless it is at that
// end of the editable range; at columns 99 and 100 the gap of 1 is refused, since ClipKnotDrag
// would give it no room. A knot already selected is not counted twice.
void tFrameSpGraph::SelectKnot(std::uint16_t p)
{
    if (p < 1 || p >= KnotMarks.size())
        return;
    const bool leftOk = p == FirstEditableKnot || KnotMarks[p].X - KnotMarks[p - 1u].X >= 2;
    const bool rightOk =
        p == LastEditableKnot || (p + 1u < KnotMarks.size() && KnotMarks[p + 1u].X - KnotMarks[p].X >= 2);
    if (!leftOk || !rightOk || KnotMarks[p].Selected)
        return;
    KnotMarks[p].Selected = true;
    ++SelKnotCount;
}

// The candidates are marks within 7 device pixels on both axes; among them the nearest in spline
// units (x and value, not pixels) wins. Values and knots are searched apart, a tie goes to the
// knot, and at most one of HotValue and HotKnot is set when it returns.
void tFrameSpGraph::FindNearestVertex(int X, int Y)
{
    HotValue = HotKnot = kNone;
    tBSpline2Func* S = Shown();
    if (!S || !CanMap())
        return;
    const double x = XAtColumn(X);
    // A pointer below display 0 is treated as 0 before the value is mapped back.
    double d = (Y - YOffset) / YScale;
    if (d < 0)
        d = 0;
    const double y = YFromDisplay(d, x);
    double bestValue = 100000, bestKnot = 100000;
    const int reach = devicePixels(7); // widget pixels, as wide at any pixel ratio
    for (int i = FirstEditableValue; i <= LastEditableValue && i < int(ValueMarks.size()); ++i) {
        const TContourPoint& m = ValueMarks[std::size_t(i)];
        if (std::abs(m.X - X) >= reach || std::abs(m.Y - Y) >= reach)
            continue;
        SplinePoint p;
        S->GetControlPoint(i, p);
        const double dist = (y - p.Y) * (y - p.Y) + (x - p.X) * (x - p.X);
        if (dist < bestValue) {
            bestValue = dist;
            HotValue = std::uint16_t(i);
        }
    }
    for (int k = FirstEditableKnot; k <= LastEditableKnot && k < int(KnotMarks.size()); ++k) {
        const TContourPoint& m = KnotMarks[std::size_t(k)];
        if (std::abs(m.X - X) >= reach || std::abs(m.Y - Y) >= reach)
            continue;
        SplinePoint p;
        S->GetKnotPoint(k, p);
        const double dist = (y - p.Y) * (y - p.Y) + (x - p.X) * (x - p.X);
        if (dist < bestKnot) {
            bestKnot = dist;
            HotKnot = std::uint16_t(k);
        }
    }
    if (!(bestValue < bestKnot))
        HotValue = kNone;
    else
        HotKnot = kNone;
}

// Value and knot selections exclude each other: clicking a selected mark clears all marks of its
// kind, and clicking an unselected one selects it alone. MouseDown calls this only when a mark is
// hot.
void tFrameSpGraph::clickSelect()
{
    if (HotValue != kNone) {
        if (ValueMarks[HotValue].Selected) {
            clearValues();
        } else {
            clearValues();
            clearKnots();
            ValueMarks[HotValue].Selected = true;
            SelValueCount = 1;
        }
    } else if (KnotMarks[HotKnot].Selected) {
        clearKnots();
    } else {
        clearValues();
        clearKnots();
        SelectKnot(HotKnot);
    }
    RepaintData();
}

// Toggles only when no mark of the other kind is selected; false lets MouseDown pass the press to
// the base graph.
bool tFrameSpGraph::ctrlToggle()
{
    if (HotValue != kNone && SelKnotCount == 0) {
        TContourPoint& m = ValueMarks[HotValue];
        m.Selected = !m.Selected;
        SelValueCount = std::uint16_t(SelValueCount + (m.Selected ? 1 : -1));
    } else if (HotKnot != kNone && SelValueCount == 0) {
        if (KnotMarks[HotKnot].Selected) {
            KnotMarks[HotKnot].Selected = false;
            --SelKnotCount;
        } else {
            SelectKnot(HotKnot);
        }
    } else {
        return false;
    }
    RepaintData();
    return true;
}

// Extends the selection from the hot mark to the nearest selected mark, the nearer side winning
// and a tie going to the side before. With 2 and 9 selected and 6 hot, after = 3 and before = 4,
// so 6..8 are selected. With no value selected the hot value is selected alone; with no knot
// selected nothing changes, though it still reports true.
bool tFrameSpGraph::shiftRangeSelect()
{
    // 32767 stands for no selected mark on that side.
    auto search = [](const std::vector<TContourPoint>& marks, int hot, int first, int last, int& after, int& before) {
        after = before = 32767;
        for (int i = hot + 1; i <= last && i < int(marks.size()); ++i)
            if (marks[std::size_t(i)].Selected) {
                after = i - hot;
                break;
            }
        if (hot > 0)
            for (int i = hot - 1; i >= first; --i)
                if (marks[std::size_t(i)].Selected) {
                    before = hot - i;
                    break;
                }
    };
    if (HotValue != kNone && SelKnotCount == 0) {
        const int hot = HotValue;
        if (SelValueCount == 0) {
            ValueMarks[std::size_t(hot)].Selected = true;
            SelValueCount = 1;
        } else {
            int after = 0, before = 0;
            search(ValueMarks, hot, FirstEditableValue, LastEditableValue, after, before);
            int from = 0, to = -1;
            if (after < before)
                from = hot, to = hot + after - 1;
            else if (before < 32767)
                from = hot - before + 1, to = hot;
            for (int i = from; i <= to; ++i)
                if (!ValueMarks[std::size_t(i)].Selected) {
                    ValueMarks[std::size_t(i)].Selected = true;
                    ++SelValueCount;
                }
        }
    } else if (HotKnot != kNone && SelValueCount == 0) {
        const int hot = HotKnot;
        if (SelKnotCount != 0) {
            int after = 0, before = 0;
            search(KnotMarks, hot, FirstEditableKnot, LastEditableKnot, after, before);
            int from = 0, to = -1;
            if (after < before)
                from = hot, to = hot + after - 1;
            else if (before < 32767)
                from = hot - before + 1, to = hot;
            for (int k = from; k <= to; ++k)
                SelectKnot(std::uint16_t(k));
        }
    } else {
        return false;
    }
    RepaintData();
    return true;
}

// ---- drags ---------------------------------------------------------------------------------------

bool tFrameSpGraph::seriesContinues(std::uint8_t kind, std::uint16_t count) const
{
    tUndoList* list = host_ ? host_->GraphUndoList() : nullptr;
    if (!list || !list->Current || list->CurrentSize() < kSplineUndoHeader)
        return false;
    const std::uint8_t* r = list->Current;
    const SplineUndoHeader h = ReadSplineUndoHeader(r);
    if (h.Kind != kind || h.Count != count || list->SplineFromHandle(h.Spline) != Shown())
        return false;
    if (list->CurrentSize() < kSplineUndoHeader + SampleIndex(6) * count)
        return false;
    const std::vector<TContourPoint>& marks = kind == suValues ? ValueMarks : KnotMarks;
    for (int i = 0; i < count; ++i) {
        const int index = getU16(r + kSplineUndoHeader + 6 * i);
        if (index >= int(marks.size()) || !marks[std::size_t(index)].Selected)
            return false;
    }
    return true;
}

// dragPushedUndo_ is set only when the list gained a node, so dropUnchangedDragUndo never removes
// a record that this drag did not make, and never one from a push that stored no record.
bool tFrameSpGraph::pushDragUndo(std::uint8_t kind, std::uint16_t count, std::uint8_t*& entries)
{
    dragPushedUndo_ = false;
    if (!host_)
        return false;
    tUndoList* list = host_->GraphUndoList();
    const tUndoList::Node* before = list ? list->Newest : nullptr;
    if (!host_->PushGraphUndo(kind, Shown(), count, entries))
        return false;
    // Without memory for undo the user may go on without a record.
    dragPushedUndo_ = list && list->Newest && list->Newest != before;
    return true;
}

// A drag that moved nothing (a selection held at a limit, a press without a move) leaves no
// record: Undo would take back nothing, and the window would count a change it never had.
void tFrameSpGraph::dropUnchangedDragUndo()
{
    // Reading the flag also clears it, so one record can be dropped at most once.
    if (!std::exchange(dragPushedUndo_, false))
        return;
    tUndoList* list = host_ ? host_->GraphUndoList() : nullptr;
    tBSpline2Func* S = Shown();
    if (!list || !list->Current || !S || list->CurrentSize() < kSplineUndoHeader)
        return;
    const std::uint8_t* r = list->Current;
    const SplineUndoHeader h = ReadSplineUndoHeader(r);
    if ((h.Kind != suValues && h.Kind != suKnots) || list->SplineFromHandle(h.Spline) != S ||
        list->CurrentSize() < kSplineUndoHeader + SampleIndex(6) * h.Count)
        return;
    // Each stored 4-byte value is compared bit for bit with the current one; any difference keeps
    // the record.
    const std::vector<float>& now = h.Kind == suValues ? S->Values : S->Knots;
    for (int i = 0; i < h.Count; ++i) {
        const std::uint8_t* e = r + kSplineUndoHeader + 6 * i;
        const std::size_t index = getU16(e);
        if (index >= now.size() || std::memcmp(&now[index], e + 2, 4) != 0)
            return;
    }
    // Every selected mark is back where the record says it was, so the record is deleted.
    list->DeleteLast();
}

// On the sone scale value 0 is taken out of the selection and not dragged; when nothing is left
// selected there is no drag, only a repaint.
void tFrameSpGraph::startValueDrag()
{
    tBSpline2Func& S = *Shown();
    if (AmplScale == vmAmplSone && !ValueMarks.empty() && ValueMarks[0].Selected) {
        ValueMarks[0].Selected = false;
        --SelValueCount;
    }
    if (SelValueCount == 0) {
        RepaintData();
        return;
    }
    if (!seriesContinues(suValues, SelValueCount)) {
        std::uint8_t* entries = nullptr;
        // Without the undo push there is no drag at all.
        if (!pushDragUndo(suValues, SelValueCount, entries))
            return;
        if (entries) {
            int slot = 0;
            for (int i = FirstEditableValue; i <= LastEditableValue && slot < SelValueCount; ++i)
                if (ValueMarks[std::size_t(i)].Selected)
                    PutValueEntry(entries, slot++, std::uint16_t(i), S.Values[std::size_t(i)]);
        }
    }
    ClipVertexDrag();
    SetCursorKind(FrameCursor::SizeNS);
    DragKind = 1;
}

// The hot vertex sets the step d, and the same d is added to every selected value, each clamped on
// its own. On a weight slot, values 0.2 and 0.9 with d = 0.3 become 0.5 and 1.0.
void tFrameSpGraph::MoveSelectedVertices(int Y)
{
    tBSpline2Func& S = *Shown();
    SplinePoint p;
    S.GetControlPoint(HotValue, p);
    const float d = float(ValueAtRow(Y, p.X) - p.Y);
    float lo = 0, hi = 0;
    ValueLimits(ShownSlot, lo, hi);
    for (int i = FirstEditableValue; i <= LastEditableValue; ++i)
        if (ValueMarks[std::size_t(i)].Selected)
            S.Values[std::size_t(i)] = std::clamp(S.Values[std::size_t(i)] + d, lo, hi);
    S.Update();
}

// Confines the cursor to the hot mark's column and to rows where no selected mark passes the
// YLimitMax or YLimitMin rows or the plot edge. With hot.Y 200, PlotTop 20 and a selected mark at
// row 50 below a limit row of 40, up is min(180, 10) = 10. down stays at least 1, so the rectangle
// is never empty.
void tFrameSpGraph::ClipVertexDrag()
{
    const int yTop = roundInt(YLimitMax * YScale + YOffset);
    const int yBot = roundInt(YLimitMin * YScale + YOffset);
    const TContourPoint& hot = ValueMarks[HotValue];
    int up = hot.Y - PlotTop, down = PlotBottom - hot.Y;
    for (int i = FirstEditableValue; i <= LastEditableValue; ++i) {
        const TContourPoint& m = ValueMarks[std::size_t(i)];
        if (!m.Selected)
            continue;
        up = std::min(up, m.Y - yTop);
        down = std::min(down, yBot - m.Y);
    }
    up = std::max(up, 0);
    down = std::max(down, 1);
    plat::CursorClip::clipTo(this, QRect(hot.X, hot.Y - up, 1, up + down));
    clipped_ = true;
}

// The same undo series check as a value drag, with knot positions stored in place of values.
void tFrameSpGraph::startKnotDrag()
{
    tBSpline2Func& S = *Shown();
    if (!seriesContinues(suKnots, SelKnotCount)) {
        std::uint8_t* entries = nullptr;
        if (!pushDragUndo(suKnots, SelKnotCount, entries))
            return;
        if (entries) {
            int slot = 0;
            for (int k = FirstEditableKnot; k <= LastEditableKnot && slot < SelKnotCount; ++k)
                if (KnotMarks[std::size_t(k)].Selected)
                    PutValueEntry(entries, slot++, std::uint16_t(k), S.Knots[std::size_t(k)]);
        }
    }
    ClipKnotDrag();
    SetCursorKind(FrameCursor::SizeWE);
    DragKind = 2;
}

// Each selected knot may move toward the next mark at most about half the gap, with the MinSample
// and AxisTotal columns standing for the neighbours of the end knots. Hot at 100, neighbours at 90
// and 120: dl = 10 gives L = 4, dr = 20 gives R = 10, so columns 96..109. stepKnotDrag clips again
// after each step, so the limit follows the moved marks.
void tFrameSpGraph::ClipKnotDrag()
{
    const TContourPoint& hot = KnotMarks[HotKnot];
    int dl = hot.X - PlotLeft + 2, dr = PlotRight + 1 - hot.X;
    const int minColumn = roundInt(double(MinSample) / SampleRate * XScale + XOffset);
    const int maxColumn = roundInt(double(AxisTotal) / SampleRate * XScale + XOffset);
    for (int k = FirstEditableKnot; k <= LastEditableKnot; ++k) {
        const TContourPoint& m = KnotMarks[std::size_t(k)];
        if (!m.Selected)
            continue;
        const int left = k == FirstEditableKnot ? minColumn : KnotMarks[std::size_t(k) - 1].X;
        const int right = k == LastEditableKnot ? maxColumn : KnotMarks[std::size_t(k) + 1].X;
        dl = std::min(dl, m.X - left);
        dr = std::min(dr, right - m.X);
    }
    const int L = dl >= 2 ? dl / 2 - 1 : 0;
    const int R = std::max(dr / 2, 1);
    plat::CursorClip::clipTo(this, QRect(hot.X - L, hot.Y, L + R, 1));
    clipped_ = true;
}

// Every selected knot shifts by the hot knot's change in spline units. If the repaint puts the hot
// knot's point at the top or bottom row, still moving outward, the drag ends through MouseUp;
// otherwise the clip is recomputed from the new marks.
void tFrameSpGraph::stepKnotDrag(int X)
{
    tBSpline2Func& S = *Shown();
    const TContourPoint before = KnotMarks[HotKnot];
    if (X == before.X)
        return;
    const float d = float(XAtColumn(X) - S.Knots[HotKnot]);
    for (int k = FirstEditableKnot; k <= LastEditableKnot; ++k)
        if (KnotMarks[std::size_t(k)].Selected)
            S.Knots[std::size_t(k)] += d;
    S.Update();
    RepaintData();
    const TContourPoint& now = KnotMarks[HotKnot];
    if ((now.Y <= PlotTop && now.Y < before.Y) || (now.Y >= PlotBottom - 1 && now.Y > before.Y))
        MouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
    else
        ClipKnotDrag();
}

// After a knot drag the left matching spline starts at most at F-1 and the right one ends at least
// at L+1, so each keeps a full frame of span.
void tFrameSpGraph::endKnotLimits()
{
    tBSpline2Func& S = *Shown();
    const int K = S.KnotCount;
    const float F = float(host_ ? host_->EditedFirstFrame() : 0), L = float(host_ ? host_->EditedLastFrame() : 0);
    if (ShownSlot == fsLeftMatching && S.Knots[1] > F - 1) {
        S.Knots[1] = F - 1;
        S.Update();
        RepaintData();
    }
    if (ShownSlot == fsRightMatching && S.Knots[std::size_t(K)] < L + 1) {
        S.Knots[std::size_t(K)] = L + 1;
        S.Update();
        RepaintData();
    }
}

// Returns the interval i running from Knots[i+1] to Knots[i+2] that contains X, stopping at the
// last one, K-2. With knots 0, 1, 2, 3 (K = 4) and X = 2.5 it returns 2; an X beyond the end also
// gives 2.
std::uint16_t tFrameSpGraph::KnotIntervalAt(const tBSpline2Func& S, std::uint16_t Index, float X)
{
    while (Index + 2 <= S.KnotCount && X >= S.Knots[std::size_t(Index) + 2] && Index + 1 < S.KnotCount - 1)
        ++Index;
    return Index;
}

// Only a point strictly between the end knots is inserted; p becomes the index of the new knot.
// With knots 0, 1, 2, 3 and f = 1.5, p stops at 3. The undo entry holds p and Values[p-1].
// Resetting the marks drops the selection, and the repaint places the new marks so that
// FindNearestVertex can make the new knot hot at once.
void tFrameSpGraph::insertKnot(int X, int Y)
{
    tBSpline2Func& S = *Shown();
    const int K = S.KnotCount;
    const float f = float(XAtColumn(X));
    if (!(f > S.Knots[1] && f < S.Knots[std::size_t(K)]))
        return;
    int p = K;
    while (p > 2 && f <= S.Knots[std::size_t(p) - 1])
        --p;
    std::uint8_t* entries = nullptr;
    if (!host_ || !host_->PushGraphUndo(suInsertKnot, &S, 1, entries))
        return;
    if (entries)
        PutValueEntry(entries, 0, std::uint16_t(p), S.Values[std::size_t(p) - 1]);
    S.InsertKnot(f);
    S.Update();
    ResetVertexMarks();
    SetCursorKind(FrameCursor::HandPoint);
    RepaintData();
    FindNearestVertex(X, Y);
}

// ---- the pen -------------------------------------------------------------------------------------

void tFrameSpGraph::startStroke(int X, int Y)
{
    tBSpline2Func& S = *Shown();
    const int K = S.KnotCount;
    if (int(KnotMarks.size()) != K + 1 || !CanMap())
        return;
    X = std::max(X, KnotMarks[1].X);
    const float f = float(XAtColumn(X));
    if (f >= S.Knots[std::size_t(K)])
        return;
    int i = 0;
    while (f >= S.Knots[std::size_t(i) + 2] && i + 1 < K - 1)
        ++i;
    const int start = KnotMarks[std::size_t(i) + 1].X;
    // The stroke buffer covers at least the columns up to the plot's right edge.
    const int end = std::max(KnotMarks[std::size_t(K)].X, PlotRight - 1);
    BeginStroke(end - start + 1);
    // Just after the knot: the fit needs times strictly inside, whatever the knot's magnitude.
    const float t0 = std::nextafter(S.Knots[std::size_t(i) + 1], std::numeric_limits<float>::infinity());
    AppendStrokePoint(t0, float(S.Value(t0)));
    for (int c = start + 1; c <= X; ++c) {
        const float t = float(XAtColumn(c));
        AddStrokeStep(t, float(S.Value(t)));
    }
    // The last filled point takes the value under the pointer in place of the curve's.
    DrawnValues[std::size_t(DrawnCount) - 1] = float(ValueAtRow(Y, f));
    // The cursor is confined to the right of the press, so the stroke can only go forward in x.
    plat::CursorClip::clipTo(this,
                             QRect(X, PlotTop, std::max(PlotRight - 1 - X, 1), std::max(PlotBottom - 1 - PlotTop, 1)));
    clipped_ = true;
    SetCursorKind(FrameCursor::PenDraw);
    penPoint_ = QPoint(X, Y);
    // endStroke keeps pen mode while this tag is still at least 1 and turns the pen command off
    // otherwise.
    MainWindow().SetCommandTag("ButDrawSpline", 1);
}

// Reaching the last knot's column ends the stroke with a point exactly at the last knot; true
// means the stroke has ended. Otherwise the clip moves forward with the pen and the new piece is
// drawn in red.
bool tFrameSpGraph::stepStroke(int X, int Y)
{
    tBSpline2Func& S = *Shown();
    const int K = S.KnotCount;
    if (X >= KnotMarks[std::size_t(K)].X) {
        const float t = S.Knots[std::size_t(K)];
        AddStrokeStep(t, float(ValueAtRow(Y, t)));
        MouseUp(Qt::LeftButton, Qt::NoModifier, X, Y);
        return true;
    }
    const float f = float(XAtColumn(X));
    AddStrokeStep(f, float(ValueAtRow(Y, f)));
    const int right = std::min(PlotRight - 1, KnotMarks[std::size_t(K)].X + 1);
    plat::CursorClip::clipTo(this, QRect(X, PlotTop, std::max(right - X, 1), std::max(PlotBottom - 1 - PlotTop, 1)));
    clipped_ = true;
    drawFrontLine(penPoint_, QPoint(X, Y), Qt::red);
    penPoint_ = QPoint(X, Y);
    return false;
}

// The stroke is fitted only after a whole-spline undo record (K + V entries) has been pushed;
// without it the stroke is discarded and the curve stays as it was.
void tFrameSpGraph::endStroke()
{
    tBSpline2Func& S = *Shown();
    std::uint8_t* entries = nullptr;
    const bool fit =
        host_ && host_->PushGraphUndo(suWholeSpline, &S, std::uint16_t(S.KnotCount + S.ValueCount), entries);
    if (fit && DrawnCount > 0) {
        const int K = S.KnotCount;
        const std::uint16_t i0 = KnotIntervalAt(S, 0, DrawnTimes[0]);
        const std::uint16_t i1 = KnotIntervalAt(S, i0, DrawnTimes[std::size_t(DrawnCount) - 1]);
        const float last = DrawnTimes[std::size_t(DrawnCount) - 1];
        // A stroke that ends before the last knot is filled to the end of its last interval with
        // the current curve, so the fit leaves the curve to the right of the stroke in place.
        if (last != S.Knots[std::size_t(K)]) {
            // The stroke goes on to the end of its last interval with the present curve.
            const float end = S.Knots[std::size_t(i1) + 2];
            const int col = ColumnOf(last);
            for (int c = col + 1; c <= KnotMarks[std::size_t(i1) + 2].X - 1; ++c) {
                const float t = float(XAtColumn(c));
                if (t > DrawnTimes[std::size_t(DrawnCount) - 1] && t < end)
                    AppendStrokePoint(t, float(S.Value(t)));
            }
            if (end > DrawnTimes[std::size_t(DrawnCount) - 1])
                AppendStrokePoint(end, float(S.Value(end)));
        }
        // DensifyStroke gets 2n+1 for the n intervals touched: intervals 1 to 3 give 7.
        DensifyStroke(2 * (i1 - i0 + 1) + 1);
        float lo = 0, hi = 0;
        ValueLimits(ShownSlot, lo, hi);
        // The smallest value step is one pixel row in spline units, 0.01 when the plot has no
        // rows; the fit's x tolerance passed below is two columns in spline units.
        const double rows = PlotBottom - PlotTop;
        const float minValueStep =
            rows > 0 ? float((YFromDisplay(YAxis().Max(), 3.0) - YFromDisplay(YAxis().Min(), 3.0)) / rows) : 0.01f;
        const auto before = S.Clone();
        try {
            S.FitBySearch(std::span(DrawnTimes).first(std::size_t(DrawnCount)),
                          std::span(DrawnValues).first(std::size_t(DrawnCount)), float(XFromDisplay(2 / XScale)), lo,
                          hi, minValueStep);
        } catch (const std::exception&) {
            before->AssignTo(S); // a stroke the fit refuses leaves the curve as it was
        }
        // A fit may move the end values, so the weight slots pin them again as InitSpline set
        // them: 0 to 1 for left matching, 1 to 0 for the others.
        if (IsWeightSlot(ShownSlot)) {
            const int V = S.ValueCount;
            S.Values[0] = ShownSlot == fsLeftMatching ? 0.0f : 1.0f;
            S.Values[std::size_t(V) - 1] = ShownSlot == fsLeftMatching ? 1.0f : 0.0f;
            S.Update();
        }
        ResetVertexMarks();
    }
    ClearStroke();
    RepaintData();
    releaseClip();
    IMainWindow& main = MainWindow();
    // A tag below 1 leaves pen mode and unchecks the command; otherwise the pen cursor returns for
    // the next stroke.
    if (main.CommandTag("ButDrawSpline") < 1) {
        SetCursorKind(FrameCursor::Default);
        main.SetCommandChecked("ButDrawSpline", false);
    } else {
        SetCursorKind(FrameCursor::Pen);
    }
}

// ---- hover ---------------------------------------------------------------------------------------

void tFrameSpGraph::hover(Qt::KeyboardModifiers keys, int X, int Y)
{
    FindNearestVertex(X, Y);
    tBSpline2Func* S = Shown();
    if (HotValue != kNone || HotKnot != kNone) {
        const bool shiftOrCtrl = keys == Qt::ShiftModifier || keys == Qt::ControlModifier;
        if (shiftOrCtrl && ((HotValue != kNone && SelKnotCount > 0 && SelValueCount == 0) ||
                            (HotKnot != kNone && SelValueCount > 0 && SelKnotCount == 0)))
            return;
        SetCursorKind(FrameCursor::HandPoint);
        return;
    }
    const int K = S ? S->KnotCount : 0;
    // With only Ctrl held and nothing selected, a pointer between the end knots and within 7
    // device pixels of the curve shows the AddKnot cursor that MouseDown uses to insert a knot.
    if (S && keys == Qt::ControlModifier && SelValueCount == 0 && SelKnotCount == 0 && int(KnotMarks.size()) == K + 1 &&
        KnotMarks[1].X < X && X < KnotMarks[std::size_t(K)].X) {
        const double f = XAtColumn(X);
        SetCursorKind(std::abs(Y - RowOf(S->Value(float(f)), f)) < devicePixels(7) ? FrameCursor::AddKnot
                                                                                   : FrameCursor::Default);
        return;
    }
    SetCursorKind(FrameCursor::Default);
}

// ---- mouse ---------------------------------------------------------------------------------------

void tFrameSpGraph::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    const Qt::KeyboardModifiers keys = keysOf(Shift);
    tBSpline2Func* S = Shown();
    // A double-click press matches none of the gestures.
    if (!S || !CanMap() || Y > PlotBottom || X < PlotLeft || OwnsDrag() || (MouseShift() & ssDouble)) {
        tSpGraph::MouseDown(Button, Shift, X, Y);
        return;
    }
    const bool left = Button == Qt::LeftButton, right = Button == Qt::RightButton;
    // The pen accepts no modifier or exactly Ctrl+Alt; the Pen cursor is set by MouseMove while
    // the pen command is checked and the pointer is inside the plot.
    if (cursorKind_ == FrameCursor::Pen && left &&
        (keys == Qt::NoModifier || keys == (Qt::ControlModifier | Qt::AltModifier))) {
        startStroke(X, Y);
        return;
    }
    const bool hot = HotValue != kNone || HotKnot != kNone;
    if (left && keys == Qt::NoModifier && hot) {
        clickSelect();
        return;
    }
    if (left && keys == Qt::ControlModifier) {
        if (cursorKind_ == FrameCursor::AddKnot) {
            insertKnot(X, Y);
            return;
        }
        if (hot && ctrlToggle())
            return;
    }
    if (left && keys == Qt::ShiftModifier && hot && shiftRangeSelect())
        return;
    if (right && keys == Qt::NoModifier) {
        if (HotValue != kNone && ValueMarks[HotValue].Selected) {
            startValueDrag();
            return;
        }
        if (HotKnot != kNone && KnotMarks[HotKnot].Selected) {
            startKnotDrag();
            return;
        }
    }
    tSpGraph::MouseDown(Button, Shift, X, Y);
}

// Zooms, base drags and graphs that cannot map go to the base graph untouched.
void tFrameSpGraph::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    const Qt::KeyboardModifiers keys = keysOf(Shift);
    if (OwnsDrag() || Zooming || !Shown() || !CanMap()) {
        tSpGraph::MouseMove(Shift, X, Y);
        return;
    }
    // While the cursor is clipped the coordinates are clamped to the clip rectangle, so events
    // reported outside it still move inside the allowed range.
    if (clipped_) {
        const QPoint p = plat::CursorClip::clampLocal(this, QPoint(X, Y));
        X = p.x();
        Y = p.y();
    }
    if (penDown()) {
        if (cursorKind_ == FrameCursor::PenDraw && DrawnCount > 0) {
            stepStroke(X, Y);
            return;
        }
        if (MouseShift() == 0)
            SetToolCursor(X, Y, FrameCursor::Pen);
        // With the pen on, only a right-button move goes on to the drags below; the others stop
        // here.
        if (!(MouseShift() & ssRight))
            return;
    } else if (cursorKind_ == FrameCursor::Pen) {
        SetCursorKind(FrameCursor::Default);
    }
    // A drag moves only while the right button alone is held; a value drag waits for the row to
    // change.
    const bool exactlyRight = MouseShift() == ssRight;
    if (DragKind == 1 && exactlyRight && HotValue != kNone) {
        if (Y != ValueMarks[HotValue].Y) {
            MoveSelectedVertices(Y);
            RepaintData();
        }
        return;
    }
    if (DragKind == 2 && exactlyRight && HotKnot != kNone) {
        stepKnotDrag(X);
        return;
    }
    // During a drag with other buttons, the hover cursors stay as they are.
    if (DragKind != 0)
        return;
    hover(keys, X, Y);
}

// A stroke in progress ends first. A release over a hot mark ends any drag: knot limits are
// applied, an unchanged drag's undo record is dropped, and the clip is freed. stepKnotDrag ends
// its drag through this path, which is why its coordinates do not matter.
void tFrameSpGraph::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (DrawnCount > 0) {
        endStroke();
        return;
    }
    if ((HotValue != kNone || HotKnot != kNone) && !OwnsDrag() && !Zooming) {
        if (DragKind == 2)
            endKnotLimits();
        if (DragKind != 0)
            dropUnchangedDragUndo();
        DragKind = 0;
        SetCursorKind(FrameCursor::HandPoint);
        releaseClip();
        return;
    }
    tSpGraph::MouseUp(Button, Shift, X, Y);
}

} // namespace vx
