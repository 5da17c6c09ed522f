// The first status panel of a spectrum window on a screen of a given pixel ratio (ctest runs this
// program at 100 % and, with QT_SCALE_FACTOR=2, at 200 %): every read-out fits the panel by the
// bar's font metrics, the tab strip keeps beside it, and a read-out of a view that is left (the
// three-dimensional position) goes with that view.

#include "editor/tests/contour_window.h"
#include "platform/status_panels.h"

#include "editor/tests/expected_ratio.h"

#include <QtTest>

using namespace vx;
using vxtest::ContourWindow;

namespace {

// The ratio the run was started for.
// Room the text has inside the panel: its bevel and insets off.
int textRoom(const plat::StatusPanels& bar, int index) { return bar.panelRect(index).width() - 8; }

QString fitMessage(const plat::StatusPanels& bar)
{
    return QStringLiteral("\"%1\": %2 pixels wide in %3")
        .arg(bar.panelText(0))
        .arg(bar.fontMetrics().horizontalAdvance(bar.panelText(0)))
        .arg(textRoom(bar, 0));
}

bool fits(const plat::StatusPanels& bar)
{
    return bar.fontMetrics().horizontalAdvance(bar.panelText(0)) <= textRoom(bar, 0);
}

// The strip starts right of panel 0 and reaches to the bar's right edge.
bool tabsBeside(const TSpectrumForm& form)
{
    const plat::StatusPanels& bar = *form.StatusBar;
    return form.TabSet->x() == bar.panelWidth(0) + 3 && form.TabSet->geometry().right() == bar.width() - 2;
}

// A point of the surface of the three-dimensional view, in widget coordinates.
QPoint surfacePoint(tSpectrumGraph& g)
{
    for (int y = g.deviceHeight() / 2; y > 0; y -= 3)
        for (int x = g.deviceWidth() / 2; x < g.deviceWidth(); x += 3)
            if (g.HitTest3D(x, y) == 3) {
                const qreal r = g.pixelRatio();
                return QPoint(int((x + 0.5) / r), int((y + 0.5) / r));
            }
    return {-1, -1};
}

} // namespace

class StatusReadOutTest : public QObject {
    Q_OBJECT

    // The spectrogram in three dimensions, with the mouse over its surface.
    static void hoverTheSurface(ContourWindow& w)
    {
        w.show(vmSpectrogram);
        w.graph->SetViewMode(vm3D);
        w.repaint();
        const QPoint p = surfacePoint(*w.graph);
        QVERIFY(p.x() >= 0);
        w.move(p);
        QVERIFY2(w.form->StatusBar->panelText(0).startsWith(QStringLiteral("T= ")),
                 qPrintable(w.form->StatusBar->panelText(0)));
    }

private slots:
    // The bar and the graph at the ratio of the run, or a 200 % run repeats the 100 % one.
    void runsAtTheRatioAsked()
    {
        ContourWindow w;
        w.show(vmSpectrogram);
        QCOMPARE(w.graph->pixelRatio(), vxtest::ExpectedPixelRatio());
        QCOMPARE(w.form->StatusBar->devicePixelRatioF(), vxtest::ExpectedPixelRatio());
    }

    void readOutsFitTheirPanel_data()
    {
        QTest::addColumn<int>("display");
        QTest::addColumn<double>("first"); // selection in frames
        QTest::addColumn<double>("last");
        QTest::newRow("seconds, one point") << int(sdSeconds) << 150.0 << 150.0;
        QTest::newRow("seconds, a range") << int(sdSeconds) << 121.6 << 182.9;
        QTest::newRow("frames, a range") << int(sdFrames) << 121.6 << 182.9;
        QTest::newRow("frames, one point") << int(sdFrames) << 150.0 << 150.0;
        QTest::newRow("view angles") << int(sdAngles) << 0.0 << 0.0;
    }
    void readOutsFitTheirPanel()
    {
        QFETCH(int, display);
        QFETCH(double, first);
        QFETCH(double, last);
        ContourWindow w;
        w.show(vmSpectrogram);
        tSpectrumSpeechEdit* d = w.doc();
        QVERIFY(d->AnalysisFrames > 183);
        d->SelStart = d->FrameToSample(float(first));
        d->SetSelLength(d->FrameToSample(float(last)) - d->SelStart);
        w.graph->Azimuth = float(-179.6 / 180 * M_PI); // the widest angles: "Az=-180; El=-90"
        w.graph->Elevation = float(-89.6 / 180 * M_PI);
        w.form->SetStatusTag(display);
        plat::StatusPanels& bar = *w.form->StatusBar;
        QVERIFY(!bar.panelText(0).isEmpty());
        QVERIFY2(fits(bar), qPrintable(fitMessage(bar)));
        QVERIFY(bar.panelWidth(0) >= 124);
        QVERIFY(tabsBeside(*w.form));
    }

    void threeDPositionFitsAndTheTabsMoveAside()
    {
        ContourWindow w;
        hoverTheSurface(w);
        plat::StatusPanels& bar = *w.form->StatusBar;
        QVERIFY2(fits(bar), qPrintable(fitMessage(bar)));
        QVERIFY(bar.panelWidth(0) > 124);
        QVERIFY(tabsBeside(*w.form));
        // Off the surface the panel keeps its width, so the tabs do not jump with the mouse.
        const int wide = bar.panelWidth(0);
        w.move(QPoint(2, 2));
        QCOMPARE(bar.panelText(0), QStringLiteral("mouse out"));
        QCOMPARE(bar.panelWidth(0), wide);
    }

    // Leaving the three-dimensional view takes its position read-out away.
    void positionReadOutGoesWithItsView_data()
    {
        QTest::addColumn<QString>("to");
        QTest::newRow("a contour tab") << QStringLiteral("contour");
        QTest::newRow("the flat plane") << QStringLiteral("flat");
    }
    void positionReadOutGoesWithItsView()
    {
        QFETCH(QString, to);
        ContourWindow w;
        hoverTheSurface(w);
        if (to == QLatin1String("contour"))
            w.show(vmPitchScale);
        else
            w.graph->SetViewMode(vmTimeFreq);
        plat::StatusPanels& bar = *w.form->StatusBar;
        const QString shown = bar.panelText(0);
        QVERIFY2(!shown.startsWith(QStringLiteral("T= ")) && shown != QStringLiteral("mouse out"), qPrintable(shown));
        // It is the selection read-out of the window, and the panel is fitted to it.
        w.form->UpdateStatusBar();
        QCOMPARE(bar.panelText(0), shown);
        QCOMPARE(bar.panelWidth(0), std::max(124, bar.widthFor(shown)));
        QVERIFY(tabsBeside(*w.form));
    }
};

QTEST_MAIN(StatusReadOutTest)
#include "status_readout_test.moc"
