#pragma once
// What the editor graphs share for drawing straight into a locked back surface: one palette of
// 264 device colours, the pixel routines chosen once for the display's depth, the margins of
// the three-dimensional box, the column outline the shading stops at, the re-creation of all
// surfaces after a display change and the walk over the windows that lock a document range.

#include "engine/wave_format.h"
#include "engine/window_index_set.h"
#include "platform/surface.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx {

class IDocumentWindow;
class TxyGraph;

// A display the graphs cannot draw on.
class EInvalidImage : public std::runtime_error {
public:
    explicit EInvalidImage(const std::string& text) : std::runtime_error(text) {}
};

struct RgbTriple {
    std::uint8_t R, G, B;
};

inline constexpr int kPaletteSize = 264;
// Palette indices of the fixed colours.
enum : std::uint32_t {
    palLockedBar = 224,
    palWindow = 256,
    palWindowText = 257,
    palGrid = 258,
    palMenu = 259,
    palGrey80 = 260,
    palGrey95 = 261,
    palMagenta = 262,
    palHighlight = 263
};

extern std::array<std::uint32_t, kPaletteSize> SurfacePalette;
// The same colours as colour references (0x00BBGGRR), for the canvas.
extern std::array<std::uint32_t, kPaletteSize> PaletteColorRefs;
extern const std::array<RgbTriple, 9> ColorMapKeys;

// A palette index for PlotPixelProc; a device value added by ShadeSpansProc.
extern std::uint32_t PlotColorIndex;

struct TPlotClip {
    std::int32_t Left = 0, Right = 0, Top = 0, Bottom = 0, SelLeft = 0, SelRight = 0;
};
extern TPlotClip PlotClip;
extern plat::Surface::Desc LockedSurfaceDesc;

// Low[0] holds FirstColumn in its low and Count (1..20) in its high 16 bits; entries 1..Count
// are the columns FirstColumn .. FirstColumn + Count - 1, rows Low[i] .. High[i].
struct ShadeSpanRecord {
    std::int32_t Low[21] = {};
    std::int32_t High[21] = {};
    void SetHeader(std::uint16_t firstColumn, std::uint16_t count)
    {
        Low[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(firstColumn) |
                                           (static_cast<std::uint32_t>(count) << 16));
    }
    std::uint16_t FirstColumn() const
    {
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(Low[0]) & 0xFFFF);
    }
    std::uint16_t Count() const { return static_cast<std::uint16_t>(static_cast<std::uint32_t>(Low[0]) >> 16); }
};

using TPlotPixelProc = void (*)(int X, int Y, void* Data);
using TPutPixelProc = void (*)(int X, int Y, std::uint32_t Colour);
using TShadeSpansProc = void (*)(ShadeSpanRecord& Spans);

extern TPlotPixelProc PlotPixelProc;
extern TPutPixelProc PutPixelProc;
extern TShadeSpansProc ShadeSpansProc;
extern std::uint16_t HalfMask16;
extern bool InvertPut;
// Bits of a device value that carry colour; inversion flips only these.
extern std::uint32_t PixelColorBits;
extern std::int16_t BoxMarginLeft;
extern std::int16_t BoxMarginRight;
extern bool CaretHidden;
// One entry per screen column (grown to the widest surface drawn on).
extern std::vector<std::int32_t> ColumnTops;
void EnsureColumnTops(int columns);

// Margins from the graph's fonts, the display check, the routines and the palette.
void InitPalette(TxyGraph& Graph);
// Step 3 alone: the routines and HalfMask16 for a pixel format.
void InstallPixelRoutines(plat::PixelFormat Format);
// Step 4 alone: the palette as device values of a surface.
void BuildSurfacePalette(const plat::Surface& Surface);
bool PaletteBuilt();

// The next MDI child (0..254) not in Visited that locks part of [Start, Start + Count] of the
// window's document, or 255.
std::uint8_t NextLockingViewIn(IDocumentWindow& Window, SampleIndex Start, SampleIndex Count, TWindowIndexSet& Visited);

// Plots the background the plot's redraw laid at (X, Y), clipped like PlotPixelProc: the window
// colour, the highlight in the selected columns. Sets a mark off from what lies under it.
void PlotBackgroundPixel(int X, int Y);
// The outline of the square of half-width Radius centred on (X, Y): in the background
// (PlotBackgroundPixel) or in PlotColorIndex (PlotPixelProc).
void PlotSquareOutline(int X, int Y, int Radius, bool Background);
// Sets off the marks of control values (centred on Points[i].X, .Y for i in [First, Last]): a
// ring of the background, then a dark frame around where the 5 x 5 square goes, so that a
// value on the curve or on a grid crossing still shows. Before the squares are drawn.
template <class Point> void PlotValueMarkFrames(const Point* Points, int First, int Last, int PlotLeft, int PlotRight)
{
    // Rings first, so that no ring cuts into a neighbour's frame.
    for (const bool ring : {true, false}) {
        PlotColorIndex = palGrey80;
        for (int i = First; i <= Last; ++i)
            if (Points[i].X >= PlotLeft - 1 && Points[i].X <= PlotRight)
                PlotSquareOutline(Points[i].X, Points[i].Y, ring ? 4 : 3, ring);
    }
}

} // namespace vx
