#pragma once
// What a window test sets up around its document windows: a shown MDI area that the main window
// link reaches, scripted dialogs and a temporary folder for its recordings.

#include "editor/tests/area_main_window.h"
#include "engine/main_window_link.h"
#include "engine/tests/wave_fixture.h"
#include "platform/dialogs.h"

#include <QTest>

#include <memory>
#include <optional>

namespace vxtest {

class AreaWindows {
protected:
    // From a test's init(): false when the area was never shown.
    bool openArea(int width, int height)
    {
        dir = std::make_unique<TempDir>();
        dialogs = new plat::ScriptedDialogs;
        area = new plat::MdiArea;
        area->resize(width, height);
        main = new AreaMainWindow(*area);
        mainLink_.emplace(main);
        area->show();
        return QTest::qWaitForWindowExposed(area);
    }
    // From a test's cleanup(): the windows go with the area, before the link and the dialogs.
    void closeArea()
    {
        main->Detach();
        delete area;
        flushDeletes();
        mainLink_.reset();
        delete main;
        delete dialogs;
        dir.reset();
    }

    plat::MdiArea* area = nullptr;
    AreaMainWindow* main = nullptr;
    plat::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<TempDir> dir;

private:
    std::optional<vx::ScopedMainWindow> mainLink_;
};

} // namespace vxtest
