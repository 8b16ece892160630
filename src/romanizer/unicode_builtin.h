// The Unicode services from tables of our own (unicode_data.inc, generated from
// ICU by scripts/gen-unicode-tables), for platforms that ship no ICU. They live
// in a namespace of their own so that the ICU build's tests can compare them
// with ICU; unicode_builtin.cpp makes them the detail:: services when the build
// has no ICU.
#pragma once

#include <cstdint>
#include <string>

namespace kirlat::detail::builtin {

// The same contracts as in unicode.h.
char32_t to_lower(char32_t c);
bool is_nfc_starter_alone(char16_t unit);
void to_nfc(std::u16string& text, std::u16string& scratch);

// The canonical combining class of c (0 for most characters).
std::uint8_t combining_class(char32_t c);

// The Unicode version the tables were generated for, such as "15.0".
const char* unicode_version();

}  // namespace kirlat::detail::builtin
