#pragma once
// How a mark on a curve editor's plot shows: palette colours as the screen has them, the
// contrast ratio of two colours and the check that a control value's mark stands out from what
// lies under it.

#include "editor/pixel_kit.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vxtest {

inline QRgb paletteRgb(std::uint32_t index)
{
    const std::uint32_t ref = vx::PaletteColorRefs[index];
    return qRgb(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

inline QRgb inverted(QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); }

// The contrast ratio of two colours from their relative luminances: 1 for equal colours, 21 for
// black on white.
inline double contrast(QRgb a, QRgb b)
{
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Empty when the control value's mark at p stands out: its 5 x 5 square in `square`, a frame
// around it with a contrast of at least 3 to the background, and a ring of the background around
// that, so that no grid line or curve runs into it. Otherwise the first pixel that does not.
inline QString valueMarkStandsOut(const QImage& image, QPoint p, QRgb background, QRgb square)
{
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const QRgb c = image.pixel(p.x() + dx, p.y() + dy);
            const int r = std::max(std::abs(dx), std::abs(dy));
            const bool ok = r == 4 ? c == background : r == 3 ? contrast(c, background) >= 3 : c == square;
            if (!ok)
                return QStringLiteral("(%1, %2) + (%3, %4): %5")
                    .arg(p.x())
                    .arg(p.y())
                    .arg(dx)
                    .arg(dy)
                    .arg(QString::number(c, 16));
        }
    return {};
}

} // namespace vxtest
