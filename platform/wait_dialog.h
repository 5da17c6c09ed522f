#pragma once
// The frameless wait dialog (`TWaitIndicatorForm`) behind the wait-window service of
// platform/wait_window.h. This header has no widget types.

#include "platform/wait_window.h"

class QWidget;

namespace plat {

// The wait dialog, centred on `owner` (the main window; nullptr centres on the screen).
std::shared_ptr<WaitWindowFactory> waitDialogs(QWidget* owner);

} // namespace plat
