/*
 * Works out, before the main window exists, where the program's folders are, which system kind
 * governs the help, which language start-up messages use, and how a running copy is handed over.
 * FolderNamesFor derives every folder from the program file and InitFolderNames copies them into
 * the globals. SettleDataFolders then moves the records and configuration folders to the user's
 * folders when the program's own cannot be written. LoadStartUpLanguage reads the settings file
 * from ConfigDir, so it belongs after the folders are settled; LanguageText then fills messages
 * from the loaded texts. InstanceKeyFor names the single-instance channel per display, and
 * CloseRunningInstance asks a running copy to close before listening in its place.
 */
#include "shell/start_up.h"

#include "engine/text_lookup.h"
#include "platform/single_instance.h"
#include "shell/lng_strs.h"
#include "shell/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace vx {

// 0 until DetectWindowsKind runs, and HelpChoice maps 0 to no help at all.
std::uint8_t WinKind = 0;
bool IsWow64 = false;
QString ExeDir;
QString AppDir;
QString HelpDir;
QString ConfigDir;
QString LanguagesDir;
QString RecordsDir;
QString SamplesDir;
QString ThemesDir;

std::optional<int> VersionClass(const std::optional<tOsVersion>& version)
{
    if (!version)
        return std::nullopt;
    // Major 6 or above splits at build 7000: build 7600 gives 7 and build 6002 gives 6. Below
    // major 6, only builds under 6000 give 5, so major 5 with build 6000 fits no class.
    if (version->Major >= 6)
        return version->Build >= 7000 ? 7 : 6;
    if (version->Build < 6000)
        return 5;
    return std::nullopt;
}

std::uint8_t DetectWindowsKind(bool isWow64, const std::optional<tOsVersion>& version)
{
    const std::optional<int> cls = VersionClass(version);
    if (!cls)
        return 0;
    // WOW64 wins over the version, so any classified version under WOW64 gives 1. Otherwise class
    // 5 gives 3, and classes 6 and 7 give 2.
    if (isWow64)
        return 1;
    return *cls == 5 ? 3 : 2;
}

void DetectWindowsKind()
{
    IsWow64 = false;
    // The fixed version {5, 2600} falls in class 5, and with IsWow64 false the result is 3.
    WinKind = DetectWindowsKind(IsWow64, tOsVersion{5, 2600});
}

FolderNames FolderNamesFor(const QString& exeFilePath)
{
    FolderNames f;
    f.ExeDir = QFileInfo(exeFilePath).absolutePath();
    // absolutePath ends in a slash only for the root. So "/opt/vx/vexa" gives "/opt/vx/", and
    // "/vexa" gives "/" without doubling the slash.
    if (!f.ExeDir.endsWith(QLatin1Char('/')))
        f.ExeDir += QLatin1Char('/');
    f.AppDir = f.ExeDir;
    f.HelpDir = f.AppDir + QStringLiteral("Help/");
    f.ConfigDir = f.AppDir + QStringLiteral("System configuration/");
    f.LanguagesDir = f.AppDir + QStringLiteral("Languages/");
    f.RecordsDir = f.AppDir + QStringLiteral("My wave records/");
    f.SamplesDir = f.AppDir + QStringLiteral("Samples/");
    f.ThemesDir = f.AppDir + QStringLiteral("Themes/");
    return f;
}

void InitFolderNames(const QString& exeFilePath)
{
    // An empty argument, the default, means the running program's own file.
    const FolderNames f = FolderNamesFor(exeFilePath.isEmpty() ? QCoreApplication::applicationFilePath() : exeFilePath);
    ExeDir = f.ExeDir;
    AppDir = f.AppDir;
    HelpDir = f.HelpDir;
    ConfigDir = f.ConfigDir;
    LanguagesDir = f.LanguagesDir;
    RecordsDir = f.RecordsDir;
    SamplesDir = f.SamplesDir;
    ThemesDir = f.ThemesDir;
}

FolderNames CurrentFolderNames()
{
    return {ExeDir, AppDir, HelpDir, ConfigDir, LanguagesDir, RecordsDir, SamplesDir, ThemesDir};
}

bool CreateDataFolders(const FolderNames& folders, QString* error)
{
    // Records come first, then configuration. The first folder that cannot be made ends the loop,
    // so the later one is not tried.
    for (const QString& dir : {folders.RecordsDir, folders.ConfigDir}) {
        if (QFileInfo(dir).isDir())
            continue;
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = LanguageText("CannotCreateFolder", {QDir::toNativeSeparators(dir)});
            return false;
        }
    }
    return true;
}

namespace {

const QString kUserFolderName = QStringLiteral("Vexaphone 3D/");

QString withSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// The folder exists or could be made, and a file can be created in it (also for root on a
// read-only file system, where permission bits say nothing).
bool makeWritableFolder(const QString& dir)
{
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
        return false;
    // The probe is removed again when it goes out of scope; opening it is the actual test that the
    // folder can be written.
    QTemporaryFile probe(withSlash(dir) + QStringLiteral(".write-test-XXXXXX"));
    return probe.open();
}

} // namespace

QString UserConfigDir()
{
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) + kUserFolderName;
}

QString UserRecordsDir()
{
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + kUserFolderName +
           QStringLiteral("My wave records/");
}

bool SettleDataFolders(FolderNames& folders, QString* error)
{
    // Keeps dir when it is usable and otherwise switches to userDir. When both fail, dir is left
    // unchanged and the message names the user folder.
    const auto settle = [&](QString& dir, const QString& userDir) {
        if (makeWritableFolder(dir))
            return true;
        if (makeWritableFolder(userDir)) {
            dir = userDir;
            return true;
        }
        if (error)
            *error = LanguageText("CannotCreateFolder", {QDir::toNativeSeparators(userDir)});
        return false;
    };
    // Both calls always run, so the configuration folder is settled even when records failed. When
    // both fail, *error holds the configuration folder's message.
    const bool records = settle(folders.RecordsDir, UserRecordsDir());
    const bool config = settle(folders.ConfigDir, UserConfigDir());
    return records && config;
}

bool SettleDataFolders(QString* error)
{
    FolderNames folders = CurrentFolderNames();
    const bool ok = SettleDataFolders(folders, error);
    // The globals are written back even on failure; a folder that could not be settled keeps its
    // earlier value.
    RecordsDir = folders.RecordsDir;
    ConfigDir = folders.ConfigDir;
    return ok;
}

void LoadStartUpLanguage()
{
    InstallLngStrs();
    const tStartupSettings settings = ReadSettings(SettingsFileName());
    try {
        // A stored name that matches no item selects the first language. A settings file without
        // the key gives an empty name and does the same.
        LngStrs().LoadFromFile(LanguagesDir + LanguageItemHint(SelectedLanguageIndex(settings.LngFileName)));
        ApplyBoxCaptions(LngStrs());
    } catch (const ELanguageFileError&) {
        // The main window's start-up reports a missing or unreadable language file.
    }
}

QString LanguageText(const char* key, const QStringList& arguments)
{
    QString text = QString::fromStdString(LngText(key));
    // A text equal to the key counts as missing. Key "CannotCreateFolder" with argument "/x" then
    // gives "CannotCreateFolder: /x", and with no arguments just the key.
    if (text.isEmpty() || text == QLatin1String(key))
        return arguments.isEmpty()
                   ? QString::fromLatin1(key)
                   : QString::fromLatin1(key) + QStringLiteral(": ") + arguments.join(QStringLiteral(", "));
    // Each arg call fills the lowest-numbered %n still left, so the arguments take %1, %2 ... in
    // order.
    for (const QString& argument : arguments)
        text = text.arg(argument);
    return text;
}

bool LngFilePresent(const QString& languagesDir)
{
    const QDir dir(languagesDir);
    // A languages folder that does not exist lists nothing, so the check fails just as for an
    // empty folder. Hidden and system files count too.
    return !dir.entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

QString InstanceKeyFor(const QString& platformName, const QString& x11Display, const QString& waylandDisplay)
{
    // An empty platform name is keyed as "none"; if DISPLAY is also unset, the key ends in "-".
    QString platform = platformName.isEmpty() ? QStringLiteral("none") : platformName;
    QString display;
    // Any platform starting with "wayland" is keyed as plain "wayland", and an unset
    // WAYLAND_DISPLAY is taken as "wayland-0".
    if (platform.startsWith(QLatin1String("wayland"))) {
        platform = QStringLiteral("wayland");
        display = waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay;
    } else {
        // ":0" and ":0.0" are the same display; the screen number does not matter.
        display = x11Display;
        display.remove(QRegularExpression(QStringLiteral("\\.\\d+$")));
    }
    QString key = kInstanceKey + QLatin1Char('-') + platform + QLatin1Char('-') + display;
    // The key becomes a file name in the runtime folder.
    key.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return key;
}

QString InstanceKey()
{
    return InstanceKeyFor(QGuiApplication::platformName(), qEnvironmentVariable("DISPLAY"),
                          qEnvironmentVariable("WAYLAND_DISPLAY"));
}

int CloseRunningInstance(plat::SingleInstance& instance, QString* message)
{
    const plat::CloseResult result = instance.closeRunning();
    // Only a refusal or a timeout keeps the running copy; any other outcome goes on to take over
    // by listening. A reason, when one is given, follows the text on its own line.
    if (result.outcome == plat::CloseOutcome::Refused || result.outcome == plat::CloseOutcome::TimedOut) {
        if (message)
            *message = LanguageText("RunningCopyStaysOpen") +
                       (result.reason.isEmpty() ? QString() : QStringLiteral("\n") + result.reason);
        return kRunningCopyStaysExitCode;
    }
    // A failed listen also ends this start with kRunningCopyStaysExitCode, but with a different
    // text.
    if (!instance.listen()) {
        if (message)
            *message = LanguageText("AnotherCopyStarting");
        return kRunningCopyStaysExitCode;
    }
    return 0;
}

QString AbsoluteFileName(const QString& fileName)
{
    // Empty and absolute names are returned unchanged; "a.vx" given while the current folder is
    // /home/u becomes "/home/u/a.vx".
    if (fileName.isEmpty() || QFileInfo(fileName).isAbsolute())
        return fileName;
    return QFileInfo(fileName).absoluteFilePath();
}

} // namespace vx
