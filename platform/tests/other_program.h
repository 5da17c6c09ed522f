#pragma once
// Writes to a file "by another program": a forked child makes them, so that the file's watchers
// see another process's id. The child makes system calls only (it may be forked off any thread
// of a test that runs workers).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vxtest {

// Runs `act` in a forked child and waits for it: true when the child ran it to the end.
template <class Act> bool AsAnotherProgram(const Act& act)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        std::_Exit(act() ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace detail {

// Writes all `count` bytes at `offset`, past interruptions (system calls only).
inline bool WriteAll(int fd, std::int64_t offset, const std::uint8_t* data, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        const ssize_t n = ::pwrite(fd, data + done, count - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace detail

// Another program writes `bytes` at `offset` of the file (`truncate`: empties it first, as a
// shell's `>` does).
inline bool OtherProgramWrites(const std::string& path, std::int64_t offset, const std::vector<std::uint8_t>& bytes,
                               bool truncate = false)
{
    const char* name = path.c_str();
    const std::uint8_t* data = bytes.data();
    const std::size_t count = bytes.size();
    return AsAnotherProgram([=] {
        const int fd = ::open(name, O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
        if (fd < 0)
            return false;
        bool ok = true;
        ok = ok && detail::WriteAll(fd, offset, data, count);
        return ::close(fd) == 0 && ok;
    });
}

// Another program writes `bytes` at `offset` and then sets the file's access and modification
// times back to what they were (touch -d, rsync -t --inplace): only the inode's change time and
// the write itself tell.
inline bool OtherProgramWritesKeepingTimes(const std::string& path, std::int64_t offset,
                                           const std::vector<std::uint8_t>& bytes)
{
    const char* name = path.c_str();
    const std::uint8_t* data = bytes.data();
    const std::size_t count = bytes.size();
    return AsAnotherProgram([=] {
        const int fd = ::open(name, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat before {};
        bool ok = ::fstat(fd, &before) == 0;
        ok = ok && detail::WriteAll(fd, offset, data, count);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ok = ok && ::futimens(fd, times) == 0;
        return ::close(fd) == 0 && ok;
    });
}

// Another program saves its own file at `path` the usual atomic way: `bytes` into a new file
// beside it, renamed over the name.
inline bool OtherProgramSavesOver(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temp = path + ".theirs";
    const char* from = temp.c_str();
    const char* to = path.c_str();
    const std::uint8_t* data = bytes.data();
    const std::size_t count = bytes.size();
    return AsAnotherProgram([=] {
        const int fd = ::open(from, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool ok = detail::WriteAll(fd, 0, data, count);
        return ::close(fd) == 0 && ok && ::rename(from, to) == 0;
    });
}

// Another program cuts the file to `size` bytes.
inline bool OtherProgramCuts(const std::string& path, std::int64_t size)
{
    const char* name = path.c_str();
    return AsAnotherProgram([=] { return ::truncate(name, off_t(size)) == 0; });
}

} // namespace vxtest
