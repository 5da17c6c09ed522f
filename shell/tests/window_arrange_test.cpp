// The Window menu's arrangements on real MDI windows: the tile toggle with its saved bounds and
// three states, cascade and minimize all, maximize, and the order of restoring.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/wait_dialog.h"
#include "shell/main_form.h"
#include "shell/start_up.h"

#include <QAction>
#include <QStyle>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace vx;
using namespace vxtest;

namespace {

struct Fixture : MainFormFixture {
    QList<TestSourceForm*> windows;

    Fixture()
    {
        // The factory is set before createShown so that every window opened afterwards is a
        // TestSourceForm; open() casts the active child to that type and fails on anything else.
        form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new TestSourceForm(doc); };
        createShown();
    }
    // Opens n windows at distinct small bounds.
    void open(int n)
    {
        // Each file opened becomes the active child, which is how the new window is found and
        // appended to windows in opening order.
        for (int i = 0; i < n; ++i) {
            const QString path = folder.path() + QStringLiteral("My wave records/w%1.wav").arg(i);
            WriteWave(path, Ramp(4000));
            form->OpenFileDirect(path);
            QCoreApplication::processEvents();
            auto* w = dynamic_cast<TestSourceForm*>(form->MdiArea()->activeChild());
            QVERIFY(w);
            // Distinct bounds let a later restore be told apart from the tiled layout; for
            // example, i = 2 gives x 80, y 60, width 320, height 210.
            w->setGeometry(20 + 30 * i, 10 + 25 * i, 300 + 10 * i, 200 + 5 * i);
            windows.append(w);
        }
        QCoreApplication::processEvents();
    }
    void run(const char* action) { form->Action(action)->trigger(); }
    // The tests read this tag as the tiling state: -1 when not tiled, 0 when tiled from normal
    // windows, and 1 when tiled from a maximized window, so that untiling can maximize again.
    int tileTag() const { return form->CommandTag("ButTileHor"); }
    bool tileDown() const { return form->CommandChecked("ButTileHor"); }
    bool maximizeDown() const { return form->CommandChecked("ButMaximize"); }
    // The viewport rect is in its own coordinates, which are the coordinates the child geometries
    // are compared in.
    QRect viewport() const { return form->MdiArea()->viewport()->rect(); }
};

// Full-width strips one above the other covering the area, in the order given.
void verifyOneAboveTheOther(const QList<TestSourceForm*>& ws, const QRect& area)
{
    // Each strip must begin where the previous one ended. Since QRect::bottom() is top + height -
    // 1, a closing top of bottom + 1 proves there is no gap or overlap: a 600-high area from 0
    // with strips of 200 gives tops 0, 200 and 400, ending at 600 = 599 + 1.
    int top = area.top();
    for (TestSourceForm* w : ws) {
        QVERIFY(!w->isMinimized() && !w->isMaximized());
        QCOMPARE(w->geometry().left(), area.left());
        QCOMPARE(w->geometry().width(), area.width());
        QCOMPARE(w->geometry().top(), top);
        top += w->geometry().height();
    }
    QCOMPARE(top, area.bottom() + 1);
}

} // namespace

class WindowArrangeTest : public QObject {
    Q_OBJECT
private slots:
    void tileToggleFromNormalWindows();
    void tileToggleFromAMaximizedWindow();
    void movingWhileTiledEndsTheTiling();
    void allMinimizedThenCascadeOrMinimizeAll();
    void allMinimizedThenTileTwiceMakesNoEmptyWindows();
    void maximizeToggles();
    void tileSideBySide();
    void cascadeGivesUsefulSizes_data();
    void cascadeGivesUsefulSizes();
    void theWindowsUnderTheWaitOfAnOpeningArePainted();
};

// The minimized window is left out of the tiling and stays minimized through both toggles, while
// the other windows get their exact earlier bounds back.
void WindowArrangeTest::tileToggleFromNormalWindows()
{
    Fixture f;
    f.open(4);
    f.windows[1]->minimizeWindow();
    QList<QRect> before;
    for (TestSourceForm* w : f.windows)
        before.append(w->geometry());
    QCOMPARE(f.tileTag(), -1);
    f.run("ActWindowTileHorizontal");
    QCOMPARE(f.tileTag(), 0);
    QVERIFY(f.tileDown());
    verifyOneAboveTheOther({f.windows[0], f.windows[2], f.windows[3]}, f.viewport());
    QVERIFY(f.windows[1]->isMinimized());
    f.run("ActWindowTileHorizontal");
    QCOMPARE(f.tileTag(), -1);
    QVERIFY(!f.tileDown());
    for (int i : {0, 2, 3})
        QCOMPARE(f.windows[i]->geometry(), before[i]);
    QVERIFY(f.windows[1]->isMinimized());
}

void WindowArrangeTest::tileToggleFromAMaximizedWindow()
{
    Fixture f;
    f.open(3);
    f.run("ActWindowMaximize");
    QVERIFY(f.windows[2]->isMaximized());
    QVERIFY(f.maximizeDown());
    f.run("ActWindowTileHorizontal");
    // Tag 1 remembers that a window was maximized, so the second toggle maximizes the active child
    // again instead of restoring bounds.
    QCOMPARE(f.tileTag(), 1);
    QVERIFY(f.tileDown());
    QVERIFY(!f.maximizeDown());
    verifyOneAboveTheOther(f.windows, f.viewport());
    f.run("ActWindowTileHorizontal");
    QVERIFY(f.form->MdiArea()->activeChild()->isMaximized());
    QVERIFY(f.maximizeDown());
    QVERIFY(!f.tileDown());
    QCOMPARE(f.tileTag(), -1);
}

void WindowArrangeTest::movingWhileTiledEndsTheTiling()
{
    Fixture f;
    f.open(2);
    f.run("ActWindowTileHorizontal");
    QCOMPARE(f.tileTag(), 0);
    // Any move of a tiled window drops the tag to -1 at once, so the old saved bounds are no
    // longer what untiling restores.
    f.windows[0]->move(f.windows[0]->pos() + QPoint(7, 3));
    QCOMPARE(f.tileTag(), -1);
    QVERIFY(!f.tileDown());
    const QRect moved = f.windows[0]->geometry();
    f.run("ActWindowTileHorizontal"); // tiles again, saving the new bounds
    QCOMPARE(f.tileTag(), 0);
    f.run("ActWindowTileHorizontal");
    // Untiling returns to the bounds after the move, not to the ones from before the first tiling.
    QCOMPARE(f.windows[0]->geometry(), moved);
}

void WindowArrangeTest::allMinimizedThenCascadeOrMinimizeAll()
{
    Fixture f;
    f.open(3);
    f.run("ActWindowMinimizeAll");
    for (TestSourceForm* w : f.windows)
        QVERIFY(w->isMinimized());
    // A second minimize-all must not restore the windows before minimizing them again.
    f.run("ActWindowMinimizeAll"); // stays minimized, nothing restored first
    for (TestSourceForm* w : f.windows)
        QVERIFY(w->isMinimized());
    f.run("ActWindowCascade");
    for (TestSourceForm* w : f.windows)
        QVERIFY(!w->isMinimized() && !w->isMaximized());
    // Cascade leaves every window normal, so the Maximize button comes up.
    QVERIFY(!f.maximizeDown());
}

void WindowArrangeTest::allMinimizedThenTileTwiceMakesNoEmptyWindows()
{
    Fixture f;
    f.open(3);
    f.run("ActWindowMinimizeAll");
    f.run("ActWindowTileHorizontal");
    QCOMPARE(f.tileTag(), 0);
    verifyOneAboveTheOther(f.windows, f.viewport());
    QList<QRect> tiled;
    for (TestSourceForm* w : f.windows)
        tiled.append(w->geometry());
    // No bounds were saved from minimized windows: nothing to put back, nothing shrinks to 0x0.
    f.run("ActWindowTileHorizontal");
    QCOMPARE(f.tileTag(), -1);
    // The second toggle ends the tiling but moves nothing, because no bounds were saved.
    for (int i = 0; i < f.windows.size(); ++i)
        QCOMPARE(f.windows[i]->geometry(), tiled[i]);
}

void WindowArrangeTest::maximizeToggles()
{
    Fixture f;
    f.open(2);
    f.run("ActWindowMaximize");
    QVERIFY(f.windows[1]->isMaximized());
    QVERIFY(f.maximizeDown());
    f.run("ActWindowMaximize");
    QVERIFY(!f.windows[1]->isMaximized());
    QVERIFY(!f.maximizeDown());
    // All minimized: maximize restores them first and maximizes the active one.
    f.run("ActWindowMinimizeAll");
    // Maximize restores the minimized windows before maximizing the active one.
    f.run("ActWindowMaximize");
    QVERIFY(!f.windows[0]->isMinimized());
    QVERIFY(f.form->MdiArea()->activeChild()->isMaximized());
}

void WindowArrangeTest::tileSideBySide()
{
    Fixture f;
    f.open(3);
    f.run("ActWindowTileVertical");
    const QRect area = f.viewport();
    int left = area.left();
    for (TestSourceForm* w : f.windows) {
        QCOMPARE(w->geometry().left(), left);
        QCOMPARE(w->geometry().top(), area.top());
        QCOMPARE(w->geometry().height(), area.height());
        left += w->geometry().width();
    }
    // The columns must meet edge to edge and end exactly at the right edge, just as the strips do
    // in the horizontal check.
    QCOMPARE(left, area.right() + 1);
}

void WindowArrangeTest::cascadeGivesUsefulSizes_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("maximizedFirst");
    QTest::newRow("wide area, three windows") << QSize(1700, 1040) << 3 << false;
    QTest::newRow("from a maximized window") << QSize(1200, 800) << 3 << true;
    // Fourteen windows in a 900x700 frame run out of diagonal steps, so some windows must share a
    // corner.
    QTest::newRow("more windows than steps fit") << QSize(900, 700) << 14 << false;
}

// Each window gets two thirds of the area, steps apart in the order they were active, the active
// one on top, and none leaves the area.
void WindowArrangeTest::cascadeGivesUsefulSizes()
{
    QFETCH(QSize, frame);
    QFETCH(int, count);
    QFETCH(bool, maximizedFirst);
    Fixture f;
    f.form->resize(frame);
    QCoreApplication::processEvents();
    f.open(count);
    // The second window is made active so the test can check that cascade keeps the activation on
    // a window other than the newest.
    TestSourceForm* active = f.windows[1];
    f.form->MdiArea()->setActiveSubWindow(active);
    if (maximizedFirst)
        f.run("ActWindowMaximize");
    f.run("ActWindowCascade");
    QCoreApplication::processEvents();

    const QRect area = f.viewport();
    // The size uses integer two-thirds of the viewport; a viewport of 900x600 gives 600x400 for
    // every window.
    const QSize size(area.width() * 2 / 3, area.height() * 2 / 3);
    QSet<QPoint> corners;
    for (TestSourceForm* w : f.windows) {
        QVERIFY(!w->isMaximized() && !w->isMinimized());
        QCOMPARE(w->size(), size);
        QVERIFY2(area.contains(w->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 outside the area")
                                                              .arg(w->x())
                                                              .arg(w->y())
                                                              .arg(w->width())
                                                              .arg(w->height())));
        corners.insert(w->pos());
    }
    // Windows share a place only once the steps ran out of room.
    const int step = f.windows[0]->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, f.windows[0]);
    // Corners step diagonally by one title bar height until either the spare width or the spare
    // height runs out. For example, a spare width of 300, a spare height of 200 and a step of 20
    // give min(300, 200) / 20 + 1 = 11 places, so 14 windows show 11 distinct corners.
    const int places = std::min(area.width() - size.width(), area.height() - size.height()) / step + 1;
    QCOMPARE(int(corners.size()), std::min(count, places));
    QCOMPARE(f.form->MdiArea()->activeChild(), active);
    // childAt returns the deepest widget at the point, which may be a child of the window, so a
    // descendant of the active window also counts as it being on top.
    QWidget* top = f.form->MdiArea()->viewport()->childAt(active->geometry().center());
    QVERIFY(top == active || active->isAncestorOf(top));
    QVERIFY(!f.maximizeDown());
}

// While a file is read, the windows under the wait box (two tiled ones here) still paint what
// the open dialog and the box uncover; afterwards the new window shows.
void WindowArrangeTest::theWindowsUnderTheWaitOfAnOpeningArePainted()
{
    Fixture f;
    f.open(2);
    f.run("ActWindowTileHorizontal");
    // The headless wait windows replace the real wait box while the scoped object keeps them
    // installed, so the test can see when a wait is executed.
    auto waits = std::make_shared<plat::HeadlessWaitWindows>();
    std::vector<bool> drawing; // main window, then each tiled window, at the wait
    plat::ScopedWaitWindows installed(waits);
    const QString path = f.folder.path() + QStringLiteral("My wave records/big.wav");
    WriteWave(path, Ramp(40000));
    // The scan holds at its first block until the wait is up: a scan that ended first would
    // need no wait, however short the file.
    std::atomic<bool> waitShown{false};
    // The snapshot is taken at the moment the wait box runs, which is when the windows under it
    // would stop painting if their updates were disabled.
    waits->onExec = [&](plat::HeadlessWaitWindow&) {
        drawing = {f.form->updatesEnabled(), f.windows[0]->updatesEnabled(), f.windows[1]->updatesEnabled()};
        waitShown = true;
    };
    auto* doc = new tFileSpeechEdit(path.toStdString());
    // The hook holds the scan until the wait has been shown. The one-minute limit keeps the test
    // from hanging if the wait never appears; waitShown is atomic because it is written in onExec
    // and read in this hook.
    doc->ScannerBlockHook = [&waitShown] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!waitShown.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    f.form->OpenSpeechFile(doc);
    // The hook is cleared after the open because it captures a local by reference.
    doc->ScannerBlockHook = nullptr;
    QCOMPARE(waits->executed(), 1);
    QCOMPARE(drawing, (std::vector<bool>{true, true, true}));
    QVERIFY(f.form->updatesEnabled());
    auto* opened = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    // The active child must be a new window, not one of the two tiled ones.
    QVERIFY(opened && !f.windows.contains(opened));
    QVERIFY(opened->isVisible() && opened->updatesEnabled());
}

QTEST_MAIN(WindowArrangeTest)
#include "window_arrange_test.moc"
