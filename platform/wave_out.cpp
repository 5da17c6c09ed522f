/*
 * Plays written headers through an SDL output device. open starts the device at once; from then on
 * SDL's thread calls fill through sdlCallback, which copies from queue_[current_] at offset_ and
 * pads the period with silence. When a header ends, finishCurrent either jumps back to the start
 * of a running loop or marks done and drops every header played so far. pause and restart only
 * toggle paused_, so the device keeps running and plays silence. All of this state is shared with
 * the owner's calls under mutex_.
 */
#include "platform/wave_out.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace plat {

WaveOut::~WaveOut()
{
    if (isOpen()) {
        // reset first because close is refused while headers are queued.
        reset();
        close();
    }
}

unsigned WaveOut::deviceCount() { return sdlDeviceCount(false); }

WaveResult WaveOut::open(std::uint32_t deviceId, const WaveFormatEx& format, Event* done)
{
    if (isOpen())
        return WaveErrAllocated;
    std::uint32_t dev = 0;
    // About 20 ms per callback: short enough for a smooth play cursor, long enough for the desktop.
    if (const WaveResult r = openSdlDevice(deviceId, format, false, 50, &WaveOut::sdlCallback, this, dev); r != WaveOk)
        return r;

    {
        std::lock_guard lock(mutex_);
        sdlDevice_ = dev;
        done_ = done;
        // 8-bit PCM is unsigned, so silence is its midpoint 0x80; 16-bit samples are signed and
        // silent at 0.
        silence_ = format.bitsPerSample == 8 ? 0x80 : 0;
        paused_ = false;
        queue_.clear();
        current_ = 0;
        offset_ = 0;
        inLoop_ = false;
    }
    // Unpaused right away: until headers are written, fill plays silence.
    SDL_PauseAudioDevice(dev, 0);
    return WaveOk;
}

WaveResult WaveOut::prepare(WaveHeader* header)
{
    std::lock_guard lock(mutex_);
    return prepareLocked(header, false);
}

WaveResult WaveOut::write(WaveHeader* header)
{
    std::lock_guard lock(mutex_);
    return enqueueLocked(header);
}

WaveResult WaveOut::pause()
{
    std::lock_guard lock(mutex_);
    if (sdlDevice_ == 0)
        return WaveErrInvalidHandle;
    // The device keeps calling fill, which then writes only silence; current_ and offset_ stay
    // where they were, so restart resumes mid-header.
    paused_ = true;
    return WaveOk;
}

WaveResult WaveOut::restart()
{
    std::lock_guard lock(mutex_);
    if (sdlDevice_ == 0)
        return WaveErrInvalidHandle;
    paused_ = false;
    return WaveOk;
}

WaveResult WaveOut::reset()
{
    std::lock_guard lock(mutex_);
    if (sdlDevice_ == 0)
        return WaveErrInvalidHandle;
    // This includes the played headers [0, current_) of a running loop, which are still in queue_.
    for (WaveHeader* h : queue_)
        markDone(h);
    queue_.clear();
    current_ = 0;
    offset_ = 0;
    inLoop_ = false;
    paused_ = false;
    // Signalled even when nothing was queued.
    if (done_)
        done_->set();
    return WaveOk;
}

WaveResult WaveOut::close()
{
    SDL_AudioDeviceID dev;
    {
        std::lock_guard lock(mutex_);
        if (const WaveResult r = detachLocked(dev); r != WaveOk)
            return r;
        done_ = nullptr;
    }
    SDL_CloseAudioDevice(dev);
    return WaveOk;
}

void WaveOut::sdlCallback(void* self, std::uint8_t* stream, int len) { static_cast<WaveOut*>(self)->fill(stream, len); }

void WaveOut::fill(std::uint8_t* out, int len)
{
    std::lock_guard lock(mutex_);
    std::uint32_t written = 0;
    const auto wanted = std::uint32_t(len);
    while (!paused_ && written < wanted && current_ < queue_.size()) {
        WaveHeader* h = queue_[current_];
        // A loop starts only at the beginning of a header while no loop runs; a begin-loop flag
        // met inside a running loop is ignored.
        if (offset_ == 0 && !inLoop_ && h->has(HeaderBeginLoop)) {
            inLoop_ = true;
            loopStart_ = current_;
            loopsLeft_ = h->loops;
            loopBytes_ = 0;
        }
        // For example, with bufferLength 1000, offset_ 600 and 882 bytes wanted, take is 400; the
        // header ends and the next one supplies the remaining 482. A zero-length header gives 0
        // and ends at once.
        const std::uint32_t take = std::min(h->bufferLength - std::min(offset_, h->bufferLength), wanted - written);
        if (take > 0)
            std::memcpy(out + written, h->data + offset_, take);
        offset_ += take;
        written += take;
        loopBytes_ += take;
        if (offset_ >= h->bufferLength)
            finishCurrent();
    }
    std::memset(out + written, silence_, wanted - written);
    // One signal per period, after every header it finished is marked: the owner then sees
    // them together instead of waking halfway through.
    if (finishedAny_ && done_)
        done_->set();
    // Cleared on every period, so a signal is never carried over to the next one.
    finishedAny_ = false;
}

void WaveOut::finishCurrent()
{
    WaveHeader* h = queue_[current_];
    offset_ = 0;
    if (inLoop_ && h->has(HeaderEndLoop)) {
        // An empty loop would spin forever; it ends after one pass.
        if (loopsLeft_ > 1 && loopBytes_ > 0) {
            --loopsLeft_;
            current_ = loopStart_;
            loopBytes_ = 0;
            return;
        }
        inLoop_ = false;
    }
    ++current_;
    // Headers of a running loop stay queued so they can be replayed.
    if (inLoop_)
        return;
    // Everything played so far is marked done at once, including a whole loop once it has ended.
    for (std::size_t i = 0; i < current_; ++i)
        markDone(queue_[i]);
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(current_));
    current_ = 0;
    finishedAny_ = true;
}

void WaveOut::markDone(WaveHeader* h) { h->flags = (h->flags.load() & ~std::uint32_t(HeaderInQueue)) | HeaderDone; }

} // namespace plat
