#pragma once
// The screen's table of numbered cursors, which a program fills at start-up from its own
// cursor pictures, and a helper that turns a monochrome picture into a cursor.

#include <QCursor>
#include <QImage>
#include <QPoint>

namespace plat {

// The screen's standard cursors, under the negative numbers the cursor table answers for them
// beside the program's own positive ones.
enum StandardCursor : int {
    crDefault = 0,
    crSizeNS = -7,
    crSizeWE = -9,
    crHSplit = -14,
    crVSplit = -15,
    crHandPoint = -21,
    crSizeAll = -22,
};

class CursorTable {
public:
    static void set(int number, const QCursor& cursor);
    static bool has(int number);
    // The cursor under that number: a standard one for the numbers above, otherwise the
    // registered picture; the arrow when none is registered.
    static QCursor get(int number);
    static void clear();
};

// A cursor from a picture in which black and white pixels are drawn and every other pixel
// (any with alpha below 128) is transparent.
QCursor makeMonochromeCursor(const QImage& picture, QPoint hotSpot);

} // namespace plat
