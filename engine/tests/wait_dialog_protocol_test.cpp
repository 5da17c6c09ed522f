// The wait protocol with the real wait dialog: launcher on the GUI thread, workers on their own.

#include "engine/file_speech_edit.h"
#include "engine/tests/wait_race.h"
#include "engine/tests/wave_fixture.h"
#include "engine/wait_indicator.h"
#include "platform/wait_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <thread>

using namespace vx;

namespace {

// Calls `inside` once from within the next modal loop, with the dialog shown.
void whenShown(const std::function<void(QDialog*)>& inside)
{
    // The zero-delay timer fires from the next event loop to run, which is the modal loop
    // ShowWaitIndicator starts, so the active modal widget is the wait dialog; a failed QVERIFY
    // here only returns from the lambda, but QtTest still records the failure.
    QTimer::singleShot(0, [inside] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        inside(dialog);
    });
}

} // namespace

// Every slot runs between init and cleanup, so each test gets the real dialog factory installed
// afresh and starts with WaitProgress at 0 and WaitCancelable false.
class WaitDialogProtocolTest : public QObject {
    Q_OBJECT
    std::optional<plat::ScopedWaitWindows> dialog;
private slots:
    void init()
    {
        WaitProgress = 0;
        WaitCancelable = false;
        // Kept in an optional so that cleanup can end this scoped installation before the next
        // init installs another.
        dialog.emplace(plat::waitDialogs(nullptr));
    }
    void cleanup() { dialog.reset(); }

    void aWorkerThatEndedFirstShowsNoDialog()
    {
        // The worker's end comes before the launcher shows anything, so ShowWaitIndicator is
        // expected to return without opening a modal dialog.
        std::thread worker([] { CloseWaitIndicator(); });
        worker.join();
        bool shown = false;
        QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
        ShowWaitIndicator("FileScanning", 10);
        // Runs the queued probe in case ShowWaitIndicator returned without entering any event
        // loop; the probe then records whether a modal widget existed.
        QCoreApplication::processEvents();
        QVERIFY(!shown);
        QCOMPARE(WaitProgress.load(), 0);
    }

    void aWorkerEndsTheShownDialog()
    {
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        // The worker spins until the dialog is on screen, so its end is sure to arrive while the
        // modal loop is running.
        std::thread worker([&] {
            while (!release.load())
                std::this_thread::yield();
            WaitProgress += 3;
            finished = true;
            CloseWaitIndicator();
        });
        whenShown([&](QDialog* d) {
            // Escape is sent before the worker is released; with WaitCancelable false the dialog
            // must stay visible afterwards.
            QTest::keyClick(d, Qt::Key_Escape); // ignored while the worker runs
            QVERIFY(d->isVisible());
            release = true;
        });
        // The worker adds 3 to WaitProgress before ending, yet the test expects it back at 0 once
        // the wait returns.
        ShowWaitIndicator("DataMoving", 3);
        worker.join();
        QVERIFY(finished.load());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(WaitProgress.load(), 0);
    }

    void cancelRaisesAndTheNextWaitIsWhole()
    {
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            while (!stop.load())
                std::this_thread::yield();
            // This end arrives only after the launcher has already thrown, so it is a stale signal
            // that must not finish the next wait.
            CloseWaitIndicator(); // a late end from the cancelled worker
        });
        WaitCancelable = true;
        whenShown([](QDialog* d) {
            // The cancel button is found by its object name; clicking it is expected to make
            // ShowWaitIndicator throw ECancelWaitIndicator and clear WaitCancelable.
            auto* cancel = d->findChild<QPushButton*>("Button1");
            QVERIFY(cancel && cancel->isVisible());
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        bool raised = false;
        try {
            ShowWaitIndicator("FileSaving", 10);
        } catch (const ECancelWaitIndicator&) {
            raised = true;
        }
        QVERIFY(raised);
        QVERIFY(!WaitCancelable.load());
        stop = true;
        worker.join();

        // Resets the progress counter the way a new launcher would before starting its worker.
        WaitProgress = 0; // the next launcher
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        std::thread next([&] {
            while (!release.load())
                std::this_thread::yield();
            finished = true;
            CloseWaitIndicator();
        });
        bool buttonShown = true;
        whenShown([&](QDialog* d) {
            // The check runs before the worker is released, so the dialog is still shown; a wait
            // that does not offer cancel must hide the button.
            buttonShown = d->findChild<QPushButton*>("Button1")->isVisible();
            release = true;
        });
        ShowWaitIndicator("DataMoving", 1);
        next.join();
        // The worker sets finished just before its own end, so true here means the stale end from
        // the cancelled wait did not close this one.
        QVERIFY(finished.load());
        QVERIFY(!buttonShown);
    }

    void everyInterleavingEndsTheWait()
    {
        std::mt19937 gen(11);
        for (int round = 0; round < 300; ++round) {
            // A spin of 0 to 2999 steps moves the worker's end across every stage of the show; the
            // fixed seed makes the rounds repeat exactly.
            const int spin = int(gen() % 3000);
            WaitProgress = 0;
            std::thread worker = vxtest::WorkerEndingAfter(spin);
            ShowWaitIndicator("FileScanning", 1);
            worker.join();
            QCOMPARE(WaitProgress.load(), 0);
        }
    }

    void openingScanRunsUnderTheDialog()
    {
        vxtest::TempDir dir;
        const std::string path = dir.file("scan.wav");
        const auto samples = vxtest::NoiseSamples(44100 * 2, 2, 3);
        vxtest::WriteFile(path, vxtest::WaveBytes(MakePcmFormat(44100, 2), samples));
        tFileSpeechEdit doc(path);
        // Runs the opening scan over all of the data while the dialog is installed, then
        // recomputes block 299 directly from the raw bytes and expects the stored envelope entry
        // to match.
        doc.StartScan(0, doc.DataSize, false);
        EnvelopeEntry e;
        QVERIFY(ScanEnvelopeBlock(doc.Data, doc.DataSize, 2, doc.EnvelopeBlock, 299, e));
        QCOMPARE(doc.Envelope.get(299), e);
    }
};

// QTEST_MAIN creates the QApplication that the dialog and the modal loop need, and runs each
// private slot; the moc include is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(WaitDialogProtocolTest)
#include "wait_dialog_protocol_test.moc"
