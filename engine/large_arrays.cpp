/*
 * Asks the kernel for transparent huge pages over a large array, and does nothing where
 * MADV_HUGEPAGE is not defined.
 */
#include "engine/large_arrays.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vx {

void AdviseHugePages(void* p, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (p == nullptr || bytes < kHuge)
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // begin is rounded up and end rounded down to the page size, so only whole pages inside the
    // range are advised and madvise gets an aligned start.
    const auto begin = (std::uintptr_t(p) + page - 1) / page * page;
    const auto end = (std::uintptr_t(p) + bytes) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice: a refusal changes nothing
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace vx
