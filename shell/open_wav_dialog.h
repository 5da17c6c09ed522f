#pragma once
// The open dialog with a preview panel: Qt's own file dialog with a panel on its right that
// tests the chosen file, shows its facts (those the program cannot accept in red), plays it,
// seeks in it and, when asked, plays one file of the folder after another. OK accepts only a
// file that passes every test; the caller then takes the loaded document.

#include "engine/file_speech_edit.h"
#include "engine/wave_format.h"

#include <QFileDialog>
#include <QSlider>

#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vx {

class TAudio;

// Result bits of CheckFile.
enum : std::uint8_t {
    kFileNotWave = 1,
    kFileNotPcm = 2,
    kFileRate = 4,
    kFileNotMono = 8,
    kFileSampleSize = 16,
    kFileTooShort = 32,
    kFileMissing = 64,
    kFileCannotOpen = 128,
};

// The language key of OK's refusal for a CheckFile result; empty when there is none.
const char* RefusalKey(std::uint8_t result);
// OK's refusal: the file's name, the text of its key and, for a format the program cannot take,
// one line for each fact that refuses it, labelled as in the preview.
QString RefusalText(const QString& fileName, std::uint8_t result, const TPcmWaveFormat& facts, SampleIndex dataSize);

// The seek bar; ThumbHeld while the user holds the thumb of a playing preview.
class TTrackBar1 : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar1(QWidget* parent);
    bool ThumbHeld = false;
    std::function<void()> OnChange; // the change event

protected:
    void mouseReleaseEvent(QMouseEvent* event) override; // WMLButtonUp
};

class TOpenWavDialog : public QFileDialog {
    Q_OBJECT
public:
    // The preview plays through Audio's player; its two events point at the dialog while it lives.
    TOpenWavDialog(QWidget* AOwner, TAudio* Audio, const QString& folder);
    ~TOpenWavDialog() override;

    // Modal; true on OK, and the caller takes Candidate. On cancel the candidate is freed.
    bool Execute();
    std::unique_ptr<tFileSpeechEdit> TakeCandidate() { return std::move(Candidate); }

    std::uint8_t CheckFile();
    bool NameChanged();
    void UpdatePreview();
    void PlayButtonClick();
    void SeekBarChange();
    void PreviewBufferPlayed(SampleIndex Pos);
    void PreviewPlayed();
    bool SelectNextWavFile();
    void SelectFirstWavFile();
    // OK: true when the file passes every test; otherwise the refusal box, and the dialog stays.
    bool DoCanClose();
    // The name in the name box, made absolute in the dialog's folder.
    QString CurrentFileName() const;

    TAudio* Audio = nullptr;
    QWidget* PreviewPanel = nullptr;
    QToolButton* PlayButton = nullptr;
    TTrackBar1* SeekBar = nullptr;
    QLabel *RateLabel = nullptr, *RateText = nullptr;
    QLabel *ChannelsLabel = nullptr, *ChannelsText = nullptr;
    QLabel *BitsLabel = nullptr, *BitsText = nullptr;
    QLabel *DurationLabel = nullptr, *DurationText = nullptr;
    QLabel* RecoveryText = nullptr; // the file waits for the recovery of an interrupted save
    QCheckBox* PlayAllFilesBox = nullptr;
    QCheckBox* PlayAutoBox = nullptr;
    int PlayAllFilesTag = 0; // 1 while a playback has just moved on to the next file
    bool UpdatingSeekBar = false;
    QString CandidateName;
    std::unique_ptr<tFileSpeechEdit> Candidate;

    // The header's facts of the last checked file (kept even where the loader refused it).
    TPcmWaveFormat Facts{};
    SampleIndex FactsDataSize = 0;

public slots:
    void accept() override;
    void done(int result) override;

private:
    void freeCandidate();
    void releasePlayButton();
    SampleIndex barBytePosition() const;
    QLineEdit* nameBox() const;
};

} // namespace vx
