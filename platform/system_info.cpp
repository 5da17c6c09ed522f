#include "platform/system_info.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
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
    if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0)
        return 0;
    return std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
}

std::int64_t SystemInfo::availablePageFileBytes() const
{
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << in.rdbuf();
    return availableCommitFromMeminfo(text.str());
}

int SystemInfo::reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) const
{
    return ::posix_fallocate(fd, offset, count);
}

int SystemInfo::flushFolder(int fd) const { return ::fsync(fd) == 0 ? 0 : errno; }

const SystemInfo& SystemInfo::current()
{
    const SystemInfo* info = installed.load();
    return info ? *info : machine;
}

const SystemInfo* SystemInfo::install(const SystemInfo* info) { return installed.exchange(info); }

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
        if (!(fields >> key >> value))
            continue;
        if (key == "MemAvailable:" || key == "SwapFree:")
            total += value * 1024; // the figures are in kB
    }
    return total;
}

void setCurrentThreadNice(int nice) { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice); }

} // namespace plat
