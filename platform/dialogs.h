#pragma once
// Message boxes through one service: the program shows QMessageBox, tests install a scripted
// answerer, so no test ever waits on a box. Kinds, buttons and results follow the classic
// message-dialog model (a set of buttons in, the pressed one out).

#include "platform/scoped_service.h"

#include <QString>

#include <deque>
#include <string>
#include <vector>

namespace plat {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Button set: any combination of these bits.
enum MsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
};
using MsgDlgButtons = unsigned;
constexpr MsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr MsgDlgButtons mbOKCancel = mbOK | mbCancel;

enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

struct MessageRequest {
    std::string text;
    std::string caption; // empty: the kind's usual caption
    MsgDlgType type = MsgDlgType::Information;
    MsgDlgButtons buttons = mbOK;
    MsgDlgBtn defaultButton = MsgDlgBtn(0); // 0: the box's own choice
};

class DialogService {
public:
    virtual ~DialogService() = default;
    virtual int showMessage(const MessageRequest& request) = 0;
};

// The installed service; the QMessageBox one until something else is installed.
DialogService& dialogs();
// nullptr goes back to the QMessageBox service. The caller keeps ownership. Returns the service
// it replaced.
DialogService* setDialogs(DialogService* service);
using ScopedDialogs = ScopedService<&setDialogs>;

int messageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, const std::string& caption = {});
// A question whose Enter answers `defaultButton` (No where Yes would lose data).
int messageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons, MsgDlgBtn defaultButton);

// The usual caption of a kind of box in the program's language; an empty one brings back the
// English default.
void setKindCaption(MsgDlgType type, const QString& caption);

// Modal QMessageBox on the active window.
class QtDialogService : public DialogService {
public:
    int showMessage(const MessageRequest& request) override;
};

// Answers from a script, in order; every request is kept for the test to inspect. A box that
// the script did not foresee is answered with `unscriptedAnswer` and counted, never shown.
class ScriptedDialogs : public DialogService {
public:
    ScriptedDialogs() = default;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void answer(int result) { answers.push_back(result); }
    int showMessage(const MessageRequest& request) override;

    std::deque<int> answers;
    std::vector<MessageRequest> asked;
    int unscriptedAnswer = mrCancel;
    int unscripted = 0;

private:
    ScopedDialogs installed_{this}; // installed while it lives
};

} // namespace plat
