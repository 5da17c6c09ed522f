// The three-dimensional plane of the spectrum graph: the box with its three axes, the surface as
// a mesh (quick pass) or shaded (full pass, drawn off screen in chunks when the program is idle
// and shown only when complete), the harmonic traces, the marks on the time edge, and the
// picking of axes and surface points.

#include "editor/pixel_kit.h"
#include "editor/spectrum_graph.h"
#include "engine/document_window.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/text_lookup.h"
#include "platform/caret.h"
#include "platform/idle_dispatch.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vx {

namespace {

// Owner of the ColumnTops outline; as a QPointer it reads null once that graph is destroyed, so
// ColumnTopsOwner never returns a dangling graph.
QPointer<tSpectrumGraph> columnTopsOwner;

// The surface walk steps kMeshColumns × SamplesPerPixel samples per column; with 40 samples per
// pixel a mesh column spans 400 samples, about ten screen columns.
constexpr int kMeshColumns = 10; // screen columns per mesh column
// A budgeted stepPass3D unlocks and returns after this many milliseconds; the zero-interval timer
// then resumes it at the next turn of the event loop.
constexpr int kChunkMs = 8; // a full pass gives the event loop a turn after this long
// Delay before IdleRefine3D asks again while sliding playback holds the refinement back.
constexpr int kSlidingRetryMs = 200;

// Rounds to the nearest int; NaN fails v == v and gives 0, and the clamp keeps huge or infinite
// values within int before the conversion.
int nearest3(double v)
{
    if (!(v == v))
        return 0;
    return int(std::nearbyint(std::clamp(v, -1.0e9, 1.0e9)));
}

// Spans of one triangle, in records of at most 20 columns, to the shading routine.
struct SpanBatch {
    // Entries 1 .. count of Low and High hold the spans; slot 0 is not written by add.
    ShadeSpanRecord rec;
    int first = 0, count = 0;
    // A new record starts when x does not continue the current run or the run already holds 20
    // columns; x = 5, 6, 7, then 9 sends one record with first 5 and count 3 and starts another at
    // 9.
    void add(int x, std::int64_t top, std::int64_t bottom)
    {
        if (count > 0 && (x != first + count || count == 20))
            flush();
        if (count == 0)
            first = x;
        ++count;
        assert(count <= 20);
        // Rows are clamped to -1 .. 2^30 so the 64-bit triangle rows fit the record's 32-bit
        // fields.
        rec.Low[count] = std::int32_t(std::clamp<std::int64_t>(top, -1, 1 << 30));
        rec.High[count] = std::int32_t(std::clamp<std::int64_t>(bottom, -1, 1 << 30));
    }
    void flush()
    {
        // The count is reset even without a ShadeSpansProc, so spans are then dropped rather than
        // piling up.
        if (count > 0 && ShadeSpansProc) {
            rec.SetHeader(std::uint16_t(first), std::uint16_t(count));
            ShadeSpansProc(rec);
        }
        count = 0;
    }
};

} // namespace

const tSpectrumGraph* tSpectrumGraph::ColumnTopsOwner() { return columnTopsOwner.data(); }

// ---------------------------------------------------------------------------------------------
// The column walk of the surface, its traces and its picking.

struct tSpectrumGraph::Pass3D {
    bool quick = true; // edges only
    bool fill = false;
    bool poll = false; // interruptible: gives way to input
    SampleIndex sample = 0, step = 1, end = 0;
    int dir = 1;
    int index = 0;
    float pos = 0;
    bool started = false, done = false;
    std::vector<float> values;
    std::vector<TBoxPoint> prev, cur;
    std::vector<int> prevColour, curColour;
    TSurfaceEdge edge;
    std::vector<std::int32_t> order; // rows from the far side
    TColumnClip clip;
};

// Index only moves in Dir: forward while the next frame starts at or before Sample, backward while
// Sample lies before frame Index, so FramePos[Index] <= Sample < FramePos[Index + 1]; with
// FramePos {0, 100, 200}, Index 0, Sample 150, Dir 1 it stops at 1. At the last frame Position is
// pinned to its index.
bool tSpectrumGraph::StepFrame(int& Index, SampleIndex Sample, int Dir, SampleIndex End, float& Position) const
{
    const tSpectrumSpeechEdit* d = doc_;
    const int last = d->AnalysisFrames - 1;
    if (Dir > 0 ? Sample > End : Sample < End)
        return true;
    if (Dir > 0) {
        while (Index < last && Sample >= d->FramePos[std::size_t(Index) + 1])
            ++Index;
    } else {
        while (Index > 0 && Sample < d->FramePos[std::size_t(Index)])
            --Index;
    }
    Position = Index >= last ? float(last) : FramePosition(Sample, Index);
    return false;
}

// Fills the projection input and puts the amplitude limits into the same unit as the display
// fractions the column sources give, so the box height matches the surface values.
void tSpectrumGraph::computeBox3D()
{
    BoxInput in;
    in.Azimuth = Azimuth;
    in.Elevation = Elevation;
    in.Left = BoxMarginLeft;
    in.Right = deviceWidth() - BoxMarginRight;
    in.Top = PlotTop;
    in.Bottom = PlotBottom;
    in.FirstVisible = FirstVisible;
    // A zero visible count would give the time edge no span, so at least one sample is passed.
    in.VisibleCount = std::max<SampleIndex>(VisibleCount, 1);
    in.RowCount = RowCount;
    switch (AmplScale) {
    case vmAmplLinear:
        // On the linear scale dB is turned into an amplitude over 65535; AmplMinDB 0 gives Low = 1
        // / 65535.
        in.Low = std::pow(10.0, AmplMinDB / 20) / 65535;
        in.High = std::pow(10.0, AmplMaxDB / 20) / 65535;
        break;
    case vmAmplSone:
        in.Low = DBToSone(AmplMinDB, kThreshold1kHz) / kFullScaleSone;
        in.High = DBToSone(AmplMaxDB, kThreshold1kHz) / kFullScaleSone;
        break;
    default:
        in.Low = AmplMinDB / kFullScaleDB;
        in.High = AmplMaxDB / kFullScaleDB;
        break;
    }
    Box3D = ComputeBox(in);
}

// Rebuilds the shared outline for this graph and takes ownership of it; without a valid box it
// computes one, unless the plot has no width.
void tSpectrumGraph::InitColumnTops()
{
    if (!Is3D)
        return;
    if (!Box3D.Valid) {
        if (PlotRight <= PlotLeft)
            return;
        computeBox3D();
    }
    columnTopsOwner = this;
    // The array is at least as wide as the device and reaches one column past the box's right
    // edge.
    EnsureColumnTops(std::max(deviceWidth(), Box3D.Right + 2));
    const int left = std::max<int>(BoxMarginLeft, 0), right = std::min<int>(Box3D.Right, int(ColumnTops.size()) - 1);
    // Columns start one row below the plot, then the two floor edges that meet at the front corner
    // overwrite their columns.
    for (int x = left; x <= right; ++x)
        ColumnTops[std::size_t(x)] = PlotBottom + 1;
    auto outline = [&](int from, int to) {
        const TBoxPoint a = Box3D.Corner(from), b = Box3D.Corner(to);
        TSurfaceEdge e;
        InitEdge(e, a.x, a.y, 0, b.x, b.y, 0);
        // The edge holds one row per column from X0, so i starts where x reaches left and the loop
        // stops at right or at the edge's end.
        for (std::int64_t i = std::max<std::int64_t>(0, left - e.X0); i <= e.Count; ++i) {
            const std::int64_t x = e.X0 + i;
            if (x > right)
                break;
            ColumnTops[std::size_t(x)] = e.Y[std::size_t(i)];
        }
    };
    outline(Box3D.FrontCorner, Box3D.FloorNeighbour);
    // When FloorNeighbour differs from FrontCorner in one of the two low bits, XOR 3 gives the
    // front corner's other floor neighbour.
    outline(Box3D.FloorNeighbour ^ 3, Box3D.FrontCorner);
}

void tSpectrumGraph::TimeToScreen3D(double Sample, int& X, int& Y) const
{
    const TBoxPoint p = vx::TimeToScreen3D(Box3D, Sample);
    X = p.x;
    Y = p.y;
}

int tSpectrumGraph::HitTest3D(int X, int Y) const
{
    // Without a box or an outline nothing can be hit; 0 is the "none" code.
    if (!Is3D || !Box3D.Valid || ColumnTops.empty())
        return 0;
    TColumnClip clip;
    clip.Left = BoxMarginLeft;
    // The clip spans the box columns from BoxMarginLeft to Box3D.Right inclusive, bounded by the
    // outline's size; Tops is offset so Tops[0] is column Left.
    clip.Right = std::min<int>(Box3D.Right + 1, int(ColumnTops.size()));
    clip.Tops = ColumnTops.data() + clip.Left;
    return HitTestBox(Box3D, X, Y, clip);
}

double tSpectrumGraph::AxisValueAt(int Axis, int X, int Y)
{
    // Axes 1, 2 and 4 are read off the projected edge between the ends of the axis range, the
    // frequency in Bark on the Bark scale; axis 3 picks the surface and returns the sample, or 0
    // when nothing is hit.
    switch (Axis) {
    case 1:
        return EdgeValueAt(Box3D, 1, X, Y, double(FirstVisible), double(FirstVisible + VisibleCount));
    case 2:
        if (FreqScale == vmFreqBark)
            return EdgeValueAt(Box3D, 2, X, Y, KHzToBark(FreqMin), KHzToBark(FreqMax));
        return EdgeValueAt(Box3D, 2, X, Y, FreqMin, FreqMax);
    case 4:
        return EdgeValueAt(Box3D, 4, X, Y, YAxis().Min(), YAxis().Max());
    case 3: {
        float f = 0, b = 0;
        SampleIndex s = 0;
        return PickSurfacePoint(X, Y, f, b, s) ? double(s) : 0.0;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Refinement

void tSpectrumGraph::RequestRefinement()
{
    // The flag makes the next surface paint draw the quick mesh; the idle callback holds a
    // QPointer, so it does nothing once the graph is gone.
    if (!Is3D)
        return;
    RefinePending = true;
    QPointer<tSpectrumGraph> self(this);
    plat::IdleDispatcher::instance().request(this, [self] {
        if (self)
            self->IdleRefine3D();
    });
}

void tSpectrumGraph::DropRefinement()
{
    // Stopping the timer ends the chunk steps at once; the timer's handler would also stop itself
    // on finding pass3D_ empty.
    RefinePending = false;
    plat::IdleDispatcher::instance().cancel(this);
    pass3D_.reset();
    if (passTimer3D_)
        passTimer3D_->stop();
}

// Only an interruptible pass that is not yet done counts; a pass drawn in one go is never reported
// as refining.
bool tSpectrumGraph::Refining3D() const { return pass3D_ && pass3D_->poll && !pass3D_->done; }

void tSpectrumGraph::IdleRefine3D()
{
    if (!RefinePending)
        return;
    IMainWindow& main = MainWindow();
    // RefinePending stays set while sliding playback runs, so the retry re-queues the request
    // until playback stops.
    if (main.CommandChecked("ItemPlaySliding") && main.PlayerPlaying()) {
        // Not while the view slides with the playback; looked at again a little later.
        QPointer<tSpectrumGraph> self(this);
        QTimer::singleShot(kSlidingRetryMs, this, [self] {
            if (self && self->RefinePending)
                self->RequestRefinement();
        });
        return;
    }
    // Cleared before the paint: drawData3D reads RefinePending as "quick", so clearing it here,
    // with idlePass3D_ set, makes the pass a full, polled one.
    RefinePending = false;
    // Only the spectrogram and the noise part have a shaded surface; the harmonic part is drawn as
    // lines in every pass.
    if (!Is3D || (Content != vmSpectrogram && Content != vmNoisePart) || Detached || !Plotting() || Updating())
        return;
    RedrawKind = rkSelection; // on this plane: keep the projection
    idlePass3D_ = true;
    paint3D();
    idlePass3D_ = false;
}

// ---------------------------------------------------------------------------------------------
// Paint

void tSpectrumGraph::present3D()
{
    // The caret is hidden while the back surface is flipped to the screen and shown again
    // afterwards.
    HideCursorCaret();
    Flip();
    ++Presented3D;
    ShowCursorCaret();
}

void tSpectrumGraph::paint3D()
{
    if (!Initialized() || Detached || PlotRight <= PlotLeft || PlotBottom <= PlotTop)
        return;
    // rkNone means nothing changed: the last picture is shown again, unless an unfinished shaded
    // pass holds the back surface.
    if (RedrawKind == rkNone) {
        // A surface half way through its shaded pass is never shown; the pass shows it when done.
        if (!Refining3D())
            present3D();
        return;
    }
    // Whatever was being refined is drawn over now.
    pass3D_.reset();
    if (passTimer3D_)
        passTimer3D_->stop();
    if (!CanDraw())
        return;
    plat::Surface* s = backSurface();
    if (!s)
        return;
    // The fresh background holds no play line, so PlayLine3D must not XOR away an old one.
    PlayCursorX = 0;
    s->fill(SurfacePalette[palMenu]);
    // A turn of the view owes the shaded surface like a change of range does.
    const bool turned = Box3D.Valid && (Azimuth != paintedAzimuth_ || Elevation != paintedElevation_);
    if (RedrawKind != rkSelection || !Box3D.Valid)
        computeBox3D();
    // Requested before drawData3D, so this paint draws the quick mesh and the shaded surface
    // follows at idle time.
    if (turned && !FastMode && !RefinePending)
        RequestRefinement();
    paintedAzimuth_ = Azimuth;
    paintedElevation_ = Elevation;
    // PlotHeight becomes the box's screen height on the amplitude axis (corners 0 and 4); the
    // caret is created again because its height follows it.
    const int h = std::abs(Box3D.Corner(4).y - Box3D.Corner(0).y);
    if (h != PlotHeight) {
        PlotHeight = h;
        if (IsActiveChild())
            CreateCursorCaret();
    }
    // The amplitude labels come first because the time and frequency labels avoid textRects3D_[0];
    // the time axis is drawn before the frequency axis for the same reason with textRects3D_[1]
    // and [2].
    drawAmplitudeAxis3D();
    InitColumnTops();
    const int q = Box3D.FarCorner;
    // k1 and k2 are the XOR masks of the corners each axis's grid lines run through; the choice
    // depends on whether the front corner lies diagonally across the floor from the far corner.
    const int k2 = Box3D.FrontCorner == (q ^ 3) ? 2 : 4;
    drawBoxAxis3D(true, 6, k2);
    drawBoxAxis3D(false, 5, k2 == 2 ? 1 : 4);
    drawBackOutline3D();
    drawData3D();
}

// Draws the box edges behind the surface in the window text colour with a saved and restored pen.
void tSpectrumGraph::drawBackOutline3D()
{
    plat::GdiCanvas& c = SurfaceCanvas();
    const plat::Pen old = c.pen();
    c.pen().color = PaletteColorRefs[palWindowText];
    c.pen().style = plat::PenStyle::Solid;
    c.pen().mode = plat::PenMode::Copy;
    c.pen().width = 1;
    const int b = Box3D.FrontCorner;
    // From FrontCorner b, bit 1 flips the time end, bit 2 the frequency end and bit 4 floor and
    // top: the path runs up above one floor neighbour, across the top edges through b ^ 7 and down
    // to the other neighbour.
    const int path[] = {b ^ 1, b ^ 5, b ^ 7, b ^ 6, b ^ 2};
    c.moveTo(Box3D.Corner(path[0]).x, Box3D.Corner(path[0]).y);
    for (int i = 1; i < 5; ++i)
        c.lineTo(Box3D.Corner(path[i]).x, Box3D.Corner(path[i]).y);
    c.setPen(old);
    c.release();
}

// The labels, title and dotted grid of the amplitude axis along the edge from BaseCorner up to
// BaseCorner ^ 4; the rectangle of the lowest label is kept for the other axes.
void tSpectrumGraph::drawAmplitudeAxis3D()
{
    TAxis& ya = YAxis();
    ya.CalcMetrics();
    plat::GdiCanvas& c = SurfaceCanvas();
    const int base = Box3D.AmplAxisEdge.BaseCorner;
    const int q = Box3D.FarCorner;
    const int yBase = Box3D.Corner(base).y, yTop = Box3D.Corner(base ^ 4).y;
    // d is signed; it is negative when the top corner lies above the base on the screen.
    const int d = yTop - yBase;
    textRects3D_[0] = QRect();
    // Seen from straight above the amplitude edge has no height: a title there would stand
    // beside the frequency axis and name it wrongly.
    if (PlotHeight <= 1)
        return;
    // Title, rotated, at the left edge.
    plat::LogFont title = toLogFont(Appearance().TitleFont());
    title.escapement = title.orientation = 900;
    title.color = PaletteColorRefs[palWindowText];
    const QString titleText = QString::fromStdString(ya.Title());
    c.setFont(title);
    c.brush().style = plat::BrushStyle::Clear;
    const int tw = c.textWidth(titleText);
    // The title is centred on the edge but kept within the draw height.
    const int baseline = std::clamp((yBase + yTop + tw) / 2, tw + 2, std::max(tw + 2, int(DrawHeight) - 2));
    c.textOut(0, baseline, titleText);
    // An empty or inverted range gives no labels, which also keeps the divisions by range below
    // away from zero.
    if (!(ya.Max() > ya.Min()))
        return;
    plat::LogFont label = toLogFont(Appearance().LabelFont());
    label.color = PaletteColorRefs[palWindowText];
    c.setFont(label);
    const double range = ya.Max() - ya.Min();
    double step = ya.StepSize() > 0 ? ya.StepSize() : range / 4;
    const int lh = std::abs(label.height);
    // The step grows by its own size until a label plus 2 pixels fits in each slot; range 96, step
    // 10, PlotHeight 100, label 14 gives 100 / 10 = 10 < 16, then step 20 gives 100 / 5 = 20 and
    // stops.
    for (int guard = 0; guard < 1000 && step < 2 * range; ++guard) {
        if (lh + 2 < PlotHeight / std::ceil(range / step))
            break;
        step += ya.StepSize() > 0 ? ya.StepSize() : range / 4;
    }
    plat::Pen dotted;
    dotted.color = PaletteColorRefs[palGrid];
    dotted.style = plat::PenStyle::Dot;
    // First tick: the lowest multiple of the step at or above Min; the small epsilon keeps a value
    // a hair over a multiple from skipping it.
    double v = std::ceil(ya.Min() / step - 1e-9) * step;
    bool lowest = true;
    for (int guard = 0; guard < 1000; ++guard, v += step) {
        // u is the tick's pixel offset from the base along the amplitude edge; ticks stop once it
        // passes the box height.
        const int u = nearest3((v - ya.Min()) * d / range);
        if (std::abs(u) > PlotHeight)
            break;
        // Labels are cut to six characters so their width stays near the margin it was laid out
        // for.
        std::string text = ya.FormatAxisLabel(v).substr(0, 6);
        const QString t = QString::fromStdString(text);
        const int w = c.textWidth(t), th = c.textHeight(t);
        const QRect r(BoxMarginLeft - 3 - w, yBase + u - th / 2, w, th);
        c.textOut(r.left(), r.top(), t);
        if (lowest)
            textRects3D_[0] = r;
        lowest = false;
        const TBoxPoint p1 = Box3D.Corner(base), p2 = Box3D.Corner(q & 3), p3 = Box3D.Corner(base ^ 3);
        const TBoxPoint mid{p2.x, p2.y + u};
        // The dotted line runs from the base corner over the far corner's floor projection (q & 3)
        // to base ^ 3, and is drawn only when q & 3 is neither FrontCorner nor FrontCorner ^ 7.
        if ((q & 3) != Box3D.FrontCorner && (q & 3) != (Box3D.FrontCorner ^ 7)) {
            c.setPen(dotted);
            c.moveTo(p1.x, p1.y + u);
            c.lineTo(mid.x, mid.y);
            c.lineTo(p3.x, p3.y + u);
        }
    }
    c.setPen(plat::Pen{});
    c.release();
}

namespace {

// A tick step of 1, 2 or 5 times a power of ten giving about `slotCount` ticks over `range`.
double niceStep(double range, int slotCount)
{
    if (!(range > 0))
        return 1;
    // Range 5 over 4 slots: raw 1.25, power 1, the first multiple not below it is 2.
    const double raw = range / std::max(slotCount, 1);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw)
            return m * p;
    return 10 * p;
}

QString tickText(double v, double step)
{
    // Decimals enough to show the step: step 0.2 gives ceil(0.699) = 1, step 5 gives 0, clamped to
    // 0 .. 4.
    const int decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 4);
    return QString::number(v, 'f', decimals).left(6);
}

// Moves s one column step towards end, the last step cut short at end; false once s is at end.
bool NextColumnSample(SampleIndex& s, SampleIndex end, int dir, SampleIndex step)
{
    // s = 900, end = 1000, step 400: next 1300 passes end, so s becomes 1000 and true is returned;
    // the next call finds s == end and returns false.
    SampleIndex next = s + dir * step;
    if (dir > 0 ? next > end : next < end) {
        if (s == end)
            return false;
        next = end;
    }
    s = next;
    return true;
}

// The harmonic ribbons column by column from `s` towards `end`: `column(rows, vals, lo, hi, first,
// last)` fills a column for frame positions lo..hi, `advance(s, pos)` moves to the frame of the
// next column (true past the last), and `piece(s0, row0, val0, s, row1, val1)` gets each
// harmonic present in two neighbouring columns.
template <class Column, class Advance, class Piece>
void walkHarmonicRibbons(std::size_t size, SampleIndex s, SampleIndex end, int dir, SampleIndex step, float pos,
                         Column column, Advance advance, Piece piece)
{
    // Two column buffers alternate: after each step the new column becomes the previous one, and
    // pieces are passed only for harmonics in both ranges first .. last.
    std::vector<float> rows0(size), rows1(size), vals0(size), vals1(size);
    int first0 = 0, last0 = -1, first1 = 0, last1 = -1;
    // The first column covers the single frame position pos; the later ones cover the frame span
    // between neighbouring columns.
    column(rows0.data(), vals0.data(), pos, pos, first0, last0);
    SampleIndex s0 = s;
    // The guard bounds the walk to 2^22 columns.
    for (int guard = 0; guard < 1 << 22; ++guard) {
        if (!NextColumnSample(s, end, dir, step))
            break;
        const float prevPos = pos;
        if (advance(s, pos))
            break;
        column(rows1.data(), vals1.data(), std::min(prevPos, pos), std::max(prevPos, pos), first1, last1);
        const int from = std::max(first0, first1), to = std::min(last0, last1);
        for (int k = from; k <= to; ++k)
            piece(s0, rows0[std::size_t(k)], vals0[std::size_t(k)], s, rows1[std::size_t(k)], vals1[std::size_t(k)]);
        std::swap(rows0, rows1);
        std::swap(vals0, vals1);
        first0 = first1;
        last0 = last1;
        s0 = s;
    }
}

} // namespace

// Tick labels, dotted grid lines and title of the time or frequency edge; bit is the corner bit
// that edge spans, so S and E are its two ends.
void tSpectrumGraph::drawBoxAxis3D(bool timeAxis, int k1, int k2)
{
    const BoxAxisEdge& edge = timeAxis ? Box3D.TimeAxisEdge : Box3D.FreqAxisEdge;
    const int bit = timeAxis ? 1 : 2;
    const TBoxPoint S = Box3D.Corner(edge.EndCorner ^ bit), E = Box3D.Corner(edge.EndCorner);
    const int dx = std::abs(S.x - E.x), dy = std::abs(S.y - E.y);
    // An edge a few pixels long, as seen end-on, gets no ticks and no title.
    if (dx + dy <= 3)
        return;
    double lo, hi;
    QString title;
    if (timeAxis) {
        lo = XAxis().Min();
        hi = XAxis().Max();
        title = QString::fromStdString(XAxis().Title());
    } else {
        const bool bark = FreqScale == vmFreqBark;
        lo = bark ? KHzToBark(FreqMin) : FreqMin;
        hi = bark ? KHzToBark(FreqMax) : FreqMax;
        title = QString::fromStdString(LngText(bark ? "SpectrumGrYLabelBark" : "SpectrumGrYLabelKHz"));
    }
    if (!(hi > lo))
        return;
    plat::GdiCanvas& c = SurfaceCanvas();
    plat::LogFont label = toLogFont(Appearance().LabelFont());
    label.color = PaletteColorRefs[palWindowText];
    c.setFont(label);
    c.brush().style = plat::BrushStyle::Clear;
    // Slots are sized for the widest expected label, "00.000".
    const QSize ls = plat::GdiCanvas::textExtent(label, QStringLiteral("00.000"));
    const int lw = ls.width(), lh = ls.height(); // of the widest label
    const bool steep = edge.Steep();
    // Steep edges count slots by label height, flat ones by label width plus 3; dx 300 and a label
    // 45 wide give 300 / 48 = 6 slots.
    const int slotCount = steep ? dy / std::max(lh - 2, 1) : std::max(dx, 1) / (lw + 3);
    const double step = niceStep(hi - lo, std::max(slotCount, 1));
    const double first = std::ceil(lo / step - 1e-9) * step;
    // With slots 6 over 0 .. 8 kHz: niceStep gives 2, first 0 and ticks 5; every stays 1 since 4
    // intervals fit in 6 slots.
    const int ticks = int(std::floor((hi - first) / step + 1e-9)) + 1;
    int every = 1;
    // Every grows until the drawn ticks leave fewer intervals than slots.
    while (every < ticks && double(ticks - 1) / every >= std::max(slotCount, 1))
        ++every;
    plat::Pen dotted;
    dotted.color = PaletteColorRefs[palGrid];
    dotted.style = plat::PenStyle::Dot;
    // Labels on the side away from the box.
    const bool rightSide = timeAxis == (Box3D.Corner(Box3D.FrontCorner ^ 2).x < Box3D.Corner(Box3D.FrontCorner ^ 1).x);
    const int maxTop = int(DrawHeight) - lh - 1 + Appearance().TitleFont().Height;
    QRect firstRect, lastRect;
    for (int i = 0; i < ticks; i += every) {
        const double t = first + i * step;
        const double m = (t - lo) / (hi - lo);
        // The point at fraction m of the way between corners s and e, so each tick stands at the
        // same fraction on parallel edges.
        auto at = [&](int s, int e) {
            const TBoxPoint a = Box3D.Corner(s), b = Box3D.Corner(e);
            return QPoint(nearest3((1 - m) * a.x + m * b.x), nearest3((1 - m) * a.y + m * b.y));
        };
        const QPoint P = at(edge.EndCorner ^ bit, edge.EndCorner);
        const QPoint A = at((edge.EndCorner ^ bit) ^ k1, edge.EndCorner ^ k1);
        const QPoint B = at((edge.EndCorner ^ bit) ^ k2, edge.EndCorner ^ k2);
        const TBoxPoint front = Box3D.Corner(Box3D.FrontCorner), far = Box3D.Corner(Box3D.FarCorner);
        // The grid line runs from A over B to the tick point P; it is left out when P falls on the
        // front corner while B differs from the far corner in both coordinates.
        if (!(P.x() == front.x && P.y() == front.y && B.x() != far.x && B.y() != far.y)) {
            c.setPen(dotted);
            c.moveTo(A.x(), A.y());
            c.lineTo(B.x(), B.y());
            c.lineTo(P.x(), P.y());
        }
        const QString text = tickText(t, step);
        const int w = c.textWidth(text), th = c.textHeight(text);
        QRect r;
        // On a steep edge the label sits beside P, moved out by the edge's slope over half its
        // height; on a flat edge it sits below P by the slope over half its width, at least 3
        // pixels.
        if (steep) {
            const int v = -th / 2 + 1;
            const int o = std::abs(int(std::ceil(double(v) * dx / std::max(dy, 1)))) + 3;
            r = rightSide ? QRect(P.x() + o + 2, P.y() + v, w, th) : QRect(P.x() - o - w, P.y() + v, w, th);
        } else {
            const int below = std::max(3, std::abs(int(std::ceil((w / 2.0) * dy / std::max(dx, 1)))) + 2);
            r = QRect(P.x() - w / 2, P.y() + below, w, th);
        }
        if (r.top() > maxTop)
            r.moveTop(maxTop);
        // Labels that would touch the amplitude labels or the time axis's ends are left out.
        const QRect grown = r.adjusted(-1, -1, 1, 1);
        bool clash = textRects3D_[0].isValid() && grown.intersects(textRects3D_[0]);
        if (!timeAxis)
            clash = clash || (textRects3D_[1].isValid() && grown.intersects(textRects3D_[1])) ||
                    (textRects3D_[2].isValid() && grown.intersects(textRects3D_[2]));
        if (clash)
            continue;
        c.textOut(r.left(), r.top(), text);
        if (!firstRect.isValid())
            firstRect = r;
        lastRect = r;
    }
    // Only the time axis records its first and last drawn label; the frequency axis, drawn after
    // it, avoids them.
    if (timeAxis) {
        textRects3D_[1] = firstRect;
        textRects3D_[2] = lastRect;
    }
    plat::LogFont tf = toLogFont(Appearance().TitleFont());
    tf.color = PaletteColorRefs[palWindowText];
    c.setFont(tf);
    const int tw = c.textWidth(title), th = c.textHeight(title);
    // The title is centred under the edge, kept within the draw width, on the bottom line of the
    // draw area.
    const int left = std::clamp((S.x + E.x) / 2 - tw / 2, 2, std::max(2, int(DrawWidth) - 2 - tw));
    c.textOut(left, int(DrawHeight) - th - 1, title);
    c.setPen(plat::Pen{});
    c.release();
}

// ---------------------------------------------------------------------------------------------
// Surface

void tSpectrumGraph::drawData3D()
{
    tSpectrumSpeechEdit* d = Document();
    // With no frames or no pixel routine the background and axes are shown as they are and the
    // paint counts as done.
    if (!d || d->AnalysisFrames < 1 || !PutPixelProc) {
        present3D();
        RedrawKind = rkNone;
        return;
    }
    if (Content == vmHarmonicPart) {
        drawHarmonics3D();
        return;
    }
    if (!ColumnSource) {
        present3D();
        return;
    }
    // quick draws edges only; fill shades the cells; only a fill pass started from IdleRefine3D is
    // polled and chunked, any other pass is drawn at once.
    auto pass = std::make_shared<Pass3D>();
    pass->quick = RefinePending;
    pass->fill = !pass->quick && !FastMode;
    // Only a full pass started by the idle notification is drawn in chunks and gives way.
    pass->poll = pass->fill && idlePass3D_;
    pass3D_ = pass;
    if (!pass->poll) {
        stepPass3D(*pass, false);
        return;
    }
    // Reset here so only input that arrives after the pass starts interrupts it.
    plat::InputWatch::instance().reset();
    if (!passTimer3D_) {
        passTimer3D_ = new QTimer(this);
        passTimer3D_->setInterval(0);
        connect(passTimer3D_, &QTimer::timeout, this, [this] {
            // The handler takes its own reference, so the pass lives through the step even if
            // pass3D_ is reset meanwhile; the timer stops when the pass is done or reports nothing
            // left.
            std::shared_ptr<Pass3D> p = pass3D_;
            if (!p || p->done || !stepPass3D(*p, true))
                passTimer3D_->stop();
        });
    }
    if (stepPass3D(*pass, true))
        passTimer3D_->start();
}

// Draws columns of the surface; a budgeted pass returns true when it has more to draw.
bool tSpectrumGraph::stepPass3D(Pass3D& p, bool budgeted)
{
    // Draws and returns false when the pass is done; a budgeted call returns true when the time
    // budget ran out first, with its state in p.
    tSpectrumSpeechEdit* d = Document();
    plat::Surface* surface = backSurface();
    if (!d || !surface || d->AnalysisFrames < 1) {
        p.done = true;
        return false;
    }
    // Input stops a polled pass before it draws anything more, and a new refinement is owed for
    // the next pause.
    if (p.poll && plat::InputWatch::instance().raised()) {
        // Input came: the mesh stays on the screen and the shaded surface waits for the next pause.
        p.done = true;
        RequestRefinement();
        return false;
    }
    if (!surface->lock(LockedSurfaceDesc)) {
        p.done = true;
        return false;
    }
    const int rows = RowCount;
    const BoxState& box = Box3D;
    const int n = d->AnalysisFrames;
    auto project = [&](SampleIndex s, int r, float v) {
        TBoxPoint pt;
        ProjectPoint(box.Projection, pt.x, pt.y, double(s), double(r), double(v));
        return pt;
    };
    // Colour indices from ColorIndex map to the surface palette.
    auto put = [](int x, int y, int c) { PutPixelProc(x, y, SurfacePalette[std::size_t(c)]); };
    if (!p.started) {
        p.started = true;
        p.clip.Left = BoxMarginLeft;
        p.clip.Right = std::min<int>(box.Right + 1, int(ColumnTops.size()));
        p.clip.Tops = ColumnTops.data() + p.clip.Left;
        // The walk covers the visible samples inside the first and last frame positions, starting
        // at the end given by the box's ColumnDir.
        const SampleIndex L = std::max(FirstVisible, d->FramePos[0]);
        const SampleIndex H = std::min(FirstVisible + VisibleCount, d->FramePos[std::size_t(n) - 1]);
        p.dir = box.ColumnDir;
        p.sample = p.dir < 0 ? H : L;
        p.end = p.dir < 0 ? L : H;
        p.step = SampleIndex(kMeshColumns) * std::max<SampleIndex>(SamplesPerPixel, 1);
        p.values.assign(std::size_t(rows), 0.0f);
        p.prev.assign(std::size_t(rows), {});
        p.cur.assign(std::size_t(rows), {});
        p.prevColour.assign(std::size_t(rows), 0);
        p.curColour.assign(std::size_t(rows), 0);
        p.order.resize(std::size_t(rows));
        // Rows are visited in the box's RowDir order; with 4 rows and RowDir < 0 the order is 3,
        // 2, 1, 0.
        for (int k = 0; k < rows; ++k)
            p.order[std::size_t(k)] = box.RowDir < 0 ? rows - 1 - k : k;
        if (p.dir > 0 ? p.sample > p.end : p.sample < p.end) {
            p.done = true;
        } else {
            p.index = d->FrameIndexAt(p.sample);
            p.pos = FramePosition(p.sample, p.index);
            (this->*ColumnSource)(p.values.data(), p.pos, p.pos);
            for (int r = 0; r < rows; ++r) {
                p.prev[std::size_t(r)] = project(p.sample, r, p.values[std::size_t(r)]);
                p.prevColour[std::size_t(r)] = ColorIndex(p.values[std::size_t(r)]);
            }
            InvertPut = false;
            for (int k = 1; k < rows; ++k) {
                const int r0 = p.order[std::size_t(k) - 1], r1 = p.order[std::size_t(k)];
                InitEdge(p.edge, p.prev[std::size_t(r0)].x, p.prev[std::size_t(r0)].y, p.prevColour[std::size_t(r0)],
                         p.prev[std::size_t(r1)].x, p.prev[std::size_t(r1)].y, p.prevColour[std::size_t(r1)]);
                DrawShadedEdge(p.edge, p.clip, put);
            }
        }
    }
    QElapsedTimer clock;
    clock.start();
    SpanBatch spans;
    const SampleIndex selStart = SelStart(), selEnd = SelStart() + SelLength();
    while (!p.done) {
        // The surface is unlocked before yielding, so nothing stays locked between chunks.
        if (budgeted && clock.elapsed() >= kChunkMs) {
            surface->unlock();
            return true;
        }
        if (p.poll && plat::InputWatch::instance().raised()) {
            surface->unlock();
            p.done = true;
            RequestRefinement();
            return false;
        }
        const float prevPos = p.pos;
        SampleIndex next = p.sample + p.dir * p.step;
        // The last column is shortened to end exactly at the end of the range, as in
        // NextColumnSample.
        if (p.dir > 0 ? next > p.end : next < p.end) {
            if (p.sample == p.end)
                break;
            next = p.end; // the last column reaches the view's end
        }
        p.sample = next;
        if (StepFrame(p.index, p.sample, p.dir, p.end, p.pos))
            break;
        // The strip's middle decides whether the column is drawn as selected: step 400 and sample
        // 1400 going forward give mid 1200; an empty selection marks nothing.
        const SampleIndex mid = p.sample - p.dir * p.step / 2;
        const bool inSel = selStart <= mid && mid <= selEnd && selEnd > selStart;
        InvertPut = inSel;
        PlotColorIndex = SurfacePalette[inSel ? palGrey95 : palGrey80];
        (this->*ColumnSource)(p.values.data(), std::min(prevPos, p.pos), std::max(prevPos, p.pos));
        for (int r = 0; r < rows; ++r) {
            p.cur[std::size_t(r)] = project(p.sample, r, p.values[std::size_t(r)]);
            p.curColour[std::size_t(r)] = ColorIndex(p.values[std::size_t(r)]);
        }
        for (int k = 0; k < rows; ++k) {
            const int r = p.order[std::size_t(k)];
            if (k == 0)
                continue;
            const int r0 = p.order[std::size_t(k) - 1];
            const TBoxPoint a = p.prev[std::size_t(r0)], b = p.cur[std::size_t(r0)];
            const TBoxPoint c = p.prev[std::size_t(r)], e = p.cur[std::size_t(r)];
            if (p.fill) {
                const auto span = [&](int x, std::int64_t top, std::int64_t bottom) { spans.add(x, top, bottom); };
                // Each cell is filled as two triangles split along the diagonal CellSplit chooses;
                // flushing between them keeps each triangle's spans in its own records.
                if (box.CellSplit) {
                    TriangleSpans(a, b, c, p.clip, span);
                    spans.flush();
                    TriangleSpans(b, c, e, p.clip, span);
                } else {
                    TriangleSpans(a, b, e, p.clip, span);
                    spans.flush();
                    TriangleSpans(a, c, e, p.clip, span);
                }
                spans.flush();
            }
            // The previous row's time edge and this column's frequency edge.
            InitEdge(p.edge, a.x, a.y, p.prevColour[std::size_t(r0)], b.x, b.y, p.curColour[std::size_t(r0)]);
            DrawShadedEdge(p.edge, p.clip, put);
            InitEdge(p.edge, b.x, b.y, p.curColour[std::size_t(r0)], e.x, e.y, p.curColour[std::size_t(r)]);
            DrawShadedEdge(p.edge, p.clip, put);
        }
        const int rl = p.order.back();
        InitEdge(p.edge, p.prev[std::size_t(rl)].x, p.prev[std::size_t(rl)].y, p.prevColour[std::size_t(rl)],
                 p.cur[std::size_t(rl)].x, p.cur[std::size_t(rl)].y, p.curColour[std::size_t(rl)]);
        DrawShadedEdge(p.edge, p.clip, put);
        // The current column becomes the previous one for the next step.
        std::swap(p.prev, p.cur);
        std::swap(p.prevColour, p.curColour);
    }
    p.done = true;
    InvertPut = false;
    // The floor's front outline, solid.
    const std::uint32_t text = SurfacePalette[palWindowText];
    // The floor's front outline is plotted from ColumnTops, only within the locked surface.
    for (int x = p.clip.Left; x < p.clip.Right; ++x) {
        const int y = ColumnTops[std::size_t(x)];
        if (y >= 0 && y < LockedSurfaceDesc.height)
            PutPixelProc(x, y, text);
    }
    // A front corner on the right clip gets its vertical edge.
    const TBoxPoint front = box.Corner(box.FrontCorner), upper = box.Corner(box.AmplAxisEdge.BaseCorner ^ 3);
    // Only when the front corner stands at or beyond the box's right clip is its vertical edge
    // drawn here, from the front corner to the top of BaseCorner ^ 3.
    if (front.x >= box.Right && front.x < LockedSurfaceDesc.width)
        for (int y = std::max(std::min(upper.y, front.y), 0);
             y <= std::max(upper.y, front.y) && y < LockedSurfaceDesc.height; ++y)
            PutPixelProc(front.x, y, text);
    surface->unlock();
    finishPass3D();
    return false;
}

// The time-edge marks, the picture on screen and rkNone, so the next paint without change only
// presents it again.
void tSpectrumGraph::finishPass3D()
{
    drawXAxis3D();
    present3D();
    RedrawKind = rkNone;
}

// The harmonics as shaded line segments between neighbouring columns, one pixel apart, drawn in
// one go and never chunked; drawData3D has checked the document before calling it.
void tSpectrumGraph::drawHarmonics3D()
{
    tSpectrumSpeechEdit* d = Document();
    plat::Surface* surface = backSurface();
    if (!surface || !surface->lock(LockedSurfaceDesc)) {
        return;
    }
    // HarmonicPartColumn places harmonics with the shared row-step values, so they are refreshed
    // for the current scale first.
    UpdateRowStep();
    const int n = d->AnalysisFrames;
    const std::size_t size = std::size_t(std::max(d->MaxHarm, 0)) + 1;
    TColumnClip clip;
    clip.Left = BoxMarginLeft;
    clip.Right = std::min<int>(Box3D.Right + 1, int(ColumnTops.size()));
    clip.Tops = ColumnTops.data() + clip.Left;
    const SampleIndex L = std::max(FirstVisible, d->FramePos[0]);
    const SampleIndex H = std::min(FirstVisible + VisibleCount, d->FramePos[std::size_t(n) - 1]);
    const int dir = Box3D.ColumnDir;
    SampleIndex s = dir < 0 ? H : L;
    const SampleIndex end = dir < 0 ? L : H;
    const SampleIndex step = std::max<SampleIndex>(SamplesPerPixel, 1);
    TSurfaceEdge edge;
    auto put = [](int x, int y, int c) {
        // Pixels in row 0 or above are not plotted.
        if (y > 0)
            PutPixelProc(x, y, SurfacePalette[std::size_t(c)]);
    };
    if (!(dir > 0 ? s > end : s < end)) {
        int index = d->FrameIndexAt(s);
        float pos = FramePosition(s, index);
        walkHarmonicRibbons(
            size, s, end, dir, step, pos,
            [&](float* rows, float* vals, float lo, float hi, int& first, int& last) {
                HarmonicPartColumn(rows, vals, lo, hi, first, last);
            },
            [&](SampleIndex at, float& p) { return StepFrame(index, at, dir, end, p); },
            [&](SampleIndex s0, float row0, float val0, SampleIndex s1, float row1, float val1) {
                TBoxPoint a, b;
                ProjectPoint(Box3D.Projection, a.x, a.y, double(s0), row0, val0);
                ProjectPoint(Box3D.Projection, b.x, b.y, double(s1), row1, val1);
                // A segment whose ends project to the same pixel is skipped.
                if (a == b)
                    return;
                InitEdge(edge, a.x, a.y, ColorIndex(val0), b.x, b.y, ColorIndex(val1));
                DrawShadedEdge(edge, clip, put);
            });
    }
    surface->unlock();
    finishPass3D();
}

// ---------------------------------------------------------------------------------------------
// Marks on the time edge

void tSpectrumGraph::DrawBoxLine(int Axis, QPoint P1, int Width, QPoint P2, std::uint32_t Colour)
{
    // With MarkerDC set the band goes into the amplitude brush's caret bitmap instead.
    const TPutPixelProc put = MarkerDC ? &tSpectrumGraph::PutPixelGdi : PutPixelProc;
    // With MarkerDC set there is no back surface: pixels go through PutPixelGdi and the height
    // limit comes from the widget.
    plat::Surface* s = MarkerDC ? nullptr : backSurface();
    if (!MarkerDC && (!s || !put))
        return;
    // A caller that already holds the surface lock keeps it; only a lock taken here is released at
    // the end.
    const bool wasLocked = !s || s->isLocked();
    if (!wasLocked && !s->lock(LockedSurfaceDesc))
        return;
    const int surfaceHeight = s ? LockedSurfaceDesc.height : height();
    const int right = std::min<int>(Box3D.Right + 1, int(ColumnTops.size()));
    // The amplitude band lies left of BoxMarginLeft, Width columns wide, one pixel off the margin.
    if (Axis == 4) {
        for (int y = std::min(P1.y(), P2.y()); y <= std::max(P1.y(), P2.y()); ++y)
            for (int j = 0; j < Width; ++j)
                put(BoxMarginLeft - 1 - j, y, Colour);
    } else {
        const BoxAxisEdge& e = Axis == 1 ? Box3D.TimeAxisEdge : Box3D.FreqAxisEdge;
        // On a flat edge the band follows the outline: two pixels below ColumnTops[x]; with Width
        // 2 and ColumnTops[x] = 300 rows 302 and 303 are set.
        if (!e.Steep()) {
            for (int x = std::max<int>(std::min(P1.x(), P2.x()), BoxMarginLeft);
                 x <= std::max(P1.x(), P2.x()) && x < right; ++x)
                for (int j = 0; j < Width; ++j)
                    put(x, ColumnTops[std::size_t(x)] + 2 + j, Colour);
        } else {
            // On a steep edge x is interpolated for each row, and the band is set two pixels off
            // the line on the side StripLeft gives.
            const int y0 = std::min(P1.y(), P2.y()), y1 = std::max(P1.y(), P2.y());
            const QPoint top = P1.y() <= P2.y() ? P1 : P2, bottom = P1.y() <= P2.y() ? P2 : P1;
            for (int y = std::max(y0, 0); y <= y1 && y < surfaceHeight; ++y) {
                const double m = y1 > y0 ? double(y - top.y()) / (bottom.y() - top.y()) : 0;
                const int x = nearest3(top.x() + m * (bottom.x() - top.x()));
                for (int j = 0; j < Width; ++j)
                    put(e.StripLeft() ? x - 2 - j : x + 2 + j, y, Colour);
            }
        }
    }
    if (!wasLocked)
        s->unlock();
}

void tSpectrumGraph::drawXAxis3D()
{
    // Each range span is cut to the visible samples, its ends are mapped onto the time edge and a
    // two-pixel band is drawn there.
    auto span = [&](SampleIndex start, SampleIndex length, std::uint32_t colour) {
        const SampleIndex a = std::max(start, FirstVisible), b = std::min(start + length, FirstVisible + VisibleCount);
        if (b <= a)
            return;
        int x1, y1, x2, y2;
        TimeToScreen3D(double(a), x1, y1);
        TimeToScreen3D(double(b), x2, y2);
        DrawBoxLine(1, {x1, y1}, 2, {x2, y2}, colour);
    };
    ForEachRangeSpan(span);
}

void tSpectrumGraph::DrawXAxis()
{
    if (!Is3D) {
        tBookmSpGraph::DrawXAxis();
        return;
    }
    drawXAxis3D();
}

// Redraws only the marks on the time edge: the old band is cleared in the background colour
// paint3D fills with, then the spans are drawn again and presented.
void tSpectrumGraph::DrawRangeBar()
{
    if (!Is3D) {
        tBookmSpGraph::DrawRangeBar();
        return;
    }
    if (!Box3D.Valid || !CanDraw())
        return;
    // While an unfinished shaded pass holds the back surface nothing is drawn over it.
    if (Refining3D())
        return; // the shaded pass draws the marks as it completes
    // Another graph's outline is put aside while this one draws its marks.
    const tSpectrumGraph* owner = ColumnTopsOwner();
    std::vector<std::int32_t> kept;
    // The outline of another graph is copied and given back afterwards, ownership included, so
    // this graph can draw with its own outline.
    if (owner != this) {
        kept = ColumnTops;
        InitColumnTops();
    }
    const TBoxPoint s = Box3D.Corner(Box3D.TimeAxisEdge.EndCorner ^ 1), e = Box3D.Corner(Box3D.TimeAxisEdge.EndCorner);
    DrawBoxLine(1, {s.x, s.y}, 2, {e.x, e.y}, SurfacePalette[palMenu]);
    drawXAxis3D();
    if (owner != this) {
        ColumnTops = kept;
        columnTopsOwner = const_cast<tSpectrumGraph*>(owner);
    }
    present3D();
}

void tSpectrumGraph::ShowPlainCaret()
{
    if (!Is3D || !Box3D.Valid) {
        tBookmSpGraph::ShowCursorCaret();
        return;
    }
    if (!isActiveWindow() || !IsActiveChild())
        return;
    // The caret stands at the selection's start or end, as CursorAtStart says, and only when that
    // sample is visible.
    const SampleIndex P = SelStart() + (CursorAtStart ? 0 : SelLength());
    if (P < FirstVisible || P > FirstVisible + VisibleCount)
        return;
    int x, y;
    TimeToScreen3D(double(P), x, y);
    // The caret's top is PlotHeight above the time edge point, so it spans the amplitude height.
    plat::Caret::setPos(this, x, y - PlotHeight);
    // When showing fails, the caret is created with PlotHeight and placed and shown again.
    if (!plat::Caret::show(this)) {
        plat::Caret::create(this, 0, PlotHeight);
        plat::Caret::setPos(this, x, y - PlotHeight);
        plat::Caret::show(this);
    }
    CaretHidden = false;
}

void tSpectrumGraph::PlayLine3D(SampleIndex p)
{
    // A surface half way through its shaded pass is not presented, not even one column of it.
    if (!Is3D || !Box3D.Valid || Refining3D() || !CanDraw())
        return;
    // Drawn in XOR, so drawing the same line a second time restores the pixels; only that column
    // is flipped to the screen.
    auto xorLine = [&](int x, int y) {
        plat::GdiCanvas& c = SurfaceCanvas();
        const plat::Pen previous = c.pen();
        c.pen().color = 0x008000;
        c.pen().mode = plat::PenMode::Xor;
        c.pen().style = plat::PenStyle::Solid;
        c.pen().width = 1;
        c.line(x, y - PlotHeight, x, y);
        c.setPen(previous);
        c.release();
        FlipRect({x, y - PlotHeight, x + 1, y});
    };
    // The old line is erased by drawing it again at the stored point; PlayCursorX 0 means no line
    // is up.
    if (PlayCursorX != 0)
        xorLine(PlayCursorX, playY3D_);
    PlayCursorX = 0;
    // For the stop value or a sample outside the view the old line is only erased.
    if (p == kStopPlayLine || p < FirstVisible || p >= FirstVisible + VisibleCount)
        return;
    int x, y;
    TimeToScreen3D(double(p), x, y);
    xorLine(x, y);
    PlayCursorX = x;
    playY3D_ = y;
}

// ---------------------------------------------------------------------------------------------
// Picking

bool tSpectrumGraph::PickSurfacePoint(int X, int Y, float& Fraction, float& Bin, SampleIndex& Sample)
{
    Fraction = 0;
    Bin = 0;
    Sample = 0;
    tSpectrumSpeechEdit* d = Document();
    // The outputs are zeroed first, so a miss returns false with zeros; picking needs a bin for
    // every row.
    if (!Is3D || !Box3D.Valid || !d || d->AnalysisFrames < 1 || RowBins.size() < RowCount)
        return false;
    const int n = d->AnalysisFrames;
    const SampleIndex L = std::max(FirstVisible, d->FramePos[0]);
    const SampleIndex H = std::min(FirstVisible + VisibleCount, d->FramePos[std::size_t(n) - 1]);
    const int dir = Box3D.ColumnDir;
    SampleIndex s = dir < 0 ? H : L;
    const SampleIndex end = dir < 0 ? L : H;
    if (dir > 0 ? s > end : s < end)
        return false;
    const bool harmonic = Content == vmHarmonicPart;
    if (!harmonic && !ColumnSource)
        return false;
    // The walk uses the same column step as the drawing, so the cells and segments tested are
    // those on the screen.
    const SampleIndex step = std::max<SampleIndex>(SamplesPerPixel, 1) * (harmonic ? 1 : kMeshColumns);
    int index = d->FrameIndexAt(s);
    float pos = FramePosition(s, index);
    bool hit = false;
    if (harmonic) {
        UpdateRowStep();
        const std::size_t size = std::size_t(std::max(d->MaxHarm, 0)) + 1;
        // Segments are tested only when their end lies within 3 pixels of X; a hit must lie within
        // 4 pixels (squared 16), and the nearest segment found wins, the later one on a tie.
        double best = 16;
        walkHarmonicRibbons(
            size, s, end, dir, step, pos,
            [&](float* rows, float* vals, float lo, float hi, int& first, int& last) {
                HarmonicPartColumn(rows, vals, lo, hi, first, last);
            },
            [&](SampleIndex at, float& p) { return StepFrame(index, at, dir, end, p); },
            [&](SampleIndex s0, float row0, float val0, SampleIndex s1, float row1, float val1) {
                TBoxPoint a, b;
                ProjectPoint(Box3D.Projection, a.x, a.y, double(s0), row0, val0);
                ProjectPoint(Box3D.Projection, b.x, b.y, double(s1), row1, val1);
                if (std::abs(b.x - X) > 3)
                    return;
                const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
                // t projects the point on the segment, clamped to its ends: a = (10, 10), b = (12,
                // 10), point (11, 13) gives t = 0.5 and distance 9, a hit.
                double t = len2 > 0 ? ((X - a.x) * ex + (Y - a.y) * ey) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double px = a.x + t * ex - X, py = a.y + t * ey - Y;
                const double dist = px * px + py * py;
                if (dist <= best) {
                    best = dist;
                    hit = true;
                    Sample = SampleIndex(std::nearbyint(double(s0) * (1 - t) + t * double(s1)));
                    // Rows are rounded and clamped to the row range before their bins are
                    // interpolated.
                    const auto rowBin = [&](float row) {
                        return RowBins[std::size_t(std::clamp(nearest3(row), 0, int(RowCount) - 1))];
                    };
                    Bin = float(rowBin(row0) * (1 - t) + t * rowBin(row1));
                    Fraction = float(val0 * (1 - t) + t * val1);
                }
            });
        return hit;
    }
    const int rows = RowCount;
    std::vector<float> v0(static_cast<std::size_t>(rows)), v1(static_cast<std::size_t>(rows));
    std::vector<TBoxPoint> p0(static_cast<std::size_t>(rows)), p1(static_cast<std::size_t>(rows));
    auto column = [&](std::vector<float>& v, std::vector<TBoxPoint>& p, SampleIndex at, float a, float b) {
        const auto source = ColumnSource;
        (this->*source)(v.data(), a, b);
        for (int r = 0; r < rows; ++r)
            ProjectPoint(Box3D.Projection, p[std::size_t(r)].x, p[std::size_t(r)].y, double(at), r, v[std::size_t(r)]);
    };
    column(v0, p0, s, pos, pos);
    SampleIndex s0 = s;
    // The drawn edges stand up to a pixel off the exact cell borders, so a point that no cell
    // holds takes the nearest cell within this reach (squared, device pixels).
    constexpr double kEdgeReach2 = 2.25;
    double nearBest = kEdgeReach2;
    bool nearHit = false;
    float nearFraction = 0, nearBin = 0;
    SampleIndex nearSample = 0;
    for (int guard = 0; guard < 1 << 22; ++guard) {
        if (!NextColumnSample(s, end, dir, step))
            break;
        const float prevPos = pos;
        if (StepFrame(index, s, dir, end, pos))
            break;
        column(v1, p1, s, std::min(prevPos, pos), std::max(prevPos, pos));
        for (int k = 1; k < rows; ++k) {
            // The row pair is taken in the same RowDir order as the drawing.
            const int r0 = Box3D.RowDir < 0 ? rows - k : k - 1, r1 = Box3D.RowDir < 0 ? rows - 1 - k : k;
            TBoxPoint P[4];
            int idx[4];
            CellSplitOrder(Box3D.CellSplit, p0[std::size_t(r0)], p1[std::size_t(r0)], p0[std::size_t(r1)],
                           p1[std::size_t(r1)], P, idx);
            float W[3];
            int tri = 0;
            // LocateInCell gives the weights of the triangle holding the point; a later exact cell
            // in the walk replaces an earlier one.
            const bool exact = LocateInCell(X, Y, P, W, &tri) != 0;
            if (!exact) {
                // Once an exact hit exists the near search stops; before that, cells more than 2
                // pixels outside the point's bounds are skipped cheaply.
                if (hit)
                    continue;
                const int reach = 2;
                if (X < std::min({P[0].x, P[1].x, P[2].x, P[3].x}) - reach ||
                    X > std::max({P[0].x, P[1].x, P[2].x, P[3].x}) + reach ||
                    Y < std::min({P[0].y, P[1].y, P[2].y, P[3].y}) - reach ||
                    Y > std::max({P[0].y, P[1].y, P[2].y, P[3].y}) + reach)
                    continue;
                // The cell's distance must not exceed the best so far, starting at kEdgeReach2,
                // 1.5 pixels squared.
                const double d = CellDistance2(X, Y, P, W, &tri);
                if (d > nearBest)
                    continue;
                nearBest = d;
            }
            // Corner k of the cell: 0 (s0, r0), 1 (s, r0), 2 (s0, r1), 3 (s, r1).
            const int which[3] = {tri == 1 ? idx[0] : idx[3], idx[1], idx[2]};
            double smp = 0, bin = 0, frac = 0;
            for (int i = 0; i < 3; ++i) {
                const int c = which[i];
                const SampleIndex cs = (c & 1) ? s : s0;
                const int cr = (c & 2) ? r1 : r0;
                const float cv = (c & 1) ? v1[std::size_t(cr)] : v0[std::size_t(cr)];
                smp += W[i] * double(cs);
                bin += W[i] * RowBins[std::size_t(cr)];
                frac += W[i] * cv;
            }
            if (!exact) {
                nearHit = true;
                nearSample = SampleIndex(std::nearbyint(smp));
                nearBin = float(bin);
                nearFraction = float(frac);
                continue;
            }
            hit = true;
            Sample = SampleIndex(std::nearbyint(smp));
            Bin = float(bin);
            Fraction = float(frac);
        }
        std::swap(v0, v1);
        std::swap(p0, p1);
        s0 = s;
    }
    // A near cell counts only when no cell holds the point exactly.
    if (!hit && nearHit) {
        hit = true;
        Sample = nearSample;
        Bin = nearBin;
        Fraction = nearFraction;
    }
    return hit;
}

} // namespace vx
