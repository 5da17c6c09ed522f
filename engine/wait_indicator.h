#pragma once
// The protocol between a launcher on the user-interface thread, the worker thread it starts and
// the modal wait indicator:
//   launcher: set WaitCancelable if the work may be abandoned, WaitProgress := 0, start the
//             worker, ShowWaitIndicator(caption, total);
//   worker:   advance WaitProgress as it goes, poll its cancel flag, CloseWaitIndicator() last
//             (a worker stopped by its cancel flag ends without it: its wait is already over);
//   launcher: on ECancelWaitIndicator set the worker's cancel flag and join its thread.
// The window itself comes from platform/wait_dialog.h (the dialog in the program, headless in tests).

#include "engine/errors.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace vx {

// Progress of the running worker in units of the total; -1 once it has finished; 0 between waits.
extern std::atomic<std::int32_t> WaitProgress;
// Set by a launcher before ShowWaitIndicator to offer a Cancel button; false between waits.
extern std::atomic<bool> WaitCancelable;

// Returns when the worker has called CloseWaitIndicator (at once if it already has); raises
// ECancelWaitIndicator when the user cancelled. Resets WaitProgress and WaitCancelable.
void ShowWaitIndicator(const std::string& caption, std::int32_t maxValue);

// The worker's last action: WaitProgress := -1 and the open indicator, if any, is told to end.
void CloseWaitIndicator();

// Totals above the range of WaitProgress are counted in coarser units.
class ProgressScale {
public:
    explicit ProgressScale(std::int64_t total)
    {
        while ((total >> shift_) > INT32_MAX)
            ++shift_;
    }
    std::int32_t operator()(std::int64_t value) const { return static_cast<std::int32_t>(value >> shift_); }

private:
    int shift_ = 0;
};

enum class ThreadPriority { Lowest, BelowNormal, Normal };
void SetCurrentThreadPriority(ThreadPriority priority);

// The handle of one worker thread kind of a document: kept until the document has joined the
// thread (the next start of the same kind, a stop, or destruction).
class WorkerHandle {
public:
    WorkerHandle() = default;
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle() { Join(); }

    template <class F> void Start(F&& body)
    {
        Join();
        thread_ = std::thread(std::forward<F>(body));
    }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool Exists() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

} // namespace vx
