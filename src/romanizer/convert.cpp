// The conversion of a whole text held in memory.
#include "composer.h"
#include "detail.h"
#include "kirlat/kirlat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kirlat {

namespace {

using detail::kLengthMask;
using detail::kNeedsNfc;
using detail::Piece16;

// Appends the pieces of text[i, end) to `out`, which has room for them; stops
// at the first unit that NFC could change, or what precedes it could compose
// with, and returns its index.
std::size_t append_pieces(std::u16string_view text, std::size_t i, char16_t*& o) {
  const Piece16* const table = detail::tables().piece16.data();
  // Blocks without a check per unit; a block that turns out to need NFC is
  // written again up to the unit that does.
  constexpr std::size_t kBlock = 32;
  while (text.size() - i >= kBlock) {
    char16_t* const block_out = o;
    unsigned flags = 0;
    for (std::size_t k = i; k < i + kBlock; ++k) {
      const Piece16& piece = table[text[k]];
      std::memcpy(o, &piece, sizeof piece);
      o += piece.length_and_flags & kLengthMask;
      flags |= piece.length_and_flags;
    }
    if (flags & kNeedsNfc) {
      o = block_out;
      break;
    }
    i += kBlock;
  }
  for (; i < text.size(); ++i) {
    const Piece16& piece = table[text[i]];
    if (piece.length_and_flags & kNeedsNfc)
      break;
    std::memcpy(o, &piece, sizeof piece);
    o += piece.length_and_flags & kLengthMask;
  }
  return i;
}

// Makes `out` `size` units long. The units it adds are written before they
// are read, so where the library can, they are left as they are rather than
// filled with zeros first: on a large text that fill costs a quarter of the
// conversion.
void grow(std::u16string& out, std::size_t size) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The size asked for, not the count given to the operation: GCC 12's library
  // gives the new capacity there when the string grows by doubling.
  out.resize_and_overwrite(size, [size](char16_t*, std::size_t) { return size; });
#else
  out.resize(size);
#endif
}

// The fewest units worth a call of append_pieces() when the room runs short.
constexpr std::size_t kMinBlock = 256;

// The text without spaces at its two ends.
std::u16string_view trim_spaces(std::u16string_view text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// Only a space gives " ". A store to every unit, unlike std::replace, lets the
// compiler do this many units at a time.
void spaces_as_underscores(std::u16string& out) {
  for (char16_t& unit : out)
    unit = unit == u' ' ? u'_' : unit;
}

// Composes from the starter before text[i], the unit that needs NFC (its
// piece was already written and is taken back), to the next starter, and
// emits what comes out; returns where the next starter is. The stream
// converter composes the same stretches.
template <class Emit>
std::size_t compose(std::u16string_view text, std::size_t i, char16_t*& o,
                    detail::Composer& composer, Emit& emit) {
  const auto& piece16 = detail::tables().piece16;
  auto flagged = [&](std::size_t k) {
    return (piece16[text[k]].length_and_flags & kNeedsNfc) != 0;
  };
  if (i > 0 && !flagged(i - 1)) {
    o -= piece16[text[i - 1]].length_and_flags & kLengthMask;
    composer.starter(text[i - 1], emit);
  }
  for (; i < text.size() && flagged(i); ++i)
    composer.other(detail::code_point_at(text, i), emit);
  composer.flush(emit);
  return i;
}

}  // namespace

std::u16string romanize(std::u16string_view text, Spaces spaces) {
  // NFC never adds or removes a space, so trimming can come first.
  text = trim_spaces(text);
  if (text.empty())
    return {};

  const auto& piece16 = detail::tables().piece16;

  // Russian text gives about a unit a unit, so the result starts at a little
  // more than the text and grows when a stretch might not fit (a unit gives
  // three units at most; composing may lengthen a stretch).
  std::u16string out;
  grow(out, text.size() + text.size() / 4 + 16);
  char16_t* o = out.data();
  auto ensure = [&](std::size_t units) {
    std::size_t used = static_cast<std::size_t>(o - out.data());
    if (out.size() - used >= 3 * units + 4)
      return;
    grow(out, std::max(used + 3 * units + 4, out.size() + out.size() / 2));
    grow(out, out.capacity());  // what the allocation holds anyway
    o = out.data() + used;
  };
  auto emit = [&](char16_t unit) {
    ensure(1);
    const Piece16& piece = piece16[unit];
    std::memcpy(o, &piece, sizeof piece);
    o += piece.length_and_flags & kLengthMask;
  };

  detail::Composer composer;
  std::size_t i = 0;
  while (i < text.size()) {
    // As much as the room left surely holds, but not so little that the loop
    // crawls at the end of the room.
    std::size_t room = out.size() - static_cast<std::size_t>(o - out.data());
    std::size_t end = i + std::min(text.size() - i, room > 4 ? (room - 4) / 3 : 0);
    if (end - i < std::min<std::size_t>(text.size() - i, kMinBlock)) {
      ensure(kMinBlock);
      continue;
    }
    if ((i = append_pieces(text.substr(0, end), i, o)) == end)
      continue;
    i = compose(text, i, o, composer, emit);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  if (spaces == Spaces::underscore)
    spaces_as_underscores(out);
  return out;
}

std::string romanize_utf8(std::string_view text, Spaces spaces) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  StreamOptions options{.spaces = spaces, .skip_bom = false};
  // No larger an output buffer than the whole text can need: a short text then
  // costs no 256 KiB allocation, which malloc would map and fault in afresh.
  options.buffer_size = std::min(options.buffer_size, 3 * text.size() + 64);
  StreamConverter converter(options, [&](std::string_view piece) { out += piece; });
  converter.feed(text);
  converter.finish();
  return out;
}

}  // namespace kirlat
