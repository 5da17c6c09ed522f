/*
 * Carries wave images between documents and the platform clipboard. Reads fetch a size-bounded
 * byte image, and ParseClipboardWave checks its header, format and data bounds before keeping it;
 * paste and the paste state read and parse the clipboard again on every call. Copy sizes a buffer
 * for the selection and lets the document fill it before the clipboard is set.
 */
#include "engine/source_clipboard.h"

#include "engine/file_speech_edit.h"
#include "platform/wave_clipboard.h"

#include <new>

namespace vx {

namespace {
// The largest image taken from the clipboard: a wave file's sizes are 32-bit fields.
constexpr std::int64_t kMaxClipboardImage = 0xFFFFFFFF;
} // namespace

std::optional<ClipboardWave> ParseClipboardWave(std::vector<std::uint8_t> image)
{
    const TPcmWaveFormat* format = nullptr;
    const std::uint8_t* data = nullptr;
    SampleIndex dataSize = 0;
    if (!ParseWaveHeader(image.data(), SampleIndex(image.size()), format, dataSize, data))
        return std::nullopt;
    const TPcmWaveFormat f = *format;
    const bool pcm = SupportedPcmFormat(f);
    const SampleIndex offset = data - image.data();
    // Rejects a data block that starts outside the image or runs past its end, so Data() and
    // DataSize stay inside Image.
    if (!pcm || offset < 0 || dataSize < 0 || offset + dataSize > SampleIndex(image.size()))
        return std::nullopt;
    ClipboardWave wave;
    wave.Format = f;
    wave.DataOffset = offset;
    // Only whole blocks are kept: 7 bytes at block align 2 become 6.
    wave.DataSize = dataSize / f.BlockAlign * f.BlockAlign;
    wave.Image = std::move(image);
    return wave;
}

std::optional<ClipboardWave> ReadClipboardWave()
{
    std::optional<std::vector<std::uint8_t>> image = plat::Clipboard::waveImage(kMaxClipboardImage);
    if (!image)
        return std::nullopt;
    return ParseClipboardWave(std::move(*image));
}

bool CopySelectionToClipboard(tFileSpeechEdit& doc)
{
    if (doc.Format == nullptr)
        return false;
    std::vector<std::uint8_t> image;
    try {
        // An allocation that the system or the vector cannot make returns false before the
        // clipboard is touched.
        image.resize(std::size_t(44 + doc.SelLength * doc.blockAlign()));
    } catch (const std::bad_alloc&) {
        return false; // no memory: nothing is copied
    } catch (const std::length_error&) {
        return false;
    }
    // A cancelled copy leaves the clipboard as it was.
    if (!doc.WriteWaveImage(image.data()))
        return false;
    return plat::Clipboard::setWaveImage(image.data(), std::int64_t(image.size()));
}

bool PasteFromClipboard(tFileSpeechEdit& doc)
{
    const std::optional<ClipboardWave> wave = ReadClipboardWave();
    if (!wave || doc.Format == nullptr || !SameFormat(wave->Format, *doc.Format))
        return false;
    return doc.EditSelection(wave->Data(), wave->DataSize / doc.blockAlign());
}

std::optional<bool> PasteEnabledFor(const tSpeechBlock& doc)
{
    // The presence test comes first; parsing happens only when wave data is there.
    if (!plat::Clipboard::hasWaveImage())
        return false;
    const std::optional<ClipboardWave> wave = ReadClipboardWave();
    if (!wave)
        return std::nullopt;
    return doc.Format != nullptr && SameFormat(wave->Format, *doc.Format);
}

} // namespace vx
