/*
 * Tests playing through WaveOut with the disk driver, whose output is collected by DiskAudioFile
 * and read back as bytes. Each test opens the device with an Event that the device sets as headers
 * finish, and follows the order prepare, write, wait for HeaderDone, unprepare, close. Played
 * bytes are compared after dropping silence, since the device adds silence around what it plays.
 * The last test checks the manual- and auto-reset behaviour of Event that waitAllDone relies on.
 */
#include "platform/tests/disk_audio.h"
#include "platform/tests/pcm_format.h"
#include "platform/wave_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using plat::testing::DiskAudioFile;
using plat::testing::pcm;
using plat::testing::rampBytes16;
using plat::testing::withoutSilence;
using Bytes = std::vector<std::uint8_t>;

// Waits until every header is done, the event being the only wake-up. The limit is far beyond
// what a working device needs, however busy the machine.
bool waitAllDone(plat::Event& ev, std::initializer_list<plat::WaveHeader*> headers)
{
    // A generous deadline so a broken device ends the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        // Flags are checked before each wait, so headers already done return at once.
        bool all = true;
        for (auto* h : headers)
            all = all && h->has(plat::HeaderDone);
        if (all)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Waits for a signal or 100 ms, then clears the manual-reset event so the next wait blocks
        // again; a signal lost to that reset does no harm because the flags are checked right
        // after.
        ev.waitFor(100ms);
        ev.reset();
    }
}

// Members are destroyed in reverse order, so out goes before the event and the file it writes to.
class WaveOutTest : public ::testing::Test {
protected:
    DiskAudioFile file;
    // Manual-reset, as the Event test shows for true: it stays set until reset.
    plat::Event done{true};
    plat::WaveOut out;
};

TEST_F(WaveOutTest, DiskDriverOffersOneDevice) { EXPECT_GE(plat::WaveOut::deviceCount(), 1u); }

TEST_F(WaveOutTest, OpenRefusesFormatsItCannotPlay)
{
    struct Case {
        const char* name;
        plat::WaveFormatEx format;
    };
    // Refused formats: 24 bit, three channels, zero rate, a block alignment and a byte rate that
    // disagree with the other fields, and a format tag other than the one pcm sets.
    std::vector<Case> cases = {
        {"24 bit", pcm(8000, 24)},
        {"3 channels", pcm(8000, 16, 3)},
        {"rate 0", pcm(0, 16)},
        {"block align",
         [] {
             auto f = pcm(8000, 16);
             f.blockAlign = 4;
             return f;
         }()},
        {"byte rate",
         [] {
             auto f = pcm(8000, 16);
             f.avgBytesPerSec = 1;
             return f;
         }()},
        {"not PCM",
         [] {
             auto f = pcm(8000, 16);
             f.formatTag = 3;
             return f;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(out.open(plat::kWaveMapper, c.format, &done), plat::WaveErrBadFormat) << c.name;
        EXPECT_FALSE(out.isOpen()) << c.name;
    }
    // deviceCount is one past the last valid id.
    EXPECT_EQ(out.open(plat::WaveOut::deviceCount(), pcm(8000, 16), &done), plat::WaveErrBadDeviceId);
    EXPECT_FALSE(plat::WaveOut::errorText(plat::WaveErrBadFormat).empty());
    // An unknown code has an empty text.
    EXPECT_TRUE(plat::WaveOut::errorText(9999).empty());
}

TEST_F(WaveOutTest, PlaysWrittenHeadersInOrderAndMarksThemDone)
{
    ASSERT_EQ(out.open(plat::kWaveMapper, pcm(8000, 16), &done), plat::WaveOk);
    Bytes a = rampBytes16(300), b = rampBytes16(77, 300);
    plat::WaveHeader ha, hb;
    ha.reset(a.data(), std::uint32_t(a.size()));
    hb.reset(b.data(), std::uint32_t(b.size()));
    // Writing before prepare is refused.
    EXPECT_EQ(out.write(&ha), plat::WaveErrUnprepared);
    ASSERT_EQ(out.prepare(&ha), plat::WaveOk);
    ASSERT_EQ(out.prepare(&hb), plat::WaveOk);
    ASSERT_EQ(out.write(&ha), plat::WaveOk);
    ASSERT_EQ(out.write(&hb), plat::WaveOk);
    // A header already queued cannot be written again.
    EXPECT_EQ(out.write(&hb), plat::WaveErrStillPlaying);
    ASSERT_TRUE(waitAllDone(done, {&ha, &hb}));
    // Done headers leave the queue, which is what lets unprepare succeed.
    EXPECT_FALSE(ha.has(plat::HeaderInQueue));
    ASSERT_EQ(out.unprepare(&ha), plat::WaveOk);
    ASSERT_EQ(out.unprepare(&hb), plat::WaveOk);
    ASSERT_EQ(out.close(), plat::WaveOk);

    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    // The file holds a then b back to back once silence is dropped; 2 matches the bytes per sample
    // of this 16-bit format.
    EXPECT_EQ(withoutSilence(file.bytes(), 2), expected);
}

TEST_F(WaveOutTest, EightBitSilenceIs128)
{
    ASSERT_EQ(out.open(plat::kWaveMapper, pcm(11025, 8), &done), plat::WaveOk);
    Bytes a = {1, 2, 3, 200, 255, 0};
    plat::WaveHeader h;
    h.reset(a.data(), std::uint32_t(a.size()));
    // Return codes go unchecked here; only the played bytes are tested.
    out.prepare(&h);
    out.write(&h);
    ASSERT_TRUE(waitAllDone(done, {&h}));
    out.unprepare(&h);
    ASSERT_EQ(out.close(), plat::WaveOk);
    const Bytes all = file.bytes();
    // With 1 byte per sample, the bytes 0 and 255 come through the silence filter intact, so 8-bit
    // silence here is 128 and not 0.
    EXPECT_EQ(withoutSilence(all, 1), a);
    // The file is longer than the data by the silence the device adds.
    EXPECT_GT(all.size(), a.size()) << "the device pads with silence";
}

TEST_F(WaveOutTest, LoopRepeatsTheLoopedHeadersLoopCountTimes)
{
    ASSERT_EQ(out.open(plat::kWaveMapper, pcm(8000, 16), &done), plat::WaveOk);
    Bytes a = rampBytes16(10), b = rampBytes16(5, 10), c = rampBytes16(3, 100);
    plat::WaveHeader ha, hb, hc;
    ha.reset(a.data(), std::uint32_t(a.size()));
    hb.reset(b.data(), std::uint32_t(b.size()));
    hc.reset(c.data(), std::uint32_t(c.size()));
    for (auto* h : {&ha, &hb, &hc})
        out.prepare(h);
    // ha begins the loop and hb ends it, and the repeat count sits on the beginning header.
    ha.flags |= plat::HeaderBeginLoop;
    hb.flags |= plat::HeaderEndLoop;
    ha.loops = 3;
    for (auto* h : {&ha, &hb, &hc})
        ASSERT_EQ(out.write(h), plat::WaveOk);
    ASSERT_TRUE(waitAllDone(done, {&ha, &hb, &hc}));
    for (auto* h : {&ha, &hb, &hc})
        out.unprepare(h);
    ASSERT_EQ(out.close(), plat::WaveOk);

    // Expected for 3 loops: a b a b a b, then c once.
    Bytes expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), a.begin(), a.end());
        expected.insert(expected.end(), b.begin(), b.end());
    }
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(withoutSilence(file.bytes(), 2), expected);
}

TEST_F(WaveOutTest, ResetEndsAnEndlessLoopMarksAllDoneAndSignals)
{
    ASSERT_EQ(out.open(plat::kWaveMapper, pcm(8000, 16), &done), plat::WaveOk);
    Bytes a = rampBytes16(40);
    plat::WaveHeader h;
    h.reset(a.data(), std::uint32_t(a.size()));
    out.prepare(&h);
    h.flags |= plat::HeaderBeginLoop | plat::HeaderEndLoop;
    // The largest count, which the device treats as endless.
    h.loops = 0xFFFFFFFFu;
    ASSERT_EQ(out.write(&h), plat::WaveOk);
    // Played twice over, and a few periods more: still not done.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Waits, up to the deadline, for two full passes of the buffer to reach the file.
    while (withoutSilence(file.bytes(), 2).size() < 2 * a.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // More output follows, and still the header is not done.
    ASSERT_TRUE(file.grows(16384));
    EXPECT_FALSE(h.has(plat::HeaderDone)) << "an endless loop never finishes by itself";
    // A looping header is still queued, so unprepare and close are refused.
    EXPECT_EQ(out.unprepare(&h), plat::WaveErrStillPlaying);
    EXPECT_EQ(out.close(), plat::WaveErrStillPlaying);

    // Cleared first so the check below proves that reset itself sets the event.
    done.reset();
    ASSERT_EQ(out.reset(), plat::WaveOk);
    // Reset has set the event by the time it returns, and the header is done and out of the queue.
    EXPECT_TRUE(done.isSet());
    EXPECT_TRUE(h.has(plat::HeaderDone));
    EXPECT_FALSE(h.has(plat::HeaderInQueue));
    EXPECT_EQ(out.unprepare(&h), plat::WaveOk);
    EXPECT_EQ(out.close(), plat::WaveOk);

    // What was played is the buffer over and over, at least twice by now.
    const Bytes played = withoutSilence(file.bytes(), 2);
    ASSERT_GE(played.size(), 2 * a.size());
    // Byte i must equal a[i % size]: the output may stop inside a pass, but never skips or
    // reorders.
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], a[i % a.size()]) << "at byte " << i;

    // A reset with nothing queued still signals.
    ASSERT_EQ(out.open(plat::kWaveMapper, pcm(8000, 16), &done), plat::WaveOk);
    done.reset();
    EXPECT_EQ(out.reset(), plat::WaveOk);
    EXPECT_TRUE(done.isSet());
    EXPECT_EQ(out.close(), plat::WaveOk);
    // The second close finds no handle.
    EXPECT_EQ(out.close(), plat::WaveErrInvalidHandle);
}

TEST_F(WaveOutTest, PauseHoldsTheQueueAndRestartGoesOn)
{
    ASSERT_EQ(out.open(plat::kWaveMapper, pcm(8000, 16), &done), plat::WaveOk);
    // Paused before any write, so the header queues without playing.
    ASSERT_EQ(out.pause(), plat::WaveOk);
    Bytes a = rampBytes16(50);
    plat::WaveHeader h;
    h.reset(a.data(), std::uint32_t(a.size()));
    out.prepare(&h);
    out.write(&h);
    // The file grows while paused, yet only with silence: the header stays undone, and at the end
    // a appears just once.
    ASSERT_TRUE(file.grows(16384)); // periods enough to have played it all
    EXPECT_FALSE(h.has(plat::HeaderDone));
    // Restart resumes the queue and the header completes.
    ASSERT_EQ(out.restart(), plat::WaveOk);
    ASSERT_TRUE(waitAllDone(done, {&h}));
    out.unprepare(&h);
    ASSERT_EQ(out.close(), plat::WaveOk);
    EXPECT_EQ(withoutSilence(file.bytes(), 2), a);
}

TEST(Event, ManualResetStaysSetAutoResetReleasesOneWait)
{
    plat::Event manual(true);
    // A manual-reset event starts unset, then stays set through any number of waits until reset.
    EXPECT_FALSE(manual.waitFor(1ms));
    manual.set();
    EXPECT_TRUE(manual.waitFor(1ms));
    EXPECT_TRUE(manual.waitFor(1ms));
    manual.reset();
    EXPECT_FALSE(manual.isSet());

    plat::Event autoReset(false);
    // The setter may run before or after the wait begins; either way the wait returns, and that
    // one wait uses up the set.
    std::thread setter([&] { autoReset.set(); });
    autoReset.wait();
    setter.join();
    EXPECT_FALSE(autoReset.isSet());
}

} // namespace
