// The plot control's mouse hooks with real events: the exact shift sets with held buttons, the
// double-click press, move coalescing, and a line on the presented image.

#include "platform/cursor_clip.h"
#include "platform/cursor_table.h"
#include "platform/pointer.h"
#include "plot/xy_graph.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace vx;

namespace {

// One record per hook call: the kind letter, the shift set that MouseShift() gave during that
// call, and the widget position the hook received.
struct Call {
    char kind; // 'D', 'M', 'U'
    TShiftState shift;
    int x, y;
};

// Overrides the three mouse hooks so they only append to `calls`, and exposes a flag that the
// tests flip to switch move coalescing on and off.
class RecordingGraph : public TxyGraph {
public:
    using TxyGraph::TxyGraph;
    std::vector<Call> calls;
    bool coalesce = false;

protected:
    // The flag is read as the tests set it. With true, moves are expected to wait in a posted
    // event instead of reaching MouseMove at once.
    bool CoalesceMoves() const override { return coalesce; }
    void MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) override
    {
        // MouseShift() is read inside the hook, so the record holds the set the base built for
        // this event (held buttons, keys and, for a double-click press, ssDouble), not the Qt
        // arguments.
        calls.push_back({'D', MouseShift(), X, Y});
    }
    void MouseMove(Qt::KeyboardModifiers, int X, int Y) override { calls.push_back({'M', MouseShift(), X, Y}); }
    void MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) override
    {
        calls.push_back({'U', MouseShift(), X, Y});
    }
};

// `button` is the button that changed and `buttons` is the set held after the event, as Qt reports
// them. sendEvent delivers at once, so without coalescing the hook has run before send returns.
void send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers keys)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, keys);
    QApplication::sendEvent(w, &e);
}

} // namespace

class XyGraphMouseTest : public QObject {
    Q_OBJECT
private slots:
    void shiftStateHoldsKeysAndButtons_data();
    void shiftStateHoldsKeysAndButtons();
    void doubleClickPressIsToldApart();
    void coalescedMovesKeepOnlyTheNewestBeforeAPress();
    void movesAreDirectWithoutCoalescing();
    void frontLineIsErasedByTheNextFlip();
    void standardCursorsAndPointerService();
};

// Each row gives the event, its changed button, the held set and the keys. For example, the
// release row has Left changed, nothing held and Ctrl down, and expects only ssCtrl, because a
// released button leaves the set.
void XyGraphMouseTest::shiftStateHoldsKeysAndButtons_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("keys");
    QTest::addColumn<uint>("expected");
    using Q = QEvent;
    QTest::newRow("left press") << int(Q::MouseButtonPress) << int(Qt::LeftButton) << int(Qt::LeftButton)
                                << int(Qt::NoModifier) << uint(ssLeft);
    QTest::newRow("ctrl+shift+left") << int(Q::MouseButtonPress) << int(Qt::LeftButton) << int(Qt::LeftButton)
                                     << int(Qt::ControlModifier | Qt::ShiftModifier) << uint(ssLeft | ssCtrl | ssShift);
    QTest::newRow("right while left held")
        << int(Q::MouseButtonPress) << int(Qt::RightButton) << int(Qt::LeftButton | Qt::RightButton)
        << int(Qt::AltModifier) << uint(ssLeft | ssRight | ssAlt);
    QTest::newRow("move with right held")
        << int(Q::MouseMove) << int(Qt::NoButton) << int(Qt::RightButton) << int(Qt::NoModifier) << uint(ssRight);
    QTest::newRow("release drops its button") << int(Q::MouseButtonRelease) << int(Qt::LeftButton) << int(Qt::NoButton)
                                              << int(Qt::ControlModifier) << uint(ssCtrl);
}

void XyGraphMouseTest::shiftStateHoldsKeysAndButtons()
{
    QFETCH(int, type);
    QFETCH(int, button);
    QFETCH(int, buttons);
    QFETCH(int, keys);
    QFETCH(uint, expected);
    // A parentless, shown control; sendEvent needs no exposure wait.
    RecordingGraph g(nullptr);
    g.resize(200, 150);
    g.show();
    send(&g, QEvent::Type(type), {20, 30}, Qt::MouseButton(button), Qt::MouseButtons(buttons),
         Qt::KeyboardModifiers(keys));
    // Each press, move or release must reach exactly one hook.
    QCOMPARE(g.calls.size(), std::size_t(1));
    QCOMPARE(g.calls[0].shift, expected);
    QCOMPARE(g.calls[0].x, 20);
}

// Qt's own sequence for a double click is press, release, then MouseButtonDblClick. The third
// event must come through as a press ('D') that keeps ssLeft and adds ssDouble.
void XyGraphMouseTest::doubleClickPressIsToldApart()
{
    RecordingGraph g(nullptr);
    g.resize(200, 150);
    g.show();
    send(&g, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    send(&g, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    send(&g, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCOMPARE(g.calls.size(), std::size_t(3));
    QCOMPARE(g.calls[0].shift, TShiftState(ssLeft));
    QCOMPARE(g.calls[2].kind, 'D');
    QCOMPARE(g.calls[2].shift, TShiftState(ssLeft | ssDouble));
}

// Four moves with the right button held are all held back. A release then forces the newest (x =
// 40, shift ssRight) out before the 'U', so the hooks never see a move after the release that
// followed it.
void XyGraphMouseTest::coalescedMovesKeepOnlyTheNewestBeforeAPress()
{
    RecordingGraph g(nullptr);
    g.resize(200, 150);
    g.show();
    g.coalesce = true;
    for (int x = 10; x <= 40; x += 10)
        send(&g, QEvent::MouseMove, {x, 7}, Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QVERIFY(g.calls.empty()); // waiting in the posted event
    // A release arrives first: the newest move is handled before it, never after it.
    send(&g, QEvent::MouseButtonRelease, {41, 7}, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(g.calls.size(), std::size_t(2));
    QCOMPARE(g.calls[0].kind, 'M');
    QCOMPARE(g.calls[0].x, 40);
    QCOMPARE(g.calls[0].shift, TShiftState(ssRight));
    QCOMPARE(g.calls[1].kind, 'U');
    // The posted event finds nothing left to do.
    QCoreApplication::sendPostedEvents(&g);
    QCOMPARE(g.calls.size(), std::size_t(2));
    // Later moves come from the posted event, the newest only.
    send(&g, QEvent::MouseMove, {50, 8}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    send(&g, QEvent::MouseMove, {60, 9}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Of the two queued moves (50, 8) and (60, 9), only the newest comes out.
    QCoreApplication::sendPostedEvents(&g);
    QCOMPARE(g.calls.size(), std::size_t(3));
    QCOMPARE(g.calls[2].x, 60);
    QCOMPARE(g.calls[2].y, 9);
}

void XyGraphMouseTest::movesAreDirectWithoutCoalescing()
{
    RecordingGraph g(nullptr);
    g.resize(200, 150);
    g.show();
    send(&g, QEvent::MouseMove, {10, 7}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    send(&g, QEvent::MouseMove, {20, 7}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(g.calls.size(), std::size_t(2));
}

// The line is drawn on the front image only; the back surface stays white. A later Flip copies the
// back surface over the front and so erases the line.
void XyGraphMouseTest::frontLineIsErasedByTheNextFlip()
{
    RecordingGraph g(nullptr);
    g.resize(120, 80);
    g.show();
    g.Initialize();
    g.backSurface()->image().fill(Qt::white);
    g.Flip();
    g.drawFrontLine({10, 20}, {30, 20}, Qt::red);
    const QImage& front = g.frontImage();
    QCOMPARE(front.pixelColor(10, 20), QColor(Qt::red));
    QCOMPARE(front.pixelColor(29, 20), QColor(Qt::red));
    // The segment runs from 10 to 30 with the end point excluded, so columns 10..29 are red and
    // column 30 is not.
    QCOMPARE(front.pixelColor(30, 20), QColor(Qt::white)); // end point excluded
    QCOMPARE(g.backSurface()->image().pixelColor(15, 20), QColor(Qt::white));
    // A line running off the image is cut, not written past it.
    g.drawFrontLine({100, 70}, {500, 300}, Qt::red);
    g.Flip();
    QCOMPARE(g.frontImage().pixelColor(15, 20), QColor(Qt::white));
}

// The standard cursor ids map to the matching Qt shapes; the pointer and clip services come after.
void XyGraphMouseTest::standardCursorsAndPointerService()
{
    QCOMPARE(plat::CursorTable::get(plat::crSizeNS).shape(), Qt::SizeVerCursor);
    QCOMPARE(plat::CursorTable::get(plat::crSizeWE).shape(), Qt::SizeHorCursor);
    QCOMPARE(plat::CursorTable::get(plat::crHSplit).shape(), Qt::SplitHCursor);
    QCOMPARE(plat::CursorTable::get(plat::crVSplit).shape(), Qt::SplitVCursor);
    QCOMPARE(plat::CursorTable::get(plat::crHandPoint).shape(), Qt::PointingHandCursor);
    QCOMPARE(plat::CursorTable::get(plat::crSizeAll).shape(), Qt::SizeAllCursor);

    // The screen's pointer where it cannot be moved keeps the position it was put at.
    plat::Pointer& screen = plat::Pointer::current();
    screen.setPos({123, 45});
    QCOMPARE(screen.pos(), QPoint(123, 45));

    // A clip moves an installed pointer back inside.
    plat::RecordingPointer pointer;
    plat::ScopedPointer scope(&pointer);
    pointer.setPos({500, 500});
    plat::CursorClip::clip(QRect(10, 10, 20, 5));
    // QRect(10, 10, 20, 5) covers x 10..29 and y 10..14, so the pointer at (500, 500) is clamped
    // to its bottom-right pixel (29, 14).
    QCOMPARE(pointer.pos(), QPoint(29, 14));
    plat::CursorClip::release();
    // While `scope` is alive the recording pointer stays current, even after the clip is released.
    QCOMPARE(&plat::Pointer::current(), static_cast<plat::Pointer*>(&pointer));
}

QTEST_MAIN(XyGraphMouseTest)
#include "xy_graph_mouse_test.moc"
