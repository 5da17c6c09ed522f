#pragma once
// Confining the mouse to a rectangle of the screen. Mouse handlers see positions clamped to
// the rectangle; where the window system lets us move the pointer (X11) it is moved back too.

#include <QPoint>
#include <QRect>

class QWidget;

namespace plat {

class CursorClip {
public:
    // Confines to a rectangle in global (screen) coordinates.
    static void clip(const QRect& globalRect);
    // Confines to a widget's rectangle given in its own coordinates.
    static void clipTo(const QWidget* widget, const QRect& localRect);
    static void release();
    static bool active();
    static QRect rect();
    static QPoint clamp(const QPoint& global);
    // A position in a widget's coordinates, clamped to the clip rectangle.
    static QPoint clampLocal(const QWidget* widget, const QPoint& local);
    // Moves the pointer back inside the rectangle where the platform allows it.
    static void enforce();
};

} // namespace plat
