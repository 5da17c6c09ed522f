#pragma once
// What the journal tests do to files and folders as users and file systems do: chattr's inode
// flags (append-only folders, immutable files), a new file that gets a deleted one's inode number
// (ext4 hands numbers out again), a journal's disk coming back under another device number, and
// a disk whose file system keeps no birth time, or numbers inodes at each mount, coming back (as
// a seam, or for real: an exFAT disk image mounted through FUSE).

#include "platform/replacing_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

// A road of a test's table that needs what this machine does not give (a right, a file-system
// feature) is skipped alone, and says so; the other roads still run.
inline void SkipRoad(const char* road, const char* why)
{
    std::cout << "[  SKIPPED ] road \"" << road << "\": " << why << std::endl;
}

// Whether the file system keeps the birth time of `p` (ext4 made with `-I 128` does not).
inline bool KeepsBirthTime(const std::filesystem::path& p)
{
    struct statx sx {};
    return ::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0;
}

// Sets or clears an inode flag (FS_APPEND_FL, FS_IMMUTABLE_FL) as chattr does; false where the
// file system or the process's rights do not allow it.
inline bool SetInodeFlag(const std::filesystem::path& p, int flag, bool on)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | flag : flags & ~flag;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// An inode flag for a scope: cleared again whatever happens in it.
class InodeFlag {
public:
    InodeFlag(std::filesystem::path p, int flag)
        : path_(std::move(p)), flag_(flag), set_(SetInodeFlag(path_, flag_, true))
    {
    }
    ~InodeFlag() { clear(); }
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;
    bool set() const { return set_; }
    void clear()
    {
        if (std::exchange(set_, false))
            SetInodeFlag(path_, flag_, false);
    }

private:
    std::filesystem::path path_;
    int flag_;
    bool set_;
};

inline void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

namespace detail {

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets the journal head's 64-bit field at `at` to `value` and makes its sum right again.
inline void RewriteJournalField(const std::filesystem::path& journal, std::size_t at, std::uint64_t value)
{
    std::vector<std::uint8_t> j = ReadBytes(journal);
    const auto put = [&](std::size_t where, std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            j[where + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    put(at, value);
    put(j.size() - 8, plat::sideFileSum(j.data(), std::int64_t(j.size()) - 24));
    WriteBytes(journal, j);
}

inline std::uint64_t JournalField(const std::filesystem::path& journal, std::size_t at)
{
    const std::vector<std::uint8_t> j = ReadBytes(journal);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | j[at + std::size_t(i)];
    return v;
}

constexpr std::size_t kFlagsField = 32;
constexpr std::size_t kDeviceField = 48;
constexpr std::size_t kInodeField = 56;
constexpr std::size_t kBirthSecondsField = 64;
constexpr std::size_t kBirthNanosecondsField = 72;
constexpr std::uint64_t kLooseInodeFlag = 8;

} // namespace detail

// Deletes `p` and puts a new file holding `bytes` at its name with the deleted one's inode
// number, as ext4 hands numbers out again. Where another process took the number first (tests
// run side by side on one disk), the new file keeps the number it got and `journal`, written for
// the deleted file, is made to name that number instead: to the journal it is the same thing.
inline void NewFileWithItsInodeNumber(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes,
                                      const std::filesystem::path& journal)
{
    namespace fs = std::filesystem;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return;
    fs::remove(p);
    std::vector<fs::path> tried;
    bool reused = false;
    for (int i = 0; i < 50 && !reused; ++i) {
        const fs::path q = p.parent_path() / ("new" + std::to_string(i));
        WriteBytes(q, bytes);
        struct stat now {};
        reused = ::stat(q.c_str(), &now) == 0 && now.st_ino == st.st_ino;
        if (reused)
            fs::rename(q, p);
        else
            tried.push_back(q);
    }
    for (const fs::path& q : tried)
        fs::remove(q);
    if (reused)
        return;
    WriteBytes(p, bytes);
    struct stat now {};
    if (::stat(p.c_str(), &now) == 0 && detail::JournalField(journal, detail::kInodeField) == st.st_ino)
        detail::RewriteJournalField(journal, detail::kInodeField, std::uint64_t(now.st_ino));
}

// The journal's device number made another, its sum made right again: the disk as it comes back
// under another loop device, or a removable disk attached in another order.
inline void MoveToAnotherDevice(const std::filesystem::path& journal)
{
    const std::uint64_t device = detail::JournalField(journal, detail::kDeviceField);
    detail::RewriteJournalField(journal, detail::kDeviceField, device ^ 0x10001);
}

// File systems that keep less of a file's identity than ext4 with birth times: one that keeps no
// birth time (ext4 made with `-I 128`, ext3, NFS), whose inode numbers still last across mounts,
// and one that hands out inode numbers anew at each mount (FAT, exFAT, user-space file systems),
// whatever birth time it reports.
enum class NoLastingIdentity { NoBirthTime, InodesPerMount };

// The journal as written on such a file system, its disk detached and attached again since. Its
// sum is made right again. Without birth times the head has none and the disk comes back under
// another device number, the file keeping its inode number: a file put at the name since (a
// rename over it) still has another. Where inodes are numbered at each mount the head carries
// that mark and the file now has another inode number.
inline void AsIfMountedAgainWithout(NoLastingIdentity how, const std::filesystem::path& journal)
{
    if (how == NoLastingIdentity::NoBirthTime) {
        detail::RewriteJournalField(journal, detail::kBirthSecondsField, 0);
        detail::RewriteJournalField(journal, detail::kBirthNanosecondsField, 0);
        MoveToAnotherDevice(journal);
        return;
    }
    const std::uint64_t flags = detail::JournalField(journal, detail::kFlagsField);
    detail::RewriteJournalField(journal, detail::kFlagsField, flags | detail::kLooseInodeFlag);
    const std::uint64_t inode = detail::JournalField(journal, detail::kInodeField);
    detail::RewriteJournalField(journal, detail::kInodeField, inode ^ 0x5a5a);
}

// Runs `args` (the program looked up on the PATH) as a program of its own with its own
// XDG_RUNTIME_DIR, its output thrown away: true when it ran and ended with 0.
inline bool RunProgram(const std::vector<std::string>& args)
{
    std::string runtime = (std::filesystem::temp_directory_path() / "vx-runtime-XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr)
        return false;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    bool ok = ::posix_spawn_file_actions_init(&actions) == 0;
    ok = ok && ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    pid_t child = -1;
    ok = ok && ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (ok && ::waitpid(child, &status, 0) < 0)
        ok = errno == EINTR;
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An exFAT disk image mounted through FUSE, as a memory card or a stick is: a file system that
// numbers inodes at each mount and keeps no birth time. Its folders are read-only (dmask), so
// that they take no new files from a user without the rights that override that (see
// WithoutFileOverride); its files may be written. Mounting needs root, a loop device, FUSE and
// the exfatprogs and exfat-fuse programs; `why()` says what was missing.
class ExfatDisk {
public:
    explicit ExfatDisk(std::filesystem::path image) : image_(std::move(image))
    {
        if (::geteuid() != 0) {
            why_ = "mounting a disk image needs root";
            return;
        }
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, 32 << 20) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!sized || !RunProgram({"mkfs.exfat", image_.string()}))
            why_ = "no exFAT file system could be made (exfatprogs)";
    }
    ~ExfatDisk() { unmount(); }
    ExfatDisk(const ExfatDisk&) = delete;
    ExfatDisk& operator=(const ExfatDisk&) = delete;

    // Attaches the disk at `at` (made when missing); false, with why(), when it cannot be.
    bool mountAt(const std::filesystem::path& at)
    {
        unmount();
        if (!why_.empty())
            return false;
        std::error_code ec;
        std::filesystem::create_directories(at, ec);
        if (!RunProgram({"mount", "-t", "exfat-fuse", "-o", "loop,dmask=0222,fmask=0", image_.string(), at.string()})) {
            why_ = "the exFAT image could not be mounted through FUSE (exfat-fuse, a loop device)";
            return false;
        }
        mounted_ = at;
        struct statfs sf {};
        if (::statfs(at.c_str(), &sf) != 0 || (std::uint64_t(sf.f_type) & 0xffffffffu) != 0x65735546u) {
            unmount();
            why_ = "the mounted image is no FUSE file system";
            return false;
        }
        return true;
    }
    // Detaches it (the daemon writes everything out, the loop device goes with it).
    void unmount()
    {
        if (!mounted_.empty() && !RunProgram({"umount", mounted_.string()}))
            std::cerr << "could not unmount " << mounted_ << std::endl;
        mounted_.clear();
    }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path image_;
    std::filesystem::path mounted_;
    std::string why_;
};

} // namespace vxtest
