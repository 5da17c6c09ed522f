/*
 * Opens a frame editor for the frames under a spectrum window's selection and edits those frames'
 * spectral curves away from the document. The window holds up to seven slot curves: copies of the
 * first and last frames' harmonic and noise envelopes, plus freshly initialised left matching,
 * morphing and right matching curves, each made only when the frame range allows it. The graph
 * shows one slot at a time, and TFrameTabSet maps its tabs to the slots that exist, in slot order.
 * Edits go to the copies under this window's own undo list. Save hands every slot to
 * ApplyFrameEdits, which writes the document and pushes frame undo on the owning spectrum window.
 */
#include "editor/frame_edit_form.h"

#include "editor/frame_undo.h"
#include "editor/pixel_kit.h"
#include "editor/spectrum_form.h"
#include "editor/spline_undo.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"
#include "engine/text_lookup.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/pointer.h"
#include "platform/status_panels.h"

#include <QEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

constexpr int kClientWidth = 397;
constexpr int kClientHeight = 220;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 220;
constexpr int kHelpContext = 9;

// Per slot: tab name key, the main-window command and the hint key.
struct SlotInfo {
    const char* NameKey;
    const char* Command;
    const char* HintKey;
};
// Indexed by slot number. Two slots share each name key, and SlotTabName tells them apart by their
// suffixes.
constexpr SlotInfo kSlots[7] = {
    {"Matching", "ActViewLeftMatching", "MatchingToLeftHint"},
    {"HarmonicPart", "ActViewHarmonicPart", "HarmonicPartFrameHint"},
    {"NoisePart", "ActViewNoisePart", "NoisePartFrameHint"},
    {"Morphing", "ActViewMorphing", "MorphingHint"},
    {"HarmonicPart", "ActViewLastHarmonicPart", "HarmonicPartFrameHint"},
    {"NoisePart", "ActViewLastNoisePart", "NoisePartFrameHint"},
    {"Matching", "ActViewRightMatching", "MatchingToRightHint"},
};
// Turned off while the frame editor is active; FormDeactivate turns on all of them except
// ItemPlaySource.
const char* const kPlayRangeItems[] = {"ItemPlayAll",     "ItemPlaySel",        "ItemPlaySource",
                                       "ItemPlayVisible", "ItemPlayFromCursor", "ItemPlaySliding"};

QString lng(const char* key) { return QString::fromStdString(LngText(key)); }

QString firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    // A surrogate pair is kept whole, so a character outside the basic plane is not split. Empty
    // text gives an empty result.
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

} // namespace

// ---- tab strip -----------------------------------------------------------------------------------

TFrameTabSet::TFrameTabSet(TFrameEditForm* AOwner) : tProtoTabSet(AOwner), form_(AOwner)
{
    setObjectName(QStringLiteral("TFrameTabSet"));
}

void TFrameTabSet::SetTabNames()
{
    // Tabs follow the existing slots in slot order: tabs already present are renamed in place and
    // further ones are appended. With slots 1, 2 and 6, they take tabs 0, 1 and 2.
    int tab = 0;
    for (std::uint8_t s = 0; s < 7; ++s)
        if (form_->SlotExists(s)) {
            if (tab < count())
                setTabText(tab, form_->SlotTabName(s));
            else
                addTab(form_->SlotTabName(s));
            ++tab;
        }
}

std::uint8_t TFrameTabSet::SlotOfTab(int TabIndex) const
{
    // Tab 6 or beyond, and any tab no existing slot reaches, map to slot 6. With slots {1, 2, 4,
    // 5}, tab 2 maps to slot 4.
    if (TabIndex >= 6)
        return 6;
    int t = 0;
    for (std::uint8_t s = 0; s < 7; ++s)
        if (form_->SlotExists(s)) {
            if (t == TabIndex)
                return s;
            ++t;
        }
    return 6;
}

int TFrameTabSet::TabOfSlot(std::uint8_t Slot) const
{
    // -1 for a missing slot. Otherwise the count of existing slots before it: with {1, 2, 4, 5},
    // slot 5 gives tab 3.
    if (!form_->SlotExists(Slot))
        return -1;
    int t = 0;
    for (std::uint8_t s = 0; s < Slot; ++s)
        t += form_->SlotExists(s) ? 1 : 0;
    return t;
}

void TFrameTabSet::ShowSpline(std::uint8_t Slot)
{
    const int tab = TabOfSlot(Slot);
    if (tab >= 0 && tab != tabIndex())
        setTabIndex(tab);
}

void TFrameTabSet::TabChange(QObject*, int NewTab, bool& AllowChange)
{
    // The change is always allowed. Before Ready is set, or for a tab out of range, the graph is
    // not switched.
    AllowChange = true;
    if (!Ready || NewTab < 0 || NewTab >= count())
        return;
    if (tFrameSpGraph* g = form_->FrameGraph())
        g->SelectSpline(SlotOfTab(NewTab));
    form_->SetCaptionTab(NewTab);
}

QString TFrameTabSet::SlotHint(std::uint8_t Slot) const
{
    QString hint = lng(kSlots[Slot].HintKey);
    // The first-frame suffix is added only when the range covers more than one frame. Last-frame
    // slots exist only in that case, so they always get theirs.
    const bool range = form_->FirstFrame < form_->LastFrame;
    if ((Slot == fsFirstHarmonic || Slot == fsFirstNoise) && range)
        hint += QLatin1Char(' ') + lng("OfFirstFrameHint");
    if (Slot == fsLastHarmonic || Slot == fsLastNoise)
        hint += QLatin1Char(' ') + lng("OfLastFrameHint");
    return hint;
}

void TFrameTabSet::GetTabHint(QString& HintStr, THintInfo& HintInfo)
{
    const int index = tabAt(HintInfo.CursorPos);
    if (index < 0 || index >= count())
        return;
    // Ties the hint to the tab's rectangle under the pointer.
    HintInfo.CursorRect = tabRect(index);
    HintStr = SlotHint(SlotOfTab(index));
}

// ---- creation ------------------------------------------------------------------------------------

TFrameEditForm::TFrameEditForm(TSpectrumForm* AOwner, tSpectrumSpeechEdit* ADocument) : TChildForm(AOwner, ADocument)
{
    setObjectName(QStringLiteral("TFrameEditForm"));
    setProperty("HelpContext", kHelpContext);
    setMinimumSize(kMinWidth, kMinHeight);
    setClientSize(QSize(kClientWidth, kClientHeight));

    tSpectrumSpeechEdit& doc = *ADocument;
    const int n = doc.AnalysisFrames;
    // Rounds a sample's frame to the nearest frame and clamps it to [0, n-1]: frame 7.6 gives 8,
    // and n = 0 gives 0.
    auto frameOf = [&](SampleIndex s) {
        const double f = std::nearbyint(double(doc.SampleToFrame(s)));
        return int(std::clamp(f, 0.0, double(std::max(n - 1, 0))));
    };
    FirstFrame = std::uint16_t(frameOf(doc.SelStart));
    // LastFrame is never below FirstFrame.
    LastFrame = std::uint16_t(std::max(frameOf(doc.SelStart + doc.SelLength), int(FirstFrame)));
    const int F = FirstFrame, L = LastFrame;

    SplineTabs = new TFrameTabSet(this);
    auto* g = new tFrameSpGraph(ClientArea(), this, this);
    Graph = g;
    LayoutClient();
    g->BindDocument(&g->AxisTotal, &g->AxisSelStart, &g->AxisSelLength, [g](SampleIndex v) { g->SetAxisSelLength(v); });

    // Clones, so edits stay away from the document until Save.
    g->SlotSplines[fsFirstHarmonic] = doc.HarmEnvelopes[std::size_t(F)].Clone();
    g->SlotSplines[fsFirstNoise] = doc.NoiseEnvelopes[std::size_t(F)].Clone();
    // Left matching exists only from frame 2 on, and right matching only when L < n-2. These are
    // the same conditions SlotExists uses while building.
    if (F > 1) {
        g->SlotSplines[fsLeftMatching] = std::make_unique<tBSpline2Func>();
        g->InitSpline(fsLeftMatching);
    }
    // The slot selections are set even when the matching slots stay empty.
    g->SlotSelections[fsLeftMatching] = {double(F), double(F)};
    // Axis positions are stored in millionths, so frame 12 becomes 12000000. UpdateStatusBar
    // divides by the same factor.
    g->SampleRate = 1000000;
    g->AxisSelStart = SampleIndex(std::nearbyint(F * 1000000.0));
    g->AxisSelLength = 0;
    if (F < L) {
        if (F + 1 < L) {
            g->SlotSplines[fsMorphing] = std::make_unique<tBSpline2Func>();
            g->InitSpline(fsMorphing);
            g->SlotSelections[fsMorphing] = {double(F), double(F)};
        }
        g->SlotSplines[fsLastHarmonic] = doc.HarmEnvelopes[std::size_t(L)].Clone();
        g->SlotSplines[fsLastNoise] = doc.NoiseEnvelopes[std::size_t(L)].Clone();
    }
    if (L < n - 2) {
        g->SlotSplines[fsRightMatching] = std::make_unique<tBSpline2Func>();
        g->InitSpline(fsRightMatching);
    }
    g->SlotSelections[fsRightMatching] = {double(L), double(L)};
    // From here on, SlotExists answers only from the curves, and GetLinkedRange and the matching
    // limits read the matching curves.
    building_ = false;

    const float b = BinsPerKHz(doc);
    for (std::uint8_t s = 0; s < 7; ++s) {
        tBSpline2Func* S = g->SlotSplines[s].get();
        if (!S)
            continue;
        if (IsWeightSlot(s)) {
            g->SlotYRanges[s] = {0, 1};
        } else {
            // Knot positions of non-weight curves are divided by BinsPerKHz(doc). Knots are
            // numbered from 1, so with b = 32 a knot at 64 becomes 2.
            for (int k = 1; k <= S->KnotCount; ++k)
                S->Knots[std::size_t(k)] /= b;
            S->Update();
            // The y range runs from LogAmpFloor to the highest value plus 0.1. The -100 start
            // gives -99.9 when there are no values.
            float m = -100;
            for (float v : S->Values)
                m = std::max(m, v);
            g->SlotYRanges[s] = {double(LogAmpFloor), double(m) + 0.1};
        }
        g->SlotXRanges[s] = {double(S->Knots[1]), double(S->Knots[std::size_t(S->KnotCount)])};
    }
    g->YLimitMax = 1;
    g->KeptCount = 1;

    SplineTabs->SetTabNames();
    SplineTabs->ShowSpline(fsFirstHarmonic);
    SplineTabs->show();
    // Ready is set only after ShowSpline, so the tab switch there does not select a curve through
    // TabChange; SelectSpline follows explicitly.
    SplineTabs->Ready = true;
    g->SelectSpline(fsFirstHarmonic);
    // Resize events of the status bar reach eventFilter, which re-fits the tab strip.
    StatusBar->installEventFilter(this);
    FormResize(this);
    UpdateCaption();
    g->LayoutPlot();
    g->show();
}

TFrameEditForm::~TFrameEditForm() { finishDestroying(); }

// A failed dynamic_cast gives null, and every caller checks for it.
tFrameSpGraph* TFrameEditForm::FrameGraph() const { return dynamic_cast<tFrameSpGraph*>(Graph); }
TSpectrumForm* TFrameEditForm::SpectrumWindow() const { return dynamic_cast<TSpectrumForm*>(OwnerForm()); }
tSpectrumSpeechEdit* TFrameEditForm::SpectrumDocument() const { return dynamic_cast<tSpectrumSpeechEdit*>(Document); }

bool TFrameEditForm::SlotExists(std::uint8_t Slot) const
{
    const tFrameSpGraph* g = FrameGraph();
    // Slots above 6, and any slot when there is no graph, do not exist.
    if (Slot > 6 || !g)
        return false;
    if (g->SlotSplines[Slot])
        return true;
    // During creation the tabs follow the slot table itself.
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    const int n = doc ? doc->AnalysisFrames : 0, F = FirstFrame, L = LastFrame;
    if (!building_)
        return false;
    switch (Slot) {
    case fsLeftMatching:
        return F > 1;
    case fsFirstHarmonic:
    case fsFirstNoise:
        return true;
    case fsMorphing:
        return F + 1 < L;
    case fsLastHarmonic:
    case fsLastNoise:
        return F < L;
    default:
        // The remaining slot exists when L < n-2.
        return L < n - 2;
    }
}

QString TFrameEditForm::SlotTabName(std::uint8_t Slot) const
{
    const QString name = lng(kSlots[Slot].NameKey);
    switch (Slot) {
    case fsLeftMatching:
        return name + QStringLiteral(" (L)");
    case fsFirstHarmonic:
        // For example, FirstFrame 12 gives "… [12] (H)".
        return name + QStringLiteral(" [%1] (H)").arg(FirstFrame);
    case fsFirstNoise:
        return name + QStringLiteral(" [%1] (N)").arg(FirstFrame);
    case fsMorphing:
        return name;
    case fsLastHarmonic:
        return name + QStringLiteral(" [%1] (Ctrl+H)").arg(LastFrame);
    case fsLastNoise:
        return name + QStringLiteral(" [%1] (Ctrl+N)").arg(LastFrame);
    default:
        return name + QStringLiteral(" (R)");
    }
}

float TFrameEditForm::DocumentMaxFreq() const
{
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    // Without a spectrum document the result is 4.0.
    return doc ? doc->MaxFreq : 4.0f;
}

bool TFrameEditForm::PushGraphUndo(std::uint8_t Kind, tBSpline2Func* Spline, std::uint16_t Count,
                                   std::uint8_t*& Entries)
{
    const bool go = PushSplineUndo(Kind, Spline, Count, Entries);
    // The undo command follows whether the list now holds records, whatever PushSplineUndo
    // answered.
    MainWindow().SetCommandEnabled("ActEditUndo", UndoList && UndoList->Count != 0);
    return go;
}

bool TFrameEditForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StatusBar && event->type() == QEvent::Resize)
        FormResize(this);
    return TChildForm::eventFilter(watched, event);
}

void TFrameEditForm::FormResize(QObject*)
{
    // Stretches the tab strip to end one pixel before the status bar's right edge, with a width of
    // at least 0.
    if (SplineTabs && StatusBar)
        SplineTabs->resize(std::max(0, StatusBar->width() - SplineTabs->x() - 1), SplineTabs->height());
}

// ---- activation ----------------------------------------------------------------------------------

void TFrameEditForm::FormActivate(QObject* Sender)
{
    // The base class enables the shared commands first; this method then adjusts the editor's own.
    TChildForm::FormActivate(Sender);
    IMainWindow& main = MainWindow();
    for (const char* name : {"ButDrawSpline", "ActEditSelectAllVertexs", "ActResetSpline", "ItemPlaySlow"})
        main.SetCommandEnabled(name, true);
    for (const char* name : kPlayRangeItems)
        main.SetCommandEnabled(name, false);
    main.SetCommandEnabled("ActPlay", true);
    // The preview picture of the play button.
    main.ExecuteCommand("FrameEditorPlayImage");
    // Each slot view command is enabled only when its slot exists.
    for (std::uint8_t s = 0; s < 7; ++s)
        main.SetCommandEnabled(kSlots[s].Command, SlotExists(s));
    if (const tFrameSpGraph* g = FrameGraph()) {
        main.SetCommandChecked(g->AmplScale == vmAmplLinear ? "ActViewAmplScaleLin"
                               : g->AmplScale == vmAmplSone ? "ActViewAmplScaleSone"
                                                            : "ActViewAmplScaleDB",
                               true);
        main.SetCommandChecked(g->FreqScale == vmFreqBark ? "ActViewFreqScaleBark" : "ActViewFreqScaleKHz", true);
        // The scale menus serve envelopes only, not weight curves.
        const bool envelope = !IsWeightSlot(g->ShownSlot);
        main.SetCommandEnabled("ItemViewAmplScale", envelope);
        main.SetCommandEnabled("ItemViewFreqScale", envelope);
    }
}

// Both activation and showing run FormActivate.
void TFrameEditForm::activated() { FormActivate(this); }
void TFrameEditForm::shown() { FormActivate(this); }

void TFrameEditForm::FormDeactivate(QObject* Sender)
{
    TChildForm::FormDeactivate(Sender);
    IMainWindow& main = MainWindow();
    for (const char* name : {"ActFrameEdit", "ActEditSelectAllVertexs", "ActResetSpline", "ItemViewAmplScale",
                             "ItemViewFreqScale", "ItemPlaySlow"})
        main.SetCommandEnabled(name, false);
    for (const SlotInfo& s : kSlots)
        main.SetCommandEnabled(s.Command, false);
    main.SetCommandChecked("ButDrawSpline", false);
    main.SetCommandEnabled("ButDrawSpline", false);
    for (const char* name : {"ItemPlayAll", "ItemPlaySel", "ItemPlayVisible", "ItemPlayFromCursor", "ItemPlaySliding"})
        main.SetCommandEnabled(name, true);
    main.ExecuteCommand("UpdatePlayImage");
    // Any special graph cursor ends with the deactivation.
    if (tFrameSpGraph* g = FrameGraph(); g && g->CursorKind() != FrameCursor::Default)
        g->SetCursorKind(FrameCursor::Default);
}

// ---- caption and status --------------------------------------------------------------------------

void TFrameEditForm::UpdateCaption()
{
    // With owner title "voice.x | Spectrum", FirstFrame 12 and LastFrame 15, the prefix becomes
    // "voice.x(12-15) | ". Its length is kept so that SetCaptionTab replaces only the text after
    // it.
    const QString owner = OwnerForm() ? OwnerForm()->windowTitle() : QString();
    const int bar = owner.indexOf(QStringLiteral(" | "));
    const QString prefix =
        (bar >= 0 ? owner.left(bar) : owner) + QStringLiteral("(%1-%2) | ").arg(FirstFrame).arg(LastFrame);
    captionPrefixLength_ = int(prefix.size());
    setWindowTitle(prefix);
    SetCaptionTab(-1);
}

void TFrameEditForm::SetCaptionTab(int TabIndex)
{
    if (!SplineTabs)
        return;
    // -1 means the current tab.
    const int index = TabIndex < 0 ? SplineTabs->tabIndex() : TabIndex;
    const QString name = index >= 0 && index < SplineTabs->count() ? SplineTabs->tabText(index) : QString();
    setWindowTitle(windowTitle().left(captionPrefixLength_) + TabNameWithoutSuffix(name));
}

void TFrameEditForm::UpdateStatusBar()
{
    const tFrameSpGraph* g = FrameGraph();
    if (!StatusBar || !g)
        return;
    // Weight curves use the first character of the "Frame" text as their unit; envelopes use the
    // frequency scale's name.
    const QString u = IsWeightSlot(g->ShownSlot)   ? firstCharacter(lng("Frame"))
                      : g->FreqScale == vmFreqBark ? lng("FreqScaleBark")
                                                   : lng("FreqScaleKHz");
    // Axis positions are in millionths: 2500000 shows as 2.500, and a range shows both ends with
    // two decimals.
    const double start = double(g->AxisSelStart) / 1000000.0;
    QString text;
    if (g->AxisSelLength != 0)
        text = QString::number(start, 'f', 2) + QStringLiteral("..") +
               QString::number(double(g->AxisSelStart + g->AxisSelLength) / 1000000.0, 'f', 2) + QLatin1Char(' ') + u;
    else
        text = QString::number(start, 'f', 3) + QLatin1Char(' ') + u;
    StatusBar->setPanelText(0, text);
}

void TFrameEditForm::UpdateStatusTexts() { UpdateStatusBar(); }

void TFrameEditForm::LanguageChanged()
{
    if (SplineTabs)
        SplineTabs->SetTabNames();
    if (tFrameSpGraph* g = FrameGraph()) {
        if (IsWeightSlot(g->ShownSlot)) {
            g->XAxis().SetTitle(LngText("FrameGrXLabel"));
            g->YAxis().SetTitle(LngText("SourceGrYLabel"));
        } else {
            g->XAxis().SetTitle(LngText(g->FreqScale == vmFreqBark ? "SpectrumGrYLabelBark" : "SpectrumGrYLabelKHz"));
            g->YAxis().SetTitle(LngText(g->AmplScale == vmAmplLinear ? "SourceGrYLabel"
                                        : g->AmplScale == vmAmplSone ? "SpectrumGrYLabelSone"
                                                                     : "SpectrumGrYLabelDB"));
        }
    }
    UpdateCaption();
    UpdateStatusTexts();
    // Relayout follows because the new titles may change the plot's margins.
    if (Graph)
        Graph->LayoutPlot();
}

// ---- keys ----------------------------------------------------------------------------------------

void TFrameEditForm::deleteSelectedKnots(int& Key)
{
    tFrameSpGraph* g = FrameGraph();
    tBSpline2Func* S = g ? g->Shown() : nullptr;
    if (!S)
        return;
    const int K = S->KnotCount;
    // Only interior knots can go; the ends of a matching curve may be selected but stay.
    int count = 0;
    // Only knots 2..K-1 are counted.
    for (int p = 2; p <= K - 1 && p < int(g->KnotMarks.size()); ++p)
        count += g->KnotMarks[std::size_t(p)].Selected ? 1 : 0;
    // With no deletable knot, Key is left for the default handling.
    if (count == 0)
        return;
    // The key is consumed from here on, even if the undo push is refused.
    Key = 0;
    std::uint8_t* entries = nullptr;
    if (!PushGraphUndo(suDeleteKnots, S, std::uint16_t(count), entries))
        return;
    float lo = 0, hi = 0;
    tFrameSpGraph::ValueLimits(g->ShownSlot, lo, hi);
    int slot = count;
    // Walks from the right, so removing a knot does not shift the indices still to visit. The
    // entries fill from the back, which keeps them in ascending knot order: with knots 3 and 5
    // selected, 5 goes to entry 1 and 3 to entry 0.
    for (int p = K - 1; p >= 2; --p) {
        if (!g->KnotMarks[std::size_t(p)].Selected)
            continue;
        --slot;
        if (entries)
            PutDeleteEntry(entries, slot, std::uint16_t(p), S->Values[std::size_t(p) - 1], S->Values[std::size_t(p)],
                           S->Knots[std::size_t(p)]);
        S->RemoveKnot(p);
        float& v = S->Values[std::size_t(p) - 1];
        // After a removal, the value left at p-1 is pulled into the slot's limits, and the curve
        // is refreshed only when that value changed.
        const float limited = std::clamp(v, lo, hi);
        if (limited != v) {
            v = limited;
            S->Update();
        }
    }
    g->ResetVertexMarks();
    g->RepaintData();
}

void TFrameEditForm::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    IMainWindow& main = MainWindow();
    tFrameSpGraph* g = FrameGraph();
    const Qt::KeyboardModifiers keys = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // When the deletion does not consume the key, the key goes on to the other checks.
    if (g && Key == Qt::Key_Delete && g->SelKnotCount > 0) {
        deleteSelectedKnots(Key);
        if (Key == 0)
            return;
    }
    const bool penDown = main.CommandChecked("ButDrawSpline");
    // Ctrl alone, with nothing hot or selected and the pen off, shows the add-knot cursor. It does
    // so when the pointer is within 7 device pixels of the curve, between the first and last knot
    // marks. The key is consumed either way.
    if (g && Key == Qt::Key_Control && g->HotValue == tFrameSpGraph::kNone && g->HotKnot == tFrameSpGraph::kNone &&
        g->SelValueCount == 0 && g->SelKnotCount == 0 && !penDown) {
        Key = 0;
        tBSpline2Func* S = g->Shown();
        const QPoint p = g->toDevice(plat::pointerPos(g));
        const int K = S ? S->KnotCount : 0;
        // KnotMarks must have one entry per knot, numbered from 1.
        if (S && g->CanMap() && int(g->KnotMarks.size()) == K + 1 && p.x() > g->KnotMarks[1].X &&
            p.x() < g->KnotMarks[std::size_t(K)].X) {
            const double v = g->XAtColumn(p.x());
            if (std::abs(p.y() - g->RowOf(S->Value(float(v)), v)) < g->devicePixels(7))
                g->SetCursorKind(FrameCursor::AddKnot);
        }
        return;
    }
    // Holding Ctrl+Alt turns the pen on.
    if (g && keys == (Qt::ControlModifier | Qt::AltModifier) && !penDown) {
        main.SetCommandChecked("ButDrawSpline", true);
        Key = 0;
        const QPoint p = g->toDevice(plat::pointerPos(g));
        g->SetToolCursor(p.x(), p.y(), FrameCursor::Pen);
        return;
    }
    TChildForm::FormKeyDown(Sender, Key, Shift);
}

void TFrameEditForm::FormKeyUp(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    IMainWindow& main = MainWindow();
    tFrameSpGraph* g = FrameGraph();
    const Qt::KeyboardModifiers keys = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (g && Key == Qt::Key_Control && g->CursorKind() == FrameCursor::AddKnot) {
        g->SetCursorKind(FrameCursor::Default);
        Key = 0;
        return;
    }
    // Releasing Ctrl while Alt is held, or Alt while Ctrl is held, ends the pen. Its check is
    // cleared only when the pen cursor is showing.
    if (g && main.CommandChecked("ButDrawSpline") &&
        ((Key == Qt::Key_Control && keys == Qt::AltModifier) || (Key == Qt::Key_Alt && keys == Qt::ControlModifier))) {
        if (g->CursorKind() == FrameCursor::Pen) {
            g->SetCursorKind(FrameCursor::Default);
            main.SetCommandChecked("ButDrawSpline", false);
        }
        main.SetCommandTag("ButDrawSpline", 0);
        Key = 0;
        return;
    }
    TChildForm::FormKeyUp(Sender, Key, Shift);
}

// ---- undo and spline commands --------------------------------------------------------------------

void TFrameEditForm::Undo()
{
    tFrameSpGraph* g = FrameGraph();
    if (!g || !UndoList || !UndoList->Current)
        return;
    const std::uint8_t* record = UndoList->Current;
    const SampleIndex size = UndoList->CurrentSize();
    // A record shorter than the header is not replayed, but it is still deleted at the end.
    tBSpline2Func* S = size >= kSplineUndoHeader ? ReplaySplineUndo(*UndoList, record, size) : nullptr;
    if (S) {
        const SplineUndoHeader h = ReadSplineUndoHeader(record);
        S->Update();
        g->SetUpdating(true);
        // Switches to the tab of the slot that owns the restored curve.
        for (std::uint8_t s = 0; s < 7; ++s)
            if (g->SlotSplines[s].get() == S)
                SplineTabs->ShowSpline(s);
        g->ResetVertexMarks();
        if (h.Kind == suValues || h.Kind == suKnots || h.Kind == suDeleteKnots) {
            // A delete entry is 14 bytes and the others are 6. The count is capped by both the
            // record's size and its header: a header plus 30 bytes of 6-byte entries, with a
            // header count of 10, gives 5.
            const SampleIndex entry = h.Kind == suDeleteKnots ? 14 : 6;
            const int count = int(std::clamp<SampleIndex>((size - kSplineUndoHeader) / entry, 0, h.Count));
            std::vector<TContourPoint>& marks = h.Kind == suValues ? g->ValueMarks : g->KnotMarks;
            const int first = h.Kind == suValues ? g->FirstEditableValue : g->FirstEditableKnot;
            const int last = h.Kind == suValues ? g->LastEditableValue : g->LastEditableKnot;
            int selected = 0;
            for (int i = 0; i < count; ++i) {
                const std::uint8_t* e = record + kSplineUndoHeader + i * entry;
                // The entry's index is read from two little-endian bytes. Indices outside the
                // editable range, or already selected, are skipped, so each is counted once.
                const int index = e[0] | (e[1] << 8);
                if (index >= first && index <= last && index < int(marks.size()) &&
                    !marks[std::size_t(index)].Selected) {
                    marks[std::size_t(index)].Selected = true;
                    ++selected;
                }
            }
            (h.Kind == suValues ? g->SelValueCount : g->SelKnotCount) = std::uint16_t(selected);
        }
        g->SetUpdating(false);
        ZoomAllXY();
    }
    // The record goes whether or not it was replayed.
    UndoList->DeleteLast();
}

void TFrameEditForm::SelectAllVertices()
{
    tFrameSpGraph* g = FrameGraph();
    if (!g || !g->Shown())
        return;
    // Values and knots are not selected together, so selecting all editable values clears the knot
    // selection.
    for (int k = g->FirstEditableKnot; k <= g->LastEditableKnot && k < int(g->KnotMarks.size()); ++k)
        g->KnotMarks[std::size_t(k)].Selected = false;
    int count = 0;
    for (int i = g->FirstEditableValue; i <= g->LastEditableValue && i < int(g->ValueMarks.size()); ++i) {
        g->ValueMarks[std::size_t(i)].Selected = true;
        ++count;
    }
    g->SelValueCount = std::uint16_t(count);
    g->SelKnotCount = 0;
    g->RepaintData();
}

void TFrameEditForm::ResetSpline()
{
    tFrameSpGraph* g = FrameGraph();
    tBSpline2Func* S = g ? g->Shown() : nullptr;
    if (!S)
        return;
    std::uint8_t* entries = nullptr;
    // A refused undo push leaves the curve unchanged.
    if (!PushGraphUndo(suWholeSpline, S, std::uint16_t(S->KnotCount + S->ValueCount), entries))
        return;
    g->InitSpline(g->ShownSlot);
    g->ResetVertexMarks();
    ZoomAllXY();
}

// ---- zoom ----------------------------------------------------------------------------------------

void TFrameEditForm::ZoomAll()
{
    tFrameSpGraph* g = FrameGraph();
    const tBSpline2Func* S = g ? g->Shown() : nullptr;
    if (S)
        g->SetSplineXRange(S->Knots[1], S->Knots[std::size_t(S->KnotCount)]);
}

void TFrameEditForm::ZoomAllY()
{
    tFrameSpGraph* g = FrameGraph();
    const tBSpline2Func* S = g ? g->Shown() : nullptr;
    if (!S)
        return;
    // The top of the range is 1.02 times the highest displayed control-point value, so a maximum
    // of 50 gives 51. The bottom stays at YLimitMin.
    double m = -100;
    for (int i = 0; i < S->ValueCount; ++i) {
        SplinePoint p;
        S->GetControlPoint(i, p);
        m = std::max(m, g->YToDisplay(p.Y, p.X));
    }
    g->SetYRange(g->YLimitMin, 1.02 * m);
}

// ---- applying ------------------------------------------------------------------------------------

FrameEditOutcome TFrameEditForm::ApplyFrameEdits()
{
    TSpectrumForm* sw = SpectrumWindow();
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    tFrameSpGraph* g = FrameGraph();
    // Without the spectrum window, its document or the graph, nothing is applied.
    if (!sw || !doc || !g)
        return FrameEditOutcome::Cancelled;
    FrameEditSlots splines{};
    // Empty slots are passed as null.
    for (std::size_t s = 0; s < 7; ++s)
        splines[s] = g->SlotSplines[s].get();
    return vx::ApplyFrameEdits(
        *doc, splines, FirstFrame, LastFrame,
        [sw](int first, int last) { return sw->PushFrameUndo(fuFrameEdit, std::uint16_t(first), std::uint16_t(last)); },
        [] {
            return plat::messageDlg(LngText("NoMemForUndoInfo"), plat::MsgDlgType::Warning, plat::mbOKCancel) ==
                   plat::mrOk;
        },
        [sw, doc](int first, int last) {
            // Resynthesised all the same; the older records would now restore a mix of states.
            MarkFramesForEdit(*doc, fuFrameEdit, first, last);
            const int count = sw->ModifiedCount();
            while (sw->NewestUndoRecord() != nullptr)
                sw->DeleteLastUndoRecord();
            sw->SetModifiedCount(count + 1);
        });
}

void TFrameEditForm::Save()
{
    if (ApplyFrameEdits() == FrameEditOutcome::Cancelled)
        return; // the edits stay counted and undoable here
    SetModifiedCount(0);
    if (UndoList)
        UndoList->Clear();
    MainWindow().SetCommandEnabled("ActEditUndo", false);
    // The spectrum window's graph repaints its data to show the new frames.
    if (TSpectrumForm* sw = SpectrumWindow(); sw && sw->Graph) {
        sw->Graph->RedrawKind = rkData;
        sw->Graph->Paint();
    }
}

// ---- linked range and matching limits ------------------------------------------------------------

void TFrameEditForm::GetLinkedRange(SampleIndex& Start, SampleIndex& Length)
{
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    const tFrameSpGraph* g = FrameGraph();
    // Without a spectrum document, the range is empty.
    if (!doc) {
        Start = 0xFFFFFFFF;
        Length = 0;
        return;
    }
    // While building, or without matching curves, the range runs from the first to the last frame.
    // Otherwise it reaches out to the matching curves' outer knots.
    const tBSpline2Func* left = g && !building_ ? g->SlotSplines[fsLeftMatching].get() : nullptr;
    const tBSpline2Func* right = g && !building_ ? g->SlotSplines[fsRightMatching].get() : nullptr;
    Start = doc->FrameToSample(left ? left->Knots[1] : float(FirstFrame));
    Length = doc->FrameToSample(right ? right->Knots[std::size_t(right->KnotCount)] : float(LastFrame)) - Start;
}

long double TFrameEditForm::LeftMatchingLimit()
{
    TSpectrumForm* sw = SpectrumWindow();
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    const tFrameSpGraph* g = FrameGraph();
    // Without the spectrum window or its document, the result is 0.
    if (!sw || !doc)
        return 0;
    const tBSpline2Func* left = g && !building_ ? g->SlotSplines[fsLeftMatching].get() : nullptr;
    const SampleIndex end = doc->FrameToSample(left ? left->Knots[1] : float(FirstFrame));
    long double limit = 0;
    TWindowIndexSet visited;
    IMainWindow& main = MainWindow();
    for (;;) {
        // Collects the locking views between sample 0 and where this range starts. The loop ends
        // when kNoWindow comes back.
        const std::uint8_t w = NextLockingViewIn(*sw, 0, end - 1, visited);
        if (w == kNoWindow)
            break;
        if (IDocumentWindow* other = main.Child(w); other && other != this) {
            SampleIndex s = 0, l = 0;
            other->GetLinkedRange(s, l);
            // Each other window's range end, rounded to a frame, replaces the limit, so the last
            // one found wins.
            limit = std::nearbyint(double(doc->SampleToFrame(s + l)));
        }
    }
    // The curve always reaches the frame before the range.
    return std::min<long double>(limit, FirstFrame > 0 ? FirstFrame - 1 : 0);
}

long double TFrameEditForm::RightMatchingLimit()
{
    TSpectrumForm* sw = SpectrumWindow();
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    const tFrameSpGraph* g = FrameGraph();
    // Without the spectrum window or its document, the result is the frame after the range.
    if (!sw || !doc)
        return LastFrame + 1;
    const int n = doc->AnalysisFrames;
    const tBSpline2Func* right = g && !building_ ? g->SlotSplines[fsRightMatching].get() : nullptr;
    // The search starts one sample after this range's end, and its length is kept at 0 or more.
    const SampleIndex from =
        doc->FrameToSample(right ? right->Knots[std::size_t(right->KnotCount)] : float(LastFrame)) + 1;
    long double limit = n;
    TWindowIndexSet visited;
    IMainWindow& main = MainWindow();
    bool first = true;
    for (;;) {
        const std::uint8_t w = NextLockingViewIn(*sw, from, std::max<SampleIndex>(doc->FrameCount - from, 0), visited);
        if (w == kNoWindow)
            break;
        // Only the first other window's start sets the limit; with none, the limit stays at the
        // frame count n.
        if (IDocumentWindow* other = main.Child(w); first && other && other != this) {
            SampleIndex s = 0, l = 0;
            other->GetLinkedRange(s, l);
            limit = std::nearbyint(double(doc->SampleToFrame(s)));
            first = false;
        }
    }
    // Never below LastFrame + 1.
    return std::max<long double>(limit, LastFrame + 1);
}

// ---- opening -------------------------------------------------------------------------------------

void InstallFrameEditorOpener()
{
    // Registers the opener the spectrum window calls. It does nothing without a spectrum document.
    SetFrameEditorOpener([](TSpectrumForm& owner) {
        tSpectrumSpeechEdit* doc = owner.SpectrumDocument();
        if (!doc)
            return;
        // The spectrum window becomes the owner through the TChildForm constructor.
        auto* form = new TFrameEditForm(&owner, doc);
        // The window is shown only now, after its constructor has built the graph.
        if (plat::MdiArea* a = owner.area())
            a->addChild(form);
        form->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace vx
