/*
 * Checks the start-up helpers one at a time: the table from a system version and the WOW64 flag to
 * a kind, how help is opened, where the folders lie beside the program, which data folders are
 * made or moved to the user's XDG folders, how a language file is found, how command-line names
 * become absolute, and how one running copy per display is kept. DetectWindowsKind and
 * InitFolderNames write globals that later checks read back. The single-instance test makes its
 * own QCoreApplication, and the XDG test changes environment variables and restores them at its
 * end.
 */
#include "shell/start_up.h"

#include "shell/settings.h"

#include "platform/single_instance.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each row holds a version, or none when the query failed, the class VersionClass must give, and
// the kind DetectWindowsKind must give without and with WOW64. The rows sit on both sides of each
// boundary: major 6 with build 6999 gives class 6 and with 7000 gives 7, while major 5 up to build
// 5999 gives 5 and 5.6000 gives no class.
TEST(DetectWindowsKind, TableOfVersionsAndWow64)
{
    struct Case {
        std::optional<vx::tOsVersion> version;
        std::optional<int> versionClass;
        // Under WOW64 every row that has a class gives 1; rows without a class give 0 either way.
        std::uint8_t plain, underWow64;
    };
    // A major of 0xFFFFFFFF lands in class 6 rather than 7, even with build 1.
    const Case cases[] = {
        {vx::tOsVersion{10, 19045}, 7, 2, 1},
        {vx::tOsVersion{6, 7000}, 7, 2, 1},
        {vx::tOsVersion{6, 6999}, 6, 2, 1},
        {vx::tOsVersion{6, 6000}, 6, 2, 1},
        {vx::tOsVersion{5, 2600}, 5, 3, 1},
        {vx::tOsVersion{5, 5999}, 5, 3, 1},
        {vx::tOsVersion{4, 1381}, 5, 3, 1},
        {vx::tOsVersion{5, 6000}, std::nullopt, 0, 0}, // no version class
        {vx::tOsVersion{5, 0xFFFFFFFFu}, std::nullopt, 0, 0}, // compared unsigned
        {vx::tOsVersion{0xFFFFFFFFu, 1}, 6, 2, 1},
        {std::nullopt, std::nullopt, 0, 0}, // the query failed
    };
    for (const Case& c : cases) {
        // Each failure is labelled "major.build", or "failed query" for the row without a version.
        const std::string name =
            c.version ? std::to_string(c.version->Major) + "." + std::to_string(c.version->Build) : "failed query";
        EXPECT_EQ(vx::VersionClass(c.version), c.versionClass) << name;
        EXPECT_EQ(vx::DetectWindowsKind(false, c.version), c.plain) << name;
        EXPECT_EQ(vx::DetectWindowsKind(true, c.version), c.underWow64) << name;
    }
}

// Whatever kind of system is detected here, help opens the page of the language at once,
// with no viewer program in between.
TEST(DetectWindowsKind, HereHelpOpensDirectly)
{
    // IsWow64 starts true, so finding it false afterwards shows that the call without arguments
    // wrote it on this system.
    vx::WinKind = 0;
    vx::IsWow64 = true;
    vx::DetectWindowsKind();
    EXPECT_FALSE(vx::IsWow64);
    for (const char* language : {"VX_English.lng", "VX_Russian.lng"}) {
        // Whatever kind was detected, both language files give a page below the given help folder,
        // ending in Vexaphone3D.html, with no parameters for a viewer.
        const vx::tHelpChoice choice = vx::HelpChoice(vx::WinKind, language, "/p/Help/");
        EXPECT_TRUE(choice.HelpFile.endsWith("/Vexaphone3D.html")) << language << ' ' << choice.HelpFile.toStdString();
        EXPECT_TRUE(choice.HelpFile.startsWith("/p/Help/")) << language;
        EXPECT_TRUE(choice.HelpParams.isEmpty()) << language;
    }
    EXPECT_EQ(vx::HelpChoice(vx::WinKind, "VX_English.lng", "/p/Help/").HelpFile, "/p/Help/eng/Vexaphone3D.html");
}

TEST(InitFolderNames, FoldersLieBelowTheProgramsFolder)
{
    // Everything after the last slash of the executable's path is dropped, so ExeDir keeps its
    // trailing slash and each data folder is ExeDir plus its name and a slash; AppDir is the same
    // as ExeDir.
    vx::InitFolderNames("/opt/Vexaphone 3D/bin/_Vexaphone_3D");
    EXPECT_EQ(vx::ExeDir, "/opt/Vexaphone 3D/bin/");
    EXPECT_EQ(vx::AppDir, vx::ExeDir);
    EXPECT_EQ(vx::HelpDir, "/opt/Vexaphone 3D/bin/Help/");
    EXPECT_EQ(vx::ConfigDir, "/opt/Vexaphone 3D/bin/System configuration/");
    EXPECT_EQ(vx::LanguagesDir, "/opt/Vexaphone 3D/bin/Languages/");
    EXPECT_EQ(vx::RecordsDir, "/opt/Vexaphone 3D/bin/My wave records/");
    EXPECT_EQ(vx::SamplesDir, "/opt/Vexaphone 3D/bin/Samples/");
    EXPECT_EQ(vx::ThemesDir, "/opt/Vexaphone 3D/bin/Themes/");
    EXPECT_EQ(vx::CurrentFolderNames().ThemesDir, vx::ThemesDir);
}

TEST(CreateDataFolders, RecordsAndConfigurationAreMadeWhenMissingAndOthersAreLeftAlone)
{
    QTemporaryDir dir;
    const vx::FolderNames f = vx::FolderNamesFor(dir.filePath("_Vexaphone_3D"));
    // The configuration folder already exists and holds a file, which CreateDataFolders must keep
    // while it makes the records folder; Help and Samples must stay absent.
    ASSERT_TRUE(QDir().mkpath(f.ConfigDir));
    QFile keep(f.ConfigDir + "keep.ini");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    QString error;
    EXPECT_TRUE(vx::CreateDataFolders(f, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(f.RecordsDir).isDir());
    EXPECT_TRUE(QFileInfo(f.ConfigDir + "keep.ini").exists());
    EXPECT_FALSE(QFileInfo::exists(f.HelpDir));
    EXPECT_FALSE(QFileInfo::exists(f.SamplesDir));

    // A file where the folder should be: reported, not passed over.
    const vx::FolderNames g = vx::FolderNamesFor(dir.filePath("other/_Vexaphone_3D"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("other")));
    // A plain file at the records folder's path makes creation fail, and the error names that
    // folder.
    QFile blocker(dir.filePath("other/My wave records"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(vx::CreateDataFolders(g, &error));
    EXPECT_TRUE(error.contains("My wave records")) << error.toStdString();
}

TEST(LngFilePresent, AnyFileMatchingStarDotLngWillDo)
{
    QTemporaryDir dir;
    const QString languages = dir.filePath("Languages/");
    EXPECT_FALSE(vx::LngFilePresent(languages)); // no folder at all
    ASSERT_TRUE(QDir().mkpath(languages));
    EXPECT_FALSE(vx::LngFilePresent(languages));
    // A folder named folder.lng and a non-matching file do not count, but a file named Deutsch.LNG
    // does, so the name is matched without regard to case.
    ASSERT_TRUE(QDir().mkpath(languages + "folder.lng"));
    QFile other(languages + "readme.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_FALSE(vx::LngFilePresent(languages));
    QFile lng(languages + "Deutsch.LNG");
    ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
    lng.close();
    EXPECT_TRUE(vx::LngFilePresent(languages));
    // The text shown when no language file is found is pinned exactly, with its leading and
    // trailing spaces.
    EXPECT_STREQ(vx::kLngFileNotFoundText, " *.lng file not found ");
}

TEST(AbsoluteFileName, RelativeNamesFromTheCommandLineBecomeAbsolute)
{
    // A relative name is resolved against the current directory, an absolute one is returned as it
    // is, and an empty one stays empty.
    EXPECT_EQ(vx::AbsoluteFileName("some.wav"), QDir::current().absoluteFilePath("some.wav"));
    EXPECT_EQ(vx::AbsoluteFileName("/abs/x.wav"), "/abs/x.wav");
    EXPECT_EQ(vx::AbsoluteFileName(""), "");
}

TEST(CloseRunningInstance, ARefusedCloseEndsTheNewStartWithAReasonAndAnAcceptedOneLetsItListen)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // This plays the copy that is already open; its close handler reads accept on every call, so
    // setting accept later changes the answer the next start gets.
    plat::SingleInstance running(vx::kInstanceKey, dir.path());
    bool accept = false;
    running.setCloseHandler([&] { return plat::CloseAnswer{accept, QStringLiteral("\"take 1.wav\" was not saved")}; });
    QString message;
    // With no copy running yet, the result is 0 and this instance starts listening.
    ASSERT_EQ(vx::CloseRunningInstance(running, &message), 0); // nobody ran before it
    EXPECT_TRUE(running.isListening());

    plat::SingleInstance second(vx::kInstanceKey, dir.path());
    // When the running copy refuses, the new start gets kRunningCopyStaysExitCode with the
    // refusal's reason in message and does not listen.
    EXPECT_EQ(vx::CloseRunningInstance(second, &message), vx::kRunningCopyStaysExitCode);
    EXPECT_TRUE(message.contains("\"take 1.wav\" was not saved")) << message.toStdString();
    EXPECT_FALSE(second.isListening());

    accept = true;
    plat::SingleInstance third(vx::kInstanceKey, dir.path());
    // Once the running copy accepts, the new start takes over listening and the first one stops.
    EXPECT_EQ(vx::CloseRunningInstance(third, &message), 0);
    EXPECT_TRUE(third.isListening());
    EXPECT_FALSE(running.isListening());
}

TEST(InstanceKeyFor, OneRunningCopyPerDisplay)
{
    struct Case {
        const char *platform, *display, *wayland;
    };
    // Starts that must find the same running copy.
    const std::pair<Case, Case> same[] = {
        {{"xcb", ":0", ""}, {"xcb", ":0.0", ""}}, // the screen number does not count
        {{"xcb", ":0", "wayland-0"}, {"xcb", ":0", ""}}, // X11 ignores Wayland's name
        {{"wayland", ":0", "wayland-1"}, {"wayland-egl", ":5", "wayland-1"}},
        {{"wayland", "", ""}, {"wayland", "", "wayland-0"}}, // Wayland's default name
    };
    // Under Wayland the X display is ignored and wayland and wayland-egl count as one platform, so
    // only the Wayland name decides.
    for (const auto& [a, b] : same)
        EXPECT_EQ(vx::InstanceKeyFor(a.platform, a.display, a.wayland),
                  vx::InstanceKeyFor(b.platform, b.display, b.wayland))
            << a.platform << a.display << " / " << b.platform << b.display;
    // Starts that must leave each other alone.
    const std::pair<Case, Case> apart[] = {
        {{"xcb", ":0", ""}, {"xcb", ":1", ""}}, // another X display
        {{"xcb", ":0", ""}, {"offscreen", ":0", ""}}, // a headless start from the same session
        {{"offscreen", ":0", ""}, {"offscreen", ":1", ""}}, // headless starts of two sessions
        {{"wayland", "", "wayland-0"}, {"wayland", "", "wayland-1"}},
        {{"xcb", "localhost:10.0", ""}, {"xcb", ":10", ""}}, // a forwarded display is another one
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(vx::InstanceKeyFor(a.platform, a.display, a.wayland),
                  vx::InstanceKeyFor(b.platform, b.display, b.wayland))
            << a.platform << a.display << " / " << b.platform << b.display;

    // The key is a plain file name, short enough for a socket path.
    const QString key = vx::InstanceKeyFor("xcb", "host/name:12.0", "");
    // A slash from the display name must not reach the key, and the key keeps kInstanceKey as its
    // prefix.
    EXPECT_FALSE(key.contains('/')) << key.toStdString();
    EXPECT_TRUE(key.startsWith(vx::kInstanceKey)) << key.toStdString();
}

TEST(SettleDataFolders, AWritableProgramFolderKeepsItsOwnFolders)
{
    QTemporaryDir dir;
    vx::FolderNames f = vx::FolderNamesFor(dir.filePath("_Vexaphone_3D"));
    const vx::FolderNames before = f;
    QString error;
    ASSERT_TRUE(vx::SettleDataFolders(f, &error)) << error.toStdString();
    EXPECT_EQ(f.ConfigDir, before.ConfigDir);
    EXPECT_EQ(f.RecordsDir, before.RecordsDir);
    EXPECT_TRUE(QFileInfo(f.ConfigDir).isDir());
    EXPECT_TRUE(QFileInfo(f.RecordsDir).isDir());
    // The folder is checked empty, hidden entries included, after SettleDataFolders has tested
    // whether it can write there.
    EXPECT_TRUE(QDir(f.ConfigDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "the write test leaves nothing behind";
}

TEST(SettleDataFolders, AProgramFolderThatCannotBeWrittenSendsSettingsAndRecordsToTheUsersFolders)
{
    QTemporaryDir home;
    // The XDG variables are saved and pointed into a temporary home so the fallback folders land
    // there.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME"), savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());

    // Nothing can be made below /proc, not even by root; permission bits would not stop root.
    vx::FolderNames f = vx::FolderNamesFor("/proc/vexaphone-test/_Vexaphone_3D");
    QString error;
    ASSERT_TRUE(vx::SettleDataFolders(f, &error)) << error.toStdString();
    // On fallback the configuration goes to the XDG config home plus "Vexaphone 3D/", and the
    // records go to the XDG data home plus "Vexaphone 3D/My wave records/".
    EXPECT_EQ(f.ConfigDir, home.filePath("config") + "/Vexaphone 3D/");
    EXPECT_EQ(f.RecordsDir, home.filePath("data") + "/Vexaphone 3D/My wave records/");
    EXPECT_TRUE(QFileInfo(f.ConfigDir).isDir());
    EXPECT_TRUE(QFileInfo(f.RecordsDir).isDir());
    EXPECT_EQ(f.LanguagesDir, "/proc/vexaphone-test/Languages/") << "what the program reads stays beside it";

    // Existing folders that cannot be written count as not writable too: a file stands in the
    // way of the configuration folder, the records folder is fine.
    QTemporaryDir prog;
    vx::FolderNames g = vx::FolderNamesFor(prog.filePath("_Vexaphone_3D"));
    // chopped(1) drops the trailing slash, so the file takes the configuration folder's own name.
    QFile blocker(g.ConfigDir.chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(vx::SettleDataFolders(g, &error));
    EXPECT_EQ(g.ConfigDir, home.filePath("config") + "/Vexaphone 3D/");
    // Only the blocked folder moves; the records folder stays beside the program.
    EXPECT_EQ(g.RecordsDir, prog.filePath("My wave records/"));

    // Nowhere to go: reported with the folder's name.
    qputenv("XDG_CONFIG_HOME", "/proc/vexaphone-test-config");
    vx::FolderNames h = vx::FolderNamesFor("/proc/vexaphone-test/_Vexaphone_3D");
    // With the config home also under /proc, no configuration folder can be made, and the error
    // names that home.
    EXPECT_FALSE(vx::SettleDataFolders(h, &error));
    EXPECT_TRUE(error.contains("vexaphone-test-config")) << error.toStdString();

    qputenv("XDG_CONFIG_HOME", savedConfig);
    qputenv("XDG_DATA_HOME", savedData);
    // A variable that was unset before is removed again rather than left set to an empty value.
    if (savedConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    if (savedData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
}
