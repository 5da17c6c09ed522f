#include "platform/draw_control.h"

#include "platform/line_dda.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace plat {

DrawControl::DrawControl(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

DrawControl::~DrawControl() = default;

void DrawControl::createSurfaces()
{
    format_ = displayPixelFormat();
    back_ = std::make_unique<Surface>(std::max(width(), 1), std::max(height(), 1), format_);
    front_ = back_->image().copy();
    resizePending_ = false;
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
    if (!updating_ && resizePending_ && back_) {
        createSurfaces();
        if (OnInitializeSurface)
            OnInitializeSurface();
    }
}

void DrawControl::Flip()
{
    if (!back_ || updating_)
        return;
    front_ = back_->image().copy();
    update();
}

void DrawControl::presentRect(const TRect& rc)
{
    if (!back_)
        return;
    if (front_.size() != back_->image().size()) {
        front_ = back_->image().copy();
        update();
        return;
    }
    QRect r = rc.toQRect().intersected(front_.rect());
    if (r.isEmpty())
        return;
    const int bpp = back_->bytesPerPixel();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::copy_n(back_->image().constScanLine(y) + r.left() * bpp, r.width() * bpp,
                    front_.scanLine(y) + r.left() * bpp);
    update(r);
}

void DrawControl::drawFrontLine(const QPoint& from, const QPoint& to, const QColor& color)
{
    if (front_.isNull())
        return;
    const QRect bounds = front_.rect();
    lineDDA(from.x(), from.y(), to.x(), to.y(), [&](int x, int y) {
        if (bounds.contains(x, y))
            front_.setPixelColor(x, y, color);
    });
    update(QRect(from, to).normalized().adjusted(-1, -1, 1, 1));
}

void DrawControl::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (front_.isNull()) {
        p.fillRect(event->rect(), palette().window());
        return;
    }
    p.drawImage(event->rect(), front_, event->rect());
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
    if (back_->width() == std::max(width(), 1) && back_->height() == std::max(height(), 1))
        return;
    createSurfaces();
    if (OnInitializeSurface)
        OnInitializeSurface();
}

} // namespace plat
