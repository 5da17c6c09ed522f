/*
 * Builds, writes and replays undo records for edits of a range of analysis frames, with each
 * record held in the window's undo list. FrameUndoRecordSize measures a record from the current
 * frame flags. WriteFrameUndoRecord then fills exactly that many bytes and marks the frames for
 * the edit. PushFrameUndo chains the two through the window's allocator, and PushFrameUndoOrAsk
 * falls back to asking the user and dropping every older record. ReplayFrameUndo walks a record
 * twice, checking the first time and writing the second, through one routine that reads entries in
 * the order the writer stores them.
 */
#include "editor/frame_undo.h"

#include "engine/bspline.h"
#include "engine/document_window.h"
#include "engine/spectrum_speech_edit.h"
#include "engine/text_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

// Kinds whose entries carry the harmonic envelope: the frame edit, the harmonic brush and the
// spectrogram brush. The noise brush (7) leaves it out.
bool keepsHarmonic(std::uint8_t kind)
{
    return kind == fuFrameEdit || kind == fuHarmonicAmpl || kind == fuSpectrogramAmpl;
}
// Kinds whose entries carry the noise envelope; here the harmonic brush (6) is the one left out.
bool keepsNoise(std::uint8_t kind) { return kind == fuFrameEdit || kind == fuNoiseAmpl || kind == fuSpectrogramAmpl; }

// The parts an amplitude edit writes; the frame edit decides its parts itself.
std::uint8_t partsWritten(std::uint8_t kind)
{
    // MarkFramesForEdit ORs this into the flags. For kind 5 it returns 0, so marking only clears
    // the bits outside kFrameUndoFlagMask. Kind 8 sets both part bits.
    switch (kind) {
    case fuHarmonicAmpl:
        return FrameVoiced;
    case fuNoiseAmpl:
        return FrameNoise;
    case fuSpectrogramAmpl:
        return FrameVoiced | FrameNoise;
    default:
        return 0;
    }
}

// last <= 0xFFFF because first and last go into u16 header fields. A range ending at frame 70000
// therefore has no record, even in a longer document.
bool validRange(const tSpectrumSpeechEdit& doc, int first, int last)
{
    return first >= 0 && first <= last && last < doc.AnalysisFrames && last <= 0xFFFF;
}

// Low byte first, whatever the host's byte order, and advances p past the two bytes.
void putU16(std::uint8_t*& p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p += 2;
}

void putF32(std::uint8_t*& p, float v)
{
    std::memcpy(p, &v, 4); // little-endian host
    p += 4;
}

// Copies n floats raw, so 4n bytes; n = 0 writes nothing.
void putF32s(std::uint8_t*& p, const float* v, int n)
{
    std::memcpy(p, v, std::size_t(n) * 4);
    p += std::size_t(n) * 4;
}

// Inverse of putU16: bytes 0x34, 0x12 give 0x1234.
std::uint16_t getU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

float getF32(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes of the SplineBuffer at p, or -1 when fewer than `available` bytes cannot hold it.
SampleIndex splineBufferBytes(const std::uint8_t* p, SampleIndex available)
{
    // A SplineBuffer is a u16 count followed by count floats. The count must be odd and at least
    // 5, and the whole buffer must lie inside `available`. For example, count 7 needs 2 + 28 = 30
    // bytes, while count 6 or 3 is refused.
    if (available < 2)
        return -1;
    const int count = getU16(p);
    const SampleIndex bytes = 2 + 4 * SampleIndex(count);
    if (count < 5 || count % 2 == 0 || bytes > available)
        return -1;
    return bytes;
}

// Walks the record; with `doc` non-const the frames are restored, otherwise only checked.
bool walkRecord(tSpectrumSpeechEdit& doc, const std::uint8_t* record, SampleIndex size, bool apply)
{
    if (record == nullptr || size < kFrameUndoHeader)
        return false;
    // Only the low byte of the first field counts as the kind; the high byte is ignored.
    const unsigned kind = getU16(record) & 0xFF;
    const int first = getU16(record + 2);
    const int last = getU16(record + 4);
    if (!IsFrameUndoKind(kind) || !validRange(doc, first, last))
        return false;
    const auto k = std::uint8_t(kind);
    const std::uint8_t* p = record + kFrameUndoHeader;
    const std::uint8_t* const end = record + size;
    // Bytes still unread. It is tested before every read, so a short record returns false instead
    // of reading past `end`.
    auto left = [&] { return SampleIndex(end - p); };

    // Each entry is read as flags, then F0 (kind 5), then the harmonic spline with residues and
    // phases, then the noise spline. This is the order WriteFrameUndoRecord writes them, and
    // changing one order without the other misreads every later frame.
    for (int i = first; i <= last; ++i) {
        if (left() < 1)
            return false;
        const std::uint8_t flags = *p++;
        float f0 = 0;
        if (k == fuFrameEdit) {
            if (left() < 4)
                return false;
            f0 = getF32(p);
            p += 4;
        }
        if (apply) {
            doc.FrameFlags[std::size_t(i)] = flags;
            if (k == fuFrameEdit) {
                doc.F0[std::size_t(i)] = f0;
                if (i == doc.AnalysisFrames - 1)
                    doc.F0[std::size_t(i) + 1] = f0; // the entry after the last repeats it
            }
        }
        if (keepsHarmonic(k)) {
            tBSpline2Func& harm = doc.HarmEnvelopes[std::size_t(i)];
            if (flags & FrameVoiced) {
                const SampleIndex bytes = splineBufferBytes(p, left());
                if (bytes < 0)
                    return false;
                if (apply)
                    harm.LoadFromBuffer(p, bytes);
                p += bytes;
                if (k == fuFrameEdit) {
                    // n comes from the F0 stored in the record, not from the document, so the
                    // checking pass and the applying pass compute the same count.
                    const int n = HarmonicCountFor(doc.NumBins, f0, doc.MaxHarm);
                    // Each harmonic has 8 bytes: a 4-byte residue in the first block and a 4-byte
                    // phase in the second.
                    if (left() < 8 * SampleIndex(n))
                        return false;
                    if (apply) {
                        std::memcpy(doc.ResidueRow(i).data(), p, std::size_t(n) * 4);
                        std::memcpy(doc.PhaseRow(i).data(), p + std::size_t(n) * 4, std::size_t(n) * 4);
                    }
                    p += 8 * SampleIndex(n);
                }
            } else if (apply) {
                // The saved flags lacked this part, so the frame gets the empty envelope. That
                // removes a part the edit added. During the checking pass, a clear bit reads no
                // bytes.
                ResetEnvelopeSpline(doc, harm);
                if (k == fuFrameEdit) {
                    // A frame without a harmonic part keeps no harmonics.
                    std::ranges::fill(doc.ResidueRow(i), 0.0f);
                    std::ranges::fill(doc.PhaseRow(i), 0.0f);
                }
            }
        }
        if (keepsNoise(k)) {
            tBSpline2Func& noise = doc.NoiseEnvelopes[std::size_t(i)];
            if (flags & FrameNoise) {
                const SampleIndex bytes = splineBufferBytes(p, left());
                if (bytes < 0)
                    return false;
                if (apply)
                    noise.LoadFromBuffer(p, bytes);
                p += bytes;
            } else if (apply) {
                ResetEnvelopeSpline(doc, noise);
            }
        }
    }
    return true;
}

} // namespace

// Must run before WriteFrameUndoRecord or MarkFramesForEdit, which change the flags it reads. For
// example, kind 6 over two frames, where the first is voiced with a 30-byte buffer and the second
// is not, gives 6 + (1 + 30) + 1 = 38.
SampleIndex FrameUndoRecordSize(const tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last)
{
    if (!IsFrameUndoKind(kind) || !validRange(doc, first, last))
        return -1;
    SampleIndex size = kFrameUndoHeader;
    for (int i = first; i <= last; ++i) {
        const std::uint8_t flags = doc.FrameFlags[std::size_t(i)];
        size += 1;
        if (kind == fuFrameEdit)
            size += 4;
        // Tests the same parts, in the same way, as WriteFrameUndoRecord. Any byte counted here
        // but not written there, or the reverse, breaks the record.
        if (keepsHarmonic(kind) && (flags & FrameVoiced)) {
            size += doc.HarmEnvelopes[std::size_t(i)].BufferSize();
            if (kind == fuFrameEdit)
                size += 8 * SampleIndex(doc.HarmonicCount(i));
        }
        if (keepsNoise(kind) && (flags & FrameNoise))
            size += doc.NoiseEnvelopes[std::size_t(i)].BufferSize();
    }
    return size;
}

// Each frame keeps only its kFrameUndoFlagMask bits and then gains the parts the kind writes.
// After a noise brush, for example, every frame in the range has FrameNoise set.
void MarkFramesForEdit(tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last)
{
    if (!IsFrameUndoKind(kind) || !validRange(doc, first, last))
        return;
    for (int i = first; i <= last; ++i) {
        std::uint8_t& flags = doc.FrameFlags[std::size_t(i)];
        flags = std::uint8_t((flags & kFrameUndoFlagMask) | partsWritten(kind));
    }
    // Whatever plays, saves or draws next synthesises and analyses the frames again.
    doc.OutputValid = 0;
    doc.SpectraValid = 0;
}

// `record` must hold FrameUndoRecordSize(doc, kind, first, last) bytes, measured before this call
// on the same flags.
void WriteFrameUndoRecord(tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last, std::uint8_t* record)
{
    std::uint8_t* p = record;
    putU16(p, kind);
    putU16(p, std::uint16_t(first));
    putU16(p, std::uint16_t(last));
    for (int i = first; i <= last; ++i) {
        // The masked byte is what gets stored, and it also decides which parts follow it.
        const std::uint8_t b = doc.FrameFlags[std::size_t(i)] & kFrameUndoFlagMask;
        *p++ = b;
        if (kind == fuFrameEdit)
            putF32(p, doc.F0[std::size_t(i)]);
        if (keepsHarmonic(kind) && (b & FrameVoiced)) {
            doc.HarmEnvelopes[std::size_t(i)].SaveToBuffer(p);
            if (kind == fuFrameEdit) {
                const int n = doc.HarmonicCount(i);
                putF32s(p, doc.ResidueRow(i).data(), n);
                putF32s(p, doc.PhaseRow(i).data(), n);
            }
        }
        if (keepsNoise(kind) && (b & FrameNoise))
            doc.NoiseEnvelopes[std::size_t(i)].SaveToBuffer(p);
    }
    // Marking comes after saving, so the record keeps the flags from before the edit. Marking
    // first would make kinds 6..8 write envelopes that the measured size did not count.
    MarkFramesForEdit(doc, kind, first, last);
}

bool PushFrameUndo(IDocumentWindow& window, tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last)
{
    // The size is measured before allocating, because writing changes the flags the measurement
    // depends on.
    const SampleIndex size = FrameUndoRecordSize(doc, kind, first, last);
    if (size < 0)
        return false;
    // A null record means no memory. In that case nothing has been written or marked and the count
    // is unchanged.
    std::uint8_t* record = window.AddUndoRecord(size);
    if (record == nullptr)
        return false;
    WriteFrameUndoRecord(doc, kind, first, last, record);
    window.SetModifiedCount(window.ModifiedCount() + 1);
    return true;
}

bool PushFrameUndoOrAsk(IDocumentWindow& window, tSpectrumSpeechEdit& doc, std::uint8_t kind, int first, int last)
{
    // Checked here so that a bad kind or range returns false at once, without showing the memory
    // question to the user.
    if (!IsFrameUndoKind(kind) || !validRange(doc, first, last))
        return false;
    if (PushFrameUndo(window, doc, kind, first, last))
        return true;
    if (!window.AskOkCancel(LngText("NoMemForUndoInfo")))
        return false;
    // Gives the frames the same flags a successful write would have, so the edit that follows sees
    // the same parts.
    MarkFramesForEdit(doc, kind, first, last);
    // The older records describe frames as they were before this edit; replayed afterwards they
    // would mix old and new states. They go, and the changes stay counted.
    const int count = window.ModifiedCount();
    // Every record goes, including the spline records kept in the same list.
    while (window.NewestUndoRecord() != nullptr)
        window.DeleteLastUndoRecord();
    window.SetModifiedCount(count + 1);
    return true;
}

bool ReplayFrameUndo(tSpectrumSpeechEdit& doc, const std::uint8_t* record, SampleIndex size)
{
    // Checked whole first, so that a record that does not fit changes nothing.
    if (!walkRecord(doc, record, size, false))
        return false;
    // This pass repeats the same checks on the same bytes as the first, and its reads depend on
    // the record rather than on what it has already written, so it succeeds once the first pass
    // has.
    walkRecord(doc, record, size, true);
    doc.OutputValid = 0;
    doc.SpectraValid = 0;
    return true;
}

void ResetEnvelopeSpline(const tSpectrumSpeechEdit& doc, tBSpline2Func& s)
{
    // The interval count is Round(2.25 * MaxFreq), at least 1; MaxFreq 8 gives 18. The x range is
    // 0..NumBins-1, widened to 0..1 when NumBins is 1 or less, so it is never empty.
    s.SetUniform(std::max(1, int(std::nearbyint(2.25 * doc.MaxFreq))), 0.0f, float(std::max(doc.NumBins - 1, 1)));
    std::fill(s.Values.begin(), s.Values.end(), LogAmpFloor);
    s.Update();
}

} // namespace vx
