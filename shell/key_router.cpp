/*
 * Routes key presses in the main window through one application-wide event filter, which the
 * constructor installs and the destructor removes. eventFilter turns a press into a tShortCut,
 * Resolve finds its owner (the menus through findInMenu, then the action list), and HandleKey
 * triggers what it found. The filter remembers the last declined press, its key and the widget
 * that last saw it, so the same press travelling up through the parent widgets is routed only
 * once.
 */
#include "shell/key_router.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace vx {

namespace {

// Depth first through a menu's items; `enabled`: every menu above is enabled.
bool findInMenu(const QList<QAction*>& items, tShortCut key, bool enabled, CommandKeyRouter::Route& route)
{
    for (QAction* item : items) {
        if (item->isSeparator())
            continue;
        // An item with a submenu is only searched through: its own shortcuts are never matched,
        // and its enabled state narrows `enabled` for every item below it.
        if (QMenu* sub = item->menu()) {
            if (findInMenu(sub->actions(), key, enabled && item->isEnabled(), route))
                return true;
            continue;
        }
        if (ItemShortCuts(item).contains(key)) {
            route.item = item;
            // The item is recorded even when it cannot run, so taken() is true and the key is
            // swallowed.
            route.runs = enabled && item->isEnabled();
            return true;
        }
    }
    return false;
}

} // namespace

CommandKeyRouter::CommandKeyRouter(QWidget* window, QMenuBar* menuBar, QList<QAction*> actions, QObject* parent)
    : QObject(parent), window_(window), menuBar_(menuBar)
{
    for (QAction* a : actions)
        actions_.append(a);
    qApp->installEventFilter(this);
}

CommandKeyRouter::~CommandKeyRouter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

CommandKeyRouter::Route CommandKeyRouter::Resolve(tShortCut key) const
{
    Route route;
    if (IsNoKey(key))
        return route;
    if (menuBar_ && findInMenu(menuBar_->actions(), key, true, route))
        return route;
    for (const QPointer<QAction>& action : actions_) {
        if (action && ShortCuts(action).contains(key)) {
            route.action = action;
            route.runs = action->isEnabled();
            return route;
        }
    }
    return route;
}

bool CommandKeyRouter::HandleKey(tShortCut key)
{
    const Route route = Resolve(key);
    if (!route.taken())
        return false;
    if (route.runs)
        (route.item ? route.item : route.action)->trigger();
    return true;
}

bool CommandKeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !window_)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_ || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return false;
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    const tShortCut key = ShortCutOf(*keyEvent);
    if (IsNoKey(key))
        return false;
    // The same press handed on to a parent after the child left it.
    if (keyEvent == declined_ && key == declinedKey_ && declinedAt_ && widget->isAncestorOf(declinedAt_)) {
        // Moving the mark up lets the grandparent recognise the same press too, so a press
        // declined by an edit and then seen by its frame and the window is routed only at the
        // edit.
        declinedAt_ = widget;
        return false;
    }
    if (HandleKey(key)) {
        declined_ = nullptr;
        return true;
    }
    declined_ = keyEvent;
    declinedKey_ = key;
    declinedAt_ = widget;
    return false;
}

} // namespace vx
