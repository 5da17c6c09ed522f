#include "engine/file_speech_edit.h"

#include "engine/document_window.h"
#include "engine/errors.h"
#include "engine/player_link.h"
#include "engine/text_lookup.h"
#include "platform/system_info.h"

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

void writeU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::string folderOf(const std::string& fileName)
{
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

} // namespace

std::string JournalLeftNote(const plat::SaveJournal::Retirement& retired, const std::string& fileName, bool saved)
{
    using Retired = plat::SaveJournal::Retired;
    if (retired.how != Retired::Noted && retired.how != Retired::Live)
        return {};
    const bool noted = retired.how == Retired::Noted;
    const char* key = saved ? (noted ? "SavedJournalNoted" : "SavedJournalLive")
                            : (noted ? "UndoneJournalNoted" : "UndoneJournalLive");
    std::string text = LngText(key);
    if (retired.error != 0)
        text += " (" + std::error_code(retired.error, std::generic_category()).message() + ")";
    return text + "\n" + fileName + "\n" + retired.journal.string();
}

SampleIndex GrownMappingSize(SampleIndex size)
{
    const SampleIndex thrice = 3 * size;
    SampleIndex grown = thrice / 2;
    if (thrice % 2 != 0 && grown % 2 != 0)
        ++grown;
    return grown;
}

// ---- Create and Destroy ------------------------------------------------------------------------

tFileSpeechEdit::tFileSpeechEdit(const std::string& fileName, bool recover) : FileName(fileName)
{
    OpenFile(recover);
    // After the opening's own repairs: from here on every write of the file is seen.
    writeWatch_ = plat::WriteWatch(FileHandle.fd());
    openFileSize_ = FileHandle.size();
    fileSize_ = openFileSize_;
    savedSize_ = openFileSize_;
    MapFile(0);
    KnowStamp(FileHandle.stamp());
    reportedStamp_ = knownStamp_;
    PlayStart = 0;
    PlayLength = FrameCount;
    SelStart = 0;
    SelLength = 0;
    DirtyFrom = 2147483647;
}

void tFileSpeechEdit::OpenFile(bool recover)
{
    std::error_code ec;
    realName_ = std::filesystem::weakly_canonical(std::filesystem::path(FileName), ec).string();
    if (ec || realName_.empty())
        realName_ = FileName;
    try {
        FileHandle =
            plat::File::open(FileName, plat::AccessReadWrite, plat::ShareRead, plat::Disposition::OpenExisting);
    } catch (const plat::SystemError& e) {
        const int err = e.code().value();
        if (err != EACCES && err != EPERM && err != EROFS)
            throw;
        // Readable but not writable: a view only. It still keeps writers of the program out.
        ReopenForReading();
    }
    const auto heldElsewhere = [this] {
        ReadOnlyNote = LngText("FileHeldByAnotherCopy");
        JournalNote = ReadOnlyNote + "\n" + FileName;
    };
    // Whether a journal there waits for the opening (an undo, or kept with the file): one put
    // out of use, which the opening only removes, does not.
    const auto journalWaits = [this] {
        using Recovery = plat::SaveJournal::Recovery;
        const Recovery r = plat::SaveJournal::inspect(FileHandle, realName_).result;
        return r == Recovery::RolledBack || r == Recovery::Kept;
    };
    if (ReadOnly) {
        // A journal beside a file that another copy edits is that copy's save at work.
        if (FileHandle.lockedElsewhere()) {
            heldElsewhere();
        } else if (plat::SaveJournal::pending(realName_) && journalWaits()) {
            // What the file shows may be half of an interrupted save.
            RecoveryPending = true;
            ReadOnlyNote = LngText("JournalNeedsWriting");
            JournalNote = ReadOnlyNote + "\n" + FileName;
        }
        return;
    }
    if (!recover) {
        // A look at the file writes nothing: what a journal asks for is done when it is opened.
        if (FileHandle.lockedElsewhere()) {
            heldElsewhere();
            ReopenForReading();
        } else if (plat::SaveJournal::pending(realName_)) {
            // What the opening will do with it, said before: undo the save, or keep the journal
            // and open the file for reading only (a journal put out of use it only removes).
            using Recovery = plat::SaveJournal::Recovery;
            const plat::SaveJournal::Outcome outcome = plat::SaveJournal::inspect(FileHandle, realName_);
            RecoveryPending = outcome.result == Recovery::RolledBack || outcome.result == Recovery::Kept;
            if (outcome.result == Recovery::Kept)
                ReadOnlyNote =
                    LngText(outcome.problem == plat::SaveJournal::Problem::OlderVersion ? "JournalOlderVersionPending"
                                                                                        : "JournalKeptPending");
            ReopenForReading();
        }
        return;
    }
    // Journals and part files are touched only under the lock: another copy's save may be
    // writing them right now. A file system without locks leaves the file to this copy.
    if (FileHandle.lock() == EAGAIN) {
        heldElsewhere();
        ReopenForReading();
        return;
    }
    using Recovery = plat::SaveJournal::Recovery;
    const plat::SaveJournal::Outcome outcome = plat::SaveJournal::recover(FileHandle, realName_);
    RolledBackAtOpening = outcome.result == Recovery::RolledBack;
    if (RolledBackAtOpening)
        JournalNote = JournalLeftNote(outcome.retired, FileName, false);
    if (outcome.result == Recovery::Kept) {
        // The journal and the file stay as they are; a save would have to replace the journal.
        using Problem = plat::SaveJournal::Problem;
        const char* key = outcome.problem == Problem::Foreign        ? "JournalForeign"
                          : outcome.problem == Problem::Damaged      ? "JournalDamaged"
                          : outcome.problem == Problem::NotOurs      ? "JournalNotOurs"
                          : outcome.problem == Problem::Failed       ? "JournalRollbackFailed"
                          : outcome.problem == Problem::OlderVersion ? "JournalOlderVersion"
                                                                     : "JournalUnreadable";
        JournalNote = LngText(key);
        if (outcome.error != 0)
            JournalNote += " (" + std::error_code(outcome.error, std::generic_category()).message() + ")";
        JournalNote += "\n" + FileName + "\n" + outcome.journal.string();
        ReopenForReading();
        return;
    }
    plat::removeStrayParts(realName_);
}

bool tFileSpeechEdit::FinishOpening()
{
    if (ReadOnly || RecoveryPending || FileHandle.lock() == EAGAIN || plat::SaveJournal::pending(realName_))
        return false;
    plat::removeStrayParts(realName_);
    return true;
}

void tFileSpeechEdit::ReopenForReading()
{
    FileHandle.close();
    FileHandle = plat::File::open(FileName, plat::AccessRead, plat::ShareRead, plat::Disposition::OpenExisting,
                                  plat::AccessReadWrite);
    ReadOnly = true;
}

tFileSpeechEdit::~tFileSpeechEdit()
{
    StopScan();
    StopMover();
    StopProgramPlayer(); // a playback may still read the view
    Envelope.clear();
    view_.unmap();
    ViewBase = nullptr;
    Data = nullptr;
    Format = nullptr;
    if (FileHandle.isOpen()) {
        try {
            // A change that nothing noticed yet makes the file another program's as well.
            TakeWrites(false);
            if (!ReadOnly && !changedOutside_ && !WrittenSinceKnown(FileHandle.stamp()))
                CutFileBack();
            else if (!ReadOnly)
                plat::SaveJournal::remove(growthJournal_); // the file is another program's now
        } catch (...) {
            // The file keeps its length: nothing of it is lost, and the growth's journal stays.
        }
        FileHandle.close();
    }
}

// Back to the length as last saved (or opened): the growth room goes, and with it the journal
// of the growth, once the cut is on disk. A file another program changed is left to it.
void tFileSpeechEdit::CutFileBack()
{
    if (FileHandle.size() > savedSize_) {
        FileHandle.setSize(savedSize_);
        if (const int err = FileHandle.sync())
            throw plat::SystemError(err, FileName);
    }
    plat::SaveJournal::remove(growthJournal_);
    growthJournal_.clear();
}

// ---- mapping -----------------------------------------------------------------------------------

void tFileSpeechEdit::MapFile(SampleIndex size)
{
    StopScan();
    StopMover();
    StopProgramPlayer();
    const SampleIndex fileSize = FileHandle.size();
    const SampleIndex needed = size;
    if (size == 0) {
        size = fileSize;
    } else {
        const SampleIndex grown = GrownMappingSize(size);
        const plat::SystemInfo& sys = plat::SystemInfo::current();
        if (grown <= kMaxMappedBytes && grown < sys.freeDiskBytes(folderOf(FileName)) &&
            2 * grown < sys.availablePageFileBytes())
            size = grown;
    }
    if (size > kMaxMappedBytes)
        throw EWaveErr(LngText("FileTooLarge"));
    if (size <= 0)
        throw EWaveErr(LngText("InvalidFile"));
    // A read-only document grows in memory only: its pages past the file are zero pages.
    bool unbacked = ReadOnly;
    if (!ReadOnly && fileSize < size)
        size = ReserveGrowth(fileSize, size, std::max(needed, fileSize), unbacked);

    const SampleIndex fileBytes = unbacked ? fileSize : size;
    if (view_.isMapped())
        view_.remap(size, fileBytes); // never moves: a failure leaves the old view and its pointers
    else
        view_ = plat::FileMapping::mapPrivate(FileHandle.fd(), size, fileBytes);
    ViewBase = view_.data();
    Data = nullptr;
    Format = nullptr;
    // The image is what the file held; growth room is no part of it.
    ParseView(std::min(fileSize, size));
    MappedSize = view_.size();
    EnvelopeBlock = EnvelopeBlockBytes(*Format);
    Envelope.resize(MappedSize / EnvelopeBlock + 1);
}

void tFileSpeechEdit::RecordGrowth()
{
    plat::SaveJournal journal(FileHandle, savedSize_, savedSize_, plat::SaveJournal::Kind::Growth, realName_);
    // The first and the last unit of the saved file tie the journal to this recording.
    const std::int64_t unit = plat::kJournalUnit;
    journal.keep(0, std::min<std::int64_t>(unit, savedSize_), nullptr);
    const std::int64_t lastUnit = std::max<std::int64_t>(unit, (savedSize_ - 1) / unit * unit);
    journal.keep(lastUnit, savedSize_ - lastUnit, nullptr);
    journal.seal();
    journal.leave();
    growthJournal_ = journal.path();
}

SampleIndex tFileSpeechEdit::ReserveGrowth(SampleIndex fileSize, SampleIndex size, SampleIndex needed, bool& unbacked)
{
    // The growth is on record before the file grows: after a crash the next opening cuts the
    // file back to its saved length.
    bool journalled = false;
    if (growthJournal_.empty()) {
        if (plat::SaveJournal::pathFor(realName_, plat::SaveJournal::Kind::Growth).empty()) {
            // No private place for the journal: the room stays in memory, the save writes it.
            unbacked = true;
            return size;
        }
        RecordGrowth();
        journalled = true;
    }
    // Pages of the view past the old end are written through the mapping: without their blocks a
    // full disk would fault there instead of refusing the edit here.
    // Writes seen before are another program's; those of the growth are the document's own.
    TakeWrites(false);
    for (const SampleIndex want : {size, needed}) {
        if (want < needed || want <= fileSize)
            continue;
        FileHandle.setSize(want);
        const int err = FileHandle.reserve(fileSize, want - fileSize);
        if (err == 0) {
            fileSize_ = want;
            TakeWrites(true);
            KnowStamp(FileHandle.stamp());
            return want;
        }
        FileHandle.setSize(fileSize);
        if (err != ENOSPC && err != EDQUOT && err != EFBIG) {
            if (journalled) {
                plat::SaveJournal::remove(growthJournal_);
                growthJournal_.clear();
            }
            throw plat::SystemError(err, FileName);
        }
        if (want == needed)
            break;
    }
    if (journalled) {
        plat::SaveJournal::remove(growthJournal_);
        growthJournal_.clear();
    }
    TakeWrites(true);
    KnowStamp(FileHandle.stamp());
    throw EWaveErr(LngText("NotEnoughDiskSpace") + "\n" + FileName);
}

void tFileSpeechEdit::ParseView(SampleIndex imageSize)
{
    TPcmWaveFormat* format = nullptr;
    std::uint8_t* data = nullptr;
    SampleIndex dataSize = 0;
    if (!ParseWaveHeader(ViewBase, imageSize, format, dataSize, data))
        throw EWaveErr(LngText("InvalidFile"));
    // Anything else would be read as mono PCM and shown, played and saved wrongly.
    if (!SupportedPcmFormat(*format) || EnvelopeBlockBytes(*format) == 0)
        throw EWaveErr(LngText("FileFormatNotSupported"));
    // Read from a copy of the document's own: the scanner and the player read it while the
    // header's page may hold another program's bytes for a moment, until KeepOwnHeader.
    keptFormat_ = *format;
    Format = &keptFormat_;
    Data = data;
    SetDataSize(dataSize);
    header_.assign(ViewBase, data);
}

// ---- changes made by other programs ------------------------------------------------------------

void tFileSpeechEdit::NoteChangedOutside(SampleIndex fileSizeNow, bool contents)
{
    if (!changedOutside_) {
        contentsChangedOutside_ = false; // a new change since the last save
        followPending_ = false;
    }
    changedOutside_ = true;
    // The private view still shares every page the document did not write with the file.
    contentsChangedOutside_ = contentsChangedOutside_ || contents;
    followPending_ = followPending_ || contents;
    if (fileSizeNow < fileSize_) {
        // Whatever the document did not write itself is gone from the file: zeros, not a fault.
        view_.zeroUnwrittenFrom(fileSizeNow);
        fileSize_ = fileSizeNow;
    }
    if (contents)
        KeepOwnHeader();
}

void tFileSpeechEdit::KeepOwnHeader()
{
    const SampleIndex n = SampleIndex(header_.size());
    if (Data == nullptr || n == 0 || std::memcmp(ViewBase, header_.data(), std::size_t(n)) == 0)
        return;
    // A page of its own first: the file's page may be cut away under the copy.
    MarkWritten(ViewBase, n);
    std::memcpy(ViewBase, header_.data(), std::size_t(n));
}

void tFileSpeechEdit::CheckReadable() const
{
    if (!UnreadableNote.empty())
        throw EWaveErr(UnreadableNote);
}

void tFileSpeechEdit::Play(bool looped)
{
    CheckReadable();
    tSpeechBlock::Play(looped);
}

tFileSpeechEdit::OutsideChange tFileSpeechEdit::FollowOutsideChange(bool mayReload)
{
    if (WorkerThread.Exists())
        return OutsideChange::None; // our own save is writing
    const bool reported = CheckOutsideChange();
    if (!changedOutside_ || !followPending_)
        return reported ? OutsideChange::Replaced : OutsideChange::None;
    // A document that shows nothing has nothing to keep.
    if (mayReload || !UnreadableNote.empty()) {
        ReadFileAgain();
        return UnreadableNote.empty() ? OutsideChange::Reloaded : OutsideChange::Unreadable;
    }
    FollowFileKeepingEdits();
    return OutsideChange::Mixed;
}

void tFileSpeechEdit::FollowFileKeepingEdits()
{
    StopScan();
    StopMover();
    StopProgramPlayer();
    const plat::FileStamp held = FileHandle.stamp();
    view_.followFile(held.size);
    (void)view_.takeLostPages();
    fileSize_ = held.size;
    followPending_ = false;
    KeepOwnHeader();
    DirtyFrom = 0; // every envelope block may have changed
}

void tFileSpeechEdit::ReadFileAgain()
{
    StopScan();
    StopMover();
    StopProgramPlayer();
    // The growth room went with the file as it was: its journal must not cut the new one.
    if (!growthJournal_.empty()) {
        plat::SaveJournal::remove(growthJournal_);
        growthJournal_.clear();
    }
    std::string problem;
    SampleIndex size = 0;
    try {
        TakeWrites(false);
        const plat::FileStamp held = FileHandle.stamp();
        KnowStamp(held);
        size = held.size;
        if (size == 0)
            throw EWaveErr(LngText("FileEmptyNow"));
        if (size > kMaxMappedBytes)
            throw EWaveErr(LngText("FileTooLarge"));
        // The view becomes the file's as it is now, every page; nothing is written to the file.
        view_.remap(size, size);
        view_.rebind(FileHandle.fd(), size);
        ViewBase = view_.data();
        Data = nullptr;
        ParseView(size);
        // What the open dialog lets through, and no less.
        if (Format->SamplesPerSec < 8000 || Format->SamplesPerSec > 44100)
            throw EWaveErr(LngText("FileFormatNotSupported"));
        if (DataSize * 10 < SampleIndex(Format->SamplesPerSec) * Format->BlockAlign)
            throw EWaveErr(LngText("InvalidFileSize"));
    } catch (const EWaveErr& e) {
        problem = e.what();
    } catch (const plat::SystemError& e) {
        problem = e.what();
    }
    fileSize_ = size;
    openFileSize_ = size;
    savedSize_ = size;
    changedOutside_ = false;
    contentsChangedOutside_ = false;
    followPending_ = false;
    (void)view_.takeLostPages();
    Position = 0;
    if (problem.empty()) {
        UnreadableNote.clear();
        MappedSize = view_.size();
        EnvelopeBlock = EnvelopeBlockBytes(*Format);
        Envelope.clear();
        Envelope.resize(MappedSize / EnvelopeBlock + 1);
        DirtyFrom = 0;
    } else {
        // Nothing to show, play or copy: the format last read stays for what asks for one.
        UnreadableNote = LngText("FileUnreadableOutside") + "\n" + problem + "\n" + FileName;
        Data = nullptr;
        Format = &keptFormat_;
        SetDataSize(0);
        Envelope.clear();
    }
    PlayStart = 0;
    PlayLength = FrameCount;
    SelStart = std::min(SelStart, FrameCount);
    SelLength = std::min(SelLength, FrameCount - SelStart);
}

bool tFileSpeechEdit::NoteHeldFileChange()
{
    TakeWrites(false);
    plat::FileStamp now;
    try {
        now = FileHandle.stamp();
    } catch (const plat::SystemError&) {
        return false;
    }
    const bool shortened = now.size < fileSize_;
    const bool written = WrittenSinceKnown(now);
    const bool lost = view_.takeLostPages();
    if (!shortened && !written && !lost)
        return false;
    NoteChangedOutside(now.size, true);
    knownStamp_.size = now.size; // reported once; Save still asks, changedOutside_ being set
    knownStamp_.modifiedNs = now.modifiedNs;
    knownStamp_.changedNs = now.changedNs;
    knownStamp_.links = now.links;
    dataWritten_ = false;
    otherWrote_ = false;
    reportedStamp_ = now;
    return true;
}

void tFileSpeechEdit::CheckFileUnchanged()
{
    if (NoteHeldFileChange())
        throw EWaveErr(LngText("FileChangedOutside") + "\n" + FileName);
}

void tFileSpeechEdit::CheckNoPagesLost()
{
    if (!view_.takeLostPages())
        return;
    SampleIndex sizeNow = fileSize_;
    try {
        sizeNow = FileHandle.size();
    } catch (const plat::SystemError&) {
    }
    NoteChangedOutside(sizeNow, true);
    throw EWaveErr(LngText("FileChangedOutside") + "\n" + FileName);
}

bool tFileSpeechEdit::CheckOutsideChange()
{
    if (WorkerThread.Exists() || (Data == nullptr && UnreadableNote.empty()))
        return false; // our own save is writing
    TakeWrites(false);
    plat::FileStamp atPath;
    const bool exists = plat::stampOfPath(FileName, atPath);
    const plat::FileStamp held = [this] {
        try {
            return FileHandle.stamp();
        } catch (const plat::SystemError&) {
            return knownStamp_; // nothing to tell by
        }
    }();
    const bool lostPages = view_.takeLostPages();
    const bool heldChanged = WrittenSinceKnown(held) || lostPages;
    const bool same = exists && SameAsKnown(atPath) && !heldChanged;
    const plat::FileStamp seen = exists ? atPath : plat::FileStamp{};
    // A stamp told already is told again only after another write (in the same second, where
    // the file system keeps whole seconds, it is the same stamp).
    if (same || (seen == reportedStamp_ && !lostPages && !otherWrote_))
        return false;
    reportedStamp_ = seen;
    NoteChangedOutside(held.size, heldChanged);
    // Told now: the next edit does not stop to tell it again.
    knownStamp_.size = held.size;
    knownStamp_.modifiedNs = held.modifiedNs;
    knownStamp_.changedNs = held.changedNs;
    knownStamp_.links = held.links;
    dataWritten_ = false;
    otherWrote_ = false;
    return true;
}

void tFileSpeechEdit::TakeWrites(bool afterOwnWrites)
{
    const plat::WriteWatch::Writes seen = writeWatch_.take();
    if (seen.otherData || (seen.ownData && !afterOwnWrites))
        dataWritten_ = true;
    if (seen.otherData)
        otherWrote_ = true;
}

bool tFileSpeechEdit::WrittenSinceKnown(const plat::FileStamp& now) const
{
    // Another program's write the watch saw is one, even where the file system keeps whole
    // seconds and the write left the file's times as they were.
    return otherWrote_ || now.writtenSince(knownStamp_, dataWritten_ || !writeWatch_.watching());
}

bool tFileSpeechEdit::SameAsKnown(const plat::FileStamp& now) const
{
    return now.key == knownStamp_.key && now.links == knownStamp_.links && !WrittenSinceKnown(now);
}

void tFileSpeechEdit::KnowStamp(const plat::FileStamp& stamp)
{
    knownStamp_ = stamp;
    dataWritten_ = false;
    otherWrote_ = false;
}

void tFileSpeechEdit::MarkWritten(const std::uint8_t* address, SampleIndex count)
{
    if (ViewBase != nullptr)
        view_.markWritten(address - ViewBase, count);
}

// ---- envelope scan -----------------------------------------------------------------------------

void tFileSpeechEdit::StartScan(SampleIndex startByte, SampleIndex lenBytes, bool sizeChanged)
{
    StopScan();
    const SampleIndex first = startByte / EnvelopeBlock;
    if (first < DirtyFrom)
        DirtyFrom = first;
    ScanTo = (startByte + lenBytes) / EnvelopeBlock;
    ScanOn = sizeChanged;
    const SampleIndex blocks = ScanTo - DirtyFrom;
    const ProgressScale scale(blocks + 1);

    ScanCancel.store(false);
    WaitProgress.store(0);
    ScanThread.Start([this] { RunScanner(); });
    try {
        ShowWaitIndicator(LngText("FileScanning"), scale(blocks));
    } catch (...) {
        // Only the worker of an open wait may write the counter: a cancelled scan stops here.
        StopScan();
        WaitProgress.store(0);
        throw;
    }
}

void tFileSpeechEdit::StopScan()
{
    if (!ScanThread.Exists())
        return;
    ScanCancel.store(true);
    ScanThread.Join();
}

void tFileSpeechEdit::ScanBlock(SampleIndex block)
{
    EnvelopeEntry e;
    if (ScanEnvelopeBlock(Data, DataSize, int(blockAlign()), EnvelopeBlock, block, e))
        Envelope.set(block, e);
}

void tFileSpeechEdit::RunScanner()
{
    SetCurrentThreadPriority(ThreadPriority::Lowest);
    const SampleIndex endBlock = DataSize / EnvelopeBlock;
    if (ScanTo == endBlock)
        ScanOn = false;
    const SampleIndex from = DirtyFrom;
    const ProgressScale scale(ScanTo - from + 1);

    SampleIndex i = from;
    for (; i <= ScanTo; ++i) {
        if (i * EnvelopeBlock >= DataSize && i < ScanTo)
            i = ScanTo; // nothing past the data to look at
        ScanBlock(i);
        if (ScannerBlockHook)
            ScannerBlockHook();
        if (ScanCancel.load(std::memory_order_relaxed))
            return; // the wait was cancelled and has ended already
        WaitProgress.store(scale(i + 1 - from), std::memory_order_relaxed);
    }
    CloseWaitIndicator();
    if (!ScanOn)
        return;
    // The rest of the data after a length change: in the background, outside any wait.
    ScanOn = false;
    ScanTo = endBlock;
    for (; i <= ScanTo; ++i) {
        ScanBlock(i);
        if (ScanCancel.load(std::memory_order_relaxed))
            return;
    }
}

// ---- save --------------------------------------------------------------------------------------

void tFileSpeechEdit::StopMover()
{
    if (!WorkerThread.Exists())
        return;
    WorkerCancel.store(true);
    WorkerThread.Join();
}

void tFileSpeechEdit::Save()
{
    if (Data == nullptr)
        return;
    StopMover();
    if (ReadOnly)
        throw EWaveErr(LngText("FileReadOnly") + "\n" + FileName);
    // Before anything reads the view to write it: a file that another program cut or wrote
    // since the watch last looked is noticed here, its lost pages made zeros, and the save asks.
    NoteHeldFileChange();
    bool wholeFile = false;
    if (!ConfirmSaveTarget(wholeFile))
        return; // the document stays modified
    const SampleIndex total = WriteSizeFields();
    PlanSave(total, wholeFile);

    lastSaveCompleted_ = false;
    saverError_ = 0;
    saveWarning_ = 0;
    saveJournalRetired_ = {};
    saveOverlapped_ = false;
    saveOverlappedAfter_ = false;
    saveStamp_ = {};
    // From here on any other program's write of the file is one that overlaps the save.
    try {
        saveStartStamp_ = FileHandle.stamp();
    } catch (const plat::SystemError& e) {
        throw plat::SystemError(e.code().value(), FileName);
    }
    saveSizeSeen_ = saveStartStamp_.size;
    SaveWarning.clear();
    WorkerCancel.store(false);
    WaitProgress.store(0);
    WaitCancelable.store(true);
    WorkerThread.Start([this] { RunPageSaver(); });
    try {
        ShowWaitIndicator(LngText("FileSaving"), ProgressScale(saveTotal_)(saveTotal_));
    } catch (const ECancelWaitIndicator&) {
        StopMover(); // the saver rolls the file back, unless it had already put the new one in place
        WaitProgress.store(0);
        FinishSave();
        return;
    } catch (...) {
        StopMover();
        WaitProgress.store(0);
        FinishSave();
        throw;
    }
    WorkerThread.Join();
    FinishSave();
    if (saveOverlapped_) {
        std::string text = LngText("FileWrittenDuringSave") + "\n" + FileName;
        if (const std::string left = JournalLeftNote(saveJournalRetired_, FileName, false); !left.empty())
            text += "\n\n" + left;
        throw EWaveErr(text);
    }
    if (saverError_ != 0 && lastSaveCompleted_)
        throw EWaveErr(LngText("SavedNotHeld") + " (" +
                       std::error_code(saverError_, std::generic_category()).message() + ")\n" + FileName);
    if (saverError_ != 0)
        throw plat::SystemError(saverError_, FileName);
}

// The file at the path must still be the one the document opened, as the document left it.
bool tFileSpeechEdit::ConfirmSaveTarget(bool& wholeFile)
{
    plat::FileStamp atPath;
    const bool exists = plat::stampOfPath(FileName, atPath);
    // The file a save beside may replace: this one, and no other that comes to the name later.
    saveReplaces_ = exists ? std::optional<plat::FileKey>(atPath.key) : std::nullopt;
    if (exists && SameAsKnown(atPath) && !changedOutside_)
        return true;
    if (Owner == nullptr || !Owner->AskOkCancel(LngText("FileChangedBeforeSave") + "\n" + FileName))
        return false;
    wholeFile = true; // what the document holds, written there as a new file
    return true;
}

SampleIndex tFileSpeechEdit::WriteSizeFields()
{
    const SampleIndex total = (Data - ViewBase) + DataSize;
    if (total - 8 > SampleIndex(UINT32_MAX))
        throw EWaveErr(LngText("FileTooLarge"));
    // The file ends with the data chunk; whatever followed it is no longer counted.
    writeU32(Data - 4, std::uint32_t(DataSize));
    MarkWritten(Data - 4, 4);
    writeU32(ViewBase + 4, std::uint32_t(total - 8));
    MarkWritten(ViewBase + 4, 4);
    MoveSource[0] = ViewBase;
    MoveDest[0] = Data + DataSize;
    MoveCount[0] = total;
    return total;
}

// The runs of written pages up to the end of the data, the pages with the RIFF and data sizes
// last; and the road: most of the file written (or a new file wanted) goes beside and is renamed.
void tFileSpeechEdit::PlanSave(SampleIndex total, bool wholeFile)
{
    const SampleIndex page = plat::FileMapping::pageSize();
    const std::array<SampleIndex, 2> header{0, (Data - 4 - ViewBase) / page * page};
    const auto isHeader = [&](SampleIndex p) { return p == header[0] || p == header[1]; };
    saveRuns_.clear();
    SampleIndex dirty = 0;
    for (SampleIndex cursor = 0; cursor < total;) {
        const plat::FileMapping::Region region = view_.region(cursor);
        if (region.size == 0)
            break;
        const SampleIndex regionEnd = std::min(region.base + region.size, total);
        if (region.written) {
            for (SampleIndex from = cursor; from < regionEnd;) {
                const SampleIndex pageBase = from / page * page;
                if (isHeader(pageBase)) {
                    from = std::min(pageBase + page, regionEnd);
                    continue;
                }
                SampleIndex runEnd = from;
                while (runEnd < regionEnd && !isHeader(runEnd / page * page))
                    runEnd = std::min(runEnd / page * page + page, regionEnd);
                saveRuns_.push_back({from, runEnd});
                dirty += runEnd - from;
                from = runEnd;
            }
        }
        cursor = regionEnd;
    }
    saveHeaderRuns_ = 0;
    for (std::size_t k = 0; k < header.size(); ++k) {
        const SampleIndex h = header[k];
        if ((k == 1 && h == header[0]) || h >= total || !view_.pageWritten(h))
            continue;
        ++saveHeaderRuns_;
        saveRuns_.push_back({h, std::min(h + page, total)});
        dirty += std::min(h + page, total) - h;
    }
    const bool besideAllowed = plat::folderWritable(std::filesystem::path(folderOf(realName_)));
    saveBeside_ = wholeFile || (besideAllowed && 2 * dirty >= total);
    // Leftovers of killed saves go before this one adds its own side file.
    plat::removeStrayParts(realName_);

    if (!saveBeside_) {
        if (plat::SaveJournal::pathFor(realName_).empty())
            throw EWaveErr(LngText("NoJournalFolder") + "\n" + FileName);
        // The save leaves the file exactly `total` bytes long: what the view holds past that and
        // never wrote becomes zeros instead of pages the cut would take away.
        // Cutting a file takes away even the private copies of its pages past the cut: what the
        // view holds there (nothing of the document) becomes zero pages of its own first.
        const SampleIndex cut = (total + page - 1) / page * page;
        if (FileHandle.size() > total && cut < view_.size()) {
            view_.clearWritten(cut, view_.size() - cut);
            view_.zeroUnwrittenFrom(cut);
        }
        if (total < savedSize_)
            dirty += savedSize_ - total; // the journal keeps the tail the save cuts off
    }
    saveTotal_ = saveBeside_ ? total : dirty + total; // the journal's copy, then the walk
    saveDone_ = 0;
    savePieces_ = 0;
}

bool tFileSpeechEdit::SaveFault(SaveStep step, int piece)
{
    if (!SaveFaultHook)
        return false;
    if (const int err = SaveFaultHook(step, piece)) {
        saverError_ = err;
        return true;
    }
    return false;
}

bool tFileSpeechEdit::OtherWriterSeen()
{
    // A close after opening for writing is not counted: another copy of the program that looks
    // at the file opens it so and writes nothing.
    const bool watched = writeWatch_.watching();
    if (watched && writeWatch_.take().otherData) {
        otherWrote_ = true;
        return true;
    }
    plat::FileStamp now;
    try {
        now = FileHandle.stamp();
    } catch (const plat::SystemError&) {
        return false; // nothing to tell by
    }
    // A save beside never writes the old file: any write moves its size or times, one through a
    // shared mapping too, which makes no event. In place the save's own writes move the times,
    // but the length the save gave the file is known: a cut shows there at once, while the
    // kernel reports it only once the cut pages are gone (milliseconds for a large file).
    if (saveBeside_)
        return now.writtenSince(saveStartStamp_, !watched);
    return now.size != saveSizeSeen_;
}

bool tFileSpeechEdit::WritePieces(plat::File& file, SampleIndex from, SampleIndex to)
{
    // Pieces end on whole units of the journal's check (4096 bytes): a stop between two pieces
    // leaves every unit wholly old or wholly new.
    const SampleIndex unit = plat::kJournalUnit;
    const SampleIndex chunk = (std::max<SampleIndex>(MoveCount[0] / 200, 65536) + unit - 1) / unit * unit;
    const ProgressScale scale(saveTotal_);
    while (from < to) {
        SampleIndex end = std::min(from + chunk, to);
        if (end < to && end / unit * unit > from)
            end = end / unit * unit;
        const SampleIndex n = end - from;
        const SampleIndex put =
            SaveShortWriteHook ? std::clamp<SampleIndex>(SaveShortWriteHook(savePieces_, n), 0, n) : n;
        // Looked at before every write: another program's file is not written over any further.
        if (OtherWriterSeen()) {
            saveOverlapped_ = true;
            return false;
        }
        if (const int err = file.writeAt(from, ViewBase + from, put)) {
            saverError_ = err;
            return false;
        }
        if (&file == &FileHandle)
            saveSizeSeen_ = std::max(saveSizeSeen_, from + put);
        if (put < n) {
            if (!SaveFault(SaveStep::ShortWrite, savePieces_))
                saverError_ = EIO;
            return false;
        }
        from += n;
        saveDone_ += n;
        WaitProgress.store(scale(saveDone_), std::memory_order_relaxed);
        if (SaverPieceHook)
            SaverPieceHook();
        if (SaveFault(SaveStep::PieceWritten, savePieces_++))
            return false;
        if (WorkerCancel.load())
            return false;
    }
    return true;
}

void tFileSpeechEdit::RunPageSaver()
{
    SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    if (saveBeside_)
        RunBesideSave();
    else
        RunJournaledSave();
    // A saver stopped by its cancel flag leaves the wait alone: it has ended already.
    if (!WorkerCancel.load())
        CloseWaitIndicator();
}

// In place: the old contents of every page about to be written go to the journal, which is on
// disk before the first page changes; any stop after that puts them back.
void tFileSpeechEdit::RunJournaledSave()
{
    const ProgressScale scale(saveTotal_);
    const SampleIndex total = MoveCount[0];
    std::unique_ptr<plat::SaveJournal> journal;
    try {
        // A rollback gives the file its length as last saved; the growth room is no part of it.
        journal = std::make_unique<plat::SaveJournal>(FileHandle, savedSize_, total, plat::SaveJournal::Kind::Save,
                                                      realName_);
        if (SaveFault(SaveStep::JournalStarted, 0))
            return; // nothing written yet: the unsealed journal goes
        for (const Run& run : saveRuns_) {
            journal->keep(run.from, run.to - run.from, ViewBase + run.from);
            saveDone_ += run.to - run.from;
            WaitProgress.store(scale(saveDone_), std::memory_order_relaxed);
            if (WorkerCancel.load())
                return; // nothing written yet: the unsealed journal goes
        }
        if (total < savedSize_) {
            journal->keep(total, savedSize_ - total, nullptr); // the tail the save cuts off
            saveDone_ += savedSize_ - total;
        }
        journal->seal();
    } catch (const plat::SystemError& e) {
        saverError_ = e.code().value();
        // A file cut or written by another program while its old bytes were being kept: the save
        // failed because of that write, and says so.
        if (OtherWriterSeen())
            saveOverlapped_ = true;
        return;
    }
    bool stopped = SaveFault(SaveStep::JournalSealed, 0);
    const SampleIndex walkStart = saveDone_;
    SampleIndex walked = 0; // bytes of the file passed, written or not
    for (std::size_t i = 0; i < saveRuns_.size() && !stopped; ++i) {
        const Run& run = saveRuns_[i];
        const bool header = i + saveHeaderRuns_ >= saveRuns_.size();
        if (header && i + saveHeaderRuns_ == saveRuns_.size() && SaveFault(SaveStep::BeforeHeader, 0)) {
            stopped = true;
            break;
        }
        saveDone_ = walkStart + std::max(walked, run.from);
        stopped = !WritePieces(FileHandle, run.from, run.to);
        walked = std::max(walked, run.to);
    }
    if (!stopped && OtherWriterSeen())
        stopped = saveOverlapped_ = true; // its file is not cut to the document's length
    if (!stopped) {
        // The file ends with the data chunk, as the header now says: growth room and an old
        // longer tail go, under the journal.
        try {
            if (FileHandle.size() != total)
                FileHandle.setSize(total);
            saveSizeSeen_ = total;
        } catch (const plat::SystemError& e) {
            saverError_ = e.code().value();
            stopped = true;
        }
    }
    if (!stopped) {
        if (const int err = FileHandle.sync()) {
            saverError_ = err;
            stopped = true;
        }
    }
    if (!stopped) {
        // The file as the save left it; any other program's write until here means the save
        // may not be whole in it.
        try {
            saveStamp_ = FileHandle.stamp();
        } catch (const plat::SystemError&) {
            saveStamp_ = {};
        }
        if (OtherWriterSeen())
            stopped = saveOverlapped_ = true;
    }
    // A stop for any other reason (a failed write, a cancel) after another program wrote the file
    // leaves it to that program too: its bytes are not written over with the old ones.
    if (stopped && !saveOverlapped_ && OtherWriterSeen())
        saveOverlapped_ = true;
    if (stopped && saveOverlapped_) {
        // The file is another program's now: putting the old bytes back would write over what
        // it wrote, as the rest of the save would have. The journal must never be applied.
        saveJournalRetired_ = journal->finish();
        return;
    }
    if (stopped) {
        if (const int err = journal->rollback(); err != 0 && saverError_ == 0)
            saverError_ = err; // the journal stays: the next opening rolls the file back
        return;
    }
    // The growth's journal goes first: until the save's own goes, that one restores the same
    // saved length.
    plat::SaveJournal::remove(growthJournal_);
    growthJournal_.clear();
    // Gone, or at least never to be applied again: the save has happened.
    saveJournalRetired_ = journal->finish();
    saveDone_ = saveTotal_;
    WaitProgress.store(scale(saveTotal_), std::memory_order_relaxed);
    wroteFile_ = true;
    lastSaveCompleted_ = true;
}

// Beside: the whole new file next to the old one, on disk, then renamed over it. Until the
// rename the old file is untouched; the rename replaces it in one step. The new file is locked
// before the rename, and its descriptor becomes the document's, so that no other copy of the
// program ever finds the recording unlocked.
void tFileSpeechEdit::RunBesideSave()
{
    // A link is saved where it points, and stays a link.
    const std::filesystem::path target(realName_);
    std::filesystem::path part;
    const SampleIndex total = MoveCount[0];
    bool renamed = false;
    plat::File out;
    try {
        struct stat st {};
        const mode_t mode = ::fstat(FileHandle.fd(), &st) == 0 ? mode_t(st.st_mode & 07777) : plat::kNewFileMode;
        out = plat::createPartFile(target, mode, part);
        out.lock();
        // Once renamed, the new file is the document's: its writers are watched from the start.
        savedWatch_ = plat::WriteWatch(out.fd());
        // The part file starts with our mark, on disk before the bulk, so that a killed save's
        // part file is known as ours; the file's own first bytes replace it only when all the
        // rest is on disk.
        const SampleIndex marked = std::min<SampleIndex>(sizeof plat::kPartMark, total);
        int err = out.reserve(0, total);
        if (err == 0)
            err = out.sync();
        bool stopped = err != 0;
        if (!stopped)
            stopped = !WritePieces(out, marked, total);
        if (!stopped && total < SampleIndex(sizeof plat::kPartMark)) {
            try {
                out.setSize(total);
            } catch (const plat::SystemError& e) {
                err = e.code().value();
                stopped = true;
            }
        }
        if (!stopped && (err = out.sync()) != 0)
            stopped = true;
        if (!stopped && (err = out.writeAt(0, ViewBase, marked)) != 0)
            stopped = true;
        if (!stopped && (err = out.sync()) != 0)
            stopped = true;
        // Another program's write of the old file would go with it.
        if (!stopped && OtherWriterSeen())
            stopped = saveOverlapped_ = true;
        if (!stopped)
            stopped = SaveFault(SaveStep::BeforeRename, 0);
        if (!stopped) {
            // Put only over the file the save started from: another program's file renamed to
            // the name meanwhile stays, and is told as its write during the save.
            err = plat::placePart(out, part, target, saveReplaces_ ? &*saveReplaces_ : nullptr);
            renamed = err == 0;
            if (err == plat::kOtherFileAtName) {
                saveOverlapped_ = true;
                err = 0;
            }
        }
        if (err != 0 && saverError_ == 0)
            saverError_ = err;
    } catch (const plat::SystemError& e) {
        saverError_ = e.code().value();
    }
    if (!renamed) {
        out.close();
        if (!part.empty())
            ::unlink(part.c_str());
        return;
    }
    // From here on the save has happened, whatever follows. A write of the old file since the
    // last look, before the rename or after it, is not in the file at the name.
    saveOverlappedAfter_ = OtherWriterSeen();
    try {
        saveStamp_ = out.stamp();
    } catch (const plat::SystemError&) {
        saveStamp_ = {};
    }
    saveWarning_ = plat::syncFolder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
    // The old file and its growth went with the rename (a growth's journal left by a crash
    // here names the old file, and the next opening drops it).
    plat::SaveJournal::remove(growthJournal_);
    growthJournal_.clear();
    // The document holds the new file through the descriptor that wrote and locked it, never
    // through whatever is at the name by now. A duplicate keeps the description, and its lock,
    // open while the unshared place in the registry is given back. Closed on exec: a program
    // started later would hold the lock as long as it runs.
    const int held = ::fcntl(out.fd(), F_DUPFD_CLOEXEC, 0);
    out.close();
    try {
        if (held < 0)
            throw plat::SystemError(errno, FileName);
        savedFile_ = plat::File::adopt(held, FileName, plat::AccessReadWrite, plat::ShareRead);
    } catch (const plat::SystemError& e) {
        saverError_ = e.code().value(); // saved, but the document cannot hold the new file
    }
    SaveFault(SaveStep::AfterRename, 0);
    saveDone_ = saveTotal_;
    wroteFile_ = true;
    lastSaveCompleted_ = true;
}

// On the user-interface thread once the saver has ended, whatever its end.
void tFileSpeechEdit::FinishSave()
{
    plat::WriteWatch newWatch = std::move(savedWatch_);
    if (saveOverlapped_) {
        // Nothing of the file is the document's: what the other program made of it is a change
        // from outside, found as any other against the stamp from before the save.
        dataWritten_ = true;
        return;
    }
    if (!lastSaveCompleted_) {
        // A rollback wrote the old bytes back: the file is still the document's own.
        if (!saveBeside_ && !changedOutside_) {
            try {
                TakeWrites(true);
                KnowStamp(FileHandle.stamp());
                reportedStamp_ = knownStamp_;
            } catch (const plat::SystemError&) {
            }
        }
        return;
    }
    bool held = true;
    if (saveBeside_) {
        if (savedFile_.isOpen()) {
            writeWatch_ = std::move(newWatch);
            FileHandle = std::move(savedFile_);
            fileSize_ = FileHandle.size();
            view_.rebind(FileHandle.fd(), fileSize_);
            openFileSize_ = fileSize_;
        } else {
            held = false;
        }
    } else {
        for (const Run& run : saveRuns_)
            view_.clearWritten(run.from, run.to - run.from);
    }
    saveRuns_.clear();
    if (saveWarning_ != 0)
        SaveWarning = LngText("SavedFolderNotFlushed") + " (" +
                      std::error_code(saveWarning_, std::generic_category()).message() + ")\n" + FileName;
    if (const std::string left = JournalLeftNote(saveJournalRetired_, FileName, true); !left.empty())
        SaveWarning += (SaveWarning.empty() ? "" : "\n\n") + left;
    if (saveOverlappedAfter_)
        SaveWarning += (SaveWarning.empty() ? "" : "\n\n") + LngText("SavedOverOtherWrite") + "\n" + FileName;
    if (!held) {
        // The new file is saved at the name, but the document still holds the old one: the
        // edits stay unsaved in it, and its next save asks before it writes the file anew.
        changedOutside_ = true;
        return;
    }
    changedOutside_ = false;
    // The file as the save left it, not as it is now: another program's write since is a change
    // from outside.
    try {
        KnowStamp(saveStamp_.key == plat::FileKey{} ? FileHandle.stamp() : saveStamp_);
        fileSize_ = knownStamp_.size;
    } catch (const plat::SystemError&) {
    }
    TakeWrites(true);
    reportedStamp_ = knownStamp_;
    savedSize_ = MoveCount[0];
    if (Owner != nullptr)
        Owner->SetModifiedCount(0);
}

} // namespace vx
