// The time-axis graph on a screen of a given pixel ratio (ctest runs this program at 100 % and,
// with QT_SCALE_FACTOR=2, at 200 %): the back surface is in device pixels and reaches the screen
// unscaled, the caret and the play line are one widget pixel wide, and the mouse lands on the
// device column under it.

#include "editor/bookm_sp_graph.h"
#include "editor/pixel_kit.h"
#include "editor/tests/graph_test_window.h"
#include "engine/main_window_link.h"
#include "platform/caret.h"
#include "platform/cursor_clip.h"

#include "editor/tests/expected_ratio.h"

#include <QtTest>

#include <cmath>
#include <memory>

using namespace vx;
using namespace vx::test;

namespace {

// The ratio the run was started for.
QImage rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// Device columns in which row y of two equally sized images differ.
std::vector<int> differingColumns(const QImage& a, const QImage& b, int y)
{
    std::vector<int> cols;
    for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y))
            cols.push_back(x);
    return cols;
}

} // namespace

class PixelRatioTest : public QObject {
    Q_OBJECT

    PlainMainWindow main;
    ScopedMainWindow mainLink{&main};
    std::unique_ptr<GraphTestWindow> w;
    WaveGraph* g = nullptr;
    qreal r = 1;

    // A document of 20000 samples, zoomed in to one sample per device column.
    void open()
    {
        w = std::make_unique<GraphTestWindow>(sineSamples(20000, 400), 600, 320);
        main.Children = {w.get()};
        main.Active = w.get();
        g = w->graph;
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        r = g->pixelRatio();
        g->SetXRange(1000, g->Columns());
        g->SetPlotting(true);
        QCOMPARE(g->SamplesPerPixel, 1);
        QCOMPARE(g->FirstVisible, 1000);
    }

    // A left click at a point in widget coordinates, which may fall between two of them.
    void clickAt(QPointF p)
    {
        const QPointF global = g->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(g, &release);
    }

private slots:
    void cleanup()
    {
        main.Children.clear();
        main.Active = nullptr;
        w.reset();
        plat::CursorClip::release();
    }

    void runsAtTheRatioAsked()
    {
        open();
        QCOMPARE(r, vxtest::ExpectedPixelRatio());
    }

    // Sharp: the widget on the screen is the back surface pixel for pixel.
    void surfaceReachesTheScreenUnscaled()
    {
        open();
        const plat::Surface& s = *g->backSurface();
        QCOMPARE(s.width(), int(std::ceil(g->width() * r)));
        QCOMPARE(s.height(), int(std::ceil(g->height() * r)));
        QCOMPARE(int(g->DrawWidth), s.width());
        plat::Caret::destroy(); // the grab is compared without the caret over it
        const QImage shot = rgb(g->grab().toImage());
        QCOMPARE(shot.size(), QSize(s.width(), s.height()));
        QVERIFY(shot == rgb(g->frontImage()));
    }

    // Click at a widget point: the device column under it is the cursor's column, and with one
    // sample per column its sample is the column's.
    void clickLandsOnTheSampleUnderTheMouse_data()
    {
        QTest::addColumn<double>("x");
        QTest::newRow("whole widget pixel") << 150.0;
        QTest::newRow("half a widget pixel on") << 150.5;
        QTest::newRow("near the plot's right end") << 420.25;
    }
    void clickLandsOnTheSampleUnderTheMouse()
    {
        QFETCH(double, x);
        open();
        const double y = (g->PlotTop + g->PlotBottom) / 2.0 / r;
        clickAt(QPointF(x, y));
        const int column = int(std::floor(x * r));
        QVERIFY(column > g->PlotLeft && column < g->PlotRight);
        QCOMPARE(g->SelLength(), 0);
        QCOMPARE(g->SelStart(), 1000 + (column - g->Dimensions().LeftMargin())); // the axis column shows the first
        QCOMPARE(g->ColumnOf(g->SelStart(), g->PlotLeft), column);

        // The caret covers that column and is a whole widget pixel wide.
        QVERIFY(plat::Caret::visible());
        QCOMPARE(plat::Caret::owner(), static_cast<QWidget*>(g));
        const QRectF caret(QPointF(plat::Caret::pos()) * r, QSizeF(plat::Caret::size()) * r);
        QVERIFY2(
            caret.left() <= column && column + 1 <= caret.right(),
            qPrintable(QStringLiteral("caret %1..%2, column %3").arg(caret.left()).arg(caret.right()).arg(column)));
        QVERIFY(caret.width() >= std::max<qreal>(r, 1));

        // On the screen: the inverted columns are the caret's, the clicked one among them.
        const QImage shot = rgb(g->grab().toImage());
        const std::vector<int> inverted = differingColumns(shot, rgb(g->frontImage()), int(y * r));
        QVERIFY(!inverted.empty());
        QCOMPARE(int(inverted.size()), int(std::lround(caret.width())));
        QVERIFY(inverted.front() <= column && column <= inverted.back());
        QCOMPARE(inverted.back() - inverted.front() + 1, int(inverted.size()));
    }

    // The play line is as wide as the caret, in the played sample's column, and its erasure
    // restores every pixel.
    void playLineIsOneWidgetPixelWide()
    {
        open();
        const QImage before = g->backSurface()->image().copy();
        const SampleIndex sample = 1000 + 77;
        g->ShowPlayPosition(nullptr, sample * 2); // positions in bytes of 16-bit frames
        const int column = g->PlotLeft + 77;
        QCOMPARE(g->PlayCursorX, column);
        const int row = (g->PlotTop + g->PlotBottom) / 2;
        const std::vector<int> lit = differingColumns(g->backSurface()->image(), before, row);
        QCOMPARE(int(lit.size()), int(std::lround(std::max<qreal>(r, 1))));
        QCOMPARE(lit.front(), column);
        QCOMPARE(lit.back(), column + int(lit.size()) - 1);
        // Presented at once.
        QVERIFY(differingColumns(rgb(g->frontImage()), rgb(before), row) == lit);

        g->ShowPlayPosition(nullptr, tSpGraph::kStopPlayLine);
        QVERIFY(g->backSurface()->image() == before);
    }

    // Labels are drawn in device pixels at the font's size for the screen: their ink is as many
    // device rows high as the ratio makes it.
    void axisLabelsGrowWithTheRatio()
    {
        open();
        const QImage img = rgb(g->frontImage());
        const QRgb margin = img.pixel(2, img.height() - 2);
        const int top = g->PlotBottom + g->Dimensions().TickLength() + 1;
        const int bottom = top + g->LabelPixelHeight() + 2 * int(std::lround(r));
        int first = -1, last = -1;
        for (int y = top; y < bottom && y < img.height(); ++y)
            for (int x = g->PlotLeft + 10; x < g->PlotRight; ++x)
                if (qGray(img.pixel(x, y)) < qGray(margin) - 100) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
        QVERIFY(first >= 0);
        // Digits of an 8-point font: about 8 pixels at 96 dpi, twice that at 200 %.
        QVERIFY2(last - first + 1 >= int(6 * r), qPrintable(QStringLiteral("ink rows %1..%2").arg(first).arg(last)));
    }
};

QTEST_MAIN(PixelRatioTest)
#include "pixel_ratio_test.moc"
