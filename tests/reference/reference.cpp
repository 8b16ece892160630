/*
 * Builds a reference conversion out of the plain text operations. The whole text is normalized to
 * NFC, through ICU or through the library's own tables, then lowered and trimmed. After that it is
 * mapped one UTF-16 code unit at a time through its Windows-1251 code. convert_lines runs a line
 * converter on each piece between line feeds and writes the line ends back between the results.
 * The UTF-8/UTF-16 converters come from ICU or from plain code, chosen by the same switch, and
 * both turn ill-formed input into U+FFFD.
 */
#include "reference.h"

#if KIRLAT_TESTS_WITH_ICU
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#else
#include "unicode.h"
#endif

#include <stdexcept>

namespace kirlat::reference {

namespace {
#if KIRLAT_TESTS_WITH_ICU
// The view is wrapped as a read-only alias and normalized. A failure from getNFCInstance is caught
// by the single check after normalize, since ICU calls leave an already failed status as it is.
std::u16string nfc(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status))
    throw std::runtime_error("NFC failed");
  return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}
#else
// Normalizes a copy in place with the library's own tables, so in this build NFC is checked only
// against itself.
std::u16string nfc(std::u16string_view text) {
  std::u16string result(text), scratch;
  detail::to_nfc(result, scratch);
  return result;
}
#endif
}  // namespace

std::u16string convert(std::u16string_view text, Spaces spaces) {
  // NFC comes first, so a letter followed by a combining mark is composed before its code is
  // looked up. For example, "е" followed by U+0308 becomes "ё" (code 184), which the loop then
  // drops.
  std::u16string WorkText = TrimSpaces(LowerText(nfc(text)));
  bool SpaceAsUnderscore = spaces == Spaces::underscore;
  std::u16string Result;
  // Positions count from 1, as CharAt expects, up to TextLength inclusive.
  for (std::size_t position = 1; position <= TextLength(WorkText); ++position) {
    Code CharCode = AnsiCodeOf(CharAt(WorkText, position)[0]);
    std::u16string Piece;
    // Codes 150 to 223 match no branch and leave Piece empty. For example, "«" (171) and "ё" (184)
    // vanish.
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

// The last piece is always converted, even when it is empty: that is the part after the final
// "\n", or the whole text when there is none.
std::u16string convert_lines(std::u16string_view text, Spaces spaces, LineConverter convert_line) {
  std::u16string result;
  for (;;) {
    std::size_t end = text.find(u'\n');
    std::u16string_view line = text.substr(0, end);
    // A "\r" is treated as part of a line end only when a "\n" follows it. A lone "\r" at the very
    // end stays in the line.
    bool crlf = end != std::u16string_view::npos && !line.empty() && line.back() == u'\r';
    if (crlf)
      line.remove_suffix(1);
    result += convert_line(line, spaces);
    if (end == std::u16string_view::npos)
      return result;
    result += crlf ? u"\r\n" : u"\n";
    text.remove_prefix(end + 1);
  }
}

#if KIRLAT_TESTS_WITH_ICU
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
#else
std::string to_utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is one code point. For example, D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600, which is written as F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  // Each pass reads one sequence and advances by n. An ill-formed sequence therefore costs exactly
  // its maximal subpart and yields one U+FFFD.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned lead = byte(i);
    // The well-formed sequences of the Unicode Standard, table 3-7: the
    // length, and the range of the second byte, by the first byte.
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    // Only the second byte has a narrowed range. E0 and F0 exclude overlong forms, ED excludes
    // surrogates, and F4 excludes values above 10FFFF.
    unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    std::size_t n = 1;  // bytes of the sequence that are right so far
    // The loop stops at the first out-of-range byte or at the end of the text, so a cut sequence
    // leaves n < length. For example, with E0 80 the 80 fails the A0 bound, n stays 1, and E0
    // yields U+FFFD. The 80 is read next with length 0 and yields another U+FFFD.
    for (; length > 1 && n < length && i + n < text.size(); ++n) {
      unsigned b = byte(i + n);
      if (b < (n == 1 ? low : 0x80) || b > (n == 1 ? high : 0xBF))
        break;
      c = (c << 6) | (b & 0x3F);
    }
    if (length == 1) {
      out += static_cast<char16_t>(lead);
    } else if (length == 0 || n < length) {
      out += u'\uFFFD';  // the maximal subpart of an ill-formed sequence
    } else if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // 0xD7C0 is 0xD800 - (0x10000 >> 10). For example, 0x1F600 >> 10 = 0x7D, giving 0xD83D, and
      // 0x1F600 & 0x3FF = 0x200, giving DE00.
      out += static_cast<char16_t>(0xD7C0 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
    i += n;
  }
  return out;
}
#endif

}  // namespace kirlat::reference
