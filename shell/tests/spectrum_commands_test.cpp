// The spectrum window driven through the main window: Enter analyses the selection, the content
// keys go through the window's tab strip, the scale and plane keys reach its graph, Undo, Save
// and the play range Source.

#include "shell/tests/shell_fixture.h"

#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "engine/file_speech_edit.h"
#include "engine/text_lookup.h"
#include "platform/caret.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/status_panels.h"
#include "platform/wait_dialog.h"
#include "shell/command_items.h"
#include "shell/main_form.h"
#include "shell/source_window.h"

#include <QAction>
#include <QFile>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace vx;
using namespace vxtest;

class SpectrumCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<plat::ScriptedDialogs> boxes;
    std::unique_ptr<TMain_Vexaphone_3D_Form> form;

    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(form.get(), key, mods); }

    // The windows openAndAnalyse left: the recording's and its analysis's (null when it failed).
    TSourceForm* source = nullptr;
    vx::TSpectrumForm* spectrum = nullptr;

    // Opens a recording at 8000 samples a second, selects `length` samples from `start` and
    // analyses them with Enter.
    void openAndAnalyse(const QString& path, const std::vector<std::int16_t>& samples, SampleIndex start,
                        SampleIndex length)
    {
        source = nullptr;
        spectrum = nullptr;
        WriteWave(path, samples);
        form->OpenFileDirect(path);
        QCoreApplication::processEvents();
        source = dynamic_cast<TSourceForm*>(form->MdiArea()->activeChild());
        QVERIFY(source);
        source->Document->SelStart = start;
        source->Document->SetSelLength(length);
        press(Qt::Key_Return);
        QCoreApplication::processEvents();
        spectrum = dynamic_cast<vx::TSpectrumForm*>(form->MdiArea()->activeChild());
    }

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        boxes = std::make_unique<plat::ScriptedDialogs>();
        boxes->unscriptedAnswer = plat::mrOk;
        plat::setWaitWindowFactory(nullptr);
        form = std::make_unique<TMain_Vexaphone_3D_Form>();
        form->SourceWindowFactory = MakeSourceWindow;
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
        QVERIFY(form->FormCreate());
        form->show();
        ShowShortAnalysisWarning = true;
    }
    void cleanup()
    {
        boxes->unscriptedAnswer = plat::mrNo; // windows left modified go without saving
        form.reset();
        boxes.reset();
        folder.reset();
    }

    // The menu bar's Play > Source follows the pop-up's item from the start: a waveform window
    // has no source to play, a spectrum window has.
    void playSourceOnlyInSpectrumWindowsBeforeAnyPlay()
    {
        openAndAnalyse(folder->path() + QStringLiteral("My wave records/s.wav"), Ramp(24000), 4000, 16000);
        QVERIFY(spectrum);
        QVERIFY(!LinkedAction(form->Action("All1"))); // nothing played or stopped yet
        const struct {
            QWidget* active;
            bool source;
        } steps[] = {{spectrum, true}, {source, false}, {spectrum, true}};
        for (const auto& s : steps) {
            form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(s.active));
            QCoreApplication::processEvents();
            QCOMPARE(form->CommandEnabled("ItemPlaySource"), s.source);
            QCOMPARE(form->CommandEnabled("Source1"), s.source);
            QVERIFY(form->CommandEnabled("Selection1"));
        }
    }

    // Another program empties the open file, and later a second one writes it anew: each change
    // is told once. While the file is empty, Enter says why it cannot analyse it; written anew,
    // the recording as it is now is analysed.
    void analysisOfAFileAnotherProgramEmptiedSaysWhyNot()
    {
        const QString path = folder->path() + QStringLiteral("My wave records/o.wav");
        WriteWave(path, Ramp(24000));
        form->OpenFileDirect(path);
        QCoreApplication::processEvents();
        source = dynamic_cast<TSourceForm*>(form->MdiArea()->activeChild());
        QVERIFY(source);
        press(Qt::Key_A, Qt::ControlModifier);
        QVERIFY(QFile::resize(path, 0));
        QTRY_COMPARE_WITH_TIMEOUT(int(boxes->asked.size()), 1, 60000);
        const std::string note =
            LngText("FileUnreadableOutside") + "\n" + LngText("FileEmptyNow") + "\n" + path.toStdString();
        QCOMPARE(boxes->asked[0].text, note);
        boxes->asked.clear();
        QVERIFY(form->CommandEnabled("ActAnalysis"));
        press(Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(form->MdiArea()->activeChild(), source);
        QCOMPARE(int(boxes->asked.size()), 1);
        QCOMPARE(boxes->asked[0].text, note);
        QCOMPARE(boxes->asked[0].type, plat::MsgDlgType::Error);

        boxes->asked.clear();
        WriteWave(path, Ramp(24000));
        QTRY_COMPARE_WITH_TIMEOUT(int(boxes->asked.size()), 1, 60000);
        QCOMPARE(boxes->asked[0].text, LngText("FileReloadedOutside") + "\n" + path.toStdString());
        boxes->asked.clear();
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(form->MdiArea()->activeChild() != source, 60000);
        QVERIFY(boxes->asked.empty());
    }

    void enterAnalysesAndTheKeysDriveTheWindow()
    {
        const QString path = folder->path() + QStringLiteral("My wave records/v.wav");
        std::vector<std::int16_t> samples(24000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * 150 * double(i) / 8000)));
        openAndAnalyse(path, samples, 4000, 16000);
        QVERIFY(spectrum);
        QVERIFY(boxes->asked.empty());
        tSpectrumGraph* g = spectrum->SpectrumGraph();
        QCOMPARE(int(g->Content), int(vmSpectrogram));
        QVERIFY(spectrum->windowTitle().startsWith(source->windowTitle() + QStringLiteral(" (0.500-2.500) | ")));

        // Content keys go through the tab strip, and only once.
        struct Key {
            Qt::Key key;
            int tab;
            std::uint8_t content;
        };
        for (const Key& k :
             {Key{Qt::Key_H, 1, vmHarmonicPart}, Key{Qt::Key_N, 2, vmNoisePart}, Key{Qt::Key_A, 3, vmGainScale},
              Key{Qt::Key_F, 4, vmPitchScale}, Key{Qt::Key_T, 5, vmTimeScale}, Key{Qt::Key_S, 0, vmSpectrogram}}) {
            press(k.key);
            QCOMPARE(spectrum->TabSet->tabIndex(), k.tab);
            QCOMPARE(int(g->Content), int(k.content));
            QVERIFY(spectrum->windowTitle().endsWith(TabNameWithoutSuffix(spectrum->TabSet->tabText(k.tab))));
        }
        // Scales and planes of the spectral views.
        press(Qt::Key_B, Qt::ShiftModifier);
        QCOMPARE(int(g->FreqScale), int(vmFreqBark));
        press(Qt::Key_A, Qt::ShiftModifier);
        QCOMPARE(int(g->Plane), int(vmTimeAmpl));
        press(Qt::Key_S, Qt::ShiftModifier);
        QCOMPARE(int(g->AmplScale), int(vmAmplSone));
        QVERIFY(form->Action("ActViewAmplScaleSone")->isChecked());

        // Reset the gain contour, undo it with Ctrl+Z.
        press(Qt::Key_A);
        QVERIFY(form->CommandEnabled("ActResetSpline"));
        tSpectrumSpeechEdit* doc = spectrum->SpectrumDocument();
        doc->Gain.Values[1] = 0.25f;
        doc->Gain.Update();
        form->Action("ActResetSpline")->trigger();
        QCOMPARE(doc->Gain.Values[1], 1.0f);
        QCOMPARE(spectrum->ModifiedCount(), 1);
        press(Qt::Key_S);
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(doc->Gain.Values[1], 0.25f);
        QCOMPARE(spectrum->TabSet->tabIndex(), 3);
        QCOMPARE(spectrum->ModifiedCount(), 0);

        // Play with the range Source plays the analysed stretch of the recording.
        form->Action("ItemPlaySource")->setChecked(true);
        form->Action("ActPlay")->trigger();
        QCOMPARE(source->Document->PlayStart, SampleIndex(4000));
        QCOMPARE(source->Document->PlayLength, SampleIndex(16000));
        form->Action("ActPlayStop")->trigger();

        // Save writes the resynthesis back as one edit of the recording.
        doc->Gain.Values[1] = 0.25f;
        doc->Gain.Update();
        for (std::uint8_t& f : doc->FrameFlags)
            f &= 0xF3;
        doc->OutputValid = 0;
        spectrum->SetModifiedCount(1);
        press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(spectrum->ModifiedCount(), 0);
        QCOMPARE(source->ModifiedCount(), 1);
        QCOMPARE(source->UndoList->Count, 1);
    }

    void viewButtonsAndRotateKeysTurnTheThreeDimensionalView()
    {
        const QString path = folder->path() + QStringLiteral("My wave records/w.wav");
        std::vector<std::int16_t> samples(16000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * 180 * double(i) / 8000)));
        openAndAnalyse(path, samples, 0, 16000);
        QVERIFY(spectrum);
        tSpectrumGraph* g = spectrum->SpectrumGraph();
        form->Action("ActView3D")->trigger();
        QVERIFY(g->Is3D);
        QVERIFY(form->CommandEnabled("ButStandpointIZO"));

        // A standpoint button: down alone, the view on its angles.
        form->Button("ButStandpointIZO")->click();
        QVERIFY(form->Button("ButStandpointIZO")->isChecked());
        QVERIFY(!form->Button("ButStandpointAT")->isChecked());
        QCOMPARE(g->Azimuth, float(0.6154030942532006));
        QCOMPARE(g->Elevation, float(0.7853981633974483));

        // Rotate mode: the arrow keys turn the view by ten degrees and the status shows the angles.
        form->Button("ButRotate")->click();
        QVERIFY(form->CommandChecked("ButRotate"));
        QCOMPARE(spectrum->StatusBar->Tag & 0xFF, 2);
        press(Qt::Key_Left);
        press(Qt::Key_Up);
        QCOMPARE(g->Azimuth, float(RotateAngle(float(0.6154030942532006), -M_PI / 18)));
        QCOMPARE(g->Elevation, float(RotateAngle(float(0.7853981633974483), M_PI / 18)));
        QCOMPARE(spectrum->StatusBar->panelText(0), QStringLiteral("Az=25; El=55"));
        form->Button("ButRotate")->click();
        QVERIFY(!form->CommandChecked("ButRotate"));
        QCOMPARE(spectrum->StatusBar->Tag & 0xFF, 0);
        // Out of rotate mode Left moves the cursor again.
        const float azimuth = g->Azimuth;
        press(Qt::Key_Left);
        QCOMPARE(g->Azimuth, azimuth);

        // The turntable turns while its button is down and stops at the tick after it comes up.
        form->Button("ButTorsion")->click();
        QVERIFY(form->Button("ButTorsion")->isChecked());
        QVERIFY(spectrum->Torsion_Timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(g->Azimuth > azimuth + 0.01f, 30000);
        form->Button("ButTorsion")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum->Torsion_Timer->isActive(), 30000);
        QVERIFY(!g->FastMode);
    }

    // Rotate mode ended by something other than the button: the next single click starts it again.
    void rotateModeEndedElsewhereStartsAgainWithOneClick_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("flat plane and back") << QStringLiteral("plane");
        QTest::newRow("another window and back") << QStringLiteral("window");
    }
    void rotateModeEndedElsewhereStartsAgainWithOneClick()
    {
        QFETCH(QString, road);
        const QString path = folder->path() + QStringLiteral("My wave records/r.wav");
        std::vector<std::int16_t> samples(16000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * 180 * double(i) / 8000)));
        openAndAnalyse(path, samples, 0, 16000);
        QVERIFY(spectrum);
        form->Action("ActView3D")->trigger();
        QToolButton* rotate = form->Button("ButRotate");
        rotate->click();
        QVERIFY(rotate->isChecked());
        QCOMPARE(spectrum->StatusBar->Tag, 2);

        if (road == QLatin1String("plane")) {
            form->Action("ActViewTimeFreq")->trigger();
            QVERIFY(!rotate->isEnabled());
            form->Action("ActView3D")->trigger();
        } else {
            form->MdiArea()->setActiveSubWindow(source);
            QCoreApplication::processEvents();
            QVERIFY(!rotate->isEnabled());
            form->MdiArea()->setActiveSubWindow(spectrum);
            QCoreApplication::processEvents();
        }
        QVERIFY(rotate->isEnabled());
        QVERIFY(!rotate->isChecked());
        QCOMPARE(rotate->popupMode(), QToolButton::MenuButtonPopup);
        QCOMPARE(spectrum->StatusBar->Tag, 0);

        rotate->click();
        QVERIFY(rotate->isChecked());
        QCOMPARE(rotate->popupMode(), QToolButton::DelayedPopup);
        QCOMPARE(spectrum->StatusBar->Tag, 2);
        QVERIFY(spectrum->StatusBar->panelText(0).startsWith(QStringLiteral("Az=")));
        rotate->click();
        QVERIFY(!rotate->isChecked());
        QCOMPARE(spectrum->StatusBar->Tag, 0);
    }

    void amplitudeButtonLeftUpEndsTheBrush()
    {
        const QString path = folder->path() + QStringLiteral("My wave records/b.wav");
        std::vector<std::int16_t> samples(24000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::lround(9000 * (std::sin(2 * M_PI * 150 * double(i) / 8000) +
                                                          0.5 * std::sin(2 * M_PI * 300 * double(i) / 8000))));
        openAndAnalyse(path, samples, 0, 16000);
        QVERIFY(spectrum);
        press(Qt::Key_H);
        tSpectrumGraph* g = spectrum->SpectrumGraph();
        QToolButton* button = form->Button("ButEditAmpl");
        QVERIFY(button->isEnabled());
        button->click(); // down: the window reads it
        QVERIFY(button->isChecked());
        // A harmonic picked, as the mouse does.
        form->SetCommandTag("ButEditAmpl", 2);
        g->CreateCursorCaret();
        g->ShowCursorCaret();
        g->HotTracePoint = 0;
        button->click(); // up: the brush ends
        QVERIFY(!button->isChecked());
        QCOMPARE(form->CommandTag("ButEditAmpl"), 0);
        QCOMPARE(g->HotTracePoint, -1);
        QVERIFY(g->AmplitudeTrace.empty());
        QVERIFY(plat::Caret::bitmap() == nullptr);
    }
};

QTEST_MAIN(SpectrumCommandsTest)
#include "spectrum_commands_test.moc"
