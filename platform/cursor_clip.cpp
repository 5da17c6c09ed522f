/*
 * Keeps one optional clip rectangle in global coordinates. clip and clipTo set it and at once move
 * the pointer inside, clamp and clampLocal pull positions into it for mouse handlers, and release
 * clears it.
 */
#include "platform/cursor_clip.h"

#include "platform/pointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace plat {

namespace {
std::optional<QRect>& clipRect()
{
    static std::optional<QRect> r;
    return r;
}
} // namespace

void CursorClip::clip(const QRect& globalRect)
{
    // Normalized so that a rectangle with a negative width or height still has left at or below
    // right.
    clipRect() = globalRect.normalized();
    enforce();
}

void CursorClip::clipTo(const QWidget* widget, const QRect& localRect)
{
    clip(QRect(widget->mapToGlobal(localRect.topLeft()), localRect.size()));
}

void CursorClip::release() { clipRect().reset(); }

bool CursorClip::active() { return clipRect().has_value(); }

QRect CursorClip::rect() { return clipRect().value_or(QRect()); }

QPoint CursorClip::clamp(const QPoint& p)
{
    // An empty rectangle, such as one of zero width, clamps nothing.
    if (!clipRect() || clipRect()->isEmpty())
        return p;
    const QRect& r = *clipRect();
    // right() is left + width - 1, so a rectangle (10, 10, 100, 50) clamps x to 10..109 and y to
    // 10..59.
    return QPoint(std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom()));
}

QPoint CursorClip::clampLocal(const QWidget* widget, const QPoint& local)
{
    if (!active())
        return local;
    return widget->mapFromGlobal(clamp(widget->mapToGlobal(local)));
}

void CursorClip::enforce()
{
    if (!active())
        return;
    Pointer& pointer = Pointer::current();
    const QPoint pos = pointer.pos();
    const QPoint inside = clamp(pos);
    // The pointer is moved only when it lay outside.
    if (inside != pos)
        pointer.setPos(inside);
}

} // namespace plat
