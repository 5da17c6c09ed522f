// The main window's command surface as designed: actions with their keys and first states, the
// menu bar, the two tool bars and the play pop-up menu. Names are the object names.

#include "shell/main_form.h"

#include "editor/child_form.h"
#include "platform/mdi.h"
#include "shell/command_items.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace vx {

namespace {

using K = QKeyCombination;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;

// Our own small pictures: a symbol or a few letters on a tile.
QIcon glyphIcon(const QString& text, QColor color)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(text.size() > 2 ? 9 : text.size() > 1 ? 11 : 15);
    p.setFont(f);
    p.setPen(color);
    p.drawText(pm.rect(), Qt::AlignCenter, text);
    return QIcon(pm);
}

// Copy: two sheets; paste: a sheet on a board.
QIcon sheetsIcon(bool board)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(20, 20, 120));
    if (board) {
        p.setBrush(QColor(190, 150, 90));
        p.drawRect(4, 3, 14, 18);
    } else {
        p.setBrush(Qt::white);
        p.drawRect(4, 3, 11, 14);
    }
    p.setBrush(Qt::white);
    p.drawRect(9, 8, 11, 14);
    return QIcon(pm);
}

// The play pictures: a triangle with the range's letter beside it.
QIcon playIcon(const QString& letter, bool stop = false)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (stop) {
        p.fillRect(QRect(5, 5, 14, 14), QColor(180, 30, 30));
        return QIcon(pm);
    }
    QPainterPath tri;
    tri.moveTo(3, 4);
    tri.lineTo(15, 12);
    tri.lineTo(3, 20);
    tri.closeSubpath();
    p.fillPath(tri, QColor(20, 130, 40));
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QColor(20, 20, 120));
    p.drawText(QRect(12, 10, 12, 14), Qt::AlignCenter, letter);
    return QIcon(pm);
}

} // namespace

QAction* TMain_Vexaphone_3D_Form::newAction(const char* name, const QString& caption, QList<QKeyCombination> keys,
                                            bool enabled, int image)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    SetShortCuts(a, keys);
    if (image >= 0 && images_.count(image))
        a->setIcon(images_[image]);
    a->setProperty("ImageIndex", image);
    actionList_.append(a);
    commands_[name] = a;
    return a;
}

QAction* TMain_Vexaphone_3D_Form::newItem(QMenu* menu, const char* name, QAction* action, const QString& caption)
{
    auto* item = new QAction(caption, menu);
    item->setObjectName(QString::fromLatin1(name));
    menu->addAction(item);
    if (action)
        LinkMenuItem(item, action);
    commands_[name] = item;
    return item;
}

QMenu* TMain_Vexaphone_3D_Form::newMenu(QMenu* parent, const char* name, const QString& caption)
{
    QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
    commands_[name] = menu;
    return menu;
}

QToolButton* TMain_Vexaphone_3D_Form::newButton(QToolBar* bar, const char* name, QAction* action, const QString& hint,
                                                bool checkable)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    if (action)
        b->setDefaultAction(action);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    b->setCheckable(checkable || (action && action->isCheckable()));
    bar->addWidget(b);
    commands_[name] = b;
    return b;
}

void TMain_Vexaphone_3D_Form::on(const char* name, std::function<void()> handler)
{
    QAction* a = Action(name);
    Q_ASSERT(a);
    connect(a, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
}

void TMain_Vexaphone_3D_Form::CreateCommands()
{
    const QStyle* st = style();
    images_[0] = st->standardIcon(QStyle::SP_DialogOpenButton);
    images_[1] = st->standardIcon(QStyle::SP_DialogSaveButton);
    images_[2] = st->standardIcon(QStyle::SP_DialogCloseButton);
    images_[3] = glyphIcon(QStringLiteral("\u2702"), Qt::darkBlue);   // cut
    images_[4] = sheetsIcon(false);                                   // copy
    images_[5] = sheetsIcon(true);                                    // paste
    images_[6] = glyphIcon(QStringLiteral("\u21B6"), Qt::darkBlue);   // undo
    images_[7] = glyphIcon(QStringLiteral("+"), Qt::darkGreen);       // zoom in
    images_[8] = glyphIcon(QStringLiteral("\u2212"), Qt::darkGreen);  // zoom out
    images_[9] = glyphIcon(QStringLiteral("[ ]"), Qt::darkGreen);     // zoom to selection
    images_[10] = glyphIcon(QStringLiteral("\u2194"), Qt::darkGreen); // zoom all
    images_[11] = glyphIcon(QStringLiteral("\u2922"), Qt::darkGreen); // zoom all x and y
    images_[12] = glyphIcon(QStringLiteral("|\u2190"), Qt::darkGreen); // cursor to visible
    images_[13] = glyphIcon(QStringLiteral("\u223F"), Qt::darkMagenta); // analysis
    images_[14] = glyphIcon(QStringLiteral("\u21BA"), Qt::darkMagenta); // reset spline
    images_[15] = glyphIcon(QStringLiteral("Fr"), Qt::darkMagenta);    // frame edit
    images_[16] = st->standardIcon(QStyle::SP_MediaVolume);
    images_[17] = st->standardIcon(QStyle::SP_TitleBarMaxButton);
    images_[18] = glyphIcon(QStringLiteral("\u2550"), Qt::darkGray);   // tile horizontally
    images_[19] = glyphIcon(QStringLiteral("\u2551"), Qt::darkGray);   // tile vertically
    images_[20] = glyphIcon(QStringLiteral("\u29C9"), Qt::darkGray);   // cascade
    images_[kPlayImageBase + 0] = playIcon(QStringLiteral("A"));
    images_[kPlayImageBase + 1] = playIcon(QStringLiteral("S"));
    images_[kPlayImageBase + 2] = playIcon(QStringLiteral("V"));
    images_[kPlayImageBase + 3] = playIcon(QStringLiteral("C"));
    images_[kPlayImageBase + 4] = playIcon(QStringLiteral("Q"));
    images_[kPlayStopImage] = playIcon({}, true);
    images_[kPlayImageBase + kPlayImageFrameEditor] = playIcon(QStringLiteral("F"));

    CreateActions();
    CreatePlayMenu();
    CreateMenus();
    CreateToolBars();
    BindCommands();
}

void TMain_Vexaphone_3D_Form::CreateActions()
{
    // File and edit
    newAction("ActFileOpen", tr("Open..."), {K(Ctrl, Qt::Key_O)}, true, 0);
    newAction("ActFileSave", tr("Save"), {K(Ctrl, Qt::Key_S)}, false, 1);
    newAction("ActFileSaveAs", tr("Save As..."), {}, false);
    newAction("ActFileSaveSel", tr("Save selection..."), {}, false);
    newAction("ActFileClose", tr("Close"), {K(Ctrl, Qt::Key_W)}, false, 2);
    newAction("ActFileExit", tr("Exit"), {}, true);
    newAction("ActEditUndo", tr("Undo"), {K(Ctrl, Qt::Key_Z)}, false, 6);
    newAction("ActEditCopy", tr("Copy"), {K(Ctrl, Qt::Key_C), K(Ctrl, Qt::Key_Insert)}, false, 4);
    newAction("ActEditCut", tr("Cut"), {K(Ctrl, Qt::Key_X), K(Shift, Qt::Key_Delete)}, false, 3);
    newAction("ActEditPaste", tr("Paste"), {K(Ctrl, Qt::Key_V), K(Shift, Qt::Key_Insert)}, false, 5);
    newAction("ActEditDelete", tr("Delete"), {K(Qt::Key_Delete), K(Ctrl, Qt::Key_Delete)}, false);
    newAction("ActEditSelectAll", tr("Select all"), {K(Ctrl, Qt::Key_A)}, false);
    newAction("ActEditSelectAllVertexs", tr("Select all vertices"), {K(Ctrl | Alt, Qt::Key_A)}, false);

    // View: contents, scales and planes; each group keeps one tick
    struct ViewAction {
        const char* name;
        const char* caption;
        QKeyCombination key;
        bool enabled;
        bool checked;
    };
    const ViewAction views[] = {
        {"ActViewTimeScale", "Time scale", K(Qt::Key_T), false, false},
        {"ActViewPitchScale", "Pitch scale", K(Qt::Key_F), false, false},
        {"ActViewGainScale", "Gain scale", K(Qt::Key_A), false, true},
        {"ActViewSpectrogram", "Spectrogram", K(Qt::Key_S), false, false},
        {"ActViewNoisePart", "Noise part", K(Qt::Key_N), false, false},
        {"ActViewHarmonicPart", "Harmonic part", K(Qt::Key_H), false, false},
        {"ActViewAmplScaleLin", "Linear", K(Shift, Qt::Key_L), true, false},
        {"ActViewAmplScaleDB", "dB", K(Shift, Qt::Key_D), true, true},
        {"ActViewAmplScaleSone", "Sone", K(Shift, Qt::Key_S), true, false},
        {"ActViewFreqScaleKHz", "kHz", K(Shift, Qt::Key_K), true, true},
        {"ActViewFreqScaleBark", "Bark", K(Shift, Qt::Key_B), true, false},
        {"ActViewTimeFreq", "Time - frequency", K(Shift, Qt::Key_F), false, true},
        {"ActViewTimeAmpl", "Time - amplitude", K(Shift, Qt::Key_A), false, false},
        {"ActView3D", "3D", K(Shift, Qt::Key_3), false, false},
    };
    QActionGroup* groups[4] = {new QActionGroup(this), new QActionGroup(this), new QActionGroup(this),
                               new QActionGroup(this)};
    for (int i = 0; i < 14; ++i) {
        const ViewAction& v = views[i];
        QAction* a = newAction(v.name, tr(v.caption), {v.key}, v.enabled);
        a->setCheckable(true);
        a->setChecked(v.checked);
        a->setProperty("ViewCode", i);
        // contents 0..5, amplitude scales 6..8, frequency scales 9..10, planes 11..13
        groups[i < 6 ? 0 : i < 9 ? 1 : i < 11 ? 2 : 3]->addAction(a);
    }

    // Frame editor tabs
    newAction("ActViewLeftMatching", tr("Matching to the left"), {K(Qt::Key_L)}, false);
    newAction("ActViewMorphing", tr("Morphing"), {K(Qt::Key_M)}, false);
    newAction("ActViewLastHarmonicPart", tr("Harmonic part of the last frame"), {K(Ctrl, Qt::Key_H)}, false);
    newAction("ActViewLastNoisePart", tr("Noise part of the last frame"), {K(Ctrl, Qt::Key_N)}, false);
    newAction("ActViewRightMatching", tr("Matching to the right"), {K(Qt::Key_R)}, false);

    // Work
    newAction("ActAnalysis", tr("Analysis"), {K(Qt::Key_Return), K(Qt::Key_F4), K(Qt::Key_F9)}, false, 13);
    newAction("ActFrameEdit", tr("Frame edit"), {}, false, 15);
    newAction("ActResetSpline", tr("Reset spline"), {K(Ctrl, Qt::Key_R)}, false, 14);

    // Zoom
    newAction("ActZoomIn", tr("Zoom in"), {K(Ctrl, Qt::Key_Right)}, false, 7);
    newAction("ActZoomOut", tr("Zoom out"), {K(Ctrl, Qt::Key_Left)}, false, 8);
    newAction("ActZoomSel", tr("Zoom to selection"), {}, false, 9);
    newAction("ActZoomAll", tr("Zoom all"), {}, false, 10);
    newAction("ActZoomAllXY", tr("Zoom all X and Y"), {K(Ctrl | Shift, Qt::Key_A)}, false, 11);
    newAction("ActAmplZoomIn", tr("Amplitude zoom in"), {K(Ctrl, Qt::Key_Down)}, true);
    newAction("ActAmplZoomOut", tr("Amplitude zoom out"), {K(Ctrl, Qt::Key_Up)}, true);

    // Cursor
    struct CursorAction {
        const char* name;
        QKeyCombination key;
    };
    const CursorAction cursors[] = {
        {"ActZoomLeft", K(Qt::Key_Left)},
        {"ActZoomRight", K(Qt::Key_Right)},
        {"ActZoomShiftLeft", K(Shift, Qt::Key_Left)},
        {"ActZoomShiftRight", K(Shift, Qt::Key_Right)},
        {"ActZoomAltLeft", K(Alt, Qt::Key_Left)},
        {"ActZoomAltRight", K(Alt, Qt::Key_Right)},
        {"ActZoomAltShiftLeft", K(Alt | Shift, Qt::Key_Left)},
        {"ActZoomAltShiftRight", K(Alt | Shift, Qt::Key_Right)},
        {"ActZoomPageUp", K(Qt::Key_PageUp)},
        {"ActZoomPageDown", K(Qt::Key_PageDown)},
        {"ActZoomShiftPageUp", K(Shift, Qt::Key_PageUp)},
        {"ActZoomShiftPageDown", K(Shift, Qt::Key_PageDown)},
        {"ActZoomCtrlPageUp", K(Ctrl, Qt::Key_PageUp)},
        {"ActZoomCtrlPageDown", K(Ctrl, Qt::Key_PageDown)},
        {"ActZoomCtrlHome", K(Ctrl, Qt::Key_Home)},
        {"ActZoomCtrlEnd", K(Ctrl, Qt::Key_End)},
        {"ActZoomCtrlShiftPageUp", K(Ctrl | Shift, Qt::Key_PageUp)},
        {"ActZoomCtrlShiftPageDown", K(Ctrl | Shift, Qt::Key_PageDown)},
        {"ActZoomCtrlShiftHome", K(Ctrl | Shift, Qt::Key_Home)},
        {"ActZoomCtrlShiftEnd", K(Ctrl | Shift, Qt::Key_End)},
        {"ActZoomUp", K(Qt::Key_Up)},
        {"ActZoomDown", K(Qt::Key_Down)},
        {"ActZoomAltUp", K(Alt, Qt::Key_Up)},
        {"ActZoomAltDown", K(Alt, Qt::Key_Down)},
    };
    for (const CursorAction& c : cursors)
        newAction(c.name, QString::fromLatin1(c.name + 3), {c.key}, false);
    newAction("ActZoomCursorToVis", tr("Cursor to visible"), {K(Qt::Key_Backspace)}, false, 12);

    // Bookmarks
    newAction("ActBookmarkNew", tr("New bookmark..."), {K(Ctrl, Qt::Key_M)}, true);
    newAction("ActBookmarkDelete", tr("Delete bookmark..."), {K(Ctrl, Qt::Key_D)}, true);
    newAction("ActBookmarkGoto", tr("Go to bookmark..."), {K(Ctrl, Qt::Key_G)}, true);

    // Play, volume, windows, help
    QAction* play = newAction("ActPlay", tr("Play"), {}, false, kPlayImageBase);
    play->setProperty("Tag", kPlayImageBase);
    newAction("ActPlayStop", tr("Stop"), {K(Shift, Qt::Key_P)}, true, kPlayStopImage);
    newAction("ActVolume", tr("Volume"), {K(Qt::Key_V)}, true, 16);
    newAction("ActWindowCascade", tr("Cascade"), {}, false, 20);
    newAction("ActWindowTileHorizontal", tr("Tile horizontally"), {}, false, 18)->setCheckable(true);
    newAction("ActWindowTileVertical", tr("Tile vertically"), {}, false, 19);
    newAction("ActWindowMinimizeAll", tr("Minimize all"), {}, false);
    newAction("ActWindowMaximize", tr("Maximize"), {}, false, 17)->setCheckable(true);
    newAction("ActHelpAbout", tr("About"), {}, true);
}

void TMain_Vexaphone_3D_Form::CreatePlayMenu()
{
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PlayPopupMenu"));
    commands_["PlayPopupMenu"] = popup;
    auto* ranges = new QActionGroup(this);
    const std::pair<const char*, const char*> rangeItems[] = {{"ItemPlayAll", "All"},
                                                              {"ItemPlaySel", "Selection"},
                                                              {"ItemPlayVisible", "Visible"},
                                                              {"ItemPlayFromCursor", "From cursor"},
                                                              {"ItemPlaySource", "Source"}};
    int range = 0;
    for (const auto& [name, caption] : rangeItems) {
        QAction* item = newItem(popup, name, nullptr, tr(caption));
        item->setCheckable(true);
        item->setProperty("PlayRange", range++);
        ranges->addAction(item);
    }
    Action("ItemPlayAll")->setChecked(true);
    Action("ItemPlaySource")->setEnabled(false);
    popup->addSeparator();
    for (const auto& [name, caption] :
         {std::pair{"ItemPlayLooped", "Looped"}, std::pair{"ItemPlaySlow", "Slow"}, std::pair{"ItemPlaySliding", "Sliding"}}) {
        QAction* item = newItem(popup, name, nullptr, tr(caption));
        item->setCheckable(true);
    }
    Action("ItemPlaySlow")->setEnabled(false);
}

void TMain_Vexaphone_3D_Form::CreateMenus()
{
    QMenu* file = newMenu(nullptr, "ItemFile", tr("File"));
    newItem(file, "ItemFileOpen", Action("ActFileOpen"));
    SetItemShortCut(newItem(file, "NewRecordBlank2", nullptr, tr("New Record Blank")), K(Ctrl, Qt::Key_N));
    newItem(file, "ItemFileSave", Action("ActFileSave"));
    newItem(file, "ItemFileSaveAs", Action("ActFileSaveAs"));
    newItem(file, "ItemFileSaveSel", Action("ActFileSaveSel"));
    newItem(file, "ItemFileClose", Action("ActFileClose"));
    file->addSeparator();
    for (int p = 1; p <= tRecentFiles::kCount; ++p) {
        const std::string name = "ItemFileRecent" + std::to_string(p);
        QAction* item = newItem(file, name.c_str(), nullptr);
        item->setVisible(false);
        connect(item, &QAction::triggered, this, [this, item] { ItemFileRecent1Click(item); });
    }
    file->addSeparator();
    newItem(file, "ItemFileExit", Action("ActFileExit"));

    QMenu* edit = newMenu(nullptr, "ItemEdit", tr("Edit"));
    newItem(edit, "ItemEditUndo", Action("ActEditUndo"));
    edit->addSeparator();
    for (const char* name : {"Delete", "Copy", "Cut", "Paste", "SelectAll", "SelectAllVertexs"}) {
        const std::string item = std::string("ItemEdit") + name;
        const std::string action = std::string("ActEdit") + name;
        newItem(edit, item.c_str(), Action(action.c_str()));
    }

    QMenu* view = newMenu(nullptr, "ItemView", tr("View"));
    newItem(view, "ItemViewTimeAmpl", Action("ActViewTimeAmpl"));
    newItem(view, "ItemViewTimeFreq", Action("ActViewTimeFreq"));
    newItem(view, "ItemViewTimeAmplFreq", Action("ActView3D"));
    view->addSeparator();
    QMenu* ampl = newMenu(view, "ItemViewAmplScale", tr("Ampl scale"));
    ampl->menuAction()->setEnabled(false);
    newItem(ampl, "ItemViewAmplScaleLinear", Action("ActViewAmplScaleLin"));
    newItem(ampl, "ItemViewAmplScaledB", Action("ActViewAmplScaleDB"));
    newItem(ampl, "ItemViewAmplScaleSone", Action("ActViewAmplScaleSone"));
    QMenu* freq = newMenu(view, "ItemViewFreqScale", tr("Freq scale"));
    freq->menuAction()->setEnabled(false);
    newItem(freq, "ItemViewFreqScalekHz", Action("ActViewFreqScaleKHz"));
    newItem(freq, "ItemViewFreqScaleBark", Action("ActViewFreqScaleBark"));

    QMenu* record = newMenu(nullptr, "ItemRecord", tr("&Record"));
    SetItemShortCut(newItem(record, "NewRecordBlank1", nullptr, tr("New Record Blank")), K(Ctrl, Qt::Key_R));
    newItem(record, "StartRecording1", nullptr, tr("Start Recording"))->setEnabled(false);
    newItem(record, "StopRecording1", nullptr, tr("Stop Recording"))->setEnabled(false);

    QMenu* options = newMenu(nullptr, "ItemOptions", tr("&Options"));
    newMenu(options, "ItemLanguage", tr("Language"));
    SetItemShortCut(newItem(options, "ItemVolume", Action("ActVolume")), K(Ctrl, Qt::Key_V));
    QAction* style = newItem(options, "Windows_8_Style", nullptr, tr("Windows 8 STYLE"));
    style->setCheckable(true);
    style->setChecked(true);
    style->setEnabled(false);

    QMenu* play = newMenu(nullptr, "ItemPlay", tr("Play"));
    for (const char* name : {"All1", "Selection1", "Visible1", "Fromcursor1", "Source1"}) {
        const QString caption = QString::fromLatin1(name).chopped(1);
        newItem(play, name, nullptr, caption == QLatin1String("Fromcursor") ? tr("From cursor") : caption)
            ->setEnabled(false);
    }
    play->addSeparator();
    for (const char* name : {"Looped1", "Slow1", "Sliding1"}) {
        QAction* item = newItem(play, name, nullptr, QString::fromLatin1(name).chopped(1));
        item->setCheckable(true);
        item->setEnabled(false);
    }

    QMenu* bookmarks = newMenu(nullptr, "ItemBookmarks", tr("Bookmark"));
    // Disabled until the first document opens; then they follow their actions.
    for (const char* name : {"ItemBookmarkNew", "ItemBookmarkDelete", "ItemBookmarkGoto"}) {
        const std::string action = std::string("ActBookmark") + (name + 12);
        SetItemHeldDisabled(newItem(bookmarks, name, Action(action.c_str())), true);
    }

    QMenu* window = newMenu(nullptr, "ItemWindow", tr("Window"));
    newItem(window, "ItemWindowCascade", Action("ActWindowCascade"));
    newItem(window, "ItemWindowTile", Action("ActWindowTileHorizontal"));
    newItem(window, "ItemWindowTile1", Action("ActWindowTileVertical"));
    newItem(window, "ItemWindowMinimize", Action("ActWindowMinimizeAll"));
    newItem(window, "ItemWindowMaximaze", Action("ActWindowMaximize"));
    connect(window, &QMenu::aboutToShow, this, &TMain_Vexaphone_3D_Form::updateWindowMenu);

    QMenu* help = newMenu(nullptr, "ItemHelp", tr("&Help"));
    newItem(help, "Menu_FAQ", nullptr, tr("Help"));
    help->addSeparator();
    newItem(help, "Menu_Online", nullptr, QStringLiteral("Vexaphone 3D Online"));
}

void TMain_Vexaphone_3D_Form::CreateToolBars()
{
    QToolBar* bar1 = addToolBar(QStringLiteral("ToolBar1"));
    bar1->setObjectName(QStringLiteral("ToolBar1"));
    bar1->setMovable(false);
    bar1->setIconSize(QSize(24, 24));
    bar1->addSeparator();
    newButton(bar1, "ButOpen", Action("ActFileOpen"));
    newButton(bar1, "ButSave", Action("ActFileSave"));
    newButton(bar1, "ToolButton_Show_Wizard", nullptr, QStringLiteral(" WIZARD "))
        ->setIcon(glyphIcon(QStringLiteral("W"), Qt::darkCyan));
    bar1->addSeparator();
    newButton(bar1, "ButClose", Action("ActFileClose"));
    bar1->addSeparator();
    newButton(bar1, "ButCut", Action("ActEditCut"));
    newButton(bar1, "ButCopy", Action("ActEditCopy"));
    newButton(bar1, "ButPaste", Action("ActEditPaste"));
    bar1->addSeparator();
    newButton(bar1, "ButUndo", Action("ActEditUndo"));
    bar1->addSeparator();
    newButton(bar1, "ButZoomIn", Action("ActZoomIn"));
    newButton(bar1, "ButZoomOut", Action("ActZoomOut"));
    newButton(bar1, "ButZoomSel", Action("ActZoomSel"));
    newButton(bar1, "ButZoomAll", Action("ActZoomAll"));
    newButton(bar1, "ButZoomAllXY", Action("ActZoomAllXY"));
    newButton(bar1, "ButCursorToVis", Action("ActZoomCursorToVis"));
    QToolButton* rotate = newButton(bar1, "ButRotate", nullptr, {}, true);
    rotate->setIcon(glyphIcon(QStringLiteral("\u27F3"), Qt::darkMagenta));
    rotate->setPopupMode(QToolButton::MenuButtonPopup);
    rotate->setEnabled(false);
    bar1->addSeparator();
    newButton(bar1, "ButAnalysis", Action("ActAnalysis"));
    QToolButton* timeScale = newButton(bar1, "ButTimeScale", nullptr);
    timeScale->setIcon(glyphIcon(QStringLiteral("T"), Qt::darkMagenta));
    timeScale->setEnabled(false);
    QToolButton* editAmpl = newButton(bar1, "ButEditAmpl", nullptr, {}, true);
    editAmpl->setIcon(glyphIcon(QStringLiteral("\u2195"), Qt::darkMagenta));
    editAmpl->setEnabled(false);
    QToolButton* drawSpline = newButton(bar1, "ButDrawSpline", nullptr, {}, true);
    drawSpline->setIcon(glyphIcon(QStringLiteral("\u270E"), Qt::darkMagenta));
    drawSpline->setEnabled(false);
    newButton(bar1, "ButResetSpline", Action("ActResetSpline"));
    newButton(bar1, "ButFrameEdit", Action("ActFrameEdit"));
    bar1->addSeparator();
    newButton(bar1, "ButVolume", Action("ActVolume"));
    QToolButton* play = newButton(bar1, "ButPlay", Action("ActPlay"));
    play->setMenu(Menu("PlayPopupMenu"));
    play->setPopupMode(QToolButton::MenuButtonPopup);
    bar1->addSeparator();
    newButton(bar1, "ButMaximize", Action("ActWindowMaximize"), {}, true);
    QToolButton* tileHor = newButton(bar1, "ButTileHor", Action("ActWindowTileHorizontal"), {}, true);
    tileHor->setProperty("Tag", -1);
    newButton(bar1, "ButTileVert", Action("ActWindowTileVertical"));
    bar1->addSeparator();
    newButton(bar1, "HELP_ToolButton", nullptr, QStringLiteral("HELP & MANUAL"))
        ->setIcon(glyphIcon(QStringLiteral("?"), Qt::darkBlue));
    bar1->addSeparator();
    for (QToolButton* b : bar1->findChildren<QToolButton*>())
        b->setMinimumWidth(24);

    addToolBarBreak();
    QToolBar* bar2 = addToolBar(QStringLiteral("ToolBar2"));
    bar2->setObjectName(QStringLiteral("ToolBar2"));
    bar2->setMovable(false);
    bar2->setIconSize(QSize(24, 24));
    bar2->addSeparator();
    newButton(bar2, "ButRecordWin", nullptr)->setIcon(glyphIcon(QStringLiteral("\u25CE"), Qt::darkRed));
    QToolButton* rec = newButton(bar2, "ButRecord", nullptr, {}, true);
    rec->setIcon(glyphIcon(QStringLiteral("\u25CF"), Qt::red));
    rec->setEnabled(false);
    bar2->addSeparator();
    const std::pair<const char*, const char*> standpoints[] = {{"ButStandpointAT", "AT"}, {"ButStandpointFT", "FT"},
                                                               {"ButStandpointAF", "AF"}, {"ButStandpointIZO", "IZO"},
                                                               {"ButStandpointDIM", "DIM"}, {"ButStandpointTRI", "TRI"}};
    int tag = 1;
    for (const auto& [name, text] : standpoints) {
        QToolButton* b = newButton(bar2, name, nullptr, {}, true);
        b->setIcon(glyphIcon(QString::fromLatin1(text), Qt::darkGreen));
        b->setProperty("Tag", tag);
        b->setEnabled(false);
        if (tag++ == 3)
            bar2->addSeparator();
    }
    bar2->addSeparator();
    QToolButton* torsion = newButton(bar2, "ButTorsion", nullptr, {}, true);
    torsion->setIcon(glyphIcon(QStringLiteral("\u21BB"), Qt::darkGreen));
    torsion->setEnabled(false);
}

void TMain_Vexaphone_3D_Form::updateWindowMenu()
{
    QMenu* window = Menu("ItemWindow");
    for (QAction* a : window->actions())
        if (a->property("vxWindowList").toBool())
            delete a;
    const QList<plat::MdiChild*> children = mdiArea_->children();
    if (children.isEmpty())
        return;
    window->addSeparator()->setProperty("vxWindowList", true);
    int n = 1;
    for (plat::MdiChild* child : children) {
        QAction* a = window->addAction(QStringLiteral("&%1 %2").arg(n++).arg(child->windowTitle()));
        a->setProperty("vxWindowList", true);
        a->setCheckable(true);
        a->setChecked(child == mdiArea_->activeChild());
        QPointer<plat::MdiChild> guard(child);
        connect(a, &QAction::triggered, this, [this, guard] {
            if (guard)
                mdiArea_->setActiveSubWindow(guard);
        });
    }
}

} // namespace vx
