#include "platform/file_mapping.h"

#include "platform/open_file_registry.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace plat {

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
        length_ = std::exchange(other.length_, 0);
        pages_ = std::exchange(other.pages_, 0);
        bits_ = std::move(other.bits_);
        words_ = std::exchange(other.words_, 0);
    }
    return *this;
}

FileMapping::~FileMapping() { unmap(); }

FileMapping FileMapping::mapPrivate(int fd, std::int64_t length)
{
    if (length <= 0)
        throwSystemError(EINVAL, "mapping of an empty range");
    void* p = ::mmap(nullptr, std::size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        throwSystemError(errno, "mmap");
    FileMapping m;
    m.base_ = static_cast<std::uint8_t*>(p);
    m.length_ = length;
    m.allocateBits((length + pageSize() - 1) / pageSize(), false);
    return m;
}

void FileMapping::remap(std::int64_t length)
{
    if (base_ == nullptr || length <= 0)
        throwSystemError(EINVAL, "remap");
    void* p = ::mremap(base_, std::size_t(length_), std::size_t(length), MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
        throwSystemError(errno, "mremap");
    base_ = static_cast<std::uint8_t*>(p);
    length_ = length;
    allocateBits((length + pageSize() - 1) / pageSize(), true);
}

void FileMapping::unmap()
{
    if (base_ != nullptr)
        ::munmap(base_, std::size_t(length_));
    base_ = nullptr;
    length_ = 0;
    pages_ = 0;
    bits_.reset();
    words_ = 0;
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
}

bool FileMapping::bit(std::int64_t page) const
{
    return (bits_[page / kBits].load(std::memory_order_acquire) >> (page % kBits)) & 1;
}

void FileMapping::markWritten(std::int64_t offset, std::int64_t length)
{
    if (length <= 0)
        return;
    const std::int64_t first = std::max<std::int64_t>(offset, 0) / pageSize();
    const std::int64_t last = std::min((offset + length - 1) / pageSize(), pages_ - 1);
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
