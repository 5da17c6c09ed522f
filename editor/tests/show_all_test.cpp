// Show all on real source and spectrum windows over generated recordings: the view begins at the
// first sample and reaches past the last one, whatever the rate, length and window width, and it
// stays so when the window is resized.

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
    }
};

QTEST_MAIN(ShowAllTest)
#include "show_all_test.moc"
