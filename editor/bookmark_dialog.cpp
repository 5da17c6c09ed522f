/*
 * Implements a bookmark picker in two layers: plain decision functions size the dialog, prepare
 * the names as shown, look names up and decide what Enter does, and the widgets call them.
 * TSimpleComboBox pairs a line edit with a list that stays open below it. A choosing_ flag keeps
 * row changes made by the code from rewriting the edit text, while other row changes copy the
 * row's name into the edit. TSelectBookmarkDialog runs the combo box modally and routes Escape,
 * Return and Enter through FormKeyDown. On Enter it copies the widgets into a TBookmarkDialogState
 * and lets BookmarkDialogEnter decide; in name mode it writes the trimmed name and the shortened
 * list back before closing with mrOk or mrCancel.
 */
#include "editor/bookmark_dialog.h"

#include "engine/text_lookup.h"
#include "platform/dialogs.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace vx {

// ---- decisions ---------------------------------------------------------------------------------

namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Counts the space and every control byte as blank. The unsigned cast keeps bytes above 127, such
// as parts of UTF-8 letters, from counting as blank where plain char is signed.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string trimRight(const std::string& s)
{
    std::size_t end = s.size();
    // Walks back from the end; a string made only of blanks ends with nothing kept.
    while (end > 0 && isBlank(s[end - 1]))
        --end;
    return s.substr(0, end);
}

// Negative values are rejected first, so the cast to size_t cannot turn -1 into a huge index that
// passes.
bool validIndex(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

} // namespace

int BookmarkDialogClientHeight(int count, int itemHeight)
{
    // Clamps negative counts to zero rows and long lists to kBookmarkMaxRows; longer lists scroll.
    const int rows = std::min(std::max(count, 0), kBookmarkMaxRows);
    // Adds one row height for the edit line, plus ten pixels. At 13 pixels: 3 names give 4*13+10 =
    // 62; 30 names are capped at 20 rows and give 21*13+10 = 283; no names give 23.
    return (rows + 1) * itemHeight + 10;
}

std::string TrimBlanks(const std::string& text)
{
    std::size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    // Leading blanks are skipped first and the rest is trimmed on the right, so " a b " becomes "a
    // b".
    return trimRight(text.substr(begin));
}

std::vector<std::string> DisplayedBookmarkNames(const std::vector<std::string>& names)
{
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const std::string& name : names)
        shown.push_back(!name.empty() && name.back() == ' ' ? trimRight(name) : name);
    return shown;
}

int FindBookmarkItem(const std::vector<std::string>& items, const std::string& text)
{
    // Only trailing blanks are ignored, on both sides; leading blanks still count, so callers trim
    // them first when needed.
    const QString wanted = qs(trimRight(text));
    // The first match is returned, so with duplicate names the lower index wins.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (qs(trimRight(items[i])).compare(wanted, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int AutoCompleteItem(const std::vector<std::string>& items, const std::string& prefix)
{
    // An empty prefix would match every item, so it is refused.
    if (prefix.empty())
        return -1;
    const QString p = qs(prefix);
    // The first match in list order wins: "ch" against {"Chart", "chapter"} gives 0.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (qs(items[i]).startsWith(p, Qt::CaseInsensitive))
            return static_cast<int>(i);
    return -1;
}

TBookmarkDecision BookmarkDialogEnter(TBookmarkDialogState& state)
{
    // The text is trimmed on both sides before any test, so "   " counts as empty.
    const std::string text = TrimBlanks(state.Text);
    // Select mode ignores the text. Only a valid chosen row closes the dialog; with none, Enter
    // leaves it open.
    if (state.Mode != bdName)
        return validIndex(state.ItemIndex, state.Items.size()) ? TBookmarkDecision::Ok : TBookmarkDecision::StayOpen;
    // An empty name cancels rather than returning Ok.
    if (text.empty())
        return TBookmarkDecision::Cancel;
    // A chosen row wins over the text even when the two differ. Example: Items {"a", "Beta"}, no
    // chosen row, Text " beta " trims to "beta" and matches index 1 without regard to case; Items
    // becomes {"a"} and Text "beta".
    const int same =
        validIndex(state.ItemIndex, state.Items.size()) ? state.ItemIndex : FindBookmarkItem(state.Items, text);
    // The list shrinking by one tells the caller that the name replaces that bookmark.
    if (same >= 0)
        state.Items.erase(state.Items.begin() + same);
    // The erased row is gone, so the index is cleared rather than left naming a different row.
    state.ItemIndex = -1;
    state.Text = text;
    return TBookmarkDecision::Ok;
}

// ---- the simple combo box ------------------------------------------------------------------------

TSimpleComboBox::TSimpleComboBox(QWidget* parent) : QWidget(parent)
{
    edit_ = new QLineEdit(this);
    list_ = new QListWidget(this);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list never takes focus, so keys arrive at the edit line, where the event filters handle
    // them.
    list_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);
    // Qt emits textEdited only for user edits, not for setText, so the code's own text changes do
    // not re-enter textEdited.
    connect(edit_, &QLineEdit::textEdited, this, &TSimpleComboBox::textEdited);
    // Every current-row change reaches rowChosen, which copies the row into the edit unless
    // choosing_ is set.
    connect(list_, &QListWidget::currentRowChanged, this, &TSimpleComboBox::rowChosen);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { emit DblClick(); });
    // Lets eventFilter see the edit's double clicks and Up/Down keys.
    edit_->installEventFilter(this);
}

void TSimpleComboBox::SetItems(const std::vector<std::string>& items)
{
    // clear and setCurrentRow emit currentRowChanged; choosing_ keeps rowChosen from replacing the
    // edit text meanwhile.
    choosing_ = true;
    list_->clear();
    for (const std::string& item : items) {
        auto* row = new QListWidgetItem(qs(item), list_);
        // The size hint gives each row ItemHeight pixels, which BookmarkDialogClientHeight
        // assumes.
        row->setSizeHint(QSize(0, ItemHeight));
    }
    list_->setCurrentRow(-1);
    choosing_ = false;
}

std::vector<std::string> TSimpleComboBox::Items() const
{
    std::vector<std::string> items;
    // The list widget holds the only copy of the items, so they are rebuilt from the row texts.
    for (int i = 0; i < list_->count(); ++i)
        items.push_back(list_->item(i)->text().toStdString());
    return items;
}

int TSimpleComboBox::Count() const { return list_->count(); }

void TSimpleComboBox::DeleteItem(int index)
{
    // Out-of-range indices are ignored.
    if (index < 0 || index >= list_->count())
        return;
    choosing_ = true;
    // takeItem removes the row and hands it back, so it is deleted here.
    delete list_->takeItem(index);
    // Leaves no row chosen, because the old index may now name another item.
    list_->setCurrentRow(-1);
    choosing_ = false;
}

int TSimpleComboBox::ItemIndex() const
{
    const int row = list_->currentRow();
    // A current row without a selection does not count as chosen and gives -1.
    return row >= 0 && list_->item(row)->isSelected() ? row : -1;
}

void TSimpleComboBox::SetItemIndex(int index)
{
    choosing_ = true;
    // An out-of-range index clears the current row.
    list_->setCurrentRow(index >= 0 && index < list_->count() ? index : -1);
    if (index >= 0 && index < list_->count()) {
        // ItemIndex counts a row only when it is selected, so the selection is set besides the
        // current row.
        list_->item(index)->setSelected(true);
        list_->scrollToItem(list_->item(index));
    }
    choosing_ = false;
}

std::string TSimpleComboBox::Text() const { return edit_->text().toStdString(); }

void TSimpleComboBox::SetText(const std::string& text)
{
    edit_->setText(qs(text));
    // Keeps lastTyped_ in step, so the next edit's growth test compares against this text.
    lastTyped_ = edit_->text();
}

void TSimpleComboBox::rowChosen(int row)
{
    // Skips changes the code makes itself, and row -1 from clearing the list.
    if (choosing_ || row < 0)
        return;
    // A row chosen in the list is the text.
    edit_->setText(list_->item(row)->text());
    // Selecting the whole name lets the next keystroke replace it.
    edit_->selectAll();
    lastTyped_ = edit_->text();
}

void TSimpleComboBox::textEdited(const QString& text)
{
    const std::vector<std::string> items = Items();
    // Only longer text triggers completion, so deleting does not refill. Example: typing "c" then
    // "ch" completes "Chapter" with "apter" selected (start 2, length 5). Backspace removes that
    // selection and leaves "ch"; its length, 2, is not above lastTyped_'s 2, so nothing is filled
    // in.
    const bool grew = text.size() > lastTyped_.size();
    lastTyped_ = text;
    if (AutoComplete && grew) {
        const int i = AutoCompleteItem(items, text.toStdString());
        // With no match, -1 clears the chosen row.
        SetItemIndex(i);
        if (i >= 0) {
            const QString full = list_->item(i)->text();
            // setText does not emit textEdited, so this does not recurse.
            edit_->setText(full);
            // The filled-in part stays selected, so that typing on replaces it.
            edit_->setSelection(static_cast<int>(text.size()), static_cast<int>(full.size() - text.size()));
        }
        // A grown text ends here, matched or not. The whole-name lookup below runs only after
        // deletions, or when AutoComplete is off.
        return;
    }
    // Only a whole name chooses its row: a prefix must not pick another bookmark.
    SetItemIndex(FindBookmarkItem(items, TrimBlanks(text.toStdString())));
}

bool TSimpleComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        // A double click in the edit is consumed and reported like a double click on a row.
        if (event->type() == QEvent::MouseButtonDblClick) {
            emit DblClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Up and down move through the list, as in a simple combo box.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Up || key == Qt::Key_Down) && list_->count() > 0) {
                // Steps from the chosen row; with none chosen, both keys go to row 0.
                const int current = ItemIndex();
                int next = key == Qt::Key_Down ? current + 1 : current - 1;
                if (current < 0)
                    next = 0;
                // Stops at the ends instead of wrapping, so Up on row 0 stays at 0.
                next = std::clamp(next, 0, list_->count() - 1);
                SetItemIndex(next);
                // SetItemIndex suppressed the text copy, so rowChosen is called directly to put
                // the name in the edit.
                rowChosen(next);
                // Consumed, so the edit line does not also act on the arrow key.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSimpleComboBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The edit line is six pixels taller than a row. The list gets the rest, clamped so its height
    // is never negative.
    const int editHeight = ItemHeight + 6;
    edit_->setGeometry(0, 0, width(), editHeight);
    list_->setGeometry(0, editHeight, width(), std::max(0, height() - editHeight));
}

// ---- the dialog ----------------------------------------------------------------------------------

namespace {
// A fixed client width in pixels; only the height depends on the number of names.
constexpr int kDialogClientWidth = 181;
}

TSelectBookmarkDialog::TSelectBookmarkDialog(const std::vector<std::string>& Items, bool SetName, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TSelectBookmarkDialog"));
    setModal(true);
    ComboBox1 = new TSimpleComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    QFont small = ComboBox1->font();
    small.setPixelSize(11); // rows of 13 pixels
    ComboBox1->setFont(small);
    // The combo box holds the shown names, so Items() later returns these rather than the
    // originals.
    ComboBox1->SetItems(DisplayedBookmarkNames(Items));
    connect(ComboBox1, &TSimpleComboBox::DblClick, this, [this] { ComboBox1DblClick(ComboBox1); });

    // The height comes from the original item count, one row per name up to the cap.
    setFixedSize(kDialogClientWidth, BookmarkDialogClientHeight(static_cast<int>(Items.size())));
    // Anchored on all four sides, one pixel wider and two higher than the client.
    ComboBox1->setGeometry(0, 0, width() + 1, height() + 2);

    // Tag later becomes TBookmarkDialogState::Mode in enter().
    Tag = SetName ? bdName : bdSelect;
    if (SetName) {
        setWindowTitle(qs(LngText("SetBookmarkName")));
        // Typing a prefix of an existing name must not fill in that name.
        ComboBox1->AutoComplete = false;
    } else {
        setWindowTitle(qs(LngText("SelectBookmark")));
    }
    // The form sees every key first.
    ComboBox1->Edit()->installEventFilter(this);
    // Qt runs the last installed filter first, so these run before the combo box's own filter on
    // the edit. Escape, Return and Enter are consumed here, while Up and Down pass on.
    ComboBox1->List()->installEventFilter(this);
    ComboBox1->setFocus();
}

int TSelectBookmarkDialog::ShowModal()
{
    // Reset so that done() can tell a close without finish() from one with it.
    modalResult_ = plat::mrNone;
    // The result comes from modalResult_, not from exec's return value.
    exec();
    // Any result other than mrOk reads as cancel.
    return modalResult_ == plat::mrOk ? plat::mrOk : plat::mrCancel;
}

void TSelectBookmarkDialog::FormKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    // Setting Key to 0 tells eventFilter and keyPressEvent that the key was handled. Other keys,
    // and the modifiers, are not used.
    if (Key == Qt::Key_Escape) {
        Key = 0;
        finish(plat::mrCancel);
    } else if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        Key = 0;
        enter();
    }
}

void TSelectBookmarkDialog::ComboBox1DblClick(QObject*)
{
    // With an empty edit nothing happens. A row's clicks have already made it current and copied
    // its name into the edit.
    if (!ComboBox1->Text().empty())
        enter();
}

void TSelectBookmarkDialog::enter()
{
    // The state is a copy; only Ok in name mode writes anything back to the widgets.
    TBookmarkDialogState state;
    state.Mode = Tag;
    state.Items = ComboBox1->Items();
    state.ItemIndex = ComboBox1->ItemIndex();
    state.Text = ComboBox1->Text();
    // The size before the decision shows whether a row of the same name was removed.
    const std::size_t before = state.Items.size();
    switch (BookmarkDialogEnter(state)) {
    case TBookmarkDecision::StayOpen:
        return;
    case TBookmarkDecision::Cancel:
        finish(plat::mrCancel);
        return;
    case TBookmarkDecision::Ok:
        // Select mode leaves the widgets as they are, so the caller reads the chosen row.
        if (Tag == bdName) {
            if (state.Items.size() != before)
                ComboBox1->SetItems(state.Items);
            // The trimmed name left in the edit is what the caller reads back.
            ComboBox1->SetText(state.Text);
        }
        finish(plat::mrOk);
        return;
    }
}

void TSelectBookmarkDialog::finish(int result)
{
    // Stored before closing, so done() sees a result other than mrNone.
    modalResult_ = result;
    // Calls the base done directly, bypassing the override.
    QDialog::done(result == plat::mrOk ? QDialog::Accepted : QDialog::Rejected);
}

void TSelectBookmarkDialog::done(int r)
{
    // Closed otherwise (the close box): cancelled.
    if (modalResult_ == plat::mrNone)
        modalResult_ = plat::mrCancel;
    QDialog::done(r);
}

bool TSelectBookmarkDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Copied because FormKeyDown takes the key by reference.
        int k = key->key();
        FormKeyDown(this, k, key->modifiers());
        // A zeroed key was handled, so the event is consumed.
        if (k == 0)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSelectBookmarkDialog::keyPressEvent(QKeyEvent* event)
{
    // Handles keys that reach the dialog itself rather than arriving through the filters.
    int k = event->key();
    FormKeyDown(this, k, event->modifiers());
    // Handled keys are accepted and kept from QDialog's own Escape and Enter handling; other keys
    // go there.
    if (k == 0)
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

void TSelectBookmarkDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred over the owner form.
    if (QWidget* owner = parentWidget()) {
        // Centres on the owner's top-level window frame, even when the parent is a child widget.
        const QRect o = owner->window()->frameGeometry();
        // rect().center() is in local coordinates, so this moves the top-left corner until the two
        // centres coincide.
        move(o.center() - rect().center());
    }
    // The focus proxy passes focus on to the edit line.
    ComboBox1->setFocus();
}

} // namespace vx
