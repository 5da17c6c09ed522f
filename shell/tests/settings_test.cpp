/*
 * Tests the settings file the shell keeps in its configuration folder: the file's name, the
 * defaults when it is missing, the language path and menu style written at closing, and the
 * recent-file list that each added file writes out at once. The list moves a reopened path to the
 * front, drops the sixth entry when a seventh comes, and tells names apart by letter case. Writes
 * keep foreign lines and non-UTF-8 bytes as they were, leave out a value the file cannot hold, and
 * throw IniFileError when the folder is gone. The help choice and the language menu's click are
 * checked against the kind of system and the exact language file name.
 */
#include "shell/settings.h"

#include "platform/ini_file.h"
#include "shell/lng_strs.h"
#include "shell/start_up.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The whole file decoded as UTF-8, or an empty string when it cannot be opened, so tests can
// compare it with the exact text a write should leave.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Positions run from 1 to kCount; hidden ones are skipped, so an unfilled tail does not show up as
// empty strings.
std::vector<QString> visiblePaths(const vx::RecentFileList& list)
{
    std::vector<QString> out;
    for (int p = 1; p <= vx::RecentFileList::kCount; ++p)
        if (list.Visible(p))
            out.push_back(list.Path(p));
    return out;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder must exist before any write; AFailedRecentFilesWriteIsReported removes it to
        // make writes throw.
        ASSERT_TRUE(QDir(dir.path()).mkdir("System configuration"));
        path = vx::SettingsFileName(dir.path() + "/System configuration/", dir.path() + "/_Vexaphone_3D");
    }
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(SettingsFile, LiesInTheConfigurationFolderUnderTheProgramsName)
{
    EXPECT_EQ(path, dir.path() + "/System configuration/_Vexaphone_3D.ini");
    // The name is the program's base name with ".ini" in the folder given: "prog.exe" becomes
    // "prog.ini", with the extension replaced, not kept.
    EXPECT_EQ(vx::SettingsFileName("/p/System configuration/", "/p/prog.exe"), "/p/System configuration/prog.ini");
}

TEST_F(SettingsFile, AMissingFileReadsAsTheDefaults)
{
    const vx::tStartupSettings s = vx::ReadSettings(path);
    // With no file, the language name is empty, the flat style is on and every recent entry is
    // empty.
    EXPECT_EQ(s.LngFileName, "");
    EXPECT_TRUE(s.Windows8Style);
    for (const QString& f : s.RecentFiles)
        EXPECT_TRUE(f.isEmpty());
}

TEST_F(SettingsFile, ClosingWritesTheLanguagePathAndTheStyleThatStartUpReadsBack)
{
    // The language is stored as the folder joined to the file name and the style false as "nil",
    // while ReadSettings gives back only the file name.
    vx::WriteClosingSettings(path, {"VX_Russian.lng"}, "/opt/vx/Languages/", false);
    EXPECT_EQ(readAll(path), "[Language]\nLng-file=/opt/vx/Languages/VX_Russian.lng\n\n"
                             "[Windows 8 STYLE]\nStatus=nil\n");
    vx::tStartupSettings s = vx::ReadSettings(path);
    EXPECT_EQ(s.LngFileName, "VX_Russian.lng");
    EXPECT_FALSE(s.Windows8Style);

    vx::WriteClosingSettings(path, {"VX_English.lng"}, "/opt/vx/Languages/", true);
    s = vx::ReadSettings(path);
    EXPECT_EQ(s.LngFileName, "VX_English.lng");
    EXPECT_TRUE(s.Windows8Style);
    EXPECT_TRUE(readAll(path).contains("Status=yes\n"));
}

TEST(Settings, OnlyExactlyYesKeepsTheFlatMenuStyle)
{
    // Section and key names match in any letter case, but the value turns the style on only as
    // exactly "yes"; a missing key counts as yes, while "Yes", a trailing space, an empty value or
    // "true" turn it off.
    const std::pair<const char*, bool> cases[] = {
        {"", true}, // no key: the default "yes"
        {"[Windows 8 STYLE]\nStatus=yes\n", true},
        {"[windows 8 style]\nSTATUS=yes\n", true},
        {"[Windows 8 STYLE]\nStatus=nil\n", false},
        {"[Windows 8 STYLE]\nStatus=Yes\n", false},
        {"[Windows 8 STYLE]\nStatus=yes \n", false},
        {"[Windows 8 STYLE]\nStatus=\n", false},
        {"[Windows 8 STYLE]\nStatus=true\n", false},
    };
    for (const auto& [text, on] : cases)
        EXPECT_EQ(vx::ReadSettings(plat::IniFile::fromText(text)).Windows8Style, on) << text;
}

TEST(Settings, OnlyTheFileNameOfTheStoredLanguageCountsAndItMustMatchExactly)
{
    const auto stored = [](const char* text) {
        return vx::SelectedLanguageIndex(vx::ReadSettings(plat::IniFile::fromText(text)).LngFileName);
    };
    // Only the last path part is compared, with letter case: any folder before VX_Russian.lng
    // gives 1, the Russian item, and anything else falls back to 0, the English item.
    EXPECT_EQ(stored("[Language]\nLng-file=/elsewhere/old copy/VX_Russian.lng\n"), 1);
    EXPECT_EQ(stored("[Language]\nLng-file=VX_Russian.lng\n"), 1);
    EXPECT_EQ(stored("[Language]\nLng-file=/x/vx_russian.lng\n"), 0); // other letter case: English
    EXPECT_EQ(stored("[Language]\nLng-file=/x/VX_English.lng\n"), 0);
    EXPECT_EQ(stored(""), 0);
    EXPECT_EQ(vx::LanguageItemHint(0), "VX_English.lng");
    EXPECT_EQ(vx::LanguageItemHint(1), "VX_Russian.lng");
}

TEST(RecentFiles, MoveToFrontAndDropRules)
{
    vx::RecentFileList list;
    list.Add("/w/A.wav");
    list.Add("/w/B.wav");
    list.Add("/w/A.wav"); // A, B, A closed in this order
    // The repeated A moves to the front rather than taking a second entry, so the list holds two
    // paths.
    EXPECT_EQ(visiblePaths(list), (std::vector<QString>{"/w/A.wav", "/w/B.wav"}));

    for (const char* f : {"/w/C.wav", "/w/D.wav", "/w/E.wav", "/w/F.wav"})
        list.Add(f);
    EXPECT_EQ(visiblePaths(list),
              (std::vector<QString>{"/w/F.wav", "/w/E.wav", "/w/D.wav", "/w/C.wav", "/w/A.wav", "/w/B.wav"}));

    list.Add("/w/G.wav"); // a seventh file drops the sixth
    EXPECT_EQ(visiblePaths(list),
              (std::vector<QString>{"/w/G.wav", "/w/F.wav", "/w/E.wav", "/w/D.wav", "/w/C.wav", "/w/A.wav"}));

    list.Add("/w/D.wav"); // from position 4 to 1; 1 to 3 move down
    EXPECT_EQ(visiblePaths(list),
              (std::vector<QString>{"/w/D.wav", "/w/G.wav", "/w/F.wav", "/w/E.wav", "/w/C.wav", "/w/A.wav"}));

    list.Add("/w/d.wav"); // names are compared with regard to case
    // Case counts, so d.wav takes a new first entry and D.wav moves down to the second.
    EXPECT_EQ(list.Path(1), "/w/d.wav");
    EXPECT_EQ(list.Path(2), "/w/D.wav");
}

TEST(RecentFiles, ARelativeNameIsMadeAbsoluteBeforeItEntersTheList)
{
    vx::RecentFileList list;
    list.Add("records/take 1.wav");
    // A relative name is resolved against the current directory when it is added, so adding its
    // absolute form finds the same entry.
    EXPECT_EQ(list.Path(1), QDir::current().absoluteFilePath("records/take 1.wav"));
    list.Add(QDir::current().absoluteFilePath("records/take 1.wav"));
    EXPECT_FALSE(list.Visible(2)); // the same file, not a second entry
}

TEST(RecentFiles, ItemCaptionsCarryThePositionAndGiveThePathBack)
{
    vx::RecentFileList list;
    list.Add("/home/u/My wave records/Слово.wav");
    // The caption is "&", the position, a space and the path, with the path's non-Latin letters
    // kept; PathOfCaption strips that prefix, and an empty position still has the caption "&6 ".
    EXPECT_EQ(list.Caption(1), QStringLiteral("&1 /home/u/My wave records/Слово.wav"));
    EXPECT_EQ(vx::RecentFileList::PathOfCaption(list.Caption(1)), list.Path(1));
    EXPECT_EQ(list.Caption(6), "&6 ");
    EXPECT_FALSE(list.Visible(6));
}

TEST_F(SettingsFile, RecentFilesAreWrittenAsFile1ToFile6AndReadBack)
{
    vx::RecentFileList list;
    vx::AddRecentFile(list, path, "/w/A.wav");
    vx::AddRecentFile(list, path, "/w/B.wav");
    // Every add writes the whole section, newest path as File1, and all six keys even when they
    // are empty.
    EXPECT_EQ(readAll(path), "[Recent files]\nFile1=/w/B.wav\nFile2=/w/A.wav\nFile3=\nFile4=\nFile5=\nFile6=\n");

    // Closing rewrites the language and style sections but leaves the recent files as they were
    // written.
    vx::WriteClosingSettings(path, {"VX_English.lng"}, "/L/", true); // keeps the recent files
    vx::RecentFileList back;
    back.ReadFrom(plat::IniFile(path));
    EXPECT_EQ(back.Paths(), list.Paths());
    EXPECT_EQ(vx::ReadSettings(path).RecentFiles, list.Paths());
}

TEST_F(SettingsFile, APathTheFileCannotHoldStaysInTheListButIsNotWritten)
{
    vx::RecentFileList list;
    vx::AddRecentFile(list, path, "/w/A.wav");
    EXPECT_NO_THROW(vx::AddRecentFile(list, path, "/w/two\nlines.wav"));
    EXPECT_NO_THROW(vx::AddRecentFile(list, path, "/w/B.wav")) << "later writes still work";
    EXPECT_EQ(list.Path(2), "/w/two\nlines.wav") << "the session keeps it";
    // The path with a line break is left out of the file without leaving a gap: B and A close up
    // as File1 and File2.
    EXPECT_EQ(readAll(path), "[Recent files]\nFile1=/w/B.wav\nFile2=/w/A.wav\nFile3=\nFile4=\nFile5=\nFile6=\n");
}

TEST_F(SettingsFile, AFailedRecentFilesWriteIsReportedWithTheListStillUpdated)
{
    ASSERT_TRUE(QDir(dir.path()).rmdir("System configuration"));
    vx::RecentFileList list;
    // The list changes before the write is tried, so the entry stays even though the call throws.
    EXPECT_THROW(vx::AddRecentFile(list, path, "/w/A.wav"), plat::IniFileError);
    EXPECT_EQ(list.Path(1), "/w/A.wav");
    EXPECT_THROW(vx::WriteClosingSettings(path, {"VX_English.lng"}, "/L/", true), plat::IniFileError);
}

TEST_F(SettingsFile, TheOpenDialogsFolderIsKeptBesideTheOtherSettings)
{
    vx::RecentFileList list;
    vx::AddRecentFile(list, path, "/w/A.wav");
    vx::WriteOpenFolder(path, "/w/voices");
    // A name with a line break is not written, and the folder written before it stays in the file.
    vx::WriteOpenFolder(path, "/w/two\nlines"); // a name the file cannot hold: the last one stays
    EXPECT_EQ(vx::ReadSettings(path).OpenFolder, "/w/voices");
    EXPECT_EQ(vx::ReadSettings(path).RecentFiles[0], "/w/A.wav");
    vx::WriteClosingSettings(path, {"VX_English.lng"}, "/L/", true);
    EXPECT_EQ(vx::ReadSettings(path).OpenFolder, "/w/voices");

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir(dir.path()).rmdir("System configuration"));
    // With the file and its folder gone, writing the folder throws as the recent-file write does.
    EXPECT_THROW(vx::WriteOpenFolder(path, "/w/other"), plat::IniFileError);
}

// Lines the program does not own, and unknown keys of the sections it writes, come back byte
// for byte after closing and after a source window's close, whatever their encoding.
TEST_F(SettingsFile, LinesTheProgramDoesNotOwnKeepTheirBytes)
{
    // Lines in Latin-1 and in no encoding at all, placed both in a foreign section and in sections
    // the program writes.
    const QByteArray foreign[] = {
        "Path=/home/j\xF6rg/Aufnahmen", // Latin-1
        "Bad=\xFF\xFE\xC3(\x80\xE2\x82", // no encoding at all
        "; Bemerkung \xFC"
        "ber Pfade", // a comment in Latin-1
    };
    const QByteArray before = QByteArray("[Other tool]\n") + foreign[0] + "\n" + foreign[1] + "\n\n[Language]\n" +
                              foreign[2] + "\nLng-file=/L/VX_English.lng\nExtra=\xE9t\xE9\n\n[Recent files]\n" +
                              "File1=/w/A.wav\nOld=\xC0\xC1\n\n[Windows 8 STYLE]\nStatus=yes\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    vx::RecentFileList list;
    list.ReadFrom(plat::IniFile(path));
    vx::AddRecentFile(list, path, "/w/B.wav");
    vx::WriteClosingSettings(path, {"VX_Russian.lng"}, "/L/", false);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    // File1 is rewritten in its place, the unknown Old key keeps its position, and the keys the
    // section lacked, File2 to File6, are added after it; Extra under Language and the foreign
    // comment stay.
    EXPECT_EQ(after, QByteArray("[Other tool]\n") + foreign[0] + "\n" + foreign[1] + "\n\n[Language]\n" + foreign[2] +
                         "\nLng-file=/L/VX_Russian.lng\nExtra=\xE9t\xE9\n\n[Recent files]\nFile1=/w/B.wav\n" +
                         "Old=\xC0\xC1\nFile2=/w/A.wav\nFile3=\nFile4=\nFile5=\nFile6=\n\n[Windows 8 STYLE]\n" +
                         "Status=nil\n");
    const vx::tStartupSettings s = vx::ReadSettings(path);
    EXPECT_EQ(s.LngFileName, "VX_Russian.lng");
    EXPECT_EQ(s.RecentFiles[1], "/w/A.wav");
}

// A recent file whose name is not UTF-8 keeps its bytes as newer files push it down the keys,
// read back by the list of a later run as well as by this one's.
TEST_F(SettingsFile, ARecentFileNameInAnotherEncodingKeepsItsBytesWhenItMoves)
{
    const QByteArray latin1 = "/w/J\xF6rg \xC0.wav";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Recent files]\nFile1=" + latin1 + "\nFile2=/w/A.wav\n");
    }
    vx::RecentFileList list;
    list.ReadFrom(plat::IniFile(path));
    vx::AddRecentFile(list, path, "/w/B.wav");
    // After B is added, the Latin-1 name has moved from File1 to File2 with its raw bytes
    // unchanged.
    EXPECT_EQ(plat::IniFile(path).rawValue(vx::kRecentFilesSection, "File2"), latin1);
    // A second list read from the file stands for a later run, which must carry the same bytes on
    // as it pushes the name down.
    vx::RecentFileList later;
    later.ReadFrom(plat::IniFile(path));
    vx::AddRecentFile(later, path, "/w/C.wav");
    vx::AddRecentFile(later, path, "/w/A.wav"); // A moves to the front past it
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              "[Recent files]\nFile1=/w/A.wav\nFile2=/w/C.wav\nFile3=/w/B.wav\nFile4=" + latin1 + "\nFile5=\nFile6=\n");
}

TEST(HelpChoice, FollowsTheKindOfSystemAndTheLanguage)
{
    const QString h = "/p/Help/";
    struct Case {
        std::uint8_t winKind;
        const char* language;
        QString file, params;
    };
    // Kinds 1 and 2 start winhlp32 with the page as its parameter, kind 3 opens the page itself
    // with no parameter, and kind 0 gives no help; the Russian page is chosen unless the name is
    // exactly VX_English.lng.
    const Case cases[] = {
        {1, "VX_English.lng", h + "(x86)/winhlp32.exe", h + "eng/Vexaphone3D.html"},
        {2, "VX_English.lng", h + "(x86)/winhlp32.exe", h + "eng/Vexaphone3D.html"},
        {2, "VX_Russian.lng", h + "(x86)/winhlp32.exe", h + "rus/Vexaphone3D.html"},
        {3, "VX_English.lng", h + "eng/Vexaphone3D.html", ""},
        {3, "VX_Russian.lng", h + "rus/Vexaphone3D.html", ""},
        {3, "vx_english.lng", h + "rus/Vexaphone3D.html", ""}, // English only by its exact name
        {3, "VX_German.lng", h + "rus/Vexaphone3D.html", ""},
        {0, "VX_English.lng", "", ""},
        {0, "VX_Russian.lng", "", ""},
    };
    for (const Case& c : cases) {
        const vx::tHelpChoice choice = vx::HelpChoice(c.winKind, c.language, h);
        EXPECT_EQ(choice.HelpFile, c.file) << int(c.winKind) << ' ' << c.language;
        EXPECT_EQ(choice.HelpParams, c.params) << int(c.winKind) << ' ' << c.language;
    }
}

TEST(ItemLanguageClick, ChoosesHelpLoadsAppliesAndThenSortsTheList)
{
    QTemporaryDir dir;
    const QString languages = dir.path() + "/";
    {
        QFile f(languages + "VX_Russian.lng");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Language]\nLngId=R\nOpen=Zeta\nOpen=Alpha\n");
    }
    // ItemLanguageClick reads these globals; WinKind is set back to 0 at the end so that later
    // tests do not see kind 3.
    vx::WinKind = 3;
    vx::HelpDir = "/p/Help/";
    vx::tLngStrs texts;
    QString seenWhileApplying;
    bool sortedWhileApplying = true;
    // Records the first Open value and the sorted state while the texts are applied, which shows
    // the order: load, apply, then sort.
    const auto apply = [&] {
        seenWhileApplying = texts.Values("Open");
        sortedWhileApplying = texts.Sorted();
    };

    // An empty name stands for the top-level item: the call returns false and never applies any
    // texts.
    EXPECT_FALSE(vx::ItemLanguageClick("", languages, texts, apply)); // the top-level item
    EXPECT_TRUE(seenWhileApplying.isEmpty());

    EXPECT_TRUE(vx::ItemLanguageClick("VX_Russian.lng", languages, texts, apply));
    EXPECT_EQ(vx::HelpFile, "/p/Help/rus/Vexaphone3D.html");
    EXPECT_EQ(vx::HelpParams, "");
    EXPECT_EQ(seenWhileApplying, "Zeta"); // file order for the first relabelling
    EXPECT_FALSE(sortedWhileApplying);
    EXPECT_TRUE(texts.Sorted());

    EXPECT_TRUE(vx::ItemLanguageClick("VX_Russian.lng", languages, texts, apply));
    EXPECT_EQ(seenWhileApplying, "Alpha"); // sorted order afterwards

    // VX_English.lng is not in the folder, so the call throws and the texts loaded before stay,
    // with LngId still R.
    EXPECT_THROW(vx::ItemLanguageClick("VX_English.lng", languages, texts, apply), vx::ELanguageFileError);
    EXPECT_EQ(texts.Values("LngId"), "R");
    vx::WinKind = 0;
}
