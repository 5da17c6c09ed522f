/*
 * Tests tFileSpeechEdit, a document that maps a wave file into memory and edits its samples in
 * place. The tests cover opening and refusing files, growing the mapping, the min/max envelope
 * built by a scanner thread, and saving marked pages with cancel and failure. The fixture installs
 * headless wait windows and a fake system-info whose disk and page-file sizes each test can set,
 * then writes noise wave files into a temporary directory. Hooks on the document stop its scanner
 * or saver thread at chosen points, and WaitUntil polls for the other thread's step so the races
 * are forced in one order.
 */
#include "engine/document_window.h"
#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/player_link.h"
#include "engine/tests/wave_fixture.h"
#include "engine/wait_indicator.h"
#include "platform/system_info.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/resource.h>

using namespace vx;
using vxtest::ReadFile;
using vxtest::WaveBytes;
using vxtest::WriteFile;

namespace {

// Stands in for the owning window and records SetModifiedCount calls and status updates, so tests
// can tell whether a save cleared the modified count.
class FakeWindow : public IDocumentWindow {
public:
    int ModifiedCount() const override { return count; }
    void SetModifiedCount(int c) override
    {
        count = c;
        ++setCalls;
    }
    void UpdateStatusBar() override { ++statusUpdates; }
    void RedrawGraph() override {}
    vx::tSpeechBlock* ShownDocument() const override { return nullptr; }
    IDocumentWindow* OwnerWindow() const override { return nullptr; }
    // Reports a fixed start of all one bits and a length of zero.
    void GetLinkedRange(vx::SampleIndex& start, vx::SampleIndex& length) override
    {
        start = 0xFFFFFFFF;
        length = 0;
    }
    // Starts at 1, so a completed save shows as a drop to 0.
    int count = 1;
    int setCalls = 0;
    int statusUpdates = 0;
};

// Both sizes default to 2^40 bytes, so growth is never held back unless a test lowers them.
class FakeSystem : public plat::SystemInfo {
public:
    std::int64_t freeDiskBytes(const std::string&) const override { return disk; }
    std::int64_t availablePageFileBytes() const override { return pageFile; }
    std::int64_t disk = std::int64_t(1) << 40;
    std::int64_t pageFile = std::int64_t(1) << 40;
};

// Counts Stop calls so a test can see that remapping halts playback.
class CountingPlayer : public IPlayer {
public:
    void Stop() override { ++stops; }
    void Play(plat::Stream*, bool, bool, bool) override {}
    int stops = 0;
};

class SourceDocument : public ::testing::Test {
protected:
    // WaitProgress and WaitCancelable are shared globals; several tests expect them back at 0 and
    // false afterwards, so each test starts from those values.
    void SetUp() override
    {
        WaitProgress = 0;
        WaitCancelable = false;
    }

    // Writes a PCM wave with the given rate and block align and keeps the generated sample bytes
    // in samples, so tests can compare the view and the file against them.
    std::string wave(const std::string& name, std::uint32_t rate, int align, SampleIndex bytes,
                     const vxtest::WaveLayout& layout = {})
    {
        samples = vxtest::NoiseSamples(bytes, align, rate + std::uint32_t(bytes));
        const std::string path = dir.file(name);
        WriteFile(path, WaveBytes(MakePcmFormat(rate, std::uint16_t(align)), samples, layout));
        return path;
    }

    // The entry a direct pass over the samples gives for block i, or nothing.
    static bool directEntry(const std::vector<std::uint8_t>& data, int align, SampleIndex block, SampleIndex blockBytes,
                            EnvelopeEntry& out)
    {
        bool any = false;
        int lo = 0;
        int hi = 0;
        // Walks the byte range of one block, skipping offsets that are not on a frame boundary and
        // frames that would run past the data.
        for (SampleIndex b = block * blockBytes; b < (block + 1) * blockBytes; ++b) {
            if (b % align != 0 || b + align > SampleIndex(data.size()))
                continue;
            // Eight-bit data is taken as an unsigned byte and sixteen-bit data as a signed
            // little-endian pair; for example bytes 0x00, 0x80 give -32768.
            const int v = align == 1 ? int(data[b]) : int(std::int16_t(data[b] | data[b + 1] << 8));
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
        // If no frame fell in the block, out is left as {0, 0} and false is returned.
        out = {std::int16_t(lo), std::int16_t(hi)};
        return any;
    }

    vxtest::TempDir dir;
    FakeSystem system;
    // The scoped installers route wait dialogs and system queries to these members; being declared
    // after them, they are destroyed first, so nothing refers to a destroyed fake.
    std::shared_ptr<plat::HeadlessWaitWindows> windows = std::make_shared<plat::HeadlessWaitWindows>();
    plat::ScopedWaitWindows installedWindows{windows};
    plat::ScopedSystemInfo installedSystem{&system};
    std::vector<std::uint8_t> samples;
};

// Waits for another thread's step, however loaded the machine; false only after a minute.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        // Polls once a millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Copies through memcpy so an unaligned offset such as 4 or 40 in the byte vector is never read as
// a misaligned integer.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

} // namespace

// ---- opening -----------------------------------------------------------------------------------

TEST_F(SourceDocument, OpensAsAMappedViewOfTheFile)
{
    // 16000 bytes of two-byte frames make 8000 frames.
    const std::string path = wave("a.wav", 8000, 2, 16000);
    tFileSpeechEdit doc(path);
    EXPECT_EQ(doc.FileName, path);
    EXPECT_EQ(doc.DataSize, 16000);
    EXPECT_EQ(doc.FrameCount, 8000);
    EXPECT_EQ(doc.PlayLength, 8000);
    EXPECT_EQ(doc.SelLength, 0);
    // DirtyFrom starts at the largest 32-bit int value.
    EXPECT_EQ(doc.DirtyFrom, 2147483647);
    // The canonical header is 44 bytes, so the samples start 44 bytes into the view.
    EXPECT_EQ(doc.Data, doc.ViewBase + 44);
    // The format is a copy of the document's own: the header's page may change under the view.
    EXPECT_TRUE(SameFormat(*doc.Format, MakePcmFormat(8000, 2)));
    const auto* format = reinterpret_cast<const std::uint8_t*>(doc.Format);
    EXPECT_FALSE(format >= doc.ViewBase && format < doc.ViewBase + doc.MappedSize);
    EXPECT_EQ(doc.MappedSize % plat::FileMapping::pageSize(), 0);
    EXPECT_GE(doc.MappedSize, 16044);
    // The envelope holds one entry per 48-byte block of the whole mapping plus one; with 4096-byte
    // pages, 16044 bytes round up to 16384, giving 341 + 1 = 342 entries.
    EXPECT_EQ(doc.EnvelopeBlock, 48);
    EXPECT_EQ(doc.Envelope.size(), doc.MappedSize / 48 + 1);
    EXPECT_EQ(std::memcmp(doc.Data, samples.data(), samples.size()), 0);
}

// The document holds its file against a second document and against read-write opens, yet a shared
// read still succeeds.
TEST_F(SourceDocument, HoldsItsFileAgainstASecondDocumentAndAWriterButNotAReader)
{
    const std::string path = wave("a.wav", 8000, 1, 8000);
    {
        tFileSpeechEdit doc(path);
        EXPECT_THROW(tFileSpeechEdit second(path), plat::SystemError);
        EXPECT_THROW(plat::File::open(path, plat::AccessReadWrite, plat::ShareNone, plat::Disposition::OpenAlways),
                     plat::SystemError);
        EXPECT_NO_THROW(
            plat::File::open(path, plat::AccessRead, plat::ShareReadWrite, plat::Disposition::OpenExisting));
    }
    // Once the document is destroyed the file can be opened again.
    EXPECT_NO_THROW(tFileSpeechEdit again(path));
}

TEST_F(SourceDocument, AMissingFileRaisesTheSystemError)
{
    try {
        tFileSpeechEdit doc(dir.file("missing.wav"));
        FAIL() << "opened a missing file";
    } catch (const plat::SystemError& e) {
        // The errno from the failed open is carried in the SystemError.
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

TEST_F(SourceDocument, RefusesFilesWithoutUsableDataAsInvalidFileAndLeavesThemAlone)
{
    // Structural faults are expected to raise InvalidFile; format values that cannot be used fall
    // to the default FileFormatNotSupported.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* refusal = "FileFormatNotSupported";
    };
    const std::vector<std::uint8_t> data(800, 128);
    auto format = [](std::uint32_t avg, std::uint16_t align) {
        TPcmWaveFormat f = MakePcmFormat(8000, 1);
        f.AvgBytesPerSec = avg;
        f.BlockAlign = align;
        return f;
    };
    std::vector<std::uint8_t> dataFirst = WaveBytes(MakePcmFormat(8000, 1), data);
    // In the 44-byte canonical layout offset 12 holds the fmt chunk id, so the data chunk now
    // comes first.
    std::memcpy(dataFirst.data() + 12, "data", 4); // "data" where "fmt " should be
    std::vector<std::uint8_t> noData = WaveBytes(MakePcmFormat(8000, 1), data);
    // Offset 36 holds the data chunk id; renaming it leaves the file with no data chunk.
    std::memcpy(noData.data() + 36, "junk", 4);
    const Case cases[] = {
        {"empty", {}, "InvalidFile"},
        {"no data chunk", noData, "InvalidFile"},
        {"data before fmt", dataFirst, "InvalidFile"},
        {"zero block align", WaveBytes(format(8000, 0), data)},
        {"stereo frames", WaveBytes(format(32000, 4), data)},
        {"zero bytes per second", WaveBytes(format(0, 1), data)},
        {"block smaller than a frame", WaveBytes(format(400, 2), data)},
        {"absurd bytes per second", WaveBytes(format(0xFFFFFFFF, 2), data)},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.wav");
        WriteFile(path, c.bytes);
        try {
            tFileSpeechEdit doc(path);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const EWaveErr& e) {
            EXPECT_STREQ(e.what(), c.refusal) << c.name;
        }
        // A refused file must be left byte for byte as written and must not stay open.
        EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
        EXPECT_NO_THROW(plat::File::open(path, plat::AccessReadWrite, plat::ShareNone, plat::Disposition::OpenExisting))
            << c.name << ": the refused file is still held";
    }
}

TEST_F(SourceDocument, OpeningAndClosingLeavesTheFileByteIdenticalWhateverItsRiffSize)
{
    // RIFF sizes of zero, all ones and one far too small, each followed by a trailing LIST chunk:
    // opening, a full scan and destruction must rewrite neither the header nor cut the trailing
    // bytes.
    for (std::int64_t riff : {std::int64_t(0), std::int64_t(0xFFFFFFFF), std::int64_t(20)}) {
        vxtest::WaveLayout layout;
        layout.riffSize = riff;
        layout.trailing = {'L', 'I', 'S', 'T', 2, 0, 0, 0, 'x', 'y'};
        const std::string path = wave("riff.wav", 8000, 2, 4000, layout);
        const auto before = ReadFile(path);
        {
            tFileSpeechEdit doc(path);
            doc.StartScan(0, doc.DataSize, false);
        }
        EXPECT_EQ(ReadFile(path), before) << "RIFF size " << riff;
    }
}

// ---- growth ------------------------------------------------------------------------------------

TEST_F(SourceDocument, GrowthTakesOneAndAHalfTimesTheNeedWhenDiskAndMemoryAllow)
{
    // The three results fit n plus n/2 in integer division, rounded up to even: 1000001 gives
    // 1000001 + 500000 = 1500001, then 1500002.
    EXPECT_EQ(GrownMappingSize(1000001), 1500002);
    EXPECT_EQ(GrownMappingSize(1000003), 1500004);
    EXPECT_EQ(GrownMappingSize(1000000), 1500000);

    struct Case {
        const char* name;
        std::int64_t disk;
        std::int64_t pageFile;
        std::int64_t fileSize;
    };
    // Growth needs disk strictly above the grown size and page file strictly above twice it; at
    // exactly those values, or with nothing known, the file grows only to the 1000001 bytes asked
    // for.
    const Case cases[] = {
        {"plenty", std::int64_t(1) << 40, std::int64_t(1) << 40, 1500002},
        {"disk exactly the grown size", 1500002, std::int64_t(1) << 40, 1000001},
        {"disk just above", 1500003, std::int64_t(1) << 40, 1500002},
        {"page file exactly twice", std::int64_t(1) << 40, 3000004, 1000001},
        {"page file just above twice", std::int64_t(1) << 40, 3000005, 1500002},
        {"nothing known", 0, 0, 1000001},
    };
    for (const Case& c : cases) {
        const std::string path = wave("grow.wav", 8000, 2, 16000);
        const auto before = ReadFile(path);
        system.disk = c.disk;
        system.pageFile = c.pageFile;
        {
            tFileSpeechEdit doc(path);
            doc.StartScan(0, doc.DataSize, false);
            const EnvelopeEntry first = doc.Envelope.get(0);
            // Asks for a mapping of at least 1000001 bytes, well beyond the 16044-byte file.
            doc.MapFile(1000001);
            EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t(c.fileSize)) << c.name;
            const SampleIndex page = plat::FileMapping::pageSize();
            // The mapping is the new file size rounded up to whole pages.
            EXPECT_EQ(doc.MappedSize, (c.fileSize + page - 1) / page * page) << c.name;
            EXPECT_EQ(doc.Envelope.size(), doc.MappedSize / doc.EnvelopeBlock + 1) << c.name;
            // Remapping keeps the envelope entries already scanned and the samples already
            // present.
            EXPECT_EQ(doc.Envelope.get(0), first) << c.name << ": entries kept";
            EXPECT_EQ(doc.DataSize, 16000) << c.name;
            EXPECT_EQ(std::memcmp(doc.Data, samples.data(), samples.size()), 0) << c.name;
            // Offset 20000 lies past the data but inside the growth room.
            doc.Data[20000] = 1; // growth room is writable
        }
        // Destroying an unsaved document truncates the grown file back to its original bytes.
        EXPECT_EQ(ReadFile(path), before) << c.name << ": an unsaved document gives its growth room back";
    }
}

TEST_F(SourceDocument, RemappingStopsThePlayerAndKeepsUnsavedChanges)
{
    CountingPlayer player;
    const ScopedProgramPlayer playerLink(&player);
    const std::string path = wave("remap.wav", 8000, 2, 16000);
    tFileSpeechEdit doc(path);
    doc.Data[10] = 0x5A;
    // Marking the byte written records its page as changed so the remap must carry it over.
    doc.MarkWritten(doc.Data + 10, 1);
    const int stops = player.stops;
    doc.MapFile(100000);
    EXPECT_GT(player.stops, stops);
    EXPECT_EQ(doc.Data[10], 0x5A);
    // Data offset 10 is file offset 54 (44 + 10), and that page stays marked after the remap.
    EXPECT_TRUE(doc.View().pageWritten(54));
}

TEST_F(SourceDocument, DataNearFourGigabytesIsRefused)
{
    const std::string path = wave("big.wav", 8000, 2, 16000);
    const auto before = ReadFile(path);
    tFileSpeechEdit doc(path);
    try {
        // Asking past kMaxMappedBytes raises FileTooLarge before the file is grown, so its bytes
        // stay as they were.
        doc.MapFile(kMaxMappedBytes + 1);
        FAIL() << "mapped past 4 GiB";
    } catch (const EWaveErr& e) {
        EXPECT_STREQ(e.what(), "FileTooLarge");
    }
    EXPECT_EQ(ReadFile(path), before);
}

// ---- envelope ----------------------------------------------------------------------------------

TEST_F(SourceDocument, EnvelopeMatchesADirectMinMaxForEightAndSixteenBitData)
{
    struct Case {
        std::uint32_t rate;
        int align;
        SampleIndex bytes;
    };
    // The rates give envelope blocks of 24, 48, 51 and 264 bytes; sizes end both on and off a
    // block boundary.
    const Case cases[] = {
        {8000, 1, 24 * 400}, // 8-bit, data ends on a block boundary
        {8000, 1, 24 * 400 + 7}, // 8-bit, a part block at the end
        {8000, 2, 48 * 300}, // 16-bit, boundary
        {8500, 2, 51 * 200 + 23}, // 16-bit, odd 51-byte blocks, odd data size
        {44100, 2, 264 * 100 + 2},
    };
    for (const Case& c : cases) {
        // Extreme bytes after the data: a scan reading past it would show them.
        vxtest::WaveLayout layout;
        // 0x00, 0x80 read as -32768 and 0xFF, 0x7F as 32767, so a scan past the data would widen
        // the last entry.
        layout.trailing = {'p', 'a', 'd', ' ', 4, 0, 0, 0, 0x00, 0x80, 0xFF, 0x7F};
        const std::string path = wave("env.wav", c.rate, c.align, c.bytes, layout);
        tFileSpeechEdit doc(path);
        doc.StartScan(0, doc.DataSize, false);
        EXPECT_EQ(doc.DirtyFrom, 0);
        const SampleIndex b = doc.EnvelopeBlock;
        // The loop includes block bytes / b, which is either a part block or empty; empty blocks
        // must keep a zero entry.
        for (SampleIndex i = 0; i <= c.bytes / b; ++i) {
            EnvelopeEntry expected;
            if (directEntry(samples, c.align, i, b, expected))
                ASSERT_EQ(doc.Envelope.get(i), expected) << c.rate << "/" << c.align << " block " << i;
            else
                ASSERT_EQ(doc.Envelope.get(i), EnvelopeEntry{}) << "block " << i << " lies past the data";
        }
    }
}

TEST_F(SourceDocument, ALengthChangeFinishesTheEnvelopeInTheBackground)
{
    const std::string path = wave("tail.wav", 8000, 2, 48 * 1000);
    tFileSpeechEdit doc(path);
    // DirtyFrom is set by hand so the scan has a dirty range reaching from the start.
    doc.DirtyFrom = 0;
    // With true, the scan waits only for the first 480 bytes and lets ScanThread carry on to the
    // end of the data.
    doc.StartScan(0, 480, true); // the wait covers blocks 0..10
    EXPECT_EQ(WaitProgress.load(), 0);
    doc.ScanThread.Join(); // the continuation ends by itself at the end of the data
    // Only the waited part may move WaitProgress, so after the join it must still read 0.
    EXPECT_EQ(WaitProgress.load(), 0) << "the continuation wrote the counter";
    for (SampleIndex i = 0; i < 1000; ++i) {
        EnvelopeEntry expected;
        ASSERT_TRUE(directEntry(samples, 2, i, 48, expected));
        ASSERT_EQ(doc.Envelope.get(i), expected) << "block " << i;
    }
}

TEST_F(SourceDocument, CancellingTheOpeningScanThenDestroyingLeavesTheFileUnchanged)
{
    // Five seconds of 16-bit audio at 44100 Hz gives the scanner many blocks to stop in.
    const std::string path = wave("cancel.wav", 44100, 2, 2 * 44100 * 5);
    const auto before = ReadFile(path);
    std::atomic<bool> cancelled{false};
    // Cancels the headless wait window as soon as it is shown.
    windows->onExec = [&](plat::HeadlessWaitWindow& w) {
        w.cancel();
        cancelled = true;
    };
    {
        auto doc = std::make_unique<tFileSpeechEdit>(path);
        // The scanner waits at its first block for the cancel, however fast it could scan the
        // file, and then for the launcher to stop it.
        int blocks = 0;
        doc->ScannerBlockHook = [&] {
            if (++blocks == 1) {
                EXPECT_TRUE(WaitUntil([&] { return cancelled.load(); }));
            }
            EXPECT_TRUE(WaitUntil([&] { return doc->ScanCancel.load(); }));
        };
        WaitCancelable = true;
        // A cancelled opening scan throws ECancelWaitIndicator after resetting the wait globals
        // and joining the scanner.
        EXPECT_THROW(doc->StartScan(0, doc->DataSize, false), ECancelWaitIndicator);
        EXPECT_EQ(WaitProgress.load(), 0);
        EXPECT_FALSE(WaitCancelable.load());
        EXPECT_FALSE(doc->ScanThread.Exists()) << "a cancelled scanner must not outlive its wait";
        EXPECT_EQ(blocks, 1) << "the scanner stops at the cancel";
        // The document is destroyed here, inside the scope, before the file is checked.
        doc.reset(); // the open path frees the document
    }
    EXPECT_EQ(ReadFile(path), before);

    // The next scan is a whole wait of its own.
    windows->onExec = nullptr;
    tFileSpeechEdit doc(path);
    doc.StartScan(0, doc.DataSize, false);
    doc.StopScan();
    EnvelopeEntry expected;
    const SampleIndex last = doc.DataSize / doc.EnvelopeBlock - 1;
    ASSERT_TRUE(directEntry(samples, 2, last, doc.EnvelopeBlock, expected));
    EXPECT_EQ(doc.Envelope.get(last), expected);
}

// ---- save --------------------------------------------------------------------------------------

// Save writes only marked pages. Bytes changed in the view without a mark stand for pages the
// saver must skip: they reach the file only when their page is written for another reason.
TEST_F(SourceDocument, SaveWritesTheChangedPagesAndTheHeaderPageOnly)
{
    const SampleIndex page = plat::FileMapping::pageSize();
    const std::string path = wave("save.wav", 8000, 2, 40 * page);
    auto expected = ReadFile(path);
    FakeWindow window;
    tFileSpeechEdit doc(path);
    doc.Owner = &window;

    // ViewBase is the start of the file, so this is both a view and a file offset.
    const SampleIndex changed = 10 * page + 100; // file offset
    doc.ViewBase[changed] ^= 0xFF;
    doc.MarkWritten(doc.ViewBase + changed, 1);
    expected[changed] ^= 0xFF;
    const SampleIndex unmarked = 20 * page + 7;
    // Flipped without a mark, so the saver must leave its page out of the file.
    doc.ViewBase[unmarked] ^= 0xFF;

    doc.Save();
    EXPECT_TRUE(doc.LastSaveCompleted());
    // A completed save sets the window's modified count to 0.
    EXPECT_EQ(window.count, 0);
    EXPECT_EQ(ReadFile(path), expected) << "only the marked page and the header page are written";
    // Saving clears the page marks.
    EXPECT_FALSE(doc.View().pageWritten(changed));
    EXPECT_EQ(WaitProgress.load(), 0);

    // Second save: only the page with the size fields goes; it takes an unmarked byte along.
    doc.ViewBase[changed] ^= 0x0F;
    // Offset 60 lies on the header page, which every save writes, so this unmarked change reaches
    // the file.
    doc.ViewBase[60] ^= 0xFF;
    expected[60] ^= 0xFF;
    window.count = 1;
    doc.Save();
    EXPECT_EQ(window.count, 0);
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(SourceDocument, SaveCutsWhatFollowedTheDataAndDestroyKeepsTheDataWhole)
{
    vxtest::WaveLayout layout;
    layout.trailing.assign(3000, 'T');
    const std::string path = wave("shrink.wav", 8000, 2, 16000, layout);
    {
        tFileSpeechEdit doc(path);
        // Shrinks the data by 4000 bytes; the save must rewrite both size fields and drop the 3000
        // trailing bytes.
        doc.SetDataSize(12000); // as a delete leaves it
        doc.Save();
    }
    const auto bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 44u + 12000u);
    // The RIFF size at offset 4 is the file length less 8: 44 + 12000 - 8 = 36 + 12000.
    EXPECT_EQ(u32At(bytes, 4), 36u + 12000u);
    EXPECT_EQ(u32At(bytes, 40), 12000u);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, samples.data(), 12000), 0);
}

TEST_F(SourceDocument, ACancelledSaveLeavesTheOldFileAndTheDocumentModified)
{
    const SampleIndex page = plat::FileMapping::pageSize();
    // A streaming writer's header: sizes of all ones; the chunk before the data puts the data
    // size field on the second page.
    vxtest::WaveLayout layout;
    layout.riffSize = 0xFFFFFFFF;
    // A chunk of a page of bytes before the data moves the data to 44 + 8 + page, so its size
    // field lies past the first page.
    layout.chunkBeforeData.assign(std::size_t(page), 'c');
    const SampleIndex bytes = 64 * page;
    const std::string path = wave("cancel_save.wav", 8000, 2, bytes, layout);
    const auto original = ReadFile(path);
    const SampleIndex dataOffset = 44 + 8 + page;

    std::atomic<plat::HeadlessWaitWindow*> open{nullptr};
    // Records the wait window when it is shown so the hook can cancel it from the saver's thread.
    windows->onExec = [&](plat::HeadlessWaitWindow& w) { open = &w; };
    FakeWindow window;
    {
        tFileSpeechEdit doc(path);
        doc.Owner = &window;
        ASSERT_EQ(doc.Data - doc.ViewBase, dataOffset);
        // Inverts every data byte and marks all of it, so the save must write every page.
        for (SampleIndex i = 0; i < bytes; ++i)
            doc.Data[i] = std::uint8_t(~doc.Data[i]);
        doc.MarkWritten(doc.Data, bytes);
        int pieces = 0;
        // Only the first piece acts: it waits for the wait window, cancels it, then waits until
        // the saver sees WorkerCancel, so exactly one piece runs.
        doc.SaverPieceHook = [&] {
            if (++pieces > 1)
                return;
            while (open.load() == nullptr) // the wait may not have started yet
                std::this_thread::yield();
            open.load()->cancel();
            while (!doc.WorkerCancel.load())
                std::this_thread::yield();
        };
        doc.Save();
        EXPECT_FALSE(doc.LastSaveCompleted());
        // A cancelled save returns without throwing and never calls SetModifiedCount.
        EXPECT_EQ(window.setCalls, 0) << "a cancelled save leaves the document modified";
        EXPECT_EQ(pieces, 1);
        EXPECT_EQ(WaitProgress.load(), 0);

        EXPECT_EQ(ReadFile(path), original) << "a cancelled save leaves the old file exactly";
        // The cancelled save leaves neither changed bytes nor its journal file behind.
        EXPECT_FALSE(std::filesystem::exists(plat::SaveJournal::pathFor(path)));

        // Saved again: all of it.
        doc.SaverPieceHook = nullptr;
        open = nullptr;
        // With the hook cleared the second save writes everything still marked.
        doc.Save();
        EXPECT_TRUE(doc.LastSaveCompleted());
        EXPECT_EQ(window.count, 0);
    }
    const auto file = ReadFile(path);
    ASSERT_EQ(SampleIndex(file.size()), dataOffset + bytes);
    // The saved RIFF size replaces the all-ones value with the real length less 8.
    EXPECT_EQ(u32At(file, 4), std::uint32_t(dataOffset + bytes - 8));
    // Spot-checks every 997th data byte for the inversion.
    for (SampleIndex i = 0; i < bytes; i += 997)
        ASSERT_EQ(file[std::size_t(dataOffset + i)], std::uint8_t(~original[std::size_t(dataOffset + i)])) << i;
}

TEST_F(SourceDocument, DestroyAfterACancelledSaveNeverCutsIntoTheData)
{
    vxtest::WaveLayout layout;
    // A RIFF size of zero gives no length to cut the file back to on destruction.
    layout.riffSize = 0; // says nothing of the data
    const SampleIndex bytes = 48 * plat::FileMapping::pageSize();
    const std::string path = wave("cut.wav", 8000, 2, bytes, layout);
    std::atomic<plat::HeadlessWaitWindow*> open{nullptr};
    windows->onExec = [&](plat::HeadlessWaitWindow& w) { open = &w; };
    {
        tFileSpeechEdit doc(path);
        // Grows the file by 100000 bytes past the data.
        doc.MapFile(doc.DataSize + 44 + 100000); // growth room the file must give back
        std::memset(doc.Data, 0x11, std::size_t(bytes));
        doc.MarkWritten(doc.Data, bytes);
        // Unlike the earlier hook this one has no count, so every piece waits for and honours the
        // cancel.
        doc.SaverPieceHook = [&] {
            while (open.load() == nullptr)
                std::this_thread::yield();
            open.load()->cancel();
            while (!doc.WorkerCancel.load())
                std::this_thread::yield();
        };
        doc.Save();
        EXPECT_FALSE(doc.LastSaveCompleted());
    }
    // After a cancelled save destruction removes the growth room yet keeps the full 44 + bytes of
    // data.
    EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t(44 + bytes));
}

TEST_F(SourceDocument, AFailedWriteEndsTheSaveWithTheSystemErrorAndKeepsTheOldHeader)
{
    const SampleIndex page = plat::FileMapping::pageSize();
    const std::string path = wave("full.wav", 8000, 2, 40 * page);
    const auto original = ReadFile(path);
    FakeWindow window;
    tFileSpeechEdit doc(path);
    doc.Owner = &window;
    // Changing the data size gives the save new header fields to write.
    doc.SetDataSize(30 * page); // new sizes for the header
    doc.ViewBase[20 * page] ^= 0xFF;
    doc.MarkWritten(doc.ViewBase + 20 * page, 1);

    // Writes past 8 pages fail as on a full disk.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring SIGXFSZ makes a write past the size limit fail with EFBIG instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Limits file writes to 8 pages, below the offset of the marked page at 20 pages.
    small.rlim_cur = rlim_t(8 * page);
    ::setrlimit(RLIMIT_FSIZE, &small);
    int error = 0;
    try {
        doc.Save();
    } catch (const plat::SystemError& e) {
        error = e.code().value();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(doc.LastSaveCompleted());
    EXPECT_EQ(window.setCalls, 0);
    EXPECT_EQ(WaitProgress.load(), 0);
    // The failed save writes nothing, the new header sizes included, and the modified count is
    // left untouched.
    EXPECT_EQ(ReadFile(path), original) << "nothing written, the header page least of all";
}
