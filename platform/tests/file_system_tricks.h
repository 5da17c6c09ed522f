#pragma once
// What the journal tests do to files and folders as users and file systems do: chattr's inode
// flags (append-only folders, immutable files), a new file that gets a deleted one's inode number
// (ext4 hands numbers out again), a journal's disk coming back under another device number, and
// a disk whose file system keeps no birth time, or numbers inodes at each mount, coming back (as
// a seam, or for real: an exFAT disk image mounted through FUSE).

#include "platform/replacing_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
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

// For its scope a write that reaches `bytes` into any file of this process fails (EFBIG), the
// setrlimit(RLIMIT_FSIZE) of `ulimit -f`: a journal longer than that can no longer have its end
// mark wiped, as one made immutable cannot, with no inode flag needed. Smaller files (a note)
// are still written.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = rlim_t(bytes);
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

private:
    void (*handler_)(int);
    rlimit saved_{};
    bool set_ = false;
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

} // namespace vxtest
