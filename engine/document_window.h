#pragma once
// What a document needs of the window that shows it. Implemented by the editor's document windows.

#include "engine/wave_format.h"

#include <cstdint>
#include <functional>
#include <string>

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

    // ---- what a source document's sample edits need of its window ----
    // The window's undo list: a new newest record of `size` bytes (its memory, null when it
    // cannot be had), the newest record (null when the list is empty) and its size, and taking
    // the newest record away (which lowers the modification count by one).
    virtual std::uint8_t* AddUndoRecord(SampleIndex size)
    {
        (void)size;
        return nullptr;
    }
    virtual std::uint8_t* NewestUndoRecord() const { return nullptr; }
    virtual SampleIndex NewestUndoRecordSize() const { return 0; }
    virtual void DeleteLastUndoRecord() {}
    // The window's Save: saves the document; a save that did not complete leaves the count above 0.
    virtual void Save() {}
    // The view shows the whole data again, x and y.
    virtual void ZoomAllXY() {}
    // Moves every stored position of the window's bookmarks through `shift`.
    virtual void ShiftBookmarks(const std::function<SampleIndex(SampleIndex)>& shift) { (void)shift; }
    // An error box with OK, and a warning with OK and Cancel (true for OK). A window that cannot
    // ask answers Cancel.
    virtual void ShowErrorBox(const std::string& text) { (void)text; }
    virtual bool AskOkCancel(const std::string& text)
    {
        (void)text;
        return false;
    }
};

} // namespace vx
