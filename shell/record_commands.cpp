// The record commands: New Record Blank opens the new-waveform dialog; the record button starts
// the recorder for the active recording window and, pressed again, stops it, saves the recording
// under a free name in the records folder and opens the file as a source window. Every filled
// input buffer goes to the window that started the recording.

#include "shell/main_form.h"

#include "audio/recorder.h"
#include "editor/child_form.h"
#include "engine/file_speech_edit.h"
#include "engine/text_lookup.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "recording/format_win.h"
#include "recording/record_form.h"
#include "shell/app.h"
#include "shell/start_up.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <exception>

namespace vx {

namespace {

// The record button's picture while recording: a dark square (the ready picture is the table's).
QIcon recordingIcon()
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 0, 0));
    p.drawRect(6, 6, 12, 12);
    return QIcon(pm);
}

std::string exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

void showRecordError(const char* key, const std::string& detail)
{
    std::string text = LngText(key);
    if (!detail.empty())
        text += "\n" + detail;
    plat::messageDlg(text, plat::MsgDlgType::Error, plat::mbOK);
}

} // namespace

void TMain_Vexaphone_3D_Form::SetRecordImage(int image)
{
    QToolButton* button = Button("ButRecord");
    button->setProperty("ImageIndex", image);
    button->setIcon(image == kRecordingImage ? recordingIcon() : images_[kRecordImage]);
}

TSourceForm2* TMain_Vexaphone_3D_Form::RecordingWindow() const
{
    return qobject_cast<TSourceForm2*>(recordingWindow_.data());
}

void TMain_Vexaphone_3D_Form::ButRecordWinClick()
{
    SetCommandEnabled("StartRecording1", true);
    ActPlayStopExecute();
    // The dialog enables the main window again when it closes.
    setEnabled(false);
    new TFormatWin(this, mdiArea_);
}

void TMain_Vexaphone_3D_Form::ButRecordClick()
{
    if (auto* active = qobject_cast<TSourceForm2*>(mdiArea_->activeChild())) {
        // Our own state decides, not the recorder's Active flag: that is set only once the
        // device reports itself open, after this handler.
        if (recordingWindow_)
            StopRecording();
        else
            StartRecording(active);
    }
    // The button never stays down; its picture shows the state.
    Button("ButRecord")->setChecked(false);
}

void TMain_Vexaphone_3D_Form::StartRecording(TSourceForm2* window)
{
    SetCommandEnabled("StopRecording1", true);
    SetCommandEnabled("StartRecording1", false);
    SetRecordImage(kRecordingImage);

    const TPcmWaveFormat& format = *window->RecordingBuffer()->Format;
    bool started = Audio2 && Audio2->SetBitsPerSample(format.BitsPerSample) && Audio2->SetChannels(format.Channels) &&
                   Audio2->SetSampleRate(static_cast<std::uint16_t>(format.SamplesPerSec));
    if (Audio2) {
        Audio2->OnRecord = [this](QObject* sender, void* buffer, std::uint16_t size) {
            RecordBufferDone(sender, buffer, size);
        };
    }
    recordingWindow_ = window;
    if (started)
        started = Audio2->Start();
    if (started)
        return;

    // A recording that did not start must not look like one in progress.
    std::string error = Audio2 ? Audio2->LastError : std::string();
    if (Audio2 && !Audio2->DeviceRefusal.empty()) {
        const QString reason = QString::fromStdString(Audio2->DeviceRefusal);
        error = (Audio2->RefusedDevice.empty()
                     ? LanguageText("RecordDefaultDeviceRefused", {reason})
                     : LanguageText("RecordDeviceRefused", {QString::fromStdString(Audio2->RefusedDevice), reason}))
                    .toStdString();
    }
    recordingWindow_ = nullptr;
    if (Audio2) {
        Audio2->Stop();
        Audio2->OnRecord = nullptr;
    }
    SetCommandEnabled("StopRecording1", false);
    SetCommandEnabled("StartRecording1", true);
    SetRecordImage(kRecordReadyImage);
    showRecordError("RecordStartFailed", error);
}

void TMain_Vexaphone_3D_Form::StopRecording()
{
    SetCommandEnabled("StartRecording1", false);
    SetCommandEnabled("StopRecording1", false);
    SetRecordImage(kRecordReadyImage);
    SetCommandEnabled("ButRecord", false);
    SetCommandEnabled("ButRecordWin", false);
    SetCommandEnabled("NewRecordBlank1", false);
    if (Audio2) {
        Audio2->Stop();
        Audio2->OnRecord = nullptr;
    }

    TSourceForm2* window = RecordingWindow();
    recordingWindow_ = nullptr;
    if (!window)
        return;
    TSourceGraph2* graph = window->SourceGraph();
    TAxis& x = graph->XAxis();
    if (graph->GetXMaxLimit() < x.Max()) {
        double min = x.Min() - (x.Max() - graph->GetXMaxLimit());
        if (min < graph->GetXMinLimit())
            min = graph->GetXMinLimit();
        x.SetMin(min);
        x.SetMax(graph->GetXMaxLimit());
    }
    graph->Redraw(0);
    graph->ShowBitmap();

    // A new name each time: an earlier recording, or a file open in a source window, stays.
    const QString fileName = FreeRecordFileName(RecordsDir, [this](const QString& path) { return IsFileOpen(path); });
    try {
        if (fileName.isEmpty())
            throw plat::FileStreamError(RecordsDir.toStdString());
        window->RecordingBuffer()->SaveToWaveFile(fileName.toStdString());
    } catch (...) {
        // The window and its recording stay; the user can record on and stop again.
        const std::string error = exceptionText(std::current_exception());
        if (mdiArea_->activeChild() == window) {
            window->FormActivate();
            SetCommandEnabled("StartRecording1", true);
        } else {
            window->FormDeactivate();
        }
        showRecordError("RecordSaveFailed", error);
        return;
    }
    window->close();
    OpenFileDirect(fileName);
}

void TMain_Vexaphone_3D_Form::RecordBufferDone(QObject* /*Sender*/, void* Buffer, std::uint16_t Size)
{
    // Nothing here processes pending messages: the next buffer, a stop or a close run after it.
    TSourceForm2* window = RecordingWindow();
    if (!window || !Buffer)
        return;
    TFileSpeechEdit2* buffer = window->RecordingBuffer();
    TSourceGraph2* graph = window->SourceGraph();
    TAxis& x = graph->XAxis();
    const std::int32_t frames = Size / std::max<std::int32_t>(buffer->Format->BlockAlign, 1);

    buffer->WriteFrames(buffer->RecordedFrames, Buffer, Size);
    const std::int32_t first = buffer->SecondsToFrames(x.Min());
    const std::int32_t last = buffer->SecondsToFrames(x.Max());
    if (buffer->RecordedFrames < first || buffer->RecordedFrames > last) {
        // The write position starts the view.
        const double t = buffer->FramesToSeconds(buffer->RecordedFrames);
        const double range = x.Max() - x.Min();
        x.SetMax(t + range);
        x.SetMin(t);
        graph->Redraw(0);
        graph->ShowBitmap();
        buffer->RecordedFrames += frames;
        return;
    }
    const std::int64_t x0 = graph->SampleToPixel(buffer->RecordedFrames);
    buffer->RecordedFrames += frames;
    const std::int64_t x1 = graph->SampleToPixel(buffer->RecordedFrames);
    // 150 widget pixels before the plot's right edge (the graph counts device pixels).
    if (x1 >= graph->GetPlotRect().Right - graph->devicePixels(150)) {
        const std::int64_t moved = (x1 - x0) * graph->SamplesPerPixel;
        const double d = buffer->FramesToSeconds(static_cast<std::int32_t>(std::min<std::int64_t>(moved, INT32_MAX)));
        x.SetMin(x.Min() + d);
        x.SetMax(x.Max() + d);
    }
    graph->Redraw(0);
    graph->ShowBitmap();
}

void TMain_Vexaphone_3D_Form::RecordWindowClosing(TChildForm2* window)
{
    if (!recordingWindow_ || recordingWindow_.data() != window)
        return;
    // The recording is dropped: the recorder stops and no later buffer reaches anything.
    recordingWindow_ = nullptr;
    if (Audio2) {
        Audio2->Stop();
        Audio2->OnRecord = nullptr;
    }
    SetRecordImage(kRecordReadyImage);
    Button("ButRecord")->setChecked(false);
    SetCommandEnabled("StopRecording1", false);
}

bool TMain_Vexaphone_3D_Form::IsFileOpen(const QString& path) const
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (plat::MdiChild* child : mdiArea_->children()) {
        auto* form = dynamic_cast<TChildForm*>(child);
        auto* doc = form ? dynamic_cast<tFileSpeechEdit*>(form->Document) : nullptr;
        if (doc && QFileInfo(QString::fromStdString(doc->FileName)).absoluteFilePath() == wanted)
            return true;
    }
    return false;
}

} // namespace vx
