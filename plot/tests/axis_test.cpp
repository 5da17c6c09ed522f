#include "plot/axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Every character 6 pixels wide, every line 11 high.
class FixedMeasurer : public vx::TextMeasurer {
public:
    int TextWidth(const vx::FontSpec&, const std::string& text) const override
    {
        return 6 * static_cast<int>(text.size());
    }
    int TextHeight(const vx::FontSpec&, const std::string&) const override { return 11; }
};

// width and height are what controlWidth and controlHeight report. DrawWidth and DrawHeight are
// set separately by the tests that need a drawing area.
class FakeGraph : public vx::AxisGraph {
public:
    int width = 200;
    int height = 200;
    int repaints = 0;
    FixedMeasurer fixed;
    int controlWidth() const override { return width; }
    int controlHeight() const override { return height; }
    const vx::TextMeasurer& measurer() const override { return fixed; }
    void propertyChanged() override { ++repaints; }

    // Both writes go through the setters, so they also end auto-sizing and can count repaints.
    void setRange(vx::TAxis& a, double lo, double hi)
    {
        a.SetMin(lo);
        a.SetMax(hi);
    }
};

// The tolerance scales with the expected value, so an expected zero must match exactly.
void expectRel(double expected, double actual)
{
    EXPECT_NEAR(expected, actual, std::fabs(expected) * 1e-6) << "expected " << expected << " got " << actual;
}

TEST(AxisDefaults, InitialValues)
{
    FakeGraph g;
    const auto& x = g.XAxis();
    EXPECT_FALSE(x.Valid());
    EXPECT_EQ(0, x.Min());
    EXPECT_EQ(1, x.Max());
    EXPECT_DOUBLE_EQ(0.2, x.StepSize());
    EXPECT_FALSE(x.AutoSizing());
    EXPECT_FALSE(x.AutoStepping());
    EXPECT_EQ(1, x.LabelDecimals());
    EXPECT_TRUE(x.AutoLabelDecimals());
    EXPECT_EQ(vx::ao_Minimum, x.OffsetType());
    const auto& d = g.Dimensions();
    EXPECT_EQ(40, d.LeftMargin());
    EXPECT_EQ(15, d.RightMargin());
    EXPECT_EQ(30, d.TopMargin());
    EXPECT_EQ(40, d.BottomMargin());
    EXPECT_EQ(4, d.TickLength());
    EXPECT_EQ(4, d.XAxisTitleOffset());
    EXPECT_EQ(2, d.YAxisLabelOffset());
    const auto& a = g.Appearance();
    EXPECT_TRUE(a.ShowTicks());
    EXPECT_TRUE(a.ShowGraphLabels());
    EXPECT_EQ(6, a.MinSteps());
    EXPECT_EQ(50, a.MaxSteps());
    EXPECT_EQ("Arial", a.LabelFont().Name);
    EXPECT_EQ(-9, a.TitleFont().Height);
}

// y: the room is counted in label rows (|label height| 9; margins 30 + 40).
struct YStepCase {
    double min, max;
    int labelRows;
    int minSteps;
    double step;
};

TEST(CalcStepSize, YAxisFollowsLabelRows)
{
    const YStepCase cases[] = {
        {0, 1, 20, 6, 0.1}, // T = 1, 2, 5 taken, stops at 10 >= MinSteps
        {0, 1, 3, 6, 0.5}, // stops when T x n reaches the rows
        {0, 100, 20, 6, 10},  {0, 1000, 20, 6, 100}, {0, 5000, 20, 6, 1000}, // base 10^4, n = 1
        {0, 0.5, 20, 6, 0.1}, // lg < 0 is lowered by one
        {0, 9, 4, 6, 5},      {0, 1, 40, 19, 0.1}, // 0.05 gives 20 labels, more than 16: doubled
        {-2, 2, 20, 6, 0.5}, // n = 4: T = 2 reaches MinSteps
    };
    for (const auto& c : cases) {
        FakeGraph g;
        // Worked: 20 rows give a height of 250, leaving 180 pixels between the margins, which is
        // 20 rows of 9.
        g.height = 70 + 9 * c.labelRows;
        g.Appearance().SetMinSteps(c.minSteps);
        g.setRange(g.YAxis(), c.min, c.max);
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " rows " << c.labelRows);
        expectRel(c.step, g.YAxis().CalcStepSize());
    }
}

// Uses the default range 0..1.
TEST(CalcStepSize, YAxisOnControlSmallerThanMarginsGivesFewTicks)
{
    FakeGraph g;
    g.height = 50; // less than the margins: no room rather than a wrapped huge one
    double step = g.YAxis().CalcStepSize();
    EXPECT_TRUE(std::isfinite(step));
    EXPECT_GE(step, 1.0);
}

// x: labels are measured, 6 pixels a character, and must fit with 5 pixels to spare.
struct XStepCase {
    double min, max;
    int width;
    double step;
};

TEST(CalcStepSize, XAxisFitsMeasuredLabels)
{
    // Worked: 145 is 200 less the 40 and 15 margins, and 23 is the 18 pixels of "0.1" plus 5 to
    // spare. At step 0.2, six labels need 138 pixels, which fits. At width 130 the room is 75: 0.5
    // gives three labels of 23 (69), which fits. At width 120 the room is 65, too small for those,
    // so the step becomes 1.
    const XStepCase cases[] = {
        {0, 1, 200, 0.2}, // 0.1 gives 11 labels of 23 px in 145: too tight
        {0, 1, 130, 0.5},      {0, 1, 120, 1}, // counter runs down: base
        {0, 1, 50, 1}, // narrower than the margins: base, no endless refining
        {0, 10000, 400, 2000}, // exponent labels "1.2E+4" measured
        {0, 10000, 800, 1000},
    };
    for (const auto& c : cases) {
        FakeGraph g;
        g.width = c.width;
        g.setRange(g.XAxis(), c.min, c.max);
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " width " << c.width);
        expectRel(c.step, g.XAxis().CalcStepSize());
    }
}

TEST(CalcStepSize, XAxisSearchEndsForValuesBeyondDoubleResolution)
{
    FakeGraph g;
    // The range spans 1e-5 on a value of 1e10, near the spacing of doubles there. The test only
    // asks that the search ends with a usable step.
    g.setRange(g.XAxis(), 1e10, 1e10 + 1e-5);
    double step = g.XAxis().CalcStepSize();
    EXPECT_TRUE(std::isfinite(step));
    EXPECT_GT(step, 0);
}

// The first tick is expected to be the smallest multiple of the step at or above the minimum, for
// example -0.3 with step 0.2 giving -0.2. The decimals follow the step: 0.2 gives 1, 0.05 gives 2,
// 1 gives 0. Max is set to min + 100 so that the range is never empty.
TEST(FirstTickValue, RoundsUpToStepAndSetsDecimals)
{
    struct Case {
        double min, step, first;
        int decimals;
    } cases[] = {
        {-0.3, 0.2, -0.2, 1},  {0.3, 0.2, 0.4, 1}, {0.2, 0.2, 0.2, 1}, {0, 0.5, 0, 1},
        {0.01, 0.05, 0.05, 2}, {3.5, 1, 4, 0},     {-5, 2, -4, 0},     {15, 10, 20, 0},
    };
    for (const auto& c : cases) {
        FakeGraph g;
        g.XAxis().SetMin(c.min);
        g.XAxis().SetMax(c.min + 100);
        g.XAxis().SetStepSize(c.step);
        SCOPED_TRACE(testing::Message() << "min " << c.min << " step " << c.step);
        EXPECT_NEAR(c.first, g.XAxis().FirstTickValue(), 1e-12);
        EXPECT_EQ(c.decimals, g.XAxis().LabelDecimals());
    }
}

TEST(FirstTickValue, KeepsDecimalsWhenNotAutomatic)
{
    FakeGraph g;
    g.XAxis().SetAutoLabelDecimals(false);
    g.XAxis().SetLabelDecimals(3);
    g.XAxis().SetStepSize(1);
    g.XAxis().FirstTickValue();
    EXPECT_EQ(3, g.XAxis().LabelDecimals());
}

// With a zero step, the minimum itself comes back.
TEST(FirstTickValue, ZeroStepDoesNotDivide)
{
    FakeGraph g;
    g.XAxis().SetMin(0.7);
    g.XAxis().SetStepSize(0);
    EXPECT_EQ(0.7, g.XAxis().FirstTickValue());
}

// The expectations place the switch to exponent form at the point where the rounded value reaches
// 1.0E+4: 9998 stays "9998", while 9999 becomes "1.0E+4".
TEST(FormatAxisLabel, FixedAndExponentForms)
{
    struct Case {
        double min, max, step;
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        {0, 1, 0.2, 1, 0, "0.0"},
        {0, 1, 0.2, 1, 0.2, "0.2"},
        {-1, 1, 0.05, 2, -0.5, "-0.50"},
        {0, 20000, 5000, 0, 12345, "1.2E+4"},
        {0, 20000, 5000, 0, -12345, "-1.2E+4"},
        {0, 0.1, 0.0001, 4, -0.0005, "-5.0E-4"},
        {0, 1e7, 1e6, 0, 5, "5"}, // below a thousandth of the range
        {0, 1e6, 1e5, 0, 9999, "1.0E+4"},
        {0, 1e6, 1e5, 0, 9998, "9998"},
        {0, 1, 0.2, 9, 1.23456789, "1.234568000"}, // seven digits, zeros beyond
        {0, 1e12, 1e11, 0, 12345678, "1.2E+7"}, // more than seven digits before the point
        {0, 1, 0.2, 1, 0.25, "0.2"}, // ties to even at the last decimal
        {-1, 1, 0.2, 1, -0.00001, "0.0"}, // rounds to zero: no minus sign
        {-1, 1, 0.2, 2, -1e-17, "0.00"},
        // Steps finer than two digits show: as many digits as the step needs.
        {10000, 13000, 500, 0, 12500, "1.25E+4"},
        {10700, 10800, 10, 0, 10790, "1.079E+4"},
        {10795, 10796, 0.2, 1, 10795.4, "1.07954E+4"},
        {0, 0.00002, 0.000001, 6, 0.000011, "1.1E-5"},
        {0.0001, 0.0002, 0.000001, 6, 0.000101, "1.01E-4"},
    };
    for (const auto& c : cases) {
        FakeGraph g;
        g.setRange(g.XAxis(), c.min, c.max);
        g.XAxis().SetStepSize(c.step);
        g.XAxis().SetLabelDecimals(c.decimals);
        EXPECT_EQ(c.text, g.XAxis().FormatAxisLabel(c.value)) << c.value << " on " << c.min << ".." << c.max;
    }
}

// Near the end of a long recording the seconds run past 9999: every tick the drawing walks must
// still read differently from its neighbours, whatever the width of the axis.
TEST(FormatAxisLabel, NeighbouringTicksReadDifferently)
{
    // 3 hours is 10800 seconds, so most ranges cross 9999, where the labels change form.
    const double hours3 = 3 * 3600.0;
    struct Range {
        double min, max;
    } ranges[] = {
        {0, hours3}, {hours3 - 600, hours3}, {hours3 - 60, hours3}, {hours3 - 3, hours3}, {9000, 12000}, {20000, 20001},
        {0, 5e5},    {0.0001, 0.00013},
    };
    for (const Range& r : ranges)
        for (int width : {200, 600, 1600}) {
            FakeGraph g;
            g.width = width;
            g.XAxis().SetAutoStepping(true);
            g.setRange(g.XAxis(), r.min, r.max);
            // With auto-stepping on, CalcMetrics stores a new step found from the control width,
            // while DrawWidth stays 0.
            g.XAxis().CalcMetrics();
            const double step = g.XAxis().StepSize();
            ASSERT_GT(step, 0);
            std::string previous;
            int labels = 0;
            // Walks one step past max, as the drawing does. The cap of 1000 labels ends the loop
            // if the step turns out tiny.
            for (double v = g.XAxis().FirstTickValue(); v < r.max + step && labels < 1000; v += step, ++labels) {
                const std::string text = g.XAxis().FormatAxisLabel(v);
                EXPECT_NE(text, previous)
                    << "at " << v << " step " << step << " on " << r.min << ".." << r.max << ", " << width << " wide";
                previous = text;
            }
            EXPECT_GE(labels, 2);
        }
}

// Worked: 255 less the 40 and 15 margins leaves 200 pixels for 50 units, giving 4. 170 less the 30
// and 40 margins leaves 100 pixels for 2 units, giving 50.
TEST(CalcMetrics, ScaleFromDrawingArea)
{
    FakeGraph g;
    g.DrawWidth = 255; // 200 px between the margins
    g.DrawHeight = 170; // 100 px
    g.setRange(g.XAxis(), 0, 50);
    g.setRange(g.YAxis(), -1, 1);
    g.XAxis().CalcMetrics();
    g.YAxis().CalcMetrics();
    EXPECT_TRUE(g.XAxis().Valid());
    EXPECT_DOUBLE_EQ(4.0, g.XAxis().Scale());
    EXPECT_DOUBLE_EQ(50.0, g.YAxis().Scale());
    EXPECT_DOUBLE_EQ(0.2, g.XAxis().StepSize()); // not auto-stepping: left alone
}

// The step comes from the 400-pixel control width and matches the x-axis step case. SetMin(10000)
// makes the range empty, so the axis turns invalid and keeps the scale it had before.
TEST(CalcMetrics, AutoSteppingRecomputesStepAndInvalidAxisKeepsScale)
{
    FakeGraph g;
    g.DrawWidth = 255;
    g.width = 400;
    g.setRange(g.XAxis(), 0, 10000);
    g.XAxis().SetAutoStepping(true);
    g.XAxis().CalcMetrics();
    expectRel(2000, g.XAxis().StepSize());
    double scale = g.XAxis().Scale();
    g.XAxis().SetMin(10000);
    g.XAxis().CalcMetrics();
    EXPECT_FALSE(g.XAxis().Valid());
    EXPECT_EQ(scale, g.XAxis().Scale());
}

// Worked: at one pixel per unit, 0.5, 1.5, 2.5 and 3.5 map to 40.5, 41.5, 42.5 and 43.5, which
// round to 40, 42, 42 and 44 (ties to even). Y is measured down from the top margin: 0 maps to 30
// + 130 = 160.
TEST(Mappings, RoundToEvenAndClamp)
{
    FakeGraph g;
    g.DrawWidth = 200; // 145 px: one unit per pixel
    g.DrawHeight = 200; // 130 px
    g.setRange(g.XAxis(), 0, 145);
    g.setRange(g.YAxis(), 0, 130);
    g.XAxis().CalcMetrics();
    g.YAxis().CalcMetrics();
    EXPECT_EQ(40, g.XToPixel(0));
    EXPECT_EQ(40, g.XToPixel(0.5));
    EXPECT_EQ(42, g.XToPixel(1.5));
    EXPECT_EQ(42, g.XToPixel(2.5));
    EXPECT_EQ(44, g.XToPixel(3.5));
    EXPECT_EQ(160, g.YToPixel(0));
    EXPECT_EQ(30, g.YToPixel(129.5)); // d = 0.5
    EXPECT_EQ(32, g.YToPixel(128.5)); // d = 1.5
    EXPECT_EQ(20040, g.XToPixel(20000)); // exactly 20000 is not clamped
    EXPECT_EQ(20000, g.XToPixel(20000.5)); // beyond: clamped, margin not added
    EXPECT_EQ(-20000, g.XToPixel(-1e9));
    EXPECT_EQ(20000, g.XToPixel(1e9));
    EXPECT_EQ(20000, g.YToPixel(-1e9));
    EXPECT_EQ(-20000, g.YToPixel(1e9));
    // The inverse maps: (50 - 40) / 1 gives 10, and pixel 30, the top margin, gives the y maximum
    // of 130.
    EXPECT_DOUBLE_EQ(0, g.PixelToX(40));
    EXPECT_DOUBLE_EQ(10, g.PixelToX(50));
    EXPECT_DOUBLE_EQ(130, g.PixelToY(30));
    EXPECT_DOUBLE_EQ(0, g.PixelToY(160));
}

// The widths leave no room between the margins, so the scale stays 0. The expectations are the
// left margin for any x, the minimum for PixelToX and the maximum (1) for PixelToY.
TEST(Mappings, ControlSmallerThanMarginsHasNoScaleAndNoDivision)
{
    FakeGraph g;
    g.DrawWidth = 30;
    g.DrawHeight = 20;
    g.XAxis().CalcMetrics();
    g.YAxis().CalcMetrics();
    EXPECT_EQ(0, g.XAxis().Scale());
    EXPECT_EQ(0, g.YAxis().Scale());
    EXPECT_EQ(40, g.XToPixel(0.7));
    EXPECT_EQ(0, g.PixelToX(100));
    EXPECT_EQ(1, g.PixelToY(100));
}

// The cases run in order on one graph. MinSteps accepts 19 and 6 and refuses 0 and 20. MaxSteps,
// with MinSteps back at 6, accepts 16 and 90 and refuses 15 and 91. A refused write still counts
// one repaint.
TEST(Setters, StepLimitsAreRefusedButRepaint)
{
    FakeGraph g;
    auto& a = g.Appearance();
    struct Case {
        bool isMin;
        int value;
        int expectMin, expectMax;
    } cases[] = {
        {true, 0, 6, 50},   {true, 20, 6, 50},  {true, 19, 19, 50}, {true, 6, 6, 50},
        {false, 91, 6, 50}, {false, 15, 6, 50}, {false, 16, 6, 16}, {false, 90, 6, 90},
    };
    for (const auto& c : cases) {
        int before = g.repaints;
        if (c.isMin)
            a.SetMinSteps(c.value);
        else
            a.SetMaxSteps(c.value);
        EXPECT_EQ(c.expectMin, a.MinSteps()) << c.value;
        EXPECT_EQ(c.expectMax, a.MaxSteps()) << c.value;
        EXPECT_EQ(before + 1, g.repaints);
    }
}

// Writing the unchanged value 0 ends auto-sizing but asks for no repaint. The changed max asks for
// exactly one.
TEST(Setters, MinMaxEndAutoSizingAndStoreOnlyChanges)
{
    FakeGraph g;
    auto& x = g.XAxis();
    x.SetAutoSizing(true);
    int before = g.repaints;
    x.SetMin(0); // unchanged
    EXPECT_FALSE(x.AutoSizing());
    EXPECT_EQ(before, g.repaints);
    x.SetAutoSizing(true);
    before = g.repaints;
    x.SetMax(3);
    EXPECT_FALSE(x.AutoSizing());
    EXPECT_EQ(3, x.Max());
    EXPECT_EQ(before + 1, g.repaints);

    x.SetAutoStepping(true);
    x.SetStepSize(0.2); // unchanged, still ends auto-stepping
    EXPECT_FALSE(x.AutoStepping());

    before = g.repaints;
    x.SetOffsetType(vx::ao_Minimum);
    x.SetOffset(0);
    EXPECT_EQ(before, g.repaints);
    x.SetOffsetType(vx::ao_percentage);
    EXPECT_EQ(before + 1, g.repaints);
}

// A tick length of 7 leaves ticks shown. Setting the length to 0 turns ShowTicks off.
TEST(Setters, TickLengthZeroHidesTicks)
{
    FakeGraph g;
    g.Dimensions().SetTickLength(7);
    EXPECT_TRUE(g.Appearance().ShowTicks());
    g.Dimensions().SetTickLength(0);
    EXPECT_EQ(0, g.Dimensions().TickLength());
    EXPECT_FALSE(g.Appearance().ShowTicks());
}

// Changing the local font after the write must not reach the stored one. The label font keeps its
// default.
TEST(Setters, FontsAreCopied)
{
    FakeGraph g;
    vx::FontSpec f;
    f.Name = "Courier";
    f.Height = -14;
    g.Appearance().SetTitleFont(f);
    f.Height = -20;
    EXPECT_EQ(-14, g.Appearance().TitleFont().Height);
    EXPECT_EQ("Courier", g.Appearance().TitleFont().Name);
    EXPECT_EQ(-9, g.Appearance().LabelFont().Height);
}

// The expectations: an empty range at 0 widens to -1..1, and an empty range at 3 or at -4 is
// stretched to take in zero. A reversed 5..2 becomes 2..5, and a proper range is kept. The stored
// step of 123 is replaced by a positive one.
TEST(AutoSize, RepairsRangeAndStep)
{
    struct Case {
        double min, max, newMin, newMax;
    } cases[] = {{0, 0, -1, 1}, {3, 3, 0, 3}, {5, 2, 2, 5}, {-4, -4, -4, 0}, {1, 9, 1, 9}};
    for (const auto& c : cases) {
        FakeGraph g;
        g.height = 250;
        g.setRange(g.YAxis(), c.min, c.max);
        g.YAxis().SetStepSize(123);
        g.YAxis().AutoSize();
        double lo = std::min(c.newMin, c.newMax), hi = std::max(c.newMin, c.newMax);
        EXPECT_EQ(lo, g.YAxis().Min()) << c.min << ".." << c.max;
        EXPECT_EQ(hi, g.YAxis().Max()) << c.min << ".." << c.max;
        EXPECT_NE(123, g.YAxis().StepSize());
        EXPECT_GT(g.YAxis().StepSize(), 0);
    }
}

} // namespace
