#pragma once
// Holds each analysis or synthesis worker until its wait has been shown. A worker that ends
// before its launcher gets to the wait skips the window, so a test that looks at the wait would
// otherwise depend on how the threads happen to be scheduled.

#include "engine/spectrum_speech_edit.h"
#include "platform/wait_window.h"

#include <atomic>
#include <chrono>
#include <thread>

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

} // namespace vxtest
