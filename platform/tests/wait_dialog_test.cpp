/*
 * Checks the modal wait window made through waitWindows(). spec builds a window description whose
 * progress function reads the shared atomic counter. runModal queues a zero-delay timer so a test
 * body runs inside exec() on the dialog being shown. finish does a worker's two steps: progress
 * set to -1, then postEnd. init installs waitDialogs(nullptr) through a ScopedWaitWindows held in
 * an optional, and cleanup destroys it, so every test starts with a fresh one.
 */
#include "platform/wait_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace plat;

namespace {

// Shared by the test thread, the dialog's timer and worker threads, hence atomic.
std::atomic<std::int32_t> progress{0};

WaitWindowSpec spec(std::int32_t maxValue, const std::string& cancelText = {})
{
    WaitWindowSpec s;
    s.caption = "FileSaving";
    s.maxValue = maxValue;
    s.cancelText = cancelText;
    // A captureless lambda reading the global, so it can be called from the dialog's timer at any
    // time.
    s.progress = [] { return progress.load(); };
    return s;
}

// Runs the window's modal loop with `inside` called once from within it, on the dialog shown.
bool runModal(WaitWindow& window, const std::function<void(QDialog*)>& inside)
{
    // A zero-delay single shot fires only once exec() is running its loop, so the active modal
    // widget is the wait dialog. A failed QVERIFY here returns only from this lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        inside(dialog);
    });
    // exec() returns true for a normal end and false when cancelled.
    return window.exec();
}

// What a worker does at its end.
void finish(WaitWindow& window)
{
    // Progress is marked finished before the end is posted. The test
    // anyKeyEndsTheWaitOnceTheWorkHasEnded relies on -1 alone.
    progress = -1;
    window.postEnd();
}

} // namespace

class WaitDialogTest : public QObject {
    Q_OBJECT
    std::optional<ScopedWaitWindows> dialog;
private slots:
    void init()
    {
        progress = 0;
        // The optional lets cleanup destroy the scope between tests and init build a new one.
        dialog.emplace(waitDialogs(nullptr));
    }
    void cleanup() { dialog.reset(); }

    // First of all, before any key has been sent: a worker's end builds nothing with a parent on
    // the worker's thread (Qt warns about that and the object would belong to the wrong thread).
    void aWorkerEndCreatesNoObjectOnTheWorkerThread()
    {
        // Static because the handler must be a captureless lambda to convert to QtMessageHandler.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtDebugMsg)
                    warnings << text;
            });
        auto window = waitWindows().create(spec(10));
        std::thread worker;
        // The worker starts from inside the loop, so postEnd arrives from another thread while
        // exec() runs. It is joined only after exec() returns.
        const bool ended = runModal(*window, [&](QDialog*) { worker = std::thread([&] { finish(*window); }); });
        worker.join();
        qInstallMessageHandler(previous);
        QVERIFY(ended);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QStringLiteral("; "))));
    }

    void looksLikeTheDesignedForm()
    {
        auto window = waitWindows().create(spec(500));
        bool visible = false;
        const bool ended = runModal(*window, [&](QDialog* d) {
            visible = d->isVisible();
            QCOMPARE(d->objectName(), QStringLiteral("TWaitIndicatorForm"));
            QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
            QVERIFY(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(d->isModal());
            QCOMPARE(d->size(), QSize(274, 106));
            auto* label1 = d->findChild<QLabel*>("Label1");
            QCOMPARE(label1->text(), QStringLiteral("FileSaving"));
            QCOMPARE(label1->y(), 10);
            // Label1 is centred: x = (274 - width) / 2.
            QCOMPARE(label1->x(), (274 - label1->width()) / 2);
            auto* gauge = d->findChild<QProgressBar*>("Gauge1");
            QCOMPARE(gauge->geometry(), QRect(27, 36, 217, 26));
            QCOMPARE(gauge->maximum(), 500);
            QCOMPARE(gauge->value(), 0);
            QCOMPARE(d->findChild<QLabel*>("Label2")->text(), QStringLiteral("TURN ON SPEAKERS!"));
            QVERIFY(d->findChild<QLabel*>("Label2")->font().bold());
            QVERIFY(!d->findChild<QPushButton*>("Button1")->isVisible());
            QCOMPARE(d->findChild<QTimer*>("Timer1")->interval(), 1000);
            finish(*window);
        });
        QVERIFY(visible);
        QVERIFY(ended);
    }

    void aWaitWithNothingToCountShowsAnEmptyGaugeAndEndsNormally()
    {
        auto window = waitWindows().create(spec(0));
        int maximum = 0, value = -1, afterTick = -1;
        const bool ended = runModal(*window, [&](QDialog* d) {
            auto* gauge = d->findChild<QProgressBar*>("Gauge1");
            // spec(0) still yields a maximum above 0. A tick with progress 3 then leaves the value
            // at 0.
            maximum = gauge->maximum(); // 0 would be Qt's busy animation
            value = gauge->value();
            progress = 3;
            // Emitting timeout directly runs one tick at once instead of waiting a second.
            QVERIFY(QMetaObject::invokeMethod(d->findChild<QTimer*>("Timer1"), "timeout", Qt::DirectConnection));
            afterTick = gauge->value();
            finish(*window);
        });
        QVERIFY(ended);
        QVERIFY(maximum > 0);
        QCOMPARE(value, 0);
        QCOMPARE(afterTick, 0);
    }

    void aWorkerThreadEndsTheWait()
    {
        auto window = waitWindows().create(spec(10));
        std::thread worker;
        const bool ended = runModal(*window, [&](QDialog*) {
            worker = std::thread([&] {
                progress += 10;
                finish(*window);
            });
        });
        worker.join();
        QVERIFY(ended);
        // After the end, no modal widget remains.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void anEndPostedBeforeTheLoopStillEndsIt()
    {
        auto window = waitWindows().create(spec(0));
        // The end is posted and the thread joined before exec() starts. The queued end still makes
        // exec() return true.
        std::thread worker([&] { finish(*window); });
        worker.join();
        QVERIFY(window->exec());
    }

    void escapeAltF4CloseAndStrayKeysDoNothingWhileTheWorkRuns()
    {
        auto window = waitWindows().create(spec(10, "Cancel"));
        bool stillShown = false;
        const bool ended = runModal(*window, [&](QDialog* d) {
            // While progress is not -1, Escape, Alt+F4, F10, Return and close() leave the dialog
            // open. qWait lets those events be processed first.
            QTest::keyClick(d, Qt::Key_Escape);
            QTest::keyClick(d, Qt::Key_F4, Qt::AltModifier);
            QTest::keyClick(d, Qt::Key_F10); // an F10 while the work runs is no end
            QTest::keyClick(d, Qt::Key_Return);
            d->close();
            QTest::qWait(20);
            stillShown = d->isVisible() && QApplication::activeModalWidget() == d;
            finish(*window);
        });
        QVERIFY(stillShown);
        QVERIFY(ended);
    }

    void anyKeyEndsTheWaitOnceTheWorkHasEnded()
    {
        auto window = waitWindows().create(spec(10));
        const bool ended = runModal(*window, [&](QDialog* d) {
            // Only -1 is set, without postEnd. Any key now ends the wait.
            progress = -1; // finished, its posted key not yet arrived
            QTest::keyClick(d, Qt::Key_A);
        });
        QVERIFY(ended);
    }

    void cancelButtonEndsTheWaitAsCancelled()
    {
        auto window = waitWindows().create(spec(10, "Abbrechen"));
        const bool ended = runModal(*window, [&](QDialog* d) {
            auto* button = d->findChild<QPushButton*>("Button1");
            QVERIFY(button->isVisible());
            QCOMPARE(button->text(), QStringLiteral("Abbrechen"));
            QCOMPARE(button->geometry(), QRect(186, 10, 75, 21));
            QTest::mouseClick(button, Qt::LeftButton);
        });
        // The cancel button makes exec() return false.
        QVERIFY(!ended);
    }

    void gaugeFollowsTheProgressOnTheTimer()
    {
        auto window = waitWindows().create(spec(40));
        int shown = -1;
        runModal(*window, [&](QDialog* d) {
            progress = 30;
            auto* gauge = d->findChild<QProgressBar*>("Gauge1");
            QCOMPARE(gauge->value(), 0);
            // A 5 ms interval gives ticks without the one-second wait. Each QTRY retries for up to
            // 30 seconds.
            d->findChild<QTimer*>("Timer1")->setInterval(5); // one tick without waiting a second
            QTRY_COMPARE_WITH_TIMEOUT(gauge->value(), 30, 30000);
            // 400 is more than the maximum of 40, so the gauge is expected to hold at 40.
            progress = 400; // past the total: the gauge stays full, not reset
            QTRY_COMPARE_WITH_TIMEOUT(gauge->value(), 40, 30000);
            shown = gauge->value();
            finish(*window);
        });
        QCOMPARE(shown, 40);
    }
};

QTEST_MAIN(WaitDialogTest)
#include "wait_dialog_test.moc"
