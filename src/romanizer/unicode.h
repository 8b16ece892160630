// The Unicode services the romanizer needs: simple lowercase mapping and NFC.
// One implementation uses ICU; a build without ICU uses tables of its own.
#pragma once

#include <string>

namespace kirlat::detail {

// Simple (one code point to one code point) lowercase mapping.
char32_t to_lower(char32_t c);

// Whether the unit is a character that NFC leaves as it is and that nothing
// before it can compose with: it has a normalization boundary before it.
// False for surrogates.
bool is_nfc_starter_alone(char16_t unit);

// Replaces `text` with its NFC form; `scratch` is working space.
void to_nfc(std::u16string& text, std::u16string& scratch);

}  // namespace kirlat::detail
