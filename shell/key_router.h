#pragma once
// The main window's key routing. A key press anywhere in the main window goes first to the
// menus: depth first in menu-bar order, each menu's items in order; the first item that holds
// the key takes it, and runs only when it and every menu above it are enabled (a disabled one
// swallows the key). A key that no menu item holds goes to the action list: the first action
// that holds it runs when enabled; when it is disabled the key goes on to the focused window.
// No shortcut is registered with Qt; one application event filter does all of this.

#include "shell/command_items.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QMenuBar;
class QWidget;

namespace vx {

class CommandKeyRouter : public QObject {
    Q_OBJECT
public:
    // `window`: keys of its widgets are routed. `actions`: the action list, in order.
    CommandKeyRouter(QWidget* window, QMenuBar* menuBar, QList<QAction*> actions, QObject* parent = nullptr);
    ~CommandKeyRouter() override;

    struct Route {
        QAction* item = nullptr; // the menu item that holds the key
        QAction* action = nullptr; // else the action that holds it
        bool runs = false; // it is enabled (with every menu above the item)
        bool taken() const { return item || (action && runs); }
    };
    Route Resolve(tShortCut key) const;
    // Runs what the key reaches; true when the key was taken (also when a disabled menu item
    // swallowed it).
    bool HandleKey(tShortCut key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPointer<QMenuBar> menuBar_;
    QList<QPointer<QAction>> actions_;
    // A key press not taken travels up to the parents; it is routed only once.
    const QKeyEvent* declined_ = nullptr;
    QPointer<QWidget> declinedAt_;
    tShortCut declinedKey_;
};

} // namespace vx
