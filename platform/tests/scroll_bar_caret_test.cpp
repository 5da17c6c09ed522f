// The scroll bar's platform model and the caret overlay, on real widgets.

#include "platform/caret.h"
#include "platform/scroll_bar.h"

#include <QtTest>

#include <vector>

// Each private slot runs as one test case on the same object.
class ScrollBarCaretTest : public QObject {
    Q_OBJECT
private slots:
    // LastPosition is max minus page size plus one: 99 - 10 + 1 = 90. SetPosition clamps 500 to
    // that. With a page size of 0 nothing is subtracted, so the last position is max, 99.
    void pageSizeLimitsTheLastPosition()
    {
        plat::ScrollBar sb;
        sb.SetMin(0);
        sb.SetMax(99);
        sb.SetPageSize(10);
        QCOMPARE(sb.LastPosition(), 90);
        sb.SetPosition(500);
        QCOMPARE(sb.Position(), 90);
        sb.SetPageSize(0);
        QCOMPARE(sb.LastPosition(), 99);
    }

    // Steps come from LargeChange and SmallChange, not from the page: PageDown 0→30, LineDown
    // 30→37, PageUp 37→7. Bottom goes to the last position, 1000 - 101 + 1 = 900.
    void scrollsByTheBarsOwnStepsThroughTheHandler()
    {
        plat::ScrollBar sb;
        sb.resize(200, 16);
        sb.SetMin(0);
        sb.SetMax(1000);
        sb.SetPageSize(101);
        sb.SetLargeChange(30); // differs from the page
        sb.SetSmallChange(7);
        std::vector<std::pair<plat::ScrollCode, int>> seen;
        // The handler gets the new position by reference before it is applied, so `seen` records
        // the target of each step.
        sb.OnScroll = [&](plat::ScrollCode code, int& pos) { seen.emplace_back(code, pos); };
        sb.Scroll(plat::ScrollCode::PageDown);
        QCOMPARE(sb.Position(), 30);
        sb.Scroll(plat::ScrollCode::LineDown);
        QCOMPARE(sb.Position(), 37);
        sb.Scroll(plat::ScrollCode::PageUp);
        QCOMPARE(sb.Position(), 7);
        sb.Scroll(plat::ScrollCode::Bottom);
        QCOMPARE(sb.Position(), 900);
        QCOMPARE(seen.front(), std::make_pair(plat::ScrollCode::PageDown, 30));
        QCOMPARE(seen.back(), std::make_pair(plat::ScrollCode::Bottom, 900));
        // The handler may change the position it is given.
        sb.OnScroll = [](plat::ScrollCode, int& pos) { pos = 123; };
        // LineUp from 900 would give 893, but the handler overwrites the position with 123 and
        // that value is kept.
        sb.Scroll(plat::ScrollCode::LineUp);
        QCOMPARE(sb.Position(), 123);
    }

    // A click in the track right of the thumb, which sits at 0, pages down by LargeChange (25),
    // not by the page size (101).
    void clickBesideTheThumbUsesLargeChange()
    {
        plat::ScrollBar sb;
        sb.resize(300, 16);
        sb.SetMax(1000);
        sb.SetPageSize(101);
        sb.SetLargeChange(25);
        sb.show();
        // Mouse events need a shown, exposed widget to be delivered.
        QVERIFY(QTest::qWaitForWindowExposed(&sb));
        int calls = 0;
        // Only PageDown codes are counted, so exactly one page step must result from the click.
        sb.OnScroll = [&](plat::ScrollCode code, int&) { calls += code == plat::ScrollCode::PageDown; };
        QTest::mouseClick(&sb, Qt::LeftButton, {}, QPoint(sb.width() - 40, sb.height() / 2));
        QCOMPARE(calls, 1);
        QCOMPARE(sb.Position(), 25);
    }

    // The caret is created with width 0 and reported as 1 pixel wide. On white it draws black at x
    // = 30 only, and x = 31 stays white.
    void caretInvertsAndHides()
    {
        QWidget w;
        w.resize(100, 50);
        w.setStyleSheet("background: white");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        plat::Caret::create(&w, 0, 20);
        QVERIFY(plat::Caret::exists());
        QVERIFY(!plat::Caret::visible()); // a new caret starts hidden
        QCOMPARE(plat::Caret::size(), QSize(1, 20));
        QVERIFY(plat::Caret::setPos(&w, 30, 10));
        QVERIFY(plat::Caret::show(&w));
        QVERIFY(plat::Caret::visible());
        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.pixelColor(30, 15), QColor(Qt::black)); // white inverted
        QCOMPARE(shot.pixelColor(31, 15), QColor(Qt::white));
        QVERIFY(plat::Caret::hide(&w));
        QVERIFY(!plat::Caret::visible());
        // A widget that does not own the caret cannot show it.
        QWidget other;
        // Show succeeds only for the widget the caret was created on.
        QVERIFY(!plat::Caret::show(&other));
        plat::Caret::destroy();
        QVERIFY(!plat::Caret::exists());
        // After destroy, no widget can show a caret until one is created again.
        QVERIFY(!plat::Caret::show(&w));
    }

    void caretGoesWithItsWidget()
    {
        // Deleting the owner widget must remove the caret. The later destroy then has no caret to
        // act on and must still be harmless.
        auto* w = new QWidget;
        plat::Caret::create(w, 2, 5);
        delete w;
        QVERIFY(!plat::Caret::exists());
        plat::Caret::destroy();
    }
};

QTEST_MAIN(ScrollBarCaretTest)
#include "scroll_bar_caret_test.moc"
