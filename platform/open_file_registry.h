#pragma once
// Files opened with sharing modes. POSIX has no share modes, so the program keeps its own table
// of who holds which file (by device and inode) and applies the usual access/share rules to every
// open: a document holds its file for reading and writing and lets others read; a second
// document or an exclusive writer of that file is refused instead of damaging a mapped file.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace plat {

// The platform's error for a failed system call; the text is the system's own.
class SystemError : public std::system_error {
public:
    SystemError(int error, const std::string& what) : std::system_error(error, std::generic_category(), what) {}
};

[[noreturn]] void throwSystemError(int error, const std::string& what);

// Writes all `count` bytes at `offset` of the open descriptor `fd`, past interruptions; 0 or the
// errno of the failure (EIO when nothing more could be written).
int writeAllAt(int fd, std::int64_t offset, const void* buffer, std::int64_t count);

enum Access : unsigned { AccessRead = 1, AccessWrite = 2, AccessReadWrite = 3 };
enum Share : unsigned { ShareNone = 0, ShareRead = 1, ShareWrite = 2, ShareReadWrite = 3 };
enum class Disposition { OpenExisting, OpenAlways };

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileKey&) const = default;
};

// What tells a file from the one that was at its path before: device, inode, size, time of the
// last change of its data, and of its inode (a program that writes a file and then sets its
// modification time back cannot set that one back), and its number of names.
struct FileStamp {
    FileKey key;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t links = 0;
    bool operator==(const FileStamp&) const = default;
    // The same file's data may have changed since `before`: its size or modification time did,
    // or its inode did with its names as they were (a deletion or a rename over it changes
    // that time too) while its data were written: a write whose modification time was set back
    // afterwards still moved the inode's time. `dataWritten` says whether a write was seen (a
    // watch of the writes): without one, a change of mode or owner cannot be told from such a
    // write, and counts.
    bool writtenSince(const FileStamp& before, bool dataWritten = true) const
    {
        return size != before.size || modifiedNs != before.modifiedNs ||
               (changedNs != before.changedNs && links == before.links && dataWritten);
    }
};

// The stamp of the file at `path` now; false when there is none.
bool stampOfPath(const std::string& path, FileStamp& stamp);

class OpenFileRegistry {
public:
    static OpenFileRegistry& instance();

    // Takes a place among the openers of `key`; false when an opener's share mode forbids the
    // requested access or the requested share mode forbids an opener's access.
    bool tryAcquire(const FileKey& key, unsigned access, unsigned share, std::uint64_t& ticket);
    void release(const FileKey& key, std::uint64_t ticket);
    bool isOpen(const FileKey& key) const;

private:
    struct Opener {
        std::uint64_t ticket;
        unsigned access;
        unsigned share;
    };
    mutable std::mutex mutex_;
    std::map<FileKey, std::vector<Opener>> open_;
    std::uint64_t nextTicket_ = 1;
};

// An open file descriptor with its place in the registry; closing gives the place back.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Raises SystemError for a missing file (OpenExisting), a refused share mode (EBUSY) or any
    // other failure of the open. `claim` is the access taken in the registry when it differs
    // from the access of the descriptor (a read-only view that still keeps writers out).
    static File open(const std::string& path, unsigned access, unsigned share, Disposition disposition,
                     unsigned claim = 0);
    // Takes over a descriptor the caller opened itself (with flags `open` has no words for);
    // closes it and raises like `open` when the share mode is refused.
    static File adopt(int fd, const std::string& path, unsigned access, unsigned share);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    FileKey key() const { return key_; }

    std::int64_t size() const;
    FileStamp stamp() const;
    void setSize(std::int64_t bytes); // grows or cuts the file
    // Gives [offset, offset + count) its disk blocks now, so that writing there through a mapping
    // cannot fault on a full disk; 0 or the errno (ENOSPC). File systems that cannot allocate
    // ahead answer 0.
    int reserve(std::int64_t offset, std::int64_t count);
    // Data and size on disk; 0 or the errno.
    int sync();
    // Reads up to `count` bytes at `offset`; returns the bytes read (fewer at the end of the file).
    std::int64_t readAt(std::int64_t offset, void* buffer, std::int64_t count) const;
    // Writes all `count` bytes at `offset`; returns 0 or the errno of the failure.
    int writeAt(std::int64_t offset, const void* buffer, std::int64_t count);
    // Locks the whole file for this open file description, against other processes (an editor of
    // the file in another copy of the program): 0, EAGAIN when another description holds a lock
    // on it, or the errno of a file system without locks. Goes with the last descriptor of the
    // description.
    int lock();
    // Another open file description holds a lock on the file (this one's own locks do not count).
    bool lockedElsewhere() const;
    void close();

private:
    int fd_ = -1;
    std::string path_;
    FileKey key_;
    std::uint64_t ticket_ = 0;
};

} // namespace plat
