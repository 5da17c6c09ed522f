// Rollback journals and part files on real files: a journal rolls back only the file it was
// written for and only when it is whole and sound; side files are created exclusively, never
// through a link, with the target's mode; stray part files of ours are recognised and removed.

#include "platform/replacing_file.h"
#include "platform/system_info.h"
#include "platform/tests/exfat_disk.h"
#include "platform/tests/file_system_tricks.h"
#include "platform/tests/without_file_override.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

using namespace plat;
using vxtest::InodeFlag;
using vxtest::NoLastingIdentity;
using vxtest::WithoutFileOverride;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

void putU64(Bytes& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs `run` in a forked child, as an earlier run of the program: the code it returns, or -1 when
// a check failed in it, it threw or it did not end by itself.
int exitCodeInAnotherProcess(const std::function<int()>& run)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int partsBefore = result->total_part_count();
        int code = -1;
        try {
            code = run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the other process threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "the other process threw\n");
        }
        std::_Exit(result->total_part_count() != partsBefore ? 255 : code & 0xff);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

class Journals : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "vx_journal_XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        target = dir / "rec.wav";
        // Three units and a bit: the save writes into the header unit and the third.
        oldBytes = pattern(3 * 4096 + 900, 1);
        newBytes = oldBytes;
        for (std::size_t i = 4; i < 8; ++i)
            newBytes[i] = 0xEE;
        for (std::size_t i = 8192; i < 8192 + 100; ++i)
            newBytes[i] = std::uint8_t(~newBytes[i]);
        writeFile(target, oldBytes);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        if (const char* home = std::getenv("HOME"))
            savedHome = home;
        ::setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CACHE_HOME");
        ::setenv("HOME", savedHome.c_str(), 1);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    // A save of newBytes under a journal, killed after writing: the journal is sealed and left,
    // the file holds the new bytes.
    void crashedSave()
    {
        File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
        SaveJournal j(f, std::int64_t(oldBytes.size()), std::int64_t(newBytes.size()));
        j.keep(0, 4096, newBytes.data());
        j.keep(8192, 100, newBytes.data() + 8192);
        j.seal();
        ASSERT_EQ(f.writeAt(0, newBytes.data(), std::int64_t(newBytes.size())), 0);
        j.leave();
        journal = j.path();
    }

    SaveJournal::Outcome recover()
    {
        File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
        return SaveJournal::recover(f, target.string());
    }

    std::string savedHome;
    fs::path dir;
    fs::path target;
    fs::path journal;
    Bytes oldBytes;
    Bytes newBytes;
};

} // namespace

TEST_F(Journals, ACrashedSaveIsRolledBackWhateverPartOfItReachedTheFile)
{
    struct Case {
        const char* name;
        std::function<void(Bytes&)> onDisk; // from the new bytes to what the crash left
    };
    const Case cases[] = {
        {"all written", [](Bytes&) {}},
        {"header unit still old", [&](Bytes& b) { std::copy_n(oldBytes.begin(), 4096, b.begin()); }},
        {"rolled back halfway before", [&](Bytes& b) { std::copy_n(oldBytes.begin() + 8192, 100, b.begin() + 8192); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, oldBytes);
        crashedSave();
        Bytes left = newBytes;
        c.onDisk(left);
        writeFile(target, left);
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
        EXPECT_EQ(readFile(target), oldBytes);
        EXPECT_FALSE(fs::exists(journal));
    }
}

// Another recording at the journal's file name: nothing changes, and the journal stays.
TEST_F(Journals, AJournalIsNeverAppliedToAFileItWasNotWrittenFor)
{
    struct Case {
        const char* name;
        Bytes file;
        bool renamedIn = false; // a new file put at the name, else the same file rewritten
    };
    Bytes oneUnitOther = newBytes;
    oneUnitOther[8192 + 50] ^= 0x01; // a page neither old nor new
    Bytes longer = newBytes;
    longer.push_back(0);
    const Case cases[] = {
        {"another recording of the same length", pattern(newBytes.size(), 99)},
        {"one covered page neither old nor new", oneUnitOther},
        {"a length the save never gave it", longer},
        {"shorter than the save's header unit", Bytes(100, 0x11)},
        {"the half-written bytes in a new file renamed over it", newBytes, true},
        {"the old bytes in a new file renamed over it", oldBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, oldBytes);
        crashedSave();
        const Bytes journalBytes = readFile(journal);
        if (c.renamedIn) {
            writeFile(dir / "new.wav", c.file);
            fs::rename(dir / "new.wav", target);
        } else {
            writeFile(target, c.file);
        }
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
        EXPECT_EQ(o.problem, SaveJournal::Problem::Foreign);
        EXPECT_EQ(o.journal, journal);
        EXPECT_EQ(readFile(target), c.file);
        EXPECT_EQ(readFile(journal), journalBytes);
        fs::remove(journal);
    }
}

// A save that stopped inside a unit (a short write, a kill) leaves it new up to where it stopped
// and old after; a power cut may leave any of its 512-byte sectors old. Such units are its own
// doing; a unit changed otherwise, or more of them than a cut leaves, is not.
TEST_F(Journals, UnitsTheSaveLeftHalfWrittenAreRolledBackOtherChangesAreNot)
{
    const Bytes before = pattern(8 * 4096, 3);
    Bytes after(before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        after[i] = std::uint8_t(~before[i]); // every byte written anew
    const auto mix = [&](std::size_t from, std::size_t to) { // old bytes over the new ones
        return [&, from, to](Bytes& b) { std::copy(before.begin() + from, before.begin() + to, b.begin() + from); };
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> onDisk; // from the new bytes to what the crash left
        bool rolledBack;
    };
    const Case cases[] = {
        {"cut short inside a unit", mix(5000, 8 * 4096), true},
        {"cut short one byte before a unit's end", mix(4 * 4096 - 1, 8 * 4096), true},
        {"cut short one byte into the file", mix(1, 8 * 4096), true},
        {"a middle sector of four units old",
         [&](Bytes& b) {
             for (std::size_t u : {0, 2, 5, 7})
                 mix(u * 4096 + 1024, u * 4096 + 1536)(b);
         },
         true},
        {"a middle sector of five units old",
         [&](Bytes& b) {
             for (std::size_t u : {0, 2, 4, 5, 7})
                 mix(u * 4096 + 1024, u * 4096 + 1536)(b);
         },
         false},
        {"a byte of a written unit changed", [](Bytes& b) { b[6000] ^= 0x10; }, false},
        {"old bytes inside a unit that are no whole sector", mix(4096 + 100, 4096 + 900), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, before);
        {
            File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            SaveJournal j(f, std::int64_t(before.size()), std::int64_t(before.size()));
            j.keep(0, std::int64_t(before.size()), after.data());
            j.seal();
            j.leave();
            journal = j.path();
        }
        Bytes left = after;
        c.onDisk(left);
        writeFile(target, left);
        const SaveJournal::Outcome o = recover();
        if (c.rolledBack) {
            EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
            EXPECT_TRUE(readFile(target) == before);
        } else {
            EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
            EXPECT_EQ(o.problem, SaveJournal::Problem::Foreign);
            EXPECT_TRUE(readFile(target) == left);
        }
        fs::remove(journal);
    }
}

// A whole rewrite in place (no room beside the file) keeps all of it: stopped anywhere, at any
// length it gave the file, the file is its own and gets all its old bytes back.
TEST_F(Journals, AWholeRewriteIsRolledBackFromAnyLengthItLeft)
{
    struct Case {
        const char* name;
        std::int64_t length; // set first, as the rewrite does
        std::int64_t written; // then this much of the new contents
        bool renamedIn = false;
    };
    const std::int64_t size = std::int64_t(oldBytes.size());
    const Case cases[] = {
        {"made shorter, partly written", 5000, 3000},
        {"made shorter, all written", 5000, 5000},
        {"cut to nothing", 0, 0},
        {"made longer, partly written", size + 9000, 7000},
        {"made shorter, then another file renamed over it", 5000, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, oldBytes);
        const Bytes newContents = pattern(std::size_t(std::max<std::int64_t>(c.length, 1)), 77);
        {
            File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            SaveJournal j(f, NewBytes{{newContents.data(), c.length}});
            j.seal();
            f.setSize(c.length);
            ASSERT_EQ(f.writeAt(0, newContents.data(), c.written), 0);
            j.leave();
            journal = j.path();
        }
        if (c.renamedIn) {
            writeFile(dir / "new.wav", readFile(target));
            fs::rename(dir / "new.wav", target);
        }
        const Bytes left = readFile(target);
        const SaveJournal::Outcome o = recover();
        if (c.renamedIn) {
            EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
            EXPECT_EQ(o.problem, SaveJournal::Problem::Foreign);
            EXPECT_EQ(readFile(target), left);
        } else {
            EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
            EXPECT_EQ(readFile(target), oldBytes);
            EXPECT_FALSE(fs::exists(journal));
        }
        fs::remove(journal);
    }
}

// A lengthening rewrite cut by a power loss once all of it was written: the disk may leave any one
// 512-byte sector old, the one across the old end included (old bytes, then the zeros the new
// length brought).
TEST_F(Journals, ALengtheningRewriteWithAnyOneSectorLeftOldIsRolledBack)
{
    const std::int64_t size = std::int64_t(oldBytes.size());
    const std::int64_t length = size + 9000;
    const std::int64_t across = size / 512 * 512; // the sector across the old end
    ASSERT_NE(size % 512, 0);
    const Bytes rewrite = pattern(std::size_t(length), 77);
    for (const std::int64_t sector : {across - 512, across, across + 512}) {
        SCOPED_TRACE(sector);
        writeFile(target, oldBytes);
        {
            File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            SaveJournal j(f, NewBytes{{rewrite.data(), length}});
            j.seal();
            j.leave();
            journal = j.path();
        }
        Bytes left = rewrite;
        Bytes before = oldBytes;
        before.resize(std::size_t(length), 0); // what the sector held once the length was set
        std::copy_n(before.begin() + sector, 512, left.begin() + sector);
        writeFile(target, left);
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
        EXPECT_TRUE(readFile(target) == oldBytes);
        fs::remove(journal);
    }
}

// A whole rewrite's journal binds to what the rewrite writes: after one stopped midway, a file
// whose units are neither the old bytes nor the rewrite's (another recording copied over it in
// place, as cp does, or put at its name as a new file that got its inode number) is another
// file, left alone with its journal. So is a new file renamed over it with bytes the rewrite
// knows (its own, or the old ones), where the inode tells it from the file rewritten, and a new
// file that got its inode number, where the birth time does. Where inode numbers are handed out
// at each mount those bytes are all there is to tell, and they are the rewrite's.
TEST_F(Journals, AWholeRewritesJournalNeverUndoesWhatWasWrittenIntoItsFileLater)
{
    const std::int64_t size = std::int64_t(oldBytes.size());
    enum class At { SameFile, NewFileSameInode, RenamedOver };
    struct Case {
        const char* name;
        std::int64_t length; // of the rewrite, set first
        std::function<Bytes(const Bytes& rewrite)> then; // what is at the name then
        At at = At::SameFile;
        bool itsBytes = false; // only bytes the journal knows: the rewrite's, or the old ones
    };
    const auto another = [](std::int64_t n) { return [n](const Bytes&) { return pattern(std::size_t(n), 55); }; };
    const auto itself = [](const Bytes& rewrite) { return rewrite; };
    const Case cases[] = {
        {"copied over: another recording's length", size + 9000, another(size + 5000)},
        {"copied over: the rewrite's length", size + 9000, another(size + 9000)},
        {"copied over: the old length", 5000, another(size)},
        {"copied over: the length of the shorter rewrite", 5000, another(5000)},
        {"a unit the rewrite added, neither zeros nor its bytes", size + 9000,
         [&](const Bytes& rewrite) {
             Bytes b = rewrite;
             b.resize(std::size_t(size + 9000), 0);
             std::copy_n(oldBytes.begin(), size, b.begin()); // only the added units differ
             b[std::size_t(size + 6000)] = 0x77;
             return b;
         }},
        {"a new file at the name with the inode number", 5000, another(5000), At::NewFileSameInode},
        {"a new file with the inode number and the rewrite's bytes", 5000, itself, At::NewFileSameInode, true},
        {"a new file with the rewrite's bytes renamed over it", 5000, itself, At::RenamedOver, true},
        {"a new file with the old bytes renamed over it", 5000, [&](const Bytes&) { return oldBytes; },
         At::RenamedOver, true},
    };
    struct Road {
        const char* name;
        std::optional<NoLastingIdentity> how; // none: the file keeps its inode and birth time
    };
    const Road roads[] = {
        {"files with a lasting identity", std::nullopt},
        {"no birth time, the inode number lasts", NoLastingIdentity::NoBirthTime},
        {"inode numbers handed out at each mount", NoLastingIdentity::InodesPerMount},
    };
    for (const Road& road : roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(road.name);
            // What binds the journal besides the bytes on each road.
            const bool sameInode = c.at != At::RenamedOver;
            const bool sameBirth = c.at == At::SameFile;
            const bool bound = road.how == NoLastingIdentity::InodesPerMount ||
                               (sameInode && (road.how == NoLastingIdentity::NoBirthTime || sameBirth));
            if (!road.how && c.itsBytes && sameInode && !sameBirth && !vxtest::KeepsBirthTime(target)) {
                vxtest::SkipRoad(c.name, "the file system keeps no birth time");
                continue;
            }
            writeFile(target, oldBytes);
            const Bytes rewrite = pattern(std::size_t(c.length), 77);
            {
                File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
                SaveJournal j(f, NewBytes{{rewrite.data(), c.length}});
                j.seal();
                f.setSize(c.length);
                ASSERT_EQ(f.writeAt(0, rewrite.data(), 3000), 0); // stopped there
                j.leave();
                journal = j.path();
            }
            const Bytes atTheName = c.then(rewrite);
            if (c.at == At::NewFileSameInode) {
                vxtest::NewFileWithItsInodeNumber(target, atTheName, journal);
            } else if (c.at == At::RenamedOver) {
                writeFile(dir / "new.wav", atTheName);
                fs::rename(dir / "new.wav", target);
            } else {
                writeFile(target, atTheName); // into the same file
            }
            if (road.how)
                vxtest::AsIfMountedAgainWithout(*road.how, journal);
            const Bytes journalBytes = readFile(journal);
            const SaveJournal::Outcome o = recover();
            if (c.itsBytes && bound) {
                EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
                EXPECT_TRUE(readFile(target) == oldBytes);
                EXPECT_FALSE(fs::exists(journal));
            } else {
                EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
                EXPECT_EQ(o.problem, SaveJournal::Problem::Foreign);
                EXPECT_TRUE(readFile(target) == atTheName);
                EXPECT_TRUE(readFile(journal) == journalBytes);
            }
            fs::remove(journal);
        }
    }
}

// A save that finished puts its journal out of use before it removes it: where the folder keeps
// the journal (append-only, or made read-only while the save ran), no opening applies it, and the
// next save in that folder still gets its journal. Where the journal itself cannot be written, a
// note in the private folder says that its work is done; where not even that can be written, at
// least this process knows.
TEST_F(Journals, AFinishedSavesJournalIsNeverAppliedAgainWhateverKeepsItOnDisk)
{
    using Retired = SaveJournal::Retired;
    const fs::path notes = dir / "cache" / "vexaphone" / "journals";
    struct Road {
        const char* name;
        Retired retired;
        bool user; // as a user without the rights that override folder permissions
    };
    const Road roads[] = {
        {"folder append-only", Retired::Unsealed, false},
        {"folder made read-only while the save ran", Retired::Unsealed, true},
        {"journal immutable", Retired::Noted, false},
        {"journal immutable, private folder read-only", Retired::Live, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        writeFile(target, oldBytes);
        fs::create_directories(notes);
        std::optional<WithoutFileOverride> user;
        if (road.user)
            user.emplace();
        std::optional<InodeFlag> flag;
        SaveJournal::Retirement retired;
        {
            File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            SaveJournal j(f, std::int64_t(oldBytes.size()), std::int64_t(newBytes.size()));
            journal = j.path();
            j.keep(0, 4096, newBytes.data());
            j.keep(8192, 100, newBytes.data() + 8192);
            j.seal();
            if (road.retired == Retired::Unsealed && !road.user)
                flag.emplace(dir, FS_APPEND_FL);
            else if (road.retired == Retired::Unsealed)
                fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
            else
                flag.emplace(journal, FS_IMMUTABLE_FL);
            if (road.retired == Retired::Live)
                fs::permissions(notes, fs::perms::owner_read | fs::perms::owner_exec);
            if (flag && !flag->set()) {
                j.leave();
                fs::remove(journal);
                user.reset();
                fs::permissions(notes, fs::perms::owner_all);
                vxtest::SkipRoad(road.name, "no inode flags here");
                continue;
            }
            ASSERT_EQ(f.writeAt(0, newBytes.data(), std::int64_t(newBytes.size())), 0);
            ASSERT_EQ(f.sync(), 0);
            retired = j.finish();
        }
        EXPECT_EQ(retired.how, road.retired);
        EXPECT_EQ(retired.journal, journal);
        EXPECT_NE(retired.error, 0);
        EXPECT_TRUE(fs::exists(journal)) << "the folder or the file system kept it";
        SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::Discarded);
        EXPECT_EQ(readFile(target), newBytes) << "the save stays";
        if (road.retired == Retired::Unsealed) {
            // The next save beside it: its journal takes the place of the one put out of use.
            {
                File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
                SaveJournal j(f, std::int64_t(newBytes.size()), std::int64_t(oldBytes.size()));
                j.keep(0, 4096, oldBytes.data());
                j.seal();
                ASSERT_EQ(f.writeAt(0, oldBytes.data(), 4096), 0);
                j.leave(); // killed: this one is applied
            }
            o = recover();
            EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
            EXPECT_EQ(readFile(target), newBytes);
        }
        // Whatever kept it lets go: the next opening removes it, and the note with it.
        flag.reset();
        fs::permissions(dir, fs::perms::owner_all);
        fs::permissions(notes, fs::perms::owner_all);
        o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::Discarded);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_TRUE(fs::is_empty(notes));
        EXPECT_EQ(readFile(target), newBytes);
    }
}

// A finished save's journal that could be neither wiped nor removed is known as done by itself,
// not by how its path is spelled: after the folder was renamed (as after a disk came back at
// another mount point, or through a bind mount) the note, or this process, still knows it. The
// journal is kept by an inode flag (immutable), or, with no flag, by a file-size limit that its
// end mark lies past and a folder that takes nothing away. Where the save finished in an earlier
// run of the program (another process) only the note knows.
TEST_F(Journals, AFinishedSavesJournalKnownAsDoneStaysDoneAfterItsFolderIsRenamed)
{
    using Retired = SaveJournal::Retired;
    const fs::path notes = dir / "cache" / "vexaphone" / "journals";
    const fs::path before = dir / "before", after = dir / "after";
    enum class Keep { Immutable, SizeLimit };
    struct Road {
        const char* name;
        Retired retired;
        Keep keep;
        bool earlierRun; // the save finished in another process
    };
    const Road roads[] = {
        {"noted in the private folder, the journal immutable", Retired::Noted, Keep::Immutable, false},
        {"known to this process only, the journal immutable", Retired::Live, Keep::Immutable, false},
        {"noted in the private folder, the journal past the size limit", Retired::Noted, Keep::SizeLimit, false},
        {"known to this process only, the journal past the size limit", Retired::Live, Keep::SizeLimit, false},
        {"noted by an earlier run, the journal immutable", Retired::Noted, Keep::Immutable, true},
        {"noted by an earlier run, the journal past the size limit", Retired::Noted, Keep::SizeLimit, true},
    };
    constexpr int kNoFlag = 50; // the exit code of an earlier run that could set no inode flag
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        fs::create_directories(notes);
        fs::create_directory(before);
        writeFile(before / "rec.wav", oldBytes);
        journal = SaveJournal::pathFor((before / "rec.wav").string());
        // Whatever stops the road, its journal can be removed afterwards.
        const struct Unflagged {
            std::vector<fs::path> paths;
            ~Unflagged()
            {
                for (const fs::path& p : paths)
                    vxtest::SetInodeFlag(p, FS_IMMUTABLE_FL, false);
            }
        } unflagged{{journal, after / journal.filename()}};
        // The folder's permissions hold only for a user without the rights that override them.
        std::optional<WithoutFileOverride> user;
        if (road.retired == Retired::Live || road.keep == Keep::SizeLimit)
            user.emplace();
        if (road.retired == Retired::Live)
            fs::permissions(notes, fs::perms::owner_read | fs::perms::owner_exec);
        // The save up to its end: the retirement, or kNoFlag.
        const auto finishedSave = [&]() -> int {
            File f = File::open((before / "rec.wav").string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            SaveJournal j(f, std::int64_t(oldBytes.size()), std::int64_t(newBytes.size()));
            EXPECT_EQ(j.path(), journal);
            j.keep(0, 4096, newBytes.data());
            j.keep(8192, 100, newBytes.data() + 8192);
            j.seal();
            if (road.keep == Keep::Immutable && !vxtest::SetInodeFlag(journal, FS_IMMUTABLE_FL, true)) {
                j.leave();
                return kNoFlag;
            }
            if (road.keep == Keep::SizeLimit)
                fs::permissions(before, fs::perms::owner_read | fs::perms::owner_exec);
            EXPECT_EQ(f.writeAt(0, newBytes.data(), std::int64_t(newBytes.size())), 0);
            EXPECT_EQ(f.sync(), 0);
            std::optional<vxtest::FileSizeLimit> limit;
            if (road.keep == Keep::SizeLimit) {
                limit.emplace(1024); // the journal's end lies past it, a note's 48 bytes do not
                EXPECT_TRUE(limit->set());
            }
            return int(j.finish().how);
        };
        int retired = 0;
        if (road.earlierRun) {
            retired = exitCodeInAnotherProcess(finishedSave);
        } else {
            retired = finishedSave();
        }
        if (retired == kNoFlag) {
            fs::remove(journal);
            vxtest::SkipRoad(road.name, "no inode flags here");
            user.reset();
            fs::permissions(notes, fs::perms::owner_all);
            fs::remove_all(before);
            continue;
        }
        ASSERT_EQ(retired, int(road.retired));
        ASSERT_TRUE(fs::exists(journal));
        if (road.keep == Keep::SizeLimit) {
            // Sealed still: the size limit kept its end mark from being wiped.
            const Bytes j = readFile(journal);
            ASSERT_EQ(std::memcmp(j.data() + j.size() - 24, "VXJEND04", 8), 0);
        }
        fs::rename(before, after);
        const fs::path moved = after / journal.filename();
        {
            File f = File::open((after / "rec.wav").string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            const SaveJournal::Outcome o = SaveJournal::recover(f, (after / "rec.wav").string());
            EXPECT_EQ(o.result, SaveJournal::Recovery::Discarded);
            EXPECT_EQ(o.journal, moved);
        }
        EXPECT_TRUE(readFile(after / "rec.wav") == newBytes) << "the save stays";
        // Let go, it goes at the next opening, and its note with it.
        vxtest::SetInodeFlag(moved, FS_IMMUTABLE_FL, false);
        user.reset();
        fs::permissions(after, fs::perms::owner_all);
        fs::permissions(notes, fs::perms::owner_all);
        {
            File f = File::open((after / "rec.wav").string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            EXPECT_EQ(SaveJournal::recover(f, (after / "rec.wav").string()).result, SaveJournal::Recovery::Discarded);
        }
        EXPECT_FALSE(fs::exists(moved));
        EXPECT_TRUE(fs::is_empty(notes));
        EXPECT_TRUE(readFile(after / "rec.wav") == newBytes);
        fs::remove_all(after);
    }
}

// The previous version noted a finished save's journal that it could neither wipe nor remove
// under a name made from the journal's path, 32 bytes: the mark VXJDONE1, then the journal's end
// sum, inode and length. A journal it left so is never applied: beside the recording the opening
// puts it out of use, and from the private folder, the recording's folder renamed since, it is
// no journal of this file; the look before the opening (pending, inspect) says the same. A note
// that names another journal counts for nothing.
TEST_F(Journals, APreviousVersionsNoteKeepsAFinishedSavesJournalFromBeingApplied)
{
    const fs::path notes = dir / "cache" / "vexaphone" / "journals";
    // The previous version's note, laid out as it wrote it.
    const auto writeNote = [&](const fs::path& forJournal, std::uint64_t sum, std::uint64_t inode, std::uint64_t size) {
        const std::string text = fs::absolute(forJournal).lexically_normal().string();
        char name[32];
        std::snprintf(name, sizeof name, "%016llx.vx-done",
                      static_cast<unsigned long long>(sideFileSum(text.data(), std::int64_t(text.size()))));
        Bytes note{'V', 'X', 'J', 'D', 'O', 'N', 'E', '1'};
        note.resize(32);
        putU64(note, 8, sum);
        putU64(note, 16, inode);
        putU64(note, 24, size);
        fs::create_directories(notes);
        fs::permissions(notes.parent_path(), fs::perms::owner_all); // private, as the program makes it
        fs::permissions(notes, fs::perms::owner_all);
        writeFile(notes / name, note);
    };
    struct Note {
        const char* name;
        bool fits;
        std::uint64_t sumChange = 0, inodeChange = 0, sizeChange = 0;
        const char* otherPath = nullptr;
    };
    const Note kinds[] = {
        {"the journal's own note", true},
        {"a note of another journal's sum", false, 1},
        {"a note of another inode", false, 0, 1},
        {"a note of another length", false, 0, 0, 1},
        {"a note named for another path", false, 0, 0, 0, "elsewhere.vx-journal"},
    };
    for (const bool privateFolder : {false, true}) {
        for (const Note& kind : kinds) {
            SCOPED_TRACE(kind.name);
            SCOPED_TRACE(privateFolder ? "in the private folder, the folder renamed since" : "beside the recording");
            const fs::path takes = dir / "takes", renamed = dir / "takes, renamed";
            fs::create_directory(takes);
            target = takes / "rec.wav";
            writeFile(target, oldBytes);
            {
                std::optional<WithoutFileOverride> user;
                if (privateFolder) {
                    user.emplace();
                    fs::permissions(takes, fs::perms::owner_read | fs::perms::owner_exec);
                }
                crashedSave(); // its save finished, the journal neither wiped nor removed
                fs::permissions(takes, fs::perms::owner_all);
            }
            ASSERT_EQ(journal.parent_path(), privateFolder ? notes : takes);
            struct stat st {};
            ASSERT_EQ(::stat(journal.c_str(), &st), 0);
            const std::uint64_t sum = vxtest::detail::JournalField(journal, std::size_t(st.st_size) - 8);
            writeNote(kind.otherPath != nullptr ? takes / kind.otherPath : journal, sum ^ kind.sumChange,
                      std::uint64_t(st.st_ino) ^ kind.inodeChange, std::uint64_t(st.st_size) + kind.sizeChange);
            if (privateFolder) {
                fs::rename(takes, renamed);
                target = renamed / "rec.wav";
            }
            // Without the note it would be undone: the file holds the save's bytes.
            const SaveJournal::Recovery applied =
                kind.fits ? (privateFolder ? SaveJournal::Recovery::None : SaveJournal::Recovery::Discarded)
                          : SaveJournal::Recovery::RolledBack;
            EXPECT_EQ(SaveJournal::pending(target.string()), !(kind.fits && privateFolder));
            {
                File f = File::open(target.string(), AccessRead, ShareRead, Disposition::OpenExisting);
                EXPECT_EQ(SaveJournal::inspect(f, target.string()).result, applied);
            }
            const SaveJournal::Outcome o = recover();
            EXPECT_EQ(o.result, applied);
            EXPECT_TRUE(readFile(target) == (kind.fits ? newBytes : oldBytes));
            if (!privateFolder) {
                EXPECT_FALSE(fs::exists(journal));
            }
            fs::remove_all(takes);
            fs::remove_all(renamed);
            fs::remove_all(notes);
        }
    }
}
// An interrupted save undone at opening: its journal, if the folder keeps it, is put out of use
// as well, so that the same bytes saved again into the file later are never undone by it; one
// that cannot even be written is noted as done.
TEST_F(Journals, AJournalUndoneAtOpeningIsNeverAppliedAgainWhenItCannotBeRemoved)
{
    using Retired = SaveJournal::Retired;
    struct Road {
        const char* name;
        int flag; // on the folder or, for the immutable journal, on the journal
        Retired retired;
    };
    const Road roads[] = {
        {"folder append-only", FS_APPEND_FL, Retired::Unsealed},
        {"folder read-only", 0, Retired::Unsealed},
        {"journal immutable", FS_IMMUTABLE_FL, Retired::Noted},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        writeFile(target, oldBytes);
        crashedSave();
        std::optional<WithoutFileOverride> user;
        std::optional<InodeFlag> flag;
        if (road.flag != 0) {
            flag.emplace(road.flag == FS_APPEND_FL ? dir : journal, road.flag);
            if (!flag->set()) {
                fs::remove(journal);
                vxtest::SkipRoad(road.name, "no inode flags here");
                continue;
            }
        } else {
            user.emplace();
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        }
        SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
        EXPECT_EQ(o.retired.how, road.retired);
        EXPECT_EQ(readFile(target), oldBytes);
        EXPECT_TRUE(fs::exists(journal));
        // The same save made again in place later (here by another program): every unit the
        // journal covers holds its new bytes once more.
        writeFile(target, newBytes);
        o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::Discarded);
        EXPECT_EQ(readFile(target), newBytes);
        flag.reset();
        fs::permissions(dir, fs::perms::owner_all);
        user.reset();
        recover();
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(readFile(target), newBytes);
    }
}

// A disk mounted again may come back under another device number (a disk image on another loop
// device, removable disks attached in another order, network and user-space file systems): the
// journal of the very file (its inode, birth time and units) is still applied; units that are
// not the save's still refuse it.
TEST_F(Journals, AJournalIsAppliedAfterItsDiskComesBackUnderAnotherDeviceNumber)
{
    const std::int64_t size = std::int64_t(oldBytes.size());
    struct Case {
        const char* name;
        std::function<void()> crash; // leaves the journal and the file
        Bytes expected; // after the opening
        bool applied;
    };
    const Bytes other = pattern(newBytes.size(), 99);
    const Case cases[] = {
        {"a save", [&] { crashedSave(); }, oldBytes, true},
        {"a save, another recording's bytes in the file since",
         [&] {
             crashedSave();
             writeFile(target, other);
         },
         other, false},
        {"a whole rewrite",
         [&] {
             File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
             SaveJournal j(f, NewBytes{{other.data(), 5000}});
             j.seal();
             f.setSize(5000);
             ASSERT_EQ(f.writeAt(0, other.data(), 5000), 0);
             j.leave();
             journal = j.path();
         },
         oldBytes, true},
        {"a growth",
         [&] {
             File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
             SaveJournal j(f, size, size, SaveJournal::Kind::Growth);
             j.keep(0, 4096, nullptr);
             j.seal();
             j.leave();
             f.setSize(size + 50000);
             journal = j.path();
         },
         oldBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, oldBytes);
        c.crash();
        vxtest::MoveToAnotherDevice(journal);
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(readFile(target), c.expected);
        if (c.applied) {
            EXPECT_FALSE(fs::exists(journal));
        } else {
            EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
            EXPECT_EQ(o.problem, SaveJournal::Problem::Foreign);
        }
        fs::remove(journal);
    }
}

// Disks that keep less of a file's identity, detached and attached again. Where the file system
// keeps no birth time (ext4 made with `-I 128`, ext3, NFS) the inode number lasts, and binds
// with the units: a new file renamed over the torn recording is another file, even one with the
// old bytes, and its journal stays. FAT and exFAT (and user-space file systems) number inodes
// anew at each mount: there a journal binds by what survives, the length and the units, old
// where the save had not reached them, new where it had. Either way another recording at the
// name fails the units; a growth's journal finds that the file that grew is gone and goes
// without touching what is there.
TEST_F(Journals, WithoutBirthTimesTheInodeStillBindsWhereInodesArePerMountTheUnitsAlone)
{
    const std::int64_t size = std::int64_t(oldBytes.size());
    const Bytes other = pattern(newBytes.size(), 99);
    const Bytes saved = pattern(20000, 5);
    struct Case {
        const char* name;
        std::function<void()> crash; // leaves the journal and the file
        Bytes expected; // after the opening
        SaveJournal::Recovery result;
        // A new file put at the name since: where the inode binds it is another file, kept as it
        // is with the journal.
        bool renamedOver = false;
    };
    const auto growth = [&] {
        File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
        SaveJournal j(f, size, size, SaveJournal::Kind::Growth);
        j.keep(0, 4096, nullptr);
        j.keep(3 * 4096, size - 3 * 4096, nullptr);
        j.seal();
        j.leave();
        f.setSize(size + 50000);
        journal = j.path();
    };
    const Case cases[] = {
        {"a save", [&] { crashedSave(); }, oldBytes, SaveJournal::Recovery::RolledBack},
        {"a save cut short in its header unit",
         [&] {
             crashedSave();
             Bytes left = newBytes;
             std::copy_n(oldBytes.begin() + 6, 4090, left.begin() + 6);
             writeFile(target, left);
         },
         oldBytes, SaveJournal::Recovery::RolledBack},
        {"a save, another recording of the length at the name since",
         [&] {
             crashedSave();
             writeFile(target, other);
         },
         other, SaveJournal::Recovery::Kept},
        {"a whole rewrite",
         [&] {
             File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
             SaveJournal j(f, NewBytes{{other.data(), 5000}});
             j.seal();
             f.setSize(5000);
             ASSERT_EQ(f.writeAt(0, other.data(), 3000), 0);
             j.leave();
             journal = j.path();
         },
         oldBytes, SaveJournal::Recovery::RolledBack},
        {"a save, then a new file with what it left renamed over it",
         [&] {
             crashedSave();
             writeFile(dir / "new.wav", newBytes);
             fs::rename(dir / "new.wav", target);
         },
         oldBytes, SaveJournal::Recovery::RolledBack, true},
        {"a save, then a new file with the old bytes renamed over it",
         [&] {
             crashedSave();
             writeFile(dir / "new.wav", oldBytes);
             fs::rename(dir / "new.wav", target);
         },
         oldBytes, SaveJournal::Recovery::RolledBack, true},
        {"a growth", growth, oldBytes, SaveJournal::Recovery::None},
        {"a growth, then a save put another file at the name",
         [&] {
             growth();
             writeFile(dir / "new.wav", saved);
             fs::rename(dir / "new.wav", target);
         },
         saved, SaveJournal::Recovery::None},
    };
    for (const NoLastingIdentity how : {NoLastingIdentity::NoBirthTime, NoLastingIdentity::InodesPerMount}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(how == NoLastingIdentity::NoBirthTime ? "no birth time" : "inode numbers per mount");
            writeFile(target, oldBytes);
            c.crash();
            vxtest::AsIfMountedAgainWithout(how, journal);
            const Bytes journalBytes = readFile(journal);
            const Bytes left = readFile(target);
            const bool inodeTells = c.renamedOver && how == NoLastingIdentity::NoBirthTime;
            const SaveJournal::Recovery result = inodeTells ? SaveJournal::Recovery::Kept : c.result;
            const SaveJournal::Outcome o = recover();
            EXPECT_EQ(o.result, result);
            EXPECT_TRUE(readFile(target) == (inodeTells ? left : c.expected));
            if (result == SaveJournal::Recovery::Kept) {
                EXPECT_EQ(o.problem, SaveJournal::Problem::Foreign);
                EXPECT_TRUE(readFile(journal) == journalBytes);
            } else {
                EXPECT_FALSE(fs::exists(journal));
            }
            fs::remove(journal);
        }
    }
}

// The format before (VXJRNL03) binds as it did: by the inode, and the birth time where the
// journal and the file both have one, whatever its units say.
TEST_F(Journals, TheFormerFormatsJournalBindsByTheInodeAsBefore)
{
    const auto asFormer = [&] {
        Bytes j = readFile(journal);
        j[7] = '3';
        j[j.size() - 24 + 7] = '3';
        putU64(j, j.size() - 8, sideFileSum(j.data(), std::int64_t(j.size()) - 24));
        writeFile(journal, j);
    };
    for (const bool anotherInode : {false, true}) {
        SCOPED_TRACE(anotherInode ? "another inode number, no birth time" : "the file as it was");
        writeFile(target, oldBytes);
        crashedSave();
        asFormer();
        if (anotherInode) {
            vxtest::detail::RewriteJournalField(journal, vxtest::detail::kBirthSecondsField, 0);
            vxtest::detail::RewriteJournalField(journal, vxtest::detail::kBirthNanosecondsField, 0);
            const std::uint64_t inode = vxtest::detail::JournalField(journal, vxtest::detail::kInodeField);
            vxtest::detail::RewriteJournalField(journal, vxtest::detail::kInodeField, inode ^ 0x5a5a);
        }
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, anotherInode ? SaveJournal::Recovery::Kept : SaveJournal::Recovery::RolledBack);
        EXPECT_TRUE(readFile(target) == (anotherInode ? newBytes : oldBytes));
        fs::remove(journal);
    }
    // Its head knows no file system that numbers inodes per mount.
    writeFile(target, oldBytes);
    crashedSave();
    asFormer();
    vxtest::detail::RewriteJournalField(journal, vxtest::detail::kFlagsField, 8);
    const SaveJournal::Outcome o = recover();
    EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
    EXPECT_EQ(o.problem, SaveJournal::Problem::Damaged);
    EXPECT_TRUE(readFile(target) == newBytes);
}

// The previous format's journals (VXJRNL02) are applied as that version applied them: bound by
// device and inode, a whole rewrite's by those alone.
TEST_F(Journals, APreviousFormatsJournalIsAppliedAsBefore)
{
    const auto previous = [&](bool whole, std::uint64_t deviceChange) {
        struct stat st {};
        EXPECT_EQ(::stat(target.c_str(), &st), 0);
        Bytes j{'V', 'X', 'J', 'R', 'N', 'L', '0', '2'};
        j.resize(64, 0);
        putU64(j, 8, oldBytes.size());
        putU64(j, 16, oldBytes.size());
        putU64(j, 24, whole ? std::uint64_t(-1) : oldBytes.size());
        putU64(j, 32, whole ? 2 : 0);
        putU64(j, 40, 4096);
        putU64(j, 48, std::uint64_t(st.st_dev) ^ deviceChange);
        putU64(j, 56, std::uint64_t(st.st_ino));
        const auto record = [&](std::size_t offset, std::size_t count) {
            const std::size_t at = j.size();
            j.resize(at + 16);
            putU64(j, at, offset);
            putU64(j, at + 8, count);
            for (std::size_t a = offset; a < offset + count;) {
                const std::size_t b = std::min(offset + count, (a / 4096 + 1) * 4096);
                const std::size_t s = j.size();
                j.resize(s + 8);
                putU64(j, s, whole ? 0 : sideFileSum(newBytes.data() + a, std::int64_t(b - a)));
                a = b;
            }
            j.insert(j.end(), oldBytes.begin() + std::ptrdiff_t(offset),
                     oldBytes.begin() + std::ptrdiff_t(offset + count));
        };
        if (whole) {
            record(0, oldBytes.size());
        } else {
            record(0, 4096);
            record(8192, 100);
        }
        const std::uint64_t sum = sideFileSum(j.data(), std::int64_t(j.size()));
        for (const char ch : {'V', 'X', 'J', 'E', 'N', 'D', '0', '2'})
            j.push_back(std::uint8_t(ch));
        const std::size_t at = j.size();
        j.resize(at + 16);
        putU64(j, at, whole ? 1 : 2);
        putU64(j, at + 8, sum);
        return j;
    };
    struct Case {
        const char* name;
        bool whole;
        std::uint64_t deviceChange;
        Bytes file; // what the crash left
        bool applied;
    };
    const Case cases[] = {
        {"a save", false, 0, newBytes, true},
        {"a save, under another device number", false, 0x10001, newBytes, false},
        {"a whole rewrite, any bytes", true, 0, pattern(5000, 99), true},
    };
    const fs::path name = SaveJournal::pathFor(target.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, c.file);
        writeFile(name, previous(c.whole, c.deviceChange));
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, c.applied ? SaveJournal::Recovery::RolledBack : SaveJournal::Recovery::Kept);
        EXPECT_EQ(readFile(target), c.applied ? oldBytes : c.file);
        EXPECT_EQ(fs::exists(name), !c.applied);
        fs::remove(name);
    }
}

// The previous format's journals: a sealed one is kept (it may hold the only old bytes of a torn
// file, which this version cannot check it against); one never sealed had not let its save
// touch the file, and goes.
TEST_F(Journals, AnOlderVersionsSealedJournalIsKept)
{
    const fs::path name = SaveJournal::pathFor(target.string());
    Bytes sealed{'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
    const auto put = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            sealed.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(oldBytes.size());
    put(8192); // one record: offset, count, the old bytes
    put(100);
    sealed.insert(sealed.end(), oldBytes.begin() + 8192, oldBytes.begin() + 8292);
    const Bytes unsealed = sealed;
    for (const char c : {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'})
        sealed.push_back(std::uint8_t(c));
    put(1);
    put(0x0123456789ABCDEFULL);
    writeFile(target, newBytes);
    writeFile(name, sealed);
    SaveJournal::Outcome o = recover();
    EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
    EXPECT_EQ(o.problem, SaveJournal::Problem::OlderVersion);
    EXPECT_EQ(o.journal, name);
    EXPECT_EQ(readFile(target), newBytes);
    EXPECT_EQ(readFile(name), sealed);

    writeFile(name, unsealed);
    o = recover();
    EXPECT_EQ(o.result, SaveJournal::Recovery::Discarded);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(readFile(target), newBytes);
}

// Journals whose end mark and sum are right but whose contents are not: checked whole before
// one byte of the file changes.
TEST_F(Journals, ACraftedJournalChangesNothing)
{
    crashedSave();
    const Bytes good = readFile(journal);
    const std::size_t rec1 = 80, rec2 = rec1 + 16 + 8 + 4096, body = good.size() - 24;
    ASSERT_EQ(rec2 + 16 + 8 + 100, body);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> craft;
        bool resum = true; // the sum made right again
    };
    const Case cases[] = {
        {"old size 0", [](Bytes& j) { putU64(j, 8, 0); }},
        {"old size of a terabyte", [](Bytes& j) { putU64(j, 8, std::uint64_t(1) << 40); }},
        {"old size below a record", [&](Bytes& j) { putU64(j, 8, 8192 + 50); }},
        {"final size 0", [](Bytes& j) { putU64(j, 24, 0); }},
        {"offset past the end", [&](Bytes& j) { putU64(j, rec2, oldBytes.size() + 10); }},
        {"overlapping records", [&](Bytes& j) { putU64(j, rec2, 4000); }},
        {"negative offset after a good record", [&](Bytes& j) { putU64(j, rec2, std::uint64_t(-8192)); }},
        {"count past the journal", [&](Bytes& j) { putU64(j, rec2 + 8, 5000); }},
        {"count 0", [&](Bytes& j) { putU64(j, rec2 + 8, 0); }},
        {"no record of the header", [&](Bytes& j) { putU64(j, rec1, 4096); }},
        {"record count too high", [&](Bytes& j) { putU64(j, body + 8, 3); }},
        {"record count too low", [&](Bytes& j) { putU64(j, body + 8, 1); }},
        {"another unit size", [](Bytes& j) { putU64(j, 40, 512); }},
        {"unknown flags", [](Bytes& j) { putU64(j, 32, 16); }},
        {"a whole rewrite that is a growth", [](Bytes& j) { putU64(j, 32, 5); }},
        {"the previous format's rewrite without new bytes", [](Bytes& j) { putU64(j, 32, 2); }},
        {"a byte of the old contents changed", [&](Bytes& j) { j[rec2 + 24 + 3] ^= 1; }, false},
        {"sum wrong", [&](Bytes& j) { j[body + 16] ^= 1; }, false},
        {"a cut tail without its bytes", [&](Bytes& j) { putU64(j, 24, 8192 + 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes crafted = good;
        c.craft(crafted);
        if (c.resum)
            putU64(crafted, body + 16, sideFileSum(crafted.data(), std::int64_t(body)));
        writeFile(journal, crafted);
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
        EXPECT_EQ(o.problem, SaveJournal::Problem::Damaged);
        EXPECT_EQ(readFile(target), newBytes) << "not one byte changed";
        EXPECT_EQ(readFile(journal), crafted) << "the journal stays";
    }
    // The journal as written still works.
    writeFile(journal, good);
    EXPECT_EQ(recover().result, SaveJournal::Recovery::RolledBack);
    EXPECT_EQ(readFile(target), oldBytes);
}

// A growth's journal cuts the grown file back; once a save put a new file at the name, it has
// nothing left to undo and goes without touching that file.
TEST_F(Journals, AGrowthsJournalCutsBackOnlyTheFileThatGrew)
{
    const auto grow = [&] {
        writeFile(target, oldBytes);
        File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
        const std::int64_t size = std::int64_t(oldBytes.size());
        SaveJournal j(f, size, size, SaveJournal::Kind::Growth);
        j.keep(0, 4096, nullptr);
        j.seal();
        j.leave();
        f.setSize(size + 50000);
        return j.path();
    };
    fs::path growth = grow();
    EXPECT_EQ(recover().result, SaveJournal::Recovery::None) << "no save to report";
    EXPECT_EQ(readFile(target), oldBytes);
    EXPECT_FALSE(fs::exists(growth));

    growth = grow();
    const Bytes saved = pattern(20000, 5);
    writeFile(dir / "new.wav", saved);
    fs::rename(dir / "new.wav", target);
    recover();
    EXPECT_EQ(readFile(target), saved);
    EXPECT_FALSE(fs::exists(growth));
}

TEST_F(Journals, OnlyAJournalWithoutItsEndMarkIsDiscarded)
{
    crashedSave();
    Bytes cut = readFile(journal);
    cut.erase(cut.end() - 10, cut.end()); // the end mark never reached the disk
    writeFile(journal, cut);
    const SaveJournal::Outcome o = recover();
    EXPECT_EQ(o.result, SaveJournal::Recovery::Discarded);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(readFile(target), newBytes);
}

TEST_F(Journals, AJournalThatCannotBeReadNowIsKept)
{
    crashedSave();
    const Bytes bytes = readFile(journal);
    fs::permissions(journal, fs::perms::none);
    {
        WithoutFileOverride user;
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
        EXPECT_EQ(o.problem, SaveJournal::Problem::Unreadable);
        EXPECT_EQ(o.error, EACCES);
    }
    fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(journal), bytes);
    EXPECT_EQ(readFile(target), newBytes);
    // Readable again: the rollback happens.
    EXPECT_EQ(recover().result, SaveJournal::Recovery::RolledBack);
    EXPECT_EQ(readFile(target), oldBytes);
}

// A FIFO, a folder or a link where a journal goes: recovery neither hangs nor follows it, and a
// save neither writes through it nor replaces it.
TEST_F(Journals, WhatIsNoJournalFileOfOursAtItsNameIsLeftAlone)
{
    const fs::path name = SaveJournal::pathFor(target.string());
    const fs::path victim = dir / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(name); }},
        {"link to a file", [&] { fs::create_symlink(victim, name); }},
        {"dangling link", [&] { fs::create_symlink(dir / "nowhere", name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(victim, Bytes(10, 0x42));
        c.plant();
        const SaveJournal::Outcome o = recover();
        EXPECT_EQ(o.result, SaveJournal::Recovery::Kept);
        EXPECT_EQ(o.problem, SaveJournal::Problem::NotOurs);
        {
            File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            try {
                SaveJournal j(f, std::int64_t(oldBytes.size()), std::int64_t(oldBytes.size()));
                ADD_FAILURE() << "a journal was started";
            } catch (const SystemError& e) {
                EXPECT_EQ(e.code().value(), EEXIST);
                EXPECT_EQ(std::string(e.what()).find(target.string()), 0u);
            }
        }
        EXPECT_EQ(readFile(victim), Bytes(10, 0x42));
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        EXPECT_EQ(readFile(target), oldBytes);
        EXPECT_TRUE(fs::exists(fs::symlink_status(name)));
        fs::remove_all(name);
    }
}

TEST_F(Journals, SideFilesCarryTheTargetsModeFromTheStart)
{
    const mode_t mask = ::umask(0); // whatever the umask, the target's mode
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        ::chmod(target.c_str(), mode);
        {
            File f = File::open(target.string(), AccessRead, ShareRead, Disposition::OpenExisting);
            SaveJournal j(f, std::int64_t(oldBytes.size()), std::int64_t(oldBytes.size()));
            EXPECT_EQ(modeOf(j.path()), mode);
        }
        // Named at once, or only when placed: the mode is there from the start.
        fs::path part;
        File p = createPartFile(target, mode, part);
        struct stat st {};
        ASSERT_EQ(::fstat(p.fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (!part.empty()) {
            EXPECT_EQ(modeOf(part), mode);
            EXPECT_EQ(part.parent_path(), dir);
        }
        p.close();
        if (!part.empty())
            fs::remove(part);
    }
    ::umask(mask);
}

// A save refused because the disk is full leaves no journal behind.
TEST_F(Journals, AJournalThatCannotBeStartedLeavesNothing)
{
    const fs::path name = SaveJournal::pathFor(target.string());
    const auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10}; // no file may grow past 10 bytes: EFBIG, as a full disk
        ::setrlimit(RLIMIT_FSIZE, &limit);
        File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
        int err = 0;
        try {
            SaveJournal j(f, std::int64_t(oldBytes.size()), std::int64_t(oldBytes.size()));
        } catch (const SystemError& e) {
            err = e.code().value();
        }
        return err == EFBIG && !fs::exists(fs::symlink_status(name)) ? 0 : 1;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
}

// Whether a journal binds by the inode is settled at its start, from its file's file system:
// FAT, exFAT and user-space file systems number inodes anew at each mount, and the journal of a
// save there, as of a whole rewrite, says so among its flags; where inode numbers last it does
// not. A file system that cannot be told starts no journal.
TEST_F(Journals, AJournalSaysSoWhereItsFileSystemNumbersInodesAtEachMount)
{
    class OfType : public SystemInfo {
    public:
        int fileSystemType(int, std::uint64_t& t) const override
        {
            t = type;
            return error;
        }
        std::uint64_t type = 0;
        int error = 0;
    } fileSystem;
    const ScopedSystemInfo installed(&fileSystem);
    struct Road {
        const char* name;
        std::uint64_t type; // statfs's f_type
        bool loose;
    };
    const Road roads[] = {
        {"FAT", 0x4d44, true},   {"exFAT", 0x2011BAB0, true},  {"FUSE", 0x65735546, true},
        {"ext4", 0xEF53, false}, {"tmpfs", 0x01021994, false}, {"btrfs", 0x9123683E, false},
        {"NFS", 0x6969, false},  {"XFS", 0x58465342, false},
    };
    using vxtest::detail::kLooseInodeFlag;
    for (const Road& road : roads) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(road.name);
            SCOPED_TRACE(whole ? "a whole rewrite" : "a save");
            fileSystem.type = road.type;
            writeFile(target, oldBytes);
            {
                File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
                std::unique_ptr<SaveJournal> j =
                    whole ? std::make_unique<SaveJournal>(f, NewBytes{{newBytes.data(), std::int64_t(newBytes.size())}})
                          : std::make_unique<SaveJournal>(f, std::int64_t(oldBytes.size()),
                                                          std::int64_t(newBytes.size()));
                if (!whole)
                    j->keep(0, 4096, newBytes.data());
                j->seal();
                j->leave();
                journal = j->path();
            }
            const std::uint64_t flags = vxtest::detail::JournalField(journal, vxtest::detail::kFlagsField);
            EXPECT_EQ(flags & kLooseInodeFlag, road.loose ? kLooseInodeFlag : 0) << "flags " << flags;
            fs::remove(journal);
        }
    }
    fileSystem.error = EIO;
    File f = File::open(target.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
    int err = 0;
    try {
        SaveJournal j(f, std::int64_t(oldBytes.size()), std::int64_t(newBytes.size()));
    } catch (const SystemError& e) {
        err = e.code().value();
    }
    EXPECT_EQ(err, EIO);
    EXPECT_FALSE(fs::exists(fs::symlink_status(SaveJournal::pathFor(target.string()))));
}

// On a real exFAT disk, a memory card's file system, mounted through FUSE: the journal beside a
// recording says that inodes are numbered at each mount, and once the card was taken out and put
// back, the recording under another inode number, a killed save is still undone.
TEST_F(Journals, AKilledSaveOnARealExfatDiskIsUndoneAfterTheDiskCameBack)
{
    vxtest::ExfatDisk card(dir);
    if (!card.mounted())
        GTEST_SKIP() << "no exFAT disk here: " << card.why();
    target = card.root() / "rec.wav";
    writeFile(target, oldBytes);
    crashedSave();
    ASSERT_EQ(journal.parent_path(), card.root());
    EXPECT_EQ(vxtest::detail::JournalField(journal, vxtest::detail::kFlagsField) & vxtest::detail::kLooseInodeFlag,
              vxtest::detail::kLooseInodeFlag);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ASSERT_TRUE(card.mountAgain()) << card.why();
    // Looked up in another order than they were made, the files get each other's numbers.
    ASSERT_TRUE(fs::exists(journal));
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the card gave the recording its number again";
    const SaveJournal::Outcome o = recover();
    EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
    EXPECT_TRUE(readFile(target) == oldBytes);
    EXPECT_FALSE(fs::exists(journal));
}

// In a folder that takes no new files the journal goes to the user's private cache folder,
// never to a folder someone else can enter or has put a link in place of.
TEST_F(Journals, AJournalOutsideTheFolderGoesOnlyToAPrivateFolder)
{
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    const fs::path inLocked = locked / "rec.wav";
    writeFile(inLocked, oldBytes);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path cache = dir / "cache";
    WithoutFileOverride user;

    const fs::path p = SaveJournal::pathFor(inLocked.string());
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.parent_path(), cache / "vexaphone" / "journals");
    EXPECT_EQ(modeOf(cache / "vexaphone") & 077, 0u);
    EXPECT_EQ(modeOf(p.parent_path()) & 077, 0u);

    // A link planted in place of the program's folder is not followed.
    fs::remove_all(cache / "vexaphone");
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_symlink(elsewhere, cache / "vexaphone");
    const fs::path q = SaveJournal::pathFor(inLocked.string());
    EXPECT_EQ(q.parent_path(), dir / "home" / ".cache" / "vexaphone" / "journals") << "the next private place";
    EXPECT_FALSE(fs::exists(elsewhere / "journals"));

    // No private place at all: no journal place either, rather than a shared one.
    fs::remove_all(dir / "home" / ".cache" / "vexaphone");
    fs::create_symlink(elsewhere, dir / "home" / ".cache" / "vexaphone");
    EXPECT_TRUE(SaveJournal::pathFor(inLocked.string()).empty());
    EXPECT_FALSE(fs::exists(elsewhere / "journals"));
}

// A journal in the private folder (the recording's folder takes no new files) is found wherever
// its file now lives: the disk came back at another mount point, or the folder was renamed. The
// journals made for files of the name at other paths are bound as any; one that does not bind is
// left as it is, unreported, for its own file. The previous version's names, from the full path
// alone, are still found at that path.
TEST_F(Journals, AJournalInThePrivateFolderIsFoundWhereverItsFileNowLives)
{
    const fs::path journals = dir / "cache" / "vexaphone" / "journals";
    const fs::path mounted = dir / "media" / "STICK" / "takes";
    const fs::path again = dir / "media" / "STICK1" / "takes"; // the same disk, mounted again
    const fs::path other = dir / "other" / "takes";
    // A save into `file` in a folder that takes no new files, killed once written.
    const auto killedSave = [&](const fs::path& file, const Bytes& before, const Bytes& after) {
        fs::create_directories(file.parent_path());
        writeFile(file, before);
        fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        fs::path made;
        {
            WithoutFileOverride user;
            File f = File::open(file.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
            SaveJournal j(f, std::int64_t(before.size()), std::int64_t(after.size()));
            j.keep(0, 4096, after.data());
            j.keep(8192, 100, after.data() + 8192);
            j.seal();
            EXPECT_EQ(f.writeAt(0, after.data(), std::int64_t(after.size())), 0);
            j.leave();
            made = j.path();
        }
        EXPECT_EQ(made.parent_path(), journals);
        return made;
    };
    const auto open = [](const fs::path& file, bool recover) {
        File f = File::open(file.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
        return recover ? SaveJournal::recover(f, file.string()) : SaveJournal::inspect(f, file.string());
    };
    const fs::path recording = mounted / "rec.wav";
    const fs::path moved = again / "rec.wav";

    // Another recording of the name, its save killed too: its journal is no concern of this one.
    const Bytes otherOld = pattern(oldBytes.size(), 40);
    Bytes otherNew = otherOld;
    for (std::size_t i = 8192; i < 8192 + 100; ++i)
        otherNew[i] = std::uint8_t(~otherNew[i]);
    const fs::path otherJournal = killedSave(other / "rec.wav", otherOld, otherNew);
    const Bytes otherJournalBytes = readFile(otherJournal);

    journal = killedSave(recording, oldBytes, newBytes);
    fs::permissions(mounted, fs::perms::owner_all);
    fs::create_directories(again.parent_path());
    fs::rename(mounted, again);
    EXPECT_TRUE(SaveJournal::pending(moved.string()));
    SaveJournal::Outcome o = open(moved, false);
    EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack) << "what the opening will do";
    EXPECT_EQ(o.journal, journal);
    EXPECT_TRUE(readFile(moved) == newBytes) << "a look writes nothing";
    o = open(moved, true);
    EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
    EXPECT_EQ(o.journal, journal);
    EXPECT_TRUE(readFile(moved) == oldBytes);
    EXPECT_FALSE(fs::exists(journal));

    // The other recording's journal: not this file's, whatever the opening of this one does.
    EXPECT_FALSE(SaveJournal::pending(moved.string()));
    EXPECT_EQ(open(moved, true).result, SaveJournal::Recovery::None);
    EXPECT_TRUE(readFile(moved) == oldBytes);
    EXPECT_TRUE(readFile(otherJournal) == otherJournalBytes);
    // A journal of the name that is damaged, or was never sealed, is left for its own file too.
    for (const std::size_t cut : {std::size_t(30), std::size_t(10)}) {
        Bytes spoilt = otherJournalBytes;
        spoilt[spoilt.size() - cut] ^= 1; // the sum, or the end mark
        writeFile(otherJournal, spoilt);
        EXPECT_FALSE(SaveJournal::pending(moved.string()));
        EXPECT_EQ(open(moved, true).result, SaveJournal::Recovery::None);
        EXPECT_TRUE(readFile(otherJournal) == spoilt);
    }
    writeFile(otherJournal, otherJournalBytes);
    // A copy of the other recording as its save left it, on a disk that keeps files' identities:
    // that journal, written where inode numbers change at each mount, binds by its units alone,
    // which fit a copy as well; it stays for the recording.
    const fs::path copy = dir / "copies" / "rec.wav";
    fs::create_directories(copy.parent_path());
    writeFile(copy, readFile(other / "rec.wav"));
    vxtest::AsIfMountedAgainWithout(NoLastingIdentity::InodesPerMount, otherJournal);
    const Bytes looseJournalBytes = readFile(otherJournal);
    EXPECT_FALSE(SaveJournal::pending(copy.string()));
    EXPECT_EQ(open(copy, true).result, SaveJournal::Recovery::None);
    EXPECT_TRUE(readFile(copy) == otherNew);
    EXPECT_TRUE(readFile(otherJournal) == looseJournalBytes);
    writeFile(otherJournal, otherJournalBytes);
    // It still undoes its own file's save.
    fs::permissions(other, fs::perms::owner_all);
    EXPECT_EQ(open(other / "rec.wav", true).result, SaveJournal::Recovery::RolledBack);
    EXPECT_TRUE(readFile(other / "rec.wav") == otherOld);
    EXPECT_FALSE(fs::exists(otherJournal));

    // The previous version's name: made from the full path alone.
    fs::permissions(again, fs::perms::owner_all);
    writeFile(moved, oldBytes);
    journal = killedSave(moved, oldBytes, newBytes);
    const std::string full = moved.lexically_normal().string();
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.vx-journal",
                  static_cast<unsigned long long>(sideFileSum(full.data(), std::int64_t(full.size()))));
    fs::rename(journal, journals / name);
    EXPECT_TRUE(SaveJournal::pending(moved.string()));
    o = open(moved, true);
    EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
    EXPECT_EQ(o.journal, journals / name);
    EXPECT_TRUE(readFile(moved) == oldBytes);
    EXPECT_TRUE(fs::is_empty(journals));
    fs::permissions(again, fs::perms::owner_all);
}

// Two copies of a take, of one name in two folders that take no new files (their journals go to
// the private folder), on a disk that numbers inodes at each mount. The save of copy A is killed
// once it wrote, and the disk comes back at another mount point: A's journal, made for a file at
// another path, binds there by its units alone, and the old bytes of copy B fit them as well. B
// shows nothing of that save, though: whichever copy is opened first, B is left as it is, and
// A's journal stays for A, which it undoes. On a disk that keeps inode numbers (a seam marks the
// journal as made where they change) B is another file anyway.
TEST_F(Journals, AJournalMadeWhereInodesAreNumberedPerMountUndoesOnlyTheCopyItsSaveWrote)
{
    const fs::path journals = dir / "cache" / "vexaphone" / "journals";
    const std::int64_t size = std::int64_t(oldBytes.size());
    // Cut short in the third unit: the header unit new, the rest of the save's bytes half there.
    Bytes torn = newBytes;
    std::copy_n(oldBytes.begin() + 8192 + 50, 50, torn.begin() + 8192 + 50);
    const auto open = [](const fs::path& file, bool recover) {
        File f = File::open(file.string(), AccessReadWrite, ShareRead, Disposition::OpenExisting);
        return recover ? SaveJournal::recover(f, file.string()) : SaveJournal::inspect(f, file.string());
    };
    for (const bool stick : {true, false}) {
        const char* road = stick ? "exFAT through FUSE, mounted again elsewhere" : "a disk that keeps inode numbers";
        SCOPED_TRACE(road);
        std::optional<vxtest::ExfatDisk> disk;
        if (stick) {
            fs::create_directories(dir / "stick");
            disk.emplace(dir / "stick", "dmask=0222,fmask=0");
        }
        const fs::path before = stick ? dir / "STICK" : dir / "disk";
        const fs::path after = stick ? dir / "STICK1" : before;
        for (const bool copyBFirst : {true, false}) {
            SCOPED_TRACE(copyBFirst ? "copy B opened first" : "copy A opened first");
            if (disk && !disk->mountAt(before)) {
                vxtest::SkipRoad(road, disk->why().c_str());
                break;
            }
            // The disk's folders are read-only as mounted; elsewhere they are made so.
            for (const char* copy : {"A", "B"}) {
                fs::create_directories(before / copy);
                if (!stick)
                    fs::permissions(before / copy, fs::perms::owner_all);
                writeFile(before / copy / "take.wav", oldBytes);
                if (!stick)
                    fs::permissions(before / copy, fs::perms::owner_read | fs::perms::owner_exec);
            }
            {
                WithoutFileOverride user;
                File f = File::open((before / "A" / "take.wav").string(), AccessReadWrite, ShareRead,
                                    Disposition::OpenExisting);
                SaveJournal j(f, size, size);
                j.keep(0, 4096, newBytes.data());
                j.keep(8192, 100, newBytes.data() + 8192);
                j.seal();
                ASSERT_EQ(f.writeAt(0, torn.data(), size), 0);
                j.leave();
                journal = j.path();
            }
            ASSERT_EQ(journal.parent_path(), journals);
            const bool loose = (vxtest::detail::JournalField(journal, vxtest::detail::kFlagsField) &
                                vxtest::detail::kLooseInodeFlag) != 0;
            EXPECT_EQ(loose, stick) << "what the journal's head says of the disk";
            if (disk)
                ASSERT_TRUE(disk->mountAt(after)) << disk->why();
            else
                vxtest::AsIfMountedAgainWithout(NoLastingIdentity::InodesPerMount, journal);
            const fs::path a = after / "A" / "take.wav", b = after / "B" / "take.wav";
            ASSERT_TRUE(readFile(a) == torn);
            const Bytes journalBytes = readFile(journal);
            const auto openB = [&] {
                SCOPED_TRACE("copy B");
                EXPECT_FALSE(SaveJournal::pending(b.string()));
                EXPECT_EQ(open(b, false).result, SaveJournal::Recovery::None);
                EXPECT_EQ(open(b, true).result, SaveJournal::Recovery::None);
                EXPECT_TRUE(readFile(b) == oldBytes);
            };
            const auto openA = [&] {
                SCOPED_TRACE("copy A");
                EXPECT_TRUE(SaveJournal::pending(a.string()));
                SaveJournal::Outcome o = open(a, false);
                EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
                EXPECT_EQ(o.journal, journal);
                o = open(a, true);
                EXPECT_EQ(o.result, SaveJournal::Recovery::RolledBack);
                EXPECT_EQ(o.journal, journal);
                EXPECT_TRUE(readFile(a) == oldBytes);
                EXPECT_FALSE(fs::exists(journal));
            };
            if (copyBFirst) {
                openB();
                EXPECT_TRUE(fs::exists(journal) && readFile(journal) == journalBytes) << "A's journal stays for A";
                openA();
            } else {
                openA();
                openB();
            }
            fs::remove(journal);
            if (!stick)
                for (const char* copy : {"A", "B"})
                    fs::permissions(before / copy, fs::perms::owner_all);
        }
    }
}

TEST_F(Journals, OnlyPartFilesOfOursAreTakenForLeftovers)
{
    const auto marked = [](std::size_t extra) {
        Bytes b(kPartMark, kPartMark + sizeof kPartMark);
        b.insert(b.end(), extra, std::uint8_t(0x5A));
        return b;
    };
    writeFile(dir / "rec.wav.part123456", marked(5000)); // ours: goes
    writeFile(dir / "rec.wav.part000042", marked(0)); // ours: goes
    Bytes wave = {'R', 'I', 'F', 'F', 92, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wave.resize(100, 0);
    writeFile(dir / "rec.wav.part333333", wave); // a whole wave file without the mark: the user's, stays
    writeFile(dir / "rec.wav.part555555", wave); // killed just before its rename: the mark among its attributes
    struct stat st {};
    ASSERT_EQ(::stat((dir / "rec.wav.part555555").c_str(), &st), 0);
    const std::string inode = std::to_string(st.st_ino);
    const bool attributes = ::setxattr((dir / "rec.wav.part555555").c_str(), "user.vexaphone.part", inode.data(),
                                       inode.size(), 0) == 0;
    wave.push_back(0);
    writeFile(dir / "rec.wav.part444444", wave); // not what its header says: stays
    writeFile(dir / "rec.wav.part654321", pattern(5000, 3)); // no mark: stays
    writeFile(dir / "rec.wav.part12345", marked(10)); // another pattern: stays
    writeFile(dir / "other.wav.part123456", marked(10)); // another recording's: stays
    writeFile(dir / "victim", marked(10));
    fs::create_symlink(dir / "victim", dir / "rec.wav.part111111"); // a link: stays, and its target
    fs::create_directory(dir / "rec.wav.part222222");
    EXPECT_EQ(removeStrayParts(target), attributes ? 3 : 2);
    EXPECT_EQ(fs::exists(dir / "rec.wav.part555555"), !attributes);
    EXPECT_FALSE(fs::exists(dir / "rec.wav.part123456"));
    EXPECT_FALSE(fs::exists(dir / "rec.wav.part000042"));
    for (const char* kept : {"rec.wav.part333333", "rec.wav.part654321", "rec.wav.part444444", "rec.wav.part12345", "other.wav.part123456",
                             "victim", "rec.wav.part111111", "rec.wav.part222222"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
}

// The guard the read-only cases stand on: inside it a folder without write permission refuses a
// new file; after it the process has its own rights back.
TEST(WithoutFileOverride, FolderPermissionsHoldForItsScopeOnly)
{
    const bool overridden = !WithoutFileOverride::FolderPermissionsHold();
    {
        WithoutFileOverride user;
        EXPECT_TRUE(WithoutFileOverride::FolderPermissionsHold());
    }
    EXPECT_EQ(!WithoutFileOverride::FolderPermissionsHold(), overridden);
}
