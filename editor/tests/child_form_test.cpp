// The document window base on real MDI windows: status texts, the close question, activation
// and the main window's commands, the undo bookkeeping, spline undo pushes, Shift during a pan
// and the wheel over the scroll bar.

#include "editor/bookm_sp_graph.h"
#include "editor/child_form.h"
#include "editor/spline_undo.h"
#include "editor/tests/area_main_window.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"
#include "engine/speech_block.h"
#include "platform/dialogs.h"
#include "platform/scroll_bar.h"
#include "platform/status_panels.h"

#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QtTest>

#include <optional>
#include <string>
#include <vector>

using namespace vx;

namespace {

// Records closes ("A close"), deactivations ("B-") and activations ("A+") in the order the forms
// handle them; init() clears it before each test.
std::vector<std::string> journal;
// Counts every Save call, including those that leave the document modified; init() resets it.
int documentSaves = 0; // outlives the documents, which their windows free on closing

// A document at 1000 samples per second in 2-byte 16-bit blocks, so 1000 samples are one second in
// the status texts; it starts with its whole length as the play length.
class TestDocument : public tSpeechBlock {
public:
    explicit TestDocument(SampleIndex frames)
    {
        format.SamplesPerSec = 1000;
        format.BlockAlign = 2;
        format.BitsPerSample = 16;
        format.AvgBytesPerSec = 2000;
        // Format points at the document's own member, so the document carries its format for as
        // long as it lives.
        Format = &format;
        FrameCount = frames;
        PlayLength = frames;
    }
    // Refreshes the owner's status bar on every selection change; the status text test relies on
    // this to see the new selection.
    void SetSelLength(SampleIndex value) override
    {
        SelLength = value;
        if (Owner)
            Owner->UpdateStatusBar();
    }
    // The save is always counted, but only with saveCompletes does it clear the owner's modified
    // count, so setting the flag to false stands for a save that did not finish.
    void Save() override
    {
        ++documentSaves;
        if (saveCompletes && Owner)
            Owner->SetModifiedCount(0);
    }
    std::uint8_t NextLockingView(TWindowIndexSet&) override { return kNoWindow; }

    TPcmWaveFormat format;
    bool saveCompletes = true;
};

// A graph that draws nothing and ignores view modes, so tests keep its ranges, cursor and mouse
// handling without any painting.
class TestGraph : public tBookmSpGraph {
public:
    using tBookmSpGraph::tBookmSpGraph;
    void DrawData(int, int) override {}
    void SetViewMode(std::uint8_t) override {}
};

class TestForm : public tBookmChildForm {
public:
    // Puts the graph on the client area, lays the client out and shows the graph, so PlotLeft,
    // PlotBottom and the scroll bar are sized before a test reads them.
    TestForm(TChildForm* owner, TestDocument* document, std::string name)
        : tBookmChildForm(owner, document), name_(std::move(name))
    {
        setWindowTitle(QString::fromStdString(name_));
        Graph = new TestGraph(ClientArea(), this);
        LayoutClient();
        Graph->show();
    }
    TestDocument* doc() const { return static_cast<TestDocument*>(Document); }

    // The hooks these tests do not look at do nothing.
    void Undo() override {}
    void GetLinkedRange(SampleIndex& start, SampleIndex& length) override { start = 0xFFFFFFFF, length = 0; }
    void UpdateCaption() override {}
    void LanguageChanged() override {}
    void UpdateStatusTexts() override {}
    void GotoBookmark(int) override {}
    void AddBookmark(const std::string&) override {}

    // As the windows that own others do: those close first, and one that stays keeps this open.
    void FormClose(QObject* sender, TCloseAction& action) override
    {
        journal.push_back(name_ + " close");
        // Windows owned by this one close first; if any stays open, caNone keeps this one open and
        // the base close never runs, which the owner test relies on.
        if (!CloseOwnedForms()) {
            action = caNone;
            return;
        }
        tBookmChildForm::FormClose(sender, action);
    }
    // Journals the deactivation before the base handling, so its order against the next window's
    // activation can be compared.
    void FormDeactivate(QObject* sender) override
    {
        journal.push_back(name_ + "-");
        tBookmChildForm::FormDeactivate(sender);
    }

protected:
    // Journals the activation before the base handling, in the same way as deactivation.
    void activated() override
    {
        journal.push_back(name_ + "+");
        tBookmChildForm::activated();
    }

private:
    std::string name_;
};

using vxtest::AreaMainWindow;
using vxtest::flushDeletes;

} // namespace

// Every test opens its own forms on a fresh 900 by 600 MDI area, which init() shows and cleanup()
// tears down with everything in it.
class ChildFormTest : public QObject {
    Q_OBJECT

    plat::MdiArea* area = nullptr;
    AreaMainWindow* main = nullptr;
    // Every box is answered from a script: no test can wait on one.
    plat::ScriptedDialogs* dialogs = nullptr;
    // Makes main the main window that the forms reach; it is reset only after the area and its
    // windows are gone.
    std::optional<ScopedMainWindow> mainLink;

    // Each form gets a new document of its own, which the form frees when it closes; a form given
    // an owner is closed together with it.
    TestForm* open(const char* name, SampleIndex frames = 100000, TChildForm* owner = nullptr)
    {
        auto* form = new TestForm(owner, new TestDocument(frames), name);
        area->addChild(form);
        return form;
    }

private slots:
    void init()
    {
        // The journal and the save count are globals that outlive each test, so they are cleared
        // here.
        journal.clear();
        documentSaves = 0;
        dialogs = new plat::ScriptedDialogs;
        area = new plat::MdiArea;
        area->resize(900, 600);
        main = new AreaMainWindow(*area);
        mainLink.emplace(main);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
    }
    // The area goes first and takes its windows with it, and flushDeletes runs the deletions they
    // posted, so every form is gone before the link and the main window are removed.
    void cleanup()
    {
        delete area;
        flushDeletes();
        mainLink.reset();
        delete main;
        // Read before the dialogs are deleted, so the check can fail after the teardown without
        // touching freed memory.
        const int unscripted = dialogs->unscripted;
        delete dialogs;
        QCOMPARE(unscripted, 0);
    }

    // A new form's status bar has two panels, the first 124 pixels wide and centred, showing zero
    // seconds; its last character is compared by code point as well as through the UTF-8 text.
    void statusBarStartsWithSecondsInCyrillic()
    {
        TestForm* form = open("A");
        plat::StatusPanels* bar = form->StatusBar;
        QCOMPARE(bar->panelCount(), 2);
        QCOMPARE(bar->panelWidth(0), 124);
        QCOMPARE(bar->panelAlignment(0), Qt::Alignment(Qt::AlignHCenter));
        QCOMPARE(bar->height(), 28);
        QCOMPARE(bar->Tag, 0);
        const QString first = bar->panelText(0);
        QCOMPARE(first, QString::fromUtf8("0.00 \xD1\x81"));
        QCOMPARE(first.back().unicode(), char16_t(0x0441));
        QCOMPARE(form->ClientArea()->size(), QSize(501, 328));
        // The horizontal bar is exactly as tall as the style's scroll bar extent.
        QCOMPARE(form->HorSB->height(), form->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }

    // With a selection the panel shows start and end with two decimals: 1500 and 1500 + 500 at
    // 1000 per second give "1.50..2.00 S". With none it shows the cursor with four decimals, so
    // 500 gives "0.5000 S".
    void statusTextShowsTheSelectionOrTheCursor()
    {
        TestForm* form = open("A");
        form->Document->SelStart = 1500;
        form->Document->SetSelLength(500);
        QCOMPARE(form->StatusBar->panelText(0), QStringLiteral("1.50..2.00 S"));
        form->Document->SelStart = 500;
        form->Document->SetSelLength(0);
        QCOMPARE(form->StatusBar->panelText(0), QStringLiteral("0.5000 S"));
    }

    // The columns are the modified count, the scripted answer (-1 for none, when no question may
    // be asked), whether the save completes, whether the form closes and how many saves are
    // expected.
    void closeQuestionOutcomes_data()
    {
        QTest::addColumn<int>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveCompletes");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("saves");
        QTest::newRow("unmodified closes unasked") << 0 << -1 << true << true << 0;
        QTest::newRow("yes, saved") << 2 << int(plat::mrYes) << true << true << 1;
        // Yes, with a save that does not finish, counts one save but leaves the form modified, so
        // the form stays open.
        QTest::newRow("yes, save cancelled") << 2 << int(plat::mrYes) << false << false << 1;
        QTest::newRow("no drops the changes") << 2 << int(plat::mrNo) << true << true << 0;
        QTest::newRow("cancel keeps it") << 2 << int(plat::mrCancel) << true << false << 0;
    }
    void closeQuestionOutcomes()
    {
        QFETCH(int, modified);
        QFETCH(int, answer);
        QFETCH(bool, saveCompletes);
        QFETCH(bool, closes);
        QFETCH(int, saves);
        // The answer is scripted before close(), since the question is asked inside it.
        if (answer >= 0)
            dialogs->answer(answer);
        TestForm* form = open("Doc");
        TestDocument* doc = form->doc();
        doc->saveCompletes = saveCompletes;
        form->SetModifiedCount(modified);
        // QPointer becomes null once the form is deleted, which after flushDeletes tells whether
        // the close went through.
        QPointer<TestForm> watch(form);

        form->close();
        QCOMPARE(documentSaves, saves);
        if (answer >= 0) {
            QCOMPARE(dialogs->asked.size(), std::size_t(1));
            QCOMPARE(dialogs->asked[0].text, std::string("SaveModification"));
            QCOMPARE(dialogs->asked[0].caption, std::string("Doc"));
            QCOMPARE(dialogs->asked[0].buttons, plat::mbYesNoCancel);
        } else {
            QVERIFY(dialogs->asked.empty());
        }
        flushDeletes();
        QCOMPARE(watch.isNull(), closes);
        // A form that stays open must not be left marked as accepted for closing.
        if (!closes)
            QVERIFY(watch->Tag != kCloseAccepted);
        QCOMPARE(dialogs->unscripted, 0);
    }

    // The owned form is modified, so closing the owner first asks about it. Cancel keeps both
    // open; No closes the owned form and then the owner.
    void ownerStaysOpenWhileItsWindowStaysOpen()
    {
        TestForm* owner = open("Owner");
        TestForm* owned = open("Owned", 100000, owner);
        owned->SetModifiedCount(1);
        QPointer<TestForm> watchOwner(owner), watchOwned(owned);

        dialogs->answer(plat::mrCancel);
        owner->close();
        flushDeletes();
        QVERIFY(!watchOwner.isNull());
        QVERIFY(!watchOwned.isNull());
        QVERIFY(owner->Tag != kCloseAccepted);

        dialogs->answer(plat::mrNo);
        owner->close();
        flushDeletes();
        QVERIFY(watchOwned.isNull());
        QVERIFY(watchOwner.isNull());
    }

    // Opening B activates it. With B unmodified, Save and Undo are off, while the zoom, "Slow1"
    // and new-bookmark commands are on and the delete and go-to bookmark commands are off.
    void activationDeactivatesTheOldWindowFirstAndCommandsFollowTheActiveOne()
    {
        TestForm* a = open("A");
        a->SetModifiedCount(3);
        TestForm* b = open("B");
        QCOMPARE(area->activeChild(), b);
        QVERIFY(!main->CommandEnabled("ActFileSave"));
        QVERIFY(!main->CommandEnabled("ActEditUndo"));
        QVERIFY(main->CommandEnabled("ActZoomCtrlShiftEnd"));
        QVERIFY(main->CommandEnabled("Slow1"));
        QVERIFY(main->CommandEnabled("ActBookmarkNew"));
        QVERIFY(!main->CommandEnabled("ActBookmarkDelete"));
        QVERIFY(!main->CommandEnabled("ActBookmarkGoto"));

        journal.clear();
        // B's deactivation is journaled before A's activation, and Save follows A's modified count
        // of 3.
        area->setActiveSubWindow(a);
        QCOMPARE(journal, (std::vector<std::string>{"B-", "A+"}));
        QVERIFY(main->CommandEnabled("ActFileSave"));

        // Only the active window moves the Save command.
        b->SetModifiedCount(5);
        QVERIFY(main->CommandEnabled("ActFileSave"));
        a->SetModifiedCount(0);
        QVERIFY(!main->CommandEnabled("ActFileSave"));

        // Closing the last window leaves the commands disabled.
        journal.clear();
        // Enabled by hand, so the test shows that closing the last window disables even a command
        // it had set.
        main->SetCommandEnabled("ActEditCopy", true);
        // Both forms are unmodified now, so neither close asks a question.
        b->SetModifiedCount(0);
        b->close();
        a->close();
        flushDeletes();
        QVERIFY(!main->CommandEnabled("ActZoomIn"));
        QVERIFY(!main->CommandEnabled("ActEditCopy"));
        QVERIFY(!main->CommandEnabled("All1"));
        QVERIFY(!main->CommandEnabled("ActBookmarkNew"));
    }

    // An unfinished save keeps the undo entry; a finished save empties the list, clears the
    // modified count and disables Undo.
    void savingClearsTheUndoListOnlyWhenTheSaveCompleted()
    {
        TestForm* form = open("A");
        QVERIFY(form->UndoList->Add(8));
        form->SetModifiedCount(1);
        form->doc()->saveCompletes = false;
        form->Save();
        QCOMPARE(form->UndoList->Count, std::uint16_t(1));
        form->doc()->saveCompletes = true;
        form->Save();
        QCOMPARE(form->UndoList->Count, std::uint16_t(0));
        QCOMPARE(form->ModifiedCount(), 0);
        QVERIFY(!main->CommandEnabled("ActEditUndo"));
    }

    // A whole-spline push hands back its entries, raises the modified count to 1 and enables Undo.
    void splineUndoPushRaisesTheCountAndRefusalsAreAsked()
    {
        TestForm* form = open("A");
        tBSpline2Func spline;
        std::uint8_t* entries = nullptr;
        QVERIFY(form->PushSplineUndo(suWholeSpline, &spline, 5, entries));
        QVERIFY(entries != nullptr);
        QCOMPARE(form->ModifiedCount(), 1);
        QCOMPARE(form->UndoList->CurrentSize(), SampleIndex(8 + 20));
        QVERIFY(main->CommandEnabled("ActEditUndo"));

        // From here every undo allocation fails, so each push asks the warning: Ok lets the edit
        // go on with no entries but still counts the change, while Cancel refuses it and leaves
        // the count.
        tUndoList::FailAllocation = [](SampleIndex) { return true; };
        dialogs->answer(plat::mrOk);
        QVERIFY(form->PushSplineUndo(suValues, &spline, 2, entries));
        QVERIFY(entries == nullptr);
        QCOMPARE(form->ModifiedCount(), 2); // still an unsaved change
        dialogs->answer(plat::mrCancel);
        QVERIFY(!form->PushSplineUndo(suValues, &spline, 2, entries));
        QCOMPARE(form->ModifiedCount(), 2);
        tUndoList::FailAllocation = nullptr;
        QCOMPARE(dialogs->asked.size(), std::size_t(2));
        QCOMPARE(dialogs->asked[0].text, std::string("NoMemForUndoInfo"));
        QCOMPARE(dialogs->asked[0].type, plat::MsgDlgType::Warning);
        QCOMPARE(dialogs->asked[0].buttons, plat::mbOKCancel);

        // Removing the one recorded entry lowers the count back to 1 and disables Undo.
        form->UndoList->DeleteLast();
        QCOMPARE(form->ModifiedCount(), 1);
        QVERIFY(!main->CommandEnabled("ActEditUndo"));
    }

    // While the west-east pan cursor is shown, holding Shift turns it into the all-directions
    // cursor and releasing Shift turns it back.
    void shiftSwapsThePanCursors()
    {
        TestForm* form = open("A");
        form->Graph->SetScreenCursor(crMoveWE);
        QTest::keyPress(form, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(form->Graph->ScreenCursor(), int(crMoveAll));
        QTest::keyRelease(form, Qt::Key_Shift);
        QCOMPARE(form->Graph->ScreenCursor(), int(crMoveWE));
        // Any other cursor stays as it is.
        form->Graph->SetScreenCursor(crMoveNS);
        QTest::keyPress(form, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(form->Graph->ScreenCursor(), int(crMoveNS));
        form->Graph->SetScreenCursor(gcNone);
    }

    void wheelOverTheScrollBarDoublesAndHalvesAboutTheCentre()
    {
        TestForm* form = open("A");
        tSpGraph& g = *form->Graph;
        const SampleIndex columns = g.PlotRight - g.PlotLeft + 1;
        QVERIFY(columns > 0);
        g.SetXRange(50000, 1); // one sample per column
        g.SetPlotting(true);
        QCOMPARE(g.SamplesPerPixel, SampleIndex(1));
        const SampleIndex first = g.FirstVisible;
        // Five pixels into the plot and half a bar height above the graph's top edge, where the
        // test takes the horizontal scroll bar to be.
        const QPoint overBar = g.mapToGlobal(QPoint(g.PlotLeft + 5, -form->HorSB->height() / 2));
        bool handled = false;
        // One notch up over the bar doubles the samples per pixel and so the visible count; one
        // notch down halves both again.
        form->MouseWheel(form, {}, 120, overBar, handled);
        QVERIFY(handled);
        QCOMPARE(g.SamplesPerPixel, SampleIndex(2));
        QCOMPARE(g.VisibleCount, 2 * columns);
        form->MouseWheel(form, {}, -120, overBar, handled);
        QCOMPARE(g.SamplesPerPixel, SampleIndex(1));
        QCOMPARE(g.VisibleCount, columns);
        // Centred on the same place, up to the half column of an odd plot width.
        QVERIFY(std::abs(g.FirstVisible - first) <= 1);
    }

    // Two notches down over the plot collapse the selection to the sample under the mouse and zoom
    // in below three fifths of the range, while x still shows that sample to within one pixel's
    // samples.
    void wheelOverThePlotKeepsTheCursorSampleUnderTheMouse()
    {
        TestForm* form = open("A");
        tSpGraph& g = *form->Graph;
        g.SetXRange(0, 100000);
        g.SetPlotting(true);
        const int x = g.PlotLeft + 100;
        const QPoint overPlot = g.mapToGlobal(QPoint(x, (g.PlotTop + g.PlotBottom) / 2));
        const SampleIndex under = g.SampleAtX(x);
        bool handled = false;
        form->MouseWheel(form, {}, -240, overPlot, handled);
        QCOMPARE(form->Document->SelStart, under);
        QCOMPARE(form->Document->SelLength, SampleIndex(0));
        QVERIFY(g.VisibleCount < 100000 * 3 / 5);
        QVERIFY(std::abs(g.SampleAtX(x) - under) <= g.SamplesPerPixel);
    }

    void deactivationStopsPlaybackAndEndsADragWithoutZooming()
    {
        TestForm* a = open("A");
        tSpGraph& g = *a->Graph;
        g.SetXRange(20000, 40000);
        g.SetPlotting(true);
        const SampleIndex first = g.FirstVisible, visible = g.VisibleCount;
        // A drag on the time axis, still held when another window takes over.
        QTest::mousePress(&g, Qt::LeftButton, {}, QPoint(g.PlotLeft + 50, g.PlotBottom + 10));
        QTest::mouseMove(&g, QPoint(g.PlotLeft + 200, g.PlotBottom + 10));
        // The main window reports playback, so the deactivation must ask it to stop.
        main->Playing = true;
        open("B");
        // Opening B deactivates A: playback stops through ActPlayStop, the drag ends without
        // changing the range and the graph cursor is cleared.
        QCOMPARE(main->Executed, (std::vector<std::string>{"ActPlayStop"}));
        QCOMPARE(g.FirstVisible, first);
        QCOMPARE(g.VisibleCount, visible);
        QCOMPARE(g.ScreenCursor(), int(gcNone));
    }

    // Opening a form, or moving one, unchecks the horizontal tiling button and sets its tag to -1,
    // whatever tag it had.
    void tilingEndsWhenAWindowOpensOrMoves()
    {
        main->SetCommandChecked("ButTileHor", true);
        main->SetCommandTag("ButTileHor", 0);
        TestForm* form = open("A");
        QCOMPARE(main->CommandTag("ButTileHor"), -1);
        QVERIFY(!main->CommandChecked("ButTileHor"));
        main->SetCommandChecked("ButTileHor", true);
        main->SetCommandTag("ButTileHor", 2);
        form->move(form->pos() + QPoint(10, 0));
        QCOMPARE(main->CommandTag("ButTileHor"), -1);
        QVERIFY(!main->CommandChecked("ButTileHor"));
    }

    // Maximizing checks ButMaximize and minimizing unchecks it but remembers the maximized state,
    // so restoring comes back maximized and checks it again. Painting and graph updates are never
    // left paused.
    void maximizeAndMinimizeMoveTheMaximizeButton()
    {
        TestForm* form = open("A");
        form->maximizeWindow();
        QVERIFY(main->CommandChecked("ButMaximize"));
        QVERIFY(!form->PaintPaused);
        QVERIFY(!form->Graph->Updating());
        form->minimizeWindow();
        QVERIFY(!main->CommandChecked("ButMaximize"));
        QVERIFY(form->StateBeforeMinimize & Qt::WindowMaximized);
        form->restoreWindow();
        QVERIFY(main->CommandChecked("ButMaximize")); // comes back maximized
        QVERIFY(!form->Graph->Updating());
    }
};

QTEST_MAIN(ChildFormTest)
#include "child_form_test.moc"
