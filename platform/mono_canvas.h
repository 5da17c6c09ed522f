#pragma once
// A monochrome bitmap and a small canvas over it, shaped like a memory device context with a
// black brush and a white pen: fill, polyline, line without its end point, single pixels, and a
// clip from a rectangle or a polygon (winding rule). Every write stays inside the bitmap, which
// may be smaller than the area the caller thinks in (a graph that grew since it was made).

#include "platform/surface.h" // TRect

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <utility>
#include <vector>

namespace plat {

// Width x height pixels, each set (white) or clear (black). The image is 8-bit grey holding only
// 0 and 255, so it can be painted without a colour table.
class MonoBitmap {
public:
    MonoBitmap(int width, int height);
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    bool isSet(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width() && y < height() && image_.constScanLine(y)[x] != 0;
    }
    std::uint8_t* row(int y) { return image_.scanLine(y); }
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

class MonoCanvas {
public:
    // Selects `bitmap` (none: every call draws nothing) and returns the one selected before.
    MonoBitmap* select(MonoBitmap* bitmap)
    {
        std::swap(bitmap, bitmap_);
        return bitmap;
    }
    MonoBitmap* selected() const { return bitmap_; }

    // Stock objects: a black brush and a white pen unless changed.
    void setBrushWhite(bool white) { brushWhite_ = white; }
    void setPenWhite(bool white) { penWhite_ = white; }

    // Brush fill of [l, r) x [t, b).
    void fillRect(int l, int t, int r, int b);
    void moveTo(int x, int y) { pen_ = {x, y}; }
    // Pen line from the pen position to (x, y), (x, y) itself not drawn; the pen moves there.
    void lineTo(int x, int y);
    // Connected lines through `count` points; the last point is not drawn.
    void polyline(const QPoint* points, int count);
    void setPixel(int x, int y, bool white);

    // Clip: none, a rectangle (right and bottom exclusive), or the inside of a closed polygon by
    // the winding rule (pixel centres inside). Clips apply to everything drawn after them.
    void clearClip();
    void setClipRect(const TRect& rc);
    void setClipPolygon(const QPoint* points, int count);
    // The area above an outline: columns [left, right), in column x the rows above tops[x - left].
    // The outline is read while the clip stays set.
    void setClipAbove(int left, int right, const std::int32_t* tops);
    bool inClip(int x, int y) const;

private:
    void plot(int x, int y, bool white);

    MonoBitmap* bitmap_ = nullptr;
    bool brushWhite_ = false;
    bool penWhite_ = true;
    QPoint pen_;
    enum class Clip { None, Rect, Spans, Above } clip_ = Clip::None;
    const std::int32_t* tops_ = nullptr;
    TRect clipRect_;
    // Polygon clip: for each row from spanTop_, the sorted [x0, x1) runs inside.
    int spanTop_ = 0;
    std::vector<std::vector<std::pair<int, int>>> spans_;
};

} // namespace plat
