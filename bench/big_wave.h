#pragma once
// A generated 16-bit 44.1 kHz wave file for the benchmarks that need a large document: `block`
// is repeated up to the size, which an environment variable can change (megabytes, default 1024).
// The file is removed when the object goes, and by a fatal signal as well.

#include "engine/wave_format.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace vxbench {

constexpr std::uint32_t kBigWaveRate = 44100;

inline vx::SampleIndex BigWaveBytes(const char* sizeVariable)
{
    const char* mb = std::getenv(sizeVariable);
    return vx::SampleIndex(mb ? std::atoll(mb) : 1024) << 20;
}

namespace detail {

// The file a signal must remove; signal handlers may only call async-signal-safe functions.
inline char pendingPath[4096];

inline void RemoveOnSignal(int sig)
{
    if (pendingPath[0] != 0)
        ::unlink(pendingPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace detail

class BigWave {
public:
    BigWave(const std::string& name, const char* sizeVariable, const std::vector<std::int16_t>& block)
        : BigWave(name, BigWaveBytes(sizeVariable), block)
    {
    }

    BigWave(const std::string& name, vx::SampleIndex bytes, const std::vector<std::int16_t>& block)
    {
        path_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".wav");
        const std::string text = path_.string();
        if (text.size() < sizeof detail::pendingPath) {
            std::memcpy(detail::pendingPath, text.c_str(), text.size() + 1);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
                std::signal(sig, detail::RemoveOnSignal);
        }
        const auto header = vx::MakeWaveFileHeader(vx::MakePcmFormat(kBigWaveRate, 2), std::uint32_t(bytes));
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        const auto blockBytes = vx::SampleIndex(block.size() * 2);
        for (vx::SampleIndex done = 0; done < bytes && out; done += blockBytes) {
            const auto n = std::min(blockBytes, bytes - done);
            out.write(reinterpret_cast<const char*>(block.data()), n);
        }
        out.close();
        if (!out) {
            remove();
            throw std::runtime_error("cannot write " + text);
        }
    }
    ~BigWave() { remove(); }
    BigWave(const BigWave&) = delete;
    BigWave& operator=(const BigWave&) = delete;

    std::string path() const { return path_.string(); }

private:
    void remove()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        detail::pendingPath[0] = 0;
    }

    std::filesystem::path path_;
};

} // namespace vxbench
