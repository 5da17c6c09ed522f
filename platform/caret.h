#pragma once
// The application's one caret: a solid block in a widget that inverts what lies under it and
// blinks. Shapes and calls as the platform has them: create, position, show and hide with a
// hide count (a new caret starts hidden), destroy.

#include <QPoint>
#include <QSize>

class QWidget;

namespace plat {

class Caret {
public:
    // Replaces any existing caret. A width of 0 takes the system's border width.
    static void create(QWidget* owner, int width, int height);
    static void destroy();
    // False when the caret does not belong to `owner` (or there is none).
    static bool setPos(QWidget* owner, int x, int y);
    static bool show(QWidget* owner);
    static bool hide(QWidget* owner);

    static QWidget* owner();
    static bool exists();
    // Shown (hide count 0), whatever the blink phase.
    static bool visible();
    static QPoint pos();
    static QSize size();
};

} // namespace plat
