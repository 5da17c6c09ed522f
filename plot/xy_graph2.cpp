#include "plot/xy_graph2.h"

#include "plot/xy_graph.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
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

} // namespace

TxyGraph2::TxyGraph2(QWidget* AOwner) : QWidget(AOwner)
{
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

void TxyGraph2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Resize();
}

void TxyGraph2::Resize()
{
    Bitmap_ = std::make_unique<plat::Surface>(width(), height(), plat::displayPixelFormat());
    if (OnResize)
        OnResize();
}

void TxyGraph2::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!Bitmap_) {
        p.fillRect(event->rect(), palette().window());
        return;
    }
    ++shownCount_;
    p.drawImage(event->rect(), Bitmap_->image(), event->rect());
}

void TxyGraph2::ShowBitmap()
{
    if (!Bitmap_)
        return;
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
        const std::int64_t c = std::max<std::int64_t>({0, -s, -d});
        s += c;
        d += c;
    };
    std::int64_t dt = st;
    clipLow(sl, dl);
    clipLow(st, dt);
    const std::int64_t cw = std::min({sr, w}) - sl;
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
