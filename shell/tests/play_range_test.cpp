// What Play plays for each range of the play menu.

#include "shell/main_form.h"
#include "shell/play_range.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace vx;

TEST(PlayRange, EveryModeOfTheTable)
{
    // N = 10000, selection [1000, 1500), view [2000, 2000 + 4000)
    struct Case {
        tPlayRange range;
        bool cursorAtStart;
        tPlaySpan expected;
    };
    const Case cases[] = {
        {tPlayRange::All, true, {0, 10000}},
        {tPlayRange::Selection, true, {1000, 500}},
        {tPlayRange::Visible, true, {2000, 4000}},
        {tPlayRange::FromCursor, true, {1000, 9000}},
        {tPlayRange::FromCursor, false, {1500, 8500}},
        {tPlayRange::Source, true, {0, 10000}},
    };
    for (const Case& c : cases) {
        const tPlaySpan got = PlayRangeFor(c.range, 10000, 1000, 500, 2000, 4000, c.cursorAtStart);
        EXPECT_EQ(got, c.expected) << "range " << int(c.range) << " start " << got.Start << " length " << got.Length;
    }
}

TEST(PlayRange, EmptySelectionFromCursorPlaysToTheEnd)
{
    EXPECT_EQ(PlayRangeFor(tPlayRange::FromCursor, 800, 300, 0, 0, 800, false), (tPlaySpan{300, 500}));
    EXPECT_EQ(PlayRangeFor(tPlayRange::Selection, 800, 300, 0, 0, 800, true), (tPlaySpan{300, 0}));
}

TEST(RotateAngle, StaysInsideMinusPiToPi)
{
    const double step = std::numbers::pi / 18;
    EXPECT_NEAR(RotateAngle(-std::numbers::pi + 0.1, -step), std::numbers::pi - 0.0745329, 1e-6);
    EXPECT_NEAR(RotateAngle(std::numbers::pi - 0.1, step), -std::numbers::pi + 0.0745329, 1e-6);
    EXPECT_NEAR(RotateAngle(0.0, step), step, 1e-12);
}
