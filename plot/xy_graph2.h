#pragma once
// The bitmap graph control: the axis engine and the axis drawing of the surface graph, rendered
// into an off-screen bitmap with plain canvas calls and shown by copying the bitmap onto the
// control. Property setters only store; the descendant draws and shows explicitly.

#include "platform/gdi_canvas.h"
#include "platform/surface.h"
#include "plot/axis.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace vx {

class TxyGraph2 : public QWidget, public AxisGraph {
    Q_OBJECT
public:
    explicit TxyGraph2(QWidget* AOwner);
    ~TxyGraph2() override;

    // Absent until the first resize; replaced by every later one.
    plat::Surface* Bitmap() const { return Bitmap_.get(); }
    // The bitmap's canvas; only valid while there is a bitmap.
    plat::GdiCanvas& BitmapCanvas();

    // Copies the whole bitmap onto the control at (0, 0); nothing before the first resize.
    void ShowBitmap();
    // Copies `Rect` of the bitmap, right and bottom edges included, to (NewLeft, Rect.Top).
    // Source and destination are clipped to the bitmap.
    void ScrollBitmapRect(int NewLeft, const plat::TRect& Rect);

    void DrawXAxis();
    void DrawYAxis();
    void DrawLine(int X1, int Y1, int X2, int Y2);

    TColor Color() const { return Color_; }

    // Fired after the bitmap has been made for a new size; the descendant lays out and redraws.
    std::function<void()> OnResize;

    // How many times the control has copied its bitmap to the screen.
    int ShownCount() const { return shownCount_; }

    int controlWidth() const override { return width(); }
    int controlHeight() const override { return height(); }
    const TextMeasurer& measurer() const override;

protected:
    // The platform's size change: a new bitmap of the control's size, then OnResize.
    virtual void Resize();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<plat::Surface> Bitmap_;
    TColor Color_ = 0;
    int shownCount_ = 0;
};

} // namespace vx
