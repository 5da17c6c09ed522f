// The bitmap graph: its bitmap follows the control's size, setters only store, scrolling copies
// inclusive rectangles clipped to the bitmap, and it draws the same axes as the surface graph.

#include "plot/xy_graph.h"
#include "plot/xy_graph2.h"

#include <QtTest>

#include <climits>
#include <vector>

using namespace vx;

namespace {

const std::uint32_t kWhite = plat::rgbRef(255, 255, 255);

std::vector<std::uint32_t> pixels(const plat::Surface& s)
{
    std::vector<std::uint32_t> v;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            v.push_back(s.pixel(x, y));
    return v;
}

// Every pixel its own device value, so a misplaced copy shows.
void fillPattern(plat::Surface& s)
{
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            s.setPixel(x, y, s.colorMatch(plat::rgbRef(x * 7, y * 5, x ^ y)));
}

// What ScrollBitmapRect must do, pixel by pixel: the inclusive source rectangle, read before any
// write, lands at (newLeft, top); pixels outside the bitmap on either side are skipped.
std::vector<std::uint32_t> referenceScroll(const plat::Surface& s, int newLeft, const plat::TRect& r)
{
    const std::vector<std::uint32_t> before = pixels(s);
    std::vector<std::uint32_t> after = before;
    const long long w = s.width(), h = s.height();
    for (long long sy = std::max<long long>(r.Top, 0); sy <= std::min<long long>(r.Bottom, h - 1); ++sy)
        for (long long sx = std::max<long long>(r.Left, 0); sx <= std::min<long long>(r.Right, w - 1); ++sx) {
            const long long dx = newLeft + (sx - r.Left), dy = sy;
            if (dx < 0 || dx >= w)
                continue;
            after[dy * w + dx] = before[sy * w + sx];
        }
    return after;
}

class Graph2 : public TxyGraph2 {
public:
    using TxyGraph2::TxyGraph2;
    int resizes = 0;
};

} // namespace

class XyGraph2Test : public QObject {
    Q_OBJECT
private slots:
    void nothingToShowBeforeFirstResize();
    void resizeMakesNewBitmapOfControlSize();
    void settersOnlyStore();
    void scrollBitmapRectMatchesReference_data();
    void scrollBitmapRectMatchesReference();
    void scrollCopiesInclusiveRectangle();
    void yAxisLeavesMarginAndTitleWhereTheyFall();
    void axesDrawnAsOnTheSurfaceGraph();
};

void XyGraph2Test::nothingToShowBeforeFirstResize()
{
    QWidget parent;
    auto* g = new Graph2(&parent);
    QVERIFY(g->Bitmap() == nullptr);
    g->ShowBitmap();
    g->DrawXAxis();
    g->DrawYAxis();
    g->DrawLine(0, 0, 10, 10);
    g->ScrollBitmapRect(0, {0, 0, 10, 10});
    QCOMPARE(g->ShownCount(), 0);
    // A paint before the bitmap exists shows the window colour and nothing else.
    const QImage shot = g->grab().toImage();
    QCOMPARE(shot.size(), QSize(200, 200));
}

void XyGraph2Test::resizeMakesNewBitmapOfControlSize()
{
    QWidget parent;
    parent.resize(400, 300);
    auto* g = new Graph2(&parent);
    g->OnResize = [g] { ++g->resizes; };
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QVERIFY(g->Bitmap());
    QCOMPARE(g->Bitmap()->width(), 200);
    QCOMPARE(g->Bitmap()->height(), 200);
    const int before = g->resizes;
    QVERIFY(before >= 1);

    g->BitmapCanvas().brush().color = kWhite;
    g->BitmapCanvas().fillRect({0, 0, 200, 200});
    g->resize(310, 120);
    QCOMPARE(g->resizes, before + 1);
    QCOMPARE(g->Bitmap()->width(), 310);
    QCOMPARE(g->Bitmap()->height(), 120);
    // The old drawing went with the old bitmap.
    QVERIFY(g->Bitmap()->pixel(5, 5) != g->Bitmap()->colorMatch(kWhite));
}

void XyGraph2Test::settersOnlyStore()
{
    QWidget parent;
    parent.resize(300, 200);
    auto* g = new Graph2(&parent);
    g->resize(300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCoreApplication::processEvents();
    const std::vector<std::uint32_t> before = pixels(*g->Bitmap());
    const int shown = g->ShownCount();

    g->XAxis().SetMin(-5);
    g->XAxis().SetMax(5);
    g->XAxis().SetStepSize(2);
    g->Dimensions().SetLeftMargin(70);
    g->Appearance().SetAxesColor(plat::rgbRef(255, 0, 0));
    QCoreApplication::processEvents();
    QCOMPARE(g->ShownCount(), shown);
    QVERIFY(pixels(*g->Bitmap()) == before);
    // The special rules of the axis engine still hold.
    QVERIFY(!g->XAxis().AutoStepping());
    QCOMPARE(g->XAxis().Min(), -5.0);

    // Drawing and showing are the descendant's explicit steps.
    g->DrawWidth = 300;
    g->DrawHeight = 200;
    g->XAxis().CalcMetrics();
    g->YAxis().CalcMetrics();
    g->DrawXAxis();
    QVERIFY(pixels(*g->Bitmap()) != before);
    g->ShowBitmap();
    QVERIFY(g->ShownCount() > shown);
}

void XyGraph2Test::scrollBitmapRectMatchesReference_data()
{
    QTest::addColumn<int>("newLeft");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bottom");
    // Bitmap 64 x 40.
    QTest::newRow("inside, left") << 2 << 12 << 3 << 40 << 30;
    QTest::newRow("inside, right (overlapping)") << 20 << 10 << 0 << 50 << 39;
    QTest::newRow("touching right and bottom edges") << 0 << 30 << 10 << 63 << 39;
    QTest::newRow("destination touching right edge") << 33 << 0 << 0 << 30 << 39;
    QTest::newRow("source passing right and bottom") << 5 << 40 << 20 << 90 << 70;
    QTest::newRow("destination passing right") << 50 << 0 << 0 << 40 << 39;
    QTest::newRow("source passing left and top") << 10 << -20 << -15 << 20 << 10;
    QTest::newRow("destination passing left") << -25 << 5 << 0 << 50 << 39;
    QTest::newRow("destination wholly left") << -100 << 0 << 0 << 63 << 39;
    QTest::newRow("destination wholly right") << 64 << 0 << 0 << 63 << 39;
    QTest::newRow("source wholly outside") << 0 << 70 << 0 << 80 << 39;
    QTest::newRow("empty (right before left)") << 0 << 20 << 0 << 10 << 39;
    QTest::newRow("single pixel at the corner") << 0 << 63 << 39 << 63 << 39;
    QTest::newRow("edges at the integer limits") << 0 << INT_MIN << INT_MIN << INT_MAX << INT_MAX;
    QTest::newRow("destination at the integer limit") << INT_MAX << 0 << 0 << 63 << 39;
    QTest::newRow("destination at the negative limit") << INT_MIN << 0 << 0 << 63 << 39;
}

void XyGraph2Test::scrollBitmapRectMatchesReference()
{
    QFETCH(int, newLeft);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, right);
    QFETCH(int, bottom);
    QWidget parent;
    auto* g = new Graph2(&parent);
    g->resize(64, 40);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(g->Bitmap()->width(), 64);
    fillPattern(*g->Bitmap());
    const plat::TRect r{left, top, right, bottom};
    const std::vector<std::uint32_t> expected = referenceScroll(*g->Bitmap(), newLeft, r);
    g->ScrollBitmapRect(newLeft, r);
    QVERIFY(pixels(*g->Bitmap()) == expected);
}

void XyGraph2Test::scrollCopiesInclusiveRectangle()
{
    // (10, 0, 19, 9) is a 10 x 10 block: column 19 and row 9 move too, column 20 and row 10 do not.
    QWidget parent;
    auto* g = new Graph2(&parent);
    g->resize(40, 20);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    plat::Surface& s = *g->Bitmap();
    fillPattern(s);
    const std::uint32_t at19_9 = s.pixel(19, 9), at20_9 = s.pixel(20, 9), at19_10 = s.pixel(19, 10);
    const std::uint32_t below = s.pixel(9, 10);
    g->ScrollBitmapRect(0, {10, 0, 19, 9});
    QCOMPARE(s.pixel(9, 9), at19_9);
    QVERIFY(s.pixel(10, 9) != at20_9);
    QCOMPARE(s.pixel(9, 10), below);
    QVERIFY(s.pixel(9, 10) != at19_10);
}

void XyGraph2Test::yAxisLeavesMarginAndTitleWhereTheyFall()
{
    QWidget parent;
    auto* g = new Graph2(&parent);
    g->resize(300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    g->DrawWidth = 300;
    g->DrawHeight = 200;
    g->Dimensions().SetLeftMargin(12); // far too narrow for labels and title
    g->YAxis().SetMin(-1000);
    g->YAxis().SetMax(1000);
    g->YAxis().SetTitle("Amplitude");
    const std::uint32_t marker = g->Bitmap()->colorMatch(plat::rgbRef(0, 200, 0));
    g->Bitmap()->fill(marker);
    g->XAxis().CalcMetrics();
    g->YAxis().CalcMetrics();
    g->DrawYAxis();
    QCOMPARE(g->Dimensions().LeftMargin(), std::uint16_t(12));
    // No strip is filled: the corner above the plot keeps what was there.
    QCOMPARE(g->Bitmap()->pixel(1, 1), marker);
    QCOMPARE(g->Bitmap()->pixel(11, 2), marker);
}

void XyGraph2Test::axesDrawnAsOnTheSurfaceGraph()
{
    // One routine draws the axes of both controls: with the same settings on the same size, the
    // x axis under the plot comes out the same on the bitmap as on the surface.
    QWidget parent;
    parent.resize(800, 300);
    auto* surface = new TxyGraph(&parent);
    auto* bitmap = new Graph2(&parent);
    surface->setGeometry(0, 0, 360, 240);
    bitmap->setGeometry(400, 0, 360, 240);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCoreApplication::processEvents();
    QCOMPARE(surface->backSurface()->format(), bitmap->Bitmap()->format());

    for (AxisGraph* g : {static_cast<AxisGraph*>(surface), static_cast<AxisGraph*>(bitmap)}) {
        g->DrawWidth = 360;
        g->DrawHeight = 240;
        g->Dimensions().SetLeftMargin(60);
        g->XAxis().SetMin(0);
        g->XAxis().SetMax(2.5);
        g->XAxis().SetAutoStepping(true);
        g->XAxis().SetTitle("Time, s");
        g->YAxis().SetMin(-1);
        g->YAxis().SetMax(1);
        g->XAxis().CalcMetrics();
        g->YAxis().CalcMetrics();
    }
    for (plat::Surface* s : {surface->backSurface(), bitmap->Bitmap()})
        s->fill(s->colorMatch(kWhite));
    surface->DrawXAxis();
    bitmap->DrawXAxis();
    const plat::Surface& a = *surface->backSurface();
    const plat::Surface& b = *bitmap->Bitmap();
    int black = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) {
            QCOMPARE(b.pixel(x, y), a.pixel(x, y));
            black += a.pixel(x, y) == a.colorMatch(0);
        }
    QVERIFY(black > 100); // ticks, labels, line and title were drawn
}

QTEST_MAIN(XyGraph2Test)
#include "xy_graph2_test.moc"
