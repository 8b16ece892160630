// The stream converter's state, shared by its three parts:
//   stream.cpp          feeding: slices, partial UTF-8 sequences, the
//                       byte-order mark, the end of the input;
//   stream_general.cpp  the general path: one character at a time, NFC,
//                       trimming, line breaks and the report;
//   stream_fast.cpp     the fast path: the common characters straight from
//                       tables, blocks of them through a kernel (kernels/).
#pragma once

#include "composer.h"
#include "detail.h"
#include "kernels/kernel.h"
#include "kirlat/kirlat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace kirlat {

namespace detail {
struct FastTables;
// The fast path's tables for one encoding and space option (stream_fast.cpp).
const FastTables& fast_tables(Encoding encoding, Spaces spaces);
// What the kernels need of them and of the options: the one place where the
// kernels' arguments are derived from the options.
BlockArgs block_args(const FastTables& tables, const StreamOptions& options);

// A space as the options write it.
constexpr char space_char(Spaces spaces) {
  return spaces == Spaces::underscore ? '_' : ' ';
}
}  // namespace detail

struct detail::StreamState {
  StreamState(StreamOptions o, StreamConverter::Sink s);

  const StreamOptions options;  // the kernels' arguments are derived from them: block_args
  StreamConverter::Sink sink;
  const std::array<detail::Piece8, 65536>& piece8;
  const detail::FastTables& fast_tables;
  const detail::Kernel& kernel;
  const detail::BlockArgs block_args;

  // Output, handed to the sink when full and at the end of each feed().
  std::size_t capacity;
  std::unique_ptr<char[]> buffer;  // capacity + 8 bytes: pieces are copied 4 bytes at a time
  std::size_t used = 0;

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

  // Spaces held from before a slice that the fast path writes itself, and the
  // room it keeps beyond three bytes an input byte for them and for copying
  // pieces whole.
  static constexpr std::uint64_t kInlineSpaces = 16;
  static constexpr std::size_t kSlack = kInlineSpaces + 16;

  // The piece of a BMP code point; the tables beyond the first page are built
  // a page at a time, when the text first has a character of the page.
  const detail::Piece8& piece_of(char32_t c) const {
    if (c >= detail::kPageUnits)
      detail::tables_for(static_cast<char16_t>(c));
    return piece8[c];
  }

  char space() const { return block_args.space; }

  // ---- output (here) ------------------------------------------------------------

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
      std::memset(reserve(k), space(), k);
      used += k;
      n -= k;
    }
  }
  void put_piece(const detail::Piece8& piece) {
    std::memcpy(reserve(4), &piece, 4);
    used += piece.length_and_flags & detail::kLengthMask;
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

  // ---- feeding (stream.cpp) -------------------------------------------------------

  void feed(const char* p, const char* end);
  void feed_utf8(const char* p, const char* end);
  void feed_cp1251(const char* p, const char* end);
  const char* finish_partial(const char* p, const char* end);
  void finish();

  // ---- the general path (stream_general.cpp) --------------------------------------

  void put_unit(char16_t unit);
  void line_break(char c);
  void put_invalid();
  void end_text();
  void count(char16_t unit, const detail::Piece8& piece);
  void record(char32_t code_point, bool dropped, int n = 1);
  // Composed units go on to trimming and the table.
  auto emitter() {
    return [this](char16_t unit) { put_unit(unit); };
  }
  void put_code_point(int length, char32_t c, std::uint64_t at);
  void note_invalid(std::uint64_t at);
  bool fast_takes(const char* p, const char* end) const;
  const char* general_utf8(const char* p, const char* end);

  // ---- the fast path (stream_fast.cpp) ----------------------------------------------

  // Converts from p up to at most `limit`, while the characters allow; returns
  // where it stopped. `Cp1251` selects the input encoding.
  template <bool Cp1251> const char* fast(const char* p, const char* limit);
};

}  // namespace kirlat
