// The mouse gestures of the spectrum graph's three-dimensional plane, with real mouse events:
// the rotation drag and its status display, the zoom band on the time axis, and the selection
// on the surface.

#include "editor/tests/contour_window.h"

#include "editor/box_projection.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"

#include <QtTest>

#include <numbers>

using namespace vx;
using vxtest::ContourWindow;

namespace {

void show3D(ContourWindow& w)
{
    // The spectrogram has to be shown first; the three-dimensional mode is then switched on in the
    // graph itself.
    w.show(vmSpectrogram);
    w.graph->SetViewMode(vm3D);
    QVERIFY(w.graph->Is3D);
    // Box3D only becomes valid after a paint, so the repaint must come before the check and before
    // any screen mapping in the tests.
    w.repaint();
    QVERIFY(w.graph->Box3D.Valid);
}

// A point beside the time edge that the hit test gives to the time axis.
bool timeAxisPoint(tSpectrumGraph* g, double fraction, QPoint& p)
{
    // Maps the time at the given fraction of the visible range onto the time edge of the box, then
    // searches around that point for a pixel the hit test reports as 1.
    int x = 0, y = 0;
    g->TimeToScreen3D(double(g->FirstVisible) + fraction * double(g->VisibleCount), x, y);
    // Tries rings of radius 0 to 8 pixels, in the four axis directions only, and takes the first
    // hit; radius 0 tests the edge point itself. With no hit within 8 pixels the caller's QVERIFY
    // fails.
    for (int r = 0; r <= 8; ++r)
        for (QPoint d : {QPoint(0, r), QPoint(0, -r), QPoint(r, 0), QPoint(-r, 0)})
            if (g->HitTest3D(x + d.x(), y + d.y()) == 1) {
                p = QPoint(x + d.x(), y + d.y());
                return true;
            }
    return false;
}

} // namespace

class Contour3DTest : public QObject {
    Q_OBJECT
private slots:
    void rotationDragWrapsAnglesAndRestoresTheStatusDisplay();
    void timeAxisBandZoomsAndABandWithoutLengthDoesNot();
    void leftOnTheSurfaceSelectsFromThePickedSample();
    void timeScaleToolRunsAlongTheTimeEdge();
    void harmonicPickAtTheTopRowTakesTheHighestRow();
};

void Contour3DTest::rotationDragWrapsAnglesAndRestoresTheStatusDisplay()
{
    ContourWindow w;
    show3D(w);
    tSpectrumGraph* g = w.graph;
    // The status tag before the gesture, used to check what the press stores and what the release
    // restores.
    const int tag = w.form->StatusTag();
    const QPoint c((g->PlotLeft + g->PlotRight) / 2, (g->PlotTop + g->PlotBottom) / 2);
    // The Ctrl hover comes before the press so that the press happens on an already updated
    // cursor, as a real mouse would give.
    w.move(c, Qt::NoButton, Qt::ControlModifier);
    w.press(c, Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(w.main->CommandChecked("ButRotate"));
    QCOMPARE(w.main->CommandTag("ButRotate"), 1);
    // While rotating, the status tag holds the old tag times 256 plus 2; for example, an old tag
    // of 5 gives 1282.
    QCOMPARE(w.form->StatusTag(), tag * 256 + 2);
    QCOMPARE(g->GraphCursor(), int(crRotate));
    const float elevation = g->Elevation;
    // Far enough to the left to turn more than half a turn: the azimuth wraps.
    const int W = g->PlotRight - g->PlotLeft;
    // Twelve steps of a quarter plot width, 3 W in all, checked after each step so that no
    // intermediate azimuth leaves the range from minus pi to pi, with a small float tolerance at
    // both ends.
    for (int i = 1; i <= 12; ++i) {
        w.move(c - QPoint(i * W / 4, 0), Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(g->Azimuth > -std::numbers::pi_v<float> - 1e-6f && g->Azimuth <= std::numbers::pi_v<float> + 1e-6f);
    }
    // A purely horizontal drag must leave the elevation exactly as it was.
    QCOMPARE(g->Elevation, elevation);
    w.release(c - QPoint(3 * W, 0), Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(!w.main->CommandChecked("ButRotate"));
    QCOMPARE(w.main->CommandTag("ButRotate"), 0);
    QCOMPARE(w.form->StatusTag(), tag);
    QCOMPARE(g->GraphCursor(), int(plat::crDefault));
}

void Contour3DTest::timeAxisBandZoomsAndABandWithoutLengthDoesNot()
{
    ContourWindow w;
    show3D(w);
    tSpectrumGraph* g = w.graph;
    QPoint a, b;
    QVERIFY(timeAxisPoint(g, 0.25, a));
    QVERIFY(timeAxisPoint(g, 0.75, b));
    // The visible range before both gestures, the reference for "no change" and for the zoom.
    const SampleIndex first = g->FirstVisible, count = g->VisibleCount;
    // A click on the axis: no band, no change.
    w.move(a);
    w.press(a, Qt::LeftButton);
    // Any one of the three zoom cursors is accepted, because which one the axis shows depends on
    // the edge's direction on screen.
    QVERIFY(g->GraphCursor() == crZoomWE || g->GraphCursor() == crZoomNS || g->GraphCursor() == crZoomNS1);
    // The cursor is clipped while the button is down, and the release must free it again.
    QVERIFY(plat::CursorClip::active());
    w.release(a, Qt::LeftButton);
    QCOMPARE(g->FirstVisible, first);
    QCOMPARE(g->VisibleCount, count);
    QVERIFY(!plat::CursorClip::active());
    // A band over the middle half zooms to about that half.
    w.move(a);
    w.press(a, Qt::LeftButton);
    // The band is dragged in eight steps from a to b, so the graph sees intermediate moves and not
    // a jump.
    for (int i = 1; i <= 8; ++i)
        w.move(a + (b - a) * i / 8, Qt::LeftButton);
    w.release(b, Qt::LeftButton);
    // With the band over the middle half, the new count must lie strictly between a quarter and
    // three quarters of the old one; for example, 1000 samples must zoom to between 250 and 750.
    QVERIFY2(g->VisibleCount < count * 3 / 4 && g->VisibleCount > count / 4,
             qPrintable(QString("%1 of %2").arg(g->VisibleCount).arg(count)));
    // The band starts at a quarter, so the new first sample moves past the old one.
    QVERIFY(g->FirstVisible > first);
    QCOMPARE(g->GraphCursor(), int(plat::crDefault));
}

void Contour3DTest::leftOnTheSurfaceSelectsFromThePickedSample()
{
    ContourWindow w;
    show3D(w);
    tSpectrumGraph* g = w.graph;
    tSpectrumSpeechEdit* d = w.doc();
    // A point on the surface near the middle of the box.
    QPoint p;
    bool found = false;
    float fraction = 0, bin = 0;
    SampleIndex sample = 0;
    // Scans upward from the plot's bottom in 3-pixel steps, within 30 pixels either side of the
    // centre, for a point that hit-tests as 3 and whose surface pick succeeds; the pick's sample
    // is what the press must select from.
    for (int y = g->PlotBottom; y > 0 && !found; y -= 3)
        for (int x = (g->PlotLeft + g->PlotRight) / 2 - 30; x < (g->PlotLeft + g->PlotRight) / 2 + 30 && !found; x += 3)
            if (g->HitTest3D(x, y) == 3 && g->PickSurfacePoint(x, y, fraction, bin, sample)) {
                p = QPoint(x, y);
                found = true;
            }
    QVERIFY(found);
    w.move(p);
    w.press(p, Qt::LeftButton);
    QCOMPARE(g->GraphCursor(), int(plat::crHSplit));
    // A press alone starts an empty selection at the picked sample.
    QCOMPARE(d->SelStart, sample);
    QCOMPARE(d->SelLength, SampleIndex(0));
    // Extended to wherever the surface is picked along the way.
    SampleIndex last = sample;
    // Moves right in 3-pixel steps up to 60 pixels, remembering the sample of the last point where
    // the surface pick succeeded; points off the surface leave the last one unchanged.
    for (int dx = 3; dx <= 60; dx += 3) {
        w.move(p + QPoint(dx, 0), Qt::LeftButton);
        if (g->PickSurfacePoint(p.x() + dx, p.y(), fraction, bin, sample))
            last = sample;
    }
    w.release(p + QPoint(60, 0), Qt::LeftButton);
    // Dragging may have gone forward or backward in time, so the last picked sample may be either
    // end of the selection.
    QVERIFY2(d->SelStart == last || d->SelStart + d->SelLength == last,
             qPrintable(QString("%1+%2, picked %3").arg(d->SelStart).arg(d->SelLength).arg(last)));
    QVERIFY(d->SelLength > 0);
    QCOMPARE(g->GraphCursor(), int(plat::crDefault));
    QVERIFY(!plat::CursorClip::active());
}

void Contour3DTest::timeScaleToolRunsAlongTheTimeEdge()
{
    ContourWindow w;
    show3D(w);
    tSpectrumGraph* g = w.graph;
    tSpectrumSpeechEdit* d = w.doc();
    // A selection from frame 60 to frame 120 enables the time-scale tool.
    d->SelStart = d->FrameToSample(60);
    d->SetSelLength(d->FrameToSample(120) - d->SelStart);
    QVERIFY(w.main->CommandEnabled("ButTimeScale"));
    const SampleIndex length = d->FrameCount;
    const int records = w.undoCount();
    // The press is sent as a raw event at (0, 0) with Ctrl+Shift; what counts is that it turns the
    // tool on and places its cursor.
    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(w.main->CommandChecked("ButTimeScale"));
    int x = 0, y = 0;
    g->TimeToScreen3D(double(d->SelStart + d->SelLength), x, y);
    // The tool's cursor starts at the screen point of the selection's end on the time edge.
    QCOMPARE(g->TimeScaleCursor, QPoint(x, y));
    // Towards the end of the time edge: the output grows.
    int ex = 0, ey = 0;
    // The screen point of the end of the visible range, the far end of the time edge.
    g->TimeToScreen3D(double(g->FirstVisible + g->VisibleCount), ex, ey);
    QPoint p(x, y);
    // Ten steps, each a twentieth of the way from the selection's end toward the edge's end, so
    // the drag stops halfway along.
    for (int i = 1; i <= 10; ++i) {
        p = QPoint(x + (ex - x) * i / 20, y + (ey - y) * i / 20);
        w.move(p, Qt::LeftButton);
    }
    w.release(p, Qt::LeftButton);
    QVERIFY(!w.main->CommandChecked("ButTimeScale"));
    QVERIFY2(d->FrameCount > length, qPrintable(QString("%1 vs %2").arg(d->FrameCount).arg(length)));
    // The whole drag makes exactly one undo record.
    QCOMPARE(w.undoCount(), records + 1);
    // Every time-scale value stays within 0.1 to 10.
    for (float v : d->TimeScale.Values)
        QVERIFY(v >= 0.1f && v <= 10.0f);
}

void Contour3DTest::harmonicPickAtTheTopRowTakesTheHighestRow()
{
    ContourWindow w;
    // This test uses the flat spectrogram, not the three-dimensional plane.
    w.show(vmSpectrogram);
    tSpectrumGraph* g = w.graph;
    tSpectrumSpeechEdit* d = w.doc();
    w.main->SetCommandChecked("ButEditAmpl", true);
    const QPoint top((g->PlotLeft + g->PlotRight) / 2, g->PlotTop + 1);
    // One pixel below the top edge, the amplitude tool shows the harmonic-select cursor.
    g->SetToolCursor(top.x(), top.y());
    QCOMPARE(g->GraphCursor(), int(crSelHarm));
    // The plot's top edge: one row past the last would be read without the limit.
    w.press(QPoint(top.x(), g->PlotTop), Qt::LeftButton);
    w.release(QPoint(top.x(), g->PlotTop), Qt::LeftButton);
    // GetScale is called for the frame under the click so that ScaledPitch holds the pitch at that
    // point.
    d->PitchScale.GetScale(d->SampleToFrame(g->SampleAtX(top.x())));
    // The expected harmonic is the top row's bin divided by the pitch, rounded, and never below 1;
    // for example, a bin of 2000 with a pitch of 130 gives 15.38, that is, 15.
    const int expected = std::max(1, int(std::nearbyint(g->RowBins[g->RowCount - 1] / d->PitchScale.ScaledPitch)));
    QCOMPARE(w.main->CommandTag("ButEditAmpl"), expected);
    // Outside the plot the tool cursor goes.
    g->SetToolCursor(g->PlotLeft - 5, top.y());
    QCOMPARE(g->GraphCursor(), int(plat::crDefault));
}

QTEST_MAIN(Contour3DTest)
#include "contour_3d_test.moc"
