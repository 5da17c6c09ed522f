#pragma once
// A source window as a document sees it: an undo list of plain byte records, bookmark positions,
// scripted answers to its questions, and the boxes it was asked to show.

#include "engine/document_window.h"
#include "engine/speech_block.h"
#include "engine/tests/document_window_fake.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

class SourceWindowFake : public DocumentWindowFake {
public:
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

    bool failUndo = false;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> records;
    std::vector<vx::SampleIndex> bookmarks;
    std::deque<bool> answers;
    std::vector<std::string> asked;
    std::vector<std::string> errors;
    int saves = 0;
    int zooms = 0;
};

// A spectrum window as the source document's locking walk sees it.
using SpectrumWindowFake = DocumentWindowFake;

} // namespace vxtest
