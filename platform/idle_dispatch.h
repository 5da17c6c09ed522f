#pragma once
// Work for the moments the program has nothing else to do, and the input that should make a long
// piece of such work give way. The dispatcher holds weak pointers: work whose object has gone by
// the time the queue empties is dropped, never called.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace plat {

class IdleDispatcher : public QObject {
    Q_OBJECT
public:
    static IdleDispatcher& instance();

    // Runs `work` once the event queue has emptied, unless `target` is destroyed first. A second
    // request for the same target replaces the first.
    void request(QObject* target, std::function<void()> work);
    void cancel(QObject* target);
    bool pending(const QObject* target) const;

private:
    IdleDispatcher();
    void run();

    struct Entry {
        QPointer<QObject> target;
        const QObject* key = nullptr;
        std::function<void()> work;
    };
    std::vector<Entry> queue_;
    QTimer timer_;
};

// An application event filter that raises a flag on input a long pass should give way to: a key,
// a mouse button or the wheel, or a mouse move with a button held.
class InputWatch : public QObject {
    Q_OBJECT
public:
    static InputWatch& instance();
    void reset() { raised_ = false; }
    bool raised() const { return raised_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InputWatch();
    bool raised_ = false;
};

} // namespace plat
