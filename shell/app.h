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

class tApplication : public QApplication {
    Q_OBJECT
public:
    tApplication(int& argc, char** argv);
    ~tApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Exceptions shown by the funnel since start (for tests and diagnostics).
    int ExceptionsShown() const { return shown_; }

private:
    int shown_ = 0;
    plat::ScopedExceptionReporter reporter_; // posted messages' errors go to ShowException
};

} // namespace vx
