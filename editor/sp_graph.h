#pragma once
// The time-axis graph of every editor window: a surface graph whose x axis counts samples of a
// document. It keeps the x model (first visible sample, visible count, samples per column) and
// a clamped y range, draws the selection, grid and data column by column into the locked back
// surface, presents only what changed, and handles the caret, the play line, mouse selection,
// panning and axis-zoom drags and its window's scroll bar. Descendants draw the data.

#include "editor/time_axis_model.h"
#include "platform/cursor_table.h"
#include "platform/surface.h"
#include "plot/xy_graph.h"

#include <QObject>

#include <cstdint>

namespace plat {
class ScrollBar;
}

namespace vx {

class IDocumentWindow;
class tSpGraph;

// What a time-axis graph needs of the window it lives in. The graph is the window's child
// widget, placed between the scroll bar and the status bar; the window resizes it with its
// client area and shows it after creating it (showing lays it out the first time).
class ISpGraphWindow {
public:
    virtual ~ISpGraphWindow() = default;
    // The scroll bar above the graph; the graph sets its range and places it over the plot.
    virtual plat::ScrollBar* HorizontalScrollBar() = 0;
    virtual int StatusBarHeight() const = 0;
    // The window as documents and the main window see it (its document, owner, locked range).
    virtual IDocumentWindow* DocumentWindow() = 0;
    virtual tSpGraph* SpGraph() = 0;
    // True once the window's destruction has begun: locking walks and range bars skip it.
    virtual bool BeingDestroyed() const { return false; }
};

// Screen cursors of the graph's drags (numbers of the cursor table; 0 = none running).
enum : int { gcNone = 0, gcHSplit = plat::crHSplit };

class tSpGraph : public TxyGraph, public TimeAxisModel {
    Q_OBJECT
public:
    tSpGraph(QWidget* AOwner, ISpGraphWindow* Window);
    ~tSpGraph() override;

    ISpGraphWindow* Window() const { return window_; }

    std::int32_t PlotLeft = 0, PlotRight = 0, PlotTop = 0, PlotBottom = 0;
    std::int32_t SelColumnFirst = 0, SelColumnEnd = 0;
    std::int32_t PlayCursorX = 0; // 0: no play line on the back surface
    std::uint8_t AmplScale = 0, FreqScale = 0;
    SampleIndex PanSample = 0;
    double PanValue = 0;
    std::int32_t PlotHeight = 0;

    // Virtual operations, in slot order.
    virtual void DrawData(int FromX, int ToX) = 0;
    virtual void DrawXAxis();
    virtual void SetViewMode(std::uint8_t Mode) = 0;
    virtual void SetXRange(SampleIndex First, SampleIndex Count);
    virtual void SetYRange(double Min, double Max);
    virtual void DrawRangeBar() {}
    virtual void CreateCursorCaret();
    virtual void ShowCursorCaret();

    void Paint() override;
    void HideCursorCaret();
    void RedrawColumns(int FromX, int ToX);
    void RedrawXAxis();
    void LayoutPlot();
    void UpdateScrollBar();
    void ClipCursorToPlot(int& X, int& Y);

    SampleIndex SampleAtX(int X) const { return TimeAxisModel::SampleAtX(X, Dimensions().LeftMargin()); }
    SampleIndex PositionAtX(int X) const { return TimeAxisModel::PositionAtX(X, Dimensions().LeftMargin()); }
    void MoveCursor(SampleIndex Delta, bool Extend, bool FromSelStart);
    void SelectAll();
    // Bound to the player's buffer-played event; kStopPlayLine erases the line.
    virtual void ShowPlayPosition(QObject* Sender, SampleIndex Pos);
    static constexpr SampleIndex kStopPlayLine = 0xFFFFFFFF;

    // Paints now while plotting, else switches plotting on (which paints).
    void Repaint();

    // The drag running, by its screen cursor (gcNone when none). Shift during a pan switches
    // between the horizontal pan and the pan of both.
    int ScreenCursor() const { return screenCursor_; }
    void SetScreenCursor(int number);
    void PanShiftKey(bool down);
    // Ends a drag without applying it (the window is being deactivated).
    void CancelDrag();

    // Plot columns: the width less both margins.
    int Columns() const;
    // The samples per column that the scroll bar's positions are scaled by.
    SampleIndex ScrollBarStep() const { return ScrollStep(VisibleCount); }

protected:
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The stream sample p of the play position maps to (the spectrum graph slows it).
    virtual SampleIndex PlayedSample(SampleIndex p) { return p; }
    // The spectrum graph's spectrogram and noise views cover their own columns.
    virtual bool CellsMode() const { return false; }
    // The spectrum graph's three-dimensional plane keeps its own caret.
    virtual bool Is3DPlane() const { return false; }
    virtual void CellsSpan(int& b0, int& b1) const { b0 = b1 = 0; }
    // The play line of the three-dimensional plane: at output sample p, or erased (kStopPlayLine).
    virtual void PlayLine3D(SampleIndex p) { (void)p; }

    // Whether a drag of this graph's own (selection, axis zoom, pan, band) is running; a
    // descendant that takes the mouse first hands such a drag its moves and release.
    bool OwnsDrag() const { return drag_ != Drag::None; }
    bool IsActiveChild() const;
    void DrawGrid(int FromX, int ToX);
    void FillRectDevice(const plat::TRect& rc, std::uint32_t device);
    plat::TRect LabelBand() const;
    void PresentLabelBand();
    void XorPlayLine(int x);
    void RestoreBarStrip();
    plat::TRect BarStrip() const { return {PlotLeft - 1, PlotBottom + 1, PlotRight, PlotBottom + 1 + devicePixels(2)}; }
    // Device columns of the play line and the axis-zoom lines: one widget pixel.
    int PlayLineWidth() const { return devicePixels(1); }
    int LabelPixelHeight() const;

private:
    enum class Drag { None, Select, XZoom, YZoom, Pan, Band };
    void startPan(int cursor, int X, int Y);
    void panTo(int X, int Y);
    void applyPixelRatio();
    QRect caretRect(int x) const;
    void clipCursorTo(const plat::TRect& device);
    QPoint clampToCursorClip(int X, int Y) const;
    void xorFeedbackLine(int pos);
    void drawDragBar(int from, int to);
    void finishBandZoom(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void endDrag();
    void paintKind(int depth);
    bool relaidOut(int marginBefore, int depth);
    void redrawSelectionChange(int oldFirst, int oldEnd);
    bool redrawYRange(int depth);
    bool redrawAll(int depth);
    void redrawXScroll();
    void presentRedraw(const plat::TRect* part);

    ISpGraphWindow* window_;
    int screenCursor_ = gcNone;
    Drag drag_ = Drag::None;
    int pressPos_ = 0; // press column (x zoom) or row (y zoom)
    int feedbackPos_ = -1; // XOR line of an axis-zoom drag, -1 none
    bool laidOut_ = false;
    qreal scaledForRatio_ = 0; // the pixel ratio of the fonts and margins
};

// The main window's zoom commands on a window's graph; each ends with plotting on.
void ZoomIn(tSpGraph& Graph);
void ZoomOut(tSpGraph& Graph);
void ZoomToSelection(tSpGraph& Graph);
void ZoomAmplitude(tSpGraph& Graph, double Factor);

// Re-creates the surfaces of every document window's graph and lays them out again.
void RestoreAllSurfaces();

} // namespace vx
