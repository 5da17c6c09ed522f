#pragma once
// The byte formats through which speech enters and leaves the program: the PCM format record,
// the canonical 44-byte wave header and the reader of wave images (mapped files, clipboard).

#include <cstdint>
#include <string_view>

namespace vx {

using SampleIndex = std::int64_t; // positions and lengths in frames or bytes; never wraps

#pragma pack(push, 1)
struct TPcmWaveFormat {
    std::uint16_t FormatTag = 1;
    std::uint16_t Channels = 1;
    std::uint32_t SamplesPerSec = 0;
    std::uint32_t AvgBytesPerSec = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
};

struct TWaveFileHeader {
    char Riff[4];
    std::uint32_t RiffSize; // DataSize + 36
    char Wave[4];
    char Fmt[4];
    std::uint32_t FmtSize; // 16
    TPcmWaveFormat Format;
    char DataId[4];
    std::uint32_t DataSize;
};
#pragma pack(pop)

static_assert(sizeof(TPcmWaveFormat) == 16);
static_assert(sizeof(TWaveFileHeader) == 44);

// Format tags of the "fmt " chunk.
constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// The usual name of a format tag ("PCM", "IEEE float", "extensible", ...); empty for others.
std::string_view WaveFormatTagName(std::uint16_t tag);

// A mono PCM format record for the given rate and sample width (1 or 2 bytes).
TPcmWaveFormat MakePcmFormat(std::uint32_t samplesPerSec, std::uint16_t blockAlign);

// The canonical header for `dataSize` bytes of samples in `format`.
TWaveFileHeader MakeWaveFileHeader(const TPcmWaveFormat& format, std::uint32_t dataSize);

bool SameFormat(const TPcmWaveFormat& a, const TPcmWaveFormat& b);

// The formats the program edits: mono PCM with 8 or 16 bits per sample, the block size agreeing.
bool SupportedPcmFormat(const TPcmWaveFormat& format);

// Walks the first five chunks of a wave image of `imageSize` bytes. On success Format points at
// the "fmt " body inside the image, Data at the first sample byte and DataSize is the "data"
// size, clamped to the whole blocks that lie inside the image. On failure the outputs are left
// as they were. Never reads outside [image, image + imageSize).
bool ParseWaveHeader(const std::uint8_t* image, SampleIndex imageSize, const TPcmWaveFormat*& format,
                     SampleIndex& dataSize, const std::uint8_t*& data);
bool ParseWaveHeader(std::uint8_t* image, SampleIndex imageSize, TPcmWaveFormat*& format, SampleIndex& dataSize,
                     std::uint8_t*& data);

} // namespace vx
