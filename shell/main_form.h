#pragma once
// The main window: an MDI frame with the menu bar, two tool bars, the play pop-up menu and one
// action list. It routes every command to the active document window, keeps the settings, the
// language and the recent files, plays in the chosen play mode, and closes the program in order.
// The documents and their windows reach it through IMainWindow (engine/main_window_link.h).

#include "editor/source_form.h"
#include "engine/main_window_link.h"
#include "engine/player_link.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "recording/record_form.h"
#include "shell/command_table.h"
#include "shell/settings.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QActionGroup;
class QFrame;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;

namespace plat {
class ClipboardWatch;
class MdiArea;
class MdiChild;
} // namespace plat

namespace vx {

class TAudio;
class TAudio2;
class TChildForm;
class tBookmChildForm;
class tFileSpeechEdit;
class CommandKeyRouter;
class tSpGraph;
class TShape;
class TMain_Vexaphone_3D_Form;

// Takes a right-button press alone on the volume button.
class tVolumeWatch : public QObject {
public:
    explicit tVolumeWatch(TMain_Vexaphone_3D_Form* form);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMain_Vexaphone_3D_Form* form_;
};

// Only http and https addresses with a host are handed to the desktop's opener.
bool IsWebAddress(const QString& address);
// The demonstration's timer interval after `stepDone`, given the interval it had.
int DemoInterval(int stepDone, int interval);

// The dialogs the commands open; tests replace them so nothing waits on a user.
struct FileDialogService {
    // A file to open; empty when cancelled. Unset: the open dialog with its preview.
    std::function<QString(const QString& folder, const QString& filter)> OpenFile;
    // The file to save to, in a dialog of that title; empty when cancelled. A name typed without
    // extension gets ".wav". The command asks itself before an existing file is replaced.
    std::function<QString(const QString& title, const QString& folder, const QString& fileName, const QString& filter)>
        SaveFile;
};

// The bookmark dialog: naming (New) or choosing (Goto, Delete) among `names`. Naming returns the
// typed text in `name` and removes from `names` an entry that the new name replaces; choosing
// returns the chosen entry's index. False when cancelled.
enum class tBookmarkDialogMode { Naming, Choosing };
using tBookmarkDialog = std::function<bool(tBookmarkDialogMode mode, QStringList& names, int& index, QString& name)>;

// Picture base of the Play command and what is added to it for each range.
constexpr int kPlayImageBase = 27;
constexpr int kPlayStopImage = 32;
constexpr int kPlayImageFrameEditor = 6;
// Pictures of the record button.
constexpr int kRecordReadyImage = 1;
constexpr int kRecordingImage = 9;

// The window is of the class `className` or a descendant (the class name without namespace).
bool IsWindowKind(const QObject* window, const char* className);

// Rotates a view angle by `step` radians and keeps it in (-pi, pi].
double RotateAngle(double angle, double step);

class TMain_Vexaphone_3D_Form : public QMainWindow, public IMainWindow, public ISourceFormHost, public IRecordHost {
    Q_OBJECT
public:
    // paramStr1: the first command-line argument (a wave file to open), made absolute.
    explicit TMain_Vexaphone_3D_Form(const QString& paramStr1 = {}, QWidget* parent = nullptr);
    ~TMain_Vexaphone_3D_Form() override;

    // ---- start-up and shutdown ----
    // Settings and language, the player and recorder, the clipboard watch. False without any
    // language file: the box " *.lng file not found " has been shown and the program ends with
    // exit code 1, before the window shows.
    bool FormCreate();
    void Main_Launch_TimerTimer();
    void ParamStringRun_DEMO_TimerTimer();
    // Stops playback, writes the settings and asks the source windows to close, the active one
    // last. True when all closed (the window may go); false when one stayed open.
    bool FormClose();
    // A close request from a second start; the reason says which document stayed open.
    plat::CloseAnswer CloseForNewStart();
    void WMDisplayChange();
    // The Paste command in step with the clipboard for the active source window.
    void WMDrawClipboard();

    // ---- settings, language, recent files ----
    void LoadSettings();
    void ItemLanguageClick(QAction* Sender);
    void ApplyLanguage();
    void AddRecentFile(const QString& FileName);
    void ItemFileRecent1Click(QAction* Sender);
    const RecentFileList& RecentFiles() const { return recentFiles_; }
    QList<QAction*> LanguageItems() const { return languageItems_; }

    // ---- documents ----
    // Builds the envelope under a cancellable wait and shows the document in a new source
    // window, which becomes active. A cancelled scan frees the document and makes no window.
    void OpenSpeechFile(tFileSpeechEdit* Document);
    // Opens a wave file without the open dialog's tests and shows it (recent files, command line).
    void OpenFileDirect(const QString& path);
    // Makes the source window of a document; set by the program (and by tests).
    std::function<TChildForm*(tFileSpeechEdit*)> SourceWindowFactory;
    // The open dialog with its preview (open_wav_dialog.cpp); OK opens the document it loaded.
    void RunOpenDialog();
    // The open dialog's first folder; empty: the platform's default. The wizard sets it, and so
    // does a file opened with the dialog, which the settings keep for the next start.
    QString OpenDialogDir;
    void RememberOpenFolder(const QString& folder);
    // Save As of the whole document or its selection: the save dialog (again after a No to
    // replacing the chosen file) and the write. True when the file was written.
    bool SaveDocumentAs(tFileSpeechEdit& doc, bool selectionOnly);
    // The close question's Yes for a document its window may not write: the question Save asks,
    // with No for closing without the changes. True when the window may close.
    bool SaveReadOnlyBeforeClosing(TChildForm& form, tFileSpeechEdit& doc);

    // ---- play ----
    void ActPlayExecute();
    void ActPlayStopExecute();
    void UpdatePlayImage();
    void ItemPlayAllClick(QAction* Sender);
    void ItemPlayLoopedClick(QAction* Sender);
    void Fromcursor1Click();
    void MenuOptionClick(QAction* Sender); // Looped1, Slow1, Sliding1
    // While idle, the menu bar's Source and Slow are enabled exactly when the pop-up's are.
    void MirrorSpectrumPlayItems();

    // ---- window arrangement and view buttons (window_commands.cpp) ----
    // command: ActWindowCascade, ActWindowTileVertical or ActWindowMinimizeAll.
    void ActWindowCascadeExecute(const std::string& command);
    void ActWindowMaximizeExecute();
    void ActWindowTileHorizontalExecute();
    // Restores every window, the last first, when all of them are minimized.
    void RestoreIfAllMinimized();
    void ButRotateClick();
    void ActStandpointExecute(QToolButton* Sender);
    void ButTorsionClick();
    void ButEditAmplClick();
    void ButTimeScaleMouseDown();

    // ---- start wizard, demonstration and links (start_wizard.cpp) ----
    void ToolButton_Show_WizardClick();
    void glGraphicButton_Open_SamplesMouseUp(Qt::MouseButton Button);
    void glGraphicButton_Open_ThemesMouseUp(Qt::MouseButton Button);
    void glGraphicButton_Open_CustomMouseUp(Qt::MouseButton Button);
    void glGraphicButton_Open_Record_BlankMouseUp(Qt::MouseButton Button);
    void glGraphicButton_Open_HELPMouseUp(Qt::MouseButton Button);
    void glGraphicButton_Close_ButtonMouseUp(Qt::MouseButton Button);
    void Torsion_3D_DEMO_TimerTimer();
    void OpenHelp();
    void OpenWebSite();
    void ButVolumeMouseDown();
    // The first known mixer that starts; a message names those looked for when none does.
    void StartVolumeMixer(bool playbackView);
    TShape* Shape_WIZARD = nullptr;
    QString WebSite; // from the settings

    // ---- recording (record_commands.cpp) ----
    void ButRecordWinClick();
    void ButRecordClick();
    // A filled input buffer, valid during the call; appended to the recording's window.
    void RecordBufferDone(QObject* Sender, void* Buffer, std::uint16_t Size);
    // The window that the running recording goes to; none while idle.
    TSourceForm2* RecordingWindow() const;
    void RecordWindowClosing(TChildForm2* window) override;
    // A document in a source window holds the file.
    bool IsFileOpen(const QString& path) const;

    // ---- lookups ----
    QAction* Action(const char* name) const;
    QObject* Command(const std::string& name) const;
    QToolButton* Button(const char* name) const;
    QMenu* Menu(const char* name) const;
    plat::MdiArea* MdiArea() const { return mdiArea_; }
    TChildForm* ActiveForm() const;
    CommandKeyRouter* KeyRouter() const { return keyRouter_; }
    TAudio* Audio = nullptr;
    TAudio2* Audio2 = nullptr;
    QFrame* Panel_WIZARD = nullptr;
    QTimer* Main_Launch_Timer = nullptr;
    QTimer* ParamStringRun_DEMO_Timer = nullptr;
    QTimer* Torsion_3D_DEMO_Timer = nullptr;
    int DemoStep = 0;
    bool FirstShow = true;
    bool FlatMenuStyle = true;
    QString ParamStr1;

    FileDialogService FileDialogs;
    tBookmarkDialog BookmarkDialog;
    plat::Shell Shell;

    // ---- IMainWindow ----
    bool CommandEnabled(const std::string& name) const override;
    void SetCommandEnabled(const std::string& name, bool enabled) override;
    bool CommandChecked(const std::string& name) const override;
    void SetCommandChecked(const std::string& name, bool checked) override;
    int CommandTag(const std::string& name) const override;
    void SetCommandTag(const std::string& name, int tag) override;
    void ExecuteCommand(const std::string& name) override;
    bool PlayerPlaying() const override;
    int ChildCount() const override;
    IDocumentWindow* Child(int index) const override;
    IDocumentWindow* ActiveChild() const override;

    // ---- ISourceFormHost ----
    void AddRecentFile(const std::string& fileName) override { AddRecentFile(QString::fromStdString(fileName)); }
    void UpdatePlayButton() override { UpdatePlayImage(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- the command surface (command_surface.cpp), built from the command table ----
    friend std::span<const CommandRow> CommandTable();
    void CreateCommands();
    QAction* buildAction(const CommandRow& row);
    QMenu* buildMenu(const CommandRow& row);
    QAction* buildItem(const CommandRow& row, const char* name, QAction* action);
    void buildToolBars();
    QToolButton* buildButton(QToolBar* bar, const CommandRow& row);
    void bindHandler(const CommandRow& row, QAction* sender);
    void updateWindowMenu();
    void updateStandardActions();
    void childrenChanged();
    void connectViewButtons();
    void CreateWizard();
    // The wizard buttons' labels and tool tips in the chosen language.
    void RelabelWizard();
    void PlaceWizardFirstTime();

    // ---- command routing (commands.cpp) ----
    void ActFileOpenExecute();
    void ActFileSaveExecute();
    void ActFileSaveAsExecute(bool selectionOnly);
    void ActFileCloseExecute();
    void ActEditUndoExecute();
    void ActEditCopyExecute();
    void ActEditCutExecute();
    void ActEditPasteExecute();
    void ActEditDeleteExecute();
    void ActEditSelectAllExecute();
    void ActEditSelectAllVertexsExecute();
    void ViewPlaneExecute(std::uint8_t code);
    void ViewScaleExecute(QAction* action, std::uint8_t code);
    void ViewContentExecute(QAction* action, std::uint8_t code);
    // The frame editor's tab of a spline slot (0..6).
    void FrameTabExecute(std::uint8_t slot);
    void ActZoomExecute(const std::string& name);
    bool RotateByKey(TChildForm& form, const std::string& n);
    void CursorExecute(const std::string& name);
    void YShiftExecute(double fraction);
    void ActZoomCursorToVisExecute();
    void ActBookmarkGotoExecute();
    void ActBookmarkNewExecute();
    void ActBookmarkDeleteExecute();
    void ActAnalysisExecute();
    void ActFrameEditExecute();
    void ActResetSplineExecute();
    void ActVolumeExecute();
    void AfterBookmarkCommand(tSpGraph* graph);
    tBookmChildForm* ActiveBookmarkForm() const;
    tFileSpeechEdit* ActiveSourceDocument() const;
    // Who holds Enter, F4, F9 and Del follows the kind of the active window.
    void AssignWindowKeys();

    void StartRecording(TSourceForm2* window);
    void StopRecording();
    void SetRecordImage(int image);
    // The command, or nullptr after reporting the unknown name.
    QObject* knownCommand(const std::string& name) const;
    void installDefaultDialogs();
    void setPlayImage(int index);
    void playMenuCommand(QAction* item, QAction* action);

    std::map<std::string, QPointer<QObject>> commands_;
    QList<QAction*> actionList_;
    QList<QAction*> languageItems_;
    QActionGroup* languageGroup_ = nullptr;
    plat::MdiArea* mdiArea_ = nullptr;
    CommandKeyRouter* keyRouter_ = nullptr;
    QObject* childWatch_ = nullptr; // context of the children's destroyed signals; goes first
    // The links through which the lower folders reach this window and its player; the
    // destructor ends them in its own order.
    std::optional<ScopedMainWindow> mainWindowLink_;
    std::optional<ScopedSourceFormHost> sourceFormHostLink_;
    std::optional<ScopedRecordHost> recordHostLink_;
    std::optional<ScopedProgramPlayer> playerLink_;
    std::unique_ptr<plat::ClipboardWatch> clipboardWatch_;
    RecentFileList recentFiles_;
    std::map<int, QIcon> images_;
    bool closing_ = false;
    tVolumeWatch* volumeWatch_ = nullptr;
    QList<QPointer<TChildForm>> tileSaved_; // the windows whose bounds the tile toggle saved
    // Guarded: the window may close while buffers are still on their way.
    QPointer<TChildForm2> recordingWindow_;
    QString stayedOpen_; // caption of the document that stayed open at the last close
};

// The one main window, once created.
extern TMain_Vexaphone_3D_Form* Main_Vexaphone_3D_Form;

} // namespace vx
