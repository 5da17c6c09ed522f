#pragma once
// The base of every editor window: an MDI child that holds its document, its time-axis graph,
// its undo list, its status bar and its modification count, and that enables the main window's
// commands while it is the active child. tBookmChildForm adds the bookmarks and owns its
// document. The main window drives the active window through the virtual operations below,
// declared in this order on purpose.

#include "editor/sp_graph.h"
#include "editor/undo_list.h"
#include "engine/document_window.h"
#include "platform/mdi.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class ScrollBar;
class StatusPanels;
enum class ScrollCode;
} // namespace plat

namespace vx {

class tSpeechBlock;
class tSpGraph;
class tBSpline2Func;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// The outcome of the close question that owners and the shutdown read from Tag.
constexpr int kCloseAccepted = 0xFFFF;
constexpr std::uint16_t kUndoCapacity = 100;
// Width of status panel 0 and the status bar's height.
constexpr int kStatusPanel0Width = 124;
constexpr int kStatusBarHeight = 28;

struct TileRect {
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

class TChildForm : public plat::MdiChild, public IDocumentWindow, public ISpGraphWindow {
    Q_OBJECT
public:
    // AOwner: the window that owns this one (null for a window owned by the application). The
    // opener shows the window (plat::MdiArea::addChild) once the descendant has made its graph.
    // A descendant that overrides destroying() calls finishDestroying() in its destructor.
    TChildForm(TChildForm* AOwner, tSpeechBlock* ADocument);
    ~TChildForm() override;

    // ---- the virtual operations, in slot order ----
    virtual void FormClose(QObject* Sender, TCloseAction& Action);
    virtual void FormDeactivate(QObject* Sender);
    virtual void FormKeyUp(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    virtual void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    virtual void Undo() = 0;
    virtual void ZoomAll();
    virtual void ZoomAllY();
    virtual void ZoomAllXY();
    virtual void Save() = 0;
    void GetLinkedRange(SampleIndex& Start, SampleIndex& Length) override = 0;
    virtual void MouseWheel(QObject* Sender, Qt::KeyboardModifiers Shift, int WheelDelta, QPoint MousePos,
                            bool& Handled);
    void UpdateStatusBar() override;
    virtual void UpdateCaption() = 0;
    virtual void LanguageChanged() = 0;
    virtual void UpdateStatusTexts() = 0;

    // ---- fields ----
    plat::ScrollBar* HorSB = nullptr;
    tSpeechBlock* Document = nullptr;
    tSpGraph* Graph = nullptr;
    std::unique_ptr<tUndoList> UndoList;
    bool PaintPaused = false;
    Qt::WindowStates StateBeforeMinimize = Qt::WindowNoState;
    plat::StatusPanels* StatusBar = nullptr;
    TileRect TileBounds;

    // ---- operations ----
    void FormActivate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormCanResize(QObject* Sender, int& NewWidth, int& NewHeight, bool& Resize);
    void FormDestroy(QObject* Sender);
    void HorSBScroll(QObject* Sender, plat::ScrollCode ScrollCode, int& ScrollPos);
    // Pushes a spline undo record and raises the modification count. False: the edit must not
    // happen. True with Entries null: go on without undo (the user agreed).
    bool PushSplineUndo(std::uint8_t Kind, tBSpline2Func* Spline, std::uint16_t Count, std::uint8_t*& Entries);
    void WMSysCommand(plat::SysCommand Command, Qt::WindowStates StateBefore);
    void WMWindowPosChanged(const QRect& NewBounds, const QRect& OldBounds);

    // IDocumentWindow
    int ModifiedCount() const override { return FModifiedCount; }
    void SetModifiedCount(int Value) override;
    void RedrawGraph() override;
    tSpeechBlock* ShownDocument() const override { return Document; }
    IDocumentWindow* OwnerWindow() const override { return FOwner; }
    std::uint8_t* AddUndoRecord(SampleIndex Size) override;
    std::uint8_t* NewestUndoRecord() const override;
    SampleIndex NewestUndoRecordSize() const override;
    void DeleteLastUndoRecord() override;
    void ShowErrorBox(const std::string& Text) override;
    bool AskOkCancel(const std::string& Text) override;

    // ISpGraphWindow
    plat::ScrollBar* HorizontalScrollBar() override { return HorSB; }
    int StatusBarHeight() const override;
    IDocumentWindow* DocumentWindow() override { return this; }
    tSpGraph* SpGraph() override { return Graph; }
    bool BeingDestroyed() const override { return FDestroyed; }

    TChildForm* OwnerForm() const { return FOwner; }
    bool IsActiveMdiChild() const;
    // The widget under the title bar in which HorSB, the graph and the status bar lie.
    QWidget* ClientArea() const { return FClient; }

protected:
    // plat::MdiChild
    void activated() override;
    void deactivated() override;
    void shown() override;
    bool closeRequested() override;
    void destroying() override;
    // The window that owns this one (the source window of a spectrum window, the spectrum
    // window of a frame editor).
    plat::MdiChild* activateOnClose() const override { return FOwner; }
    void sysCommand(plat::SysCommand Command, Qt::WindowStates StateBefore) override;
    void sysCommandDone(plat::SysCommand Command) override;
    void sizeChanging(const QSize& OldSize, const QSize& NewSize) override;
    void boundsChanged(const QRect& OldBounds, const QRect& NewBounds) override;

    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The close question's Yes: the window's Save. True when the window may close (the save
    // completed); a failed or cancelled save keeps it open.
    virtual bool SaveBeforeClosing();
    // Asks the windows this one owns to close, in creation order; false as soon as one stays
    // open (its Tag is not kCloseAccepted). Owners run it before their own close question.
    bool CloseOwnedForms();
    // Frees the windows this one owns (each closes as its own destruction says).
    void DestroyOwnedForms();
    bool HasOwnedForms() const { return !FOwned.empty(); }
    // The graph goes before the document it shows.
    void ReleaseGraph();

    // Layout of the client area: HorSB on top, the status bar at the bottom, the graph between.
    void LayoutClient();

    std::uint32_t FModifiedCount = 0;
    bool FDestroyed = false;

private:
    void EnableWindowCommands(bool enable);
    void StopPlaying();

    TChildForm* FOwner = nullptr;
    std::vector<TChildForm*> FOwned; // windows this one owns, in creation order; freed before it
    QWidget* FClient = nullptr;
};

class TBookmarkRecord {
public:
    virtual ~TBookmarkRecord() = default;
};

// A sorted list of bookmark names (compared without regard to case), each with the record that
// the window kind keeps for it.
class BookmarkList {
public:
    int Count() const { return static_cast<int>(Names.size()); }
    // Index of the new name; an equal name is replaced.
    int Add(const std::string& name, std::unique_ptr<TBookmarkRecord> record);
    int IndexOf(const std::string& name) const;
    void Delete(int index);
    void Clear();
    const std::string& Name(int index) const { return Names[static_cast<std::size_t>(index)]; }
    TBookmarkRecord* Object(int index) const { return Objects[static_cast<std::size_t>(index)].get(); }

    std::vector<std::string> Names;
    std::vector<std::unique_ptr<TBookmarkRecord>> Objects;
};

class tBookmChildForm : public TChildForm {
    Q_OBJECT
public:
    // Takes ownership of the document and makes this window its Owner.
    tBookmChildForm(TChildForm* AOwner, tSpeechBlock* ADocument);
    ~tBookmChildForm() override;

    void Save() override;
    void FormDeactivate(QObject* Sender) override;
    virtual void GotoBookmark(int Index) = 0;
    virtual void AddBookmark(const std::string& Name) = 0;

    void FormActivate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    // New bookmark enabled; Delete and Go to while the window has bookmarks.
    void UpdateBookmarkCommands();

    std::unique_ptr<BookmarkList> Bookmarks;

protected:
    void activated() override;
    void destroying() override;
};

} // namespace vx
