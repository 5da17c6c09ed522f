/*
 * Stores B-spline edits as undo records in the undo list's newest record and plays them back onto
 * the spline. WriteSplineUndoRecord fills the header and returns the address of the entries. The
 * Put*Entry helpers then fill fixed-size slots at that address. ReplaySplineUndo reads the header
 * back, finds the spline through the same list's handle, and restores the old knots or values.
 * entrySize sets the per-kind stride for both sizing and replay.
 */
#include "editor/spline_undo.h"

#include "editor/undo_list.h"
#include "engine/bspline.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// memcpy is used because fields sit at offsets 2, 6 and 10, where a direct typed store could be
// misaligned.
template <typename T> void put(std::uint8_t* p, T value) { std::memcpy(p, &value, sizeof value); }
template <typename T> T get(const std::uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The strides match PutValueEntry (6) and PutDeleteEntry (14). An unknown kind gets 0, so its
// record holds only the header and replay reads no entries from it.
SampleIndex entrySize(std::uint16_t kind)
{
    switch (kind) {
    case suValues:
    case suKnots:
    case suInsertKnot:
        return 6;
    case suDeleteKnots:
        return 14;
    case suWholeSpline:
        return 4;
    default:
        return 0;
    }
}

} // namespace

SampleIndex SplineUndoRecordSize(std::uint8_t Kind, std::uint16_t Count)
{
    // For example, kind 3 with Count 2 needs 8 + 14 * 2 = 36 bytes.
    return kSplineUndoHeader + entrySize(Kind) * Count;
}

std::uint8_t* WriteSplineUndoRecord(tUndoList& list, std::uint8_t Kind, tBSpline2Func* Spline, std::uint16_t Count)
{
    std::uint8_t* record = list.Current;
    const SampleIndex size = list.CurrentSize();
    put<std::uint16_t>(record, Kind);
    put<std::uint32_t>(record + 2, list.SplineHandle(Spline));
    put<std::uint16_t>(record + 6, Count);
    std::uint8_t* entries = record + kSplineUndoHeader;
    if (Kind == suWholeSpline && Spline) {
        // From offset 6 the record is the spline's buffer: knots without guards, then values.
        // A Count that does not match the spline copies no more than the record holds.
        const std::size_t room = static_cast<std::size_t>(std::max<SampleIndex>(0, size - kSplineUndoHeader)) / 4;
        const std::size_t knots = std::min<std::size_t>(static_cast<std::size_t>(Spline->KnotCount), room);
        // Knots[0] is the guard knot, so the copy starts at index 1.
        std::memcpy(entries, Spline->Knots.data() + 1, knots * 4);
        const std::size_t values = std::min<std::size_t>(static_cast<std::size_t>(Spline->ValueCount), room - knots);
        std::memcpy(entries + knots * 4, Spline->Values.data(), values * 4);
    }
    return entries;
}

void PutValueEntry(std::uint8_t* entries, int slot, std::uint16_t index, float value)
{
    std::uint8_t* p = entries + 6 * slot;
    put(p, index);
    put(p + 2, value);
}

void PutDeleteEntry(std::uint8_t* entries, int slot, std::uint16_t index, float a, float b, float x)
{
    std::uint8_t* p = entries + 14 * slot;
    put(p, index);
    put(p + 2, a);
    put(p + 6, b);
    put(p + 10, x);
}

SplineUndoHeader ReadSplineUndoHeader(const std::uint8_t* record)
{
    return {get<std::uint16_t>(record), get<std::uint32_t>(record + 2), get<std::uint16_t>(record + 6)};
}

tBSpline2Func* ReplaySplineUndo(const tUndoList& list, const std::uint8_t* record, SampleIndex size)
{
    if (!record || size < kSplineUndoHeader)
        return nullptr;
    const SplineUndoHeader h = ReadSplineUndoHeader(record);
    tBSpline2Func* spline = list.SplineFromHandle(h.Spline);
    if (!spline)
        return nullptr;
    const std::uint8_t* e = record + kSplineUndoHeader;
    // Count is limited to the entries that fit in size, so an oversized Count never reads past the
    // record. For example, kind 0 with size 20 allows (20 - 8) / 6 = 2 entries.
    const SampleIndex entries = entrySize(h.Kind) ? (size - kSplineUndoHeader) / entrySize(h.Kind) : 0;
    const int count = static_cast<int>(std::min<SampleIndex>(h.Count, entries));
    switch (h.Kind) {
    case suValues:
        for (int i = 0; i < count; ++i) {
            const int index = get<std::uint16_t>(e + 6 * i);
            if (index < spline->ValueCount)
                spline->Values[static_cast<std::size_t>(index)] = get<float>(e + 6 * i + 2);
        }
        break;
    case suKnots:
        for (int i = 0; i < count; ++i) {
            const int index = get<std::uint16_t>(e + 6 * i);
            // Knot indices count guard knot 0, so only 1..KnotCount are written.
            if (index >= 1 && index <= spline->KnotCount)
                spline->Knots[static_cast<std::size_t>(index)] = get<float>(e + 6 * i + 2);
        }
        break;
    case suInsertKnot:
        if (count >= 1) {
            const int index = get<std::uint16_t>(e);
            // The inserted knot is removed, then value[Index - 1] is set back to the old value
            // stored in the entry.
            spline->DeleteKnot(index);
            spline->Values[static_cast<std::size_t>(index - 1)] = get<float>(e + 2);
        }
        break;
    case suDeleteKnots:
        // Entry 0 holds the lowest deleted knot, so adding them back in record order restores
        // every index.
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* p = e + 14 * i;
            const int index = get<std::uint16_t>(p);
            // AddKnot receives X (offset 10) and A (offset 2); B is then put back at Index.
            spline->AddKnot(get<float>(p + 10), get<float>(p + 2));
            if (index < spline->ValueCount)
                spline->Values[static_cast<std::size_t>(index)] = get<float>(p + 6);
        }
        break;
    case suWholeSpline:
        // The buffer starts at offset 6, so the Count field is read as part of it.
        spline->LoadFromBuffer(record + 6, size - 6);
        break;
    default:
        break;
    }
    return spline;
}

} // namespace vx
