/*
 * Reports disk, memory and file-system figures through SystemInfo's virtual methods, each of which
 * asks the system and turns a failure into 0 or an errno. current() returns the object install()
 * last set, or the built-in machine instance while none is set. install swaps the pointer
 * atomically and hands back the old one so it can be restored.
 */
#include "platform/system_info.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {
const SystemInfo machine;
std::atomic<const SystemInfo*> installed{nullptr};
} // namespace

std::int64_t SystemInfo::freeDiskBytes(const std::string& path) const
{
    struct statvfs vfs {};
    // An empty path asks about the working folder. f_bavail counts only the blocks open to
    // unprivileged users.
    if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0)
        return 0;
    return std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
}

std::int64_t SystemInfo::availablePageFileBytes() const
{
    return availableCommitFromMeminfo(readSystemFile("/proc/meminfo"));
}

int SystemInfo::reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) const
{
    // posix_fallocate returns its error number instead of setting errno, so that number is passed
    // on as it is.
    return ::posix_fallocate(fd, offset, count);
}

int SystemInfo::flushFolder(int fd) const { return ::fsync(fd) == 0 ? 0 : errno; }

int SystemInfo::fileSystemType(int fd, std::uint64_t& type) const
{
    struct statfs sf {};
    if (::fstatfs(fd, &sf) != 0)
        return errno;
    // Kept to 32 bits so that a magic number with its top bit set reads the same whatever the
    // width and sign of f_type.
    type = std::uint64_t(sf.f_type) & 0xffffffffu;
    return 0;
}

const SystemInfo& SystemInfo::current()
{
    const SystemInfo* info = installed.load();
    return info ? *info : machine;
}

const SystemInfo* SystemInfo::install(const SystemInfo* info) { return installed.exchange(info); }

std::string readSystemFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    // Reads until end of file, retrying reads cut short by a signal.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, std::size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            text.clear(); // a part would be taken for the whole
            break;
        }
    }
    ::close(fd);
    return text;
}

std::int64_t availableCommitFromMeminfo(const std::string& text)
{
    std::istringstream lines(text);
    std::string key;
    std::int64_t value = 0;
    std::string unit;
    std::int64_t total = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        // Lines that do not start with a key and a number are skipped. MemAvailable 2048 kB plus
        // SwapFree 1024 kB give 3072 * 1024 = 3145728.
        if (!(fields >> key >> value))
            continue;
        if (key == "MemAvailable:" || key == "SwapFree:")
            total += value * 1024; // the figures are in kB
    }
    return total;
}

// SYS_gettid targets only the calling thread; the result of setpriority is ignored.
void setCurrentThreadNice(int nice) { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice); }

} // namespace plat
