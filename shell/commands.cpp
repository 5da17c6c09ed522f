// Routing of the file, edit, view, work, zoom, cursor and bookmark commands to the active
// document window, and OpenSpeechFile, through which every road opens a source window.

#include "shell/main_form.h"

#include "editor/child_form.h"
#include "editor/frame_edit_form.h"
#include "editor/source_form.h"
#include "editor/sp_graph.h"
#include "editor/spectrum_form.h"
#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/source_clipboard.h"
#include "engine/text_lookup.h"
#include "engine/wait_indicator.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/open_file_registry.h"
#include "platform/replacing_file.h"
#include "shell/app.h"
#include "shell/command_items.h"
#include "shell/start_up.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QToolButton>

#include <cerrno>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

// "Name (*.a)|*.a|Other|*.*" as the platform's dialogs write it, in Qt's form.
QString DialogFilter(const QString& filters)
{
    // Splits the text at '|' into name and pattern pairs; an odd last part with no partner is
    // dropped. For example, "Wave (*.wav)|*.wav|All|*.*" gives "Wave (*.wav);;All (*)". The first
    // name already has a parenthesis and stays as it is, while "All" gets its changed pattern
    // appended.
    const QStringList parts = filters.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Qt separates the patterns of one filter with spaces, not semicolons. "*.*" becomes "*"
        // so that files without a dot still match.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        QString name = parts[i];
        // Qt reads a filter's patterns from the parentheses in its name, so a name without them
        // gets its patterns added in parentheses.
        if (!name.contains(QLatin1Char('(')))
            name += QStringLiteral(" (%1)").arg(patterns);
        out << name;
    }
    return out.join(QStringLiteral(";;"));
}

// Drawing of the window and its children waits until the end of the scope.
class SuspendDrawing {
public:
    // The destructor turns drawing back on even when the scope is left by an exception.
    explicit SuspendDrawing(QWidget* w) : w_(w) { w_->setUpdatesEnabled(false); }
    ~SuspendDrawing() { w_->setUpdatesEnabled(true); }

private:
    QWidget* w_;
};

} // namespace

// Wraps angle + step into (-pi, pi]. The fraction of whole turns lies in [0, 1), which gives [0,
// 2pi), and anything above pi is moved down by a turn. Adding 2pi first keeps the turn count
// positive for angles near -pi. For example, angle 3.0 and step pi/18: turns is 1.5052, which
// gives 3.1745, and that returns as -3.1087.
double RotateAngle(double angle, double step)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    const double turns = (angle + twoPi + step) / twoPi;
    double a = (turns - std::trunc(turns)) * twoPi;
    if (a > std::numbers::pi)
        a -= twoPi;
    return a;
}

bool TMain_Vexaphone_3D_Form::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        // Only a lone right button pressed with no modifier is taken. The press is consumed (true)
        // even when there is no window to act on, so the button's own press handling never sees
        // it.
        if (me->button() == Qt::RightButton && me->buttons() == Qt::RightButton && me->modifiers() == Qt::NoModifier) {
            const QString name = watched->objectName();
            RunGuarded([&] {
                if (name == QLatin1String("ButZoomIn"))
                    Action("ActAmplZoomIn")->trigger();
                else if (name == QLatin1String("ButZoomOut"))
                    Action("ActAmplZoomOut")->trigger();
                else if (TChildForm* form = ActiveForm(); form && form->Graph) {
                    // A right click on any other watched object fits the active graph's vertical
                    // range to all of its data.
                    form->ZoomAllY();
                    form->Graph->Repaint();
                }
            });
            return true;
        }
    }
    // Every other event goes through the window's normal filtering.
    return QMainWindow::eventFilter(watched, event);
}

// ---- documents ---------------------------------------------------------------------------------------

tFileSpeechEdit* TMain_Vexaphone_3D_Form::ActiveSourceDocument() const
{
    // Null unless the active window has no owner form and its document is a tFileSpeechEdit.
    TChildForm* form = ActiveForm();
    return form && !form->OwnerForm() ? dynamic_cast<tFileSpeechEdit*>(form->Document) : nullptr;
}

tBookmChildForm* TMain_Vexaphone_3D_Form::ActiveBookmarkForm() const
{
    return dynamic_cast<tBookmChildForm*>(ActiveForm());
}

namespace {

// The bookmark names of a window as the bookmark dialog lists them.
QStringList BookmarkNames(const tBookmChildForm& form)
{
    QStringList names;
    for (const std::string& n : form.Bookmarks->Names)
        names << QString::fromStdString(n);
    return names;
}

} // namespace

namespace {

// The source window whose document holds `file` (the same file, whatever the path's spelling).
TChildForm* FormHoldingFile(plat::MdiArea& area, const std::string& file)
{
    // The path is matched by the key of its file stamp, not by its text. A path whose stamp cannot
    // be taken matches no window. Only documents with an open file handle are compared.
    plat::FileStamp wanted;
    if (!plat::stampOfPath(file, wanted))
        return nullptr;
    for (plat::MdiChild* child : area.children()) {
        auto* form = dynamic_cast<TChildForm*>(child);
        auto* doc = form && !form->OwnerForm() ? dynamic_cast<tFileSpeechEdit*>(form->Document) : nullptr;
        if (doc && doc->FileHandle.isOpen() && doc->FileHandle.key() == wanted.key)
            return form;
    }
    return nullptr;
}

} // namespace

void TMain_Vexaphone_3D_Form::OpenSpeechFile(tFileSpeechEdit* Document)
{
    // Takes ownership of Document. Until it is released to the factory, a cancelled scan or a
    // throw deletes it.
    std::unique_ptr<tFileSpeechEdit> owned(Document);
    tFileSpeechEdit* doc = owned.get();
    // The scan runs with drawing on: what the closed open dialog and the wait box uncover is
    // painted again as they go.
    WaitCancelable = true;
    try {
        owned->StartScan(0, owned->DataSize, false);
    } catch (const ECancelWaitIndicator&) {
        return; // the document goes, no window is made
    }
    {
        SuspendDrawing suspend(this);
        // This throw still comes before the release, so the unique_ptr deletes the document.
        if (!SourceWindowFactory)
            throw EWaveErr("No source window");
        // Ownership of the document passes to the factory's window.
        TChildForm* form = SourceWindowFactory(owned.release());
        mdiArea_->addChild(form);
        // The bookmark items held disabled until a first document opens are released here (kHeld
        // in the command table).
        for (const char* name : {"ItemBookmarkNew", "ItemBookmarkDelete", "ItemBookmarkGoto"})
            SetItemHeldDisabled(Action(name), false);
    }
    // Runs after drawing resumes. The connection makes the closing of the child now active recount
    // the children too, and it ends if childWatch_ is destroyed.
    childrenChanged();
    connect(mdiArea_->activeChild(), &QObject::destroyed, childWatch_, [this] { childrenChanged(); });
    // Both notes are shown only after the window exists; doc still points to the document the
    // window now holds.
    if (doc->RolledBackAtOpening)
        plat::messageDlg(LngText("SaveRolledBack") + "\n" + doc->FileName, plat::MsgDlgType::Information, plat::mbOK);
    if (!doc->JournalNote.empty())
        plat::messageDlg(doc->JournalNote, plat::MsgDlgType::Warning, plat::mbOK);
}

void TMain_Vexaphone_3D_Form::OpenFileDirect(const QString& path)
{
    // Opening a file that is already shown only activates its window, so one file never gets two
    // windows.
    const QString file = AbsoluteFileName(path);
    const std::string name = file.toStdString();
    // A file open in a window of the program: that window comes to the front.
    if (TChildForm* form = FormHoldingFile(*mdiArea_, name)) {
        mdiArea_->setActiveSubWindow(form);
        return;
    }
    std::unique_ptr<tFileSpeechEdit> doc;
    try {
        doc = std::make_unique<tFileSpeechEdit>(name);
    } catch (const plat::SystemError& e) {
        // EBUSY while opening is reported as the file already being open, with its name. Other
        // system errors pass on unchanged.
        if (e.code().value() == EBUSY)
            throw EWaveErr(LngText("FileAlreadyOpen") + "\n" + name);
        throw;
    } catch (const EWaveErr& e) {
        // The engine's message gains the file name on a second line.
        throw EWaveErr(std::string(e.what()) + "\n" + name); // which file, and why
    }
    // Ownership moves into OpenSpeechFile.
    OpenSpeechFile(doc.release());
}

void TMain_Vexaphone_3D_Form::ActFileOpenExecute()
{
    // Playback stops before any dialog. Without an OpenFile callback the program's own open dialog
    // runs instead. The wizard panel is hidden on both roads.
    ActPlayStopExecute();
    if (!FileDialogs.OpenFile) {
        RunOpenDialog();
        Panel_WIZARD->hide();
        return;
    }
    const QString name =
        FileDialogs.OpenFile(RecordsDir, DialogFilter(QString::fromStdString(LngText("OpenFileFilters"))));
    Panel_WIZARD->hide();
    // An empty name means the dialog was cancelled.
    if (!name.isEmpty())
        OpenFileDirect(name);
}

void TMain_Vexaphone_3D_Form::ActFileSaveExecute()
{
    // A read-only file is never written: Save offers Save As instead.
    if (tFileSpeechEdit* doc = ActiveSourceDocument(); doc && doc->ReadOnly) {
        // OK leads to Save As of the whole document. Either answer returns without calling Save.
        if (plat::messageDlg(LngText("FileReadOnly") + "\n" + doc->FileName, plat::MsgDlgType::Warning,
                             plat::mbOKCancel) == plat::mrOk)
            ActFileSaveAsExecute(false);
        return;
    }
    // A writable document, or a window without a source document, saves through its window.
    if (TChildForm* form = ActiveForm())
        form->Save();
}

namespace {

// After a dialog the window's graph makes its cursor caret again and repaints.
void RestoreCaret(TChildForm* form)
{
    // Does nothing for a null form or a form without a graph.
    if (form && form->Graph) {
        form->Graph->CreateCursorCaret();
        form->Graph->Repaint();
    }
}

} // namespace

bool TMain_Vexaphone_3D_Form::SaveDocumentAs(tFileSpeechEdit& doc, bool selectionOnly)
{
    // Without a save dialog nothing is asked or written, and the result is false.
    if (!FileDialogs.SaveFile)
        return false;
    // Another program's pages among the document's own would be written too: the user agrees
    // to that first. A change the watch has not reported yet counts as well.
    doc.CheckOutsideChange();
    // Without unsaved edits there is no mixture, only the changed file read the window's way.
    const bool edited = doc.Owner == nullptr || doc.Owner->ModifiedCount() != 0;
    // Cancelling the warning ends the save with false before any dialog opens.
    if (doc.ContentsChangedOutside() &&
        plat::messageDlg(LngText(edited ? "FileChangedBeforeSaveAs" : "FileFollowedBeforeSaveAs") + "\n" + doc.FileName,
                         plat::MsgDlgType::Warning, plat::mbOKCancel) != plat::mrOk)
        return false;
    // The dialog starts at the document's own file: a name offered from elsewhere may be another
    // recording's, one Enter from being replaced.
    const QFileInfo own(QString::fromStdString(doc.FileName));
    // folder and offered change each time the dialog must come back, so it reopens at the last
    // name chosen.
    QString folder = own.absolutePath(), offered = own.fileName();
    const QString title = LanguageText(selectionOnly ? "SaveSelTitle" : "SaveAsTitle");
    const QString filter = DialogFilter(QString::fromStdString(LngText("OpenFileFilters")));
    QString name;
    try {
        for (;;) {
            name = FileDialogs.SaveFile(title, folder, offered, filter);
            // An empty name means the dialog was cancelled.
            if (name.isEmpty())
                return false;
            // A name with no suffix gets ".wav": "take1" becomes "take1.wav", while "take1.mp3"
            // stays as it is.
            if (QFileInfo(name).suffix().isEmpty())
                name += QStringLiteral(".wav");
            // A file the program holds open is refused before anything asks about replacing it.
            // A read-only window's own file is no file in use elsewhere: it may not be written,
            // and the dialog comes back to choose another name.
            if (plat::FileStamp target;
                plat::stampOfPath(name.toStdString(), target) && plat::OpenFileRegistry::instance().isOpen(target.key)) {
                // A file the program holds open throws EBUSY, which the catch below turns into
                // FileAlreadyOpen. Only a read-only document's own open file is answered with a
                // warning and another turn of the dialog.
                if (!doc.ReadOnly || !doc.FileHandle.isOpen() || doc.FileHandle.key() != target.key)
                    throw plat::SystemError(EBUSY, name.toStdString());
                plat::messageDlg(LngText("SaveAsOwnReadOnly") + "\n" + name.toStdString(), plat::MsgDlgType::Warning,
                                 plat::mbOK);
                const QFileInfo chosen(name);
                folder = chosen.absolutePath();
                offered = chosen.fileName();
                continue;
            }
            // An existing file is replaced only when the user agrees; otherwise the dialog comes
            // back where it was left, to choose another name.
            if (!QFileInfo::exists(name) ||
                plat::messageDlg(LanguageText("ReplaceFile", {QDir::toNativeSeparators(name)}).toStdString(),
                                 plat::MsgDlgType::Confirmation, plat::mbYes | plat::mbNo, plat::mbNo) == plat::mrYes)
                break;
            // The user declined replacing the file, so the dialog reopens at that name to choose
            // another.
            const QFileInfo chosen(name);
            folder = chosen.absolutePath();
            offered = chosen.fileName();
        }
        // The save warning is shown whenever one is set, whether or not the write succeeded.
        const bool written =
            selectionOnly ? doc.SaveSelectionToFile(name.toStdString()) : doc.SaveAllToFile(name.toStdString());
        if (!doc.SaveWarning.empty())
            plat::messageDlg(doc.SaveWarning, plat::MsgDlgType::Warning, plat::mbOK);
        return written;
    } catch (const plat::OtherFileAtName&) {
        throw EWaveErr(LngText("SaveAsNameTaken") + "\n" + name.toStdString());
    } catch (const plat::SystemError& e) {
        if (e.code().value() == EBUSY)
            throw EWaveErr(LngText("FileAlreadyOpen") + "\n" + name.toStdString());
        throw;
    }
}

// The result of SaveDocumentAs is not used. The graph caret is restored on both the normal and the
// throwing path, and the exception then continues.
void TMain_Vexaphone_3D_Form::ActFileSaveAsExecute(bool selectionOnly)
{
    tFileSpeechEdit* doc = ActiveSourceDocument();
    if (!doc || !FileDialogs.SaveFile)
        return;
    TChildForm* form = ActiveForm();
    try {
        SaveDocumentAs(*doc, selectionOnly);
    } catch (...) {
        RestoreCaret(form);
        throw;
    }
    RestoreCaret(form);
}

// Returns true when the window may close. No closes it and drops the changes, Cancel keeps it
// open, and Yes closes it only if Save As wrote the file. Errors of the save run inside
// RunGuarded.
bool TMain_Vexaphone_3D_Form::SaveReadOnlyBeforeClosing(TChildForm& form, tFileSpeechEdit& doc)
{
    const int answer =
        plat::messageDlg(LngText("FileReadOnly") + "\n" + doc.FileName, plat::MsgDlgType::Warning, plat::mbYesNoCancel);
    if (answer == plat::mrNo)
        return true; // closes without the changes
    bool written = false;
    if (answer == plat::mrYes)
        RunGuarded([&] { written = SaveDocumentAs(doc, false); });
    if (!written)
        RestoreCaret(&form); // the window stays open with its changes
    return written;
}

void TMain_Vexaphone_3D_Form::ActFileCloseExecute()
{
    // Does nothing when no child is active.
    if (plat::MdiChild* child = mdiArea_->activeChild())
        child->close();
}

// ---- edit ----------------------------------------------------------------------------------------

void TMain_Vexaphone_3D_Form::ActEditUndoExecute()
{
    // Undo is left to the active window, of whatever kind.
    if (TChildForm* form = ActiveForm())
        form->Undo();
}

void TMain_Vexaphone_3D_Form::ActEditCopyExecute()
{
    // Copy works only on a source document.
    if (tFileSpeechEdit* doc = ActiveSourceDocument())
        CopySelectionToClipboard(*doc);
}

void TMain_Vexaphone_3D_Form::ActEditCutExecute()
{
    // What did not reach the clipboard is not deleted.
    if (tFileSpeechEdit* doc = ActiveSourceDocument(); doc && CopySelectionToClipboard(*doc))
        ActEditDeleteExecute();
}

void TMain_Vexaphone_3D_Form::ActEditPasteExecute()
{
    // Paste works only on a source document.
    if (tFileSpeechEdit* doc = ActiveSourceDocument())
        PasteFromClipboard(*doc);
}

void TMain_Vexaphone_3D_Form::ActEditDeleteExecute()
{
    // Points at the selection's first sample as a byte offset and passes 0 as the second argument.
    // For example, SelStart 1000 with blockAlign 4 gives Data + 4000.
    if (tFileSpeechEdit* doc = ActiveSourceDocument())
        doc->EditSelection(doc->Data + doc->SelStart * doc->blockAlign(), 0);
}

void TMain_Vexaphone_3D_Form::ActEditSelectAllExecute()
{
    TChildForm* form = ActiveForm();
    if (!form || !form->Graph)
        return;
    // The status bar shows the new selection.
    form->Graph->SelectAll();
    form->UpdateStatusBar();
}

void TMain_Vexaphone_3D_Form::ActEditSelectAllVertexsExecute()
{
    // A spectrum window is tried first, then a frame editor. Other windows ignore the command.
    if (auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm()))
        spectrum->SelectAllVertices();
    else if (auto* editor = dynamic_cast<TFrameEditForm*>(ActiveForm()))
        editor->SelectAllVertices();
}

// ---- view and work -----------------------------------------------------------------------------------

void TMain_Vexaphone_3D_Form::ViewPlaneExecute(std::uint8_t code)
{
    // Only a spectrum window with a graph changes its plane.
    if (auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm()); spectrum && spectrum->Graph)
        spectrum->Graph->SetViewMode(code);
}

void TMain_Vexaphone_3D_Form::ViewScaleExecute(QAction* action, std::uint8_t code)
{
    auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm());
    if (spectrum && spectrum->Graph) {
        // Codes 9 and above are compared with the frequency scale, lower codes with the amplitude
        // scale. The view mode is set only when the scale in force differs.
        const std::uint8_t inForce = code >= 9 ? spectrum->Graph->FreqScale : spectrum->Graph->AmplScale;
        if (inForce != code)
            spectrum->Graph->SetViewMode(code);
    }
    // The action is ticked even when no spectrum window is active.
    action->setChecked(true);
    // A frame editor's graph reads the ticked scales when it shows its slot again.
    if (auto* editor = dynamic_cast<TFrameEditForm*>(ActiveForm()); editor && editor->Graph)
        editor->Graph->SetViewMode(code);
}

void TMain_Vexaphone_3D_Form::ViewContentExecute(QAction* action, std::uint8_t code)
{
    // On a frame editor the harmonic and noise parts are the first frame's slots.
    if (dynamic_cast<TFrameEditForm*>(ActiveForm()) != nullptr) {
        // Other content codes do nothing on a frame editor, and the action stays unticked.
        if (code == vmHarmonicPart || code == vmNoisePart)
            FrameTabExecute(code == vmHarmonicPart ? fsFirstHarmonic : fsFirstNoise);
        return;
    }
    // The tick is set here because the tab change does not come back to this method.
    action->setChecked(true);
    // The window's tab strip shows the content; its change does the rest (and does not come back
    // here).
    if (auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm()))
        spectrum->SelectContentTab(SpectrumTabOfContent(code));
}

void TMain_Vexaphone_3D_Form::FrameTabExecute(std::uint8_t slot)
{
    // Nothing happens without a frame editor that has spline tabs.
    if (auto* editor = dynamic_cast<TFrameEditForm*>(ActiveForm()); editor && editor->SplineTabs)
        editor->SplineTabs->ShowSpline(slot);
}

void TMain_Vexaphone_3D_Form::ActAnalysisExecute()
{
    if (auto* source = dynamic_cast<TSourceForm*>(ActiveForm()))
        source->StartAnalysis();
}

void TMain_Vexaphone_3D_Form::ActFrameEditExecute()
{
    if (auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm()))
        spectrum->EditFrames();
}

void TMain_Vexaphone_3D_Form::ActResetSplineExecute()
{
    if (auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm()))
        spectrum->ResetSpline();
    else if (auto* editor = dynamic_cast<TFrameEditForm*>(ActiveForm()))
        editor->ResetSpline();
}

void TMain_Vexaphone_3D_Form::ActVolumeExecute() { StartVolumeMixer(true); }

// ---- zoom and cursor -------------------------------------------------------------------------------

void TMain_Vexaphone_3D_Form::ActZoomExecute(const std::string& n)
{
    TChildForm* form = ActiveForm();
    if (!form || !form->Graph)
        return;
    tSpGraph& g = *form->Graph;
    // The amplitude factors 0.75 and 1.3333334 are reciprocals, so one zoom in followed by one
    // zoom out returns to nearly the same range.
    if (n == "ActZoomIn")
        ZoomIn(g);
    else if (n == "ActZoomOut")
        ZoomOut(g);
    else if (n == "ActZoomSel")
        ZoomToSelection(g);
    else if (n == "ActZoomAll") {
        // The graph is repainted after ZoomAll; the other zoom helpers are called alone.
        form->ZoomAll();
        g.Repaint();
    } else if (n == "ActZoomAllXY")
        form->ZoomAllXY();
    else if (n == "ActAmplZoomIn")
        ZoomAmplitude(g, 0.75);
    else if (n == "ActAmplZoomOut")
        ZoomAmplitude(g, 1.3333334);
}

// In rotate mode the plain arrow keys turn the three-dimensional view by ten degrees.
bool TMain_Vexaphone_3D_Form::RotateByKey(TChildForm& form, const std::string& n)
{
    // Applies only to a three-dimensional spectrum graph while the rotate button is ticked.
    // Otherwise, and for names other than the four arrows, it returns false and the cursor command
    // runs instead.
    auto* spectrum = dynamic_cast<tSpectrumGraph*>(form.Graph);
    if (!spectrum || !spectrum->Is3D || !CommandChecked("ButRotate"))
        return false;
    // pi/18 radians is ten degrees. Left and right change Azimuth, down and up change Elevation,
    // and RotateAngle keeps each within (-pi, pi].
    constexpr double step = std::numbers::pi / 18;
    if (n == "ActZoomLeft" || n == "ActZoomRight")
        spectrum->Azimuth = float(RotateAngle(spectrum->Azimuth, n == "ActZoomLeft" ? -step : step));
    else if (n == "ActZoomDown" || n == "ActZoomUp")
        spectrum->Elevation = float(RotateAngle(spectrum->Elevation, n == "ActZoomDown" ? -step : step));
    else
        return false;
    // A full redraw is needed because the whole view turns.
    spectrum->RedrawKind = rkAll;
    spectrum->Repaint();
    form.UpdateStatusBar();
    return true;
}

void TMain_Vexaphone_3D_Form::CursorExecute(const std::string& n)
{
    TChildForm* form = ActiveForm();
    if (!form || !form->Graph)
        return;
    tSpGraph& g = *form->Graph;
    // Rotation goes first: in rotate mode the arrows turn the view and move no cursor.
    if (RotateByKey(*form, n))
        return;
    // Up and down shift the vertical range by 1/16 of its span, or 1/256 with Alt. Up shifts it by
    // a negative fraction.
    if (n == "ActZoomUp" || n == "ActZoomDown" || n == "ActZoomAltUp" || n == "ActZoomAltDown") {
        const double fraction = n.find("Alt") != std::string::npos ? 1.0 / 256 : 1.0 / 16;
        YShiftExecute(n.ends_with("Up") ? -fraction : fraction);
        return;
    }
    // p is the plot width in pixels, s the samples per pixel, and q one sixteenth of the width,
    // rounded. For example, 800 pixels at 100 samples per pixel gives q = 50: an arrow moves 5000
    // samples, Alt with an arrow 100, and a page 80000.
    const SampleIndex p = g.PlotRight - g.PlotLeft;
    const SampleIndex s = g.SamplesPerPixel;
    const SampleIndex F = g.FirstVisible;
    const SampleIndex S = g.SelStart(), L = g.SelLength(), N = g.FrameCount();
    const SampleIndex q = static_cast<SampleIndex>(std::nearbyint(double(p) / 16));
    // The cursor sits at the selection's start or end. plainTo moves by the distance from that
    // end, so the cursor lands exactly on x.
    const SampleIndex activeEnd = g.CursorAtStart ? S : S + L;
    auto plainTo = [&](SampleIndex x) { g.MoveCursor(x - activeEnd, false, false); };

    if (n == "ActZoomLeft")
        g.MoveCursor(-q * s, false, false);
    else if (n == "ActZoomRight")
        g.MoveCursor(q * s, false, false);
    else if (n == "ActZoomShiftLeft")
        g.MoveCursor(-q * s, true, false);
    else if (n == "ActZoomShiftRight")
        g.MoveCursor(q * s, true, false);
    else if (n == "ActZoomAltLeft")
        g.MoveCursor(-s, false, false);
    else if (n == "ActZoomAltRight")
        g.MoveCursor(s, false, false);
    else if (n == "ActZoomAltShiftLeft")
        g.MoveCursor(-s, true, false);
    else if (n == "ActZoomAltShiftRight")
        g.MoveCursor(s, true, false);
    else if (n == "ActZoomPageUp")
        g.MoveCursor(-p * s, false, false);
    else if (n == "ActZoomPageDown")
        g.MoveCursor(p * s, false, false);
    else if (n == "ActZoomShiftPageUp")
        g.MoveCursor(-p * s, true, false);
    else if (n == "ActZoomShiftPageDown")
        g.MoveCursor(p * s, true, false);
    else if (n == "ActZoomCtrlPageUp")
        plainTo(F);
    else if (n == "ActZoomCtrlPageDown")
        plainTo(g.ViewEndPosition());
    else if (n == "ActZoomCtrlHome")
        plainTo(std::max<SampleIndex>(0, g.MinSample));
    else if (n == "ActZoomCtrlEnd")
        plainTo(N);
    else if (n == "ActZoomCtrlShiftPageUp")
        g.MoveCursor(F - S, true, true);
    else if (n == "ActZoomCtrlShiftPageDown")
        g.MoveCursor(g.ViewEndPosition() - S, true, true);
    else if (n == "ActZoomCtrlShiftHome")
        g.MoveCursor(-S, true, true);
    else if (n == "ActZoomCtrlShiftEnd")
        g.MoveCursor(N - S, true, true);
    // The status bar is refreshed after any of these moves, and also after a name that matched
    // none of them.
    form->UpdateStatusBar();
}

// Shifts both ends by the same part of the span. For example, a range of -1..1 with fraction 1/16
// gives d = 0.125 and a new range of -0.875..1.125.
void TMain_Vexaphone_3D_Form::YShiftExecute(double fraction)
{
    TChildForm* form = ActiveForm();
    if (!form || !form->Graph)
        return;
    tSpGraph& g = *form->Graph;
    const double min = g.YAxis().Min(), max = g.YAxis().Max();
    const double d = (max - min) * fraction;
    g.SetYRange(min + d, max + d);
    g.Repaint();
}

void TMain_Vexaphone_3D_Form::ActZoomCursorToVisExecute()
{
    TChildForm* form = ActiveForm();
    if (!form || !form->Graph || !form->Document)
        return;
    tSpGraph& g = *form->Graph;
    // The cursor goes to the first visible sample. A selection is collapsed with a selection-only
    // redraw; with no selection, showing the caret is enough.
    form->Document->SelStart = g.FirstVisible;
    if (form->Document->SelLength != 0) {
        form->Document->SetSelLength(0);
        g.RedrawKind = rkSelection;
        g.Repaint();
    } else {
        g.ShowCursorCaret();
    }
    form->UpdateStatusBar();
}

// ---- bookmarks -------------------------------------------------------------------------------------

void TMain_Vexaphone_3D_Form::AfterBookmarkCommand(tSpGraph* graph)
{
    // Each bookmark command ends here so the cursor caret comes back after its dialog.
    if (!graph)
        return;
    graph->CreateCursorCaret();
    graph->ShowCursorCaret();
}

void TMain_Vexaphone_3D_Form::ActBookmarkGotoExecute()
{
    tBookmChildForm* form = ActiveBookmarkForm();
    if (!form || !form->Bookmarks || form->Bookmarks->Count() == 0)
        return;
    int index = 0;
    // A single bookmark is reached without a dialog. With more than one and no dialog, nothing
    // happens. A chosen index outside the list is ignored.
    bool go = form->Bookmarks->Count() == 1;
    if (!go && BookmarkDialog) {
        QStringList names = BookmarkNames(*form);
        QString name;
        go = BookmarkDialog(tBookmarkDialogMode::Choosing, names, index, name) && index >= 0 &&
             index < form->Bookmarks->Count();
    }
    if (go) {
        // The name is read before the jump. A trailing space, which ActBookmarkNew adds when the
        // cursor was at the selection's end, puts the cursor back at the end: "Intro " gives
        // CursorAtStart false.
        const std::string stored = form->Bookmarks->Name(index);
        form->GotoBookmark(index);
        if (form->Graph)
            form->Graph->CursorAtStart = stored.empty() || stored.back() != ' ';
    }
    // The caret is restored even when nothing was chosen.
    AfterBookmarkCommand(form->Graph);
}

void TMain_Vexaphone_3D_Form::ActBookmarkNewExecute()
{
    tBookmChildForm* form = ActiveBookmarkForm();
    if (!form || !form->Bookmarks || !BookmarkDialog)
        return;
    QStringList names = BookmarkNames(*form);
    // The dialog may remove an entry from names. A shorter list afterwards means the new name
    // replaces the old bookmark of that name.
    const int before = names.size();
    int index = -1;
    QString text;
    if (BookmarkDialog(tBookmarkDialogMode::Naming, names, index, text)) {
        std::string name = text.trimmed().toStdString();
        if (names.size() < before) {
            // The bookmark found under the trimmed name is deleted before the new one is added.
            const int old = form->Bookmarks->IndexOf(name);
            if (old >= 0)
                form->Bookmarks->Delete(old);
        }
        // The trailing space records that the cursor was at the selection's end, and
        // ActBookmarkGotoExecute reads it back.
        if (form->Graph && !form->Graph->CursorAtStart)
            name += ' ';
        form->AddBookmark(name);
        // The bookmark commands are updated after the list changes.
        form->UpdateBookmarkCommands();
    }
    AfterBookmarkCommand(form->Graph);
}

void TMain_Vexaphone_3D_Form::ActBookmarkDeleteExecute()
{
    tBookmChildForm* form = ActiveBookmarkForm();
    if (!form || !form->Bookmarks || !BookmarkDialog)
        return;
    QStringList names = BookmarkNames(*form);
    int index = -1;
    QString text;
    if (BookmarkDialog(tBookmarkDialogMode::Choosing, names, index, text) && index >= 0 &&
        index < form->Bookmarks->Count()) {
        // The index is checked against the list before anything is deleted.
        form->Bookmarks->Delete(index);
        form->UpdateBookmarkCommands();
    }
    AfterBookmarkCommand(form->Graph);
}

} // namespace vx
