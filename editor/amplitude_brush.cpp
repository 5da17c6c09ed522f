// The amplitude brush of the spectrum graph: the trace of one harmonic drawn into a bitmap caret
// over the graph, the hot point's edit span and its marks, the edit of the frames under the span
// with its undo grouping, and the wheel's adjustments of the brush.

#include "editor/amplitude_trace.h"
#include "editor/frame_undo.h"
#include "editor/pixel_kit.h"
#include "editor/spectrum_graph.h"
#include "engine/document_window.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/spectrum_speech_edit.h"
#include "platform/caret.h"
#include "platform/cursor_table.h"
#include "platform/mono_canvas.h"
#include "platform/pointer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace vx {

// Points at the caret canvas only while drawMarkers3D runs. At any other time it is null, and
// PutPixelGdi draws nothing.
plat::MonoCanvas* tSpectrumGraph::MarkerDC = nullptr;

namespace {

// One caret for the program, so one set of caret objects.
plat::MonoCanvas CaretDC;
// Null while the brush is off. Otherwise it is sized to the larger of the drawing area and the
// widget.
std::unique_ptr<plat::MonoBitmap> CaretBitmap;
// Selected into CaretDC whenever the caret bitmap is not being drawn, so CaretBitmap can be reset
// or replaced without the canvas holding it.
plat::MonoBitmap EmptyBitmap(1, 1);

// NaN (the only value not equal to itself) gives 0. The clamp to ±1e9 keeps the int conversion in
// range. nearbyint follows the current rounding mode, so 2.5 gives 2 under the default mode.
int nearest(double v)
{
    if (!(v == v))
        return 0;
    return int(std::nearbyint(std::clamp(v, -1.0e9, 1.0e9)));
}

} // namespace

// Zero means the brush is off: the content is not spectral, or the ButEditAmpl command is
// unchecked. Otherwise the result is the command's tag used as the harmonic number, with negative
// tags read as 0.
int tSpectrumGraph::BrushHarmonic() const
{
    if (!SpectralContent() || !MainWindow().CommandChecked("ButEditAmpl"))
        return 0;
    return std::max(MainWindow().CommandTag("ButEditAmpl"), 0);
}

// The pixel spacing between trace points: 1 for the harmonic part, 3 on the time-frequency plane,
// 10 in three dimensions, and 1 otherwise. HotTracePointAt also uses it as its horizontal
// tolerance.
int tSpectrumGraph::TraceColumnStep() const
{
    if (Content == vmHarmonicPart)
        return 1;
    return Plane == vmTimeFreq ? 3 : Plane == vm3D ? 10 : 1;
}

// ---- the caret ---------------------------------------------------------------------------------

void tSpectrumGraph::CreateCursorCaret()
{
    // The platform caret is destroyed only when it uses our bitmap. The canvas is then moved to
    // EmptyBitmap before the reset, so it never holds a freed bitmap.
    if (plat::Caret::bitmap() == CaretBitmap.get() && CaretBitmap)
        plat::Caret::destroy();
    CaretDC.select(&EmptyBitmap);
    CaretBitmap.reset();
    const int n = BrushHarmonic();
    if (n != 0)
        CaretBitmap =
            std::make_unique<plat::MonoBitmap>(std::max<int>(DrawWidth, width()), std::max<int>(DrawHeight, height()));
    if (n != 0) {
        plat::Caret::createBitmap(this, CaretBitmap.get());
        plat::Caret::setPos(this, 0, 0);
        CaretHidden = true;
    } else if (Is3D) {
        plat::Caret::create(this, 2, PlotHeight);
        CaretHidden = true;
    } else {
        tBookmSpGraph::CreateCursorCaret();
    }
}

void tSpectrumGraph::ShowCursorCaret()
{
    if (!isActiveWindow() || !IsActiveChild())
        return;
    // With the brush off, any trace and hot point are dropped, and a bitmap caret of ours is
    // replaced by a plain one.
    const int n = BrushHarmonic();
    if (n == 0) {
        if (!AmplitudeTrace.empty() || HotTracePoint >= 0)
            ResetAmplitudeTrace();
        if (plat::Caret::owner() == this && plat::Caret::bitmap() != nullptr)
            CreateCursorCaret();
        ShowPlainCaret();
        return;
    }
    // The caret must be ours and as large as the graph (a resize or another window's caret).
    if (!CaretBitmap || plat::Caret::owner() != this || plat::Caret::bitmap() != CaretBitmap.get() ||
        CaretBitmap->width() < width() || CaretBitmap->height() < height())
        CreateCursorCaret();
    // The box's outline serves the marks and the clip below; another window may hold it.
    if (Plane == vm3D && ColumnTopsOwner() != this)
        InitColumnTops();
    // The order matters. The trace is built first so the markers can use the current hot point.
    // The bitmap is cleared, the markers drawn, then the trace drawn inside the clip, and only
    // then is the caret shape announced and shown.
    BuildAmplitudeTrace();
    CaretDC.select(CaretBitmap.get());
    CaretDC.setBrushWhite(false);
    CaretDC.fillRect(0, 0, CaretBitmap->width(), CaretBitmap->height());
    if (HotTracePoint >= 0)
        DrawAmplitudeMarkers(false);
    CaretDC.select(CaretBitmap.get()); // the markers leave the empty bitmap selected
    if (Plane == vm3D) {
        // Nothing of the trace below the box floor: the area above the floor's front outline.
        const int left = BoxMarginLeft + 1;
        // The right edge is limited to the outline's size. max(left, right) gives an empty clip
        // rather than an inverted one, and the pointer offset is limited the same way.
        const int right = std::min<int>(Box3D.Right + 1, int(ColumnTops.size()));
        CaretDC.setClipAbove(left, std::max(left, right), ColumnTops.data() + std::min<int>(left, ColumnTops.size()));
    } else {
        CaretDC.setClipRect({PlotLeft, PlotTop, PlotRight, PlotBottom});
    }
    drawTraceIntoCaret();
    CaretDC.clearClip();
    CaretDC.select(&EmptyBitmap);
    plat::Caret::shapeChanged(this, rect());
    plat::Caret::setPos(this, 0, 0);
    plat::Caret::show(this);
    CaretHidden = false;
}

// Every run of shown trace points as one white polyline, within the clip set by the caller.
void tSpectrumGraph::drawTraceIntoCaret()
{
    // A point with x == 0 is one not shown, since traceScreenPoints leaves hidden points at (0,
    // 0). For example, x values 0, 5, 8, 0, 11, 14 give two polylines, 5–8 and 11–14.
    const int count = int(TracePoints.size());
    int k = 0;
    while (k < count - 1) {
        if (TracePoints[std::size_t(k)].x() == 0) {
            ++k;
            continue;
        }
        int e = k;
        while (e + 1 < count && TracePoints[std::size_t(e) + 1].x() != 0)
            ++e;
        CaretDC.polyline(TracePoints.data() + k, e - k + 1);
        k = e + 1;
    }
}

// ---- the trace ---------------------------------------------------------------------------------

void tSpectrumGraph::dropHotTracePoint()
{
    // Leaving the drag cursor (size NS) restores the brush cursor, or the default cursor when the
    // command is off.
    HotTracePoint = -1;
    if (GraphCursor() == plat::crSizeNS)
        SetGraphCursor(MainWindow().CommandChecked("ButEditAmpl") ? int(crSelHarm) : int(plat::crDefault));
}

void tSpectrumGraph::ResetAmplitudeTrace()
{
    AmplitudeTrace.clear();
    TracePoints.clear();
    // An empty key makes the next build count as a view change.
    traceKey_ = TraceKey{};
    dropHotTracePoint();
}

void tSpectrumGraph::BuildAmplitudeTrace()
{
    tSpectrumSpeechEdit* D = Document();
    const int n = BrushHarmonic();
    // The key holds everything that moves trace points on the screen. Comparing it with the
    // previous build decides whether the hot point can be kept.
    const TraceKey key{FirstVisible, VisibleCount,  SamplesPerPixel, n,         RowCount,  width(),
                       height(),     Content,       Plane,           FreqScale, AmplScale, FreqMin,
                       FreqMax,      YAxis().Min(), YAxis().Max(),   Azimuth,   Elevation};
    const std::size_t oldCount = AmplitudeTrace.size();
    AmplitudeTrace.clear();
    TracePoints.clear();
    const bool sameView = key == traceKey_;
    traceKey_ = key;
    auto finish = [&] {
        // A hot point of another view, plane or grid would name another point, or none at all.
        if (!sameView || AmplitudeTrace.size() != oldCount || HotTracePoint >= int(AmplitudeTrace.size()))
            dropHotTracePoint();
    };
    // These are the cases with nothing to trace. finish still runs so a stale hot point is
    // dropped.
    if (!D || n == 0 || D->AnalysisFrames < 1 || D->NumBins < 4 || !SpectralContent() || RowBins.size() < 2) {
        finish();
        return;
    }
    const int z = TraceColumnStep();
    // In three dimensions with time running right to left the points are spaced from the view's
    // end, where the drawing starts.
    const bool reverse = Is3D && Box3D.ColumnDir < 0;
    TraceGridView view;
    view.FirstVisible = FirstVisible;
    view.VisibleCount = VisibleCount;
    view.SamplesPerPixel = std::max<SampleIndex>(SamplesPerPixel, 1);
    view.ColumnStep = z;
    view.ThreeD = Plane == vm3D;
    view.Reverse = reverse;
    view.FirstFramePos = D->FramePos[0];
    view.LastFramePos = D->FramePos[std::size_t(D->AnalysisFrames) - 1];
    const std::vector<SampleIndex> samples = TraceSamples(view);
    if (samples.empty()) {
        finish();
        return;
    }
    std::vector<float> P, freqs;
    TraceFrequencies(*D, n, samples, reverse, P, freqs);
    UpdateRowStep();
    const int top = D->NumBins - 1;
    const std::size_t count = samples.size();
    std::vector<float> rows(count);
    AmplitudeTrace.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const float f = freqs[k];
        // On the Bark scale, the frequency in bins is turned into kHz through RowBinWidthKHz, then
        // into Bark, measured from the first row's Bark value and divided by the row step. On
        // linear scales it is (f − RowBins[0]) / RowStep. For example, f = 40, RowBins[0] = 4 and
        // RowStep 2 give row 18.
        const double row =
            FreqScale == vmFreqBark
                ? (KHzToBark(f * RowStepValues.RowBinWidthKHz) - RowStepValues.RowFirstBark) / RowStepValues.RowStep
                : (f - RowBins[0]) / RowStepValues.RowStep;
        rows[k] = float(row);
        float A, B;
        // A and B come from neighbouring entries of P. Going forward, they are the previous and
        // current entries; when reversed, the current and next entries. At the first point (or the
        // last when reversed), both are the same entry.
        if (!reverse) {
            A = k == 0 ? P[0] : P[k - 1];
            B = P[k];
        } else {
            A = P[k];
            B = k + 1 == count ? P[k] : P[k + 1];
        }
        float amplitude;
        if (Content == vmSpectrogram)
            amplitude = SpectrogramAmplitudeAt(std::uint32_t(top), *D, A, B, f);
        else if (Content == vmNoisePart)
            amplitude = NoiseAmplitudeAt(std::uint32_t(top), *D, A, B, f);
        else
            amplitude = HarmonicAmplitudeAt(std::uint32_t(top) | (std::uint32_t(n) << 16), *D, A, B, f);
        // The nearest row, kept in range, selects the row whose display conversion is used.
        const int r = std::clamp(nearest(row), 0, int(RowCount) - 1);
        TAmplitudePoint& p = AmplitudeTrace[k];
        // Samples outside the 32-bit range are clamped to it.
        p.Sample = std::uint32_t(std::clamp<SampleIndex>(samples[k], 0, 0xFFFFFFFF));
        p.Freq = f;
        p.Value = (this->*AmplToDisplay)(std::uint16_t(r), amplitude);
    }
    traceScreenPoints(rows);
    finish();
}

// Fills one screen point per trace point. A point left at (0, 0) is hidden.
void tSpectrumGraph::traceScreenPoints(const std::vector<float>& rows)
{
    tSpectrumSpeechEdit* D = Document();
    const std::size_t count = AmplitudeTrace.size();
    TracePoints.assign(count, QPoint(0, 0));
    if (!D || count == 0)
        return;
    const int z = TraceColumnStep();
    const SampleIndex perPixel = std::max<SampleIndex>(SamplesPerPixel, 1);
    // Truncating toward zero, as the grid's first point may lie before the view.
    const int x0 = int((SampleIndex(AmplitudeTrace[0].Sample) - FirstVisible) / perPixel) + PlotLeft - 1;
    const double binsPerKHz = (D->NumBins - 1) / double(D->MaxFreq);
    const double fLo = FreqMin * binsPerKHz, fHi = FreqMax * binsPerKHz;
    if (Plane == vmTimeFreq) {
        // For example, PlotBottom − PlotTop = 698 over 350 rows gives 700 / 350 = 2 pixels, so row
        // 10 sits 20 pixels above PlotBottom.
        const double rowHeight = double(PlotBottom - PlotTop + 2) / RowCount;
        for (std::size_t k = 0; k < count; ++k)
            TracePoints[k] = QPoint(z * int(k) + x0, nearest(PlotBottom - rows[k] * rowHeight));
    } else if (Plane == vmTimeAmpl) {
        // y is M × Value + YOffset. Points whose frequency lies outside FreqMin..FreqMax
        // (converted to bins) stay hidden.
        const double M = YScale * AmplScaleFullValue(AmplScale);
        for (std::size_t k = 0; k < count; ++k) {
            const float f = AmplitudeTrace[k].Freq;
            if (f < fLo || f > fHi)
                continue;
            TracePoints[k] = QPoint(z * int(k) + x0, nearest(M * AmplitudeTrace[k].Value + YOffset));
        }
    }
    if (Plane == vm3D && Brush3DUsable()) {
        for (std::size_t k = 0; k < count; ++k) {
            const TAmplitudePoint& a = AmplitudeTrace[k];
            if (a.Freq < fLo || a.Freq > fHi)
                continue;
            std::int32_t X = 0, Y = 0;
            ProjectPoint(Box3D.Projection, X, Y, double(a.Sample), rows[k], a.Value);
            // A projected X of 0 is moved to 1 so it is not read as a hidden point.
            TracePoints[k] = QPoint(X == 0 ? 1 : X, Y);
        }
    }
}

// This is always true outside three dimensions. In three dimensions it needs a valid box and a
// plot with height.
bool tSpectrumGraph::Brush3DUsable() const { return !Is3D || (Box3D.Valid && PlotHeight > 0); }

// ---- hot point, span and markers ------------------------------------------------------------------

int tSpectrumGraph::HotTracePointAt(int X, int Y)
{
    // The hit area is X in [PlotLeft, PlotRight) and Y in (PlotTop, PlotBottom].
    if (BrushHarmonic() == 0 || X < PlotLeft || X >= PlotRight || Y <= PlotTop || Y > PlotBottom || !Brush3DUsable())
        return -1;
    int best = -1, bestD = 0;
    for (std::size_t k = 0; k < TracePoints.size(); ++k) {
        const QPoint p = TracePoints[k];
        if (p.x() == 0)
            continue;
        // Uses the Manhattan distance. On a tie, the earlier point is kept.
        const int d = std::abs(X - p.x()) + std::abs(Y - p.y());
        if (best < 0 || d < bestD) {
            best = int(k);
            bestD = d;
        }
    }
    if (best < 0)
        return -1;
    const QPoint p = TracePoints[std::size_t(best)];
    // The nearest point counts only within one column step horizontally and under 7 device pixels
    // vertically.
    if (std::abs(X - p.x()) > TraceColumnStep() || std::abs(Y - p.y()) >= devicePixels(7))
        return -1;
    // The candidate is made hot only to test its span, then HotTracePoint is restored, so the
    // caller decides whether to take it. EditSpanStart and EditSpanEnd are left at the candidate's
    // span.
    const int previous = HotTracePoint;
    HotTracePoint = best;
    if (!UpdateEditSpan()) {
        HotTracePoint = previous;
        return -1;
    }
    HotTracePoint = previous;
    return best;
}

// The span runs from EditWidth × EditSkew samples before the hot sample to (1 − EditSkew) ×
// EditWidth after it, clamped to the first and last frame centres. For example, h = 10000,
// EditWidth 4000 and skew 0.25 give 9000..13000. It returns false when another view of the
// document window locks part of the span, and true when there is no document window.
bool tSpectrumGraph::UpdateEditSpan()
{
    tSpectrumSpeechEdit* D = Document();
    if (!D || D->AnalysisFrames < 1 || HotTracePoint < 0 || HotTracePoint >= int(AmplitudeTrace.size()))
        return false;
    const SampleIndex h = AmplitudeTrace[std::size_t(HotTracePoint)].Sample;
    EditSpanStart = std::max(h - nearest(double(EditWidth) * EditSkew), D->FramePos[0]);
    EditSpanEnd =
        std::min(h + nearest((1 - double(EditSkew)) * EditWidth), D->FramePos[std::size_t(D->AnalysisFrames) - 1]);
    IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr;
    if (!w)
        return true;
    TWindowIndexSet visited;
    return NextLockingViewIn(*w, EditSpanStart, EditSpanEnd - EditSpanStart, visited) == kNoWindow;
}

void tSpectrumGraph::DrawAmplitudeMarkers(bool Refresh)
{
    if (!CaretBitmap || BrushHarmonic() == 0)
        return;
    // Callers passing false have already selected the caret bitmap themselves.
    if (Refresh)
        CaretDC.select(CaretBitmap.get());
    // A hot index left over from a longer trace is dropped before the drawing code indexes the
    // points with it.
    if (HotTracePoint >= int(AmplitudeTrace.size()) || HotTracePoint >= int(TracePoints.size()))
        HotTracePoint = -1;
    if (Plane != vm3D)
        drawFlatMarkers(Refresh);
    else if (Box3D.Valid)
        drawMarkers3D(Refresh);
    CaretDC.select(&EmptyBitmap);
}

void tSpectrumGraph::drawFlatMarkers(bool Refresh)
{
    // Two 5-pixel mark bands: one left of the plot, and one below it.
    const plat::TRect left{PlotLeft - 5, PlotTop, PlotLeft, PlotBottom + 1};
    const plat::TRect bottom{PlotLeft - 1, PlotBottom + 1, PlotRight, PlotBottom + 6};
    CaretDC.setBrushWhite(false);
    for (const plat::TRect& r : {left, bottom}) {
        CaretDC.fillRect(r.Left, r.Top, r.Right, r.Bottom);
        if (Refresh)
            FlipRect(r);
    }
    // The hot point gets a tick on each band. The span, limited to the view, is drawn as a
    // two-pixel line just under the plot.
    if (HotTracePoint >= 0) {
        const QPoint hp = TracePoints[std::size_t(HotTracePoint)];
        CaretDC.moveTo(PlotLeft - 5, hp.y());
        CaretDC.lineTo(PlotLeft - 1, hp.y());
        CaretDC.moveTo(hp.x(), PlotBottom + 1);
        CaretDC.lineTo(hp.x(), PlotBottom + 5);
        const SampleIndex perPixel = std::max<SampleIndex>(SamplesPerPixel, 1);
        const SampleIndex s0 = std::max(EditSpanStart, FirstVisible);
        const SampleIndex s1 = std::min(EditSpanEnd, FirstVisible + VisibleCount);
        const int x0 = int((s0 - FirstVisible) / perPixel) + PlotLeft - 1;
        const int x1 = int((s1 - FirstVisible) / perPixel) + PlotLeft - 1;
        for (int y : {PlotBottom + 1, PlotBottom + 2}) {
            CaretDC.moveTo(x0, y);
            CaretDC.lineTo(x1, y);
        }
    }
    if (Refresh) {
        plat::Caret::shapeChanged(this, left.toQRect());
        plat::Caret::shapeChanged(this, bottom.toQRect());
        // The span's edges in the plot move with the hot point: the plot part of the caret is
        // drawn again, its trace over the new edges.
        const plat::TRect plot{PlotLeft, PlotTop, PlotRight, PlotBottom};
        CaretDC.fillRect(plot.Left, plot.Top, plot.Right, plot.Bottom);
        drawSpanEdges();
        CaretDC.setClipRect(plot);
        drawTraceIntoCaret();
        CaretDC.clearClip();
        plat::Caret::shapeChanged(this, plot.toQRect());
    } else {
        drawSpanEdges();
    }
}

// The brush's span, marked in the plot by its two edges (dotted, so the drawing between the dots
// stays readable): an edit changes the shown content between them, which on the time-frequency
// plane of the harmonic part is no more than the colour of one thin line.
void tSpectrumGraph::drawSpanEdges()
{
    if (HotTracePoint < 0)
        return;
    const SampleIndex perPixel = std::max<SampleIndex>(SamplesPerPixel, 1);
    const SampleIndex s0 = std::max(EditSpanStart, FirstVisible);
    const SampleIndex s1 = std::min(EditSpanEnd, FirstVisible + VisibleCount);
    for (const SampleIndex s : {s0, s1}) {
        const int x = int((s - FirstVisible) / perPixel) + PlotLeft - 1;
        if (x < PlotLeft || x >= PlotRight)
            continue;
        for (int y = PlotTop + 1; y < PlotBottom; y += 2)
            CaretDC.setPixel(x, y, true);
    }
}

void tSpectrumGraph::drawMarkers3D(bool Refresh)
{
    const BoxState& box = Box3D;
    auto corner = [&](int i) { return QPoint(box.Corner(i).x, box.Corner(i).y); };
    const BoxAxisEdge& A = box.AmplAxisEdge;
    const BoxAxisEdge& T = box.TimeAxisEdge;
    const BoxAxisEdge& F = box.FreqAxisEdge;
    CaretDC.setBrushWhite(false);
    // A vertical strip left of the box, between the amplitude edge's two corners, is cleared
    // whichever corner lies higher.
    const int yTop = std::min(corner(A.BaseCorner ^ 4).y(), corner(A.BaseCorner).y());
    const int yBottom = std::max(corner(A.BaseCorner ^ 4).y(), corner(A.BaseCorner).y());
    CaretDC.fillRect(BoxMarginLeft - 5, yTop, BoxMarginLeft, yBottom + 1);
    // Makes PutPixelGdi write into the caret for the rest of this method.
    MarkerDC = &CaretDC;
    // The mark bands along the whole time and frequency edges are cleared.
    DrawBoxLine(1, corner(T.SideCorner ^ 1), 5, corner(T.SideCorner), 0);
    DrawBoxLine(2, corner(F.SideCorner ^ 2), 5, corner(F.SideCorner), 0);
    if (HotTracePoint >= 0) {
        const TAmplitudePoint& h = AmplitudeTrace[std::size_t(HotTracePoint)];
        const double lo = YAxis().Min(), hi = YAxis().Max();
        // This is the hot value's fraction along the amplitude axis; outside [0, 1] no tick is
        // drawn. For example, an axis from −20 to 80 with a value of 30 gives 0.5.
        double o = hi > lo ? (h.Value * YLimitMax - lo) / (hi - lo) : -1;
        if (o >= 0 && o <= 1) {
            const int y = nearest((1 - o) * corner(A.EndCorner ^ 4).y() + o * corner(A.EndCorner).y());
            CaretDC.moveTo(BoxMarginLeft - 5, y);
            CaretDC.lineTo(BoxMarginLeft, y);
        }
        auto timePoint = [&](SampleIndex s) {
            int x, y;
            TimeToScreen3D(double(std::clamp(s, FirstVisible, FirstVisible + VisibleCount)), x, y);
            return QPoint(x, y);
        };
        const QPoint t = timePoint(h.Sample);
        // 0xFFFFFF sets caret pixels and 0 clears them, since PutPixelGdi tests only the low 24
        // bits.
        DrawBoxLine(1, t, 5, t, 0xFFFFFF);
        DrawBoxLine(1, timePoint(std::max(EditSpanStart, FirstVisible)), 2,
                    timePoint(std::min(EditSpanEnd, FirstVisible + VisibleCount)), 0xFFFFFF);
        if (tSpectrumSpeechEdit* D = Document(); D && D->NumBins > 1) {
            // Bins are converted to kHz with the bin spacing MaxFreq / (NumBins − 1). On the Bark
            // scale, both the value and the axis ends are converted before taking the fraction.
            const double kHz = h.Freq * double(D->MaxFreq) / (D->NumBins - 1);
            const bool bark = FreqScale == vmFreqBark;
            const double f = bark ? KHzToBark(kHz) : kHz;
            const double fMin = bark ? KHzToBark(FreqMin) : FreqMin, fMax = bark ? KHzToBark(FreqMax) : FreqMax;
            o = fMax > fMin ? (f - fMin) / (fMax - fMin) : -1;
            if (o >= 0 && o <= 1) {
                const QPoint a = corner(F.EndCorner ^ 2), b = corner(F.EndCorner);
                const QPoint p(nearest((1 - o) * a.x() + o * b.x()), nearest((1 - o) * a.y() + o * b.y()));
                DrawBoxLine(2, p, 5, p, 0xFFFFFF);
            }
        }
    }
    MarkerDC = nullptr;
    if (Refresh)
        plat::Caret::shapeChanged(this, rect());
}

void tSpectrumGraph::PutPixelGdi(int X, int Y, std::uint32_t Colour)
{
    if (MarkerDC)
        MarkerDC->setPixel(X, Y, (Colour & 0xFFFFFF) != 0);
}

// ---- the edit ----------------------------------------------------------------------------------

void tSpectrumGraph::ApplyAmplitudeEdit(float NewValue)
{
    tSpectrumSpeechEdit* D = Document();
    const int n = BrushHarmonic();
    IDocumentWindow* w = Window() ? Window()->DocumentWindow() : nullptr;
    if (!D || !w || n == 0 || !std::isfinite(NewValue) || D->AnalysisFrames < 1 || HotTracePoint < 0 ||
        HotTracePoint >= int(AmplitudeTrace.size()))
        return;
    // The span as it stands now: a frame editor opened since the point became hot locks it.
    if (!UpdateEditSpan())
        return;
    // A copy, taken because the Paint at the end rebuilds the trace.
    const TAmplitudePoint hot = AmplitudeTrace[std::size_t(HotTracePoint)];
    const int top = D->NumBins - 1;
    const double kHz = hot.Freq * double(D->MaxFreq) / top;
    // Scaled by YLimitMax into the same axis units as NewValue.
    const double oldValue = double(hot.Value) * YLimitMax;
    double oldLn, newLn;
    // Both values are turned into natural-log amplitude for their scale. Sone values are kept at 0
    // or above first. Delta is added to the envelopes, and Ratio scales the spectrogram's spectra.
    switch (AmplScale) {
    case vmAmplLinear:
        oldLn = LinToLnAmp(oldValue, kHz);
        newLn = LinToLnAmp(NewValue, kHz);
        break;
    case vmAmplSone:
        oldLn = SoneToLnAmp(oldValue, kHz);
        newLn = SoneToLnAmp(std::max(double(NewValue), 0.0), kHz);
        break;
    default:
        oldLn = DBToLnAmp(oldValue, kHz);
        newLn = DBToLnAmp(NewValue, kHz);
        break;
    }
    const double Delta = newLn - oldLn;
    const double Ratio = std::exp(newLn) / std::exp(oldLn);
    if (!std::isfinite(Delta) || !std::isfinite(Ratio))
        return;

    // s is moved one sample inward when the hot sample lies on an edge of the span.
    SampleIndex s = hot.Sample;
    if (s == EditSpanStart)
        s += 1;
    if (s == EditSpanEnd)
        s -= 1;
    const int last = D->AnalysisFrames - 1;
    // First rounds the start frame up and Last truncates the end frame, and both are widened to
    // include the hot frame. For example, start 3.2 and end 9.7 give frames 4..9.
    const int fc = std::clamp(nearest(D->SampleToFrame(s)), 0, last);
    const int First = std::clamp(std::min(int(std::ceil(D->SampleToFrame(EditSpanStart))), fc), 0, last);
    const int Last = std::clamp(std::max(int(D->SampleToFrame(EditSpanEnd)), fc), 0, last);
    // Marks the output stale.
    D->OutputValid = 0;

    const std::uint8_t kind = Content == vmHarmonicPart ? fuHarmonicAmpl
                              : Content == vmNoisePart  ? fuNoiseAmpl
                                                        : fuSpectrogramAmpl;
    // The first three 16-bit words of the newest record give its kind (low byte), first frame and
    // last frame. A match while the document is modified continues the same stroke, so no new
    // record is pushed.
    const std::uint8_t* newest = w->NewestUndoRecord();
    std::uint16_t head[3] = {0, 0, 0};
    if (newest && w->NewestUndoRecordSize() >= kFrameUndoHeader)
        std::memcpy(head, newest, sizeof head);
    if (w->ModifiedCount() != 0 && newest && (head[0] & 0xFF) == kind && head[1] == First && head[2] == Last) {
        // The same brush stroke goes on: the record of its first step keeps the frames as they were.
        for (int i = First; i <= Last; ++i)
            D->FrameFlags[std::size_t(i)] &= kFrameUndoFlagMask;
    } else {
        // The record marks the frames stale; the spectrogram's own display spectra are scaled
        // below and stay valid, so the view shows the edit without analysing again.
        const std::uint8_t spectraValid = D->SpectraValid;
        // If the undo record cannot be made, the edit is abandoned before any frame changes.
        if (!PushFrameUndoOrAsk(*w, *D, kind, First, Last))
            return;
        if (kind == fuSpectrogramAmpl)
            D->SpectraValid = spectraValid;
    }

    // These limits come from the nudged s and are not clamped to frame centres, unlike the span.
    const SampleIndex Dn = s - nearest(double(EditWidth) * EditSkew);
    const SampleIndex Up = s + nearest((1 - double(EditSkew)) * EditWidth);
    for (int i = First; i <= Last; ++i) {
        // The harmonic sits at n × pitch bins, with a band one pitch either side, capped at the
        // top bin. Frames whose harmonic lies above the top, or whose pitch is not positive (or
        // NaN), are skipped.
        D->PitchScale.GetScale(float(i));
        const float p = D->PitchScale.ScaledPitch;
        const float hf = float(n) * p;
        if (!(hf <= float(top)) || !(p > 0))
            continue;
        const float LowF = hf - p;
        const float HighF = std::min(hf + p, float(top));
        const double o = double(D->FrameToSample(float(i)) - s);
        double u;
        if (o > 0)
            u = Up > s ? o / double(Up - s) : 1;
        else if (o < 0)
            u = s > Dn ? o / double(s - Dn) : -1;
        else
            u = 0;
        u = std::clamp(u, -1.0, 1.0);
        // A raised cosine: 1 at s, 0 at the span's ends, and 0.5 halfway out (u = ±0.5).
        const double weight = (std::cos(std::numbers::pi * u) + 1) / 2;
        const float V = float(weight * Delta);
        if (Content == vmHarmonicPart || Content == vmSpectrogram)
            BendEnvelope(D->HarmEnvelopes[std::size_t(i)], LowF, hf, HighF, V, float(top));
        if (Content == vmNoisePart || Content == vmSpectrogram)
            BendEnvelope(D->NoiseEnvelopes[std::size_t(i)], LowF, hf, HighF, V, float(top));
        if (Content == vmSpectrogram && D->SpectraValid &&
            D->Spectra.size() >= std::size_t(D->AnalysisFrames) * std::size_t(D->NumBins)) {
            // The factor runs from 1 to Ratio with the weight; for example, weight 0.5 and Ratio 2
            // give 1.5. It applies to bins from the midpoint between LowF and hf up to the
            // midpoint between hf and HighF, with values kept within [1/65535, 1].
            const float factor = float((Ratio - 1) * weight + 1);
            auto row = D->SpectrumRow(i);
            const int b0 = std::max(int(std::ceil((LowF + hf) / 2)), 0);
            const int b1 = std::min(int((HighF + hf) / 2), top);
            for (int b = b0; b <= b1; ++b)
                row[std::size_t(b)] = std::clamp(row[std::size_t(b)] * factor, 1.0f / 65535.0f, 1.0f);
        }
    }
    // The whole data area is repainted, and the trace and caret follow.
    RedrawKind = rkData;
    Paint();
}

void tSpectrumGraph::AmplitudeDragStep(int Y)
{
    tSpectrumSpeechEdit* D = Document();
    if (!D || HotTracePoint < 0 || HotTracePoint >= int(AmplitudeTrace.size()) ||
        HotTracePoint >= int(TracePoints.size()))
        return;
    // The drag measures from the hot point's current screen row, so each step applies only the
    // movement since the last edit.
    const int row = TracePoints[std::size_t(HotTracePoint)].y();
    if (Y == row || PlotHeight <= 0)
        return;
    // Only the spectrogram scales its own display spectra inside ApplyAmplitudeEdit; other content
    // invalidates them here.
    if (Content != vmSpectrogram)
        D->SpectraValid = 0;
    // A box seen from below turns the amplitude axis upside down on the screen.
    double q = (YAxis().Max() - YAxis().Min()) / PlotHeight;
    if (Is3D && Box3D.AmplAxisEdge.EndCorner == Box3D.AmplAxisEdge.BaseCorner)
        q = -q;
    ApplyAmplitudeEdit(float(AmplitudeTrace[std::size_t(HotTracePoint)].Value * YLimitMax + (row - Y) * q));
}

// ---- the wheel ---------------------------------------------------------------------------------

bool tSpectrumGraph::AmplitudeWheel(Qt::KeyboardModifiers Shift, int WheelDelta)
{
    tSpectrumSpeechEdit* D = Document();
    if (!D || BrushHarmonic() == 0 || GraphCursor() != plat::crSizeNS || HotTracePoint < 0 ||
        HotTracePoint >= int(AmplitudeTrace.size()))
        return false;
    // With no modifier or with Ctrl+Alt, the wheel changes the amplitude. Ctrl alone changes the
    // skew, and Shift alone changes the width.
    Shift &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (Shift == Qt::NoModifier || Shift == (Qt::ControlModifier | Qt::AltModifier)) {
        float lo, hi;
        // The span of the amplitude axis in the current scale. Each 120 wheel units move the value
        // by 3% of it; for example, −20..80 dB gives 3 dB per notch, and a positive delta lowers
        // the value.
        switch (AmplScale) {
        case vmAmplLinear:
            lo = float(std::pow(10.0, AmplMinDB / 20) / 65535);
            hi = float(std::pow(10.0, AmplMaxDB / 20) / 65535);
            break;
        case vmAmplSone:
            lo = float(DBToSone(AmplMinDB, kThreshold1kHz));
            hi = float(DBToSone(AmplMaxDB, kThreshold1kHz));
            break;
        default:
            lo = float(AmplMinDB);
            hi = float(AmplMaxDB);
            break;
        }
        if (Content != vmSpectrogram)
            D->SpectraValid = 0;
        const double v =
            AmplitudeTrace[std::size_t(HotTracePoint)].Value * YLimitMax - WheelDelta * 0.03 / 120 * (double(hi) - lo);
        ApplyAmplitudeEdit(float(v));
        // The pointer is kept on the hot point as it moves, so the next wheel step or drag starts
        // there.
        if (HotTracePoint >= 0 && HotTracePoint < int(TracePoints.size()) &&
            TracePoints[std::size_t(HotTracePoint)].x() != 0)
            plat::setPointerPos(this, TracePoints[std::size_t(HotTracePoint)]);
        return true;
    }
    if (Shift == Qt::ControlModifier) {
        const float old = EditSkew;
        // The skew steps by 0.05 per notch and must stay strictly between 0 and 1. A span that
        // becomes locked restores the old skew and span.
        const float skew = float(WheelDelta * 0.05 / 120 + EditSkew);
        if (skew > 0 && skew < 1) {
            EditSkew = skew;
            if (UpdateEditSpan()) {
                DrawAmplitudeMarkers(true);
            } else {
                EditSkew = old;
                UpdateEditSpan();
            }
        }
        return true;
    }
    if (Shift == Qt::ShiftModifier) {
        const std::int32_t old = EditWidth;
        // The width changes by one Hop per notch, narrowing for a positive delta. It must stay
        // above Hop and below FrameCount, and a locked span reverts it.
        const SampleIndex width = EditWidth - SampleIndex(D->Hop) * WheelDelta / 120;
        if (width > D->Hop && width < D->FrameCount) {
            EditWidth = std::int32_t(width);
            if (UpdateEditSpan()) {
                DrawAmplitudeMarkers(true);
            } else {
                EditWidth = old;
                UpdateEditSpan();
            }
        }
        return true;
    }
    // Other modifier combinations are left to the caller.
    return false;
}

} // namespace vx
