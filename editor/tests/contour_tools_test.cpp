// The pen and the time-scale tool of the spectrum graph with real mouse events: enabling of the
// time-scale button, stretching the output with one undo step per series, a click that changes
// nothing, the limits of the scale, refused and stale presses, and freehand strokes.

#include "editor/tests/contour_window.h"

#include "editor/freehand_stroke.h"
#include "editor/spline_undo.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "platform/pointer.h"
#include "platform/status_panels.h"

#include <QtTest>

using namespace vx;
using vxtest::ContourBytes;
using vxtest::ContourWindow;

namespace {

// Drives a ContourWindow with synthetic mouse and key events to test the spectrum graph's
// time-scale tool and its freehand pen. Time-scale tests select frames and send the Ctrl+Shift
// press at (0,0) that the button posts. They then drag along the bar from TimeScaleCursor,
// release, and check frame counts, frame positions, output-valid flags, undo records, the
// ButTimeScale tag and the status-bar read-out. Pen tests check ButDrawSpline, drag across knots
// and inspect the contour, DrawnCount and the cursor shape. selectFrames and timeScaleDrag wrap
// setting a selection and the press-move-release sequence that most tests share.
void selectFrames(ContourWindow& w, float first, float last)
{
    tSpectrumSpeechEdit* d = w.doc();
    d->SelStart = d->FrameToSample(first);
    // SetSelLength takes a length in samples, so the end frame is converted and the start is
    // subtracted. The repaint lets the graph catch up with the new selection before the caller
    // checks it.
    d->SetSelLength(d->FrameToSample(last) - d->SelStart);
    w.repaint();
}

// The press the main window's time-scale button posts, then moves along the bar and a release.
void timeScaleDrag(ContourWindow& w, std::initializer_list<int> dxs)
{
    // The press lands at (0,0), but the graph then moves the cursor to TimeScaleCursor, so the
    // moves start from there and not from the press point.
    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    QPoint p = w.graph->TimeScaleCursor;
    // The offsets add up: {6, 6, 6} ends 18 pixels to the right of TimeScaleCursor.
    for (int dx : dxs) {
        p += QPoint(dx, 0);
        w.move(p, Qt::LeftButton);
    }
    w.release(p, Qt::LeftButton);
}

} // namespace

class ContourToolsTest : public QObject {
    Q_OBJECT
private slots:
    void timeScaleButtonFollowsSelectionAndView_data();
    void timeScaleButtonFollowsSelectionAndView();
    void timeScaleSeriesStretchesOutputInOneUndoStep();
    void timeScaleDragGrowsTheRecordingByTheDrag_data();
    void timeScaleDragGrowsTheRecordingByTheDrag();
    void timeScaleClickChangesNothing();
    void timeScaleDragKeepsTheSelectionReadOutCurrent_data();
    void timeScaleDragKeepsTheSelectionReadOutCurrent();
    void timeMapChangesKeepTheSelectionReadOutCurrent_data();
    void timeMapChangesKeepTheSelectionReadOutCurrent();
    void timeScaleKeepsValuesWithinLimits_data();
    void timeScaleKeepsValuesWithinLimits();
    void timeScalePressInTheLastFrameIsRefused();
    void timeScaleSeriesEndsWhenTheContourChangesOtherwise();
    void strokeRedrawsAStretchInOneRecord();
    void strokeRefusedRecordChangesNothing();
    void zoomedOutStrokeOverDenseKnots();
    void ctrlAltPenEndsWithItsKeysButNotDuringAStroke();
};

void ContourToolsTest::timeScaleButtonFollowsSelectionAndView_data()
{
    QTest::addColumn<float>("first");
    QTest::addColumn<float>("last");
    QTest::addColumn<int>("endShift"); // samples added to the selection end, relative to the case
    QTest::addColumn<bool>("enabled");
    // first and last are frames. A first of -1 or -2 selects a special case in the test body
    // instead of a frame.
    QTest::newRow("twenty frames") << 30.0f << 50.0f << 0 << true;
    QTest::newRow("exactly one frame") << 30.0f << 31.0f << 0 << true;
    QTest::newRow("less than a frame") << 30.0f << 30.9f << 0 << false;
    QTest::newRow("end at the view start") << -1.0f << 0.0f << 0 << true;
    QTest::newRow("end before the view") << -2.0f << -1.0f << 0 << false;
    // first 0 with last -1 matches neither the normal branch nor the -1/-2 branches, so the else
    // branch places the end. An endShift of -1 puts it on the last sample of the column past the
    // view, and 0 puts it just beyond that column.
    QTest::newRow("end in the column past the view") << 0.0f << -1.0f << -1 << true;
    QTest::newRow("end beyond that column") << 0.0f << -1.0f << 0 << false;
}

void ContourToolsTest::timeScaleButtonFollowsSelectionAndView()
{
    QFETCH(float, first);
    QFETCH(float, last);
    QFETCH(int, endShift);
    QFETCH(bool, enabled);
    ContourWindow w;
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    tSpectrumGraph* g = w.graph;
    // The view covers frames 20 to 120, so the special cases can place the end relative to
    // FirstVisible.
    g->SetXRange(d->FrameToSample(20), d->FrameToSample(120) - d->FrameToSample(20));
    w.repaint();
    SampleIndex start = 0, end = 0;
    if (first >= 0 && last > first) {
        start = d->FrameToSample(first);
        end = d->FrameToSample(last);
    } else if (first == -1.0f) { // ends at the view's first sample
        end = g->FirstVisible;
        // The start lies two frames before the end, so only where the end falls decides the
        // outcome.
        start = d->FrameToSample(d->SampleToFrame(end) - 2);
    } else if (first == -2.0f) {
        end = g->FirstVisible - 1;
        start = d->FrameToSample(d->SampleToFrame(end) - 2);
    } else { // ends past the view, by one column
        // FirstVisible + VisibleCount is the first sample past the view, and adding
        // SamplesPerPixel moves one column further.
        end = g->FirstVisible + g->VisibleCount + g->SamplesPerPixel + endShift;
        start = d->FrameToSample(d->SampleToFrame(end) - 2);
    }
    d->SelStart = start;
    d->SelLength = end - start;
    // Setting the button to the opposite state first means it only passes if UpdateTimeScaleButton
    // actually changes it.
    w.main->SetCommandEnabled("ButTimeScale", !enabled);
    g->UpdateTimeScaleButton();
    QCOMPARE(w.main->CommandEnabled("ButTimeScale"), enabled);
    // Only the active window sets the button.
    w.area->setActiveSubWindow(w.source);
    w.main->SetCommandEnabled("ButTimeScale", !enabled);
    g->UpdateTimeScaleButton();
    QCOMPARE(w.main->CommandEnabled("ButTimeScale"), !enabled);
}

void ContourToolsTest::timeScaleSeriesStretchesOutputInOneUndoStep()
{
    ContourWindow w;
    plat::RecordingPointer pointer;
    // The scoped RecordingPointer records where the pointer is warped, so the warp can be compared
    // with the mapped TimeScaleCursor.
    plat::ScopedPointer scope(&pointer);
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    const ContourBytes original(d->TimeScale);
    const SampleIndex length = d->FrameCount;
    const std::vector<SampleIndex> positions = d->FramePos;
    selectFrames(w, 50, 100);
    QVERIFY(w.main->CommandEnabled("ButTimeScale"));
    // Marking every frame's output valid lets the test see exactly which frames the drag
    // invalidates.
    for (std::uint8_t& f : d->FrameFlags)
        f |= FrameOutputValid;
    const int records = w.undoCount();

    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(w.main->CommandChecked("ButTimeScale"));
    // The ButTimeScale tag is 1 after the press, 2 while dragging, 3 after the release and 0 after
    // the undo.
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 1);
    QCOMPARE(pointer.pos(), w.graph->mapToGlobal(w.graph->TimeScaleCursor));
    // The cursor sits 8 pixels below the plot bottom, and it stays clipped until the release.
    QCOMPARE(w.graph->TimeScaleCursor.y(), w.graph->PlotBottom + 8);
    QVERIFY(plat::CursorClip::active());
    QPoint p = w.graph->TimeScaleCursor;
    for (int i = 0; i < 10; ++i) {
        p += QPoint(4, 0);
        w.move(p, Qt::LeftButton);
    }
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 2);
    w.release(p, Qt::LeftButton);
    QVERIFY(!w.main->CommandChecked("ButTimeScale"));
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 3);
    QVERIFY(!plat::CursorClip::active());
    QVERIFY(d->FrameCount > length);
    // Frames before TimeScaleFirstFrame keep their positions and their valid flag. Every frame
    // from there up to AnalysisFrames must lose the flag.
    const int first = w.graph->TimeScaleFirstFrame;
    QVERIFY(first >= 50 && first <= 51);
    for (int f = 0; f < first; ++f) {
        QCOMPARE(d->FramePos[std::size_t(f)], positions[std::size_t(f)]);
        QVERIFY(d->FrameFlags[std::size_t(f)] & FrameOutputValid);
    }
    for (int f = first; f < d->AnalysisFrames; ++f)
        QCOMPARE(d->FrameFlags[std::size_t(f)] & FrameOutputValid, 0);
    const SampleIndex once = d->FrameCount;

    // The series goes on under the same record.
    timeScaleDrag(w, {6, 6, 6});
    QVERIFY(d->FrameCount > once);
    QCOMPARE(w.undoCount(), records + 1);
    for (float v : d->TimeScale.Values)
        QVERIFY(v >= 0.1f && v <= 10.0f);

    // A single undo reverts both drags and restores the contour bytes, frame count and positions,
    // and the tag returns to 0.
    w.form->Undo();
    QVERIFY(ContourBytes(d->TimeScale) == original);
    QCOMPARE(d->FrameCount, length);
    QCOMPARE(d->FramePos, positions);
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 0);
    QCOMPARE(w.undoCount(), records);
}

void ContourToolsTest::timeScaleDragGrowsTheRecordingByTheDrag_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("from"); // the selection, in seconds
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("end"); // where its end is dragged to
    // spp is chosen so that a column starts exactly on the target sample, which is checked after
    // the view is set.
    QTest::addColumn<int>("spp"); // samples per column, so that a column falls on the end
    // At 8 kHz 1.0 and 2.0 s are frame centres; at 44.1 kHz both ends lie inside frame steps.
    QTest::newRow("8 kHz, 1.0-2.0 s to 2.5 s") << 8000 << 1.0 << 2.0 << 2.5 << 25;
    QTest::newRow("44.1 kHz, 1.0-2.0 s to 2.5 s") << 44100 << 1.0 << 2.0 << 2.5 << 105;
    QTest::newRow("44.1 kHz, 1.0-2.0 s to 1.6 s") << 44100 << 1.0 << 2.0 << 1.6 << 105;
}

void ContourToolsTest::timeScaleDragGrowsTheRecordingByTheDrag()
{
    QFETCH(int, rate);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, end);
    QFETCH(int, spp);
    // The third argument is the rate the seconds below are converted with.
    ContourWindow w(300, {1000, 600}, std::uint32_t(rate));
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    tSpectrumGraph* g = w.graph;
    tFileSpeechEdit* source = d->Parent;
    const SampleIndex recorded = source->FrameCount;
    const SampleIndex before = d->FrameCount;
    QCOMPARE(before, recorded);
    // For example, at 44100 a time of 2.0 s is sample 88200 and 2.5 s is sample 110250.
    const SampleIndex oldEnd = SampleIndex(std::lround(to * rate));
    const SampleIndex target = SampleIndex(std::lround(end * rate));
    // The view spans Columns() columns of spp samples each, so SamplesPerPixel must come out as
    // exactly spp.
    g->SetXRange(SampleIndex(spp) * 200, SampleIndex(spp) * g->Columns());
    w.repaint();
    QCOMPARE(g->SamplesPerPixel, spp);
    QVERIFY(target > g->FirstVisible && target < g->FirstVisible + g->VisibleCount);
    QCOMPARE((target - g->FirstVisible) % spp, 0);
    d->SelStart = SampleIndex(std::lround(from * rate));
    d->SetSelLength(oldEnd - d->SelStart);
    QVERIFY(w.main->CommandEnabled("ButTimeScale"));

    // In a few steps, the last on the target column.
    const int column = g->PlotLeft + int((target - g->FirstVisible) / spp);
    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    const int start = g->TimeScaleCursor.x();
    QPoint p = g->TimeScaleCursor;
    for (int k = 1; k <= 4; ++k) {
        // Integer steps of a quarter of the way each, and k = 4 lands exactly on the target
        // column.
        p.setX(start + (column - start) * k / 4);
        w.move(p, Qt::LeftButton);
    }
    w.release(p, Qt::LeftButton);

    // Every frame step the scaled contour governs rounds to whole samples on its own.
    const int frames = g->TimeScaleLastFrame - g->TimeScaleFirstFrame + 1;
    // Each frame step the contour governs may round by up to half a sample, so the total growth
    // may miss the drag by up to 0.5 per frame.
    const double rounding = 0.5 * frames;
    const SampleIndex grown = d->FrameCount - before;
    QVERIFY2(std::abs(double(grown - (target - oldEnd))) <= rounding,
             qPrintable(QString("grew by %1, dragged by %2").arg(grown).arg(target - oldEnd)));
    // The selection's end stays on what it ended on.
    QCOMPARE(d->SelStart + d->SelLength, oldEnd + grown);

    // Saving writes the stretch back, so the source recording grows by the same number of samples.
    w.form->Save();
    QCOMPARE(source->FrameCount, recorded + grown);
}

void ContourToolsTest::timeScaleClickChangesNothing()
{
    ContourWindow w;
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    const ContourBytes original(d->TimeScale);
    selectFrames(w, 33.5f, 61.25f); // ends between knots: the press inserts some
    const int records = w.undoCount();
    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    // The press may add knots at the selection ends. The release without any move must then
    // restore the original bytes, add no record and reset the tag.
    QVERIFY(d->TimeScale.KnotCount > int(original.knots.size()) - 2);
    w.release(w.graph->TimeScaleCursor, Qt::LeftButton);
    QVERIFY(ContourBytes(d->TimeScale) == original);
    QCOMPARE(w.undoCount(), records);
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 0);
    // The shown contour is the reloaded one.
    w.checkInvariants();
    w.repaint();
    w.move(w.vertex(d->TimeScale.ValueCount - 1));
    w.checkInvariants();
}

void ContourToolsTest::timeScaleDragKeepsTheSelectionReadOutCurrent_data()
{
    QTest::addColumn<int>("display");
    QTest::newRow("seconds") << int(sdSeconds);
    QTest::newRow("frames") << int(sdFrames);
}

void ContourToolsTest::timeScaleDragKeepsTheSelectionReadOutCurrent()
{
    QFETCH(int, display);
    ContourWindow w;
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    plat::StatusPanels* bar = w.form->StatusBar;
    // Tag picks the units of the read-out, either seconds or frames.
    bar->Tag = display;
    selectFrames(w, 50, 100);
    w.form->UpdateStatusBar();
    const QString before = bar->panelText(0);
    // What the window shows for the selection as it stands now.
    auto current = [&] {
        const QString shown = bar->panelText(0);
        w.form->UpdateStatusBar();
        return shown == bar->panelText(0) ? shown : shown + QStringLiteral(" (stale)");
    };

    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    QPoint p = w.graph->TimeScaleCursor;
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        p += QPoint(12, 0);
        const SampleIndex length = d->SelLength;
        w.move(p, Qt::LeftButton);
        // Every move of 12 pixels must change the selection length.
        QVERIFY(d->SelLength != length);
        seen << current();
        QVERIFY2(!seen.back().endsWith(QStringLiteral("(stale)")), qPrintable(seen.back()));
    }
    // In seconds the end moved; in frames it stays on its frame while the frames stretch.
    if (display == sdSeconds)
        QVERIFY(seen.back() != before);
    w.release(p, Qt::LeftButton);
    QVERIFY2(!current().endsWith(QStringLiteral("(stale)")), qPrintable(bar->panelText(0)));
    // The release must leave the read-out exactly as the last move showed it.
    QCOMPARE(bar->panelText(0), seen.back());
}

// Every change of the time map moves the selection's ends in seconds, and its undo moves them
// back; the read-out shows where they are after each (16 kHz, 1.02 .. 2.02 s selected).
void ContourToolsTest::timeMapChangesKeepTheSelectionReadOutCurrent_data()
{
    // road names the kind of change each row makes to the time map.
    QTest::addColumn<QString>("road");
    QTest::newRow("time-scale tool") << "tool";
    QTest::newRow("value drag") << "values";
    QTest::newRow("pen stroke") << "stroke";
    QTest::newRow("reset") << "reset";
}

void ContourToolsTest::timeMapChangesKeepTheSelectionReadOutCurrent()
{
    QFETCH(QString, road);
    ContourWindow w(300, {1000, 600}, 16000);
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    plat::StatusPanels* bar = w.form->StatusBar;
    QCOMPARE(bar->Tag, int(sdSeconds));
    // At 16 kHz, sample 16320 is 1.02 s and sample 32320 is 2.02 s.
    d->SelStart = 16320;
    d->SetSelLength(32320 - d->SelStart);
    w.repaint();
    const QString before = bar->panelText(0);
    QVERIFY2(before.startsWith(QStringLiteral("1.02..2.02 ")), qPrintable(before));
    auto current = [&] {
        const QString shown = bar->panelText(0);
        w.form->UpdateStatusBar();
        return shown == bar->panelText(0) ? shown : shown + QStringLiteral(" (stale)");
    };
    // The vertex in the middle of the selection.
    const float middle = d->SampleToFrame(d->SelStart + d->SelLength / 2);
    // Starting at 1, vertex advances while the next knot still lies below the selection's middle
    // frame.
    int vertex = 1;
    while (vertex + 1 < d->TimeScale.ValueCount && d->TimeScale.Knots[std::size_t(vertex) + 1] < middle)
        ++vertex;

    const int records = w.undoCount();
    if (road == "tool" || road == "reset") {
        // The reset row makes the same tool drag, then undoes it through ResetSpline instead of
        // Undo.
        timeScaleDrag(w, {20, 20, 20, 20});
    } else if (road == "values") {
        w.selectVertices({vertex});
        w.repaint();
        // A right-button drag moves the selected vertex 30 pixels up.
        w.drag(w.vertex(vertex), w.vertex(vertex) - QPoint(0, 30), Qt::RightButton);
    } else {
        w.main->SetCommandChecked("ButDrawSpline", true);
        const int y = w.graph->YOfValue(1.5);
        // The stroke runs at value 1.5 from just after knot vertex-2 to just before knot vertex+2.
        w.drag(QPoint(w.knot(vertex - 2).x() + 3, y), QPoint(w.knot(vertex + 2).x() - 3, y), Qt::LeftButton, 1);
    }
    QCOMPARE(w.undoCount(), records + 1);
    const QString changed = current();
    QVERIFY2(!changed.endsWith(QStringLiteral("(stale)")), qPrintable(changed));
    QVERIFY2(changed != before, qPrintable(changed));

    // Both the reset and the undo must put the read-out back to exactly the text shown before the
    // change.
    if (road == "reset")
        w.form->ResetSpline();
    else
        w.form->Undo();
    const QString after = current();
    QVERIFY2(!after.endsWith(QStringLiteral("(stale)")), qPrintable(after));
    QCOMPARE(after, before);
}

void ContourToolsTest::timeScaleKeepsValuesWithinLimits_data()
{
    QTest::addColumn<int>("dx");
    QTest::newRow("far right") << 2000;
    QTest::newRow("far left") << -2000;
}

void ContourToolsTest::timeScaleKeepsValuesWithinLimits()
{
    QFETCH(int, dx);
    ContourWindow w;
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    // Uneven values: shifting the largest to 10 reaches further than scaling it to 10.
    for (int i = 0; i < d->TimeScale.ValueCount; ++i)
        d->TimeScale.Values[std::size_t(i)] = i % 2 ? 6.0f : 1.0f;
    d->TimeScale.Update();
    d->RebuildTimeMap();
    w.form->ZoomAllXY();
    selectFrames(w, 20, 40);
    QVERIFY(w.main->CommandEnabled("ButTimeScale"));
    const int step = dx > 0 ? 25 : -25;
    // For example, 2000 / 25 gives 80 steps of 25 pixels, and the left case gives 80 steps of -25.
    std::vector<int> steps(std::size_t(std::abs(dx / step)), step);
    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    QPoint p = w.graph->TimeScaleCursor;
    for (int s : steps) {
        p += QPoint(s, 0);
        w.move(p, Qt::LeftButton);
        for (float v : d->TimeScale.Values)
            QVERIFY2(v >= 0.1f && v <= 10.0f, qPrintable(QString::number(v)));
        // After every move the frame count must stay within the output capacity and the selection
        // must stay non-empty.
        QVERIFY(d->FrameCount <= d->OutputCapacity());
        QVERIFY(d->SelLength > 0);
    }
    w.release(p, Qt::LeftButton);
    // Each analysis step must stay between 1 sample and 10 hops.
    for (int j = 1; j < d->AnalysisFrames; ++j) {
        const SampleIndex stepLength = d->FramePos[std::size_t(j)] - d->FramePos[std::size_t(j) - 1];
        QVERIFY(stepLength >= 1 && stepLength <= 10 * d->Hop);
    }
}

void ContourToolsTest::timeScalePressInTheLastFrameIsRefused()
{
    ContourWindow w;
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    const ContourBytes original(d->TimeScale);
    const int n = d->AnalysisFrames;
    // The selection runs from 1.5 frames before the last frame to the end of the output. The
    // button is forced on, so it is the press itself that must be refused.
    d->SelStart = d->FrameToSample(float(n) - 1.5f);
    d->SetSelLength(d->FrameCount - d->SelStart);
    w.main->SetCommandEnabled("ButTimeScale", true); // however it came to be enabled
    const int records = w.undoCount();
    w.send(QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton,
           Qt::ControlModifier | Qt::ShiftModifier);
    w.release(QPoint(0, 0), Qt::LeftButton);
    // The refused press leaves the tool unchecked, adds no record and leaves the contour bytes
    // unchanged.
    QVERIFY(!w.main->CommandChecked("ButTimeScale"));
    QCOMPARE(w.undoCount(), records);
    QVERIFY(ContourBytes(d->TimeScale) == original);
}

void ContourToolsTest::timeScaleSeriesEndsWhenTheContourChangesOtherwise()
{
    ContourWindow w;
    w.show(vmTimeScale);
    tSpectrumSpeechEdit* d = w.doc();
    selectFrames(w, 50, 100);
    const int records = w.undoCount();
    timeScaleDrag(w, {5, 5});
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 3);
    QCOMPARE(w.undoCount(), records + 1);

    // Del of a time-scale knot ends the series; the next press records again.
    w.selectKnots({2});
    int key = Qt::Key_Delete;
    // Del on the selected knot adds its own record and resets the tag to 0, so the next drag opens
    // a new record.
    w.form->FormKeyDown(w.form, key, Qt::NoModifier);
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 0);
    QCOMPARE(w.undoCount(), records + 2);
    timeScaleDrag(w, {5});
    QCOMPARE(w.undoCount(), records + 3);

    // A record of another contour on top: the series cannot go on under it.
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 3);
    // A vertex drag on the gain contour puts its record on top, so the next time-scale drag must
    // start a record of its own.
    w.show(vmGainScale);
    w.selectVertices({3});
    w.repaint();
    w.drag(w.vertex(3), w.vertex(3) - QPoint(0, 10), Qt::RightButton);
    QCOMPARE(w.undoCount(), records + 4);
    const ContourBytes before(d->TimeScale);
    timeScaleDrag(w, {5});
    QCOMPARE(w.undoCount(), records + 5);
    // The undo reverts only that last drag, which leaves TimeScale as it stood just before it.
    w.form->Undo(); // only this drag's record
    QVERIFY(ContourBytes(d->TimeScale) == before);

    // Leaving the window ends it too.
    timeScaleDrag(w, {5});
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 3);
    // Deactivating the form resets the tag to 0.
    w.form->FormDeactivate(w.form);
    QCOMPARE(w.main->CommandTag("ButTimeScale"), 0);
}

void ContourToolsTest::strokeRedrawsAStretchInOneRecord()
{
    ContourWindow w;
    w.show(vmPitchScale);
    tSpectrumSpeechEdit* d = w.doc();
    tBSpline2Func& c = w.contour();
    const ContourBytes original(c);
    w.main->SetCommandChecked("ButDrawSpline", true);
    const int K = c.KnotCount;
    QVERIFY(K > 12);
    const int y = w.graph->YOfValue(1.5);
    // The stroke runs at value 1.5 from just right of knot 3 to just left of knot 9.
    const QPoint a(w.knot(3).x() + 3, y), b(w.knot(9).x() - 3, y);
    w.move(a);
    QCOMPARE(w.graph->GraphCursor(), int(crPen));
    const int records = w.undoCount();
    w.press(a, Qt::LeftButton);
    QCOMPARE(w.graph->GraphCursor(), int(crPenDraw));
    QVERIFY(DrawnCount > 0);
    QVERIFY(DrawnTimes[0] > c.Knots[4]); // just after the knot
    // The first stored time must be the float directly above Knots[4].
    QCOMPARE(DrawnTimes[0], std::nextafter(c.Knots[4], 1e9f));
    for (int x = a.x() + 1; x <= b.x(); ++x) {
        w.move(QPoint(x, y), Qt::LeftButton);
        // Every seventh column is followed by a move 3 pixels back, which the stroke must absorb.
        if (x % 7 == 0)
            w.move(QPoint(x - 3, y), Qt::LeftButton); // a step back is held at the column reached
    }
    // The red stroke is on the presented image only.
    QCOMPARE(w.graph->frontImage().pixelColor(a.x() + 5, y), QColor(Qt::red));
    w.release(b, Qt::LeftButton);
    // The release empties the buffers and adds one whole-spline record, and the pen stays
    // selected.
    QCOMPARE(DrawnCount, 0);
    QCOMPARE(w.undoCount(), records + 1);
    QCOMPARE(ReadSplineUndoHeader(w.form->UndoList->Current).Kind, std::uint16_t(suWholeSpline));
    QCOMPARE(w.graph->GraphCursor(), int(crPen)); // the pen stays on
    QVERIFY(w.main->CommandChecked("ButDrawSpline"));
    // Knots and values outside the stroke's intervals are untouched.
    for (int p = 1; p <= 4; ++p)
        QCOMPARE(c.Knots[std::size_t(p)], original.knots[std::size_t(p)]);
    for (int i = 0; i <= 3; ++i)
        QCOMPARE(c.Values[std::size_t(i)], original.values[std::size_t(i)]);
    const int shift = c.KnotCount - K;
    for (int p = 11; p <= K; ++p)
        QCOMPARE(c.Knots[std::size_t(p + shift)], original.knots[std::size_t(p)]);
    for (int i = 12; i < K + 1; ++i)
        QCOMPARE(c.Values[std::size_t(i + shift)], original.values[std::size_t(i)]);
    // The curve follows the stroke away from its ends.
    w.repaint();
    // Only columns at least 4 pixels inside knots 4 and 8 are checked, each within 2 rows of the
    // stroke.
    for (int x = w.knot(4).x() + 4; x <= w.knot(8).x() - 4; ++x) {
        const float f = d->SampleToFrame(w.graph->SampleAtX(x));
        const int row = w.graph->YOfValue(c.Value(f));
        QVERIFY2(std::abs(row - y) <= 2, qPrintable(QString("column %1: row %2, stroke %3").arg(x).arg(row).arg(y)));
    }
    w.form->Undo();
    QVERIFY(ContourBytes(c) == original);
}

void ContourToolsTest::strokeRefusedRecordChangesNothing()
{
    ContourWindow w;
    w.show(vmGainScale);
    tBSpline2Func& c = w.contour();
    const ContourBytes original(c);
    w.main->SetCommandChecked("ButDrawSpline", true);
    w.main->SetCommandTag("ButDrawSpline", 0); // as after Ctrl or Alt went up in a frame editor
    const int y = w.graph->YOfValue(1.4);
    // Every undo allocation fails and the dialog is answered Cancel, so the stroke cannot get its
    // record.
    tUndoList::FailAllocation = [](SampleIndex) { return true; };
    w.dialogs.answer(plat::mrCancel);
    w.move(QPoint(w.knot(2).x() + 2, y));
    w.press(QPoint(w.knot(2).x() + 2, y), Qt::LeftButton);
    // The tag is cleared again after the press, as if the modifier went up mid-stroke.
    w.main->SetCommandTag("ButDrawSpline", 0);
    for (int x = w.knot(2).x() + 3; x < w.knot(5).x(); x += 2)
        w.move(QPoint(x, y), Qt::LeftButton);
    w.release(QPoint(w.knot(5).x(), y), Qt::LeftButton);
    // The hook is reset so later code allocates normally.
    tUndoList::FailAllocation = nullptr;
    QVERIFY(ContourBytes(c) == original);
    QCOMPARE(DrawnCount, 0);
    // The refused record turns the pen off, restores the default cursor and releases the cursor
    // clip.
    QVERIFY(!w.main->CommandChecked("ButDrawSpline"));
    QCOMPARE(w.graph->GraphCursor(), int(plat::crDefault));
    QVERIFY(!plat::CursorClip::active());
}

void ContourToolsTest::zoomedOutStrokeOverDenseKnots()
{
    ContourWindow w(800, QSize(420, 400));
    w.show(vmGainScale);
    tSpectrumSpeechEdit* d = w.doc();
    tBSpline2Func& c = w.contour();
    // A knot on every frame: several knots per column.
    c.SetUniform(d->AnalysisFrames - 1, 0.0f, float(d->AnalysisFrames - 1));
    std::fill(c.Values.begin(), c.Values.end(), 1.0f);
    c.Update();
    w.graph->AttachContour();
    w.form->ZoomAllXY();
    // The end of the contour in view.
    w.graph->SetXRange(d->FrameCount - w.graph->VisibleCount, w.graph->VisibleCount);
    w.repaint();
    QVERIFY(w.vertex(c.ValueCount - 1).x() < w.graph->PlotRight - 1);
    // There are fewer plot columns than knots, which forces several knots into each column.
    QVERIFY(w.graph->PlotRight - w.graph->PlotLeft < c.KnotCount);
    w.main->SetCommandChecked("ButDrawSpline", true);
    const int y1 = w.graph->YOfValue(0.7), y2 = w.graph->YOfValue(1.6);
    const QPoint a(w.graph->PlotLeft + 3, y1);
    w.move(a);
    w.press(a, Qt::LeftButton);
    for (int x = a.x(); x <= w.vertex(c.ValueCount - 1).x() + 5; ++x)
        w.move(QPoint(x, x % 2 ? y1 : y2), Qt::LeftButton);
    // Reaching the last vertex's column ended the stroke by itself.
    QCOMPARE(DrawnCount, 0);
    QCOMPARE(w.graph->GraphCursor(), int(crPen));
    // The stroke has already ended, so this release must only be harmless. Knots must stay
    // strictly increasing and values within limits.
    w.release(QPoint(w.graph->PlotRight - 1, y1), Qt::LeftButton);
    for (int p = 1; p < c.KnotCount; ++p)
        QVERIFY(c.Knots[std::size_t(p)] < c.Knots[std::size_t(p) + 1]);
    for (float v : c.Values)
        QVERIFY(v >= 0.1f && v <= 10.0f);
    w.checkInvariants();
}

void ContourToolsTest::ctrlAltPenEndsWithItsKeysButNotDuringAStroke()
{
    ContourWindow w;
    w.show(vmGainScale);
    const int y = w.graph->YOfValue(1.3);
    const QPoint inside(w.knot(3).x() + 2, y);
    // The real cursor is placed on the same point the events use.
    QCursor::setPos(w.graph->mapToGlobal(inside));
    w.move(inside, Qt::NoButton, Qt::ControlModifier | Qt::AltModifier);
    int key = Qt::Key_Alt;
    w.form->FormKeyDown(w.form, key, Qt::ControlModifier | Qt::AltModifier);
    // The handled key is set to 0, and the pen turns on.
    QCOMPARE(key, 0);
    QVERIFY(w.main->CommandChecked("ButDrawSpline"));
    w.graph->SetToolCursor(inside.x(), inside.y());
    QCOMPARE(w.graph->GraphCursor(), int(crPen));
    // Ctrl goes up in the middle of a stroke: the pen stays, the stroke goes on.
    w.press(inside, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(w.graph->GraphCursor(), int(crPenDraw));
    key = Qt::Key_Control;
    // Ctrl goes up while the button is held, and the pen must stay checked.
    w.form->FormKeyUp(w.form, key, Qt::AltModifier);
    QVERIFY(w.main->CommandChecked("ButDrawSpline"));
    for (int x = inside.x() + 1; x < w.knot(5).x(); ++x)
        w.move(QPoint(x, y), Qt::LeftButton, Qt::AltModifier);
    const int records = w.undoCount();
    w.release(QPoint(w.knot(5).x(), y), Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(w.undoCount(), records + 1);
    QCOMPARE(w.graph->GraphCursor(), int(crPen));
    // Afterwards, with the pen cursor shown, releasing Ctrl or Alt ends the pen mode.
    key = Qt::Key_Alt;
    // After the stroke, releasing Alt turns the pen off and restores the default cursor.
    w.form->FormKeyUp(w.form, key, Qt::ControlModifier);
    QCOMPARE(key, 0);
    QVERIFY(!w.main->CommandChecked("ButDrawSpline"));
    QCOMPARE(w.graph->GraphCursor(), int(plat::crDefault));
}

QTEST_MAIN(ContourToolsTest)
#include "contour_tools_test.moc"
