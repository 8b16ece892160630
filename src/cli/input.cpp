#include "input.h"

#include <algorithm>

#include "utf8.h"

namespace kirlat::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How far past the first non-ASCII byte the choice between UTF-8 and code page
// 866 looks: Russian text in code page 866 fails as UTF-8 within a few bytes.
constexpr std::size_t kDecisionWindow = 1024;

// Code page 866, bytes 0x80 to 0xFF (IBM's code page 866; the Unicode
// Consortium's mapping file VENDORS/MICSFT/PC/CP866.TXT).
constexpr char16_t kCp866High[128] = {
    // 0x80 to 0xAF: CYRILLIC CAPITAL LETTER A to YA, SMALL LETTER A to PE.
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0 to 0xDF: shades, box drawing and blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0 to 0xEF: CYRILLIC SMALL LETTER ER to YA.
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0 to 0xFF: IO, UKRAINIAN IE, YI, SHORT U (capital and small), DEGREE
    // SIGN, BULLET OPERATOR, MIDDLE DOT, SQUARE ROOT, NUMERO SIGN, CURRENCY
    // SIGN, BLACK SQUARE, NO-BREAK SPACE.
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::optional<InputCode> parse_input_code(std::string_view name) {
  const std::string lower = lower_ascii(name);
  if (lower == "utf-8" || lower == "utf8")
    return InputCode::utf8;
  if (lower == "windows-1251" || lower == "cp1251")
    return InputCode::windows1251;
  if (lower == "cp866" || lower == "ibm866")
    return InputCode::cp866;
  return std::nullopt;
}

std::string_view input_code_name(InputCode code) {
  switch (code) {
  case InputCode::windows1251:
    return "windows-1251";
  case InputCode::cp866:
    return "cp866";
  case InputCode::utf8:
  case InputCode::utf8_or_cp866:
    break;
  }
  return "UTF-8";
}

char16_t cp866_char(unsigned char byte) {
  return byte < 0x80 ? static_cast<char16_t>(byte) : kCp866High[byte - 0x80];
}

std::string encoding_hint(InputCode code, unsigned console_code_page) {
  if (code != InputCode::utf8 && code != InputCode::utf8_or_cp866)
    return {};
  if (console_code_page == 866 || console_code_page == 1251) {
    const std::string page = std::to_string(console_code_page);
    return "the console's code page is " + page + ": run \"chcp 65001\" before the " +
           "command that writes the text, or read it with --from cp" + page;
  }
  return "if the text is in another encoding, name it with --from cp1251 or --from cp866; " +
         std::string("text that cmd writes is UTF-8 after \"chcp 65001\"");
}

InputFilter::InputFilter(InputCode code)
    : code_(code), at_start_(code == InputCode::utf8 || code == InputCode::utf8_or_cp866) {}

void InputFilter::pass(std::string_view piece, const Feed& feed) {
  std::string joined;
  if (!held_.empty()) {
    joined = held_ + std::string(piece);
    held_.clear();
    piece = joined;
  }
  if (at_start_) {
    const std::size_t same =
        std::mismatch(piece.begin(), piece.begin() + std::min<std::size_t>(piece.size(), 3),
                      kByteOrderMark.begin())
            .first -
        piece.begin();
    if (same == 3) {
      piece.remove_prefix(3);
      skipped_ = 3;
      at_start_ = false;
      if (code_ == InputCode::utf8_or_cp866)
        code_ = InputCode::utf8;  // the mark says so
    } else if (same == piece.size()) {
      held_ = piece;  // may still become a mark
      return;
    }
    at_start_ = false;
  }
  if (code_ == InputCode::utf8_or_cp866)
    piece = decide(piece, feed);
  if (!piece.empty())
    pass_decided(piece, feed);
}

// While the input is ASCII, the same in both, it is handed on as it is. At the
// first other byte, a window of the text from there decides: UTF-8 if all of
// it is valid UTF-8, else code page 866. Returns the rest, to be read in the
// chosen encoding; empty while the choice waits.
std::string_view InputFilter::decide(std::string_view piece, const Feed& feed) {
  const auto first = std::find_if(piece.begin(), piece.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const auto start = static_cast<std::size_t>(first - piece.begin());
  if (start > 0)
    feed(piece.substr(0, start));
  piece.remove_prefix(start);
  if (piece.empty())
    return piece;
  const std::size_t window = std::min(piece.size(), kDecisionWindow);
  for (std::size_t i = 0; i < window;) {
    const Utf8Char c = decode_utf8(piece.substr(i));
    if (c.length < 0) {
      code_ = InputCode::cp866;
      return piece;
    }
    if (c.length == 0) {  // cut by the end of the piece
      if (i == 0) {
        held_ = piece;  // too little to tell
        return {};
      }
      break;
    }
    i += static_cast<std::size_t>(c.length);
  }
  code_ = InputCode::utf8;
  return piece;
}

void InputFilter::pass_decided(std::string_view piece, const Feed& feed) {
  if (code_ != InputCode::cp866) {
    feed(piece);
    return;
  }
  // In slices, so that the UTF-8 (three bytes a byte at most) stays small.
  constexpr std::size_t kSlice = std::size_t{1} << 16;
  while (!piece.empty()) {
    const std::string_view slice = piece.substr(0, kSlice);
    piece.remove_prefix(slice.size());
    scratch_.clear();
    for (const char byte : slice) {
      const char16_t c = cp866_char(static_cast<unsigned char>(byte));
      if (c < 0x80) {
        scratch_ += static_cast<char>(c);
      } else if (c < 0x800) {
        scratch_ += static_cast<char>(0xC0 | (c >> 6));
        scratch_ += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        scratch_ += static_cast<char>(0xE0 | (c >> 12));
        scratch_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        scratch_ += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    feed(scratch_);
  }
}

void InputFilter::end(const Feed& feed) {
  at_start_ = false;
  if (held_.empty())
    return;
  std::string rest;
  rest.swap(held_);
  // The start of a character or of a byte-order mark, never finished: not
  // UTF-8.
  if (code_ == InputCode::utf8_or_cp866)
    code_ = InputCode::cp866;
  pass_decided(rest, feed);
}

}  // namespace kirlat::cli
