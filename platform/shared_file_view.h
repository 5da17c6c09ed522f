#pragma once
// A writable shared view of a whole file, for writing a new file through memory: the file gets
// its blocks before the view is made, so a full disk is an error here and never a fault while the
// view is written.

#include <cstdint>

namespace plat {

class SharedFileView {
public:
    SharedFileView() = default;
    SharedFileView(SharedFileView&& other) noexcept;
    SharedFileView& operator=(SharedFileView&& other) noexcept;
    SharedFileView(const SharedFileView&) = delete;
    SharedFileView& operator=(const SharedFileView&) = delete;
    ~SharedFileView();

    // Sets the open file `fd` to exactly `length` bytes (length > 0), allocates its blocks and
    // maps all of it shared and writable. Raises SystemError.
    static SharedFileView create(int fd, std::int64_t length);
    void unmap();

    std::uint8_t* data() const { return base_; }
    std::int64_t length() const { return length_; }

private:
    std::uint8_t* base_ = nullptr;
    std::int64_t length_ = 0;
};

} // namespace plat
