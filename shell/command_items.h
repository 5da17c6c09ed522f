#pragma once
// Actions, menu items and their keys, kept outside Qt's own shortcut system: the key routing of
// the main window decides who takes a key (menus first, then the action list). An action holds
// its keys (the first is its shortcut, the others its secondary ones); a menu item holds its own
// key when it has one, else its action's first key. A menu item linked to an action shows the
// action's caption, hint, picture, enabled state and tick, and a click runs the action. Menu
// captions show the item's key after a tab, as menus do.

#include <QKeyCombination>
#include <QList>
#include <QString>

class QAction;
class QKeyEvent;

namespace vx {

using tShortCut = QKeyCombination;
using KeyList = QList<QKeyCombination>;

// "No key" is one state. Qt writes it in two ways (an empty QKeyCombination is Qt::Key_unknown,
// combined 0x01ffffff; a combination of 0 is another), and a modifier pressed alone is no key
// either: all of them are IsNoKey, are stored as kNoKey and never match a key press.
inline constexpr tShortCut kNoKey = tShortCut::fromCombined(0);
bool IsNoKey(tShortCut key);

// The keys of an action, the first being its shortcut. Setting them refreshes the captions of
// the menu items that show it.
void SetShortCuts(QAction* action, const KeyList& keys);
KeyList ShortCuts(const QAction* action);
// The action's first key replaced; an empty combination leaves it without a shortcut while its
// secondary keys stay.
void SetShortCut(QAction* action, tShortCut key);

// A menu item that stands for `action` (nullptr: for no action). The item's caption, hint,
// picture, enabled state, tick and visibility follow the action from now on.
void LinkMenuItem(QAction* item, QAction* action);
QAction* LinkedAction(const QAction* item);
// Keeps a linked item disabled whatever its action's state, until released.
void SetItemHeldDisabled(QAction* item, bool held);
// The item's own key (an empty combination: none of its own).
void SetItemShortCut(QAction* item, tShortCut key);
// What the item holds: its own key, else its action's first key.
KeyList ItemShortCuts(const QAction* item);
// Caption of the item without the key text.
QString ItemCaption(const QAction* item);
// Shows the item's key after its caption.
void RefreshItemCaption(QAction* item);

// The key of a key press as the routing compares it: keypad Enter is Enter, shifted digits and
// punctuation of the US layout are their unshifted keys with Shift; modifier keys alone and
// unknown keys give kNoKey.
tShortCut ShortCutOf(const QKeyEvent& event);
tShortCut ShortCutOf(int key, Qt::KeyboardModifiers modifiers);
QString ShortCutText(tShortCut key);

} // namespace vx
