#pragma once
// A GDI-style canvas on a surface: a pen (copy or XOR, solid or dotted, a width), a brush, a
// font with escapement, and the drawing calls the graphs use. Lines and rectangle outlines go
// through our own line stepping with the platform's exclusive end points, so an XOR figure
// drawn twice leaves every pixel as it was. Text (smoothed) and polygon regions are rasterised
// by Qt.

#include "platform/surface.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

namespace plat {

enum class PenMode { Copy, Xor };
enum class PenStyle { Solid, Dot, Clear };
enum class BrushStyle { Solid, Clear };

// A logical font: negative height = character height in pixels, positive = cell height.
// Escapement and orientation in tenths of a degree, counter-clockwise.
struct LogFont {
    QString face = QStringLiteral("Arial");
    int height = -9;
    std::uint32_t color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int escapement = 0;
    int orientation = 0;
    int outPrecision = 0;
};

struct Pen {
    std::uint32_t color = 0;
    PenMode mode = PenMode::Copy;
    PenStyle style = PenStyle::Solid;
    int width = 1;
};

struct Brush {
    std::uint32_t color = 0xFFFFFF;
    BrushStyle style = BrushStyle::Solid;
};

// The installed face that stands in for a face name the program asks for.
QString substituteFace(const QString& face);
QFont qtFont(const LogFont& font);

class GdiCanvas {
public:
    explicit GdiCanvas(Surface& surface) : surface_(surface) {}

    Pen& pen() { return pen_; }
    Brush& brush() { return brush_; }
    LogFont& font() { return font_; }
    void setPen(const Pen& p) { pen_ = p; }
    void setBrush(const Brush& b) { brush_ = b; }
    void setFont(const LogFont& f) { font_ = f; }

    Surface& surface() { return surface_; }

    void moveTo(int x, int y)
    {
        penX_ = x;
        penY_ = y;
    }
    // Line from the pen position to (x, y), (x, y) itself not drawn; the pen moves there.
    void lineTo(int x, int y);
    void line(int x1, int y1, int x2, int y2)
    {
        moveTo(x1, y1);
        lineTo(x2, y2);
    }

    // Outline with the pen inside [l, r) x [t, b), interior with the brush.
    void rectangle(int l, int t, int r, int b);
    void rectangle(const TRect& rc) { rectangle(rc.Left, rc.Top, rc.Right, rc.Bottom); }
    // Brush fill of [l, r) x [t, b), no outline.
    void fillRect(const TRect& rc);
    // Brush fill of the region a closed polygon bounds (alternate filling), then its outline.
    void polygon(const QPolygon& points);
    void fillRegion(const QPolygon& points, std::uint32_t colorRef);

    // Text with its top-left (in the text's own direction) at (x, y). With a solid brush the
    // text cell is filled with the brush colour first, as the platform's canvas does.
    void textOut(int x, int y, const QString& text);
    int textWidth(const QString& text) const { return textExtent(font_, text).width(); }
    int textHeight(const QString& text) const { return textExtent(font_, text).height(); }
    static QSize textExtent(const LogFont& font, const QString& text);

    std::uint32_t pixel(int x, int y) const; // as a colour reference; 0xFFFFFFFF outside
    void setPixel(int x, int y, std::uint32_t colorRef);

    // Ends whatever drawing is open on the surface; the surface may then be locked.
    void release() {}

private:
    void plotPen(int x, int y, std::uint32_t device);
    void applyPixel(int x, int y, std::uint32_t device);
    template <class Points> void strokePoints(const Points& pts);
    template <class Draw> void paintLayer(const QRect& area, bool smooth, Draw&& draw);

    Surface& surface_;
    Pen pen_;
    Brush brush_;
    LogFont font_;
    int penX_ = 0;
    int penY_ = 0;
};

} // namespace plat
