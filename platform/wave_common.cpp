#include "platform/wave_common.h"

#include <SDL.h>

#include <mutex>

namespace plat {

std::string waveErrorText(unsigned code)
{
    switch (code) {
    case WaveOk: return "The operation completed successfully.";
    case WaveErrUnspecified: return "An unspecified error occurred in the sound device.";
    case WaveErrBadDeviceId: return "The device identifier is out of range.";
    case WaveErrNotEnabled: return "The sound driver is not enabled.";
    case WaveErrAllocated: return "The sound device is already in use.";
    case WaveErrInvalidHandle: return "The sound device handle is not valid.";
    case WaveErrNoDriver: return "No sound driver is available.";
    case WaveErrNoMemory: return "There is not enough memory for the sound device.";
    case WaveErrNotSupported: return "The sound device does not support this operation.";
    case WaveErrInvalidFlag: return "An invalid flag was passed to the sound device.";
    case WaveErrInvalidParam: return "An invalid parameter was passed to the sound device.";
    case WaveErrBadFormat: return "The sound format is not supported by the device.";
    case WaveErrStillPlaying: return "The sound buffers are still queued on the device.";
    case WaveErrUnprepared: return "The sound buffer has not been prepared.";
    default: return {};
    }
}

void WaveHeader::reset(std::uint8_t* buffer, std::uint32_t length)
{
    data = buffer;
    bufferLength = length;
    bytesRecorded = 0;
    user = 0;
    flags = 0;
    loops = 0;
}

WaveResult checkWaveFormat(const WaveFormatEx& f)
{
    constexpr std::uint32_t kMaxRate = 384000;
    if (f.formatTag != kWaveFormatPcm || (f.channels != 1 && f.channels != 2)
        || (f.bitsPerSample != 8 && f.bitsPerSample != 16))
        return WaveErrBadFormat;
    if (f.blockAlign != f.channels * f.bitsPerSample / 8)
        return WaveErrBadFormat;
    if (f.samplesPerSec == 0 || f.samplesPerSec > kMaxRate
        || f.avgBytesPerSec != f.samplesPerSec * std::uint32_t(f.blockAlign))
        return WaveErrBadFormat;
    return WaveOk;
}

bool startSdlAudio()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        return true;
    // The program's own event loop handles Ctrl+C and termination, not SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

unsigned sdlDeviceCount(bool capture)
{
    if (!startSdlAudio())
        return 0;
    const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
    // A negative count means the driver cannot list its devices; its default device still works.
    return n < 0 ? 1u : unsigned(n);
}

} // namespace plat
