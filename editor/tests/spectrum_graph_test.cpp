// The spectrum graph in a bare spectrum window over a generated recording: the view-mode state,
// the column sources on hand-set spectra and models, and the pixels of the flat views read back
// from the back surface.

#include "editor/pixel_kit.h"
#include "editor/spectrum_graph.h"
#include "editor/tests/spectrum_graph_window.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_scales.h"
#include "engine/tests/wave_fixture.h"
#include "engine/tests/worker_wait.h"
#include "platform/line_dda.h"
#include "platform/wait_window.h"

#include <QtTest>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

using namespace vx;
using namespace vx::test;

namespace {

constexpr std::uint32_t kRate = 16000; // MaxFreq 8 kHz, 513 bins, hop 128

// Searches all 256 palette entries in order and returns the first match, so a colour listed twice
// maps to its lowest index. It returns 0xFFFFFFFF when the colour is in no entry; casting that to
// int, as the cell test does, gives -1.
std::uint32_t paletteIndexOf(std::uint32_t device)
{
    for (std::uint32_t i = 0; i < 256; ++i)
        if (SurfacePalette[i] == device)
            return i;
    return 0xFFFFFFFF;
}

// A wait window that cannot be opened.
class FailingWaitWindows : public plat::WaitWindowFactory {
public:
    // Throws instead of returning a window, so an analysis that asks for its wait window fails.
    // The paint test expects this to show up as exactly one entry in the window's errors.
    std::unique_ptr<plat::WaitWindow> create(const plat::WaitWindowSpec&) override
    {
        throw std::runtime_error("no room for the wait window");
    }
};

} // namespace

// Holds one spectrum window at a time over a plain main window. g and doc are raw pointers into
// w's window, so they are valid only until the next open or cleanupTestCase replaces or frees it.
// mainLink joins main to the engine for the whole run, and each test starts by calling open.
class SpectrumGraphTest : public QObject {
    Q_OBJECT

    PlainMainWindow main;
    // Optional so that it can be built in initTestCase from &main and torn down in cleanupTestCase
    // after the window that uses it.
    std::optional<ScopedMainWindow> mainLink;
    vxtest::TempDir dir;
    std::unique_ptr<SpectrumGraphWindow> w;
    tSpectrumGraph* g = nullptr;
    tSpectrumSpeechEdit* doc = nullptr;

    // Writes a generated tone of seconds * rate samples into the temp directory and wraps it in a
    // new window. It makes that window main's only child and its active one, waits until it is
    // exposed, and then fixes the plot size. The column check counts both edges, so PlotLeft 10
    // and PlotRight 309 give 300 columns.
    void open(std::uint32_t rate = kRate, double seconds = 1.0, int columns = 300, int rows = 200)
    {
        // Frees the old window first: assigning make_unique's result alone would build the new
        // window while the old one still exists, and only then destroy the old one.
        w.reset();
        w = std::make_unique<SpectrumGraphWindow>(dir.file("tone.wav"), rate,
                                                  ToneSamples(std::size_t(seconds * rate), rate, 1000), 500, 360);
        main.Children = {w.get()};
        main.Active = w.get();
        g = w->graph;
        doc = w->document.get();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->SetPlotSize(columns, rows);
        QCOMPARE(g->PlotRight - g->PlotLeft + 1, columns);
        // Switches the rotation, torsion and standpoint commands off, so later checks see only
        // what the graph itself turns on or off.
        for (const char* b : {"ButRotate", "ButTorsion", "ButStandpointAT", "ButStandpointFT", "ButStandpointAF",
                              "ButStandpointIZO", "ButStandpointDIM", "ButStandpointTRI"})
            main.SetCommandEnabled(b, false);
    }

    // Every stored spectrum value from a function of frame and bin; the display spectra count as
    // up to date, so the paint draws them as they are.
    template <class F> void setSpectra(F f)
    {
        // Writes each bin of each analysis frame through its row view. The function receives the
        // frame index and the bin index, and its result is stored as a float.
        for (int i = 0; i < doc->AnalysisFrames; ++i) {
            auto row = doc->SpectrumRow(i);
            for (int b = 0; b < doc->NumBins; ++b)
                row[std::size_t(b)] = float(f(i, b));
        }
        // Both flags are needed: with SpectraValid at 0 the next paint runs the analysis first, as
        // the paint test shows, and that would overwrite the hand-set values.
        doc->SpectraValid = 1;
        doc->OutputValid = 1;
    }

    // Asks for a full redraw rather than the incremental path. The scroll test uses this as the
    // reference image.
    void redraw()
    {
        g->RedrawKind = rkAll;
        g->Repaint();
    }

    // Gives the palette index of a back-surface pixel, or 0xFFFFFFFF for a colour outside the
    // palette.
    std::uint32_t indexAt(int x, int y) { return paletteIndexOf(g->backSurface()->pixel(x, y)); }

private slots:
    // The main-window link is made once and shared by every test.
    void initTestCase() { mainLink.emplace(&main); }
    // Frees the window before the link it was created under.
    void cleanupTestCase()
    {
        w.reset();
        mainLink.reset();
    }
    // Drops main's pointers after each test. The window itself stays alive in w until the next
    // open frees it.
    void cleanup()
    {
        main.Children.clear();
        main.Active = nullptr;
    }

    // ---- view modes ------------------------------------------------------------------------

    void newGraphShowsTheSpectrogramInKHzAndDB()
    {
        // Checks the defaults: a 0..8 kHz axis at 16000 Hz, and an edit width of 16 hops, which at
        // a hop of 128 is 2048 samples.
        open();
        QCOMPARE(int(g->Content), int(vmSpectrogram));
        QCOMPARE(int(g->Plane), int(vmTimeFreq));
        QCOMPARE(int(g->AmplScale), int(vmAmplDB));
        QCOMPARE(int(g->FreqScale), int(vmFreqKHz));
        QCOMPARE(g->YAxis().Min(), 0.0);
        QCOMPARE(g->YAxis().Max(), 8.0);
        QCOMPARE(g->YLimitMax, 8.0);
        QCOMPARE(g->FreqMax, 8.0);
        QCOMPARE(g->AmplMaxDB, 96.329466);
        QCOMPARE(QString::fromStdString(g->YAxis().Title()), QString("SpectrumGrYLabelKHz"));
        QCOMPARE(QString::fromStdString(g->XAxis().Title()), QString("SourceGrXLabel"));
        QCOMPARE(g->EditWidth, 16 * doc->Hop);
        QVERIFY(!g->Is3D);
        QVERIFY(g->ContourKnots.size() >= 1);
    }

    // Runs one sequence of view-mode codes and y ranges, and checks the whole state after each
    // step. From the table, the content codes run 1 pitch, 2 gain, 3 spectrogram, 4 noise and 5
    // harmonic. The planes are 11 time-frequency, 12 time-amplitude and 13 3D. The amplitude
    // scales are 6 linear, 7 dB and 8 sone, and the frequency scales are 9 kHz and 10 Bark.
    void viewModeSequences()
    {
        open();
        struct Step {
            int code; // -1: SetYRange(lo, hi) instead
            double lo, hi; // expected y range (or the range to set)
            int content, plane, ampl, freq;
            double limMin, limMax;
            const char* title;
            bool is3D;
        };
        // The top of the frequency limit once the Bark scale is chosen.
        const double bark8 = KHzToBark(8.0);
        // Each content and scale keeps its own range. The pitch range 0.5..1.5 set at step 2 comes
        // back at step 5. The 1..3 kHz range carries over to the noise part and shows in Bark at
        // step 7. The 20..60 dB range shows on the linear scale as 10^(dB/20)/65535, that is
        // 10/65535..1000/65535. Going from gain to the harmonic part stays on the 3D plane.
        const Step steps[] = {
            {vmPitchScale, 0.1, 2.0, 1, 11, 7, 9, 0.1, 10, "", false},
            {-1, 0.5, 1.5, 1, 11, 7, 9, 0.1, 10, "", false},
            {vmSpectrogram, 0, 8, 3, 11, 7, 9, 0, 8, "SpectrumGrYLabelKHz", false},
            {-1, 1, 3, 3, 11, 7, 9, 0, 8, "SpectrumGrYLabelKHz", false},
            {vmPitchScale, 0.5, 1.5, 1, 11, 7, 9, 0.1, 10, "", false},
            {vmNoisePart, 1, 3, 4, 11, 7, 9, 0, 8, "SpectrumGrYLabelKHz", false},
            {vmFreqBark, KHzToBark(1), KHzToBark(3), 4, 11, 7, 10, 0, bark8, "SpectrumGrYLabelBark", false},
            {vmFreqKHz, 1, 3, 4, 11, 7, 9, 0, 8, "SpectrumGrYLabelKHz", false},
            {vmTimeAmpl, 0, 96.329466, 4, 12, 7, 9, 0, 96.329466, "SpectrumGrYLabelDB", false},
            {vmAmplLinear, 0, 1, 4, 12, 6, 9, 0, 1, "SpectrumGrYLabelLin", false},
            {vmAmplSone, 0, 49.623328411, 4, 12, 8, 9, 0, 49.623328411, "SpectrumGrYLabelSone", false},
            {vmAmplDB, 0, 96.329466, 4, 12, 7, 9, 0, 96.329466, "SpectrumGrYLabelDB", false},
            {-1, 20, 60, 4, 12, 7, 9, 0, 96.329466, "SpectrumGrYLabelDB", false},
            {vmAmplLinear, std::pow(10.0, 1.0) / 65535, std::pow(10.0, 3.0) / 65535, 4, 12, 6, 9, 0, 1,
             "SpectrumGrYLabelLin", false},
            {vm3D, std::pow(10.0, 1.0) / 65535, std::pow(10.0, 3.0) / 65535, 4, 13, 6, 9, 0, 1, "SpectrumGrYLabelLin",
             true},
            {vmGainScale, 0.1, 2.0, 2, 13, 6, 9, 0.1, 10, "", false},
            {vmHarmonicPart, std::pow(10.0, 1.0) / 65535, std::pow(10.0, 3.0) / 65535, 5, 13, 6, 9, 0, 1,
             "SpectrumGrYLabelLin", true},
            {vmTimeFreq, 1, 3, 5, 11, 6, 9, 0, 8, "SpectrumGrYLabelKHz", false},
            {vmSpectrogram, 1, 3, 3, 11, 6, 9, 0, 8, "SpectrumGrYLabelKHz", false},
        };
        int i = 0;
        for (const Step& s : steps) {
            // The step index becomes the failure message, so a failing step can be found in the
            // table.
            const QByteArray at = QByteArray::number(i++);
            if (s.code < 0) {
                // A range step is followed by SetPlotting(true), while a view-mode step must leave
                // Plotting() true by itself. The check after the branch covers both kinds of step.
                g->SetYRange(s.lo, s.hi);
                g->SetPlotting(true);
            } else {
                g->SetViewMode(std::uint8_t(s.code));
            }
            QVERIFY2(g->Plotting(), at);
            QVERIFY2(int(g->Content) == s.content, at);
            QVERIFY2(int(g->Plane) == s.plane, at);
            QVERIFY2(int(g->AmplScale) == s.ampl, at);
            QVERIFY2(int(g->FreqScale) == s.freq, at);
            // The tolerance grows with the top of the range, so dB ranges near 96 get the same
            // relative bound as kHz ranges.
            QVERIFY2(std::abs(g->YAxis().Min() - s.lo) < 1e-7 * std::max(1.0, s.hi), at);
            QVERIFY2(std::abs(g->YAxis().Max() - s.hi) < 1e-7 * std::max(1.0, s.hi), at);
            QVERIFY2(std::abs(g->YLimitMin - s.limMin) < 1e-12, at);
            QVERIFY2(std::abs(g->YLimitMax - s.limMax) < 1e-9, at);
            QVERIFY2(g->YAxis().Title() == s.title, at);
            QVERIFY2(g->Is3D == s.is3D, at);
            // The commands follow the content.
            QVERIFY2(main.CommandEnabled("ActView3D") == (s.content > 2), at);
            QVERIFY2(main.CommandEnabled("ActResetSpline") == (s.content <= 2), at);
            QVERIFY2(main.CommandEnabled("ButStandpointAT") == s.is3D, at);
            if (s.content <= 2)
                QVERIFY2(g->Contour != nullptr && int(g->ContourVertices.size()) == g->Contour->ValueCount, at);
        }
        // The kept ranges are stored in kHz and dB whatever the scale.
        QCOMPARE(g->FreqMin, 1.0);
        QCOMPARE(g->FreqMax, 3.0);
        QVERIFY(std::abs(g->AmplMinDB - 20) < 1e-9);
        QVERIFY(std::abs(g->AmplMaxDB - 60) < 1e-9);
    }

    // Switches from the 3D plane to time-amplitude with rotation and torsion checked. It checks
    // that both are unchecked, that the buttons are off, that the plot height is recomputed from
    // its edges and that the status is updated once.
    void leavingThe3DPlaneReleasesItsButtons()
    {
        open();
        g->SetViewMode(vm3D);
        QVERIFY(main.CommandEnabled("ButRotate"));
        main.SetCommandChecked("ButRotate", true);
        main.SetCommandChecked("ButTorsion", true);
        // (2 << 8) | 5 is 517. The status tag expected after leaving 3D is 2, which equals 517 >>
        // 8.
        w->statusTag = (2 << 8) | 5;
        const int updates = w->statusUpdates;
        g->SetViewMode(vmTimeAmpl);
        QVERIFY(!main.CommandEnabled("ButRotate"));
        QVERIFY(!main.CommandChecked("ButRotate"));
        QVERIFY(!main.CommandChecked("ButTorsion"));
        QVERIFY(!main.CommandEnabled("ButStandpointTRI"));
        QCOMPARE(w->statusTag, 2);
        QCOMPARE(w->statusUpdates, updates + 1);
        QCOMPARE(g->PlotHeight, g->PlotBottom - g->PlotTop);
    }

    // On the 0..8 kHz axis, a top of 7.95 lies within 1 % of 8 (0.08), so it moves up to 8. The
    // width of 5.95 is kept, so the bottom becomes 2.05.
    void yRangeSnapsToTheTopAndKeepsAnUnchangedRange()
    {
        open();
        g->SetYRange(2, 7.95);
        g->SetPlotting(true);
        QCOMPARE(g->YAxis().Max(), 8.0);
        QVERIFY(std::abs(g->YAxis().Min() - 2.05) < 1e-9);
        const double scale = g->YScale;
        // Writes FreqMin directly so the test can see whether SetYRange with the axis's current
        // range stores anything back. Neither FreqMin nor YScale may change.
        g->FreqMin = 5; // an unchanged range stores nothing back
        g->SetYRange(g->YAxis().Min(), g->YAxis().Max());
        QVERIFY(g->Plotting());
        QCOMPARE(g->FreqMin, 5.0);
        QCOMPARE(g->YScale, scale);
    }

    // Each case selects a frequency scale, sets a range and checks the range stored in kHz
    // together with a data redraw.
    void freqRangeIsWidenedSnappedAndFloored()
    {
        open();
        struct Case {
            int scale;
            double min, max, wantMin, wantMax;
        } cases[] = {
            {vmFreqKHz, 4, 4.001, 4.0005 - 8.0 / 2048, 4.0005 + 8.0 / 2048}, // under a 1024th of the top
            {vmFreqKHz, 2, 7.95, 2.05, 8}, // within 1 % of MaxFreq
            {vmFreqKHz, 0.00005, 3, 0, 3}, // bottom under 0.0001
            {vmFreqKHz, -1, 1, 0, 2}, // pushed inside
            {vmFreqKHz, 0, 0.001, 0, 8.0 / 1024},
            {vmFreqBark, 5, 10, BarkToKHz(5), BarkToKHz(10)},
        };
        for (const Case& c : cases) {
            g->SetViewMode(std::uint8_t(c.scale));
            g->SetFreqRange(c.min, c.max);
            QVERIFY(std::abs(g->FreqMin - c.wantMin) < 1e-9);
            QVERIFY(std::abs(g->FreqMax - c.wantMax) < 1e-9);
            QCOMPARE(int(g->RedrawKind), int(rkData));
            // Row 0's bin is FreqMin * 512 / 8, i.e. 64 bins per kHz: a FreqMin of 2.05 gives bin
            // 131.2, computed in float as the graph stores it.
            QCOMPARE(double(g->RowBins.front()), 0.0 + float(g->FreqMin * 512 / 8));
            g->SetPlotting(true);
        }
    }

    // ---- rows and column sources ---------------------------------------------------------------

    void rowCountsFollowContentAndPlane()
    {
        // h is the plot height counting both edges. The spectrogram uses one row every 3 pixels
        // plus 2, spread over bins 0..512. The time-amplitude plane has a fixed 32 rows and the
        // harmonic part one row per pixel.
        open(kRate, 1.0, 300, 200);
        const int h = g->height() - g->Dimensions().TopMargin() - g->Dimensions().BottomMargin() + 1;
        QCOMPARE(int(g->RowCount), h / 3 + 2);
        QCOMPARE(g->RowBins.front(), 0.0f);
        QCOMPARE(g->RowBins.back(), 512.0f);
        g->SetViewMode(vmTimeAmpl);
        QCOMPARE(int(g->RowCount), 32);
        g->SetViewMode(vmHarmonicPart);
        QCOMPARE(int(g->RowCount), h + 1);
        g->SetViewMode(vmAmplSone);
        QCOMPARE(g->RowThreshold.size(), std::size_t(g->RowCount));
        // The sone scale keeps one threshold per row.
        QCOMPARE(g->RowThreshold[0], g->RowThreshold[1]); // row 0 at 0 kHz
        // A plot squeezed below its margins still has two rows and draws nothing.
        g->SetViewMode(vmTimeFreq);
        g->SetViewMode(vmSpectrogram);
        // At 60 pixels high the margins leave no plot, yet the row count stays at its floor of 2.
        // At 8 pixels the paint must still finish and keep at least 2 rows.
        w->resize(w->width(), 60);
        g->UpdateRowCount();
        QVERIFY(g->PlotBottom <= g->PlotTop);
        QCOMPARE(int(g->RowCount), 2);
        redraw();
        w->resize(w->width(), 8);
        redraw();
        QVERIFY(g->RowCount >= 2);
    }

    // SpectrogramColumn fills one value per row for a column that spans the fractional frames
    // A..B.
    void spectrogramColumnTable()
    {
        open();
        // Frame f, bin b holds f * 10 + b (linear scale: the display fraction is the magnitude).
        setSpectra([](int f, int b) { return f * 10 + b; });
        g->SetViewMode(vmAmplLinear); // stays on the time-frequency plane: the scale is kept for it
        struct Case {
            std::vector<float> bins;
            float A, B;
            std::vector<float> want;
        } cases[] = {
            // Two columns between frames 2 and 3: interpolated at A.
            {{4, 4.5, 7}, 2.25f, 2.5f, {24 + 2.5f, 24 + 2.5f, 27 + 2.5f}},
            // Frames 2..4 lie between the columns: the maximum over them.
            {{4, 4.5, 7}, 1.5f, 4.2f, {44, 44, 47}},
            // Rows finer than the bins: interpolation between neighbouring bins.
            {{10, 10.25, 10.5}, 3, 3, {40, 40, 40.25f}},
            // Rows coarser than the bins: the maximum over the band.
            {{0, 20, 40}, 5, 5, {50, 70, 90}},
        };
        for (const Case& c : cases) {
            // Overrides the plot's rows with the case's rows, so the column is computed on exactly
            // these bins.
            g->RowCount = std::uint16_t(c.bins.size());
            g->RowBins = c.bins;
            std::vector<float> v(c.bins.size());
            g->SpectrogramColumn(v.data(), c.A, c.B);
            for (std::size_t r = 0; r < v.size(); ++r)
                QVERIFY2(std::abs(v[r] - c.want[r]) < 1e-4,
                         qPrintable(QString("A=%1 row %2: %3 != %4").arg(c.A).arg(r).arg(v[r]).arg(c.want[r])));
        }
    }

    void noisePartColumnInterpolatesAndTakesTheMaximum()
    {
        open();
        // Content and amplitude scale are set by separate calls: first the noise part, then the
        // linear scale on it.
        g->SetViewMode(vmNoisePart);
        g->SetViewMode(vmAmplLinear);
        // Constant envelopes: frame f at ln((f + 1) / 100); the gain contour at 1.
        for (int f = 0; f < doc->AnalysisFrames; ++f) {
            tBSpline2Func& e = doc->NoiseEnvelopes[std::size_t(f)];
            doc->InitEnvelope(e);
            // Envelopes hold logs, so frame f has magnitude (f + 1) / 100: frame 2 is 0.03 and
            // frame 3 is 0.04.
            std::fill(e.Values.begin(), e.Values.end(), float(std::log((f + 1) / 100.0)));
            e.Update();
        }
        g->RowCount = 3;
        g->RowBins = {0, 100, 200};
        std::vector<float> v(3);
        // No whole frame lies in 2.5..2.75, so the value is interpolated at 2.5, midway between
        // 0.03 and 0.04, which is 0.035 in every row.
        g->NoisePartColumn(v.data(), 2.5f, 2.75f);
        for (float x : v)
            QVERIFY(std::abs(x - 0.035f) < 1e-5);
        // Frames 3..6 lie in 2.5..6, so the maximum is frame 6, whose magnitude is 7 / 100 = 0.07.
        g->NoisePartColumn(v.data(), 2.5f, 6.0f);
        for (float x : v)
            QVERIFY(std::abs(x - 0.07f) < 1e-5);
    }

    void harmonicColumnRowsAndAmplitudes()
    {
        open();
        g->SetViewMode(vmHarmonicPart);
        g->SetViewMode(vmAmplLinear);
        // 20 bins pitch (312.5 Hz), harmonic amplitude 0.1, residues 0.
        for (int f = 0; f <= doc->AnalysisFrames; ++f)
            doc->F0[std::size_t(f)] = 20;
        for (int f = 0; f < doc->AnalysisFrames; ++f) {
            tBSpline2Func& e = doc->HarmEnvelopes[std::size_t(f)];
            doc->InitEnvelope(e);
            std::fill(e.Values.begin(), e.Values.end(), float(std::log(0.1)));
            e.Update();
            std::fill(doc->ResidueRow(f).begin(), doc->ResidueRow(f).end(), 0.0f);
        }
        // The pitch contour is rebuilt from the new F0 values before the row step is computed from
        // it.
        doc->InitContour(doc->PitchScale);
        g->UpdateRowStep();
        // The arrays hold one entry per possible harmonic index, from 0 to MaxHarm.
        std::vector<float> rows(std::size_t(doc->MaxHarm) + 1), vals(rows.size());
        int first = -1, last = -1;
        g->HarmonicPartColumn(rows.data(), vals.data(), 3, 3, first, last);
        // 512 bins over the plot: harmonics 1 .. 25 and one above the top.
        QCOMPARE(first, 0);
        // Harmonic k sits at 20k bins. 512 / 20 = 25.6, so harmonics 1 to 25 fit, and index 25
        // (harmonic 26, at 520 bins) is the one above the top.
        QCOMPARE(last, 25);
        const double binsPerRow = 512.0 / (g->RowCount - 1);
        QVERIFY(std::abs(rows[4] - 100 / binsPerRow) < 1e-3);
        QVERIFY(std::abs(vals[4] - 0.1f) < 1e-5);
        // In Bark the rows are even steps of Bark: harmonic 5 at 100 bins = 1.5625 kHz.
        g->SetViewMode(vmFreqBark);
        g->UpdateRowStep();
        g->HarmonicPartColumn(rows.data(), vals.data(), 3, 3, first, last);
        const double barkPerRow = KHzToBark(8.0) / (g->RowCount - 1);
        QVERIFY(std::abs(rows[4] - KHzToBark(1.5625) / barkPerRow) < 1e-2);
        g->SetViewMode(vmFreqKHz);
        // A range from 2 to 4 kHz: harmonics 7 (index 6) to 13 and one more.
        g->SetFreqRange(2, 4);
        g->SetPlotting(true);
        g->UpdateRowStep();
        g->HarmonicPartColumn(rows.data(), vals.data(), 3, 3, first, last);
        QCOMPARE(first, 6);
        QCOMPARE(last, 12);
    }

    // At 8056 samples per second the lowest pitch gives one harmonic more than the rows hold.
    void lowestPitchAt8056HzStaysInsideTheHarmonicRows()
    {
        // At this rate (NumBins - 1) / MinF0 comes out at MaxHarm + 1. The checks require
        // HarmonicCount to stop at MaxHarm, and the column's last index to stay inside the MaxHarm
        // + 1 row entries.
        open(8056, 1.0, 300, 200);
        const int raw = int((doc->NumBins - 1) / doc->MinF0);
        QCOMPARE(raw, doc->MaxHarm + 1);
        for (int f = 0; f <= doc->AnalysisFrames; ++f)
            doc->F0[std::size_t(f)] = doc->MinF0;
        for (int f = 0; f < doc->AnalysisFrames; ++f) {
            QCOMPARE(doc->HarmonicCount(f), doc->MaxHarm);
            std::fill(doc->ResidueRow(f).begin(), doc->ResidueRow(f).end(), 0.5f);
        }
        doc->InitContour(doc->PitchScale);
        g->SetViewMode(vmHarmonicPart);
        std::vector<float> rows(std::size_t(doc->MaxHarm) + 1), vals(rows.size());
        int first = 0, last = 0;
        g->UpdateRowStep();
        g->HarmonicPartColumn(rows.data(), vals.data(), 2, 5, first, last);
        QCOMPARE(last, doc->MaxHarm);
        // The redraws in the harmonic, time-amplitude and sone views only have to finish; their
        // pixels are not checked.
        redraw();
        g->SetViewMode(vmTimeAmpl);
        redraw();
        g->SetViewMode(vmAmplSone);
        redraw();
    }

    // ---- pixels ---------------------------------------------------------------------------------

    void singleBinToneLandsInItsRows()
    {
        open();
        // Each bin is 8 kHz / 512 = 15.625 Hz wide, so bin 130 is 130 × 15.625 = 2031.25 Hz.
        const int bin = 130; // 2.03125 kHz
        setSpectra([&](int, int b) { return b == bin ? 1.0 : 0.0; });
        redraw();
        const double kHzPerRow = 8.0 / (g->RowCount - 1);
        for (int x = g->PlotLeft + 10; x < g->PlotLeft + 100; ++x) {
            int full = 0;
            for (int y = g->PlotTop; y < g->PlotBottom; ++y) {
                const std::uint32_t i = indexAt(x, y);
                // Index 0 and colours outside the palette carry no tone.
                if (i == 0xFFFFFFFF || i == 0)
                    continue;
                // Lit pixels lie in the cells just under and over the tone's row.
                const double row = (g->PlotBottom - y) / 3.0;
                QVERIFY2(std::abs(row * kHzPerRow - 2.03125) < 2 * kHzPerRow, qPrintable(QString("row %1").arg(row)));
                if (i != 255)
                    continue;
                // Full colour only on a row's own pixel, the row whose band holds the tone.
                ++full;
                QCOMPARE((g->PlotBottom - y) % 3, 0);
                QVERIFY(std::abs(row * kHzPerRow - 2.03125) < kHzPerRow);
            }
            // Each checked column must show the tone at full colour (index 255) at least once.
            QVERIFY(full >= 1);
        }
    }

    void cellPixelsFollowTheInterpolationTable()
    {
        open();
        setSpectra([](int f, int b) { return ((f * 37 + b * 11) % 97) / 97.0; });
        g->SetViewMode(vmAmplLinear);
        redraw();
        // Cells sit on columns that are multiples of 3 samples-per-pixel from sample 0.
        const int S = int(g->SamplesPerPixel);
        // Takes the second multiple of 3 * S samples past FirstVisible: with FirstVisible 0 this
        // is sample 6S. That keeps the first tested cell away from the left edge.
        const int firstCell = g->XOfSample(double(((g->FirstVisible + 3 * S) / (3 * S) + 1) * 3 * S));
        // Only cells before the last frame's column are tested, since nothing is drawn after it.
        const int e = g->XOfSample(double(doc->FramePos[std::size_t(doc->AnalysisFrames) - 1]));
        int checked = 0;
        for (int x0 = firstCell; x0 + 3 < std::min(e, g->PlotRight); x0 += 3)
            for (int r = 2; 3 * r + 3 < g->PlotBottom - g->PlotTop; ++r) {
                const int y = g->PlotBottom - 3 * r;
                const int TL = int(indexAt(x0, y)), TR = int(indexAt(x0 + 3, y));
                const int BL = int(indexAt(x0, y + 3)), BR = int(indexAt(x0 + 3, y + 3));
                if (TL < 0 || TR < 0 || BL < 0 || BR < 0)
                    continue; // a grid dot on a corner
                // The expected indices move from corner to corner in thirds, truncated toward
                // zero. The first row goes from TL to TR, the first column from TL to BL, and the
                // inner pixels blend pairs of corners along the diagonals.
                const int want[3][3] = {
                    {TL, TL + (TR - TL) / 3, TR - (TR - TL) / 3},
                    {TL + (BL - TL) / 3, TL + (BR - TL) / 3, TR + (BL - TR) / 3},
                    {BL - (BL - TL) / 3, BL - (BL - TR) / 3, BR - (BR - TL) / 3},
                };
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) {
                        const std::uint32_t got = g->backSurface()->pixel(x0 + dx, y + dy);
                        // Grid dots lie over the cells.
                        if (got == SurfacePalette[palGrid])
                            continue;
                        QVERIFY2(got == SurfacePalette[std::size_t(want[dy][dx])],
                                 qPrintable(QString("cell (%1, %2) pixel (%3, %4)").arg(x0).arg(y).arg(dx).arg(dy)));
                        ++checked;
                    }
            }
        // Makes sure that most cells were really compared, not skipped.
        QVERIFY(checked > 10000);
    }

    void nothingIsDrawnAfterTheLastFrame()
    {
        open();
        setSpectra([](int, int) { return 1.0; });
        // The content is set before the plane, because choosing a content can move the graph to
        // another plane.
        for (std::uint8_t content : {vmSpectrogram, vmNoisePart, vmHarmonicPart})
            for (std::uint8_t plane : {vmTimeFreq, vmTimeAmpl}) {
                g->SetViewMode(content);
                g->SetViewMode(plane);
                redraw();
                // The last frame's column plus one. The recording must end well before the plot's
                // right edge, or the region to check would be empty.
                const int e = g->XOfSample(double(doc->FramePos[std::size_t(doc->AnalysisFrames) - 1])) + 1;
                QVERIFY(e + 2 < g->PlotRight);
                for (int x = e + 1; x < g->PlotRight; ++x)
                    for (int y = g->PlotTop; y < g->PlotBottom; ++y) {
                        const std::uint32_t p = g->backSurface()->pixel(x, y);
                        QVERIFY2(p == SurfacePalette[palWindow] || p == SurfacePalette[palGrid],
                                 qPrintable(
                                     QString("content %1 plane %2 at (%3, %4)").arg(content).arg(plane).arg(x).arg(y)));
                    }
            }
    }

    // At 32, 24 and 16 bits per pixel, scrolling by k columns must give exactly the pixels of a
    // full redraw. The spectra are a ridge around bin 100 that swings by up to 60 bins with the
    // frame.
    void scrollEqualsFullRedrawAtEveryDepth()
    {
        struct Depth {
            const char* env;
            plat::PixelFormat format;
        } depths[] = {
            {"32", plat::PixelFormat::Rgb32}, {"24", plat::PixelFormat::Bgr888}, {"16", plat::PixelFormat::Rgb565}};
        for (const Depth& d : depths) {
            // Read when the window's surfaces are made, so it is set before open and followed by
            // RestoreAllSurfaces.
            qputenv("VX_DISPLAY_BPP", d.env);
            open(kRate, 4.0, 300, 200);
            RestoreAllSurfaces();
            QCOMPARE(g->backSurface()->format(), d.format);
            setSpectra([](int f, int b) { return std::exp(-std::abs(b - 100 - 60 * std::sin(f * 0.05)) / 20.0); });
            for (std::uint8_t content : {vmSpectrogram, vmHarmonicPart}) {
                g->SetViewMode(content);
                // Zoomed in, then scrolled right by k columns.
                g->SetXRange(0, g->VisibleCount / 4);
                g->SetPlotting(true);
                for (int k : {7, 30, 1}) {
                    const SampleIndex S = g->SamplesPerPixel;
                    // Moves by a whole number of pixels' worth of samples: 7, then 30, then 1
                    // columns, each from where the last one left off.
                    g->SetXRange(g->FirstVisible + k * S, g->VisibleCount);
                    g->SetPlotting(true);
                    // Nothing is left to redraw, so the scroll has already been painted before the
                    // grab.
                    QCOMPARE(int(g->RedrawKind), int(rkNone));
                    auto grab = [&] {
                        std::vector<std::uint32_t> v;
                        for (int y = g->PlotTop; y < g->PlotBottom; ++y)
                            for (int x = g->PlotLeft; x < g->PlotRight; ++x)
                                v.push_back(g->backSurface()->pixel(x, y));
                        return v;
                    };
                    const auto scrolled = grab();
                    redraw();
                    const auto full = grab();
                    // Logs up to 10 differing pixels. The pixels are stored row by row, so x is
                    // PlotLeft + i % width and y is PlotTop + i / width.
                    for (std::size_t i = 0, shown = 0; i < full.size() && shown < 10; ++i)
                        if (full[i] != scrolled[i]) {
                            ++shown;
                            qDebug() << "x" << g->PlotLeft + int(i % std::size_t(g->PlotRight - g->PlotLeft)) << "y"
                                     << g->PlotTop + int(i / std::size_t(g->PlotRight - g->PlotLeft)) << full[i]
                                     << scrolled[i];
                        }
                    QVERIFY2(full == scrolled,
                             qPrintable(QString("depth %1 content %2 k %3").arg(d.env).arg(content).arg(k)));
                }
            }
        }
        // Back to the display's own depth for the tests that follow.
        qunsetenv("VX_DISPLAY_BPP");
        open();
        RestoreAllSurfaces();
        w.reset();
    }

    void deepYZoomDrawsTheSamePixelsInsideThePlot()
    {
        // Clipped stepping against plain stepping of the same lines.
        const int L = 10, T = 20, R = 110, B = 90;
        // Two lines span 10^8 and 6×10^8 rows, which plain stepping would need that many steps to
        // walk. They are only clipped, and must reach the plot.
        const int lines[][4] = {{50, 50, 51, 100000000}, {50, -300000000, 51, 300000000},
                                {0, 0, 200, 70},         {200, 95, 0, 15},
                                {60, 89, 61, 20},        {30, 40, 31, 45},
                                {15, 100, 105, 10}};
        for (const auto& l : lines) {
            std::map<std::pair<int, int>, int> plain, clipped;
            if (std::abs(l[3] - l[1]) < 1000000)
                plat::lineDDA(l[0], l[1], l[2], l[3], [&](int x, int y) {
                    if (x >= L && x < R && y >= T && y < B)
                        ++plain[{x, y}];
                });
            // The callback gets its map back through the context pointer.
            ClippedLineDDA(
                l[0], l[1], l[2], l[3], L, T, R, B,
                [](int x, int y, void* m) {
                    ++(*static_cast<std::map<std::pair<int, int>, int>*>(m))[{x, y}];
                },
                &clipped);
            // The work is bounded by the plot, however long the line.
            QVERIFY(clipped.size() <= std::size_t(std::max(R - L, B - T)));
            // The comparison uses only the clipped points inside the half-open rectangle, together
            // with how often each was visited.
            std::map<std::pair<int, int>, int> inside;
            for (const auto& [p, n] : clipped)
                if (p.first >= L && p.first < R && p.second >= T && p.second < B)
                    inside[p] = n;
            if (std::abs(l[3] - l[1]) < 1000000)
                QCOMPARE(inside, plain);
            else
                QVERIFY(!inside.empty());
        }
        // A time-amplitude view zoomed to a sliver of the dB range paints at once.
        open();
        setSpectra([](int f, int b) { return (f + b) % 7 == 0 ? 1.0 : 0.001; });
        g->SetViewMode(vmTimeAmpl);
        // 96.329466 / 1024 is about 0.094 dB of range, so the lines through the view are very
        // steep. The paint must still finish, leaving nothing to redraw.
        g->SetYRange(50, 50 + 96.329466 / 1024);
        g->SetPlotting(true);
        redraw();
        QCOMPARE(int(g->RedrawKind), int(rkNone));
    }

    void contourDrawingPlacesVerticesKnotsAndCurve()
    {
        open();
        // The gain contour as a zigzag over its uniform knots.
        tBSpline2Func& gain = doc->Gain;
        // Even values are 0.5 and odd values 1.5, so vertices alternate down and up.
        for (int i = 0; i < gain.ValueCount; ++i)
            gain.Values[std::size_t(i)] = i % 2 ? 1.5f : 0.5f;
        gain.Update();
        g->SetViewMode(vmGainScale);
        QCOMPARE(g->Contour, &doc->Gain);
        QCOMPARE(int(g->ContourVertices.size()), gain.ValueCount);
        // One knot mark per knot interval.
        QCOMPARE(int(g->ContourKnots.size()), gain.KnotCount - 1);
        g->ContourVertices[2].Selected = true;
        g->ContourKnots[3].Selected = true;
        redraw();
        for (int i = 0; i < gain.ValueCount; ++i) {
            SplinePoint p;
            gain.GetControlPoint(i, p);
            // A vertex's X goes from the frame, to the sample, to the pixel, and its Y comes from
            // the value's pixel row.
            QCOMPARE(g->ContourVertices[std::size_t(i)].X, g->XOfSample(double(doc->FrameToSample(p.X))));
            QCOMPARE(g->ContourVertices[std::size_t(i)].Y, g->YOfValue(p.Y));
        }
        const TContourPoint v = g->ContourVertices[2], k = g->ContourKnots[3];
        QCOMPARE(g->backSurface()->pixel(v.X, v.Y), SurfacePalette[224]);
        QCOMPARE(g->backSurface()->pixel(k.X, k.Y), SurfacePalette[165]);
        QCOMPARE(g->backSurface()->pixel(g->ContourVertices[3].X + 2, g->ContourVertices[3].Y - 2),
                 SurfacePalette[palGrid]);
        // The curve passes through its value at each column (away from the marks).
        int checked = 0;
        // From the first frame on; nothing is drawn before it.
        for (int x = g->XOfSample(double(doc->FramePos[0])) + 3; x < g->PlotRight - 5; x += 7) {
            // The sample at the column's right edge: column PlotLeft covers up to FirstVisible +
            // S.
            const SampleIndex sample = g->FirstVisible + SampleIndex(x - g->PlotLeft + 1) * g->SamplesPerPixel;
            if (sample > doc->FramePos[std::size_t(doc->AnalysisFrames) - 1])
                break;
            const int y = g->YOfValue(gain.Value(doc->SampleToFrame(sample)));
            bool found = false;
            // The curve may pass up to 2 pixels above or below the rounded row, so the test
            // searches five pixels.
            for (int dy = -2; dy <= 2; ++dy)
                found = found || g->backSurface()->pixel(x, y + dy) == SurfacePalette[palWindowText];
            QVERIFY2(found, qPrintable(QString("column %1").arg(x)));
            ++checked;
        }
        QVERIFY(checked > 20);
    }

    // ---- paint, double click ----------------------------------------------------------------------

    void paintAnalysesFirstAndSurvivesAFailure()
    {
        open();
        // With the spectra marked stale, the paint must analyse before it draws, and must report
        // no error.
        doc->SpectraValid = 0;
        redraw();
        QVERIFY(doc->SpectraValid != 0);
        QVERIFY(w->errors.empty());

        doc->SpectraValid = 0;
        {
            // The analysis waits until the window has been asked for: a worker that ended first
            // would need no window, and the failing one would never be made.
            const vxtest::WorkersAfterTheirWaitIsAsked failing(std::make_shared<FailingWaitWindows>());
            redraw();
        }
        QCOMPARE(w->errors.size(), std::size_t(1));
        // The failure leaves the graph out of its updating state.
        QVERIFY(!g->Updating());
        // Not asked again on every paint; the graph still draws.
        redraw();
        // The second paint raises no new error and still completes the redraw.
        QCOMPARE(w->errors.size(), std::size_t(1));
        QCOMPARE(int(g->RedrawKind), int(rkNone));
        // A view change tries again.
        doc->SpectraValid = 0;
        g->SetViewMode(vmSpectrogram);
        QVERIFY(doc->SpectraValid != 0);
    }

    void doubleClicks()
    {
        open();
        main.Executed.clear();
        // A plain double-click in the plot runs select-all once.
        QTest::mouseDClick(g, Qt::LeftButton, Qt::NoModifier, QPoint(g->PlotLeft + 20, g->PlotTop + 20));
        QVERIFY(std::count(main.Executed.begin(), main.Executed.end(), "ActEditSelectAll") == 1);
        g->Azimuth = 1;
        g->Elevation = 0.2f;
        w->statusTag = 2;
        main.SetCommandChecked("ButStandpointIZO", true);
        const int updates = w->statusUpdates;
        // A control double-click resets the view angles and refreshes the status. It clears the
        // isometric standpoint and does not run select-all again.
        QTest::mouseDClick(g, Qt::LeftButton, Qt::ControlModifier, QPoint(g->PlotLeft + 20, g->PlotTop + 20));
        QCOMPARE(g->Azimuth, 0.5235988f);
        QCOMPARE(g->Elevation, 0.87266463f);
        QCOMPARE(w->statusUpdates, updates + 1);
        QVERIFY(!main.CommandChecked("ButStandpointIZO"));
        QVERIFY(std::count(main.Executed.begin(), main.Executed.end(), "ActEditSelectAll") == 1);
    }
};

// Q_OBJECT in a source file needs this file's moc output included, and QTEST_MAIN supplies main,
// which runs every private slot.
QTEST_MAIN(SpectrumGraphTest)
#include "spectrum_graph_test.moc"
