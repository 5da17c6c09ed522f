#pragma once
// Who wrote one open file: a fanotify mark on its inode tells this process's writes from those of
// every other process, which the inode's times cannot (they change alike for both) and inotify
// cannot (it names no writer). A document holds one on its file, so that a save notices another
// program writing the file while the save itself writes it, and so that a change of the inode's
// time alone (chmod, chown) is not taken for a write.
//
// No thread of its own: the queue is read when asked (`take`). The events of one process merge in
// the kernel's queue, so a save's many writes take one place in it; a queue that overflowed is
// read as a write by another program, since nothing tells whose events were lost.
//
// Where the kernel refuses a watch (no fanotify, or a file system without file handles for an
// unprivileged watch) the watch is simply not there: `watching()` says so, and the caller falls
// back on what the file's size and times can tell.

#include <cstdint>

namespace plat {

class WriteWatch {
public:
    WriteWatch() = default;
    // Watches the file open at `fd` (the inode, whatever its names do later).
    explicit WriteWatch(int fd);
    ~WriteWatch();
    WriteWatch(WriteWatch&& other) noexcept;
    WriteWatch& operator=(WriteWatch&& other) noexcept;
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    bool watching() const { return fd_ >= 0; }

    // What the file went through since the last take.
    struct Writes {
        bool ownData = false; // this process wrote or cut it
        bool otherData = false; // another process wrote or cut it
        bool otherClosed = false; // another process closed it after opening it for writing
    };
    // Reads every event queued since the last take (nothing without a watch).
    Writes take();

private:
    int fd_ = -1;
    bool eventFds_ = false; // a group without file handles opens a descriptor per event
};

} // namespace plat
