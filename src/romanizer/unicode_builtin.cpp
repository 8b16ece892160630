// The Unicode services of a build without ICU: the built-in tables.
#include "unicode_builtin.h"
#include "unicode.h"

namespace kirlat::detail {

char32_t to_lower(char32_t c) {
  return builtin::to_lower(c);
}

bool is_nfc_starter_alone(char16_t unit) {
  return builtin::is_nfc_starter_alone(unit);
}

void to_nfc(std::u16string& text, std::u16string& scratch) {
  builtin::to_nfc(text, scratch);
}

}  // namespace kirlat::detail
