/*
 * Tests TFileSpeechEdit2 as a mono recording buffer. NewFormat gives one second of silence plus a
 * 44-byte RIFF header, and Format points into that header. WriteFrames copies whole frames only
 * and lengthens the buffer when a write runs past its end. SaveToWaveFile writes the header and
 * the samples; when it cannot write, it throws plat::FileStreamError and leaves the buffer and the
 * file as they were; over a longer file it leaves just the recording. Seconds convert to frames
 * with clamping to the int32 range.
 */
#include "recording/recording_buffer.h"

#include "platform/tests/without_file_override.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads four bytes at `off` in host byte order; memcpy needs no alignment of the offset. The
// caller must keep off + 4 within the vector.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t off)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

// The whole file as bytes; a file that cannot be opened reads as an empty vector.
std::vector<std::uint8_t> readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One mono format: sample rate, bits per sample, the byte value of silence, the data bytes of one
// second and the expected block align.
struct FormatCase {
    std::uint16_t rate, bits;
    std::uint8_t silence;
    std::uint32_t bytes, blockAlign;
};

TEST(RecordingBuffer, NewFormatIsOneSecondOfSilenceWithItsHeader)
{
    // 8-bit at 8000 Hz is silence 128, 8000 bytes, align 1; 16-bit at 44100 Hz is silence 0, 44100
    // * 2 = 88200 bytes, align 2.
    for (const FormatCase c : {FormatCase{8000, 8, 128, 8000, 1}, FormatCase{44100, 16, 0, 88200, 2}}) {
        // Labels any failure inside the loop with the case's rate.
        SCOPED_TRACE(c.rate);
        vx::TFileSpeechEdit2 buf;
        buf.NewFormat(1, c.rate, c.bits);
        ASSERT_TRUE(buf.Initialized);
        ASSERT_EQ(buf.bytes().size(), c.bytes);
        EXPECT_TRUE(std::all_of(buf.bytes().begin(), buf.bytes().end(), [&](auto b) { return b == c.silence; }));
        const auto& h = buf.HeaderStream.bytes();
        ASSERT_EQ(h.size(), 44u);
        EXPECT_EQ(0, std::memcmp(h.data(), "RIFF", 4));
        // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 header bytes plus the
        // data, e.g. 8000 + 36 = 8036.
        EXPECT_EQ(u32At(h, 4), c.bytes + 36);
        // The data chunk's size field sits at offset 40 and holds the sample bytes alone.
        EXPECT_EQ(u32At(h, 40), c.bytes);
        ASSERT_NE(buf.Format, nullptr);
        EXPECT_EQ(buf.Format->BlockAlign, c.blockAlign);
        EXPECT_EQ(buf.Format->AvgBytesPerSec, c.rate * c.blockAlign);
        // Format is no copy but a view of the header at offset 20: 12 bytes of RIFF/WAVE, then the
        // 8-byte "fmt " chunk head.
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(buf.Format), h.data() + 20);
    }
}

// Once initialized, a second NewFormat is ignored: rate and length stay those of the first call.
TEST(RecordingBuffer, SecondNewFormatChangesNothing)
{
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 8000, 8);
    buf.NewFormat(1, 22050, 16);
    EXPECT_EQ(buf.Format->SamplesPerSec, 8000u);
    EXPECT_EQ(buf.bytes().size(), 8000u);
}

// 11025 Hz, 16 bits: 1102 frames are 2204 bytes.
TEST(RecordingBuffer, WriteFramesOverwritesAndGrows)
{
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 11025, 16);
    std::vector<std::uint8_t> block(1102 * 2, 0x5A);
    // Writing inside the buffer returns the frames written and leaves the length at 11025 frames.
    EXPECT_EQ(buf.WriteFrames(0, block.data(), std::int64_t(block.size())), 1102);
    EXPECT_EQ(buf.GetFrameCount(), 11025);
    // Byte 2203 is the last one written; byte 2204 is still silence.
    EXPECT_EQ(buf.bytes()[1102 * 2 - 1], 0x5A);
    EXPECT_EQ(buf.bytes()[1102 * 2], 0);

    // 11000 + 1102 = 12102 frames, so the buffer grows by 1077 frames and ends with the block's
    // bytes.
    EXPECT_EQ(buf.WriteFrames(11000, block.data(), std::int64_t(block.size())), 1102);
    EXPECT_EQ(buf.GetFrameCount(), 12102);
    EXPECT_EQ(buf.bytes().back(), 0x5A);
}

// At 16 bits mono one frame is two bytes.
TEST(RecordingBuffer, WriteFramesTakesWholeFramesOnly)
{
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 8000, 16);
    const std::uint8_t bytes[3] = {1, 2, 3};
    // One byte is less than a frame: nothing is written and the call returns 0.
    EXPECT_EQ(buf.WriteFrames(0, bytes, 1), 0);
    EXPECT_EQ(buf.bytes()[0], 0);
    // Three bytes make one whole frame (bytes 1 and 2); the third is dropped.
    EXPECT_EQ(buf.WriteFrames(0, bytes, 3), 1);
    EXPECT_EQ(buf.bytes()[1], 2);
    EXPECT_EQ(buf.bytes()[2], 0) << "the half frame is not copied";
}

TEST(RecordingBuffer, SavedFileHasHeaderAndSamples)
{
    // The process id in the folder name keeps concurrent runs apart.
    const fs::path dir = fs::temp_directory_path() / ("vx_rec_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 8000, 8);
    const std::uint8_t tone[4] = {10, 20, 30, 40};
    // Four 8-bit frames at 7998 run two frames past 8000, so the buffer becomes 8002 frames.
    buf.WriteFrames(7998, tone, 4);
    buf.SaveToWaveFile((dir / "Untitled1.wav").string());
    const auto file = readFile(dir / "Untitled1.wav");
    ASSERT_EQ(file.size(), 44u + 8002u);
    EXPECT_EQ(u32At(file, 4), 36u + 8002u);
    EXPECT_EQ(u32At(file, 40), 8002u);
    EXPECT_EQ(file.back(), 40);
    fs::remove_all(dir);
}

TEST(RecordingBuffer, SaveToUncreatablePathRaisesAndKeepsTheBuffer)
{
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 8000, 8);
    // A copy of the samples, to show the failed save changed nothing.
    const auto before = buf.bytes();
    // The parent folders do not exist, so the file cannot be created.
    EXPECT_THROW(buf.SaveToWaveFile("/nonexistent-folder/x/Untitled1.wav"), plat::FileStreamError);
    EXPECT_EQ(buf.bytes(), before);
    EXPECT_EQ(buf.HeaderStream.bytes().size(), 44u);
}

TEST(RecordingBuffer, FrameAndSecondConversions)
{
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 11025, 8);
    // 0.5 s is 5512.5 frames and gives 5512; -0.5 s gives -5512.
    EXPECT_EQ(buf.SecondsToFrames(0.5), 5512);
    EXPECT_DOUBLE_EQ(buf.FramesToSeconds(11025), 1.0);
    EXPECT_EQ(buf.SecondsToFrames(-0.5), -5512);
    // 1e9 s is about 1.1e13 frames; the result is the int32 limit and does not wrap.
    EXPECT_EQ(buf.SecondsToFrames(1e9), INT32_MAX) << "clamped, not wrapped";
    EXPECT_EQ(buf.SecondsToFrames(-1e9), INT32_MIN);
}

} // namespace

#include "platform/open_file_registry.h"

namespace {

TEST(RecordingBuffer, SaveOntoAFileHeldOpenByADocumentIsRefused)
{
    // A new file with known contents that the save must not touch while it is held.
    const fs::path path = fs::temp_directory_path() / ("vx_rec_open_" + std::to_string(::getpid()) + ".wav");
    {
        // The stream is a temporary, so the file is closed again before plat::File opens it.
        std::ofstream(path, std::ios::binary) << "original";
    }
    // The file is held read-write and shared for reading only, as a document holds it.
    plat::File held =
        plat::File::open(path.string(), plat::AccessReadWrite, plat::ShareRead, plat::Disposition::OpenExisting);
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 8000, 8);
    EXPECT_THROW(buf.SaveToWaveFile(path.string()), plat::FileStreamError);
    // The refused save left the old contents in place.
    const auto bytes = readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "original");
    held.close();
    // Once the hold is released the same save succeeds: 44 + 8000 bytes.
    buf.SaveToWaveFile(path.string());
    EXPECT_EQ(readFile(path).size(), 44u + 8000u);
    fs::remove(path);
}

} // namespace

namespace {

// A folder that takes no new files: the recording is written over the old file in place, and
// the file must end where the recording ends, not keep the old file's tail.
TEST(RecordingBuffer, SavedOverALongerFileInPlaceTheFileIsJustTheRecording)
{
    // A private folder whose permissions the test can drop.
    const fs::path dir = fs::temp_directory_path() / ("vx_rec_ro_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "take.wav";
    // An old file of 20000 bytes, longer than the recording will be.
    std::ofstream(path, std::ios::binary) << std::string(20000, 'o');
    // Read and search only: no file can be made in the folder, but the existing file stays
    // writable.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    vx::TFileSpeechEdit2 buf;
    buf.NewFormat(1, 8000, 8);
    {
        // The save runs inside this object's scope, which ends right after it.
        vxtest::WithoutFileOverride user;
        buf.SaveToWaveFile(path.string());
    }
    const auto file = readFile(path);
    // 8044 bytes, not 20000: the old file's tail is gone.
    EXPECT_EQ(file.size(), 44u + 8000u);
    // The RIFF size plus its 8 head bytes matches the file's real length.
    EXPECT_EQ(u32At(file, 4) + 8u, file.size());
    // Write permission back, so remove_all can delete the folder.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
}

} // namespace
