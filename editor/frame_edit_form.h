#pragma once
// The frame editor: a window over a range of analysis frames of a spectrum window's document.
// It edits copies of the harmonic and noise envelopes of the first and last frame, the morphing
// weight between them and the matching weights that draw the neighbouring frames toward them,
// each a spline in one slot of its graph with a tab in its status bar. Nothing reaches the
// document until the editor is saved or previewed by playing; both apply the slots as one
// undoable edit of the spectrum window. The spectrum window owns the editor; the editor does not
// own the document.

#include "editor/child_form.h"
#include "editor/frame_sp_graph.h"
#include "editor/proto_tab_set.h"
#include "engine/frame_edit_apply.h"
#include "engine/spectrum_speech_edit.h"

#include <QString>

#include <cstdint>

namespace vx {

class TFrameEditForm;
class TSpectrumForm;

class TFrameTabSet : public tProtoTabSet {
    Q_OBJECT
public:
    explicit TFrameTabSet(TFrameEditForm* AOwner);

    void TabChange(QObject* Sender, int NewTab, bool& AllowChange) override;
    void GetTabHint(QString& HintStr, THintInfo& HintInfo) override;
    // Selects the tab of a slot; nothing when it is already the current one.
    void ShowSpline(std::uint8_t Slot);
    std::uint8_t SlotOfTab(int TabIndex) const;
    // The tab of a slot, -1 for a slot without one.
    int TabOfSlot(std::uint8_t Slot) const;
    QString SlotHint(std::uint8_t Slot) const;
    void SetTabNames();

    bool Ready = false; // tab changes reach the graph once the window is built

private:
    TFrameEditForm* form_;
};

class TFrameEditForm : public TChildForm, public IFrameEditorLink, public IFrameGraphHost {
    Q_OBJECT
public:
    TFrameEditForm(TSpectrumForm* AOwner, tSpectrumSpeechEdit* ADocument);
    ~TFrameEditForm() override;

    std::uint16_t FirstFrame = 0;
    std::uint16_t LastFrame = 0;
    TFrameTabSet* SplineTabs = nullptr;

    tFrameSpGraph* FrameGraph() const;
    TSpectrumForm* SpectrumWindow() const;
    tSpectrumSpeechEdit* SpectrumDocument() const;
    bool SlotExists(std::uint8_t Slot) const;
    // The tab name of a slot with its key suffix.
    QString SlotTabName(std::uint8_t Slot) const;

    // ---- the virtual operations ----
    void FormDeactivate(QObject* Sender) override;
    void FormKeyUp(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void Undo() override;
    void ZoomAll() override;
    void ZoomAllY() override;
    void Save() override;
    void GetLinkedRange(SampleIndex& Start, SampleIndex& Length) override;
    void UpdateStatusBar() override;
    void UpdateCaption() override;
    void LanguageChanged() override;
    void UpdateStatusTexts() override;

    // ---- operations ----
    void FormActivate(QObject* Sender);
    void FormResize(QObject* Sender);
    void SelectAllVertices();
    void ResetSpline();
    void SetCaptionTab(int TabIndex);
    FrameEditOutcome ApplyFrameEdits() override;
    long double LeftMatchingLimit() override;
    long double RightMatchingLimit() override;

    // IFrameGraphHost
    int EditedFirstFrame() const override { return FirstFrame; }
    int EditedLastFrame() const override { return LastFrame; }
    float DocumentMaxFreq() const override;
    bool PushGraphUndo(std::uint8_t Kind, tBSpline2Func* Spline, std::uint16_t Count, std::uint8_t*& Entries) override;
    tUndoList* GraphUndoList() override { return UndoList.get(); }
    void UpdateGraphStatus() override { UpdateStatusBar(); }

protected:
    void activated() override;
    void shown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deleteSelectedKnots(int& Key);
    bool building_ = true; // the matching limits search from F and L until the slots exist
    int captionPrefixLength_ = 0;
};

// Lets spectrum windows open frame editors (installed once by the program).
void InstallFrameEditorOpener();

} // namespace vx
