// The start wizard's buttons, the help and web links, the volume button's right click, the
// demonstration's intervals and its end on a missing file, and the two help pages.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/wait_dialog.h"
#include "recording/format_win.h"
#include "recording/record_form.h"
#include "shell/main_form.h"
#include "shell/open_wav_dialog.h"
#include "shell/start_up.h"
#include "shell/start_wizard.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <set>

using namespace vx;
using namespace vxtest;

namespace {

// Each slot builds one of these: empty help pages in both language folders, source windows made as
// TestSourceForm, and a shell that records each start instead of running a program. The form is
// shown only after all of these are in place.
struct Fixture : MainFormFixture {
    // Entries keep the order of the calls. Slots clear this between rows so each count covers only
    // the commands of that row.
    QList<QStringList> started; // program followed by its arguments

    // paramStr1 goes unchanged to MainFormFixture; missingDemonstrationFileEndsTheDemonstration
    // passes a wav path through it.
    explicit Fixture(const QString& paramStr1 = {}) : MainFormFixture(paramStr1)
    {
        // WinKind is assigned without the fixture, so it outlives any one fixture.
        // helpFollowsTheLanguage shows that with 0 the help commands start nothing, so every new
        // fixture sets 3 again.
        WinKind = 3; // help pages open directly
        // Opening for writing creates each page empty; its content does not matter here.
        // helpAndMixerSayWhyWhenNothingOpensThem shows that a page which is not on disk is
        // reported as missing instead of opened.
        for (const char* language : {"eng/", "rus/"}) {
            QDir().mkpath(HelpDir + QLatin1String(language));
            QFile page(HelpDir + QLatin1String(language) + QStringLiteral("Vexaphone3D.html"));
            if (!page.open(QIODevice::WriteOnly))
                qFatal("no help page");
        }
        // Set before createShown, so every window opened during a slot is a TestSourceForm; the
        // demonstration slot casts the active child to that type.
        form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new TestSourceForm(doc); };
        // Returning true reports every start as successful. Slots that need real lookup on PATH
        // replace Shell with a default plat::Shell.
        form->Shell = plat::Shell([this](const QString& program, const QStringList& args) {
            started << (QStringList{program} + args);
            return true;
        });
        createShown();
    }
    // Looks the button up by object name below Panel_WIZARD; a misspelt name gives null.
    TglGraphicButton* wizardButton(const char* name) const
    {
        return form->Panel_WIZARD->findChild<TglGraphicButton*>(QLatin1String(name));
    }
    // Presses nothing and releases the given mouse button at the button's centre. If the button is
    // missing, QVERIFY records the failure and returns from this helper only, so the calling slot
    // goes on to its next line.
    void release(const char* name, Qt::MouseButton button)
    {
        TglGraphicButton* b = wizardButton(name);
        QVERIFY(b);
        QTest::mouseRelease(b, button, {}, b->rect().center());
    }
};

// Fills *text with the file decoded as UTF-8 and returns every id attribute value. An unopenable
// file leaves *text untouched and returns an empty set. Invalid UTF-8 also returns an empty set,
// though *text is filled.
QSet<QString> anchors(const QString& path, QString* text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    *text = utf8(bytes);
    if (utf8.hasError())
        return {};
    QSet<QString> ids;
    // Only double-quoted ids match; repeated ids collapse in the set. For example, <h2 id="intro">
    // adds "intro".
    for (const auto& m : QRegularExpression(QStringLiteral("id=\"([^\"]+)\"")).globalMatch(*text))
        ids.insert(m.captured(1));
    return ids;
}

} // namespace

// Each slot builds its own Fixture. Globals such as WinKind, FormatWin, HelpFile and the files on
// disk are shared across slots.
class WizardLinksTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartShowsTheWizardAndItsButtonsAct();
    void buttonsCarryTheirLabelsAndTipsInBothLanguages();
    void aNewRecordingWindowTakesTheWizardsPlace_data();
    void aNewRecordingWindowTakesTheWizardsPlace();
    void anOpenedFileTakesTheWizardsPlaceShownOverOtherWindows();
    void escapeClosesTheWizardWhereverTheFocusIs();
    void helpFollowsTheLanguage();
    void onlyWebAddressesReachTheOpener();
    void volumeButtonRightClickOpensTheFullMixer();
    void helpAndMixerSayWhyWhenNothingOpensThem();
    void anOpenerThatOpensNothingIsToldAsAMissingOne();
    void demonstrationIntervals();
    void missingDemonstrationFileEndsTheDemonstration();
    void helpPagesInBothLanguagesWithTheSameSections();
};

// The folders are made before the launch because the open dialog's start folder is later compared
// against them. Main_Launch_TimerTimer runs the first-start step that shows the wizard.
void WizardLinksTest::firstStartShowsTheWizardAndItsButtonsAct()
{
    Fixture f;
    QDir().mkpath(SamplesDir);
    QDir().mkpath(ThemesDir);
    f.form->Main_Launch_TimerTimer();
    QWidget* panel = f.form->Panel_WIZARD;
    QVERIFY(panel->isVisible());
    // Only the first showing has this exact size and a rounded frame with a pen of 2.
    QCOMPARE(panel->size(), QSize(517, 275));
    QCOMPARE(f.form->Shape_WIZARD->PenWidth, 2);
    QVERIFY(f.form->Shape_WIZARD->Rounded);

    // Help with the right button: the page opens and the panel stays.
    f.release("glGraphicButton_Open_HELP", Qt::RightButton);
    // One recorded start means the help page went to the opener through the stubbed shell.
    QCOMPARE(f.started.size(), 1);
    QVERIFY(panel->isVisible());

    // Close with the left button; the tool button shows it again, now as a plain rectangle.
    f.release("glGraphicButton_Close_Button", Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    f.form->Button("ToolButton_Show_Wizard")->click();
    QVERIFY(panel->isVisible());
    // A panel shown again from the tool button loses the rounded frame.
    QVERIFY(!f.form->Shape_WIZARD->Rounded);

    // Samples (right button): the open dialog starts in the samples folder; cancelled, the
    // panel is hidden and the next Open starts there again.
    QString folder;
    // The open dialog runs modally inside release(), so its check must be queued first. The
    // zero-delay timer fires inside the modal loop, reads the dialog's folder and rejects it. If
    // no TOpenWavDialog is the active modal widget, folder keeps its old value and the comparison
    // below fails.
    QTimer::singleShot(0, f.form.get(), [&] {
        if (auto* d = qobject_cast<TOpenWavDialog*>(QApplication::activeModalWidget())) {
            folder = d->directory().absolutePath();
            d->reject();
        }
    });
    f.release("glGraphicButton_Open_Samples", Qt::RightButton);
    // Compared as QDir, not as strings, so trailing separators do not decide the result.
    QCOMPARE(QDir(folder), QDir(SamplesDir));
    // Even after a cancel, the form keeps the samples folder for the next Open.
    QCOMPARE(f.form->OpenDialogDir, SamplesDir);
    QVERIFY(!panel->isVisible());

    f.form->Button("ToolButton_Show_Wizard")->click();
    QTimer::singleShot(0, f.form.get(), [&] {
        if (auto* d = qobject_cast<TOpenWavDialog*>(QApplication::activeModalWidget())) {
            folder = d->directory().absolutePath();
            d->reject();
        }
    });
    f.release("glGraphicButton_Open_Themes", Qt::LeftButton);
    QCOMPARE(QDir(folder), QDir(ThemesDir));

    // Record blank hides the panel.
    f.form->Button("ToolButton_Show_Wizard")->click();
    f.release("glGraphicButton_Open_Record_Blank", Qt::LeftButton);
    QVERIFY(!panel->isVisible());
}

// Each picture button shows its label inside the picture and has its own tool tip, in the chosen
// language; a language file without the texts leaves the ones shown before.
void WizardLinksTest::buttonsCarryTheirLabelsAndTipsInBothLanguages()
{
    // Labels are UTF-8 literals decoded with fromUtf8. Each row's button must show the label for
    // the current language.
    const struct {
        const char* button;
        const char* english;
        const char* russian;
    } rows[] = {
        {"glGraphicButton_Open_Samples", "Samples", "Примеры"},
        {"glGraphicButton_Open_Themes", "Themes", "Темы"},
        {"glGraphicButton_Open_Custom", "Open file", "Открыть файл"},
        {"glGraphicButton_Open_Record_Blank", "New recording", "Новая запись"},
        {"glGraphicButton_Open_HELP", "Help", "Справка"},
    };
    Fixture f;
    f.form->Main_Launch_TimerTimer();
    // Languages go 0, 1, 0, so the return to English checks that labels are replaced on every
    // switch, not set only once.
    for (int language : {0, 1, 0}) {
        f.form->ItemLanguageClick(f.form->LanguageItems().at(language));
        // The set keeps distinct tips only; its size equals the row count only if no two buttons
        // share a tip.
        QSet<QString> tips;
        for (const auto& row : rows) {
            TglGraphicButton* b = f.wizardButton(row.button);
            QVERIFY(b);
            const QString label = QString::fromUtf8(language ? row.russian : row.english);
            QCOMPARE(b->Label(), label);
            QVERIFY2(!b->toolTip().isEmpty(), row.button);
            tips.insert(b->toolTip());
            // The whole label fits the picture, without being cut.
            const QRect need =
                QFontMetrics(b->LabelFont()).boundingRect(b->LabelRect(), Qt::AlignCenter | Qt::TextWordWrap, label);
            QVERIFY2(b->rect().contains(need) && b->LabelRect().contains(need), qPrintable(label));
            // And it is painted: white text pixels in the label's place.
            auto whitePixels = [b] {
                const QImage image = b->grab().toImage();
                const qreal ratio = image.devicePixelRatio();
                const QRect r = b->LabelRect();
                int n = 0;
                for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
                    for (int x = int(r.left() * ratio); x < int(r.right() * ratio); ++x)
                        n += image.pixelColor(x, y).lightness() > 240;
                return n;
            };
            QVERIFY2(whitePixels() > 20, qPrintable(label));
        }
        QCOMPARE(tips.size(), int(std::size(rows)));
        // The close button is not in rows but must still carry a tip in each language.
        QVERIFY(!f.wizardButton("glGraphicButton_Close_Button")->toolTip().isEmpty());
    }

    // A language file without the wizard's texts keeps the labels shown before.
    const QString lng = LanguagesDir + QStringLiteral("VX_Russian.lng");
    QFile file(lng);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Every WizardSamples= key is renamed, so the Russian file no longer has the samples text. All
    // other wizard texts stay.
    text.replace("WizardSamples=", "NotWizardSamples=");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // The loop ended on English, so Samples keeps "Samples" while Themes, still present in the
    // file, turns Russian.
    f.form->ItemLanguageClick(f.form->LanguageItems().at(1));
    QCOMPARE(f.wizardButton("glGraphicButton_Open_Samples")->Label(), QStringLiteral("Samples"));
    QCOMPARE(f.wizardButton("glGraphicButton_Open_Themes")->Label(), QStringLiteral("Темы"));
}

// Every road to New recording while the wizard is up: the recording window opens in front, with
// the panel no longer over it.
void WizardLinksTest::aNewRecordingWindowTakesTheWizardsPlace_data()
{
    // One data row per way of asking for a new recording; the row name is also the road.
    QTest::addColumn<QString>("road");
    for (const char* road : {"wizard button", "tool button", "Ctrl+N", "Ctrl+R"})
        QTest::newRow(road) << QString::fromLatin1(road);
}

void WizardLinksTest::aNewRecordingWindowTakesTheWizardsPlace()
{
    QFETCH(QString, road);
    Fixture f;
    f.form->Main_Launch_TimerTimer();
    QWidget* panel = f.form->Panel_WIZARD;
    QVERIFY(panel->isVisible());
    if (road == QLatin1String("wizard button"))
        f.release("glGraphicButton_Open_Record_Blank", Qt::LeftButton);
    else if (road == QLatin1String("tool button"))
        QTest::mouseClick(f.form->Button("ButRecordWin"), Qt::LeftButton);
    else
        QTest::keyClick(f.form.get(), road.endsWith(QLatin1Char('N')) ? Qt::Key_N : Qt::Key_R, Qt::ControlModifier);
    // FormatWin is a global guarded pointer to the format dialog. After OK the slot waits up to 60
    // seconds for it to become null, meaning the dialog is gone.
    TFormatWin* dialog = FormatWin.data();
    QVERIFY(dialog && dialog->isVisible());
    QTest::mouseClick(dialog->ButOk, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FormatWin.isNull(), 60000);
    auto* recording = qobject_cast<TSourceForm2*>(f.form->MdiArea()->activeChild());
    QVERIFY(recording && recording->isVisible());
    QVERIFY(!panel->isVisible());
    // Nothing but the window is at its centre.
    QWidget* area = f.form->MdiArea();
    // childAt takes area coordinates. The widget at the window's centre must be the window or
    // inside it, so neither the panel nor anything else covers it.
    QWidget* top = area->childAt(recording->mapTo(area, recording->rect().center()));
    QVERIFY(top && (top == recording || recording->isAncestorOf(top)));
}

// The wizard's tool button shows the panel over the windows there are, and it stays; the next
// window that opens takes its place.
void WizardLinksTest::anOpenedFileTakesTheWizardsPlaceShownOverOtherWindows()
{
    Fixture f;
    f.form->Main_Launch_TimerTimer();
    const QString first = RecordsDir + QStringLiteral("first.wav");
    const QString second = RecordsDir + QStringLiteral("second.wav");
    WriteWave(first, Ramp(4000));
    WriteWave(second, Ramp(4000));
    // A file opened directly keeps the wizard hidden after the launch step.
    f.form->OpenFileDirect(first);
    QWidget* panel = f.form->Panel_WIZARD;
    QVERIFY(!panel->isVisible());
    f.form->Button("ToolButton_Show_Wizard")->click();
    // Lets the show queued by the click take effect before visibility is checked.
    QCoreApplication::processEvents();
    QVERIFY(panel->isVisible());
    f.form->OpenFileDirect(second);
    // The area holds two children after the second open, and the panel has gone from view.
    QCOMPARE(f.form->MdiArea()->children().size(), 2);
    QVERIFY(!panel->isVisible());
}

void WizardLinksTest::escapeClosesTheWizardWhereverTheFocusIs()
{
    Fixture f;
    // The form must be the active window, or the key clicks below would not reach it.
    QApplication::setActiveWindow(f.form.get());
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.form->Main_Launch_TimerTimer();
    QWidget* panel = f.form->Panel_WIZARD;
    QVERIFY(panel->isVisible());
    QTest::keyClick(f.form.get(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());

    // Shown again while the new-waveform dialog is up: Escape there cancels the dialog only.
    f.form->Button("ToolButton_Show_Wizard")->click();
    QTest::mouseClick(f.form->Button("ButRecordWin"), Qt::LeftButton);
    QPointer<TFormatWin> dialog = FormatWin.data();
    QVERIFY(dialog);
    // Escape goes to the dialog's Cancel button. It must close only the dialog, so the guarded
    // pointer becomes null while the panel stays visible.
    QTest::keyClick(dialog->ButCancel, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 60000);
    QVERIFY(panel->isVisible());

    // Over a recording window, with the focus in it.
    QTest::mouseClick(f.form->Button("ButRecordWin"), Qt::LeftButton);
    QVERIFY(FormatWin);
    QTest::mouseClick(FormatWin->ButOk, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FormatWin.isNull(), 60000);
    plat::MdiChild* recording = f.form->MdiArea()->activeChild();
    QVERIFY(recording);
    f.form->Button("ToolButton_Show_Wizard")->click();
    QVERIFY(panel->isVisible());
    // Waits until focus sits inside the recording window, so the Escape below starts there rather
    // than at the form.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && recording->isAncestorOf(QApplication::focusWidget()),
                             60000);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    // Escape hides the panel without changing which window is active.
    QCOMPARE(f.form->MdiArea()->activeChild(), recording);
}

void WizardLinksTest::helpFollowsTheLanguage()
{
    // Each row gives a language index, the WinKind to use and the folder expected in the page
    // path. The last row's WinKind of 0 expects no start at all.
    const struct {
        int language;
        std::uint8_t winKind;
        const char* folder;
    } rows[] = {{0, 3, "eng/"}, {1, 3, "rus/"}, {0, 3, "eng/"}, {1, 0, ""}};
    Fixture f;
    for (const auto& row : rows) {
        WinKind = row.winKind;
        f.form->ItemLanguageClick(f.form->LanguageItems().at(row.language));
        // Cleared after the language switch, so only the two help commands are counted: Menu_FAQ
        // and HELP_ToolButton, one start each.
        f.started.clear();
        f.form->Action("Menu_FAQ")->trigger();
        f.form->Button("HELP_ToolButton")->click();
        QCOMPARE(f.started.size(), row.winKind ? 2 : 0);
        for (const QStringList& start : f.started) {
            // Each start passes the page path as the single argument to xdg-open; the path ends in
            // the current language's folder.
            QCOMPARE(start.value(0), QStringLiteral("xdg-open"));
            QVERIFY2(start.value(1).endsWith(QLatin1String(row.folder) + QStringLiteral("Vexaphone3D.html")),
                     qPrintable(start.join(QLatin1Char(' '))));
        }
    }
}

void WizardLinksTest::onlyWebAddressesReachTheOpener()
{
    // By these rows only http or https addresses with a host reach the opener, and the scheme is
    // matched in either case. An empty host, an empty string, other schemes, plain paths and a
    // leading dash are not opened.
    const struct {
        const char* address;
        bool opened;
    } rows[] = {
        {"https://www.vexaphone3d.com/", true},
        {"http://example.org/a?b=c", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"https:///nohost", false},
        {"", false},
        {"--help", false},
    };
    Fixture f;
    // The form starts with kDefaultWebSite before any row overwrites it.
    QCOMPARE(f.form->WebSite, kDefaultWebSite);
    for (const auto& row : rows) {
        f.started.clear();
        f.form->WebSite = QString::fromLatin1(row.address);
        f.form->Action("Menu_Online")->trigger();
        QCOMPARE(f.started.size(), row.opened ? 1 : 0);
        if (row.opened)
            QCOMPARE(f.started[0], (QStringList{QStringLiteral("xdg-open"), QString::fromLatin1(row.address)}));
    }
}

void WizardLinksTest::volumeButtonRightClickOpensTheFullMixer()
{
    Fixture f;
    QToolButton* volume = f.form->Button("ButVolume");
    // A right press and release starts pavucontrol with no arguments; a plain click adds --tab=3.
    QTest::mousePress(volume, Qt::RightButton);
    QTest::mouseRelease(volume, Qt::RightButton);
    QCOMPARE(f.started.value(0), (QStringList{QStringLiteral("pavucontrol")}));
    f.started.clear();
    volume->click();
    QCOMPARE(f.started.value(0), (QStringList{QStringLiteral("pavucontrol"), QStringLiteral("--tab=3")}));
}

namespace {

// PATH holds only `dir` while it lives, so the real starter finds nothing but what is put there.
struct OnlyOnPath {
    // Initialised before the constructor body runs, so the saved value is the PATH from before the
    // replacement. The destructor puts it back.
    QByteArray saved = qgetenv("PATH");
    explicit OnlyOnPath(const QString& dir) { qputenv("PATH", QFile::encodeName(dir)); }
    ~OnlyOnPath() { qputenv("PATH", saved); }
};

} // namespace

void WizardLinksTest::helpAndMixerSayWhyWhenNothingOpensThem()
{
    Fixture f;
    // A default plat::Shell really starts programs. With PATH holding only the empty temporary
    // folder, no xdg-open is found.
    f.form->Shell = plat::Shell(); // programs really started, looked up on PATH
    QTemporaryDir bin;
    OnlyOnPath path(bin.path());
    const QString page = HelpDir + QStringLiteral("eng/Vexaphone3D.html");
    // While English is current, the help file is the English page the fixture made.
    QCOMPARE(HelpFile, page);
    // Text of the latest box the fixture recorded; call it only after at least one box was asked.
    auto lastBox = [&] { return QString::fromStdString(f.boxes.asked.back().text); };

    // No opener: the box names the help page and the opener that was looked for.
    f.form->Action("Menu_FAQ")->trigger();
    QCOMPARE(f.boxes.asked.size(), std::size_t(1));
    QVERIFY2(lastBox().contains(page) && lastBox().contains(QStringLiteral("xdg-open")) &&
                 lastBox().contains(QStringLiteral("xdg-utils")),
             qPrintable(lastBox()));

    // An opener on PATH: it gets the page and nothing is said.
    const QString opened = bin.filePath(QStringLiteral("opened.txt"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The script writes its first argument into opened.txt. printf '%s' adds no newline, so the
    // file's bytes can equal the page path exactly.
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8());
    opener.close();
    // The owner-execute bit lets the script run through its #! line.
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    f.form->Button("HELP_ToolButton")->click();
    QCOMPARE(f.boxes.asked.size(), std::size_t(1));
    // The opener runs asynchronously, so the slot waits both for its output and for no opener to
    // be running before the next step.
    QTRY_COMPARE_WITH_TIMEOUT(FileBytes(opened), page.toUtf8(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(plat::Shell::openersRunning(), 0, 30000);

    // A help page that is not there is named as missing, whatever opener there is.
    QVERIFY(QFile::remove(page));
    f.form->Action("Menu_FAQ")->trigger();
    QCOMPARE(f.boxes.asked.size(), std::size_t(2));
    QVERIFY2(lastBox().contains(page) && !lastBox().contains(QStringLiteral("xdg-open")), qPrintable(lastBox()));

    // No mixer: the V key's command and the right click both name every mixer looked for.
    for (const bool playbackView : {true, false}) {
        const std::size_t before = f.boxes.asked.size();
        if (playbackView) {
            QTest::keyClick(f.form.get(), Qt::Key_V);
        } else {
            QToolButton* volume = f.form->Button("ButVolume");
            QTest::mousePress(volume, Qt::RightButton);
            QTest::mouseRelease(volume, Qt::RightButton);
        }
        QCOMPARE(f.boxes.asked.size(), before + 1);
        for (const auto& mixer : plat::Shell::volumeMixers(playbackView))
            QVERIFY2(lastBox().contains(mixer.first), qPrintable(lastBox()));
    }
}

void WizardLinksTest::anOpenerThatOpensNothingIsToldAsAMissingOne()
{
    Fixture f;
    f.form->Shell = plat::Shell();
    QTemporaryDir bin;
    OnlyOnPath path(bin.path());
    // xdg-open's answer when it finds no program for the document.
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // Exit status 3 stands for an opener that found no program.
    opener.write("#!/bin/sh\nexit 3\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto lastBox = [&] { return QString::fromStdString(f.boxes.asked.back().text); };

    const struct {
        const char* command;
        QString named;
    } rows[] = {{"Menu_FAQ", QDir::toNativeSeparators(HelpDir + QStringLiteral("eng/Vexaphone3D.html"))},
                {"Menu_Online", kDefaultWebSite}};
    // The box arrives only after the opener exits, hence the wait. Waiting for no running openers
    // stops a late answer from being counted in the next row.
    for (const auto& row : rows) {
        const std::size_t before = f.boxes.asked.size();
        f.form->Action(row.command)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(f.boxes.asked.size(), before + 1, 60000);
        QVERIFY2(lastBox().contains(row.named) && lastBox().contains(QStringLiteral("xdg-open")) &&
                     lastBox().contains(QStringLiteral("xdg-utils")),
                 qPrintable(lastBox()));
        QTRY_COMPARE_WITH_TIMEOUT(plat::Shell::openersRunning(), 0, 60000);
    }

    // An opener that did its work is not heard of again.
    QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
    opener.write("#!/bin/sh\nexit 0\n");
    opener.close();
    const std::size_t before = f.boxes.asked.size();
    f.form->Action("Menu_FAQ")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(plat::Shell::openersRunning(), 0, 60000);
    // A successful exit adds no box.
    QCOMPARE(f.boxes.asked.size(), before);
}

void WizardLinksTest::demonstrationIntervals()
{
    // Each row gives a step, the interval before it and the interval DemoInterval must return. For
    // example, step 5 from 1000 gives 7000, steps 6 and 7 keep 7000, and step 8 drops to 3000.
    const struct {
        int step, before, after;
    } rows[] = {{1, 1500, 1500}, {2, 1500, 500},    {3, 500, 2000},    {4, 2000, 1000},
                {5, 1000, 7000}, {6, 7000, 7000},   {7, 7000, 7000},   {8, 7000, 3000},
                {9, 3000, 1000}, {10, 1000, 11000}, {11, 11000, 11000}};
    for (const auto& row : rows)
        QCOMPARE(DemoInterval(row.step, row.before), row.after);
}

void WizardLinksTest::missingDemonstrationFileEndsTheDemonstration()
{
    // The missing path passed as paramStr1 makes the launch start the demonstration at step 1 with
    // its timer running.
    Fixture f(QStringLiteral("/nonexistent/folder/missing.wav"));
    // A window is already active: the demonstration must not go on to act on it.
    const QString other = f.folder.path() + QStringLiteral("My wave records/other.wav");
    WriteWave(other, Ramp(4000));
    f.form->OpenFileDirect(other);
    f.form->Main_Launch_TimerTimer();
    QCOMPARE(f.form->DemoStep, 1);
    QVERIFY(f.form->ParamStringRun_DEMO_Timer->isActive());
    // Reaching step 13 with the timer stopped and a single error box is how the end of the
    // demonstration shows.
    QTRY_COMPARE_WITH_TIMEOUT(f.form->DemoStep, 13, 30000);
    QVERIFY(!f.form->ParamStringRun_DEMO_Timer->isActive());
    QCOMPARE(f.boxes.asked.size(), std::size_t(1)); // the error box
    QVERIFY(!f.form->Panel_WIZARD->isVisible());
    // Gives any step still queued time to act before the other window's selection is checked.
    QTest::qWait(2000);
    auto* w = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
    QCOMPARE(w->Document->SelLength, SampleIndex(0)); // no Select all reached it
}

void WizardLinksTest::helpPagesInBothLanguagesWithTheSameSections()
{
    // VX_SOURCE_DIR points at the source tree, so these are the shipped pages, not the empty ones
    // the fixture writes.
    const QString dir = qEnvironmentVariable("VX_SOURCE_DIR") + QStringLiteral("/resources/Help/");
    QString eng, rus;
    const QSet<QString> a = anchors(dir + QStringLiteral("eng/Vexaphone3D.html"), &eng);
    const QSet<QString> b = anchors(dir + QStringLiteral("rus/Vexaphone3D.html"), &rus);
    // At least 10 anchors, and both languages have the same set.
    QVERIFY(a.size() >= 10);
    QCOMPARE(a, b);
    for (const QString& page : {eng, rus}) {
        QVERIFY(page.contains(QStringLiteral("charset=\"utf-8\"")));
        // Self-contained: nothing is loaded from elsewhere.
        QVERIFY(!page.contains(QStringLiteral("src=")));
        QVERIFY(!page.contains(QStringLiteral("href=\"http")));
        // Every in-page link must point at an id of the English set, which the comparison above
        // makes equal to the Russian one.
        for (const auto& m : QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(page))
            QVERIFY2(a.contains(m.captured(1)), qPrintable(m.captured(1)));
    }
}

// QTEST_MAIN supplies main, which runs each private slot in order. The moc include is needed
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(WizardLinksTest)
#include "wizard_links_test.moc"
