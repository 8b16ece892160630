/*
 * Builds the fuzz targets' reference conversion by running NFC on the text one piece at a time
 * rather than on the whole text. for_each_piece cuts a piece before each character that stands
 * alone, and after any run that reaches kMaxPiece. compose_in_pieces normalizes each piece and
 * joins the results. meets_piece_bound reports whether any cut was made at the bound.
 * convert_in_pieces lowers and trims the composed text, then maps it through the code page.
 */
#include "piecewise_reference.h"

#include "reference.h"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <stdexcept>

namespace kirlat::fuzz {

namespace {

const UNormalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status))
    throw std::runtime_error("no NFC data");
  return n;
}

std::u16string normalize(std::u16string_view text) {
  // This leaves room for three units per input unit plus one. If NFC needs more room, ICU reports
  // a failure and the throw below fires.
  std::u16string out(3 * text.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = unorm2_normalize(
      nfc(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
      reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status))
    throw std::runtime_error("NFC failed");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool stands_alone(UChar32 c) {
  // Supplementary characters and lone surrogates never stand alone, so they always stay in the
  // piece before them.
  if (c >= 0x10000 || U16_IS_SURROGATE(c))
    return false;
  UErrorCode status = U_ZERO_ERROR;
  UChar unit = static_cast<UChar>(c);
  return unorm2_getCombiningClass(nfc(), c) == 0 && unorm2_hasBoundaryBefore(nfc(), c) &&
         unorm2_isNormalized(nfc(), &unit, 1, &status) && U_SUCCESS(status);
}

// Calls `piece` with each piece of `text` in order; returns whether a piece
// was cut at the bound.
template <class Piece> bool for_each_piece(std::u16string_view text, Piece&& piece) {
  bool bounded = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (stands_alone(c)) {
      if (at > start)
        piece(text.substr(start, at - start));
      // A standalone character opens the next piece instead of closing the current one.
      start = at;
    } else if (i - start - (stands_alone(text[start]) ? 1 : 0) >= kMaxPiece) {
      // (Only what follows the starter counts towards the bound.)
      piece(text.substr(start, i - start));
      start = i;
      bounded = true;
    }
  }
  if (start < text.size())
    piece(text.substr(start));
  return bounded;
}

}  // namespace

std::u16string compose_in_pieces(std::u16string_view text) {
  std::u16string out;
  for_each_piece(text, [&](std::u16string_view piece) { out += normalize(piece); });
  return out;
}

bool meets_piece_bound(std::u16string_view text) {
  // Returns true only when some piece was cut at kMaxPiece; the pieces themselves are discarded.
  return for_each_piece(text, [](std::u16string_view) {});
}

std::u16string convert_in_pieces(std::u16string_view text, Spaces spaces) {
  std::u16string work = TrimSpaces(LowerText(compose_in_pieces(text)));
  std::u16string result;
  // Positions are 1-based. Codes 150 to 223 add nothing, so those characters are dropped.
  for (std::size_t position = 1; position <= TextLength(work); ++position) {
    Code code = AnsiCodeOf(CharAt(work, position)[0]);
    if (code == 32)
      result += spaces == Spaces::underscore ? u"_" : u" ";
    else if (code < 150)
      result += AnsiCharOf(code);
    else if (code >= 224)
      result += LatinTable[code - 224u];
  }
  return result;
}

std::u16string convert_lines_in_pieces(std::u16string_view text, Spaces spaces) {
  return reference::convert_lines(text, spaces, convert_in_pieces);
}

}  // namespace kirlat::fuzz
