/*
 * Keeps a process-wide map from cursor numbers to cursors. get answers the six standard negative
 * numbers with Qt shapes before it looks in the map, so registering under those numbers does not
 * change what get returns. makeMonochromeCursor turns a picture into a cursor bitmap and mask.
 */
#include "platform/cursor_table.h"

#include <QBitmap>
#include <QPixmap>

#include <map>

namespace plat {

namespace {
std::map<int, QCursor>& table()
{
    static std::map<int, QCursor> t;
    return t;
}
} // namespace

void CursorTable::set(int number, const QCursor& cursor) { table()[number] = cursor; }

bool CursorTable::has(int number) { return table().count(number) != 0; }

QCursor CursorTable::get(int number)
{
    switch (number) {
    case crSizeNS:
        return QCursor(Qt::SizeVerCursor);
    case crSizeWE:
        return QCursor(Qt::SizeHorCursor);
    case crHSplit:
        return QCursor(Qt::SplitHCursor);
    case crVSplit:
        return QCursor(Qt::SplitVCursor);
    case crHandPoint:
        return QCursor(Qt::PointingHandCursor);
    case crSizeAll:
        return QCursor(Qt::SizeAllCursor);
    default:
        break;
    }
    auto it = table().find(number);
    // Any unregistered number, crDefault 0 among them, gives the arrow.
    return it == table().end() ? QCursor(Qt::ArrowCursor) : it->second;
}

void CursorTable::clear() { table().clear(); }

QCursor makeMonochromeCursor(const QImage& picture, QPoint hotSpot)
{
    // ARGB32 makes pixel() carry alpha whatever the source format.
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    QImage shape(img.size(), QImage::Format_MonoLSB);
    QImage mask(img.size(), QImage::Format_MonoLSB);
    shape.fill(0);
    mask.fill(0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb c = img.pixel(x, y);
            // The mask and shape bits stay 0, which makes the pixel transparent.
            if (qAlpha(c) < 128)
                continue;
            mask.setPixel(x, y, 1);
            // Opaque pixels darker than gray 128 turn black and the others white; for example,
            // gray 100 is black and gray 200 is white.
            if (qGray(c) < 128)
                shape.setPixel(x, y, 1); // 1 = black in a cursor bitmap
        }
    return QCursor(QBitmap::fromImage(shape), QBitmap::fromImage(mask), hotSpot.x(), hotSpot.y());
}

} // namespace plat
