// The box of the three-dimensional view as plain code: the corners seen from each standpoint,
// the time edge's mapping and its inverse, the stepped mesh edges and their clipped drawing, the
// cell fill spans and the location of a point in a cell.

#include "editor/box_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

using namespace vx;

namespace {

BoxInput plot1000x700(float azimuth, float elevation)
{
    BoxInput in;
    in.Azimuth = azimuth;
    in.Elevation = elevation;
    in.Left = 60;
    in.Right = 1060;
    in.Top = 10;
    in.Bottom = 710;
    in.FirstVisible = 1000;
    in.VisibleCount = 100000;
    in.RowCount = 102;
    in.Low = 0;
    in.High = 1;
    return in;
}

// Depth of a unit-cube corner after the view's rotation (larger is farther from the viewer).
double depth(int corner, double azimuth, double elevation)
{
    const double x = corner & 1, y = (corner >> 1) & 1, z = (corner >> 2) & 1;
    return (-x * std::sin(azimuth) + y * std::cos(azimuth)) * std::cos(elevation) - z * std::sin(elevation);
}

} // namespace

struct StandpointCase {
    int eighths; // azimuth in steps of pi/4
    double elevation;
    int far, front, columnDir, rowDir;
    bool split;
};

// Far and front corner, walking directions and the cell diagonal around the full circle, level,
// at 50 degrees and from straight above. Ties of the exact geometry (level views, views along an
// edge) fall to the float rounding of the rotations; the table pins those too.
TEST(BoxCorners, StandpointsAroundTheCircle)
{
    const StandpointCase cases[] = {
        {0, 0, 2, 1, 1, -1, false}, {0, 0.87, 2, 1, 1, -1, false}, {0, std::numbers::pi / 2, 0, 4, 1, 1, false},
        {1, 0, 6, 2, 1, -1, false}, {1, 0.87, 2, 1, 1, -1, false}, {1, std::numbers::pi / 2, 1, 5, -1, 1, true},
        {2, 0, 4, 0, 1, 1, true},   {2, 0.87, 0, 3, 1, 1, true},   {2, std::numbers::pi / 2, 3, 7, -1, -1, false},
        {3, 0, 4, 0, 1, 1, true},   {3, 0.87, 0, 3, 1, 1, true},   {3, std::numbers::pi / 2, 3, 7, -1, -1, false},
        {4, 0, 5, 1, -1, 1, false}, {4, 0.87, 1, 2, -1, 1, false}, {4, std::numbers::pi / 2, 2, 6, 1, -1, true},
        {5, 0, 5, 1, -1, 1, false}, {5, 0.87, 1, 2, -1, 1, false}, {5, std::numbers::pi / 2, 2, 6, 1, -1, true},
        {6, 0, 1, 2, -1, 1, false}, {6, 0.87, 1, 2, -1, 1, false}, {6, std::numbers::pi / 2, 0, 4, 1, 1, false},
        {7, 0, 3, 0, -1, -1, true}, {7, 0.87, 3, 0, -1, -1, true}, {7, std::numbers::pi / 2, 0, 4, 1, 1, false},
    };
    for (const StandpointCase& c : cases) {
        const float az = float(c.eighths * std::numbers::pi / 4);
        const float el = float(c.elevation);
        SCOPED_TRACE(testing::Message() << "azimuth " << c.eighths << " pi/4, elevation " << c.elevation);
        const BoxState b = ComputeBox(plot1000x700(az, el));
        EXPECT_EQ(b.FarCorner, c.far);
        EXPECT_EQ(b.FrontCorner, c.front);
        EXPECT_EQ(b.ColumnDir, c.columnDir);
        EXPECT_EQ(b.RowDir, c.rowDir);
        EXPECT_EQ(b.CellSplit, c.split);

        // Whatever breaks a tie, the far corner is one of the deepest.
        double deepest = -10;
        for (int i = 0; i < 8; ++i)
            deepest = std::max(deepest, depth(i, az, el));
        EXPECT_GT(depth(b.FarCorner, az, el), deepest - 1e-6);
        EXPECT_TRUE(b.FrontCorner == (b.FarCorner ^ 3) || b.FrontCorner == (b.FarCorner ^ 4));
        // The drawing starts on the far side in both directions.
        EXPECT_EQ(b.ColumnDir < 0, (b.FarCorner & 1) != 0);
        EXPECT_EQ(b.RowDir < 0, (b.FarCorner & 2) != 0);

        // The box fills the plot and its amplitude edges are vertical.
        int minX = 1 << 30, maxX = -(1 << 30), minY = 1 << 30, maxY = -(1 << 30);
        for (const TBoxPoint& p : b.BoxCorners) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        EXPECT_NEAR(minX, 60, 1);
        EXPECT_NEAR(maxX, 1060, 1);
        EXPECT_NEAR(minY, 10, 1);
        EXPECT_NEAR(maxY, 710, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(b.BoxCorners[i].x, b.BoxCorners[i + 4].x) << "corner " << i;
    }
}

TEST(BoxCorners, LevelViewFromTheFrontShowsTimeLeftToRightAndAmplitudeUp)
{
    const BoxState b = ComputeBox(plot1000x700(0, 0));
    EXPECT_LT(b.BoxCorners[0].x, b.BoxCorners[1].x); // time runs left to right
    EXPECT_EQ(b.BoxCorners[0].x, b.BoxCorners[2].x); // frequency runs into the screen
    EXPECT_GT(b.BoxCorners[0].y, b.BoxCorners[4].y); // amplitude upwards
    EXPECT_EQ(b.FarCorner, 2); // high-frequency floor corner
    EXPECT_EQ(b.RowDir, -1); // rows from the highest down
}

TEST(TimeEdge, ViewEndsAreTheEdgeCornersAndTheInverseStaysWithinAColumn)
{
    for (int k = 0; k < 8; ++k) {
        const BoxInput in = plot1000x700(float(k * std::numbers::pi / 4 + 0.3), 0.6f);
        const BoxState b = ComputeBox(in);
        SCOPED_TRACE(k);
        const TBoxPoint s = b.Corner(b.TimeAxisEdge.EndCorner ^ 1), e = b.Corner(b.TimeAxisEdge.EndCorner);
        EXPECT_EQ(TimeToScreen3D(b, double(in.FirstVisible)), s);
        EXPECT_EQ(TimeToScreen3D(b, double(in.FirstVisible + in.VisibleCount)), e);
        // A point of the edge lies on the projection of that sample on the edge's floor line.
        const double mid = in.FirstVisible + in.VisibleCount * 0.37;
        const TBoxPoint m = TimeToScreen3D(b, mid);
        const int corner = b.TimeAxisEdge.EndCorner;
        std::int32_t px, py;
        ProjectPoint(b.Projection, px, py, mid, (corner & 2) ? in.RowCount - 1 : 0, (corner & 4) ? in.High : in.Low);
        EXPECT_NEAR(m.x, px, 1);
        EXPECT_NEAR(m.y, py, 1);
        // Undoing it gives the sample back within the samples of one screen column (or row).
        const double extent = b.TimeAxisEdge.Steep() ? std::abs(e.y - s.y) : std::abs(e.x - s.x);
        ASSERT_GT(extent, 0);
        const double back =
            EdgeValueAt(b, 1, m.x, m.y, double(in.FirstVisible), double(in.FirstVisible + in.VisibleCount));
        EXPECT_NEAR(back, mid, in.VisibleCount / extent);
    }
}

TEST(AxisEdges, AmplitudeValueUndoesTheProjection)
{
    const BoxInput in = plot1000x700(0.5235988f, 0.87266463f);
    const BoxState b = ComputeBox(in);
    const BoxAxisEdge& a = b.AmplAxisEdge;
    const TBoxPoint bottom = b.Corner(a.BaseCorner), top = b.Corner(a.BaseCorner ^ 4);
    EXPECT_EQ(a.EndCorner, a.BaseCorner | 4);
    EXPECT_NEAR(EdgeValueAt(b, 4, bottom.x, bottom.y, 0, 96), 0, 1e-9);
    EXPECT_NEAR(EdgeValueAt(b, 4, top.x, top.y, 0, 96), 96, 1e-9);
    EXPECT_NEAR(EdgeValueAt(b, 4, top.x, (top.y + bottom.y) / 2, 0, 96), 48, 96.0 / (bottom.y - top.y));
}

TEST(HitTest, ZonesOfTheBox)
{
    const BoxState b = ComputeBox(plot1000x700(0.5235988f, 0.87266463f));
    std::vector<std::int32_t> tops(1200, 0);
    // The floor's front outline, as InitColumnTops steps it.
    for (int i = 60; i < 1060; ++i)
        tops[std::size_t(i)] = 600;
    const TColumnClip clip{0, 1200, tops.data()};
    TColumnClip boxClip = clip;
    boxClip.Left = 60;
    boxClip.Right = 1060;
    boxClip.Tops = tops.data() + 60;
    const TBoxPoint base = b.Corner(b.AmplAxisEdge.BaseCorner), top = b.Corner(b.AmplAxisEdge.BaseCorner ^ 4);
    EXPECT_EQ(HitTestBox(b, 30, (base.y + top.y) / 2, boxClip), 4);
    EXPECT_EQ(HitTestBox(b, 30, top.y - 5, boxClip), 0);
    EXPECT_EQ(HitTestBox(b, 300, 300, boxClip), 3);
    // Below the outline, beside the time edge's middle.
    const TBoxPoint mid = TimeToScreen3D(b, 1000 + 50000.0);
    const int zone = HitTestBox(b, mid.x, 650, boxClip);
    EXPECT_TRUE(zone == 1 || zone == 2) << zone;
}

// The back faces are the three that meet at the far corner; every point of the box's outline
// lies on one of them, and the point found there projects back onto the mouse. Faces seen
// edge-on are passed over: level from the front only the back wall at the highest frequency
// remains, from above only the floor.
TEST(BackFace, EveryPointOfTheOutlineNamesAPointOfABackFace)
{
    struct View {
        const char* name;
        float azimuth, elevation;
        int fixedCoordinate; // -1: any of the three
        double fixedValue;
    };
    const View views[] = {
        {"front", 0, 0, 1, 101},
        {"above", 0, float(std::numbers::pi / 2), 2, 0},
        {"isometric", 0.6154030942532006f, 0.7853981633974483f, -1, 0},
        {"trimetric", 1.1554079648202462f, 0.26179938779914946f, -1, 0},
        {"from behind, slightly below", 3.5f, -0.2f, -1, 0},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const BoxInput in = plot1000x700(v.azimuth, v.elevation);
        const BoxState b = ComputeBox(in);
        EXPECT_EQ(b.Rows, in.RowCount - 1);
        int found = 0;
        for (int y = -40; y < 760; y += 9)
            for (int x = 20; x < 1100; x += 11) {
                double sample = -1, row = -1, fraction = -1;
                if (!BackFacePointAt(b, x, y, sample, row, fraction))
                    continue;
                ++found;
                SCOPED_TRACE(testing::Message() << x << ", " << y);
                const double c[3] = {(sample - in.FirstVisible) / in.VisibleCount, row / b.Rows,
                                     (fraction - in.Low) / (in.High - in.Low)};
                // Inside the box, on a face through the far corner.
                int onFarFace = 0;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(c[k], 0);
                    EXPECT_LE(c[k], 1);
                    onFarFace += c[k] == ((b.FarCorner >> k) & 1);
                }
                EXPECT_GE(onFarFace, 1);
                const double value[3] = {sample, row, fraction};
                if (v.fixedCoordinate >= 0) {
                    EXPECT_EQ(value[v.fixedCoordinate], v.fixedValue);
                }
                std::int32_t px, py;
                ProjectPoint(b.Projection, px, py, sample, row, fraction);
                EXPECT_LE(std::abs(px - x), 1);
                EXPECT_LE(std::abs(py - y), 1);
            }
        EXPECT_GT(found, 500);
        // Well off the outline nothing is found.
        double sample, row, fraction;
        int left = 2000, right = -2000, top = 2000, bottom = -2000;
        for (const TBoxPoint& p : b.BoxCorners) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        EXPECT_FALSE(BackFacePointAt(b, left - 3, (top + bottom) / 2, sample, row, fraction));
        EXPECT_FALSE(BackFacePointAt(b, right + 3, (top + bottom) / 2, sample, row, fraction));
        EXPECT_FALSE(BackFacePointAt(b, (left + right) / 2, top - 3, sample, row, fraction));
        EXPECT_FALSE(BackFacePointAt(b, (left + right) / 2, bottom + 3, sample, row, fraction));
    }
}

struct EdgeCase {
    const char* name;
    int x0, y0, x1, y1;
    int wantX0, wantY0, wantCount;
    std::vector<int> wantY;
};

TEST(SurfaceEdge, Stepping)
{
    const EdgeCase cases[] = {
        {"flat", 10, 20, 14, 22, 10, 20, 4, {20, 20, 21, 21, 22}},
        {"level", 0, 5, 3, 5, 0, 5, 3, {5, 5, 5, 5}},
        {"steep", 0, 0, 2, 7, 0, 0, 2, {1, 5, 7}},
        {"steep up", 0, 7, 2, 0, 0, 7, 2, {5, 1, 0}},
        {"vertical", 4, 9, 4, 2, 4, 9, 0, {2}},
        {"reversed", 14, 22, 10, 20, 10, 20, 4, {20, 20, 21, 21, 22}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSurfaceEdge e;
        InitEdge(e, c.x0, c.y0, 7, c.x1, c.y1, 9);
        EXPECT_EQ(e.X0, c.wantX0);
        EXPECT_EQ(e.Y0, c.wantY0);
        EXPECT_EQ(e.Count, c.wantCount);
        EXPECT_EQ(std::vector<int>(e.Y.begin(), e.Y.end()), c.wantY);
    }
    TSurfaceEdge r;
    InitEdge(r, 14, 22, 7, 10, 20, 9);
    EXPECT_EQ(r.Color0, 9); // colours travel with their ends
    EXPECT_EQ(r.Color1, 7);
}

namespace {

using Pixels = std::map<std::pair<int, int>, int>;

Pixels draw(const TSurfaceEdge& e, const std::vector<std::int32_t>& tops, int left = 0)
{
    Pixels out;
    const TColumnClip clip{left, int(tops.size()), tops.data() + left};
    DrawShadedEdge(e, clip, [&](int x, int y, int c) {
        EXPECT_EQ(out.count({x, y}), 0u) << "pixel drawn twice at " << x << "," << y;
        out[{x, y}] = c;
    });
    return out;
}

} // namespace

TEST(SurfaceEdge, DrawingExcludesTheEndAndLeavesNoGap)
{
    const std::vector<std::int32_t> open(40, 1000);
    struct Line {
        const char* name;
        int x0, y0, x1, y1;
    } lines[] = {{"flat", 2, 10, 20, 16},   {"flat up", 2, 16, 20, 10}, {"steep", 3, 2, 6, 30},
                 {"steep up", 3, 30, 6, 2}, {"vertical", 5, 3, 5, 12},  {"reversed", 20, 16, 2, 10}};
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        TSurfaceEdge e;
        InitEdge(e, l.x0, l.y0, 0, l.x1, l.y1, 200);
        const Pixels px = draw(e, open);
        const int endX = std::max(l.x0, l.x1), endY = l.x0 > l.x1 ? l.y0 : l.y1;
        EXPECT_EQ(px.count({endX, endY}), 0u) << "end point plotted";
        const int startX = std::min(l.x0, l.x1), startY = l.x0 > l.x1 ? l.y1 : l.y0;
        // A flat edge may step towards its first crossing before its first pixel.
        ASSERT_TRUE(px.count({startX, startY}) || px.count({startX, startY - 1}) || px.count({startX, startY + 1}))
            << "start column missing";
        // 8-connected from start to one step before the end: every pixel but the start has a
        // neighbour drawn before it, and the count matches the longer extent.
        const int n = std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0));
        EXPECT_GE(int(px.size()), n);
        EXPECT_LE(int(px.size()), n + std::abs(l.x1 - l.x0));
        for (const auto& [p, c] : px) {
            bool touches = p.first == startX && std::abs(p.second - startY) <= 1;
            for (int dx = -1; dx <= 1 && !touches; ++dx)
                for (int dy = -1; dy <= 1 && !touches; ++dy)
                    touches = (dx || dy) && px.count({p.first + dx, p.second + dy});
            EXPECT_TRUE(touches) << "isolated pixel " << p.first << "," << p.second;
            EXPECT_GE(c, 0);
            EXPECT_LE(c, 200);
        }
        auto first = px.find({startX, startY});
        for (int d : {-1, 1})
            if (first == px.end())
                first = px.find({startX, startY + d});
        EXPECT_EQ(first->second, startX == l.x0 ? 0 : 200);
    }
}

TEST(SurfaceEdge, NothingAtOrBelowTheOutlineOrOutsideTheColumns)
{
    std::vector<std::int32_t> tops(40, 15);
    TSurfaceEdge e;
    InitEdge(e, 0, 0, 0, 39, 30, 255);
    const Pixels px = draw(e, tops, 5);
    ASSERT_FALSE(px.empty());
    for (const auto& [p, c] : px) {
        EXPECT_LT(p.second, 15);
        EXPECT_GE(p.second, 0);
        EXPECT_GE(p.first, 5);
    }
    // An edge wholly under the outline draws nothing.
    InitEdge(e, 0, 20, 0, 10, 25, 255);
    EXPECT_TRUE(draw(e, tops).empty());
}

TEST(SurfaceEdge, DeepZoomEdgeIsClippedBeforeItIsWalked)
{
    // Ends 400 000 pixels apart (a deep amplitude zoom): only the visible rows are visited, and
    // the colour of the first visible pixel is the one it has along the whole edge.
    std::vector<std::int32_t> tops(20, 700);
    for (const auto& [y0, y1] :
         {std::pair{-200000, 200000}, std::pair{200000, -200000}, std::pair{-2000000000, 2000000000}}) {
        TSurfaceEdge e;
        InitEdge(e, 3, y0, 0, 5, y1, 255);
        long calls = 0;
        std::map<std::pair<int, int>, int> px;
        const TColumnClip clip{0, 20, tops.data()};
        DrawShadedEdge(e, clip, [&](int x, int y, int c) {
            ++calls;
            px[{x, y}] = c;
        });
        EXPECT_LE(calls, 700);
        EXPECT_GT(calls, 0);
        for (const auto& [p, c] : px) {
            EXPECT_GE(p.second, 0);
            EXPECT_LT(p.second, 700);
            const double expect = 255.0 * (double(p.second) - y0) / (double(y1) - y0);
            EXPECT_NEAR(c, expect, 1.5) << p.second;
        }
    }
}

TEST(CellFill, TriangleSpansStayInsideAndCoverTheInterior)
{
    std::vector<std::int32_t> tops(100, 1000);
    const TColumnClip clip{0, 100, tops.data()};
    const TBoxPoint a{10, 10}, b{30, 14}, c{18, 40};
    std::set<std::pair<int, int>> filled;
    TriangleSpans(a, b, c, clip, [&](int x, std::int64_t top, std::int64_t bottom) {
        for (std::int64_t y = top; y <= bottom; ++y)
            EXPECT_TRUE(filled.insert({x, int(y)}).second);
    });
    auto inside = [&](double x, double y) {
        auto side = [](TBoxPoint p, TBoxPoint q, double x, double y) {
            return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        };
        const double s1 = side(a, b, x, y), s2 = side(b, c, x, y), s3 = side(c, a, x, y);
        return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
    };
    ASSERT_FALSE(filled.empty());
    for (const auto& [x, y] : filled)
        EXPECT_TRUE(inside(x, y)) << x << "," << y;
    // Pixels well inside (two pixels from every edge) are all filled.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 50; ++y) {
            bool deep = inside(x, y);
            for (int d = -2; d <= 2 && deep; ++d)
                deep = inside(x + d, y) && inside(x, y + d);
            if (deep) {
                EXPECT_TRUE(filled.count({x, y})) << x << "," << y;
            }
        }
}

TEST(CellLocation, VerticesOutsideAndDegenerateCells)
{
    const TBoxPoint a{0, 0}, b{10, 0}, c{0, 10}, d{10, 10};
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        TBoxPoint P[4];
        int index[4];
        CellSplitOrder(split, a, b, c, d, P, index);
        const TBoxPoint corners[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k) {
            float W[3];
            int tri = 0;
            const int r = LocateInCell(corners[k].x, corners[k].y, P, W, &tri);
            ASSERT_TRUE(r == 1 || r == 2);
            // The weights name that corner alone.
            const TBoxPoint* t[3] = {tri == 1 ? &P[0] : &P[3], &P[1], &P[2]};
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(W[i], *t[i] == corners[k] ? 1.0f : 0.0f, 1e-6);
        }
        float W[3];
        EXPECT_EQ(LocateInCell(11, 5, P, W), 0);
        EXPECT_EQ(LocateInCell(-1, -1, P, W), 0);
        // The centre's weights blend back to the centre.
        int tri = 0;
        ASSERT_NE(LocateInCell(4, 6, P, W, &tri), 0);
        const TBoxPoint* t[3] = {tri == 1 ? &P[0] : &P[3], &P[1], &P[2]};
        EXPECT_NEAR(W[0] * t[0]->x + W[1] * t[1]->x + W[2] * t[2]->x, 4, 1e-5);
        EXPECT_NEAR(W[0] * t[0]->y + W[1] * t[1]->y + W[2] * t[2]->y, 6, 1e-5);
    }
    // A cell squeezed to a line (seen edge-on) is located along its longer extent.
    const TBoxPoint line[4] = {{0, 5}, {10, 5}, {20, 5}, {30, 5}};
    float W[3];
    EXPECT_EQ(LocateInCell(15, 5, line, W), 3);
    EXPECT_NEAR(W[0] + W[1] + W[2], 1, 1e-6);
    // A slanted line holds the points within a pixel of it, not the whole box around it.
    const TBoxPoint slant[4] = {{0, 0}, {10, 10}, {20, 20}, {30, 30}};
    EXPECT_EQ(LocateInCell(12, 12, slant, W), 3);
    EXPECT_EQ(LocateInCell(12, 13, slant, W), 3);
    EXPECT_EQ(LocateInCell(5, 15, slant, W), 0);
    EXPECT_EQ(LocateInCell(18, 4, slant, W), 0);
}

TEST(CellLocation, DistanceToACellAndItsNearestPoint)
{
    const TBoxPoint a{0, 0}, b{10, 0}, c{0, 10}, d{10, 10};
    TBoxPoint P[4];
    int index[4];
    CellSplitOrder(true, a, b, c, d, P, index);
    struct Case {
        int x, y;
        double distance2, nearX, nearY;
    };
    const Case cases[] = {
        {4, 6, 0, 4, 6}, {5, -1, 1, 5, 0}, {12, 5, 4, 10, 5}, {-1, -1, 2, 0, 0}, {11, 12, 5, 10, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
        float W[3];
        int tri = 0;
        EXPECT_NEAR(CellDistance2(k.x, k.y, P, W, &tri), k.distance2, 1e-9);
        const TBoxPoint* t[3] = {tri == 1 ? &P[0] : &P[3], &P[1], &P[2]};
        EXPECT_NEAR(W[0] + W[1] + W[2], 1, 1e-6);
        EXPECT_NEAR(W[0] * t[0]->x + W[1] * t[1]->x + W[2] * t[2]->x, k.nearX, 1e-5);
        EXPECT_NEAR(W[0] * t[0]->y + W[1] * t[1]->y + W[2] * t[2]->y, k.nearY, 1e-5);
    }
}

TEST(Matrices, RotationsOnRowVectors)
{
    const Mat4 z = Mat4RotationZ(float(std::numbers::pi / 2));
    const Vec3 p = TransformPoint3({1, 0, 0}, z);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    const Mat4 x = Mat4RotationX(float(std::numbers::pi / 2));
    const Vec3 q = TransformPoint3({0, 1, 0}, x);
    EXPECT_NEAR(q.y, 0, 1e-6);
    EXPECT_NEAR(q.z, 1, 1e-6);
    // Product order: first z, then x.
    const Vec3 r = TransformPoint3({1, 0, 0}, Mat4Multiply(z, x));
    EXPECT_NEAR(r.z, 1, 1e-6);
    Mat4 t = Mat4Identity();
    t.m[3][0] = 5;
    EXPECT_NEAR(TransformPoint3({1, 2, 3}, Mat4Multiply(t, Mat4Identity())).x, 6, 1e-6);
}
