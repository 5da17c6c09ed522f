/*
 * Puts the system clipboard behind the wave clipboard backend as the program loads, and reports
 * clipboard changes. SystemClipboard writes and reads the wave image under kWaveMimeType through
 * QClipboard. ClipboardWatch ties a handler to QClipboard::dataChanged for as long as the watch
 * lives.
 */
#include "platform/clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QString>

namespace plat {

namespace {

QClipboard* systemClipboard()
{
    // Null when the application object is missing or is not a QGuiApplication; every caller then
    // reports failure or absence.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

class SystemClipboard : public ClipboardBackend {
public:
    bool setWaveImage(const std::uint8_t* image, std::int64_t size) override;
    bool hasWaveImage() override;
    std::optional<std::vector<std::uint8_t>> waveImage(std::int64_t maxBytes) override;
};

SystemClipboard systemWaveClipboard;
// Installed as the program loads: this object is linked wherever vx_platform is (the link
// option in platform/CMakeLists.txt names vx_platform_system_clipboard).
[[maybe_unused]] const bool systemClipboardInstalled = (setClipboardBackend(&systemWaveClipboard), true);

bool SystemClipboard::setWaveImage(const std::uint8_t* image, std::int64_t size)
{
    QClipboard* clipboard = systemClipboard();
    // The size must fit QByteArray's int range. A null image is accepted only with size 0, which
    // stores an empty entry.
    if (clipboard == nullptr || size < 0 || size > std::int64_t(INT32_MAX) || (size > 0 && image == nullptr))
        return false;
    // What other programs put there in other formats stays.
    auto* data = new QMimeData;
    // setMimeData replaces the whole contents, so a fresh QMimeData receives every other format
    // copied from the old one. The old wave entry is skipped because it is written anew. The
    // clipboard takes ownership of data.
    if (const QMimeData* old = clipboard->mimeData()) {
        for (const QString& format : old->formats())
            if (format != QLatin1String(kWaveMimeType))
                data->setData(format, old->data(format));
    }
    data->setData(QLatin1String(kWaveMimeType), QByteArray(reinterpret_cast<const char*>(image), qsizetype(size)));
    clipboard->setMimeData(data);
    return true;
}

bool SystemClipboard::hasWaveImage()
{
    QClipboard* clipboard = systemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data != nullptr && data->hasFormat(QLatin1String(kWaveMimeType));
}

std::optional<std::vector<std::uint8_t>> SystemClipboard::waveImage(std::int64_t maxBytes)
{
    QClipboard* clipboard = systemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (data == nullptr || !data->hasFormat(QLatin1String(kWaveMimeType)))
        return std::nullopt;
    const QByteArray bytes = data->data(QLatin1String(kWaveMimeType));
    // Too large reads the same as absent; for example, maxBytes 0 accepts only an empty image.
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
}

} // namespace

// Does nothing. Its unmangled name is what the link option refers to, which brings this object,
// and so the installation above, into the program.
extern "C" void vx_platform_system_clipboard() {}

struct ClipboardWatch::Impl {
    QMetaObject::Connection connection;
};

ClipboardWatch::ClipboardWatch(std::function<void()> changed) : impl_(std::make_unique<Impl>())
{
    // Without a QGuiApplication no connection is made, the handler is not called, and the
    // destructor's disconnect finds nothing to undo.
    if (QClipboard* clipboard = systemClipboard())
        impl_->connection =
            QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [handler = std::move(changed)] {
                if (handler)
                    handler();
            });
}

ClipboardWatch::~ClipboardWatch() { QObject::disconnect(impl_->connection); }

} // namespace plat
