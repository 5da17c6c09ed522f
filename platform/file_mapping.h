#pragma once
// Copy-on-write views of files. Writes into a view stay private to the process until their
// pages are written back on purpose. POSIX cannot tell which private pages were written, so the
// owner of the view marks what it writes and the view keeps a bitmap of written pages; that
// bitmap answers the "region of equal page state" query that the page saver walks.

#include <atomic>
#include <cstdint>
#include <memory>

namespace plat {

class FileMapping {
public:
    struct Region {
        std::int64_t base = 0; // page-aligned offset of the first page of the run
        std::int64_t size = 0; // bytes up to the end of the run of pages in the same state
        bool written = false;
    };

    FileMapping() = default;
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();

    static std::int64_t pageSize();

    // Maps `length` bytes of the open file `fd` from offset 0, copy-on-write. The file must
    // reach at least the last page touched (extend it first: touching a page wholly past the
    // end of the file faults). Raises SystemError.
    static FileMapping mapPrivate(int fd, std::int64_t length);

    // Grows or shrinks the view in place or at a new address; private pages and their written
    // marks are kept. Raises SystemError and leaves the view as it was on failure.
    void remap(std::int64_t length);
    void unmap();

    bool isMapped() const { return base_ != nullptr; }
    std::uint8_t* data() const { return base_; }
    std::int64_t length() const { return length_; }
    std::int64_t size() const { return pages_ * pageSize(); } // the view in whole pages

    // Thread-safe; only one writer of the view at a time is expected.
    void markWritten(std::int64_t offset, std::int64_t length);
    void clearWritten(std::int64_t offset, std::int64_t length); // pages wholly or partly inside
    bool pageWritten(std::int64_t offset) const;
    // The run of pages in one state that starts with the page holding `offset`, up to the end of
    // the view. An offset outside the view gives an empty region.
    Region region(std::int64_t offset) const;

private:
    static constexpr int kBits = 64;
    void allocateBits(std::int64_t pages, bool keep);
    bool bit(std::int64_t page) const;

    std::uint8_t* base_ = nullptr;
    std::int64_t length_ = 0;
    std::int64_t pages_ = 0;
    std::unique_ptr<std::atomic<std::uint64_t>[]> bits_;
    std::int64_t words_ = 0;
};

} // namespace plat
