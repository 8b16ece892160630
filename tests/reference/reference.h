// A deliberately simple conversion, step by step as the romanizer is described,
// to check the fast paths against.
#pragma once

#include "text_operations.h"

#include <kirlat/kirlat.h>

#include <string>
#include <string_view>

namespace kirlat::reference {

// NFC of the whole text, LowerText, TrimSpaces, then one code unit at a time
// by its Windows-1251 code. NFC comes from ICU; a build without ICU has only
// the library's own tables, so there the checks of NFC are not independent
// (the ICU build's unicode_builtin_test compares those tables with ICU).
std::u16string convert(std::u16string_view text, Spaces spaces);

// Each line converted as a text of its own, by `convert_line` (convert, by
// default); "\n" and "\r\n" are kept.
using LineConverter = std::u16string (*)(std::u16string_view, Spaces);
std::u16string convert_lines(std::u16string_view text, Spaces spaces,
                             LineConverter convert_line = convert);

// UTF-8 <-> UTF-16 for valid text (ICU's converters, or plain code without
// ICU). Invalid input becomes U+FFFD: a lone surrogate, or each maximal
// invalid subpart of UTF-8.
std::string to_utf8(std::u16string_view text);
std::u16string to_utf16(std::string_view text);

}  // namespace kirlat::reference
