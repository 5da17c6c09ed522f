/*
 * Draws the recording window's waveform into TxyGraph2's bitmap and pans it with the mouse. On
 * each resize, GraphResized rescales fonts and margins if the pixel ratio changed, stores the
 * device size, derives SamplesPerPixel from the x range and the plot width, and redraws. Redraw
 * either repaints every plot column or, for a horizontal pan, scrolls the bitmap and paints only
 * the uncovered columns. DrawColumns fills the background, then draws grid and data, then repaints
 * the margins with the axes. A right-button drag on the bottom or left strip pans x or y within
 * the limits. TSourceGraph2 reads the buffer and draws each column as a vertical line from its
 * minimum to its maximum.
 */
#include "recording/record_graph.h"

#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "plot/xy_graph.h"
#include "recording/recording_buffer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

// Bounds the grid's tick walks: a step far below the range must not hang a redraw.
constexpr int kMaxGridTicks = 10000;

// Font heights of 10 and 8 points on a 96 dots-per-inch screen, as character heights.
constexpr int kTitleFontHeight = -13;
constexpr int kLabelFontHeight = -11;

// Rounds toward minus infinity: floorDiv(-7, 2) gets q = -3 with a remainder, and since the signs
// differ returns -4.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Calls f(v) for the axis's ticks from its first one while f returns true, at most a bounded
// number of times.
template <class F> void walkGridTicks(TAxis& axis, F&& f)
{
    const double step = axis.StepSize();
    // Rejects zero, negative, NaN and infinite steps.
    if (!(step > 0) || !std::isfinite(step))
        return;
    double v = axis.FirstTickValue();
    for (int i = 0; i < kMaxGridTicks; ++i) {
        if (!f(v))
            return;
        const double next = v + step;
        // A step too small to change v would loop on one value, so the walk ends there.
        if (next == v)
            return;
        v = next;
    }
}

// Out-of-range and NaN values are clamped before the cast, which would be undefined for them.
std::int32_t clampToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    if (v <= double(INT32_MIN))
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

} // namespace

// The margins follow the application palette's button colour.
TColor RecordMarginColor()
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    return plat::rgbRef(face.red(), face.green(), face.blue());
}

// ---------------------------------------------------------------------------------------------
// TChildGraph2

TChildGraph2::TChildGraph2(QWidget* AOwner) : TxyGraph2(AOwner)
{
    // Done here so that the first layout already uses scaled sizes.
    applyPixelRatio();
    for (TAxis* axis : {&XAxis(), &YAxis()}) {
        axis->SetAutoLabelDecimals(true);
        axis->SetAutoStepping(true);
    }
    // TxyGraph2 fires OnResize after making the bitmap for the new size.
    OnResize = [this] { GraphResized(); };
}

// Fonts and margins are meant in widget pixels; the bitmap counts device pixels.
void TChildGraph2::applyPixelRatio()
{
    scaledForRatio_ = pixelRatio();
    auto scaled = [&](int v) { return static_cast<int>(std::lround(v * scaledForRatio_)); };
    // At ratio 2 the left margin 55 becomes 110 and the title height -13 becomes -26. u16 clamps
    // to the range of the 16-bit margin values.
    auto u16 = [&](int v) { return static_cast<std::uint16_t>(std::clamp(scaled(v), 0, 65535)); };
    FontSpec title = Appearance().TitleFont();
    title.Height = scaled(kTitleFontHeight);
    Appearance().SetTitleFont(title);
    FontSpec label = Appearance().LabelFont();
    label.Height = scaled(kLabelFontHeight);
    Appearance().SetLabelFont(label);
    TDimensions& d = Dimensions();
    d.SetLeftMargin(u16(55));
    d.SetTopMargin(u16(15));
    d.SetRightMargin(u16(15));
    d.SetBottomMargin(u16(40));
    d.SetTickLength(u16(4));
    d.SetXAxisTitleOffset(scaled(4));
    d.SetYAxisTitleOffset(scaled(10));
    d.SetXAxisLabelOffset(scaled(2));
    d.SetYAxisLabelOffset(scaled(2));
}

plat::TRect TChildGraph2::GetPlotRect() const
{
    const TDimensions& d = Dimensions();
    // At 600 by 320 and ratio 1 this gives left 56, top 15, right 585 and bottom 280: 529 columns.
    return {d.LeftMargin() + 1, d.TopMargin(), DrawWidth - d.RightMargin(), DrawHeight - d.BottomMargin()};
}

plat::TRect TChildGraph2::GetClientArea() const { return {0, 0, DrawWidth, DrawHeight}; }

bool TChildGraph2::PlotUsable() const
{
    const plat::TRect plot = GetPlotRect();
    // No bitmap exists before the first resize, and margins larger than the control leave no plot.
    return Bitmap() && plot.Right > plot.Left && plot.Bottom > plot.Top;
}

void TChildGraph2::GraphResized()
{
    // The ratio can change, for example when the window moves to a screen of another density.
    if (pixelRatio() != scaledForRatio_)
        applyPixelRatio();
    DrawWidth = static_cast<std::uint16_t>(std::clamp(deviceWidth(), 0, 65535));
    DrawHeight = static_cast<std::uint16_t>(std::clamp(deviceHeight(), 0, 65535));
    const plat::TRect plot = GetPlotRect();
    const int columns = plot.Right - plot.Left;
    SamplesPerPixel = 1;
    if (columns > 0) {
        // A 1-second range over 529 columns at 44100 Hz gives 83.36, truncated to 83. Without a
        // format the rate is 0, and the max below makes it 1.
        const double spp = (XAxis().Max() - XAxis().Min()) / columns * samplesPerSecond();
        SamplesPerPixel = std::max(1, clampToInt32(std::trunc(spp)));
    }
    Redraw(0);
}

void TChildGraph2::Redraw(int Shift)
{
    if (!PlotUsable())
        return;
    const plat::TRect plot = GetPlotRect();
    const std::int64_t columns = plot.Right - plot.Left;
    const std::int64_t shift = Shift;
    // The whole plot is repainted when there is no shift, when SamplesPerPixel is 2 or less, or
    // when the shift spans the whole plot.
    if (shift == 0 || SamplesPerPixel <= 2 || std::abs(shift) >= columns) {
        DrawColumns(plot.Left, plot.Right);
    } else if (shift > 0) {
        // The view moved later, so the picture moves left. With plot 56..585 and Shift 10, columns
        // 66..584 are copied to 56 and columns 575..585 are drawn; the source rect is inclusive,
        // hence the -1.
        ScrollBitmapRect(plot.Left, {plot.Left + Shift, plot.Top, plot.Right - 1, plot.Bottom - 1});
        DrawColumns(plot.Right - Shift, plot.Right);
    } else {
        // Shift -10: columns 56..574 are copied to 66, and 56..66 are drawn.
        ScrollBitmapRect(plot.Left - Shift, {plot.Left, plot.Top, plot.Right - 1 + Shift, plot.Bottom - 1});
        DrawColumns(plot.Left, plot.Left - Shift);
    }
}

void TChildGraph2::DrawColumns(int FromX, int ToX)
{
    if (!PlotUsable())
        return;
    const plat::TRect plot = GetPlotRect();
    FromX = std::clamp(FromX, plot.Left, plot.Right);
    ToX = std::clamp(ToX, plot.Left, plot.Right);
    plat::GdiCanvas& c = BitmapCanvas();
    c.brush().style = plat::BrushStyle::Solid;
    c.brush().color = RecordPlotColor;
    c.fillRect({FromX, plot.Top, ToX, plot.Bottom});
    // Metrics must be current before the grid maps ticks to pixels.
    YAxis().CalcMetrics();
    XAxis().CalcMetrics();
    DrawGrid(FromX, ToX);
    DrawData(FromX, ToX);
    // The frame comes last: it paints over anything the data drew outside the plot, then draws the
    // axes.
    DrawFrame();
}

void TChildGraph2::DrawGrid(int FromX, int ToX)
{
    const plat::TRect plot = GetPlotRect();
    FromX = std::clamp(FromX, plot.Left, plot.Right);
    ToX = std::clamp(ToX, plot.Left, plot.Right);
    if (FromX >= ToX || plot.Bottom <= plot.Top)
        return;
    plat::GdiCanvas& c = BitmapCanvas();
    if (XAxis().Valid()) {
        walkGridTicks(XAxis(), [&](double v) {
            const int col = XToPixel(v);
            // Ticks rise left to right, so the first one at or past ToX ends the walk; those left
            // of FromX are skipped.
            if (col >= ToX)
                return false;
            if (col >= FromX)
                for (int y = plot.Top; y < plot.Bottom; ++y)
                    if ((y / 5) % 2 == 1)
                        c.setPixel(col, y, RecordGridColor);
            return true;
        });
    }
    if (YAxis().Valid()) {
        walkGridTicks(YAxis(), [&](double v) {
            const int row = YToPixel(v);
            // Higher values sit on smaller rows, so the walk ends once a tick passes above the
            // top.
            if (row < plot.Top)
                return false;
            if (row < plot.Bottom)
                for (int x = FromX; x < ToX; ++x)
                    if ((x / 5) % 2 == 1)
                        c.setPixel(x, row, RecordGridColor);
            return true;
        });
    }
}

void TChildGraph2::DrawFrame()
{
    const plat::TRect plot = GetPlotRect();
    plat::GdiCanvas& c = BitmapCanvas();
    c.pen() = plat::Pen{};
    c.brush().style = plat::BrushStyle::Solid;
    c.brush().color = RecordMarginColor();
    const int w = DrawWidth, h = DrawHeight;
    // The four fills cover the left margin at full height, the top, the right margin at full
    // height, and the bottom.
    c.fillRect({0, 0, plot.Left, h});
    c.fillRect({plot.Left, 0, plot.Right, plot.Top});
    c.fillRect({plot.Right, 0, w, h});
    c.fillRect({plot.Left, plot.Bottom, plot.Right, h});
    DrawYAxis();
    DrawXAxis();
}

void TChildGraph2::mousePressEvent(QMouseEvent* event)
{
    // The plot rectangle counts device pixels, so the point is converted before hit testing.
    const QPoint p = toDevice(event->position());
    MouseDown(event->button(), event->buttons(), event->modifiers(), p.x(), p.y());
}

void TChildGraph2::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = toDevice(plat::CursorClip::clampLocal(this, event->position().toPoint()));
    MouseMove(p.x(), p.y());
}

void TChildGraph2::mouseReleaseEvent(QMouseEvent* /*event*/) { MouseUp(); }

void TChildGraph2::MouseDown(Qt::MouseButton /*Button*/, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X,
                             int Y)
{
    // Only one button alone, without Shift, Ctrl or Alt.
    const bool plain = (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    // Buttons holds every button down, so pressing a second button while one is held starts
    // nothing.
    if (!plain || (Buttons != Qt::RightButton && Buttons != Qt::LeftButton))
        return;
    LastX = X;
    LastY = Y;
    const plat::TRect plot = GetPlotRect();
    const plat::TRect area = GetClientArea();
    // Bounds are inclusive, so a point on the plot's bottom edge also hits the x strip.
    auto inside = [&](int l, int t, int r, int b) { return X >= l && X <= r && Y >= t && Y <= b; };
    auto confine = [&](int l, int t, int r, int b) {
        // toLogical takes an exclusive rectangle, hence the +1; max keeps an inverted strip at one
        // pixel.
        plat::CursorClip::clipTo(this, toLogical({l, t, std::max(l, r) + 1, std::max(t, b) + 1}));
    };
    if (Buttons == Qt::RightButton) {
        if (inside(plot.Left, plot.Bottom, plot.Right, area.Bottom)) {
            drag_ = Drag::XStrip;
            setCursor(plat::CursorTable::get(crMoveWE));
            confine(plot.Left, plot.Bottom, plot.Right, area.Bottom);
        } else if (inside(area.Left, plot.Top, plot.Left, plot.Bottom)) {
            drag_ = Drag::YStrip;
            setCursor(plat::CursorTable::get(crMoveNS));
            confine(area.Left, plot.Top, plot.Left, plot.Bottom);
        }
    } else if (inside(plot.Left, plot.Top, plot.Right, plot.Bottom)) {
        drag_ = Drag::Plot;
        // A left drag only sets the cursor and the confinement; MouseMove has no branch for it.
        setCursor(Qt::SplitHCursor);
        confine(plot.Left, plot.Top, plot.Right, plot.Bottom);
    }
}

void TChildGraph2::MouseMove(int X, int Y)
{
    const plat::TRect plot = GetPlotRect();
    // Without a plot there is no pixel size to pan by.
    if (PlotUsable()) {
        if (drag_ == Drag::XStrip && X != LastX) {
            TAxis& x = XAxis();
            // Dragging 10 pixels left over a 1-second range of 529 columns moves the view 10/529 ≈
            // 0.019 s later.
            const double d = (x.Max() - x.Min()) * (LastX - X) / (plot.Right - plot.Left);
            double e = d;
            // e is cut so the window stays inside the limits with its width unchanged; if the
            // range is wider than the limits, the min check wins.
            if (x.Max() + e > GetXMaxLimit())
                e = GetXMaxLimit() - x.Max();
            if (x.Min() + e < GetXMinLimit())
                e = GetXMinLimit() - x.Min();
            x.SetMax(x.Max() + e);
            x.SetMin(x.Min() + e);
            // Only an uncut pan matches whole pixels and can scroll; a cut one repaints
            // everything.
            Redraw(e == d ? LastX - X : 0);
            ShowBitmap();
        } else if (drag_ == Drag::YStrip && Y != LastY) {
            TAxis& y = YAxis();
            const double d = (y.Max() - y.Min()) * (Y - LastY) / (plot.Bottom - plot.Top);
            double e = d;
            if (y.Min() + e < GetYMinLimit())
                e = GetYMinLimit() - y.Min();
            if (y.Max() + e > GetYMaxLimit())
                e = GetYMaxLimit() - y.Max();
            y.SetMax(y.Max() + e);
            y.SetMin(y.Min() + e);
            // Vertical pans always repaint the whole plot; only horizontal ones scroll.
            Redraw(0);
            ShowBitmap();
        }
    }
    // Kept even without a plot, so the next move measures from here.
    LastX = X;
    LastY = Y;
}

void TChildGraph2::MouseUp()
{
    if (drag_ == Drag::None)
        return;
    drag_ = Drag::None;
    unsetCursor();
    plat::CursorClip::release();
}

// ---------------------------------------------------------------------------------------------
// TSourceGraph2

TSourceGraph2::TSourceGraph2(QWidget* AOwner, TFileSpeechEdit2* Buffer) : TBookmSpGraph2(AOwner), buffer_(Buffer) {}

std::int32_t TSourceGraph2::samplesPerSecond() const
{
    // 0 without a buffer or format, which leaves SamplesPerPixel at 1.
    return buffer_ && buffer_->Format ? static_cast<std::int32_t>(buffer_->Format->SamplesPerSec) : 0;
}

double TSourceGraph2::GetXMaxLimit()
{
    if (!buffer_)
        return 0.0;
    // Capped because FramesToSeconds takes a 32-bit frame count.
    const std::int64_t frames = std::min<std::int64_t>(buffer_->GetFrameCount(), INT32_MAX);
    return buffer_->FramesToSeconds(static_cast<std::int32_t>(frames));
}

std::int64_t TSourceGraph2::SampleToPixel(std::int64_t Sample) const
{
    const std::int64_t first = buffer_ ? buffer_->SecondsToFrames(XAxis().Min()) : 0;
    return (Sample - first) / std::max<std::int32_t>(SamplesPerPixel, 1) + GetPlotRect().Left;
}

void TSourceGraph2::DrawData(int FromX, int ToX)
{
    if (!buffer_ || !buffer_->Format || !PlotUsable())
        return;
    const plat::TRect plot = GetPlotRect();
    FromX = std::clamp(FromX, plot.Left, plot.Right);
    ToX = std::clamp(ToX, plot.Left, plot.Right);
    const TAxis& y = YAxis();
    if (!(y.Max() > y.Min()))
        return;

    const double scale = (plot.Bottom - plot.Top) / (y.Max() - y.Min());
    // Row of value 0. For plot rows 15..280 and range -1..1, scale is 132.5, so zeroY = 280 - 132
    // = 148.
    const int zeroY = plot.Bottom + clampToInt32(std::trunc(y.Min() * scale));
    // A BlockAlign of 2 is read as 16-bit samples; any other value is read as one unsigned byte
    // per frame.
    const std::int64_t align = buffer_->Format->BlockAlign == 2 ? 2 : 1;
    const std::int64_t spp = std::max<std::int32_t>(SamplesPerPixel, 1);
    const std::int64_t step = align * spp;
    // Snapping the first frame down to a multiple of spp keeps column boundaries on the same
    // frames after a pan, so scrolled columns match fresh ones.
    const std::int64_t firstFrame = floorDiv(buffer_->SecondsToFrames(XAxis().Min()), spp) * spp;
    const std::int64_t start = firstFrame + std::int64_t(FromX - plot.Left) * spp;
    const std::uint8_t* data = buffer_->bytes().data();
    const std::int64_t size = static_cast<std::int64_t>(buffer_->bytes().size());

    auto rowOf = [&](int sample) {
        // 16-bit samples are signed over 32767; 8-bit ones are centred on 128 over 127. 16384 at
        // scale 132.5 lies 66 rows above zero.
        const double v = align == 2 ? sample * scale / 32767 : (sample - 128) * scale / 127;
        return zeroY - clampToInt32(std::trunc(v));
    };
    // The rows of a column's maximum and minimum, held inside the plot; false past the data.
    auto column = [&](std::int64_t frame, int& yMax, int& yMin) {
        const std::int64_t pos = frame * align;
        // A column is drawn only if all its bytes are in the buffer, so a partial last column is
        // left out.
        if (frame < 0 || pos + step > size)
            return false;
        int lo = INT_MAX, hi = INT_MIN;
        if (align == 2) {
            for (std::int64_t i = 0; i < step; i += 2) {
                std::int16_t s;
                std::memcpy(&s, data + pos + i, 2);
                lo = std::min<int>(lo, s);
                hi = std::max<int>(hi, s);
            }
        } else {
            for (std::int64_t i = 0; i < step; ++i) {
                lo = std::min<int>(lo, data[pos + i]);
                hi = std::max<int>(hi, data[pos + i]);
            }
        }
        // The larger sample gives the smaller row; both rows are held inside the plot.
        yMin = std::min(plot.Bottom, rowOf(lo));
        yMax = std::max(plot.Top, rowOf(hi));
        return true;
    };

    plat::GdiCanvas& c = BitmapCanvas();
    c.pen() = plat::Pen{};
    c.pen().color = RecordZeroLineColor;
    if (zeroY >= plot.Top && zeroY < plot.Bottom)
        c.line(FromX, zeroY, ToX, zeroY);
    c.pen().color = RecordWaveColor;

    // The polyline comes in from the column left of the range (at the plot's left edge that
    // column is the margin, painted over afterwards), so that a scrolled picture with its new
    // columns equals one drawn whole.
    bool first = true;
    int yMax = 0, yMin = 0;
    if (column(start - spp, yMax, yMin)) {
        c.moveTo(FromX - 1, yMin);
        first = false;
    }
    // A negative start is moved to frame 0.
    const std::int64_t begin = std::max<std::int64_t>(start, 0);
    // Inclusive of ToX: at the plot's right edge that column is margin, which DrawFrame then
    // covers.
    for (int x = FromX; x <= ToX; ++x) {
        if (!column(begin + std::int64_t(x - FromX) * spp, yMax, yMin))
            break;
        if (first) {
            c.moveTo(x, yMax);
            first = false;
        }
        c.lineTo(x, yMax);
        // Reaching the point already drawn to would add nothing, so a flat column is set as one
        // pixel.
        if (yMax == yMin)
            c.setPixel(x, yMax, RecordWaveColor);
        else
            c.lineTo(x, yMin);
    }
}

} // namespace vx
