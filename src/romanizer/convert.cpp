// The conversion of a whole text held in memory.
#include "composer.h"
#include "detail.h"
#include "kirlat/kirlat.h"


#include <algorithm>
#include <cstring>

namespace kirlat {

namespace {

// Appends the pieces of `text` to `out`; returns the flags of all its units
// ORed together, so the caller learns whether NFC could have changed it.
unsigned append_pieces(std::u16string_view text, std::u16string& out) {
  const auto& piece16 = detail::tables().piece16;
  constexpr std::size_t kBlock = 4096;
  unsigned flags = 0;
  std::size_t used = out.size();
  // Most text gives about a unit per unit; grow when a block might not fit.
  out.resize(used + text.size() + text.size() / 4 + 4);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t block = std::min(kBlock, text.size() - i);
    if (out.size() - used < 3 * block + 1) {
      out.resize(std::max(out.size() * 2, used + 3 * block + 1));
      continue;
    }
    char16_t* o = out.data() + used;
    for (char16_t unit : text.substr(i, block)) {
      const detail::Piece16& piece = piece16[unit];
      std::memcpy(o, &piece, sizeof piece);
      o += piece.meta & detail::kLengthMask;
      flags |= piece.meta;
    }
    used = static_cast<std::size_t>(o - out.data());
    i += block;
  }
  out.resize(used);
  return flags;
}

std::u16string compose(std::u16string_view text) {
  const auto& piece16 = detail::tables().piece16;
  std::u16string composed;
  composed.reserve(text.size());
  auto emit = [&](char16_t unit) { composed.push_back(unit); };
  detail::Composer composer;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    if (c < 0x10000 && !(piece16[c].meta & detail::kNeedsNfc))
      composer.starter(static_cast<char16_t>(c), emit);
    else
      composer.other(c, emit);
  }
  composer.flush(emit);
  return composed;
}

}  // namespace

std::u16string romanize(std::u16string_view text, Spaces spaces) {
  // NFC never adds or removes a space, so trimming can come first.
  std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos)
    return {};
  text = text.substr(first, text.find_last_not_of(u' ') - first + 1);

  std::u16string out;
  if (append_pieces(text, out) & detail::kNeedsNfc) {
    out.clear();
    append_pieces(compose(text), out);
  }
  if (spaces == Spaces::underscore)
    std::replace(out.begin(), out.end(), u' ', u'_');  // only a space gives " "
  return out;
}

std::string romanize_utf8(std::string_view text, Spaces spaces) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  StreamConverter converter({.spaces = spaces, .skip_bom = false}, [&](std::string_view piece) { out += piece; });
  converter.feed(text);
  converter.finish();
  return out;
}

}  // namespace kirlat
