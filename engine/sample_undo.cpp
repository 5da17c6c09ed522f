/*
 * Undoes the newest sample edit of a document's window from its stored record.
 * NewestSampleUndoUsable checks the record's size and range, SampleUndoLocked checks the range
 * against locking views, and ReplayNewestSampleUndo runs both before replacing the range with the
 * stored samples.
 */
#include "engine/sample_undo.h"

#include "engine/document_window.h"
#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/text_lookup.h"

namespace vx {

namespace {

// Sets the document's selection for a walk and puts it back afterwards.
struct SelectionGuard {
    tFileSpeechEdit& doc;
    SampleIndex start, length;
    explicit SelectionGuard(tFileSpeechEdit& d) : doc(d), start(d.SelStart), length(d.SelLength) {}
    ~SelectionGuard()
    {
        doc.SelStart = start;
        doc.SelLength = length;
    }
};

} // namespace

bool NewestSampleUndoUsable(const tFileSpeechEdit& doc)
{
    const IDocumentWindow* window = doc.Owner;
    if (window == nullptr || doc.Format == nullptr || window->NewestUndoRecord() == nullptr)
        return false;
    const SampleUndoRecord head = ReadSampleUndoHead(window->NewestUndoRecord());
    const SampleIndex align = doc.blockAlign();
    // The record must hold exactly its head plus OldLength frames, and the range the edit made
    // must fit inside the data. For example, OldLength 100 at block align 4 needs 12 + 400 = 412
    // bytes.
    return window->NewestUndoRecordSize() == kSampleUndoHeadBytes + SampleIndex(head.OldLength) * align &&
           SampleIndex(head.SelStart) + SampleIndex(head.NewLength) <= doc.FrameCount;
}

bool SampleUndoLocked(tFileSpeechEdit& doc)
{
    if (!NewestSampleUndoUsable(doc))
        return false;
    const SampleUndoRecord head = ReadSampleUndoHead(doc.Owner->NewestUndoRecord());
    // The guard's destructor restores the selection on each return, so this check leaves the
    // selection as it found it.
    SelectionGuard guard(doc);
    doc.SelStart = head.SelStart;
    doc.SelLength = head.NewLength;
    TWindowIndexSet visited;
    // A fresh visited set starts the search; finding any locking view means the range is locked.
    return doc.NextLockingView(visited) != kNoWindow;
}

bool ReplayNewestSampleUndo(tFileSpeechEdit& doc)
{
    IDocumentWindow* window = doc.Owner;
    if (!NewestSampleUndoUsable(doc))
        return false;
    if (SampleUndoLocked(doc)) {
        window->ShowErrorBox(LngText("SelectionLocked"));
        return false;
    }
    std::uint8_t* record = window->NewestUndoRecord();
    const SampleUndoRecord head = ReadSampleUndoHead(record);
    const SampleIndex oldStart = doc.SelStart;
    const SampleIndex oldLength = doc.SelLength;
    doc.SelStart = head.SelStart;
    doc.SetSelLength(head.NewLength);
    try {
        if (doc.ReplaceSelection(SampleUndoSamples(record), head.OldLength))
            return true;
    } catch (const EWaveErr& e) {
        window->ShowErrorBox(e.what());
    } catch (const plat::SystemError& e) {
        window->ShowErrorBox(e.what());
    }
    // Not undone: the data is as it was, and so is the selection.
    doc.SelStart = oldStart;
    doc.SetSelLength(oldLength);
    return false;
}

} // namespace vx
