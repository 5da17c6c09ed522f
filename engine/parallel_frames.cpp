#include "engine/parallel_frames.h"

namespace vx {

namespace {
std::atomic<int> threadOverride{0};
}

int AnalysisThreads()
{
    const int forced = threadOverride.load();
    if (forced > 0)
        return forced;
    return std::max(1u, std::thread::hardware_concurrency());
}

int SetAnalysisThreads(int count) { return threadOverride.exchange(std::max(0, count)); }

} // namespace vx
