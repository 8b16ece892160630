// The SSE2 kernel, for every x86-64 processor. The masks of a block come from
// SSE2 compares, sixteen bytes at a time, and its characters are written one
// at a time from the table (by_table.h: ASCII and every two-byte character
// whose piece the arguments do not stop at; Windows-1251: ASCII).
#include "ascii.h"
#include "by_table.h"

#if KIRLAT_KERNELS_X86
#include <emmintrin.h>

namespace kirlat::detail {
namespace {

struct Sse2 {
  KIRLAT_SSE2 static BlockMasks masks(const char* p) {
    BlockMasks m{};
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      auto bits = [&](__m128i v) {
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))} << (16 * k);
      };
      m.high |= bits(x);
      m.lead |= bits(
          _mm_andnot_si128(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))),
                                          _mm_set1_epi8(static_cast<char>(0xC0))),
                           _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xE0))),
                                          _mm_set1_epi8(static_cast<char>(0xC0)))));
      m.cont |= bits(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xC0))),
                                    _mm_set1_epi8(static_cast<char>(0x80))));
    }
    return m;
  }

  KIRLAT_SSE2 static bool line_pairs(const char* p, bool /*ascii*/) {
    __m128i found = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      found = _mm_or_si128(
          found, _mm_or_si128(_mm_cmpeq_epi8(_mm_add_epi8(x, next), _mm_set1_epi8('\n' + ' ')),
                              _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
    }
    return _mm_movemask_epi8(found) != 0;
  }

  KIRLAT_SSE2 static LineMasks line_masks(const char* p) {
    LineMasks m{};
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      auto bits = [&](char c) {
        return std::uint64_t{
                   static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c))))}
               << (16 * k);
      };
      m.lf |= bits('\n');
      m.cr |= bits('\r');
      m.space |= bits(' ');
    }
    return m;
  }

  KIRLAT_SSE2 static void ascii64(const char* p, char* o, char space) {
    for (int k = 0; k < 64; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), ascii::lower16(v, space));
    }
  }
};

}  // namespace

KIRLAT_SSE2 const char* sse2_blocks(const char* p, const char* limit, char*& out,
                                    const BlockArgs& args) {
  return blocks_by_table<Sse2>(p, limit, out, args);
}

}  // namespace kirlat::detail
#endif
