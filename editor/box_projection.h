#pragma once
// The three-dimensional box of the spectrum graph as plain code: 4 x 4 matrices on row vectors,
// the projection of (sample, row, display fraction) onto the screen, the projected box with the
// edges that carry its three axes, the stepped mesh edges and their shaded drawing, the
// see-through fill of a mesh cell, and the location of a screen point inside a cell.

#include "engine/wave_format.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vx {

// ---- matrices (row vectors: p' = p * M) ----
struct Mat4 {
    float m[4][4] = {};
};
Mat4 Mat4Identity();
// First a, then b.
Mat4 Mat4Multiply(const Mat4& a, const Mat4& b);
Mat4 Mat4RotationX(float angle);
Mat4 Mat4RotationZ(float angle);

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
// (v, 1) * M, all three coordinates.
Vec3 TransformPoint3(const Vec3& v, const Mat4& m);

// The x and y columns of the whole projection (data to screen). Kept in double: a deep time zoom
// far into a long analysis would otherwise lose whole pixels to the float offsets.
struct TProjection {
    double m[4][2] = {};
};
// Nearest screen point of (sample, row, fraction), halves to even.
void ProjectPoint(const TProjection& p, std::int32_t& X, std::int32_t& Y, double Sample, double Row, double Fraction);

struct TBoxPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const TBoxPoint&) const = default;
};

// An edge of the box that carries an axis: it runs from EndCorner xor the axis bit to EndCorner.
struct BoxAxisEdge {
    std::uint8_t EndCorner = 0;
    std::uint8_t SideCorner = 0; // floor corner bounding the axis strip
    std::uint8_t BaseCorner = 0;
    std::uint8_t Flags = 0; // bit 0: steep on the screen; bit 1: the strip lies left of SideCorner
    bool Steep() const { return (Flags & 1) != 0; }
    bool StripLeft() const { return (Flags & 2) != 0; }
};

// What the box is computed from.
struct BoxInput {
    float Azimuth = 0, Elevation = 0;
    int Left = 0; // BoxMarginLeft
    int Right = 1; // right clip column
    int Top = 0, Bottom = 1; // PlotTop, PlotBottom
    SampleIndex FirstVisible = 0, VisibleCount = 1;
    int RowCount = 2;
    double Low = 0, High = 1; // display fractions of the bottom and top of the amplitude range
};

// Corner index bits: 1 time end, 2 frequency end, 4 amplitude top.
struct BoxState {
    TProjection Projection;
    TBoxPoint BoxCorners[8];
    std::uint8_t FarCorner = 0, FrontCorner = 0, FloorNeighbour = 0;
    BoxAxisEdge TimeAxisEdge, FreqAxisEdge, AmplAxisEdge;
    std::int32_t ColumnDir = 1, RowDir = 1;
    bool CellSplit = false;
    // The view the box was computed for: its samples, rows (RowCount - 1) and display fractions.
    SampleIndex FirstVisible = 0, VisibleCount = 1;
    double Rows = 1, Low = 0, High = 1;
    int Left = 0, Right = 1;
    bool Valid = false;

    const TBoxPoint& Corner(int i) const { return BoxCorners[i & 7]; }
};

BoxState ComputeBox(const BoxInput& in);

// The point of the time edge at a sample (the view's first sample gives its start corner, the
// sample after the view its end corner).
TBoxPoint TimeToScreen3D(const BoxState& box, double Sample);

// The columns [Left, Right) that may be drawn and the outline y of each (index x - Left).
struct TColumnClip {
    int Left = 0, Right = 0;
    const std::int32_t* Tops = nullptr;
    int Top(int x) const { return Tops[x - Left]; }
};

// The value at (X, Y) along an axis edge (1 time, 2 frequency, 4 amplitude), from Min at its start
// corner to Max at its end; by y on a steep edge, by x on a flat one; Min when both ends coincide.
double EdgeValueAt(const BoxState& box, int Axis, int X, int Y, double Min, double Max);

// 0 none, 1 time axis, 2 frequency axis, 3 box interior (above the floor outline), 4 amplitude
// axis; the tests run in this order. clip.Left is the box's left margin.
int HitTestBox(const BoxState& box, int X, int Y, const TColumnClip& clip);

// The point of the back faces (the three that meet at the far corner, where the grid is drawn)
// under (X, Y), in data coordinates; false off the box's outline. Faces seen edge-on are passed
// over, so a level view from the front names the back wall.
bool BackFacePointAt(const BoxState& box, double X, double Y, double& Sample, double& Row, double& Fraction);

// ---- mesh edges ----
// Y[i] is the y at which the edge crosses from column X0 + i to the next; Y[Count] is the end's y.
struct TSurfaceEdge {
    std::int32_t X0 = 0, Y0 = 0;
    std::int32_t Count = 0;
    std::uint8_t Color0 = 0, Color1 = 0;
    std::vector<std::int32_t> Y;
};
// Steps the edge from (X0, Y0, C0) to (X1, Y1, C1); the ends are swapped to run left to right.
// Differences are taken in 64 bits, so ends far off the screen neither wrap nor overflow.
void InitEdge(TSurfaceEdge& e, std::int32_t X0, std::int32_t Y0, int C0, std::int32_t X1, std::int32_t Y1, int C1);

// Draws the edge with its colour index running from Color0 to Color1 (32.32 fixed point, so that
// an edge of 10^9 pixels still shades); the
// end point is excluded; pixels only where Left <= x < Right and 0 <= y < the column's outline.
// Work is bounded by the clipped pixels, not by the edge's height. put(x, y, colourIndex).
template <class Put> void DrawShadedEdge(const TSurfaceEdge& e, const TColumnClip& clip, Put&& put);

// The fill spans of a triangle (the mesh cell is split in two): per column the rows strictly
// between its upper and lower boundaries, limited to the clip's columns. span(x, top, bottom).
template <class Span> void TriangleSpans(TBoxPoint a, TBoxPoint b, TBoxPoint c, const TColumnClip& clip, Span&& span);

// Where (X, Y) lies in a cell given by four points in split order: triangles (P0, P1, P2) and
// (P3, P1, P2). Result 1 or 2 (the triangle hit, W the weights of its three points), 3 (a
// triangle without area, a line, hit within a pixel of it and located along its longer
// extent), 0 outside. Tri receives the triangle (1, 2).
int LocateInCell(int X, int Y, const TBoxPoint P[4], float W[3], int* Tri = nullptr);

// The squared distance from (X, Y) to a cell given as for LocateInCell (0 inside it), with the
// weights W of the cell's nearest point in triangle Tri (1: P0, P1, P2; 2: P3, P1, P2).
double CellDistance2(int X, int Y, const TBoxPoint P[4], float W[3], int* Tri = nullptr);

// The cell's four points in split order from (column, row) corners a = (prev, prev), b = (cur,
// prev), c = (prev, cur), d = (cur, cur); Index receives which of a..d each entry is.
void CellSplitOrder(bool CellSplit, const TBoxPoint& a, const TBoxPoint& b, const TBoxPoint& c, const TBoxPoint& d,
                    TBoxPoint P[4], int Index[4]);

// ---------------------------------------------------------------------------------------------
// Template bodies

namespace detail {
inline std::int64_t floorDiv64(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}
} // namespace detail

template <class Put> void DrawShadedEdge(const TSurfaceEdge& e, const TColumnClip& clip, Put&& put)
{
    if (e.Y.empty())
        return;
    const std::int64_t y0 = e.Y0, yEnd = e.Y[std::size_t(e.Count)];
    const std::int64_t dy = yEnd - y0;
    const std::int64_t c0 = std::int64_t(e.Color0) << 32;
    const int dir = dy < 0 ? -1 : 1;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    if (e.Count > 0 && ady <= e.Count) {
        // Flat: one or two pixels per column, the colour advancing once per column.
        const std::int64_t dc = ((std::int64_t(e.Color1) - e.Color0) << 32) / e.Count;
        const std::int64_t iFrom = std::max<std::int64_t>(0, std::int64_t(clip.Left) - e.X0);
        const std::int64_t iTo = std::min<std::int64_t>(e.Count - 1, std::int64_t(clip.Right) - 1 - e.X0);
        for (std::int64_t i = iFrom; i <= iTo; ++i) {
            const int x = int(e.X0 + i);
            const std::int64_t target = e.Y[std::size_t(i)];
            std::int64_t y = i == 0 ? y0 : e.Y[std::size_t(i) - 1];
            const int colour = int((c0 + i * dc) >> 32);
            const std::int64_t top = clip.Top(x);
            if (y != target)
                y += target > y ? 1 : -1;
            if (y >= 0 && y < top)
                put(x, int(y), colour);
            if (y != target) {
                y += target > y ? 1 : -1;
                if (y >= 0 && y < top)
                    put(x, int(y), colour);
            }
        }
        return;
    }
    if (ady == 0)
        return;
    // Steep (or vertical): every y of each column's run, the colour advancing per pixel.
    const std::int64_t dc = ((std::int64_t(e.Color1) - e.Color0) << 32) / ady;
    auto run = [&](int x, std::int64_t from, std::int64_t to) { // inclusive, along dir
        if (x < clip.Left || x >= clip.Right || (to - from) * dir < 0)
            return;
        const std::int64_t top = clip.Top(x);
        // Clip the run to [0, top) before walking it.
        std::int64_t lo = std::min(from, to), hi = std::max(from, to);
        lo = std::max<std::int64_t>(lo, 0);
        hi = std::min<std::int64_t>(hi, top - 1);
        if (lo > hi)
            return;
        const std::int64_t first = dir > 0 ? lo : hi, last = dir > 0 ? hi : lo;
        for (std::int64_t y = first;; y += dir) {
            const std::int64_t k = (y - y0) * dir; // pixels before this one along the edge
            put(x, int(y), int((c0 + k * dc) >> 32));
            if (y == last)
                break;
        }
    };
    if (e.Count == 0) {
        run(e.X0, y0, yEnd - dir);
        return;
    }
    const std::int64_t iFrom = std::max<std::int64_t>(0, std::int64_t(clip.Left) - e.X0);
    const std::int64_t iTo = std::min<std::int64_t>(e.Count, std::int64_t(clip.Right) - 1 - e.X0);
    for (std::int64_t i = iFrom; i <= iTo; ++i) {
        const std::int64_t from = i == 0 ? y0 : e.Y[std::size_t(i) - 1] + dir;
        const std::int64_t to = i == e.Count ? yEnd - dir : e.Y[std::size_t(i)];
        run(int(e.X0 + i), from, to);
    }
}

template <class Span> void TriangleSpans(TBoxPoint a, TBoxPoint b, TBoxPoint c, const TColumnClip& clip, Span&& span)
{
    // Sort by x; the long edge a-c bounds one side of every column, a-b and b-c the other.
    if (b.x < a.x)
        std::swap(a, b);
    if (c.x < b.x)
        std::swap(b, c);
    if (b.x < a.x)
        std::swap(a, b);
    if (c.x == a.x)
        return; // no area in any column
    // The y range an edge p-q covers in column x (p.x <= x <= q.x), from its crossings.
    auto range = [](const TBoxPoint& p, const TBoxPoint& q, std::int64_t x, std::int64_t& lo, std::int64_t& hi) {
        const std::int64_t n = q.x - p.x;
        const std::int64_t dy = std::int64_t(q.y) - p.y;
        if (n == 0) {
            lo = std::min(p.y, q.y);
            hi = std::max(p.y, q.y);
            return;
        }
        const std::int64_t i = x - p.x;
        const std::int64_t left = i == 0 ? p.y : p.y + detail::floorDiv64((2 * i - 1) * dy, 2 * n);
        const std::int64_t right = i == n ? q.y : p.y + detail::floorDiv64((2 * i + 1) * dy, 2 * n);
        lo = std::min(left, right);
        hi = std::max(left, right);
    };
    const std::int64_t xFrom = std::max<std::int64_t>(a.x, clip.Left);
    const std::int64_t xTo = std::min<std::int64_t>(c.x, std::int64_t(clip.Right) - 1);
    for (std::int64_t x = xFrom; x <= xTo; ++x) {
        std::int64_t lo1, hi1, lo2, hi2;
        range(a, c, x, lo1, hi1);
        if (x < b.x || (x == b.x && b.x == c.x))
            range(a, b, x, lo2, hi2);
        else
            range(b, c, x, lo2, hi2);
        std::int64_t top, bottom;
        if (lo1 + hi1 <= lo2 + hi2) {
            top = hi1 + 1;
            bottom = lo2 - 1;
        } else {
            top = hi2 + 1;
            bottom = lo1 - 1;
        }
        if (top <= bottom)
            span(int(x), top, bottom);
    }
}

} // namespace vx
