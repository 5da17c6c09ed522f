#pragma once
// Arrays of many megabytes (a long analysis keeps tens of them per document): the kernel is asked
// to back them with huge pages, so that their first touch costs a few page faults instead of
// thousands. Only advice: where huge pages are off nothing changes.

#include <cstddef>
#include <vector>

namespace vx {

// Advises huge pages for the whole pages inside [p, p + bytes).
void AdviseHugePages(void* p, std::size_t bytes);

// v.resize(n); a growth beyond the capacity gets its new storage advised first.
template <class T> void ResizeLarge(std::vector<T>& v, std::size_t n)
{
    if (n > v.capacity()) {
        v.reserve(n);
        AdviseHugePages(v.data(), n * sizeof(T));
    }
    v.resize(n);
}

} // namespace vx
