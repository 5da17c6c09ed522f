// The record commands on the real main window, recording from a known input file through SDL's
// disk driver: the saved file's bytes, the command states, a failed start, a failed save, closing
// while recording and a second recording beside an open first one.

#include "shell/tests/shell_fixture.h"

#include "audio/recorder.h"
#include "engine/file_speech_edit.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/tests/disk_input.h"
#include "platform/wait_dialog.h"
#include "recording/format_win.h"
#include "recording/record_form.h"
#include "shell/main_form.h"
#include "shell/open_wav_dialog.h"
#include "shell/start_up.h"

#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

#include <map>
#include <memory>

using namespace vx;
using namespace vxtest;
using plat::testing::DiskInputFile;

namespace {

// 11025 * 0.1 is 1102.5, which becomes 1102 frames. The tests below check recorded counts as
// multiples of this, because frames arrive only in whole buffers.
constexpr int kBufferFrames = 1102; // 100 ms at 11025 per second

// Each test builds its own Fixture. The main window lives only as long as the Fixture, and the
// destructor changes how unscripted questions are answered before the window is destroyed.
struct Fixture {
    ProgramFolder folder;
    plat::ScriptedDialogs boxes;
    std::unique_ptr<TMain_Vexaphone_3D_Form> form;
    // Command states seen when the saved recording was being opened.
    std::map<std::string, bool> statesAtOpen;
    int openedWindows = 0;

    Fixture()
    {
        plat::setWaitWindowFactory(nullptr);
        // Any message box the test did not script is answered Ok while the test runs.
        boxes.unscriptedAnswer = plat::mrOk;
        form = std::make_unique<TMain_Vexaphone_3D_Form>();
        // The factory runs each time a source window is opened. It counts the window and records
        // the five record-command states at that moment, so a test can later see the state from
        // the instant the saved recording was opened.
        form->SourceWindowFactory = [this](tFileSpeechEdit* doc) -> TChildForm* {
            ++openedWindows;
            for (const char* name : kRecordCommands)
                statesAtOpen[name] = form->CommandEnabled(name);
            return new TestSourceForm(doc);
        };
        // A stub that returns true for every call, so the shell command does nothing during the
        // test.
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
        // qFatal aborts the whole test run, not just the current test.
        if (!form->FormCreate())
            qFatal("main window not created");
        form->show();
        // Handles the events queued by show() before any test sends input.
        QCoreApplication::processEvents();
    }
    ~Fixture()
    {
        // Questions asked while the window is torn down are answered No.
        boxes.unscriptedAnswer = plat::mrNo;
        form.reset();
    }

    QString records() const { return RecordsDir; }
    bool enabled(const char* name) const { return form->CommandEnabled(name); }
    int recordImage() const { return form->Button("ButRecord")->property("ImageIndex").toInt(); }

    // Ctrl+R, a rate row and a resolution item in the dialog, Ok: the new recording window.
    TSourceForm2* newRecordWindow(int row = 4, int bitsItem = 1)
    {
        QTest::keyClick(form.get(), Qt::Key_R, Qt::ControlModifier);
        TFormatWin* dlg = FormatWin.data();
        // The format dialog is modal and disables the main window. If no dialog exists, or the
        // main window is still enabled, the dialog did not open and null is returned.
        if (!dlg || form->isEnabled())
            return nullptr;
        QListWidget* list = dlg->ListBox;
        // Clicks the centre of the row's rectangle, as a user would, rather than setting the
        // current row directly. The defaults, row 4 and item 1, give 11025 per second at 16 bits,
        // as recordingIsSavedAndOpened checks.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        QTest::mouseClick(dlg->RadioItems->button(bitsItem), Qt::LeftButton, {}, QPoint(8, 11));
        QTest::mouseClick(dlg->ButOk, Qt::LeftButton);
        QCoreApplication::processEvents();
        // After Ok, the new recording window is expected to be the active MDI child. The cast
        // gives null if it is some other kind of window.
        return qobject_cast<TSourceForm2*>(form->MdiArea()->activeChild());
    }
    void clickRecord() { QTest::mouseClick(form->Button("ButRecord"), Qt::LeftButton); }
    // Lets buffers arrive until the window holds at least `frames` recorded frames.
    bool recordUntil(TSourceForm2* w, std::int32_t frames)
    {
        // qWaitFor keeps the event loop running, so buffers can arrive while it polls. It gives up
        // after 60 s and returns false, which the callers turn into a failure.
        return QTest::qWaitFor([&] { return w->RecordingBuffer()->RecordedFrames >= frames; }, 60000);
    }
    QStringList recordFiles() const
    {
        // Sorting by name keeps the result in a fixed order, so it can be compared with a literal
        // QStringList.
        return QDir(records()).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    }
};

// Reads a little-endian 32-bit value, folding the bytes from the highest address down. For
// example, bytes 11 2B 00 00 give 0, 0, 0x2B, then 0x2B11 = 11025.
std::uint32_t u32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}
std::uint16_t u16(const QByteArray& b, int at)
{
    // Reads a little-endian 16-bit value. The caller must keep at + 1 inside b.
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

QByteArray toBytes(const std::vector<std::uint8_t>& v)
{
    // Copies the bytes into a QByteArray so they can be compared with a file's contents.
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

} // namespace

// QtTest runs each private slot as a separate test. A slot ending in _data supplies the rows for
// the slot of the same name.
class RecordCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void recordingIsSavedAndOpened();
    void commandStatesWhileRecording();
    void failedStartReturnsToIdle();
    void closingTheWindowWhileRecordingWritesNoFile();
    void secondRecordingBesideOpenFirstLosesNothing();
    void failedSaveKeepsTheRecording();
    void closingMainWindowWhileRecordingStopsRecorderFirst();
    void recordButtonWithoutRecordingWindowDoesNothing();
    void everyNewRecordBlankOpensTheDialog_data();
    void everyNewRecordBlankOpensTheDialog();
    void everyRateOfferedOpensAgain();
};

void RecordCommandsTest::recordingIsSavedAndOpened()
{
    // Less input than the recording waits for, so all of it is in the file; silence follows.
    const std::vector<std::uint8_t> input = plat::testing::countingBytes16(11025);
    DiskInputFile file(input);
    Fixture f;
    TSourceForm2* w = f.newRecordWindow();
    QVERIFY(w);
    QVERIFY(f.form->isEnabled());
    // The default row and bits item of newRecordWindow give this format.
    QCOMPARE(int(w->RecordingBuffer()->Format->SamplesPerSec), 11025);
    QCOMPARE(int(w->RecordingBuffer()->Format->BitsPerSample), 16);
    TSourceGraph2* graph = w->SourceGraph();

    f.clickRecord();
    // The record button does not stay checked after a click. Recording shows through its image
    // index instead.
    QVERIFY(!f.form->Button("ButRecord")->isChecked());
    QVERIFY(f.recordUntil(w, 11025 + 2 * kBufferFrames));
    // The view followed the end of the recording.
    QVERIFY(graph->XAxis().Min() > 0.3);
    const std::int32_t before = w->RecordingBuffer()->RecordedFrames;
    // Frames arrive in whole buffers, so the count is a multiple of 1102, for example 11 buffers =
    // 12122.
    QCOMPARE(before % kBufferFrames, 0);

    QPointer<TSourceForm2> guard(w);
    f.clickRecord();
    // After stopping, the window has either been deleted already or is closing.
    QVERIFY(guard.isNull() || guard->closing());
    // No message box was shown, so the save succeeded without a question.
    QCOMPARE(f.boxes.asked.size(), std::size_t(0));
    QCOMPARE(f.recordFiles(), QStringList{QStringLiteral("Untitled1.wav")});
    const QByteArray bytes = FileBytes(f.records() + QStringLiteral("Untitled1.wav"));

    // Header: a mono 16-bit 11025-per-second wave of whole buffers past the first second.
    QVERIFY(bytes.startsWith("RIFF"));
    // The RIFF size field counts everything after the 8 bytes of "RIFF" and the field itself.
    QCOMPARE(u32(bytes, 4), std::uint32_t(bytes.size() - 8));
    QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
    // Format tag 1 (PCM), followed at offset 22 by 1 channel.
    QCOMPARE(u16(bytes, 20), std::uint16_t(1));
    QCOMPARE(u16(bytes, 22), std::uint16_t(1));
    QCOMPARE(u32(bytes, 24), std::uint32_t(11025));
    // The byte rate is 11025 frames * 2 bytes = 22050, and the block alignment that follows is 2
    // bytes per mono 16-bit frame.
    QCOMPARE(u32(bytes, 28), std::uint32_t(22050));
    QCOMPARE(u16(bytes, 32), std::uint16_t(2));
    QCOMPARE(u16(bytes, 34), std::uint16_t(16));
    QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
    const std::uint32_t dataBytes = u32(bytes, 40);
    // The data chunk starts right after a 44-byte header, with no other chunk between the format
    // and the data.
    QCOMPARE(qsizetype(dataBytes) + 44, bytes.size());
    const std::uint32_t frames = dataBytes / 2;
    QVERIFY(frames > 11025);
    QCOMPARE(frames % kBufferFrames, 0u);
    // Buffers still arriving when Stop is clicked are saved too, so the file holds at least as
    // many frames as were counted before the stop.
    QVERIFY(frames >= std::uint32_t(before));
    // The input's first bytes, then silence.
    const QByteArray data = bytes.mid(44);
    QCOMPARE(data.left(qsizetype(input.size())), toBytes(input));
    // Every byte after the input is zero.
    QCOMPARE(data.mid(qsizetype(input.size())), QByteArray(data.size() - qsizetype(input.size()), '\0'));

    // The saved file is open in a source window.
    QCOMPARE(f.openedWindows, 1);
    // The window opened through the fixture's factory. It is expected to be the active child and
    // to hold the saved file.
    auto* opened = dynamic_cast<TChildForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(opened);
    auto* doc = dynamic_cast<tFileSpeechEdit*>(opened->Document);
    QVERIFY(doc);
    QCOMPARE(QString::fromStdString(doc->FileName), f.records() + QStringLiteral("Untitled1.wav"));
}

void RecordCommandsTest::commandStatesWhileRecording()
{
    DiskInputFile file(plat::testing::countingBytes16(4000));
    Fixture f;
    // Takes a snapshot of the five record commands, so each phase can be compared in one call.
    auto states = [&] {
        std::map<std::string, bool> s;
        for (const char* name : kRecordCommands)
            s[name] = f.enabled(name);
        return s;
    };
    using S = std::map<std::string, bool>;
    // No recording window yet.
    QCOMPARE(states(), (S{{"NewRecordBlank1", true},
                          {"StartRecording1", false},
                          {"StopRecording1", false},
                          {"ButRecordWin", true},
                          {"ButRecord", false}}));
    TSourceForm2* w = f.newRecordWindow();
    QVERIFY(w);
    // Idle recording window.
    QCOMPARE(states(), (S{{"NewRecordBlank1", false},
                          {"StartRecording1", true},
                          {"StopRecording1", false},
                          {"ButRecordWin", false},
                          {"ButRecord", true}}));
    QCOMPARE(f.recordImage(), kRecordReadyImage);

    f.clickRecord();
    QCOMPARE(states(), (S{{"NewRecordBlank1", false},
                          {"StartRecording1", false},
                          {"StopRecording1", true},
                          {"ButRecordWin", false},
                          {"ButRecord", true}}));
    QCOMPARE(f.recordImage(), kRecordingImage);
    // While recording, the main window reports w as its recording window.
    QCOMPARE(f.form->RecordingWindow(), w);
    QVERIFY(f.recordUntil(w, 3 * kBufferFrames));

    // Another window active: the record controls go, the buffers still reach the recording.
    WriteWave(f.records() + QStringLiteral("other.wav"), Ramp(8000));
    // Opening a second file makes another window active while w goes on recording.
    f.form->OpenFileDirect(f.records() + QStringLiteral("other.wav"));
    QVERIFY(f.form->MdiArea()->activeChild() != w);
    QCOMPARE(states(), (S{{"NewRecordBlank1", true},
                          {"StartRecording1", false},
                          {"StopRecording1", false},
                          {"ButRecordWin", true},
                          {"ButRecord", false}}));
    const std::int32_t reached = w->RecordingBuffer()->RecordedFrames;
    // The count keeps growing while w is inactive, so no buffers are dropped when the focus moves.
    QVERIFY(f.recordUntil(w, reached + 3 * kBufferFrames));

    // Back to the recording window: recording still, so Stop is the button's; the menu's Stop
    // follows the activation rule.
    f.form->MdiArea()->setActiveSubWindow(w);
    QCOMPARE(states(), (S{{"NewRecordBlank1", false},
                          {"StartRecording1", false},
                          {"StopRecording1", false},
                          {"ButRecordWin", false},
                          {"ButRecord", true}}));
    QCOMPARE(f.recordImage(), kRecordingImage);

    // Stop: saved, the window gone, the record controls off and the button ready again.
    f.clickRecord();
    // Two windows: other.wav, then the saved recording.
    QCOMPARE(f.openedWindows, 2);
    // When the saved recording was opened, the recording window had already given up the controls,
    // so the states match those with no recording window.
    QCOMPARE(f.statesAtOpen, (S{{"NewRecordBlank1", true},
                                {"StartRecording1", false},
                                {"StopRecording1", false},
                                {"ButRecordWin", true},
                                {"ButRecord", false}}));
    QCOMPARE(f.recordImage(), kRecordReadyImage);
    QVERIFY(!f.form->RecordingWindow());
    // The input device is closed once the recording has been saved.
    QVERIFY(!f.form->Audio2->Recorder()->DeviceOpen);
}

void RecordCommandsTest::failedStartReturnsToIdle()
{
    // No input file exists, so opening the input device fails when recording starts.
    DiskInputFile::missing();
    Fixture f;
    TSourceForm2* w = f.newRecordWindow();
    QVERIFY(w);
    f.clickRecord();
    // Exactly one message box reports the failure.
    QCOMPARE(f.boxes.asked.size(), std::size_t(1));
    // The sound system's own reason (the input file it could not open) and the device's name,
    // not a guess that the device is busy.
    const std::string& text = f.boxes.asked[0].text;
    QVERIFY(text.find("Recording could not start.") == 0);
    const QRegularExpression refused(
        QStringLiteral("\nThe input device \"[^\"]+\" could not be opened: .*vx-no-input.raw"));
    QVERIFY2(refused.match(QString::fromStdString(text)).hasMatch(), text.c_str());
    QVERIFY2(text.find("already in use") == std::string::npos, text.c_str());
    QVERIFY(!f.form->RecordingWindow());
    QCOMPARE(f.recordImage(), kRecordReadyImage);
    QVERIFY(f.enabled("StartRecording1"));
    QVERIFY(!f.enabled("StopRecording1"));
    QVERIFY(f.enabled("ButRecord"));
    QVERIFY(!f.form->Button("ButRecord")->isChecked());
    QVERIFY(!f.form->Audio2->Recorder()->DeviceOpen);

    // With an input device the next click starts for real.
    DiskInputFile file(plat::testing::countingBytes16(2000));
    f.clickRecord();
    QCOMPARE(f.form->RecordingWindow(), w);
    QVERIFY(f.recordUntil(w, kBufferFrames));
}

void RecordCommandsTest::closingTheWindowWhileRecordingWritesNoFile()
{
    DiskInputFile file(plat::testing::countingBytes16(4000));
    Fixture f;
    TSourceForm2* w = f.newRecordWindow();
    QVERIFY(w);
    f.clickRecord();
    QVERIFY(f.recordUntil(w, 2 * kBufferFrames));
    QPointer<TSourceForm2> guard(w);
    w->close();
    // The polling keeps the event loop running for up to 30 s until the window is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000);
    QVERIFY(!f.form->RecordingWindow());
    QVERIFY(!f.form->Audio2->Recorder()->DeviceOpen);
    QVERIFY(!f.form->Audio2->OnRecord);
    QCOMPARE(f.recordImage(), kRecordReadyImage);
    QVERIFY(!f.enabled("StopRecording1"));
    // With no recording window active, the record button is disabled while a new recording can
    // still be made.
    QVERIFY(!f.enabled("ButRecord"));
    QVERIFY(f.enabled("NewRecordBlank1"));
    // Whatever was still on its way reaches nothing.
    QTest::qWait(50);
    QVERIFY(f.recordFiles().isEmpty());
    QCOMPARE(f.openedWindows, 0);
}

void RecordCommandsTest::secondRecordingBesideOpenFirstLosesNothing()
{
    DiskInputFile file(plat::testing::countingBytes16(3000));
    Fixture f;
    TSourceForm2* first = f.newRecordWindow();
    QVERIFY(first);
    f.clickRecord();
    QVERIFY(f.recordUntil(first, 2 * kBufferFrames));
    f.clickRecord();
    QCOMPARE(f.recordFiles(), QStringList{QStringLiteral("Untitled1.wav")});
    const QByteArray firstBytes = FileBytes(f.records() + QStringLiteral("Untitled1.wav"));
    // After saving, the first recording is open as a file.
    QVERIFY(f.form->IsFileOpen(f.records() + QStringLiteral("Untitled1.wav")));

    // 8 bits this time.
    TSourceForm2* second = f.newRecordWindow(5, 0);
    QVERIFY(second);
    f.clickRecord();
    // 2 * 800 frames is two 100 ms buffers at 8000 per second.
    QVERIFY(f.recordUntil(second, 2 * 800));
    f.clickRecord();
    QCOMPARE(f.boxes.asked.size(), std::size_t(0));
    QCOMPARE(f.recordFiles(), (QStringList{QStringLiteral("Untitled1.wav"), QStringLiteral("Untitled2.wav")}));
    // Saving the second recording leaves the first file unchanged byte for byte.
    QCOMPARE(FileBytes(f.records() + QStringLiteral("Untitled1.wav")), firstBytes);
    const QByteArray secondBytes = FileBytes(f.records() + QStringLiteral("Untitled2.wav"));
    QCOMPARE(u32(secondBytes, 24), std::uint32_t(8000));
    QCOMPARE(u16(secondBytes, 34), std::uint16_t(8));
    QVERIFY(u32(secondBytes, 40) >= 8000);
    QCOMPARE(f.openedWindows, 2);
    // A file left by an earlier session is not overwritten either.
    TSourceForm2* third = f.newRecordWindow();
    QVERIFY(third);
    // Untitled3.wav appears before this recording is stopped, so the name chosen at saving time
    // must pass over a file that is already there.
    QVERIFY(QFile::copy(f.records() + QStringLiteral("Untitled2.wav"), f.records() + QStringLiteral("Untitled3.wav")));
    f.clickRecord();
    QVERIFY(f.recordUntil(third, kBufferFrames));
    f.clickRecord();
    // Four files: the copied Untitled3.wav kept its place, and the third recording went under
    // another name.
    QCOMPARE(f.recordFiles().size(), 4);
    QCOMPARE(FileBytes(f.records() + QStringLiteral("Untitled3.wav")), secondBytes);
}

void RecordCommandsTest::failedSaveKeepsTheRecording()
{
    DiskInputFile file(plat::testing::countingBytes16(3000));
    Fixture f;
    TSourceForm2* w = f.newRecordWindow();
    QVERIFY(w);
    f.clickRecord();
    QVERIFY(f.recordUntil(w, 3 * kBufferFrames));
    // The records folder has gone.
    QVERIFY(QDir(f.records()).removeRecursively());
    f.clickRecord();
    QCOMPARE(f.boxes.asked.size(), std::size_t(1));
    QVERIFY(f.boxes.asked[0].text.find("The recording could not be saved") == 0);
    // The window stays active and is not closing, so the recorded frames are still available.
    QCOMPARE(f.form->MdiArea()->activeChild(), w);
    QVERIFY(!w->closing());
    const std::int32_t kept = w->RecordingBuffer()->RecordedFrames;
    QVERIFY(kept >= 3 * kBufferFrames);
    QVERIFY(!f.form->RecordingWindow());
    // The device is closed even though saving failed.
    QVERIFY(!f.form->Audio2->Recorder()->DeviceOpen);
    QCOMPARE(f.recordImage(), kRecordReadyImage);
    QVERIFY(f.enabled("ButRecord"));
    QVERIFY(f.enabled("StartRecording1"));
    QVERIFY(!f.enabled("StopRecording1"));
    QCOMPARE(f.openedWindows, 0);

    // With the folder back, record on and stop again: everything is in the file.
    QVERIFY(QDir().mkpath(f.records()));
    f.clickRecord();
    // Recording on into the same window adds to the frames already kept rather than starting
    // again.
    QVERIFY(f.recordUntil(w, kept + kBufferFrames));
    f.clickRecord();
    QCOMPARE(f.recordFiles(), QStringList{QStringLiteral("Untitled1.wav")});
    const QByteArray bytes = FileBytes(f.records() + QStringLiteral("Untitled1.wav"));
    // The file holds both the frames from before the failed save and the new ones.
    QVERIFY(u32(bytes, 40) / 2 >= std::uint32_t(kept + kBufferFrames));
    // The first 6000 data bytes are the input, from the start of the recording before the failure.
    QCOMPARE(bytes.mid(44, 6000), toBytes(plat::testing::countingBytes16(3000)));
}

void RecordCommandsTest::closingMainWindowWhileRecordingStopsRecorderFirst()
{
    DiskInputFile file(plat::testing::countingBytes16(3000));
    Fixture f;
    TSourceForm2* w = f.newRecordWindow();
    QVERIFY(w);
    f.clickRecord();
    QVERIFY(f.recordUntil(w, 2 * kBufferFrames));
    // FormClose must stop the recorder and release the recording window while the form still
    // exists.
    QVERIFY(f.form->FormClose());
    QVERIFY(!f.form->Audio2->Recorder()->DeviceOpen);
    QVERIFY(!f.form->RecordingWindow());
    f.form.reset();
    QTest::qWait(30);
    // After the form is destroyed and 30 ms have passed, no recording was saved.
    QVERIFY(QDir(RecordsDir).entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());
}

void RecordCommandsTest::recordButtonWithoutRecordingWindowDoesNothing()
{
    DiskInputFile file(plat::testing::countingBytes16(3000));
    Fixture f;
    WriteWave(f.records() + QStringLiteral("plain.wav"), Ramp(8000));
    f.form->OpenFileDirect(f.records() + QStringLiteral("plain.wav"));
    // The handler is called directly while an ordinary source window is active. It must neither
    // open the device nor set up a recording window.
    f.form->ButRecordClick();
    QVERIFY(!f.form->RecordingWindow());
    QVERIFY(!f.form->Audio2->Recorder()->DeviceOpen);
    QCOMPARE(f.recordImage(), kRecordReadyImage);
}

void RecordCommandsTest::everyNewRecordBlankOpensTheDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+R") << "Ctrl+R";
    QTest::newRow("Ctrl+N") << "Ctrl+N";
    QTest::newRow("record-window button") << "ButRecordWin";
    QTest::newRow("Record menu item") << "NewRecordBlank1";
    QTest::newRow("File menu item") << "NewRecordBlank2";
}

void RecordCommandsTest::everyNewRecordBlankOpensTheDialog()
{
    QFETCH(QString, how);
    Fixture f;
    if (how == "Ctrl+R")
        QTest::keyClick(f.form.get(), Qt::Key_R, Qt::ControlModifier);
    else if (how == "Ctrl+N")
        QTest::keyClick(f.form.get(), Qt::Key_N, Qt::ControlModifier);
    else if (how == "ButRecordWin")
        QTest::mouseClick(f.form->Button("ButRecordWin"), Qt::LeftButton);
    else
        f.form->Action(how.toLatin1().constData())->trigger();
    QVERIFY(FormatWin);
    // The open dialog is modal, so the main window is disabled.
    QVERIFY(!f.form->isEnabled());
    QVERIFY(f.enabled("StartRecording1"));
    QPointer<TFormatWin> dlg = FormatWin;
    QTest::mouseClick(dlg->ButCancel, Qt::LeftButton);
    // Cancel closes the dialog, and the polling runs for up to 30 s until it is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 30000);
    QVERIFY(f.form->isEnabled());
    // Cancelling leaves the MDI area with no child.
    QVERIFY(f.form->MdiArea()->children().isEmpty());
}

// A recording at any rate the new-waveform dialog offers is a file File > Open takes.
void RecordCommandsTest::everyRateOfferedOpensAgain()
{
    Fixture f;
    QTest::keyClick(f.form.get(), Qt::Key_R, Qt::ControlModifier);
    QPointer<TFormatWin> dlg = FormatWin.data();
    QVERIFY(dlg);
    QStringList rates;
    // Collects every rate the dialog lists before cancelling it.
    for (int row = 0; row < dlg->ListBox->count(); ++row)
        rates << dlg->ListBox->item(row)->text();
    QTest::mouseClick(dlg->ButCancel, Qt::LeftButton);
    QVERIFY(rates.contains(QStringLiteral("44100")) && rates.contains(QStringLiteral("8000")));
    TOpenWavDialog open(nullptr, nullptr, f.records());
    for (const QString& rate : rates) {
        const QString path = f.records() + rate + QStringLiteral(".wav");
        // Writes one second of silence at that rate, so every offered rate gets a matching file to
        // check.
        WriteWave(path, std::vector<std::int16_t>(rate.toInt()), rate.toUInt());
        open.CandidateName = path;
        // CheckFile returns 0 when it accepts the file. Otherwise RefusalText gives the reason in
        // the failure message.
        QVERIFY2(open.CheckFile() == 0, qPrintable(RefusalText(path, open.CheckFile(), open.Facts, 0)));
    }
}

QTEST_MAIN(RecordCommandsTest)
#include "record_commands_test.moc"
