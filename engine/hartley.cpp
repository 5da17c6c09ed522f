/*
 * Fast Hartley transform for power-of-two sizes. SetSize builds every table for one size
 * (quarter-turn sines and cosines, the bit-reversal order, per-stage copies of the angles) and the
 * two work buffers. Transform permutes the input into WorkA and runs the length-2 and length-4
 * butterflies. It then calls Stage for each half-length 4 .. N / 2, swapping the buffers between
 * stages, and copies the last output to dst.
 */
#include "engine/hartley.h"

#include "engine/vector_clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vx {

thartly::thartly(int n) { SetSize(n); }

void thartly::SetSize(int n)
{
    // Everything is emptied first, so a size below 4 or a rejected size leaves Size 0 with no
    // tables, and Transform then returns at once.
    SinTable.clear();
    CosTable.clear();
    BitReverse.clear();
    Powers.clear();
    StageSin.clear();
    StageCos.clear();
    WorkA.clear();
    WorkB.clear();
    Size = QuarterSize = Log2Size = 0;
    if (n < 4)
        return;
    if (n > kMaxSize || !std::has_single_bit(unsigned(n)))
        throw std::invalid_argument("thartly: size must be a power of two from 4 to 32768");

    Size = n;
    QuarterSize = n / 4;
    Log2Size = std::countr_zero(unsigned(n));

    SinTable.resize(QuarterSize);
    CosTable.resize(QuarterSize);
    const float step = float(2 * std::numbers::pi / n);
    float angle = step;
    for (int j = 0; j < QuarterSize; ++j) {
        SinTable[j] = float(std::sin(double(angle)));
        CosTable[j] = float(std::cos(double(angle)));
        angle += step;
    }

    Powers.resize(Log2Size + 1);
    Powers[0] = 1;
    for (int i = 1; i <= Log2Size; ++i)
        Powers[i] = std::uint16_t(Powers[i - 1] * 2);

    // Count up in reversed bit order: clear the set bits from the top, then set the first clear one.
    BitReverse.resize(n);
    // Example for N 8: 0, 4, 2, 6, 1, 5, 3, 7.
    BitReverse[0] = 0;
    for (int i = 1; i < n; ++i) {
        unsigned r = BitReverse[i - 1];
        unsigned bit = unsigned(n) >> 1;
        while (r & bit) {
            r &= ~bit;
            bit >>= 1;
        }
        BitReverse[i] = std::uint16_t(r | bit);
    }

    // Stage h takes entries j * (N / (2h)) - 1 for j = 1 .. h / 2; 4 + 8 + ... + N / 4 < N / 2 in all.
    StageSin.assign(std::size_t(n / 2), 0.0f);
    StageCos.assign(std::size_t(n / 2), 0.0f);
    // Entry j * b - 1 is the angle j * pi / h, and each stage's h / 2 entries follow the previous
    // stage's. For N 16, stage 4 fills 0..1 with pi/4 and pi/2, and stage 8 fills 2..5 with pi/8
    // .. pi/2.
    for (int h = 4; h <= n / 2; h *= 2) {
        const int b = n / (2 * h);
        for (int j = 1; j <= h / 2; ++j) {
            StageSin[std::size_t(h / 2 - 2 + j - 1)] = SinTable[j * b - 1];
            StageCos[std::size_t(h / 2 - 2 + j - 1)] = CosTable[j * b - 1];
        }
    }

    WorkA.assign(n, 0.0f);
    WorkB.assign(n, 0.0f);
}

VX_VECTOR_CLONES
void thartly::Stage(const float* in, float* out, int h) const
{
    using simd::F8;
    using Lanes = int __attribute__((vector_size(32)));
    const Lanes reversed{7, 6, 5, 4, 3, 2, 1, 0};
    const int n = Size;
    const float* cosines = StageCos.data() + (h / 2 - 2); // entry j at j - 1
    const float* sines = StageSin.data() + (h / 2 - 2);
    // Each block of 2h values joins two halves already transformed at half-length h; j 0 needs no
    // angle.
    for (int i = 0; i < n; i += 2 * h) {
        out[i] = in[i] + in[i + h];
        out[i + h] = in[i] - in[i + h];
        // j and h - j pair distinct samples below h / 2: eight pairs at a time, the h - j side
        // read and written in reverse.
        int j = 1;
        for (; j + 8 <= h / 2; j += 8) {
            const int g = i + j;
            const int f = i + h - j - 7; // the lowest of the eight
            const F8 co = simd::LoadF8(cosines + j - 1);
            const F8 si = simd::LoadF8(sines + j - 1);
            // Reversing the eight values loaded from f lines lane k up with index h - (j + k), the
            // partner of lane k on the g side; the stores reverse them back.
            const F8 p = __builtin_shuffle(simd::LoadF8(in + h + f), reversed);
            const F8 q = simd::LoadF8(in + h + g);
            const F8 v = p * si + q * co;
            const F8 u = p * co - q * si;
            const F8 ing = simd::LoadF8(in + g);
            const F8 inf = __builtin_shuffle(simd::LoadF8(in + f), reversed);
            simd::StoreF8(out + g, ing + v);
            simd::StoreF8(out + g + h, ing - v);
            simd::StoreF8(out + f, __builtin_shuffle(F8(inf - u), reversed));
            simd::StoreF8(out + h + f, __builtin_shuffle(F8(inf + u), reversed));
        }
        // The tail takes the remaining j, including j = h / 2, where g and f are the same index.
        for (; j <= h / 2; ++j) {
            const int g = i + j;
            const int f = i + h - j;
            const float co = cosines[j - 1];
            const float si = sines[j - 1];
            const float p = in[h + f];
            const float q = in[h + g];
            const float v = p * si + q * co;
            const float u = p * co - q * si;
            out[g] = in[g] + v;
            out[g + h] = in[g] - v;
            out[f] = in[f] - u;
            out[h + f] = in[f] + u;
        }
    }
}

void thartly::Transform(std::span<const float> src, std::span<float> dst)
{
    const int n = Size;
    if (n == 0)
        return;
    if (src.size() < std::size_t(n) || dst.size() < std::size_t(n))
        throw std::invalid_argument("thartly: arrays shorter than the transform size");

    float* a = WorkA.data();
    float* b = WorkB.data();
    // All of src is read into WorkA before dst is written, which is what allows src and dst to
    // overlap.
    for (int i = 0; i < n; ++i)
        a[BitReverse[i]] = src[i];

    // The length-2 and length-4 butterflies use only angles that are multiples of pi / 2, so they
    // need no tables.
    for (int j = 0; j < n; j += 2) {
        b[j] = a[j] + a[j + 1];
        b[j + 1] = a[j] - a[j + 1];
    }
    for (int k = 0; k < n; k += 4) {
        a[k] = b[k] + b[k + 2];
        a[k + 2] = b[k] - b[k + 2];
        a[k + 1] = b[k + 1] + b[k + 3];
        a[k + 3] = b[k + 1] - b[k + 3];
    }

    float* in = a;
    float* out = b;
    // Swapping after each stage keeps `in` on the latest output. For N 4 the loop does not run,
    // and `a` already holds the result.
    for (int h = 4; h <= n / 2; h *= 2) {
        Stage(in, out, h);
        std::swap(in, out);
    }
    std::copy(in, in + n, dst.begin());
}

} // namespace vx
