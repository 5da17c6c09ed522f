/*
 * Runs the local-socket exchange between a new start and the running copy. closeRunning sends a
 * CLOSE line, then blocks in a local event loop until a reply line, a disconnect, an error or the
 * timer ends it. On the listening side each CLOSE line queues its socket in pending_, and
 * deliverPending hands the queue to the close handler one request at a time. It defers through
 * retry_ while busy() holds. A closed answer stops listening and answers every queued socket; a
 * refusal answers only its own.
 */
#include "platform/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

// Each message is one newline-ended line. A refusal carries a space and the Base64 reason after
// REFUSED, so a reason holding newlines cannot split the line.
const QByteArray kCloseRequest = "CLOSE";
const QByteArray kClosedReply = "CLOSED";
const QByteArray kRefusedReply = "REFUSED";
constexpr int kBusyRetryMs = 50;

// A folder of this user's alone: exists (or is made), is no link, belongs to the user and
// nobody else may enter it.
bool privateFolder(const QString& path)
{
    // The 0700 mode applies only to a new folder. An existing one is accepted only if lstat, which
    // does not follow links, shows a directory owned by this user with no group or other
    // permission bits.
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    // Without a runtime folder: a private folder of this user, never the temporary folder that
    // every user shares (another user's socket there would answer for us).
    const QString own = QDir::tempPath() + QStringLiteral("/vexaphone3d-") + QString::number(::getuid());
    if (privateFolder(own))
        return own;
    // Last resort when the private folder cannot be made or fails the checks: the user's generic
    // cache location, created if missing.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    return cache;
}

void reply(QLocalSocket* socket, const QByteArray& line)
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    // Disconnecting after the line lets the waiting start's loop end even if nothing more is read.
    socket->write(line + '\n');
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace

SingleInstance::SingleInstance(const QString& key, const QString& folder, QObject* parent) : QObject(parent)
{
    socketPath_ = QDir(folder.isEmpty() ? runtimeFolder() : folder).filePath(key + QStringLiteral(".instance"));
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(kBusyRetryMs);
    connect(retry_, &QTimer::timeout, this, &SingleInstance::deliverPending);
}

SingleInstance::~SingleInstance() = default;

CloseResult SingleInstance::closeRunning(int timeoutMs)
{
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray received;
    bool connected = false;
    bool ended = false;
    bool timedOut = false;

    connect(&socket, &QLocalSocket::connected, &loop, [&] {
        connected = true;
        socket.write(kCloseRequest + '\n');
        socket.flush();
    });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        received += socket.readAll();
        if (received.contains('\n'))
            loop.quit();
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        ended = true;
        loop.quit();
    });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError) {
        ended = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });

    socket.connectToServer(socketPath_);
    // connectToServer may fail at once. Then the state is already Unconnected and nothing listens
    // at the path.
    if (!connected && socket.state() == QLocalSocket::UnconnectedState)
        return {CloseOutcome::NoneRunning, {}};
    if (timeoutMs >= 0)
        timer.start(timeoutMs);
    // The loop is entered only if the reply or the end did not already arrive during
    // connectToServer.
    if (!received.contains('\n') && !ended)
        loop.exec();
    received += socket.readAll();

    const int eol = received.indexOf('\n');
    if (eol >= 0) {
        const QByteArray line = received.left(eol);
        if (line == kClosedReply)
            return {CloseOutcome::Closed, {}};
        if (line.startsWith(kRefusedReply)) {
            const QByteArray reason = QByteArray::fromBase64(line.mid(kRefusedReply.size()).trimmed());
            return {CloseOutcome::Refused, QString::fromUtf8(reason)};
        }
    }
    // connected is set only once a connection was made. Without it the error came before any
    // running copy was reached.
    if (!connected)
        return {CloseOutcome::NoneRunning, {}};
    // If the connection also ended, the running copy is taken as gone and the result falls through
    // to Closed.
    if (timedOut && !ended)
        return {CloseOutcome::TimedOut, {}};
    // The connection ended without an answer: the running copy's process has ended.
    return {CloseOutcome::Closed, {}};
}

bool SingleInstance::listen(QString* error)
{
    if (isListening())
        return true;
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    // Listening with access options replaces whatever lies at the path, so look first: someone
    // answering there is a running copy; a socket nobody answers was left by one that died.
    if (QFileInfo::exists(socketPath_)) {
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        // Waits up to one second for a connection still being set up. Either connected state
        // counts as a live copy.
        const bool alive = probe.state() == QLocalSocket::ConnectedState ||
                           (probe.state() == QLocalSocket::ConnectingState && probe.waitForConnected(1000));
        probe.abort();
        if (alive) {
            if (error)
                *error = QStringLiteral("Another copy is running");
            return false;
        }
        // Only a socket nobody answered is removed, so a live copy's socket is never taken over.
        QLocalServer::removeServer(socketPath_);
    }
    if (server_->listen(socketPath_))
        return true;
    if (error)
        *error = server_->errorString();
    return false;
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

void SingleInstance::stopListening()
{
    if (server_)
        server_->close();
}

void SingleInstance::onNewConnection()
{
    // A socket deletes itself once its peer disconnects. pending_ holds QPointers, so such a
    // socket shows up there as null.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line == kCloseRequest) {
            pending_.emplace_back(socket);
            // Queued to the event loop, so the handler never runs inside a socket's signal.
            QTimer::singleShot(0, this, &SingleInstance::deliverPending);
        }
    }
}

bool SingleInstance::busy() const
{
    if (busy_)
        return busy_();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget() != nullptr;
}

void SingleInstance::deliverPending()
{
    // A handler that shows a message box runs event loops of its own; requests arriving then
    // wait for it to finish.
    if (delivering_)
        return;
    while (!pending_.empty()) {
        // While busy, the request stays at the front and retry_ tries again in 50 ms, for as long
        // as busy() holds.
        if (busy()) {
            retry_->start();
            return;
        }
        QPointer<QLocalSocket> socket = pending_.front();
        pending_.erase(pending_.begin());
        if (!socket || socket->state() != QLocalSocket::ConnectedState)
            continue; // the new start gave up waiting

        CloseAnswer answer;
        if (handler_) {
            // delivering_ makes a nested deliverPending, reached from an event loop the handler
            // runs, return without handing out a second request.
            delivering_ = true;
            answer = handler_();
            delivering_ = false;
        } else {
            answer = {false, QStringLiteral("The running copy is not ready to close")};
        }

        // One close answers every waiting start, so the queued requests get CLOSED without
        // reaching the handler again.
        if (answer.closed) {
            stopListening();
            reply(socket, kClosedReply);
            for (const QPointer<QLocalSocket>& other : pending_)
                reply(other, kClosedReply);
            pending_.clear();
            return;
        }
        reply(socket, kRefusedReply + ' ' + answer.reason.toUtf8().toBase64());
    }
}

} // namespace plat
