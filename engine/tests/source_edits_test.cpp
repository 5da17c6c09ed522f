// Sample edits of a source document: replace, undo replay, growth, questions, locking, bookmark
// and segment shifts, envelope, wave images and new files.

#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/sample_undo.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/source_window_fake.h"
#include "engine/tests/wave_fixture.h"
#include "engine/wait_indicator.h"
#include "platform/file_mapping.h"
#include "platform/system_info.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

using namespace vx;
using vxtest::ReadFile;
using vxtest::SourceWindowFake;
using vxtest::WaveBytes;

namespace {

class PlentySystem : public plat::SystemInfo {
public:
    // Reports 2^40 free bytes for both disk and page file, so any space check made through
    // SystemInfo finds room.
    std::int64_t freeDiskBytes(const std::string&) const override { return std::int64_t(1) << 40; }
    std::int64_t availablePageFileBytes() const override { return std::int64_t(1) << 40; }
};

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(const Bytes& a, SampleIndex aEnd, const Bytes& mid, const Bytes& b, SampleIndex bFrom)
{
    // Builds the expected data after replacing bytes aEnd to bFrom of the old data with mid. All
    // offsets are in bytes.
    Bytes out(a.begin(), a.begin() + aEnd);
    out.insert(out.end(), mid.begin(), mid.end());
    out.insert(out.end(), b.begin() + bFrom, b.end());
    return out;
}

class SourceEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals are shared across tests, so each test starts from zero progress and no
        // cancel button.
        WaitProgress = 0;
        WaitCancelable = false;
    }
    void TearDown() override { doc.reset(); }

    // Opens a generated recording as the open path does: mapped, owned by the window, scanned.
    tFileSpeechEdit& open(std::uint32_t rate, int align, SampleIndex frames, const std::string& name = "src.wav")
    {
        path = dir.file(name);
        // Seeding with rate + frames gives each generated recording different noise.
        original = vxtest::NoiseSamples(frames * align, align, rate + std::uint32_t(frames));
        vxtest::WriteFile(path, WaveBytes(MakePcmFormat(rate, std::uint16_t(align)), original));
        doc = std::make_unique<tFileSpeechEdit>(path);
        doc->Owner = &window;
        window.shown = doc.get();
        doc->StartScan(0, doc->DataSize, false);
        return *doc;
    }
    Bytes data() const { return Bytes(doc->Data, doc->Data + doc->DataSize); }
    void select(SampleIndex start, SampleIndex length)
    {
        doc->SelStart = start;
        doc->SetSelLength(length);
    }
    // Every envelope entry of the data equals what a direct pass over the samples gives.
    void expectFreshEnvelope()
    {
        doc->ScanThread.Join(); // the background part of the scan runs to the end of the data
        const SampleIndex b = doc->EnvelopeBlock;
        // One entry per EnvelopeBlock bytes. The last block may be partial.
        for (SampleIndex i = 0; i * b < doc->DataSize; ++i) {
            EnvelopeEntry e;
            ASSERT_TRUE(ScanEnvelopeBlock(doc->Data, doc->DataSize, int(doc->blockAlign()), b, i, e));
            ASSERT_EQ(doc->Envelope.get(i), e) << "entry " << i;
        }
    }

    vxtest::TempDir dir;
    std::shared_ptr<plat::HeadlessWaitWindows> windows = std::make_shared<plat::HeadlessWaitWindows>();
    PlentySystem system;
    PlainMainWindow main;
    plat::ScopedWaitWindows installedWindows{windows};
    plat::ScopedSystemInfo installedSystem{&system};
    ScopedMainWindow mainLink{&main};
    SourceWindowFake window;
    std::string path;
    Bytes original;
    std::unique_ptr<tFileSpeechEdit> doc;
};

// ---- round trips ----------------------------------------------------------------------------------

struct EditCase {
    const char* name;
    int align;
    // These counts are in frames. The byte offsets used below multiply them by the case's align.
    SampleIndex selStart, selLength, newFrames;
};

TEST_F(SourceEdits, EditThenUndoIsByteExactAndTheCountFollows)
{
    // Four seconds at 22050 Hz: tails of several mover pieces, moved both ways.
    const SampleIndex frames = 4 * 22050;
    // Covers insert, longer and shorter replacement, equal length, deletion, and edits touching
    // the end of the data. Eight-bit cases use odd positions.
    const EditCase cases[] = {
        {"insert", 2, 1000, 0, 3000},
        {"insert 8-bit", 1, 1001, 0, 2999},
        {"replace longer", 2, 5000, 100, 70000},
        {"replace shorter", 2, 5000, 40000, 10},
        {"same length", 1, 333, 4444, 4444},
        {"delete", 2, 20000, 30000, 0},
        {"delete the end", 1, frames - 500, 500, 0},
        {"insert at the end", 2, frames, 0, 777},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        window = SourceWindowFake{};
        open(22050, c.align, frames);
        const SampleIndex a = c.align;
        const Bytes paste = vxtest::NoiseSamples(c.newFrames * a, c.align, 99);
        select(c.selStart, c.selLength);

        ASSERT_TRUE(doc->EditSelection(paste.data(), c.newFrames));
        // Expected bytes are the old data up to the selection, then the paste, then the old data
        // after the selection.
        EXPECT_EQ(data(), Concat(original, c.selStart * a, paste, original, (c.selStart + c.selLength) * a));
        EXPECT_EQ(doc->FrameCount, frames - c.selLength + c.newFrames);
        EXPECT_EQ(doc->SelStart, c.selStart);
        EXPECT_EQ(doc->SelLength, c.newFrames) << "the new frames are selected";
        EXPECT_EQ(window.modified, 1);
        EXPECT_EQ(window.zooms, 1);
        ASSERT_EQ(window.records.size(), 1u);
        // The head stores start and lengths as 32-bit frame counts. At kSampleUndoHeadBytes it is
        // followed by the replaced bytes, checked below.
        const SampleUndoRecord head = ReadSampleUndoHead(window.NewestUndoRecord());
        EXPECT_EQ(head.SelStart, std::uint32_t(c.selStart));
        EXPECT_EQ(head.OldLength, std::uint32_t(c.selLength));
        EXPECT_EQ(head.NewLength, std::uint32_t(c.newFrames));
        EXPECT_TRUE(std::equal(original.begin() + c.selStart * a, original.begin() + (c.selStart + c.selLength) * a,
                               window.records.back()->begin() + kSampleUndoHeadBytes));
        expectFreshEnvelope();

        // A replay restores the bytes, drops the replayed record, pushes none, and brings the
        // modified count back to 0.
        ASSERT_TRUE(ReplayNewestSampleUndo(*doc));
        EXPECT_EQ(data(), original);
        EXPECT_EQ(window.modified, 0);
        EXPECT_TRUE(window.records.empty()) << "the replayed record is removed and none is pushed";
        EXPECT_EQ(doc->SelStart, c.selStart);
        EXPECT_EQ(doc->SelLength, c.selLength) << "the restored range is selected";
        expectFreshEnvelope();
        // Closing the unsaved document must leave its file exactly as generated.
        doc.reset();
        EXPECT_EQ(ReadFile(path), WaveBytes(MakePcmFormat(22050, std::uint16_t(c.align)), original))
            << "an unsaved document leaves its file as it was";
    }
}

TEST_F(SourceEdits, TwoEditsUndoneInTurnCountDownToZero)
{
    open(8000, 2, 24000);
    const Bytes a = vxtest::NoiseSamples(200, 2, 1);
    select(100, 50);
    ASSERT_TRUE(doc->EditSelection(a.data(), 100));
    const Bytes afterFirst = data();
    select(5000, 1000);
    // A null source with a length of 0 deletes the selection.
    ASSERT_TRUE(doc->EditSelection(nullptr, 0));
    EXPECT_EQ(window.modified, 2);
    ASSERT_TRUE(ReplayNewestSampleUndo(*doc));
    EXPECT_EQ(window.modified, 1);
    EXPECT_EQ(data(), afterFirst);
    ASSERT_TRUE(ReplayNewestSampleUndo(*doc));
    EXPECT_EQ(window.modified, 0);
    EXPECT_EQ(data(), original);
    // Each replay undoes the newest remaining edit, so the data passes back through afterFirst to
    // the original.
    EXPECT_FALSE(ReplayNewestSampleUndo(*doc)) << "nothing left to undo";
}

TEST_F(SourceEdits, CutThenPasteBackRestoresTheData)
{
    // At 8 bits, frames equal bytes, so 7000 frames start at byte 7000 of the original.
    open(11025, 1, 3 * 11025);
    select(7000, 9000);
    Bytes image(std::size_t(44 + 9000));
    // The image is a 44-byte header made for 9000 frames, followed by the selected bytes.
    ASSERT_TRUE(doc->WriteWaveImage(image.data()));
    const TWaveFileHeader expectedHead = MakeWaveFileHeader(*doc->Format, 9000);
    EXPECT_EQ(std::memcmp(image.data(), &expectedHead, 44), 0);
    EXPECT_TRUE(std::equal(image.begin() + 44, image.end(), original.begin() + 7000));

    ASSERT_TRUE(doc->EditSelection(doc->Data + doc->SelStart, 0)); // Delete passes the selection's samples
    EXPECT_EQ(doc->FrameCount, 3 * 11025 - 9000);
    select(7000, 0);
    ASSERT_TRUE(doc->EditSelection(image.data() + 44, 9000));
    EXPECT_EQ(data(), original);
    EXPECT_EQ(window.modified, 2);
    expectFreshEnvelope();
}

TEST_F(SourceEdits, SaveThenReopenGivesTheEditedData)
{
    open(8000, 2, 20000);
    const Bytes paste = vxtest::NoiseSamples(6000, 2, 7);
    select(4000, 1000);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 3000));
    const Bytes edited = data();
    // Saving writes the edited data to the file, clears the undo list and resets the modified
    // count.
    window.Save();
    EXPECT_EQ(window.modified, 0);
    EXPECT_TRUE(window.records.empty()) << "a save clears the undo list";
    doc.reset();
    EXPECT_EQ(ReadFile(path), WaveBytes(MakePcmFormat(8000, 2), edited));

    tFileSpeechEdit reopened(path);
    EXPECT_EQ(Bytes(reopened.Data, reopened.Data + reopened.DataSize), edited);
}

// ---- refusals and questions -----------------------------------------------------------------------

TEST_F(SourceEdits, LessThanOneSecondLeftIsRefusedInAnErrorBox)
{
    open(8000, 2, 12000);
    // 12000 frames at 8000 Hz minus 4001 leaves 7999 frames, one frame under a second.
    select(0, 4001);
    EXPECT_FALSE(doc->EditSelection(nullptr, 0));
    EXPECT_EQ(window.errors, std::vector<std::string>{"InvalidFileSize"});
    EXPECT_EQ(data(), original);
    EXPECT_EQ(window.modified, 0);
    EXPECT_TRUE(window.records.empty());
    // EditSelection shows the error in a box and returns false, while ReplaceSelection throws
    // EWaveErr. Neither changes the data.
    EXPECT_THROW(doc->ReplaceSelection(nullptr, 0), EWaveErr) << "the edit itself raises";
    EXPECT_EQ(data(), original);

    select(0, 4000); // exactly one second is left
    ASSERT_TRUE(doc->EditSelection(nullptr, 0));
    // 8000 frames of 2 bytes remain.
    EXPECT_EQ(doc->DataSize, 16000);
}

TEST_F(SourceEdits, NoMemoryForTheUndoRecordAsks)
{
    open(8000, 2, 16000);
    // failUndo makes the undo record unobtainable. Each entry of answers is the user's reply to
    // the next question.
    window.failUndo = true;
    const Bytes paste = vxtest::NoiseSamples(2000, 2, 3);
    std::vector<EnvelopeEntry> envelope; // the entries of the data's blocks
    for (SampleIndex i = 0; i * doc->EnvelopeBlock < doc->DataSize; ++i)
        envelope.push_back(doc->Envelope.get(i));

    window.answers = {false};
    select(100, 10);
    EXPECT_FALSE(doc->ReplaceSelection(paste.data(), 1000));
    EXPECT_EQ(window.asked, std::vector<std::string>{"NoMemForUndoInfo"});
    EXPECT_EQ(data(), original);
    EXPECT_EQ(doc->FrameCount, 16000);
    for (std::size_t i = 0; i < envelope.size(); ++i)
        ASSERT_EQ(doc->Envelope.get(SampleIndex(i)), envelope[i]);
    EXPECT_EQ(window.modified, 0);

    window.answers = {true};
    ASSERT_TRUE(doc->ReplaceSelection(paste.data(), 1000));
    // Frames 100 to 110 are bytes 200 to 220. They are replaced by the 2000 pasted bytes.
    EXPECT_EQ(data(), Concat(original, 200, paste, original, 220));
    EXPECT_EQ(window.modified, 1) << "an edit without undo is still an unsaved change";
    EXPECT_TRUE(window.records.empty());
}

// An edit made without a record leaves the older records describing data that is no more:
// replaying one would put its samples in the wrong place, so they go.
TEST_F(SourceEdits, AnEditWithoutARecordDropsTheOlderRecords)
{
    open(8000, 2, 16000);
    select(100, 100);
    // This first edit has a record. The second, made after failUndo with a yes answer, has none.
    ASSERT_TRUE(doc->EditSelection(nullptr, 0)); // recorded
    ASSERT_EQ(window.records.size(), 1u);
    window.failUndo = true;
    window.answers = {true};
    const Bytes paste = vxtest::NoiseSamples(100, 2, 4); // within the mapping: nothing to save first
    select(0, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 50));
    EXPECT_EQ(window.asked, std::vector<std::string>{"NoMemForUndoInfo"});
    const Bytes edited = data();
    EXPECT_TRUE(window.records.empty());
    EXPECT_EQ(window.modified, 2) << "both edits are unsaved changes";
    // With the older record gone there is nothing to replay, and the data stays as edited.
    EXPECT_FALSE(ReplayNewestSampleUndo(*doc));
    EXPECT_EQ(data(), edited);
}

TEST_F(SourceEdits, GrowingAnUnmodifiedDocumentMapsOneAndAHalfTimesTheNeed)
{
    // The data needs 44 + 24000 + 4000 = 28044 bytes. That exceeds the current mapping.
    open(8000, 2, 12000); // 24044 bytes
    const SampleIndex mapped = doc->MappedSize;
    const Bytes paste = vxtest::NoiseSamples(4000, 2, 5);
    select(6000, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 2000));
    EXPECT_TRUE(window.asked.empty());
    const SampleIndex page = plat::FileMapping::pageSize();
    const SampleIndex need = 44 + 24000 + 4000;
    EXPECT_GT(need, mapped);
    // The new mapping is GrownMappingSize(need) rounded up to a multiple of the page size.
    EXPECT_EQ(doc->MappedSize, (GrownMappingSize(need) + page - 1) / page * page);
    EXPECT_EQ(data(), Concat(original, 12000, paste, original, 12000));
    doc.reset();
    // Closing the document trims the file back to its original length.
    EXPECT_EQ(ReadFile(path), WaveBytes(MakePcmFormat(8000, 2), original)) << "the growth room goes again";
}

TEST_F(SourceEdits, GrowingAModifiedDocumentAsksToSaveFirst)
{
    open(8000, 2, 12000);
    const Bytes first = vxtest::NoiseSamples(20, 2, 8);
    select(10, 10);
    ASSERT_TRUE(doc->EditSelection(first.data(), 10)); // same length: no growth
    const Bytes edited = data();
    const SampleIndex mapped = doc->MappedSize;
    const Bytes paste = vxtest::NoiseSamples(4000, 2, 9);

    // Cancel: nothing changes.
    window.answers = {false};
    select(6000, 0);
    EXPECT_FALSE(doc->EditSelection(paste.data(), 2000));
    EXPECT_EQ(window.asked, std::vector<std::string>{"NeedSaving"});
    EXPECT_EQ(window.saves, 0);
    EXPECT_EQ(doc->MappedSize, mapped);
    EXPECT_EQ(data(), edited);
    EXPECT_EQ(window.modified, 1);

    // OK, but the save is cancelled: still nothing, and no remap.
    window.answers = {true};
    // This local named open hides the fixture's open() for the rest of the test.
    std::atomic<plat::HeadlessWaitWindow*> open{nullptr};
    windows->onExec = [&](plat::HeadlessWaitWindow& w) { open = &w; };
    // Cancels the save while it runs, using the same hand-off as the cancelled-copy test. The save
    // is counted, but the mapping and data stay unchanged.
    doc->SaverPieceHook = [&] {
        while (open.load() == nullptr)
            std::this_thread::yield();
        open.load()->cancel();
        while (!doc->WorkerCancel.load())
            std::this_thread::yield();
    };
    select(6000, 0);
    EXPECT_FALSE(doc->EditSelection(paste.data(), 2000));
    EXPECT_EQ(window.saves, 1);
    EXPECT_EQ(doc->MappedSize, mapped);
    EXPECT_EQ(data(), edited);
    EXPECT_EQ(window.modified, 1);
    doc->SaverPieceHook = nullptr;
    windows->onExec = nullptr;

    // OK: the first edit is saved, then the paste is made.
    window.answers = {true};
    select(6000, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 2000));
    EXPECT_EQ(window.saves, 2);
    EXPECT_GT(doc->MappedSize, mapped);
    EXPECT_EQ(data(), Concat(edited, 12000, paste, edited, 12000));
    EXPECT_EQ(window.modified, 1);
    // The save cleared the first edit's record, so only the paste's record remains. The modified
    // count is 1, for the paste alone.
    EXPECT_EQ(window.records.size(), 1u) << "the save cleared the first edit's record";
    const Bytes file = ReadFile(path);
    EXPECT_TRUE(std::equal(edited.begin(), edited.end(), file.begin() + 44)) << "the first edit is in the file";
}

// ---- positions ------------------------------------------------------------------------------------

TEST(ShiftBookmarkPosition, BeforeAfterAndScaledInside)
{
    struct Case {
        SampleIndex p, expected;
    };
    // 100 frames at 1000 replaced by 10.
    const Case cases[] = {
        {0, 0},       {999, 999},   {1000, 1000}, {1050, 1005}, {1025, 1002},
        {1075, 1008}, {1001, 1000}, {1099, 1010}, {1100, 1010}, {5000, 4910},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tFileSpeechEdit::ShiftBookmarkPosition(c.p, 1000, 100, -90), c.expected) << c.p;
    // An insert: the position at the start stays, the one after it moves.
    EXPECT_EQ(tFileSpeechEdit::ShiftBookmarkPosition(500, 500, 0, 10), 500);
    EXPECT_EQ(tFileSpeechEdit::ShiftBookmarkPosition(501, 500, 0, 10), 511);
}

TEST_F(SourceEdits, AnEditShiftsTheWindowsBookmarks)
{
    open(8000, 2, 16000);
    // Same shifts as the table above. The second edit inserts 10 frames at 500, so 500 stays and
    // every later bookmark gains 10.
    window.bookmarks = {500, 1000, 1025, 1050, 1075, 1100, 9000};
    const Bytes paste = vxtest::NoiseSamples(20, 2, 2);
    select(1000, 100);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 10));
    EXPECT_EQ(window.bookmarks, (std::vector<SampleIndex>{500, 1000, 1002, 1005, 1008, 1010, 8910}));
    select(500, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 10));
    EXPECT_EQ(window.bookmarks, (std::vector<SampleIndex>{500, 1010, 1012, 1015, 1018, 1020, 8920}));
}

TEST_F(SourceEdits, ShiftEnvelopeTailMovesTheTailEntriesAndSetsUpTheTailMove)
{
    open(8000, 2, 16000); // 48-byte blocks
    const SampleIndex b = doc->EnvelopeBlock;
    ASSERT_EQ(b, 48);
    const SampleIndex blocks = doc->DataSize / b;
    for (SampleIndex i = 0; i < doc->Envelope.size(); ++i)
        doc->Envelope.set(i, {std::int16_t(-i), std::int16_t(i)});
    // 480 bytes at 960 replaced by 96: entries from block 30 move to block 22.
    doc->ShiftEnvelopeTail(960, 480, 96);
    // Replacing 480 bytes with 96 removes 384 bytes, which is 8 blocks of 48. The tail starts at
    // byte 1440 and moves to 960 + 96 = 1056.
    for (SampleIndex i = 0; i < 22; ++i)
        ASSERT_EQ(doc->Envelope.get(i).Max, i);
    for (SampleIndex i = 22; i < blocks - 8; ++i)
        ASSERT_EQ(doc->Envelope.get(i).Max, i + 8) << i;
    // Slot 1 of the move tables describes the tail move: from Data + 1440 to Data + 1056, covering
    // the rest of the data.
    EXPECT_EQ(doc->MoveSource[1], doc->Data + 1440);
    EXPECT_EQ(doc->MoveDest[1], doc->Data + 1056);
    EXPECT_EQ(doc->MoveCount[1], doc->DataSize - 1440);
}

// ---- selection commands ---------------------------------------------------------------------------

TEST_F(SourceEdits, SelectionLengthSwitchesTheSelectionCommandsOfTheActiveWindow)
{
    open(8000, 1, 16000);
    const char* names[] = {"ActFileSaveSel", "ActEditCut", "ActEditCopy", "ActEditDelete"};
    // Switching is limited to the active window, so while window is not main.Active the commands
    // stay enabled.
    doc->SetSelLength(0); // not the active window's document: nothing switches
    for (const char* n : names)
        EXPECT_TRUE(main.CommandEnabled(n));
    main.Active = &window;
    doc->SetSelLength(0);
    for (const char* n : names)
        EXPECT_FALSE(main.CommandEnabled(n)) << n;
    // A change from 0 to 5 updates the status exactly once.
    const int updates = window.statusUpdates;
    doc->SetSelLength(5);
    for (const char* n : names)
        EXPECT_TRUE(main.CommandEnabled(n)) << n;
    EXPECT_EQ(doc->SelLength, 5);
    EXPECT_EQ(window.statusUpdates, updates + 1);
}

// ---- locking and spectrum segments ----------------------------------------------------------------

class LockedEdits : public SourceEdits {
protected:
    void SetUp() override
    {
        SourceEdits::SetUp();
        // Each view covers 1300 frames, so they span 2000 to 3300 and 6000 to 7300. Children lists
        // B at index 0 and A at index 1.
        open(8000, 2, 16000);
        // Two analysed ranges; the later one is the older window.
        a = std::make_unique<tSpectrumSpeechEdit>(doc.get(), 2000, 1300);
        b = std::make_unique<tSpectrumSpeechEdit>(doc.get(), 6000, 1300);
        winA.shown = a.get();
        winB.shown = b.get();
        winA.owner = winB.owner = &window;
        main.Children = {&winB, &winA};
    }
    void TearDown() override
    {
        main.Children.clear();
        c.reset();
        a.reset();
        b.reset();
        SourceEdits::TearDown();
    }
    bool locked(SampleIndex start, SampleIndex length)
    {
        doc->SelStart = start;
        // SelLength is set directly rather than through SetSelLength, and each query starts with a
        // fresh visited set.
        doc->SelLength = length;
        TWindowIndexSet visited;
        return doc->NextLockingView(visited) != kNoWindow;
    }

    std::unique_ptr<tSpectrumSpeechEdit> a, b, c;
    vxtest::SpectrumWindowFake winA, winB, winC;
};

TEST_F(LockedEdits, BoundaryRules)
{
    struct Case {
        SampleIndex start, length;
        bool locked;
    };
    // A selection ending exactly at a range's start locks, but one starting at its end does not.
    // 3400 + 2000 = 5400 stays clear of B, while 3400 + 2600 = 6000 reaches B's start.
    const Case cases[] = {
        {1000, 1000, true}, // ends where a range starts
        {3300, 100, false}, // starts where a range ends
        {2000, 0, true}, // empty, at a range's start
        {3300, 0, false}, // empty, at a range's end
        {1999, 0, false},   {3299, 0, true}, {2500, 10, true}, {3400, 2000, false}, {3400, 2600, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(locked(k.start, k.length), k.locked) << k.start << "+" << k.length;

    // A window of another source window never locks this document.
    SourceWindowFake other;
    winA.owner = &other;
    EXPECT_FALSE(locked(2500, 10));
}

TEST_F(LockedEdits, TheWalkVisitsEachLockingWindowOnceLowestStartFirst)
{
    doc->SelStart = 0;
    doc->SelLength = 16000;
    TWindowIndexSet visited;
    // Indexes refer to main.Children. A starts at 2000 and comes before B at 6000, although B is
    // listed first.
    EXPECT_EQ(doc->NextLockingView(visited), 1); // A, though created later
    EXPECT_EQ(doc->NextLockingView(visited), 0);
    EXPECT_EQ(doc->NextLockingView(visited), kNoWindow);
    // The walk's end is also marked in the visited set.
    EXPECT_TRUE(visited.test(kNoWindow));
}

TEST_F(LockedEdits, ALockedSelectionIsRefused)
{
    // Frames 3000 to 3500 overlap A's 2000 to 3300.
    select(3000, 500);
    const Bytes paste = vxtest::NoiseSamples(100, 2, 4);
    EXPECT_FALSE(doc->EditSelection(paste.data(), 50));
    EXPECT_EQ(window.errors, std::vector<std::string>{"SelectionLocked"});
    EXPECT_EQ(data(), original);
    EXPECT_EQ(window.modified, 0);
}

TEST_F(LockedEdits, SegmentsAfterTheChangeMoveWithIt)
{
    const Bytes paste = vxtest::NoiseSamples(800, 2, 4);
    // Before both, growing the mapping: both move, and both see the new format record.
    select(1000, 0);
    // Inserting 400 frames at 1000 moves both starts by 400. After the mapping grows, each view's
    // Format points at the document's current record.
    ASSERT_TRUE(doc->EditSelection(paste.data(), 400));
    EXPECT_EQ(a->SegStart, 2400);
    EXPECT_EQ(b->SegStart, 6400);
    EXPECT_EQ(a->Format, doc->Format);
    EXPECT_EQ(b->Format, doc->Format);
    // Right at A's end: A stays, B moves back.
    select(3700, 100);
    // Deleting 3700 to 3800 starts exactly at A's new end of 3700, so only B moves back by 100.
    ASSERT_TRUE(doc->EditSelection(nullptr, 0));
    EXPECT_EQ(a->SegStart, 2400);
    EXPECT_EQ(b->SegStart, 6300);
    EXPECT_EQ(doc->SelStart, 3700);
    EXPECT_EQ(doc->SelLength, 0);
    // After both: nothing moves.
    select(9000, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 10));
    EXPECT_EQ(a->SegStart, 2400);
    EXPECT_EQ(b->SegStart, 6300);
}

TEST_F(LockedEdits, UndoOfARangeThatIsNowLockedIsRefused)
{
    const Bytes paste = vxtest::NoiseSamples(200, 2, 4);
    select(4000, 0);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 100));
    const Bytes edited = data();
    // A range analysed after the edit, over the inserted frames.
    c = std::make_unique<tSpectrumSpeechEdit>(doc.get(), 3900, 1300);
    winC.shown = c.get();
    winC.owner = &window;
    main.Children.push_back(&winC);
    select(10, 5);

    // The undo is refused for C's range even though the current selection, 10 to 15, is not
    // locked. The record, data and selection all stay.
    EXPECT_TRUE(SampleUndoLocked(*doc));
    EXPECT_FALSE(ReplayNewestSampleUndo(*doc));
    EXPECT_EQ(window.errors, std::vector<std::string>{"SelectionLocked"});
    EXPECT_EQ(data(), edited);
    EXPECT_EQ(window.records.size(), 1u);
    EXPECT_EQ(window.modified, 1);
    EXPECT_EQ(doc->SelStart, 10);
    EXPECT_EQ(doc->SelLength, 5);

    main.Children.pop_back(); // the window is closed
    // With C out of Children the replay runs, and B's start returns to 6000.
    EXPECT_TRUE(ReplayNewestSampleUndo(*doc));
    EXPECT_EQ(data(), original);
    EXPECT_EQ(b->SegStart, 6000);
}

// ---- wave images and new files --------------------------------------------------------------------

std::vector<std::string> FilesIn(const std::string& folder)
{
    // Sorted directory names let the tests check that no extra or temporary file remains.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SourceEdits, SaveSelectionOntoALongerFileLeavesExactlyTheImage)
{
    open(8000, 2, 16000);
    const std::string target = dir.file("out.wav");
    // The 1 MiB target must shrink to the image, leaving no old bytes past its end.
    vxtest::WriteFile(target, Bytes(1 << 20, 0xAB));
    select(1234, 5000);
    ASSERT_TRUE(doc->SaveSelectionToFile(target));
    const Bytes file = ReadFile(target);
    ASSERT_EQ(file.size(), 44u + 10000u);
    const TWaveFileHeader head = MakeWaveFileHeader(*doc->Format, 10000);
    EXPECT_EQ(std::memcmp(file.data(), &head, 44), 0);
    // Frame 1234 of 2-byte samples starts at byte 2468.
    EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), original.begin() + 2468));
    EXPECT_EQ(FilesIn(std::filesystem::path(target).parent_path().string()),
              (std::vector<std::string>{"out.wav", "src.wav"}));
}

TEST_F(SourceEdits, SaveAllWritesTheWholeDataAndKeepsTheSelection)
{
    open(8000, 1, 16000);
    const Bytes paste = vxtest::NoiseSamples(300, 1, 4);
    select(50, 10);
    ASSERT_TRUE(doc->EditSelection(paste.data(), 300));
    const std::string target = dir.file("all.wav");
    ASSERT_TRUE(doc->SaveAllToFile(target));
    // The whole current data is written, including the edit, not just the selection.
    EXPECT_EQ(ReadFile(target), WaveBytes(MakePcmFormat(8000, 1), data()));
    EXPECT_EQ(doc->SelStart, 50);
    EXPECT_EQ(doc->SelLength, 300);
}

TEST_F(SourceEdits, AnEmptySelectionMakesAHeaderOnlyImage)
{
    open(8000, 2, 16000);
    select(77, 0);
    const std::string target = dir.file("empty.wav");
    ASSERT_TRUE(doc->SaveSelectionToFile(target));
    const Bytes file = ReadFile(target);
    ASSERT_EQ(file.size(), 44u);
    std::uint32_t riff = 0, size = 0;
    std::memcpy(&riff, file.data() + 4, 4);
    std::memcpy(&size, file.data() + 40, 4);
    // RIFF size 36 is 44 - 8 for a header-only file, and the data size is 0.
    EXPECT_EQ(riff, 36u);
    EXPECT_EQ(size, 0u);
}

TEST_F(SourceEdits, SavingOntoAFileThatIsOpenIsRefused)
{
    open(8000, 2, 16000);
    const std::string otherPath = dir.file("other.wav");
    vxtest::WriteFile(otherPath, WaveBytes(MakePcmFormat(8000, 2), vxtest::NoiseSamples(32000, 2, 1)));
    const Bytes otherBytes = ReadFile(otherPath);
    tFileSpeechEdit other(otherPath);
    select(0, 100);
    // Both the document's own file and a file held open by another document are refused with
    // plat::SystemError, and both stay byte-for-byte the same.
    for (const std::string& target : {path, otherPath}) {
        const Bytes before = ReadFile(target);
        EXPECT_THROW(doc->SaveAllToFile(target), plat::SystemError) << target;
        EXPECT_THROW(doc->SaveSelectionToFile(target), plat::SystemError) << target;
        EXPECT_EQ(ReadFile(target), before);
    }
    EXPECT_EQ(FilesIn(std::filesystem::path(path).parent_path().string()),
              (std::vector<std::string>{"other.wav", "src.wav"}));
}

TEST_F(SourceEdits, ACancelledSaveLeavesNoHalfFileAndTheOldOneAsItWas)
{
    open(44100, 2, 3 * 44100); // several mover pieces
    std::atomic<plat::HeadlessWaitWindow*> open{nullptr};
    windows->onExec = [&](plat::HeadlessWaitWindow& w) { open = &w; };
    // The hook cancels mid-work through the same hand-off as the clipboard test. Resetting open to
    // nullptr before each call makes the hook wait for that call's own wait window.
    doc->MoverPieceHook = [&] {
        while (open.load() == nullptr)
            std::this_thread::yield();
        open.load()->cancel();
        while (!doc->WorkerCancel.load())
            std::this_thread::yield();
    };
    const std::string fresh = dir.file("fresh.wav");
    const std::string existing = dir.file("existing.wav");
    vxtest::WriteFile(existing, Bytes(100, 7));
    select(0, doc->FrameCount);

    EXPECT_FALSE(doc->SaveSelectionToFile(fresh));
    // A cancelled save to a new name leaves no file, and one onto an existing name keeps the old
    // contents.
    EXPECT_FALSE(std::filesystem::exists(fresh));
    open = nullptr;
    EXPECT_FALSE(doc->SaveAllToFile(existing));
    EXPECT_EQ(ReadFile(existing), Bytes(100, 7));
    EXPECT_EQ(FilesIn(std::filesystem::path(path).parent_path().string()),
              (std::vector<std::string>{"existing.wav", "src.wav"}));

    open = nullptr;
    Bytes image(std::size_t(44 + doc->DataSize));
    EXPECT_FALSE(doc->WriteWaveImage(image.data())) << "a cancelled image is reported";
    // A cancelled image returns false and leaves WaitProgress back at 0.
    EXPECT_EQ(WaitProgress.load(), 0);
}

} // namespace
