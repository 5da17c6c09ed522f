#pragma once
// Copy-on-write views of files. Writes into a view stay private to the process until their
// pages are written back on purpose. POSIX cannot tell which private pages were written, so the
// owner of the view marks what it writes and the view keeps a bitmap of written pages; that
// bitmap answers the "region of equal page state" query that the page saver walks. Beside it the
// view keeps the written bytes themselves: a written page is a private copy, and the bytes of it
// that were never written must still show the file when another program changes it.
//
// A page the document writes gets memory of its own first: the system would drop even a written
// private copy of a file page if another program cut the file below it.
//
// A view lives in an address range reserved once for the largest view a document may have, so
// it grows and shrinks without moving: pointers into it stay valid. Pages past the end of the
// file are anonymous zero pages. A page that another program took away by shortening the file
// would fault (SIGBUS); the fault guard maps a zero page there instead and flags the view.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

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
    // Address room reserved for every view: enough for the 32-bit sizes of a wave file.
    static constexpr std::int64_t kReservedBytes = std::int64_t(1) << 32;

    // Maps `length` bytes of the open file `fd` from offset 0, copy-on-write. The file's pages
    // are those below `fileBytes` (default: all of `length`, and the file must reach that far);
    // the rest of the view is zero pages that belong to no file. Raises SystemError.
    static FileMapping mapPrivate(int fd, std::int64_t length, std::int64_t fileBytes = -1);

    // Grows or shrinks the view in place; private pages and their written marks are kept. New
    // pages below `fileBytes` (default: all) come from the file, the others are zero pages.
    // Raises SystemError and leaves the view as it was on failure.
    void remap(std::int64_t length, std::int64_t fileBytes = -1);
    // Maps the file `fd` (fileBytes long) over the whole view again: after the file was
    // replaced by a copy of the view, its private pages go and every mark is cleared.
    void rebind(int fd, std::int64_t fileBytes);
    // After the file was shortened to `offset` under the view: every byte past `offset` not
    // written since the last clearWritten reads as zeros, without a fault. The file's pages wholly
    // past it become zero pages; the page that holds `offset` keeps the file's bytes before it;
    // bytes written since stay, and so does the rest of a page with memory of its own before
    // `offset`.
    void zeroUnwrittenFrom(std::int64_t offset);
    // Every byte not written since the last clearWritten shows the file again as it is now,
    // `fileBytes` long: the file's bytes below that, zeros past it; written bytes keep what they
    // hold, so a written page is the file's around them. After another program rewrote the file
    // under the view. Raises SystemError when the file cannot be read.
    void followFile(std::int64_t fileBytes);
    void unmap();

    bool isMapped() const { return base_ != nullptr; }
    std::uint8_t* data() const { return base_; }
    std::int64_t length() const { return length_; }
    std::int64_t size() const { return pages_ * pageSize(); } // the view in whole pages

    // Called by the view's one writer, before or right after it writes there; the pages get
    // memory of their own (what they hold is kept). Reading from other threads stays safe; the
    // written bytes are the writer's alone (followFile and the others run while none writes).
    void markWritten(std::int64_t offset, std::int64_t length);
    void clearWritten(std::int64_t offset, std::int64_t length); // pages wholly or partly inside
    // Whether the byte at `offset` was written since the last clearWritten of its page.
    bool byteWritten(std::int64_t offset) const;
    bool pageWritten(std::int64_t offset) const;
    // The run of pages in one state that starts with the page holding `offset`, up to the end of
    // the view. An offset outside the view gives an empty region.
    Region region(std::int64_t offset) const;

    // True once after the fault guard put a zero page into this view (the file lost pages).
    bool takeLostPages();

private:
    static constexpr int kBits = 64;
    void allocateBits(std::int64_t pages, bool keep);
    bool bit(std::int64_t page) const;
    // Maps [from, to) (page-aligned from) of the reserved range: file pages below fileBytes.
    void mapRange(std::int64_t from, std::int64_t to, std::int64_t fileBytes);
    // Pages [first, first + count) get memory of their own holding what they hold now; false
    // when there is no memory for it.
    bool detach(std::int64_t first, std::int64_t count);
    void addWrittenBytes(std::int64_t from, std::int64_t to);
    void forgetWrittenBytes(std::int64_t from, std::int64_t to);
    // The parts of [from, to) that no written bytes cover, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> unwrittenParts(std::int64_t from, std::int64_t to) const;
    // [from, to) of the view gets the file's bytes as it is now, zeros past `fileBytes`.
    void readFromFile(std::int64_t from, std::int64_t to, std::int64_t fileBytes);

    std::uint8_t* base_ = nullptr;
    std::int64_t reserved_ = 0;
    int fd_ = -1;
    int guardSlot_ = -1;
    std::int64_t length_ = 0;
    std::int64_t pages_ = 0;
    std::unique_ptr<std::atomic<std::uint64_t>[]> bits_;
    std::int64_t words_ = 0;
    std::vector<bool> own_; // pages with memory of their own, not the file's
    std::map<std::int64_t, std::int64_t> writtenBytes_; // disjoint runs of written bytes: start -> end
};

} // namespace plat
