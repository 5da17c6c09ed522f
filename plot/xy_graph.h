#pragma once
// The surface graph control: the axis engine on a draw control. Draws the axes with ticks,
// labels and titles on the back surface (the y title rotated, the left margin fitted to it),
// zooms with a rubber band (Shift + left drag) and offers its descendants a scroll of the
// back surface and the presentation of one rectangle. Descendants replace Paint.
// Everything here is in the surface's device pixels, mouse positions included.

#include "platform/draw_control.h"
#include "platform/gdi_canvas.h"
#include "plot/axis.h"

#include <QPoint>

#include <array>
#include <functional>
#include <optional>

namespace vx {

// The shift state of a mouse event as one set, as the mouse handlers test it: the keys, the
// buttons held (a press counts its own button, a release no longer does) and the flag of the
// press that completes a double click.
enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
TShiftState ShiftStateOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons, bool doubleClick = false);

struct SavedAxesRecord {
    bool XAutoSizing = false;
    bool YAutoSizing = false;
    double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
};

class TxyGraph : public plat::DrawControl, public AxisGraph {
    Q_OBJECT
public:
    explicit TxyGraph(QWidget* AOwner);
    ~TxyGraph() override;

    bool Plotting() const { return Plotting_; }
    void SetPlotting(bool Value);

    // The descendant's drawing; property writes call it while plotting.
    virtual void Paint() {}

    void DrawXAxis();
    void DrawYAxis();
    void DrawLine(int X1, int Y1, int X2, int Y2);
    void MoveSurfaceRect(int NewLeft, const plat::TRect& Rect);
    void FlipRect(const plat::TRect& Rect);

    plat::GdiCanvas& SurfaceCanvas();
    TColor Color() const { return Color_; }

    plat::TRect BandRect;
    QPoint ZoomAnchor;
    SavedAxesRecord SavedAxes;
    bool Zooming = false;
    bool AxesSaved = false;

    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown;
    std::function<void(Qt::KeyboardModifiers, int, int)> OnMouseMove;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseUp;

    // The axis engine and the drawing count device pixels, as the surfaces do.
    int controlWidth() const override { return deviceWidth(); }
    int controlHeight() const override { return deviceHeight(); }
    const TextMeasurer& measurer() const override;
    void propertyChanged() override;

    // The shift state of the mouse event being handled.
    TShiftState MouseShift() const { return mouseShift_; }
    // Handles a move that waits in a posted event now (before a press or release, or when a
    // handler must see the newest position).
    void FlushPendingMove();

protected:
    // While true, moves are handled from a posted event, only the newest of those that arrived
    // together, and never past a press or release, which handle a waiting move first.
    virtual bool CoalesceMoves() const { return false; }
    // For handlers called from code rather than from an event.
    void SetMouseShift(TShiftState shift) { mouseShift_ = shift; }

    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double click: a press with ssDouble.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void StartZoomRect(int X, int Y);
    void endZoom(int X, int Y);

    bool Plotting_ = false;
    TColor Color_ = 0;
    TShiftState mouseShift_ = 0;
    struct PendingMove {
        Qt::KeyboardModifiers keys;
        TShiftState shift;
        int x, y;
    };
    std::optional<PendingMove> pendingMove_;
    bool movePosted_ = false;
};

// The axis drawing of both plot controls, on the canvas the control draws into.
void DrawXAxisOn(AxisGraph& graph, plat::GdiCanvas& canvas);
struct YAxisStyle {
    // Wipe the strip left of the axis with the margin colour first (the bitmap graph's
    // descendant fills its margins itself).
    bool FillMarginStrip = true;
    // Move LeftMargin once so that the rotated title's left edge lands at x = 0.
    bool FitLeftMargin = true;
};
void DrawYAxisOn(AxisGraph& graph, plat::GdiCanvas& canvas, const YAxisStyle& style);

// Font settings of the axis engine as the canvas takes them.
plat::LogFont toLogFont(const FontSpec& font);

struct GraphCursorInfo {
    const char* resource;
    int hotX, hotY;
};
// Screen cursors 1 .. 12 (entry 0 is cursor 1).
extern const std::array<GraphCursorInfo, 12> GraphCursorTable;
enum GraphCursor {
    crZoom = 1,
    crPen,
    crPenDraw,
    crAddKnot,
    crMoveAll,
    crMoveWE,
    crMoveNS,
    crZoomWE,
    crZoomNS,
    crZoomNS1,
    crRotate,
    crSelHarm
};

// The program's cursor picture of that name, as a 32 x 32 cursor with its hot spot.
QCursor loadGraphCursorResource(const char* name);
// Registers the twelve graph cursors in the screen's cursor table; once at program start.
void LoadGraphCursors();

} // namespace vx
