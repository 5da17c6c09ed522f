#pragma once
// The common base of all speech documents: a read-only byte stream over the play range of a
// mono PCM recording, with the selection and the play range in frames.

#include "engine/wave_format.h"
#include "engine/window_index_set.h"
#include "platform/stream.h"

#include <algorithm>
#include <cstdint>

namespace vx {

class IDocumentWindow;

class tSpeechBlock : public plat::Stream {
public:
    SampleIndex Position = 0; // bytes from the start of the play range
    TPcmWaveFormat* Format = nullptr;
    std::uint8_t* Data = nullptr;
    SampleIndex DataSize = 0;
    SampleIndex FrameCount = 0;
    SampleIndex PlayStart = 0;
    SampleIndex PlayLength = 0;
    SampleIndex SelStart = 0;
    SampleIndex SelLength = 0;
    IDocumentWindow* Owner = nullptr;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;

    virtual void SetSelLength(SampleIndex value) = 0;
    virtual void Save() = 0;
    virtual void Play(bool looped);
    virtual std::uint8_t NextLockingView(TWindowIndexSet& visited) = 0;

    void SetDataSize(SampleIndex bytes);
    // Stops the program's player first: the range must not change under a playback.
    void SetPlayRange(SampleIndex start, SampleIndex length);
    bool SameFormat(const TPcmWaveFormat& format) const;

    SampleIndex blockAlign() const { return Format ? Format->BlockAlign : 0; }
    SampleIndex streamSize() const { return blockAlign() * PlayLength; }
    // Bytes from Data on that hold samples the stream may read: the data, unless a document
    // keeps more in its buffer for the playback at hand.
    virtual SampleIndex ReadableBytes() const { return std::min(DataSize, FrameCount * blockAlign()); }
};

} // namespace vx
