#pragma once
// The clipboard's wave data as code without a screen sees it: a wave image (the 44-byte header
// and the samples) under the MIME type audio/wav. The calls go to the system clipboard that the
// platform's GUI part (platform/clipboard.h) puts behind them in every program linking it;
// without it there is no clipboard. What is read back is untrusted bytes: the reader of wave
// images bounds and parses them. User-interface thread only.

#include <cstdint>
#include <optional>
#include <vector>

namespace plat {

inline constexpr const char* kWaveMimeType = "audio/wav";

class Clipboard {
public:
    // Puts the image on the clipboard under audio/wav; data of other formats stays. False when
    // there is no clipboard.
    static bool setWaveImage(const std::uint8_t* image, std::int64_t size);
    // Whether the clipboard holds audio/wav data.
    static bool hasWaveImage();
    // A copy of the audio/wav data; nothing when there is none, no clipboard, or it is larger
    // than maxBytes.
    static std::optional<std::vector<std::uint8_t>> waveImage(std::int64_t maxBytes);
};

// What stands behind Clipboard's calls.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    virtual bool setWaveImage(const std::uint8_t* image, std::int64_t size) = 0;
    virtual bool hasWaveImage() = 0;
    virtual std::optional<std::vector<std::uint8_t>> waveImage(std::int64_t maxBytes) = 0;
};

// nullptr: no clipboard. The backend must outlive its use.
void setClipboardBackend(ClipboardBackend* backend);

} // namespace plat
