// The cursor keys reach the end of a recording, the position after its last sample: after Show
// all and zoomed in at the end, at several rates and plot widths, every key that moves the cursor
// or a selection's end towards the end gets there, and the status bar then reads the exact time.
// A selection to the end, deleted and saved, leaves nothing of the end behind; the spectrum
// window's time axis reaches the end of its output the same way.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "editor/source_form.h"
#include "editor/sp_graph.h"
#include "editor/spectrum_form.h"
#include "engine/file_speech_edit.h"
#include "platform/mdi.h"
#include "platform/status_panels.h"
#include "shell/main_form.h"
#include "shell/source_window.h"

#include <QtTest>

#include <cmath>
#include <vector>

using namespace vx;
using namespace vxtest;

namespace {

using Q = QKeyCombination;
constexpr auto C = Qt::ControlModifier;
constexpr auto S = Qt::ShiftModifier;
constexpr auto A = Qt::AltModifier;

struct Fixture : MainFormFixture {
    Fixture()
    {
        form->SourceWindowFactory = MakeSourceWindow;
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
    }
    // A recording of `frames` samples at `rate`, opened; its window.
    TSourceForm* open(const QString& name, int frames, std::uint32_t rate)
    {
        const QString path = recordPath(name);
        WriteWave(path, Ramp(frames), rate);
        form->OpenFileDirect(path);
        QCoreApplication::processEvents();
        return dynamic_cast<TSourceForm*>(form->MdiArea()->activeChild());
    }
    void press(Q key) { QTest::keyClick(form.get(), key.key(), key.keyboardModifiers()); }
};

int PlotWidth(const tSpGraph& g) { return g.PlotRight - g.PlotLeft; }

// Resizes the window until its plot has exactly `columns` columns.
bool SetColumns(TChildForm* w, int columns)
{
    if (w->isMaximized()) {
        w->showNormal();
        QCoreApplication::processEvents();
    }
    const int width = columns - 1; // the columns are PlotLeft - 1 .. PlotRight - 1
    for (int i = 0; i < 6 && PlotWidth(*w->Graph) != width; ++i) {
        w->resize(w->width() + width - PlotWidth(*w->Graph), w->height());
        QCoreApplication::processEvents();
    }
    return PlotWidth(*w->Graph) == width;
}

QByteArray KeyText(Q key) { return QKeySequence(key).toString().toUtf8(); }

// One way to the end: `before` pressed once each takes the cursor to where the road starts, then
// `key` is pressed once, or again and again until nothing changes any more. An extending key
// selects from that start to the end; a plain one leaves the cursor at the end.
struct Road {
    std::vector<Q> before;
    Q key;
    bool repeat;
    bool extend;
};

const Road kRoads[] = {
    {{}, Q(C, Qt::Key_End), false, false},
    {{}, Q(C, Qt::Key_PageDown), false, false},
    {{}, Q(Qt::Key_PageDown), true, false},
    {{}, Q(Qt::Key_Right), true, false},
    {{}, Q(C | S, Qt::Key_End), false, true},
    {{}, Q(C | S, Qt::Key_PageDown), false, true},
    {{}, Q(S, Qt::Key_PageDown), true, true},
    {{}, Q(S, Qt::Key_Right), true, true},
    {{Q(C, Qt::Key_End), Q(A, Qt::Key_Left), Q(A, Qt::Key_Left)}, Q(A | S, Qt::Key_Right), true, true},
    {{Q(C, Qt::Key_End), Q(A, Qt::Key_Left)}, Q(A, Qt::Key_Right), true, false},
};

// Where each case starts from, after Show all: the whole recording in view with the cursor at its
// start, or a quarter of it in view, scrolled to the end, with the cursor at the view's start.
struct ViewState {
    const char* name;
    std::vector<Q> keys;
};

const ViewState kStates[] = {
    {"after Show all", {Q(C | S, Qt::Key_A), Q(C, Qt::Key_Home)}},
    {"zoomed in at the end",
     {Q(C | S, Qt::Key_A), Q(C, Qt::Key_Right), Q(C, Qt::Key_Right), Q(C, Qt::Key_End), Q(C, Qt::Key_PageUp)}},
};

struct Sel {
    SampleIndex start, length;
    bool operator==(const Sel&) const = default;
};

Sel SelectionOf(const tSpGraph& g) { return {g.SelStart(), g.SelLength()}; }

QByteArray SelText(const tSpGraph& g)
{
    return QStringLiteral("selection %1 + %2 of %3; view %4 + %5 at %6 a column")
        .arg(g.SelStart())
        .arg(g.SelLength())
        .arg(g.FrameCount())
        .arg(g.FirstVisible)
        .arg(g.VisibleCount)
        .arg(g.SamplesPerPixel)
        .toUtf8();
}

// Drives every road from every state on the active window; false (with the failure recorded)
// at the first road that stops short.
bool RoadsReachTheEnd(Fixture& f, TChildForm& w, double rate, bool checkReadOut)
{
    tSpGraph& g = *w.Graph;
    const SampleIndex N = g.FrameCount();
    for (const ViewState& state : kStates) {
        for (const Road& road : kRoads) {
            for (Q key : state.keys)
                f.press(key);
            if (std::string_view(state.name) == "zoomed in at the end" && g.VisibleCount >= N) {
                QTest::qFail("the zoomed view shows everything", __FILE__, __LINE__);
                return false;
            }
            for (Q key : road.before)
                f.press(key);
            QByteArray row = state.name + QByteArray(", ");
            for (Q key : road.before)
                row += KeyText(key) + ", ";
            row += KeyText(road.key) + (road.repeat ? " repeated" : "") + ": ";
            const SampleIndex from = g.CursorAtStart ? g.SelStart() : g.SelStart() + g.SelLength();
            f.press(road.key);
            for (int i = 0; road.repeat && i < 400; ++i) {
                const Sel before = SelectionOf(g);
                f.press(road.key);
                if (SelectionOf(g) == before)
                    break;
            }
            const Sel want = road.extend ? Sel{from, N - from} : Sel{N, 0};
            if (!QTest::qVerify(SelectionOf(g) == want, "selection", (row + SelText(g)).constData(), __FILE__,
                                __LINE__))
                return false;
            if (!checkReadOut)
                continue;
            // The read-out: the cursor's time to four decimals, a selection's ends to two.
            const QString text = w.StatusBar->panelText(0);
            const QString readOut = road.extend ? QString::asprintf("%.2f..%.2f ", from / rate, N / rate)
                                                : QString::asprintf("%.4f ", N / rate);
            if (!QTest::qVerify(text.startsWith(readOut), "read-out", (row + text.toUtf8()).constData(), __FILE__,
                                __LINE__))
                return false;
        }
    }
    return true;
}

} // namespace

class EndOfDataTest : public QObject {
    Q_OBJECT
private slots:
    void cursorKeysReachTheEndOfTheRecording_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("columns");
        const struct {
            int rate;
            double seconds;
        } recordings[] = {{8000, 2}, {16000, 3}, {44100, 2}};
        for (const auto& r : recordings)
            // 1000 columns take 16000 and 48000 samples evenly: the view ends at the last one.
            for (int columns : {333, 940, 1000, 1547})
                QTest::addRow("%d Hz, %.0f s, %d columns", r.rate, r.seconds, columns)
                    << r.rate << r.seconds << columns;
    }
    void cursorKeysReachTheEndOfTheRecording()
    {
        QFETCH(int, rate);
        QFETCH(double, seconds);
        QFETCH(int, columns);
        Fixture f;
        QVERIFY(f.create());
        f.form->resize(1900, 900);
        TSourceForm* w = f.open(QStringLiteral("a.wav"), int(std::lround(rate * seconds)), std::uint32_t(rate));
        QVERIFY(w);
        QVERIFY(SetColumns(w, columns));
        QCOMPARE(w->Graph->FrameCount(), SampleIndex(std::lround(rate * seconds)));
        RoadsReachTheEnd(f, *w, rate, true);
    }

    // The cursor at 3.00 s of a 4 s recording, Ctrl+Shift+End, Del, Ctrl+S: the file keeps
    // exactly its first three seconds.
    void deletingToTheEndLeavesNothingAfterTheCursor()
    {
        Fixture f;
        QVERIFY(f.create());
        const int rate = 16000;
        TSourceForm* w = f.open(QStringLiteral("cut.wav"), 4 * rate, rate);
        QVERIFY(w);
        const QString path = f.recordPath(QStringLiteral("cut.wav"));
        const QByteArray before = FileBytes(path);
        tSpGraph& g = *w->Graph;
        g.CursorAtStart = true;
        g.MoveCursor(3 * rate - g.SelStart(), false, true);
        QCOMPARE(w->Document->SelStart, SampleIndex(3 * rate));
        f.press(Q(C | S, Qt::Key_End));
        QCOMPARE(w->Document->SelLength, SampleIndex(rate));
        f.press(Q(Qt::Key_Delete));
        QCOMPARE(w->Document->FrameCount, SampleIndex(3 * rate));
        f.press(Q(C, Qt::Key_S));
        QTRY_VERIFY_WITH_TIMEOUT(!f.form->CommandEnabled("ActFileSave"), 60000);
        w->close();
        QCoreApplication::processEvents();
        const QByteArray after = FileBytes(path);
        QCOMPARE(after.size(), 44 + 3 * rate * 2);
        QCOMPARE(after.mid(44), before.mid(44, 3 * rate * 2));
    }

    // The spectrum window's time axis counts the samples of its output; its keys reach the end.
    void cursorKeysReachTheEndOfTheSpectrumWindow_data()
    {
        QTest::addColumn<int>("columns");
        QTest::newRow("700 columns") << 700;
        QTest::newRow("1000 columns") << 1000;
    }
    void cursorKeysReachTheEndOfTheSpectrumWindow()
    {
        QFETCH(int, columns);
        Fixture f;
        QVERIFY(f.create());
        f.form->resize(1900, 900);
        TSourceForm* source = f.open(QStringLiteral("s.wav"), 3 * 8000, 8000);
        QVERIFY(source);
        f.press(Q(C, Qt::Key_A));
        f.press(Q(Qt::Key_Return));
        QCoreApplication::processEvents();
        auto* spectrum = dynamic_cast<vx::TSpectrumForm*>(f.form->MdiArea()->activeChild());
        QVERIFY(spectrum);
        QVERIFY(SetColumns(spectrum, columns));
        RoadsReachTheEnd(f, *spectrum, 8000, false);
    }
};

QTEST_MAIN(EndOfDataTest)
#include "end_of_data_test.moc"
