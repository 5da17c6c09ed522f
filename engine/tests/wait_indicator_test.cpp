/*
 * Drives the wait protocol against a headless window factory that counts created and executed
 * windows and can run hooks at creation or at exec, or cancel as soon as it is executed. The hooks
 * let each test put a worker's end at one exact point of the handshake between ShowWaitIndicator
 * and CloseWaitIndicator. Each test then expects WaitProgress and WaitCancelable back at their
 * reset values, whether the wait returned or threw. A table test also checks how ProgressScale
 * maps totals above the 32-bit counter range.
 */
#include "engine/tests/wait_race.h"
#include "engine/text_lookup.h"
#include "engine/wait_indicator.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace vx;

namespace {

// Installs a headless factory for one test and puts the default back afterwards.
class WaitProtocol : public ::testing::Test {
protected:
    // Resets the shared globals, which a previous test in the same process may have left changed.
    void SetUp() override
    {
        WaitProgress = 0;
        WaitCancelable = false;
    }
    // Declared before installed, so the factory exists when installed is built, and installed is
    // destroyed first, putting the default back while the factory is still alive.
    std::shared_ptr<plat::HeadlessWaitWindows> windows = std::make_shared<plat::HeadlessWaitWindows>();
    plat::ScopedWaitWindows installed{windows};
};

void expectIdle()
{
    EXPECT_EQ(WaitProgress.load(), 0);
    EXPECT_FALSE(WaitCancelable.load());
}

// Only "Cancel" is translated; every other key comes back unchanged, so captions stay as their
// keys.
class GermanTexts : public ITextLookup {
public:
    std::string Text(std::string_view key) const override { return key == "Cancel" ? "Abbrechen" : std::string(key); }
};

} // namespace

TEST_F(WaitProtocol, WorkerThatEndedBeforeTheWaitShowsNothing)
{
    std::thread worker([] { CloseWaitIndicator(); });
    worker.join();
    ShowWaitIndicator("FileScanning", 10);
    // Zero windows created means the early end was seen before any indicator was made.
    EXPECT_EQ(windows->created(), 0);
    expectIdle();
}

TEST_F(WaitProtocol, WorkerThatEndsWhileTheIndicatorIsMadeEndsTheWaitUnshown)
{
    std::thread worker;
    // This hook runs after the window is made but before its modal loop; joining the worker here
    // makes its end land in exactly that gap.
    windows->onCreated = [&](plat::HeadlessWaitWindow&) {
        worker = std::thread([] { CloseWaitIndicator(); });
        worker.join();
    };
    ShowWaitIndicator("FileScanning", 10);
    EXPECT_EQ(windows->created(), 1);
    EXPECT_EQ(windows->executed(), 0) << "the modal loop must not start for a finished worker";
    expectIdle();
}

TEST_F(WaitProtocol, WorkerEndsARunningWaitAndLeavesTheVariablesReset)
{
    std::atomic<bool> finished{false};
    std::thread worker;
    // The worker is started from the exec hook, so its end comes after the modal loop has begun;
    // it is joined only once ShowWaitIndicator returns.
    windows->onExec = [&](plat::HeadlessWaitWindow&) {
        worker = std::thread([&] {
            WaitProgress += 7;
            finished = true;
            CloseWaitIndicator();
        });
    };
    ShowWaitIndicator("DataMoving", 7);
    worker.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(windows->lastSpec().caption, "DataMoving");
    EXPECT_EQ(windows->lastSpec().maxValue, 7);
    // WaitCancelable is false here, so the spec carries no cancel text.
    EXPECT_TRUE(windows->lastSpec().cancelText.empty()) << "no Cancel button unless offered";
    expectIdle();
}

TEST_F(WaitProtocol, CancelRaisesWithTheVariablesResetAndTheLanguageTextOnTheButton)
{
    GermanTexts texts;
    const ScopedTextLookup german(&texts);
    // The headless window cancels as soon as it is executed, and WaitCancelable is set, so the
    // wait is expected to throw.
    windows->cancelOnExec = true;
    std::atomic<bool> cancel{false};
    WaitCancelable = true;
    std::thread worker([&] {
        while (!cancel.load())
            std::this_thread::yield();
        // stopped by its cancel flag: no CloseWaitIndicator
    });
    EXPECT_THROW(ShowWaitIndicator("FileSaving", 100), ECancelWaitIndicator);
    expectIdle();
    // The button text is expected to come from the installed text lookup, giving the translated
    // word.
    EXPECT_EQ(windows->lastSpec().cancelText, "Abbrechen");
    cancel = true;
    worker.join();
}

TEST_F(WaitProtocol, CancelIsIgnoredWhenTheWaitDoesNotOfferIt)
{
    std::thread worker;
    windows->onExec = [&](plat::HeadlessWaitWindow& w) {
        // A cancel on a wait that does not offer it; the wait must still end only through the
        // worker's CloseWaitIndicator.
        w.cancel();
        worker = std::thread([] { CloseWaitIndicator(); });
    };
    EXPECT_NO_THROW(ShowWaitIndicator("DataMoving", 1));
    worker.join();
}

TEST_F(WaitProtocol, TheWaitAfterACancelIsNotEndedEarly)
{
    // A cancelled wait whose worker still manages to signal before it is stopped.
    windows->cancelOnExec = true;
    WaitCancelable = true;
    std::atomic<bool> go{false};
    std::thread late([&] {
        while (!go.load())
            std::this_thread::yield();
        // This end runs after the cancelled wait has already thrown.
        CloseWaitIndicator();
    });
    EXPECT_THROW(ShowWaitIndicator("FileScanning", 5), ECancelWaitIndicator);
    go = true;
    late.join();

    // The next launcher: WaitProgress := 0, then its worker, which ends only when released.
    windows->cancelOnExec = false;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    WaitProgress = 0;
    std::thread worker([&] {
        while (!release.load())
            std::this_thread::yield();
        finished = true;
        CloseWaitIndicator();
    });
    // The worker is released only once the second window has run its modal loop, so its end is
    // ordered after the stale one; executed() counts both waits, hence 2.
    windows->onExec = [&](plat::HeadlessWaitWindow&) { release = true; };
    ShowWaitIndicator("DataMoving", 5);
    EXPECT_TRUE(finished.load()) << "the wait ended before its worker did";
    EXPECT_EQ(windows->executed(), 2);
    worker.join();
    expectIdle();
}

TEST_F(WaitProtocol, EveryInterleavingOfWorkerEndAndShowEndsTheWait)
{
    std::mt19937 gen(7);
    for (int round = 0; round < 2000; ++round) {
        // Spins of 0 to 399 steps, over 2000 rounds with a fixed seed.
        const int spin = int(gen() % 400);
        WaitProgress = 0;
        std::thread worker = vxtest::WorkerEndingAfter(spin);
        ShowWaitIndicator("FileScanning", 1);
        worker.join();
        // ASSERT stops at the first failing round, so one race does not flood the output.
        ASSERT_EQ(WaitProgress.load(), 0) << "round " << round;
    }
}

TEST(ProgressScale, KeepsLargeTotalsInsideTheCounter)
{
    struct Case {
        std::int64_t total;
        std::int64_t value;
        std::int32_t expected;
    };
    // Totals up to INT32_MAX pass through unchanged; the last two cases show a total of 2^31
    // halved and a total of 2^32 quartered, so 3·2^30 becomes 3·2^28.
    const Case cases[] = {
        {100, 37, 37},
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {std::int64_t(INT32_MAX) + 1, std::int64_t(INT32_MAX) + 1, 1 << 30},
        {std::int64_t(1) << 32, std::int64_t(3) << 30, 3 << 28},
    };
    for (const Case& c : cases) {
        const ProgressScale scale(c.total);
        EXPECT_EQ(scale(c.value), c.expected) << c.total;
        // Even the full total must map inside the signed 32-bit counter.
        EXPECT_LE(scale(c.total), INT32_MAX);
    }
}
