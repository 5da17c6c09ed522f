#include "shell/source_window.h"

#include "editor/source_form.h"
#include "engine/file_speech_edit.h"
#include "shell/main_form.h"

namespace vx {

namespace {

// The program's source window. A file it may not write keeps its changes out of the file: when
// the window closes they go where Save sends them, under another name with Save As. Without
// Q_OBJECT on purpose: to the key rules and the window lookups it is a TSourceForm.
class TProgramSourceForm : public TSourceForm {
public:
    using TSourceForm::TSourceForm;

protected:
    bool SaveBeforeClosing() override
    {
        tFileSpeechEdit* doc = SourceDocument();
        auto* main = dynamic_cast<TMain_Vexaphone_3D_Form*>(SourceFormHost());
        if (doc && doc->ReadOnly && main)
            return main->SaveReadOnlyBeforeClosing(*this, *doc);
        return TSourceForm::SaveBeforeClosing();
    }
};

} // namespace

TChildForm* MakeSourceWindow(tFileSpeechEdit* document) { return new TProgramSourceForm(document); }

} // namespace vx
