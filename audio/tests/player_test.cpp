#include "audio/player.h"
#include "engine/player_link.h"
#include "engine/speech_block.h"
#include "platform/message_window.h"
#include "platform/tests/disk_audio.h"
#include "platform/tests/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>

using plat::testing::DiskAudioFile;
using plat::testing::withoutSilence;
using vx::SampleIndex;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A document over samples held in memory: `frames` frames of a signal without silent samples,
// with the play range set to [start, start + length).
class MemoryBlock : public vx::tSpeechBlock {
public:
    MemoryBlock(int frames, std::uint16_t blockAlign, SampleIndex start, SampleIndex length)
        : format_(vx::MakePcmFormat(8000, blockAlign))
    {
        for (int i = 0; i < frames; ++i) {
            if (blockAlign == 1) {
                samples_.push_back(std::uint8_t(i % 127 + 1)); // never 128
            } else {
                samples_.push_back(std::uint8_t(i * 7 + 1));
                samples_.push_back(std::uint8_t(i / 256 + 1)); // high byte never 0
            }
        }
        Format = &format_;
        Data = samples_.data();
        SetDataSize(SampleIndex(samples_.size()));
        SetPlayRange(start, length);
    }
    void SetSelLength(SampleIndex v) override { SelLength = v; }
    void Save() override {}
    std::uint8_t NextLockingView(vx::TWindowIndexSet&) override { return vx::kNoWindow; }

    Bytes playRange() const
    {
        const auto first = samples_.begin() + blockAlign() * PlayStart;
        return Bytes(first, first + streamSize());
    }
    const vx::TPcmWaveFormat& format() const { return format_; }

private:
    vx::TPcmWaveFormat format_;
    Bytes samples_;
};

// A stream that fails after it has been read a few times: as a broken file does, or by a fault
// of the program.
class FailingStream : public plat::MemoryStream {
public:
    explicit FailingStream(int goodReads, bool programFault = false) : left_(goodReads), programFault_(programFault)
    {
        Bytes b(4000, 0x11);
        Write(b.data(), SampleIndex(b.size()));
        setPosition(0);
    }
    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        if (left_-- <= 0) {
            if (programFault_)
                throw std::out_of_range("read past the table");
            throw vx::EWaveErr("stream broke");
        }
        return MemoryStream::Read(buffer, count);
    }

private:
    int left_;
    bool programFault_;
};

using plat::testing::runFor;
using plat::testing::runUntil;

// The player of a fresh component with every event recorded.
struct Session {
    vx::TAudio audio;
    vx::TPlayer& player = *audio.Player();
    std::vector<SampleIndex> positions;
    int played = 0;
    bool deviceClosedAtPlayed = false;
    QObject* playedSender = nullptr;
    vx::ScopedProgramPlayer programPlayer{&player};

    Session()
    {
        audio.OnBufferPlayed = [this](QObject*, SampleIndex pos) { positions.push_back(pos); };
        audio.OnPlayed = [this](QObject* sender) {
            ++played;
            playedSender = sender;
            deviceClosedAtPlayed = !player.DeviceOpen && !player.Device.isOpen();
        };
    }
};

// True when `played` is the stream repeated over and over, cut anywhere.
bool isRepetitionOf(const Bytes& played, const Bytes& stream)
{
    for (std::size_t i = 0; i < played.size(); ++i)
        if (played[i] != stream[i % stream.size()])
            return false;
    return true;
}

} // namespace

class PlayerTest : public QObject {
    Q_OBJECT
private slots:
    void ringSizesFollowTheSingleDurations_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("blockAlign");
        QTest::addColumn<float>("bufferDuration");
        QTest::addColumn<float>("totalDuration");
        QTest::addColumn<int>("buffers");
        QTest::addColumn<int>("samples");
        QTest::newRow("8000") << 8000 << 2 << 0.01f << 1.0f << 100 << 79;
        QTest::newRow("11025") << 11025 << 2 << 0.01f << 1.0f << 100 << 110;
        QTest::newRow("16000") << 16000 << 2 << 0.01f << 1.0f << 100 << 159;
        QTest::newRow("22050") << 22050 << 2 << 0.01f << 1.0f << 100 << 220;
        QTest::newRow("44100") << 44100 << 2 << 0.01f << 1.0f << 100 << 440;
        QTest::newRow("44100 8-bit") << 44100 << 1 << 0.01f << 1.0f << 100 << 440;
        QTest::newRow("preview 8000") << 8000 << 2 << 0.1f << 2.0f << 19 << 800;
    }
    void ringSizesFollowTheSingleDurations()
    {
        QFETCH(int, rate);
        QFETCH(int, blockAlign);
        QFETCH(float, bufferDuration);
        QFETCH(float, totalDuration);
        QFETCH(int, buffers);
        QFETCH(int, samples);
        vx::TAudio audio;
        const auto format = vx::MakePcmFormat(std::uint32_t(rate), std::uint16_t(blockAlign));
        audio.Player()->SetWaveFormat(&format, bufferDuration, totalDuration);
        QCOMPARE(int(audio.Player()->NumBuffers), buffers);
        QCOMPARE(int(audio.Player()->BufferBytes), samples * blockAlign);
        QCOMPARE(int(audio.Player()->Headers.size()), buffers);
        QCOMPARE(int(audio.Player()->Buffers.size()), buffers);
    }

    void defaultsAfterCreation()
    {
        vx::TAudio audio;
        const vx::TPlayer& p = *audio.Player();
        QCOMPARE(audio.AudioDeviceID, 0xFFFFFFFFu);
        QCOMPARE(int(p.Channels()), 1);
        QCOMPARE(int(p.BitsPerSample()), 16);
        QCOMPARE(p.SampleRate(), 8000u);
        QCOMPARE(int(p.NumBuffers), 19);
        QCOMPARE(int(p.BufferBytes), 1600);
        QVERIFY(!p.DeviceOpen);
        QVERIFY(!p.Playing);
    }

    void playsThePlayRangeOnce_data()
    {
        QTest::addColumn<int>("blockAlign");
        QTest::addColumn<int>("length");
        QTest::addColumn<float>("totalDuration");
        QTest::newRow("shorter than one buffer") << 2 << 50 << 1.0f;
        QTest::newRow("exactly one buffer") << 2 << 79 << 1.0f;
        QTest::newRow("partial last buffer") << 2 << 300 << 1.0f;
        QTest::newRow("ring refilled") << 2 << 1000 << 0.05f;
        QTest::newRow("8-bit ring refilled") << 1 << 700 << 0.05f;
    }
    void playsThePlayRangeOnce()
    {
        QFETCH(int, blockAlign);
        QFETCH(int, length);
        QFETCH(float, totalDuration);
        DiskAudioFile file;
        Session s;
        MemoryBlock block(length + 40, std::uint16_t(blockAlign), 13, length);
        s.player.SetWaveFormat(&block.format(), 0.01f, totalDuration);

        block.Play(false);
        QVERIFY(runUntil([&] { return s.played > 0; }));
        runFor(20);

        QCOMPARE(s.played, 1);
        QVERIFY(s.deviceClosedAtPlayed);
        QCOMPARE(s.playedSender, static_cast<QObject*>(&s.player));
        QCOMPARE(block.Position, SampleIndex(0)); // the player reads at a position of its own
        QCOMPARE(withoutSilence(file.bytes(), blockAlign), block.playRange());

        const SampleIndex size = block.streamSize();
        for (std::size_t i = 0; i < s.positions.size(); ++i) {
            const SampleIndex pos = s.positions[i];
            QVERIFY2(pos == size || pos % s.player.BufferBytes == 0, qPrintable(QString::number(pos)));
            QVERIFY(pos <= size);
            if (i > 0)
                QVERIFY(pos > s.positions[i - 1]);
        }
    }

    // Two buffers (158 and 42 bytes) that the device hands back in its first period of 512
    // bytes, as the ring is primed before the device starts: the one report is for the buffer
    // played last, so the play cursor reaches the stream's end. One report only, so no report
    // can be held back by an earlier one still waiting for a busy event loop.
    void lastPositionReportIsTheStreamSize()
    {
        DiskAudioFile file;
        Session s;
        MemoryBlock block(500, 2, 0, 100);
        s.player.SetWaveFormat(&block.format(), 0.01f, 1.0f);
        QCOMPARE(int(s.player.BufferBytes), 158);
        block.Play(false);
        QVERIFY(runUntil([&] { return s.played > 0; }));
        QCOMPARE(s.positions, std::vector<SampleIndex>{block.streamSize()});
    }

    void loopedPlaybackRepeatsUntilStop_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<float>("totalDuration");
        QTest::newRow("shorter than one buffer: device loop") << 50 << 1.0f;
        QTest::newRow("exactly one buffer: re-read") << 79 << 1.0f;
        QTest::newRow("several buffers: wraps") << 200 << 0.05f;
    }
    void loopedPlaybackRepeatsUntilStop()
    {
        QFETCH(int, length);
        QFETCH(float, totalDuration);
        DiskAudioFile file;
        Session s;
        MemoryBlock block(length + 10, 2, 5, length);
        s.player.SetWaveFormat(&block.format(), 0.01f, totalDuration);
        const Bytes stream = block.playRange();

        block.Play(true);
        QVERIFY(runUntil([&] { return withoutSilence(file.bytes(), 2).size() >= 4 * stream.size(); }));
        QVERIFY(s.player.DeviceOpen);
        s.player.Stop();
        QVERIFY(!s.player.DeviceOpen);
        runFor(20);

        QCOMPARE(s.played, 0);
        const Bytes played = withoutSilence(file.bytes(), 2);
        QVERIFY(played.size() >= 4 * stream.size());
        QVERIFY(isRepetitionOf(played, stream));
        QCOMPARE(block.Position, SampleIndex(0));
    }

    void stopFiresNoEventAndLateReportsAreDropped()
    {
        DiskAudioFile file;
        Session s;
        s.player.Stop(); // nothing plays: nothing happens
        QCOMPARE(s.played, 0);

        MemoryBlock block(2000, 2, 0, 2000);
        s.player.SetWaveFormat(&block.format(), 0.01f, 0.05f);
        block.Play(true); // never ends by itself: an OnPlayed could only come from Stop
        QVERIFY(runUntil([&] { return !s.positions.empty(); }));
        // Let the feeder run ahead so that reports are queued, then stop without handling them.
        QTest::qSleep(5);
        s.player.Stop();
        const std::size_t reportsAtStop = s.positions.size();
        runFor(30);
        QCOMPARE(s.played, 0);
        QCOMPARE(s.positions.size(), reportsAtStop);
        QVERIFY(!s.player.Device.isOpen());
    }

    void endOfAnEarlierPlaybackIsIgnored()
    {
        DiskAudioFile file;
        Session s;
        MemoryBlock shortBlock(20, 2, 0, 20);
        MemoryBlock longBlock(300, 2, 0, 300);
        s.player.SetWaveFormat(&shortBlock.format(), 0.01f, 1.0f);

        // The short playback ends and posts its end; a new Play comes before it is handled.
        shortBlock.Play(false);
        QElapsedTimer t;
        t.start();
        while (s.player.Playing && t.elapsed() < 60000)
            QTest::qSleep(1);
        QVERIFY(!s.player.Playing);
        longBlock.Play(true);
        runFor(30);
        QCOMPARE(s.played, 0);
        QVERIFY(s.player.DeviceOpen); // the stale end did not close the new device
        QVERIFY(s.player.Playing);

        // The same after Stop.
        s.player.Stop();
        shortBlock.Play(false);
        t.restart();
        while (s.player.Playing && t.elapsed() < 60000)
            QTest::qSleep(1);
        QVERIFY(!s.player.Playing);
        s.player.Stop();
        runFor(30);
        QCOMPARE(s.played, 0);
    }

    void zeroByteStreamEndsAtOnce()
    {
        DiskAudioFile file;
        Session s;
        MemoryBlock block(10, 2, 3, 0);
        s.player.SetWaveFormat(&block.format(), 0.01f, 1.0f);
        block.Play(false);
        QVERIFY(runUntil([&] { return s.played > 0; }));
        QVERIFY(s.deviceClosedAtPlayed);
        QVERIFY(s.positions.empty());
        QVERIFY(withoutSilence(file.bytes(), 2).empty());
    }

    void copyStreamPlaysAPrivateCopyFromItsStart()
    {
        DiskAudioFile file;
        Session s;
        MemoryBlock block(120, 2, 0, 120);
        s.player.SetWaveFormat(&block.format(), 0.01f, 1.0f);
        block.Position = 100; // a copy is played whole, whatever the position
        s.player.Play(&block, false, true, true);
        QVERIFY(s.player.Stream != &block);
        QVERIFY(runUntil([&] { return s.played > 0; }));
        QCOMPARE(withoutSilence(file.bytes(), 2), block.playRange());
        QCOMPARE(block.Position, SampleIndex(100));
        QVERIFY(s.player.Stream == nullptr);
    }

    void setPlayPositionGoesOnFromThere()
    {
        DiskAudioFile file;
        Session s;
        MemoryBlock block(3000, 2, 0, 3000);
        s.player.SetWaveFormat(&block.format(), 0.01f, 0.05f);
        block.Play(false);
        s.player.Pause();
        const SampleIndex from = block.streamSize() - 400;
        s.player.SetPlayPosition(from);
        QVERIFY(runUntil([&] { return s.played > 0; }));

        const Bytes stream = block.playRange();
        const Bytes played = withoutSilence(file.bytes(), 2);
        const Bytes tail(stream.end() - 400, stream.end());
        QVERIFY(played.size() >= tail.size());
        QVERIFY(std::equal(tail.begin(), tail.end(), played.end() - 400));
        const Bytes head(played.begin(), played.end() - 400);
        QVERIFY(std::equal(head.begin(), head.end(), stream.begin())); // what played before the seek
    }

    // The feeder holds the device while it primes the ring and then lets it go: a Pause that
    // comes in the meantime must hold.
    void pauseRightAfterPlayHoldsTheSoundUntilANewPosition()
    {
        DiskAudioFile file;
        Session s;
        MemoryBlock block(3000, 2, 0, 3000);
        s.player.SetWaveFormat(&block.format(), 0.01f, 0.05f);
        block.Play(false);
        s.player.Pause();
        // Counted in the device's periods: a period taken before the pause is on disk by then.
        QVERIFY(file.grows(16384));
        const std::size_t heardAtPause = withoutSilence(file.bytes(), 2).size();
        QVERIFY(file.grows(16384));
        QCOMPARE(withoutSilence(file.bytes(), 2).size(), heardAtPause);
        QCOMPARE(s.played, 0);
        QVERIFY(heardAtPause < std::size_t(block.streamSize()));

        s.player.SetPlayPosition(block.streamSize() - 400);
        QVERIFY(runUntil([&] { return s.played > 0; }));
        const Bytes stream = block.playRange();
        const Bytes played = withoutSilence(file.bytes(), 2);
        QCOMPARE(played.size(), heardAtPause + 400);
        QVERIFY(std::equal(stream.end() - 400, stream.end(), played.end() - 400));
    }

    void setPlayPositionNearTheEndPlaysTheWholeTail()
    {
        // Fewer buffers left than the ring holds: the buffers the stop handed back must not count
        // as played ones of the new position. Played at about real time, so the end cannot
        // come early by chance.
        DiskAudioFile file("20");
        Session s;
        MemoryBlock block(3000, 2, 0, 3000);
        s.player.SetWaveFormat(&block.format(), 0.01f, 0.1f);
        QVERIFY(s.player.NumBuffers > 6);
        block.Play(false);
        s.player.Pause();
        // The whole ring is queued.
        QVERIFY(runUntil([&] {
            return std::all_of(s.player.Headers.begin(), s.player.Headers.end(),
                               [](const auto& h) { return h->has(plat::HeaderInQueue); });
        }));
        const SampleIndex tail = 4 * SampleIndex(s.player.BufferBytes);
        s.player.SetPlayPosition(block.streamSize() - tail);
        QVERIFY(runUntil([&] { return s.played > 0; }));
        QVERIFY(s.deviceClosedAtPlayed);

        const Bytes stream = block.playRange();
        const Bytes played = withoutSilence(file.bytes(), 2);
        QVERIFY(played.size() >= std::size_t(tail));
        QVERIFY(std::equal(stream.end() - tail, stream.end(), played.end() - tail));
    }

    void badFormatsRaiseTheirTexts()
    {
        DiskAudioFile file;
        Session s;
        auto expectError = [](const std::function<void()>& f, const std::string& text) {
            try {
                f();
            } catch (const vx::EWaveErr& e) {
                QCOMPARE(std::string(e.what()), text);
                return;
            }
            QFAIL("no EWaveErr");
        };
        auto format = vx::MakePcmFormat(8000, 3);
        format.BitsPerSample = 24;
        expectError([&] { s.player.SetWaveFormat(&format, 0.01f, 1.0f); }, "Bad wav-format");
        expectError([&] { s.player.SetChannels(3); }, "Bad wav-format");

        // A format the device cannot open: the error is raised, the process goes on.
        auto zeroRate = vx::MakePcmFormat(0, 2);
        s.player.SetWaveFormat(&zeroRate, 0.01f, 1.0f);
        MemoryBlock block(100, 2, 0, 100);
        expectError([&] { block.Play(false); }, "Could not open the output device for playing:  " +
                                                    plat::WaveOut::errorText(plat::WaveErrBadFormat));
        QVERIFY(!s.player.DeviceOpen);

        // The player is still usable.
        s.player.SetWaveFormat(&block.format(), 0.01f, 1.0f);
        block.Play(false);
        QVERIFY(runUntil([&] { return s.played > 0; }));
        QCOMPARE(withoutSilence(file.bytes(), 2), block.playRange());
    }

    void feederErrorIsRaisedOnTheUiThreadAfterTheDeviceClosed()
    {
        DiskAudioFile file;
        Session s;
        const auto format = vx::MakePcmFormat(8000, 2);
        s.player.SetWaveFormat(&format, 0.01f, 0.05f);
        std::string reported;
        bool closedWhenReported = false;
        bool onUiThread = false;
        std::optional<plat::ScopedExceptionReporter> reporter;
        reporter.emplace([&](std::exception_ptr e) {
            closedWhenReported = !s.player.DeviceOpen;
            onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            try {
                std::rethrow_exception(e);
            } catch (const vx::EWaveErr& err) {
                reported = err.what();
            }
        });
        FailingStream stream(8); // fails while refilling the ring
        s.player.Play(&stream, false, false, true);
        QVERIFY(runUntil([&] { return !reported.empty(); }));
        reporter.reset();
        QCOMPARE(reported, std::string("stream broke"));
        QVERIFY(closedWhenReported);
        QVERIFY(onUiThread);
        QCOMPARE(s.played, 1);
    }

    // A fault of the program in the feeder reaches the reporter as such, not as a wave error
    // whose text the user would read as a fault of the file.
    void feederFaultOfTheProgramStaysAFault()
    {
        DiskAudioFile file;
        Session s;
        const auto format = vx::MakePcmFormat(8000, 2);
        s.player.SetWaveFormat(&format, 0.01f, 0.05f);
        std::string shown;
        std::optional<plat::ScopedExceptionReporter> reporter;
        reporter.emplace([&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& err) {
                shown = vx::UserErrorText(err);
            }
        });
        FailingStream stream(8, true);
        s.player.Play(&stream, false, false, true);
        QVERIFY(runUntil([&] { return !shown.empty(); }));
        reporter.reset();
        QCOMPARE(shown, std::string("InternalError"));
        QCOMPARE(s.played, 1);
    }
};

QTEST_GUILESS_MAIN(PlayerTest)
#include "player_test.moc"
