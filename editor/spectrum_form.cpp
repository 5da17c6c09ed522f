/*
 * The Analysis window of a spectrum document: a bookmarked child form holding a tSpectrumGraph, a
 * six-tab strip that picks the graph's content, a status bar and a turntable timer. Activation
 * enables and ticks the main window's commands to match the graph, and deactivation takes them
 * back and ends any tool, rotation or turntable. The caption is built once as a prefix (owner
 * caption plus the segment's seconds) whose length is kept in captionPrefixLength_, so that
 * SetCaptionTab can later swap only the tab name after it. StatusBar->Tag holds the status display
 * in its low byte, and UpdateStatusBar reads it. Undo replays spline and frame records from the
 * undo list and then marks the frames they touched for recomputation. The rest handles bookmarks
 * kept in frames, key-held temporary tools, and the 3-D view's standpoints, turntable and wheel
 * zoom.
 */
#include "editor/spectrum_form.h"

#include "editor/frame_undo.h"
#include "editor/pixel_kit.h"
#include "editor/spline_undo.h"
#include "engine/bspline.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/text_lookup.h"
#include "platform/cursor_table.h"
#include "platform/dialogs.h"
#include "platform/scroll_bar.h"
#include "platform/status_panels.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

// Defined here as true; nothing in this file reads or changes it.
bool ShowShortAnalysisWarning = true;

namespace {

// Initial client size in widget pixels; the minimum size below is set first, and the client size
// must not fall under it.
constexpr int kClientWidth = 395;
constexpr int kClientHeight = 229;
constexpr int kMinWidth = 320;
// Help topic number stored as the form's HelpContext property.
constexpr int kMinHeight = 220;
constexpr int kHelpContext = 6;
// Turntable tick in milliseconds. With the azimuth step of 2π/700 per tick, a full turn takes 700
// ticks, about 700 × 42 ms ≈ 29.4 s.
constexpr int kTorsionInterval = 42;
// Graph cursor numbers of the cursor table.
constexpr int kCursorPen = 2;
// The pen while a stroke is drawing; FormKeyUp leaves the pen tool on while this cursor shows.
constexpr int kCursorPenDraw = 3;
// Shown while Control is held near the contour (FormKeyDown) and cleared when Control is released
// (FormKeyUp).
constexpr int kCursorAddKnot = 4;
// Tool cursor of amplitude editing, set when Ctrl+Alt is held over spectral content.
constexpr int kCursorSelHarm = 12;

// Set through SetFrameEditorOpener and called by EditFrames; while it is empty, EditFrames opens
// nothing.
TFrameEditorOpener frameEditorOpener;

// Enabled together on activation and disabled together on deactivation.
const char* const kContentCommands[] = {"ActViewSpectrogram", "ActViewHarmonicPart", "ActViewNoisePart",
                                        "ActViewGainScale",   "ActViewPitchScale",   "ActViewTimeScale"};
// Enabled only while the graph shows the 3-D plane, and disabled on each deactivation.
const char* const kStandpointButtons[] = {"ButStandpointAT",  "ButStandpointFT",  "ButStandpointAF",
                                          "ButStandpointIZO", "ButStandpointDIM", "ButStandpointTRI"};

// Little-endian read: byte 0 is low and byte 1 is high, so the bytes {0x34, 0x12} give 0x1234.
std::uint16_t getU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

int roundInt(double v) { return int(std::nearbyint(v)); }

// The first character of a text, a whole code point even outside the basic plane.
QString firstCharacter(const QString& text)
{
    // An empty text gives an empty result, so the frame read-out then ends in a bare space.
    if (text.isEmpty())
        return {};
    // A high surrogate followed by its partner is one code point in two UTF-16 units, so both are
    // taken. A lone high surrogate at the end is taken alone.
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

} // namespace

// Replaces any opener set earlier; the moved-from argument is left empty.
void SetFrameEditorOpener(TFrameEditorOpener opener) { frameEditorOpener = std::move(opener); }

// Linear search over the six tab entries. The -1 for an unknown content is passed on unchanged by
// callers: SelectContentTab rejects it by its range check, and FormActivate skips it.
int SpectrumTabOfContent(std::uint8_t content)
{
    for (int i = 0; i < 6; ++i)
        if (kSpectrumTabs[i].Content == content)
            return i;
    return -1;
}

QString TabNameWithoutSuffix(const QString& name)
{
    // Only the first '(' counts; text after it is dropped whole.
    const int bracket = name.indexOf(QLatin1Char('('));
    if (bracket < 0)
        return name;
    // One space before the bracket goes too, so "Name (x)" gives "Name". A name that starts with
    // '(' gives an empty string.
    const int end = bracket > 0 && name.at(bracket - 1) == QLatin1Char(' ') ? bracket - 1 : bracket;
    return name.left(end);
}

// ---- tab strip -----------------------------------------------------------------------------------

TSpectrumTabSet::TSpectrumTabSet(TSpectrumForm* AOwner) : tProtoTabSet(AOwner), form_(AOwner)
{
    setObjectName(QStringLiteral("TSpectrumTabSet"));
    // The six tabs exist before they are named, so SetTabNames can address each index.
    for (int i = 0; i < 6; ++i)
        addTab(QString());
    SetTabNames();
}

void TSpectrumTabSet::SetTabNames()
{
    // Tab text is the localized name followed by a fixed Latin-1 suffix; captions strip that
    // suffix again through TabNameWithoutSuffix. Called again on a language change.
    for (int i = 0; i < 6; ++i)
        setTabText(i, QString::fromStdString(LngText(kSpectrumTabs[i].NameKey)) +
                          QString::fromLatin1(kSpectrumTabs[i].Suffix));
}

void TSpectrumTabSet::TabChange(QObject*, int NewTab, bool& AllowChange)
{
    // The change is always allowed, even when the index is out of range or the form is gone; those
    // cases only skip the side effects.
    AllowChange = true;
    if (NewTab < 0 || NewTab >= 6 || !form_)
        return;
    // What the tab's content command does when the strip is its sender: tick it and show it.
    const TSpectrumTab& tab = kSpectrumTabs[NewTab];
    // Ticking the tab's command, switching the graph's content and renaming the caption keep the
    // menu, graph and title in step with the strip.
    MainWindow().SetCommandChecked(tab.Command, true);
    if (tSpectrumGraph* g = form_->SpectrumGraph())
        g->SetViewMode(tab.Content);
    form_->SetCaptionTab(NewTab);
}

void TSpectrumTabSet::GetTabHint(QString& HintStr, THintInfo& HintInfo)
{
    // When the cursor is over no tab, HintStr and HintInfo are left untouched.
    const int index = tabAt(HintInfo.CursorPos);
    if (index < 0 || index >= 6)
        return;
    // The hint is tied to this tab's rectangle.
    HintInfo.CursorRect = tabRect(index);
    HintStr = QString::fromStdString(LngText(kSpectrumTabs[index].HintKey));
}

// ---- creation ------------------------------------------------------------------------------------

TSpectrumForm::TSpectrumForm(TChildForm* AOwner, tSpectrumSpeechEdit* ADocument) : tBookmChildForm(AOwner, ADocument)
{
    setObjectName(QStringLiteral("TSpectrumForm"));
    setProperty("HelpContext", kHelpContext);
    setMinimumSize(kMinWidth, kMinHeight);
    setClientSize(QSize(kClientWidth, kClientHeight));

    // The timer exists before the graph and stays idle until StartTorsion; as the form's child it
    // goes with the form.
    Torsion_Timer = new QTimer(this);
    Torsion_Timer->setObjectName(QStringLiteral("Torsion_Timer"));
    Torsion_Timer->setInterval(kTorsionInterval);
    // The timer passes itself as the sender, as the tick handler expects.
    connect(Torsion_Timer, &QTimer::timeout, this, [this] { Torsion_TimerTimer(Torsion_Timer); });

    // The graph is built in the client area and laid out with it before the tab strip and caption,
    // because both read the graph.
    Graph = new tSpectrumGraph(ClientArea(), this);
    LayoutClient();

    TabSet = new TSpectrumTabSet(this);
    // The strip starts on tab 0. RefreshCaption below needs TabSet, since SetCaptionTab returns
    // early without it and the caption would lack its tab name.
    TabSet->setTabIndex(0);
    TabSet->show();

    RefreshCaption();
    // A double-click on the status bar alternates seconds and frames (StatusBarDblClick).
    connect(StatusBar, &plat::StatusPanels::doubleClicked, this, [this] { StatusBarDblClick(StatusBar); });
    // The filter catches status bar resizes, so the tab strip follows the status bar's width.
    StatusBar->installEventFilter(this);
    FormResize(this);

    // When the active window is maximized, the plot is not laid out here and is left to the
    // graph's first show below, which lays it out.
    const IDocumentWindow* active = MainWindow().ActiveChild();
    const auto* activeForm = dynamic_cast<const TChildForm*>(active);
    if (!(activeForm && activeForm->isMaximized()))
        Graph->LayoutPlot();
    Graph->show();
}

TSpectrumForm::~TSpectrumForm() { finishDestroying(); }

// Null when the document is not a tSpectrumSpeechEdit; every caller checks for that.
tSpectrumSpeechEdit* TSpectrumForm::SpectrumDocument() const { return dynamic_cast<tSpectrumSpeechEdit*>(Document); }

tSpectrumGraph* TSpectrumForm::SpectrumGraph() const { return dynamic_cast<tSpectrumGraph*>(Graph); }

bool TSpectrumForm::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed; the event goes on to the base filter either way.
    if (watched == StatusBar && event->type() == QEvent::Resize)
        FormResize(this);
    return tBookmChildForm::eventFilter(watched, event);
}

void TSpectrumForm::FormResize(QObject*)
{
    // The strip runs from its own x to one pixel short of the status bar's right edge, and never
    // below zero. Example: status width 400 and strip x 100 give width 299.
    if (TabSet && StatusBar)
        TabSet->resize(std::max(0, StatusBar->width() - TabSet->x() - 1), TabSet->height());
}

// ---- activation ----------------------------------------------------------------------------------

void TSpectrumForm::FormActivate(QObject* Sender)
{
    // The base activation runs first; the commands below are enabled on top of what it sets.
    tBookmChildForm::FormActivate(Sender);
    IMainWindow& main = MainWindow();
    main.SetCommandEnabled("ActPlay", true);
    for (const char* name : kContentCommands)
        main.SetCommandEnabled(name, true);
    // Enter, F4 and F9 move from Analysis to the frame editor (the shell assigns the keys by the
    // kind of the active window).
    main.SetCommandEnabled("ActFrameEdit", true);
    main.SetCommandEnabled("ItemPlaySlow", true);
    main.SetCommandEnabled("ItemPlaySource", true);
    tSpectrumGraph* g = SpectrumGraph();
    if (!g)
        return;
    // Spectral content enables the plane, scale and amplitude-edit commands; contour content
    // enables the spline commands instead.
    if (g->SpectralContent()) {
        for (const char* name : {"ActViewTimeAmpl", "ActViewTimeFreq", "ActView3D", "ItemViewAmplScale",
                                 "ItemViewFreqScale", "ButEditAmpl"})
            main.SetCommandEnabled(name, true);
    } else {
        for (const char* name : {"ButDrawSpline", "ActEditSelectAllVertexs", "ActResetSpline"})
            main.SetCommandEnabled(name, true);
    }
    // Any plane other than time–amplitude and 3-D ticks the time–frequency command.
    main.SetCommandChecked(g->Plane == vmTimeAmpl ? "ActViewTimeAmpl"
                           : g->Plane == vm3D     ? "ActView3D"
                                                  : "ActViewTimeFreq",
                           true);
    // Any amplitude scale that is neither linear nor sone ticks dB.
    main.SetCommandChecked(g->AmplScale == vmAmplLinear ? "ActViewAmplScaleLin"
                           : g->AmplScale == vmAmplSone ? "ActViewAmplScaleSone"
                                                        : "ActViewAmplScaleDB",
                           true);
    main.SetCommandChecked(g->FreqScale == vmFreqBark ? "ActViewFreqScaleBark" : "ActViewFreqScaleKHz", true);
    // The content command is ticked only if the content has a tab.
    if (const int tab = SpectrumTabOfContent(g->Content); tab >= 0)
        main.SetCommandChecked(kSpectrumTabs[tab].Command, true);
    UpdateTimeScaleButton();
    // Rotation, standpoints and turntable are offered only in 3-D, where the column tops are
    // prepared.
    if (g->Is3D) {
        main.SetCommandEnabled("ButRotate", true);
        for (const char* name : kStandpointButtons)
            main.SetCommandEnabled(name, true);
        main.SetCommandEnabled("ButTorsion", true);
        g->InitColumnTops();
    }
}

// Both activation and being shown run the same activation code.
void TSpectrumForm::activated() { FormActivate(this); }
void TSpectrumForm::shown() { FormActivate(this); }

void TSpectrumForm::FormDeactivate(QObject* Sender)
{
    // The turntable is stopped here, so it never runs in an inactive window. FastMode is reset
    // only when the turntable was running, because the mesh mode belongs to it.
    if (Torsion_Timer && Torsion_Timer->isActive()) {
        Torsion_Timer->stop();
        // The turntable's mesh mode ends with it.
        if (tSpectrumGraph* g = SpectrumGraph())
            g->FastMode = false;
    }
    // Open contour gestures end before the base deactivation, and the graph's refinement is
    // dropped after it.
    if (tSpectrumGraph* g = SpectrumGraph())
        g->EndContourGestures();
    tBookmChildForm::FormDeactivate(Sender);
    if (tSpectrumGraph* g = SpectrumGraph())
        g->DropRefinement();
    IMainWindow& main = MainWindow();
    for (const char* name : kContentCommands)
        main.SetCommandEnabled(name, false);
    for (const char* name : {"ActViewTimeAmpl", "ActViewTimeFreq", "ActView3D"})
        main.SetCommandEnabled(name, false);
    main.SetCommandChecked("ButDrawSpline", false);
    main.SetCommandEnabled("ButDrawSpline", false);
    main.SetCommandEnabled("ButTimeScale", false);
    main.SetCommandChecked("ButEditAmpl", false);
    main.SetCommandEnabled("ButEditAmpl", false);
    // The amplitude tool's tag is zeroed and its trace reset, as in EndAmplitudeEdit.
    main.SetCommandTag("ButEditAmpl", 0);
    if (tSpectrumGraph* g = SpectrumGraph())
        g->ResetAmplitudeTrace();
    if (main.CommandChecked("ButRotate")) {
        // The rotation mode ends with the window: its status display goes.
        main.SetCommandChecked("ButRotate", false);
        if (StatusBar) {
            // Tag holds one display per byte, with the current one in the low byte that
            // UpdateStatusBar reads. Shifting right by 8 drops the rotation's display and brings
            // back the one beneath it.
            StatusBar->Tag >>= 8;
            UpdateStatusBar();
        }
    }
    main.SetCommandEnabled("ButRotate", false);
    for (const char* name : kStandpointButtons)
        main.SetCommandEnabled(name, false);
    main.SetCommandChecked("ButTorsion", false);
    main.SetCommandEnabled("ButTorsion", false);
    for (const char* name : {"ActResetSpline", "ItemViewAmplScale", "ItemViewFreqScale", "ActFrameEdit",
                             "ActEditSelectAllVertexs", "ItemPlaySlow", "ItemPlaySource"})
        main.SetCommandEnabled(name, false);
}

// ---- caption and status --------------------------------------------------------------------------

void TSpectrumForm::RefreshCaption()
{
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    if (!doc || !doc->Format)
        return;
    // Segment ends in seconds: t1 = t0 + SegLength / rate. Example: rate 22050, SegStart 11025 and
    // SegLength 22050 give "(0.500-1.500)".
    const double r = doc->Format->SamplesPerSec;
    const float t0 = float(double(doc->SegStart) / r);
    const float t1 = float(double(doc->SegLength) / r + t0);
    // Without an owner form the caption starts with the bracket itself.
    const QString owner = OwnerForm() ? OwnerForm()->windowTitle() : QString();
    const QString prefix = owner + QStringLiteral(" (") + QString::number(t0, 'f', 3) + QLatin1Char('-') +
                           QString::number(t1, 'f', 3) + QStringLiteral(") | ");
    // The tab name is appended after exactly this prefix: the owner's caption may hold " | " too.
    captionPrefixLength_ = int(prefix.size());
    setWindowTitle(prefix);
    // -1 means the strip's current tab.
    SetCaptionTab(-1);
    // Its frame editors, in the main window's order.
    IMainWindow& main = MainWindow();
    // Frame editors owned by this window rebuild their captions after this one has changed.
    for (int i = 0; i < main.ChildCount(); ++i)
        if (auto* form = dynamic_cast<TChildForm*>(main.Child(i)); form && form->OwnerForm() == this)
            form->UpdateCaption();
}

void TSpectrumForm::UpdateCaption() { RefreshCaption(); }

void TSpectrumForm::SetCaptionTab(int TabIndex)
{
    if (!TabSet)
        return;
    // Without a valid tab index only the prefix stays.
    const int index = TabIndex < 0 ? TabSet->tabIndex() : TabIndex;
    const QString name = index >= 0 && index < TabSet->count() ? TabSet->tabText(index) : QString();
    // Only the prefix is kept, and any earlier tab name after it is replaced.
    setWindowTitle(windowTitle().left(captionPrefixLength_) + TabNameWithoutSuffix(name));
}

QString TSpectrumForm::frameText(float frame, int decimals) const
{
    return QString::number(double(frame), 'f', decimals);
}

void TSpectrumForm::UpdateStatusBar()
{
    if (!StatusBar || !Document)
        return;
    const tSpectrumGraph* g = SpectrumGraph();
    // Only the low byte of Tag chooses the read-out; higher bytes hold pushed displays.
    switch (StatusBar->Tag & 0xFF) {
    case sdSeconds:
        TChildForm::UpdateStatusBar();
        break;
    case sdFrames: {
        const tSpectrumSpeechEdit* doc = SpectrumDocument();
        // With no analysis frames the panel keeps its previous text.
        if (!doc || doc->AnalysisFrames <= 0)
            break;
        const QString frame = QString::fromStdString(LngText("Frame"));
        QString text;
        // A selection shows both ends with one decimal and the first letter of the localized word.
        // Example: frames 12.0 to 15.5 with the word "Frame" give "12.0..15.5 F". A caret alone
        // gives "12.00 Frame".
        if (doc->SelLength != 0)
            text = frameText(doc->SampleToFrame(doc->SelStart), 1) + QStringLiteral("..") +
                   frameText(doc->SampleToFrame(doc->SelStart + doc->SelLength), 1) + QLatin1Char(' ') +
                   firstCharacter(frame);
        else
            text = frameText(doc->SampleToFrame(doc->SelStart), 2) + QLatin1Char(' ') + frame;
        StatusBar->setPanelText(0, text);
        break;
    }
    case sdAngles:
        if (!g)
            break;
        // Azimuth and elevation are in radians and are shown in whole degrees. Example: an azimuth
        // of 0.5 gives 28.6°, shown as 29.
        StatusBar->setPanelText(0, QStringLiteral("Az=%1; El=%2")
                                       .arg(roundInt(g->Azimuth / std::numbers::pi * 180))
                                       .arg(roundInt(g->Elevation / std::numbers::pi * 180)));
        // Painted at once, because SetStandpoint calls this between steps of its loop without
        // returning to the event loop.
        StatusBar->repaint();
        break;
    default:
        break;
    }
    // The panel widens for a longer read-out and keeps that width while the display and the view
    // stay; another display or view (the 3-D position read-out gone) fits it to its text again.
    const int view = (StatusBar->Tag & 0xFF) | (g ? (g->Plane << 8 | g->Content << 16) : 0);
    if (view != statusView_) {
        statusView_ = view;
        StatusBar->fitPanel(0);
    }
}

void TSpectrumForm::UpdateStatusTexts() { UpdateStatusBar(); }

void TSpectrumForm::StatusBarDblClick(QObject*)
{
    if (!StatusBar)
        return;
    // Seconds and frames alternate; a pushed display is dropped.
    StatusBar->Tag = StatusBar->Tag == sdSeconds ? sdFrames : sdSeconds;
    UpdateStatusBar();
}

int TSpectrumForm::StatusTag() const { return StatusBar ? StatusBar->Tag : 0; }

// Without a status bar the tag is not stored, and UpdateStatusBar then returns at once.
void TSpectrumForm::SetStatusTag(int Tag)
{
    if (StatusBar)
        StatusBar->Tag = Tag;
    UpdateStatusBar();
}

void TSpectrumForm::LanguageChanged()
{
    if (TabSet)
        TabSet->SetTabNames();
    tSpectrumGraph* g = SpectrumGraph();
    if (g) {
        // The x-axis title is localized again. For spectral content the current scales are
        // re-applied at their own values.
        g->XAxis().SetTitle(LngText("SourceGrXLabel"));
        if (g->SpectralContent()) {
            g->SetAmplScale(g->AmplScale);
            g->SetFreqScale(g->FreqScale);
        }
    }
    UpdateCaption();
    UpdateStatusTexts();
    // Layout runs last, after every text it may measure has changed.
    if (g)
        g->LayoutPlot();
}

void TSpectrumForm::UpdateTimeScaleButton()
{
    if (tSpectrumGraph* g = SpectrumGraph())
        g->UpdateTimeScaleButton();
}

// ---- frame records and marking -------------------------------------------------------------------

bool TSpectrumForm::PushFrameUndo(std::uint8_t Kind, std::uint16_t First, std::uint16_t Last)
{
    // False when the document is not a spectrum document; the free function decides in all other
    // cases.
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    return doc && vx::PushFrameUndo(*this, *doc, Kind, First, Last);
}

bool TSpectrumForm::PushFrameUndoOrAsk(std::uint8_t Kind, std::uint16_t First, std::uint16_t Last)
{
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    return doc && vx::PushFrameUndoOrAsk(*this, *doc, Kind, First, Last);
}

void TSpectrumForm::ResetEnvelopeSpline(tBSpline2Func& S)
{
    if (const tSpectrumSpeechEdit* doc = SpectrumDocument())
        vx::ResetEnvelopeSpline(*doc, S);
}

// First and Last are knot indices of the shown contour, and the knots hold frame positions.
// Example: with K = 10 knots, 100 frames, First 3, Last 5, Knots[3] = 20.4 and Knots[5] = 41.2,
// frames 20 to 42 are marked. First ≤ 1 reaches frame 0, and Last ≥ K reaches the last frame.
void TSpectrumForm::MarkFramesChanged(int First, int Last)
{
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    tSpectrumGraph* g = SpectrumGraph();
    if (!doc || !g || !g->Contour || doc->AnalysisFrames <= 0)
        return;
    const tBSpline2Func& c = *g->Contour;
    const int K = c.KnotCount;
    const int n = doc->AnalysisFrames;
    // Reading index K + 1 assumes the knot array holds at least K + 2 entries.
    int f0 = First > 1 ? int(std::trunc(c.Knots[std::size_t(std::min(First, K + 1))])) : 0;
    int f1 = Last < K ? int(std::ceil(c.Knots[std::size_t(std::max(Last, 0))])) : n - 1;
    // Both ends are clamped to the analysis frames, so an index past the knots still gives a valid
    // range.
    f0 = std::clamp(f0, 0, n - 1);
    f1 = std::clamp(f1, 0, n - 1);
    for (int i = f0; i <= f1; ++i)
        doc->FrameFlags[std::size_t(i)] &= kFrameUndoFlagMask;
    // For time-scale and pitch-scale content every later frame is cleared too, so the change
    // counts up to the end of the analysis.
    if (g->Content == vmTimeScale || g->Content == vmPitchScale)
        for (int i = f1 + 1; i < n; ++i)
            doc->FrameFlags[std::size_t(i)] &= kFrameUndoFlagMask;
    // Output and spectra are marked stale for the whole document.
    doc->OutputValid = 0;
    doc->SpectraValid = 0;
}

// ---- undo ----------------------------------------------------------------------------------------

void TSpectrumForm::SelectContentTab(int Tab)
{
    // The strip is set only when it shows another tab; an index of -1 or out of range is ignored.
    if (TabSet && Tab >= 0 && Tab < TabSet->count() && TabSet->tabIndex() != Tab)
        TabSet->setTabIndex(Tab);
}

void TSpectrumForm::replaySplineRecord(const std::uint8_t* record, SampleIndex size)
{
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    tSpectrumGraph* g = SpectrumGraph();
    const SplineUndoHeader h = ReadSplineUndoHeader(record);
    // Knot-deletion entries are 14 bytes and the others 6; each begins with a 16-bit index.
    const SampleIndex entrySize = h.Kind == suDeleteKnots ? 14 : 6;
    // Entries the record really holds (the header says how many were written).
    const int count =
        h.Kind == suWholeSpline ? 0 : int(std::clamp<SampleIndex>((size - kSplineUndoHeader) / entrySize, 0, h.Count));
    auto entryIndex = [&](int slot) { return int(getU16(record + kSplineUndoHeader + slot * entrySize)); };

    // The entries are read after replaying the record; that works because Undo deletes the record
    // only after this returns.
    tBSpline2Func* S = ReplaySplineUndo(*UndoList, record, size);
    if (!S || !doc)
        return;
    // With no entries the range 0..0x7FFF marks every frame: First 0 reaches frame 0, and Last ≥ K
    // reaches the last frame.
    int b = 0, e = 0x7FFF;
    if (count > 0) {
        switch (h.Kind) {
        case suValues:
            // A value change reaches one knot before the first entry and two after the last; a
            // knot change reaches two on each side.
            b = entryIndex(0) - 1;
            e = entryIndex(count - 1) + 2;
            break;
        case suKnots:
        case suDeleteKnots:
            b = entryIndex(0) - 2;
            e = entryIndex(count - 1) + 2;
            break;
        default:
            break;
        }
    }
    // A partial change is recomputed through Update. A restored whole time-scale spline instead
    // zeroes ButTimeScale's tag.
    if (h.Kind != suWholeSpline)
        S->Update();
    else if (S == &doc->TimeScale)
        MainWindow().SetCommandTag("ButTimeScale", 0); // a time-scale series ends
    // The graph's knot list is counted against KnotCount − 1. If a restored insertion or deletion
    // changed the number of knots, AttachContour rebuilds the list.
    const int shownKnots = g ? int(g->ContourKnots.size()) : 0;
    // The tab switches to the curve the record restored, so the change is in view. PitchScale is
    // compared through its tBSpline2Func base.
    if (S == &doc->Gain) {
        SelectContentTab(SpectrumTabOfContent(vmGainScale));
    } else if (S == static_cast<tBSpline2Func*>(&doc->PitchScale)) {
        SelectContentTab(SpectrumTabOfContent(vmPitchScale));
    } else if (S == &doc->TimeScale) {
        // Time-scale changes rebuild the time map before its tab is shown.
        doc->RebuildTimeMap();
        SelectContentTab(SpectrumTabOfContent(vmTimeScale));
    }
    if (g && g->Contour == S && shownKnots != S->KnotCount - 1)
        g->AttachContour();
    if (g && g->Contour == S) {
        if (h.Kind == suValues) {
            // The restored vertices are selected again, and indices outside the shown list are
            // skipped.
            for (int i = 0; i < count; ++i)
                if (const int index = entryIndex(i); index >= 0 && index < int(g->ContourVertices.size()))
                    g->ContourVertices[std::size_t(index)].Selected = true;
            g->SelVertexCount = std::uint16_t(count);
        } else if (h.Kind == suKnots || h.Kind == suDeleteKnots) {
            // Knot entries are shifted down by one and must be at least 1, because entry 0 of the
            // list holds the drag kind.
            for (int i = 0; i < count; ++i)
                if (const int index = entryIndex(i) - 1; index >= 1 && index < int(g->ContourKnots.size()))
                    g->ContourKnots[std::size_t(index)].Selected = true;
            g->SelKnotCount = std::uint16_t(count);
        }
    }
    // A removed insertion changes no curve.
    if (h.Kind != suInsertKnot && g && g->Contour == S)
        MarkFramesChanged(b, e);
    else if (h.Kind != suInsertKnot) {
        doc->OutputValid = 0;
        doc->SpectraValid = 0;
    }
}

void TSpectrumForm::Undo()
{
    // Nothing happens with an empty list or no current record.
    if (!UndoList || UndoList->Count == 0 || !UndoList->Current)
        return;
    const std::uint8_t* record = UndoList->Current;
    const SampleIndex size = UndoList->CurrentSize();
    // The spline kinds come first and run up to suWholeSpline; a record under two bytes is never
    // replayed as a spline record.
    const unsigned kind = size >= 2 ? record[0] : 0xFF;
    if (kind <= suWholeSpline)
        replaySplineRecord(record, size);
    else if (IsFrameUndoKind(kind))
        if (tSpectrumSpeechEdit* doc = SpectrumDocument())
            ReplayFrameUndo(*doc, record, size);
    // The record is deleted only after it has been replayed, because the replay reads it in place.
    UndoList->DeleteLast();
    // The frame editor's preview undoes while the frame editor is active: the view stays.
    if (IsActiveMdiChild())
        ZoomAllXY();
    // A time-scale record moves the selection's ends in seconds back with the time map.
    UpdateStatusBar();
}

// ---- contour commands ----------------------------------------------------------------------------

void TSpectrumForm::ResetSpline()
{
    // Available only for contour content with a contour attached.
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    tSpectrumGraph* g = SpectrumGraph();
    if (!doc || !g || !g->Contour || g->SpectralContent())
        return;
    tBSpline2Func* S = g->Contour;
    std::uint8_t* entries = nullptr;
    // The whole spline is saved first (knots plus values). If the push fails, nothing is reset.
    if (!PushSplineUndo(suWholeSpline, S, std::uint16_t(S->KnotCount + S->ValueCount), entries))
        return;
    // Every frame's recomputable flags are cleared, because the whole curve changes.
    doc->InitContour(*S);
    for (std::uint8_t& f : doc->FrameFlags)
        f &= kFrameUndoFlagMask;
    doc->OutputValid = 0;
    doc->SpectraValid = 0;
    // Resetting the time scale rebuilds the time map and zeroes the time-scale button's tag.
    if (S == &doc->TimeScale) {
        doc->RebuildTimeMap();
        MainWindow().SetCommandTag("ButTimeScale", 0);
    }
    g->AttachContour();
    ZoomAllXY();
    UpdateStatusBar(); // the time map may have moved the selection's ends
}

void TSpectrumForm::SelectAllVertices()
{
    tSpectrumGraph* g = SpectrumGraph();
    if (!g || !g->Contour || g->SpectralContent())
        return;
    // Knots are deselected from index 1, because entry 0 holds the drag kind.
    for (std::size_t i = 1; i < g->ContourKnots.size(); ++i)
        g->ContourKnots[i].Selected = false; // entry 0 holds the drag kind
    for (TContourPoint& p : g->ContourVertices)
        p.Selected = true;
    // Every vertex is selected and no knot is; a data-only redraw then shows it.
    g->SelVertexCount = std::uint16_t(g->Contour->ValueCount);
    g->SelKnotCount = 0;
    g->RedrawKind = rkData;
    g->Paint();
}

// ---- save, linked range, bookmarks ---------------------------------------------------------------

void TSpectrumForm::Save()
{
    // The caption is rebuilt after saving, because it includes the owner's caption.
    tBookmChildForm::Save();
    RefreshCaption();
}

void TSpectrumForm::GetLinkedRange(SampleIndex& Start, SampleIndex& Length)
{
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    // Without a spectrum document the range is empty, with this start marking no range.
    Start = doc ? doc->SegStart : 0xFFFFFFFF;
    Length = doc ? doc->SegLength : 0;
}

void TSpectrumForm::AddBookmark(const std::string& Name)
{
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    if (!Bookmarks || !doc || !Graph)
        return;
    // The selection and the view are stored in frames, and GotoBookmark turns them back into
    // samples with FrameToSample.
    auto range = std::make_unique<FrameBookmarkRange>();
    range->SelStart = doc->SampleToFrame(doc->SelStart);
    range->SelEnd = doc->SampleToFrame(doc->SelStart + doc->SelLength);
    range->ViewStart = doc->SampleToFrame(Graph->FirstVisible);
    range->ViewEnd = doc->SampleToFrame(Graph->FirstVisible + Graph->VisibleCount);
    Bookmarks->Add(Name, std::move(range));
}

void TSpectrumForm::GotoBookmark(int Index)
{
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    // An index out of range, or an entry that is not a frame range, changes nothing.
    if (!Bookmarks || !doc || !Graph || Index < 0 || Index >= Bookmarks->Count())
        return;
    const auto* r = dynamic_cast<const FrameBookmarkRange*>(Bookmarks->Object(Index));
    if (!r)
        return;
    // Plotting stays off while the selection and the range change, so switching it back on paints
    // once, with a full redraw.
    Graph->SetPlotting(false);
    // The start is kept within 0..FrameCount, and the length is kept from going negative.
    doc->SelStart = std::clamp<SampleIndex>(doc->FrameToSample(r->SelStart), 0, doc->FrameCount);
    doc->SetSelLength(std::max<SampleIndex>(doc->FrameToSample(r->SelEnd) - doc->SelStart, 0));
    const SampleIndex viewStart = doc->FrameToSample(r->ViewStart);
    Graph->SetXRange(viewStart, doc->FrameToSample(r->ViewEnd) - viewStart);
    Graph->RedrawKind = rkAll;
    Graph->SetPlotting(true);
}

// ---- zoom and wheel ------------------------------------------------------------------------------

void TSpectrumForm::ZoomAllY()
{
    // A contour's y range runs from YLimitMin to 1.2 times the curve's maximum between knots 1 and
    // K. Example: a maximum of 2.0 gives a top of 2.4, which is 20% headroom. Spectral content
    // uses the base zoom.
    tSpectrumGraph* g = SpectrumGraph();
    if (g && !g->SpectralContent() && g->Contour) {
        tBSpline2Func& c = *g->Contour;
        const int K = c.KnotCount;
        g->SetYRange(g->YLimitMin, 1.2 * c.MaxValue(c.Knots[1], c.Knots[std::size_t(K)]));
        return;
    }
    tBookmChildForm::ZoomAllY();
}

void TSpectrumForm::ZoomAllXY()
{
    tSpectrumGraph* g = SpectrumGraph();
    const tSpectrumSpeechEdit* doc = SpectrumDocument();
    if (g && doc) {
        // The frequency range returns to 0..MaxFreq and the row bins are rebuilt before the base
        // zoom-all redraws.
        g->FreqMin = 0;
        g->FreqMax = doc->MaxFreq;
        g->BuildRowBins();
    }
    tBookmChildForm::ZoomAllXY();
}

void TSpectrumForm::MouseWheel(QObject* Sender, Qt::KeyboardModifiers Shift, int WheelDelta, QPoint MousePos,
                               bool& Handled)
{
    // While amplitude editing is on, the graph takes the wheel first; only a wheel it declines
    // goes on.
    if (tSpectrumGraph* g = SpectrumGraph();
        g && MainWindow().CommandChecked("ButEditAmpl") && g->AmplitudeWheel(Shift, WheelDelta)) {
        Handled = true;
        return;
    }
    if (Is3D()) {
        Handled = true;
        // The scroll bar sits just above the graph, so y in (−height, 0] is over the bar. Example:
        // a 17-pixel bar covers y from −16 to 0; there the wheel falls through to the base time
        // zoom.
        const int y = SpectrumGraph()->mapFromGlobal(MousePos).y();
        // Over the scroll bar the wheel zooms time as in the flat views.
        if (!(HorSB && -HorSB->height() < y && y <= 0)) {
            MouseWheel3D(WheelDelta, MousePos);
            return;
        }
    }
    tBookmChildForm::MouseWheel(Sender, Shift, WheelDelta, MousePos, Handled);
}

// ---- keys ----------------------------------------------------------------------------------------

void TSpectrumForm::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    IMainWindow& main = MainWindow();
    tSpectrumGraph* g = SpectrumGraph();
    if (g && !g->SpectralContent()) {
        // Delete removes the selected knots and is consumed.
        if (Key == Qt::Key_Delete && g->SelKnotCount > 0) {
            Key = 0;
            g->DeleteSelectedKnots();
            return;
        }
        // With nothing hot or selected and no pen, Control is always consumed. The add-knot cursor
        // appears only when the mouse lies between the first and last vertex and within 7 widget
        // pixels of the curve vertically.
        if (Key == Qt::Key_Control && g->HotVertex == 0xFFFF && g->HotKnot == 0xFFFF && g->SelVertexCount == 0 &&
            g->SelKnotCount == 0 && !main.CommandChecked("ButDrawSpline")) {
            Key = 0;
            tSpectrumSpeechEdit* doc = SpectrumDocument();
            const QPoint p = g->toDevice(g->mapFromGlobal(QCursor::pos()));
            const int n = int(g->ContourVertices.size());
            if (doc && g->Contour && n > 1 && g->PixelsPerSample != 0 && p.x() > g->ContourVertices.front().X &&
                p.x() < g->ContourVertices.back().X) {
                // The column is turned into a sample and then a frame. Example: x 310, XOffset 10
                // and 0.5 pixels per sample give sample 600. The curve's value there is mapped to
                // a row by YScale and YOffset.
                const SampleIndex s = SampleIndex(std::nearbyint((p.x() - g->XOffset) / g->PixelsPerSample));
                const double v = g->Contour->Value(doc->SampleToFrame(s));
                const int row = roundInt(v * g->YScale + g->YOffset);
                if (std::abs(p.y() - row) < g->devicePixels(7))
                    g->SetGraphCursor(kCursorAddKnot);
            }
            return;
        }
    }
    // Holding Ctrl+Alt picks a temporary tool: amplitude editing on spectral content, the spline
    // pen otherwise. Its cursor is placed under the mouse.
    if (Shift == (Qt::ControlModifier | Qt::AltModifier) && !main.CommandChecked("ButDrawSpline") &&
        !main.CommandChecked("ButEditAmpl") && g) {
        Key = 0;
        const int tool = g->SpectralContent() ? kCursorSelHarm : kCursorPen;
        main.SetCommandChecked(g->SpectralContent() ? "ButEditAmpl" : "ButDrawSpline", true);
        g->SetGraphCursor(tool);
        const QPoint p = g->toDevice(g->mapFromGlobal(QCursor::pos()));
        g->SetToolCursor(p.x(), p.y());
        return;
    }
    tBookmChildForm::FormKeyDown(Sender, Key, Shift);
}

void TSpectrumForm::FormKeyUp(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    IMainWindow& main = MainWindow();
    tSpectrumGraph* g = SpectrumGraph();
    // Releasing Control ends the add-knot cursor and is consumed.
    if (g && !g->SpectralContent() && Key == Qt::Key_Control && g->GraphCursor() == kCursorAddKnot) {
        g->SetGraphCursor(0);
        Key = 0;
        return;
    }
    const bool toolDown = main.CommandChecked("ButDrawSpline") || main.CommandChecked("ButEditAmpl");
    // Releasing Control while Alt is still held, or Alt while Control is held, ends the temporary
    // tool started in FormKeyDown.
    if (g && toolDown &&
        ((Key == Qt::Key_Control && Shift == Qt::AltModifier) ||
         (Key == Qt::Key_Alt && Shift == Qt::ControlModifier))) {
        // During a stroke the pen stays on; the stroke's end decides.
        if (main.CommandChecked("ButDrawSpline") && g->GraphCursor() != kCursorPenDraw) {
            if (g->GraphCursor() == kCursorPen)
                g->SetGraphCursor(0);
            main.SetCommandChecked("ButDrawSpline", false);
        }
        if (main.CommandChecked("ButEditAmpl"))
            EndAmplitudeEdit();
        Key = 0;
        return;
    }
    tBookmChildForm::FormKeyUp(Sender, Key, Shift);
}

// The tool is unticked and its tag zeroed. The caret is made again before the flip and shown after
// it, so it appears on the presented surface.
void TSpectrumForm::EndAmplitudeEdit()
{
    IMainWindow& main = MainWindow();
    main.SetCommandChecked("ButEditAmpl", false);
    main.SetCommandTag("ButEditAmpl", 0);
    if (tSpectrumGraph* g = SpectrumGraph()) {
        g->ResetAmplitudeTrace();
        g->SetGraphCursor(0);
        g->CreateCursorCaret();
        g->Flip();
        g->ShowCursorCaret();
    }
}

// ---- frame editor and closing --------------------------------------------------------------------

void TSpectrumForm::EditFrames()
{
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    if (!doc || doc->AnalysisFrames <= 0)
        return;
    // The frames of the selection, one more on each side.
    const int f = roundInt(doc->SampleToFrame(doc->SelStart)) - 1;
    const int l = roundInt(doc->SampleToFrame(doc->SelStart + doc->SelLength)) + 1;
    const SampleIndex s = doc->FrameToSample(float(f));
    TWindowIndexSet visited;
    // The range checked for locks leaves out both boundary samples. Example: samples 900 and 1700
    // give start 901 and length 798. If another view locks it, an error shows and nothing opens.
    if (NextLockingViewIn(*this, s + 1, doc->FrameToSample(float(l)) - 1 - (s + 1), visited) != kNoWindow) {
        plat::messageDlg(LngText("SelectionLocked"), plat::MsgDlgType::Error, plat::mbOK);
        return;
    }
    if (frameEditorOpener)
        frameEditorOpener(*this);
    // The range bar is drawn again after the opener has run.
    if (Graph)
        Graph->DrawRangeBar();
}

void TSpectrumForm::FormClose(QObject* Sender, TCloseAction& Action)
{
    // The window stays open unless every owned frame editor closes, and then the base close
    // decides.
    Action = caNone;
    // The frame editors first; one that stays open keeps this one open.
    if (!CloseOwnedForms())
        return;
    tBookmChildForm::FormClose(Sender, Action);
}

// ---- three-dimensional view ----------------------------------------------------------------------

bool TSpectrumForm::Is3D() const
{
    const tSpectrumGraph* g = SpectrumGraph();
    return g && g->Is3D;
}

void TSpectrumForm::SetStandpoint(int Index)
{
    // Azimuth and elevation of the six standpoints (index 1 .. 6).
    static constexpr double kAzimuth[7] = {
        0, 0, 0, 1.5707963267948966, 0.6154030942532006, 0.36137042162542593, 1.1554079648202462};
    static constexpr double kElevation[7] = {
        0, 0, 1.5707963267948966, 0, 0.7853981633974483, 0.3875678136978608, 0.26179938779914946};
    tSpectrumGraph* g = SpectrumGraph();
    if (!g || !g->Is3D || Index < 1 || Index > 6)
        return;
    const double A = kAzimuth[Index], E = kElevation[Index];
    double a = g->Azimuth, e = g->Elevation;
    // Nothing is animated when the view is already within 1e-5 of the standpoint.
    if (std::abs(A - a) < 0.00001 && std::abs(E - e) < 0.00001)
        return;
    // Ten equal steps in fast mode; the last step sets the target exactly, so summed rounding
    // cannot leave it off. A full-quality paint follows the loop.
    const double da = (A - a) / 10, de = (E - e) / 10;
    g->FastMode = true;
    for (int step = 1; step <= 10; ++step) {
        if (step < 10) {
            a += da;
            e += de;
        } else {
            a = A;
            e = E;
        }
        g->Azimuth = float(a);
        g->Elevation = float(e);
        g->RedrawKind = rkAll;
        g->Paint();
        // Each step reaches the screen before the next is drawn.
        g->repaint();
        UpdateStatusBar();
    }
    g->FastMode = false;
    g->RedrawKind = rkAll;
    g->Paint();
}

void TSpectrumForm::StartTorsion()
{
    // The turntable runs only in 3-D; each tick checks the button itself.
    if (Is3D() && Torsion_Timer)
        Torsion_Timer->start();
}

void TSpectrumForm::StopTorsion()
{
    // Stopping also paints once at full quality, leaving the mesh mode.
    if (Torsion_Timer)
        Torsion_Timer->stop();
    if (tSpectrumGraph* g = SpectrumGraph()) {
        g->FastMode = false;
        g->RedrawKind = rkAll;
        g->Paint();
    }
}

void TSpectrumForm::Torsion_TimerTimer(QObject*)
{
    // The tick returns to the event loop instead of running waiting messages inside itself: a
    // click on the button (or closing the window) is handled there and seen by the next tick.
    tSpectrumGraph* g = SpectrumGraph();
    // The turntable stops itself when the graph is gone, the view has left 3-D, or the button was
    // unticked.
    if (!g || !g->Is3D || !MainWindow().CommandChecked("ButTorsion")) {
        StopTorsion();
        return;
    }
    constexpr double twoPi = 2 * std::numbers::pi;
    g->FastMode = true;
    // Each tick adds 2π/700 (about 0.51°) to the azimuth and wraps it back into 0..2π.
    double a = double(g->Azimuth) + twoPi / 700;
    if (a > twoPi)
        a -= twoPi;
    if (a < 0)
        a += twoPi;
    g->Azimuth = float(a);
    g->RedrawKind = rkAll;
    g->Paint();
    UpdateStatusBar();
}

void TSpectrumForm::MouseWheel3D(int WheelDelta, QPoint MousePos)
{
    tSpectrumGraph* g = SpectrumGraph();
    tSpectrumSpeechEdit* doc = SpectrumDocument();
    if (!g || !doc || WheelDelta == 0)
        return;
    const QPoint p = g->toDevice(g->mapFromGlobal(MousePos));
    const int x = p.x(), y = p.y();
    // One wheel notch (120) gives k = 0.75, and two give 0.5625. A positive delta divides by k,
    // which widens spans and zooms out; a negative delta narrows them.
    const double k = std::pow(0.75, std::abs(WheelDelta) / 120.0);
    const double f = WheelDelta > 0 ? 1 / k : k;
    // The selection collapses to the caret. Its column offset (ratio) is measured before the zoom
    // and restored after it, so the caret stays in the same column.
    auto zoomTime = [&] {
        doc->SetSelLength(0);
        const SampleIndex S = std::max<SampleIndex>(g->SamplesPerPixel, 1);
        const double ratio = double(doc->SelStart - g->FirstVisible) / double(S);
        SampleIndex n;
        // At one sample per pixel the count doubles. Zooming in from two samples per pixel jumps
        // to one sample per plot column.
        if (WheelDelta > 0)
            n = g->SamplesPerPixel == 1 ? 2 * g->VisibleCount : SampleIndex(std::nearbyint(g->VisibleCount / k));
        else
            n = g->SamplesPerPixel == 2 ? SampleIndex(g->PlotRight - g->PlotLeft)
                                        : SampleIndex(std::nearbyint(g->VisibleCount * k));
        g->SetPlotting(false);
        // The first call settles the new SamplesPerPixel around the caret. The second moves the
        // start so the caret is ratio columns in. Example: 100 columns at 8 samples per pixel puts
        // the start 800 samples before the caret.
        g->SetXRange(doc->SelStart - n / 2, n);
        g->SetXRange(doc->SelStart - SampleIndex(std::nearbyint(double(g->SamplesPerPixel) * ratio)), g->VisibleCount);
        g->RedrawKind = rkXZoom;
    };
    // The hit area decides what zooms. A picked surface point or the time axis moves the caret and
    // zooms time; the frequency and y axes zoom their own range around the value under the mouse.
    switch (g->HitTest3D(x, y)) {
    case 3: {
        float fraction = 0, bin = 0;
        SampleIndex sample = 0;
        if (g->PickSurfacePoint(x, y, fraction, bin, sample)) {
            doc->SelStart = sample;
            zoomTime();
        }
        break;
    }
    case 1:
        doc->SelStart = SampleIndex(std::nearbyint(g->AxisValueAt(1, x, y)));
        zoomTime();
        break;
    case 2: {
        const bool bark = g->FreqScale == vmFreqBark;
        const double lo = bark ? KHzToBark(g->FreqMin) : g->FreqMin;
        const double hi = bark ? KHzToBark(g->FreqMax) : g->FreqMax;
        const double m = bark ? KHzToBark(doc->MaxFreq) : doc->MaxFreq;
        const double span = (hi - lo) * f;
        // The span stays above 1/1024 of the full range. The value under the mouse keeps its
        // place. Example: lo 0, hi 8, v 2 and f 0.75 give span 6 and range 0.5..6.5, and v is
        // still a quarter of the way in.
        if (span > m / 1024 && hi > lo) {
            const double v = g->AxisValueAt(2, x, y);
            const double lo2 = v - (v - lo) * span / (hi - lo);
            g->SetFreqRange(lo2, lo2 + span);
        }
        break;
    }
    case 4: {
        const double lo = g->YAxis().Min(), hi = g->YAxis().Max();
        const double span = (hi - lo) * f;
        // The y axis uses the same rule: a span floor of 1/1024 of the y limits, and the value
        // under the mouse keeps its place.
        if (span > (g->YLimitMax - g->YLimitMin) / 1024 && hi > lo) {
            const double v = g->AxisValueAt(4, x, y);
            const double lo2 = v - (v - lo) * span / (hi - lo);
            g->SetYRange(lo2, lo2 + span);
        }
        break;
    }
    default:
        break;
    }
    // Every branch ends with plotting on, including zoomTime's, which switched it off.
    g->SetPlotting(true);
}

} // namespace vx
