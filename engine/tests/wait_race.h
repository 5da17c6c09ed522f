#pragma once
// A worker that ends its wait after a given number of spin steps: with random counts the end
// races the launcher's ShowWaitIndicator at every point of the handshake.

#include "engine/wait_indicator.h"

#include <atomic>
#include <thread>

namespace vxtest {

inline std::thread WorkerEndingAfter(int spin)
{
    return std::thread([spin] {
        std::atomic<int> i{0};
        while (i.fetch_add(1, std::memory_order_relaxed) < spin) {
        }
        vx::CloseWaitIndicator();
    });
}

} // namespace vxtest
