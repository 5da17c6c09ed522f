#include "shell/start_up.h"

#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vx {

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
    if (isWow64)
        return 1;
    return *cls == 5 ? 3 : 2;
}

void DetectWindowsKind()
{
    IsWow64 = false;
    WinKind = DetectWindowsKind(IsWow64, tOsVersion{5, 2600});
}

tFolderNames FolderNamesFor(const QString& exeFilePath)
{
    tFolderNames f;
    f.ExeDir = QFileInfo(exeFilePath).absolutePath();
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
    const tFolderNames f =
        FolderNamesFor(exeFilePath.isEmpty() ? QCoreApplication::applicationFilePath() : exeFilePath);
    ExeDir = f.ExeDir;
    AppDir = f.AppDir;
    HelpDir = f.HelpDir;
    ConfigDir = f.ConfigDir;
    LanguagesDir = f.LanguagesDir;
    RecordsDir = f.RecordsDir;
    SamplesDir = f.SamplesDir;
    ThemesDir = f.ThemesDir;
}

tFolderNames CurrentFolderNames()
{
    return {ExeDir, AppDir, HelpDir, ConfigDir, LanguagesDir, RecordsDir, SamplesDir, ThemesDir};
}

bool CreateDataFolders(const tFolderNames& folders, QString* error)
{
    for (const QString& dir : {folders.RecordsDir, folders.ConfigDir}) {
        if (QFileInfo(dir).isDir())
            continue;
        if (!QDir().mkpath(dir)) {
            if (error)
                *error = QStringLiteral("Cannot create the folder \"%1\"").arg(dir);
            return false;
        }
    }
    return true;
}

bool LngFilePresent(const QString& languagesDir)
{
    const QDir dir(languagesDir);
    return !dir.entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

int CloseRunningInstance(plat::SingleInstance& instance, QString* message)
{
    const plat::CloseResult result = instance.closeRunning();
    if (result.outcome == plat::CloseOutcome::Refused || result.outcome == plat::CloseOutcome::TimedOut) {
        if (message)
            *message = QStringLiteral("The running copy of the program did not close") +
                       (result.reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + result.reason);
        return kRunningCopyStaysExitCode;
    }
    QString error;
    if (!instance.listen(&error)) {
        if (message)
            *message = QStringLiteral("Another copy of the program is starting (%1).").arg(error);
        return kRunningCopyStaysExitCode;
    }
    return 0;
}

QString AbsoluteFileName(const QString& fileName)
{
    if (fileName.isEmpty() || QFileInfo(fileName).isAbsolute())
        return fileName;
    return QFileInfo(fileName).absoluteFilePath();
}

} // namespace vx
