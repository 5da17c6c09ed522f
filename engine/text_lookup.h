#pragma once
// Texts by language key ("FileSaving", "InvalidFile", ...). The shell installs the language list;
// until then, and in tests, a key stands for its own text.

#include "platform/scoped_service.h"

#include <atomic>
#include <string>
#include <string_view>

namespace vx {

class ITextLookup {
public:
    virtual ~ITextLookup() = default;
    virtual std::string Text(std::string_view key) const { return std::string(key); }
};

namespace detail {
inline std::atomic<const ITextLookup*> installedTexts{nullptr};
}

// nullptr goes back to the keys themselves. Returns the lookup it replaced.
inline const ITextLookup* SetTextLookup(const ITextLookup* texts) { return detail::installedTexts.exchange(texts); }
using ScopedTextLookup = plat::ScopedService<&SetTextLookup>;

inline std::string LngText(std::string_view key)
{
    const ITextLookup* texts = detail::installedTexts.load();
    return texts ? texts->Text(key) : std::string(key);
}

} // namespace vx
