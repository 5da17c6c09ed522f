/*
 * Wraps a POSIX descriptor in File and, on open or adopt, registers the file's device and inode
 * with one process-wide registry. The registry refuses an opener whose access and share bits clash
 * with an existing one, which gives share modes within the process. close releases that
 * registration by ticket before closing the descriptor. Methods report errors by throwing
 * SystemError or by returning an errno code, depending on the method. FileStamp values come from
 * stat.
 */
#include "platform/open_file_registry.h"

#include "platform/system_info.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plat {

void throwSystemError(int error, const std::string& what) { throw SystemError(error, what); }

namespace {

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.key = FileKey{st.st_dev, st.st_ino};
    s.size = st.st_size;
    // Seconds and nanoseconds are combined into one nanosecond count. For example, tv_sec 2 with
    // tv_nsec 5 gives 2000000005.
    s.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.links = std::int64_t(st.st_nlink);
    return s;
}

} // namespace

// On failure, stamp is left untouched.
bool stampOfPath(const std::string& path, FileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    stamp = stampOf(st);
    return true;
}

OpenFileRegistry& OpenFileRegistry::instance()
{
    static OpenFileRegistry registry;
    return registry;
}

bool OpenFileRegistry::tryAcquire(const FileKey& key, unsigned access, unsigned share, std::uint64_t& ticket)
{
    std::lock_guard lock(mutex_);
    // operator[] creates an empty list for a new key, so the first opener of a file always
    // succeeds.
    auto& openers = open_[key];
    // Each side's access must lie within the other's share. For example, an opener with access
    // Read and share Read refuses a newcomer asking for Write, because Write & ~Read is nonzero.
    for (const Opener& o : openers)
        if ((access & ~o.share) != 0 || (o.access & ~share) != 0)
            return false;
    // File treats ticket 0 as holding no registration.
    ticket = nextTicket_++;
    openers.push_back({ticket, access, share});
    return true;
}

void OpenFileRegistry::release(const FileKey& key, std::uint64_t ticket)
{
    std::lock_guard lock(mutex_);
    auto it = open_.find(key);
    if (it == open_.end())
        return;
    // Only that ticket is removed. The key leaves the map with its last opener, so isOpen then
    // reports false.
    std::erase_if(it->second, [ticket](const Opener& o) { return o.ticket == ticket; });
    if (it->second.empty())
        open_.erase(it);
}

bool OpenFileRegistry::isOpen(const FileKey& key) const
{
    std::lock_guard lock(mutex_);
    return open_.count(key) != 0;
}

// The source keeps fd -1 and ticket 0, so its destructor releases nothing.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), key_(other.key_),
      ticket_(std::exchange(other.ticket_, 0))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        // The current file is closed first so its registration is released.
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        key_ = other.key_;
        ticket_ = std::exchange(other.ticket_, 0);
    }
    return *this;
}

File::~File() { close(); }

File File::open(const std::string& path, unsigned access, unsigned share, Disposition disposition, unsigned claim)
{
    int flags = O_CLOEXEC;
    // Read and write give O_RDWR, write alone gives O_WRONLY, and anything else gives O_RDONLY.
    flags |= (access & AccessWrite) ? ((access & AccessRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    // Only OpenAlways creates a missing file. With any other disposition, a missing path makes
    // open fail.
    if (disposition == Disposition::OpenAlways)
        flags |= O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        throwSystemError(errno, path);
    // A nonzero claim replaces access as the access recorded in the registry.
    return adopt(fd, path, claim != 0 ? claim : access, share);
}

File File::adopt(int fd, const std::string& path, unsigned access, unsigned share)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved before ::close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        throwSystemError(err, path);
    }
    File f;
    f.fd_ = fd;
    f.path_ = path;
    f.key_ = FileKey{st.st_dev, st.st_ino};
    if (!OpenFileRegistry::instance().tryAcquire(f.key_, access, share, f.ticket_)) {
        // The ticket is zeroed so close releases nothing that was never registered. The clash is
        // then reported as EBUSY.
        f.ticket_ = 0;
        f.close();
        throwSystemError(EBUSY, path);
    }
    return f;
}

std::int64_t File::size() const
{
    struct stat st {};
    // A closed File reports EBADF.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        throwSystemError(fd_ < 0 ? EBADF : errno, path_);
    return st.st_size;
}

FileStamp File::stamp() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        throwSystemError(fd_ < 0 ? EBADF : errno, path_);
    return stampOf(st);
}

int File::reserve(std::int64_t offset, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const int err = SystemInfo::current().reserveFileSpace(fd_, offset, count);
    // Preallocation that the file system does not support counts as success.
    return err == EOPNOTSUPP || err == EINVAL ? 0 : err;
}

int File::sync() { return ::fsync(fd_) == 0 ? 0 : errno; }

void File::setSize(std::int64_t bytes)
{
    if (::ftruncate(fd_, bytes) != 0)
        throwSystemError(errno, path_);
}

// Interrupted reads are retried. The loop stops at end of file or on error and returns the bytes
// read, which may be fewer than count.
std::int64_t File::readAt(std::int64_t offset, void* buffer, std::int64_t count) const
{
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, std::size_t(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int writeAllAt(int fd, std::int64_t offset, const void* buffer, std::int64_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    for (std::int64_t done = 0; done < count;) {
        const ssize_t n = ::pwrite(fd, in + done, std::size_t(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write of zero bytes would loop forever, so it is reported as EIO.
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

int File::writeAt(std::int64_t offset, const void* buffer, std::int64_t count)
{
    return writeAllAt(fd_, offset, buffer, count);
}

int File::lock()
{
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    // A zero length locks the whole file, including bytes past its end. The set is non-blocking,
    // and EACCES is mapped to EAGAIN so both conflict codes read the same.
    if (::fcntl(fd_, F_OFD_SETLK, &l) == 0)
        return 0;
    return errno == EACCES ? EAGAIN : errno;
}

bool File::lockedElsewhere() const
{
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    // A lock held through this same open description is not reported as a conflict.
    return fd_ >= 0 && ::fcntl(fd_, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

void File::close()
{
    if (fd_ < 0)
        return;
    // The registration is dropped before the descriptor is closed.
    if (ticket_ != 0)
        OpenFileRegistry::instance().release(key_, ticket_);
    ::close(fd_);
    fd_ = -1;
    ticket_ = 0;
}

} // namespace plat
