#include "platform/replacing_file.h"

#include "platform/system_info.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plat {

namespace fs = std::filesystem;

namespace {

// Journal layout, all numbers 64-bit little-endian:
//   head    mark, old size, size when sealed, final size, flags, unit, device, inode, and the
//           file's birth time (seconds, nanoseconds; 0 where the file system keeps none)
//           (kLooseInode among the flags: the file system numbers inodes anew at each mount)
//   grown   only a whole rewrite that lengthens the file: one sum of the new bytes per unit of
//           file offsets from the old size to the final size
//   records offset, count, one sum of the new bytes per unit of file offsets the record
//           touches, then the old bytes
//   end     mark, record count, sum of everything before the end
// The end mark is written only after the records are on disk, so a journal that has it is whole
// unless something else wrote it; once the journal's work is done the mark is wiped first, so
// that a journal that cannot be removed is never applied again.
constexpr char kHeadMark[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '4'};
constexpr char kEndMark[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '4'};
// The format before this one: the same layout without kLooseInode, always bound by the inode
// (and the birth time where both sides have one). Its journals are applied as before.
constexpr char kV3HeadMark[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '3'};
constexpr char kV3EndMark[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '3'};
// The previous format: a 64-byte head without the birth time, bound by device and inode, and a
// whole rewrite journalled without its new bytes (kUnknownNew: bound by the inode alone). Its
// journals are applied as that version applied them.
constexpr char kPreviousHeadMark[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kPreviousEndMark[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '2'};
// The format before (mark and old size, then offset, count and old bytes per record, the same
// end): sealed, it may hold the only old bytes of a torn file, but binds to nothing we can check.
constexpr char kOlderHeadMark[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kOlderEndMark[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'};
constexpr std::int64_t kHeadBytes = 80;
constexpr std::int64_t kPreviousHeadBytes = 64;
constexpr std::int64_t kEndBytes = 24;
constexpr std::int64_t kRecordHead = 16;
constexpr std::int64_t kUnit = kJournalUnit;
constexpr std::int64_t kSector = 512; // what a disk may leave old inside a unit it was writing
constexpr int kTornUnits = 4; // units a cut-short save may leave half written
constexpr std::int64_t kPiece = 1 << 20; // bytes copied at a time
constexpr std::int64_t kLargest = (std::int64_t(1) << 32) + 8; // every size of a wave file is 32-bit
constexpr std::uint64_t kGrowth = 1; // only the length changed: cut back, any longer length
constexpr std::uint64_t kUnknownNew = 2; // previous format: whole rewrite, bound by the inode
constexpr std::uint64_t kRewrite = 4; // whole rewrite: every unit of the new length has its sum
constexpr std::uint64_t kLooseInode = 8; // the inode number may be another after the next mount

// A fast running sum of bytes, 8 at a time; the same bytes in any split give the same value.
class Sum {
public:
    void add(const void* bytes, std::int64_t count)
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        length_ += std::uint64_t(count);
        while (count > 0 && fill_ != 0) {
            pending_ |= std::uint64_t(*p++) << (8 * fill_);
            fill_ = (fill_ + 1) & 7;
            --count;
            if (fill_ == 0)
                mix(std::exchange(pending_, 0));
        }
        for (; count >= 8; count -= 8, p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        for (; count > 0; --count) {
            pending_ |= std::uint64_t(*p++) << (8 * fill_);
            ++fill_;
        }
    }
    std::uint64_t value() const
    {
        Sum s = *this;
        s.mix(s.pending_ ^ (std::uint64_t(s.fill_) << 56));
        s.mix(s.length_);
        return s.h_;
    }

private:
    void mix(std::uint64_t w)
    {
        h_ = (h_ ^ w) * 0xff51afd7ed558ccdULL;
        h_ ^= h_ >> 32;
    }
    std::uint64_t h_ = 0x9E3779B97F4A7C15ULL;
    std::uint64_t pending_ = 0;
    int fill_ = 0;
    std::uint64_t length_ = 0;
};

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

std::int64_t unitsOf(std::int64_t offset, std::int64_t count)
{
    return (offset + count - 1) / kUnit - offset / kUnit + 1;
}

fs::path folderOf(const fs::path& file)
{
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

const char* suffixOf(SaveJournal::Kind kind) { return kind == SaveJournal::Kind::Save ? ".vx-journal" : ".vx-growth"; }

fs::path besidePath(const fs::path& target, SaveJournal::Kind kind)
{
    return folderOf(target) / ("." + target.filename().string() + suffixOf(kind));
}

// A folder of this user that nobody else may enter: created 0700 when missing; an existing one
// must be a folder (not a link) owned by the user, and is made 0700 when it is one.
bool privateFolder(const fs::path& folder, bool create)
{
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = create && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

// The user's private journal folder; empty when none can be had.
fs::path journalFolder(bool create)
{
    std::vector<fs::path> bases;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
        bases.emplace_back(cache);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        bases.push_back(fs::path(home) / ".cache");
    else if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir == '/')
        bases.push_back(fs::path(pw->pw_dir) / ".cache");
    for (const fs::path& base : bases) {
        std::error_code ec;
        if (create)
            fs::create_directories(base, ec);
        const fs::path program = base / "vexaphone";
        const fs::path journals = program / "journals";
        if (privateFolder(program, create) && privateFolder(journals, create))
            return journals;
    }
    return {};
}

std::string hexSum(const std::string& text)
{
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(sideFileSum(text.data(), std::int64_t(text.size()))));
    return hex;
}

std::string fullPathText(const fs::path& target)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(target, ec);
    if (ec)
        absolute = target;
    return absolute.lexically_normal().string();
}

// The tail of the names of the journals in the private folder made for files named as `target`.
std::string namesakeTail(const fs::path& target, SaveJournal::Kind kind)
{
    return "-" + hexSum(target.filename().string()) + suffixOf(kind);
}

// A journal in the private folder is named from the target's full path and, apart, from its file
// name: after the disk came back at another mount point, or the folder was renamed, the opening
// finds it among the journals made for files of the name.
fs::path cachePath(const fs::path& target, SaveJournal::Kind kind, bool create)
{
    const fs::path folder = journalFolder(create);
    if (folder.empty())
        return {};
    return folder / (hexSum(fullPathText(target)) + namesakeTail(target, kind));
}

// The previous version's name, from the full path alone.
fs::path pathOnlyCachePath(const fs::path& target, SaveJournal::Kind kind)
{
    const fs::path folder = journalFolder(false);
    if (folder.empty())
        return {};
    return folder / (hexSum(fullPathText(target)) + suffixOf(kind));
}

// The journals in the private folder made for files named as `target` at other paths.
std::vector<fs::path> namesakes(const fs::path& target, SaveJournal::Kind kind)
{
    std::vector<fs::path> found;
    const fs::path own = cachePath(target, kind, false);
    if (own.empty())
        return found;
    const std::string tail = namesakeTail(target, kind);
    std::error_code ec;
    for (fs::directory_iterator it(own.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == 16 + tail.size() && name.compare(16, tail.size(), tail) == 0 && it->path() != own)
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Opens `path` new and exclusively (nothing at the name, no link followed) with exactly `mode`
// (kNewFileMode: 0666 less the umask); the descriptor or -errno.
int createExclusive(const fs::path& path, mode_t mode)
{
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode == kNewFileMode ? 0666 : mode);
    if (fd < 0)
        return -errno;
    if (mode != kNewFileMode && ::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return -err;
    }
    return fd;
}

// Opens a side file found on disk for reading without blocking (a FIFO) or following a link;
// the descriptor, or -errno, or -EPERM for anything but a regular file of this user.
int openOurs(const fs::path& path, struct stat& st)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? -EPERM : -errno;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return -err;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -EPERM;
    }
    return fd;
}

struct Closer {
    int fd;
    ~Closer()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads exactly `count` bytes: 0, or the errno, or EIO for a file that ends before.
int readExactly(int fd, std::int64_t offset, void* out, std::int64_t count)
{
    auto* p = static_cast<std::uint8_t*>(out);
    for (std::int64_t done = 0; done < count;) {
        const ssize_t n = ::pread(fd, p + done, std::size_t(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

struct Record {
    std::int64_t offset, count, sumsAt, bytesAt;
};

struct Parsed {
    int version = 0; // 4, or 3 or 2 for the formats before
    std::int64_t oldSize = 0, startSize = 0, finalSize = 0;
    std::uint64_t flags = 0, device = 0, inode = 0;
    std::uint64_t birthSeconds = 0, birthNanoseconds = 0;
    std::int64_t grownAt = 0; // a lengthening rewrite's sums of its new units past the old size
    std::uint64_t endSum = 0;
    std::vector<Record> records;
};

enum class Verdict { Good, Incomplete, Damaged, Unreadable, Foreign, Stale, OlderVersion };

// The file's birth time as seconds and nanoseconds; {0, 0} where the file system keeps none.
std::pair<std::uint64_t, std::uint64_t> birthOf(int fd)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_BTIME) == 0)
        return {0, 0};
    return {std::uint64_t(sx.stx_btime.tv_sec), std::uint64_t(sx.stx_btime.tv_nsec)};
}

// Whether the file system of `fd` numbers inodes anew at each mount, as FAT and exFAT do (and
// user-space file systems, which may): 1 or 0, or -errno.
int inodesPerMount(int fd)
{
    std::uint64_t type = 0;
    if (const int err = SystemInfo::current().fileSystemType(fd, type))
        return -err;
    constexpr std::uint64_t kFat = 0x4d44, kExfat = 0x2011BAB0, kFuse = 0x65735546;
    return type == kFat || type == kExfat || type == kFuse ? 1 : 0;
}

// Reads and checks the whole journal of `size` bytes before anything is done with it.
Verdict parseJournal(int j, std::int64_t size, Parsed& out, int& err)
{
    std::uint8_t end[kEndBytes];
    if (size < kEndBytes)
        return Verdict::Incomplete;
    if ((err = readExactly(j, size - kEndBytes, end, kEndBytes)) != 0)
        return Verdict::Unreadable;
    out.version = std::memcmp(end, kEndMark, 8) == 0           ? 4
                  : std::memcmp(end, kV3EndMark, 8) == 0       ? 3
                  : std::memcmp(end, kPreviousEndMark, 8) == 0 ? 2
                                                               : 0;
    if (out.version == 0) {
        if (std::memcmp(end, kOlderEndMark, 8) == 0 && size >= kEndBytes + 8) {
            std::uint8_t mark[8];
            if ((err = readExactly(j, 0, mark, 8)) != 0)
                return Verdict::Unreadable;
            if (std::memcmp(mark, kOlderHeadMark, 8) == 0)
                return Verdict::OlderVersion;
        }
        return Verdict::Incomplete;
    }
    const bool current = out.version >= 3; // the head with the birth time
    const std::int64_t headBytes = current ? kHeadBytes : kPreviousHeadBytes;
    const std::int64_t body = size - kEndBytes;
    if (body < headBytes)
        return Verdict::Damaged;
    Sum sum;
    std::vector<std::uint8_t> buffer(std::size_t(std::min(kPiece, body)));
    for (std::int64_t at = 0; at < body;) {
        const std::int64_t n = std::min(kPiece, body - at);
        if ((err = readExactly(j, at, buffer.data(), n)) != 0)
            return Verdict::Unreadable;
        sum.add(buffer.data(), n);
        at += n;
    }
    out.endSum = getU64(end + 16);
    if (sum.value() != out.endSum)
        return Verdict::Damaged;
    std::uint8_t head[kHeadBytes];
    if ((err = readExactly(j, 0, head, headBytes)) != 0)
        return Verdict::Unreadable;
    if (std::memcmp(head, out.version == 4 ? kHeadMark : current ? kV3HeadMark : kPreviousHeadMark, 8) != 0)
        return Verdict::Damaged;
    out.oldSize = std::int64_t(getU64(head + 8));
    out.startSize = std::int64_t(getU64(head + 16));
    out.finalSize = std::int64_t(getU64(head + 24));
    out.flags = getU64(head + 32);
    out.device = getU64(head + 48);
    out.inode = getU64(head + 56);
    if (current) {
        out.birthSeconds = getU64(head + 64);
        out.birthNanoseconds = getU64(head + 72);
    }
    const std::uint64_t whole = current ? kRewrite : kUnknownNew;
    const std::uint64_t loose = out.version == 4 ? kLooseInode : 0;
    const bool unknown = (out.flags & kUnknownNew) != 0;
    const bool rewrite = (out.flags & kRewrite) != 0;
    if (out.oldSize <= 0 || out.oldSize > kLargest || out.startSize < out.oldSize || out.startSize > kLargest ||
        (out.flags & ~(kGrowth | whole | loose)) != 0 || (out.flags & (kGrowth | whole)) == (kGrowth | whole) ||
        getU64(head + 40) != std::uint64_t(kUnit) ||
        (unknown ? out.finalSize != -1 : (out.finalSize < (rewrite ? 0 : 1) || out.finalSize > kLargest)))
        return Verdict::Damaged;
    std::int64_t at = headBytes;
    if (rewrite && out.finalSize > out.oldSize) {
        const std::int64_t sums = 8 * unitsOf(out.oldSize, out.finalSize - out.oldSize);
        if (body - at < sums)
            return Verdict::Damaged;
        out.grownAt = at;
        at += sums;
    }
    std::uint64_t count = 0;
    for (; at < body; ++count) {
        std::uint8_t rec[kRecordHead];
        if (body - at < kRecordHead)
            return Verdict::Damaged;
        if ((err = readExactly(j, at, rec, kRecordHead)) != 0)
            return Verdict::Unreadable;
        const std::int64_t offset = std::int64_t(getU64(rec));
        const std::int64_t n = std::int64_t(getU64(rec + 8));
        if (offset < 0 || n <= 0 || offset > out.oldSize || n > out.oldSize - offset)
            return Verdict::Damaged;
        const std::int64_t sums = 8 * unitsOf(offset, n);
        at += kRecordHead;
        if (body - at < sums || body - at - sums < n)
            return Verdict::Damaged;
        out.records.push_back({offset, n, at, at + sums});
        at += sums + n;
    }
    if (count != getU64(end + 8))
        return Verdict::Damaged;
    std::vector<Record> sorted = out.records;
    std::sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].offset < sorted[i - 1].offset + sorted[i - 1].count)
            return Verdict::Damaged;
    // The header unit is always kept: it ties the journal to the recording.
    if (sorted.empty() || sorted.front().offset != 0)
        return Verdict::Damaged;
    // A rollback lengthens the file only with bytes it has: whatever the save cut off (all of
    // it for a whole rewrite) is in the journal.
    const bool growth = (out.flags & kGrowth) != 0;
    if (!growth && (unknown || rewrite || out.finalSize < out.oldSize)) {
        std::int64_t covered = unknown || rewrite ? 0 : out.finalSize;
        for (const Record& r : sorted)
            if (r.offset <= covered)
                covered = std::max(covered, r.offset + r.count);
        if (covered < out.oldSize)
            return Verdict::Damaged;
    }
    return Verdict::Good;
}

// A unit of an in-place save that holds neither its old bytes nor its new ones: the save's write
// there cut short. A stop (a kill, a short write) leaves the new bytes up to where it stopped and
// the old ones after it, so the unit still ends with its old byte; a power cut may leave any of
// the unit's sectors old. Either way some of it is still the old bytes, where such a cut leaves
// them: its last byte, or a whole sector.
bool tornByTheSave(const std::uint8_t* old, const std::uint8_t* now, std::int64_t offset, std::int64_t n)
{
    if (old[n - 1] == now[n - 1])
        return true;
    for (std::int64_t s = (offset + kSector - 1) / kSector * kSector; s + kSector <= offset + n; s += kSector)
        if (std::memcmp(old + (s - offset), now + (s - offset), std::size_t(kSector)) == 0)
            return true;
    return false;
}

// The file `fd` is the one the journal was written for, as that save or growth left it: its
// length is one the save gave it, and every unit the journal covers holds its old bytes or the
// new bytes the save was writing (or, past a length the save cut, nothing).
// The same file: the same inode and, where the file system keeps one, the same birth time, so
// that a new file that got the inode number of a deleted one is another file. The device is no
// part of it: a disk mounted again (another loop device, removable disks in another order,
// network and user-space file systems) gets another device number, and its file is still the
// one to undo; another file at the name fails the inode, the birth time or its units.
// What the save was writing when it stopped may be half done: up to kTornUnits units are taken
// as torn by it when they keep old bytes where a cut write leaves them (tornByTheSave). Another
// recording's journal fails the inode or, when its bytes were copied over this file, its units;
// another program's change inside the covered units fails them too, unless it is small enough
// to pass for a torn write in a few units.
// A whole rewrite covers every unit: the old ones with its records, the units it adds past the
// old length (zeros until written) with its grown sums.
// Where the file system gives the file no lasting identity (inode numbers handed out anew at each
// mount, as FAT, exFAT and user-space file systems do) the journal binds by what survives: the
// length and the units, the header unit among them, which the journal always covers. A growth's
// journal that does not fit then finds a file that is no longer the one that grew, as when the
// inode differs.
// The journals of the format before bind by inode and birth time as they did; the previous
// format's by device and inode, and a whole rewrite's by those alone.
// `elsewhere`: the journal was made for a file at another path (a namesake in the private
// folder); bound by its units alone, it is this file's only on a file system that numbers inodes
// at each mount here too, and however bound, only where the file shows the save's own work.
Verdict bindJournal(int j, const Parsed& p, int fd, bool elsewhere, int& err)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        return Verdict::Unreadable;
    }
    const std::int64_t length = st.st_size;
    const bool growth = (p.flags & kGrowth) != 0;
    const bool unknown = (p.flags & kUnknownNew) != 0;
    // Only a file system that numbers inodes anew at each mount loosens the binding: elsewhere
    // (ext4 without birth times, NFS) the inode number lasts and still tells another file.
    const bool loose = p.version == 4 && (p.flags & kLooseInode) != 0;
    bool sameFile = loose || p.inode == std::uint64_t(st.st_ino);
    if (loose && elsewhere) {
        const int perMount = inodesPerMount(fd);
        if (perMount < 0) {
            err = -perMount;
            return Verdict::Unreadable;
        }
        sameFile = perMount > 0;
    }
    if (p.version == 2) {
        sameFile = sameFile && p.device == std::uint64_t(st.st_dev);
    } else if (const auto birth = birthOf(fd);
               !loose && sameFile && p.birthSeconds + p.birthNanoseconds != 0 && birth.first + birth.second != 0) {
        sameFile = birth.first == p.birthSeconds && birth.second == p.birthNanoseconds;
    }
    // The file that grew is no longer at its name (a save put a new file there): nothing to undo.
    if (growth && !sameFile)
        return Verdict::Stale;
    if (!sameFile)
        return Verdict::Foreign; // another file at the name: a new version renamed over it
    if (unknown)
        return Verdict::Good;
    const Verdict other = growth && loose ? Verdict::Stale : Verdict::Foreign;
    if (growth ? length < p.oldSize : (length != p.oldSize && length != p.startSize && length != p.finalSize))
        return other;
    std::vector<std::uint8_t> old(static_cast<std::size_t>(kUnit));
    std::vector<std::uint8_t> now(static_cast<std::size_t>(kUnit));
    int torn = 0;
    // Whether the file shows what the save or growth did: a length only it gave the file, or a
    // unit wholly of its new bytes.
    bool shown = growth ? length > p.oldSize : length == p.finalSize && length != p.oldSize && length != p.startSize;
    // A unit of file offsets in one or two parts: the end of the old bytes, then the start of
    // the growth of a lengthening rewrite. A part's old bytes are at `oldAt` in the journal (-1:
    // zeros, the growth) and the sum of its new bytes at `sumAt`.
    struct Part {
        std::int64_t from, to, oldAt, sumAt;
    };
    const auto unitFits = [&](std::initializer_list<Part> parts) {
        const std::int64_t a = parts.begin()->from;
        const std::int64_t n = (parts.end() - 1)->to - a;
        bool allNew = true;
        for (const Part& part : parts) {
            const std::int64_t count = part.to - part.from;
            std::uint8_t* const o = old.data() + (part.from - a);
            if (part.oldAt >= 0) {
                if ((err = readExactly(j, part.oldAt, o, count)) != 0)
                    return Verdict::Unreadable;
            } else {
                std::fill_n(o, count, std::uint8_t(0));
            }
            if ((err = readExactly(fd, part.from, now.data() + (part.from - a), count)) != 0)
                return Verdict::Unreadable;
            std::uint8_t sum[8];
            if ((err = readExactly(j, part.sumAt, sum, 8)) != 0)
                return Verdict::Unreadable;
            allNew = allNew && sideFileSum(now.data() + (part.from - a), count) == getU64(sum);
        }
        const bool changed = std::memcmp(old.data(), now.data(), std::size_t(n)) != 0;
        if (changed && !allNew && (growth || !tornByTheSave(old.data(), now.data(), a, n) || ++torn > kTornUnits))
            return other;
        shown = shown || (changed && allNew);
        return Verdict::Good;
    };
    // A lengthening rewrite's unit across the old end is one unit on the disk: a power cut may
    // leave its sector across the old end old, half in each part.
    const std::int64_t joinAt = p.grownAt > 0 && p.oldSize % kUnit != 0 ? p.oldSize / kUnit * kUnit : -1;
    const std::int64_t joinEnd = std::min(p.finalSize, (p.oldSize / kUnit + 1) * kUnit);
    const bool joinable = joinAt >= 0 && joinEnd <= length;
    bool joined = false;
    for (const Record& r : p.records) {
        for (std::int64_t a = r.offset, k = 0; a < r.offset + r.count; ++k) {
            const std::int64_t b = std::min(r.offset + r.count, (a / kUnit + 1) * kUnit);
            const Part part{a, b, r.bytesAt + (a - r.offset), r.sumsAt + 8 * k};
            if (joinable && a == joinAt && b == p.oldSize) {
                if (const Verdict v = unitFits({part, {p.oldSize, joinEnd, -1, p.grownAt}}); v != Verdict::Good)
                    return v;
                joined = true;
            } else if (b <= length) {
                if (const Verdict v = unitFits({part}); v != Verdict::Good)
                    return v;
            } else if (growth || a < length || length != p.finalSize) {
                return other; // only a cut of the save may have taken bytes away
            }
            a = b;
        }
    }
    if (p.grownAt > 0) {
        for (std::int64_t a = p.oldSize, k = 0; a < p.finalSize; ++k) {
            const std::int64_t b = std::min(p.finalSize, (a / kUnit + 1) * kUnit);
            if (joined && a == p.oldSize) {
                // judged with the old bytes before it
            } else if (b <= length) {
                if (const Verdict v = unitFits({{a, b, -1, p.grownAt + 8 * k}}); v != Verdict::Good)
                    return v;
            } else if (a < length) {
                return other; // the rewrite lengthens the file in one step
            }
            a = b;
        }
    }
    // A journal made for a file at another path is this file's only where the file shows that
    // save's work: a copy of the recording as it was before the save holds nothing to undo, and
    // the journal stays for its own file.
    if (elsewhere && !shown)
        return Verdict::Foreign;
    return Verdict::Good;
}

// Writes the old bytes back and sets the length, on disk: 0 or the errno.
int applyJournal(int j, const Parsed& p, int fd, std::int64_t length)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPiece));
    for (const Record& r : p.records) {
        for (std::int64_t k = 0; k < r.count;) {
            const std::int64_t n = std::min(kPiece, r.count - k);
            if (const int err = readExactly(j, r.bytesAt + k, buffer.data(), n))
                return err;
            if (const int err = writeAllAt(fd, r.offset + k, buffer.data(), n))
                return err;
            k += n;
        }
    }
    if (::ftruncate(fd, off_t(length)) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

void removeFile(const fs::path& path)
{
    if (::unlink(path.c_str()) == 0)
        syncFolder(folderOf(path));
}

using Recovery = SaveJournal::Recovery;
using Problem = SaveJournal::Problem;
using Outcome = SaveJournal::Outcome;
using Retired = SaveJournal::Retired;
using Retirement = SaveJournal::Retirement;

// ---- journals whose work is done -----------------------------------------------------------------

// A sealed journal that could not be unsealed nor removed: known by itself, not by how its path
// is spelled (a renamed folder, a disk at another mount point, a bind mount): by its end sum and
// length, and by the journal file's inode and birth time where its file system keeps one (so that
// a new journal with the same bytes is not taken for it; where it keeps none, the inode number
// may change at the next mount and the sum and length are all there is). `path` is where it was
// seen, for the notes of the program's previous version, which were kept by the journal's path.
struct DoneJournal {
    std::string path;
    std::uint64_t sum = 0, inode = 0;
    std::int64_t size = 0;
    std::uint64_t birthSeconds = 0, birthNanoseconds = 0;

    bool same(const DoneJournal& other) const
    {
        if (sum != other.sum || size != other.size)
            return false;
        const bool born = birthSeconds + birthNanoseconds != 0,
                   otherBorn = other.birthSeconds + other.birthNanoseconds != 0;
        return !born || !otherBorn ||
               (inode == other.inode && birthSeconds == other.birthSeconds &&
                birthNanoseconds == other.birthNanoseconds);
    }
};

// The journal file seen as `seen` at `path` (open as `fd`, or -1) with the end sum `sum`.
DoneJournal doneOf(int fd, const fs::path& path, const struct stat& seen, std::uint64_t sum)
{
    DoneJournal d{path.string(), sum, std::uint64_t(seen.st_ino), std::int64_t(seen.st_size)};
    if (fd >= 0) {
        std::tie(d.birthSeconds, d.birthNanoseconds) = birthOf(fd);
        return d;
    }
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME) != 0 && sx.stx_ino == std::uint64_t(seen.st_ino)) {
        d.birthSeconds = std::uint64_t(sx.stx_btime.tv_sec);
        d.birthNanoseconds = std::uint64_t(sx.stx_btime.tv_nsec);
    }
    return d;
}

constexpr char kDoneMark[8] = {'V', 'X', 'J', 'D', 'O', 'N', 'E', '2'};
constexpr std::int64_t kDoneBytes = 48;
// The previous version's notes: named from the journal's path; sum, inode and length.
constexpr char kPathDoneMark[8] = {'V', 'X', 'J', 'D', 'O', 'N', 'E', '1'};
constexpr std::int64_t kPathDoneBytes = 32;

std::mutex doneMutex;
std::vector<DoneJournal> doneHere; // known to this process

// The note in the private folder that says a journal's work is done, named from the journal's
// sum and length.
fs::path donePath(const DoneJournal& d, bool create)
{
    const fs::path folder = journalFolder(create);
    if (folder.empty())
        return {};
    char name[48];
    std::snprintf(name, sizeof name, "%016llx-%llx.vx-done", static_cast<unsigned long long>(d.sum),
                  static_cast<unsigned long long>(d.size));
    return folder / name;
}

// The previous version's note for the journal at `journal`.
fs::path pathDonePath(const fs::path& journal)
{
    const fs::path folder = journalFolder(false);
    if (folder.empty())
        return {};
    return folder / (hexSum(fullPathText(journal)) + ".vx-done");
}

// The note at `note` if it is a note of ours: its bytes (`count` of them, marked `mark`).
bool readNote(const fs::path& note, const char* mark, std::int64_t count, std::uint8_t* out)
{
    struct stat st {};
    const int fd = note.empty() ? -1 : openOurs(note, st);
    if (fd < 0)
        return false;
    Closer closer{fd};
    return st.st_size == count && readExactly(fd, 0, out, count) == 0 && std::memcmp(out, mark, 8) == 0;
}

DoneJournal noted(const std::uint8_t* b)
{
    DoneJournal d;
    d.sum = getU64(b + 8);
    d.size = std::int64_t(getU64(b + 16));
    d.inode = getU64(b + 24);
    d.birthSeconds = getU64(b + 32);
    d.birthNanoseconds = getU64(b + 40);
    return d;
}

bool knownDone(const DoneJournal& d)
{
    {
        const std::lock_guard<std::mutex> lock(doneMutex);
        if (std::any_of(doneHere.begin(), doneHere.end(), [&](const DoneJournal& e) { return e.same(d); }))
            return true;
    }
    std::uint8_t b[kDoneBytes];
    if (readNote(donePath(d, false), kDoneMark, kDoneBytes, b) && noted(b).same(d))
        return true;
    return readNote(pathDonePath(d.path), kPathDoneMark, kPathDoneBytes, b) && getU64(b + 8) == d.sum &&
           getU64(b + 16) == d.inode && std::int64_t(getU64(b + 24)) == d.size;
}

void removeNote(const fs::path& note)
{
    struct stat st {};
    if (!note.empty() && ::lstat(note.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        removeFile(note);
}

// The journal at `path` is out of use or gone (`d`: the one that was done there, where known):
// whatever remembered it goes too.
void forgetDone(const fs::path& path, const DoneJournal* d)
{
    {
        const std::lock_guard<std::mutex> lock(doneMutex);
        std::erase_if(doneHere,
                      [&](const DoneJournal& e) { return e.path == path.string() || (d != nullptr && e.same(*d)); });
    }
    removeNote(pathDonePath(path));
    std::uint8_t b[kDoneBytes];
    if (d != nullptr && readNote(donePath(*d, false), kDoneMark, kDoneBytes, b) && noted(b).same(*d))
        removeNote(donePath(*d, false));
}

// Remembers the journal as done, in this process and in a note on disk: 0 or the errno of the note.
int rememberDone(const DoneJournal& d)
{
    {
        const std::lock_guard<std::mutex> lock(doneMutex);
        doneHere.push_back(d);
    }
    const fs::path note = donePath(d, true);
    if (note.empty())
        return EACCES;
    ::unlink(note.c_str());
    const int fd = createExclusive(note, 0600);
    if (fd < 0)
        return -fd;
    std::uint8_t b[kDoneBytes];
    std::memcpy(b, kDoneMark, 8);
    putU64(b + 8, d.sum);
    putU64(b + 16, std::uint64_t(d.size));
    putU64(b + 24, d.inode);
    putU64(b + 32, d.birthSeconds);
    putU64(b + 40, d.birthNanoseconds);
    int err = writeAllAt(fd, 0, b, kDoneBytes);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    ::close(fd);
    if (err == 0)
        err = syncFolder(note.parent_path());
    if (err != 0)
        ::unlink(note.c_str());
    return err;
}

// Puts the sealed journal `journal` at `path` (open as `fd` for writing, or -errno when it could
// not be; its end sum `sum`) out of use and removes it where the folder lets it: its end mark is
// wiped and flushed first, so that a journal the folder keeps (append-only, made read-only
// meanwhile) is found unsealed by the next opening and removed, never applied. Where even the
// wipe fails the journal is remembered as done: in a note in the private folder, and in this
// process.
Retirement retireJournal(int fd, const fs::path& path, const struct stat& journal, std::uint64_t sum)
{
    Retirement r{Retired::Removed, 0, path};
    int wiped = fd < 0 ? -fd : 0;
    if (wiped == 0 && journal.st_size >= kEndBytes) {
        static const std::uint8_t zeros[8] = {};
        wiped = writeAllAt(fd, journal.st_size - kEndBytes, zeros, 8);
        if (wiped == 0 && ::fdatasync(fd) != 0)
            wiped = errno;
    }
    const DoneJournal done = doneOf(fd, path, journal, sum);
    if (::unlink(path.c_str()) == 0) {
        syncFolder(folderOf(path));
        forgetDone(path, &done);
        return r;
    }
    r.error = errno;
    if (wiped == 0) {
        forgetDone(path, &done);
        r.how = Retired::Unsealed;
        return r;
    }
    r.error = wiped;
    r.how = rememberDone(done) == 0 ? Retired::Noted : Retired::Live;
    return r;
}

// Opens the journal file of ours at `path` for writing, no link followed: the descriptor, or
// -errno (-EPERM when it is not a regular file of this user or no longer the file `seen`).
int openForWriting(const fs::path& path, const struct stat& seen)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_ino != seen.st_ino ||
        st.st_dev != seen.st_dev) {
        ::close(fd);
        return -EPERM;
    }
    return fd;
}

// retireJournal for the journal at `path` seen as `seen`, opened for writing here.
Retirement retireAt(const fs::path& path, const struct stat& seen, std::uint64_t sum)
{
    const int w = openForWriting(path, seen);
    const Retirement r = retireJournal(w, path, seen, sum);
    if (w >= 0)
        ::close(w);
    return r;
}

// A journal of ours at `path` that will never be applied (never sealed, or put out of use, or
// known as done) but that the folder would not let go is taken for the new one: emptied and
// given `mode`. The descriptor, or -EEXIST.
int reuseSpent(const fs::path& path, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -EEXIST;
    struct stat st {};
    std::uint8_t head[8] = {};
    std::uint8_t end[kEndBytes] = {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
                      st.st_size >= 8 && readExactly(fd, 0, head, 8) == 0 && std::memcmp(head, kHeadMark, 6) == 0;
    const bool marked = ours && st.st_size >= kEndBytes &&
                        readExactly(fd, st.st_size - kEndBytes, end, kEndBytes) == 0 &&
                        (std::memcmp(end, kEndMark, 8) == 0 || std::memcmp(end, kV3EndMark, 8) == 0 ||
                         std::memcmp(end, kPreviousEndMark, 8) == 0 || std::memcmp(end, kOlderEndMark, 8) == 0);
    const DoneJournal done = doneOf(fd, path, st, getU64(end + 16));
    if (!ours || (marked && !knownDone(done)) || ::ftruncate(fd, 0) != 0 || ::fchmod(fd, mode) != 0) {
        ::close(fd);
        return -EEXIST;
    }
    if (marked)
        forgetDone(path, &done); // its bytes are gone
    return fd;
}

// What examine does with a journal that fits: only looks (Check), applies it (Apply), or applies
// it and puts it out of use (Recover).
enum class Use { Check, Apply, Recover };

// Checks the journal at `journal` and, when it belongs to `fd`, applies it (length: its old size).
// A journal made for a file at another path (`elsewhere`) is used only when it binds to this
// file; anything else about it is no concern of this file: it stays as it is, unreported, for
// its own file.
Outcome examine(const fs::path& journal, int fd, Use use, bool elsewhere = false)
{
    const auto kept = [&](Problem problem, int error = 0) {
        return elsewhere ? Outcome{} : Outcome{Recovery::Kept, problem, journal, error, {}};
    };
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0)
        return errno == ENOENT ? Outcome{} : kept(Problem::Unreadable, errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return kept(Problem::NotOurs);
    struct stat opened {};
    const int j = openOurs(journal, opened);
    if (j == -EPERM)
        return kept(Problem::NotOurs);
    if (j < 0)
        return kept(Problem::Unreadable, -j);
    Closer closer{j};
    if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return kept(Problem::NotOurs); // replaced meanwhile
    Parsed parsed;
    int err = 0;
    const auto retire = [&] { return retireAt(journal, opened, parsed.endSum); };
    switch (parseJournal(j, opened.st_size, parsed, err)) {
    case Verdict::Incomplete:
        if (elsewhere)
            return {};
        // Never sealed, or put out of use: the save had not yet touched the file, or is done.
        if (use == Use::Recover)
            removeFile(journal);
        return {Recovery::Discarded, Problem::None, journal, 0, {}};
    case Verdict::Unreadable:
        return kept(Problem::Unreadable, err);
    case Verdict::Damaged:
        return kept(Problem::Damaged);
    case Verdict::OlderVersion:
        return kept(Problem::OlderVersion);
    default:
        break;
    }
    // Its work done, but it could not be unsealed: a note or this process knows.
    if (knownDone(doneOf(j, journal, opened, parsed.endSum))) {
        if (elsewhere)
            return {};
        return {Recovery::Discarded, Problem::None, journal, 0, use == Use::Recover ? retire() : Retirement{}};
    }
    switch (bindJournal(j, parsed, fd, elsewhere, err)) {
    case Verdict::Stale:
        if (elsewhere)
            return {};
        return {Recovery::Discarded, Problem::None, journal, 0, use == Use::Recover ? retire() : Retirement{}};
    case Verdict::Unreadable:
        return kept(Problem::Unreadable, err);
    case Verdict::Foreign:
        return kept(Problem::Foreign);
    default:
        break;
    }
    if (use == Use::Check)
        return {Recovery::RolledBack, Problem::None, journal, 0, {}};
    if ((err = applyJournal(j, parsed, fd, parsed.oldSize)) != 0)
        return {Recovery::Kept, Problem::Failed, journal, err, {}}; // this file's, even from elsewhere
    return {Recovery::RolledBack, Problem::None, journal, 0, use == Use::Recover ? retire() : Retirement{}};
}

} // namespace

std::uint64_t sideFileSum(const void* bytes, std::int64_t count)
{
    Sum s;
    s.add(bytes, count);
    return s.value();
}

int syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = SystemInfo::current().flushFolder(fd);
    ::close(fd);
    return err == EINVAL ? 0 : err; // folders of some file systems cannot be flushed
}

bool folderWritable(const fs::path& folder)
{
    // The effective rights: what creating a file there would meet.
    return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

namespace {

fs::path partName(const fs::path& target, std::uint32_t number)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", number % 1000000u);
    fs::path p = target;
    p += std::string(".part") + digits;
    return p;
}

bool isPartName(const std::string& name, const std::string& targetName)
{
    const std::string stem = targetName + ".part";
    if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0)
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(stem.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The part file's mark among its attributes: its own inode number, so that no copy of it (nor
// a file the user named like it) carries it. Where attributes can be set it covers the whole
// life of the named part file, the last step before the rename included.
constexpr char kPartAttribute[] = "user.vexaphone.part";

std::string attributeMark(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? std::to_string(std::uint64_t(st.st_ino)) : std::string();
}

void setPartAttribute(int fd)
{
    const std::string mark = attributeMark(fd);
    ::fsetxattr(fd, kPartAttribute, mark.data(), mark.size(), 0); // best effort: kPartMark stays
}

// Ours: the mark in the attributes, or kPartMark at the start (a save still writing). A whole
// wave file without the attribute is the user's, whatever its name.
bool markedPart(int fd, std::int64_t size)
{
    char value[32] = {};
    const ssize_t n = ::fgetxattr(fd, kPartAttribute, value, sizeof value - 1);
    if (n > 0 && std::string(value, std::size_t(n)) == attributeMark(fd))
        return true;
    std::uint8_t head[sizeof kPartMark];
    return size >= std::int64_t(sizeof kPartMark) && readExactly(fd, 0, head, sizeof kPartMark) == 0 &&
           std::memcmp(head, kPartMark, sizeof kPartMark) == 0;
}

} // namespace

fs::path freshSibling(const fs::path& target)
{
    std::random_device rd;
    for (;;) {
        const fs::path p = partName(target, rd());
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec)) && !ec)
            return p;
    }
}

File createPartFile(const fs::path& target, mode_t mode, fs::path& created)
{
    created.clear();
    const auto adopt = [&](int fd) {
        try {
            return File::adopt(fd, target.string(), AccessReadWrite, ShareNone);
        } catch (const SystemError& e) {
            if (!created.empty())
                ::unlink(created.c_str());
            created.clear();
            throw SystemError(e.code().value(), target.string());
        }
    };
    // Where the file system allows, the file has no name until it is complete (placePart): a
    // kill before that leaves nothing behind. Naming it later goes through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        if (const int fd =
                ::open(folderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode == kNewFileMode ? 0666 : mode);
            fd >= 0) {
            if (mode == kNewFileMode || ::fchmod(fd, mode) == 0) {
                setPartAttribute(fd);
                if (writeAllAt(fd, 0, kPartMark, sizeof kPartMark) == 0)
                    return adopt(fd);
            }
            ::close(fd);
        }
    }
    std::random_device rd;
    for (int attempt = 0;; ++attempt) {
        const fs::path p = partName(target, rd());
        const int fd = createExclusive(p, mode);
        if (fd == -EEXIST && attempt < 1000)
            continue;
        if (fd < 0)
            throw SystemError(-fd, target.string());
        setPartAttribute(fd);
        if (const int err = writeAllAt(fd, 0, kPartMark, sizeof kPartMark)) {
            ::close(fd);
            ::unlink(p.c_str());
            throw SystemError(err, target.string());
        }
        created = p;
        return adopt(fd);
    }
}

namespace {

// Puts `from` at `to`, where nothing is: 0, or the errno (EEXIST: something is there). Where the
// file system cannot refuse in the rename itself, a new name is linked and the old one removed;
// where it cannot link either, the name is looked at just before the rename.
int renameOverNothing(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool sameKey(const struct stat& st, const FileKey& key) { return st.st_dev == key.device && st.st_ino == key.inode; }

} // namespace

int placePart(File& part, fs::path& created, const fs::path& target, const FileKey* replaces)
{
    if (created.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(part.fd());
        std::random_device rd;
        for (int attempt = 0; created.empty(); ++attempt) {
            const fs::path p = partName(target, rd());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, p.c_str(), AT_SYMLINK_FOLLOW) == 0)
                created = p;
            else if (errno != EEXIST || attempt >= 1000)
                return errno;
        }
    }
    const auto placed = [&] {
        created.clear();
        ::fremovexattr(part.fd(), kPartAttribute); // the recording carries no mark of a part file
        return 0;
    };
    const auto placeOverNothing = [&] {
        const int err = renameOverNothing(created, target);
        return err == 0 ? placed() : err == EEXIST ? kOtherFileAtName : err;
    };
    if (replaces == nullptr)
        return placeOverNothing();
    const FileKey key = *replaces;
    // The two names are swapped in one step, and what came out is looked at: another program's
    // file renamed over the name meanwhile is swapped back, untouched. The file replaced carries a
    // part file's mark until it is gone, so that a kill in between leaves nothing a later save
    // would not remove.
    Closer old{::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat oldSeen {};
    if (old.fd >= 0 && (::fstat(old.fd, &oldSeen) != 0 || !sameKey(oldSeen, key)))
        old.fd = (::close(old.fd), -1);
    if (old.fd >= 0)
        setPartAttribute(old.fd);
    const auto unmark = [&] {
        if (old.fd >= 0)
            ::fremovexattr(old.fd, kPartAttribute);
    };
    if (::renameat2(AT_FDCWD, created.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat out {};
        if (::lstat(created.c_str(), &out) == 0 && sameKey(out, key)) {
            ::unlink(created.c_str());
            return placed();
        }
        const int err =
            ::renameat2(AT_FDCWD, created.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
        unmark();
        if (err != 0) {
            // The other program's file now stands at the part's name, ours at the target's: a
            // rename puts theirs back over ours. Where even that fails theirs stays at the
            // part's name, never removed as a part.
            ::rename(created.c_str(), target.c_str());
            created.clear();
        }
        return kOtherFileAtName;
    }
    int err = errno;
    unmark();
    struct stat at {};
    if (err == EINVAL || err == ENOSYS) {
        // No swap on this file system: the name is looked at as late as it allows.
        err = ::lstat(target.c_str(), &at) == 0 ? 0 : errno;
        if (err == 0 && !sameKey(at, key))
            return kOtherFileAtName;
    }
    if (err == ENOENT)
        return placeOverNothing(); // deleted or renamed away: the save's file goes where nothing is
    if (err != 0)
        return err;
    if (::rename(created.c_str(), target.c_str()) != 0)
        return errno;
    return placed();
}

int removeStrayParts(const fs::path& target)
{
    const std::string name = target.filename().string();
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folderOf(target), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (!isPartName(p.filename().string(), name))
            continue;
        struct stat st {};
        const int fd = openOurs(p, st);
        if (fd < 0)
            continue;
        Closer closer{fd};
        if (!markedPart(fd, st.st_size))
            continue;
        struct stat now {};
        if (::lstat(p.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev &&
            ::unlink(p.c_str()) == 0)
            ++removed;
    }
    if (removed > 0)
        syncFolder(folderOf(target));
    return removed;
}

// ---- SaveJournal -------------------------------------------------------------------------------

NewBytes::NewBytes(std::initializer_list<Part> parts) : parts_(parts)
{
    for (const Part& p : parts_)
        size_ += p.count;
}

std::uint64_t NewBytes::sum(std::int64_t from, std::int64_t to) const
{
    Sum s;
    std::int64_t at = 0;
    for (const Part& p : parts_) {
        const std::int64_t a = std::max(from, at);
        const std::int64_t b = std::min(to, at + p.count);
        if (a < b)
            s.add(static_cast<const std::uint8_t*>(p.bytes) + (a - at), b - a);
        at += p.count;
    }
    return s.value();
}

fs::path SaveJournal::pathFor(const std::string& target, Kind kind)
{
    const fs::path t(target);
    return folderWritable(folderOf(t)) ? besidePath(t, kind) : cachePath(t, kind, true);
}

SaveJournal::SaveJournal(File& target, std::int64_t oldSize, std::int64_t finalSize, Kind kind, const std::string& name)
    : target_(target), path_(pathFor(name.empty() ? target.path() : name, kind)), oldSize_(oldSize)
{
    start(finalSize, kind == Kind::Growth ? kGrowth : 0);
}

SaveJournal::SaveJournal(File& target, const NewBytes& contents)
    : target_(target), path_(pathFor(target.path(), Kind::Save)), oldSize_(target.size())
{
    const std::int64_t finalSize = contents.size();
    start(finalSize, kRewrite);
    try {
        // The units it adds past the old length, then every old byte with the sums of what
        // the rewrite puts there (or, past its end, of the old bytes until it cuts them).
        std::vector<std::uint8_t> sums;
        for (std::int64_t a = oldSize_; a < finalSize;) {
            const std::int64_t b = std::min(finalSize, (a / kUnit + 1) * kUnit);
            sums.resize(sums.size() + 8);
            putU64(sums.data() + sums.size() - 8, contents.sum(a, b));
            a = b;
        }
        append(sums.data(), std::int64_t(sums.size()));
        const std::int64_t rewritten = std::min(oldSize_, finalSize);
        keepSums(0, rewritten, &contents, nullptr);
        keepSums(rewritten, oldSize_ - rewritten, nullptr, nullptr);
    } catch (...) {
        ::close(std::exchange(fd_, -1));
        ::unlink(path_.c_str()); // a refused save leaves nothing behind
        throw;
    }
}

void SaveJournal::start(std::int64_t finalSize, std::uint64_t flags)
{
    const std::string& shown = target_.path();
    if (path_.empty())
        throw SystemError(EACCES, shown); // no private place for it
    struct stat st {};
    if (::fstat(target_.fd(), &st) != 0)
        throw SystemError(errno, shown);
    startSize_ = st.st_size;
    const int perMount = inodesPerMount(target_.fd());
    if (perMount < 0)
        throw SystemError(-perMount, shown);
    if (perMount > 0)
        flags |= kLooseInode;
    // Nobody may read more of the recording through its journal than through the recording.
    fd_ = createExclusive(path_, st.st_mode & 0777);
    if (fd_ == -EEXIST)
        fd_ = reuseSpent(path_, st.st_mode & 0777);
    if (fd_ < 0)
        throw SystemError(-fd_, shown);
    forgetDone(path_, nullptr); // whatever was at the name is gone, or never sealed
    const auto birth = birthOf(target_.fd());
    std::uint8_t head[kHeadBytes] = {};
    std::memcpy(head, kHeadMark, 8);
    putU64(head + 8, std::uint64_t(oldSize_));
    putU64(head + 16, std::uint64_t(std::max(startSize_, oldSize_)));
    putU64(head + 24, std::uint64_t(finalSize));
    putU64(head + 32, flags);
    putU64(head + 40, std::uint64_t(kUnit));
    putU64(head + 48, std::uint64_t(st.st_dev));
    putU64(head + 56, std::uint64_t(st.st_ino));
    putU64(head + 64, birth.first);
    putU64(head + 72, birth.second);
    try {
        append(head, kHeadBytes);
    } catch (...) {
        ::close(std::exchange(fd_, -1));
        ::unlink(path_.c_str()); // a refused save leaves nothing behind
        throw;
    }
}

SaveJournal::~SaveJournal()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!done_ && !sealed_)
        ::unlink(path_.c_str());
}

void SaveJournal::append(const void* bytes, std::int64_t count)
{
    if (const int err = writeAllAt(fd_, written_, bytes, count))
        throw SystemError(err, target_.path());
    written_ += count;
}

void SaveJournal::keep(std::int64_t offset, std::int64_t count, const void* newBytes)
{
    keepSums(offset, count, nullptr, newBytes);
}

void SaveJournal::keepSums(std::int64_t offset, std::int64_t count, const NewBytes* contents, const void* newBytes)
{
    count = std::min(count, oldSize_ - offset);
    if (count <= 0 || offset < 0)
        return;
    std::vector<std::uint8_t> buffer(std::size_t(std::min(count, kPiece)));
    const auto readOld = [&](std::int64_t at, std::int64_t n) {
        if (target_.readAt(at, buffer.data(), n) != n)
            throw SystemError(EIO, target_.path());
    };
    // One sum per unit of file offsets: of the bytes the save writes there, or of the bytes
    // that stay there until the save cuts them.
    std::vector<std::uint8_t> sums(std::size_t(8 * unitsOf(offset, count)));
    std::size_t k = 0;
    for (std::int64_t a = offset; a < offset + count; ++k) {
        const std::int64_t b = std::min(offset + count, (a / kUnit + 1) * kUnit);
        std::uint64_t sum = 0;
        if (contents != nullptr) {
            sum = contents->sum(a, b);
        } else if (newBytes != nullptr) {
            sum = sideFileSum(static_cast<const std::uint8_t*>(newBytes) + (a - offset), b - a);
        } else {
            readOld(a, b - a);
            sum = sideFileSum(buffer.data(), b - a);
        }
        putU64(sums.data() + 8 * k, sum);
        a = b;
    }
    std::uint8_t rec[kRecordHead];
    putU64(rec, std::uint64_t(offset));
    putU64(rec + 8, std::uint64_t(count));
    append(rec, kRecordHead);
    append(sums.data(), std::int64_t(sums.size()));
    for (std::int64_t at = 0; at < count;) {
        const std::int64_t n = std::min(kPiece, count - at);
        readOld(offset + at, n);
        append(buffer.data(), n);
        at += n;
    }
    ++records_;
}

void SaveJournal::seal()
{
    // The records first, then the end mark: a journal with its end mark is whole on disk.
    int err = ::fsync(fd_) == 0 ? 0 : errno;
    if (err == 0) {
        Sum sum;
        std::vector<std::uint8_t> buffer(std::size_t(std::min(kPiece, written_)));
        for (std::int64_t at = 0; at < written_ && err == 0;) {
            const std::int64_t n = std::min(kPiece, written_ - at);
            err = readExactly(fd_, at, buffer.data(), n);
            sum.add(buffer.data(), n);
            at += n;
        }
        endSum_ = sum.value();
        std::uint8_t end[kEndBytes];
        std::memcpy(end, kEndMark, 8);
        putU64(end + 8, records_);
        putU64(end + 16, endSum_);
        if (err == 0)
            err = writeAllAt(fd_, written_, end, kEndBytes);
    }
    if (err == 0)
        err = ::fsync(fd_) == 0 ? 0 : errno;
    if (err == 0)
        err = syncFolder(path_.parent_path());
    if (err != 0)
        throw SystemError(err, target_.path());
    written_ += kEndBytes;
    sealed_ = true;
}

int SaveJournal::rollback()
{
    if (done_)
        return 0;
    if (!sealed_) {
        // Nothing of the file was overwritten before the journal was complete.
        done_ = true;
        ::close(std::exchange(fd_, -1));
        ::unlink(path_.c_str());
        return 0;
    }
    Parsed parsed;
    int err = 0;
    if (parseJournal(fd_, written_, parsed, err) != Verdict::Good)
        return err != 0 ? err : EIO; // the journal stays for the next opening
    // The length it had when sealed: a document's view may still reach that far.
    if ((err = applyJournal(fd_, parsed, target_.fd(), parsed.startSize)) != 0)
        return err;
    finish();
    return 0;
}

SaveJournal::Retirement SaveJournal::finish()
{
    done_ = true;
    Retirement r{Retired::Removed, 0, path_};
    struct stat st {};
    if (sealed_)
        r = retireJournal(::fstat(fd_, &st) == 0 ? fd_ : -errno, path_, st, endSum_);
    else
        ::unlink(path_.c_str());
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    return r;
}

void SaveJournal::leave()
{
    done_ = true;
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

SaveJournal::Outcome SaveJournal::apply(const fs::path& journal, int fd) { return examine(journal, fd, Use::Apply); }

namespace {

// The journals of `t` in the order an opening takes them: the save's journal first, as it
// restores the length as last saved, which a growth's journal then finds as it expects.
Outcome examineAll(int fd, const fs::path& t, Use use)
{
    Outcome result;
    for (const SaveJournal::Kind kind : {SaveJournal::Kind::Save, SaveJournal::Kind::Growth}) {
        std::vector<std::pair<fs::path, bool>> journals{
            {besidePath(t, kind), false}, {pathOnlyCachePath(t, kind), false}, {cachePath(t, kind, false), false}};
        for (const fs::path& elsewhere : namesakes(t, kind))
            journals.emplace_back(elsewhere, true);
        for (const auto& [journal, elsewhere] : journals) {
            if (journal.empty())
                continue;
            const Outcome o = examine(journal, fd, use, elsewhere);
            if (o.result == Recovery::Kept)
                return o;
            if (kind == SaveJournal::Kind::Save && o.result != Recovery::None && result.result != Recovery::RolledBack)
                result = o;
        }
    }
    return result;
}

} // namespace

SaveJournal::Outcome SaveJournal::recover(File& target, const std::string& name)
{
    return examineAll(target.fd(), fs::path(name.empty() ? target.path() : name), Use::Recover);
}

SaveJournal::Outcome SaveJournal::inspect(File& target, const std::string& name)
{
    return examineAll(target.fd(), fs::path(name.empty() ? target.path() : name), Use::Check);
}

bool SaveJournal::pending(const std::string& target)
{
    const fs::path t(target);
    std::vector<fs::path> elsewhere;
    for (const Kind kind : {Kind::Save, Kind::Growth}) {
        for (const fs::path& journal : {besidePath(t, kind), pathOnlyCachePath(t, kind), cachePath(t, kind, false)}) {
            struct stat st {};
            if (!journal.empty() && ::lstat(journal.c_str(), &st) == 0)
                return true;
        }
        const std::vector<fs::path> found = namesakes(t, kind);
        elsewhere.insert(elsewhere.end(), found.begin(), found.end());
    }
    if (elsewhere.empty())
        return false;
    // Journals made for files of the name at other paths: only one that binds to this file waits.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    Closer closer{fd};
    for (const fs::path& journal : elsewhere)
        if (examine(journal, fd, Use::Check, true).result != Recovery::None)
            return true;
    return false;
}

void SaveJournal::remove(const fs::path& journal)
{
    struct stat st {};
    if (journal.empty() || ::lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return;
    // Put out of use first only when it is sealed, by its own end mark: nothing else of a file at
    // the name is written.
    struct stat opened {};
    const int r = openOurs(journal, opened);
    Parsed parsed;
    int err = 0;
    const bool sealed = r >= 0 && parseJournal(r, opened.st_size, parsed, err) == Verdict::Good;
    if (r >= 0)
        ::close(r);
    if (!sealed) {
        removeFile(journal);
        return;
    }
    retireAt(journal, opened, parsed.endSum);
}

// ---- ReplacingFile -----------------------------------------------------------------------------

ReplacingFile::ReplacingFile(const std::string& path, const NewBytes& contents)
{
    std::error_code ec;
    target_ = fs::weakly_canonical(fs::path(path), ec); // a link is replaced where it points
    if (ec)
        target_ = fs::path(path);
    try {
        const bool existed = fs::exists(target_, ec);
        if (existed) {
            guard_ = File::open(target_.string(), AccessReadWrite, ShareNone, Disposition::OpenExisting);
            // Another copy of the program edits it: its document would be replaced under it.
            if (guard_.lock() == EAGAIN)
                throw SystemError(EBUSY, target_.string());
        }
        if (existed && !folderWritable(folderOf(target_))) {
            // No room for a new file beside it: the target is written in place, its old contents kept.
            inPlace_ = true;
            if (guard_.size() > 0) {
                journal_ = std::make_unique<SaveJournal>(guard_, contents);
                journal_->seal();
            }
            return;
        }
        mode_t mode = kNewFileMode;
        struct stat st {};
        if (existed && ::fstat(guard_.fd(), &st) == 0)
            mode = st.st_mode & 07777;
        // What the new file may take the place of: the file held, or a dangling link at the name.
        if (existed)
            replaces_ = guard_.key();
        else if (struct stat link {}; ::lstat(target_.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            replaces_ = FileKey{link.st_dev, link.st_ino};
        file_ = createPartFile(target_, mode, part_);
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
    if (!part_.empty())
        ::unlink(part_.c_str());
}

int ReplacingFile::commit()
{
    if (const int err = file().sync())
        throw SystemError(err, target_.string());
    if (inPlace_) {
        if (journal_)
            retired_ = journal_->finish();
        committed_ = true;
        return 0;
    }
    if (const int err = placePart(file_, part_, target_, replaces_ ? &*replaces_ : nullptr)) {
        if (err == kOtherFileAtName)
            throw OtherFileAtName(target_.string());
        throw SystemError(err, target_.string());
    }
    committed_ = true;
    file_.close();
    // The new file is in place and on disk; only its entry in the folder may not be yet.
    return syncFolder(folderOf(target_));
}

} // namespace plat
