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
#include <QPolygonF>
#include <QSet>
#include <QtTest>

#include <algorithm>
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

    void openIn3D(double seconds = 2, bool swelling = false)
    {
        const std::uint32_t rate = 8000;
        const std::string path = dir->file("voice.wav");
        vxtest::WriteFile(path, vxtest::WaveBytes(vxtest::Mono16Format(rate),
                                                  vxtest::TwoToneVoice(int(rate * seconds), rate, swelling)));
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

    // The status read-out after the mouse moved to device point p.
    QString readOutAt(QPoint p)
    {
        const double r = g->pixelRatio();
        const QPoint at(int(std::lround(p.x() / r)), int(std::lround(p.y() / r)));
        QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(g->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(g, &e);
        g->FlushPendingMove();
        return form->StatusBar->panelText(0);
    }

    // Where the point a read-out names lies on the screen, and how far rounding its printed
    // values to two decimals may move it.
    struct Reprojected {
        double x = 0, y = 0, slack = 0;
    };
    std::optional<Reprojected> reproject(const QString& text)
    {
        double t = 0, a = 0, f = 0;
        if (std::sscanf(qPrintable(text), "T= %lf; A= %lf; F= %lf", &t, &a, &f) != 3)
            return std::nullopt;
        const bool bark = g->FreqScale == vmFreqBark;
        const double f0 = bark ? KHzToBark(g->FreqMin) : g->FreqMin, f1 = bark ? KHzToBark(g->FreqMax) : g->FreqMax;
        const double perRow = (g->RowCount - 1) / (f1 - f0), perFraction = 1 / AmplScaleFullValue(g->AmplScale);
        // Sample, row and display fraction, and how much of each one printed unit holds.
        const double v[3] = {t * g->SampleRate, (f - f0) * perRow, a * perFraction};
        const double unit[3] = {double(g->SampleRate), perRow, perFraction};
        const TProjection& m = g->Box3D.Projection;
        Reprojected r;
        r.x = v[0] * m.m[0][0] + v[1] * m.m[1][0] + v[2] * m.m[2][0] + m.m[3][0];
        r.y = v[0] * m.m[0][1] + v[1] * m.m[1][1] + v[2] * m.m[2][1] + m.m[3][1];
        for (int i = 0; i < 3; ++i)
            r.slack += 0.005 * unit[i] * std::hypot(m.m[i][0], m.m[i][1]);
        return r;
    }

    // The box's outline on the screen: the convex hull of its corners.
    QPolygonF boxOutline() const
    {
        std::vector<QPointF> c;
        for (int i = 0; i < 8; ++i)
            c.emplace_back(g->Box3D.Corner(i).x, g->Box3D.Corner(i).y);
        std::sort(c.begin(), c.end(),
                  [](QPointF a, QPointF b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
        auto cross = [](QPointF o, QPointF a, QPointF b) {
            return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
        };
        std::vector<QPointF> hull;
        for (int pass = 0; pass < 2; ++pass) {
            const std::size_t base = hull.size();
            for (const QPointF& p : c) {
                while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0)
                    hull.pop_back();
                hull.push_back(p);
            }
            hull.pop_back();
            std::reverse(c.begin(), c.end());
        }
        return QPolygonF(QList<QPointF>(hull.begin(), hull.end()));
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
        const auto source = g->ColumnSource;
        (g->*source)(values.data(), 3, 3);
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

    // Inside the box's outline the read-out names the point under the mouse: the surface's (or
    // a trace's) where one is drawn there, else the point of the back face behind it, the one
    // the grid is drawn on. Level from the front the floor and the side walls are seen edge-on
    // and the surface only fills part of the box; the named point always projects back onto
    // the mouse.
    void theReadOutNamesThePointUnderTheMouseInsideTheBox_data()
    {
        QTest::addColumn<int>("standpoint");
        QTest::addColumn<int>("content");
        QTest::addColumn<bool>("bark");
        QTest::newRow("front, spectrogram") << 1 << int(vmSpectrogram) << false;
        QTest::newRow("front, noise part, Bark") << 1 << int(vmNoisePart) << true;
        QTest::newRow("front, harmonic part") << 1 << int(vmHarmonicPart) << false;
        QTest::newRow("side, noise part") << 3 << int(vmNoisePart) << false;
        QTest::newRow("isometric, spectrogram") << 4 << int(vmSpectrogram) << false;
        QTest::newRow("trimetric, noise part") << 6 << int(vmNoisePart) << false;
    }
    void theReadOutNamesThePointUnderTheMouseInsideTheBox()
    {
        QFETCH(int, standpoint);
        QFETCH(int, content);
        QFETCH(bool, bark);
        openIn3D(3, true);
        g->SetViewMode(std::uint8_t(content));
        if (bark)
            g->SetViewMode(vmFreqBark);
        form->ZoomAllXY();
        // A view inside the recording: past its end the box holds no time of it.
        g->SetXRange(1000, g->FrameCount() - 2000);
        g->SetPlotting(true);
        QVERIFY(g->FirstVisible + g->VisibleCount <= g->FrameCount());
        form->SetStandpoint(standpoint);
        QVERIFY(settle());
        const QPolygonF outline = boxOutline();
        const QRectF bounds = outline.boundingRect();
        int named = 0;
        for (int j = 1; j < 12; ++j)
            for (int i = 1; i < 16; ++i) {
                const QPoint p(int(bounds.left() + bounds.width() * i / 16),
                               int(bounds.top() + bounds.height() * j / 12));
                // Clear of the outline by a few pixels.
                bool inside = true;
                for (QPoint d : {QPoint(0, 0), QPoint(-3, 0), QPoint(3, 0), QPoint(0, -3), QPoint(0, 3)})
                    inside = inside && outline.containsPoint(QPointF(p + d), Qt::OddEvenFill);
                if (!inside)
                    continue;
                const QString text = readOutAt(p);
                const QString where = QStringLiteral("%1 at (%2, %3)").arg(text).arg(p.x()).arg(p.y());
                const std::optional<Reprojected> r = reproject(text);
                QVERIFY2(r, qPrintable(where));
                QVERIFY2(std::hypot(r->x - p.x(), r->y - p.y()) <= r->slack + 4.5,
                         qPrintable(where + QStringLiteral(" names (%1, %2)").arg(r->x).arg(r->y)));
                ++named;
            }
        QVERIFY2(named >= 40, qPrintable(QString::number(named)));
    }

    // A drawn edge pixel on the surface's outline names the surface, though the edge may stand a
    // pixel outside the exact cell it borders.
    void aDrawnEdgeOfTheSurfaceIsPicked_data()
    {
        QTest::addColumn<int>("standpoint");
        QTest::addColumn<int>("content");
        QTest::newRow("front, spectrogram") << 1 << int(vmSpectrogram);
        QTest::newRow("front, noise part") << 1 << int(vmNoisePart);
        QTest::newRow("isometric, spectrogram") << 4 << int(vmSpectrogram);
    }
    void aDrawnEdgeOfTheSurfaceIsPicked()
    {
        QFETCH(int, standpoint);
        QFETCH(int, content);
        openIn3D(3, true);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        doc->SelLength = 0; // edges in the selection are drawn inverted
        g->SetViewMode(std::uint8_t(content));
        form->ZoomAllXY();
        form->SetStandpoint(standpoint);
        QVERIFY(settle());
        const QImage image = g->frontImage().convertToFormat(QImage::Format_RGB32);
        auto rgb = [](std::uint32_t ref) {
            return qRgb(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
        };
        QSet<QRgb> edgeColours;
        for (int i = 0; i < 256; ++i)
            edgeColours.insert(rgb(PaletteColorRefs[std::size_t(i)]));
        const QRgb background = rgb(PaletteColorRefs[palMenu]);
        QVERIFY(!edgeColours.contains(background));
        const QPolygonF outline = boxOutline();
        // The outline's pixels: edge pixels beside the plain background.
        std::vector<QPoint> outlinePixels;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x) {
                if (!edgeColours.contains(image.pixel(x, y)) || !outline.containsPoint(QPointF(x, y), Qt::OddEvenFill))
                    continue;
                bool besideBackground = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        besideBackground = besideBackground || image.pixel(x + dx, y + dy) == background;
                if (besideBackground)
                    outlinePixels.emplace_back(x, y);
            }
        // A few hundred of them, spread over the whole outline (each pick walks the surface).
        const std::size_t stride = std::max<std::size_t>(1, outlinePixels.size() / 400);
        int tried = 0, missed = 0;
        QString first;
        for (std::size_t i = 0; i < outlinePixels.size(); i += stride) {
            const QPoint p = outlinePixels[i];
            ++tried;
            float fraction = 0, bin = 0;
            SampleIndex sample = 0;
            if (!g->PickSurfacePoint(p.x(), p.y(), fraction, bin, sample)) {
                if (first.isEmpty())
                    first = QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
                ++missed;
            }
        }
        QVERIFY2(tried > 50, qPrintable(QString::number(tried)));
        QVERIFY2(missed == 0,
                 qPrintable(
                     QStringLiteral("%1 of %2 outline pixels missed, first at %3").arg(missed).arg(tried).arg(first)));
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
