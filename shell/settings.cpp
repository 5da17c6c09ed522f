/*
 * Reads and writes the program's settings file through plat::IniFile, and keeps the language and
 * help state in step with a language choice. ReadSettings gathers what start-up needs.
 * WriteClosingSettings, WriteOpenFolder and AddRecentFile each open the file, change their keys
 * and save at once. ItemLanguageClick sets the help globals, loads the language file, and then
 * applies its texts to message-box captions, Qt translations and the window. RecentFileList keeps
 * each recent path next to the bytes it was read with, so a name that is not UTF-8 is written back
 * unchanged.
 */
#include "shell/settings.h"

#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "shell/lng_strs.h"
#include "shell/qt_translation.h"
#include "shell/start_up.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vx {

// Set by ItemLanguageClick from HelpChoice: either the help program with the page as its
// parameter, or the page alone with HelpParams empty.
QString HelpFile;
QString HelpParams;

namespace {

// Key of a recent-file position: position 1 gives "File1", so the keys run File1..File6 for
// RecentFileList::kCount.
QString recentKey(int position) { return QStringLiteral("File%1").arg(position); }

} // namespace

QString SettingsFileName(const QString& configDir, const QString& exeFilePath)
{
    // completeBaseName drops only the last suffix, so "/opt/vx/vexa.bin.x" with configDir
    // "/opt/vx/System configuration/" gives "/opt/vx/System configuration/vexa.bin.ini". configDir
    // must already end in a slash, as the folder globals do.
    return configDir + QFileInfo(exeFilePath).completeBaseName() + QStringLiteral(".ini");
}

// Reads the ConfigDir global, so it names the right file only after the folders have been set and
// settled.
QString SettingsFileName() { return SettingsFileName(ConfigDir, QCoreApplication::applicationFilePath()); }

QString LanguageItemHint(int index) { return LngFileNames.at(index) + QStringLiteral(".lng"); }

QString LngIdOf(const QString& lngFilePath)
{
    return plat::IniFile(lngFilePath).value(QStringLiteral("Language"), QStringLiteral("LngId"));
}

int SelectedLanguageIndex(const QString& storedFileName)
{
    // Compares with each item's ".lng" name, exactly and with letter case. "VX_Russian.lng" gives
    // 1, while "vx_russian.lng" or an empty name falls back to 0.
    for (int i = 0; i < LngFileNames.size(); ++i)
        if (LanguageItemHint(i) == storedFileName)
            return i;
    return 0;
}

tStartupSettings ReadSettings(const plat::IniFile& ini)
{
    tStartupSettings s;
    // The file stores a full path, since WriteClosingSettings writes languagesDir + hint. Only its
    // file-name part is kept, so it can be compared with the item hints whatever the folder.
    s.LngFileName = QFileInfo(ini.value(kLanguageSection, kLngFileKey)).fileName();
    for (int p = 1; p <= RecentFileList::kCount; ++p)
        s.RecentFiles[p - 1] = ini.value(kRecentFilesSection, recentKey(p));
    // A missing key reads as "yes"; any other stored text, such as "nil", turns the style off.
    s.Windows8Style = ini.value(kStyleSection, kStatusKey, QStringLiteral("yes")) == QLatin1String("yes");
    s.WebSite = ini.value(kWebSection, kAddressKey, kDefaultWebSite);
    s.OpenFolder = ini.value(kOpenDialogSection, kLastFolderKey);
    return s;
}

tStartupSettings ReadSettings(const QString& settingsPath) { return ReadSettings(plat::IniFile(settingsPath)); }

void WriteClosingSettings(const QString& settingsPath, const QStringList& checkedLanguageHints,
                          const QString& languagesDir, bool windows8Style)
{
    plat::IniFile ini(settingsPath);
    // Every hint is written to the same key, so after the loop the key holds the path of the last
    // hint in the list. An empty list leaves the stored language as it was.
    for (const QString& hint : checkedLanguageHints)
        ini.setValue(kLanguageSection, kLngFileKey, languagesDir + hint);
    ini.setValue(kStyleSection, kStatusKey, windows8Style ? QStringLiteral("yes") : QStringLiteral("nil"));
    ini.save();
}

void WriteOpenFolder(const QString& settingsPath, const QString& folder)
{
    if (!plat::IniFile::storableValue(folder))
        return;
    plat::IniFile ini(settingsPath);
    if (ini.contains(kOpenDialogSection, kLastFolderKey) && ini.value(kOpenDialogSection, kLastFolderKey) == folder)
        return; // the same folder again: the file is not rewritten
    ini.setValue(kOpenDialogSection, kLastFolderKey, folder);
    ini.save();
}

tHelpChoice HelpChoice(std::uint8_t winKind, const QString& languageHint, const QString& helpDir)
{
    // Only the first item counts as English; any other hint, including one not in the list, picks
    // the "rus/" pages.
    const bool english = languageHint == LanguageItemHint(0);
    const QString page =
        helpDir + (english ? QStringLiteral("eng/") : QStringLiteral("rus/")) + QStringLiteral("Vexaphone3D.html");
    // Kinds 1 and 2 run the help program from helpDir with the page as its parameter, and kind 3
    // opens the page itself. 0 or any other value leaves both fields empty.
    switch (winKind) {
    case 1:
    case 2:
        return {helpDir + QStringLiteral("(x86)/winhlp32.exe"), page};
    case 3:
        return {page, {}};
    default:
        return {};
    }
}

void ApplyBoxCaptions(const tLngStrs& texts)
{
    const std::pair<plat::MsgDlgType, const char*> captions[] = {{plat::MsgDlgType::Warning, "BoxWarning"},
                                                                 {plat::MsgDlgType::Error, "BoxError"},
                                                                 {plat::MsgDlgType::Information, "BoxInformation"},
                                                                 {plat::MsgDlgType::Confirmation, "BoxConfirm"}};
    for (const auto& [type, key] : captions)
        plat::setKindCaption(type, QString::fromStdString(texts.Text(key)));
}

bool ItemLanguageClick(const QString& hint, const QString& languagesDir, tLngStrs& texts,
                       const std::function<void()>& applyToWindow)
{
    if (hint.isEmpty())
        return false;
    const tHelpChoice help = HelpChoice(WinKind, hint, HelpDir);
    HelpFile = help.HelpFile;
    HelpParams = help.HelpParams;
    // The help globals are already set when the file loads. ApplyBoxCaptions and the window update
    // need the new texts, and SetSorted runs last, after applyToWindow.
    texts.LoadFromFile(languagesDir + hint);
    ApplyBoxCaptions(texts);
    LoadQtTranslations(hint);
    if (applyToWindow)
        applyToWindow();
    texts.SetSorted(true);
    return true;
}

void RecentFileList::ReadFrom(const plat::IniFile& ini)
{
    for (int p = 1; p <= kCount; ++p) {
        raw_[p - 1] = ini.rawValue(kRecentFilesSection, recentKey(p));
        paths_[p - 1] = QString::fromUtf8(raw_[p - 1]);
    }
}

void RecentFileList::WriteTo(plat::IniFile& ini) const
{
    // A path the file cannot hold (a line break in a name) is left out of what is written; it
    // stays in the session's list.
    int p = 1;
    // Storable paths are packed onto consecutive keys. If only the second path cannot be stored,
    // entries 1, 3, 4, 5 and 6 go to File1..File5, and File6 is written empty.
    for (int i = 0; i < kCount; ++i)
        if (plat::IniFile::storableValue(paths_[i]))
            ini.setRawValue(kRecentFilesSection, recentKey(p++), raw_[i]);
    for (; p <= kCount; ++p)
        ini.setValue(kRecentFilesSection, recentKey(p), QString());
}

void RecentFileList::Add(const QString& fileName)
{
    const QString path = AbsoluteFileName(fileName);
    // n is the position that gets filled from above. kCount stands for a new path, so the shift
    // overwrites the sixth entry.
    int n = kCount;
    QByteArray raw = path.toUtf8();
    for (int p = 1; p <= kCount; ++p)
        if (paths_[p - 1] == path) {
            n = p;
            raw = raw_[p - 1]; // a listed file keeps the bytes it was read with
            break;
        }
    // Moves positions n-1..1 one place down. For a path found at 4, entries 3, 2 and 1 go to 4, 3
    // and 2, and the path takes position 1.
    for (int p = n; p >= 2; --p) {
        paths_[p - 1] = paths_[p - 2];
        raw_[p - 1] = raw_[p - 2];
    }
    paths_[0] = path;
    raw_[0] = raw;
}

QString RecentFileList::Caption(int position) const
{
    return QLatin1Char('&') + QString::number(position) + QLatin1Char(' ') + Path(position);
}

// Skips the "&N " prefix that Caption builds, which is three characters for the single-digit
// positions 1..6: "&3 /a/b.vx" gives "/a/b.vx".
QString RecentFileList::PathOfCaption(const QString& caption) { return caption.mid(3); }

void AddRecentFile(RecentFileList& list, const QString& settingsPath, const QString& fileName)
{
    list.Add(fileName);
    plat::IniFile ini(settingsPath);
    list.WriteTo(ini);
    ini.save();
}

} // namespace vx
