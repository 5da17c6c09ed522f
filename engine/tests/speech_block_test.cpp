/*
 * Exercises tSpeechBlock as a byte stream over a play range of 16-bit stereo frames, using an
 * in-memory block and a player that records its calls. The play range selects the bytes that Seek,
 * Read and size work on. Seek clamps the position to that range, and Read copies no further than
 * its end or the end of the data. SetPlayRange stops the program's player and rewinds the position
 * to 0. Play then passes the block itself to that player.
 */
#include "engine/player_link.h"
#include "engine/speech_block.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// The smallest concrete document: 16-bit frames held in a vector.
class VectorBlock : public vx::tSpeechBlock {
public:
    explicit VectorBlock(int frames) : format_(vx::MakePcmFormat(8000, 2)), samples_(std::size_t(frames) * 2)
    {
        // Each byte holds its own offset, so a read's first byte shows where it started: a range
        // from frame 10 begins at byte 20.
        std::iota(samples_.begin(), samples_.end(), std::uint8_t(0));
        // Format and Data point into this object's own members.
        Format = &format_;
        Data = samples_.data();
        SetDataSize(SampleIndexOf(samples_.size()));
        PlayLength = FrameCount;
    }
    void SetSelLength(vx::SampleIndex v) override { SelLength = v; }
    void Save() override {}
    std::uint8_t NextLockingView(vx::TWindowIndexSet& visited) override
    {
        // Marks kNoWindow as visited and returns it, so a caller walking views finds none.
        visited.set(vx::kNoWindow);
        return vx::kNoWindow;
    }

private:
    static vx::SampleIndex SampleIndexOf(std::size_t n) { return vx::SampleIndex(n); }
    vx::TPcmWaveFormat format_;
    std::vector<std::uint8_t> samples_;
};

class RecordingPlayer : public vx::IPlayer {
public:
    void Stop() override { ++stops; }
    void Play(plat::Stream* s, bool looped, bool copy, bool stopAtEnd) override
    {
        played = s;
        // Kept in parameter order so one vector comparison checks all three flags.
        args = {looped, copy, stopAtEnd};
    }
    int stops = 0;
    plat::Stream* played = nullptr;
    std::vector<bool> args;
};

TEST(SpeechBlock, SeekClampsToTheStream)
{
    VectorBlock b(50);
    b.SetPlayRange(10, 20); // 40 bytes
    EXPECT_EQ(b.size(), 40);
    EXPECT_EQ(b.Seek(10, plat::FromEnd), 40);
    EXPECT_EQ(b.Seek(-5, plat::FromBeginning), 0);
    EXPECT_EQ(b.Seek(7, plat::FromBeginning), 7);
    EXPECT_EQ(b.Seek(3, plat::FromCurrent), 10);
    EXPECT_EQ(b.Seek(99, 3), 10) << "an unknown origin leaves the position alone";
}

TEST(SpeechBlock, ReadCopiesThePlayRangeAndStopsAtItsEnd)
{
    VectorBlock b(50);
    b.SetPlayRange(10, 20);
    std::uint8_t out[64] = {};
    b.Seek(36, plat::FromBeginning);
    // Position 36 of 40 leaves 4 bytes, and the range starts at byte 20, so the first byte is 56.
    EXPECT_EQ(b.Read(out, 10), 4);
    EXPECT_EQ(out[0], 20 + 36);
    EXPECT_EQ(b.Position, 40);
    EXPECT_EQ(b.Read(out, 10), 0);

    b.Position = 55; // set past the end by a caller: nothing read, nothing moved
    EXPECT_EQ(b.Read(out, 10), 0);
    EXPECT_EQ(b.Position, 55);
    b.Position = -3;
    EXPECT_EQ(b.Read(out, 10), 0);
    EXPECT_EQ(b.Position, -3);
}

TEST(SpeechBlock, APlayRangePastTheDataEndsWithTheData)
{
    // The visible range of a view that shows the whole file reaches past its last frame.
    VectorBlock b(50);
    // Frames 40 to 69 are asked for, but the data ends at frame 50: 10 frames, 20 bytes from byte
    // 80.
    b.SetPlayRange(40, 30);
    std::uint8_t out[128] = {};
    EXPECT_EQ(b.Read(out, 128), 20);
    EXPECT_EQ(out[0], 80);
    EXPECT_EQ(out[19], 99);
    EXPECT_EQ(b.Read(out, 128), 0);
    b.SetPlayRange(60, 10);
    EXPECT_EQ(b.Read(out, 128), 0);
}

TEST(SpeechBlock, IsReadOnly)
{
    VectorBlock b(4);
    const std::uint8_t in[2] = {9, 9};
    EXPECT_EQ(b.Write(in, 2), 0);
    std::uint8_t out[2];
    EXPECT_EQ(b.Read(out, 2), 2);
    EXPECT_EQ(out[0], 0);
}

TEST(SpeechBlock, PlayRangeStopsThePlayerAndPlayHandsItselfOver)
{
    RecordingPlayer player;
    const vx::ScopedProgramPlayer link(&player);
    VectorBlock b(8);
    b.Position = 6;
    b.SetPlayRange(2, 3);
    EXPECT_EQ(player.stops, 1);
    EXPECT_EQ(b.Position, 0);
    b.Play(true);
    EXPECT_EQ(player.played, &b);
    EXPECT_EQ(player.args, (std::vector<bool>{true, false, true}));
}

TEST(SpeechBlock, SetDataSizeCountsWholeFrames)
{
    VectorBlock b(4);
    b.SetDataSize(7);
    // Seven bytes at two bytes a frame make 3 whole frames; the odd byte is dropped.
    EXPECT_EQ(b.FrameCount, 3);
}

} // namespace
