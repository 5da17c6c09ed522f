// Files changed by other programs while the program works with them: the target of Save As cut
// or rewritten during the copy, the document's own file rewritten or cut under its view, and a
// save that comes before the file watch has noticed.
//
// Runs with ASAN_OPTIONS=handle_sigbus=0, so that a page lost under a view reaches the
// document's own fault guard and not the sanitizer's.

#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/tests/document_file_fixture.h"
#include "engine/tests/source_window_fake.h"
#include "engine/tests/wave_fixture.h"
#include "platform/tests/other_program.h"
#include "platform/tests/without_file_override.h"
#include "engine/wait_indicator.h"
#include "platform/file_mapping.h"
#include "platform/open_file_registry.h"
#include "platform/replacing_file.h"
#include "platform/system_info.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace vx;
using vxtest::ReadFile;
using vxtest::SourceWindowFake;
using vxtest::WaveBytes;
using vxtest::WithoutFileOverride;
using vxtest::WriteFile;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a shell command line as a separate process, the way another program would act.
void OtherProgram(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Bytes written over part of a file without changing its length, by another process: within the
// second of the file's last change, on a file system that keeps whole seconds, only the document's
// write watch tells such a write, and it tells it by its writer.
void Overwrite(const std::string& path, std::int64_t offset, const Bytes& bytes)
{
    ASSERT_TRUE(vxtest::OtherProgramWrites(path, offset, bytes));
}

using OutsideChange = vxtest::DocumentFileTest;

} // namespace

// ---- Save As while another program changes the target ---------------------------------------------

// Another program acts on the file being written after its first piece: in place (a folder that
// takes no new file) or on the new file beside the target. The program goes on, says so, and
// the target is as it was; the next Save As writes it whole.
TEST_F(OutsideChange, SaveAsSurvivesATargetChangedDuringTheCopyAndLeavesItAsItWas)
{
    struct Change {
        const char* name;
        std::function<std::string(const std::string&)> command; // for the file being written
    };
    const Change changes[] = {
        {"cut", [](const std::string& f) { return "truncate -s 100 " + Quoted(f); }},
        {"cut and grown back",
         [](const std::string& f) {
             return "s=$(stat -c %s " + Quoted(f) + ") && truncate -s 100 " + Quoted(f) + " && truncate -s $s " +
                    Quoted(f);
         }},
        {"written into",
         [](const std::string& f) {
             return "printf 'other program' | dd of=" + Quoted(f) + " bs=1 seek=50 conv=notrunc status=none";
         }},
    };
    for (const bool inPlace : {true, false}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(inPlace ? "in place: " : "beside: ") + change.name);
            write(200000); // 400 KB: several pieces
            const fs::path folder = fs::path(dir.file(inPlace ? "locked" : "open"));
            fs::create_directories(folder);
            const std::string target = (folder / "target.wav").string();
            const Bytes old(5000, 0x33);
            WriteFile(target, old);
            if (inPlace)
                fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            {
                std::unique_ptr<WithoutFileOverride> user;
                if (inPlace)
                    user = std::make_unique<WithoutFileOverride>();
                open();
                smallEdit();
                bool acted = false;
                std::string written;
                doc->MoverPieceHook = [&] {
                    if (acted)
                        return;
                    acted = true;
                    written = target;
                    for (const auto& e : fs::directory_iterator(folder))
                        if (e.path().filename().string().find(".part") != std::string::npos)
                            written = e.path().string();
                    // A new file that has no name yet is still reachable through its descriptor.
                    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                        std::error_code ec;
                        const std::string link = fs::read_symlink(e.path(), ec).string();
                        if (!ec && link.rfind((folder / "#").string(), 0) == 0)
                            written = "/proc/" + std::to_string(::getpid()) + "/fd/" + e.path().filename().string();
                    }
                    OtherProgram(change.command(written));
                };
                try {
                    doc->SaveAllToFile(target);
                    ADD_FAILURE() << "reported as saved";
                } catch (const EWaveErr& e) {
                    EXPECT_EQ(std::string(e.what()), "SaveTargetChanged\n" + target);
                }
                EXPECT_TRUE(acted);
                EXPECT_EQ(written == target, inPlace) << "written: " << written;
                doc->MoverPieceHook = nullptr;
                EXPECT_EQ(ReadFile(target), old) << "the target as it was";
                EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
                    << "nothing left beside it";

                // Left alone, the same Save As writes the document whole.
                EXPECT_TRUE(doc->SaveAllToFile(target));
                EXPECT_EQ(ReadFile(target), documentFile());
                doc.reset();
            }
            fs::permissions(folder, fs::perms::owner_all);
        }
    }
}

// ---- the document's own file changed under it -------------------------------------------------------

// Only a change of the file the document holds makes it a mixture; a file deleted or replaced at
// its path leaves the document's recording as it was opened.
TEST_F(OutsideChange, OnlyAChangeOfTheHeldFileMakesTheDocumentAMixture)
{
    const Bytes other = WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 9000, 2, 5));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool mixture;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& p) { fs::remove(p); }, false},
        {"replaced by rename",
         [&](const std::string& p) {
             WriteFile(p + ".new", other);
             fs::rename(p + ".new", p);
         },
         false},
        {"rewritten in place", [](const std::string& p) { Overwrite(p, 44 + 2 * 100000, Bytes(4000, 0x5A)); }, true},
        {"cut", [](const std::string& p) { OtherProgram("truncate -s 120000 " + Quoted(p)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        open();
        smallEdit();
        const Bytes edited = documentFile();
        c.change(path);
        EXPECT_TRUE(doc->CheckOutsideChange());
        EXPECT_TRUE(doc->ChangedOutside());
        EXPECT_EQ(doc->ContentsChangedOutside(), c.mixture);
        const Bytes held = documentFile();
        EXPECT_TRUE(
            std::equal(edited.begin() + 44 + 2 * 20000, edited.begin() + 44 + 2 * 23000, held.begin() + 44 + 2 * 20000))
            << "the edits are all there";
        EXPECT_EQ(held == edited, !c.mixture) << "a mixture shows the other program's bytes";
        // Told once: the next edit is not refused to tell it again.
        const Bytes noise = vxtest::NoiseSamples(2 * 10, 2, 9);
        select(150, 10);
        EXPECT_TRUE(doc->EditSelection(noise.data(), 10));
        EXPECT_TRUE(window.errors.empty());
        doc.reset();
    }
}

// A cut in the middle of a page: the bytes before the cut are still in the file and stay in the
// document; only what lies past the cut reads as zeros.
TEST_F(OutsideChange, ACutKeepsTheBytesBeforeItInItsPage)
{
    const SampleIndex page = plat::FileMapping::pageSize();
    write(200000);
    open();
    const SampleIndex cut = 30 * page + page / 2 + 6; // inside the data, mid-page
    ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);
    EXPECT_TRUE(doc->CheckOutsideChange());
    const std::uint8_t* view = doc->Data - 44;
    for (SampleIndex i = cut / page * page; i < cut; ++i)
        ASSERT_EQ(view[i], originalFile[std::size_t(i)]) << "byte " << i << " is still in the file";
    for (SampleIndex i = cut; i < cut + 2 * page; ++i)
        ASSERT_EQ(view[i], 0) << "byte " << i;
}

// The document's own edits past the cut are its own memory, not the file's: they stay, and
// Save As writes them.
TEST_F(OutsideChange, EditsPastACutSurviveIt)
{
    write(200000);
    open();
    const Bytes noise = vxtest::NoiseSamples(2 * 5000, 2, 21);
    select(150000, 5000);
    ASSERT_TRUE(doc->EditSelection(noise.data(), 5000));
    ASSERT_EQ(::truncate(path.c_str(), 120000), 0);
    // Read straight away, before anything noticed the cut: no fault, and the edit is there.
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), doc->Data + 2 * 150000));
    EXPECT_TRUE(doc->CheckOutsideChange());
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), doc->Data + 2 * 150000));
    const std::string elsewhere = dir.file("rescued.wav");
    ASSERT_TRUE(doc->SaveAllToFile(elsewhere));
    const Bytes rescued = ReadFile(elsewhere);
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), rescued.begin() + 44 + 2 * 150000));
    EXPECT_EQ(rescued[44 + 2 * 100000], 0) << "what the file lost reads as zeros";
}

// A save that comes before the file watch: the cut is noticed before anything is written, the
// user is asked, and the document is written whole instead of failing half way.
TEST_F(OutsideChange, ASaveRightAfterACutAsksAndWritesTheDocumentWhole)
{
    write(200000);
    open();
    smallEdit();
    const SampleIndex cut = 44 + 2 * 50000 + 3;
    ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);

    window.answers = {false};
    doc->Save();
    EXPECT_EQ(window.asked, std::vector<std::string>{"FileChangedBeforeSave\n" + path});
    EXPECT_EQ(window.modified, 1);
    EXPECT_EQ(fs::file_size(path), std::uintmax_t(cut)) << "Cancel writes nothing";
    EXPECT_TRUE(doc->ContentsChangedOutside());

    window.answers = {true};
    EXPECT_NO_THROW(doc->Save());
    EXPECT_EQ(window.modified, 0);
    const Bytes saved = ReadFile(path);
    ASSERT_EQ(saved, documentFile());
    EXPECT_TRUE(std::equal(originalFile.begin(), originalFile.begin() + 44 + 2 * 20000, saved.begin()))
        << "what was before the edit and the cut";
    EXPECT_TRUE(
        std::equal(originalFile.begin() + 44 + 2 * 23000, originalFile.begin() + cut, saved.begin() + 44 + 2 * 23000));
    EXPECT_TRUE(std::all_of(saved.begin() + cut, saved.end(), [](std::uint8_t b) { return b == 0; }))
        << "what the file lost is silence";
    EXPECT_FALSE(doc->ContentsChangedOutside()) << "saved: the file is what the window shows";
}

// ---- a file rewritten by another program (`cat b.wav > a.wav`) ---------------------------------------

namespace {

// Another program rewrites the file in place: it empties it, and `between` runs while it is
// empty (a look at the file in the middle of the writing), then writes `bytes` and closes it.
void Rewrite(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::function<void()>& between)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    if (between)
        between();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += std::size_t(n);
    }
    ASSERT_EQ(::close(fd), 0);
}

plat::FileStamp StampOf(const std::string& path)
{
    plat::FileStamp stamp;
    EXPECT_TRUE(plat::stampOfPath(path, stamp)) << path;
    return stamp;
}

TPcmWaveFormat StereoFormat()
{
    TPcmWaveFormat f = MakePcmFormat(8000, 2);
    f.Channels = 2;
    f.BlockAlign = 4;
    f.AvgBytesPerSec = 32000;
    return f;
}

} // namespace

// The document looked at the file while it was empty, as a watch that fires at once does. Once
// the writing has ended the file is read again from its header on, whatever its format; what
// the program cannot show is refused, with the reason, by edits, copies, Save As and Play. The
// file is only read: not by the reading again, nor by closing the document after it.
TEST_F(OutsideChange, ARewrittenFileIsReadAgainOrRefusedWithItsReason)
{
    using Change = tFileSpeechEdit::OutsideChange;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* problem; // nullptr: the file can be shown
        TPcmWaveFormat format;
    };
    const Case cases[] = {
        {"same format, longer than the view",
         WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 260000, 2, 41)), nullptr, MakePcmFormat(8000, 2)},
        {"same format, shorter", WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 9000, 2, 42)), nullptr,
         MakePcmFormat(8000, 2)},
        {"8 bits at 16 kHz", WaveBytes(MakePcmFormat(16000, 1), vxtest::NoiseSamples(300000, 1, 43)), nullptr,
         MakePcmFormat(16000, 1)},
        {"16 bits at 44.1 kHz", WaveBytes(MakePcmFormat(44100, 2), vxtest::NoiseSamples(2 * 44100, 2, 44)), nullptr,
         MakePcmFormat(44100, 2)},
        {"left empty", {}, "FileEmptyNow", {}},
        {"not a wave file", Bytes(5000, 0x41), "InvalidFile", {}},
        {"stereo", WaveBytes(StereoFormat(), vxtest::NoiseSamples(4 * 8000, 4, 45)), "FileFormatNotSupported", {}},
        {"48 kHz",
         WaveBytes(MakePcmFormat(48000, 2), vxtest::NoiseSamples(2 * 48000, 2, 46)),
         "FileFormatNotSupported",
         {}},
        {"0.05 s", WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(2 * 400, 2, 47)), "InvalidFileSize", {}},
    };
    const Bytes noise = vxtest::NoiseSamples(2 * 10, 2, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(200000);
        open();
        select(1000, 500);
        Rewrite(path, c.bytes, [&] { EXPECT_TRUE(doc->CheckOutsideChange()); });
        const plat::FileStamp written = StampOf(path);
        window.errors.clear();

        const Change change = doc->FollowOutsideChange(true);
        EXPECT_EQ(StampOf(path), written) << "the file was only read";
        EXPECT_EQ(ReadFile(path), c.bytes);
        EXPECT_FALSE(doc->ChangedOutside()) << "the document is the file again";
        if (c.problem == nullptr) {
            EXPECT_EQ(change, Change::Reloaded);
            EXPECT_EQ(doc->UnreadableNote, "");
            ASSERT_NE(doc->Data, nullptr);
            EXPECT_TRUE(SameFormat(*doc->Format, c.format));
            const Bytes shown(doc->Data, doc->Data + doc->DataSize);
            EXPECT_TRUE(shown == Bytes(c.bytes.begin() + 44, c.bytes.end())) << "the data as the file holds it";
            EXPECT_EQ(doc->FrameCount * c.format.BlockAlign, SampleIndex(c.bytes.size()) - 44);
            EXPECT_EQ(doc->SelStart, 1000);
            EXPECT_EQ(doc->SelLength, 500);
            // The envelope is the new data's: a rescan from the first block finds its extremes.
            doc->StartScan(0, doc->DataSize, false);
            // A copy is the file's recording.
            select(0, doc->FrameCount);
            Bytes image(std::size_t(44 + doc->DataSize));
            ASSERT_TRUE(doc->WriteWaveImage(image.data()));
            EXPECT_TRUE(image == c.bytes);
            select(100, 10);
            EXPECT_TRUE(doc->EditSelection(noise.data() + 0, c.format.BlockAlign == 2 ? 10 : 20));
            EXPECT_TRUE(window.errors.empty());
        } else {
            EXPECT_EQ(change, Change::Unreadable);
            const std::string note = "FileUnreadableOutside\n" + std::string(c.problem) + "\n" + path;
            EXPECT_EQ(doc->UnreadableNote, note);
            EXPECT_EQ(doc->Data, nullptr);
            EXPECT_EQ(doc->FrameCount, 0);
            EXPECT_EQ(doc->SelLength, 0);
            ASSERT_NE(doc->Format, nullptr) << "a format to ask about, never a null one";
            // Every use of the data says why it cannot be.
            EXPECT_FALSE(doc->EditSelection(noise.data(), 10));
            EXPECT_EQ(window.errors, std::vector<std::string>{note});
            Bytes image(44);
            try {
                doc->WriteWaveImage(image.data());
                ADD_FAILURE() << "copied";
            } catch (const EWaveErr& e) {
                EXPECT_EQ(std::string(e.what()), note);
            }
            const std::string elsewhere = dir.file("elsewhere.wav");
            try {
                doc->SaveAllToFile(elsewhere);
                ADD_FAILURE() << "saved";
            } catch (const EWaveErr& e) {
                EXPECT_EQ(std::string(e.what()), note);
            }
            EXPECT_FALSE(fs::exists(elsewhere));
            try {
                doc->Play(false);
                ADD_FAILURE() << "played";
            } catch (const EWaveErr& e) {
                EXPECT_EQ(std::string(e.what()), note);
            }
            EXPECT_EQ(doc->FollowOutsideChange(true), Change::None) << "told once";

            // Written again as a recording, the file is shown again.
            WriteFile(path, originalFile);
            EXPECT_EQ(doc->FollowOutsideChange(true), Change::Reloaded);
            EXPECT_EQ(doc->UnreadableNote, "");
            ASSERT_NE(doc->Data, nullptr);
            EXPECT_TRUE(Bytes(doc->Data, doc->Data + doc->DataSize) == original);
            window.errors.clear();
            select(100, 10);
            EXPECT_TRUE(doc->EditSelection(noise.data(), 10));
            EXPECT_TRUE(window.errors.empty());
        }
        EXPECT_EQ(doc->FollowOutsideChange(true), Change::None) << "told once";
        const Bytes before = ReadFile(path);
        doc.reset();
        EXPECT_EQ(ReadFile(path), before) << "closing leaves the other program's file as it is";
    }
}

// With unsaved edits the document keeps them, with its own header, format and length; every
// page it did not write shows the rewritten file as it is now, read in the document's format,
// and what lies past the file's new end is silence. The user saves that mixture or closes.
TEST_F(OutsideChange, WithUnsavedEditsTheEditsStayAmongTheRewrittenFilesPages)
{
    using Change = tFileSpeechEdit::OutsideChange;
    const SampleIndex page = plat::FileMapping::pageSize();
    write(200000);
    open();
    smallEdit();
    const Bytes edited = documentFile();
    const Bytes other = WaveBytes(MakePcmFormat(16000, 1), vxtest::NoiseSamples(300000, 1, 51));
    Rewrite(path, other, [&] { EXPECT_TRUE(doc->CheckOutsideChange()); });

    EXPECT_EQ(doc->FollowOutsideChange(false), Change::Mixed);
    EXPECT_EQ(ReadFile(path), other) << "the file was only read";
    ASSERT_NE(doc->Data, nullptr);
    EXPECT_TRUE(SameFormat(*doc->Format, MakePcmFormat(8000, 2)));
    EXPECT_EQ(doc->DataSize, 2 * 200000);
    const std::uint8_t* view = doc->Data - 44;
    EXPECT_TRUE(std::equal(edited.begin(), edited.begin() + 44, view)) << "the document's own header";
    EXPECT_TRUE(std::equal(edited.begin() + 44 + 2 * 20000, edited.begin() + 44 + 2 * 23000, view + 44 + 2 * 20000))
        << "the edits";
    // Pages away from the header and the edits: the file's bytes, then silence past its end.
    const SampleIndex editPages = (44 + 2 * 23000) / page * page + page;
    EXPECT_TRUE(std::equal(other.begin() + editPages, other.end(), view + editPages)) << "the rewritten file";
    EXPECT_TRUE(std::all_of(view + other.size(), view + 44 + 2 * 200000, [](std::uint8_t b) { return b == 0; }))
        << "past the file's end";
    EXPECT_TRUE(doc->ContentsChangedOutside());
    EXPECT_EQ(doc->UnreadableNote, "");

    // A copy of it all is a wave of the document's format.
    select(0, doc->FrameCount);
    Bytes image(std::size_t(44 + doc->DataSize));
    ASSERT_TRUE(doc->WriteWaveImage(image.data()));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 44, edited.begin()));
    EXPECT_EQ(doc->FollowOutsideChange(false), Change::None) << "told once";
}

// A delete at 0.5 s, then another program writes another recording over the file, longer or
// shorter. The page that holds the edit point was copied when the edit wrote its later bytes;
// its bytes before the edit point are still the file's and must show the new recording, as the
// header's page past the header must. Past the new file's end: silence. Save writes exactly that.
TEST_F(OutsideChange, OutsideTheEditsEveryByteIsTheRewrittenFileAndSaveWritesIt)
{
    using Change = tFileSpeechEdit::OutsideChange;
    const SampleIndex page = plat::FileMapping::pageSize();
    constexpr SampleIndex kFrames = 40000;
    constexpr SampleIndex kEditFrame = 4000; // 0.5 s
    constexpr SampleIndex kDeleted = 2000;
    const SampleIndex editByte = 44 + 2 * kEditFrame;
    struct Case {
        const char* name;
        TPcmWaveFormat format;
        SampleIndex samples; // of the other recording, in its format
    };
    const Case cases[] = {
        {"longer, same format", MakePcmFormat(8000, 2), 60000},
        {"longer, 8 bits at 16 kHz", MakePcmFormat(16000, 1), 90000},
        {"shorter, ending past the edit point", MakePcmFormat(8000, 2), 6000},
        {"shorter, ending in the edit point's page", MakePcmFormat(8000, 2), (editByte / page * page + 700 - 44) / 2},
        {"shorter, ending in the header's page", MakePcmFormat(8000, 2), 1000},
    };
    for (const Case& c : cases) {
        for (const bool lookedWhileEmpty : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (lookedWhileEmpty ? ", looked at while empty" : ""));
            write(kFrames);
            open();
            select(kEditFrame, kDeleted);
            ASSERT_TRUE(doc->EditSelection(nullptr, 0));
            const Bytes other =
                WaveBytes(c.format, vxtest::NoiseSamples(c.samples * c.format.BlockAlign, c.format.BlockAlign, 53));
            Rewrite(path, other, [&] {
                if (lookedWhileEmpty) {
                    EXPECT_TRUE(doc->CheckOutsideChange());
                }
            });

            EXPECT_EQ(doc->FollowOutsideChange(false), Change::Mixed);
            EXPECT_EQ(ReadFile(path), other) << "the file was only read";
            ASSERT_NE(doc->Data, nullptr);
            ASSERT_EQ(doc->DataSize, 2 * (kFrames - kDeleted));
            // What the document must show: the new file's bytes up to the edit point (read in the
            // document's format), zeros past its end, then the recording with the frames deleted.
            Bytes expected(std::size_t(2 * (kFrames - kDeleted)));
            for (SampleIndex i = 44; i < editByte; ++i)
                expected[std::size_t(i - 44)] = i < SampleIndex(other.size()) ? other[std::size_t(i)] : 0;
            std::copy(original.begin() + 2 * (kEditFrame + kDeleted), original.end(),
                      expected.begin() + 2 * kEditFrame);
            const Bytes shown(doc->Data, doc->Data + doc->DataSize);
            const auto differ = std::mismatch(shown.begin(), shown.end(), expected.begin());
            EXPECT_TRUE(differ.first == shown.end())
                << "first differing byte " << 44 + (differ.first - shown.begin()) << " of the file: shown "
                << int(*differ.first) << ", the file or silence " << int(*differ.second);
            EXPECT_TRUE(std::equal(originalFile.begin(), originalFile.begin() + 44, doc->Data - 44))
                << "the document's own header";

            window.answers = {true};
            EXPECT_NO_THROW(doc->Save());
            EXPECT_EQ(window.asked, std::vector<std::string>{"FileChangedBeforeSave\n" + path});
            EXPECT_EQ(window.modified, 0);
            EXPECT_TRUE(ReadFile(path) == WaveBytes(MakePcmFormat(8000, 2), expected)) << "saved as shown";
            doc.reset();
        }
    }
}

// A cut of the whole file, header included, before a save: the save asks and writes the
// document with its own header, not the zeros the cut left in its place.
TEST_F(OutsideChange, ASaveAfterTheHeaderWasCutWritesTheDocumentsHeader)
{
    write(200000);
    open();
    smallEdit();
    const Bytes edited = documentFile();
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    window.answers = {true};
    EXPECT_NO_THROW(doc->Save());
    EXPECT_EQ(window.asked, std::vector<std::string>{"FileChangedBeforeSave\n" + path});
    const Bytes saved = ReadFile(path);
    ASSERT_EQ(saved.size(), edited.size());
    EXPECT_TRUE(std::equal(edited.begin(), edited.begin() + 44, saved.begin())) << "the header";
    EXPECT_TRUE(
        std::equal(edited.begin() + 44 + 2 * 20000, edited.begin() + 44 + 2 * 23000, saved.begin() + 44 + 2 * 20000))
        << "the edits";
}
