/*
 * Defers work until the event loop is idle and notes input that a long idle task should yield to.
 * IdleDispatcher keeps one entry per target, starts a zero-interval single-shot timer on a
 * request, and on timeout runs each entry whose target still exists. InputWatch filters every
 * application event and raises a flag that callers poll with raised() and clear with reset().
 */
#include "platform/idle_dispatch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>

namespace plat {

IdleDispatcher& IdleDispatcher::instance()
{
    static IdleDispatcher* dispatcher = new IdleDispatcher; // lives as long as the program
    return *dispatcher;
}

IdleDispatcher::IdleDispatcher()
{
    // A zero timer runs once the events already queued have been handled.
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { run(); });
}

void IdleDispatcher::request(QObject* target, std::function<void()> work)
{
    if (!target)
        return;
    cancel(target);
    // The raw key lets cancel and pending match an entry even after its QPointer has gone null.
    queue_.push_back({QPointer<QObject>(target), target, std::move(work)});
    if (!timer_.isActive())
        timer_.start();
}

void IdleDispatcher::cancel(QObject* target)
{
    std::erase_if(queue_, [&](const Entry& e) { return e.key == target; });
}

bool IdleDispatcher::pending(const QObject* target) const
{
    return std::any_of(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.key == target && e.target; });
}

void IdleDispatcher::run()
{
    // Work may request more work; that waits for the next empty queue.
    std::vector<Entry> due;
    // Swapping first sends requests made by the work into a fresh queue, which restarts the timer.
    due.swap(queue_);
    for (Entry& e : due)
        if (e.target)
            e.work();
}

InputWatch& InputWatch::instance()
{
    static InputWatch* watch = new InputWatch;
    return *watch;
}

InputWatch::InputWatch()
{
    // Without an application object no filter is installed and the flag never rises.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool InputWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        raised_ = true;
        break;
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
            raised_ = true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace plat
