#pragma once
// A drawing surface in the display's pixel format: 16-bit (5-6-5, 5-5-5, 4-4-4), 24-bit or
// 32-bit. Offers what the graphs need of a back surface: locking for direct pixel access,
// colour matching to device values, blits within the surface and a GDI-style canvas.

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>

namespace plat {

class GdiCanvas;

enum class PixelFormat { Rgb565, Rgb555, Rgb444, Bgr888, Rgb32 };

// A rectangle as the platform's drawing calls take it: right and bottom exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int width() const { return Right - Left; }
    int height() const { return Bottom - Top; }
    bool isEmpty() const { return Right <= Left || Bottom <= Top; }
    QRect toQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    bool operator==(const TRect&) const = default;
};

int bitsPerPixel(PixelFormat f);
QImage::Format qtFormat(PixelFormat f);
std::uint32_t redMask(PixelFormat f);
// The display's format: the screen's depth (16-bit screens as 5-6-5, 15 as 5-5-5, 12 as 4-4-4,
// deeper ones as 32-bit pixels), or the one forced by VX_DISPLAY_BPP (32, 24, 16, 15, 12).
PixelFormat displayPixelFormat();

// 0x00BBGGRR as the canvas takes colours.
constexpr std::uint32_t rgbRef(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r & 0xFF) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
           (static_cast<std::uint32_t>(b & 0xFF) << 16);
}

class Surface {
public:
    Surface(int width, int height, PixelFormat format);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    PixelFormat format() const { return format_; }
    int bitsPerPixel() const { return plat::bitsPerPixel(format_); }
    int bytesPerPixel() const { return (bitsPerPixel() + 7) / 8; }

    // Direct pixel access: the address of pixel (0, 0) and the bytes per row.
    struct Desc {
        std::uint8_t* bits = nullptr;
        int pitch = 0;
        int width = 0;
        int height = 0;
        int bitsPerPixel = 0;
    };
    bool lock(Desc& desc);
    void unlock();
    bool isLocked() const { return locked_; }

    // Made on first use. The canvas draws on its surface, so it is made and destroyed in
    // gdi_canvas.cpp and the surface knows it by name only.
    GdiCanvas& canvas();

    // Device value of a colour reference, and back.
    std::uint32_t colorMatch(std::uint32_t colorRef) const;
    std::uint32_t colorRefOf(std::uint32_t device) const;
    // Bits that carry colour; XOR and inversion leave the rest (the 32-bit alpha byte) alone.
    std::uint32_t colorBits() const;

    std::uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, std::uint32_t device);
    void fill(std::uint32_t device);

    // Copies `src` of this surface so that its top-left lands at `dst`; overlapping areas are
    // copied as if through a temporary. Parts outside the surface are clipped.
    void bltFast(int dstX, int dstY, const TRect& src);
    // Same-size copy into `dst`; a size mismatch copies nothing and returns false.
    bool blt(const TRect& dst, const TRect& src);
    // The surface cannot lie in video memory here, so callers take the normal blit.
    bool inVideoMemory() const { return false; }

    QImage& image() { return image_; }
    const QImage& image() const { return image_; }

private:
    PixelFormat format_;
    QImage image_;
    bool locked_ = false;
    struct CanvasDeleter {
        void operator()(GdiCanvas* canvas) const;
    };
    std::unique_ptr<GdiCanvas, CanvasDeleter> canvas_;
};

} // namespace plat
