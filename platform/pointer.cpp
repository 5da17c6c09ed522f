/*
 * Moves the real cursor where the window system allows it (xcb); elsewhere it remembers the
 * requested spot together with the real position at that moment, and pos() returns that spot until
 * the real cursor moves. An atomic slot lets tests swap in another Pointer, and the widget
 * shorthands map coordinates through whichever one current() returns.
 */
#include "platform/pointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <atomic>

namespace plat {

namespace {
std::atomic<Pointer*> installed{nullptr};

bool canWarp() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
} // namespace

QPoint Pointer::pos() const
{
    const QPoint real = QCursor::pos();
    // A remembered placement holds until the real pointer is seen to move.
    if (placed_ && real == placedFrom_)
        return *placed_;
    placed_.reset();
    return real;
}

void Pointer::setPos(const QPoint& global)
{
    if (canWarp()) {
        placed_.reset();
        QCursor::setPos(global);
        return;
    }
    // The real position at the time of the placement lets pos() see a later real movement and drop
    // the placement.
    placedFrom_ = QCursor::pos();
    placed_ = global;
}

Pointer& Pointer::current()
{
    static Pointer screen;
    Pointer* p = installed.load();
    return p ? *p : screen;
}

// Swapped atomically, so the caller gets back exactly the pointer it replaced and can restore it.
Pointer* Pointer::install(Pointer* pointer) { return installed.exchange(pointer); }

void grabPointer(QWidget* widget)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        widget->grabMouse();
}

void releasePointer(QWidget* widget)
{
    if (QWidget::mouseGrabber() == widget)
        widget->releaseMouse();
}

QPoint pointerPos(const QWidget* widget) { return widget->mapFromGlobal(Pointer::current().pos()); }

void setPointerPos(const QWidget* widget, const QPoint& local)
{
    Pointer::current().setPos(widget->mapToGlobal(local));
}

} // namespace plat
