#pragma once
// Per-frame work of the analysis spread over the machine's cores. Frames are handed out in small
// chunks from a shared counter, so uneven frames (voiced and unvoiced) balance themselves; each
// worker has an index of its own for its scratch storage. Results must not depend on which worker
// ran a frame.

#include "platform/scoped_service.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vx {

// Workers the analysis uses: the hardware's threads, or the count set by SetAnalysisThreads.
int AnalysisThreads();
// 0 restores the default; used by tests that compare single- and multi-threaded results.
// Returns the count it replaced.
int SetAnalysisThreads(int count);
using ScopedAnalysisThreads = plat::ScopedService<&SetAnalysisThreads>;

// Runs body(worker, frame) for every frame in [0, count) on `workers` threads (worker < workers);
// the first exception of any frame is raised again after every thread has ended.
template <class Body>
void ParallelFrames(int count, int workers, Body&& body, int chunk = 4)
{
    workers = std::max(1, std::min(workers, (count + chunk - 1) / std::max(chunk, 1)));
    if (workers <= 1) {
        for (int i = 0; i < count; ++i)
            body(0, i);
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&](int worker) {
        try {
            for (;;) {
                if (failed.load(std::memory_order_relaxed))
                    return;
                const int first = next.fetch_add(chunk, std::memory_order_relaxed);
                if (first >= count)
                    return;
                const int last = std::min(count, first + chunk);
                for (int i = first; i < last; ++i)
                    body(worker, i);
            }
        } catch (...) {
            std::lock_guard lock(errorLock);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(workers - 1));
    for (int w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(run, w);
        } catch (const std::system_error&) {
            break; // fewer threads: the shared counter lets the others take their frames
        }
    }
    run(0);
    for (auto& t : threads)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace vx
