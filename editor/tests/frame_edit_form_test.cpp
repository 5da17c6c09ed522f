// The frame editor on real MDI windows over an analysed recording: the slot set, tab names,
// hints and tab mapping for every kind of selection; the commands it enables; two editors side by
// side; knot deletion and its undo; Save under a failed allocation; the curve and marks on the
// surface; selection and drags with the mouse; the pen; and a preview heard through SDL's disk
// driver that leaves the model and the undo lists as they were.

#include "audio/player.h"
#include "editor/frame_edit_form.h"
#include "editor/frame_undo.h"
#include "editor/freehand_stroke.h"
#include "editor/pixel_kit.h"
#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "editor/spline_undo.h"
#include "editor/tests/area_main_window.h"
#include "editor/tests/mark_visibility.h"
#include "editor/tests/spectrum_window_fixture.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/tests/wave_fixture.h"
#include "platform/dialogs.h"
#include "platform/pointer.h"
#include "platform/status_panels.h"
#include "platform/tests/disk_audio.h"
#include "platform/tests/event_loop.h"

#include <QMouseEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vx;

namespace {

// Every byte of the model that a frame edit may touch.
std::vector<std::uint8_t> modelBytes(tSpectrumSpeechEdit& doc)
{
    // Starts with one flag byte per frame.
    std::vector<std::uint8_t> out(doc.FrameFlags.begin(), doc.FrameFlags.end());
    for (std::uint8_t& b : out)
        b &= kFrameUndoFlagMask; // the up-to-date bits follow painting and playing
    auto add = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    // Pitches are appended as raw bytes, so the comparison is bitwise.
    add(doc.F0.data(), doc.F0.size() * 4);
    // The entries past a frame's harmonic count are no data of it.
    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        add(doc.ResidueRow(i).data(), std::size_t(doc.HarmonicCount(i)) * 4);
        add(doc.PhaseRow(i).data(), std::size_t(doc.HarmonicCount(i)) * 4);
    }
    // The envelopes a frame's flags name (the others are not its data).
    for (int i = 0; i < doc.AnalysisFrames; ++i) {
        const std::uint8_t flags = doc.FrameFlags[std::size_t(i)];
        const auto h = vxtest::SplineBytes(doc.HarmEnvelopes[std::size_t(i)]);
        const auto n = vxtest::SplineBytes(doc.NoiseEnvelopes[std::size_t(i)]);
        if (flags & FrameVoiced)
            out.insert(out.end(), h.begin(), h.end());
        if (flags & FrameNoise)
            out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

std::vector<std::uint8_t> listBytes(const tUndoList& list)
{
    std::vector<std::uint8_t> out;
    // Walks the list from oldest to newest; each record's payload follows its node header and is
    // Size bytes long.
    for (const tUndoList::Node* n = list.Oldest; n; n = n->Newer) {
        const auto* d = reinterpret_cast<const std::uint8_t*>(n + 1);
        out.insert(out.end(), d, d + n->Size);
    }
    return out;
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The global position is mapped from the widget, so pos is in widget coordinates.
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
    // A move that waits for the event loop (moves are coalesced under a tool cursor) is handled.
    QCoreApplication::sendPostedEvents(w);
}
void hoverAt(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, mods);
}
void click(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, p, b, b, mods);
    sendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton, mods);
}
// One intermediate move at the target, with the right button held.
void rightDrag(QWidget* w, QPoint from, QPoint to)
{
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
}

// Digits of the existing slots in ascending order, e.g. "0126" for a single frame.
QString slotsOf(TFrameEditForm* f)
{
    QString s;
    for (std::uint8_t i = 0; i < 7; ++i)
        if (f->SlotExists(i))
            s += QString::number(i);
    return s;
}

// Indexed by slot number: entry s is the command that shows slot s.
const char* const kTabCommands[7] = {"ActViewLeftMatching", "ActViewHarmonicPart",     "ActViewNoisePart",
                                     "ActViewMorphing",     "ActViewLastHarmonicPart", "ActViewLastNoisePart",
                                     "ActViewRightMatching"};

} // namespace

class FrameEditFormTest : public QObject {
    Q_OBJECT

    plat::MdiArea* area = nullptr;
    vxtest::AreaMainWindow* main = nullptr;
    std::optional<ScopedMainWindow> mainLink;
    plat::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<vxtest::TempDir> dir;
    TSpectrumForm* spectrum = nullptr;
    int files = 0;

    // A spectrum window over 0.5 s at 8 kHz: 47 analysis frames.
    TSpectrumForm* analyse()
    {
        const std::string path = dir->file("wave" + std::to_string(++files) + ".wav");
        vxtest::WriteFile(path, vxtest::WaveBytes(vxtest::Mono16Format(8000), vxtest::TwoToneVoice(6000, 8000, true)));
        auto* doc = new tFileSpeechEdit(path);
        doc->StartScan(0, doc->DataSize, false);
        auto* source = new TSourceForm(doc);
        area->addChild(source);
        // A selection of 4000 samples at 8 kHz is the half second that gives 47 frames.
        doc->SelStart = 1000;
        doc->SetSelLength(4000);
        // Turns off the warning about a short analysis, which would otherwise raise an unscripted
        // dialog and fail the check in cleanup.
        ShowShortAnalysisWarning = false;
        return source->StartAnalysis();
    }
    tSpectrumSpeechEdit& sdoc() const { return *spectrum->SpectrumDocument(); }
    // Opens a frame editor on the selection from output sample a to b of the spectrum window.
    TFrameEditForm* editSamples(SampleIndex a, SampleIndex b)
    {
        area->setActiveSubWindow(spectrum);
        sdoc().SelStart = a;
        sdoc().SetSelLength(b - a);
        spectrum->EditFrames();
        return dynamic_cast<TFrameEditForm*>(area->activeChild());
    }
    // Frame numbers are converted to the samples of their centres.
    TFrameEditForm* editFrames(int f, int l)
    {
        return editSamples(sdoc().FrameToSample(float(f)), sdoc().FrameToSample(float(l)));
    }
    static QPoint markPoint(const TContourPoint& m) { return {m.X, m.Y}; }

private slots:
    void init()
    {
        // Every test gets a new directory, dialogs, area, main window and analysed recording.
        dir = std::make_unique<vxtest::TempDir>();
        dialogs = new plat::ScriptedDialogs;
        area = new plat::MdiArea;
        area->resize(1000, 700);
        main = new vxtest::AreaMainWindow(*area, true);
        mainLink.emplace(main);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
        // Installed before analysis, so the spectrum window's EditFrames can open editors.
        InstallFrameEditorOpener();
        spectrum = analyse();
        QVERIFY(spectrum);
        QCOMPARE(sdoc().AnalysisFrames, 47);
        // dB amplitudes and a kHz frequency axis; the status bar and axis expectations below
        // depend on them.
        main->SetCommandChecked("ActViewAmplScaleDB", true);
        main->SetCommandChecked("ActViewFreqScaleKHz", true);
    }
    void cleanup()
    {
        // Reset first, so an allocation failure left by a failed test does not reach the next one.
        tUndoList::FailAllocation = nullptr;
        // Detach the main window, delete the area with its children, run the deferred deletes,
        // then drop the link and delete the main window.
        main->Detach();
        delete area;
        vxtest::flushDeletes();
        mainLink.reset();
        delete main;
        // Read before the dialogs object is deleted; compared last, so cleanup finishes even when
        // the check fails.
        const int unscripted = dialogs->unscripted;
        delete dialogs;
        dir.reset();
        SetFrameEditorOpener(nullptr);
        QCOMPARE(unscripted, 0);
    }

    // ---- creation ----------------------------------------------------------------------------

    void creationGivesTheSlotsTabsAndHintsOfTheRange_data()
    {
        QTest::addColumn<double>("from"); // fractional frames of the selection
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("F");
        QTest::addColumn<int>("L");
        QTest::addColumn<QString>("slotSet");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("rightTab"); // the tab of slot 6, -1 without it
        // 10.2 to 9.8 is swapped into a selection inside frame 10, giving F = L = 10.
        QTest::addRow("F = L") << 10.2 << 9.8 << 10 << 10 << "0126"
                               << QStringList{"Matching (L)", "HarmonicPart [10] (H)", "NoisePart [10] (N)",
                                              "Matching (R)"}
                               << 3;
        QTest::addRow("F = L - 1") << 10.0 << 11.0 << 10 << 11 << "012456" << QStringList{"Matching (L)",
                                                                                          "HarmonicPart [10] (H)",
                                                                                          "NoisePart [10] (N)",
                                                                                          "HarmonicPart [11] (Ctrl+H)",
                                                                                          "NoisePart [11] (Ctrl+N)",
                                                                                          "Matching (R)"}
                                   << 5;
        QTest::addRow("F + 1 < L")
            << 10.0 << 14.0 << 10 << 14 << "0123456"
            << QStringList{"Matching (L)", "HarmonicPart [10] (H)",      "NoisePart [10] (N)",
                           "Morphing",     "HarmonicPart [14] (Ctrl+H)", "NoisePart [14] (Ctrl+N)",
                           "Matching (R)"}
            << 6;
        QTest::addRow("F <= 1") << 1.0 << 5.0 << 1 << 5 << "123456"
                                << QStringList{"HarmonicPart [1] (H)",      "NoisePart [1] (N)",      "Morphing",
                                               "HarmonicPart [5] (Ctrl+H)", "NoisePart [5] (Ctrl+N)", "Matching (R)"}
                                << 5;
        QTest::addRow("L >= n - 2")
            << 40.0 << 45.0 << 40 << 45 << "012345"
            << QStringList{"Matching (L)", "HarmonicPart [40] (H)",      "NoisePart [40] (N)",
                           "Morphing",     "HarmonicPart [45] (Ctrl+H)", "NoisePart [45] (Ctrl+N)"}
            << -1;
        // A start before frame 0 maps to sample 0, so the range is frame 0 alone, with no left
        // matching or last-frame slots.
        QTest::addRow("before the first centre")
            << -3.0 << 0.4 << 0 << 0 << "126"
            << QStringList{"HarmonicPart [0] (H)", "NoisePart [0] (N)", "Matching (R)"} << 2;
        // An end past the last frame maps to the last sample, so the range ends at frame 46.
        QTest::addRow("beyond the last centre")
            << 44.0 << 60.0 << 44 << 46 << "012345"
            << QStringList{"Matching (L)", "HarmonicPart [44] (H)",      "NoisePart [44] (N)",
                           "Morphing",     "HarmonicPart [46] (Ctrl+H)", "NoisePart [46] (Ctrl+N)"}
            << -1;
    }
    void creationGivesTheSlotsTabsAndHintsOfTheRange()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, F);
        QFETCH(int, L);
        QFETCH(QString, slotSet);
        QFETCH(QStringList, tabs);
        QFETCH(int, rightTab);
        tSpectrumSpeechEdit& d = sdoc();
        // Fractional frames become samples, clamped to 0 below and to the last sample past the
        // last frame.
        auto sampleOf = [&](double f) {
            if (f < 0)
                return SampleIndex(0);
            if (f >= d.AnalysisFrames)
                return d.FrameCount - 1;
            return d.FrameToSample(float(f));
        };
        SampleIndex a = sampleOf(from), b = sampleOf(to);
        if (b < a)
            std::swap(a, b); // one frame: a selection within it
        TFrameEditForm* f = editSamples(a, b);
        QVERIFY(f);
        QCOMPARE(int(f->FirstFrame), F);
        QCOMPARE(int(f->LastFrame), L);
        QCOMPARE(slotsOf(f), slotSet);
        QCOMPARE(f->SplineTabs->count(), int(tabs.size()));
        for (int t = 0; t < tabs.size(); ++t) {
            QCOMPARE(f->SplineTabs->tabText(t), tabs[t]);
            // Each tab maps to the slot named by the same position in slotSet.
            QCOMPARE(int(f->SplineTabs->SlotOfTab(t)), slotSet.at(t).digitValue());
        }
        // In every row a tab index past the tabs still maps to slot 6.
        QCOMPARE(int(f->SplineTabs->SlotOfTab(9)), 6);
        QCOMPARE(f->SplineTabs->TabOfSlot(6), rightTab);
        // The first frame's harmonic envelope is shown first; ShowSpline shows any existing slot.
        QCOMPARE(int(f->FrameGraph()->ShownSlot), 1);
        QCOMPARE(f->SplineTabs->tabIndex(), slotSet.indexOf(QLatin1Char('1')));
        for (QChar c : slotSet) {
            const auto s = std::uint8_t(c.digitValue());
            f->SplineTabs->ShowSpline(s);
            QCOMPARE(f->SplineTabs->tabIndex(), int(slotSet.indexOf(c)));
            QCOMPARE(int(f->FrameGraph()->ShownSlot), int(s));
            // The window title carries the tab's name without its key suffix and the range as
            // "(F-L) | ".
            QVERIFY(f->windowTitle().endsWith(TabNameWithoutSuffix(tabs[int(slotSet.indexOf(c))])));
            QVERIFY(f->windowTitle().contains(QStringLiteral("(%1-%2) | ").arg(F).arg(L)));
        }
        // Hints: the first frame's envelopes say so only for a range.
        const QString of = F < L ? QStringLiteral(" OfFirstFrameHint") : QString();
        QCOMPARE(f->SplineTabs->SlotHint(1), QStringLiteral("HarmonicPartFrameHint") + of);
        QCOMPARE(f->SplineTabs->SlotHint(2), QStringLiteral("NoisePartFrameHint") + of);
        if (F < L)
            QCOMPARE(f->SplineTabs->SlotHint(5), QStringLiteral("NoisePartFrameHint OfLastFrameHint"));
        // The tab commands follow the slotSet.
        for (std::uint8_t s = 0; s < 7; ++s)
            QCOMPARE(main->CommandEnabled(kTabCommands[s]), slotSet.contains(QChar('0' + s)));
        // The default matching curves reach the frames next to the range only.
        SampleIndex start = 0, length = 0;
        f->GetLinkedRange(start, length);
        // The linked range starts one frame before F when F > 1 and ends one frame after L when
        // slot 6 exists: for 10..14 it covers frames 9 to 15.
        QCOMPARE(start, d.FrameToSample(float(F > 1 ? F - 1 : F)));
        QCOMPARE(start + length, d.FrameToSample(float(slotSet.contains(QLatin1Char('6')) ? L + 1 : L)));
    }

    void activationAndDeactivationSetTheMainWindowsCommands()
    {
        TFrameEditForm* f = editFrames(10, 12);
        QVERIFY(f);
        struct Row {
            const char* name;
            bool active, inactive;
        } rows[] = {
            {"ButDrawSpline", true, false},        {"ActEditSelectAllVertexs", true, false},
            {"ActResetSpline", true, false},       {"ItemPlaySlow", true, false},
            {"ItemPlayAll", false, true},          {"ItemPlaySel", false, true},
            {"ItemPlayVisible", false, true},      {"ItemPlayFromCursor", false, true},
            {"ItemPlaySliding", false, true},      {"ItemPlaySource", false, true},
            {"ItemViewAmplScale", true, false},    {"ActViewMorphing", true, false},
            {"ActViewRightMatching", true, false},
        };
        // While active, the editor's own commands are enabled and the spectrum window's playing
        // commands are disabled.
        for (const Row& r : rows)
            QVERIFY2(main->CommandEnabled(r.name) == r.active, r.name);
        QVERIFY(main->Executed.back() == "FrameEditorPlayImage");
        // A weight tab has no scales.
        f->SplineTabs->ShowSpline(fsMorphing);
        QVERIFY(!main->CommandEnabled("ItemViewAmplScale"));
        QVERIFY(!main->CommandEnabled("ItemViewFreqScale"));
        main->SetCommandChecked("ButDrawSpline", true);
        // Deactivation reverses the table, except for the spectrum window's own play-source item.
        f->FormDeactivate(f);
        for (const Row& r : rows)
            if (std::string(r.name) != "ItemPlaySource") // the spectrum window's own item
                QVERIFY2(main->CommandEnabled(r.name) == r.inactive, r.name);
        // The pen tool is switched off on deactivation.
        QVERIFY(!main->CommandChecked("ButDrawSpline"));
        QVERIFY(!main->CommandEnabled("ActFrameEdit"));
        QCOMPARE(main->Executed.back(), std::string("UpdatePlayImage"));
    }

    void statusBarShowsTheCursorInFramesOrKHz()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsMorphing);
        // On the morphing tab the cursor is shown in frames.
        QCOMPARE(f->StatusBar->panelText(0), QStringLiteral("10.000 F"));
        // The axis holds 1000000 units per frame, so 11500000 with length 1000000 shows 11.50 to
        // 12.50.
        g->AxisSelStart = 11500000;
        g->SetAxisSelLength(1000000);
        QCOMPARE(f->StatusBar->panelText(0), QStringLiteral("11.50..12.50 F"));
        f->SplineTabs->ShowSpline(fsFirstNoise);
        // An envelope tab shows the cursor in kHz instead.
        QVERIFY(f->StatusBar->panelText(0).endsWith(QStringLiteral(" FreqScaleKHz")));
        // The envelope tabs share one cursor; the weight tab kept its own.
        g->AxisSelStart = 2000000;
        g->SetAxisSelLength(0);
        f->SplineTabs->ShowSpline(fsLastHarmonic);
        QCOMPARE(g->AxisSelStart, SampleIndex(2000000));
        f->SplineTabs->ShowSpline(fsMorphing);
        QCOMPARE(g->AxisSelStart, SampleIndex(11500000));
        QCOMPARE(g->AxisSelLength, SampleIndex(1000000));
    }

    void tabsKeepTheirRangesAndScalesKeepTheEnvelopeRange()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        // Sets a range on the first harmonic tab, which is shown at creation.
        g->SetSplineXRange(1.0, 2.5);
        g->SetYRange(20, 80);
        g->RepaintData();
        const double x0 = g->XAxis().Min(), x1 = g->XAxis().Max();
        f->SplineTabs->ShowSpline(fsMorphing);
        // A weight tab's y axis starts at 0.
        QCOMPARE(g->YAxis().Min(), 0.0);
        f->SplineTabs->ShowSpline(fsFirstHarmonic);
        // The same range, give or take the column that a new width of the y labels moves it by.
        const double column = double(g->SamplesPerPixel) / 1000000.0;
        QVERIFY(std::abs(g->XAxis().Min() - x0) <= column);
        QVERIFY(std::abs(g->XAxis().Max() - x1) <= column);
        QVERIFY(std::abs(g->YAxis().Max() - 80) < 1e-6);
        // Linear: the same log amplitudes.
        main->SetCommandChecked("ActViewAmplScaleLin", true);
        main->SetCommandChecked("ActViewAmplScaleDB", false);
        g->SetViewMode(vmAmplLinear);
        QCOMPARE(int(g->AmplScale), int(vmAmplLinear));
        // The envelope's y range is kept and converted: 80 dB becomes its linear amplitude.
        QVERIFY(std::abs(g->YAxis().Max() - LnAmpToLin(DBToLnAmp(80))) < 1e-6);
        // The minimum span of an envelope tab: 0.1 kHz, snapped to the plot width.
        g->SetXRange(1000000, 10);
        // With 1000000 axis units per kHz, 0.1 kHz is 100000 units, rounded down to whole columns:
        // 600 columns would allow 99600.
        QVERIFY(g->VisibleCount >= (100000 / g->Columns()) * g->Columns());
    }

    // ---- two editors ---------------------------------------------------------------------------

    void aSecondEditorStopsAtTheFirstOnesMatchingReach()
    {
        // With its default curves this editor reaches from frame 19 to frame 23.
        TFrameEditForm* a = editFrames(20, 22);
        QVERIFY(a);
        // Left of the first: its right matching curve may reach up to where the first one's starts.
        TFrameEditForm* b = editFrames(10, 12);
        QVERIFY(b && b != a);
        // b's right matching curve may reach up to frame 19, where a's left matching starts; its
        // default still runs from 12 to 13.
        QCOMPARE(double(b->RightMatchingLimit()), 19.0);
        const tBSpline2Func* right = b->FrameGraph()->SlotSplines[fsRightMatching].get();
        QVERIFY(right);
        QCOMPARE(right->Knots[1], 12.0f);
        QCOMPARE(right->Knots[2], 13.0f);
        SampleIndex start = 0, length = 0;
        b->GetLinkedRange(start, length);
        QVERIFY(length > 0);
        // Nothing lies to the left of b, so its limit is frame 0.
        QCOMPARE(double(b->LeftMatchingLimit()), 0.0);
        // Right of the first: the left limit is the last frame the first one reaches.
        TFrameEditForm* c = editFrames(30, 32);
        QVERIFY(c);
        QCOMPARE(double(c->LeftMatchingLimit()), 23.0);
        // Nothing lies to the right of c, so its limit is 47, the frame count.
        QCOMPARE(double(c->RightMatchingLimit()), 47.0);
        // Its left matching knot cannot be dragged past that frame.
        c->SplineTabs->ShowSpline(fsLeftMatching);
        // Frame 23 in axis units: the left matching knot cannot be dragged below it.
        QCOMPARE(c->FrameGraph()->MinSample, SampleIndex(23000000));
    }

    // ---- keys, undo, save ---------------------------------------------------------------------

    void deletingKnotsRecordsOnlyDeletedOnesAndUndoRestoresEveryByte()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        tBSpline2Func* S = g->SlotSplines[fsFirstHarmonic].get();
        const auto before = vxtest::SplineBytes(*S);
        const int K = S->KnotCount;
        QVERIFY(K >= 5);
        g->RepaintData();
        // Knots 2 and 4 are selected, so two are deleted and the record lists those two.
        for (std::uint16_t p : {std::uint16_t(2), std::uint16_t(4)})
            g->SelectKnot(p);
        QCOMPARE(int(g->SelKnotCount), 2);
        QTest::keyClick(f, Qt::Key_Delete);
        QCOMPARE(S->KnotCount, K - 2);
        QCOMPARE(f->UndoList->Count, 1);
        QCOMPARE(ReadSplineUndoHeader(f->UndoList->Current).Count, 2);
        // The refit values stay within the log amplitude range from the floor to 0.
        for (float v : S->Values)
            QVERIFY(v >= LogAmpFloor && v <= 0);
        // Undo is called from another tab to check that it returns to the spline's own tab.
        f->SplineTabs->ShowSpline(fsFirstNoise);
        f->Undo();
        QCOMPARE(int(g->ShownSlot), int(fsFirstHarmonic)); // the spline's tab comes back
        QVERIFY(vxtest::SplineBytes(*S) == before);
        // Undo also restores the selection of the two deleted knots.
        QCOMPARE(int(g->SelKnotCount), 2);
        QVERIFY(g->KnotMarks[2].Selected && g->KnotMarks[4].Selected);
        QCOMPARE(f->UndoList->Count, 0);

        // Only the movable end knot of the right matching curve selected: nothing to delete.
        f->SplineTabs->ShowSpline(fsRightMatching);
        g->RepaintData();
        // The last editable knot of the right matching curve cannot be deleted, so Delete records
        // nothing and changes nothing.
        g->SelectKnot(g->LastEditableKnot);
        QCOMPARE(int(g->SelKnotCount), 1);
        const auto right = vxtest::SplineBytes(*g->Shown());
        QTest::keyClick(f, Qt::Key_Delete);
        QCOMPARE(f->UndoList->Count, 0);
        QVERIFY(vxtest::SplineBytes(*g->Shown()) == right);
    }

    void deletingAWeightKnotKeepsTheWeightsWithinZeroAndOne()
    {
        TFrameEditForm* f = editFrames(10, 16);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsMorphing);
        tBSpline2Func* S = g->Shown();
        // Two inserted knots give five values, with a dip to 0.05 between ones, where a refit
        // after deleting knot 3 could leave [0, 1].
        S->InsertKnot(12);
        S->InsertKnot(13);
        S->Values = {1, 1, 0.05f, 1, 0};
        S->Update();
        g->ResetVertexMarks();
        g->RepaintData();
        g->SelectKnot(3);
        QTest::keyClick(f, Qt::Key_Delete);
        QCOMPARE(S->KnotCount, 3);
        for (float v : S->Values)
            QVERIFY2(v >= 0 && v <= 1, qPrintable(QString::number(v)));
    }

    void saveUnderAFailedAllocationCancelledChangesNothing()
    {
        TFrameEditForm* f = editFrames(10, 14);
        // ResetSpline counts as one modification of the editor.
        f->ResetSpline(); // an edit: the first frame's harmonic part emptied
        QCOMPARE(f->ModifiedCount(), 1);
        const auto model = modelBytes(sdoc());
        const auto spectrumList = listBytes(*spectrum->UndoList);
        const int spectrumCount = spectrum->ModifiedCount();
        // Every undo allocation fails, whatever its size, so Save cannot record the change.
        tUndoList::FailAllocation = [](SampleIndex) { return true; };
        dialogs->answer(plat::mrCancel);
        f->Save();
        // Exactly one question is asked, the out-of-memory one, and the cancel answer leaves
        // model, spectrum list and counts as they were.
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("NoMemForUndoInfo"));
        QVERIFY(modelBytes(sdoc()) == model);
        QVERIFY(listBytes(*spectrum->UndoList) == spectrumList);
        QCOMPARE(spectrum->ModifiedCount(), spectrumCount);
        QCOMPARE(f->ModifiedCount(), 1); // nothing lost: the edit can still be saved or undone
        QCOMPARE(f->UndoList->Count, 1);

        // OK: applied without a record; the frames are resynthesised all the same.
        dialogs->answer(plat::mrOk);
        QCOMPARE(f->ApplyFrameEdits(), FrameEditOutcome::AppliedWithoutRecord);
        QCOMPARE(sdoc().FrameFlags[10] & FrameVoiced, 0);
        for (int i = 10; i <= 14; ++i)
            QCOMPARE(sdoc().FrameFlags[std::size_t(i)] & (FrameOutputValid | FrameSpectrumValid), 0);
        QCOMPARE(spectrum->UndoList->Count, 0);
        // No record is added to the spectrum window's list, but its modification count still rises
        // by one.
        QCOMPARE(spectrum->ModifiedCount(), spectrumCount + 1);
        // Saved that way, the editor's own list goes.
        dialogs->answer(plat::mrOk);
        f->Save();
        QCOMPARE(f->ModifiedCount(), 0);
        QCOMPARE(f->UndoList->Count, 0);
    }

    void saveThenUndoInTheSpectrumWindowRestoresTheModel()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tBSpline2Func* S = f->FrameGraph()->SlotSplines[fsLastHarmonic].get();
        // Values are raised by 1 and capped at 0, the top of the log amplitude range.
        for (float& v : S->Values)
            v = std::min(v + 1.0f, 0.0f);
        S->Update();
        // Only the bits an undo restores are kept, so the snapshot can match after Undo.
        for (std::uint8_t& b : sdoc().FrameFlags)
            b &= kFrameUndoFlagMask;
        const auto model = modelBytes(sdoc());
        f->Save();
        // Save pushes one record onto the spectrum window's list, and Undo there brings back every
        // snapshotted byte.
        QCOMPARE(spectrum->UndoList->Count, 1);
        QVERIFY(modelBytes(sdoc()) != model);
        area->setActiveSubWindow(spectrum);
        spectrum->Undo();
        QVERIFY(modelBytes(sdoc()) == model);
        QCOMPARE(spectrum->UndoList->Count, 0);
    }

    // ---- drawing -------------------------------------------------------------------------------

    void theCurveAndTheMarksAreOnTheSurface()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsMorphing);
        g->RepaintData();
        plat::Surface* s = g->backSurface();
        QVERIFY(s);
        // Only the surface's colour bits are compared.
        auto at = [&](int x, int y) { return s->pixel(x, y) & s->colorBits(); };
        const std::uint32_t text = SurfacePalette[palWindowText] & s->colorBits();
        const std::uint32_t grid = SurfacePalette[palGrid] & s->colorBits();
        // The default morphing curve is a ramp from 1 at F to 0 at L: one curve pixel per column.
        tBSpline2Func* S = g->Shown();
        // Away from the marks, which are drawn over the curve.
        for (int x = g->KnotMarks[1].X + 4; x < g->ValueMarks[1].X - 4; x += 7) {
            const double fx = g->XAtColumn(x);
            QVERIFY2(at(x, g->RowOf(S->Value(float(fx)), fx)) == text,
                     qPrintable(QStringLiteral("%1 %2 %3 %4 %5")
                                    .arg(x)
                                    .arg(g->RowOf(S->Value(float(fx)), fx))
                                    .arg(g->PlotLeft)
                                    .arg(g->PlotTop)
                                    .arg(g->PlotBottom)));
        }
        // The middle control value is editable and drawn as a 5 x 5 square; the end values are not.
        const TContourPoint v = g->ValueMarks[1];
        // The bottom row of the 5 x 5 square around the mark, in the grid colour.
        for (int d = -2; d <= 2; ++d)
            QCOMPARE(at(v.X + d, v.Y + 2), grid);
        // On the morphing ramp only value 1 is editable; the end values are not.
        QCOMPARE(int(g->FirstEditableValue), 1);
        QCOMPARE(int(g->LastEditableValue), 1);
        // Selected: another colour.
        g->ValueMarks[1].Selected = true;
        g->SelValueCount = 1;
        g->RepaintData();
        // A selected value is drawn in palette entry 224 instead.
        QCOMPARE(at(v.X + 2, v.Y + 2), SurfacePalette[224] & s->colorBits());
    }

    // An envelope of many knots seen whole: its values lie closer than their marks are wide, and
    // the selected ones still show whole in the selected colour.
    void selectedValuesShowAmongDenseNeighbours()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsFirstHarmonic);
        tBSpline2Func* S = g->Shown();
        const float lo = S->Knots[1], hi = S->Knots[std::size_t(S->KnotCount)];
        // 599 more knots across the span give about 600 intervals, so neighbouring value marks lie
        // less than 5 pixels apart.
        for (int i = 1; i < 600; ++i)
            S->InsertKnot(lo + (hi - lo) * float(i) / 600.0f);
        S->Update();
        g->ResetVertexMarks();
        g->RepaintData();
        QVERIFY(g->ValueMarks[301].X - g->ValueMarks[300].X < 5);
        for (int i : {300, 301, 302})
            g->ValueMarks[std::size_t(i)].Selected = true;
        g->SelValueCount = 3;
        g->RepaintData();
        plat::Surface* s = g->backSurface();
        const std::uint32_t want = SurfacePalette[224] & s->colorBits();
        // Each of the three selected values must fill its whole 5 x 5 square in the selected
        // colour, not be overdrawn by its neighbours.
        for (int i : {300, 301, 302}) {
            const TContourPoint& m = g->ValueMarks[std::size_t(i)];
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    QVERIFY2((s->pixel(m.X + dx, m.Y + dy) & s->colorBits()) == want,
                             qPrintable(QStringLiteral("value %1 + (%2, %3)").arg(i).arg(dx).arg(dy)));
        }
    }

    // What the window shows: selected values red and selected knots yellow on the plain plot;
    // over a selected range (the highlighted band) every mark and the curve show inverted.
    void marksOnThePlotAndOverASelectedRange_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("range");
        // Three slots, with and without a selected range: six rows.
        for (const bool range : {false, true}) {
            const char* over = range ? ", range selected" : "";
            QTest::newRow(qPrintable(QStringLiteral("envelope%1").arg(over))) << int(fsFirstHarmonic) << range;
            QTest::newRow(qPrintable(QStringLiteral("left matching%1").arg(over))) << int(fsLeftMatching) << range;
            QTest::newRow(qPrintable(QStringLiteral("morphing%1").arg(over))) << int(fsMorphing) << range;
        }
    }
    void marksOnThePlotAndOverASelectedRange()
    {
        QFETCH(int, slot);
        QFETCH(bool, range);
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(std::uint8_t(slot));
        // SelectAll selects the whole range, which draws the highlighted band and inverts the
        // colours under it.
        if (range)
            g->SelectAll();
        g->RepaintData();
        QVERIFY((g->AxisSelLength > 0) == range);
        auto shown = [&](std::uint32_t index) {
            return range ? vxtest::inverted(vxtest::paletteRgb(index)) : vxtest::paletteRgb(index);
        };
        // Reads the window's real pixels, grabbed after painting.
        auto pixel = [&](const TContourPoint& m) { return g->grab().toImage().pixel(m.X, m.Y); };
        // A mark inside the plot and clear of every mark of the other kind.
        auto clear = [&](const std::vector<TContourPoint>& marks, int first, int last,
                         const std::vector<TContourPoint>& others, int otherFirst, int otherLast) {
            // Returns the first mark at least 8 pixels inside the plot's sides and more than 8
            // pixels away, on either axis, from each mark of the other kind; -1 if none is.
            for (int i = first; i <= last; ++i) {
                const TContourPoint& m = marks[std::size_t(i)];
                bool apart = m.X > g->PlotLeft + 8 && m.X < g->PlotRight - 8;
                for (int j = otherFirst; j <= otherLast; ++j)
                    apart = apart && std::max(std::abs(others[std::size_t(j)].X - m.X),
                                              std::abs(others[std::size_t(j)].Y - m.Y)) > 8;
                if (apart)
                    return i;
            }
            return -1;
        };
        const int value = clear(g->ValueMarks, g->FirstEditableValue, g->LastEditableValue, g->KnotMarks,
                                g->FirstEditableKnot, g->LastEditableKnot);
        QVERIFY(value >= 0);
        const TContourPoint v = g->ValueMarks[std::size_t(value)];
        QCOMPARE(pixel(v), shown(palGrid));
        hoverAt(g, markPoint(v));
        click(g, markPoint(v));
        QVERIFY(g->ValueMarks[std::size_t(value)].Selected);
        // The clicked value becomes selected and shows in palette entry 224, inverted over a
        // range.
        QCOMPARE(pixel(v), shown(224));
        // The morphing curve has no knot to edit, the left matching one only its first, on the
        // plot's edge.
        const int knot = clear(g->KnotMarks, g->FirstEditableKnot, g->LastEditableKnot, g->ValueMarks,
                               g->FirstEditableValue, g->LastEditableValue);
        QCOMPARE(knot >= 0, slot == fsFirstHarmonic);
        if (knot < 0)
            return;
        const TContourPoint k = g->KnotMarks[std::size_t(knot)];
        // An unselected knot shows in the window's text colour.
        QCOMPARE(pixel(k), shown(palWindowText));
        hoverAt(g, markPoint(k));
        click(g, markPoint(k));
        QVERIFY(g->KnotMarks[std::size_t(knot)].Selected);
        // A selected knot shows in palette entry 165, and the value it unselected goes back to the
        // grid colour.
        QCOMPARE(pixel(k), shown(165));
        QCOMPARE(pixel(v), shown(palGrid));
    }

    // A control value shows on every tab: on a weight tab the one value lies on the curve and
    // often on a grid crossing. Each value's square has a dark frame, and a ring of the plot's
    // background keeps the grid and the curve out of it.
    void everyControlValueStandsOutFromWhatLiesUnderIt_data()
    {
        QTest::addColumn<int>("slot");
        QTest::newRow("left matching") << int(fsLeftMatching);
        QTest::newRow("morphing") << int(fsMorphing);
        QTest::newRow("right matching") << int(fsRightMatching);
        QTest::newRow("envelope") << int(fsFirstHarmonic);
    }
    void everyControlValueStandsOutFromWhatLiesUnderIt()
    {
        QFETCH(int, slot);
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        QVERIFY(f->SlotExists(std::uint8_t(slot)));
        f->SplineTabs->ShowSpline(std::uint8_t(slot));
        g->RepaintData();
        const QImage image = g->grab().toImage();
        int seen = 0;
        for (int i = g->FirstEditableValue; i <= g->LastEditableValue; ++i) {
            const TContourPoint m = g->ValueMarks[std::size_t(i)];
            // Marks within 4 pixels of the plot's edges are skipped; at least one must be checked.
            if (m.X < g->PlotLeft + 4 || m.X > g->PlotRight - 4 || m.Y < g->PlotTop + 4 || m.Y > g->PlotBottom - 4)
                continue;
            ++seen;
            // The helper returns an empty string when the mark's frame and ring are right,
            // otherwise a description of what is wrong.
            const QString fault = vxtest::valueMarkStandsOut(image, markPoint(m), vxtest::paletteRgb(palWindow),
                                                             vxtest::paletteRgb(palGrid));
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("value %1 at %2").arg(i).arg(fault)));
        }
        QVERIFY(seen >= 1);
    }

    // A second click on a square within the double-click time is a double click: it selects the
    // whole range across, as Ctrl+A does, and the square stays selected.
    void aSecondClickWithinTheDoubleClickTimeSelectsTheRange()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsMorphing);
        g->RepaintData();
        const QPoint v = markPoint(g->ValueMarks[1]);
        hoverAt(g, v);
        // Cleared after the hover, so the count below covers only the clicks.
        main->Executed.clear();
        QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, v);
        QTest::mouseDClick(g, Qt::LeftButton, Qt::NoModifier, v);
        QVERIFY(g->ValueMarks[1].Selected);
        QCOMPARE(std::count(main->Executed.begin(), main->Executed.end(), "ActEditSelectAll"), 1);
    }

    void aPlotNarrowerThanTwoColumnsDrawsNothing()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        // Only one column is left between the margins, so nothing can be mapped.
        g->resize(g->Dimensions().LeftMargin() + g->Dimensions().RightMargin() + 1, g->height());
        g->LayoutPlot();
        g->RepaintData();
        QVERIFY(!g->CanMap());
        // A hover over where the plot would be finds no value.
        hoverAt(g, QPoint(g->PlotLeft, g->PlotTop + 5));
        QCOMPARE(g->HotValue, tFrameSpGraph::kNone);
    }

    // ---- mouse ---------------------------------------------------------------------------------

    void clicksSelectValuesAndKnots()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        // Zooms to frames 0 to 4 so that value and knot marks lie far enough apart to hit.
        g->SetSplineXRange(0, 4);
        g->RepaintData();
        auto hot = [&](const TContourPoint& m, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            hoverAt(g, markPoint(m), mods);
        };
        // Left on a value selects it alone; again unselects.
        hot(g->ValueMarks[3]);
        QCOMPARE(int(g->HotValue), 3);
        QCOMPARE(g->CursorKind(), FrameCursor::HandPoint);
        click(g, markPoint(g->ValueMarks[3]));
        QVERIFY(g->ValueMarks[3].Selected);
        QCOMPARE(int(g->SelValueCount), 1);
        // Ctrl+Left adds one; Shift+Left fills the range to the nearest selected one.
        hot(g->ValueMarks[5], Qt::ControlModifier);
        click(g, markPoint(g->ValueMarks[5]), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(int(g->SelValueCount), 2);
        hot(g->ValueMarks[8], Qt::ShiftModifier);
        click(g, markPoint(g->ValueMarks[8]), Qt::LeftButton, Qt::ShiftModifier);
        // The nearest selected value to 8 is 5, so 6, 7 and 8 are added to 3 and 5.
        QCOMPARE(int(g->SelValueCount), 5); // 3, 5, 6, 7, 8
        QVERIFY(g->ValueMarks[6].Selected && g->ValueMarks[7].Selected && !g->ValueMarks[4].Selected);
        // Equal distances go to the earlier side.
        hot(g->ValueMarks[4], Qt::ShiftModifier);
        // Value 4 lies one from 3 and one from 5; the earlier side, 3, wins, and only 4 is added.
        click(g, markPoint(g->ValueMarks[4]), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(int(g->SelValueCount), 6);
        // A knot: values cleared, the knot alone.
        hot(g->KnotMarks[3]);
        QCOMPARE(int(g->HotKnot), 3);
        click(g, markPoint(g->KnotMarks[3]));
        QCOMPARE(int(g->SelValueCount), 0);
        QCOMPARE(int(g->SelKnotCount), 1);
        QVERIFY(g->KnotMarks[3].Selected);
        // A value and a knot are never both selected.
        for (const TContourPoint& m : g->ValueMarks)
            QVERIFY(!m.Selected);
    }

    void aKnotTooCloseToItsNeighbourCannotBeSelectedUntilZoomedIn()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        tBSpline2Func* S = g->Shown();
        // The new knot becomes knot 4 and lies 0.002 after knot 3.
        S->InsertKnot(S->Knots[3] + 0.002f);
        S->Update();
        g->ResetVertexMarks();
        g->RepaintData();
        g->SelectKnot(4);
        // At the default zoom the two knots are too close, so the selection does not take it.
        QCOMPARE(int(g->SelKnotCount), 0);
        // A span of about 0.11 around knot 3 separates their marks enough to select knot 4.
        g->SetSplineXRange(S->Knots[3] - 0.01, S->Knots[3] + 0.1);
        g->RepaintData();
        g->SelectKnot(4);
        QCOMPARE(int(g->SelKnotCount), 1);
    }

    void rightDragsMoveTheSelectionAndShareOneUndoStep()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsMorphing);
        g->RepaintData();
        tBSpline2Func* S = g->Shown();
        const TContourPoint v = g->ValueMarks[1];
        hoverAt(g, markPoint(v));
        click(g, markPoint(v));
        QVERIFY(g->ValueMarks[1].Selected);
        rightDrag(g, markPoint(v), markPoint(v) + QPoint(0, -20));
        // DragKind 0: the drag has ended.
        QCOMPARE(g->DragKind, std::uint8_t(0));
        // The middle value starts at 0.5; 20 rows up raises it.
        QVERIFY(S->Values[1] > 0.5f);
        QCOMPARE(f->UndoList->Count, 1);
        const TContourPoint moved = g->ValueMarks[1];
        hoverAt(g, markPoint(moved));
        rightDrag(g, markPoint(moved), markPoint(moved) + QPoint(0, -10));
        QCOMPARE(f->UndoList->Count, 1); // the same selection: one step
        // Dragged far down: a weight never goes below 0 (the mouse is held at the lower limit).
        const TContourPoint again = g->ValueMarks[1];
        hoverAt(g, markPoint(again));
        rightDrag(g, markPoint(again), QPoint(again.X, g->PlotBottom + 200));
        QVERIFY(S->Values[1] >= 0.0f);
        QCOMPARE(S->Values[0], 1.0f); // end values never move
        QCOMPARE(S->Values[2], 0.0f);
        f->Undo();
        // One undo brings back the value from before all three drags, so all of them made one
        // step.
        QCOMPARE(S->Values[1], 0.5f);
    }

    // A drag that changes nothing leaves no undo record behind: Undo stays as it was.
    void aRightDragThatChangesNothingRecordsNoUndo_data()
    {
        QTest::addColumn<QList<int>>("selection"); // value indices; the first is the one dragged
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("changes");
        // At the floor a value cannot move down, so nothing changes and no record is left.
        QTest::newRow("a value at the floor, down") << QList<int>{3} << 25 << false;
        // Dragged down, the pair does not move because one of its values is already at the floor.
        QTest::newRow("values above and at the floor, down") << QList<int>{5, 3} << 25 << false;
        QTest::newRow("a value pressed and released in place") << QList<int>{5} << 0 << false;
        // Dragged up, both can move, so there is one record and Undo restores the bytes.
        QTest::newRow("values above and at the floor, up") << QList<int>{5, 3} << -25 << true;
    }
    void aRightDragThatChangesNothingRecordsNoUndo()
    {
        QFETCH(QList<int>, selection);
        QFETCH(int, dy);
        QFETCH(bool, changes);
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsFirstNoise);
        tBSpline2Func* S = g->Shown();
        QVERIFY(S->ValueCount > 6);
        // Value 3 is put at the floor for the rows that drag it or its group down.
        S->Values[3] = LogAmpFloor;
        S->Update();
        g->RepaintData();
        // The selection is set directly on the marks, with the count to match.
        for (int i : selection)
            g->ValueMarks[std::size_t(i)].Selected = true;
        g->SelValueCount = std::uint16_t(selection.size());
        const auto before = vxtest::SplineBytes(*S);
        QCOMPARE(f->UndoList->Count, 0);

        const TContourPoint hot = g->ValueMarks[std::size_t(selection.first())];
        hoverAt(g, markPoint(hot));
        QCOMPARE(int(g->HotValue), selection.first());
        rightDrag(g, markPoint(hot), markPoint(hot) + QPoint(0, dy));
        QCOMPARE(g->DragKind, std::uint8_t(0));

        QCOMPARE(vxtest::SplineBytes(*S) != before, changes);
        QCOMPARE(f->UndoList->Count, changes ? 1 : 0);
        // Modification count and the Undo command follow the record: all present or all absent.
        QCOMPARE(main->CommandEnabled("ActEditUndo"), changes);
        QCOMPARE(f->ModifiedCount(), changes ? 1 : 0);
        if (changes) {
            f->Undo();
            QVERIFY(vxtest::SplineBytes(*S) == before);
        }
    }

    void aKnotPressedInPlaceRecordsNoUndoAndAMovedOneDoes()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        g->SetSplineXRange(0, 4);
        g->RepaintData();
        tBSpline2Func* S = g->Shown();
        const auto before = vxtest::SplineBytes(*S);
        const QPoint p = markPoint(g->KnotMarks[3]);
        hoverAt(g, p);
        click(g, p);
        QVERIFY(g->KnotMarks[3].Selected);
        hoverAt(g, p);
        // A press and release in place records nothing and leaves the bytes alone.
        rightDrag(g, p, p);
        QCOMPARE(g->DragKind, std::uint8_t(0));
        QCOMPARE(f->UndoList->Count, 0);
        QVERIFY(!main->CommandEnabled("ActEditUndo"));
        QVERIFY(vxtest::SplineBytes(*S) == before);

        hoverAt(g, p);
        // Six pixels to the right changes the knot, with one record that Undo takes back.
        rightDrag(g, p, p + QPoint(6, 0));
        QVERIFY(vxtest::SplineBytes(*S) != before);
        QCOMPARE(f->UndoList->Count, 1);
        QVERIFY(main->CommandEnabled("ActEditUndo"));
        f->Undo();
        QVERIFY(vxtest::SplineBytes(*S) == before);
    }

    void theLeftMatchingKnotStopsAtTheLimitAndEndsAtMostAtTheFrameBefore()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsLeftMatching);
        f->ZoomAll();
        g->SetSplineXRange(0, 10);
        g->RepaintData();
        tBSpline2Func* S = g->Shown();
        // The left matching knot starts at F - 1, frame 9.
        QCOMPARE(S->Knots[1], 9.0f);
        const TContourPoint k = g->KnotMarks[1];
        hoverAt(g, markPoint(k));
        click(g, markPoint(k));
        QVERIFY(g->KnotMarks[1].Selected);
        // Dragged right (toward F): released, it comes back to F - 1.
        hoverAt(g, markPoint(k));
        rightDrag(g, markPoint(k), markPoint(k) + QPoint(30, 0));
        // Dragged toward F, on release the knot comes back to at most F - 1, here 9 again.
        QCOMPARE(S->Knots[1], 9.0f);
        // Dragged far left in steps: never beyond the limit (frame 0 here).
        for (int step = 0; step < 40; ++step) {
            const TContourPoint m = g->KnotMarks[1];
            hoverAt(g, markPoint(m));
            rightDrag(g, markPoint(m), markPoint(m) - QPoint(40, 0));
        }
        QVERIFY(S->Knots[1] >= 0.0f);
        QVERIFY(S->Knots[1] < 9.0f);
    }

    void ctrlNearTheCurveInsertsAKnotThatUndoTakesBack()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsMorphing);
        g->RepaintData();
        tBSpline2Func* S = g->Shown();
        const auto before = vxtest::SplineBytes(*S);
        // A column 7 pixels right of the middle between the two knot marks, and the curve's row
        // there.
        const int x = (g->KnotMarks[1].X + g->KnotMarks[2].X) / 2 + 7;
        const double fx = g->XAtColumn(x);
        const int y = g->RowOf(S->Value(float(fx)), fx);
        // Three rows from the curve with Ctrl gives the add-knot cursor.
        hoverAt(g, QPoint(x, y + 3), Qt::ControlModifier);
        QCOMPARE(g->CursorKind(), FrameCursor::AddKnot);
        hoverAt(g, QPoint(x, y + 9), Qt::ControlModifier);
        QCOMPARE(g->CursorKind(), FrameCursor::Default); // 7 rows away: too far
        hoverAt(g, QPoint(x, y + 3), Qt::ControlModifier);
        click(g, QPoint(x, y + 3), Qt::LeftButton, Qt::ControlModifier);
        // The default ramp has two knots; the Ctrl click adds a third.
        QCOMPARE(S->KnotCount, 3);
        // A value equals itself unless it is NaN.
        QCOMPARE(S->Value(float(fx)), S->Value(float(fx))); // still a curve
        f->Undo();
        QVERIFY(vxtest::SplineBytes(*S) == before);
    }

    void aPenStrokeRefitsTheStretchAndKeepsTheEndWeights()
    {
        TFrameEditForm* f = editFrames(10, 16);
        tFrameSpGraph* g = f->FrameGraph();
        f->SplineTabs->ShowSpline(fsMorphing);
        g->RepaintData();
        tBSpline2Func* S = g->Shown();
        // Six even intervals from 10 to 16 with a straight fall from 1 to 0.
        S->SetUniform(6, 10, 16);
        for (int i = 0; i < S->ValueCount; ++i)
            S->Values[std::size_t(i)] = 1.0f - float(i) / float(S->ValueCount - 1);
        S->Update();
        g->ResetVertexMarks();
        g->RepaintData();
        main->SetCommandChecked("ButDrawSpline", true);
        // From just right of knot 2 to just left of knot 6, at the row of weight 0.9.
        const int x0 = g->KnotMarks[2].X + 2, x1 = g->KnotMarks[6].X - 2;
        const int yHigh = g->RowOf(0.9, 12);
        hoverAt(g, QPoint(x0, yHigh));
        QCOMPARE(g->CursorKind(), FrameCursor::Pen);
        sendMouse(g, QEvent::MouseButtonPress, QPoint(x0, yHigh), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(g->CursorKind(), FrameCursor::PenDraw);
        // The first point starts just past knot 2 rather than on it.
        QCOMPARE(DrawnTimes[0], std::nextafter(S->Knots[2], 100.0f));
        for (int x = x0 + 1; x <= x1; x += 2) {
            sendMouse(g, QEvent::MouseMove, QPoint(x, yHigh), Qt::NoButton, Qt::LeftButton);
            // A second move in the same column must not add a point, so the drawn times stay
            // strictly increasing.
            sendMouse(g, QEvent::MouseMove, QPoint(x, yHigh + 1), Qt::NoButton, Qt::LeftButton); // same column
        }
        for (int i = 1; i < DrawnCount; ++i)
            QVERIFY(DrawnTimes[std::size_t(i)] > DrawnTimes[std::size_t(i) - 1]);
        sendMouse(g, QEvent::MouseButtonRelease, QPoint(x1, yHigh), Qt::LeftButton, Qt::NoButton);
        // The release ends the stroke, empties the drawn points and leaves one undo record.
        QCOMPARE(DrawnCount, 0);
        QCOMPARE(f->UndoList->Count, 1);
        QVERIFY2(std::abs(S->Value(13) - 0.9) < 0.1, qPrintable(QString::number(S->Value(13))));
        // The first and last weights, 1 and 0, are kept by the refit.
        QCOMPARE(S->Values[0], 1.0f);
        QCOMPARE(S->Values[std::size_t(S->ValueCount) - 1], 0.0f);
        // Started with the tool button: the pen stays.
        QCOMPARE(g->CursorKind(), FrameCursor::Pen);
        QVERIFY(main->CommandChecked("ButDrawSpline"));
        // A press at or right of the last knot does nothing.
        sendMouse(g, QEvent::MouseButtonPress, QPoint(g->KnotMarks[7].X + 1, yHigh), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(DrawnCount, 0);
    }

    void ctrlAltSwitchesThePenOnAndReleasingItEndsIt()
    {
        // A recording pointer, so setting the pointer's position does not move the real one.
        plat::RecordingPointer pointer;
        plat::ScopedPointer pointerLink{&pointer};
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        g->RepaintData();
        plat::setPointerPos(g, QPoint((g->PlotLeft + g->PlotRight) / 2, g->PlotTop + 20));
        auto key = [&](QEvent::Type type, int k, Qt::KeyboardModifiers mods) {
            if (type == QEvent::KeyPress)
                f->FormKeyDown(f, k, mods);
            else
                f->FormKeyUp(f, k, mods);
        };
        // Ctrl then Alt, with the modifiers each key event carries, turns the pen on.
        key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        key(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(main->CommandChecked("ButDrawSpline"));
        QCOMPARE(g->CursorKind(), FrameCursor::Pen);
        // Releasing Alt while Ctrl is held turns the pen off and clears the command's tag.
        key(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier);
        QVERIFY(!main->CommandChecked("ButDrawSpline"));
        QCOMPARE(g->CursorKind(), FrameCursor::Default);
        QCOMPARE(main->CommandTag("ButDrawSpline"), 0);
        key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    }

    void theFrequencyAxisShowsNoPlayLine()
    {
        TFrameEditForm* f = editFrames(10, 14);
        tFrameSpGraph* g = f->FrameGraph();
        g->RepaintData();
        const QImage before = g->frontImage().copy();
        // On the frequency axis a play position draws no line, and the front image stays as it
        // was.
        g->ShowPlayPosition(nullptr, 2 * 1500);
        QCOMPARE(g->PlayCursorX, 0);
        QVERIFY(g->frontImage() == before);
    }

    // ---- preview -------------------------------------------------------------------------------

    void aPreviewIsHeardAndLeavesModelAndUndoListsAsTheyWere()
    {
        // Playback is written to a file by SDL's disk driver instead of a sound device.
        plat::testing::DiskAudioFile disk;
        TAudio audio;
        ScopedProgramPlayer player{audio.Player()};
        TFrameEditForm* f = editFrames(12, 20);
        QVERIFY(f);
        SampleIndex start = 0, length = 0;
        f->GetLinkedRange(start, length);
        // Plays the linked range from the editor or from the spectrum window, waits until playback
        // stops, and returns the written bytes without silence.
        auto play = [&](bool fromEditor) {
            if (fromEditor)
                area->setActiveSubWindow(f);
            else
                area->setActiveSubWindow(spectrum);
            audio.Player()->SetWaveFormat(sdoc().Format, 0.01f, 1.0f);
            sdoc().SetPlayRange(start, length);
            sdoc().Play(false);
            plat::testing::runUntil([&] { return !audio.Player()->Playing; });
            audio.Player()->Stop();
            // The device opens the file afresh for every playback.
            return plat::testing::withoutSilence(disk.bytes(), 2);
        };
        // The plain playback from the spectrum window, before any edit.
        const auto plain = play(false);
        QVERIFY(!plain.empty());
        // The edit: the harmonic part of the first frame much louder, the morph follows.
        tBSpline2Func* S = f->FrameGraph()->SlotSplines[fsFirstHarmonic].get();
        // Raised by 3 and capped at 0, so the preview must sound different.
        for (float& v : S->Values)
            v = std::min(v + 3.0f, 0.0f);
        S->Update();
        const auto model = modelBytes(sdoc());
        const auto list = listBytes(*spectrum->UndoList);
        const int count = spectrum->ModifiedCount();
        const auto preview = play(true);
        QVERIFY2(!preview.empty(),
                 qPrintable(
                     QStringLiteral("%1 %2 %3").arg(dialogs->asked.size()).arg(disk.bytes().size()).arg(plain.size())));
        QVERIFY(preview != plain);
        // The frames' flags lose their up-to-date bits (they are synthesised again); the rest stays.
        auto withoutStaleBits = [](std::vector<std::uint8_t> m, int n) {
            for (int i = 0; i < n; ++i)
                m[std::size_t(i)] &= kFrameUndoFlagMask;
            return m;
        };
        // Only the 47 frames' flags may differ, in their up-to-date bits; the undo list and
        // modification count are unchanged.
        QVERIFY(withoutStaleBits(modelBytes(sdoc()), 47) == withoutStaleBits(model, 47));
        QVERIFY(listBytes(*spectrum->UndoList) == list);
        QCOMPARE(spectrum->ModifiedCount(), count);
    }
};

// Creates the application and runs every private slot of the test object as a test.
QTEST_MAIN(FrameEditFormTest)
#include "frame_edit_form_test.moc"
