#include "audio/recorder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

#include <cstring>
#include <new>

namespace vx {

namespace {

constexpr int kRing = recorder::TAudioSettings::kRingSize;

} // namespace

// ---- recorder::TAudioSettings ------------------------------------------------------------------

namespace recorder {

TAudioSettings::TAudioSettings(TAudio2* owner)
    : NewBuffer([](std::size_t bytes) { return std::make_unique<std::uint8_t[]>(bytes); }), owner_(owner)
{
}

TAudioSettings::~TAudioSettings() = default;

bool TAudioSettings::ringComplete() const
{
    for (int i = 0; i < kRingSize; ++i)
        if (!Headers[std::size_t(i)] || !Buffers[std::size_t(i)])
            return false;
    return true;
}

} // namespace recorder

// ---- TRecorder ---------------------------------------------------------------------------------

// Hands a buffer back to the device once its OnRecord call has returned.
class TRecorder::RequeueWindow : public plat::MessageWindow {
public:
    explicit RequeueWindow(TRecorder* recorder) : recorder_(recorder) {}

protected:
    void WndProc(plat::Message& m) override
    {
        if (m.msg == kMsgRequeue)
            recorder_->requeue(int(m.wParam));
    }

private:
    TRecorder* recorder_;
};

TRecorder::TRecorder(TAudio2* owner)
    : recorder::TAudioSettings(owner), recorderWindow_(std::make_unique<RequeueWindow>(this))
{
}

TRecorder::~TRecorder()
{
    Stop();
    freeBuffers();
}

plat::MessageWindow* TRecorder::RecorderWindow() const { return recorderWindow_.get(); }

void TRecorder::setError(const std::string& context, unsigned code) { setError(plat::waveErrorMessage(context, code)); }

void TRecorder::setError(const std::string& text)
{
    // A new error is no refusal of the device unless the caller says so afterwards.
    owner()->LastError = text;
    owner()->RefusedDevice.clear();
    owner()->DeviceRefusal.clear();
}

bool TRecorder::SetChannels(std::uint16_t value) { return setFormatValue(channels_, value); }
bool TRecorder::SetBitsPerSample(std::uint16_t value) { return setFormatValue(bitsPerSample_, value); }
bool TRecorder::SetSampleRate(std::uint16_t value) { return setFormatValue(sampleRate_, value); }

bool TRecorder::setFormatValue(std::uint16_t& field, std::uint16_t value)
{
    if (value == field)
        return true;
    // The device writes into the ring until it is closed; the ring cannot be made again now.
    if (DeviceOpen) {
        setError("Cannot change the recording format while the input device is open");
        return false;
    }
    field = value;
    return AllocateRecorderBuffers();
}

void TRecorder::freeBuffers()
{
    for (auto& h : Headers)
        h.reset();
    for (auto& b : Buffers)
        b.reset();
}

bool TRecorder::AllocateRecorderBuffers()
{
    if (DeviceOpen) {
        setError("Cannot change the recording format while the input device is open");
        return false;
    }
    freeBuffers();

    WaveFormat = plat::WaveFormatEx{};
    WaveFormat.formatTag = plat::kWaveFormatPcm;
    WaveFormat.channels = channels_;
    WaveFormat.samplesPerSec = sampleRate_;
    WaveFormat.blockAlign = std::uint16_t(channels_ * (bitsPerSample_ / 8));
    WaveFormat.avgBytesPerSec = std::uint32_t(sampleRate_) * WaveFormat.blockAlign;
    WaveFormat.bitsPerSample = bitsPerSample_;
    WaveFormat.extraSize = 0;
    // 100 ms, rounded down to whole samples; kept to 16 bits.
    BufferBytes = std::uint16_t(std::uint32_t(WaveFormat.blockAlign) * (sampleRate_ / 10u));

    try {
        for (auto& h : Headers)
            h = std::make_unique<plat::WaveHeader>();
    } catch (const std::bad_alloc&) {
        setError("Not enough memory to allocate WaveHeader");
        return false;
    }
    try {
        for (auto& b : Buffers)
            b = NewBuffer(BufferBytes);
    } catch (const std::bad_alloc&) {
        setError("Not enough memory to allocate Wave Buffer");
        return false;
    }
    return true;
}

bool TRecorder::Start()
{
    // Already recording (a second start before the open report arrived): queueing the ring
    // again would be refused by the device and end the recording.
    if (DeviceOpen)
        return true;
    if (!Open())
        return false;
    if (const plat::WaveResult r = Device.start(); r != plat::WaveOk) {
        setError("Error starting wave record: ", r);
        Close();
        return false;
    }
    for (int i = 1; i < kRing; ++i) {
        if (!AddNextBuffer()) {
            setError("Error adding next input buffer");
            return false;
        }
    }
    return true;
}

bool TRecorder::Open()
{
    if (DeviceOpen)
        return true;
    // A ring that an earlier allocation left incomplete (or never made, with no device at
    // creation) is made now; the device must not be handed missing buffers.
    if (!ringComplete() && !AllocateRecorderBuffers())
        return false;
    AddIndex = 0;
    DoneIndex = 0;
    // Reports still queued from an earlier recording are dropped from here on.
    owner()->CallbackWindow()->newGeneration();
    recorderWindow_->newGeneration();

    if (const plat::WaveResult r = Device.open(owner()->AudioDeviceID, WaveFormat, owner()->CallbackWindow());
        r != plat::WaveOk) {
        Close();
        // The sound system's reason says more than the result code, which is the same for a
        // missing device and one in use.
        if (!Device.refusal().empty()) {
            setError("Could not open the input device " +
                     (Device.deviceName().empty() ? std::string() : "\"" + Device.deviceName() + "\" ") +
                     "for recording: " + Device.refusal());
            owner()->RefusedDevice = Device.deviceName();
            owner()->DeviceRefusal = Device.refusal();
        } else {
            setError("Could not open the input device for recording: ", r);
        }
        return false;
    }
    DeviceOpen = true;
    for (int i = 0; i < kRing; ++i)
        Headers[std::size_t(i)]->reset(Buffers[std::size_t(i)].get(), BufferBytes);
    for (auto& h : Headers) {
        if (const plat::WaveResult r = Device.prepare(h.get()); r != plat::WaveOk) {
            Close();
            setError("Error preparing header for recording: ", r);
            return false;
        }
    }
    if (!AddNextBuffer()) {
        setError("Error adding next input buffer");
        return false;
    }
    return true;
}

bool TRecorder::AddNextBuffer()
{
    if (const plat::WaveResult r = Device.addBuffer(Headers[std::size_t(AddIndex)].get()); r != plat::WaveOk) {
        Stop();
        setError("Error adding input buffer", r);
        return false;
    }
    AddIndex = (AddIndex + 1) % kRing;
    return true;
}

int TRecorder::ringIndexOf(const plat::WaveHeader* header) const
{
    for (int i = 0; i < kRing; ++i)
        if (Headers[std::size_t(i)].get() == header)
            return i;
    return -1;
}

void TRecorder::BufferDone(const plat::Message& message)
{
    if (!Active)
        return;
    // The report names its header: that buffer is the one taken and given back, whatever came
    // back before it (an empty buffer, a report of an earlier recording).
    const int i = ringIndexOf(reinterpret_cast<const plat::WaveHeader*>(message.lParam));
    if (i < 0)
        return;
    std::uint8_t* buffer = Buffers[std::size_t(i)].get();
    const auto n = std::uint16_t(Headers[std::size_t(i)]->bytesRecorded);
    if (n > 0)
        DoneIndex = (i + 1) % kRing;
    // A stop and a new start inside OnRecord begin a new generation: this buffer then stays out.
    const std::uint64_t generation = recorderWindow_->generation();
    if (CheckTrigger(buffer, n) && owner()->OnRecord)
        owner()->OnRecord(owner(), buffer, n);
    if (n > 0)
        plat::postMessage(recorderWindow_.get(), generation, kMsgRequeue, i, 0);
}

void TRecorder::requeue(int index)
{
    if (!DeviceOpen || index < 0 || index >= kRing || !Headers[std::size_t(index)] ||
        Headers[std::size_t(index)]->has(plat::HeaderInQueue))
        return;
    AddIndex = index;
    AddNextBuffer();
}

bool TRecorder::CheckTrigger(const void* Buffer, std::uint16_t Bytes)
{
    if (Triggered || Bytes == 0)
        return Triggered;
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    bool found = false;
    if (bitsPerSample_ == 16) {
        for (int k = 0; k < Bytes / 2 && !found; ++k) {
            std::int16_t sample;
            std::memcpy(&sample, bytes + 2 * k, 2);
            found = int(sample) >= int(TrigLevel);
        }
    } else {
        for (int k = 0; k < Bytes && !found; ++k)
            found = int(bytes[k]) >= int(TrigLevel);
    }
    Triggered = found;
    return Triggered;
}

bool TRecorder::Stop()
{
    Active = false; // the buffers the reset hands back are dropped
    return Close();
}

bool TRecorder::Close()
{
    if (!DeviceOpen) {
        setError("Recorder already closed");
        return true;
    }
    if (Device.reset() != plat::WaveOk) {
        setError("Error in waveInReset");
        return false;
    }
    for (auto& h : Headers) {
        if (const plat::WaveResult r = Device.unprepare(h.get()); r != plat::WaveOk) {
            setError("Error in waveInUnprepareHeader", r);
            return false;
        }
    }
    if (Device.close() != plat::WaveOk) {
        setError("Error closing input device");
        return false;
    }
    DeviceOpen = false;
    return true;
}

// ---- TAudio2 -----------------------------------------------------------------------------------

class TAudio2::DeviceWindow : public plat::MessageWindow {
public:
    explicit DeviceWindow(TAudio2* audio) : audio_(audio) {}

protected:
    void WndProc(plat::Message& m) override { audio_->WndProc(m); }

private:
    TAudio2* audio_;
};

TAudio2::TAudio2(QObject* AOwner)
    : QObject(AOwner), callbackWindow_(std::make_unique<DeviceWindow>(this)),
      recorder_(std::make_unique<TRecorder>(this))
{
    if (plat::WaveIn::deviceCount() > 0)
        recorder_->AllocateRecorderBuffers();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { EndSession(); });
}

TAudio2::~TAudio2()
{
    recorder_->Stop();
    recorder_.reset();
}

plat::MessageWindow* TAudio2::CallbackWindow() const { return callbackWindow_.get(); }

void TAudio2::WndProc(plat::Message& message)
{
    switch (message.msg) {
    case kMsgOpen:
        recorder_->Active = true;
        break;
    case kMsgClose:
        recorder_->Active = false;
        break;
    case kMsgData:
        recorder_->BufferDone(message);
        break;
    default:
        break;
    }
}

void TAudio2::EndSession() { recorder_->Stop(); }

} // namespace vx
