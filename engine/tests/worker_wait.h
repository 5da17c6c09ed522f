#pragma once
// Holds each analysis or synthesis worker until its wait has been shown. A worker that ends
// before its launcher gets to the wait skips the window, so a test that looks at the wait would
// otherwise depend on how the threads happen to be scheduled.

#include "engine/spectrum_speech_edit.h"
#include "platform/wait_window.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace vxtest {

class WorkersAfterTheirWait {
public:
    explicit WorkersAfterTheirWait(plat::HeadlessWaitWindows& windows)
    {
        windows.onCreated = [this](plat::HeadlessWaitWindow&) { shown_ = true; };
        vx::tSpectrumSpeechEdit::WorkerStartHook = [this] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!shown_.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            shown_ = false;
        };
    }
    ~WorkersAfterTheirWait() { vx::tSpectrumSpeechEdit::WorkerStartHook = nullptr; }
    WorkersAfterTheirWait(const WorkersAfterTheirWait&) = delete;
    WorkersAfterTheirWait& operator=(const WorkersAfterTheirWait&) = delete;

private:
    std::atomic<bool> shown_{false};
};

// The same for a wait window that may not be made: while it lives, `windows` is installed
// behind a factory that notes each request, and each worker waits until its launcher has asked
// for the window, whether the window then comes or its making fails.
class WorkersAfterTheirWaitIsAsked {
public:
    explicit WorkersAfterTheirWaitIsAsked(std::shared_ptr<plat::WaitWindowFactory> windows)
        : installed_(std::make_shared<Asking>(std::move(windows), asked_))
    {
        vx::tSpectrumSpeechEdit::WorkerStartHook = [this] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!asked_.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            asked_ = false;
        };
    }
    ~WorkersAfterTheirWaitIsAsked() { vx::tSpectrumSpeechEdit::WorkerStartHook = nullptr; }
    WorkersAfterTheirWaitIsAsked(const WorkersAfterTheirWaitIsAsked&) = delete;
    WorkersAfterTheirWaitIsAsked& operator=(const WorkersAfterTheirWaitIsAsked&) = delete;

private:
    class Asking : public plat::WaitWindowFactory {
    public:
        Asking(std::shared_ptr<plat::WaitWindowFactory> windows, std::atomic<bool>& asked)
            : windows_(std::move(windows)), asked_(asked)
        {
        }
        std::unique_ptr<plat::WaitWindow> create(const plat::WaitWindowSpec& spec) override
        {
            asked_ = true;
            return windows_->create(spec);
        }

    private:
        std::shared_ptr<plat::WaitWindowFactory> windows_;
        std::atomic<bool>& asked_;
    };

    std::atomic<bool> asked_{false};
    plat::ScopedWaitWindows installed_;
};

} // namespace vxtest
