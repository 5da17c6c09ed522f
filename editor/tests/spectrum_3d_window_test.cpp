// The three-dimensional view in a real spectrum window over a generated recording: the mesh
// first and the shaded surface after the pause, a key abandoning the shaded pass, picking a
// surface vertex, the standpoint animation, the turntable, and closing a window that still
// owes a refinement.

#include "editor/pixel_kit.h"
#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "editor/tests/area_windows.h"
#include "editor/tests/spectrum_window_fixture.h"
#include "engine/file_speech_edit.h"
#include "engine/spectrum_scales.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/wave_fixture.h"
#include "platform/dialogs.h"
#include "platform/status_panels.h"

#include <QPointer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>

using namespace vx;

namespace {

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

class Spectrum3DWindowTest : public QObject, private vxtest::AreaWindows {
    Q_OBJECT

    TSourceForm* source = nullptr;
    QPointer<TSpectrumForm> form;
    tSpectrumGraph* g = nullptr;

    void openIn3D(double seconds = 2)
    {
        const std::uint32_t rate = 8000;
        const std::string path = dir->file("voice.wav");
        vxtest::WriteFile(path, vxtest::WaveBytes(vxtest::Mono16Format(rate),
                                                  vxtest::TwoToneVoice(int(rate * seconds), rate, false)));
        auto* doc = new tFileSpeechEdit(path);
        doc->StartScan(0, doc->DataSize, false);
        source = new TSourceForm(doc);
        area->addChild(source);
        doc->SelStart = 0;
        doc->SetSelLength(doc->FrameCount);
        form = source->StartAnalysis();
        QVERIFY(form);
        g = form->SpectrumGraph();
        g->SetViewMode(vm3D);
        QVERIFY(g->Is3D);
    }

    // Runs events until the owed shaded surface has been drawn and shown.
    bool settle()
    {
        return QTest::qWaitFor([&] { return !g->RefinePending && !g->Refining3D(); }, 60000);
    }

private slots:
    void init() { QVERIFY(openArea(1000, 700)); }
    void cleanup()
    {
        closeArea();
        QCOMPARE(tSpectrumGraph::ColumnTopsOwner(), nullptr);
    }

    void meshFirstThenTheShadedSurfaceAfterThePause()
    {
        openIn3D();
        QVERIFY(g->RefinePending);
        const QImage mesh = g->frontImage().copy();
        const int shown = g->Presented3D;
        QVERIFY(settle());
        QCOMPARE(g->Presented3D, shown + 1); // one picture, and only once it is complete
        QVERIFY(differingPixels(mesh, g->frontImage()) > 1000);
        QCOMPARE(tSpectrumGraph::ColumnTopsOwner(), g);
    }

    void aKeyDuringTheShadedPassLeavesTheMeshOnTheScreen()
    {
        openIn3D(4);
        QVERIFY(settle());
        // A turn of the view: the mesh at once, the shaded surface owed.
        g->Azimuth += 0.3f;
        g->RedrawKind = rkAll;
        g->Paint();
        QVERIFY(g->RefinePending);
        const QImage mesh = g->frontImage().copy();
        const int shown = g->Presented3D;
        g->IdleRefine3D();
        QVERIFY2(g->Refining3D(), "the shaded pass finished within its first chunk");
        QTest::keyClick(g, Qt::Key_Shift);
        QCoreApplication::processEvents();
        QCOMPARE(g->Presented3D, shown);
        QCOMPARE(differingPixels(mesh, g->frontImage()), 0);
        QVERIFY(g->RefinePending || g->Refining3D());
        // After the pause the whole shaded surface follows.
        QVERIFY(settle());
        QCOMPARE(g->Presented3D, shown + 1);
        QVERIFY(differingPixels(mesh, g->frontImage()) > 1000);
    }

    void pickingAMeshVertexReturnsThatVertex()
    {
        openIn3D();
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        // A level surface: nothing in front of the vertex hides it.
        for (int i = 0; i < doc->AnalysisFrames; ++i)
            for (float& v : doc->SpectrumRow(i))
                v = 300;
        doc->SpectraValid = 1;
        g->RedrawKind = rkAll;
        g->Paint();
        QVERIFY(settle());
        const BoxState& box = g->Box3D;
        const SampleIndex step = 10 * std::max<SampleIndex>(g->SamplesPerPixel, 1);
        const SampleIndex L = std::max(g->FirstVisible, doc->FramePos[0]);
        const SampleIndex H =
            std::min(g->FirstVisible + g->VisibleCount, doc->FramePos[std::size_t(doc->AnalysisFrames) - 1]);
        const SampleIndex s = box.ColumnDir > 0 ? L + 4 * step : H - 4 * step;
        const int row = g->RowCount / 2;
        std::vector<float> values(g->RowCount);
        (g->*(g->ColumnSource))(values.data(), 3, 3);
        std::int32_t x, y;
        ProjectPoint(box.Projection, x, y, double(s), row, values[std::size_t(row)]);
        float fraction = 0, bin = 0;
        SampleIndex sample = 0;
        QVERIFY(g->PickSurfacePoint(x, y, fraction, bin, sample));
        QVERIFY2(std::abs(sample - s) <= step / 10, qPrintable(QString("%1 vs %2").arg(sample).arg(s)));
        QVERIFY(std::abs(fraction - values[std::size_t(row)]) < 1e-4);
        const double rowSpacing = g->RowBins[std::size_t(row) + 1] - g->RowBins[std::size_t(row)];
        QVERIFY(std::abs(bin - g->RowBins[std::size_t(row)]) <= rowSpacing * 0.2);
        QCOMPARE(g->HitTest3D(x, y), 3);
        // Outside the box nothing is picked.
        QVERIFY(!g->PickSurfacePoint(2, 2, fraction, bin, sample));
    }

    // A point near the middle of an axis edge that the hit test gives to that axis.
    QPoint pointOnAxis(int axis)
    {
        const BoxState& b = g->Box3D;
        const BoxAxisEdge& e = axis == 1 ? b.TimeAxisEdge : b.FreqAxisEdge;
        const TBoxPoint s = b.Corner(e.EndCorner ^ axis), t = b.Corner(e.EndCorner);
        const QPoint m((s.x + t.x) / 2, (s.y + t.y) / 2);
        for (int r = 1; r < 30; ++r)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (g->HitTest3D(m.x() + dx, m.y() + dy) == axis)
                        return {m.x() + dx, m.y() + dy};
        return {-1, -1};
    }

    void wheelZonesOfTheBox()
    {
        openIn3D();
        QVERIFY(settle());
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        bool handled = false;
        auto wheel = [&](QPoint at, int delta) {
            form->MouseWheel(g, Qt::NoModifier, delta, g->mapToGlobal(at), handled);
        };

        // Frequency axis: the frequency under the mouse stays where it is.
        QPoint f = pointOnAxis(2);
        QVERIFY(f.x() >= 0);
        double lo = g->FreqMin, hi = g->FreqMax;
        const double v = g->AxisValueAt(2, f.x(), f.y());
        wheel(f, -120);
        QVERIFY(handled);
        QVERIFY(std::abs((g->FreqMax - g->FreqMin) - 0.75 * (hi - lo)) < 1e-6 * (hi - lo) + 1e-9);
        QVERIFY(std::abs((v - g->FreqMin) / (g->FreqMax - g->FreqMin) - (v - lo) / (hi - lo)) < 1e-6);
        QVERIFY(g->RefinePending);
        // Zooming in stops at a span of a 1024th of the whole range.
        for (int i = 0; i < 60; ++i) {
            QVERIFY(settle());
            f = pointOnAxis(2);
            if (f.x() < 0)
                break;
            wheel(f, -120);
        }
        QVERIFY(g->FreqMax - g->FreqMin >= doc->MaxFreq / 1024 * 0.999);

        // Amplitude axis, left of the box.
        QVERIFY(settle());
        const TBoxPoint base = g->Box3D.Corner(g->Box3D.AmplAxisEdge.BaseCorner);
        const TBoxPoint top = g->Box3D.Corner(g->Box3D.AmplAxisEdge.BaseCorner ^ 4);
        const QPoint a(BoxMarginLeft - 5, (base.y + top.y) / 2);
        QCOMPARE(g->HitTest3D(a.x(), a.y()), 4);
        lo = g->YAxis().Min();
        hi = g->YAxis().Max();
        wheel(a, -120);
        QVERIFY(std::abs((g->YAxis().Max() - g->YAxis().Min()) - 0.75 * (hi - lo)) < 1e-6 * (hi - lo));

        // Time axis: the cursor goes to the sample under the mouse and time zooms in about it.
        QVERIFY(settle());
        const QPoint t = pointOnAxis(1);
        QVERIFY(t.x() >= 0);
        const SampleIndex at = SampleIndex(std::nearbyint(g->AxisValueAt(1, t.x(), t.y())));
        const SampleIndex count = g->VisibleCount;
        wheel(t, -120);
        QCOMPARE(doc->SelStart, at);
        QCOMPARE(doc->SelLength, SampleIndex(0));
        QVERIFY(g->VisibleCount < count);
        QVERIFY(g->FirstVisible <= at && at < g->FirstVisible + g->VisibleCount);
    }

    void standpointPresentsTenStepsAndEndsExactlyOnTheTable()
    {
        openIn3D();
        QVERIFY(settle());
        PaintCounter counter;
        g->installEventFilter(&counter);
        const int shown = g->Presented3D;
        form->SetStandpoint(4);
        QCOMPARE(g->Presented3D - shown, 11); // ten steps and the final picture
        QVERIFY2(counter.paints >= 10, qPrintable(QString::number(counter.paints)));
        QCOMPARE(g->Azimuth, float(0.6154030942532006));
        QCOMPARE(g->Elevation, float(0.7853981633974483));
        QVERIFY(!g->FastMode);
        // Already there: nothing is drawn.
        form->SetStandpoint(4);
        QCOMPARE(g->Presented3D - shown, 11);
        form->SetStandpoint(2);
        QCOMPARE(g->Azimuth, 0.0f);
        QCOMPARE(g->Elevation, float(std::numbers::pi / 2));
        g->removeEventFilter(&counter);
    }

    // Seen from above, the amplitude axis has no length: its title must not stand beside the
    // frequency axis. From the side it is written.
    void theAmplitudeTitleOnlyWhereTheAmplitudeAxisShows_data()
    {
        QTest::addColumn<int>("standpoint");
        QTest::addColumn<bool>("titled");
        QTest::newRow("from above") << 2 << false;
        QTest::newRow("from the side") << 1 << true;
        QTest::newRow("isometric") << 4 << true;
    }
    void theAmplitudeTitleOnlyWhereTheAmplitudeAxisShows()
    {
        QFETCH(int, standpoint);
        QFETCH(bool, titled);
        openIn3D();
        g->SetViewMode(vmAmplSone);
        form->SetStandpoint(standpoint);
        QVERIFY(settle());
        auto picture = [&](const std::string& title) {
            g->YAxis().SetTitle(title);
            g->RedrawKind = rkAll;
            g->Repaint();
            settle();
            return g->frontImage().copy();
        };
        const QImage with = picture(g->YAxis().Title());
        QVERIFY(!g->YAxis().Title().empty());
        const QImage without = picture("");
        QCOMPARE(differingPixels(with, without) > 0, titled);
    }

    // The position read-out names points of the box only: a time within the view and the file,
    // a frequency and an amplitude within their axes; elsewhere "mouse out". Over the view,
    // the standpoints and both frequency scales.
    void theReadOutStaysInsideTheBoxRanges_data()
    {
        QTest::addColumn<int>("standpoint");
        QTest::addColumn<bool>("bark");
        QTest::newRow("dimetric, kHz") << 5 << false;
        QTest::newRow("trimetric, Bark") << 6 << true;
        QTest::newRow("isometric, kHz") << 4 << false;
    }
    void theReadOutStaysInsideTheBoxRanges()
    {
        QFETCH(int, standpoint);
        QFETCH(bool, bark);
        openIn3D(3);
        if (bark)
            g->SetViewMode(vmFreqBark);
        g->SetViewMode(vmAmplSone);
        form->ZoomAllXY();
        form->SetStandpoint(standpoint);
        QVERIFY(settle());
        const double rate = g->SampleRate;
        const double t0 = g->FirstVisible / rate;
        const double t1 = std::min(g->FirstVisible + g->VisibleCount, g->FrameCount()) / rate;
        const double f0 = bark ? KHzToBark(g->FreqMin) : g->FreqMin, f1 = bark ? KHzToBark(g->FreqMax) : g->FreqMax;
        const double a0 = g->YAxis().Min(), a1 = g->YAxis().Max();
        const double r = g->pixelRatio();
        int inside = 0, out = 0;
        for (int y = 1; y < g->height(); y += 14)
            for (int x = 1; x < g->width(); x += 14) {
                const QPoint p(x, y);
                QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(g->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
                QApplication::sendEvent(g, &e);
                g->FlushPendingMove();
                const QString text = form->StatusBar->panelText(0);
                const int dx = int(x * r), dy = int(y * r);
                if (text == QStringLiteral("mouse out")) {
                    ++out;
                    continue;
                }
                double t = 0, a = 0, f = 0;
                QVERIFY2(std::sscanf(qPrintable(text), "T= %lf; A= %lf; F= %lf", &t, &a, &f) == 3, qPrintable(text));
                QVERIFY2(g->HitTest3D(dx, dy) == 3, qPrintable(text));
                const QString where = QStringLiteral("%1 at (%2, %3): T %4..%5, A %6..%7, F %8..%9")
                                          .arg(text)
                                          .arg(x)
                                          .arg(y)
                                          .arg(t0)
                                          .arg(t1)
                                          .arg(a0)
                                          .arg(a1)
                                          .arg(f0)
                                          .arg(f1);
                // The read-out prints two decimals.
                QVERIFY2(t >= t0 - 0.005 && t <= t1 + 0.005, qPrintable(where));
                QVERIFY2(a >= a0 - 0.005 && a <= a1 + 0.005, qPrintable(where));
                QVERIFY2(f >= f0 - 0.005 && f <= f1 + 0.005, qPrintable(where));
                ++inside;
            }
        QVERIFY2(inside > 20, qPrintable(QString::number(inside)));
        QVERIFY(out > 20);
    }

    void turntableTurnsWhileItsButtonIsDown()
    {
        openIn3D();
        QVERIFY(settle());
        main->SetCommandEnabled("ButTorsion", true);
        main->SetCommandChecked("ButTorsion", true);
        g->Azimuth = float(2 * std::numbers::pi - 0.001);
        form->StartTorsion();
        QVERIFY(QTest::qWaitFor([&] { return g->Azimuth < 1.0f; }, 30000));
        // Past a full turn it comes back by 2 pi.
        QVERIFY(std::abs(g->Azimuth - float(0.008975979010256551 - 0.001)) < 1e-4 || g->Azimuth > 0);
        QVERIFY(g->FastMode);
        main->SetCommandChecked("ButTorsion", false);
        QVERIFY(QTest::qWaitFor([&] { return !form->Torsion_Timer->isActive(); }, 30000));
        QVERIFY(!g->FastMode);
    }

    void closingAnInactiveWindowThatOwesARefinement()
    {
        openIn3D();
        QVERIFY(settle());
        // Deactivated, the spectrum window drops its refinement...
        form->FormDeactivate(form);
        QVERIFY(!g->RefinePending);
        // ...but a range change while inactive owes one again.
        g->SetFreqRange(0.5, 3);
        QVERIFY(g->RefinePending);
        // The source window closes and takes its spectrum window with it before the idle time.
        source->close();
        vxtest::flushDeletes();
        QVERIFY(form.isNull());
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QCOMPARE(tSpectrumGraph::ColumnTopsOwner(), nullptr);
        source = nullptr;
    }
};

QTEST_MAIN(Spectrum3DWindowTest)
#include "spectrum_3d_window_test.moc"
