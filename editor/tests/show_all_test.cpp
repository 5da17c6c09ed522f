// Show all on real source and spectrum windows over generated recordings: the view begins at the
// first sample and reaches past the last one, whatever the rate, length and window width, and it
// stays so when the window is resized. In that view the mouse reaches the end of the data.

#include "editor/source_form.h"
#include "editor/source_graph.h"
#include "editor/spectrum_form.h"
#include "editor/tests/area_windows.h"
#include "editor/tests/spectrum_window_fixture.h"
#include "engine/file_speech_edit.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/wave_fixture.h"
#include "platform/dialogs.h"

#include <QtTest>

#include <memory>
#include <optional>

using namespace vx;

namespace {

// What the user sees of the view: its first sample, the sample after it, and where the axis ends.
QString viewText(const tSpGraph& g)
{
    return QStringLiteral("view %1 + %2 (S %3, %4 columns) of %5 samples; axis to %6 s")
        .arg(g.FirstVisible)
        .arg(g.VisibleCount)
        .arg(g.SamplesPerPixel)
        .arg(g.Columns())
        .arg(g.FrameCount())
        .arg(g.XAxis().Max());
}

// The whole document is in view: from the first sample to the last, the last in a plot column.
bool showsAll(const tSpGraph& g)
{
    const SampleIndex last = g.FrameCount() - 1;
    return g.FirstVisible == g.MinSample && g.FirstVisible + g.VisibleCount > last &&
           (last - g.FirstVisible) / g.SamplesPerPixel < g.Columns() &&
           g.XAxis().Max() * g.SampleRate >= double(g.FrameCount()) && g.XAxis().Min() * g.SampleRate <= g.MinSample;
}

// The point of the graph at device column x and row y, in the widget pixels that events carry.
QPoint widgetPoint(const tSpGraph& g, int x, int y) { return g.toLogical({x, y, x + 1, y + 1}).topLeft(); }

QString selectionText(const tSpGraph& g)
{
    return QStringLiteral("selection %1 + %2 of %3 samples; ")
               .arg(g.SelStart())
               .arg(g.SelLength())
               .arg(g.FrameCount()) +
           viewText(g);
}

// A press right of the last plot column and a drag back past the left edge select every sample;
// a drag from the plot's left to past its right edge selects up to the end of the data; a click
// right of the plot puts the cursor after the last sample.
void dragsReachTheEnd(tSpGraph& g)
{
    const int y = g.PlotTop + 10;
    const QPoint pastRight = widgetPoint(g, g.PlotRight + 1, y), pastLeft(-40, pastRight.y());
    const QPoint outsideRight(g.width() + 40, pastRight.y());

    QTest::mousePress(&g, Qt::LeftButton, {}, pastRight);
    QVERIFY2(g.SelStart() == g.FrameCount() && g.SelLength() == 0, qPrintable(selectionText(g)));
    QTest::mouseMove(&g, QPoint(g.width() / 2, pastRight.y()));
    QTest::mouseMove(&g, pastLeft);
    QTest::mouseRelease(&g, Qt::LeftButton, {}, pastLeft);
    QVERIFY2(g.SelStart() == 0 && g.SelLength() == g.FrameCount(), qPrintable(selectionText(g)));

    QTest::mousePress(&g, Qt::LeftButton, {}, widgetPoint(g, g.PlotLeft, y));
    const SampleIndex start = g.SelStart();
    QVERIFY2(start < g.SamplesPerPixel * 2, qPrintable(selectionText(g)));
    QTest::mouseMove(&g, QPoint(g.width() / 2, pastRight.y()));
    QTest::mouseMove(&g, outsideRight);
    QTest::mouseRelease(&g, Qt::LeftButton, {}, outsideRight);
    QVERIFY2(g.SelStart() == start && g.SelStart() + g.SelLength() == g.FrameCount(), qPrintable(selectionText(g)));

    QTest::mouseClick(&g, Qt::LeftButton, {}, pastRight);
    QVERIFY2(g.SelStart() == g.FrameCount() && g.SelLength() == 0, qPrintable(selectionText(g)));
}

} // namespace

class ShowAllTest : public QObject, private vxtest::AreaWindows {
    Q_OBJECT

    int files = 0;

    TSourceForm* open(std::uint32_t rate, double seconds)
    {
        const std::string path = dir->file("wave" + std::to_string(++files) + ".wav");
        const int count = int(std::lround(rate * seconds));
        vxtest::WriteFile(path, vxtest::WaveBytes(vxtest::Mono16Format(rate), vxtest::TwoToneVoice(count, rate, true)));
        auto* doc = new tFileSpeechEdit(path);
        doc->StartScan(0, doc->DataSize, false);
        auto* form = new TSourceForm(doc);
        area->addChild(form);
        return form;
    }

    // Resizes the window so that its graph gets about `columns` plot columns.
    static void setColumns(TChildForm* form, int columns)
    {
        QWidget* frame = form->parentWidget() ? form->parentWidget() : form;
        frame->resize(frame->width() + columns - form->Graph->Columns(), frame->height());
        QVERIFY(QTest::qWaitFor([&] { return std::abs(form->Graph->Columns() - columns) <= 2; }, 30000));
    }

private slots:
    void init() { QVERIFY(openArea(1800, 700)); }
    void cleanup() { closeArea(); }

    void showAllInTheWaveformWindowReachesTheLastSample_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("seconds");
        for (int rate : {8000, 16000, 44100})
            for (double seconds : {2.0, 3.7, 10.0})
                QTest::addRow("%d Hz, %.1f s", rate, seconds) << rate << seconds;
    }
    void showAllInTheWaveformWindowReachesTheLastSample()
    {
        QFETCH(int, rate);
        QFETCH(double, seconds);
        TSourceForm* form = open(std::uint32_t(rate), seconds);
        tSpGraph& g = *form->Graph;
        for (int columns : {333, 940, 1547}) {
            setColumns(form, columns);
            // Elsewhere first, so that Show all has something to do.
            g.SetXRange(g.FrameCount() / 3, g.FrameCount() / 4);
            g.Repaint();
            form->ZoomAllXY();
            QVERIFY2(showsAll(g), qPrintable(viewText(g)));
            // Fewer than one sample per column past the end: no coarser than needed.
            QVERIFY2(g.VisibleCount - g.FrameCount() < g.Columns(), qPrintable(viewText(g)));
            // A resize keeps the whole document in view.
            setColumns(form, columns + 101);
            QVERIFY2(showsAll(g), qPrintable(viewText(g)));
        }
    }

    // 2 s at 8 kHz over 940 columns: 17.02 samples a column, which rounded down ends the view
    // 20 samples early.
    void theOpeningViewAndShowAllAgreeOnTheWholeFile()
    {
        TSourceForm* form = open(8000, 2);
        tSpGraph& g = *form->Graph;
        setColumns(form, 940);
        QVERIFY2(showsAll(g), qPrintable(viewText(g)));
        form->ZoomAll();
        g.Repaint();
        QVERIFY2(showsAll(g), qPrintable(viewText(g)));
        QVERIFY(g.XAxis().Max() >= 2.0);
        // A zoom in keeps whole samples per column inside the file.
        ZoomIn(g);
        QVERIFY(g.FirstVisible + g.VisibleCount <= g.FrameCount());
        QVERIFY(g.VisibleCount < g.FrameCount());
    }

    void theMouseReachesTheEndOfTheWaveform_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("seconds");
        for (int rate : {8000, 16000, 44100})
            for (double seconds : {2.0, 3.0})
                QTest::addRow("%d Hz, %.0f s", rate, seconds) << rate << seconds;
    }
    void theMouseReachesTheEndOfTheWaveform()
    {
        QFETCH(int, rate);
        QFETCH(double, seconds);
        TSourceForm* form = open(std::uint32_t(rate), seconds);
        tSpGraph& g = *form->Graph;
        for (int columns : {333, 940, 1000, 1547}) {
            setColumns(form, columns);
            form->ZoomAllXY();
            dragsReachTheEnd(g);
            if (QTest::currentTestFailed())
                return qWarning("at %d columns", g.Columns());
            // A quarter in view, scrolled right as far as it goes: it keeps to whole columns and
            // may end a few samples short of the data, but past its right edge is still the end.
            const SampleIndex N = g.FrameCount();
            g.SetXRange(N - N / 4, N / 4);
            g.SetXRange(N, g.VisibleCount);
            g.Repaint();
            QVERIFY2(g.VisibleCount < N && g.FirstVisible + g.VisibleCount + g.SamplesPerPixel > N,
                     qPrintable(viewText(g)));
            const int y = g.PlotTop + 10;
            const QPoint middle = widgetPoint(g, (g.PlotLeft + g.PlotRight) / 2, y);
            const QPoint outsideRight(g.width() + 40, middle.y());
            QTest::mousePress(&g, Qt::LeftButton, {}, middle);
            const SampleIndex start = g.SelStart();
            QTest::mouseMove(&g, outsideRight);
            QTest::mouseRelease(&g, Qt::LeftButton, {}, outsideRight);
            QVERIFY2(g.SelStart() == start && g.SelStart() + g.SelLength() == N, qPrintable(selectionText(g)));
            QTest::mouseClick(&g, Qt::LeftButton, {}, widgetPoint(g, g.PlotRight + 1, y));
            QVERIFY2(g.SelStart() == N && g.SelLength() == 0, qPrintable(selectionText(g)));
        }
    }

    void showAllInTheSpectrumWindowReachesTheEnd_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("columns");
        QTest::newRow("3 s in 700 columns") << 3.0 << 700;
        QTest::newRow("3 s in 970 columns") << 3.0 << 970;
        QTest::newRow("2 s in 1547 columns") << 2.0 << 1547;
    }
    void showAllInTheSpectrumWindowReachesTheEnd()
    {
        QFETCH(double, seconds);
        QFETCH(int, columns);
        TSourceForm* source = open(8000, seconds);
        source->Document->SelStart = 0;
        source->Document->SetSelLength(source->Document->FrameCount);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpGraph& g = *form->Graph;
        setColumns(form, columns);
        g.SetXRange(g.FrameCount() / 3, g.FrameCount() / 4);
        g.Repaint();
        form->ZoomAllXY();
        QVERIFY2(showsAll(g), qPrintable(viewText(g)));
        QVERIFY2(g.XAxis().Max() >= seconds - 1e-9, qPrintable(viewText(g)));
        // The spectrum window's time axis is the same: the mouse reaches the end of its output.
        dragsReachTheEnd(g);
    }
};

QTEST_MAIN(ShowAllTest)
#include "show_all_test.moc"
