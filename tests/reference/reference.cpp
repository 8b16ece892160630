#include "reference.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace kirlat::reference {

namespace {
std::u16string nfc(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status))
    throw std::runtime_error("NFC failed");
  return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}
}  // namespace

std::u16string convert(std::u16string_view text, Spaces spaces) {
  std::u16string WorkText = TrimSpaces(LowerText(nfc(text)));
  bool SpaceAsUnderscore = spaces == Spaces::underscore;
  std::u16string Result;
  for (std::size_t position = 1; position <= TextLength(WorkText); ++position) {
    Code CharCode = AnsiCodeOf(CharAt(WorkText, position)[0]);
    std::u16string Piece;
    if (CharCode == 32)
      Piece = SpaceAsUnderscore ? u"_" : u" ";
    else if (CharCode < 150)
      Piece = AnsiCharOf(CharCode);
    else if (CharCode >= 224)
      Piece = LatinTable[CharCode - 224u];
    Result += Piece;
  }
  return Result;
}

std::u16string convert_lines(std::u16string_view text, Spaces spaces) {
  std::u16string result;
  for (;;) {
    std::size_t end = text.find(u'\n');
    std::u16string_view line = text.substr(0, end);
    bool crlf = end != std::u16string_view::npos && !line.empty() && line.back() == u'\r';
    if (crlf)
      line.remove_suffix(1);
    result += convert(line, spaces);
    if (end == std::u16string_view::npos)
      return result;
    result += crlf ? u"\r\n" : u"\n";
    text.remove_prefix(end + 1);
  }
}

std::string to_utf8(std::u16string_view text) {
  std::string out;
  icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
  return out;
}

std::u16string to_utf16(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

}  // namespace kirlat::reference
