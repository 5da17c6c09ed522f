#pragma once
// Every process-wide service, each declared in the lowest folder that uses it. Install one for a
// scope with its Scoped… alias (platform/scoped_service.h): the previous one comes back when the
// scope ends. Without anything installed each has a default that works headless.
//
//   service                  alias                          default
//   platform
//     message dialogs        plat::ScopedDialogs            QMessageBox
//     disk and memory        plat::ScopedSystemInfo         the machine's own figures
//     wait windows           plat::ScopedWaitWindows        headless (the program installs plat::waitDialogs)
//     exception reporter     plat::ScopedExceptionReporter  logged to stderr
//   engine
//     main window            vx::ScopedMainWindow           a PlainMainWindow
//     language texts         vx::ScopedTextLookup           the keys themselves
//     program player         vx::ScopedProgramPlayer        none
//     analysis threads       vx::ScopedAnalysisThreads      the hardware's threads (0)
//   editor
//     source window host     vx::ScopedSourceFormHost       none
//
// Lower folders include the one service header they need rather than this list.

#include "editor/source_form.h"
#include "engine/main_window_link.h"
#include "engine/parallel_frames.h"
#include "engine/player_link.h"
#include "engine/text_lookup.h"
#include "platform/dialogs.h"
#include "platform/message_window.h"
#include "platform/scoped_service.h"
#include "platform/system_info.h"
#include "platform/wait_dialog.h"
