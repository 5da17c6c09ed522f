// Many short playbacks through SDL's disk driver, at about the device's own pace and with other
// threads keeping every core busy: each one must be heard as the stream itself, with no silence
// inside it. A gap shows as zero samples between the stream's first and last sample.
// VX_GAPLESS_PLAYS sets the number of plays (for longer runs by hand).

#include "audio/player.h"
#include "engine/wave_format.h"
#include "platform/stream.h"
#include "platform/tests/disk_audio.h"
#include "platform/tests/event_loop.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using plat::testing::DiskAudioFile;
using plat::testing::rampBytes16;
using plat::testing::runUntil;
using Bytes = std::vector<std::uint8_t>;

namespace {

// `bytes` without the silent 16-bit samples before the first and after the last sound.
Bytes trimmedSilence16(const Bytes& bytes)
{
    std::size_t first = 0, end = bytes.size() & ~std::size_t(1);
    while (first < end && bytes[first] == 0 && bytes[first + 1] == 0)
        first += 2;
    while (end > first && bytes[end - 2] == 0 && bytes[end - 1] == 0)
        end -= 2;
    return Bytes(bytes.begin() + std::ptrdiff_t(first), bytes.begin() + std::ptrdiff_t(end));
}

// Threads that spin until destroyed, so the feeder competes for the processor.
class CpuLoad {
public:
    explicit CpuLoad(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~CpuLoad()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

int playCount()
{
    const char* v = std::getenv("VX_GAPLESS_PLAYS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 200;
}

} // namespace

class PlayerGaplessTest : public QObject {
    Q_OBJECT
private slots:
    // The main window's ring (buffers of 10 ms, 220 samples at 22050 per second), a stream of a
    // few buffers, one play after the other as a user plays a selection again and again.
    void everyPlayIsTheStreamWithoutGaps()
    {
        // 5 ms per period of 512 samples: faster than real time, yet the ring of one second
        // keeps the feeder far ahead once it has been primed.
        DiskAudioFile file("5");
        vx::TAudio audio;
        vx::TPlayer& player = *audio.Player();
        int played = 0;
        audio.OnPlayed = [&](QObject*) { ++played; };
        audio.OnBufferPlayed = [](QObject*, vx::SampleIndex) {};
        const auto format = vx::MakePcmFormat(22050, 2);
        player.SetWaveFormat(&format, 0.01f, 1.0f);
        QCOMPARE(int(player.BufferBytes), 440);

        const Bytes sound = rampBytes16(6 * 220 + 37);
        plat::MemoryStream stream;
        stream.Write(sound.data(), std::int64_t(sound.size()));

        const int plays = playCount();
        int gaps = 0;
        QString firstGap;
        {
            CpuLoad load(std::max(2u, std::thread::hardware_concurrency() / 2));
            for (int i = 0; i < plays; ++i) {
                stream.setPosition(0);
                player.Play(&stream, false, false, true);
                QVERIFY(runUntil([&] { return played == i + 1; }));
                const Bytes heard = trimmedSilence16(file.bytes());
                if (heard == sound)
                    continue;
                ++gaps;
                if (firstGap.isEmpty()) {
                    std::size_t at = 0;
                    while (at < heard.size() && at < sound.size() && heard[at] == sound[at])
                        ++at;
                    firstGap = QStringLiteral("play %1: heard %2 bytes of %3, first difference at byte %4")
                                   .arg(i)
                                   .arg(heard.size())
                                   .arg(sound.size())
                                   .arg(at);
                }
            }
        }
        qInfo("%d plays, %d with a gap", plays, gaps);
        QVERIFY2(gaps == 0, qPrintable(firstGap));
    }
};

QTEST_GUILESS_MAIN(PlayerGaplessTest)
#include "player_gapless_test.moc"
