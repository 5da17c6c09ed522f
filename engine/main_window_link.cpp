/*
 * Holds the process-wide link to the main window. It keeps the table of command names the main
 * window knows, checks names against it and reports unknown ones. It also keeps a swappable
 * pointer to the active IMainWindow, which falls back to a built-in PlainMainWindow.
 * PlainMainWindow keeps enabled, checked and tag state per name in maps and records executed
 * names. NextLockingChild walks the main window's children and picks the not-yet-visited child
 * that the caller's predicate accepts with the earliest start.
 */
#include "engine/main_window_link.h"

#include "engine/document_window.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <utility>

namespace vx {

namespace {

// Null until SetMainWindow installs a window; while it is null, MainWindow returns the plain one.
IMainWindow* installed = nullptr;

// Must stay sorted in byte order for the binary_search in IsMainWindowCommand. Uppercase sorts
// before lowercase, so ItemViewAmplScaleSone precedes ItemViewAmplScaledB. A name out of order may
// be reported as unknown.
constexpr std::string_view kCommandNames[] = {
    "ActAmplZoomIn",
    "ActAmplZoomOut",
    "ActAnalysis",
    "ActBookmarkDelete",
    "ActBookmarkGoto",
    "ActBookmarkNew",
    "ActEditCopy",
    "ActEditCut",
    "ActEditDelete",
    "ActEditPaste",
    "ActEditSelectAll",
    "ActEditSelectAllVertexs",
    "ActEditUndo",
    "ActFileClose",
    "ActFileExit",
    "ActFileOpen",
    "ActFileSave",
    "ActFileSaveAs",
    "ActFileSaveSel",
    "ActFrameEdit",
    "ActHelpAbout",
    "ActPlay",
    "ActPlayStop",
    "ActResetSpline",
    "ActView3D",
    "ActViewAmplScaleDB",
    "ActViewAmplScaleLin",
    "ActViewAmplScaleSone",
    "ActViewFreqScaleBark",
    "ActViewFreqScaleKHz",
    "ActViewGainScale",
    "ActViewHarmonicPart",
    "ActViewLastHarmonicPart",
    "ActViewLastNoisePart",
    "ActViewLeftMatching",
    "ActViewMorphing",
    "ActViewNoisePart",
    "ActViewPitchScale",
    "ActViewRightMatching",
    "ActViewSpectrogram",
    "ActViewTimeAmpl",
    "ActViewTimeFreq",
    "ActViewTimeScale",
    "ActVolume",
    "ActWindowCascade",
    "ActWindowMaximize",
    "ActWindowMinimizeAll",
    "ActWindowTileHorizontal",
    "ActWindowTileVertical",
    "ActZoomAll",
    "ActZoomAllXY",
    "ActZoomAltDown",
    "ActZoomAltLeft",
    "ActZoomAltRight",
    "ActZoomAltShiftLeft",
    "ActZoomAltShiftRight",
    "ActZoomAltUp",
    "ActZoomCtrlEnd",
    "ActZoomCtrlHome",
    "ActZoomCtrlPageDown",
    "ActZoomCtrlPageUp",
    "ActZoomCtrlShiftEnd",
    "ActZoomCtrlShiftHome",
    "ActZoomCtrlShiftPageDown",
    "ActZoomCtrlShiftPageUp",
    "ActZoomCursorToVis",
    "ActZoomDown",
    "ActZoomIn",
    "ActZoomLeft",
    "ActZoomOut",
    "ActZoomPageDown",
    "ActZoomPageUp",
    "ActZoomRight",
    "ActZoomSel",
    "ActZoomShiftLeft",
    "ActZoomShiftPageDown",
    "ActZoomShiftPageUp",
    "ActZoomShiftRight",
    "ActZoomUp",
    "All1",
    "ButAnalysis",
    "ButClose",
    "ButCopy",
    "ButCursorToVis",
    "ButCut",
    "ButDrawSpline",
    "ButEditAmpl",
    "ButFrameEdit",
    "ButMaximize",
    "ButOpen",
    "ButPaste",
    "ButPlay",
    "ButRecord",
    "ButRecordWin",
    "ButResetSpline",
    "ButRotate",
    "ButSave",
    "ButStandpointAF",
    "ButStandpointAT",
    "ButStandpointDIM",
    "ButStandpointFT",
    "ButStandpointIZO",
    "ButStandpointTRI",
    "ButTileHor",
    "ButTileVert",
    "ButTimeScale",
    "ButTorsion",
    "ButUndo",
    "ButVolume",
    "ButZoomAll",
    "ButZoomAllXY",
    "ButZoomIn",
    "ButZoomOut",
    "ButZoomSel",
    "Fromcursor1",
    "HELP_ToolButton",
    "ItemBookmarkDelete",
    "ItemBookmarkGoto",
    "ItemBookmarkNew",
    "ItemBookmarks",
    "ItemEdit",
    "ItemEditCopy",
    "ItemEditCut",
    "ItemEditDelete",
    "ItemEditPaste",
    "ItemEditSelectAll",
    "ItemEditSelectAllVertexs",
    "ItemEditUndo",
    "ItemFile",
    "ItemFileClose",
    "ItemFileExit",
    "ItemFileOpen",
    "ItemFileRecent1",
    "ItemFileRecent2",
    "ItemFileRecent3",
    "ItemFileRecent4",
    "ItemFileRecent5",
    "ItemFileRecent6",
    "ItemFileSave",
    "ItemFileSaveAs",
    "ItemFileSaveSel",
    "ItemHelp",
    "ItemLanguage",
    "ItemOptions",
    "ItemPlay",
    "ItemPlayAll",
    "ItemPlayFromCursor",
    "ItemPlayLooped",
    "ItemPlaySel",
    "ItemPlaySliding",
    "ItemPlaySlow",
    "ItemPlaySource",
    "ItemPlayVisible",
    "ItemRecord",
    "ItemView",
    "ItemViewAmplScale",
    "ItemViewAmplScaleLinear",
    "ItemViewAmplScaleSone",
    "ItemViewAmplScaledB",
    "ItemViewFreqScale",
    "ItemViewFreqScaleBark",
    "ItemViewFreqScalekHz",
    "ItemViewTimeAmpl",
    "ItemViewTimeAmplFreq",
    "ItemViewTimeFreq",
    "ItemVolume",
    "ItemWindow",
    "ItemWindowCascade",
    "ItemWindowMaximaze",
    "ItemWindowMinimize",
    "ItemWindowTile",
    "ItemWindowTile1",
    "Looped1",
    "Menu_FAQ",
    "Menu_Online",
    "NewRecordBlank1",
    "NewRecordBlank2",
    "PlayPopupMenu",
    "Selection1",
    "Sliding1",
    "Slow1",
    "Source1",
    "StartRecording1",
    "StopRecording1",
    "ToolButton_Show_Wizard",
    "Visible1",
    "Windows_8_Style",
};

// What the main window runs by name besides its commands.
constexpr std::string_view kExecutedByName[] = {"FrameEditorPlayImage", "UpdatePlayImage", "WMDrawClipboard"};

void check(std::string_view name)
{
    // An unknown name is reported, but the caller goes on with it, so where the assert is compiled
    // out the setters still store it.
    if (!IsMainWindowCommand(name))
        ReportUnknownCommand(name);
}

} // namespace

std::span<const std::string_view> MainWindowCommandNames() { return kCommandNames; }

bool IsMainWindowCommand(std::string_view name)
{
    return std::binary_search(std::begin(kCommandNames), std::end(kCommandNames), name);
}

void ReportUnknownCommand(std::string_view name)
{
    std::fprintf(stderr, "error: the main window has no command \"%.*s\"\n", int(name.size()), name.data());
    // With NDEBUG the assert is empty and only the message remains.
    assert(!"unknown command name");
}

IMainWindow& MainWindow()
{
    // Constructed on first use and shared by every caller while no window is installed.
    static PlainMainWindow plain;
    return installed ? *installed : plain;
}

// Returns the window installed before; passing nullptr brings back the plain window.
IMainWindow* SetMainWindow(IMainWindow* window) { return std::exchange(installed, window); }

bool PlainMainWindow::CommandEnabled(const std::string& name) const
{
    check(name);
    const auto it = enabled_.find(name);
    return it == enabled_.end() || it->second; // commands start enabled
}

bool PlainMainWindow::CommandChecked(const std::string& name) const
{
    check(name);
    const auto it = checked_.find(name);
    // A name never set reads as unchecked, and CommandTag reads it as tag 0.
    return it != checked_.end() && it->second;
}

int PlainMainWindow::CommandTag(const std::string& name) const
{
    check(name);
    const auto it = tags_.find(name);
    return it == tags_.end() ? 0 : it->second;
}

void PlainMainWindow::SetCommandEnabled(const std::string& name, bool enabled)
{
    check(name);
    enabled_[name] = enabled;
}

void PlainMainWindow::SetCommandChecked(const std::string& name, bool checked)
{
    check(name);
    checked_[name] = checked;
}

void PlainMainWindow::SetCommandTag(const std::string& name, int tag)
{
    check(name);
    tags_[name] = tag;
}

void PlainMainWindow::ExecuteCommand(const std::string& name)
{
    // The names in kExecutedByName skip the check; every name, known or not, is appended to
    // Executed.
    if (std::find(std::begin(kExecutedByName), std::end(kExecutedByName), name) == std::end(kExecutedByName))
        check(name);
    Executed.push_back(name);
}

std::uint8_t NextLockingChild(TWindowIndexSet& visited,
                              const std::function<bool(IDocumentWindow& child, SampleIndex& start)>& locks)
{
    IMainWindow& main = MainWindow();
    // Scanning at most kNoWindow children keeps every chosen index below kNoWindow, the value best
    // keeps when no child qualifies.
    const int count = std::min(main.ChildCount(), int(kNoWindow));
    int best = kNoWindow;
    SampleIndex bestStart = 0;
    for (int i = 0; i < count; ++i) {
        IDocumentWindow* child = main.Child(i);
        SampleIndex start = 0;
        // A child is skipped if its slot is null, it is already in visited, or locks rejects it;
        // locks fills start for each child it accepts.
        if (child == nullptr || visited.test(std::size_t(i)) || !locks(*child, start))
            continue;
        // Strict < keeps the lower index when starts are equal. Example: starts 300, 100, 100 pick
        // index 1.
        if (best == kNoWindow || start < bestStart) {
            best = i;
            bestStart = start;
        }
    }
    // Marking the choice makes the next call move on to the next-earliest child.
    visited.set(std::size_t(best));
    return std::uint8_t(best);
}

IDocumentWindow* PlainMainWindow::Child(int index) const
{
    // Any index outside 0 .. ChildCount() - 1, negatives included, gives nullptr rather than a
    // read past Children.
    return index >= 0 && index < ChildCount() ? Children[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace vx
