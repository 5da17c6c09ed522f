// The shared freehand stroke buffers: growth, steps that do not advance, and densifying.

#include "editor/freehand_stroke.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vx;

namespace {

// Tests the global stroke buffers DrawnTimes, DrawnValues and DrawnCount as BeginStroke,
// AppendStrokePoint, AddStrokeStep and DensifyStroke fill them. The two helpers copy only the
// first DrawnCount entries, because the buffers may hold more room than points, so whole vectors
// can be compared. The fixture calls ClearStroke after each test, so points from one test never
// reach the next.
std::vector<float> times() { return {DrawnTimes.begin(), DrawnTimes.begin() + DrawnCount}; }
std::vector<float> values() { return {DrawnValues.begin(), DrawnValues.begin() + DrawnCount}; }

class StrokeTest : public ::testing::Test {
protected:
    void TearDown() override { ClearStroke(); }
};

} // namespace

TEST_F(StrokeTest, GrowsPastItsFirstRoom)
{
    // The small first argument means 1000 appends must outgrow the starting room. Only size() >=
    // 1000 is checked, not any exact capacity.
    BeginStroke(2);
    for (int i = 0; i < 1000; ++i)
        AppendStrokePoint(float(i), float(i) * 0.5f);
    ASSERT_EQ(DrawnCount, 1000);
    EXPECT_GE(DrawnTimes.size(), 1000u);
    EXPECT_GE(DrawnValues.size(), 1000u);
    EXPECT_EQ(DrawnTimes[999], 999.0f);
    EXPECT_EQ(DrawnValues[999], 499.5f);
}

TEST_F(StrokeTest, StepsThatDoNotAdvanceReplaceTheLastValue)
{
    // A step whose time does not pass the last kept time overwrites that point's value instead of
    // appending. So 2.0 with 0.9 replaces 0.6, and 1.5 with 0.3 then replaces 0.9, which leaves
    // times 1, 2, 3 with the middle value 0.3.
    BeginStroke(4);
    AddStrokeStep(1.0f, 0.5f);
    AddStrokeStep(2.0f, 0.6f);
    AddStrokeStep(2.0f, 0.9f); // same column
    AddStrokeStep(1.5f, 0.3f); // leftwards
    AddStrokeStep(3.0f, 1.0f);
    EXPECT_EQ(times(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(values(), (std::vector<float>{0.5f, 0.3f, 1.0f}));
}

TEST_F(StrokeTest, DensifySplitsTheWidestGapFirstAndTheFirstOfEqualOnes)
{
    BeginStroke(3);
    AppendStrokePoint(0.0f, 0.0f);
    AppendStrokePoint(4.0f, 4.0f);
    AppendStrokePoint(5.0f, 2.0f);
    DensifyStroke(6);
    // 0-4 splits at 2; then 0-2 and 2-4 tie (first: 0-2 at 1); then 2-4 at 3.
    EXPECT_EQ(times(), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    // The 4..5 gap of width 1 is never the widest, so the last point keeps its value 2.
    EXPECT_EQ(values(), (std::vector<float>{0, 1, 2, 3, 4, 2}));
}

TEST_F(StrokeTest, DensifyMatchesARescanBeforeEveryInsertion)
{
    // The same stroke densified the slow, obvious way.
    std::vector<float> t{0.0f, 0.3f, 2.0f, 2.1f, 7.0f, 7.5f}, v{1, 2, 3, 4, 5, 6};
    const int target = 40;
    while (int(t.size()) < target) {
        std::size_t best = 0;
        // The strict > keeps the first of several equally wide gaps, which is the tie rule
        // DensifyStroke must match.
        for (std::size_t i = 1; i + 1 < t.size(); ++i)
            if (t[i + 1] - t[i] > t[best + 1] - t[best])
                best = i;
        t.insert(t.begin() + long(best) + 1, 0.5f * (t[best] + t[best + 1]));
        v.insert(v.begin() + long(best) + 1, 0.5f * (v[best] + v[best + 1]));
    }
    BeginStroke(1);
    for (int i = 0; i < 6; ++i)
        AppendStrokePoint(std::vector<float>{0.0f, 0.3f, 2.0f, 2.1f, 7.0f, 7.5f}[std::size_t(i)], float(i + 1));
    DensifyStroke(target);
    EXPECT_EQ(times(), t);
    EXPECT_EQ(values(), v);
}

TEST_F(StrokeTest, DensifyLeavesShortAndLongEnoughStrokesAlone)
{
    BeginStroke(1);
    AppendStrokePoint(1.0f, 1.0f);
    DensifyStroke(10); // one point has no gap
    EXPECT_EQ(DrawnCount, 1);
    AppendStrokePoint(2.0f, 1.0f);
    AppendStrokePoint(3.0f, 1.0f);
    // A target of 2 is below the three points already held, so no point is added.
    DensifyStroke(2);
    EXPECT_EQ(DrawnCount, 3);
}
