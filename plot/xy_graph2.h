#pragma once
// The bitmap graph control: the axis engine and the axis drawing of the surface graph, rendered
// into an off-screen bitmap with plain canvas calls and shown by copying the bitmap onto the
// control. Property setters only store; the descendant draws and shows explicitly.
//
// The bitmap is measured in device pixels (the control's size times the screen's pixel ratio),
// so a high-density screen shows it pixel for pixel; the axis layout counts device pixels too,
// and toDevice and toLogical convert to and from the control's own coordinates.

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

    // The pixel ratio the bitmap is made for, and the control's size in device pixels.
    qreal pixelRatio() const { return ratio_; }
    int deviceWidth() const;
    int deviceHeight() const;
    // A length of `logical` pixels in device pixels, rounded, and at least 1 for a positive one.
    int devicePixels(int logical) const;
    // The device pixel under a point in control coordinates.
    QPoint toDevice(const QPointF& logical) const;
    // The control rectangle that covers a rectangle of device pixels.
    QRect toLogical(const plat::TRect& device) const;

    int controlWidth() const override { return deviceWidth(); }
    int controlHeight() const override { return deviceHeight(); }
    const TextMeasurer& measurer() const override;

protected:
    // The platform's size change: a new bitmap of the control's size, then OnResize.
    virtual void Resize();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal screenRatio() const;

    std::unique_ptr<plat::Surface> Bitmap_;
    qreal ratio_ = 1;
    bool ratioCheckQueued_ = false;
    TColor Color_ = 0;
    int shownCount_ = 0;
};

} // namespace vx
