#include "platform/bitmap_caret.h"

#include <QPaintEvent>
#include <QPainter>

namespace plat {

BitmapCaretOverlay::BitmapCaretOverlay(QWidget* parent, const MonoBitmap* shape) : QWidget(parent), shape_(shape)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void BitmapCaretOverlay::paintEvent(QPaintEvent* event)
{
    if (!shape_)
        return;
    const QRect area = event->rect() & QRect(0, 0, shape_->width(), shape_->height());
    if (area.isEmpty())
        return;
    // Set pixels are white (0xFF): XOR with white inverts, XOR with black keeps.
    QPainter p(this);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.drawImage(area.topLeft(), shape_->image(), area);
}

} // namespace plat
