#pragma once
// A waitable event shaped like the platform's: manual reset (stays set until reset) or
// auto reset (one waiter takes it). Safe to set from any thread, including audio callbacks.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat {

class Event {
public:
    explicit Event(bool manualReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isSet() const;
    void wait();
    // False when the timeout passed before the event was set.
    bool waitFor(std::chrono::milliseconds timeout);

private:
    const bool manualReset_;
    bool set_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
};

} // namespace plat
