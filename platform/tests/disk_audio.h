#pragma once
// Test helper: points SDL's disk audio driver at a fresh file and reads back what was played.
// The disk driver writes silence whenever nothing is queued (before the first buffer, after the
// last, while paused), so comparisons look at the sound with its silent samples taken out.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat::testing {

class DiskAudioFile {
public:
    // `delayMs`: milliseconds the driver waits after each callback period.
    explicit DiskAudioFile(const char* delayMs = "1")
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vx_disk_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".raw");
        ::setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        // The default of one period per millisecond plays tens of times faster than real time.
        ::setenv("SDL_DISKAUDIODELAY", delayMs, 1);
    }
    ~DiskAudioFile()
    {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    DiskAudioFile(const DiskAudioFile&) = delete;
    DiskAudioFile& operator=(const DiskAudioFile&) = delete;

    std::vector<std::uint8_t> bytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Waits until the driver has written `count` more bytes (sound or silence) than the file
    // holds now: the device's own clock, which a loaded machine slows down along with the test.
    // The driver writes through a buffer of a few pages, so a period handed to it before the
    // call is on disk once some pages more have come. False only after a minute.
    bool grows(std::size_t count) const
    {
        std::error_code ec;
        const auto size = [&] { return std::size_t(std::filesystem::file_size(path_, ec)); };
        const std::size_t from = size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (size() < from + count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::filesystem::path path_;
};

// The samples of `bytes` (blocks of `blockAlign` bytes) that are not silence.
inline std::vector<std::uint8_t> withoutSilence(const std::vector<std::uint8_t>& bytes, int blockAlign)
{
    const std::uint8_t silence = blockAlign == 1 ? 0x80 : 0x00;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + std::size_t(blockAlign) <= bytes.size(); i += std::size_t(blockAlign)) {
        bool silent = true;
        for (int k = 0; k < blockAlign; ++k)
            silent = silent && bytes[i + std::size_t(k)] == silence;
        if (!silent)
            out.insert(out.end(), bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i) + blockAlign);
    }
    return out;
}

// A test signal without silent samples: 16-bit little-endian samples, `first` + 1, 2, 3, ...
inline std::vector<std::uint8_t> rampBytes16(int samples, int first = 0)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < samples; ++i) {
        const auto v = std::uint16_t(first + i + 1);
        out.push_back(std::uint8_t(v & 0xFF));
        out.push_back(std::uint8_t(v >> 8));
    }
    return out;
}

} // namespace plat::testing
