#pragma once
// The part of a document window every fake shares: the modified count, the shown document, its
// owner, and counts of the status-bar updates and redraws the document asked for.

#include "engine/document_window.h"

namespace vxtest {

class DocumentWindowFake : public vx::IDocumentWindow {
public:
    int ModifiedCount() const override { return modified; }
    void SetModifiedCount(int count) override { modified = count; }
    void UpdateStatusBar() override { ++statusUpdates; }
    void RedrawGraph() override { ++redraws; }
    vx::tSpeechBlock* ShownDocument() const override { return shown; }
    vx::IDocumentWindow* OwnerWindow() const override { return owner; }
    void GetLinkedRange(vx::SampleIndex& start, vx::SampleIndex& length) override
    {
        start = 0xFFFFFFFF;
        length = 0;
    }

    vx::tSpeechBlock* shown = nullptr;
    vx::IDocumentWindow* owner = nullptr;
    int modified = 0;
    int statusUpdates = 0;
    int redraws = 0;
};

} // namespace vxtest
