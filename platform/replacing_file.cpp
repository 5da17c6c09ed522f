#include "platform/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr char kHeadMark[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kEndMark[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'};
constexpr std::int64_t kHeadBytes = 16; // mark, old size
constexpr std::int64_t kEndBytes = 24; // mark, record count, checksum
constexpr std::int64_t kPiece = 1 << 20; // bytes copied at a time

std::uint64_t fnv1a(std::uint64_t h, const void* bytes, std::int64_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::int64_t i = 0; i < count; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ULL;

void putU64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint64_t getU64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

fs::path folderOf(const fs::path& file)
{
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

fs::path besidePath(const fs::path& target)
{
    return folderOf(target) / ("." + target.filename().string() + ".vx-journal");
}

fs::path cachePath(const fs::path& target)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(target, ec);
    if (ec)
        absolute = target;
    const std::string text = absolute.lexically_normal().string();
    const std::uint64_t h = fnv1a(kFnvStart, text.data(), std::int64_t(text.size()));
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.vx-journal", static_cast<unsigned long long>(h));
    fs::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        base = fs::path(home) / ".cache";
    else
        base = fs::temp_directory_path(ec);
    return base / "vexaphone" / "journals" / name;
}

// Applies a complete journal to the open file `fd`: 0, or the errno, or EINVAL for a journal
// that is not complete.
int applyJournal(const fs::path& journalPath, int fd, bool& complete)
{
    complete = false;
    const int j = ::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (j < 0)
        return errno;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{j};
    const off_t size = ::lseek(j, 0, SEEK_END);
    if (size < kHeadBytes + kEndBytes)
        return EINVAL;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPiece));
    const auto readAt = [&](std::int64_t offset, std::uint8_t* out, std::int64_t count) {
        std::int64_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(j, out + done, std::size_t(count - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    };
    std::uint8_t head[kHeadBytes];
    std::uint8_t end[kEndBytes];
    if (!readAt(0, head, kHeadBytes) || !readAt(size - kEndBytes, end, kEndBytes))
        return EIO;
    if (std::memcmp(head, kHeadMark, 8) != 0 || std::memcmp(end, kEndMark, 8) != 0)
        return EINVAL;
    // The whole journal is checked before one byte of the file changes.
    std::uint64_t h = kFnvStart;
    for (std::int64_t at = 0; at < size - kEndBytes;) {
        const std::int64_t n = std::min(kPiece, size - kEndBytes - at);
        if (!readAt(at, buffer.data(), n))
            return EIO;
        h = fnv1a(h, buffer.data(), n);
        at += n;
    }
    if (h != getU64(end + 16))
        return EINVAL;
    std::uint64_t records = 0;
    for (std::int64_t at = kHeadBytes; at < size - kEndBytes; ++records) {
        std::uint8_t rec[16];
        if (at + 16 > size - kEndBytes || !readAt(at, rec, 16))
            return EINVAL;
        const std::int64_t offset = std::int64_t(getU64(rec));
        const std::int64_t count = std::int64_t(getU64(rec + 8));
        at += 16;
        if (count < 0 || at + count > size - kEndBytes)
            return EINVAL;
        at += count;
        (void)offset;
    }
    if (records != getU64(end + 8))
        return EINVAL;
    complete = true;

    for (std::int64_t at = kHeadBytes; at < size - kEndBytes;) {
        std::uint8_t rec[16];
        readAt(at, rec, 16);
        const std::int64_t offset = std::int64_t(getU64(rec));
        const std::int64_t count = std::int64_t(getU64(rec + 8));
        at += 16;
        for (std::int64_t k = 0; k < count;) {
            const std::int64_t n = std::min(kPiece, count - k);
            if (!readAt(at + k, buffer.data(), n))
                return EIO;
            std::int64_t done = 0;
            while (done < n) {
                const ssize_t w = ::pwrite(fd, buffer.data() + done, std::size_t(n - done), offset + k + done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return w < 0 ? errno : EIO;
                done += w;
            }
            k += n;
        }
        at += count;
    }
    if (::ftruncate(fd, off_t(getU64(head + 8))) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

void removeJournal(const fs::path& journal)
{
    std::error_code ec;
    fs::remove(journal, ec);
    syncFolder(folderOf(journal));
}

} // namespace

int syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err == EINVAL ? 0 : err; // folders of some file systems cannot be flushed
}

bool folderWritable(const fs::path& folder)
{
    // The effective rights: what creating a file there would meet.
    return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

fs::path freshSibling(const fs::path& target)
{
    std::random_device rd;
    for (;;) {
        fs::path p = target;
        p += ".part" + std::to_string(rd() % 1000000u);
        std::error_code ec;
        if (!fs::exists(p, ec) && !ec)
            return p;
    }
}

// ---- SaveJournal -------------------------------------------------------------------------------

fs::path SaveJournal::pathFor(const std::string& target)
{
    const fs::path t(target);
    return folderWritable(folderOf(t)) ? besidePath(t) : cachePath(t);
}

SaveJournal::SaveJournal(File& target) : target_(target), path_(pathFor(target.path()))
{
    try {
        std::error_code ec;
        fs::create_directories(path_.parent_path(), ec);
        oldSize_ = target.size();
        journal_ = File::open(path_.string(), AccessReadWrite, ShareNone, Disposition::OpenAlways);
        journal_.setSize(0);
    } catch (const SystemError& e) {
        throw SystemError(e.code().value(), target.path());
    }
    std::uint8_t head[kHeadBytes];
    std::memcpy(head, kHeadMark, 8);
    putU64(head + 8, std::uint64_t(oldSize_));
    append(head, kHeadBytes);
}

SaveJournal::~SaveJournal()
{
    if (done_ || sealed_)
        return;
    journal_.close();
    std::error_code ec;
    fs::remove(path_, ec);
}

void SaveJournal::append(const void* bytes, std::int64_t count)
{
    if (const int err = journal_.writeAt(written_, bytes, count))
        throw SystemError(err, target_.path());
    checksum_ = fnv1a(written_ == 0 ? kFnvStart : checksum_, bytes, count);
    written_ += count;
}

void SaveJournal::keep(std::int64_t offset, std::int64_t count)
{
    count = std::min(count, oldSize_ - offset);
    if (count <= 0)
        return;
    std::uint8_t rec[16];
    putU64(rec, std::uint64_t(offset));
    putU64(rec + 8, std::uint64_t(count));
    append(rec, 16);
    std::vector<std::uint8_t> buffer(std::size_t(std::min(count, kPiece)));
    for (std::int64_t k = 0; k < count;) {
        const std::int64_t n = std::min(kPiece, count - k);
        if (target_.readAt(offset + k, buffer.data(), n) != n)
            throw SystemError(EIO, target_.path());
        append(buffer.data(), n);
        k += n;
    }
    ++records_;
}

void SaveJournal::seal()
{
    std::uint8_t end[kEndBytes];
    std::memcpy(end, kEndMark, 8);
    putU64(end + 8, records_);
    putU64(end + 16, checksum_);
    const std::uint64_t sum = checksum_;
    append(end, kEndBytes);
    checksum_ = sum;
    int err = journal_.sync();
    if (err == 0)
        err = syncFolder(path_.parent_path());
    if (err != 0)
        throw SystemError(err, target_.path());
    sealed_ = true;
}

int SaveJournal::rollback()
{
    if (done_)
        return 0;
    if (!sealed_) {
        // Nothing of the file was overwritten before the journal was complete.
        done_ = true;
        journal_.close();
        std::error_code ec;
        fs::remove(path_, ec);
        return 0;
    }
    bool complete = false;
    const int err = applyJournal(path_, target_.fd(), complete);
    if (err != 0)
        return err; // the journal stays for the next opening
    done_ = true;
    journal_.close();
    removeJournal(path_);
    return 0;
}

void SaveJournal::finish()
{
    done_ = true;
    journal_.close();
    removeJournal(path_);
}

SaveJournal::Recovery SaveJournal::recover(const std::string& target)
{
    for (const fs::path& journal : {besidePath(target), cachePath(target)}) {
        std::error_code ec;
        if (!fs::exists(journal, ec))
            continue;
        const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return Recovery::Failed;
        bool complete = false;
        const int err = applyJournal(journal, fd, complete);
        ::close(fd);
        if (!complete) {
            removeJournal(journal);
            return Recovery::Discarded;
        }
        if (err != 0)
            return Recovery::Failed;
        removeJournal(journal);
        return Recovery::RolledBack;
    }
    return Recovery::None;
}

// ---- ReplacingFile -----------------------------------------------------------------------------

ReplacingFile::ReplacingFile(const std::string& path)
{
    std::error_code ec;
    target_ = fs::weakly_canonical(fs::path(path), ec); // a link is replaced where it points
    if (ec)
        target_ = fs::path(path);
    try {
        const bool existed = fs::exists(target_, ec);
        if (existed)
            guard_ = File::open(target_.string(), AccessReadWrite, ShareNone, Disposition::OpenExisting);
        if (existed && !folderWritable(folderOf(target_))) {
            // No room for a new file beside it: the target is written in place, its old contents kept.
            inPlace_ = true;
            journal_ = std::make_unique<SaveJournal>(guard_);
            journal_->keep(0, guard_.size());
            journal_->seal();
            return;
        }
        part_ = freshSibling(target_);
        file_ = File::open(part_.string(), AccessReadWrite, ShareNone, Disposition::OpenAlways);
        if (existed)
            fs::permissions(part_, fs::status(target_, ec).permissions(), ec); // best effort
    } catch (const SystemError& e) {
        throw SystemError(e.code().value(), target_.string());
    }
}

ReplacingFile::~ReplacingFile()
{
    if (committed_)
        return;
    if (inPlace_) {
        if (journal_)
            journal_->rollback();
        return;
    }
    file_.close();
    std::error_code ec;
    fs::remove(part_, ec);
}

void ReplacingFile::commit()
{
    int err = file().sync();
    if (err == 0 && inPlace_) {
        journal_->finish();
        committed_ = true;
        return;
    }
    if (err != 0)
        throw SystemError(err, target_.string());
    file_.close();
    std::error_code ec;
    fs::rename(part_, target_, ec);
    if (ec)
        throw SystemError(ec.value(), target_.string());
    committed_ = true;
    if ((err = syncFolder(folderOf(target_))) != 0)
        throw SystemError(err, target_.string());
}

} // namespace plat
