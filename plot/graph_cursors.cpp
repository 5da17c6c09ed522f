// The twelve graph cursors: our own 32 x 32 monochrome pictures, drawn here, with the hot
// spots the graphs rely on.

#include "platform/cursor_table.h"
#include "plot/xy_graph.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>

namespace vx {

// Entry i is registered under cursor id i + 1, so the order is fixed. Each hot spot is a point of
// its picture: CRZOOM (3, 3) is the corner where its two strokes meet, the CRMOVE cursors (16, 15)
// are the crossing of their arrows, and CRZOOMNS (31, 17) is the right end of its pointer line.
const std::array<GraphCursorInfo, 12> GraphCursorTable = {{
    {"CRZOOM", 3, 3},
    {"CRPEN", 12, 24},
    {"CRPENDRAW", 12, 24},
    {"CRADDKNOT", 7, 4},
    {"CRMOVEALL", 16, 15},
    {"CRMOVEWE", 16, 15},
    {"CRMOVENS", 16, 15},
    {"CRZOOMWE", 12, 1},
    {"CRZOOMNS", 31, 17},
    {"CRZOOMNS1", 1, 17},
    {"CRROTATE", 15, 15},
    {"CRSELHARM", 17, 9},
}};

namespace {

// Strokes are drawn black on a white halo, so the cursor reads on any background.
class CursorPen {
public:
    // Antialiasing is off, so each stroke paints whole pixels and leaves the rest of the image
    // transparent.
    explicit CursorPen(QImage& img) : p_(&img) { p_.setRenderHint(QPainter::Antialiasing, false); }
    // The white halo is painted at once, but the black line is only recorded. All black lines are
    // drawn in the destructor, so they land on top of every halo, including halos of strokes added
    // later that cross an earlier line.
    void stroke(const QPainterPath& path)
    {
        p_.strokePath(path, QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        strokes_.push_back(path);
    }
    void line(int x1, int y1, int x2, int y2)
    {
        QPainterPath path;
        path.moveTo(x1, y1);
        path.lineTo(x2, y2);
        stroke(path);
    }
    void arrowHead(int x, int y, int dx, int dy)
    { // tip at (x, y), pointing along (dx, dy)
        QPainterPath path;
        path.moveTo(x - 3 * dx - 3 * dy, y - 3 * dy - 3 * dx);
        path.lineTo(x, y);
        path.lineTo(x - 3 * dx + 3 * dy, y - 3 * dy + 3 * dx);
        stroke(path);
    }
    void ellipse(int cx, int cy, int r)
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        stroke(path);
    }
    // The black pass runs when the pen leaves scope at the end of drawPicture, which completes the
    // image before the caller turns it into a cursor.
    ~CursorPen()
    {
        for (const auto& s : strokes_)
            p_.strokePath(s, QPen(Qt::black, 1));
    }

private:
    // Paints on the image for the pen's whole lifetime, so the image must outlive the pen.
    QPainter p_;
    std::vector<QPainterPath> strokes_;
};

// Lens of radius 5 around (cx, cy), with the handle running down and to the right from its rim.
void drawMagnifier(CursorPen& pen, int cx, int cy)
{
    pen.ellipse(cx, cy, 5);
    pen.line(cx + 4, cy + 4, cx + 8, cy + 8);
}

// Picks the picture by its resource name. A name matching no branch leaves the image untouched,
// which is fully transparent as loadGraphCursorResource prepares it.
void drawPicture(const char* name, QImage& img)
{
    CursorPen pen(img);
    const std::string n(name);
    if (n == "CRZOOM") {
        pen.line(3, 3, 3, 10);
        pen.line(3, 3, 10, 3);
        drawMagnifier(pen, 16, 16);
    } else if (n == "CRPEN" || n == "CRPENDRAW") {
        pen.line(12, 24, 24, 12);
        pen.line(14, 26, 26, 14);
        pen.line(12, 24, 14, 26);
        pen.line(24, 12, 26, 14);
        if (n == "CRPENDRAW") {
            pen.line(2, 29, 6, 27);
            pen.line(6, 27, 10, 29);
        }
    } else if (n == "CRADDKNOT") {
        pen.line(7, 4, 7, 18);
        pen.line(7, 4, 16, 13);
        pen.line(7, 18, 16, 13);
        pen.line(22, 19, 22, 29);
        pen.line(17, 24, 27, 24);
    } else if (n == "CRMOVEALL" || n == "CRMOVEWE" || n == "CRMOVENS") {
        if (n != "CRMOVENS") {
            pen.line(4, 15, 28, 15);
            pen.arrowHead(4, 15, -1, 0);
            pen.arrowHead(28, 15, 1, 0);
        }
        if (n != "CRMOVEWE") {
            pen.line(16, 3, 16, 27);
            pen.arrowHead(16, 3, 0, -1);
            pen.arrowHead(16, 27, 0, 1);
        }
    } else if (n == "CRZOOMWE") {
        pen.line(12, 1, 12, 12);
        pen.line(4, 8, 20, 8);
        pen.arrowHead(4, 8, -1, 0);
        pen.arrowHead(20, 8, 1, 0);
        drawMagnifier(pen, 18, 21);
    } else if (n == "CRZOOMNS" || n == "CRZOOMNS1") {
        // CRZOOMNS1 mirrors CRZOOMNS: its pointer runs from the left edge (x 1) to the arrows at x
        // 8, with the lens at x 20. CRZOOMNS uses 31, 24 and 10.
        const bool right = n == "CRZOOMNS";
        const int edge = right ? 31 : 1, mid = right ? 24 : 8;
        pen.line(edge, 17, mid, 17);
        pen.line(mid, 6, mid, 28);
        pen.arrowHead(mid, 6, 0, -1);
        pen.arrowHead(mid, 28, 0, 1);
        drawMagnifier(pen, right ? 10 : 20, 12);
    } else if (n == "CRROTATE") {
        QPainterPath arc;
        // The arc starts at the top of the circle, centred on (15.5, 15.5), and runs 270 degrees
        // counter-clockwise. The arrow head is placed at that top point.
        arc.arcMoveTo(QRectF(6, 6, 19, 19), 90);
        arc.arcTo(QRectF(6, 6, 19, 19), 90, 270);
        pen.stroke(arc);
        pen.arrowHead(15, 6, -1, 0);
        // A zero-length line marks the centre (15, 15), which is the hot spot.
        pen.line(15, 15, 15, 15);
    } else if (n == "CRSELHARM") {
        pen.line(17, 9, 17, 23);
        pen.line(17, 9, 26, 18);
        pen.line(17, 23, 26, 18);
        pen.line(4, 28, 4, 12);
        pen.line(8, 28, 8, 18);
        pen.line(12, 28, 12, 22);
    }
}

} // namespace

// Looks up the name by string comparison, draws the picture on a transparent 32 x 32 image and
// hands it to the platform with the table's hot spot. An unknown name gives the standard arrow
// cursor.
QCursor loadGraphCursorResource(const char* name)
{
    for (const auto& info : GraphCursorTable) {
        if (std::strcmp(info.resource, name) != 0)
            continue;
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        drawPicture(name, img);
        return plat::makeMonochromeCursor(img, QPoint(info.hotX, info.hotY));
    }
    return QCursor(Qt::ArrowCursor);
}

// Registers every table entry under ids 1 to 12, in table order.
void LoadGraphCursors()
{
    for (std::size_t i = 0; i < GraphCursorTable.size(); ++i)
        plat::CursorTable::set(static_cast<int>(i) + 1, loadGraphCursorResource(GraphCursorTable[i].resource));
}

} // namespace vx
