#pragma once
// Wave data between a source document and the clipboard: the Copy command's image, the Paste
// command's samples and the clipboard watch's Paste state. Clipboard images come from other
// programs and are parsed and bounded like files.

#include "engine/wave_format.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vx {

class tFileSpeechEdit;
class tSpeechBlock;

// A wave image taken from the clipboard, parsed within its own bytes.
struct ClipboardWave {
    std::vector<std::uint8_t> Image;
    TPcmWaveFormat Format;
    SampleIndex DataOffset = 0; // first sample byte within Image
    SampleIndex DataSize = 0; // whole blocks inside Image only
    const std::uint8_t* Data() const { return Image.data() + DataOffset; }
};

// Parses an image; nothing when it is no well-formed mono PCM image (8 or 16 bits).
std::optional<ClipboardWave> ParseClipboardWave(std::vector<std::uint8_t> image);
// The clipboard's wave image, parsed; nothing when there is none or it does not parse.
std::optional<ClipboardWave> ReadClipboardWave();

// Copy: the selection's image onto the clipboard. False, and the clipboard untouched, when the
// copy was cancelled or memory or the clipboard could not be had.
bool CopySelectionToClipboard(tFileSpeechEdit& doc);
// Paste: the clipboard's samples replace the selection (EditSelection) when the image parses
// and has the document's format; false when nothing was pasted.
bool PasteFromClipboard(tFileSpeechEdit& doc);
// Paste's state for the document after a clipboard change: false without wave data, else
// whether the image has the document's format; nothing (keep the state) when it does not parse.
std::optional<bool> PasteEnabledFor(const tSpeechBlock& doc);

} // namespace vx
