#pragma once
// Hidden windows that receive posted messages on the user-interface thread. A message may be
// posted from any thread; it carries the generation it was posted for, and a window drops
// messages of an earlier generation (a report of a playback that has since been stopped).

#include "platform/scoped_service.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace plat {

struct Message {
    unsigned msg = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::uint64_t generation = 0;
};

class MessageWindow : public QObject {
public:
    explicit MessageWindow(QObject* parent = nullptr);

    std::uint64_t generation() const { return generation_.load(); }
    // Starts a new generation: messages posted for earlier ones are dropped from now on.
    std::uint64_t newGeneration() { return ++generation_; }

protected:
    // Runs on the window's thread. An exception that leaves it goes to reportException.
    virtual void WndProc(Message& message);
    bool event(QEvent* e) override;

private:
    std::atomic<std::uint64_t> generation_{0};
};

// Posts a message for the window's current generation / for a given one. Safe from any thread;
// the window must outlive the call (messages still queued when it is destroyed are discarded).
void postMessage(MessageWindow* window, unsigned msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
void postMessage(MessageWindow* window, std::uint64_t generation, unsigned msg, std::intptr_t wParam,
                 std::intptr_t lParam);

// Errors raised while a posted message is handled must not cross the event loop: they go to a
// reporter (the program shows them in an error box; by default they are logged).
// An empty reporter goes back to logging. Returns the reporter it replaced.
using ExceptionReporter = std::function<void(std::exception_ptr)>;
ExceptionReporter setExceptionReporter(ExceptionReporter reporter);
using ScopedExceptionReporter = ScopedService<&setExceptionReporter>;
void reportException(std::exception_ptr error);

} // namespace plat
