/*
 * Routes every message box through one DialogService: dialogs() returns the installed service or
 * the built-in QtDialogService, and setDialogs swaps it. messageDlg packs its arguments into a
 * MessageRequest. QtDialogService turns button bits into QMessageBox standard buttons and the
 * pressed one back into a modal result through kButtons; ScriptedDialogs records requests and
 * hands out scripted answers.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace plat {

namespace {
QtDialogService qtService;
// Null selects qtService.
DialogService* installed = nullptr;

struct ButtonMap {
    MsgDlgBtn button;
    QMessageBox::StandardButton standard;
    int result;
};
// One row per button bit, searched in this order. mbAll and mbYesToAll share QMessageBox::YesAll,
// so when both are asked for, a click maps to mrAll, whose row comes first.
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
};

// Indexed by the MsgDlgType value 0..3. Custom, value 4, has no slot, and every access skips it.
QString kindCaptions[4]; // Warning, Error, Information, Confirmation; empty: English

QString defaultCaption(MsgDlgType type)
{
    if (type != MsgDlgType::Custom && !kindCaptions[static_cast<int>(type)].isEmpty())
        return kindCaptions[static_cast<int>(type)];
    switch (type) {
    case MsgDlgType::Warning:
        return QStringLiteral("Warning");
    case MsgDlgType::Error:
        return QStringLiteral("Error");
    case MsgDlgType::Information:
        return QStringLiteral("Information");
    case MsgDlgType::Confirmation:
        return QStringLiteral("Confirm");
    case MsgDlgType::Custom:
        break;
    }
    // A Custom box with no caption takes the application's display name.
    return QApplication::applicationDisplayName();
}
} // namespace

DialogService& dialogs() { return installed ? *installed : qtService; }

void setKindCaption(MsgDlgType type, const QString& caption)
{
    if (type != MsgDlgType::Custom)
        kindCaptions[static_cast<int>(type)] = caption;
}
// Returns the previous service so a scoped installer can put it back.
DialogService* setDialogs(DialogService* service) { return std::exchange(installed, service); }

int messageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, const std::string& caption)
{
    return dialogs().showMessage(MessageRequest{text, caption, type, buttons});
}

int messageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, MsgDlgBtn defaultButton)
{
    // With no caption, the kind's default caption is used.
    return dialogs().showMessage(MessageRequest{text, {}, type, buttons, defaultButton});
}

int QtDialogService::showMessage(const MessageRequest& request)
{
    // The parent is the active window; if there is none, the box has no parent.
    QMessageBox box(QApplication::activeWindow());
    switch (request.type) {
    case MsgDlgType::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgDlgType::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgDlgType::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgDlgType::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgDlgType::Custom:
        break;
    }
    box.setWindowTitle(request.caption.empty() ? defaultCaption(request.type)
                                               : QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    // No buttons asked for: an OK button.
    const MsgDlgButtons buttons = request.buttons ? request.buttons : MsgDlgButtons(mbOK);
    QMessageBox::StandardButtons standard;
    // For example, mbYesNoCancel gives Yes, No and Cancel.
    for (const ButtonMap& b : kButtons)
        if (buttons & b.button)
            standard |= b.standard;
    box.setStandardButtons(standard);
    // A default that is not among the buttons asked for is ignored, and Qt picks its own.
    for (const ButtonMap& b : kButtons)
        if (request.defaultButton == b.button && (buttons & b.button))
            box.setDefaultButton(b.standard);
    const int clicked = box.exec();
    // Only among the buttons asked for: Qt's "Yes to all" and "All" are one button.
    for (const ButtonMap& b : kButtons)
        if ((buttons & b.button) && clicked == b.standard)
            return b.result;
    return (request.buttons & mbCancel) ? mrCancel : mrNone; // closed with Escape or the close box
}

// Each request is recorded first, scripted or not.
int ScriptedDialogs::showMessage(const MessageRequest& request)
{
    asked.push_back(request);
    if (answers.empty()) {
        // Counted so a test can check that no box came unforeseen.
        ++unscripted;
        return unscriptedAnswer;
    }
    const int result = answers.front();
    answers.pop_front();
    return result;
}

} // namespace plat
