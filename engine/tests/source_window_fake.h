#pragma once
// A source window as a document sees it: an undo list of plain byte records, bookmark positions,
// scripted answers to its questions, and the boxes it was asked to show.

#include "engine/document_window.h"
#include "engine/speech_block.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

class SourceWindowFake : public vx::IDocumentWindow {
public:
    int ModifiedCount() const override { return modified; }
    void SetModifiedCount(int count) override { modified = count; }
    void UpdateStatusBar() override { ++statusUpdates; }
    void RedrawGraph() override { ++redraws; }
    vx::tSpeechBlock* ShownDocument() const override { return shown; }
    vx::IDocumentWindow* OwnerWindow() const override { return nullptr; }
    void GetLinkedRange(vx::SampleIndex& start, vx::SampleIndex& length) override
    {
        start = 0xFFFFFFFF;
        length = 0;
    }

    std::uint8_t* AddUndoRecord(vx::SampleIndex size) override
    {
        if (failUndo)
            return nullptr;
        if (records.size() >= 100)
            records.erase(records.begin()); // the oldest goes, the count stays
        records.push_back(std::make_unique<std::vector<std::uint8_t>>(std::size_t(size)));
        return records.back()->data();
    }
    std::uint8_t* NewestUndoRecord() const override { return records.empty() ? nullptr : records.back()->data(); }
    vx::SampleIndex NewestUndoRecordSize() const override
    {
        return records.empty() ? 0 : vx::SampleIndex(records.back()->size());
    }
    void DeleteLastUndoRecord() override
    {
        if (records.empty())
            return;
        records.pop_back();
        if (modified > 0)
            --modified;
    }
    void Save() override
    {
        ++saves;
        if (shown != nullptr)
            shown->Save();
        if (modified == 0)
            records.clear();
    }
    void ZoomAllXY() override { ++zooms; }
    void ShiftBookmarks(const std::function<vx::SampleIndex(vx::SampleIndex)>& shift) override
    {
        for (vx::SampleIndex& p : bookmarks)
            p = shift(p);
    }
    void ShowErrorBox(const std::string& text) override { errors.push_back(text); }
    bool AskOkCancel(const std::string& text) override
    {
        asked.push_back(text);
        if (answers.empty())
            return false;
        const bool ok = answers.front();
        answers.pop_front();
        return ok;
    }

    vx::tSpeechBlock* shown = nullptr;
    int modified = 0;
    bool failUndo = false;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> records;
    std::vector<vx::SampleIndex> bookmarks;
    std::deque<bool> answers;
    std::vector<std::string> asked;
    std::vector<std::string> errors;
    int statusUpdates = 0;
    int redraws = 0;
    int saves = 0;
    int zooms = 0;
};

// A spectrum window as the source document's locking walk sees it.
class SpectrumWindowFake : public vx::IDocumentWindow {
public:
    int ModifiedCount() const override { return modified; }
    void SetModifiedCount(int count) override { modified = count; }
    void UpdateStatusBar() override {}
    void RedrawGraph() override {}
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
};

} // namespace vxtest
