/*
 * Tests plat::Shell in two ways. Most tests inject a FakeStarter that records each program and its
 * argument list, so no process really starts: documents and addresses go to xdg-open, an
 * executable gets its split parameters, and volume mixers are tried in order until one starts. The
 * other tests start real programs through FakeDesktopPrograms. They check that a file which SDL's
 * disk audio driver holds open is not inherited by those programs. This is checked once normally
 * and once in a forked child, where a seccomp filter makes close_range fail.
 */
#include "platform/shell.h"
#include "platform/tests/disk_audio.h"
#include "platform/tests/fake_desktop_programs.h"
#include "platform/tests/pcm_format.h"
#include "platform/wave_out.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// One recorded start: the program and its argument list as Shell passed them.
struct Call {
    QString program;
    QStringList arguments;
};

// Records every start; programs in `missing` fail to start.
struct FakeStarter {
    std::vector<Call> calls;
    std::set<QString> missing;
    // The lambda captures `this`, so the FakeStarter must outlive every Shell built with it. A
    // program listed in `missing` makes the start report failure.
    plat::ProcessStarter starter()
    {
        return [this](const QString& program, const QStringList& arguments) {
            calls.push_back({program, arguments});
            return missing.count(program) == 0;
        };
    }
};

} // namespace

// Empty paths and addresses are rejected before the starter is ever called, so no call is recorded
// for them.
TEST(Shell, DocumentsAndAddressesGoToTheDesktopAndEmptyFilesDoNothing)
{
    FakeStarter fake;
    plat::Shell shell(fake.starter());
    EXPECT_FALSE(shell.open(""));
    EXPECT_FALSE(shell.openUrl(""));
    EXPECT_TRUE(fake.calls.empty());

    EXPECT_TRUE(shell.open("/opt/vx/Help/eng/Vexaphone3D.html"));
    EXPECT_TRUE(shell.openUrl("https://example.org/"));
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].program, "xdg-open");
    EXPECT_EQ(fake.calls[0].arguments, QStringList{"/opt/vx/Help/eng/Vexaphone3D.html"});
    EXPECT_EQ(fake.calls[1].arguments, QStringList{"https://example.org/"});
}

// The owner-executable file is started itself rather than handed to xdg-open. Its quoted parameter
// string becomes one argument with the quotes removed, so the space in "help dir" does not split
// it.
TEST(Shell, AnExecutableIsStartedWithItsParameters)
{
    QTemporaryDir dir;
    const QString viewer = dir.filePath("viewer");
    QFile f(viewer);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    FakeStarter fake;
    plat::Shell(fake.starter()).open(viewer, "\"/help dir/eng/Vexaphone3D.html\"");
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].program, viewer);
    EXPECT_EQ(fake.calls[0].arguments, QStringList{"/help dir/eng/Vexaphone3D.html"});
}

// Mixers are tried in order until one starts. Here the first two fail, so the third is the third
// call. With true the first candidate gets "--tab=3"; with false the first candidate starts with
// no arguments.
TEST(Shell, TheFirstMixerThatStartsIsTheOneAndFailuresAreQuiet)
{
    FakeStarter fake;
    fake.missing = {"pavucontrol", "pavucontrol-qt"};
    plat::Shell shell(fake.starter());
    EXPECT_TRUE(shell.startVolumeMixer(true));
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(fake.calls[0].program, "pavucontrol");
    EXPECT_EQ(fake.calls[0].arguments, QStringList{"--tab=3"});
    EXPECT_EQ(fake.calls[2].program, "mate-volume-control");

    fake.calls.clear();
    fake.missing.clear();
    EXPECT_TRUE(shell.startVolumeMixer(false)); // the right click: the full mixer
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_TRUE(fake.calls[0].arguments.isEmpty());

    FakeStarter none;
    // volumeMixers yields pairs whose first member is the program. Marking all of them missing
    // makes every start fail, so startVolumeMixer returns false after trying each candidate
    // exactly once.
    for (const auto& mixer : plat::Shell::volumeMixers(true))
        none.missing.insert(mixer.first);
    EXPECT_FALSE(plat::Shell(none.starter()).startVolumeMixer(true));
    EXPECT_EQ(none.calls.size(), plat::Shell::volumeMixers(true).size());
}

namespace {

// Makes close_range fail as on a kernel without it (before 5.11), for this process and its
// children; false where a filter cannot be installed.
bool withoutCloseRange()
{
#ifdef __NR_close_range
    // Loads the system-call number. If it equals close_range, the jump falls through to return
    // ENOSYS; otherwise it skips one instruction to allow the call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The program length is the number of filter instructions, four here.
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // PR_SET_NO_NEW_PRIVS must be set before an unprivileged process may install a seccomp filter.
    // The filter then applies to this process and is kept by children it forks.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    // Probes close_range on descriptor 3 alone. Only a failure with ENOSYS proves the filter is
    // active.
    return ::syscall(__NR_close_range, 3, 3, 0) != 0 && errno == ENOSYS;
#else
    return false;
#endif
}

// A descriptor that a library opened without close-on-exec (SDL's disk audio driver opens its
// file so) stays out of the programs started, detached or watched.
void expectNoLibraryDescriptorInherited()
{
    // QCoreApplication keeps argc and argv by reference, so they must outlive it. argv ends with a
    // null pointer.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    plat::testing::DiskAudioFile file;
    // The disk audio file's path, used to recognise it among /proc descriptor links.
    const std::string played = std::getenv("SDL_DISKAUDIOFILE");
    plat::Event done{true};
    plat::WaveOut out;
    // Opening the device at 8000 Hz, 16 bits, is what makes the driver open its output file.
    ASSERT_EQ(out.open(plat::kWaveMapper, plat::testing::pcm(8000, 16), &done), plat::WaveOk);
    // Scans this process's descriptor links. The error_code overload turns an unreadable link into
    // an empty path instead of an exception.
    const auto heldByUs = [&] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path(), ec).string() == played)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(heldByUs()) << "the driver opens its file with the device";

    plat::testing::FakeDesktopPrograms programs;
    struct Road {
        const char* name;
        bool (*start)(const plat::Shell&);
    };
    // One road starts a program detached and the other watches it, so both start paths are
    // checked.
    const Road roads[] = {
        {"the volume mixer (detached)", [](const plat::Shell& s) { return s.startVolumeMixer(true); }},
        {"the desktop's opener (watched)", [](const plat::Shell& s) { return s.openUrl("https://example.org/"); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // A default Shell uses the real starter, so a real program runs under FakeDesktopPrograms.
        ASSERT_TRUE(programs.start([&] { return road.start(plat::Shell()); }));
        std::vector<std::string> held;
        // Keeps each inherited entry whose link target is the audio file. Comparing with an empty
        // vector prints any offenders on failure.
        for (const std::string& fd : programs.inherited())
            if (fd.find(" -> " + played) != std::string::npos)
                held.push_back(fd);
        EXPECT_EQ(held, std::vector<std::string>{});
        programs.stop();
        // Once the program is stopped, no opener may still be counted as running.
        EXPECT_EQ(plat::Shell::openersRunning(), 0);
    }
    EXPECT_EQ(out.close(), plat::WaveOk);
}

} // namespace

TEST(Shell, StartedProgramsInheritNoDescriptorOfALibrary) { expectNoLibraryDescriptorInherited(); }

// The same on a kernel without close_range, where the descriptors are found one by one in
// /proc/self/fd: in a child process, which alone keeps the filter.
TEST(Shell, StartedProgramsInheritNoDescriptorOfALibraryWithoutCloseRange)
{
    // The child reports through this pipe whether its filter took hold; O_CLOEXEC keeps the pipe
    // out of programs it starts.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const char filtered = withoutCloseRange() ? 1 : 0;
        (void)!::write(ready[1], &filtered, 1);
        ::close(ready[1]);
        // Without a filter the child exits at once, and the parent skips the test.
        if (filtered == 0)
            ::_exit(0);
        // Failures in the child are not reported by the parent's gtest run, so they travel back as
        // the exit status. _exit skips the handlers the child shares with the parent.
        expectNoLibraryDescriptorInherited();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(ready[1]);
    char filtered = 0;
    // `told` is false if the child ended before writing its byte.
    const bool told = ::read(ready[0], &filtered, 1) == 1;
    ::close(ready[0]);
    int status = 0;
    // The child is reaped before any assertion can end the test.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(told);
    if (filtered == 0)
        GTEST_SKIP() << "no system-call filter can be installed here";
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are above";
}
