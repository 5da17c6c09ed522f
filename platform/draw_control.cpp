/*
 * Double-buffers a widget's drawing at device-pixel resolution. The program draws into a back
 * Surface sized from the widget's logical size times the screen ratio, Flip or presentRect copy it
 * into the front image, and paintEvent blits the front image pixel for pixel. Surfaces are
 * recreated on a resize or a change of ratio, but while updating is set this waits until
 * SetUpdating(false). OnInitializeSurface runs after each creation; before Initialize, resizes are
 * ignored.
 */
#include "platform/draw_control.h"

#include "platform/line_dda.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace plat {

namespace {
// Absorbs the rounding of ratios such as 1.25 so that exact products are not pushed a pixel on.
constexpr double kEps = 1e-6;
} // namespace

DrawControl::DrawControl(QWidget* parent) : QWidget(parent)
{
    // No erase by Qt: paintEvent covers every pixel of the event rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ratio_ = screenRatio();
}

DrawControl::~DrawControl() = default;

qreal DrawControl::screenRatio() const
{
    const qreal r = devicePixelRatioF();
    return r > 0 ? r : 1;
}

// For example, at ratio 1.25 a width of 101 gives 126.25 and so 127, while 100 gives exactly 125,
// which the epsilon keeps from rounding up to 126. A zero-size widget still gets 1.
int DrawControl::deviceWidth() const { return std::max(1, static_cast<int>(std::ceil(width() * ratio_ - kEps))); }

int DrawControl::deviceHeight() const { return std::max(1, static_cast<int>(std::ceil(height() * ratio_ - kEps))); }

int DrawControl::devicePixels(int logical) const
{
    const int d = static_cast<int>(std::lround(logical * ratio_));
    // A positive length keeps at least one device pixel; for example, 1 at ratio 0.4 rounds to 0
    // and becomes 1.
    return logical > 0 ? std::max(d, 1) : d;
}

QPoint DrawControl::toDevice(const QPointF& p) const
{
    // For example, 0.8 × 1.25 computed as 0.99999 still floors to 1.
    return QPoint(static_cast<int>(std::floor(p.x() * ratio_ + kEps)),
                  static_cast<int>(std::floor(p.y() * ratio_ + kEps)));
}

QRect DrawControl::toLogical(const TRect& d) const
{
    const int l = static_cast<int>(std::floor(d.Left / ratio_ + kEps));
    const int t = static_cast<int>(std::floor(d.Top / ratio_ + kEps));
    const int r = static_cast<int>(std::ceil(d.Right / ratio_ - kEps));
    const int b = static_cast<int>(std::ceil(d.Bottom / ratio_ - kEps));
    // Rounds outward so the logical rectangle covers the whole device one; for example, device
    // 0..5 at ratio 2 gives left 0, right ceil(2.5) = 3.
    return QRect(l, t, r - l, b - t);
}

void DrawControl::createSurfaces()
{
    format_ = displayPixelFormat();
    ratio_ = screenRatio();
    back_ = std::make_unique<Surface>(deviceWidth(), deviceHeight(), format_);
    // A deep copy, so painting reads a stable image while the back surface is drawn into.
    front_ = back_->image().copy();
    resizePending_ = false;
}

void DrawControl::recreateSurfaces()
{
    if (!back_)
        return;
    // The resize is only noted; SetUpdating(false) carries it out.
    if (updating_) {
        resizePending_ = true;
        return;
    }
    createSurfaces();
    if (OnInitializeSurface)
        OnInitializeSurface();
}

void DrawControl::Initialize()
{
    updating_ = true;
    createSurfaces();
    updating_ = false;
    if (OnInitializeSurface)
        OnInitializeSurface();
}

void DrawControl::Finalize()
{
    back_.reset();
    front_ = QImage();
}

void DrawControl::SetUpdating(bool value)
{
    updating_ = value;
    if (!updating_ && resizePending_)
        recreateSurfaces();
}

void DrawControl::Flip()
{
    // During an update the back surface may be half drawn, so nothing is shown.
    if (!back_ || updating_)
        return;
    front_ = back_->image().copy();
    update();
}

void DrawControl::presentRect(const TRect& rc)
{
    if (!back_)
        return;
    // After a recreation the sizes differ, so the whole image is copied and repainted.
    if (front_.size() != back_->image().size()) {
        front_ = back_->image().copy();
        update();
        return;
    }
    // rc is in device pixels; only the part inside the image is copied.
    QRect r = rc.toQRect().intersected(front_.rect());
    if (r.isEmpty())
        return;
    // front_ is a copy of the back image, so both share format and row layout, and rows can be
    // copied byte for byte.
    const int bpp = back_->bytesPerPixel();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::copy_n(back_->image().constScanLine(y) + r.left() * bpp, r.width() * bpp,
                    front_.scanLine(y) + r.left() * bpp);
    // TRect takes an exclusive right and bottom, while QRect's right() and bottom() are inclusive,
    // hence the +1.
    update(toLogical({r.left(), r.top(), r.right() + 1, r.bottom() + 1}));
}

void DrawControl::drawFrontLine(const QPoint& from, const QPoint& to, const QColor& color)
{
    if (front_.isNull())
        return;
    const QRect bounds = front_.rect();
    // Drawn only into the front image; the next Flip or presentRect copies the back surface over
    // it.
    lineDDA(from.x(), from.y(), to.x(), to.y(), [&](int x, int y) {
        if (bounds.contains(x, y))
            front_.setPixelColor(x, y, color);
    });
    // A margin of one pixel around the line's bounding box.
    const QRect r = QRect(from, to).normalized().adjusted(-1, -1, 1, 1);
    update(toLogical({r.left(), r.top(), r.right() + 1, r.bottom() + 1}));
}

void DrawControl::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // A density change is noticed here but handled through a zero-delay timer outside the paint.
    // The flag keeps each paint from queueing another check.
    if (screenRatio() != ratio_ && back_ && !ratioCheckQueued_) {
        // Moved to a screen of another density: new surfaces, drawn outside this paint.
        ratioCheckQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            ratioCheckQueued_ = false;
            // Checked again because the ratio may have returned in the meantime.
            if (screenRatio() != ratio_)
                recreateSurfaces();
        });
    }
    if (front_.isNull()) {
        // Before Initialize or after Finalize there is no image, so the window colour fills the
        // area.
        p.fillRect(event->rect(), palette().window());
        return;
    }
    // Device pixel for device pixel: the source is the event's rectangle at the surfaces' ratio.
    const QRectF target(event->rect());
    // For example, the event rectangle (10, 10, 20, 20) at ratio 1.5 reads the source (15, 15, 30,
    // 30).
    const QRectF source(target.x() * ratio_, target.y() * ratio_, target.width() * ratio_, target.height() * ratio_);
    p.drawImage(target, front_, source);
}

void DrawControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!back_)
        return;
    if (updating_) {
        resizePending_ = true;
        return;
    }
    // A resize that rounds to the same device size keeps the surfaces.
    if (screenRatio() == ratio_ && back_->width() == deviceWidth() && back_->height() == deviceHeight())
        return;
    recreateSurfaces();
}

} // namespace plat
