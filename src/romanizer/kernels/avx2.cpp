// The AVX2 kernel, for x86-64 processors with AVX2, BMI2 and POPCNT (since
// 2013).
//
// It takes ASCII and the Russian letters: U+0410-U+044F (lead byte D0 with
// continuation 90-BF, or D1 with 80-8F) and, but for the report, U+0401 and
// U+0451 (IO, which the page has outside the letter table: it gives nothing),
// 64 bytes a step as two halves of 32; Windows-1251: ASCII only. None of these
// letters changes under NFC. It stops at any other byte, and in lines mode at
// a line break that it cannot take in place.
//
// A Russian letter's continuation byte alone says which of the 32 letters it
// is (k = (continuation + 0x70) & 0x1F, capital or small), so the pieces come
// from three 32-byte tables with byte shuffles. Each input byte gives one
// candidate output byte: ASCII its lowercase, a letter's lead byte the first
// byte of its piece and its continuation byte the second. The candidates that
// are not zero (pieces have no zero byte; ASCII NUL is kept) are packed eight
// at a time with a shuffle from a table of 256. SHCHA, the one letter of three
// bytes, makes its half give a second candidate for each byte.
#include "kernel.h"

#if KIRLAT_KERNELS_X86
#include <immintrin.h>

#include <bit>
#include <cstring>

#define KIRLAT_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define KIRLAT_AVX2_INLINE __attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) inline

namespace kirlat::detail {
namespace {

// Thirty-two bytes of each value, filled with the tables. Constants come from
// here, from memory: GCC would otherwise build each from a general register,
// again and again in the loop.
alignas(32) unsigned char splats[256][32];

struct Avx2Tables {
  // Byte 0, 1 and 2 of the piece of Russian letter k, small or capital (zero
  // beyond its length), for k 0-15 and 16-31, each twice (for both 16-byte
  // halves of a register).
  alignas(32) unsigned char plane[3][2][32];
  // For each mask of 8 bits: the positions of its set bits, packed to the
  // front; in the second, of the upper 8 bytes of a register.
  std::uint64_t pack[2][256];

  Avx2Tables() : plane{}, pack{} {
    const auto& piece8 = low_tables().piece8;
    for (unsigned k = 0; k < 32; ++k) {
      const Piece8& piece = piece8[0x430 + k];  // CYRILLIC SMALL LETTER A and on
      for (unsigned b = 0; b < 3; ++b) {
        const auto byte = b < (piece.meta & kLengthMask) ? piece.byte[b] : 0;
        plane[b][k / 16][k % 16] = plane[b][k / 16][16 + k % 16] = static_cast<unsigned char>(byte);
      }
    }
    for (unsigned b = 0; b < 256; ++b)
      std::memset(splats[b], static_cast<int>(b), sizeof splats[b]);
    for (unsigned mask = 0; mask < 256; ++mask) {
      unsigned n = 0;
      for (unsigned i = 0; i < 8; ++i) {
        if (mask & (1u << i))
          pack[0][mask] |= std::uint64_t{i} << (8 * n++);
      }
      pack[1][mask] = pack[0][mask] + 0x0808080808080808;
    }
  }
};

template <int B> KIRLAT_AVX2_INLINE __m256i bytes() {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(splats[static_cast<unsigned char>(B)]));
}

// A Russian letter's continuation byte: the low four bits of its k, and
// whether k is below 16 (bit 4 of the byte set), moved to bit 7.
struct Letter {
  __m256i low, below_16;
};
KIRLAT_AVX2_INLINE Letter letter_of(__m256i cont) {
  return {_mm256_and_si256(cont, bytes<0x0F>()), _mm256_slli_epi16(cont, 3)};
}

// Byte k of a 32-entry plane, for each letter of the register.
KIRLAT_AVX2_INLINE __m256i look_up(const unsigned char (&plane)[2][32], Letter k) {
  const __m256i low =
      _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(plane[0])), k.low);
  const __m256i high =
      _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(plane[1])), k.low);
  return _mm256_blendv_epi8(high, low, k.below_16);
}

// ASCII lowercased, spaces as `space`.
KIRLAT_AVX2_INLINE __m256i lower(__m256i x, __m256i space) {
  const __m256i upper =
      _mm256_cmpgt_epi8(bytes<-128 + 26>(), _mm256_add_epi8(x, bytes<0x80 - 'A'>()));
  const __m256i y = _mm256_add_epi8(x, _mm256_and_si256(upper, bytes<0x20>()));
  return _mm256_blendv_epi8(y, space, _mm256_cmpeq_epi8(x, bytes<' '>()));
}

// The bytes of x that equal those of c, as bits.
KIRLAT_AVX2_INLINE std::uint32_t equal(__m256i x, __m256i c) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c)));
}

// One half of a block: its 32 bytes x, and the 32 bytes one on, y.
struct Half {
  __m256i x, y, lowered, lead, io;  // io: the leads of IO
  std::uint32_t high, leads, conts;
};

KIRLAT_AVX2_INLINE Half classify(const char* p, __m256i space) {
  Half h;
  h.x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  h.high = static_cast<std::uint32_t>(_mm256_movemask_epi8(h.x));
  h.lowered = lower(h.x, space);
  return h;
}

// In lines mode: where the 32 bytes x and the 32 bytes one on, at `next`, add
// up to 0x2A, and where x has a carriage return.
KIRLAT_AVX2_INLINE __m256i line_pairs(__m256i x, const char* next) {
  const __m256i sum =
      _mm256_add_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next)));
  return _mm256_or_si256(_mm256_cmpeq_epi8(sum, bytes<'\n' + ' '>()),
                         _mm256_cmpeq_epi8(x, bytes<'\r'>()));
}

// The `pairs` of line_stop_possible() for the block at p, of halves a and b.
KIRLAT_AVX2_INLINE bool line_pairs(const Half& a, const Half& b, const char* p) {
  const __m256i any = _mm256_or_si256(line_pairs(a.x, p + 1), line_pairs(b.x, p + 33));
  return !_mm256_testz_si256(any, any);
}

// The bytes of the block, of halves a and b, that equal those of c, as bits.
KIRLAT_AVX2_INLINE std::uint64_t equal64(const Half& a, const Half& b, __m256i c) {
  return equal(a.x, c) | std::uint64_t{equal(b.x, c)} << 32;
}

// The lead and continuation bytes of the Russian letters. A lead is taken
// here by the byte after it, and stops later when that is no continuation.
KIRLAT_AVX2_INLINE void find_letters(Half& h, const char* p, bool report) {
  h.y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i d0 = _mm256_cmpeq_epi8(h.x, bytes<0xD0>());
  const __m256i d1 = _mm256_cmpeq_epi8(h.x, bytes<0xD1>());
  const __m256i d0_io = _mm256_and_si256(d0, _mm256_cmpeq_epi8(h.y, bytes<0x81>()));
  const __m256i d1_io = _mm256_and_si256(d1, _mm256_cmpeq_epi8(h.y, bytes<0x91>()));
  // Continuations 90-BF, and ASCII (a stop either way): signed, above -0x71.
  const __m256i from_90 = _mm256_cmpgt_epi8(h.y, bytes<-0x71>());
  const __m256i letters =
      _mm256_or_si256(_mm256_and_si256(d0, from_90), _mm256_andnot_si256(from_90, d1));
  h.io = report ? _mm256_setzero_si256() : _mm256_or_si256(d0_io, d1_io);
  h.lead = _mm256_or_si256(letters, h.io);
  h.leads = static_cast<std::uint32_t>(_mm256_movemask_epi8(h.lead));
  // Continuations have bit 7 set and bit 6 clear.
  h.conts = h.high & ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(h.x, 1)));
}

// Packs the 16 candidates of v whose bits are set in `keep` to o; returns the
// end of what it wrote.
KIRLAT_AVX2_INLINE char* pack16(const Avx2Tables& t, __m128i v, unsigned keep, char* o) {
  const __m128i index =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.pack[0][keep & 0xFF])),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.pack[1][keep >> 8])));
  const __m128i packed = _mm_shuffle_epi8(v, index);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
  o += std::popcount(keep & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(packed, packed));
  return o + std::popcount(keep >> 8);
}

// Packs the 32 candidates of v whose bits are set in `keep`, of the first
// `take` (1 to 32).
KIRLAT_AVX2_INLINE char* pack32(const Avx2Tables& t, __m256i v, std::uint32_t keep, int take,
                                char* o) {
  o = pack16(t, _mm256_castsi256_si128(v), keep & 0xFFFF, o);
  return take > 16 ? pack16(t, _mm256_extracti128_si256(v, 1), keep >> 16, o) : o;
}

// Writes the first `take` bytes of the half (1 to 32) as their pieces.
KIRLAT_AVX2_INLINE char* write_half(const Avx2Tables& t, const Half& h, int take, char* o) {
  if (h.high == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), h.lowered);
    return o + take;
  }
  const Letter k_next = letter_of(h.y);
  const Letter k_here = letter_of(h.x);
  const __m256i cont = _mm256_cmpgt_epi8(bytes<-0x40>(), h.x);  // 80-BF
  // One byte for each input byte: ASCII, byte 0 of a piece at the lead, byte 1
  // at the continuation. IO gives nothing; its k (1 or 17) is of letters of
  // one byte, so its continuation gives nothing either.
  __m256i first = _mm256_blendv_epi8(h.lowered, look_up(t.plane[0], k_next), h.lead);
  first = _mm256_andnot_si256(h.io, first);
  first = _mm256_blendv_epi8(first, look_up(t.plane[1], k_here), cont);
  // Kept: ASCII, and the letters' bytes that are not zero, of the bytes taken.
  const std::uint32_t in = take == 32 ? ~0u : (1u << take) - 1;
  const auto zeros = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(first, _mm256_setzero_si256())));
  const std::uint32_t keep_first = in & (~h.high | ~zeros);
  // SHCHA (continuation 89 or A9), the one letter of three bytes, gives its
  // third at the continuation too: the bytes are interleaved with a second
  // candidate each.
  const __m256i shcha = _mm256_cmpeq_epi8(_mm256_or_si256(h.x, bytes<0x20>()), bytes<0xA9>());
  const auto shchas = in & h.conts & static_cast<std::uint32_t>(_mm256_movemask_epi8(shcha));
  if (shchas == 0)
    return pack32(t, first, keep_first, take, o);
  const __m256i second = _mm256_and_si256(look_up(t.plane[2], k_here), cont);
  // Within each 16-byte lane, low holds input bytes 0-7 and high bytes 8-15;
  // the masks are interleaved alike, with the deposit of every other bit.
  const __m256i low = _mm256_unpacklo_epi8(first, second);
  const __m256i high = _mm256_unpackhi_epi8(first, second);
  constexpr std::uint64_t kEven = 0x5555555555555555;
  const std::uint64_t keep = _pdep_u64(keep_first, kEven) | _pdep_u64(shchas, ~kEven);
  auto lanes = [&](int from) {  // the mask bits of input bytes from..from + 7
    return static_cast<unsigned>((keep >> (2 * from)) & 0xFFFF);
  };
  o = pack16(t, _mm256_castsi256_si128(low), lanes(0), o);
  o = pack16(t, _mm256_castsi256_si128(high), lanes(8), o);
  o = pack16(t, _mm256_extracti128_si256(low, 1), lanes(16), o);
  return pack16(t, _mm256_extracti128_si256(high, 1), lanes(24), o);
}

}  // namespace

KIRLAT_AVX2 const char* avx2_blocks(const char* p, const char* limit, char*& out,
                                    const BlockArgs& args) {
  static const Avx2Tables t;
  const __m256i space = _mm256_set1_epi8(args.space);
  const char* const from = p;
  char* o = out;
  while (limit - p >= 65) {
    Half a = classify(p, space);
    Half b = classify(p + 32, space);
    const std::uint64_t high = a.high | std::uint64_t{b.high} << 32;
    std::uint64_t stop = 0;
    if (args.lines && line_stop_possible(line_pairs(a, b, p), p, p == from))
      stop = line_stops(equal64(a, b, bytes<'\n'>()), equal64(a, b, bytes<'\r'>()),
                        equal64(a, b, bytes<' '>()), p, p == from);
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
