#include "shell/program.h"

#include "platform/dialogs.h"
#include "platform/single_instance.h"
#include "platform/wait_dialog.h"
#include "plot/xy_graph.h"
#include "shell/app.h"
#include "shell/main_form.h"
#include "shell/source_window.h"
#include "shell/start_up.h"

namespace vx {

int RunProgram(const ProgramOptions& options)
{
    QApplication::setApplicationName(QStringLiteral("Vexaphone 3D"));

    // The graph cursors are the plot's preparation, before anything else.
    LoadGraphCursors();
    // The folder names only name folders; they come first so that the messages below can speak
    // the chosen language.
    DetectWindowsKind();
    InitFolderNames(options.ExeFilePath);
    QString folderError;
    const bool foldersMade = SettleDataFolders(&folderError);
    LoadStartUpLanguage();

    // A running copy on this display is asked to close first and writes its settings before this
    // one reads them.
    plat::SingleInstance instance(options.InstanceKey.isEmpty() ? InstanceKey() : options.InstanceKey);
    QString message;
    if (const int code = CloseRunningInstance(instance, &message)) {
        plat::messageDlg(message.toStdString(), plat::MsgDlgType::Error, plat::mbOK);
        return code;
    }
    if (!foldersMade)
        plat::messageDlg(folderError.toStdString(), plat::MsgDlgType::Error, plat::mbOK);

    const QStringList args = QApplication::arguments();
    TMain_Vexaphone_3D_Form form(args.size() > 1 ? AbsoluteFileName(args[1]) : QString());
    form.SourceWindowFactory = MakeSourceWindow;
    if (!form.FormCreate())
        return kLngFileNotFoundExitCode;
    const plat::ScopedWaitWindows waitDialog(plat::waitDialogs(&form));
    instance.setCloseHandler([&form] { return form.CloseForNewStart(); });
    form.show();
    return QApplication::exec();
}

} // namespace vx
