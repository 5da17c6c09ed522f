/*
 * Relabels the main window from a tLngStrs. Two lists of bindings are built once from the command
 * table. The plain list looks each key up directly and sets the first entry as a caption and every
 * later entry as a hint. The other list goes through SetLngText, which sets a caption from the key
 * and a hint from the key plus "Hint". Components are found by object name below the given root,
 * and a name that matches nothing is skipped.
 */
#include "shell/apply_language.h"

#include "shell/command_table.h"
#include "shell/lng_strs.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QToolButton>

#include <vector>

namespace vx {

namespace {

struct Bindings {
    std::vector<LngBinding> plain; // the Language menu's caption first, then tool-button hints
    // Rows that have a key and no kPlainCaption flag, in table order.
    std::vector<LngBinding> texts;
};

const Bindings& bindings()
{
    // Built on the first call and shared afterwards; the static's initialization runs once even
    // under concurrent calls.
    static const Bindings b = [] {
        Bindings made;
        std::vector<LngBinding> hints;
        for (const CommandRow& row : CommandTable()) {
            // Rows flagged kPlainCaption come first in `plain`, in table order; all hints are
            // appended after them at the end.
            if (row.key && (row.state & kPlainCaption))
                made.plain.push_back({row.name, row.key});
            else if (row.key)
                made.texts.push_back({row.name, row.key});
            if (row.tool.hintKey)
                hints.push_back({row.tool.button, row.tool.hintKey});
        }
        made.plain.insert(made.plain.end(), hints.begin(), hints.end());
        return made;
    }();
    return b;
}

// The hint shows as the tool tip and in the status bar.
void setHint(QObject* component, const QString& hint)
{
    // A menu's tip goes on its menu action, the entry that the menu bar or parent menu shows.
    if (auto* menu = qobject_cast<QMenu*>(component))
        component = menu->menuAction();
    if (auto* action = qobject_cast<QAction*>(component)) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    } else if (auto* widget = qobject_cast<QWidget*>(component)) {
        widget->setToolTip(hint);
        widget->setStatusTip(hint);
    }
}

// Menus take a title, actions and buttons a text; other kinds are unchanged.
void setCaption(QObject* component, const QString& caption)
{
    if (auto* menu = qobject_cast<QMenu*>(component))
        menu->setTitle(caption);
    else if (auto* action = qobject_cast<QAction*>(component))
        action->setText(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(component))
        button->setText(caption);
}

} // namespace

std::span<const LngBinding> ApplyLanguagePlainTexts() { return bindings().plain; }

std::span<const LngBinding> ApplyLanguageTexts() { return bindings().texts; }

void SetLngText(QObject* component, const QString& key, const tLngStrs& texts)
{
    // Only actions, menus and check boxes are relabelled; for anything else the call does nothing.
    const bool relabelled =
        qobject_cast<QAction*>(component) || qobject_cast<QMenu*>(component) || qobject_cast<QCheckBox*>(component);
    if (!relabelled)
        return;
    // A key the language lacks gives no value and leaves the current caption.
    if (const auto caption = texts.CaptionText(key))
        setCaption(component, *caption);
    // Key "X" takes its hint from "XHint"; a missing hint leaves the old one.
    if (const auto hint = texts.CaptionText(key + QStringLiteral("Hint")))
        setHint(component, *hint);
}

void ApplyLanguage(QObject* root, const tLngStrs& texts)
{
    // The Language menu's caption is the first entry; the others are tool-button hints.
    bool first = true;
    for (const LngBinding& b : bindings().plain) {
        // findChild searches the whole tree below root; a null result skips the binding.
        if (QObject* component = root->findChild<QObject*>(QString::fromLatin1(b.component))) {
            // A plain lookup: a missing key gives an empty text, which is set as it is.
            const QString text = texts.Values(QString::fromLatin1(b.key));
            if (first) {
                setCaption(component, text);
            } else {
                setHint(component, text);
                // A button shows its command's tool tip again whenever the command changes
                // (enabled, checked), so the command carries the hint too.
                if (auto* button = qobject_cast<QToolButton*>(component); button && button->defaultAction())
                    setHint(button->defaultAction(), text);
            }
        }
        // Cleared after the first binding even when its component was missing, so a later entry is
        // never taken as the caption.
        first = false;
    }
    // Each remaining binding goes through SetLngText.
    for (const LngBinding& b : bindings().texts)
        if (QObject* component = root->findChild<QObject*>(QString::fromLatin1(b.component)))
            SetLngText(component, QString::fromLatin1(b.key), texts);
}

} // namespace vx
