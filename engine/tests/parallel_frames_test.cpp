/*
 * Runs the parallel helpers on small closures and checks what they guarantee. ForkJoin must run
 * each task index exactly once, with task 0 on the caller's thread. When tasks throw, it must wait
 * for all of them and rethrow the lowest index's exception. ParallelFrames must hand every frame
 * to exactly one call with a worker number in range, and it must stop handing out frames after one
 * fails. The thread-count tests feed quota text to CpusFromQuota and narrow the CPU affinity, then
 * check that UsableCpus and AnalysisThreads follow, and that ScopedAnalysisThreads overrides the
 * count only while it lives.
 */
#include "engine/parallel_frames.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vx;

namespace {

TEST(ForkJoin, RunsEveryTaskOnceWithTaskZeroOnTheCallingThread)
{
    for (int tasks : {1, 2, 7}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
        std::thread::id zero;
        std::atomic<bool> stop{false};
        // The stop flag is passed in by the caller; when nothing throws it must still be false
        // afterwards.
        ForkJoin(tasks, stop, [&](int i) {
            ++runs[std::size_t(i)];
            if (i == 0)
                zero = std::this_thread::get_id();
        });
        for (auto& r : runs)
            EXPECT_EQ(r.load(), 1) << tasks;
        EXPECT_EQ(zero, std::this_thread::get_id());
        EXPECT_FALSE(stop.load());
    }
}

TEST(ForkJoin, RaisesTheLowestFailingTaskAfterAllHaveEnded)
{
    std::atomic<int> ended{0};
    std::atomic<bool> stop{false};
    try {
        // Task 3 fails first in time, yet task 1's exception is the one that must come out: lowest
        // index wins, not earliest failure.
        ForkJoin(4, stop, [&](int i) {
            if (i == 3)
                throw std::runtime_error("three");
            if (i == 1) {
                // Fails only once task 3 has failed and raised the stop flag: a later failure.
                while (!stop.load())
                    std::this_thread::yield();
                ++ended;
                throw std::runtime_error("one");
            }
            ++ended;
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "one");
    }
    // Tasks 0 and 2 and task 1 before its throw count three, so ForkJoin did not rethrow until
    // task 1, still waiting when task 3 failed, had ended.
    EXPECT_EQ(ended.load(), 3);
    EXPECT_TRUE(stop.load());
}

TEST(ParallelFrames, CoversEveryFrameOnceWhateverTheWorkers)
{
    for (int workers : {1, 3, 16}) {
        for (int count : {0, 1, 5, 101}) {
            // With count 0 the vector is empty and the closure must never be called.
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
            std::atomic<bool> badWorker{false};
            // The worker number must lie in [0, workers), so callers can index per-worker scratch
            // with it.
            ParallelFrames(count, workers, [&](int worker, int i) {
                if (worker < 0 || worker >= workers)
                    badWorker = true;
                ++seen[std::size_t(i)];
            });
            for (auto& s : seen)
                EXPECT_EQ(s.load(), 1) << workers << " workers, " << count << " frames";
            EXPECT_FALSE(badWorker.load());
        }
    }
}

TEST(ParallelFrames, AFailingFramePassesOnAndStopsTheHandingOut)
{
    for (int workers : {1, 4}) {
        std::atomic<int> after{0};
        EXPECT_THROW(ParallelFrames(
                         200, workers,
                         [&](int, int i) {
                             if (i == 10)
                                 throw std::invalid_argument("frame 10");
                             if (i > 10)
                                 ++after;
                         },
                         1),
                     std::invalid_argument);
        // Only one worker takes frames strictly in order; with four, others may already hold
        // frames past 10, so only the rethrow is checked.
        if (workers == 1) {
            EXPECT_EQ(after.load(), 0); // in order on one worker: nothing after the failure
        }
    }
}

TEST(ThreadCount, QuotaLinesGiveWholeCpusRoundedUp)
{
    struct Case {
        const char* text;
        int cpus;
    };
    // Quota over period, rounded up: 150000/100000 is 1.5, giving 2; 50000/100000 is 0.5, giving
    // 1. "max", a negative or unparsable quota, a missing period or a zero period all give 0.
    for (const Case c :
         {Case{"max 100000", 0}, Case{"200000 100000", 2}, Case{"150000 100000", 2}, Case{"50000 100000", 1},
          Case{"-1 100000", 0}, Case{"", 0}, Case{"100000", 0}, Case{"abc 100000", 0}, Case{"100000 0", 0}})
        EXPECT_EQ(CpusFromQuota(c.text), c.cpus) << '"' << c.text << '"';
}

// As under `taskset -c N`: a process bound to one CPU works on one thread.
TEST(ThreadCount, FollowsTheCpusTheThreadMayRunOn)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int one = -1;
    // Takes the lowest CPU the process may run on, to bind a thread to it alone.
    for (int c = 0; c < CPU_SETSIZE && one < 0; ++c)
        if (CPU_ISSET(c, &all))
            one = c;
    ASSERT_GE(one, 0);
    int seen = 0;
    int analysis = 0;
    // The affinity is narrowed on a fresh thread, since pid 0 means the calling thread; the test
    // thread's own set stays as it was.
    std::thread bound([&] {
        cpu_set_t single;
        CPU_ZERO(&single);
        CPU_SET(one, &single);
        // If binding fails, seen and analysis stay 0 and the expectations below fail.
        if (sched_setaffinity(0, sizeof single, &single) == 0) {
            seen = UsableCpus();
            analysis = AnalysisThreads();
        }
    });
    bound.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(analysis, 1);
    EXPECT_LE(UsableCpus(), CPU_COUNT(&all));
    {
        const ScopedAnalysisThreads count(3);
        EXPECT_EQ(AnalysisThreads(), 3);
    }
    // Once the scoped override ends, the count falls back to the usable CPUs.
    EXPECT_EQ(AnalysisThreads(), UsableCpus());
}

} // namespace
