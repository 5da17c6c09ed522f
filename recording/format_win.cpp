/*
 * Builds the new-waveform dialog in code: a list of sample rates, two resolution buttons, Ok and
 * Cancel. The constructor places every widget at fixed coordinates. FormCreate then sets the
 * looked-up captions, selects the first rate and widens the boxes and the window to fit the
 * titles. The constructor then publishes the dialog in FormatWin and shows it. Ok enables the
 * owner, builds a buffer in the chosen format, opens a TSourceForm2 on it and closes. Cancel, Esc
 * and the title-bar close all go through close(), so FormClose enables the owner and hides the
 * dialog, and WA_DeleteOnClose frees it.
 */
#include "recording/format_win.h"

#include "engine/text_lookup.h"
#include "platform/mdi.h"
#include "recording/record_form.h"
#include "recording/recording_buffer.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

namespace vx {

// A QPointer, so it reads null again once the dialog has been freed.
QPointer<TFormatWin> FormatWin;

namespace {
// The rates File > Open takes: a recording must open again.
const char* const kRates[] = {"44100", "32000", "22050", "16000", "11025", "8000"};
// FormKeyDown compares against this code; keyPressEvent turns Qt::Key_Escape into it.
constexpr int kEscape = 27;
} // namespace

TFormatWin::TFormatWin(QWidget* Owner, plat::MdiArea* Area) : QDialog(nullptr), owner_(Owner), area_(Area)
{
    // No Qt parent: the owner is disabled while the dialog is up, and a child window would be
    // disabled with it.
    setObjectName(QStringLiteral("FormatWin"));
    // Once a close is accepted the dialog is deleted, which also clears FormatWin.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("New Waveform"));
    // The designed size; FormCreate may widen it to fit translated titles.
    setFixedSize(341, 250);

    GroupBox = new QGroupBox(QStringLiteral("Sample Rate:"), this);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    GroupBox->setGeometry(8, 8, 161, 234);
    ListBox = new QListWidget(GroupBox);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setGeometry(10, 22, 141, 202);
    // The rows follow kRates, so row 0, which FormCreate selects, is 44100.
    for (const char* rate : kRates)
        ListBox->addItem(QString::fromLatin1(rate));

    RadioGroup = new QGroupBox(QStringLiteral("Resolusion:"), this);
    RadioGroup->setObjectName(QStringLiteral("RadioGroup"));
    RadioGroup->setGeometry(177, 8, 156, 90);
    RadioItems = new QButtonGroup(RadioGroup);
    const char* const bits[] = {"    8", "   16"};
    // Ids 0 and 1 are what RadioItemIndex reads back; 16 bits is checked by default.
    for (int i = 0; i < 2; ++i) {
        auto* item = new QRadioButton(QString::fromLatin1(bits[i]), RadioGroup);
        item->setObjectName(QStringLiteral("RadioItem%1").arg(i));
        item->setGeometry(12, 24 + i * 28, 130, 22);
        RadioItems->addButton(item, i);
    }
    RadioItems->button(1)->setChecked(true);

    ButOk = new QPushButton(QStringLiteral("Ok"), this);
    ButOk->setObjectName(QStringLiteral("ButOk"));
    ButOk->setGeometry(177, 176, 75, 25);
    ButOk->setDefault(true);
    ButCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButCancel->setObjectName(QStringLiteral("ButCancel"));
    ButCancel->setGeometry(258, 176, 75, 25);
    connect(ButOk, &QPushButton::clicked, this, [this] { ButOkClick(); });
    connect(ButCancel, &QPushButton::clicked, this, [this] { ButCancelClick(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Runs only after every widget exists, because it retitles and moves them.
    FormCreate();
    FormatWin = this;
    show();
}

TFormatWin::~TFormatWin() = default;

void TFormatWin::FormCreate()
{
    setWindowTitle(QString::fromStdString(LngText("NewWaveform")));
    GroupBox->setTitle(QStringLiteral(" %1: ").arg(QString::fromStdString(LngText("SampleRate"))));
    RadioGroup->setTitle(QStringLiteral(" %1: ").arg(QString::fromStdString(LngText("BitsPerSample"))));
    ButOk->setText(QString::fromStdString(LngText("Ok")));
    ButCancel->setText(QString::fromStdString(LngText("Cancel")));
    ListBox->setCurrentRow(0);

    // Titles longer than the designed boxes (the Russian ones) widen the boxes and the window.
    const int rateWidth = std::max(161, GroupBox->fontMetrics().horizontalAdvance(GroupBox->title()) + 24);
    const int bitsWidth = std::max(156, RadioGroup->fontMetrics().horizontalAdvance(RadioGroup->title()) + 24);
    // The right column starts 8 pixels past the rate box: a 200-pixel title gives a box of
    // max(161, 224) = 224, so right = 240 and the window is 240 + 156 + 8 = 404 wide.
    const int right = 8 + rateWidth + 8;
    GroupBox->resize(rateWidth, GroupBox->height());
    RadioGroup->setGeometry(right, 8, bitsWidth, RadioGroup->height());
    ButOk->move(right, ButOk->y());
    // 81 is the designed gap between the two button lefts (258 - 177).
    ButCancel->move(right + 81, ButCancel->y());
    setFixedSize(right + bitsWidth + 8, 250);
}

void TFormatWin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormatWin::FormShow() { ButOk->setFocus(); }

// Any id other than 0, including -1 when no button is checked, counts as 16 bits.
int TFormatWin::RadioItemIndex() const { return RadioItems->checkedId() == 0 ? 0 : 1; }

void TFormatWin::ButOkClick()
{
    // The new window can only become the active child of an enabled main window.
    if (owner_)
        owner_->setEnabled(true);
    CreateRecordWindow();
    // The close that follows runs FormClose, which enables the owner again without harm.
    close();
}

void TFormatWin::ButCancelClick() { close(); }

void TFormatWin::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Keys are not previewed: Esc only counts where the form or a button has the focus.
        QWidget* focus = focusWidget();
        if (!focus || focus == this || focus == ButOk || focus == ButCancel)
            FormKeyDown(kEscape);
        // Esc is accepted even when it is ignored, so QDialog's own Esc handling, which would
        // close the dialog, never sees it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormatWin::FormKeyDown(int Key)
{
    if (Key == kEscape)
        ButCancelClick();
}

void TFormatWin::CreateRecordWindow()
{
    auto buffer = std::make_unique<TFileSpeechEdit2>();
    // Index 0 gives 8 bits and index 1 gives 16.
    const auto bits = static_cast<std::uint16_t>(RadioItemIndex() * 8 + 8);
    // The current row, not the selection: a list can be left with nothing selected.
    const int row = std::max(ListBox->currentRow(), 0);
    // Every entry in kRates is below 65536, so the cast keeps the value.
    const auto rate = static_cast<std::uint16_t>(ListBox->item(row)->text().toUInt());
    buffer->NewFormat(1, rate, bits);
    // The new window owns the buffer. If the area has been freed, data() passes null and the
    // window is added to no area.
    created_ = new TSourceForm2(std::move(buffer), area_.data());
}

void TFormatWin::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TFormatWin::FormClose()
{
    // A second close event finds closed_ set, so the owner is enabled and the dialog hidden only
    // once.
    if (closed_)
        return;
    closed_ = true;
    if (owner_)
        owner_->setEnabled(true);
    hide();
}

} // namespace vx
