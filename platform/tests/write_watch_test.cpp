// The watch of a file's writers: this process's writes and cuts, another process's, and a change
// of mode or owner (no write at all) are told apart, each take seeing only what came after the
// last one.

#include "platform/tests/other_program.h"
#include "platform/write_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test gets a fresh 8192-byte file in a per-process temporary folder, open for reading and
// writing, with a watch made on that descriptor.
class WriteWatchTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The folder name carries the process id, so separate processes running these tests do not
        // share a file.
        dir = fs::temp_directory_path() / ("vx_write_watch_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = (dir / "f.wav").string();
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // The file's first content is written before the watch is made, so nothing in it is among
        // what the first take() reports.
        ASSERT_EQ(::pwrite(fd, Bytes(8192, 1).data(), 8192, 0), 8192);
        watch = plat::WriteWatch(fd);
        if (!watch.watching())
            GTEST_SKIP() << "no fanotify watch can be had on " << dir << " here";
    }
    void TearDown() override
    {
        // fd stays -1 when the open in SetUp failed, because the ASSERT returned early.
        if (fd >= 0)
            ::close(fd);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    std::string path;
    int fd = -1;
    plat::WriteWatch watch;
};

TEST_F(WriteWatchTest, TellsOwnWritesFromAnotherProgramsAndNoWriteAtAll)
{
    // Each case pairs an action with the three flags the next take() must show.
    struct Case {
        const char* what;
        std::function<bool(WriteWatchTest&)> act;
        bool own, otherData, otherClosed;
    };
    // The cases run in order on one file and one watch, and some build on earlier ones: the second
    // chmod to 0600 finds the mode already 0600, and the growth to 16384 follows the cut to 4096.
    const std::vector<Case> cases = {
        {"own write", [](WriteWatchTest& t) { return ::pwrite(t.fd, "x", 1, 100) == 1; }, true, false, false},
        {"own cut", [](WriteWatchTest& t) { return ::ftruncate(t.fd, 4096) == 0; }, true, false, false},
        {"own growth", [](WriteWatchTest& t) { return ::ftruncate(t.fd, 16384) == 0; }, true, false, false},
        {"another program's write",
         [](WriteWatchTest& t) { return vxtest::OtherProgramWrites(t.path, 10, Bytes(100, 7)); }, false, true, true},
        {"another program's rewrite (emptied first)",
         [](WriteWatchTest& t) { return vxtest::OtherProgramWrites(t.path, 0, Bytes(5000, 9), true); }, false, true,
         true},
        {"another program's cut", [](WriteWatchTest& t) { return vxtest::OtherProgramCuts(t.path, 100); }, false, true,
         false},
        {"another program opens for writing and writes nothing",
         [](WriteWatchTest& t) { return vxtest::OtherProgramWrites(t.path, 0, {}); }, false, false, true},
        {"chmod to another mode", [](WriteWatchTest& t) { return ::chmod(t.path.c_str(), 0600) == 0; }, false, false,
         false},
        {"chmod to the same mode", [](WriteWatchTest& t) { return ::chmod(t.path.c_str(), 0600) == 0; }, false, false,
         false},
        {"chown to the same owner",
         [](WriteWatchTest& t) { return ::chown(t.path.c_str(), ::getuid(), ::getgid()) == 0; }, false, false, false},
        {"own writes, then another program's",
         [](WriteWatchTest& t) {
             // Fifty one-byte own writes come before the other program's write; one take() must
             // still report both kinds.
             for (int i = 0; i < 50; ++i)
                 if (::pwrite(t.fd, "y", 1, i) != 1)
                     return false;
             return vxtest::OtherProgramWrites(t.path, 3, Bytes(1, 5));
         },
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // ASSERT rather than EXPECT, since later cases rely on the file state this action leaves.
        ASSERT_TRUE(c.act(*this));
        const plat::WriteWatch::Writes seen = watch.take();
        EXPECT_EQ(seen.ownData, c.own);
        EXPECT_EQ(seen.otherData, c.otherData);
        EXPECT_EQ(seen.otherClosed, c.otherClosed);
        // What was taken is gone from the queue.
        const plat::WriteWatch::Writes again = watch.take();
        EXPECT_FALSE(again.ownData || again.otherData || again.otherClosed);
    }
}

// The watch follows the inode: a rename over the path leaves it on the file it was made for.
TEST_F(WriteWatchTest, StaysOnItsFileWhenAnotherTakesItsName)
{
    // An empty file is created beside the watched one and renamed over its path, so the path names
    // a new inode while fd still refers to the old one.
    const std::string other = (dir / "other.wav").string();
    {
        const int o = ::open(other.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(o, 0);
        ::close(o);
    }
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    // This write goes through the path and so reaches the new file, which the watch must not
    // report.
    ASSERT_TRUE(vxtest::OtherProgramWrites(path, 0, Bytes(10, 3)));
    const plat::WriteWatch::Writes seen = watch.take();
    EXPECT_FALSE(seen.otherData || seen.otherClosed);
    // A write through fd still reaches the watched inode, which shows the watch was not lost by
    // the rename.
    ASSERT_EQ(::pwrite(fd, "z", 1, 0), 1);
    EXPECT_TRUE(watch.take().ownData);
}

} // namespace
