#pragma once
// The application object and the exception funnel: an exception that leaves a command, an event
// handler or a posted message is shown in an error box with its text, and the program goes on.
// A cancelled wait is no error and shows nothing.

#include "platform/message_window.h"

#include <QApplication>

#include <exception>
#include <functional>

namespace vx {

// Shows what `error` says in an error box (nothing for a cancelled wait or an empty text).
void ShowException(std::exception_ptr error);
// Runs `command`; an exception that leaves it goes to ShowException. True when none did.
bool RunGuarded(const std::function<void()>& command);

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    plat::ScopedExceptionReporter reporter_; // posted messages' errors go to ShowException
};

} // namespace vx
