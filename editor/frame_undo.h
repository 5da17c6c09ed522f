#pragma once
// Undo records of edits of a range of analysis frames of a spectrum document (the frame editor's
// write-back, the amplitude brush), kept in the spectrum window's undo list beside the spline
// records. Layout, little-endian and packed, from the start of the record data:
//   0 Kind (u16, 5..8)   2 First (u16)   4 Last (u16)   6 one entry per frame First..Last
// An entry is the frame's flag byte without bits 4 and 8, then what the kind keeps:
//   kind 5 (frame edit):      F0 (f32, always); bit 1: harmonic envelope SplineBuffer, n residues,
//                             n phases (f32, n = HarmonicCount of that F0); bit 2: noise envelope
//   kind 6 (harmonic brush):  bit 1: harmonic envelope
//   kind 7 (noise brush):     bit 2: noise envelope
//   kind 8 (spectrogram):     bit 1: harmonic envelope; bit 2: noise envelope
// A part whose bit is clear in the saved byte is reset to the empty envelope on replay, so a frame
// that the edit gave a part it did not have comes back without it.

#include "engine/wave_format.h"

#include <cstdint>

namespace vx {

class IDocumentWindow;
class tBSpline2Func;
class tSpectrumSpeechEdit;

enum FrameUndoKind : std::uint8_t {
    fuFrameEdit = 5,
    fuHarmonicAmpl = 6,
    fuNoiseAmpl = 7,
    fuSpectrogramAmpl = 8,
};

constexpr SampleIndex kFrameUndoHeader = 6;

inline bool IsFrameUndoKind(unsigned kind) { return kind >= fuFrameEdit && kind <= fuSpectrogramAmpl; }

// Bytes of the record of frames first..last as the document is now; -1 for a kind or range that
// no record can describe.
SampleIndex FrameUndoRecordSize(const tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last);

// Writes the record (FrameUndoRecordSize bytes at `record`) and gives the frames the flags the
// edit needs: all lose bits 4 and 8; kinds 6..8 also get the parts the edit will write.
void WriteFrameUndoRecord(tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last, std::uint8_t* record);

// The flag changes of WriteFrameUndoRecord without a record.
void MarkFramesForEdit(tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last);

// Pushes the record of frames first..last on the window's undo list before an edit and raises the
// window's modification count. False when the list has no memory for it (nothing has changed) or
// the range is not one of the document's.
bool PushFrameUndo(IDocumentWindow& window, tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last);

// PushFrameUndo, and without memory the question "NoMemForUndoInfo": Cancel gives false and
// nothing has changed; OK goes on without undo: the frames are marked as the push would, the older
// records (which describe frames this edit changes) are dropped and the edit still counts.
bool PushFrameUndoOrAsk(IDocumentWindow& window, tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last);

// Restores the frames the record names; the document's output and display spectra become stale.
// False for a record that does not fit the document (nothing is read past `size`).
bool ReplayFrameUndo(tSpectrumSpeechEdit& doc, const std::uint8_t* record, SampleIndex size);

// The empty envelope: Round(2.25 * MaxFreq) intervals over the bins, every value LogAmpFloor.
void ResetEnvelopeSpline(const tSpectrumSpeechEdit& doc, tBSpline2Func& s);

} // namespace vx
