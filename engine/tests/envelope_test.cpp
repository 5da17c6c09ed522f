#include "engine/envelope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vx;

TEST(EnvelopeBlockBytes, IsThreeMillisecondsOrNothingForUnusableFormats)
{
    struct Case {
        std::uint32_t avg;
        std::uint16_t align;
        SampleIndex expected;
    };
    const Case cases[] = {
        {8000, 1, 24},        {16000, 2, 48}, {17000, 2, 51}, {88200, 2, 264}, {0, 2, 0}, // would divide by zero
        {400, 2, 0}, // one byte per block: smaller than a sample
        {666, 1, 1}, // one 8-bit sample per block is still a block
        {0xFFFFFFFF, 2, 0}, // absurd
        {21845000, 2, 65535}, // the largest block
        {21845334, 2, 0},     {16000, 0, 0}, // no frame size
        {32000, 4, 0}, // not a mono 8- or 16-bit frame
    };
    for (const Case& c : cases) {
        TPcmWaveFormat f = MakePcmFormat(8000, 1);
        f.AvgBytesPerSec = c.avg;
        f.BlockAlign = c.align;
        EXPECT_EQ(EnvelopeBlockBytes(f), c.expected) << c.avg << "/" << c.align;
    }
}

TEST(ScanEnvelopeBlock, TakesTheSamplesStartingInTheBlockAndNothingPastTheData)
{
    // 16-bit, 5-byte blocks: block 0 holds samples starting at bytes 0, 2, 4; block 1 at 6, 8.
    const std::vector<std::int16_t> s{-5, 7, 3, -9, 11, 100};
    std::vector<std::uint8_t> bytes(s.size() * 2);
    std::memcpy(bytes.data(), s.data(), bytes.size());
    EnvelopeEntry e;
    ASSERT_TRUE(ScanEnvelopeBlock(bytes.data(), 12, 2, 5, 0, e));
    EXPECT_EQ(e, (EnvelopeEntry{-5, 7}));
    ASSERT_TRUE(ScanEnvelopeBlock(bytes.data(), 12, 2, 5, 1, e));
    EXPECT_EQ(e, (EnvelopeEntry{-9, 11}));
    // Data of 11 bytes: the sample at byte 10 is not whole, so block 2 has nothing.
    EnvelopeEntry untouched{1, 2};
    EXPECT_FALSE(ScanEnvelopeBlock(bytes.data(), 11, 2, 5, 2, untouched));
    EXPECT_EQ(untouched, (EnvelopeEntry{1, 2}));
    EXPECT_FALSE(ScanEnvelopeBlock(bytes.data(), 12, 2, 5, 3, e)) << "a block starting at the end";
}

TEST(ScanEnvelopeBlock, ComparesEightBitSamplesUnsignedAndSixteenBitSigned)
{
    std::vector<std::uint8_t> eight(100, 128);
    eight[3] = 250;
    eight[97] = 2;
    EnvelopeEntry e;
    ASSERT_TRUE(ScanEnvelopeBlock(eight.data(), 100, 1, 100, 0, e));
    EXPECT_EQ(e, (EnvelopeEntry{2, 250}));

    std::vector<std::int16_t> sixteen(100, 0);
    sixteen[40] = -32768;
    sixteen[41] = 32767;
    ASSERT_TRUE(ScanEnvelopeBlock(reinterpret_cast<std::uint8_t*>(sixteen.data()), 200, 2, 200, 0, e));
    EXPECT_EQ(e, (EnvelopeEntry{-32768, 32767}));
}

TEST(EnvelopeTable, ResizeKeepsTheEntries)
{
    EnvelopeTable t;
    t.resize(3);
    t.set(2, {-4, 9});
    t.resize(10);
    EXPECT_EQ(t.size(), 10);
    EXPECT_EQ(t.get(2), (EnvelopeEntry{-4, 9}));
    EXPECT_EQ(t.get(9), (EnvelopeEntry{0, 0}));
}
