// Slow playback of a spectrum window through the real player and SDL's disk driver: every play
// range plays its whole stretch about three times as long, and normal playback afterwards plays
// what it played before.

#include "shell/tests/shell_fixture.h"

#include "editor/frame_edit_form.h"
#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "editor/spectrum_graph.h"
#include "engine/spectrum_speech_edit.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/tests/disk_audio.h"
#include "platform/wait_dialog.h"
#include "shell/main_form.h"
#include "shell/source_window.h"

#include <QAction>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace vx;
using namespace vxtest;

namespace {

// A voice-like signal: two partials under a slow swell.
std::vector<std::int16_t> Voice(int count)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / 8000;
        const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 1.3 * t);
        v[std::size_t(i)] = std::int16_t(
            std::lround(9000 * swell * (std::sin(2 * M_PI * 140 * t) + 0.5 * std::sin(2 * M_PI * 280 * t + 0.3))));
    }
    return v;
}

} // namespace

class SlowPlayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<plat::testing::DiskAudioFile> disk;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<plat::ScriptedDialogs> boxes;
    std::unique_ptr<TMain_Vexaphone_3D_Form> form;
    vx::TSpectrumForm* spectrum = nullptr;

    QAction* act(const char* name) const { return form->Action(name); }

    // Runs a play command and waits for the playback's end to turn Stop back into Play; returns
    // the samples the device played.
    std::vector<std::uint8_t> play(QAction* item)
    {
        if (!item->isEnabled()) {
            qWarning("%s is disabled", qPrintable(item->objectName()));
            return {};
        }
        item->trigger();
        if (!QTest::qWaitFor([&] { return form->Button("ButPlay")->defaultAction() == act("ActPlay"); }, 60000)) {
            qWarning("the playback of %s did not end", qPrintable(item->objectName()));
            return {};
        }
        return plat::testing::withoutSilence(disk->bytes(), 2);
    }

    // The samples of the output's play range, as the player should have read them.
    std::vector<std::uint8_t> playRangeOfTheOutput() const
    {
        const tSpectrumSpeechEdit& doc = *spectrum->SpectrumDocument();
        const std::uint8_t* from = doc.Data + doc.PlayStart * 2;
        return plat::testing::withoutSilence({from, from + doc.PlayLength * 2}, 2);
    }

    // The column of the play line the window draws for the stream position `pos` (bytes).
    int lineAt(SampleIndex pos) const
    {
        tSpectrumGraph& graph = *spectrum->SpectrumGraph();
        graph.ShowPlayPosition(nullptr, pos);
        const int x = graph.PlayCursorX;
        graph.ShowPlayPosition(nullptr, tSpGraph::kStopPlayLine);
        return x;
    }

private slots:
    void init()
    {
        disk = std::make_unique<plat::testing::DiskAudioFile>();
        folder = std::make_unique<ProgramFolder>();
        boxes = std::make_unique<plat::ScriptedDialogs>();
        boxes->unscriptedAnswer = plat::mrOk;
        plat::setWaitWindowFactory(nullptr);
        form = std::make_unique<TMain_Vexaphone_3D_Form>();
        form->SourceWindowFactory = MakeSourceWindow;
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
        QVERIFY(form->FormCreate());
        form->show();

        // One second of a recording of 1.5 s at 8000 samples a second, analysed with Enter.
        const QString path = folder->path() + QStringLiteral("My wave records/slow.wav");
        WriteWave(path, Voice(12000));
        form->OpenFileDirect(path);
        QCoreApplication::processEvents();
        auto* source = dynamic_cast<TSourceForm*>(form->MdiArea()->activeChild());
        QVERIFY(source);
        source->Document->SelStart = 2000;
        source->Document->SetSelLength(8000);
        QTest::keyClick(form.get(), Qt::Key_Return);
        QCoreApplication::processEvents();
        spectrum = dynamic_cast<vx::TSpectrumForm*>(form->MdiArea()->activeChild());
        QVERIFY(spectrum);
        QVERIFY(boxes->asked.empty());

        // An edited analysis (the gain lowered everywhere): every frame is synthesised anew, and
        // the first playback plays that resynthesis.
        tSpectrumSpeechEdit* doc = spectrum->SpectrumDocument();
        for (float& v : doc->Gain.Values)
            v = 0.7f;
        doc->Gain.Update();
        for (std::uint8_t& f : doc->FrameFlags)
            f &= std::uint8_t(~FrameOutputValid);
        doc->OutputValid = 0;
        spectrum->SetModifiedCount(1);
    }
    void cleanup()
    {
        if (boxes)
            boxes->unscriptedAnswer = plat::mrNo; // windows left modified go without saving
        form.reset();
        boxes.reset();
        folder.reset();
        disk.reset();
        spectrum = nullptr;
    }

    // Both the menu bar's Play menu and the Play button's drop-down.
    void slowPlaysTheWholeRangeThreeTimesAsLong_data()
    {
        QTest::addColumn<bool>("menuBar");
        QTest::newRow("drop-down") << false;
        QTest::newRow("menu bar") << true;
    }
    void slowPlaysTheWholeRangeThreeTimesAsLong()
    {
        QFETCH(bool, menuBar);
        tSpectrumSpeechEdit& doc = *spectrum->SpectrumDocument();
        tSpectrumGraph& graph = *spectrum->SpectrumGraph();
        QCOMPARE(doc.FrameCount, SampleIndex(8000));
        // Between the first and the last frame centre a slowed sample stands for three; the
        // stretches before and after keep their length.
        const SampleIndex first = doc.FramePos[0];
        const SampleIndex last = doc.FramePos[std::size_t(doc.AnalysisFrames) - 1];
        auto slowed = [&](SampleIndex s) { return s + 2 * std::clamp<SampleIndex>(s - first, 0, last - first); };

        struct Range {
            const char* name;
            const char* dropDown;
            const char* menu; // null: the menu bar's first item (All, then Play) plays it
            std::function<void()> set;
        };
        const Range ranges[] = {
            {"all", "ItemPlayAll", nullptr, [&] { act("ItemPlayAll")->setChecked(true); }},
            {"selection", "ItemPlaySel", "Selection1",
             [&] {
                 doc.SelStart = 3000;
                 doc.SetSelLength(1000);
             }},
            {"from cursor", "ItemPlayFromCursor", "Fromcursor1",
             [&] {
                 doc.SelStart = 5000;
                 doc.SetSelLength(0);
             }},
            {"visible part", "ItemPlayVisible", "Visible1", [&] { graph.SetXRange(4500, 1500); }},
        };
        bool slowTicked = false;
        auto tickSlow = [&](bool on) {
            if (slowTicked != on) {
                QAction* slow = act(menuBar ? "Slow1" : "ItemPlaySlow");
                QVERIFY(slow->isEnabled());
                slow->trigger();
                slowTicked = on;
            }
            QCOMPARE(act("ItemPlaySlow")->isChecked(), on);
        };
        for (const Range& r : ranges) {
            const QByteArray what = QByteArray(r.name) + (menuBar ? " from the menu bar" : " from the drop-down");
            r.set();
            QAction* item = act(menuBar && r.menu ? r.menu : r.dropDown);
            if (menuBar && !r.menu)
                item = act("All1"); // Play, after the first playback

            const std::vector<std::uint8_t> normal = play(item);
            QVERIFY2(!normal.empty(), what);
            QVERIFY2(normal == playRangeOfTheOutput(), what);
            const SampleIndex start = doc.PlayStart;
            const SampleIndex length = doc.PlayLength;

            tickSlow(true);
            const std::vector<std::uint8_t> slow = play(item);
            // The play line follows the slowed stream: it stands where the same sample's line
            // stands at normal speed.
            const SampleIndex probes[] = {start + length / 2, start + length - 1};
            int slowLines[2];
            for (int i = 0; i < 2; ++i)
                slowLines[i] = lineAt((slowed(probes[i]) - doc.PlayStart) * 2);
            tickSlow(false);
            if (QTest::currentTestFailed())
                return;
            // The player read the slowed range, which covers the whole range played before.
            QVERIFY2(std::abs(doc.PlayStart - slowed(start)) <= 1, what + " starts at " +
                                                                       QByteArray::number(doc.PlayStart) + ", not " +
                                                                       QByteArray::number(slowed(start)));
            QVERIFY2(std::abs(doc.PlayStart + doc.PlayLength - slowed(start + length)) <= 1,
                     what + " ends at " + QByteArray::number(doc.PlayStart + doc.PlayLength) + ", not " +
                         QByteArray::number(slowed(start + length)));
            QVERIFY2(slow == playRangeOfTheOutput(), what + ": played " + QByteArray::number(slow.size() / 2) + " of " +
                                                         QByteArray::number(doc.PlayLength) + " samples");
            const double ratio = double(slow.size()) / double(normal.size());
            const double expected = double(slowed(start + length) - slowed(start)) / double(length);
            QVERIFY2(ratio > 2.5 && std::abs(ratio - expected) < 0.05,
                     what + " is " + QByteArray::number(ratio) + " times as long, not " + QByteArray::number(expected));
            // The document keeps its length and time map.
            QCOMPARE(doc.FrameCount, SampleIndex(8000));
            QCOMPARE(doc.FramePos[0], first);
            QCOMPARE(doc.FramePos[std::size_t(doc.AnalysisFrames) - 1], last);

            const std::vector<std::uint8_t> again = play(item);
            QCOMPARE(doc.PlayStart, start);
            QCOMPARE(doc.PlayLength, length);
            QVERIFY2(again == normal, what + ": normal playback after the slow one differs");
            for (int i = 0; i < 2; ++i) {
                const int line = lineAt((probes[i] - start) * 2);
                QVERIFY2(line != 0, what + ": no play line at sample " + QByteArray::number(probes[i]));
                QVERIFY2(slowLines[i] == line,
                         what + ": the slow play line at sample " + QByteArray::number(probes[i]) + " is in column " +
                             QByteArray::number(slowLines[i]) + ", not " + QByteArray::number(line));
            }
        }
    }

    // A frame editor plays its own range: with Slow ticked that range slowed, whole, and normal
    // playback afterwards as before.
    void aFrameEditorPlaysItsRangeSlowed()
    {
        tSpectrumSpeechEdit& doc = *spectrum->SpectrumDocument();
        const SampleIndex first = doc.FramePos[0];
        const SampleIndex last = doc.FramePos[std::size_t(doc.AnalysisFrames) - 1];
        auto slowed = [&](SampleIndex s) { return s + 2 * std::clamp<SampleIndex>(s - first, 0, last - first); };
        doc.SelStart = 3000;
        doc.SetSelLength(1000);
        QTest::keyClick(form.get(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(dynamic_cast<TFrameEditForm*>(form->MdiArea()->activeChild()));
        QAction* play = act("ActPlay");

        const std::vector<std::uint8_t> normal = this->play(play);
        QVERIFY(!normal.empty());
        QVERIFY(normal == playRangeOfTheOutput());
        const SampleIndex start = doc.PlayStart;
        const SampleIndex length = doc.PlayLength;
        QVERIFY2(start > first && start + length < last, "the frame editor's range lies outside the slowed part");

        QVERIFY(act("ItemPlaySlow")->isEnabled());
        act("ItemPlaySlow")->trigger();
        const std::vector<std::uint8_t> slow = this->play(play);
        act("ItemPlaySlow")->trigger();
        QVERIFY(!act("ItemPlaySlow")->isChecked());
        QVERIFY(std::abs(doc.PlayStart - slowed(start)) <= 1);
        QVERIFY(slow == playRangeOfTheOutput());
        const double ratio = double(slow.size()) / double(normal.size());
        QVERIFY2(std::abs(ratio - 3) < 0.05, "played " + QByteArray::number(ratio) + " times as long");

        QVERIFY(this->play(play) == normal);
        QCOMPARE(doc.PlayStart, start);
        QCOMPARE(doc.PlayLength, length);
    }
};

QTEST_MAIN(SlowPlayTest)
#include "slow_play_test.moc"
