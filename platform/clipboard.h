#pragma once
// The system clipboard for wave data: a wave image (the 44-byte header and the samples) under the
// MIME type audio/wav, and a notification after every change of the clipboard, which keeps the
// Paste command in step with it. What is read back is untrusted bytes: the reader of wave images
// bounds and parses them. Needs a QGuiApplication; user-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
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

// Calls its handler on the user-interface thread after every change of the clipboard, from
// construction until destruction.
class ClipboardWatch {
public:
    explicit ClipboardWatch(std::function<void()> changed);
    ~ClipboardWatch();
    ClipboardWatch(const ClipboardWatch&) = delete;
    ClipboardWatch& operator=(const ClipboardWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
