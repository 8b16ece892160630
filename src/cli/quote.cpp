#include "quote.h"

#include "utf8.h"

namespace kirlat::cli {
namespace {

// Control characters, the line and paragraph separators and noncharacters;
// every other character is taken as printable. (The GNU tools ask the C
// library, which also counts unassigned code points as unprintable.)
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
    return false;
  return !((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF));
}

// One piece of the name: a character, or a byte to be escaped.
struct Unit {
  std::string_view bytes;
  bool escaped;  // written as $'\n' or $'\ooo' escapes
};

Unit next_unit(std::string_view rest) {
  const Utf8Char c = decode_utf8(rest);
  if (c.length <= 0)
    return {rest.substr(0, 1), true};  // not UTF-8: the byte alone
  return {rest.substr(0, static_cast<std::size_t>(c.length)), !printable(c.code_point)};
}

// What a shell would take for something other than a plain word, given
// where the character stands.
bool shell_special(char c, std::size_t index, std::size_t size) {
  switch (c) {
  case '#':
  case '~':
    return index == 0;  // a comment, or the home directory
  case '{':
  case '}':
    return size == 1;
  case ' ':
  case '!':
  case '"':
  case '$':
  case '&':
  case '\'':
  case '(':
  case ')':
  case '*':
  case ':':  // not to the shell, but in "NAME: message" it would mislead
  case ';':
  case '<':
  case '=':
  case '>':
  case '?':
  case '[':
  case '\\':
  case '^':
  case '`':
  case '|':
    return true;
  default:
    return false;
  }
}

// Characters that need no escape between double quotes either; a name of
// these and single quotes is written between double quotes ("it's").
bool plain_in_double_quotes(const Unit& unit, std::size_t index, std::size_t size) {
  if (unit.escaped)
    return false;
  if (unit.bytes.size() > 1)
    return true;  // a printable non-ASCII character
  const char c = unit.bytes[0];
  switch (c) {
  case ' ':
  case '\'':
  case ':':
    return true;
  case '#':
  case '~':
    return index == 0;
  case '{':
  case '}':
    return size == 1;
  default:
    return !shell_special(c, index, size);
  }
}

void append_escape(std::string& out, unsigned char byte) {
  static constexpr std::string_view kLetters = "abtnvfr";  // 7 to 13
  out += '\\';
  if (byte >= 7 && byte <= 13) {
    out += kLetters[byte - 7];
    return;
  }
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string quote_name(std::string_view name) {
  bool needs_quotes = name.empty();
  bool single_quote = false;
  bool double_quotes_do = true;
  for (std::size_t i = 0; i < name.size();) {
    const Unit unit = next_unit(name.substr(i));
    if (unit.escaped || (unit.bytes.size() == 1 && shell_special(unit.bytes[0], i, name.size())))
      needs_quotes = true;
    single_quote |= unit.bytes == "'";
    double_quotes_do &= plain_in_double_quotes(unit, i, name.size());
    i += unit.bytes.size();
  }
  if (!needs_quotes)
    return std::string(name);
  if (single_quote && double_quotes_do)
    return '"' + std::string(name) + '"';

  // In single quotes; each run of escapes in $'...' between them.
  std::string out = "'";
  bool in_escapes = false;
  for (std::size_t i = 0; i < name.size();) {
    const Unit unit = next_unit(name.substr(i));
    i += unit.bytes.size();
    if (unit.escaped) {
      if (!in_escapes)
        out += "'$'";
      in_escapes = true;
      for (const char byte : unit.bytes)
        append_escape(out, static_cast<unsigned char>(byte));
      continue;
    }
    if (unit.bytes == "'") {
      out += "'\\''";  // ends the quotes (or the escapes), a quote, and opens them again
    } else {
      if (in_escapes)
        out += "''";
      out += unit.bytes;
    }
    in_escapes = false;
  }
  return out + "'";
}

}  // namespace kirlat::cli
