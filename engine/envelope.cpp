/*
 * Derives each envelope block's size from the format, finds the whole samples a block holds, and
 * scans them for their minimum and maximum, with SSE2 where the build has it. EnvelopeTable keeps
 * the results as packed 32-bit atomics, which resize and clear replace as a whole.
 */
#include "engine/envelope.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The SSE2 loads and the memcpy in minMax16 read the little-endian file bytes directly as native
// int16 values.
static_assert(std::endian::native == std::endian::little, "16-bit samples are read in place as little-endian");

namespace vx {

namespace {

// With n = 0 this would return lo = INT16_MAX and hi = INT16_MIN; ScanEnvelopeBlock only calls it
// with at least one sample. The vector path takes eight lanes per step and folds them into mn and
// mx, then a scalar loop takes the tail.
void minMax16(const std::uint8_t* p, SampleIndex n, std::int16_t& lo, std::int16_t& hi)
{
    std::int16_t mn = INT16_MAX;
    std::int16_t mx = INT16_MIN;
    SampleIndex k = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i vmin = _mm_set1_epi16(INT16_MAX);
        __m128i vmax = _mm_set1_epi16(INT16_MIN);
        for (; k + 8 <= n; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
            vmin = _mm_min_epi16(vmin, v);
            vmax = _mm_max_epi16(vmax, v);
        }
        alignas(16) std::int16_t a[8];
        alignas(16) std::int16_t b[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), vmin);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), vmax);
        for (int j = 0; j < 8; ++j) {
            mn = std::min(mn, a[j]);
            mx = std::max(mx, b[j]);
        }
    }
#endif
    for (; k < n; ++k) {
        std::int16_t s;
        std::memcpy(&s, p + 2 * k, 2);
        mn = std::min(mn, s);
        mx = std::max(mx, s);
    }
    lo = mn;
    hi = mx;
}

// The same scan for unsigned bytes, sixteen per step; the results 0 to 255 go out unchanged in
// int16.
void minMax8(const std::uint8_t* p, SampleIndex n, std::int16_t& lo, std::int16_t& hi)
{
    std::uint8_t mn = 255;
    std::uint8_t mx = 0;
    SampleIndex k = 0;
#if defined(__SSE2__)
    if (n >= 32) {
        __m128i vmin = _mm_set1_epi8(char(0xFF));
        __m128i vmax = _mm_setzero_si128();
        for (; k + 16 <= n; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            vmin = _mm_min_epu8(vmin, v);
            vmax = _mm_max_epu8(vmax, v);
        }
        alignas(16) std::uint8_t a[16];
        alignas(16) std::uint8_t b[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), vmin);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), vmax);
        for (int j = 0; j < 16; ++j) {
            mn = std::min(mn, a[j]);
            mx = std::max(mx, b[j]);
        }
    }
#endif
    for (; k < n; ++k) {
        mn = std::min(mn, p[k]);
        mx = std::max(mx, p[k]);
    }
    lo = mn;
    hi = mx;
}

} // namespace

SampleIndex EnvelopeBlockBytes(const TPcmWaveFormat& format)
{
    if (format.BlockAlign != 1 && format.BlockAlign != 2)
        return 0;
    // For example, 44100 Hz 16-bit mono (88200 bytes a second) gives 264 bytes, or 132 samples,
    // per entry.
    const SampleIndex block = SampleIndex(format.AvgBytesPerSec) * 3 / 1000;
    if (block < format.BlockAlign || block > kMaxEnvelopeBlock)
        return 0;
    return block;
}

bool ScanEnvelopeBlock(const std::uint8_t* data, SampleIndex dataSize, int blockAlign, SampleIndex blockBytes,
                       SampleIndex block, EnvelopeEntry& out)
{
    const int shift = blockAlign - 1; // 1 or 2 bytes per sample; shifts keep divisions out of the loop
    const SampleIndex samples = dataSize >> shift; // a trailing part sample is no sample
    const SampleIndex start = block * blockBytes;
    // Rounding up gives each sample to the block holding its first byte. With 2-byte samples and
    // 33-byte blocks, block 1 covers bytes 33 to 65, so first = 17 and end = 33: samples 17 to 32.
    const SampleIndex first = (start + shift) >> shift;
    const SampleIndex end = std::min((start + blockBytes + shift) >> shift, samples);
    if (first >= end)
        return false;
    if (blockAlign == 2)
        minMax16(data + 2 * first, end - first, out.Min, out.Max);
    else
        minMax8(data + first, end - first, out.Min, out.Max);
    return true;
}

void EnvelopeTable::resize(SampleIndex entries)
{
    if (entries == size_)
        return;
    // Copies the first min(old, new) entries into a fresh array and zeroes the rest, so the blocks
    // of a grown table read as 0/0 until they are scanned.
    auto table = std::make_unique<std::atomic<std::uint32_t>[]>(std::size_t(entries));
    for (SampleIndex i = 0; i < entries; ++i)
        table[i].store(i < size_ ? entries_[i].load(std::memory_order_relaxed) : 0, std::memory_order_relaxed);
    entries_ = std::move(table);
    size_ = entries;
}

void EnvelopeTable::clear()
{
    entries_.reset();
    size_ = 0;
}

} // namespace vx
