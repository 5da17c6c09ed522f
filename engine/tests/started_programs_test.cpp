// Programs the editor starts (the desktop's opener, the volume mixer) hold nothing of a
// recording. A descriptor one of them inherited would keep the document's lock for as long as it
// runs (a browser: for hours), and every opening of the file would be read-only meanwhile, even
// after the editor quit.

#include "engine/file_speech_edit.h"
#include "engine/tests/document_file_fixture.h"
#include "engine/tests/wave_fixture.h"
#include "platform/replacing_file.h"
#include "platform/shell.h"
#include "platform/tests/fake_desktop_programs.h"
#include "platform/tests/without_file_override.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vx;
using vxtest::ReadFile;
using vxtest::WithoutFileOverride;
using vxtest::WriteFile;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::set<int> OpenDescriptors()
{
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

std::string LinkOf(const fs::path& fdLink)
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(fdLink, ec);
    return ec ? std::string() : target.string();
}

class StartedPrograms : public vxtest::DocumentFileTest {
protected:
    void SetUp() override
    {
        DocumentFileTest::SetUp();
        recordings = fs::path(dir.file("x")).parent_path();
        ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1); // journals under `recordings` too
    }
    void TearDown() override
    {
        programs.stop();
        doc.reset();
        ::unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        fs::permissions(dir.file("locked"), fs::perms::owner_all, ec);
        DocumentFileTest::TearDown();
    }

    // What the running program holds of the recordings' folder (the recording, its side files,
    // the journals, a Save As target).
    std::vector<std::string> heldByTheProgram() const
    {
        std::vector<std::string> found;
        for (const std::string& fd : programs.inherited())
            if (fd.find(" -> " + recordings.string() + "/") != std::string::npos)
                found.push_back(fd);
        return found;
    }

    // Why a new document on `file` is not writable; empty when it is.
    static std::string whyNotWritable(const std::string& file)
    {
        const tFileSpeechEdit opened(file);
        return opened.ReadOnly ? "read-only: " + opened.ReadOnlyNote + " " + opened.JournalNote : std::string();
    }

    // Every descriptor this process opened since `before` that a started program would inherit.
    static std::vector<std::string> inheritable(const std::set<int>& before)
    {
        std::vector<std::string> found;
        for (const int fd : OpenDescriptors()) {
            if (before.count(fd) != 0)
                continue;
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
                found.push_back(std::to_string(fd) + " -> " + LinkOf("/proc/self/fd/" + std::to_string(fd)));
        }
        return found;
    }

    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    plat::testing::FakeDesktopPrograms programs;
    fs::path recordings;
};

} // namespace

// Every save road, then a program started the way the editor starts them: the program holds no
// descriptor of the recording, its side files or a Save As target, every descriptor the editor
// holds is closed on exec, and the saved files open writable while the program runs.
TEST_F(StartedPrograms, HoldNothingOfARecordingAfterAnySave)
{
    enum class Edit { Replace, Delete, Grow };
    enum class Save { None, Save, SaveAs };
    struct Road {
        const char* name;
        bool lockedFolder; // a folder that takes no new files: in place only
        Edit edit; // Replace: a few frames (in place); Delete: most of the file moves; Grow: at its end
        Save save; // SaveAs: over an existing target
        bool beside; // the road the save must take: a new file renamed over the old
    };
    const Road roads[] = {
        {"Save in place under the journal", false, Edit::Replace, Save::Save, false},
        {"Save beside and renamed over the recording", false, Edit::Delete, Save::Save, true},
        {"Save in place, shorter, in a folder that takes no new files", true, Edit::Delete, Save::Save, false},
        {"growth of the file, unsaved", false, Edit::Grow, Save::None, false},
        {"growth of the file, then Save", false, Edit::Grow, Save::Save, false},
        {"Save As beside the target and renamed over it", false, Edit::Replace, Save::SaveAs, true},
        {"Save As rewriting the target in a folder that takes no new files", true, Edit::Replace, Save::SaveAs, false},
    };
    struct Starter {
        const char* name;
        std::function<bool(const plat::Shell&)> start;
    };
    const Starter starters[] = {
        {"the volume mixer (detached)", [](const plat::Shell& s) { return s.startVolumeMixer(true); }},
        {"the desktop's opener (watched)", [](const plat::Shell& s) { return s.openUrl("https://example.org/"); }},
    };
    const std::set<int> before = OpenDescriptors();
    for (const Road& road : roads) {
        for (const Starter& starter : starters) {
            SCOPED_TRACE(std::string(road.name) + ", then " + starter.name);
            const fs::path folder = road.lockedFolder ? recordings / "locked" : recordings;
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all);
            write(200000, (folder / "doc.wav").lexically_relative(recordings).string());
            const std::string target = (folder / "target.wav").string();
            WriteFile(target, Bytes(5000, 0x33));
            const auto inode = [](const std::string& file) {
                struct stat st {};
                return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
            };
            const ino_t targetBefore = inode(target);
            {
                std::optional<WithoutFileOverride> user;
                if (road.lockedFolder) {
                    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                    user.emplace();
                }
                open();
                const Bytes paste = vxtest::NoiseSamples(2 * 150000, 2, 5);
                switch (road.edit) {
                case Edit::Replace:
                    smallEdit();
                    break;
                case Edit::Delete:
                    select(100, 9000);
                    ASSERT_TRUE(doc->EditSelection(nullptr, 0));
                    break;
                case Edit::Grow:
                    select(199000, 0);
                    ASSERT_TRUE(doc->EditSelection(paste.data(), 150000));
                    ASSERT_GT(fs::file_size(path), originalFile.size()) << "grown on disk";
                    break;
                }
                if (road.save == Save::SaveAs) {
                    ASSERT_TRUE(doc->SaveAllToFile(target));
                    ASSERT_EQ(plat::SaveJournal::pending(target), false);
                    ASSERT_EQ(ReadFile(target), documentFile());
                    ASSERT_EQ(inode(target) != targetBefore, road.beside) << "a new file at the name";
                } else if (road.save == Save::Save) {
                    doc->Save();
                    ASSERT_TRUE(window.errors.empty()) << window.errors.front();
                    ASSERT_EQ(doc->LastSaveWroteBeside(), road.beside);
                    ASSERT_EQ(ReadFile(path), documentFile());
                }

                EXPECT_EQ(inheritable(before), std::vector<std::string>{});
                ASSERT_TRUE(programs.start([&] { return starter.start(plat::Shell()); }));
                doc.reset(); // the window closed, the program still running
                EXPECT_EQ(heldByTheProgram(), std::vector<std::string>{});
                EXPECT_EQ(whyNotWritable(path), "");
                if (road.save == Save::SaveAs) {
                    EXPECT_EQ(whyNotWritable(target), "");
                }
                programs.stop();
            }
            fs::permissions(folder, fs::perms::owner_all);
        }
    }
}
