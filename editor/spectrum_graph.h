#pragma once
// The graph of a spectrum window: a time-axis graph over a spectrum document that shows one
// content at a time (one of the three contours, the spectrogram, the noise part or the harmonic
// part of the model) on one plane (time-frequency, time-amplitude, three-dimensional), in kHz or
// Bark and on a linear, dB or sone amplitude scale. Every view change goes through SetViewMode.
//
// The window it lives in implements ISpGraphWindow and IDocumentWindow as every editor window
// does, and may implement ISpectrumGraphHost for its status display. The graph's tools live
// beside this file: the mouse and contour editing in spectrum_graph_mouse.cpp, the pen and the
// time-scale tool in contour_tools.cpp, the amplitude brush in amplitude_brush.cpp and the
// three-dimensional plane in spectrum_graph_3d.cpp.

#include "editor/amplitude_trace.h"
#include "editor/bookm_sp_graph.h"
#include "editor/box_projection.h"

#include <QPoint>
#include <QRect>

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

class QTimer;

namespace plat {
class MonoCanvas;
}

namespace vx {

class tBSpline2Func;
class tSpectrumSpeechEdit;

// View codes of SetViewMode; the same numbers live in Content, AmplScale, FreqScale and Plane.
enum tSpViewMode : std::uint8_t {
    vmTimeScale = 0,
    vmPitchScale = 1,
    vmGainScale = 2,
    vmSpectrogram = 3,
    vmNoisePart = 4,
    vmHarmonicPart = 5,
    vmAmplLinear = 6,
    vmAmplDB = 7,
    vmAmplSone = 8,
    vmFreqKHz = 9,
    vmFreqBark = 10,
    vmTimeFreq = 11,
    vmTimeAmpl = 12,
    vm3D = 13,
};

// What the graph needs of its spectrum window beyond ISpGraphWindow (optional: a window that
// does not implement it keeps no status display).
class ISpectrumGraphHost {
public:
    virtual ~ISpectrumGraphHost() = default;
    // Tag of the window's status bar: what its first panel shows (2: the view angles); the low
    // byte is the mode shown, the higher bytes the modes pushed under it.
    virtual int StatusTag() const = 0;
    virtual void SetStatusTag(int tag) = 0;
};

// A contour point on the screen (vertex or knot mark).
struct TContourPoint {
    std::int32_t X = 0, Y = 0;
    bool Selected = false;
};

// Row-step values of the harmonic drawing and picking (one pass runs at a time).
struct TRowStep {
    double RowStep = 1; // bins per row (kHz scale) or Bark per row (Bark scale)
    double RowBinWidthKHz = 0; // Bark scale only
    double RowFirstBark = 0; // Bark scale only
};
extern TRowStep RowStepValues;

class tSpectrumGraph : public tBookmSpGraph {
    Q_OBJECT
public:
    tSpectrumGraph(QWidget* AOwner, ISpGraphWindow* Window);
    ~tSpectrumGraph() override;

    tSpectrumSpeechEdit* Document() const;

    // ---- view state ----
    std::uint8_t Content = vmSpectrogram;
    std::uint8_t Plane = vmTimeFreq;
    std::vector<TContourPoint> ContourVertices;
    std::vector<TContourPoint> ContourKnots; // entry 0's Selected is the drag kind
    std::uint16_t SelVertexCount = 0;
    std::uint16_t SelKnotCount = 0;
    std::uint16_t HotVertex = 0xFFFF;
    std::uint16_t HotKnot = 0xFFFF;
    tBSpline2Func* Contour = nullptr; // the document's, not owned
    struct TRange {
        double Min = 0.1, Max = 2.0;
    };
    TRange ContourRanges[3];
    double FreqMin = 0, FreqMax = 0; // kHz
    double AmplMinDB = 0, AmplMaxDB = 96.329466;
    std::uint16_t RowCount = 2;
    std::vector<float> RowBins; // RowCount fractional bins
    std::vector<float> RowThreshold; // RowCount thresholds (dB), sone scale only
    float (tSpectrumGraph::*AmplToDisplay)(std::uint16_t Row, float Value) const = nullptr;
    void (tSpectrumGraph::*ColumnSource)(float* Values, float A, float B) = nullptr;
    float Azimuth = 0.5235988f, Elevation = 0.87266463f;
    bool Is3D = false;
    std::int32_t EditWidth = 0;
    float EditSkew = 0.5f;
    double PixelsPerSample = 0, XOffset = 0;
    double YScale = 0, YOffset = 0;
    bool FastMode = false;
    bool RefinePending = false; // a full pass of the three-dimensional plane is owed

    // ---- view modes ----
    void SetViewMode(std::uint8_t Mode) override;
    void SetContent(std::uint8_t New);
    void SetAmplScale(std::uint8_t Scale);
    void SetFreqScale(std::uint8_t Scale);
    void SetPlane(std::uint8_t P);
    void EnableSpectralCommands();
    void AttachContour();
    bool SpectralContent() const { return Content >= vmSpectrogram; }

    // ---- display fractions (AmplToDisplay) ----
    float LinDisplayValue(std::uint16_t Row, float Value) const;
    float DBDisplayValue(std::uint16_t Row, float Value) const;
    float SoneDisplayValue(std::uint16_t Row, float Value) const;
    // Colour index of a display fraction: 0 .. 255, NaN gives 0.
    static int ColorIndex(float v);
    void BuildThresholdTable();

    // ---- rows and column sources ----
    void UpdateRowCount();
    void BuildRowBins();
    void UpdateRowStep();
    void SpectrogramColumn(float* Values, float A, float B);
    void NoisePartColumn(float* Values, float A, float B);
    // Rows and Values have MaxHarm + 1 entries; First > Last when no harmonic is shown.
    void HarmonicPartColumn(float* Rows, float* Values, float A, float B, int& First, int& Last);
    // Fractional frame index of output sample s (0 at or before the first frame).
    float FramePosition(SampleIndex s, int index) const;

    // ---- drawing and ranges ----
    void DrawData(int FromX, int ToX) override;
    void DrawContour(int FromX, int ToX);
    void SetXRange(SampleIndex First, SampleIndex Count) override;
    void SetYRange(double Min, double Max) override;
    void SetFreqRange(double Min, double Max);
    void Paint() override;
    void DblClick(Qt::KeyboardModifiers Shift);
    // Shaded line from (x1, y1, q1) to (x2, y2, q2), q colour indices; end point not plotted.
    static void DrawShadedLine(int x1, int y1, int q1, int x2, int y2, int q2);

    // ---- three-dimensional plane ----
    // The box, projection and axis edges of the last paint on this plane.
    BoxState Box3D;
    // 0 none, 1 time axis, 2 frequency axis, 3 box interior, 4 amplitude axis.
    int HitTest3D(int X, int Y) const;
    // Under (X, Y): sample (1), frequency in the scale's unit (2), picked sample (3), amplitude (4).
    double AxisValueAt(int Axis, int X, int Y);
    // The front-most surface point under (X, Y): its display fraction, bin and sample.
    bool PickSurfacePoint(int X, int Y, float& Fraction, float& Bin, SampleIndex& Sample);
    // Makes this graph the owner of ColumnTops and fills it with the floor's front outline.
    void InitColumnTops();
    // Owes a full pass and asks the idle dispatcher for it (on this plane only).
    void RequestRefinement();
    // Drops an owed or running full pass (the window was deactivated).
    void DropRefinement();
    // Runs the owed full pass (idle notification); not while sliding playback runs.
    void IdleRefine3D();
    // The point of the time edge at a sample (caret and play line).
    void TimeToScreen3D(double Sample, int& X, int& Y) const;
    // A band of Width pixels beside axis edge Axis (1, 2 or 4) between P1 and P2, in a device colour.
    void DrawBoxLine(int Axis, QPoint P1, int Width, QPoint P2, std::uint32_t Colour);
    // Frame position of a sample in the column walk, searching from Index in direction Dir;
    // true when the walk passed End.
    bool StepFrame(int& Index, SampleIndex Sample, int Dir, SampleIndex End, float& Position) const;
    // A full pass is being drawn (off screen, in chunks).
    bool Refining3D() const;
    // Pictures of this plane presented so far.
    int Presented3D = 0;
    // The graph whose box ColumnTops holds (null when it has gone).
    static const tSpectrumGraph* ColumnTopsOwner();
    void DrawXAxis() override;
    void DrawRangeBar() override;
    // The caret without a harmonic picked: on this plane it stands on the time edge, as high as
    // the amplitude edge (ShowCursorCaret calls it).
    void ShowPlainCaret();
    // On this plane the play line stands on the time edge, as high as the amplitude edge.
    void PlayLine3D(SampleIndex p) override;
    // A slow playback runs three times as long between the first and the last frame centre.
    SampleIndex PlayedSample(SampleIndex p) override;

private:
    struct Pass3D;
    void paint3D();
    void computeBox3D();
    void drawAmplitudeAxis3D();
    void drawBoxAxis3D(bool timeAxis, int k1, int k2);
    void drawBackOutline3D();
    void drawData3D();
    void drawHarmonics3D();
    bool stepPass3D(Pass3D& pass, bool budgeted);
    void finishPass3D();
    void present3D();
    void drawXAxis3D();
    std::shared_ptr<Pass3D> pass3D_; // shared: its type is known in the 3-D file only
    QTimer* passTimer3D_ = nullptr;
    QRect textRects3D_[3]; // lowest amplitude label, first and last time label
    float paintedAzimuth_ = 0, paintedElevation_ = 0; // angles of the last paint
    bool idlePass3D_ = false; // the paint runs for the idle refinement
    int playY3D_ = 0; // foot of the play line drawn at PlayCursorX

public:
    // ---- end of three-dimensional plane ----

    // ---- edit span and markers of the amplitude brush (amplitude_brush.cpp) ----
    virtual bool UpdateEditSpan();
    virtual void DrawAmplitudeMarkers(bool Show);
    int HotTracePoint = -1;

    // ---- amplitude brush ----
    // The trace of the picked harmonic over the visible time and its screen points (X = 0: not
    // shown); rebuilt by every ShowCursorCaret. HotTracePoint indexes both.
    std::vector<TAmplitudePoint> AmplitudeTrace;
    std::vector<QPoint> TracePoints;
    SampleIndex EditSpanStart = 0, EditSpanEnd = 0;
    // While set, the three-dimensional box lines write into the caret bitmap through it.
    static plat::MonoCanvas* MarkerDC;
    void CreateCursorCaret() override;
    void ShowCursorCaret() override;
    void BuildAmplitudeTrace();
    void ApplyAmplitudeEdit(float NewValue);
    // The harmonic picked for the brush (the amplitude button's tag), 0 for none.
    int BrushHarmonic() const;
    // Pixel columns per trace point on this plane and content (1, 3 or 10).
    int TraceColumnStep() const;
    // The hover's search: the trace point that becomes hot for the mouse at (X, Y), or -1.
    int HotTracePointAt(int X, int Y);
    // A drag step of the hot point to row Y (the mouse is held in its column).
    void AmplitudeDragStep(int Y);
    // The wheel over the hot point: true when a rule of the brush took it.
    bool AmplitudeWheel(Qt::KeyboardModifiers Shift, int WheelDelta);
    // Forgets the trace and the hot point (the brush ended or the window lost the focus); the
    // size cursor goes back to the tool cursor.
    void ResetAmplitudeTrace();
    static void PutPixelGdi(int X, int Y, std::uint32_t Colour);
    // True while the brush can use the three-dimensional amplitude plane: a box seen from above
    // has no amplitude height, so no point can be lifted on it.
    bool Brush3DUsable() const;

    // The screen column of output sample s and the row of a value on the y axis.
    int XOfSample(double s) const;
    int YOfValue(double v) const;

protected:
    bool CellsMode() const override;
    void CellsSpan(int& b0, int& b1) const override;
    bool Is3DPlane() const override { return Is3D; }
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct ColumnWalk;
    void RestoreYRange(double& Min, double& Max);
    // Fractional row of harmonic number n at pitch p (bins), from the row-step values.
    double HarmonicRow(int n, double p) const;
    void drawCells(int FromX, int ToX, int frameIndex);
    void drawAmplitudeLines(int FromX, int ToX, int frameIndex);
    void drawHarmonicTraces(int FromX, int ToX, int frameIndex, bool timeFreq);
    ISpectrumGraphHost* host() const;

    tSpectrumSpeechEdit* doc_ = nullptr;
    std::vector<float> columnRaw_, columnTmp_; // one column source call's scratch
    double lastPitch_ = 0; // scaled pitch of the last harmonic column
    bool paintFailed_ = false; // the analysis under Paint failed; not retried
    QSize rowsForSize_; // control size the rows were counted for
    // ---- amplitude brush ----
    struct TraceKey {
        SampleIndex first = -1, count = 0, perPixel = 0;
        int n = 0, rows = 0, width = 0, height = 0;
        std::uint8_t content = 0, plane = 0, freqScale = 0, amplScale = 0;
        double freqMin = 0, freqMax = 0, yMin = 0, yMax = 0;
        float azimuth = 0, elevation = 0;
        bool operator==(const TraceKey&) const = default;
    };
    TraceKey traceKey_;
    void dropHotTracePoint();
    void traceScreenPoints(const std::vector<float>& rows);
    void drawFlatMarkers(bool Refresh);
    void drawSpanEdges();
    void drawTraceIntoCaret();
    void drawMarkers3D(bool Refresh);

    // ---- contour mouse and tools ----
    // spectrum_graph_mouse.cpp: the gesture dispatch and contour editing; contour_tools.cpp: the
    // pen and the time-scale tool.
public:
    // The graph's cursor, which is also the mode of a gesture: 0 (plat::crDefault), the graph
    // cursors 1 .. 12 or the negative numbers of the standard cursors.
    int GraphCursor() const { return graphCursor_; }
    void SetGraphCursor(int Number);
    void FindContourPoint(int X, int Y);
    void MoveSelectedVertices(int Y);
    void ClipKnotDrag();
    void ClipVertexDrag();
    void SelectKnot(int Index);
    // Tool 0: the tool of the mode on (the pen, or the harmonic pick in the amplitude mode).
    void SetToolCursor(int X, int Y, bool InSurface = false, int Tool = 0);
    // Del on a contour: deletes the selected knots in one undo step.
    void DeleteSelectedKnots();
    // Ends the drags and the time-scale series of this graph (the window is deactivated).
    void EndContourGestures();

    // Pen and time-scale tool.
    void UpdateTimeScaleButton();
    int TimeScaleVertexAt(float Frame);
    void KnotIntervalAt(int& Index, float X);

    // Drag state shared by all spectrum graphs (one graph drags at a time).
    static inline QPoint RotationLastPoint;
    static inline QPoint AxisDragStart, AxisDragEnd;
    static inline int AxisDragCorners[2] = {0, 0};
    static inline int TimeScaleFirstFrame = 0, TimeScaleLastFrame = 0;
    static inline int TimeScaleFirstVertex = 0, TimeScaleLastVertex = 0;
    static inline QPoint TimeScaleCursor;

protected:
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
    bool CoalesceMoves() const override { return graphCursor_ != 0; }

private:
    int currentCursor() const;
    bool hotVertexValid() const { return HotVertex < ContourVertices.size(); }
    bool hotKnotValid() const { return HotKnot >= 1 && HotKnot < ContourKnots.size(); }
    float frameAtColumn(int X) const;
    void repaintData();
    void rebuildTimeView();
    bool pushUndo(std::uint8_t Kind, std::uint16_t Count, std::uint8_t*& Entries);
    void markFrames(int First, int Last);
    bool continuesUndoSeries(std::uint8_t Kind, std::uint16_t Count) const;
    void toTimeAxisDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    bool selectByClick();
    bool toggleSelection();
    bool selectRange();
    void insertKnotAt(int X, int Y);
    bool startValueDrag();
    bool startKnotDrag();
    void valueDragStep(int Y);
    void knotDragStep(int X, int Y);
    void hover(int X, int Y);
    void pickHarmonic(int X, int Y);
    void amplitudeHover(int X, int Y);
    bool mouseDown3D(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    bool mouseMove3D(int X, int Y);
    void mouseUp3D();
    void statusReadOut(int X, int Y);
    // contour_tools.cpp
    void strokeStart(int X, int Y);
    void strokeStep(int X, int Y);
    void strokeEnd();
    bool timeScalePress();
    void timeScaleStep(int X, int Y);
    void timeScaleRelease();

    int graphCursor_ = 0;
    // 0 none; contours 1 value drag, 2 knot drag; three dimensions 1, 2, 4 axis drags, 3 the
    // selection on the surface.
    std::uint8_t dragKind_ = 0;
    QRect vertexClip_; // the rows of the last value-drag clip, in graph coordinates
    QPoint strokeLast_; // last point of the pen line, graph coordinates
    int strokeEndColumn_ = 0;
    bool timeScalePushed_ = false; // the running time-scale press pushed its record
    const std::uint8_t* timeScaleRecord_ = nullptr; // the series' record
    std::uint16_t timeScaleRecordCount_ = 0; // undo count when it was pushed
    // ---- end of contour mouse and tools ----
};

// Line stepping clipped to a rectangle first (right and bottom exclusive): the same pixels as
// stepping the whole line and dropping those outside, without walking the outside part.
void ClippedLineDDA(int x1, int y1, int x2, int y2, int left, int top, int right, int bottom,
                    void (*plot)(int x, int y, void* data), void* data);

} // namespace vx
