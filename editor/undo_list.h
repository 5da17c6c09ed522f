#pragma once
// The bounded undo list of a document window: a doubly linked chain of variable-sized records of
// which only the newest is replayed. The list knows nothing of record contents; the window that
// pushes a record replays it. The owner's modification count and the main window's Undo command
// follow the list. No Qt.

#include "engine/wave_format.h" // SampleIndex

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vx {

class IDocumentWindow;
class tBSpline2Func;

class tUndoList {
public:
    struct Node {
        Node* Older = nullptr;
        Node* Newer = nullptr;
        SampleIndex Size = 0;
        std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    };

    tUndoList(IDocumentWindow* Owner, std::uint16_t Capacity);
    ~tUndoList();
    tUndoList(const tUndoList&) = delete;
    tUndoList& operator=(const tUndoList&) = delete;

    // Appends a record of Size data bytes as the newest (dropping the oldest when full); Current
    // then points at its data. False when the memory for it cannot be obtained.
    bool Add(SampleIndex Size);
    // Removes the newest record and lowers the owner's modification count; nothing when empty.
    void DeleteLast();
    void Clear();

    IDocumentWindow* Owner = nullptr;
    Node* Oldest = nullptr;
    Node* Newest = nullptr;
    std::uint16_t Count = 0;
    std::uint16_t Capacity = 0;
    std::uint8_t* Current = nullptr; // data of the newest record; null when empty
    SampleIndex CurrentSize() const { return Newest ? Newest->Size : 0; }

    // Records are plain bytes, so a record names the spline it edits by a 32-bit handle that
    // this list hands out (0 is none). The handles are forgotten when the list empties.
    std::uint32_t SplineHandle(tBSpline2Func* spline);
    tBSpline2Func* SplineFromHandle(std::uint32_t handle) const;

    // Test hook: when set and it answers true for a size, that allocation fails as out of memory.
    static std::function<bool(SampleIndex)> FailAllocation;

private:
    void refreshUndoCommand() const;

    std::vector<tBSpline2Func*> splines_;
};

} // namespace vx
