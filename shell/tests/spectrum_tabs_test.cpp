// The spectrum window's tab strip in its status bar: at the window widths people use, every tab
// is shown whole in either language, with no scroll arrows.

#include "shell/tests/shell_fixture.h"

#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/wait_dialog.h"
#include "shell/main_form.h"
#include "shell/source_window.h"

#include <QAction>
#include <QStyle>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace vx;
using namespace vxtest;

// The window, folders and dialog script are built inside the slot rather than in init and cleanup,
// so each data row starts from a fresh main window switched to its own language.
class SpectrumTabsTest : public QObject {
    Q_OBJECT

private slots:
    // The language column indexes the main window's language items; the width column is the
    // spectrum window's width, tried down to 1000 px in English and at 1000 and 1200 px in
    // Russian.
    void allTabsShowWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("English, 1000 px") << 0 << 1000;
        QTest::newRow("Russian, 1000 px") << 1 << 1000;
        QTest::newRow("Russian, 1200 px") << 1 << 1200;
    }
    void allTabsShowWhole()
    {
        QFETCH(int, language);
        QFETCH(int, width);
        ProgramFolder folder;
        plat::ScriptedDialogs boxes;
        boxes.unscriptedAnswer = plat::mrOk;
        plat::setWaitWindowFactory(nullptr);
        TMain_Vexaphone_3D_Form form;
        form.SourceWindowFactory = MakeSourceWindow;
        QVERIFY(form.FormCreate());
        // At 1400 by 900 the main window is wider than the widest row, leaving room for the
        // spectrum window to take each row's width.
        form.resize(1400, 900);
        form.show();
        ShowShortAnalysisWarning = false;
        form.ItemLanguageClick(form.LanguageItems().at(language));

        const QString path = folder.path() + QStringLiteral("My wave records/v.wav");
        std::vector<std::int16_t> samples(12000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(std::lround(12000 * std::sin(2 * M_PI * 150 * double(i) / 8000)));
        WriteWave(path, samples);
        form.OpenFileDirect(path);
        QCoreApplication::processEvents();
        auto* source = dynamic_cast<TSourceForm*>(form.MdiArea()->activeChild());
        QVERIFY(source);
        // Selecting all frames from the default start makes Enter analyse the whole recording.
        source->Document->SetSelLength(source->Document->FrameCount);
        QTest::keyClick(&form, Qt::Key_Return);
        QCoreApplication::processEvents();
        auto* spectrum = dynamic_cast<vx::TSpectrumForm*>(form.MdiArea()->activeChild());
        QVERIFY(spectrum);
        spectrum->resize(width, 500);
        QCoreApplication::processEvents();

        plat::TabSet* tabs = spectrum->TabSet;
        QCOMPARE(tabs->count(), 6);
        // Every tool button inside the tab strip counts as a scroll arrow, and none may be
        // visible.
        for (QToolButton* arrow : tabs->findChildren<QToolButton*>())
            QVERIFY2(!arrow->isVisible(), "scroll arrows shown");
        // This is the part of the strip its parent actually shows, in the strip's own coordinates:
        // the parent's rectangle shifted by minus the strip's position, cut to the strip's
        // rectangle. A strip at x=10 in a parent 300 wide keeps x from -10 to 289, so a tab
        // reaching past 289 fails.
        const QRect shown = tabs->rect().intersected(tabs->parentWidget()->rect().translated(-tabs->pos()));
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect tab = tabs->tabRect(i);
            QVERIFY2(shown.contains(tab), qPrintable(tabs->tabText(i)));
            // The text is not cut either: the room the style leaves for it holds it.
            const int margins = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            // A tab whose box is fully visible can still have its label elided; this checks that
            // the tab's width, less the space the style adds around the text, holds the text's
            // full advance.
            QVERIFY2(tab.width() - margins >= tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)),
                     qPrintable(tabs->tabText(i)));
        }
        // Answering No from here on lets windows left modified close without saving when the form
        // leaves scope.
        boxes.unscriptedAnswer = plat::mrNo;
    }
};

QTEST_MAIN(SpectrumTabsTest)
#include "spectrum_tabs_test.moc"
