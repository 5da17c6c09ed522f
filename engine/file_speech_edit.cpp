#include "engine/file_speech_edit.h"

#include "engine/document_window.h"
#include "engine/errors.h"
#include "engine/player_link.h"
#include "engine/text_lookup.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace vx {

namespace {

std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void writeU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

void stopProgramPlayer()
{
    if (IPlayer* player = ProgramPlayer())
        player->Stop();
}

std::string folderOf(const std::string& fileName)
{
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

} // namespace

SampleIndex GrownMappingSize(SampleIndex size)
{
    const SampleIndex thrice = 3 * size;
    SampleIndex grown = thrice / 2;
    if (thrice % 2 != 0 && grown % 2 != 0)
        ++grown;
    return grown;
}

// ---- Create and Destroy ------------------------------------------------------------------------

tFileSpeechEdit::tFileSpeechEdit(const std::string& fileName)
    : FileName(fileName)
{
    FileHandle = plat::File::open(fileName, plat::AccessReadWrite, plat::ShareRead, plat::Disposition::OpenExisting);
    openFileSize_ = FileHandle.size();
    MapFile(0);
    PlayStart = 0;
    PlayLength = FrameCount;
    SelStart = 0;
    SelLength = 0;
    DirtyFrom = 2147483647;
}

tFileSpeechEdit::~tFileSpeechEdit()
{
    StopScan();
    StopMover();
    stopProgramPlayer(); // a playback may still read the view
    Envelope.clear();
    const SampleIndex dataOffset = Data != nullptr ? Data - ViewBase : -1;
    view_.unmap();
    ViewBase = nullptr;
    Data = nullptr;
    Format = nullptr;
    if (FileHandle.isOpen()) {
        try {
            CutFileBack(dataOffset);
        } catch (...) {
            // The file keeps its length: nothing of it is lost.
        }
        FileHandle.close();
    }
}

// Unsaved: the file goes back to its size at opening (growth room only; a file never grown is
// not touched, whatever its RIFF size says). Saved: to the stored RIFF size + 8, the end of the
// data chunk as last saved, but never below the end of the data the stored header describes.
void tFileSpeechEdit::CutFileBack(SampleIndex dataOffset)
{
    const SampleIndex current = FileHandle.size();
    SampleIndex target = current;
    if (!wroteFile_) {
        target = openFileSize_;
    } else if (dataOffset >= 8) {
        std::uint8_t riff[4];
        std::uint8_t data[4];
        if (FileHandle.readAt(4, riff, 4) == 4 && FileHandle.readAt(dataOffset - 4, data, 4) == 4)
            target = std::max(SampleIndex(readU32(riff)) + 8, dataOffset + SampleIndex(readU32(data)));
    }
    if (target < current)
        FileHandle.setSize(target);
}

// ---- mapping -----------------------------------------------------------------------------------

void tFileSpeechEdit::MapFile(SampleIndex size)
{
    StopScan();
    StopMover();
    stopProgramPlayer();
    const SampleIndex fileSize = FileHandle.size();
    if (size == 0) {
        size = fileSize;
    } else {
        const SampleIndex grown = GrownMappingSize(size);
        const plat::SystemInfo& sys = plat::SystemInfo::current();
        if (grown <= kMaxMappedBytes && grown < sys.freeDiskBytes(folderOf(FileName))
            && 2 * grown < sys.availablePageFileBytes())
            size = grown;
    }
    if (size > kMaxMappedBytes)
        throw EWaveErr(LngText("FileTooLarge"));
    if (size <= 0)
        throw EWaveErr(LngText("InvalidFile"));
    if (fileSize < size)
        FileHandle.setSize(size); // pages past the end of the file must not be touched

    if (view_.isMapped())
        view_.remap(size); // a failure leaves the old view and its pointers as they were
    else
        view_ = plat::FileMapping::mapPrivate(FileHandle.fd(), size);
    ViewBase = view_.data();
    Data = nullptr;
    Format = nullptr;

    TPcmWaveFormat* format = nullptr;
    std::uint8_t* data = nullptr;
    SampleIndex dataSize = 0;
    // The image is what the file held; growth room is no part of it.
    if (!ParseWaveHeader(ViewBase, std::min(fileSize, size), format, dataSize, data) || EnvelopeBlockBytes(*format) == 0)
        throw EWaveErr(LngText("InvalidFile"));
    Format = format;
    Data = data;
    SetDataSize(dataSize);
    MappedSize = view_.size();
    EnvelopeBlock = EnvelopeBlockBytes(*Format);
    Envelope.resize(MappedSize / EnvelopeBlock + 1);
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
    lastSaveCompleted_ = false;
    saverError_ = 0;
    WorkerCancel.store(false);
    WaitProgress.store(0);
    WaitCancelable.store(true);
    WorkerThread.Start([this] { RunPageSaver(); });
    try {
        ShowWaitIndicator(LngText("FileSaving"), ProgressScale(total)(total));
    } catch (const ECancelWaitIndicator&) {
        StopMover(); // the file keeps what was written; the document stays modified
        WaitProgress.store(0);
        return;
    } catch (...) {
        StopMover();
        WaitProgress.store(0);
        throw;
    }
    WorkerThread.Join();
    if (saverError_ != 0)
        throw plat::SystemError(saverError_, FileName);
    if (lastSaveCompleted_ && Owner != nullptr)
        Owner->SetModifiedCount(0);
}

void tFileSpeechEdit::RunPageSaver()
{
    SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    const SampleIndex total = MoveCount[0];
    const SampleIndex end = MoveDest[0] - ViewBase;
    const SampleIndex chunk = std::max<SampleIndex>(total / 200, 65536);
    const SampleIndex page = plat::FileMapping::pageSize();
    const ProgressScale scale(total);
    SampleIndex done = 0;
    bool stopped = false;

    // The pages with the RIFF and data sizes are written last, so a cancelled or failed save
    // leaves the old header, which still describes a whole wave file.
    std::array<SampleIndex, 2> header{0, (Data - 4 - ViewBase) / page * page};
    const auto headerPages = [&](SampleIndex p) { return p == header[0] || p == header[1]; };

    const auto advance = [&](SampleIndex n) {
        done += n;
        WaitProgress.store(scale(done), std::memory_order_relaxed);
    };
    const auto copy = [&](SampleIndex from, SampleIndex to) {
        while (!stopped && from < to) {
            const SampleIndex n = std::min(chunk, to - from);
            if (const int err = FileHandle.writeAt(from, ViewBase + from, n)) {
                saverError_ = err;
                stopped = true;
                return;
            }
            wroteFile_ = true;
            advance(n);
            from += n;
            if (SaverPieceHook)
                SaverPieceHook();
            if (WorkerCancel.load())
                stopped = true;
        }
    };
    // Copies [from, to) page by page run, leaving out the header pages; marks what it wrote clean.
    const auto copyRun = [&](SampleIndex from, SampleIndex to) {
        while (!stopped && from < to) {
            const SampleIndex pageBase = from / page * page;
            if (headerPages(pageBase)) {
                from = std::min(pageBase + page, to);
                continue;
            }
            SampleIndex runEnd = from;
            while (runEnd < to && !headerPages(runEnd / page * page))
                runEnd = std::min(runEnd / page * page + page, to);
            copy(from, runEnd);
            if (!stopped)
                view_.clearWritten(from, runEnd - from);
            from = runEnd;
        }
    };

    SampleIndex cursor = MoveSource[0] - ViewBase;
    while (!stopped && cursor < end) {
        const plat::FileMapping::Region region = view_.region(cursor);
        if (region.size == 0)
            break;
        const SampleIndex regionEnd = std::min(region.base + region.size, end);
        if (!region.written) {
            advance(regionEnd - cursor);
        } else {
            // Header pages of this run are written, and counted, at the end.
            copyRun(cursor, regionEnd);
        }
        cursor = regionEnd;
    }
    for (std::size_t k = 0; k < header.size() && !stopped; ++k) {
        const SampleIndex h = header[k];
        if ((k == 1 && h == header[0]) || h >= end || !view_.pageWritten(h))
            continue;
        const SampleIndex to = std::min(h + page, end);
        copy(h, to);
        if (!stopped)
            view_.clearWritten(h, to - h);
    }

    if (!stopped)
        lastSaveCompleted_ = true;
    // A saver stopped by its cancel flag leaves the wait alone: it has ended already.
    if (!stopped || saverError_ != 0)
        CloseWaitIndicator();
}

} // namespace vx
