// The tool buttons' hints as a user meets them: the pointer on a button shows that button's hint,
// in either language, also when it comes from the button before with that one's hint still up,
// and also when the button's command changes under the resting pointer.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "engine/text_lookup.h"
#include "shell/main_form.h"

#include <QAction>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <set>
#include <vector>

using namespace vx;
using namespace vxtest;

namespace {

// Every tool button, left to right and bar by bar, with the language key of its hint; a button
// whose key is null keeps its design hint in every language.
struct ButtonHint {
    const char* button;
    const char* key;
    const char* design;
};
constexpr ButtonHint kButtonHints[] = {
    {"ButOpen", "OpenHint", nullptr},
    {"ButSave", "SaveHint", nullptr},
    {"ToolButton_Show_Wizard", nullptr, " WIZARD "},
    {"ButClose", "CloseHint", nullptr},
    {"ButCut", "CutHint", nullptr},
    {"ButCopy", "CopyHint", nullptr},
    {"ButPaste", "PasteHint", nullptr},
    {"ButUndo", "UndoHint", nullptr},
    {"ButZoomIn", "ZoomInHint", nullptr},
    {"ButZoomOut", "ZoomOutHint", nullptr},
    {"ButZoomSel", "ZoomSelHint", nullptr},
    {"ButZoomAll", "ZoomAllHint", nullptr},
    {"ButZoomAllXY", "ZoomAllXYHint", nullptr},
    {"ButCursorToVis", "CursorToVisHint", nullptr},
    {"ButRotate", "ButtonRotateHint", nullptr},
    {"ButAnalysis", "AnalysisHint", nullptr},
    {"ButTimeScale", "ButtonTimeScaleHint", nullptr},
    {"ButEditAmpl", "EditAmplHint", nullptr},
    {"ButDrawSpline", "DrawSplineHint", nullptr},
    {"ButResetSpline", "ResetSplineHint", nullptr},
    {"ButFrameEdit", "FrameEditHint", nullptr},
    {"ButVolume", "VolumeHint", nullptr},
    {"ButPlay", "PlayHint", nullptr},
    {"ButMaximize", "MaximizeHint", nullptr},
    {"ButTileHor", "TileHorHint", nullptr},
    {"ButTileVert", "TileVertHint", nullptr},
    {"HELP_ToolButton", nullptr, "HELP & MANUAL"},
    {"ButRecordWin", "ButRecordWin", nullptr},
    {"ButRecord", "ButRecord", nullptr},
    {"ButStandpointAT", "ButtonStandpointAT", nullptr},
    {"ButStandpointFT", "ButtonStandpointFT", nullptr},
    {"ButStandpointAF", "ButtonStandpointAF", nullptr},
    {"ButStandpointIZO", "ButtonStandpointIZO", nullptr},
    {"ButStandpointDIM", "ButtonStandpointDIM", nullptr},
    {"ButStandpointTRI", "ButtonStandpointTRI", nullptr},
    {"ButTorsion", "ButTorsion", nullptr},
};

QString expectedHint(const ButtonHint& row)
{
    return row.key ? QString::fromStdString(LngText(row.key)) : QString::fromUtf8(row.design);
}

bool tipReads(const QString& text) { return QToolTip::isVisible() && QToolTip::text() == text; }

struct Fixture : MainFormFixture {
    Fixture()
    {
        form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new TestSourceForm(doc); };
        createShown();
        QApplication::setActiveWindow(form.get());
    }
    QToolButton* button(const char* name) const { return form->Button(name); }
    QString hintOf(const char* action) const { return QString::fromStdString(LngText(std::string(action) + "Hint")); }
};

} // namespace

class ToolHintsTest : public QObject {
    Q_OBJECT
private slots:
    void everyToolButtonShowsItsOwnHintInBothLanguages();
    void aRestingPointerReadsTheCommandTheButtonHasNow();
};

// The pointer goes from button to button along both bars, the hint before still up as it
// arrives: each button shows its own hint at once, never the one of the button before.
void ToolHintsTest::everyToolButtonShowsItsOwnHintInBothLanguages()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    for (int language : {0, 1}) {
        f.form->LanguageItems().at(language)->trigger();
        std::set<QString> seen;
        const ButtonHint* before = nullptr;
        // Along the bars, then from the help button back to Play.
        std::vector<const ButtonHint*> walk;
        for (const ButtonHint& row : kButtonHints)
            walk.push_back(&row);
        walk.push_back(&*std::find_if(std::begin(kButtonHints), std::end(kButtonHints), [](const ButtonHint& row) {
            return QLatin1String(row.button) == QLatin1String("ButPlay");
        }));
        for (const ButtonHint* step : walk) {
            const ButtonHint& row = *step;
            QToolButton* b = f.button(row.button);
            QVERIFY2(b && b->isVisible(), row.button);
            const QString hint = expectedHint(row);
            QVERIFY2(!hint.isEmpty(), row.button);
            QVERIFY2(seen.insert(hint).second || step == walk.back(),
                     qPrintable(QStringLiteral("%1 shares its hint: %2").arg(row.button, hint)));
            QTest::mouseMove(b, b->rect().center());
            if (before && QToolTip::isVisible())
                QVERIFY2(
                    QToolTip::text() == hint,
                    qPrintable(
                        QStringLiteral("on %1 after %2: \"%3\"").arg(row.button, before->button, QToolTip::text())));
            QTRY_VERIFY2_WITH_TIMEOUT(
                tipReads(hint), qPrintable(QStringLiteral("%1 shows \"%2\"").arg(row.button, QToolTip::text())), 60000);
            before = &row;
        }
        QCOMPARE(seen.size(), std::size(kButtonHints));
    }
}

// Play becomes Stop under a pointer resting on it, and Play again when the playback ends: the
// open hint follows the command the button has now.
void ToolHintsTest::aRestingPointerReadsTheCommandTheButtonHasNow()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QVERIFY(f.openRecord(QStringLiteral("tone.wav"), 8000));
    f.form->Action("ItemPlayLooped")->setChecked(true); // plays until stopped
    QToolButton* play = f.button("ButPlay");
    QTest::mouseMove(f.form->MdiArea()->viewport());
    QTest::mouseMove(play, play->rect().center());
    const QPoint pointer = play->mapToGlobal(play->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(tipReads(f.hintOf("Play")), 60000);
    const int playWidth = play->width();

    // Started and stopped without a key or a click (either closes a tip anyway): the range item
    // of the drop-down, then Stop as the end of a playback runs it.
    f.form->Action("ItemPlayAll")->trigger();
    QVERIFY(f.form->PlayerPlaying());
    QCOMPARE(play->defaultAction(), f.form->Action("ActPlayStop"));
    QTRY_VERIFY_WITH_TIMEOUT(play->width() < playWidth, 60000); // narrower, without the drop-down
    QVERIFY(play->rect().contains(play->mapFromGlobal(pointer)));
    QTRY_VERIFY2_WITH_TIMEOUT(tipReads(f.hintOf("PlayStop")), qPrintable(QToolTip::text()), 60000);

    f.form->Action("ActPlayStop")->trigger();
    QVERIFY(!f.form->PlayerPlaying());
    QCOMPARE(play->defaultAction(), f.form->Action("ActPlay"));
    QTRY_VERIFY2_WITH_TIMEOUT(tipReads(f.hintOf("Play")), qPrintable(QToolTip::text()), 60000);
}

QTEST_MAIN(ToolHintsTest)
#include "tool_hints_test.moc"
