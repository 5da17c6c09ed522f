/*
 * Implements the base speech document's byte stream over its play range and a single program-wide
 * player. Read copies from Data starting PlayStart frames in, bounded by both the play length and
 * ReadableBytes. Seek keeps Position inside the play range. SetPlayRange stops the shared player
 * before changing the range and rewinds. Play hands the document to whichever player
 * SetProgramPlayer installed, or does nothing if none is set.
 */
#include "engine/speech_block.h"

#include "engine/player_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vx {

namespace {
IPlayer* programPlayer = nullptr;
}

IPlayer* ProgramPlayer() { return programPlayer; }
// Returns the previous player so a caller can put it back.
IPlayer* SetProgramPlayer(IPlayer* player) { return std::exchange(programPlayer, player); }

void StopProgramPlayer()
{
    if (programPlayer)
        programPlayer->Stop();
}

std::int64_t tSpeechBlock::Read(void* buffer, std::int64_t count)
{
    // A play range may reach past the data (the visible range of a view wider than the file):
    // the stream ends with the data.
    if (PlayStart < 0)
        return 0;
    // Example: ReadableBytes 1000, PlayStart 100 frames, blockAlign 2 gives afterStart 800, so at
    // most 800 bytes are read even if the play range is longer.
    const SampleIndex afterStart = ReadableBytes() - PlayStart * blockAlign();
    const SampleIndex size = std::min(streamSize(), std::max<SampleIndex>(afterStart, 0));
    // A position set from outside the range reads nothing and is left alone.
    if (count <= 0 || Position < 0 || Position >= size)
        return 0;
    count = std::min<std::int64_t>(count, size - Position);
    std::memcpy(buffer, Data + blockAlign() * PlayStart + Position, static_cast<std::size_t>(count));
    Position += count;
    return count;
}

std::int64_t tSpeechBlock::Write(const void*, std::int64_t) { return 0; }

std::int64_t tSpeechBlock::Seek(std::int64_t offset, std::uint16_t origin)
{
    const SampleIndex size = streamSize();
    SampleIndex target;
    switch (origin) {
    case plat::FromBeginning:
        target = offset;
        break;
    case plat::FromCurrent:
        target = Position + offset;
        break;
    case plat::FromEnd:
        target = offset + size;
        break;
    default:
        return Position;
    }
    // A target past either end lands on 0 or the stream size.
    Position = std::clamp<SampleIndex>(target, 0, size);
    return Position;
}

void tSpeechBlock::Play(bool looped)
{
    if (IPlayer* player = ProgramPlayer())
        player->Play(this, looped, false, true);
}

void tSpeechBlock::SetDataSize(SampleIndex bytes)
{
    DataSize = bytes;
    const SampleIndex align = blockAlign();
    // Without a format FrameCount stays 0, which avoids dividing by zero.
    FrameCount = align > 0 ? bytes / align : 0;
}

void tSpeechBlock::SetPlayRange(SampleIndex start, SampleIndex length)
{
    StopProgramPlayer();
    Position = 0;
    PlayStart = start;
    PlayLength = length;
}

bool tSpeechBlock::SameFormat(const TPcmWaveFormat& format) const
{
    return Format != nullptr && vx::SameFormat(*Format, format);
}

} // namespace vx
