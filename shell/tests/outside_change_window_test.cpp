// A source window whose file another program rewrites while it is open, the way `cat b.wav >
// a.wav` does: the file is emptied, written piece by piece and closed. The window tells the
// user once, after the writing has ended, and then shows, copies and plays the file as it is
// now; or it says why it cannot, and refuses with that reason. A window with unsaved edits
// keeps them.
//
// Runs with ASAN_OPTIONS=handle_sigbus=0: pages the rewrite takes from under the view must reach
// the document's own fault guard.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "editor/source_form.h"
#include "editor/spectrum_form.h"
#include "engine/file_speech_edit.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/wave_format.h"
#include "platform/dialogs.h"
#include "platform/file_watch.h"
#include "platform/mdi.h"
#include "platform/tests/disk_audio.h"
#include "platform/wave_clipboard.h"
#include "shell/lng_strs.h"
#include "shell/main_form.h"
#include "shell/source_window.h"

#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace vx;
using namespace vxtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A wave file of `frames` frames in `format` whose samples are never silence, so that what the
// disk driver played can be told from the silence around it.
Bytes WaveFile(const TPcmWaveFormat& format, int frames)
{
    Bytes samples;
    for (int i = 0; i < frames; ++i) {
        if (format.BlockAlign == 1) {
            samples.push_back(std::uint8_t(1 + (i * 5) % 120)); // below 0x80, the 8-bit silence
        } else {
            const auto v = std::uint16_t(2000 + (i * 97) % 28000);
            samples.push_back(std::uint8_t(v & 0xFF));
            samples.push_back(std::uint8_t(v >> 8));
        }
    }
    const TWaveFileHeader header = MakeWaveFileHeader(format, std::uint32_t(samples.size()));
    Bytes file(sizeof header);
    std::memcpy(file.data(), &header, sizeof header);
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

Bytes FileContent(const QString& path)
{
    const QByteArray b = FileBytes(path);
    return Bytes(b.begin(), b.end());
}

// Another program that rewrites the file in place, one step at a time: it opens it emptied,
// writes, and closes it. Each step waits until the window's watch has seen it.
class Rewriter {
public:
    Rewriter(const QString& path, plat::FileWatch* watch) : watch_(watch), seen_(watch, &plat::FileWatch::changed)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        QVERIFY(fd_ >= 0);
        seen();
    }
    ~Rewriter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void write(const Bytes& bytes, std::size_t from, std::size_t to)
    {
        while (from < to) {
            const ssize_t n = ::write(fd_, bytes.data() + from, to - from);
            QVERIFY(n > 0);
            from += std::size_t(n);
        }
        seen();
    }
    void close()
    {
        QCOMPARE(::close(fd_), 0);
        fd_ = -1;
    }
    // Until the watch has taken up the last step: nothing pending, nothing unread.
    static bool idle(plat::FileWatch* watch)
    {
        QCoreApplication::processEvents();
        return !watch->pending();
    }

private:
    void seen()
    {
        const int before = int(seen_.count());
        QTRY_VERIFY_WITH_TIMEOUT(seen_.count() > before, 60000);
    }

    plat::FileWatch* watch_;
    QSignalSpy seen_;
    int fd_ = -1;
};

struct Fixture : MainFormFixture {
    plat::testing::DiskAudioFile disk;

    Fixture()
    {
        form->SourceWindowFactory = MakeSourceWindow;
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
    }
    TSourceForm* source() const { return dynamic_cast<TSourceForm*>(form->MdiArea()->activeChild()); }
    tFileSpeechEdit* document() const { return source() ? source()->SourceDocument() : nullptr; }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(form.get(), key, mods); }
    // The whole recording on the clipboard, as Ctrl+A, Ctrl+C put it there.
    std::optional<Bytes> copyAll()
    {
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_C, Qt::ControlModifier);
        return plat::Clipboard::waveImage(std::int64_t(1) << 30);
    }
    // Play all through the disk driver: what it played, without the silence around it.
    Bytes playAll(int blockAlign)
    {
        form->Action("ItemPlayAll")->setChecked(true);
        form->Action("ActPlay")->trigger();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!form->PlayerPlaying(), 60000); }();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(form->Button("ButPlay")->defaultAction() == form->Action("ActPlay"), 60000); }();
        return plat::testing::withoutSilence(disk.bytes(), blockAlign);
    }
    // The waveform as the window shows it (the front image of its graph).
    QImage shown() const { return source()->Graph->frontImage().copy(); }
};

const Bytes kMarker = [] {
    const TWaveFileHeader header = MakeWaveFileHeader(MakePcmFormat(8000, 2), 4);
    Bytes image(sizeof header + 4, 0x11);
    std::memcpy(image.data(), &header, sizeof header);
    return image;
}();

} // namespace

class OutsideChangeWindowTest : public QObject {
    Q_OBJECT
private slots:
    void aRewrittenFileIsShownCopiedAndPlayedAsItIsNow();
    void aFileLeftUnreadableIsRefusedWithItsReasonUntilItIsARecordingAgain();
    void unsavedEditsStayWithTheDocumentsOwnFormat();
    void outsideTheEditsTheWindowShowsAndSavesTheRewrittenFile();
    void withoutEditsButWithSpectrumWindowsTheMessageSaysWhatIsShownAndSaved();
    void aFileDeletedOrReplacedUnderAWindowWithoutEditsIsToldWithNoWordOfEdits();
    void aWriterThatKeepsTheFileOpenIsWaitedForAQuietMoment();
    void theProgramsOwnSavesAreNoChangeAndTheWatchFollowsTheSavedFile();
};

// Same format and another format: one box once the writing has ended; the window then shows
// what opening the file anew shows, copies its bytes and plays its samples.
void OutsideChangeWindowTest::aRewrittenFileIsShownCopiedAndPlayedAsItIsNow()
{
    const struct {
        const char* name;
        TPcmWaveFormat format;
        int frames;
    } cases[] = {
        {"same format", MakePcmFormat(8000, 2), 20000},
        {"8 bits at 16 kHz", MakePcmFormat(16000, 1), 24000},
    };
    for (const auto& c : cases) {
        qInfo("%s", c.name);
        Fixture f;
        QVERIFY(f.create());
        QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
        TSourceForm* w = f.source();
        QVERIFY(w);
        const QString path = f.recordPath(QStringLiteral("a.wav"));
        plat::FileWatch* watch = w->FileWatch();
        QVERIFY(watch && watch->watching());
        watch->QuietMs = 60000; // a pause of the writer is never taken for its end
        const Bytes b = WaveFile(c.format, c.frames);
        f.boxes.asked.clear();
        {
            Rewriter cat(path, watch);
            cat.write(b, 0, 44);
            cat.write(b, 44, b.size() / 2);
            cat.write(b, b.size() / 2, b.size());
            QVERIFY(f.boxes.asked.empty());
            cat.close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
        const QImage reloaded = f.shown();
        QTRY_VERIFY_WITH_TIMEOUT(Rewriter::idle(watch), 60000);
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Warning);
        QCOMPARE(f.boxes.asked[0].text, LngText("FileReloadedOutside") + "\n" + path.toStdString());
        QCOMPARE(FileContent(path), b);

        tFileSpeechEdit* doc = f.document();
        QVERIFY(doc && doc->Data);
        QVERIFY(SameFormat(*doc->Format, c.format));
        QCOMPARE(doc->FrameCount, SampleIndex(c.frames));
        QCOMPARE(w->Graph->SampleRate, double(c.format.SamplesPerSec));
        QCOMPARE(w->ModifiedCount(), 0);

        QVERIFY(plat::Clipboard::setWaveImage(kMarker.data(), std::int64_t(kMarker.size())));
        const std::optional<Bytes> copied = f.copyAll();
        QVERIFY(copied);
        QVERIFY(*copied == b);
        QVERIFY(f.playAll(c.format.BlockAlign) == Bytes(b.begin() + 44, b.end()));

        // What the window showed is what a window on the file opened anew shows.
        f.form->Action("ActFileClose")->trigger();
        QVERIFY(!f.source());
        f.form->OpenFileDirect(path);
        QCoreApplication::processEvents();
        QVERIFY(f.source());
        QCOMPARE(f.shown().size(), reloaded.size());
        QVERIFY(f.shown() == reloaded);
    }
}

// Left empty, then not a wave file: each time one box with the reason, and copy, paste and
// play refuse with it; the clipboard keeps what it held. Written as a recording again, the
// file is shown again.
void OutsideChangeWindowTest::aFileLeftUnreadableIsRefusedWithItsReasonUntilItIsARecordingAgain()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
    TSourceForm* w = f.source();
    QVERIFY(w);
    const QString path = f.recordPath(QStringLiteral("a.wav"));
    plat::FileWatch* watch = w->FileWatch();
    watch->QuietMs = 60000;
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"left empty", {}, "FileEmptyNow"},
        {"not a wave file", Bytes(6000, 0x41), "InvalidFile"},
    };
    for (const auto& c : cases) {
        qInfo("%s", c.name);
        f.boxes.asked.clear();
        {
            Rewriter cat(path, watch);
            if (!c.bytes.empty())
                cat.write(c.bytes, 0, c.bytes.size());
            cat.close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(Rewriter::idle(watch), 60000);
        const std::string note =
            LngText("FileUnreadableOutside") + "\n" + LngText(c.reason) + "\n" + path.toStdString();
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Warning);
        QCOMPARE(f.boxes.asked[0].text, note);
        QCOMPARE(f.document()->UnreadableNote, note);
        QCOMPARE(FileContent(path), c.bytes);

        // Nothing to select or copy: the clipboard keeps its wave; its paste is refused.
        QVERIFY(plat::Clipboard::setWaveImage(kMarker.data(), std::int64_t(kMarker.size())));
        f.boxes.asked.clear();
        const std::optional<Bytes> copied = f.copyAll();
        QVERIFY(copied && *copied == kMarker);
        f.form->Action("ActEditPaste")->setEnabled(true);
        f.press(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Error);
        QCOMPARE(f.boxes.asked[0].text, note);
        QCOMPARE(w->ModifiedCount(), 0);

        f.boxes.asked.clear();
        f.form->Action("ActPlay")->trigger();
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Error);
        QCOMPARE(f.boxes.asked[0].text, note);
        QVERIFY(!f.form->PlayerPlaying());
        QCOMPARE(f.form->Button("ButPlay")->defaultAction(), f.form->Action("ActPlay"));

        f.boxes.asked.clear();
        f.form->Action("ActAnalysis")->trigger();
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].text, note);
    }

    const Bytes b = WaveFile(MakePcmFormat(8000, 2), 12000);
    f.boxes.asked.clear();
    {
        Rewriter cat(path, watch);
        cat.write(b, 0, b.size());
        cat.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileReloadedOutside") + "\n" + path.toStdString());
    QCOMPARE(f.document()->UnreadableNote, std::string());
    const std::optional<Bytes> copied = f.copyAll();
    QVERIFY(copied && *copied == b);
}

// Unsaved edits: one box saying the window mixes them with the changed file; the window stays
// modified, and what it copies and saves has its own format and length, never the other file's
// header. The edit lies far from the header's page, so only the window's own care keeps it.
void OutsideChangeWindowTest::unsavedEditsStayWithTheDocumentsOwnFormat()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
    TSourceForm* w = f.source();
    const QString path = f.recordPath(QStringLiteral("a.wav"));
    plat::FileWatch* watch = w->FileWatch();
    watch->QuietMs = 60000;
    tFileSpeechEdit* doc = f.document();
    doc->SelStart = 12000;
    doc->SetSelLength(500);
    QVERIFY(!doc->View().pageWritten(0));
    f.form->Action("ActEditDelete")->setEnabled(true);
    f.press(Qt::Key_Delete);
    QCOMPARE(w->ModifiedCount(), 1);
    QCOMPARE(doc->FrameCount, SampleIndex(15500));
    const TPcmWaveFormat own = *doc->Format;

    const Bytes b = WaveFile(MakePcmFormat(16000, 1), 24000);
    f.boxes.asked.clear();
    {
        Rewriter cat(path, watch);
        cat.write(b, 0, 44);
        cat.write(b, 44, b.size());
        cat.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(Rewriter::idle(watch), 60000);
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileChangedOutside") + "\n" + path.toStdString());
    QCOMPARE(w->ModifiedCount(), 1);
    QCOMPARE(f.document(), doc);
    QVERIFY(SameFormat(*doc->Format, own));
    QCOMPARE(doc->FrameCount, SampleIndex(15500));

    const std::optional<Bytes> copied = f.copyAll();
    QVERIFY(copied);
    QCOMPARE(copied->size(), std::size_t(44 + 2 * 15500));
    const TWaveFileHeader expected = MakeWaveFileHeader(own, 2 * 15500);
    QVERIFY(std::memcmp(copied->data(), &expected, sizeof expected) == 0);
    QCOMPARE(FileContent(path), b);

    // Saved after the question, the file is what the window copied, its own header first.
    f.boxes.asked.clear();
    f.press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileChangedBeforeSave") + "\n" + path.toStdString());
    QCOMPARE(w->ModifiedCount(), 0);
    const Bytes saved = FileContent(path);
    QCOMPARE(saved.size(), copied->size());
    QVERIFY(std::memcmp(saved.data(), &expected, sizeof expected) == 0);
    QVERIFY(saved == *copied);
}

// A delete at 0.5 s, then another recording written over the file, longer or shorter. Every
// sample before the edit point is the new file's, also those in the page the delete wrote later
// bytes of, and past its end there is silence; from the edit point on the window's own samples.
// Ctrl+S asks, and the file then holds exactly what the window copies.
void OutsideChangeWindowTest::outsideTheEditsTheWindowShowsAndSavesTheRewrittenFile()
{
    constexpr int kFrames = 16000;
    constexpr int kEditFrame = 4000;
    constexpr int kDeleted = 2000;
    for (const int otherFrames : {20000, 3000}) {
        qInfo("another recording of %d frames", otherFrames);
        Fixture f;
        QVERIFY(f.create());
        QVERIFY(f.openRecord(QStringLiteral("a.wav"), kFrames));
        TSourceForm* w = f.source();
        const QString path = f.recordPath(QStringLiteral("a.wav"));
        const Bytes original = FileContent(path);
        plat::FileWatch* watch = w->FileWatch();
        watch->QuietMs = 60000;
        tFileSpeechEdit* doc = f.document();
        doc->SelStart = kEditFrame;
        doc->SetSelLength(kDeleted);
        f.form->Action("ActEditDelete")->setEnabled(true);
        f.press(Qt::Key_Delete);
        QCOMPARE(w->ModifiedCount(), 1);

        const Bytes b = WaveFile(MakePcmFormat(8000, 2), otherFrames);
        f.boxes.asked.clear();
        {
            Rewriter cat(path, watch);
            cat.write(b, 0, b.size());
            cat.close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(Rewriter::idle(watch), 60000);
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].text, LngText("FileChangedOutside") + "\n" + path.toStdString());

        // The header, the new file's bytes (silence past its end), then the recording without
        // the deleted frames.
        const TWaveFileHeader header = MakeWaveFileHeader(MakePcmFormat(8000, 2), 2 * (kFrames - kDeleted));
        Bytes expected(sizeof header);
        std::memcpy(expected.data(), &header, sizeof header);
        for (std::size_t i = sizeof header; i < sizeof header + 2 * kEditFrame; ++i)
            expected.push_back(i < b.size() ? b[i] : 0);
        expected.insert(expected.end(), original.begin() + std::ptrdiff_t(sizeof header + 2 * (kEditFrame + kDeleted)),
                        original.end());

        const std::optional<Bytes> copied = f.copyAll();
        QVERIFY(copied);
        QCOMPARE(copied->size(), expected.size());
        const auto differ = std::mismatch(copied->begin(), copied->end(), expected.begin());
        QVERIFY2(differ.first == copied->end(),
                 qPrintable(QStringLiteral("byte %1 shows %2 where the file or silence is %3")
                                .arg(differ.first - copied->begin())
                                .arg(differ.first == copied->end() ? 0 : int(*differ.first))
                                .arg(differ.first == copied->end() ? 0 : int(*differ.second))));

        f.boxes.asked.clear();
        f.press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].text, LngText("FileChangedBeforeSave") + "\n" + path.toStdString());
        QCOMPARE(w->ModifiedCount(), 0);
        QVERIFY(FileContent(path) == expected);
    }
}

// No edits, but a spectrum window made from the window: the window is not read again. The box
// says what it and its spectrum window show now and that Save has nothing to write; all of
// that holds, and after an edit Save asks before it writes what the window shows.
void OutsideChangeWindowTest::withoutEditsButWithSpectrumWindowsTheMessageSaysWhatIsShownAndSaved()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
    TSourceForm* w = f.source();
    const QString path = f.recordPath(QStringLiteral("a.wav"));
    plat::FileWatch* watch = w->FileWatch();
    watch->QuietMs = 60000;
    tFileSpeechEdit* doc = f.document();
    const TPcmWaveFormat own = *doc->Format;
    doc->SelStart = 2000;
    doc->SetSelLength(8000);
    f.press(Qt::Key_Return);
    QCoreApplication::processEvents();
    auto* spectrum = dynamic_cast<vx::TSpectrumForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(spectrum);
    const tSpectrumSpeechEdit* analysed = spectrum->SpectrumDocument();
    const Bytes analysedSamples(analysed->Data, analysed->Data + analysed->DataSize);
    f.form->MdiArea()->setActiveSubWindow(w);
    QCoreApplication::processEvents();
    QCOMPARE(w->ModifiedCount(), 0);

    // A shorter recording in another format.
    const Bytes b = WaveFile(MakePcmFormat(16000, 1), 12000);
    f.boxes.asked.clear();
    {
        Rewriter cat(path, watch);
        cat.write(b, 0, b.size());
        cat.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(Rewriter::idle(watch), 60000);
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Warning);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileFollowedOutside") + "\n" + path.toStdString());

    // Its own format and length, the changed file read that way, silence past its end.
    QCOMPARE(f.document(), doc);
    QVERIFY(SameFormat(*doc->Format, own));
    QCOMPARE(doc->FrameCount, SampleIndex(16000));
    Bytes shown(b.begin() + 44, b.end());
    shown.resize(std::size_t(doc->DataSize), 0);
    QVERIFY(Bytes(doc->Data, doc->Data + doc->DataSize) == shown);
    // The spectrum window keeps what it was made from.
    QCOMPARE(spectrum->SpectrumDocument(), analysed);
    QVERIFY(Bytes(analysed->Data, analysed->Data + analysed->DataSize) == analysedSamples);
    // Nothing to save: the file stays as the other program left it.
    QCOMPARE(w->ModifiedCount(), 0);
    QVERIFY(!f.form->CommandEnabled("ActFileSave"));
    f.press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(FileContent(path), b);
    // Save As asks of what it shows, with no word of edits, and writes that.
    const QString copy = f.recordPath(QStringLiteral("copy.wav"));
    f.form->FileDialogs.SaveFile = [&](const QString&, const QString&, const QString&, const QString&) {
        return copy;
    };
    f.boxes.asked.clear();
    f.boxes.answer(plat::mrOk);
    f.form->Action("ActFileSaveAs")->setEnabled(true);
    f.form->Action("ActFileSaveAs")->trigger();
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileFollowedBeforeSaveAs") + "\n" + path.toStdString());
    const Bytes copied = FileContent(copy);
    QCOMPARE(copied.size(), std::size_t(44 + doc->DataSize));
    QVERIFY(Bytes(copied.begin() + 44, copied.end()) == shown);
    f.form->FileDialogs.SaveFile = nullptr;
    f.boxes.asked.clear();

    // Edited, the window saves what it shows, after asking.
    doc->SelStart = 14000;
    doc->SetSelLength(500);
    f.form->Action("ActEditDelete")->setEnabled(true);
    f.press(Qt::Key_Delete);
    QCOMPARE(w->ModifiedCount(), 1);
    shown.erase(shown.begin() + 2 * 14000, shown.begin() + 2 * 14500);
    f.boxes.asked.clear();
    f.press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileChangedBeforeSave") + "\n" + path.toStdString());
    QCOMPARE(w->ModifiedCount(), 0);
    const TWaveFileHeader header = MakeWaveFileHeader(own, std::uint32_t(shown.size()));
    Bytes saved(sizeof header);
    std::memcpy(saved.data(), &header, sizeof header);
    saved.insert(saved.end(), shown.begin(), shown.end());
    QVERIFY(FileContent(path) == saved);
}

// Without unsaved edits, a file deleted or replaced by rename (a new file written beside and
// moved over it) is told as what the window still shows: the recording as read before, also
// after a change was followed for a spectrum window's sake, and nothing in a window that could
// not show the file. Save has nothing to write and leaves the name alone; Save As writes what
// the window shows, or refuses with the window's reason.
void OutsideChangeWindowTest::aFileDeletedOrReplacedUnderAWindowWithoutEditsIsToldWithNoWordOfEdits()
{
    enum class Before { Opened, FollowedForASpectrumWindow, LeftUnreadable };
    enum class Road { RenamedOver, Deleted };
    const struct {
        const char* name;
        Before before;
        Road road;
        const char* key;
    } cases[] = {
        {"as opened, renamed over", Before::Opened, Road::RenamedOver, "FileReplacedOutsideNoEdits"},
        {"as opened, deleted", Before::Opened, Road::Deleted, "FileReplacedOutsideNoEdits"},
        {"followed, renamed over", Before::FollowedForASpectrumWindow, Road::RenamedOver, "FileReplacedOutsideNoEdits"},
        {"followed, deleted", Before::FollowedForASpectrumWindow, Road::Deleted, "FileReplacedOutsideNoEdits"},
        {"unreadable, renamed over", Before::LeftUnreadable, Road::RenamedOver, "FileReplacedOutsideUnreadable"},
        {"unreadable, deleted", Before::LeftUnreadable, Road::Deleted, "FileReplacedOutsideUnreadable"},
    };
    for (const auto& c : cases) {
        qInfo("%s", c.name);
        Fixture f;
        QVERIFY(f.create());
        QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
        TSourceForm* w = f.source();
        QVERIFY(w);
        const QString path = f.recordPath(QStringLiteral("a.wav"));
        plat::FileWatch* watch = w->FileWatch();
        watch->QuietMs = 60000;
        tFileSpeechEdit* doc = f.document();
        if (c.before == Before::FollowedForASpectrumWindow) {
            doc->SelStart = 2000;
            doc->SetSelLength(8000);
            f.press(Qt::Key_Return);
            QCoreApplication::processEvents();
            QVERIFY(dynamic_cast<vx::TSpectrumForm*>(f.form->MdiArea()->activeChild()));
            f.form->MdiArea()->setActiveSubWindow(w);
            QCoreApplication::processEvents();
        }
        if (c.before != Before::Opened) {
            const Bytes b = c.before == Before::LeftUnreadable ? Bytes() : WaveFile(MakePcmFormat(8000, 2), 12000);
            f.boxes.asked.clear();
            {
                Rewriter cat(path, watch);
                if (!b.empty())
                    cat.write(b, 0, b.size());
                cat.close();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(Rewriter::idle(watch), 60000);
            const std::string told = c.before == Before::LeftUnreadable
                                         ? LngText("FileUnreadableOutside") + "\n" + LngText("FileEmptyNow")
                                         : LngText("FileFollowedOutside");
            QCOMPARE(f.boxes.asked[0].text, told + "\n" + path.toStdString());
        }
        QCOMPARE(w->ModifiedCount(), 0);
        const Bytes shown = doc->Data ? Bytes(doc->Data, doc->Data + doc->DataSize) : Bytes();

        const Bytes other = WaveFile(MakePcmFormat(16000, 1), 20000);
        f.boxes.asked.clear();
        if (c.road == Road::RenamedOver) {
            const QString fresh = path + QStringLiteral(".new");
            QFile out(fresh);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(reinterpret_cast<const char*>(other.data()), qint64(other.size())),
                     qint64(other.size()));
            out.close();
            QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
        } else {
            QCOMPARE(::unlink(QFile::encodeName(path).constData()), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(Rewriter::idle(watch), 60000);
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Warning);
        QCOMPARE(f.boxes.asked[0].text, LngText(c.key) + "\n" + path.toStdString());

        // The window shows what it showed; Save has nothing to write and the name keeps what
        // the other program left there.
        QCOMPARE(f.document(), doc);
        QCOMPARE(w->ModifiedCount(), 0);
        QVERIFY((doc->Data ? Bytes(doc->Data, doc->Data + doc->DataSize) : Bytes()) == shown);
        QVERIFY(!f.form->CommandEnabled("ActFileSave"));
        f.boxes.asked.clear();
        f.press(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f.boxes.asked.empty());
        if (c.road == Road::RenamedOver)
            QVERIFY(FileContent(path) == other);
        else
            QVERIFY(!QFile::exists(path));

        // Save As keeps what the window shows under a name (a followed file asks of it first);
        // a window that shows nothing refuses with its reason.
        const QString copy = f.recordPath(QStringLiteral("copy.wav"));
        f.form->FileDialogs.SaveFile = [&](const QString&, const QString&, const QString&, const QString&) {
            return copy;
        };
        f.form->Action("ActFileSaveAs")->setEnabled(true);
        f.form->Action("ActFileSaveAs")->trigger();
        f.form->FileDialogs.SaveFile = nullptr;
        if (c.before == Before::LeftUnreadable) {
            QCOMPARE(int(f.boxes.asked.size()), 1);
            QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Error);
            QCOMPARE(f.boxes.asked[0].text, doc->UnreadableNote);
            QVERIFY(!QFile::exists(copy));
        } else {
            QCOMPARE(int(f.boxes.asked.size()), c.before == Before::FollowedForASpectrumWindow ? 1 : 0);
            const Bytes copied = FileContent(copy);
            QCOMPARE(copied.size(), 44 + shown.size());
            QVERIFY(Bytes(copied.begin() + 44, copied.end()) == shown);
        }
    }
    // No word of edits where there are none.
    for (const char* key : {"FileReplacedOutsideNoEdits", "FileReplacedOutsideUnreadable"}) {
        QVERIFY(LngText(key) != LngText("FileReplacedOutside"));
        QVERIFY(!QString::fromStdString(LngText(key)).contains(QStringLiteral("edit"), Qt::CaseInsensitive));
    }
}

// A writer that keeps the file open is waited for until it has been quiet a while; closing it
// afterwards changes nothing more, so no second box comes.
void OutsideChangeWindowTest::aWriterThatKeepsTheFileOpenIsWaitedForAQuietMoment()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
    TSourceForm* w = f.source();
    const QString path = f.recordPath(QStringLiteral("a.wav"));
    plat::FileWatch* watch = w->FileWatch();
    watch->QuietMs = 300;
    const Bytes b = WaveFile(MakePcmFormat(8000, 2), 12000);
    f.boxes.asked.clear();
    Rewriter cat(path, watch);
    cat.write(b, 0, b.size());
    QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileReloadedOutside") + "\n" + path.toStdString());
    QCOMPARE(f.document()->FrameCount, SampleIndex(12000));
    cat.close();
    QSignalSpy settled(watch, &plat::FileWatch::settled);
    QTRY_VERIFY_WITH_TIMEOUT(settled.count() > 0, 60000);
    QCOMPARE(int(f.boxes.asked.size()), 1);
}

// A save in place and a save that puts a new file in place of the old one: neither is another
// program's change, and after both the watch is on the file the window holds.
void OutsideChangeWindowTest::theProgramsOwnSavesAreNoChangeAndTheWatchFollowsTheSavedFile()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.openRecord(QStringLiteral("a.wav"), 16000));
    TSourceForm* w = f.source();
    const QString path = f.recordPath(QStringLiteral("a.wav"));
    plat::FileWatch* watch = w->FileWatch();
    watch->QuietMs = 300; // the program's own descriptor stays open: its writes settle this way
    tFileSpeechEdit* doc = f.document();
    f.boxes.asked.clear();
    for (const SampleIndex start : {SampleIndex(0), SampleIndex(14000)}) {
        // At the start every page moves (a new file beside); near the end a few (in place).
        doc->SelStart = start;
        doc->SetSelLength(500);
        f.form->Action("ActEditDelete")->setEnabled(true);
        f.press(Qt::Key_Delete);
        QCOMPARE(w->ModifiedCount(), 1);
        QSignalSpy settled(watch, &plat::FileWatch::settled);
        f.press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(w->ModifiedCount(), 0);
        QCOMPARE(doc->LastSaveWroteBeside(), start == 0);
        QTRY_VERIFY_WITH_TIMEOUT(settled.count() > 0 && Rewriter::idle(watch), 60000);
        QVERIFY(watch->watching());
        QVERIFY(f.boxes.asked.empty());
    }

    watch->QuietMs = 60000;
    const Bytes b = WaveFile(MakePcmFormat(8000, 2), 12000);
    {
        Rewriter cat(path, watch);
        cat.write(b, 0, b.size());
        cat.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 60000);
    QCOMPARE(f.boxes.asked[0].text, LngText("FileReloadedOutside") + "\n" + path.toStdString());
    QCOMPARE(doc->FrameCount, SampleIndex(12000));
}

QTEST_MAIN(OutsideChangeWindowTest)
#include "outside_change_window_test.moc"
