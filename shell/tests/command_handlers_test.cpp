// The main window's command handlers on a real source window: the cursor and y-shift keys,
// cursor to visible, the bookmark commands, the names Save As and Save selection write, the
// wheel over the y axis and the order in which closing asks the source windows.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "editor/source_form.h"
#include "editor/sp_graph.h"
#include "engine/file_speech_edit.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/wait_dialog.h"
#include "shell/lng_strs.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/source_window.h"

#include <QAction>
#include <QFileInfo>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using namespace vx;
using namespace vxtest;

namespace {

struct Fixture : MainFormFixture {
    Fixture()
    {
        form->SourceWindowFactory = MakeSourceWindow;
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
    }

    TSourceForm* open(const QString& name, int frames = 16000)
    {
        return dynamic_cast<TSourceForm*>(openRecord(name, frames));
    }
    QAction* act(const char* name) const { return form->Action(name); }
    void press(QKeyCombination key) { QTest::keyClick(form.get(), key.key(), key.keyboardModifiers()); }
};

int PlotWidth(const tSpGraph& g) { return g.PlotRight - g.PlotLeft; }

// Resizes the window until its plot is exactly `width` columns wide.
bool SetPlotWidth(TSourceForm* w, int width)
{
    if (w->isMaximized()) {
        w->showNormal();
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 6 && PlotWidth(*w->Graph) != width; ++i) {
        w->resize(w->width() + width - PlotWidth(*w->Graph), w->height());
        QCoreApplication::processEvents();
    }
    return PlotWidth(*w->Graph) == width;
}

struct Sel {
    SampleIndex start, length;
    bool cursorAtStart;
};

// Selection [start, start + length) with its active end at its end, the anchor at `start`.
void Select(tSpGraph& g, SampleIndex start, SampleIndex length)
{
    g.CursorAtStart = true;
    g.MoveCursor(start - g.SelStart(), false, true);
    g.MoveCursor(length, true, false);
}

} // namespace

class CommandHandlersTest : public QObject {
    Q_OBJECT
private slots:
    void cursorKeysTable();
    void cursorToVisibleWithoutSelection();
    void bookmarkCommands();
    void saveAsAndSaveSelectionAddTheExtension();
    void wheelOverTheYAxis();
    void closingAsksTheActiveSourceWindowLast();
};

// Every cursor key from one starting state: 16000 frames, 10 samples per column, the view at
// 2000, the selection [3000, 3500) with its end active (anchor 3000), the y range ±0.5.
void CommandHandlersTest::cursorKeysTable()
{
    Fixture f;
    QVERIFY(f.create());
    TSourceForm* w = f.open(QStringLiteral("a.wav"));
    QVERIFY(w);
    tSpGraph& g = *w->Graph;
    tFileSpeechEdit* doc = w->SourceDocument();

    using Q = QKeyCombination;
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
    struct Case {
        int plot; // p = PlotRight - PlotLeft; the view has p + 1 columns of 10 samples
        Q key;
        SampleIndex selStart, selLength;
        bool cursorAtStart;
        SampleIndex first; // FirstVisible afterwards; VisibleCount never changes
        double yShift; // of both y ends, in parts of the span
    };
    const Case cases[] = {
        // Left and Right go q = p / 16 columns, halves to even: 280 → 17.5 → 18, 296 → 18.5 → 18.
        {280, Q(Qt::Key_Left), 3320, 0, true, 2000, 0},
        {296, Q(Qt::Key_Left), 3320, 0, true, 2000, 0},
        {280, Q(Qt::Key_Right), 3680, 0, true, 2000, 0},
        {296, Q(Qt::Key_Right), 3680, 0, true, 2000, 0},
        {296, Q(S, Qt::Key_Left), 3000, 320, false, 2000, 0},
        {280, Q(S, Qt::Key_Right), 3000, 680, false, 2000, 0},
        {296, Q(A, Qt::Key_Left), 3490, 0, true, 2000, 0},
        {296, Q(A | S, Qt::Key_Right), 3000, 510, false, 2000, 0},
        // Pages move p columns; the view follows a cursor that leaves it by the same step.
        {296, Q(Qt::Key_PageUp), 540, 0, true, 0, 0},
        {296, Q(Qt::Key_PageDown), 6460, 0, true, 4960, 0},
        {296, Q(S, Qt::Key_PageUp), 540, 2460, true, 0, 0},
        {296, Q(C, Qt::Key_PageUp), 2000, 0, true, 2000, 0},
        {296, Q(C, Qt::Key_PageDown), 4960, 0, true, 2000, 0}, // first sample of the last column
        {296, Q(C | S, Qt::Key_PageUp), 2000, 1000, true, 2000, 0},
        {296, Q(C | S, Qt::Key_PageDown), 3000, 1960, false, 2000, 0},
        // Home and End: the cursor lands on 0 although the end was active, or after the last
        // sample; Shift keeps the anchor.
        {296, Q(C, Qt::Key_Home), 0, 0, true, 0, 0},
        {296, Q(C | S, Qt::Key_Home), 0, 3000, true, 0, 0},
        {296, Q(C, Qt::Key_End), 16000, 0, true, 13030, 0},
        {296, Q(C | S, Qt::Key_End), 3000, 13000, false, 13030, 0},
        // Cursor to visible: the first visible sample, the selection emptied.
        {296, Q(Qt::Key_Backspace), 2000, 0, true, 2000, 0},
        // The y shifts move both ends; Down raises the range.
        {296, Q(Qt::Key_Up), 3000, 500, false, 2000, -1.0 / 16},
        {296, Q(Qt::Key_Down), 3000, 500, false, 2000, 1.0 / 16},
        {296, Q(A, Qt::Key_Up), 3000, 500, false, 2000, -1.0 / 256},
        {296, Q(A, Qt::Key_Down), 3000, 500, false, 2000, 1.0 / 256},
    };
    for (const Case& c : cases) {
        const QByteArray row = QKeySequence(c.key).toString().toUtf8() + " at " + QByteArray::number(c.plot);
        QVERIFY2(SetPlotWidth(w, c.plot), row);
        g.SetXRange(2000, SampleIndex(c.plot + 1) * 10);
        QCOMPARE(g.SamplesPerPixel, SampleIndex(10));
        QCOMPARE(g.FirstVisible, SampleIndex(2000));
        QCOMPARE(g.VisibleCount, SampleIndex(c.plot + 1) * 10);
        const SampleIndex visible = g.VisibleCount;
        Select(g, 3000, 500);
        QVERIFY2(doc->SelStart == 3000 && doc->SelLength == 500 && !g.CursorAtStart, row);
        g.SetYRange(-0.5, 0.5);
        const double min = g.YAxis().Min(), max = g.YAxis().Max();

        f.press(c.key);

        QVERIFY2(doc->SelStart == c.selStart, row + " start " + QByteArray::number(qint64(doc->SelStart)));
        QVERIFY2(doc->SelLength == c.selLength, row + " length " + QByteArray::number(qint64(doc->SelLength)));
        if (c.selLength != 0)
            QVERIFY2(g.CursorAtStart == c.cursorAtStart, row);
        QVERIFY2(g.FirstVisible == c.first, row + " first " + QByteArray::number(qint64(g.FirstVisible)));
        QVERIFY2(g.VisibleCount == visible, row);
        const double d = (max - min) * c.yShift;
        QVERIFY2(qFuzzyCompare(g.YAxis().Min(), min + d) && qFuzzyCompare(g.YAxis().Max(), max + d), row);
    }
}

// Backspace with an empty selection only moves the cursor; the view stays.
void CommandHandlersTest::cursorToVisibleWithoutSelection()
{
    Fixture f;
    QVERIFY(f.create());
    TSourceForm* w = f.open(QStringLiteral("a.wav"));
    QVERIFY(w);
    tSpGraph& g = *w->Graph;
    g.SetXRange(4000, 2000);
    Select(g, g.FirstVisible + g.VisibleCount / 2, 0);
    const SampleIndex first = g.FirstVisible, visible = g.VisibleCount;
    QVERIFY(w->Document->SelStart != first);
    f.press(QKeyCombination(Qt::Key_Backspace));
    QCOMPARE(w->Document->SelStart, first);
    QCOMPARE(w->Document->SelLength, SampleIndex(0));
    QCOMPARE(g.FirstVisible, first);
    QCOMPARE(g.VisibleCount, visible);
}

// New, Goto and Delete through their keys, with a scripted bookmark dialog.
void CommandHandlersTest::bookmarkCommands()
{
    Fixture f;
    QVERIFY(f.create());
    TSourceForm* w = f.open(QStringLiteral("a.wav"));
    QVERIFY(w);
    tSpGraph& g = *w->Graph;
    tFileSpeechEdit* doc = w->SourceDocument();

    struct Call {
        tBookmarkDialogMode mode;
        QStringList names;
    };
    std::vector<Call> calls;
    QString typed;
    bool replace = false; // the dialog drops the entry of the same name, as it does on a replace
    int chosen = 0;
    f.form->BookmarkDialog = [&](tBookmarkDialogMode mode, QStringList& names, int& index, QString& name) {
        calls.push_back({mode, names});
        if (mode == tBookmarkDialogMode::Naming) {
            if (replace)
                names.removeAt(0);
            name = typed;
        } else {
            index = chosen;
        }
        return true;
    };

    // "Alpha" over [3000, 3500), end active, viewed from 2000.
    g.SetXRange(2000, 4000);
    const SampleIndex alphaFirst = g.FirstVisible, alphaVisible = g.VisibleCount;
    Select(g, 3000, 500);
    typed = QStringLiteral("  Alpha ");
    f.press(QKeyCombination(Qt::ControlModifier, Qt::Key_M));
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(calls[0].mode, tBookmarkDialogMode::Naming);
    QCOMPARE(w->Bookmarks->Count(), 1);
    QCOMPARE(w->Bookmarks->Name(0), std::string("Alpha ")); // trimmed, the blank marks the end active
    QVERIFY(f.form->CommandEnabled("ActBookmarkGoto") && f.form->CommandEnabled("ActBookmarkDelete"));

    // Goto with one bookmark needs no dialog and brings back selection, view and active end.
    g.SetXRange(10000, 1000);
    Select(g, 11000, 0);
    QVERIFY(g.CursorAtStart);
    f.press(QKeyCombination(Qt::ControlModifier, Qt::Key_G));
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(doc->SelStart, SampleIndex(3000));
    QCOMPARE(doc->SelLength, SampleIndex(500));
    QCOMPARE(g.FirstVisible, alphaFirst);
    QCOMPARE(g.VisibleCount, alphaVisible);
    QVERIFY(!g.CursorAtStart);

    // "ALPHA" replaces "Alpha " (other case, no blank): one entry, the new range, start active.
    Select(g, 8000, 0);
    typed = QStringLiteral("ALPHA");
    replace = true;
    f.press(QKeyCombination(Qt::ControlModifier, Qt::Key_M));
    QCOMPARE(int(calls.size()), 2);
    QCOMPARE(calls[1].names.size(), 1);
    QCOMPARE(w->Bookmarks->Count(), 1);
    QCOMPARE(w->Bookmarks->Name(0), std::string("ALPHA"));
    Select(g, 100, 50);
    f.press(QKeyCombination(Qt::ControlModifier, Qt::Key_G));
    QCOMPARE(doc->SelStart, SampleIndex(8000));
    QCOMPARE(doc->SelLength, SampleIndex(0));
    QVERIFY(g.CursorAtStart);

    // With two bookmarks Goto asks which one.
    replace = false;
    typed = QStringLiteral("beta");
    Select(g, 500, 10);
    f.press(QKeyCombination(Qt::ControlModifier, Qt::Key_M));
    QCOMPARE(w->Bookmarks->Count(), 2);
    const int beta = w->Bookmarks->IndexOf("beta ");
    QVERIFY(beta >= 0);
    chosen = beta;
    Select(g, 100, 50);
    f.press(QKeyCombination(Qt::ControlModifier, Qt::Key_G));
    QCOMPARE(calls.back().mode, tBookmarkDialogMode::Choosing);
    QCOMPARE(doc->SelStart, SampleIndex(500));
    QCOMPARE(doc->SelLength, SampleIndex(10));
    QVERIFY(!g.CursorAtStart);

    // Delete both: Goto and Delete go off with the last one.
    for (int i = 0; i < 2; ++i) {
        chosen = 0;
        f.press(QKeyCombination(Qt::ControlModifier, Qt::Key_D));
    }
    QCOMPARE(w->Bookmarks->Count(), 0);
    QVERIFY(!f.form->CommandEnabled("ActBookmarkGoto"));
    QVERIFY(!f.form->CommandEnabled("ActBookmarkDelete"));
}

// A name typed without extension gets ".wav"; the window keeps its own file and caption.
void CommandHandlersTest::saveAsAndSaveSelectionAddTheExtension()
{
    Fixture f;
    QVERIFY(f.create());
    TSourceForm* w = f.open(QStringLiteral("a.wav"), 800);
    QVERIFY(w);
    const QString caption = w->windowTitle();
    w->Document->SelStart = 100;
    w->Document->SetSelLength(200);
    QString typed;
    f.form->FileDialogs.SaveFile = [&](const QString&, const QString&, const QString&, const QString&) {
        return typed;
    };
    const struct {
        const char* command;
        const char* typed;
        qint64 size;
    } cases[] = {
        {"ActFileSaveAs", "whole", 44 + 800 * 2},
        {"ActFileSaveSel", "part", 44 + 200 * 2},
        {"ActFileSaveAs", "kept.wav", 44 + 800 * 2},
    };
    for (const auto& c : cases) {
        typed = f.recordPath(QLatin1String(c.typed));
        QVERIFY2(f.form->CommandEnabled(c.command), c.command);
        f.act(c.command)->trigger();
        const QString written = typed.endsWith(QStringLiteral(".wav")) ? typed : typed + QStringLiteral(".wav");
        QCOMPARE(QFileInfo(written).size(), c.size);
        QVERIFY(!QFileInfo::exists(typed + QStringLiteral(".wav.wav")));
    }
    QVERIFY(!QFileInfo::exists(f.recordPath(QStringLiteral("whole"))));
    QCOMPARE(FileBytes(f.recordPath(QStringLiteral("part.wav"))).mid(44),
             FileBytes(f.recordPath(QStringLiteral("a.wav"))).mid(44 + 100 * 2, 200 * 2));
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->SourceDocument()->FileName, f.recordPath(QStringLiteral("a.wav")).toStdString());
}

// The wheel over the y axis zooms about the value under the mouse, in and out, and stops
// zooming in when the span would not exceed a 1024th of the y limits.
void CommandHandlersTest::wheelOverTheYAxis()
{
    Fixture f;
    QVERIFY(f.create());
    TSourceForm* w = f.open(QStringLiteral("a.wav"));
    QVERIFY(w);
    tSpGraph& g = *w->Graph;
    const double limits = g.YLimitMax - g.YLimitMin;
    QVERIFY(limits > 0);
    const int x = g.PlotLeft - 3;
    const int y = g.PlotTop + (g.PlotBottom - g.PlotTop) / 3;
    auto wheel = [&](int delta) {
        const QPoint global = g.mapToGlobal(QPoint(x, y));
        QWheelEvent e(w->mapFromGlobal(global), global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    };
    struct Case {
        double span; // before, in parts of the limits
        int delta;
        double factor; // of the span; 1: unchanged
    };
    const double floor = 1.0 / 1024;
    const Case cases[] = {
        {0.5, -120, 0.75},
        {0.5, -240, 0.5625},
        {0.3, 120, 1 / 0.75},
        {floor / 0.75 * 1.01, -120, 0.75}, // just above the floor: still zooms
        {floor / 0.75 * 0.99, -120, 1}, // would reach below it: unchanged
        {floor * 0.99, 120, 1 / 0.75}, // out is always allowed
    };
    for (const Case& c : cases) {
        const QByteArray row = QByteArray::number(c.span) + " by " + QByteArray::number(c.delta);
        const double centre = g.YLimitMin + limits * 0.4;
        g.SetYRange(centre - limits * c.span / 2, centre + limits * c.span / 2);
        g.SetPlotting(true); // lays the axis out for the new range
        QCoreApplication::processEvents();
        const double min = g.YAxis().Min(), max = g.YAxis().Max();
        const double under = g.PixelToY(y);
        wheel(c.delta);
        QCoreApplication::processEvents();
        const double span = g.YAxis().Max() - g.YAxis().Min();
        QVERIFY2(qAbs(span - (max - min) * c.factor) <= (max - min) * 1e-9, row);
        if (c.factor == 1)
            QVERIFY2(g.YAxis().Min() == min, row);
        // The value under the mouse stays there, to within one row.
        QVERIFY2(qAbs(g.PixelToY(y) - under) <= span / g.PlotHeight, row);
    }
}

// Closing the main window asks the source windows least recently active first, the active one
// last.
void CommandHandlersTest::closingAsksTheActiveSourceWindowLast()
{
    Fixture f;
    QVERIFY(f.create());
    TSourceForm* a = f.open(QStringLiteral("a.wav"), 800);
    TSourceForm* b = f.open(QStringLiteral("b.wav"), 800);
    TSourceForm* c = f.open(QStringLiteral("c.wav"), 800);
    QVERIFY(a && b && c);
    f.form->MdiArea()->setActiveSubWindow(b);
    QCoreApplication::processEvents();
    QCOMPARE(f.form->MdiArea()->activeChild(), b);
    QStringList captions;
    for (TSourceForm* w : {a, b, c}) {
        w->SetModifiedCount(1);
        captions << w->windowTitle();
    }
    for (int i = 0; i < 3; ++i)
        f.boxes.answer(plat::mrNo);
    QVERIFY(f.form->close());
    QStringList asked;
    for (const plat::MessageRequest& r : f.boxes.asked) {
        QCOMPARE(r.text, LngText("SaveModification"));
        asked << QString::fromStdString(r.caption);
    }
    // History, most recent first: b, c, a.
    QCOMPARE(asked, (QStringList{captions[0], captions[2], captions[1]}));
    QCOMPARE(f.boxes.unscripted, 0);
}

QTEST_MAIN(CommandHandlersTest)
#include "command_handlers_test.moc"
