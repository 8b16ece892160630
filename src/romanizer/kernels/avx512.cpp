// The AVX-512 kernel, for processors with AVX-512 F, BW, VL, VBMI and VBMI2.
//
// It takes ASCII and the Cyrillic letters U+0400-U+047F (lead byte D0 or D1,
// none of which changes under NFC; with the report, only those it does not
// count), 64 bytes a step; Windows-1251: ASCII only.
// Each input byte gives at most two output bytes: ASCII its lowercase, a
// letter's lead byte the first two bytes of its piece and its continuation
// byte the third. A mask of the piece lengths compresses them into place. It
// stops at any other byte, and in lines mode at a line break that it cannot
// take in place.
#include "kernel.h"

#if KIRLAT_KERNELS_X86
#include <immintrin.h>

#include <bit>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the unset operand inside _mm512_permutexvar_epi8 for a read of
// something uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kirlat::detail {
namespace {

struct Avx512Tables {
  // Byte 0, 1 and 2 and the length of each Cyrillic letter's piece, and 0x80
  // where the report counts the letter, by ((lead & 1) << 6) |
  // (continuation & 0x3F).
  alignas(64) unsigned char plane[5][128];
  // The two output bytes of each input byte side by side: positions 0-31 and
  // 32-63 of the first and the second.
  alignas(64) unsigned char pairs[2][64];
  // Each position takes the byte of the position before it.
  alignas(64) unsigned char previous[64];

  Avx512Tables() {
    const auto& piece8 = low_tables().piece8;
    for (unsigned i = 0; i < 128; ++i) {
      const Piece8& piece = piece8[0x400 + ((i >> 6) << 6) + (i & 0x3F)];
      for (int k = 0; k < 3; ++k)
        plane[k][i] = static_cast<unsigned char>(piece.byte[k]);
      plane[3][i] = piece.length_and_flags & kLengthMask;
      bool dropped;
      const auto unit = static_cast<char16_t>(0x400 + i);
      plane[4][i] = reported(unit, piece, dropped) ? 0x80 : 0;
    }
    for (unsigned i = 0; i < 32; ++i) {
      for (unsigned half = 0; half < 2; ++half) {
        pairs[half][2 * i] = static_cast<unsigned char>(32 * half + i);
        pairs[half][2 * i + 1] = static_cast<unsigned char>(64 + 32 * half + i);
      }
    }
    for (unsigned i = 0; i < 64; ++i)
      previous[i] = static_cast<unsigned char>(i == 0 ? 0 : i - 1);
  }
};

// Byte `index` of a 128-byte plane, for each of 64 indexes.
KIRLAT_AVX512_INLINE __m512i look_up(const unsigned char* plane, __m512i index) {
  return _mm512_permutex2var_epi8(_mm512_load_si512(plane), index, _mm512_load_si512(plane + 64));
}

// The index of the letter whose lead is in x (y: the block one byte on).
KIRLAT_AVX512_INLINE __m512i letter_index(__m512i x, __m512i y) {
  return _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(x, _mm512_set1_epi8(1)), 6),
                         _mm512_and_si512(y, _mm512_set1_epi8(0x3F)));
}

// Writes the letters and ASCII of the `in` bytes of the block x at o, of
// letter indexes `index`; returns the end of what it wrote.
KIRLAT_AVX512_INLINE char* write_letters(const Avx512Tables& t, __m512i index, __m512i lowered,
                                         __mmask64 high, __mmask64 lead, __mmask64 cont,
                                         __mmask64 in, char* o) {
  const __m512i bytes_1 = _mm512_set1_epi8(1);
  const __m512i length = look_up(t.plane[3], index);
  const __mmask64 one = lead & _mm512_cmpge_epu8_mask(length, bytes_1);
  const __mmask64 two = lead & _mm512_cmpge_epu8_mask(length, _mm512_set1_epi8(2));
  const __mmask64 three = lead & _mm512_cmpge_epu8_mask(length, _mm512_set1_epi8(3));
  // First byte of each position's two: ASCII, byte 0 at a lead, byte 2 at a
  // continuation. Second: byte 1 at a lead.
  __m512i first = _mm512_mask_mov_epi8(lowered, lead, look_up(t.plane[0], index));
  first = _mm512_mask_mov_epi8(
      first, cont,
      _mm512_permutexvar_epi8(_mm512_load_si512(t.previous), look_up(t.plane[2], index)));
  const __m512i second = look_up(t.plane[1], index);
  const std::uint64_t keep_first = (~high | one | (three << 1)) & in;
  const std::uint64_t keep_second = two & in;
  constexpr std::uint64_t kEven = 0x5555555555555555, kOdd = ~kEven;
  const std::uint64_t keep_low = _pdep_u64(keep_first, kEven) | _pdep_u64(keep_second, kOdd);
  const std::uint64_t keep_high =
      _pdep_u64(keep_first >> 32, kEven) | _pdep_u64(keep_second >> 32, kOdd);
  const __m512i low = _mm512_permutex2var_epi8(first, _mm512_load_si512(t.pairs[0]), second);
  const __m512i high_half = _mm512_permutex2var_epi8(first, _mm512_load_si512(t.pairs[1]), second);
  _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep_low, low));
  o += _mm_popcnt_u64(keep_low);
  _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep_high, high_half));
  return o + _mm_popcnt_u64(keep_high);
}

// In lines mode, the bytes of the block x at p where it stops for a line break.
KIRLAT_AVX512_INLINE __mmask64 block_line_stops(__m512i x, const char* p, bool first) {
  const __mmask64 pairs = _mm512_cmpeq_epi8_mask(_mm512_add_epi8(x, _mm512_loadu_si512(p + 1)),
                                                 _mm512_set1_epi8('\n' + ' ')) |
                          _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
  if (!line_stop_possible(pairs != 0, p, first))
    return 0;
  return line_stops(_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')),
                    _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r')),
                    _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' ')), p, first);
}

// ASCII lowercased, spaces as `space`.
KIRLAT_AVX512_INLINE __m512i lower(__m512i x, char space) {
  const __mmask64 upper =
      _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('A')), _mm512_set1_epi8(26));
  const __m512i lowered = _mm512_mask_add_epi8(x, upper, x, _mm512_set1_epi8(0x20));
  return _mm512_mask_mov_epi8(lowered, _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' ')),
                              _mm512_set1_epi8(space));
}

// The letters of a UTF-8 block x at p: their leads (but, with the report,
// those of letters that it counts), the continuation bytes, and each
// position's letter index.
struct Letters {
  __mmask64 lead, cont;
  __m512i index;
};
KIRLAT_AVX512_INLINE Letters find_letters(const Avx512Tables& t, __m512i x, const char* p,
                                          bool report) {
  Letters l;
  l.index = letter_index(x, _mm512_loadu_si512(p + 1));
  l.lead = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xFE))),
                                  _mm512_set1_epi8(static_cast<char>(0xD0)));
  l.cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                  _mm512_set1_epi8(static_cast<char>(0x80)));
  if (report)  // the letters that it counts stop the block
    l.lead &= ~_mm512_movepi8_mask(look_up(t.plane[4], l.index));
  return l;
}

}  // namespace

KIRLAT_AVX512 const char* avx512_blocks(const char* p, const char* limit, char*& out,
                                        const BlockArgs& args) {
  static const Avx512Tables t;
  const char* const from = p;
  char* o = out;
  while (limit - p >= 65) {
    const __m512i x = _mm512_loadu_si512(p);
    const __mmask64 high = _mm512_movepi8_mask(x);
    __mmask64 stop = args.lines ? block_line_stops(x, p, p == from) : 0;
    const __m512i lowered = lower(x, args.space);
    if ((high | stop) == 0) {
      _mm512_storeu_si512(o, lowered);
      o += 64;
      p += 64;
      continue;
    }
    Letters l{0, 0, _mm512_setzero_si512()};
    if (args.utf8) {
      l = find_letters(t, x, p, args.report);
      stop |= two_byte_stops(high, l.lead, l.cont);
    } else {
      stop |= high;
    }
    // The bytes before the first stop; a letter is never cut, since its lead
    // stops when its continuation does.
    const int take = std::countr_zero(stop);
    if (take == 0)
      break;
    const __mmask64 in = take == 64 ? ~__mmask64{0} : (__mmask64{1} << take) - 1;
    if ((high & in) == 0) {
      _mm512_storeu_si512(o, lowered);
      o += take;
    } else {
      o = write_letters(t, l.index, lowered, high, l.lead, l.cont, in, o);
    }
    p += take;
    if (take < 64 && !letter_across_edge(take, l.lead, p))
      break;
  }
  out = o;
  return p;
}

}  // namespace kirlat::detail
#endif
