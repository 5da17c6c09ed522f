#pragma once
// The spectrum window: the editor of one analysed stretch of a recording. It owns its spectrum
// document and graph, shows one content at a time chosen by the six tabs in its status bar,
// replays the contour and frame-range undo records of its list, writes the resynthesised signal
// back into the source recording, and owns the frame editors opened on it. The source window
// that made it owns it and closes it first.

#include "editor/child_form.h"
#include "editor/proto_tab_set.h"
#include "editor/spectrum_graph.h"
#include "engine/spectrum_speech_edit.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QTimer;

namespace vx {

class TSpectrumForm;
class TSourceForm;

// One tab of the strip: the content it shows, its name and hint keys and its main-window command.
struct TSpectrumTab {
    std::uint8_t Content;
    const char* NameKey;
    const char* Suffix;
    const char* HintKey;
    const char* Command;
};
inline constexpr TSpectrumTab kSpectrumTabs[6] = {
    {vmSpectrogram, "Spectrogram", "", "SpectrogramHint", "ActViewSpectrogram"},
    {vmHarmonicPart, "HarmonicPart", " (H)", "HarmonicPartHint", "ActViewHarmonicPart"},
    {vmNoisePart, "NoisePart", " (N)", "NoisePartHint", "ActViewNoisePart"},
    {vmGainScale, "GainScale", "", "GainScaleHint", "ActViewGainScale"},
    {vmPitchScale, "PitchScale", "", "PitchScaleHint", "ActViewPitchScale"},
    {vmTimeScale, "TimeScale", "", "TimeScaleHint", "ActViewTimeScale"},
};
// The tab that shows a content (0..5); -1 for any other code.
int SpectrumTabOfContent(std::uint8_t content);

// A tab name as the caption shows it: without its bracketed key suffix.
QString TabNameWithoutSuffix(const QString& name);

class TSpectrumTabSet : public tProtoTabSet {
    Q_OBJECT
public:
    explicit TSpectrumTabSet(TSpectrumForm* AOwner);

    void TabChange(QObject* Sender, int NewTab, bool& AllowChange) override;
    void GetTabHint(QString& HintStr, THintInfo& HintInfo) override;
    // The six names from the language, each with its suffix.
    void SetTabNames();

private:
    TSpectrumForm* form_;
};

// A bookmark of a spectrum window: view and selection as fractional analysis frames, so that it
// stays on its frames when time-scale edits move them in the output.
class FrameBookmarkRange : public TBookmarkRecord {
public:
    float ViewStart = 0;
    float ViewEnd = 0;
    float SelStart = 0;
    float SelEnd = 0;
};

// Opens a frame editor on the selection of a spectrum window; installed by the frame editor.
using TFrameEditorOpener = std::function<void(TSpectrumForm& owner)>;
void SetFrameEditorOpener(TFrameEditorOpener opener);

// Shown once per program run: cleared by Yes to all of the short-selection question.
extern bool ShowShortAnalysisWarning;

// Status display modes of panel 0 (low byte of the status bar's Tag).
enum : int { sdSeconds = 0, sdFrames = 1, sdAngles = 2 };

class TSpectrumForm : public tBookmChildForm, public ISpectrumWindowLink, public ISpectrumGraphHost {
    Q_OBJECT
public:
    // Takes ownership of the analysed document; the opener shows the window.
    TSpectrumForm(TChildForm* AOwner, tSpectrumSpeechEdit* ADocument);
    ~TSpectrumForm() override;

    tSpectrumSpeechEdit* SpectrumDocument() const;
    tSpectrumGraph* SpectrumGraph() const;

    QTimer* Torsion_Timer = nullptr;
    TSpectrumTabSet* TabSet = nullptr;

    // ---- the virtual operations ----
    void FormClose(QObject* Sender, TCloseAction& Action) override;
    void FormDeactivate(QObject* Sender) override;
    void FormKeyUp(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void Undo() override;
    void ZoomAllY() override;
    void ZoomAllXY() override;
    void Save() override;
    void GetLinkedRange(SampleIndex& Start, SampleIndex& Length) override;
    void MouseWheel(QObject* Sender, Qt::KeyboardModifiers Shift, int WheelDelta, QPoint MousePos,
                    bool& Handled) override;
    void UpdateStatusBar() override;
    void UpdateCaption() override;
    void LanguageChanged() override;
    void UpdateStatusTexts() override;
    void GotoBookmark(int Index) override;
    void AddBookmark(const std::string& Name) override;

    // ---- operations ----
    void FormActivate(QObject* Sender);
    void FormResize(QObject* Sender);
    // Records frames First..Last before an edit; false without memory for the record (nothing
    // has changed then). PushFrameUndoOrAsk asks "NoMemForUndoInfo" and goes on without undo on OK.
    bool PushFrameUndo(std::uint8_t Kind, std::uint16_t First, std::uint16_t Last);
    bool PushFrameUndoOrAsk(std::uint8_t Kind, std::uint16_t First, std::uint16_t Last);
    void ResetEnvelopeSpline(tBSpline2Func& S);
    // Frames under the knots First..Last of the shown contour (and, for the time and pitch
    // scales, all later ones) are synthesised and analysed again.
    void MarkFramesChanged(int First, int Last);
    void SetCaptionTab(int TabIndex);
    void StatusBarDblClick(QObject* Sender);
    void ResetSpline();
    void SelectAllVertices();
    void EditFrames();
    void EndAmplitudeEdit();
    // Shows the tab of a content the way a click on it does; nothing when it is already shown.
    void SelectContentTab(int Tab);

    // ---- three-dimensional view ----
    bool Is3D() const;
    // Turns the view to standpoint 1 .. 6 in ten presented steps, then draws it in full.
    void SetStandpoint(int Index);
    void StartTorsion();
    void StopTorsion();
    void Torsion_TimerTimer(QObject* Sender);
    // The wheel over the box: time on the surface and the time axis, the frequency and amplitude
    // ranges over their axes.
    void MouseWheel3D(int WheelDelta, QPoint MousePos);

    // ISpectrumWindowLink
    void RefreshCaption() override;
    void UpdateTimeScaleButton() override;

    // ISpectrumGraphHost
    int StatusTag() const override;
    void SetStatusTag(int Tag) override;

protected:
    void activated() override;
    void shown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void replaySplineRecord(const std::uint8_t* record, SampleIndex size);
    QString frameText(float frame, int decimals) const;

    int captionPrefixLength_ = 0;
    int statusView_ = -1; // display mode, plane and content the first panel was last fitted for
};

} // namespace vx
