// The new-waveform dialog and the recording window, driven with real clicks and keys; the
// waveform is checked pixel by pixel in the graph's bitmap.

#include "engine/main_window_link.h"
#include "platform/cursor_clip.h"
#include "platform/mdi.h"
#include "recording/format_win.h"
#include "recording/record_form.h"
#include "recording/record_graph.h"
#include "recording/recording_buffer.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

using namespace vx;

namespace {

// Row by row, so index i is column i % width and row i / width; two equal vectors mean identical
// bitmaps.
std::vector<std::uint32_t> pixels(const plat::Surface& s)
{
    std::vector<std::uint32_t> v;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            v.push_back(s.pixel(x, y));
    return v;
}

// The main window as the recording window sees it: an MDI area and the command states.
struct Frame {
    QWidget top;
    plat::MdiArea* area;
    PlainMainWindow main;
    // Declared after main, so it is built after main and destroyed before it.
    ScopedMainWindow link{&main};
    Frame()
    {
        top.resize(900, 600);
        area = new plat::MdiArea(&top);
        area->setGeometry(0, 0, 900, 600);
        top.show();
    }
    // Runs before link, main and the area are destroyed, so every child window goes while the main
    // window link still exists.
    ~Frame()
    {
        for (QMdiSubWindow* w : area->subWindowList()) {
            area->removeSubWindow(w);
            delete w;
        }
    }
};

struct HostDouble : IRecordHost {
    // Each window passed to RecordWindowClosing, in call order, so a test can count the calls.
    std::vector<TChildForm2*> closing;
    void RecordWindowClosing(TChildForm2* window) override { closing.push_back(window); }
};

// One channel and one second of silence: rate times bits / 8 bytes, e.g. 8000 Hz at 8 bits is 8000
// bytes.
std::unique_ptr<TFileSpeechEdit2> silentBuffer(std::uint16_t rate, std::uint16_t bits)
{
    auto b = std::make_unique<TFileSpeechEdit2>();
    b->NewFormat(1, rate, bits);
    return b;
}

// A graph of a given size on its own, showing `buffer` over [xMin, xMax] and [-1, 1].
struct LoneGraph {
    QWidget parent;
    TSourceGraph2* g;
    LoneGraph(TFileSpeechEdit2* buffer, int w, int h, double xMin, double xMax)
    {
        parent.resize(w + 20, h + 20);
        // Owned by parent, which is 20 pixels larger each way and deletes the graph with it.
        g = new TSourceGraph2(&parent, buffer);
        g->YAxis().SetMin(-1);
        g->YAxis().SetMax(1);
        g->XAxis().SetMin(xMin);
        g->XAxis().SetMax(xMax);
        g->XAxis().SetTitle("Time, s");
        g->YAxis().SetTitle("Amplitude");
        g->resize(w, h);
        parent.show();
        // Processing events handles the queued resize and paint events before a test reads pixels.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCoreApplication::processEvents();
    }
    plat::TRect plot() const { return g->GetPlotRect(); }
    // Converts a 0x00BBGGRR colour to the bitmap's own pixel value, so comparisons hold whatever
    // the pixel format.
    std::uint32_t device(std::uint32_t colorRef) const { return g->Bitmap()->colorMatch(colorRef); }
};

// A plot of 400 columns (55 + 1 + 400 + 15 pixels) and 246 rows (15 + 246 + 40).
constexpr int kGraphWidth = 471;
// The tests expect SamplesPerPixel of rate times visible seconds over these 400 columns: 8000 Hz
// over 1 s gives 20.
constexpr int kGraphHeight = 301;

void rightDrag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(w, Qt::RightButton, mods, from);
    // One move event whose buttons state holds the right button, as during a real drag, and whose
    // own button is none.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::RightButton, mods);
    QCoreApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::RightButton, mods, to);
}

// Writes 16-bit mono frames from frame 0; 16000 frames at 8000 Hz grow a one-second buffer to two
// seconds.
void writeSine(TFileSpeechEdit2& b, std::int64_t frames, double period, double amplitude)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        s[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(6.283185307 * i / period)));
    b.WriteFrames(0, s.data(), frames * 2);
}

} // namespace

class RecordWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, so a cursor clip left by a failed drag cannot confine the
    // cursor in later tests.
    void cleanup() { plat::CursorClip::release(); }
    void dialogOkMakesSilentRecordingWindow_data();
    void dialogOkMakesSilentRecordingWindow();
    void dialogOkWithDefaults();
    void rateFollowsCurrentRowWithoutSelection();
    void escapeClosesOnlyFromFormOrButtons_data();
    void escapeClosesOnlyFromFormOrButtons();
    void cancelEnablesOwnerAndMakesNothing();
    void silent8BitDrawsOnlyZeroRow();
    void fullScaleColumnSpansPlot_data();
    void fullScaleColumnSpansPlot();
    void columnPastEndOfDataStaysBlank();
    void panAtIntegerSamplesPerPixelEqualsFreshRedraw_data();
    void panAtIntegerSamplesPerPixelEqualsFreshRedraw();
    void panStopsAtEndOfData();
    void panOfAmplitudeStaysWithinLimits();
    void pressesThatStartNoPan_data();
    void pressesThatStartNoPan();
    void tinyGraphDrawsNothingAndIgnoresPans_data();
    void tinyGraphDrawsNothingAndIgnoresPans();
    void sixtyPixelWideWindow();
    void sampleToPixelFollowsView();
    void activationSwitchesRecordCommands();
    void closingTellsHostAndFreesBuffer();
    void freeRecordFileNameSkipsExistingAndOpen();
};

// ---- the dialog ----------------------------------------------------------------------------

void RecordWindowTest::dialogOkMakesSilentRecordingWindow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("bitsItem");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bits");
    // Rows 0 to 5 of the list are 44100, 32000, 22050, 16000, 11025 and 8000 Hz; radio item 0 is 8
    // bits and 1 is 16 bits.
    QTest::newRow("44100, 8") << 0 << 0 << 44100 << 8;
    QTest::newRow("32000, 16") << 1 << 1 << 32000 << 16;
    QTest::newRow("22050, 8") << 2 << 0 << 22050 << 8;
    QTest::newRow("16000, 16") << 3 << 1 << 16000 << 16;
    QTest::newRow("11025, 16") << 4 << 1 << 11025 << 16;
    QTest::newRow("8000, 8") << 5 << 0 << 8000 << 8;
    QTest::newRow("8000, 16") << 5 << 1 << 8000 << 16;
}

void RecordWindowTest::dialogOkMakesSilentRecordingWindow()
{
    QFETCH(int, row);
    QFETCH(int, bitsItem);
    QFETCH(int, rate);
    QFETCH(int, bits);
    Frame f;
    f.top.setEnabled(false); // as New Record Blank leaves it
    auto* dlg = new TFormatWin(&f.top, f.area);
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // Constructing the dialog has set the FormatWin global to it.
    QCOMPARE(FormatWin.data(), dlg);
    // Becomes null once the dialog is deleted, so the test can wait for the deletion.
    QPointer<TFormatWin> guard(dlg);

    QListWidget* list = dlg->ListBox;
    // Scrolled into view so the click at the item's centre lands on it.
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    QCOMPARE(list->currentRow(), row);
    QTest::mouseClick(dlg->RadioItems->button(bitsItem), Qt::LeftButton, {}, QPoint(8, 11));
    QCOMPARE(dlg->RadioItemIndex(), bitsItem);
    QTest::mouseClick(dlg->ButOk, Qt::LeftButton);

    TSourceForm2* w = dlg->CreatedWindow();
    QVERIFY(w);
    // The dialog may go through the event loop, so this polls for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000); // the dialog closed and went
    QVERIFY(f.top.isEnabled());
    TFileSpeechEdit2* b = w->RecordingBuffer();
    QCOMPARE(int(b->Format->SamplesPerSec), rate);
    QCOMPARE(int(b->Format->BitsPerSample), bits);
    QCOMPARE(int(b->Format->Channels), 1);
    // One second: 32000 Hz at 16 bits is 64000 bytes, 22050 Hz at 8 bits is 22050.
    QCOMPARE(qsizetype(b->bytes().size()), qsizetype(rate) * (bits / 8));
    const std::uint8_t silence = bits == 8 ? 128 : 0;
    // The set of byte values must be exactly the silence value, so every byte is 128 or every byte
    // is 0.
    const std::set<std::uint8_t> values(b->bytes().begin(), b->bytes().end());
    QCOMPARE(values, std::set<std::uint8_t>{silence});
    QCOMPARE(w->windowTitle(), QStringLiteral("Untitled1.wav"));
    QCOMPARE(f.area->activeChild(), w);
}

void RecordWindowTest::dialogOkWithDefaults()
{
    Frame f;
    auto* dlg = new TFormatWin(&f.top, f.area);
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // The OK button starts with focus, so Return below reaches it directly.
    QCOMPARE(dlg->focusWidget(), dlg->ButOk);
    // Enter presses the default button.
    QTest::keyClick(dlg->ButOk, Qt::Key_Return);
    TSourceForm2* w = dlg->CreatedWindow();
    QVERIFY(w);
    // Defaults are 44100 Hz and 16 bits, one second long.
    QCOMPARE(int(w->RecordingBuffer()->Format->SamplesPerSec), 44100);
    QCOMPARE(int(w->RecordingBuffer()->Format->BitsPerSample), 16);
    QCOMPARE(w->RecordingBuffer()->GetFrameCount(), std::int64_t(44100));
    // The only child is maximised, and the main window's maximise button shows it.
    QVERIFY(w->isMaximized());
    QVERIFY(f.main.CommandChecked("ButMaximize"));
    QCOMPARE(w->SourceGraph()->XAxis().Min(), 0.0);
    QCOMPARE(w->SourceGraph()->XAxis().Max(), 1.0);
    QCOMPARE(w->SourceGraph()->XAxis().Title(), std::string("SourceGrXLabel"));

    // A second window is not maximised by its creation.
    f.area->activeChild()->showNormal();
    auto* dlg2 = new TFormatWin(&f.top, f.area);
    // CreatedWindow is checked straight after the click, so creation must not wait for the event
    // loop.
    QTest::mouseClick(dlg2->ButOk, Qt::LeftButton);
    QVERIFY(dlg2->CreatedWindow());
    QVERIFY(!dlg2->CreatedWindow()->isMaximized());
}

void RecordWindowTest::rateFollowsCurrentRowWithoutSelection()
{
    Frame f;
    auto* dlg = new TFormatWin(&f.top, f.area);
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QListWidget* list = dlg->ListBox;
    // Row 5 is current but selected by nothing; the rate must still come from the current row,
    // 8000 Hz.
    list->setCurrentRow(5);
    list->clearSelection();
    QVERIFY(list->selectedItems().isEmpty());
    QTest::mouseClick(dlg->ButOk, Qt::LeftButton);
    QVERIFY(dlg->CreatedWindow());
    QCOMPARE(int(dlg->CreatedWindow()->RecordingBuffer()->Format->SamplesPerSec), 8000);
}

void RecordWindowTest::escapeClosesOnlyFromFormOrButtons_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("closes");
    // Escape closes the dialog when the focus is on OK or Cancel, but not on the rate list or a
    // resolution radio item.
    QTest::newRow("Ok button") << "ButOk" << true;
    QTest::newRow("Cancel button") << "ButCancel" << true;
    QTest::newRow("rate list") << "ListBox" << false;
    QTest::newRow("resolution item") << "RadioItem1" << false;
}

void RecordWindowTest::escapeClosesOnlyFromFormOrButtons()
{
    QFETCH(QString, focus);
    QFETCH(bool, closes);
    Frame f;
    f.top.setEnabled(false);
    auto* dlg = new TFormatWin(&f.top, f.area);
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QPointer<TFormatWin> guard(dlg);
    auto* target = dlg->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QCOMPARE(dlg->focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Escape);
    // Runs pending deleteLater calls now, so guard reflects a close without waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(guard.isNull(), closes);
    // Closing also re-enables the disabled owner; staying open leaves it disabled.
    QCOMPARE(f.top.isEnabled(), closes);
    // No window is made either way.
    QVERIFY(f.area->children().isEmpty());
    // A dialog still open is deleted here so it is gone before f is destroyed.
    if (guard)
        delete guard.data();
}

void RecordWindowTest::cancelEnablesOwnerAndMakesNothing()
{
    Frame f;
    f.top.setEnabled(false);
    auto* dlg = new TFormatWin(&f.top, f.area);
    QPointer<TFormatWin> guard(dlg);
    QTest::mouseClick(dlg->ButCancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000);
    QVERIFY(f.top.isEnabled());
    QVERIFY(f.area->children().isEmpty());
}

// ---- drawing -------------------------------------------------------------------------------

void RecordWindowTest::silent8BitDrawsOnlyZeroRow()
{
    // 6000 Hz over 1 s and 400 columns gives 15 samples per pixel.
    auto b = silentBuffer(6000, 8);
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, 0, 1);
    const plat::TRect p = t.plot();
    QCOMPARE(t.g->SamplesPerPixel, 15);
    // Zero amplitude on the [-1, 1] axis: at 100 % Top is 15 and Bottom 261, so row 261 - 123 =
    // 138.
    const int zeroY = p.Bottom - (p.Bottom - p.Top) / 2;
    const std::uint32_t white = t.device(RecordPlotColor), grid = t.device(RecordGridColor),
                        wave = t.device(RecordWaveColor);
    // Silence at 128 must draw only the zero row; every other plot pixel is background or grid.
    for (int y = p.Top; y < p.Bottom; ++y)
        for (int x = p.Left; x < p.Right; ++x) {
            const std::uint32_t px = t.g->Bitmap()->pixel(x, y);
            if (y == zeroY) {
                QVERIFY2(px == wave, qPrintable(QStringLiteral("zero row at x %1").arg(x)));
            } else {
                QVERIFY2(px == white || px == grid, qPrintable(QStringLiteral("pixel %1, %2").arg(x).arg(y)));
            }
        }
}

void RecordWindowTest::fullScaleColumnSpansPlot_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::newRow("+32767 and -32767") << 32767 << -32767;
    QTest::newRow("+32767 and -32768 (held at the bottom)") << 32767 << -32768;
}

void RecordWindowTest::fullScaleColumnSpansPlot()
{
    QFETCH(int, high);
    QFETCH(int, low);
    auto b = silentBuffer(8000, 16);
    const std::int16_t pair[] = {static_cast<std::int16_t>(high), static_cast<std::int16_t>(low)};
    constexpr int kColumn = 100;
    // At 20 samples per pixel, column 100 covers frames 2000 to 2019; the pair at frames 2003 and
    // 2004 (4 bytes) gives it its max and min.
    b->WriteFrames(kColumn * 20 + 3, pair, 4);
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, 0, 1);
    QCOMPARE(t.g->SamplesPerPixel, 20);
    const plat::TRect p = t.plot();
    const int x = p.Left + kColumn;
    const std::uint32_t wave = t.device(RecordWaveColor);
    // Full scale reaches both the top and the bottom row of the plot, the second row's -32768
    // included.
    for (int y = p.Top; y < p.Bottom; ++y)
        QVERIFY2(t.g->Bitmap()->pixel(x, y) == wave, qPrintable(QString::number(y)));
    // Its neighbours two columns away are silent: only their zero row is drawn.
    int drawn = 0;
    for (int y = p.Top; y < p.Bottom; ++y)
        drawn += t.g->Bitmap()->pixel(x + 2, y) == wave;
    QCOMPARE(drawn, 1);
}

void RecordWindowTest::columnPastEndOfDataStaysBlank()
{
    auto b = silentBuffer(8000, 8);
    // Two seconds on the axis, one of data: the right half has nothing to show.
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, 0, 2);
    // 8000 Hz over 2 s and 400 columns gives 40.
    QCOMPARE(t.g->SamplesPerPixel, 40);
    const plat::TRect p = t.plot();
    const std::uint32_t wave = t.device(RecordWaveColor);
    auto waveIn = [&](int x) {
        int n = 0;
        for (int y = p.Top; y < p.Bottom; ++y)
            n += t.g->Bitmap()->pixel(x, y) == wave;
        return n;
    };
    // Column 199 covers frames 7960 to 7999, the last of the 8000, and draws its zero-row pixel;
    // column 200 would start at frame 8000.
    QCOMPARE(waveIn(p.Left + 199), 1);
    for (int x = p.Left + 200; x < p.Right; ++x)
        QCOMPARE(waveIn(x), 0);
}

void RecordWindowTest::panAtIntegerSamplesPerPixelEqualsFreshRedraw_data()
{
    // The grid follows the axis, which spreads the range over one pixel more than the data
    // columns; the starts are chosen so that no tick crosses a half pixel during the pan.
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("pixels"); // drag to the left by this many
    // A drag of n pixels to the left shows n / 400 s later, 10 pixels moving the view by 0.025 s.
    QTest::newRow("view later by 10 pixels") << 0.5 << 10;
    QTest::newRow("view later by 40 pixels") << 0.5 << 40;
    QTest::newRow("view earlier by 20 pixels") << 0.58 << -20;
}

void RecordWindowTest::panAtIntegerSamplesPerPixelEqualsFreshRedraw()
{
    QFETCH(double, start);
    QFETCH(int, pixels);
    auto b = silentBuffer(8000, 16);
    writeSine(*b, 16000, 293.3, 21000);
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, start, start + 1);
    QCOMPARE(t.g->SamplesPerPixel, 20);
    const plat::TRect p = t.plot();
    // Ten pixels below the plot, in the time strip.
    const int y = p.Bottom + 10;
    rightDrag(t.g, QPoint(250, y), QPoint(250 - pixels, y));
    const double moved = 1.0 * pixels / 400;
    QCOMPARE(t.g->XAxis().Min(), start + moved);
    const std::vector<std::uint32_t> panned = ::pixels(*t.g->Bitmap());
    // A full redraw must give the same bitmap as the scroll plus the redrawn uncovered columns.
    t.g->Redraw(0);
    const std::vector<std::uint32_t> fresh = ::pixels(*t.g->Bitmap());
    int differing = 0;
    QString first;
    // Counts differing pixels and keeps the position of the first, decoded from the row-by-row
    // index.
    for (std::size_t i = 0; i < fresh.size(); ++i)
        if (fresh[i] != panned[i] && differing++ == 0)
            first = QStringLiteral("first at %1, %2").arg(i % kGraphWidth).arg(i / kGraphWidth);
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, %2").arg(differing).arg(first)));
}

void RecordWindowTest::panStopsAtEndOfData()
{
    auto b = silentBuffer(8000, 16);
    // One second of data, shown from 0.4 to 0.9 s: 0.5 s over 400 columns.
    writeSine(*b, 8000, 101.7, 15000);
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, 0.4, 0.9);
    const int y = t.plot().Bottom + 5;
    rightDrag(t.g, QPoint(300, y), QPoint(200, y)); // would move by 0.125 s
    // 100 pixels are 0.125 s, which would end the view at 1.025 s; it stops at the data's end, 1.0
    // s, keeping the 0.5 s range.
    QCOMPARE(t.g->XAxis().Max(), 1.0);
    QCOMPARE(t.g->XAxis().Min(), 0.5);
    const std::vector<std::uint32_t> panned = pixels(*t.g->Bitmap());
    t.g->Redraw(0);
    // The clamped pan must also match a full redraw.
    QVERIFY(pixels(*t.g->Bitmap()) == panned);
    // And at the start.
    rightDrag(t.g, QPoint(100, y), QPoint(460, y));
    rightDrag(t.g, QPoint(100, y), QPoint(460, y));
    QCOMPARE(t.g->XAxis().Min(), 0.0);
    // The end is derived from the range, so it is compared within 1e-12.
    QVERIFY(std::fabs(t.g->XAxis().Max() - 0.5) < 1e-12);
}

void RecordWindowTest::panOfAmplitudeStaysWithinLimits()
{
    auto b = silentBuffer(8000, 16);
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, 0, 1);
    const plat::TRect p = t.plot();
    // Dragging down in the y strip moves the range up, at most to 2.
    rightDrag(t.g, QPoint(20, p.Top + 10), QPoint(20, p.Bottom - 1));
    rightDrag(t.g, QPoint(20, p.Top + 10), QPoint(20, p.Bottom - 1));
    QCOMPARE(t.g->YAxis().Max(), 2.0);
    QCOMPARE(t.g->YAxis().Min(), 0.0);
    // Each upward drag of 245 rows moves the range down about 1.99; the second already reaches -2,
    // and the third must leave [-2, 0] unchanged.
    rightDrag(t.g, QPoint(20, p.Bottom - 1), QPoint(20, p.Top));
    rightDrag(t.g, QPoint(20, p.Bottom - 1), QPoint(20, p.Top));
    rightDrag(t.g, QPoint(20, p.Bottom - 1), QPoint(20, p.Top));
    QCOMPARE(t.g->YAxis().Min(), -2.0);
    QCOMPARE(t.g->YAxis().Max(), 0.0);
}

void RecordWindowTest::pressesThatStartNoPan_data()
{
    QTest::addColumn<int>("where"); // 0 plot, 1 x strip
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("mods");
    // Only a right press without Shift or Ctrl in an axis strip starts a pan; none of these may
    // move an axis or clip the cursor.
    QTest::newRow("right inside the plot") << 0 << int(Qt::RightButton) << int(Qt::NoModifier);
    QTest::newRow("right with Shift in the x strip") << 1 << int(Qt::RightButton) << int(Qt::ShiftModifier);
    QTest::newRow("right with Ctrl in the x strip") << 1 << int(Qt::RightButton) << int(Qt::ControlModifier);
    QTest::newRow("left in the x strip") << 1 << int(Qt::LeftButton) << int(Qt::NoModifier);
    QTest::newRow("left inside the plot") << 0 << int(Qt::LeftButton) << int(Qt::NoModifier);
}

void RecordWindowTest::pressesThatStartNoPan()
{
    QFETCH(int, where);
    QFETCH(int, button);
    QFETCH(int, mods);
    auto b = silentBuffer(8000, 16);
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, 0.2, 0.7);
    const plat::TRect p = t.plot();
    // (200, 100) lies inside the plot; the other point is five pixels below it, in the time strip.
    const QPoint from = where == 0 ? QPoint(200, 100) : QPoint(200, p.Bottom + 5);
    const auto btn = Qt::MouseButton(button);
    const auto m = Qt::KeyboardModifiers(mods);
    QTest::mousePress(t.g, btn, m, from);
    // Moves 50 left and 20 up with the pressed button held, as in rightDrag.
    QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(50, 20)),
                     t.g->mapToGlobal(QPointF(from - QPoint(50, 20))), Qt::NoButton, btn, m);
    QCoreApplication::sendEvent(t.g, &move);
    QTest::mouseRelease(t.g, btn, m, from - QPoint(50, 20));
    QCOMPARE(t.g->XAxis().Min(), 0.2);
    QCOMPARE(t.g->XAxis().Max(), 0.7);
    QCOMPARE(t.g->YAxis().Min(), -1.0);
    // A press that starts no pan must leave no cursor clip behind.
    QVERIFY(!plat::CursorClip::active());
}

void RecordWindowTest::tinyGraphDrawsNothingAndIgnoresPans_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    // Widths up to 71, the 55 + 1 + 15 margin pixels, leave no column; 30 rows are fewer than the
    // 15 + 40 margin rows.
    QTest::newRow("60 wide") << 60 << 200;
    QTest::newRow("exactly the margins wide") << 71 << 200;
    QTest::newRow("30 high") << 300 << 30;
    QTest::newRow("1 x 1") << 1 << 1;
}

void RecordWindowTest::tinyGraphDrawsNothingAndIgnoresPans()
{
    QFETCH(int, w);
    QFETCH(int, h);
    auto b = silentBuffer(44100, 16);
    LoneGraph t(b.get(), w, h, 0, 1);
    QVERIFY(!t.g->PlotUsable());
    // SamplesPerPixel keeps its floor of 1 even with no columns.
    QVERIFY(t.g->SamplesPerPixel >= 1);
    const std::vector<std::uint32_t> before = pixels(*t.g->Bitmap());
    // Each drawing call, even for columns far outside the bitmap, must leave it untouched.
    t.g->Redraw(0);
    t.g->Redraw(5);
    t.g->Redraw(-5);
    t.g->DrawColumns(-100, 1000);
    t.g->DrawGrid(-100, 1000);
    t.g->DrawData(-100, 1000);
    QVERIFY(pixels(*t.g->Bitmap()) == before);
    // Presses in the bottom strip, the top-left corner and the right edge, each dragged two ways;
    // none may move an axis.
    for (QPoint from : {QPoint(10, h - 2), QPoint(2, 2), QPoint(w - 1, h / 2)}) {
        rightDrag(t.g, from, from + QPoint(-7, 9));
        rightDrag(t.g, from, from + QPoint(12, -3));
    }
    QCOMPARE(t.g->XAxis().Min(), 0.0);
    QCOMPARE(t.g->XAxis().Max(), 1.0);
    QCOMPARE(t.g->YAxis().Min(), -1.0);
    QCOMPARE(t.g->YAxis().Max(), 1.0);
    (void)t.g->SampleToPixel(44100);
}

void RecordWindowTest::sixtyPixelWideWindow()
{
    Frame f;
    f.area->setGeometry(0, 0, 900, 600);
    auto* w = new TSourceForm2(silentBuffer(11025, 16), f.area);
    w->showNormal();
    // 60 pixels leave the graph narrower than its 71 margin pixels, so it has no plot.
    w->resize(60, 240);
    QCoreApplication::processEvents();
    QVERIFY(w->Graph->width() < 70);
    QVERIFY(w->Graph->SamplesPerPixel >= 1);
    const QPoint strip(5, w->Graph->height() / 2);
    // A 30-pixel drag down in the amplitude strip must not pan a graph without a plot.
    rightDrag(w->Graph, strip, strip + QPoint(0, 30));
    QCOMPARE(w->Graph->YAxis().Max(), 1.0);
    w->resize(700, 400);
    QCoreApplication::processEvents();
    QVERIFY(w->Graph->PlotUsable());
    // Grown again, the graph shows the recording.
    const plat::TRect p = w->Graph->GetPlotRect();
    const std::uint32_t wave = w->Graph->Bitmap()->colorMatch(RecordWaveColor);
    // The zero row of a silent buffer: (Top + Bottom) / 2 plus the odd height's remainder equals
    // Bottom - height / 2, the row used above.
    QCOMPARE(w->Graph->Bitmap()->pixel(p.Left + 10, (p.Top + p.Bottom) / 2 + ((p.Bottom - p.Top) % 2)), wave);
}

void RecordWindowTest::sampleToPixelFollowsView()
{
    auto b = silentBuffer(8000, 8);
    LoneGraph t(b.get(), kGraphWidth, kGraphHeight, 0.25, 0.75);
    // 8000 Hz over 0.5 s and 400 columns gives 10.
    QCOMPARE(t.g->SamplesPerPixel, 10);
    const int left = t.plot().Left;
    // Sample 2000 is the view's start at 0.25 s, so it maps to the first column.
    QCOMPARE(t.g->SampleToPixel(2000), std::int64_t(left));
    // (2019 - 2000) / 10 = 1.9, truncated to 1.
    QCOMPARE(t.g->SampleToPixel(2019), std::int64_t(left + 1));
    // 4000 / 10 = 400: the view's end falls on Right, one past the last column.
    QCOMPARE(t.g->SampleToPixel(6000), std::int64_t(left + 400));
    // (1991 - 2000) / 10 = -0.9 truncates to 0, not -1.
    QCOMPARE(t.g->SampleToPixel(1991), std::int64_t(left)); // toward zero
}

// ---- the window and the main window ---------------------------------------------------------

void RecordWindowTest::activationSwitchesRecordCommands()
{
    Frame f;
    // Disables every recording command, then enables the three as New Record Blank leaves them.
    for (const char* name : kRecordCommands)
        f.main.SetCommandEnabled(name, false);
    f.main.SetCommandEnabled("NewRecordBlank1", true);
    f.main.SetCommandEnabled("ButRecordWin", true);
    f.main.SetCommandEnabled("StartRecording1", true); // as New Record Blank leaves it

    // A new child becomes the active window at once.
    auto* w = new TSourceForm2(silentBuffer(11025, 16), f.area);
    QCOMPARE(f.area->activeChild(), w);
    auto expect = [&](bool blank, bool start, bool stop, bool recWin, bool rec) {
        QCOMPARE(f.main.CommandEnabled("NewRecordBlank1"), blank);
        QCOMPARE(f.main.CommandEnabled("StartRecording1"), start);
        QCOMPARE(f.main.CommandEnabled("StopRecording1"), stop);
        QCOMPARE(f.main.CommandEnabled("ButRecordWin"), recWin);
        QCOMPARE(f.main.CommandEnabled("ButRecord"), rec);
    };
    expect(false, true, false, false, true); // activated: Start left as it was

    // Another window becomes active: the recording commands go.
    auto* other = new plat::MdiChild;
    other->setWidget(new QWidget);
    f.area->addChild(other);
    QCOMPARE(f.area->activeChild(), other);
    expect(true, false, false, true, false);

    // Reactivated, the window leaves Start as it was, now disabled.
    f.area->setActiveSubWindow(w);
    QCOMPARE(f.area->activeChild(), w);
    expect(false, false, false, false, true);
}

void RecordWindowTest::closingTellsHostAndFreesBuffer()
{
    Frame f;
    HostDouble host;
    // Installed for this scope only, so the host receives the closing call.
    ScopedRecordHost installed(&host);
    auto* w = new TSourceForm2(silentBuffer(8000, 8), f.area);
    QPointer<TSourceForm2> guard(w);
    // Enabled first, so the check after close shows closing disables it.
    f.main.SetCommandEnabled("ButRecord", true);
    w->close();
    // close tells the host once, with the closing window.
    QCOMPARE(host.closing.size(), std::size_t(1));
    QCOMPARE(host.closing[0], static_cast<TChildForm2*>(w));
    QCOMPARE(f.main.CommandEnabled("ButRecord"), false);
    QCOMPARE(f.main.CommandEnabled("NewRecordBlank1"), true);
    // The window itself is deleted later, through the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000);
    QCOMPARE(host.closing.size(), std::size_t(1)); // once, not again on destruction
}

void RecordWindowTest::freeRecordFileNameSkipsExistingAndOpen()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    auto none = [](const QString&) { return false; };
    // Nothing exists yet, so number 1 is free.
    QCOMPARE(FreeRecordFileName(folder, none), folder + "Untitled1.wav");
    // Files 1, 2 and 4 exist, so 3 is the first free number.
    for (const char* name : {"Untitled1.wav", "Untitled2.wav", "Untitled4.wav"}) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(FreeRecordFileName(folder, none), folder + "Untitled3.wav");
    // 3 counts as taken while open and 4 exists, so 5 is next.
    auto threeOpen = [&](const QString& path) { return path == folder + "Untitled3.wav"; };
    QCOMPARE(FreeRecordFileName(folder, threeOpen), folder + "Untitled5.wav");
    // A dangling link is no free name either: writing there would land elsewhere.
    QVERIFY(QFile::link(folder + "nowhere/x.wav", folder + "Untitled5.wav"));
    QCOMPARE(FreeRecordFileName(folder, threeOpen), folder + "Untitled6.wav");
}

// Builds the application object and runs every slot above, data rows included.
QTEST_MAIN(RecordWindowTest)
#include "record_window_test.moc"
