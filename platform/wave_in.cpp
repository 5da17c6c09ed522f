/*
 * Records audio from an SDL capture device into headers the owner queues, and posts each filled
 * header to the owner's message window. open opens the device paused and posts kMsgOpen; start
 * unpauses it; SDL's thread then calls capture through sdlCallback, which copies bytes into the
 * front header under mutex_ and posts it once full. reset pauses the device and hands back every
 * header still queued; close closes the device outside the lock and posts kMsgClose. While
 * holdInput is set, capture waits on queued_ for a header, and addBuffer, reset and close notify
 * queued_ so that it looks again.
 */
#include "platform/wave_in.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace plat {

namespace {
// Process-wide and read by every capture without mutex_, hence atomic.
std::atomic<bool> holdInput{false};
} // namespace

void WaveIn::holdInputWithoutBuffers(bool hold) { holdInput = hold; }

WaveIn::~WaveIn()
{
    if (isOpen()) {
        // reset comes first because close is refused while headers are queued, and reset empties
        // the queue.
        reset();
        close();
    }
}

unsigned WaveIn::deviceCount() { return sdlDeviceCount(true); }

WaveResult WaveIn::open(std::uint32_t deviceId, const WaveFormatEx& format, MessageWindow* window)
{
    // Cleared before any check, so deviceName and refusal describe this attempt even when it is
    // refused.
    opened_ = {};
    if (isOpen())
        return WaveErrAllocated;
    if (window == nullptr)
        return WaveErrInvalidParam;
    std::uint32_t dev = 0;
    // About 10 ms per callback, a tenth of the buffers the recorder queues.
    if (const WaveResult r = openSdlDevice(deviceId, format, true, 100, &WaveIn::sdlCallback, this, dev, &opened_);
        r != WaveOk)
        return r;

    std::lock_guard lock(mutex_);
    sdlDevice_ = dev;
    window_ = window;
    // Every later message carries this generation, so a window that has moved on drops them.
    generation_ = window->generation();
    started_ = false;
    queue_.clear();
    post(kMsgOpen, nullptr);
    return WaveOk;
}

WaveResult WaveIn::prepare(WaveHeader* header)
{
    std::lock_guard lock(mutex_);
    return prepareLocked(header, true);
}

WaveResult WaveIn::addBuffer(WaveHeader* header)
{
    std::lock_guard lock(mutex_);
    const WaveResult r = enqueueLocked(header);
    if (r == WaveOk) {
        // Zeroed under the same lock as the enqueue, because capture appends at bytesRecorded and
        // could otherwise see a stale count.
        header->bytesRecorded = 0;
        queued_.notify_all();
    }
    return r;
}

WaveResult WaveIn::start()
{
    SDL_AudioDeviceID dev;
    {
        std::lock_guard lock(mutex_);
        if (sdlDevice_ == 0)
            return WaveErrInvalidHandle;
        dev = sdlDevice_;
        // Set before unpausing, or the first callbacks would return at the started_ check and drop
        // their data.
        started_ = true;
    }
    // Outside our lock: SDL takes the device lock, under which its thread calls into capture().
    SDL_PauseAudioDevice(dev, 0);
    return WaveOk;
}

WaveResult WaveIn::reset()
{
    SDL_AudioDeviceID dev;
    {
        std::lock_guard lock(mutex_);
        if (sdlDevice_ == 0)
            return WaveErrInvalidHandle;
        dev = sdlDevice_;
        // Set before pausing and notified at once: a capture held waiting for a header would
        // otherwise keep SDL's thread in the callback, and the pause would wait for it.
        releasing_ = true;
    }
    queued_.notify_all();
    // Once this returns, SDL hands no more captured data to the callback.
    SDL_PauseAudioDevice(dev, 1);
    std::lock_guard lock(mutex_);
    releasing_ = false;
    started_ = false;
    for (WaveHeader* h : queue_) {
        // The header being filled keeps its bytesRecorded; the others go back with 0.
        h->flags = (h->flags.load() & ~std::uint32_t(HeaderInQueue)) | HeaderDone;
        post(kMsgData, h);
    }
    queue_.clear();
    return WaveOk;
}

WaveResult WaveIn::close()
{
    SDL_AudioDeviceID dev;
    {
        std::lock_guard lock(mutex_);
        if (const WaveResult r = detachLocked(dev); r != WaveOk)
            return r;
        // Together with the notify below, this lets a held capture stop waiting before
        // SDL_CloseAudioDevice waits for SDL's thread.
        started_ = false;
    }
    queued_.notify_all();
    SDL_CloseAudioDevice(dev);
    std::lock_guard lock(mutex_);
    // post reads window_, so it is cleared only after kMsgClose has gone out.
    post(kMsgClose, nullptr);
    window_ = nullptr;
    return WaveOk;
}

void WaveIn::sdlCallback(void* self, std::uint8_t* stream, int len)
{
    static_cast<WaveIn*>(self)->capture(stream, len);
}

void WaveIn::capture(const std::uint8_t* in, int len)
{
    std::unique_lock lock(mutex_);
    if (!started_)
        return;
    // A negative length counts as no data.
    auto left = std::uint32_t(std::max(len, 0));
    // What arrives while no header is queued is lost, as on the platform's device.
    while (left > 0) {
        if (queue_.empty()) {
            if (!holdInput.load())
                break;
            // The wait releases mutex_, so addBuffer, reset and close can get in.
            queued_.wait(lock, [this] { return !queue_.empty() || !started_ || releasing_; });
            if (queue_.empty() || !started_ || releasing_)
                break;
        }
        WaveHeader* h = queue_.front();
        // For example, with bufferLength 4410, bytesRecorded 4000 and 882 bytes left, take is 410;
        // the header is full and posted, and the remaining 472 bytes go to the next header.
        const std::uint32_t take = std::min(h->bufferLength - h->bytesRecorded, left);
        std::memcpy(h->data + h->bytesRecorded, in, take);
        h->bytesRecorded += take;
        in += take;
        left -= take;
        if (h->bytesRecorded == h->bufferLength) {
            queue_.pop_front();
            h->flags = (h->flags.load() & ~std::uint32_t(HeaderInQueue)) | HeaderDone;
            post(kMsgData, h);
        }
    }
}

void WaveIn::post(unsigned msg, WaveHeader* header)
{
    // The header pointer travels in lParam; it is null for open and close.
    postMessage(window_, generation_, msg, 0, reinterpret_cast<std::intptr_t>(header));
}

} // namespace plat
