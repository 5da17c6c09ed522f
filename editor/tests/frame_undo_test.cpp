// Frame-range undo records on analysed documents: every kind with every combination of frame
// parts goes into a record and comes back byte for byte; the empty envelope of a part the frame
// did not have; the road without memory; the harmonic count at the lowest pitch.

#include "editor/frame_undo.h"
#include "editor/tests/undo_list_window.h"
#include "editor/undo_list.h"
#include "engine/main_window_link.h"
#include "engine/tests/spectrum_fixture.h"
#include "platform/wait_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vx {
namespace {

// A window with a real undo list and a scripted answer to its OK/Cancel question.
class ListWindow : public vxtest::UndoListWindow {
public:
    // Records every question so a test can check how many were asked and with what text, and
    // answers with answerOk without showing anything.
    bool AskOkCancel(const std::string& text) override
    {
        asked.push_back(text);
        return answerOk;
    }

    // OK by default; the without-memory test sets it per row to choose between abandoning the edit
    // and going on without undo.
    bool answerOk = true;
    std::vector<std::string> asked;
};

// Copies the raw bytes, four per float, so comparisons are bitwise: a restored -0 differs from 0,
// and identical NaN patterns compare equal, which float == would not give.
std::vector<std::uint8_t> floatBytes(std::span<const float> v)
{
    std::vector<std::uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Everything a frame record may touch, as bytes.
struct FrameState {
    std::uint8_t flags = 0;
    // The pitch is kept as its bit pattern so the defaulted == below compares it exactly.
    std::uint32_t f0Bits = 0;
    std::vector<std::uint8_t> harm, noise, residues, phases;
    // The defaulted == compares every member, so one EXPECT_EQ covers the flag byte, the pitch and
    // all four parts of a frame.
    bool operator==(const FrameState&) const = default;
};

// Snapshots frame i: its flag byte, its pitch bits, both envelope splines as bytes, and its
// residue and phase rows.
FrameState frameState(tSpectrumSpeechEdit& doc, int i)
{
    FrameState s;
    s.flags = doc.FrameFlags[std::size_t(i)];
    std::memcpy(&s.f0Bits, &doc.F0[std::size_t(i)], 4);
    s.harm = vxtest::SplineBytes(doc.HarmEnvelopes[std::size_t(i)]);
    s.noise = vxtest::SplineBytes(doc.NoiseEnvelopes[std::size_t(i)]);
    s.residues = floatBytes(doc.ResidueRow(i));
    s.phases = floatBytes(doc.PhaseRow(i));
    return s;
}

// A part that the frame lacks, in the state a replay gives it.
std::vector<std::uint8_t> emptyEnvelopeBytes(const tSpectrumSpeechEdit& doc)
{
    tBSpline2Func s;
    // The reset is made against this document, the same call the tests use to empty a frame's
    // envelope by hand, so the expected bytes follow the document's own sizes.
    ResetEnvelopeSpline(doc, s);
    return vxtest::SplineBytes(s);
}

class FrameUndo : public ::testing::Test {
protected:
    // FailAllocation is a static hook shared by every undo list; clearing it here keeps a test
    // that made allocations fail from affecting the next one.
    void TearDown() override { tUndoList::FailAllocation = nullptr; }

    // Sizes the recording so that analysis gives exactly frames frames: one full frame plus frames
    // - 1 hops, e.g. frames 12 needs frameSize + 11 hops. The file is 100 samples longer, and each
    // call writes a fresh srcN.wav; src holds the recording the returned document was built on,
    // and a further call replaces it.
    std::unique_ptr<tSpectrumSpeechEdit> analyse(std::uint32_t rate, int frames)
    {
        const SizesAt z = sizesAt(rate);
        const SampleIndex length = z.frameSize + SampleIndex(frames - 1) * z.hop;
        src = vxtest::OpenRecording(dir, "src" + std::to_string(++files) + ".wav", rate, 2,
                                    vxtest::NoiseSignal(std::size_t(length + 100), 0.3, rate));
        auto doc = std::make_unique<tSpectrumSpeechEdit>(src.get(), 0, length);
        // Confirms that the length formula really gave the intended frame count before any test
        // relies on it.
        EXPECT_EQ(doc->AnalysisFrames, frames);
        return doc;
    }
    struct SizesAt {
        int frameSize, hop;
    };
    static SizesAt sizesAt(std::uint32_t rate)
    {
        const SpectrumSizes z = SpectrumSizesFor(rate);
        return {z.FrameSize, z.Hop};
    }

    // Gives frame i distinct content in every part, whatever its flags say, and the flags given.
    static void scribble(tSpectrumSpeechEdit& doc, int i, std::uint8_t flags, std::mt19937& rng)
    {
        std::uniform_real_distribution<float> level(-10.0f, -0.5f);
        std::uniform_real_distribution<float> any(-3.0f, 3.0f);
        std::uniform_int_distribution<int> intervals(3, 12);
        // Each envelope gets a random number of intervals, 3 to 12, spread over bins 0..NumBins-1,
        // so frames differ in spline layout as well as in values.
        for (tBSpline2Func* s : {&doc.HarmEnvelopes[std::size_t(i)], &doc.NoiseEnvelopes[std::size_t(i)]}) {
            s->SetUniform(intervals(rng), 0.0f, float(doc.NumBins - 1));
            for (float& v : s->Values)
                v = level(rng);
            // Update runs after Values are written, so whatever it derives from them is current
            // before the bytes are snapshotted.
            s->Update();
        }
        // The pitch is drawn from [MinF0, MaxF0), the range the document's harmonic count is built
        // for.
        doc.F0[std::size_t(i)] = doc.MinF0 + (doc.MaxF0 - doc.MinF0) * std::uniform_real_distribution<float>(0, 1)(rng);
        for (float& v : doc.ResidueRow(i))
            v = any(rng);
        for (float& v : doc.PhaseRow(i))
            v = any(rng);
        // Flags are set last and independently of the content, so a frame whose flags lack a part
        // still holds data in it; this is what lets a round trip show that replay empties the
        // parts a frame lacked.
        doc.FrameFlags[std::size_t(i)] = flags;
    }

    vxtest::TempDir dir;
    PlainMainWindow main;
    // Declared after main, so it is built after main and torn down before it.
    ScopedMainWindow mainLink{&main};
    // Headless wait windows, so a long operation shows no dialog during the test.
    plat::ScopedWaitWindows waits{std::make_shared<plat::HeadlessWaitWindows>()};
    std::unique_ptr<tFileSpeechEdit> src;
    // Counts recordings so each analyse call writes under a new file name.
    int files = 0;
};

// ---- round trips ---------------------------------------------------------------------------------

TEST_F(FrameUndo, EveryKindAndPartCombinationComesBackByteForByte)
{
    // Twelve frames, so the recorded range 2..9 has untouched neighbours 1 and 10 on both sides,
    // plus frames 0 and 11.
    auto doc = analyse(8000, 12);
    std::mt19937 rng(11);
    // Frames 2..9 are recorded: each part combination twice, with stale bits and synthesis marks.
    const std::uint8_t flagsOf[8] = {0,
                                     FrameVoiced,
                                     FrameNoise,
                                     FrameVoiced | FrameNoise,
                                     FrameVoiced | FrameOutputValid | FrameSpectrumValid,
                                     FrameNoise | FrameSpectrumValid | FrameSynthFirst,
                                     FrameVoiced | FrameNoise | FrameOutputValid | FrameSynthSecond,
                                     FrameOutputValid | FrameSpectrumValid};
    // Computed once: the document's sizes do not change between kinds.
    const std::vector<std::uint8_t> empty = emptyEnvelopeBytes(*doc);

    for (std::uint8_t kind = fuFrameEdit; kind <= fuSpectrogramAmpl; ++kind) {
        SCOPED_TRACE(int(kind));
        // Every kind starts from new content; frames outside 2..9 are voiced with bit 4 set, so
        // any spill-over of the push onto them would show.
        for (int i = 0; i < doc->AnalysisFrames; ++i)
            scribble(*doc, i, i >= 2 && i <= 9 ? flagsOf[i - 2] : FrameVoiced | FrameOutputValid, rng);
        std::vector<FrameState> before;
        for (int i = 0; i < doc->AnalysisFrames; ++i)
            before.push_back(frameState(*doc, i));

        ListWindow window;
        // Starts at 4 so the check below sees the push add exactly one.
        window.modified = 4;
        // Set so that the replay's clearing of it can be seen.
        doc->OutputValid = 1;
        ASSERT_TRUE(PushFrameUndo(window, *doc, kind, 2, 9));
        EXPECT_EQ(window.modified, 5);
        ASSERT_EQ(window.list.Count, 1);
        const std::uint8_t* record = window.list.Current;
        // A six-byte header: the kind, a zero byte, then First and Last as little-endian 16-bit
        // values, here 2 and 9; the "6 +" in the size table below is this header.
        EXPECT_EQ(record[0], kind);
        EXPECT_EQ(record[1], 0);
        EXPECT_EQ(record[2] | record[3] << 8, 2);
        EXPECT_EQ(record[4] | record[5] << 8, 9);

        // The push marks the frames for the edit: bits 4 and 8 go, the brushed parts come.
        const std::uint8_t added = kind == fuHarmonicAmpl      ? 1
                                   : kind == fuNoiseAmpl       ? 2
                                   : kind == fuSpectrogramAmpl ? 3
                                                               : 0;
        for (int i = 2; i <= 9; ++i)
            EXPECT_EQ(doc->FrameFlags[std::size_t(i)], (before[std::size_t(i)].flags & 0xF3) | added) << i;
        EXPECT_EQ(doc->FrameFlags[1], before[1].flags);
        EXPECT_EQ(doc->FrameFlags[10], before[10].flags);

        // The edit: every part of every frame of the range changes, and so do the neighbours.
        for (int i = 1; i <= 10; ++i)
            scribble(*doc, i, FrameVoiced | FrameNoise, rng);
        // The neighbours are snapshotted after the edit; replay must leave them as edited, which
        // shows that the record covers only its own range.
        const FrameState edited1 = frameState(*doc, 1), edited10 = frameState(*doc, 10);

        ASSERT_TRUE(ReplayFrameUndo(*doc, record, window.list.CurrentSize()));
        EXPECT_EQ(doc->OutputValid, 0);
        EXPECT_EQ(doc->SpectraValid, 0);
        EXPECT_EQ(frameState(*doc, 1), edited1);
        EXPECT_EQ(frameState(*doc, 10), edited10);
        for (int i = 2; i <= 9; ++i) {
            SCOPED_TRACE(i);
            const FrameState& b = before[std::size_t(i)];
            const FrameState now = frameState(*doc, i);
            // Replay gives each frame back its flags from before the push, less bits 4 and 8; the
            // brushed bits the push added are gone again.
            EXPECT_EQ(now.flags, b.flags & 0xF3);
            // A harmonic-only record does not bring back the noise part, and a noise-only record
            // does not bring back the harmonic part, so those parts are not checked.
            const bool harmKept = kind != fuNoiseAmpl;
            const bool noiseKept = kind != fuHarmonicAmpl;
            if (harmKept) {
                // A part the frame had comes back byte for byte; a part it lacked comes back as
                // the empty envelope, even though scribble had put content in it.
                EXPECT_EQ(now.harm, b.flags & FrameVoiced ? b.harm : empty);
            }
            if (noiseKept) {
                EXPECT_EQ(now.noise, b.flags & FrameNoise ? b.noise : empty);
            }
            if (kind == fuFrameEdit) {
                // The pitch of every frame, and exactly the harmonics below the top bin.
                EXPECT_EQ(now.f0Bits, b.f0Bits);
                // The count comes from the restored pitch and must lie in 1..MaxHarm, the length
                // of the rows.
                const int n = doc->HarmonicCount(i);
                ASSERT_GT(n, 0);
                ASSERT_LE(n, doc->MaxHarm);
                if (b.flags & FrameVoiced) {
                    // Only the first n floats (4n bytes) of each row are compared; entries past n
                    // are not checked.
                    EXPECT_TRUE(std::equal(b.residues.begin(), b.residues.begin() + 4 * n, now.residues.begin()));
                    EXPECT_TRUE(std::equal(b.phases.begin(), b.phases.begin() + 4 * n, now.phases.begin()));
                } else {
                    // For an unvoiced frame the whole of both rows comes back zero.
                    EXPECT_EQ(now.residues, std::vector<std::uint8_t>(now.residues.size(), 0));
                    EXPECT_EQ(now.phases, std::vector<std::uint8_t>(now.phases.size(), 0));
                }
            }
        }
    }
}

TEST_F(FrameUndo, RecordSizeFollowsTheLayout)
{
    auto doc = analyse(8000, 8);
    std::mt19937 rng(3);
    // Every part of every frame gets content, so only the flags decide which parts a record holds.
    for (int i = 0; i < 8; ++i)
        scribble(*doc, i, 0, rng);
    // Only frame 3 is voiced and only frame 4 is noisy. The flags are reset after each push
    // because the push adds brushed bits, and those would change the sizes expected by later rows.
    auto resetFlags = [&] {
        std::ranges::fill(doc->FrameFlags, 0);
        doc->FrameFlags[3] = FrameVoiced;
        doc->FrameFlags[4] = FrameNoise;
    };
    resetFlags();
    const SampleIndex h3 = doc->HarmEnvelopes[3].BufferSize(), n4 = doc->NoiseEnvelopes[4].BufferSize();
    // Eight bytes per harmonic of frame 3: its residue row and its phase row are float rows, and a
    // frame edit restores n entries of each.
    const SampleIndex harmonics3 = 8 * SampleIndex(doc->HarmonicCount(3));
    struct Row {
        std::uint8_t kind;
        int first, last;
        SampleIndex size;
    };
    // Worked example: fuFrameEdit over 2..4 takes 6 for the header, 3 × 5 for a flag byte and a
    // 4-byte pitch per frame, then frame 3's harmonic envelope and harmonics and frame 4's noise
    // envelope. The rows with -1 are refused: a wrong kind, First after Last, and Last past frame
    // 7.
    const Row rows[] = {
        {fuNoiseAmpl, 0, 2, 6 + 3}, // no part anywhere: a flag byte per frame
        {fuHarmonicAmpl, 0, 7, 6 + 8 + h3},
        {fuNoiseAmpl, 0, 7, 6 + 8 + n4},
        {fuSpectrogramAmpl, 3, 4, 6 + 2 + h3 + n4},
        {fuFrameEdit, 2, 4, 6 + 3 * 5 + h3 + harmonics3 + n4}, // F0 of every frame
        {fuFrameEdit, 5, 5, 6 + 5},
        {4, 0, 1, -1}, // a spline kind
        {fuFrameEdit, 4, 3, -1},
        {fuFrameEdit, 0, 8, -1}, // past the last frame
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.kind) << " " << r.first << ".." << r.last);
        EXPECT_EQ(FrameUndoRecordSize(*doc, r.kind, r.first, r.last), r.size);
        // A positive size must match the record actually pushed; for an invalid request, the push
        // is refused and the list stays empty.
        if (r.size > 0) {
            ListWindow window;
            ASSERT_TRUE(PushFrameUndo(window, *doc, r.kind, r.first, r.last));
            EXPECT_EQ(window.list.CurrentSize(), r.size);
            resetFlags();
        } else {
            ListWindow window;
            EXPECT_FALSE(PushFrameUndo(window, *doc, r.kind, r.first, r.last));
            EXPECT_EQ(window.list.Count, 0);
        }
    }
}

TEST_F(FrameUndo, UndoOfAnEditThatVoicedAnUnvoicedFrameTakesPitchAndEnvelopeAway)
{
    auto doc = analyse(8000, 6);
    std::mt19937 rng(5);
    for (int i = 0; i < 6; ++i)
        scribble(*doc, i, 0, rng);
    // Frame 2 is made fully unvoiced: zero pitch, zero rows and reset envelopes, on top of the
    // zero flags scribble gave it.
    doc->F0[2] = 0; // unvoiced: no pitch
    std::ranges::fill(doc->ResidueRow(2), 0.0f);
    std::ranges::fill(doc->PhaseRow(2), 0.0f);
    ResetEnvelopeSpline(*doc, doc->HarmEnvelopes[2]);
    ResetEnvelopeSpline(*doc, doc->NoiseEnvelopes[2]);
    const FrameState before = frameState(*doc, 2);

    ListWindow window;
    ASSERT_TRUE(PushFrameUndo(window, *doc, fuFrameEdit, 2, 2));
    doc->F0[2] = doc->MinF0 * 2;
    scribble(*doc, 2, FrameVoiced | FrameNoise, rng);
    // The pitch is set again because scribble draws a random one; the edit leaves frame 2 voiced
    // at twice the lowest pitch.
    doc->F0[2] = doc->MinF0 * 2;
    ASSERT_TRUE(ReplayFrameUndo(*doc, window.list.Current, window.list.CurrentSize()));
    // The replay brings the frame back exactly, zero pitch included, so no harmonics remain.
    EXPECT_EQ(frameState(*doc, 2), before);
    EXPECT_EQ(doc->HarmonicCount(2), 0);
}

TEST_F(FrameUndo, TheLastFramesPitchIsRepeatedAfterIt)
{
    auto doc = analyse(8000, 5);
    ListWindow window;
    // The F0 array has an entry at index 5, one past the last of the five frames.
    const float old = doc->F0[4];
    ASSERT_TRUE(PushFrameUndo(window, *doc, fuFrameEdit, 3, 4));
    doc->F0[4] = doc->F0[5] = old + 1;
    // Replaying a range that ends at the last frame restores F0[4] and copies the same value into
    // F0[5].
    ASSERT_TRUE(ReplayFrameUndo(*doc, window.list.Current, window.list.CurrentSize()));
    EXPECT_EQ(doc->F0[4], old);
    EXPECT_EQ(doc->F0[5], old);
}

TEST_F(FrameUndo, ARecordThatDoesNotFitChangesNothing)
{
    auto doc = analyse(8000, 6);
    ListWindow window;
    ASSERT_TRUE(PushFrameUndo(window, *doc, fuSpectrogramAmpl, 1, 4));
    // A private copy, so each corrupted variant below leaves the list's record alone.
    std::vector<std::uint8_t> record(window.list.Current, window.list.Current + window.list.CurrentSize());
    std::vector<FrameState> before;
    for (int i = 0; i < 6; ++i)
        before.push_back(frameState(*doc, i));
    auto unchanged = [&] {
        for (int i = 0; i < 6; ++i)
            if (!(frameState(*doc, i) == before[std::size_t(i)]))
                return false;
        return true;
    };
    // Each refusal must come before any frame is written: unchanged() checks every frame after
    // each one.
    EXPECT_FALSE(ReplayFrameUndo(*doc, record.data(), SampleIndex(record.size()) - 1)); // cut short
    EXPECT_TRUE(unchanged());
    std::vector<std::uint8_t> late = record;
    // Byte 4 is the low byte of Last; 6 is outside frames 0..5.
    late[4] = 6; // Last past the document's frames
    EXPECT_FALSE(ReplayFrameUndo(*doc, late.data(), SampleIndex(late.size())));
    EXPECT_TRUE(unchanged());
    std::vector<std::uint8_t> spline = record;
    // Kind byte 3 is refused as well.
    spline[0] = 3;
    EXPECT_FALSE(ReplayFrameUndo(*doc, spline.data(), SampleIndex(spline.size())));
    EXPECT_TRUE(unchanged());
}

// ---- without memory ------------------------------------------------------------------------------

TEST_F(FrameUndo, AFailedAllocationChangesNothing)
{
    auto doc = analyse(8000, 6);
    // Every frame has bits 4 and 8 set, so a push that went ahead would visibly clear them.
    for (std::uint8_t& f : doc->FrameFlags)
        f = FrameOutputValid | FrameSpectrumValid;
    ListWindow window;
    // An earlier record, to show that a failed push keeps what the list already holds.
    ASSERT_TRUE(PushFrameUndo(window, *doc, fuHarmonicAmpl, 0, 0));
    const int count = window.modified;
    const std::vector<std::uint8_t> flags = doc->FrameFlags;
    // The hook reports failure for every size, so every allocation the list tries fails.
    tUndoList::FailAllocation = [](SampleIndex) { return true; };
    doc->OutputValid = 1;
    EXPECT_FALSE(PushFrameUndo(window, *doc, fuSpectrogramAmpl, 1, 4));
    EXPECT_EQ(doc->FrameFlags, flags);
    EXPECT_EQ(window.modified, count);
    EXPECT_EQ(window.list.Count, 1);
    EXPECT_EQ(doc->OutputValid, 1);
    // PushFrameUndo itself never asks; only PushFrameUndoOrAsk puts the question.
    EXPECT_TRUE(window.asked.empty());
}

TEST_F(FrameUndo, WithoutMemoryCancelAbandonsAndOkGoesOnWithoutUndo)
{
    auto doc = analyse(8000, 6);
    struct Row {
        bool ok;
        std::uint8_t kind;
        std::uint8_t flagsAfter; // of frames 1..4 that had bits 4 and 8
    };
    // Cancel leaves the flags alone; OK marks the frames as a successful push would: bits 4 and 8
    // cleared, and the brushed bits added, none for a frame edit.
    const Row rows[] = {
        {false, fuSpectrogramAmpl, FrameOutputValid | FrameSpectrumValid},
        {true, fuSpectrogramAmpl, FrameVoiced | FrameNoise},
        {true, fuNoiseAmpl, FrameNoise},
        {true, fuFrameEdit, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ok << " " << int(r.kind));
        for (std::uint8_t& f : doc->FrameFlags)
            f = FrameOutputValid | FrameSpectrumValid;
        doc->OutputValid = 1;
        doc->SpectraValid = 1;
        ListWindow window;
        // The push changed frame 5's flags, so all frames are reset again right after it.
        ASSERT_TRUE(PushFrameUndo(window, *doc, fuNoiseAmpl, 5, 5)); // an older record
        for (std::uint8_t& f : doc->FrameFlags)
            f = FrameOutputValid | FrameSpectrumValid;
        doc->OutputValid = 1;
        window.answerOk = r.ok;
        // Failure applies only around the asking call; it is cleared at once so that the next
        // row's first push succeeds.
        tUndoList::FailAllocation = [](SampleIndex) { return true; };
        EXPECT_EQ(PushFrameUndoOrAsk(window, *doc, r.kind, 1, 4), r.ok);
        tUndoList::FailAllocation = nullptr;
        // Exactly one question is asked, with the text NoMemForUndoInfo.
        EXPECT_EQ(window.asked, std::vector<std::string>{"NoMemForUndoInfo"});
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(doc->FrameFlags[std::size_t(i)], r.flagsAfter) << i;
        EXPECT_EQ(doc->FrameFlags[0], FrameOutputValid | FrameSpectrumValid);
        if (r.ok) {
            // Still an unsaved change that plays and saves resynthesised; nothing older to undo.
            EXPECT_EQ(window.modified, 2);
            EXPECT_EQ(window.list.Count, 0);
            EXPECT_EQ(doc->OutputValid, 0);
            EXPECT_EQ(doc->SpectraValid, 0);
        } else {
            // Cancel leaves only the older push counted and its record kept.
            EXPECT_EQ(window.modified, 1);
            EXPECT_EQ(window.list.Count, 1);
            EXPECT_EQ(doc->OutputValid, 1);
        }
    }
}

// ---- the lowest pitch ----------------------------------------------------------------------------

TEST_F(FrameUndo, HarmonicCountNeverPassesTheRowAtTheLowestPitch)
{
    // At rate 8056 the assertion below holds: truncating (NumBins - 1) / MinF0 gives MaxHarm + 1,
    // one more than the rows can hold.
    auto doc = analyse(8056, 6);
    ASSERT_EQ(int(std::trunc(double(doc->NumBins - 1) / double(doc->MinF0))), doc->MaxHarm + 1);
    std::mt19937 rng(8);
    for (int i = 0; i < 6; ++i) {
        scribble(*doc, i, FrameVoiced | FrameNoise, rng);
        doc->F0[std::size_t(i)] = doc->MinF0;
    }
    // The entry after the last frame gets the lowest pitch too.
    doc->F0[6] = doc->MinF0;
    // The count is capped at MaxHarm, not at the quotient asserted above.
    EXPECT_EQ(doc->HarmonicCount(0), doc->MaxHarm);
    std::vector<FrameState> before;
    for (int i = 0; i < 6; ++i)
        before.push_back(frameState(*doc, i));
    ListWindow window;
    // The rows are MaxHarm long: under the sanitizer a count one higher reads and writes past them.
    ASSERT_TRUE(PushFrameUndo(window, *doc, fuFrameEdit, 0, 5));
    for (int i = 0; i < 6; ++i)
        scribble(*doc, i, FrameVoiced, rng);
    ASSERT_TRUE(ReplayFrameUndo(*doc, window.list.Current, window.list.CurrentSize()));
    for (int i = 0; i < 6; ++i) {
        FrameState b = before[std::size_t(i)];
        // The flags are compared with bits 4 and 8 cleared, as in the round-trip test.
        b.flags &= 0xF3;
        EXPECT_EQ(frameState(*doc, i), b) << i;
    }
}

} // namespace
} // namespace vx
