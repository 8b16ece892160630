// Streaming conversion of UTF-8 or Windows-1251 bytes to UTF-8.
//
// Two paths share one state. The fast path handles the common case directly:
// ASCII, and two- or three-byte characters that are NFC starters standing on
// their own; it converts eight ASCII bytes at a time where it can. Everything
// else (combining marks, characters outside the BMP, invalid bytes, the report)
// goes through the general path, which decodes one character at a time, holds
// text in a Composer until NFC has settled it, and trims one unit at a time.
//
// A character that the fast path wrote may still compose with a combining mark
// that follows it. So the fast path remembers where its last character began
// and, when it meets such a mark or the end of its input, takes that character
// back and hands it to the general path.
#include "composer.h"
#include "detail.h"
#include "kirlat/kirlat.h"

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
    const auto& piece8 = detail::tables().piece8;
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

  static const FastTables& get(Encoding encoding, Spaces spaces) {
    static const std::unique_ptr<const FastTables> all[4] = {
        std::make_unique<FastTables>(Encoding::utf8, ' '),
        std::make_unique<FastTables>(Encoding::utf8, '_'),
        std::make_unique<FastTables>(Encoding::windows1251, ' '),
        std::make_unique<FastTables>(Encoding::windows1251, '_'),
    };
    return *all[(encoding == Encoding::windows1251 ? 2 : 0) +
                (spaces == Spaces::underscore ? 1 : 0)];
  }
};

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KIRLAT_MIXED16 1
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the cast from 512 to 128 bits for a read of something unset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen bytes of ASCII and Cyrillic letters (U+0400-U+047F) mixed, in one
// step of AVX-512 (VBMI and VBMI2), on processors that have it: each position
// gets up to four output bytes, which a mask of the piece lengths compresses.
struct Mixed16 {
  // Byte 0, 1 and 2 and the length of each Cyrillic letter's piece, by
  // ((lead & 1) << 6) | (continuation & 0x3F).
  alignas(64) unsigned char plane[4][128];
  // Where the planes spread to, four bytes a position.
  alignas(64) unsigned char spread[64], spread_length[64], slot[64];

  Mixed16() {
    const auto& piece8 = detail::tables().piece8;
    for (unsigned i = 0; i < 128; ++i) {
      const Piece8& piece = piece8[0x400 + ((i >> 6) << 6) + (i & 0x3F)];
      for (int k = 0; k < 3; ++k)
        plane[k][i] = static_cast<unsigned char>(piece.byte[k]);
      plane[3][i] = piece.meta & kLengthMask;
    }
    for (int i = 0; i < 16; ++i) {
      for (int k = 0; k < 4; ++k) {
        spread[4 * i + k] = static_cast<unsigned char>(16 * k + i);
        spread_length[4 * i + k] = static_cast<unsigned char>(i);
        slot[4 * i + k] = static_cast<unsigned char>(k);
      }
    }
  }

  // KIRLAT_NO_AVX512 in the environment turns it off, so that tests can check
  // the portable path on such a processor too.
  static bool available() {
    static const bool yes =
        std::getenv("KIRLAT_NO_AVX512") == nullptr && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
    return yes;
  }
  static const Mixed16& get() {
    static const Mixed16 instance;
    return instance;
  }

  // Byte `index` of a 128-byte plane, for each of sixteen indexes.
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) static __m128i
  look_up(const unsigned char* plane, __m512i index) {
    return _mm512_castsi512_si128(
        _mm512_permutex2var_epi8(_mm512_load_si512(plane), index, _mm512_load_si512(plane + 64)));
  }

  // What one step did.
  struct Step {
    int in = 0;           // bytes taken: 16, or 17 when the last is a lead byte; 0 for none
    int out = 0;          // bytes written
    int last = -1;        // where the last character that is not a space began
    int last_out = 0;     // where its piece began in the output
    int last_end = 0;     // and where it ended
    int last_length = 0;  // its length in the input
  };

  // Converts p[0, 16) and maybe p[16] (17 bytes must be readable; 64 bytes of
  // output room) when they hold only ASCII and whole Cyrillic letters and, in
  // lines mode, no line break. Spaces become `space`.
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt"))) Step
  convert(const char* p, char* o, char space, bool lines) const {
    Step step;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __mmask16 high = _mm_movepi8_mask(x);
    const __mmask16 lead =
        _mm_cmpeq_epi8_mask(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))),
                            _mm_set1_epi8(static_cast<char>(0xD0)));
    const __mmask16 cont =
        _mm_cmpeq_epi8_mask(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xC0))),
                            _mm_set1_epi8(static_cast<char>(0x80)));
    const __mmask16 next_cont =
        _mm_cmpeq_epi8_mask(_mm_and_si128(y, _mm_set1_epi8(static_cast<char>(0xC0))),
                            _mm_set1_epi8(static_cast<char>(0x80)));
    const unsigned l = lead, c = cont;
    // In lines mode, only the bytes before a line break.
    int taken = 16;
    if (lines) {
      unsigned breaks =
          _mm_cmpeq_epi8_mask(x, _mm_set1_epi8('\n')) | _mm_cmpeq_epi8_mask(x, _mm_set1_epi8('\r'));
      taken = breaks == 0 ? 16 : std::countr_zero(breaks);
      if (taken == 0)
        return step;
    }
    const unsigned in_range = taken == 16 ? 0xFFFF : (1u << taken) - 1;
    // Every byte with the high bit is a lead byte D0/D1 followed by its
    // continuation, or that continuation.
    if ((high & ~(l | c) & in_range) != 0 || (c & in_range) != ((l << 1) & in_range) ||
        (l & in_range & ~unsigned{next_cont}) != 0)
      return step;
    const __mmask16 spaces = _mm_cmpeq_epi8_mask(x, _mm_set1_epi8(' '));

    const __m512i index =
        _mm512_castsi128_si512(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(x, _mm_set1_epi8(1)), 6),
                                            _mm_and_si128(y, _mm_set1_epi8(0x3F))));
    const __mmask16 ascii = static_cast<__mmask16>(~high);
    // ASCII lowercased, spaces as asked.
    const __m128i upper =
        _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - 'A'))),
                       _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    __m128i lowered = _mm_or_si128(x, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    lowered = _mm_mask_blend_epi8(spaces, lowered, _mm_set1_epi8(space));
    const __m128i b0 = _mm_mask_blend_epi8(ascii, look_up(plane[0], index), lowered);
    const __m128i b1 = _mm_maskz_mov_epi8(lead, look_up(plane[1], index));
    const __m128i b2 = _mm_maskz_mov_epi8(lead, look_up(plane[2], index));
    const __m128i length = _mm_mask_blend_epi8(
        ascii, _mm_maskz_mov_epi8(lead, look_up(plane[3], index)), _mm_set1_epi8(1));
    __m512i planes = _mm512_castsi128_si512(b0);
    planes = _mm512_inserti32x4(planes, b1, 1);
    planes = _mm512_inserti32x4(planes, b2, 2);
    const __m512i bytes = _mm512_permutexvar_epi8(_mm512_load_si512(spread), planes);
    const __m512i lengths =
        _mm512_permutexvar_epi8(_mm512_load_si512(spread_length), _mm512_castsi128_si512(length));
    __mmask64 keep = _mm512_cmplt_epu8_mask(_mm512_load_si512(slot), lengths);
    if (taken < 16)
      keep &= (std::uint64_t{1} << (4 * taken)) - 1;
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, bytes));

    step.in = taken == 16 ? 16 + static_cast<int>(l >> 15) : taken;
    step.out = static_cast<int>(_mm_popcnt_u64(keep));
    const unsigned text = ((ascii & ~unsigned{spaces}) | l) & in_range;  // where characters begin
    if (text != 0) {
      step.last = 31 - std::countl_zero(text);
      std::uint64_t before =
          step.last == 0 ? 0 : keep & ((std::uint64_t{1} << (4 * step.last)) - 1);
      step.last_out = static_cast<int>(_mm_popcnt_u64(before));
      step.last_end =
          step.last_out +
          static_cast<int>(_mm_popcnt_u64(keep & (std::uint64_t{0xF} << (4 * step.last))));
      step.last_length = (l >> step.last) & 1 ? 2 : 1;
    }
    return step;
  }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

struct StreamConverter::State {
  State(StreamOptions o, Sink s)
      : options(o), sink(std::move(s)), piece8(detail::tables().piece8),
        fast_tables(FastTables::get(o.encoding, o.spaces)),
        capacity(std::clamp<std::size_t>(
            o.buffer_size, 64, std::size_t{1} << 30)),  // room for kSlack and a few slices
        buffer(std::make_unique<char[]>(capacity + 8)),
        space(o.spaces == Spaces::underscore ? '_' : ' '), started(!o.skip_bom) {}

  StreamOptions options;
  Sink sink;
  const std::array<Piece8, 65536>& piece8;
  const FastTables& fast_tables;
#if KIRLAT_MIXED16
  const Mixed16* mixed16 = Mixed16::available() ? &Mixed16::get() : nullptr;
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
    const Piece8& piece = piece8[unit];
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
    } else if (c < 0x10000 && !(piece8[c].meta & kNeedsNfc)) {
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
  static bool fast_takes(const char* p, const char* end, const std::array<Piece8, 65536>& piece8) {
    char32_t c;
    int n = detail::decode_utf8(p, end, c);
    return n > 0 && n < 4 && !(piece8[c].meta & kNeedsNfc);
  }

  // Converts UTF-8 from p one character at a time; returns where the fast path
  // can take over, or `end`. Takes at least one character.
  const char* general_utf8(const char* p, const char* end) {
    bool first = true;
    while (p < end) {
      if (!first && !options.report && fast_takes(p, end, piece8)) {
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
        // Inside a line: spaces are written like any character, and those at
        // the end of the run are taken back and held. `end_in` and `end_out`
        // are where the last character other than a space ended.
        std::memset(o, space, kInlineSpaces);
        const char* end_in = p;
        char* end_out = o;
        const char* const run_begin = p;
        const std::uint64_t held_before = held;
        o += held;
        const char* const run_limit = Cp1251 ? limit : limit - 1;  // UTF-8 reads two bytes
        // The AVX-512 step, where the processor has it; true when it took
        // the bytes at p.
        auto mixed = [&]() -> bool {
#if KIRLAT_MIXED16
          if (Cp1251 || mixed16 == nullptr || limit - p < 17)
            return false;
          Mixed16::Step step = mixed16->convert(p, o, space, lines);
          if (step.in == 0)
            return false;
          if (step.last >= 0) {
            mark_in = p + step.last;
            mark_out = o + step.last_out;
            end_in = mark_in + step.last_length;
            end_out = o + step.last_end;
          }
          o += step.out;
          p += step.in;
          return true;
#else
          return false;
#endif
        };
        while (p < run_limit) {
          unsigned b0 = static_cast<unsigned char>(p[0]);
          if (b0 < 0x80) {
            // Sixteen or eight ASCII bytes at once.
            int last;  // the last byte that is not a space, -1 for none
            int n = limit - p >= 16 ? ascii16(p, o, last) : 0;
            if (n == 0)
              n = ascii8(p, limit, o, last);
            if (n > 0) {
              if (last >= 0) {
                mark_in = p + last;
                mark_out = o + last;
                end_in = mark_in + 1;
                end_out = mark_out + 1;
              }
              o += n;
              p += n;
              continue;
            }
            if (mixed())
              continue;
            const Piece8 piece = unit_table[b0];
            if (piece.meta & special)
              break;
            bool text = !(piece.meta & kSpace);
            mark_in = text ? p : mark_in;
            mark_out = text ? o : mark_out;
            std::memcpy(o, &piece, 4);
            o += piece.meta & kLengthMask;
            ++p;
            end_in = text ? p : end_in;
            end_out = text ? o : end_out;
            continue;
          }
          // A character of text of `length` input bytes.
          auto put = [&](const Piece8& piece, int length) {
            mark_in = p;
            mark_out = o;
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
            if (mixed())
              continue;
            if constexpr (std::endian::native == std::endian::little) {
              // Cyrillic letters (U+0400-U+047F: lead byte D0 or D1), four, two
              // or one at a time.
              auto letter = [&](std::uint64_t bytes) {
                const Piece8& piece = cyrillic[bytes & 0x3F01];
                mark_out = o;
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
                mark_in = p + 6;
                p += 8;
              } else if ((x & 0xC0FEC0FE) == 0x80D080D0) {
                letter(x);
                letter(x >> 16);
                mark_in = p + 2;
                p += 4;
              } else if ((x & 0xC0FE) == 0x80D0) {
                letter(x);
                mark_in = p;
                p += 2;
              } else {
                goto other_two_bytes;
              }
              end_in = p;
              end_out = o;
              continue;
            }
          other_two_bytes:
            unsigned b1 = static_cast<unsigned char>(p[1]);
            if (b0 - 0xC2 > 0xDF - 0xC2 || (b1 & 0xC0) != 0x80)
              break;
            const Piece8 piece = unit_table[128 + (((b0 & 0x1F) << 6) | (b1 & 0x3F))];
            if (piece.meta & special)
              break;
            put(piece, 2);
          }
          end_in = p;
          end_out = o;
        }
        // Spaces at the end of the run are held again.
        held = static_cast<std::uint64_t>(p - end_in) + (end_in == run_begin ? held_before : 0);
        o = end_out;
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
        } else if (lines && (b == '\n' || b == '\r')) {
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
          piece = &table[c];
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

  // Converts the sixteen bytes at p when all are ASCII: lowercased, spaces as
  // " " or "_"; in lines mode only those before a line break. Returns how many
  // it took (0 for none) and sets `last` to the index of the last of them that
  // is not a space, or -1. (What it writes beyond them is overwritten later.)
  int ascii16(const char* p, char* o, int& last) const {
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
      if (n == 0)
        return 0;
    }
    __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                  _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    __m128i y = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    if (space == '_')
      y = _mm_or_si128(_mm_andnot_si128(spaces, y), _mm_and_si128(spaces, _mm_set1_epi8('_')));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), y);
    unsigned text = ~static_cast<unsigned>(_mm_movemask_epi8(spaces)) & ((1u << n) - 1);
    last = text == 0 ? -1 : 31 - std::countl_zero(text);
    return n;
#else
    // Two steps of eight bytes.
    int first, second;
    int n = ascii8(p, p + 16, o, first);
    if (n < 8)
      return n;
    int more = ascii8(p + 8, p + 16, o + 8, second);
    last = more > 0 && second >= 0 ? 8 + second : first;
    return 8 + more;
#endif
  }

  // The same for eight bytes, with plain 64-bit arithmetic (0 when fewer than
  // eight are left).
  int ascii8(const char* p, const char* limit, char* o, int& last) const {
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
      std::uint64_t taken = ~std::uint64_t{0};
      if (options.lines) {
        std::uint64_t breaks = zero_bytes(x ^ (k01 * '\n')) | zero_bytes(x ^ (k01 * '\r'));
        if (breaks != 0) {
          n = std::countr_zero(breaks) / 8;
          if (n == 0)
            return 0;
          taken = (std::uint64_t{1} << (8 * n)) - 1;
        }
      }
      std::uint64_t spaces = zero_bytes(x ^ (k01 * ' '));
      // Bytes 'A' to 'Z' get 0x20 added.
      std::uint64_t upper = (x + k01 * (0x80 - 'A')) & ~(x + k01 * (0x80 - 'Z' - 1)) & k80;
      std::uint64_t y = x | (upper >> 2);
      if (space == '_')
        y ^= (spaces >> 7) * ('_' ^ ' ');
      std::memcpy(o, &y, 8);
      std::uint64_t text = ~spaces & k80 & taken;
      last = text == 0 ? -1 : (63 - std::countl_zero(text)) / 8;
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
