#pragma once
// Wave input shaped like the platform's: open a device that reports to a message window, prepare
// and add headers, start, reset, unprepare, close. Runs on an SDL capture device whose callback
// fills the queued headers in order; a full header is posted to the window as kMsgData with the
// header in lParam, and opening and closing are posted as kMsgOpen and kMsgClose. Every message
// carries the window's generation at the time of `open`, so a window that starts a new
// generation drops what an earlier device posted.

#include "platform/message_window.h"
#include "platform/wave_common.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace plat {

class WaveIn : public WaveDevice {
public:
    static constexpr unsigned kMsgOpen = 958;
    static constexpr unsigned kMsgClose = 959;
    static constexpr unsigned kMsgData = 960;

    WaveIn() = default;
    ~WaveIn(); // resets and closes a device that is still open

    static unsigned deviceCount();
    static std::string errorText(unsigned code) { return waveErrorText(code); }

    // `deviceId` is kWaveMapper or an index below deviceCount(). `window` must outlive the open
    // device. The device stays still until `start`.
    WaveResult open(std::uint32_t deviceId, const WaveFormatEx& format, MessageWindow* window);
    WaveResult prepare(WaveHeader* header);
    // Queues an empty prepared header; refused while it is queued already.
    WaveResult addBuffer(WaveHeader* header);
    WaveResult start();
    // Stops the input and hands every queued header back (the one being filled with what it
    // holds, the others empty), each as kMsgData, in queue order.
    WaveResult reset();
    // Refused with WaveErrStillPlaying while headers are queued.
    WaveResult close();

    // Of the last `open`: the device it tried (empty when the default's name is not known) and,
    // when the sound system refused it, the sound system's reason.
    const std::string& deviceName() const { return opened_.device; }
    const std::string& refusal() const { return opened_.refusal; }
    // For tests, process-wide: while a started device has no header queued, its capture waits
    // for one instead of losing what comes in, as if the input waited for the program. A test
    // input then arrives whole however long a busy machine keeps the program from adding
    // buffers, and a program that never adds one again stalls instead of going on.
    static void holdInputWithoutBuffers(bool hold);

private:
    static void sdlCallback(void* self, std::uint8_t* stream, int len);
    void capture(const std::uint8_t* in, int len);
    void post(unsigned msg, WaveHeader* header);

    MessageWindow* window_ = nullptr;
    std::uint64_t generation_ = 0;
    bool started_ = false;
    SdlOpenReport opened_;
    bool releasing_ = false; // a held capture must let SDL's thread go
    std::condition_variable queued_;
};

} // namespace plat
