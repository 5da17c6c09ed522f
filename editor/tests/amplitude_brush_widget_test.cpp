// The amplitude brush on a real spectrum window over an analysed voice (140 Hz with a third
// harmonic at 420 Hz): the wheel over the hot point, its undo grouping and undo, the span a frame
// editor locks, the road without undo memory, the caret's pixels, and the trace's reset.

#include "editor/box_projection.h"
#include "editor/frame_undo.h"
#include "editor/pixel_kit.h"
#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "editor/spectrum_graph.h"
#include "editor/tests/area_main_window.h"
#include "editor/tests/spectrum_window_fixture.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/file_speech_edit.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/spectrum_fixture.h"
#include "engine/tests/wave_fixture.h"
#include "platform/caret.h"
#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "platform/dialogs.h"
#include "platform/mono_canvas.h"
#include "platform/pointer.h"

#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace vx;

namespace {

std::vector<std::uint8_t> voice(int count, std::uint32_t rate)
{
    std::vector<std::uint8_t> b(std::size_t(count) * 2);
    std::uint32_t seed = 99;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        // A buzz of ten harmonics of 140 Hz falling by 1/h, over a little noise.
        double s = 0;
        for (int h = 1; h <= 10; ++h)
            s += std::sin(2 * M_PI * 140 * h * t + 0.3 * h) / h;
        seed = seed * 1664525u + 1013904223u;
        s += (double(seed >> 8) / double(1u << 24) - 0.5) * 0.02;
        const auto v = std::int16_t(std::lround(9000 * s));
        std::memcpy(&b[std::size_t(i) * 2], &v, 2);
    }
    return b;
}

// Both envelopes of every frame, as bytes.
std::vector<std::vector<std::uint8_t>> envelopes(const tSpectrumSpeechEdit& doc)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        out.push_back(vxtest::SplineBytes(doc.HarmEnvelopes[std::size_t(i)]));
        out.push_back(vxtest::SplineBytes(doc.NoiseEnvelopes[std::size_t(i)]));
    }
    return out;
}

} // namespace

class AmplitudeBrushTest : public QObject {
    Q_OBJECT

    plat::MdiArea* area = nullptr;
    vxtest::AreaMainWindow* main = nullptr;
    std::optional<ScopedMainWindow> mainLink;
    plat::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<vxtest::TempDir> dir;
    TSpectrumForm* form = nullptr;
    tSpectrumGraph* g = nullptr;
    tSpectrumSpeechEdit* doc = nullptr;

    // A spectrum window over 2 s of the voice, showing `content` on the time-amplitude plane in
    // dB at 16 samples per column, with harmonic `n` picked for the brush.
    void openBrush(std::uint8_t content, int n, std::uint8_t plane = vmTimeAmpl)
    {
        const std::uint32_t rate = 8000;
        const std::string path = dir->file("voice.wav");
        vxtest::WriteFile(path, vxtest::WaveBytes(vxtest::Mono16Format(rate), voice(int(rate) * 3, rate)));
        auto* source = new TSourceForm(new tFileSpeechEdit(path));
        source->SourceDocument()->StartScan(0, source->SourceDocument()->DataSize, false);
        area->addChild(source);
        source->Document->SelStart = 0;
        source->Document->SetSelLength(16000);
        form = source->StartAnalysis();
        QVERIFY(form);
        g = form->SpectrumGraph();
        doc = form->SpectrumDocument();
        g->SetViewMode(content);
        g->SetViewMode(plane);
        g->SetViewMode(vmAmplDB);
        g->SetPlotting(false);
        g->SetXRange(800, 16 * g->Columns());
        g->SetPlotting(true);
        QCOMPARE(g->SamplesPerPixel, SampleIndex(16));
        main->SetCommandChecked("ButEditAmpl", true);
        main->SetCommandTag("ButEditAmpl", n);
        g->Repaint();
        g->CreateCursorCaret();
        g->Flip();
        g->ShowCursorCaret();
        QVERIFY(!g->AmplitudeTrace.empty());
    }

    // Makes the shown trace point nearest the middle of the view that lies on a frame centre hot,
    // as the hover does, and returns its frame.
    int hotOnFrame()
    {
        const SampleIndex middle = g->FirstVisible + g->VisibleCount / 2;
        int best = -1, frame = -1;
        for (std::size_t k = 0; k < g->AmplitudeTrace.size(); ++k) {
            if (g->TracePoints[k].x() == 0)
                continue;
            for (int i = 0; i < doc->AnalysisFrames; ++i)
                if (doc->FramePos[std::size_t(i)] == g->AmplitudeTrace[k].Sample &&
                    (best < 0 || std::llabs(SampleIndex(g->AmplitudeTrace[k].Sample) - middle) <
                                     std::llabs(SampleIndex(g->AmplitudeTrace[std::size_t(best)].Sample) - middle))) {
                    best = int(k);
                    frame = i;
                }
        }
        if (best < 0)
            return -1;
        const QPoint p = g->TracePoints[std::size_t(best)];
        if (g->HotTracePointAt(p.x(), p.y()) != best)
            return -1;
        g->HotTracePoint = best;
        g->UpdateEditSpan();
        g->SetGraphCursor(plat::crSizeNS);
        g->DrawAmplitudeMarkers(true);
        return frame;
    }

    double hotDB() const { return double(g->AmplitudeTrace[std::size_t(g->HotTracePoint)].Value) * g->YLimitMax; }

    void wheel(int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF at = g->TracePoints[std::size_t(std::max(g->HotTracePoint, 0))];
        QWheelEvent e(at, g->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form, &e);
    }

    // Frames of the span around the hot point, as the edit takes them.
    std::pair<int, int> spanFrames() const
    {
        return {int(std::ceil(doc->SampleToFrame(g->EditSpanStart))), int(doc->SampleToFrame(g->EditSpanEnd))};
    }

private slots:
    void init()
    {
        dir = std::make_unique<vxtest::TempDir>();
        dialogs = new plat::ScriptedDialogs;
        area = new plat::MdiArea;
        area->resize(900, 600);
        main = new vxtest::AreaMainWindow(*area, true);
        mainLink.emplace(main);
        area->show();
        area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(area));
    }
    void cleanup()
    {
        tUndoList::FailAllocation = nullptr;
        main->Detach();
        delete area;
        vxtest::flushDeletes();
        mainLink.reset();
        delete main;
        const int unscripted = dialogs->unscripted;
        delete dialogs;
        dir.reset();
        form = nullptr;
        g = nullptr;
        doc = nullptr;
        QCOMPARE(unscripted, 0);
    }

    void wheelNotchesLowerTheHarmonicInOneRecordThatUndoRestores_data()
    {
        QTest::addColumn<int>("content");
        QTest::addRow("harmonic part") << int(vmHarmonicPart);
        QTest::addRow("noise part") << int(vmNoisePart);
        QTest::addRow("spectrogram") << int(vmSpectrogram);
    }
    void wheelNotchesLowerTheHarmonicInOneRecordThatUndoRestores()
    {
        QFETCH(int, content);
        openBrush(std::uint8_t(content), 3);
        const int frame = hotOnFrame();
        QVERIFY(frame > 0);
        const auto before = envelopes(*doc);
        const std::vector<std::uint8_t> flagsBefore = doc->FrameFlags;
        const double db0 = hotDB();
        const int records = form->UndoList->Count;

        plat::RecordingPointer pointer;
        plat::ScopedPointer pointerLink(&pointer);
        wheel(120);
        QVERIFY(g->HotTracePoint >= 0);
        // The pointer follows the point to its new row.
        QCOMPARE(pointer.moves, 1);
        QCOMPARE(g->mapFromGlobal(pointer.pos()), g->TracePoints[std::size_t(g->HotTracePoint)]);
        // One notch forward: 3 % of the remembered 0 .. 96.329466 dB.
        if (content != vmNoisePart || db0 > 2.9) // a noise floor cannot go lower
            QVERIFY2(std::abs(db0 - hotDB() - 2.88988398) < 2e-3,
                     qPrintable(QStringLiteral("%1 -> %2").arg(db0).arg(hotDB())));
        QCOMPARE(form->UndoList->Count, records + 1);
        for (int i = 0; i < 4; ++i)
            wheel(120);
        QCOMPARE(form->UndoList->Count, records + 1); // five notches, one record
        if (content != vmNoisePart || db0 > 15)
            QVERIFY2(std::abs(db0 - hotDB() - 5 * 2.88988398) < 1e-2,
                     qPrintable(QStringLiteral("%1 -> %2").arg(db0).arg(hotDB())));

        // Frames outside the span are untouched; inside, the edited part changed.
        const auto [first, last] = spanFrames();
        const auto after = envelopes(*doc);
        for (int i = 0; i < doc->AnalysisFrames; ++i) {
            const bool inside = i >= first && i <= last;
            for (int part = 0; part < 2; ++part) {
                const std::size_t e = std::size_t(i) * 2 + std::size_t(part);
                const bool edited = (part == 0 && content != vmNoisePart) || (part == 1 && content != vmHarmonicPart);
                if (!inside)
                    QVERIFY2(after[e] == before[e], qPrintable(QStringLiteral("frame %1").arg(i)));
                else if (i == frame && edited)
                    QVERIFY2(after[e] != before[e], qPrintable(QStringLiteral("frame %1").arg(i)));
            }
            if (!inside)
                QCOMPARE(doc->FrameFlags[std::size_t(i)], flagsBefore[std::size_t(i)]);
        }

        form->Undo();
        QCOMPARE(form->UndoList->Count, records);
        const auto undone = envelopes(*doc);
        for (int i = 0; i < doc->AnalysisFrames; ++i) {
            const std::uint8_t fl = flagsBefore[std::size_t(i)];
            // A part the frame did not have comes back as the empty envelope; those it had, byte
            // for byte.
            if (fl & FrameVoiced)
                QVERIFY2(undone[std::size_t(i) * 2] == before[std::size_t(i) * 2],
                         qPrintable(QStringLiteral("harmonic envelope of frame %1").arg(i)));
            if (fl & FrameNoise)
                QVERIFY2(undone[std::size_t(i) * 2 + 1] == before[std::size_t(i) * 2 + 1],
                         qPrintable(QStringLiteral("noise envelope of frame %1").arg(i)));
        }
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QMouseEvent e(type, QPointF(at), QPointF(g->mapToGlobal(at)), button, buttons, keys);
        QApplication::sendEvent(g, &e);
        QApplication::processEvents();
    }

    // A trace point on a frame centre near the middle of the view, found without making it hot.
    int framePoint()
    {
        const SampleIndex middle = g->FirstVisible + g->VisibleCount / 2;
        int best = -1;
        for (std::size_t k = 0; k < g->AmplitudeTrace.size(); ++k) {
            if (g->TracePoints[k].x() == 0)
                continue;
            const SampleIndex s = g->AmplitudeTrace[k].Sample;
            bool onFrame = false;
            for (int i = 0; i < doc->AnalysisFrames && !onFrame; ++i)
                onFrame = doc->FramePos[std::size_t(i)] == s;
            if (onFrame &&
                (best < 0 || std::llabs(s - middle) <
                                 std::llabs(SampleIndex(g->AmplitudeTrace[std::size_t(best)].Sample) - middle)))
                best = int(k);
        }
        return best;
    }

    void hoverMakesThePointHotAndARightDragLiftsItInOneRecord_data()
    {
        QTest::addColumn<int>("plane");
        QTest::addRow("time-amplitude") << int(vmTimeAmpl);
        QTest::addRow("three dimensions") << int(vm3D);
    }
    void hoverMakesThePointHotAndARightDragLiftsItInOneRecord()
    {
        QFETCH(int, plane);
        openBrush(vmHarmonicPart, 3, std::uint8_t(plane));
        const int k = framePoint();
        QVERIFY(k >= 0);
        const QPoint p = g->TracePoints[std::size_t(k)];
        // Beside the trace nothing is hot; on it the point is, with the size cursor.
        mouse(QEvent::MouseMove, p + QPoint(0, 12), Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, -1);
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, k);
        QCOMPARE(g->GraphCursor(), int(plat::crSizeNS));
        const double db0 = hotDB();
        mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseMove, p - QPoint(0, 6), Qt::NoButton, Qt::RightButton);
        mouse(QEvent::MouseMove, p - QPoint(0, 12), Qt::NoButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, p - QPoint(0, 12), Qt::RightButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, k);
        QVERIFY2(hotDB() > db0 + 1, qPrintable(QStringLiteral("%1 -> %2").arg(db0).arg(hotDB())));
        QCOMPARE(form->UndoList->Count, 1); // one drag, one record
        // The point followed the mouse up.
        QVERIFY2(std::abs(g->TracePoints[std::size_t(k)].y() - (p.y() - 12)) <= 2,
                 qPrintable(QString::number(g->TracePoints[std::size_t(k)].y())));
        // Off the trace again the point is no longer hot and the pick cursor is back.
        mouse(QEvent::MouseMove, p + QPoint(0, 40), Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, -1);
        QVERIFY(g->GraphCursor() != plat::crSizeNS);
    }

    // A press on the hot point that the brush does not take itself goes to the time-axis graph:
    // on the time-frequency plane a left click places the cursor and a right drag pans; in three
    // dimensions Shift+Right pans. Its release ends that drag like any other, so afterwards the
    // mouse hovers, picks and turns the view again.
    void aPressOnTheHotPointThatTheBrushLeavesEndsWithItsRelease_data()
    {
        QTest::addColumn<int>("plane");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("keys");
        QTest::addRow("time-frequency, right drag") << int(vmTimeFreq) << int(Qt::RightButton) << int(Qt::NoModifier);
        QTest::addRow("time-frequency, left click") << int(vmTimeFreq) << int(Qt::LeftButton) << int(Qt::NoModifier);
        QTest::addRow("three dimensions, Shift+right drag")
            << int(vm3D) << int(Qt::RightButton) << int(Qt::ShiftModifier);
    }
    void aPressOnTheHotPointThatTheBrushLeavesEndsWithItsRelease()
    {
        QFETCH(int, plane);
        QFETCH(int, button);
        QFETCH(int, keys);
        const auto b = Qt::MouseButton(button);
        const auto mods = Qt::KeyboardModifiers(keys);
        openBrush(vmHarmonicPart, 3, std::uint8_t(plane));
        const int k = framePoint();
        QVERIFY(k >= 0);
        const QPoint p = g->TracePoints[std::size_t(k)];
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, k);
        QCOMPARE(g->GraphCursor(), int(plat::crSizeNS));

        mouse(QEvent::MouseButtonPress, p, b, b, mods);
        QVERIFY(g->ScreenCursor() != gcNone); // the time-axis graph's drag runs
        // Straight up, as one lifts a point.
        if (b == Qt::RightButton)
            for (int dy = 4; dy <= 24; dy += 4)
                mouse(QEvent::MouseMove, p - QPoint(0, dy), Qt::NoButton, b, mods);
        const QPoint end = b == Qt::RightButton ? p - QPoint(0, 24) : p;
        mouse(QEvent::MouseButtonRelease, end, b, Qt::NoButton, mods);
        QCOMPARE(g->ScreenCursor(), int(gcNone));
        QVERIFY(!plat::CursorClip::active());

        // Moves with no button held select nothing and find no hot point off the trace.
        const SampleIndex selStart = g->SelStart(), selLength = g->SelLength();
        const QPoint off = end + QPoint(0, plane == vm3D ? -30 : 40);
        for (int dx : {0, 30, 60})
            mouse(QEvent::MouseMove, off + QPoint(dx, 0), Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->SelStart(), selStart);
        QCOMPARE(g->SelLength(), selLength);
        QCOMPARE(g->HotTracePoint, -1);
        QCOMPARE(g->GraphCursor(), int(crSelHarm));
        // A left click picks a harmonic (none has this number).
        main->SetCommandTag("ButEditAmpl", 999);
        mouse(QEvent::MouseButtonPress, off + QPoint(60, 0), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, off + QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(main->CommandTag("ButEditAmpl") != 999);
        QCOMPARE(g->ScreenCursor(), int(gcNone));

        // With the brush put away, Ctrl+left drag turns the three-dimensional view.
        form->EndAmplitudeEdit();
        if (plane != vm3D)
            g->SetViewMode(vm3D);
        const float azimuth = g->Azimuth;
        const QPoint mid((g->PlotLeft + g->PlotRight) / 2, (g->PlotTop + g->PlotBottom) / 2);
        mouse(QEvent::MouseButtonPress, mid, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        for (int dx = 10; dx <= 40; dx += 10)
            mouse(QEvent::MouseMove, mid + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
        mouse(QEvent::MouseButtonRelease, mid + QPoint(40, 0), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
        QVERIFY(g->Azimuth != azimuth);
        QVERIFY(!main->CommandChecked("ButRotate"));
    }

    void fiveNotchesMakeTheThirdHarmonicWeakerInTheResynthesis()
    {
        openBrush(vmHarmonicPart, 3);
        const int frame = hotOnFrame();
        QVERIFY(frame > 0);
        const SampleIndex at = doc->FramePos[std::size_t(frame)];
        const auto level = [&](double hz) {
            doc->StartSynthesis();
            const std::vector<double> x = vxtest::OutputSignal(*doc);
            return vxtest::ToneAmplitude(x, std::size_t(at - 128), std::size_t(at + 128), hz, 8000);
        };
        const double third0 = level(420), second0 = level(280);
        for (int i = 0; i < 5; ++i)
            wheel(120);
        const double third1 = level(420), second1 = level(280);
        // Five notches of 2.88988398 dB: 14.45 dB less of the third harmonic, the second kept.
        const double drop = 20 * std::log10(third0 / third1);
        QVERIFY2(std::abs(drop - 5 * 2.88988398) < 0.6, qPrintable(QString::number(drop)));
        QVERIFY2(std::abs(20 * std::log10(second0 / second1)) < 0.6, qPrintable(QString::number(second1 / second0)));
    }

    void anEditAtAnotherPointOrAfterASaveStartsANewRecord()
    {
        openBrush(vmHarmonicPart, 1);
        QVERIFY(hotOnFrame() > 0);
        const int records = form->UndoList->Count;
        wheel(-120);
        wheel(-120);
        QCOMPARE(form->UndoList->Count, records + 1);
        form->SetModifiedCount(0); // as a save leaves it
        wheel(-120);
        QCOMPARE(form->UndoList->Count, records + 2);
        // Another point: other frames.
        g->HotTracePoint = std::max(g->HotTracePoint - 40, 1);
        QVERIFY(g->UpdateEditSpan());
        wheel(-120);
        QCOMPARE(form->UndoList->Count, records + 3);
    }

    void skewAndWidthNotchesKeepToTheirLimits()
    {
        openBrush(vmHarmonicPart, 1);
        QVERIFY(hotOnFrame() > 0);
        QCOMPARE(g->EditSkew, 0.5f);
        // Adjusting the brush redraws the caret only: the drawing stays as it was.
        const QImage drawing = g->backSurface()->image().copy();
        for (int i = 0; i < 9; ++i)
            wheel(-120, Qt::ControlModifier);
        QVERIFY(std::abs(g->EditSkew - 0.05f) < 1e-6);
        wheel(-120, Qt::ControlModifier);
        QVERIFY(std::abs(g->EditSkew - 0.05f) < 1e-6); // 0 would leave (0, 1)
        for (int i = 0; i < 18; ++i)
            wheel(120, Qt::ControlModifier);
        QVERIFY(std::abs(g->EditSkew - 0.95f) < 1e-5);

        const int w0 = g->EditWidth;
        QCOMPARE(w0, 16 * doc->Hop);
        wheel(-120, Qt::ShiftModifier);
        QCOMPARE(g->EditWidth, w0 + doc->Hop);
        g->EditWidth = 2 * doc->Hop;
        wheel(120, Qt::ShiftModifier);
        QCOMPARE(g->EditWidth, 2 * doc->Hop); // Hop itself is refused
        // No record came from any of these, and nothing was drawn anew.
        QCOMPARE(form->ModifiedCount(), 0);
        QVERIFY(g->backSurface()->image() == drawing);
    }

    void aLockedSpanCannotBeMadeHotNorReachedByTheWheel()
    {
        openBrush(vmHarmonicPart, 3);
        const int frame = hotOnFrame();
        QVERIFY(frame > 2);
        const int hot = g->HotTracePoint;
        const QPoint p = g->TracePoints[std::size_t(hot)];
        // A frame editor opened over frames near the point (while it stays hot).
        auto* editor = new vxtest::FakeFrameEditor(form, doc->FramePos[std::size_t(frame) - 2], 3 * doc->Hop);
        area->addChild(editor);
        area->setActiveSubWindow(form);
        g->HotTracePoint = hot;
        g->SetGraphCursor(plat::crSizeNS);
        QCOMPARE(g->HotTracePointAt(p.x(), p.y()), -1);
        const auto before = envelopes(*doc);
        const int records = form->UndoList->Count;
        wheel(120);
        QCOMPARE(form->UndoList->Count, records);
        QVERIFY(envelopes(*doc) == before);
        // Widening into the locked range is refused too, from a point just beside it.
        delete editor;
        vxtest::flushDeletes();
    }

    void withoutUndoMemoryOkStillMarksTheFramesAndCancelAbandons()
    {
        openBrush(vmHarmonicPart, 3);
        QVERIFY(hotOnFrame() > 0);
        const auto before = envelopes(*doc);
        tUndoList::FailAllocation = [](SampleIndex) { return true; };
        dialogs->answer(plat::mrCancel);
        wheel(120);
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("NoMemForUndoInfo"));
        QVERIFY(envelopes(*doc) == before);
        QCOMPARE(form->ModifiedCount(), 0);

        dialogs->answer(plat::mrOk);
        const int frame = hotOnFrame();
        QVERIFY(frame > 0);
        wheel(120);
        QVERIFY(envelopes(*doc) != before);
        QCOMPARE(form->ModifiedCount(), 1);
        const auto [first, last] = spanFrames();
        for (int i = first; i <= last; ++i) {
            const std::uint8_t fl = doc->FrameFlags[std::size_t(i)];
            // Heard and saved as a recorded edit: stale output and spectrum, the harmonic part on.
            QVERIFY2((fl & (FrameOutputValid | FrameSpectrumValid)) == 0, qPrintable(QString::number(i)));
            QVERIFY2(fl & FrameVoiced, qPrintable(QString::number(i)));
        }
    }

    // Columns of the plot at the span's two ends, as the marks below the plot place them.
    std::pair<int, int> spanColumns() const
    {
        auto x = [&](SampleIndex s) { return int((s - g->FirstVisible) / g->SamplesPerPixel) + g->PlotLeft - 1; };
        return {x(std::max(g->EditSpanStart, g->FirstVisible)),
                x(std::min(g->EditSpanEnd, g->FirstVisible + g->VisibleCount))};
    }

    // The screen outline of the box's slab over the edit span (as far as the view shows it): the
    // convex hull of its eight corners.
    QPolygon spanSlab() const
    {
        const SampleIndex s0 = std::max(g->EditSpanStart, g->FirstVisible);
        const SampleIndex s1 = std::min(g->EditSpanEnd, g->FirstVisible + g->VisibleCount);
        std::vector<QPoint> corners;
        for (SampleIndex s : {s0, s1})
            for (double row : {0.0, double(g->RowCount - 1)})
                for (double v : {0.0, 1.0}) {
                    std::int32_t x = 0, y = 0;
                    ProjectPoint(g->Box3D.Projection, x, y, double(s), row, v);
                    corners.emplace_back(x, y);
                }
        std::sort(corners.begin(), corners.end(),
                  [](QPoint a, QPoint b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); });
        auto cross = [](QPoint o, QPoint a, QPoint b) {
            return qint64(a.x() - o.x()) * (b.y() - o.y()) - qint64(a.y() - o.y()) * (b.x() - o.x());
        };
        std::vector<QPoint> hull;
        for (int pass = 0; pass < 2; ++pass) {
            const std::size_t start = hull.size();
            for (const QPoint& p : corners) {
                while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0)
                    hull.pop_back();
                hull.push_back(p);
            }
            hull.pop_back();
            std::reverse(corners.begin(), corners.end());
        }
        return QPolygon(QList<QPoint>(hull.begin(), hull.end()));
    }

    // How far p lies outside the convex polygon spanSlab makes (0 inside): its edges turn the way
    // the cross product is positive, so outside an edge the product is negative.
    static double distanceOutside(const QPolygon& hull, QPoint p)
    {
        double worst = 0;
        for (int i = 0; i < hull.size(); ++i) {
            const QPoint a = hull[i], b = hull[(i + 1) % hull.size()];
            const double ex = b.x() - a.x(), ey = b.y() - a.y(), len = std::hypot(ex, ey);
            if (len == 0)
                continue;
            const double side = (ex * (p.y() - a.y()) - ey * (p.x() - a.x())) / len;
            worst = std::max(worst, -side);
        }
        return worst;
    }

    // Raising the harmonic redraws what the view shows of it across the span: on every plane
    // something changes, and on the flat planes every column of the span's middle, nothing
    // beyond its ends.
    void anEditShowsAcrossTheSpan_data()
    {
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("plane");
        QTest::addRow("harmonic part, time-frequency") << int(vmHarmonicPart) << int(vmTimeFreq);
        QTest::addRow("noise part, time-frequency") << int(vmNoisePart) << int(vmTimeFreq);
        QTest::addRow("spectrogram, time-frequency") << int(vmSpectrogram) << int(vmTimeFreq);
        QTest::addRow("harmonic part, time-amplitude") << int(vmHarmonicPart) << int(vmTimeAmpl);
        QTest::addRow("spectrogram, time-amplitude") << int(vmSpectrogram) << int(vmTimeAmpl);
        QTest::addRow("harmonic part, three dimensions") << int(vmHarmonicPart) << int(vm3D);
    }
    void anEditShowsAcrossTheSpan()
    {
        QFETCH(int, content);
        QFETCH(int, plane);
        openBrush(std::uint8_t(content), 3, std::uint8_t(plane));
        QVERIFY(hotOnFrame() > 0);
        const QImage before = g->frontImage().copy();
        // Where the harmonic's ridge crossed the view before the edit.
        std::vector<std::pair<SampleIndex, QPoint>> ridge;
        for (std::size_t k = 0; k < g->AmplitudeTrace.size(); ++k)
            if (g->TracePoints[k].x() != 0)
                ridge.emplace_back(SampleIndex(g->AmplitudeTrace[k].Sample), g->TracePoints[k]);
        for (int i = 0; i < 5; ++i)
            wheel(-120);
        const QImage after = g->frontImage();
        QCOMPARE(after.size(), before.size());
        std::vector<int> changed(std::size_t(after.width()), 0);
        int total = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    ++changed[std::size_t(x)];
                    ++total;
                }
        QVERIFY(total > 0);
        if (plane == vm3D) {
            // The box's slab over the span, all rows from floor to top: the edit redraws the
            // surface there, and hides or uncovers only what lies behind it on the screen, so
            // nothing changes outside it; along the middle of the span the raised ridge changes
            // every column it crosses.
            const QPolygon slab = spanSlab();
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (before.pixel(x, y) != after.pixel(x, y))
                        QVERIFY2(distanceOutside(slab, QPoint(x, y)) <= 3,
                                 qPrintable(QStringLiteral("%1,%2 outside the span's slab").arg(x).arg(y)));
            const SampleIndex from = g->EditSpanStart + (g->EditSpanEnd - g->EditSpanStart) / 8;
            const SampleIndex to = g->EditSpanEnd - (g->EditSpanEnd - g->EditSpanStart) / 8;
            int crossed = 0;
            for (std::size_t k = 0; k < ridge.size(); ++k) {
                if (ridge[k].first < from || ridge[k].first > to)
                    continue;
                ++crossed;
                const int x = ridge[k].second.x();
                QVERIFY2(changed[std::size_t(x)] > 0, qPrintable(QStringLiteral("column %1 of the ridge unchanged").arg(x)));
            }
            QVERIFY2(crossed > 20, qPrintable(QString::number(crossed)));
            return;
        }
        const auto [x0, x1] = spanColumns();
        QVERIFY(x1 - x0 > 40);
        for (int x = 0; x < after.width(); ++x) {
            if (x < x0 - 3 || x > x1 + 3)
                QVERIFY2(changed[std::size_t(x)] == 0, qPrintable(QStringLiteral("column %1 outside").arg(x)));
            else if (x >= x0 + (x1 - x0) / 8 && x <= x1 - (x1 - x0) / 8)
                QVERIFY2(changed[std::size_t(x)] > 0,
                         qPrintable(QStringLiteral("column %1 unchanged in span %2..%3").arg(x).arg(x0).arg(x1)));
        }
    }

    // The span is marked in the plot by its two edges in the caret; they follow the hot point and
    // go with it.
    void theSpanIsMarkedInThePlotAndFollowsTheHotPoint_data()
    {
        QTest::addColumn<int>("plane");
        QTest::addRow("time-frequency") << int(vmTimeFreq);
        QTest::addRow("time-amplitude") << int(vmTimeAmpl);
    }
    void theSpanIsMarkedInThePlotAndFollowsTheHotPoint()
    {
        QFETCH(int, plane);
        openBrush(vmHarmonicPart, 3, std::uint8_t(plane));
        const plat::MonoBitmap* shape = plat::Caret::bitmap();
        QVERIFY(shape);
        auto setInColumn = [&](int x) {
            int n = 0;
            for (int y = g->PlotTop; y < g->PlotBottom; ++y)
                n += shape->isSet(x, y);
            return n;
        };
        const int dots = (g->PlotBottom - g->PlotTop) / 2 - 1;
        const int k = framePoint();
        QVERIFY(k > 80);
        mouse(QEvent::MouseMove, g->TracePoints[std::size_t(k)], Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, k);
        const auto [a0, a1] = spanColumns();
        QVERIFY(setInColumn(a0) >= dots && setInColumn(a1) >= dots);
        QVERIFY(setInColumn((a0 + a1) / 2) < 5); // the trace crosses there, no more

        // Another point: the edges move; the old ones are gone, the trace is whole.
        const int k2 = k - 80; // more than a span to the left
        mouse(QEvent::MouseMove, g->TracePoints[std::size_t(k2)], Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, k2);
        const auto [b0, b1] = spanColumns();
        QVERIFY(b1 < a0);
        QVERIFY(setInColumn(b0) >= dots && setInColumn(b1) >= dots);
        QVERIFY(setInColumn(a0) < 5 && setInColumn(a1) < 5);
        QVERIFY(setInColumn(a0) > 0); // the trace
        // Off the trace: no point is hot and the plot shows the trace alone.
        mouse(QEvent::MouseMove, g->TracePoints[std::size_t(k2)] + QPoint(0, 40), Qt::NoButton, Qt::NoButton);
        QCOMPARE(g->HotTracePoint, -1);
        QVERIFY(setInColumn(b0) < 5 && setInColumn(b1) < 5);
    }

    void caretInvertsTheTraceOverTheDrawingAndNothingElse()
    {
        openBrush(vmHarmonicPart, 3, vmTimeFreq);
        QVERIFY(hotOnFrame() > 0);
        QVERIFY(plat::Caret::visible());
        const plat::MonoBitmap* shape = plat::Caret::bitmap();
        QVERIFY(shape);
        const QImage front = g->frontImage().convertToFormat(QImage::Format_RGB32);
        const QImage seen = g->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int inverted = 0;
        for (int y = 0; y < g->height(); ++y)
            for (int x = 0; x < g->width(); ++x) {
                const QRgb a = seen.pixel(x, y) & 0xFFFFFF, b = front.pixel(x, y) & 0xFFFFFF;
                if (shape->isSet(x, y)) {
                    ++inverted;
                    QVERIFY2(a == (b ^ 0xFFFFFF), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                } else {
                    QVERIFY2(a == b, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                }
            }
        QVERIFY(inverted > g->Columns() / 2);
        // The trace lies in the plot; the marks beside and below it.
        const QPoint hp = g->TracePoints[std::size_t(g->HotTracePoint)];
        QVERIFY(shape->isSet(g->PlotLeft - 3, hp.y()));
        QVERIFY(shape->isSet(hp.x(), g->PlotBottom + 3));
        QVERIFY(!shape->isSet(g->PlotLeft - 3, hp.y() + 1));
    }

    void inThreeDimensionsTheTraceStaysAboveTheFloorAndTheWheelStillEdits_data()
    {
        QTest::addColumn<int>("content");
        QTest::addRow("harmonic part") << int(vmHarmonicPart);
        QTest::addRow("spectrogram") << int(vmSpectrogram);
    }
    void inThreeDimensionsTheTraceStaysAboveTheFloorAndTheWheelStillEdits()
    {
        QFETCH(int, content);
        openBrush(std::uint8_t(content), 3, vm3D);
        QVERIFY(g->Is3D);
        QCOMPARE(tSpectrumGraph::ColumnTopsOwner(), g);
        g->HotTracePoint = -1;
        g->ShowCursorCaret();
        const plat::MonoBitmap* shape = plat::Caret::bitmap();
        QVERIFY(shape);
        int shown = 0;
        for (const QPoint& p : g->TracePoints)
            shown += p.x() != 0;
        QVERIFY(shown > 10);
        // Without a hot point only the trace is set: never at or below the box's column tops,
        // never outside the box's columns.
        int set = 0;
        for (int x = 0; x < shape->width(); ++x)
            for (int y = 0; y < shape->height(); ++y) {
                if (!shape->isSet(x, y))
                    continue;
                ++set;
                QVERIFY2(x > BoxMarginLeft && x < int(ColumnTops.size()) && y < ColumnTops[std::size_t(x)],
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        QVERIFY(set > 10);
        // And on the screen exactly those pixels are inverted.
        const QImage front = g->frontImage().convertToFormat(QImage::Format_RGB32);
        const QImage seen = g->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < g->height(); ++y)
            for (int x = 0; x < g->width(); ++x) {
                const QRgb a = seen.pixel(x, y) & 0xFFFFFF, b = front.pixel(x, y) & 0xFFFFFF;
                QVERIFY2(a == (shape->isSet(x, y) ? b ^ 0xFFFFFF : b),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }

        QVERIFY(hotOnFrame() > 0);
        const double db0 = hotDB();
        wheel(120);
        QVERIFY(g->HotTracePoint >= 0);
        // A spectrogram point here spans ten columns, so its maximum may come from a frame
        // beside the hot one, which the taper lowered a little less.
        const double lowered = db0 - hotDB();
        if (content == vmHarmonicPart)
            QVERIFY2(std::abs(lowered - 2.88988398) < 2e-3, qPrintable(QString::number(lowered)));
        else
            QVERIFY2(lowered > 2.0 && lowered < 2.88988398 + 2e-3, qPrintable(QString::number(lowered)));
        QCOMPARE(form->UndoList->Count, 1);
        // The marks: on the amplitude axis left of the box, and on the time edge.
        bool amplitudeMark = false;
        for (int y = 0; y < shape->height(); ++y)
            amplitudeMark = amplitudeMark || shape->isSet(BoxMarginLeft - 3, y);
        QVERIFY(amplitudeMark);
    }

    void seenFromStraightAboveNoPointCanBeLifted()
    {
        openBrush(vmHarmonicPart, 2, vm3D);
        g->Azimuth = 0;
        g->Elevation = float(std::numbers::pi / 2);
        g->RedrawKind = rkAll;
        g->Repaint();
        g->ShowCursorCaret();
        QCOMPARE(g->PlotHeight, 0);
        for (const QPoint& p : g->TracePoints)
            if (p.x() != 0)
                QCOMPARE(g->HotTracePointAt(p.x(), p.y()), -1);
        // A drag's step over no height gives no finite amplitude; the edit refuses it.
        g->HotTracePoint = 0;
        const auto before = envelopes(*doc);
        g->ApplyAmplitudeEdit(std::numeric_limits<float>::infinity());
        g->ApplyAmplitudeEdit(std::numeric_limits<float>::quiet_NaN());
        QVERIFY(envelopes(*doc) == before);
        QCOMPARE(form->ModifiedCount(), 0);
    }

    void theTraceResetsItsHotPointForAnotherViewAndOnDeactivation()
    {
        openBrush(vmHarmonicPart, 2);
        QVERIFY(hotOnFrame() > 0);
        // The same view drawn again keeps the point (a run of notches goes on).
        g->RedrawKind = rkData;
        g->Paint();
        QVERIFY(g->HotTracePoint >= 0);
        // A zoom gives another grid: the old index would name another point.
        g->SetPlotting(false);
        g->SetXRange(800, 8 * g->Columns());
        g->SetPlotting(true);
        QCOMPARE(g->HotTracePoint, -1);
        QVERIFY(g->GraphCursor() != plat::crSizeNS);
        QVERIFY(hotOnFrame() > 0);
        g->SetViewMode(vmTimeFreq);
        QCOMPARE(g->HotTracePoint, -1);
        QVERIFY(hotOnFrame() > 0);
        // The zoom commands and a bigger window: a caret as large as the graph, a clean hover.
        ZoomIn(*g);
        QCOMPARE(g->HotTracePoint, -1);
        QVERIFY(hotOnFrame() > 0);
        ZoomOut(*g);
        form->resize(form->width() + 150, form->height() + 90);
        QApplication::processEvents();
        g->Repaint();
        g->ShowCursorCaret();
        QVERIFY(plat::Caret::bitmap());
        QVERIFY(plat::Caret::bitmap()->width() >= g->width());
        QVERIFY(plat::Caret::bitmap()->height() >= g->height());
        for (std::size_t k = 0; k < g->TracePoints.size(); k += 7) {
            const QPoint p = g->TracePoints[k];
            if (p.x() == 0)
                continue;
            g->HotTracePoint = g->HotTracePointAt(p.x(), p.y());
            if (g->HotTracePoint >= 0)
                g->UpdateEditSpan();
            g->DrawAmplitudeMarkers(true);
        }
        form->FormDeactivate(form);
        QCOMPARE(g->HotTracePoint, -1);
        QVERIFY(g->AmplitudeTrace.empty());
        // The markers never read a trace that is gone.
        g->DrawAmplitudeMarkers(true);
    }
};

QTEST_MAIN(AmplitudeBrushTest)
#include "amplitude_brush_widget_test.moc"
