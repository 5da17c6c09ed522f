// The bounded undo list and the spline undo records, without windows.

#include "editor/spline_undo.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/document_window.h"
#include "engine/main_window_link.h"
#include "engine/tests/document_window_fake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx {
namespace {

class UndoListTest : public ::testing::Test {
protected:
    // FailAllocation is a static shared by every tUndoList, so it is reset after each test; a hook
    // left set would make allocations fail in the tests that follow.
    void TearDown() override { tUndoList::FailAllocation = nullptr; }

    // A recorded edit as the documents make it: a record, then the count one higher.
    bool record(tUndoList& list, int tag, SampleIndex size = 16)
    {
        // The record's data must hold at least sizeof(int) bytes because the tag is copied into
        // its first bytes; the default of 16 leaves room.
        if (!list.Add(size))
            return false;
        std::memcpy(list.Current, &tag, sizeof tag);
        // Each recorded edit raises the owner's count by one, so the count and the list stay in
        // step with DeleteLast, which lowers it.
        window.SetModifiedCount(window.modified + 1);
        return true;
    }
    static int newestTag(const tUndoList& list)
    {
        int tag;
        // The tag is read with memcpy because record data is raw bytes with no alignment promised
        // for an int.
        std::memcpy(&tag, list.Current, sizeof tag);
        return tag;
    }

    PlainMainWindow main;
    // Members are built in declaration order, so main exists before the link is made from its
    // address.
    ScopedMainWindow mainLink{&main};
    vxtest::DocumentWindowFake window;
};

// With capacity 100, the 101st Add finds Count at 100 and drops tag 1 first. Count stays 100,
// while modified reaches 101 because record() raises it on every call.
TEST_F(UndoListTest, HundredAndFirstRecordDropsTheOldestAndUndoGoesBackHundredSteps)
{
    tUndoList list(&window, 100);
    for (int i = 1; i <= 101; ++i)
        ASSERT_TRUE(record(list, i));
    EXPECT_EQ(list.Count, 100);
    EXPECT_EQ(window.modified, 101); // the dropped record does not change the count
    int oldestTag;
    std::memcpy(&oldestTag, list.Oldest->data(), sizeof oldestTag);
    EXPECT_EQ(oldestTag, 2);
    EXPECT_EQ(list.Oldest->Older, nullptr);

    // Undoing the 100 kept records returns tags 101 down to 2. Each DeleteLast lowers modified
    // once, so it ends at 101 - 100 = 1.
    for (int i = 101; i >= 2; --i) {
        ASSERT_NE(list.Current, nullptr);
        EXPECT_EQ(newestTag(list), i);
        list.DeleteLast();
    }
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(window.modified, 1);
    EXPECT_EQ(list.Oldest, nullptr);
    EXPECT_EQ(list.Newest, nullptr);
    EXPECT_EQ(list.Current, nullptr);

    // Deleting from an empty list does nothing; the list works on afterwards.
    list.DeleteLast();
    // DeleteLast returns early on an empty list, so modified stays at 1.
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(window.modified, 1);
    ASSERT_TRUE(record(list, 7));
    // A lone record is both the oldest and the newest node.
    EXPECT_EQ(list.Oldest, list.Newest);
    EXPECT_EQ(newestTag(list), 7);
}

TEST_F(UndoListTest, DeleteLastLowersTheCountButNeverBelowZeroAndClearEmpties)
{
    tUndoList list(&window, 100);
    ASSERT_TRUE(record(list, 1));
    ASSERT_TRUE(record(list, 2));
    ASSERT_TRUE(record(list, 3));
    // Clear deletes three records. The first lowers modified from 1 to 0; the next two leave it at
    // 0, because DeleteLast only lowers a nonzero count.
    window.modified = 1; // as after some saves and edits
    list.Clear();
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(window.modified, 0);
}

TEST_F(UndoListTest, UndoCommandFollowsTheListOnlyWhileItsWindowIsActive)
{
    tUndoList list(&window, 100);
    // The command starts disabled so the test can see whether an Add turned it on.
    main.SetCommandEnabled("ActEditUndo", false);
    ASSERT_TRUE(list.Add(4));
    // refreshUndoCommand touches the command only when the owner is the main window's active
    // child, and here it is not.
    EXPECT_FALSE(main.CommandEnabled("ActEditUndo")); // not the active window

    main.Active = &window;
    ASSERT_TRUE(list.Add(4));
    EXPECT_TRUE(main.CommandEnabled("ActEditUndo"));
    // One record is left, so Count is 1 and Undo stays enabled; the next delete brings Count to 0
    // and disables it.
    list.DeleteLast();
    EXPECT_TRUE(main.CommandEnabled("ActEditUndo"));
    list.DeleteLast();
    EXPECT_FALSE(main.CommandEnabled("ActEditUndo"));
}

TEST_F(UndoListTest, FailedAllocationReportsFalseAndADroppedRecordStaysDropped)
{
    // Capacity 2 is full after two records. Add(1000) drops tag 1 before its allocation is
    // refused, so the drop is not undone: Count is 1, the newest is still tag 2, and modified
    // stays 2.
    tUndoList list(&window, 2);
    ASSERT_TRUE(record(list, 1));
    ASSERT_TRUE(record(list, 2));
    tUndoList::FailAllocation = [](SampleIndex size) { return size == 1000; };
    EXPECT_FALSE(list.Add(1000));
    EXPECT_EQ(list.Count, 1);
    EXPECT_EQ(newestTag(list), 2);
    EXPECT_EQ(window.modified, 2);
    tUndoList::FailAllocation = nullptr;
    // The list is no longer full, so this record is added without dropping any, and Count is back
    // to 2.
    ASSERT_TRUE(record(list, 3));
    EXPECT_EQ(list.Count, 2);
}

// ---- spline records ----------------------------------------------------------------------------

tBSpline2Func makeSpline()
{
    tBSpline2Func s;
    // Seven knots give six intervals. The loop runs i from 0 to 7, giving the 8 values that
    // SetKnotsAndValues requires (intervals + 2). For example, i = 2 gives 0.37 * 4 - 2.2 = -0.72.
    const std::vector<float> knots{0.0f, 1.5f, 2.25f, 4.0f, 5.5f, 7.0f, 9.0f};
    std::vector<float> values;
    for (std::size_t i = 0; i <= knots.size(); ++i)
        values.push_back(0.37f * float(i * i) - 1.1f * float(i));
    s.SetKnotsAndValues(int(knots.size()) - 1, knots, values);
    s.Update();
    return s;
}

void expectSameCurve(const tBSpline2Func& a, const tBSpline2Func& b)
{
    // Only knots 1..KnotCount are compared, so the guard entries are skipped. Equality is exact
    // because a replay must restore the very same floats.
    ASSERT_EQ(a.KnotCount, b.KnotCount);
    ASSERT_EQ(a.ValueCount, b.ValueCount);
    for (int i = 1; i <= a.KnotCount; ++i)
        EXPECT_EQ(a.Knots[std::size_t(i)], b.Knots[std::size_t(i)]) << "knot " << i;
    for (int i = 0; i < a.ValueCount; ++i)
        EXPECT_EQ(a.Values[std::size_t(i)], b.Values[std::size_t(i)]) << "value " << i;
}

class SplineUndoTest : public UndoListTest {
protected:
    std::uint8_t* push(tUndoList& list, std::uint8_t kind, tBSpline2Func& spline, std::uint16_t count)
    {
        // push reserves a record of the size SplineUndoRecordSize gives and returns what
        // WriteSplineUndoRecord hands back; the tests write their entries through that pointer.
        const SampleIndex size = SplineUndoRecordSize(kind, count);
        EXPECT_TRUE(list.Add(size));
        EXPECT_EQ(list.CurrentSize(), size);
        return WriteSplineUndoRecord(list, kind, &spline, count);
    }
    void replay(tUndoList& list) { ASSERT_NE(ReplaySplineUndo(list, list.Current, list.CurrentSize()), nullptr); }
};

TEST_F(SplineUndoTest, RecordSizesAndHeaderFollowTheLayout)
{
    // By these expectations, the header takes 8 bytes. Kind 0 adds 6 bytes per entry, kind 3 adds
    // 14 and kind 4 adds 4. Kind 2 with one entry is 14 bytes in all, and kind 9 is the header
    // alone.
    EXPECT_EQ(SplineUndoRecordSize(0, 3), 8 + 18);
    EXPECT_EQ(SplineUndoRecordSize(2, 1), 14);
    EXPECT_EQ(SplineUndoRecordSize(3, 2), 8 + 28);
    EXPECT_EQ(SplineUndoRecordSize(4, 15), 8 + 60);
    EXPECT_EQ(SplineUndoRecordSize(9, 5), 8);

    tUndoList list(&window, 100);
    tBSpline2Func spline = makeSpline();
    tBSpline2Func other = makeSpline();
    push(list, suKnots, spline, 2);
    const std::uint8_t* r = list.Current;
    // Read little-endian, bytes 0 and 1 give 1, and bytes 6 and 7 give the entry count, 2.
    EXPECT_EQ(r[0] | (r[1] << 8), 1);
    EXPECT_EQ(r[6] | (r[7] << 8), 2);
    const SplineUndoHeader h = ReadSplineUndoHeader(r);
    EXPECT_EQ(list.SplineFromHandle(h.Spline), &spline);
    push(list, suValues, other, 1);
    // SplineHandle gives a second spline a new handle, but finds the first spline in its table and
    // returns the same handle again.
    EXPECT_NE(ReadSplineUndoHeader(list.Current).Spline, h.Spline);
    push(list, suValues, spline, 1);
    EXPECT_EQ(ReadSplineUndoHeader(list.Current).Spline, h.Spline);
}

TEST_F(SplineUndoTest, MovedValuesAndKnotsComeBackExactly)
{
    tUndoList list(&window, 100);
    tBSpline2Func spline = makeSpline();
    const tBSpline2Func before = spline;

    std::uint8_t* e = push(list, suValues, spline, 2);
    PutValueEntry(e, 0, 2, spline.Values[2]);
    PutValueEntry(e, 1, 5, spline.Values[5]);
    spline.Values[2] += 0.7f;
    spline.Values[5] = -3.0f;
    e = push(list, suKnots, spline, 2);
    PutValueEntry(e, 0, 3, spline.Knots[3]);
    PutValueEntry(e, 1, 4, spline.Knots[4]);
    spline.Knots[3] = 2.5f;
    spline.Knots[4] = 4.6f;
    spline.Update();

    // Records are replayed newest first. The knots record is undone and deleted before the values
    // record beneath it is replayed.
    replay(list);
    list.DeleteLast();
    replay(list);
    spline.Update();
    expectSameCurve(spline, before);
}

TEST_F(SplineUndoTest, InsertedKnotIsTakenOutAndTheNeighbourRestored)
{
    tUndoList list(&window, 100);
    tBSpline2Func spline = makeSpline();
    const tBSpline2Func before = spline;
    // The inserting edit records the index it will get and the value it will change.
    const float x = 3.0f;
    // With knots 0, 1.5, 2.25, 4.0, ... and x = 3.0, the scan stops at index 4. InsertKnot puts
    // the new knot at that same index, and the entry keeps Values[3], which the insertion
    // rewrites.
    int index = 1;
    while (spline.Knots[std::size_t(index)] < x)
        ++index;
    std::uint8_t* e = push(list, suInsertKnot, spline, 1);
    PutValueEntry(e, 0, std::uint16_t(index), spline.Values[std::size_t(index - 1)]);
    ASSERT_EQ(spline.InsertKnot(x), index);
    spline.Update();

    replay(list);
    spline.Update();
    expectSameCurve(spline, before);
}

TEST_F(SplineUndoTest, SeveralDeletedKnotsComeBackWithEveryValue)
{
    tUndoList list(&window, 100);
    tBSpline2Func spline = makeSpline();
    const tBSpline2Func before = spline;
    // Deleting knots 2, 3 and 5: from the highest index down, entries written from the last slot.
    const std::vector<int> deleted{5, 3, 2};
    std::uint8_t* e = push(list, suDeleteKnots, spline, std::uint16_t(deleted.size()));
    int slot = int(deleted.size()) - 1;
    for (int k : deleted) {
        const auto i = std::size_t(k);
        PutDeleteEntry(e, slot--, std::uint16_t(k), spline.Values[i - 1], spline.Values[i], spline.Knots[i]);
        spline.RemoveKnot(k);
    }
    // 7 - 3 = 4 knots remain.
    ASSERT_EQ(spline.KnotCount, before.KnotCount - 3);

    replay(list);
    spline.Update();
    expectSameCurve(spline, before);
}

TEST_F(SplineUndoTest, WholeSplineRecordHoldsTheSplineBufferFromOffsetSix)
{
    tUndoList list(&window, 100);
    tBSpline2Func spline = makeSpline();
    const tBSpline2Func before = spline;
    // 7 knots plus 8 values give count 15, so the record is 8 + 60 = 68 bytes. The spline buffer
    // is 2 + 60 = 62 bytes, which is 68 - 6.
    const auto count = std::uint16_t(spline.KnotCount + spline.ValueCount);
    push(list, suWholeSpline, spline, count);
    EXPECT_EQ(list.CurrentSize(), 8 + 4 * count);

    std::vector<std::uint8_t> buffer(std::size_t(spline.BufferSize()));
    std::uint8_t* p = buffer.data();
    spline.SaveToBuffer(p);
    ASSERT_EQ(SampleIndex(buffer.size()), list.CurrentSize() - 6);
    EXPECT_EQ(0, std::memcmp(buffer.data(), list.Current + 6, buffer.size()));

    // The spline becomes a uniform 3-knot spline with zero values, so the replay has to bring back
    // every knot and value.
    spline.SetUniform(2, 0.0f, 1.0f);
    spline.Update();
    replay(list);
    expectSameCurve(spline, before);
}

TEST_F(SplineUndoTest, HandlesAreForgottenWhenTheListEmpties)
{
    tUndoList list(&window, 100);
    tBSpline2Func spline = makeSpline();
    // Even a record with no entries takes a handle for its spline.
    push(list, suValues, spline, 0);
    const std::uint32_t handle = ReadSplineUndoHeader(list.Current).Spline;
    list.DeleteLast();
    // DeleteLast clears the handle table once Count reaches 0. Handle 0 never maps to a spline.
    EXPECT_EQ(list.SplineFromHandle(handle), nullptr);
    EXPECT_EQ(list.SplineFromHandle(0), nullptr);
}

} // namespace
} // namespace vx
