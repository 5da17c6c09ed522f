#pragma once
// Wave output shaped like the platform's: open a device with an event that is signalled when a
// buffer has been played, prepare and write headers, pause, restart, reset, unprepare, close.
// Runs on an SDL audio device whose callback drains the queue of written headers.

#include "platform/event.h"
#include "platform/wave_common.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace plat {

class WaveOut : public WaveDevice {
public:
    WaveOut() = default;
    ~WaveOut(); // resets and closes a device that is still open

    static unsigned deviceCount();
    static std::string errorText(unsigned code) { return waveErrorText(code); }

    // `deviceId` is kWaveMapper or an index below deviceCount(). `done` is signalled whenever a
    // buffer is marked done and on every reset; it must outlive the open device.
    WaveResult open(std::uint32_t deviceId, const WaveFormatEx& format, Event* done);
    WaveResult prepare(WaveHeader* header);
    WaveResult write(WaveHeader* header);
    WaveResult pause();
    WaveResult restart();
    // Marks every queued header done, ends a device loop, ends a pause and signals the event.
    WaveResult reset();
    // Refused with WaveErrStillPlaying while headers are queued.
    WaveResult close();

private:
    static void sdlCallback(void* self, std::uint8_t* stream, int len);
    void fill(std::uint8_t* out, int len);
    void finishCurrent();
    void markDone(WaveHeader* h);

    Event* done_ = nullptr;
    std::uint8_t silence_ = 0;
    bool paused_ = false;

    // Queued headers in play order; [0, current_) have been played but belong to a running loop.
    std::size_t current_ = 0;
    std::uint32_t offset_ = 0;
    bool inLoop_ = false;
    std::size_t loopStart_ = 0;
    std::uint32_t loopsLeft_ = 0;
    std::uint64_t loopBytes_ = 0;
    bool finishedAny_ = false; // a header was marked done in this callback period
};

} // namespace plat
