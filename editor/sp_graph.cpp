/*
 * Implements the time-axis graph of the speech windows on top of TxyGraph: x positions are samples
 * shown as seconds, and y is a value range. Drawing goes to a back surface, which is flipped to
 * the screen in parts. SetXRange and SetYRange switch plotting off and set RedrawKind; Paint then
 * runs paintKind, which redraws only what that kind names and presents it with the caret hidden.
 * Mouse handling keeps one drag_ state from press to release, with XOR feedback that each step
 * erases before drawing again. Free functions apply the zoom commands and rebuild every graph's
 * surface.
 */
#include "editor/sp_graph.h"

#include "editor/pixel_kit.h"
#include "engine/document_window.h"
#include "engine/main_window_link.h"
#include "engine/speech_block.h"
#include "platform/caret.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "platform/scroll_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vx {

namespace {

// Upper bound on the ticks DrawGrid walks per axis, so a step that is tiny against the range
// cannot stall drawing.
constexpr int kMaxTicks = 100000;

std::uint32_t colorRef(const QColor& c) { return plat::rgbRef(c.red(), c.green(), c.blue()); }

// Division rounding toward negative infinity: floorDiv(-7, 5) is -2, where -7 / 5 gives -1. This
// puts positions left of FirstVisible in the correct column.
SampleIndex floorDiv(SampleIndex a, SampleIndex b)
{
    SampleIndex q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

// Narrows a sample count to an int within plus or minus two billion, for scroll bar values and
// pixel columns.
int clampInt(SampleIndex v) { return static_cast<int>(std::clamp<SampleIndex>(v, -2000000000, 2000000000)); }

} // namespace

tSpGraph::tSpGraph(QWidget* AOwner, ISpGraphWindow* Window) : TxyGraph(AOwner), window_(Window)
{
    const QPalette pal = QApplication::palette();
    TAppearance& a = Appearance();
    a.SetAxesColor(colorRef(pal.color(QPalette::Text)));
    a.SetMarginColor(colorRef(pal.color(QPalette::Window)));
    for (TAxis* axis : {&XAxis(), &YAxis()}) {
        axis->SetAutoLabelDecimals(true);
        axis->SetAutoStepping(true);
    }
    applyPixelRatio();

    PlotColorIndex = palWindowText;
    // The palette is built only when none exists yet; the menu colour then becomes the canvas
    // background.
    if (!PaletteBuilt())
        InitPalette(*this);
    SurfaceCanvas().brush().color = PaletteColorRefs[palMenu];

    // The graph fills its owner below the window's scroll bar and above its status bar, and is at
    // least one pixel high.
    if (AOwner) {
        plat::ScrollBar* sb = window_ ? window_->HorizontalScrollBar() : nullptr;
        const int sbh = sb ? sb->height() : 0;
        const int status = window_ ? window_->StatusBarHeight() : 0;
        setGeometry(0, sbh, AOwner->width(), std::max(AOwner->height() - sbh - status, 1));
    }
    // Each new surface lays the plot out again.
    OnInitializeSurface = [this] { LayoutPlot(); };
}

tSpGraph::~tSpGraph()
{
    // The caret is destroyed only when this graph owns it. A drag still in progress gives back the
    // cursor clip.
    if (plat::Caret::owner() == this)
        plat::Caret::destroy();
    if (drag_ != Drag::None)
        plat::CursorClip::release();
}

// The device columns between the margins; ApplyXRange spreads the visible samples over this width.
int tSpGraph::Columns() const { return deviceWidth() - Dimensions().RightMargin() - Dimensions().LeftMargin(); }

// Fonts and margins for the surfaces' pixel ratio: sizes meant in widget pixels (the fonts in
// points at the screen's logical dpi) become device pixels.
void tSpGraph::applyPixelRatio()
{
    // Remembered so LayoutPlot can notice a move to a screen with another ratio.
    scaledForRatio_ = pixelRatio();
    TAppearance& a = Appearance();
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // Example: 96 dpi at ratio 2 gives 96 / 72 * 2 = 2.67 device pixels a point. A 10-point title
    // is then 27 pixels high and an 8-point label 21.
    const double pointPixels = dpi / 72.0 * scaledForRatio_;
    FontSpec title = a.TitleFont();
    title.Height = -static_cast<int>(std::lround(10.0 * pointPixels));
    FontSpec label = a.LabelFont();
    label.Height = -static_cast<int>(std::lround(8.0 * pointPixels));
    a.SetTitleFont(title);
    a.SetLabelFont(label);
    // The heights were stored negative; the margins below use them as positive pixel counts.
    const int hTitle = -title.Height, hLabel = -label.Height;
    auto u16 = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
    TDimensions& d = Dimensions();
    d.SetLeftMargin(u16(devicePixels(51)));
    d.SetTopMargin(u16(hLabel / 2));
    d.SetRightMargin(u16(devicePixels(4)));
    d.SetTickLength(u16(devicePixels(4)));
    d.SetYAxisTitleOffset(devicePixels(10));
    d.SetYAxisLabelOffset(devicePixels(2));
    d.SetXAxisLabelOffset(hLabel / 2 - devicePixels(5));
    d.SetXAxisTitleOffset(d.XAxisLabelOffset());
    d.SetBottomMargin(u16(d.XAxisTitleOffset() + hTitle + hLabel + devicePixels(10)));
}

int tSpGraph::LabelPixelHeight() const
{
    // applyPixelRatio stores font heights negative; the absolute value is the pixel height either
    // way.
    const int h = Appearance().LabelFont().Height;
    return h < 0 ? -h : h;
}

bool tSpGraph::IsActiveChild() const
{
    // Only the main window's active child shows the caret; the caret methods check this first.
    IDocumentWindow* w = window_ ? window_->DocumentWindow() : nullptr;
    return w && MainWindow().ActiveChild() == w;
}

void tSpGraph::showEvent(QShowEvent* event)
{
    TxyGraph::showEvent(event);
    if (!laidOut_ && Initialized())
        LayoutPlot();
}

// ---------------------------------------------------------------------------------------------
// Ranges and layout

void tSpGraph::SetXRange(SampleIndex First, SampleIndex Count)
{
    // ApplyXRange sets FirstVisible and VisibleCount. When it returns false, the axes and the
    // scroll bar are left as they are.
    if (!ApplyXRange(First, Count, Columns()))
        return;
    SetPlotting(false);
    // The axis runs in seconds. Example: FirstVisible 44100 and VisibleCount 22050 at a SampleRate
    // of 44100 give 1.0 to 1.5.
    XAxis().SetMin(static_cast<double>(FirstVisible) / SampleRate);
    XAxis().SetMax(static_cast<double>(FirstVisible + VisibleCount) / SampleRate);
    UpdateScrollBar();
}

void tSpGraph::SetYRange(double Min, double Max)
{
    const YRange r = ClampYRange(Min, Max);
    if (YAxis().Min() == r.Min && YAxis().Max() == r.Max)
        return;
    SetPlotting(false);
    YAxis().SetMin(r.Min);
    YAxis().SetMax(r.Max);
    RedrawKind = rkYRange;
}

void tSpGraph::LayoutPlot()
{
    laidOut_ = true;
    // A different pixel ratio rescales fonts and margins and rebuilds the palette before anything
    // is measured.
    if (pixelRatio() != scaledForRatio_) {
        // Moved to a screen of another density.
        SetPlotting(false);
        applyPixelRatio();
        InitPalette(*this);
    }
    DrawWidth = static_cast<std::uint16_t>(std::clamp(deviceWidth(), 0, 65535));
    DrawHeight = static_cast<std::uint16_t>(std::clamp(deviceHeight(), 0, 65535));
    EnsureColumnTops(deviceWidth());
    const TDimensions& d = Dimensions();
    // The plot rectangle in device pixels: PlotLeft is one column right of the y axis. PlotRight
    // and PlotBottom are exclusive edges, set by the margins.
    PlotLeft = d.LeftMargin() + 1;
    PlotTop = d.TopMargin();
    PlotRight = deviceWidth() - d.RightMargin();
    PlotBottom = deviceHeight() - d.BottomMargin();
    // The scroll bar spans exactly the plot columns, converted to widget pixels.
    if (plat::ScrollBar* sb = window_ ? window_->HorizontalScrollBar() : nullptr) {
        const QRect over = toLogical({PlotLeft, 0, std::max(PlotRight, PlotLeft), 1});
        sb->setGeometry(over.left(), 0, over.width(), sb->height());
    }
    if (!Is3DPlane()) {
        PlotHeight = PlotBottom - PlotTop;
        if (IsActiveChild())
            CreateCursorCaret();
    }
    // Re-apply the range from before the resize and keep it the kept one, so that resizing
    // back and forth does not drift.
    const SampleIndex kept = KeptCount;
    KeptCount = 0;
    SetXRange(KeptFirst, kept);
    KeptCount = kept;
    // The current y range goes through ClampYRange again. Then rkAll replaces whatever kind the
    // two range calls set, before plotting resumes.
    SetPlotting(false);
    SetYRange(YAxis().Min(), YAxis().Max());
    RedrawKind = rkAll;
    SetPlotting(true);
}

void tSpGraph::UpdateScrollBar()
{
    plat::ScrollBar* sb = window_ ? window_->HorizontalScrollBar() : nullptr;
    if (!sb)
        return;
    // Redraw is off while the values change. The page size is zeroed first and set again only
    // after the limits and the position.
    const ScrollBarSettings v = ScrollBar();
    sb->SetRedraw(false);
    sb->SetPageSize(0);
    sb->SetMin(clampInt(v.Min));
    sb->SetMax(clampInt(v.Max));
    sb->SetPosition(clampInt(v.Position));
    sb->SetPageSize(clampInt(v.PageSize));
    sb->SetLargeChange(clampInt(v.LargeChange));
    sb->SetSmallChange(clampInt(v.SmallChange));
    sb->SetRedraw(true);
}

void tSpGraph::Repaint()
{
    if (Plotting())
        Paint();
    else
        SetPlotting(true);
}

// ---------------------------------------------------------------------------------------------
// Painting

void tSpGraph::FillRectDevice(const plat::TRect& rc, std::uint32_t device)
{
    // Fills in device pixels, clipped to the surface, with Right and Bottom exclusive. Without a
    // back surface nothing is filled.
    plat::Surface* s = backSurface();
    if (!s)
        return;
    const int l = std::max(rc.Left, 0), r = std::min(rc.Right, s->width());
    const int t = std::max(rc.Top, 0), b = std::min(rc.Bottom, s->height());
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            s->setPixel(x, y, device);
}

plat::TRect tSpGraph::LabelBand() const
{
    const int o = Dimensions().XAxisLabelOffset(), h = LabelPixelHeight();
    // Runs from the column left of the plot down past the x labels; this is the area that
    // selection, zoom and scroll redraws present.
    return {PlotLeft - 1, PlotTop, PlotRight, PlotBottom + o + h + devicePixels(4)};
}

void tSpGraph::Paint()
{
    if (Updating() || !Plotting() || !Initialized() || !laidOut_ || Detached)
        return;
    paintKind(0);
}

// One redraw: the parts that RedrawKind names are painted on the back surface, then shown.
void tSpGraph::paintKind(int depth)
{
    // With nothing to redraw, the back surface is only shown again, with the caret hidden around
    // the flip.
    if (RedrawKind == rkNone) {
        HideCursorCaret();
        Flip();
        ShowCursorCaret();
        return;
    }
    const int oldFirst = SelColumnFirst, oldEnd = SelColumnEnd;
    // The selection's columns are recomputed up front, and the old ones let rkSelection redraw
    // only the difference.
    SelectionColumns(PlotLeft, PlotRight, SelColumnFirst, SelColumnEnd);
    const int h = LabelPixelHeight();
    plat::TRect present;
    bool flipAll = false;
    switch (RedrawKind) {
    case rkSelection:
        redrawSelectionChange(oldFirst, oldEnd);
        present = LabelBand();
        break;
    case rkYRange:
        // True means the left margin moved and LayoutPlot has already run, so this pass stops
        // without presenting.
        if (redrawYRange(depth))
            return;
        present = {0, 0, PlotRight, PlotBottom + h / 2};
        break;
    case rkAll:
        if (redrawAll(depth))
            return;
        flipAll = true;
        break;
    case rkXZoom:
        XAxis().CalcMetrics();
        RedrawXAxis();
        RedrawColumns(PlotLeft, PlotRight);
        present = LabelBand();
        break;
    case rkXScroll:
        redrawXScroll();
        present = LabelBand();
        break;
    case rkData:
    default:
        RedrawColumns(PlotLeft, PlotRight);
        present = {PlotLeft, PlotTop, PlotRight, PlotBottom};
        break;
    }
    presentRedraw(flipAll ? nullptr : &present);
}

// A margin that moved to fit the y title lays the plot out again, once; the redraw stops there.
bool tSpGraph::relaidOut(int marginBefore, int depth)
{
    // Only a pass at depth 0 lays the plot out again; a deeper pass keeps the margin it finds.
    if (Dimensions().LeftMargin() == marginBefore || depth > 0)
        return false;
    LayoutPlot();
    return true;
}

// Only the columns whose selection state changed are drawn again.
void tSpGraph::redrawSelectionChange(int oldFirst, int oldEnd)
{
    RedrawXAxis();
    // Example: old columns 10 to 20 and new columns 15 to 30 overlap, so only 10 to 15 and 20 to
    // 30 are drawn. An empty old selection draws just the new one, and two disjoint selections are
    // both drawn.
    if (oldFirst == oldEnd) {
        RedrawColumns(SelColumnFirst, SelColumnEnd);
    } else if (oldEnd <= SelColumnFirst || SelColumnEnd <= oldFirst) {
        RedrawColumns(oldFirst, oldEnd);
        RedrawColumns(SelColumnFirst, SelColumnEnd);
    } else {
        RedrawColumns(std::min(oldFirst, SelColumnFirst), std::max(oldFirst, SelColumnFirst));
        RedrawColumns(std::min(oldEnd, SelColumnEnd), std::max(oldEnd, SelColumnEnd));
    }
}

bool tSpGraph::redrawYRange(int depth)
{
    YAxis().CalcMetrics();
    // The y axis is drawn before the columns because its labels may widen the left margin, which
    // moves every column.
    const int before = Dimensions().LeftMargin();
    DrawYAxis();
    if (relaidOut(before, depth))
        return true;
    RedrawColumns(PlotLeft, PlotRight);
    return false;
}

bool tSpGraph::redrawAll(int depth)
{
    const std::uint32_t menu = SurfacePalette[palMenu];
    const int w = deviceWidth(), h = deviceHeight();
    // The top, right and bottom margins are cleared to the menu colour before the axes are drawn
    // over them.
    FillRectDevice({0, 0, w, PlotTop}, menu);
    FillRectDevice({PlotRight, 0, w, h}, menu);
    FillRectDevice({0, PlotBottom, w, h}, menu);
    XAxis().CalcMetrics();
    YAxis().CalcMetrics();
    const int before = Dimensions().LeftMargin();
    DrawYAxis();
    DrawXAxis();
    if (relaidOut(before, depth))
        return true;
    // Everything is painted over, the play line too.
    PlayCursorX = 0;
    RedrawColumns(PlotLeft, PlotRight);
    return false;
}

// The picture that is still valid moves by whole columns; only the uncovered ones are drawn.
void tSpGraph::redrawXScroll()
{
    RedrawXAxis();
    // Example: with S = 10, a scroll of 35 samples to the right gives d = 3. The picture moves 3
    // columns left, and only the 3 rightmost columns are drawn.
    const SampleIndex S = std::max<SampleIndex>(SamplesPerPixel, 1);
    const SampleIndex moved = FirstVisible - PaintedFirstVisible;
    const int columns = PlotRight - PlotLeft;
    const SampleIndex d = std::abs(moved) / S;
    if (moved > 0 && d < columns) {
        const int n = static_cast<int>(d);
        MoveSurfaceRect(PlotLeft, {PlotLeft + n, PlotTop, PlotRight, PlotBottom});
        // The play line moves with the picture, or is forgotten when its column scrolled out.
        if (PlayCursorX >= PlotLeft + n && PlayCursorX < PlotRight)
            PlayCursorX -= n;
        else if (PlayCursorX >= PlotLeft && PlayCursorX < PlotLeft + n)
            PlayCursorX = 0;
        RedrawColumns(PlotRight - n, PlotRight);
    } else if (moved < 0 && d < columns) {
        const int n = static_cast<int>(d);
        MoveSurfaceRect(PlotLeft + n, {PlotLeft, PlotTop, PlotRight - n, PlotBottom});
        if (PlayCursorX >= PlotLeft && PlayCursorX < PlotRight - n)
            PlayCursorX += n;
        else if (PlayCursorX >= PlotRight - n && PlayCursorX < PlotRight)
            PlayCursorX = 0;
        RedrawColumns(PlotLeft, PlotLeft + n);
    } else {
        // No movement, or a movement of a plot width or more, redraws every column.
        RedrawColumns(PlotLeft, PlotRight);
    }
}

// Shows the painted part (the whole surface when `part` is null) under a hidden caret.
void tSpGraph::presentRedraw(const plat::TRect* part)
{
    HideCursorCaret();
    if (part)
        FlipRect(*part);
    else
        Flip();
    // PaintedFirstVisible is what the next rkXScroll measures its shift from.
    RedrawKind = rkNone;
    PaintedFirstVisible = FirstVisible;
    ShowCursorCaret();
}

void tSpGraph::DrawXAxis()
{
    plat::GdiCanvas& c = SurfaceCanvas();
    // Label backgrounds are filled with the menu colour, and the canvas is released once the base
    // class has drawn.
    c.brush().color = PaletteColorRefs[palMenu];
    c.brush().style = plat::BrushStyle::Solid;
    TxyGraph::DrawXAxis();
    c.release();
}

void tSpGraph::RedrawXAxis()
{
    const int h = LabelPixelHeight(), o = Dimensions().XAxisLabelOffset();
    const int four = devicePixels(4), left = devicePixels(10), w = deviceWidth();
    const std::uint32_t menu = SurfacePalette[palMenu];
    // The bar strip and the ticks, then the labels.
    FillRectDevice({PlotLeft - 2, PlotBottom + 1, PlotRight, PlotBottom + 1 + four}, menu);
    FillRectDevice({left, PlotBottom + o + four, w, PlotBottom + o + four + o + h + four}, menu);
    DrawXAxis();
    const int top = PlotBottom + o + 1, bottom = top + o + h + four;
    // Only the label parts left and right of the plot are shown here; the part under the plot
    // columns is presented with the caller's rectangle.
    FlipRect({left, top, PlotLeft, bottom});
    FlipRect({PlotRight, top, w, bottom});
}

void tSpGraph::RedrawColumns(int FromX, int ToX)
{
    FromX = std::max(FromX, PlotLeft);
    ToX = std::min(ToX, PlotRight);
    plat::Surface* s = backSurface();
    if (!s)
        return;
    // Updating stays set while the surface is locked, so Paint cannot start a redraw in between.
    // The earlier state is restored at the end.
    const bool wasUpdating = Updating();
    SetUpdating(true);
    const bool locked = s->lock(LockedSurfaceDesc);

    // In cells mode, the span that CellsSpan returns keeps its pixels, because the background fill
    // skips it.
    const bool cells = CellsMode();
    int b0 = 0, b1 = 0;
    if (cells)
        CellsSpan(b0, b1);
    const std::uint32_t window = SurfacePalette[palWindow], highlight = SurfacePalette[palHighlight];
    const plat::Surface::Desc& desc = LockedSurfaceDesc;
    const int bpp = desc.bitsPerPixel / 8;
    auto fillSpan = [&](int from, int to) {
        from = std::max(from, 0);
        to = std::min(to, s->width());
        if (from >= to)
            return;
        // One row of device values, copied into every row of the plot through the lock.
        std::vector<std::uint8_t> row(std::size_t(to - from) * std::size_t(std::max(bpp, 1)));
        std::vector<bool> skip(std::size_t(to - from), false);
        for (int x = from; x < to; ++x) {
            skip[std::size_t(x - from)] = cells && x >= b0 && x < b1;
            const std::uint32_t v = (x >= SelColumnFirst && x < SelColumnEnd) ? highlight : window;
            std::memcpy(&row[std::size_t(x - from) * std::size_t(bpp)], &v, std::size_t(bpp));
        }
        const bool anySkip = cells && b0 < to && b1 > from;
        for (int y = std::max(PlotTop, 0); y < std::min(PlotBottom, s->height()); ++y) {
            // Without a lock, without pixel bits, or at a depth outside 2 to 4 bytes, each pixel
            // goes through setPixel.
            if (!locked || !desc.bits || bpp < 2 || bpp > 4) {
                for (int x = from; x < to; ++x)
                    if (!skip[std::size_t(x - from)]) {
                        std::uint32_t v = 0;
                        std::memcpy(&v, &row[std::size_t(x - from) * std::size_t(std::max(bpp, 1))],
                                    std::size_t(std::clamp(bpp, 1, 4)));
                        s->setPixel(x, y, v);
                    }
                continue;
            }
            std::uint8_t* line = desc.bits + std::ptrdiff_t(y) * desc.pitch + std::ptrdiff_t(from) * bpp;
            // With nothing to skip, the whole prepared row is copied at once.
            if (!anySkip) {
                std::memcpy(line, row.data(), row.size());
                continue;
            }
            for (int x = from; x < to; ++x)
                if (!skip[std::size_t(x - from)])
                    std::memcpy(line + std::ptrdiff_t(x - from) * bpp, &row[std::size_t(x - from) * std::size_t(bpp)],
                                std::size_t(bpp));
        }
    };
    fillSpan(FromX, ToX);

    PlotClip = {PlotLeft, PlotRight, PlotTop, PlotBottom, SelColumnFirst, SelColumnEnd};
    // DrawData starts at the column after its FromX, so passing FromX - 1 makes it draw from
    // FromX, joined to the column before. Without cells the grid lies under the trace; in cells
    // mode it is drawn over the trace, two columns wider on each side.
    if (!cells) {
        DrawGrid(FromX, ToX);
        DrawData(FromX - 1, ToX);
    } else {
        DrawData(FromX - 1, ToX);
        DrawGrid(FromX - 2, ToX + 2);
    }
    // A play line inside the redrawn columns was painted over; 0 marks that no line is shown.
    if (PlayCursorX >= FromX && PlayCursorX < ToX)
        PlayCursorX = 0;

    if (locked)
        s->unlock();
    SetUpdating(wasUpdating);
}

void tSpGraph::DrawGrid(int FromX, int ToX)
{
    if (!PlotPixelProc)
        return;
    PlotColorIndex = palGrid;
    const int dash = devicePixels(5);
    TAxis& x = XAxis();
    TAxis& y = YAxis();
    // Vertical lines at the x ticks are dashed by row: with a dash of 5, rows 5 to 9, 15 to 19 and
    // so on are drawn.
    if (x.Valid() && x.StepSize() > 0) {
        double v = x.FirstTickValue();
        for (int i = 0; i < kMaxTicks; ++i, v += x.StepSize()) {
            const int col = XToPixel(v);
            if (col >= ToX)
                break;
            if (col < FromX)
                continue;
            for (int row = PlotTop; row < PlotBottom; ++row)
                if ((row / dash) % 2 == 1)
                    PlotPixelProc(col, row, nullptr);
        }
    }
    if (y.Valid() && y.StepSize() > 0) {
        // Dashes counted from the sample position, so a scrolled picture continues seamlessly.
        const SampleIndex base = FirstVisible / std::max<SampleIndex>(SamplesPerPixel, 1);
        double v = y.FirstTickValue();
        for (int i = 0; i < kMaxTicks; ++i, v += y.StepSize()) {
            // Ticks rise in value, so their rows fall: the loop stops above PlotTop and skips
            // ticks below the plot.
            const int row = YToPixel(v);
            if (row < PlotTop)
                break;
            if (row >= PlotBottom)
                continue;
            for (int col = FromX; col < ToX; ++col)
                if (floorDiv(base + (col - PlotLeft), dash) % 2 != 0)
                    PlotPixelProc(col, row, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Caret and play line

// The caret lives in widget pixels: one widget pixel wide, which is the screen's pixel ratio in
// device pixels, and placed over the cursor's device column.
QRect tSpGraph::caretRect(int x) const { return toLogical({x, PlotTop, x + 1, PlotTop + std::max(PlotHeight, 1)}); }

void tSpGraph::CreateCursorCaret()
{
    // Created with width 0 and the plot's height, and marked hidden until ShowCursorCaret places
    // it.
    plat::Caret::create(this, 0, caretRect(PlotLeft).height());
    CaretHidden = true;
}

void tSpGraph::ShowCursorCaret()
{
    if (!isActiveWindow() || !IsActiveChild())
        return;
    // The active end of the selection: its start when CursorAtStart is set, otherwise its end.
    const SampleIndex P = SelStart() + (CursorAtStart ? 0 : SelLength());
    if (!InCaretView(P))
        return;
    const QRect at = caretRect(ColumnOf(P, PlotLeft));
    plat::Caret::setPos(this, at.left(), at.top());
    // When show fails, the caret is created again and shown at the same place.
    if (!plat::Caret::show(this)) {
        plat::Caret::create(this, 0, at.height());
        plat::Caret::setPos(this, at.left(), at.top());
        plat::Caret::show(this);
    }
    CaretHidden = false;
}

void tSpGraph::HideCursorCaret()
{
    if (!IsActiveChild() || CaretHidden)
        return;
    plat::Caret::hide(this);
    CaretHidden = true;
}

void tSpGraph::XorPlayLine(int x)
{
    // XOR pen: drawing the same line twice restores the pixels, which is how the play line is
    // erased. The previous pen is put back afterwards.
    plat::GdiCanvas& c = SurfaceCanvas();
    const plat::Pen previous = c.pen();
    c.pen().color = 0x008000;
    c.pen().mode = plat::PenMode::Xor;
    c.pen().style = plat::PenStyle::Solid;
    c.pen().width = 1;
    // As wide as the caret: one widget pixel.
    const int w = PlayLineWidth();
    for (int i = 0; i < w; ++i)
        c.line(x + i, PlotBottom - PlotHeight, x + i, PlotBottom);
    c.setPen(previous);
    c.release();
    FlipRect({x, PlotBottom - PlotHeight, x + w, PlotBottom});
}

void tSpGraph::ShowPlayPosition(QObject*, SampleIndex Pos)
{
    if (!CanDraw())
        return;
    // kStopPlayLine erases the line, through PlayLine3D on a 3D plane.
    if (Pos == kStopPlayLine && Is3DPlane()) {
        PlayLine3D(kStopPlayLine);
        return;
    }
    if (Pos == kStopPlayLine) {
        if (PlayCursorX != 0)
            XorPlayLine(PlayCursorX);
        PlayCursorX = 0;
        return;
    }
    IDocumentWindow* w = window_ ? window_->DocumentWindow() : nullptr;
    tSpeechBlock* doc = w ? w->ShownDocument() : nullptr;
    if (!doc || doc->blockAlign() == 0)
        return;
    // Pos counts bytes from PlayStart, and dividing by the block alignment gives frames. Example:
    // PlayStart 1000, Pos 400 and 16-bit frames give frame 1200 before PlayedSample.
    const SampleIndex p = PlayedSample(doc->PlayStart + Pos / doc->blockAlign());
    const SampleIndex S = std::max<SampleIndex>(SamplesPerPixel, 1);
    // Example: with S = 10, a sample 3 before FirstVisible gives floorDiv(-3, 10) = -1, which is
    // column PlotLeft - 1 rather than PlotLeft.
    const int x = clampInt(floorDiv(p - FirstVisible, S) + PlotLeft);
    if (x == PlayCursorX)
        return;
    IMainWindow& main = MainWindow();
    // With sliding play, the view is centred on the played sample instead of a line being drawn.
    if (main.CommandChecked("ItemPlaySliding") && !main.CommandChecked("ItemPlayVisible")) {
        SetXRange(p - VisibleCount / 2, VisibleCount);
        if (!Plotting())
            SetPlotting(true);
        return;
    }
    if (Is3DPlane()) {
        PlayLine3D(p);
        return;
    }
    if (PlayCursorX != 0)
        XorPlayLine(PlayCursorX);
    // Once erased the line is forgotten, so a later erase cannot draw it back.
    PlayCursorX = 0;
    if (p >= FirstVisible && p < FirstVisible + VisibleCount) {
        XorPlayLine(x);
        PlayCursorX = x;
    }
}

// ---------------------------------------------------------------------------------------------
// Selection

void tSpGraph::MoveCursor(SampleIndex Delta, bool Extend, bool FromSelStart)
{
    // An anchor that an edit left past the data's end would stretch the selection beyond it.
    const SampleIndex S0 = SelStart(), L0 = SelLength(), A = ClampPosition(Anchor);
    // Turns plotting on with an rkXZoom redraw after the view has moved.
    auto followView = [&] {
        if (!Plotting()) {
            RedrawKind = rkXZoom;
            SetPlotting(true);
        }
    };
    // Scrolls so that P sits half a plot width from the left edge, but only when FromSelStart is
    // false and P is out of view.
    auto centreOn = [&](SampleIndex P) {
        if (FromSelStart || InCaretView(P))
            return;
        const SampleIndex half = static_cast<SampleIndex>(std::nearbyint((PlotRight - PlotLeft) / 2.0));
        SetXRange(P - half * SamplesPerPixel, VisibleCount);
        followView();
    };
    SampleIndex activeEnd;
    if (!Extend) {
        const SampleIndex P = S0 + (CursorAtStart ? 0 : L0);
        centreOn(P);
        // The end of the data is a place too: after the last sample.
        SetSelStart(ClampPosition(P + Delta));
        Anchor = SelStart();
        SetSelLength(0);
        activeEnd = SelStart();
    } else {
        SampleIndex T;
        if (FromSelStart) {
            // When extending from the selection start, Delta is the pointer's offset from
            // SelStart, so T is the pointer position. Past the anchor, Delta becomes the distance
            // from the selection's end.
            T = S0 + Delta;
            if (T >= A)
                Delta -= L0;
        } else {
            // Otherwise Delta moves the active end. Example: anchor 100, selection 100 to 150 and
            // Delta -80 give T = 70, so the selection becomes 70 to 100 with the cursor at its
            // start.
            T = (S0 == A) ? S0 + L0 + Delta : S0 + Delta;
        }
        if (T > A) {
            centreOn(S0 + L0);
            SetSelStart(A);
            // Up to the end of the data, the last sample included.
            SetSelLength(ClampPosition(T) - A);
            CursorAtStart = false;
            activeEnd = SelStart() + SelLength();
        } else {
            centreOn(S0);
            SetSelStart(std::max(T, MinSample));
            SetSelLength(A - SelStart());
            CursorAtStart = true;
            activeEnd = SelStart();
        }
    }
    // An active end out of view scrolls the view by Delta. Otherwise only the selection columns
    // are redrawn, or only the caret moves when there was no selection before and none now.
    if (!InCaretView(activeEnd)) {
        SetXRange(FirstVisible + Delta, VisibleCount);
        followView();
    } else if (L0 != 0 || SelLength() != 0) {
        RedrawKind = rkSelection;
        Paint();
    } else {
        ShowCursorCaret();
    }
}

void tSpGraph::SelectAll()
{
    SetSelStart(MinSample);
    // The selection runs from MinSample over FrameCount frames, with the cursor at its start.
    SetSelLength(FrameCount());
    CursorAtStart = true;
    RedrawKind = rkSelection;
    Paint();
}

// ---------------------------------------------------------------------------------------------
// Mouse

void tSpGraph::SetScreenCursor(int number)
{
    // screenCursor_ also records the drag direction; panTo and MouseUp read it.
    screenCursor_ = number;
    if (number == gcNone)
        unsetCursor();
    else
        setCursor(plat::CursorTable::get(number));
}

void tSpGraph::PanShiftKey(bool down)
{
    // While Shift is held, a horizontal pan also pans vertically; releasing Shift turns it back.
    if (down && screenCursor_ == crMoveWE)
        SetScreenCursor(crMoveAll);
    else if (!down && screenCursor_ == crMoveAll)
        SetScreenCursor(crMoveWE);
}

void tSpGraph::ClipCursorToPlot(int& X, int& Y)
{
    // X is held between two columns left of the plot and one column past it, and Y to the plot
    // rows. The pointer is clipped to the same area.
    X = std::clamp(X, PlotLeft - 2, PlotRight + 1);
    Y = std::clamp(Y, PlotTop, std::max(PlotBottom, PlotTop));
    clipCursorTo({PlotLeft - 2, PlotTop, PlotRight + 2, PlotTop + std::max(PlotHeight, 1)});
}

void tSpGraph::clipCursorTo(const plat::TRect& device) { plat::CursorClip::clipTo(this, toLogical(device)); }

// The clip is kept in widget pixels; a position it does not move keeps its device pixel.
QPoint tSpGraph::clampToCursorClip(int X, int Y) const
{
    if (!plat::CursorClip::active())
        return {X, Y};
    const QRect at = toLogical({X, Y, X + 1, Y + 1});
    const QPoint c = plat::CursorClip::clampLocal(this, at.topLeft());
    // A coordinate the clip moved lands on the widget pixel's first device pixel when pushed
    // forward and on its last when pushed back. Example at ratio 2: pushed right onto widget pixel
    // 10 it becomes device 20; pushed left onto it, 21.
    auto follow = [this](int device, int before, int after) {
        if (after == before)
            return device;
        // Onto the clip's nearest device pixel.
        const QPoint first = toDevice(QPointF(after, after));
        const QPoint next = toDevice(QPointF(after + 1, after + 1));
        return after > before ? first.x() : next.x() - 1;
    };
    return {follow(X, at.left(), c.x()), follow(Y, at.top(), c.y())};
}

void tSpGraph::xorFeedbackLine(int pos)
{
    plat::Surface* s = backSurface();
    // A negative position, as endDrag leaves in feedbackPos_, draws nothing.
    if (!s || pos < 0)
        return;
    // XOR with the magenta value masked to the surface's colour bits, so drawing at the same place
    // twice erases the line. An x zoom draws a column and a y zoom a row, each PlayLineWidth wide.
    const std::uint32_t v = SurfacePalette[palMagenta] & s->colorBits();
    const int w = PlayLineWidth();
    plat::TRect rc;
    if (drag_ == Drag::XZoom) {
        const int end = std::min(pos + w, s->width());
        for (int y = std::max(PlotTop, 0); y < std::min(PlotBottom, s->height()); ++y)
            for (int x = pos; x < end; ++x)
                s->setPixel(x, y, s->pixel(x, y) ^ v);
        rc = {pos, PlotTop, pos + w, PlotBottom};
    } else {
        const int end = std::min(pos + w, s->height());
        for (int y = pos; y < end; ++y)
            for (int x = std::max(PlotLeft, 0); x < std::min(PlotRight, s->width()); ++x)
                s->setPixel(x, y, s->pixel(x, y) ^ v);
        rc = {PlotLeft, pos, PlotRight, pos + w};
    }
    FlipRect(rc);
}

void tSpGraph::drawDragBar(int from, int to)
{
    const std::uint32_t menu = SurfacePalette[palMenu], magenta = SurfacePalette[palMagenta];
    if (from > to)
        std::swap(from, to);
    // The strip is cleared and the bar between the two ends filled in magenta. For an x zoom the
    // strip lies under the plot; for a y zoom it is two pixels wide, left of the y axis.
    plat::TRect strip, bar;
    if (drag_ == Drag::XZoom) {
        strip = BarStrip();
        bar = {std::max(from, strip.Left), strip.Top, std::min(to, strip.Right), strip.Bottom};
    } else {
        strip = {PlotLeft - 1 - devicePixels(2), PlotTop, PlotLeft - 1, PlotBottom + 1};
        bar = {strip.Left, std::max(from, strip.Top), strip.Right, std::min(to, strip.Bottom)};
    }
    FillRectDevice(strip, menu);
    FillRectDevice(bar, magenta);
    FlipRect(strip);
}

void tSpGraph::RestoreBarStrip()
{
    // Clears the strip under the plot, draws the x axis over it and shows it.
    FillRectDevice(BarStrip(), SurfacePalette[palMenu]);
    DrawXAxis();
    FlipRect(BarStrip());
}

void tSpGraph::startPan(int cursor, int X, int Y)
{
    drag_ = Drag::Pan;
    SetScreenCursor(cursor);
    // The sample and value under the pointer at the press; panTo keeps them under the pointer.
    PanSample = SampleAtX(X);
    PanValue = PixelToY(Y);
}

void tSpGraph::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // Only Shift, Control and Alt count, and a press during a drag is dropped.
    const Qt::KeyboardModifiers keys = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (drag_ != Drag::None)
        return;
    if (Button == Qt::LeftButton && keys == Qt::NoModifier) {
        // In the plot, or right of it above the x axis, a plain press sets the caret at the
        // pointer. With CursorAtStart set, the Delta below moves the caret from SelStart to
        // PositionAtX(X).
        if (X >= PlotLeft && Y <= PlotBottom) {
            drag_ = Drag::Select;
            SetScreenCursor(gcHSplit);
            ClipCursorToPlot(X, Y);
            CursorAtStart = true;
            MoveCursor(PositionAtX(X) - SelStart(), false, true);
            return;
        }
        if (X >= PlotLeft && X < PlotRight && Y > PlotBottom) {
            drag_ = Drag::XZoom;
            SetScreenCursor(crZoomWE);
            // The pointer is kept to one row under the plot, so it moves only across; the y zoom
            // below is kept to one column in the same way.
            clipCursorTo({PlotLeft - 1, PlotBottom + 2, PlotRight + 1, PlotBottom + 3});
            pressPos_ = X;
            drawDragBar(X, X);
            feedbackPos_ = X;
            xorFeedbackLine(feedbackPos_);
            return;
        }
        if (X < PlotLeft && Y > PlotTop && Y <= PlotBottom) {
            drag_ = Drag::YZoom;
            SetScreenCursor(crZoomNS);
            clipCursorTo({PlotLeft - 2, PlotTop, PlotLeft - 1, PlotBottom + 1});
            pressPos_ = Y;
            drawDragBar(Y, Y);
            feedbackPos_ = Y;
            xorFeedbackLine(feedbackPos_);
            return;
        }
    } else if (Button == Qt::RightButton && keys == Qt::NoModifier) {
        // The right button pans: across inside the plot columns, and up and down left of them.
        // With Shift it pans both ways inside the plot.
        if (X > PlotLeft && X < PlotRight) {
            startPan(crMoveWE, X, Y);
            clipCursorTo({PlotLeft, PlotTop - 1, PlotLeft + std::max(PlotRight - 1 - PlotLeft, 1), deviceHeight()});
        } else if (X <= PlotLeft && Y > PlotTop && Y <= PlotBottom) {
            startPan(crMoveNS, X, Y);
            clipCursorTo({0, PlotTop - 1, std::max(PlotLeft - 2, 1), PlotBottom});
        }
        return;
    } else if (Button == Qt::RightButton && keys == Qt::ShiftModifier) {
        if (X >= PlotLeft && X < PlotRight && Y > PlotTop && Y <= PlotBottom) {
            ClipCursorToPlot(X, Y);
            startPan(crMoveAll, X, Y);
        }
        return;
    }
    // Any other press goes to TxyGraph, which may start a band zoom.
    TxyGraph::MouseDown(Button, Shift, X, Y);
    if (Zooming) {
        drag_ = Drag::Band;
        screenCursor_ = crZoom;
    }
}

void tSpGraph::panTo(int X, int Y)
{
    const bool vertical = screenCursor_ == crMoveNS || screenCursor_ == crMoveAll;
    const bool horizontal = screenCursor_ == crMoveWE || screenCursor_ == crMoveAll;
    bool yChanged = false, xChanged = false;
    if (vertical) {
        // Example: the press grabbed 0.5 and the pointer's row now reads 0.3, so the range moves
        // up by 0.2 and 0.5 lies under the pointer again.
        const double d = PanValue - PixelToY(Y);
        const double min = YAxis().Min(), max = YAxis().Max();
        SetYRange(min + d, max + d);
        yChanged = YAxis().Min() != min || YAxis().Max() != max;
    }
    if (horizontal) {
        const SampleIndex first = FirstVisible;
        SetXRange(FirstVisible + PanSample - SampleAtX(X), VisibleCount);
        xChanged = FirstVisible != first;
    }
    // Each range call sets its own redraw kind, so a move in both directions needs the full
    // redraw.
    if (xChanged && yChanged)
        RedrawKind = rkAll;
    if (xChanged || yChanged)
        Repaint();
    PanValue = PixelToY(Y);
    PanSample = SampleAtX(X);
}

void tSpGraph::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (drag_ == Drag::None || drag_ == Drag::Band) {
        TxyGraph::MouseMove(Shift, X, Y);
        return;
    }
    // Moves arriving while a redraw is pending are dropped.
    if (RedrawKind != rkNone)
        return;
    const QPoint p = clampToCursorClip(X, Y);
    X = p.x();
    Y = p.y();
    switch (drag_) {
    case Drag::Select:
        MoveCursor(PositionAtX(X) - SelStart(), true, true);
        break;
    case Drag::XZoom:
        xorFeedbackLine(feedbackPos_);
        drawDragBar(pressPos_, X);
        feedbackPos_ = X;
        xorFeedbackLine(feedbackPos_);
        break;
    case Drag::YZoom:
        xorFeedbackLine(feedbackPos_);
        drawDragBar(pressPos_, Y);
        feedbackPos_ = Y;
        xorFeedbackLine(feedbackPos_);
        break;
    case Drag::Pan:
        panTo(X, Y);
        break;
    default:
        break;
    }
}

void tSpGraph::finishBandZoom(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // The band's own repaint would draw with the axes half set; ours follows.
    SetUpdating(true);
    TxyGraph::MouseUp(Button, Shift, X, Y);
    SetUpdating(false);
    SetYRange(YAxis().Min(), YAxis().Max());
    const double min = XAxis().Min(), max = XAxis().Max();
    // The band left the axes in seconds, and they are turned into samples here. Example: 0.5 to
    // 0.75 s at 8000 Hz gives first 4000 and count 2000.
    SetXRange(static_cast<SampleIndex>(std::nearbyint(min * SampleRate)),
              static_cast<SampleIndex>(std::nearbyint((max - min) * SampleRate)));
    RedrawKind = rkAll;
    Repaint();
}

void tSpGraph::endDrag()
{
    drag_ = Drag::None;
    feedbackPos_ = -1;
    SetScreenCursor(gcNone);
    plat::CursorClip::release();
}

void tSpGraph::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (drag_ == Drag::Band) {
        drag_ = Drag::None;
        screenCursor_ = gcNone;
        finishBandZoom(Button, Shift, X, Y);
        return;
    }
    if (screenCursor_ == gcNone || drag_ == Drag::None) {
        TxyGraph::MouseUp(Button, Shift, X, Y);
        return;
    }
    const QPoint p = clampToCursorClip(X, Y);
    X = p.x();
    Y = p.y();
    const Drag drag = drag_;
    // The feedback line is erased before endDrag, since xorFeedbackLine reads drag_ to know its
    // direction.
    if (drag == Drag::XZoom || drag == Drag::YZoom)
        xorFeedbackLine(feedbackPos_);
    endDrag();
    if (drag == Drag::XZoom) {
        // A click without movement only redraws; otherwise the two columns bound the new range.
        if (X != pressPos_) {
            const int l = std::min(X, pressPos_), r = std::max(X, pressPos_);
            const SampleIndex first = SampleAtX(l);
            SetXRange(first, SampleAtX(r) - first);
        }
        RedrawKind = rkAll;
        Repaint();
    } else if (drag == Drag::YZoom) {
        if (Y != pressPos_) {
            int press = pressPos_;
            // A short drag zooms out to the values of a 400-pixel span.
            if (std::abs(Y - press) <= devicePixels(50))
                press = Y > press ? Y - devicePixels(400) : Y + devicePixels(400);
            // Rows grow downward, so the larger row holds the lower value. Example at ratio 1:
            // press 100 and release 120 are within 50 pixels, so press becomes -280 and the range
            // spans rows 120 to -280.
            const int lower = std::max(press, Y), upper = std::min(press, Y);
            SetYRange(PixelToY(lower), PixelToY(upper));
        }
        RedrawKind = rkAll;
        Repaint();
    }
}

void tSpGraph::CancelDrag()
{
    switch (drag_) {
    case Drag::Band:
        if (CanDraw()) {
            SurfaceCanvas().rectangle(BandRect); // XOR: erases the band
            SurfaceCanvas().pen().mode = plat::PenMode::Copy;
            Flip();
        }
        Zooming = false;
        BandRect = {};
        releaseMouse();
        break;
    case Drag::XZoom:
    case Drag::YZoom:
        xorFeedbackLine(feedbackPos_);
        RedrawKind = rkAll;
        break;
    default:
        break;
    }
    // Read before endDrag resets drag_.
    const bool repaint = drag_ == Drag::XZoom || drag_ == Drag::YZoom;
    if (drag_ != Drag::None || screenCursor_ != gcNone)
        endDrag();
    if (repaint)
        Repaint();
}

// The main window's select-all command, which reaches SelectAll of the active window's graph.
void tSpGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        MainWindow().ExecuteCommand("ActEditSelectAll");
}

// ---------------------------------------------------------------------------------------------
// Zoom commands

void ZoomIn(tSpGraph& Graph)
{
    // Each zoom command sets its computed range and then turns plotting on.
    const XRange r = Graph.ZoomInRange();
    Graph.SetXRange(r.First, r.Count);
    Graph.SetPlotting(true);
}

void ZoomOut(tSpGraph& Graph)
{
    const XRange r = Graph.ZoomOutRange();
    Graph.SetXRange(r.First, r.Count);
    Graph.SetPlotting(true);
}

void ZoomToSelection(tSpGraph& Graph)
{
    const XRange r = Graph.ZoomToSelectionRange();
    Graph.SetXRange(r.First, r.Count);
    Graph.SetPlotting(true);
}

void ZoomAmplitude(tSpGraph& Graph, double Factor)
{
    const YRange r = Graph.ZoomAmplitudeRange(Graph.YAxis().Min(), Graph.YAxis().Max(), Factor);
    Graph.SetYRange(r.Min, r.Max);
    Graph.SetPlotting(true);
}

void RestoreAllSurfaces()
{
    IMainWindow& main = MainWindow();
    std::vector<tSpGraph*> graphs;
    for (int i = 0; i < main.ChildCount(); ++i) {
        auto* w = dynamic_cast<ISpGraphWindow*>(main.Child(i));
        if (w && !w->BeingDestroyed() && w->SpGraph())
            graphs.push_back(w->SpGraph());
    }
    // Every surface is finalized before any is initialized again.
    for (tSpGraph* g : graphs)
        g->Finalize();
    bool first = true;
    for (tSpGraph* g : graphs) {
        // The callback is off while Initialize runs. LayoutPlot follows explicitly once the
        // palette and brush are set, and then the callback is restored.
        g->OnInitializeSurface = nullptr;
        g->Initialize();
        // The palette is built only once, from the first graph.
        if (first)
            InitPalette(*g);
        first = false;
        g->SurfaceCanvas().brush().color = PaletteColorRefs[palMenu];
        g->OnInitializeSurface = [g] { g->LayoutPlot(); };
        g->LayoutPlot();
    }
}

} // namespace vx
