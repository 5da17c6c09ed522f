// The spectrum window on real MDI windows over generated recordings: the Analysis command's
// questions and refusals, the caption after tab clicks, the status displays, undo of frame and
// contour records, writing back exactly the analysed range, closing.

#include "editor/frame_undo.h"
#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "editor/tests/area_main_window.h"
#include "editor/tests/spectrum_window_fixture.h"
#include "editor/undo_list.h"
#include "engine/bspline.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/sample_undo.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/tests/wave_fixture.h"
#include "engine/text_lookup.h"
#include "platform/dialogs.h"
#include "platform/status_panels.h"

#include <QPointer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vx;

namespace {

// Text lookup that swaps the "Frame" and "HarmonicPart" keys for non-ASCII UTF-8 strings and hands
// back any other key unchanged. Tabs, captions and status text built through the lookup then show
// these strings, and the frames display can be checked for cutting a first letter as a whole
// character rather than a single byte.
class RussianFrames : public ITextLookup {
public:
    std::string Text(std::string_view key) const override
    {
        if (key == "Frame")
            return "\u041a\u0430\u0434\u0440"; // starts with a two-byte letter
        if (key == "HarmonicPart")
            return "\u0413\u0430\u0440\u043c\u043e\u043d\u0438\u043a\u0438";
        // Keys not replaced here fall through as their own text, so a tab such as "NoisePart"
        // still reads as its key while this lookup is installed.
        return std::string(key);
    }
};

} // namespace

// Each private slot gets a new temporary directory, MDI area, main window and scripted dialogs
// from init, and cleanup tears them all down. No window or answer carries over from one slot to
// the next.
class SpectrumFormTest : public QObject {
    Q_OBJECT

    plat::MdiArea* area = nullptr;
    vxtest::AreaMainWindow* main = nullptr;
    // Scoped registration of the main window. Cleanup resets it after the area is deleted and
    // before the main window itself is deleted.
    std::optional<ScopedMainWindow> mainLink;
    // Holds an installed lookup only while one slot needs it. Cleanup resets it so the next slot
    // starts with the default texts.
    std::optional<ScopedTextLookup> russianTexts;
    // Answers queued with answer() are used by the boxes in the order they appear. `asked` records
    // each box's text, type, buttons and caption, and `unscripted` counts boxes that found no
    // queued answer.
    plat::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<vxtest::TempDir> dir;
    // Counter for unnamed recordings: the first call to open makes wave1.wav, the next wave2.wav,
    // and so on, so no file is reused within a slot.
    int files = 0;

    // Writes a mono 16-bit recording lasting seconds100 hundredths of a second, opens it, scans
    // all its data and adds a source window to the area. For example, open(300) at 8000 Hz writes
    // 8000 * 300 / 100 = 24000 samples, which is 48000 bytes.
    TSourceForm* open(int seconds100, std::uint32_t rate = 8000, const std::string& name = {})
    {
        // A given name is used exactly as passed, so the caption slot can put " | " into the file
        // name.
        const std::string path = dir->file(name.empty() ? "wave" + std::to_string(++files) + ".wav" : name);
        vxtest::WriteFile(path, vxtest::WaveBytes(vxtest::Mono16Format(rate),
                                                  vxtest::TwoToneVoice(int(rate) * seconds100 / 100, rate, true)));
        auto* doc = new tFileSpeechEdit(path);
        doc->StartScan(0, doc->DataSize, false);
        auto* form = new TSourceForm(doc);
        area->addChild(form);
        return form;
    }
    // Start is set before length, so SetSelLength works from the new start.
    static void select(TSourceForm* form, SampleIndex start, SampleIndex length)
    {
        form->Document->SelStart = start;
        form->Document->SetSelLength(length);
    }
    // Copies the bytes, so a later comparison sees the data as it was at the moment of the call.
    static std::vector<std::uint8_t> dataOf(const tSpeechBlock* doc) { return {doc->Data, doc->Data + doc->DataSize}; }
    // Counts every spectrum window in the area, whichever source window owns it.
    int spectrumWindows() const
    {
        int n = 0;
        for (plat::MdiChild* c : area->children())
            n += dynamic_cast<TSpectrumForm*>(c) != nullptr;
        return n;
    }

private slots:
    // The area is exposed before any slot runs, so the synthetic mouse clicks and double clicks
    // land on laid-out widgets. The short-selection warning is switched back on because the
    // Yes-to-all slot turns this global off.
    void init()
    {
        dir = std::make_unique<vxtest::TempDir>();
        dialogs = new plat::ScriptedDialogs;
        area = new plat::MdiArea;
        area->resize(900, 600);
        main = new vxtest::AreaMainWindow(*area, true);
        mainLink.emplace(main);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area));
        ShowShortAnalysisWarning = true;
    }
    // The order matters. The main window is detached and the area deleted, and deferred deletions
    // are flushed before the link and the main window go. The count of unscripted boxes is read
    // before the dialogs are deleted. It is compared only at the very end, because a failing
    // QCOMPARE returns at once and would otherwise skip the teardown.
    void cleanup()
    {
        main->Detach();
        delete area;
        vxtest::flushDeletes();
        mainLink.reset();
        delete main;
        const int unscripted = dialogs->unscripted;
        delete dialogs;
        dir.reset();
        russianTexts.reset();
        ShowShortAnalysisWarning = true;
        QCOMPARE(unscripted, 0);
    }

    // ---- the Analysis command ----------------------------------------------------------------

    void analysisAsksAboutShortSelectionsAndRefusesLongOrLockedOnes_data()
    {
        // Each row queues its answers before the command runs. No, and Cancel (the box being
        // closed), both refuse. Yes opens the window. The 1.0 s and 60.0 s limits themselves open
        // without any box. 60.01 s is refused with an error that only offers OK.
        QTest::addColumn<int>("hundredths"); // selection length in 1/100 s
        QTest::addColumn<QList<int>>("answers"); // to the short-selection question, in order
        QTest::addColumn<QString>("asked"); // the box shown, empty for none
        QTest::addColumn<bool>("opens");
        QTest::addRow("0.5 s, No") << 50 << QList<int>{plat::mrNo} << "AnalysisMinLengthWarn" << false;
        QTest::addRow("0.5 s, Yes") << 50 << QList<int>{plat::mrYes} << "AnalysisMinLengthWarn" << true;
        QTest::addRow("0.99 s, box closed") << 99 << QList<int>{plat::mrCancel} << "AnalysisMinLengthWarn" << false;
        QTest::addRow("exactly 1.0 s") << 100 << QList<int>{} << "" << true;
        QTest::addRow("exactly 60.0 s") << 6000 << QList<int>{} << "" << true;
        QTest::addRow("60.01 s") << 6001 << QList<int>{plat::mrOk} << "AnalysisMaxLengthErr" << false;
    }
    void analysisAsksAboutShortSelectionsAndRefusesLongOrLockedOnes()
    {
        QFETCH(int, hundredths);
        QFETCH(QList<int>, answers);
        QFETCH(QString, asked);
        QFETCH(bool, opens);
        // The recording is 61 s long, so even the longest row fits: a 60.01 s selection from
        // sample 800 is 480080 samples and ends at 480880, within the 488000 samples.
        TSourceForm* source = open(6100);
        // The length in samples is the rate times hundredths / 100. For example, 50 gives 4000
        // samples and 6001 gives 480080.
        select(source, 800, 8000 * SampleIndex(hundredths) / 100);
        for (int a : answers)
            dialogs->answer(a);
        TSpectrumForm* form = source->StartAnalysis();
        QCOMPARE(form != nullptr, opens);
        QCOMPARE(spectrumWindows(), opens ? 1 : 0);
        if (asked.isEmpty()) {
            QVERIFY(dialogs->asked.empty());
        } else {
            QCOMPARE(dialogs->asked.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(dialogs->asked[0].text), asked);
            // The short-selection box is a Warning with Yes, No and Yes to all. The over-length
            // box is an Error with OK only.
            const bool question = asked == QLatin1String("AnalysisMinLengthWarn");
            QCOMPARE(dialogs->asked[0].type, question ? plat::MsgDlgType::Warning : plat::MsgDlgType::Error);
            QCOMPARE(dialogs->asked[0].buttons, question
                                                    ? plat::MsgDlgButtons(plat::mbYes | plat::mbNo | plat::mbYesToAll)
                                                    : plat::MsgDlgButtons(plat::mbOK));
        }
        if (form) {
            // The spectrum window shows the selection and is owned by the source window.
            QCOMPARE(form->OwnerForm(), source);
            QCOMPARE(form->SpectrumDocument()->SegStart, SampleIndex(800));
            QCOMPARE(form->SpectrumDocument()->SegLength, 8000 * SampleIndex(hundredths) / 100);
            QCOMPARE(form->SpectrumDocument()->Parent, source->SourceDocument());
            // A window that does open becomes the active child at once.
            QVERIFY(area->activeChild() == form);
        }
    }

    // Answering Yes to all clears the global ShowShortAnalysisWarning, so a second 0.5 s selection
    // (samples 12000..16000) opens with no new box. That range does not overlap the first one,
    // 0..4000, so it is not locked either.
    void yesToAllSilencesTheQuestionForLaterShortSelections()
    {
        TSourceForm* source = open(300);
        select(source, 0, 4000);
        dialogs->answer(plat::mrYesToAll);
        QVERIFY(source->StartAnalysis() != nullptr);
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QVERIFY(!ShowShortAnalysisWarning);
        // The new spectrum window became active, so the source is activated again before its
        // second analysis.
        area->setActiveSubWindow(source);
        select(source, 12000, 4000);
        QVERIFY(source->StartAnalysis() != nullptr);
        QCOMPARE(dialogs->asked.size(), std::size_t(1)); // not asked again
        QCOMPARE(spectrumWindows(), 2);
    }

    // The first analysis locks samples 4000..12000. The second selection, 11000..13000, overlaps
    // the last 1000 of them and is only 0.25 s long. Since just one box appears, and it is the
    // lock error, the lock check runs before the short-selection question.
    void aLockedSelectionIsRefusedBeforeAnyQuestion()
    {
        TSourceForm* source = open(300);
        select(source, 4000, 8000);
        QVERIFY(source->StartAnalysis() != nullptr);
        area->setActiveSubWindow(source);
        // Overlapping the analysed range, and short, so a question would come next.
        select(source, 11000, 2000);
        dialogs->answer(plat::mrOk);
        QVERIFY(source->StartAnalysis() == nullptr);
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("SelectionLocked"));
        QCOMPARE(dialogs->asked[0].type, plat::MsgDlgType::Error);
        QCOMPARE(spectrumWindows(), 1);
        // A range that starts where the analysed one ends is free.
        select(source, 12000, 8000);
        QVERIFY(source->StartAnalysis() != nullptr);
        QCOMPARE(spectrumWindows(), 2);
    }

    // 1100 samples is 0.1375 s. The queued Yes is taken by the short-selection question, and only
    // after that does the analysis throw EWaveDataLengthErr, leaving no spectrum window behind.
    void aSelectionTooShortForTheAnalysisRaisesItsLengthError()
    {
        TSourceForm* source = open(300);
        select(source, 0, 1100); // under four frames
        dialogs->answer(plat::mrYes);
        QVERIFY_THROWS_EXCEPTION(EWaveDataLengthErr, source->StartAnalysis());
        QCOMPARE(spectrumWindows(), 0);
    }

    // ---- caption and tabs --------------------------------------------------------------------

    void captionKeepsItsPrefixAcrossTabClicks()
    {
        // Selection 1000..17000 at 8000 Hz gives the caption range 1000 / 8000 = 0.125 to 17000 /
        // 8000 = 2.125 seconds.
        TSourceForm* source = open(300, 8000, "take | two.wav");
        select(source, 1000, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        const QString prefix = source->windowTitle() + QStringLiteral(" (0.125-2.125) | ");
        // The source title itself contains " | ", so the expected caption matches only if the
        // source title is kept whole in front of the range and the tab name.
        QVERIFY(source->windowTitle().contains(QStringLiteral(" | ")));
        QCOMPARE(form->windowTitle(), prefix + QStringLiteral("Spectrogram"));
        // Six tabs. Each label is the looked-up name followed by its letter in parentheses.
        QCOMPARE(form->TabSet->count(), 6);
        QCOMPARE(form->TabSet->tabText(1), QStringLiteral("HarmonicPart (H)"));
        QCOMPARE(form->TabSet->tabText(2), QStringLiteral("NoisePart (N)"));

        // One tab click: the tab's index, the caption ending it should produce, and the view
        // command that should then be checked.
        struct Click {
            int tab;
            const char* tail;
            const char* command;
        };
        for (const Click& c :
             {Click{1, "HarmonicPart", "ActViewHarmonicPart"}, Click{4, "PitchScale", "ActViewPitchScale"},
              Click{2, "NoisePart", "ActViewNoisePart"}}) {
            // Real mouse clicks at each tab's centre, so the change goes through the tab strip's
            // own handling.
            QTest::mouseClick(form->TabSet, Qt::LeftButton, {}, form->TabSet->tabRect(c.tab).center());
            QCOMPARE(form->TabSet->tabIndex(), c.tab);
            QCOMPARE(form->windowTitle(), prefix + QString::fromLatin1(c.tail));
            QVERIFY2(main->CommandChecked(c.command), c.command);
        }
        // Choosing a content in another way goes through the strip too.
        form->SelectContentTab(5);
        QCOMPARE(form->windowTitle(), prefix + QStringLiteral("TimeScale"));
    }

    void tabNamesAndFirstLettersFollowTheLanguage()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        RussianFrames russian;
        russianTexts.emplace(&russian);
        // After the lookup is installed, LanguageChanged relabels the tabs. The letter in
        // parentheses stays the same while the name changes.
        form->LanguageChanged();
        QCOMPARE(form->TabSet->tabText(1),
                 QString::fromUtf8("\u0413\u0430\u0440\u043c\u043e\u043d\u0438\u043a\u0438 (H)"));
        form->SelectContentTab(1);
        QVERIFY(form->windowTitle().endsWith(
            QString::fromUtf8(") | \u0413\u0430\u0440\u043c\u043e\u043d\u0438\u043a\u0438")));
        // The frames display: a selection ends with the first letter, a cursor with the word.
        form->StatusBar->Tag = sdFrames;
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        doc->SelStart = doc->FramePos[2];
        doc->SetSelLength(doc->FramePos[6] - doc->FramePos[2]);
        QCOMPARE(form->StatusBar->panelText(0), QString::fromUtf8("2.0..6.0 \u041a"));
        doc->SetSelLength(0);
        QCOMPARE(form->StatusBar->panelText(0), QString::fromUtf8("2.00 \u041a\u0430\u0434\u0440"));
    }

    // ---- status displays ---------------------------------------------------------------------

    void doubleClicksAlternateSecondsAndFrames()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        // The cursor is placed on frame 3, so the frames display below reads 3.00.
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        doc->SelStart = doc->FramePos[3];
        doc->SetSelLength(0);
        const QString seconds = form->StatusBar->panelText(0);
        QVERIFY(seconds.endsWith(QStringLiteral(" S")));

        const QPoint at = form->StatusBar->panelRect(0).center();
        // A double click on panel 0 flips the tag between sdSeconds and sdFrames. Each flip
        // rewrites the panel at once, and the seconds text comes back unchanged.
        QTest::mouseDClick(form->StatusBar, Qt::LeftButton, {}, at);
        QCOMPARE(form->StatusBar->Tag, int(sdFrames));
        QCOMPARE(form->StatusBar->panelText(0), QStringLiteral("3.00 Frame"));
        QTest::mouseDClick(form->StatusBar, Qt::LeftButton, {}, at);
        QCOMPARE(form->StatusBar->Tag, int(sdSeconds));
        QCOMPARE(form->StatusBar->panelText(0), seconds);

        // The angles display pushed over frames: a double click goes back to seconds and drops it.
        form->SetStatusTag(sdFrames << 8 | sdAngles);
        QVERIFY(form->StatusBar->panelText(0).startsWith(QStringLiteral("Az=30; El=50")));
        QTest::mouseDClick(form->StatusBar, Qt::LeftButton, {}, at);
        QCOMPARE(form->StatusBar->Tag, int(sdSeconds));
        QCOMPARE(form->StatusBar->panelText(0), seconds);
    }

    // ---- undo --------------------------------------------------------------------------------

    void frameRecordsComeBackThroughTheWindowsUndo()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        // Undo with nothing recorded does nothing.
        form->Undo();
        QCOMPARE(form->ModifiedCount(), 0);

        // Joins an envelope's values and knots, so one comparison checks both after the undo.
        auto envelope = [&](int i) {
            std::vector<float> v = doc->HarmEnvelopes[std::size_t(i)].Values;
            v.insert(v.end(), doc->HarmEnvelopes[std::size_t(i)].Knots.begin(),
                     doc->HarmEnvelopes[std::size_t(i)].Knots.end());
            return v;
        };
        std::vector<std::vector<float>> before;
        for (int i = 2; i <= 5; ++i)
            before.push_back(envelope(i));
        const std::vector<std::uint8_t> flags = doc->FrameFlags;
        // Records frames 2..5, both ends included. A successful record raises the modified count
        // to 1 and enables Undo and Save.
        QVERIFY(form->PushFrameUndo(fuHarmonicAmpl, 2, 5));
        QCOMPARE(form->ModifiedCount(), 1);
        QVERIFY(main->CommandEnabled("ActEditUndo"));
        QVERIFY(main->CommandEnabled("ActFileSave"));
        // Every recorded envelope is overwritten with -1 and rebuilt, so matching values after
        // Undo can only come from the record.
        for (int i = 2; i <= 5; ++i) {
            tBSpline2Func& h = doc->HarmEnvelopes[std::size_t(i)];
            std::fill(h.Values.begin(), h.Values.end(), -1.0f);
            h.Update();
        }
        form->Undo();
        QCOMPARE(form->ModifiedCount(), 0);
        QCOMPARE(form->UndoList->Count, 0);
        QVERIFY(!main->CommandEnabled("ActEditUndo"));
        // (The view was drawn again after the undo, so the frames are up to date once more.)
        for (int i = 2; i <= 5; ++i) {
            // The mask 0xF3 leaves out the flag bits with values 4 and 8 from the comparison.
            // Envelopes are compared only for frames that were voiced.
            QCOMPARE(doc->FrameFlags[std::size_t(i)] & 0xF3, flags[std::size_t(i)] & 0xF3);
            if (flags[std::size_t(i)] & FrameVoiced)
                QCOMPARE(envelope(i), before[std::size_t(i - 2)]);
        }
    }

    // ---- contours ----------------------------------------------------------------------------

    // Shows a contour the way the graph's content change binds it.
    static void showContour(TSpectrumForm* form, std::uint8_t content)
    {
        form->SelectContentTab(SpectrumTabOfContent(content));
        tSpectrumGraph* g = form->SpectrumGraph();
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        g->Content = content;
        g->Contour = content == vmGainScale ? &doc->Gain : content == vmPitchScale ? &doc->PitchScale : &doc->TimeScale;
    }

    // Rows are checked one after another on a single window. Each row starts from freshly reset
    // flags and shows its own contour first.
    void markingChangedFramesFollowsTheKnotsAndTheContour()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        const int n = doc->AnalysisFrames;
        struct Row {
            std::uint8_t content;
            int first, last;
            // f0 and f1 are the frames expected to lose FrameOutputValid and FrameSpectrumValid.
            int f0, f1; // frames that lose bits 4 and 8; -1: up to the last frame
        };
        const tBSpline2Func& c = doc->Gain; // the three contours start alike
        const int K = c.KnotCount;
        // Expected spans: gain knots 3..5 mark from trunc(Knots[3]) to ceil(Knots[5]). With knots
        // at 10.6 and 20.2, for example, that is frames 10..21. Starting at knot 1 marks from
        // frame 0. The range -1..0x7FFF, or ending at knot K, marks up to the last frame. On the
        // pitch and time scales the span always runs to the last frame.
        const Row rows[] = {
            {vmGainScale, 3, 5, int(std::trunc(c.Knots[3])), int(std::ceil(c.Knots[5]))},
            {vmGainScale, 1, 2, 0, int(std::ceil(c.Knots[2]))},
            {vmGainScale, -1, 0x7FFF, 0, n - 1},
            {vmGainScale, K - 1, K, int(std::trunc(c.Knots[std::size_t(K - 1)])), n - 1},
            {vmPitchScale, 3, 5, int(std::trunc(c.Knots[3])), n - 1},
            {vmTimeScale, 2, 3, int(std::trunc(c.Knots[2])), n - 1},
        };
        for (const Row& r : rows) {
            showContour(form, r.content);
            // Each frame is made voiced and valid again before the row, and the document-wide
            // flags are set to 1, so only this row's marking shows.
            for (std::uint8_t& f : doc->FrameFlags)
                f = FrameVoiced | FrameOutputValid | FrameSpectrumValid;
            doc->OutputValid = doc->SpectraValid = 1;
            form->MarkFramesChanged(r.first, r.last);
            const int f1 = r.f1 < 0 ? n - 1 : r.f1;
            for (int i = 0; i < n; ++i) {
                // Frames in the span keep just FrameVoiced. Frames outside it keep all three bits.
                const bool marked = i >= r.f0 && i <= f1;
                QVERIFY2(
                    doc->FrameFlags[std::size_t(i)] ==
                        (marked ? FrameVoiced : FrameVoiced | FrameOutputValid | FrameSpectrumValid),
                    qPrintable(
                        QStringLiteral("content %1, %2..%3, frame %4").arg(r.content).arg(r.first).arg(r.last).arg(i)));
            }
            // Any marking clears both document-wide flags.
            QCOMPARE(doc->OutputValid, std::uint8_t(0));
            QCOMPARE(doc->SpectraValid, std::uint8_t(0));
        }
    }

    void resettingAContourIsUndoneOnItsOwnTab()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        // A reshaped time scale: three knots, other values; the time map follows it.
        const std::vector<float> knots = {0.0f, 40.0f, float(doc->AnalysisFrames - 1)};
        const std::vector<float> values = {1.5f, 0.8f, 2.0f, 1.2f};
        doc->TimeScale.SetKnotsAndValues(2, knots, values);
        doc->TimeScale.Update();
        doc->RebuildTimeMap();
        const SampleIndex stretched = doc->FrameCount;
        QVERIFY(stretched != 16000);
        showContour(form, vmTimeScale);
        // The button tag is set to 3 here so the final check can show that Undo puts it back to 0.
        main->SetCommandTag("ButTimeScale", 3);

        // The reset is one undo record. It sets every time-scale value to 1.0 and rebuilds the
        // map, so FrameCount returns to the analysed 16000 samples, and it clears both valid bits
        // on every frame.
        form->ResetSpline();
        QCOMPARE(form->ModifiedCount(), 1);
        QCOMPARE(doc->FrameCount, SampleIndex(16000)); // the time map is rebuilt
        for (float v : doc->TimeScale.Values)
            QCOMPARE(v, 1.0f);
        for (std::uint8_t f : doc->FrameFlags)
            QCOMPARE(f & (FrameOutputValid | FrameSpectrumValid), 0);

        // Undo while another tab is shown: the contour comes back and its tab with it.
        form->SelectContentTab(0);
        form->SpectrumGraph()->Content = vmSpectrogram;
        for (std::uint8_t& f : doc->FrameFlags)
            f |= FrameOutputValid | FrameSpectrumValid;
        form->Undo();
        QCOMPARE(form->ModifiedCount(), 0);
        QCOMPARE(form->TabSet->tabIndex(), 5);
        QVERIFY(main->CommandChecked("ActViewTimeScale"));
        QCOMPARE(doc->TimeScale.Values, values);
        QCOMPARE(doc->TimeScale.KnotCount, 3);
        QCOMPARE(doc->FrameCount, stretched);
        QCOMPARE(main->CommandTag("ButTimeScale"), 0);
    }

    void resetRefusedWithoutMemoryLeavesTheContour()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        std::fill(doc->Gain.Values.begin(), doc->Gain.Values.end(), 0.5f);
        doc->Gain.Update();
        showContour(form, vmGainScale);
        // The allocation hook fails for any size. The NoMemForUndoInfo box is answered Cancel, and
        // the reset is then refused, so the 0.5 gains and the unmodified state remain. The hook is
        // cleared before any check, so a failed comparison cannot leave it set for later slots.
        tUndoList::FailAllocation = [](SampleIndex) { return true; };
        dialogs->answer(plat::mrCancel);
        form->ResetSpline();
        tUndoList::FailAllocation = nullptr;
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("NoMemForUndoInfo"));
        for (float v : doc->Gain.Values)
            QCOMPARE(v, 0.5f);
        QCOMPARE(form->ModifiedCount(), 0);
    }

    // ---- frame editors -----------------------------------------------------------------------

    void editFramesOpensUnlessTheWidenedRangeIsLocked()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        int opened = 0;
        // The opener hook counts each editor opened and checks that it belongs to this window.
        SetFrameEditorOpener([&](TSpectrumForm& owner) {
            QCOMPARE(&owner, form);
            ++opened;
        });
        // An editor over frames 20..30 locks them.
        auto* editor = new vxtest::FakeFrameEditor(form, doc->FramePos[20], doc->FramePos[30] - doc->FramePos[20]);
        area->addChild(editor);
        area->setActiveSubWindow(form);
        struct Row {
            int selFirst, selLast; // frames at the selection's ends
            bool opens;
        };
        // The selection widened by a frame on each side; only samples strictly inside count.
        const Row rows[] = {{5, 10, true},   {10, 19, true}, {10, 20, false},
                            {30, 40, false}, {31, 40, true}, {25, 25, false}};
        for (const Row& r : rows) {
            doc->SelStart = doc->FramePos[std::size_t(r.selFirst)];
            doc->SelLength = doc->FramePos[std::size_t(r.selLast)] - doc->SelStart;
            const int before = opened;
            if (!r.opens)
                dialogs->answer(plat::mrOk);
            form->EditFrames();
            QVERIFY2((opened == before + 1) == r.opens,
                     qPrintable(QStringLiteral("%1..%2").arg(r.selFirst).arg(r.selLast)));
            if (!r.opens)
                QCOMPARE(dialogs->asked.back().text, std::string("SelectionLocked"));
        }
        // The hook captures `opened` and `form` by reference, so it is cleared before they go out
        // of scope.
        SetFrameEditorOpener(nullptr);

        // The caption of the frame editors follows the window's.
        const int captions = editor->captions;
        // One caption refresh of the window reaches the editor exactly once.
        form->RefreshCaption();
        QCOMPARE(editor->captions, captions + 1);
    }

    // ---- keys and hints ----------------------------------------------------------------------

    void ctrlAltTakesTheToolOfTheShownContentUntilReleased()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        struct Row {
            std::uint8_t content;
            const char* button;
        };
        // Ctrl+Alt consumes the key (it becomes 0) and checks the tool for the shown content. A
        // repeat press while the tool is down leaves the key untouched. Releasing Alt with Ctrl
        // still held consumes the key and unchecks the tool.
        for (const Row& r : {Row{vmSpectrogram, "ButEditAmpl"}, Row{vmGainScale, "ButDrawSpline"}}) {
            form->SpectrumGraph()->Content = r.content;
            int key = Qt::Key_Alt;
            form->FormKeyDown(form, key, Qt::ControlModifier | Qt::AltModifier);
            QCOMPARE(key, 0);
            QVERIFY2(main->CommandChecked(r.button), r.button);
            // A second press while the tool is down goes to the base handling.
            key = Qt::Key_Alt;
            form->FormKeyDown(form, key, Qt::ControlModifier | Qt::AltModifier);
            QCOMPARE(key, int(Qt::Key_Alt));
            key = Qt::Key_Alt;
            form->FormKeyUp(form, key, Qt::ControlModifier);
            QCOMPARE(key, 0);
            QVERIFY2(!main->CommandChecked(r.button), r.button);
        }
        // Del without selected knots is left to the base handling and records nothing.
        int del = Qt::Key_Delete;
        form->FormKeyDown(form, del, {});
        QCOMPARE(del, int(Qt::Key_Delete));
        QCOMPARE(form->UndoList->Count, 0);
    }

    void eachTabHasItsOwnHint()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        // Every tab's hint comes back as its kSpectrumTabs HintKey, and CursorRect comes back as
        // that tab's rectangle. A point outside every tab leaves the hint empty.
        for (int i = 0; i < 6; ++i) {
            THintInfo info;
            info.CursorPos = form->TabSet->tabRect(i).center();
            QString hint;
            form->TabSet->GetTabHint(hint, info);
            QCOMPARE(hint, QString::fromLatin1(kSpectrumTabs[i].HintKey));
            QCOMPARE(info.CursorRect, form->TabSet->tabRect(i));
        }
        THintInfo outside;
        outside.CursorPos = QPoint(-5, -5);
        QString none;
        form->TabSet->GetTabHint(none, outside);
        QVERIFY(none.isEmpty());
    }

    // ---- write-back --------------------------------------------------------------------------

    void saveReplacesExactlyTheAnalysedRangeAsOneUndoableEdit()
    {
        // The source has 24000 samples, which is 48000 bytes. Selection 3000..15000 starts at byte
        // 3000 * 2 = 6000 and covers 12000 * 2 = 24000 bytes, so the untouched tail starts at byte
        // 30000.
        TSourceForm* source = open(300);
        const std::vector<std::uint8_t> original = dataOf(source->SourceDocument());
        select(source, 3000, 12000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        // An edit: every frame quieter, all to be synthesised again.
        QVERIFY(form->PushFrameUndo(fuSpectrogramAmpl, 0, std::uint16_t(doc->AnalysisFrames - 1)));
        for (float& v : doc->Gain.Values)
            v = 0.5f;
        doc->Gain.Update();
        // Saving clears the spectrum window's own undo list and modified count. The Save command
        // is then either disabled or no longer belongs to the active window.
        form->Save();
        QCOMPARE(form->ModifiedCount(), 0);
        QCOMPARE(form->UndoList->Count, 0);
        QVERIFY(!main->CommandEnabled("ActFileSave") || area->activeChild() != form);

        const std::vector<std::uint8_t> written = dataOf(source->SourceDocument());
        const std::vector<std::uint8_t> output(doc->Data, doc->Data + doc->DataSize);
        // The new size is 48000 - 24000 + the output's size, and the output bytes differ from the
        // range they replace. The source gains exactly one undo record and one modification.
        QCOMPARE(written.size(), original.size() - 12000 * 2 + output.size());
        QVERIFY(std::equal(original.begin(), original.begin() + 6000, written.begin()));
        QVERIFY(std::equal(output.begin(), output.end(), written.begin() + 6000));
        QVERIFY(std::equal(original.begin() + 6000 + 24000, original.end(),
                           written.begin() + 6000 + std::ptrdiff_t(output.size())));
        QVERIFY(output != std::vector<std::uint8_t>(original.begin() + 6000, original.begin() + 30000));
        QCOMPARE(source->UndoList->Count, 1);
        QCOMPARE(source->ModifiedCount(), 1);

        // The write-back is one edit of the source: closed spectrum window, one undo, old bytes.
        QPointer<TSpectrumForm> watch(form);
        form->close();
        vxtest::flushDeletes();
        QVERIFY(!watch);
        source->Undo();
        QCOMPARE(dataOf(source->SourceDocument()), original);
    }

    // ---- closing -----------------------------------------------------------------------------

    void closingAsksAboutUnsavedChangesAndKeepsTheSourceOpenOnCancel()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        QPointer<TSpectrumForm> form = source->StartAnalysis();
        QVERIFY(form);
        // Recording frames 1..3 marks the spectrum window as modified, so closing its source asks
        // about it.
        QVERIFY(form->PushFrameUndo(fuNoiseAmpl, 1, 3));
        QPointer<TSourceForm> watchSource(source);

        // Cancel on the SaveModification box keeps both windows. The box is a Confirmation whose
        // caption is the spectrum window's title. No on the second close deletes both the spectrum
        // window and its source.
        dialogs->answer(plat::mrCancel);
        source->close();
        vxtest::flushDeletes();
        QVERIFY(form && watchSource);
        QCOMPARE(dialogs->asked.size(), std::size_t(1));
        QCOMPARE(dialogs->asked[0].text, std::string("SaveModification"));
        QCOMPARE(dialogs->asked[0].type, plat::MsgDlgType::Confirmation);
        QCOMPARE(QString::fromStdString(dialogs->asked[0].caption), form->windowTitle());

        dialogs->answer(plat::mrNo);
        source->close();
        vxtest::flushDeletes();
        QVERIFY(!form);
        QVERIFY(!watchSource);
    }

    void activationSwitchesTheSpectrumCommands()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        // While the spectrum window is active, its commands are enabled, the time-frequency view,
        // dB amplitude and kHz frequency scales are checked, and Analysis is disabled. Activating
        // the source reverses this.
        for (const char* name : {"ActPlay", "ActViewSpectrogram", "ActViewTimeScale", "ActFrameEdit", "ItemPlaySource",
                                 "ItemPlaySlow", "ActViewTimeFreq", "ItemViewAmplScale", "ButEditAmpl"})
            QVERIFY2(main->CommandEnabled(name), name);
        QVERIFY(main->CommandChecked("ActViewTimeFreq"));
        QVERIFY(main->CommandChecked("ActViewAmplScaleDB"));
        QVERIFY(main->CommandChecked("ActViewFreqScaleKHz"));
        QVERIFY(!main->CommandEnabled("ActAnalysis"));
        area->setActiveSubWindow(source);
        for (const char* name : {"ActViewSpectrogram", "ActFrameEdit", "ItemPlaySource", "ItemPlaySlow",
                                 "ActViewTimeFreq", "ItemViewAmplScale", "ButEditAmpl", "ActResetSpline"})
            QVERIFY2(!main->CommandEnabled(name), name);
        QVERIFY(main->CommandEnabled("ActAnalysis"));
    }

    void bookmarksStayOnTheirFrames()
    {
        TSourceForm* source = open(300);
        select(source, 0, 16000);
        TSpectrumForm* form = source->StartAnalysis();
        QVERIFY(form);
        tSpectrumSpeechEdit* doc = form->SpectrumDocument();
        doc->SelStart = doc->FramePos[4];
        doc->SetSelLength(doc->FramePos[8] - doc->FramePos[4]);
        // The bookmark covers FramePos[4]..FramePos[8]. Doubling every time-scale value and
        // rebuilding the map moves those positions, and GotoBookmark selects the moved ones. The
        // linked range stays the source's 0 and 16000 samples.
        form->AddBookmark("b");
        // The time map stretches every frame step: the bookmark follows its frames.
        for (float& v : doc->TimeScale.Values)
            v = 2.0f;
        doc->TimeScale.Update();
        doc->RebuildTimeMap();
        doc->SelStart = 0;
        doc->SetSelLength(0);
        form->GotoBookmark(0);
        QCOMPARE(doc->SelStart, doc->FramePos[4]);
        QCOMPARE(doc->SelStart + doc->SelLength, doc->FramePos[8]);
        SampleIndex start = 0, length = 0;
        form->GetLinkedRange(start, length);
        QCOMPARE(start, SampleIndex(0));
        QCOMPARE(length, SampleIndex(16000));
    }
};

// QTEST_MAIN runs each private slot with init and cleanup around it. The .moc include after it is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(SpectrumFormTest)
#include "spectrum_form_test.moc"
