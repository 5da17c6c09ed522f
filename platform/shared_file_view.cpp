/*
 * Owns one shared writable mapping of a file. create sizes the file, reserves its blocks and maps
 * it. The mapping is released by unmap, by the destructor, or by a move assignment over the view.
 * Moves hand the mapping on and leave the source empty.
 */
#include "platform/shared_file_view.h"

#include "platform/open_file_registry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace plat {

// The source is left null with length 0, so its destructor unmaps nothing.
SharedFileView::SharedFileView(SharedFileView&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0))
{
}

SharedFileView& SharedFileView::operator=(SharedFileView&& other) noexcept
{
    // A self-move without this check would unmap the mapping, then take back its own cleared
    // fields.
    if (this != &other) {
        unmap();
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

SharedFileView::~SharedFileView() { unmap(); }

SharedFileView SharedFileView::create(int fd, std::int64_t length)
{
    if (length <= 0)
        throwSystemError(EINVAL, "shared view");
    if (::ftruncate(fd, length) != 0)
        throwSystemError(errno, "set file size");
    // Blocks now, or a full disk would fault a write into the view later.
    const int err = ::posix_fallocate(fd, 0, length);
    // Errors meaning the file system cannot allocate ahead are passed over, and the view is made
    // anyway.
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL)
        throwSystemError(err, "allocate file");
    void* p = ::mmap(nullptr, std::size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        throwSystemError(errno, "map file");
    SharedFileView view;
    view.base_ = static_cast<std::uint8_t*>(p);
    view.length_ = length;
    return view;
}

void SharedFileView::unmap()
{
    if (base_ != nullptr)
        ::munmap(base_, std::size_t(length_));
    base_ = nullptr;
    length_ = 0;
}

} // namespace plat
