/*
 * Tests plat::IniFile. fromText parses a string and the path constructor loads a file, where a
 * missing file gives empty text. value, contains and rawValue read; setValue and setRawValue edit;
 * text, bytes and save write back. The cases pin the lookup rules, where edits land, byte-exact
 * round trips (CR, byte-order marks, lines that are not UTF-8) and which names, values and writes
 * are refused with IniFileError.
 */
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the file decoded as UTF-8, or an empty string when it cannot be opened, so a missing
// file compares equal to empty text.
QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// ASSERT_TRUE in a void helper returns only from the helper on failure, so the calling test goes
// on and checks whatever the file then holds.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(IniFile, SectionAndKeyNamesIgnoreCaseValuesStandAsWritten)
{
    // The key "File3 " keeps its trailing blank and " spaced value " keeps both of its blanks:
    // nothing beside the equals sign is trimmed. Only the CR of a CRLF ending is dropped.
    const auto ini = plat::IniFile::fromText(QStringLiteral("[Recent files]\n"
                                                            "File1=/home/a b/One.wav\n"
                                                            "file2= spaced value \n"
                                                            "File3 =not File3\n"
                                                            "[Windows 8 STYLE]\r\n"
                                                            "Status=nil\r\n"));
    EXPECT_EQ(ini.value("RECENT FILES", "FILE1"), "/home/a b/One.wav");
    EXPECT_EQ(ini.value("recent files", "File2"), " spaced value ");
    EXPECT_FALSE(ini.contains("Recent files", "File3")); // the blank belongs to the key
    EXPECT_EQ(ini.value("Recent files", "File3 "), "not File3");
    EXPECT_EQ(ini.value("windows 8 style", "status"), "nil"); // CR of CRLF lines is no part of it
    // A section named by a prefix of an existing one is not found, so the default "yes" comes
    // back.
    EXPECT_EQ(ini.value("Windows 8", "Status", "yes"), "yes");
    EXPECT_EQ(ini.value("Recent files", "File9", "none"), "none");
}

TEST(IniFile, FirstSectionAndFirstKeyWinAndValuesSplitAtTheFirstEquals)
{
    // A byte-order mark, a key before any section, a comment line, and duplicate keys and sections
    // differing only in case are all here. Only the first LngId counts, and the orphan is not
    // reachable even under an empty section name.
    const auto ini = plat::IniFile::fromText(QStringLiteral("\xFEFF"
                                                            "orphan=before any section\n"
                                                            "[Language]\n"
                                                            "; a comment line without an equals sign\n"
                                                            "LngId=English\n"
                                                            "lngid=second\n"
                                                            "Formula=a=b=c\n"
                                                            "[language]\n"
                                                            "LngId=third\n"));
    EXPECT_EQ(ini.value("Language", "LngId"), "English");
    EXPECT_EQ(ini.value("Language", "Formula"), "a=b=c");
    EXPECT_FALSE(ini.contains("", "orphan"));
    EXPECT_FALSE(ini.contains("Language", "; a comment line without an equals sign"));
}

TEST(IniFile, WritesChangeKeysInPlaceAddKeysToTheirSectionAndSectionsAtTheEnd)
{
    auto ini = plat::IniFile::fromText(QStringLiteral("; settings\n"
                                                      "[Language]\n"
                                                      "Lng-file=/old/VX_English.lng\n"
                                                      "\n"
                                                      "[Recent files]\n"
                                                      "File1=/a.wav\n"));
    // The key line takes the caller's spelling (lng-FILE) while the header keeps its own. A new
    // key goes after the section's last key, before the blank separator line, and a new section is
    // appended after a blank line.
    ini.setValue("LANGUAGE", "lng-FILE", "/new/VX_Russian.lng");
    ini.setValue("Language", "Extra", "");
    ini.setValue("Windows 8 STYLE", "Status", "nil");
    EXPECT_EQ(ini.text(), QStringLiteral("; settings\n"
                                         "[Language]\n"
                                         "lng-FILE=/new/VX_Russian.lng\n"
                                         "Extra=\n"
                                         "\n"
                                         "[Recent files]\n"
                                         "File1=/a.wav\n"
                                         "\n"
                                         "[Windows 8 STYLE]\n"
                                         "Status=nil\n"));
}

TEST(IniFile, RoundTripThroughTheFileKeepsSectionsWithBlanksAndUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        plat::IniFile ini(path); // missing file: empty
        EXPECT_EQ(ini.text(), QString());
        ini.setValue("Recent files", "File1", QStringLiteral("/home/user/Записи/Слово 1.wav"));
        ini.setValue("Recent files", "File2", "");
        ini.setValue("Windows 8 STYLE", "Status", "yes");
        ini.save(); // creates the file
    }
    // A fresh object reads what save wrote. An empty value must be present and come back empty
    // rather than as the default.
    const plat::IniFile back(path);
    EXPECT_EQ(back.value("recent FILES", "file1"), QStringLiteral("/home/user/Записи/Слово 1.wav"));
    EXPECT_TRUE(back.contains("Recent files", "File2"));
    EXPECT_EQ(back.value("Recent files", "File2", "default"), "");
    EXPECT_EQ(back.value("WINDOWS 8 style", "STATUS"), "yes");
    EXPECT_EQ(readAll(path), QStringLiteral("[Recent files]\nFile1=/home/user/Записи/Слово 1.wav\n"
                                            "File2=\n\n[Windows 8 STYLE]\nStatus=yes\n"));
}

TEST(IniFile, FailedWritesAreReportedAndLeaveTheOldFile)
{
    QTemporaryDir dir;
    plat::IniFile missingFolder(dir.filePath("System configuration/x.ini"));
    missingFolder.setValue("Language", "Lng-file", "x");
    try {
        missingFolder.save();
        FAIL() << "a write into a missing folder reported success";
    } catch (const plat::IniFileError& e) {
        EXPECT_TRUE(e.text().contains("System configuration/x.ini")) << e.what();
    }

    const QString path = dir.filePath("locked.ini");
    writeAll(path, "[A]\nk=old\n");
    // Only the folder loses write permission and the file stays writable, so the expected failure
    // means save must create an entry in the folder. The later check then requires that a failed
    // save leaves the old text.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    plat::IniFile ini(path);
    ini.setValue("A", "k", "new");
    const bool unwritable = !QFileInfo(dir.path()).isWritable();
    if (unwritable) { // root may write anyway
        EXPECT_THROW(ini.save(), plat::IniFileError);
    }
    // Write permission comes back before the content check, and before QTemporaryDir's destructor
    // tries to delete the folder's contents.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (unwritable) {
        EXPECT_EQ(readAll(path), "[A]\nk=old\n");
    }
}

TEST(IniFile, NamesAndValuesTheFormatCannotHoldAreRefused)
{
    // A default-constructed IniFile has no path, and each refused setValue must leave the text
    // unchanged.
    plat::IniFile ini;
    EXPECT_THROW(ini.setValue("A", "k", "two\nlines"), plat::IniFileError);
    EXPECT_THROW(ini.setValue("A", "k=v", "x"), plat::IniFileError);
    EXPECT_THROW(ini.setValue("A]", "k", "x"), plat::IniFileError);
    EXPECT_THROW(ini.setValue("A", "", "x"), plat::IniFileError);
    EXPECT_EQ(ini.text(), QString());
    EXPECT_THROW(ini.save(), plat::IniFileError); // no file name
}

TEST(IniFile, ReadingAndWritingBackKeepsEveryByte)
{
    const QString bom(QChar(0xFEFF));
    // Each text must survive one parse and a second parse of that output unchanged: endings, a
    // missing final ending, byte-order marks and blanks included.
    const QString texts[] = {
        "[A]\r\nk=v\r\n",
        "[A]\nk=v\r\r\nj=w\n", // a CR that belongs to the value
        bom + bom + "[A]\nk=v\n", // several byte-order marks
        "[A]\r\nk=v\nj=\r\r\n", // mixed endings
        "[A]\nk=v", // no ending on the last line
        bom + "; note\n\n[A]\nk= spaced \n",
    };
    for (const QString& text : texts) {
        const plat::IniFile ini = plat::IniFile::fromText(text);
        EXPECT_EQ(ini.text(), text);
        EXPECT_EQ(plat::IniFile::fromText(ini.text()).text(), text) << "and again";
    }
    // In "\r\r\n" only the last CR belongs to the ending, so the value keeps one CR.
    EXPECT_EQ(plat::IniFile::fromText("[A]\nk=v\r\r\n").value("A", "k"), "v\r");
    // Another key written: the odd value stays as it was.
    plat::IniFile odd = plat::IniFile::fromText("[A]\nk=v\r\r\n");
    odd.setValue("A", "j", "w");
    EXPECT_EQ(odd.text(), "[A]\nk=v\r\r\nj=w\n");

    // Lines added take the file's own line break; a last line without one gets one first.
    plat::IniFile crlf = plat::IniFile::fromText("[A]\r\nk=v");
    crlf.setValue("A", "j", "w");
    crlf.setValue("B", "x", "y");
    // The added lines take "\r\n" as the file does, the unterminated "k=v" gets that ending first,
    // and section B follows a blank CRLF line.
    EXPECT_EQ(crlf.text(), "[A]\r\nk=v\r\nj=w\r\n\r\n[B]\r\nx=y\r\n");
}

// Lines that are not UTF-8 (a path in Latin-1, stray bytes) come back byte for byte; only the
// lines the program sets are written as UTF-8.
TEST(IniFile, LinesThatAreNotUtf8KeepTheirBytesThroughLoadAndSave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    // The literals are split because a hex escape runs on through every hex digit, so "\xDFe"
    // would be read as one escape.
    const QByteArray latin1Path = "File9=/home/j\xF6rg/Aufnahmen/Gr\xFC\xDF"
                                  "e.wav";
    const QByteArray invalid = "junk=\xFF\xFE\xC3(\x80 half \xE2\x82";
    const QByteArray original = QByteArray("\xEF\xBB\xBF[Other tool]\r\n") + latin1Path + "\r\n" + invalid +
                                "\n; caf\xE9 note\n\n[Recent files]\nFile1=/w/a.wav\n" + latin1Path + "\n";
    writeAll(path, original);
    {
        plat::IniFile ini(path);
        // Reading decodes as text, so invalid bytes become U+FFFD. Setting File9 to its own
        // decoded text must still not rewrite that line's bytes.
        EXPECT_EQ(ini.value("Other tool", "junk").left(1), QString(QChar(0xFFFD))) << "read as text";
        ini.setValue("Recent files", "File1", "/w/b.wav");
        ini.setValue("Other tool", "File9", ini.value("Other tool", "File9")); // the same text again
        ini.setValue("Windows 8 STYLE", "Status", "nil");
        ini.save();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only File1 changes in place. Both Latin-1 lines, the invalid bytes and the comment keep
    // their bytes.
    const QByteArray expected =
        QByteArray("\xEF\xBB\xBF[Other tool]\r\n") + latin1Path + "\r\n" + invalid +
        "\n; caf\xE9 note\n\n[Recent files]\nFile1=/w/b.wav\n" + latin1Path +
        "\n\r\n[Windows 8 STYLE]\r\nStatus=nil\r\n"; // added lines take the file's first line break
    EXPECT_EQ(f.readAll(), expected);

    // Untouched, the file is written back exactly.
    plat::IniFile again(path);
    again.save();
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), expected);
}

// A value's bytes go from one key to another unchanged, whatever their encoding, and the same
// rules refuse line breaks.
TEST(IniFile, RawValuesMoveBetweenKeysByteForByte)
{
    plat::IniFile ini = plat::IniFile::fromText("[R]\nFile1=/w/a.wav\n");
    const QByteArray latin1 = "/home/j\xF6rg/\xFF.wav";
    // Section names match case-insensitively here too, so "r" finds [R] and File2 is added after
    // File1.
    ini.setRawValue("r", "File2", latin1);
    ini.setRawValue("R", "File1", latin1);
    ini.setRawValue("R", "File2", "/w/a.wav");
    EXPECT_EQ(ini.rawValue("R", "File1"), latin1);
    EXPECT_EQ(ini.bytes(), "[R]\nFile1=" + latin1 + "\nFile2=/w/a.wav\n");
    EXPECT_EQ(ini.value("R", "File2"), "/w/a.wav");
    // A missing key gives a null QByteArray, not merely an empty one.
    EXPECT_TRUE(ini.rawValue("R", "File3").isNull());
    // A lone CR counts as a line break and is refused, like a key holding an equals sign.
    EXPECT_THROW(ini.setRawValue("R", "File3", "a\rb"), plat::IniFileError);
    EXPECT_THROW(ini.setRawValue("R", "k=v", "x"), plat::IniFileError);
    EXPECT_EQ(ini.rawValue("R", "File3"), QByteArray());
}
