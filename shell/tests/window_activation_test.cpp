// Which window becomes active when one closes: the window that owns it (a spectrum window's
// recording, a frame editor's spectrum window), else the one active before it; the keys that
// follow act on that window. Windows whose destruction has begun take no activation.

#include "shell/tests/shell_fixture.h"

#include "editor/frame_edit_form.h"
#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "engine/file_speech_edit.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/wait_dialog.h"
#include "shell/main_form.h"

#include <QAction>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace vx;
using namespace vxtest;

namespace {

// Activations and deactivations a source window received after its destruction had begun.
int callsWhileDying = 0;

class WatchedSourceForm : public TSourceForm {
public:
    using TSourceForm::TSourceForm;

protected:
    void activated() override
    {
        callsWhileDying += BeingDestroyed();
        TSourceForm::activated();
    }
    void deactivated() override
    {
        callsWhileDying += BeingDestroyed();
        TSourceForm::deactivated();
    }
};

} // namespace

class WindowActivationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<plat::ScriptedDialogs> boxes;
    std::unique_ptr<TMain_Vexaphone_3D_Form> form;

    plat::MdiArea* area() const { return form->MdiArea(); }
    plat::MdiChild* active() const { return area()->activeChild(); }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(form.get(), key, mods);
        QCoreApplication::processEvents();
    }
    void activate(plat::MdiChild* w)
    {
        area()->setActiveSubWindow(w);
        QCoreApplication::processEvents();
    }

    // A recording of a voiced second and a half, opened in a source window.
    TSourceForm* open(const QString& name)
    {
        const QString path = folder->path() + QStringLiteral("My wave records/") + name;
        std::vector<std::int16_t> samples(12000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * 150 * double(i) / 8000)));
        WriteWave(path, samples);
        form->OpenFileDirect(path);
        QCoreApplication::processEvents();
        return dynamic_cast<TSourceForm*>(active());
    }
    // Enter in the source window: the analysis of its whole recording.
    vx::TSpectrumForm* analyse(TSourceForm* source)
    {
        activate(source);
        source->Document->SelStart = 0;
        source->Document->SetSelLength(source->Document->FrameCount);
        press(Qt::Key_Return);
        auto* spectrum = dynamic_cast<vx::TSpectrumForm*>(active());
        return spectrum && spectrum->OwnerForm() == source ? spectrum : nullptr;
    }
    // Enter in the spectrum window: a frame editor on its selection.
    TFrameEditForm* editFrames(vx::TSpectrumForm* spectrum)
    {
        activate(spectrum);
        press(Qt::Key_Return);
        auto* editor = dynamic_cast<TFrameEditForm*>(active());
        return editor && editor->OwnerForm() == spectrum ? editor : nullptr;
    }
    // Ctrl+W, as the user closes the active window.
    void closeActive() { press(Qt::Key_W, Qt::ControlModifier); }

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        boxes = std::make_unique<plat::ScriptedDialogs>();
        boxes->unscriptedAnswer = plat::mrOk;
        plat::setWaitWindowFactory(nullptr);
        form = std::make_unique<TMain_Vexaphone_3D_Form>();
        form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new WatchedSourceForm(doc); };
        callsWhileDying = 0;
        QVERIFY(form->FormCreate());
        form->resize(1200, 800);
        form->show();
        ShowShortAnalysisWarning = false;
    }
    void cleanup()
    {
        boxes->unscriptedAnswer = plat::mrNo; // windows left modified go without saving
        form.reset();
        boxes.reset();
        folder.reset();
    }

    void closingASpectrumWindowActivatesItsRecording()
    {
        TSourceForm* a = open(QStringLiteral("a.wav"));
        TSourceForm* b = open(QStringLiteral("b.wav"));
        QVERIFY(a && b);
        vx::TSpectrumForm* spectrum = analyse(b);
        QVERIFY(spectrum);
        QPointer<vx::TSpectrumForm> gone(spectrum);
        closeActive();
        QVERIFY(!gone);
        QCOMPARE(active(), b);
        QVERIFY(form->Action("ActFileClose")->isEnabled());
        // The next Enter analyses the recording the user came from, not the oldest one.
        vx::TSpectrumForm* again = nullptr;
        press(Qt::Key_Return);
        again = dynamic_cast<vx::TSpectrumForm*>(active());
        QVERIFY(again);
        QCOMPARE(again->OwnerForm(), b);
    }

    void closingAFrameEditorActivatesItsSpectrumWindow()
    {
        TSourceForm* a = open(QStringLiteral("a.wav"));
        TSourceForm* b = open(QStringLiteral("b.wav"));
        QVERIFY(a && b);
        vx::TSpectrumForm* spectrum = analyse(b);
        QVERIFY(spectrum);
        TFrameEditForm* editor = editFrames(spectrum);
        QVERIFY(editor);
        // The owner wins over the window that was active last.
        activate(a);
        activate(editor);
        closeActive();
        QCOMPARE(active(), spectrum);
        // Its commands are the spectrum window's: Enter opens a frame editor again.
        QVERIFY(form->Action("ActFrameEdit")->isEnabled());
        QVERIFY(editFrames(spectrum));
    }

    // Whatever way a frame editor goes, the spectrum window that takes over has its own play
    // pop-up: the ranges the frame editor greys out are back, and so is the range's picture.
    void closingAFrameEditorGivesBackThePlayRanges_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Ctrl+W") << 0;
        QTest::newRow("its close box") << 1;
        QTest::newRow("maximized") << 2;
        QTest::newRow("while playing") << 3;
        QTest::newRow("changed, not kept") << 4;
        QTest::newRow("closed while the spectrum window is active") << 5;
        QTest::newRow("minimized, then restored") << 6;
    }
    void closingAFrameEditorGivesBackThePlayRanges()
    {
        QFETCH(int, way);
        TSourceForm* source = open(QStringLiteral("a.wav"));
        QVERIFY(source);
        vx::TSpectrumForm* spectrum = analyse(source);
        QVERIFY(spectrum);
        const int spectrumImage = form->Action("ActPlay")->property("ImageIndex").toInt();
        TFrameEditForm* editor = editFrames(spectrum);
        QVERIFY(editor);
        const char* const ranges[] = {"ItemPlayAll", "ItemPlaySel", "ItemPlayVisible", "ItemPlayFromCursor"};
        for (const char* name : ranges)
            QVERIFY2(!form->Action(name)->isEnabled(), name);
        QPointer<TFrameEditForm> gone(editor);
        switch (way) {
        case 0:
            closeActive();
            break;
        case 1:
            editor->close();
            break;
        case 2:
            editor->maximizeWindow();
            QCoreApplication::processEvents();
            closeActive();
            break;
        case 3:
            form->Action("ActPlay")->trigger();
            closeActive();
            break;
        case 4:
            boxes->unscriptedAnswer = plat::mrNo;
            editor->SetModifiedCount(1);
            closeActive();
            break;
        case 5:
            activate(spectrum);
            editor->close();
            break;
        case 6:
            editor->minimizeWindow();
            QCoreApplication::processEvents();
            activate(spectrum);
            editor->restoreWindow();
            QCoreApplication::processEvents();
            activate(spectrum);
            editor->close();
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!gone, 30000);
        QCOMPARE(active(), spectrum);
        QTest::qWait(50);
        for (const char* name : ranges)
            QVERIFY2(form->Action(name)->isEnabled(), name);
        QCOMPARE(form->Action("ActPlay")->property("ImageIndex").toInt(), spectrumImage);
    }

    // A window without owner hands the activation back along the history, not the creation
    // order: in each row the windows are activated in the given order, then the last one closes.
    void closingARecordingActivatesTheOneActiveBefore_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("expected");
        QTest::newRow("newest after oldest") << QList<int>{0, 2} << 0;
        QTest::newRow("middle after newest") << QList<int>{2, 0, 1} << 0;
        QTest::newRow("oldest back and forth") << QList<int>{1, 0, 2, 1} << 2;
    }
    void closingARecordingActivatesTheOneActiveBefore()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, expected);
        QList<TSourceForm*> w;
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            w.append(open(QLatin1String(name)));
        for (TSourceForm* f : w)
            QVERIFY(f);
        for (int i : order)
            activate(w[i]);
        closeActive();
        QCOMPARE(active(), w[expected]);
    }

    // A recording closed with its spectrum window open (the spectrum window active): both go and
    // the window active before them takes over.
    void closingAnOwnerWithItsWindowsActivatesTheOneBefore()
    {
        TSourceForm* a = open(QStringLiteral("a.wav"));
        TSourceForm* b = open(QStringLiteral("b.wav"));
        TSourceForm* c = open(QStringLiteral("c.wav"));
        QVERIFY(a && b && c);
        activate(a);
        vx::TSpectrumForm* spectrum = analyse(b);
        QVERIFY(spectrum);
        QPointer<TSourceForm> owner(b);
        QPointer<vx::TSpectrumForm> owned(spectrum);
        activate(b);
        closeActive();
        QVERIFY(!owner && !owned);
        QCOMPARE(active(), a);
    }

    // Freeing a recording whose spectrum window is active and maximized, as the program's end
    // frees its windows: while the spectrum window goes the area names the next window, which
    // may be the half-destroyed recording itself (when it is older than the other one). That one
    // is not activated or deactivated then; the window left is active with its own commands.
    void freeingAnOwnerLeavesTheOtherWindowActive_data()
    {
        QTest::addColumn<bool>("ownerFirst");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("owner older, maximized") << true << true;
        QTest::newRow("owner newer, maximized") << false << true;
        QTest::newRow("owner older, normal") << true << false;
    }
    void freeingAnOwnerLeavesTheOtherWindowActive()
    {
        QFETCH(bool, ownerFirst);
        QFETCH(bool, maximized);
        TSourceForm* b = ownerFirst ? open(QStringLiteral("b.wav")) : nullptr;
        TSourceForm* a = open(QStringLiteral("a.wav"));
        if (!ownerFirst)
            b = open(QStringLiteral("b.wav"));
        QVERIFY(a && b);
        vx::TSpectrumForm* spectrum = analyse(b);
        QVERIFY(spectrum);
        if (maximized) {
            spectrum->maximizeWindow();
            QVERIFY(spectrum->isMaximized());
        }
        QPointer<vx::TSpectrumForm> owned(spectrum);
        delete b;
        QCoreApplication::processEvents();
        QVERIFY(!owned);
        QCOMPARE(callsWhileDying, 0);
        QCOMPARE(area()->children(), QList<plat::MdiChild*>{a});
        QCOMPARE(active(), a);
        QVERIFY(form->Action("ActAnalysis")->isEnabled());
        QVERIFY(form->Action("ActEditSelectAll")->isEnabled());
        QVERIFY(analyse(a));
    }
};

QTEST_MAIN(WindowActivationTest)
#include "window_activation_test.moc"
