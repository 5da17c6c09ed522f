// Saves that another program's writes overlap, and changes that write nothing. Another program
// (a forked child: the document's watch tells its writes from the document's own) rewrites, writes
// or cuts the file in the middle of a save: the save stops before writing over it again, is not
// done, keeps the edits unsaved, and the change is then reported as any outside change. A change
// of mode or owner alone is no change of the recording.
//
// Runs with ASAN_OPTIONS=handle_sigbus=0, so that a page lost under a view reaches the
// document's own fault guard and not the sanitizer's.

#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/tests/document_file_fixture.h"
#include "engine/tests/wave_fixture.h"
#include "platform/replacing_file.h"
#include "platform/stream.h"
#include "platform/tests/other_program.h"
#include "platform/write_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vx;
using vxtest::ReadFile;
using vxtest::WaveBytes;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Where the file system keeps whole seconds, a change made within the second of the file's last
// one leaves its times as they were; where nothing but the times can tell it (this process's own
// write, no watch at all), the change is made once the next second has begun.
void IntoTheNextSecondOf(const std::string& p)
{
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0)
        return;
    timespec now {};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && now.tv_sec <= st.st_ctim.tv_sec)
        ::usleep(10000);
}

class SaveOverlap : public vxtest::DocumentFileTest {
protected:
    // The document's own fanotify watch is what tells the writers apart here.
    bool watched()
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && plat::WriteWatch(fd).watching();
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    // The frames smallEdit() wrote, in a whole wave file of the document.
    static Bytes editedPart(const Bytes& file) { return Bytes(file.begin() + 44 + 40000, file.begin() + 44 + 46000); }
    // Most of the data deleted: the road beside the file, renamed over it.
    void largeEdit()
    {
        select(100, 30000);
        ASSERT_TRUE(doc->EditSelection(nullptr, 0));
    }
    // Save must stop with "FileWrittenDuringSave" and leave the edits unsaved.
    void expectOverlappedSave()
    {
        const int modified = window.modified;
        ASSERT_GT(modified, 0);
        const Bytes edited = documentFile();
        try {
            doc->Save();
            ADD_FAILURE() << "the save reported itself done";
        } catch (const EWaveErr& e) {
            EXPECT_EQ(std::string(e.what()), "FileWrittenDuringSave\n" + path);
        }
        EXPECT_TRUE(doc->LastSaveOverlapped());
        EXPECT_FALSE(doc->LastSaveCompleted());
        EXPECT_EQ(window.modified, modified);
        EXPECT_EQ(editedPart(documentFile()), editedPart(edited)) << "the edits are kept";
        // Nothing left that a later opening would apply to the other program's file, no part file.
        EXPECT_FALSE(plat::SaveJournal::pending(path));
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(entry.path().filename(), "doc.wav") << entry.path();
    }
    // The other program's change is reported as any outside change, once; the next save asks
    // before it writes the document's recording there as a new file.
    void expectReportedAndSavedOnAsking()
    {
        const Bytes edited = documentFile();
        EXPECT_TRUE(doc->CheckOutsideChange());
        EXPECT_TRUE(doc->ContentsChangedOutside());
        EXPECT_FALSE(doc->CheckOutsideChange()) << "told once";
        window.answers.push_back(true);
        doc->Save();
        ASSERT_EQ(window.asked.size(), 1u);
        EXPECT_EQ(window.asked[0], "FileChangedBeforeSave\n" + path);
        EXPECT_EQ(window.modified, 0);
        // What the document showed: its edits, the rest as the other program left the file.
        const Bytes shown = documentFile();
        EXPECT_EQ(ReadFile(path), shown);
        EXPECT_EQ(editedPart(shown), editedPart(edited));
    }
};

// In place (a few pages under the journal): the other program acts right after the save's first
// piece, before the header pages are written.
TEST_F(SaveOverlap, AnotherProgramsWriteDuringAnInPlaceSaveStopsItUndone)
{
    struct Case {
        const char* what;
        std::function<bool(const std::string&, const Bytes&)> act;
        bool fileIsOthers; // the file is then exactly what the other program wrote
    };
    const std::vector<Case> cases = {
        {"rewritten (cat other.wav > doc.wav)",
         [](const std::string& p, const Bytes& other) { return vxtest::OtherProgramWrites(p, 0, other, true); }, true},
        {"written over in place",
         [](const std::string& p, const Bytes&) { return vxtest::OtherProgramWrites(p, 60000, Bytes(8192, 0x5A)); },
         false},
        {"cut", [](const std::string& p, const Bytes&) { return vxtest::OtherProgramCuts(p, 50000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(40000);
        if (!watched())
            GTEST_SKIP() << "no fanotify watch here: the save can tell only a change of length (see OtherWriterSeen)";
        open();
        smallEdit();
        const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 30000, 2, 991));
        int pieces = 0;
        bool acted = false;
        doc->SaverPieceHook = [&] {
            if (pieces++ == 0)
                acted = c.act(path, other);
        };
        expectOverlappedSave();
        doc->SaverPieceHook = nullptr;
        ASSERT_TRUE(acted);
        EXPECT_FALSE(doc->LastSaveWroteBeside());
        EXPECT_EQ(pieces, 1) << "nothing written after the other program's change";
        const Bytes onDisk = ReadFile(path);
        if (c.fileIsOthers)
            EXPECT_EQ(onDisk, other) << "the other program's file, not cut nor headed by the save";
        else
            // The save's header never reached the file: its sizes are the old file's.
            EXPECT_EQ(Bytes(onDisk.begin(), onDisk.begin() + 44),
                      Bytes(originalFile.begin(), originalFile.begin() + 44));
        expectReportedAndSavedOnAsking();
        doc.reset();
    }
}

// Another program cuts the file while the in-place save is still keeping its old bytes: the
// journal cannot read them, and the save says why it failed, not only that reading failed.
// Nothing of the save was written. The kernel reports a cut of a large file only once its pages
// are gone, milliseconds after the shorter length shows: a cut not reported yet (here: one made
// from this process, which the watch takes for the document's own) is seen by the length.
TEST_F(SaveOverlap, AnotherProgramsCutWhileTheJournalIsKeptIsToldAsSuch)
{
    using Step = tFileSpeechEdit::SaveStep;
    using Cut = bool (*)(const std::string&, std::int64_t);
    const Cut byAnotherProgram = [](const std::string& p, std::int64_t n) { return vxtest::OtherProgramCuts(p, n); };
    const Cut notReportedYet = [](const std::string& p, std::int64_t n) { return ::truncate(p.c_str(), off_t(n)) == 0; };
    const struct {
        const char* who;
        Cut cut;
        SampleIndex left;
    } cases[] = {
        {"another program, to nothing", byAnotherProgram, 0},
        {"another program, to 20000 bytes", byAnotherProgram, 20000},
        {"not reported yet, to nothing", notReportedYet, 0},
        {"not reported yet, to 20000 bytes", notReportedYet, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const SampleIndex left = c.left;
        write(40000);
        if (!watched())
            GTEST_SKIP() << "no fanotify watch here";
        open();
        smallEdit();
        bool acted = false;
        doc->SaveFaultHook = [&](Step step, int) {
            if (step == Step::JournalStarted)
                acted = c.cut(path, left);
            return 0;
        };
        expectOverlappedSave();
        doc->SaveFaultHook = nullptr;
        ASSERT_TRUE(acted);
        EXPECT_EQ(ReadFile(path), Bytes(originalFile.begin(), originalFile.begin() + left));
        EXPECT_TRUE(doc->CheckOutsideChange());
        EXPECT_TRUE(doc->ContentsChangedOutside());
        doc.reset();
    }
}

// Beside (most of the file written anew, renamed over it): another program's write of the old
// file during it keeps the new file from taking its place.
TEST_F(SaveOverlap, AnotherProgramsWriteDuringASaveBesideKeepsTheNewFileOut)
{
    write(80000);
    if (!watched())
        GTEST_SKIP() << "no fanotify watch here";
    open();
    largeEdit();
    bool acted = false;
    doc->SaverPieceHook = [&] {
        if (!acted)
            acted = vxtest::OtherProgramWrites(path, 30000, Bytes(4096, 0x33));
    };
    expectOverlappedSave();
    doc->SaverPieceHook = nullptr;
    ASSERT_TRUE(acted);
    EXPECT_TRUE(doc->LastSaveWroteBeside());
    Bytes expected = originalFile;
    std::fill(expected.begin() + 30000, expected.begin() + 34096, std::uint8_t(0x33));
    EXPECT_EQ(ReadFile(path), expected) << "the old file with the other program's write, nothing of the save";
    EXPECT_TRUE(doc->CheckOutsideChange());
    EXPECT_TRUE(doc->ContentsChangedOutside());
}

// Another program that saves the usual atomic way (a new file renamed over the name) at the last
// step before the save's own rename: its file stays at the name, the save is not done, the edits
// stay unsaved, and the change is told as any replacement.
TEST_F(SaveOverlap, AnotherProgramsRenameOverTheFileBeforeASaveBesideKeepsTheirFile)
{
    using Step = tFileSpeechEdit::SaveStep;
    write(80000);
    open();
    largeEdit();
    const Bytes theirs = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 30000, 2, 4242));
    bool acted = false;
    doc->SaveFaultHook = [&](Step step, int) {
        if (step == Step::BeforeRename)
            acted = vxtest::OtherProgramSavesOver(path, theirs);
        return 0;
    };
    expectOverlappedSave();
    doc->SaveFaultHook = nullptr;
    ASSERT_TRUE(acted);
    EXPECT_TRUE(doc->LastSaveWroteBeside());
    EXPECT_EQ(ReadFile(path), theirs) << "the other program's file, not the save's";
    EXPECT_TRUE(doc->CheckOutsideChange());
    // The next save asks before it puts the document's recording over the file now at the name.
    window.answers.push_back(true);
    doc->Save();
    ASSERT_EQ(window.asked.size(), 1u);
    EXPECT_EQ(window.modified, 0);
    EXPECT_EQ(ReadFile(path), documentFile());
}

// A new file put at a name is put only over the file it was meant to replace: another program's
// file renamed there first, or made where nothing was, stays, and the new file goes.
TEST_F(SaveOverlap, ANewFileIsNeverPutOverAnotherProgramsFileAtItsName)
{
    const Bytes ours = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 5000, 2, 1));
    const Bytes theirs = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 7000, 2, 2));
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an existing file" : "where nothing was");
        const std::string target = dir.file(existed ? "replaced.wav" : "new.wav");
        if (existed)
            vxtest::WriteFile(target, Bytes(1000, 0x11));
        {
            plat::ReplacingFile out(target, plat::NewBytes{{ours.data(), std::int64_t(ours.size())}});
            out.file().setSize(std::int64_t(ours.size()));
            ASSERT_EQ(out.file().writeAt(0, ours.data(), std::int64_t(ours.size())), 0);
            ASSERT_TRUE(vxtest::OtherProgramSavesOver(target, theirs));
            EXPECT_THROW(out.commit(), plat::OtherFileAtName);
        }
        EXPECT_EQ(ReadFile(target), theirs);
        for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
    }
    // A link that leads nowhere is what the name held when the save began: the new file replaces it.
    const std::string link = dir.file("dangling.wav");
    fs::create_symlink(dir.file("nowhere.wav"), link);
    plat::writeWholeFile(link, ours.data(), std::int64_t(ours.size()));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(link), ours);
}

// Another program writes the file during an in-place save that then stops for a reason of its own
// (a failed write): the journal's old bytes are not put back over what that program wrote.
TEST_F(SaveOverlap, AnInPlaceSaveThatFailsAfterAnotherProgramsWriteLeavesTheirBytes)
{
    using Step = tFileSpeechEdit::SaveStep;
    write(40000);
    if (!watched())
        GTEST_SKIP() << "no fanotify watch here: a write of the same length is seen only by the watch";
    open();
    smallEdit();
    const Bytes theirs(4096, 0x5A);
    constexpr std::int64_t at = 40960; // inside the pages the save writes, under its journal
    bool acted = false;
    doc->SaverPieceHook = [&] {
        if (!acted)
            acted = vxtest::OtherProgramWrites(path, at, theirs);
    };
    doc->SaveFaultHook = [&](Step step, int) { return step == Step::PieceWritten && acted ? EIO : 0; };
    expectOverlappedSave();
    doc->SaverPieceHook = nullptr;
    doc->SaveFaultHook = nullptr;
    ASSERT_TRUE(acted);
    EXPECT_FALSE(doc->LastSaveWroteBeside());
    const Bytes onDisk = ReadFile(path);
    ASSERT_GE(onDisk.size(), std::size_t(at) + theirs.size());
    EXPECT_EQ(Bytes(onDisk.begin() + at, onDisk.begin() + at + std::int64_t(theirs.size())), theirs)
        << "the other program's bytes, not the journal's";
    EXPECT_TRUE(doc->CheckOutsideChange());
}

// Between the last look and the rename the old file is written: the new file is in place and
// the save done, but the user hears that the other program's write is not in it. A write at the
// name right after the rename goes into the new file: a change from outside, not the save's.
TEST_F(SaveOverlap, WritesAroundTheRenameOfASaveBesideAreNotTakenAsTheSaves)
{
    using Step = tFileSpeechEdit::SaveStep;
    struct Case {
        const char* what;
        Step step;
        bool warned, changedAfter;
    };
    for (const Case c : {Case{"old file written just before the rename", Step::BeforeRename, true, false},
                         Case{"new file written just after it", Step::AfterRename, false, true}}) {
        SCOPED_TRACE(c.what);
        write(80000);
        if (!watched())
            GTEST_SKIP() << "no fanotify watch here";
        open();
        largeEdit();
        const Bytes saved = documentFile();
        bool acted = false;
        doc->SaveFaultHook = [&](Step step, int) {
            if (step == c.step)
                acted = vxtest::OtherProgramWrites(path, 100, Bytes(16, 0x44));
            return 0;
        };
        doc->Save();
        doc->SaveFaultHook = nullptr;
        ASSERT_TRUE(acted);
        EXPECT_TRUE(doc->LastSaveCompleted());
        EXPECT_FALSE(doc->LastSaveOverlapped());
        EXPECT_EQ(window.modified, 0);
        EXPECT_EQ(doc->SaveWarning, c.warned ? "SavedOverOtherWrite\n" + path : "");
        Bytes expected = saved;
        if (c.changedAfter)
            std::fill(expected.begin() + 100, expected.begin() + 116, std::uint8_t(0x44));
        EXPECT_EQ(ReadFile(path), expected);
        EXPECT_EQ(doc->CheckOutsideChange(), c.changedAfter);
        doc.reset();
    }
}

// A change of mode or owner writes no byte: no outside change, no question at the next save.
// A write that sets the modification time back, by this process or another, still is one.
TEST_F(SaveOverlap, OnlyAChangeOfTheBytesIsAChangeOutside)
{
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> act;
        bool change;
    };
    const auto writeTimeKept = [](const std::string& p, bool other) {
        struct stat before {};
        if (::stat(p.c_str(), &before) != 0)
            return false;
        if (!other)
            IntoTheNextSecondOf(p); // the watch takes this process's write for the document's own
        const auto act = [&] {
            const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            const timespec times[2] = {before.st_atim, before.st_mtim};
            const bool ok = ::pwrite(fd, "ZZZZ", 4, 9000) == 4 && ::futimens(fd, times) == 0;
            return ::close(fd) == 0 && ok;
        };
        return other ? vxtest::AsAnotherProgram(act) : act();
    };
    const std::vector<Case> cases = {
        {"chmod to another mode", [](const std::string& p) { return ::chmod(p.c_str(), 0600) == 0; }, false},
        {"chmod to the same mode", [](const std::string& p) { return ::chmod(p.c_str(), 0644) == 0; }, false},
        {"chown to the same owner",
         [](const std::string& p) { return ::chown(p.c_str(), ::getuid(), ::getgid()) == 0; }, false},
        {"chmod by another program",
         [](const std::string& p) {
             const char* name = p.c_str();
             return vxtest::AsAnotherProgram([=] { return ::chmod(name, 0640) == 0; });
         },
         false},
        {"a write with its time set back, here", [&](const std::string& p) { return writeTimeKept(p, false); }, true},
        {"a write with its time set back, by another program",
         [&](const std::string& p) { return writeTimeKept(p, true); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(40000);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        if (!watched())
            GTEST_SKIP() << "no fanotify watch here: a change of the inode's time alone counts as a write";
        open();
        smallEdit();
        ASSERT_TRUE(c.act(path));
        EXPECT_EQ(doc->CheckOutsideChange(), c.change);
        EXPECT_EQ(doc->ContentsChangedOutside(), c.change);
        window.answers.push_back(true);
        doc->Save();
        EXPECT_EQ(window.asked.size(), c.change ? 1u : 0u);
        EXPECT_EQ(window.modified, 0);
        EXPECT_EQ(ReadFile(path), documentFile());
        window.asked.clear();
        doc.reset();
    }
}

// The document's own growth of its file (an edit that lengthens the recording) is no other
// program's write: a chmod after it is still no change, and the destructor cuts the growth off.
TEST_F(SaveOverlap, TheDocumentsOwnGrowthIsNoWriteOfAnotherProgram)
{
    write(40000);
    if (!watched())
        GTEST_SKIP() << "no fanotify watch here";
    open();
    const SampleIndex mapped = doc->MappedSize;
    const Bytes longer = vxtest::NoiseSamples(2 * 60000, 2, 5);
    select(1000, 10);
    ASSERT_TRUE(doc->EditSelection(longer.data(), 60000));
    ASSERT_GT(doc->MappedSize, mapped) << "the edit grew the view";
    ASSERT_GT(fs::file_size(path), originalFile.size()) << "and the file under it";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_FALSE(doc->CheckOutsideChange());
    doc.reset();
    EXPECT_EQ(ReadFile(path), originalFile) << "cut back to the saved length";
}

// Without a write watch (a file system without file handles, a kernel without fanotify) a save
// in place still stops at a change of the file's length, a save beside at any change of the old
// file's size or times; and a change of mode counts as a write, since nothing tells it from one.
TEST_F(SaveOverlap, WithoutAWatchTheSaveStillStopsAtWhatTheFilesStampShows)
{
    struct Case {
        const char* what;
        bool beside;
        std::function<bool(const std::string&)> act;
    };
    const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 30000, 2, 991));
    const std::vector<Case> cases = {
        {"in place, cut", false, [](const std::string& p) { return vxtest::OtherProgramCuts(p, 50000); }},
        {"in place, rewritten shorter", false,
         [&](const std::string& p) { return vxtest::OtherProgramWrites(p, 0, other, true); }},
        {"beside, written in place", true,
         [](const std::string& p) { return vxtest::OtherProgramWrites(p, 30000, Bytes(4096, 0x33)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.beside ? 80000 : 40000);
        open();
        doc->DropWriteWatch();
        if (c.beside)
            largeEdit();
        else
            smallEdit();
        bool acted = false;
        doc->SaverPieceHook = [&] {
            if (!acted) {
                IntoTheNextSecondOf(path);
                acted = c.act(path);
            }
        };
        expectOverlappedSave();
        doc->SaverPieceHook = nullptr;
        ASSERT_TRUE(acted);
        EXPECT_EQ(doc->LastSaveWroteBeside(), c.beside);
        EXPECT_TRUE(doc->CheckOutsideChange());
        doc.reset();
    }
    write(40000);
    open();
    doc->DropWriteWatch();
    smallEdit();
    IntoTheNextSecondOf(path);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_TRUE(doc->CheckOutsideChange()) << "a change of mode cannot be told from a write";
}

} // namespace
