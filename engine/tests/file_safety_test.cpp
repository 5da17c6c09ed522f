// The source document's data safety: growth that reserves its room, saves that leave the file
// wholly old or wholly new (journal, write beside and rename), recovery after a crash, files
// changed by other programs, read-only files.
//
// Runs with ASAN_OPTIONS=handle_sigbus=0, so that a page lost under the view reaches the
// document's own fault guard and not the sanitizer's.

#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/tests/document_file_fixture.h"
#include "engine/tests/source_window_fake.h"
#include "engine/tests/wave_fixture.h"
#include "engine/wait_indicator.h"
#include "platform/file_mapping.h"
#include "platform/replacing_file.h"
#include "platform/system_info.h"
#include "platform/tests/file_system_tricks.h"
#include "platform/tests/other_program.h"
#include "platform/tests/without_file_override.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

using namespace vx;
using vxtest::ReadFile;
using vxtest::SourceWindowFake;
using vxtest::WaveBytes;
using vxtest::WithoutFileOverride;
using vxtest::WriteFile;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

class TestSystem : public plat::SystemInfo {
public:
    std::int64_t freeDiskBytes(const std::string& path) const override
    {
        return realDisk ? SystemInfo::freeDiskBytes(path) : std::int64_t(1) << 40;
    }
    std::int64_t availablePageFileBytes() const override { return std::int64_t(1) << 40; }
    int reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) const override
    {
        return reserveError != 0 ? reserveError : SystemInfo::reserveFileSpace(fd, offset, count);
    }
    int flushFolder(int fd) const override { return flushError != 0 ? flushError : SystemInfo::flushFolder(fd); }
    int reserveError = 0;
    int flushError = 0;
    bool realDisk = false;
};

class FileSafety : public vxtest::DocumentFileTest {
protected:
    // A deletion near the start (most of the file moves: the road beside).
    void largeEdit()
    {
        select(100, 9000);
        ASSERT_TRUE(doc->EditSelection(nullptr, 0));
    }

    // The save of smallEdit() killed at `step`; returns where its journal is left.
    fs::path killSmallEditSaveAt(tFileSpeechEdit::SaveStep step);

    // Another process, as another copy of the program would be: opens the recording, pastes
    // (near the end: the journal road; near the start: beside), writes what the save should give
    // to expectedFile, and saves. Where the save announces `step` (its piece `piece`) it reports
    // "S", the step and the piece, and waits for goOn(); once saved it reports "D" and holds the
    // file until goOn().
    void startOtherCopy(bool beside, tFileSpeechEdit::SaveStep step, int piece);
    std::string nextReport(); // empty when the other process ended without one
    void goOn();
    int waitOtherCopy(); // its exit code, -signal when killed
    void killOtherCopy();

    std::string expectedFile() const { return dir.file("expected.bin"); }
    // Everything in the recording's folder but the recording and expectedFile.
    std::vector<std::string> sideFiles() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            if (entry.path() != fs::path(path) && entry.path() != fs::path(expectedFile()))
                found.push_back(entry.path().filename().string());
        return found;
    }

    void TearDown() override
    {
        if (other > 0)
            killOtherCopy();
        DocumentFileTest::TearDown();
    }

    pid_t other = -1;
    int reports = -1;
    int orders = -1;

    TestSystem system;
    plat::ScopedSystemInfo installedSystem{&system};
};

} // namespace

// ---- growth ---------------------------------------------------------------------------------------

TEST_F(FileSafety, GrowthWithoutRoomOnTheDiskIsRefusedAndChangesNothing)
{
    write(40000);
    open();
    const Bytes before(doc->Data, doc->Data + doc->DataSize);
    const SampleIndex mapped = doc->MappedSize;
    system.reserveError = ENOSPC;
    const Bytes paste = vxtest::NoiseSamples(2 * 200000, 2, 3);
    select(1000, 0);
    EXPECT_FALSE(doc->EditSelection(paste.data(), 200000));
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0], "NotEnoughDiskSpace\n" + path);
    EXPECT_EQ(doc->MappedSize, mapped);
    EXPECT_EQ(Bytes(doc->Data, doc->Data + doc->DataSize), before);
    EXPECT_EQ(window.modified, 0);
    EXPECT_EQ(ReadFile(path), originalFile) << "the file keeps its size and bytes";

    // Room again: the same edit goes through.
    system.reserveError = 0;
    EXPECT_TRUE(doc->EditSelection(paste.data(), 200000));
}

// A real small file system: the test mounts a 1 MiB tmpfs in a mount namespace of its own child
// process, where it may.
TEST_F(FileSafety, GrowthOnAFullTmpfsIsRefusedInsteadOfFaulting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                std::_Exit(3);
            const std::string small = dir.file("small");
            fs::create_directory(small);
            if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
                std::_Exit(3);
            system.realDisk = true;
            path = small + "/doc.wav";
            original = vxtest::NoiseSamples(2 * 300000, 2, 1); // 600 KB of the 1 MiB
            originalFile = WaveBytes(MakePcmFormat(8000, 2), original);
            WriteFile(path, originalFile);
            open();
            const Bytes paste = vxtest::NoiseSamples(2 * 300000, 2, 3); // 600 KB more
            select(1000, 0);
            const bool edited = doc->EditSelection(paste.data(), 300000);
            const bool refused =
                !edited && window.errors.size() == 1 && window.errors[0].rfind("NotEnoughDiskSpace", 0) == 0;
            doc.reset();
            std::_Exit(refused && ReadFile(path) == originalFile ? 0 : 1);
        },
        ::testing::ExitedWithCode(0) /* 3: could not mount, which the injected case covers */, "");
}

// ---- atomic saves ---------------------------------------------------------------------------------

TEST_F(FileSafety, ASaveStoppedAtAnyPointLeavesTheOldFileExactly)
{
    using Step = tFileSpeechEdit::SaveStep;
    struct Case {
        const char* name;
        bool large;
        Step step;
        int piece;
    };
    const Case cases[] = {
        {"journal: after the journal", false, Step::JournalSealed, 0},
        {"journal: after the first piece", false, Step::PieceWritten, 0},
        {"journal: before the header", false, Step::BeforeHeader, 0},
        {"beside: after the first piece", true, Step::PieceWritten, 0},
        {"beside: after three pieces", true, Step::PieceWritten, 2},
        {"beside: before the rename", true, Step::BeforeRename, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        open();
        if (c.large)
            largeEdit();
        else
            smallEdit();
        const Bytes edited = documentFile();
        bool hit = false;
        doc->SaveFaultHook = [&](tFileSpeechEdit::SaveStep step, int piece) {
            if (step != c.step || piece != c.piece)
                return 0;
            hit = true;
            return EIO;
        };
        try {
            doc->Save();
            ADD_FAILURE() << "saved";
        } catch (const plat::SystemError& e) {
            EXPECT_EQ(e.code().value(), EIO);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << "the message names the file";
        }
        EXPECT_TRUE(hit);
        EXPECT_EQ(doc->LastSaveWroteBeside(), c.large);
        EXPECT_EQ(window.modified, 1) << "the document stays modified";
        EXPECT_FALSE(fs::exists(plat::SaveJournal::pathFor(path)));
        const Bytes file = ReadFile(path);
        EXPECT_TRUE(file.size() >= originalFile.size() &&
                    std::equal(originalFile.begin(), originalFile.end(), file.begin()))
            << "old bytes, growth room aside";
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();

        // The next save writes everything.
        doc->SaveFaultHook = nullptr;
        doc->Save();
        EXPECT_EQ(window.modified, 0);
        doc.reset();
        EXPECT_EQ(ReadFile(path), edited);
    }
}

TEST_F(FileSafety, ASuccessfulSaveIsWholeAndLeavesNoJournalOrPartFile)
{
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "beside" : "journal");
        write(200000);
        open();
        if (large)
            largeEdit();
        else
            smallEdit();
        const Bytes edited = documentFile();
        doc->Save();
        EXPECT_EQ(doc->LastSaveWroteBeside(), large);
        EXPECT_TRUE(doc->LastSaveCompleted());
        EXPECT_FALSE(fs::exists(plat::SaveJournal::pathFor(path)));
        // Edited and saved again on the same document: the file follows.
        const Bytes noise = vxtest::NoiseSamples(2 * 10, 2, 99);
        select(150000, 10);
        ASSERT_TRUE(doc->EditSelection(noise.data(), 10));
        const Bytes again = documentFile();
        doc->Save();
        EXPECT_FALSE(doc->ChangedOutside());
        doc.reset();
        EXPECT_EQ(ReadFile(path), again);
        EXPECT_NE(again, edited);
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
    }
}

// A crash (here: the process ends inside the save) after the journal was sealed and pages were
// overwritten; the next opening restores the old file and says so.
TEST_F(FileSafety, AJournalLeftByACrashIsRolledBackAtOpening)
{
    using Step = tFileSpeechEdit::SaveStep;
    for (const Step step : {Step::PieceWritten, Step::BeforeHeader}) {
        write(200000);
        // Forked as it stands, so that the child saves into this test's file.
        GTEST_FLAG_SET(death_test_style, "fast");
        EXPECT_EXIT(
            {
                open();
                smallEdit();
                doc->SaveFaultHook = [&](Step s, int) {
                    if (s == step)
                        std::_Exit(7);
                    return 0;
                };
                doc->Save();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(7), "");
        ASSERT_TRUE(fs::exists(plat::SaveJournal::pathFor(path)));
        ASSERT_NE(ReadFile(path), originalFile) << "the crash left a half-written file";
        open();
        EXPECT_TRUE(doc->RolledBackAtOpening);
        doc.reset();
        EXPECT_EQ(ReadFile(path), originalFile);
        EXPECT_FALSE(fs::exists(plat::SaveJournal::pathFor(path)));
    }
}

TEST_F(FileSafety, AnIncompleteJournalIsDiscardedAndTheFileLeftAlone)
{
    write(20000);
    const fs::path journal = plat::SaveJournal::pathFor(path);
    for (const Bytes& bytes :
         {Bytes{'V', 'X', 'J', 'R', 'N', 'L', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, Bytes(100, 0xAB), Bytes{}}) {
        WriteFile(journal.string(), bytes);
        open();
        EXPECT_FALSE(doc->RolledBackAtOpening);
        doc.reset();
        EXPECT_EQ(ReadFile(path), originalFile);
        EXPECT_FALSE(fs::exists(journal));
    }
}

// What ends a forked child that did not end by itself.
enum ChildEscape { kChildThrew = 101, kChildThrewNonStandard = 102, kChildCheckFailed = 103 };

// Runs `run` in this (forked) process and ends it: 0 when `run` returns cleanly. Nothing may
// escape into the test program, which would go on to run the rest of its cases in the child.
[[noreturn]] void RunAndEndChild(const std::function<void()>& run)
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int partsBefore = result->total_part_count();
    try {
        run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "forked child threw: %s\n", e.what());
        std::_Exit(kChildThrew);
    } catch (...) {
        std::fprintf(stderr, "forked child threw something that is no std::exception\n");
        std::_Exit(kChildThrewNonStandard);
    }
    std::_Exit(result->total_part_count() != partsBefore ? kChildCheckFailed : 0);
}

// A save killed after its journal was sealed and pages were written (a child process ends
// inside it); the journal is left beside the half-written file.
void KilledSave(const std::function<void()>& run)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            run();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

void FileSafety::startOtherCopy(bool beside, tFileSpeechEdit::SaveStep step, int piece)
{
    using Step = tFileSpeechEdit::SaveStep;
    int up[2];
    int down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(up[0]);
        ::close(down[1]);
        RunAndEndChild([&] {
            const auto report = [&](const char* what, int a, int b) {
                const char message[3] = {what[0], char(a), char(b)};
                if (::write(up[1], message, 3) != 3)
                    std::_Exit(4);
            };
            const auto wait = [&] {
                char c;
                return ::read(down[0], &c, 1);
            };
            open();
            const Bytes paste = vxtest::NoiseSamples(2 * 150000, 2, 8);
            select(beside ? 100 : 199000, 0); // grows the file: a growth journal too
            if (!doc->EditSelection(paste.data(), 150000))
                std::_Exit(3);
            WriteFile(expectedFile(), documentFile());
            doc->SaveFaultHook = [&](Step s, int n) {
                if (s == step && n == piece) {
                    report("S", int(s), n);
                    wait();
                }
                return 0;
            };
            doc->Save();
            report("D", 0, 0);
            wait();
        }); // no close: the lock goes with the process
    }
    ::close(up[1]);
    ::close(down[0]);
    reports = up[0];
    orders = down[1];
}

std::string FileSafety::nextReport()
{
    char message[3];
    for (std::size_t got = 0; got < 3;) {
        const ssize_t n = ::read(reports, message + got, 3 - got);
        if (n <= 0)
            return {};
        got += std::size_t(n);
    }
    return message[0] + std::to_string(int(message[1])) + "." + std::to_string(int(message[2]));
}

void FileSafety::goOn()
{
    const char go = 1;
    EXPECT_EQ(::write(orders, &go, 1), 1);
}

int FileSafety::waitOtherCopy()
{
    int status = 0;
    ::waitpid(other, &status, 0);
    other = -1;
    ::close(reports);
    ::close(orders);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void FileSafety::killOtherCopy()
{
    ::kill(other, SIGKILL);
    EXPECT_EQ(waitOtherCopy(), -SIGKILL);
}

fs::path FileSafety::killSmallEditSaveAt(tFileSpeechEdit::SaveStep step)
{
    using Step = tFileSpeechEdit::SaveStep;
    KilledSave([&] {
        open();
        smallEdit();
        doc->SaveFaultHook = [step](Step s, int) { return s == step ? (std::_Exit(7), 0) : 0; };
        doc->Save();
    });
    return plat::SaveJournal::pathFor(path);
}

// Runs `run` in a child process; its exit code (0 when `run` returns, a ChildEscape when it
// throws or one of its checks fails).
int ExitCodeOf(const std::function<void()>& run)
{
    const pid_t child = ::fork();
    if (child == 0)
        RunAndEndChild(run);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A forked step that throws or fails a check ends there, with a code that says which, and the
// rest of the test program runs only in the parent.
TEST(ForkedChild, AnEscapeEndsTheChildWithACodeThatSaysWhatHappened)
{
    const pid_t parent = ::getpid();
    struct Case {
        const char* what;
        std::function<void()> run;
        int code;
    };
    const Case cases[] = {
        {"returns", [] {}, 0},
        {"ends itself", [] { std::_Exit(7); }, 7},
        {"throws", [] { throw std::runtime_error("meant to escape"); }, kChildThrew},
        {"throws no exception", [] { throw 5; }, kChildThrewNonStandard},
        {"fails a check", [] { ADD_FAILURE() << "meant to fail in the child"; }, kChildCheckFailed},
        {"fails a fatal check", [] { GTEST_FAIL() << "meant to fail in the child"; }, kChildCheckFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExitCodeOf(c.run), c.code);
        ASSERT_EQ(::getpid(), parent);
    }
}

// Empty when the file holds `expected`; else where they first differ (a whole recording is too
// long to print).
std::string Difference(const std::string& file, const Bytes& expected)
{
    Bytes now(std::size_t(fs::file_size(file)));
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(now.data()), std::streamsize(now.size()));
    if (now == expected)
        return {};
    const auto at = std::mismatch(now.begin(), now.end(), expected.begin(), expected.end());
    return "differs from byte " + std::to_string(at.first - now.begin()) + " (" + std::to_string(now.size()) +
           " bytes, " + std::to_string(expected.size()) + " expected)";
}

// Saves in place killed between any two of their pieces, or inside one after a short write, on a
// recording large enough for pieces that are no whole number of 4 KiB units: the journal's own
// save (a small edit), and Save As over a target in a folder that takes no new files (the whole
// target rewritten under a journal), shorter and longer than the target. The next opening gives
// back exactly the old bytes.
TEST_F(FileSafety, AnInPlaceSaveStoppedAnywhereIsRolledBackAtTheNextOpening)
{
    using Step = tFileSpeechEdit::SaveStep;
    const fs::path cache = fs::path(dir.file("cache"));
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path locked = fs::path(dir.file("locked"));
    fs::create_directory(locked);
    const std::string target = (locked / "target.wav").string();
    const Bytes noise = vxtest::NoiseSamples(2 * 500000, 2, 42);
    struct Road {
        const char* name;
        bool saveAs;
        SampleIndex documentFrames;
        Bytes targetBytes; // Save As: the target before
    };
    const Road roads[] = {
        {"journal: 1 MB edited in a 16 MB recording", false, 8000000, {}},
        {"whole rewrite: 800 KB over a 2 MB target", true, 400000,
         WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 1000000, 2, 41))},
        {"whole rewrite: 800 KB over a 100 KB target", true, 400000,
         WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 50000, 2, 43))},
    };
    // Where the save stops: after piece `piece`, or inside it after `part(count)` of its bytes.
    struct Stop {
        int piece;
        std::function<SampleIndex(SampleIndex)> part;
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        write(road.documentFrames);
        const std::string file = road.saveAs ? target : path;
        const Bytes old = road.saveAs ? road.targetBytes : originalFile;
        fs::permissions(locked, fs::perms::owner_all);
        WriteFile(target, road.targetBytes);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        const auto save = [&](const Stop& stop) {
            return ExitCodeOf([&] {
                WithoutFileOverride user;
                doc = std::make_unique<tFileSpeechEdit>(path); // no envelope scan: a save needs none
                doc->Owner = &window;
                window.shown = doc.get();
                doc->SaveShortWriteHook = [&](int piece, SampleIndex count) {
                    return piece == stop.piece && stop.part ? stop.part(count) : count;
                };
                doc->SaveFaultHook = [&](Step step, int piece) {
                    if (step == Step::ShortWrite || (step == Step::PieceWritten && piece == stop.piece && !stop.part))
                        std::_Exit(7);
                    return 0;
                };
                if (road.saveAs) {
                    int pieces = 0;
                    doc->MoverPieceHook = [&] {
                        if (pieces++ == stop.piece && !stop.part)
                            std::_Exit(7);
                    };
                    doc->SaveAllToFile(target);
                } else {
                    select(4000000, 500000);
                    if (!doc->EditSelection(noise.data(), 500000))
                        std::_Exit(3);
                    doc->Save();
                    if (doc->LastSaveWroteBeside())
                        std::_Exit(4);
                }
            });
        };
        const auto nextOpening = [&](const std::string& what) {
            SCOPED_TRACE(what);
            {
                const tFileSpeechEdit opened(file);
                EXPECT_TRUE(opened.RolledBackAtOpening);
                EXPECT_FALSE(opened.ReadOnly) << opened.JournalNote;
            }
            const std::string difference = Difference(file, old);
            EXPECT_EQ(difference, "");
            EXPECT_FALSE(plat::SaveJournal::pending(file));
            if (!difference.empty()) {
                fs::permissions(locked, fs::perms::owner_all);
                WriteFile(file, old);
                fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
            }
        };
        // Every piece boundary, up to the save that runs to its end.
        int pieces = 0;
        for (int code = save({0, {}}); code != 0; code = save({++pieces, {}})) {
            ASSERT_EQ(code, 7);
            nextOpening("stopped after piece " + std::to_string(pieces));
        }
        ASSERT_GE(pieces, 10);
        if (road.saveAs) {
            EXPECT_EQ(Difference(target, originalFile), "");
        }
        fs::permissions(locked, fs::perms::owner_all);
        WriteFile(file, old);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        // Short writes at bytes of a piece that are no unit boundary.
        for (const int piece : {0, pieces / 2, pieces - 1}) {
            for (const auto& part : std::vector<std::function<SampleIndex(SampleIndex)>>{
                     [](SampleIndex) { return SampleIndex(1); },
                     [](SampleIndex count) { return count / 2 + 123; },
                     [](SampleIndex count) { return count - 1; },
                 }) {
                ASSERT_EQ(save({piece, part}), 7);
                nextOpening("cut short in piece " + std::to_string(piece));
            }
        }
    }
    fs::permissions(locked, fs::perms::owner_all);
    ::unsetenv("XDG_CACHE_HOME");
}

// Between any two pieces of an in-place save, each 4 KiB unit of the file is wholly old or wholly
// new, wherever the edit starts and ends: the journal's sums judge whole units. The recording is
// large enough that a piece's size by the save's length alone is no whole number of units.
TEST_F(FileSafety, AnInPlaceSaveLeavesNoUnitHalfOldAndHalfNewBetweenItsPieces)
{
    const SampleIndex unit = plat::kJournalUnit;
    struct Edit {
        SampleIndex start, frames;
    };
    // Byte offsets in the file: 44 + 2 * frame.
    const Edit edits[] = {{4000000, 500000}, {3999990, 300001}, {(4 * unit * 300 - 44) / 2, 9 * unit}};
    write(8000000);
    for (const Edit& e : edits) {
        SCOPED_TRACE("frames " + std::to_string(e.start) + " + " + std::to_string(e.frames));
        WriteFile(path, originalFile);
        open();
        const Bytes noise = vxtest::NoiseSamples(2 * std::size_t(e.frames), 2, std::uint32_t(e.start));
        select(e.start, e.frames);
        ASSERT_TRUE(doc->EditSelection(noise.data(), e.frames));
        const Bytes saved = documentFile();
        ASSERT_EQ(saved.size(), originalFile.size());
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int stops = 0;
        std::string halfUnits;
        doc->SaveFaultHook = [&](tFileSpeechEdit::SaveStep step, int piece) {
            if (step != tFileSpeechEdit::SaveStep::PieceWritten)
                return 0;
            ++stops;
            Bytes now(saved.size());
            if (::pread(fd, now.data(), now.size(), 0) != ssize_t(now.size()))
                return EIO;
            for (std::size_t at = 0; at < now.size(); at += std::size_t(unit)) {
                const std::size_t n = std::min(std::size_t(unit), now.size() - at);
                const auto same = [&](const Bytes& b) { return std::memcmp(now.data() + at, b.data() + at, n) == 0; };
                if (!same(originalFile) && !same(saved))
                    halfUnits += " unit " + std::to_string(at / std::size_t(unit)) + " after piece " +
                                 std::to_string(piece) + ";";
            }
            return 0;
        };
        doc->Save();
        ::close(fd);
        EXPECT_FALSE(doc->LastSaveWroteBeside());
        EXPECT_GE(stops, 2);
        EXPECT_EQ(halfUnits, "");
        EXPECT_EQ(ReadFile(path), saved);
        doc.reset();
    }
}

TEST_F(FileSafety, AJournalOfAnotherRecordingAtTheNameChangesNothingAndSaysSo)
{
    using Step = tFileSpeechEdit::SaveStep;
    const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 200000, 2, 123));
    struct Case {
        const char* name;
        std::function<Bytes()> bringIn; // what is at the name then
    };
    const auto renamedIn = [&](const Bytes& bytes) {
        WriteFile(path + ".other", bytes);
        fs::rename(path + ".other", path);
        return bytes;
    };
    const Case cases[] = {
        {"renamed in", [&] { return renamedIn(other); }},
        {"copied over in place",
         [&] {
             WriteFile(path, other);
             return other;
         }},
        // Another program wrote its version, as it read the file, beside and renamed it over.
        {"the same bytes renamed in", [&] { return renamedIn(ReadFile(path)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        const fs::path journal = killSmallEditSaveAt(Step::PieceWritten);
        ASSERT_TRUE(fs::exists(journal));
        const Bytes journalBytes = ReadFile(journal.string());
        const Bytes atTheName = c.bringIn();
        {
            const tFileSpeechEdit look(path, false);
            EXPECT_EQ(look.ReadOnlyNote, "JournalKeptPending");
        }
        open();
        EXPECT_FALSE(doc->RolledBackAtOpening);
        EXPECT_TRUE(doc->ReadOnly) << "a save would have to replace the journal";
        EXPECT_EQ(doc->JournalNote, "JournalForeign\n" + path + "\n" + journal.string());
        doc.reset();
        EXPECT_EQ(ReadFile(path), atTheName);
        EXPECT_EQ(ReadFile(journal.string()), journalBytes);
        fs::remove(journal);
    }
}

// A save that finished is never undone because its journal could not be removed: the recording's
// folder made append-only (chattr +a), or read-only by its owner while the save ran, keeps the
// journal, which the save has put out of use; the next save of the document still goes through,
// and the next opening keeps the saved file, writable. Where the journal itself cannot be
// written, a note says its work is done, and the user hears that the journal stayed.
TEST_F(FileSafety, AFinishedSaveIsNeverUndoneWhenItsJournalCannotBeRemoved)
{
    using Step = tFileSpeechEdit::SaveStep;
    const fs::path cache = fs::path(dir.file("cache"));
    fs::create_directories(cache / "vexaphone" / "journals");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path folder = fs::path(dir.file("recordings"));
    fs::create_directory(folder);
    enum class Keep { AppendOnly, ReadOnlyMeanwhile, JournalImmutable };
    struct Road {
        const char* name;
        Keep keep;
        const char* warning; // what the user hears after the save
    };
    const Road roads[] = {
        {"folder append-only", Keep::AppendOnly, ""},
        {"folder made read-only while the save runs", Keep::ReadOnlyMeanwhile, ""},
        {"the journal cannot be written", Keep::JournalImmutable, "SavedJournalNoted"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        write(200000, "recordings/doc.wav");
        const fs::path journal = plat::SaveJournal::pathFor(path);
        std::optional<WithoutFileOverride> user;
        if (road.keep == Keep::ReadOnlyMeanwhile)
            user.emplace();
        std::optional<vxtest::InodeFlag> flag;
        if (road.keep == Keep::AppendOnly) {
            flag.emplace(folder, FS_APPEND_FL);
            if (!flag->set()) {
                vxtest::SkipRoad(road.name, "no inode flags here");
                continue;
            }
        }
        open();
        smallEdit();
        Bytes saved = documentFile();
        doc->SaveFaultHook = [&](Step step, int) {
            if (step == Step::JournalSealed && road.keep == Keep::ReadOnlyMeanwhile)
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            if (step == Step::JournalSealed && road.keep == Keep::JournalImmutable)
                flag.emplace(journal, FS_IMMUTABLE_FL);
            return 0;
        };
        doc->Save();
        if (flag && !flag->set()) {
            doc.reset();
            vxtest::SkipRoad(road.name, "no inode flags here");
            continue;
        }
        EXPECT_TRUE(doc->LastSaveCompleted());
        EXPECT_FALSE(doc->LastSaveWroteBeside());
        EXPECT_EQ(window.modified, 0);
        EXPECT_EQ(doc->SaveWarning.substr(0, doc->SaveWarning.find(' ')), road.warning);
        if (*road.warning != 0) {
            EXPECT_NE(doc->SaveWarning.find("\n" + path + "\n" + journal.string()), std::string::npos)
                << doc->SaveWarning;
        }
        EXPECT_TRUE(fs::exists(journal)) << "kept by the folder";
        if (road.keep != Keep::JournalImmutable) {
            // Saved again while the folder still keeps the journal.
            const Bytes noise = vxtest::NoiseSamples(2 * 10, 2, 99);
            select(150000, 10);
            ASSERT_TRUE(doc->EditSelection(noise.data(), 10));
            saved = documentFile();
            doc->Save();
            EXPECT_TRUE(doc->LastSaveCompleted());
            EXPECT_EQ(doc->SaveWarning, "");
        }
        doc.reset();
        EXPECT_EQ(ReadFile(path), saved);
        {
            // Nothing waits for the opening, and a look from the open dialog says nothing.
            const tFileSpeechEdit look(path, false);
            EXPECT_FALSE(look.RecoveryPending);
            EXPECT_EQ(look.ReadOnlyNote, "");
        }
        open();
        EXPECT_FALSE(doc->RolledBackAtOpening);
        EXPECT_FALSE(doc->ReadOnly) << doc->JournalNote;
        EXPECT_EQ(doc->JournalNote, "");
        doc.reset();
        EXPECT_EQ(ReadFile(path), saved) << "the save stays";
        // Let go, the journal goes at the next opening.
        flag.reset();
        fs::permissions(folder, fs::perms::owner_all);
        user.reset();
        open();
        doc.reset();
        EXPECT_FALSE(plat::SaveJournal::pending(path));
        EXPECT_TRUE(fs::is_empty(cache / "vexaphone" / "journals")) << "no note left";
        EXPECT_EQ(ReadFile(path), saved);
    }
    ::unsetenv("XDG_CACHE_HOME");
}

// An interrupted save undone at opening, its journal kept by the folder: the undo puts it out of
// use, so that when the same edit is saved again (every unit the journal covers new once more)
// the next opening keeps that save. A journal that cannot even be written is noted as done, and
// the opening says that it stayed.
TEST_F(FileSafety, AnUndoneSavesJournalThatCannotBeRemovedNeverUndoesALaterSave)
{
    using Step = tFileSpeechEdit::SaveStep;
    const fs::path cache = fs::path(dir.file("cache"));
    fs::create_directories(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path folder = fs::path(dir.file("recordings"));
    fs::create_directory(folder);
    enum class Keep { AppendOnly, ReadOnly, JournalImmutable };
    struct Road {
        const char* name;
        Keep keep;
        const char* note; // what the opening says beside the undo
    };
    const Road roads[] = {
        {"folder append-only", Keep::AppendOnly, ""},
        {"folder read-only", Keep::ReadOnly, ""},
        {"the journal cannot be written", Keep::JournalImmutable, "UndoneJournalNoted"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        write(200000, "recordings/doc.wav");
        const fs::path journal = killSmallEditSaveAt(Step::PieceWritten);
        ASSERT_TRUE(fs::exists(journal));
        std::optional<WithoutFileOverride> user;
        std::optional<vxtest::InodeFlag> flag;
        if (road.keep == Keep::ReadOnly) {
            user.emplace();
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            flag.emplace(road.keep == Keep::AppendOnly ? folder : journal,
                         road.keep == Keep::AppendOnly ? FS_APPEND_FL : FS_IMMUTABLE_FL);
            if (!flag->set()) {
                fs::remove(journal);
                vxtest::SkipRoad(road.name, "no inode flags here");
                continue;
            }
        }
        open();
        EXPECT_TRUE(doc->RolledBackAtOpening);
        EXPECT_FALSE(doc->ReadOnly);
        EXPECT_EQ(doc->JournalNote.substr(0, doc->JournalNote.find(' ')), road.note);
        EXPECT_TRUE(fs::exists(journal));
        // The next save in place needs the journal's name: the folder must let the old one go.
        if (road.keep == Keep::JournalImmutable) {
            doc.reset();
            flag->clear();
            open();
            EXPECT_FALSE(doc->RolledBackAtOpening);
            EXPECT_FALSE(fs::exists(journal));
        }
        smallEdit();
        const Bytes saved = documentFile();
        doc->Save();
        EXPECT_TRUE(doc->LastSaveCompleted());
        doc.reset();
        open();
        EXPECT_FALSE(doc->RolledBackAtOpening);
        EXPECT_FALSE(doc->ReadOnly) << doc->JournalNote;
        doc.reset();
        EXPECT_EQ(ReadFile(path), saved);
        flag.reset();
        fs::permissions(folder, fs::perms::owner_all);
        user.reset();
        open();
        doc.reset();
        EXPECT_FALSE(plat::SaveJournal::pending(path));
    }
    ::unsetenv("XDG_CACHE_HOME");
}

// A journal that can be neither wiped nor removed, with no private folder for the note that says
// its work is done (the cache and home folders cannot be written): only this process knows it.
// The user hears so, with the file and the journal, after the save or the undo at opening; and
// while the process runs, no opening of the file undoes the save or undoes the undone save again.
// The journal is kept by an inode flag (immutable) or, with none, by its folder made read-only
// and, for the save's own wipe, a file-size limit its end mark lies past (for the undo's, the
// journal made read-only).
TEST_F(FileSafety, AJournalOnlyThisProcessKnowsAsDoneIsSaidSoAndNeverApplied)
{
    using Step = tFileSpeechEdit::SaveStep;
    const fs::path nowhere = fs::path(dir.file("nowhere")); // no cache, no home to make one in
    fs::create_directory(nowhere);
    const fs::path folder = fs::path(dir.file("takes"));
    fs::create_directory(folder);
    struct Environment {
        std::optional<std::string> home;
        ~Environment()
        {
            ::unsetenv("XDG_CACHE_HOME");
            if (home)
                ::setenv("HOME", home->c_str(), 1);
            else
                ::unsetenv("HOME");
        }
    } restored{std::getenv("HOME") != nullptr ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt};
    ::setenv("XDG_CACHE_HOME", (nowhere / "cache").c_str(), 1);
    ::setenv("HOME", (nowhere / "home").c_str(), 1);
    for (const bool flagged : {true, false}) {
        for (const bool saved : {true, false}) {
            const char* road =
                saved ? (flagged ? "a finished save, the journal immutable"
                                 : "a finished save, the journal past the size limit")
                      : (flagged ? "an undone save, the journal immutable" : "an undone save, the journal read-only");
            SCOPED_TRACE(road);
            write(200000, saved ? "takes/saved.wav" : "takes/undone.wav");
            const fs::path journal = plat::SaveJournal::pathFor(path);
            open();
            smallEdit();
            const Bytes edited = documentFile();
            doc.reset();
            std::optional<vxtest::InodeFlag> flag;
            std::optional<vxtest::FileSizeLimit> limit;
            fs::permissions(nowhere, fs::perms::owner_read | fs::perms::owner_exec);
            WithoutFileOverride user;
            // Without a flag: the folder takes nothing away, and the journal cannot be written.
            const auto keepWithoutFlag = [&] {
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                if (!saved)
                    fs::permissions(journal, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            };
            if (saved) {
                open();
                smallEdit();
                doc->SaveFaultHook = [&](Step step, int) {
                    if (step == Step::JournalSealed && flagged)
                        flag.emplace(journal, FS_IMMUTABLE_FL);
                    if (step == Step::JournalSealed && !flagged)
                        keepWithoutFlag();
                    // Once the file holds the whole save, only the journal's wipe is left to write.
                    if (step == Step::PieceWritten && !flagged && !limit && ReadFile(path) == edited) {
                        limit.emplace(fs::file_size(journal) - 24);
                        EXPECT_TRUE(limit->set());
                    }
                    return 0;
                };
                doc->Save();
                limit.reset();
                EXPECT_TRUE(doc->LastSaveCompleted());
            } else {
                const fs::path left = killSmallEditSaveAt(Step::PieceWritten);
                ASSERT_EQ(left, journal);
                if (flagged)
                    flag.emplace(journal, FS_IMMUTABLE_FL);
                else
                    keepWithoutFlag();
                if (!flagged || flag->set())
                    open();
            }
            if (flagged && !flag->set()) {
                doc.reset();
                fs::remove(journal);
                vxtest::SkipRoad(road, "no inode flags here");
                continue;
            }
            const std::string& said = saved ? doc->SaveWarning : doc->JournalNote;
            const char* key = saved ? "SavedJournalLive" : "UndoneJournalLive";
            EXPECT_EQ(said.rfind(key, 0), 0u) << said;
            EXPECT_NE(said.find("\n" + path + "\n" + journal.string()), std::string::npos) << said;
            EXPECT_EQ(doc->RolledBackAtOpening, !saved);
            doc.reset();
            EXPECT_TRUE(fs::exists(journal));
            // What the file holds now is the save's, or the old recording: no opening undoes it.
            if (!saved)
                WriteFile(path, edited); // the same save, made again by another program
            open();
            EXPECT_FALSE(doc->RolledBackAtOpening);
            EXPECT_FALSE(doc->ReadOnly) << doc->JournalNote;
            doc.reset();
            EXPECT_TRUE(ReadFile(path) == edited);
            flag.reset();
            fs::permissions(folder, fs::perms::owner_all);
            std::error_code ec;
            fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write, ec);
            open();
            doc.reset();
            EXPECT_FALSE(fs::exists(journal));
            EXPECT_TRUE(ReadFile(path) == edited);
        }
    }
    fs::permissions(nowhere, fs::perms::owner_all);
}
// A whole rewrite (Save As over a target in a folder that takes no new files) killed midway,
// then another file put there: another recording copied over it in place, as cp does, or, the
// folder writable again, a copy of what the kill left, as a new file that got the target's inode
// number. The rewrite's journal binds to the bytes it was writing and, where the file system
// keeps one, to the birth time: either is another file, left as it is, read-only, with the note.
TEST_F(FileSafety, AKilledRewritesJournalNeverUndoesWhatIsPutIntoItsFileLater)
{
    const fs::path cache = fs::path(dir.file("cache"));
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path locked = fs::path(dir.file("locked"));
    fs::create_directory(locked);
    const std::string target = (locked / "target.wav").string();
    const Bytes targetBytes = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 300000, 2, 41));
    const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 350000, 2, 44));
    write(400000);
    for (const bool newFile : {false, true}) {
        SCOPED_TRACE(newFile ? "a copy of the torn file, new, with its inode number" : "copied over in place");
        fs::permissions(locked, fs::perms::owner_all);
        WriteFile(target, targetBytes);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        fs::path journal;
        {
            WithoutFileOverride user;
            journal = plat::SaveJournal::pathFor(target);
        }
        ASSERT_EQ(journal.parent_path(), cache / "vexaphone" / "journals");
        ASSERT_EQ(ExitCodeOf([&] {
                      WithoutFileOverride user;
                      doc = std::make_unique<tFileSpeechEdit>(path);
                      int pieces = 0;
                      doc->MoverPieceHook = [&] {
                          if (pieces++ == 3)
                              std::_Exit(7);
                      };
                      doc->SaveAllToFile(target);
                  }),
                  7);
        ASSERT_TRUE(fs::exists(journal));
        // The rewrite's own bytes: only the birth time tells the copy from the file rewritten.
        if (newFile && !vxtest::KeepsBirthTime(target)) {
            fs::remove(journal);
            vxtest::SkipRoad("a copy of the torn file", "the file system keeps no birth time");
            continue;
        }
        const Bytes atTheName = newFile ? ReadFile(target) : other;
        if (newFile) {
            fs::permissions(locked, fs::perms::owner_all);
            vxtest::NewFileWithItsInodeNumber(target, atTheName, journal);
        } else {
            WriteFile(target, other);
        }
        const Bytes journalBytes = ReadFile(journal.string());
        {
            const tFileSpeechEdit opened(target);
            EXPECT_FALSE(opened.RolledBackAtOpening);
            EXPECT_TRUE(opened.ReadOnly);
            EXPECT_EQ(opened.JournalNote, "JournalForeign\n" + target + "\n" + journal.string());
        }
        EXPECT_TRUE(ReadFile(target) == atTheName);
        EXPECT_EQ(ReadFile(journal.string()), journalBytes);
        fs::remove(journal);
    }
    fs::permissions(locked, fs::perms::owner_all);
    ::unsetenv("XDG_CACHE_HOME");
}

// The disk with the recording came back under another device number after the save was killed
// (a disk image attached to another loop device; a seam stands in for that): the journal of this
// very file is applied; another recording's units in the file still refuse it.
TEST_F(FileSafety, AKilledSaveIsUndoneAfterItsDiskComesBackUnderAnotherDeviceNumber)
{
    using Step = tFileSpeechEdit::SaveStep;
    const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 200000, 2, 123));
    for (const bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "the recording" : "another recording copied over it");
        write(200000);
        const fs::path journal = killSmallEditSaveAt(Step::PieceWritten);
        ASSERT_TRUE(fs::exists(journal));
        vxtest::MoveToAnotherDevice(journal);
        if (!sameFile)
            WriteFile(path, other);
        open();
        EXPECT_EQ(doc->RolledBackAtOpening, sameFile);
        EXPECT_EQ(doc->ReadOnly, !sameFile) << doc->JournalNote;
        doc.reset();
        EXPECT_EQ(ReadFile(path), sameFile ? originalFile : other);
        EXPECT_EQ(fs::exists(journal), !sameFile);
        fs::remove(journal);
    }
}

// The save of a recording killed, its disk detached and attached again (a seam rewrites the
// journal as the file system would have left it). Where no birth time is kept (ext4 made with
// `-I 128`, ext3, NFS) the inode number lasts: the journal undoes its recording, and a copy that
// another program renamed over it, even of the old recording, is another file, left as it is
// with the journal and the note. FAT and exFAT number inodes anew at each mount: there the units
// alone bind, and any file at the name that holds the save's old or new bytes is undone. Another
// recording copied over it refuses the journal everywhere.
TEST_F(FileSafety, AKilledSaveIsUndoneAfterARemountOfADiskThatKeepsNoBirthTimeOrInodeNumbers)
{
    using Step = tFileSpeechEdit::SaveStep;
    using vxtest::NoLastingIdentity;
    const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 200000, 2, 123));
    enum class Then { Nothing, OtherCopiedOver, TornCopyRenamedOver, OldCopyRenamedOver };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        {"the recording", Then::Nothing},
        {"another recording copied over it", Then::OtherCopiedOver},
        {"a copy of what the kill left renamed over it", Then::TornCopyRenamedOver},
        {"a copy of the old recording renamed over it", Then::OldCopyRenamedOver},
    };
    for (const NoLastingIdentity how : {NoLastingIdentity::NoBirthTime, NoLastingIdentity::InodesPerMount}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(how == NoLastingIdentity::NoBirthTime ? "no birth time" : "inode numbers per mount");
            SCOPED_TRACE(c.name);
            write(200000);
            const fs::path journal = killSmallEditSaveAt(Step::PieceWritten);
            ASSERT_TRUE(fs::exists(journal));
            vxtest::AsIfMountedAgainWithout(how, journal);
            const Bytes torn = ReadFile(path);
            ASSERT_NE(torn, originalFile) << "the save wrote a piece";
            Bytes atTheName = torn;
            if (c.then == Then::OtherCopiedOver) {
                atTheName = other;
                WriteFile(path, other);
            } else if (c.then != Then::Nothing) {
                atTheName = c.then == Then::TornCopyRenamedOver ? torn : originalFile;
                WriteFile(path + ".copy", atTheName);
                fs::rename(path + ".copy", path);
            }
            const bool renamedOver = c.then == Then::TornCopyRenamedOver || c.then == Then::OldCopyRenamedOver;
            const bool undone =
                c.then == Then::Nothing || (renamedOver && how == NoLastingIdentity::InodesPerMount);
            const Bytes journalBytes = ReadFile(journal.string());
            open();
            EXPECT_EQ(doc->RolledBackAtOpening, undone);
            EXPECT_EQ(doc->ReadOnly, !undone) << doc->JournalNote;
            if (!undone) {
                EXPECT_EQ(doc->JournalNote, "JournalForeign\n" + path + "\n" + journal.string());
            }
            doc.reset();
            EXPECT_TRUE(ReadFile(path) == (undone ? originalFile : atTheName));
            EXPECT_EQ(fs::exists(journal), !undone);
            if (!undone) {
                EXPECT_TRUE(ReadFile(journal.string()) == journalBytes);
            }
            fs::remove(journal);
        }
    }
}

// A recording in a folder that takes no new files keeps its save's journal in the private
// folder. Its save killed, the disk comes back at another mount point (here: the folder above
// renamed): the look from the open dialog says the opening will undo the save, and the opening
// does.
TEST_F(FileSafety, AKilledSavesJournalInThePrivateFolderIsFoundAtTheRecordingsNewPath)
{
    using Step = tFileSpeechEdit::SaveStep;
    const fs::path cache = fs::path(dir.file("cache"));
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const fs::path stick = fs::path(dir.file("STICK")), again = fs::path(dir.file("STICK1"));
    fs::create_directories(stick / "takes");
    write(200000, "STICK/takes/doc.wav");
    fs::permissions(stick / "takes", fs::perms::owner_read | fs::perms::owner_exec);
    KilledSave([&] {
        WithoutFileOverride user;
        open();
        smallEdit();
        doc->SaveFaultHook = [](Step s, int) { return s == Step::PieceWritten ? (std::_Exit(7), 0) : 0; };
        doc->Save();
    });
    ASSERT_FALSE(fs::is_empty(cache / "vexaphone" / "journals")) << "the journal went to the private folder";
    fs::permissions(stick / "takes", fs::perms::owner_all);
    fs::rename(stick, again);
    path = (again / "takes" / "doc.wav").string();
    ASSERT_NE(ReadFile(path), originalFile) << "the save wrote a piece";
    {
        const tFileSpeechEdit look(path, false);
        EXPECT_TRUE(look.RecoveryPending);
        EXPECT_EQ(look.ReadOnlyNote, "");
    }
    open();
    EXPECT_TRUE(doc->RolledBackAtOpening);
    EXPECT_FALSE(doc->ReadOnly) << doc->JournalNote;
    doc.reset();
    EXPECT_TRUE(ReadFile(path) == originalFile);
    EXPECT_TRUE(fs::is_empty(cache / "vexaphone" / "journals"));
    ::unsetenv("XDG_CACHE_HOME");
}

// A sealed journal of the previous format may hold the only old bytes of a torn file; this
// version cannot tell whether it fits the file, so both stay and the file opens for reading.
TEST_F(FileSafety, AnOlderVersionsJournalIsKeptAndTheFileOpensForReading)
{
    write(20000);
    const fs::path journal = plat::SaveJournal::pathFor(path);
    Bytes older{'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
    const auto put = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            older.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(originalFile.size());
    put(4096); // one record: offset, count, old bytes
    put(100);
    older.insert(older.end(), originalFile.begin() + 4096, originalFile.begin() + 4196);
    for (const char c : {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'})
        older.push_back(std::uint8_t(c));
    put(1);
    put(0x1234567890ABCDEFULL);
    WriteFile(journal.string(), older);
    {
        // A look from the open dialog says what the opening will do.
        const tFileSpeechEdit look(path, false);
        EXPECT_TRUE(look.RecoveryPending);
        EXPECT_EQ(look.ReadOnlyNote, "JournalOlderVersionPending");
    }
    open();
    EXPECT_FALSE(doc->RolledBackAtOpening);
    EXPECT_TRUE(doc->ReadOnly);
    EXPECT_EQ(doc->JournalNote, "JournalOlderVersion\n" + path + "\n" + journal.string());
    EXPECT_THROW(doc->Save(), EWaveErr);
    doc.reset();
    EXPECT_EQ(ReadFile(path), originalFile);
    EXPECT_EQ(ReadFile(journal.string()), older);
}

TEST_F(FileSafety, AJournalThatCannotBeReadNowIsKeptAndTheFileOpensForReading)
{
    using Step = tFileSpeechEdit::SaveStep;
    write(200000);
    const fs::path journal = killSmallEditSaveAt(Step::PieceWritten);
    const Bytes halfWritten = ReadFile(path);
    const Bytes journalBytes = ReadFile(journal.string());
    fs::permissions(journal, fs::perms::none);
    {
        WithoutFileOverride user;
        open();
        EXPECT_TRUE(doc->ReadOnly);
        EXPECT_EQ(doc->JournalNote.rfind("JournalUnreadable (", 0), 0u) << doc->JournalNote;
        EXPECT_NE(doc->JournalNote.find(journal.string()), std::string::npos);
        EXPECT_THROW(doc->Save(), EWaveErr);
        doc.reset();
    }
    fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(path), halfWritten);
    EXPECT_EQ(ReadFile(journal.string()), journalBytes);
    // Readable again: the next opening rolls back.
    open();
    EXPECT_TRUE(doc->RolledBackAtOpening);
    EXPECT_FALSE(doc->ReadOnly);
    doc.reset();
    EXPECT_EQ(ReadFile(path), originalFile);
}

// A look at a file (the open dialog's preview) writes nothing; opening it does the recovery.
TEST_F(FileSafety, ADocumentMadeWithoutRecoveryLeavesTheFileAndItsJournal)
{
    using Step = tFileSpeechEdit::SaveStep;
    write(200000);
    const fs::path journal = killSmallEditSaveAt(Step::BeforeHeader);
    const Bytes halfWritten = ReadFile(path);
    {
        tFileSpeechEdit look(path, false);
        EXPECT_TRUE(look.RecoveryPending);
        EXPECT_TRUE(look.ReadOnly);
        EXPECT_FALSE(look.RolledBackAtOpening);
    }
    EXPECT_EQ(ReadFile(path), halfWritten);
    EXPECT_TRUE(fs::exists(journal));
    {
        tFileSpeechEdit look(path, false);
    }
    open();
    EXPECT_TRUE(doc->RolledBackAtOpening);
    EXPECT_FALSE(doc->RecoveryPending);
    doc.reset();
    EXPECT_EQ(ReadFile(path), originalFile);
}

// A kill while the file is longer than as saved (growth room, or a finished shortening save
// not yet closed): the next opening finds it at its saved length and bytes.
TEST_F(FileSafety, AfterAKillTheFileHasItsLastSavedLengthAndBytes)
{
    struct Case {
        const char* name;
        bool saveFirst;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"grown by a paste, unsaved", false,
         [this] {
             const Bytes paste = vxtest::NoiseSamples(2 * 150000, 2, 8);
             select(1000, 0);
             ASSERT_TRUE(doc->EditSelection(paste.data(), 150000));
         }},
        {"grown by a paste, then saved", true,
         [this] {
             const Bytes paste = vxtest::NoiseSamples(2 * 150000, 2, 8);
             select(199000, 0);
             ASSERT_TRUE(doc->EditSelection(paste.data(), 150000));
         }},
        {"shortened near the end, saved", true,
         [this] {
             select(190000, 8000);
             ASSERT_TRUE(doc->EditSelection(nullptr, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        const fs::path expectedFile = fs::path(dir.file("expected.wav"));
        KilledSave([&] {
            open();
            c.edit();
            if (c.saveFirst) {
                doc->Save();
                WriteFile(expectedFile.string(), documentFile());
            }
            std::_Exit(7); // no close: the file keeps whatever length it has now
        });
        const Bytes expected = c.saveFirst ? ReadFile(expectedFile.string()) : originalFile;
        open();
        EXPECT_FALSE(doc->RolledBackAtOpening);
        EXPECT_EQ(ReadFile(path), expected) << "at opening, before any close";
        doc.reset();
        EXPECT_EQ(ReadFile(path), expected);
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_TRUE(entry.path() == fs::path(path) || entry.path() == expectedFile) << entry.path();
        fs::remove(expectedFile);
    }
}

// A real SIGKILL from outside at each step of a save (after a growth, on both roads), where the
// save announces it: the next opening finds exactly the old file or exactly the new one, the one
// the step calls for, and no side file.
TEST_F(FileSafety, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFile)
{
    using Step = tFileSpeechEdit::SaveStep;
    struct Case {
        const char* name;
        bool beside;
        Step step;
        int piece;
        bool newFile; // what the kill there leaves
    };
    const Case cases[] = {
        {"in place: journal sealed, nothing written", false, Step::JournalSealed, 0, false},
        {"in place: first piece written", false, Step::PieceWritten, 0, false},
        {"in place: third piece written", false, Step::PieceWritten, 2, false},
        {"in place: all but the header written", false, Step::BeforeHeader, 0, false},
        {"in place: sixth piece written", false, Step::PieceWritten, 5, false},
        {"beside: first piece written", true, Step::PieceWritten, 0, false},
        {"beside: sixth piece written", true, Step::PieceWritten, 5, false},
        {"beside: whole, before the rename", true, Step::BeforeRename, 0, false},
        {"beside: renamed", true, Step::AfterRename, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        startOtherCopy(c.beside, c.step, c.piece);
        const std::string where = nextReport();
        EXPECT_EQ(where, "S" + std::to_string(int(c.step)) + "." + std::to_string(c.piece)) << "the step killed";
        killOtherCopy();
        const Bytes expected = c.newFile ? ReadFile(expectedFile()) : originalFile;
        ASSERT_NE(ReadFile(expectedFile()), originalFile);
        open();
        EXPECT_EQ(ReadFile(path), expected);
        doc.reset();
        EXPECT_EQ(ReadFile(path), expected);
        EXPECT_TRUE(sideFiles().empty()) << sideFiles().front();
    }
}

// Two copies of the program on one recording: the one that edits it locks it, from opening to
// closing and across a save beside, so another copy opens it for reading, says why, and neither
// rolls back nor removes what the running save is writing.
TEST_F(FileSafety, ASecondCopyOpensARecordingThatAnotherEditsForReadingAndLeavesItsSaveAlone)
{
    using Step = tFileSpeechEdit::SaveStep;
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside" : "in place");
        write(200000);
        startOtherCopy(beside, beside ? Step::BeforeRename : Step::PieceWritten, beside ? 0 : 2);
        ASSERT_EQ(nextReport().substr(0, 1), "S");
        const fs::path journal = plat::SaveJournal::pathFor(path);
        const Bytes torn = ReadFile(path);
        {
            // A look from the open dialog says so too.
            tFileSpeechEdit look(path, false);
            EXPECT_TRUE(look.ReadOnly);
            EXPECT_EQ(look.ReadOnlyNote, "FileHeldByAnotherCopy");
        }
        open();
        EXPECT_TRUE(doc->ReadOnly);
        EXPECT_FALSE(doc->RolledBackAtOpening);
        EXPECT_EQ(doc->ReadOnlyNote, "FileHeldByAnotherCopy");
        EXPECT_EQ(doc->JournalNote, "FileHeldByAnotherCopy\n" + path);
        doc.reset();
        EXPECT_EQ(ReadFile(path), torn) << "the other copy's save is left alone";
        EXPECT_EQ(fs::exists(journal), !beside);
        EXPECT_THROW(plat::ReplacingFile replacing(path, plat::NewBytes{}), plat::SystemError)
            << "Save As over it is refused";
        goOn();
        ASSERT_EQ(nextReport(), "D0.0");
        const Bytes expected = ReadFile(expectedFile());
        EXPECT_EQ(ReadFile(path), expected);
        // The saved file, a new one on the road beside, is still held.
        open();
        EXPECT_TRUE(doc->ReadOnly);
        doc.reset();
        goOn();
        EXPECT_EQ(waitOtherCopy(), 0);
        // Once it is gone the file is this copy's to edit.
        open();
        EXPECT_FALSE(doc->ReadOnly);
        EXPECT_TRUE(doc->ReadOnlyNote.empty());
        doc.reset();
        EXPECT_EQ(ReadFile(path), expected);
        EXPECT_TRUE(sideFiles().empty()) << sideFiles().front();
    }
}

// An in-place save cuts the file to its new end; the view past it (growth room, pages the
// document wrote before the data got shorter) must stay usable and never read as lost.
TEST_F(FileSafety, TheViewPastAnInPlaceCutStaysTheDocumentsOwn)
{
    write(200000);
    open();
    const Bytes paste = vxtest::NoiseSamples(2 * 150000, 2, 8);
    select(199000, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 150000)); // grown, and written up to the end
    select(300000, 40000);
    ASSERT_TRUE(doc->EditSelection(nullptr, 0)); // shorter: written pages past the new end
    doc->Save();
    EXPECT_FALSE(doc->LastSaveWroteBeside());
    const Bytes more = vxtest::NoiseSamples(2 * 50000, 2, 9);
    select(doc->FrameCount, 0);
    ASSERT_TRUE(doc->EditSelection(more.data(), 50000)); // into the room past the cut
    EXPECT_TRUE(window.errors.empty()) << window.errors.front();
    EXPECT_FALSE(doc->ChangedOutside());
    const Bytes expected = documentFile();
    doc->Save();
    doc.reset();
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(FileSafety, AKilledSavesPartFileIsGoneAfterTheNextOpening)
{
    using Step = tFileSpeechEdit::SaveStep;
    for (const Step step : {Step::PieceWritten, Step::BeforeRename}) {
        write(200000);
        KilledSave([&] {
            open();
            largeEdit();
            doc->SaveFaultHook = [step](Step s, int) { return s == step ? (std::_Exit(7), 0) : 0; };
            doc->Save();
        });
        // Where the file system allows the part file has no name until it is complete, so the
        // kill leaves none; else the next opening removes it.
        int parts = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            parts += entry.path().filename().string().rfind("doc.wav.part", 0) == 0;
        ASSERT_LE(parts, 1);
        WriteFile(path + ".part000001", Bytes(100, 7)); // not ours: no mark
        open();
        doc.reset();
        EXPECT_EQ(ReadFile(path), originalFile);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"doc.wav", "doc.wav.part000001"}));
        fs::remove(path + ".part000001");
    }
}

TEST_F(FileSafety, SideFilesOfASaveCarryTheRecordingsMode)
{
    using Step = tFileSpeechEdit::SaveStep;
    const mode_t mask = ::umask(0);
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "beside" : "journal");
        write(200000);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        open();
        const Bytes paste = vxtest::NoiseSamples(2 * 150000, 2, 8);
        select(199000, 0); // at the end: a small save but for the growth
        ASSERT_TRUE(doc->EditSelection(paste.data(), 150000)); // grows: a growth journal
        if (large)
            largeEdit();
        std::vector<std::pair<std::string, unsigned>> seen;
        const auto look = [&] {
            for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
                struct stat st {};
                ::lstat(entry.path().c_str(), &st);
                seen.emplace_back(entry.path().filename().string(), unsigned(st.st_mode & 0777));
            }
        };
        // Beside, the new file has no name until it takes the recording's.
        doc->SaveFaultHook = [&](Step s, int) {
            if (s == (large ? Step::AfterRename : Step::JournalSealed))
                look();
            return 0;
        };
        doc->Save();
        EXPECT_EQ(window.modified, 0);
        if (large)
            EXPECT_EQ(seen.size(), 1u) << "the new file in the recording's place";
        else
            EXPECT_GE(seen.size(), 3u) << "recording, growth journal and the save's journal";
        for (const auto& [name, mode] : seen)
            EXPECT_EQ(mode, 0600u) << name;
        doc.reset();
    }
    ::umask(mask);
}

// Whatever is at the journal's name when a save starts is neither written through nor replaced.
TEST_F(FileSafety, ASaveRefusesWhatIsAtTheJournalsName)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const fs::path&)> plant;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
        {"dangling link",
         [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim.string() + ".new", at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        const fs::path victim = dir.file("victim");
        WriteFile(victim.string(), Bytes(10, 0x42));
        open();
        smallEdit();
        const fs::path journal = plat::SaveJournal::pathFor(path);
        c.plant(journal, victim);
        try {
            doc->Save();
            ADD_FAILURE() << "saved";
        } catch (const plat::SystemError& e) {
            EXPECT_EQ(e.code().value(), EEXIST);
        }
        EXPECT_EQ(window.modified, 1);
        doc.reset();
        EXPECT_EQ(ReadFile(path), originalFile);
        EXPECT_EQ(ReadFile(victim.string()), Bytes(10, 0x42));
        EXPECT_FALSE(fs::exists(victim.string() + ".new"));
        fs::remove_all(journal);
        fs::remove(victim);
    }
}

// In a folder that takes no new files the save is written in place under the journal, which
// then also sets the new, shorter length.
TEST_F(FileSafety, AShorteningSaveInAFolderThatTakesNoNewFilesLeavesExactlyTheNewFile)
{
    const fs::path folder = fs::path(dir.file("locked"));
    fs::create_directory(folder);
    const fs::path cache = fs::path(dir.file("cache"));
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    write(200000, "locked/doc.wav");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    Bytes edited;
    {
        WithoutFileOverride user;
        open();
        largeEdit(); // most of the file moves: beside would be chosen, were it possible
        edited = documentFile();
        doc->Save();
        EXPECT_FALSE(doc->LastSaveWroteBeside());
        EXPECT_EQ(window.modified, 0);
        EXPECT_EQ(ReadFile(path), edited) << "the new bytes and length, while still open";
        doc.reset();
    }
    fs::permissions(folder, fs::perms::owner_all);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(ReadFile(path), edited);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache / "vexaphone" / "journals"), fs::directory_iterator()), 0);
}

TEST_F(FileSafety, ASaveThroughALinkKeepsTheLink)
{
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "beside" : "journal");
        write(200000, "real.wav");
        const std::string real = path;
        const std::string link = dir.file("link.wav");
        fs::create_symlink(real, link);
        path = link;
        open();
        if (large)
            largeEdit();
        else
            smallEdit();
        const Bytes edited = documentFile();
        doc->Save();
        EXPECT_EQ(doc->LastSaveWroteBeside(), large);
        EXPECT_FALSE(doc->ChangedOutside());
        doc.reset();
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadFile(real), edited);
        fs::remove(link);
        fs::remove(real);
    }
}

// ---- files changed by other programs --------------------------------------------------------------

TEST_F(FileSafety, SaveAsksWhenTheFileWasDeletedReplacedOrRewrittenAndLosesNothing)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 9000, 2, 5));
    const Case cases[] = {
        {"deleted", [](const std::string& p) { fs::remove(p); }},
        {"replaced by rename",
         [&](const std::string& p) {
             WriteFile(p + ".new", other);
             fs::rename(p + ".new", p);
         }},
        {"rewritten in place",
         [&](const std::string& p) {
             const Bytes byte{std::uint8_t(ReadFile(p)[100] ^ 0x55)};
             EXPECT_TRUE(vxtest::OtherProgramWrites(p, 100, byte));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        open();
        smallEdit();
        const Bytes edited = documentFile();
        c.change(path);
        const Bytes changed = fs::exists(path) ? ReadFile(path) : Bytes{};

        window.answers = {false};
        doc->Save();
        EXPECT_EQ(window.asked, std::vector<std::string>{"FileChangedBeforeSave\n" + path});
        EXPECT_EQ(window.modified, 1);
        EXPECT_EQ(fs::exists(path) ? ReadFile(path) : Bytes{}, changed) << "Cancel writes nothing";

        // A page the document never wrote still shows the file as the other program left it
        // (a rewrite in place); the document's own edits are all there.
        const Bytes held = documentFile();
        EXPECT_TRUE(std::equal(edited.begin() + 44 + 2 * 20000, edited.begin() + 44 + 2 * 23000,
                               held.begin() + 44 + 2 * 20000));
        window.answers = {true};
        doc->Save();
        EXPECT_EQ(window.modified, 0);
        EXPECT_EQ(ReadFile(path), held) << "the document, written there as a new file";
        doc.reset();
        EXPECT_EQ(ReadFile(path), held);
    }
}

TEST_F(FileSafety, AFileShortenedByAnotherProgramIsReportedAndTheEditsSurviveSaveAs)
{
    write(200000);
    open();
    smallEdit(); // frames 20000..23000, in memory only
    const Bytes kept(doc->Data + 2 * 20000, doc->Data + 2 * 23000);
    ASSERT_EQ(::truncate(path.c_str(), 44 + 2 * 50000), 0); // another program cuts the file

    // A copy touching the lost range: refused once with the message, the program goes on.
    select(100000, 1000);
    std::vector<std::uint8_t> image(std::size_t(44 + 2 * 1000));
    try {
        doc->WriteWaveImage(image.data());
        ADD_FAILURE() << "copied";
    } catch (const EWaveErr& e) {
        EXPECT_EQ(std::string(e.what()), "FileChangedOutside\n" + path);
    }
    EXPECT_TRUE(doc->ChangedOutside());
    // An edit of the lost range now reads zeros instead of faulting.
    const Bytes noise = vxtest::NoiseSamples(2 * 10, 2, 9);
    select(150000, 10);
    EXPECT_TRUE(doc->EditSelection(noise.data(), 10));
    EXPECT_TRUE(window.errors.empty());

    // Save As keeps every edit held in memory.
    const std::string elsewhere = dir.file("rescued.wav");
    EXPECT_TRUE(doc->SaveAllToFile(elsewhere));
    const Bytes rescued = ReadFile(elsewhere);
    ASSERT_EQ(rescued.size(), std::size_t(44 + 2 * 200000));
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), rescued.begin() + 44 + 2 * 20000));
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), rescued.begin() + 44 + 2 * 150000));
    EXPECT_EQ(rescued[44 + 2 * 120000], 0) << "what the file lost reads as zeros";

    // Save in place asks first.
    window.answers = {false};
    doc->Save();
    EXPECT_EQ(window.asked.back(), "FileChangedBeforeSave\n" + path);
}

TEST_F(FileSafety, APageLostDuringAnOperationIsCaughtByTheFaultGuard)
{
    write(200000);
    open();
    ASSERT_EQ(::truncate(path.c_str(), 8192), 0);
    // Straight into the view, as the player or the scanner would read it: no SIGBUS.
    volatile std::uint8_t sum = 0;
    for (SampleIndex i = 8192; i < doc->DataSize; i += 4096)
        sum = std::uint8_t(sum + doc->Data[i]);
    EXPECT_EQ(sum, 0);
    // The next operation reports it.
    select(0, 10);
    std::vector<std::uint8_t> image(std::size_t(44 + 20));
    EXPECT_THROW(doc->WriteWaveImage(image.data()), EWaveErr);
}

TEST_F(FileSafety, CheckOutsideChangeReportsEachChangeOnce)
{
    write(40000);
    open();
    EXPECT_FALSE(doc->CheckOutsideChange());
    smallEdit();
    doc->Save();
    EXPECT_FALSE(doc->CheckOutsideChange()) << "our own save is no outside change";
    Bytes changed = ReadFile(path);
    changed.push_back(1);
    WriteFile(path, changed);
    EXPECT_TRUE(doc->CheckOutsideChange());
    EXPECT_FALSE(doc->CheckOutsideChange()) << "told once";
    fs::remove(path);
    EXPECT_TRUE(doc->CheckOutsideChange());
}

// ---- read-only files and folders ------------------------------------------------------------------

TEST_F(FileSafety, AReadOnlyFileOpensForViewingAndEditingInMemoryOnly)
{
    write(20000);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    WithoutFileOverride user;
    open();
    EXPECT_TRUE(doc->ReadOnly);
    // Edits, growth included, stay in memory.
    const Bytes paste = vxtest::NoiseSamples(2 * 100000, 2, 4);
    select(500, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 100000));
    EXPECT_TRUE(window.asked.empty()) << "nothing to save before growing";
    try {
        doc->Save();
        ADD_FAILURE() << "saved";
    } catch (const EWaveErr& e) {
        EXPECT_EQ(std::string(e.what()), "FileReadOnly\n" + path);
    }
    EXPECT_EQ(window.modified, 1);
    // Copy and Save As work.
    const Bytes expected = documentFile();
    EXPECT_TRUE(doc->SaveAllToFile(dir.file("copy.wav")));
    EXPECT_EQ(ReadFile(dir.file("copy.wav")), expected);
    // A second document of the same file is still refused.
    EXPECT_THROW(tFileSpeechEdit second(path), plat::SystemError);
    doc.reset();
    EXPECT_EQ(ReadFile(path), originalFile);
}

TEST_F(FileSafety, SaveAsIntoAReadOnlyFolderWritesTheWritableTargetInPlace)
{
    write(40000);
    const fs::path folder = fs::path(dir.file("locked"));
    fs::create_directory(folder);
    const std::string target = (folder / "target.wav").string();
    WriteFile(target, Bytes(5000, 0x33));
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const auto inode = [&] {
        struct stat st {};
        return ::stat(target.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    {
        WithoutFileOverride user;
        open();
        smallEdit();
        EXPECT_TRUE(doc->SaveAllToFile(target));
        select(10, 100);
        EXPECT_TRUE(doc->SaveSelectionToFile(target));
    }
    // Written in place: a new file beside it would have taken its name with another inode.
    EXPECT_EQ(inode(), before);
    fs::permissions(folder, fs::perms::owner_all);
    const Bytes saved = ReadFile(target);
    EXPECT_EQ(saved, WaveBytes(MakePcmFormat(8000, 2), Bytes(doc->Data + 20, doc->Data + 220)));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A recording whose save was interrupted but that this user may not write cannot be rolled back:
// it opens for reading, and both the opening and a look from the open dialog say that an undo
// waits and what it needs, instead of showing the half-saved file as if it were whole.
TEST_F(FileSafety, ATornFileThatCannotBeWrittenSaysThatItsUndoNeedsWriteAccess)
{
    using Step = tFileSpeechEdit::SaveStep;
    write(200000);
    const fs::path journal = killSmallEditSaveAt(Step::BeforeHeader);
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_NE(ReadFile(path), originalFile) << "torn";
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        WithoutFileOverride user;
        for (const bool recover : {true, false}) {
            SCOPED_TRACE(recover ? "opening" : "a look");
            tFileSpeechEdit torn(path, recover);
            EXPECT_TRUE(torn.ReadOnly);
            EXPECT_TRUE(torn.RecoveryPending);
            EXPECT_FALSE(torn.RolledBackAtOpening);
            EXPECT_EQ(torn.ReadOnlyNote, "JournalNeedsWriting");
            EXPECT_EQ(torn.JournalNote, "JournalNeedsWriting\n" + path);
        }
    }
    EXPECT_TRUE(fs::exists(journal));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    open();
    EXPECT_TRUE(doc->RolledBackAtOpening);
    doc.reset();
    EXPECT_EQ(ReadFile(path), originalFile);
}

// Only what carries the program's mark is removed: the mark at the start, or the mark among the
// attributes (a part file killed just before its rename); a whole wave file of the user's named
// like a part file stays, and so does a copy of a marked file.
TEST_F(FileSafety, OnlyPartFilesThatCarryTheMarkAreRemoved)
{
    write(20000);
    const auto part = [&](int n) {
        char name[32];
        std::snprintf(name, sizeof name, ".part%06d", n);
        return path + name;
    };
    const auto markAttribute = [](const std::string& file, const std::string& value) {
        return ::setxattr(file.c_str(), "user.vexaphone.part", value.data(), value.size(), 0) == 0;
    };
    WriteFile(part(42), originalFile); // the user's: a whole wave file
    Bytes started(plat::kPartMark, plat::kPartMark + sizeof plat::kPartMark);
    started.resize(5000, 9);
    WriteFile(part(43), started);
    WriteFile(part(44), originalFile);
    struct stat st {};
    ASSERT_EQ(::stat(part(44).c_str(), &st), 0);
    const bool attributes = markAttribute(part(44), std::to_string(st.st_ino));
    WriteFile(part(45), originalFile);
    if (attributes) {
        EXPECT_TRUE(markAttribute(part(45), std::to_string(st.st_ino))) << "a copy: the mark of another file";
    }
    open();
    EXPECT_TRUE(fs::exists(part(42)));
    EXPECT_FALSE(fs::exists(part(43)));
    EXPECT_EQ(fs::exists(part(44)), !attributes);
    EXPECT_TRUE(fs::exists(part(45)));
    EXPECT_EQ(ReadFile(part(42)), originalFile);
}

// Another program writes into the held file in place and sets its modification time back
// (touch -d, rsync -t --inplace): the inode's change time still tells, so the change is
// reported and Save asks before it writes.
TEST_F(FileSafety, AWriteThatSetsTheModificationTimeBackIsStillAChangeOutside)
{
    write(40000);
    open();
    smallEdit();
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(vxtest::OtherProgramWritesKeepingTimes(path, 8192, Bytes(4096, 0x5A)));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);
    EXPECT_TRUE(doc->CheckOutsideChange());
    EXPECT_TRUE(doc->ContentsChangedOutside());
    EXPECT_FALSE(doc->CheckOutsideChange()) << "told once";
    doc->Save();
    ASSERT_EQ(window.asked.size(), 1u);
    EXPECT_EQ(window.asked[0], "FileChangedBeforeSave\n" + path);
}

// Once the new file is in place the save has happened: a folder that then cannot be flushed is
// a warning with the save done, not a failure; the document holds the very file it wrote, not
// whatever another program puts at the name right after the rename.
TEST_F(FileSafety, WhatFollowsTheRenameOfASaveIsReportedAsItIs)
{
    using Step = tFileSpeechEdit::SaveStep;
    const std::string warning = "SavedFolderNotFlushed (" + std::error_code(EIO, std::generic_category()).message() + ")\n";
    {
        SCOPED_TRACE("save beside, folder not flushed");
        write(200000);
        open();
        largeEdit();
        const Bytes expected = documentFile();
        system.flushError = EIO;
        doc->Save();
        system.flushError = 0;
        EXPECT_TRUE(doc->LastSaveWroteBeside());
        EXPECT_EQ(doc->SaveWarning, warning + path);
        EXPECT_EQ(window.modified, 0);
        doc.reset();
        EXPECT_EQ(ReadFile(path), expected);
    }
    {
        SCOPED_TRACE("save as, folder not flushed");
        write(20000);
        open();
        const std::string copy = dir.file("copy.wav");
        WriteFile(copy, Bytes(100, 1));
        system.flushError = EIO;
        EXPECT_TRUE(doc->SaveAllToFile(copy));
        system.flushError = 0;
        EXPECT_EQ(doc->SaveWarning, warning + copy);
        EXPECT_EQ(ReadFile(copy), originalFile);
        EXPECT_TRUE(sideFiles().size() == 1 && sideFiles()[0] == "copy.wav");
        doc.reset();
        fs::remove(copy);
    }
    {
        SCOPED_TRACE("save beside, the name taken over right after the rename");
        write(200000);
        open();
        largeEdit();
        const Bytes expected = documentFile();
        const Bytes foreign = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 1000, 2, 5));
        doc->SaveFaultHook = [&](Step s, int) {
            if (s == Step::AfterRename) {
                WriteFile(dir.file("foreign.wav"), foreign);
                fs::rename(dir.file("foreign.wav"), path);
            }
            return 0;
        };
        doc->Save();
        EXPECT_TRUE(doc->SaveWarning.empty());
        EXPECT_EQ(window.modified, 0);
        // The document's file is the one it saved; the name now shows another.
        EXPECT_EQ(ReadFile("/proc/self/fd/" + std::to_string(doc->FileHandle.fd())), expected);
        EXPECT_TRUE(doc->CheckOutsideChange());
        EXPECT_FALSE(doc->ContentsChangedOutside());
        doc.reset();
        EXPECT_EQ(ReadFile(path), foreign);
    }
}
