#pragma once
// The freehand stroke of the pen: the points a drag across a curve's plot leaves, as curve x
// (frame or bin) and value. One stroke exists at a time in the whole program; the contour editor
// of the spectrum window and the frame editor's graph share it. DrawnTimes and DrawnValues hold
// at least DrawnCount points; every writer here grows them, so no stroke can overflow them.

#include <cstddef>
#include <vector>

namespace vx {

extern std::vector<float> DrawnTimes;
extern std::vector<float> DrawnValues;
extern int DrawnCount; // 0: no stroke

// Starts an empty stroke with room for `capacity` points.
void BeginStroke(int capacity);
void AppendStrokePoint(float time, float value);
// A point for a move of the pen: appended when `time` lies right of the last point; a move that
// does not advance replaces the last point's value (and keeps its time), so the times stay
// strictly increasing. Leftward moves therefore never reach the buffers.
void AddStrokeStep(float time, float value);
// Inserts points in the middle of the widest gap between neighbouring times (the first of equal
// gaps), time and value the means of the two neighbours, until the stroke has `count` points.
void DensifyStroke(int count);
// Frees the buffers; DrawnCount := 0.
void ClearStroke();

} // namespace vx
