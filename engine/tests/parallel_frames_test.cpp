#include "engine/parallel_frames.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(ended.load(), 3);
    EXPECT_TRUE(stop.load());
}

TEST(ParallelFrames, CoversEveryFrameOnceWhateverTheWorkers)
{
    for (int workers : {1, 3, 16}) {
        for (int count : {0, 1, 5, 101}) {
            std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
            std::atomic<bool> badWorker{false};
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
        if (workers == 1)
            EXPECT_EQ(after.load(), 0); // in order on one worker: nothing after the failure
    }
}

} // namespace
