// The open dialog with its preview on Qt's own file dialog, offscreen: the tests of CheckFile
// over generated files, the facts with their colours, refusals that keep the dialog open, OK
// handing over the loaded document, play-all through SDL's disk output, and the held thumb.

#include "shell/tests/shell_fixture.h"

#include "audio/player.h"
#include "engine/text_lookup.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/replacing_file.h"
#include "platform/tests/disk_audio.h"
#include "platform/tests/without_file_override.h"
#include "platform/wait_dialog.h"
#include "shell/main_form.h"
#include "shell/open_wav_dialog.h"
#include "shell/settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

using namespace vx;
using namespace vxtest;

namespace {

// A wave file with any format record and the given data bytes.
void writeRaw(const QString& path, std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
              std::uint16_t blockAlign, std::uint16_t bits, const QByteArray& data, const QByteArray& fmtTail = {})
{
    // The RIFF size counts everything after its own 8 bytes: "WAVE", the 8-byte "fmt " head, 16
    // PCM bytes, the tail, and the 8-byte "data" head, hence 36 plus the tail and data sizes. For
    // a 2-byte tail-free record with 48000 data bytes it is 48036.
    QByteArray b;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    b.append("RIFF");
    u32(36 + std::uint32_t(fmtTail.size() + data.size()));
    b.append("WAVEfmt ");
    // The format record's size grows with the tail, so an extensible tail of 24 bytes makes it 40.
    u32(16 + std::uint32_t(fmtTail.size()));
    u16(tag);
    u16(channels);
    u32(rate);
    // The byte rate is derived, never passed: 48000 Hz with a block align of 2 gives 96000. A
    // block align of 0 makes it 0 too.
    u32(rate * blockAlign);
    u16(blockAlign);
    u16(bits);
    b.append(fmtTail);
    b.append("data");
    u32(std::uint32_t(data.size()));
    b.append(data);
    QFile f(path);
    // QVERIFY only returns from this helper on failure, so a failed open leaves the caller running
    // without a file.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// Bytes that never repeat in a short period and are never 8-bit silence (0x80).
QByteArray pattern(int bytes, int seed)
{
    QByteArray d(bytes, 0);
    // Each seed starts its own sequence, so two calls with the same arguments give the same bytes.
    // Tests rebuild a file's expected data that way.
    std::uint32_t x = 12345u + std::uint32_t(seed) * 7919u;
    for (int i = 0; i < bytes; ++i) {
        // A linear congruential step; the top byte is the least regular, so that is the one kept.
        x = x * 1103515245u + 12345u;
        std::uint8_t v = std::uint8_t(x >> 24);
        // Silence is nudged to 0x81 so the disk output's silence stripping cannot eat sound bytes.
        d[i] = char(v == 0x80 ? 0x81 : v);
    }
    return d;
}

// The 24 bytes after the PCM fields of an extensible record: its size, the valid bits, the
// speaker mask and the PCM subformat's GUID.
QByteArray extensibleTail(std::uint16_t validBits)
{
    QByteArray t;
    // Little-endian 16-bit extension size of 22, then the valid bits in the same order.
    t.append(char(22)).append(char(0));
    t.append(char(validBits & 0xFF)).append(char(validBits >> 8));
    t.append(QByteArray::fromHex("04000000")); // front centre
    t.append(QByteArray::fromHex("0100000000001000800000aa00389b71"));
    return t;
}

// Builds the main window for one test on top of a disk audio device and scripted message boxes.
// The members are declared in the order they must be built. The form is destroyed explicitly in
// the destructor, before the other members go.
struct MainFixture {
    plat::testing::DiskAudioFile disk;
    ProgramFolder folder;
    plat::ScriptedDialogs boxes;
    std::unique_ptr<TMain_Vexaphone_3D_Form> form;
    QString dir;

    explicit MainFixture(const char* delay = "1") : disk(delay)
    {
        // With no wait window factory and every unscripted box answered Ok, opening files cannot
        // stop the test on a question.
        plat::setWaitWindowFactory(nullptr);
        boxes.unscriptedAnswer = plat::mrOk;
        form = std::make_unique<TMain_Vexaphone_3D_Form>();
        // Opened documents go into TestSourceForm windows, which the tests look for in the MDI
        // area.
        form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new TestSourceForm(doc); };
        if (!form->FormCreate())
            qFatal("no main window");
        form->show();
        // The dialog starts in a fresh "files" folder of the program folder, so the only entries
        // it sees are the ones each test writes.
        dir = folder.path() + QStringLiteral("files");
        QDir().mkpath(dir);
        form->OpenDialogDir = dir;
    }
    ~MainFixture()
    {
        // Questions asked while the form is torn down are answered No rather than the Ok used
        // during the test.
        boxes.unscriptedAnswer = plat::mrNo;
        form.reset();
    }
    QString file(const QString& name) const { return dir + QLatin1Char('/') + name; }
    // Runs File > Open; `drive` acts on the shown dialog and must close it.
    void open(const std::function<void(TOpenWavDialog&)>& drive)
    {
        // The single shot is queued before the trigger and only runs once the dialog's modal loop
        // processes events, so it finds the dialog as the active modal widget.
        bool driven = false;
        QTimer::singleShot(0, form.get(), [&] {
            auto* dialog = qobject_cast<TOpenWavDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            driven = true;
            // A failing QVERIFY inside `drive` returns only from this lambda; the reject below
            // still closes the dialog so the trigger returns.
            drive(*dialog);
            // Drives that close the dialog themselves are left alone; the others are rejected here
            // so the modal loop ends.
            if (dialog->isVisible())
                dialog->reject();
        });
        form->Action("ActFileOpen")->trigger();
        // Fails the test if the dialog never became the active modal widget while File > Open ran.
        QVERIFY(driven);
    }
};

// Waits until the dialog's first file has been taken.
void waitForCandidate(TOpenWavDialog& d, const QString& fileName)
{
    // Polls with events processed for up to 30 s, since the dialog takes its candidate file only
    // after the selection reaches it.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(d.CandidateName).fileName(), fileName, 30000);
}

// Colours are checked only through the style sheet text, so any sheet naming "red" counts.
bool red(const QLabel* label) { return label->styleSheet().contains(QStringLiteral("red")); }

} // namespace

// Each private slot is one test. The slots from factsRefusalAndOkWithoutReload on build their own
// MainFixture and go through File > Open; checkFileTable and refusalKeys use the dialog's
// functions directly.
class OpenDialogTest : public QObject {
    Q_OBJECT
private slots:
    void checkFileTable();
    void refusalKeys();
    void factsRefusalAndOkWithoutReload();
    void refusalNamesTheFactsThatRefuse();
    void typedFolderAndEnterTakeItsFirstWaveFile();
    void lastFolderSurvivesARestart();
    void playAllFilesInTheDialogsOrder();
    void heldThumbPausesAndReleaseResumesThere();
    void aFileWithAJournalIsRecoveredOnlyWhenOpened();
    void aFileWithAnOlderVersionsJournalSaysThatItOpensForReading();
    void aPathTypedAtTheStartReplacesTheFirstName();
    void theNextFileOfPlayAllLeavesATypedNameAlone();
    void aPathTypedAfterPlayAllMovedOnReplacesTheName();
    void aTornFileThatCannotBeWrittenSaysWhatItsUndoNeeds();
    void openingThroughTheDialogRemovesKilledSavesPartFiles();
};

void OpenDialogTest::checkFileTable()
{
    // The table writes into its own temporary folder and builds the dialog there without a main
    // window.
    QTemporaryDir tmp;
    const QString d = tmp.path() + QLatin1Char('/');
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        std::uint8_t result;
        int channels, rate, bits; // the header's facts (rate 0: none to compare)
        bool loaded;
    };
    // The cases differ in one or two header fields at a time. short.wav has 2205 data bytes at a
    // block align of 2: 1102 frames, about 0.05 s at 22050 Hz. Too short files still come back
    // loaded, while every format refusal leaves no candidate.
    const Case cases[] = {
        {"short.wav", [](const QString& p) { writeRaw(p, 1, 1, 22050, 2, 16, pattern(2205, 1)); }, kFileTooShort, 1,
         22050, 16, true},
        {"stereo8.wav", [](const QString& p) { writeRaw(p, 1, 2, 48000, 2, 8, pattern(48000, 2)); },
         kFileNotMono | kFileRate, 2, 48000, 8, false}, // the document loader takes mono files only
        {"stereo24.wav", [](const QString& p) { writeRaw(p, 1, 2, 44100, 6, 24, pattern(44100 * 6 / 5, 3)); },
         kFileNotMono | kFileSampleSize, 2, 44100, 24, false},
        {"align0.wav", [](const QString& p) { writeRaw(p, 1, 1, 8000, 0, 16, pattern(8000, 4)); }, kFileNotWave, 1,
         8000, 16, false},
        {"empty44.wav", [](const QString& p) { writeRaw(p, 1, 1, 8000, 1, 8, {}); }, kFileTooShort, 1, 8000, 8, true},
        {"float.wav", [](const QString& p) { writeRaw(p, 3, 1, 8000, 4, 32, pattern(32000, 5)); },
         kFileNotPcm | kFileSampleSize, 1, 8000, 32, false},
        {"garbage.wav",
         [](const QString& p) {
             QFile f(p);
             QVERIFY(f.open(QIODevice::WriteOnly));
             f.write(pattern(500, 6));
         },
         kFileNotWave, 0, 0, 0, false},
        {"missing.wav", [](const QString&) {}, kFileMissing, 0, 0, 0, false},
        {"folder.wav", [](const QString& p) { QDir().mkpath(p); }, kFileMissing, 0, 0, 0, false},
    };
    // One dialog checks every case; CheckFile reads the file named by CandidateName and fills
    // Facts and Candidate.
    TOpenWavDialog dialog(nullptr, nullptr, d);
    for (const Case& c : cases) {
        const QString path = d + QLatin1String(c.name);
        c.make(path);
        dialog.CandidateName = path;
        QCOMPARE_EQ(int(dialog.CheckFile()), int(c.result));
        // Facts are compared only where a header exists; garbage, missing and folder cases have
        // rate 0.
        if (c.rate) {
            QCOMPARE(int(dialog.Facts.Channels), c.channels);
            QCOMPARE(int(dialog.Facts.SamplesPerSec), c.rate);
            QCOMPARE(int(dialog.Facts.BitsPerSample), c.bits);
        }
        QVERIFY2(bool(dialog.Candidate) == c.loaded, c.name);
    }
    // A file open in a source window cannot be opened a second time.
    const QString open = d + QStringLiteral("open.wav");
    // WriteWave and Ramp come from the shell fixture.
    WriteWave(open, Ramp(4000));
    {
        // While holder has the file open, CheckFile refuses with kFileCannotOpen and loads
        // nothing. Once the scope ends and holder is destroyed, the same name checks out as 0 and
        // loads.
        tFileSpeechEdit holder(open.toStdString());
        dialog.CandidateName = open;
        QCOMPARE(int(dialog.CheckFile()), int(kFileCannotOpen));
        QVERIFY(!dialog.Candidate);
    }
    dialog.CandidateName = open;
    QCOMPARE(int(dialog.CheckFile()), 0);
    QVERIFY(dialog.Candidate);
}

void OpenDialogTest::refusalKeys()
{
    // RefusalKey maps a CheckFile result, single flags or several or'ed together, to the text key
    // of the refusal. Some combinations, such as 17, 63 and 96, map to an empty key.
    const struct {
        std::uint8_t result;
        const char* key;
    } rows[] = {{1, "InvalidFile"},
                {2, "FileFormatNotSupported"},
                {12, "FileFormatNotSupported"},
                {16, "FileFormatNotSupported"},
                {17, ""},
                {18, "FileFormatNotSupported"},
                {24, "FileFormatNotSupported"},
                {30, "FileFormatNotSupported"},
                {32, "InvalidFileSize"},
                {40, "FileFormatNotSupported"},
                {63, ""},
                {96, ""},
                {64, "BadFileName"},
                {128, "FileAlreadyOpen"}};
    for (const auto& row : rows)
        QCOMPARE(QString::fromLatin1(RefusalKey(row.result)), QString::fromLatin1(row.key));
}

void OpenDialogTest::factsRefusalAndOkWithoutReload()
{
    // a.wav is stereo 8-bit at 48000 Hz, b.wav is a good mono 16-bit second, and c.wav is 24-bit
    // stereo at 44100 Hz.
    MainFixture f;
    writeRaw(f.file(QStringLiteral("a.wav")), 1, 2, 48000, 2, 8, pattern(48000, 1));
    writeRaw(f.file(QStringLiteral("b.wav")), 1, 1, 8000, 2, 16, pattern(8000, 2));
    writeRaw(f.file(QStringLiteral("c.wav")), 1, 2, 44100, 6, 24, pattern(44100 * 6 / 5, 3));
    tFileSpeechEdit* handed = nullptr;
    f.open([&](TOpenWavDialog& d) {
        // With automatic play off, taking a file only shows its facts.
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("a.wav"));
        QCOMPARE(d.ChannelsText->text(), QStringLiteral("2"));
        QCOMPARE(d.RateText->text(), QStringLiteral("48000"));
        QCOMPARE(d.BitsText->text(), QStringLiteral("8"));
        // 48000 data bytes at a block align of 2 are 24000 frames, which at 48000 Hz last 0.500 s.
        QCOMPARE(d.DurationText->text(), QStringLiteral("0.500"));
        // Only the facts that refuse are red: two channels and the rate, not 8 bits or the
        // duration.
        QVERIFY(red(d.ChannelsText) && red(d.RateText));
        QVERIFY(!red(d.BitsText) && !red(d.DurationText));
        QVERIFY(!d.PlayButton->isEnabled()); // no document of a stereo file to play from
        // A refused OK keeps the dialog open and asks one message box. Its lines, joined by
        // "\r\n", are the name, the refusal, and then each refusing fact.
        d.accept();
        QVERIFY(d.isVisible());
        QCOMPARE(f.boxes.asked.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(f.boxes.asked[0].text),
                 QStringLiteral("a.wav\r\n") + QString::fromStdString(LngText("FileFormatNotSupported")) +
                     QStringLiteral("\r\n") + QString::fromStdString(LngText("NumberOfChannels")) +
                     QStringLiteral(": 2\r\n") + QString::fromStdString(LngText("SampleRate")) +
                     QStringLiteral(": 48000"));

        // 24-bit stereo: facts in red, no play, and a refusal that names both.
        d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("c.wav"));
        waitForCandidate(d, QStringLiteral("c.wav"));
        // c.wav's 52920 data bytes at a block align of 6 are 8820 frames, 0.2 s, so the duration
        // is not red and not named.
        QCOMPARE(d.BitsText->text(), QStringLiteral("24"));
        QVERIFY(red(d.BitsText) && red(d.ChannelsText) && !red(d.RateText));
        QVERIFY(!d.PlayButton->isEnabled());
        d.accept();
        QVERIFY(d.isVisible());
        QCOMPARE(QString::fromStdString(f.boxes.asked.back().text),
                 QStringLiteral("c.wav\r\n") + QString::fromStdString(LngText("FileFormatNotSupported")) +
                     QStringLiteral("\r\n") + QString::fromStdString(LngText("NumberOfChannels")) +
                     QStringLiteral(": 2\r\n") + QString::fromStdString(LngText("BitsPerSample")) +
                     QStringLiteral(": 24"));

        // A name without extension gets ".wav"; OK hands over the document already loaded.
        d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("b"));
        waitForCandidate(d, QStringLiteral("b.wav"));
        QCOMPARE(d.CandidateName, f.file(QStringLiteral("b.wav")));
        d.accept();
        QVERIFY(!d.isVisible());
        // The pointer is read while the dialog still owns the document; after the open it must be
        // the very object the new window shows.
        handed = d.Candidate.get();
    });
    // Only the two refusals asked anything; the successful open added no box.
    QCOMPARE(f.boxes.asked.size(), std::size_t(2));
    auto* w = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
    QVERIFY(handed);
    QCOMPARE(static_cast<tSpeechBlock*>(handed), w->Document);
    QVERIFY(!f.form->Panel_WIZARD->isVisible());
}

void OpenDialogTest::refusalNamesTheFactsThatRefuse()
{
    // Each row's expected message is the file name followed by these lines. A row without lines
    // must open and close the dialog.
    auto text = [](const char* key) { return QString::fromStdString(LngText(key)); };
    auto fact = [&](const char* key, const char* value) {
        return text(key) + QStringLiteral(": ") + QLatin1String(value);
    };
    const QString unsupported = text("FileFormatNotSupported");
    struct Row {
        const char* name;
        std::function<void(const QString&)> make;
        QStringList lines; // after the file's name; none: the file opens
    };
    // The rows cover the extensible, float and unknown encodings, an unsupported rate, channel
    // counts and durations. short24 is 13230 bytes, 2205 frames or 0.050 s, so its duration is
    // named along with the refusing format facts. short16 has only the size refusal.
    const Row rows[] = {
        {"ext24.wav",
         [](const QString& p) { writeRaw(p, 0xFFFE, 1, 44100, 3, 24, pattern(44100 * 3 / 5, 1), extensibleTail(24)); },
         {unsupported, fact("WaveEncoding", "extensible (0xFFFE)"), fact("BitsPerSample", "24")}},
        {"ext16.wav",
         [](const QString& p) { writeRaw(p, 0xFFFE, 1, 22050, 2, 16, pattern(22050, 2), extensibleTail(16)); },
         {unsupported, fact("WaveEncoding", "extensible (0xFFFE)")}},
        {"stereo16.wav",
         [](const QString& p) { writeRaw(p, 1, 2, 22050, 4, 16, pattern(22050, 3)); },
         {unsupported, fact("NumberOfChannels", "2")}},
        {"float.wav",
         [](const QString& p) { writeRaw(p, 3, 1, 8000, 4, 32, pattern(32000, 4)); },
         {unsupported, fact("WaveEncoding", "IEEE float (0x0003)"), fact("BitsPerSample", "32")}},
        {"odd.wav",
         [](const QString& p) { writeRaw(p, 0x161, 1, 8000, 2, 16, pattern(16000, 5)); },
         {unsupported, fact("WaveEncoding", "0x0161")}},
        {"rate48k.wav",
         [](const QString& p) { writeRaw(p, 1, 1, 48000, 2, 16, pattern(48000, 6)); },
         {unsupported, fact("SampleRate", "48000")}},
        {"short24.wav",
         [](const QString& p) { writeRaw(p, 1, 2, 44100, 6, 24, pattern(44100 * 6 / 20, 7)); },
         {unsupported, fact("NumberOfChannels", "2"), fact("BitsPerSample", "24"), fact("Duration", "0.050")}},
        {"short16.wav",
         [](const QString& p) { writeRaw(p, 1, 1, 22050, 2, 16, pattern(2205, 8)); },
         {text("InvalidFileSize")}},
        {"ok8.wav", [](const QString& p) { writeRaw(p, 1, 1, 8000, 1, 8, pattern(8000, 9)); }, {}},
    };
    // Files are written before the dialog opens so its listing holds all of them.
    MainFixture f;
    for (const Row& row : rows)
        row.make(f.file(QLatin1String(row.name)));
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        // Play-all is off so no finished preview moves the dialog to another file between rows.
        d.PlayAllFilesBox->setChecked(false);
        auto* box = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        for (const Row& row : rows) {
            const QString name = QLatin1String(row.name);
            box->setText(name);
            waitForCandidate(d, name);
            const std::size_t before = f.boxes.asked.size();
            // ok8.wav must stay the last row: its OK closes the dialog, and no later row could be
            // driven.
            d.accept();
            if (row.lines.isEmpty()) {
                QVERIFY2(!d.isVisible(), row.name);
                QCOMPARE(f.boxes.asked.size(), before);
                continue;
            }
            QVERIFY2(d.isVisible(), row.name);
            QCOMPARE(f.boxes.asked.size(), before + 1);
            QCOMPARE(QString::fromStdString(f.boxes.asked.back().text),
                     name + QStringLiteral("\r\n") + row.lines.join(QStringLiteral("\r\n")));
        }
    });
    // The only window opened is ok8.wav's.
    auto* w = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
}

void OpenDialogTest::typedFolderAndEnterTakeItsFirstWaveFile()
{
    MainFixture f;
    // x.wav is the starting folder's only wave file and becomes the first candidate.
    writeRaw(f.file(QStringLiteral("x.wav")), 1, 1, 8000, 1, 8, pattern(1600, 1));
    QDir().mkpath(f.file(QStringLiteral("inner")));
    // b.wav is written before a.wav, so taking a.wav shows the order is by name, not by creation.
    writeRaw(f.file(QStringLiteral("inner/b.wav")), 1, 1, 8000, 1, 8, pattern(1600, 2));
    writeRaw(f.file(QStringLiteral("inner/a.wav")), 1, 1, 8000, 1, 8, pattern(1600, 3));
    QTemporaryDir elsewhere;
    writeRaw(elsewhere.filePath(QStringLiteral("c.wav")), 1, 1, 8000, 1, 8, pattern(1600, 4));
    QDir().mkpath(f.file(QStringLiteral("no waves")));
    const struct {
        // The rows use a folder relative to the starting one, an absolute folder elsewhere, and a
        // folder with a trailing slash that has no wave file.
        QString typed, folder, first; // first: empty when the folder has no wave file
    } rows[] = {
        {QStringLiteral("inner"), f.file(QStringLiteral("inner")), QStringLiteral("a.wav")},
        {elsewhere.path(), elsewhere.path(), QStringLiteral("c.wav")},
        {f.file(QStringLiteral("no waves")) + QLatin1Char('/'), f.file(QStringLiteral("no waves")), {}},
    };
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("x.wav"));
        auto* box = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        for (const auto& row : rows) {
            // Each row starts from the fixture folder so the relative "inner" resolves the same
            // way every time.
            d.setDirectory(f.dir);
            box->setText(row.typed);
            // Enter on a folder moves the dialog there instead of accepting, so it stays visible.
            QTest::keyClick(box, Qt::Key_Return);
            QVERIFY2(d.isVisible(), qPrintable(row.typed));
            QTRY_COMPARE_WITH_TIMEOUT(QDir(d.directory()), QDir(row.folder), 30000);
            if (row.first.isEmpty()) {
                // A folder without wave files leaves the name box empty and nothing to play.
                QVERIFY(box->text().isEmpty());
                QVERIFY(!d.PlayButton->isEnabled());
                continue;
            }
            waitForCandidate(d, row.first);
            QCOMPARE(d.CandidateName, row.folder + QLatin1Char('/') + row.first);
            // The name box holds the first file's bare name, not the full path.
            QCOMPARE(box->text(), row.first);
            QVERIFY(d.PlayButton->isEnabled());
        }
    });
}

void OpenDialogTest::lastFolderSurvivesARestart()
{
    MainFixture f;
    const QString deep = f.file(QStringLiteral("deep"));
    QDir().mkpath(deep);
    writeRaw(deep + QStringLiteral("/a.wav"), 1, 1, 8000, 1, 8, pattern(1600, 1));
    // Rebuilds the main window the way the fixture does, so only what was saved in the settings
    // file can carry the folder across.
    auto restart = [&] {
        f.form.reset();
        f.form = std::make_unique<TMain_Vexaphone_3D_Form>();
        f.form->SourceWindowFactory = [](tFileSpeechEdit* doc) -> TChildForm* { return new TestSourceForm(doc); };
        // A failing QVERIFY here returns only from the lambda.
        QVERIFY(f.form->FormCreate());
        f.form->show();
    };
    auto shownFolder = [&] {
        QString folder;
        // The drive only reads the folder; open() then rejects the dialog.
        f.open([&](TOpenWavDialog& d) { folder = d.directory().absolutePath(); });
        return folder;
    };

    // A file opened with the dialog: its folder is the next start's.
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        // Opening a.wav from deep is what must store deep as the dialog's folder.
        d.setDirectory(deep);
        d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("a.wav"));
        waitForCandidate(d, QStringLiteral("a.wav"));
        d.accept();
        QVERIFY(!d.isVisible());
    });
    QCOMPARE(f.form->OpenDialogDir, deep);
    // The folder is written to the settings file at once, not only kept in the form.
    QCOMPARE(ReadSettings(SettingsFileName()).OpenFolder, deep);
    restart();
    QCOMPARE(f.form->OpenDialogDir, deep);
    QCOMPARE(shownFolder(), deep);

    // Going elsewhere and cancelling changes nothing.
    f.open([&](TOpenWavDialog& d) {
        // Moving to another folder and then cancelling must store nothing.
        d.setDirectory(f.dir);
        d.reject();
    });
    QCOMPARE(ReadSettings(SettingsFileName()).OpenFolder, deep);
    QCOMPARE(shownFolder(), deep);

    // A folder that has gone since: the dialog starts where it would without one.
    QVERIFY(QDir(deep).removeRecursively());
    // With the saved folder gone, the new form keeps no open folder at all.
    restart();
    QVERIFY(f.form->OpenDialogDir.isEmpty());
}

void OpenDialogTest::playAllFilesInTheDialogsOrder()
{
    MainFixture f;
    // The dialog's order is by name without regard to case: a, B, c; other entries are skipped.
    writeRaw(f.file(QStringLiteral("c.wav")), 1, 1, 8000, 1, 8, pattern(1600, 3));
    writeRaw(f.file(QStringLiteral("B.WAV")), 1, 1, 8000, 1, 8, pattern(1600, 2));
    writeRaw(f.file(QStringLiteral("a.wav")), 1, 1, 8000, 1, 8, pattern(1600, 1));
    QDir().mkpath(f.file(QStringLiteral("b2.wav"))); // a folder, not a file
    writeRaw(f.file(QStringLiteral("b3.txt")), 1, 1, 8000, 1, 8, pattern(1600, 4));
    // Records each file whose playing starts, in order.
    QStringList played;
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("a.wav"));
        QVERIFY(!d.PlayButton->isChecked());
        // The connection is made after a.wav is taken and before play starts, so each press of the
        // button, by the click or by play-all, adds one name.
        connect(d.PlayButton, &QToolButton::toggled, &d, [&](bool down) {
            if (down)
                played << QFileInfo(d.CandidateName).fileName();
        });
        d.PlayButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(d.CandidateName).fileName() == QStringLiteral("c.wav") && !d.PlayButton->isChecked(), 20000);
        QCOMPARE(d.SeekBar->value(), 0);
    });
    QCOMPARE(played, (QStringList{QStringLiteral("a.wav"), QStringLiteral("B.WAV"), QStringLiteral("c.wav")}));
    // The last file went through the device as it is in the file.
    const std::vector<std::uint8_t> out = plat::testing::withoutSilence(f.disk.bytes(), 1);
    const QByteArray last = pattern(1600, 3);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size())), last);
}

void OpenDialogTest::heldThumbPausesAndReleaseResumesThere()
{
    // 16 s of sound: the preview is still playing when the thumb is pressed however long the
    // test thread waits for the processor; the jump near the end keeps the rest of it short.
    MainFixture f("20");
    // 128000 bytes of 8-bit mono at 8000 Hz are 16 s of sound.
    const QByteArray data = pattern(128000, 7);
    writeRaw(f.file(QStringLiteral("long.wav")), 1, 1, 8000, 1, 8, data);
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        d.PlayAllFilesBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("long.wav"));
        d.PlayButton->click();
        QVERIFY(d.PlayButton->isChecked());
        // The handle's rectangle is computed through the style from the bar's current state, so
        // the press lands on the thumb wherever the style draws it.
        QStyleOptionSlider opt;
        opt.initFrom(d.SeekBar);
        opt.orientation = Qt::Horizontal;
        opt.minimum = d.SeekBar->minimum();
        opt.maximum = d.SeekBar->maximum();
        opt.sliderPosition = d.SeekBar->sliderPosition();
        opt.sliderValue = d.SeekBar->value();
        const QRect handle =
            d.SeekBar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, d.SeekBar);
        QTest::mousePress(d.SeekBar, Qt::LeftButton, {}, handle.center());
        // Only a press on the handle puts the slider down; a press elsewhere on the groove would
        // not.
        QVERIFY(d.SeekBar->isSliderDown());
        // Changing the value while the slider is down sets ThumbHeld, which pauses the preview.
        d.SeekBar->setValue(938); // dragged while held: paused
        QVERIFY(d.SeekBar->ThumbHeld);
        QTest::mouseRelease(d.SeekBar, Qt::LeftButton, {}, handle.center());
        // Release clears ThumbHeld and resumes from the released position; the wait then lets the
        // remaining sound run out.
        QVERIFY(!d.SeekBar->ThumbHeld);
        QTRY_VERIFY_WITH_TIMEOUT(!d.PlayButton->isChecked(), 60000);
    });
    // The preview went on from where the thumb was let go: the played sound ends with the rest
    // of the file from there, and is shorter than the whole file.
    const std::vector<std::uint8_t> out = plat::testing::withoutSilence(f.disk.bytes(), 1);
    const QByteArray played(reinterpret_cast<const char*>(out.data()), int(out.size()));
    // 120064 is 938/1000 of the 128000 bytes. The sound after the release must be the file from
    // that byte to its end.
    QVERIFY(played.endsWith(data.mid(120064)));
    QVERIFY(played.size() < data.size());
}

// Highlighting a file whose save was interrupted shows that it waits for recovery and changes
// nothing on disk, Cancel included; opening it rolls it back and says so.
void OpenDialogTest::aFileWithAJournalIsRecoveredOnlyWhenOpened()
{
    MainFixture f;
    const QString name = f.file(QStringLiteral("b.wav"));
    // 16000 data bytes at 8000 Hz and a block align of 2 are 8000 frames, one second.
    writeRaw(name, 1, 1, 8000, 2, 16, pattern(16000, 2));
    QFile in(name);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray old = in.readAll();
    in.close();
    QByteArray half = old;
    // The header plus the first 256 data bytes are inverted, giving a version of the file that
    // differs from old only there.
    for (int i = 100; i < 300; ++i)
        half[i] = char(~half[i]);
    std::filesystem::path journal;
    {
        plat::File file = plat::File::open(name.toStdString(), plat::AccessReadWrite, plat::ShareRead,
                                           plat::Disposition::OpenExisting);
        // The journal is sealed before half is written over the file. Leaving the scope without
        // finishing keeps it on disk, as the exists check below proves, so the file is left like a
        // save interrupted midway.
        plat::SaveJournal j(file, old.size(), old.size());
        j.keep(0, 4096, half.constData());
        j.seal();
        QCOMPARE(file.writeAt(0, half.constData(), half.size()), 0);
        j.leave();
        journal = j.path();
    }
    // Reads the file as it is now; an empty array means it could not be opened.
    const auto onDisk = [&] {
        QFile now(name);
        return now.open(QIODevice::ReadOnly) ? now.readAll() : QByteArray();
    };

    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("b.wav"));
        // Taking the file only reports the pending recovery; the file on disk stays the
        // half-written one.
        QVERIFY(!d.RecoveryText->isHidden());
        QCOMPARE(d.RecoveryText->text(), QString::fromStdString(LngText("JournalPending")));
        QCOMPARE(d.DurationText->text(), QStringLiteral("1.000"));
        QCOMPARE(onDisk(), half);
        d.reject();
    });
    // A rejected dialog rolls nothing back and removes no journal.
    QCOMPARE(onDisk(), half);
    QVERIFY(std::filesystem::exists(journal));
    QVERIFY(f.boxes.asked.empty());

    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("b.wav"));
        d.accept();
    });
    QVERIFY(f.form->MdiArea()->activeChild());
    // After OK, the file is back to its old bytes and the journal is gone.
    QCOMPARE(onDisk(), old);
    QVERIFY(!std::filesystem::exists(journal));
    QCOMPARE(f.boxes.asked.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(f.boxes.asked[0].text),
             QString::fromStdString(LngText("SaveRolledBack")) + QLatin1Char('\n') + name);
}

// A journal of the previous format this version cannot undo: the preview says what opening does
// (it keeps the journal and opens the file for reading only), and the opening does that.
void OpenDialogTest::aFileWithAnOlderVersionsJournalSaysThatItOpensForReading()
{
    MainFixture f;
    const QString name = f.file(QStringLiteral("b.wav"));
    writeRaw(name, 1, 1, 8000, 2, 16, pattern(16000, 2));
    QFile in(name);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray old = in.readAll();
    in.close();
    // The journal is written by hand in the previous format: 64-bit little-endian values after an
    // eight-character head.
    QByteArray older("VXJRNL01");
    const auto put = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            older.append(char(v >> (8 * i)));
    };
    put(std::uint64_t(old.size()));
    put(4096); // one record: offset, count, old bytes
    put(100);
    // The record's 100 bytes at 4096 are the file's own current bytes, so the file cannot change
    // even if they were applied.
    older.append(old.mid(4096, 100));
    older.append("VXJEND01");
    put(1);
    put(0x1234567890ABCDEFULL);
    // The journal goes where SaveJournal looks for one beside the file.
    const std::filesystem::path journal = plat::SaveJournal::pathFor(name.toStdString());
    QFile out(QString::fromStdString(journal.string()));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(older);
    out.close();

    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("b.wav"));
        QVERIFY(!d.RecoveryText->isHidden());
        QCOMPARE(d.RecoveryText->text(), QString::fromStdString(LngText("JournalOlderVersionPending")));
        d.accept();
    });
    auto* w = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
    auto* opened = dynamic_cast<tFileSpeechEdit*>(w->Document);
    // The file opens read-only and keeps its journal; the message begins with JournalOlderVersion
    // followed by "\n".
    QVERIFY(opened && opened->ReadOnly);
    QCOMPARE(f.boxes.asked.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(f.boxes.asked[0].text)
                .startsWith(QString::fromStdString(LngText("JournalOlderVersion")) + QLatin1Char('\n')));
    QFile now(name);
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(now.readAll(), old);
    QVERIFY(std::filesystem::exists(journal));
}

// The dialog opens with the folder's first wave file in the name box, selected and with the
// focus: a path typed at once replaces it and Enter opens that file.
void OpenDialogTest::aPathTypedAtTheStartReplacesTheFirstName()
{
    MainFixture f;
    writeRaw(f.file(QStringLiteral("first.wav")), 1, 1, 8000, 1, 8, pattern(1600, 1));
    QTemporaryDir elsewhere;
    const QString second = elsewhere.filePath(QStringLiteral("second.wav"));
    writeRaw(second, 1, 1, 8000, 1, 8, pattern(1600, 2));
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("first.wav"));
        auto* box = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The focus reaches the name box only after the dialog is shown, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(box->hasFocus(), 30000);
        QCOMPARE(box->selectedText(), QStringLiteral("first.wav"));
        // Typed at the dialog's window: the keys go wherever its focus is.
        QWindow* window = d.windowHandle();
        QVERIFY(window);
        // Keys go to the window, not to the box, so the test proves the box really has the focus.
        // The first key replaces the selected name.
        for (const QChar c : second)
            QTest::keyClick(window, c.toLatin1());
        QCOMPARE(box->text(), second);
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY2(!d.isVisible(), qPrintable(box->text()));
    });
    // No box was asked, and the opened document's name is the typed path, not first.wav.
    QCOMPARE(f.boxes.asked.size(), std::size_t(0));
    auto* w = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
    auto* opened = dynamic_cast<tFileSpeechEdit*>(w->Document);
    QVERIFY(opened);
    QCOMPARE(QString::fromStdString(opened->FileName), second);
}

// Typing "<folder>/b" previews b.wav (the name without extension); when that preview ends,
// play-all must not move on to c.wav and write its name over what is being typed.
void OpenDialogTest::theNextFileOfPlayAllLeavesATypedNameAlone()
{
    MainFixture f;
    // Each file has 800 bytes, 0.1 s, and its own data seeded by the first letter's code.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        writeRaw(f.file(QLatin1String(name)), 1, 1, 8000, 1, 8, pattern(800, name[0]));
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(true);
        d.PlayAllFilesBox->setChecked(true);
        waitForCandidate(d, QStringLiteral("a.wav"));
        // With both boxes checked, the first file plays at once and play-all goes through b and c
        // before the button is released.
        QTRY_VERIFY_WITH_TIMEOUT(!d.PlayButton->isChecked(), 60000); // a.wav played through, then b, c
        auto* box = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        bool bPlayed = false;
        connect(d.PlayButton, &QToolButton::toggled, &d, [&](bool down) {
            // Set once b.wav starts while typing; the next assignments keep it true.
            bPlayed = bPlayed || (down && QFileInfo(d.CandidateName).fileName() == QStringLiteral("b.wav"));
        });
        box->clear();
        const QString typed = f.dir + QStringLiteral("/b");
        QTest::keyClicks(box, typed);
        // The preview of b.wav starts during typing, already when "/b" is complete.
        QVERIFY(bPlayed);
        QTRY_VERIFY_WITH_TIMEOUT(!d.PlayButton->isChecked(), 60000);
        // A move to c.wav after b's preview would show within this wait, as a changed name or
        // candidate.
        QTest::qWait(200); // room for a wrong move to the next file
        QCOMPARE(box->text(), typed);
        QCOMPARE(QFileInfo(d.CandidateName).fileName(), QStringLiteral("b.wav"));
        // The box was left unselected, so ".wav" is appended to the typed path.
        QTest::keyClicks(box, QStringLiteral(".wav"));
        QCOMPARE(box->text(), typed + QStringLiteral(".wav"));
    });
}

// Play-all writes the next file's name selected, as the first one: a path typed after it has
// moved on replaces that name, and Enter opens the typed file.
void OpenDialogTest::aPathTypedAfterPlayAllMovedOnReplacesTheName()
{
    MainFixture f;
    writeRaw(f.file(QStringLiteral("a.wav")), 1, 1, 8000, 1, 8, pattern(800, 1));
    // a.wav lasts 0.1 s but b.wav a full second, so b is still playing while the path is typed.
    writeRaw(f.file(QStringLiteral("b.wav")), 1, 1, 8000, 1, 8, pattern(8000, 2));
    QTemporaryDir elsewhere;
    const QString typed = elsewhere.filePath(QStringLiteral("typed.wav"));
    writeRaw(typed, 1, 1, 8000, 1, 8, pattern(1600, 3));
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(true);
        d.PlayAllFilesBox->setChecked(true);
        waitForCandidate(d, QStringLiteral("b.wav")); // a.wav has played and the dialog moved on
        auto* box = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QCOMPARE(box->text(), QStringLiteral("b.wav"));
        QTest::keyClicks(box, typed);
        // The name play-all wrote was selected, so typing replaced it.
        QCOMPARE(box->text(), typed); // not appended to "b.wav"
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY2(!d.isVisible(), qPrintable(box->text()));
    });
    QCOMPARE(f.boxes.asked.size(), std::size_t(0));
    auto* w = dynamic_cast<TestSourceForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(w);
    auto* opened = dynamic_cast<tFileSpeechEdit*>(w->Document);
    QVERIFY(opened);
    QCOMPARE(QString::fromStdString(opened->FileName), typed);
}

// A file whose save was interrupted and that the user may not write: the preview says that an
// undo waits and needs write access, and so does the opening, which shows it for reading.
void OpenDialogTest::aTornFileThatCannotBeWrittenSaysWhatItsUndoNeeds()
{
    MainFixture f;
    const QString name = f.file(QStringLiteral("b.wav"));
    writeRaw(name, 1, 1, 8000, 2, 16, pattern(16000, 2));
    QByteArray half;
    {
        plat::File file = plat::File::open(name.toStdString(), plat::AccessReadWrite, plat::ShareRead,
                                           plat::Disposition::OpenExisting);
        // The original is read back through the same handle so half differs from it only in bytes
        // 100 to 299.
        half = QByteArray(int(file.size()), 0);
        QCOMPARE(file.readAt(0, half.data(), half.size()), std::int64_t(half.size()));
        for (int i = 100; i < 300; ++i)
            half[i] = char(~half[i]);
        plat::SaveJournal j(file, half.size(), half.size());
        j.keep(0, 4096, half.constData());
        j.seal();
        QCOMPARE(file.writeAt(0, half.constData(), half.size()), 0);
        j.leave();
    }
    // Read-only for everyone: the rollback needs write access it does not have.
    QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString needs = QString::fromStdString(LngText("JournalNeedsWriting"));
    {
        // The dialog and the opening run only inside this scope.
        WithoutFileOverride user;
        f.open([&](TOpenWavDialog& d) {
            d.PlayAutoBox->setChecked(false);
            waitForCandidate(d, QStringLiteral("b.wav"));
            QVERIFY(!d.RecoveryText->isHidden());
            QCOMPARE(d.RecoveryText->text(), needs);
            d.accept();
        });
    }
    // Owner write access comes back before the remaining checks and the fixture's teardown.
    QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(f.form->MdiArea()->activeChild());
    QCOMPARE(f.boxes.asked.size(), std::size_t(1));
    // The opening tells the same need, followed by "\n" and the file's path.
    QCOMPARE(QString::fromStdString(f.boxes.asked[0].text), needs + QLatin1Char('\n') + name);
}

// File > Open does what every opening does: the part file that a killed save left goes.
void OpenDialogTest::openingThroughTheDialogRemovesKilledSavesPartFiles()
{
    MainFixture f;
    const QString name = f.file(QStringLiteral("b.wav"));
    writeRaw(name, 1, 1, 8000, 2, 16, pattern(16000, 2));
    const QString part = name + QStringLiteral(".part000007");
    {
        QFile stray(part);
        QVERIFY(stray.open(QIODevice::WriteOnly));
        // The stray file starts with kPartMark followed by other bytes, so it looks like the part
        // file a killed save leaves.
        stray.write(QByteArray(plat::kPartMark, int(sizeof plat::kPartMark)) + pattern(20000, 3));
    }
    f.open([&](TOpenWavDialog& d) {
        d.PlayAutoBox->setChecked(false);
        waitForCandidate(d, QStringLiteral("b.wav"));
        // Taking the file in the dialog must leave the part file in place; only the opening
        // removes it.
        QVERIFY2(QFile::exists(part), "a look removes nothing");
        d.accept();
    });
    QVERIFY(f.form->MdiArea()->activeChild());
    QVERIFY(!QFile::exists(part));
    QVERIFY(f.boxes.asked.empty());
}

// QTEST_MAIN builds the application and runs each private slot in declaration order; the moc
// include below supplies the Q_OBJECT code of the class defined here.
QTEST_MAIN(OpenDialogTest)
#include "open_dialog_test.moc"
