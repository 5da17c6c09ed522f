#include "audio/player.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <system_error>
#include <utility>

namespace vx {

namespace {

void check(plat::WaveResult r, const char* context)
{
    if (r != plat::WaveOk)
        throw EWaveErr(plat::waveErrorMessage(context, r));
}

// Best effort: an unprivileged process may not raise its priority, and then the feeder runs normally.
void raiseFeederPriority() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -20); }

// Trunc of a product or quotient of the stored single-precision values, computed in double as
// they are stored (0.01f is slightly less than one hundredth, so 2.0/0.1 truncates to 19).
std::int64_t truncClamped(double v, std::int64_t hi)
{
    if (!(v > 0))
        return 0;
    return v >= double(hi) ? hi : static_cast<std::int64_t>(v);
}

} // namespace

// ---- TAudioSettings ----------------------------------------------------------------------------

TAudioSettings::TAudioSettings(TAudio* owner) : owner_(owner)
{
    WaveFormat.channels = 1;
    WaveFormat.bitsPerSample = 16;
    WaveFormat.samplesPerSec = 8000;
    WaveFormat.blockAlign = 2;
    WaveFormat.avgBytesPerSec = 16000;
}

TAudioSettings::~TAudioSettings() = default;

void TAudioSettings::SetChannels(std::uint16_t value)
{
    if (value == WaveFormat.channels)
        return;
    haltForRingChange();
    WaveFormat.channels = value;
    AllocateBuffers();
}

void TAudioSettings::SetBitsPerSample(std::uint16_t value)
{
    if (value == WaveFormat.bitsPerSample)
        return;
    haltForRingChange();
    WaveFormat.bitsPerSample = value;
    AllocateBuffers();
}

void TAudioSettings::SetSampleRate(std::uint32_t value)
{
    if (value == WaveFormat.samplesPerSec)
        return;
    haltForRingChange();
    WaveFormat.samplesPerSec = value;
    AllocateBuffers();
}

void TAudioSettings::SetWaveFormat(const TPcmWaveFormat* Format, float bufferDuration, float totalDuration)
{
    haltForRingChange();
    BufferDuration = bufferDuration;
    TotalDuration = totalDuration;
    static_assert(sizeof(TPcmWaveFormat) == 16);
    plat::WaveFormatEx f;
    f.formatTag = Format->FormatTag;
    f.channels = Format->Channels;
    f.samplesPerSec = Format->SamplesPerSec;
    f.avgBytesPerSec = Format->AvgBytesPerSec;
    f.blockAlign = Format->BlockAlign;
    f.bitsPerSample = Format->BitsPerSample;
    f.extraSize = 0;
    WaveFormat = f;
    FreeBuffers();
    AllocateBuffers();
}

void TAudioSettings::FreeBuffers()
{
    haltForRingChange(); // the device and the feeder must let go of the buffers first
    Headers.clear();
    Buffers.clear();
    NumBuffers = 0;
}

void TAudioSettings::AllocateBuffers()
{
    FreeBuffers();
    if ((WaveFormat.channels != 1 && WaveFormat.channels != 2) ||
        (WaveFormat.bitsPerSample != 8 && WaveFormat.bitsPerSample != 16))
        throw EWaveErr("Bad wav-format");

    WaveFormat.extraSize = 0;
    WaveFormat.formatTag = plat::kWaveFormatPcm;
    WaveFormat.blockAlign = std::uint16_t(WaveFormat.channels * WaveFormat.bitsPerSample / 8);
    WaveFormat.avgBytesPerSec = WaveFormat.samplesPerSec * WaveFormat.blockAlign;

    const auto count = truncClamped(double(TotalDuration) / double(BufferDuration), 0xFFFF);
    const auto samples = truncClamped(double(WaveFormat.samplesPerSec) * double(BufferDuration), 0xFFFF);
    const auto bufferBytes = std::uint16_t(samples * WaveFormat.blockAlign); // kept to 16 bits

    try {
        Headers.reserve(std::size_t(count));
        for (std::int64_t i = 0; i < count; ++i)
            Headers.push_back(std::make_unique<plat::WaveHeader>());
    } catch (const std::bad_alloc&) {
        FreeBuffers();
        throw EWaveErr("Not enough memory to allocate WaveHeader");
    }
    try {
        Buffers.reserve(std::size_t(count));
        for (std::int64_t i = 0; i < count; ++i)
            Buffers.push_back(std::make_unique<std::uint8_t[]>(bufferBytes));
    } catch (const std::bad_alloc&) {
        FreeBuffers();
        throw EWaveErr("Not enough memory to allocate Wave Buffer");
    }
    NumBuffers = std::uint16_t(count);
    BufferBytes = bufferBytes;
}

// ---- TPlayer -----------------------------------------------------------------------------------

class TPlayer::ReportWindow : public plat::MessageWindow {
public:
    explicit ReportWindow(std::function<void(const plat::Message&)> handler) : handler_(std::move(handler)) {}

protected:
    void WndProc(plat::Message& m) override
    {
        if (m.msg == kMsgReport)
            handler_(m);
    }

private:
    std::function<void(const plat::Message&)> handler_;
};

TPlayer::TPlayer(TAudio* owner)
    : TAudioSettings(owner),
      positionWindow_(std::make_unique<ReportWindow>([this](const plat::Message& m) { handlePosition(m.wParam); })),
      endWindow_(std::make_unique<ReportWindow>([this](const plat::Message& m) { handleEnd(m.wParam != 0); }))
{
}

TPlayer::~TPlayer()
{
    try {
        StopThread();
        CloseDevice();
    } catch (...) {
        // Nothing can be reported from here; the device closes with the process.
    }
    if (FeederThread.joinable())
        FeederThread.join();
}

plat::MessageWindow* TPlayer::PositionWindow() const { return positionWindow_.get(); }
plat::MessageWindow* TPlayer::EndWindow() const { return endWindow_.get(); }

void TPlayer::newGeneration()
{
    positionWindow_->newGeneration();
    endWindow_->newGeneration();
}

void TPlayer::Play(plat::Stream* stream, bool looped, bool copyStream, bool stopAtEnd)
{
    StopThread();
    CloseDevice();
    newGeneration(); // reports of the playback before are dropped
    if (stream == nullptr)
        return;

    Looped = looped;
    CopyStream = copyStream;
    StopAtEnd = stopAtEnd;
    if (CopyStream) {
        streamCopy_ = std::make_unique<plat::MemoryStream>();
        const std::int64_t saved = stream->position();
        stream->setPosition(0);
        streamCopy_->copyFrom(*stream);
        stream->setPosition(saved);
        streamCopy_->setPosition(0);
        Stream = streamCopy_.get();
        ReadPos = 0;
    } else {
        Stream = stream;
        ReadPos = stream->position();
    }

    const plat::WaveResult r = Device.open(owner()->AudioDeviceID, WaveFormat, &CompletionEvent);
    if (r != plat::WaveOk) {
        Stream = nullptr;
        streamCopy_.reset();
        throw EWaveErr(plat::waveErrorMessage("Could not open the output device for playing: ", r));
    }
    DeviceOpen = true;
    for (std::size_t i = 0; i < Headers.size(); ++i)
        Headers[i]->reset(Buffers[i].get(), BufferBytes);
    fillOrder_.assign(Headers.size(), 0);

    startFeeder();
}

void TPlayer::startFeeder()
{
    if (FeederThread.joinable())
        FeederThread.join();
    // Buffers a stop handed back are marked done; left so, the feeder would take them for
    // buffers of this playback and end it while its sound is still queued.
    for (const auto& h : Headers)
        h->flags = 0;
    CompletionEvent.reset();
    // The device would otherwise start on the first buffer while the feeder is still queueing
    // the next ones, and play silence in between; the feeder lets it go once the ring is primed.
    {
        std::lock_guard lock(pauseMutex_);
        pausedByUser_ = false;
        Device.pause();
    }
    Playing = true;
    const bool reportPositions = bool(owner()->OnBufferPlayed);
    try {
        FeederThread = std::thread(&TPlayer::PlayerThreadProc, this, positionWindow_->generation(), reportPositions);
    } catch (const std::system_error&) {
        Playing = false;
        CloseDevice();
        throw;
    }
}

void TPlayer::Stop()
{
    newGeneration();
    if (!DeviceOpen)
        return;
    StopThread();
    CloseDevice();
}

void TPlayer::Pause()
{
    if (!DeviceOpen)
        return;
    std::lock_guard lock(pauseMutex_);
    pausedByUser_ = true;
    Device.pause();
}

void TPlayer::SetPlayPosition(SampleIndex Pos)
{
    if (DeviceOpen && Playing) {
        StopThread();
        newGeneration();
        ReadPos = Pos;
        startFeeder();
    } else {
        ReadPos = Pos;
    }
}

void TPlayer::StopThread()
{
    if (DeviceOpen && Playing) {
        StopRequested = true;
        Device.reset();
        if (FeederThread.joinable())
            FeederThread.join();
        // A buffer the feeder wrote between its last look at the flag and the reset above.
        Device.reset();
    }
    StopRequested = false;
}

void TPlayer::CloseDevice()
{
    if (!DeviceOpen)
        return;
    for (const auto& h : Headers)
        check(Device.unprepare(h.get()), "Error unpreparing header: ");
    check(Device.close(), "Error closing output device: ");
    if (CopyStream)
        streamCopy_.reset();
    Stream = nullptr;
    DeviceOpen = false;
}

void TPlayer::PlayerThreadProc(std::uint64_t generation, bool reportPositions)
{
    raiseFeederPriority();
    bool failed = false;
    try {
        NotifyPending = false;
        int inFlight = 0;
        for (std::size_t i = 0; i < Headers.size() && !StopRequested; ++i) {
            if (FillBuffer(i) == 0)
                break;
            ++inFlight;
        }
        if (StopRequested) {
            Playing = false;
            return;
        }
        {
            std::lock_guard lock(pauseMutex_);
            if (!pausedByUser_)
                Device.restart();
        }
        while (inFlight > 0 || !StopAtEnd) {
            CompletionEvent.wait();
            // Reset before looking: a buffer finishing during the look signals again.
            CompletionEvent.reset();
            if (StopRequested) {
                Playing = false;
                return;
            }
            // The device hands back several buffers per callback period; the report goes out for
            // the one played last, so the play cursor is current and reaches the stream's end.
            bool anyDone = false;
            std::uint64_t newestOrder = 0;
            std::uintptr_t newestPos = 0;
            for (std::size_t i = 0; i < Headers.size(); ++i) {
                plat::WaveHeader& h = *Headers[i];
                if (!h.has(plat::HeaderDone))
                    continue;
                h.flags &= ~std::uint32_t(plat::HeaderDone);
                --inFlight;
                if (!anyDone || fillOrder_[i] > newestOrder) {
                    anyDone = true;
                    newestOrder = fillOrder_[i];
                    newestPos = h.user;
                }
                if (StopRequested)
                    break;
                if (FillBuffer(i) > 0)
                    ++inFlight;
            }
            if (anyDone && reportPositions && !StopRequested && !NotifyPending) {
                NotifyPending = true;
                plat::postMessage(positionWindow_.get(), generation, kMsgReport, std::intptr_t(newestPos), 0);
            }
        }
    } catch (const std::exception&) {
        feederError_ = std::current_exception();
        failed = true;
        Device.reset(); // the device must give every buffer back before it can be closed
    }
    plat::postMessage(endWindow_.get(), generation, kMsgReport, failed ? 1 : 0, 0);
    Playing = false;
}

std::int64_t TPlayer::FillBuffer(std::size_t index)
{
    plat::WaveHeader& h = *Headers[index];
    std::uint8_t* buffer = Buffers[index].get();

    const std::int64_t saved = Stream->position();
    Stream->setPosition(ReadPos);
    std::int64_t n = Stream->Read(buffer, BufferBytes);
    if (n <= 0 && Looped) {
        Stream->setPosition(0); // the stream starts again at once, without a gap
        n = Stream->Read(buffer, BufferBytes);
    }
    ReadPos = Stream->position();
    Stream->setPosition(saved);
    if (n <= 0)
        return 0;

    h.bufferLength = std::uint32_t(n);
    h.loops = 0;
    h.flags = 0;
    h.user = std::uintptr_t(ReadPos);
    fillOrder_[index] = ++fillCount_;
    if (Looped && Stream->size() < BufferBytes) {
        // A stream shorter than one buffer: the device repeats this buffer until stopped.
        Looped = false;
        h.flags = plat::HeaderBeginLoop | plat::HeaderEndLoop;
        h.loops = 0xFFFFFFFFu;
    }
    check(Device.prepare(&h), "");
    check(Device.write(&h), "");
    return n;
}

void TPlayer::handlePosition(SampleIndex pos)
{
    struct ClearPending {
        std::atomic<bool>& flag;
        ~ClearPending() { flag = false; }
    } clear{NotifyPending};
    if (owner()->OnBufferPlayed)
        owner()->OnBufferPlayed(this, pos);
}

void TPlayer::handleEnd(bool failed)
{
    CloseDevice();
    if (owner()->OnPlayed)
        owner()->OnPlayed(this);
    if (!failed)
        return;
    try {
        std::rethrow_exception(std::exchange(feederError_, nullptr));
    } catch (const std::exception& e) {
        if (IsProgramFault(e))
            throw; // reported as the program's fault, not as a wave error
        throw EWaveErr(e.what());
    }
}

// ---- TAudio ------------------------------------------------------------------------------------

TAudio::TAudio(QObject* AOwner) : QObject(AOwner), player_(std::make_unique<TPlayer>(this))
{
    if (plat::WaveOut::deviceCount() > 0)
        player_->AllocateBuffers();
}

TAudio::~TAudio()
{
    try {
        player_->StopThread();
        player_->CloseDevice();
    } catch (...) {
    }
}

} // namespace vx
