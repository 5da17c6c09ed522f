/*
 * Tests plat::File opening rules held by OpenFileRegistry against the ten-byte f.wav the fixture
 * makes. refusal turns a SystemError from File::open into its errno and a success into 0, so the
 * table cases compare plain numbers.
 */
#include "platform/open_file_registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace plat;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx_files_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern must be a writable buffer.
        dir = ::mkdtemp(pattern.data());
        path = (dir / "f.wav").string();
        std::ofstream(path) << "0123456789";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static int refusal(const std::string& p, unsigned access, unsigned share)
    {
        try {
            File::open(p, access, share, Disposition::OpenExisting);
            return 0;
        } catch (const SystemError& e) {
            return e.code().value();
        }
    }

    std::filesystem::path dir;
    std::string path;
};

} // namespace

TEST_F(Files, SharingRulesAgainstADocumentThatHoldsTheFile)
{
    File doc = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    struct Case {
        const char* name;
        unsigned access;
        unsigned share;
        int error;
    };
    // The document writes and shares only reading. Every new writer conflicts with that share, and
    // a reader that forbids writers conflicts with the document's write access, so only the reader
    // that lets others write passes.
    const Case cases[] = {
        {"second document", AccessReadWrite, ShareRead, EBUSY},
        {"exclusive writer", AccessReadWrite, ShareNone, EBUSY},
        {"writer sharing everything", AccessWrite, ShareReadWrite, EBUSY},
        {"reader that lets the document write", AccessRead, ShareReadWrite, 0},
        {"reader that forbids writers", AccessRead, ShareRead, EBUSY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(path, c.access, c.share), c.error) << c.name;
}

TEST_F(Files, TheSameFileUnderAnotherNameIsTheSameFile)
{
    const std::string link = (dir / "link.wav").string();
    // The hard link is another name for the same file, so the registry must match it by the file
    // itself and not by its path.
    std::filesystem::create_hard_link(path, link);
    File doc = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
    EXPECT_EQ(refusal(link, AccessReadWrite, ShareNone), EBUSY);
}

TEST_F(Files, ClosingGivesThePlaceBack)
{
    {
        File doc = File::open(path, AccessReadWrite, ShareRead, Disposition::OpenExisting);
        File moved = std::move(doc);
        // The moved-from File reports closed while the moved one stays registered. Leaving the
        // scope must release the entry, or the exclusive open below fails.
        EXPECT_FALSE(doc.isOpen());
        EXPECT_TRUE(OpenFileRegistry::instance().isOpen(moved.key()));
    }
    File exclusive = File::open(path, AccessReadWrite, ShareNone, Disposition::OpenExisting);
    EXPECT_TRUE(exclusive.isOpen());
}

TEST_F(Files, OpenExistingFailsOnAMissingFileAndOpenAlwaysCreatesIt)
{
    const std::string missing = (dir / "new.wav").string();
    EXPECT_EQ(refusal(missing, AccessReadWrite, ShareRead), ENOENT);
    File f = File::open(missing, AccessReadWrite, ShareNone, Disposition::OpenAlways);
    EXPECT_EQ(f.size(), 0);
}

TEST_F(Files, SizesReadsAndWrites)
{
    File f = File::open(path, AccessReadWrite, ShareNone, Disposition::OpenExisting);
    EXPECT_EQ(f.size(), 10);
    // writeAt gives 0 on success while readAt gives the count read: from offset 6 of ten bytes,
    // "67" and the "ab" just written.
    EXPECT_EQ(f.writeAt(8, "ab", 2), 0);
    char buf[8] = {};
    EXPECT_EQ(f.readAt(6, buf, 8), 4) << "a read stops at the end of the file";
    EXPECT_EQ(std::string(buf, 4), "67ab");
    f.setSize(4096);
    EXPECT_EQ(f.size(), 4096);
    f.setSize(3);
    EXPECT_EQ(f.size(), 3);
}
