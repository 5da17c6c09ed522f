#pragma once
// The recorder: takes sound from the wave input into a ring of 20 buffers of 100 ms and hands
// every filled buffer to OnRecord on the user-interface thread. It has no thread of its own: the
// device reports to a hidden window of the component, and that window's message handling does
// all the work of a filled buffer. Nothing here raises: a failing step keeps its text in
// LastError and returns false.

#include "audio/player.h" // TNotifyAudioRecordEvent
#include "platform/message_window.h"
#include "platform/wave_common.h"
#include "platform/wave_in.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {

class TAudio2;

namespace recorder {

// The recorder's format and ring. A class of its own: the player's settings of the same name
// size their ring from durations, this one has a fixed ring of 100 ms buffers.
class TAudioSettings : public QObject {
public:
    static constexpr int kRingSize = 20;

    explicit TAudioSettings(TAudio2* owner);
    ~TAudioSettings() override;

    std::array<std::unique_ptr<plat::WaveHeader>, kRingSize> Headers;
    std::array<std::unique_ptr<std::uint8_t[]>, kRingSize> Buffers;
    std::int32_t AddIndex = 0; // ring index of the next buffer to hand to the device
    std::int32_t DoneIndex = 0; // ring index of the next buffer expected back
    bool DeviceOpen = false;
    plat::WaveFormatEx WaveFormat; // built from the three format properties
    std::uint16_t BufferBytes = 0;
    bool Active = false; // the device has reported itself open, until it closes or Stop

    std::uint16_t Channels() const { return channels_; }
    std::uint16_t BitsPerSample() const { return bitsPerSample_; }
    std::uint16_t SampleRate() const { return sampleRate_; }

    // Makes one ring buffer; throws std::bad_alloc when there is no memory. Replaceable so that
    // tests can run out of memory.
    std::function<std::unique_ptr<std::uint8_t[]>(std::size_t bytes)> NewBuffer;

    TAudio2* owner() const { return owner_; }
    // Every header and buffer of the ring exists.
    bool ringComplete() const;

protected:
    std::uint16_t channels_ = 1;
    std::uint16_t bitsPerSample_ = 8;
    std::uint16_t sampleRate_ = 11025;

private:
    TAudio2* owner_;
};

} // namespace recorder

class TRecorder : public recorder::TAudioSettings {
public:
    static constexpr unsigned kMsgRequeue = plat::WaveIn::kMsgData;

    explicit TRecorder(TAudio2* owner);
    ~TRecorder() override;

    plat::WaveIn Device;
    std::uint16_t TrigLevel = 0;
    bool Triggered = false; // once true, stays true for the life of the component

    plat::MessageWindow* RecorderWindow() const;

    // A format property takes a new value and the ring is made again for it. Refused (false,
    // LastError) while the device holds the buffers.
    bool SetChannels(std::uint16_t value);
    bool SetBitsPerSample(std::uint16_t value);
    bool SetSampleRate(std::uint16_t value);

    bool AllocateRecorderBuffers();
    bool Start();
    bool Open();
    bool AddNextBuffer();
    bool Stop();
    bool Close();
    // Whether a buffer of `Bytes` bytes reaches the trigger level (or the trigger has fired before).
    bool CheckTrigger(const void* Buffer, std::uint16_t Bytes);

    // Message kMsgData of the component's callback window: a buffer is back from the device.
    void BufferDone(const plat::Message& message);

private:
    class RequeueWindow;

    bool setFormatValue(std::uint16_t& field, std::uint16_t value);
    void setError(const std::string& context, unsigned code);
    void setError(const std::string& text);
    int ringIndexOf(const plat::WaveHeader* header) const;
    void requeue(int index);
    void freeBuffers();

    std::unique_ptr<RequeueWindow> recorderWindow_;
};

// The component that owns the program's recorder. Its playback half, which nothing opens, is
// left out.
class TAudio2 : public QObject {
public:
    static constexpr unsigned kMsgOpen = plat::WaveIn::kMsgOpen;
    static constexpr unsigned kMsgClose = plat::WaveIn::kMsgClose;
    static constexpr unsigned kMsgData = plat::WaveIn::kMsgData;

    explicit TAudio2(QObject* AOwner = nullptr);
    ~TAudio2() override;

    std::uint32_t AudioDeviceID = plat::kWaveMapper;
    bool SeparateCtrls = false;
    const std::uint32_t WaveFormatSize = sizeof(plat::WaveFormatEx);
    std::string LastError;
    // When the input device was refused: its name (empty when the default's name is not known)
    // and the sound system's reason, for the user; both empty otherwise.
    std::string RefusedDevice;
    std::string DeviceRefusal;
    TNotifyAudioRecordEvent OnRecord; // Sender is this component; the buffer is valid during the call

    TRecorder* Recorder() const { return recorder_.get(); }
    plat::MessageWindow* CallbackWindow() const;

    // The format of the recording; false (LastError) while a recording holds the buffers.
    bool SetChannels(std::uint16_t value) { return recorder_->SetChannels(value); }
    bool SetBitsPerSample(std::uint16_t value) { return recorder_->SetBitsPerSample(value); }
    bool SetSampleRate(std::uint16_t value) { return recorder_->SetSampleRate(value); }
    std::uint16_t Channels() const { return recorder_->Channels(); }
    std::uint16_t BitsPerSample() const { return recorder_->BitsPerSample(); }
    std::uint16_t SampleRate() const { return recorder_->SampleRate(); }

    bool Start() { return recorder_->Start(); }
    bool Stop() { return recorder_->Stop(); }
    bool Active() const { return recorder_->Active; }

    // The devices' reports: open, close and a filled buffer.
    void WndProc(plat::Message& message);
    // The session is ending: recording stops and the device closes; the component stays.
    void EndSession();

private:
    class DeviceWindow;

    // Declared before the recorder, so that it outlives the device that posts to it.
    std::unique_ptr<DeviceWindow> callbackWindow_;
    std::unique_ptr<TRecorder> recorder_;
};

} // namespace vx
