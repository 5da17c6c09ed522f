#pragma once
// The frameless wait dialog (`TWaitIndicatorForm`) behind the wait-window service of
// platform/wait_window.h. This header has no widget types.

#include "platform/wait_window.h"

class QWidget;

namespace plat {

// Installs the wait dialog, centred on `owner` (the main window; nullptr centres on the screen).
void installWaitDialog(QWidget* owner);

} // namespace plat
