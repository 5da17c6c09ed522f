// The message-box service on real QMessageBoxes: which result each button gives, and which
// button Enter presses.

#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `act` on the box once it is up, then returns what the service returned.
int AnswerBox(const plat::MessageRequest& request, const std::function<void(QMessageBox&)>& act)
{
    // showMessage shows the box modally and returns only once it closes, so the box is reached
    // from this timer, which fires inside that modal loop every 10 ms. acted keeps act to a single
    // run while the timer goes on firing.
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // On early ticks the modal widget may be missing or not yet shown.
        if (!box || !box->isVisible() || acted)
            return;
        acted = true;
        act(*box);
    });
    poll.start();
    plat::QtDialogService service;
    const int result = service.showMessage(request);
    // The box closed without act having run, so the result is not from the intended click; the
    // warning tells this failure apart from a wrong mapping.
    if (!acted)
        qWarning("the box was never up");
    return result;
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void eachButtonGivesItsOwnResult()
    {
        // Each row gives the buttons asked for, the Qt button clicked and the result expected. In
        // the mbAll row the clicked Qt button is the same as in the first row, yet the result
        // follows the flag that was asked for.
        const struct {
            plat::MsgDlgButtons buttons;
            QMessageBox::StandardButton clicked;
            int result;
        } cases[] = {
            {plat::mbYes | plat::mbNo | plat::mbYesToAll, QMessageBox::YesToAll, plat::mrYesToAll},
            {plat::mbYes | plat::mbNo | plat::mbYesToAll, QMessageBox::Yes, plat::mrYes},
            {plat::mbYes | plat::mbNo | plat::mbYesToAll, QMessageBox::No, plat::mrNo},
            {plat::mbYes | plat::mbAll, QMessageBox::YesToAll, plat::mrAll}, // the same Qt button
            {plat::mbOKCancel, QMessageBox::Cancel, plat::mrCancel},
            {plat::mbNoToAll | plat::mbYes, QMessageBox::NoToAll, plat::mrNoToAll},
            {0, QMessageBox::Ok, plat::mrOk}, // no buttons asked: an OK one
        };
        for (const auto& c : cases) {
            plat::MessageRequest request{"Analyse it?", {}, plat::MsgDlgType::Warning, c.buttons};
            const int result = AnswerBox(request, [&](QMessageBox& box) {
                if (QAbstractButton* button = box.button(c.clicked))
                    button->click();
                else
                    box.done(-1); // a missing button fails below
            });
            QCOMPARE(result, c.result);
        }
    }

    void enterPressesTheDefaultButton()
    {
        // Both defaults are tried, so Enter is seen to follow defaultButton rather than the order
        // of the buttons.
        const struct {
            plat::MsgDlgBtn defaultButton;
            int result;
        } cases[] = {
            {plat::mbNo, plat::mrNo},
            {plat::mbYes, plat::mrYes},
        };
        for (const auto& c : cases) {
            plat::MessageRequest request{
                "Replace it?", {}, plat::MsgDlgType::Confirmation, plat::mbYes | plat::mbNo, c.defaultButton};
            // Return sent to the box presses its default button.
            const int result = AnswerBox(request, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
            QCOMPARE(result, c.result);
        }
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
