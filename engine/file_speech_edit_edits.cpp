// The sample edits of a source document: every change of its samples goes through
// ReplaceSelection, which keeps the undo record, grows the mapping when needed, moves the tail
// on the data mover, rescans the envelope and shifts bookmarks, spectrum segments and the
// selection. Also the writer of wave images and of new files.

#include "engine/document_window.h"
#include "engine/errors.h"
#include "engine/file_speech_edit.h"
#include "engine/main_window_link.h"
#include "engine/player_link.h"
#include "engine/sample_undo.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/text_lookup.h"
#include "platform/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace vx {

// ---- selection and locking ---------------------------------------------------------------------

void tFileSpeechEdit::SetSelLength(SampleIndex value)
{
    IMainWindow& main = MainWindow();
    IDocumentWindow* active = main.ActiveChild();
    if (active != nullptr && active->ShownDocument() == this) {
        const bool enabled = main.CommandEnabled("ActFileSaveSel");
        if ((value == 0 && enabled) || (value > 0 && !enabled)) {
            for (const char* name : {"ActFileSaveSel", "ActEditCut", "ActEditCopy", "ActEditDelete"})
                main.SetCommandEnabled(name, value > 0);
        }
    }
    SelLength = value;
    if (Owner != nullptr)
        Owner->UpdateStatusBar();
}

std::uint8_t tFileSpeechEdit::NextLockingView(TWindowIndexSet& visited)
{
    return NextLockingChild(visited, [this](IDocumentWindow& child, SampleIndex& start) {
        if (Owner == nullptr || child.OwnerWindow() != Owner)
            return false;
        const auto* s = dynamic_cast<const tSpectrumSpeechEdit*>(child.ShownDocument());
        if (s == nullptr)
            return false;
        start = s->SegStart;
        // A range that ends at the selection's start does not lock it; one that starts at its end does.
        return start + s->SegLength > SelStart && start <= SelStart + SelLength;
    });
}

// ---- edits -------------------------------------------------------------------------------------

bool tFileSpeechEdit::EditSelection(const std::uint8_t* source, SampleIndex newFrames)
{
    TWindowIndexSet visited;
    if (NextLockingView(visited) != kNoWindow) {
        if (Owner != nullptr)
            Owner->ShowErrorBox(LngText("SelectionLocked"));
        return false;
    }
    if (Owner == nullptr)
        return ReplaceSelection(source, newFrames);
    try {
        return ReplaceSelection(source, newFrames);
    } catch (const EWaveErr& e) {
        Owner->ShowErrorBox(e.what());
    } catch (const plat::SystemError& e) {
        Owner->ShowErrorBox(e.what());
    }
    return false;
}

SampleIndex tFileSpeechEdit::ShiftBookmarkPosition(SampleIndex p, SampleIndex selStart, SampleIndex selLength,
                                                   SampleIndex deltaFrames)
{
    if (p <= selStart)
        return p;
    if (p >= selStart + selLength)
        return p + deltaFrames;
    const double quotient = double(p - selStart) / double(selLength);
    return selStart + SampleIndex(std::nearbyint(double(selLength + deltaFrames) * quotient));
}

void tFileSpeechEdit::ShiftEnvelopeTail(SampleIndex s, SampleIndex oldBytes, SampleIndex newBytes)
{
    const SampleIndex b = EnvelopeBlock;
    const SampleIndex from = (s + oldBytes) / b;
    const SampleIndex to = (s + newBytes) / b;
    const SampleIndex table = Envelope.size();
    SampleIndex count = DataSize / b - from;
    count = std::min({count, table - from, table - to});
    if (count > 0 && from != to) {
        if (to < from) {
            for (SampleIndex i = 0; i < count; ++i)
                Envelope.set(to + i, Envelope.get(from + i));
        } else {
            for (SampleIndex i = count; i-- > 0;)
                Envelope.set(to + i, Envelope.get(from + i));
        }
    }
    MoveSource[1] = Data + s + oldBytes;
    MoveDest[1] = Data + s + newBytes;
    MoveCount[1] = DataSize - s - oldBytes;
}

bool tFileSpeechEdit::ReplaceSelection(const std::uint8_t* source, SampleIndex newFrames)
{
    CheckReadable();
    if (Data == nullptr || Format == nullptr)
        return false;
    if (newFrames < 0 || (newFrames > 0 && source == nullptr))
        throw std::invalid_argument("ReplaceSelection: no source samples");
    if (SelStart < 0 || SelLength < 0 || SelStart + SelLength > FrameCount)
        throw std::out_of_range("ReplaceSelection: selection outside the data");
    return ReplaceSelectionNow(source, newFrames);
}

bool tFileSpeechEdit::ReplaceSelectionNow(const std::uint8_t* source, SampleIndex newFrames)
{
    StopProgramPlayer();
    StopScan();
    StopMover();
    CheckFileUnchanged();
    IDocumentWindow* window = Owner;
    const SampleIndex align = blockAlign();
    const SampleIndex oldFrameCount = FrameCount;
    const SampleIndex oldSelStart = SelStart;
    const SampleIndex oldSelLength = SelLength;
    const SampleIndex s = oldSelStart * align;
    const SampleIndex oldBytes = oldSelLength * align;
    const SampleIndex newBytes = newFrames * align;
    const SampleIndex delta = newBytes - oldBytes;
    MoveCount = {0, 0, 0};

    // An undo being replayed hands in the samples of the newest record.
    const std::uint8_t* newest = window != nullptr ? window->NewestUndoRecord() : nullptr;
    bool replay = newest != nullptr && source == newest + kSampleUndoHeadBytes;
    std::vector<std::uint8_t> kept; // the replayed samples, should a forced save clear the list

    if (delta != 0) {
        if (DataSize + delta < SampleIndex(Format->AvgBytesPerSec))
            throw EWaveErr(LngText("InvalidFileSize"));
        const SampleIndex newEnd = (Data - ViewBase) + DataSize + delta;
        if (newEnd > kMaxMappedBytes)
            throw EWaveErr(LngText("FileTooLarge"));
        if (newEnd > MappedSize && !MakeRoom(newEnd, source, newBytes, replay, kept))
            return false;
    }
    if (!replay && !RecordUndo(s, oldBytes, newFrames))
        return false;

    MoveSamples(source, s, oldBytes, newBytes);
    StartScan(s, newBytes, delta != 0);
    if (replay && window != nullptr)
        window->DeleteLastUndoRecord();

    const SampleIndex deltaFrames = delta / align;
    if (window != nullptr)
        window->ShiftBookmarks(
            [&](SampleIndex p) { return ShiftBookmarkPosition(p, oldSelStart, oldSelLength, deltaFrames); });
    if (deltaFrames != 0)
        ShiftSpectrumWindows(oldSelStart, oldSelLength, oldFrameCount, deltaFrames);

    SelStart = oldSelStart;
    SetSelLength(newFrames);
    if (window != nullptr)
        window->ZoomAllXY();
    // The edit is whole; what another program cut off the file reads as zeros in it.
    CheckNoPagesLost();
    return true;
}

bool tFileSpeechEdit::MakeRoom(SampleIndex newEnd, const std::uint8_t*& source, SampleIndex newBytes, bool& replay,
                               std::vector<std::uint8_t>& kept)
{
    IDocumentWindow* window = Owner;
    // A read-only document grows in memory only and has nothing to save first.
    if (!ReadOnly && window != nullptr && window->ModifiedCount() > 0) {
        if (!window->AskOkCancel(LngText("NeedSaving")))
            return false;
        const std::uint8_t* newest = window->NewestUndoRecord();
        if (replay) {
            kept.assign(source, source + newBytes);
            source = kept.data();
        }
        window->Save();
        if (window->ModifiedCount() > 0)
            return false; // the save was cancelled: the mapping stays as it is
        if (replay && window->NewestUndoRecord() != newest)
            replay = false; // the save took the record: the undo is recorded like any edit
    }
    const SampleIndex dataSize = DataSize;
    try {
        MapFile(newEnd);
    } catch (const plat::SystemError&) {
        try {
            MapFile(0);
            SetDataSize(dataSize);
        } catch (...) {
        }
        throw;
    } catch (const EWaveErr&) {
        // No room on the disk: the view and the file are as they were.
        try {
            MapFile(0);
            SetDataSize(dataSize);
        } catch (...) {
        }
        throw;
    }
    // The header in the view may still describe the data as last saved.
    SetDataSize(dataSize);
    return true;
}

bool tFileSpeechEdit::RecordUndo(SampleIndex s, SampleIndex oldBytes, SampleIndex newFrames)
{
    IDocumentWindow* window = Owner;
    std::uint8_t* record = window != nullptr ? window->AddUndoRecord(kSampleUndoHeadBytes + oldBytes) : nullptr;
    if (record != nullptr) {
        WriteSampleUndoHead(record, {std::uint32_t(SelStart), std::uint32_t(SelLength), std::uint32_t(newFrames)});
        MoveSource[0] = Data + s;
        MoveDest[0] = SampleUndoSamples(record);
        MoveCount[0] = oldBytes;
    } else if (window != nullptr) {
        if (!window->AskOkCancel(LngText("NoMemForUndoInfo")))
            return false;
        // The older records describe the data before this edit: replayed afterwards they
        // would put their samples in the wrong place. They go; the changes stay counted.
        const int count = window->ModifiedCount();
        while (window->NewestUndoRecord() != nullptr)
            window->DeleteLastUndoRecord();
        window->SetModifiedCount(count);
    }
    if (window != nullptr)
        window->SetModifiedCount(window->ModifiedCount() + 1);
    return true;
}

void tFileSpeechEdit::MoveSamples(const std::uint8_t* source, SampleIndex s, SampleIndex oldBytes, SampleIndex newBytes)
{
    const SampleIndex delta = newBytes - oldBytes;
    if (delta != 0) {
        ShiftEnvelopeTail(s, oldBytes, newBytes);
        SetDataSize(DataSize + delta);
    }
    MoveSource[2] = const_cast<std::uint8_t*>(source);
    MoveDest[2] = Data + s;
    MoveCount[2] = newBytes;
    MoveData(false); // the mover marks what it writes in the view
}

// The spectrum windows after the change, each found once: the walk looks at everything from
// the end of the replaced range on and never returns a window twice.
void tFileSpeechEdit::ShiftSpectrumWindows(SampleIndex oldSelStart, SampleIndex oldSelLength, SampleIndex oldFrameCount,
                                           SampleIndex deltaFrames)
{
    SelStart = oldSelStart + oldSelLength;
    SelLength = oldFrameCount - SelStart;
    TWindowIndexSet visited;
    for (std::uint8_t d = NextLockingView(visited); d != kNoWindow; d = NextLockingView(visited)) {
        IDocumentWindow* child = MainWindow().Child(d);
        if (auto* spectrum = child ? dynamic_cast<tSpectrumSpeechEdit*>(child->ShownDocument()) : nullptr)
            spectrum->SetSegmentStart(spectrum->SegStart + deltaFrames);
    }
}

// ---- the data mover ----------------------------------------------------------------------------

void tFileSpeechEdit::MoveData(bool cancelable)
{
    StopMover();
    const SampleIndex total = MoveCount[0] + MoveCount[1] + MoveCount[2];
    moverStopped_ = false;
    WorkerCancel.store(false);
    WaitProgress.store(0);
    WaitCancelable.store(cancelable);
    WorkerThread.Start([this] { RunDataMover(); });
    try {
        ShowWaitIndicator(LngText("DataMoving"), ProgressScale(total)(total));
    } catch (...) {
        StopMover();
        WaitProgress.store(0);
        throw;
    }
    WorkerThread.Join();
}

void tFileSpeechEdit::RunDataMover()
{
    SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    const SampleIndex total = MoveCount[0] + MoveCount[1] + MoveCount[2];
    const SampleIndex chunk = std::max<SampleIndex>(total / 200, 65536);
    const ProgressScale scale(total);
    SampleIndex done = 0;
    bool stopped = false;
    // The destinations in the view are marked first; the pages get memory of their own then (a
    // copy of what they hold), which is worth doing here, under the wait, and not before it.
    const auto inView = [this](const std::uint8_t* p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const auto base = reinterpret_cast<std::uintptr_t>(ViewBase);
        return ViewBase != nullptr && a >= base && a < base + std::uintptr_t(MappedSize);
    };
    for (std::size_t k = 0; k < 3; ++k)
        if (MoveCount[k] > 0 && inView(MoveDest[k]))
            MarkWritten(MoveDest[k], MoveCount[k]);

    // Returns false when the cancel flag stops the mover after a full piece.
    const auto piece = [&](std::uint8_t* dst, const std::uint8_t* src, SampleIndex n) {
        std::memmove(dst, src, std::size_t(n));
        done += n;
        WaitProgress.store(scale(done), std::memory_order_relaxed);
        if (MoverPieceHook)
            MoverPieceHook();
        return !(n == chunk && WorkerCancel.load());
    };
    for (std::size_t k = 0; k < 3 && !stopped; ++k) {
        const SampleIndex n = MoveCount[k];
        if (n <= 0)
            continue;
        std::uint8_t* dst = MoveDest[k];
        const std::uint8_t* src = MoveSource[k];
        if (reinterpret_cast<std::uintptr_t>(dst) < reinterpret_cast<std::uintptr_t>(src)) {
            for (SampleIndex off = 0; off < n && !stopped;) {
                const SampleIndex len = std::min(chunk, n - off);
                stopped = !piece(dst + off, src + off, len);
                off += len;
            }
        } else {
            // Destination at or above the source: from the high end down, full pieces first.
            for (SampleIndex off = n; off > 0 && !stopped;) {
                const SampleIndex len = std::min(chunk, off);
                off -= len;
                stopped = !piece(dst + off, src + off, len);
            }
        }
    }
    moverStopped_ = stopped;
    // A mover stopped by its cancel flag leaves the wait alone: it has ended already.
    if (!stopped)
        CloseWaitIndicator();
}

// ---- wave images and new files -----------------------------------------------------------------

bool tFileSpeechEdit::WriteWaveImage(std::uint8_t* dest)
{
    // A copy of samples that another program took away is refused, and the change reported.
    CheckReadable();
    CheckFileUnchanged();
    const bool complete = CopyImage(dest);
    CheckNoPagesLost();
    return complete;
}

bool tFileSpeechEdit::CopyImage(std::uint8_t* dest)
{
    const SampleIndex n = SelLength * blockAlign();
    const TWaveFileHeader header = MakeWaveFileHeader(*Format, std::uint32_t(n));
    std::memcpy(dest, &header, sizeof header);
    MoveCount = {n, 0, 0};
    MoveSource[0] = Data + SelStart * blockAlign();
    MoveDest[0] = dest + sizeof header;
    try {
        MoveData(true);
    } catch (const ECancelWaitIndicator&) {
        StopMover();
        return false;
    }
    return !moverStopped_;
}

namespace {

// Another program shortened or rewrote the file being written.
constexpr int kImageTargetChanged = -1;

// A quick 64-bit digest of what was written, to compare with what the file holds afterwards.
// Four lanes of multiplications by an odd constant: each step is a bijection, so a change of any
// one word always changes its lane.
std::uint64_t Digest(std::uint64_t h, const std::uint8_t* p, SampleIndex n)
{
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    std::uint64_t lane[4] = {h, h ^ 1, h ^ 2, h ^ 3};
    SampleIndex i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        for (int j = 0; j < 4; ++j)
            lane[j] = (lane[j] ^ w[j]) * k;
    }
    for (; i < n; ++i)
        lane[0] = (lane[0] ^ p[i]) * k;
    for (int j = 0; j < 4; ++j)
        h = (h ^ lane[j] ^ (lane[j] >> 29)) * k;
    return h;
}

} // namespace

bool tFileSpeechEdit::SaveSelectionToFile(const std::string& fileName)
{
    CheckReadable();
    if (Data == nullptr || SelStart < 0 || SelLength < 0 || SelStart + SelLength > FrameCount)
        throw std::out_of_range("SaveSelectionToFile: selection outside the data");
    // A file that the program holds open (this document's own among them) is refused before
    // anything is written; a cancel or failure leaves the old file and nothing half-written.
    SaveWarning.clear();
    // What the file gets, known before it is written: a target rewritten in place is journalled
    // against exactly these bytes.
    const SampleIndex n = SelLength * blockAlign();
    const TWaveFileHeader header = MakeWaveFileHeader(*Format, std::uint32_t(n));
    plat::ReplacingFile out(fileName,
                            plat::NewBytes{{&header, SampleIndex(sizeof header)}, {Data + SelStart * blockAlign(), n}});
    // What the document holds goes out, also after another program changed its file: the
    // change is noted (Save asks then), never a reason to refuse saving the edits elsewhere.
    try {
        CheckFileUnchanged();
    } catch (const EWaveErr&) {
    }
    bool complete = false;
    try {
        complete = WriteImageFile(out.file(), fileName);
    } catch (...) {
        if (view_.takeLostPages())
            changedOutside_ = true;
        throw;
    }
    if (view_.takeLostPages())
        changedOutside_ = true;
    if (complete) {
        if (const int err = out.commit())
            SaveWarning = LngText("SavedFolderNotFlushed") + " (" +
                          std::error_code(err, std::generic_category()).message() + ")\n" + fileName;
        if (const std::string left = JournalLeftNote(out.journalRetired(), fileName, true); !left.empty())
            SaveWarning += (SaveWarning.empty() ? "" : "\n\n") + left;
    }
    return complete;
}

// Plain writes, not a shared mapping of the target: another program may cut that file at any
// moment, and a write then only fails where a mapping would end the program.
bool tFileSpeechEdit::WriteImageFile(plat::File& file, const std::string& fileName)
{
    const SampleIndex n = SelLength * blockAlign();
    const SampleIndex total = SampleIndex(sizeof(TWaveFileHeader)) + n;
    try {
        file.setSize(total);
    } catch (const plat::SystemError& e) {
        throw plat::SystemError(e.code().value(), fileName); // the user's file, not the new one beside it
    }
    // The blocks now: a full disk is refused here, before any piece is written.
    if (const int err = file.reserve(0, total))
        throw plat::SystemError(err, fileName);

    StopMover();
    imageFile_ = &file;
    imageHeader_ = MakeWaveFileHeader(*Format, std::uint32_t(n));
    imageSamples_ = Data + SelStart * blockAlign();
    imageBytes_ = total;
    imageError_ = 0;
    moverStopped_ = false;
    WorkerCancel.store(false);
    WaitProgress.store(0);
    WaitCancelable.store(true);
    WorkerThread.Start([this] { RunImageWriter(); });
    try {
        ShowWaitIndicator(LngText("DataMoving"), ProgressScale(total)(total));
    } catch (const ECancelWaitIndicator&) {
        StopMover();
        WaitProgress.store(0);
        return false;
    } catch (...) {
        StopMover();
        WaitProgress.store(0);
        throw;
    }
    WorkerThread.Join();
    imageFile_ = nullptr;
    if (moverStopped_)
        return false;
    if (imageError_ == kImageTargetChanged)
        throw EWaveErr(LngText("SaveTargetChanged") + "\n" + fileName);
    if (imageError_ != 0)
        throw plat::SystemError(imageError_, fileName);
    return true;
}

void tFileSpeechEdit::RunImageWriter()
{
    SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    plat::File& file = *imageFile_;
    const SampleIndex total = imageBytes_;
    const SampleIndex head = SampleIndex(sizeof imageHeader_);
    const SampleIndex chunk = std::max<SampleIndex>(total / 200, 65536);
    const ProgressScale scale(total);
    std::vector<std::uint8_t> buffer(std::size_t(std::min(chunk, total)));
    const auto fileSize = [&] {
        struct stat st {};
        return ::fstat(file.fd(), &st) == 0 ? SampleIndex(st.st_size) : SampleIndex(-1);
    };
    std::uint64_t written = 0;
    int err = 0;
    int piece = 0;
    bool stopped = false;
    for (SampleIndex off = 0; off < total && err == 0 && !stopped;) {
        const SampleIndex len = std::min(chunk, total - off);
        // Copied before it is written: a page the document's own file lost reads as zeros here
        // (the view's fault guard), and the digest covers exactly the bytes written.
        SampleIndex at = 0;
        if (off < head) {
            at = std::min(head - off, len);
            std::memcpy(buffer.data(), reinterpret_cast<const std::uint8_t*>(&imageHeader_) + off, std::size_t(at));
        }
        std::memcpy(buffer.data() + at, imageSamples_ + (off + at - head), std::size_t(len - at));
        // A shorter file was cut by someone else: what is already written there may be gone.
        if (fileSize() < total) {
            err = kImageTargetChanged;
            break;
        }
        const SampleIndex put =
            SaveShortWriteHook ? std::clamp<SampleIndex>(SaveShortWriteHook(piece, len), 0, len) : len;
        if ((err = file.writeAt(off, buffer.data(), put)) != 0)
            break;
        if (put < len) {
            err = SaveFaultHook ? SaveFaultHook(SaveStep::ShortWrite, piece) : 0;
            if (err == 0)
                err = EIO;
            break;
        }
        ++piece;
        written = Digest(written, buffer.data(), len);
        off += len;
        WaitProgress.store(scale(off), std::memory_order_relaxed);
        if (MoverPieceHook)
            MoverPieceHook();
        stopped = WorkerCancel.load();
    }
    if (err == 0 && !stopped)
        err = file.sync();
    // What the file holds now must be what was written: another program may have cut it and
    // let it grow again, or written into it, between the pieces.
    if (err == 0 && !stopped) {
        std::uint64_t held = 0;
        for (SampleIndex off = 0; off < total && !stopped;) {
            const SampleIndex len = std::min(chunk, total - off);
            if (file.readAt(off, buffer.data(), len) != len)
                break;
            held = Digest(held, buffer.data(), len);
            off += len;
            stopped = WorkerCancel.load();
        }
        if (!stopped && (held != written || fileSize() != total))
            err = kImageTargetChanged;
    }
    imageError_ = err;
    moverStopped_ = stopped;
    // A writer stopped by its cancel flag leaves the wait alone: it has ended already.
    if (!stopped)
        CloseWaitIndicator();
}

bool tFileSpeechEdit::SaveAllToFile(const std::string& fileName)
{
    struct Restore {
        tFileSpeechEdit& doc;
        SampleIndex start, length;
        ~Restore()
        {
            doc.SelStart = start;
            doc.SelLength = length;
        }
    } restore{*this, SelStart, SelLength};
    SelStart = 0;
    SelLength = FrameCount;
    return SaveSelectionToFile(fileName);
}

} // namespace vx
