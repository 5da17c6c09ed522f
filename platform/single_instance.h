#pragma once
// One running copy of the program. The running copy listens on a local socket in the user's
// runtime folder; a new start connects, asks it to close and waits until it has closed or
// refused. The running copy hands each request to its close handler on the UI thread, but never
// while a modal window (a message box, the wait indicator) is open: the request waits until the
// modal window has gone.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <QLocalSocket>

class QLocalServer;
class QTimer;

namespace plat {

// What the running copy answers to a close request.
struct CloseAnswer {
    bool closed = true;
    QString reason; // why it stays open (shown by the new start)
};

enum class CloseOutcome {
    NoneRunning, // nobody listens: start up normally
    Closed, // the running copy has closed (or its process has ended)
    Refused, // the running copy stays open; see reason
    TimedOut, // no answer within the time given
};

struct CloseResult {
    CloseOutcome outcome = CloseOutcome::NoneRunning;
    QString reason;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the program and its display; `folder` is where the socket lies (empty: the
    // user's runtime folder, $XDG_RUNTIME_DIR; without one, a private folder of the user in the
    // temporary folder).
    explicit SingleInstance(const QString& key, const QString& folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return socketPath_; }

    // Asks a running copy to close and waits, running a local event loop, until it has answered
    // or its connection has ended. timeoutMs < 0 waits as long as it takes (the running copy may
    // be asking the user about unsaved documents).
    CloseResult closeRunning(int timeoutMs = -1);

    // Becomes the running copy. A socket left behind by a copy that died is removed first.
    // False (with the reason in *error) when the socket cannot be made.
    bool listen(QString* error = nullptr);
    bool isListening() const;
    // Stops answering; later starts see no running copy.
    void stopListening();

    // Runs the close of the running copy. It may end the process itself; when it returns a
    // closed answer the copy stops listening and tells the new start.
    void setCloseHandler(std::function<CloseAnswer()> handler) { handler_ = std::move(handler); }
    // Whether requests have to wait; by default while the application shows a modal window.
    void setBusyCheck(std::function<bool()> busy) { busy_ = std::move(busy); }

    // Requests received and not yet handed to the handler.
    int pendingRequests() const { return static_cast<int>(pending_.size()); }

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void deliverPending();
    bool busy() const;

    QString socketPath_;
    QLocalServer* server_ = nullptr;
    QTimer* retry_ = nullptr;
    std::vector<QPointer<QLocalSocket>> pending_;
    std::function<CloseAnswer()> handler_;
    std::function<bool()> busy_;
    bool delivering_ = false;
};

} // namespace plat
