/*
 * Implements the bitmap graph control: a QWidget that keeps an off-screen surface at device-pixel
 * size, lets the axis engine and descendants draw into it, and copies it to the widget in
 * paintEvent. ratio_ is the device pixel ratio the bitmap was made for, and the size and
 * coordinate helpers convert with it. Resize rebuilds the bitmap and calls OnResize when the
 * widget is resized or has moved to a screen of another ratio. The drawing methods shown return
 * early until a bitmap exists.
 */
#include "plot/xy_graph2.h"

#include "plot/xy_graph.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vx {

namespace {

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

// Absorbs the rounding of ratios such as 1.25 so that exact products are not pushed a pixel on.
constexpr double kEps = 1e-6;

} // namespace

TxyGraph2::TxyGraph2(QWidget* AOwner) : QWidget(AOwner)
{
    ratio_ = screenRatio();
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 200);
    const QColor face = palette().color(QPalette::Button);
    Color_ = plat::rgbRef(face.red(), face.green(), face.blue());
    Appearance().SetMarginColor(Color_);
}

TxyGraph2::~TxyGraph2() = default;

const TextMeasurer& TxyGraph2::measurer() const
{
    static const CanvasMeasurer m;
    return m;
}

plat::GdiCanvas& TxyGraph2::BitmapCanvas() { return Bitmap_->canvas(); }

qreal TxyGraph2::screenRatio() const
{
    const qreal r = devicePixelRatioF();
    // A ratio of 0 or less is treated as 1.
    return r > 0 ? r : 1;
}

// Rounds up after subtracting kEps. Width 101 at ratio 1.25 is 126.25, which becomes 127, while
// width 80 gives 100 even if the product comes out a hair above.
int TxyGraph2::deviceWidth() const { return std::max(0, static_cast<int>(std::ceil(width() * ratio_ - kEps))); }

int TxyGraph2::deviceHeight() const { return std::max(0, static_cast<int>(std::ceil(height() * ratio_ - kEps))); }

int TxyGraph2::devicePixels(int logical) const
{
    const int d = static_cast<int>(std::lround(logical * ratio_));
    // Any positive logical length is at least one device pixel: 1 at ratio 0.4 rounds to 0 and is
    // raised to 1.
    return logical > 0 ? std::max(d, 1) : d;
}

QPoint TxyGraph2::toDevice(const QPointF& p) const
{
    return QPoint(static_cast<int>(std::floor(p.x() * ratio_ + kEps)),
                  static_cast<int>(std::floor(p.y() * ratio_ + kEps)));
}

// Widens to whole logical pixels that cover the device rectangle, with left and top rounded down
// and right and bottom up. Example: {1,1,3,3} at ratio 2 gives QRect(0,0,2,2).
QRect TxyGraph2::toLogical(const plat::TRect& d) const
{
    const int l = static_cast<int>(std::floor(d.Left / ratio_ + kEps));
    const int t = static_cast<int>(std::floor(d.Top / ratio_ + kEps));
    const int r = static_cast<int>(std::ceil(d.Right / ratio_ - kEps));
    const int b = static_cast<int>(std::ceil(d.Bottom / ratio_ - kEps));
    return QRect(l, t, r - l, b - t);
}

void TxyGraph2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Resize();
}

void TxyGraph2::Resize()
{
    ratio_ = screenRatio();
    // The new bitmap replaces the old one together with its drawing, and OnResize is the hook to
    // redraw it.
    Bitmap_ = std::make_unique<plat::Surface>(deviceWidth(), deviceHeight(), plat::displayPixelFormat());
    if (OnResize)
        OnResize();
}

void TxyGraph2::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // ratioCheckQueued_ keeps to one queued check, however many paints arrive before it runs.
    if (screenRatio() != ratio_ && Bitmap_ && !ratioCheckQueued_) {
        // Moved to a screen of another density: a new bitmap, drawn outside this paint.
        ratioCheckQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            ratioCheckQueued_ = false;
            if (screenRatio() != ratio_) {
                Resize();
                update();
            }
        });
    }
    if (!Bitmap_) {
        p.fillRect(event->rect(), palette().window());
        return;
    }
    ++shownCount_;
    // Device pixel for device pixel: the source is the event's rectangle at the bitmap's ratio.
    const QRectF target(event->rect());
    // Example: at ratio 1.5, an event rectangle at 10,10 of size 20x20 reads the source at 15,15
    // with size 30x30.
    const QRectF source(target.x() * ratio_, target.y() * ratio_, target.width() * ratio_, target.height() * ratio_);
    p.drawImage(target, Bitmap_->image(), source);
}

void TxyGraph2::ShowBitmap()
{
    if (!Bitmap_)
        return;
    // repaint paints before returning, unlike update.
    repaint();
}

void TxyGraph2::ScrollBitmapRect(int NewLeft, const plat::TRect& Rect)
{
    if (!Bitmap_)
        return;
    // Clipped here in 64 bits, so that edges far outside the bitmap cannot overflow.
    std::int64_t sl = Rect.Left, st = Rect.Top, sr = std::int64_t(Rect.Right) + 1, sb = std::int64_t(Rect.Bottom) + 1;
    std::int64_t dl = NewLeft;
    const std::int64_t w = Bitmap_->width(), h = Bitmap_->height();
    auto clipLow = [](std::int64_t& s, std::int64_t& d) {
        // Shifts source and destination together by the most either lies below 0. Example: s -3
        // and d 5 both move by 3, becoming 0 and 8.
        const std::int64_t c = std::max<std::int64_t>({0, -s, -d});
        s += c;
        d += c;
    };
    std::int64_t dt = st;
    clipLow(sl, dl);
    clipLow(st, dt);
    const std::int64_t cw = std::min({sr, w}) - sl;
    // The width is limited both by the source's right edge and by the room right of the
    // destination.
    const std::int64_t width = std::min(cw, w - dl);
    const std::int64_t height = std::min(sb, h) - st;
    if (width <= 0 || height <= 0)
        return;
    Bitmap_->bltFast(int(dl), int(st), {int(sl), int(st), int(sl + width), int(st + height)});
}

void TxyGraph2::DrawXAxis()
{
    if (!Bitmap_)
        return;
    DrawXAxisOn(*this, BitmapCanvas());
}

void TxyGraph2::DrawYAxis()
{
    if (!Bitmap_)
        return;
    DrawYAxisOn(*this, BitmapCanvas(), {.FillMarginStrip = false, .FitLeftMargin = false});
}

void TxyGraph2::DrawLine(int X1, int Y1, int X2, int Y2)
{
    if (!Bitmap_)
        return;
    BitmapCanvas().line(X1, Y1, X2, Y2);
}

} // namespace vx
