#include "editor/source_form.h"

#include "editor/source_graph.h"
#include "editor/spectrum_form.h"
#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/sample_undo.h"
#include "engine/source_clipboard.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/text_lookup.h"
#include "engine/wait_indicator.h"
#include "platform/dialogs.h"
#include "platform/file_watch.h"

#include <QPointer>

#include <algorithm>
#include <optional>
#include <utility>

namespace vx {

namespace {

constexpr int kClientWidth = 485;
constexpr int kClientHeight = 231;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 220;
constexpr int kHelpContext = 5;

ISourceFormHost* sourceFormHost = nullptr;

} // namespace

ISourceFormHost* SetSourceFormHost(ISourceFormHost* host) { return std::exchange(sourceFormHost, host); }
ISourceFormHost* SourceFormHost() { return sourceFormHost; }

TSourceForm::TSourceForm(tFileSpeechEdit* ADocument) : tBookmChildForm(nullptr, ADocument)
{
    setObjectName(QStringLiteral("TSourceForm"));
    setProperty("HelpContext", kHelpContext);
    setMinimumSize(kMinWidth, kMinHeight);
    setClientSize(QSize(kClientWidth, kClientHeight));
    UpdateCaption();

    Graph = new tSourceGraph(ClientArea(), this);
    LayoutClient();
    Graph->show();

    if (tFileSpeechEdit* doc = SourceDocument()) {
        fileWatch_ = new plat::FileWatch(QString::fromStdString(doc->FileName), this);
        connect(fileWatch_, &plat::FileWatch::settled, this, [this] { FollowOutsideChange(); });
    }
}

TSourceForm::~TSourceForm() { finishDestroying(); }

tFileSpeechEdit* TSourceForm::SourceDocument() const { return dynamic_cast<tFileSpeechEdit*>(Document); }

tSourceGraph* TSourceForm::SourceGraph() const { return static_cast<tSourceGraph*>(Graph); }

// ---- activation ----------------------------------------------------------------------------------

void TSourceForm::FormActivate(QObject* Sender)
{
    tBookmChildForm::FormActivate(Sender);
    IMainWindow& main = MainWindow();
    main.SetCommandEnabled("ActAnalysis", true);
    // The clipboard check: Paste while the clipboard holds a wave image in this format.
    if (Document)
        if (const std::optional<bool> paste = PasteEnabledFor(*Document))
            main.SetCommandEnabled("ActEditPaste", *paste);
    main.SetCommandEnabled("ActFileSaveAs", true);
    const bool selection = Document && Document->SelLength != 0;
    for (const char* name : {"ActFileSaveSel", "ActEditCut", "ActEditCopy", "ActEditDelete"})
        main.SetCommandEnabled(name, selection);
    // A source window has no source to play.
    if (main.CommandChecked("ItemPlaySource")) {
        main.SetCommandChecked("ItemPlaySource", false);
        main.SetCommandChecked("ItemPlayAll", true);
        if (sourceFormHost)
            sourceFormHost->UpdatePlayButton();
    }
}

void TSourceForm::activated() { FormActivate(this); }

void TSourceForm::shown()
{
    if (firstShow_) {
        firstShow_ = false;
        // The first window of the main window opens maximized.
        if (plat::MdiArea* a = area(); a && a->children().size() == 1 && a->children().front() == this)
            maximizeWindow();
    }
    FormActivate(this);
}

void TSourceForm::FormDeactivate(QObject* Sender)
{
    MainWindow().SetCommandEnabled("ActAnalysis", false);
    tBookmChildForm::FormDeactivate(Sender);
}

// ---- closing -------------------------------------------------------------------------------------

void TSourceForm::FormClose(QObject* Sender, TCloseAction& Action)
{
    Action = caNone;
    // The spectrum windows first; one that stays open keeps this one open.
    if (!CloseOwnedForms())
        return;
    MainWindow().SetCommandEnabled("ActAnalysis", false);
    tBookmChildForm::FormClose(Sender, Action);
    if (sourceFormHost)
        sourceFormHost->AddRecentFile(windowTitle().toStdString());
}

// ---- undo and zoom -------------------------------------------------------------------------------

void TSourceForm::Undo()
{
    tFileSpeechEdit* doc = SourceDocument();
    if (!doc || !UndoList || UndoList->Count == 0)
        return;
    try {
        // Refused with "SelectionLocked" when a spectrum window locks the range, like the edit.
        ReplayNewestSampleUndo(*doc);
    } catch (const ECancelWaitIndicator&) {
        // A save asked for before a remap was cancelled: nothing was undone.
    } catch (const std::exception& e) {
        ShowErrorBox(UserErrorText(e));
    }
}

void TSourceForm::ZoomAllY()
{
    tFileSpeechEdit* doc = SourceDocument();
    if (!Graph)
        return;
    if (!doc || !doc->Format || doc->EnvelopeBlock <= 0) {
        TChildForm::ZoomAllY();
        return;
    }
    // Over the whole blocks only: the last, partial block is left out.
    const SampleIndex blocks = std::min(doc->DataSize / doc->EnvelopeBlock, doc->Envelope.size());
    if (blocks <= 0) {
        TChildForm::ZoomAllY();
        return;
    }
    const bool eightBit = doc->Format->BlockAlign == 1;
    int lo = eightBit ? 255 : 32767;
    int hi = eightBit ? 0 : -32767;
    for (SampleIndex i = 0; i < blocks; ++i) {
        const EnvelopeEntry e = doc->Envelope.get(i);
        lo = std::min<int>(lo, e.Min);
        hi = std::max<int>(hi, e.Max);
    }
    if (eightBit)
        Graph->SetYRange((lo - 128) / 127.0, (hi - 128) / 127.0);
    else
        Graph->SetYRange(lo / 32767.0, hi / 32767.0);
}

void TSourceForm::GetLinkedRange(SampleIndex& Start, SampleIndex& Length)
{
    // A source window locks no range of anything.
    Start = 0xFFFFFFFF;
    Length = 0;
}

// ---- analysis ------------------------------------------------------------------------------------

TSpectrumForm* TSourceForm::StartAnalysis()
{
    tFileSpeechEdit* doc = SourceDocument();
    if (!doc || !doc->Format)
        return nullptr;
    if (!doc->UnreadableNote.empty()) {
        plat::messageDlg(doc->UnreadableNote, plat::MsgDlgType::Error, plat::mbOK);
        return nullptr;
    }
    if (doc->Format->SamplesPerSec == 0)
        return nullptr;
    TWindowIndexSet visited;
    if (doc->NextLockingView(visited) != kNoWindow) {
        plat::messageDlg(LngText("SelectionLocked"), plat::MsgDlgType::Error, plat::mbOK);
        return nullptr;
    }
    const float t = float(double(doc->SelLength) / double(doc->Format->SamplesPerSec));
    if (t < 1.0f && ShowShortAnalysisWarning) {
        const int answer = plat::messageDlg(LngText("AnalysisMinLengthWarn"), plat::MsgDlgType::Warning,
                                            plat::mbYes | plat::mbNo | plat::mbYesToAll);
        if (answer == plat::mrYesToAll)
            ShowShortAnalysisWarning = false;
        else if (answer != plat::mrYes)
            return nullptr;
    }
    if (t > 60.0f) {
        plat::messageDlg(LngText("AnalysisMaxLengthErr"), plat::MsgDlgType::Error, plat::mbOK);
        return nullptr;
    }
    auto spectrum = std::make_unique<tSpectrumSpeechEdit>(doc, doc->SelStart, doc->SelLength);
    auto* form = new TSpectrumForm(this, spectrum.release());
    if (plat::MdiArea* a = area())
        a->addChild(form);
    // The wait indicator has just closed: when the main window is activated again, focus goes
    // back to the widget that had it last, which must be the new window, not this one.
    form->setFocus(Qt::OtherFocusReason);
    // The analysed range shows as a locked bar under the time axis.
    if (Graph) {
        Graph->DrawRangeBar();
        Graph->Flip();
    }
    return form;
}

// ---- the file changed by another program ---------------------------------------------------------

void TSourceForm::FollowOutsideChange()
{
    // A change that settles while the box about the last one is open is taken up after it.
    if (followingChange_) {
        changeAgain_ = true;
        return;
    }
    QPointer<TSourceForm> self(this);
    followingChange_ = true;
    do {
        changeAgain_ = false;
        tFileSpeechEdit* doc = SourceDocument();
        if (!doc || FDestroyed)
            break;
        try {
            TellOutsideChange(*doc);
        } catch (const std::exception& e) {
            ShowErrorBox(UserErrorText(e));
        }
    } while (self && changeAgain_);
    if (self)
        followingChange_ = false;
}

void TSourceForm::Save()
{
    tFileSpeechEdit* doc = SourceDocument();
    QPointer<TSourceForm> self(this);
    try {
        tBookmChildForm::Save();
    } catch (const EWaveErr& e) {
        if (doc == nullptr || !doc->LastSaveOverlapped())
            throw;
        // Not saved: first that, then what the other program made of the file. The watch may
        // settle while this box is open: its change waits for the box, as one after a box does.
        const bool following = std::exchange(followingChange_, true);
        plat::messageDlg(UserErrorText(e), plat::MsgDlgType::Error, plat::mbOK);
        if (!self)
            return;
        followingChange_ = following;
    }
    if (self && !FDestroyed)
        FollowOutsideChange();
}

void TSourceForm::TellOutsideChange(tFileSpeechEdit& doc)
{
    using Change = tFileSpeechEdit::OutsideChange;
    // Unsaved edits and the windows made from this one's data stay what they are.
    const bool mayReload = ModifiedCount() == 0 && !HasOwnedForms();
    const Change change = doc.FollowOutsideChange(mayReload);
    std::string text;
    switch (change) {
    case Change::None:
        return;
    case Change::Replaced: {
        // Deleted or replaced at its name: the held file is still what the window showed. Without
        // edits Save has nothing to write, and a window that could not show the file still cannot.
        const char* key =
            ModifiedCount() != 0
                ? (doc.ContentsChangedOutside() ? "FileChangedOutside" : "FileReplacedOutside")
                : (doc.UnreadableNote.empty() ? "FileReplacedOutsideNoEdits" : "FileReplacedOutsideUnreadable");
        text = LngText(key) + "\n" + doc.FileName;
        break;
    }
    case Change::Mixed:
        ShowFollowedFile(doc, false);
        // Without edits it was the spectrum windows that kept the window from reading the file
        // again: nothing is mixed, and Save has nothing to write.
        text = LngText(ModifiedCount() != 0 ? "FileChangedOutside" : "FileFollowedOutside") + "\n" + doc.FileName;
        break;
    case Change::Reloaded:
        ShowFollowedFile(doc, true);
        text = LngText("FileReloadedOutside") + "\n" + doc.FileName;
        break;
    case Change::Unreadable:
        ShowFollowedFile(doc, true);
        text = doc.UnreadableNote;
        break;
    }
    plat::messageDlg(text, plat::MsgDlgType::Warning, plat::mbOK);
}

void TSourceForm::ShowFollowedFile(tFileSpeechEdit& doc, bool reread)
{
    if (reread) {
        // Read anew, the document has nothing left to undo or to save.
        if (UndoList)
            UndoList->Clear();
        SetModifiedCount(0);
    }
    if (doc.Data != nullptr)
        doc.StartScan(0, doc.DataSize, false);
    if (Graph) {
        if (reread) {
            // The whole recording on its own time axis, as at opening; the forced range makes
            // the axis follow a new rate even where the length in samples stayed.
            if (doc.Format->SamplesPerSec > 0)
                Graph->SampleRate = doc.Format->SamplesPerSec;
            Graph->KeptFirst = 0;
            Graph->KeptCount = doc.FrameCount;
            Graph->VisibleCount = 0;
            Graph->LayoutPlot();
        } else {
            Graph->RedrawKind = rkAll;
            Graph->Repaint();
        }
    }
    UpdateStatusBar();
    if (IsActiveMdiChild())
        FormActivate(this);
}

// ---- captions and language -----------------------------------------------------------------------

void TSourceForm::UpdateCaption()
{
    if (tFileSpeechEdit* doc = SourceDocument())
        setWindowTitle(QString::fromStdString(doc->FileName));
}

void TSourceForm::LanguageChanged()
{
    UpdateCaption();
    if (!Graph)
        return;
    Graph->XAxis().SetTitle(LngText("SourceGrXLabel"));
    Graph->YAxis().SetTitle(LngText("SourceGrYLabel"));
    UpdateStatusTexts();
    Graph->SetUpdating(false);
    // The new titles may need another left margin.
    Graph->LayoutPlot();
}

void TSourceForm::UpdateStatusTexts() { UpdateStatusBar(); }

// ---- bookmarks -----------------------------------------------------------------------------------

BookmarkRange* TSourceForm::Bookmark(int Index) const
{
    if (!Bookmarks || Index < 0 || Index >= Bookmarks->Count())
        return nullptr;
    return static_cast<BookmarkRange*>(Bookmarks->Object(Index));
}

void TSourceForm::AddBookmark(const std::string& Name)
{
    if (!Bookmarks || !Document || !Graph)
        return;
    auto range = std::make_unique<BookmarkRange>();
    range->SelStart = Document->SelStart;
    range->SelEnd = Document->SelStart + Document->SelLength;
    range->ViewStart = Graph->FirstVisible;
    range->ViewEnd = Graph->FirstVisible + Graph->VisibleCount;
    // A name equal but for case and the caret blank replaces that bookmark, name and record.
    Bookmarks->Add(Name, std::move(range));
}

void TSourceForm::GotoBookmark(int Index)
{
    const BookmarkRange* r = Bookmark(Index);
    if (!r || !Document || !Graph)
        return;
    const SampleIndex frames = Document->FrameCount;
    const SampleIndex selStart = std::clamp<SampleIndex>(r->SelStart, 0, frames);
    const SampleIndex selEnd = std::clamp<SampleIndex>(r->SelEnd, selStart, frames);
    Graph->SetPlotting(false);
    Document->SelStart = selStart;
    Document->SetSelLength(selEnd - selStart);
    Graph->SetXRange(r->ViewStart, r->ViewEnd - r->ViewStart);
    Graph->RedrawKind = rkAll;
    Graph->SetPlotting(true);
}

void TSourceForm::ShiftBookmarks(const std::function<SampleIndex(SampleIndex)>& shift)
{
    if (!Bookmarks)
        return;
    for (int i = 0; i < Bookmarks->Count(); ++i) {
        BookmarkRange* r = Bookmark(i);
        r->ViewStart = shift(r->ViewStart);
        r->ViewEnd = shift(r->ViewEnd);
        r->SelStart = shift(r->SelStart);
        r->SelEnd = shift(r->SelEnd);
    }
}

} // namespace vx
