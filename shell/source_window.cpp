#include "shell/source_window.h"

#include "editor/source_form.h"

namespace vx {

TChildForm* MakeSourceWindow(tFileSpeechEdit* document) { return new TSourceForm(document); }

} // namespace vx
