/*
 * Holds the process-wide record host and the search for a free untitled file name, and builds the
 * recording window. TChildForm2 owns the buffer and a client widget. The client carries a top
 * panel with a hidden scroll bar and a status bar with two panels. An event filter on the client
 * reruns FormResize on every resize, stacking the panel, the graph and the status bar. Activation
 * switches the main window's record commands, and closing tells the host first. TSourceForm2
 * creates the graph and its axes, joins the area, and only then runs the base FormCreate.
 */
#include "recording/record_form.h"

#include "engine/main_window_link.h"
#include "engine/text_lookup.h"
#include "platform/scroll_bar.h"
#include "platform/status_panels.h"

#include <QEvent>
#include <QFileInfo>

#include <atomic>

namespace vx {

namespace {

// SetRecordHost swaps the pointer atomically and hands back the previous host.
std::atomic<IRecordHost*> recordHost{nullptr};

constexpr int kPanelHeight = 18;
constexpr int kClientWidth = 600;
constexpr int kClientHeight = 320;
// Enough names for any folder a user keeps; the search has to end somewhere.
constexpr int kMaxUntitledNumber = 100000;

} // namespace

IRecordHost* SetRecordHost(IRecordHost* host) { return recordHost.exchange(host); }
IRecordHost* RecordHost() { return recordHost.load(); }

QString FreeRecordFileName(const QString& folder, const std::function<bool(const QString&)>& isOpen)
{
    // If Untitled1.wav and Untitled2.wav exist, the loop returns folder + "Untitled3.wav".
    for (int n = 1; n <= kMaxUntitledNumber; ++n) {
        const QString path = folder + QStringLiteral("Untitled%1.wav").arg(n);
        // exists() follows links, so a dangling link reports false; isSymLink still reserves its
        // name.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        // A null isOpen means no name counts as open.
        if (isOpen && isOpen(path))
            continue;
        return path;
    }
    // Reached only when all 100000 names are taken.
    return {};
}

// ---------------------------------------------------------------------------------------------
// TChildForm2

TChildForm2::TChildForm2(std::unique_ptr<TFileSpeechEdit2> Buffer) : buffer_(std::move(Buffer))
{
    setObjectName(QStringLiteral("SourceForm2"));
    client_ = new QWidget;
    client_->setAutoFillBackground(true);
    client_->resize(kClientWidth, kClientHeight);
    setWidget(client_);
    setClientSize(QSize(kClientWidth, kClientHeight));
    // Makes every size change of the client rerun FormResize.
    client_->installEventFilter(this);

    Panel = new QWidget(client_);
    Panel->setObjectName(QStringLiteral("Panel"));
    HorSB = new plat::ScrollBar(Panel);
    HorSB->setObjectName(QStringLiteral("HorSB"));
    HorSB->hide();

    StatusBar = new plat::StatusPanels(client_);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // A 124-pixel centred panel followed by a 50-pixel one.
    StatusBar->addPanel(124, Qt::AlignHCenter);
    StatusBar->addPanel(50);
}

TChildForm2::~TChildForm2()
{
    // A window freed without a close (the main window's end) still lets go of its recording.
    finishDestroying();
    // Leave the area while this is still a whole window: the area's activation handling looks
    // at its active child, which must not be a half-destroyed one.
    if (QMdiArea* area = mdiArea(); area && area->subWindowList().contains(this))
        area->removeSubWindow(this);
    // The graph shows the buffer; it goes first.
    delete Graph;
    Graph = nullptr;
}

bool TChildForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize)
        FormResize();
    // The filter only observes: the event still goes on to the base filter.
    return plat::MdiChild::eventFilter(watched, event);
}

void TChildForm2::FormCreate()
{
    SetCaptions();
    FormResize();
}

void TChildForm2::FormResize()
{
    const int w = client_->width();
    const int h = client_->height();
    const int statusHeight = StatusBar->sizeHint().height();
    Panel->setGeometry(0, 0, w, kPanelHeight);
    HorSB->setGeometry(0, 0, w, kPanelHeight);
    StatusBar->setGeometry(0, h - statusHeight, w, statusHeight);
    if (!Graph)
        return;
    // The graph takes the space between panel and status bar. A short client clamps the height to
    // 0, for example h = 30 with a status height of 20 gives -8.
    const QRect area(0, kPanelHeight, w, std::max(0, h - kPanelHeight - statusHeight));
    // An unchanged geometry brings no resize, so the graph is redrawn and shown here; a new
    // geometry goes through the graph's own resize, whose OnResize redraws.
    if (Graph->geometry() == area) {
        Graph->Redraw(0);
        Graph->ShowBitmap();
    } else {
        Graph->setGeometry(area);
    }
}

void TChildForm2::FormActivate()
{
    IMainWindow& main = MainWindow();
    // While a recording window is active, new-blank, stop and record-window are off and the record
    // button is on; FormDeactivate reverses these and also turns StartRecording1 off.
    main.SetCommandEnabled("NewRecordBlank1", false);
    main.SetCommandEnabled("StopRecording1", false);
    main.SetCommandEnabled("ButRecordWin", false);
    main.SetCommandEnabled("ButRecord", true);
}

void TChildForm2::FormDeactivate()
{
    IMainWindow& main = MainWindow();
    main.SetCommandEnabled("NewRecordBlank1", true);
    main.SetCommandEnabled("StartRecording1", false);
    main.SetCommandEnabled("StopRecording1", false);
    main.SetCommandEnabled("ButRecordWin", true);
    main.SetCommandEnabled("ButRecord", false);
}

void TChildForm2::FormClose()
{
    // The host stops and drops any recording into this window before the commands are switched
    // back.
    if (IRecordHost* host = RecordHost())
        host->RecordWindowClosing(this);
    FormDeactivate();
}

// ---------------------------------------------------------------------------------------------
// TSourceForm2

TSourceForm2::TSourceForm2(std::unique_ptr<TFileSpeechEdit2> Buffer, plat::MdiArea* Area)
    : TBookmChildForm2(std::move(Buffer))
{
    // Called from this constructor so that the virtual SetCaptions that FormCreate reaches
    // dispatches to TSourceForm2's override.
    FormCreate(Area);
}

void TSourceForm2::FormCreate(plat::MdiArea* Area)
{
    auto* graph = new TSourceGraph2(ClientArea(), RecordingBuffer());
    graph->setObjectName(QStringLiteral("Graph"));
    // Graph must be set before the base FormCreate, which captions and lays it out.
    Graph = graph;
    // -1..1 matches DrawData, which scales samples to full scale ±1; the x range covers the whole
    // buffer.
    graph->YAxis().SetMin(-1);
    graph->YAxis().SetMax(1);
    graph->XAxis().SetMin(graph->GetXMinLimit());
    graph->XAxis().SetMax(graph->GetXMaxLimit());
    if (Area) {
        Area->addChild(this);
        // The area's only child is maximised, and the main window's maximise button is checked to
        // match.
        if (Area->children().size() == 1) {
            maximizeWindow();
            MainWindow().SetCommandChecked("ButMaximize", true);
        }
    }
    TChildForm2::FormCreate();
}

void TSourceForm2::SetCaptions()
{
    UpdateCaption();
    Graph->XAxis().SetTitle(LngText("SourceGrXLabel"));
    Graph->YAxis().SetTitle(LngText("SourceGrYLabel"));
}

// The caption is always UntitledWaveName, whatever name the recording is saved under.
void TSourceForm2::UpdateCaption() { setWindowTitle(QString::fromLatin1(UntitledWaveName)); }

} // namespace vx
