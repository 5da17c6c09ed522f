/*
 * Drives the recorder of a TAudio2 component against an input file that the tests fill with known
 * bytes, then checks that what OnRecord delivers is that input, in order and with nothing extra.
 * Each test builds a Session, which keeps a copy of every buffer and its sender and sets the rate
 * and bit width, writes the input with DiskInputFile, calls Start and spins the event loop until
 * enough buffers have arrived. The afterEach hook runs inside OnRecord, so a test can stall, stop
 * or restart the recording from within the handler. Other tests check the ring sizes, the trigger,
 * failed opens and failed allocations without recording.
 */
#include "audio/recorder.h"
#include "platform/tests/disk_input.h"
#include "platform/tests/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <new>
#include <thread>

using plat::testing::countingBytes16;
using plat::testing::DiskInputFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

using plat::testing::runFor;
using plat::testing::runUntil;

// Bytes without a pattern that a swapped or repeated buffer could match.
Bytes noiseBytes(std::size_t count)
{
    // A linear congruential generator with a fixed seed, so every run gets the same bytes. Each
    // byte is taken from bits 16 to 23 of the state, because the low bits of a power-of-two
    // generator repeat with short periods.
    Bytes out(count);
    std::uint32_t x = 12345;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = std::uint8_t(x >> 16);
    }
    return out;
}

// Copies the values' bytes in host byte order, so {-1} gives FF FF and {100} gives the two bytes
// of 100 as the machine stores them.
Bytes samples16(std::initializer_list<std::int16_t> values)
{
    Bytes out(values.size() * 2);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// A component in a given format with every OnRecord call kept.
struct Session {
    vx::TAudio2 audio;
    // rec refers into audio, so it must be declared after audio: members are initialized in
    // declaration order.
    vx::TRecorder& rec = *audio.Recorder();
    std::vector<Bytes> received;
    std::vector<QObject*> senders;
    std::function<void()> afterEach; // runs inside OnRecord, after the buffer has been kept

    Session(std::uint16_t rate, std::uint16_t bits)
    {
        // The bytes at p are copied at once, so later comparisons do not depend on what that
        // memory holds after the handler returns.
        audio.OnRecord = [this](QObject* sender, void* p, std::uint16_t size) {
            const auto* bytes = static_cast<const std::uint8_t*>(p);
            received.emplace_back(bytes, bytes + size);
            senders.push_back(sender);
            if (afterEach)
                afterEach();
        };
        // The format is set here, before any test creates its input file or calls Start.
        audio.SetSampleRate(rate);
        audio.SetBitsPerSample(bits);
    }

    // Returns false when runUntil gives up before count buffers have arrived, so callers wrap it
    // in QVERIFY.
    bool receive(std::size_t count)
    {
        return runUntil([&] { return received.size() >= count; });
    }

    // Stops at the end of received, so a short recording gives fewer bytes and the comparison
    // fails instead of reading out of range.
    Bytes joined(std::size_t first, std::size_t count) const
    {
        Bytes out;
        for (std::size_t i = first; i < first + count && i < received.size(); ++i)
            out.insert(out.end(), received[i].begin(), received[i].end());
        return out;
    }
};

} // namespace

class RecorderTest : public QObject {
    Q_OBJECT
private slots:
    void createdIdleWithADefaultRing()
    {
        vx::TAudio2 audio;
        const vx::TRecorder& rec = *audio.Recorder();
        QCOMPARE(audio.AudioDeviceID, plat::kWaveMapper);
        QVERIFY(!audio.SeparateCtrls);
        QCOMPARE(audio.WaveFormatSize, 18u);
        QVERIFY(audio.LastError.empty());
        QCOMPARE(rec.Channels(), std::uint16_t(1));
        QCOMPARE(rec.BitsPerSample(), std::uint16_t(8));
        QCOMPARE(rec.SampleRate(), std::uint16_t(11025));
        QCOMPARE(rec.TrigLevel, std::uint16_t(0));
        QVERIFY(!rec.Triggered);
        QVERIFY(!audio.Active());
        QVERIFY(!rec.DeviceOpen);
        QVERIFY(rec.ringComplete()); // the disk driver offers an input device
        // A buffer holds a tenth of a second of whole samples: 11025 / 10 = 1102.5, kept as 1102
        // samples of one byte.
        QCOMPARE(rec.BufferBytes, std::uint16_t(1102));
    }

    void ringBuffersHoldATenthOfASecond_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bufferBytes");
        QTest::newRow("11025 Hz 8 bit") << 11025 << 8 << 1 << 1102;
        // Whole samples are counted first and then widened: 1102 samples × 2 bytes = 2204, not
        // 11025 × 2 / 10 = 2205.
        QTest::newRow("11025 Hz 16 bit") << 11025 << 16 << 1 << 2204;
        // 800 samples × 4 bytes per stereo frame = 3200.
        QTest::newRow("8000 Hz 16 bit stereo") << 8000 << 16 << 2 << 3200;
        QTest::newRow("44100 Hz 16 bit") << 44100 << 16 << 1 << 8820;
    }
    void ringBuffersHoldATenthOfASecond()
    {
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(int, channels);
        QFETCH(int, bufferBytes);
        vx::TAudio2 audio;
        QVERIFY(audio.SetSampleRate(std::uint16_t(rate)));
        QVERIFY(audio.SetBitsPerSample(std::uint16_t(bits)));
        QVERIFY(audio.SetChannels(std::uint16_t(channels)));
        const vx::TRecorder& rec = *audio.Recorder();
        QCOMPARE(int(rec.BufferBytes), bufferBytes);
        QVERIFY(rec.ringComplete());
        const plat::WaveFormatEx& f = rec.WaveFormat;
        QCOMPARE(int(f.formatTag), 1);
        QCOMPARE(int(f.blockAlign), channels * bits / 8);
        QCOMPARE(int(f.avgBytesPerSec), rate * channels * bits / 8);
        QCOMPARE(int(f.samplesPerSec), rate);
        QCOMPARE(int(f.extraSize), 0);
    }

    void recordsTheInputInOrderAcrossManyRingTurns_data()
    {
        QTest::addColumn<int>("bits");
        QTest::newRow("8 bit") << 8;
        QTest::newRow("16 bit") << 16;
    }
    void recordsTheInputInOrderAcrossManyRingTurns()
    {
        QFETCH(int, bits);
        constexpr std::size_t kBuffers = 3 * 20 + 5;
        Session s(4000, std::uint16_t(bits));
        const std::size_t bufferBytes = s.rec.BufferBytes;
        // Ten buffers more than are checked, so the input cannot run out first; countingBytes16
        // takes a sample count, hence the division by 2.
        const Bytes input = bits == 8 ? noiseBytes((kBuffers + 10) * bufferBytes)
                                      : countingBytes16(int((kBuffers + 10) * bufferBytes / 2));
        DiskInputFile file(input);

        QVERIFY(s.audio.Start());
        QVERIFY(!s.audio.Active()); // until the device's open report has been handled
        QVERIFY(s.receive(kBuffers));
        QVERIFY(s.audio.Active());
        QVERIFY(s.audio.Stop());
        QVERIFY(!s.rec.DeviceOpen);
        QVERIFY(s.audio.LastError.empty());

        for (std::size_t i = 0; i < kBuffers; ++i) {
            QCOMPARE(s.received[i].size(), bufferBytes);
            QCOMPARE(s.senders[i], static_cast<QObject*>(&s.audio));
        }
        // Comparing the joined bytes with the input catches a buffer that was dropped, repeated or
        // delivered out of turn.
        QVERIFY(s.joined(0, kBuffers) == Bytes(input.begin(), input.begin() + std::ptrdiff_t(kBuffers * bufferBytes)));
    }

    // The handler keeps the event loop for longer than the ring lasts at the driver's pace:
    // every buffer comes back full, and once the handler goes on the recorder hands them to the
    // device again in their turn.
    void aStalledHandlerLetsTheRingRunFullAndGoesOnInOrder()
    {
        // More than two turns of the ring, so buffers that came back during the stall must go out
        // to the device again and be filled anew.
        constexpr std::size_t kBuffers = 2 * vx::TRecorder::kRingSize + 5;
        Session s(4000, 8);
        const std::size_t bufferBytes = s.rec.BufferBytes;
        const Bytes input = noiseBytes((kBuffers + 10) * bufferBytes);
        DiskInputFile file(input);
        // The sleep runs inside OnRecord after the fifth buffer, so the event loop is held for 400
        // ms while the device keeps recording.
        s.afterEach = [&] {
            if (s.received.size() == 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
        };
        QVERIFY(s.audio.Start());
        QVERIFY(s.receive(kBuffers));
        QVERIFY(s.audio.Stop());
        QVERIFY(s.joined(0, kBuffers) == Bytes(input.begin(), input.begin() + std::ptrdiff_t(kBuffers * bufferBytes)));
    }

    void checkTriggerFollowsTheSampleWidth_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("level");
        QTest::addColumn<Bytes>("buffer");
        QTest::addColumn<bool>("triggers");
        QTest::newRow("8 bit, level 0: the first sample") << 8 << 0 << Bytes{0} << true;
        QTest::newRow("8 bit below the level") << 8 << 200 << Bytes{10, 199, 0} << false;
        QTest::newRow("8 bit reaching the level") << 8 << 200 << Bytes{10, 200} << true;
        // Eight-bit samples are compared as unsigned bytes: 255 reaches 200.
        QTest::newRow("8 bit compared unsigned") << 8 << 200 << Bytes{255} << true;
        // Sixteen-bit samples are compared as signed values against the level: -1 and -32768 stay
        // below 0.
        QTest::newRow("16 bit all negative") << 16 << 0 << samples16({-1, -32768, -5}) << false;
        QTest::newRow("16 bit, a zero sample") << 16 << 0 << samples16({-5, 0, -5}) << true;
        QTest::newRow("16 bit below the level") << 16 << 100 << samples16({99, -100}) << false;
        // -100 does not reach 100, and 100 does.
        QTest::newRow("16 bit reaching the level") << 16 << 100 << samples16({-100, 100}) << true;
        // Only whole samples count: the odd byte (0x7F) is not half of a sample.
        QTest::newRow("16 bit, odd size") << 16 << 0 << Bytes{0xFF, 0xFF, 0x7F} << false;
        QTest::newRow("no bytes") << 16 << 0 << Bytes{} << false;
    }
    void checkTriggerFollowsTheSampleWidth()
    {
        QFETCH(int, bits);
        QFETCH(int, level);
        QFETCH(Bytes, buffer);
        QFETCH(bool, triggers);
        vx::TAudio2 audio;
        audio.SetBitsPerSample(std::uint16_t(bits));
        vx::TRecorder& rec = *audio.Recorder();
        rec.TrigLevel = std::uint16_t(level);
        QCOMPARE(rec.CheckTrigger(buffer.data(), std::uint16_t(buffer.size())), triggers);
        QCOMPARE(rec.Triggered, triggers);
        // Once triggered, every buffer passes, even an empty one.
        const Bytes quiet = bits == 8 ? Bytes{0} : samples16({-1});
        QCOMPARE(rec.CheckTrigger(quiet.data(), std::uint16_t(quiet.size())), triggers);
        QCOMPARE(rec.CheckTrigger(quiet.data(), 0), triggers);
    }

    void triggerWithholds16BitBuffersUntilANonNegativeSample()
    {
        Session s(4000, 16);
        const std::size_t samplesPerBuffer = s.rec.BufferBytes / 2;
        // Buffers 0 to 2 all negative, buffer 3 with one zero sample, then negative again.
        std::vector<std::int16_t> signal(samplesPerBuffer * 8);
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] = std::int16_t(-1 - int(i % 1000));
        // At 4000 Hz with 16 bits a buffer holds 400 samples, so the zero is sample 1400, in the
        // middle of buffer 3.
        const std::size_t zeroAt = 3 * samplesPerBuffer + samplesPerBuffer / 2;
        signal[zeroAt] = 0;
        Bytes input(signal.size() * 2);
        std::memcpy(input.data(), signal.data(), input.size());
        DiskInputFile file(input);

        QVERIFY(s.audio.Start());
        QVERIFY(s.receive(3));
        QVERIFY(s.audio.Stop());
        QVERIFY(s.rec.Triggered);
        const auto bufferBytes = std::ptrdiff_t(s.rec.BufferBytes);
        // The buffer that triggers is delivered whole, negative samples before the zero included,
        // and the negative buffers after it pass because Triggered stays set.
        QVERIFY(s.received[0] == Bytes(input.begin() + 3 * bufferBytes, input.begin() + 4 * bufferBytes));
        QVERIFY(s.received[1] == Bytes(input.begin() + 4 * bufferBytes, input.begin() + 5 * bufferBytes));
        QVERIFY(s.received[2] == Bytes(input.begin() + 5 * bufferBytes, input.begin() + 6 * bufferBytes));
    }

    void stopDropsTheBuffersTheResetHandsBack()
    {
        Session s(4000, 8);
        DiskInputFile file(noiseBytes(200000));
        std::size_t receivedAtStop = 0;
        bool stopped = false;
        s.afterEach = [&] {
            // stopped guards against this branch running again if more buffers arrive while Stop
            // works.
            if (s.received.size() == 3 && !stopped) {
                // Let the device fill the next buffer: its report is queued already when the
                // recording stops.
                const plat::WaveHeader& next = *s.rec.Headers[3];
                QElapsedTimer t;
                t.start();
                // Waits up to a minute for the device to finish the fourth header, so its report
                // is already queued when Stop runs.
                while (!next.has(plat::HeaderDone) && t.elapsed() < 60000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                stopped = true;
                QVERIFY(s.audio.Stop());
                // Counted after Stop, so any delivery of that queued report would show up as a
                // larger count later.
                receivedAtStop = s.received.size();
            }
        };
        QVERIFY(s.audio.Start());
        QVERIFY(runUntil([&] { return stopped; }));
        QVERIFY(!s.audio.Active());
        QVERIFY(!s.rec.DeviceOpen);
        QVERIFY(!s.rec.Device.isOpen());
        bool handedBackSound = false;
        for (const auto& h : s.rec.Headers)
            handedBackSound = handedBackSound || (h.get() != s.rec.Headers[2].get() && h->bytesRecorded > 0);
        QVERIFY(handedBackSound); // the reset returned recorded sound, which must stay out
        // Fifty milliseconds of event loop gives the queued and late reports time to be handled.
        runFor(50);
        QCOMPARE(s.received.size(), receivedAtStop);
        QVERIFY(!s.audio.Active()); // the late close report changes nothing either
    }

    void stopAndStartAgainKeepTheRingInStep()
    {
        Session s(4000, 8);
        // Sixty buffers of 400 bytes (4000 Hz, 8 bits), enough for the 45 checked after the
        // restart.
        const Bytes input = noiseBytes(60 * 400);
        DiskInputFile file(input);
        QVERIFY(s.audio.Start());
        QVERIFY(s.receive(5));
        // Reports pile up unhandled, then the recording stops and starts again.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QVERIFY(s.audio.Stop());
        const std::size_t first = s.received.size();
        QVERIFY(s.audio.Start());
        QVERIFY(s.receive(first + 45));
        QVERIFY(s.audio.Stop());
        QVERIFY(s.audio.LastError.empty());
        // The device reads the input again from its start; nothing of the first recording and no
        // buffer out of turn gets in between.
        const std::size_t bytes = 45 * std::size_t(s.rec.BufferBytes);
        // The second recording must begin with the first byte of the input.
        QVERIFY(s.joined(first, 45) == Bytes(input.begin(), input.begin() + std::ptrdiff_t(bytes)));
    }

    void aRestartInsideOnRecordKeepsTheRingInStep()
    {
        Session s(4000, 8);
        const Bytes input = noiseBytes(60 * 400);
        DiskInputFile file(input);
        std::size_t restartedAfter = 0;
        s.afterEach = [&] {
            // restartedAfter being zero keeps the restart to a single time: after the fourth
            // buffer.
            if (s.received.size() == 4 && restartedAfter == 0) {
                restartedAfter = s.received.size();
                QVERIFY(s.audio.Stop());
                QVERIFY(s.audio.Start());
                // The handler goes on processing messages, as the main window's does.
                QCoreApplication::processEvents();
            }
        };
        QVERIFY(s.audio.Start());
        QVERIFY(s.receive(4 + 45));
        QVERIFY(s.rec.DeviceOpen);
        QVERIFY(s.audio.Stop());
        QVERIFY(s.audio.LastError.empty());
        const std::size_t bytes = 45 * std::size_t(s.rec.BufferBytes);
        // Buffers from index 4 onward belong to the second recording and must match the input from
        // its first byte.
        QVERIFY(s.joined(restartedAfter, 45) == Bytes(input.begin(), input.begin() + std::ptrdiff_t(bytes)));
    }

    void closeWhenClosedSaysSo()
    {
        vx::TAudio2 audio;
        // Close on an idle recorder returns true but leaves a message in LastError, and Stop does
        // the same.
        QVERIFY(audio.Recorder()->Close());
        QCOMPARE(audio.LastError, std::string("Recorder already closed"));
        audio.LastError.clear();
        QVERIFY(audio.Stop());
        QCOMPARE(audio.LastError, std::string("Recorder already closed"));
    }

    void startWithoutAnInputDeviceFails()
    {
        Session s(4000, 8);
        DiskInputFile::missing();
        // Start returns false at once, and no buffers or open reports follow in the 20 ms of event
        // loop after it.
        QVERIFY(!s.audio.Start());
        // SDL's reason names the input file the disk driver could not open; the device is the
        // driver's only capture device.
        QVERIFY2(s.audio.DeviceRefusal.find("vx-no-input.raw") != std::string::npos, s.audio.DeviceRefusal.c_str());
        QVERIFY(!s.audio.RefusedDevice.empty());
        QVERIFY2(s.audio.LastError.find(s.audio.DeviceRefusal) != std::string::npos, s.audio.LastError.c_str());
        QVERIFY2(s.audio.LastError.find(s.audio.RefusedDevice) != std::string::npos, s.audio.LastError.c_str());
        // The message must give the device's own refusal and name the device, not a generic
        // wording about the device being in use.
        QVERIFY2(s.audio.LastError.find("already in use") == std::string::npos, s.audio.LastError.c_str());
        QVERIFY(!s.rec.DeviceOpen);
        QVERIFY(!s.rec.Device.isOpen());
        runFor(20);
        QVERIFY(!s.audio.Active());
        QVERIFY(s.received.empty());
    }

    void startWithAPartlyAllocatedRingFailsCleanly()
    {
        Session s(4000, 8);
        int made = 0;
        // The first seven allocations succeed and every later one throws, so the ring is left
        // part-made.
        s.rec.NewBuffer = [&](std::size_t bytes) -> std::unique_ptr<std::uint8_t[]> {
            if (++made > 7)
                throw std::bad_alloc();
            return std::make_unique<std::uint8_t[]>(bytes);
        };
        // Changing the rate rebuilds the ring, which now fails on its eighth buffer.
        QVERIFY(!s.audio.SetSampleRate(8000));
        QCOMPARE(s.audio.LastError, std::string("Not enough memory to allocate Wave Buffer"));
        QVERIFY(!s.rec.ringComplete());

        const Bytes input = noiseBytes(40 * 800);
        DiskInputFile file(input);
        s.audio.LastError.clear();
        // made keeps counting, so the allocations that Start tries fail as well, and the device is
        // never opened.
        QVERIFY(!s.audio.Start());
        QCOMPARE(s.audio.LastError, std::string("Not enough memory to allocate Wave Buffer"));
        QVERIFY(!s.rec.DeviceOpen);
        QVERIFY(!s.rec.Device.isOpen());

        // With memory again, the next start makes the ring and records.
        s.rec.NewBuffer = [](std::size_t bytes) { return std::make_unique<std::uint8_t[]>(bytes); };
        // With a plain allocator, Start builds the whole ring; at 8000 Hz and 8 bits each buffer
        // holds 800 bytes, hence 25 × 800.
        QVERIFY(s.audio.Start());
        QVERIFY(s.receive(25));
        QVERIFY(s.audio.Stop());
        QVERIFY(s.joined(0, 25) == Bytes(input.begin(), input.begin() + 25 * 800));
    }

    void theFormatCannotChangeWhileTheDeviceHoldsTheBuffers()
    {
        Session s(4000, 8);
        DiskInputFile file(noiseBytes(40 * 400));
        QVERIFY(s.audio.Start());
        // The address of the first buffer shows that the refused changes did not rebuild the ring.
        const std::uint8_t* buffer0 = s.rec.Buffers[0].get();
        QVERIFY(!s.audio.SetSampleRate(8000));
        QVERIFY(!s.audio.SetBitsPerSample(16));
        QVERIFY(!s.audio.SetChannels(2));
        QVERIFY(!s.rec.AllocateRecorderBuffers());
        // Each refusal leaves a message in LastError, and the format stays as it was.
        QVERIFY(!s.audio.LastError.empty());
        QCOMPARE(s.audio.SampleRate(), std::uint16_t(4000));
        QCOMPARE(s.audio.BitsPerSample(), std::uint16_t(8));
        QCOMPARE(s.audio.Channels(), std::uint16_t(1));
        QCOMPARE(s.rec.Buffers[0].get(), buffer0);
        QVERIFY(s.receive(25)); // the recording goes on
        QVERIFY(s.audio.Stop());

        s.audio.LastError.clear();
        // Once stopped, the change is allowed and the ring is rebuilt: 8000 / 10 = 800 one-byte
        // samples.
        QVERIFY(s.audio.SetSampleRate(8000));
        QCOMPARE(s.rec.BufferBytes, std::uint16_t(800));
        QVERIFY(s.audio.LastError.empty());
    }

    void theEndOfTheSessionStopsTheRecording()
    {
        Session s(4000, 8);
        DiskInputFile file(noiseBytes(40 * 400));
        QVERIFY(s.audio.Start());
        QVERIFY(s.receive(2));
        // EndSession stops the recording, and no buffer reaches OnRecord during the 30 ms of event
        // loop that follow.
        s.audio.EndSession();
        QVERIFY(!s.audio.Active());
        QVERIFY(!s.rec.DeviceOpen);
        const std::size_t kept = s.received.size();
        runFor(30);
        QCOMPARE(s.received.size(), kept);
    }
};

QTEST_GUILESS_MAIN(RecorderTest)
#include "recorder_test.moc"
