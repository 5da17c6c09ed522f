#pragma once
// The player: plays any stream of PCM bytes on the wave output from the stream's position to its
// end, once or looped. A feeder thread keeps a ring of buffers queued on the device; progress and
// the end are reported on the user-interface thread through two hidden message windows.

#include "engine/errors.h"
#include "engine/player_link.h"
#include "engine/wave_format.h"
#include "platform/event.h"
#include "platform/message_window.h"
#include "platform/stream.h"
#include "platform/wave_out.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {

class TAudio;
class TPlayer;

// PlayPos: the stream position, in bytes, right after the buffer that has just been played.
using TNotifyBufferPlayedEvent = std::function<void(QObject* Sender, SampleIndex PlayPos)>;
// The playback has ended and the device is closed.
using TNotifyPlayedEvent = std::function<void(QObject* Sender)>;
// A recorded buffer, valid only during the call.
using TNotifyAudioRecordEvent = std::function<void(QObject* Sender, void* P, std::uint16_t BufferSize)>;

// The format and the buffer ring of the player.
class TAudioSettings : public QObject {
public:
    explicit TAudioSettings(TAudio* owner);
    ~TAudioSettings() override;

    float BufferDuration = 0.1f; // seconds per buffer
    float TotalDuration = 2.0f; // seconds of the whole ring
    std::uint16_t NumBuffers = 0;
    std::vector<std::unique_ptr<plat::WaveHeader>> Headers;
    std::vector<std::unique_ptr<std::uint8_t[]>> Buffers;
    bool DeviceOpen = false;
    plat::WaveFormatEx WaveFormat;
    std::uint16_t BufferBytes = 0;
    plat::Event CompletionEvent{true};
    std::thread FeederThread;
    std::atomic<bool> NotifyPending{false};
    std::atomic<bool> Playing{false};

    std::uint16_t Channels() const { return WaveFormat.channels; }
    std::uint16_t BitsPerSample() const { return WaveFormat.bitsPerSample; }
    std::uint32_t SampleRate() const { return WaveFormat.samplesPerSec; }
    // Each setter stops a playback and re-sizes the ring.
    void SetChannels(std::uint16_t value);
    void SetBitsPerSample(std::uint16_t value);
    void SetSampleRate(std::uint32_t value);

    // Stores the durations, copies the format and re-allocates the ring. A running playback is
    // stopped first: its buffers are about to be freed.
    void SetWaveFormat(const TPcmWaveFormat* Format, float BufferDuration, float TotalDuration);

    void AllocateBuffers();
    void FreeBuffers();

    TAudio* owner() const { return owner_; }

protected:
    // Ends a playback before the ring changes; the player overrides it.
    virtual void haltForRingChange() {}

private:
    TAudio* owner_;
};

class TPlayer : public TAudioSettings, public IPlayer {
public:
    static constexpr unsigned kMsgReport = 957;

    explicit TPlayer(TAudio* owner);
    ~TPlayer() override;

    plat::WaveOut Device;
    bool Looped = false;
    SampleIndex ReadPos = 0;
    plat::Stream* Stream = nullptr;
    bool CopyStream = false;
    bool StopAtEnd = true;
    std::atomic<bool> StopRequested{false};

    void Play(plat::Stream* stream, bool looped, bool copyStream, bool stopAtEnd) override;
    void Stop() override;
    void Pause();
    void SetPlayPosition(SampleIndex Pos);

    plat::MessageWindow* PositionWindow() const;
    plat::MessageWindow* EndWindow() const;

    // Ends the feeder and closes the device, as on destruction; used by the component.
    void StopThread();
    void CloseDevice();

protected:
    void haltForRingChange() override { Stop(); }

private:
    class ReportWindow;

    void startFeeder();
    void newGeneration();
    void PlayerThreadProc(std::uint64_t generation, bool reportPositions);
    std::int64_t FillBuffer(std::size_t index);
    void handlePosition(SampleIndex pos);
    void handleEnd(bool failed);

    std::unique_ptr<plat::MemoryStream> streamCopy_;
    std::unique_ptr<ReportWindow> positionWindow_;
    std::unique_ptr<ReportWindow> endWindow_;
    std::uint64_t generation_ = 0;
    std::exception_ptr feederError_; // written by the feeder before it posts the end
    std::vector<std::uint64_t> fillOrder_; // per header: when it was last filled
    std::uint64_t fillCount_ = 0;
    // The device is held paused while the feeder primes the ring; a Pause of the user's that
    // comes meanwhile must not be undone when the priming lets the device go.
    std::mutex pauseMutex_;
    bool pausedByUser_ = false;
};

// The component that owns the program's one player.
class TAudio : public QObject {
public:
    explicit TAudio(QObject* AOwner = nullptr);
    ~TAudio() override;

    std::uint32_t AudioDeviceID = plat::kWaveMapper;
    TPlayer* Player() const { return player_.get(); }

    TNotifyAudioRecordEvent OnRecord; // never fired by the player
    TNotifyBufferPlayedEvent OnBufferPlayed;
    TNotifyPlayedEvent OnPlayed;

private:
    std::unique_ptr<TPlayer> player_;
};

} // namespace vx
