#pragma once
// thartly: the fast Hartley transform of a fixed power-of-two size that every spectrum of the
// engine goes through. Tables and work buffers are built once per size; a transform allocates
// nothing. One object is used by one thread at a time.

#include <cstdint>
#include <span>
#include <vector>

namespace vx {

class thartly {
public:
    // Quarter-turn tables: entry j is sin/cos((j + 1) * 2pi / N), the angle accumulated in single
    // precision entry by entry.
    std::vector<float> SinTable;
    std::vector<float> CosTable;
    std::vector<std::uint16_t> BitReverse;
    std::vector<std::uint16_t> Powers; // 1, 2, 4, ..., N
    // The same entries gathered per stage: for the stage of half-length h (4, 8, ..., N / 2),
    // entries j = 1 .. h / 2 of that stage's angles from offset h / 2 - 2 on, so that a stage
    // reads them in a row.
    std::vector<float> StageSin;
    std::vector<float> StageCos;
    std::vector<float> WorkA;
    std::vector<float> WorkB;
    int Size = 0;
    int QuarterSize = 0;
    int Log2Size = 0;

    // Sizes the transform supports: powers of two from 4 to this (BitReverse holds u16 entries).
    static constexpr int kMaxSize = 32768;

    explicit thartly(int n);

    // N below 4 leaves the object without tables and with size 0; any other N must be a power of
    // two up to kMaxSize (std::invalid_argument otherwise).
    void SetSize(int n);

    // The unnormalised discrete Hartley transform of Size values:
    // dst[k] = sum over m of src[m] * (cos(2 pi m k / N) + sin(2 pi m k / N)).
    // src and dst may be the same or overlapping: all of src is read before dst is written.
    void Transform(std::span<const float> src, std::span<float> dst);

private:
    void Stage(const float* in, float* out, int h) const;
};

} // namespace vx
