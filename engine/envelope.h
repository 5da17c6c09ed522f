#pragma once
// The waveform envelope of a source document: the minimum and maximum sample of every block of
// AvgBytesPerSec * 3 / 1000 data bytes (3 ms), from which the source window draws any zoom level
// without touching the samples.

#include "engine/wave_format.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vx {

// Minimum first, then maximum: signed values for 16-bit data, the unsigned bytes for 8-bit data.
struct EnvelopeEntry {
    std::int16_t Min = 0;
    std::int16_t Max = 0;
    bool operator==(const EnvelopeEntry&) const = default;
};

constexpr SampleIndex kMaxEnvelopeBlock = 65535; // the block size is a 16-bit figure

// Data bytes per envelope entry, or 0 when the format gives no usable block: a sample width
// other than 1 or 2 bytes, or a block that is empty, smaller than one sample or absurdly large.
SampleIndex EnvelopeBlockBytes(const TPcmWaveFormat& format);

// The entry of block `block`: the samples whose first byte lies in
// [block * blockBytes, (block + 1) * blockBytes) and that lie wholly inside the data; blockAlign
// is 1 or 2 (EnvelopeBlockBytes refuses other formats). False
// (and `out` untouched) when no such sample exists.
bool ScanEnvelopeBlock(const std::uint8_t* data, SampleIndex dataSize, int blockAlign, SampleIndex blockBytes,
                       SampleIndex block, EnvelopeEntry& out);

// The table. Each entry is read and written whole, so the graph may read while a background
// scan rewrites entries. Resizing is for the owner only, with no scan running.
class EnvelopeTable {
public:
    SampleIndex size() const { return size_; }
    void resize(SampleIndex entries); // keeps the entries it has; new ones are zero
    void clear();

    EnvelopeEntry get(SampleIndex i) const { return unpack(entries_[i].load(std::memory_order_relaxed)); }
    void set(SampleIndex i, EnvelopeEntry e) { entries_[i].store(pack(e), std::memory_order_relaxed); }

private:
    static std::uint32_t pack(EnvelopeEntry e)
    {
        return std::uint32_t(std::uint16_t(e.Min)) | std::uint32_t(std::uint16_t(e.Max)) << 16;
    }
    static EnvelopeEntry unpack(std::uint32_t v)
    {
        return {std::int16_t(std::uint16_t(v & 0xFFFF)), std::int16_t(std::uint16_t(v >> 16))};
    }

    std::unique_ptr<std::atomic<std::uint32_t>[]> entries_;
    SampleIndex size_ = 0;
};

} // namespace vx
