/*
 * Checks the clipboard service against the real system clipboard. A wave image is added under
 * audio/wav while text already there stays. A read is refused when the image is larger than the
 * bound given. A ClipboardWatch calls back on each change until it is destroyed.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <vector>

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts from an empty clipboard.
    void init() { QGuiApplication::clipboard()->clear(); }

    void aWaveImageGoesUnderItsTypeAndOtherFormatsStay()
    {
        // Text set first, by other means, shows whether the image replaces it or joins it.
        QGuiApplication::clipboard()->setText(QStringLiteral("someone else's text"));
        QVERIFY(!plat::Clipboard::hasWaveImage());
        QVERIFY(!plat::Clipboard::waveImage(1000).has_value());

        // The bytes include 0 and 255, which must come back unchanged.
        const std::vector<std::uint8_t> image{'R', 'I', 'F', 'F', 0, 1, 2, 3, 255};
        QVERIFY(plat::Clipboard::setWaveImage(image.data(), std::int64_t(image.size())));
        QVERIFY(plat::Clipboard::hasWaveImage());
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(QStringLiteral("audio/wav")));
        QCOMPARE(data->text(), QStringLiteral("someone else's text"));
        const auto back = plat::Clipboard::waveImage(1000);
        QVERIFY(back.has_value());
        QVERIFY(*back == image);

        // A second copy replaces the image only.
        const std::vector<std::uint8_t> second{1, 2};
        QVERIFY(plat::Clipboard::setWaveImage(second.data(), 2));
        QVERIFY(*plat::Clipboard::waveImage(1000) == second);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->text(), QStringLiteral("someone else's text"));
    }

    void anImageLargerThanTheBoundIsNotTaken()
    {
        const std::vector<std::uint8_t> image(100, 7);
        QVERIFY(plat::Clipboard::setWaveImage(image.data(), 100));
        // The bound is inclusive: 100 bytes pass a bound of 100 but not one of 99.
        QVERIFY(plat::Clipboard::waveImage(100).has_value());
        QVERIFY(!plat::Clipboard::waveImage(99).has_value());
    }

    void theWatchHearsEveryChangeWhileItLives()
    {
        int changes = 0;
        {
            plat::ClipboardWatch watch([&] { ++changes; });
            const std::uint8_t byte = 1;
            plat::Clipboard::setWaveImage(&byte, 1);
            // Notices may arrive late, so the count is awaited rather than checked at once.
            QTRY_COMPARE_WITH_TIMEOUT(changes, 1, 30000);
            QGuiApplication::clipboard()->setText(QStringLiteral("x"));
            QTRY_COMPARE_WITH_TIMEOUT(changes, 2, 30000);
            // Setting text from outside drops the wave image.
            QVERIFY(!plat::Clipboard::hasWaveImage());
        }
        QGuiApplication::clipboard()->setText(QStringLiteral("y"));
        // Delivers any notice still pending, which the destroyed watch must not count.
        QCoreApplication::processEvents();
        QCOMPARE(changes, 2);
    }
};

QTEST_MAIN(ClipboardTest)
#include "clipboard_test.moc"
