#pragma once
// Undo records of B-spline edits (contours of a spectrum window, splines of the frame editor).
// Layout, little-endian and packed, from the start of the record data:
//   0 Kind (u16, 0..4)   2 spline handle (u32)   6 Count (u16)   8 Count entries of the kind
// Kind 0 values moved:   Index u16, old value f32                       (6 bytes per entry)
// Kind 1 knots moved:    Index u16 (counting the guard knot 0), old knot f32   (6 bytes)
// Kind 2 knot inserted:  one entry, Index u16, old value[Index - 1] f32   (6 bytes)
// Kind 3 knots deleted:  Index u16, A = value[Index-1], B = value[Index], X = knot[Index] (14 bytes)
// Kind 4 whole spline:   from offset 6 the record is the spline's SplineBuffer (4 bytes per entry)

#include "engine/wave_format.h"

#include <cstdint>

namespace vx {

class tBSpline2Func;
class tUndoList;

enum SplineUndoKind : std::uint8_t {
    suValues = 0,
    suKnots = 1,
    suInsertKnot = 2,
    suDeleteKnots = 3,
    suWholeSpline = 4,
};

constexpr SampleIndex kSplineUndoHeader = 8;
SampleIndex SplineUndoRecordSize(std::uint8_t Kind, std::uint16_t Count);

// Fills the header of the list's newest record (of SplineUndoRecordSize bytes) and, for kind 4,
// copies the spline's knots (without guards) and values after it. Returns the entries' address.
std::uint8_t* WriteSplineUndoRecord(tUndoList& list, std::uint8_t Kind, tBSpline2Func* Spline, std::uint16_t Count);

// Entry writers for the pushing edits; `entries` is the pointer PushSplineUndo handed out.
void PutValueEntry(std::uint8_t* entries, int slot, std::uint16_t index, float value); // kinds 0, 1, 2
void PutDeleteEntry(std::uint8_t* entries, int slot, std::uint16_t index, float a, float b, float x); // kind 3

struct SplineUndoHeader {
    std::uint16_t Kind = 0;
    std::uint32_t Spline = 0;
    std::uint16_t Count = 0;
};
SplineUndoHeader ReadSplineUndoHeader(const std::uint8_t* record);

// Restores the spline that the record names from the record (it does not remove the record).
// Returns the spline, or null when the list no longer knows it. The caller updates and redraws.
tBSpline2Func* ReplaySplineUndo(const tUndoList& list, const std::uint8_t* record, SampleIndex size);

} // namespace vx
