/*
 * Maps a three-axis data box (sample position, row and amplitude) onto a screen rectangle as a
 * rotated box, and answers questions about that picture. ComputeBox rotates a unit cube by azimuth
 * and elevation and rescales it to fill the rectangle. It stores the combined data-to-screen map
 * as a double TProjection, along with the eight projected corners and the edges that carry the
 * axes; corner numbers use bit 0 for sample, bit 1 for row and bit 2 for amplitude.
 * TimeToScreen3D, EdgeValueAt, HitTestBox and BackFacePointAt read a BoxState built this way.
 * InitEdge, CellSplitOrder, LocateInCell and CellDistance2 work on screen points of one grid cell:
 * they step a line across pixel columns and split a quad into two triangles with interpolation
 * weights.
 */
#include "editor/box_projection.h"

#include <cmath>

namespace vx {

namespace {

std::int32_t nearestInt(double v)
{
    // NaN is the only value not equal to itself, and it becomes 0.
    if (!(v == v))
        return 0;
    // Clamping to ±1e9 keeps the value inside int32 before conversion. nearbyint rounds in the
    // current mode, which by default sends halves to even, so 2.5 gives 2.
    return std::int32_t(std::nearbyint(std::clamp(v, -1.0e9, 1.0e9)));
}

} // namespace

Mat4 Mat4Identity()
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1;
    return r;
}

// Points are row vectors multiplied on the left (see TransformPoint3), so a*b applies a first,
// then b.
Mat4 Mat4Multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

Mat4 Mat4RotationX(float angle)
{
    Mat4 r = Mat4Identity();
    // In row-vector form, y' = c*y - s*z and z' = s*y + c*z; x and the translation row keep their
    // identity values.
    const float c = std::cos(angle), s = std::sin(angle);
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Mat4 Mat4RotationZ(float angle)
{
    Mat4 r = Mat4Identity();
    // x' = c*x - s*y and y' = s*x + c*y; z and the translation row keep their identity values.
    const float c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Vec3 TransformPoint3(const Vec3& v, const Mat4& m)
{
    Vec3 p;
    // Treats v as a row vector with w = 1: row 3 adds the translation, and the fourth column is
    // never read, so there is no perspective divide.
    p.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    p.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    p.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    return p;
}

void ProjectPoint(const TProjection& p, std::int32_t& X, std::int32_t& Y, double Sample, double Row, double Fraction)
{
    // Only columns 0 and 1 are used, giving screen x and y, each rounded to the nearest pixel.
    X = nearestInt(Sample * p.m[0][0] + Row * p.m[1][0] + Fraction * p.m[2][0] + p.m[3][0]);
    Y = nearestInt(Sample * p.m[0][1] + Row * p.m[1][1] + Fraction * p.m[2][1] + p.m[3][1]);
}

BoxState ComputeBox(const BoxInput& in)
{
    BoxState b;
    // Rotation: azimuth about the amplitude axis (amplitude mirrored), then the elevation.
    Mat4 mz = Mat4RotationZ(-in.Azimuth);
    // Setting z' = -z mirrors amplitude. Row 2 then has no x or y part, which later keeps the
    // amplitude axis vertical on screen.
    mz.m[2][2] = -1;
    // Turns by π/2 minus the elevation, so an elevation of π/2 makes this step the identity.
    const Mat4 mx = Mat4RotationX(float(1.570796326794896558 - double(in.Elevation)));
    Mat4 mr = Mat4Multiply(mz, mx);

    Vec3 cube[8];
    float lo[3] = {1e8f, 1e8f, 1e8f}, hi[3] = {-1e8f, -1e8f, -1e8f};
    int far = 0;
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i is x, bit 1 is y and bit 2 is z, the same numbering that BoxCorners uses.
        cube[i] = TransformPoint3({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)}, mr);
        const float v[3] = {cube[i].x, cube[i].y, cube[i].z};
        // Compared before hi[2] is updated, so far ends as the corner with the largest rotated z;
        // ties keep the lower index.
        if (v[2] > hi[2])
            far = i;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    b.FarCorner = std::uint8_t(far);

    // The rotated cube fills the unit cube, then the box on the screen.
    Mat4 mn = Mat4Identity();
    for (int k = 0; k < 3; ++k) {
        const float range = hi[k] - lo[k];
        // A flat range keeps scale 1 instead of dividing by zero.
        const float scale = range > 0 ? 1 / range : 1;
        mn.m[k][k] = scale;
        // Each coordinate maps lo to 0 and hi to 1: x' = (x - lo) * scale.
        mn.m[3][k] = -lo[k] * scale;
    }
    mr = Mat4Multiply(mr, mn);
    Mat4 ms = Mat4Identity();
    // x goes from 0..1 to Left..Right and y from 0..1 to Bottom..Top; z stays in 0..1 and is not
    // used on screen.
    ms.m[0][0] = float(in.Right - in.Left);
    ms.m[3][0] = float(in.Left);
    ms.m[1][1] = float(in.Top - in.Bottom);
    ms.m[3][1] = float(in.Bottom);
    mr = Mat4Multiply(mr, ms);

    // Data to the unit cube, composed in double (see TProjection).
    const double vc = double(std::max<SampleIndex>(in.VisibleCount, 1));
    // The last row maps to 1: RowCount 5 divides by 4, and RowCount 0, 1 or 2 all divide by 1.
    const double rows = double(std::max(in.RowCount - 1, 1));
    // An empty amplitude range is treated as 1 wide, which is why High is stored as Low + span.
    const double span = in.High - in.Low != 0 ? in.High - in.Low : 1;
    TProjection& p = b.Projection;
    // Each data axis is divided by its extent before the rotation, and row 3 gathers the offsets:
    // FirstVisible and Low move to 0, while rows already start at 0.
    for (int j = 0; j < 2; ++j) {
        p.m[0][j] = mr.m[0][j] / vc;
        p.m[1][j] = mr.m[1][j] / rows;
        p.m[2][j] = mr.m[2][j] / span;
        p.m[3][j] = -double(in.FirstVisible) / vc * mr.m[0][j] - in.Low / span * mr.m[2][j] + mr.m[3][j];
    }
    b.FirstVisible = in.FirstVisible;
    b.VisibleCount = SampleIndex(vc);
    b.Rows = rows;
    b.Low = in.Low;
    b.High = in.Low + span;
    b.Left = in.Left;
    b.Right = in.Right;

    TBoxPoint* c = b.BoxCorners;
    const double fv = double(in.FirstVisible);
    // c[0] is the data origin (FirstVisible, row 0, Low); c[1], c[2] and c[4] step one full extent
    // along sample, row and amplitude.
    ProjectPoint(p, c[0].x, c[0].y, fv, 0, in.Low);
    ProjectPoint(p, c[1].x, c[1].y, fv + vc, 0, in.Low);
    ProjectPoint(p, c[2].x, c[2].y, fv, rows, in.Low);
    ProjectPoint(p, c[4].x, c[4].y, fv, 0, in.High);
    // The map is affine, so the fourth floor corner completes the parallelogram: c[3] = c[1] +
    // c[2] - c[0].
    c[3] = {c[1].x + c[2].x - c[0].x, c[1].y + c[2].y - c[0].y};
    // The amplitude coefficient of screen x is zero, so c[4].x equals c[0].x exactly. The upper
    // corners are therefore the floor corners shifted in y by the same d.
    const std::int32_t d = c[4].y - c[0].y;
    for (int i : {1, 2, 3})
        c[i + 4] = {c[i].x, c[i].y + d};

    // The edges that carry the axes, seen from the front corner.
    const int q = far, L = in.Left;
    auto x = [&](int i) { return c[i & 7].x; };
    auto y = [&](int i) { return c[i & 7].y; };
    // The front corner is either q ^ 3, across the floor diagonal from the far corner, or q ^ 4,
    // at the far corner's other amplitude level. The one lower on screen (larger y) is taken, q ^
    // 3 on ties.
    int f = q ^ 3;
    if (y(q ^ 3) < y(q ^ 4))
        f = q ^ 4;
    b.FrontCorner = std::uint8_t(f);
    b.FloorNeighbour = std::uint8_t(f ^ 1);

    BoxAxisEdge& t = b.TimeAxisEdge;
    // The sample edge runs from f to f | 1. Its side corner moves to f ^ 1 when that corner's x is
    // not the rectangle's Left.
    t.EndCorner = std::uint8_t(f | 1);
    t.BaseCorner = std::uint8_t(f);
    t.SideCorner = std::uint8_t(f);
    if (x(f ^ 1) != L) {
        t.SideCorner = std::uint8_t(f ^ 1);
        // FloorNeighbour ends as f ^ 2 when that corner is off the Left x; otherwise it is f ^ 1.
        b.FloorNeighbour = std::uint8_t(f ^ 1);
    }
    t.Flags = 0;
    // Bit 1 is set when the side's signed x span is at most the y difference from f ^ 1 to f. Bit
    // 2 then depends on which of f ^ 2 and f ^ 1 lies further right.
    if (x(t.SideCorner) - x(t.SideCorner ^ 1) <= y(f) - y(f ^ 1)) {
        t.Flags |= 1;
        if (x(f ^ 2) >= x(f ^ 1))
            t.Flags |= 2;
    }

    BoxAxisEdge& fr = b.FreqAxisEdge;
    // The row edge is built the same way along bit 2 of the corner number, with the opposite test
    // for flag bit 2.
    fr.EndCorner = std::uint8_t(f | 2);
    fr.BaseCorner = std::uint8_t(f);
    fr.SideCorner = std::uint8_t(f);
    if (x(f ^ 2) != L) {
        fr.SideCorner = std::uint8_t(f ^ 2);
        b.FloorNeighbour = std::uint8_t(f ^ 2);
    }
    fr.Flags = 0;
    if (x(fr.SideCorner) - x(fr.SideCorner ^ 2) <= y(f) - y(f ^ 2)) {
        fr.Flags |= 1;
        if (x(f ^ 2) < x(f ^ 1))
            fr.Flags |= 2;
    }

    BoxAxisEdge& a = b.AmplAxisEdge;
    // The amplitude edge stands on f ^ 2 when f ^ 1 is off the Left x, else on f ^ 1, and has both
    // flag bits set.
    a.SideCorner = std::uint8_t(x(f ^ 1) != L ? f ^ 2 : f ^ 1);
    a.BaseCorner = a.SideCorner;
    a.EndCorner = std::uint8_t(a.SideCorner | 4);
    a.Flags = 3;

    // RowDir and ColumnDir are -1 when the far corner lies at the high end of rows or samples,
    // else 1.
    b.RowDir = (q & 2) ? -1 : 1;
    b.ColumnDir = (q & 1) ? -1 : 1;
    // True when exactly one of two things holds: the far corner's two floor bits are equal (corner
    // 0 or 3), or f is on the upper amplitude level. CellSplitOrder uses it to pick a quad's
    // diagonal.
    b.CellSplit = (((q & 3) == 0) || ((q & 3) == 3)) != ((f & 4) != 0);
    b.Valid = true;
    return b;
}

TBoxPoint TimeToScreen3D(const BoxState& box, double Sample)
{
    // Not clamped, so samples outside the visible range extrapolate. Example: FirstVisible 100,
    // VisibleCount 50 and Sample 125 give u = 0.5, the edge's midpoint.
    const double u = (Sample - double(box.FirstVisible)) / double(std::max<SampleIndex>(box.VisibleCount, 1));
    const TBoxPoint& s = box.Corner(box.TimeAxisEdge.EndCorner ^ 1);
    const TBoxPoint& e = box.Corner(box.TimeAxisEdge.EndCorner);
    return {nearestInt((1 - u) * s.x + u * e.x), nearestInt((1 - u) * s.y + u * e.y)};
}

double EdgeValueAt(const BoxState& box, int Axis, int X, int Y, double Min, double Max)
{
    // Axis 1 picks the sample edge and 2 the row edge; any other value picks the amplitude edge,
    // each with its matching corner bit.
    const BoxAxisEdge& e = Axis == 1 ? box.TimeAxisEdge : Axis == 2 ? box.FreqAxisEdge : box.AmplAxisEdge;
    const int bit = Axis == 1 ? 1 : Axis == 2 ? 2 : 4;
    const TBoxPoint& E = box.Corner(e.EndCorner);
    const TBoxPoint& S = box.Corner(e.EndCorner ^ bit);
    const bool steep = e.Steep();
    // Steep edges are measured along screen y and others along x; a zero-length edge returns Min.
    const double d = steep ? double(E.y) - S.y : double(E.x) - S.x;
    if (d == 0)
        return Min;
    const double u = ((steep ? double(Y) - S.y : double(X) - S.x)) / d;
    // Not clamped. Example: S.x 10, E.x 110 and X 60 give u = 0.5, halfway between Min and Max.
    return Min + u * (Max - Min);
}

int HitTestBox(const BoxState& box, int X, int Y, const TColumnClip& clip)
{
    auto x = [&](int i) { return box.Corner(i).x; };
    auto y = [&](int i) { return box.Corner(i).y; };
    const BoxAxisEdge &A = box.AmplAxisEdge, &T = box.TimeAxisEdge, &F = box.FreqAxisEdge;
    // The tests run in order and the first match wins. 4 means left of the clip and between the
    // amplitude edge's two screen y values.
    if (X < clip.Left && y(A.BaseCorner) >= Y && Y >= y(A.BaseCorner ^ 4))
        return 4;
    // 3 means inside the clip's columns, not right of corner A.BaseCorner ^ 3, and above
    // clip.Top(X).
    if (X >= clip.Left && X <= x(A.BaseCorner ^ 3) && X < clip.Right && Y < clip.Top(X))
        return 3;
    auto onEdge = [&](const BoxAxisEdge& e, int bit) {
        if (e.Steep()) {
            // For a steep edge, Y must lie between the edge's end y values in either order. A side
            // test on x then picks the strip left of the side corner or right of its partner.
            if (!(y(e.BaseCorner) >= Y && Y >= y(e.BaseCorner ^ bit)) &&
                !(y(e.BaseCorner) <= Y && Y <= y(e.BaseCorner ^ bit)))
                return false;
            return e.StripLeft() ? X <= x(e.SideCorner) : X >= x(e.SideCorner ^ bit);
        }
        // A flat edge tests only that X lies between the side corner and its partner.
        const int a = x(e.SideCorner), b = x(e.SideCorner ^ bit);
        return std::min(a, b) <= X && X <= std::max(a, b);
    };
    if (onEdge(T, 1))
        return 1;
    if (onEdge(F, 2))
        return 2;
    return 0;
}

bool BackFacePointAt(const BoxState& box, double X, double Y, double& Sample, double& Row, double& Fraction)
{
    // A box that ComputeBox has not filled yields no point.
    if (!box.Valid)
        return false;
    const TProjection& p = box.Projection;
    const double lo[3] = {double(box.FirstVisible), 0, box.Low};
    const double size[3] = {double(box.VisibleCount), box.Rows, box.High - box.Low};
    // Faces are tried in axis order 0, 1, 2, and the first one containing the point wins.
    const int q = box.FarCorner;
    for (int k = 0; k < 3; ++k) {
        // The face through the far corner across coordinate k; i and j span it.
        const int i = k == 0 ? 1 : 0, j = k == 2 ? 1 : 2;
        // The fixed coordinate is on the far corner's side: lo[k] + size[k] when the far corner
        // has bit k set, else lo[k].
        const double c = lo[k] + (((q >> k) & 1) ? size[k] : 0);
        // Screen vectors of the face's two sides and of its corner at (lo[i], lo[j]).
        const double ux = p.m[i][0] * size[i], uy = p.m[i][1] * size[i];
        const double vx = p.m[j][0] * size[j], vy = p.m[j][1] * size[j];
        const double ox = lo[i] * p.m[i][0] + lo[j] * p.m[j][0] + c * p.m[k][0] + p.m[3][0];
        const double oy = lo[i] * p.m[i][1] + lo[j] * p.m[j][1] + c * p.m[k][1] + p.m[3][1];
        // Solves o + u*U + v*V = (X, Y) by Cramer's rule, where u and v run over 0..1 across the
        // face.
        const double det = ux * vy - uy * vx;
        // The negated test also skips a NaN determinant.
        if (!(std::abs(det) >= 1)) // seen edge-on: less than a pixel of area
            continue;
        const double dx = X - ox, dy = Y - oy;
        const double u = (dx * vy - dy * vx) / det, v = (ux * dy - uy * dx) / det;
        // Half a pixel of slack along each side for the rounded outline.
        const double su = 0.5 / std::max(std::hypot(ux, uy), 1.0), sv = 0.5 / std::max(std::hypot(vx, vy), 1.0);
        if (u < -su || u > 1 + su || v < -sv || v > 1 + sv)
            continue;
        double out[3];
        out[k] = c;
        // Points inside the slack are clamped onto the face.
        out[i] = lo[i] + std::clamp(u, 0.0, 1.0) * size[i];
        out[j] = lo[j] + std::clamp(v, 0.0, 1.0) * size[j];
        Sample = out[0];
        Row = out[1];
        Fraction = out[2];
        return true;
    }
    return false;
}

void InitEdge(TSurfaceEdge& e, std::int32_t X0, std::int32_t Y0, int C0, std::int32_t X1, std::int32_t Y1, int C1)
{
    // Endpoints are ordered by increasing x, with the colours swapped along, so Count is never
    // negative.
    if (X1 < X0) {
        std::swap(X0, X1);
        std::swap(Y0, Y1);
        std::swap(C0, C1);
    }
    e.X0 = X0;
    e.Y0 = Y0;
    e.Color0 = std::uint8_t(std::clamp(C0, 0, 255));
    e.Color1 = std::uint8_t(std::clamp(C1, 0, 255));
    const std::int64_t n = std::int64_t(X1) - X0;
    e.Count = std::int32_t(n);
    // One value per pixel column from X0 to X1, n + 1 entries. A vertical edge (n = 0) holds only
    // Y1 and skips the division.
    e.Y.resize(std::size_t(n) + 1);
    e.Y[std::size_t(n)] = Y1;
    const std::int64_t dy = std::int64_t(Y1) - Y0;
    // Y[i] = floor(Y0 + (i + 1/2) * dy / n), exactly.
    for (std::int64_t i = 0; i < n; ++i)
        e.Y[std::size_t(i)] = std::int32_t(Y0 + detail::floorDiv64((2 * i + 1) * dy, 2 * n));
}

void CellSplitOrder(bool CellSplit, const TBoxPoint& a, const TBoxPoint& b, const TBoxPoint& c, const TBoxPoint& d,
                    TBoxPoint P[4], int Index[4])
{
    // P[1] and P[2] are shared by both triangles ({P0, P1, P2} and {P3, P1, P2} in LocateInCell),
    // so they form the diagonal. Index says which of a, b, c, d (0 to 3) each P came from.
    if (CellSplit) { // diagonal b-c
        P[0] = a, P[1] = b, P[2] = c, P[3] = d;
        Index[0] = 0, Index[1] = 1, Index[2] = 2, Index[3] = 3;
    } else { // diagonal a-d
        P[0] = b, P[1] = a, P[2] = d, P[3] = c;
        Index[0] = 1, Index[1] = 0, Index[2] = 3, Index[3] = 2;
    }
}

namespace {

// Along the longer extent of a triangle without area: the weights of its two extreme points.
int edgeWeights(int X, int Y, const TBoxPoint t[3], float W[3])
{
    const int xs = std::max({t[0].x, t[1].x, t[2].x}) - std::min({t[0].x, t[1].x, t[2].x});
    const int ys = std::max({t[0].y, t[1].y, t[2].y}) - std::min({t[0].y, t[1].y, t[2].y});
    // Measures along x or y, whichever spread is larger; x on a tie.
    const bool byX = xs >= ys;
    auto key = [&](const TBoxPoint& p) { return byX ? p.x : p.y; };
    int lo = 0, hi = 0;
    for (int i = 1; i < 3; ++i) {
        // lo and hi are the first points with the smallest and the largest key.
        if (key(t[i]) < key(t[lo]))
            lo = i;
        if (key(t[i]) > key(t[hi]))
            hi = i;
    }
    W[0] = W[1] = W[2] = 0;
    const int len = key(t[hi]) - key(t[lo]);
    // All three points share one key value, so the first point takes full weight and it still
    // counts as a hit.
    if (len == 0) {
        W[lo] = 1;
        return 3;
    }
    // Only the line itself, as drawn, not the whole box around a slanted one.
    const double ex = double(t[hi].x) - t[lo].x, ey = double(t[hi].y) - t[lo].y;
    // off is the distance to the line through lo and hi times its length, so comparing it with the
    // length accepts points within one pixel of that line.
    const double off = std::abs(ex * (double(Y) - t[lo].y) - ey * (double(X) - t[lo].x));
    if (off > std::hypot(ex, ey))
        return 0;
    // The position along the key axis, clamped to the segment. A key from 10 to 20 with X at 15
    // gives s = 0.5, weights 0.5 and 0.5.
    const float s = float(std::clamp((byX ? X : Y) - key(t[lo]), 0, len)) / float(len);
    W[lo] += 1 - s;
    W[hi] += s;
    // 3 marks a hit on a triangle without area; 0 marks a miss.
    return 3;
}

bool sameSide(int X, int Y, const TBoxPoint& p, const TBoxPoint& q, const TBoxPoint& r)
{
    // For a vertical edge, the signs of the x offsets of (X, Y) and r are compared; a zero offset
    // counts as the same side.
    if (p.x == q.x) // a vertical edge compares x
        return (X - p.x) * std::int64_t(r.x - p.x) >= 0;
    const std::int64_t ex = q.x - p.x, ey = q.y - p.y;
    // 64-bit cross products keep large coordinates from overflowing. A point on the line passes,
    // and so does any point when r lies on it.
    const std::int64_t s1 = ex * (std::int64_t(Y) - p.y) - ey * (std::int64_t(X) - p.x);
    const std::int64_t s2 = ex * (std::int64_t(r.y) - p.y) - ey * (std::int64_t(r.x) - p.x);
    return (s1 >= 0 && s2 >= 0) || (s1 <= 0 && s2 <= 0);
}

int locateInTriangle(int X, int Y, const TBoxPoint t[3], float W[3])
{
    // A quick reject outside the triangle's bounding box.
    if (X < std::min({t[0].x, t[1].x, t[2].x}) || X > std::max({t[0].x, t[1].x, t[2].x}) ||
        Y < std::min({t[0].y, t[1].y, t[2].y}) || Y > std::max({t[0].y, t[1].y, t[2].y}))
        return 0;
    auto area = [](const TBoxPoint& a, const TBoxPoint& b, float px, float py) {
        return (float(b.x) - float(a.x)) * (py - float(a.y)) - (float(b.y) - float(a.y)) * (px - float(a.x));
    };
    const float A = area(t[0], t[1], float(t[2].x), float(t[2].y));
    // A zero area goes to edgeWeights, which returns 0 or 3.
    if (A == 0)
        return edgeWeights(X, Y, t, W);
    // All three edges are tested, and the boundary counts as inside.
    if (!sameSide(X, Y, t[0], t[1], t[2]) || !sameSide(X, Y, t[1], t[2], t[0]) || !sameSide(X, Y, t[2], t[0], t[1]))
        return 0;
    // Weights are sub-areas over the whole area, so at t[0], W[0] = 1. W[2] is the remainder, so
    // the three sum to 1.
    W[0] = area(t[1], t[2], float(X), float(Y)) / A;
    W[1] = area(t[2], t[0], float(X), float(Y)) / A;
    W[2] = 1 - W[0] - W[1];
    return 1;
}

// The nearest point of a triangle to (X, Y): squared distance and weights.
double triangleDistance2(int X, int Y, const TBoxPoint t[3], float W[3])
{
    float inside[3];
    // Only 1 counts as inside here. A triangle without area is measured by its edges below, and
    // the weights from edgeWeights are dropped.
    if (locateInTriangle(X, Y, t, inside) == 1) {
        std::copy(inside, inside + 3, W);
        return 0;
    }
    double best = -1;
    for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3;
        const double ex = double(t[b].x) - t[a].x, ey = double(t[b].y) - t[a].y, len2 = ex * ex + ey * ey;
        // Projects onto edge a–b, clamped to the segment; a zero-length edge uses its start point.
        double s = len2 > 0 ? ((X - t[a].x) * ex + (Y - t[a].y) * ey) / len2 : 0;
        s = std::clamp(s, 0.0, 1.0);
        const double px = t[a].x + s * ex - X, py = t[a].y + s * ey - Y, d = px * px + py * py;
        // The nearest edge wins, the first one on ties, and its two endpoints share the weight.
        if (best < 0 || d < best) {
            best = d;
            W[0] = W[1] = W[2] = 0;
            W[a] = float(1 - s);
            W[b] = float(s);
        }
    }
    return best;
}

} // namespace

double CellDistance2(int X, int Y, const TBoxPoint P[4], float W[3], int* Tri)
{
    const TBoxPoint first[3] = {P[0], P[1], P[2]}, second[3] = {P[3], P[1], P[2]};
    float w2[3];
    const double d1 = triangleDistance2(X, Y, first, W), d2 = triangleDistance2(X, Y, second, w2);
    // Tri is 2 only when the second triangle is strictly nearer, so ties go to the first. Weights
    // for the second refer to P[3], P[1], P[2] in that order.
    if (Tri)
        *Tri = d2 < d1 ? 2 : 1;
    if (d2 < d1) {
        std::copy(w2, w2 + 3, W);
        return d2;
    }
    return d1;
}

int LocateInCell(int X, int Y, const TBoxPoint P[4], float W[3], int* Tri)
{
    const TBoxPoint first[3] = {P[0], P[1], P[2]};
    // The first triangle is tried first, so a point on the shared diagonal belongs to it.
    if (const int r = locateInTriangle(X, Y, first, W)) {
        if (Tri)
            *Tri = 1;
        return r;
    }
    const TBoxPoint second[3] = {P[3], P[1], P[2]};
    if (const int r = locateInTriangle(X, Y, second, W)) {
        if (Tri)
            *Tri = 2;
        // Inside the second triangle gives 2; a hit on a triangle without area stays 3, and Tri
        // tells which one.
        return r == 1 ? 2 : r;
    }
    return 0;
}

} // namespace vx
