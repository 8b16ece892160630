// Which kernels this build has, and the attributes their code is compiled
// with: one place for the target and inlining attributes that the kernels and
// the fast path around them use.
//
// The x86 kernels are compiled with target attributes, not with -m flags for
// the whole file, so that one build runs everywhere and the dispatch
// (dispatch.cpp) picks what the processor has. A helper called from such a
// kernel must be inlined into it (KIRLAT_*_INLINE), or it would be compiled
// for the baseline and called.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KIRLAT_KERNELS_X86 1  // SSE2, AVX2 and AVX-512, built with target attributes
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define KIRLAT_KERNELS_NEON 1
#endif
#if defined(__wasm_simd128__)
#define KIRLAT_KERNELS_SIMD128 1  // WebAssembly SIMD, built with -msimd128
#endif
// SSE2 in the baseline, for the ASCII helpers (ascii.h): every x86-64
// processor, and Emscripten's emulation of it on WebAssembly SIMD.
#if defined(__SSE2__) || defined(_M_X64)
#define KIRLAT_HAS_SSE2 1
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KIRLAT_ALWAYS_INLINE [[gnu::always_inline]] inline
#define KIRLAT_NOINLINE [[gnu::noinline]]
#elif defined(_MSC_VER)
#define KIRLAT_ALWAYS_INLINE __forceinline
#define KIRLAT_NOINLINE __declspec(noinline)
#else
#define KIRLAT_ALWAYS_INLINE inline
#define KIRLAT_NOINLINE
#endif

#if KIRLAT_KERNELS_X86
// The instructions of each kernel; dispatch.cpp asks the processor for the
// same ones.
#define KIRLAT_SSE2_TARGET "sse2"
#define KIRLAT_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
#define KIRLAT_AVX512_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt"

#define KIRLAT_SSE2 __attribute__((target(KIRLAT_SSE2_TARGET)))
#define KIRLAT_AVX2 __attribute__((target(KIRLAT_AVX2_TARGET)))
#define KIRLAT_AVX2_INLINE __attribute__((target(KIRLAT_AVX2_TARGET), always_inline)) inline
#define KIRLAT_AVX512 __attribute__((target(KIRLAT_AVX512_TARGET)))
#define KIRLAT_AVX512_INLINE __attribute__((target(KIRLAT_AVX512_TARGET), always_inline)) inline
#endif
