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
        PlayRangeKind range;
        bool cursorAtStart;
        PlaySpan expected;
    };
    const Case cases[] = {
        {PlayRangeKind::All, true, {0, 10000}},           {PlayRangeKind::Selection, true, {1000, 500}},
        {PlayRangeKind::Visible, true, {2000, 4000}},     {PlayRangeKind::FromCursor, true, {1000, 9000}},
        {PlayRangeKind::FromCursor, false, {1500, 8500}}, {PlayRangeKind::Source, true, {0, 10000}},
    };
    for (const Case& c : cases) {
        // The arguments are N = 10000, selection start 1000 and length 500, view start 2000 and
        // length 4000. FromCursor starts at the selection's start when the cursor is at the start,
        // giving 10000 - 1000 = 9000 frames. With the cursor at the end it starts at 1500 and
        // plays 8500 frames.
        const PlaySpan got = PlayRangeFor(c.range, 10000, 1000, 500, 2000, 4000, c.cursorAtStart);
        EXPECT_EQ(got, c.expected) << "range " << int(c.range) << " start " << got.Start << " length " << got.Length;
    }
}

TEST(PlayRange, EmptySelectionFromCursorPlaysToTheEnd)
{
    // The selection is empty at 300 in 800 frames. FromCursor plays from 300 to the end, 500
    // frames, even with the cursor at the end, while Selection gives a zero-length span.
    EXPECT_EQ(PlayRangeFor(PlayRangeKind::FromCursor, 800, 300, 0, 0, 800, false), (PlaySpan{300, 500}));
    EXPECT_EQ(PlayRangeFor(PlayRangeKind::Selection, 800, 300, 0, 0, 800, true), (PlaySpan{300, 0}));
}

TEST(RotateAngle, StaysInsideMinusPiToPi)
{
    const double step = std::numbers::pi / 18;
    // With step = pi/18 ≈ 0.174533, the sum -pi + 0.1 - step is -pi - 0.0745329. Adding 2pi brings
    // it back into range as pi - 0.0745329. The next line checks the mirror case at +pi.
    EXPECT_NEAR(RotateAngle(-std::numbers::pi + 0.1, -step), std::numbers::pi - 0.0745329, 1e-6);
    EXPECT_NEAR(RotateAngle(std::numbers::pi - 0.1, step), -std::numbers::pi + 0.0745329, 1e-6);
    EXPECT_NEAR(RotateAngle(0.0, step), step, 1e-12);
}
