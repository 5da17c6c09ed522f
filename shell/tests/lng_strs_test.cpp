/*
 * Tests of the language text list, run against lists filled from given lines, from files written
 * on the spot and from the program's own language files. Lookups match keys without regard to
 * case, and only lines that contain an equals sign can be found. Captions and hints are cut to 255
 * characters, while plain lookups return the whole value. Sorting and later loads change which of
 * several case-duplicate keys answers. A file that cannot be read throws and leaves the list
 * unchanged. The last test installs the list as the engine's text lookup.
 */
#include "shell/lng_strs.h"
#include "shell/settings.h"

#include "engine/text_lookup.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

QString languagesDir()
{
    // With VX_SOURCE_DIR unset the path is relative, so the test then works only when run from the
    // source root.
    const char* source = std::getenv("VX_SOURCE_DIR");
    return QString::fromUtf8(source ? source : ".") + QStringLiteral("/resources/Languages/");
}

std::unique_ptr<vx::tLngStrs> listOf(const QStringList& lines)
{
    auto list = std::make_unique<vx::tLngStrs>();
    list->SetLines(lines);
    return list;
}

} // namespace

TEST(LngStrs, KeysAreFoundWithoutRegardToCaseOnLinesWithAnEqualsSign)
{
    const auto list = listOf({
        "[Language]",
        "LngId=English",
        "Open =with a blank before the equals sign",
        "Close",
        "open=lower-case key",
        "Formula=a=b",
        "Open=not reached",
    });
    EXPECT_EQ(list->Values("OPEN"), "lower-case key"); // "Open " is another key
    // Indexes count every line, the header and "Close" included: "open=lower-case key" is the
    // fifth line, index 4.
    EXPECT_EQ(list->IndexOfName("Open"), 4);
    EXPECT_EQ(list->Values("Open "), "with a blank before the equals sign");
    // Only the first equals sign splits key from value.
    EXPECT_EQ(list->Values("formula"), "a=b");
    EXPECT_EQ(list->IndexOfName("Close"), -1); // no "=": never found
    EXPECT_EQ(list->IndexOfName("[Language]"), -1);
    EXPECT_EQ(list->Values("Missing"), "");
    EXPECT_FALSE(list->CaptionText("Missing").has_value());
}

TEST(LngStrs, CaptionsAndHintsAreCutTo255CharactersButPlainLookupsAreWhole)
{
    const QString ten = QStringLiteral("Ten chars!");
    // 300 characters whose last one, the "y", falls beyond the 255 kept by a caption.
    const QString long300 = QString(299, QLatin1Char('x')) + QLatin1Char('y');
    // A character outside the basic plane takes two UTF-16 units and is never split.
    const QString wide = QString(254, QChar(0x0416)) + QString::fromUcs4(U"\U0001F3B5\U0001F3B5");
    const auto list = listOf({"Open=" + ten, "Save=" + long300, "Wide=" + wide});

    EXPECT_EQ(list->CaptionText("Open"), ten);
    EXPECT_EQ(list->CaptionText("Save"), QString(255, QLatin1Char('x')));
    EXPECT_EQ(list->Values("Save"), long300);
    const QString cut = *list->CaptionText("Wide");
    EXPECT_EQ(cut.size(), 256); // 254 letters and one two-unit character
    EXPECT_EQ(cut.toUcs4().size(), 255);
    EXPECT_EQ(list->Values("Wide"), wide);
}

TEST(LngStrs, FileOrderWinsUntilSortedThenTheFirstSortedLineAndLaterLoadsDropCaseDuplicates)
{
    vx::tLngStrs list;
    const QStringList file = {"Open=Zeta", "Help=Help", "OPEN=ALPHA", "open=alpha", "Open=Alpha"};
    list.SetLines(file);
    EXPECT_EQ(list.Count(), 5);
    // Unsorted, the first matching line in file order answers.
    EXPECT_EQ(list.Values("Open"), "Zeta"); // the first relabelling after start-up

    list.SetSorted(true);
    EXPECT_EQ(list.Count(), 5); // sorting keeps duplicates
    EXPECT_EQ(list.Values("Open").toLower(), "alpha");

    // The reload keeps one line of the three that differ only in case ("OPEN=ALPHA"). "Open=Zeta"
    // differs in its value and stays, and the lines come out in sorted order.
    list.SetLines(file); // a later load into the sorted list
    EXPECT_EQ(list.Lines(), (QStringList{"Help=Help", "OPEN=ALPHA", "Open=Zeta"}));
    EXPECT_EQ(list.Values("open"), "ALPHA");
}

TEST(LngStrs, ReadsUtf8FilesWithAnyLineBreaksAndKeepsTheOldTextsWhenAFileCannotBeRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.lng");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A byte order mark, then CRLF, a lone CR and LF line breaks, all of which must split
        // lines, with the mark dropped.
        f.write("\xEF\xBB\xBF[Language]\r\nLngId=Test\r\nOpen=\xD0\x9E\xD1\x82\rClose=Shut\n");
    }
    vx::tLngStrs list;
    list.LoadFromFile(path);
    EXPECT_EQ(list.Lines(), (QStringList{"[Language]", "LngId=Test", QStringLiteral("Open=От"), "Close=Shut"}));

    // The failed load keeps the texts read from x.lng.
    EXPECT_THROW(list.LoadFromFile(dir.filePath("missing.lng")), vx::ELanguageFileError);
    EXPECT_EQ(list.Values("Close"), "Shut");
}

TEST(LngStrs, TheProgramsLanguageFilesGiveTheirTexts)
{
    struct Case {
        int language;
        QString lngId, open, saving;
    };
    const Case cases[] = {
        {0, "English", "Open...", "Saving the file..."},
        {1, QStringLiteral("Русский"), QStringLiteral("Открыть..."), QStringLiteral("Сохранение файла...")},
    };
    for (const Case& c : cases) {
        const QString path = languagesDir() + vx::LanguageItemHint(c.language);
        SCOPED_TRACE(path.toStdString());
        vx::tLngStrs list;
        list.LoadFromFile(path);
        // The language's name comes from the file's LngId line, read by LngIdOf from the path
        // alone.
        EXPECT_EQ(vx::LngIdOf(path), c.lngId);
        EXPECT_EQ(list.Values("open"), c.open);
        EXPECT_EQ(list.Values("FILESAVING"), c.saving);
        EXPECT_FALSE(list.Values("SaveModification").isEmpty());
        EXPECT_FALSE(list.Values("Windows 8 StyleHint").isEmpty());
        EXPECT_FALSE(list.CaptionText("NoSuchKey").has_value());
    }
}

TEST(LngStrs, OnceInstalledTheEngineGetsItsTextsFromTheLanguageList)
{
    vx::LngStrs().SetLines({QStringLiteral("FileSaving=Сохранение файла..."), "Cancel=Cancel"});
    {
        const vx::ScopedTextLookup restore(nullptr); // what InstallLngStrs replaces comes back at the end
        vx::InstallLngStrs();
        EXPECT_EQ(vx::LngText("filesaving"), "Сохранение файла...");
        EXPECT_EQ(vx::LngText("NoSuchKey"), ""); // a missing key gives an empty text
    }
    // Outside the installed list, a missing key comes back as the key itself.
    EXPECT_EQ(vx::LngText("NoSuchKey"), "NoSuchKey");
}
