/*
 * Forwards each Clipboard call to the backend held in an atomic pointer, answering false or
 * nothing while no backend is installed.
 */
#include "platform/wave_clipboard.h"

#include <atomic>

namespace plat {

namespace {
// Constant-initialised, so a backend installed by a static initializer is never overwritten.
std::atomic<ClipboardBackend*> installed{nullptr};
} // namespace

void setClipboardBackend(ClipboardBackend* backend) { installed.store(backend); }

bool Clipboard::setWaveImage(const std::uint8_t* image, std::int64_t size)
{
    // Loaded once into a local, so the null check and the call use the same backend even if
    // another thread swaps it in between.
    ClipboardBackend* backend = installed.load();
    return backend != nullptr && backend->setWaveImage(image, size);
}

bool Clipboard::hasWaveImage()
{
    ClipboardBackend* backend = installed.load();
    return backend != nullptr && backend->hasWaveImage();
}

std::optional<std::vector<std::uint8_t>> Clipboard::waveImage(std::int64_t maxBytes)
{
    ClipboardBackend* backend = installed.load();
    if (backend == nullptr)
        return std::nullopt;
    return backend->waveImage(maxBytes);
}

} // namespace plat
