// The monochrome canvas of the bitmap caret: stock pen and brush, exclusive end points, clips
// by rectangle and by polygon (winding rule), and writes kept inside a bitmap smaller than the
// coordinates the caller draws in.

#include "platform/mono_canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows of '#' (set) and '.' (clear), for comparing small bitmaps at a glance.
std::vector<std::string> picture(const plat::MonoBitmap& b)
{
    std::vector<std::string> rows;
    for (int y = 0; y < b.height(); ++y) {
        std::string r;
        for (int x = 0; x < b.width(); ++x)
            r += b.isSet(x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

int setCount(const plat::MonoBitmap& b)
{
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            n += b.isSet(x, y);
    return n;
}

} // namespace

TEST(MonoCanvas, LinesLeaveOutTheirEndPointAndPolylinesOnlyTheLast)
{
    plat::MonoBitmap b(6, 3);
    plat::MonoCanvas c;
    c.select(&b);
    c.moveTo(0, 0);
    c.lineTo(5, 0);
    const QPoint pts[] = {{0, 2}, {2, 2}, {2, 1}, {5, 1}};
    c.polyline(pts, 4);
    EXPECT_EQ(picture(b), (std::vector<std::string>{"#####.", "..###.", "###..."}));
}

TEST(MonoCanvas, FillUsesTheBlackBrushAndStaysInsideTheBitmap)
{
    plat::MonoBitmap b(4, 3);
    plat::MonoCanvas c;
    c.select(&b);
    c.setBrushWhite(true);
    c.fillRect(-10, -10, 100, 100); // far larger than the bitmap: clipped, no overrun
    EXPECT_EQ(setCount(b), 12);
    c.setBrushWhite(false);
    c.fillRect(1, 1, 3, 2);
    EXPECT_EQ(picture(b), (std::vector<std::string>{"####", "#..#", "####"}));
}

TEST(MonoCanvas, DrawingBeyondASmallBitmapWritesOnlyItsPixels)
{
    // The graph grew after the bitmap was made: lines and pixels far outside must not write.
    plat::MonoBitmap b(5, 4);
    plat::MonoCanvas c;
    c.select(&b);
    c.moveTo(-50, 2);
    c.lineTo(500, 2);
    c.setPixel(5, 0, true);
    c.setPixel(0, 4, true);
    c.setPixel(-1, -1, true);
    EXPECT_EQ(picture(b), (std::vector<std::string>{".....", ".....", "#####", "....."}));
}

TEST(MonoCanvas, NothingSelectedDrawsNothing)
{
    plat::MonoBitmap b(3, 3);
    plat::MonoCanvas c;
    EXPECT_EQ(c.select(&b), nullptr);
    EXPECT_EQ(c.select(nullptr), &b);
    c.setBrushWhite(true);
    c.fillRect(0, 0, 3, 3);
    c.moveTo(0, 0);
    c.lineTo(3, 3);
    EXPECT_EQ(setCount(b), 0);
}

TEST(MonoCanvas, RectangleClipExcludesRightAndBottom)
{
    plat::MonoBitmap b(5, 5);
    plat::MonoCanvas c;
    c.select(&b);
    c.setClipRect({1, 1, 4, 3});
    c.setBrushWhite(true);
    c.fillRect(0, 0, 5, 5);
    EXPECT_EQ(picture(b), (std::vector<std::string>{".....", ".###.", ".###.", ".....", "....."}));
    c.clearClip();
    c.setPixel(0, 0, true);
    EXPECT_TRUE(b.isSet(0, 0));
}

TEST(MonoCanvas, PolygonClipFillsByTheWindingRule)
{
    // Two overlapping squares drawn as one closed path turning the same way: the overlap has
    // winding 2, which the alternate rule would leave out.
    plat::MonoBitmap b(8, 4);
    plat::MonoCanvas c;
    c.select(&b);
    const QPoint path[] = {{0, 0}, {5, 0}, {5, 4}, {0, 4}, {0, 0}, {3, 0}, {8, 0}, {8, 4}, {3, 4}, {3, 0}};
    c.setClipPolygon(path, 10);
    c.setBrushWhite(true);
    c.fillRect(0, 0, 8, 4);
    EXPECT_EQ(setCount(b), 32);
    EXPECT_TRUE(b.isSet(4, 2));
}

TEST(MonoCanvas, PolygonClipKeepsLinesOutOfTheCutCorner)
{
    // A triangle with its slanted side from (0, 0) to (6, 6): only pixels whose centres lie
    // inside it (a centre on the left edge counts as inside) are written.
    plat::MonoBitmap b(6, 6);
    plat::MonoCanvas c;
    c.select(&b);
    const QPoint tri[] = {{0, 0}, {6, 0}, {6, 6}};
    c.setClipPolygon(tri, 3);
    for (int y = 0; y < 6; ++y) {
        c.moveTo(0, y);
        c.lineTo(6, y);
    }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(b.isSet(x, y), x >= y) << x << "," << y;
    c.setPixel(1, 3, true);
    EXPECT_FALSE(b.isSet(1, 3));
}

TEST(MonoCanvas, ClipAboveAnOutlineKeepsEverythingOffAndBelowIt)
{
    plat::MonoBitmap b(6, 5);
    plat::MonoCanvas c;
    c.select(&b);
    const std::int32_t tops[] = {1, 2, 4, 3}; // columns 1..4
    c.setClipAbove(1, 5, tops);
    c.setBrushWhite(true);
    c.fillRect(0, 0, 6, 5);
    EXPECT_EQ(picture(b), (std::vector<std::string>{".####.", "..###.", "...##.", "...#..", "......"}));
}
