// The fused look-up tables, built once from the plain per-character rules.
#include "detail.h"
#include "kirlat/kirlat.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace kirlat::detail {

std::u16string_view plain_piece(char16_t unit, char16_t (&buffer)[3]) {
  // The lowercase of a BMP character is a BMP character; LowerText keeps the
  // unit when that should ever not hold.
  UChar32 lower = u_tolower(unit);
  char16_t lowered = U16_LENGTH(lower) == 1 ? static_cast<char16_t>(lower) : unit;
  Code code = AnsiCodeOf(lowered);
  if (code == 32)
    return u" ";
  if (code < 150) {
    buffer[0] = AnsiCharOf(code)[0];
    return {buffer, 1};
  }
  if (code >= 224)
    return LatinTable[code - 224u];
  return {};
}

namespace {

bool is_nfc_starter_alone(const UNormalizer2* nfc, char16_t unit) {
  if (U16_IS_SURROGATE(unit))
    return false;
  UErrorCode status = U_ZERO_ERROR;
  UChar one = unit;
  bool normalized = unorm2_isNormalized(nfc, &one, 1, &status);
  return U_SUCCESS(status) && normalized && unorm2_hasBoundaryBefore(nfc, unit) &&
         unorm2_getCombiningClass(nfc, unit) == 0;
}

std::unique_ptr<Tables> build_tables() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status))
    throw std::runtime_error("ICU has no NFC data");

  auto t = std::make_unique<Tables>();
  for (unsigned u = 0; u < 65536; ++u) {
    char16_t buffer[3];
    std::u16string_view piece = plain_piece(static_cast<char16_t>(u), buffer);
    unsigned flags = is_nfc_starter_alone(nfc, static_cast<char16_t>(u)) ? 0 : kNeedsNfc;

    Piece16& p16 = t->piece16[u];
    p16 = {};
    for (std::size_t i = 0; i < piece.size(); ++i)
      p16.unit[i] = piece[i];
    p16.meta = static_cast<std::uint16_t>(piece.size() | flags);

    // Every piece is ASCII, or one character below U+FFFF: three bytes at most.
    Piece8& p8 = t->piece8[u];
    p8 = {};
    std::size_t length = 0;
    if (piece.size() == 1 && piece[0] >= 0x80) {
      U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(p8.byte), length, piece[0]);
    } else {
      for (char16_t ch : piece)
        p8.byte[length++] = static_cast<char>(ch);
    }
    p8.meta = static_cast<std::uint8_t>(length | flags);
  }
  return t;
}

}  // namespace

const Tables& tables() {
  static const std::unique_ptr<Tables> instance = build_tables();
  return *instance;
}

}  // namespace kirlat::detail
