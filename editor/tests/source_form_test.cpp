// The source window on real MDI windows over generated wave files: the waveform from the
// envelope and from the samples, rows of known values, ZoomAllY, bookmarks, the close cascade,
// activation, and edits and undos through the window, byte for byte.

#include "editor/pixel_kit.h"
#include "editor/source_form.h"
#include "editor/source_graph.h"
#include "editor/tests/area_main_window.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/wave_fixture.h"
#include "engine/text_lookup.h"
#include "engine/wave_format.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"

#include <QPointer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace vx;

namespace {

// Shared log of close and recent-file events, cleared in init. Tests compare its order to check
// the close cascade, for example that owned windows log their close before the source window's
// file is remembered.
std::vector<std::string> journal;

using vxtest::AreaMainWindow;
using vxtest::flushDeletes;

// Host installed through hostLink in init. It records each remembered file both in `recent` and in
// the journal, so tests can check the files themselves or their order against close events. It
// also counts play-button updates.
class TestHost : public ISourceFormHost {
public:
    void AddRecentFile(const std::string& fileName) override
    {
        recent.push_back(fileName);
        journal.push_back("recent " + fileName);
    }
    // Only counted; the activation test expects at least one update after a source window opens.
    void UpdatePlayButton() override { ++playButtonUpdates; }
    int playButtonUpdates = 0;
    std::vector<std::string> recent;
};

// A window owned by a source window, as a spectrum window is: it locks a range of the source
// when it shows a spectrum document, and it may have unsaved changes.
class OwnedForm : public TChildForm {
public:
    // The base is constructed before any member, so document.get() still sees the pointer before
    // it is moved into spectrum_. With a null document the base gets null and spectrum_ stays
    // empty.
    OwnedForm(TChildForm* owner, std::unique_ptr<tSpectrumSpeechEdit> document, std::string name)
        : TChildForm(owner, document.get()), spectrum_(std::move(document)), name_(std::move(name))
    {
        // The title shows the name the test gives, so each owned window can be told apart.
        setWindowTitle(QString::fromStdString(name_));
    }
    // Runs while spectrum_ is still alive, because members are destroyed only after the destructor
    // body.
    ~OwnedForm() override { finishDestroying(); }

    // Logs before the base handles the close, so the entry appears even when the close is then
    // cancelled. anOwnedWindowThatStaysOpenKeepsTheSourceWindowOpen relies on this and expects "A
    // close" alone.
    void FormClose(QObject* sender, TCloseAction& action) override
    {
        journal.push_back(name_ + " close");
        TChildForm::FormClose(sender, action);
    }
    void Undo() override {}
    void Save() override {}
    // Reports the spectrum document's segment as the range this window holds. Without a spectrum
    // document it gives start 0xFFFFFFFF and length 0. undoOfALockedRangeIsRefused passes 6000 and
    // 4001, which covers samples 6000 to 10000.
    void GetLinkedRange(SampleIndex& start, SampleIndex& length) override
    {
        start = spectrum_ ? spectrum_->SegStart : 0xFFFFFFFF;
        length = spectrum_ ? spectrum_->SegLength : 0;
    }
    void UpdateCaption() override {}
    void LanguageChanged() override {}
    void UpdateStatusTexts() override {}

private:
    std::unique_ptr<tSpectrumSpeechEdit> spectrum_;
    std::string name_;
};

// Wraps each key in angle brackets, so "SourceGrXLabel" becomes "<SourceGrXLabel>". A retitled
// axis then shows that its text came from this lookup and not from the default one.
class RenamedTexts : public ITextLookup {
public:
    std::string Text(std::string_view key) const override { return "<" + std::string(key) + ">"; }
};

// Copies the samples' bytes as they lie in memory, two bytes per sample in the host's byte order.
std::vector<std::uint8_t> bytesOf(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

// One sample per block of blockAlign bytes, 8 bits per byte. For example, 8000 Hz with blockAlign
// 2 gives 16 bits and 16000 bytes a second. Other fields keep the defaults of TPcmWaveFormat.
TPcmWaveFormat waveFormat(std::uint32_t rate, int blockAlign)
{
    TPcmWaveFormat f;
    f.SamplesPerSec = rate;
    f.BlockAlign = static_cast<std::uint16_t>(blockAlign);
    f.BitsPerSample = static_cast<std::uint16_t>(8 * blockAlign);
    f.AvgBytesPerSec = rate * static_cast<std::uint32_t>(blockAlign);
    return f;
}

// A voice-like test signal: a few partials under a slow swell, plus a little noise.
std::vector<std::int16_t> speechLike(int count, std::uint32_t rate)
{
    // A fixed seed, so equal count and rate give equal samples on every call and every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        // Varies between 0.1 and 1.0 at 1.3 Hz.
        const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 1.3 * t);
        // The partials' amplitudes add up to at most 0.87. At a full swell that is 26000 × 0.87 =
        // 22620, plus at most 300 of noise, so 22920 stays inside the int16 range.
        const double s = 0.5 * std::sin(2 * M_PI * 140 * t) + 0.25 * std::sin(2 * M_PI * 420 * t) +
                         0.12 * std::sin(2 * M_PI * 910 * t);
        v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(26000 * swell * s) + noise(rng));
    }
    return v;
}

// Reads the drawn plot row by row, then column by column, in a fixed order. Two vectors taken from
// the same plot size can therefore be compared element by element.
std::vector<std::uint32_t> plotPixels(tSpGraph* g)
{
    std::vector<std::uint32_t> v;
    plat::Surface* s = g->backSurface();
    for (int y = g->PlotTop; y < g->PlotBottom; ++y)
        for (int x = g->PlotLeft; x < g->PlotRight; ++x)
            v.push_back(s->pixel(x, y));
    return v;
}

// Rows of each plot column that hold the data colour.
std::vector<std::set<int>> dataRows(tSpGraph* g)
{
    // One set per plot column, indexed by x - PlotLeft.
    std::vector<std::set<int>> rows(static_cast<std::size_t>(g->PlotRight - g->PlotLeft));
    plat::Surface* s = g->backSurface();
    for (int y = g->PlotTop; y < g->PlotBottom; ++y)
        for (int x = g->PlotLeft; x < g->PlotRight; ++x)
            if (s->pixel(x, y) == SurfacePalette[palWindowText])
                rows[static_cast<std::size_t>(x - g->PlotLeft)].insert(y);
    return rows;
}

} // namespace

// Runs the source window inside a shown MDI area, with scripted dialogs, a test host and a main
// window. Every test starts from a fresh temporary directory and an empty journal.
class SourceFormTest : public QObject {
    Q_OBJECT

    plat::MdiArea* area = nullptr;
    // Installed through mainLink; tests read the command states it tracks through CommandEnabled
    // and CommandChecked.
    AreaMainWindow* main = nullptr;
    // Holds the answers the tests script and records each question asked. Any question without a
    // scripted answer counts in `unscripted`, which cleanup requires to be zero.
    plat::ScriptedDialogs* dialogs = nullptr;
    TestHost* host = nullptr;
    // Held in optionals so cleanup can end each installation before it deletes the object that was
    // installed.
    std::optional<ScopedSourceFormHost> hostLink;
    std::optional<ScopedMainWindow> mainLink;
    std::unique_ptr<vxtest::TempDir> dir;
    // Numbers the wave files, so each open in a test writes its own file.
    int files = 0;

    // Writes a WAV file with the given data, opens it as a document and scans the whole range [0,
    // DataSize). Only then is a form built over the document and added to the area.
    TSourceForm* open(const std::vector<std::uint8_t>& data, std::uint32_t rate = 8000, int blockAlign = 2)
    {
        const std::string path = dir->file("wave" + std::to_string(++files) + ".wav");
        vxtest::WriteFile(path, vxtest::WaveBytes(waveFormat(rate, blockAlign), data));
        auto* doc = new tFileSpeechEdit(path);
        doc->StartScan(0, doc->DataSize, false);
        auto* form = new TSourceForm(doc);
        area->addChild(form);
        return form;
    }
    // The 16-bit shortcut, with two bytes per sample.
    TSourceForm* open16(const std::vector<std::int16_t>& samples, std::uint32_t rate = 8000)
    {
        return open(bytesOf(samples), rate, 2);
    }
    // A copy of the document's bytes, so later edits leave the snapshot unchanged.
    static std::vector<std::uint8_t> dataOf(TSourceForm* form)
    {
        const tFileSpeechEdit* doc = form->SourceDocument();
        return {doc->Data, doc->Data + doc->DataSize};
    }
    // Draws the view [first, first + count) from the given source, everything anew.
    static bool paint(TSourceForm* form, SampleIndex first, SampleIndex count, TWaveSource source)
    {
        tSourceGraph* g = form->SourceGraph();
        g->WaveSource = source;
        g->SetXRange(first, count);
        g->RedrawKind = rkAll;
        g->Repaint();
        return !g->Updating() && g->RedrawKind == rkNone;
    }
    // With the default segStart of -1 the owned window has no spectrum document and locks nothing.
    // Otherwise it gets a spectrum document over [segStart, segStart + segLength) of the owner's
    // source.
    OwnedForm* openOwned(TSourceForm* owner, const char* name, SampleIndex segStart = -1, SampleIndex segLength = 0)
    {
        std::unique_ptr<tSpectrumSpeechEdit> spectrum;
        if (segStart >= 0)
            spectrum = std::make_unique<tSpectrumSpeechEdit>(owner->SourceDocument(), segStart, segLength);
        auto* form = new OwnedForm(owner, std::move(spectrum), name);
        area->addChild(form);
        return form;
    }

private slots:
    // Dialogs, host and main-window links are set up before any form exists. The area is shown and
    // exposed before the tests read sizes and pixels from it.
    void init()
    {
        journal.clear();
        dir = std::make_unique<vxtest::TempDir>();
        dialogs = new plat::ScriptedDialogs;
        host = new TestHost;
        hostLink.emplace(host);
        area = new plat::MdiArea;
        area->resize(900, 600);
        main = new AreaMainWindow(*area, true);
        mainLink.emplace(main);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
    }
    // Tears down in reverse order. The main window detaches, then the area and its forms go, then
    // deferred deletes are flushed. Only after that are the links reset and their objects deleted.
    void cleanup()
    {
        main->Detach();
        delete area;
        flushDeletes();
        mainLink.reset();
        delete main;
        hostLink.reset();
        delete host;
        // Read before the dialogs go, and compared last. QCOMPARE returns on failure, so comparing
        // earlier would skip the teardown.
        const int unscripted = dialogs->unscripted;
        delete dialogs;
        dir.reset();
        QCOMPARE(unscripted, 0);
    }

    // ---- the form ----------------------------------------------------------------------------

    void firstWindowOpensMaximizedWithTheFileNameAsCaption()
    {
        // 16000 samples at 8000 Hz, two seconds.
        TSourceForm* first = open16(speechLike(16000, 8000));
        QVERIFY(first->isMaximized());
        QVERIFY(main->CommandChecked("ButMaximize"));
        QCOMPARE(first->windowTitle().toStdString(), first->SourceDocument()->FileName);
        QCOMPARE(first->objectName(), QStringLiteral("TSourceForm"));
        QCOMPARE(first->property("HelpContext").toInt(), 5);
        QCOMPARE(first->minimumSize(), QSize(320, 220));
        QCOMPARE(first->SourceGraph()->XAxis().Title(), std::string("SourceGrXLabel"));
        QCOMPARE(first->SourceGraph()->YAxis().Title(), std::string("SourceGrYLabel"));
        QCOMPARE(first->SourceGraph()->YLimitMin, -1.0);
        QCOMPARE(first->SourceGraph()->YLimitMax, 1.0);

        // The first window is taken out of maximized state, so the second one opens at its normal
        // size.
        first->showNormal();
        TSourceForm* second = open16(speechLike(16000, 8000));
        QVERIFY(!second->isMaximized());
        QCOMPARE(second->ClientArea()->size(), QSize(485, 231));
    }

    void activationEnablesTheSourceCommands()
    {
        // Set before the open, so the test shows that activation clears it and checks ItemPlayAll
        // instead.
        main->SetCommandChecked("ItemPlaySource", true);
        TSourceForm* form = open16(speechLike(16000, 8000));
        QVERIFY(main->CommandEnabled("ActAnalysis"));
        QVERIFY(main->CommandEnabled("ActFileSaveAs"));
        QVERIFY(main->CommandEnabled("ActBookmarkNew"));
        // The selection is empty, so commands that need a selection start disabled.
        QVERIFY(!main->CommandEnabled("ActFileSaveSel"));
        QVERIFY(!main->CommandEnabled("ActEditCut"));
        QVERIFY(main->CommandChecked("ItemPlayAll"));
        QVERIFY(!main->CommandChecked("ItemPlaySource"));
        QVERIFY(host->playButtonUpdates >= 1);

        // Samples 100 to 149 selected; copy is then enabled while this form is still active.
        form->Document->SelStart = 100;
        form->Document->SetSelLength(50);
        QVERIFY(main->CommandEnabled("ActEditCopy"));
        TSourceForm* other = open16(speechLike(16000, 8000));
        QVERIFY(area->activeChild() == other);
        // After deactivation, even the selection's commands are off.
        form->FormDeactivate(form);
        QVERIFY(!main->CommandEnabled("ActAnalysis"));
        QVERIFY(!main->CommandEnabled("ActEditCopy"));
        // Activating the form again, with its 50 samples selected, enables every command that
        // needs a selection.
        area->setActiveSubWindow(form);
        QVERIFY(main->CommandEnabled("ActAnalysis"));
        for (const char* name : {"ActFileSaveSel", "ActEditCut", "ActEditCopy", "ActEditDelete"})
            QVERIFY2(main->CommandEnabled(name), name);
    }

    // The clipboard image is put there before activation. Paste is enabled for the form whose rate
    // matches the image, 8000 Hz, and not after an 11025 Hz image.
    void activationEnablesPasteForAClipboardImageOfTheSameFormat()
    {
        const std::vector<std::uint8_t> samples = bytesOf(speechLike(400, 8000));
        auto putImage = [&](std::uint32_t rate) {
            // The image is the wave header with the data size, followed by the sample bytes.
            const auto header = MakeWaveFileHeader(MakePcmFormat(rate, 2), std::uint32_t(samples.size()));
            std::vector<std::uint8_t> image(sizeof header);
            std::memcpy(image.data(), &header, sizeof header);
            image.insert(image.end(), samples.begin(), samples.end());
            QVERIFY(plat::Clipboard::setWaveImage(image.data(), std::int64_t(image.size())));
        };
        TSourceForm* form = open16(speechLike(16000, 8000));
        TSourceForm* other = open16(speechLike(16000, 8000));
        putImage(8000);
        area->setActiveSubWindow(form);
        QVERIFY(main->CommandEnabled("ActEditPaste"));
        putImage(11025);
        area->setActiveSubWindow(other);
        QVERIFY(!main->CommandEnabled("ActEditPaste"));
    }

    void languageChangeRetitlesTheAxes()
    {
        TSourceForm* form = open16(speechLike(16000, 8000));
        {
            // The lookup is replaced only inside this scope; the default comes back when `renamed`
            // goes.
            RenamedTexts texts;
            const ScopedTextLookup renamed(&texts);
            form->LanguageChanged();
            QCOMPARE(form->SourceGraph()->XAxis().Title(), std::string("<SourceGrXLabel>"));
            QCOMPARE(form->SourceGraph()->YAxis().Title(), std::string("<SourceGrYLabel>"));
            QVERIFY(form->StatusBar != nullptr);
        }
        // Seeded with other values, so the check shows the call wrote them. It gives the same
        // start of 0xFFFFFFFF that an owned window reports without a spectrum document.
        SampleIndex start = 0, length = 1;
        form->GetLinkedRange(start, length);
        QCOMPARE(start, SampleIndex(0xFFFFFFFF));
    }

    // ---- drawing -----------------------------------------------------------------------------

    void envelopeAndSamplesDrawTheSamePixels_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("blockAlign");
        QTest::addColumn<int>("samplesPerColumn");
        QTest::addColumn<int>("first");
        // Blocks of 48 bytes (24 frames), of 51 bytes (blocks do not start on frames) and 8-bit
        // blocks of 24 bytes; views of at least two blocks per column, whose columns cut blocks
        // anywhere, and views that end with the data.
        for (int blockAlign : {2, 1}) {
            for (int rate : {8000, 8500}) {
                // Each rate and width gets five rows. A samplesPerColumn of 0 means the whole
                // file, and a first of -1 means a view that ends on the last frame.
                const std::string tag = std::to_string(rate) + (blockAlign == 2 ? " 16-bit" : " 8-bit");
                QTest::newRow((tag + " 52 per column").c_str()) << rate << blockAlign << 52 << 12345;
                QTest::newRow((tag + " 77 per column").c_str()) << rate << blockAlign << 77 << 1001;
                QTest::newRow((tag + " 250 per column").c_str()) << rate << blockAlign << 250 << 0;
                QTest::newRow((tag + " whole").c_str()) << rate << blockAlign << 0 << 0;
                QTest::newRow((tag + " at the end").c_str()) << rate << blockAlign << 61 << -1;
            }
        }
    }
    void envelopeAndSamplesDrawTheSamePixels()
    {
        QFETCH(int, rate);
        QFETCH(int, blockAlign);
        QFETCH(int, samplesPerColumn);
        QFETCH(int, first);
        // 30 s plus 7 frames. At 8000 Hz that is 240007 = 24 × 10000 + 7, and at 8500 Hz it is
        // 255007 = 24 × 10625 + 7, so the data always ends seven frames past a multiple of 24.
        const int frames = rate * 30 + 7;
        std::vector<std::int16_t> samples = speechLike(frames, rate);
        std::vector<std::uint8_t> data;
        if (blockAlign == 2) {
            data = bytesOf(samples);
        } else {
            // Offset-binary 8-bit: 128 plus the 16-bit value divided by 256, truncated toward
            // zero. The peak of 22920 becomes 128 + 89 = 217.
            for (std::int16_t s : samples)
                data.push_back(static_cast<std::uint8_t>(128 + s / 256));
        }
        TSourceForm* form = open(data, rate, blockAlign);
        tSourceGraph* g = form->SourceGraph();
        const SampleIndex columns = g->PlotRight - g->PlotLeft;
        // With C plot columns, 61 per column asks for 61 × C samples. With first = -1, start is
        // frames - 61 × C, so the view ends on the last frame.
        const SampleIndex count = samplesPerColumn == 0 ? frames : columns * samplesPerColumn;
        const SampleIndex start = first < 0 ? frames - count : first;

        // Auto is drawn first; with at least two envelope entries per column it is expected to
        // choose the envelope.
        QVERIFY(paint(form, start, count, TWaveSource::Auto));
        // SamplesPerPixel × blockAlign is the number of bytes per column.
        QVERIFY2(g->SamplesPerPixel * blockAlign >= 2 * form->SourceDocument()->EnvelopeBlock,
                 "the view must hold at least two envelope entries per column");
        QVERIFY(g->EnvelopeMode());
        const std::vector<std::uint32_t> fromAuto = plotPixels(g);
        QVERIFY(paint(form, start, count, TWaveSource::Envelope));
        const std::vector<std::uint32_t> fromEnvelope = plotPixels(g);
        QVERIFY(paint(form, start, count, TWaveSource::Samples));
        const std::vector<std::uint32_t> fromSamples = plotPixels(g);
        // All three sources must give the same pixels, so the envelope loses nothing that a
        // reading of each sample would show.
        QVERIFY(fromEnvelope == fromSamples);
        QVERIFY(fromAuto == fromSamples);

        // Something was drawn in nearly every column.
        const std::vector<std::set<int>> rows = dataRows(g);
        int drawn = 0;
        for (const auto& r : rows)
            drawn += r.empty() ? 0 : 1;
        // Up to two columns may be empty, for example the ones past the end of a whole-file view.
        QVERIFY2(drawn >= int(rows.size()) - 2, qPrintable(QString("%1 of %2").arg(drawn).arg(rows.size())));
    }

    void zoomedInTheSamplesAreDrawn()
    {
        TSourceForm* form = open16(speechLike(80000, 8000));
        tSourceGraph* g = form->SourceGraph();
        // 400 samples leave few samples per column, so Auto reads samples; the whole 80000 samples
        // switch it to the envelope.
        QVERIFY(paint(form, 4000, 400, TWaveSource::Auto));
        QVERIFY(!g->EnvelopeMode());
        QVERIFY(paint(form, 0, 80000, TWaveSource::Auto));
        QVERIFY(g->EnvelopeMode());
    }

    void constantSignalsDrawAFlatLineAtTheirRow_data()
    {
        QTest::addColumn<int>("blockAlign");
        QTest::addColumn<int>("value");
        QTest::newRow("16-bit silence") << 2 << 0;
        QTest::newRow("16-bit half scale") << 2 << 16384;
        QTest::newRow("16-bit negative") << 2 << -20000;
        // For 8-bit data 128 is the centre value, the silent level.
        QTest::newRow("8-bit silence") << 1 << 128;
        QTest::newRow("8-bit above the middle") << 1 << 200;
    }
    void constantSignalsDrawAFlatLineAtTheirRow()
    {
        QFETCH(int, blockAlign);
        QFETCH(int, value);
        const int frames = 24000;
        std::vector<std::uint8_t> data;
        if (blockAlign == 2)
            data = bytesOf(std::vector<std::int16_t>(frames, static_cast<std::int16_t>(value)));
        else
            data.assign(frames, static_cast<std::uint8_t>(value));
        TSourceForm* form = open(data, 8000, blockAlign);
        tSourceGraph* g = form->SourceGraph();
        for (TWaveSource source : {TWaveSource::Envelope, TWaveSource::Samples}) {
            for (SampleIndex count : {SampleIndex(frames), SampleIndex(2000)}) {
                QVERIFY(paint(form, 0, count, source));
                // Row [Min k + PlotBottom] - [s k / 32767], or for 8-bit data centred on 128
                // [(Min + 128/127) k + PlotBottom] - [s k / 127]; Min = -1 here.
                const double k = (g->PlotBottom - g->PlotTop) / 2.0;
                const int expected =
                    blockAlign == 2 ? int(std::nearbyint(-k + g->PlotBottom)) - int(std::nearbyint(value * k / 32767))
                                    : int(std::nearbyint((-1 + 128.0 / 127) * k + g->PlotBottom)) -
                                          int(std::nearbyint(value * k / 127));
                QCOMPARE(g->RowOf(value), expected);
                const std::vector<std::set<int>> rows = dataRows(g);
                // The whole file may leave the last columns empty, past its end.
                const int lastColumn = g->ColumnOf(frames - 1, g->PlotLeft) - g->PlotLeft;
                // Bounds how many columns at the right may stay empty past the data.
                QVERIFY(lastColumn >= int(rows.size()) - g->Columns() / int(g->SamplesPerPixel) - 2);
                for (int x = 0; x < int(rows.size()); ++x) {
                    const std::set<int>& r = rows[std::size_t(x)];
                    // Columns up to the last frame hold exactly the expected row. The next column
                    // may be empty or hold that row, and all later columns must be empty.
                    const bool ok = x <= lastColumn      ? r == std::set<int>{expected}
                                    : x > lastColumn + 1 ? r.empty()
                                                         : r.empty() || r == std::set<int>{expected};
                    QVERIFY2(ok, qPrintable(QString("column %1 has %2 rows").arg(x).arg(r.size())));
                }
            }
        }
    }

    void readingStopsAtTheLastSampleAndEntry()
    {
        // Exact-size buffers, so that the sanitizer sees any read past them. 16-bit blocks of 51
        // bytes: frame 25 starts in block 0 and ends in block 1.
        for (int blockAlign : {1, 2}) {
            const SampleIndex frames = 1001;
            // 51 is odd, so the 16-bit frame 25 (bytes 50 and 51) lies across blocks 0 and 1.
            const SampleIndex blockBytes = blockAlign == 2 ? 51 : 24;
            std::vector<std::uint8_t> data(static_cast<std::size_t>(frames * blockAlign));
            std::mt19937 rng(3);
            for (auto& b : data)
                b = static_cast<std::uint8_t>(rng());
            // Rounded up. 2002 bytes over 51-byte blocks gives 40 blocks, and 1001 bytes over
            // 24-byte blocks gives 42, the last block of each being partial.
            const SampleIndex blocks = (SampleIndex(data.size()) + blockBytes - 1) / blockBytes;
            EnvelopeTable table;
            table.resize(blocks);
            for (SampleIndex b = 0; b < blocks; ++b) {
                EnvelopeEntry e;
                QVERIFY(ScanEnvelopeBlock(data.data(), SampleIndex(data.size()), blockAlign, blockBytes, b, e));
                table.set(b, e);
            }
            std::vector<std::uint8_t> exact(data); // no slack after the last sample
            // The reader is built over the exact copy, whose size is frames × blockAlign.
            WaveColumnReader r{exact.data(), frames, blockAlign, &table, blockBytes};
            for (SampleIndex after :
                 {SampleIndex(0), SampleIndex(24), SampleIndex(25), SampleIndex(500), SampleIndex(990)}) {
                // Ends reach up to 5000, far past the last frame, 1000.
                for (SampleIndex upTo : {after + 1, after + 60, after + 333, SampleIndex(1000), SampleIndex(5000)}) {
                    int eLo, eHi, sLo, sHi;
                    // Each reading is seeded by InitialExtremes, then Extremes folds the range
                    // (after, upTo] into it, once from the envelope (true) and once from the
                    // samples (false).
                    r.InitialExtremes(eLo, eHi);
                    r.InitialExtremes(sLo, sHi);
                    r.Extremes(after, upTo, true, eLo, eHi);
                    r.Extremes(after, upTo, false, sLo, sHi);
                    // Starts beyond any sample value, so the first sample always replaces them.
                    int lo = 1 << 20, hi = -(1 << 20);
                    // The reference covers after + 1 through upTo, clamped to the last frame,
                    // frames - 1.
                    for (SampleIndex i = after + 1; i <= std::min(upTo, frames - 1); ++i) {
                        lo = std::min(lo, r.Sample(i));
                        hi = std::max(hi, r.Sample(i));
                    }
                    // The readings run before this check, so even a range with no frames in it is
                    // read.
                    if (after + 1 > std::min(upTo, frames - 1))
                        continue;
                    QCOMPARE(eLo, lo);
                    QCOMPARE(eHi, hi);
                    QCOMPARE(sLo, lo);
                    QCOMPARE(sHi, hi);
                }
            }
        }
    }

    void aViewEndingInsideTheLastColumnDrawsUpToTheLastSample()
    {
        // 16003 frames over the plot's columns leave a last column with fewer samples.
        TSourceForm* form = open16(speechLike(16003, 8000));
        // The last column holds fewer samples than the others, and columns from lastColumn + 2 on
        // must stay empty for both sources.
        tSourceGraph* g = form->SourceGraph();
        for (TWaveSource source : {TWaveSource::Envelope, TWaveSource::Samples}) {
            QVERIFY(paint(form, 0, 16003, source));
            const std::vector<std::set<int>> rows = dataRows(g);
            const int lastColumn = g->ColumnOf(16002, g->PlotLeft) - g->PlotLeft;
            for (int x = lastColumn + 2; x < int(rows.size()); ++x)
                QVERIFY2(rows[std::size_t(x)].empty(), qPrintable(QString("column %1").arg(x)));
        }
    }

    void zoomAllYFitsTheWholeBlocks()
    {
        // 16-bit: -8000..12000 over the whole blocks; a louder sample in the last, partial block
        // is not counted.
        std::vector<std::int16_t> samples = speechLike(16010, 8000);
        for (auto& s : samples)
            s = static_cast<std::int16_t>(std::clamp<int>(s, -8000, 12000));
        samples.back() = 30000;
        TSourceForm* form = open16(samples);
        form->ZoomAllY();
        QCOMPARE(form->Graph->YAxis().Min(), -8000 / 32767.0);
        QCOMPARE(form->Graph->YAxis().Max(), 12000 / 32767.0);
    }

    void zoomAllYOnEightBitsAboveTheMiddleStaysAboveZero()
    {
        // Every byte is 150, which is 22 above the centre value of 128. The fitted range must hold
        // 22 / 127 ≈ 0.173, stay above zero, and span at least 2 / 1024.
        TSourceForm* form = open(std::vector<std::uint8_t>(24000, 150), 8000, 1);
        form->ZoomAllY();
        const double v = 22 / 127.0;
        QVERIFY(form->Graph->YAxis().Min() > 0);
        QVERIFY(form->Graph->YAxis().Min() < v);
        QVERIFY(form->Graph->YAxis().Max() > v);
        QVERIFY(form->Graph->YAxis().Max() - form->Graph->YAxis().Min() >= 2.0 / 1024 - 1e-12);
    }

    // ---- bookmarks ---------------------------------------------------------------------------

    void aBookmarkUnderTheSameNameReplacesTheEarlierOne()
    {
        TSourceForm* form = open16(speechLike(16000, 8000));
        form->Document->SelStart = 1000;
        form->Document->SetSelLength(500);
        form->AddBookmark("Vowel "); // caret at the end
        form->Document->SelStart = 3000;
        form->Document->SetSelLength(100);
        form->AddBookmark("vowel"); // caret at the start, same bookmark
        form->AddBookmark("Another");
        // Three adds leave two bookmarks, so the second add replaced the first.
        QCOMPARE(form->Bookmarks->Count(), 2);
        // Upper case with a trailing space finds it. The stored name is the later spelling, and
        // its range is the later selection, 3000 to 3000 + 100.
        const int i = form->Bookmarks->IndexOf("VOWEL ");
        QVERIFY(i >= 0);
        QCOMPARE(form->Bookmarks->Name(i), std::string("vowel"));
        QCOMPARE(form->Bookmark(i)->SelStart, SampleIndex(3000));
        QCOMPARE(form->Bookmark(i)->SelEnd, SampleIndex(3100));

        // Letters beyond ASCII are compared without regard to case too.
        form->AddBookmark("\xD0\xB3\xD0\xBB\xD0\xB0\xD1\x81\xD0\xBD\xD1\x8B\xD0\xB9 ");
        form->AddBookmark("\xD0\x93\xD0\x9B\xD0\x90\xD0\xA1\xD0\x9D\xD0\xAB\xD0\x99");
        // Both adds happen on top of the two earlier bookmarks. A count of 3 means the second name
        // replaced the first rather than adding one.
        QCOMPARE(form->Bookmarks->Count(), 3);
    }

    void gotoBookmarkRestoresViewAndSelection()
    {
        TSourceForm* form = open16(speechLike(40000, 8000));
        tSourceGraph* g = form->SourceGraph();
        QVERIFY(paint(form, 8000, 4000, TWaveSource::Auto));
        // Read back from the graph, because the view it actually shows may differ from the
        // requested 8000 and 4000.
        const SampleIndex first = g->FirstVisible, count = g->VisibleCount;
        form->Document->SelStart = 9000;
        form->Document->SetSelLength(700);
        form->AddBookmark("mark");
        QCOMPARE(form->Bookmark(0)->ViewStart, first);
        QCOMPARE(form->Bookmark(0)->ViewEnd, first + count);

        // View and selection are moved elsewhere, so GotoBookmark has something to restore.
        QVERIFY(paint(form, 0, 40000, TWaveSource::Auto));
        form->Document->SelStart = 100;
        form->Document->SetSelLength(0);
        form->GotoBookmark(0);
        QCOMPARE(g->FirstVisible, first);
        QCOMPARE(g->VisibleCount, count);
        QCOMPARE(form->Document->SelStart, SampleIndex(9000));
        QCOMPARE(form->Document->SelLength, SampleIndex(700));
        QVERIFY(g->Plotting());
    }

    void afterAnEditBeforeItABookmarkShowsTheSameSound()
    {
        TSourceForm* form = open16(speechLike(40000, 8000));
        tSourceGraph* g = form->SourceGraph();
        QVERIFY(paint(form, 20000, 8000, TWaveSource::Auto));
        form->Document->SelStart = 22000;
        form->Document->SetSelLength(1000);
        form->AddBookmark("later");
        const std::vector<std::uint8_t> before = dataOf(form);
        const SampleIndex first = g->FirstVisible;

        // Paste 1500 frames in front of it.
        const std::vector<std::uint8_t> paste = bytesOf(speechLike(1500, 11025));
        form->Document->SelStart = 5000;
        form->Document->SetSelLength(0);
        QVERIFY(form->SourceDocument()->EditSelection(paste.data(), 1500));

        form->GotoBookmark(0);
        // The insertion before the bookmark moves its selection by 1500, from 22000 to 23500.
        QCOMPARE(form->Document->SelStart, SampleIndex(23500));
        QCOMPARE(form->Document->SelLength, SampleIndex(1000));
        // The view starts on a whole column: within one column of the shifted start.
        QVERIFY(std::abs(g->FirstVisible - (first + 1500)) < g->SamplesPerPixel);
        const std::vector<std::uint8_t> after = dataOf(form);
        // The 16-bit byte offsets are twice the frame numbers. The bookmarked sound before, bytes
        // 44000 to 46000, must reappear at 47000.
        QVERIFY(std::equal(before.begin() + 2 * 22000, before.begin() + 2 * 23000, after.begin() + 2 * 23500));
    }

    // ---- closing -----------------------------------------------------------------------------

    void closingClosesTheOwnedWindowsFirst()
    {
        TSourceForm* form = open16(speechLike(16000, 8000));
        const std::string name = form->SourceDocument()->FileName;
        QPointer<OwnedForm> a = openOwned(form, "A");
        QPointer<OwnedForm> b = openOwned(form, "B");
        QPointer<TSourceForm> watch(form);
        form->close();
        flushDeletes();
        QVERIFY(!a && !b && !watch);
        // Owned windows close in the order they were opened, then the source window's file is
        // remembered. Nothing is modified, so no dialog is asked.
        const std::vector<std::string> expected{"A close", "B close", "recent " + name};
        QCOMPARE(journal, expected);
        QCOMPARE(dialogs->asked.size(), std::size_t(0));
    }

    void anOwnedWindowThatStaysOpenKeepsTheSourceWindowOpen()
    {
        TSourceForm* form = open16(speechLike(16000, 8000));
        QPointer<OwnedForm> a = openOwned(form, "A");
        QPointer<OwnedForm> b = openOwned(form, "B");
        // Only A is modified. Cancelling its save question stops the cascade, so B, the source
        // window and the recent list are untouched.
        a->SetModifiedCount(1);
        dialogs->answer(plat::mrCancel);
        QPointer<TSourceForm> watch(form);
        form->close();
        flushDeletes();
        QVERIFY(watch && a && b);
        QCOMPARE(journal, std::vector<std::string>{"A close"});
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("SaveModification"));
        QVERIFY(host->recent.empty());
    }

    void aModifiedSourceWindowAnsweringCancelStaysButItsFileIsRemembered()
    {
        TSourceForm* form = open16(speechLike(16000, 8000));
        QPointer<OwnedForm> a = openOwned(form, "A");
        // Here only the source window is modified. A closes first, and the source window remembers
        // its file before its own question, which Cancel answers, keeps it open.
        form->SetModifiedCount(1);
        dialogs->answer(plat::mrCancel);
        QPointer<TSourceForm> watch(form);
        form->close();
        flushDeletes();
        QVERIFY(watch && !a);
        QCOMPARE(host->recent, std::vector<std::string>{form->SourceDocument()->FileName});
        QVERIFY(!main->CommandEnabled("ActAnalysis"));
    }

    // ---- edits and undo ----------------------------------------------------------------------

    void pasteAndDeleteUndoByteExactThroughTheWindow()
    {
        TSourceForm* form = open16(speechLike(24000, 8000));
        tFileSpeechEdit* doc = form->SourceDocument();
        const std::vector<std::uint8_t> original = dataOf(form);
        const std::vector<std::uint8_t> paste = bytesOf(speechLike(3000, 16000));

        doc->SelStart = 1000;
        doc->SetSelLength(0);
        QVERIFY(doc->EditSelection(paste.data(), 3000));
        QCOMPARE(form->ModifiedCount(), 1);
        // 24000 + 3000 pasted frames.
        QCOMPARE(doc->FrameCount, SampleIndex(27000));
        QVERIFY(main->CommandEnabled("ActEditUndo"));

        doc->SelStart = 20000;
        doc->SetSelLength(2500);
        QVERIFY(doc->EditSelection(nullptr, 0));
        QCOMPARE(form->ModifiedCount(), 2);
        // 27000 - 2500 deleted frames.
        QCOMPARE(doc->FrameCount, SampleIndex(24500));

        // Each undo also restores the selection its edit was made on.
        form->Undo(); // the delete
        QCOMPARE(form->ModifiedCount(), 1);
        QCOMPARE(doc->FrameCount, SampleIndex(27000));
        QCOMPARE(doc->SelStart, SampleIndex(20000));
        QCOMPARE(doc->SelLength, SampleIndex(2500));
        form->Undo(); // the paste
        QCOMPARE(form->ModifiedCount(), 0);
        QCOMPARE(doc->SelStart, SampleIndex(1000));
        QCOMPARE(doc->SelLength, SampleIndex(0));
        QCOMPARE(form->UndoList->Count, std::uint16_t(0));
        QVERIFY(!main->CommandEnabled("ActEditUndo"));
        QVERIFY(dataOf(form) == original);

        // With an empty undo list, Undo leaves data and count as they are and asks no question.
        form->Undo(); // nothing left: nothing happens
        QVERIFY(dataOf(form) == original);
        QCOMPARE(form->ModifiedCount(), 0);
        QCOMPARE(dialogs->asked.size(), std::size_t(0));
    }

    void theWaveformFollowsAnEditAndItsUndo()
    {
        TSourceForm* form = open16(speechLike(24000, 8000));
        tSourceGraph* g = form->SourceGraph();
        // Fits the y axis to the data, so the first drawing and the one after the undo use the
        // same fitted range.
        form->ZoomAllY();
        QVERIFY(paint(form, 0, 24000, TWaveSource::Samples));
        const std::vector<std::uint32_t> before = plotPixels(g);
        tFileSpeechEdit* doc = form->SourceDocument();
        doc->SelStart = 6000;
        doc->SetSelLength(6000);
        QVERIFY(doc->EditSelection(nullptr, 0));
        form->Undo();
        doc->ScanThread.Join(); // the envelope of the tail is rebuilt in the background
        // Refitted after the undo, so the range again comes from the restored data.
        form->ZoomAllY();
        // The undo restored the selection to 6000 + 6000; it is emptied before the drawing that is
        // compared.
        doc->SelStart = 0;
        doc->SetSelLength(0);
        QVERIFY(paint(form, 0, 24000, TWaveSource::Envelope));
        QVERIFY(plotPixels(g) == before);
    }

    void undoOfALockedRangeIsRefused()
    {
        TSourceForm* form = open16(speechLike(24000, 8000));
        tFileSpeechEdit* doc = form->SourceDocument();
        doc->SelStart = 10000;
        doc->SetSelLength(500);
        // 500 frames go, leaving 23500; undoing means putting them back at 10000.
        QVERIFY(doc->EditSelection(nullptr, 0)); // leaves [10000, 10000) to undo
        const std::vector<std::uint8_t> edited = dataOf(form);
        // A spectrum window over [6000, 10000]: the empty range at its end meets it.
        OwnedForm* spectrum = openOwned(form, "S", 6000, 4001);
        // Opening the owned window made it the active one, so the source window is activated
        // again.
        area->setActiveSubWindow(form);
        doc->SelStart = 0;
        doc->SetSelLength(0);

        // Answers the question that the refused undo asks.
        dialogs->answer(plat::mrOk);
        form->Undo();
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("SelectionLocked"));
        // Data, modified count, undo list and selection are all left as they were.
        QVERIFY(dataOf(form) == edited);
        QCOMPARE(form->ModifiedCount(), 1);
        QCOMPARE(form->UndoList->Count, std::uint16_t(1));
        QCOMPARE(doc->SelStart, SampleIndex(0));

        // Once the spectrum window is gone the undo goes through.
        spectrum->close();
        flushDeletes();
        form->Undo();
        QCOMPARE(form->ModifiedCount(), 0);
        QCOMPARE(doc->FrameCount, SampleIndex(24000));
    }

    void anEditLeavingLessThanASecondIsShownAndLosesNothing()
    {
        // Deleting 4001 would leave 7999 frames, under one second at 8000 Hz. The edit returns
        // false after an InvalidFileSize error and leaves no trace.
        TSourceForm* form = open16(speechLike(12000, 8000)); // 1.5 s
        tFileSpeechEdit* doc = form->SourceDocument();
        const std::vector<std::uint8_t> original = dataOf(form);
        doc->SelStart = 1000;
        doc->SetSelLength(4001);
        dialogs->answer(plat::mrOk);
        QVERIFY(!doc->EditSelection(nullptr, 0));
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("InvalidFileSize"));
        QCOMPARE(dialogs->asked[0].type, plat::MsgDlgType::Error);
        QVERIFY(dataOf(form) == original);
        QCOMPARE(form->ModifiedCount(), 0);
        QCOMPARE(form->UndoList->Count, std::uint16_t(0));
        // No window was added or lost by the refused edit.
        QCOMPARE(area->children().size(), qsizetype(1));

        // Exactly one second left is allowed.
        doc->SetSelLength(4000);
        QVERIFY(doc->EditSelection(nullptr, 0));
        QCOMPARE(doc->FrameCount, SampleIndex(8000));
        form->Undo();
        QVERIFY(dataOf(form) == original);
    }
};

// The test class is defined in this .cpp file, so its moc output is included here.
QTEST_MAIN(SourceFormTest)
#include "source_form_test.moc"
