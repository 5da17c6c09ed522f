/*
 * Checks the memory and disk figures and how tests replace them. The meminfo parser is fed fixed
 * text. readSystemFile is tried on a long file, a missing file and /proc/meminfo.
 * SystemInfo::current() is queried on the real machine and then under ScopedSystemInfo overrides,
 * which hold while in scope and restore the previous service, including when nested.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace plat;

TEST(SystemInfo, CommitFigureIsAvailableMemoryPlusFreeSwap)
{
    const std::string meminfo = "MemTotal:       16000000 kB\n"
                                "MemFree:          100000 kB\n"
                                "MemAvailable:    8000000 kB\n"
                                "SwapTotal:       2000000 kB\n"
                                "SwapFree:        1000000 kB\n";
    // MemAvailable 8000000 kB plus SwapFree 1000000 kB gives 9000000 kB, times 1024 bytes. MemFree
    // and SwapTotal do not count. Unparsable text gives 0.
    EXPECT_EQ(availableCommitFromMeminfo(meminfo), std::int64_t(9000000) * 1024);
    EXPECT_EQ(availableCommitFromMeminfo("garbage\n"), 0);
}

// Longer than one read: a file is read whole; a missing one reads as nothing.
TEST(SystemInfo, ASystemFileIsReadWhole)
{
    std::string dir = (std::filesystem::temp_directory_path() / "vx_sysfile_XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string's own buffer, so dir holds the created folder's
    // name afterwards.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/text";
    std::string text;
    // Builds more than 10000 bytes, so a single small read cannot return the whole file.
    for (int i = 0; text.size() < 10000; ++i)
        text += "line " + std::to_string(i) + "\n";
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(readSystemFile(path), text);
    EXPECT_EQ(readSystemFile(dir + "/missing"), "");
    // Reads the live Linux meminfo, which has to contain the field the parser needs.
    EXPECT_NE(readSystemFile("/proc/meminfo").find("MemAvailable:"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(SystemInfo, TheMachineHasFiguresAndTestsCanReplaceThem)
{
    EXPECT_GT(SystemInfo::current().freeDiskBytes("/tmp"), 0);
    EXPECT_GT(SystemInfo::current().availablePageFileBytes(), 0);
    // A folder that does not exist reports 0 free bytes.
    EXPECT_EQ(SystemInfo::current().freeDiskBytes("/no/such/folder"), 0);

    class Full : public SystemInfo {
    public:
        // Overrides only the disk figure, with 1 byte, so a value of 1 can only come from this
        // override.
        std::int64_t freeDiskBytes(const std::string&) const override { return 1; }
    } full;
    {
        const ScopedSystemInfo installed(&full);
        EXPECT_EQ(SystemInfo::current().freeDiskBytes("/tmp"), 1);
    }
    // Once the scope ends, the real figure, greater than 1, is back.
    EXPECT_GT(SystemInfo::current().freeDiskBytes("/tmp"), 1);
}

// Scopes nest: each puts back what it replaced, not the default.
TEST(ScopedService, RestoresTheServiceItReplaced)
{
    class Fixed : public SystemInfo {
    public:
        explicit Fixed(std::int64_t bytes) : bytes_(bytes) {}
        std::int64_t freeDiskBytes(const std::string&) const override { return bytes_; }

    private:
        std::int64_t bytes_;
    } outer(10), inner(20);
    {
        const ScopedSystemInfo first(&outer);
        {
            const ScopedSystemInfo second(&inner);
            EXPECT_EQ(SystemInfo::current().freeDiskBytes("/tmp"), 20);
        }
        EXPECT_EQ(SystemInfo::current().freeDiskBytes("/tmp"), 10);
    }
    // After both scopes end, install(nullptr) yields nullptr, so neither override is left in
    // place.
    EXPECT_EQ(SystemInfo::install(nullptr), nullptr);
}
