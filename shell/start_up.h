#pragma once
// What start-up settles before the main window exists: the kind of system (it only chooses how
// help opens), the program's folders, the check for language files, and file names from the
// command line.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace plat {
class SingleInstance;
}

namespace vx {

// Globals of the shell, set once at start-up.
extern std::uint8_t WinKind; // 1, 2, 3 or 0 (not determined); read by the help choice
extern bool IsWow64;
extern QString ExeDir; // the folders end in "/"
extern QString AppDir;
extern QString HelpDir;
extern QString ConfigDir;
extern QString LanguagesDir;
extern QString RecordsDir;
extern QString SamplesDir;
extern QString ThemesDir;

// The platform's version query: major version and build number.
struct tOsVersion {
    std::uint32_t Major = 0;
    std::uint32_t Build = 0;
};

// Version class 7, 6 or 5 of the query; nothing when it failed or fits no class.
std::optional<int> VersionClass(const std::optional<tOsVersion>& version);
// WinKind from the WOW64 answer and the version query (nothing: the query failed).
std::uint8_t DetectWindowsKind(bool isWow64, const std::optional<tOsVersion>& version);
// Sets IsWow64 and WinKind for this system. Here help pages open directly, as on the system
// of version class 5 without WOW64, so WinKind is 3.
void DetectWindowsKind();

struct FolderNames {
    QString ExeDir, AppDir, HelpDir, ConfigDir, LanguagesDir, RecordsDir, SamplesDir, ThemesDir;
};
// The folders below the folder of the program file `exeFilePath`.
FolderNames FolderNamesFor(const QString& exeFilePath);
// Sets the folder globals from the running program's file (or `exeFilePath` when given).
void InitFolderNames(const QString& exeFilePath = {});
FolderNames CurrentFolderNames();

// Creates "My wave records" and "System configuration" when they are missing, so recordings
// and settings are not lost to a missing folder. False, with the reason in *error, when one of
// them cannot be made.
bool CreateDataFolders(const FolderNames& folders, QString* error = nullptr);

// The folder of the program's name in the user's configuration folder ($XDG_CONFIG_HOME,
// default ~/.config) and the records folder in the user's data folder ($XDG_DATA_HOME, default
// ~/.local/share).
QString UserConfigDir();
QString UserRecordsDir();
// The folders the program writes to. Its own folders when they exist or can be made and can be
// written (a copy unpacked somewhere of the user's); otherwise, for an installed program or a
// read-only copy, the settings go to UserConfigDir() and new records to UserRecordsDir().
// False, with the reason in *error, when a folder cannot be made anywhere.
bool SettleDataFolders(FolderNames& folders, QString* error = nullptr);
// The same for the folder globals.
bool SettleDataFolders(QString* error = nullptr);

// Before the main window exists: loads the language that the settings name (the first one
// without) into the language list, so start-up messages speak it. Nothing happens when it
// cannot be read; the main window's start-up reports that.
void LoadStartUpLanguage();
// The language text of `key` with %1, %2 ... filled in; the key itself when the language list
// lacks it.
QString LanguageText(const char* key, const QStringList& arguments = {});

// The start-up check: some file in the languages folder matches "*.lng" (letter case aside).
bool LngFilePresent(const QString& languagesDir);
// Shown in an error box when the check fails; the program then ends with exit code 1.
inline const char* const kLngFileNotFoundText = " *.lng file not found ";
constexpr int kLngFileNotFoundExitCode = 1;

// The base of the name under which the running copy answers a new start.
inline const QString kInstanceKey = QStringLiteral("Vexaphone3D");
// One running copy per display: the key names the window system and its display (X11's
// DISPLAY without the screen number, Wayland's WAYLAND_DISPLAY); a headless start is keyed by
// its platform and the display of the session it was started from. So starts on other displays,
// headless starts and other desktop sessions of the same user leave the running copy alone.
QString InstanceKeyFor(const QString& platformName, const QString& x11Display, const QString& waylandDisplay);
// The key of this process (its Qt platform and environment).
QString InstanceKey();
// Exit code of a start whose request to close the running copy was refused.
constexpr int kRunningCopyStaysExitCode = 2;

// Asks the running copy to close and waits until it has, then listens as the running copy.
// 0: start-up goes on. Otherwise the exit code, with the text that says why in *message: the
// running copy kept a document open, or the socket could not be made.
int CloseRunningInstance(plat::SingleInstance& instance, QString* message);

// A file named on the command line, made absolute against the current folder so the recent
// list and later opens do not depend on where the program was started.
QString AbsoluteFileName(const QString& fileName);

} // namespace vx
