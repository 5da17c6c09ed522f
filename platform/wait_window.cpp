/*
 * Keeps one process-wide wait-window factory behind a mutex, falling back to a function-local
 * headless factory when none is installed. The headless window is a three-state machine under its
 * own mutex and condition variable: exec() waits until postEnd() or cancel() moves it out of
 * Running, and whichever of those comes first decides the result. The headless factory counts
 * creations and exec() starts and records the last spec, for tests to inspect.
 */
#include "platform/wait_window.h"

#include <utility>

namespace plat {

// ---- the service -------------------------------------------------------------------------------

namespace {
std::mutex factoryMutex;
std::shared_ptr<WaitWindowFactory> installedFactory;
HeadlessWaitWindows& defaultFactory()
{
    static HeadlessWaitWindows headless;
    return headless;
}
} // namespace

WaitWindowFactory& waitWindows()
{
    std::lock_guard lock(factoryMutex);
    // A reference is returned after the lock is released, so an installed factory has to stay
    // alive for as long as callers use it.
    return installedFactory ? *installedFactory : defaultFactory();
}

std::shared_ptr<WaitWindowFactory> setWaitWindowFactory(std::shared_ptr<WaitWindowFactory> factory)
{
    std::lock_guard lock(factoryMutex);
    // The previous factory is handed back to the caller; installing nullptr makes waitWindows()
    // fall back to the headless default.
    return std::exchange(installedFactory, std::move(factory));
}

// ---- headless ----------------------------------------------------------------------------------

bool HeadlessWaitWindow::exec()
{
    if (onExec)
        onExec(*this);
    if (cancelOnExec)
        cancel();
    std::unique_lock lock(mutex_);
    // The predicate wait means an end or cancel that arrived before exec() has already left
    // Running, so exec() returns at once instead of blocking.
    changed_.wait(lock, [this] { return state_ != State::Running; });
    return state_ == State::Ended;
}

void HeadlessWaitWindow::postEnd()
{
    {
        std::lock_guard lock(mutex_);
        // Only the first of postEnd() and cancel() changes the state; a later one finds it already
        // Ended or Cancelled and leaves it.
        if (state_ == State::Running)
            state_ = State::Ended;
    }
    changed_.notify_all();
}

void HeadlessWaitWindow::cancel()
{
    if (spec_.cancelText.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Running)
            state_ = State::Cancelled;
    }
    changed_.notify_all();
}

std::unique_ptr<WaitWindow> HeadlessWaitWindows::create(const WaitWindowSpec& spec)
{
    auto window = std::make_unique<HeadlessWaitWindow>(spec);
    window->cancelOnExec = cancelOnExec;
    // The hook captures this factory, so the factory must outlive every exec() of the windows it
    // creates.
    window->onExec = [this](HeadlessWaitWindow& w) {
        ++executed_;
        if (onExec)
            onExec(w);
    };
    {
        std::lock_guard lock(mutex_);
        last_ = spec;
    }
    ++created_;
    if (onCreated)
        onCreated(*window);
    return window;
}

WaitWindowSpec HeadlessWaitWindows::lastSpec() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

} // namespace plat
