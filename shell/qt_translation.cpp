/*
 * Keeps at most one Qt translator installed, held in a function-local static so it outlives each
 * call. Every load first removes and frees the earlier one, then loads Qt's catalogue for the
 * locale its language hint maps to, or stops with none for English.
 */
#include "shell/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace vx {

namespace {
std::unique_ptr<QTranslator>& installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
} // namespace

QString QtLocaleOfLanguage(const QString& languageHint)
{
    // Only the Russian language file, in any letter case, maps to a locale.
    return languageHint.compare(QLatin1String("VX_Russian.lng"), Qt::CaseInsensitive) == 0 ? QStringLiteral("ru")
                                                                                           : QString();
}

bool LoadQtTranslations(const QString& languageHint)
{
    std::unique_ptr<QTranslator>& current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    const QString locale = QtLocaleOfLanguage(languageHint);
    if (locale.isEmpty())
        return true;
    auto translator = std::make_unique<QTranslator>();
    // "qt_ru" pulls in qtbase_ru and the other modules' files.
    if (!translator->load(QLocale(locale), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Without an application object the translator is kept but not installed.
    if (QCoreApplication::instance())
        QCoreApplication::installTranslator(translator.get());
    current = std::move(translator);
    return true;
}

} // namespace vx
