/*
 * Stores shortcut keys and menu links as dynamic properties on QActions instead of Qt shortcuts.
 * An action's key list is kept as combined ints, an item keeps its own key and its linked action,
 * and each action keeps the list of items linked to it. Linking connects the action's changed
 * signal to a mirror of its state and the item's click to the action's trigger. Changing keys or
 * links ends in RefreshItemCaption, which rebuilds the "caption<tab>key" text. ShortCutOf maps key
 * presses to combinations that compare equal to the stored ones.
 */
#include "shell/command_items.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QVariant>

namespace vx {

namespace {

const char* const kKeysProperty = "vxShortCuts";
const char* const kOwnKeyProperty = "vxOwnShortCut";
const char* const kLinkProperty = "vxLinkedAction";
const char* const kCaptionProperty = "vxCaption";

// Every no-key form is stored as 0, so all of them read back as the same kNoKey.
QList<QVariant> toVariants(const KeyList& keys)
{
    QList<QVariant> list;
    for (const tShortCut& k : keys)
        list.append(IsNoKey(k) ? 0 : k.toCombined());
    return list;
}

// An action without the property gives an empty list.
KeyList fromVariants(const QVariant& value)
{
    KeyList keys;
    for (const QVariant& v : value.toList())
        keys.append(tShortCut::fromCombined(v.toInt()));
    return keys;
}

// Links are stored as QObject pointers in a variant list; entries that are not QActions, null ones
// included, are skipped.
QList<QAction*> linkedItems(const QAction* action)
{
    QList<QAction*> items;
    const QVariant v = action->property("vxLinkedItems");
    for (const QVariant& item : v.toList())
        if (auto* a = qobject_cast<QAction*>(item.value<QObject*>()))
            items.append(a);
    return items;
}

void setLinkedItems(QAction* action, const QList<QAction*>& items)
{
    QList<QVariant> list;
    for (QAction* a : items)
        list.append(QVariant::fromValue<QObject*>(a));
    action->setProperty("vxLinkedItems", list);
}

// Copies the action's state onto the item; the item is enabled only if the action is and the item
// is not held disabled. The caption is rebuilt last, with the key.
void mirror(QAction* item, const QAction* action)
{
    item->setProperty(kCaptionProperty, action->text());
    item->setIcon(action->icon());
    item->setToolTip(action->toolTip());
    item->setStatusTip(action->statusTip());
    item->setEnabled(action->isEnabled() && !item->property("vxHeldDisabled").toBool());
    item->setCheckable(action->isCheckable());
    item->setChecked(action->isChecked());
    item->setVisible(action->isVisible());
    RefreshItemCaption(item);
}

} // namespace

bool IsNoKey(tShortCut key)
{
    // No key at all (0) is no Qt::Key value.
    if (int(key.key()) == 0)
        return true;
    switch (key.key()) {
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return true;
    default:
        return false;
    }
}

// Only linked items are refreshed, since they are the ones showing the action's first key.
void SetShortCuts(QAction* action, const KeyList& keys)
{
    action->setProperty(kKeysProperty, toVariants(keys));
    for (QAction* item : linkedItems(action))
        RefreshItemCaption(item);
}

// A null action, as for an unlinked item, has no keys.
KeyList ShortCuts(const QAction* action) { return action ? fromVariants(action->property(kKeysProperty)) : KeyList{}; }

// Replaces only the first key: [Ctrl+O, F3] with kNoKey becomes [kNoKey, F3], so F3 stays a
// secondary key.
void SetShortCut(QAction* action, tShortCut key)
{
    KeyList keys = ShortCuts(action);
    if (keys.isEmpty())
        keys.append(key);
    else
        keys.first() = key; // an empty one keeps the secondary keys where they are
    SetShortCuts(action, keys);
}

void SetItemHeldDisabled(QAction* item, bool held)
{
    item->setProperty("vxHeldDisabled", held);
    const QAction* action = LinkedAction(item);
    // Enabled only when not held and the item is either unlinked or its action is enabled.
    item->setEnabled(!held && (!action || action->isEnabled()));
}

void LinkMenuItem(QAction* item, QAction* action)
{
    // Relinking first takes the item off its old action's list and cuts the connections in both
    // directions, so the old action no longer drives it.
    if (QAction* old = LinkedAction(item)) {
        QList<QAction*> items = linkedItems(old);
        items.removeAll(item);
        setLinkedItems(old, items);
        QObject::disconnect(old, nullptr, item, nullptr);
        QObject::disconnect(item, nullptr, old, nullptr);
    }
    item->setProperty(kLinkProperty, QVariant::fromValue<QObject*>(action));
    // With no action the item stays unlinked and keeps its current state.
    if (!action)
        return;
    QList<QAction*> items = linkedItems(action);
    items.append(item);
    setLinkedItems(action, items);
    // Any later change of the action is copied onto the item.
    QObject::connect(action, &QAction::changed, item, [item, action] { mirror(item, action); });
    // The item's own tick toggled with the click; the action decides it.
    QObject::connect(item, &QAction::triggered, action, [item, action] {
        action->trigger();
        // The item is mirrored only if the trigger left it linked to this same action.
        if (LinkedAction(item) == action)
            mirror(item, action);
    });
    // Takes on the action's state at once, before any change signal.
    mirror(item, action);
}

QAction* LinkedAction(const QAction* item)
{
    return qobject_cast<QAction*>(item->property(kLinkProperty).value<QObject*>());
}

void SetItemShortCut(QAction* item, tShortCut key)
{
    // kNoKey is stored as 0, the value that means "none of its own" when read back.
    item->setProperty(kOwnKeyProperty, IsNoKey(key) ? 0 : key.toCombined());
    RefreshItemCaption(item);
}

KeyList ItemShortCuts(const QAction* item)
{
    const int own = item->property(kOwnKeyProperty).toInt();
    if (own != 0)
        return {tShortCut::fromCombined(own)};
    const KeyList keys = ShortCuts(LinkedAction(item));
    // Only the action's first key, and only when it is a real key.
    return keys.isEmpty() || IsNoKey(keys.first()) ? KeyList{} : KeyList{keys.first()};
}

QString ItemCaption(const QAction* item)
{
    if (const QAction* action = LinkedAction(item))
        return action->text();
    // Unlinked: the part before the first tab, e.g. "Open\tCtrl+O" gives "Open".
    return item->text().section(QLatin1Char('\t'), 0, 0);
}

void RefreshItemCaption(QAction* item)
{
    const QString caption = ItemCaption(item);
    const KeyList keys = ItemShortCuts(item);
    // E.g. caption "Open" with Ctrl+O becomes "Open\tCtrl+O"; with no key, just "Open".
    const QString text = keys.isEmpty() ? caption : caption + QLatin1Char('\t') + ShortCutText(keys.first());
    if (item->text() != text)
        item->setText(text);
}

tShortCut ShortCutOf(int key, Qt::KeyboardModifiers modifiers)
{
    // Only Shift, Ctrl, Alt and Meta count; keypad and other modifier flags are dropped.
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
    case 0:
        // Modifier and lock keys alone, unknown keys and 0 are no key.
        return kNoKey;
    case Qt::Key_Enter:
        key = Qt::Key_Return;
        break;
    case Qt::Key_Backtab:
        // Backtab arrives for Shift+Tab, so it is turned back into Tab with Shift.
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
        break;
    default:
        break;
    }
    if (modifiers & Qt::ShiftModifier) {
        // The key that was pressed, not the symbol that Shift made of it.
        static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
        static const char plain[] = "1234567890-=[]\\;',./`";
        // The two tables pair by position, e.g. '!' with '1'; only keys found in `shifted` are
        // changed.
        for (int i = 0; shifted[i]; ++i)
            if (key == shifted[i]) {
                key = plain[i];
                break;
            }
    }
    // Lower-case letters become their Qt::Key values, e.g. 'a' becomes 'A' (Qt::Key_A).
    if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
    return QKeyCombination(modifiers, Qt::Key(key));
}

tShortCut ShortCutOf(const QKeyEvent& event) { return ShortCutOf(event.key(), event.modifiers()); }

// Shown as the platform writes shortcuts in menus.
QString ShortCutText(tShortCut key) { return QKeySequence(key).toString(QKeySequence::NativeText); }

} // namespace vx
