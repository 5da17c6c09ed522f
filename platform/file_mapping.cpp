#include "platform/file_mapping.h"

#include "platform/open_file_registry.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace plat {

namespace {

// ---- the fault guard ---------------------------------------------------------------------------
// A fixed table the SIGBUS handler can read without locks or allocation.

constexpr int kGuardSlots = 256;

struct GuardSlot {
    std::atomic<std::uintptr_t> low{0};
    std::atomic<std::uintptr_t> high{0};
    std::atomic<int> lost{0};
    std::atomic<bool> used{false};
};

GuardSlot guardSlots[kGuardSlots];
struct sigaction previousSigbus {};
std::uintptr_t guardPageSize = 4096;
std::once_flag guardInstalled;

void onSigbus(int sig, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardSlot& slot : guardSlots) {
        if (address < slot.low.load(std::memory_order_acquire) || address >= slot.high.load(std::memory_order_acquire))
            continue;
        // A page of our view that the file no longer holds: zeros instead, and the view flagged.
        void* page = reinterpret_cast<void*>(address & ~(guardPageSize - 1));
        if (::mmap(page, guardPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot.lost.store(1, std::memory_order_release);
            return;
        }
        break;
    }
    // Not ours: whoever handled the signal before, or the default action on the next fault.
    if ((previousSigbus.sa_flags & SA_SIGINFO) != 0 && previousSigbus.sa_sigaction != nullptr) {
        previousSigbus.sa_sigaction(sig, info, context);
        return;
    }
    if (previousSigbus.sa_handler != SIG_DFL && previousSigbus.sa_handler != SIG_IGN) {
        previousSigbus.sa_handler(sig);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void installGuard()
{
    std::call_once(guardInstalled, [] {
        guardPageSize = std::uintptr_t(FileMapping::pageSize());
        struct sigaction action {};
        action.sa_sigaction = onSigbus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousSigbus);
    });
}

int takeGuardSlot(std::uint8_t* base, std::int64_t bytes)
{
    installGuard();
    for (int i = 0; i < kGuardSlots; ++i) {
        bool expected = false;
        if (guardSlots[i].used.compare_exchange_strong(expected, true)) {
            guardSlots[i].lost.store(0);
            guardSlots[i].low.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
            guardSlots[i].high.store(reinterpret_cast<std::uintptr_t>(base) + std::uintptr_t(bytes),
                                     std::memory_order_release);
            return i;
        }
    }
    return -1; // more views than slots: this one goes unguarded
}

void releaseGuardSlot(int slot)
{
    if (slot < 0)
        return;
    guardSlots[slot].high.store(0, std::memory_order_release);
    guardSlots[slot].low.store(0, std::memory_order_release);
    guardSlots[slot].used.store(false);
}

std::int64_t roundUpToPage(std::int64_t n)
{
    const std::int64_t page = FileMapping::pageSize();
    return (n + page - 1) / page * page;
}

} // namespace

std::int64_t FileMapping::pageSize()
{
    static const std::int64_t size = ::sysconf(_SC_PAGESIZE);
    return size;
}

FileMapping::FileMapping(FileMapping&& other) noexcept { *this = std::move(other); }

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept
{
    if (this != &other) {
        unmap();
        base_ = std::exchange(other.base_, nullptr);
        reserved_ = std::exchange(other.reserved_, 0);
        fd_ = std::exchange(other.fd_, -1);
        guardSlot_ = std::exchange(other.guardSlot_, -1);
        length_ = std::exchange(other.length_, 0);
        pages_ = std::exchange(other.pages_, 0);
        bits_ = std::move(other.bits_);
        words_ = std::exchange(other.words_, 0);
        own_ = std::move(other.own_);
        writtenBytes_ = std::move(other.writtenBytes_);
        other.writtenBytes_.clear();
    }
    return *this;
}

FileMapping::~FileMapping() { unmap(); }

void FileMapping::mapRange(std::int64_t from, std::int64_t to, std::int64_t fileBytes)
{
    const std::int64_t end = roundUpToPage(to);
    const std::int64_t fileEnd = std::min(end, roundUpToPage(fileBytes));
    if (from < fileEnd) {
        void* p = ::mmap(base_ + from, std::size_t(fileEnd - from), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
                         fd_, from);
        if (p == MAP_FAILED)
            throwSystemError(errno, "mmap");
    }
    const std::int64_t zeroFrom = std::max(from, fileEnd);
    if (zeroFrom < end) {
        void* p = ::mmap(base_ + zeroFrom, std::size_t(end - zeroFrom), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED)
            throwSystemError(errno, "mmap");
    }
}

FileMapping FileMapping::mapPrivate(int fd, std::int64_t length, std::int64_t fileBytes)
{
    if (length <= 0 || length > kReservedBytes)
        throwSystemError(EINVAL, "mapping of an empty range");
    const std::int64_t reserved = roundUpToPage(kReservedBytes);
    void* p = ::mmap(nullptr, std::size_t(reserved), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throwSystemError(errno, "mmap");
    FileMapping m;
    m.base_ = static_cast<std::uint8_t*>(p);
    m.reserved_ = reserved;
    m.fd_ = fd;
    m.mapRange(0, length, fileBytes < 0 ? length : fileBytes); // a failure unmaps the reservation
    m.guardSlot_ = takeGuardSlot(m.base_, reserved);
    m.length_ = length;
    m.allocateBits((length + pageSize() - 1) / pageSize(), false);
    return m;
}

void FileMapping::remap(std::int64_t length, std::int64_t fileBytes)
{
    if (base_ == nullptr || length <= 0 || length > reserved_)
        throwSystemError(EINVAL, "remap");
    const std::int64_t oldEnd = roundUpToPage(length_);
    const std::int64_t newEnd = roundUpToPage(length);
    if (newEnd > oldEnd) {
        try {
            mapRange(oldEnd, newEnd, fileBytes < 0 ? newEnd : fileBytes);
        } catch (...) {
            ::mmap(base_ + oldEnd, std::size_t(newEnd - oldEnd), PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
            throw;
        }
    } else if (newEnd < oldEnd) {
        if (::mmap(base_ + newEnd, std::size_t(oldEnd - newEnd), PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED)
            throwSystemError(errno, "mremap");
    }
    length_ = length;
    allocateBits((length + pageSize() - 1) / pageSize(), true);
}

void FileMapping::rebind(int fd, std::int64_t fileBytes)
{
    if (base_ == nullptr)
        throwSystemError(EINVAL, "rebind");
    fd_ = fd;
    mapRange(0, length_, fileBytes);
    for (std::int64_t w = 0; w < words_; ++w)
        bits_[w].store(0, std::memory_order_release);
    own_.assign(own_.size(), false);
    writtenBytes_.clear();
}

void FileMapping::zeroUnwrittenFrom(std::int64_t offset)
{
    // The file's page that holds the new end stays the file's: the bytes before the cut are still
    // there and the file system reads the rest of that page as zeros. Its whole pages past the end
    // would fault. A page with memory of its own (written, or written and saved since) is no
    // longer the file's: what of it the document has not written since is zeroed by hand.
    const std::int64_t page = pageSize();
    offset = std::max<std::int64_t>(offset, 0);
    for (std::int64_t p = offset / page; p < pages_; ++p) {
        const std::int64_t pageStart = p * page;
        const std::int64_t from = std::max(offset, pageStart);
        if (bit(p)) {
            for (const auto& [a, b] : unwrittenParts(from, pageStart + page))
                std::memset(base_ + a, 0, std::size_t(b - a));
            continue;
        }
        if (from > pageStart) {
            if (own_[std::size_t(p)])
                std::memset(base_ + from, 0, std::size_t(pageStart + page - from));
            continue;
        }
        // Without memory for a zero page the fault guard puts one there at the first touch.
        if (::mmap(base_ + pageStart, std::size_t(page), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
            own_[std::size_t(p)] = true;
    }
}

void FileMapping::followFile(std::int64_t fileBytes)
{
    const std::int64_t page = pageSize();
    const std::int64_t filePages = (std::max<std::int64_t>(fileBytes, 0) + page - 1) / page;
    for (std::int64_t p = 0; p < pages_;) {
        const bool written = bit(p);
        std::int64_t end = p + 1;
        while (end < pages_ && bit(end) == written)
            ++end;
        if (written) {
            // A written page is a copy: what the document did not write in it is read anew.
            for (const auto& [a, b] : unwrittenParts(p * page, end * page))
                readFromFile(a, b, fileBytes);
        } else {
            mapRange(p * page, end * page, fileBytes);
            for (std::int64_t q = p; q < end; ++q)
                own_[std::size_t(q)] = q >= filePages;
        }
        p = end;
    }
}

void FileMapping::readFromFile(std::int64_t from, std::int64_t to, std::int64_t fileBytes)
{
    // Through a buffer: a page of the view that the file lost faults in memcpy, where the guard
    // can take it, and not inside the system call.
    std::vector<std::uint8_t> bytes(std::size_t(to - from), 0);
    const std::int64_t fileEnd = std::clamp(fileBytes, from, to);
    for (std::int64_t at = from; at < fileEnd;) {
        const ssize_t n = ::pread(fd_, bytes.data() + (at - from), std::size_t(fileEnd - at), off_t(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError(errno, "pread");
        }
        if (n == 0)
            break; // shorter by now: the rest reads as zeros until the file is followed again
        at += n;
    }
    std::memcpy(base_ + from, bytes.data(), bytes.size());
}

bool FileMapping::takeLostPages() { return guardSlot_ >= 0 && guardSlots[guardSlot_].lost.exchange(0) != 0; }

void FileMapping::unmap()
{
    releaseGuardSlot(guardSlot_);
    guardSlot_ = -1;
    if (base_ != nullptr)
        ::munmap(base_, std::size_t(reserved_));
    base_ = nullptr;
    reserved_ = 0;
    fd_ = -1;
    length_ = 0;
    pages_ = 0;
    bits_.reset();
    words_ = 0;
    own_.clear();
    writtenBytes_.clear();
}

void FileMapping::allocateBits(std::int64_t pages, bool keep)
{
    const std::int64_t words = (pages + kBits - 1) / kBits;
    auto bits = std::make_unique<std::atomic<std::uint64_t>[]>(std::size_t(words));
    for (std::int64_t w = 0; w < words; ++w)
        bits[w].store(0, std::memory_order_relaxed);
    if (keep) {
        for (std::int64_t p = 0; p < std::min(pages, pages_); ++p)
            if (bit(p))
                bits[p / kBits].fetch_or(std::uint64_t(1) << (p % kBits), std::memory_order_relaxed);
    }
    bits_ = std::move(bits);
    words_ = words;
    pages_ = pages;
    if (!keep)
        own_.clear();
    own_.resize(std::size_t(pages), false);
    if (keep)
        forgetWrittenBytes(pages * pageSize(), std::numeric_limits<std::int64_t>::max());
    else
        writtenBytes_.clear();
}

void FileMapping::addWrittenBytes(std::int64_t from, std::int64_t to)
{
    if (from >= to)
        return;
    // Runs that overlap or touch [from, to) merge with it.
    auto it = writtenBytes_.upper_bound(from);
    if (it != writtenBytes_.begin() && std::prev(it)->second >= from)
        --it;
    while (it != writtenBytes_.end() && it->first <= to) {
        from = std::min(from, it->first);
        to = std::max(to, it->second);
        it = writtenBytes_.erase(it);
    }
    writtenBytes_.emplace(from, to);
}

void FileMapping::forgetWrittenBytes(std::int64_t from, std::int64_t to)
{
    if (from >= to)
        return;
    auto it = writtenBytes_.upper_bound(from);
    if (it != writtenBytes_.begin() && std::prev(it)->second > from)
        --it;
    while (it != writtenBytes_.end() && it->first < to) {
        const auto [a, b] = *it;
        it = writtenBytes_.erase(it);
        if (a < from)
            writtenBytes_.emplace(a, from);
        if (b > to)
            it = writtenBytes_.emplace(to, b).first;
    }
}

std::vector<std::pair<std::int64_t, std::int64_t>> FileMapping::unwrittenParts(std::int64_t from, std::int64_t to) const
{
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    auto it = writtenBytes_.upper_bound(from);
    if (it != writtenBytes_.begin() && std::prev(it)->second > from)
        --it;
    for (std::int64_t at = from; at < to; ++it) {
        if (it == writtenBytes_.end() || it->first >= to) {
            parts.emplace_back(at, to);
            break;
        }
        if (it->first > at)
            parts.emplace_back(at, it->first);
        at = std::max(at, it->second);
    }
    return parts;
}
bool FileMapping::bit(std::int64_t page) const
{
    return (bits_[page / kBits].load(std::memory_order_acquire) >> (page % kBits)) & 1;
}

// The system drops a file's private pages past a new end when another program cuts the file,
// written copies included; pages with memory of their own stay. They are put in place in one
// step, so a reader on another thread sees the same bytes throughout.
bool FileMapping::detach(std::int64_t first, std::int64_t count)
{
    const std::size_t bytes = std::size_t(count * pageSize());
    void* scratch = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (scratch == MAP_FAILED)
        return false;
    std::uint8_t* at = base_ + first * pageSize();
    std::memcpy(scratch, at, bytes); // a page the file lost already reads as zeros (the guard)
    if (::mremap(scratch, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, at) == MAP_FAILED) {
        ::munmap(scratch, bytes);
        return false;
    }
    return true;
}

void FileMapping::markWritten(std::int64_t offset, std::int64_t length)
{
    if (length <= 0)
        return;
    const std::int64_t first = std::max<std::int64_t>(offset, 0) / pageSize();
    const std::int64_t last = std::min((offset + length - 1) / pageSize(), pages_ - 1);
    for (std::int64_t p = first; p <= last;) {
        if (own_[std::size_t(p)]) {
            ++p;
            continue;
        }
        std::int64_t end = p + 1;
        while (end <= last && !own_[std::size_t(end)])
            ++end;
        // Without memory for it the page stays the file's private copy, as written so far.
        if (detach(p, end - p))
            std::fill(own_.begin() + p, own_.begin() + end, true);
        p = end;
    }
    addWrittenBytes(std::max<std::int64_t>(offset, 0), std::min(offset + length, pages_ * pageSize()));
    for (std::int64_t p = first; p <= last; ++p)
        bits_[p / kBits].fetch_or(std::uint64_t(1) << (p % kBits), std::memory_order_release);
}

void FileMapping::clearWritten(std::int64_t offset, std::int64_t length)
{
    if (length <= 0)
        return;
    const std::int64_t first = std::max<std::int64_t>(offset, 0) / pageSize();
    const std::int64_t last = std::min((offset + length - 1) / pageSize(), pages_ - 1);
    for (std::int64_t p = first; p <= last; ++p)
        bits_[p / kBits].fetch_and(~(std::uint64_t(1) << (p % kBits)), std::memory_order_release);
    forgetWrittenBytes(first * pageSize(), (last + 1) * pageSize());
}

bool FileMapping::byteWritten(std::int64_t offset) const
{
    auto it = writtenBytes_.upper_bound(offset);
    return it != writtenBytes_.begin() && std::prev(it)->second > offset;
}

bool FileMapping::pageWritten(std::int64_t offset) const
{
    const std::int64_t page = offset / pageSize();
    return offset >= 0 && page < pages_ && bit(page);
}

FileMapping::Region FileMapping::region(std::int64_t offset) const
{
    Region r;
    if (offset < 0 || offset >= size())
        return r;
    const std::int64_t first = offset / pageSize();
    const bool state = bit(first);
    std::int64_t p = first + 1;
    while (p < pages_) {
        // Whole words in the same state are stepped over at once: clean views are mostly clean.
        if (p % kBits == 0 && p + kBits <= pages_) {
            const std::uint64_t w = bits_[p / kBits].load(std::memory_order_acquire);
            if (w == (state ? ~std::uint64_t(0) : 0)) {
                p += kBits;
                continue;
            }
        }
        if (bit(p) != state)
            break;
        ++p;
    }
    r.base = first * pageSize();
    r.size = (p - first) * pageSize();
    r.written = state;
    return r;
}

} // namespace plat
