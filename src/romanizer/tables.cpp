// The fused look-up tables, built once from the plain per-character rules.
#include "detail.h"
#include "unicode.h"

#include <memory>
#include <mutex>

namespace kirlat::detail {

std::u16string_view plain_piece(char16_t unit, char16_t (&buffer)[3]) {
  // The lowercase of a BMP character is a BMP character; the unit is kept
  // should that ever not hold.
  char32_t lower = to_lower(unit);
  char16_t lowered = lower < 0x10000 ? static_cast<char16_t>(lower) : unit;
  const std::uint8_t code = code_of_char(lowered);
  if (code == 32)
    return u" ";
  if (code < 150) {
    buffer[0] = char_of_code(code);
    return {buffer, 1};
  }
  if (code >= 224)
    return kLatinOfLetter[code - 224u];
  return {};
}

namespace {

// Sets the entries of units [first, last).
void fill(Tables& t, unsigned first, unsigned last) {
  for (unsigned u = first; u < last; ++u) {
    char16_t buffer[3];
    std::u16string_view piece = plain_piece(static_cast<char16_t>(u), buffer);
    unsigned flags = is_nfc_starter_alone(static_cast<char16_t>(u)) ? 0 : kNeedsNfc;

    Piece16& p16 = t.piece16[u];
    p16 = {};
    for (std::size_t i = 0; i < piece.size(); ++i)
      p16.unit[i] = piece[i];
    p16.length_and_flags = static_cast<std::uint16_t>(piece.size() | flags);

    // Every piece is ASCII, or one character below U+FFFF: three bytes at most.
    Piece8& p8 = t.piece8[u];
    p8 = {};
    std::size_t length = 0;
    if (piece.size() == 1 && piece[0] >= 0x800) {
      p8.byte[length++] = static_cast<char>(0xE0 | (piece[0] >> 12));
      p8.byte[length++] = static_cast<char>(0x80 | ((piece[0] >> 6) & 0x3F));
      p8.byte[length++] = static_cast<char>(0x80 | (piece[0] & 0x3F));
    } else if (piece.size() == 1 && piece[0] >= 0x80) {
      p8.byte[length++] = static_cast<char>(0xC0 | (piece[0] >> 6));
      p8.byte[length++] = static_cast<char>(0x80 | (piece[0] & 0x3F));
    } else {
      for (char16_t ch : piece)
        p8.byte[length++] = static_cast<char>(ch);
    }
    p8.length_and_flags = static_cast<std::uint8_t>(length | flags);
  }
}

Tables& storage() {
  // Not zeroed (`new Tables`, not `new Tables()`): filled by pages.
  // (make_unique_for_overwrite would say the same, but LLVM 14's libc++, which
  // the WebAssembly build uses, lacks it.)
  static const std::unique_ptr<Tables> instance(new Tables);
  return *instance;
}

// Units are filled a page of kPageUnits at a time, when first asked for.
constexpr unsigned kPages = 65536 / kPageUnits;
std::once_flag filled[kPages];

const Tables& page(unsigned n) {
  Tables& t = storage();
  std::call_once(filled[n], [&] { fill(t, n * kPageUnits, (n + 1) * kPageUnits); });
  return t;
}

}  // namespace

const Tables& low_tables() {
  return page(0);
}

const Tables& tables_for(char16_t unit) {
  page(0);
  return page(unit / kPageUnits);
}

const Tables& tables() {
  for (unsigned n = 0; n < kPages; ++n)
    page(n);
  return storage();
}

}  // namespace kirlat::detail
