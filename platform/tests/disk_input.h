#pragma once
// Test helper: gives SDL's disk audio driver a known input file to record from. SDL 2.26 reads
// the file from its start each time a capture device is opened (never while it is paused), and
// once the file is used up it delivers silence (0x80 for 8-bit, 0 for 16-bit), never the file
// again. So a test signal without silent samples shows exactly which input bytes were captured.

#include "platform/wave_in.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace plat::testing {

class DiskInputFile {
public:
    // `delayMs`: milliseconds the driver waits before each callback period.
    explicit DiskInputFile(const std::vector<std::uint8_t>& bytes, const char* delayMs = "1")
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vx_disk_in_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".raw");
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        ::setenv("SDL_DISKAUDIOFILEIN", path_.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", delayMs, 1);
        // The driver reads far faster than real time: a busy machine that holds the program's
        // event loop back would otherwise lose input, and a test would fail on the machine.
        plat::WaveIn::holdInputWithoutBuffers(true);
    }
    ~DiskInputFile()
    {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    DiskInputFile(const DiskInputFile&) = delete;
    DiskInputFile& operator=(const DiskInputFile&) = delete;

    // Points the driver at a file that does not exist: opening a capture device then fails.
    static void missing() { ::setenv("SDL_DISKAUDIOFILEIN", "/nonexistent-folder/vx-no-input.raw", 1); }

private:
    std::filesystem::path path_;
};

// 16-bit little-endian samples that count from `first` + 1 by one, as unsigned values: no two
// within 65535 samples are equal and none is 0.
inline std::vector<std::uint8_t> countingBytes16(int samples, int first = 0)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < samples; ++i) {
        const auto v = std::uint16_t((first + i) % 65535 + 1);
        out.push_back(std::uint8_t(v & 0xFF));
        out.push_back(std::uint8_t(v >> 8));
    }
    return out;
}

} // namespace plat::testing
