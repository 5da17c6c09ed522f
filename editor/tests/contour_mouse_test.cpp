// The contour mouse of the spectrum graph driven with real mouse events on a real spectrum
// window: the selection rules, value and knot drags with their undo records and frame marks,
// knot insertion and deletion, the limits of a drag, and the hand-over to the time-axis graph.

#include "editor/tests/contour_window.h"

#include "editor/pixel_kit.h"
#include "editor/spline_undo.h"
#include "editor/tests/mark_visibility.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"

#include <QtTest>

#include <string>

using namespace vx;
using vxtest::ContourBytes;
using vxtest::ContourWindow;

namespace {

// "v1,3" vertices 1 and 3, "k2" knot entry 2, "" nothing, "-" the empty plot.
struct Target {
    // '-' stands for a point on the plot away from any vertex or knot.
    char kind; // 'v', 'k', '-'
    int index;
};

Target parseTarget(const QString& s)
{
    // Only "-" is handled apart from the rest; every other target takes its first character as the
    // kind and the rest as one index.
    if (s == QLatin1String("-"))
        return {'-', 0};
    return {s[0].toLatin1(), s.mid(1).toInt()};
}

std::vector<int> parseList(const QString& s, char kind)
{
    std::vector<int> r;
    // A list of the other kind, or an empty string, gives an empty vector, so one "after" string
    // checks the vertex and the knot selection at the same time.
    if (s.isEmpty() || s[0].toLatin1() != kind)
        return r;
    // Each comma-separated part after the kind letter becomes one index; "v1,2,3" gives 1, 2, 3.
    for (const QString& part : s.mid(1).split(QLatin1Char(',')))
        r.push_back(part.toInt());
    return r;
}

} // namespace

class ContourMouseTest : public QObject {
    Q_OBJECT
private slots:
    void selectionRules_data();
    void selectionRules();
    void timeAxisBandOrPanWhileAPointIsHotGetsItsRelease();
    void valueDragsShareOneRecordUntilTheSelectionChanges();
    void valueDragStaysWithinTheLimits_data();
    void valueDragStaysWithinTheLimits();
    void knotDragMovesSelectedKnotsAndUndoes();
    void deletingKnotsUndoesInOneStep_data();
    void deletingKnotsUndoesInOneStep();
    void ctrlClickOnTheCurveInsertsAKnot();
    void staleInsertCursorOutsideTheKnotsInsertsNothing();
    void knotsTooCloseInSamplesCannotBeSelected();
    void hoverPicksNearestPointWithinSixPixels();
    void selectedVerticesAreDrawnSelectedOnALongContour();
    void theValuesOfAFlatContourStandOutFromTheCurveAndTheGrid();
};

void ContourMouseTest::selectionRules_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("keys");
    QTest::addColumn<QString>("after");
    // True when the press hands the gesture to the time-axis graph, seen as a screen cursor other
    // than gcNone while the button is down.
    QTest::addColumn<bool>("timeAxis"); // the time-axis graph started a drag
    const int L = Qt::LeftButton, R = Qt::RightButton, none = Qt::NoModifier, C = Qt::ControlModifier,
              S = Qt::ShiftModifier;
    QTest::newRow("left on unselected vertex") << "v1,4"
                                               << "v2" << L << none << "v2" << false;
    QTest::newRow("left on selected vertex clears") << "v1,4"
                                                    << "v1" << L << none << "" << false;
    QTest::newRow("left on vertex clears knots") << "k2"
                                                 << "v2" << L << none << "v2" << false;
    QTest::newRow("left on knot clears vertices") << "v1"
                                                  << "k2" << L << none << "k2" << false;
    QTest::newRow("left on selected knot clears knots") << "k2,5"
                                                        << "k5" << L << none << "" << false;
    QTest::newRow("left on nothing selects time") << "v3"
                                                  << "-" << L << none << "v3" << true;
    QTest::newRow("ctrl adds a vertex") << "v1"
                                        << "v3" << L << C << "v1,3" << false;
    QTest::newRow("ctrl removes a vertex") << "v1,3"
                                           << "v1" << L << C << "v3" << false;
    QTest::newRow("ctrl on vertex while knots selected") << "k2"
                                                         << "v3" << L << C << "k2" << false;
    QTest::newRow("ctrl on knot while vertices selected") << "v1"
                                                          << "k3" << L << C << "v1" << false;
    QTest::newRow("ctrl toggles a knot") << "k2"
                                         << "k6" << L << C << "k2,6" << false;
    QTest::newRow("shift from nothing") << ""
                                        << "v4" << L << S << "v4" << false;
    QTest::newRow("shift range after") << "v1"
                                       << "v5" << L << S << "v1,2,3,4,5" << false;
    // With 1 and 4 selected, Shift on 3 extends from the nearer one, 4 at distance 1 against 1 at
    // distance 2, so only 3 is added.
    QTest::newRow("shift nearer side wins") << "v1,4"
                                            << "v3" << L << S << "v1,3,4" << false;
    // With 1 and 5 selected, Shift on 3 is 2 from each, and the earlier side wins, so 2 and 3 are
    // added.
    QTest::newRow("shift tie goes earlier") << "v1,5"
                                            << "v3" << L << S << "v1,2,3,5" << false;
    QTest::newRow("shift on only selected") << "v3"
                                            << "v3" << L << S << "v3" << false;
    QTest::newRow("shift knot range") << "k2"
                                      << "k5" << L << S << "k2,3,4,5" << false;
    // With no knot selected, Shift on a knot selects nothing, unlike Shift on a vertex.
    QTest::newRow("shift knot with none selected") << ""
                                                   << "k4" << L << S << "" << false;
    // A Shift press on a vertex while knots are selected keeps the knots and goes to the time
    // axis.
    QTest::newRow("shift on vertex while knots selected") << "k2"
                                                          << "v4" << L << S << "k2" << true;
    QTest::newRow("shift on nothing is a band") << "v2"
                                                << "-" << L << S << "v2" << true;
    QTest::newRow("right on unselected vertex pans") << "v2"
                                                     << "v4" << R << none << "v2" << true;
    QTest::newRow("right on selected vertex drags") << "v2"
                                                    << "v2" << R << none << "v2" << false;
}

void ContourMouseTest::selectionRules()
{
    QFETCH(QString, before);
    QFETCH(QString, target);
    QFETCH(int, button);
    QFETCH(int, keys);
    QFETCH(QString, after);
    QFETCH(bool, timeAxis);
    ContourWindow w;
    w.show(vmPitchScale);
    // Enough knots are needed for every index used by the rows, up to knot entry 6.
    QVERIFY(w.graph->ContourKnots.size() > 8);
    const auto bv = parseList(before, 'v'), bk = parseList(before, 'k');
    // The "before" selection is written straight into the flags and counts after an empty select
    // call, so that no mouse rule takes part in setting it up.
    if (!bk.empty()) {
        w.selectKnots({});
        for (int e : bk)
            w.graph->ContourKnots[std::size_t(e)].Selected = true;
        w.graph->SelKnotCount = std::uint16_t(bk.size());
    } else {
        w.selectVertices({});
        for (int i : bv)
            w.graph->ContourVertices[std::size_t(i)].Selected = true;
        w.graph->SelVertexCount = std::uint16_t(bv.size());
    }
    w.repaint();
    const Target t = parseTarget(target);
    // For '-', the point lies midway between vertex 2 and knot 2 in x and 20 pixels below the
    // plot's top.
    const QPoint p = t.kind == 'v'   ? w.vertex(t.index)
                     : t.kind == 'k' ? w.knot(t.index)
                                     : QPoint((w.vertex(2).x() + w.knot(2).x()) / 2, w.graph->PlotTop + 20);
    const auto mods = Qt::KeyboardModifiers(keys);
    // The hover comes before the press so the hot point is set as a real mouse would set it.
    w.move(p, Qt::NoButton, mods);
    w.checkInvariants();
    w.press(p, Qt::MouseButton(button), mods);
    QCOMPARE(w.graph->ScreenCursor() != gcNone, timeAxis);
    w.release(p, Qt::MouseButton(button), mods);
    // Whatever the press started, the release must end it.
    QCOMPARE(w.graph->ScreenCursor(), int(gcNone));
    QCOMPARE(w.selectedVertices(), parseList(after, 'v'));
    QCOMPARE(w.selectedKnots(), parseList(after, 'k'));
    w.checkInvariants();
    // Neither kind of gesture may leave the cursor clipped.
    QVERIFY(!plat::CursorClip::active());
}

void ContourMouseTest::timeAxisBandOrPanWhileAPointIsHotGetsItsRelease()
{
    ContourWindow w;
    w.show(vmPitchScale);
    w.selectVertices({});
    w.repaint();
    // Right on an unselected hot vertex starts the time-axis graph's pan.
    w.move(w.vertex(3));
    // Hovering makes vertex 3 the hot point, which is the case this test is about.
    QCOMPARE(int(w.graph->HotVertex), 3);
    w.press(w.vertex(3), Qt::RightButton);
    // crMoveWE as the screen cursor shows the time-axis graph's pan took the press.
    QCOMPARE(w.graph->ScreenCursor(), int(crMoveWE));
    w.release(w.vertex(3), Qt::RightButton);
    QCOMPARE(w.graph->ScreenCursor(), int(gcNone));
    QVERIFY(!plat::CursorClip::active());
    // The next press is taken by the contour rules.
    w.click(w.vertex(3), Qt::LeftButton);
    QCOMPARE(w.selectedVertices(), std::vector<int>{3});
}

void ContourMouseTest::valueDragsShareOneRecordUntilTheSelectionChanges()
{
    ContourWindow w;
    w.show(vmPitchScale);
    tSpectrumSpeechEdit* d = w.doc();
    tBSpline2Func& c = w.contour();
    const ContourBytes original(c);
    // Every frame is marked valid first, so that the drag's clearing of FrameOutputValid can be
    // seen.
    for (std::uint8_t& f : d->FrameFlags)
        f |= FrameOutputValid | FrameSpectrumValid;
    const std::vector<std::uint8_t> flags = d->FrameFlags;
    w.selectVertices({5, 6});
    w.repaint();
    const int records = w.undoCount();

    w.drag(w.vertex(5), w.vertex(5) - QPoint(0, 20), Qt::RightButton);
    QCOMPARE(w.undoCount(), records + 1);
    // Both selected values move together by the same amount and rise above 1.05 after the 20-pixel
    // upward drag, while the unselected values keep their flat 1.0.
    QVERIFY(c.Values[5] > 1.05f && c.Values[6] > 1.05f);
    QCOMPARE(c.Values[5], c.Values[6]);
    for (int i : {0, 1, 2, 3, 4, 7, 10})
        QCOMPARE(c.Values[std::size_t(i)], 1.0f);
    // Frames before the dragged values' knots keep their flags; the pitch contour marks all later ones.
    const int firstMarked = int(std::trunc(c.Knots[4]));
    for (int f = 0; f < firstMarked; ++f)
        QCOMPARE(d->FrameFlags[std::size_t(f)], flags[std::size_t(f)]);
    QCOMPARE(d->FrameFlags[std::size_t(firstMarked)] & FrameOutputValid, 0);
    QCOMPARE(d->FrameFlags.back() & FrameOutputValid, 0);
    const ContourBytes afterFirst(c);

    // The same selection again: one undo step.
    w.drag(w.vertex(6), w.vertex(6) - QPoint(0, 10), Qt::RightButton);
    QCOMPARE(w.undoCount(), records + 1);
    // A changed selection: a new record.
    w.click(w.vertex(8), Qt::LeftButton, Qt::ControlModifier);
    w.drag(w.vertex(8), w.vertex(8) + QPoint(0, 15), Qt::RightButton);
    QCOMPARE(w.undoCount(), records + 2);
    // Dragging down 15 pixels lowers the value below the flat 1.0.
    QVERIFY(c.Values[8] < 1.0f);

    w.form->Undo();
    QCOMPARE(w.undoCount(), records + 1);
    QVERIFY(!(ContourBytes(c) == afterFirst)); // the second drag was in the shared record
    w.form->Undo();
    QVERIFY(ContourBytes(c) == original);
    QCOMPARE(w.undoCount(), records);
}

void ContourMouseTest::valueDragStaysWithinTheLimits_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<int>("dy");
    // Each row starts at or near a limit and drags far beyond it, up for negative dy and down for
    // positive dy.
    QTest::newRow("up to 10") << 9.9f << -400;
    QTest::newRow("at 10 up") << 10.0f << -50;
    QTest::newRow("down to 0.1") << 0.15f << 400;
    QTest::newRow("at 0.1 down") << 0.1f << 50;
}

void ContourMouseTest::valueDragStaysWithinTheLimits()
{
    QFETCH(float, start);
    QFETCH(int, dy);
    ContourWindow w;
    w.show(vmGainScale);
    tBSpline2Func& c = w.contour();
    c.Values[4] = start;
    // Vertex 12 is placed toward the other end, so the zoom below takes in both 0.1 and 10.
    c.Values[12] = start < 1 ? 9.0f : 0.2f; // the y range reaches both limits
    c.Update();
    // ZoomAllXY runs first, and SetYRange then fixes the range from 0.1 to 10.
    w.form->ZoomAllXY();
    w.graph->SetYRange(0.1, 10);
    w.repaint();
    w.selectVertices({4});
    w.repaint();
    const QPoint a = w.vertex(4);
    w.drag(a, a + QPoint(0, dy), Qt::RightButton, 5);
    QVERIFY2(c.Values[4] >= 0.1f && c.Values[4] <= 10.0f, qPrintable(QString::number(c.Values[4])));
    // The value moves in the drag's direction or stays at the limit; it never moves back.
    QVERIFY(dy < 0 ? c.Values[4] >= start : c.Values[4] <= start);
    QVERIFY(!plat::CursorClip::active());
}

void ContourMouseTest::knotDragMovesSelectedKnotsAndUndoes()
{
    ContourWindow w;
    w.show(vmGainScale);
    tBSpline2Func& c = w.contour();
    const ContourBytes original(c);
    // Knot entries 4 and 9 are Knots[5] and Knots[10], the ones checked below; Knots[6], between
    // them, is not selected.
    w.selectKnots({4, 9});
    w.repaint();
    const float k5 = c.Knots[5], k10 = c.Knots[10], k6 = c.Knots[6];
    const int records = w.undoCount();
    w.drag(w.knot(4), w.knot(4) + QPoint(6, 0), Qt::RightButton, 1);
    QCOMPARE(w.undoCount(), records + 1);
    QVERIFY(c.Knots[5] > k5);
    QVERIFY(c.Knots[10] > k10);
    QCOMPARE(c.Knots[6], k6);
    QVERIFY(c.Knots[5] < c.Knots[6]);
    // After the drag the cursor stays the hand over the knot.
    QCOMPARE(w.graph->GraphCursor(), int(plat::crHandPoint));
    // A drag too far is held by the neighbours (the clip), never past them.
    w.drag(w.knot(4), w.knot(4) + QPoint(300, 0), Qt::RightButton, 3);
    QCOMPARE(w.undoCount(), records + 1);
    // The knots must remain strictly increasing from index 1 to KnotCount.
    for (int p = 1; p < c.KnotCount; ++p)
        QVERIFY(c.Knots[std::size_t(p)] < c.Knots[std::size_t(p) + 1]);
    // One undo takes back both drags, since they shared one record.
    w.form->Undo();
    QVERIFY(ContourBytes(c) == original);
}

void ContourMouseTest::deletingKnotsUndoesInOneStep_data()
{
    QTest::addColumn<QList<int>>("knots");
    QTest::newRow("one") << QList<int>{5};
    QTest::newRow("adjacent") << QList<int>{3, 4, 5};
    QTest::newRow("apart") << QList<int>{2, 7, 20};
    // -1 stands for the last interior entry and is resolved to K - 2 below.
    QTest::newRow("first and last interior") << QList<int>{1, -1};
}

void ContourMouseTest::deletingKnotsUndoesInOneStep()
{
    QFETCH(QList<int>, knots);
    // Both contents are run, the pitch scale and the time scale, because deleting time-scale knots
    // also changes the frame count.
    for (std::uint8_t content : {vmPitchScale, vmTimeScale}) {
        ContourWindow w;
        w.show(content);
        tBSpline2Func& c = w.contour();
        // An uneven curve, so that deleting a knot moves values.
        for (int i = 0; i < c.ValueCount; ++i)
            c.Values[std::size_t(i)] = 1.0f + 0.3f * float(std::sin(i * 1.7));
        c.Update();
        if (content == vmTimeScale)
            w.doc()->RebuildTimeMap();
        w.repaint();
        const ContourBytes original(c);
        const SampleIndex length = w.doc()->FrameCount;
        const int K = c.KnotCount;
        w.selectKnots({});
        for (int e : knots) {
            if (e < 0)
                e = K - 2;
            // Entry K - 2 is the last that may be deleted.
            QVERIFY(e <= K - 2);
            w.graph->ContourKnots[std::size_t(e)].Selected = true;
            ++w.graph->SelKnotCount;
        }
        // A tag of 3 is set beforehand, so the check below can see whether the delete resets it.
        w.main->SetCommandTag("ButTimeScale", 3);
        // Hover on the last vertex, which moves out of range as knots go.
        w.move(w.vertex(c.ValueCount - 1));
        const int records = w.undoCount();
        int key = Qt::Key_Delete;
        w.form->FormKeyDown(w.form, key, Qt::NoModifier);
        // The key handler sets key to 0 once it has handled the key.
        QCOMPARE(key, 0);
        QCOMPARE(w.undoCount(), records + 1);
        // Each selected entry removes one knot, and all of them go in one undo record.
        QCOMPARE(c.KnotCount, K - int(knots.size()));
        w.checkInvariants();
        for (float v : c.Values)
            QVERIFY(v >= 0.1f && v <= 10.0f);
        // Only a time-scale delete resets the tag to 0; for the pitch scale it stays 3.
        QCOMPARE(w.main->CommandTag("ButTimeScale"), content == vmTimeScale ? 0 : 3);
        // Hovering again after the delete, near the now shorter contour's last vertex, must not
        // break the invariants.
        w.move(w.vertex(c.ValueCount - 1) + QPoint(1, 0));
        w.checkInvariants();
        w.form->Undo();
        QVERIFY(ContourBytes(c) == original);
        // Undo must bring back the frame count as well as the contour.
        QCOMPARE(w.doc()->FrameCount, length);
        w.checkInvariants();
    }
}

void ContourMouseTest::ctrlClickOnTheCurveInsertsAKnot()
{
    ContourWindow w;
    w.show(vmPitchScale);
    tBSpline2Func& c = w.contour();
    const ContourBytes original(c);
    const int K = c.KnotCount;
    w.selectVertices({});
    w.repaint();
    // Between a knot and a vertex, on the curve, Ctrl held: the insert cursor.
    const QPoint p((w.knot(3).x() + w.vertex(3).x()) / 2, w.knot(3).y());
    w.move(p, Qt::NoButton, Qt::ControlModifier);
    QCOMPARE(w.graph->GraphCursor(), int(crAddKnot));
    // Too far from the curve: none.
    w.move(p + QPoint(0, 9), Qt::NoButton, Qt::ControlModifier);
    QCOMPARE(w.graph->GraphCursor(), int(plat::crDefault));
    w.move(p, Qt::NoButton, Qt::ControlModifier);
    const int records = w.undoCount();
    w.press(p, Qt::LeftButton, Qt::ControlModifier);
    w.release(p, Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(c.KnotCount, K + 1);
    QCOMPARE(w.undoCount(), records + 1);
    // The new knot lands as Knots[4], strictly between the old Knots[3] and Knots[4].
    QVERIFY(c.Knots[4] > original.knots[3] && c.Knots[4] < original.knots[4]);
    w.checkInvariants();
    // After the insert the cursor is the hand over the new knot.
    QCOMPARE(w.graph->GraphCursor(), int(plat::crHandPoint));
    w.form->Undo();
    QVERIFY(ContourBytes(c) == original);
    w.checkInvariants();
}

void ContourMouseTest::staleInsertCursorOutsideTheKnotsInsertsNothing()
{
    ContourWindow w;
    w.show(vmPitchScale);
    tBSpline2Func& c = w.contour();
    const ContourBytes original(c);
    const int records = w.undoCount();
    w.selectVertices({});
    // The view's ends lie before the first and after the last knot.
    for (int x : {w.graph->PlotLeft, w.graph->PlotRight - 1}) {
        if (x != w.graph->PlotLeft) {
            w.graph->SetXRange(w.doc()->FrameCount - w.graph->VisibleCount, w.graph->VisibleCount);
            w.repaint();
        }
        // The press point must lie before frame 0 or at or after the last knot, outside the knots.
        QVERIFY(w.doc()->SampleToFrame(w.graph->SampleAtX(x)) <= 0 ||
                w.doc()->SampleToFrame(w.graph->SampleAtX(x)) >= c.Knots[std::size_t(c.KnotCount)]);
        // The insert cursor is forced, as if left over from an earlier hover, to check that the
        // press itself rejects the point.
        w.graph->SetGraphCursor(crAddKnot);
        w.press(QPoint(x, w.vertex(0).y()), Qt::LeftButton, Qt::ControlModifier);
        w.release(QPoint(x, w.vertex(0).y()), Qt::LeftButton, Qt::ControlModifier);
    }
    QVERIFY(ContourBytes(c) == original);
    QCOMPARE(w.undoCount(), records);
}

void ContourMouseTest::knotsTooCloseInSamplesCannotBeSelected()
{
    ContourWindow w;
    w.show(vmGainScale);
    tBSpline2Func& c = w.contour();
    // Knot 6 within one column of its neighbour knot 5.
    const float frameOfColumn = float(w.graph->SamplesPerPixel) / float(w.doc()->Hop);
    // Half a column after Knots[5], so the two knots share a screen column.
    c.Knots[6] = c.Knots[5] + frameOfColumn * 0.5f;
    c.Update();
    w.repaint();
    w.selectVertices({});
    w.graph->SelectKnot(5); // knot 6
    w.graph->SelectKnot(4); // knot 5, its right neighbour too close
    w.graph->SelectKnot(8);
    // Neither knot of the close pair can be selected, while entry 8, well away from them, can.
    QCOMPARE(w.selectedKnots(), std::vector<int>{8});
    w.checkInvariants();
}

void ContourMouseTest::hoverPicksNearestPointWithinSixPixels()
{
    ContourWindow w;
    w.show(vmPitchScale);
    w.selectVertices({});
    const QPoint v = w.vertex(7);
    struct Row {
        QPoint at;
        int hotVertex;
    } rows[] = {
        {v, 7}, {v + QPoint(6, 0), 7}, {v + QPoint(0, -6), 7}, {v + QPoint(0, 7), 0xFFFF}, {v + QPoint(-7, 0), 0xFFFF}};
    for (const Row& r : rows) {
        w.move(r.at);
        QCOMPARE(int(w.graph->HotVertex), r.hotVertex);
        // The hand cursor appears exactly when a vertex is hot.
        QCOMPARE(w.graph->GraphCursor(), r.hotVertex != 0xFFFF ? int(plat::crHandPoint) : int(plat::crDefault));
        w.checkInvariants();
    }
    w.move(w.knot(4));
    QCOMPARE(int(w.graph->HotKnot), 4);
    // A hot knot leaves no hot vertex.
    QCOMPARE(int(w.graph->HotVertex), 0xFFFF);
}

// 56 s seen whole: the vertices lie a column or two apart, closer than their marks are wide, and
// the selected ones must still show in the selected colour, whole.
void ContourMouseTest::selectedVerticesAreDrawnSelectedOnALongContour()
{
    ContourWindow w(5600);
    w.show(vmPitchScale);
    QVERIFY(w.graph->ContourVertices.size() > 400);
    // Neighbouring vertices lie fewer than 5 pixels apart, closer than the 5-by-5 block checked
    // below.
    QVERIFY(w.vertex(11).x() - w.vertex(10).x() < 5);
    const std::initializer_list<int> selected = {10, 11, 12, 300};
    w.selectVertices(selected);
    w.repaint();
    plat::Surface* s = w.graph->backSurface();
    QVERIFY(s);
    // The expected colour is palette entry 224, masked with the surface's colour bits on both
    // sides so that other bits are ignored.
    const std::uint32_t want = SurfacePalette[224] & s->colorBits();
    for (int i : selected) {
        const QPoint p = w.vertex(i);
        // Every pixel of the 5-by-5 block around each selected vertex must have that colour,
        // including where neighbouring marks overlap.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                QVERIFY2((s->pixel(p.x() + dx, p.y() + dy) & s->colorBits()) == want,
                         qPrintable(QStringLiteral("vertex %1 at (%2, %3) + (%4, %5)")
                                        .arg(i)
                                        .arg(p.x())
                                        .arg(p.y())
                                        .arg(dx)
                                        .arg(dy)));
    }
}

// A contour as analysed is flat: its values lie on the curve, along a grid line. Each value's
// square has a dark frame, and a ring of the plot's background keeps the line out of it.
void ContourMouseTest::theValuesOfAFlatContourStandOutFromTheCurveAndTheGrid()
{
    ContourWindow w;
    // The selection is emptied before showing, so no selection colour is drawn on the grabbed
    // image.
    w.doc()->SelLength = 0;
    w.show(vmTimeScale);
    const QImage image = w.graph->grab().toImage();
    const tSpectrumGraph& g = *w.graph;
    int seen = 0;
    for (std::size_t i = 0; i < g.ContourVertices.size(); ++i) {
        const QPoint p = w.vertex(int(i));
        // Vertices within 4 pixels of a plot edge are skipped, since their marks may be clipped.
        if (p.x() < g.PlotLeft + 4 || p.x() > g.PlotRight - 4)
            continue;
        ++seen;
        // The check returns an empty string when the mark stands out from the window and grid
        // colours, and a description otherwise.
        const QString fault =
            vxtest::valueMarkStandsOut(image, p, vxtest::paletteRgb(palWindow), vxtest::paletteRgb(palGrid));
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("vertex %1 at %2").arg(i).arg(fault)));
    }
    // At least three marks must have been checked, so the test cannot pass on an empty view.
    QVERIFY(seen >= 3);
}

QTEST_MAIN(ContourMouseTest)
#include "contour_mouse_test.moc"
