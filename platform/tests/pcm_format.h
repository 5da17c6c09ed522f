#pragma once
// Test helper: the device format of plain PCM sound.

#include "platform/wave_common.h"

#include <cstdint>

namespace plat::testing {

inline WaveFormatEx pcm(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels = 1)
{
    WaveFormatEx f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = std::uint16_t(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

} // namespace plat::testing
