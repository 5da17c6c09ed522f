/*
 * A document window that places a horizontal scroll bar, a graph and a two-panel status bar in a
 * client widget, and keeps the main window's commands in step with whether it is the active
 * window. Mouse-wheel, key and scroll-bar input becomes zoom and scroll calls on the graph.
 * Closing asks whether to save changes; a window may own other windows, which it closes or deletes
 * along with itself. The undo list and the modification count travel together through the
 * undo-record and spline-undo methods. The bookmark subclass keeps a case-folded, sorted bookmark
 * list, owns its document and deletes it on destruction.
 */
#include "editor/child_form.h"

#include "editor/spline_undo.h"
#include "engine/bspline.h"
#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/player_link.h"
#include "engine/speech_block.h"
#include "engine/text_lookup.h"
#include "engine/wait_indicator.h"
#include "platform/caret.h"
#include "platform/dialogs.h"
#include "platform/scroll_bar.h"
#include "platform/status_panels.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QString>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

// The form's own settings: client area, scroll bar bounds.
constexpr int kClientWidth = 501;
constexpr int kClientHeight = 328;
constexpr int kHorSBLeft = 51, kHorSBWidth = 206, kHorSBHeight = 15;
constexpr int kStatusFontHeight = 17;
// The first status text, before the first selection change.
const char* const kInitialStatusText = "0.00 \u0441";

// Commands that a document window enables while it is active and disables after.
constexpr const char* kCursorCommands[] = {
    "ActZoomDown",       "ActZoomUp",           "ActZoomAltDown",         "ActZoomAltUp",
    "ActZoomPageUp",     "ActZoomPageDown",     "ActZoomShiftPageUp",     "ActZoomShiftPageDown",
    "ActZoomLeft",       "ActZoomRight",        "ActZoomShiftLeft",       "ActZoomShiftRight",
    "ActZoomAltLeft",    "ActZoomAltRight",     "ActZoomAltShiftLeft",    "ActZoomAltShiftRight",
    "ActZoomCtrlPageUp", "ActZoomCtrlPageDown", "ActZoomCtrlShiftPageUp", "ActZoomCtrlShiftPageDown",
    "ActZoomCtrlHome",   "ActZoomCtrlEnd",      "ActZoomCtrlShiftHome",   "ActZoomCtrlShiftEnd",
};
constexpr const char* kPlayMenuItems[] = {"All1",    "Selection1", "Visible1", "Fromcursor1",
                                          "Source1", "Looped1",    "Sliding1", "Slow1"};
constexpr const char* kZoomCommands[] = {"ActZoomIn", "ActZoomOut", "ActZoomAll", "ActZoomAllXY", "ActZoomSel"};
// Disabled on deactivation besides the ones above.
constexpr const char* kDocumentCommands[] = {"ActFileSave",   "ActFileClose",   "ActEditUndo",     "ActPlay",
                                             "ActFileSaveAs", "ActFileSaveSel", "ActEditPaste",    "ActEditCut",
                                             "ActEditCopy",   "ActEditDelete",  "ActEditSelectAll"};

// Rounds with the current rounding mode, which by default goes to nearest with halves to even, so
// 2.5 gives 2 and 3.5 gives 4.
SampleIndex roundToSample(double v) { return static_cast<SampleIndex>(std::nearbyint(v)); }

} // namespace

// ---- construction and layout -------------------------------------------------------------------

TChildForm::TChildForm(TChildForm* AOwner, tSpeechBlock* ADocument) : FOwner(AOwner)
{
    // Opening a window ends the tiled state.
    IMainWindow& main = MainWindow();
    // A tag of -1 marks "not tiled"; WMWindowPosChanged reads any tag of 0 or more as the tiled
    // state.
    main.SetCommandChecked("ButTileHor", false);
    main.SetCommandTag("ButTileHor", -1);

    UndoList = std::make_unique<tUndoList>(this, kUndoCapacity);
    Document = ADocument;
    // Registering here lets the owner's CloseOwnedForms and DestroyOwnedForms reach this window;
    // the destructor and FormDestroy take it out again.
    if (FOwner)
        FOwner->FOwned.push_back(this);

    FClient = new QWidget;
    FClient->setAutoFillBackground(true);
    FClient->resize(kClientWidth, kClientHeight);
    setWidget(FClient);
    // The filter sees the client's resizes, so the scroll bar and the layout follow every size
    // change.
    FClient->installEventFilter(this);

    HorSB = new plat::ScrollBar(FClient);
    HorSB->setGeometry(kHorSBLeft, 0, kHorSBWidth, kHorSBHeight);
    HorSB->setFocusPolicy(Qt::NoFocus);
    HorSB->SetPageSize(0);
    HorSB->OnScroll = [this](plat::ScrollCode code, int& pos) { HorSBScroll(HorSB, code, pos); };
    // Wheel events over the scroll bar are redirected to the form's own wheel handling (see
    // eventFilter).
    HorSB->installEventFilter(this);

    StatusBar = new plat::StatusPanels(FClient);
    QFont font = StatusBar->font();
    font.setPixelSize(kStatusFontHeight);
    StatusBar->setFont(font);
    StatusBar->addPanel(kStatusPanel0Width, Qt::AlignHCenter);
    StatusBar->setPanelText(0, QString::fromUtf8(kInitialStatusText));
    StatusBar->addPanel();

    // The height becomes the style's scroll-bar extent; LayoutClient places the graph's top at
    // this height.
    HorSB->resize(HorSB->width(), style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    setClientSize(QSize(kClientWidth, kClientHeight));
    LayoutClient();
}

// The erase is harmless when FormDestroy has already removed this window from the owner's list.
TChildForm::~TChildForm()
{
    finishDestroying();
    if (FOwner) {
        auto& list = FOwner->FOwned;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

int TChildForm::StatusBarHeight() const { return StatusBar ? StatusBar->height() : 0; }

// The status bar takes a fixed strip at the bottom and the graph fills the space between the
// scroll bar and that strip, clamped to zero height in a very short client.
void TChildForm::LayoutClient()
{
    if (!FClient)
        return;
    const int w = FClient->width();
    const int h = FClient->height();
    if (StatusBar)
        StatusBar->setGeometry(0, h - kStatusBarHeight, w, kStatusBarHeight);
    if (Graph) {
        const int top = HorSB ? HorSB->height() : 0;
        Graph->setGeometry(0, top, w, std::max(0, h - top - kStatusBarHeight));
    }
}

bool TChildForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FClient && event->type() == QEvent::Resize) {
        // HorSB is anchored left, top and right: it follows the width change.
        const auto* resize = static_cast<QResizeEvent*>(event);
        // The first resize has no valid old size and is skipped. Otherwise the width change is
        // added to the bar: a client growing from 501 to 601 pixels widens a 206-pixel bar to 306.
        if (HorSB && resize->oldSize().isValid())
            HorSB->resize(std::max(0, HorSB->width() + resize->size().width() - resize->oldSize().width()),
                          HorSB->height());
        LayoutClient();
    } else if (watched == HorSB && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        // Returning true stops the scroll bar from also scrolling by the wheel itself.
        return true;
    }
    return plat::MdiChild::eventFilter(watched, event);
}

void TChildForm::resizeEvent(QResizeEvent* event) { plat::MdiChild::resizeEvent(event); }

bool TChildForm::IsActiveMdiChild() const
{
    return MainWindow().ActiveChild() == static_cast<const IDocumentWindow*>(this);
}

// ---- modification count and status ------------------------------------------------------------

void TChildForm::SetModifiedCount(int Value)
{
    // Negative values clamp to 0. Only the active window touches the Save command, because the
    // commands describe the active window.
    FModifiedCount = static_cast<std::uint32_t>(std::max(0, Value));
    if (IsActiveMdiChild())
        MainWindow().SetCommandEnabled("ActFileSave", FModifiedCount != 0);
}

std::uint8_t* TChildForm::AddUndoRecord(SampleIndex Size)
{
    // Null when there is no undo list or the list cannot make room for Size bytes.
    return UndoList && UndoList->Add(Size) ? UndoList->Current : nullptr;
}

std::uint8_t* TChildForm::NewestUndoRecord() const { return UndoList ? UndoList->Current : nullptr; }

SampleIndex TChildForm::NewestUndoRecordSize() const { return UndoList ? UndoList->CurrentSize() : 0; }

void TChildForm::DeleteLastUndoRecord()
{
    if (UndoList)
        UndoList->DeleteLast();
}

void TChildForm::ShowErrorBox(const std::string& Text) { plat::messageDlg(Text, plat::MsgDlgType::Error, plat::mbOK); }

bool TChildForm::AskOkCancel(const std::string& Text)
{
    return plat::messageDlg(Text, plat::MsgDlgType::Warning, plat::mbOKCancel) == plat::mrOk;
}

void TChildForm::UpdateStatusBar()
{
    if (!Document || !StatusBar)
        return;
    // The rate falls back from the graph to the document's format and then to 1, so the divisions
    // below never divide by zero.
    double rate = Graph ? Graph->SampleRate : 0;
    if (rate <= 0 && Document->Format)
        rate = Document->Format->SamplesPerSec;
    if (rate <= 0)
        rate = 1;
    const QString seconds = QString::fromStdString(LngText("S"));
    const double start = double(Document->SelStart) / rate;
    QString text;
    // With a selection both ends are shown to two decimals, otherwise the cursor alone to four.
    // For example, SelStart 44100 at 44100 Hz with no selection gives "1.0000 " followed by the
    // seconds text.
    if (Document->SelLength != 0)
        text = QString::asprintf("%.2f..%.2f ", start, double(Document->SelStart + Document->SelLength) / rate);
    else
        text = QString::asprintf("%.4f ", start);
    StatusBar->setPanelText(0, text + seconds);
}

void TChildForm::RedrawGraph()
{
    if (!Graph)
        return;
    Graph->RedrawKind = rkAll;
    Graph->Repaint();
}

// ---- activation ----------------------------------------------------------------------------------

void TChildForm::EnableWindowCommands(bool enable)
{
    IMainWindow& main = MainWindow();
    for (const char* name : kZoomCommands)
        main.SetCommandEnabled(name, enable);
    for (const char* name : kCursorCommands)
        main.SetCommandEnabled(name, enable);
    main.SetCommandEnabled("ActZoomCursorToVis", enable);
    main.SetCommandEnabled("ActWindowMaximize", enable);
    // This loop also enables "Source1"; the next line then overrides it with its own condition.
    for (const char* name : kPlayMenuItems)
        main.SetCommandEnabled(name, enable);
    // Source follows the play pop-up's item, which only a spectrum window enables.
    main.SetCommandEnabled("Source1", enable && main.CommandEnabled("ItemPlaySource"));
}

void TChildForm::FormActivate(QObject*)
{
    IMainWindow& main = MainWindow();
    EnableWindowCommands(true);
    // Save is enabled only with unsaved changes, and Undo only when the list holds entries.
    main.SetCommandEnabled("ActFileSave", FModifiedCount != 0);
    main.SetCommandEnabled("ActEditUndo", UndoList && UndoList->Count != 0);
    main.SetCommandEnabled("ActEditSelectAll", true);
    main.SetCommandEnabled("ActPlay", true);
    if (Graph) {
        Graph->CreateCursorCaret();
        Graph->ShowCursorCaret();
    }
}

void TChildForm::FormShow(QObject* Sender) { FormActivate(Sender); }

void TChildForm::activated() { FormActivate(this); }
void TChildForm::shown() { FormShow(this); }
void TChildForm::deactivated() { FormDeactivate(this); }

void TChildForm::StopPlaying()
{
    IMainWindow& main = MainWindow();
    // Nothing happens unless the player is playing; the graph is repainted before the stop command
    // runs.
    if (!main.PlayerPlaying())
        return;
    StopProgramPlayer();
    if (Graph)
        Graph->Paint();
    main.ExecuteCommand("ActPlayStop");
}

void TChildForm::FormDeactivate(QObject*)
{
    IMainWindow& main = MainWindow();
    EnableWindowCommands(false);
    for (const char* name : kDocumentCommands)
        main.SetCommandEnabled(name, false);
    if (Graph) {
        // A drag in progress ends without being applied: the release that would apply it
        // never came.
        Graph->CancelDrag();
        StopPlaying();
        // The caret is destroyed only when this graph owns it, so another window's caret survives.
        if (plat::Caret::owner() == Graph)
            plat::Caret::destroy();
    }
}

// ---- keys and wheel ------------------------------------------------------------------------------

void TChildForm::FormKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    // Holding Shift turns the horizontal move cursor into the all-direction one; FormKeyUp turns
    // it back.
    if (Key == Qt::Key_Shift && Graph && Graph->ScreenCursor() == crMoveWE)
        Graph->SetScreenCursor(crMoveAll);
}

void TChildForm::FormKeyUp(QObject*, int& Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Shift && Graph && Graph->ScreenCursor() == crMoveAll)
        Graph->SetScreenCursor(crMoveWE);
}

void TChildForm::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    FormKeyDown(this, key, event->modifiers());
    // FormKeyDown takes the key by reference, so a handler that sets it to 0 consumes it and the
    // base class never sees it.
    if (key == 0)
        event->accept();
    else
        plat::MdiChild::keyPressEvent(event);
}

void TChildForm::keyReleaseEvent(QKeyEvent* event)
{
    int key = event->key();
    FormKeyUp(this, key, event->modifiers());
    if (key == 0)
        event->accept();
    else
        plat::MdiChild::keyReleaseEvent(event);
}

void TChildForm::wheelEvent(QWheelEvent* event)
{
    bool handled = false;
    MouseWheel(this, event->modifiers(), event->angleDelta().y(), event->globalPosition().toPoint(), handled);
    event->setAccepted(handled);
}

void TChildForm::MouseWheel(QObject*, Qt::KeyboardModifiers, int WheelDelta, QPoint MousePos, bool& Handled)
{
    // Handled is always true, so the wheel event is accepted even with no graph or a zero delta.
    Handled = true;
    if (!Graph || WheelDelta == 0)
        return;
    tSpGraph& g = *Graph;
    // The scroll bar is placed in widget pixels, the graph counts device pixels.
    const QPoint widgetPos = g.mapFromGlobal(MousePos);
    const QPoint p = g.toDevice(widgetPos);
    const int x = p.x(), y = p.y();
    // Each 120-unit notch scales the view by 0.75; a delta of 240 gives k = 0.5625. A positive
    // delta zooms out, dividing by k.
    const double k = std::pow(0.75, std::abs(WheelDelta) / 120.0);
    const bool out = WheelDelta > 0;
    const SampleIndex S = g.SamplesPerPixel, V = g.VisibleCount, F = g.FirstVisible;
    const int sbHeight = HorSB ? HorSB->height() : 0;

    // The graph sits just below the scroll bar, so graph-relative y values in (-sbHeight, 0] lie
    // on the bar.
    if (-sbHeight < widgetPos.y() && widgetPos.y() <= 0) {
        // Over the scroll bar: about the view's centre.
        if (out) {
            // At one sample per pixel the view doubles about its centre. Otherwise V=1000, F=0,
            // k=0.75 gives a count of round(1333.3) = 1333 starting at round(-166.7) = -167.
            if (S == 1)
                g.SetXRange(F - V / 2, 2 * V);
            else
                g.SetXRange(roundToSample((V - V / k) / 2 + F), roundToSample(V / k));
        } else {
            if (S == 2)
                g.SetXRange(roundToSample(F + V / 2.0), 0);
            else
                g.SetXRange(roundToSample((V - V * k) / 2 + F), roundToSample(V * k));
        }
    } else if (g.PlotLeft < x && x < g.PlotRight && 0 <= y && y < g.deviceHeight()) {
        // Over the plot or its axis: about the mouse, which the cursor moves to.
        g.SetPlotting(false);
        if (Document) {
            Document->SelStart = g.SampleAtX(x);
            Document->SetSelLength(0);
        }
        SampleIndex n;
        if (out)
            n = S == 1 ? 2 * V : roundToSample(V / k);
        else
            n = S == 2 ? SampleIndex(g.PlotRight - g.PlotLeft) : roundToSample(V * k);
        const SampleIndex cursor = g.SelStart();
        // The first call centres the new count on the cursor. The second re-anchors the view so
        // the cursor stays under the mouse column, using the samples per pixel the first call
        // settled on; x - PlotLeft = 99 at 4 samples per pixel starts the view 400 samples before
        // the cursor.
        g.SetXRange(cursor - n / 2, n);
        g.SetXRange(cursor - SampleIndex(x - g.PlotLeft + 1) * g.SamplesPerPixel, g.VisibleCount);
        g.RedrawKind = rkXZoom;
    } else if (x <= g.PlotLeft && g.PlotTop < y && y <= g.PlotBottom) {
        // Over the y axis: about the value under the mouse, down to a 1024th of the limits.
        const double span = (g.YAxis().Max() - g.YAxis().Min()) * (out ? 1 / k : k);
        // Zooming in stops once the span would fall to a 1024th of the y limits; this branch sets
        // no upper bound for zooming out.
        if (span > (g.YLimitMax - g.YLimitMin) / 1024) {
            const double v = g.PixelToY(y);
            // The minimum is chosen so the value v stays on row y. With PlotBottom 300, y 200,
            // PlotHeight 200 and span 10, min = v - 101*10/201, about v - 5.02.
            const double min = v - (g.PlotBottom - y + 1) * span / (g.PlotHeight + 1);
            g.SetYRange(min, min + span);
        }
    }
    g.SetPlotting(true);
}

// ---- zoom and scroll -----------------------------------------------------------------------------

void TChildForm::ZoomAll()
{
    // The whole range runs from MinSample over FrameCount samples.
    if (Graph)
        Graph->SetXRange(Graph->MinSample, Graph->FrameCount());
}

void TChildForm::ZoomAllY()
{
    if (Graph)
        Graph->SetYRange(Graph->YLimitMin, Graph->YLimitMax);
}

void TChildForm::ZoomAllXY()
{
    ZoomAll();
    ZoomAllY();
    if (!Graph)
        return;
    Graph->RedrawKind = rkAll;
    // A graph that is already plotting is painted now; otherwise turning plotting on is left to
    // draw it.
    if (Graph->Plotting())
        Graph->Paint();
    else
        Graph->SetPlotting(true);
}

void TChildForm::HorSBScroll(QObject*, plat::ScrollCode, int& ScrollPos)
{
    // A scroll that leaves the position unchanged does nothing; otherwise position times
    // ScrollBarStep gives the first sample, so step 512 at position 10 gives 5120.
    if (!Graph || !HorSB || ScrollPos == HorSB->Position())
        return;
    Graph->SetXRange(Graph->ScrollBarStep() * ScrollPos, Graph->VisibleCount);
    Graph->SetPlotting(true);
}

// ---- close, size and destruction ---------------------------------------------------------------

void TChildForm::FormClose(QObject*, TCloseAction& Action)
{
    StopPlaying();
    // The action stays caNone, keeping the window open, unless Tag ends as kCloseAccepted: no
    // changes, No (discard), or Yes followed by a save that left no changes. Cancel keeps the
    // window.
    Action = caNone;
    if (FModifiedCount == 0) {
        Tag = kCloseAccepted;
    } else {
        const int answer = plat::messageDlg(LngText("SaveModification"), plat::MsgDlgType::Confirmation,
                                            plat::mbYesNoCancel, windowTitle().toStdString());
        if (answer == plat::mrYes) {
            if (SaveBeforeClosing())
                Tag = kCloseAccepted;
        } else if (answer == plat::mrNo) {
            Tag = kCloseAccepted;
        }
    }
    if (Tag == kCloseAccepted)
        Action = caFree;
}

// Success is judged by the modification count after the attempt, not by whether an exception came.
// A cancelled wait is silent; other errors are shown.
bool TChildForm::SaveBeforeClosing()
{
    try {
        Save();
    } catch (const ECancelWaitIndicator&) {
        // Cancelled: the window stays open with its changes.
    } catch (const std::exception& e) {
        plat::messageDlg(UserErrorText(e), plat::MsgDlgType::Error, plat::mbOK);
    }
    return FModifiedCount == 0;
}

bool TChildForm::closeRequested()
{
    TCloseAction action = caNone;
    FormClose(this, action);
    if (action == caMinimize)
        minimizeWindow();
    else if (action == caHide)
        hide();
    // Only caFree lets the close go ahead.
    return action == caFree;
}

bool TChildForm::CloseOwnedForms()
{
    // A copy is iterated because closing a window removes it from FOwned. The QPointer detects a
    // window deleted by its own close.
    const std::vector<TChildForm*> owned = FOwned;
    for (TChildForm* form : owned) {
        QPointer<TChildForm> watch(form);
        form->close();
        // The first owned window that stays open, is not closing and was not accepted ends the
        // loop with false.
        if (watch && !watch->closing() && watch->Tag != kCloseAccepted)
            return false;
    }
    return true;
}

void TChildForm::WMSysCommand(plat::SysCommand Command, Qt::WindowStates StateBefore)
{
    IMainWindow& main = MainWindow();
    auto pauseForMaximize = [&] {
        PaintPaused = true;
        if (Graph)
            Graph->SetUpdating(true);
        main.SetCommandChecked("ButMaximize", true);
    };
    switch (Command) {
    case plat::SysCommand::Minimize:
        // The state before minimizing is kept, without the active flag, so a later restore can
        // tell whether the window was maximized.
        StateBeforeMinimize = StateBefore & ~Qt::WindowActive;
        main.SetCommandChecked("ButMaximize", false);
        break;
    case plat::SysCommand::Maximize:
        // Painting and graph updates are suspended until a size change or sysCommandDone resumes
        // them.
        pauseForMaximize();
        break;
    case plat::SysCommand::Restore: {
        const plat::MdiChild* active = area() ? area()->activeChild() : nullptr;
        // Restoring from minimized comes back maximized when another active child is maximized or
        // this window was maximized before it was minimized.
        const bool comesBackMaximized =
            (active && active != this && active->isMaximized()) || (StateBeforeMinimize & Qt::WindowMaximized);
        if ((StateBefore & Qt::WindowMinimized) && comesBackMaximized)
            pauseForMaximize();
        else
            main.SetCommandChecked("ButMaximize", false);
        break;
    }
    }
}

void TChildForm::sysCommand(plat::SysCommand Command, Qt::WindowStates StateBefore)
{
    WMSysCommand(Command, StateBefore);
}

void TChildForm::sysCommandDone(plat::SysCommand)
{
    // A command that did not change the size would otherwise leave the graph suspended.
    if (PaintPaused) {
        PaintPaused = false;
        if (Graph)
            Graph->SetUpdating(false);
    }
}

void TChildForm::FormCanResize(QObject*, int& NewWidth, int& NewHeight, bool& Resize)
{
    Resize = true;
    // Resizing is always allowed; a real size change ends a pause set for maximizing.
    if ((NewWidth != width() || NewHeight != height()) && PaintPaused) {
        if (Graph)
            Graph->SetUpdating(false);
        PaintPaused = false;
    }
}

void TChildForm::sizeChanging(const QSize& OldSize, const QSize& NewSize)
{
    if (OldSize == NewSize || !PaintPaused)
        return;
    if (Graph)
        Graph->SetUpdating(false);
    PaintPaused = false;
}

void TChildForm::boundsChanged(const QRect& OldBounds, const QRect& NewBounds)
{
    // The bounds are passed on in (new, old) order.
    WMWindowPosChanged(NewBounds, OldBounds);
}

void TChildForm::WMWindowPosChanged(const QRect& NewBounds, const QRect& OldBounds)
{
    IMainWindow& main = MainWindow();
    // Any move or resize while tiled ends the tiled state.
    if (main.CommandTag("ButTileHor") >= 0 && NewBounds != OldBounds) {
        main.SetCommandChecked("ButTileHor", false);
        main.SetCommandTag("ButTileHor", -1);
    }
}

void TChildForm::DestroyOwnedForms()
{
    while (!FOwned.empty()) {
        // Each window is popped first and its FOwner cleared, so its destruction neither edits
        // this list nor redraws this owner. Windows already closing are left to finish on their
        // own.
        TChildForm* form = FOwned.back();
        FOwned.pop_back();
        form->FOwner = nullptr;
        if (!form->closing())
            delete form;
    }
}

void TChildForm::ReleaseGraph()
{
    if (!Graph)
        return;
    if (plat::Caret::owner() == Graph)
        plat::Caret::destroy();
    // The graph is detached from the document before it is deleted.
    Graph->DetachDocument();
    delete Graph;
    Graph = nullptr;
}

void TChildForm::destroying()
{
    // FDestroyed is set before the owned windows go, so a child's FormDestroy does not draw on
    // this window's graph.
    FDestroyed = true;
    DestroyOwnedForms();
    FormDestroy(this);
}

void TChildForm::FormDestroy(QObject*)
{
    FDestroyed = true;
    UndoList.reset();
    ReleaseGraph();
    // The commands describe the active window: a window freed while another one is active
    // leaves them to that one.
    const plat::MdiArea* a = area();
    // Commands are disabled only when no window is active or this one is; otherwise they belong to
    // the active window.
    if (const plat::MdiChild* active = a ? a->activeChild() : nullptr; !active || active == this)
        FormDeactivate(this);
    if (FOwner) {
        auto& list = FOwner->FOwned;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // The range this window locked disappears from the owner's time axis.
        if (tSpGraph* ownerGraph = FOwner->Graph; ownerGraph && !FOwner->FDestroyed) {
            ownerGraph->DrawRangeBar();
            ownerGraph->HideCursorCaret();
            ownerGraph->Flip();
            ownerGraph->ShowCursorCaret();
        }
    }
}

// ---- spline undo -------------------------------------------------------------------------------

bool TChildForm::PushSplineUndo(std::uint8_t Kind, tBSpline2Func* Spline, std::uint16_t Count, std::uint8_t*& Entries)
{
    Entries = nullptr;
    const SampleIndex size = SplineUndoRecordSize(Kind, Count);
    // Entries receives the record's entry area only when the record fits; in every other case it
    // stays null.
    if (UndoList && UndoList->Add(size)) {
        Entries = WriteSplineUndoRecord(*UndoList, Kind, Spline, Count);
        SetModifiedCount(int(FModifiedCount) + 1);
        return true;
    }
    const int answer = plat::messageDlg(LngText("NoMemForUndoInfo"), plat::MsgDlgType::Warning, plat::mbOKCancel);
    // Cancel returns false with nothing recorded and the count unchanged.
    if (answer != plat::mrOk)
        return false;
    // The edit goes on without undo, but it is still an unsaved change.
    SetModifiedCount(int(FModifiedCount) + 1);
    return true;
}

// ---- bookmarks -----------------------------------------------------------------------------------

namespace {
// "Intro " and "INTRO" give the same key: one trailing blank is dropped and the rest is
// case-folded.
std::string bookmarkKey(const std::string& name)
{
    std::string key = name;
    if (!key.empty() && key.back() == ' ')
        key.pop_back(); // the blank only marks where the caret was
    // Names may be in any language: case is folded over the whole of Unicode.
    return QString::fromStdString(key).toCaseFolded().toStdString();
}
} // namespace

// A linear search by key; -1 when no name matches.
int BookmarkList::IndexOf(const std::string& name) const
{
    const std::string key = bookmarkKey(name);
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (bookmarkKey(Names[i]) == key)
            return static_cast<int>(i);
    return -1;
}

int BookmarkList::Add(const std::string& name, std::unique_ptr<TBookmarkRecord> record)
{
    // A name already present by key keeps its slot. Its spelling and record are replaced, and the
    // old record is freed with its unique_ptr.
    if (const int existing = IndexOf(name); existing >= 0) {
        Names[static_cast<std::size_t>(existing)] = name;
        Objects[static_cast<std::size_t>(existing)] = std::move(record);
        return existing;
    }
    const std::string key = bookmarkKey(name);
    std::size_t at = 0;
    // Insertion before the first larger key keeps Names and Objects sorted by key and at the same
    // indices.
    while (at < Names.size() && bookmarkKey(Names[at]) < key)
        ++at;
    Names.insert(Names.begin() + static_cast<std::ptrdiff_t>(at), name);
    Objects.insert(Objects.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
    return static_cast<int>(at);
}

void BookmarkList::Delete(int index)
{
    // Out-of-range indices are ignored.
    if (index < 0 || index >= Count())
        return;
    Names.erase(Names.begin() + index);
    Objects.erase(Objects.begin() + index);
}

void BookmarkList::Clear()
{
    Names.clear();
    Objects.clear();
}

tBookmChildForm::tBookmChildForm(TChildForm* AOwner, tSpeechBlock* ADocument) : TChildForm(AOwner, ADocument)
{
    Bookmarks = std::make_unique<BookmarkList>();
    // The form makes itself the document's owner; FormDestroy clears this before deleting the
    // document.
    if (Document)
        Document->Owner = this;
}

tBookmChildForm::~tBookmChildForm() { finishDestroying(); }

void tBookmChildForm::Save()
{
    if (!Document)
        return;
    Document->Save();
    // The undo list is cleared only when the save leaves the modification count at zero.
    if (FModifiedCount == 0 && UndoList)
        UndoList->Clear();
    // Saved, with something the user must still hear.
    if (const auto* file = dynamic_cast<const tFileSpeechEdit*>(Document); file && !file->SaveWarning.empty())
        plat::messageDlg(file->SaveWarning, plat::MsgDlgType::Warning, plat::mbOK);
}

void tBookmChildForm::FormActivate(QObject* Sender)
{
    TChildForm::FormActivate(Sender);
    UpdateBookmarkCommands();
}

void tBookmChildForm::UpdateBookmarkCommands()
{
    IMainWindow& main = MainWindow();
    const bool any = Bookmarks && Bookmarks->Count() > 0;
    main.SetCommandEnabled("ActBookmarkNew", true);
    main.SetCommandEnabled("ActBookmarkDelete", any);
    main.SetCommandEnabled("ActBookmarkGoto", any);
}

void tBookmChildForm::FormDeactivate(QObject* Sender)
{
    TChildForm::FormDeactivate(Sender);
    IMainWindow& main = MainWindow();
    main.SetCommandEnabled("ActBookmarkNew", false);
    main.SetCommandEnabled("ActBookmarkDelete", false);
    main.SetCommandEnabled("ActBookmarkGoto", false);
}

void tBookmChildForm::activated() { FormActivate(this); }

// Same sequence as the base, but it reaches this class's FormDestroy, which frees the bookmarks
// and the document.
void tBookmChildForm::destroying()
{
    FDestroyed = true;
    DestroyOwnedForms();
    FormDestroy(this);
}

void tBookmChildForm::FormDestroy(QObject* Sender)
{
    FDestroyed = true;
    Bookmarks.reset();
    // The graph goes before the document is deleted.
    ReleaseGraph(); // never left pointing at a freed document
    if (Document && Document->Owner == this)
        Document->Owner = nullptr;
    // This form owns the document; the base FormDestroy that follows no longer sees it.
    delete Document;
    Document = nullptr;
    TChildForm::FormDestroy(Sender);
}

} // namespace vx
