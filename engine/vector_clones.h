#pragma once
// Hot numeric loops built twice, for AVX2 and for the x86-64 baseline, the one to run picked when
// the program loads. AVX2 alone, without FMA: the same operations in the same order, so the same
// results on every machine.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VX_VECTOR_CLONES
#endif
