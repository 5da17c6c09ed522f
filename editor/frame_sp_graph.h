#pragma once
// The graph of the frame editor: a time-axis graph without a document that owns the editor's
// seven splines (matching and morphing weights over frames, copies of the end frames' harmonic
// and noise envelopes over kHz) and shows and edits one of them. Every slot keeps its own x
// range, y range and cursor; four exchangeable transforms put a spline on the axes (kHz or Bark,
// linear, dB or sone). The vertex editor selects and drags control values and knots, inserts
// knots and redraws a stretch freehand, refitted by FitBySearch.
//
// The x axis counts millionths of an axis unit (SampleRate 1,000,000), so the inherited cursor,
// selection, zoom and scrolling work on frames or kHz with six decimals.

#include "editor/sp_graph.h"
#include "editor/spectrum_graph.h" // TContourPoint

#include <QPoint>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

class tBSpline2Func;
class tUndoList;

// What the graph needs of the frame editor it lives in.
class IFrameGraphHost {
public:
    virtual ~IFrameGraphHost() = default;
    virtual int EditedFirstFrame() const = 0;
    virtual int EditedLastFrame() const = 0;
    virtual long double LeftMatchingLimit() = 0;
    virtual long double RightMatchingLimit() = 0;
    virtual float DocumentMaxFreq() const = 0;
    // PushSplineUndo of the window: false when the edit must not happen; true with Entries null
    // when the user goes on without undo.
    virtual bool PushGraphUndo(std::uint8_t Kind, tBSpline2Func* Spline, std::uint16_t Count,
                               std::uint8_t*& Entries) = 0;
    virtual tUndoList* GraphUndoList() = 0;
    virtual void UpdateGraphStatus() = 0;
};

// Slot numbers.
enum : std::uint8_t {
    fsLeftMatching = 0,
    fsFirstHarmonic = 1,
    fsFirstNoise = 2,
    fsMorphing = 3,
    fsLastHarmonic = 4,
    fsLastNoise = 5,
    fsRightMatching = 6,
};
inline bool IsWeightSlot(int slot) { return slot == fsLeftMatching || slot == fsMorphing || slot == fsRightMatching; }

// The graph's own cursors besides the time-axis graph's drags.
enum class FrameCursor : std::uint8_t { Default, Pen, PenDraw, AddKnot, HandPoint, SizeNS, SizeWE };

class tFrameSpGraph : public tSpGraph {
    Q_OBJECT
public:
    using XTransform = double (*)(double X);
    using YTransform = double (*)(double V, double FreqKHz);
    struct Pair {
        double Lo = 0, Hi = 0;
    };
    static constexpr std::uint16_t kNone = 0xFFFF;

    tFrameSpGraph(QWidget* AOwner, ISpGraphWindow* Window, IFrameGraphHost* Host);
    ~tFrameSpGraph() override;

    std::uint8_t ShownSlot = fsFirstHarmonic;
    std::array<std::unique_ptr<tBSpline2Func>, 7> SlotSplines;
    std::array<Pair, 7> SlotXRanges{};
    std::array<Pair, 7> SlotYRanges{};
    std::array<Pair, 7> SlotSelections{};
    double XScale = 0, XOffset = 0, YScale = 0, YOffset = 0;
    std::vector<TContourPoint> ValueMarks;
    std::vector<TContourPoint> KnotMarks; // entry p: knot p (1..K); entry 0 unused
    std::uint16_t SelValueCount = 0, SelKnotCount = 0;
    std::uint16_t HotValue = kNone, HotKnot = kNone;
    std::uint16_t FirstEditableKnot = 0, FirstEditableValue = 0, LastEditableKnot = 0, LastEditableValue = 0;
    std::uint8_t DragKind = 0; // 0 none, 1 value drag, 2 knot drag
    XTransform XToDisplay = nullptr, XFromDisplay = nullptr;
    YTransform YToDisplay = nullptr, YFromDisplay = nullptr;
    // 64-bit: a long analysis in millionths of a frame does not fit 32 bits.
    SampleIndex AxisTotal = 0, AxisSelStart = 0, AxisSelLength = 0;

    tBSpline2Func* Shown() const { return SlotSplines[ShownSlot].get(); }

    // ---- operations ----
    void SelectSpline(std::uint8_t Slot);
    void SetViewMode(std::uint8_t Mode) override;
    void ResetVertexMarks();
    void InitSpline(std::uint8_t Slot);
    void SetXRange(SampleIndex First, SampleIndex Count) override;
    void SetYRange(double Min, double Max) override;
    void SetSplineXRange(double Lo, double Hi);
    void SetAxisSelLength(SampleIndex Value);
    void SetToolCursor(int X, int Y, FrameCursor Tool);
    void DrawData(int FromX, int ToX) override;
    void SelectKnot(std::uint16_t Position);
    void MoveSelectedVertices(int Y);
    void ClipVertexDrag();
    void ClipKnotDrag();
    static std::uint16_t KnotIntervalAt(const tBSpline2Func& S, std::uint16_t Index, float X);
    void FindNearestVertex(int X, int Y);
    void RepaintData();

    FrameCursor CursorKind() const { return cursorKind_; }
    void SetCursorKind(FrameCursor kind);
    // The value range a slot's values stay in.
    static void ValueLimits(int slot, float& lo, float& hi);
    // Screen position of spline point (x, v), and back.
    int ColumnOf(double x) const;
    int RowOf(double v, double x) const;
    double XAtColumn(double X) const;
    double ValueAtRow(double Y, double x) const;
    bool CanMap() const { return XScale != 0 && YScale != 0 && PlotRight - PlotLeft >= 2; }
    // The frequency axes have no play line; one left over is erased.
    void ShowPlayPosition(QObject* Sender, SampleIndex Pos) override;

    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;

protected:
    // Queued moves are dropped while a tool cursor shows, so a slow repaint never lags behind.
    bool CoalesceMoves() const override { return cursorKind_ != FrameCursor::Default; }

private:
    void clickSelect();
    bool ctrlToggle();
    bool shiftRangeSelect();
    void startValueDrag();
    void startKnotDrag();
    void stepKnotDrag(int X);
    void insertKnot(int X, int Y);
    void startStroke(int X, int Y);
    bool stepStroke(int X, int Y);
    void endStroke();
    void hover(Qt::KeyboardModifiers keys, int X, int Y);
    void endKnotLimits();
    bool seriesContinues(std::uint8_t kind, std::uint16_t count) const;
    bool pushDragUndo(std::uint8_t kind, std::uint16_t count, std::uint8_t*& entries);
    void dropUnchangedDragUndo();
    void clearValues();
    void clearKnots();
    bool penDown() const;
    void releaseClip();

    IFrameGraphHost* host_;
    bool everShown_ = false;
    FrameCursor cursorKind_ = FrameCursor::Default;
    QPoint penPoint_; // where the pen line on the screen goes on from
    bool clipped_ = false;
    bool dragPushedUndo_ = false; // the running drag made the undo list's newest record
};

} // namespace vx
