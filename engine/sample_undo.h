#pragma once
// The undo record of a sample edit of a source document, as it lies in the source window's undo
// list: a 12-byte head, then the sample bytes that the edit replaced. Undoing is replacing the
// range [SelStart, SelStart + NewLength) with those samples, OldLength frames.

#include "engine/wave_format.h"

#include <cstdint>
#include <cstring>

namespace vx {

class tFileSpeechEdit;

#pragma pack(push, 1)
struct SampleUndoRecord {
    std::uint32_t SelStart = 0; // first frame of the replaced range
    std::uint32_t OldLength = 0; // frames that were replaced
    std::uint32_t NewLength = 0; // frames that took their place
    // followed by OldLength * BlockAlign sample bytes
};
#pragma pack(pop)
static_assert(sizeof(SampleUndoRecord) == 12);

constexpr SampleIndex kSampleUndoHeadBytes = sizeof(SampleUndoRecord);

// Records live in untyped list memory: read and written by copy.
inline SampleUndoRecord ReadSampleUndoHead(const std::uint8_t* record)
{
    SampleUndoRecord head;
    std::memcpy(&head, record, sizeof head);
    return head;
}
inline void WriteSampleUndoHead(std::uint8_t* record, const SampleUndoRecord& head)
{
    std::memcpy(record, &head, sizeof head);
}
inline std::uint8_t* SampleUndoSamples(std::uint8_t* record) { return record + kSampleUndoHeadBytes; }

// Whether the newest record of the document's window is a sample record that fits the document:
// its samples fill the record and its range lies inside the data.
bool NewestSampleUndoUsable(const tFileSpeechEdit& doc);

// Whether the range that undoing the newest record would replace meets a range locked by a
// derived window (the same rule as for an edit of that range).
bool SampleUndoLocked(tFileSpeechEdit& doc);

// Undo of the newest sample record of the document's window: selects the range the edit made,
// refuses it with the error box "SelectionLocked" when a derived window locks part of it (the
// selection then stays as it was), and otherwise replaces it with the record's samples; the edit
// pushes nothing and removes the record, lowering the modification count. Refusals of the edit
// ("InvalidFileSize", file errors) are shown in an error box. True when the edit was undone.
bool ReplayNewestSampleUndo(tFileSpeechEdit& doc);

} // namespace vx
