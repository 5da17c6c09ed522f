#pragma once
// Line stepping shaped like the platform's LineDDA: every point from the start up to, but not
// including, the end point. Our own stepping, so that a line drawn twice in XOR mode touches
// exactly the same pixels and restores them.

#include <cstdlib>

namespace plat {

using LineDDAProc = void (*)(int x, int y, void* data);

// Calls `plot(x, y)` for each point of the line (x1, y1) -> (x2, y2), end point excluded.
template <class F> void lineDDA(int x1, int y1, int x2, int y2, F&& plot)
{
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    if (dx >= dy) {
        // x is the major axis; the error term is kept in halves so ties round one fixed way.
        int err = 2 * dy - dx;
        int y = y1;
        for (int x = x1, i = 0; i < dx; ++i, x += sx) {
            plot(x, y);
            if (err > 0 || (err == 0 && sy > 0)) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
        }
    } else {
        int err = 2 * dx - dy;
        int x = x1;
        for (int y = y1, i = 0; i < dy; ++i, y += sy) {
            plot(x, y);
            if (err > 0 || (err == 0 && sx > 0)) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
        }
    }
}

// The callback form, for pixel routines that take a data pointer.
void lineDDA(int x1, int y1, int x2, int y2, LineDDAProc proc, void* data);

} // namespace plat
