/*
 * Builds the canonical mono PCM format record and 44-byte header, names format tags and reads wave
 * images. ParseWaveHeader checks the 12-byte RIFF/WAVE head, then walks the chunks after it,
 * remembering the "fmt " body and stopping at the first "data" chunk, which must come after it.
 * The mutable overload runs the const one and casts its results back.
 */
#include "engine/wave_format.h"

#include <cstring>

namespace vx {

namespace {

// Little-endian and built byte by byte, so it needs no alignment and gives the same value on any
// host.
std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr SampleIndex kChunkHeader = 8;
// A "data" chunk lying past the fifth chunk makes the parse fail.
constexpr int kChunksLookedAt = 5;

} // namespace

std::string_view WaveFormatTagName(std::uint16_t tag)
{
    switch (tag) {
    case kWaveFormatPcm:
        return "PCM";
    case 2:
        return "ADPCM";
    case kWaveFormatIeeeFloat:
        return "IEEE float";
    case 6:
        return "A-law";
    case 7:
        return "\u00B5-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x55:
        return "MPEG Layer 3";
    case kWaveFormatExtensible:
        return "extensible";
    default:
        return {};
    }
}

TPcmWaveFormat MakePcmFormat(std::uint32_t samplesPerSec, std::uint16_t blockAlign)
{
    TPcmWaveFormat f;
    f.FormatTag = 1;
    f.Channels = 1;
    f.SamplesPerSec = samplesPerSec;
    f.BlockAlign = blockAlign;
    // E.g. 22050 Hz with 2-byte blocks gives 44100 bytes per second and 16 bits per sample.
    f.AvgBytesPerSec = samplesPerSec * blockAlign;
    f.BitsPerSample = static_cast<std::uint16_t>(blockAlign * 8);
    return f;
}

TWaveFileHeader MakeWaveFileHeader(const TPcmWaveFormat& format, std::uint32_t dataSize)
{
    TWaveFileHeader h;
    std::memcpy(h.Riff, "RIFF", 4);
    // 36 is the 44-byte header less the "RIFF" id and this size field.
    h.RiffSize = dataSize + 36;
    std::memcpy(h.Wave, "WAVE", 4);
    std::memcpy(h.Fmt, "fmt ", 4);
    h.FmtSize = 16;
    h.Format = format;
    std::memcpy(h.DataId, "data", 4);
    h.DataSize = dataSize;
    return h;
}

bool SameFormat(const TPcmWaveFormat& a, const TPcmWaveFormat& b)
{
    return a.FormatTag == b.FormatTag && a.Channels == b.Channels && a.SamplesPerSec == b.SamplesPerSec &&
           a.AvgBytesPerSec == b.AvgBytesPerSec && a.BlockAlign == b.BlockAlign && a.BitsPerSample == b.BitsPerSample;
}

bool SupportedPcmFormat(const TPcmWaveFormat& f)
{
    return f.FormatTag == 1 && f.Channels == 1 && (f.BlockAlign == 1 || f.BlockAlign == 2) &&
           f.BitsPerSample == 8 * f.BlockAlign && f.SamplesPerSec > 0;
}

bool ParseWaveHeader(const std::uint8_t* image, SampleIndex imageSize, const TPcmWaveFormat*& format,
                     SampleIndex& dataSize, const std::uint8_t*& data)
{
    // The RIFF size field at offset 4 is not checked; only the two ids are.
    if (image == nullptr || imageSize < 12)
        return false;
    if (std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0)
        return false;

    const TPcmWaveFormat* fmt = nullptr;
    SampleIndex chunk = 12;
    for (int i = 0; i < kChunksLookedAt; ++i) {
        if (chunk + kChunkHeader > imageSize)
            return false;
        const std::uint8_t* id = image + chunk;
        // Widened to 64 bits, so body + size below cannot wrap.
        const SampleIndex size = readU32(image + chunk + 4);
        const SampleIndex body = chunk + kChunkHeader;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // The body is read as a whole format record, so it must be one and lie inside the image.
            if (size < SampleIndex(sizeof(TPcmWaveFormat)) || body + SampleIndex(sizeof(TPcmWaveFormat)) > imageSize)
                return false;
            // A later "fmt " chunk replaces an earlier one; the record is packed, so any byte
            // offset is aligned.
            fmt = reinterpret_cast<const TPcmWaveFormat*>(image + body);
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (fmt == nullptr)
                return false;
            SampleIndex present = imageSize - body;
            SampleIndex size_ = size;
            if (size_ > present) {
                // A zero BlockAlign counts as 1. E.g. blocks of 2, a declared 1000 bytes and 801
                // present give 800.
                const SampleIndex block = fmt->BlockAlign > 0 ? fmt->BlockAlign : 1;
                size_ = present / block * block;
            }
            format = fmt;
            dataSize = size_;
            data = image + body;
            return true;
        }
        // A chunk running past the image makes the next header check fail.
        chunk = body + size; // no pad byte after an odd-sized body
    }
    return false;
}

bool ParseWaveHeader(std::uint8_t* image, SampleIndex imageSize, TPcmWaveFormat*& format, SampleIndex& dataSize,
                     std::uint8_t*& data)
{
    // The outputs are written back only on success, so a failed parse leaves them as they were.
    const TPcmWaveFormat* f = format;
    const std::uint8_t* d = data;
    if (!ParseWaveHeader(static_cast<const std::uint8_t*>(image), imageSize, f, dataSize, d))
        return false;
    // The pointers point into `image`, which is not const here, so casting the const away is
    // allowed.
    format = const_cast<TPcmWaveFormat*>(f);
    data = const_cast<std::uint8_t*>(d);
    return true;
}

} // namespace vx
