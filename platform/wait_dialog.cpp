#include "platform/wait_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace plat {

// ---- the dialog --------------------------------------------------------------------------------

namespace {

constexpr int kF10 = Qt::Key_F10;
const QColor kMoneyGreen(192, 220, 192);

QFont formFont(bool bold)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(16);
    f.setBold(bold);
    return f;
}

} // namespace

// The wait indicator: frameless, on top, modal; the worker ends it with a posted F10, the user
// only with Cancel when that is offered. Escape and the system close key do nothing.
class TWaitIndicatorForm : public QDialog {
    Q_OBJECT
public:
    TWaitIndicatorForm(QWidget* owner, const WaitWindowSpec& spec)
        : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), progress_(spec.progress)
    {
        setObjectName(QStringLiteral("TWaitIndicatorForm"));
        setModal(true);
        setFixedSize(274, 106);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kMoneyGreen);
        setPalette(pal);
        setAutoFillBackground(true);

        Label1 = new QLabel(QString::fromStdString(spec.caption), this);
        Label1->setObjectName(QStringLiteral("Label1"));
        Label1->setFont(formFont(false));
        Label1->setAlignment(Qt::AlignCenter);
        Label1->adjustSize();
        Label1->move((width() - Label1->width()) / 2, 10);

        Gauge1 = new QProgressBar(this);
        Gauge1->setObjectName(QStringLiteral("Gauge1"));
        Gauge1->setGeometry(27, 36, 217, 26);
        // A range of 0 to 0 would make the gauge a busy animation; nothing to count is an empty gauge.
        empty_ = spec.maxValue <= 0;
        Gauge1->setRange(0, empty_ ? 1 : spec.maxValue);
        Gauge1->setValue(0);
        QPalette gp = Gauge1->palette();
        gp.setColor(QPalette::Highlight, Qt::blue);
        Gauge1->setPalette(gp);

        Label2 = new QLabel(QStringLiteral("TURN ON SPEAKERS!"), this);
        Label2->setObjectName(QStringLiteral("Label2"));
        Label2->setFont(formFont(true));
        Label2->setAlignment(Qt::AlignCenter);
        Label2->adjustSize();
        Label2->move((width() - Label2->width()) / 2, 74);

        Button1 = new QPushButton(this);
        Button1->setObjectName(QStringLiteral("Button1"));
        Button1->setGeometry(186, 10, 75, 21);
        Button1->setFocusPolicy(Qt::NoFocus);
        Button1->setVisible(!spec.cancelText.empty());
        Button1->setText(QString::fromStdString(spec.cancelText));
        connect(Button1, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

        Timer1 = new QTimer(this);
        Timer1->setObjectName(QStringLiteral("Timer1"));
        Timer1->setInterval(1000);
        connect(Timer1, &QTimer::timeout, this, &TWaitIndicatorForm::Timer1Timer);
        Timer1->start();
    }

    // Key preview: every key reaches the form first.
    void FormKeyDown(QKeyEvent* event)
    {
        if (progress_ && progress_() < 0)
            done(QDialog::Accepted); // the posted F10, or any key once the work has ended
        event->accept(); // nothing else, Escape and Alt+F4 included, gets through
    }

    void Timer1Timer()
    {
        if (!progress_ || empty_)
            return;
        const std::int32_t value = progress_();
        if (value >= 0)
            Gauge1->setValue(std::min(value, Gauge1->maximum()));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { FormKeyDown(event); }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void reject() override {} // QDialog's Escape and close paths
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    std::function<std::int32_t()> progress_;
    QLabel* Label1 = nullptr;
    QProgressBar* Gauge1 = nullptr;
    bool empty_ = false;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
};

namespace {

class DialogWaitWindow : public WaitWindow {
public:
    DialogWaitWindow(QWidget* owner, const WaitWindowSpec& spec)
        : form_(new TWaitIndicatorForm(owner, spec)), target_(form_.data())
    {
    }
    ~DialogWaitWindow() override { delete form_.data(); } // pending queued calls die with it

    bool exec() override { return form_ && form_->exec() == QDialog::Accepted; }
    // Called from workers: only a queued call crosses over; the F10 is built and sent on the
    // form's own thread (a key event made on a worker would create Qt objects there).
    void postEnd() override
    {
        TWaitIndicatorForm* form = target_;
        QMetaObject::invokeMethod(
            form,
            [form] {
                QKeyEvent key(QEvent::KeyPress, kF10, Qt::NoModifier);
                QCoreApplication::sendEvent(form, &key);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<TWaitIndicatorForm> form_; // user-interface thread only
    TWaitIndicatorForm* const target_; // alive while the window is (the launcher's lock keeps it)
};

class DialogFactory : public WaitWindowFactory {
public:
    explicit DialogFactory(QWidget* owner) : owner_(owner) {}
    std::unique_ptr<WaitWindow> create(const WaitWindowSpec& spec) override
    {
        return std::make_unique<DialogWaitWindow>(owner_.data(), spec);
    }

private:
    QPointer<QWidget> owner_;
};

} // namespace

std::shared_ptr<WaitWindowFactory> waitDialogs(QWidget* owner) { return std::make_shared<DialogFactory>(owner); }

} // namespace plat

#include "wait_dialog.moc"
