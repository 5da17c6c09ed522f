#pragma once
// The recording window: an MDI child that owns a recording buffer and shows it on its graph
// while the recorder fills it. It is no document window: it has no undo, no selection and no
// save of its own; the main window's record button saves the buffer and closes it. Activating
// and deactivating it switches the main window's record commands.

#include "platform/mdi.h"
#include "platform/scoped_service.h"
#include "recording/record_graph.h"
#include "recording/recording_buffer.h"

#include <QString>

#include <functional>
#include <memory>

namespace plat {
class ScrollBar;
class StatusPanels;
} // namespace plat

class QWidget;

namespace vx {

class TChildForm2;

// The caption of a recording window and the first name a finished recording is saved under.
inline constexpr const char* UntitledWaveName = "Untitled1.wav";

// The first of "Untitled1.wav", "Untitled2.wav", ... in `folder` (ending in "/") that neither
// exists nor is open (`isOpen` answers for a full path); empty when none is free.
QString FreeRecordFileName(const QString& folder, const std::function<bool(const QString&)>& isOpen);

// What a recording window needs of the main window, which holds the recorder.
class IRecordHost {
public:
    virtual ~IRecordHost() = default;
    // The window is closing: a recording into it stops and is dropped; nothing is saved.
    virtual void RecordWindowClosing(TChildForm2* window) = 0;
};
// Installs the host (nullptr: none) and returns the one it replaced.
IRecordHost* SetRecordHost(IRecordHost* host);
using ScopedRecordHost = plat::ScopedService<&SetRecordHost>;
IRecordHost* RecordHost();

// Main-window commands that the recording window switches.
inline constexpr const char* kRecordCommands[] = {"NewRecordBlank1", "StartRecording1", "StopRecording1",
                                                  "ButRecordWin", "ButRecord"};

class TChildForm2 : public plat::MdiChild {
    Q_OBJECT
public:
    // The window owns the buffer from here on.
    explicit TChildForm2(std::unique_ptr<TFileSpeechEdit2> Buffer);
    ~TChildForm2() override;

    TChildGraph2* Graph = nullptr;
    TFileSpeechEdit2* RecordingBuffer() const { return buffer_.get(); }

    plat::StatusPanels* StatusBar = nullptr;
    QWidget* Panel = nullptr;
    plat::ScrollBar* HorSB = nullptr;

    virtual void SetCaptions() {}
    virtual void UpdateCaption() {}

    void FormCreate();
    void FormResize();
    void FormActivate();
    void FormDeactivate();
    void FormClose();

    QWidget* ClientArea() const { return client_; }

protected:
    void activated() override { FormActivate(); }
    void deactivated() override { FormDeactivate(); }
    void destroying() override { FormClose(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<TFileSpeechEdit2> buffer_;
    QWidget* client_ = nullptr;
};

class TBookmChildForm2 : public TChildForm2 {
    Q_OBJECT
public:
    using TChildForm2::TChildForm2;
};

class TSourceForm2 : public TBookmChildForm2 {
    Q_OBJECT
public:
    // Makes the window, adds it to `Area` (where it becomes the active child) and lays it out;
    // the only child of the area is maximised.
    TSourceForm2(std::unique_ptr<TFileSpeechEdit2> Buffer, plat::MdiArea* Area);

    TSourceGraph2* SourceGraph() const { return static_cast<TSourceGraph2*>(Graph); }

    void SetCaptions() override;
    void UpdateCaption() override;

private:
    void FormCreate(plat::MdiArea* Area);
};

} // namespace vx
