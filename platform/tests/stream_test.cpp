/*
 * Checks the in-memory stream and the whole-file writer. The memory-stream tests write, move the
 * position and read, showing that reads and copies start at the current position and stop at the
 * end of the data. The writeWholeFile tests each work in a temporary folder named after the
 * process id and remove it afterwards. One makes a write fail part way under a small file-size
 * limit and then succeeds once the limit is lifted. The other writes shorter contents over a
 * longer file, in both writable and read-only folders.
 */
#include "platform/stream.h"
#include "platform/tests/without_file_override.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

TEST(MemoryStream, WriteSeekReadRoundTrip)
{
    plat::MemoryStream s;
    const char text[] = "abcdef";
    EXPECT_EQ(s.Write(text, 6), 6);
    EXPECT_EQ(s.size(), 6);
    EXPECT_EQ(s.position(), 6);
    s.setPosition(2);
    char out[8] = {};
    // Position 2 of 6 leaves 4 bytes, so the read returns 4 even though 10 were asked for. The
    // zeroed tail of out ends the string for STREQ. A second read at the end returns 0.
    EXPECT_EQ(s.Read(out, 10), 4);
    EXPECT_STREQ(out, "cdef");
    EXPECT_EQ(s.Read(out, 1), 0);
}

TEST(MemoryStream, CopyFromTakesTheRestOfTheSource)
{
    plat::MemoryStream src;
    src.Write("0123456789", 10);
    src.setPosition(3);
    plat::MemoryStream copy;
    // The source stands at position 3 of 10, so the copy gets 7 bytes starting with '3', not the
    // whole source.
    EXPECT_EQ(copy.copyFrom(src), 7);
    EXPECT_EQ(copy.bytes().front(), '3');
    EXPECT_EQ(copy.bytes().size(), 7u);
}

} // namespace

namespace {

std::string readText(const std::filesystem::path& p)
{
    // Reads the whole file in binary through stream buffer iterators. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A write that fails part way (here the file size limit, as a full disk would) leaves the
// file that was there as it was, and no stray file beside it.
TEST(WriteWholeFile, FailedWriteKeepsTheOldFile)
{
    namespace fs = std::filesystem;
    // The process id in the folder name keeps parallel test runs from sharing a folder.
    const fs::path dir = fs::temp_directory_path() / ("vx_whole_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "take.wav";
    std::ofstream(path, std::ios::binary) << "the old recording";

    const std::string big(64 * 1024, 'x');
    // A process that writes past RLIMIT_FSIZE gets SIGXFSZ, which would end the test. With the
    // signal ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // A 4096-byte limit against 64 KiB of contents makes the write fail after it has started.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The old limit is put back straight after this call, so the later checks and the final write
    // are not limited.
    EXPECT_THROW(plat::writeWholeFile(path.string(), big.data(), std::int64_t(big.size())), plat::FileStreamError);
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_TRUE(readText(path) == "the old recording") << readText(path).size() << " bytes";
    // Exactly one entry, the original file. A temporary file left by the failed write would make
    // it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // With the limit lifted, the same call succeeds, so the earlier failure came only from the
    // limit.
    plat::writeWholeFile(path.string(), big.data(), std::int64_t(big.size()));
    EXPECT_TRUE(readText(path) == big);
    fs::remove_all(dir);
}

} // namespace

namespace {

// Shorter contents over a longer file leave exactly the new bytes, whether the file is replaced
// (a folder that takes new files) or written in place (one that does not).
TEST(WriteWholeFile, TheFileEndsWhereTheNewContentsEnd)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vx_whole_len_" + std::to_string(::getpid()));
    const fs::path path = dir / "take.wav";
    const std::string old(1000, 'o');
    // Four cases: writable or read-only folder, each with ten bytes or empty contents. The empty
    // case requires the 1000-byte file to shrink to zero.
    for (const bool folderWritable : {true, false})
        for (const std::string& now : {std::string("0123456789"), std::string()}) {
            fs::create_directories(dir);
            std::ofstream(path, std::ios::binary) << old;
            // With only read and execute, no entry can be created in the folder, so the writer has
            // to use the existing file.
            if (!folderWritable)
                fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
            {
                vxtest::WithoutFileOverride user;
                plat::writeWholeFile(path.string(), now.data(), std::int64_t(now.size()));
            }
            EXPECT_TRUE(readText(path) == now) << (folderWritable ? "replaced: " : "in place: ")
                                               << readText(path).size() << " bytes for " << now.size();
            // Write permission is restored before the folder is listed and deleted, so remove_all
            // can succeed.
            fs::permissions(dir, fs::perms::owner_all);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
            fs::remove_all(dir);
        }
}

} // namespace
