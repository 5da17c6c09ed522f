/*
 * Tests of how language texts reach the interface. SetLngText relabels actions, menus and check
 * boxes, and ApplyLanguage covers a whole window. Both real language files are checked against the
 * binding tables, and a language choice also switches Qt's own texts and the message box captions.
 * Each component is built with design texts first, so any text that differs afterwards shows the
 * language was applied.
 */
#include "platform/dialogs.h"
#include "shell/apply_language.h"
#include "shell/lng_strs.h"
#include "shell/settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cstdlib>

namespace {

// QMenu has no setText, so a menu's design text goes to its title; every component gets the same
// "design hint" tool tip.
template <class T> T* named(QWidget* parent, const char* name, const QString& design = QStringLiteral("design"))
{
    auto* object = new T(parent);
    object->setObjectName(QString::fromLatin1(name));
    if constexpr (std::is_same_v<T, QMenu>)
        object->setTitle(design);
    else
        object->setText(design);
    object->setToolTip(QStringLiteral("design hint"));
    return object;
}

QString languagesDir()
{
    const char* source = std::getenv("VX_SOURCE_DIR");
    // The language files are looked for under VX_SOURCE_DIR, or under the current directory if it
    // is unset. The trailing slash lets a file name be appended directly.
    return QString::fromUtf8(source ? source : ".") + QStringLiteral("/resources/Languages/");
}

} // namespace

class ApplyLanguageTest : public QObject {
    Q_OBJECT
private slots:
    void setLngTextRelabelsActionsMenusAndCheckBoxesOnly()
    {
        vx::tLngStrs texts;
        const QString long300 = QString(300, QLatin1Char('x'));
        texts.SetLines({"Open=" + long300, "OpenHint=" + long300, QStringLiteral("File=&Файл"), "FileHint=Files",
                        "PasteHint=only the hint", "Windows 8 Style=Flat style"});
        QWidget window;
        auto* open = named<QAction>(&window, "ActFileOpen");
        auto* paste = named<QAction>(&window, "ActEditPaste");
        auto* file = named<QMenu>(&window, "ItemFile");
        auto* style = named<QCheckBox>(&window, "Windows_8_Style");
        auto* button = named<QPushButton>(&window, "SomeButton");

        vx::SetLngText(open, "Open", texts);
        // A 300-character value is cut to 255 in the text, tool tip and status tip alike. Values
        // still returns all 300, so the cut happens only when applying.
        QCOMPARE(open->text(), QString(255, QLatin1Char('x')));
        QCOMPARE(open->toolTip(), QString(255, QLatin1Char('x')));
        QCOMPARE(open->statusTip(), QString(255, QLatin1Char('x')));
        QCOMPARE(texts.Values("Open"), long300);

        vx::SetLngText(paste, "Paste", texts); // no caption line: the design caption stays
        QCOMPARE(paste->text(), QStringLiteral("design"));
        QCOMPARE(paste->toolTip(), QStringLiteral("only the hint"));

        // The key "FILE" finds the line "File", so the lookup ignores case in keys; the menu's
        // action gets both the title and the hint.
        vx::SetLngText(file, "FILE", texts);
        QCOMPARE(file->title(), QStringLiteral("&Файл"));
        QCOMPARE(file->menuAction()->text(), QStringLiteral("&Файл"));
        QCOMPARE(file->menuAction()->toolTip(), QStringLiteral("Files"));

        // A key with blanks in it matches a line written with the same blanks.
        vx::SetLngText(style, "Windows 8 Style", texts);
        QCOMPARE(style->text(), QStringLiteral("Flat style"));

        // A push button is not among the kinds SetLngText relabels, so even a present key leaves
        // it alone.
        vx::SetLngText(button, "Open", texts); // other kinds are left alone
        QCOMPARE(button->text(), QStringLiteral("design"));
        QCOMPARE(button->toolTip(), QStringLiteral("design hint"));
    }

    void missingKeysKeepDesignTextsWhilePlainLookupsGoEmpty()
    {
        vx::tLngStrs texts;
        texts.SetLines({"DrawSplineHint=Draw a contour", "Close=Close"});
        QWidget window;
        auto* language = named<QMenu>(&window, "ItemLanguage", "Language design");
        auto* draw = named<QToolButton>(&window, "ButDrawSpline");
        auto* frame = named<QToolButton>(&window, "ButFrameEdit");
        auto* close = named<QAction>(&window, "ActFileClose");
        auto* save = named<QAction>(&window, "ActFileSave");
        auto* online = named<QAction>(&window, "Menu_Online", "Vexaphone 3D Online");

        vx::ApplyLanguage(&window, texts);
        // The language menu is looked up plainly, so a missing key empties its title, and the
        // frame button's tool tip goes empty the same way. The save command, by contrast, keeps
        // both design texts.
        QCOMPARE(language->title(), QString()); // plain lookup of a missing key
        QCOMPARE(draw->toolTip(), QStringLiteral("Draw a contour"));
        QCOMPARE(frame->toolTip(), QString());
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QCOMPARE(save->text(), QStringLiteral("design"));
        QCOMPARE(save->toolTip(), QStringLiteral("design hint"));
        QCOMPARE(online->text(), QStringLiteral("Vexaphone 3D Online"));
    }

    // A button of a command takes the command's tool tip again each time the command changes;
    // the hint must survive that.
    void aButtonsHintOutlivesItsCommandsChanges()
    {
        vx::tLngStrs texts;
        texts.SetLines({"FrameEditHint=Edit the selected frames"});
        QWidget window;
        auto* command = named<QAction>(&window, "ActFrameEdit", "Frame edit");
        auto* button = named<QToolButton>(&window, "ButFrameEdit");
        button->setDefaultAction(command);
        vx::ApplyLanguage(&window, texts);
        QCOMPARE(button->toolTip(), QStringLiteral("Edit the selected frames"));
        // Toggling enabled makes the command report a change, which is when the button takes the
        // command's tool tip again.
        command->setEnabled(false);
        command->setEnabled(true);
        QCOMPARE(button->toolTip(), QStringLiteral("Edit the selected frames"));
    }

    void bothLanguageFilesRelabelEveryComponentOfTheTables()
    {
        // The sizes pin both tables, so a binding added or removed without this count being
        // updated fails here.
        QCOMPARE(vx::ApplyLanguageTexts().size(), std::size_t(74));
        QCOMPARE(vx::ApplyLanguagePlainTexts().size(), std::size_t(15));
        for (int language = 0; language < 2; ++language) {
            vx::tLngStrs texts;
            texts.LoadFromFile(languagesDir() + vx::LanguageItemHint(language));
            QWidget window;
            std::vector<QAction*> actions;
            for (const vx::LngBinding& b : vx::ApplyLanguageTexts())
                actions.push_back(named<QAction>(&window, b.component));
            std::vector<QToolButton*> buttons;
            // All plain bindings but the first are created as tool buttons and must end with a
            // non-empty, non-design hint.
            for (const vx::LngBinding& b : vx::ApplyLanguagePlainTexts().subspan(1))
                buttons.push_back(named<QToolButton>(&window, b.component));

            vx::ApplyLanguage(&window, texts);
            for (QAction* a : actions) {
                QVERIFY2(a->text() != QStringLiteral("design"), qPrintable(a->objectName()));
                QVERIFY2(a->toolTip() != QStringLiteral("design hint"), qPrintable(a->objectName()));
            }
            for (QToolButton* b : buttons)
                QVERIFY2(!b->toolTip().isEmpty() && b->toolTip() != QStringLiteral("design hint"),
                         qPrintable(b->objectName()));
            // Language 1 is checked against one known translation so that loading the wrong file
            // cannot pass unnoticed.
            if (language == 1)
                QCOMPARE(window.findChild<QAction*>("ActFileOpen")->text(), QStringLiteral("Открыть..."));
        }
    }

    // Choosing a language also switches Qt's own texts: Russian buttons and file dialog after the
    // Russian file, English again after the English one, and a failed load changes nothing.
    void qtsOwnTextsFollowTheLanguageChoice()
    {
        // Each call translates afresh, so the lambdas show whichever translators are installed at
        // that moment.
        const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
        vx::tLngStrs texts;
        QVERIFY(vx::ItemLanguageClick(vx::LanguageItemHint(1), languagesDir(), texts, {}));
        QCOMPARE(cancel(), QStringLiteral("Отмена"));
        QVERIFY2(lookIn() != QStringLiteral("Look in:"), qPrintable(lookIn()));

        // A missing file throws ELanguageFileError and leaves the Russian translation installed.
        QVERIFY_THROWS_EXCEPTION(vx::ELanguageFileError,
                                 vx::ItemLanguageClick(QStringLiteral("VX_Missing.lng"), languagesDir(), texts, {}));
        QCOMPARE(cancel(), QStringLiteral("Отмена"));

        QVERIFY(vx::ItemLanguageClick(vx::LanguageItemHint(0), languagesDir(), texts, {}));
        QCOMPARE(cancel(), QStringLiteral("Cancel"));
        QCOMPARE(lookIn(), QStringLiteral("Look in:"));
    }

    // The message boxes' usual captions speak the chosen language too (the real box is shown and
    // its title read).
    void boxCaptionsFollowTheLanguageChoice()
    {
        const auto shownCaption = [](plat::MsgDlgType type) {
            QString title;
            // The zero-delay timer runs inside the box's own event loop: it reads the active modal
            // widget's title and closes the box so messageDlg returns.
            QTimer::singleShot(0, [&] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    title = box->windowTitle();
                    box->close();
                }
            });
            plat::messageDlg("text", type, plat::mbOK);
            return title;
        };
        vx::tLngStrs texts;
        QVERIFY(vx::ItemLanguageClick(vx::LanguageItemHint(1), languagesDir(), texts, {}));
        QCOMPARE(shownCaption(plat::MsgDlgType::Warning), QStringLiteral("Предупреждение"));
        QCOMPARE(shownCaption(plat::MsgDlgType::Error), QStringLiteral("Ошибка"));
        QVERIFY(vx::ItemLanguageClick(vx::LanguageItemHint(0), languagesDir(), texts, {}));
        QCOMPARE(shownCaption(plat::MsgDlgType::Warning), QStringLiteral("Warning"));
        QCOMPARE(shownCaption(plat::MsgDlgType::Confirmation), QStringLiteral("Confirm"));
    }
};

// QTEST_MAIN creates the application object that the widgets, translators and message boxes need.
QTEST_MAIN(ApplyLanguageTest)
#include "apply_language_test.moc"
