#pragma once
// Fitting of tBSpline2Func to sampled points. The fits themselves are operations of the spline
// (LeastSquaresFit, AdaptiveFit, FitBySearch, FitError in bspline.h); this header adds the solver
// they share.

#include "engine/bspline.h"

#include <span>

namespace vx {

// Solves the last + 1 equations whose rows hold last + 2 floats (coefficients, then the right-hand
// side) into x, by elimination with partial pivoting. Rows are exchanged by exchanging the
// pointers; their contents are destroyed. A column without a nonzero pivot is skipped and its
// unknown comes out 0, so a singular system gives finite numbers. A band > 0 says that no
// coefficient lies more than band places off the diagonal: the work then keeps to the band (and
// the 2 * band above the diagonal that pivoting can fill) with the same result.
void GaussSolve(std::span<float*> rows, int last, std::span<float> x, int band = 0);

} // namespace vx
