#include "platform/write_watch.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {

// Data written or cut (a truncation is a modification too), and a close after writing: a write
// through a shared mapping makes no event of its own, its close does.
constexpr std::uint64_t kMarked = FAN_MODIFY | FAN_CLOSE_WRITE;

// A group of the kind given, marked on the inode open at `file`; -1 when the kernel refuses.
int markedGroup(unsigned flags, int file)
{
    const int group =
        ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | flags, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (group < 0)
        return -1;
    // A null path marks the file the descriptor names.
    if (::fanotify_mark(group, FAN_MARK_ADD, kMarked, file, nullptr) != 0) {
        (void)::close(group); // nothing was written through it
        return -1;
    }
    return group;
}

} // namespace

WriteWatch::WriteWatch(int fd)
{
    // By file handle first: any user may have it (Linux 5.13 on), and no event opens the file.
    // Its thread ids are left out: the events of a save's own thread then carry this process's id.
    fd_ = markedGroup(FAN_REPORT_FID, fd);
    if (fd_ < 0) {
        // A file system without file handles: only a privileged group, which opens the file
        // for every event, can watch it.
        fd_ = markedGroup(0, fd);
        eventFds_ = fd_ >= 0;
    }
}

WriteWatch::~WriteWatch()
{
    if (fd_ >= 0)
        (void)::close(fd_); // a queue only: nothing to lose
}

WriteWatch::WriteWatch(WriteWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), eventFds_(std::exchange(other.eventFds_, false))
{
}

WriteWatch& WriteWatch::operator=(WriteWatch&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            (void)::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        eventFds_ = std::exchange(other.eventFds_, false);
    }
    return *this;
}

WriteWatch::Writes WriteWatch::take()
{
    Writes seen;
    if (fd_ < 0)
        return seen;
    // An unprivileged group sees 0 for another process; a privileged one its real id.
    const pid_t self = ::getpid();
    alignas(fanotify_event_metadata) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // The queue cannot be read: whatever it held may have been anyone's.
            seen.otherData = seen.otherClosed = true;
            break;
        }
        if (n <= 0)
            break;
        // Records with file handles have lengths of any size: each header is copied out.
        for (ssize_t at = 0; at + ssize_t(FAN_EVENT_METADATA_LEN) <= n;) {
            fanotify_event_metadata meta;
            std::memcpy(&meta, buffer.data() + at, sizeof meta);
            if (meta.event_len < FAN_EVENT_METADATA_LEN || at + ssize_t(meta.event_len) > n)
                break;
            at += ssize_t(meta.event_len);
            if (eventFds_ && meta.fd >= 0)
                (void)::close(meta.fd); // opened for reading by the event: nothing to lose
            if (meta.vers != FANOTIFY_METADATA_VERSION || (meta.mask & FAN_Q_OVERFLOW) != 0) {
                seen.otherData = seen.otherClosed = true; // lost events, of anyone
                continue;
            }
            const bool own = meta.pid == self;
            if ((meta.mask & FAN_MODIFY) != 0)
                (own ? seen.ownData : seen.otherData) = true;
            if ((meta.mask & FAN_CLOSE_WRITE) != 0 && !own)
                seen.otherClosed = true;
        }
    }
    return seen;
}

} // namespace plat
