/*
 * Draws onto a Surface the way a GDI device context would, turning colour references into device
 * values with the surface's colorMatch. Lines and rectangle outlines become explicit pixel lists
 * that strokePoints widens by the pen width and writes through applyPixel, which applies the XOR
 * mode and skips anything outside the surface. Filled polygons and text are instead rasterised by
 * QPainter on a temporary layer in paintLayer and copied in, so they always overwrite rather than
 * XOR. The pen position set by moveTo is shared by lineTo and polygon.
 */
#include "platform/gdi_canvas.h"

#include "platform/line_dda.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <utility>
#include <vector>

namespace plat {

GdiCanvas& Surface::canvas()
{
    // Created on first use and then kept by the surface, so pen, brush and font settings carry
    // over between callers.
    if (!canvas_)
        canvas_.reset(new GdiCanvas(*this));
    return *canvas_;
}

void Surface::CanvasDeleter::operator()(GdiCanvas* canvas) const { delete canvas; }

QString substituteFace(const QString& face)
{
    // Matching ignores case; a name not listed comes back exactly as given, not lowered.
    const QString f = face.toLower();
    if (f == "arial" || f == "ms sans serif" || f == "tahoma" || f == "verdana" || f == "helvetica")
        return QStringLiteral("Liberation Sans");
    if (f == "times new roman" || f == "times")
        return QStringLiteral("Liberation Serif");
    if (f == "courier new" || f == "courier")
        return QStringLiteral("Liberation Mono");
    return face;
}

QFont qtFont(const LogFont& lf)
{
    QFont f(substituteFace(lf.face));
    f.setBold(lf.bold);
    f.setItalic(lf.italic);
    f.setUnderline(lf.underline);
    f.setStrikeOut(lf.strikeOut);
    // Smoothed glyphs: small axis labels stay legible at 100 %.
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    // Height 0 takes a 12-pixel character height; negative heights are character heights used
    // directly, so the default -9 gives 9 pixels.
    int h = lf.height;
    if (h == 0)
        h = -12;
    if (h < 0) {
        f.setPixelSize(-h);
    } else {
        // A cell height: the character size that gives that line height.
        f.setPixelSize(h);
        // A positive cell height is shrunk in proportion when the measured line is taller: a cell
        // height of 12 with a measured line of 14 gives 12*12/14 = 10 pixels, never below 1.
        int cell = QFontMetrics(f).height();
        if (cell > h)
            f.setPixelSize(std::max(1, h * h / cell));
    }
    return f;
}

namespace {
// A colour reference keeps red in the low byte, then green, then blue: 0x0000FF is pure red.
QColor toQColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
} // namespace

QSize GdiCanvas::textExtent(const LogFont& font, const QString& text)
{
    QFontMetrics m(qtFont(font));
    return QSize(m.horizontalAdvance(text), m.height());
}

std::uint32_t GdiCanvas::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= surface_.width() || y >= surface_.height())
        return 0xFFFFFFFF;
    return surface_.colorRefOf(surface_.pixel(x, y));
}

void GdiCanvas::setPixel(int x, int y, std::uint32_t colorRef)
{
    if (x < 0 || y < 0 || x >= surface_.width() || y >= surface_.height())
        return;
    surface_.setPixel(x, y, surface_.colorMatch(colorRef));
}

void GdiCanvas::applyPixel(int x, int y, std::uint32_t device)
{
    if (x < 0 || y < 0 || x >= surface_.width() || y >= surface_.height())
        return;
    // XOR flips only the bits the surface's colour format uses, so flipping the same pixel twice
    // restores it.
    if (pen_.mode == PenMode::Xor)
        surface_.setPixel(x, y, surface_.pixel(x, y) ^ (device & surface_.colorBits()));
    else
        surface_.setPixel(x, y, device);
}

template <class Points> void GdiCanvas::strokePoints(const Points& pts)
{
    if (pen_.style == PenStyle::Clear)
        return;
    const std::uint32_t device = surface_.colorMatch(pen_.color);
    // Dotted pens exist only one pixel wide, as on the platform.
    const bool dotted = pen_.style == PenStyle::Dot && pen_.width <= 1;
    std::vector<std::pair<int, int>> cover;
    cover.reserve(pts.size() * std::max(1, pen_.width * pen_.width));
    const int w = std::max(1, pen_.width);
    // Each point becomes a w-by-w square placed by off: width 3 covers x-1..x+1, width 2 covers
    // x-1..x.
    const int off = w / 2;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // Dotted lines keep every other stepped point, starting with the first.
        if (dotted && (i % 2) != 0)
            continue;
        for (int dy = 0; dy < w; ++dy)
            for (int dx = 0; dx < w; ++dx)
                cover.emplace_back(pts[i].first - off + dx, pts[i].second - off + dy);
    }
    // Each pixel once, so XOR twice restores it even where a wide pen overlaps itself.
    if (w > 1) {
        std::sort(cover.begin(), cover.end());
        cover.erase(std::unique(cover.begin(), cover.end()), cover.end());
    }
    for (const auto& [x, y] : cover)
        applyPixel(x, y, device);
}

void GdiCanvas::lineTo(int x, int y)
{
    std::vector<std::pair<int, int>> pts;
    // Points are gathered first so a wide line is deduplicated as one stroke.
    lineDDA(penX_, penY_, x, y, [&](int px, int py) { pts.emplace_back(px, py); });
    strokePoints(pts);
    // The pen moves even when the pen style is Clear and nothing was drawn.
    penX_ = x;
    penY_ = y;
}

void GdiCanvas::fillRect(const TRect& rc)
{
    if (brush_.style == BrushStyle::Clear)
        return;
    const std::uint32_t device = surface_.colorMatch(brush_.color);
    // Right and Bottom are exclusive and clamped to the surface; the fill always copies, whatever
    // the pen mode.
    const int l = std::max(rc.Left, 0), t = std::max(rc.Top, 0);
    const int r = std::min(rc.Right, surface_.width()), b = std::min(rc.Bottom, surface_.height());
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            surface_.setPixel(x, y, device);
}

void GdiCanvas::rectangle(int l, int t, int r, int b)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    // A zero width or height draws nothing.
    if (r <= l || b <= t)
        return;
    if (pen_.style == PenStyle::Clear) {
        // Without an outline the brush stops one pixel short of r and b.
        fillRect({l, t, r - 1, b - 1});
        return;
    }
    // The interior leaves a one-pixel border for the outline: for (0, 0, 4, 3) it fills x 1..2 on
    // row 1 and the outline lists 10 points, 12 pixels in all.
    fillRect({l + 1, t + 1, r - 1, b - 1});
    // The outline clockwise from the top-left, every pixel once.
    std::vector<std::pair<int, int>> pts;
    const int R = r - 1, B = b - 1;
    for (int x = l; x <= R; ++x)
        pts.emplace_back(x, t);
    for (int y = t + 1; y <= B; ++y)
        pts.emplace_back(R, y);
    // These guards keep a one-row or one-column rectangle from walking the same pixels back, which
    // would undo them under XOR.
    if (B > t)
        for (int x = R - 1; x >= l; --x)
            pts.emplace_back(x, B);
    if (R > l)
        for (int y = B - 1; y > t; --y)
            pts.emplace_back(l, y);
    strokePoints(pts);
}

// Qt's painting into the 16-bit formats is not reliable for aliased glyphs, so figures are
// rasterised on a transparent 32-bit layer and copied in with exact device values. Text is
// smoothed: its edge pixels are mixed with what lies below.
template <class Draw> void GdiCanvas::paintLayer(const QRect& area, bool smooth, Draw&& draw)
{
    // Clipped to the surface first, so neither the layer nor the copy loop reaches outside it.
    const QRect r = area.intersected(QRect(0, 0, surface_.width(), surface_.height()));
    if (r.isEmpty())
        return;
    QImage layer(r.size(), QImage::Format_ARGB32);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, smooth);
        p.translate(-r.left(), -r.top());
        draw(p);
    }
    for (int y = 0; y < r.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < r.width(); ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c);
            const int px = r.left() + x, py = r.top() + y;
            // Without smoothing a pixel is either painted fully (alpha 128 or more) or left alone.
            if (a == 255 || (!smooth && a >= 128)) {
                surface_.setPixel(px, py, surface_.colorMatch(rgbRef(qRed(c), qGreen(c), qBlue(c))));
            } else if (smooth && a > 0) {
                const std::uint32_t below = surface_.colorRefOf(surface_.pixel(px, py));
                // A rounded blend per channel: alpha 128 of 255 over 0 gives (255*128 + 127) / 255
                // = 128.
                auto mix = [a](int top, int bottom) { return (top * a + bottom * (255 - a) + 127) / 255; };
                surface_.setPixel(
                    px, py,
                    surface_.colorMatch(rgbRef(mix(qRed(c), below & 0xFF), mix(qGreen(c), (below >> 8) & 0xFF),
                                               mix(qBlue(c), (below >> 16) & 0xFF))));
            }
        }
    }
}

void GdiCanvas::fillRegion(const QPolygon& points, std::uint32_t colorRef)
{
    // One pixel of margin keeps edge pixels the rasteriser may touch inside the layer.
    paintLayer(points.boundingRect().adjusted(-1, -1, 1, 1), false, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(colorRef));
        p.drawPolygon(points, Qt::OddEvenFill);
    });
}

void GdiCanvas::polygon(const QPolygon& points)
{
    if (points.isEmpty())
        return;
    // Filled before the outline so the pen draws over the fill's edge; the fill is copied, not
    // XORed.
    if (brush_.style == BrushStyle::Solid)
        fillRegion(points, brush_.color);
    moveTo(points.first().x(), points.first().y());
    // Each edge leaves out its end point, which the next edge starts from, so every vertex is
    // drawn once and the closing edge stops short of the first point.
    for (int i = 1; i < points.size(); ++i)
        lineTo(points[i].x(), points[i].y());
    lineTo(points.first().x(), points.first().y());
}

void GdiCanvas::textOut(int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    const QFont f = qtFont(font_);
    const QFontMetrics m(f);
    const QRect cell(0, 0, m.horizontalAdvance(text), m.height());
    QTransform t;
    t.translate(x, y);
    // Escapement turns counter-clockwise in tenths of a degree, while Qt turns clockwise with y
    // growing downward, so 900 becomes -90 degrees and the text runs upward.
    if (font_.escapement != 0)
        t.rotate(-font_.escapement / 10.0);
    // Glyphs may overhang their cell a little; the layer leaves room for that.
    const QRect area = t.mapRect(cell.adjusted(-m.height(), -2, m.height(), 2));
    paintLayer(area, true, [&](QPainter& p) {
        p.setTransform(t, true);
        if (brush_.style == BrushStyle::Solid)
            p.fillRect(cell, toQColor(brush_.color));
        p.setFont(f);
        p.setPen(toQColor(font_.color));
        // Drawing at the ascent puts the cell's top, not the baseline, at (x, y).
        p.drawText(0, m.ascent(), text);
    });
}

} // namespace plat
