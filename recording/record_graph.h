#pragma once
// The recording window's graph: the recording buffer as a min/max waveform per pixel column on
// the bitmap graph control, panned by right-button drags in the axis strips. Scrolling moves the
// plot inside the bitmap and draws only the uncovered columns. Columns, rows and the mouse
// positions handed to MouseDown and MouseMove are device pixels, as the bitmap's.

#include "plot/xy_graph2.h"

#include <cstdint>

namespace vx {

class TFileSpeechEdit2;

// Colours of the recording graph (0x00BBGGRR).
TColor RecordMarginColor(); // the platform's button face
constexpr TColor RecordPlotColor = 0xFFFFFF;
constexpr TColor RecordGridColor = 0xC0C0C0;
constexpr TColor RecordWaveColor = 0x000000;
constexpr TColor RecordZeroLineColor = 0x0000FF;

class TChildGraph2 : public TxyGraph2 {
    Q_OBJECT
public:
    explicit TChildGraph2(QWidget* AOwner);

    int LastX = 0;
    int LastY = 0;
    std::int32_t SamplesPerPixel = 1; // at least 1

    virtual double GetXMinLimit() = 0;
    virtual double GetXMaxLimit() = 0;
    virtual double GetYMinLimit() = 0;
    virtual double GetYMaxLimit() = 0;
    virtual void DrawData(int FromX, int ToX) = 0;

    // Left edge one past the left margin (the y axis line); right and bottom exclusive.
    plat::TRect GetPlotRect() const;
    plat::TRect GetClientArea() const;
    // The plot has at least one column and one row.
    bool PlotUsable() const;

    void GraphResized();
    // Shift: pixels by which the content moves left (negative: right).
    void Redraw(int Shift);
    void DrawColumns(int FromX, int ToX);
    void DrawGrid(int FromX, int ToX);
    void DrawFrame();

protected:
    virtual std::int32_t samplesPerSecond() const = 0;

    virtual void MouseDown(Qt::MouseButton Button, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseMove(int X, int Y);
    virtual void MouseUp();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyPixelRatio();

    enum class Drag { None, XStrip, YStrip, Plot };
    Drag drag_ = Drag::None;
    qreal scaledForRatio_ = 0;
};

class TBookmSpGraph2 : public TChildGraph2 {
    Q_OBJECT
public:
    using TChildGraph2::TChildGraph2;
};

class TSourceGraph2 : public TBookmSpGraph2 {
    Q_OBJECT
public:
    TSourceGraph2(QWidget* AOwner, TFileSpeechEdit2* Buffer);

    double GetXMinLimit() override { return 0.0; }
    double GetXMaxLimit() override;
    double GetYMinLimit() override { return -2.0; }
    double GetYMaxLimit() override { return 2.0; }
    void DrawData(int FromX, int ToX) override;

    // The pixel column of a sample, for the recording's write position.
    std::int64_t SampleToPixel(std::int64_t Sample) const;

    TFileSpeechEdit2* Buffer() const { return buffer_; }

protected:
    std::int32_t samplesPerSecond() const override;

private:
    TFileSpeechEdit2* buffer_;
};

} // namespace vx
