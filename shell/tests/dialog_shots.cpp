// Screenshots of the program's main window and of every dialog it opens, for looking at them:
// the real program runs on a program folder given on the command line (its language as that
// folder's settings name it), and a driver opens one window after another, saves each as a PNG
// and closes it. Used by scripts/dialog_shots.
//
//   VX_SHOTS_PROGRAM=<program folder> VX_SHOTS_OUT=<output folder> VX_SHOTS_PREFIX=<name prefix>
//   VX_SHOTS_WAVE=<wave file> VX_SHOTS_NOT_WAVE=<a file that is no wave> vx_dialog_shots
//
// No arguments: a file on the command line would start the program's demonstration.

#include "editor/spectrum_form.h"
#include "editor/spectrum_graph.h"
#include "shell/app.h"
#include "shell/main_form.h"
#include "shell/program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

namespace {

// How a modal window that a step opened is closed once it is saved.
enum class Close { Reject, FirstButton, Accept };

struct Step {
    QString name;
    std::function<void(vx::TMain_Vexaphone_3D_Form&)> run;
    Close close = Close::Reject;
    bool saveMain = false; // the main window itself, after the step
};

class Driver : public QObject {
public:
    Driver(QString out, QString prefix, std::vector<Step> steps)
        : out_(std::move(out)), prefix_(std::move(prefix)), steps_(std::move(steps))
    {
        watch_.setInterval(150);
        connect(&watch_, &QTimer::timeout, this, [this] { watchModal(); });
        QTimer::singleShot(1500, this, [this] { next(); });
    }

private:
    vx::TMain_Vexaphone_3D_Form* mainForm() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<vx::TMain_Vexaphone_3D_Form*>(w))
                return f;
        return nullptr;
    }

    // The window's picture under a strip with its title, which a grab leaves out.
    void save(QWidget* w, const QString& name)
    {
        const QString file =
            QDir(out_).filePath(QStringLiteral("%1_%2_%3.png").arg(prefix_).arg(++count_, 2, 10, QChar('0')).arg(name));
        const QPixmap shot = w->grab();
        const qreal ratio = shot.devicePixelRatio();
        const int strip = int(24 * ratio);
        QImage image(shot.width(), shot.height() + strip, QImage::Format_RGB32);
        image.fill(QColor(60, 60, 60));
        {
            QPainter p(&image);
            p.drawPixmap(QRectF(0, strip, shot.width(), shot.height()), shot, QRectF(shot.rect()));
            QFont f = p.font();
            f.setPixelSize(int(13 * ratio));
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRect(int(6 * ratio), 0, image.width(), strip), Qt::AlignVCenter, w->windowTitle());
        }
        const bool ok = image.save(file);
        std::printf("%s %s \"%s\"\n", ok ? "saved" : "FAILED", qPrintable(file), qPrintable(w->windowTitle()));
        std::fflush(stdout);
    }

    // Marked on the window itself: a later window may be made at a freed one's address.
    static bool shot(QWidget* w) { return w->property("vxShot").toBool(); }
    static void markShot(QWidget* w) { w->setProperty("vxShot", true); }

    // A modal window of the running step: saved once it had time to lay out, then closed.
    void watchModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || shot(modal))
            return;
        if (++seen_ < 3)
            return;
        seen_ = 0;
        markShot(modal);
        save(modal, current_.name);
        if (current_.close == Close::FirstButton) {
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && !box->buttons().isEmpty()) {
                box->buttons().first()->click();
                return;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(modal))
            current_.close == Close::Accept ? d->accept() : d->reject();
        else
            modal->close();
    }

    // New top-level windows a step left open (tool windows) are saved and closed too.
    void saveNewWindows(const std::set<QWidget*>& before)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.count(w) && !shot(w) && !qobject_cast<vx::TMain_Vexaphone_3D_Form*>(w)) {
                markShot(w);
                save(w, current_.name);
                w->close();
            }
    }

    void next()
    {
        vx::TMain_Vexaphone_3D_Form* form = mainForm();
        if (!form || index_ >= steps_.size()) {
            if (form)
                save(form, QStringLiteral("main_window_end"));
            // Closing would ask about the changed documents; the pictures are all there is to keep.
            std::fflush(stdout);
            std::_Exit(0);
        }
        current_ = steps_[index_++];
        std::set<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                before.insert(w);
        watch_.start();
        // May run a modal loop, which the watch ends; errors show their box as the program's do.
        vx::RunGuarded([&] { current_.run(*form); });
        QTimer::singleShot(900, this, [this, before] {
            saveNewWindows(before);
            if (current_.saveMain)
                if (vx::TMain_Vexaphone_3D_Form* f = mainForm())
                    save(f, current_.name);
            watch_.stop();
            next();
        });
    }

    QString out_, prefix_;
    std::vector<Step> steps_;
    std::size_t index_ = 0;
    Step current_;
    QTimer watch_;

    int seen_ = 0;
    int count_ = 0;
};

// The mouse over the surface of the active spectrum window's three-dimensional view, so that the
// status bar shows the position read-out.
void hoverSurface(vx::TMain_Vexaphone_3D_Form& f)
{
    auto* form = dynamic_cast<vx::TSpectrumForm*>(f.ActiveForm());
    vx::tSpectrumGraph* g = form ? form->SpectrumGraph() : nullptr;
    if (!g)
        return;
    for (int y = g->deviceHeight() / 2; y > 0; y -= 3)
        for (int x = g->deviceWidth() / 2; x < g->deviceWidth(); x += 3)
            if (g->HitTest3D(x, y) == 3) {
                const QPointF p((x + 0.5) / g->pixelRatio(), (y + 0.5) / g->pixelRatio());
                QMouseEvent move(QEvent::MouseMove, p, g->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(g, &move);
                g->FlushPendingMove();
                return;
            }
}

} // namespace

int main(int argc, char** argv)
{
    vx::Application app(argc, argv);
    const QString program = QDir(qEnvironmentVariable("VX_SHOTS_PROGRAM")).absolutePath();
    const QString out = qEnvironmentVariable("VX_SHOTS_OUT"), prefix = qEnvironmentVariable("VX_SHOTS_PREFIX");
    const QString wave = qEnvironmentVariable("VX_SHOTS_WAVE"), notWave = qEnvironmentVariable("VX_SHOTS_NOT_WAVE");
    if (out.isEmpty() || wave.isEmpty() || QApplication::arguments().size() > 1) {
        std::fprintf(stderr, "set VX_SHOTS_PROGRAM, VX_SHOTS_OUT, VX_SHOTS_PREFIX, VX_SHOTS_WAVE, VX_SHOTS_NOT_WAVE\n");
        return 2;
    }
    auto command = [](const char* name) { return [name](vx::TMain_Vexaphone_3D_Form& f) { f.ExecuteCommand(name); }; };
    std::vector<Step> steps = {
        {"start_wizard", [](vx::TMain_Vexaphone_3D_Form& f) { f.resize(1000, 640); }, Close::Reject, true},
        {"main_window_waveform", [wave](vx::TMain_Vexaphone_3D_Form& f) { f.OpenFileDirect(wave); }, Close::Reject,
         true},
        {"open_dialog", command("ActFileOpen")},
        {"save_as_dialog", command("ActFileSaveAs")},
        {"save_selection_dialog",
         [](vx::TMain_Vexaphone_3D_Form& f) {
             f.ExecuteCommand("ActEditSelectAll");
             f.ExecuteCommand("ActFileSaveSel");
         }},
        {"new_waveform_dialog", command("NewRecordBlank1")},
        {"record_window", command("ButRecordWin"), Close::Accept},
        {"bookmark_name_dialog", command("ActBookmarkNew")},
        {"short_analysis_question", command("ActAnalysis")},
        {"spectrum_window",
         [](vx::TMain_Vexaphone_3D_Form& f) {
             f.ExecuteCommand("ActEditSelectAll");
             f.ExecuteCommand("ActAnalysis");
         },
         Close::FirstButton, true},
        {"spectrum_window_3d",
         [](vx::TMain_Vexaphone_3D_Form& f) {
             f.ExecuteCommand("ActView3D");
             QTimer::singleShot(400, &f, [&f] { hoverSurface(f); });
         },
         Close::Reject, true},
        {"spectrum_window_3d_rotate", command("ButRotate"), Close::Reject, true},
        {"window_cascade", command("ActWindowCascade"), Close::Reject, true},
        {"not_a_wave_error", [notWave](vx::TMain_Vexaphone_3D_Form& f) { f.OpenFileDirect(notWave); }},
    };
    Driver driver(out, prefix, std::move(steps));
    vx::ProgramOptions options;
    options.InstanceKey = QStringLiteral("vx-dialog-shots-%1").arg(QCoreApplication::applicationPid());
    options.ExeFilePath = program + QStringLiteral("/_Vexaphone_3D");
    return vx::RunProgram(options);
}
