#pragma once
// Small wave files written by the tests themselves, in a temporary folder of their own.

#include "engine/wave_format.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vxtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct WaveLayout {
    std::int64_t riffSize = -1; // -1: the right one
    std::int64_t dataSize = -1; // -1: the bytes given
    std::vector<std::uint8_t> chunkBeforeData; // a whole "LIST" body put between "fmt " and "data"
    std::vector<std::uint8_t> trailing; // bytes after the data chunk
};

std::vector<std::uint8_t> WaveBytes(const vx::TPcmWaveFormat& format, const std::vector<std::uint8_t>& data,
                                    const WaveLayout& layout = {});
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);

// Deterministic noise: 8-bit in 1..254, 16-bit over the whole range.
std::vector<std::uint8_t> NoiseSamples(vx::SampleIndex bytes, int blockAlign, std::uint32_t seed);

} // namespace vxtest
