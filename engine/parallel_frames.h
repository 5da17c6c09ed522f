#pragma once
// Fork/join of the engine: the per-frame work of the analysis and synthesis spread over the
// machine's cores, and the launchers' worker beside the wait indicator. Frames are handed out in
// small chunks from a shared counter, so uneven frames (voiced and unvoiced) balance themselves;
// each worker has an index of its own for its scratch storage. Results must not depend on which
// worker ran a frame.

#include "platform/scoped_service.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vx {

// Workers the analysis and synthesis use: the CPUs the process may run on, or the count set by
// SetAnalysisThreads.
int AnalysisThreads();
// 0 restores the default; used by tests that compare single- and multi-threaded results.
// Returns the count it replaced.
int SetAnalysisThreads(int count);
using ScopedAnalysisThreads = plat::ScopedService<&SetAnalysisThreads>;

// CPUs the calling thread may run on (its affinity mask), lowered to the cgroup CPU quota.
int UsableCpus();
// CPUs of a quota line "limit period" (cgroup v2 cpu.max; v1 quota and period joined), rounded
// up; 0 when there is no limit ("max", -1) or the text is not one.
int CpusFromQuota(const std::string& quota);

// Runs task(index) once for every index in [0, tasks): index 0 on the calling thread, the others on
// threads of their own; a task whose thread the system refuses runs on the calling thread before
// index 0. Returns when every task has ended, then raises the exception of the lowest index that
// failed. `stop` is raised as soon as a task fails; tasks that poll it end early, and a caller may
// raise it to cancel.
template <class Task> void ForkJoin(int tasks, std::atomic<bool>& stop, Task&& task)
{
    tasks = std::max(tasks, 1);
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(tasks));
    auto run = [&](int index) {
        try {
            task(index);
        } catch (...) {
            errors[std::size_t(index)] = std::current_exception();
            stop.store(true);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(tasks - 1));
    int started = 1;
    for (; started < tasks; ++started) {
        try {
            threads.emplace_back(run, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    for (int index = started; index < tasks; ++index)
        run(index);
    run(0);
    for (auto& t : threads)
        t.join();
    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
}

// Runs body(worker, item) for every item in [0, count) on up to `workers` threads (worker <
// workers), `chunk` items at a time; raises the first failure's exception after every thread has
// ended; after a failure no further items are handed out.
template <class Body> void ParallelFrames(int count, int workers, Body&& body, int chunk = 4)
{
    chunk = std::max(chunk, 1);
    workers = std::max(1, std::min(workers, (count + chunk - 1) / chunk));
    std::atomic<bool> failed{false};
    std::atomic<int> next{0};
    ForkJoin(workers, failed, [&](int worker) {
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
    });
}

} // namespace vx
