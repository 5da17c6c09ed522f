// The start wizard, the command-line demonstration, help, the web site and the volume tool.

#include "shell/start_wizard.h"

#include "editor/child_form.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "shell/app.h"
#include "shell/lng_strs.h"
#include "shell/main_form.h"
#include "shell/settings.h"
#include "shell/start_up.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace vx {

// ---- the pieces --------------------------------------------------------------------------------

TShape::TShape(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Shape_WIZARD"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 102, 204), PenWidth)); // hot-light blue
    p.setBrush(QColor(192, 220, 192)); // money green
    // The pen's stroke is centred on the path, so the rectangle is inset by half the pen width on
    // each side to keep the whole border inside the widget; with PenWidth 2 the inset is 1 pixel
    // all round.
    const QRectF r = QRectF(rect()).adjusted(PenWidth / 2.0, PenWidth / 2.0, -PenWidth / 2.0, -PenWidth / 2.0);
    // Rounded stays true until ToolButton_Show_WizardClick clears it, so the panel's first showing
    // has 18-pixel corners and each later showing has square ones.
    if (Rounded)
        p.drawRoundedRect(r, 18, 18);
    else
        p.drawRect(r);
}

TglGraphicButton::TglGraphicButton(QWidget* parent, const QString& glyph, const QColor& color)
    : QWidget(parent), glyph_(glyph), color_(color)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

namespace {
constexpr int kLabelMargin = 4;
// The label is drawn at a fixed pixel size, so the height LabelRect reserves depends only on the
// font family and not on the widget's point size.
constexpr int kLabelPixelSize = 14;
} // namespace

void TglGraphicButton::SetLabel(const QString& label)
{
    label_ = label;
    update();
}

QFont TglGraphicButton::LabelFont() const
{
    // LabelRect and paintEvent both take this font, so the reserved rectangle and the text drawn
    // in it always agree.
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(kLabelPixelSize);
    return f;
}

QRect TglGraphicButton::LabelRect() const
{
    // Two lines of the label at the bottom; the symbol takes the rest.
    const int lines = 2 * QFontMetrics(LabelFont()).height();
    // The rectangle is two label lines high and sits a 4-pixel margin above the bottom. For a
    // 135×80 button with a 17-pixel line it is 34 high, from y 42, and 127 wide from x 4.
    return QRect(kLabelMargin, height() - kLabelMargin - lines, width() - 2 * kLabelMargin, lines);
}

void TglGraphicButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // While the mouse is over the button the face is lightened to 150% and outlined with a 3-pixel
    // pen. The 1.5-pixel inset below keeps that thicker stroke inside the widget.
    const QColor face = active_ ? color_.lighter(150) : color_;
    p.setPen(QPen(face.darker(160), active_ ? 3 : 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
    QRect glyphRect = rect();
    if (!label_.isEmpty()) {
        const QRect labelRect = LabelRect();
        // The symbol's area ends half a label line into the label rectangle. With the 80-high
        // button and a 17-pixel line the label starts at 42, so the symbol area is rows 0 to 50,
        // 51 high. Without a label the symbol gets the whole button.
        glyphRect.setBottom(labelRect.top() + QFontMetrics(LabelFont()).height() / 2);
        p.setFont(LabelFont());
        p.setPen(Qt::white);
        p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, label_);
    }
    QFont f = font();
    f.setBold(true);
    // The symbol fills two thirds of its area, but is never smaller than 12 pixels. The 51-high
    // area above gives 34, and the 28-high unlabelled close button gives 18.
    f.setPixelSize(std::max(12, glyphRect.height() * 2 / 3));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(glyphRect, Qt::AlignCenter, glyph_);
}

void TglGraphicButton::enterEvent(QEnterEvent*)
{
    active_ = true;
    update();
}

void TglGraphicButton::leaveEvent(QEvent*)
{
    active_ = false;
    update();
}

void TglGraphicButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt delivers a release to the widget that took the press, so the position check is what drops
    // a press that was dragged off the button. Any mouse button counts and is passed on, and with
    // no OnMouseUp set nothing happens.
    if (rect().contains(event->position().toPoint()) && OnMouseUp)
        OnMouseUp(event->button());
}

// ---- the wizard --------------------------------------------------------------------------------

namespace {

// Escape closes the panel while it is up, wherever the focus is in the main window; a dialog or
// a menu keeps its own Escape.
class WizardEscape : public QObject {
public:
    // Installed on the whole application, the filter sees a key press before the focused child
    // does. Its parent is the window, so it goes away with the window.
    WizardEscape(QWidget* window, QWidget* panel) : QObject(window), window_(window), panel_(panel)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !panel_->isVisible())
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Only a bare Escape counts; the keypad flag is ignored, but Shift or Ctrl with Escape
        // passes through.
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        // Events for objects that are not widgets, for widgets of other top-level windows, or
        // arriving while a modal dialog or popup menu is active, are left to their normal
        // handling.
        if (!widget || widget->window() != window_ || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget())
            return false;
        panel_->hide();
        // Returning true consumes the key, so the focused widget does not also act on this Escape.
        return true;
    }

private:
    QWidget* window_;
    QWidget* panel_;
};

} // namespace

void TMain_Vexaphone_3D_Form::CreateWizard()
{
    Panel_WIZARD->setFrameShape(QFrame::NoFrame);
    // The frame shape is given the same 517×275 size, so its border runs along the panel's edge.
    Panel_WIZARD->resize(517, 275);
    Panel_WIZARD->setAutoFillBackground(true);
    QPalette pal = Panel_WIZARD->palette();
    pal.setColor(QPalette::Window, QColor(185, 209, 234)); // gradient active caption
    Panel_WIZARD->setPalette(pal);
    Shape_WIZARD = new TShape(Panel_WIZARD);
    Shape_WIZARD->setGeometry(0, 0, 517, 275);
    // One row per button: object name, geometry in panel coordinates, symbol, face colour and the
    // form's handler. The five large buttons form a 3×2 grid with the middle of the second row
    // empty, and the close button sits at the top right.
    struct Place {
        const char* name;
        int left, top, width, height;
        const char* glyph;
        QColor color;
        void (TMain_Vexaphone_3D_Form::*run)(Qt::MouseButton);
    };
    const Place places[] = {
        {"glGraphicButton_Open_Samples", 32, 49, 135, 80, "\u266B", QColor(40, 120, 60),
         &TMain_Vexaphone_3D_Form::glGraphicButton_Open_SamplesMouseUp},
        {"glGraphicButton_Open_Themes", 184, 49, 135, 80, "\u2637", QColor(60, 90, 150),
         &TMain_Vexaphone_3D_Form::glGraphicButton_Open_ThemesMouseUp},
        {"glGraphicButton_Open_Custom", 336, 49, 135, 80, "\u2026", QColor(110, 110, 110),
         &TMain_Vexaphone_3D_Form::glGraphicButton_Open_CustomMouseUp},
        {"glGraphicButton_Open_Record_Blank", 32, 144, 135, 80, "\u25CF", QColor(170, 40, 40),
         &TMain_Vexaphone_3D_Form::glGraphicButton_Open_Record_BlankMouseUp},
        {"glGraphicButton_Open_HELP", 336, 144, 135, 80, "?", QColor(40, 80, 160),
         &TMain_Vexaphone_3D_Form::glGraphicButton_Open_HELPMouseUp},
        {"glGraphicButton_Close_Button", 472, 12, 35, 28, "\u00D7", QColor(150, 60, 60),
         &TMain_Vexaphone_3D_Form::glGraphicButton_Close_ButtonMouseUp},
    };
    for (const Place& place : places) {
        auto* b = new TglGraphicButton(Panel_WIZARD, QString::fromUtf8(place.glyph), place.color);
        b->setObjectName(QLatin1String(place.name));
        b->setGeometry(place.left, place.top, place.width, place.height);
        const auto run = place.run;
        // Each release runs the row's handler through RunGuarded, with the mouse button that was
        // released.
        b->OnMouseUp = [this, run](Qt::MouseButton button) { RunGuarded([&] { (this->*run)(button); }); };
    }
    // Buttons are found by object name; both tables list the same six names, so each lookup finds
    // a button.
    for (const WizardText& text : WizardTexts()) {
        auto* b = Panel_WIZARD->findChild<TglGraphicButton*>(QLatin1String(text.button));
        b->SetLabel(QString::fromUtf8(text.label));
        b->setToolTip(QString::fromUtf8(text.hint));
    }
    // A window that opens (a new recording, a file, an analysis) comes to the front: the panel
    // would sit on top of it. Shown again over the windows there are, it stays.
    connect(mdiArea_, &QMdiArea::subWindowActivated, Panel_WIZARD, [panel = Panel_WIZARD](QMdiSubWindow* window) {
        // The property marks a subwindow on its first activation, which is the only time the panel
        // is hidden for it. Reactivating older windows after the wizard has been shown again
        // leaves the panel up.
        if (window && !window->property("vxActivatedOnce").toBool()) {
            window->setProperty("vxActivatedOnce", true);
            panel->hide();
        }
    });
    new WizardEscape(this, Panel_WIZARD);
    connect(Button("ToolButton_Show_Wizard"), &QToolButton::clicked, this,
            [this] { RunGuarded([this] { ToolButton_Show_WizardClick(); }); });
    connect(Button("HELP_ToolButton"), &QToolButton::clicked, this, [this] { RunGuarded([this] { OpenHelp(); }); });
    // The filter is kept in volumeWatch_ as well as owned by the form.
    Button("ButVolume")->installEventFilter(volumeWatch_ = new tVolumeWatch(this));
}

std::span<const WizardText> WizardTexts()
{
    // A single static table, so CreateWizard's design texts and RelabelWizard's language keys
    // cannot drift apart.
    static const WizardText texts[] = {
        {"glGraphicButton_Open_Samples", "WizardSamples", "Samples", "Open one of the sample recordings"},
        {"glGraphicButton_Open_Themes", "WizardThemes", "Themes", "Open a recording of the themes"},
        {"glGraphicButton_Open_Custom", "WizardCustom", "Open file", "Open any wave file"},
        {"glGraphicButton_Open_Record_Blank", "WizardRecord", "New recording", "Record a new waveform"},
        {"glGraphicButton_Open_HELP", "WizardHelp", "Help", "Read the help"},
        {"glGraphicButton_Close_Button", "WizardClose", "", "Close the wizard"},
    };
    return texts;
}

void TMain_Vexaphone_3D_Form::RelabelWizard()
{
    // As the other components: a text the language file lacks stays as it was.
    const tLngStrs& lng = LngStrs();
    for (const WizardText& text : WizardTexts()) {
        auto* b = Panel_WIZARD->findChild<TglGraphicButton*>(QLatin1String(text.button));
        const QString key = QLatin1String(text.key);
        // A row with an empty design label (the close button) never takes a language label, so it
        // keeps showing its symbol alone. Its hint is still looked up.
        if (*text.label)
            if (const auto label = lng.CaptionText(key))
                b->SetLabel(*label);
        // The hint key is the label key with "Hint" appended, for example "WizardSamplesHint".
        if (const auto hint = lng.CaptionText(key + QStringLiteral("Hint")))
            b->setToolTip(*hint);
    }
}

void TMain_Vexaphone_3D_Form::PlaceWizardFirstTime()
{
    // The first showing uses a 2-pixel border; the shape is stretched to the panel's current
    // rectangle before the panel is raised above its siblings.
    Shape_WIZARD->PenWidth = 2;
    Shape_WIZARD->setGeometry(Panel_WIZARD->rect());
    Panel_WIZARD->raise();
    Panel_WIZARD->show();
}

void TMain_Vexaphone_3D_Form::glGraphicButton_Open_SamplesMouseUp(Qt::MouseButton)
{
    // The open dialog's start folder is set before the shared open command runs; the custom button
    // leaves it as it was.
    OpenDialogDir = SamplesDir;
    ExecuteCommand("ActFileOpen");
}

void TMain_Vexaphone_3D_Form::glGraphicButton_Open_ThemesMouseUp(Qt::MouseButton)
{
    OpenDialogDir = ThemesDir;
    ExecuteCommand("ActFileOpen");
}

void TMain_Vexaphone_3D_Form::glGraphicButton_Open_CustomMouseUp(Qt::MouseButton) { ExecuteCommand("ActFileOpen"); }

void TMain_Vexaphone_3D_Form::glGraphicButton_Open_Record_BlankMouseUp(Qt::MouseButton)
{
    Panel_WIZARD->hide();
    Action("NewRecordBlank2")->trigger();
}

void TMain_Vexaphone_3D_Form::glGraphicButton_Open_HELPMouseUp(Qt::MouseButton) { OpenHelp(); }

void TMain_Vexaphone_3D_Form::glGraphicButton_Close_ButtonMouseUp(Qt::MouseButton) { Panel_WIZARD->hide(); }

void TMain_Vexaphone_3D_Form::ToolButton_Show_WizardClick()
{
    Shape_WIZARD->Rounded = false;
    Shape_WIZARD->update();
    Panel_WIZARD->raise();
    Panel_WIZARD->show();
}

// ---- links -------------------------------------------------------------------------------------

void TMain_Vexaphone_3D_Form::OpenHelp()
{
    // An empty HelpFile returns silently, with no message.
    if (HelpFile.isEmpty())
        return; // no help goes with this system
    // Nothing else would tell the user why the click did nothing.
    if (!QFileInfo::exists(HelpFile)) {
        plat::messageDlg(LanguageText("HelpFileMissing", {QDir::toNativeSeparators(HelpFile)}).toStdString(),
                         plat::MsgDlgType::Warning, plat::mbOK);
        return;
    }
    // The opener may be missing, or start and find nothing to show the page with: the same words.
    const QString page = QDir::toNativeSeparators(HelpFile);
    // The same warning is used both as the opener's failure callback and when open itself returns
    // false.
    auto tell = [page] {
        plat::messageDlg(LanguageText("NoHelpOpener", {page, plat::Shell::documentOpener()}).toStdString(),
                         plat::MsgDlgType::Warning, plat::mbOK);
    };
    if (!Shell.open(HelpFile, HelpParams, tell))
        tell();
}

bool IsWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void TMain_Vexaphone_3D_Form::OpenWebSite()
{
    // The address comes from the settings file: nothing but a web address reaches the opener.
    if (!IsWebAddress(WebSite))
        return;
    // The lambda keeps its own copy of the address to show in the warning.
    const QString address = WebSite;
    auto tell = [address] {
        plat::messageDlg(LanguageText("NoPageOpener", {address, plat::Shell::documentOpener()}).toStdString(),
                         plat::MsgDlgType::Warning, plat::mbOK);
    };
    if (!Shell.openUrl(WebSite, tell))
        tell();
}

void TMain_Vexaphone_3D_Form::ButVolumeMouseDown() { StartVolumeMixer(false); }

void TMain_Vexaphone_3D_Form::StartVolumeMixer(bool playbackView)
{
    if (Shell.startVolumeMixer(playbackView))
        return;
    // When no mixer could be started, the warning lists the first member of each entry
    // volumeMixers returns for this view, joined with ", ".
    QStringList looked;
    for (const auto& mixer : plat::Shell::volumeMixers(playbackView))
        looked << mixer.first;
    plat::messageDlg(LanguageText("NoVolumeMixer", {looked.join(QStringLiteral(", "))}).toStdString(),
                     plat::MsgDlgType::Warning, plat::mbOK);
}

tVolumeWatch::tVolumeWatch(TMain_Vexaphone_3D_Form* form) : QObject(form), form_(form) {}

bool tVolumeWatch::eventFilter(QObject*, QEvent* event)
{
    // A right-button press alone opens the full mixer; the left click stays the action's.
    if (event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        // This needs the right button alone, with no other button held and no modifier. Returning
        // true keeps that press from reaching the button, so only the left click triggers its
        // action.
        if (e->button() == Qt::RightButton && e->buttons() == Qt::RightButton && e->modifiers() == Qt::NoModifier) {
            form_->ButVolumeMouseDown();
            return true;
        }
    }
    return false;
}

// ---- the demonstration -------------------------------------------------------------------------

int DemoInterval(int stepDone, int interval)
{
    // The result is the delay after step stepDone before the next tick, and any other step keeps
    // the current interval. Step 3's 2000 ms becomes the polling period of step 4, and 4's 1000 ms
    // applies once step 4 has moved on to 5.
    switch (stepDone) {
    case 2:
        return 500;
    case 3:
        return 2000;
    case 4:
        return 1000; // when going on
    case 5:
    case 6:
    case 7:
        return 7000;
    case 8:
        return 3000;
    case 9:
        return 1000;
    case 10:
    case 11:
        return 11000;
    default:
        return interval;
    }
}

namespace {

// A menu item clicked by the demonstration; a disabled one does nothing.
void clickItem(QAction* item)
{
    // A missing (null) item is skipped the same way as a disabled one.
    if (item && item->isEnabled())
        item->trigger();
}

} // namespace

void TMain_Vexaphone_3D_Form::ParamStringRun_DEMO_TimerTimer()
{
    QTimer* timer = ParamStringRun_DEMO_Timer;
    // The timer is stopped on entry, so a slow step cannot be re-entered, and it is restarted at
    // the end only while DemoStep is still between 1 and 12.
    timer->stop();
    const int step = DemoStep;
    switch (step) {
    case 1:
        setWindowTitle(QStringLiteral("Vexaphone 3D"));
        try {
            OpenFileDirect(ParamStr1);
        } catch (...) {
            // The file cannot be shown: the demonstration ends after the error box, and nothing
            // acts on whatever window happens to be active.
            DemoStep = 13;
            throw;
        }
        DemoStep = 2;
        break;
    case 2:
        ExecuteCommand("ActEditSelectAll");
        DemoStep = 3;
        break;
    case 3:
        DemoStep = 4;
        // Step 3 sets its 2000 ms interval itself, before the analysis command, and the update at
        // the end skips step 3.
        timer->setInterval(DemoInterval(3, timer->interval()));
        ExecuteCommand("ActAnalysis");
        break;
    case 4:
        // Step 4 polls: it stays at 4, repeating every 2000 ms, until the time-amplitude-frequency
        // view item exists and is enabled.
        if (Action("ItemViewTimeAmplFreq") && Action("ItemViewTimeAmplFreq")->isEnabled())
            DemoStep = 5;
        break;
    case 5:
        // Looped play is checked before the play-all handler runs with that item.
        Action("ItemPlayLooped")->setChecked(true);
        ItemPlayAllClick(Action("ItemPlayLooped"));
        clickItem(Action("ItemViewTimeAmpl"));
        DemoStep = 6;
        break;
    case 6:
        clickItem(Action("ItemViewTimeAmplFreq"));
        DemoStep = 7;
        break;
    case 7:
        clickItem(Action("ItemViewAmplScaleSone"));
        DemoStep = 8;
        break;
    case 8:
        clickItem(Action("ItemViewFreqScaleBark"));
        DemoStep = 9;
        break;
    case 9:
        Button("ButTorsion")->click();
        // The torsion button stays checked for 35 seconds, until Torsion_3D_DEMO_TimerTimer clears
        // it.
        Torsion_3D_DEMO_Timer->setInterval(35000);
        Button("ButTorsion")->setChecked(true);
        Button("ButTorsion")->update();
        Torsion_3D_DEMO_Timer->start();
        DemoStep = 10;
        break;
    case 10:
        // Step 10 only waits: 1000 ms after step 9, then 11000 ms before the windows are tiled.
        DemoStep = 11;
        break;
    case 11:
        Button("ButTileHor")->click();
        DemoStep = 12;
        break;
    case 12:
        Button("ButMaximize")->click();
        DemoStep = 13;
        break;
    default:
        return;
    }
    // Traced for step 4: while the item is not yet enabled DemoStep stays 4 and the 2000 ms
    // interval is kept. Once DemoStep is 5, DemoInterval(4) sets 1000 ms.
    if (step != 3 && (step != 4 || DemoStep == 5))
        timer->setInterval(DemoInterval(step, timer->interval()));
    // Step 12 sets DemoStep to 13, which leaves the timer stopped and ends the demonstration.
    if (DemoStep >= 1 && DemoStep <= 12)
        timer->start();
}

void TMain_Vexaphone_3D_Form::Torsion_3D_DEMO_TimerTimer()
{
    // The torsion timer fires once: it stops itself, then unchecks and repaints the torsion
    // button.
    Torsion_3D_DEMO_Timer->stop();
    Button("ButTorsion")->setChecked(false);
    Button("ButTorsion")->update();
}

} // namespace vx
