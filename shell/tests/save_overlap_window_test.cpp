// A source window whose file another program (a child process) rewrites, cuts or writes over
// without changing its length in the middle of the window's own save: the window says the save
// was not done, then tells the change as any other program's, keeps its edits unsaved, and its
// next save asks before writing a new file. A change of mode or owner alone is no change: no
// box, and Save just saves.
//
// Runs with ASAN_OPTIONS=handle_sigbus=0: pages the other program takes from under the view
// must reach the document's own fault guard.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "editor/source_form.h"
#include "engine/file_speech_edit.h"
#include "engine/wave_format.h"
#include "platform/dialogs.h"
#include "platform/file_watch.h"
#include "platform/mdi.h"
#include "platform/tests/file_system_tricks.h"
#include "platform/tests/other_program.h"
#include "platform/write_watch.h"
#include "shell/lng_strs.h"
#include "shell/main_form.h"
#include "shell/source_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using namespace vxtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FileContent(const QString& path)
{
    const QByteArray b = FileBytes(path);
    return Bytes(b.begin(), b.end());
}

struct Fixture : MainFormFixture {
    Fixture() { form->SourceWindowFactory = MakeSourceWindow; }
    TSourceForm* source() const { return dynamic_cast<TSourceForm*>(form->MdiArea()->activeChild()); }
    tFileSpeechEdit* document() const { return source() ? source()->SourceDocument() : nullptr; }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(form.get(), key, mods); }
    // 500 frames deleted near the end of a 16000-frame recording: a few pages, saved in place.
    void deleteNearEnd()
    {
        tFileSpeechEdit* doc = document();
        doc->SelStart = 14000;
        doc->SetSelLength(500);
        form->Action("ActEditDelete")->setEnabled(true);
        press(Qt::Key_Delete);
    }
    // Until the window's watch has taken up everything that happened to the file.
    bool idle()
    {
        QCoreApplication::processEvents();
        return !source()->FileWatch()->pending();
    }
};

bool Watchable(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && plat::WriteWatch(fd).watching();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Boxes answered as scripted, each held open until `whileOpen` has run; notes which came while
// another was open.
struct HeldBoxes : plat::ScriptedDialogs {
    std::function<void()> whileOpen; // runs once, under the next box
    std::vector<bool> nested;
    int open = 0;
    int showMessage(const plat::MessageRequest& request) override
    {
        nested.push_back(open > 0);
        const int answer = ScriptedDialogs::showMessage(request);
        ++open;
        if (auto run = std::exchange(whileOpen, nullptr))
            run();
        --open;
        return answer;
    }
};

} // namespace

class SaveOverlapWindowTest : public QObject {
    Q_OBJECT
private slots:
    void aSaveThatAnotherProgramsWriteOverlapsIsToldUndoneAndTheChangeAfterIt();
    void aChangeOfModeOrOwnerIsNoChange();
    void aChangeThatSettlesWhileTheBoxIsOpenIsToldAfterIt();
};

void SaveOverlapWindowTest::aSaveThatAnotherProgramsWriteOverlapsIsToldUndoneAndTheChangeAfterIt()
{
    // Another recording of `frames` frames, every sample unlike the ramp's.
    const auto recording = [](int frames) {
        const TWaveFileHeader header = MakeWaveFileHeader(MakePcmFormat(8000, 2), 2 * frames);
        Bytes file(sizeof header);
        std::memcpy(file.data(), &header, sizeof header);
        for (int i = 0; i < 2 * frames; ++i)
            file.push_back(std::uint8_t(1 + i % 200));
        return file;
    };
    const Bytes other = recording(12000);
    const Bytes sameLength = recording(16000); // as long as the window's file
    const struct {
        const char* name;
        std::function<bool(const std::string&)> act;
        Bytes left; // the file as the other program leaves it, where that is all of it
        std::int64_t size; // the file's length then
        bool lengthKept; // only the write watch tells this write from the save's own
    } cases[] = {
        {"rewritten (cat other.wav > a.wav)",
         [&](const std::string& p) { return OtherProgramWrites(p, 0, other, true); }, other, std::int64_t(other.size()),
         false},
        {"cut", [](const std::string& p) { return OtherProgramCuts(p, 20000); }, {}, 20000, false},
        {"written over at its length (dd conv=notrunc)",
         [&](const std::string& p) { return OtherProgramWrites(p, 0, sameLength); }, sameLength,
         std::int64_t(sameLength.size()), true},
    };
    for (const auto& c : cases) {
        qInfo("%s", c.name);
        Fixture f;
        QVERIFY(f.create());
        QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
        const QString path = f.recordPath(QStringLiteral("a.wav"));
        QCOMPARE(FileContent(path).size(), sameLength.size());
        if (c.lengthKept && !Watchable(path)) {
            SkipRoad(c.name, "no fanotify watch here: a save in place tells only a change of length");
            continue;
        }
        const std::string name = path.toStdString();
        TSourceForm* w = f.source();
        w->FileWatch()->QuietMs = 300; // the document's own descriptor stays open
        tFileSpeechEdit* doc = f.document();
        f.deleteNearEnd();
        QCOMPARE(w->ModifiedCount(), 1);
        bool acted = false;
        doc->SaverPieceHook = [&] {
            if (!acted)
                acted = c.act(name);
        };
        f.boxes.asked.clear();
        f.press(Qt::Key_S, Qt::ControlModifier);
        doc->SaverPieceHook = nullptr;
        QVERIFY(acted);
        QVERIFY(!doc->LastSaveWroteBeside());
        QCOMPARE(int(f.boxes.asked.size()), 2);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Error);
        QCOMPARE(f.boxes.asked[0].text, LngText("FileWrittenDuringSave") + "\n" + name);
        QCOMPARE(f.boxes.asked[1].type, plat::MsgDlgType::Warning);
        QCOMPARE(f.boxes.asked[1].text, LngText("FileChangedOutside") + "\n" + name);
        QCOMPARE(w->ModifiedCount(), 1);
        QCOMPARE(doc->FrameCount, SampleIndex(15500));
        QCOMPARE(std::int64_t(FileContent(path).size()), c.size);
        if (!c.left.empty())
            QVERIFY(FileContent(path) == c.left);
        // Told once, whatever the watch saw of it.
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 60000);
        QCOMPARE(int(f.boxes.asked.size()), 2);

        // The next save asks first (OK), then writes what the window shows as a new file.
        f.press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(int(f.boxes.asked.size()), 3);
        QCOMPARE(f.boxes.asked[2].text, LngText("FileChangedBeforeSave") + "\n" + name);
        QCOMPARE(w->ModifiedCount(), 0);
        QCOMPARE(FileContent(path).size(), std::size_t(44 + 2 * 15500));
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 60000);
        QCOMPARE(int(f.boxes.asked.size()), 3);
    }
}

void SaveOverlapWindowTest::aChangeOfModeOrOwnerIsNoChange()
{
    const struct {
        const char* name;
        std::function<int(const char*, mode_t)> act;
    } cases[] = {
        {"chmod to another mode", [](const char* p, mode_t m) { return ::chmod(p, m ^ 0040); }},
        {"chmod to the same mode", [](const char* p, mode_t m) { return ::chmod(p, m); }},
        {"chown to the same owner", [](const char* p, mode_t) { return ::chown(p, ::getuid(), ::getgid()); }},
    };
    for (const auto& c : cases) {
        qInfo("%s", c.name);
        Fixture f;
        QVERIFY(f.create());
        QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
        const QString path = f.recordPath(QStringLiteral("a.wav"));
        if (!Watchable(path))
            QSKIP("no fanotify watch here: a change of the inode's time alone counts as a write");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        TSourceForm* w = f.source();
        f.deleteNearEnd();
        QCOMPARE(w->ModifiedCount(), 1);
        f.boxes.asked.clear();
        QSignalSpy settled(w->FileWatch(), &plat::FileWatch::settled);
        QCOMPARE(c.act(QFile::encodeName(path).constData(), st.st_mode & 07777), 0);
        QTRY_VERIFY_WITH_TIMEOUT(settled.count() > 0 && f.idle(), 60000);
        QVERIFY(f.boxes.asked.empty());
        f.press(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f.boxes.asked.empty());
        QCOMPARE(w->ModifiedCount(), 0);
        QVERIFY(!f.document()->LastSaveWroteBeside());
        QCOMPARE(FileContent(path).size(), std::size_t(44 + 2 * 15500));
    }
}

// The box that says the save was not done stays open while the watch settles on a further
// change of the other program: that change is told after the box, not in a box over it. Both
// changes move the file's length, so this holds without the write watch too.
void SaveOverlapWindowTest::aChangeThatSettlesWhileTheBoxIsOpenIsToldAfterIt()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
    const QString path = f.recordPath(QStringLiteral("a.wav"));
    const std::string name = path.toStdString();
    TSourceForm* w = f.source();
    w->FileWatch()->QuietMs = 300;
    tFileSpeechEdit* doc = f.document();
    f.deleteNearEnd();
    bool acted = false;
    doc->SaverPieceHook = [&] {
        if (!acted)
            acted = OtherProgramWrites(name, 60000, Bytes(4096, 0x5A));
    };
    HeldBoxes boxes;
    bool settledUnderTheBox = false;
    boxes.whileOpen = [&] {
        QSignalSpy settled(w->FileWatch(), &plat::FileWatch::settled);
        if (!OtherProgramCuts(name, 20000))
            return;
        QElapsedTimer limit;
        limit.start();
        while (settled.count() == 0 && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        settledUnderTheBox = settled.count() > 0;
    };
    f.press(Qt::Key_S, Qt::ControlModifier);
    doc->SaverPieceHook = nullptr;
    QVERIFY(acted);
    QVERIFY(settledUnderTheBox);
    QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 60000);
    QCOMPARE(int(boxes.asked.size()), 2);
    QCOMPARE(boxes.asked[0].text, LngText("FileWrittenDuringSave") + "\n" + name);
    QCOMPARE(boxes.asked[1].text, LngText("FileChangedOutside") + "\n" + name);
    QCOMPARE(boxes.nested, (std::vector<bool>{false, false}));
    QCOMPARE(w->ModifiedCount(), 1);
}

QTEST_MAIN(SaveOverlapWindowTest)
#include "save_overlap_window_test.moc"
