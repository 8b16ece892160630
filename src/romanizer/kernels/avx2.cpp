// The AVX2 kernel, for x86-64 processors with AVX2, BMI2 and POPCNT (since
// 2013).
//
// It takes ASCII and the Russian letters: U+0410-U+044F (lead byte D0 with
// continuation 90-BF, or D1 with 80-8F) and, but for the report, U+0401 and
// U+0451 (IO, which the page has outside the letter table: it gives nothing),
// 64 bytes a step as two halves of 32; Windows-1251: ASCII only. None of these
// letters changes under NFC. It stops at any other byte, and in lines mode at
// a line break.
//
// A Russian letter's continuation byte alone says which of the 32 letters it
// is (k = (continuation + 0x70) & 0x1F, capital or small), so the pieces come
// from three 32-byte tables with byte shuffles. Each input byte gives two
// candidate output bytes: ASCII its lowercase, a letter's lead byte the first
// two bytes of its piece, and its continuation byte the third. The candidates
// that are not zero (pieces have no zero byte; ASCII NUL is kept) are packed
// eight at a time with a shuffle from a table of 256.
#include "kernel.h"

#if KIRLAT_KERNELS_X86
#include <immintrin.h>

#include <bit>

#define KIRLAT_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace kirlat::detail {
namespace {

struct Avx2Tables {
  // Byte 0, 1 and 2 of the piece of Russian letter k, small or capital (zero
  // beyond its length), for k 0-15 and 16-31, each twice (for both 16-byte
  // halves of a register).
  alignas(32) unsigned char plane[3][2][32];
  // For each mask of 8 bits: the positions of its set bits, packed to the
  // front.
  std::uint64_t pack[256];

  Avx2Tables() : plane{}, pack{} {
    const auto& piece8 = low_tables().piece8;
    for (unsigned k = 0; k < 32; ++k) {
      const Piece8& piece = piece8[0x430 + k];  // CYRILLIC SMALL LETTER A and on
      for (unsigned b = 0; b < 3; ++b) {
        const auto byte = b < (piece.meta & kLengthMask) ? piece.byte[b] : 0;
        plane[b][k / 16][k % 16] = plane[b][k / 16][16 + k % 16] = static_cast<unsigned char>(byte);
      }
    }
    for (unsigned mask = 0; mask < 256; ++mask) {
      unsigned n = 0;
      for (unsigned i = 0; i < 8; ++i) {
        if (mask & (1u << i))
          pack[mask] |= std::uint64_t{i} << (8 * n++);
      }
    }
  }
};

KIRLAT_AVX2 __m256i bytes(int b) {
  return _mm256_set1_epi8(static_cast<char>(b));
}

// Byte k of a 32-entry plane, for each k (0-31) of the register.
KIRLAT_AVX2 __m256i look_up(const unsigned char (&plane)[2][32], __m256i k) {
  const __m256i low =
      _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(plane[0])), k);
  const __m256i high =
      _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(plane[1])), k);
  return _mm256_blendv_epi8(low, high, _mm256_slli_epi16(k, 3));  // bit 4 of k decides
}

// 0xFF in each byte of v from `low` to `low` + n - 1.
KIRLAT_AVX2 __m256i in_range(__m256i v, int low, int n) {
  const __m256i d = _mm256_sub_epi8(v, bytes(low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, bytes(n - 1)), d);
}

// ASCII lowercased, spaces as `space`.
KIRLAT_AVX2 __m256i lower(__m256i x, char space) {
  const __m256i upper = _mm256_cmpgt_epi8(bytes(-128 + 26), _mm256_add_epi8(x, bytes(0x80 - 'A')));
  const __m256i y = _mm256_add_epi8(x, _mm256_and_si256(upper, bytes(0x20)));
  return _mm256_blendv_epi8(y, _mm256_set1_epi8(space), _mm256_cmpeq_epi8(x, bytes(' ')));
}

// One half of a block: its 32 bytes x, and the 32 bytes one on, y.
struct Half {
  __m256i x, y, lowered, lead, io, cont;  // io: the leads of IO
  std::uint32_t high, leads, conts, breaks;
};

KIRLAT_AVX2 Half classify(const char* p, char space, bool lines) {
  Half h;
  h.x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  h.high = static_cast<std::uint32_t>(_mm256_movemask_epi8(h.x));
  h.lowered = lower(h.x, space);
  h.breaks = 0;
  if (lines)
    h.breaks = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(h.x, bytes('\n')), _mm256_cmpeq_epi8(h.x, bytes('\r')))));
  return h;
}

// The lead and continuation bytes of the Russian letters.
KIRLAT_AVX2 void find_letters(Half& h, const char* p, bool report) {
  h.y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i d0 = _mm256_cmpeq_epi8(h.x, bytes(0xD0));
  const __m256i d1 = _mm256_cmpeq_epi8(h.x, bytes(0xD1));
  const __m256i russian = _mm256_or_si256(_mm256_and_si256(d0, in_range(h.y, 0x81, 0x3F)),
                                          _mm256_and_si256(d1, in_range(h.y, 0x80, 0x10)));
  // D0 81 is IO; D0 82-8F are other letters.
  const __m256i other_d0 = _mm256_and_si256(d0, in_range(h.y, 0x82, 0x0E));
  h.io = report ? _mm256_setzero_si256()
                : _mm256_or_si256(_mm256_and_si256(d0, _mm256_cmpeq_epi8(h.y, bytes(0x81))),
                                  _mm256_and_si256(d1, _mm256_cmpeq_epi8(h.y, bytes(0x91))));
  h.lead = _mm256_or_si256(_mm256_andnot_si256(other_d0, russian), h.io);
  h.cont = _mm256_cmpeq_epi8(_mm256_and_si256(h.x, bytes(0xC0)), bytes(0x80));
  h.leads = static_cast<std::uint32_t>(_mm256_movemask_epi8(h.lead));
  h.conts = static_cast<std::uint32_t>(_mm256_movemask_epi8(h.cont));
}

// Packs the 16 candidates of v whose bits are set in `keep` to o; returns the
// end of what it wrote.
KIRLAT_AVX2 char* pack16(const Avx2Tables& t, __m128i v, unsigned keep, char* o) {
  const __m128i index =
      _mm_set_epi64x(static_cast<long long>(t.pack[keep >> 8] + 0x0808080808080808),
                     static_cast<long long>(t.pack[keep & 0xFF]));
  const __m128i packed = _mm_shuffle_epi8(v, index);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
  o += std::popcount(keep & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(packed, packed));
  return o + std::popcount(keep >> 8);
}

// Writes the first `take` bytes of the half (at most 32) as their pieces.
KIRLAT_AVX2 char* write_half(const Avx2Tables& t, const Half& h, int take, char* o) {
  const __m256i k_next = _mm256_and_si256(_mm256_add_epi8(h.y, bytes(0x70)), bytes(0x1F));
  const __m256i k_here = _mm256_and_si256(_mm256_add_epi8(h.x, bytes(0x70)), bytes(0x1F));
  // IO gives nothing; its k (1 or 17) is of letters of one byte, so its
  // continuation gives nothing either.
  __m256i first = _mm256_blendv_epi8(h.lowered, look_up(t.plane[0], k_next), h.lead);
  first = _mm256_andnot_si256(h.io, first);
  first = _mm256_blendv_epi8(first, look_up(t.plane[2], k_here), h.cont);
  const __m256i second =
      _mm256_and_si256(look_up(t.plane[1], k_next), _mm256_andnot_si256(h.io, h.lead));
  // Kept: ASCII, and the letters' bytes that are not zero, of the bytes taken.
  const __m256i index =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i in = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(take)), index);
  const __m256i ascii = _mm256_cmpgt_epi8(h.x, bytes(-1));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i keep_first = _mm256_and_si256(
      in, _mm256_or_si256(ascii, _mm256_xor_si256(_mm256_cmpeq_epi8(first, zero), bytes(-1))));
  const __m256i keep_second =
      _mm256_and_si256(in, _mm256_xor_si256(_mm256_cmpeq_epi8(second, zero), bytes(-1)));
  // Interleaved: within each 16-byte lane, low holds input bytes 0-7 and high
  // bytes 8-15.
  const __m256i low = _mm256_unpacklo_epi8(first, second);
  const __m256i high = _mm256_unpackhi_epi8(first, second);
  const auto keep_low = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_unpacklo_epi8(keep_first, keep_second)));
  const auto keep_high = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_unpackhi_epi8(keep_first, keep_second)));
  o = pack16(t, _mm256_castsi256_si128(low), keep_low & 0xFFFF, o);
  o = pack16(t, _mm256_castsi256_si128(high), keep_high & 0xFFFF, o);
  if (take > 16) {
    o = pack16(t, _mm256_extracti128_si256(low, 1), keep_low >> 16, o);
    o = pack16(t, _mm256_extracti128_si256(high, 1), keep_high >> 16, o);
  }
  return o;
}

}  // namespace

KIRLAT_AVX2 const char* avx2_blocks(const char* p, const char* limit, char*& out,
                                    const BlockArgs& args) {
  static const Avx2Tables t;
  char* o = out;
  while (limit - p >= 65) {
    Half a = classify(p, args.space, args.lines);
    Half b = classify(p + 32, args.space, args.lines);
    const std::uint64_t high = a.high | std::uint64_t{b.high} << 32;
    std::uint64_t stop = a.breaks | std::uint64_t{b.breaks} << 32;
    if ((high | stop) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), a.lowered);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), b.lowered);
      o += 64;
      p += 64;
      continue;
    }
    std::uint64_t lead = 0;
    if (args.utf8) {
      find_letters(a, p, args.report);
      find_letters(b, p + 32, args.report);
      lead = a.leads | std::uint64_t{b.leads} << 32;
      stop |= two_byte_stops(high, lead, a.conts | std::uint64_t{b.conts} << 32);
    } else {
      stop |= high;
    }
    // The bytes before the first stop; a letter is never cut, since its lead
    // stops when its continuation does.
    const int take = stop == 0 ? 64 : std::countr_zero(stop);
    if (take == 0)
      break;
    const std::uint64_t in = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
    if ((high & in) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), a.lowered);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), b.lowered);
      o += take;
    } else {
      o = write_half(t, a, take < 32 ? take : 32, o);
      if (take > 32)
        o = write_half(t, b, take - 32, o);
    }
    p += take;
    if (take < 64 && !letter_across_edge(take, lead, p))
      break;
  }
  out = o;
  return p;
}

}  // namespace kirlat::detail
#endif
