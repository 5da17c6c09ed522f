#pragma once
// Root passes every permission check; the read-only cases need a user who does not. For its
// scope the process drops the capabilities that override file permissions; threads started
// meanwhile (the workers) inherit the reduced set. A drop that does not take throws: a test
// meant for the read-only road would otherwise pass on the ordinary one.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <linux/capability.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vxtest {

class WithoutFileOverride {
public:
    WithoutFileOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            throw std::system_error(errno, std::generic_category(), "capget");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header_, reduced) != 0)
            throw std::system_error(errno, std::generic_category(), "capset");
        if (!FolderPermissionsHold()) {
            restore();
            throw std::runtime_error("a folder without write permission still takes new files");
        }
    }
    ~WithoutFileOverride() { restore(); }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

    // Whether a folder without write permission refuses a new file to this process now.
    static bool FolderPermissionsHold()
    {
        std::string dir = (std::filesystem::temp_directory_path() / "vx-permission-XXXXXX").string();
        if (!::mkdtemp(dir.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        ::chmod(dir.c_str(), S_IRUSR | S_IXUSR);
        const std::string probe = dir + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const bool refused = fd < 0 && errno == EACCES;
        if (fd >= 0)
            ::close(fd);
        ::chmod(dir.c_str(), S_IRWXU);
        ::unlink(probe.c_str());
        ::rmdir(dir.c_str());
        return refused;
    }

private:
    void restore()
    {
        // Without the capabilities back every later test would run on the wrong road.
        if (::syscall(SYS_capset, &header_, saved_) != 0) {
            std::perror("capset (restoring the file capabilities)");
            std::abort();
        }
    }

    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

} // namespace vxtest
