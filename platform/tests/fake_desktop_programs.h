#pragma once
// Test helper: stand-ins for the desktop's programs (xdg-open and the volume mixers) first in
// PATH, started for real through plat::Shell. Each leaves its process id in a file and sleeps, so
// that a test can read what it inherited (/proc/<pid>/fd) while it runs.

#include "platform/shell.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat::testing {

class FakeDesktopPrograms {
public:
    FakeDesktopPrograms()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx_programs_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            folder_ = pattern;
        for (const char* name : {"xdg-open", "pavucontrol"}) {
            const std::filesystem::path script = folder_ / name;
            std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pidFile().string() << "'\nexec sleep 600\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        if (const char* p = std::getenv("PATH"))
            oldPath_ = p;
        ::setenv("PATH", (folder_.string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeDesktopPrograms()
    {
        if (pid_ > 0)
            stop();
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    FakeDesktopPrograms(const FakeDesktopPrograms&) = delete;
    FakeDesktopPrograms& operator=(const FakeDesktopPrograms&) = delete;

    // Calls `start` (a start through plat::Shell) and waits until the program it started runs
    // `sleep`: its own descriptors are gone then, what it inherited is left. False when nothing
    // started, or nothing ran within a minute.
    bool start(const std::function<bool()>& start)
    {
        std::error_code ec;
        std::filesystem::remove(pidFile(), ec);
        if (!start())
            return false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < limit) {
            if (pid_ <= 0)
                pid_ = readPid();
            if (pid_ > 0 && commandOf(pid_) == "sleep\n")
                return true;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Ends the program started last; a watched opener is waited for until the shell lets it go.
    void stop()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        pid_ = -1;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (plat::Shell::openersRunning() > 0 && std::chrono::steady_clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The descriptors of the running program beyond the standard three, as "fd -> file".
    std::vector<std::string> inherited() const
    {
        std::vector<std::string> found;
        std::error_code ec;
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string fd = it->path().filename().string();
            if (fd == "0" || fd == "1" || fd == "2")
                continue;
            std::error_code linkError;
            const std::filesystem::path link = std::filesystem::read_symlink(it->path(), linkError);
            found.push_back(fd + " -> " + (linkError ? std::string("?") : link.string()));
        }
        return found;
    }

private:
    std::filesystem::path pidFile() const { return folder_ / "started.pid"; }
    pid_t readPid() const
    {
        std::ifstream in(pidFile());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return !text.empty() && text.back() == '\n' ? pid_t(std::stoi(text)) : pid_t(-1);
    }
    static std::string commandOf(pid_t pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
    std::string oldPath_;
    pid_t pid_ = -1;
};

} // namespace plat::testing
