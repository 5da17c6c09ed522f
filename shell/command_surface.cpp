// The main window's command surface as designed: actions with their keys and first states, the
// menu bar, the two tool bars and the play pop-up menu. Names are the object names.

#include "shell/main_form.h"

#include "editor/child_form.h"
#include "platform/mdi.h"
#include "shell/app.h"
#include "shell/command_items.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QHelpEvent>
#include <QHoverEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <map>
#include <vector>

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
    // Font size by length: one character 15 px, two 11 px, three or more 9 px, so the text fits
    // the 24-px tile.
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
    // The back shape is a board for paste or a smaller sheet for copy; the front sheet is drawn
    // over it afterwards.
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

// Drawn play pictures, used when the icon theme has none: a triangle with the range's letter.
QIcon drawnPlayIcon(const QString& letter, bool stop = false)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Stop is a plain red square and ignores the letter.
    if (stop) {
        p.fillRect(QRect(5, 5, 14, 14), QColor(180, 30, 30));
        return QIcon(pm);
    }
    // A triangle pointing right, with the letter drawn in the lower right beside it.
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

// The desktop's icon theme; where the desktop names none (a plain X session, offscreen) the
// installed breeze theme, which also fills in names the desktop's theme lacks.
void useIconTheme()
{
    const QString theme = QIcon::themeName();
    // "hicolor" holds only base icons, so it counts as no theme.
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));
    // Breeze also fills in icon names missing from the chosen theme.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}

QIcon themeIcon(const char* name, const QIcon& drawn)
{
    const QString themeName = QString::fromLatin1(name);
    // The theme's icon when it has one, else the drawn one.
    return QIcon::hasThemeIcon(themeName) ? QIcon::fromTheme(themeName) : drawn;
}

// Pictures of the program's own tools, compiled in from resources/icons.
QIcon ownIcon(const QString& name, const QIcon& drawn)
{
    // Resource path ":/icons/<name>.svg"; a missing or unloadable file gives the drawn picture.
    const QString path = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return drawn;
    QIcon icon(path);
    return icon.isNull() ? drawn : icon;
}

// The play pictures: the theme's play picture with the range's letter in its corner, so the button
// still tells which range it plays.
QIcon playIcon(const QString& letter)
{
    const QString name = QStringLiteral("media-playback-start");
    // Without a theme play picture the whole icon is drawn.
    if (!QIcon::hasThemeIcon(name))
        return drawnPlayIcon(letter);
    const QIcon base = QIcon::fromTheme(name);
    QIcon icon;
    // Each size is painted separately so the letter stays sharp at every size.
    for (int side : {16, 24, 32, 48}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The play picture fills the upper left three quarters of the tile.
        base.paint(&p, QRect(0, 0, side * 3 / 4, side * 3 / 4));
        QFont f = QApplication::font();
        f.setBold(true);
        // At 24 px the letter is 24 * 9 / 16 = 13 px high.
        f.setPixelSize(side * 9 / 16);
        // The lower-right quarter, a little enlarged: at 24 px the rectangle (11, 10, 13, 14).
        const QRect corner(side / 2 - 1, side / 2 - 2, side / 2 + 1, side / 2 + 2);
        QPainterPath text;
        text.addText(0, 0, f, letter);
        const QRectF box = text.boundingRect();
        // Moves the letter's outline so its centre meets the corner's centre.
        text.translate(corner.center() - box.center());
        // A light outline of width max(2, side / 8), 3 px at 24, under the dark fill keeps the
        // letter readable over the picture.
        p.setPen(QPen(QColor(255, 255, 255, 220), std::max(2, side / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(text);
        p.fillPath(text, QColor(20, 20, 120));
        // Painting must end before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Keeps an open tool tip on the button under the pointer. Qt hides a tip only some time after
// the pointer has left its button, and not at all while the pointer rests, so without this the
// tip of the button the pointer was on before stays up over the next one, and a button whose
// command changes under a resting pointer (Play becomes Stop and back, which also moves the
// buttons after it) keeps showing the old command's hint.
class ToolTipFollower : public QObject {
public:
    using QObject::QObject;

    void watch(QToolButton* button)
    {
        // Kept as QPointer, so a deleted button is skipped later.
        buttons_.append(button);
        button->installEventFilter(this);
    }

    // Always returns false: the buttons still get every event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button)
            return false;
        switch (event->type()) {
        case QEvent::Enter:
            // A tip already open from another button switches to this one at once.
            pointer_ = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
            onButton_ = true;
            if (QToolTip::isVisible())
                showFor(button);
            break;
        case QEvent::HoverMove:
            // Hover positions are local to the button and are stored in global coordinates.
            pointer_ = button->mapToGlobal(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::ToolTip:
            pointer_ = static_cast<QHelpEvent*>(event)->globalPos();
            onButton_ = true;
            break;
        case QEvent::Leave:
            onButton_ = false;
            break;
        case QEvent::ToolTipChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Changes that can move buttons or their tips schedule one refresh; refreshPending_
            // folds a burst of them into a single call.
            if (onButton_ && QToolTip::isVisible() && !refreshPending_) {
                // Once the bar has laid its buttons out again.
                refreshPending_ = true;
                // A zero timer runs after pending layout work; with `this` as context it is
                // dropped if the follower is destroyed.
                QTimer::singleShot(0, this, [this] { refresh(); });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void refresh()
    {
        refreshPending_ = false;
        // The pointer left or the tip closed while the refresh waited.
        if (!onButton_ || !QToolTip::isVisible())
            return;
        for (const QPointer<QToolButton>& b : buttons_)
            if (b && b->isVisible() && b->rect().contains(b->mapFromGlobal(pointer_))) {
                showFor(b);
                return;
            }
        QToolTip::hideText();
    }
    void showFor(QToolButton* button)
    {
        // An empty tip hides any open one.
        if (button->toolTip().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(pointer_, button->toolTip(), button);
    }

    QList<QPointer<QToolButton>> buttons_;
    QPoint pointer_;
    bool onButton_ = false;
    bool refreshPending_ = false;
};

} // namespace

void TMain_Vexaphone_3D_Form::CreateCommands()
{
    const QStyle* st = style();
    // The theme must be chosen before the theme icons below are looked up.
    useIconTheme();
    images_[0] = themeIcon("document-open", st->standardIcon(QStyle::SP_DialogOpenButton));
    images_[1] = themeIcon("document-save", st->standardIcon(QStyle::SP_DialogSaveButton));
    images_[2] = themeIcon("document-close", st->standardIcon(QStyle::SP_DialogCloseButton));
    images_[3] = themeIcon("edit-cut", glyphIcon(QStringLiteral("\u2702"), Qt::darkBlue));
    images_[4] = themeIcon("edit-copy", sheetsIcon(false));
    images_[5] = themeIcon("edit-paste", sheetsIcon(true));
    images_[6] = themeIcon("edit-undo", glyphIcon(QStringLiteral("\u21B6"), Qt::darkBlue));
    images_[7] = themeIcon("zoom-in", glyphIcon(QStringLiteral("+"), Qt::darkGreen));
    images_[8] = themeIcon("zoom-out", glyphIcon(QStringLiteral("\u2212"), Qt::darkGreen));
    images_[9] = themeIcon("zoom-select", glyphIcon(QStringLiteral("[ ]"), Qt::darkGreen));
    images_[10] = themeIcon("zoom-fit-width", glyphIcon(QStringLiteral("\u2194"), Qt::darkGreen));
    images_[11] = themeIcon("zoom-fit-best", glyphIcon(QStringLiteral("\u2922"), Qt::darkGreen));
    images_[12] = themeIcon("go-first", glyphIcon(QStringLiteral("|\u2190"), Qt::darkGreen)); // cursor to visible
    images_[13] = ownIcon("analysis", glyphIcon(QStringLiteral("\u223F"), Qt::darkMagenta));
    images_[14] = themeIcon("draw-eraser", glyphIcon(QStringLiteral("\u21BA"), Qt::darkMagenta)); // reset spline
    images_[15] = ownIcon("frame-edit", glyphIcon(QStringLiteral("Fr"), Qt::darkMagenta));
    images_[16] = themeIcon("audio-volume-high", st->standardIcon(QStyle::SP_MediaVolume));
    images_[17] = themeIcon("window-maximize", st->standardIcon(QStyle::SP_TitleBarMaxButton));
    images_[18] = themeIcon("view-split-top-bottom", glyphIcon(QStringLiteral("\u2550"), Qt::darkGray));
    images_[19] = themeIcon("view-split-left-right", glyphIcon(QStringLiteral("\u2551"), Qt::darkGray));
    images_[20] = themeIcon("window-duplicate", glyphIcon(QStringLiteral("\u29C9"), Qt::darkGray)); // cascade
    // Play icons by range letter at kPlayImageBase plus 0 to 4, with stop and the frame editor's
    // play in their own slots.
    images_[kPlayImageBase + 0] = playIcon(QStringLiteral("A"));
    images_[kPlayImageBase + 1] = playIcon(QStringLiteral("S"));
    images_[kPlayImageBase + 2] = playIcon(QStringLiteral("V"));
    images_[kPlayImageBase + 3] = playIcon(QStringLiteral("C"));
    images_[kPlayImageBase + 4] = playIcon(QStringLiteral("Q"));
    images_[kPlayStopImage] = themeIcon("media-playback-stop", drawnPlayIcon({}, true));
    images_[kPlayImageBase + kPlayImageFrameEditor] = playIcon(QStringLiteral("F"));
    images_[kWizardImage] = themeIcon("tools-wizard", glyphIcon(QStringLiteral("W"), Qt::darkCyan));
    images_[kRotateImage] = ownIcon("rotate", glyphIcon(QStringLiteral("\u27F3"), Qt::darkMagenta));
    images_[kTimeScaleImage] = ownIcon("time-scale", glyphIcon(QStringLiteral("T"), Qt::darkMagenta));
    images_[kEditAmplImage] = ownIcon("amplitude-brush", glyphIcon(QStringLiteral("\u2195"), Qt::darkMagenta));
    images_[kDrawSplineImage] = ownIcon("pen", glyphIcon(QStringLiteral("\u270E"), Qt::darkMagenta));
    images_[kHelpImage] = themeIcon("help-contents", glyphIcon(QStringLiteral("?"), Qt::darkBlue));
    images_[kRecordWinImage] = themeIcon("audio-input-microphone", glyphIcon(QStringLiteral("\u25CE"), Qt::darkRed));
    images_[kRecordImage] = themeIcon("media-record", glyphIcon(QStringLiteral("\u25CF"), Qt::red));
    static const char* const standpoints[] = {"AT", "FT", "AF", "IZO", "DIM", "TRI"};
    // Six standpoint icons at kStandpointImage + i, e.g. "AT" loads ":/icons/standpoint-at.svg" or
    // falls back to the letters.
    for (int i = 0; i < 6; ++i) {
        const QString letters = QString::fromLatin1(standpoints[i]);
        images_[kStandpointImage + i] =
            ownIcon(QStringLiteral("standpoint-") + letters.toLower(), glyphIcon(letters, Qt::darkGreen));
    }
    images_[kTorsionImage] = ownIcon("turntable", glyphIcon(QStringLiteral("\u21BB"), Qt::darkGreen));

    // One QActionGroup per non-zero group number, made on first use; such groups are exclusive by
    // default.
    std::map<int, QActionGroup*> groups;
    for (const CommandRow& row : CommandTable()) {
        QObject* made = nullptr;
        switch (row.kind) {
        case CommandKind::Action:
            made = buildAction(row);
            break;
        case CommandKind::Menu:
        case CommandKind::Popup:
            made = buildMenu(row);
            break;
        case CommandKind::Item:
            made = buildItem(row, row.name, nullptr);
            break;
        // Buttons are built after the whole table, once every action they look up by name exists.
        case CommandKind::Button:
            break; // the tool bars below
        }
        if (auto* action = qobject_cast<QAction*>(made); action && row.group != 0) {
            QActionGroup*& group = groups[row.group];
            if (!group)
                group = new QActionGroup(this);
            group->addAction(action);
        }
        // Actions and items get their handlers; menus and pop-ups run nothing.
        if (row.run && made && row.kind != CommandKind::Menu && row.kind != CommandKind::Popup)
            bindHandler(row, static_cast<QAction*>(made));
    }
    buildToolBars();

    connect(Menu("ItemWindow"), &QMenu::aboutToShow, this, &TMain_Vexaphone_3D_Form::updateWindowMenu);
    QToolButton* play = Button("ButPlay");
    // The play button opens the play pop-up from its separate arrow; the pop-up is built as a
    // table row beforehand.
    play->setMenu(Menu("PlayPopupMenu"));
    play->setPopupMode(QToolButton::MenuButtonPopup);
    // Rotate mode ends in many places (a click, leaving the 3-D plane, another window, the end of
    // a Ctrl drag); the button's style follows its state wherever that changes it.
    QToolButton* rotate = Button("ButRotate");
    rotate->setPopupMode(QToolButton::MenuButtonPopup);
    connect(rotate, &QAbstractButton::toggled, rotate, [rotate](bool down) {
        // While down, the menu opens only on a long press; when up, it has its arrow again.
        rotate->setPopupMode(down ? QToolButton::DelayedPopup : QToolButton::MenuButtonPopup);
    });
    // The right button alone on three zoom buttons.
    for (const char* name : {"ButZoomIn", "ButZoomOut", "ButZoomAll"})
        Button(name)->installEventFilter(this);
}

QAction* TMain_Vexaphone_3D_Form::buildAction(const CommandRow& row)
{
    auto* a = new QAction(QString::fromUtf8(row.caption), this);
    a->setObjectName(QString::fromLatin1(row.name));
    a->setEnabled(row.state & kEnabled);
    a->setCheckable(row.state & kCheckable);
    // Checked only when every bit of kChecked is set in the state.
    a->setChecked((row.state & kChecked) == kChecked);
    SetShortCuts(a, row.keys);
    // An icon only for a non-negative index that has an image; ImageIndex is stored even when it
    // is -1.
    if (row.image >= 0 && images_.count(row.image))
        a->setIcon(images_[row.image]);
    a->setProperty("ImageIndex", row.image);
    if (row.tag != 0)
        a->setProperty("Tag", row.tag);
    actionList_.append(a);
    // Registered by object name, where later lookups by name find it.
    commands_[row.name] = a;
    // row.item names a menu item that is linked to this action and follows it.
    if (row.item)
        buildItem(row, row.item, a);
    return a;
}

QMenu* TMain_Vexaphone_3D_Form::buildMenu(const CommandRow& row)
{
    QMenu* menu = nullptr;
    const QString caption = QString::fromUtf8(row.caption);
    // A pop-up has no parent menu and is not in the menu bar.
    if (row.kind == CommandKind::Popup) {
        menu = new QMenu(this);
    } else if (row.menu) {
        // The parent menu must come earlier in the table, or it is not found.
        QMenu* parent = Menu(row.menu);
        Q_ASSERT(parent);
        if (row.state & kGapBefore)
            parent->addSeparator();
        menu = parent->addMenu(caption);
    } else {
        menu = menuBar()->addMenu(caption);
    }
    menu->setObjectName(QString::fromLatin1(row.name));
    if (row.kind == CommandKind::Menu) {
        // The menu's entry gets the name plus "Action", so it can be found apart from the menu;
        // pop-ups get no such name.
        menu->menuAction()->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Action"));
        menu->menuAction()->setEnabled(row.state & kEnabled);
    }
    commands_[row.name] = menu;
    return menu;
}

QAction* TMain_Vexaphone_3D_Form::buildItem(const CommandRow& row, const char* name, QAction* action)
{
    // Items go into row.menu, which must already be built.
    QMenu* menu = Menu(row.menu);
    Q_ASSERT(menu);
    if (row.state & kGapBefore)
        menu->addSeparator();
    // A linked item starts without a caption; the link fills it in.
    auto* item = new QAction(action ? QString() : QString::fromUtf8(row.caption), menu);
    item->setObjectName(QString::fromLatin1(name));
    menu->addAction(item);
    if (action) {
        LinkMenuItem(item, action);
        // kHeld keeps the item disabled whatever its action's state.
        if (row.state & kHeld)
            SetItemHeldDisabled(item, true);
    } else {
        // An unlinked item takes its state straight from the row.
        item->setCheckable(row.state & kCheckable);
        item->setChecked((row.state & kChecked) == kChecked);
        item->setEnabled(row.state & kEnabled);
        item->setVisible(!(row.state & kHidden));
        if (row.tag != 0)
            item->setProperty("Tag", row.tag);
    }
    // A key of its own only when the row gives one different from an empty combination.
    if (row.itemKey != tShortCut())
        SetItemShortCut(item, row.itemKey);
    commands_[name] = item;
    return item;
}

void TMain_Vexaphone_3D_Form::buildToolBars()
{
    std::vector<const CommandRow*> placed;
    for (const CommandRow& row : CommandTable())
        if (row.tool.button)
            placed.push_back(&row);
    // The stable sort orders by slot and keeps table order among equal slots.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const CommandRow* a, const CommandRow* b) { return a->tool.slot < b->tool.slot; });
    QToolBar* bars[2] = {};
    for (int b = 0; b < 2; ++b) {
        // The break puts the second bar on a row of its own.
        if (b == 1)
            addToolBarBreak();
        const QString name = QStringLiteral("ToolBar%1").arg(b + 1);
        QToolBar* bar = bars[b] = addToolBar(name);
        bar->setObjectName(name);
        bar->setMovable(false);
        bar->setIconSize(QSize(24, 24));
        bar->addSeparator();
        for (const CommandRow* row : placed)
            if (row->tool.bar == b + 1)
                buildButton(bar, *row);
    }
    bars[0]->addSeparator();
    // Applies to every tool button found below the first bar.
    for (QToolButton* b : bars[0]->findChildren<QToolButton*>())
        b->setMinimumWidth(24);
    // Parented to the form, which deletes it; it watches every button on both bars.
    auto* tips = new ToolTipFollower(this);
    for (QToolBar* bar : bars)
        for (QToolButton* b : bar->findChildren<QToolButton*>())
            tips->watch(b);
}

QToolButton* TMain_Vexaphone_3D_Form::buildButton(QToolBar* bar, const CommandRow& row)
{
    const ToolPlace& tool = row.tool;
    if (tool.gapBefore)
        bar->addSeparator();
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(tool.button));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    // Only Action rows share an action; the default action supplies icon, text, enabled state and
    // tick.
    QAction* action = row.kind == CommandKind::Action ? Action(row.name) : nullptr;
    if (action) {
        b->setDefaultAction(action);
    } else {
        // Without an action the button takes its icon and enabled state from the row.
        if (row.image >= 0 && images_.count(row.image))
            b->setIcon(images_[row.image]);
        b->setEnabled(row.state & kEnabled);
    }
    // Set after the default action, so this hint replaces the tool tip taken from the action.
    if (tool.hint)
        b->setToolTip(QString::fromUtf8(tool.hint));
    // Checkable when the tool place says so or its action is checkable.
    b->setCheckable(tool.checkable || (action && action->isCheckable()));
    if (tool.tag != 0)
        b->setProperty("Tag", tool.tag);
    bar->addWidget(b);
    commands_[tool.button] = b;
    // A button of its own runs its row's handler when clicked (there is no action to trigger).
    if (!action && row.run) {
        const CommandHandler run = row.run;
        // The handler gets a null sender; exceptions go through RunGuarded to the error box.
        connect(b, &QToolButton::clicked, this, [this, run] { RunGuarded([&] { run(*this, nullptr); }); });
    }
    return b;
}

void TMain_Vexaphone_3D_Form::bindHandler(const CommandRow& row, QAction* sender)
{
    const CommandHandler run = row.run;
    // The handler gets the triggered action or item as sender; its exceptions go to the error box
    // and the program continues.
    connect(sender, &QAction::triggered, this, [this, run, sender] { RunGuarded([&] { run(*this, sender); }); });
}

void TMain_Vexaphone_3D_Form::updateWindowMenu()
{
    QMenu* window = Menu("ItemWindow");
    // Removes the window list, its separator included, left from the last opening.
    for (QAction* a : window->actions())
        if (a->property("vxWindowList").toBool())
            delete a;
    const QList<plat::MdiChild*> children = mdiArea_->children();
    // With no child windows no separator is added either.
    if (children.isEmpty())
        return;
    window->addSeparator()->setProperty("vxWindowList", true);
    int n = 1;
    for (plat::MdiChild* child : children) {
        // Numbered from 1 with a mnemonic, e.g. the second child shows as "&2 " plus its title.
        QAction* a = window->addAction(QStringLiteral("&%1 %2").arg(n++).arg(child->windowTitle()));
        a->setProperty("vxWindowList", true);
        a->setCheckable(true);
        a->setChecked(child == mdiArea_->activeChild());
        // The guard stops a child that closed while the menu was open from being activated.
        QPointer<plat::MdiChild> guard(child);
        connect(a, &QAction::triggered, this, [this, guard] {
            if (guard)
                mdiArea_->setActiveSubWindow(guard);
        });
    }
}

} // namespace vx
