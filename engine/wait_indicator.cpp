#include "engine/wait_indicator.h"

#include "engine/text_lookup.h"
#include "platform/system_info.h"
#include "platform/wait_window.h"

#include <memory>
#include <mutex>

namespace vx {

std::atomic<std::int32_t> WaitProgress{0};
std::atomic<bool> WaitCancelable{false};

namespace {

// The open indicator. The worker stores -1 before it looks here and the launcher publishes here
// before it looks at WaitProgress again, so one of the two always sees the other: the end of a
// worker is never missed. The lock also keeps the window alive while a worker posts to it.
std::mutex openMutex;
plat::WaitWindow* openIndicator = nullptr;

void publish(plat::WaitWindow* window)
{
    std::lock_guard lock(openMutex);
    openIndicator = window;
}

void resetBetweenWaits()
{
    WaitProgress.store(0);
    WaitCancelable.store(false);
}

} // namespace

void ShowWaitIndicator(const std::string& caption, std::int32_t maxValue)
{
    if (WaitProgress.load() < 0) {
        resetBetweenWaits();
        return;
    }
    plat::WaitWindowSpec spec;
    spec.caption = caption;
    spec.maxValue = maxValue;
    if (WaitCancelable.load())
        spec.cancelText = LngText("Cancel");
    spec.progress = [] { return WaitProgress.load(std::memory_order_relaxed); };

    std::unique_ptr<plat::WaitWindow> window = plat::waitWindows().create(spec);
    publish(window.get());
    bool cancelled = false;
    try {
        if (WaitProgress.load() >= 0)
            cancelled = !window->exec();
    } catch (...) {
        publish(nullptr);
        resetBetweenWaits();
        throw;
    }
    publish(nullptr);
    window.reset();
    resetBetweenWaits();
    if (cancelled)
        throw ECancelWaitIndicator();
}

void CloseWaitIndicator()
{
    WaitProgress.store(-1);
    std::lock_guard lock(openMutex);
    if (openIndicator != nullptr)
        openIndicator->postEnd();
}

void SetCurrentThreadPriority(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Lowest:
        plat::setCurrentThreadNice(19);
        break;
    case ThreadPriority::BelowNormal:
        plat::setCurrentThreadNice(5);
        break;
    case ThreadPriority::Normal:
        break;
    }
}

} // namespace vx
