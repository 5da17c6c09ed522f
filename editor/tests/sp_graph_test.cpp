// The time-axis graph in a small document window, driven with real mouse events; pixels are read
// back from the back surface.

#include "editor/bookm_sp_graph.h"
#include "editor/pixel_kit.h"
#include "editor/tests/graph_test_window.h"
#include "engine/main_window_link.h"
#include "platform/caret.h"
#include "platform/cursor_clip.h"
#include "platform/scroll_bar.h"

#include <QtTest>

#include <memory>

using namespace vx;
using namespace vx::test;

namespace {

// Document length used by default: 100000 samples on the 400 plot columns that open() sets up give
// exactly 250 samples per column, and since the x axis reads sample index divided by 8000, its end
// is at 12.5.
constexpr SampleIndex T = 100000;

std::vector<std::uint32_t> plotPixels(tSpGraph* g)
{
    std::vector<std::uint32_t> v;
    plat::Surface* s = g->backSurface();
    for (int y = g->PlotTop; y < g->PlotBottom; ++y)
        for (int x = g->PlotLeft; x < g->PlotRight; ++x)
            v.push_back(s->pixel(x, y));
    return v;
}

// Mask the graph XORs with data pixels that fall inside the selection; the selection checks use it
// to predict the inverted colour.
std::uint32_t colorBits(tSpGraph* g) { return g->backSurface()->colorBits(); }

} // namespace

// One PlainMainWindow lives for the whole run. Each case calls open() to get a fresh document
// window, and cleanup() undoes what the case left on the shared main window.
class SpGraphTest : public QObject {
    Q_OBJECT

    PlainMainWindow main;
    // Declared after main, so main is built before it is linked and is destroyed after the link
    // goes away.
    ScopedMainWindow mainLink{&main};
    std::unique_ptr<GraphTestWindow> w;
    // Non-owning pointer to w->graph; it is valid only while w lives and is replaced by each
    // open().
    WaveGraph* g = nullptr;

    // Builds a window over a sine document of frames samples and makes it main's only and active
    // child before showing it, so the graph sees an active owner from its first layout. Then it
    // widens the window until the plot has exactly 400 columns, so each case can work out samples
    // per column by hand.
    void open(SampleIndex frames = T, int width = 455)
    {
        w = std::make_unique<GraphTestWindow>(sineSamples(static_cast<int>(frames), 400), width, 300);
        main.Children = {w.get()};
        main.Active = w.get();
        g = w->graph;
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The left margin fits the y labels and title; make room for 400 plot columns.
        w->resize(w->width() + 400 - g->Columns(), w->height());
        // The resize adds the column shortfall to the window width, which relies on plot columns
        // growing one for one with width; this check catches it if they do not.
        QCOMPARE(g->Columns(), 400);
        // Nothing is left pending to redraw once the resize has been handled.
        QCOMPARE(g->RedrawKind, rkNone);
    }

private slots:
    // Runs after every case. Children are cleared before w is freed so main keeps no pointer to a
    // dead window. Releasing the cursor clip and unchecking both play commands keeps a drag or a
    // sliding case from leaking into the next case.
    void cleanup()
    {
        main.Children.clear();
        main.Active = nullptr;
        w.reset();
        plat::CursorClip::release();
        main.SetCommandChecked("ItemPlaySliding", false);
        main.SetCommandChecked("ItemPlayVisible", false);
    }

    void firstLayoutShowsTheWholeDocumentAndSetsTheScrollBar()
    {
        open();
        QCOMPARE(g->Columns(), 400);
        QCOMPARE(g->FirstVisible, 0);
        QCOMPARE(g->VisibleCount, T);
        // 100000 samples / 400 columns = 250.
        QCOMPARE(g->SamplesPerPixel, 250);
        QCOMPARE(g->XAxis().Max(), 12.5);
        // k = Ceil(50000 / 32765) = 2.
        plat::ScrollBar* sb = w->horSB;
        QCOMPARE(sb->Position(), 0);
        QCOMPARE(sb->Min(), 0);
        // With k = 2 the bar counts samples in pairs: 100000 / 2 - 1 = 49999. LargeChange 25000 is
        // half the 50000 bar units that the whole-document view covers.
        QCOMPARE(sb->Max(), 49999);
        QCOMPARE(sb->PageSize(), 49999);
        QCOMPARE(sb->LargeChange(), 25000);
        QCOMPARE(sb->SmallChange(), 1000);
        // The bar spans exactly the plot columns.
        QCOMPARE(sb->x(), g->PlotLeft);
        QCOMPARE(sb->width(), g->PlotRight - g->PlotLeft);
        QCOMPARE(g->PlotHeight, g->PlotBottom - g->PlotTop);
    }

    // A 4000-sample view gives LargeChange 2000, half the view, so PageDown moves 2000 samples.
    // Tracking to 96000 fits exactly, since 96000 + 4000 = T. Bottom puts the view's end on T.
    // Each scroll has already painted, so nothing stays pending.
    void scrollBarScrollsTheView()
    {
        open();
        g->SetXRange(0, 4000);
        g->SetPlotting(true);
        QCOMPARE(w->horSB->LargeChange(), 2000);
        w->horSB->Scroll(plat::ScrollCode::PageDown);
        QCOMPARE(g->FirstVisible, 2000);
        QCOMPARE(w->horSB->Position(), 2000);
        w->horSB->Scroll(plat::ScrollCode::Track, 96000);
        QCOMPARE(g->FirstVisible, 96000);
        w->horSB->Scroll(plat::ScrollCode::Bottom);
        QCOMPARE(g->FirstVisible + g->VisibleCount, T);
        QCOMPARE(g->RedrawKind, rkNone);
    }

    // Setting the range it already has keeps the graph plotting, and a second SetPlotting(true)
    // fetches no data, which dataCalls shows. The same holds for the y range.
    void sameRangeTwiceRepaintsNothing()
    {
        open();
        g->SetXRange(10000, 4000);
        g->SetPlotting(true);
        const int calls = g->dataCalls;
        g->SetXRange(10000, 4000);
        QVERIFY(g->Plotting());
        g->SetPlotting(true);
        QCOMPARE(g->dataCalls, calls);
        g->SetYRange(g->YAxis().Min(), g->YAxis().Max());
        QVERIFY(g->Plotting());
    }

    // Changing width changes VisibleCount, but after two resizes the original width brings back
    // the exact first sample and count. Rounding at each size must not add up.
    void resizingBackAndForthRestoresTheView()
    {
        open();
        g->SetXRange(31000, 4000);
        g->SetPlotting(true);
        const SampleIndex first = g->FirstVisible, count = g->VisibleCount;
        const int width = w->width();
        w->resize(700, 300);
        QVERIFY(g->VisibleCount != count);
        w->resize(333, 300);
        w->resize(width, 300);
        QCOMPARE(g->FirstVisible, first);
        QCOMPARE(g->VisibleCount, count);
    }

    // Samples 22000..25000 of the selection lie inside the 20000..28000 view, so scrolled pixels
    // include selection edges. At 20 samples per column the steps shift 20, -60 and 1 columns.
    // Each incremental scroll must give the same plot pixels as a full repaint of the same range.
    void scrollRepaintMatchesAFullRepaint()
    {
        open();
        g->SetXRange(20000, 8000);
        g->SetPlotting(true);
        w->document->SelStart = 22000;
        w->document->SelLength = 3000;
        // Forces a full repaint so that the selection is in the starting image.
        g->RedrawKind = rkAll;
        g->Paint();
        for (SampleIndex step : {SampleIndex(400), SampleIndex(-1200), SampleIndex(20)}) {
            g->SetXRange(g->FirstVisible + step, g->VisibleCount);
            // A range change that keeps the count is handled as a horizontal scroll, not a full
            // redraw.
            QCOMPARE(g->RedrawKind, rkXScroll);
            g->SetPlotting(true);
            const auto scrolled = plotPixels(g);
            g->RedrawKind = rkAll;
            g->Paint();
            QVERIFY2(plotPixels(g) == scrolled, qPrintable(QString("step %1").arg(step)));
        }
    }

    void moveCursorSequence()
    {
        open();
        g->SetXRange(0, 4000); // S = 10
        g->SetPlotting(true);
        MemoryDocument& d = *w->document;
        d.SelStart = 1000;
        d.SelLength = 0;
        g->Anchor = 1000;
        g->CursorAtStart = true;
        // A plain move collapses the selection and carries the anchor along: 1000 + 100 = 1100.
        g->MoveCursor(100, false, false);
        QCOMPARE(d.SelStart, 1100);
        QCOMPARE(d.SelLength, 0);
        QCOMPARE(g->Anchor, 1100);
        // Extending right from the anchor: the end is active.
        g->MoveCursor(50, true, false);
        QCOMPARE(d.SelStart, 1100);
        QCOMPARE(d.SelLength, 50);
        QVERIFY(!g->CursorAtStart);
        // The end is active, so 1150 + 25 = 1175, which gives a length of 75.
        g->MoveCursor(25, true, false);
        QCOMPARE(d.SelLength, 75);
        // Back over the anchor: the selection turns round with the anchor as its fixed end.
        g->MoveCursor(-100, true, false);
        QCOMPARE(d.SelStart, 1075);
        QCOMPARE(d.SelLength, 25);
        QVERIFY(g->CursorAtStart);
        // Moves the active start 1075 - 75 = 1000, while the end stays at the 1100 anchor.
        g->MoveCursor(-75, true, false);
        QCOMPARE(d.SelStart, 1000);
        QCOMPARE(d.SelLength, 100);
        // Not extending moves from the active end (the start) and collapses.
        g->MoveCursor(-10, false, false);
        QCOMPARE(d.SelStart, 990);
        QCOMPARE(d.SelLength, 0);
        // Near the start a move to the left stops at 0 instead of wrapping.
        g->MoveCursor(-5000, false, false);
        QCOMPARE(d.SelStart, 0);
        QCOMPARE(g->FirstVisible, 0);
        // After the collapse the anchor is 0 as well, so extending left has nowhere to go.
        g->MoveCursor(-5000, true, false);
        QCOMPARE(d.SelStart, 0);
        QCOMPARE(d.SelLength, 0);
        // A move out of the view brings the view along.
        g->MoveCursor(50000, false, false);
        QCOMPARE(d.SelStart, 50000);
        QVERIFY(g->InCaretView(50000));
        QCOMPARE(g->VisibleCount, 4000);
        QCOMPARE(g->RedrawKind, rkNone);
        QVERIFY(w->statusUpdates > 0);
    }

    void extendedSelectionStopsAtTheEndOfTheData()
    {
        open();
        MemoryDocument& d = *w->document;
        d.SelStart = 90000;
        g->Anchor = 90000;
        g->CursorAtStart = true;
        // The end clamps to T however far the move goes, and the 90000 anchor stays the start.
        g->MoveCursor(1000000, true, false);
        QCOMPARE(d.SelStart, 90000);
        QCOMPARE(d.SelStart + d.SelLength, T); // the last sample included
        g->MoveCursor(5, true, false);
        QCOMPARE(d.SelStart + d.SelLength, T);
        // A plain move stops there too, after the last sample.
        g->MoveCursor(1000000, false, false);
        QCOMPARE(d.SelStart, T);
        QCOMPARE(d.SelLength, 0);
        // An anchor that an edit left past the end does not stretch the selection beyond it.
        g->Anchor = T + 5000;
        d.SelStart = T - 100;
        g->CursorAtStart = true;
        // The start moves T - 100 - 10 = T - 110. The end is clamped to T instead of reaching the
        // stale anchor at T + 5000.
        g->MoveCursor(-10, true, false);
        QCOMPARE(d.SelStart, T - 110);
        QCOMPARE(d.SelStart + d.SelLength, T);
        // A double click runs the main window's select-all command, which calls SelectAll.
        main.Executed.clear();
        QTest::mouseDClick(g, Qt::LeftButton, {}, QPoint(200, g->PlotTop + 5));
        QCOMPARE(main.Executed.back(), std::string("ActEditSelectAll"));
        // Called directly to check its effect: the whole document, with the start end active.
        g->SelectAll();
        QCOMPARE(d.SelStart, 0);
        QCOMPARE(d.SelLength, T);
        QVERIFY(g->CursorAtStart);
    }

    // Press at x 200 collapses the selection there, shows the split cursor and clips the pointer.
    // Dragging right moves the end. Dragging left past the press turns the selection round with
    // the press sample as its fixed end. Release restores the cursor and frees the clip.
    void mouseSelectsAndTurnsRoundAtTheAnchor()
    {
        open();
        g->SetXRange(0, 4000); // S = 10
        g->SetPlotting(true);
        MemoryDocument& d = *w->document;
        const int y = g->PlotTop + 20;
        QTest::mousePress(g, Qt::LeftButton, {}, QPoint(200, y));
        QCOMPARE(d.SelStart, g->SampleAtX(200));
        QCOMPARE(d.SelLength, 0);
        QCOMPARE(g->ScreenCursor(), int(gcHSplit));
        QVERIFY(plat::CursorClip::active());
        QTest::mouseMove(g, QPoint(260, y));
        QCOMPARE(d.SelStart, g->SampleAtX(200));
        QCOMPARE(d.SelStart + d.SelLength, g->SampleAtX(260));
        QTest::mouseMove(g, QPoint(150, y));
        QCOMPARE(d.SelStart, g->SampleAtX(150));
        QCOMPARE(d.SelStart + d.SelLength, g->SampleAtX(200));
        QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(150, y));
        QCOMPARE(g->ScreenCursor(), int(gcNone));
        QVERIFY(!plat::CursorClip::active());

        // The selection is drawn in the highlight colour with the data inverted over it.
        plat::Surface* s = g->backSurface();
        // The middle column between the selection's first and end columns is inside it. Scanning
        // the full plot height there must meet both the highlight background and the data line's
        // inverted colour.
        const int col = (g->SelColumnFirst + g->SelColumnEnd) / 2;
        QVERIFY(g->SelColumnFirst < g->SelColumnEnd);
        bool sawBackground = false, sawInvertedData = false;
        for (int row = g->PlotTop; row < g->PlotBottom; ++row) {
            const std::uint32_t p = s->pixel(col, row);
            sawBackground |= p == SurfacePalette[palHighlight];
            sawInvertedData |= p == (SurfacePalette[palWindowText] ^ colorBits(g));
        }
        QVERIFY(sawBackground);
        QVERIFY(sawInvertedData);
        // The selection's bar under the axis.
        QCOMPARE(s->pixel(col, g->PlotBottom + 1), SurfacePalette[palHighlight]);
        QCOMPARE(s->pixel(col, g->PlotBottom + 2), SurfacePalette[palHighlight]);
    }

    // Dragging below the plot, from column 300 back to 150, zooms x to the span between those two
    // samples. The magenta span in the bar strip shows the zoom while it is pending.
    void timeAxisDragZoomsX()
    {
        open();
        const int y = g->PlotBottom + 10;
        QTest::mousePress(g, Qt::LeftButton, {}, QPoint(300, y));
        QCOMPARE(g->ScreenCursor(), int(crZoomWE));
        QTest::mouseMove(g, QPoint(150, y));
        // The span shows as a magenta bar in the bar strip.
        QCOMPARE(g->backSurface()->pixel(200, g->PlotBottom + 1), SurfacePalette[palMagenta]);
        // Read before release, because the zoom changes how columns map to samples.
        const SampleIndex left = g->SampleAtX(150), right = g->SampleAtX(300);
        QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(150, y));
        QCOMPARE(g->ScreenCursor(), int(gcNone));
        // 37500 samples on 400 columns: 94 per column, ending where the drag ended.
        QCOMPARE(g->SamplesPerPixel, 94);
        // Columns take whole samples, so 94 × 400 = 37600 samples shown against the 37500 dragged.
        // The checks allow one column of error in the start and up to 400 samples in the length.
        QVERIFY(std::abs(g->FirstVisible - left) < g->SamplesPerPixel);
        QVERIFY(std::abs(g->VisibleCount - (right - left)) <= 400);
        QCOMPARE(g->RedrawKind, rkNone);
    }

    // Cancelling mid-drag keeps the view, restores the cursor, frees the clip and leaves no trace
    // in the plot. The later release then zooms nothing.
    void deactivationCancelsADrag()
    {
        open();
        const auto before = plotPixels(g);
        const int y = g->PlotBottom + 10;
        QTest::mousePress(g, Qt::LeftButton, {}, QPoint(300, y));
        QTest::mouseMove(g, QPoint(150, y));
        g->CancelDrag();
        QCOMPARE(g->VisibleCount, T);
        QCOMPARE(g->ScreenCursor(), int(gcNone));
        QVERIFY(!plat::CursorClip::active());
        QVERIFY(plotPixels(g) == before);
        QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(60, y));
        QCOMPARE(g->VisibleCount, T);
    }

    // A 30-pixel drag in the y label margin, left of PlotLeft, is widened to 400 pixels, so the
    // range grows past the starting 0.5 span. The expected result goes through ClampYRange, as the
    // graph's own does.
    void shortYAxisDragZoomsOut()
    {
        open();
        g->SetYRange(-0.25, 0.25);
        g->SetPlotting(true);
        const int x = g->PlotLeft - 10;
        const int press = g->PlotTop + 50, release = press + 30;
        QTest::mousePress(g, Qt::LeftButton, {}, QPoint(x, press));
        QCOMPARE(g->ScreenCursor(), int(crZoomNS));
        QTest::mouseMove(g, QPoint(x, release));
        // The press row is taken as 400 pixels above the release row.
        const double wantMax = g->PixelToY(release - 400), wantMin = g->PixelToY(release);
        QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(x, release));
        const YRange want = g->ClampYRange(wantMin, wantMax);
        QCOMPARE(g->YAxis().Min(), want.Min);
        QCOMPARE(g->YAxis().Max(), want.Max);
        QVERIFY(g->YAxis().Max() - g->YAxis().Min() > 0.5);
    }

    // With a right drag at 10 samples per column, moving 50 columns left pans 500 samples to
    // 40500. Holding Shift adds vertical panning: 10 more columns give 40600, and moving down 20
    // rows raises the y maximum. Shift only changes the cursor while a pan is running.
    void rightDragPansAndShiftSwapsThePanCursors()
    {
        open();
        g->SetXRange(40000, 4000); // S = 10
        g->SetYRange(-0.5, 0.5);
        g->SetPlotting(true);
        const int y = g->PlotTop + 30;
        QTest::mousePress(g, Qt::RightButton, {}, QPoint(200, y));
        QCOMPARE(g->ScreenCursor(), int(crMoveWE));
        QTest::mouseMove(g, QPoint(150, y));
        QCOMPARE(g->FirstVisible, 40500);
        g->PanShiftKey(true);
        QCOMPARE(g->ScreenCursor(), int(crMoveAll));
        const double yMax = g->YAxis().Max();
        QTest::mouseMove(g, QPoint(140, y + 20));
        QCOMPARE(g->FirstVisible, 40600);
        QVERIFY(g->YAxis().Max() > yMax);
        g->PanShiftKey(false);
        QCOMPARE(g->ScreenCursor(), int(crMoveWE));
        QTest::mouseRelease(g, Qt::RightButton, {}, QPoint(140, y + 20));
        QCOMPARE(g->ScreenCursor(), int(gcNone));
        // Shift on its own does nothing without a pan.
        g->PanShiftKey(true);
        QCOMPARE(g->ScreenCursor(), int(gcNone));
    }

    // A Shift+left drag draws a zoom band. The resulting start is a whole multiple of
    // SamplesPerPixel, and the x axis starts exactly at that sample over 8000.
    void bandZoomBecomesWholeSamples()
    {
        open();
        QTest::mousePress(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(100, g->PlotTop + 10));
        QTest::mouseMove(g, QPoint(300, g->PlotTop + 100));
        QTest::mouseRelease(g, Qt::LeftButton, Qt::ShiftModifier, QPoint(300, g->PlotTop + 100));
        QVERIFY(g->VisibleCount < T);
        QCOMPARE(g->FirstVisible % g->SamplesPerPixel, 0);
        QCOMPARE(g->XAxis().Min(), g->FirstVisible / 8000.0);
        QCOMPARE(g->RedrawKind, rkNone);
    }

    void zoomCommands()
    {
        open();
        g->SetXRange(40000, 8000);
        g->SetPlotting(true);
        // Halves 8000 to 4000 about the 44000 centre: 44000 - 2000 = 42000.
        ZoomIn(*g);
        QCOMPARE(g->FirstVisible, 42000);
        QCOMPARE(g->VisibleCount, 4000);
        ZoomOut(*g);
        QCOMPARE(g->FirstVisible, 40000);
        QCOMPARE(g->VisibleCount, 8000);
        w->document->SelStart = 1000;
        w->document->SelLength = 2000;
        // The selection 1000..3000 becomes the view exactly.
        ZoomToSelection(*g);
        QCOMPARE(g->FirstVisible, 1000);
        QCOMPARE(g->VisibleCount, 2000);
        g->SetYRange(-0.5, 0.5);
        // Scales ±0.5 by 0.75 to ±0.375.
        ZoomAmplitude(*g, 0.75);
        QCOMPARE(g->YAxis().Min(), -0.375);
        QCOMPARE(g->YAxis().Max(), 0.375);
        // The factor is rounded to float first, so the expected value below uses the very same
        // double.
        ZoomAmplitude(*g, static_cast<double>(4.0f / 3.0f));
        QCOMPARE(g->YAxis().Max(), 0.375 * static_cast<double>(4.0f / 3.0f));
        // Zooming out past the limits stops at them.
        for (int i = 0; i < 5; ++i)
            ZoomAmplitude(*g, static_cast<double>(4.0f / 3.0f));
        QCOMPARE(g->YAxis().Min(), -1.0);
        QCOMPARE(g->YAxis().Max(), 1.0);
        QVERIFY(g->Plotting());
        QCOMPARE(g->RedrawKind, rkNone);
    }

    // Positions are in bytes, two per sample here. Sample 1000 at 10 samples per column is column
    // 100 past PlotLeft. A PlayCursorX of 0 means no line is on screen.
    void playLineIsDrawnErasedAndForgotten()
    {
        open();
        g->SetXRange(0, 4000); // S = 10
        g->SetPlotting(true);
        const auto clean = plotPixels(g);
        g->ShowPlayPosition(nullptr, 2 * 1000); // byte position of sample 1000
        QCOMPARE(g->PlayCursorX, 100 + g->PlotLeft);
        QVERIFY(plotPixels(g) != clean);
        // Out of the view: the old line goes and is forgotten.
        g->ShowPlayPosition(nullptr, 2 * 50000);
        QCOMPARE(g->PlayCursorX, 0);
        QVERIFY(plotPixels(g) == clean);
        g->ShowPlayPosition(nullptr, tSpGraph::kStopPlayLine);
        QVERIFY(plotPixels(g) == clean);
        // The stop request erases a line and never scrolls.
        g->ShowPlayPosition(nullptr, 2 * 1500);
        QVERIFY(g->PlayCursorX != 0);
        g->ShowPlayPosition(nullptr, tSpGraph::kStopPlayLine);
        QCOMPARE(g->PlayCursorX, 0);
        QVERIFY(plotPixels(g) == clean);
        QCOMPARE(g->FirstVisible, 0);
    }

    // With sliding checked, play at sample 30000 scrolls the view to 28000, putting it in the
    // middle of the 4000-sample view, and draws no line. With ItemPlayVisible also checked, 29000
    // lies inside 28000..32000, so the view holds and the line is drawn.
    void slidingScrollsTheViewUnlessTheVisibleRangePlays()
    {
        open();
        g->SetXRange(0, 4000);
        g->SetPlotting(true);
        main.SetCommandChecked("ItemPlaySliding", true);
        g->ShowPlayPosition(nullptr, 2 * 30000);
        QCOMPARE(g->FirstVisible, 28000);
        QCOMPARE(g->PlayCursorX, 0);
        main.SetCommandChecked("ItemPlayVisible", true);
        g->ShowPlayPosition(nullptr, 2 * 29000);
        QCOMPARE(g->FirstVisible, 28000);
        QVERIFY(g->PlayCursorX != 0);
    }

    void rangeBarsShowLockingWindowsButNotOnesBeingDestroyed()
    {
        open();
        g->SetXRange(0, 4000); // S = 10
        g->SetPlotting(true);
        // Sample 1200 falls after locker's 1000 and carries its bar on both strip rows. Sample
        // 3200 falls after closing's 3000 but gets no bar, because closing is marked destroying.
        // Sample 2200 checks the gap between them.
        GraphTestWindow locker(w.get(), 1000, 500);
        GraphTestWindow closing(w.get(), 3000, 500);
        closing.destroying = true;
        main.Children = {w.get(), &locker, &closing};
        g->DrawRangeBar();
        plat::Surface* s = g->backSurface();
        const int row = g->PlotBottom + 1;
        QCOMPARE(s->pixel(g->ColumnOf(1200, g->PlotLeft), row), SurfacePalette[palLockedBar]);
        QCOMPARE(s->pixel(g->ColumnOf(1200, g->PlotLeft), row + 1), SurfacePalette[palLockedBar]);
        QVERIFY(s->pixel(g->ColumnOf(3200, g->PlotLeft), row) != SurfacePalette[palLockedBar]);
        QVERIFY(s->pixel(g->ColumnOf(2200, g->PlotLeft), row) != SurfacePalette[palLockedBar]);
        // The walk left the document's selection as it was.
        QCOMPARE(w->document->SelStart, 0);
        QCOMPARE(w->document->SelLength, 0);
        // Restored before locker and closing, which are stack objects, are destroyed, so main
        // never points at them.
        main.Children = {w.get()};
    }

    // The caret shows only when the window is active and its graph belongs to main's active child.
    // Sample 500 at 10 samples per column is column 50, and the caret sits one pixel left of it,
    // as tall as the plot.
    void caretFollowsTheCursor()
    {
        open();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        g->SetXRange(0, 4000);
        g->SetPlotting(true);
        g->CreateCursorCaret();
        w->document->SelStart = 500;
        g->ShowCursorCaret();
        QCOMPARE(plat::Caret::owner(), g);
        QVERIFY(plat::Caret::visible());
        QCOMPARE(plat::Caret::pos(), QPoint(g->PlotLeft - 1 + 50, g->PlotTop));
        QCOMPARE(plat::Caret::size().height(), g->PlotHeight);
        g->HideCursorCaret();
        QVERIFY(!plat::Caret::visible());
        // Only the active child's graph shows it.
        main.Active = nullptr;
        g->ShowCursorCaret();
        QVERIFY(!plat::Caret::visible());
    }

    // After DetachDocument, neither a full repaint nor a new range reads any data.
    void detachedGraphPaintsNothing()
    {
        open();
        const int calls = g->dataCalls;
        g->DetachDocument();
        g->RedrawKind = rkAll;
        g->Paint();
        g->SetXRange(0, 1000);
        g->SetPlotting(true);
        QCOMPARE(g->dataCalls, calls);
    }

    // With 300 samples on 400 columns the graph stays at 1 sample per column, and the scroll bar
    // range must not end up inverted.
    void documentShorterThanThePlot()
    {
        open(300);
        QCOMPARE(g->SamplesPerPixel, 1);
        QCOMPARE(g->FirstVisible, 0);
        QVERIFY(w->horSB->Max() >= w->horSB->Min());
        // A click right of the data puts the cursor at its end, after the last sample.
        QTest::mousePress(g, Qt::LeftButton, {}, QPoint(440, g->PlotTop + 5));
        // Clicking right of the data puts the cursor at the document length, 300.
        QCOMPARE(w->document->SelStart, 300);
        QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(440, g->PlotTop + 5));
    }
};

// QTEST_MAIN creates the application and runs every private slot in turn, calling cleanup() after
// each. The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(SpGraphTest)
#include "sp_graph_test.moc"
