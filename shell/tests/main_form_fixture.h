#pragma once
// A real main window on a scratch program folder, for the tests that drive its commands.

#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/wait_window.h"
#include "shell/main_form.h"
#include "shell/tests/shell_fixture.h"

#include <QCoreApplication>

#include <memory>

namespace vxtest {

// The main window is made but not yet created, so a test can set its factories first. Boxes
// nobody scripted answer OK while it runs and No when it closes (documents left modified go
// without saving); waits run headless.
struct MainFormFixture {
    ProgramFolder folder;
    plat::ScriptedDialogs boxes;
    plat::ScopedWaitWindows headlessWaits{nullptr};
    std::unique_ptr<vx::TMain_Vexaphone_3D_Form> form;

    explicit MainFormFixture(const QString& paramStr1 = {})
    {
        boxes.unscriptedAnswer = plat::mrOk;
        form = std::make_unique<vx::TMain_Vexaphone_3D_Form>(paramStr1);
    }
    ~MainFormFixture()
    {
        boxes.unscriptedAnswer = plat::mrNo;
        form.reset();
    }
    // FormCreate, then the window shown at 900 x 700.
    void createShown()
    {
        if (!form->FormCreate())
            qFatal("no main window");
        form->resize(900, 700);
        form->show();
    }
    // FormCreate, then the window shown at its own size; false when it refused.
    bool create()
    {
        if (!form->FormCreate())
            return false;
        form->show();
        return true;
    }
    // A file in the program's record folder.
    QString recordPath(const QString& name) const { return folder.path() + QStringLiteral("My wave records/") + name; }
    // A ramp of `frames` frames written there under `name` and opened; the window that is active then.
    plat::MdiChild* openRecord(const QString& name, int frames)
    {
        const QString path = recordPath(name);
        WriteWave(path, Ramp(frames));
        form->OpenFileDirect(path);
        QCoreApplication::processEvents();
        return form->MdiArea()->activeChild();
    }
};

} // namespace vxtest
