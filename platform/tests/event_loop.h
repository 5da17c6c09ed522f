#pragma once
// Test helpers that run the Qt event loop, so posted messages are handled as they arrive.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace plat::testing {

// Runs the event loop until `done` holds or `timeoutMs` has passed; false on the timeout. The
// default limit is far beyond any wait of a working program, so that a machine busy with other
// work slows a test down instead of failing it.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

} // namespace plat::testing
