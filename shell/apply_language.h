#pragma once
// Relabelling the main window with the chosen language: which component takes which key, as
// the command table gives it. The main window's components are found by their object names
// below `root`.

#include <QString>

#include <span>

class QObject;

namespace vx {

class tLngStrs;

struct LngBinding {
    const char* component; // object name
    const char* key;
};

// Plain lookups (a missing key gives an empty text): the Language menu's caption, then the
// hints of fourteen tool buttons.
std::span<const LngBinding> ApplyLanguagePlainTexts();
// SetLngText, in this order, for the actions, menus and menu items.
std::span<const LngBinding> ApplyLanguageTexts();

// For an action, a check box or a menu (item): caption := the key's value, hint := the value
// of key + "Hint", each cut to 255 characters; a missing key leaves that text as it was. Other
// kinds of component are left alone.
void SetLngText(QObject* component, const QString& key, const tLngStrs& texts);

// Both tables above. Components that `root` does not hold are skipped. Telling the editor
// windows (their LanguageChanged) is the caller's part.
void ApplyLanguage(QObject* root, const tLngStrs& texts);

} // namespace vx
