#pragma once
// The modal window under which long work runs on another thread, as workers and launchers see
// it. The program installs the frameless wait dialog (platform/wait_dialog.h); without it, and
// in tests, a headless window stands in, so launchers and workers run without a screen.

#include "platform/scoped_service.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

struct WaitWindowSpec {
    std::string caption;
    std::int32_t maxValue = 0;
    std::string cancelText; // empty: no Cancel button
    // Polled once a second for the gauge; a negative value means the work has finished.
    std::function<std::int32_t()> progress;
};

class WaitWindow {
public:
    virtual ~WaitWindow() = default;
    // Runs the modal loop on the thread that created the window. True when the end of the work
    // ended it, false when the user cancelled.
    virtual bool exec() = 0;
    // Any thread, while the window exists: the work has finished. Posted; an end posted before
    // exec() starts still ends it.
    virtual void postEnd() = 0;
};

class WaitWindowFactory {
public:
    virtual ~WaitWindowFactory() = default;
    virtual std::unique_ptr<WaitWindow> create(const WaitWindowSpec& spec) = 0;
};

// The factory in use. nullptr restores the default headless one. Returns the factory it replaced.
WaitWindowFactory& waitWindows();
std::shared_ptr<WaitWindowFactory> setWaitWindowFactory(std::shared_ptr<WaitWindowFactory> factory);
using ScopedWaitWindows = ScopedService<&setWaitWindowFactory>;

// Headless windows: exec() blocks until the end is posted or the window is cancelled. The hooks
// let tests act at the points where a real user or a slow screen could.
class HeadlessWaitWindow : public WaitWindow {
public:
    explicit HeadlessWaitWindow(WaitWindowSpec spec) : spec_(std::move(spec)) {}
    bool exec() override;
    void postEnd() override;
    void cancel(); // what the Cancel button does; ignored when the window offers no cancel
    const WaitWindowSpec& spec() const { return spec_; }

    std::function<void(HeadlessWaitWindow&)> onExec; // runs on the launcher's thread as exec() starts
    bool cancelOnExec = false;

private:
    enum class State { Running, Ended, Cancelled };
    WaitWindowSpec spec_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Running;
};

class HeadlessWaitWindows : public WaitWindowFactory {
public:
    std::unique_ptr<WaitWindow> create(const WaitWindowSpec& spec) override;

    bool cancelOnExec = false; // the user cancels at once
    std::function<void(HeadlessWaitWindow&)> onCreated; // launcher's thread, before the modal loop
    std::function<void(HeadlessWaitWindow&)> onExec;

    int created() const { return created_; }
    int executed() const { return executed_; }
    WaitWindowSpec lastSpec() const;

private:
    mutable std::mutex mutex_;
    std::atomic<int> created_{0};
    std::atomic<int> executed_{0};
    WaitWindowSpec last_;
};

} // namespace plat
