// ASCII eight bytes (in a 64-bit word) or sixteen (in an SSE2 register) at a
// time: lowercased, spaces written as asked, and the bytes before a line
// break. The portable and SSE2 kernels write their ASCII blocks with these,
// and the fast path (stream_fast.cpp) its runs of ASCII shorter than a block.
#pragma once

#include "attributes.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if KIRLAT_HAS_SSE2
#include <emmintrin.h>
#endif

namespace kirlat::detail::ascii {

inline constexpr std::uint64_t k01 = 0x0101010101010101, k80 = 0x8080808080808080;

// 0x80 in each byte of v that is 0.
constexpr std::uint64_t zero_bytes(std::uint64_t v) {
  return ~(((v & ~k80) + ~k80) | v) & k80;
}

// Eight bytes, the first in the lowest bits whatever the byte order. GCC 12
// does not make the loop one load, so a little-endian processor copies them.
KIRLAT_ALWAYS_INLINE std::uint64_t load8(const char* p) {
  std::uint64_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, p, 8);
  } else {
    for (int i = 0; i < 8; ++i)
      x |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return x;
}

// The reverse of load8().
KIRLAT_ALWAYS_INLINE void store8(char* o, std::uint64_t y) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &y, 8);
  } else {
    for (int i = 0; i < 8; ++i)
      o[i] = static_cast<char>(y >> (8 * i));
  }
}

// Eight ASCII bytes lowercased, spaces as `space` (' ' or '_').
constexpr std::uint64_t lower8(std::uint64_t x, char space) {
  // Bytes 'A' to 'Z' get 0x20 added.
  const std::uint64_t upper = (x + k01 * (0x80 - 'A')) & ~(x + k01 * (0x80 - 'Z' - 1)) & k80;
  std::uint64_t y = x | (upper >> 2);
  if (space != ' ')
    y ^= (zero_bytes(x ^ (k01 * ' ')) >> 7) * static_cast<unsigned char>(space ^ ' ');
  return y;
}

// Converts the eight bytes at p when all are ASCII: lowercased, spaces as
// `space`; in lines mode only those before a line break. Returns how many it
// took (0 for none, also when fewer than eight are left). What it writes
// beyond them is overwritten later.
KIRLAT_ALWAYS_INLINE int run8(const char* p, const char* limit, char* o, bool lines, char space) {
  if (limit - p < 8)
    return 0;
  const std::uint64_t x = load8(p);
  if ((x & k80) != 0)
    return 0;
  int n = 8;
  if (lines) {
    const std::uint64_t breaks = zero_bytes(x ^ (k01 * '\n')) | zero_bytes(x ^ (k01 * '\r'));
    if (breaks != 0)
      n = std::countr_zero(breaks) / 8;
  }
  store8(o, lower8(x, space));
  return n;
}

#if KIRLAT_HAS_SSE2
// Sixteen ASCII bytes lowercased, spaces as `space` (' ' or '_').
KIRLAT_ALWAYS_INLINE __m128i lower16(__m128i v, char space) {
  const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
  __m128i y = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
  if (space != ' ') {
    const __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    y = _mm_or_si128(_mm_andnot_si128(spaces, y), _mm_and_si128(spaces, _mm_set1_epi8(space)));
  }
  return y;
}
#endif

// run8() for sixteen bytes; at least sixteen are left.
KIRLAT_ALWAYS_INLINE int run16(const char* p, char* o, bool lines, char space) {
#if KIRLAT_HAS_SSE2
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(v) != 0)
    return 0;
  int n = 16;
  if (lines) {
    const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
    if (breaks != 0)
      n = std::countr_zero(breaks);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lower16(v, space));
  return n;
#else
  const int n = run8(p, p + 16, o, lines, space);
  return n < 8 ? n : 8 + run8(p + 8, p + 16, o + 8, lines, space);
#endif
}

}  // namespace kirlat::detail::ascii
