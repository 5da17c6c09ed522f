#pragma once
// A set of MDI-child indices 0..255; 255 stands for "none" in the walks over locking windows.

#include <bitset>
#include <cstdint>

namespace vx {

using TWindowIndexSet = std::bitset<256>;
constexpr std::uint8_t kNoWindow = 255;

} // namespace vx
