#include "shell/apply_language.h"

#include "shell/lng_strs.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMenu>

#include <iterator>

namespace vx {

namespace {

constexpr LngBinding kPlainTexts[] = {
    {"ItemLanguage", "Language"},
    {"ButDrawSpline", "DrawSplineHint"},
    {"ButFrameEdit", "FrameEditHint"},
    {"ButTimeScale", "ButtonTimeScaleHint"},
    {"ButRotate", "ButtonRotateHint"},
    {"ButStandpointAT", "ButtonStandpointAT"},
    {"ButStandpointFT", "ButtonStandpointFT"},
    {"ButStandpointAF", "ButtonStandpointAF"},
    {"ButStandpointIZO", "ButtonStandpointIZO"},
    {"ButStandpointDIM", "ButtonStandpointDIM"},
    {"ButStandpointTRI", "ButtonStandpointTRI"},
    {"ButTorsion", "ButTorsion"},
    {"ButRecordWin", "ButRecordWin"},
    {"ButRecord", "ButRecord"},
    {"ButEditAmpl", "EditAmplHint"},
};

constexpr LngBinding kTexts[] = {
    // File
    {"ItemFile", "File"}, {"ActFileOpen", "Open"}, {"ActFileClose", "Close"}, {"ActFileSave", "Save"},
    {"ActFileSaveAs", "SaveAs"}, {"ActFileSaveSel", "SaveSel"}, {"ActFileExit", "Exit"},
    // Edit
    {"ItemEdit", "Edit"}, {"ActEditUndo", "Undo"}, {"ActEditCopy", "Copy"}, {"ActEditCut", "Cut"},
    {"ActEditPaste", "Paste"}, {"ActEditDelete", "Delete"}, {"ActEditSelectAll", "SelectAll"},
    {"ActEditSelectAllVertexs", "SelectAllVertexs"},
    // Options and View
    {"ItemOptions", "Options"}, {"ItemView", "View"}, {"ItemViewAmplScale", "AmplScale"},
    {"ActViewAmplScaleLin", "AmplScaleLin"}, {"ActViewAmplScaleDB", "AmplScaleDB"},
    {"ActViewAmplScaleSone", "AmplScaleSone"}, {"ItemViewFreqScale", "FreqScale"},
    {"ActViewTimeAmpl", "TimeAmpl"}, {"ActViewTimeFreq", "TimeFreq"}, {"ActView3D", "3D"},
    // Window
    {"ItemWindow", "Window"}, {"ActWindowCascade", "Cascade"}, {"ActWindowTileVertical", "TileVert"},
    {"ActWindowTileHorizontal", "TileHor"}, {"ActWindowMinimizeAll", "Minimize"},
    {"ActWindowMaximize", "Maximize"},
    // Play
    {"ActPlay", "Play"}, {"ActPlayStop", "PlayStop"}, {"ItemPlayAll", "All"},
    {"ItemPlayFromCursor", "FromCursor"}, {"ItemPlaySel", "Selection"}, {"ItemPlaySource", "Source"},
    {"ItemPlayVisible", "Visible"}, {"ItemPlayLooped", "Looped"}, {"ItemPlaySlow", "Slow"},
    {"ItemPlaySliding", "Sliding"},
    // Work and zoom
    {"ActAnalysis", "Analysis"}, {"ActZoomIn", "ZoomIn"}, {"ActZoomOut", "ZoomOut"}, {"ActZoomSel", "ZoomSel"},
    {"ActZoomAll", "ZoomAll"}, {"ActZoomAllXY", "ZoomAllXY"}, {"ActZoomCursorToVis", "CursorToVis"},
    // Bookmarks
    {"ItemBookmarks", "Bookmarks"}, {"ActBookmarkNew", "BookmarkNew"}, {"ActBookmarkDelete", "BookmarkDelete"},
    {"ActBookmarkGoto", "BookmarkGoto"},
    // More
    {"ActResetSpline", "ResetSpline"}, {"ActViewFreqScaleKHz", "FreqScaleKHz"},
    {"ActViewFreqScaleBark", "FreqScaleBark"}, {"ActVolume", "Volume"},
    // The menu bar's Play menu
    {"ItemPlay", "ItemPlay"}, {"All1", "All"}, {"Fromcursor1", "FromCursor"}, {"Selection1", "Selection"},
    {"Source1", "Source"}, {"Visible1", "Visible"}, {"Looped1", "Looped"}, {"Slow1", "Slow"},
    {"Sliding1", "Sliding"},
    // Record
    {"ItemRecord", "ItemRecord"}, {"NewRecordBlank1", "ButRecordWin"}, {"NewRecordBlank2", "New"},
    {"StartRecording1", "ButRecord"}, {"StopRecording1", "ButRecordStop"},
    // Help and style
    {"ItemHelp", "Help"}, {"ActHelpAbout", "About"}, {"Menu_FAQ", "Context"},
    {"Windows_8_Style", "Windows 8 Style"},
};

// The hint shows as the tool tip and in the status bar.
void setHint(QObject* component, const QString& hint)
{
    if (auto* menu = qobject_cast<QMenu*>(component))
        component = menu->menuAction();
    if (auto* action = qobject_cast<QAction*>(component)) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    } else if (auto* widget = qobject_cast<QWidget*>(component)) {
        widget->setToolTip(hint);
        widget->setStatusTip(hint);
    }
}

void setCaption(QObject* component, const QString& caption)
{
    if (auto* menu = qobject_cast<QMenu*>(component))
        menu->setTitle(caption);
    else if (auto* action = qobject_cast<QAction*>(component))
        action->setText(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(component))
        button->setText(caption);
}

} // namespace

std::span<const LngBinding> ApplyLanguagePlainTexts()
{
    return kPlainTexts;
}

std::span<const LngBinding> ApplyLanguageTexts()
{
    return kTexts;
}

void SetLngText(QObject* component, const QString& key, const tLngStrs& texts)
{
    const bool relabelled = qobject_cast<QAction*>(component) || qobject_cast<QMenu*>(component) ||
                            qobject_cast<QCheckBox*>(component);
    if (!relabelled)
        return;
    if (const auto caption = texts.CaptionText(key))
        setCaption(component, *caption);
    if (const auto hint = texts.CaptionText(key + QStringLiteral("Hint")))
        setHint(component, *hint);
}

void ApplyLanguage(QObject* root, const tLngStrs& texts)
{
    // The Language menu's caption is the first entry; the others are tool-button hints.
    bool first = true;
    for (const LngBinding& b : kPlainTexts) {
        if (QObject* component = root->findChild<QObject*>(QString::fromLatin1(b.component))) {
            const QString text = texts.Values(QString::fromLatin1(b.key));
            if (first)
                setCaption(component, text);
            else
                setHint(component, text);
        }
        first = false;
    }
    for (const LngBinding& b : kTexts)
        if (QObject* component = root->findChild<QObject*>(QString::fromLatin1(b.component)))
            SetLngText(component, QString::fromLatin1(b.key), texts);
}

} // namespace vx
