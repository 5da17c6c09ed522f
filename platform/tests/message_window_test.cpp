/*
 * Checks plat::MessageWindow's queued delivery. postMessage from another thread reaches WndProc
 * later, on the window's own thread, in posting order. Messages stamped with a generation older
 * than the window's current one are dropped. An exception from WndProc goes to the installed
 * ScopedExceptionReporter while later messages still arrive. RecordingWindow records each message
 * and whether it ran on the window's thread, and throws for message 999.
 */
#include "platform/message_window.h"

#include <QCoreApplication>
#include <QTest>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class RecordingWindow : public plat::MessageWindow {
public:
    std::vector<plat::Message> received;
    std::vector<bool> onOwnThread;

protected:
    void WndProc(plat::Message& m) override
    {
        onOwnThread.push_back(QThread::currentThread() == thread());
        received.push_back(m);
        if (m.msg == 999)
            throw std::runtime_error("handler failed");
    }
};

} // namespace

class MessageWindowTest : public QObject {
    Q_OBJECT
private slots:
    void messagesFromAnotherThreadRunOnTheWindowsThreadInOrder()
    {
        RecordingWindow w;
        std::thread poster([&] {
            for (int i = 0; i < 5; ++i)
                plat::postMessage(&w, 957, i, 10 * i);
        });
        poster.join();
        // Posting only queues the message: nothing arrives until this thread's event loop runs,
        // which QTRY_COMPARE_WITH_TIMEOUT does while it waits.
        QVERIFY(w.received.empty());
        QTRY_COMPARE_WITH_TIMEOUT(w.received.size(), std::size_t(5), 30000);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w.received[std::size_t(i)].msg, 957u);
            QCOMPARE(w.received[std::size_t(i)].wParam, std::intptr_t(i));
            QCOMPARE(w.received[std::size_t(i)].lParam, std::intptr_t(10 * i));
            QVERIFY(w.onOwnThread[std::size_t(i)]);
        }
    }

    void messagesOfAnEarlierGenerationAreDropped()
    {
        RecordingWindow w;
        const auto old = w.generation();
        // This form takes the window's current generation, so calling newGeneration afterwards
        // makes the message stale.
        plat::postMessage(&w, 957, 1, 0); // stamped with the old generation
        const auto now = w.newGeneration();
        plat::postMessage(&w, old, 957, 2, 0); // a late report of the old playback
        plat::postMessage(&w, now, 957, 3, 0);
        QCoreApplication::processEvents();
        QCOMPARE(w.received.size(), std::size_t(1));
        QCOMPARE(w.received[0].wParam, std::intptr_t(3));
        QCOMPARE(w.received[0].generation, now);
    }

    void anExceptionInWndProcGoesToTheReporter()
    {
        RecordingWindow w;
        std::string reported;
        {
            const plat::ScopedExceptionReporter reporter([&](std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& ex) {
                    reported = ex.what();
                }
            });
            plat::postMessage(&w, 999);
            plat::postMessage(&w, 957);
            QCoreApplication::processEvents();
        }
        // processEvents ran inside the reporter's scope, so the exception reached it before the
        // scope closed.
        QCOMPARE(reported, std::string("handler failed"));
        QCOMPARE(w.received.size(), std::size_t(2)); // the loop goes on after the failure
    }
};

QTEST_GUILESS_MAIN(MessageWindowTest)
#include "message_window_test.moc"
