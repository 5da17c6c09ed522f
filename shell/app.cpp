/*
 * Routes every exception that escapes a command, a Qt event handler or a posted message to
 * ShowException, which rethrows it to pick a text by its type and shows that text in an error box.
 * RunGuarded, Application::notify and the reporter that the constructor sets up all catch
 * everything and hand it on, so the program keeps running after an error.
 */
#include "shell/app.h"

#include "engine/errors.h"
#include "engine/wait_indicator.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/message_window.h"
#include "shell/start_up.h"

#include <QDir>

#include <cstdio>
#include <string>

namespace vx {

namespace {
}

void ShowException(std::exception_ptr error)
{
    std::string text;
    try {
        // Rethrowing is the only way to reach the type held by an exception_ptr.
        std::rethrow_exception(error);
    } catch (const ECancelWaitIndicator&) {
        // A cancelled wait shows nothing.
        return;
    } catch (const plat::IniFileError& e) {
        // A settings error that names a write path gets the "cannot write settings" text with that
        // path in native separators; without one, the usual user text.
        text = e.writePath().isEmpty()
                   ? UserErrorText(e)
                   : LanguageText("CannotWriteSettings", {QDir::toNativeSeparators(e.writePath())}).toStdString();
    } catch (const std::exception& e) {
        text = UserErrorText(e);
    } catch (...) {
        // An unknown type cannot give a text of its own: a note goes to stderr and the box shows
        // the generic internal-error text.
        std::fputs("internal error: an exception of unknown type\n", stderr);
        text = LngText("InternalError");
    }
    // An empty text shows no box.
    if (!text.empty())
        plat::messageDlg(text, plat::MsgDlgType::Error, plat::mbOK);
}

bool RunGuarded(const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), reporter_([](std::exception_ptr error) { ShowException(error); })
{
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        // The event counts as handled once its error is shown.
        return true;
    }
}

} // namespace vx
