#pragma once
// Hot numeric loops built twice, for AVX2 and for the x86-64 baseline, the one to run picked when
// the program loads. AVX2 alone, without FMA: the same operations in the same order, so the same
// results on every machine.

#include <cstring>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VX_VECTOR_CLONES
#endif

namespace vx::simd {

// Eight floats or four doubles worked as one: one AVX2 register, two SSE2 registers on the
// baseline. Lane-wise IEEE operations, so the width does not change a result.
using F8 = float __attribute__((vector_size(32)));
using D4 = double __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline F8 LoadF8(const float* p)
{
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void StoreF8(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline D4 LoadD4(const double* p)
{
    D4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void StoreD4(double* p, D4 v) { std::memcpy(p, &v, sizeof v); }

// Four floats widened to doubles, and four doubles rounded to floats.
[[gnu::always_inline]] inline D4 LoadF4AsD4(const float* p)
{
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, D4);
}

[[gnu::always_inline]] inline void StoreD4AsF4(float* p, D4 v)
{
    const F4 f = __builtin_convertvector(v, F4);
    std::memcpy(p, &f, sizeof f);
}

// Lanes in a fixed order, in double.
[[gnu::always_inline]] inline double SumLanes(F8 v)
{
    double s = 0;
    for (int l = 0; l < 8; ++l)
        s += double(v[l]);
    return s;
}

} // namespace vx::simd
