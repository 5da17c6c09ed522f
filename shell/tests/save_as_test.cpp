// Save As and Save selection on a real source window: which questions come, in which order, and
// what the file watch says when another program changes a document's file; and the changes of a
// file this copy may not write when its window closes.

#include "shell/tests/main_form_fixture.h"
#include "shell/tests/shell_fixture.h"

#include "engine/file_speech_edit.h"
#include "platform/dialogs.h"
#include "platform/mdi.h"
#include "platform/tests/other_program.h"
#include "platform/tests/without_file_override.h"
#include "shell/lng_strs.h"
#include "shell/main_form.h"
#include "shell/source_window.h"
#include "shell/start_up.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using namespace vxtest;

namespace {

struct Fixture : MainFormFixture {
    Fixture()
    {
        form->SourceWindowFactory = MakeSourceWindow;
        form->Shell = plat::Shell([](const QString&, const QStringList&) { return true; });
        form->FileDialogs.SaveFile = [this](const QString&, const QString& folder, const QString& name,
                                            const QString&) {
            ++dialogs;
            offered << folder + QLatin1Char('/') + name;
            return names.isEmpty() ? typed : names.takeFirst();
        };
    }
    TChildForm* open(const QString& name, int frames = 8000)
    {
        return dynamic_cast<TChildForm*>(openRecord(name, frames));
    }
    // A command as the menu runs it, with its item enabled as the source window would.
    void run(const char* command)
    {
        boxes.asked.clear();
        form->Action(command)->setEnabled(true);
        form->Action(command)->trigger();
    }

    QString typed; // what the dialog returns once `names` is used up
    QStringList names; // what its next showings return, one each (empty: cancelled)
    QStringList offered; // the file each showing started at
    int dialogs = 0;
};

tFileSpeechEdit* SourceOf(TChildForm* w) { return dynamic_cast<tFileSpeechEdit*>(w->Document); }

// Another program writes into the file without changing its length.
void OverwriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QVERIFY(
        vxtest::OtherProgramWrites(path.toStdString(), offset, std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

// Another program writes in place and sets the modification time back (touch -d, rsync -t --inplace).
void OverwriteInPlaceKeepingTime(const QString& path, qint64 offset, const QByteArray& bytes)
{
    struct stat before {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
    OverwriteInPlace(path, offset, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// Another program puts a new file in its place.
void ReplaceByRename(const QString& path)
{
    const QString fresh = path + QStringLiteral(".new");
    WriteWave(fresh, Ramp(3000));
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0);
}

} // namespace

class SaveAsTest : public QObject {
    Q_OBJECT
private slots:
    void aFileOpenInTheProgramIsRefusedBeforeAnyQuestion();
    void saveAsOfADocumentMixedWithAChangedFileAsksFirst();
    void theWatchTellsAChangedFileFromAReplacedOne();
    void saveAsStartsAtTheOwnFileAndEnterKeepsARecording();
    void aNoToReplacingReturnsToTheDialog();
    void closingAChangedReadOnlyWindowOffersSaveAs();
    void closingTheProgramSavesAReadOnlyWindowThatIsNotActive();
    void saveAsOntoAReadOnlyWindowsOwnFileSaysItMayNotBeWritten();
    void aFileAnotherProgramPutsAtTheNameDuringSaveAsStays();
};

// Onto a file that a window holds (another document's or its own): the same refusal as ever,
// and no "replace?" before it; the file keeps its bytes.
void SaveAsTest::aFileOpenInTheProgramIsRefusedBeforeAnyQuestion()
{
    Fixture f;
    QVERIFY(f.create());
    QVERIFY(f.open(QStringLiteral("a.wav")));
    TChildForm* b = f.open(QStringLiteral("b.wav"));
    QVERIFY(b);
    b->Document->SelStart = 10;
    b->Document->SetSelLength(100);
    const struct {
        const char* command;
        const char* typed;
        const char* held;
    } cases[] = {
        {"ActFileSaveAs", "a.wav", "a.wav"},
        {"ActFileSaveSel", "a", "a.wav"}, // ".wav" added first
        {"ActFileSaveAs", "b.wav", "b.wav"}, // its own file
    };
    for (const auto& c : cases) {
        const QString held = f.recordPath(QLatin1String(c.held));
        const QByteArray before = FileBytes(held);
        f.typed = f.recordPath(QLatin1String(c.typed));
        f.run(c.command);
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Error);
        QCOMPARE(f.boxes.asked[0].text, LngText("FileAlreadyOpen") + "\n" + held.toStdString());
        QCOMPARE(FileBytes(held), before);
    }
}

// Another program wrote into the document's file: what Save As would write mixes its pages with
// the unsaved edits, so it asks before the file dialog. A file only replaced at its path leaves
// the document whole: no question.
void SaveAsTest::saveAsOfADocumentMixedWithAChangedFileAsksFirst()
{
    Fixture f;
    QVERIFY(f.create());
    TChildForm* w = f.open(QStringLiteral("a.wav"), 16000);
    QVERIFY(w);
    tFileSpeechEdit* doc = SourceOf(w);
    doc->SelStart = 15000; // an unsaved edit far from the other program's bytes
    doc->SetSelLength(100);
    f.run("ActEditDelete");
    QCOMPARE(w->ModifiedCount(), 1);
    doc->SelStart = 0;
    doc->SetSelLength(8000);
    const QString path = f.recordPath(QStringLiteral("a.wav"));
    OverwriteInPlace(path, 44 + 2 * 5000, QByteArray(600, 'x'));
    const std::string question = LngText("FileChangedBeforeSaveAs") + "\n" + path.toStdString();
    f.typed = f.recordPath(QStringLiteral("copy.wav"));

    f.boxes.answer(plat::mrCancel);
    f.run("ActFileSaveAs");
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].text, question);
    QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Warning);
    QCOMPARE(f.dialogs, 0);
    QVERIFY(!QFileInfo::exists(f.typed));

    f.boxes.answer(plat::mrOk);
    f.run("ActFileSaveSel"); // the selection's Save As asks the same
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].text, question);
    QCOMPARE(f.dialogs, 1);
    QVERIFY(QFileInfo::exists(f.typed));
    f.boxes.answer(plat::mrOk);
    f.boxes.answer(plat::mrYes); // then: replace the copy
    f.run("ActFileSaveAs");
    QCOMPARE(f.boxes.asked[0].text, question);
    QCOMPARE(f.dialogs, 2);
    QCOMPARE(FileBytes(f.typed).mid(44 + 2 * 5000, 600), QByteArray(600, 'x')); // the mixture, as agreed

    // Replaced at its path: the document is still the recording it opened.
    TChildForm* b = f.open(QStringLiteral("b.wav"));
    QVERIFY(b);
    ReplaceByRename(f.recordPath(QStringLiteral("b.wav")));
    f.typed = f.recordPath(QStringLiteral("copy of b.wav"));
    f.run("ActFileSaveAs");
    QCOMPARE(int(f.boxes.asked.size()), 0);
    QCOMPARE(f.dialogs, 3);
    QCOMPARE(FileBytes(f.typed).size(), 44 + 8000 * 2);
    QVERIFY(SourceOf(b)->ChangedOutside());
    QVERIFY(!SourceOf(b)->ContentsChangedOutside());
}

// The file watch: a file written in place is read again when the window has no unsaved edits,
// and reported as a mixture when it has, also when its writer set the modification time back;
// one replaced or deleted is reported as untouched, with no word of edits in a window without.
void SaveAsTest::theWatchTellsAChangedFileFromAReplacedOne()
{
    Fixture f;
    QVERIFY(f.create());
    enum class How { InPlace, InPlaceTimeSetBack, Renamed, Deleted };
    struct Case {
        const char* file;
        How how;
        bool edited; // unsaved edits in the window
        const char* key;
    };
    const Case cases[] = {
        {"a.wav", How::InPlace, false, "FileReloadedOutside"},
        {"b.wav", How::Renamed, false, "FileReplacedOutsideNoEdits"},
        {"c.wav", How::InPlaceTimeSetBack, false, "FileReloadedOutside"},
        {"d.wav", How::InPlace, true, "FileChangedOutside"},
        {"e.wav", How::InPlaceTimeSetBack, true, "FileChangedOutside"},
        {"f.wav", How::Renamed, true, "FileReplacedOutside"},
        {"g.wav", How::Deleted, false, "FileReplacedOutsideNoEdits"},
        {"h.wav", How::Deleted, true, "FileReplacedOutside"},
    };
    for (const Case& c : cases) {
        TChildForm* w = f.open(QLatin1String(c.file), 16000);
        QVERIFY(w);
        const QString path = f.recordPath(QLatin1String(c.file));
        if (c.edited) {
            w->Document->SelStart = 10;
            w->Document->SetSelLength(100);
            f.run("ActEditDelete");
            QCOMPARE(w->ModifiedCount(), 1);
        }
        f.boxes.asked.clear();
        if (c.how == How::InPlace)
            OverwriteInPlace(path, 100, QByteArray(10, 'y'));
        else if (c.how == How::InPlaceTimeSetBack)
            OverwriteInPlaceKeepingTime(path, 100, QByteArray(10, 'y'));
        else if (c.how == How::Renamed)
            ReplaceByRename(path);
        else
            QCOMPARE(::unlink(QFile::encodeName(path).constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!f.boxes.asked.empty(), 30000);
        QCOMPARE(f.boxes.asked[0].text, LngText(c.key) + "\n" + path.toStdString());
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Warning);
    }
    QVERIFY(LngText("FileChangedOutside") != LngText("FileReplacedOutside"));
    QVERIFY(LngText("FileReplacedOutsideNoEdits") != LngText("FileReplacedOutside"));
    QVERIFY(LngText("FileReloadedOutside") != LngText("FileChangedOutside"));
}

// A file opened from another folder while the records folder holds "Untitled1.wav": the dialog
// offers the document's own name and folder, and the replace question's Enter is No.
void SaveAsTest::saveAsStartsAtTheOwnFileAndEnterKeepsARecording()
{
    Fixture f;
    QVERIFY(f.create());
    const QString recording = f.recordPath(QStringLiteral("Untitled1.wav"));
    WriteWave(recording, Ramp(3000));
    const QByteArray kept = FileBytes(recording);
    const QString elsewhere = f.folder.path() + QStringLiteral("talks/");
    QVERIFY(QDir().mkpath(elsewhere));
    WriteWave(elsewhere + QStringLiteral("talk.wav"), Ramp(8000));
    f.form->OpenFileDirect(elsewhere + QStringLiteral("talk.wav"));
    QCoreApplication::processEvents();
    QVERIFY(f.form->MdiArea()->activeChild());
    f.names = {recording, QString()}; // the user picks the recording anyway, then cancels
    f.boxes.answer(plat::mrNo);
    f.run("ActFileSaveAs");
    QCOMPARE(f.offered.first(), elsewhere + QStringLiteral("talk.wav"));
    QCOMPARE(int(f.boxes.asked.size()), 1);
    QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Confirmation);
    QCOMPARE(f.boxes.asked[0].buttons, plat::MsgDlgButtons(plat::mbYes | plat::mbNo));
    QCOMPARE(f.boxes.asked[0].defaultButton, plat::mbNo);
    QCOMPARE(FileBytes(recording), kept);
}

// A No to replacing brings the dialog back at the chosen file to choose another name, for the
// whole document and for the selection; the name chosen then is written, the other file kept.
void SaveAsTest::aNoToReplacingReturnsToTheDialog()
{
    Fixture f;
    QVERIFY(f.create());
    TChildForm* w = f.open(QStringLiteral("a.wav"), 800);
    QVERIFY(w);
    w->Document->SelStart = 100;
    w->Document->SetSelLength(200);
    const QString kept = f.recordPath(QStringLiteral("kept.wav"));
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious bytes");
    }
    const struct {
        const char* command;
        const char* other;
        qint64 size;
    } cases[] = {
        {"ActFileSaveAs", "whole.wav", 44 + 800 * 2},
        {"ActFileSaveSel", "part.wav", 44 + 200 * 2},
    };
    for (const auto& c : cases) {
        const QString other = f.recordPath(QLatin1String(c.other));
        f.names = {kept, other};
        f.offered.clear();
        f.boxes.answer(plat::mrNo);
        f.run(c.command);
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].text, LanguageText("ReplaceFile", {QDir::toNativeSeparators(kept)}).toStdString());
        QCOMPARE(f.offered, (QStringList{f.recordPath(QStringLiteral("a.wav")), kept}));
        QCOMPARE(FileBytes(kept), QByteArray("precious bytes"));
        QCOMPARE(QFileInfo(other).size(), c.size);
    }
}

namespace {

// Why this copy may not write a file: another copy of the program holds its lock, or the file
// is not writable.
enum class ReadOnlyCause { Lock, NotWritable };

// Holds the cause for its lifetime.
class ReadOnlyFile {
public:
    ReadOnlyFile(const QString& path, ReadOnlyCause cause)
    {
        if (cause == ReadOnlyCause::Lock) {
            fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &l) != 0)
                qFatal("cannot lock %s", qPrintable(path));
        } else {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            user_.emplace();
        }
    }
    ~ReadOnlyFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
    std::optional<WithoutFileOverride> user_;
};

// Opens `path`, which the caller holds read-only, and deletes its first 1000 frames: the
// window, or nullptr when it did not open for reading.
TChildForm* OpenReadOnlyAndDelete(Fixture& f, const QString& path)
{
    f.form->OpenFileDirect(path);
    QCoreApplication::processEvents();
    auto* w = dynamic_cast<TChildForm*>(f.form->MdiArea()->activeChild());
    tFileSpeechEdit* doc = w != nullptr ? SourceOf(w) : nullptr;
    if (doc == nullptr || !doc->ReadOnly)
        return nullptr;
    doc->SelStart = 0;
    doc->SetSelLength(1000);
    f.run("ActEditDelete");
    return w;
}

} // namespace

// Closing a window with changes to a file this copy may not write, and answering Yes: the
// question Save asks of such a file, with Yes for Save As (the window closes once the copy is
// written and stays when the dialog is cancelled), No for closing without the changes and
// Cancel for staying. The file itself is never written.
void SaveAsTest::closingAChangedReadOnlyWindowOffersSaveAs()
{
    Fixture f;
    QVERIFY(f.create());
    struct Case {
        int answer; // to the read-only question
        const char* chosen; // in the save dialog; empty: cancelled
        bool closes;
    };
    const Case cases[] = {
        {plat::mrYes, "copy", true},
        {plat::mrYes, "", false},
        {plat::mrNo, nullptr, true},
        {plat::mrCancel, nullptr, false},
    };
    int n = 0;
    for (const ReadOnlyCause cause : {ReadOnlyCause::Lock, ReadOnlyCause::NotWritable}) {
        for (const Case& c : cases) {
            const QString name = QStringLiteral("ro%1").arg(++n);
            const QString path = f.recordPath(name + QStringLiteral(".wav"));
            WriteWave(path, Ramp(16000)); // a recording keeps at least a second
            const QByteArray before = FileBytes(path);
            ReadOnlyFile readOnly(path, cause);
            TChildForm* w = OpenReadOnlyAndDelete(f, path);
            QVERIFY2(w, qPrintable(name));
            QCOMPARE(w->ModifiedCount(), 1);

            const QString copy = c.chosen && *c.chosen ? f.recordPath(name + QLatin1String(c.chosen)) : QString();
            f.names = {copy};
            const int dialogs = f.dialogs;
            f.boxes.answer(plat::mrYes); // save the changes?
            f.boxes.answer(c.answer);
            f.run("ActFileClose");
            QCoreApplication::processEvents();
            QCOMPARE(int(f.boxes.asked.size()), 2);
            QCOMPARE(f.boxes.asked[0].text, LngText("SaveModification"));
            QCOMPARE(f.boxes.asked[1].text, LngText("FileReadOnly") + "\n" + path.toStdString());
            QCOMPARE(f.boxes.asked[1].buttons, plat::mbYesNoCancel);
            QCOMPARE(f.dialogs, dialogs + (c.answer == plat::mrYes ? 1 : 0));
            QVERIFY2(f.form->MdiArea()->children().contains(w) != c.closes, qPrintable(name));
            if (!c.closes)
                QCOMPARE(w->ModifiedCount(), 1);
            if (!copy.isEmpty()) {
                const QByteArray written = FileBytes(copy + QStringLiteral(".wav"));
                QCOMPARE(written.size(), 44 + 15000 * 2);
                QCOMPARE(written.mid(44), before.mid(44 + 1000 * 2));
            }
            QCOMPARE(FileBytes(path), before);
        }
    }
}

// The program's close asks every window in turn: a read-only one that is not the active window
// gets its own changes saved under the new name, not the active window's document.
void SaveAsTest::closingTheProgramSavesAReadOnlyWindowThatIsNotActive()
{
    Fixture f;
    QVERIFY(f.create());
    const QString path = f.recordPath(QStringLiteral("held.wav"));
    WriteWave(path, Ramp(16000)); // a recording keeps at least a second
    const QByteArray before = FileBytes(path);
    ReadOnlyFile readOnly(path, ReadOnlyCause::Lock);
    f.form->OpenFileDirect(path);
    QCoreApplication::processEvents();
    auto* held = dynamic_cast<TChildForm*>(f.form->MdiArea()->activeChild());
    QVERIFY(held && SourceOf(held)->ReadOnly);
    SourceOf(held)->SelStart = 0;
    SourceOf(held)->SetSelLength(3000);
    f.run("ActEditDelete");
    QCOMPARE(held->ModifiedCount(), 1);
    QVERIFY(f.open(QStringLiteral("other.wav"), 4000)); // active now, unchanged
    QVERIFY(f.form->MdiArea()->activeChild() != held);

    const QString copy = f.recordPath(QStringLiteral("held copy.wav"));
    f.names = {copy};
    f.boxes.asked.clear();
    f.boxes.answer(plat::mrYes);
    f.boxes.answer(plat::mrYes);
    QVERIFY(f.form->close());
    QCOMPARE(int(f.boxes.asked.size()), 2);
    QCOMPARE(f.boxes.asked[1].text, LngText("FileReadOnly") + "\n" + path.toStdString());
    QCOMPARE(f.offered.back(), path);
    QCOMPARE(FileBytes(copy).mid(44), before.mid(44 + 3000 * 2));
    QCOMPARE(FileBytes(path), before);
}

// Another program puts its own file at the chosen name while Save As writes: a new file where
// nothing was, or one renamed over the file the user agreed to replace. Its file stays, the box
// says so, and nothing of the save is left beside it.
void SaveAsTest::aFileAnotherProgramPutsAtTheNameDuringSaveAsStays()
{
    Fixture f;
    QVERIFY(f.create());
    TChildForm* w = f.open(QStringLiteral("a.wav"), 16000);
    QVERIFY(w);
    tFileSpeechEdit* doc = SourceOf(w);
    const std::vector<std::uint8_t> theirs(5000, 0x77);
    for (const bool existed : {false, true}) {
        qInfo("%s", existed ? "renamed over the file agreed to replace" : "made where nothing was");
        f.typed = f.recordPath(existed ? QStringLiteral("old.wav") : QStringLiteral("new.wav"));
        if (existed)
            WriteWave(f.typed, Ramp(3000));
        const std::string target = f.typed.toStdString();
        bool acted = false;
        doc->SaveShortWriteHook = [&](int, SampleIndex count) {
            if (!acted)
                acted = vxtest::OtherProgramSavesOver(target, theirs);
            return count;
        };
        f.boxes.asked.clear();
        if (existed)
            f.boxes.answer(plat::mrYes);
        f.run("ActFileSaveAs");
        doc->SaveShortWriteHook = nullptr;
        QVERIFY(acted);
        QVERIFY(!f.boxes.asked.empty());
        QCOMPARE(f.boxes.asked.back().text, LngText("SaveAsNameTaken") + "\n" + target);
        QCOMPARE(FileBytes(f.typed), QByteArray(reinterpret_cast<const char*>(theirs.data()), int(theirs.size())));
        const QStringList left =
            QDir(QFileInfo(f.typed).absolutePath())
                .entryList({QFileInfo(f.typed).fileName() + QStringLiteral(".part*")}, QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }
}

QTEST_MAIN(SaveAsTest)
#include "save_as_test.moc"

// Save As of a window that may not write its file, onto that very file: the box says the file
// may not be written (not that it is in use), and the dialog comes back at the name to choose
// another; the file keeps its bytes either way.
void SaveAsTest::saveAsOntoAReadOnlyWindowsOwnFileSaysItMayNotBeWritten()
{
    Fixture f;
    QVERIFY(f.create());
    int n = 0;
    for (const ReadOnlyCause cause : {ReadOnlyCause::Lock, ReadOnlyCause::NotWritable}) {
        const QString name = QStringLiteral("own%1").arg(++n);
        const QString path = f.recordPath(name + QStringLiteral(".wav"));
        WriteWave(path, Ramp(16000));
        const QByteArray before = FileBytes(path);
        ReadOnlyFile readOnly(path, cause);
        TChildForm* w = OpenReadOnlyAndDelete(f, path);
        QVERIFY2(w, qPrintable(name));

        const QString copy = f.recordPath(name + QStringLiteral("copy.wav"));
        f.names = {path, copy};
        const int dialogs = f.dialogs;
        f.offered.clear();
        f.run("ActFileSaveAs");
        QCOMPARE(int(f.boxes.asked.size()), 1);
        QCOMPARE(f.boxes.asked[0].type, plat::MsgDlgType::Warning);
        QCOMPARE(f.boxes.asked[0].text, LngText("SaveAsOwnReadOnly") + "\n" + path.toStdString());
        QCOMPARE(f.dialogs, dialogs + 2);
        QCOMPARE(f.offered.size(), 2);
        QCOMPARE(f.offered[1], path); // back at the name chosen
        QCOMPARE(FileBytes(path), before);
        QCOMPARE(FileBytes(copy).mid(44), before.mid(44 + 1000 * 2));
        QCOMPARE(w->ModifiedCount(), 1); // still the read-only file's window, its edits unsaved
    }
}
