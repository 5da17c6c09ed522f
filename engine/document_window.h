#pragma once
// What a document needs of the window that shows it. Implemented by the editor's document windows.

namespace vx {

class IDocumentWindow {
public:
    virtual ~IDocumentWindow() = default;

    // Recorded edits not yet saved: up by one per edit, down by one per undo, 0 after a save.
    virtual int ModifiedCount() const = 0;
    virtual void SetModifiedCount(int count) = 0;
    virtual void UpdateStatusBar() = 0;
    // Redraws the window's graph from the document's data.
    virtual void RedrawGraph() = 0;
};

} // namespace vx
