/*
 * Keeps a pixel buffer in one of five pixel formats on a QImage, and converts between 0x00BBGGRR
 * colour references and that format's device values. The free functions map a format to its bit
 * size, Qt image format and red mask. displayPixelFormat picks the display's format from
 * VX_DISPLAY_BPP or from the primary screen's depth. Surface methods read and write device values
 * straight into the image's rows, and colorRefOf turns a value read back into a reference. The
 * lock flag only stops a second lock; the pixel methods and blits do not check it.
 */
#include "platform/surface.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

// Bits each pixel takes in memory. The three 16-bit layouts differ only in how many of those bits
// carry colour, which colorBits gives.
int bitsPerPixel(PixelFormat f)
{
    switch (f) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb444:
        return 16;
    case PixelFormat::Bgr888:
        return 24;
    case PixelFormat::Rgb32:
        return 32;
    }
    return 32;
}

QImage::Format qtFormat(PixelFormat f)
{
    switch (f) {
    case PixelFormat::Rgb565:
        return QImage::Format_RGB16;
    case PixelFormat::Rgb555:
        return QImage::Format_RGB555;
    case PixelFormat::Rgb444:
        return QImage::Format_RGB444;
    case PixelFormat::Bgr888:
        return QImage::Format_BGR888;
    case PixelFormat::Rgb32:
        return QImage::Format_RGB32;
    }
    return QImage::Format_RGB32;
}

// Mask of the red field in a device value. 5-6-5 puts red's five bits at bits 11 to 15, hence
// 0xF800, and colorMatch of pure red (0x0000FF) gives exactly that.
std::uint32_t redMask(PixelFormat f)
{
    switch (f) {
    case PixelFormat::Rgb565:
        return 0xF800;
    case PixelFormat::Rgb555:
        return 0x7C00;
    case PixelFormat::Rgb444:
        return 0x0F00;
    default:
        return 0xFF0000;
    }
}

PixelFormat displayPixelFormat()
{
    // A recognised VX_DISPLAY_BPP value wins; any other text falls through to the screen's depth.
    if (const char* forced = std::getenv("VX_DISPLAY_BPP")) {
        std::string v(forced);
        if (v == "32")
            return PixelFormat::Rgb32;
        if (v == "24")
            return PixelFormat::Bgr888;
        if (v == "16")
            return PixelFormat::Rgb565;
        if (v == "15")
            return PixelFormat::Rgb555;
        if (v == "12")
            return PixelFormat::Rgb444;
    }
    int depth = 32;
    // Without a QGuiApplication there is no screen to ask, so the depth stays 32.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen())
            depth = s->depth();
    // A 24-bit colour depth on X11 is stored in 32-bit pixels; packed 24-bit pixels only
    // when asked for.
    switch (depth) {
    case 16:
        return PixelFormat::Rgb565;
    case 15:
        return PixelFormat::Rgb555;
    case 12:
        return PixelFormat::Rgb444;
    default:
        return PixelFormat::Rgb32;
    }
}

// Sizes below 1 are raised to 1, so the image always has a pixel. The new image is filled with
// black in device form.
Surface::Surface(int width, int height, PixelFormat format)
    : format_(format), image_(std::max(width, 1), std::max(height, 1), qtFormat(format))
{
    fill(colorMatch(0));
}

Surface::~Surface() = default;

bool Surface::lock(Desc& desc)
{
    // A second lock fails and leaves desc as it was.
    if (locked_)
        return false;
    locked_ = true;
    desc.bits = image_.bits();
    // Rows may be padded, so callers step by pitch rather than by width times bytes per pixel.
    desc.pitch = static_cast<int>(image_.bytesPerLine());
    desc.width = image_.width();
    desc.height = image_.height();
    desc.bitsPerPixel = bitsPerPixel();
    return true;
}

void Surface::unlock() { locked_ = false; }

std::uint32_t Surface::colorMatch(std::uint32_t c) const
{
    // Reference byte 0 is red and byte 2 is blue, and each channel keeps its top bits. For 5-6-5,
    // 0x0080FF (r=255, g=128, b=0) gives (31<<11)|(32<<5)|0 = 0xFC00.
    const std::uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    switch (format_) {
    case PixelFormat::Rgb565:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PixelFormat::Rgb555:
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelFormat::Rgb444:
        return ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case PixelFormat::Bgr888:
        return (r << 16) | (g << 8) | b;
    case PixelFormat::Rgb32:
        // The unused top byte is set to 0xFF so the pixel is opaque in the QImage.
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    return 0;
}

std::uint32_t Surface::colorRefOf(std::uint32_t d) const
{
    // Widens a field by repeating its top bits below it, so a full field maps to 255. Five bits of
    // 31 give (31<<3)|(31>>2) = 248|7 = 255, six bits of 63 give 252|3 = 255, and 0 stays 0.
    auto expand = [](std::uint32_t v, int bits) {
        return (v << (8 - bits)) | (v >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
    };
    switch (format_) {
    case PixelFormat::Rgb565:
        return rgbRef(expand((d >> 11) & 31, 5), expand((d >> 5) & 63, 6), expand(d & 31, 5));
    case PixelFormat::Rgb555:
        return rgbRef(expand((d >> 10) & 31, 5), expand((d >> 5) & 31, 5), expand(d & 31, 5));
    case PixelFormat::Rgb444:
        // Multiplying a 4-bit field by 17 repeats it in both nibbles, so 15 becomes 255.
        return rgbRef(((d >> 8) & 15) * 17, ((d >> 4) & 15) * 17, (d & 15) * 17);
    default:
        return rgbRef((d >> 16) & 0xFF, (d >> 8) & 0xFF, d & 0xFF);
    }
}

std::uint32_t Surface::colorBits() const
{
    switch (format_) {
    case PixelFormat::Rgb565:
        return 0xFFFF;
    case PixelFormat::Rgb555:
        return 0x7FFF;
    case PixelFormat::Rgb444:
        return 0x0FFF;
    default:
        return 0xFFFFFF;
    }
}

std::uint32_t Surface::pixel(int x, int y) const
{
    // x and y must lie inside the surface. memcpy reads the value in the machine's byte order
    // whatever the alignment.
    const std::uint8_t* p = image_.constScanLine(y) + x * bytesPerPixel();
    switch (bytesPerPixel()) {
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
        return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    default: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void Surface::setPixel(int x, int y, std::uint32_t d)
{
    std::uint8_t* p = image_.scanLine(y) + x * bytesPerPixel();
    switch (bytesPerPixel()) {
    case 2: {
        std::uint16_t v = static_cast<std::uint16_t>(d);
        std::memcpy(p, &v, 2);
        break;
    }
    case 3:
        p[0] = d & 0xFF;
        p[1] = (d >> 8) & 0xFF;
        p[2] = (d >> 16) & 0xFF;
        break;
    default:
        // All four bytes are written, so the 32-bit top byte comes from d; colorMatch values carry
        // 0xFF there.
        std::memcpy(p, &d, 4);
        break;
    }
}

void Surface::fill(std::uint32_t d)
{
    if (width() <= 0 || height() <= 0)
        return;
    // One row pixel by pixel, the others copied from it.
    for (int x = 0; x < width(); ++x)
        setPixel(x, 0, d);
    // Only the pixel bytes of each row are copied; any padding past them is left as it was.
    const std::size_t bytes = static_cast<std::size_t>(width()) * static_cast<std::size_t>(bytesPerPixel());
    const std::uint8_t* first = image_.scanLine(0);
    for (int y = 1; y < height(); ++y)
        std::memcpy(image_.scanLine(y), first, bytes);
}

void Surface::bltFast(int dstX, int dstY, const TRect& src)
{
    // Clip the source to the surface, then the destination, moving both together.
    int sl = src.Left, st = src.Top, sr = src.Right, sb = src.Bottom;
    int dl = dstX, dt = dstY;
    // Moves the source and destination edges by the same amount until neither is negative. Source
    // Left -3 with dstX 5 becomes 0 and 8, so copied pixels stay paired.
    auto clipLow = [](int& s, int& d) {
        int c = std::max({0, -s, -d});
        s += c;
        d += c;
    };
    clipLow(sl, dl);
    clipLow(st, dt);
    // Width is cut both by the source's right edge and by the room at the destination. On a
    // 100-pixel surface, source columns 90 to 120 copied to dstX 0 give 10.
    int w = std::min({sr, width()}) - sl;
    w = std::min(w, width() - dl);
    int h = std::min({sb, height()}) - st;
    h = std::min(h, height() - dt);
    if (w <= 0 || h <= 0)
        return;
    const int bpp = bytesPerPixel();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bpp;
    // Rows in the order that never overwrites a row before it is read; memmove within a row.
    if (dt > st) {
        for (int y = h - 1; y >= 0; --y)
            std::memmove(image_.scanLine(dt + y) + dl * bpp, image_.constScanLine(st + y) + sl * bpp, rowBytes);
    } else {
        for (int y = 0; y < h; ++y)
            std::memmove(image_.scanLine(dt + y) + dl * bpp, image_.constScanLine(st + y) + sl * bpp, rowBytes);
    }
}

bool Surface::blt(const TRect& dst, const TRect& src)
{
    // Only the sizes are compared; clipping in bltFast may still copy less than dst.
    if (dst.width() != src.width() || dst.height() != src.height())
        return false;
    bltFast(dst.Left, dst.Top, src);
    return true;
}

} // namespace plat
