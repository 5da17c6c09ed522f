/*
 * Keeps the event's flag under a mutex and wakes waiters through a condition variable; a
 * successful wait clears the flag only for an auto-reset event.
 */
#include "platform/event.h"

namespace plat {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // The notify comes after the lock is dropped, so a woken waiter need not block on the mutex;
    // manual reset wakes every waiter, auto reset wakes one.
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::isSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

void Event::wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
    if (!manualReset_)
        set_ = false;
}

bool Event::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return set_; }))
        return false;
    if (!manualReset_)
        set_ = false;
    return true;
}

} // namespace plat
