#include "platform/system_info.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(SystemInfo, CommitFigureIsAvailableMemoryPlusFreeSwap)
{
    const std::string meminfo = "MemTotal:       16000000 kB\n"
                                "MemFree:          100000 kB\n"
                                "MemAvailable:    8000000 kB\n"
                                "SwapTotal:       2000000 kB\n"
                                "SwapFree:        1000000 kB\n";
    EXPECT_EQ(availableCommitFromMeminfo(meminfo), std::int64_t(9000000) * 1024);
    EXPECT_EQ(availableCommitFromMeminfo("garbage\n"), 0);
}

TEST(SystemInfo, TheMachineHasFiguresAndTestsCanReplaceThem)
{
    EXPECT_GT(SystemInfo::current().freeDiskBytes("/tmp"), 0);
    EXPECT_GT(SystemInfo::current().availablePageFileBytes(), 0);
    EXPECT_EQ(SystemInfo::current().freeDiskBytes("/no/such/folder"), 0);

    class Full : public SystemInfo {
    public:
        std::int64_t freeDiskBytes(const std::string&) const override { return 1; }
    } full;
    SystemInfo::install(&full);
    EXPECT_EQ(SystemInfo::current().freeDiskBytes("/tmp"), 1);
    SystemInfo::install(nullptr);
    EXPECT_GT(SystemInfo::current().freeDiskBytes("/tmp"), 1);
}
