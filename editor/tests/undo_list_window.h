#pragma once
// A document window with a real undo list of 100 records, for tests of what edits record.

#include "editor/undo_list.h"
#include "engine/tests/document_window_fake.h"

namespace vxtest {

class UndoListWindow : public DocumentWindowFake {
public:
    UndoListWindow() : list(this, 100) {}
    std::uint8_t* AddUndoRecord(vx::SampleIndex size) override { return list.Add(size) ? list.Current : nullptr; }
    std::uint8_t* NewestUndoRecord() const override { return list.Current; }
    vx::SampleIndex NewestUndoRecordSize() const override { return list.CurrentSize(); }
    void DeleteLastUndoRecord() override { list.DeleteLast(); }
    vx::tUndoList list;
};

} // namespace vxtest
