#pragma once
// What the wave output and wave input devices share: the wave format record, the buffer header
// with its flags, the result codes with their texts, and the start of SDL's audio subsystem.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace plat {

// Result codes of the wave devices; the numbers are the platform's.
enum WaveResult : unsigned {
    WaveOk = 0,
    WaveErrUnspecified = 1,
    WaveErrBadDeviceId = 2,
    WaveErrNotEnabled = 3,
    WaveErrAllocated = 4,
    WaveErrInvalidHandle = 5,
    WaveErrNoDriver = 6,
    WaveErrNoMemory = 7,
    WaveErrNotSupported = 8,
    WaveErrInvalidFlag = 10,
    WaveErrInvalidParam = 11,
    WaveErrBadFormat = 32,
    WaveErrStillPlaying = 33,
    WaveErrUnprepared = 34,
};

// The device's text for a result code; empty when there is none.
std::string waveErrorText(unsigned code);

// A failure reported as "<context> <device text>", or the context alone when the device has no
// text for the code.
std::string waveErrorMessage(const std::string& context, unsigned code);

constexpr std::uint32_t kWaveMapper = 0xFFFFFFFFu; // the default device
constexpr std::uint16_t kWaveFormatPcm = 1;

#pragma pack(push, 1)
// The extended wave format record: the 16-byte PCM record and an extra-size word.
struct WaveFormatEx {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

enum WaveHeaderFlag : std::uint32_t {
    HeaderDone = 1,
    HeaderPrepared = 2,
    HeaderBeginLoop = 4,
    HeaderEndLoop = 8,
    HeaderInQueue = 16,
};

// One buffer handed to a device. `flags` is changed by the device's thread while the owner
// polls it, hence atomic; the other fields belong to the owner while the header is not queued.
struct WaveHeader {
    std::uint8_t* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::uint32_t bytesRecorded = 0;
    std::uintptr_t user = 0;
    std::atomic<std::uint32_t> flags{0};
    std::uint32_t loops = 0;

    // Points the header at a buffer, everything else zero.
    void reset(std::uint8_t* buffer, std::uint32_t length);
    bool has(WaveHeaderFlag f) const { return (flags.load() & f) != 0; }
};

// Checks a format record against what the devices can play or record (PCM, 1 or 2 channels of
// 8 or 16 bits, consistent block size and byte rate, a plausible rate).
WaveResult checkWaveFormat(const WaveFormatEx& format);

// Starts SDL's audio subsystem once for the process; false when no audio driver can be started.
bool startSdlAudio();

// Number of devices SDL reports (capture or output); 0 when audio cannot be started.
unsigned sdlDeviceCount(bool capture);

// The SDL audio callback's shape: fill or take `len` bytes at `stream`.
using SdlAudioCallback = void (*)(void* userdata, std::uint8_t* stream, int len);

// What an open found out besides its result: the name of the device it tried (empty when the
// sound system does not say which device is its default) and, when the sound system refused
// the device, its own words for why.
struct SdlOpenReport {
    std::string device;
    std::string refusal;
};

// Opens a paused SDL device for a format that checkWaveFormat accepts: the default device or the
// one at index `deviceId`, with about `periodsPerSecond` callbacks per second. On success
// `sdlDevice` holds SDL's device id.
WaveResult openSdlDevice(std::uint32_t deviceId, const WaveFormatEx& format, bool capture, unsigned periodsPerSecond,
                         SdlAudioCallback callback, void* userdata, std::uint32_t& sdlDevice,
                         SdlOpenReport* report = nullptr);

// What output and input devices share: the open SDL device, the queue of headers and the header
// bookkeeping calls. The *Locked helpers expect mutex_ to be held.
class WaveDevice {
public:
    WaveDevice() = default;
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    bool isOpen() const;
    WaveResult unprepare(WaveHeader* header);

protected:
    ~WaveDevice() = default;
    WaveResult prepareLocked(WaveHeader* header, bool needsLength);
    // Queues a prepared header that is not queued yet.
    WaveResult enqueueLocked(WaveHeader* header);
    // Hands the SDL device over for closing (outside the lock: SDL waits for its thread, which
    // may wait for ours); refused while headers are queued.
    WaveResult detachLocked(std::uint32_t& sdlDevice);

    mutable std::mutex mutex_;
    std::uint32_t sdlDevice_ = 0;
    std::deque<WaveHeader*> queue_;
};

} // namespace plat
