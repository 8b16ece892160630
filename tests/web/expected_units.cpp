// Prints, as JSON, what the C++ core makes of every UTF-16 code unit, with
// both space options: the unit alone, and the unit inside a text (after "и",
// with which a combining mark composes, and before " x"). The npm package's
// tests compare the WebAssembly build with it.
#include <kirlat/kirlat.h>

#include <cstdio>
#include <string>

namespace {

void put_json_string(const std::u16string& text, std::string& out) {
  out += '"';
  for (char16_t unit : text) {
    if (unit < 0x20 || unit == u'"' || unit == u'\\' || (unit >= 0xD800 && unit <= 0xDFFF)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    } else if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  out += '"';
}

void put_array(const char* name, kirlat::Spaces spaces, bool within, std::string& out) {
  out += '"';
  out += name;
  out += "\":[";
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    std::u16string text(1, static_cast<char16_t>(unit));
    if (within)
      text = u"\u0438" + text + u" x";  // CYRILLIC SMALL LETTER I
    if (unit > 0)
      out += ',';
    put_json_string(kirlat::romanize(text, spaces), out);
  }
  out += ']';
}

}  // namespace

int main() {
  std::string out = "{";
  put_array("alone_keep", kirlat::Spaces::keep, false, out);
  out += ',';
  put_array("alone_underscore", kirlat::Spaces::underscore, false, out);
  out += ',';
  put_array("within_keep", kirlat::Spaces::keep, true, out);
  out += ',';
  put_array("within_underscore", kirlat::Spaces::underscore, true, out);
  out += "}\n";
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0
             ? 0
             : 1;
}
