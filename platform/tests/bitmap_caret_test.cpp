// The bitmap caret on real widgets: the overlay inverts exactly the pixels where its shape is set,
// hides and shows with the caret's hide count, repaints the part the owner says changed, and
// gives way to a plain caret (there is one caret at a time).

#include "platform/caret.h"
#include "platform/mono_canvas.h"

#include <QPainter>
#include <QtTest>

namespace {

// A widget painting a fixed pattern that differs from pixel to pixel.
class Patterned : public QWidget {
public:
    Patterned()
    {
        resize(40, 30);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QImage pattern() const
    {
        QImage im(size(), QImage::Format_RGB32);
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                im.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
        return im;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, pattern());
    }
};

} // namespace

class BitmapCaretTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { plat::Caret::destroy(); }

    void invertsWhereTheShapeIsSetAndNowhereElse()
    {
        Patterned w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        plat::MonoBitmap shape(40, 30);
        plat::MonoCanvas c;
        c.select(&shape);
        c.moveTo(2, 25);
        c.lineTo(37, 4);
        c.setPixel(0, 0, true);
        plat::Caret::createBitmap(&w, &shape);
        QCOMPARE(plat::Caret::size(), QSize(40, 30));
        QVERIFY(plat::Caret::show(&w));
        const QImage seen = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage under = w.pattern();
        int inverted = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const QRgb a = seen.pixel(x, y) & 0xFFFFFF, b = under.pixel(x, y) & 0xFFFFFF;
                if (shape.isSet(x, y)) {
                    QCOMPARE(a, b ^ 0xFFFFFFu);
                    ++inverted;
                } else {
                    QCOMPARE(a, b);
                }
            }
        QVERIFY(inverted > 30);
    }

    void hiddenCaretShowsNothingAndChangedShapeIsShown()
    {
        Patterned w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        plat::MonoBitmap shape(40, 30);
        plat::Caret::createBitmap(&w, &shape);
        const QImage under = w.pattern();
        // A new caret starts hidden.
        shape.row(5)[5] = 0xFF;
        QCOMPARE(w.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(5, 5), under.pixel(5, 5));
        QVERIFY(plat::Caret::show(&w));
        shape.row(7)[9] = 0xFF;
        plat::Caret::shapeChanged(&w, QRect(9, 7, 1, 1));
        const QImage seen = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(seen.pixel(9, 7) & 0xFFFFFF, (under.pixel(9, 7) ^ 0xFFFFFF) & 0xFFFFFF);
        QVERIFY(plat::Caret::hide(&w));
        QCOMPARE(w.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(9, 7), under.pixel(9, 7));
    }

    void aPlainCaretReplacesTheBitmapCaret()
    {
        Patterned w;
        plat::MonoBitmap shape(40, 30);
        plat::Caret::createBitmap(&w, &shape);
        QCOMPARE(plat::Caret::bitmap(), &shape);
        plat::Caret::create(&w, 2, 10);
        QCOMPARE(plat::Caret::bitmap(), nullptr);
        QCOMPARE(plat::Caret::size(), QSize(2, 10));
        // A shape its owner drops is never read again.
        plat::Caret::createBitmap(&w, &shape);
        plat::Caret::forgetBitmap(&shape);
        QCOMPARE(plat::Caret::bitmap(), nullptr);
        QVERIFY(plat::Caret::show(&w));
        w.grab(); // paints without touching the shape
    }
};

QTEST_MAIN(BitmapCaretTest)
#include "bitmap_caret_test.moc"
