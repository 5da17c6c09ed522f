#pragma once
// The new-waveform dialog: the sample rate and resolution of a new mono recording. Its Ok makes
// a recording buffer of one second of silence and opens a recording window on it. It is not
// modal: the main window disables itself while the dialog is up, and the dialog enables it again
// when it closes.

#include <QDialog>
#include <QPointer>

class QButtonGroup;
class QGroupBox;
class QListWidget;
class QPushButton;

namespace plat {
class MdiArea;
}

namespace vx {

class TSourceForm2;

class TFormatWin : public QDialog {
    Q_OBJECT
public:
    // Owner: the window enabled again on close. Area: where the recording window opens.
    // The dialog shows itself and frees itself when closed.
    TFormatWin(QWidget* Owner, plat::MdiArea* Area);
    ~TFormatWin() override;

    QGroupBox* GroupBox = nullptr;
    QListWidget* ListBox = nullptr;
    QGroupBox* RadioGroup = nullptr;
    QButtonGroup* RadioItems = nullptr;
    QPushButton* ButOk = nullptr;
    QPushButton* ButCancel = nullptr;

    // Chosen resolution item: 0 for 8 bits, 1 for 16 bits.
    int RadioItemIndex() const;

    void FormCreate();
    void FormShow();
    void ButOkClick();
    void ButCancelClick();
    void FormKeyDown(int Key);
    void CreateRecordWindow();
    void FormClose();

    // The recording window the last Ok made.
    TSourceForm2* CreatedWindow() const { return created_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> owner_;
    QPointer<plat::MdiArea> area_;
    QPointer<TSourceForm2> created_;
    bool closed_ = false;
};

// The dialog of the last New Record Blank, while it is open.
extern QPointer<TFormatWin> FormatWin;

} // namespace vx
