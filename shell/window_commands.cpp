// The Window menu's arrangements (cascade, the tile toggle, tile side by side, minimize all,
// maximize) and the view tool buttons of the three-dimensional view.

#include "shell/main_form.h"

#include "editor/child_form.h"
#include "editor/sp_graph.h"
#include "editor/spectrum_form.h"
#include "platform/mdi.h"
#include "platform/status_panels.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

namespace vx {

namespace {

// The windows taking part in the tile toggle are held in a list of this size.
constexpr int kMaxArrangedWindows = 256;

const char* const kStandpointButtons[] = {"ButStandpointAT",  "ButStandpointFT",  "ButStandpointAF",
                                          "ButStandpointIZO", "ButStandpointDIM", "ButStandpointTRI"};

} // namespace

void TMain_Vexaphone_3D_Form::RestoreIfAllMinimized()
{
    if (!mdiArea_->allMinimized())
        return;
    // The graph does not flip or resize its surface while its window comes back.
    mdiArea_->restoreAll([](plat::MdiChild* child, bool before) {
        if (auto* form = dynamic_cast<TChildForm*>(child); form && form->Graph)
            form->Graph->SetUpdating(before);
    });
}

void TMain_Vexaphone_3D_Form::ActWindowCascadeExecute(const std::string& command)
{
    if (command != "ActWindowMinimizeAll")
        RestoreIfAllMinimized();
    if (command == "ActWindowCascade")
        mdiArea_->cascade();
    else if (command == "ActWindowTileVertical")
        mdiArea_->tileSideBySide();
    else
        mdiArea_->minimizeAll();
    SetCommandChecked("ButMaximize", false);
    Action("ActWindowMaximize")->setChecked(false);
}

void TMain_Vexaphone_3D_Form::ActWindowMaximizeExecute()
{
    plat::MdiChild* active = mdiArea_->activeChild();
    if (active && active->isMaximized()) {
        active->restoreWindow();
    } else {
        RestoreIfAllMinimized();
        active = mdiArea_->activeChild();
        if (active)
            active->maximizeWindow();
    }
    // The button follows the window, not the click.
    active = mdiArea_->activeChild();
    Action("ActWindowMaximize")->setChecked(active && active->isMaximized());
}

void TMain_Vexaphone_3D_Form::ActWindowTileHorizontalExecute()
{
    QAction* toggle = Action("ActWindowTileHorizontal");
    QList<QPointer<TChildForm>> shown;
    for (plat::MdiChild* child : mdiArea_->children())
        if (auto* form = dynamic_cast<TChildForm*>(child);
            form && !form->isMinimized() && shown.size() < kMaxArrangedWindows)
            shown.append(form);
    const int tag = CommandTag("ButTileHor");
    if (tag < 0) {
        const bool maximized = CommandChecked("ButMaximize");
        tileSaved_.clear();
        if (!maximized)
            for (const QPointer<TChildForm>& form : shown) {
                const QRect g = form->geometry();
                form->TileBounds = {g.left(), g.top(), g.width(), g.height()};
                tileSaved_.append(form);
            }
        RestoreIfAllMinimized();
        mdiArea_->tileOneAboveTheOther();
        if (maximized) {
            SetCommandChecked("ButMaximize", false);
            Action("ActWindowMaximize")->setChecked(false);
        }
        SetCommandTag("ButTileHor", maximized ? 1 : 0);
        toggle->setChecked(true);
        return;
    }
    toggle->setChecked(false);
    if (tag == 1) {
        SetCommandTag("ButTileHor", -1);
        ActWindowMaximizeExecute();
        return;
    }
    // Only windows whose bounds were saved get them back; the others stay where tiling put them.
    const QList<QPointer<TChildForm>> saved = tileSaved_;
    tileSaved_.clear();
    for (const QPointer<TChildForm>& form : shown)
        if (form && saved.contains(form)) {
            const TileRect& b = form->TileBounds;
            form->move(b.Left, b.Top);
            form->resize(b.Width, b.Height);
        }
    SetCommandTag("ButTileHor", -1);
}

void TMain_Vexaphone_3D_Form::ButRotateClick()
{
    TChildForm* form = ActiveForm();
    if (!form || !form->StatusBar)
        return;
    int& tag = form->StatusBar->Tag;
    // The click has toggled the button already (its style follows): down starts rotate mode.
    if (Button("ButRotate")->isChecked()) {
        if ((tag & 0xFF) != 2) // one push per rotate mode
            tag = tag * 256 + 2;
    } else if ((tag & 0xFF) == 2) { // popped once, whoever ended the mode first
        tag >>= 8;
    }
    form->UpdateStatusBar();
}

void TMain_Vexaphone_3D_Form::ActStandpointExecute(QToolButton* Sender)
{
    const int index = Sender->property("Tag").toInt();
    for (const char* name : kStandpointButtons) {
        QToolButton* b = Button(name);
        b->setChecked(b->property("Tag").toInt() == index);
        b->update();
    }
    if (auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm()))
        spectrum->SetStandpoint(index);
}

void TMain_Vexaphone_3D_Form::ButTorsionClick()
{
    for (const char* name : kStandpointButtons) {
        Button(name)->setChecked(false);
        Button(name)->update();
    }
    Button("ButTorsion")->update();
    // A click that released the button stops the turntable at its next tick.
    if (auto* spectrum = dynamic_cast<TSpectrumForm*>(ActiveForm()))
        spectrum->StartTorsion();
}

void TMain_Vexaphone_3D_Form::ButEditAmplClick()
{
    // Down is read by the spectrum window; up ends amplitude editing there.
    if (Button("ButEditAmpl")->isChecked())
        return;
    if (auto* form = dynamic_cast<TSpectrumForm*>(ActiveForm()))
        form->EndAmplitudeEdit();
}

void TMain_Vexaphone_3D_Form::ButTimeScaleMouseDown()
{
    TChildForm* form = ActiveForm();
    if (!form || !form->Graph)
        return;
    // Left button with Shift and Control at (0, 0): the graph starts its time-scale tool.
    QApplication::postEvent(form->Graph,
                            new QMouseEvent(QEvent::MouseButtonPress, QPointF(0, 0), QPointF(0, 0), QPointF(0, 0),
                                            Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier));
    // The graph takes the mouse for its drag, so this button never sees the release: it shows
    // the drag by being checked while the drag runs, not by staying pressed.
    Button("ButTimeScale")->setDown(false);
}

void TMain_Vexaphone_3D_Form::connectViewButtons()
{
    connect(Button("ButRotate"), &QToolButton::clicked, this, [this] { ButRotateClick(); });
    for (const char* name : kStandpointButtons) {
        QToolButton* b = Button(name);
        connect(b, &QToolButton::clicked, this, [this, b] { ActStandpointExecute(b); });
    }
    connect(Button("ButTorsion"), &QToolButton::clicked, this, [this] { ButTorsionClick(); });
    connect(Button("ButEditAmpl"), &QToolButton::clicked, this, [this] { ButEditAmplClick(); });
    connect(Button("ButTimeScale"), &QToolButton::pressed, this, [this] { ButTimeScaleMouseDown(); });
}

} // namespace vx
