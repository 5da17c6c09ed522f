/*
 * Keeps a recording in memory: a wave header stream, and the sample bytes in the object's own
 * stream. NewFormat builds the header and one second of silence, WriteFrames copies whole frames
 * in, and SaveToWaveFile writes header, samples and trailer after patching both size fields.
 * Format points into the header stream and is null until NewFormat runs.
 */
#include "recording/recording_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vx {

void TFileSpeechEdit2::Clear()
{
    TrailerStream.setSize(0);
    setSize(0);
    setPosition(0);
    HeaderStream.setSize(0);
    // Format pointed into the header memory just emptied.
    Format = nullptr;
    Initialized = false;
}

void TFileSpeechEdit2::NewFormat(std::uint16_t channels, std::uint16_t rate, std::uint16_t bits)
{
    // A second call keeps the existing format and samples; only Clear reopens it.
    if (Initialized)
        return;
    Clear();
    // Bytes for one second of one channel: 8000 Hz at 16 bits gives 16000.
    const std::int64_t sampleBytes = std::int64_t(rate) * (bits / 8);
    HeaderStream.setSize(sizeof(TWaveFileHeader));
    setSize(sampleBytes);
    MakeWaveHeader(HeaderStream.memory(), channels, rate, bits, std::uint32_t(sampleBytes));
    Format = reinterpret_cast<TPcmWaveFormat*>(HeaderStream.memory() + offsetof(TWaveFileHeader, Format));
    // 8-bit PCM is unsigned with silence at 128; 16-bit is signed with silence at 0.
    std::memset(memory(), bits == 8 ? 128 : 0, static_cast<std::size_t>(sampleBytes));
    Initialized = true;
}

void TFileSpeechEdit2::MakeWaveHeader(std::uint8_t* dest, std::uint16_t channels, std::uint32_t samplesPerSec,
                                      std::uint16_t bitsPerSample, std::uint32_t dataSize)
{
    TPcmWaveFormat f;
    // Tag 1 is PCM; 16 bits mono at 8000 Hz gives BlockAlign 2 and AvgBytesPerSec 16000.
    f.FormatTag = 1;
    f.Channels = channels;
    f.SamplesPerSec = samplesPerSec;
    f.BlockAlign = static_cast<std::uint16_t>((bitsPerSample / 8) * channels);
    f.AvgBytesPerSec = f.BlockAlign * samplesPerSec;
    f.BitsPerSample = bitsPerSample;
    const TWaveFileHeader h = MakeWaveFileHeader(f, dataSize);
    std::memcpy(dest, &h, sizeof h);
}

std::int64_t TFileSpeechEdit2::WriteFrames(std::int64_t framePos, const void* buffer, std::int64_t bytes)
{
    const std::int64_t align = blockAlign();
    // Truncates: 5 bytes at BlockAlign 2 are 2 frames, and the odd byte is dropped.
    const std::int64_t frames = bytes / align;
    if (frames <= 0 || framePos < 0)
        return 0;
    if (GetFrameCount() < framePos + frames)
        setSize((framePos + frames) * align);
    // Whole frames only: a trailing partial frame would leave a half-written sample behind.
    std::memcpy(memory() + framePos * align, buffer, static_cast<std::size_t>(frames * align));
    return frames;
}

void TFileSpeechEdit2::SaveToWaveFile(const std::string& fileName) const
{
    plat::MemoryStream s;
    s.Write(HeaderStream.bytes().data(), static_cast<std::int64_t>(HeaderStream.bytes().size()));
    const auto sampleBytes = static_cast<std::uint32_t>(bytes().size());
    // Pads to a full header, then replaces DataSize with the real sample byte count instead of
    // NewFormat's one second.
    s.setSize(sizeof(TWaveFileHeader));
    std::memcpy(s.memory() + offsetof(TWaveFileHeader, DataSize), &sampleBytes, 4);
    s.setPosition(sizeof(TWaveFileHeader));
    s.Write(bytes().data(), static_cast<std::int64_t>(bytes().size()));
    s.Write(TrailerStream.bytes().data(), static_cast<std::int64_t>(TrailerStream.bytes().size()));
    // The RIFF size counts everything after its own 8-byte id and size field.
    const auto riffSize = static_cast<std::uint32_t>(s.bytes().size() - 8);
    std::memcpy(s.memory() + offsetof(TWaveFileHeader, RiffSize), &riffSize, 4);
    s.saveToFile(fileName);
}

std::int64_t TFileSpeechEdit2::GetFrameCount() const
{
    return static_cast<std::int64_t>(bytes().size()) / blockAlign();
}

double TFileSpeechEdit2::FramesToSeconds(std::int32_t frames) const
{
    return Format ? double(frames) / Format->SamplesPerSec : 0.0;
}

std::int32_t TFileSpeechEdit2::SecondsToFrames(double seconds) const
{
    if (!Format)
        return 0;
    const double frames = std::nearbyint(Format->SamplesPerSec * seconds);
    // Axis ends far outside the recording must not overflow the 32-bit result.
    if (!(frames > double(INT32_MIN)))
        return frames < 0 ? INT32_MIN : 0;
    return frames >= double(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(frames);
}

} // namespace vx
