/*
 * A file-open dialog that previews a wave file before it is opened: Qt's own file dialog with a
 * panel on the right for the candidate's sample rate, bits, channels and duration, a seek bar and
 * a play button. Each change of the chosen or typed name runs UpdatePreview, which calls
 * NameChanged and then CheckFile; CheckFile reads the header and loads the candidate document, and
 * its result bits colour the facts and decide whether the player gets the file. Audio's callbacks
 * move the seek bar and, with play-all on, step to the folder's next wave file. OK checks the file
 * again and refuses it with a message from RefusalText; RunOpenDialog then takes the loaded
 * candidate and opens it.
 */
#include "shell/open_wav_dialog.h"

#include "editor/child_form.h"
#include "editor/sp_graph.h"
#include "shell/app.h"
#include "shell/main_form.h"
#include "shell/settings.h"

#include "audio/player.h"
#include "engine/errors.h"
#include "engine/text_lookup.h"
#include "platform/dialogs.h"
#include "platform/open_file_registry.h"
#include "platform/stream.h"
#include "platform/wave_common.h"

#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// The text stored under `key` for the chosen language, as a QString.
QString lng(const char* key) { return QString::fromStdString(LngText(key)); }

// "a|*.x|b|*.y" into Qt's "a (*.x);;b (*.y)".
QString qtFilter(const QString& filters)
{
    const QStringList parts = filters.split(QLatin1Char('|'));
    QStringList out;
    // Entries are read in pairs of text and patterns, so an odd last entry is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        // Example: "Waves|*.wav;*.wv|All|*.*" gives "Waves (*.wav *.wv);;All (*)"; a text that
        // already holds "(" keeps its own wording.
        if (!text.contains(QLatin1Char('(')))
            text += QStringLiteral(" (") + patterns + QLatin1Char(')');
        out << text;
    }
    return out.join(QStringLiteral(";;"));
}

// Refused values turn red so that the user sees which fact keeps the file out.
void setValue(QLabel* label, const QString& text, bool refused)
{
    label->setText(text);
    label->setStyleSheet(refused ? QStringLiteral("color: red") : QStringLiteral("color: black"));
}

} // namespace

// The language key for a CheckFile result. The four single-bit results are matched exactly first.
// kFileTooShort together with kFileRate is no exact match, has no stand-alone bit and has
// kFileRate, so it gives "FileFormatNotSupported". A result of 0 gives "".
const char* RefusalKey(std::uint8_t result)
{
    if (result == kFileNotWave)
        return "InvalidFile";
    if (result == kFileTooShort)
        return "InvalidFileSize";
    if (result == kFileMissing)
        return "BadFileName";
    if (result == kFileCannotOpen)
        return "FileAlreadyOpen";
    if (result & (kFileNotWave | kFileMissing | kFileCannotOpen))
        return ""; // these stand alone: no such result
    // Several facts at once (24 bits in an extensible record, say) are as unsupported as one.
    if (result & (kFileNotPcm | kFileRate | kFileNotMono | kFileSampleSize))
        return "FileFormatNotSupported";
    return "";
}

// The warning that OK shows: the file name on the first line, then the key's text. Only a format
// refusal adds a line for each failing fact.
QString RefusalText(const QString& fileName, std::uint8_t result, const TPcmWaveFormat& facts, SampleIndex dataSize)
{
    const QString newLine = QStringLiteral("\r\n");
    const char* key = RefusalKey(result);
    // An empty key leaves only the name and the line break.
    QString text = fileName + newLine + (*key ? lng(key) : QString());
    if (std::string_view(key) != "FileFormatNotSupported")
        return text;
    auto fact = [&](const char* label, const QString& value) {
        text += newLine + lng(label) + QStringLiteral(": ") + value;
    };
    if (result & kFileNotPcm) {
        // The tag is written as four upper-case hex digits, e.g. 254 gives "0x00FE". When
        // WaveFormatTagName knows the tag, its name comes first and the number follows in
        // brackets.
        const QString tag =
            QStringLiteral("0x") + QString::number(facts.FormatTag, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        const std::string_view name = WaveFormatTagName(facts.FormatTag);
        fact("WaveEncoding", name.empty() ? tag
                                          : QString::fromUtf8(name.data(), qsizetype(name.size())) +
                                                QStringLiteral(" (") + tag + QLatin1Char(')'));
    }
    if (result & kFileNotMono)
        fact("NumberOfChannels", QString::number(facts.Channels));
    if (result & kFileSampleSize)
        fact("BitsPerSample", QString::number(facts.BitsPerSample));
    if (result & kFileRate)
        fact("SampleRate", QString::number(facts.SamplesPerSec));
    if (result & kFileTooShort) {
        // Set only where rate, channels and bits are all known.
        const double seconds = double(dataSize) / facts.BitsPerSample * 8.0 / facts.SamplesPerSec / facts.Channels;
        fact("Duration", QString::number(seconds, 'f', 3));
    }
    return text;
}

// ---- TTrackBar1 --------------------------------------------------------------------------------

TTrackBar1::TTrackBar1(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // The bar counts thousandths of the data. barBytePosition and PreviewBufferPlayed convert with
    // the same 1000.
    setRange(0, 1000);
    setPageStep(100);
    setTickPosition(QSlider::NoTicks);
    setFixedHeight(25);
}

void TTrackBar1::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event); // the button is up from here on
    // ThumbHeld is still set only when the last SeekBarChange ran during a drag, which paused the
    // player. The position is applied here, after the base class has released the slider, so that
    // isSliderDown is false.
    if (ThumbHeld && OnChange)
        OnChange(); // once more without the button: the preview resumes at the new place
}

// ---- TOpenWavDialog ----------------------------------------------------------------------------

TOpenWavDialog::TOpenWavDialog(QWidget* AOwner, TAudio* audio, const QString& folder)
    : QFileDialog(AOwner, lng("OpenASpeechFile"), folder, qtFilter(lng("OpenFileFilters"))), Audio(audio)
{
    // nameBox's lookup of "fileNameEdit" and the grid the panel joins both rely on Qt's own
    // widgets, which a native dialog does not provide.
    setObjectName(QStringLiteral("OpenWavDialog"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ReadOnly);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setDefaultSuffix(QStringLiteral("wav"));

    PreviewPanel = new QWidget(this);
    PreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
    auto* column = new QVBoxLayout(PreviewPanel);
    auto* facts = new QGridLayout;
    // Each name label stays greyed until a file's facts are shown. Its value label gets an object
    // name so that it can be found by that name.
    auto pair = [&](QLabel*& name, QLabel*& value, const char* key, const char* objectName, int row) {
        name = new QLabel(lng(key) + QLatin1Char(':'), PreviewPanel);
        name->setEnabled(false);
        value = new QLabel(PreviewPanel);
        value->setObjectName(QLatin1String(objectName));
        value->setMinimumWidth(60);
        facts->addWidget(name, row, 0);
        facts->addWidget(value, row, 1);
    };
    pair(DurationLabel, DurationText, "Duration", "DurationText", 0);
    pair(RateLabel, RateText, "SampleRate", "RateText", 1);
    pair(BitsLabel, BitsText, "BitsPerSample", "BitsText", 2);
    pair(ChannelsLabel, ChannelsText, "NumberOfChannels", "ChannelsText", 3);
    column->addLayout(facts);
    RecoveryText = new QLabel(PreviewPanel);
    RecoveryText->setObjectName(QStringLiteral("RecoveryText"));
    RecoveryText->setWordWrap(true);
    RecoveryText->hide();
    column->addWidget(RecoveryText);
    column->addSpacing(12);
    PlayAutoBox = new QCheckBox(QStringLiteral("  ") + lng("PlayAuto"), PreviewPanel);
    PlayAutoBox->setObjectName(QStringLiteral("PlayAutoBox"));
    PlayAutoBox->setToolTip(lng("PlayAutoHint"));
    PlayAutoBox->setChecked(true);
    PlayAllFilesBox = new QCheckBox(QStringLiteral("  ") + lng("PlayAllFiles"), PreviewPanel);
    PlayAllFilesBox->setObjectName(QStringLiteral("PlayAllFilesBox"));
    PlayAllFilesBox->setToolTip(lng("PlayAllFilesHint"));
    PlayAllFilesBox->setChecked(true);
    column->addWidget(PlayAutoBox);
    column->addWidget(PlayAllFilesBox);
    column->addStretch(1);
    SeekBar = new TTrackBar1(PreviewPanel);
    SeekBar->setObjectName(QStringLiteral("SeekBar"));
    // The seek bar and the play button stay disabled until UpdatePreview finds data the device can
    // play.
    SeekBar->setEnabled(false);
    column->addWidget(SeekBar);
    PlayButton = new QToolButton(PreviewPanel);
    PlayButton->setObjectName(QStringLiteral("PlayButton"));
    PlayButton->setCheckable(true);
    PlayButton->setFixedSize(40, 24);
    PlayButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    PlayButton->setToolTip(lng("Play"));
    PlayButton->setEnabled(false);
    column->addWidget(PlayButton, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    // The panel goes right of the standard controls, over all their rows.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(PreviewPanel, 0, grid->columnCount(), grid->rowCount(), 1);
    // Room for the list and the places beside the panel: Qt's size leaves them cut short.
    resize(std::max(width(), 840), std::max(height(), 460));

    connect(PlayButton, &QToolButton::clicked, this, [this] { PlayButtonClick(); });
    SeekBar->OnChange = [this] { SeekBarChange(); };
    // valueChanged also fires for values set in code. UpdatingSeekBar makes SeekBarChange ignore
    // those, so that moving the bar from code never seeks.
    connect(SeekBar, &QSlider::valueChanged, this, [this] { SeekBarChange(); });
    connect(this, &QFileDialog::currentChanged, this, [this] { UpdatePreview(); });
    // Entering a folder previews its first wave file straight away.
    connect(this, &QFileDialog::directoryEntered, this, [this] { SelectFirstWavFile(); });
    // currentChanged follows only the list, so typed names need this connection to be previewed.
    if (QLineEdit* box = nameBox())
        connect(box, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });

    if (Audio) {
        // These callbacks capture `this`. They are cleared right after exec and again in the
        // destructor, so the player never calls into a dialog that is closed or gone.
        Audio->OnBufferPlayed = [this](QObject*, SampleIndex pos) { PreviewBufferPlayed(pos); };
        Audio->OnPlayed = [this](QObject*) { PreviewPlayed(); };
    }
}

TOpenWavDialog::~TOpenWavDialog()
{
    // freeCandidate stops the player before the document goes.
    freeCandidate();
    if (Audio) {
        Audio->OnBufferPlayed = nullptr;
        Audio->OnPlayed = nullptr;
    }
}

QLineEdit* TOpenWavDialog::nameBox() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

bool TOpenWavDialog::Execute()
{
    // The queued call runs only once exec's event loop has started, so the name box exists and is
    // visible when it takes the focus and the first wave file is chosen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (QLineEdit* box = nameBox())
                box->setFocus(Qt::OtherFocusReason);
            SelectFirstWavFile();
        },
        Qt::QueuedConnection);
    const bool ok = exec() == QDialog::Accepted;
    if (Audio) {
        Audio->OnBufferPlayed = nullptr;
        Audio->OnPlayed = nullptr;
    }
    // Only a cancel frees the candidate. After OK it stays loaded for TakeCandidate.
    if (!ok)
        freeCandidate();
    return ok;
}

void TOpenWavDialog::freeCandidate()
{
    // The player may still be reading the candidate's view.
    if (Audio)
        Audio->Player()->Stop();
    // Stopping comes first, because the player may still be reading the candidate's view and would
    // otherwise read freed data.
    Candidate.reset();
}

// The trimmed text in the name box, resolved against the shown folder; a typed absolute path stays
// as it is. Example: in /a, "../b.wav" gives "/b.wav". An empty box gives an empty name.
QString TOpenWavDialog::CurrentFileName() const
{
    const QLineEdit* box = nameBox();
    const QString text = box ? box->text().trimmed() : QString();
    if (text.isEmpty())
        return {};
    return QDir::cleanPath(directory().absoluteFilePath(text));
}

bool TOpenWavDialog::NameChanged()
{
    QString name = CurrentFileName();
    // ".wav" is added only when the name has no suffix and no file exists under it as typed.
    // "voice" becomes "voice.wav", but an existing folder "voice" keeps its name.
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty() && !QFileInfo::exists(name))
        name += QStringLiteral(".wav");
    // The new name is always stored. The return value tells UpdatePreview whether there is
    // anything to redo.
    const bool changed = name != CandidateName;
    CandidateName = name;
    return changed;
}

std::uint8_t TOpenWavDialog::CheckFile()
{
    // The facts are cleared first, so that a file without a readable header never shows the
    // previous file's values.
    Facts = {};
    FactsDataSize = 0;
    const QFileInfo info(CandidateName);
    // Directories and devices typed as names are no files to open.
    if (CandidateName.isEmpty() || !info.exists() || !info.isFile())
        return kFileMissing;
    freeCandidate();

    // The facts come from the header itself, so they show where the loader refuses the file.
    bool parsed = false;
    // The header is parsed from a mapped copy of its own, which is independent of the loader. The
    // size test also keeps map from being asked for zero bytes.
    QFile file(CandidateName);
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
        if (const uchar* image = file.map(0, file.size())) {
            const TPcmWaveFormat* format = nullptr;
            const std::uint8_t* data = nullptr;
            SampleIndex dataSize = 0;
            if (ParseWaveHeader(image, file.size(), format, dataSize, data)) {
                Facts = *format;
                FactsDataSize = dataSize;
                parsed = true;
            }
            file.unmap(const_cast<uchar*>(image));
        }
    }
    file.close();

    bool refused = false;
    try {
        // A preview writes nothing: a journal's recovery waits for the opening.
        Candidate = std::make_unique<tFileSpeechEdit>(CandidateName.toStdString(), false);
    } catch (const plat::SystemError&) {
        Candidate.reset();
        return kFileCannotOpen;
    } catch (const EWaveErr&) {
        refused = true;
    } catch (const plat::FileStreamError&) {
        refused = true;
    }
    // Without a readable header the file counts as not a wave file, whatever the loader did.
    if (!parsed) {
        freeCandidate();
        return kFileNotWave;
    }

    std::uint8_t r = 0;
    // The accepted files are PCM (tag 1), mono, 8000 to 44100 Hz, 8 or 16 bits, and at least 0.1 s
    // long. Example: a stereo 48000 Hz 16-bit file gives kFileNotMono | kFileRate.
    if (Facts.FormatTag != 1)
        r |= kFileNotPcm;
    if (Facts.Channels != 1)
        r |= kFileNotMono;
    if (Facts.SamplesPerSec < 8000 || Facts.SamplesPerSec > 44100)
        r |= kFileRate;
    if (Facts.BitsPerSample != 8 && Facts.BitsPerSample != 16)
        r |= kFileSampleSize;
    // The duration is tested only when no divisor is 0.
    if (Facts.SamplesPerSec != 0 && Facts.Channels != 0 && Facts.BitsPerSample != 0) {
        const double seconds = double(FactsDataSize) / Facts.BitsPerSample * 8.0 / Facts.SamplesPerSec / Facts.Channels;
        if (seconds < 0.1)
            r |= kFileTooShort;
    }
    // A header the loader refused for a reason of its own (a block size of 0, for instance).
    if (refused && r == 0)
        r = kFileNotWave;
    return r;
}

void TOpenWavDialog::releasePlayButton()
{
    // Unchecking the button and running its handler stops the player and moves the candidate to
    // the bar's place.
    if (PlayButton->isChecked()) {
        PlayButton->setChecked(false);
        PlayButtonClick();
    }
}

void TOpenWavDialog::UpdatePreview()
{
    // An unchanged name leaves the preview as it is, so it does not restart while that file is
    // playing.
    if (!NameChanged())
        return;
    releasePlayButton();
    // The guard keeps resetting the bar from seeking the player.
    UpdatingSeekBar = true;
    SeekBar->setValue(0);
    UpdatingSeekBar = false;
    SeekBar->setEnabled(false);
    PlayButton->setEnabled(false);
    for (QLabel* name : {RateLabel, ChannelsLabel, BitsLabel, DurationLabel})
        name->setEnabled(false);
    for (QLabel* value : {RateText, ChannelsText, BitsText, DurationText})
        value->clear();

    RecoveryText->hide();
    const std::uint8_t r = CheckFile();
    // Whatever keeps the file from being edited as it shows, said before it is opened.
    if (Candidate && (!Candidate->ReadOnlyNote.empty() || Candidate->RecoveryPending)) {
        RecoveryText->setText(Candidate->ReadOnlyNote.empty() ? lng("JournalPending")
                                                              : QString::fromStdString(Candidate->ReadOnlyNote));
        RecoveryText->show();
    }
    // For these three results the facts stay blank and greyed.
    if (r & (kFileNotWave | kFileMissing | kFileCannotOpen))
        return;
    for (QLabel* name : {RateLabel, ChannelsLabel, BitsLabel, DurationLabel})
        name->setEnabled(true);
    setValue(RateText, QString::number(Facts.SamplesPerSec), r & kFileRate);
    setValue(ChannelsText, QString::number(Facts.Channels), r & kFileNotMono);
    setValue(BitsText, QString::number(Facts.BitsPerSample), r & kFileSampleSize);
    QString duration;
    if (Facts.SamplesPerSec != 0 && Facts.Channels != 0 && Facts.BitsPerSample != 0)
        duration = QString::number(
            double(FactsDataSize) / Facts.BitsPerSample * 8.0 / Facts.SamplesPerSec / Facts.Channels, 'f', 3);
    setValue(DurationText, duration, r & kFileTooShort);

    // Only data the device can play: PCM in a format it accepts, loaded, and not empty.
    if (r & kFileNotPcm || !Candidate || !Candidate->Format || Candidate->DataSize <= 0 || !Audio)
        return;
    plat::WaveFormatEx f;
    f.formatTag = Facts.FormatTag;
    f.channels = Facts.Channels;
    f.samplesPerSec = Facts.SamplesPerSec;
    f.avgBytesPerSec = Facts.AvgBytesPerSec;
    f.blockAlign = Facts.BlockAlign;
    f.bitsPerSample = Facts.BitsPerSample;
    if (plat::checkWaveFormat(f) != plat::WaveOk)
        return;
    Audio->Player()->SetWaveFormat(Candidate->Format, 0.1f, 2.0f);
    PlayButton->setEnabled(true);
    SeekBar->setEnabled(true);
    // Play starts on its own when PlayAuto is checked, or when play-all has just moved here (the
    // tag set by PreviewPlayed). Clearing the tag limits that to one step.
    if (PlayAutoBox->isChecked() || (PlayAllFilesBox->isChecked() && PlayAllFilesTag == 1)) {
        PlayAllFilesTag = 0;
        PlayButton->setChecked(true);
        PlayButtonClick();
    }
}

SampleIndex TOpenWavDialog::barBytePosition() const
{
    // The position is rounded down to a whole block, so it never splits a sample frame. Example:
    // DataSize 10001, block 4, bar 500 gives 5000.5 bytes, then 1250 blocks, then 5000. Without a
    // candidate or with a block size of 0 the position is 0.
    const SampleIndex align = Candidate ? Candidate->blockAlign() : 0;
    if (!Candidate || align <= 0)
        return 0;
    const double bytes = double(Candidate->DataSize) * (SeekBar->value() / 1000.0);
    return SampleIndex(std::trunc(bytes / double(align))) * align;
}

void TOpenWavDialog::PlayButtonClick()
{
    // Without a candidate or a player, the button just pops back up.
    if (!Candidate || !Audio) {
        PlayButton->setChecked(false);
        return;
    }
    if (PlayButton->isChecked()) {
        PlayButton->setToolTip(lng("PlayStop"));
        Audio->Player()->Play(Candidate.get(), false, false, true);
    } else {
        Audio->Player()->Stop();
        PlayButton->setToolTip(lng("Play"));
        // After a stop, the document is set to the bar's place, so the next Play resumes there.
        Candidate->setPosition(barBytePosition());
    }
}

void TOpenWavDialog::SeekBarChange()
{
    if (UpdatingSeekBar || !Candidate || !Audio)
        return;
    SeekBar->ThumbHeld = true;
    // During a drag the player only pauses, and ThumbHeld stays set so that the mouse release
    // applies the final place.
    if (SeekBar->isSliderDown()) {
        Audio->Player()->Pause();
        return;
    }
    const SampleIndex pos = barBytePosition();
    // The document and the player are both moved to the same block-aligned byte.
    Candidate->setPosition(pos);
    Audio->Player()->SetPlayPosition(pos);
    SeekBar->ThumbHeld = false;
}

void TOpenWavDialog::PreviewBufferPlayed(SampleIndex Pos)
{
    if (!Candidate || Candidate->DataSize <= 0)
        return;
    UpdatingSeekBar = true;
    // Bytes played become thousandths of the data. Example: 2500 of 10000 bytes gives 250. The
    // guard keeps this from seeking the player.
    SeekBar->setValue(int(std::nearbyint(double(Pos) / double(Candidate->DataSize) * 1000.0)));
    UpdatingSeekBar = false;
}

void TOpenWavDialog::PreviewPlayed()
{
    // A name the user has typed in (setText clears the flag) is theirs: the next file would
    // write over it.
    const QLineEdit* box = nameBox();
    // A box the user has typed in ends play-all here, so their text is not replaced.
    if (PlayAllFilesBox->isChecked() && !(box && box->isModified())) {
        PlayAllFilesTag = 1;
        // SelectNextWavFile runs UpdatePreview, which sees the tag and starts the next file.
        if (SelectNextWavFile())
            return;
    }
    // This is reached at the end of play-all or with play-all off: the bar and the document go
    // back to the start.
    PlayAllFilesTag = 0;
    UpdatingSeekBar = true;
    PlayButton->setToolTip(lng("Play"));
    PlayButton->setChecked(false);
    SeekBar->setValue(0);
    if (Candidate)
        Candidate->setPosition(0);
    UpdatingSeekBar = false;
}

bool TOpenWavDialog::SelectNextWavFile()
{
    // The folder's wave files in the order the dialog shows them: by name, digits as numbers.
    QDir dir = directory();
    QStringList names;
    // Hidden and system files count too, and the suffix is matched without regard to case.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry.isFile() && entry.suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0)
            names << entry.fileName();
    QCollator collator;
    // Numeric mode puts "a2" before "a10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QLineEdit* box = nameBox();
    // A folder without wave files leaves an empty name box.
    if (names.isEmpty()) {
        if (box)
            box->clear();
        return false;
    }
    QString next;
    if (CandidateName.isEmpty()) {
        next = names.first();
    } else {
        // A current name that is not in the list, or is the last one, has no next file, and the
        // function returns false.
        const int at = names.indexOf(QFileInfo(CandidateName).fileName());
        if (at >= 0 && at + 1 < names.size())
            next = names[at + 1];
    }
    if (next.isEmpty())
        return false;
    selectFile(next);
    if (box) {
        if (box->text() != next)
            box->setText(next);
        // Selected, so that a name or path typed next replaces it: the first name and every
        // one that play-all moves on to.
        box->selectAll();
    }
    // NameChanged makes this a no-op when the dialog's own signals have already previewed the
    // name.
    UpdatePreview(); // in case the dialog raised no change of its own
    return true;
}

void TOpenWavDialog::SelectFirstWavFile()
{
    // Clearing the name makes SelectNextWavFile pick the first file, and forces a preview even
    // when that file is already the candidate.
    CandidateName.clear();
    SelectNextWavFile();
}

bool TOpenWavDialog::DoCanClose()
{
    // The file is checked again from scratch under the name now typed, which also reloads the
    // candidate. Any bit, even one for a fact the preview only coloured, refuses OK.
    if (Audio)
        Audio->Player()->Stop();
    PlayButton->setChecked(false);
    NameChanged();
    const std::uint8_t r = CheckFile();
    if (r == 0)
        return true;
    const QString text = RefusalText(QFileInfo(CandidateName).fileName(), r, Facts, FactsDataSize);
    plat::messageDlg(text.toStdString(), plat::MsgDlgType::Warning, plat::mbOK, windowTitle().toStdString());
    return false;
}

void TOpenWavDialog::accept()
{
    const QString typed = CurrentFileName();
    // A folder name, absolute or relative to the shown folder, is caught before Qt's accept can
    // see it.
    if (QFileInfo(typed).isDir()) {
        // A folder typed or chosen: the dialog goes into it and takes its first wave file, as a
        // double-click on a folder does. Qt's own accept would take a relative folder name for
        // a file and add the default suffix to it.
        setDirectory(typed);
        if (QLineEdit* box = nameBox())
            box->clear();
        SelectFirstWavFile();
        return;
    }
    // A refused file keeps the dialog open after the warning.
    if (!DoCanClose())
        return;
    QDialog::accept();
}

void TOpenWavDialog::done(int result)
{
    // Every ending other than OK, including Escape and the close button, stops the preview. OK has
    // already stopped it in DoCanClose.
    if (result != QDialog::Accepted && Audio)
        Audio->Player()->Stop();
    QFileDialog::done(result);
}

// ---- File > Open ------------------------------------------------------------------------------

void TMain_Vexaphone_3D_Form::RememberOpenFolder(const QString& folder)
{
    // The folder is set before the write, so a failed write still leaves it in use for this
    // session.
    OpenDialogDir = folder;
    try {
        WriteOpenFolder(SettingsFileName(), folder);
    } catch (...) {
        // The file still opens and the next Open of this session starts there; only the
        // settings file could not keep it.
        ShowException(std::current_exception());
    }
}

void TMain_Vexaphone_3D_Form::RunOpenDialog()
{
    TOpenWavDialog dialog(this, Audio, OpenDialogDir);
    if (dialog.Execute()) {
        // The active window is repainted once the dialog is gone.
        if (TChildForm* form = ActiveForm())
            form->update();
        RememberOpenFolder(QFileInfo(dialog.CandidateName).absolutePath());
        // The document the dialog has loaded and tested, loaded for a look only: it is not read
        // a second time when it can become one for editing as every other opening makes it.
        if (std::unique_ptr<tFileSpeechEdit> document = dialog.TakeCandidate()) {
            // A candidate that can be finished for editing passes to OpenSpeechFile, which takes
            // ownership and shows it. Otherwise it is freed and the file is opened again by name.
            if (document->FinishOpening()) {
                OpenSpeechFile(document.release());
            } else {
                // Opened anew, which recovers, or says why it opens for reading only.
                const QString name = QString::fromStdString(document->FileName);
                document.reset();
                OpenFileDirect(name);
            }
        }
    } else if (TChildForm* form = ActiveForm(); form && form->Graph) {
        // After a cancel, the active graph gets its cursor caret back.
        form->Graph->CreateCursorCaret();
        form->Graph->ShowCursorCaret();
    }
}

} // namespace vx
