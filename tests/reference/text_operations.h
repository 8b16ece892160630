// The text and code operations that the romanizer module's conversion is
// described by, in their plain form, for the tests and the fuzz targets: the
// reference conversion (reference.h) is built from them step by step, and the
// code page's tests check them against iconv. The library has its own fused
// tables instead; these are not part of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kirlat {

using Code = std::uint8_t;

// Simple case mapping, code point by code point; the length never changes.
std::u16string LowerText(std::u16string_view text);
// Spaces (U+0020 only) at both ends removed.
std::u16string TrimSpaces(std::u16string_view text);
// The number of UTF-16 code units.
std::size_t TextLength(std::u16string_view text);
// The code unit at `position`, counted from 1.
std::u16string CharAt(std::u16string_view text, std::size_t position);
// The Windows-1251 code of a character; 63 ("?") outside the page.
Code AnsiCodeOf(char16_t character);
// The character of a Windows-1251 code; "?" for 0x98, which has none.
std::u16string AnsiCharOf(Code code);

// Latin text of the small Russian letters, codes 224 ("a") to 255 ("ya").
inline constexpr std::array<std::u16string_view, 32> LatinTable = {
    u"a",  u"b",  u"v",  u"g",   u"d", u"e", u"zh", u"z", u"i",  u"j", u"k",
    u"l",  u"m",  u"n",  u"o",   u"p", u"r", u"s",  u"t", u"u",  u"f", u"kh",
    u"ts", u"ch", u"sh", u"sch", u"",  u"y", u"",   u"e", u"yu", u"ya"};

}  // namespace kirlat
