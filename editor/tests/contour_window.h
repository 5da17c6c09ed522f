/*
 * Builds a real MDI area with a main window, writes a two-tone 16-bit mono WAV into a temporary
 * directory, opens it in a source form, selects every sample and starts analysis to get a spectrum
 * form whose graph receives synthetic mouse events. Tests call show or repaint to paint a contour,
 * then press, move, release, click or drag, and each event is handled synchronously. The selection
 * helpers write the graph's Selected flags and counters directly, and checkInvariants checks that
 * they agree with each other and with the contour's size. Destruction detaches the main window
 * before the area goes and flushes deferred deletes before the main-window link is dropped.
 */
#pragma once
// A spectrum window over a generated recording on a real MDI area, for driving the contour mouse
// with real mouse events; helpers that press, move and release with keys and held buttons.

#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "editor/tests/area_main_window.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/file_speech_edit.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/wave_fixture.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace vxtest {

// Returns count 16-bit samples, 2 bytes each in host byte order, of a 140 Hz sine at 0.5 plus a
// 420 Hz sine at 0.25. The sum never exceeds 0.75 in size, so after scaling by 20000 a sample is
// at most 15000 and always fits an int16.
inline std::vector<std::uint8_t> contourVoice(int count, std::uint32_t rate)
{
    std::vector<std::uint8_t> b(std::size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        const double s = 0.5 * std::sin(2 * M_PI * 140 * t) + 0.25 * std::sin(2 * M_PI * 420 * t);
        const auto v = std::int16_t(std::lround(20000 * s));
        std::memcpy(&b[std::size_t(i) * 2], &v, 2);
    }
    return b;
}

class ContourWindow {
public:
    // hundredths is the recording's length in hundredths of a second; with the defaults the WAV
    // holds 8000 * 200 / 100 = 16000 samples, that is 2 s.
    explicit ContourWindow(int hundredths = 200, QSize areaSize = {1000, 600}, std::uint32_t rate = 8000)
    {
        area = std::make_unique<plat::MdiArea>();
        area->resize(areaSize);
        main = std::make_unique<AreaMainWindow>(*area);
        // The link is made once main exists and is dropped last in the destructor, after the area
        // and every deferred delete are gone.
        link.emplace(main.get());
        area->show();
        // QVERIFY records the failure and returns from the constructor, so on failure form, graph
        // and doc_ stay null and the test must not use them.
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        vx::TPcmWaveFormat f;
        f.SamplesPerSec = rate;
        // One 16-bit channel: 2 bytes per block and rate * 2 bytes per second.
        f.BlockAlign = 2;
        f.BitsPerSample = 16;
        f.AvgBytesPerSec = rate * 2;
        const std::string path = dir.file("voice.wav");
        const int samples = int(rate) * hundredths / 100;
        WriteFile(path, WaveBytes(f, contourVoice(samples, rate)));
        // Created with new and handed to the source form; the fixture keeps no pointer to it.
        auto* doc = new vx::tFileSpeechEdit(path);
        // Scans the whole data before the source form is built on it.
        doc->StartScan(0, doc->DataSize, false);
        source = new vx::TSourceForm(doc);
        area->addChild(source);
        // Selecting every sample makes the analysis cover the whole recording.
        doc->SelStart = 0;
        doc->SetSelLength(samples);
        // On failure QVERIFY returns here as well, leaving graph and doc_ null.
        form = source->StartAnalysis();
        QVERIFY(form);
        form->showMaximized();
        area->setActiveSubWindow(form);
        // Lets the maximise and activation settle before the graph and document are taken from the
        // form.
        QCoreApplication::processEvents();
        graph = form->SpectrumGraph();
        doc_ = form->SpectrumDocument();
    }
    ~ContourWindow()
    {
        // Detaches the main window first, so deleting the area's children does not reach back into
        // it.
        main->Detach();
        area.reset();
        // Runs the deletes that the area's teardown deferred, while the main-window link still
        // exists.
        flushDeletes();
        link.reset();
    }

    vx::tSpectrumSpeechEdit* doc() const { return doc_; }
    // Dereferences the graph's contour, so it is usable only after the constructor succeeded.
    vx::tBSpline2Func& contour() const { return *graph->Contour; }

    // Shows a contour by its tab, as a click on the tab does, and paints it.
    void show(std::uint8_t content)
    {
        form->SelectContentTab(vx::SpectrumTabOfContent(content));
        // rkAll asks for a full redraw rather than a partial one.
        graph->RedrawKind = vx::rkAll;
        graph->Repaint();
    }
    void repaint()
    {
        graph->RedrawKind = vx::rkAll;
        graph->Repaint();
    }

    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The global position is mapped from the graph, so p is in the graph's own coordinates.
        QMouseEvent e(type, QPointF(p), QPointF(graph->mapToGlobal(p)), button, buttons, keys);
        // sendEvent delivers synchronously, so the graph has handled the event when this returns.
        QApplication::sendEvent(graph, &e);
    }
    void move(QPoint p, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // A move carries no button of its own; held gives the buttons down during it, as in a
        // drag.
        send(QEvent::MouseMove, p, Qt::NoButton, held, keys);
        // Handles a move the graph held back to coalesce, so the state is current when move
        // returns.
        graph->FlushPendingMove();
    }
    void press(QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The pressed button is also the only one down during the press.
        send(QEvent::MouseButtonPress, p, b, b, keys);
    }
    void release(QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // After a release no button is held.
        send(QEvent::MouseButtonRelease, p, b, Qt::NoButton, keys);
    }
    // Hover, press and release at one point.
    void click(QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        move(p, Qt::NoButton, keys);
        press(p, b, keys);
        release(p, b, keys);
    }
    // A drag with one button from a to b in steps of `step` pixels.
    void drag(QPoint a, QPoint b, Qt::MouseButton button, int step = 2, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        move(a, Qt::NoButton, keys);
        press(a, button, keys);
        // Number of intermediate moves, at least one pixel per step along the longer axis; step
        // below 1 counts as 1. For a = (0, 0), b = (10, 3) and step 2, n = 10 / 2 = 5 and the
        // moves go through x = 2, 4, 6, 8, 10 with y rounded from 0.6, 1.2, 1.8, 2.4, 3.
        const int n = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) / std::max(step, 1);
        for (int i = 1; i <= n; ++i)
            move(a + (b - a) * i / n, button, keys);
        // Makes sure b is reached even when n is 0, as for a drag shorter than one step.
        move(b, button, keys);
        release(b, button, keys);
    }

    QPoint vertex(int i) const
    {
        // i must be a valid index; the vector is indexed without a check.
        const vx::TContourPoint& p = graph->ContourVertices[std::size_t(i)];
        return {p.X, p.Y};
    }
    QPoint knot(int e) const
    {
        const vx::TContourPoint& p = graph->ContourKnots[std::size_t(e)];
        return {p.X, p.Y};
    }

    // Knot entry 0 is never cleared or set here; the loops start at 1. The count comes from
    // list.size(), so the list must hold distinct indices.
    void selectVertices(std::initializer_list<int> list)
    {
        for (auto& v : graph->ContourVertices)
            v.Selected = false;
        for (std::size_t e = 1; e < graph->ContourKnots.size(); ++e)
            graph->ContourKnots[e].Selected = false;
        for (int i : list)
            graph->ContourVertices[std::size_t(i)].Selected = true;
        graph->SelVertexCount = std::uint16_t(list.size());
        graph->SelKnotCount = 0;
    }
    void selectKnots(std::initializer_list<int> list)
    {
        // Clears every vertex and knot flag and zeroes both counts before the knots are set.
        selectVertices({});
        for (int e : list)
            graph->ContourKnots[std::size_t(e)].Selected = true;
        graph->SelKnotCount = std::uint16_t(list.size());
    }
    std::vector<int> selectedVertices() const
    {
        std::vector<int> r;
        for (std::size_t i = 0; i < graph->ContourVertices.size(); ++i)
            if (graph->ContourVertices[i].Selected)
                r.push_back(int(i));
        return r;
    }
    std::vector<int> selectedKnots() const
    {
        std::vector<int> r;
        // Knot entry 0 is skipped, so the result holds indices from 1.
        for (std::size_t e = 1; e < graph->ContourKnots.size(); ++e)
            if (graph->ContourKnots[e].Selected)
                r.push_back(int(e));
        return r;
    }
    // The selection and hover invariants; every rule must keep them.
    void checkInvariants() const
    {
        const auto v = selectedVertices(), k = selectedKnots();
        QVERIFY2(v.empty() || k.empty(), "vertices and knots selected together");
        QCOMPARE(int(graph->SelVertexCount), int(v.size()));
        QCOMPARE(int(graph->SelKnotCount), int(k.size()));
        // 0xFFFF stands for no hovered mark, so at most one of a vertex and a knot is hot.
        QVERIFY(graph->HotVertex == 0xFFFF || graph->HotKnot == 0xFFFF);
        QVERIFY(graph->HotVertex == 0xFFFF || graph->HotVertex < graph->ContourVertices.size());
        // A hot knot is never entry 0.
        QVERIFY(graph->HotKnot == 0xFFFF || (graph->HotKnot >= 1 && graph->HotKnot < graph->ContourKnots.size()));
        QCOMPARE(int(graph->ContourVertices.size()), graph->Contour->ValueCount);
        // One knot mark fewer than the contour's knot count but never fewer than one: a contour of
        // 5 knots has 4 entries, one of 0, 1 or 2 knots has 1.
        QCOMPARE(int(graph->ContourKnots.size()), std::max(graph->Contour->KnotCount - 1, 1));
    }

    // Reports 0 when the form has no undo list.
    int undoCount() const { return form->UndoList ? form->UndoList->Count : 0; }

    // Declared first, so it is destroyed last and the WAV's directory outlives every other member.
    TempDir dir;
    std::unique_ptr<plat::MdiArea> area;
    std::unique_ptr<AreaMainWindow> main;
    std::optional<vx::ScopedMainWindow> link;
    // Built before the constructor body runs, so scripted answers are in place for any dialog the
    // analysis raises.
    plat::ScriptedDialogs dialogs;
    // Not owned here; these belong to the area and go with it.
    vx::TSourceForm* source = nullptr;
    vx::TSpectrumForm* form = nullptr;
    vx::tSpectrumGraph* graph = nullptr;

private:
    vx::tSpectrumSpeechEdit* doc_ = nullptr;
};

// Byte-exact copies of a contour, for comparing after undo.
struct ContourBytes {
    std::vector<float> knots, values;
    explicit ContourBytes(const vx::tBSpline2Func& s) : knots(s.Knots), values(s.Values) {}
    bool operator==(const ContourBytes& o) const
    {
        // Compares bit patterns, so 0.0f and -0.0f count as different and two identical NaNs as
        // equal, unlike float ==.
        return knots.size() == o.knots.size() && values.size() == o.values.size() &&
               std::memcmp(knots.data(), o.knots.data(), knots.size() * 4) == 0 &&
               std::memcmp(values.data(), o.values.data(), values.size() * 4) == 0;
    }
};

} // namespace vxtest
