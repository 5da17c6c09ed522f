#pragma once
// The source document: a wave file opened for editing in place. The file is mapped
// copy-on-write, so edits change private pages only and the file stays as it was until Save
// writes back exactly the pages that were written. Beside the samples the document keeps the
// envelope table, rebuilt by a low-priority scanner thread at opening and after edits.
//
// A save leaves the file either as it was or wholly new: the pages are written in place under a
// rollback journal, or, when most of the file changed, the whole file is written beside it and
// renamed over it. A file changed by another program is noticed before it is written over, a
// save that another program's write overlaps stops undone, and pages that another program cut
// off read as zeros instead of ending the program. A write watch on the file tells the
// document's own writes from others', and a write from a change of mode or owner.

#include "engine/envelope.h"
#include "engine/speech_block.h"
#include "engine/wait_indicator.h"
#include "platform/file_mapping.h"
#include "platform/open_file_registry.h"
#include "platform/replacing_file.h"
#include "platform/write_watch.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// The largest view a document maps: every size of a wave file is a 32-bit field.
constexpr SampleIndex kMaxMappedBytes = 0xFFFFFFFF;

// 1.5 times `size`, an exact half going to the even neighbour.
SampleIndex GrownMappingSize(SampleIndex size);

// What the user must hear about a journal whose work is done (after a save, or after the undo of
// an interrupted one) but that could not be put out of use on disk; empty when nothing.
std::string JournalLeftNote(const plat::SaveJournal::Retirement& retired, const std::string& fileName, bool saved);

class tFileSpeechEdit : public tSpeechBlock {
public:
    // Create: opens the file for reading and writing, shared for reading only (a file the user
    // may not write: for reading, ReadOnly), locks it against other copies of the program (one
    // that holds the lock already leaves it for reading, ReadOnlyNote says so), and under that
    // lock undoes a save or growth that a crash interrupted and removes the part files of killed
    // saves, and maps it. A journal that does not belong
    // to the file, or cannot be read, is left with the file as they are: the file is opened for
    // reading (JournalNote says why). Without `recover` (a preview) nothing is written or locked:
    // a file with a journal is opened for reading, with RecoveryPending set when the opening
    // would undo a save or keep the journal (ReadOnlyNote then says so). A file that cannot be
    // written and has a journal is opened for reading with RecoveryPending and ReadOnlyNote. Raises plat::SystemError
    // (missing, locked or unreadable file) or EWaveErr ("InvalidFile",
    // "FileFormatNotSupported": anything but mono PCM with 8 or 16 bits).
    explicit tFileSpeechEdit(const std::string& fileName, bool recover = true);
    // A document made without `recover` (a preview) becomes one for editing: locks the file and
    // removes the part files of killed saves. False when it cannot (read-only, locked by another
    // copy, a journal waits): the file must be opened anew, which says why.
    bool FinishOpening();
    // Destroy: stops the workers, unmaps and cuts the file back to its data (never below it).
    ~tFileSpeechEdit() override;
    tFileSpeechEdit(const tFileSpeechEdit&) = delete;
    tFileSpeechEdit& operator=(const tFileSpeechEdit&) = delete;

    std::string FileName;
    plat::File FileHandle;
    bool ReadOnly = false; // opened for reading: Save refuses, edits stay in memory
    bool RolledBackAtOpening = false; // an interrupted save was undone when the file was opened
    bool RecoveryPending = false; // opened without recovery, and a journal waits for it
    // Why a journal found at opening was left alone, or that the journal of the save it undid
    // could not be put out of use on disk (a message).
    std::string JournalNote;
    // Why a file that may be written was opened for reading (another copy of the program edits
    // it, or an interrupted save waits for write access to be undone); empty otherwise.
    std::string ReadOnlyNote;
    // A save that went through, but with something the user must hear (a message; empty when
    // nothing): set by Save and the Save As of the document, cleared by the next.
    std::string SaveWarning;
    std::uint8_t* ViewBase = nullptr;
    SampleIndex MappedSize = 0; // bytes of the view, whole pages
    SampleIndex EnvelopeBlock = 0; // data bytes per envelope entry
    EnvelopeTable Envelope;
    SampleIndex DirtyFrom = 2147483647; // first block of every scan; only ever lowered
    SampleIndex ScanTo = 0; // last block of the scan that the wait covers
    bool ScanOn = false; // after the waited blocks, go on to the end of the data
    WorkerHandle ScanThread;
    std::atomic<bool> ScanCancel{false};
    // The moves of the data mover; the page saver uses move 0 as its cursor (source) and end (dest).
    std::array<std::uint8_t*, 3> MoveDest{};
    std::array<std::uint8_t*, 3> MoveSource{};
    std::array<SampleIndex, 3> MoveCount{};
    WorkerHandle WorkerThread; // the data mover or the page saver, never both
    std::atomic<bool> WorkerCancel{false};

    // Size 0 maps the file at its present size; any other size asks for a view of at least
    // `size` bytes, grown to 1.5 times that when disk and memory allow. Pages already written
    // are kept when the view exists. Raises plat::SystemError or EWaveErr.
    void MapFile(SampleIndex size);
    // Rebuilds the envelope from DirtyFrom to the block of startByte + lenBytes under the wait
    // "FileScanning", then, when the size changed, the rest of the data in the background.
    // ECancelWaitIndicator passes to the caller (offered when it set WaitCancelable), with the
    // scanner already stopped.
    void StartScan(SampleIndex startByte, SampleIndex lenBytes, bool sizeChanged);
    void StopScan();
    void StopMover();
    // Writes the changed pages into the file under the wait "FileSaving" (cancellable), so that
    // the file is either wholly old or wholly new afterwards, and on disk before the window's
    // modification count goes to 0. A file deleted, replaced or changed by another program since
    // it was opened is written only when the window agrees ("FileChangedBeforeSave"), as a new
    // file. Raises EWaveErr ("FileReadOnly") for a read-only document and plat::SystemError
    // naming the file when writing fails (the file then keeps its old contents).
    // Another program that writes the file while the save runs stops it before its next write
    // (EWaveErr "FileWrittenDuringSave", LastSaveOverlapped): the save is not done, the edits
    // stay unsaved and the file is left to that program, the save's old bytes not put back over
    // what it wrote; its change is then reported as any other program's (CheckOutsideChange).
    void Save() override;
    // The file at FileName is no longer what the document opened (deleted, replaced, written or
    // shortened by another program) and this was not yet reported: true once per change. Pages
    // cut off the file become zeros. Called when a watch of the file fires; false during a save.
    bool CheckOutsideChange();
    // What taking up another program's change did to the document.
    enum class OutsideChange {
        None, // nothing new
        Replaced, // the file at FileName is another one now (or none): the held file is as it was
        Mixed, // the held file changed: the edits kept, every other byte shows the file as it is now
        Reloaded, // the held file changed: read again, header and data, as if opened anew
        Unreadable, // the held file changed into something the program cannot show: UnreadableNote
    };
    // Once another program's writing has ended (the window's file watch has settled): the
    // change is noted as CheckOutsideChange does, and a change of the held file is taken up.
    // With `mayReload` (no unsaved edits, no window made from this one) the file is read again
    // from its header on; without, every byte the document did not write follows the file (past
    // its end: zeros) and the document keeps its own header, format and length. A document that
    // could not read the file reads it again at its next change. Never writes the file.
    OutsideChange FollowOutsideChange(bool mayReload);
    // Why the window cannot show the file since another program changed it (a message naming
    // the file); empty while it can. Edits, copies, Save As and playing are refused with it.
    std::string UnreadableNote;
    void Play(bool looped) override;
    bool ChangedOutside() const { return changedOutside_; }
    // Another program wrote or cut the file the document holds (not only replaced or deleted it
    // at its path) since the last save: the bytes the document did not write now show the
    // changed file, so the document is a mixture of that and the unsaved edits.
    bool ContentsChangedOutside() const { return changedOutside_ && contentsChangedOutside_; }
    void SetSelLength(SampleIndex value) override;
    std::uint8_t NextLockingView(TWindowIndexSet& visited) override;

    // ---- sample edits (file_speech_edit_edits.cpp) ----
    // Paste, delete (newFrames 0) and cut: a selection that a derived window locks is refused
    // with the error box "SelectionLocked"; refusals of the edit itself ("InvalidFileSize", file
    // errors) are shown in an error box too. True when the edit was made.
    bool EditSelection(const std::uint8_t* source, SampleIndex newFrames);
    // Replaces frames [SelStart, SelStart + SelLength) with newFrames frames read from source
    // (same format; not inside this document's view) as one undoable edit of the window. When
    // source is the samples of the window's newest undo record, the edit is that record's undo:
    // no record is pushed and the newest one is removed afterwards. Shifts the window's bookmarks
    // and the segments of the spectrum windows after the change, selects the new frames.
    // False when the user abandoned it ("NeedSaving", "NoMemForUndoInfo", a cancelled save);
    // raises EWaveErr ("InvalidFileSize": less than one second would be left) or the platform's
    // error, in both cases with the data as it was.
    virtual bool ReplaceSelection(const std::uint8_t* source, SampleIndex newFrames);
    // Where position p goes when frames [selStart, selStart + selLength) become
    // selLength + deltaFrames frames: before unchanged, after shifted, inside scaled.
    static SampleIndex ShiftBookmarkPosition(SampleIndex p, SampleIndex selStart, SampleIndex selLength,
                                             SampleIndex deltaFrames);
    // The envelope entries of the tail move with it (close until the rescan), and move 1 of the
    // data mover is set up; s, oldBytes and newBytes in data bytes.
    void ShiftEnvelopeTail(SampleIndex s, SampleIndex oldBytes, SampleIndex newBytes);
    // A wave image of the selection at dest (44 + SelLength * BlockAlign bytes): the header, then
    // the samples, copied by the data mover under the cancellable wait "DataMoving". False when
    // the wait was cancelled: the image is then incomplete and must not be used. Raises EWaveErr
    // ("FileChangedOutside") when another program changed the file under the selection.
    bool WriteWaveImage(std::uint8_t* dest);
    // The selection, or the whole data, as a new wave file of exactly 44 + n bytes. The file is
    // written beside the target and takes its place only when complete, so a cancel (false)
    // leaves no half-written file and an existing target as it was. A target that a document of
    // the program holds open, this one's own file included, is refused with plat::SystemError
    // (EBUSY) before anything is written; other file failures raise plat::SystemError. What is
    // written is read back: another program cutting or writing the file meanwhile raises
    // EWaveErr ("SaveTargetChanged") with the target as it was.
    bool SaveSelectionToFile(const std::string& fileName);
    bool SaveAllToFile(const std::string& fileName);

    // Runs on the data mover's thread after each piece it copied (tests pause or cancel there).
    std::function<void()> MoverPieceHook;
    // Runs on the scanner's thread after each block of the wait's part of the scan (tests hold
    // the scanner there until the user's cancel has come).
    std::function<void()> ScannerBlockHook;

    // Every write of the document into its view is marked here, so that Save finds its page.
    void MarkWritten(const std::uint8_t* address, SampleIndex count);
    bool LastSaveCompleted() const { return lastSaveCompleted_; }
    // The last save stopped because another program wrote the file while it ran.
    bool LastSaveOverlapped() const { return saveOverlapped_; }
    const plat::FileMapping& View() const { return view_; }

    // Runs on the page saver's thread after each piece it wrote (tests pause or cancel there).
    std::function<void()> SaverPieceHook;
    // The points of a save where a test may make it fail: the answer is an errno (0 goes on).
    // ShortWrite follows a piece cut short by SaveShortWriteHook; the save stops there (EIO
    // when the answer is 0). AfterRename only announces: the new file is in place, the save can
    // no longer fail. JournalStarted comes before an in-place save keeps the first old bytes.
    enum class SaveStep {
        JournalSealed,
        PieceWritten,
        BeforeHeader,
        BeforeRename,
        ShortWrite,
        AfterRename,
        JournalStarted
    };
    std::function<int(SaveStep step, int piece)> SaveFaultHook;
    // A test seam for writes cut short: before a save (or Save As) writes piece `piece` of
    // `count` bytes, how many of them to write; fewer than `count` write only those, then stop
    // at SaveStep::ShortWrite. Pieces are numbered from 0 on each save.
    std::function<SampleIndex(int piece, SampleIndex count)> SaveShortWriteHook;
    // Tests: the document as on a file system where the kernel gives no write watch.
    void DropWriteWatch() { writeWatch_ = {}; }
    // Which road the last save took: in place under the journal, or a new file renamed over.
    bool LastSaveWroteBeside() const { return saveBeside_; }

private:
    struct Run {
        SampleIndex from, to; // byte offsets in the file
    };

    void OpenFile(bool recover);
    void ReopenForReading();
    void RunScanner();
    void ScanBlock(SampleIndex block);
    // Makes the file reach `size` with its blocks allocated; on a full disk tries `needed` alone,
    // then gives up with "NotEnoughDiskSpace" and the file as it was. Returns the size reached.
    // A growth is journalled first (a crash leaves the file at its saved length); where no
    // journal can be kept the view grows in memory only (unbacked).
    SampleIndex ReserveGrowth(SampleIndex fileSize, SampleIndex size, SampleIndex needed, bool& unbacked);
    // Writes the journal of a growth past savedSize_ (sealed, left on disk). Raises SystemError.
    void RecordGrowth();
    void ParseView(SampleIndex imageSize);
    // Before an operation touches the view: a file shortened or written by another program is
    // reported (EWaveErr "FileChangedOutside") once, with its lost pages made zeros.
    void CheckFileUnchanged();
    // After an operation: the fault guard had to put zeros in place of lost pages.
    void CheckNoPagesLost();
    // The held file changed (written, cut, or pages lost under the view): noted with its lost
    // pages made zeros; true when this change was not noted before.
    bool NoteHeldFileChange();
    // Takes the write watch's news: a write of the held file's data by anyone (by another
    // process only, after the document's own writes) makes a change of the inode's time count.
    void TakeWrites(bool afterOwnWrites);
    // The file held (or at the path) is no longer as knownStamp_ says: its size or modification
    // time changed, or its inode's time did while its data were written. A change of mode or
    // owner alone is none; without a write watch it cannot be told from a write, and counts.
    bool WrittenSinceKnown(const plat::FileStamp& now) const;
    bool SameAsKnown(const plat::FileStamp& now) const;
    // knownStamp_ becomes `stamp`: what the document wrote or took up, no write seen since.
    void KnowStamp(const plat::FileStamp& stamp);
    void NoteChangedOutside(SampleIndex fileSizeNow, bool contents);
    // Puts the document's own header back where another program's bytes (or the zeros of a cut)
    // took its place, so that format and layout stay the ones its data are read with.
    void KeepOwnHeader();
    // The held file read again from its header on; a file that does not parse leaves the
    // document without data and with UnreadableNote set.
    void ReadFileAgain();
    // Every byte the document did not write shows the held file as it is now, also in the pages
    // it wrote; past the file's end, zeros. The own header is put back.
    void FollowFileKeepingEdits();
    // Refuses an operation on the data while the file cannot be shown.
    void CheckReadable() const;

    // ---- save steps ----
    bool ConfirmSaveTarget(bool& wholeFile);
    SampleIndex WriteSizeFields();
    void PlanSave(SampleIndex total, bool wholeFile);
    void RunPageSaver();
    void RunJournaledSave();
    void RunBesideSave();
    // Writes [from, to) of the view to `file` in pieces with progress; false when stopped.
    bool WritePieces(plat::File& file, SampleIndex from, SampleIndex to);
    bool SaveFault(SaveStep step, int piece);
    // On the saver's thread: another program wrote the held file since the save began. With the
    // write watch, any write or cut by another process; under a save beside, which never writes
    // the old file, also any change of its size or modification time (a write through a shared
    // mapping makes no event). An in-place save also looks at the length it gave the file, which
    // shows a cut before the watch reports it; without a watch that is all it sees (a rewrite of
    // the same length goes unseen). A save beside without a watch sees any change of size or
    // times (a change of mode or owner too).
    bool OtherWriterSeen();
    void FinishSave();

    // Moves 0, 1, 2 in pieces with progress; ends the wait unless stopped by its cancel flag.
    void RunDataMover();
    // Starts the data mover on the prepared moves and waits for it under "DataMoving".
    void MoveData(bool cancelable);
    // The wave image of the selection, by the data mover; false when cancelled.
    bool CopyImage(std::uint8_t* dest);
    // The wave image of the selection written into `file` with plain writes on the worker thread,
    // under the cancellable wait "DataMoving", then read back: false when cancelled; raises
    // plat::SystemError or EWaveErr ("SaveTargetChanged") naming `fileName` when the writing
    // failed or another program changed the file meanwhile.
    bool WriteImageFile(plat::File& file, const std::string& fileName);
    void RunImageWriter();

    // ---- edit steps ----
    bool ReplaceSelectionNow(const std::uint8_t* source, SampleIndex newFrames);
    // Grows the view to hold `newEnd` bytes, asking "NeedSaving" first when the window has
    // unsaved changes; false when the user abandoned the edit. Keeps an undo replay's samples.
    bool MakeRoom(SampleIndex newEnd, const std::uint8_t*& source, SampleIndex newBytes, bool& replay,
                  std::vector<std::uint8_t>& kept);
    // Pushes the undo record of the replaced bytes (move 0); false when the user abandoned.
    bool RecordUndo(SampleIndex s, SampleIndex oldBytes, SampleIndex newFrames);
    void MoveSamples(const std::uint8_t* source, SampleIndex s, SampleIndex oldBytes, SampleIndex newBytes);
    void ShiftSpectrumWindows(SampleIndex oldSelStart, SampleIndex oldSelLength, SampleIndex oldFrameCount,
                              SampleIndex deltaFrames);
    void CutFileBack();

    plat::FileMapping view_;
    std::string realName_; // FileName with its links resolved: side files and renames go there
    SampleIndex savedSize_ = 0; // the file's length as last saved (or opened)
    std::filesystem::path growthJournal_; // on disk while the file is longer than savedSize_
    SampleIndex openFileSize_ = 0;
    SampleIndex fileSize_ = 0; // the file's size as the document last made or found it
    plat::FileStamp knownStamp_; // the file as the document last wrote or opened it
    // Who writes the held file: the document's own writes from another program's.
    plat::WriteWatch writeWatch_;
    bool dataWritten_ = false; // a write of the held file was seen since knownStamp_
    bool otherWrote_ = false; // the watch saw another program write it since knownStamp_
    plat::FileStamp reportedStamp_;
    bool changedOutside_ = false;
    bool contentsChangedOutside_ = false; // with changedOutside_: the held file's pages changed
    bool followPending_ = false; // with changedOutside_: the held file changed since the view followed it
    std::vector<std::uint8_t> header_; // the document's header: the bytes before its data
    TPcmWaveFormat keptFormat_{}; // the format last read: Format points here, never into the view
    bool wroteFile_ = false; // a save has written into the file
    bool lastSaveCompleted_ = false;
    int saverError_ = 0;
    bool moverStopped_ = false;
    // The image file being written.
    plat::File* imageFile_ = nullptr;
    TWaveFileHeader imageHeader_{};
    const std::uint8_t* imageSamples_ = nullptr;
    SampleIndex imageBytes_ = 0;
    int imageError_ = 0;
    // The save in progress.
    std::vector<Run> saveRuns_; // written page runs, the header pages last
    SampleIndex saveTotal_ = 0;
    SampleIndex saveDone_ = 0;
    std::size_t saveHeaderRuns_ = 0;
    int savePieces_ = 0;
    bool saveBeside_ = false;
    plat::File savedFile_; // the new file of a save beside, once renamed into place
    int saveWarning_ = 0; // the errno of flushing the folder after the rename
    plat::SaveJournal::Retirement saveJournalRetired_; // how the in-place save's journal went
    bool saveOverlapped_ = false; // another program wrote the file while the save ran
    std::optional<plat::FileKey> saveReplaces_; // what a save beside may put its file over
    bool saveOverlappedAfter_ = false; // ... after the rename of a save beside, which was done
    plat::FileStamp saveStartStamp_; // the file as the save began (a save beside never writes it)
    SampleIndex saveSizeSeen_ = 0; // the length the in-place save gave the file so far
    plat::FileStamp saveStamp_; // the file as the save left it, once on disk
    plat::WriteWatch savedWatch_; // the watch of a save beside's new file, taken up with it
};

} // namespace vx
