#pragma once
// The application's one caret: a solid block in a widget that inverts what lies under it and
// blinks. Shapes and calls as the platform has them: create, position, show and hide with a
// hide count (a new caret starts hidden), destroy. A caret may instead take the shape of a
// monochrome bitmap: it then inverts the pixels where the bitmap is set, and does not blink.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace plat {

class MonoBitmap;

class Caret {
public:
    // Replaces any existing caret. A width of 0 takes the system's border width.
    static void create(QWidget* owner, int width, int height);
    // Replaces any existing caret with one of the bitmap's size and shape. The bitmap stays the
    // caller's and must outlive the caret (or be dropped with forgetBitmap first).
    static void createBitmap(QWidget* owner, const MonoBitmap* shape);
    // The caller drew into the shape: `area` (caret coordinates) is shown anew.
    static void shapeChanged(QWidget* owner, const QRect& area);
    static void forgetBitmap(const MonoBitmap* shape);
    static const MonoBitmap* bitmap();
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
