#include "platform/file_mapping.h"
#include "platform/open_file_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

using namespace plat;

namespace {

class Mapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx_map_XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        path = (dir / "m.bin").string();
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 10 * page; ++i)
            out.put(char(i % 251));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string fileBytes() const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    const int page = int(FileMapping::pageSize());
    std::filesystem::path dir;
    std::string path;
};

} // namespace

TEST_F(Mapping, WritesStayPrivateUntilWrittenBack)
{
    const std::string before = fileBytes();
    File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page);
    EXPECT_EQ(std::memcmp(m.data(), before.data(), before.size()), 0);
    std::memset(m.data() + page, 0xEE, 100);
    m.unmap();
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(Mapping, WrittenPagesFormRegions)
{
    File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page - 5);
    EXPECT_EQ(m.size(), 10 * page) << "the view in whole pages";
    m.markWritten(3 * page - 1, 2); // pages 2 and 3
    m.markWritten(7 * page + 10, 1);

    struct Case {
        std::int64_t offset;
        std::int64_t base;
        std::int64_t size;
        bool written;
    };
    const Case cases[] = {
        {0, 0, 2 * page, false},
        {page + 5, page, page, false},
        {2 * page + 9, 2 * page, 2 * page, true},
        {4 * page, 4 * page, 3 * page, false},
        {8 * page, 8 * page, 2 * page, false},
        {7 * page, 7 * page, page, true},
        {9 * page + 1, 9 * page, page, false}, // from the page holding the offset
    };
    for (const Case& c : cases) {
        const auto r = m.region(c.offset);
        EXPECT_EQ(r.base, c.base) << c.offset;
        EXPECT_EQ(r.size, c.size) << c.offset;
        EXPECT_EQ(r.written, c.written) << c.offset;
    }
    EXPECT_EQ(m.region(10 * page).size, 0);

    m.clearWritten(2 * page, page + 1); // pages 2 and 3 again clean
    EXPECT_FALSE(m.pageWritten(3 * page));
    EXPECT_EQ(m.region(0).size, 7 * page);
}

TEST_F(Mapping, LongRunsAcrossBitmapWords)
{
    // 200 pages: whole 64-page words are stepped over at once.
    File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    f.setSize(200 * std::int64_t(page));
    FileMapping m = FileMapping::mapPrivate(f.fd(), 200 * std::int64_t(page));
    m.markWritten(5 * std::int64_t(page), 150 * std::int64_t(page));
    EXPECT_EQ(m.region(0).size, 5 * page);
    EXPECT_EQ(m.region(5 * std::int64_t(page)).size, 150 * std::int64_t(page));
    EXPECT_EQ(m.region(155 * std::int64_t(page)).size, 45 * std::int64_t(page));
}

TEST_F(Mapping, RemapKeepsPrivatePagesAndMarks)
{
    File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page);
    m.data()[page + 3] = 0x42;
    m.markWritten(page + 3, 1);
    f.setSize(40 * std::int64_t(page)); // the file first, so the new pages exist
    m.remap(40 * std::int64_t(page));
    EXPECT_EQ(m.size(), 40 * page);
    EXPECT_EQ(m.data()[page + 3], 0x42);
    EXPECT_TRUE(m.pageWritten(page));
    EXPECT_EQ(m.data()[30 * page], 0) << "the extended file reads as zeros";
    m.data()[39 * page] = 1;
}

TEST_F(Mapping, AnEmptyMappingIsASystemError)
{
    File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    EXPECT_THROW(FileMapping::mapPrivate(f.fd(), 0), SystemError);
}

// The fault guard needs the SIGBUS to reach it: this test program runs with
// ASAN_OPTIONS=handle_sigbus=0.
TEST_F(Mapping, PagesCutOffTheFileReadAsZerosAndFlagTheView)
{
    File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page);
    m.data()[page] = 0x42; // a private copy: the document's own edit
    m.markWritten(page, 1);
    EXPECT_FALSE(m.takeLostPages());
    ASSERT_EQ(::truncate(path.c_str(), 2 * page + 10), 0); // another program shortens the file

    EXPECT_EQ(m.data()[2 * page + 5], std::uint8_t((2 * page + 5) % 251)) << "the page holding the end stays";
    EXPECT_EQ(m.data()[5 * page], 0) << "a lost page: zeros instead of SIGBUS";
    m.data()[6 * page + 1] = 7; // writing one works too
    EXPECT_EQ(m.data()[6 * page + 1], 7);
    EXPECT_EQ(m.data()[page], 0x42) << "the private page is kept";
    EXPECT_TRUE(m.takeLostPages());
    EXPECT_FALSE(m.takeLostPages()) << "told once";

    // The same, done ahead: unwritten pages past the end become zeros without a fault.
    m.zeroUnwrittenFrom(3 * page);
    EXPECT_EQ(m.data()[9 * page], 0);
    EXPECT_EQ(m.data()[page], 0x42);
    EXPECT_FALSE(m.takeLostPages());
}

// Zeroing ahead after a cut: the page that holds the new end keeps the bytes still in the file
// before it; every byte past the end reads as zeros but those written since the last save, in a
// page written since as in one written and saved before.
TEST_F(Mapping, ZeroingAheadKeepsTheBytesBeforeTheCut)
{
    for (const int cut : {2 * page + 10, 3 * page, 1, page - 1, 8 * page + 10, 9 * page + 5}) {
        SCOPED_TRACE(cut);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 10 * page; ++i)
                out.put(char(i % 251));
        }
        File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
        FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page);
        m.data()[8 * page] = 0x42;
        m.markWritten(8 * page, 1);
        m.markWritten(9 * page, 1); // written and saved since: the mark goes, the page stays
        m.clearWritten(9 * page, 1);
        ASSERT_EQ(::truncate(path.c_str(), cut), 0);
        m.zeroUnwrittenFrom(cut);
        for (int i = cut / page * page; i < 10 * page; ++i) {
            const std::uint8_t expected = i == 8 * page ? 0x42 : i < cut ? std::uint8_t(i % 251) : 0;
            ASSERT_EQ(m.data()[i], expected) << "byte " << i;
        }
        EXPECT_FALSE(m.takeLostPages()) << "nothing faulted";
    }
}

// Another program rewrote the file under the view. Every byte the view's writer did not write
// shows the file as it is now, also in a page it wrote; past the file's end, zeros. Written
// bytes keep what they hold, and so do the written pages' marks.
TEST_F(Mapping, FollowingTheFileShowsItInEveryByteNotWritten)
{
    const struct {
        const char* name;
        int fileBytes;
    } cases[] = {
        {"as long", 10 * page},
        {"longer than the view", 12 * page},
        {"ending before the written bytes of their page", page + 50},
        {"ending among the written bytes", page + 150},
        {"ending in the last written page", 5 * page + 7},
        {"empty", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 10 * page; ++i)
                out.put(char(i % 251));
        }
        File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
        FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page);
        std::memset(m.data() + page + 100, 0xEE, 100); // one page written in part
        m.markWritten(page + 100, 100);
        std::memset(m.data() + 4 * page - 10, 0xDD, page + 20); // a run across three pages
        m.markWritten(4 * page - 10, page + 20);

        // The other program's bytes: another pattern, from the start of the same file.
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < c.fileBytes; ++i)
                out.put(char(i % 241 + 7));
        }
        m.followFile(c.fileBytes);
        for (int i = 0; i < 10 * page; ++i) {
            const bool first = i >= page + 100 && i < page + 200;
            const bool second = i >= 4 * page - 10 && i < 5 * page + 10;
            const std::uint8_t expected = first             ? 0xEE
                                          : second          ? 0xDD
                                          : i < c.fileBytes ? std::uint8_t(i % 241 + 7)
                                                            : 0;
            ASSERT_EQ(m.data()[i], expected) << "byte " << i;
        }
        for (const int p : {1, 3, 4, 5})
            EXPECT_TRUE(m.pageWritten(std::int64_t(p) * page)) << "page " << p;
        EXPECT_FALSE(m.pageWritten(2 * page));
        EXPECT_TRUE(m.byteWritten(page + 100));
        EXPECT_FALSE(m.byteWritten(page + 200));
        EXPECT_FALSE(m.takeLostPages()) << "nothing faulted";

        // Saved, the pages are the file's again: the next change shows in all of them.
        m.clearWritten(0, 10 * page);
        EXPECT_FALSE(m.byteWritten(page + 100));
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 10 * page; ++i)
                out.put(char(3));
        }
        m.followFile(10 * page);
        for (int i = 0; i < 10 * page; i += 37)
            ASSERT_EQ(m.data()[i], 3) << "byte " << i;
    }
}

TEST_F(Mapping, AFaultOutsideEveryViewStillEndsTheProcess)
{
    EXPECT_DEATH(
        {
            File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
            FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page);
            void* other = ::mmap(nullptr, std::size_t(4 * page), PROT_READ, MAP_SHARED, f.fd(), 0);
            ::ftruncate(f.fd(), page);
            volatile std::uint8_t x = static_cast<volatile std::uint8_t*>(other)[3 * page];
            (void)x;
        },
        "");
}

TEST_F(Mapping, PagesPastTheFileAreZeroPagesAndTheViewNeverMoves)
{
    // A read-only file: the view grows in memory only.
    File f = File::open(path, AccessRead, ShareRead, Disposition::OpenExisting);
    FileMapping m = FileMapping::mapPrivate(f.fd(), 12 * page, 10 * page);
    std::uint8_t* base = m.data();
    EXPECT_EQ(m.data()[11 * page], 0);
    m.data()[11 * page] = 5;
    m.remap(300 * std::int64_t(page), 10 * page);
    EXPECT_EQ(m.data(), base) << "pointers into the view stay valid";
    EXPECT_EQ(m.data()[11 * page], 5);
    EXPECT_EQ(m.data()[299 * std::int64_t(page)], 0);
    m.remap(5 * page, 10 * page);
    EXPECT_EQ(m.data(), base);
    EXPECT_EQ(m.data()[4 * page + 1], std::uint8_t((4 * page + 1) % 251));
    EXPECT_FALSE(m.takeLostPages());
}

TEST_F(Mapping, RebindMapsTheNewFileAndForgetsTheWrittenPages)
{
    File f = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    FileMapping m = FileMapping::mapPrivate(f.fd(), 10 * page);
    m.data()[page] = 0x11;
    m.markWritten(page, 1);
    // The new file holds what the view held, as a save beside it would write it.
    const std::string other = (dir / "new.bin").string();
    {
        std::ofstream out(other, std::ios::binary);
        out.write(reinterpret_cast<const char*>(m.data()), 10 * page);
    }
    File g = File::open(other, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    m.rebind(g.fd(), 10 * page);
    EXPECT_FALSE(m.pageWritten(page));
    EXPECT_EQ(m.data()[page], 0x11);
    m.data()[page] = 0x22; // private again: neither file changes
    EXPECT_EQ(fileBytes()[std::size_t(page)], char(page % 251));
}
