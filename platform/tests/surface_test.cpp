// Surfaces, the GDI-style canvas, line stepping and the draw control, at every pixel depth.

#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "platform/draw_control.h"
#include "platform/gdi_canvas.h"
#include "platform/line_dda.h"
#include "platform/surface.h"

#include <QFontInfo>
#include <QtTest>

#include <cstring>
#include <random>
#include <vector>

using namespace plat;

// Lets PixelFormat be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(plat::PixelFormat)

namespace {

// The five formats that the looping tests and the data-driven rows go through.
const PixelFormat kAllFormats[] = {PixelFormat::Rgb565, PixelFormat::Rgb555, PixelFormat::Rgb444, PixelFormat::Bgr888,
                                   PixelFormat::Rgb32};

// Short labels used in data row names. "?" is returned only for a value outside the listed cases.
const char* formatName(PixelFormat f)
{
    switch (f) {
    case PixelFormat::Rgb565:
        return "565";
    case PixelFormat::Rgb555:
        return "555";
    case PixelFormat::Rgb444:
        return "444";
    case PixelFormat::Bgr888:
        return "888";
    case PixelFormat::Rgb32:
        return "32";
    }
    return "?";
}

// Fills the surface with random colours (alpha byte kept as the format wants it).
void fillNoise(Surface& s, unsigned seed)
{
    // A fixed seed gives the same noise on every run. Each random 24-bit colour reference goes
    // through colorMatch, so the stored value is one the format can hold.
    std::mt19937 rng(seed);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            s.setPixel(x, y, s.colorMatch(rng() & 0xFFFFFF));
}

// Raw device values in row-major order. Comparing two snapshots compares every pixel.
std::vector<std::uint32_t> snapshot(const Surface& s)
{
    std::vector<std::uint32_t> v;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            v.push_back(s.pixel(x, y));
    return v;
}

// A pattern in which every pixel names its own position.
std::uint32_t tag(const Surface& s, int x, int y)
{
    // The position number y*64+x is masked to the colour bits. The remaining bits come from
    // colorMatch(0), so fixed bits such as alpha match black. For example, pixel (5,2) gives 133
    // in its colour bits.
    return (static_cast<std::uint32_t>(y * 64 + x) & s.colorBits()) | (s.colorMatch(0) & ~s.colorBits());
}

} // namespace

// Each private slot is a QtTest case. A slot ending in _data supplies the rows for the slot of the
// same name.
class SurfaceTest : public QObject {
    Q_OBJECT
private slots:
    void colorMatchPerFormat_data();
    void colorMatchPerFormat();
    void lockGivesAddressAndPitch();
    void bltWithinSurfaceIsOverlapSafe_data();
    void bltWithinSurfaceIsOverlapSafe();
    void lineStepsExcludeEndPoint_data();
    void lineStepsExcludeEndPoint();
    void xorFiguresDrawnTwiceRestore_data();
    void xorFiguresDrawnTwiceRestore();
    void rectanglesHaveExclusiveRightAndBottom();
    void dottedPenSkipsEveryOtherPixel();
    void textAndRotatedText();
    void polygonRegionFills();
    void namedFacesUseInstalledFonts();
    void drawControlDepthFollowsSetting_data();
    void drawControlDepthFollowsSetting();
    void drawControlRaisesInitializeSurface();
    void flipAndPresentRectUpdateFrontImage();
    void cursorTableAndClip();
};

void SurfaceTest::colorMatchPerFormat_data()
{
    QTest::addColumn<PixelFormat>("format");
    QTest::addColumn<uint>("device");
    QTest::addColumn<int>("bytes");
    // Orange rgbRef(255,128,64) reduced per format. For 565: 255>>3=31 at bit 11 gives 0xF800,
    // 128>>2=32 at bit 5 gives 0x400, and 64>>3=8 gives 0xFC08. For 32-bit, alpha 0xFF is added on
    // top.
    QTest::newRow("565") << PixelFormat::Rgb565 << 0xFC08u << 2;
    QTest::newRow("555") << PixelFormat::Rgb555 << 0x7E08u << 2;
    QTest::newRow("444") << PixelFormat::Rgb444 << 0x0F84u << 2;
    QTest::newRow("888") << PixelFormat::Bgr888 << 0xFF8040u << 3;
    QTest::newRow("32") << PixelFormat::Rgb32 << 0xFFFF8040u << 4;
}

void SurfaceTest::colorMatchPerFormat()
{
    QFETCH(PixelFormat, format);
    QFETCH(uint, device);
    QFETCH(int, bytes);
    Surface s(8, 4, format);
    const std::uint32_t orange = rgbRef(255, 128, 64);
    QCOMPARE(s.colorMatch(orange), device);
    QCOMPARE(s.bytesPerPixel(), bytes);
    s.setPixel(1, 1, device);
    QCOMPARE(s.pixel(1, 1), device);
    // Qt reads the same colour from the bytes we wrote: the formats mean what we think.
    const QColor c = s.image().pixelColor(1, 1);
    // A tolerance of 17 is one step of a 4-bit channel (255/15), the coarsest format here.
    QVERIFY2(std::abs(c.red() - 255) <= 17 && std::abs(c.green() - 128) <= 17 && std::abs(c.blue() - 64) <= 17,
             qPrintable(c.name()));
    // Colour references come back to within the format's precision.
    const std::uint32_t back = s.colorRefOf(device);
    // colorRefOf gives red in the low byte and blue in bits 16 to 23.
    QVERIFY(std::abs(int(back & 0xFF) - 255) <= 17);
    QVERIFY(std::abs(int((back >> 16) & 0xFF) - 64) <= 17);
    if (format == PixelFormat::Rgb32)
        QCOMPARE(s.pixel(0, 0) >> 24, 0xFFu); // black keeps alpha
}

void SurfaceTest::lockGivesAddressAndPitch()
{
    for (PixelFormat f : kAllFormats) {
        Surface s(13, 7, f);
        Surface::Desc d;
        QVERIFY(s.lock(d));
        // A second lock on a locked surface fails.
        QVERIFY(!s.lock(d)); // one lock at a time
        QCOMPARE(d.bitsPerPixel, bitsPerPixel(f));
        // The pitch may be wider than the pixels of a row, so the row address below is computed
        // from the pitch.
        QVERIFY(d.pitch >= 13 * s.bytesPerPixel());
        const std::uint32_t v = s.colorMatch(rgbRef(0, 255, 0));
        std::uint8_t* p = d.bits + 5 * d.pitch + 9 * s.bytesPerPixel();
        // Copying only bytesPerPixel bytes from v writes its low bytes, for example 3 bytes for
        // Bgr888.
        std::memcpy(p, &v, s.bytesPerPixel()); // little-endian: low bytes first
        s.unlock();
        QVERIFY(!s.isLocked());
        QCOMPARE(s.pixel(9, 5), v);
        // The canvas reports a colour reference, not a device value. Pure green comes back exactly
        // in every format.
        QCOMPARE(s.canvas().pixel(9, 5), rgbRef(0, 255, 0));
    }
}

void SurfaceTest::bltWithinSurfaceIsOverlapSafe_data()
{
    QTest::addColumn<PixelFormat>("format");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    for (PixelFormat f : kAllFormats) {
        QTest::addRow("%s right", formatName(f)) << f << 3 << 0;
        QTest::addRow("%s left", formatName(f)) << f << -3 << 0;
        QTest::addRow("%s down", formatName(f)) << f << 0 << 2;
        QTest::addRow("%s up-left", formatName(f)) << f << -2 << -1;
        // dx=15 moves the 10-wide block to x 19 to 28 on a 20-wide surface. blt still has to
        // succeed and write only the part that fits.
        QTest::addRow("%s past edge", formatName(f)) << f << 15 << 0;
    }
}

void SurfaceTest::bltWithinSurfaceIsOverlapSafe()
{
    QFETCH(PixelFormat, format);
    QFETCH(int, dx);
    QFETCH(int, dy);
    Surface s(20, 10, format);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            s.setPixel(x, y, tag(s, x, y));
    const TRect src{4, 2, 14, 8}; // 10 x 6, right and bottom exclusive
    QVERIFY(s.blt({src.Left + dx, src.Top + dy, src.Right + dx, src.Bottom + dy}, src));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const int sx = x - dx, sy = y - dy;
            const bool inDst = sx >= src.Left && sx < src.Right && sy >= src.Top && sy < src.Bottom;
            // tag depends only on position, so the expected value can be recomputed. For dx=3,
            // pixel (7,2) must hold tag(4,2). This holds only if overlapping source pixels are
            // read before they are overwritten.
            const std::uint32_t want = inDst ? tag(s, sx, sy) : tag(s, x, y);
            QVERIFY2(s.pixel(x, y) == want, qPrintable(QString("at %1,%2").arg(x).arg(y)));
        }
    // A 5x5 destination for a 6x5 source is refused, because blt does not scale.
    QVERIFY(!s.blt({0, 0, 5, 5}, {0, 0, 6, 5})); // no stretching
}

void SurfaceTest::lineStepsExcludeEndPoint_data()
{
    QTest::addColumn<QLine>("line");
    QTest::newRow("horizontal") << QLine(2, 3, 9, 3);
    QTest::newRow("leftward") << QLine(9, 3, 2, 3);
    QTest::newRow("vertical up") << QLine(4, 9, 4, 1);
    QTest::newRow("diagonal") << QLine(0, 0, 6, 6);
    QTest::newRow("shallow") << QLine(1, 2, 12, 5);
    QTest::newRow("steep back") << QLine(7, 12, 3, 1);
    QTest::newRow("single point") << QLine(5, 5, 5, 5);
}

void SurfaceTest::lineStepsExcludeEndPoint()
{
    QFETCH(QLine, line);
    std::vector<QPoint> pts;
    lineDDA(line.x1(), line.y1(), line.x2(), line.y2(), [&](int x, int y) { pts.emplace_back(x, y); });
    // The number of points equals the longer axis span. For example, (1,2) to (12,5) gives 11
    // points, and a single point gives none, so the test returns early.
    const int major = std::max(std::abs(line.dx()), std::abs(line.dy()));
    QCOMPARE(int(pts.size()), major);
    if (pts.empty())
        return;
    QCOMPARE(pts.front(), line.p1());
    for (std::size_t i = 1; i < pts.size(); ++i) {
        // Each step moves at most one pixel on each axis.
        QVERIFY(std::abs(pts[i].x() - pts[i - 1].x()) <= 1 && std::abs(pts[i].y() - pts[i - 1].y()) <= 1);
        QVERIFY(pts[i] != line.p2());
    }
    // The last point is next to the end point, which itself is left out.
    QVERIFY(std::abs(pts.back().x() - line.x2()) <= 1 && std::abs(pts.back().y() - line.y2()) <= 1);
    // The callback form visits the same points.
    std::vector<QPoint> viaProc;
    // This overload takes a plain function and a user-data pointer instead of a capturing lambda.
    lineDDA(
        line.x1(), line.y1(), line.x2(), line.y2(),
        [](int x, int y, void* d) { static_cast<std::vector<QPoint>*>(d)->emplace_back(x, y); }, &viaProc);
    QCOMPARE(viaProc, pts);
}

void SurfaceTest::xorFiguresDrawnTwiceRestore_data()
{
    QTest::addColumn<PixelFormat>("format");
    for (PixelFormat f : kAllFormats)
        QTest::newRow(formatName(f)) << f;
}

void SurfaceTest::xorFiguresDrawnTwiceRestore()
{
    QFETCH(PixelFormat, format);
    Surface s(64, 48, format);
    fillNoise(s, 7);
    const auto before = snapshot(s);
    GdiCanvas& c = s.canvas();
    // XOR with the same colour twice gives back the original value (a^b^b = a). Each figure is
    // deterministic, so a second identical pass restores every pixel, including dotted, clipped
    // and 4-wide strokes.
    c.pen().mode = PenMode::Xor;
    c.pen().color = rgbRef(240, 240, 240);
    // A clear brush leaves rectangles as outlines only, so the pen's XOR is the only change.
    c.brush().style = BrushStyle::Clear;
    auto drawAll = [&] {
        c.pen().style = PenStyle::Dot;
        c.rectangle(5, 4, 40, 30);
        c.rectangle(-3, -2, 10, 70); // partly outside
        c.pen().style = PenStyle::Solid;
        c.line(0, 0, 63, 47);
        c.line(50, 2, 10, 45);
        c.pen().width = 4;
        c.line(3, 40, 60, 10);
        c.pen().width = 1;
    };
    drawAll();
    QVERIFY(snapshot(s) != before);
    if (format == PixelFormat::Rgb32)
        for (int x = 0; x < 64; ++x)
            QCOMPARE(s.pixel(x, 0) >> 24, 0xFFu); // XOR keeps alpha
    drawAll();
    QVERIFY(snapshot(s) == before);
}

void SurfaceTest::rectanglesHaveExclusiveRightAndBottom()
{
    Surface s(12, 10, PixelFormat::Rgb32);
    GdiCanvas& c = s.canvas();
    const std::uint32_t red = rgbRef(255, 0, 0), blue = rgbRef(0, 0, 255), black = 0;
    c.pen().color = red;
    c.brush().color = blue;
    // rectangle(2,2,7,6) covers x 2 to 6 and y 2 to 5. The pen draws the outermost ring of that
    // area and the brush fills the inside.
    c.rectangle(2, 2, 7, 6);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 2 && y < 6;
            const bool edge = inside && (x == 2 || x == 6 || y == 2 || y == 5);
            const std::uint32_t want = !inside ? black : edge ? red : blue;
            QVERIFY2(c.pixel(x, y) == want, qPrintable(QString("at %1,%2").arg(x).arg(y)));
        }
    s.fill(s.colorMatch(black));
    // fillRect uses the brush colour over x 1 to 3 and y 1 to 2: 3 by 2 pixels, so (3,2) is filled
    // and (4,2) is not.
    c.fillRect({1, 1, 4, 3});
    int filled = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            filled += c.pixel(x, y) == blue;
    QCOMPARE(filled, 3 * 2);
    QCOMPARE(c.pixel(3, 2), blue);
    QCOMPARE(c.pixel(4, 2), black);
    // A line leaves its end point alone.
    c.line(0, 8, 5, 8);
    QCOMPARE(c.pixel(4, 8), red);
    QCOMPARE(c.pixel(5, 8), black);
}

void SurfaceTest::dottedPenSkipsEveryOtherPixel()
{
    Surface s(20, 4, PixelFormat::Rgb565);
    GdiCanvas& c = s.canvas();
    c.pen().color = 0xFFFFFF;
    c.pen().style = PenStyle::Dot;
    // The dot pattern starts on the first pixel: even x are drawn and odd x are skipped. x=10 is
    // the excluded end point.
    c.line(0, 1, 10, 1);
    for (int x = 0; x < 10; ++x)
        QCOMPARE(c.pixel(x, 1) == 0xFFFFFF, x % 2 == 0);
}

void SurfaceTest::textAndRotatedText()
{
    for (PixelFormat f : kAllFormats) {
        Surface s(120, 120, f);
        GdiCanvas& c = s.canvas();
        c.brush().style = BrushStyle::Clear;
        c.font().height = -12;
        c.font().color = rgbRef(255, 255, 255);
        const QString text = "Hello";
        const int w = c.textWidth(text), h = c.textHeight(text);
        // Checks that the measured text cell is large enough for the count checks below to mean
        // something.
        QVERIFY(w > 15 && h >= 12);
        c.textOut(10, 10, text);
        // Upright: only inside its cell.
        int inCell = 0, outside = 0;
        // With a clear brush, only glyph pixels are white, and all of them must lie in the w by h
        // cell at (10,10).
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                if (c.pixel(x, y) != 0xFFFFFF)
                    continue;
                (x >= 10 && x < 10 + w && y >= 10 && y < 10 + h ? inCell : outside)++;
            }
        QVERIFY(inCell > 10);
        QCOMPARE(outside, 0);
        // Rotated by 90 degrees: runs upward from the point, its top to the left.
        s.fill(s.colorMatch(0));
        // The comment above states 90 degrees, so the value is in tenths of a degree. The cell
        // becomes h wide and w tall and ends just above y=100: x from 20 to 20+h, y from 100-w to
        // 100.
        c.font().escapement = 900;
        c.font().orientation = 900;
        c.textOut(20, 100, text);
        inCell = outside = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                if (c.pixel(x, y) != 0xFFFFFF)
                    continue;
                (x >= 20 && x < 20 + h && y >= 100 - w && y < 100 ? inCell : outside)++;
            }
        QVERIFY(inCell > 10);
        QCOMPARE(outside, 0);
        // A solid brush fills the text cell first.
        s.fill(s.colorMatch(0));
        c.font().escapement = c.font().orientation = 0;
        c.brush().style = BrushStyle::Solid;
        c.brush().color = rgbRef(0, 0, 255);
        c.textOut(10, 10, text);
        // The solid brush paints the whole cell, so its bottom-left pixel is blue. The colour is
        // sent through the format's round trip before comparing.
        QVERIFY(c.pixel(10, 10 + h - 1) == s.colorRefOf(s.colorMatch(rgbRef(0, 0, 255))));
        // The first pixel right of the cell stays black, so the background fill stops at width w.
        QCOMPARE(c.pixel(10 + w, 10), 0u);
    }
}

void SurfaceTest::polygonRegionFills()
{
    Surface s(40, 40, PixelFormat::Bgr888);
    GdiCanvas& c = s.canvas();
    // A triangle with its right angle at (5,5). (10,10) is inside, (30,30) lies beyond the
    // hypotenuse x+y=40, and (2,2) lies before the corner.
    c.fillRegion(QPolygon({QPoint(5, 5), QPoint(35, 5), QPoint(5, 35)}), rgbRef(0, 200, 0));
    QCOMPARE(c.pixel(10, 10), rgbRef(0, 200, 0));
    QCOMPARE(c.pixel(30, 30), 0u);
    QCOMPARE(c.pixel(2, 2), 0u);
}

void SurfaceTest::namedFacesUseInstalledFonts()
{
    QCOMPARE(substituteFace("Arial"), QString("Liberation Sans"));
    LogFont lf;
    QCOMPARE(QFontInfo(qtFont(lf)).family(), QString("Liberation Sans"));
    // A default LogFont resolves to Liberation Sans at 9 pixels, which requires that font to be
    // installed.
    QCOMPARE(QFontInfo(qtFont(lf)).pixelSize(), 9);
}

void SurfaceTest::drawControlDepthFollowsSetting_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<PixelFormat>("format");
    QTest::addColumn<int>("format_qt");
    QTest::newRow("32") << QByteArray("32") << PixelFormat::Rgb32 << int(QImage::Format_RGB32);
    QTest::newRow("24") << QByteArray("24") << PixelFormat::Bgr888 << int(QImage::Format_BGR888);
    QTest::newRow("16") << QByteArray("16") << PixelFormat::Rgb565 << int(QImage::Format_RGB16);
    QTest::newRow("15") << QByteArray("15") << PixelFormat::Rgb555 << int(QImage::Format_RGB555);
    QTest::newRow("12") << QByteArray("12") << PixelFormat::Rgb444 << int(QImage::Format_RGB444);
}

void SurfaceTest::drawControlDepthFollowsSetting()
{
    QFETCH(QByteArray, setting);
    QFETCH(PixelFormat, format);
    QFETCH(int, format_qt);
    // The variable is read by Initialize, so it is set just before that call and removed just
    // after.
    qputenv("VX_DISPLAY_BPP", setting);
    DrawControl dc;
    dc.resize(30, 20);
    dc.Initialize();
    qunsetenv("VX_DISPLAY_BPP");
    QCOMPARE(dc.pixelFormat(), format);
    QCOMPARE(int(dc.backSurface()->image().format()), format_qt);
    QCOMPARE(dc.backSurface()->width(), 30);
    QCOMPARE(redMask(format) != 0, true);
}

void SurfaceTest::drawControlRaisesInitializeSurface()
{
    DrawControl dc;
    int raised = 0;
    QSize seen;
    // Records the back surface size at the moment the event fires.
    dc.OnInitializeSurface = [&] {
        ++raised;
        seen = QSize(dc.backSurface()->width(), dc.backSurface()->height());
    };
    dc.resize(50, 40);
    // Resizing before Initialize raises nothing. Initialize raises once with the size already set.
    QCOMPARE(raised, 0);
    dc.Initialize();
    QCOMPARE(raised, 1);
    QCOMPARE(seen, QSize(50, 40));
    QVERIFY(dc.CanDraw());
    dc.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dc));
    dc.resize(80, 60);
    QCOMPARE(raised, 2);
    QCOMPARE(seen, QSize(80, 60));
    // While updating, a resize waits; clearing the flag catches up once.
    dc.SetUpdating(true);
    QVERIFY(!dc.CanDraw());
    dc.resize(90, 70);
    QCOMPARE(raised, 2);
    QCOMPARE(dc.backSurface()->width(), 80);
    dc.SetUpdating(false);
    QCOMPARE(raised, 3);
    QCOMPARE(seen, QSize(90, 70));
    dc.Finalize();
    QVERIFY(!dc.CanDraw());
}

void SurfaceTest::flipAndPresentRectUpdateFrontImage()
{
    for (PixelFormat f : kAllFormats) {
        // The three 16-bit formats share bitsPerPixel 16, so they are told apart as 16, 15 and 12.
        // The other formats pass their bit count directly.
        qputenv("VX_DISPLAY_BPP", QByteArray::number(bitsPerPixel(f) == 16 ? (f == PixelFormat::Rgb565   ? 16
                                                                              : f == PixelFormat::Rgb555 ? 15
                                                                                                         : 12)
                                                                           : bitsPerPixel(f)));
        DrawControl dc;
        dc.resize(40, 30);
        dc.Initialize();
        qunsetenv("VX_DISPLAY_BPP");
        dc.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dc));
        GdiCanvas& c = dc.backSurface()->canvas();
        c.brush().color = rgbRef(255, 0, 0);
        c.fillRect({0, 0, 40, 30});
        // Drawing reaches only the back surface. The front image stays black until it is
        // presented.
        QCOMPARE(QColor(dc.frontImage().pixelColor(5, 5)), QColor(Qt::black));
        dc.SetUpdating(true);
        // A Flip while updating is held back, so the front image is still black after it.
        dc.Flip(); // held back
        QCOMPARE(QColor(dc.frontImage().pixelColor(5, 5)), QColor(Qt::black));
        dc.SetUpdating(false);
        // The rectangle {2,3,6,5} copies x 2 to 5 and y 3 to 4. So (5,4) turns red, while (6,4)
        // and (5,5) stay black.
        dc.presentRect({2, 3, 6, 5});
        QCOMPARE(QColor(dc.frontImage().pixelColor(2, 3)), QColor(Qt::red));
        QCOMPARE(QColor(dc.frontImage().pixelColor(5, 4)), QColor(Qt::red));
        QCOMPARE(QColor(dc.frontImage().pixelColor(6, 4)), QColor(Qt::black));
        QCOMPARE(QColor(dc.frontImage().pixelColor(5, 5)), QColor(Qt::black));
        dc.Flip();
        QCOMPARE(QColor(dc.frontImage().pixelColor(30, 25)), QColor(Qt::red));
        // The widget shows the front image.
        const QImage shown = dc.grab().toImage();
        QCOMPARE(QColor(shown.pixelColor(30, 25)), QColor(Qt::red));
    }
}

void SurfaceTest::cursorTableAndClip()
{
    QImage pic(32, 32, QImage::Format_ARGB32);
    pic.fill(Qt::transparent);
    for (int i = 0; i < 32; ++i)
        pic.setPixel(i, i, qRgb(0, 0, 0));
    // A black diagonal on a transparent 32x32 image becomes a bitmap cursor stored under id 3 with
    // hot spot (7,4).
    CursorTable::set(3, makeMonochromeCursor(pic, QPoint(7, 4)));
    QVERIFY(CursorTable::has(3));
    QCOMPARE(CursorTable::get(3).hotSpot(), QPoint(7, 4));
    QCOMPARE(CursorTable::get(3).shape(), Qt::BitmapCursor);
    // An id with no entry gives the arrow cursor.
    QCOMPARE(CursorTable::get(99).shape(), Qt::ArrowCursor);
    CursorTable::clear();
    QVERIFY(!CursorTable::has(3));

    // QRect(10,20,100,50) spans x 10 to 109 and y 20 to 69. So (0,0) clamps to (10,20), (500,40)
    // to (109,40), and inside points are unchanged.
    CursorClip::clip(QRect(10, 20, 100, 50));
    QVERIFY(CursorClip::active());
    QCOMPARE(CursorClip::clamp(QPoint(0, 0)), QPoint(10, 20));
    QCOMPARE(CursorClip::clamp(QPoint(500, 40)), QPoint(109, 40));
    QCOMPARE(CursorClip::clamp(QPoint(50, 45)), QPoint(50, 45));
    CursorClip::release();
    // After release, points pass through unchanged.
    QCOMPARE(CursorClip::clamp(QPoint(0, 0)), QPoint(0, 0));
}

QTEST_MAIN(SurfaceTest)
#include "surface_test.moc"
