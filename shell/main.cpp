// Start-up for now: a plain window that opens the wave file named on the command line, plays it
// once and says what it is doing. The main window takes its place later.

#include "audio/player.h"
#include "engine/speech_block.h"
#include "engine/wave_format.h"
#include "platform/message_window.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A wave file read whole into memory, exposed as a speech document.
class WaveFileBlock : public vx::tSpeechBlock {
public:
    // False when the file cannot be read or is no wave file.
    bool load(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        image_ = file.readAll();
        auto* bytes = reinterpret_cast<std::uint8_t*>(image_.data());
        vx::SampleIndex dataSize = 0;
        if (!vx::ParseWaveHeader(bytes, image_.size(), Format, dataSize, Data))
            return false;
        SetDataSize(dataSize);
        SetPlayRange(0, FrameCount);
        return true;
    }

    void SetSelLength(vx::SampleIndex value) override { SelLength = value; }
    void Save() override {}
    std::uint8_t NextLockingView(vx::TWindowIndexSet&) override { return vx::kNoWindow; }

private:
    QByteArray image_;
};

QString describe(const QString& name, const vx::TPcmWaveFormat& f, vx::SampleIndex frames)
{
    const double seconds = f.SamplesPerSec > 0 ? double(frames) / f.SamplesPerSec : 0.0;
    return QStringLiteral("%1: %2 Hz, %3 bit, %4 s")
        .arg(name)
        .arg(f.SamplesPerSec)
        .arg(f.BitsPerSample)
        .arg(QString::number(seconds, 'f', 2));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexaphone 3D"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Vexaphone 3D"));
    auto* label = new QLabel(&window);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    window.resize(520, 120);

    vx::TAudio audio;
    vx::SetProgramPlayer(audio.Player());
    plat::setExceptionReporter([label](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            label->setText(QString::fromStdString(e.what()));
        }
    });

    WaveFileBlock block;
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        label->setText(QStringLiteral("Name a wave file on the command line to play it."));
    } else if (const QString name = QFileInfo(args[1]).fileName(); !block.load(args[1])) {
        label->setText(QStringLiteral("%1: not a readable wave file").arg(name));
    } else {
        const QString about = describe(name, *block.Format, block.FrameCount);
        audio.OnPlayed = [label, about](QObject*) { label->setText(about + QStringLiteral(" - played")); };
        try {
            audio.Player()->SetWaveFormat(block.Format, 0.01f, 1.0f);
            label->setText(about + QStringLiteral(" - playing"));
            block.Play(false);
        } catch (const std::exception& e) {
            label->setText(about + QStringLiteral(" - ") + QString::fromStdString(e.what()));
        }
    }

    window.show();
    const int code = QApplication::exec();
    audio.Player()->Stop(); // the document goes before the player
    vx::SetProgramPlayer(nullptr);
    return code;
}
