// The main window on real widgets: key routing, command states on activation, play commands,
// settings and language, closing, the exception funnel and start-up without language files.

#include "platform/tests/without_file_override.h"
#include "shell/tests/shell_fixture.h"

#include "audio/player.h"
#include "editor/source_form.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "platform/cursor_table.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/mdi.h"
#include "platform/wait_dialog.h"
#include "plot/xy_graph.h"
#include "shell/app.h"
#include "shell/command_items.h"
#include "shell/command_table.h"
#include "shell/key_router.h"
#include "shell/lng_strs.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "shell/source_window.h"
#include "shell/start_up.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace vx;
using namespace vxtest;

namespace {

using K = QKeyCombination;

// Each test builds one of these: a main window on a scratch program folder, made but not created,
// so create() decides when FormCreate runs. Opened files come up as TestSourceForm windows, and
// shell calls report success without starting anything. open() writes a ramp to a.wav in the
// record folder and opens it there.
struct Fixture {
    // The folder gets language files unless the constructor is told otherwise. The start-up case
    // builds its own folder with false.
    ProgramFolder folder;
    plat::ScriptedDialogs boxes;
    std::unique_ptr<TMain_Vexaphone_3D_Form> form;
    // The one file open() writes and opens. Save tests compare its bytes before and after, and the
    // offered-name checks expect it as the first dialog's suggestion.
    QString wavePath;

    explicit Fixture(bool withLanguages = true) : folder(withLanguages)
    {
        // The wait-window factory is cleared before the form exists, so the form never sees one
        // from an earlier test.
        plat::setWaitWindowFactory(nullptr);
        // Any box no test scripted is answered OK while the test runs.
        boxes.unscriptedAnswer = plat::mrOk;
        form = std::make_unique<TMain_Vexaphone_3D_Form>();
        // Every file the form opens gets a TestSourceForm, and open() casts the active child back
        // to that type. The key-editing test replaces the factory with the real MakeSourceWindow
        // before opening.
        form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new TestSourceForm(doc); };
        // Anything the form hands to the shell reports success and runs nothing.
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
        wavePath = folder.path() + QStringLiteral("My wave records/a.wav");
    }
    ~Fixture()
    {
        // The answer has to change before the form goes. Its closing asks about documents still
        // modified, and a No lets them close unsaved instead of raising a save dialog during
        // teardown.
        boxes.unscriptedAnswer = plat::mrNo; // documents left modified go without saving
        // Destroys the window and its children while the scripted boxes still exist, because
        // members are destroyed in reverse order and the boxes were declared earlier.
        form.reset();
    }

    // Returns false when FormCreate refuses; otherwise shows the window at its own size.
    bool create()
    {
        if (!form->FormCreate())
            return false;
        form->show();
        return true;
    }
    // The default of 16000 frames gives 32000 data bytes at 2 bytes a frame, as the save checks
    // count them.
    TestSourceForm* open(int frames = 16000)
    {
        WriteWave(wavePath, Ramp(frames));
        form->OpenFileDirect(wavePath);
        // Lets the new child become active before it is read back.
        QCoreApplication::processEvents();
        // Null when the active child is not a TestSourceForm, for instance when nothing opened.
        return dynamic_cast<TestSourceForm*>(form->MdiArea()->activeChild());
    }
    // Looks the action up by object name through the form, so items such as All1 come back as
    // actions too.
    QAction* act(const char* name) const { return form->Action(name); }
    // A real key press on the main window.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(form.get(), key, mods); }
};

} // namespace

// QTest runs these slots in declaration order. Each slot builds its own Fixture, so no window
// state carries from one to the next.
class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void commandSurfaceAsDesigned();
    void keyRoutingTable();
    void keyRoutingFollowsTheActiveWindowKind();
    void bareModifierPressesNeverPlay();
    void disabledItemSwallowsARealKeyPress();
    void commandStatesOnActivation();
    void openCommandsEditAndSaveTheFile();
    void saveAsAsksBeforeReplacingAFile();
    void sourceWindowEditsThroughKeys();
    void playRangeAndStateSwitches();
    void sourceRangeOnlyInSpectrumWindows();
    void spaceTogglesPlayFromCursorAndStop();
    void menuBarOptionsMirrorOnlyOneWay();
    void playThatFailsReturnsToIdle();
    void languageSwitchRelabelsAndTellsWindows();
    void settingsWrittenOnCloseAndReadBack();
    void cancelToSaveModificationKeepsTheProgram();
    void recentFileThatIsMissingShowsItsText();
    void exceptionFunnelShowsTheTextAndGoesOn();
    void startUpWithoutLanguageFileExitsWithCode1();
    void oneRunningCopyPerDisplay();
    void unsupportedFormatsAreRefusedFromTheCommandLineAndTheRecentList();
    void aFileOpenAlreadyComesToTheFront();
    void aReadOnlyFileOpensAndSaveOffersSaveAs();
    void aFailedSaveAsNamesTheChosenFile();
    void everyTableRowIsBuiltAsItSays();
    void toolButtonsShowVectorPictures();
    void unknownCommandNamesFailLoudly();
};

void MainFormTest::commandSurfaceAsDesigned()
{
    Fixture f;
    // A refused FormCreate fails the test here, before any action is looked up.
    QVERIFY(f.create());
    TMain_Vexaphone_3D_Form& m = *f.form;
    QCOMPARE(m.windowTitle(), QStringLiteral("Vexaphone 3D - 2D spectral parametric voice signal editor!"));
    // Keys and first states of a sample of the actions.
    QCOMPARE(ShortCuts(f.act("ActEditCopy")),
             (KeyList{K(Qt::ControlModifier, Qt::Key_C), K(Qt::ControlModifier, Qt::Key_Insert)}));
    // One action can own several keys; ActAnalysis owns Return, F4 and F9 in that order.
    QCOMPARE(ShortCuts(f.act("ActAnalysis")), (KeyList{K(Qt::Key_Return), K(Qt::Key_F4), K(Qt::Key_F9)}));
    QVERIFY(f.act("ActFileOpen")->isEnabled());
    // With no document open, Open is available and Save is not.
    QVERIFY(!f.act("ActFileSave")->isEnabled());
    QVERIFY(f.act("ActViewAmplScaleDB")->isChecked());
    // Checked and disabled at once: the tick shows the scale in force even while the user cannot
    // change it.
    QVERIFY(f.act("ActViewGainScale")->isChecked() && !f.act("ActViewGainScale")->isEnabled());
    QVERIFY(f.act("ItemPlayAll")->isChecked());
    QVERIFY(!f.act("ItemPlaySource")->isEnabled());
    // CommandEnabled answers for menu items as well as actions.
    QVERIFY(!m.CommandEnabled("ItemViewAmplScale"));
    // The bookmark item and its action keep separate states: the action starts enabled and the
    // item disabled.
    QVERIFY(!m.CommandEnabled("ItemBookmarkNew") && m.CommandEnabled("ActBookmarkNew"));
    // Windows_8_Style starts ticked and cannot be changed.
    QVERIFY(m.CommandChecked("Windows_8_Style") && !m.CommandEnabled("Windows_8_Style"));
    // A button that carries no tag answers -1. ActPlay's tag is the first play picture,
    // kPlayImageBase, which the play tests see move on by one, two or three.
    QCOMPARE(m.CommandTag("ButTileHor"), -1);
    QCOMPARE(m.CommandTag("ActPlay"), kPlayImageBase);
    // No key is known to Qt; the menu captions show them.
    for (QAction* a : m.findChildren<QAction*>())
        QVERIFY2(a->shortcuts().isEmpty(), qPrintable(a->objectName()));
    // An item's caption is its action's text, then a tab, then the first key: Copy shows Ctrl+C,
    // not Ctrl+Ins.
    QCOMPARE(f.act("ItemEditCopy")->text(), f.act("ActEditCopy")->text() + QStringLiteral("\tCtrl+C"));
    // section('\t', 1) takes whatever follows the first tab, so the result is empty when the
    // caption has no tab.
    QCOMPARE(f.act("ItemVolume")->text().section('\t', 1), QStringLiteral("Ctrl+V"));
    QCOMPARE(f.act("Fromcursor1")->text().section('\t', 1), QStringLiteral("Space"));
    // The language texts arrived.
    QCOMPARE(m.Menu("ItemFile")->title(), QString::fromStdString(LngText("File")));
}

void MainFormTest::keyRoutingTable()
{
    Fixture f;
    QVERIFY(f.create());
    // Resolve maps a key combination to a Route holding the menu item that takes it, else the
    // action, and whether anything runs.
    CommandKeyRouter& router = *f.form->KeyRouter();
    // No document is open, so these four are enabled by hand; otherwise their disabled state would
    // hide the routes under test.
    f.act("ActResetSpline")->setEnabled(true);
    f.act("ActViewLastNoisePart")->setEnabled(true);
    f.act("ActAnalysis")->setEnabled(true);
    f.act("ActEditDelete")->setEnabled(true);
    // A matching item wins over any action. The action column is therefore checked only in rows
    // where no item takes the key.
    struct Case {
        QKeyCombination key;
        const char* item; // menu item that takes it, or null
        const char* action; // else the action
        bool runs;
    };
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier;
    // In the first two rows a menu item holding the same key as an enabled action takes it, and
    // runs because the item itself is enabled.
    const Case cases[] = {
        {K(C, Qt::Key_R), "NewRecordBlank1", nullptr, true}, // before ActResetSpline
        {K(C, Qt::Key_N), "NewRecordBlank2", nullptr, true}, // before ActViewLastNoisePart
        {K(C, Qt::Key_V), "ItemEditPaste", nullptr, false}, // Paste disabled swallows it
        {K(Qt::Key_V), nullptr, "ActVolume", true}, // the volume tool's own key
        {K(S, Qt::Key_L), "ItemViewAmplScaleLinear", nullptr, false}, // its submenu is disabled
        {K(Qt::Key_Space), "Fromcursor1", nullptr, false}, // held by the disabled item
        {K(S, Qt::Key_P), nullptr, "ActPlayStop", true},
        {K(Qt::Key_Return), nullptr, "ActAnalysis", true},
        {K(Qt::Key_F9), nullptr, "ActAnalysis", true},
        {K(Qt::Key_Delete), "ItemEditDelete", nullptr, true},
        {K(C, Qt::Key_Delete), nullptr, "ActEditDelete", true}, // secondary keys: the action list
        {K(S, Qt::Key_3), "ItemViewTimeAmplFreq", nullptr, false},
        {K(Qt::Key_Left), nullptr, "ActZoomLeft", false}, // disabled action: not taken
        {K(Qt::Key_Q), nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        const CommandKeyRouter::Route r = router.Resolve(c.key);
        const QString what = ShortCutText(c.key);
        // A null item compares as an empty name, so an expected null and a found null agree.
        QCOMPARE(r.item ? r.item->objectName() : QString(), QString::fromLatin1(c.item ? c.item : ""));
        if (!c.item)
            QCOMPARE(r.action ? r.action->objectName() : QString(), QString::fromLatin1(c.action ? c.action : ""));
        // An item can take a key without running it. That is how a disabled item swallows its key
        // so no action behind it fires.
        QVERIFY2(r.runs == c.runs, qPrintable(what));
    }
    // A disabled action leaves the key untaken, so it goes on to the active window.
    QVERIFY(!router.Resolve(K(Qt::Key_Left)).taken());
    // Paste enabled: Ctrl+V pastes, never the volume tool.
    f.act("ActEditPaste")->setEnabled(true);
    // With Paste enabled, the same Ctrl+V now runs. The item still holds the key, so the volume
    // tool, on plain V, is never reached.
    QVERIFY(router.Resolve(K(C, Qt::Key_V)).runs);
    // What the keyboard delivers for Shift+3 and keypad Enter.
    QCOMPARE(ShortCutOf(Qt::Key_NumberSign, S), K(S, Qt::Key_3));
    QCOMPARE(ShortCutOf(Qt::Key_Enter, Qt::KeypadModifier), K(Qt::Key_Return));
    // A modifier key on its own yields no key at all.
    QVERIFY(IsNoKey(ShortCutOf(Qt::Key_Shift, S)));
}

// A modifier pressed alone is no key, before and after a Play has cleared the Play command's key:
// nothing plays and no command runs, however "no key" was written.
void MainFormTest::bareModifierPressesNeverPlay()
{
    Fixture f;
    QVERIFY(f.create());
    // A short record of 800 frames; the round that plays loops it, so its length does not decide
    // when playing stops.
    TestSourceForm* w = f.open(800);
    QVERIFY(w);
    CommandKeyRouter& router = *f.form->KeyRouter();
    // Counts every ActPlay trigger, including the one the test makes itself. It is cleared before
    // the second round.
    QSignalSpy plays(f.act("ActPlay"), &QAction::triggered);
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    // Six bare presses: each modifier alone, AltGr with its group-switch modifier, and Shift held
    // together with Ctrl.
    const Press bare[] = {
        {Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Shift, Qt::ShiftModifier},
        {Qt::Key_Alt, Qt::AltModifier},         {Qt::Key_AltGr, Qt::GroupSwitchModifier},
        {Qt::Key_Meta, Qt::MetaModifier},       {Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier},
    };
    // Run once before and once after a real Play. `when` labels each failure with the round it
    // came from.
    const auto pressAll = [&](const char* when) {
        for (const Press& p : bare) {
            // The failure text gives the round and the key code in hex.
            const QString what = QStringLiteral("%1 key %2").arg(when).arg(int(p.key), 0, 16);
            QVERIFY2(IsNoKey(ShortCutOf(p.key, p.mods)), qPrintable(what));
            // Both the normalised key and the router's answer are checked, so neither half can
            // turn a bare modifier into a command.
            QVERIFY2(!router.Resolve(ShortCutOf(p.key, p.mods)).taken(), qPrintable(what));
            // Every way of writing "no key" is refused, not only the one the keyboard gives.
            QVERIFY2(!router.Resolve(QKeyCombination()).taken(), when);
            QVERIFY2(!router.Resolve(kNoKey).taken(), when);
            // Press and release go to the form synchronously, so any play they started would show
            // in the check right after.
            QKeyEvent press(QEvent::KeyPress, p.key, p.mods);
            QKeyEvent release(QEvent::KeyRelease, p.key, p.mods);
            QApplication::sendEvent(f.form.get(), &press);
            QApplication::sendEvent(f.form.get(), &release);
            QVERIFY2(!f.form->PlayerPlaying(), qPrintable(what));
        }
        // The keys typed with the modifiers do their own commands and play nothing.
        f.press(Qt::Key_C, Qt::ControlModifier);
        f.press(Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY2(!f.form->PlayerPlaying(), when);
        // Zero in both rounds only because the spy is cleared after the Play below.
        QCOMPARE(plays.count(), 0);
    };
    pressAll("before a Play");

    f.act("ItemPlayLooped")->setChecked(true); // plays until stopped, however slow this thread is
    // A real play and stop. Playing moves Space to the Stop command, and stopping leaves ActPlay
    // without a key.
    f.act("ActPlay")->trigger();
    QVERIFY(f.form->PlayerPlaying());
    f.act("ActPlayStop")->trigger();
    QVERIFY(!f.form->PlayerPlaying());
    // Without this the trigger just made would count as a play and fail the second round.
    plays.clear();
    // The Play command has lost its key, stored as the one "no key".
    for (const tShortCut& k : ShortCuts(f.act("ActPlay")))
        QVERIFY(IsNoKey(k) && k.toCombined() == 0);
    // The menu-bar item All1 then shows no key and no tab, so its caption has nothing to read as a
    // key.
    QVERIFY(ItemShortCuts(f.act("All1")).isEmpty());
    QVERIFY(!f.act("All1")->text().contains('\t'));
    pressAll("after a Play");
}

void MainFormTest::keyRoutingFollowsTheActiveWindowKind()
{
    Fixture f;
    QVERIFY(f.create());
    // The ramp window is the source window whose routing is compared before and after.
    TestSourceForm* source = f.open();
    QVERIFY(source);
    CommandKeyRouter& router = *f.form->KeyRouter();
    // Both commands are enabled by hand, so the route depends only on which kind of window is
    // active.
    f.act("ActAnalysis")->setEnabled(true);
    f.act("ActFrameEdit")->setEnabled(true);
    QCOMPARE(router.Resolve(K(Qt::Key_F4)).action, f.act("ActAnalysis"));
    QCOMPARE(router.Resolve(K(Qt::Key_Delete)).item, f.act("ItemEditDelete"));

    // The second file goes in the folder root rather than the record folder. It is opened by
    // building the spectrum window directly, not through OpenFileDirect.
    WriteWave(f.folder.path() + "b.wav", Ramp(12000));
    auto* spectrum = new vxtest::TSpectrumForm(new tFileSpeechEdit((f.folder.path() + "b.wav").toStdString()));
    // Adding the child makes it the active one, as the next compare checks.
    f.form->MdiArea()->addChild(spectrum);
    QCoreApplication::processEvents();
    QCOMPARE(f.form->MdiArea()->activeChild(), spectrum);
    // In a spectrum window all three analysis keys go to Frame edit instead.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_F4, Qt::Key_F9})
        QCOMPARE(router.Resolve(K(key)).action, f.act("ActFrameEdit"));
    // Del is left to the window (its knots); Ctrl+Del still deletes.
    QVERIFY(!router.Resolve(K(Qt::Key_Delete)).taken());
    QCOMPARE(router.Resolve(K(Qt::ControlModifier, Qt::Key_Delete)).action, f.act("ActEditDelete"));

    // Back in the source window the old routes return. Resolve reads the active window's kind at
    // every call rather than keeping it from an earlier one.
    f.form->MdiArea()->setActiveSubWindow(source);
    QCoreApplication::processEvents();
    QCOMPARE(router.Resolve(K(Qt::Key_Return)).action, f.act("ActAnalysis"));
    QCOMPARE(router.Resolve(K(Qt::Key_Delete)).item, f.act("ItemEditDelete"));
}

void MainFormTest::disabledItemSwallowsARealKeyPress()
{
    Fixture f;
    QVERIFY(f.create());
    QSignalSpy volume(f.act("ActVolume"), &QAction::triggered);
    QSignalSpy paste(f.act("ActEditPaste"), &QAction::triggered);
    // Paste starts disabled, and its item swallows Ctrl+V, so neither Paste nor the volume tool
    // fires.
    f.press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(volume.count(), 0);
    QCOMPARE(paste.count(), 0);
    // Plain V belongs to the volume tool and runs once.
    f.press(Qt::Key_V);
    QCOMPARE(volume.count(), 1);
    f.act("ActEditPaste")->setEnabled(true);
    // With Paste enabled, Ctrl+V pastes and the volume count stays at one.
    f.press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(paste.count(), 1);
    QCOMPARE(volume.count(), 1);
}

void MainFormTest::commandStatesOnActivation()
{
    Fixture f;
    QVERIFY(f.create());
    TMain_Vexaphone_3D_Form& m = *f.form;
    // Play and Close start disabled while no window is open.
    QVERIFY(!m.CommandEnabled("ActPlay") && !m.CommandEnabled("ActFileClose"));
    TestSourceForm* w = f.open();
    QVERIFY(w);
    // Activation can finish after open() returns; QTRY keeps processing events for up to 30 s
    // until the state shows.
    QTRY_VERIFY_WITH_TIMEOUT(m.CommandEnabled("ActFileClose"), 30000);
    // These eleven need only a window with a document, so all are enabled right after opening.
    for (const char* name : {"ActPlay", "ActEditSelectAll", "ActZoomIn", "ActZoomLeft", "ActZoomCursorToVis", "All1",
                             "Fromcursor1", "Looped1", "ActBookmarkNew", "ItemBookmarkNew", "ActWindowCascade"})
        QVERIFY2(m.CommandEnabled(name), name);
    // Each of these needs more than an open file: a change to save or undo, or a bookmark to go
    // to.
    for (const char* name : {"ActFileSave", "ActEditUndo", "ActBookmarkGoto", "ItemBookmarkGoto"})
        QVERIFY2(!m.CommandEnabled(name), name);
    // ActiveChild hands the window back through its document interface, and it must be the same
    // object.
    QCOMPARE(m.ActiveChild(), static_cast<IDocumentWindow*>(w));
    QCOMPARE(m.ChildCount(), 1);
    // Closing the only window takes the states back to their start.
    w->close();
    QTRY_VERIFY_WITH_TIMEOUT(!m.CommandEnabled("ActFileClose"), 30000);
    QVERIFY(!m.CommandEnabled("ActPlay"));
    // Cascade waits separately, since it depends on the child count rather than on the active
    // document.
    QTRY_VERIFY_WITH_TIMEOUT(!m.CommandEnabled("ActWindowCascade"), 30000);
}

void MainFormTest::openCommandsEditAndSaveTheFile()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open(16000);
    QVERIFY(w);
    auto* doc = dynamic_cast<tFileSpeechEdit*>(w->Document);
    QVERIFY(doc);
    // Kept to compare against once the shortened file is saved.
    const QByteArray before = FileBytes(f.wavePath);
    // Select all by its key, then take [0, 8000) away with Del.
    f.press(Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects all 16000 frames.
    QCOMPARE(doc->SelLength, vx::SampleIndex(16000));
    // The start is a field and the length goes through SetSelLength; together they select [0,
    // 8000).
    doc->SelStart = 0;
    doc->SetSelLength(8000);
    // Del removes the selection and leaves 16000 − 8000 = 8000 frames.
    f.press(Qt::Key_Delete);
    QCOMPARE(doc->FrameCount, vx::SampleIndex(8000));
    // The edit makes Save available.
    QVERIFY(f.form->CommandEnabled("ActFileSave"));
    f.press(Qt::Key_S, Qt::ControlModifier);
    // Saving is done once Save turns disabled again.
    QTRY_VERIFY_WITH_TIMEOUT(!f.form->CommandEnabled("ActFileSave"), 30000);
    w->close();
    QCoreApplication::processEvents();
    const QByteArray after = FileBytes(f.wavePath);
    // A 44-byte header plus 8000 frames at 2 bytes each: 16044 bytes.
    QCOMPARE(after.size(), 44 + 8000 * 2);
    // The saved data is the original from frame 8000 on, which starts at byte 44 + 16000.
    QCOMPARE(after.mid(44), before.mid(44 + 8000 * 2));
}

// Save As and Save selection: each dialog has its own title, a name typed without extension
// gets ".wav", and an existing file is replaced only after a Yes; after a No the dialog comes
// back with the chosen file, to choose another (here it is cancelled then).
void MainFormTest::saveAsAsksBeforeReplacingAFile()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open(800);
    QVERIFY(w);
    // Selects [100, 300), the 200 frames that Save selection writes.
    w->Document->SelStart = 100;
    w->Document->SetSelLength(200);
    QStringList titles, offered;
    QString typed;
    // Stands in for the save dialog. It records each title and the folder/name offered, and
    // returns the typed name once. std::exchange empties `typed`, so a second showing of the
    // dialog gets an empty answer, which counts as cancelled.
    f.form->FileDialogs.SaveFile = [&](const QString& title, const QString& folder, const QString& name,
                                       const QString&) {
        titles << title;
        offered << folder + QLatin1Char('/') + name;
        return std::exchange(typed, QString()); // shown again: cancelled
    };
    // A 14-byte file that must keep its bytes after every No.
    const QString existing = f.folder.path() + QStringLiteral("My wave records/kept.wav");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("precious bytes");
    file.close();

    struct Case {
        const char* command;
        QString typed;
        // plat::mrNo or plat::mrYes is scripted; zero expects no question and scripts none.
        int answer; // to the question; 0: no question expected
        qint64 size; // of the file afterwards
    };
    const QString fresh = f.folder.path() + QStringLiteral("My wave records/fresh");
    // Each row starts from the dialog offering the document's own file. A typed name that already
    // exists, with or without ".wav", is asked about before anything is written.
    const Case cases[] = {
        {"ActFileSaveAs", existing, plat::mrNo, 14}, // No: the old bytes stay
        {"ActFileSaveSel", existing.chopped(4), plat::mrNo, 14}, // ".wav" added, then asked
        {"ActFileSaveAs", fresh, 0, 44 + 800 * 2}, // new file: no question
        {"ActFileSaveSel", existing, plat::mrYes, 44 + 200 * 2}, // Yes: replaced
    };
    for (const Case& c : cases) {
        typed = c.typed;
        offered.clear();
        f.boxes.asked.clear();
        // Scripted only when a question is expected, so an unexpected question would get the
        // unscripted OK.
        if (c.answer)
            f.boxes.answer(c.answer);
        f.act(c.command)->setEnabled(true); // the real source window enables them
        f.act(c.command)->trigger();
        // Exactly one question when the file exists and none for a new name.
        QCOMPARE(int(f.boxes.asked.size()), c.answer ? 1 : 0);
        // The name the program ends up using: "…/kept" becomes "…/kept.wav", "…/fresh" becomes
        // "…/fresh.wav".
        const QString target = c.typed.endsWith(".wav") ? c.typed : c.typed + ".wav";
        if (c.answer) {
            // The question names the file in the platform's own separators.
            QVERIFY(QString::fromStdString(f.boxes.asked[0].text).contains(QDir::toNativeSeparators(target)));
            // A confirmation whose default button is No, so a bare Enter keeps the old file.
            QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Confirmation);
            QCOMPARE(f.boxes.asked[0].defaultButton, plat::mbNo);
        }
        // The first dialog always suggests the document's own path. After a No it comes back
        // suggesting the chosen file, which the stub then cancels.
        QStringList shown{f.wavePath};
        if (c.answer == plat::mrNo)
            shown << target;
        QCOMPARE(offered, shown);
        // Sizes: kept stays at 14 after both Nos; fresh.wav has the whole record, 44 + 1600 =
        // 1644; the Yes replaces kept.wav with the selection, 44 + 400 = 444.
        QCOMPARE(QFileInfo(target).size(), c.size);
    }
    // The replaced file holds frames 100 to 300, which sit at bytes 244 to 644 of the source.
    QCOMPARE(FileBytes(existing).mid(44), FileBytes(f.wavePath).mid(44 + 100 * 2, 200 * 2));
    const QString as = LanguageText("SaveAsTitle"), sel = LanguageText("SaveSelTitle");
    // Six titles: two dialogs for each of the two No rows, one each for the others.
    QCOMPARE(titles, (QStringList{as, as, sel, sel, as, sel}));
    QVERIFY(LanguageText("SaveAsTitle") != LanguageText("SaveSelTitle"));
    QCOMPARE(w->windowTitle(), QStringLiteral("test.wav")); // it goes on editing its own file
}

void MainFormTest::sourceWindowEditsThroughKeys()
{
    Fixture f;
    QVERIFY(f.create());
    // Set after create and before opening, so this file gets a real TSourceForm rather than the
    // test window.
    f.form->SourceWindowFactory = MakeSourceWindow;
    WriteWave(f.wavePath, Ramp(16000));
    const QByteArray original = FileBytes(f.wavePath);
    f.form->OpenFileDirect(f.wavePath);
    QCoreApplication::processEvents();
    // Null here would mean the factory was not used for this open.
    auto* w = dynamic_cast<TSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
    tFileSpeechEdit* doc = w->SourceDocument();
    // Select all, Delete, Undo: the samples are back.
    f.press(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(doc->SelLength, vx::SampleIndex(16000));
    // Narrowed to [4000, 12000), the 8000 frames that are copied and then deleted.
    doc->SelStart = 4000;
    doc->SetSelLength(8000);
    f.press(Qt::Key_C, Qt::ControlModifier); // [4000, 12000) to the clipboard
    f.press(Qt::Key_Delete);
    // 16000 − 8000 = 8000 frames remain.
    QCOMPARE(doc->FrameCount, vx::SampleIndex(8000));
    QVERIFY(f.form->CommandEnabled("ActEditUndo"));
    f.press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc->FrameCount, vx::SampleIndex(16000));
    // After Undo all 16000 frames, 32000 bytes, match the original data past its 44-byte header.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(doc->Data), 32000), original.mid(44));
    // Paste the copied stretch in place of [0, 4000), then save.
    doc->SelStart = 0;
    doc->SetSelLength(4000);
    // Paste becomes available only once the copied data has reached the clipboard, so the test
    // waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(f.form->CommandEnabled("ActEditPaste"), 30000);
    f.press(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(doc->FrameCount, vx::SampleIndex(20000));
    f.press(Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!f.form->CommandEnabled("ActFileSave"), 30000);
    w->close();
    QCoreApplication::processEvents();
    const QByteArray saved = FileBytes(f.wavePath);
    // 44 + 20000 × 2 = 40044 bytes.
    QCOMPARE(saved.size(), 44 + 20000 * 2);
    // The first 16000 data bytes are the pasted frames 4000 to 12000, which start at byte 8000 of
    // the original data.
    QCOMPARE(saved.mid(44, 16000), original.mid(44 + 8000, 16000));
    // After them comes the original from frame 4000 on, the part the paste did not replace.
    QCOMPARE(saved.mid(44 + 16000), original.mid(44 + 8000));
    // Closing the window put its file at the top of the recent list.
    QCOMPARE(f.form->RecentFiles().Path(1), f.wavePath);
}

void MainFormTest::playRangeAndStateSwitches()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open(800); // 0.1 s
    QVERIFY(w);
    TMain_Vexaphone_3D_Form& m = *f.form;
    w->Document->SelStart = 100;
    w->Document->SetSelLength(300);
    // Playing the selection sets the play range to the selection, 100 frames from its start for
    // 300.
    f.act("ItemPlaySel")->trigger();
    QCOMPARE(w->Document->PlayStart, vx::SampleIndex(100));
    QCOMPARE(w->Document->PlayLength, vx::SampleIndex(300));
    // Playing: Stop on the button, in the menu bar and on Space.
    QCOMPARE(m.Button("ButPlay")->defaultAction(), f.act("ActPlayStop"));
    QVERIFY(!m.Button("ButPlay")->menu());
    // The menu-bar item All1 is relinked to Stop while playing.
    QCOMPARE(LinkedAction(f.act("All1")), f.act("ActPlayStop"));
    QCOMPARE(ShortCuts(f.act("ActPlayStop")), KeyList{K(Qt::Key_Space)});
    // Ranges cannot change during a play, but looping still can.
    QVERIFY(!m.CommandEnabled("Selection1") && m.CommandEnabled("Looped1"));
    // The end of the stream: idle again, the picture of the ticked range.
    QTRY_VERIFY_WITH_TIMEOUT(m.Button("ButPlay")->defaultAction() == f.act("ActPlay"), 30000);
    QVERIFY(!m.PlayerPlaying());
    QCOMPARE(m.Button("ButPlay")->menu(), m.Menu("PlayPopupMenu"));
    // The Play picture follows the range that played: one past the base for the selection.
    QCOMPARE(f.act("ActPlay")->property("ImageIndex").toInt(), kPlayImageBase + 1);
    // Space goes back to Play once idle.
    QVERIFY(ShortCuts(f.act("ActPlayStop")).isEmpty());
    QCOMPARE(LinkedAction(f.act("All1")), f.act("ActPlay"));
    QVERIFY(m.CommandEnabled("Selection1"));

    // Visible plays the visible samples, not the selection.
    f.act("ItemPlayVisible")->trigger();
    // The visible range comes from the graph's first visible sample and visible count.
    QCOMPARE(w->Document->PlayStart, w->Graph->FirstVisible);
    QCOMPARE(w->Document->PlayLength, w->Graph->VisibleCount);
    f.act("ActPlayStop")->trigger();
    // Two past the base for the visible range.
    QCOMPARE(f.act("ActPlay")->property("ImageIndex").toInt(), kPlayImageBase + 2);
}

// Play > Source belongs to spectrum windows: in a waveform window it stays disabled after a Stop,
// and a click that reaches it anyway plays nothing and ticks nothing.
void MainFormTest::sourceRangeOnlyInSpectrumWindows()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open(800);
    QVERIFY(w);
    TMain_Vexaphone_3D_Form& m = *f.form;
    // One full play and stop, so the states checked are those left after a Stop.
    f.act("ItemPlayAll")->trigger();
    f.act("ActPlayStop")->trigger();
    QVERIFY(m.CommandEnabled("Selection1"));
    QVERIFY(!m.CommandEnabled("Source1"));
    QVERIFY(!m.CommandEnabled("Slow1"));
    f.act("Source1")->trigger();
    QVERIFY(!m.PlayerPlaying());
    QVERIFY(!f.act("ItemPlaySource")->isChecked());
    QVERIFY(f.act("ItemPlayAll")->isChecked());

    // A spectrum window enables the pop-up's items; the menu bar follows, and not while playing.
    f.act("ItemPlaySource")->setEnabled(true);
    f.act("ItemPlaySlow")->setEnabled(true);
    QVERIFY(m.CommandEnabled("Source1"));
    QVERIFY(m.CommandEnabled("Slow1"));
    // Looping keeps the player running until the stop below, however slowly the test proceeds.
    f.act("ItemPlayLooped")->setChecked(true); // plays until stopped, however slow this thread is
    f.act("ItemPlayAll")->trigger();
    QVERIFY(m.PlayerPlaying());
    // While playing, the menu-bar copy stays disabled. Even a disable and re-enable of the pop-up
    // item does not enable it.
    QVERIFY(!m.CommandEnabled("Source1"));
    f.act("ItemPlaySource")->setEnabled(false);
    f.act("ItemPlaySource")->setEnabled(true);
    QVERIFY(!m.CommandEnabled("Source1"));
    f.act("ActPlayStop")->trigger();
    // After Stop it follows the pop-up item again, in both directions.
    QVERIFY(m.CommandEnabled("Source1"));
    f.act("ItemPlaySource")->setEnabled(false);
    QVERIFY(!m.CommandEnabled("Source1"));
}

void MainFormTest::spaceTogglesPlayFromCursorAndStop()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open(4000);
    QVERIFY(w);
    w->Document->SelStart = 1000;
    w->Document->SetSelLength(500);
    // With the cursor at the selection's end, the play starts at 1000 + 500 = 1500 and runs to the
    // end: 4000 − 1500 = 2500 frames.
    w->Graph->CursorAtStart = false;
    QVERIFY(f.act("ItemPlayAll")->isChecked());
    f.act("ItemPlayLooped")->setChecked(true); // plays until stopped, however slow this thread is
    // Space switches the range from All to From cursor and starts playing.
    f.press(Qt::Key_Space);
    QVERIFY(f.form->PlayerPlaying());
    QVERIFY(f.act("ItemPlayFromCursor")->isChecked());
    QCOMPARE(w->Document->PlayStart, vx::SampleIndex(1500));
    QCOMPARE(w->Document->PlayLength, vx::SampleIndex(2500));
    // A second Space stops. The range stays on From cursor.
    f.press(Qt::Key_Space);
    QVERIFY(!f.form->PlayerPlaying());
    QCOMPARE(f.form->Button("ButPlay")->defaultAction(), f.act("ActPlay"));
    QVERIFY(f.act("ItemPlayFromCursor")->isChecked());
    // Three past the base for From cursor.
    QCOMPARE(f.act("ActPlay")->property("ImageIndex").toInt(), kPlayImageBase + 3);
}

void MainFormTest::menuBarOptionsMirrorOnlyOneWay()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.open(800));
    // Ticking the menu-bar item ticks the pop-up item too.
    f.act("Looped1")->trigger();
    QVERIFY(f.act("Looped1")->isChecked());
    QVERIFY(f.act("ItemPlayLooped")->isChecked());
    // Unticking the pop-up item leaves the menu-bar item ticked.
    f.act("ItemPlayLooped")->trigger();
    QVERIFY(f.act("Looped1")->isChecked());
    QVERIFY(!f.act("ItemPlayLooped")->isChecked());
    // Playback reads the pop-up's tick: it ends by itself.
    f.act("ActPlay")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!f.form->PlayerPlaying(), 30000);
}

void MainFormTest::playThatFailsReturnsToIdle()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open(800);
    QVERIFY(w);
    // A format the output cannot take.
    vx::TPcmWaveFormat bad = *w->Document->Format;
    bad.SamplesPerSec = 0;
    bad.AvgBytesPerSec = 0;
    // The document's own format pointer is put back right after the trigger, before the local copy
    // goes out of scope.
    vx::TPcmWaveFormat* kept = w->Document->Format;
    w->Document->Format = &bad;
    const std::size_t asked = f.boxes.asked.size();
    f.act("ActPlay")->trigger();
    w->Document->Format = kept;
    // Exactly one box, an error.
    QCOMPARE(f.boxes.asked.size(), asked + 1);
    QCOMPARE(f.boxes.asked.back().type, plat::MsgDlgType::Error);
    // After the failed start the button shows Play again and the player is idle.
    QCOMPARE(f.form->Button("ButPlay")->defaultAction(), f.act("ActPlay"));
    QVERIFY(!f.form->PlayerPlaying());
}

void MainFormTest::languageSwitchRelabelsAndTellsWindows()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open();
    QVERIFY(w);
    // Two language items, the first ticked at start.
    const QList<QAction*> items = f.form->LanguageItems();
    QCOMPARE(items.size(), 2);
    QVERIFY(items[0]->isChecked());
    const QString english = f.act("ActFileOpen")->text();
    // Triggering the second item ticks it alone and reloads all texts.
    items[1]->trigger();
    QVERIFY(items[1]->isChecked() && !items[0]->isChecked());
    QVERIFY(f.act("ActFileOpen")->text() != english);
    // The item's caption is the new action text, and the key after the tab stays unchanged.
    QCOMPARE(f.act("ItemFileOpen")->text().section('\t', 0, 0), f.act("ActFileOpen")->text());
    QCOMPARE(f.act("ItemFileOpen")->text().section('\t', 1), QStringLiteral("Ctrl+O"));
    // The open window was told about the switch exactly once.
    QCOMPARE(w->languageChanges, 1);
    QVERIFY(f.act("ActFileOpen")->text() == QString::fromStdString(LngText("Open")));
}

void MainFormTest::settingsWrittenOnCloseAndReadBack()
{
    // Keeps the settings path beyond the fixture's scope.
    QString settings;
    {
        Fixture f;
        QVERIFY(f.create());
        f.form->LanguageItems()[1]->trigger();
        // A, B, then A again: A moves to the top without a duplicate, leaving File1 A, File2 B and
        // File3 empty.
        f.form->AddRecentFile(QStringLiteral("/w/A.wav"));
        f.form->AddRecentFile(QStringLiteral("/w/B.wav"));
        f.form->AddRecentFile(QStringLiteral("/w/A.wav"));
        // Closing is what writes the settings file.
        QVERIFY(f.form->close());
        settings = SettingsFileName();
        const plat::IniFile ini(settings);
        // The chosen language is stored as the path of its .lng file.
        QCOMPARE(ini.value("Language", "Lng-file"), LanguagesDir + "VX_Russian.lng");
        QCOMPARE(ini.value("Windows 8 STYLE", "Status"), QStringLiteral("yes"));
        QCOMPARE(ini.value("Recent files", "File1"), QStringLiteral("/w/A.wav"));
        QCOMPARE(ini.value("Recent files", "File2"), QStringLiteral("/w/B.wav"));
        QCOMPARE(ini.value("Recent files", "File3"), QString());

        // The next start reads them back.
        f.form.reset();
        f.form = std::make_unique<TMain_Vexaphone_3D_Form>();
        QVERIFY(f.form->FormCreate());
        QVERIFY(f.form->LanguageItems()[1]->isChecked());
        // The recent entry's caption is an accelerator number followed by the path.
        QCOMPARE(f.act("ItemFileRecent1")->text(), QStringLiteral("&1 /w/A.wav"));
        // Two entries are in use, so the second item is visible and the third is hidden.
        QVERIFY(f.act("ItemFileRecent2")->isVisible());
        QVERIFY(!f.act("ItemFileRecent3")->isVisible());
    }
}

void MainFormTest::cancelToSaveModificationKeepsTheProgram()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* w = f.open();
    QVERIFY(w);
    // Marks the window modified so closing has to ask.
    w->SetModifiedCount(1);
    f.boxes.answer(plat::mrCancel);
    // Cancel to the save question leaves closed false, with a reason that names the file.
    const plat::CloseAnswer answer = f.form->CloseForNewStart();
    QVERIFY(!answer.closed);
    QVERIFY(answer.reason.contains("test.wav"));
    QVERIFY(f.form->isVisible());
    // The window is still in the workspace.
    QCOMPARE(f.form->MdiArea()->children().size(), 1);
    QCOMPARE(f.boxes.asked.back().text, LngText("SaveModification"));
    // No: the window goes and the main window may close.
    f.boxes.answer(plat::mrNo);
    QVERIFY(f.form->close());
}

void MainFormTest::recentFileThatIsMissingShowsItsText()
{
    Fixture f;
    QVERIFY(f.create());
    // A recent entry whose file does not exist.
    f.form->AddRecentFile(f.folder.path() + "gone.wav");
    const std::size_t asked = f.boxes.asked.size();
    f.act("ItemFileRecent1")->trigger();
    QCOMPARE(f.boxes.asked.size(), asked + 1);
    QCOMPARE(f.boxes.asked.back().type, plat::MsgDlgType::Error);
    // An error box, no window opened, and the main window still up.
    QVERIFY(f.form->MdiArea()->children().isEmpty());
    QVERIFY(f.form->isVisible());
}

namespace {
// Throws from event() for the user event only; every other event goes on to QObject.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("went wrong");
        return QObject::event(e);
    }
};
} // namespace

// The exception leaves event() while processEvents delivers the posted event. It arrives as
// exactly one error box carrying the what() text, and the program carries on.
void MainFormTest::exceptionFunnelShowsTheTextAndGoesOn()
{
    // Only the boxes are set up here; no main window is involved.
    plat::ScriptedDialogs boxes;
    boxes.unscriptedAnswer = plat::mrOk;
    Thrower t;
    QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(boxes.asked.size(), std::size_t(1));
    QCOMPARE(boxes.asked[0].text, std::string("went wrong"));
    QCOMPARE(boxes.asked[0].type, plat::MsgDlgType::Error);
    // A cancelled wait is no error.
    QVERIFY(!RunGuarded([] { throw ECancelWaitIndicator(); }));
    QCOMPARE(boxes.asked.size(), std::size_t(1));
}

void MainFormTest::startUpWithoutLanguageFileExitsWithCode1()
{
    // The folder is made without language files.
    ProgramFolder folder(false);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This variable makes main run the start-up child, here on the folder's program path.
    env.insert("VX_STARTUP_CHILD", folder.exe());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 1);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The child prints every box it is shown; this one is the missing-language message.
    QVERIFY2(out.contains("box: < *.lng file not found >"), qPrintable(out));
    // No "shown" line means no window ever took focus.
    QVERIFY2(!out.contains("shown"), qPrintable(out));
}

namespace {

// A wave file with the given format record and a second of data.
QByteArray WaveWithFormat(const vx::TPcmWaveFormat& format)
{
    const QByteArray data(16000, '\x11');
    // The header is built from the format and the data length, so only the format record differs
    // between cases.
    const vx::TWaveFileHeader h = vx::MakeWaveFileHeader(format, std::uint32_t(data.size()));
    // The raw header bytes come first, then the data.
    return QByteArray(reinterpret_cast<const char*>(&h), sizeof h) + data;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    // A failed open returns from this helper only; the caller carries on without the file.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

void MainFormTest::unsupportedFormatsAreRefusedFromTheCommandLineAndTheRecentList()
{
    struct Case {
        const char* name;
        vx::TPcmWaveFormat format;
    };
    // Three formats for the program to refuse, each written as a real wave file.
    vx::TPcmWaveFormat stereo8 = vx::MakePcmFormat(8000, 2);
    stereo8.Channels = 2;
    stereo8.BitsPerSample = 8;
    vx::TPcmWaveFormat float16 = vx::MakePcmFormat(8000, 2);
    float16.FormatTag = 3;
    vx::TPcmWaveFormat bits24 = vx::MakePcmFormat(8000, 3);
    const Case cases[] = {{"stereo 8-bit", stereo8}, {"format tag 3, block align 2", float16}, {"24-bit", bits24}};
    for (const Case& c : cases) {
        // One path per process, rewritten for each case and removed after it.
        const QString path =
            QDir::tempPath() + QStringLiteral("/vx_format_%1.wav").arg(QCoreApplication::applicationPid());
        WriteBytes(path, WaveWithFormat(c.format));
        // The expected box: the not-supported text, a newline, then the path.
        const std::string expected = LngText("FileFormatNotSupported") + "\n" + path.toStdString();
        {
            // The command line: the demonstration's timer opens the file.
            Fixture f;
            // The fixture's form is replaced by one given the path as its start argument. The
            // window factory is set again because the replaced form had it, not this one.
            f.form = std::make_unique<TMain_Vexaphone_3D_Form>(path);
            f.form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new TestSourceForm(doc); };
            QVERIFY(f.create());
            // The file is opened later by a timer, so the test waits for the box to appear.
            QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 30000);
            QCOMPARE(f.boxes.asked.back().text, expected);
            QVERIFY2(f.form->MdiArea()->children().isEmpty(), c.name);
        }
        {
            Fixture f;
            QVERIFY(f.create());
            // The same file through the recent list must give the same text and no window.
            f.form->AddRecentFile(path);
            f.act("ItemFileRecent1")->trigger();
            QVERIFY(!f.boxes.asked.empty());
            QCOMPARE(f.boxes.asked.back().text, expected);
            QVERIFY2(f.form->MdiArea()->children().isEmpty(), c.name);
        }
        QFile::remove(path);
    }
}

void MainFormTest::aFileOpenAlreadyComesToTheFront()
{
    Fixture f;
    QVERIFY(f.create());
    TestSourceForm* first = f.open();
    QVERIFY(first);
    // A second file, opened so that the first window is no longer active.
    const QString other = f.folder.path() + QStringLiteral("My wave records/b.wav");
    WriteWave(other, Ramp(16000));
    f.form->OpenFileDirect(other);
    QCoreApplication::processEvents();
    QVERIFY(f.form->MdiArea()->activeChild() != first);
    const std::size_t asked = f.boxes.asked.size();
    // The first file is reopened through the recent list while its window is still open.
    f.form->AddRecentFile(f.wavePath);
    f.act("ItemFileRecent1")->trigger();
    QCoreApplication::processEvents();
    // No box is shown; the existing window comes to the front instead of the file being opened a
    // second time.
    QCOMPARE(f.boxes.asked.size(), asked); // no "Device or resource busy"
    QCOMPARE(f.form->MdiArea()->activeChild(), first);
    // Still two windows.
    QCOMPARE(f.form->MdiArea()->children().size(), 2);
}

void MainFormTest::aReadOnlyFileOpensAndSaveOffersSaveAs()
{
    Fixture f;
    QVERIFY(f.create());
    WriteWave(f.wavePath, Ramp(16000));
    // Read permission only, for owner, group and others.
    QFile::setPermissions(f.wavePath, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QByteArray before = FileBytes(f.wavePath);
    WithoutFileOverride user;
    f.form->OpenFileDirect(f.wavePath);
    QCoreApplication::processEvents();
    auto* w = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
    auto* doc = dynamic_cast<tFileSpeechEdit*>(w->Document);
    // The document knows its file cannot be written.
    QVERIFY(doc && doc->ReadOnly);
    // Edited in memory.
    doc->SelStart = 0;
    doc->SetSelLength(8000);
    f.press(Qt::Key_Delete);
    // The delete works in memory on a read-only file.
    QCOMPARE(doc->FrameCount, vx::SampleIndex(8000));

    // Save says so; Cancel leaves everything.
    f.boxes.answer(plat::mrCancel);
    f.press(Qt::Key_S, Qt::ControlModifier);
    // The message is the read-only text, a newline, then the path.
    QCOMPARE(f.boxes.asked.back().text, LngText("FileReadOnly") + "\n" + f.wavePath.toStdString());
    // The file on disk is unchanged.
    QCOMPARE(FileBytes(f.wavePath), before);
    // OK goes on to Save As.
    const QString copy = f.folder.path() + QStringLiteral("My wave records/copy.wav");
    // The save dialog returns the copy's path at once.
    f.form->FileDialogs.SaveFile = [&](const QString&, const QString&, const QString&, const QString&) { return copy; };
    f.boxes.answer(plat::mrOk);
    f.press(Qt::Key_S, Qt::ControlModifier);
    // OK goes on to Save As and writes the edited 8000 frames: 44 + 16000 bytes.
    QCOMPARE(FileBytes(copy).size(), 44 + 8000 * 2);
    QCOMPARE(FileBytes(copy).mid(44), before.mid(44 + 8000 * 2));
    // The read-only original stays as it was.
    QCOMPARE(FileBytes(f.wavePath), before);
}

void MainFormTest::aFailedSaveAsNamesTheChosenFile()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.open());
    // The folder does not exist, so writing to the chosen path fails.
    const QString target = f.folder.path() + QStringLiteral("no such folder/chosen.wav");
    f.form->FileDialogs.SaveFile = [&](const QString&, const QString&, const QString&, const QString&) {
        return target;
    };
    const std::size_t asked = f.boxes.asked.size();
    // CommandEnabled and SetCommandEnabled both take the command's name.
    f.form->SetCommandEnabled("ActFileSaveAs", true); // the real source window's activation does it
    f.act("ActFileSaveAs")->trigger();
    QCOMPARE(f.boxes.asked.size(), asked + 1);
    const QString text = QString::fromStdString(f.boxes.asked.back().text);
    // The failure names the chosen path and holds no ".part".
    QVERIFY2(text.contains(target), qPrintable(text));
    QVERIFY2(!text.contains(".part"), qPrintable(text));
}

// The tool buttons show pictures that stay sharp when scaled: the icon theme's for the standard
// commands (where the theme is installed) and our own for the program's tools; the drawn letter
// pictures are 24 pixels only. The six standpoints must not look alike.
void MainFormTest::toolButtonsShowVectorPictures()
{
    Fixture f;
    // The window is never created: the buttons and their icons exist from construction.
    TMain_Vexaphone_3D_Form& m = *f.form;
    struct Case {
        const char* button;
        const char* theme; // the theme's name; none: our own picture
    };
    const Case cases[] = {
        {"ButOpen", "document-open"},
        {"ButSave", "document-save"},
        {"ButClose", "document-close"},
        {"ButCut", "edit-cut"},
        {"ButCopy", "edit-copy"},
        {"ButPaste", "edit-paste"},
        {"ButUndo", "edit-undo"},
        {"ButZoomIn", "zoom-in"},
        {"ButZoomOut", "zoom-out"},
        {"ButZoomAllXY", "zoom-fit-best"},
        {"ButPlay", "media-playback-start"},
        {"ButRecord", "media-record"},
        {"HELP_ToolButton", "help-contents"},
        {"ButAnalysis", nullptr},
        {"ButFrameEdit", nullptr},
        {"ButDrawSpline", nullptr},
        {"ButTimeScale", nullptr},
        {"ButEditAmpl", nullptr},
        {"ButRotate", nullptr},
        {"ButTorsion", nullptr},
        {"ButStandpointAT", nullptr},
        {"ButStandpointFT", nullptr},
        {"ButStandpointAF", nullptr},
        {"ButStandpointIZO", nullptr},
        {"ButStandpointDIM", nullptr},
        {"ButStandpointTRI", nullptr},
    };
    std::vector<QImage> standpoints;
    for (const Case& c : cases) {
        QToolButton* button = m.Button(c.button);
        QVERIFY2(button, c.button);
        // Without the theme icon the button keeps the drawn picture, which is not required at 48
        // pixels.
        if (c.theme && !QIcon::hasThemeIcon(QString::fromLatin1(c.theme)))
            continue; // no theme here: the drawn picture stands in
        const QIcon icon = button->icon();
        QVERIFY2(!icon.isNull(), c.button);
        // Asking for 48 × 48 must give that size back, not a smaller picture.
        const QPixmap large = icon.pixmap(QSize(48, 48));
        QVERIFY2(large.size() == QSize(48, 48), c.button);
        const QImage image = large.toImage().convertToFormat(QImage::Format_ARGB32);
        // Counts pixels with any opacity.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        // More than a tenth inked: over 230 of the 2304 pixels.
        QVERIFY2(inked > 48 * 48 / 10, c.button);
        if (QByteArray(c.button).startsWith("ButStandpoint"))
            standpoints.push_back(image);
    }
    // All six standpoints are own pictures, so none is skipped for a missing theme.
    QCOMPARE(standpoints.size(), size_t(6));
    // Compares every pair, 15 in all; any two images alike fail with their indices.
    for (size_t i = 0; i < standpoints.size(); ++i)
        for (size_t j = i + 1; j < standpoints.size(); ++j)
            QVERIFY2(standpoints[i] != standpoints[j],
                     qPrintable(QStringLiteral("standpoints %1 and %2").arg(i).arg(j)));
}

// Every row of the command table as the window shows it before anything changes it: the action
// with its keys and first state, its menu item in its menu showing the key, its tool button on
// its bar; and the names the documents may use are exactly the table's.
void MainFormTest::everyTableRowIsBuiltAsItSays()
{
    // The form is not created here, so every state read is the one the table gave.
    Fixture f;
    TMain_Vexaphone_3D_Form& m = *f.form;
    std::set<std::string> tableNames;
    std::set<int> actionKeys;
    // A null menu name means the menu bar itself.
    auto menuHolds = [&](const char* menu, QAction* entry) {
        const QList<QAction*> entries = menu ? m.Menu(menu)->actions() : m.menuBar()->actions();
        return entries.contains(entry);
    };
    // Enabled and checkable each match their single bit. Checked requires every bit of kChecked to
    // be set.
    auto states = [](unsigned state, bool enabled, bool checkable, bool checked) {
        return enabled == bool(state & kEnabled) && checkable == bool(state & kCheckable) &&
               checked == ((state & kChecked) == kChecked);
    };
    for (const CommandRow& row : CommandTable()) {
        const QString what = QString::fromLatin1(row.name);
        tableNames.insert(row.name);
        // Only Action rows have an action. Others leave it null, and the item and button checks
        // below compare against that null.
        QAction* action = row.kind == CommandKind::Action ? m.Action(row.name) : nullptr;
        switch (row.kind) {
        case CommandKind::Action:
            QVERIFY2(action, qPrintable(what));
            QCOMPARE(ShortCuts(action), row.keys);
            QVERIFY2(states(row.state, action->isEnabled(), action->isCheckable(), action->isChecked()),
                     qPrintable(what));
            // A negative image index means no icon is required.
            QVERIFY2(row.image < 0 || !action->icon().isNull(), qPrintable(what));
            QVERIFY2(action->shortcuts().isEmpty(), qPrintable(what));
            // One key, one action: the order of the action list decides nothing.
            for (const tShortCut& key : row.keys)
                QVERIFY2(actionKeys.insert(key.toCombined()).second, qPrintable(what + ShortCutText(key)));
            break;
        case CommandKind::Menu: {
            QMenu* menu = m.Menu(row.name);
            QVERIFY2(menu, qPrintable(what));
            QVERIFY2(menuHolds(row.menu, menu->menuAction()), qPrintable(what));
            // A submenu's own entry starts with the table's enabled bit.
            QCOMPARE(menu->menuAction()->isEnabled(), bool(row.state & kEnabled));
            break;
        }
        case CommandKind::Popup:
            // A pop-up menu exists but is never on the menu bar.
            QVERIFY2(m.Menu(row.name) && !menuHolds(nullptr, m.Menu(row.name)->menuAction()), qPrintable(what));
            break;
        case CommandKind::Item: {
            QAction* item = m.Action(row.name);
            QVERIFY2(item && menuHolds(row.menu, item), qPrintable(what));
            // Visible exactly when the hidden bit is clear.
            QCOMPARE(item->isVisible(), !(row.state & kHidden));
            // A hidden item counts as disabled.
            const unsigned state = row.state & kHidden ? row.state & ~kEnabled : row.state;
            QVERIFY2(states(state, item->isEnabled(), item->isCheckable(), item->isChecked()), qPrintable(what));
            // A default item key means the item shows no key.
            QCOMPARE(ItemShortCuts(item), row.itemKey == tShortCut() ? KeyList{} : KeyList{row.itemKey});
            break;
        }
        case CommandKind::Button:
            break;
        }
        // An Action row may name a menu item linked to it, which then takes the item checks.
        if (row.item) {
            tableNames.insert(row.item);
            QAction* item = m.Action(row.item);
            QVERIFY2(item && menuHolds(row.menu, item), qPrintable(what));
            QCOMPARE(LinkedAction(item), action);
            // The item follows its action's enabled state, but a held row keeps the item disabled.
            QCOMPARE(item->isEnabled(), action->isEnabled() && !(row.state & kHeld));
            // The key in the caption is the item's own key if set, else the action's first key,
            // else none.
            const tShortCut shown = row.itemKey != tShortCut() ? row.itemKey
                                    : row.keys.isEmpty()       ? tShortCut()
                                                               : row.keys.first();
            QCOMPARE(item->text().section(QLatin1Char('\t'), 1),
                     shown == tShortCut() ? QString() : ShortCutText(shown));
        }
        if (row.tool.button) {
            tableNames.insert(row.tool.button);
            QToolButton* button = m.Button(row.tool.button);
            QVERIFY2(button, row.tool.button);
            auto* bar = qobject_cast<QToolBar*>(button->parent());
            // Bars are named "ToolBar" plus the row's bar number.
            QVERIFY2(bar && bar->objectName() == QStringLiteral("ToolBar%1").arg(row.tool.bar), row.tool.button);
            QCOMPARE(button->defaultAction(), action);
            // A button with no action has to carry its own icon.
            QVERIFY2(action || !button->icon().isNull(), row.tool.button);
            if (!action)
                QCOMPARE(button->isEnabled(), bool(row.state & kEnabled));
            QCOMPARE(button->isCheckable(), row.tool.checkable || (action && action->isCheckable()));
        }
    }
    // Names must match in both directions: every table name is a window command name, and every
    // command name has a row.
    std::set<std::string> linkNames;
    for (std::string_view name : MainWindowCommandNames())
        linkNames.insert(std::string(name));
    for (const std::string& name : tableNames)
        QVERIFY2(linkNames.count(name),
                 qPrintable(QString::fromStdString(name) + " missing in MainWindowCommandNames"));
    for (const std::string& name : linkNames)
        QVERIFY2(tableNames.count(name), qPrintable(QString::fromStdString(name) + " has no row"));
}

// A name the main window does not have stops a debug build (the tests) with the name on stderr,
// through the real main window and through its stand-in alike.
void MainFormTest::unknownCommandNamesFailLoudly()
{
#ifdef NDEBUG
    // With NDEBUG defined the unknown name is only logged, so the check cannot be made.
    QSKIP("release builds only log the name");
#endif
    // A misspelling of a real command is not a command.
    QVERIFY(IsMainWindowCommand("ActEditCopy") && !IsMainWindowCommand("ActEditCopyy"));
    for (const char* which : {"main", "plain"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VX_UNKNOWN_COMMAND_CHILD"), QString::fromLatin1(which));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // The child either crashed or exited with a nonzero code.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, which);
        QVERIFY2(child.readAllStandardError().contains("no command \"ActEditCopyy\""), which);
        // Without "went on" the child stopped at the bad call itself.
        QVERIFY2(!child.readAllStandardOutput().contains("went on"), which);
    }
}

// The child of the unknown-command test: sets a misspelt command.
static int runUnknownCommandChild(int argc, char** argv)
{
    Application app(argc, argv);
    const bool plain = qEnvironmentVariable("VX_UNKNOWN_COMMAND_CHILD") == QLatin1String("plain");
    PlainMainWindow stand;
    std::unique_ptr<TMain_Vexaphone_3D_Form> form;
    IMainWindow* main = &stand;
    if (!plain) {
        form = std::make_unique<TMain_Vexaphone_3D_Form>();
        main = form.get();
    }
    // The misspelt name; a debug build stops here, before the printf.
    main->SetCommandEnabled("ActEditCopyy", true);
    std::printf("went on\n");
    return 0;
}

// Real program starts: one per display. Two starts on two displays both keep running; a second
// start on the first display closes the copy there. The started program has its graph cursors.
void MainFormTest::oneRunningCopyPerDisplay()
{
    ProgramFolder folder;
    // One temporary runtime folder serves all three starts.
    QTemporaryDir runtime;
    const auto start = [&](QProcess& p, const char* display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_STARTUP_CHILD", folder.exe());
        // With this set, the start-up child passes an empty key, as it does below.
        env.insert("VX_STARTUP_OWN_KEY", "1");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("DISPLAY", display);
        // display + 1 skips the colon: ":71" gives out71.raw and ":71.0" gives out71.0.raw.
        env.insert("SDL_DISKAUDIOFILE", runtime.filePath(QStringLiteral("out%1.raw").arg(display + 1)));
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        // Output is collected until the shown line arrives or the process ends, whichever comes
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += p.readAllStandardOutput()).contains("shown, cursors ") || p.state() != QProcess::Running, 60000);
        // All 12 graph cursors were loaded with the right hot spots.
        QVERIFY2(out.contains("shown, cursors 12"), out.constData());
    };
    QProcess a, b, c;
    start(a, ":71");
    start(b, ":72");
    // Both copies, on different displays, are still running after 200 ms.
    QTest::qWait(200);
    QCOMPARE(a.state(), QProcess::Running);
    QCOMPARE(b.state(), QProcess::Running);
    // ":71.0" is the first display again, screen 0.
    start(c, ":71.0");
    // a may have ended while c was still starting: waitForFinished would then say false.
    QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning, 60000);
    // The displaced copy ended normally; on failure the last 3000 bytes of its stderr are shown.
    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().right(3000).constData());
    QCOMPARE(b.state(), QProcess::Running);
    QCOMPARE(c.state(), QProcess::Running);
    // The two copies still running are killed and waited for.
    for (QProcess* p : {&b, &c}) {
        p->kill();
        p->waitForFinished(10000);
    }
}

// The child of the start-up test: the real start-up with boxes written to the output.
static int runStartupChild(int argc, char** argv)
{
    Application app(argc, argv);
    // Prints each box's text, flushed at once, and answers OK, so the parent can read every box
    // from stdout.
    struct PrintingDialogs : plat::DialogService {
        int showMessage(const plat::MessageRequest& r) override
        {
            std::printf("box: <%s>\n", r.text.c_str());
            std::fflush(stdout);
            return plat::mrOk;
        }
    } printing;
    // The printing boxes stay installed for as long as the child runs.
    const plat::ScopedDialogs installed(&printing);
    // Fires on every focus change. The first change means the program was shown, and that is when
    // the cursors are counted.
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [] {
        // What the started program has: its graph cursors with their hot spots.
        int cursors = 0;
        // Cursor i is compared with row i − 1 of GraphCursorTable: bitmap shape and the same hot
        // spot.
        for (int i = 1; i <= 12; ++i) {
            const QCursor c = plat::CursorTable::get(i);
            const GraphCursorInfo& info = GraphCursorTable[std::size_t(i - 1)];
            cursors += c.shape() == Qt::BitmapCursor && c.hotSpot() == QPoint(info.hotX, info.hotY);
        }
        std::printf("shown, cursors %d\n", cursors);
        std::fflush(stdout);
    });
    // With VX_STARTUP_OWN_KEY the program's own instance key (by display) is used.
    const QString key = qEnvironmentVariableIsSet("VX_STARTUP_OWN_KEY")
                            ? QString()
                            : QStringLiteral("vx-startup-test-%1").arg(QCoreApplication::applicationPid());
    // The child's exit code is the program's start-up result, such as the 1 expected without
    // language files.
    const int code = RunProgram({key, qEnvironmentVariable("VX_STARTUP_CHILD")});
    return code;
}

int main(int argc, char** argv)
{
    // A set environment variable turns this run into one of the two child programs; otherwise the
    // tests run.
    if (qEnvironmentVariableIsSet("VX_STARTUP_CHILD"))
        return runStartupChild(argc, argv);
    if (qEnvironmentVariableIsSet("VX_UNKNOWN_COMMAND_CHILD"))
        return runUnknownCommandChild(argc, argv);
    Application app(argc, argv);
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
