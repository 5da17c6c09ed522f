#pragma once
// What a document needs of the window that shows it. Implemented by the editor's document windows.

#include "engine/wave_format.h"

namespace vx {

class tSpeechBlock;

class IDocumentWindow {
public:
    virtual ~IDocumentWindow() = default;

    // Recorded edits not yet saved: up by one per edit, down by one per undo, 0 after a save.
    virtual int ModifiedCount() const = 0;
    virtual void SetModifiedCount(int count) = 0;
    virtual void UpdateStatusBar() = 0;
    // Redraws the window's graph from the document's data.
    virtual void RedrawGraph() = 0;

    // The document shown (not always owned) and the window that owns this one (null for a
    // top-level window); the locking walks go through these.
    virtual tSpeechBlock* ShownDocument() const = 0;
    virtual IDocumentWindow* OwnerWindow() const = 0;
    // The range of the owner's document that this window locks; Start = 0xFFFFFFFF for none.
    virtual void GetLinkedRange(SampleIndex& start, SampleIndex& length) = 0;
};

} // namespace vx
