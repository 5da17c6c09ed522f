// The bookmark dialog: its decisions as a table, and the real dialog driven by keys and clicks in
// both modes. Dialogs are shown without a modal loop, except one that a timer answers.

#include "editor/bookmark_dialog.h"
#include "platform/dialogs.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

using namespace vx;

using Names = std::vector<std::string>;
// Lets QTest data columns carry name lists and decisions, since addColumn and QFETCH only work
// with types declared as metatypes.
Q_DECLARE_METATYPE(Names)
Q_DECLARE_METATYPE(TBookmarkDecision)

namespace {

// Joins the names with '|' so that whole lists compare as one QString and a failing QCOMPARE
// prints both lists readably; an empty list gives an empty string.
QString joined(const Names& names)
{
    QStringList list;
    for (const std::string& n : names)
        list << QString::fromStdString(n);
    return list.join('|');
}

} // namespace

// Each test that shows a dialog keeps it in the member, and cleanup() destroys it, so no window
// outlives its test function.
class BookmarkDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TSelectBookmarkDialog> dialog;

    // Builds the dialog in naming mode when setName is true and in select mode otherwise, shows it
    // and waits until it is exposed, so that key and mouse events reach a visible window. It
    // returns null when the window never appears, and the callers' QVERIFY turns that into a
    // failure.
    TSelectBookmarkDialog* open(const Names& items, bool setName)
    {
        dialog = std::make_unique<TSelectBookmarkDialog>(items, setName);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            return nullptr;
        return dialog.get();
    }
    // The line edit inside the combo box, which receives the typed keys and clicks; it is valid
    // only after open() has built a dialog.
    QLineEdit* edit() const { return dialog->ComboBox1->Edit(); }

private slots:
    void cleanup() { dialog.reset(); }

    // Each row gives the mode, the names, the chosen row (-1 for none) and the typed text, then
    // the expected decision and the list and text that the decision leaves.
    void enterDecides_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<Names>("items");
        QTest::addColumn<int>("itemIndex");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TBookmarkDecision>("decision");
        QTest::addColumn<Names>("itemsAfter");
        QTest::addColumn<QString>("textAfter");

        const Names three{"Alpha", "Beta", "gamma"};
        QTest::newRow("select: nothing chosen stays open")
            << int(bdSelect) << three << -1 << "Beta" << TBookmarkDecision::StayOpen << three << "Beta";
        QTest::newRow("select: a chosen row")
            << int(bdSelect) << three << 1 << "Beta" << TBookmarkDecision::Ok << three << "Beta";
        QTest::newRow("name: empty cancels")
            << int(bdName) << three << -1 << "" << TBookmarkDecision::Cancel << three << "";
        QTest::newRow("name: blanks cancel")
            << int(bdName) << three << -1 << "   " << TBookmarkDecision::Cancel << three << "   ";
        QTest::newRow("name: a new name, trimmed")
            << int(bdName) << three << -1 << "  Delta  " << TBookmarkDecision::Ok << three << "Delta";
        // " GAMMA  " is trimmed to "GAMMA" and matches "gamma" ignoring case, so that name leaves
        // the list while the text keeps the typed case.
        QTest::newRow("name: an existing name in other case and with blanks")
            << int(bdName) << three << -1 << " GAMMA  " << TBookmarkDecision::Ok << Names{"Alpha", "Beta"} << "GAMMA";
        QTest::newRow("name: the chosen row is replaced")
            << int(bdName) << three << 0 << "Alpha" << TBookmarkDecision::Ok << Names{"Beta", "gamma"} << "Alpha";
        QTest::newRow("name: a prefix names nothing")
            << int(bdName) << three << -1 << "Alp" << TBookmarkDecision::Ok << three << "Alp";
        QTest::newRow("name: case of Cyrillic letters is ignored too")
            << int(bdName) << Names{"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"} << -1
            << QString::fromUtf8("\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2") << TBookmarkDecision::Ok << Names{}
            << QString::fromUtf8("\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2");
    }
    // Drives the decision function on a plain state with no widget, so the list and text it edits
    // are compared directly.
    void enterDecides()
    {
        QFETCH(int, mode);
        QFETCH(Names, items);
        QFETCH(int, itemIndex);
        QFETCH(QString, text);
        QFETCH(TBookmarkDecision, decision);
        QFETCH(Names, itemsAfter);
        QFETCH(QString, textAfter);
        TBookmarkDialogState state{mode, items, itemIndex, text.toStdString()};
        QCOMPARE(BookmarkDialogEnter(state), decision);
        QCOMPARE(joined(state.Items), joined(itemsAfter));
        QCOMPARE(QString::fromStdString(state.Text), textAfter);
    }

    // Display drops trailing blanks only, so " c  " shows as " c" and the order is kept.
    // FindBookmarkItem matches whole names ignoring case and trailing blanks on either side, so
    // "Tw" finds nothing. AutoCompleteItem takes the first name starting with the typed text
    // ignoring case ("Two" at index 1), and an empty text completes nothing.
    void namesAreShownWithoutTheCaretBlankInTheirOrder()
    {
        QCOMPARE(joined(DisplayedBookmarkNames({"b ", "a", " c  "})), QStringLiteral("b|a| c"));
        QCOMPARE(FindBookmarkItem({"One", "Two"}, "two "), 1);
        QCOMPARE(FindBookmarkItem({"One", "Two "}, "TWO"), 1);
        QCOMPARE(FindBookmarkItem({"One", "Two"}, "Tw"), -1);
        QCOMPARE(AutoCompleteItem({"One", "Two", "twelve"}, "tw"), 1);
        QCOMPARE(AutoCompleteItem({"One"}, ""), -1);
    }

    // The height is 13 per row for one row more than there are names, plus 10, with twenty names
    // at most: none gives 1*13+10 = 23, three give 4*13+10 = 62, and 25 give the same 283 as
    // twenty.
    void heightFollowsTheNumberOfNamesUpToTwentyRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        QTest::newRow("none") << 0 << 23;
        QTest::newRow("3") << 3 << 4 * 13 + 10;
        QTest::newRow("20") << 20 << 21 * 13 + 10;
        QTest::newRow("25") << 25 << 21 * 13 + 10;
    }
    // Checks the formula and then a real dialog built from it: the dialog takes that client
    // height, the combo box is one pixel wider and two taller than the client, and every name is
    // listed.
    void heightFollowsTheNumberOfNamesUpToTwentyRows()
    {
        QFETCH(int, count);
        QFETCH(int, height);
        QCOMPARE(BookmarkDialogClientHeight(count), height);
        Names names;
        // Distinct names from "mark 100" upward, one for each counted row.
        for (int i = 0; i < count; ++i)
            names.push_back("mark " + std::to_string(100 + i));
        TSelectBookmarkDialog d(names, false);
        QCOMPARE(d.size(), QSize(181, height));
        QCOMPARE(d.ComboBox1->geometry(), QRect(0, 0, 182, height + 2));
        QCOMPARE(d.ComboBox1->Count(), count);
    }

    // The mode flag alone sets Tag, the caption and completion: select mode completes typed names,
    // while naming mode does not.
    void modesSetTagCaptionAndCompletion()
    {
        TSelectBookmarkDialog select({"a"}, false);
        QCOMPARE(select.Tag, int(bdSelect));
        QCOMPARE(select.windowTitle(), QStringLiteral("SelectBookmark"));
        QVERIFY(select.ComboBox1->AutoComplete);
        QCOMPARE(select.objectName(), QStringLiteral("TSelectBookmarkDialog"));
        QCOMPARE(select.ComboBox1->objectName(), QStringLiteral("ComboBox1"));
        TSelectBookmarkDialog name({"a"}, true);
        QCOMPARE(name.Tag, int(bdName));
        QCOMPARE(name.windowTitle(), QStringLiteral("SetBookmarkName"));
        QVERIFY(!name.ComboBox1->AutoComplete);
    }

    // "Beta " is listed without its trailing blank. Enter with no row chosen leaves the dialog
    // open with mrNone. Typing "be" completes to "Beta" with the added "ta" selected and row 1
    // chosen, and Enter then closes with mrOk and keeps that row.
    void selectModeCompletesTypingAndEnterNeedsAChosenName()
    {
        QVERIFY(open({"Alpha", "Beta ", "gamma"}, false));
        QCOMPARE(joined(dialog->ComboBox1->Items()), QStringLiteral("Alpha|Beta|gamma"));
        QTest::keyClick(edit(), Qt::Key_Return);
        QVERIFY(dialog->isVisible()); // nothing chosen: stays open
        QCOMPARE(dialog->ModalResult(), int(plat::mrNone));

        QTest::keyClicks(edit(), "be");
        QCOMPARE(edit()->text(), QStringLiteral("Beta"));
        QCOMPARE(edit()->selectedText(), QStringLiteral("ta"));
        QCOMPARE(dialog->ComboBox1->ItemIndex(), 1);
        QTest::keyClick(edit(), Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->ModalResult(), int(plat::mrOk));
        QCOMPARE(dialog->ComboBox1->ItemIndex(), 1);
    }

    // The first Down goes from no row to row 0 and the second to row 1, while Up goes back; the
    // edit line follows the chosen row each time.
    void arrowKeysChooseRowsOfTheList()
    {
        QVERIFY(open({"Alpha", "Beta", "gamma"}, false));
        QTest::keyClick(edit(), Qt::Key_Down);
        QTest::keyClick(edit(), Qt::Key_Down);
        QCOMPARE(dialog->ComboBox1->ItemIndex(), 1);
        QCOMPARE(edit()->text(), QStringLiteral("Beta"));
        QTest::keyClick(edit(), Qt::Key_Up);
        QCOMPARE(dialog->ComboBox1->ItemIndex(), 0);
        QCOMPARE(edit()->text(), QStringLiteral("Alpha"));
    }

    // Naming mode leaves "be" exactly as typed with no row chosen. "  bETA  " is then trimmed and
    // matches "Beta " ignoring case and trailing blanks, so Enter removes that row and keeps
    // "bETA" as the text.
    void nameModeDoesNotCompleteAndReportsTheReplacedName()
    {
        QVERIFY(open({"Alpha", "Beta ", "gamma"}, true));
        QTest::keyClicks(edit(), "be");
        QCOMPARE(edit()->text(), QStringLiteral("be"));
        QCOMPARE(dialog->ComboBox1->ItemIndex(), -1);
        edit()->clear();
        QTest::keyClicks(edit(), "  bETA  ");
        QTest::keyClick(edit(), Qt::Key_Return);
        QCOMPARE(dialog->ModalResult(), int(plat::mrOk));
        QCOMPARE(dialog->ComboBox1->Count(), 2); // went down by one: "Beta" is replaced
        QCOMPARE(joined(dialog->ComboBox1->Items()), QStringLiteral("Alpha|gamma"));
        QCOMPARE(QString::fromStdString(dialog->ComboBox1->Text()), QStringLiteral("bETA"));
    }

    // "Al" is only a prefix of "Alpha", so it is a new name and no row is removed.
    void nameModeNewNameKeepsTheList()
    {
        QVERIFY(open({"Alpha", "Beta"}, true));
        QTest::keyClicks(edit(), "Al");
        QTest::keyClick(edit(), Qt::Key_Return);
        QCOMPARE(dialog->ModalResult(), int(plat::mrOk));
        QCOMPARE(dialog->ComboBox1->Count(), 2);
        QCOMPARE(QString::fromStdString(dialog->ComboBox1->Text()), QStringLiteral("Al"));
    }

    // A name of blanks counts as empty: the dialog closes with mrCancel and the list keeps its one
    // name.
    void nameModeBlanksOnlyCancel()
    {
        QVERIFY(open({"Alpha"}, true));
        QTest::keyClicks(edit(), "   ");
        QTest::keyClick(edit(), Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->ModalResult(), int(plat::mrCancel));
        QCOMPARE(dialog->ComboBox1->Count(), 1);
    }

    void escapeCancelsInBothModes_data()
    {
        QTest::addColumn<bool>("setName");
        QTest::newRow("select") << false;
        QTest::newRow("name") << true;
    }
    // Escape cancels even after a full existing name is typed, and in naming mode it removes
    // nothing, so both modes keep two names.
    void escapeCancelsInBothModes()
    {
        QFETCH(bool, setName);
        QVERIFY(open({"Alpha", "Beta"}, setName));
        QTest::keyClicks(edit(), "Alpha");
        QTest::keyClick(edit(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->ModalResult(), int(plat::mrCancel));
        QCOMPARE(dialog->ComboBox1->Count(), 2);
    }

    // A double click on the empty edit line does nothing. A single click on row 1 puts "Beta" in
    // the edit line, and a double click on that row then acts as Enter.
    void doubleClickActsAsEnterOnlyOnAName()
    {
        QVERIFY(open({"Alpha", "Beta"}, false));
        QTest::mouseDClick(edit(), Qt::LeftButton);
        QVERIFY(dialog->isVisible()); // empty edit line: nothing
        QListWidget* list = dialog->ComboBox1->List();
        // visualItemRect is in viewport coordinates, so the clicks go to the viewport at the
        // centre of row 1.
        const QRect row = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(edit()->text(), QStringLiteral("Beta"));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->ModalResult(), int(plat::mrOk));
        QCOMPARE(dialog->ComboBox1->ItemIndex(), 1);
    }

    // ShowModal runs its own event loop, so the keys come from a zero-delay timer that fires
    // inside it: Down chooses row 0 and Enter ends the loop with mrOk. The five-second reject only
    // ends a loop that ignored the keys.
    void showModalReturnsTheResultAndTheCloseBoxCancels()
    {
        TSelectBookmarkDialog d({"Alpha", "Beta"}, false);
        QTimer::singleShot(0, &d, [&d] {
            QTest::keyClick(d.ComboBox1->Edit(), Qt::Key_Down);
            QTest::keyClick(d.ComboBox1->Edit(), Qt::Key_Return);
        });
        QTimer::singleShot(5000, &d, [&d] { d.reject(); }); // never left waiting
        QCOMPARE(d.ShowModal(), int(plat::mrOk));
        QCOMPARE(d.ComboBox1->ItemIndex(), 0);

        // Closing the window itself, without Enter or Escape, makes ShowModal return mrCancel.
        TSelectBookmarkDialog closed({"Alpha"}, true);
        QTimer::singleShot(0, &closed, [&closed] { closed.close(); });
        QCOMPARE(closed.ShowModal(), int(plat::mrCancel));
    }
};

// Creates the application object that the widgets need and runs each private slot as a test, with
// init and cleanup around it.
QTEST_MAIN(BookmarkDialogTest)
#include "bookmark_dialog_test.moc"
