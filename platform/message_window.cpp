/*
 * Carries posted messages to a MessageWindow as queued Qt events of one private event type.
 * event() takes only that type, drops a message whose generation no longer matches the window's,
 * and runs WndProc inside a catch-all. An exception escaping WndProc goes to the current reporter,
 * or to the log when none is set. The reporter is shared by all windows and guarded by one mutex.
 */
#include "platform/message_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

#include <mutex>
#include <stdexcept>
#include <utility>

namespace plat {

namespace {

QEvent::Type messageEventType()
{
    // A function-local static is initialised once, even when the first call comes from another
    // thread, so every post and every window use the same type.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(const Message& m) : QEvent(messageEventType()), message(m) {}
    Message message;
};

std::mutex reporterMutex;
ExceptionReporter reporter;

void logException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    } catch (...) {
        qWarning("unknown error while handling a posted message");
    }
}

} // namespace

MessageWindow::MessageWindow(QObject* parent) : QObject(parent) {}

void MessageWindow::WndProc(Message&) {}

bool MessageWindow::event(QEvent* e)
{
    if (e->type() != messageEventType())
        return QObject::event(e);
    auto& message = static_cast<MessageEvent*>(e)->message;
    // A stale message is still consumed (true) without reaching WndProc. For example, a message
    // posted at generation 3 after newGeneration() returned 4 is dropped.
    if (message.generation != generation())
        return true;
    try {
        WndProc(message);
    } catch (...) {
        reportException(std::current_exception());
    }
    return true;
}

void postMessage(MessageWindow* window, unsigned msg, std::intptr_t wParam, std::intptr_t lParam)
{
    postMessage(window, window->generation(), msg, wParam, lParam);
}

void postMessage(MessageWindow* window, std::uint64_t generation, unsigned msg, std::intptr_t wParam,
                 std::intptr_t lParam)
{
    // Qt's queue owns the event once posted and deletes it after delivery or with the receiver.
    QCoreApplication::postEvent(window, new MessageEvent(Message{msg, wParam, lParam, generation}));
}

ExceptionReporter setExceptionReporter(ExceptionReporter r)
{
    std::lock_guard lock(reporterMutex);
    return std::exchange(reporter, std::move(r));
}

void reportException(std::exception_ptr error)
{
    ExceptionReporter r;
    {
        std::lock_guard lock(reporterMutex);
        // The reporter is copied and then called outside the lock, so a reporter may itself call
        // setExceptionReporter without deadlocking on the non-recursive mutex.
        r = reporter;
    }
    if (r)
        r(error);
    else
        logException(error);
}

} // namespace plat
