// Streaming conversion of UTF-8 or Windows-1251 bytes to UTF-8.
//
// Two paths share one state. The fast path handles the common case directly:
// ASCII, and two- or three-byte characters that are NFC starters standing on
// their own. It takes blocks of 64 bytes of ASCII and two-byte characters (with
// AVX-512, ASCII and Cyrillic letters in one step; elsewhere found with vector
// compares and written a character at a time), and what is left, such as the
// ends of slices, sixteen or eight ASCII bytes or four Cyrillic letters at a
// time. Everything else (combining marks, characters outside the BMP, invalid
// bytes, the report) goes through the general path, which decodes one
// character at a time, holds text in a Composer until NFC has settled it, and
// trims one unit at a time.
//
// A character that the fast path wrote may still compose with a combining mark
// that follows it. So the fast path remembers where its last character began
// and, when it meets such a mark or the end of its input, takes that character
// back and hands it to the general path.
#include "composer.h"
#include "detail.h"
#include "kirlat/kirlat_ru_to_en.h"

#include "unicode.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace kirlat {

using detail::kLengthMask;
using detail::kNeedsNfc;
using detail::Piece8;

namespace {

// Extra flags in the pieces of FastTables::units.
constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kBreak = 0x40;   // "\n" or "\r": special in lines mode
constexpr std::uint8_t kNoChar = 0x10;  // Windows-1251 0x98
constexpr std::uint8_t kSpecial = kNeedsNfc | kNoChar;

// The fast path's tables, one set for each encoding and space option, built
// once for all converters.
struct FastTables {
  // Pieces indexed by the first byte of a character, or, for two-byte UTF-8
  // sequences, by 128 plus the code point: ASCII lowercased, a space already
  // as " " or "_".
  std::array<Piece8, 128 + 2048> units;
  // Pieces of U+0400-U+047F (lead byte D0 or D1), indexed by the two bytes of
  // the letter read as a little-endian word and masked with 0x3F01. None of
  // these letters changes under NFC.
  std::array<Piece8, 0x3F02> cyrillic;

  FastTables(Encoding encoding, char space) : units{}, cyrillic{} {
    // Windows-1251 has characters from kLowUnits up; UTF-8 takes the
    // characters below it here.
    const auto& piece8 =
        encoding == Encoding::windows1251 ? detail::tables().piece8 : detail::low_tables().piece8;
    for (unsigned b = 0; b < 128; ++b) {
      Piece8 piece = piece8[b];
      if (b == ' ') {
        piece.byte[0] = space;
        piece.meta |= kSpace;
      }
      if (b == '\n' || b == '\r')
        piece.meta |= kBreak;
      units[b] = piece;
    }
    if (encoding == Encoding::windows1251) {
      for (unsigned b = 128; b < 256; ++b) {
        char16_t unit = detail::kCp1251High[b - 128];
        units[b] = unit == detail::kNoCharacter ? Piece8{{'?'}, kNoChar | 1} : piece8[unit];
      }
    } else {
      for (unsigned c = 0x80; c < 0x800; ++c)
        units[128 + c] = piece8[c];
      for (unsigned c = 0x400; c < 0x480; ++c)
        cyrillic[((c & 0x3F) << 8) | ((c >> 6) & 1)] = piece8[c];
    }
  }

  // Each set is built when first asked for (a program start builds one).
  static const FastTables& get(Encoding encoding, Spaces spaces) {
    if (encoding == Encoding::windows1251)
      return spaces == Spaces::underscore ? one<Encoding::windows1251, '_'>()
                                          : one<Encoding::windows1251, ' '>();
    return spaces == Spaces::underscore ? one<Encoding::utf8, '_'>() : one<Encoding::utf8, ' '>();
  }
  template <Encoding E, char Space> static const FastTables& one() {
    static const auto set = std::make_unique<const FastTables>(E, Space);
    return *set;
  }
};

// For a block of 64 UTF-8 bytes, given the masks of the bytes with the high
// bit, the lead bytes taken and the continuation bytes: the bytes where a run
// of ASCII and those two-byte characters stops. They are the bytes of other
// sequences, continuations without their lead, and leads without their
// continuation (also at the last position).
[[maybe_unused]] constexpr std::uint64_t two_byte_stops(std::uint64_t high, std::uint64_t lead,
                                                        std::uint64_t cont) {
  return (high & ~(lead | cont)) | (cont & ~(lead << 1)) | (lead & ~(cont >> 1));
}

// Whether a block that took `take` bytes stopped only at its edge: its last
// byte is a lead whose continuation is the first byte after it. `p` is at that
// lead, and the next block starts there.
[[maybe_unused]] inline bool letter_across_edge(int take, std::uint64_t lead, const char* p) {
  return take == 63 && (lead >> 63) != 0 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80;
}

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KIRLAT_WIDE 1
#define KIRLAT_WIDE_TARGET                                                                         \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the unset operand inside _mm512_permutexvar_epi8 for a read of
// something uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixty-four bytes of ASCII and Cyrillic letters (U+0400-U+047F) at a time,
// with AVX-512 (VBMI and VBMI2), on processors that have it. Each input byte
// gives at most two output bytes: ASCII its lowercase, a letter's lead byte the
// first two bytes of its piece and its continuation byte the third. A mask of
// the piece lengths compresses them into place.
struct Wide {
  // Byte 0, 1 and 2 and the length of each Cyrillic letter's piece, by
  // ((lead & 1) << 6) | (continuation & 0x3F).
  alignas(64) unsigned char plane[4][128];
  // The two output bytes of each input byte side by side: positions 0-31 and
  // 32-63 of the first and the second.
  alignas(64) unsigned char pairs[2][64];
  // Each position takes the byte of the position before it.
  alignas(64) unsigned char previous[64];

  Wide() {
    const auto& piece8 = detail::low_tables().piece8;
    for (unsigned i = 0; i < 128; ++i) {
      const Piece8& piece = piece8[0x400 + ((i >> 6) << 6) + (i & 0x3F)];
      for (int k = 0; k < 3; ++k)
        plane[k][i] = static_cast<unsigned char>(piece.byte[k]);
      plane[3][i] = piece.meta & kLengthMask;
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

  // KIRLAT_NO_AVX512 in the environment turns it off, so that tests can check
  // the portable path on such a processor too.
  static const Wide* get() {
    static const bool yes =
        std::getenv("KIRLAT_NO_AVX512") == nullptr && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    if (!yes)
      return nullptr;
    static const Wide instance;
    return &instance;
  }

  // Byte `index` of a 128-byte plane, for each of 64 indexes.
  KIRLAT_WIDE_TARGET static __m512i look_up(const unsigned char* plane, __m512i index) {
    return _mm512_permutex2var_epi8(_mm512_load_si512(plane), index, _mm512_load_si512(plane + 64));
  }

  // Converts from p, 64 bytes at a time while at least 65 are left before
  // `limit`, up to the first byte that it does not take: a byte that is not
  // ASCII or part of a whole Cyrillic letter (any byte but ASCII for
  // Windows-1251), or, in lines mode, a line break. Writes at o, which has room
  // for 128 bytes a step; returns where it stopped.
  KIRLAT_WIDE_TARGET const char* run(const char* p, const char* limit, char*& out, char space,
                                     bool lines, bool utf8) const {
    char* o = out;
    const __m512i bytes_1 = _mm512_set1_epi8(1), bytes_3f = _mm512_set1_epi8(0x3F);
    while (limit - p >= 65) {
      const __m512i x = _mm512_loadu_si512(p);
      const __mmask64 high = _mm512_movepi8_mask(x);
      __mmask64 stop = 0;
      if (lines)
        stop = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')) |
               _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
      // ASCII lowercased, spaces as asked.
      const __mmask64 upper =
          _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8('A')), _mm512_set1_epi8(26));
      __m512i lowered = _mm512_mask_add_epi8(x, upper, x, _mm512_set1_epi8(0x20));
      lowered = _mm512_mask_mov_epi8(lowered, _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' ')),
                                     _mm512_set1_epi8(space));
      if ((high | stop) == 0) {
        _mm512_storeu_si512(o, lowered);
        o += 64;
        p += 64;
        continue;
      }
      __mmask64 lead = 0, cont = 0;
      if (utf8) {
        lead =
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xFE))),
                                   _mm512_set1_epi8(static_cast<char>(0xD0)));
        cont =
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                   _mm512_set1_epi8(static_cast<char>(0x80)));
        stop |= two_byte_stops(high, lead, cont);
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
        p += take;
        if (letter_across_edge(take, lead, p))
          continue;
        break;
      }
      const __m512i y = _mm512_loadu_si512(p + 1);
      const __m512i index = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(x, bytes_1), 6),
                                            _mm512_and_si512(y, bytes_3f));
      const __m512i length = look_up(plane[3], index);
      const __mmask64 one = lead & _mm512_cmpge_epu8_mask(length, bytes_1);
      const __mmask64 two = lead & _mm512_cmpge_epu8_mask(length, _mm512_set1_epi8(2));
      const __mmask64 three = lead & _mm512_cmpge_epu8_mask(length, _mm512_set1_epi8(3));
      // First byte of each position's two: ASCII, byte 0 at a lead, byte 2 at
      // a continuation. Second: byte 1 at a lead.
      __m512i first = _mm512_mask_mov_epi8(lowered, lead, look_up(plane[0], index));
      first = _mm512_mask_mov_epi8(
          first, cont,
          _mm512_permutexvar_epi8(_mm512_load_si512(previous), look_up(plane[2], index)));
      const __m512i second = look_up(plane[1], index);
      const std::uint64_t keep_first = (~high | one | (three << 1)) & in;
      const std::uint64_t keep_second = two & in;
      constexpr std::uint64_t kEven = 0x5555555555555555, kOdd = ~kEven;
      const std::uint64_t keep_low = _pdep_u64(keep_first, kEven) | _pdep_u64(keep_second, kOdd);
      const std::uint64_t keep_high =
          _pdep_u64(keep_first >> 32, kEven) | _pdep_u64(keep_second >> 32, kOdd);
      const __m512i low = _mm512_permutex2var_epi8(first, _mm512_load_si512(pairs[0]), second);
      const __m512i high_half =
          _mm512_permutex2var_epi8(first, _mm512_load_si512(pairs[1]), second);
      _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep_low, low));
      o += _mm_popcnt_u64(keep_low);
      _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep_high, high_half));
      o += _mm_popcnt_u64(keep_high);
      p += take;
      if (take < 64 && !letter_across_edge(take, lead, p))
        break;
    }
    out = o;
    return p;
  }
};
#undef KIRLAT_WIDE_TARGET
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

struct StreamConverter::State {
  State(StreamOptions o, Sink s)
      : options(o), sink(std::move(s)), piece8(detail::low_tables().piece8),
        fast_tables(FastTables::get(o.encoding, o.spaces)),
        capacity(std::clamp<std::size_t>(
            o.buffer_size, 64, std::size_t{1} << 30)),  // room for kSlack and a few slices
        buffer(new char[capacity + 8]),                 // not zeroed: written before read
        space(o.spaces == Spaces::underscore ? '_' : ' '), started(!o.skip_bom) {}

  StreamOptions options;
  Sink sink;
  const std::array<Piece8, 65536>& piece8;
  const FastTables& fast_tables;
#if KIRLAT_WIDE
  const Wide* wide = Wide::get();
#endif

  // Output, handed to the sink when full and at the end of each feed().
  std::size_t capacity;
  std::unique_ptr<char[]> buffer;  // capacity + 8 bytes: pieces are copied 4 bytes at a time
  std::size_t used = 0;
  char space;

  // Trimming. Spaces are held until something other than a space follows; in
  // lines mode a carriage return is held too until we know whether a line feed
  // follows it.
  bool line_start = true;  // spaces here are dropped
  std::uint64_t held_spaces = 0;
  bool held_cr = false;

  // Decoding.
  std::uint64_t offset = 0;  // stream offset of the next byte fed
  std::string partial;       // an unfinished UTF-8 sequence, or a byte-order mark so far
  bool started = false;      // past the place where a byte-order mark may stand
  detail::Composer composer;
  InvalidInput invalid;

  // Report.
  std::unordered_map<std::uint64_t, std::uint64_t> counts;  // (code point << 1 | dropped) -> count
  char16_t high_surrogate = 0;

  // The piece of a BMP code point; the tables from kLowUnits up are built when
  // the text first has such a character.
  const Piece8& piece_of(char32_t c) const {
    if (c >= detail::kLowUnits)
      detail::tables();
    return piece8[c];
  }

  // ---- output ---------------------------------------------------------------

  void flush_output() {
    if (used > 0) {
      std::size_t n = used;
      used = 0;
      sink(std::string_view(buffer.get(), n));
    }
  }
  char* reserve(std::size_t n) {
    if (capacity - used < n)
      flush_output();
    return buffer.get() + used;
  }
  void put_byte(char c) {
    *reserve(1) = c;
    ++used;
  }
  void put_spaces(std::uint64_t n) {
    while (n > 0) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, capacity));
      std::memset(reserve(k), space, k);
      used += k;
      n -= k;
    }
  }
  void put_piece(const Piece8& piece) {
    std::memcpy(reserve(4), &piece, 4);
    used += piece.meta & kLengthMask;
  }
  // What is held before a character that is not a space.
  void release_held() {
    put_spaces(held_spaces);
    held_spaces = 0;
    if (held_cr) {
      put_byte('\r');
      held_cr = false;
    }
    line_start = false;
  }

  // ---- one code unit at a time ------------------------------------------------

  void put_unit(char16_t unit) {
    if (unit == u' ') {
      if (held_cr)
        release_held();  // the carriage return turned out to be text
      else if (line_start)
        return;
      ++held_spaces;
      return;
    }
    if (options.lines && (unit == u'\r' || unit == u'\n')) {
      line_break(static_cast<char>(unit));
      return;
    }
    release_held();
    const Piece8& piece = piece_of(unit);
    if (options.report)
      count(unit, piece);
    put_piece(piece);
  }
  void line_break(char c) {
    if (c == '\r') {
      if (held_cr)
        release_held();
      held_cr = true;
      return;
    }
    held_spaces = 0;
    if (held_cr)
      put_byte('\r');
    put_byte('\n');
    held_cr = false;
    line_start = true;
  }
  void put_invalid() {
    release_held();
    if (options.report)
      ++counts[std::uint64_t{kInvalidInput} << 1];
    put_byte('?');
  }
  void end_text() {
    if (held_cr)
      release_held();  // a carriage return at the very end is text: keep the spaces before it
    held_spaces = 0;
    if (high_surrogate != 0)
      record(high_surrogate, false);
    high_surrogate = 0;
  }

  void count(char16_t unit, const Piece8& piece) {
    if (high_surrogate != 0) {
      char16_t high = high_surrogate;
      high_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        record(0x10000 + ((high - 0xD800u) << 10) + (unit - 0xDC00u), false);
        return;
      }
      record(high, false);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate = unit;
      return;
    }
    bool question = (piece.meta & kLengthMask) == 1 && piece.byte[0] == '?' && unit != u'?';
    bool dropped = (piece.meta & kLengthMask) == 0;
    if (dropped) {
      // The hard and the soft sign are letters of the table that give nothing.
      Code code = AnsiCodeOf(static_cast<char16_t>(detail::to_lower(unit)));
      dropped = code != 250 && code != 252;
    }
    if (question || dropped)
      record(unit, dropped);
  }
  void record(char32_t code_point, bool dropped) {
    ++counts[(std::uint64_t{code_point} << 1) | (dropped ? 1u : 0u)];
  }

  // ---- the general path ---------------------------------------------------------

  // Composed units go on to trimming and the table.
  auto emitter() {
    return [this](char16_t unit) { put_unit(unit); };
  }

  // Takes the code point that `decode_utf8` found (`length` < 0: invalid).
  void put_code_point(int length, char32_t c, std::uint64_t at) {
    if (length < 0) {
      composer.flush(emitter());
      put_invalid();
      note_invalid(at);
    } else if (c < 0x10000 && !(piece_of(c).meta & kNeedsNfc)) {
      composer.starter(static_cast<char16_t>(c), emitter());
    } else {
      composer.other(c, emitter());
    }
  }
  void note_invalid(std::uint64_t at) {
    if (invalid.count++ == 0)
      invalid.first_offset = at;
  }

  // Whether the fast path takes the character at p (a whole one, valid).
  bool fast_takes(const char* p, const char* end) const {
    char32_t c;
    int n = detail::decode_utf8(p, end, c);
    return n > 0 && n < 4 && !(piece_of(c).meta & kNeedsNfc);
  }

  // Converts UTF-8 from p one character at a time; returns where the fast path
  // can take over, or `end`. Takes at least one character.
  const char* general_utf8(const char* p, const char* end) {
    bool first = true;
    while (p < end) {
      if (!first && !options.report && fast_takes(p, end)) {
        composer.flush(emitter());
        return p;
      }
      first = false;
      char32_t c;
      int n = detail::decode_utf8(p, end, c);
      if (n == 0) {  // finished by the next feed, or invalid at the end
        partial.assign(p, end);
        offset += static_cast<std::uint64_t>(end - p);
        return end;
      }
      put_code_point(n, c, offset);
      std::size_t length = static_cast<std::size_t>(n < 0 ? -n : n);
      p += length;
      offset += length;
    }
    return p;
  }

  // ---- the fast path ------------------------------------------------------------

  // Spaces held from before a slice that the fast path writes itself, and the
  // room it keeps beyond three bytes an input byte for them and for copying
  // pieces whole.
  static constexpr std::uint64_t kInlineSpaces = 16;
  static constexpr std::size_t kSlack = kInlineSpaces + 16;

  // Converts from p up to at most `limit`, while the characters allow; returns
  // where it stopped. `Cp1251` selects the input encoding.
  template <bool Cp1251> const char* fast(const char* p, const char* limit) {
    const char* const begin = p;
    const bool lines = options.lines;
    const std::uint8_t special = kSpecial | (lines ? kBreak : 0);
    const Piece8* const table = piece8.data();
    const Piece8* const unit_table = fast_tables.units.data();
    const Piece8* const cyrillic = fast_tables.cyrillic.data();
    char* const base = buffer.get();
    auto room_for_slice = [&] { return 3 * static_cast<std::size_t>(limit - p) + kSlack; };
    if (capacity - used < room_for_slice())
      flush_output();

    // The state lives in locals here: writes through `o` could alias members.
    char* o = base + used;
    std::uint64_t held = held_spaces;
    bool cr = held_cr;
    bool start = line_start;
    const char* mark_in = nullptr;  // where the last character written began
    char* mark_out = nullptr;       // and where its piece began
    auto save = [&] {
      used = static_cast<std::size_t>(o - base);
      held_spaces = held;
      held_cr = cr;
      line_start = start;
    };
    auto load = [&] {
      o = base + used;
      held = held_spaces;
      cr = held_cr;
      start = line_start;
    };
    // Writes what is held before a character that is not a space.
    auto release = [&] {
      if (!cr && held <= kInlineSpaces) {
        std::memset(o, space, kInlineSpaces);
        o += held;
        held = 0;
        start = false;
      } else {
        save();
        release_held();
        if (capacity - used < room_for_slice())
          flush_output();
        load();
      }
    };

    while (p < limit) {
      if (!start && !cr && held <= kInlineSpaces) {
        // Inside a line: spaces are written like any character; those at the
        // end of the run are taken back and held afterwards.
        std::memset(o, space, kInlineSpaces);
        const char* const run_begin = p;
        const std::uint64_t held_before = held;
        o += held;
        const char* const run_limit = Cp1251 ? limit : limit - 1;  // UTF-8 reads two bytes
        const char* wide_after = p;
        while (p < run_limit) {
          if (!Cp1251 && p >= wide_after && limit - p >= 65) {
            // Sixty-four bytes a step: with AVX-512 where the processor has
            // it, else a character at a time within the block.
            const char* const from = p;
#if KIRLAT_WIDE
            if (wide != nullptr)
              p = wide->run(p, limit, o, space, lines, true);
            else
#endif
              p = block64(p, limit, o);
            if (p - from < 4)
              wide_after = p + 16;  // mostly other characters here: try again further on
            if (p >= run_limit)
              break;
          }
          unsigned b0 = static_cast<unsigned char>(p[0]);
          if (b0 < 0x80) {
            // Sixteen or eight ASCII bytes at once.
            int n = limit - p >= 16 ? ascii16(p, o) : 0;
            if (n == 0)
              n = ascii8(p, limit, o);
            if (n > 0) {
              o += n;
              p += n;
#if KIRLAT_WIDE
              // Windows-1251 text gives the wide step only what is ASCII so far.
              if (Cp1251 && n == 16 && wide != nullptr)
                p = wide->run(p, limit, o, space, lines, false);
#endif
              continue;
            }
            const Piece8 piece = unit_table[b0];
            if (piece.meta & special)
              break;
            std::memcpy(o, &piece, 4);
            o += piece.meta & kLengthMask;
            ++p;
            continue;
          }
          // A character of text of `length` input bytes.
          auto put = [&](const Piece8& piece, int length) {
            std::memcpy(o, &piece, 4);
            o += piece.meta & kLengthMask;
            p += length;
          };
          if constexpr (Cp1251) {
            const Piece8 piece = unit_table[b0];
            if (piece.meta & special)
              break;
            put(piece, 1);
          } else {
            if constexpr (std::endian::native == std::endian::little) {
              // Cyrillic letters (U+0400-U+047F: lead byte D0 or D1), four, two
              // or one at a time.
              auto letter = [&](std::uint64_t bytes) {
                const Piece8& piece = cyrillic[bytes & 0x3F01];
                std::memcpy(o, &piece, 4);
                o += piece.meta & kLengthMask;
              };
              std::uint64_t x;
              if (limit - p >= 8) {
                std::memcpy(&x, p, 8);
              } else {
                x = 0;
                std::memcpy(&x, p, static_cast<std::size_t>(limit - p));
              }
              if ((x & 0xC0FEC0FEC0FEC0FE) == 0x80D080D080D080D0) {
                letter(x);
                letter(x >> 16);
                letter(x >> 32);
                letter(x >> 48);
                p += 8;
                continue;
              }
              if ((x & 0xC0FEC0FE) == 0x80D080D0) {
                letter(x);
                letter(x >> 16);
                p += 4;
                continue;
              }
              if ((x & 0xC0FE) == 0x80D0) {
                letter(x);
                p += 2;
                continue;
              }
            }
            unsigned b1 = static_cast<unsigned char>(p[1]);
            if (b0 - 0xC2 > 0xDF - 0xC2 || (b1 & 0xC0) != 0x80)
              break;
            const Piece8 piece = unit_table[128 + (((b0 & 0x1F) << 6) | (b1 & 0x3F))];
            if (piece.meta & special)
              break;
            put(piece, 2);
          }
        }
        // Spaces at the end of the run are taken back and held again (each
        // wrote one byte). Otherwise the last character may compose with what
        // follows: the run holds only one- and two-byte characters.
        const char* text_end = p;
        while (text_end > run_begin && text_end[-1] == ' ')
          --text_end;
        const auto trailing = static_cast<std::uint64_t>(p - text_end);
        o -= trailing;
        held = trailing;
        if (text_end == run_begin) {
          o -= held_before;
          held += held_before;
        } else if (trailing == 0 && !Cp1251) {
          const auto b = static_cast<unsigned char>(p[-1]);
          if (b < 0x80) {
            mark_in = p - 1;
            mark_out = o - 1;
          } else {
            mark_in = p - 2;
            const auto lead = static_cast<unsigned char>(p[-2]);
            mark_out = o - (table[((lead & 0x1F) << 6) | (b & 0x3F)].meta & kLengthMask);
          }
        }
        if (p >= limit)
          break;
      }

      // One character that the run above does not take.
      unsigned b = static_cast<unsigned char>(*p);
      if (b < 0x80) {
        if (b == ' ') {
          if (cr)
            release();  // the carriage return turned out to be text
          if (!start)
            ++held;
          mark_in = nullptr;
        } else if (lines && b == '\n') {
          // The end of a line: what was held goes, but a carriage return.
          held = 0;
          if (cr)
            *o++ = '\r';
          *o++ = '\n';
          cr = false;
          start = true;
          mark_in = nullptr;
        } else if (lines && b == '\r' && !cr) {
          cr = true;  // held until we know whether a line feed follows
          mark_in = nullptr;
        } else if (lines && b == '\r') {
          // A second carriage return writes what was held before the first,
          // which may be more than the slice has room for.
          save();
          line_break(static_cast<char>(b));
          if (capacity - used < room_for_slice())
            flush_output();
          load();
          mark_in = nullptr;
        } else {
          if (held != 0 || cr)
            release();
          start = false;
          mark_in = p;
          mark_out = o;
          *o++ = static_cast<char>(b - 'A' < 26u ? b + 32 : b);
        }
        ++p;
        continue;
      }

      // Not ASCII: text, whatever it turns out to be, so what is held goes first.
      if (held != 0 || cr)
        release();
      start = false;
      const Piece8* piece;
      int length;
      if constexpr (Cp1251) {
        if (b == 0x98)
          break;  // no character: the general path reports it
        piece = &unit_table[b];
        length = 1;
      } else {
        unsigned b1 = limit - p >= 2 ? static_cast<unsigned char>(p[1]) : 0;
        if (b - 0xC2 <= 0xDF - 0xC2 && (b1 & 0xC0) == 0x80) {
          piece = &table[((b & 0x1F) << 6) | (b1 & 0x3F)];
          length = 2;
        } else if (b - 0xE0 <= 0xEF - 0xE0 && limit - p >= 3 && (b1 & 0xC0) == 0x80 &&
                   (static_cast<unsigned char>(p[2]) & 0xC0) == 0x80) {
          unsigned c =
              ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (static_cast<unsigned char>(p[2]) & 0x3F);
          if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            break;
          piece = &piece_of(c);
          length = 3;
        } else {
          break;
        }
        if (piece->meta & kNeedsNfc)
          break;
      }
      mark_in = p;
      mark_out = o;
      std::memcpy(o, piece, 4);
      o += piece->meta & kLengthMask;
      p += length;
    }

    // The last character written may compose with what follows: take it back,
    // for the general path to hold until that is known. Windows-1251 text has
    // nothing that composes.
    if (!Cp1251 && mark_in != nullptr && mark_in == last_character(mark_in, p)) {
      o = mark_out;
      p = mark_in;
    }
    save();
    offset += static_cast<std::uint64_t>(p - begin);
    return p;
  }

  // Converts UTF-8 from p, 64 bytes at a time while at least 65 are left
  // before `limit`, up to the first character that the run does not take:
  // ASCII and two-byte characters, found with vector compares, then written a
  // character at a time from the table. Returns where it stopped.
  const char* block64(const char* p, const char* limit, char*& out) const {
#if defined(__SSE2__) || defined(_M_X64)
    char* o = out;
    const Piece8* const unit_table = fast_tables.units.data();
    const std::uint8_t special = kSpecial | (options.lines ? kBreak : 0);
    while (limit - p >= 65) {
      std::uint64_t high = 0, lead = 0, cont = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        auto bits = [&](__m128i v) {
          return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))} << (16 * k);
        };
        high |= bits(x);
        // Lead bytes C2-DF (C0 and C1 would be overlong), continuation bytes.
        lead |= bits(_mm_andnot_si128(
            _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))),
                           _mm_set1_epi8(static_cast<char>(0xC0))),
            _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xE0))),
                           _mm_set1_epi8(static_cast<char>(0xC0)))));
        cont |= bits(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xC0))),
                                    _mm_set1_epi8(static_cast<char>(0x80))));
      }
      if (high == 0 && !options.lines) {
        for (int k = 0; k < 64; k += 16)
          ascii16(p + k, o + k);
        o += 64;
        p += 64;
        continue;
      }
      const std::uint64_t stop = two_byte_stops(high, lead, cont);
      const int take = stop == 0 ? 64 : std::countr_zero(stop);
      std::uint64_t starts =
          ~cont & (take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1);
      for (; starts != 0; starts &= starts - 1) {
        const int i = std::countr_zero(starts);
        // Without a branch, which spaces between letters would mispredict.
        const unsigned b = static_cast<unsigned char>(p[i]);
        const unsigned two =
            128 + (((b & 0x1F) << 6) | (static_cast<unsigned char>(p[i + 1]) & 0x3F));
        const unsigned index = b ^ ((b ^ two) & (0u - (b >> 7)));
        const Piece8 piece = unit_table[index];
        if (piece.meta & special) {
          out = o;
          return p + i;
        }
        std::memcpy(o, &piece, 4);
        o += piece.meta & kLengthMask;
      }
      p += take;
      if (take < 64 && !letter_across_edge(take, lead, p))
        break;
    }
    out = o;
#else
    (void)limit;
    (void)out;
#endif
    return p;
  }

  // Converts the sixteen bytes at p when all are ASCII: lowercased, spaces as
  // " " or "_"; in lines mode only those before a line break. Returns how many
  // it took (0 for none). (What it writes beyond them is overwritten later.)
  int ascii16(const char* p, char* o) const {
#if defined(__SSE2__) || defined(_M_X64)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(v) != 0)
      return 0;
    // In lines mode, the bytes before a line break.
    int n = 16;
    if (options.lines) {
      unsigned breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
      n = breaks == 0 ? 16 : std::countr_zero(breaks);
    }
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                  _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    __m128i y = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    if (space == '_') {
      __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
      y = _mm_or_si128(_mm_andnot_si128(spaces, y), _mm_and_si128(spaces, _mm_set1_epi8('_')));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), y);
    return n;
#else
    // Two steps of eight bytes.
    int n = ascii8(p, p + 16, o);
    return n < 8 ? n : 8 + ascii8(p + 8, p + 16, o + 8);
#endif
  }

  // The same for eight bytes, with plain 64-bit arithmetic (0 when fewer than
  // eight are left).
  int ascii8(const char* p, const char* limit, char* o) const {
    if constexpr (std::endian::native != std::endian::little) {
      return 0;
    } else {
      constexpr std::uint64_t k01 = 0x0101010101010101, k80 = 0x8080808080808080;
      auto zero_bytes = [](std::uint64_t v) {  // 0x80 in each byte of v that is 0
        return ~(((v & ~k80) + ~k80) | v) & k80;
      };
      std::uint64_t x;
      if (limit - p < 8 || (std::memcpy(&x, p, 8), (x & k80) != 0))
        return 0;
      // In lines mode, the bytes before a line break.
      int n = 8;
      if (options.lines) {
        std::uint64_t breaks = zero_bytes(x ^ (k01 * '\n')) | zero_bytes(x ^ (k01 * '\r'));
        if (breaks != 0)
          n = std::countr_zero(breaks) / 8;
      }
      // Bytes 'A' to 'Z' get 0x20 added.
      std::uint64_t upper = (x + k01 * (0x80 - 'A')) & ~(x + k01 * (0x80 - 'Z' - 1)) & k80;
      std::uint64_t y = x | (upper >> 2);
      if (space == '_')
        y ^= (zero_bytes(x ^ (k01 * ' ')) >> 7) * ('_' ^ ' ');
      std::memcpy(o, &y, 8);
      return n;
    }
  }

  // mark_in when the character that starts there is the last one before p.
  static const char* last_character(const char* mark_in, const char* p) {
    unsigned b = static_cast<unsigned char>(*mark_in);
    int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    return mark_in + length == p ? mark_in : nullptr;
  }

  // ---- feeding ------------------------------------------------------------------

  void feed(const char* p, const char* end) {
    if (options.encoding == Encoding::utf8)
      feed_utf8(p, end);
    else
      feed_cp1251(p, end);
    flush_output();
  }

  void feed_utf8(const char* p, const char* end) {
    if (!started || !partial.empty())
      p = finish_partial(p, end);
    const std::size_t slice = (capacity - kSlack) / 3;
    while (p < end) {
      if (!options.report && composer.empty()) {
        const char* limit = end - p > static_cast<std::ptrdiff_t>(slice) ? p + slice : end;
        p = fast<false>(p, limit);
        if (p == end)
          break;
      }
      p = general_utf8(p, end);
    }
  }

  // Completes what the previous feed left unfinished: a byte-order mark, or a
  // UTF-8 sequence cut at the end. `partial` holds bytes already counted in
  // `offset` but not yet converted.
  const char* finish_partial(const char* p, const char* end) {
    if (!started) {
      static constexpr std::string_view kBom = "\xEF\xBB\xBF";
      while (p < end && partial.size() < 3 && *p == kBom[partial.size()]) {
        partial.push_back(*p++);
        ++offset;
      }
      if (partial.size() < 3 && p == end)
        return p;  // may still become a byte-order mark
      started = true;
      if (partial == kBom)
        partial.clear();
    }
    while (!partial.empty()) {
      std::size_t had = partial.size();
      std::size_t take = std::min<std::size_t>(4, static_cast<std::size_t>(end - p));
      std::string joined = partial + std::string(p, take);
      char32_t c;
      int n = detail::decode_utf8(joined.data(), joined.data() + joined.size(), c);
      if (n == 0) {  // still unfinished: the input ran out
        partial = joined;
        offset += take;
        return end;
      }
      std::size_t length = static_cast<std::size_t>(n < 0 ? -n : n);
      put_code_point(n, c, offset - had);
      if (length < had) {
        partial.erase(0, length);
        continue;
      }
      partial.clear();
      p += length - had;
      offset += length - had;
    }
    return p;
  }

  void feed_cp1251(const char* p, const char* end) {
    started = true;
    const std::size_t slice = (capacity - kSlack) / 3;
    while (p < end) {
      if (!options.report) {
        const char* limit = end - p > static_cast<std::ptrdiff_t>(slice) ? p + slice : end;
        p = fast<true>(p, limit);
        if (p == end)
          break;
        if (p == limit)
          continue;
      }
      unsigned b = static_cast<unsigned char>(*p);
      if (b == 0x98) {
        put_invalid();
        note_invalid(offset);
      } else {
        put_unit(b < 0x80 ? static_cast<char16_t>(b) : detail::kCp1251High[b - 128]);
      }
      ++p;
      ++offset;
    }
  }

  void finish() {
    if (!partial.empty()) {
      // A byte-order mark's beginning, or an unfinished sequence, at the end.
      started = true;
      std::string rest;
      rest.swap(partial);
      const char* p = rest.data();
      const char* end = p + rest.size();
      while (p < end) {
        char32_t c;
        int n = detail::decode_utf8(p, end, c);
        if (n == 0)
          n = -static_cast<int>(end - p);  // unfinished: one invalid sequence
        put_code_point(n, c, offset - static_cast<std::uint64_t>(end - p));
        p += n < 0 ? -n : n;
      }
    }
    composer.flush(emitter());
    end_text();
    flush_output();
  }
};

StreamConverter::StreamConverter(StreamOptions options, Sink sink)
    : state_(new State(options, std::move(sink))) {}

StreamConverter::~StreamConverter() {
  delete state_;
}

void StreamConverter::feed(std::string_view bytes) {
  state_->feed(bytes.data(), bytes.data() + bytes.size());
}

void StreamConverter::finish() {
  state_->finish();
}

InvalidInput StreamConverter::take_invalid() {
  InvalidInput taken = state_->invalid;
  state_->invalid = {};
  return taken;
}

std::vector<ReportEntry> StreamConverter::report() const {
  std::vector<ReportEntry> rows;
  for (auto [key, count] : state_->counts)
    rows.push_back({static_cast<char32_t>(key >> 1), (key & 1) != 0, count});
  std::sort(rows.begin(), rows.end(), [](const ReportEntry& a, const ReportEntry& b) {
    if (a.count != b.count)
      return a.count > b.count;
    return a.code_point < b.code_point;
  });
  return rows;
}

}  // namespace kirlat
