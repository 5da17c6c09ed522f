/*
 * Keeps a document's undo records as nodes whose data bytes are allocated directly behind the node
 * header, linked from oldest to newest. Add drops the oldest node when Count has reached Capacity,
 * then allocates the new one. DeleteLast unlinks the newest node and lowers the owner's
 * modification count. After each change, Current points at the newest record's data, and the Undo
 * command is refreshed when the owner is the active window. A table of spline pointers gives
 * records 1-based handles and is emptied once no record is left.
 */
#include "editor/undo_list.h"

#include "engine/document_window.h"
#include "engine/main_window_link.h"

#include <algorithm>
#include <new>

namespace vx {

std::function<bool(SampleIndex)> tUndoList::FailAllocation;

tUndoList::tUndoList(IDocumentWindow* AOwner, std::uint16_t ACapacity) : Owner(AOwner), Capacity(ACapacity) {}

tUndoList::~tUndoList() { Clear(); }

bool tUndoList::Add(SampleIndex Size)
{
    // The Count > 0 test means that with Capacity 0 the first record is still kept, and each later
    // Add drops the one before it.
    if (Count > 0 && Count >= Capacity) {
        // Full: the oldest record is forgotten; the modification count stays as it is.
        Node* old = Oldest;
        Oldest = old->Newer;
        if (Oldest)
            Oldest->Older = nullptr;
        else
            Newest = nullptr;
        --Count;
        ::operator delete(old);
        Current = Newest ? Newest->data() : nullptr;
    }

    void* memory = nullptr;
    // A negative size or a refusal from the hook leaves memory null. The oldest node may already
    // have been dropped above, and it stays dropped.
    if (Size >= 0 && !(FailAllocation && FailAllocation(Size)))
        memory = ::operator new(sizeof(Node) + static_cast<std::size_t>(Size), std::nothrow);
    if (!memory) {
        refreshUndoCommand();
        return false;
    }
    // The node is built in raw memory with placement new and released with operator delete, with
    // no destructor call; this works because Node holds only plain fields.
    Node* node = new (memory) Node;
    node->Size = Size;
    node->Older = Newest;
    if (Newest)
        Newest->Newer = node;
    else
        Oldest = node;
    Newest = node;
    ++Count;
    Current = node->data();
    refreshUndoCommand();
    return true;
}

void tUndoList::DeleteLast()
{
    if (Count == 0 || !Newest)
        return;
    --Count;
    // The owner's count is lowered only when it is above zero, so it never wraps below 0.
    if (Owner && Owner->ModifiedCount() != 0)
        Owner->SetModifiedCount(Owner->ModifiedCount() - 1);
    Node* removed = Newest;
    Newest = removed->Older;
    if (Newest)
        Newest->Newer = nullptr;
    else
        Oldest = nullptr;
    ::operator delete(removed);
    Current = Newest ? Newest->data() : nullptr;
    if (Count == 0)
        splines_.clear(); // no record names a spline any more
    refreshUndoCommand();
}

void tUndoList::Clear()
{
    while (Count > 0)
        DeleteLast();
}

std::uint32_t tUndoList::SplineHandle(tBSpline2Func* spline)
{
    if (!spline)
        return 0;
    const auto it = std::find(splines_.begin(), splines_.end(), spline);
    if (it != splines_.end())
        return static_cast<std::uint32_t>(it - splines_.begin()) + 1;
    splines_.push_back(spline);
    return static_cast<std::uint32_t>(splines_.size());
}

tBSpline2Func* tUndoList::SplineFromHandle(std::uint32_t handle) const
{
    return handle >= 1 && handle <= splines_.size() ? splines_[handle - 1] : nullptr;
}

void tUndoList::refreshUndoCommand() const
{
    IMainWindow& main = MainWindow();
    if (Owner && main.ActiveChild() == Owner)
        main.SetCommandEnabled("ActEditUndo", Count != 0);
}

} // namespace vx
