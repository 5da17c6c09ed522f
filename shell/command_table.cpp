/*
 * Builds, on first use, one static table of rows that describe the main form's menus, menu items,
 * actions, shortcuts and toolbar buttons, and returns it as a read-only span. Each row names its
 * parent menu by that menu row's name string. It also carries starting state flags, an optional
 * image index, toolbar placement and a run handler that takes the form and the triggering QAction.
 * Handlers are captureless lambdas that forward to form members, so many rows share one handler
 * and are told apart by the action's object name or by the action itself. Play items in the menu
 * bar forward to actions of the play pop-up menu, which they look up by name through the form.
 */
#include "shell/command_table.h"

#include "shell/main_form.h"
#include "shell/settings.h"

#include <QAction>

#include <vector>

namespace vx {

namespace {

using F = TMain_Vexaphone_3D_Form;
using A = CommandKind;
using K = QKeyCombination;
// Short aliases keep each row's shortcut list readable. K(Ctrl, Qt::Key_O) builds one
// QKeyCombination. Joining modifiers with | yields a modifier set, so K(Ctrl | Shift, Qt::Key_A)
// is the single chord Ctrl+Shift+A given to ActZoomAllXY. A row's keys list may hold several
// chords: ActEditCopy takes both Ctrl+C and Ctrl+Insert, and ActAnalysis takes Return, F4 and F9.
// K(Qt::Key_T) with no modifier is a bare key, used by the view content rows.
constexpr auto Ctrl = Qt::ControlModifier;
// Modifiers are what separate rows that share a letter. Bare A toggles ActViewGainScale, Shift+A
// picks ActViewTimeAmpl, Ctrl+A runs ActEditSelectAll, Ctrl+Alt+A runs ActEditSelectAllVertexs and
// Ctrl+Shift+A runs ActZoomAllXY. Editing a modifier here or in one row can make two rows claim
// the same chord, so check the whole table when changing one.
constexpr auto Shift = Qt::ShiftModifier;
// Alt appears only in Ctrl+Alt+A and in the cursor rows. With the arrow keys it gives
// ActZoomAltLeft, ActZoomAltRight, ActZoomAltUp and ActZoomAltDown, and together with Shift it
// gives the two ActZoomAltShift rows.
constexpr auto Alt = Qt::AltModifier;

// Tick groups.
enum { kNoGroup, kViewContents, kAmplScales, kFreqScales, kViewPlanes, kPlayRanges };

} // namespace

// The File menu holds exactly six recent-file rows, ItemFileRecent1 through ItemFileRecent6. Each
// starts enabled but hidden, with an empty caption, and all share the recent handler; only the
// first also carries kGapBefore. If tRecentFiles::kCount changes, the build stops here until rows
// are added or removed to match, so the count and the table cannot drift apart silently.
static_assert(tRecentFiles::kCount == 6, "one row per recent file");

// Returns the whole table on every call. The first call builds it, as the language does once for a
// function-local static even if first calls race, and later calls reuse that storage, so every
// call sees the same rows in the same order. Parent rows come before their children. Each menu
// row, such as ItemViewAmplScale, precedes the items whose menu field names it, and it follows its
// own parent ItemView. The PlayPopupMenu row precedes its eight items.
std::span<const CommandRow> CommandTable()
{
    // Member handlers are named here, inside the main window's friend.
    auto cursor = [](F& f, QAction* a) { f.CursorExecute(a->objectName().toStdString()); };
    // Seven rows share zoom: ActZoomIn, ActZoomOut, ActZoomSel, ActZoomAll, ActZoomAllXY,
    // ActAmplZoomIn and ActAmplZoomOut. Like cursor above, which the twenty-four rows from
    // ActZoomLeft to ActZoomAltDown share, it passes the triggering action's objectName converted
    // to std::string. That string is therefore the only thing that tells ActZoomExecute or
    // CursorExecute which row fired. ActZoomCursorToVis sits among the cursor rows but has its own
    // no-argument handler instead.
    auto zoom = [](F& f, QAction* a) { f.ActZoomExecute(a->objectName().toStdString()); };
    // All six recent-file rows share this handler and each passes its own QAction.
    // ItemFileRecent1Click is called for every slot, not just the first, so the action it receives
    // is what tells the slots apart here.
    auto recent = [](F& f, QAction* item) { f.ItemFileRecent1Click(item); };
    // Used by Looped1, Slow1 and Sliding1 in the Play menu of the menu bar, each passing its own
    // item to MenuOptionClick. The pop-up menu's matching rows, ItemPlayLooped, ItemPlaySlow and
    // ItemPlaySliding, go to ItemPlayLoopedClick instead, so the two menus reach different form
    // members for the same three options.
    auto option = [](F& f, QAction* item) { f.MenuOptionClick(item); };
    // Shared by the pop-up's five range items, ItemPlayAll through ItemPlaySource, which form the
    // kPlayRanges tick group with ItemPlayAll starting checked and ItemPlaySource starting
    // disabled. The menu bar's Selection1, Visible1 and Source1 do not use it. Their lambdas call
    // ItemPlayAllClick with the pop-up action looked up through f.Action, so that member receives
    // a pop-up range action rather than the menu bar item. Fromcursor1 goes to Fromcursor1Click
    // instead.
    auto range = [](F& f, QAction* item) { f.ItemPlayAllClick(item); };
    // Shared by ActWindowCascade, ActWindowTileVertical and ActWindowMinimizeAll, which
    // ActWindowCascadeExecute receives as the action's object name string. ActWindowTileHorizontal
    // and ActWindowMaximize start checkable, call their own no-argument members and each own a
    // checkable toolbar button.
    auto arrange = [](F& f, QAction* a) { f.ActWindowCascadeExecute(a->objectName().toStdString()); };
// VX_RUN wraps a no-argument member in a captureless lambda that ignores the action, so
// VX_RUN(ActFileOpenExecute) calls f.ActFileOpenExecute(). Rows that need an argument spell the
// lambda out: ActFileSaveAs and ActFileSaveSel pass false and true to the same member. The macro
// is used only inside the initializer list and is undefined right after it, so the name does not
// leak past this function.
#define VX_RUN(member) [](F& f, QAction*) { f.member(); }

    // Rows use C++20 designated initializers, which must follow the members' declared order, so
    // moving a field within a row fails to compile. Omitted fields take their defaults, which is
    // how rows without kind, menu, tool or run are written. In each tick group exactly one row
    // starts kChecked: ActViewTimeFreq among the planes, ActViewAmplScaleDB among the amplitude
    // scales, ActViewGainScale among the view contents and ItemPlayAll among the play ranges.
    // ActViewFreqScaleKHz is the checked row among the frequency scales. Buttons that set bar = 2
    // number their slots from 10 again, apart from rows that set no bar.
    static const std::vector<CommandRow> rows = {
        // ---- File ----
        {.kind = A::Menu, .name = "ItemFile", .caption = "File", .key = "File"},
        {.name = "ActFileOpen", .caption = "Open...", .key = "Open", .keys = {K(Ctrl, Qt::Key_O)}, .image = 0,
         .menu = "ItemFile", .item = "ItemFileOpen", .tool = {.button = "ButOpen", .slot = 10},
         .run = VX_RUN(ActFileOpenExecute)},
        {.kind = A::Item, .name = "NewRecordBlank2", .caption = "New Record Blank", .key = "New", .menu = "ItemFile",
         .itemKey = K(Ctrl, Qt::Key_N), .run = VX_RUN(ButRecordWinClick)},
        {.name = "ActFileSave", .caption = "Save", .key = "Save", .keys = {K(Ctrl, Qt::Key_S)}, .state = kDisabled,
         .image = 1, .menu = "ItemFile", .item = "ItemFileSave", .tool = {.button = "ButSave", .slot = 20},
         .run = VX_RUN(ActFileSaveExecute)},
        {.name = "ActFileSaveAs", .caption = "Save As...", .key = "SaveAs", .state = kDisabled, .menu = "ItemFile",
         .item = "ItemFileSaveAs", .run = [](F& f, QAction*) { f.ActFileSaveAsExecute(false); }},
        {.name = "ActFileSaveSel", .caption = "Save selection...", .key = "SaveSel", .state = kDisabled,
         .menu = "ItemFile", .item = "ItemFileSaveSel", .run = [](F& f, QAction*) { f.ActFileSaveAsExecute(true); }},
        {.name = "ActFileClose", .caption = "Close", .key = "Close", .keys = {K(Ctrl, Qt::Key_W)}, .state = kDisabled,
         .image = 2, .menu = "ItemFile", .item = "ItemFileClose",
         .tool = {.button = "ButClose", .slot = 40, .gapBefore = true}, .run = VX_RUN(ActFileCloseExecute)},
        {.kind = A::Item, .name = "ItemFileRecent1", .caption = "", .state = kEnabled | kHidden | kGapBefore,
         .menu = "ItemFile", .run = recent},
        {.kind = A::Item, .name = "ItemFileRecent2", .caption = "", .state = kEnabled | kHidden, .menu = "ItemFile",
         .run = recent},
        {.kind = A::Item, .name = "ItemFileRecent3", .caption = "", .state = kEnabled | kHidden, .menu = "ItemFile",
         .run = recent},
        {.kind = A::Item, .name = "ItemFileRecent4", .caption = "", .state = kEnabled | kHidden, .menu = "ItemFile",
         .run = recent},
        {.kind = A::Item, .name = "ItemFileRecent5", .caption = "", .state = kEnabled | kHidden, .menu = "ItemFile",
         .run = recent},
        {.kind = A::Item, .name = "ItemFileRecent6", .caption = "", .state = kEnabled | kHidden, .menu = "ItemFile",
         .run = recent},
        {.name = "ActFileExit", .caption = "Exit", .key = "Exit", .state = kEnabled | kGapBefore, .menu = "ItemFile",
         .item = "ItemFileExit", .run = [](F& f, QAction*) { f.close(); }},

        // ---- Edit ----
        {.kind = A::Menu, .name = "ItemEdit", .caption = "Edit", .key = "Edit"},
        {.name = "ActEditUndo", .caption = "Undo", .key = "Undo", .keys = {K(Ctrl, Qt::Key_Z)}, .state = kDisabled,
         .image = 6, .menu = "ItemEdit", .item = "ItemEditUndo",
         .tool = {.button = "ButUndo", .slot = 80, .gapBefore = true}, .run = VX_RUN(ActEditUndoExecute)},
        {.name = "ActEditDelete", .caption = "Delete", .key = "Delete",
         .keys = {K(Qt::Key_Delete), K(Ctrl, Qt::Key_Delete)}, .state = kDisabled | kGapBefore, .menu = "ItemEdit",
         .item = "ItemEditDelete", .run = VX_RUN(ActEditDeleteExecute)},
        {.name = "ActEditCopy", .caption = "Copy", .key = "Copy", .keys = {K(Ctrl, Qt::Key_C), K(Ctrl, Qt::Key_Insert)},
         .state = kDisabled, .image = 4, .menu = "ItemEdit", .item = "ItemEditCopy",
         .tool = {.button = "ButCopy", .slot = 60}, .run = VX_RUN(ActEditCopyExecute)},
        {.name = "ActEditCut", .caption = "Cut", .key = "Cut", .keys = {K(Ctrl, Qt::Key_X), K(Shift, Qt::Key_Delete)},
         .state = kDisabled, .image = 3, .menu = "ItemEdit", .item = "ItemEditCut",
         .tool = {.button = "ButCut", .slot = 50, .gapBefore = true}, .run = VX_RUN(ActEditCutExecute)},
        {.name = "ActEditPaste", .caption = "Paste", .key = "Paste",
         .keys = {K(Ctrl, Qt::Key_V), K(Shift, Qt::Key_Insert)}, .state = kDisabled, .image = 5, .menu = "ItemEdit",
         .item = "ItemEditPaste", .tool = {.button = "ButPaste", .slot = 70}, .run = VX_RUN(ActEditPasteExecute)},
        {.name = "ActEditSelectAll", .caption = "Select all", .key = "SelectAll", .keys = {K(Ctrl, Qt::Key_A)},
         .state = kDisabled, .menu = "ItemEdit", .item = "ItemEditSelectAll", .run = VX_RUN(ActEditSelectAllExecute)},
        {.name = "ActEditSelectAllVertexs", .caption = "Select all vertices", .key = "SelectAllVertexs",
         .keys = {K(Ctrl | Alt, Qt::Key_A)}, .state = kDisabled, .menu = "ItemEdit", .item = "ItemEditSelectAllVertexs",
         .run = VX_RUN(ActEditSelectAllVertexsExecute)},

        // ---- View: planes, amplitude and frequency scales ----
        {.kind = A::Menu, .name = "ItemView", .caption = "View", .key = "View"},
        {.name = "ActViewTimeAmpl", .caption = "Time - amplitude", .key = "TimeAmpl", .keys = {K(Shift, Qt::Key_A)},
         .state = kCheckable, .menu = "ItemView", .item = "ItemViewTimeAmpl", .group = kViewPlanes,
         .run = [](F& f, QAction*) { f.ViewPlaneExecute(12); }},
        {.name = "ActViewTimeFreq", .caption = "Time - frequency", .key = "TimeFreq", .keys = {K(Shift, Qt::Key_F)},
         .state = kChecked, .menu = "ItemView", .item = "ItemViewTimeFreq", .group = kViewPlanes,
         .run = [](F& f, QAction*) { f.ViewPlaneExecute(11); }},
        {.name = "ActView3D", .caption = "3D", .key = "3D", .keys = {K(Shift, Qt::Key_3)}, .state = kCheckable,
         .menu = "ItemView", .item = "ItemViewTimeAmplFreq", .group = kViewPlanes,
         .run = [](F& f, QAction*) { f.ViewPlaneExecute(13); }},
        {.kind = A::Menu, .name = "ItemViewAmplScale", .caption = "Ampl scale", .key = "AmplScale",
         .state = kDisabled | kGapBefore, .menu = "ItemView"},
        {.name = "ActViewAmplScaleLin", .caption = "Linear", .key = "AmplScaleLin", .keys = {K(Shift, Qt::Key_L)},
         .state = kEnabled | kCheckable, .menu = "ItemViewAmplScale", .item = "ItemViewAmplScaleLinear",
         .group = kAmplScales, .run = [](F& f, QAction* a) { f.ViewScaleExecute(a, 6); }},
        {.name = "ActViewAmplScaleDB", .caption = "dB", .key = "AmplScaleDB", .keys = {K(Shift, Qt::Key_D)},
         .state = kEnabled | kChecked, .menu = "ItemViewAmplScale", .item = "ItemViewAmplScaledB",
         .group = kAmplScales, .run = [](F& f, QAction* a) { f.ViewScaleExecute(a, 7); }},
        {.name = "ActViewAmplScaleSone", .caption = "Sone", .key = "AmplScaleSone", .keys = {K(Shift, Qt::Key_S)},
         .state = kEnabled | kCheckable, .menu = "ItemViewAmplScale", .item = "ItemViewAmplScaleSone",
         .group = kAmplScales, .run = [](F& f, QAction* a) { f.ViewScaleExecute(a, 8); }},
        {.kind = A::Menu, .name = "ItemViewFreqScale", .caption = "Freq scale", .key = "FreqScale",
         .state = kDisabled, .menu = "ItemView"},
        {.name = "ActViewFreqScaleKHz", .caption = "kHz", .key = "FreqScaleKHz", .keys = {K(Shift, Qt::Key_K)},
         .state = kEnabled | kChecked, .menu = "ItemViewFreqScale", .item = "ItemViewFreqScalekHz",
         .group = kFreqScales, .run = [](F& f, QAction* a) { f.ViewScaleExecute(a, 9); }},
        {.name = "ActViewFreqScaleBark", .caption = "Bark", .key = "FreqScaleBark", .keys = {K(Shift, Qt::Key_B)},
         .state = kEnabled | kCheckable, .menu = "ItemViewFreqScale", .item = "ItemViewFreqScaleBark",
         .group = kFreqScales, .run = [](F& f, QAction* a) { f.ViewScaleExecute(a, 10); }},

        // ---- View contents of the spectrum window (no menu) ----
        {.name = "ActViewTimeScale", .caption = "Time scale", .keys = {K(Qt::Key_T)}, .state = kCheckable,
         .group = kViewContents, .run = [](F& f, QAction* a) { f.ViewContentExecute(a, 0); }},
        {.name = "ActViewPitchScale", .caption = "Pitch scale", .keys = {K(Qt::Key_F)}, .state = kCheckable,
         .group = kViewContents, .run = [](F& f, QAction* a) { f.ViewContentExecute(a, 1); }},
        {.name = "ActViewGainScale", .caption = "Gain scale", .keys = {K(Qt::Key_A)}, .state = kChecked,
         .group = kViewContents, .run = [](F& f, QAction* a) { f.ViewContentExecute(a, 2); }},
        {.name = "ActViewSpectrogram", .caption = "Spectrogram", .keys = {K(Qt::Key_S)}, .state = kCheckable,
         .group = kViewContents, .run = [](F& f, QAction* a) { f.ViewContentExecute(a, 3); }},
        {.name = "ActViewNoisePart", .caption = "Noise part", .keys = {K(Qt::Key_N)}, .state = kCheckable,
         .group = kViewContents, .run = [](F& f, QAction* a) { f.ViewContentExecute(a, 4); }},
        {.name = "ActViewHarmonicPart", .caption = "Harmonic part", .keys = {K(Qt::Key_H)}, .state = kCheckable,
         .group = kViewContents, .run = [](F& f, QAction* a) { f.ViewContentExecute(a, 5); }},

        // ---- Frame editor tabs (no menu) ----
        {.name = "ActViewLeftMatching", .caption = "Matching to the left", .keys = {K(Qt::Key_L)}, .state = kDisabled},
        {.name = "ActViewMorphing", .caption = "Morphing", .keys = {K(Qt::Key_M)}, .state = kDisabled},
        {.name = "ActViewLastHarmonicPart", .caption = "Harmonic part of the last frame", .keys = {K(Ctrl, Qt::Key_H)},
         .state = kDisabled},
        {.name = "ActViewLastNoisePart", .caption = "Noise part of the last frame", .keys = {K(Ctrl, Qt::Key_N)},
         .state = kDisabled},
        {.name = "ActViewRightMatching", .caption = "Matching to the right", .keys = {K(Qt::Key_R)},
         .state = kDisabled},

        // ---- Record ----
        {.kind = A::Menu, .name = "ItemRecord", .caption = "&Record", .key = "ItemRecord"},
        {.kind = A::Item, .name = "NewRecordBlank1", .caption = "New Record Blank", .key = "ButRecordWin",
         .menu = "ItemRecord", .itemKey = K(Ctrl, Qt::Key_R), .run = VX_RUN(ButRecordWinClick)},
        {.kind = A::Item, .name = "StartRecording1", .caption = "Start Recording", .key = "ButRecord",
         .state = kDisabled, .menu = "ItemRecord", .run = VX_RUN(ButRecordClick)},
        {.kind = A::Item, .name = "StopRecording1", .caption = "Stop Recording", .key = "ButRecordStop",
         .state = kDisabled, .menu = "ItemRecord", .run = VX_RUN(ButRecordClick)},

        // ---- Options ----
        {.kind = A::Menu, .name = "ItemOptions", .caption = "&Options", .key = "Options"},
        {.kind = A::Menu, .name = "ItemLanguage", .caption = "Language", .key = "Language",
         .state = kEnabled | kPlainCaption, .menu = "ItemOptions"},
        {.name = "ActVolume", .caption = "Volume", .key = "Volume", .keys = {K(Qt::Key_V)}, .image = 16,
         .menu = "ItemOptions", .item = "ItemVolume", .itemKey = K(Ctrl, Qt::Key_V),
         .tool = {.button = "ButVolume", .slot = 280, .gapBefore = true}, .run = VX_RUN(ActVolumeExecute)},
        {.kind = A::Item, .name = "Windows_8_Style", .caption = "Windows 8 STYLE", .key = "Windows 8 Style",
         .state = kChecked, .menu = "ItemOptions"},

        // ---- Play (the menu bar's mirror of the play pop-up menu) ----
        {.kind = A::Menu, .name = "ItemPlay", .caption = "Play", .key = "ItemPlay"},
        // Until the first Play or Stop the item is itself; then it stands for one of them.
        {.kind = A::Item, .name = "All1", .caption = "All", .key = "All", .state = kDisabled, .menu = "ItemPlay",
         .run = [](F& f, QAction* item) {
             // LinkedAction is asked about this item. When it tests false, All1 forwards to the
             // pop-up's ItemPlayAll, just as Selection1 and Visible1 forward to their pop-up
             // actions. When it tests true, this lambda makes no call of its own. Unlike Source1,
             // which first checks that ItemPlaySource is enabled, All1 forwards without checking
             // whether the pop-up action is enabled.
             if (!LinkedAction(item))
                 f.ItemPlayAllClick(f.Action("ItemPlayAll"));
         }},
        {.kind = A::Item, .name = "Selection1", .caption = "Selection", .key = "Selection", .state = kDisabled,
         .menu = "ItemPlay", .run = [](F& f, QAction*) { f.ItemPlayAllClick(f.Action("ItemPlaySel")); }},
        {.kind = A::Item, .name = "Visible1", .caption = "Visible", .key = "Visible", .state = kDisabled,
         .menu = "ItemPlay", .run = [](F& f, QAction*) { f.ItemPlayAllClick(f.Action("ItemPlayVisible")); }},
        {.kind = A::Item, .name = "Fromcursor1", .caption = "From cursor", .key = "FromCursor", .state = kDisabled,
         .menu = "ItemPlay", .run = VX_RUN(Fromcursor1Click)},
        {.kind = A::Item, .name = "Source1", .caption = "Source", .key = "Source", .state = kDisabled,
         .menu = "ItemPlay", .run = [](F& f, QAction*) {
             // The analysed source range exists only for a spectrum window.
             if (f.Action("ItemPlaySource")->isEnabled())
                 f.ItemPlayAllClick(f.Action("ItemPlaySource"));
         }},
        {.kind = A::Item, .name = "Looped1", .caption = "Looped", .key = "Looped", .state = kCheckable | kGapBefore,
         .menu = "ItemPlay", .run = option},
        {.kind = A::Item, .name = "Slow1", .caption = "Slow", .key = "Slow", .state = kCheckable, .menu = "ItemPlay",
         .run = option},
        {.kind = A::Item, .name = "Sliding1", .caption = "Sliding", .key = "Sliding", .state = kCheckable,
         .menu = "ItemPlay", .run = option},

        // ---- Bookmarks ----
        {.kind = A::Menu, .name = "ItemBookmarks", .caption = "Bookmark", .key = "Bookmarks"},
        {.name = "ActBookmarkNew", .caption = "New bookmark...", .key = "BookmarkNew", .keys = {K(Ctrl, Qt::Key_M)},
         .state = kEnabled | kHeld, .menu = "ItemBookmarks", .item = "ItemBookmarkNew",
         .run = VX_RUN(ActBookmarkNewExecute)},
        {.name = "ActBookmarkDelete", .caption = "Delete bookmark...", .key = "BookmarkDelete",
         .keys = {K(Ctrl, Qt::Key_D)}, .state = kEnabled | kHeld, .menu = "ItemBookmarks", .item = "ItemBookmarkDelete",
         .run = VX_RUN(ActBookmarkDeleteExecute)},
        {.name = "ActBookmarkGoto", .caption = "Go to bookmark...", .key = "BookmarkGoto", .keys = {K(Ctrl, Qt::Key_G)},
         .state = kEnabled | kHeld, .menu = "ItemBookmarks", .item = "ItemBookmarkGoto",
         .run = VX_RUN(ActBookmarkGotoExecute)},

        // ---- Window ----
        {.kind = A::Menu, .name = "ItemWindow", .caption = "Window", .key = "Window"},
        {.name = "ActWindowCascade", .caption = "Cascade", .key = "Cascade", .state = kDisabled, .image = 20,
         .menu = "ItemWindow", .item = "ItemWindowCascade", .run = arrange},
        {.name = "ActWindowTileHorizontal", .caption = "Tile horizontally", .key = "TileHor", .state = kCheckable,
         .image = 18, .menu = "ItemWindow", .item = "ItemWindowTile",
         .tool = {.button = "ButTileHor", .slot = 310, .checkable = true, .tag = -1},
         .run = VX_RUN(ActWindowTileHorizontalExecute)},
        {.name = "ActWindowTileVertical", .caption = "Tile vertically", .key = "TileVert", .state = kDisabled,
         .image = 19, .menu = "ItemWindow", .item = "ItemWindowTile1", .tool = {.button = "ButTileVert", .slot = 320},
         .run = arrange},
        {.name = "ActWindowMinimizeAll", .caption = "Minimize all", .key = "Minimize", .state = kDisabled,
         .menu = "ItemWindow", .item = "ItemWindowMinimize", .run = arrange},
        {.name = "ActWindowMaximize", .caption = "Maximize", .key = "Maximize", .state = kCheckable, .image = 17,
         .menu = "ItemWindow", .item = "ItemWindowMaximaze",
         .tool = {.button = "ButMaximize", .slot = 300, .gapBefore = true, .checkable = true},
         .run = VX_RUN(ActWindowMaximizeExecute)},

        // ---- Help ----
        {.kind = A::Menu, .name = "ItemHelp", .caption = "&Help", .key = "Help"},
        {.kind = A::Item, .name = "Menu_FAQ", .caption = "Help", .key = "Context", .menu = "ItemHelp",
         .run = VX_RUN(OpenHelp)},
        {.kind = A::Item, .name = "Menu_Online", .caption = "Vexaphone 3D Online", .state = kEnabled | kGapBefore,
         .menu = "ItemHelp", .run = VX_RUN(OpenWebSite)},
        {.name = "ActHelpAbout", .caption = "About", .key = "About"},

        // ---- The play pop-up menu of the Play button ----
        {.kind = A::Popup, .name = "PlayPopupMenu"},
        {.kind = A::Item, .name = "ItemPlayAll", .caption = "All", .key = "All", .state = kEnabled | kChecked,
         .menu = "PlayPopupMenu", .group = kPlayRanges, .run = range},
        {.kind = A::Item, .name = "ItemPlaySel", .caption = "Selection", .key = "Selection",
         .state = kEnabled | kCheckable, .menu = "PlayPopupMenu", .group = kPlayRanges, .run = range},
        {.kind = A::Item, .name = "ItemPlayVisible", .caption = "Visible", .key = "Visible",
         .state = kEnabled | kCheckable, .menu = "PlayPopupMenu", .group = kPlayRanges, .run = range},
        {.kind = A::Item, .name = "ItemPlayFromCursor", .caption = "From cursor", .key = "FromCursor",
         .state = kEnabled | kCheckable, .menu = "PlayPopupMenu", .group = kPlayRanges, .run = range},
        {.kind = A::Item, .name = "ItemPlaySource", .caption = "Source", .key = "Source", .state = kCheckable,
         .menu = "PlayPopupMenu", .group = kPlayRanges, .run = range},
        {.kind = A::Item, .name = "ItemPlayLooped", .caption = "Looped", .key = "Looped",
         .state = kEnabled | kCheckable | kGapBefore, .menu = "PlayPopupMenu",
         .run = [](F& f, QAction* item) { f.ItemPlayLoopedClick(item); }},
        {.kind = A::Item, .name = "ItemPlaySlow", .caption = "Slow", .key = "Slow", .state = kCheckable,
         .menu = "PlayPopupMenu", .run = [](F& f, QAction* item) { f.ItemPlayLoopedClick(item); }},
        {.kind = A::Item, .name = "ItemPlaySliding", .caption = "Sliding", .key = "Sliding",
         .state = kEnabled | kCheckable, .menu = "PlayPopupMenu",
         .run = [](F& f, QAction* item) { f.ItemPlayLoopedClick(item); }},

        // ---- Work ----
        {.name = "ActAnalysis", .caption = "Analysis", .key = "Analysis",
         .keys = {K(Qt::Key_Return), K(Qt::Key_F4), K(Qt::Key_F9)}, .state = kDisabled, .image = 13,
         .tool = {.button = "ButAnalysis", .slot = 200, .gapBefore = true}, .run = VX_RUN(ActAnalysisExecute)},
        {.name = "ActFrameEdit", .caption = "Frame edit", .state = kDisabled, .image = 15,
         .tool = {.button = "ButFrameEdit", .slot = 250, .hintKey = "FrameEditHint"},
         .run = VX_RUN(ActFrameEditExecute)},
        {.name = "ActResetSpline", .caption = "Reset spline", .key = "ResetSpline", .keys = {K(Ctrl, Qt::Key_R)},
         .state = kDisabled, .image = 14, .tool = {.button = "ButResetSpline", .slot = 240},
         .run = VX_RUN(ActResetSplineExecute)},

        // ---- Zoom ----
        {.name = "ActZoomIn", .caption = "Zoom in", .key = "ZoomIn", .keys = {K(Ctrl, Qt::Key_Right)},
         .state = kDisabled, .image = 7, .tool = {.button = "ButZoomIn", .slot = 100, .gapBefore = true}, .run = zoom},
        {.name = "ActZoomOut", .caption = "Zoom out", .key = "ZoomOut", .keys = {K(Ctrl, Qt::Key_Left)},
         .state = kDisabled, .image = 8, .tool = {.button = "ButZoomOut", .slot = 110}, .run = zoom},
        {.name = "ActZoomSel", .caption = "Zoom to selection", .key = "ZoomSel", .state = kDisabled, .image = 9,
         .tool = {.button = "ButZoomSel", .slot = 120}, .run = zoom},
        {.name = "ActZoomAll", .caption = "Zoom all", .key = "ZoomAll", .state = kDisabled, .image = 10,
         .tool = {.button = "ButZoomAll", .slot = 130}, .run = zoom},
        {.name = "ActZoomAllXY", .caption = "Zoom all X and Y", .key = "ZoomAllXY", .keys = {K(Ctrl | Shift, Qt::Key_A)},
         .state = kDisabled, .image = 11, .tool = {.button = "ButZoomAllXY", .slot = 140}, .run = zoom},
        {.name = "ActAmplZoomIn", .caption = "Amplitude zoom in", .keys = {K(Ctrl, Qt::Key_Down)}, .run = zoom},
        {.name = "ActAmplZoomOut", .caption = "Amplitude zoom out", .keys = {K(Ctrl, Qt::Key_Up)}, .run = zoom},

        // ---- Cursor ----
        {.name = "ActZoomLeft", .caption = "ZoomLeft", .keys = {K(Qt::Key_Left)}, .state = kDisabled, .run = cursor},
        {.name = "ActZoomRight", .caption = "ZoomRight", .keys = {K(Qt::Key_Right)}, .state = kDisabled, .run = cursor},
        {.name = "ActZoomShiftLeft", .caption = "ZoomShiftLeft", .keys = {K(Shift, Qt::Key_Left)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomShiftRight", .caption = "ZoomShiftRight", .keys = {K(Shift, Qt::Key_Right)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomAltLeft", .caption = "ZoomAltLeft", .keys = {K(Alt, Qt::Key_Left)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomAltRight", .caption = "ZoomAltRight", .keys = {K(Alt, Qt::Key_Right)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomAltShiftLeft", .caption = "ZoomAltShiftLeft", .keys = {K(Alt | Shift, Qt::Key_Left)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomAltShiftRight", .caption = "ZoomAltShiftRight", .keys = {K(Alt | Shift, Qt::Key_Right)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomPageUp", .caption = "ZoomPageUp", .keys = {K(Qt::Key_PageUp)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomPageDown", .caption = "ZoomPageDown", .keys = {K(Qt::Key_PageDown)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomShiftPageUp", .caption = "ZoomShiftPageUp", .keys = {K(Shift, Qt::Key_PageUp)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomShiftPageDown", .caption = "ZoomShiftPageDown", .keys = {K(Shift, Qt::Key_PageDown)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomCtrlPageUp", .caption = "ZoomCtrlPageUp", .keys = {K(Ctrl, Qt::Key_PageUp)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomCtrlPageDown", .caption = "ZoomCtrlPageDown", .keys = {K(Ctrl, Qt::Key_PageDown)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomCtrlHome", .caption = "ZoomCtrlHome", .keys = {K(Ctrl, Qt::Key_Home)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomCtrlEnd", .caption = "ZoomCtrlEnd", .keys = {K(Ctrl, Qt::Key_End)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomCtrlShiftPageUp", .caption = "ZoomCtrlShiftPageUp", .keys = {K(Ctrl | Shift, Qt::Key_PageUp)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomCtrlShiftPageDown", .caption = "ZoomCtrlShiftPageDown",
         .keys = {K(Ctrl | Shift, Qt::Key_PageDown)}, .state = kDisabled, .run = cursor},
        {.name = "ActZoomCtrlShiftHome", .caption = "ZoomCtrlShiftHome", .keys = {K(Ctrl | Shift, Qt::Key_Home)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomCtrlShiftEnd", .caption = "ZoomCtrlShiftEnd", .keys = {K(Ctrl | Shift, Qt::Key_End)},
         .state = kDisabled, .run = cursor},
        {.name = "ActZoomUp", .caption = "ZoomUp", .keys = {K(Qt::Key_Up)}, .state = kDisabled, .run = cursor},
        {.name = "ActZoomDown", .caption = "ZoomDown", .keys = {K(Qt::Key_Down)}, .state = kDisabled, .run = cursor},
        {.name = "ActZoomAltUp", .caption = "ZoomAltUp", .keys = {K(Alt, Qt::Key_Up)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomAltDown", .caption = "ZoomAltDown", .keys = {K(Alt, Qt::Key_Down)}, .state = kDisabled,
         .run = cursor},
        {.name = "ActZoomCursorToVis", .caption = "Cursor to visible", .key = "CursorToVis",
         .keys = {K(Qt::Key_Backspace)}, .state = kDisabled, .image = 12,
         .tool = {.button = "ButCursorToVis", .slot = 150}, .run = VX_RUN(ActZoomCursorToVisExecute)},

        // ---- Play and Stop ----
        {.name = "ActPlay", .caption = "Play", .key = "Play", .state = kDisabled, .image = kPlayImageBase,
         .tool = {.button = "ButPlay", .slot = 290}, .tag = kPlayImageBase, .run = VX_RUN(ActPlayExecute)},
        {.name = "ActPlayStop", .caption = "Stop", .key = "PlayStop", .keys = {K(Shift, Qt::Key_P)},
         .image = kPlayStopImage, .run = VX_RUN(ActPlayStopExecute)},

        // ---- Tool buttons with no action ----
        {.kind = A::Button, .name = "ToolButton_Show_Wizard", .image = kWizardImage,
         .tool = {.button = "ToolButton_Show_Wizard", .slot = 30, .hint = " WIZARD "}},
        {.kind = A::Button, .name = "ButRotate", .state = kDisabled, .image = kRotateImage,
         .tool = {.button = "ButRotate", .slot = 160, .checkable = true, .hintKey = "ButtonRotateHint"}},
        {.kind = A::Button, .name = "ButTimeScale", .state = kDisabled, .image = kTimeScaleImage,
         .tool = {.button = "ButTimeScale", .slot = 210, .hintKey = "ButtonTimeScaleHint"}},
        {.kind = A::Button, .name = "ButEditAmpl", .state = kDisabled, .image = kEditAmplImage,
         .tool = {.button = "ButEditAmpl", .slot = 220, .checkable = true, .hintKey = "EditAmplHint"}},
        {.kind = A::Button, .name = "ButDrawSpline", .state = kDisabled, .image = kDrawSplineImage,
         .tool = {.button = "ButDrawSpline", .slot = 230, .checkable = true, .hintKey = "DrawSplineHint"}},
        {.kind = A::Button, .name = "HELP_ToolButton", .image = kHelpImage,
         .tool = {.button = "HELP_ToolButton", .slot = 330, .gapBefore = true, .hint = "HELP & MANUAL"}},
        {.kind = A::Button, .name = "ButRecordWin", .image = kRecordWinImage,
         .tool = {.button = "ButRecordWin", .bar = 2, .slot = 10, .hintKey = "ButRecordWin"},
         .run = VX_RUN(ButRecordWinClick)},
        {.kind = A::Button, .name = "ButRecord", .state = kDisabled, .image = kRecordImage,
         .tool = {.button = "ButRecord", .bar = 2, .slot = 20, .checkable = true, .hintKey = "ButRecord"},
         .run = VX_RUN(ButRecordClick)},
        {.kind = A::Button, .name = "ButStandpointAT", .state = kDisabled, .image = kStandpointImage,
         .tool = {.button = "ButStandpointAT", .bar = 2, .slot = 30, .gapBefore = true, .checkable = true, .tag = 1,
                  .hintKey = "ButtonStandpointAT"}},
        {.kind = A::Button, .name = "ButStandpointFT", .state = kDisabled, .image = kStandpointImage + 1,
         .tool = {.button = "ButStandpointFT", .bar = 2, .slot = 40, .checkable = true, .tag = 2,
                  .hintKey = "ButtonStandpointFT"}},
        {.kind = A::Button, .name = "ButStandpointAF", .state = kDisabled, .image = kStandpointImage + 2,
         .tool = {.button = "ButStandpointAF", .bar = 2, .slot = 50, .checkable = true, .tag = 3,
                  .hintKey = "ButtonStandpointAF"}},
        {.kind = A::Button, .name = "ButStandpointIZO", .state = kDisabled, .image = kStandpointImage + 3,
         .tool = {.button = "ButStandpointIZO", .bar = 2, .slot = 60, .gapBefore = true, .checkable = true, .tag = 4,
                  .hintKey = "ButtonStandpointIZO"}},
        {.kind = A::Button, .name = "ButStandpointDIM", .state = kDisabled, .image = kStandpointImage + 4,
         .tool = {.button = "ButStandpointDIM", .bar = 2, .slot = 70, .checkable = true, .tag = 5,
                  .hintKey = "ButtonStandpointDIM"}},
        {.kind = A::Button, .name = "ButStandpointTRI", .state = kDisabled, .image = kStandpointImage + 5,
         .tool = {.button = "ButStandpointTRI", .bar = 2, .slot = 80, .checkable = true, .tag = 6,
                  .hintKey = "ButtonStandpointTRI"}},
        {.kind = A::Button, .name = "ButTorsion", .state = kDisabled, .image = kTorsionImage,
         .tool = {.button = "ButTorsion", .bar = 2, .slot = 90, .gapBefore = true, .checkable = true,
                  .hintKey = "ButTorsion"}},
    };
#undef VX_RUN
    // The const vector converts to a std::span<const CommandRow> over its own storage, covering
    // every row in table order without copying. Because rows is a function-local static, that
    // storage lasts until program exit. Callers get read-only rows, so a starting state, shortcut
    // or handler is changed by editing the table above, not the returned rows.
    return rows;
}

} // namespace vx
