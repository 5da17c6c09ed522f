/*
 * Every drawing call ends in a single-pixel write (plot) or a row write, and both are bounded by
 * the selected bitmap and the current clip. The clip has four modes. The polygon clip is turned
 * into sorted horizontal runs per row when it is set, so each inClip test is a short scan. lineTo
 * walks lineDDA, so lines leave out their end point. setClipAbove keeps the caller's outline
 * pointer rather than a copy.
 */
#include "platform/mono_canvas.h"

#include "platform/line_dda.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

// Sizes are clamped to at least 1x1 so the image is never null. For example, (0, 5) gives 1x5,
// filled black.
MonoBitmap::MonoBitmap(int width, int height)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_Grayscale8)
{
    image_.fill(0);
}

void MonoCanvas::plot(int x, int y, bool white)
{
    // Bitmap bounds are tested before the clip, so no clip mode can move a write outside the
    // image.
    if (!bitmap_ || x < 0 || y < 0 || x >= bitmap_->width() || y >= bitmap_->height() || !inClip(x, y))
        return;
    bitmap_->row(y)[x] = white ? 0xFF : 0;
}

bool MonoCanvas::inClip(int x, int y) const
{
    switch (clip_) {
    case Clip::None:
        return true;
    case Clip::Rect:
        return x >= clipRect_.Left && x < clipRect_.Right && y >= clipRect_.Top && y < clipRect_.Bottom;
    case Clip::Above:
        // The column tests short-circuit before tops_ is read, so tops_ needs only right - left
        // entries. For example, with left 10 and x 12, tops_[2] is read.
        return x >= clipRect_.Left && x < clipRect_.Right && y < tops_[x - clipRect_.Left];
    case Clip::Spans: {
        // Rows above spanTop_ or past the last computed row lie outside the polygon.
        const int r = y - spanTop_;
        if (r < 0 || r >= int(spans_.size()))
            return false;
        for (const auto& s : spans_[std::size_t(r)])
            if (x >= s.first && x < s.second)
                return true;
        return false;
    }
    }
    return false;
}

void MonoCanvas::fillRect(int l, int t, int r, int b)
{
    if (!bitmap_)
        return;
    // Clamping to the bitmap leaves an empty or inverted rectangle, which then draws nothing.
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, bitmap_->width());
    b = std::min(b, bitmap_->height());
    if (l >= r || t >= b)
        return;
    const std::uint8_t v = brushWhite_ ? 0xFF : 0;
    // Without a clip, each row is one memset. Otherwise each pixel is tested.
    if (clip_ == Clip::None) {
        for (int y = t; y < b; ++y)
            std::memset(bitmap_->row(y) + l, v, std::size_t(r - l));
        return;
    }
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            if (inClip(x, y))
                bitmap_->row(y)[x] = v;
}

void MonoCanvas::lineTo(int x, int y)
{
    if (bitmap_) {
        const bool white = penWhite_;
        // Walked whole: the pixels of the visible part do not depend on where the line starts.
        lineDDA(pen_.x(), pen_.y(), x, y, [this, white](int px, int py) { plot(px, py, white); });
    }
    // The pen moves even when no bitmap is selected.
    pen_ = {x, y};
}

void MonoCanvas::polyline(const QPoint* points, int count)
{
    // With fewer than two points nothing is drawn and the pen stays where it was.
    if (count < 2)
        return;
    moveTo(points[0].x(), points[0].y());
    for (int i = 1; i < count; ++i)
        lineTo(points[i].x(), points[i].y());
}

void MonoCanvas::setPixel(int x, int y, bool white) { plot(x, y, white); }

void MonoCanvas::clearClip()
{
    clip_ = Clip::None;
    spans_.clear();
}

void MonoCanvas::setClipRect(const TRect& rc)
{
    clip_ = Clip::Rect;
    clipRect_ = rc;
}

void MonoCanvas::setClipAbove(int left, int right, const std::int32_t* tops)
{
    // A null outline falls back to no clip. The Top and Bottom of clipRect_ are unused in this
    // mode.
    clip_ = tops ? Clip::Above : Clip::None;
    clipRect_ = {left, 0, right, 0};
    tops_ = tops;
}

void MonoCanvas::setClipPolygon(const QPoint* points, int count)
{
    clip_ = Clip::Spans;
    spans_.clear();
    // Fewer than three points leave spans_ empty, so every pixel is clipped out.
    if (count < 3)
        return;
    int top = points[0].y(), bottom = points[0].y();
    for (int i = 1; i < count; ++i) {
        top = std::min(top, points[i].y());
        bottom = std::max(bottom, points[i].y());
    }
    // Rows are clamped to the bitmap, and bottom is exclusive, so spans_ holds only rows that can
    // be drawn.
    if (bitmap_) {
        top = std::max(top, 0);
        bottom = std::min(bottom, bitmap_->height());
    }
    spanTop_ = top;
    if (bottom <= top)
        return;
    spans_.resize(std::size_t(bottom - top));
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    for (int y = top; y < bottom; ++y) {
        // Each row is sampled at its centre. The half-open [y0, y1) test counts a vertex shared by
        // two edges once.
        const double yc = y + 0.5;
        xs.clear();
        for (int i = 0; i < count; ++i) {
            const QPoint a = points[i], b = points[(i + 1) % count];
            if (a.y() == b.y())
                continue;
            const bool up = b.y() > a.y();
            const double y0 = up ? a.y() : b.y(), y1 = up ? b.y() : a.y();
            if (yc < y0 || yc >= y1)
                continue;
            const double x = a.x() + (yc - a.y()) * double(b.x() - a.x()) / double(b.y() - a.y());
            xs.push_back({x, up ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
        // A run opens when the winding number leaves zero and closes when it returns to zero
        // (nonzero rule). Crossings come sorted, so the runs are too. For example, crossings at
        // 2.0 and 7.5 give x0 = ceil(1.5) = 2 and x1 = ceil(7.0) = 7, which is pixels 2 to 6.
        int winding = 0;
        double start = 0;
        auto& row = spans_[std::size_t(y - top)];
        for (const Crossing& c : xs) {
            const int before = winding;
            winding += c.dir;
            if (before == 0 && winding != 0) {
                start = c.x;
            } else if (before != 0 && winding == 0) {
                // Pixel centres x + 0.5 in [start, c.x).
                const int x0 = int(std::ceil(start - 0.5)), x1 = int(std::ceil(c.x - 0.5));
                if (x1 > x0)
                    row.emplace_back(x0, x1);
            }
        }
    }
}

} // namespace plat
