// The recording window's graph on a screen of a given pixel ratio (ctest runs this program at
// 100 % and, with QT_SCALE_FACTOR=2, at 200 %): its bitmap has the screen's pixels and reaches the
// screen unscaled, its fonts and margins keep their size in widget pixels, and a pan moves the
// view by what the mouse moved in widget pixels.

#include "recording/record_graph.h"
#include "recording/recording_buffer.h"

#include <QMouseEvent>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace vx;

namespace {

qreal expectedRatio()
{
    bool ok = false;
    const qreal r = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && r > 0 ? r : 1;
}

struct Graph {
    std::unique_ptr<TFileSpeechEdit2> buffer = std::make_unique<TFileSpeechEdit2>();
    QWidget parent;
    TSourceGraph2* g = nullptr;
    explicit Graph(int w = 471, int h = 301)
    {
        buffer->NewFormat(1, 8000, 16);
        std::vector<std::int16_t> s(8000);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = std::int16_t(std::lround(15000 * std::sin(6.283185307 * double(i) / 101.7)));
        buffer->WriteFrames(0, s.data(), std::int64_t(s.size()) * 2);
        parent.resize(w + 20, h + 20);
        g = new TSourceGraph2(&parent, buffer.get());
        g->YAxis().SetMin(-1);
        g->YAxis().SetMax(1);
        g->XAxis().SetMin(0.25);
        g->XAxis().SetMax(0.5);
        g->XAxis().SetTitle("Time, s");
        g->YAxis().SetTitle("Amplitude");
        g->resize(w, h);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCoreApplication::processEvents();
    }
};

} // namespace

class RecordGraphRatioTest : public QObject {
    Q_OBJECT
private slots:
    void bitmapHasTheScreensPixelsAndIsShownUnscaled()
    {
        Graph t;
        const qreal r = t.g->pixelRatio();
        QCOMPARE(r, expectedRatio());
        QCOMPARE(t.g->Bitmap()->width(), int(std::ceil(t.g->width() * r)));
        QCOMPARE(t.g->Bitmap()->height(), int(std::ceil(t.g->height() * r)));
        t.g->Redraw(0);
        t.g->ShowBitmap();
        // What reaches the screen is the bitmap, pixel for pixel.
        const QImage shown = t.g->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage bitmap = t.g->Bitmap()->image().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), bitmap.size());
        int differing = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                differing += shown.pixel(x, y) != bitmap.pixel(x, y);
        QCOMPARE(differing, 0);
    }

    void marginsAndFontsKeepTheirWidgetSize()
    {
        Graph t;
        const qreal r = t.g->pixelRatio();
        const plat::TRect plot = t.g->GetPlotRect();
        QCOMPARE(plot.Left, int(std::lround(55 * r)) + 1);
        QCOMPARE(plot.Top, int(std::lround(15 * r)));
        QCOMPARE(t.g->Bitmap()->width() - plot.Right, int(std::lround(15 * r)));
        QCOMPARE(t.g->Bitmap()->height() - plot.Bottom, int(std::lround(40 * r)));
        QCOMPARE(t.g->Appearance().LabelFont().Height, int(std::lround(-11 * r)));
        QCOMPARE(t.g->Appearance().TitleFont().Height, int(std::lround(-13 * r)));
    }

    // A right drag in the time strip by 100 widget pixels pans by 100 widget pixels' worth of time.
    void panFollowsTheMouseInWidgetPixels()
    {
        Graph t;
        const qreal r = t.g->pixelRatio();
        const plat::TRect plot = t.g->GetPlotRect();
        const double range = t.g->XAxis().Max() - t.g->XAxis().Min();
        const int y = int((plot.Bottom + 5 * r) / r);
        const QPoint from(int(plot.Left / r) + 300, y), to(int(plot.Left / r) + 200, y);
        QTest::mousePress(t.g, Qt::RightButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), t.g->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::RightButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(t.g, &move);
        QTest::mouseRelease(t.g, Qt::RightButton, Qt::NoModifier, to);
        const double expected = 0.25 + range * (100 * r) / (plot.Right - plot.Left);
        QVERIFY2(std::fabs(t.g->XAxis().Min() - expected) < 1e-9,
                 qPrintable(QStringLiteral("%1 != %2").arg(t.g->XAxis().Min()).arg(expected)));
    }
};

QTEST_MAIN(RecordGraphRatioTest)
#include "record_graph_ratio_test.moc"
