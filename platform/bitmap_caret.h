#pragma once
// The overlay of a bitmap caret: a child widget that inverts the pixels its parent painted
// wherever the monochrome shape is set and leaves all others alone. The shape belongs to the
// caller, which redraws it and says which part changed; the overlay never copies it.

#include "platform/mono_canvas.h"

#include <QWidget>

namespace plat {

class BitmapCaretOverlay : public QWidget {
public:
    BitmapCaretOverlay(QWidget* parent, const MonoBitmap* shape);
    const MonoBitmap* shape() const { return shape_; }
    // The shape is gone (its owner deletes it): nothing is painted any more.
    void forgetShape() { shape_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MonoBitmap* shape_;
};

} // namespace plat
