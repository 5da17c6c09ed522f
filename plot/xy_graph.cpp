/*
 * Implements the surface graph control and the axis drawing it shares with the bitmap graph.
 * TxyGraph gives the axis engine device-pixel sizes and a canvas text measurer. It draws the axes
 * on the back surface through DrawXAxisOn and DrawYAxisOn, and it repaints through Paint only
 * while Plotting is true. Mouse events are converted to device pixels and a shift set kept in
 * mouseShift_, can be coalesced through a posted event, and then go to MouseDown, MouseMove and
 * MouseUp. A Shift + left press starts an XOR rubber band, and the release either zooms the axes
 * to the band or restores the axes saved at the first band of the series.
 */
#include "plot/xy_graph.h"

#include "platform/cursor_table.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

// Bounds every tick walk; a step below the resolution of the values must not hang a paint.
constexpr int kMaxTicks = 100000;

// Measures text for the axis engine by turning its FontSpec into a canvas font and asking the
// static textExtent, so no canvas instance is needed.
class CanvasMeasurer : public TextMeasurer {
public:
    int TextWidth(const FontSpec& font, const std::string& text) const override
    {
        return plat::GdiCanvas::textExtent(toLogFont(font), QString::fromStdString(text)).width();
    }
    int TextHeight(const FontSpec& font, const std::string& text) const override
    {
        return plat::GdiCanvas::textExtent(toLogFont(font), QString::fromStdString(text)).height();
    }
};

// Keeps only the red, green and blue channels of the colour.
TColor toColorRef(const QColor& c) { return plat::rgbRef(c.red(), c.green(), c.blue()); }

// Swaps a usable step in for one drawing when the stored one is 0 or gives too many ticks.
class TemporaryStep {
public:
    // The zero test comes first, so the division never runs with a zero step. Example: range 0..10
    // with step 0.001 is 10000 steps, so with maxSteps 100 the step from CalcStepSize is stored
    // for this drawing.
    TemporaryStep(TAxis& axis, int maxSteps) : axis_(axis), stored_(axis.StepSize())
    {
        if (stored_ == 0 || (axis.Max() - axis.Min()) / stored_ > maxSteps)
            axis.storeStepSize(axis.CalcStepSize());
    }
    // Puts the user's step back when the drawing scope ends, so a replacement step never outlives
    // one axis drawing.
    ~TemporaryStep() { axis_.storeStepSize(stored_); }

private:
    TAxis& axis_;
    double stored_;
};

// Calls `f(v)` for v = first, first + step, ... while `f` returns true.
template <class F> void walkTicks(double first, double step, F&& f)
{
    // v grows by repeated addition, so a late value carries the rounding of every earlier add.
    double v = first;
    // kMaxTicks caps the calls even when f never returns false.
    for (int i = 0; i < kMaxTicks; ++i) {
        if (!f(v))
            return;
        const double next = v + step;
        // When step is 0 or too small to change v at its magnitude, v + step equals v, and the
        // walk stops instead of repeating the same value.
        if (next == v)
            return;
        v = next;
    }
}

} // namespace

// Copies the axis engine's font fields one to one. Escapement, orientation and precision keep what
// plat::LogFont default-constructs to, and DrawYAxisOn sets them for the rotated title.
plat::LogFont toLogFont(const FontSpec& font)
{
    plat::LogFont lf;
    lf.face = QString::fromStdString(font.Name);
    lf.height = font.Height;
    lf.color = font.Color;
    lf.bold = font.Bold;
    lf.italic = font.Italic;
    lf.underline = font.Underline;
    lf.strikeOut = font.StrikeOut;
    return lf;
}

// Plotting_ starts false, so propertyChanged does not paint until SetPlotting(true). The palette's
// button colour becomes both the margin colour and, later, the XOR colour of the zoom band.
TxyGraph::TxyGraph(QWidget* AOwner) : plat::DrawControl(AOwner)
{
    Plotting_ = false;
    Zooming = false;
    resize(200, 200);
    Color_ = toColorRef(palette().color(QPalette::Button));
    Appearance().SetMarginColor(Color_);
    BandRect = {};
    AxesSaved = false;
    // Moves arrive with no button held too, so OnMouseMove also sees hover movement.
    setMouseTracking(true);
    Initialize();
}

TxyGraph::~TxyGraph() = default;

// One static measurer with no state serves every graph.
const TextMeasurer& TxyGraph::measurer() const
{
    static const CanvasMeasurer m;
    return m;
}

// A caller changing several properties can SetPlotting(false) first and get a single paint at
// SetPlotting(true), as endZoom does.
void TxyGraph::propertyChanged()
{
    if (Plotting_)
        Paint();
}

// Only a change to true paints. Setting the current value again returns before anything happens,
// so repeated true calls do not repaint.
void TxyGraph::SetPlotting(bool Value)
{
    if (Value == Plotting_)
        return;
    Plotting_ = Value;
    if (Plotting_)
        Paint();
}

plat::GdiCanvas& TxyGraph::SurfaceCanvas() { return backSurface()->canvas(); }

void TxyGraph::DrawLine(int X1, int Y1, int X2, int Y2) { SurfaceCanvas().line(X1, Y1, X2, Y2); }

// Copies Rect sideways so that its left edge lands at NewLeft on the same rows and with the same
// width. A missing back surface makes this a no-op.
void TxyGraph::MoveSurfaceRect(int NewLeft, const plat::TRect& Rect)
{
    plat::Surface* s = backSurface();
    if (!s)
        return;
    if (s->inVideoMemory())
        s->bltFast(NewLeft, Rect.Top, Rect);
    else
        s->blt({NewLeft, Rect.Top, NewLeft + Rect.width(), Rect.Bottom}, Rect);
}

void TxyGraph::FlipRect(const plat::TRect& Rect) { presentRect(Rect); }

// ---------------------------------------------------------------------------------------------
// Axes

namespace {
// The axes are drawn one widget pixel wide, whatever the screen's pixel ratio.
class AxisPen {
public:
    // Raises the pen to at least width for this scope and restores the caller's width afterwards,
    // so a thicker pen already set is kept.
    AxisPen(plat::GdiCanvas& canvas, int width) : canvas_(canvas), previous_(canvas.pen().width)
    {
        canvas.pen().width = std::max(previous_, width);
    }
    ~AxisPen() { canvas_.pen().width = previous_; }

private:
    plat::GdiCanvas& canvas_;
    int previous_;
};
} // namespace

void TxyGraph::DrawXAxis()
{
    if (!backSurface())
        return;
    AxisPen pen(SurfaceCanvas(), devicePixels(1));
    DrawXAxisOn(*this, SurfaceCanvas());
}

void TxyGraph::DrawYAxis()
{
    if (!backSurface())
        return;
    AxisPen pen(SurfaceCanvas(), devicePixels(1));
    // Unlike the bitmap graph, this control wipes the strip left of the axis itself and lets the y
    // title move the left margin once.
    DrawYAxisOn(*this, SurfaceCanvas(), {.FillMarginStrip = true, .FitLeftMargin = true});
}

// ---------------------------------------------------------------------------------------------
// Axis drawing shared by both plot controls

void DrawXAxisOn(AxisGraph& g, plat::GdiCanvas& c)
{
    TAxis& x = g.XAxis();
    TAxis& y = g.YAxis();
    const TDimensions& d = g.Dimensions();
    const TAppearance& a = g.Appearance();

    // Autosizing runs first, so the offset cases and pixel mapping below use the new range.
    if (x.AutoSizing())
        x.AutoSize();
    // The default axis row is the bottom of the plot area. It also stays in use when the y axis is
    // invalid, since YToPixel cannot place the row then.
    int y0 = g.DrawHeight - d.BottomMargin();
    if (y.Valid()) {
        switch (x.OffsetType()) {
        case ao_Minimum:
            y0 = g.YToPixel(y.Min());
            break;
        case ao_Maximum:
            y0 = g.YToPixel(y.Max());
            break;
        // Offset is a percentage of the y range. Example: Min 0, Max 200 and Offset 25 put the
        // axis at y = 50.
        case ao_percentage:
            y0 = g.YToPixel(y.Min() + (y.Max() - y.Min()) * x.Offset() / 100);
            break;
        case ao_absolute:
            y0 = g.YToPixel(x.Offset());
            break;
        }
    }
    const int right = g.DrawWidth - d.RightMargin();
    std::string text;
    int labelHeight = 0;
    if (x.Valid()) {
        // The caller's width is kept in w. Ticks use a thinner pen when w exceeds 3 (6 becomes 4),
        // and the axis line gets w back.
        const int w = c.pen().width;
        {
            // The inner block bounds TemporaryStep, so the user's step is stored again before the
            // axis line and title are drawn.
            TemporaryStep step(x, a.MaxSteps());
            if (w > 3)
                c.pen().width = w / 2 + 1;
            if (a.ShowTicks()) {
                c.pen().color = a.AxesColor();
                c.pen().style = plat::PenStyle::Solid;
                walkTicks(x.FirstTickValue(), x.StepSize(), [&](double v) {
                    const int p = g.XToPixel(v);
                    // Ticks stop at the right margin and hang below the axis row by TickLength.
                    if (p >= right)
                        return false;
                    c.line(p, y0, p, y0 + d.TickLength());
                    return true;
                });
            }
            if (a.ShowGraphLabels()) {
                c.setFont(toLogFont(a.LabelFont()));
                // limit lets a label exactly at Max through despite rounding in the tick sums.
                // Example: range 0..10 gives limit 10.001.
                const double limit = x.Max() + (x.Max() - x.Min()) * 0.0001;
                double beyond = x.FirstTickValue();
                walkTicks(beyond, x.StepSize(), [&](double v) {
                    // beyond ends as the first value not labelled, or as the last value reached
                    // when the walk stops early. Its formatted height sets the gap the title
                    // leaves for the labels.
                    beyond = v;
                    if (!(v < limit))
                        return false;
                    const QString label = QString::fromStdString(x.FormatAxisLabel(v));
                    // Each label is centred on its tick's pixel.
                    c.textOut(g.XToPixel(v) - c.textWidth(label) / 2, y0 + d.TickLength() + d.XAxisLabelOffset(),
                              label);
                    return true;
                });
                labelHeight = c.textHeight(QString::fromStdString(x.FormatAxisLabel(beyond)));
            }
        }
        c.pen().color = a.AxesColor();
        c.pen().style = plat::PenStyle::Solid;
        c.pen().width = w;
        c.line(d.LeftMargin(), y0, right, y0);
        text = x.Title();
    } else {
        // An invalid x axis draws no ticks, labels or line, only this text in the title's place.
        text = "Axis error";
    }
    c.setFont(toLogFont(a.TitleFont()));
    const QString title = QString::fromStdString(text);
    // Centred on the plot width between the margins. Example: DrawWidth 400 with margins 50 and 30
    // puts the centre at 50 + 320 / 2 = 210.
    const int left = d.LeftMargin() + (g.DrawWidth - d.LeftMargin() - d.RightMargin()) / 2 - c.textWidth(title) / 2;
    // labelHeight stays 0 when labels are hidden, so the title then sits just below the ticks and
    // its offset.
    c.textOut(left, y0 + d.TickLength() + d.XAxisTitleOffset() + labelHeight, title);
}

void DrawYAxisOn(AxisGraph& g, plat::GdiCanvas& c, const YAxisStyle& style)
{
    TAxis& x = g.XAxis();
    TAxis& y = g.YAxis();
    const TDimensions& d = g.Dimensions();
    const TAppearance& a = g.Appearance();

    if (style.FillMarginStrip) {
        // The strip wipes the old labels and title; it reaches half a label below the plot.
        c.brush().color = a.MarginColor();
        c.brush().style = plat::BrushStyle::Solid;
        c.fillRect({0, 0, d.LeftMargin(), g.DrawHeight - d.BottomMargin() - (a.LabelFont().Height / 2) + 1});
    }

    if (y.AutoSizing())
        y.AutoSize();
    // The default axis column is the left margin, which also stays in use when the x axis is
    // invalid.
    int x0 = d.LeftMargin();
    if (x.Valid()) {
        switch (y.OffsetType()) {
        case ao_Minimum:
            x0 = g.XToPixel(x.Min());
            break;
        case ao_Maximum:
            x0 = g.XToPixel(x.Max());
            break;
        case ao_percentage:
            // Example: x range 0..50 with Offset 40 puts the y axis at x = 20.
            x0 = g.XToPixel(x.Min() + (x.Max() - x.Min()) * y.Offset() / 100);
            break;
        case ao_absolute:
            x0 = g.XToPixel(y.Offset());
            break;
        }
    }
    std::string text;
    int labelWidth = 0;
    if (y.Valid()) {
        const int w = c.pen().width;
        {
            TemporaryStep step(y, a.MaxSteps());
            if (w > 3)
                c.pen().width = w / 2 + 1;
            if (a.ShowTicks()) {
                c.pen().color = a.AxesColor();
                c.pen().style = plat::PenStyle::Solid;
                walkTicks(y.FirstTickValue(), y.StepSize(), [&](double v) {
                    const int p = g.YToPixel(v);
                    // Larger values map to smaller pixel rows, as this stop test assumes, so the
                    // walk ends once a tick would rise above the top margin.
                    if (p < d.TopMargin())
                        return false;
                    // Y ticks point left from the axis column.
                    c.line(x0, p, x0 - d.TickLength(), p);
                    return true;
                });
            }
            if (a.ShowGraphLabels()) {
                c.setFont(toLogFont(a.LabelFont()));
                const double limit = y.Max() + (y.Max() - y.Min()) * 0.0001;
                walkTicks(y.FirstTickValue(), y.StepSize(), [&](double v) {
                    if (!(v < limit))
                        return false;
                    const QString label = QString::fromStdString(y.FormatAxisLabel(v));
                    // labelWidth ends as the width of the last label drawn, and the title is
                    // placed left of that width.
                    labelWidth = c.textWidth(label);
                    // Each label is right-aligned against the tick ends and centred vertically on
                    // its tick.
                    c.textOut(x0 - d.TickLength() - d.YAxisLabelOffset() - labelWidth,
                              g.YToPixel(v) - c.textHeight(label) / 2, label);
                    return true;
                });
            }
        }
        c.pen().color = a.AxesColor();
        c.pen().style = plat::PenStyle::Solid;
        c.pen().width = w;
        // The line spans the y range, not the whole height between the margins.
        c.line(x0, g.YToPixel(y.Max()), x0, g.YToPixel(y.Min()));
        text = y.Title();
    } else {
        text = "Axis error";
    }

    // The title runs upward, in outline glyphs only.
    const plat::LogFont previous = c.font();
    plat::LogFont rotated = toLogFont(a.TitleFont());
    rotated.escapement = rotated.orientation = 900;
    rotated.outPrecision = 7;
    c.setFont(rotated);
    const QString title = QString::fromStdString(text);
    // xt is the title's left edge. It lies left of the axis by the tick length, the title offset,
    // the last label's width and the text height, which the rotated text takes up across x.
    const int xt = x0 - (d.TickLength() + d.YAxisTitleOffset()) - labelWidth - c.textHeight(title);
    const int centre = d.TopMargin() + (g.DrawHeight - d.TopMargin() - d.BottomMargin()) / 2;
    // When xt is 0 the title already touches the left edge. The recursive call passes
    // FitLeftMargin false, so it draws wherever its xt falls.
    if (xt == 0 || !style.FitLeftMargin) {
        // Rotated upward, the text starts at its bottom, so the y position is the centre plus half
        // the text's length.
        c.textOut(xt, centre + c.textWidth(title) / 2, title);
        c.setFont(previous);
        return;
    }
    c.setFont(previous);
    // Move the margin by as much as the title misses the left edge, once; it cannot leave the
    // margin's range.
    const int corrected = std::clamp(static_cast<int>(d.LeftMargin()) - xt, 0, 65535);
    g.Dimensions().adjustLeftMargin(static_cast<std::uint16_t>(corrected));
    // Recomputes the x axis metrics after the margin change and before the redraw maps x values to
    // pixels.
    x.CalcMetrics();
    // Redraws once with fitting off, so the recursion is one level deep.
    DrawYAxisOn(g, c, {.FillMarginStrip = style.FillMarginStrip, .FitLeftMargin = false});
}

// ---------------------------------------------------------------------------------------------
// Mouse and the band zoom

TShiftState ShiftStateOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons, bool doubleClick)
{
    // Each modifier, button and the double-click flag sets its own bit, and anything not tested
    // here is left out.
    TShiftState s = 0;
    if (keys & Qt::ShiftModifier)
        s |= ssShift;
    if (keys & Qt::AltModifier)
        s |= ssAlt;
    if (keys & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    if (doubleClick)
        s |= ssDouble;
    return s;
}

namespace {
// The posted event of this type carries no data; the position waits in pendingMove_.
const QEvent::Type kPendingMoveEvent = QEvent::Type(QEvent::registerEventType());
}

void TxyGraph::mousePressEvent(QMouseEvent* event)
{
    // A waiting move is handled first, so handlers see moves and presses in the order they
    // arrived.
    FlushPendingMove();
    const QPoint p = toDevice(event->position());
    // mouseShift_ is set before MouseDown, so handlers can read it through MouseShift.
    mouseShift_ = ShiftStateOf(event->modifiers(), event->buttons());
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TxyGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    FlushPendingMove();
    const QPoint p = toDevice(event->position());
    mouseShift_ = ShiftStateOf(event->modifiers(), event->buttons(), true);
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TxyGraph::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = toDevice(event->position());
    const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons());
    // Without coalescing, a move is handled at once, and any move left from while coalescing was
    // on is dropped.
    if (!CoalesceMoves()) {
        pendingMove_.reset();
        mouseShift_ = shift;
        MouseMove(event->modifiers(), p.x(), p.y());
        return;
    }
    // Each move overwrites the waiting one, so only the newest is handled. movePosted_ keeps to
    // one posted event per batch.
    pendingMove_ = PendingMove{event->modifiers(), shift, p.x(), p.y()};
    if (!movePosted_) {
        movePosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kPendingMoveEvent));
    }
}

void TxyGraph::mouseReleaseEvent(QMouseEvent* event)
{
    FlushPendingMove();
    const QPoint p = toDevice(event->position());
    mouseShift_ = ShiftStateOf(event->modifiers(), event->buttons());
    MouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

bool TxyGraph::event(QEvent* event)
{
    if (event->type() == kPendingMoveEvent) {
        // Cleared before flushing, so a move arriving during the handler posts a fresh event.
        movePosted_ = false;
        FlushPendingMove();
        return true;
    }
    return plat::DrawControl::event(event);
}

void TxyGraph::FlushPendingMove()
{
    if (!pendingMove_)
        return;
    // Copied and reset before MouseMove, so a handler that calls FlushPendingMove again finds
    // nothing waiting.
    const PendingMove m = *pendingMove_;
    pendingMove_.reset();
    mouseShift_ = m.shift;
    MouseMove(m.keys, m.x, m.y);
}

void TxyGraph::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // The band starts on a Shift + left press, and OnMouseDown still runs for that press.
    if (Button == Qt::LeftButton && (Shift & Qt::ShiftModifier))
        StartZoomRect(X, Y);
    if (OnMouseDown)
        OnMouseDown(Button, Shift, X, Y);
}

void TxyGraph::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    if (Zooming && CanDraw()) {
        plat::GdiCanvas& c = SurfaceCanvas();
        c.rectangle(BandRect); // XOR: erases the band drawn last
        // Normalised so that left and top are the smaller coordinates, whichever way the drag
        // goes.
        BandRect = {std::min(ZoomAnchor.x(), X), std::min(ZoomAnchor.y(), Y), std::max(ZoomAnchor.x(), X),
                    std::max(ZoomAnchor.y(), Y)};
        c.rectangle(BandRect);
        // The canvas is released before Flip presents the surface.
        c.release();
        Flip();
    }
    if (OnMouseMove)
        OnMouseMove(Shift, X, Y);
}

void TxyGraph::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // endZoom runs before OnMouseUp, so the handler sees the new axes.
    if (Zooming)
        endZoom(X, Y);
    if (OnMouseUp)
        OnMouseUp(Button, Shift, X, Y);
}

void TxyGraph::StartZoomRect(int X, int Y)
{
    Zooming = true;
    ZoomAnchor = QPoint(X, Y);
    setCursor(plat::CursorTable::get(crZoom));
    // Only the first band of a series saves the axes. Later bands zoom further while SavedAxes
    // keeps the starting point.
    if (!AxesSaved) {
        SavedAxes = {XAxis().AutoSizing(), YAxis().AutoSizing(), XAxis().Min(),
                     XAxis().Max(),        YAxis().Min(),        YAxis().Max()};
        AxesSaved = true;
    }
    plat::GdiCanvas& c = SurfaceCanvas();
    // XOR with the button colour makes the dotted band visible, and drawing it a second time
    // erases it.
    c.pen().color = Color_;
    c.pen().mode = plat::PenMode::Xor;
    c.pen().style = plat::PenStyle::Dot;
    c.brush().style = plat::BrushStyle::Clear;
}

void TxyGraph::endZoom(int X, int Y)
{
    plat::GdiCanvas& c = SurfaceCanvas();
    c.pen().color = 0;
    // Back to copy mode for later drawing.
    c.pen().mode = plat::PenMode::Copy;
    BandRect = {};
    releaseMouse();
    Zooming = false;
    unsetCursor();

    // A band of four widget pixels or less in either direction counts as a click.
    if (std::abs(X - ZoomAnchor.x()) <= devicePixels(4) || std::abs(Y - ZoomAnchor.y()) <= devicePixels(4)) {
        // A click or a thin band ends the series: back to the axes before its first band.
        AxesSaved = false;
        // Plotting is turned off during the axis writes, so the restore paints once at
        // SetPlotting(true).
        SetPlotting(false);
        XAxis().SetAutoSizing(SavedAxes.XAutoSizing);
        // Min and max are written back only for an axis that was not autosizing.
        if (!SavedAxes.XAutoSizing) {
            XAxis().SetMin(SavedAxes.XMin);
            XAxis().SetMax(SavedAxes.XMax);
        }
        YAxis().SetAutoSizing(SavedAxes.YAutoSizing);
        if (!SavedAxes.YAutoSizing) {
            YAxis().SetMin(SavedAxes.YMin);
            YAxis().SetMax(SavedAxes.YMax);
        }
        SetPlotting(true);
        return;
    }
    const int left = std::min(ZoomAnchor.x(), X), right = std::max(ZoomAnchor.x(), X);
    const int top = std::min(ZoomAnchor.y(), Y), bottom = std::max(ZoomAnchor.y(), Y);
    double x1 = PixelToX(left), x2 = PixelToX(right);
    // Pixel rows grow downward, so the bottom pixel gives the lower y value.
    double y1 = PixelToY(bottom), y2 = PixelToY(top);
    SetPlotting(false);
    // No zoom deeper than a thousandth of the axes the series started from.
    auto widen = [](double& a, double& b, double minWidth) {
        if (std::fabs(a - b) >= minWidth)
            return;
        if (a <= b)
            b = a + minWidth;
        else
            a = b + minWidth;
    };
    widen(x1, x2, (SavedAxes.XMax - SavedAxes.XMin) / 1000);
    widen(y1, y2, (SavedAxes.YMax - SavedAxes.YMin) / 1000);
    XAxis().SetMin(x1);
    XAxis().SetMax(x2);
    YAxis().SetMin(y1);
    YAxis().SetMax(y2);
    SetPlotting(true);
}

} // namespace vx
