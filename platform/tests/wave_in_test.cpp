/*
 * Tests capturing through WaveIn with the disk driver, whose input is the byte stream handed to
 * DiskInputFile. Each test opens a device with a PCM format and a DeviceWindow. The window keeps
 * every message posted to it, so open, data and close reports can be counted and their headers
 * compared by address. Headers go through prepare, addBuffer and start, then reset, unprepare and
 * close, and the tests check which calls are refused while headers are still queued. Qt's event
 * loop must run (runFor, runUntil, processEvents) for posted reports to reach the window.
 */
#include "platform/tests/disk_input.h"
#include "platform/tests/event_loop.h"
#include "platform/tests/pcm_format.h"
#include "platform/wave_in.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using plat::testing::countingBytes16;
using plat::testing::DiskInputFile;
using plat::testing::pcm;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Message sink for a device: each message delivered to WndProc is appended to received in arrival
// order, and the helpers read that record back.
class DeviceWindow : public plat::MessageWindow {
public:
    std::vector<plat::Message> received;

    // Headers of the data reports only, in the order they arrived; the header pointer travels in
    // lParam, and open and close reports are skipped.
    std::vector<plat::WaveHeader*> dataHeaders() const
    {
        std::vector<plat::WaveHeader*> out;
        for (const auto& m : received)
            if (m.msg == plat::WaveIn::kMsgData)
                out.push_back(reinterpret_cast<plat::WaveHeader*>(m.lParam));
        return out;
    }
    // Number of recorded messages with the given id, e.g. 5 data reports once five headers are
    // filled.
    int count(unsigned msg) const
    {
        int n = 0;
        for (const auto& m : received)
            n += m.msg == msg ? 1 : 0;
        return n;
    }

protected:
    // Keeps a copy of every message and handles none, so a test sees exactly what the device
    // posted.
    void WndProc(plat::Message& m) override { received.push_back(m); }
};

// A header over a buffer of its own.
struct Slot {
    // The buffer starts as 0xEE bytes so untouched space differs from both signal and silence; the
    // header points into this buffer, and Slots are kept by unique_ptr or on the stack so the
    // header address that reports carry stays fixed.
    explicit Slot(std::uint32_t bytes) : buffer(bytes, 0xEE) { header.reset(buffer.data(), bytes); }
    // Only the first bytesRecorded bytes, the part the device filled.
    Bytes recorded() const { return Bytes(buffer.begin(), buffer.begin() + header.bytesRecorded); }
    Bytes buffer;
    plat::WaveHeader header;
};

using plat::testing::runFor;
using plat::testing::runUntil;

} // namespace

class WaveInTest : public QObject {
    Q_OBJECT
private slots:
    // The disk driver counts as an input device, so there is at least one.
    void diskDriverOffersOneInputDevice() { QVERIFY(plat::WaveIn::deviceCount() >= 1); }

    void openRefusesWhatItCannotRecord()
    {
        // An input exists, so every refusal below comes from the arguments rather than from a
        // missing source.
        DiskInputFile input(Bytes(100, 1));
        DeviceWindow w;
        plat::WaveIn in;
        struct Case {
            const char* name;
            plat::WaveFormatEx format;
        };
        // Formats the device refuses: 24-bit samples, three channels, a zero rate, and a byte rate
        // that disagrees with the rest of the format.
        const std::vector<Case> cases = {
            {"24 bit", pcm(8000, 24)},
            {"3 channels", pcm(8000, 16, 3)},
            {"rate 0", pcm(0, 8)},
            {"byte rate",
             [] {
                 auto f = pcm(8000, 16);
                 f.avgBytesPerSec = 1;
                 return f;
             }()},
        };
        for (const auto& c : cases) {
            // Each bad format fails with WaveErrBadFormat and leaves the object closed, so every
            // case starts from the same state.
            QCOMPARE(in.open(plat::kWaveMapper, c.format, &w), plat::WaveErrBadFormat);
            QVERIFY2(!in.isOpen(), c.name);
        }
        // A null window is an invalid parameter; deviceCount itself is one past the last valid id.
        QCOMPARE(in.open(plat::kWaveMapper, pcm(8000, 8), nullptr), plat::WaveErrInvalidParam);
        QCOMPARE(in.open(plat::WaveIn::deviceCount(), pcm(8000, 8), &w), plat::WaveErrBadDeviceId);
        // Lets any posted report arrive; none may, because no open succeeded.
        QCoreApplication::processEvents();
        QVERIFY(w.received.empty());
    }

    void openWithoutInputFails()
    {
        // With no input file the open must fail.
        DiskInputFile::missing();
        DeviceWindow w;
        plat::WaveIn in;
        const plat::WaveResult r = in.open(plat::kWaveMapper, pcm(8000, 8), &w);
        QVERIFY(r != plat::WaveOk);
        // The failure code has a text, and refusal carries the driver's reason, naming the input
        // file it looked for.
        QVERIFY(!plat::WaveIn::errorText(r).empty());
        // The sound system's own reason and the device it tried.
        QVERIFY2(in.refusal().find("vx-no-input.raw") != std::string::npos, in.refusal().c_str());
        QVERIFY(!in.deviceName().empty());
        QVERIFY(!in.isOpen());
        // A device that never opened has no handle, so start is refused.
        QCOMPARE(in.start(), plat::WaveErrInvalidHandle);
        QCoreApplication::processEvents();
        QVERIFY(w.received.empty()); // no open report for a device that did not open
    }

    void fillsQueuedHeadersInOrderFromTheStartOfTheInput()
    {
        // Five 1000-byte headers take the first 5000 bytes, so the signal must be at least that
        // long.
        const Bytes signal = countingBytes16(3000);
        DiskInputFile input(signal);
        DeviceWindow w;
        plat::WaveIn in;
        QCOMPARE(in.open(plat::kWaveMapper, pcm(8000, 16), &w), plat::WaveOk);
        // Kept by unique_ptr so each header's address stays fixed while the vector grows; reports
        // are matched to headers by that address.
        std::vector<std::unique_ptr<Slot>> ring;
        for (int i = 0; i < 5; ++i) {
            ring.push_back(std::make_unique<Slot>(1000));
            QCOMPARE(in.prepare(&ring.back()->header), plat::WaveOk);
        }
        // Three headers are queued before start and two after, showing that both join one queue
        // and are filled in that order.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(in.addBuffer(&ring[std::size_t(i)]->header), plat::WaveOk);
        runFor(30); // a device that has not been started takes nothing from the input
        // The open posts exactly one report even before start.
        QCOMPARE(w.count(plat::WaveIn::kMsgOpen), 1);
        QCOMPARE(w.count(plat::WaveIn::kMsgData), 0);

        QCOMPARE(in.start(), plat::WaveOk);
        QCOMPARE(in.addBuffer(&ring[3]->header), plat::WaveOk);
        QCOMPARE(in.addBuffer(&ring[4]->header), plat::WaveOk);
        QVERIFY(runUntil([&] { return w.count(plat::WaveIn::kMsgData) == 5; }));

        Bytes recorded;
        const auto headers = w.dataHeaders();
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // Report i names header i: headers come back in queue order, full, marked done and out
            // of the queue.
            QCOMPARE(headers[i], &ring[i]->header);
            QCOMPARE(headers[i]->bytesRecorded, 1000u);
            QVERIFY(headers[i]->has(plat::HeaderDone));
            QVERIFY(!headers[i]->has(plat::HeaderInQueue));
            const Bytes part = ring[i]->recorded();
            recorded.insert(recorded.end(), part.begin(), part.end());
        }
        // Put together, the headers hold the input from its first byte with no gap or repeat.
        QVERIFY(recorded == Bytes(signal.begin(), signal.begin() + 5000));
        QCOMPARE(in.reset(), plat::WaveOk);
        QCOMPARE(in.close(), plat::WaveOk);
    }

    void theEndOfTheInputIsFollowedBySilence()
    {
        // 100 bytes of input against two 300-byte headers.
        const Bytes signal(100, 0x11);
        DiskInputFile input(signal);
        DeviceWindow w;
        plat::WaveIn in;
        QCOMPARE(in.open(plat::kWaveMapper, pcm(8000, 8), &w), plat::WaveOk);
        Slot a(300), b(300);
        QCOMPARE(in.prepare(&a.header), plat::WaveOk);
        QCOMPARE(in.prepare(&b.header), plat::WaveOk);
        QCOMPARE(in.addBuffer(&a.header), plat::WaveOk);
        QCOMPARE(in.addBuffer(&b.header), plat::WaveOk);
        QCOMPARE(in.start(), plat::WaveOk);
        QVERIFY(runUntil([&] { return w.count(plat::WaveIn::kMsgData) == 2; }));
        Bytes expected = signal;
        // Header a holds the 100 input bytes then 200 bytes of 0x80, the 8-bit PCM silence value;
        // header b is silence throughout.
        expected.resize(300, 0x80);
        QVERIFY(a.recorded() == expected);
        QVERIFY(b.recorded() == Bytes(300, 0x80)); // the file is not read again
        QCOMPARE(in.reset(), plat::WaveOk);
        QCOMPARE(in.close(), plat::WaveOk);
    }

    void resetHandsBackEveryQueuedHeaderInOrder()
    {
        // Seconds of input at the driver's pace, however long this thread is kept waiting.
        const Bytes signal = countingBytes16(1 << 19);
        DiskInputFile input(signal);
        DeviceWindow w;
        plat::WaveIn in;
        QCOMPARE(in.open(plat::kWaveMapper, pcm(8000, 16), &w), plat::WaveOk);
        std::vector<std::unique_ptr<Slot>> ring;
        for (int i = 0; i < 3; ++i) {
            ring.push_back(std::make_unique<Slot>(1 << 20)); // far more than is captured meanwhile
            QCOMPARE(in.prepare(&ring.back()->header), plat::WaveOk);
            QCOMPARE(in.addBuffer(&ring.back()->header), plat::WaveOk);
        }
        QCOMPARE(in.start(), plat::WaveOk);
        // Lets capture start filling the first header; 20 ms fills only a small part of a 1 MiB
        // buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // With headers queued, close, unprepare and re-adding a queued header are all refused with
        // WaveErrStillPlaying.
        QCOMPARE(in.close(), plat::WaveErrStillPlaying);
        QCOMPARE(in.unprepare(&ring[1]->header), plat::WaveErrStillPlaying);
        QCOMPARE(in.addBuffer(&ring[1]->header), plat::WaveErrStillPlaying);

        // Reset hands back every queued header, posting one data report for each.
        QCOMPARE(in.reset(), plat::WaveOk);
        QVERIFY(runUntil([&] { return w.count(plat::WaveIn::kMsgData) == 3; }));
        const auto headers = w.dataHeaders();
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(headers[i], &ring[i]->header);
            QVERIFY(headers[i]->has(plat::HeaderDone));
            QVERIFY(!headers[i]->has(plat::HeaderInQueue));
        }
        // The header being filled comes back with what it holds, the others empty.
        const Bytes first = ring[0]->recorded();
        // A size below capacity shows the reset cut the fill short instead of waiting for the
        // header to fill.
        QVERIFY(first.size() < ring[0]->buffer.size());
        QVERIFY(first == Bytes(signal.begin(), signal.begin() + std::ptrdiff_t(first.size())));
        QCOMPARE(ring[1]->header.bytesRecorded, 0u);
        QCOMPARE(ring[2]->header.bytesRecorded, 0u);

        // Returned headers can be unprepared, and an unprepared header can no longer be queued.
        for (auto& s : ring)
            QCOMPARE(in.unprepare(&s->header), plat::WaveOk);
        QCOMPARE(in.addBuffer(&ring[0]->header), plat::WaveErrUnprepared);
        QCOMPARE(in.close(), plat::WaveOk);
        QVERIFY(!in.isOpen());
        // The close report is posted, and it is the last message the window gets.
        QVERIFY(runUntil([&] { return w.count(plat::WaveIn::kMsgClose) == 1; }));
        QCOMPARE(w.received.back().msg, plat::WaveIn::kMsgClose);
        // The handle is gone after close, so a second close fails.
        QCOMPARE(in.close(), plat::WaveErrInvalidHandle);
    }

    // With the capture held for a header (as the tests' input is), a reset or a close still
    // lets SDL's thread go.
    void aHeldCaptureLetsResetAndCloseThrough()
    {
        const Bytes signal = countingBytes16(4000);
        DiskInputFile input(signal);
        // Both orders are covered: reset before close, and close straight after the header
        // completes.
        for (const bool resetFirst : {true, false}) {
            DeviceWindow w;
            plat::WaveIn in;
            QCOMPARE(in.open(plat::kWaveMapper, pcm(8000, 16), &w), plat::WaveOk);
            Slot a(200);
            QCOMPARE(in.prepare(&a.header), plat::WaveOk);
            QCOMPARE(in.addBuffer(&a.header), plat::WaveOk);
            QCOMPARE(in.start(), plat::WaveOk);
            // The 200-byte header fills while more input remains, so capture is still running when
            // reset or close is called.
            QVERIFY(runUntil([&] { return w.count(plat::WaveIn::kMsgData) == 1; }));
            if (resetFirst)
                QCOMPARE(in.reset(), plat::WaveOk);
            // A done header is out of the queue, so unprepare is accepted even without a reset.
            QCOMPARE(in.unprepare(&a.header), plat::WaveOk);
            QCOMPARE(in.close(), plat::WaveOk);
            // Both passes read the shared input from its beginning.
            QVERIFY(a.recorded() == Bytes(signal.begin(), signal.begin() + 200));
        }
    }

    void reportsCarryTheGenerationOfTheOpen()
    {
        DiskInputFile input(countingBytes16(2000));
        DeviceWindow w;
        plat::WaveIn in;
        QCOMPARE(in.open(plat::kWaveMapper, pcm(8000, 16), &w), plat::WaveOk);
        w.newGeneration(); // the window has moved on: everything this device posts is stale
        Slot a(200);
        QCOMPARE(in.prepare(&a.header), plat::WaveOk);
        QCOMPARE(in.addBuffer(&a.header), plat::WaveOk);
        QCOMPARE(in.start(), plat::WaveOk);
        // No report reaches the window now, so completion is seen through the header's done flag
        // instead.
        QVERIFY(runUntil([&] { return a.header.has(plat::HeaderDone); }));
        QCOMPARE(in.reset(), plat::WaveOk);
        QCOMPARE(in.close(), plat::WaveOk);
        // Gives late posts time to arrive; all of them must be dropped as stale.
        runFor(20);
        QVERIFY(w.received.empty());
    }
};

// Runs without a GUI; an event loop still runs for the posted reports.
QTEST_GUILESS_MAIN(WaveInTest)
#include "wave_in_test.moc"
