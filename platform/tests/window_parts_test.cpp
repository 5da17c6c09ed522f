// MDI protocol, status panels, the vetoable tab strip and scripted message boxes on real widgets.

#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/status_panels.h"
#include "platform/tab_set.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QtTest>

#include <string>
#include <vector>

namespace {

// Activation, deactivation, close-request and destruction of all children in order, as the name
// plus +, -, ? or " destroyed"; cleared by init before each test.
std::vector<std::string> journal;
std::vector<std::string> commandJournal; // name and m(inimize), x (maximize) or r(estore)

// MDI child that logs every hook the area calls into the shared journals, so tests can check their
// order.
class LoggingChild : public plat::MdiChild {
public:
    explicit LoggingChild(std::string name) : name_(std::move(name)) { setWindowTitle(QString::fromStdString(name_)); }
    // Calls finishDestroying while the object is still a LoggingChild; the "destroyed" entries the
    // tests expect come from this class's destroying override.
    ~LoggingChild() override { finishDestroying(); }
    // What closeRequested answers; false makes close() fail and keeps the child.
    bool allowClose = true;
    // Freed with this one, as an owner frees its windows; activated in its place on its close.
    QPointer<LoggingChild> owned;
    // Returned by activateOnClose; null leaves the choice to the area.
    QPointer<LoggingChild> opener;
    std::vector<plat::SysCommand> commands;
    // States passed with the most recent system command.
    Qt::WindowStates lastStateBefore;

protected:
    void activated() override { journal.push_back(name_ + "+"); }
    void deactivated() override { journal.push_back(name_ + "-"); }
    bool closeRequested() override
    {
        journal.push_back(name_ + "?");
        return allowClose;
    }
    void destroying() override
    {
        journal.push_back(name_ + " destroyed");
        // QPointer reads null once owned is freed, and deleting null does nothing, so an already
        // freed child is not deleted again.
        delete owned.data();
    }
    plat::MdiChild* activateOnClose() const override { return opener.data(); }
    void sysCommand(plat::SysCommand command, Qt::WindowStates before) override
    {
        commands.push_back(command);
        lastStateBefore = before;
        // One letter per command: m for Minimize, x for Maximize, r for anything else.
        commandJournal.push_back(name_ + (command == plat::SysCommand::Minimize   ? "m"
                                          : command == plat::SysCommand::Maximize ? "x"
                                                                                  : "r"));
    }

private:
    std::string name_;
};

class HintTabs : public plat::TabSet {
public:
    using plat::TabSet::TabSet;
    QString lastHint;
    QString asked;
    // Public access to the protected hook, to call it at a chosen point.
    bool hintAt(const QPoint& pos) { return tabHint(pos, lastHint); }

protected:
    bool tabHint(const QPoint& pos, QString& hint) override
    {
        const int index = tabAt(pos);
        // A point outside every tab gives no hint.
        if (index < 0)
            return false;
        hint = QStringLiteral("hint %1").arg(index);
        // Records the hint so the tooltip path, which does not hand it back, can be checked.
        asked = hint;
        return true;
    }
};

// Runs pending deferred deletions, so a closed child is really destroyed before the checks that
// follow.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

class WindowPartsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test slot, so the journals start empty.
    void init()
    {
        journal.clear();
        commandJournal.clear();
    }

    void minimizeAllAndRestoreAllGoFromTheLastChild()
    {
        plat::MdiArea area;
        area.resize(600, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto* a = new LoggingChild("A");
        auto* b = new LoggingChild("B");
        auto* c = new LoggingChild("C");
        for (LoggingChild* child : {a, b, c})
            area.addChild(child);
        // A maximized child makes minimizeAll and restoreAll handle that state too.
        b->maximizeWindow();
        QVERIFY(!area.allMinimized());
        commandJournal.clear();
        area.minimizeAll();
        // Commands go from the last added child to the first.
        QCOMPARE(commandJournal, (std::vector<std::string>{"Cm", "Bm", "Am"}));
        QVERIFY(area.allMinimized());
        commandJournal.clear();
        area.restoreAll();
        QCOMPARE(commandJournal, (std::vector<std::string>{"Cr", "Br", "Ar"}));
        // All in the normal state, the once maximized one too.
        for (LoggingChild* child : {a, b, c})
            QVERIFY(!child->isMinimized() && !child->isMaximized());
    }

    void tilingCoversTheAreaWithTheShownChildren()
    {
        plat::MdiArea area;
        // Odd sizes make halving round down, e.g. a viewport height of 2k+1 gives the first child
        // k rows and the last one the remaining k+1.
        area.resize(601, 401);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto* a = new LoggingChild("A");
        auto* b = new LoggingChild("B");
        auto* c = new LoggingChild("C");
        for (LoggingChild* child : {a, b, c})
            area.addChild(child);
        // The minimized child is left out of tiling and stays minimized; the maximized one is
        // brought back to normal and tiled.
        b->minimizeWindow();
        c->maximizeWindow();
        const QRect r = area.viewport()->rect();
        area.tileOneAboveTheOther();
        QVERIFY(b->isMinimized());
        QVERIFY(!c->isMaximized());
        QCOMPARE(a->geometry(), QRect(r.left(), r.top(), r.width(), r.height() / 2));
        QCOMPARE(c->geometry().bottom(), r.bottom());
        QCOMPARE(c->geometry().top(), a->geometry().bottom() + 1);
        area.tileSideBySide();
        QCOMPARE(a->geometry(), QRect(r.left(), r.top(), r.width() / 2, r.height()));
        QCOMPARE(c->geometry().right(), r.right());
        QCOMPARE(c->geometry().left(), a->geometry().right() + 1);
    }

    void activationDeactivatesTheOldChildFirst()
    {
        plat::MdiArea area;
        area.resize(600, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto* a = new LoggingChild("A");
        auto* b = new LoggingChild("B");
        area.addChild(a);
        QCOMPARE(area.activeChild(), a);
        area.addChild(b);
        QCOMPARE(area.activeChild(), b);
        // A was activated on its add, deactivated before B was activated, and B is deactivated
        // before A again; children() stays in creation order.
        area.setActiveSubWindow(a);
        QCOMPARE(area.activeChild(), a);
        const std::vector<std::string> expected{"A+", "A-", "B+", "B-", "A+"};
        QCOMPARE(journal, expected);
        QCOMPARE(area.children(), (QList<plat::MdiChild*>{a, b}));
    }

    void refusedCloseKeepsTheWindowAcceptedCloseDestroysBeforeTheNextActivation()
    {
        plat::MdiArea area;
        area.resize(600, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto* a = new LoggingChild("A");
        auto* b = new LoggingChild("B");
        area.addChild(a);
        area.addChild(b);
        journal.clear();

        b->allowClose = false;
        // A refused close leaves the child alive and active; only the close request is logged.
        QVERIFY(!b->close());
        flushDeletes();
        QCOMPARE(area.activeChild(), b);
        QCOMPARE(journal, (std::vector<std::string>{"B?"}));

        journal.clear();
        b->allowClose = true;
        QPointer<LoggingChild> watch(b);
        QVERIFY(b->close());
        flushDeletes();
        // The accepted close destroys b once deferred deletions run.
        QVERIFY(watch.isNull());
        QCOMPARE(area.activeChild(), a);
        // The closed child's own destruction is its deactivation; no second one from the area.
        QCOMPARE(journal, (std::vector<std::string>{"B?", "B destroyed", "A+"}));
        QCOMPARE(area.children(), (QList<plat::MdiChild*>{a}));
    }

    // The area activates the next child in creation order when the active one goes; freeing an
    // owner whose owned child is active and maximized names the owner itself, half destroyed.
    void aChildWhoseDestructionBeganIsNeitherActivatedNorDeactivated()
    {
        plat::MdiArea area;
        area.resize(600, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto* owner = new LoggingChild("A");
        auto* other = new LoggingChild("B");
        auto* owned = new LoggingChild("C");
        owner->owned = owned;
        for (LoggingChild* child : {owner, other, owned})
            area.addChild(child);
        owned->maximizeWindow();
        journal.clear();
        // Deleting the owner frees owned from its destroying hook; neither the owner nor the
        // maximized owned child gets an activation or deactivation entry, and B is activated.
        delete owner;
        flushDeletes();
        QCOMPARE(journal, (std::vector<std::string>{"A destroyed", "C destroyed", "B+"}));
        QCOMPARE(area.activeChild(), other);
    }

    // A closing active child hands the activation to its opener, else to the child active before
    // it, never along the creation order; a closing child that is not active changes nothing.
    void closingHandsTheActivationBack()
    {
        plat::MdiArea area;
        area.resize(600, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto* a = new LoggingChild("A");
        auto* b = new LoggingChild("B");
        auto* c = new LoggingChild("C");
        auto* d = new LoggingChild("D");
        for (LoggingChild* child : {a, b, c, d})
            area.addChild(child);
        // d's opener gets the activation when d closes, although a was active just before d.
        d->opener = b;
        area.setActiveSubWindow(a);
        area.setActiveSubWindow(d);
        journal.clear();
        QVERIFY(d->close());
        flushDeletes();
        QCOMPARE(journal, (std::vector<std::string>{"D?", "D destroyed", "B+"}));
        area.setActiveSubWindow(a);
        // c has no opener, so the activation goes back to a, active before c, not to a neighbour
        // in creation order.
        area.setActiveSubWindow(c);
        journal.clear();
        QVERIFY(c->close());
        flushDeletes();
        QCOMPARE(journal, (std::vector<std::string>{"C?", "C destroyed", "A+"}));
        journal.clear();
        // b is not active, so closing it activates nothing and a stays active.
        QVERIFY(b->close());
        flushDeletes();
        QCOMPARE(journal, (std::vector<std::string>{"B?", "B destroyed"}));
        QCOMPARE(area.activeChild(), a);
    }

    void systemCommandsAreAnnouncedWithTheStateBefore()
    {
        plat::MdiArea area;
        area.resize(600, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto* a = new LoggingChild("A");
        a->setWidget(new QWidget);
        // The client size is the inner widget's size, here an odd 301 by 207.
        a->setClientSize(QSize(301, 207));
        area.addChild(a);
        QCOMPARE(a->widget()->size(), QSize(301, 207));
        a->maximizeWindow();
        QVERIFY(a->isMaximized());
        a->minimizeWindow();
        QVERIFY(a->isMinimized());
        // Minimizing from maximized passes the maximized state as the state before.
        QVERIFY(a->lastStateBefore & Qt::WindowMaximized);
        // A change the window makes itself (title-bar buttons) is announced after the fact.
        a->showNormal();
        const std::vector<plat::SysCommand> expected{plat::SysCommand::Maximize, plat::SysCommand::Minimize,
                                                     plat::SysCommand::Restore};
        QCOMPARE(a->commands, expected);
        QVERIFY(a->lastStateBefore & Qt::WindowMinimized);

        // Restoring a window minimized from maximized brings it back maximized.
        a->maximizeWindow();
        a->minimizeWindow();
        // restoreWindow brings a window minimized from maximized back to maximized.
        a->restoreWindow();
        QVERIFY(a->isMaximized());
    }

    void statusPanelsHaveFixedWidthsAndTheLastReachesTheEdge()
    {
        plat::StatusPanels bar;
        bar.resize(400, 28);
        // addPanel returns the new panel's index; without a width a panel gets 50 pixels, as the
        // second rect shows.
        QCOMPARE(bar.addPanel(124, Qt::AlignHCenter), 0);
        QCOMPARE(bar.addPanel(), 1);
        QCOMPARE(bar.addPanel(), 2);
        QCOMPARE(bar.panelRect(0), QRect(0, 0, 124, 28));
        QCOMPARE(bar.panelRect(1), QRect(124, 0, 50, 28));
        // The last panel runs to the edge: 400 - 174 = 226.
        QCOMPARE(bar.panelRect(2), QRect(174, 0, 226, 28));
        bar.setPanelText(0, QStringLiteral("0.00 с"));
        QCOMPARE(bar.panelText(0), QStringLiteral("0.00 с"));
        QCOMPARE(bar.panelAlignment(0), Qt::Alignment(Qt::AlignHCenter));
        // An index with no panel reads as empty text.
        QCOMPARE(bar.panelText(7), QString());
        // A child keeps the position it was given.
        QWidget child(&bar);
        child.setGeometry(127, 2, 80, 20);
        bar.resize(500, 28);
        // The bar leaves its own children where they are on resize.
        QCOMPARE(child.geometry(), QRect(127, 2, 80, 20));
        bar.Tag = 0x0102;
        // Tag is a plain integer, so 0x0102 >> 8 gives 1.
        QCOMPARE(bar.Tag >> 8, 1);
    }

    // A panel widens for a text that does not fit, keeps that width for shorter texts (no jumping
    // with a read-out) and narrows only when fitted; a wider font refits the panels.
    void statusPanelWidensForItsTextAndNarrowsWhenFitted()
    {
        plat::StatusPanels bar;
        QFont font = bar.font();
        font.setPixelSize(17);
        bar.setFont(font);
        bar.resize(600, 28);
        bar.addPanel(124, Qt::AlignHCenter);
        bar.addPanel();
        bar.addPanel();
        // Counts each change of the panel layout.
        QSignalSpy moved(&bar, &plat::StatusPanels::panelsResized);
        auto room = [&](int i) { return bar.panelRect(i).width() - 8; }; // bevel and insets off
        auto advance = [&](int i) { return bar.fontMetrics().horizontalAdvance(bar.panelText(i)); };

        bar.setPanelText(0, QStringLiteral("0.00 s"));
        // A text that fits leaves the width at 124 and emits nothing.
        QCOMPARE(bar.panelWidth(0), 124);
        QCOMPARE(moved.count(), 0);

        const QString position = QStringLiteral("T= 12.34; A= -124.73; F= 3.21");
        bar.setPanelText(0, position);
        QVERIFY2(advance(0) <= room(0), qPrintable(QStringLiteral("%1 > %2").arg(advance(0)).arg(room(0))));
        // A text too long widens the panel to exactly widthFor that text, emitting once, and the
        // next panel moves along.
        QCOMPARE(bar.panelWidth(0), bar.widthFor(position));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(bar.panelRect(1).left(), bar.panelWidth(0));
        const int wide = bar.panelWidth(0);

        bar.setPanelText(0, QStringLiteral("mouse out"));
        // A shorter text keeps the wide panel; fitPanel shrinks it back to its least width, 124,
        // and emits again.
        QCOMPARE(bar.panelWidth(0), wide);
        bar.fitPanel(0);
        QCOMPARE(bar.panelWidth(0), 124);
        QCOMPARE(moved.count(), 2);

        // A middle panel too; the last one reaches to the edge anyway.
        bar.setPanelText(1, QStringLiteral("a longer text than fifty pixels"));
        QVERIFY(advance(1) <= room(1));
        bar.setPanelText(2, QString(200, QLatin1Char('x')));
        // With 200 characters of text, the last panel still ends on the bar's last pixel.
        QCOMPARE(bar.panelRect(2).right(), bar.width() - 1);

        // A wider font: the panels are fitted to their texts again.
        bar.setPanelText(0, QStringLiteral("12.93..20.20 s"));
        font.setPixelSize(34);
        bar.setFont(font);
        // After the font doubles to 34 pixels, panels 0 and 1 have been refitted so their texts
        // fit again.
        QVERIFY(advance(0) <= room(0));
        QVERIFY(advance(1) <= room(1));
        // The least width is the one the panel was made with, or given since.
        bar.setPanelWidth(0, 600);
        // Setting a width makes it the new least width.
        QCOMPARE(bar.panelWidth(0), 600);
    }

    void tabChangeCanBeRefusedBeforeItHappens()
    {
        plat::TabSet tabs;
        for (const char* name : {"one", "two", "three"})
            tabs.addTab(QString::fromLatin1(name));
        tabs.resize(300, 24);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        std::vector<int> asked;
        bool allow = false;
        // OnChange is asked with the new index before any change, and decides through allowChange.
        tabs.OnChange = [&](int newTab, bool& allowChange) {
            asked.push_back(newTab);
            allowChange = allow;
        };
        int changed = 0;
        connect(&tabs, &QTabBar::currentChanged, [&](int) { ++changed; });

        // A refused click leaves tab 0 current, setTabIndex returns false, and currentChanged
        // never fires.
        QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
        QCOMPARE(tabs.tabIndex(), 0);
        QVERIFY(!tabs.setTabIndex(1));
        QCOMPARE(changed, 0);

        allow = true;
        QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
        QCOMPARE(tabs.tabIndex(), 2);
        QVERIFY(tabs.setTabIndex(1));
        // Setting the current index again is no change: the handler is not asked and the call
        // succeeds.
        QVERIFY(tabs.setTabIndex(1)); // no change, not asked
        // Asked for the refused click, the refused set, the allowed click and the allowed set, in
        // that order.
        QCOMPARE(asked, (std::vector<int>{2, 1, 2, 1}));
        QCOMPARE(changed, 2);
    }

    // A strip lower than Qt's tabs: the tabs shrink to it, so the whole text is inside them.
    void tabsFitALowStrip()
    {
        plat::TabSet tabs;
        for (const char* name : {"Spectrogram", "Harmonic part (H)"})
            tabs.addTab(QString::fromLatin1(name));
        tabs.resize(400, 20);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        for (int i = 0; i < tabs.count(); ++i) {
            const QRect r = tabs.tabRect(i);
            // Each tab lies inside the strip yet stays at least one text line high.
            QVERIFY2(r.top() >= 0 && r.bottom() < tabs.height(),
                     qPrintable(QStringLiteral("tab %1: %2..%3").arg(i).arg(r.top()).arg(r.bottom())));
            QVERIFY(r.height() >= tabs.fontMetrics().height());
        }
    }

    void eachTabGivesItsOwnHint()
    {
        HintTabs tabs;
        tabs.addTab(QStringLiteral("one"));
        tabs.addTab(QStringLiteral("two"));
        tabs.resize(300, 24);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QVERIFY(tabs.hintAt(tabs.tabRect(1).center()));
        QCOMPARE(tabs.lastHint, QStringLiteral("hint 1"));
        // No tab lies at this point, so tabAt is negative and no hint is given.
        QVERIFY(!tabs.hintAt(QPoint(299, 12)));
        QHelpEvent help(QEvent::ToolTip, tabs.tabRect(0).center(), tabs.mapToGlobal(tabs.tabRect(0).center()));
        // A tooltip event reaches tabHint for the tab under it, and the event counts as handled.
        QVERIFY(QApplication::sendEvent(&tabs, &help));
        QCOMPARE(tabs.asked, QStringLiteral("hint 0"));
    }

    void scriptedDialogsAnswerInOrderAndNeverBlock()
    {
        plat::ScriptedDialogs script;
        // Answers are used in the order they are queued.
        script.answer(plat::mrNo);
        script.answer(plat::mrYes);
        QCOMPARE(plat::messageDlg("first", plat::MsgDlgType::Confirmation, plat::mbYesNoCancel, "Cap"),
                 int(plat::mrNo));
        QCOMPARE(plat::messageDlg("second", plat::MsgDlgType::Warning, plat::mbOKCancel), int(plat::mrYes));
        // With the script used up, the dialog returns mrCancel without blocking and counts one
        // unscripted call.
        QCOMPARE(plat::messageDlg("third", plat::MsgDlgType::Error, plat::mbOK), int(plat::mrCancel));
        QCOMPARE(script.unscripted, 1);
        // Every call is recorded with its caption, buttons and type, scripted or not.
        QCOMPARE(script.asked.size(), std::size_t(3));
        QCOMPARE(script.asked[0].caption, std::string("Cap"));
        QCOMPARE(script.asked[0].buttons, plat::mbYesNoCancel);
        QCOMPARE(script.asked[1].type, plat::MsgDlgType::Warning);
    }
};

QTEST_MAIN(WindowPartsTest)
#include "window_parts_test.moc"
