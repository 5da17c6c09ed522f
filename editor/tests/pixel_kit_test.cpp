// The palette and the per-depth pixel routines on real surfaces of every display depth.

#include "editor/pixel_kit.h"
#include "editor/tests/graph_test_window.h"
#include "engine/main_window_link.h"
#include "platform/line_dda.h"

#include <QtTest>

#include <cstdlib>

using namespace vx;
using namespace vx::test;

namespace {

// Pairs a value of the VX_DISPLAY_BPP environment variable, read in displayDepthFromTheSetting,
// with the surface format that setting is expected to give the program's surfaces.
struct Depth {
    const char* env;
    plat::PixelFormat format;
};
// Five depths. The per-depth tests loop over all of them, so every routine is checked at 32, 24,
// 16, 15 and 12 bits.
const Depth kDepths[] = {
    {"32", plat::PixelFormat::Rgb32},  {"24", plat::PixelFormat::Bgr888}, {"16", plat::PixelFormat::Rgb565},
    {"15", plat::PixelFormat::Rgb555}, {"12", plat::PixelFormat::Rgb444},
};

// The routines of one depth on a locked surface of that depth.
struct Locked {
    plat::Surface surface;
    // Installs the routines of format f, builds SurfacePalette from the new surface and then locks
    // the surface into LockedSurfaceDesc. The destructor unlocks it, so every check made while a
    // Locked is in scope runs on a locked surface of that depth.
    explicit Locked(plat::PixelFormat f, int w = 40, int h = 30) : surface(w, h, f)
    {
        InstallPixelRoutines(f);
        BuildSurfacePalette(surface);
        surface.lock(LockedSurfaceDesc);
    }
    ~Locked() { surface.unlock(); }
};

} // namespace

class PixelKitTest : public QObject {
    Q_OBJECT
private slots:
    // Samples the colour map at chosen indices. For each one, the stored reference and the
    // surface's matched value for it must agree with the expected RGB.
    void colourMapEntries()
    {
        plat::Surface s(4, 4, plat::PixelFormat::Rgb32);
        BuildSurfacePalette(s);
        struct Entry {
            int index;
            int r, g, b;
        };
        const Entry entries[] = {
            {0, 0, 0, 95},      {32, 0, 0, 255},    {64, 0, 127, 255},  {96, 0, 223, 223},
            {128, 95, 255, 95}, {160, 223, 223, 0}, {192, 255, 127, 0}, {224, 255, 0, 0},
            {255, 131, 0, 0},   {16, 0, 0, 175}, // halfway from (0,0,95) to (0,0,255)
            {48, 0, 64, 255}, // 63.5 rounds to even
            {260, 80, 80, 80},  {261, 95, 95, 95},  {262, 255, 0, 255},
        };
        for (const Entry& e : entries) {
            // The first check is on the colour reference itself; the second is on the device value
            // the surface matches to that reference.
            QCOMPARE(PaletteColorRefs[e.index], plat::rgbRef(e.r, e.g, e.b));
            QCOMPARE(SurfacePalette[e.index], s.colorMatch(plat::rgbRef(e.r, e.g, e.b)));
        }
        const QPalette pal = QApplication::palette();
        auto ref = [](const QColor& c) { return plat::rgbRef(c.red(), c.green(), c.blue()); };
        // The system entries follow the application palette. The window entry takes Base, the
        // window text takes Text and the menu takes Window.
        QCOMPARE(PaletteColorRefs[palWindow], ref(pal.color(QPalette::Base)));
        QCOMPARE(PaletteColorRefs[palWindowText], ref(pal.color(QPalette::Text)));
        QCOMPARE(PaletteColorRefs[palMenu], ref(pal.color(QPalette::Window)));
        QCOMPARE(PaletteColorRefs[palHighlight], ref(pal.color(QPalette::Highlight)));
        const QColor t = pal.color(QPalette::Text), m = pal.color(QPalette::Window);
        // The grid colour is 10 % text and 90 % window colour, and only its red channel is
        // checked. For example, a text red of 0 and a window red of 240 give 0.9 × 240 = 216.
        const int gridRed = static_cast<int>(std::nearbyint(0.1 * t.red() + 0.9 * m.red()));
        QCOMPARE(static_cast<int>(PaletteColorRefs[palGrid] & 0xFF), gridRed);
    }

    // Each mask has the top bit of every channel cleared. For 565, 0x7BEF is 01111 011110 1111
    // with the channel boundaries kept. The whitest 565 value shifted right by one is 0x7FFF, and
    // masking it gives 0x7BEF, matching the expected half in the next test.
    void halfMaskPerSixteenBitFormat()
    {
        InstallPixelRoutines(plat::PixelFormat::Rgb555);
        QCOMPARE(HalfMask16, std::uint16_t(0x3DEF));
        InstallPixelRoutines(plat::PixelFormat::Rgb444);
        QCOMPARE(HalfMask16, std::uint16_t(0x0777));
        InstallPixelRoutines(plat::PixelFormat::Rgb565);
        QCOMPARE(HalfMask16, std::uint16_t(0x7BEF));
    }

    void shadingHalvesWithoutCarryingBetweenChannels()
    {
        struct Case {
            plat::PixelFormat f;
            std::uint32_t white, half;
        };
        const Case cases[] = {
            {plat::PixelFormat::Rgb555, 0x7FFF, 0x3DEF},        {plat::PixelFormat::Rgb444, 0x0FFF, 0x0777},
            {plat::PixelFormat::Rgb565, 0xFFFF, 0x7BEF},        {plat::PixelFormat::Bgr888, 0xFFFFFF, 0x7F7F7F},
            {plat::PixelFormat::Rgb32, 0xFFFFFFFF, 0xFF7F7F7F},
        };
        for (const Case& c : cases) {
            Locked l(c.f);
            // Every column's top is set to row 20. The shading then stops at row 19, and row 20
            // stays white.
            ColumnTops.assign(64, 20);
            l.surface.fill(c.white);
            PlotColorIndex = 0;
            ShadeSpanRecord spans;
            // Three spans, held in entries 1 to 3, starting at column 5. They cover columns 5, 6
            // and 7, which is why columns 4 and 8 stay white.
            spans.SetHeader(5, 3);
            for (int i = 1; i <= 3; ++i) {
                // The spans reach above the surface and below the column top, so the results at
                // rows 0 and 19 show that both ends are clamped.
                spans.Low[i] = -4;
                spans.High[i] = 25;
            }
            ShadeSpansProc(spans);
            QCOMPARE(l.surface.pixel(5, 0), c.half);
            QCOMPARE(l.surface.pixel(7, 19), c.half);
            // At and below the box outline nothing changes; nor beside the spans.
            QCOMPARE(l.surface.pixel(6, 20), c.white);
            QCOMPARE(l.surface.pixel(8, 5), c.white);
            QCOMPARE(l.surface.pixel(4, 5), c.white);
            // The colour is added to the halved pixel.
            PlotColorIndex = 1;
            spans.SetHeader(10, 1);
            spans.Low[1] = 2;
            spans.High[1] = 2;
            ShadeSpansProc(spans);
            // Here a span is a single row, because Low equals High. With colour index 1 the result
            // is the halved value plus 1 in the colour bits, for example 0x7BEF becomes 0x7BF0 at
            // 565.
            QCOMPARE(l.surface.pixel(10, 2) & l.surface.colorBits(), (c.half & l.surface.colorBits()) + 1);
        }
    }

    void plotPixelClipsAndInvertsTheSelectionAtEveryDepth()
    {
        for (const Depth& d : kDepths) {
            Locked l(d.format);
            const std::uint32_t bg = l.surface.colorMatch(plat::rgbRef(200, 200, 200));
            l.surface.fill(bg);
            // The clip values as the checks below read them: Left 5 is inside and Right 30
            // outside; Top 4 is inside and Bottom 20 outside. Columns from SelLeft 10 up to but
            // not including SelRight 15 are inverted.
            PlotClip = {5, 30, 4, 20, 10, 15};
            PlotColorIndex = 100;
            const std::uint32_t colour = SurfacePalette[100], inverse = colour ^ l.surface.colorBits();
            // Hands every point of row 10, from column 0 to 40, to PlotPixelProc, so the clip
            // decides which of them are drawn.
            plat::lineDDA(0, 10, 40, 10, PlotPixelProc, nullptr);
            QCOMPARE(l.surface.pixel(4, 10), bg); // left of the clip
            QCOMPARE(l.surface.pixel(5, 10), colour); // Left is inside
            QCOMPARE(l.surface.pixel(9, 10), colour);
            QCOMPARE(l.surface.pixel(10, 10), inverse); // SelLeft inverts
            QCOMPARE(l.surface.pixel(14, 10), inverse);
            QCOMPARE(l.surface.pixel(15, 10), colour); // exactly on SelRight: not inverted
            QCOMPARE(l.surface.pixel(29, 10), colour);
            QCOMPARE(l.surface.pixel(30, 10), bg); // Right is outside
            PlotPixelProc(12, 20, nullptr); // Bottom is outside
            PlotPixelProc(12, 3, nullptr); // above Top
            QCOMPARE(l.surface.pixel(12, 20), bg);
            QCOMPARE(l.surface.pixel(12, 3), bg);
            PlotPixelProc(12, 4, nullptr);
            QCOMPARE(l.surface.pixel(12, 4), inverse);
            // Off the surface nothing is written, whatever the clip says.
            PlotClip = {-100, 1000, -100, 1000, 0, 0};
            PlotPixelProc(-1, 5, nullptr);
            PlotPixelProc(40, 5, nullptr);
            PlotPixelProc(5, 30, nullptr);

            PutPixelProc(1, 1, colour);
            QCOMPARE(l.surface.pixel(1, 1), colour);
            // While InvertPut is set, PutPixelProc writes the given colour XORed with the
            // surface's colour bits.
            InvertPut = true;
            PutPixelProc(2, 1, colour);
            InvertPut = false;
            QCOMPARE(l.surface.pixel(2, 1), inverse);
            // Column 40 is one past the right edge of the 40-pixel surface.
            PutPixelProc(40, 1, colour);
        }
    }

    // The background a mark is set off with is the one the redraw laid: the window colour, the
    // highlight (never an inverted window colour) in the selected columns; clipped like a plot.
    void backgroundPixelsAreThePlotsBackgroundAtEveryDepth()
    {
        for (const Depth& d : kDepths) {
            Locked l(d.format);
            const std::uint32_t bg = l.surface.colorMatch(plat::rgbRef(1, 2, 3));
            l.surface.fill(bg);
            PlotClip = {5, 30, 4, 20, 10, 15};
            InvertPut = true; // left set by a three-dimensional drawer
            // A radius-3 outline around (12, 10) covers columns 9 to 15 and rows 7 to 13. Its
            // bottom edge inside columns 10 to 14 takes the highlight, and the rest takes the
            // window colour.
            PlotSquareOutline(12, 10, 3, true);
            InvertPut = false;
            QCOMPARE(l.surface.pixel(9, 7), SurfacePalette[palWindow]);
            QCOMPARE(l.surface.pixel(12, 13), SurfacePalette[palHighlight]);
            QCOMPARE(l.surface.pixel(15, 10), SurfacePalette[palWindow]); // SelRight is outside
            QCOMPARE(l.surface.pixel(12, 10), bg); // only the outline
            // The square covers columns 2 to 6 and rows 1 to 5. With Left 5 and Top 4, only
            // columns 5 and 6 of rows 4 and 5 are drawn.
            PlotSquareOutline(4, 3, 2, true); // clipped: columns 2..4 lie left of it, rows 1..3 above
            QCOMPARE(l.surface.pixel(6, 4), SurfacePalette[palWindow]);
            QCOMPARE(l.surface.pixel(4, 5), bg);
            QCOMPARE(l.surface.pixel(6, 3), bg);
            // In the plot's colour the outline goes through the plot routine, inverted where selected.
            PlotColorIndex = palGrey80;
            PlotSquareOutline(20, 10, 1, false);
            QCOMPARE(l.surface.pixel(19, 9), SurfacePalette[palGrey80]);
            // The corner (11, 15) lies in the selected columns 10 to 14, so it appears inverted.
            PlotSquareOutline(12, 16, 1, false);
            QCOMPARE(l.surface.pixel(11, 15), SurfacePalette[palGrey80] ^ l.surface.colorBits());
        }
    }

    // The display depth of the program's surfaces decides the routines and the palette's values.
    void displayDepthFromTheSetting()
    {
        // The windows are listed in the main window's children, through which RestoreAllSurfaces
        // re-creates their surfaces at the depth the variable now asks for.
        PlainMainWindow main;
        const ScopedMainWindow link(&main);
        for (const Depth& d : kDepths) {
            qputenv("VX_DISPLAY_BPP", d.env);
            GraphTestWindow w(sineSamples(8000, 100));
            main.Children = {&w};
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            RestoreAllSurfaces();
            QCOMPARE(w.graph->backSurface()->format(), d.format);
            QCOMPARE(SurfacePalette[0], w.graph->backSurface()->colorMatch(plat::rgbRef(0, 0, 95)));
            QVERIFY(BoxMarginLeft > BoxMarginRight);
            QVERIFY(BoxMarginRight > 12);
            // The plot background after the repaint of the re-created surfaces.
            QCOMPARE(w.graph->backSurface()->pixel(w.graph->PlotRight - 1, w.graph->PlotTop + 2),
                     SurfacePalette[palWindow]);
            // The children list is cleared before w goes out of scope at the end of the pass, so
            // the list never holds a destroyed window.
            main.Children.clear();
        }
        // Unsetting the variable leaves later tests at the default depth.
        qunsetenv("VX_DISPLAY_BPP");
    }

    void lockingWalkVisitsEachLockerOnceAndRestoresTheSelection()
    {
        PlainMainWindow main;
        const ScopedMainWindow link(&main);
        GraphTestWindow owner(sineSamples(8000, 100));
        // Locked ranges: a covers 100 to 150, b covers 5000 to 5010 and c covers 7000 to 7100.
        // Only a and b meet the range 0 to 6000 that is walked.
        GraphTestWindow a(&owner, 100, 50), b(&owner, 5000, 10), c(&owner, 7000, 100);
        main.Children = {&owner, &a, &b, &c};
        owner.document->SelStart = 42;
        owner.document->SelLength = 7;
        TWindowIndexSet visited;
        std::vector<int> found;
        // Each call returns the index, in main.Children, of a locker not yet in `visited`, or
        // kNoWindow once none is left.
        for (std::uint8_t i; (i = NextLockingViewIn(owner, 0, 6000, visited)) != kNoWindow;)
            found.push_back(i);
        QCOMPARE(found, (std::vector<int>{1, 2}));
        QCOMPARE(owner.document->SelStart, 42);
        QCOMPARE(owner.document->SelLength, 7);
    }

    // A graph wider than 3000 columns: the palette set-up takes it, the column table reaches its
    // last column, and shading there stops at the box outline as it does at the left.
    void initPaletteAcceptsWideScreens()
    {
        PlainMainWindow main;
        const ScopedMainWindow link(&main);
        // A 5000-pixel-wide window, so that the back surface is wider than 3000 columns.
        GraphTestWindow w(sineSamples(20000, 100), 5000, 200);
        main.Children = {&w};
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        plat::Surface* back = w.graph->backSurface();
        QVERIFY(back);
        QVERIFY(back->width() > 3000);
        // The column table is emptied so that InitPalette alone must size it to the surface's
        // width.
        ColumnTops.clear();
        InitPalette(*w.graph);
        QCOMPARE(int(ColumnTops.size()) >= back->width(), true);
        QCOMPARE(SurfacePalette[0], back->colorMatch(plat::rgbRef(0, 0, 95)));

        const int last = back->width() - 1;
        // Columns 5 and the last column get a top of 10. Spans running from rows 0 to 50 therefore
        // shade only rows 0 to 9 in those columns.
        ColumnTops[5] = 10;
        ColumnTops[std::size_t(last)] = 10;
        back->lock(LockedSurfaceDesc);
        const std::uint32_t white = back->colorMatch(plat::rgbRef(255, 255, 255));
        back->fill(white);
        PlotColorIndex = 0;
        for (int column : {5, last}) {
            ShadeSpanRecord spans;
            spans.SetHeader(std::uint16_t(column), 1);
            spans.Low[1] = 0;
            spans.High[1] = 50;
            ShadeSpansProc(spans);
        }
        // Column 5 gives the shaded value that the last column is compared against.
        const std::uint32_t shaded = back->pixel(5, 9);
        QVERIFY(shaded != white);
        QCOMPARE(back->pixel(last, 0), shaded);
        QCOMPARE(back->pixel(last, 9), shaded);
        QCOMPARE(back->pixel(last, 10), white);
        QCOMPARE(back->pixel(last - 1, 5), white);
        // The surface is unlocked before the window and its surfaces are destroyed.
        back->unlock();
        main.Children.clear();
    }
};

QTEST_MAIN(PixelKitTest)
#include "pixel_kit_test.moc"
