#pragma once
// The mouse pointer as the handlers need it: where it is on the screen and moving it there.
// Moving works where the window system allows it (X11); elsewhere (offscreen, Wayland) the move
// is only remembered, so that a later read gives the position the program put it at. Tests
// install their own pointer and so see every move.

#include "platform/scoped_service.h"

#include <QPoint>

#include <optional>

class QWidget;

namespace plat {

class Pointer {
public:
    virtual ~Pointer() = default;
    // Screen position of the pointer.
    virtual QPoint pos() const;
    // Moves the pointer to a screen position.
    virtual void setPos(const QPoint& global);

    // The pointer in use: the screen's own until a test installs another (nullptr restores it).
    static Pointer& current();
    // Returns the pointer it replaced.
    static Pointer* install(Pointer* pointer);

private:
    // Where the program last put a pointer that the window system would not move.
    mutable std::optional<QPoint> placed_;
    mutable QPoint placedFrom_;
};
using ScopedPointer = ScopedService<&Pointer::install>;

// A pointer that only remembers: for tests and for screens that cannot move it.
class RecordingPointer : public Pointer {
public:
    QPoint pos() const override { return pos_; }
    void setPos(const QPoint& global) override
    {
        pos_ = global;
        ++moves;
    }
    int moves = 0;

private:
    QPoint pos_;
};

// Takes all mouse events for a widget, and gives them back; nothing where the platform cannot
// (offscreen), where the widget's own press already holds the mouse for its drag.
void grabPointer(QWidget* widget);
void releasePointer(QWidget* widget);

// Shorthands in a widget's coordinates.
QPoint pointerPos(const QWidget* widget);
void setPointerPos(const QWidget* widget, const QPoint& local);

} // namespace plat
