// A deliberately simple conversion, step by step as the romanizer is described,
// to check the fast paths against.
#pragma once

#include <kirlat/kirlat.h>

#include <string>
#include <string_view>

namespace kirlat::reference {

// NFC of the whole text (ICU), LowerText, TrimSpaces, then one code unit at a
// time by its Windows-1251 code.
std::u16string convert(std::u16string_view text, Spaces spaces);

// The same for each line of its own; "\n" and "\r\n" are kept.
std::u16string convert_lines(std::u16string_view text, Spaces spaces);

// UTF-8 <-> UTF-16 for valid text, through ICU.
std::string to_utf8(std::u16string_view text);
std::u16string to_utf16(std::string_view text);

}  // namespace kirlat::reference
