/*
 * Draws single pixels and shaded spans straight into a locked surface through global state.
 * InitPalette measures the label margins, requires a 16, 24 or 32-bit back surface, sizes
 * ColumnTops to the widest screen, installs the routines for that pixel size and builds the
 * palette. Callers set LockedSurfaceDesc, PlotClip and PlotColorIndex and then call through
 * PlotPixelProc, PutPixelProc or ShadeSpansProc. Each routine refuses pixels outside the locked
 * surface, so nothing is drawn while its bits pointer is null.
 */
#include "editor/pixel_kit.h"

#include "engine/document_window.h"
#include "engine/speech_block.h"
#include "engine/text_lookup.h"
#include "platform/gdi_canvas.h"
#include "plot/xy_graph.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

// Palette entries converted to the surface's own pixel values by BuildSurfacePalette, ready to
// store without further conversion.
std::array<std::uint32_t, kPaletteSize> SurfacePalette{};
std::array<std::uint32_t, kPaletteSize> PaletteColorRefs{};
const std::array<RgbTriple, 9> ColorMapKeys = {{
    {0, 0, 95},
    {0, 0, 255},
    {0, 127, 255},
    {0, 223, 223},
    {95, 255, 95},
    {223, 223, 0},
    {255, 127, 0},
    {255, 0, 0},
    {127, 0, 0},
}};

std::uint32_t PlotColorIndex = 0;
TPlotClip PlotClip;
plat::Surface::Desc LockedSurfaceDesc;
TPlotPixelProc PlotPixelProc = nullptr;
TPutPixelProc PutPixelProc = nullptr;
TShadeSpansProc ShadeSpansProc = nullptr;
std::uint16_t HalfMask16 = 0x7BEF;
bool InvertPut = false;
std::uint32_t PixelColorBits = 0xFFFFFF;
std::int16_t BoxMarginLeft = 0;
std::int16_t BoxMarginRight = 0;
bool CaretHidden = true;
std::vector<std::int32_t> ColumnTops;

namespace {

// Applied after the right shift in shadeSpans. InstallPixelRoutines sets it to HalfMask16 for
// 16-bit surfaces and to 0x7F7F7F otherwise.
std::uint32_t shadeMask = 0x7F7F7F;

template <int Bpp> inline std::uint8_t* pixelAddress(int X, int Y)
{
    // Rows are `pitch` bytes apart and columns Bpp bytes apart. With pitch 2560 and Bpp 4, pixel
    // (10, 3) starts at byte 7680 + 40 = 7720.
    return LockedSurfaceDesc.bits + static_cast<std::ptrdiff_t>(Y) * LockedSurfaceDesc.pitch + X * Bpp;
}

template <int Bpp> inline void store(std::uint8_t* p, std::uint32_t v)
{
    if constexpr (Bpp == 2) {
        const std::uint16_t w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else if constexpr (Bpp == 3) {
        // A 3-byte pixel is stored low byte first, and the top byte of v is dropped.
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

template <int Bpp> inline std::uint32_t load(const std::uint8_t* p)
{
    if constexpr (Bpp == 2) {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        return w;
    } else if constexpr (Bpp == 3) {
        return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    } else {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

inline bool onLockedSurface(int X, int Y)
{
    // A null bits pointer, meaning nothing is locked, fails this test for every pixel.
    return LockedSurfaceDesc.bits && X >= 0 && Y >= 0 && X < LockedSurfaceDesc.width && Y < LockedSurfaceDesc.height;
}

// Clipping and selection inversion in one test per pixel; nothing outside the surface either.
template <int Bpp> void plotPixel(int X, int Y, void*)
{
    const TPlotClip& c = PlotClip;
    if (X < c.Left || X >= c.Right || Y < c.Top || Y >= c.Bottom || !onLockedSurface(X, Y))
        return;
    // An out-of-range colour index uses the last palette entry rather than reading past the array.
    std::uint32_t v = SurfacePalette[std::min<std::uint32_t>(PlotColorIndex, kPaletteSize - 1)];
    // Inside the selection band, XOR with PixelColorBits inverts the colour so the plot stays
    // visible on the highlight.
    if (X >= c.SelLeft && X < c.SelRight)
        v ^= PixelColorBits;
    store<Bpp>(pixelAddress<Bpp>(X, Y), v);
}

template <int Bpp> void putPixel(int X, int Y, std::uint32_t Colour)
{
    if (!onLockedSurface(X, Y))
        return;
    store<Bpp>(pixelAddress<Bpp>(X, Y), InvertPut ? Colour ^ PixelColorBits : Colour);
}

template <int Bpp> void shadeSpans(ShadeSpanRecord& Spans)
{
    // Low and High are indexed from 1, and at most 20 columns are shaded. Column i lands at first
    // + i - 1, working from the rightmost column back to the first.
    const int first = Spans.FirstColumn();
    const int count = std::min<int>(Spans.Count(), 20);
    for (int i = count; i >= 1; --i) {
        const int col = first + i - 1;
        if (col >= LockedSurfaceDesc.width || !LockedSurfaceDesc.bits)
            continue;
        // Columns beyond ColumnTops use the full surface height as their outline. Rows are clipped
        // at the top of the surface, just above the outline, and at the surface bottom.
        const int outline = col < static_cast<int>(ColumnTops.size()) ? ColumnTops[col] : LockedSurfaceDesc.height;
        const int top = std::max(Spans.Low[i], 0);
        const int bottom = std::min({Spans.High[i], outline - 1, LockedSurfaceDesc.height - 1});
        for (int y = top; y <= bottom; ++y) {
            std::uint8_t* p = pixelAddress<Bpp>(col, y);
            const std::uint32_t old = load<Bpp>(p);
            // Halves the old colour and adds PlotColorIndex as a colour value, not as a palette
            // index, keeping the bits outside PixelColorBits. For example, on 32 bits, 0x808080
            // becomes 0x404040, and adding 0x10 gives 0x404050.
            const std::uint32_t shaded = (((old >> 1) & shadeMask) + PlotColorIndex) & PixelColorBits;
            store<Bpp>(p, shaded | (old & ~PixelColorBits));
        }
    }
}

std::uint32_t colorRef(const QColor& c) { return plat::rgbRef(c.red(), c.green(), c.blue()); }

int fontPixelHeight(const FontSpec& font)
{
    // A negative height already gives the pixel size; otherwise the height of a drawn "0" is
    // measured.
    if (font.Height < 0)
        return -font.Height;
    return plat::GdiCanvas::textExtent(toLogFont(font), QStringLiteral("0")).height();
}

} // namespace

void PlotBackgroundPixel(int X, int Y)
{
    const TPlotClip& c = PlotClip;
    // Repaints the background rather than the plot colour, using the highlight colour inside the
    // selection band. It needs PutPixelProc, so nothing happens before InstallPixelRoutines.
    if (!PutPixelProc || X < c.Left || X >= c.Right || Y < c.Top || Y >= c.Bottom || !onLockedSurface(X, Y))
        return;
    const std::uint32_t v = SurfacePalette[X >= c.SelLeft && X < c.SelRight ? palHighlight : palWindow];
    PutPixelProc(X, Y, InvertPut ? v ^ PixelColorBits : v);
}

void PlotSquareOutline(int X, int Y, int Radius, bool Background)
{
    auto plot = [&](int x, int y) {
        if (Background)
            PlotBackgroundPixel(x, y);
        else if (PlotPixelProc)
            PlotPixelProc(x, y, nullptr);
    };
    // The top and bottom rows take the corners, and the side loops skip them. Radius 1 plots 6 + 2
    // = 8 pixels; radius 0 plots the centre twice.
    for (int d = -Radius; d <= Radius; ++d) {
        plot(X + d, Y - Radius);
        plot(X + d, Y + Radius);
    }
    for (int d = -Radius + 1; d < Radius; ++d) {
        plot(X - Radius, Y + d);
        plot(X + Radius, Y + d);
    }
}

void EnsureColumnTops(int columns)
{
    // Only ever grows, and new columns start at 0.
    if (columns > static_cast<int>(ColumnTops.size()))
        ColumnTops.resize(static_cast<std::size_t>(columns), 0);
}

void InstallPixelRoutines(plat::PixelFormat Format)
{
    // Any depth other than 16 or 24 gets the 4-byte routines.
    switch (plat::bitsPerPixel(Format)) {
    case 16:
        PlotPixelProc = &plotPixel<2>;
        PutPixelProc = &putPixel<2>;
        ShadeSpansProc = &shadeSpans<2>;
        switch (plat::redMask(Format)) {
        case 0x7C00:
            HalfMask16 = 0x3DEF;
            break;
        case 0x0F00:
            HalfMask16 = 0x0777;
            break;
        default:
            HalfMask16 = 0x7BEF;
            break;
        }
        // Keeps the 16-bit shading in step with the mask chosen for this format.
        shadeMask = HalfMask16;
        break;
    case 24:
        PlotPixelProc = &plotPixel<3>;
        PutPixelProc = &putPixel<3>;
        ShadeSpansProc = &shadeSpans<3>;
        shadeMask = 0x7F7F7F;
        break;
    default:
        PlotPixelProc = &plotPixel<4>;
        PutPixelProc = &putPixel<4>;
        ShadeSpansProc = &shadeSpans<4>;
        shadeMask = 0x7F7F7F;
        break;
    }
}

void BuildSurfacePalette(const plat::Surface& Surface)
{
    // Taken from the surface first, because the XOR and masking in the pixel routines use it.
    PixelColorBits = Surface.colorBits();
    for (int k = 0; k < 8; ++k) {
        const RgbTriple a = ColorMapKeys[k], b = ColorMapKeys[k + 1];
        for (int i = 0; i < 32; ++i) {
            // t runs from 0 to 31/32, so each segment starts exactly on its key but stops short of
            // the next one. Step 16 of a segment is the even mean of its two keys.
            const float t = static_cast<float>(i) / 32.0f;
            const float u = 1.0f - t;
            auto blend = [&](std::uint8_t x, std::uint8_t y) {
                return static_cast<int>(std::nearbyint(static_cast<double>(u) * x + static_cast<double>(t) * y));
            };
            PaletteColorRefs[32 * k + i] = plat::rgbRef(blend(a.R, b.R), blend(a.G, b.G), blend(a.B, b.B));
        }
    }
    const QPalette pal = QApplication::palette();
    const QColor window = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    const QColor menu = pal.color(QPalette::Window);
    const QColor highlight = pal.color(QPalette::Highlight);
    // Weights 10 % text and 90 % background, so the grid sits close to the menu colour: text 0 and
    // menu 240 give 216.
    auto mix = [](int t, int m) { return static_cast<int>(std::nearbyint(0.1 * t + 0.9 * m)); };
    PaletteColorRefs[palWindow] = colorRef(window);
    PaletteColorRefs[palMenu] = colorRef(menu);
    PaletteColorRefs[palWindowText] = colorRef(text);
    PaletteColorRefs[palGrid] =
        plat::rgbRef(mix(text.red(), menu.red()), mix(text.green(), menu.green()), mix(text.blue(), menu.blue()));
    PaletteColorRefs[palGrey80] = plat::rgbRef(80, 80, 80);
    PaletteColorRefs[palGrey95] = plat::rgbRef(95, 95, 95);
    PaletteColorRefs[palMagenta] = plat::rgbRef(255, 0, 255);
    PaletteColorRefs[palHighlight] = colorRef(highlight);
    for (int i = 0; i < kPaletteSize; ++i)
        SurfacePalette[i] = Surface.colorMatch(PaletteColorRefs[i]);
}

// The array starts all zero, so the palette counts as built once entry 0 has a non-zero pixel
// value.
bool PaletteBuilt() { return SurfacePalette[0] != 0; }

void InitPalette(TxyGraph& Graph)
{
    const TAppearance& a = Graph.Appearance();
    const int labelWidth = plat::GdiCanvas::textExtent(toLogFont(a.LabelFont()), QStringLiteral("-0.0000")).width();
    // The right margin is the width of the label "-0.0000" plus 12 pixels, and the left margin
    // adds the title font's height.
    BoxMarginRight = static_cast<std::int16_t>(labelWidth + 12);
    BoxMarginLeft = static_cast<std::int16_t>(BoxMarginRight + fontPixelHeight(a.TitleFont()));

    plat::Surface* back = Graph.backSurface();
    if (!back)
        throw EInvalidImage(LngText("BadVideoMode"));
    const int bits = back->bitsPerPixel();
    if (bits != 16 && bits != 24 && bits != 32)
        throw EInvalidImage(LngText("BadVideoMode"));
    // Any screen width is drawn on: the column table grows with it (in device pixels).
    int screenWidth = back->width();
    // The table covers the wider of the back surface and the whole virtual desktop in device
    // pixels. A 1920-pixel desktop at ratio 1.5 needs 2880 columns.
    if (QScreen* s = QGuiApplication::primaryScreen())
        screenWidth =
            std::max(screenWidth,
                     static_cast<int>(std::ceil(s->virtualGeometry().width() * std::max(s->devicePixelRatio(), 1.0))));
    EnsureColumnTops(screenWidth);

    InstallPixelRoutines(back->format());
    BuildSurfacePalette(*back);
}

std::uint8_t NextLockingViewIn(IDocumentWindow& Window, SampleIndex Start, SampleIndex Count, TWindowIndexSet& Visited)
{
    // Returns kNoWindow without a shown document.
    tSpeechBlock* doc = Window.ShownDocument();
    if (!doc)
        return kNoWindow;
    struct Restore {
        tSpeechBlock* d;
        SampleIndex s, l;
        ~Restore()
        {
            d->SelStart = s;
            d->SelLength = l;
        }
    } restore{doc, doc->SelStart, doc->SelLength};
    // NextLockingView is asked about the range Start..Start+Count rather than the document's own
    // selection.
    doc->SelStart = Start;
    doc->SelLength = Count;
    return doc->NextLockingView(Visited);
}

} // namespace vx
