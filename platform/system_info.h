#pragma once
// Free disk space and memory figures, the type of a file's file system, and thread priorities.
// Injectable, so tests can make the machine look full without filling it, or a disk look like
// one of another file system.

#include "platform/scoped_service.h"

#include <cstdint>
#include <string>

namespace plat {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // Bytes the user may still write on the volume holding `path` (a file or folder); 0 when unknown.
    virtual std::int64_t freeDiskBytes(const std::string& path) const;
    // Memory that may still be committed: available memory plus free swap; 0 when unknown.
    virtual std::int64_t availablePageFileBytes() const;
    // Allocates the blocks of [offset, offset + count) of the open file `fd`; 0 or the errno.
    virtual int reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) const;
    // Puts the entries of the open folder `fd` on disk; 0 or the errno.
    virtual int flushFolder(int fd) const;
    // The type of the file system holding the open file `fd` (statfs's f_type: 0x4d44 for FAT,
    // 0xEF53 for ext4); 0 or the errno.
    virtual int fileSystemType(int fd, std::uint64_t& type) const;

    // The figures in use: the machine's own until a test installs others (nullptr restores them).
    static const SystemInfo& current();
    // Returns the figures it replaced.
    static const SystemInfo* install(const SystemInfo* info);
};
using ScopedSystemInfo = ScopedService<&SystemInfo::install>;

// The whole text of a small file of the system (/proc, /sys); empty when it cannot be read.
// Opened close-on-exec, which a stream's file is not: a program started meanwhile by another
// thread would keep it.
std::string readSystemFile(const std::string& path);

// MemAvailable + SwapFree of a /proc/meminfo text, in bytes; 0 when neither is there.
std::int64_t availableCommitFromMeminfo(const std::string& text);

// Best effort: the calling thread's nice value (19 lowest, 0 normal, negative needs privileges).
void setCurrentThreadNice(int nice);

} // namespace plat
