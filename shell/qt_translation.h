#pragma once
// Qt's own texts (the file dialog, the buttons of message boxes) in the program's language: Qt's
// translation files for the Russian language file, none (Qt's English) for any other.

#include <QString>

namespace vx {

// The Qt locale that goes with a language file's name ("VX_Russian.lng" gives "ru"); empty for
// English.
QString QtLocaleOfLanguage(const QString& languageHint);
// Installs Qt's translations for the language file, replacing those of an earlier choice. False
// when they were wanted but could not be loaded (Qt then speaks English).
bool LoadQtTranslations(const QString& languageHint);

} // namespace vx
