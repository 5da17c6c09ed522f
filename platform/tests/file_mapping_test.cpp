#include "platform/file_mapping.h"
#include "platform/open_file_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
