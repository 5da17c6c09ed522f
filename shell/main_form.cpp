// The main window's life: creation, first showing, closing and destruction, the settings and
// language it keeps, the recent files, the clipboard watch and the main window as the documents
// see it (IMainWindow).

#include "shell/main_form.h"

#include "audio/player.h"
#include "audio/recorder.h"
#include "editor/bookmark_dialog.h"
#include "editor/child_form.h"
#include "editor/frame_edit_form.h"
#include "engine/file_speech_edit.h"
#include "engine/source_clipboard.h"
#include "engine/text_lookup.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/mdi.h"
#include "recording/format_win.h"
#include "shell/app.h"
#include "shell/apply_language.h"
#include "shell/command_items.h"
#include "shell/key_router.h"
#include "shell/lng_strs.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <clocale>

namespace vx {

// The one main window as the rest of the program reaches it; the constructor sets it first thing,
// and the destructor clears it only while it still points here.
TMain_Vexaphone_3D_Form* Main_Vexaphone_3D_Form = nullptr;

namespace {
// When the program closes, at most this many document windows are asked to close.
constexpr int kMaxGatheredWindows = 256;
const char* const kMainCaption = "Vexaphone 3D - 2D spectral parametric voice signal editor!";
} // namespace

bool IsWindowKind(const QObject* window, const char* className)
{
    // Walks the meta-object chain, so a subclass also matches, and compares only the part after
    // the last ':': "vx::TSpectrumForm" has its last colon at 3 and gives "TSpectrumForm". A name
    // with no colon is compared whole, and a null window never matches.
    for (const QMetaObject* m = window ? window->metaObject() : nullptr; m; m = m->superClass()) {
        const QByteArray name(m->className());
        const int colon = name.lastIndexOf(':');
        if (name.mid(colon + 1) == className)
            return true;
    }
    return false;
}

TMain_Vexaphone_3D_Form::TMain_Vexaphone_3D_Form(const QString& paramStr1, QWidget* parent)
    : QMainWindow(parent), ParamStr1(paramStr1)
{
    Main_Vexaphone_3D_Form = this;
    setObjectName(QStringLiteral("Main_Vexaphone_3D_Form"));
    setWindowTitle(QString::fromLatin1(kMainCaption));
    resize(1000, 692);
    // Centred on the primary screen's free area; FormCreate later maximises the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    mdiArea_ = new plat::MdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(mdiArea_);
    // The commands come first, because the connections, view buttons, record image and key router
    // below all look them up by name.
    CreateCommands();
    for (const char* name : {"ItemPlaySource", "ItemPlaySlow"})
        connect(Action(name), &QAction::changed, this, [this] { MirrorSpectrumPlayItems(); });
    connectViewButtons();
    SetRecordImage(kRecordReadyImage);
    // The router copies the action list as it stands now, so actions added to actionList_ later
    // are not reached through it.
    keyRouter_ = new CommandKeyRouter(this, menuBar(), actionList_, this);

    Main_Launch_Timer = new QTimer(this);
    Main_Launch_Timer->setObjectName(QStringLiteral("Main_Launch_Timer"));
    // The launch runs once, 100 ms after the first showing; showEvent starts the timer.
    Main_Launch_Timer->setInterval(100);
    Main_Launch_Timer->setSingleShot(true);
    connect(Main_Launch_Timer, &QTimer::timeout, this, [this] { RunGuarded([this] { Main_Launch_TimerTimer(); }); });
    ParamStringRun_DEMO_Timer = new QTimer(this);
    ParamStringRun_DEMO_Timer->setObjectName(QStringLiteral("ParamStringRun_DEMO_Timer"));
    // The demo timer repeats every 1.5 s; Main_Launch_TimerTimer starts it.
    ParamStringRun_DEMO_Timer->setInterval(1500);
    connect(ParamStringRun_DEMO_Timer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { ParamStringRun_DEMO_TimerTimer(); }); });
    Torsion_3D_DEMO_Timer = new QTimer(this);
    Torsion_3D_DEMO_Timer->setObjectName(QStringLiteral("Torsion_3D_DEMO_Timer"));
    connect(Torsion_3D_DEMO_Timer, &QTimer::timeout, this,
            [this] { RunGuarded([this] { Torsion_3D_DEMO_TimerTimer(); }); });

    // The start wizard's panel; its buttons come with the wizard.
    Panel_WIZARD = new QFrame(mdiArea_);
    Panel_WIZARD->setObjectName(QStringLiteral("Panel_WIZARD"));
    Panel_WIZARD->setFrameShape(QFrame::Box);
    Panel_WIZARD->setLineWidth(2);
    Panel_WIZARD->resize(420, 260);
    // The panel stays hidden until the launch places it in the middle of the window.
    Panel_WIZARD->hide();
    CreateWizard();

    childWatch_ = new QObject(this);
    installDefaultDialogs();
    InstallFrameEditorOpener();
    // Keys are reassigned at once, so the next press already follows the new window; the standard
    // actions are updated only after the current event has been handled.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] {
        AssignWindowKeys();
        QTimer::singleShot(0, this, [this] { updateStandardActions(); });
    });
    // The links come last, when everything they can reach exists; the destructor resets them in
    // the reverse order.
    mainWindowLink_.emplace(this);
    sourceFormHostLink_.emplace(this);
    recordHostLink_.emplace(this);
}

TMain_Vexaphone_3D_Form::~TMain_Vexaphone_3D_Form()
{
    // FormDestroy: a recording stops before any window goes; the documents go first (they stop
    // the player), then the devices.
    if (recordingWindow_)
        RecordWindowClosing(recordingWindow_);
    delete FormatWin.data();
    if (Audio)
        Audio->Player()->Stop();
    delete childWatch_;
    childWatch_ = nullptr;
    // Signals sent while the children are torn down no longer reach this half-destroyed window.
    disconnect(mdiArea_, nullptr, this, nullptr);
    for (QMdiSubWindow* child : mdiArea_->subWindowList())
        disconnect(child, nullptr, this, nullptr);
    // A maximised child announces its activation change from its base destructor, when it is no
    // longer the window the area's handler takes it for; nothing is activated any more.
    mdiArea_->blockSignals(true);
    // A source window frees the spectrum windows it owns: those go from the list as they go.
    QList<QPointer<QMdiSubWindow>> children;
    for (QMdiSubWindow* child : mdiArea_->subWindowList())
        children.append(child);
    // A guarded pointer turns null when its window was already freed by its owner, so no window is
    // deleted twice.
    for (const QPointer<QMdiSubWindow>& child : children)
        delete child.data();
    // The clipboard watch and the player link go before the devices, since the link was made from
    // Audio's player.
    clipboardWatch_.reset();
    playerLink_.reset();
    delete Audio;
    Audio = nullptr;
    delete Audio2;
    Audio2 = nullptr;
    recordHostLink_.reset();
    sourceFormHostLink_.reset();
    mainWindowLink_.reset();
    if (Main_Vexaphone_3D_Form == this)
        Main_Vexaphone_3D_Form = nullptr;
}

// ---- creation, showing, launch -----------------------------------------------------------------

bool TMain_Vexaphone_3D_Form::FormCreate()
{
    // Returns false, before any settings or devices exist, when no language file is found.
    setWindowState(windowState() | Qt::WindowMaximized);
    InstallLngStrs();
    if (!LngFilePresent(LanguagesDir)) {
        plat::messageDlg(kLngFileNotFoundText, plat::MsgDlgType::Error, plat::mbOK);
        return false;
    }
    // The settings, and with them the first language, are read before the audio devices are made.
    LoadSettings();
    Audio = new TAudio(this);
    Audio2 = new TAudio2(this);
    playerLink_.emplace(Audio->Player());
    // Numbers are written and read with "." whatever the user's locale.
    QLocale::setDefault(QLocale::c());
    // The C library's number formatting follows the same rule.
    std::setlocale(LC_NUMERIC, "C");
    SetItemShortCut(Action("Fromcursor1"), QKeyCombination(Qt::Key_Space));
    // Copies ActPlay's ImageIndex into its Tag property, where CommandTag reads it.
    Action("ActPlay")->setProperty("Tag", Action("ActPlay")->property("ImageIndex"));
    clipboardWatch_ = std::make_unique<plat::ClipboardWatch>([this] { RunGuarded([this] { WMDrawClipboard(); }); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [this] { WMDisplayChange(); });
    // Only the screen that is primary now is watched for geometry changes; a change of primary
    // screen is caught by the handler above.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, [this] { WMDisplayChange(); });
    return true;
}

void TMain_Vexaphone_3D_Form::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first showing starts the launch; later showings do nothing.
    if (FirstShow)
        Main_Launch_Timer->start();
}

void TMain_Vexaphone_3D_Form::Main_Launch_TimerTimer()
{
    Main_Launch_Timer->stop();
    // The flag is checked again so that a second expiry does not launch twice.
    if (!FirstShow)
        return;
    FirstShow = false;
    // Centred and raised by 100 px: with a 1000×692 window and the 420×260 panel, it lands at
    // (290, 116).
    Panel_WIZARD->move(width() / 2 - Panel_WIZARD->width() / 2, height() / 2 - Panel_WIZARD->height() / 2 - 100);
    // A command-line parameter runs the demo from its first step instead of showing the wizard.
    if (!ParamStr1.isEmpty()) {
        DemoStep = 1;
        ParamStringRun_DEMO_Timer->start();
    } else {
        PlaceWizardFirstTime();
    }
}

// ---- closing -----------------------------------------------------------------------------------

bool TMain_Vexaphone_3D_Form::FormClose()
{
    // Cleared so that CloseForNewStart never reports a window from an earlier, cancelled close.
    stayedOpen_.clear();
    // The recorder stops before any window closes; an unfinished recording is not saved.
    if (recordingWindow_)
        RecordWindowClosing(recordingWindow_);
    // Playback stops before the settings are written and before any window is asked to close.
    ActPlayStopExecute();
    QStringList checked;
    // The hints of the checked language items are written with the closing settings.
    for (QAction* item : languageItems_)
        if (item->isChecked())
            checked << item->property("Hint").toString();
    // A settings file that cannot be written is reported, but the close goes on.
    try {
        WriteClosingSettings(SettingsFileName(), checked, LanguagesDir, FlatMenuStyle);
    } catch (...) {
        ShowException(std::current_exception());
    }

    // Least recently active first, so the active window is asked last.
    QList<QPointer<TChildForm>> gathered;
    for (QMdiSubWindow* w : mdiArea_->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        auto* form = dynamic_cast<TChildForm*>(w);
        // Only windows without an owner form that hold a speech document are asked.
        if (form && !form->OwnerForm() && dynamic_cast<tFileSpeechEdit*>(form->Document) &&
            gathered.size() < kMaxGatheredWindows)
            gathered.append(form);
    }
    // The pointers are guarded because closing one window may free others in the list.
    for (const QPointer<TChildForm>& form : gathered) {
        if (!form)
            continue;
        form->close();
        // A window that still exists, is not closing and is not tagged kCloseAccepted refused to
        // close, and the remaining windows are not asked.
        if (form && !form->closing() && form->Tag != kCloseAccepted) {
            // Cancel keeps the program and this document open.
            stayedOpen_ = form->windowTitle();
            return false;
        }
    }
    return true;
}

void TMain_Vexaphone_3D_Form::closeEvent(QCloseEvent* event)
{
    // Once a close has been accepted, any later close event goes through without asking again.
    if (closing_) {
        event->accept();
        return;
    }
    bool close = false;
    RunGuarded([&] { close = FormClose(); });
    if (!close) {
        event->ignore();
        return;
    }
    closing_ = true;
    event->accept();
    // The exit is queued so that this event is accepted and returns first.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

plat::CloseAnswer TMain_Vexaphone_3D_Form::CloseForNewStart()
{
    // close() runs closeEvent at once, so false means FormClose refused the close.
    if (close())
        return {true, {}};
    QString reason = QString::fromStdString(LngText("DocumentStaysOpen"));
    // The title of the window that refused is appended in quotes when one is known.
    if (!stayedOpen_.isEmpty())
        reason += QStringLiteral(" \"%1\"").arg(stayedOpen_);
    return {false, reason};
}

// ---- system services ---------------------------------------------------------------------------

void TMain_Vexaphone_3D_Form::WMDisplayChange()
{
    // Only document windows that have a graph are redrawn.
    for (plat::MdiChild* child : mdiArea_->children())
        if (auto* form = dynamic_cast<TChildForm*>(child); form && form->Graph)
            form->RedrawGraph();
}

void TMain_Vexaphone_3D_Form::WMDrawClipboard()
{
    const tFileSpeechEdit* doc = ActiveSourceDocument();
    if (!doc)
        return;
    // When PasteEnabledFor gives no answer, the paste command stays as it was.
    if (const std::optional<bool> enabled = PasteEnabledFor(*doc))
        SetCommandEnabled("ActEditPaste", *enabled);
}

void TMain_Vexaphone_3D_Form::updateStandardActions()
{
    // Cascade, tile and minimise-all need any window at all; Close needs an active one.
    const bool any = !mdiArea_->children().isEmpty();
    Action("ActFileClose")->setEnabled(mdiArea_->activeChild() != nullptr);
    for (const char* name :
         {"ActWindowCascade", "ActWindowTileHorizontal", "ActWindowTileVertical", "ActWindowMinimizeAll"})
        Action(name)->setEnabled(any);
}

void TMain_Vexaphone_3D_Form::childrenChanged()
{
    // Queued so that the actions are updated after the current event has been handled.
    QTimer::singleShot(0, this, [this] { updateStandardActions(); });
}

void TMain_Vexaphone_3D_Form::AssignWindowKeys()
{
    using K = QKeyCombination;
    const plat::MdiChild* child = mdiArea_->activeChild();
    const bool spectrum = child && IsWindowKind(child, "TSpectrumForm");
    const bool frameEditor = child && IsWindowKind(child, "TFrameEditForm");
    // Return, F4 and F9 go to ActAnalysis, except in a spectrum window, where they go to
    // ActFrameEdit instead. Delete is taken off ActEditDelete in spectrum and frame editor
    // windows.
    const KeyList workKeys = {K(Qt::Key_Return), K(Qt::Key_F4), K(Qt::Key_F9)};
    SetShortCuts(Action("ActAnalysis"), spectrum ? KeyList{} : workKeys);
    SetShortCuts(Action("ActFrameEdit"), spectrum ? workKeys : KeyList{});
    SetShortCut(Action("ActEditDelete"), spectrum || frameEditor ? K() : K(Qt::Key_Delete));
}

// ---- settings, language, recent files ------------------------------------------------------------

void TMain_Vexaphone_3D_Form::LoadSettings()
{
    const tStartupSettings settings = ReadSettings(SettingsFileName());
    WebSite = settings.WebSite;
    // File > Open starts where the last file was opened, while that folder is still there.
    if (!settings.OpenFolder.isEmpty() && QFileInfo(settings.OpenFolder).isDir())
        OpenDialogDir = settings.OpenFolder;
    QMenu* languageMenu = Menu("ItemLanguage");
    languageGroup_ = new QActionGroup(this);
    // One checkable item is made per language file, and the action group keeps only one of them
    // checked.
    for (int i = 0; i < LngFileNames.size(); ++i) {
        const QString hint = LanguageItemHint(i);
        auto* item = new QAction(LngIdOf(LanguagesDir + hint), languageMenu);
        item->setObjectName(QStringLiteral("ItemLanguage%1").arg(i + 1));
        item->setProperty("Hint", hint);
        item->setStatusTip(hint);
        item->setCheckable(true);
        languageGroup_->addAction(item);
        languageMenu->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, item] { RunGuarded([this, item] { ItemLanguageClick(item); }); });
        languageItems_.append(item);
    }
    // A language file that cannot be read leaves the design texts; the program goes on.
    RunGuarded([&] { ItemLanguageClick(languageItems_.at(SelectedLanguageIndex(settings.LngFileName))); });

    recentFiles_.ReadFrom(plat::IniFile(SettingsFileName()));
    // Recent items are numbered from 1, while the settings list starts at 0; an item's caption is
    // "&", its number, a space and its path, and an empty entry hides its item.
    for (int p = 1; p <= RecentFileList::kCount; ++p) {
        QAction* item = Action(("ItemFileRecent" + std::to_string(p)).c_str());
        item->setText(QLatin1Char('&') + QString::number(p) + QLatin1Char(' ') + settings.RecentFiles[p - 1]);
        item->setVisible(!settings.RecentFiles[p - 1].isEmpty());
    }

    // The setting can only turn the flat style off; otherwise the flat style keeps its current
    // value.
    if (!settings.Windows8Style) {
        FlatMenuStyle = false;
        Action("Windows_8_Style")->setChecked(false);
    }
}

void TMain_Vexaphone_3D_Form::ItemLanguageClick(QAction* Sender)
{
    const QString hint = Sender ? Sender->property("Hint").toString() : QString();
    // The callback checks the clicked item and relabels the whole window.
    vx::ItemLanguageClick(hint, LanguagesDir, LngStrs(), [&] {
        Sender->setChecked(true);
        ApplyLanguage();
    });
}

void TMain_Vexaphone_3D_Form::ApplyLanguage()
{
    vx::ApplyLanguage(this, LngStrs());
    RelabelWizard();
    // Only plain menu items are recaptioned here; separators and items that hold a submenu are
    // skipped.
    for (QAction* item : findChildren<QAction*>())
        if (qobject_cast<QMenu*>(item->parent()) && !item->isSeparator() && !item->menu())
            RefreshItemCaption(item);
    // Document windows relabel themselves; recording windows also redo their captions and layout.
    for (plat::MdiChild* child : mdiArea_->children())
        if (auto* form = dynamic_cast<TChildForm*>(child))
            form->LanguageChanged();
        else if (auto* recording = dynamic_cast<TChildForm2*>(child))
            recording->SetCaptions(), recording->FormResize();
}

void TMain_Vexaphone_3D_Form::AddRecentFile(const QString& FileName)
{
    try {
        vx::AddRecentFile(recentFiles_, SettingsFileName(), FileName);
    } catch (...) {
        // The list in the menu is still right; only the file could not be written.
        ShowException(std::current_exception());
    }
    // Each hidden item also gets an empty caption.
    for (int p = 1; p <= RecentFileList::kCount; ++p) {
        QAction* item = Action(("ItemFileRecent" + std::to_string(p)).c_str());
        item->setVisible(recentFiles_.Visible(p));
        item->setText(recentFiles_.Visible(p) ? recentFiles_.Caption(p) : QString());
    }
}

void TMain_Vexaphone_3D_Form::ItemFileRecent1Click(QAction* Sender)
{
    RunGuarded([&] {
        Panel_WIZARD->hide();
        // The path is read back from the item's caption.
        OpenFileDirect(RecentFileList::PathOfCaption(ItemCaption(Sender)));
        ItemPlayAllClick(Action("ItemPlayAll"));
        // 10 ms later, a play button that shows ActPlayStop is clicked and the player is stopped,
        // so opening leaves nothing playing.
        QTimer::singleShot(10, this, [this] {
            QToolButton* play = Button("ButPlay");
            if (play->defaultAction() == Action("ActPlayStop"))
                play->click();
            if (Audio)
                Audio->Player()->Stop();
        });
    });
}

// ---- lookups and IMainWindow -----------------------------------------------------------------------

QObject* TMain_Vexaphone_3D_Form::Command(const std::string& name) const
{
    const auto it = commands_.find(name);
    // Null for an unknown name.
    return it == commands_.end() ? nullptr : it->second.data();
}

QObject* TMain_Vexaphone_3D_Form::knownCommand(const std::string& name) const
{
    QObject* c = Command(name);
    // An unknown name is reported but still gives null, so each caller below falls to its empty
    // case.
    if (!c)
        ReportUnknownCommand(name);
    return c;
}

// Null when the name is unknown or names another kind of object.
QAction* TMain_Vexaphone_3D_Form::Action(const char* name) const { return qobject_cast<QAction*>(Command(name)); }
QToolButton* TMain_Vexaphone_3D_Form::Button(const char* name) const
{
    return qobject_cast<QToolButton*>(Command(name));
}
QMenu* TMain_Vexaphone_3D_Form::Menu(const char* name) const { return qobject_cast<QMenu*>(Command(name)); }

TChildForm* TMain_Vexaphone_3D_Form::ActiveForm() const { return dynamic_cast<TChildForm*>(mdiArea_->activeChild()); }

bool TMain_Vexaphone_3D_Form::CommandEnabled(const std::string& name) const
{
    QObject* c = knownCommand(name);
    // Menus are tested first, because a QMenu is also a QWidget, but its enabled state is that of
    // its menuAction.
    if (auto* menu = qobject_cast<QMenu*>(c))
        return menu->menuAction()->isEnabled();
    if (auto* action = qobject_cast<QAction*>(c))
        return action->isEnabled();
    if (auto* widget = qobject_cast<QWidget*>(c))
        return widget->isEnabled();
    return false;
}

void TMain_Vexaphone_3D_Form::SetCommandEnabled(const std::string& name, bool enabled)
{
    QObject* c = knownCommand(name);
    if (auto* menu = qobject_cast<QMenu*>(c))
        menu->menuAction()->setEnabled(enabled);
    else if (auto* action = qobject_cast<QAction*>(c))
        action->setEnabled(enabled);
    else if (auto* widget = qobject_cast<QWidget*>(c))
        widget->setEnabled(enabled);
}

bool TMain_Vexaphone_3D_Form::CommandChecked(const std::string& name) const
{
    QObject* c = knownCommand(name);
    if (auto* action = qobject_cast<QAction*>(c))
        return action->isChecked();
    if (auto* button = qobject_cast<QAbstractButton*>(c))
        return button->isChecked();
    return false;
}

void TMain_Vexaphone_3D_Form::SetCommandChecked(const std::string& name, bool checked)
{
    QObject* c = knownCommand(name);
    if (auto* action = qobject_cast<QAction*>(c)) {
        // A non-checkable action ignores setChecked, so it is made checkable first; unchecking
        // needs no such change.
        if (checked && !action->isCheckable())
            action->setCheckable(true);
        action->setChecked(checked);
    } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        if (checked && !button->isCheckable())
            button->setCheckable(true);
        button->setChecked(checked);
    }
}

int TMain_Vexaphone_3D_Form::CommandTag(const std::string& name) const
{
    QObject* c = knownCommand(name);
    // A missing Tag property reads as 0.
    return c ? c->property("Tag").toInt() : 0;
}

void TMain_Vexaphone_3D_Form::SetCommandTag(const std::string& name, int tag)
{
    if (QObject* c = knownCommand(name))
        c->setProperty("Tag", tag);
}

void TMain_Vexaphone_3D_Form::ExecuteCommand(const std::string& name)
{
    // Four names are handled here without a lookup; any other name triggers its action or clicks
    // its button, and a name of neither kind does nothing.
    if (name == "ActPlayStop")
        ActPlayStopExecute();
    else if (name == "UpdatePlayImage")
        UpdatePlayImage();
    else if (name == "FrameEditorPlayImage")
        setPlayImage(kPlayImageBase + kPlayImageFrameEditor);
    else if (name == "WMDrawClipboard")
        WMDrawClipboard();
    else if (QObject* c = knownCommand(name); auto* action = qobject_cast<QAction*>(c))
        action->trigger();
    else if (auto* button = qobject_cast<QAbstractButton*>(c))
        button->click();
}

bool TMain_Vexaphone_3D_Form::PlayerPlaying() const { return Audio && Audio->Player()->Playing; }

int TMain_Vexaphone_3D_Form::ChildCount() const { return static_cast<int>(mdiArea_->children().size()); }

IDocumentWindow* TMain_Vexaphone_3D_Form::Child(int index) const
{
    const QList<plat::MdiChild*> children = mdiArea_->children();
    // An index out of range, or a child that is not a document window, gives null.
    return index >= 0 && index < children.size() ? dynamic_cast<IDocumentWindow*>(children[index]) : nullptr;
}

IDocumentWindow* TMain_Vexaphone_3D_Form::ActiveChild() const
{
    return dynamic_cast<IDocumentWindow*>(mdiArea_->activeChild());
}

// ---- the program's own dialogs -----------------------------------------------------------------

void TMain_Vexaphone_3D_Form::installDefaultDialogs()
{
    FileDialogs.SaveFile = [this](const QString& title, const QString& folder, const QString& fileName,
                                  const QString& filter) {
        QFileDialog dialog(this, title, folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets ".wav".
        dialog.setDefaultSuffix(QStringLiteral("wav"));
        // The command asks before replacing, in the program's language, after ".wav" is added.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(fileName);
        // Cancel, or no file selected, gives an empty name.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    BookmarkDialog = [this](tBookmarkDialogMode mode, QStringList& names, int& index, QString& name) {
        std::vector<std::string> items;
        for (const QString& n : names)
            items.push_back(n.toStdString());
        // Naming mode is passed as a flag; on cancel, names, index and name stay untouched.
        TSelectBookmarkDialog dialog(items, mode == tBookmarkDialogMode::Naming, this);
        if (dialog.ShowModal() != plat::mrOk)
            return false;
        index = dialog.ComboBox1->ItemIndex();
        name = QString::fromStdString(dialog.ComboBox1->Text());
        // The list is replaced by the combo box's items as they are when the dialog closes.
        names.clear();
        for (const std::string& n : dialog.ComboBox1->Items())
            names << QString::fromStdString(n);
        return true;
    };
}

} // namespace vx
