// The stream converter's general path: one character at a time. It decodes
// UTF-8, holds text in a Composer until NFC has settled it, trims spaces one
// unit at a time, takes line breaks, writes each unit's piece, and counts what
// the report asks for. The fast path (stream_fast.cpp) hands it whatever it
// does not take itself; this path hands back as soon as the fast path can
// take the next character.
#include "stream_state.h"

#include "unicode.h"

namespace kirlat {

using detail::kNeedsNfc;
using detail::Piece8;
using State = detail::StreamState;

void State::put_unit(char16_t unit) {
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

void State::line_break(char c) {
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

void State::put_invalid() {
  release_held();
  if (options.report)
    ++counts[std::uint64_t{kInvalidInput} << 1];
  put_byte('?');
}

void State::end_text() {
  if (held_cr)
    release_held();  // a carriage return at the very end is text: keep the spaces before it
  held_spaces = 0;
  if (high_surrogate != 0)
    record(high_surrogate, false);
  high_surrogate = 0;
}

void State::count(char16_t unit, const Piece8& piece) {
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
  bool dropped;
  if (detail::reported(unit, piece, dropped))
    record(unit, dropped);
}

bool detail::reported(char16_t unit, const Piece8& piece, bool& dropped) {
  const bool question =
      (piece.length_and_flags & kLengthMask) == 1 && piece.byte[0] == '?' && unit != u'?';
  dropped = (piece.length_and_flags & kLengthMask) == 0;
  if (dropped) {
    // The hard and the soft sign are letters of the table that give nothing.
    const std::uint8_t code = code_of_char(static_cast<char16_t>(to_lower(unit)));
    dropped = code != 250 && code != 252;
  }
  return question || dropped;
}

// Adds n (1, or -1 to take a count back) to a row of the report.
void State::record(char32_t code_point, bool dropped, int n) {
  const std::uint64_t key = (std::uint64_t{code_point} << 1) | (dropped ? 1u : 0u);
  if ((counts[key] += static_cast<std::uint64_t>(n)) == 0)
    counts.erase(key);
}

// Takes the code point that `decode_utf8` found (`length` < 0: invalid).
void State::put_code_point(int length, char32_t c, std::uint64_t at) {
  if (length < 0) {
    composer.flush(emitter());
    put_invalid();
    note_invalid(at);
  } else if (c < 0x10000 && !(piece_of(c).length_and_flags & kNeedsNfc)) {
    composer.starter(static_cast<char16_t>(c), emitter());
  } else {
    composer.other(c, emitter());
  }
}

void State::note_invalid(std::uint64_t at) {
  if (invalid.count++ == 0)
    invalid.first_offset = at;
}

// Whether the fast path takes the character at p (a whole one, valid; with
// the report, ASCII and the two-byte characters that it does not count).
bool State::fast_takes(const char* p, const char* end) const {
  char32_t c;
  int n = detail::decode_utf8(p, end, c);
  if (n <= 0 || n >= 4 || (piece_of(c).length_and_flags & kNeedsNfc))
    return false;
  return !options.report || n == 1 ||
         (n == 2 && !(block_args.units[128 + c].length_and_flags & detail::kReported));
}

// Converts UTF-8 from p one character at a time; returns where the fast path
// can take over, or `end`. Takes at least one character.
const char* State::general_utf8(const char* p, const char* end) {
  bool first = true;
  while (p < end) {
    if (!first && fast_takes(p, end)) {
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
    // Nothing composes with a line break: the line can go out now rather
    // than wait for the next feed (a filter reading a terminal or a pipe).
    if (c == U'\n' && n == 1)
      composer.flush(emitter());
    std::size_t length = static_cast<std::size_t>(n < 0 ? -n : n);
    p += length;
    offset += length;
  }
  return p;
}

}  // namespace kirlat
