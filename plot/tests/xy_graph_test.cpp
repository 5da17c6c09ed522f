// The surface graph driven as a user would: real widgets, mouse drags, pixels read back.

#include "platform/cursor_table.h"
#include "plot/xy_graph.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vx;

namespace {

// Text is smoothed: a pixel counts as red text when it is at least half way from grey to red.
bool reddish(std::uint32_t ref)
{
    // The red channel is in the low byte and blue in the third. Worked values: pure red gives 255
    // and counts; (255, 127, 127) gives 128 and counts; (255, 128, 128) gives 127 and does not;
    // any grey gives 0.
    const int r = ref & 0xFF, g = (ref >> 8) & 0xFF, b = (ref >> 16) & 0xFF;
    return r - std::max(g, b) >= 128;
}

const std::uint32_t kWhite = plat::rgbRef(255, 255, 255);

// A descendant as the editor graphs are: fills the margins and the plot, lays the axes out,
// draws a curve and presents the surface.
class TestGraph : public TxyGraph {
public:
    using TxyGraph::TxyGraph;
    // Counts every call, including calls that return early because CanDraw() is false.
    int paints = 0;
    bool drawCurve = false;

    // Paints in at most two passes. If DrawYAxis changes the left margin on the first pass, the
    // margins, plot area and axes are laid out again with the new margin. The second pass always
    // goes on to the x axis.
    void Paint() override
    {
        ++paints;
        // Without drawing, the canvas is neither released nor flipped.
        if (!CanDraw())
            return;
        for (int pass = 0; pass < 2; ++pass) {
            const std::uint16_t margin = Dimensions().LeftMargin();
            // The drawing size is taken from the widget on each pass and narrowed to 16 bits.
            DrawWidth = static_cast<std::uint16_t>(width());
            DrawHeight = static_cast<std::uint16_t>(height());
            plat::GdiCanvas& c = SurfaceCanvas();
            c.brush().style = plat::BrushStyle::Solid;
            c.brush().color = Appearance().MarginColor();
            c.fillRect({0, 0, width(), height()});
            const auto& d = Dimensions();
            c.brush().color = kWhite;
            // The plot area is given by its corners: left and top margins, then width and height
            // less the right and bottom margins.
            c.fillRect({d.LeftMargin(), d.TopMargin(), DrawWidth - d.RightMargin(), DrawHeight - d.BottomMargin()});
            // Both axes' metrics are computed before either axis is drawn, as the draw routines
            // use them.
            XAxis().CalcMetrics();
            YAxis().CalcMetrics();
            DrawYAxis();
            if (Dimensions().LeftMargin() != margin && pass == 0)
                continue; // lay out again
            DrawXAxis();
            if (drawCurve) {
                c.pen().color = plat::rgbRef(0, 0, 160);
                c.pen().mode = plat::PenMode::Copy;
                c.pen().style = plat::PenStyle::Solid;
                const int steps = 200;
                for (int i = 0; i < steps; ++i) {
                    // The span Min..Max is cut into 200 equal parts. 6.283 is close to 2π, so with
                    // x over 0..2 the curve shows two periods of amplitude 0.8.
                    const double t0 = XAxis().Min() + (XAxis().Max() - XAxis().Min()) * i / steps;
                    const double t1 = XAxis().Min() + (XAxis().Max() - XAxis().Min()) * (i + 1) / steps;
                    DrawLine(XToPixel(t0), YToPixel(0.8 * std::sin(6.283 * t0)), XToPixel(t1),
                             YToPixel(0.8 * std::sin(6.283 * t1)));
                }
            }
            break;
        }
        // The canvas is released before Flip presents the back surface.
        SurfaceCanvas().release();
        Flip();
    }
};

// Row-major, index y * width + x; moveSurfaceRectExcludesRightAndBottom relies on this layout.
std::vector<std::uint32_t> snapshot(const plat::Surface& s)
{
    std::vector<std::uint32_t> v;
    v.reserve(static_cast<std::size_t>(s.width()) * s.height());
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            v.push_back(s.pixel(x, y));
    return v;
}

// Parent and graph get the same size and axes of 0..100 by -1..1. Plotting is switched on only
// after the window is exposed; from then on, setters repaint.
struct Graph {
    QWidget parent;
    TestGraph* g;
    explicit Graph(int w = 320, int h = 240)
    {
        parent.resize(w, h);
        g = new TestGraph(&parent);
        g->resize(w, h);
        g->XAxis().SetMin(0);
        g->XAxis().SetMax(100);
        g->YAxis().SetMin(-1);
        g->YAxis().SetMax(1);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        g->SetPlotting(true);
    }
};

// Press, a move to the midpoint, a move to the end, then release. The default Shift makes it a
// zoom band.
void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::ShiftModifier)
{
    QTest::mousePress(w, Qt::LeftButton, mods, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

} // namespace

class XyGraphTest : public QObject {
    Q_OBJECT
private slots:
    // Loads the graph cursors once; the band test expects the zoom cursor's hot spot (3, 3).
    void initTestCase() { LoadGraphCursors(); }
    void propertyWritesRepaintWhilePlotting();
    void bandZoomsToItsValues();
    void thinBandRestores_data();
    void thinBandRestores();
    void shiftClickReturnsToAxesBeforeFirstBand();
    void savedAutoSizingIsRestored();
    void bandNarrowerThanThousandthIsWidened();
    void shiftCtrlAlsoStartsBand();
    void plainDragDoesNotZoom();
    void xorBandDrawnTwiceLeavesSurface_data();
    void xorBandDrawnTwiceLeavesSurface();
    void rotatedTitleSitsAtLeftEdge_data();
    void rotatedTitleSitsAtLeftEdge();
    void marginCorrectionCannotWrap();
    void invalidAxisShowsAxisError();
    void controlSmallerThanMarginsPaintsSafely();
    void moveSurfaceRectExcludesRightAndBottom();
    void flipRectPresentsOnlyItsRectangle();
    void graphCursorsHaveTheirHotSpots();
    void screenshotOfAGraph();
};

// Before plotting, a setter does not paint. Turning plotting on paints once; setting it again
// unchanged does not. The three writes that follow add three paints (1 → 4), including
// SetMinSteps(0), which is refused. A write that changes nothing adds none.
void XyGraphTest::propertyWritesRepaintWhilePlotting()
{
    QWidget parent;
    auto* g = new TestGraph(&parent);
    QCOMPARE(g->width(), 200);
    QVERIFY(!g->Plotting());
    g->XAxis().SetMax(5);
    QCOMPARE(g->paints, 0);
    g->SetPlotting(true);
    QCOMPARE(g->paints, 1);
    g->SetPlotting(true); // unchanged: no paint
    QCOMPARE(g->paints, 1);
    g->XAxis().SetMax(6);
    g->Dimensions().SetTopMargin(20);
    g->Appearance().SetMinSteps(0); // refused, still repaints
    QCOMPARE(g->paints, 4);
    g->XAxis().SetMax(6); // unchanged
    QCOMPARE(g->paints, 4);
}

void XyGraphTest::bandZoomsToItsValues()
{
    Graph t;
    TestGraph* g = t.g;
    // The values are read before the drag, because the zoom changes the mapping. Pixel rows grow
    // downward, so the lower row 150 gives the new y Min and row 70 gives the new y Max.
    const double x1 = g->PixelToX(60), x2 = g->PixelToX(160), y1 = g->PixelToY(150), y2 = g->PixelToY(70);
    const int paints = g->paints;
    QTest::mousePress(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(60, 70));
    QVERIFY(g->Zooming);
    QCOMPARE(g->cursor().hotSpot(), QPoint(3, 3));
    QTest::mouseMove(g, QPoint(100, 100));
    QTest::mouseMove(g, QPoint(160, 150));
    // During the drag the band spans the press point and the latest move.
    QCOMPARE(g->BandRect, (plat::TRect{60, 70, 160, 150}));
    QTest::mouseRelease(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(160, 150));
    QVERIFY(!g->Zooming);
    QVERIFY(g->BandRect.isEmpty());
    QVERIFY(g->AxesSaved);
    // The zoom cursor is gone after release: the widget no longer has a cursor of its own.
    QVERIFY(!g->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(g->XAxis().Min(), x1);
    QCOMPARE(g->XAxis().Max(), x2);
    QCOMPARE(g->YAxis().Min(), y1);
    QCOMPARE(g->YAxis().Max(), y2);
    QVERIFY(!g->XAxis().AutoSizing());
    QCOMPARE(g->paints, paints + 1); // one repaint for the whole change
    // The pen is back to black copy for the descendant's drawing.
    QCOMPARE(g->SurfaceCanvas().pen().mode, plat::PenMode::Copy);
    // 0 is black in this colour form.
    QCOMPARE(g->SurfaceCanvas().pen().color, 0u);
}

void XyGraphTest::thinBandRestores_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("zooms");
    // A band 4 pixels thin in either direction, either way round, and a bare click all leave the
    // axes as they were; 5 x 5 is enough to zoom.
    QTest::newRow("4 wide") << 4 << 60 << false;
    QTest::newRow("4 high") << 60 << 4 << false;
    QTest::newRow("4 wide leftward") << -4 << -60 << false;
    QTest::newRow("5 x 5") << 5 << 5 << true;
    QTest::newRow("click") << 0 << 0 << false;
}

void XyGraphTest::thinBandRestores()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, zooms);
    Graph t;
    TestGraph* g = t.g;
    drag(g, QPoint(150, 100), QPoint(150 + dx, 100 + dy));
    QCOMPARE(g->AxesSaved, zooms);
    // A zoom shows up as any change to the x range from 0..100.
    QCOMPARE(g->XAxis().Min() != 0 || g->XAxis().Max() != 100, zooms);
    if (!zooms) {
        QCOMPARE(g->YAxis().Min(), -1.0);
        QCOMPARE(g->YAxis().Max(), 1.0);
    }
}

// The second band zooms inside the first. A shift-click (press and release with no move) restores
// the axes saved before the first band, not the second, and clears AxesSaved.
void XyGraphTest::shiftClickReturnsToAxesBeforeFirstBand()
{
    Graph t;
    TestGraph* g = t.g;
    drag(g, QPoint(60, 40), QPoint(200, 160));
    const double firstMin = g->XAxis().Min();
    drag(g, QPoint(100, 60), QPoint(180, 120));
    QVERIFY(g->XAxis().Min() > firstMin); // the second band zooms relative to the first
    QVERIFY(g->XAxis().Max() - g->XAxis().Min() < 100);
    QTest::mouseClick(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(120, 100));
    QVERIFY(!g->AxesSaved);
    QCOMPARE(g->XAxis().Min(), 0.0);
    QCOMPARE(g->XAxis().Max(), 100.0);
    QCOMPARE(g->YAxis().Min(), -1.0);
    QCOMPARE(g->YAxis().Max(), 1.0);
}

// Auto-sizing on x is turned off by the zoom and stored in SavedAxes, so the restore turns it back
// on; y, which was off, stays off.
void XyGraphTest::savedAutoSizingIsRestored()
{
    Graph t;
    TestGraph* g = t.g;
    g->XAxis().SetAutoSizing(true);
    drag(g, QPoint(60, 40), QPoint(200, 160));
    QVERIFY(!g->XAxis().AutoSizing());
    QVERIFY(g->SavedAxes.XAutoSizing);
    QTest::mouseClick(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(120, 100));
    QVERIFY(g->XAxis().AutoSizing());
    QVERIFY(!g->YAxis().AutoSizing());
    QCOMPARE(g->YAxis().Min(), -1.0);
}

// The first band saves axes of 0..1000. After narrowing x to 10..10.05, a 10-pixel band would span
// far less than a thousandth of the saved range, so the test expects x to become left..left + 1
// while y, about 100 pixels over a range of 1, keeps its band.
void XyGraphTest::bandNarrowerThanThousandthIsWidened()
{
    Graph t;
    TestGraph* g = t.g;
    g->XAxis().SetMax(1000); // the series starts from 0 .. 1000
    drag(g, QPoint(60, 40), QPoint(200, 160));
    // Zoomed far in: a 10-pixel band now spans much less than 1 (a thousandth of 1000).
    g->XAxis().SetMin(10);
    g->XAxis().SetMax(10.05);
    g->YAxis().SetMin(0);
    g->YAxis().SetMax(1);
    const double left = g->PixelToX(100);
    drag(g, QPoint(100, 50), QPoint(110, 150));
    QCOMPARE(g->XAxis().Min(), left);
    QCOMPARE(g->XAxis().Max(), left + 1.0);
    QVERIFY(g->YAxis().Max() - g->YAxis().Min() > 0.5); // y was wide enough: kept
}

void XyGraphTest::shiftCtrlAlsoStartsBand()
{
    Graph t;
    TestGraph* g = t.g;
    drag(g, QPoint(60, 40), QPoint(200, 160), Qt::ShiftModifier | Qt::ControlModifier);
    QVERIFY(g->AxesSaved);
    QVERIFY(g->XAxis().Min() > 0);
}

void XyGraphTest::plainDragDoesNotZoom()
{
    Graph t;
    TestGraph* g = t.g;
    // Without Shift a drag does not zoom, and neither does a Shift press with the right button.
    drag(g, QPoint(60, 40), QPoint(200, 160), Qt::NoModifier);
    QVERIFY(!g->AxesSaved);
    QCOMPARE(g->XAxis().Max(), 100.0);
    QTest::mousePress(g, Qt::RightButton, Qt::ShiftModifier, QPoint(60, 40));
    QVERIFY(!g->Zooming);
    QTest::mouseRelease(g, Qt::RightButton, Qt::ShiftModifier, QPoint(60, 40));
}

void XyGraphTest::xorBandDrawnTwiceLeavesSurface_data()
{
    // The variable is set only while Graph is built and unset right after, so only that control's
    // surface takes the given depth.
    QTest::addColumn<QByteArray>("bpp");
    for (const char* b : {"16", "15", "12", "24", "32"})
        QTest::newRow(b) << QByteArray(b);
}

void XyGraphTest::xorBandDrawnTwiceLeavesSurface()
{
    QFETCH(QByteArray, bpp);
    qputenv("VX_DISPLAY_BPP", bpp);
    Graph t;
    qunsetenv("VX_DISPLAY_BPP");
    TestGraph* g = t.g;
    g->drawCurve = true;
    // Painting the curve by hand gives the band more than one background colour to pass over.
    g->Paint();
    const auto before = snapshot(*g->backSurface());
    QTest::mousePress(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 40));
    QTest::mouseMove(g, QPoint(180, 150));
    QVERIFY(snapshot(*g->backSurface()) != before);
    // The front image shows the band too.
    QVERIFY(g->frontImage().pixelColor(50, 40) != g->frontImage().pixelColor(50, 39) ||
            g->frontImage().pixelColor(50, 41) != g->frontImage().pixelColor(51, 41));
    // Moving the mouse draws the old band again to remove it, then draws the new one. Drawing
    // BandRect once more with the canvas pen, which is still in its band mode during the drag,
    // must leave the surface as it was before the press.
    QTest::mouseMove(g, QPoint(90, 100)); // the old band goes, the new one comes
    g->SurfaceCanvas().rectangle(g->BandRect); // and drawn once more goes too
    QVERIFY(snapshot(*g->backSurface()) == before);
    QTest::mouseRelease(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(90, 100));
}

void XyGraphTest::rotatedTitleSitsAtLeftEdge_data()
{
    // Title font heights are negative here; a margin of 40 with the default height is expected to
    // need no change.
    QTest::addColumn<int>("startMargin");
    QTest::addColumn<int>("titleHeight");
    QTest::newRow("margin too small") << 10 << -14;
    QTest::newRow("margin too large") << 120 << -14;
    QTest::newRow("default margin, default font") << 40 << -9;
}

void XyGraphTest::rotatedTitleSitsAtLeftEdge()
{
    QFETCH(int, startMargin);
    QFETCH(int, titleHeight);
    Graph t;
    TestGraph* g = t.g;
    FontSpec title = g->Appearance().TitleFont();
    title.Height = titleHeight;
    title.Color = plat::rgbRef(255, 0, 0);
    g->Appearance().SetTitleFont(title);
    g->YAxis().SetTitle("Amplitude");
    // With plotting on, this write paints once.
    g->Dimensions().SetLeftMargin(static_cast<std::uint16_t>(startMargin)); // paints once

    // Paint once by hand and look where the title landed.
    g->Paint();
    const int margin = g->Dimensions().LeftMargin();
    // Every start margin other than 40 is expected to be corrected by the paint.
    QVERIFY(margin != startMargin || startMargin == 40);
    const plat::Surface& s = *g->backSurface();
    // The title is rotated, so its width on the screen is the height of its text cell; its red
    // columns must lie within 0..cell-1.
    const int cell = plat::GdiCanvas::textExtent(
                         [&] {
                             plat::LogFont lf = toLogFont(title);
                             return lf;
                         }(),
                         "Amplitude")
                         .height();
    int minX = 1 << 20, maxX = -1;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < margin; ++x)
            if (reddish(g->SurfaceCanvas().pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    QVERIFY2(maxX >= 0, "title drawn");
    QVERIFY2(minX >= 0 && maxX < cell,
             qPrintable(QString("title columns %1..%2, cell %3").arg(minX).arg(maxX).arg(cell)));
    // A second paint needs no correction and draws the same picture.
    const auto first = snapshot(s);
    // A second paint leaves the margin where the first put it and repeats the picture exactly.
    g->Paint();
    QCOMPARE(int(g->Dimensions().LeftMargin()), margin);
    QVERIFY(snapshot(*g->backSurface()) == first);
}

void XyGraphTest::marginCorrectionCannotWrap()
{
    Graph t;
    TestGraph* g = t.g;
    g->YAxis().SetTitle("Level");
    // With the y axis at the maximum side, the title lands far right, so shrinking the margin to
    // fit it would ask for a negative value.
    g->YAxis().SetOffsetType(ao_Maximum); // y axis at the right: the title lands far right
    g->Dimensions().SetLeftMargin(10);
    // The margin is an unsigned 16-bit value; the correction stops at 0 both on the setter's
    // repaint and on a later paint.
    QCOMPARE(int(g->Dimensions().LeftMargin()), 0);
    g->Paint();
    QCOMPARE(int(g->Dimensions().LeftMargin()), 0);
}

// An x axis with Min = Max draws "Axis error" in the title font where its title would be, centred
// under the plot, and no ticks, labels or line: the same pixels as a valid axis titled so that
// draws no ticks.
void XyGraphTest::invalidAxisShowsAxisError()
{
    const std::uint32_t green = plat::rgbRef(0, 255, 0), red = plat::rgbRef(255, 0, 0);
    auto setUp = [&](TestGraph* g) {
        g->Appearance().SetAxesColor(green);
        FontSpec f = g->Appearance().TitleFont();
        f.Color = red;
        g->Appearance().SetTitleFont(f);
        g->Appearance().SetShowGraphLabels(false);
    };
    Graph bad, titled;
    setUp(bad.g);
    setUp(titled.g);
    // With Min still 0, Max 0 makes Min equal Max, an invalid axis.
    bad.g->XAxis().SetMax(0);
    QVERIFY(!bad.g->XAxis().Valid());
    titled.g->XAxis().SetTitle("Axis error");
    titled.g->Appearance().SetShowTicks(false);
    bad.g->Paint();
    titled.g->Paint();

    // The row of y Min is the x axis line; only rows below it are searched.
    const int y0 = bad.g->YToPixel(bad.g->YAxis().Min());
    QCOMPARE(titled.g->YToPixel(titled.g->YAxis().Min()), y0);
    auto below = [&](TestGraph* g, std::uint32_t colour, int fromX) {
        std::vector<QPoint> found;
        for (int y = y0 + 1; y < g->height(); ++y)
            for (int x = fromX; x < g->width(); ++x) {
                const std::uint32_t p = g->SurfaceCanvas().pixel(x, y);
                // Text is smoothed, so red is matched loosely; the axes colour must match exactly.
                if (colour == red ? reddish(p) : p == colour)
                    found.push_back(QPoint(x, y));
            }
        return found;
    };
    const int left = bad.g->Dimensions().LeftMargin();
    // Starting two columns right of the left margin skips the y axis.
    QVERIFY(below(bad.g, green, left + 2).empty()); // no ticks, labels or line
    const std::vector<QPoint> text = below(bad.g, red, 0);
    QVERIFY(text.size() > 10);
    QVERIFY(text == below(titled.g, red, 0));
    int minX = text.front().x(), maxX = minX;
    for (const QPoint& p : text) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
    }
    // The centre of the plot area between the left and right margins; the text's midpoint may miss
    // it by up to 3 pixels.
    const int centre = left + (bad.g->width() - left - bad.g->Dimensions().RightMargin()) / 2;
    QVERIFY2(std::abs((minX + maxX) / 2 - centre) <= 3,
             qPrintable(QStringLiteral("text %1..%2, plot centre %3").arg(minX).arg(maxX).arg(centre)));
}

void XyGraphTest::controlSmallerThanMarginsPaintsSafely()
{
    // A 30 x 20 control is smaller than its margins. The test expects a valid axis with zero scale
    // and finite values, and a drag across it must not fail.
    Graph t(30, 20);
    TestGraph* g = t.g;
    g->XAxis().SetAutoStepping(true);
    g->YAxis().SetAutoStepping(true);
    g->YAxis().SetTitle("Amplitude");
    g->XAxis().SetTitle("Time");
    g->Paint();
    QVERIFY(g->XAxis().Valid());
    QCOMPARE(g->XAxis().Scale(), 0.0);
    QVERIFY(std::isfinite(g->XAxis().StepSize()));
    QVERIFY(std::isfinite(g->PixelToX(5)));
    drag(g, QPoint(2, 2), QPoint(25, 18));
}

void XyGraphTest::moveSurfaceRectExcludesRightAndBottom()
{
    Graph t;
    TestGraph* g = t.g;
    g->SetPlotting(false);
    plat::Surface& s = *g->backSurface();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            s.setPixel(x, y, s.colorMatch(plat::rgbRef(x * 4, y * 6, 7)));
    const auto before = snapshot(s);
    // Right and bottom are excluded: columns 10..18 and rows 0..8 land at x 30..38, so each copied
    // pixel comes from 20 columns to its left.
    g->MoveSurfaceRect(30, {10, 0, 19, 9});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool copied = x >= 30 && x < 39 && y < 9;
            const auto want = copied ? before[y * s.width() + x - 20] : before[y * s.width() + x];
            QVERIFY2(s.pixel(x, y) == want, qPrintable(QString("at %1,%2").arg(x).arg(y)));
        }
    // Overlapping scroll to the left, as the time-axis graph does.
    g->MoveSurfaceRect(5, {10, 0, 50, 30});
    QCOMPARE(s.pixel(5, 3), before[3 * s.width() + 10]);
    QCOMPARE(s.pixel(44, 3), before[3 * s.width() + 49]);
}

void XyGraphTest::flipRectPresentsOnlyItsRectangle()
{
    Graph t;
    TestGraph* g = t.g;
    g->SurfaceCanvas().brush().color = plat::rgbRef(0, 0, 255);
    g->SurfaceCanvas().brush().style = plat::BrushStyle::Solid;
    g->SurfaceCanvas().fillRect({0, 0, g->width(), g->height()});
    // Right and bottom are exclusive, so only column 100, rows 50..149, reaches the front image.
    g->FlipRect({100, 50, 101, 150}); // a column, as the play line is shown
    QCOMPARE(QColor(g->frontImage().pixelColor(100, 60)), QColor(Qt::blue));
    QVERIFY(QColor(g->frontImage().pixelColor(101, 60)) != QColor(Qt::blue));
    QVERIFY(QColor(g->frontImage().pixelColor(100, 150)) != QColor(Qt::blue));
    // The widget itself paints the presented pixel.
    QCOMPARE(g->grab().toImage().pixelColor(100, 60), QColor(Qt::blue));
}

void XyGraphTest::graphCursorsHaveTheirHotSpots()
{
    // The hot spots the graphs were designed for, written out here rather than read back from the
    // table the cursors were made from.
    const QPoint designed[12] = {{3, 3},   {12, 24}, {12, 24}, {7, 4},  {16, 15}, {16, 15},
                                 {16, 15}, {12, 1},  {31, 17}, {1, 17}, {15, 15}, {17, 9}};
    for (int i = 1; i <= 12; ++i) {
        QVERIFY(plat::CursorTable::has(i));
        const QCursor c = plat::CursorTable::get(i);
        QCOMPARE(c.shape(), Qt::BitmapCursor);
        QCOMPARE(c.hotSpot(), designed[i - 1]);
        QCOMPARE(c.bitmap().size(), QSize(32, 32));
        QVERIFY(!c.mask().toImage().isNull());
    }
    QCOMPARE(QString(GraphCursorTable[0].resource), QString("CRZOOM"));
    QCOMPARE(QString(GraphCursorTable[11].resource), QString("CRSELHARM"));
}

void XyGraphTest::screenshotOfAGraph()
{
    // Plotting is off while the setters run, so they paint nothing; turning it on paints once with
    // all of them in place.
    Graph t(480, 320);
    TestGraph* g = t.g;
    g->SetPlotting(false);
    g->drawCurve = true;
    g->XAxis().SetMin(0);
    g->XAxis().SetMax(2);
    g->XAxis().SetAutoStepping(true);
    g->YAxis().SetAutoStepping(true);
    g->XAxis().SetTitle("Time (s)");
    g->YAxis().SetTitle("Amplitude");
    g->SetPlotting(true);
    const QImage shot = g->grab().toImage();
    QCOMPARE(shot.size(), QSize(480, 320));
    // The image is written only when the variable names a directory.
    const QString dir = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(shot.save(QDir(dir).filePath("xy_graph.png")));
    // Labels under the plot and left of it, in the axes colour (black).
    auto blackIn = [&](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(shot.pixel(x, y)) < 96; // smoothed text: dark enough to read
        return n;
    };
    // The first pixel row below the plot area, where the x labels start.
    const int bottom = 320 - g->Dimensions().BottomMargin();
    QVERIFY(blackIn(QRect(g->Dimensions().LeftMargin(), bottom + 5, 400, 30)) > 40);
    QVERIFY(blackIn(QRect(0, 30, g->Dimensions().LeftMargin() - 5, 240)) > 40);
}

QTEST_MAIN(XyGraphTest)
#include "xy_graph_test.moc"
