/*
 * Shared wave-device helpers on SDL's audio: texts for the wave result codes, checks on PCM
 * formats, a one-time start of SDL's audio subsystem, and the opening of a device whose callback
 * period follows from the sample rate. WaveDevice's methods check and update a header's flags and
 * the device's queue of headers. isOpen and unprepare take the device mutex themselves; the
 * methods ending in Locked take no lock and touch the same fields.
 */
#include "platform/wave_common.h"

#include <SDL.h>

#include <mutex>

namespace plat {

namespace {

// A power of two of samples per callback period, between 64 and 4096.
Uint16 periodSamples(std::uint32_t rate, unsigned periodsPerSecond)
{
    // The result is the smallest power of two at least rate / periodsPerSecond, clamped to
    // 64..4096: 44100 at 50 periods gives 882, so 64, 128, 256, 512, 1024 stops at 1024; at 10
    // periods 4410 runs into the 4096 cap.
    Uint16 samples = 64;
    while (samples < 4096 && samples < rate / periodsPerSecond)
        samples = Uint16(samples * 2);
    return samples;
}

// The default device's name: the sound system's when it tells, else the only device there is.
std::string defaultDeviceName(int iscapture)
{
    char* name = nullptr;
    SDL_AudioSpec spec{};
    // A zero return gives an SDL-allocated name, which is copied before SDL_free releases it.
    if (SDL_GetDefaultAudioInfo(&name, &spec, iscapture) == 0 && name != nullptr) {
        std::string s = name;
        SDL_free(name);
        return s;
    }
    // The fallback applies only with exactly one device; with several, no name is guessed and the
    // result is empty.
    if (SDL_GetNumAudioDevices(iscapture) == 1)
        if (const char* only = SDL_GetAudioDeviceName(0, iscapture))
            return only;
    return {};
}

} // namespace

std::string waveErrorText(unsigned code)
{
    switch (code) {
    case WaveOk:
        return "The operation completed successfully.";
    case WaveErrUnspecified:
        return "An unspecified error occurred in the sound device.";
    case WaveErrBadDeviceId:
        return "The device identifier is out of range.";
    case WaveErrNotEnabled:
        return "The sound driver is not enabled.";
    case WaveErrAllocated:
        return "The sound device is already in use.";
    case WaveErrInvalidHandle:
        return "The sound device handle is not valid.";
    case WaveErrNoDriver:
        return "No sound driver is available.";
    case WaveErrNoMemory:
        return "There is not enough memory for the sound device.";
    case WaveErrNotSupported:
        return "The sound device does not support this operation.";
    case WaveErrInvalidFlag:
        return "An invalid flag was passed to the sound device.";
    case WaveErrInvalidParam:
        return "An invalid parameter was passed to the sound device.";
    case WaveErrBadFormat:
        return "The sound format is not supported by the device.";
    case WaveErrStillPlaying:
        return "The sound buffers are still queued on the device.";
    case WaveErrUnprepared:
        return "The sound buffer has not been prepared.";
    // Unknown codes give an empty text, which waveErrorMessage uses to return the context alone.
    default:
        return {};
    }
}

std::string waveErrorMessage(const std::string& context, unsigned code)
{
    const std::string text = waveErrorText(code);
    // For example, context "Cannot open" with WaveErrNoDriver gives "Cannot open No sound driver
    // is available."
    return text.empty() ? context : context + " " + text;
}

void WaveHeader::reset(std::uint8_t* buffer, std::uint32_t length)
{
    data = buffer;
    bufferLength = length;
    bytesRecorded = 0;
    // Reset also clears all flags, so a reused header has to be prepared again before
    // enqueueLocked accepts it.
    user = 0;
    flags = 0;
    loops = 0;
}

WaveResult checkWaveFormat(const WaveFormatEx& f)
{
    constexpr std::uint32_t kMaxRate = 384000;
    // Only PCM with one or two channels and 8 or 16 bits is accepted.
    if (f.formatTag != kWaveFormatPcm || (f.channels != 1 && f.channels != 2) ||
        (f.bitsPerSample != 8 && f.bitsPerSample != 16))
        return WaveErrBadFormat;
    // The derived fields must agree: stereo 16-bit needs blockAlign 4, and at 44100 Hz
    // avgBytesPerSec must be 176400.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8)
        return WaveErrBadFormat;
    // The rate cap keeps samplesPerSec times blockAlign within 32 bits: 384000 times 4 is
    // 1,536,000.
    if (f.samplesPerSec == 0 || f.samplesPerSec > kMaxRate ||
        f.avgBytesPerSec != f.samplesPerSec * std::uint32_t(f.blockAlign))
        return WaveErrBadFormat;
    return WaveOk;
}

bool startSdlAudio()
{
    // The static mutex keeps two threads that open devices at the same time from both starting the
    // subsystem.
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

WaveResult openSdlDevice(std::uint32_t deviceId, const WaveFormatEx& format, bool capture, unsigned periodsPerSecond,
                         SdlAudioCallback callback, void* userdata, std::uint32_t& sdlDevice, SdlOpenReport* report)
{
    sdlDevice = 0;
    SdlOpenReport ignored;
    // The report is optional; without one, the writes go to a local that is thrown away.
    SdlOpenReport& out = report ? *report : ignored;
    out = {};
    if (const WaveResult r = checkWaveFormat(format); r != WaveOk)
        return r;
    if (!startSdlAudio()) {
        out.refusal = SDL_GetError();
        return WaveErrNoDriver;
    }

    const int iscapture = capture ? 1 : 0;
    const char* name = nullptr;
    // kWaveMapper leaves name null, which SDL_OpenAudioDevice takes as a request for the default
    // device.
    if (deviceId != kWaveMapper) {
        if (deviceId >= sdlDeviceCount(capture))
            return WaveErrBadDeviceId;
        name = SDL_GetAudioDeviceName(int(deviceId), iscapture);
    }
    // The default device's name is looked up only when a report asks for it.
    if (report)
        out.device = name ? std::string(name) : defaultDeviceName(iscapture);

    SDL_AudioSpec want{};
    want.freq = int(format.samplesPerSec);
    // WAV stores 8-bit samples unsigned and 16-bit samples signed little-endian, so the SDL
    // formats follow the bit depth.
    want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(format.channels);
    want.samples = periodSamples(format.samplesPerSec, periodsPerSecond);
    want.callback = callback;
    want.userdata = userdata;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts between the device's format and ours behind the callback.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(name, iscapture, &want, &have, 0);
    if (dev == 0) {
        out.refusal = SDL_GetError(); // before anything else sets SDL's error text
        // A failed open with no devices listed is reported as a missing driver; with devices
        // listed, as the device being in use.
        return sdlDeviceCount(capture) == 0 ? WaveErrNoDriver : WaveErrAllocated;
    }
    sdlDevice = dev;
    return WaveOk;
}

bool WaveDevice::isOpen() const
{
    std::lock_guard lock(mutex_);
    return sdlDevice_ != 0;
}

WaveResult WaveDevice::unprepare(WaveHeader* header)
{
    std::lock_guard lock(mutex_);
    if (sdlDevice_ == 0)
        return WaveErrInvalidHandle;
    if (header == nullptr)
        return WaveErrInvalidParam;
    // A header still queued cannot be unprepared; it must leave the queue first.
    if (header->has(HeaderInQueue))
        return WaveErrStillPlaying;
    header->flags &= ~std::uint32_t(HeaderPrepared);
    return WaveOk;
}

WaveResult WaveDevice::prepareLocked(WaveHeader* header, bool needsLength)
{
    if (sdlDevice_ == 0)
        return WaveErrInvalidHandle;
    if (header == nullptr || header->data == nullptr || (needsLength && header->bufferLength == 0))
        return WaveErrInvalidParam;
    header->flags |= HeaderPrepared;
    return WaveOk;
}

WaveResult WaveDevice::detachLocked(std::uint32_t& sdlDevice)
{
    if (sdlDevice_ == 0)
        return WaveErrInvalidHandle;
    // Detaching is refused while any header is queued; on success the caller gets the SDL device
    // id and the device reads as closed from then on.
    if (!queue_.empty())
        return WaveErrStillPlaying;
    sdlDevice = sdlDevice_;
    sdlDevice_ = 0;
    return WaveOk;
}

WaveResult WaveDevice::enqueueLocked(WaveHeader* header)
{
    if (sdlDevice_ == 0)
        return WaveErrInvalidHandle;
    if (header == nullptr)
        return WaveErrInvalidParam;
    if (!header->has(HeaderPrepared))
        return WaveErrUnprepared;
    if (header->has(HeaderInQueue))
        return WaveErrStillPlaying;
    // Done is cleared and InQueue set, while other bits such as Prepared are kept.
    header->flags = (header->flags.load() & ~std::uint32_t(HeaderDone)) | HeaderInQueue;
    queue_.push_back(header);
    return WaveOk;
}

} // namespace plat
