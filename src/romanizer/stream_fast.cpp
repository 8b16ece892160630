// The stream converter's fast path: ASCII, and two- or three-byte characters
// that are NFC starters standing on their own, written straight from tables.
// Inside a line it writes spaces like any character and takes back those at
// the end of a run; blocks of 64 bytes go to the kernel for this processor
// (kernels/), and what is left, such as the ends of slices, goes sixteen or
// eight ASCII bytes or four Cyrillic letters at a time. With the report, it
// counts the two-byte characters that become "?" or nothing itself. Whatever
// else it meets (combining marks, characters outside the BMP, invalid bytes,
// with the report three-byte characters) ends it, and the general path
// (stream_general.cpp) goes on.
//
// A character that the fast path wrote may still compose with a combining mark
// that follows it. So the fast path remembers where its last character began
// and, when it meets such a mark or the end of its input, takes that character
// back and hands it to the general path.
#include "kernels/ascii.h"
#include "stream_state.h"

#include <bit>

namespace kirlat {

using detail::kAlwaysStops;
using detail::kBreak;
using detail::kLengthMask;
using detail::kNeedsNfc;
using detail::kNoChar;
using detail::kReported;
using detail::kSpace;
using detail::Piece8;

namespace detail {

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
    // Windows-1251 has characters beyond the first page; UTF-8 takes only
    // the characters of one and two bytes here.
    const auto& piece8 = encoding == Encoding::windows1251 ? tables().piece8 : low_tables().piece8;
    for (unsigned b = 0; b < 128; ++b) {
      Piece8 piece = piece8[b];
      if (b == ' ') {
        piece.byte[0] = space;
        piece.length_and_flags |= kSpace;
      }
      if (b == '\n' || b == '\r')
        piece.length_and_flags |= kBreak;
      units[b] = piece;
    }
    // Characters that the report counts are flagged, for it to stop at.
    auto flagged = [](char16_t unit, Piece8 piece) {
      bool dropped;
      if (reported(unit, piece, dropped))
        piece.length_and_flags |= kReported;
      return piece;
    };
    if (encoding == Encoding::windows1251) {
      for (unsigned b = 128; b < 256; ++b) {
        char16_t unit = kCp1251High[b - 128];
        units[b] = unit == kNoCharacter ? Piece8{{'?'}, kNoChar | 1} : flagged(unit, piece8[unit]);
      }
    } else {
      for (unsigned c = 0x80; c < kThreeByteStart; ++c)
        units[128 + c] = flagged(static_cast<char16_t>(c), piece8[c]);
      for (unsigned c = 0x400; c < 0x480; ++c)
        cyrillic[((c & 0x3F) << 8) | ((c >> 6) & 1)] = piece8[c];
    }
  }

  template <Encoding E, char Space> static const FastTables& one() {
    static const auto set = std::make_unique<const FastTables>(E, Space);
    return *set;
  }
};

// Each set is built when first asked for (a program start builds one).
const FastTables& fast_tables(Encoding encoding, Spaces spaces) {
  if (encoding == Encoding::windows1251)
    return spaces == Spaces::underscore ? FastTables::one<Encoding::windows1251, '_'>()
                                        : FastTables::one<Encoding::windows1251, ' '>();
  return spaces == Spaces::underscore ? FastTables::one<Encoding::utf8, '_'>()
                                      : FastTables::one<Encoding::utf8, ' '>();
}

BlockArgs block_args(const FastTables& tables, const StreamOptions& options) {
  return {.units = tables.units.data(),
          .stop = static_cast<std::uint8_t>(kAlwaysStops | (options.lines ? kBreak : 0) |
                                            (options.report ? kReported : 0)),
          .space = space_char(options.spaces),
          .lines = options.lines,
          .utf8 = options.encoding == Encoding::utf8,
          .report = options.report};
}

}  // namespace detail

namespace {

using State = detail::StreamState;

// mark_in when the character that starts there is the last one before p.
const char* last_character(const char* mark_in, const char* p) {
  unsigned b = static_cast<unsigned char>(*mark_in);
  int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
  return mark_in + length == p ? mark_in : nullptr;
}

// One run of the fast path over `in`..`limit`. The state lives here rather than in
// State while it runs, since writes through `out` could alias State's members;
// the object is a local of State::fast and every function here is inlined, so
// that it lives in registers.
template <bool Cp1251> class FastPath {
public:
  FastPath(State& owner, const char* from, const char* to)
      : state(owner), in(from), limit(to), begin(from), base(owner.buffer.get()),
        out(base + owner.used), held(owner.held_spaces), cr(owner.held_cr), start(owner.line_start),
        lines(owner.options.lines), report(owner.options.report), special(owner.block_args.stop),
        table(owner.piece8.data()), units(owner.fast_tables.units.data()),
        cyrillic(owner.fast_tables.cyrillic.data()) {}

  KIRLAT_ALWAYS_INLINE const char* run() {
    while (in < limit) {
      if (!start && !cr && held <= State::kInlineSpaces) {
        in_line();
        if (in >= limit)
          break;
      } else if (start && !cr && *in == ' ') {
        // Spaces at the start of a line (or of the text) give nothing, as in
        // one_ascii(): in lines mode, the indentation of each line.
        do
          ++in;
        while (in < limit && *in == ' ');
        mark_in = nullptr;
        continue;
      }
      if (!one_character())
        break;
    }
    // The last character written may compose with what follows: take it back,
    // for the general path to hold until that is known. Windows-1251 text has
    // nothing that composes.
    if (!Cp1251 && mark_in != nullptr && mark_in == last_character(mark_in, in)) {
      if (mark_in == counted_at)  // the general path counts it again
        uncount(mark_in);
      out = mark_out;
      in = mark_in;
    }
    save();
    state.offset += static_cast<std::uint64_t>(in - begin);
    return in;
  }

private:
  State& state;
  const char* in;
  const char* const limit;
  const char* const begin;
  char* const base;
  char* out;
  std::uint64_t held;
  bool cr;
  bool start;
  const char* mark_in = nullptr;     // where the last character written began
  char* mark_out = nullptr;          // and where its piece began
  const char* counted_at = nullptr;  // the last character that the report counted here
  const bool lines;
  const bool report;           // characters that the report counts end the fast path
  const std::uint8_t special;  // flags of the pieces that end a run
  const Piece8* const table;
  const Piece8* const units;
  const Piece8* const cyrillic;

  static unsigned byte(char c) { return static_cast<unsigned char>(c); }
  std::size_t room_for_slice() const {
    return 3 * static_cast<std::size_t>(limit - in) + State::kSlack;
  }
  KIRLAT_ALWAYS_INLINE void save() {
    state.used = static_cast<std::size_t>(out - base);
    state.held_spaces = held;
    state.held_cr = cr;
    state.line_start = start;
  }
  KIRLAT_ALWAYS_INLINE void load() {
    out = base + state.used;
    held = state.held_spaces;
    cr = state.held_cr;
    start = state.line_start;
  }
  KIRLAT_ALWAYS_INLINE void put(const Piece8& piece, int length) {
    std::memcpy(out, &piece, 4);
    out += piece.length_and_flags & kLengthMask;
    in += length;
  }
  KIRLAT_ALWAYS_INLINE void blocks() {
    char* written = out;
    in = state.kernel.blocks(in, limit, written, state.block_args);
    out = written;
  }

  // Takes back the count of the two-byte character at q.
  void uncount(const char* q) {
    const unsigned c = ((byte(q[0]) & 0x1F) << 6) | (byte(q[1]) & 0x3F);
    state.record(c, (units[128 + c].length_and_flags & kLengthMask) == 0, -1);
  }

  // Writes what is held before a character that is not a space.
  KIRLAT_ALWAYS_INLINE void release() {
    if (!cr && held <= State::kInlineSpaces) {
      std::memset(out, state.space(), State::kInlineSpaces);
      out += held;
      held = 0;
      start = false;
    } else {
      save();
      state.release_held();
      if (state.capacity - state.used < room_for_slice())
        state.flush_output();
      load();
    }
  }

  // Inside a line: spaces are written like any character; those at the end of
  // the run are taken back and held afterwards.
  KIRLAT_ALWAYS_INLINE void in_line() {
    std::memset(out, state.space(), State::kInlineSpaces);
    const char* const run_begin = in;
    const std::uint64_t held_before = held;
    out += held;
    const char* const run_limit = Cp1251 ? limit : limit - 1;  // UTF-8 reads two bytes
    const char* blocks_after = in;
    while (in < run_limit) {
      if (!Cp1251 && in >= blocks_after && limit - in >= 65) {
        const char* const from = in;
        blocks();
        if (in - from < 4)
          blocks_after = in + 16;  // mostly other characters here: try again further on
        if (in >= run_limit || (lines && (*in == '\n' || *in == '\r')))
          break;  // a line break ends the run (step() would say so, more slowly)
      }
      if (!step())
        break;
    }
    end_of_run(run_begin, held_before);
  }

  // Spaces at the end of the run are taken back and held again (each wrote
  // one byte). Otherwise the last character may compose with what follows:
  // the run holds only one- and two-byte characters.
  KIRLAT_ALWAYS_INLINE void end_of_run(const char* run_begin, std::uint64_t held_before) {
    const char* text_end = in;
    while (text_end > run_begin && text_end[-1] == ' ')
      --text_end;
    const auto trailing = static_cast<std::uint64_t>(in - text_end);
    out -= trailing;
    held = trailing;
    if (text_end == run_begin) {
      out -= held_before;
      held += held_before;
    } else if (lines && trailing == 0 && in[-1] == '\n') {
      start = true;  // a kernel took a line feed in place
    } else if (trailing == 0 && !Cp1251) {
      const auto b = byte(in[-1]);
      if (b < 0x80) {
        mark_in = in - 1;
        mark_out = out - 1;
      } else {
        mark_in = in - 2;
        mark_out =
            out - (table[((byte(in[-2]) & 0x1F) << 6) | (b & 0x3F)].length_and_flags & kLengthMask);
      }
    }
  }

  // One step of a run: some ASCII bytes, or a character, or up to four
  // Cyrillic letters. False when the character at `in` is not for the run.
  KIRLAT_ALWAYS_INLINE bool step() {
    const unsigned b0 = byte(in[0]);
    if (b0 < 0x80)
      return ascii_step(b0);
    if constexpr (Cp1251) {
      const Piece8 piece = units[b0];
      if (piece.length_and_flags & special)
        return false;
      put(piece, 1);
      return true;
    } else {
      if (cyrillic_letters())
        return true;
      const unsigned b1 = byte(in[1]);
      if (b0 - 0xC2 > 0xDF - 0xC2 || (b1 & 0xC0) != 0x80)
        return false;
      const Piece8 piece = units[128 + (((b0 & 0x1F) << 6) | (b1 & 0x3F))];
      if (piece.length_and_flags & special)
        return false;
      put(piece, 2);
      return true;
    }
  }

  KIRLAT_ALWAYS_INLINE bool ascii_step(unsigned b0) {
    // Sixteen or eight ASCII bytes at once.
    int n = limit - in >= 16 ? detail::ascii::run16(in, out, lines, state.space()) : 0;
    if (n == 0)
      n = detail::ascii::run8(in, limit, out, lines, state.space());
    if (n > 0) {
      out += n;
      in += n;
      // Windows-1251 text gives the blocks only what is ASCII so far.
      if (Cp1251 && n == 16)
        blocks();
      return true;
    }
    const Piece8 piece = units[b0];
    if (piece.length_and_flags & special)
      return false;
    put(piece, 1);
    return true;
  }

  // Cyrillic letters (U+0400-U+047F: lead byte D0 or D1), four, two or one at
  // a time; false when there is none at `in`.
  KIRLAT_ALWAYS_INLINE bool cyrillic_letters() {
    if constexpr (std::endian::native != std::endian::little) {
      return false;
    } else if (report) {
      return false;  // the letters one at a time below, which the report may count
    } else {
      auto letter = [&](std::uint64_t bytes) {
        const Piece8& piece = cyrillic[bytes & 0x3F01];
        std::memcpy(out, &piece, 4);
        out += piece.length_and_flags & kLengthMask;
      };
      std::uint64_t x = 0;
      std::memcpy(&x, in, limit - in >= 8 ? 8 : static_cast<std::size_t>(limit - in));
      if ((x & 0xC0FEC0FEC0FEC0FE) == 0x80D080D080D080D0) {
        letter(x);
        letter(x >> 16);
        letter(x >> 32);
        letter(x >> 48);
        in += 8;
        return true;
      }
      if ((x & 0xC0FEC0FE) == 0x80D080D0) {
        letter(x);
        letter(x >> 16);
        in += 4;
        return true;
      }
      if ((x & 0xC0FE) == 0x80D0) {
        letter(x);
        in += 2;
        return true;
      }
      return false;
    }
  }

  // One character that a run does not take; false when the fast path cannot
  // take it either.
  KIRLAT_ALWAYS_INLINE bool one_character() {
    const unsigned b = byte(*in);
    if (b < 0x80) {
      one_ascii(b);
      ++in;
      return true;
    }
    // Not ASCII: text, whatever it turns out to be, so what is held goes first.
    if (held != 0 || cr)
      release();
    start = false;
    const Piece8* piece;
    int length;
    char16_t unit;
    if constexpr (Cp1251) {
      piece = &units[b];
      length = 1;
      if (piece->length_and_flags & kNoChar)
        return false;  // no character (0x98): the general path reports it
      unit = detail::kCp1251High[b - 128];
    } else {
      length = utf8_piece(b, piece);
      if (length == 0 || (piece->length_and_flags & kNeedsNfc))
        return false;
      unit = static_cast<char16_t>(((b & 0x1F) << 6) | (byte(in[1]) & 0x3F));  // if two bytes
    }
    if (piece->length_and_flags & special & kReported) {
      state.record(unit, (piece->length_and_flags & kLengthMask) == 0);
      counted_at = in;
    }
    mark_in = in;
    mark_out = out;
    put(*piece, length);
    return true;
  }

  // The piece of the two- or three-byte character at `in`, which starts with
  // `b`; returns its length, or 0 for anything else. With the report, only
  // two-byte characters: their pieces say whether it counts them.
  KIRLAT_ALWAYS_INLINE int utf8_piece(unsigned b, const Piece8*& piece) const {
    const unsigned b1 = limit - in >= 2 ? byte(in[1]) : 0;
    if (b - 0xC2 <= 0xDF - 0xC2 && (b1 & 0xC0) == 0x80) {
      piece = &units[128 + (((b & 0x1F) << 6) | (b1 & 0x3F))];
      return 2;
    }
    if (!report && b - 0xE0 <= 0xEF - 0xE0 && limit - in >= 3 && (b1 & 0xC0) == 0x80 &&
        (byte(in[2]) & 0xC0) == 0x80) {
      const unsigned c = ((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (byte(in[2]) & 0x3F);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
      piece = &state.piece_of(c);
      return 3;
    }
    return 0;
  }

  KIRLAT_ALWAYS_INLINE void one_ascii(unsigned b) {
    mark_in = nullptr;
    if (b == ' ') {
      if (cr)
        release();  // the carriage return turned out to be text
      if (!start)
        ++held;
    } else if (lines && b == '\n') {
      // The end of a line: what was held goes, but a carriage return.
      held = 0;
      if (cr)
        *out++ = '\r';
      *out++ = '\n';
      cr = false;
      start = true;
    } else if (lines && b == '\r' && !cr) {
      cr = true;  // held until we know whether a line feed follows
    } else if (lines && b == '\r') {
      // A second carriage return writes what was held before the first,
      // which may be more than the slice has room for.
      save();
      state.line_break('\r');
      if (state.capacity - state.used < room_for_slice())
        state.flush_output();
      load();
    } else {
      if (held != 0 || cr)
        release();
      start = false;
      mark_in = in;
      mark_out = out;
      *out++ = static_cast<char>(b - 'A' < 26u ? b + 32 : b);
    }
  }
};

}  // namespace

template <bool Cp1251> const char* State::fast(const char* p, const char* limit) {
  if (capacity - used < 3 * static_cast<std::size_t>(limit - p) + kSlack)
    flush_output();
  FastPath<Cp1251> path(*this, p, limit);
  return path.run();
}

template const char* State::fast<false>(const char* p, const char* limit);
template const char* State::fast<true>(const char* p, const char* limit);

}  // namespace kirlat
