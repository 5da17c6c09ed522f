#pragma once
// A real exFAT disk, as a memory card is: an image file attached to a loop device and mounted
// through FUSE (exfat-fuse), which numbers inodes anew at each mount. It needs root and the tools
// (losetup, mkfs.exfat from exfatprogs, mount.exfat-fuse); where either is missing, or the
// kernel refuses, the disk is not mounted and why() says what failed, for the test to skip.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vxtest {

class ExfatDisk {
public:
    // Makes a fresh image in `folder` (an existing folder of the test) and mounts it there, with
    // the mount options `options` (e.g. "dmask=0222": folders that take no new files from a user
    // without the rights that override that).
    explicit ExfatDisk(std::filesystem::path folder, std::string options = {})
        : folder_(std::move(folder)), options_(std::move(options))
    {
        if (::geteuid() != 0) {
            why_ = "attaching a disk image needs root";
            return;
        }
        for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse", "umount"}) {
            if (toolPath(tool).empty()) {
                why_ = std::string("no ") + tool + " here (packages exfatprogs, exfat-fuse)";
                return;
            }
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse";
            return;
        }
        image_ = folder_ / "card.img";
        root_ = folder_ / "card";
        std::error_code ec;
        std::filesystem::create_directory(root_, ec);
        const int fd = ::open(image_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, 16 << 20) != 0) {
            why_ = std::string("no room for the image: ") + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ::close(fd);
        if (run({"mkfs.exfat", image_.string()}) != 0) {
            why_ = "mkfs.exfat failed: " + said_;
            return;
        }
        mount();
    }
    ~ExfatDisk() { unmount(); }
    ExfatDisk(const ExfatDisk&) = delete;
    ExfatDisk& operator=(const ExfatDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::filesystem::path& root() const { return root_; }

    // Detached and attached again, as a card taken out and put back: false (why() says why)
    // when it did not come back.
    bool mountAgain()
    {
        if (!unmount())
            return false;
        return mount();
    }
    // Detached and attached again at `at` (made when missing), as a card that comes back at
    // another mount point.
    bool mountAt(const std::filesystem::path& at)
    {
        if (!why_.empty() && !mounted_)
            return false;
        if (!unmount())
            return false;
        root_ = at;
        std::error_code ec;
        std::filesystem::create_directories(root_, ec);
        return mount();
    }

private:
    bool mount()
    {
        if (run({"losetup", "--find", "--show", image_.string()}) != 0) {
            why_ = "no loop device: " + said_;
            return false;
        }
        loop_ = said_.substr(0, said_.find('\n'));
        std::vector<std::string> args{"mount.exfat-fuse", loop_, root_.string()};
        if (!options_.empty())
            args.insert(args.begin() + 1, {"-o", options_});
        if (run(args) != 0) {
            why_ = "mount.exfat-fuse failed: " + said_;
            detach();
            return false;
        }
        mounted_ = true;
        return true;
    }

    bool unmount()
    {
        if (mounted_) {
            if (run({"umount", root_.string()}) != 0) {
                why_ = "umount failed: " + said_;
                return false;
            }
            mounted_ = false;
        }
        return detach();
    }

    bool detach()
    {
        if (loop_.empty())
            return true;
        if (run({"losetup", "--detach", loop_}) != 0) {
            why_ = "losetup --detach failed: " + said_;
            return false;
        }
        loop_.clear();
        return true;
    }

    // Where `tool` is: on PATH, or among the administrator's folders that a test's PATH may lack.
    static std::string toolPath(const std::string& tool)
    {
        std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
        std::istringstream list(dirs);
        for (std::string dir; std::getline(list, dir, ':');) {
            const std::string candidate = dir + "/" + tool;
            if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        return {};
    }

    // Runs the tool with its own XDG_RUNTIME_DIR; its exit code (-1 when it could not run), what it
    // printed in said_.
    int run(const std::vector<std::string>& args)
    {
        said_.clear();
        const std::string program = toolPath(args[0]);
        const std::filesystem::path output = folder_ / "tool-output";
        const std::filesystem::path runtime = folder_ / "runtime";
        std::error_code ec;
        std::filesystem::create_directory(runtime, ec);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        std::vector<char*> argv, envp;
        std::vector<std::string> owned(args);
        owned[0] = program;
        for (std::string& a : owned)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = -1;
        const int err = program.empty()
                            ? ENOENT
                            : ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) {
            said_ = args[0] + ": " + std::strerror(err);
            return -1;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        std::ifstream in(output);
        said_.assign(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(output, ec);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder_;
    std::string options_;
    std::filesystem::path image_;
    std::filesystem::path root_;
    std::string loop_;
    std::string said_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace vxtest
