// The Play and Stop commands and the play modes: the range ticked in the play pop-up menu (or its
// mirror in the menu bar's Play menu) decides what the active document plays.

#include "shell/main_form.h"

#include "audio/player.h"
#include "editor/child_form.h"
#include "editor/sp_graph.h"
#include "editor/spectrum_form.h"
#include "engine/file_speech_edit.h"
#include "engine/speech_block.h"
#include "shell/app.h"
#include "shell/command_items.h"
#include "shell/play_range.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace vx {

namespace {
constexpr const char* kRangeItems[] = {"ItemPlayAll", "ItemPlaySel", "ItemPlayVisible", "ItemPlayFromCursor",
                                       "ItemPlaySource"};
}

void TMain_Vexaphone_3D_Form::ActPlayExecute()
{
    TChildForm* form = ActiveForm();
    if (!form || !form->Document)
        return;
    QAction* play = Action("ActPlay");
    QAction* stop = Action("ActPlayStop");
    LinkMenuItem(Action("All1"), stop);
    for (const char* name : {"Selection1", "Visible1", "Fromcursor1", "Source1", "Sliding1", "Slow1"})
        Action(name)->setEnabled(false);
    Action("Looped1")->setEnabled(true);
    SetShortCut(play, {});
    SetShortCut(stop, QKeyCombination(Qt::Key_Space));
    QToolButton* button = Button("ButPlay");
    button->setDefaultAction(stop);
    button->setMenu(nullptr);
    button->setPopupMode(QToolButton::DelayedPopup);
    Audio->OnPlayed = [this](QObject*) { RunGuarded([this] { ActPlayStopExecute(); }); };

    try {
        Audio->Player()->SetWaveFormat(form->Document->Format, 0.01f, 1.0f);
        tSpeechBlock& doc = *form->Document;
        QPointer<tSpGraph> graph = form->Graph;
        if (graph)
            graph->PlayCursorX = 0;
        if (dynamic_cast<tBookmChildForm*>(form) && graph) {
            int ticked = 0;
            for (int i = 0; i < 5; ++i)
                if (Action(kRangeItems[i])->isChecked())
                    ticked = i;
            auto* spectrum = dynamic_cast<tSpectrumSpeechEdit*>(&doc);
            if (static_cast<PlayRangeKind>(ticked) == PlayRangeKind::Source && spectrum && spectrum->Parent) {
                // The analysed stretch of the recording itself, looped as ticked; no play cursor.
                Audio->OnBufferPlayed = nullptr;
                Audio->Player()->SetWaveFormat(spectrum->Parent->Format, 0.01f, 1.0f);
                spectrum->Parent->SetPlayRange(spectrum->SegStart, spectrum->SegLength);
                spectrum->Parent->Play(Action("ItemPlayLooped")->isChecked());
                return;
            }
            const PlaySpan span =
                PlayRangeFor(static_cast<PlayRangeKind>(ticked), doc.FrameCount, doc.SelStart, doc.SelLength,
                             graph->FirstVisible, graph->VisibleCount, graph->CursorAtStart);
            doc.SetPlayRange(span.Start, span.Length);
        }
        Audio->OnBufferPlayed = [graph](QObject* sender, SampleIndex pos) {
            if (graph)
                graph->ShowPlayPosition(sender, pos);
        };
        doc.Play(Action("ItemPlayLooped")->isChecked());
    } catch (...) {
        // The device could not be opened: Play is ready again.
        ActPlayStopExecute();
        throw;
    }
}

void TMain_Vexaphone_3D_Form::ActPlayStopExecute()
{
    LinkMenuItem(Action("All1"), Action("ActPlay"));
    for (const char* name : {"Selection1", "Visible1", "Fromcursor1", "Looped1", "Sliding1"})
        Action(name)->setEnabled(true);
    if (PlayerPlaying())
        Audio->Player()->Stop();
    // Source and Slow belong to spectrum windows: the menu bar follows the pop-up's items, which
    // the windows switch.
    MirrorSpectrumPlayItems();
    TChildForm* form = ActiveForm();
    if (!form)
        return;
    if (dynamic_cast<tBookmChildForm*>(form) && form->Graph)
        form->Graph->ShowPlayPosition(nullptr, tSpGraph::kStopPlayLine);
    if (Audio)
        Audio->OnBufferPlayed = nullptr;
    SetShortCuts(Action("ActPlayStop"), {});
    SetItemShortCut(Action("Fromcursor1"), QKeyCombination(Qt::Key_Space));
    if (IsWindowKind(form, "TFrameEditForm"))
        setPlayImage(kPlayImageBase + kPlayImageFrameEditor);
    else
        UpdatePlayImage();
    QToolButton* button = Button("ButPlay");
    button->setDefaultAction(Action("ActPlay"));
    button->setMenu(Menu("PlayPopupMenu"));
    button->setPopupMode(QToolButton::MenuButtonPopup);
}

void TMain_Vexaphone_3D_Form::MirrorSpectrumPlayItems()
{
    if (PlayerPlaying())
        return; // disabled while playing
    Action("Source1")->setEnabled(Action("ItemPlaySource")->isEnabled());
    // Before the first Play or Stop the Slow option stays as designed.
    if (LinkedAction(Action("All1")))
        Action("Slow1")->setEnabled(Action("ItemPlaySlow")->isEnabled());
}

void TMain_Vexaphone_3D_Form::UpdatePlayImage()
{
    int ticked = 4;
    for (int i = 0; i < 4; ++i)
        if (Action(kRangeItems[i])->isChecked()) {
            ticked = i;
            break;
        }
    setPlayImage(kPlayImageBase + ticked);
}

void TMain_Vexaphone_3D_Form::setPlayImage(int index)
{
    QAction* play = Action("ActPlay");
    play->setProperty("ImageIndex", index);
    if (images_.count(index))
        play->setIcon(images_[index]);
}

void TMain_Vexaphone_3D_Form::ItemPlayAllClick(QAction* Sender)
{
    Sender->setChecked(true);
    ActPlayExecute();
}

void TMain_Vexaphone_3D_Form::ItemPlayLoopedClick(QAction*)
{
    // The option's tick toggled with the click; playback reads it.
}

void TMain_Vexaphone_3D_Form::Fromcursor1Click()
{
    SetShortCut(Action("ActPlayStop"), QKeyCombination(Qt::Key_Space));
    ItemPlayAllClick(Action("ItemPlayFromCursor"));
}

void TMain_Vexaphone_3D_Form::MenuOptionClick(QAction* Sender)
{
    // The menu bar's tick toggled with the click; the pop-up's option toggles with it.
    const QString name = Sender->objectName();
    QAction* option = Action(name == QLatin1String("Looped1") ? "ItemPlayLooped"
                             : name == QLatin1String("Slow1") ? "ItemPlaySlow"
                                                              : "ItemPlaySliding");
    option->setChecked(!option->isChecked());
}

} // namespace vx
