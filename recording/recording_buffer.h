#pragma once
// A new recording collected in memory: the 44-byte wave header in one stream, the samples in the
// stream that the buffer is itself. Saved as a wave file when the recording stops.

#include "engine/wave_format.h"
#include "platform/stream.h"

#include <cstdint>
#include <string>

namespace vx {

class TSpeechBlock2 : public plat::MemoryStream {
public:
    TSpeechBlock2() = default;
    TSpeechBlock2(const TSpeechBlock2&) = delete;
    TSpeechBlock2& operator=(const TSpeechBlock2&) = delete;

    plat::MemoryStream HeaderStream;
    plat::MemoryStream TrailerStream; // always empty; kept for the file layout
    TPcmWaveFormat* Format = nullptr; // into HeaderStream at offset 20
    std::int32_t RecordedFrames = 0; // advanced by the recording commands
};

class TFileSpeechEdit2 : public TSpeechBlock2 {
public:
    TFileSpeechEdit2() { Clear(); }

    bool Initialized = false;

    void Clear();
    // Once only: one second of silence in the given format.
    void NewFormat(std::uint16_t channels, std::uint16_t rate, std::uint16_t bits);
    static void MakeWaveHeader(std::uint8_t* dest, std::uint16_t channels, std::uint32_t samplesPerSec,
                               std::uint16_t bitsPerSample, std::uint32_t dataSize);
    // Whole frames of `buffer` written at frame `framePos`, growing the samples as needed.
    std::int64_t WriteFrames(std::int64_t framePos, const void* buffer, std::int64_t bytes);
    // Raises plat::FileStreamError when the file cannot be created; the buffer is unchanged.
    void SaveToWaveFile(const std::string& fileName) const;
    std::int64_t GetFrameCount() const;
    double FramesToSeconds(std::int32_t frames) const;
    std::int32_t SecondsToFrames(double seconds) const;

private:
    std::int64_t blockAlign() const { return Format && Format->BlockAlign > 0 ? Format->BlockAlign : 1; }
};

} // namespace vx
