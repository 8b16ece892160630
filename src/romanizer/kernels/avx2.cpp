// The AVX2 kernel, for x86-64 processors with AVX2, BMI2 and POPCNT (since
// 2013).
//
// It takes ASCII and the Russian letters: U+0410-U+044F (lead byte D0 with
// continuation 90-BF, or D1 with 80-8F) and, but for the report, the
// characters of two bytes that give nothing and are common in Russian text:
// U+0401 and U+0451 (IO, which the page has outside the letter table) and the
// angle quotation marks U+00AB and U+00BB. That is 64 bytes a step as two
// halves of 32; Windows-1251: ASCII only. None of these characters changes
// under NFC. It stops at any other byte, and in lines mode at a line break
// that it cannot take in place.
//
// A Russian letter's continuation byte alone says which of the 32 letters it
// is (k = (continuation + 0x70) & 0x1F, capital or small), so the pieces come
// from three 32-byte tables with byte shuffles. Each input byte gives one
// candidate output byte: ASCII its lowercase, a letter's lead byte the first
// byte of its piece and its continuation byte the second. The candidates that
// are not zero (pieces have no zero byte; ASCII NUL is kept) are packed eight
// at a time with a shuffle from a table of 256. SHCHA, the one letter of three
// bytes, makes its half give a second candidate for each byte.
//
// A lead is taken only with its continuation, which may be the first byte of
// the next block (the byte after a block is read anyway): that block then
// starts at the continuation, so that a block advances 64 bytes whatever it
// holds, and the next one can be loaded before this one is done.
#include "kernel.h"

#if KIRLAT_KERNELS_X86
#include <immintrin.h>

#include <bit>
#include <cstring>

namespace kirlat::detail {
namespace {

// Thirty-two bytes of each value, filled with the tables. Constants come from
// here, from memory: GCC would otherwise build each from a general register,
// again and again in the loop.
alignas(32) unsigned char splats[256][32];

struct Avx2Tables {
  // For each mask of 8 bits: the positions of its set bits, packed to the
  // front; in the second, of the upper 8 bytes of a register.
  std::uint64_t pack[2][256];
  std::uint8_t count[256];  // and how many they are
  // Byte 0, 1 and 2 of the piece of Russian letter k, small or capital (zero
  // beyond its length), for k 0-15 and 16-31, each twice (for both 16-byte
  // halves of a register).
  alignas(32) unsigned char plane[3][2][32];
  // By the high four bits of the byte after a lead: the lead of a letter
  // (D1 before 80-8F, D0 before 90-BF); and the lead and the continuation of
  // a character that gives nothing (D0 81 and D1 91, IO; C2 AB and C2 BB, the
  // quotation marks). Zero elsewhere; twice, as above.
  alignas(32) unsigned char letter_lead[32], silent_lead[32], silent_next[32];
};

// At a fixed address, for the loop to index it from one register.
Avx2Tables tables;

void fill_tables() {
  const auto& piece8 = low_tables().piece8;
  for (unsigned k = 0; k < 32; ++k) {
    const Piece8& piece = piece8[0x430 + k];  // CYRILLIC SMALL LETTER A and on
    for (unsigned b = 0; b < 3; ++b) {
      const auto byte = b < (piece.length_and_flags & kLengthMask) ? piece.byte[b] : 0;
      tables.plane[b][k / 16][k % 16] = tables.plane[b][k / 16][16 + k % 16] =
          static_cast<unsigned char>(byte);
    }
  }
  for (unsigned half = 0; half < 32; half += 16) {
    tables.letter_lead[half + 0x8] = 0xD1;
    tables.letter_lead[half + 0x9] = tables.letter_lead[half + 0xA] =
        tables.letter_lead[half + 0xB] = 0xD0;
    // Continuations 81, 91, AB and BB, one for each high four bits. Each is
    // taken only where its continuation gives nothing by the letter tables
    // either (as if it were a letter's).
    for (const unsigned c : {0x0401u, 0x0451u, 0x00ABu, 0x00BBu}) {
      const unsigned lead = 0xC0 | c >> 6, next = 0x80 | (c & 0x3F), k = (next + 0x70) & 0x1F;
      const Piece8& piece = piece8[c];
      if ((piece.length_and_flags & (kLengthMask | kNeedsNfc)) == 0 &&
          tables.plane[1][k / 16][k % 16] == 0 && tables.plane[2][k / 16][k % 16] == 0) {
        tables.silent_lead[half + next / 16 % 16] = static_cast<unsigned char>(lead);
        tables.silent_next[half + next / 16 % 16] = static_cast<unsigned char>(next);
      }
    }
  }
  for (unsigned b = 0; b < 256; ++b)
    std::memset(splats[b], static_cast<int>(b), sizeof splats[b]);
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if (mask & (1u << i))
        tables.pack[0][mask] |= std::uint64_t{i} << (8 * n++);
    }
    tables.pack[1][mask] = tables.pack[0][mask] + 0x0808080808080808;
    tables.count[mask] = static_cast<std::uint8_t>(n);
  }
}

// The tables, filled on first use.
KIRLAT_AVX2_INLINE const Avx2Tables& avx2_tables() {
  static const bool filled = (fill_tables(), true);
  static_cast<void>(filled);
  return tables;
}

template <int B> KIRLAT_AVX2_INLINE __m256i bytes() {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(splats[static_cast<unsigned char>(B)]));
}

// The shuffle indexes of a Russian letter's continuation byte in the tables
// of k 0-15 and of k 16-31 (bit 4 of the byte set and clear): its low four
// bits, with bit 7 set in the table that it is not in, for a shuffle to give
// zero there.
struct Letter {
  __m256i below_16, from_16;
};
KIRLAT_AVX2_INLINE Letter letter_of(__m256i cont) {
  const __m256i low5 = _mm256_and_si256(cont, bytes<0x1F>());
  return {_mm256_sub_epi8(low5, bytes<0x10>()), _mm256_add_epi8(low5, bytes<0x70>())};
}

KIRLAT_AVX2_INLINE __m256i table(const unsigned char (&bytes)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Byte k of a 32-entry plane, for each letter of the register.
KIRLAT_AVX2_INLINE __m256i look_up(const unsigned char (&plane)[2][32], Letter k) {
  const __m256i low = _mm256_shuffle_epi8(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(plane[0])), k.below_16);
  const __m256i high =
      _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(plane[1])), k.from_16);
  return _mm256_or_si256(low, high);
}

// ASCII lowercased, and spaces as "_" with Underscore.
template <bool Underscore> KIRLAT_AVX2_INLINE __m256i lower(__m256i x) {
  const __m256i upper =
      _mm256_cmpgt_epi8(bytes<-128 + 26>(), _mm256_add_epi8(x, bytes<0x80 - 'A'>()));
  __m256i y = _mm256_add_epi8(x, _mm256_and_si256(upper, bytes<0x20>()));
  if constexpr (Underscore)
    y = _mm256_xor_si256(y,
                         _mm256_and_si256(_mm256_cmpeq_epi8(x, bytes<' '>()), bytes<' ' ^ '_'>()));
  return y;
}

// The bytes of x that equal those of c, as bits.
KIRLAT_AVX2_INLINE std::uint32_t equal(__m256i x, __m256i c) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c)));
}

// One half of a block: its 32 bytes x, and the 32 bytes one on, y.
struct Half {
  __m256i x, y, lowered, letters, lead;  // letters: of the letters only
  std::uint32_t high, leads;
};

template <bool Underscore> KIRLAT_AVX2_INLINE Half classify(const char* p) {
  Half h;
  h.x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  h.high = static_cast<std::uint32_t>(_mm256_movemask_epi8(h.x));
  h.lowered = lower<Underscore>(h.x);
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

// The leads of the Russian letters, each followed by its continuation (the
// byte after the half included), and of the characters that give nothing
// unless `silent_lead` is zero: a lead is the byte that the table gives for
// the high four bits of the byte after it. Elsewhere the tables give zero,
// which NUL matches: `high` drops it from the leads, and ASCII never takes
// the letters' bytes.
KIRLAT_AVX2_INLINE void find_letters(Half& h, const char* p, const Avx2Tables& t,
                                     __m256i silent_lead) {
  h.y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i next_high = _mm256_and_si256(_mm256_srli_epi16(h.y, 4), bytes<0x0F>());
  h.letters = _mm256_cmpeq_epi8(h.x, _mm256_shuffle_epi8(table(t.letter_lead), next_high));
  const __m256i silent = _mm256_and_si256(
      _mm256_cmpeq_epi8(h.x, _mm256_shuffle_epi8(silent_lead, next_high)),
      _mm256_cmpeq_epi8(h.y, _mm256_shuffle_epi8(table(t.silent_next), next_high)));
  h.lead = _mm256_or_si256(h.letters, silent);
  h.leads = h.high & static_cast<std::uint32_t>(_mm256_movemask_epi8(h.lead));
}

// Packs the 16 candidates of v whose bits are set in `keep` to o; returns the
// end of what it wrote.
KIRLAT_AVX2_INLINE char* pack16(const Avx2Tables& t, __m128i v, unsigned keep, char* o) {
  const __m128i index = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.pack[0][std::size_t{keep & 0xFF}])),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.pack[1][std::size_t{keep >> 8}])));
  const __m128i packed = _mm_shuffle_epi8(v, index);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
  o += t.count[keep & 0xFF];
  _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(packed));
  return o + t.count[keep >> 8];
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
  // One byte for each input byte: ASCII, byte 0 of a piece at the lead, byte 1
  // at the continuation. A character that gives nothing has no byte 0 (it is
  // no letter), and the tables give no byte 1 for its continuation.
  const __m256i letter_bytes =
      _mm256_or_si256(_mm256_and_si256(look_up(t.plane[0], k_next), h.letters),
                      _mm256_andnot_si256(h.lead, look_up(t.plane[1], k_here)));
  const __m256i first = _mm256_blendv_epi8(h.lowered, letter_bytes, h.x);
  // Kept: ASCII, and the letters' bytes that are not zero, of the bytes taken.
  const std::uint32_t in = take == 32 ? ~0u : (1u << take) - 1;
  const auto zeros = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(first, _mm256_setzero_si256())));
  const std::uint32_t keep_first = in & ~(h.high & zeros);
  // SHCHA (continuation 89 or A9), the one letter of three bytes, gives its
  // third at the continuation too: the bytes are interleaved with a second
  // candidate each. Taken bytes 89 and A9 are continuations.
  const auto shchas = in & equal(_mm256_or_si256(h.x, bytes<0x20>()), bytes<0xA9>());
  if (shchas == 0)
    return pack32(t, first, keep_first, take, o);
  const __m256i second = look_up(t.plane[2], k_here);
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

// Both halves of a block as ASCII (its first `take` bytes are kept).
KIRLAT_AVX2_INLINE void write_ascii(const Half& a, const Half& b, int take, char*& o) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), a.lowered);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), b.lowered);
  o += take;
}

// In lines mode, the bytes of the block at p where it stops for a line break.
KIRLAT_AVX2_INLINE std::uint64_t block_line_stops(const Half& a, const Half& b, const char* p,
                                                  bool first) {
  if (!line_stop_possible(line_pairs(a, b, p), p, first))
    return 0;
  return line_stops(equal64(a, b, bytes<'\n'>()), equal64(a, b, bytes<'\r'>()),
                    equal64(a, b, bytes<' '>()), p, first);
}

// A UTF-8 block, of halves a and b, that is not all ASCII: writes what it
// takes and moves p past it. Returns whether it took the whole block; `carry`
// says whether its last byte is a lead whose continuation is at p.
KIRLAT_AVX2_INLINE bool letters_block(const Avx2Tables& t, Half& a, Half& b, std::uint64_t high,
                                      std::uint64_t stop, __m256i silent_lead, const char*& p,
                                      char*& o, std::uint64_t& carry) {
  find_letters(a, p, t, silent_lead);
  find_letters(b, p + 32, t, silent_lead);
  const std::uint64_t lead = a.leads | std::uint64_t{b.leads} << 32;
  // Bytes with the high bit that are no taken lead, nor its continuation.
  stop |= high & ~(lead | lead << 1 | carry);
  if (stop == 0) {
    o = write_half(t, a, 32, o);
    o = write_half(t, b, 32, o);
    carry = lead >> 63;
    p += 64;
    return true;
  }
  // The bytes before the first stop; a letter is never cut, since its
  // continuation is no stop.
  const int take = std::countr_zero(stop);
  if (take != 0) {
    if ((high & ((std::uint64_t{1} << take) - 1)) == 0) {
      write_ascii(a, b, take, o);
    } else {
      o = write_half(t, a, take < 32 ? take : 32, o);
      if (take > 32)
        o = write_half(t, b, take - 32, o);
    }
    p += take;
  }
  carry = 0;
  return false;
}

// The bytes of the piece that finish a letter whose lead the last block took
// and whose continuation is at p (none for a character that gives nothing).
KIRLAT_AVX2_INLINE void finish_letter(const Avx2Tables& t, const char*& p, char*& o) {
  const unsigned k = (static_cast<unsigned char>(*p) + 0x70) & 0x1F;
  const unsigned char b1 = t.plane[1][k / 16][k % 16], b2 = t.plane[2][k / 16][k % 16];
  o[0] = static_cast<char>(b1);
  o[1] = static_cast<char>(b2);
  o += (b1 != 0) + (b2 != 0);
  ++p;
}

template <bool Utf8, bool Lines, bool Underscore>
KIRLAT_AVX2 const char* blocks(const char* p, const char* limit, char*& out, bool report) {
  const Avx2Tables& t = avx2_tables();
  const __m256i silent_lead = report ? _mm256_setzero_si256()  // it counts them
                                     : table(t.silent_lead);
  const char* const from = p;
  char* o = out;
  std::uint64_t carry = 0;  // 1: p is at the continuation of a letter taken
  while (limit - p >= 65) {
    Half a = classify<Underscore>(p);
    Half b = classify<Underscore>(p + 32);
    const std::uint64_t high = a.high | std::uint64_t{b.high} << 32;
    std::uint64_t stop = 0;
    if constexpr (Lines)
      stop = block_line_stops(a, b, p, p == from);
    if ((high | stop) == 0) {
      write_ascii(a, b, 64, o);
      p += 64;
    } else if constexpr (!Utf8) {
      // Windows-1251: ASCII up to the first other byte or line break.
      const int take = std::countr_zero(high | stop);
      write_ascii(a, b, take, o);
      p += take;
      break;
    } else if (!letters_block(t, a, b, high, stop, silent_lead, p, o, carry)) {
      break;
    }
  }
  if (carry != 0)
    finish_letter(t, p, o);
  out = o;
  return p;
}

using Blocks = const char* (*)(const char* p, const char* limit, char*& out, bool report);

// Each variant, by variant().
constexpr Blocks kVariants[] = {
    blocks<false, false, false>, blocks<false, false, true>, blocks<false, true, false>,
    blocks<false, true, true>,   blocks<true, false, false>, blocks<true, false, true>,
    blocks<true, true, false>,   blocks<true, true, true>,
};

constexpr unsigned variant(bool utf8, bool lines, bool underscore) {
  return (utf8 ? 4u : 0u) | (lines ? 2u : 0u) | (underscore ? 1u : 0u);
}

}  // namespace

KIRLAT_AVX2 const char* avx2_blocks(const char* p, const char* limit, char*& out,
                                    const BlockArgs& args) {
  return kVariants[variant(args.utf8, args.lines, args.space != ' ')](p, limit, out, args.report);
}

}  // namespace kirlat::detail
#endif
