#pragma once
// The window in which a source document is shown.

namespace vx {

class TChildForm;
class tFileSpeechEdit;

// A new source window for the document, which it takes over.
TChildForm* MakeSourceWindow(tFileSpeechEdit* document);

} // namespace vx
