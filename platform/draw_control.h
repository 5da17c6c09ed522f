#pragma once
// A control that draws into a back surface in the display's pixel format and presents it:
// Flip copies the whole back surface to the front image that paintEvent shows, and a
// rectangle can be presented alone. The surfaces are created by Initialize and again after
// every change of size or of the screen's pixel ratio, each time followed by
// OnInitializeSurface.
//
// The surfaces are measured in device pixels (the widget's size times the screen's pixel
// ratio), so a high-density screen shows them pixel for pixel, neither blurred nor blocky.
// Whoever draws on them works in device pixels too; toDevice and toLogical convert to and
// from the widget's own coordinates.

#include "platform/surface.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

namespace plat {

class GdiCanvas;

class DrawControl : public QWidget {
    Q_OBJECT
public:
    explicit DrawControl(QWidget* parent = nullptr);
    ~DrawControl() override;

    void Initialize();
    void Finalize();
    bool Initialized() const { return back_ != nullptr; }

    // While set, Flip, CanDraw and the resizing of the surfaces do nothing; clearing it catches
    // up with a size change that came meanwhile.
    bool Updating() const { return updating_; }
    void SetUpdating(bool value);

    bool CanDraw() const { return back_ && !updating_; }
    void Flip();
    // Presents one rectangle of the back surface at the same place of the control.
    void presentRect(const TRect& rc);

    // The pixel ratio the surfaces are made for, and the widget's size in device pixels.
    qreal pixelRatio() const { return ratio_; }
    int deviceWidth() const;
    int deviceHeight() const;
    QSize deviceSize() const { return {deviceWidth(), deviceHeight()}; }
    // A length of `logical` pixels in device pixels, rounded, and at least 1 for a positive one.
    int devicePixels(int logical) const;
    // The device pixel under a point in widget coordinates.
    QPoint toDevice(const QPointF& logical) const;
    // The widget rectangle that covers a rectangle of device pixels.
    QRect toLogical(const TRect& device) const;

    // Draws a line straight onto the presented image, end point excluded, as a pen on the screen
    // would; the back surface keeps no trace of it, so the next Flip erases it.
    void drawFrontLine(const QPoint& from, const QPoint& to, const QColor& color);

    Surface* backSurface() { return back_.get(); }
    const QImage& frontImage() const { return front_; }
    PixelFormat pixelFormat() const { return format_; }

    std::function<void()> OnInitializeSurface;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createSurfaces();
    void recreateSurfaces();
    qreal screenRatio() const;

    std::unique_ptr<Surface> back_;
    QImage front_;
    PixelFormat format_ = PixelFormat::Rgb32;
    qreal ratio_ = 1;
    bool ratioCheckQueued_ = false;
    bool updating_ = false;
    bool resizePending_ = false;
};

} // namespace plat
