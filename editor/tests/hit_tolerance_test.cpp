// How far the mouse may be from a contour point or curve of the spectrum graph and of the frame
// editor's graph and still take it, on a screen of a given pixel ratio (ctest runs this program at
// 100 % and, with QT_SCALE_FACTOR=2, at 200 %): the reach is the same number of widget pixels at
// either ratio, although the graphs count device pixels.

#include "editor/frame_edit_form.h"
#include "editor/frame_sp_graph.h"
#include "editor/tests/contour_window.h"

#include "editor/tests/expected_ratio.h"

#include <QtTest>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using namespace vx;
using vxtest::ContourWindow;

namespace {

// The ratio the run was started for.
// The widget point whose device pixel is `device`, moved by `offset` widget pixels.
QPoint widgetPoint(const plat::DrawControl& g, QPoint device, QPoint offset)
{
    const qreal r = g.pixelRatio();
    return QPoint(int(std::floor((device.x() + 0.5) / r)), int(std::floor((device.y() + 0.5) / r))) + offset;
}

void hover(plat::DrawControl& g, QPoint widget, Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(widget), QPointF(g.mapToGlobal(widget)), Qt::NoButton, Qt::NoButton, keys);
    QApplication::sendEvent(&g, &e);
    if (auto* graph = dynamic_cast<TxyGraph*>(&g))
        graph->FlushPendingMove();
}

// The mark farthest (in the larger of its two device distances) from every other mark and from
// the plot's edges, with that distance.
struct Isolated {
    int index = -1;
    int distance = 0;
};
Isolated mostIsolated(const std::vector<QPoint>& candidates, const std::vector<QPoint>& all, QRect plot)
{
    Isolated best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QPoint c = candidates[i];
        if (!plot.contains(c))
            continue;
        int d = std::min({c.x() - plot.left(), plot.right() - c.x(), c.y() - plot.top(), plot.bottom() - c.y()});
        for (const QPoint& o : all)
            if (o != c)
                d = std::min(d, std::max(std::abs(o.x() - c.x()), std::abs(o.y() - c.y())));
        if (d > best.distance)
            best = {int(i), d};
    }
    return best;
}

void offsetRows()
{
    QTest::addColumn<QPoint>("offset"); // widget pixels
    QTest::addColumn<bool>("taken");
    QTest::newRow("on it") << QPoint(0, 0) << true;
    QTest::newRow("5 right") << QPoint(5, 0) << true;
    QTest::newRow("5 above") << QPoint(0, -5) << true;
    QTest::newRow("5 left and below") << QPoint(-5, 5) << true;
    QTest::newRow("8 right") << QPoint(8, 0) << false;
    QTest::newRow("8 below") << QPoint(0, 8) << false;
}

} // namespace

class HitToleranceTest : public QObject {
    Q_OBJECT

    // The time-scale contour of a spectrum window, zoomed in so that its marks stand apart.
    static void showSpreadContour(ContourWindow& w)
    {
        w.show(vmTimeScale);
        tSpectrumSpeechEdit* d = w.doc();
        w.graph->SetXRange(d->FrameToSample(40), d->FrameToSample(60) - d->FrameToSample(40));
        w.repaint();
    }

    // A frame editor over frames 20 to 30 of the window, showing the morphing weight.
    static TFrameEditForm* openMorphing(ContourWindow& w)
    {
        InstallFrameEditorOpener();
        tSpectrumSpeechEdit* d = w.doc();
        d->SelStart = d->FrameToSample(20);
        d->SetSelLength(d->FrameToSample(30) - d->SelStart);
        w.form->EditFrames();
        auto* f = dynamic_cast<TFrameEditForm*>(w.area->activeChild());
        if (!f)
            return nullptr;
        f->SplineTabs->ShowSpline(fsMorphing); // a weight curve of a few knots across the plot
        f->FrameGraph()->RepaintData();
        return f;
    }

private slots:
    void cleanup() { SetFrameEditorOpener(nullptr); }

    // Both graphs count device pixels at the ratio of the run, or a 200 % run repeats the 100 % one.
    void runsAtTheRatioAsked()
    {
        ContourWindow w;
        showSpreadContour(w);
        QCOMPARE(w.graph->pixelRatio(), vxtest::ExpectedPixelRatio());
        TFrameEditForm* f = openMorphing(w);
        QVERIFY(f);
        QCOMPARE(f->FrameGraph()->pixelRatio(), vxtest::ExpectedPixelRatio());
    }

    void spectrumContourPointIsHotWithinTheSameWidgetDistance_data() { offsetRows(); }
    void spectrumContourPointIsHotWithinTheSameWidgetDistance()
    {
        QFETCH(QPoint, offset);
        QFETCH(bool, taken);
        ContourWindow w;
        showSpreadContour(w);
        tSpectrumGraph* g = w.graph;
        std::vector<QPoint> vertices, knots, all;
        for (const TContourPoint& p : g->ContourVertices)
            vertices.emplace_back(p.X, p.Y);
        knots.emplace_back(INT_MIN / 2, INT_MIN / 2); // entry 0 is no knot
        for (std::size_t e = 1; e < g->ContourKnots.size(); ++e)
            knots.emplace_back(g->ContourKnots[e].X, g->ContourKnots[e].Y);
        all = vertices;
        all.insert(all.end(), knots.begin() + 1, knots.end());
        const QRect plot(QPoint(g->PlotLeft, g->PlotTop), QPoint(g->PlotRight - 1, g->PlotBottom - 1));
        const int needed = g->devicePixels(16);
        for (bool knot : {false, true}) {
            const Isolated mark = mostIsolated(knot ? knots : vertices, all, plot);
            QVERIFY2(mark.distance >= needed,
                     qPrintable(QStringLiteral("marks %1 device pixels apart").arg(mark.distance)));
            hover(*g, widgetPoint(*g, (knot ? knots : vertices)[std::size_t(mark.index)], offset));
            const int hot =
                knot ? (g->HotKnot == 0xFFFF ? -1 : g->HotKnot) : (g->HotVertex == 0xFFFF ? -1 : g->HotVertex);
            QCOMPARE(hot, taken ? mark.index : -1);
        }
    }

    // Ctrl over the curve away from its points: the knot-insertion cursor within the same reach.
    void spectrumInsertCursorWithinTheSameWidgetDistanceOfTheCurve_data()
    {
        QTest::addColumn<int>("dy"); // widget pixels
        QTest::addColumn<bool>("taken");
        QTest::newRow("on the curve") << 0 << true;
        QTest::newRow("6 above") << -6 << true;
        QTest::newRow("6 below") << 6 << true;
        QTest::newRow("9 above") << -9 << false;
    }
    void spectrumInsertCursorWithinTheSameWidgetDistanceOfTheCurve()
    {
        QFETCH(int, dy);
        QFETCH(bool, taken);
        ContourWindow w;
        showSpreadContour(w);
        tSpectrumGraph* g = w.graph;
        tSpectrumSpeechEdit* d = w.doc();
        // The middle of the widest gap between the marks' columns.
        std::vector<int> columns;
        for (const TContourPoint& p : g->ContourVertices)
            columns.push_back(p.X);
        for (std::size_t e = 1; e < g->ContourKnots.size(); ++e)
            columns.push_back(g->ContourKnots[e].X);
        std::sort(columns.begin(), columns.end());
        int x = 0, gap = 0;
        for (std::size_t i = 1; i < columns.size(); ++i)
            if (columns[i] - columns[i - 1] > gap && columns[i - 1] >= g->PlotLeft && columns[i] < g->PlotRight) {
                gap = columns[i] - columns[i - 1];
                x = (columns[i] + columns[i - 1]) / 2;
            }
        QVERIFY2(gap >= g->devicePixels(40), qPrintable(QStringLiteral("widest gap %1").arg(gap)));
        const SampleIndex s = SampleIndex(std::nearbyint((x - g->XOffset) / g->PixelsPerSample));
        const int row = int(std::nearbyint(g->Contour->Value(d->SampleToFrame(s)) * g->YScale + g->YOffset));
        hover(*g, widgetPoint(*g, QPoint(x, row), QPoint(0, dy)), Qt::ControlModifier);
        QCOMPARE(g->GraphCursor() == crAddKnot, taken);
    }

    void frameGraphPointIsHotWithinTheSameWidgetDistance_data() { offsetRows(); }
    void frameGraphPointIsHotWithinTheSameWidgetDistance()
    {
        QFETCH(QPoint, offset);
        QFETCH(bool, taken);
        ContourWindow w;
        TFrameEditForm* f = openMorphing(w);
        QVERIFY(f);
        tFrameSpGraph* g = f->FrameGraph();
        std::vector<QPoint> values, knots, all;
        for (int i = g->FirstEditableValue; i <= g->LastEditableValue && i < int(g->ValueMarks.size()); ++i)
            values.emplace_back(g->ValueMarks[std::size_t(i)].X, g->ValueMarks[std::size_t(i)].Y);
        for (int k = g->FirstEditableKnot; k <= g->LastEditableKnot && k < int(g->KnotMarks.size()); ++k)
            knots.emplace_back(g->KnotMarks[std::size_t(k)].X, g->KnotMarks[std::size_t(k)].Y);
        all = values;
        all.insert(all.end(), knots.begin(), knots.end());
        const QRect plot(QPoint(g->PlotLeft, g->PlotTop), QPoint(g->PlotRight - 1, g->PlotBottom - 1));
        const Isolated mark = mostIsolated(values, all, plot.adjusted(0, -g->devicePixels(10), 0, g->devicePixels(10)));
        QVERIFY2(mark.index >= 0 && mark.distance >= g->devicePixels(16),
                 qPrintable(QStringLiteral("marks %1 device pixels apart").arg(mark.distance)));
        hover(*g, widgetPoint(*g, values[std::size_t(mark.index)], offset));
        const int hot = g->HotValue == tFrameSpGraph::kNone ? -1 : g->HotValue - g->FirstEditableValue;
        QCOMPARE(hot, taken ? mark.index : -1);
    }

    void frameGraphInsertCursorWithinTheSameWidgetDistanceOfTheCurve_data()
    {
        spectrumInsertCursorWithinTheSameWidgetDistanceOfTheCurve_data();
    }
    void frameGraphInsertCursorWithinTheSameWidgetDistanceOfTheCurve()
    {
        QFETCH(int, dy);
        QFETCH(bool, taken);
        ContourWindow w;
        TFrameEditForm* f = openMorphing(w);
        QVERIFY(f);
        tFrameSpGraph* g = f->FrameGraph();
        tBSpline2Func* S = g->Shown();
        QVERIFY(S);
        const int K = S->KnotCount;
        QVERIFY(int(g->KnotMarks.size()) == K + 1);
        // A quarter into the curve, away from its marks.
        const int x = (3 * g->KnotMarks[1].X + g->KnotMarks[std::size_t(K)].X) / 4;
        const double v = g->XAtColumn(x);
        const int row = g->RowOf(S->Value(float(v)), v);
        hover(*g, widgetPoint(*g, QPoint(x, row), QPoint(0, dy)), Qt::ControlModifier);
        QCOMPARE(g->HotValue, tFrameSpGraph::kNone);
        QCOMPARE(g->CursorKind() == FrameCursor::AddKnot, taken);
    }
};

QTEST_MAIN(HitToleranceTest)
#include "hit_tolerance_test.moc"
