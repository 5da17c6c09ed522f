// The time axis's arithmetic without widgets: x ranges, y ranges, scroll-bar values, zoom targets.

#include "editor/time_axis_model.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vx;

namespace {

struct Doc {
    SampleIndex frames = 100000, selStart = 0, selLength = 0;
};

struct Model : TimeAxisModel {
    Doc doc;
    explicit Model(SampleIndex frames = 100000)
    {
        doc.frames = frames;
        BindDocument(&doc.frames, &doc.selStart, &doc.selLength, nullptr);
    }
};

struct XCase {
    SampleIndex first, count;
    SampleIndex wantFirst, wantVisible, wantS;
};

} // namespace

TEST(TimeAxisModel, SetXRangeTable)
{
    // T = 100000 samples on 400 columns.
    const XCase cases[] = {
        {0, 100000, 0, 100000, 250},   {50000, 100, 49850, 400, 1}, // widened to one sample per column about its centre
        {0, 1000, 0, 800, 2}, // 2.5 rounds to even
        {0, 1400, 0, 1600, 4}, // 3.5 rounds to even
        {1001, 1600, 1000, 1600, 4}, // first snapped to a multiple of S
        {99000, 2000, 98000, 2000, 5}, // moved back to end at the document's end
        {50000, 0, 49800, 400, 1}, // a count of 0 is widened too
        {-5000, 1000, 0, 800, 2}, // before the start
        {0, 500000, 0, 100000, 250}, // more than the document
    };
    for (const XCase& c : cases) {
        Model m;
        ASSERT_TRUE(m.ApplyXRange(c.first, c.count, 400)) << c.first << "," << c.count;
        EXPECT_EQ(m.FirstVisible, c.wantFirst) << c.first << "," << c.count;
        EXPECT_EQ(m.VisibleCount, c.wantVisible) << c.first << "," << c.count;
        EXPECT_EQ(m.SamplesPerPixel, c.wantS) << c.first << "," << c.count;
        EXPECT_EQ(m.FirstVisible % m.SamplesPerPixel, 0);
        EXPECT_LE(m.FirstVisible + m.VisibleCount, 100000);
    }
}

TEST(TimeAxisModel, RoundingDownWhenTheViewWouldPassTheEnd)
{
    // 1190 / 400 rounds to 3, but 3 x 400 > 1199: one sample per column less.
    Model m(1199);
    m.ApplyXRange(0, 1190, 400);
    EXPECT_EQ(m.SamplesPerPixel, 2);
    EXPECT_EQ(m.VisibleCount, 800);
    // The whole document rounds up instead: the last sample stays in view.
    m.ApplyXRange(0, 1199, 400);
    EXPECT_EQ(m.SamplesPerPixel, 3);
    EXPECT_EQ(m.VisibleCount, 1200);
    EXPECT_EQ(m.FirstVisible, 0);
}

TEST(TimeAxisModel, WholeDocumentShowsTheFirstAndTheLastSample)
{
    for (SampleIndex rate : {8000, 16000, 44100})
        for (double seconds : {2.0, 3.7, 10.0})
            for (int columns : {333, 940, 1000, 1547, 1600})
                for (SampleIndex minSample : {0, 77}) {
                    const SampleIndex T = SampleIndex(std::llround(double(rate) * seconds));
                    Model m(T);
                    m.MinSample = minSample;
                    SCOPED_TRACE(testing::Message()
                                 << rate << " Hz, " << seconds << " s, " << columns << " columns, from " << minSample);
                    m.ApplyXRange(T / 3, T / 5, columns); // somewhere else first
                    ASSERT_TRUE(m.ApplyXRange(minSample, T, columns));
                    const SampleIndex S = m.SamplesPerPixel;
                    EXPECT_EQ(m.FirstVisible, minSample);
                    EXPECT_EQ(m.VisibleCount, S * columns);
                    EXPECT_GE(m.FirstVisible + m.VisibleCount, T);
                    EXPECT_LT((T - 1 - m.FirstVisible) / S, columns); // the last sample has a column
                    EXPECT_LT((S - 1) * columns, T - minSample); // and no coarser than needed
                    // Panning or scrolling a whole view leaves it as it is.
                    EXPECT_FALSE(m.ApplyXRange(minSample + 1000, m.VisibleCount, columns));
                    EXPECT_FALSE(m.ApplyXRange(minSample - 1000, 2 * m.VisibleCount, columns));
                }
}

TEST(TimeAxisModel, RedrawKindAndKeptRange)
{
    Model m;
    m.KeptCount = 1;
    ASSERT_TRUE(m.ApplyXRange(0, 100000, 400));
    EXPECT_EQ(m.RedrawKind, rkXZoom);
    EXPECT_EQ(m.KeptFirst, 0);
    EXPECT_EQ(m.KeptCount, 100000);
    m.RedrawKind = rkNone;
    // The same range again changes nothing.
    EXPECT_FALSE(m.ApplyXRange(0, 100000, 400));
    EXPECT_EQ(m.RedrawKind, rkNone);
    ASSERT_TRUE(m.ApplyXRange(0, 4000, 400));
    m.RedrawKind = rkNone;
    ASSERT_TRUE(m.ApplyXRange(5000, 4000, 400));
    EXPECT_EQ(m.RedrawKind, rkXScroll);
    EXPECT_EQ(m.KeptFirst, 5000);
    EXPECT_EQ(m.KeptCount, 4000);
    // Without a kept range nothing is kept.
    m.KeptCount = 0;
    m.ApplyXRange(8000, 4000, 400);
    EXPECT_EQ(m.KeptCount, 0);
    EXPECT_EQ(m.KeptFirst, 5000);
}

TEST(TimeAxisModel, NarrowPlotAndShortDocumentNeverDivideByZero)
{
    Model narrow;
    ASSERT_TRUE(narrow.ApplyXRange(0, 100000, -7));
    EXPECT_GE(narrow.SamplesPerPixel, 1);
    Model shortDoc(100);
    shortDoc.ApplyXRange(0, 100, 400);
    EXPECT_EQ(shortDoc.SamplesPerPixel, 1);
    EXPECT_EQ(shortDoc.FirstVisible, 0);
    EXPECT_EQ(shortDoc.VisibleCount, 400);
    EXPECT_GE(shortDoc.ScrollBar().Step, 1);
    Model empty(0);
    empty.ApplyXRange(0, 0, 400);
    EXPECT_EQ(empty.FirstVisible, 0);
    EXPECT_EQ(empty.SamplesPerPixel, 1);
    // A nonzero minimum sample is kept.
    Model offset(1000);
    offset.MinSample = 100;
    offset.ApplyXRange(0, 1000, 400);
    EXPECT_EQ(offset.FirstVisible, 100);
    EXPECT_EQ(offset.SamplesPerPixel, 3); // 900 samples after it, the last one in view
    offset.ApplyXRange(200, 800, 400);
    EXPECT_EQ(offset.FirstVisible, 200);
    EXPECT_EQ(offset.SamplesPerPixel, 2);
    EXPECT_EQ((offset.FirstVisible - offset.MinSample) % offset.SamplesPerPixel, 0);
}

TEST(TimeAxisModel, ScrollBarValues)
{
    Model m;
    m.ApplyXRange(50000, 4000, 400);
    ScrollBarSettings want;
    want.Step = 1;
    want.Position = 50000;
    want.Min = 0;
    want.Max = 99999;
    want.PageSize = 3999;
    want.LargeChange = 2000;
    want.SmallChange = 40;
    EXPECT_EQ(m.ScrollBar(), want);

    // A long view scales the positions so that they fit 16 bits: k = Ceil(5000000 / 32765) = 153.
    Model big(20000000);
    big.ApplyXRange(1000000, 10000000, 400);
    const ScrollBarSettings sb = big.ScrollBar();
    EXPECT_EQ(sb.Step, 153);
    EXPECT_EQ(sb.Position, big.FirstVisible / 153);
    EXPECT_EQ(sb.Max, 20000000 / 153 - 1);
    EXPECT_EQ(sb.PageSize, big.VisibleCount / 153 - 1);
    EXPECT_EQ(sb.LargeChange, (big.VisibleCount >> 1) / 153);
    EXPECT_LE(sb.LargeChange, 32765);
    EXPECT_EQ(TimeAxisModel::ScrollStep(65530), 1);
    EXPECT_EQ(TimeAxisModel::ScrollStep(65532), 2);
    EXPECT_EQ(TimeAxisModel::ScrollStep(0), 1);
}

TEST(TimeAxisModel, YRangeWideningAndShifting)
{
    Model m;
    m.YLimitMin = -1;
    m.YLimitMax = 1;
    struct YCase {
        double min, max, wantMin, wantMax;
    };
    const double m1024 = 2.0 / 1024;
    const YCase cases[] = {
        {-0.5, 0.5, -0.5, 0.5},
        {-1.5, -0.5, -1, 0}, // below the limit: shifted up, span kept
        {0.5, 1.5, 0, 1}, // above: shifted down
        {-3, 3, -1, 1}, // wider than the limits: cut to them
        {0.1, 0.1, 0.1 - m1024 / 2, 0.1 + m1024 / 2}, // narrower than 1/1024: widened about its centre
        {-1, -1, -1, -1 + m1024}, // widened at the lower limit stays inside
        {1, 1, 1 - m1024, 1},
    };
    for (const YCase& c : cases) {
        const YRange r = m.ClampYRange(c.min, c.max);
        EXPECT_DOUBLE_EQ(r.Min, c.wantMin) << c.min << ".." << c.max;
        EXPECT_DOUBLE_EQ(r.Max, c.wantMax) << c.min << ".." << c.max;
    }
}

TEST(TimeAxisModel, ZoomTargets)
{
    Model m;
    m.ApplyXRange(40000, 8000, 400);
    EXPECT_EQ(m.ZoomInRange(), (XRange{42000, 4000}));
    EXPECT_EQ(m.ZoomOutRange(), (XRange{36000, 16000}));
    m.doc.selStart = 1234;
    m.doc.selLength = 567;
    EXPECT_EQ(m.ZoomToSelectionRange(), (XRange{1234, 567}));
    // Zooming out near the start asks for a negative first sample; it is clamped to 0.
    Model start;
    start.ApplyXRange(0, 8000, 400);
    const XRange out = start.ZoomOutRange();
    EXPECT_LT(out.First, 0);
    start.ApplyXRange(out.First, out.Count, 400);
    EXPECT_EQ(start.FirstVisible, 0);
    EXPECT_EQ(start.VisibleCount, 16000);

    m.YLimitMin = -1;
    m.YLimitMax = 1;
    const YRange in = m.ZoomAmplitudeRange(-0.5, 0.5, 0.75);
    EXPECT_DOUBLE_EQ(in.Min, -0.375);
    EXPECT_DOUBLE_EQ(in.Max, 0.375);
    const float outFactor = 4.0f / 3.0f; // the main window passes a 32-bit float
    const YRange zoomOut = m.ZoomAmplitudeRange(-0.375, 0.375, outFactor);
    EXPECT_DOUBLE_EQ(zoomOut.Max, 0.375 * static_cast<double>(outFactor));
    // A view starting at its lower limit zooms from there (unless that limit is -1).
    m.YLimitMin = 0;
    const YRange fromFloor = m.ZoomAmplitudeRange(0, 0.8, 0.75);
    EXPECT_DOUBLE_EQ(fromFloor.Min, 0);
    EXPECT_DOUBLE_EQ(fromFloor.Max, 0.8 * 0.75);
    m.YLimitMin = -1;
    const YRange aboutMiddle = m.ZoomAmplitudeRange(-1, 0, 0.5);
    EXPECT_DOUBLE_EQ(aboutMiddle.Min, -0.75);
    EXPECT_DOUBLE_EQ(aboutMiddle.Max, -0.25);
}

TEST(TimeAxisModel, ColumnsAndSamples)
{
    Model m;
    m.ApplyXRange(1000, 4000, 400); // S = 10
    const int plotLeft = 52;
    EXPECT_EQ(m.SampleAtX(51, 51), 1000);
    EXPECT_EQ(m.SampleAtX(52, 51), 1010);
    EXPECT_EQ(m.SampleAtX(-100, 51), 0); // never before MinSample
    EXPECT_EQ(m.SampleAtX(100000, 51), 99999); // never past the last sample
    EXPECT_EQ(m.ColumnOf(1000, plotLeft), 51);
    EXPECT_EQ(m.ColumnOf(1019, plotLeft), 52);
    EXPECT_EQ(m.ColumnOf(999, plotLeft), 50);
    EXPECT_TRUE(m.InCaretView(1000));
    EXPECT_TRUE(m.InCaretView(5009));
    EXPECT_FALSE(m.InCaretView(5010));
    EXPECT_FALSE(m.InCaretView(999));

    int first = 0, end = 0;
    m.doc.selStart = 1500;
    m.doc.selLength = 1000;
    m.SelectionColumns(plotLeft, 452, first, end);
    EXPECT_EQ(first, plotLeft + 49);
    EXPECT_EQ(end, plotLeft + 149);
    m.doc.selLength = 0;
    m.SelectionColumns(plotLeft, 452, first, end);
    EXPECT_EQ(first, end);
    m.doc.selStart = 90000; // beyond the view: both at the right edge
    m.doc.selLength = 10;
    m.SelectionColumns(plotLeft, 452, first, end);
    EXPECT_EQ(first, 452);
    EXPECT_EQ(end, 452);
}

TEST(TimeAxisModel, PositionsReachTheEndOfTheData)
{
    Model m;
    m.ApplyXRange(1000, 4000, 400); // S = 10, view [1000, 5000)
    EXPECT_EQ(m.PositionAtX(51, 51), 1000);
    EXPECT_EQ(m.PositionAtX(-100, 51), 0);
    EXPECT_EQ(m.PositionAtX(100000, 51), 100000); // past the data: after its last sample
    EXPECT_EQ(m.ClampPosition(-1), 0);
    EXPECT_EQ(m.ClampPosition(99999), 99999);
    EXPECT_EQ(m.ClampPosition(100000), 100000);
    EXPECT_EQ(m.ClampPosition(100001), 100000);
    m.MinSample = 500;
    EXPECT_EQ(m.ClampPosition(0), 500);
}

TEST(TimeAxisModel, ViewEndPositionTable)
{
    struct Case {
        SampleIndex frames, first, count;
        int columns;
        SampleIndex want;
    };
    const Case cases[] = {
        {100000, 1000, 4000, 400, 4990}, // inside the data: the first sample of the last column
        {100000, 96000, 4000, 400, 100000}, // the view ends at the data's end
        {100003, 99000, 4000, 400, 100003}, // as far right as whole columns go: 3 samples short
        {100010, 96000, 4000, 400, 99990}, // a whole column more to come
        {16000, 0, 16000, 1000, 16000}, // the whole file, 16 a column: the end, not 15984
        {16000, 0, 16000, 940, 16000}, // the whole file rounded up past its end
        {300, 0, 300, 400, 300}, // shorter than the plot
    };
    for (const Case& c : cases) {
        Model m(c.frames);
        m.ApplyXRange(c.first, c.count, c.columns);
        EXPECT_EQ(m.ViewEndPosition(), c.want) << c.frames << " frames from " << c.first << " on " << c.columns;
    }
}
