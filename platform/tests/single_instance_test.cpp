/*
 * Tests plat::SingleInstance, through which a new start asks an already running copy to close. The
 * running copy listens on a local socket named after the key in a folder and answers through its
 * close handler and busy check. The new start's closeRunning waits up to a timeout and reports
 * NoneRunning, Closed, Refused or TimedOut. Both copies live in one thread here, so the running
 * copy's handler can only run while closeRunning is waiting. That wait must therefore let events
 * be processed. The last test checks where the socket path is placed when no folder is given.
 */
#include "platform/single_instance.h"

#include <QApplication>
#include <QDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// Names the socket file: with a folder given, the path is that folder plus the key and
// ".instance".
const QString kKey = QStringLiteral("Vexaphone3D");

} // namespace

// dir_ belongs to the test object, so all slots share one temporary folder.
class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every slot.
    void init() { QVERIFY(dir_.isValid()); }

    void withoutARunningCopyNothingIsAskedAndTheNewStartListens()
    {
        plat::SingleInstance start(kKey, dir_.path());
        // With no socket present there is nobody to ask, so NoneRunning is reported and the path
        // is free to listen on.
        QCOMPARE(start.closeRunning(30000).outcome, plat::CloseOutcome::NoneRunning);
        QVERIFY(start.listen());
        QVERIFY(start.isListening());
    }

    void anAcceptedCloseEndsTheRunningCopyBeforeTheNewStartGoesOn()
    {
        plat::SingleInstance running(kKey, dir_.path());
        int closes = 0;
        running.setCloseHandler([&] {
            ++closes;
            return plat::CloseAnswer{true, {}};
        });
        QVERIFY(running.listen());

        plat::SingleInstance start(kKey, dir_.path());
        const plat::CloseResult result = start.closeRunning(30000);
        QCOMPARE(result.outcome, plat::CloseOutcome::Closed);
        // The handler ran inside closeRunning's wait, because both copies share this thread's
        // event loop.
        QCOMPARE(closes, 1); // handled before closeRunning returned
        // An accepted close stops the running copy listening, which frees the socket path for
        // start.listen.
        QVERIFY(!running.isListening());
        QVERIFY(start.listen());
    }

    void aRefusedCloseKeepsTheRunningCopyAndTellsWhy()
    {
        plat::SingleInstance running(kKey, dir_.path());
        int asked = 0;
        // A reason with non-ASCII text and a line break must come back unchanged.
        const QString why = QStringLiteral("«Запись 1.wav» остаётся открытой\nsecond line");
        running.setCloseHandler([&] {
            ++asked;
            return plat::CloseAnswer{false, why};
        });
        QVERIFY(running.listen());

        plat::SingleInstance start(kKey, dir_.path());
        plat::CloseResult result = start.closeRunning(30000);
        QCOMPARE(result.outcome, plat::CloseOutcome::Refused);
        QCOMPARE(result.reason, why);
        QVERIFY(running.isListening());
        // Listening fails while the refusing copy still holds the path.
        QVERIFY(!start.listen()); // the running copy keeps its place

        // A refusal is not remembered: each new request asks the handler again, so `asked` reaches
        // 2.
        result = plat::SingleInstance(kKey, dir_.path()).closeRunning(30000); // asked again
        QCOMPARE(result.outcome, plat::CloseOutcome::Refused);
        QCOMPARE(asked, 2);
    }

    // A request arriving while a modal dialog is open is queued, and the handler runs only after
    // the dialog is hidden.
    void aRequestDuringAModalWindowIsHandledAfterItCloses()
    {
        plat::SingleInstance running(kKey, dir_.path());
        QDialog wait;
        bool waitOpenAtClose = true;
        int closes = 0;
        running.setCloseHandler([&] {
            ++closes;
            waitOpenAtClose = wait.isVisible();
            return plat::CloseAnswer{true, {}};
        });
        QVERIFY(running.listen());

        wait.setModal(true);
        wait.show();
        QVERIFY(QApplication::activeModalWidget() == &wait);
        // The modal window stays until the request has come in; then it is closed.
        bool askedWhileOpen = false;
        QTimer poll;
        poll.setInterval(5);
        // The timer fires inside closeRunning's wait and hides the dialog only once a request is
        // pending.
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (running.pendingRequests() == 0)
                return;
            poll.stop();
            // At that moment exactly one request is queued and the handler has not run yet.
            askedWhileOpen = running.pendingRequests() == 1 && closes == 0;
            wait.hide();
        });
        poll.start();

        const plat::CloseResult result = plat::SingleInstance(kKey, dir_.path()).closeRunning(30000);
        QCOMPARE(result.outcome, plat::CloseOutcome::Closed);
        QVERIFY(askedWhileOpen);
        QCOMPARE(closes, 1);
        QVERIFY(!waitOpenAtClose);
    }

    // While the busy check returns true, requests are held. The asker gives up after 150 ms, and
    // the held request is then dropped: the handler never runs and the copy keeps listening.
    void aRequestWhoseStartGaveUpIsDropped()
    {
        plat::SingleInstance running(kKey, dir_.path());
        bool busy = true;
        int closes = 0;
        running.setBusyCheck([&] { return busy; });
        running.setCloseHandler([&] {
            ++closes;
            return plat::CloseAnswer{true, {}};
        });
        QVERIFY(running.listen());

        QCOMPARE(plat::SingleInstance(kKey, dir_.path()).closeRunning(150).outcome, plat::CloseOutcome::TimedOut);
        busy = false;
        // QTRY_COMPARE processes events while retrying, up to 30000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(running.pendingRequests(), 0, 30000);
        QCOMPARE(closes, 0);
        QVERIFY(running.isListening());
    }

    // `another` speaks the raw protocol, writing "CLOSE\n". While the handler is still deciding,
    // the 200 ms wait gets no answer. After the close is accepted, the same outcome is sent to it
    // as "CLOSED\n".
    void requestsArrivingWhileTheCloseAsksTheUserAreAnsweredByItsOutcome()
    {
        plat::SingleInstance running(kKey, dir_.path());
        QLocalSocket another;
        QByteArray answeredDuringClose;
        int closes = 0;
        running.setCloseHandler([&] {
            ++closes;
            // While the close asks about a document, another start comes in.
            another.connectToServer(running.socketPath());
            another.write("CLOSE\n");
            another.flush();
            QTest::qWait(200);
            answeredDuringClose = another.readAll();
            return plat::CloseAnswer{true, {}};
        });
        QVERIFY(running.listen());
        QCOMPARE(plat::SingleInstance(kKey, dir_.path()).closeRunning(30000).outcome, plat::CloseOutcome::Closed);
        QCOMPARE(closes, 1);
        QCOMPARE(answeredDuringClose, QByteArray());
        // Waits for data or a disconnect; readAll still returns data buffered before the
        // disconnect.
        QTRY_VERIFY_WITH_TIMEOUT(another.bytesAvailable() > 0 || another.state() == QLocalSocket::UnconnectedState,
                                 30000);
        QCOMPARE(another.readAll(), QByteArray("CLOSED\n"));
    }

    // This server aborts the connection on the first data, without answering. closeRunning counts
    // that lost peer as Closed.
    void aCopyWhoseProcessEndsWithoutAnsweringCountsAsClosed()
    {
        plat::SingleInstance start(kKey, dir_.path());
        QLocalServer dying;
        QVERIFY(dying.listen(start.socketPath()));
        connect(&dying, &QLocalServer::newConnection, &dying, [&] {
            QLocalSocket* s = dying.nextPendingConnection();
            connect(s, &QLocalSocket::readyRead, s, [s] { s->abort(); });
        });
        QCOMPARE(start.closeRunning(30000).outcome, plat::CloseOutcome::Closed);
    }

    // bind creates the socket file, but nothing ever listens on it. Connecting is refused, so
    // NoneRunning is reported, and listen must still take the path over.
    void aSocketLeftByACopyThatDiedIsTakenOver()
    {
        plat::SingleInstance start(kKey, dir_.path());
        const QByteArray path = start.socketPath().toLocal8Bit();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copying at most size minus one bytes keeps the final zero of the zero-initialised
        // address.
        std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd); // the file stays, nobody listens

        QCOMPARE(start.closeRunning(30000).outcome, plat::CloseOutcome::NoneRunning);
        QString error;
        QVERIFY2(start.listen(&error), qPrintable(error));
        start.setCloseHandler([] { return plat::CloseAnswer{true, {}}; });
        // A new start closing this copy proves it really serves on the path it took over.
        QCOMPARE(plat::SingleInstance(kKey, dir_.path()).closeRunning(30000).outcome, plat::CloseOutcome::Closed);
    }

    void theSocketLiesInTheRuntimeFolderOrElseInAPrivateFolderOfTheUser()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
        // With XDG_RUNTIME_DIR set, the socket lies directly in that folder.
        QCOMPARE(plat::SingleInstance(kKey).socketPath(), dir_.filePath(kKey + ".instance"));

        // No runtime folder: not the shared temporary folder itself but a folder only this user
        // may enter.
        QTemporaryDir tmp;
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        qunsetenv("XDG_RUNTIME_DIR");
        // Without a runtime folder, the fallback is a per-user folder `vexaphone3d-<uid>` under
        // TMPDIR.
        const QString own = tmp.path() + "/vexaphone3d-" + QString::number(::getuid());
        const QString path = plat::SingleInstance(kKey).socketPath();
        QCOMPARE(path, own + "/" + kKey + ".instance");
        struct stat st {};
        // lstat does not follow a symlink, so the folder itself must have mode 0700.
        QCOMPARE(::lstat(QFile::encodeName(own).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // A folder of that name that others may enter is not used.
        QTemporaryDir tmp2;
        qputenv("TMPDIR", tmp2.path().toLocal8Bit());
        const QString open = tmp2.path() + "/vexaphone3d-" + QString::number(::getuid());
        QVERIFY(QDir().mkpath(open));
        // 0x7777 sets every Read, Write and Exe flag of QFileDevice for owner, user, group and
        // other. A folder this open must be passed over.
        QVERIFY(QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
        QVERIFY(!plat::SingleInstance(kKey).socketPath().startsWith(open));

        qputenv("XDG_RUNTIME_DIR", saved);
        // An empty saved TMPDIR is restored as unset rather than as an empty value.
        if (savedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }

private:
    // Each instance gets this folder so that tests never touch the real runtime folder.
    QTemporaryDir dir_;
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
