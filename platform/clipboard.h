#pragma once
// The system clipboard for wave data: a wave image (the 44-byte header and the samples) under the
// MIME type audio/wav, and a notification after every change of the clipboard, which keeps the
// Paste command in step with it. Linking this part of the platform puts the system clipboard
// behind plat::Clipboard (platform/wave_clipboard.h) before main() runs. Needs a
// QGuiApplication; user-interface thread only.

#include "platform/wave_clipboard.h"

#include <functional>
#include <memory>

namespace plat {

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
