#pragma once
// The settings file and what it holds (the chosen language, the recent files, the menu style),
// the two language files with the help that goes with each language, and the recent-file list.
// Writes throw plat::IniFileError with a text the caller shows in an error box.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

namespace plat {
class IniFile;
}

namespace vx {

class tLngStrs;

inline const QString kLanguageSection = QStringLiteral("Language");
inline const QString kLngFileKey = QStringLiteral("Lng-file");
inline const QString kRecentFilesSection = QStringLiteral("Recent files");
inline const QString kStyleSection = QStringLiteral("Windows 8 STYLE");
inline const QString kStatusKey = QStringLiteral("Status");
inline const QString kWebSection = QStringLiteral("Web site");
inline const QString kAddressKey = QStringLiteral("Address");
inline const QString kDefaultWebSite = QStringLiteral("https://www.vexaphone3d.com/");
inline const QString kOpenDialogSection = QStringLiteral("Open dialog");
inline const QString kLastFolderKey = QStringLiteral("Last folder");

// ConfigDir + the program file's name with its extension replaced by ".ini".
QString SettingsFileName(const QString& configDir, const QString& exeFilePath);
// The same for the running program and the folder globals.
QString SettingsFileName();

// The language files the program knows, in the order of the Language menu.
inline const QStringList LngFileNames = {QStringLiteral("VX_English"), QStringLiteral("VX_Russian")};
// Hint of the language item at `index`: the file's name.
QString LanguageItemHint(int index);
// Caption of a language item: the file's "LngId" in its section "Language" (empty without).
QString LngIdOf(const QString& lngFilePath);
// The item whose hint equals the stored file name exactly; else the first (English).
int SelectedLanguageIndex(const QString& storedFileName);

// What start-up reads.
struct tStartupSettings {
    QString LngFileName; // the file-name part of the stored language file
    std::array<QString, 6> RecentFiles; // File1..File6, empty = no entry
    bool Windows8Style = true; // exactly "yes" (the default) keeps the flat style
    QString WebSite; // Help > Online; the default address when not set
    QString OpenFolder; // the folder of the file last opened with File > Open; empty when none
};
tStartupSettings ReadSettings(const plat::IniFile& ini);
tStartupSettings ReadSettings(const QString& settingsPath);

// What closing the main window writes: for each checked language item (menu order) the full
// path of its file, and the menu style as "yes" or "nil".
void WriteClosingSettings(const QString& settingsPath, const QStringList& checkedLanguageHints,
                          const QString& languagesDir, bool windows8Style);

// Keeps `folder` as the one File > Open starts in after a restart. A folder whose name the file
// cannot hold is not written. Throws plat::IniFileError when the file cannot be written.
void WriteOpenFolder(const QString& settingsPath, const QString& folder);

// The help that goes with a language, by the kind of system.
struct tHelpChoice {
    QString HelpFile;
    QString HelpParams;
};
tHelpChoice HelpChoice(std::uint8_t winKind, const QString& languageHint, const QString& helpDir);
extern QString HelpFile;
extern QString HelpParams;

// The work of a language item's click, around what only the main window can do: an empty
// hint does nothing (false); else the help is chosen, `texts` is loaded from `languagesDir` +
// hint, `applyToWindow` ticks the item and relabels the windows, and the list becomes sorted.
// A language file that cannot be read throws ELanguageFileError with the old texts kept.
// The message boxes' usual captions ("Warning", "Error", ...) from the language texts.
void ApplyBoxCaptions(const tLngStrs& texts);

bool ItemLanguageClick(const QString& hint, const QString& languagesDir, tLngStrs& texts,
                       const std::function<void()>& applyToWindow);

// The six recent files of the File menu, most recent first.
class RecentFileList {
public:
    static constexpr int kCount = 6;

    void ReadFrom(const plat::IniFile& ini);
    // All six keys, empty ones written empty; paths that the file cannot hold are left out.
    void WriteTo(plat::IniFile& ini) const;

    // A file already listed moves to the front; a new one enters at the front and the sixth
    // drops out. Relative names are made absolute first.
    void Add(const QString& fileName);

    // Positions 1..6.
    const QString& Path(int position) const { return paths_.at(position - 1); }
    bool Visible(int position) const { return !Path(position).isEmpty(); }
    // "&" + position + " " + path.
    QString Caption(int position) const;
    // The path of an item's caption: from its fourth character on.
    static QString PathOfCaption(const QString& caption);

    const std::array<QString, kCount>& Paths() const { return paths_; }

private:
    std::array<QString, kCount> paths_;
    // Each path's bytes as the settings file holds them: a name in another encoding is written
    // back as it was, whichever key it moves to.
    std::array<QByteArray, kCount> raw_;
};

// What closing a source window does with its file: adds it to `list` and writes the list to
// the settings file. The list changes even when the write fails; the failure is thrown.
void AddRecentFile(RecentFileList& list, const QString& settingsPath, const QString& fileName);

} // namespace vx
