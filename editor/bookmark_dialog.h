#pragma once
// The small modal list through which the user picks a bookmark of the active document window
// (select mode) or names a new one (name mode). It works on a copy of the window's bookmark
// names and never changes the bookmark list: its caller reads the result. The decisions of the
// dialog are plain functions over its state, so that they can be checked without widgets.

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;

namespace vx {

// ---- decisions ---------------------------------------------------------------------------------

enum TBookmarkDialogMode { bdSelect = 0, bdName = 1 };

// Rows of the list, and the client height for `count` names: the edit line and up to 20 rows.
constexpr int kBookmarkItemHeight = 13;
constexpr int kBookmarkMaxRows = 20;
int BookmarkDialogClientHeight(int count, int itemHeight = kBookmarkItemHeight);

// Without leading and trailing blanks.
std::string TrimBlanks(const std::string& text);
// The names as the dialog shows them: the blank that marks a caret at the selection's end is
// not shown. Order and indices stay those of the window's list.
std::vector<std::string> DisplayedBookmarkNames(const std::vector<std::string>& names);
// Index of the item equal to `text` without regard to case and to trailing blanks; -1 none.
int FindBookmarkItem(const std::vector<std::string>& items, const std::string& text);
// Index of the first item that begins with `prefix` (without regard to case); -1 none or empty.
int AutoCompleteItem(const std::vector<std::string>& items, const std::string& prefix);

// What the dialog holds when a key decides: the list, the chosen row and the edit line.
struct TBookmarkDialogState {
    int Mode = bdSelect;
    std::vector<std::string> Items;
    int ItemIndex = -1;
    std::string Text;
};

enum class TBookmarkDecision { StayOpen, Ok, Cancel };

// Enter (and a double click on a non-empty edit line). Select mode: Ok when a row is chosen.
// Name mode: Cancel for an empty name; otherwise the row of the same name (the chosen row, else
// the row equal to the text) leaves the list, the text becomes the trimmed name, Ok.
TBookmarkDecision BookmarkDialogEnter(TBookmarkDialogState& state);

// ---- widgets -------------------------------------------------------------------------------------

// A simple combo box: an edit line with its list always open under it. The list keeps the
// order it is given. With AutoComplete, typing fills in the first name that begins with the
// typed text and chooses it; without, a row is chosen by typing only when the text names it.
class TSimpleComboBox : public QWidget {
    Q_OBJECT
public:
    explicit TSimpleComboBox(QWidget* parent = nullptr);

    void SetItems(const std::vector<std::string>& items);
    std::vector<std::string> Items() const;
    int Count() const;
    void DeleteItem(int index);
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::string Text() const;
    void SetText(const std::string& text);
    bool AutoComplete = true;
    int ItemHeight = kBookmarkItemHeight;

    QLineEdit* Edit() const { return edit_; }
    QListWidget* List() const { return list_; }

signals:
    void DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void textEdited(const QString& text);
    void rowChosen(int row);

    QLineEdit* edit_;
    QListWidget* list_;
    QString lastTyped_;
    bool choosing_ = false;
};

class TSelectBookmarkDialog : public QDialog {
    Q_OBJECT
public:
    // Items: the window's bookmark names in its order. SetName: name mode, else select mode.
    // Parent: the main window, over which the dialog is centred.
    TSelectBookmarkDialog(const std::vector<std::string>& Items, bool SetName, QWidget* Parent = nullptr);

    // mrOk or mrCancel (also for the close box).
    int ShowModal();
    int ModalResult() const { return modalResult_; }

    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void ComboBox1DblClick(QObject* Sender);

    // The mode: bdSelect or bdName.
    int Tag = bdSelect;
    TSimpleComboBox* ComboBox1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void enter();
    void finish(int result);

    int modalResult_ = 0;
};

} // namespace vx
