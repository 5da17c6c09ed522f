#include "shell/source_window.h"

#include "engine/errors.h"
#include "engine/file_speech_edit.h"

#include <memory>

namespace vx {

TChildForm* MakeSourceWindow(tFileSpeechEdit* document)
{
    std::unique_ptr<tFileSpeechEdit> owned(document);
    throw EWaveErr("The source window is not available yet.");
}

} // namespace vx
