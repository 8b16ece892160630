// The Unicode services, from ICU.
#include "unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <new>
#include <stdexcept>

namespace kirlat::detail {

namespace {

const UNormalizer2* load_nfc() noexcept {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFCInstance(&status);
  return U_SUCCESS(status) ? n : nullptr;
}

// Loaded with the program: ICU remembers a failed load for the life of the
// process, so a first conversion at a moment of short memory would otherwise
// break every later one.
const UNormalizer2* const nfc_at_start = load_nfc();

const UNormalizer2* nfc() {
  if (nfc_at_start != nullptr)
    return nfc_at_start;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFCInstance(&status);
  if (status == U_MEMORY_ALLOCATION_ERROR)
    throw std::bad_alloc();
  if (U_FAILURE(status))
    throw std::runtime_error("ICU has no NFC data");
  return n;
}

}  // namespace

char32_t to_lower(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool is_nfc_starter_alone(char16_t unit) {
  // NFC_Quick_Check=Yes with combining class 0: characters that would combine
  // with what precedes them have Quick_Check Maybe. Two property look-ups, where
  // asking the normalizer about each unit made the tables slow to build.
  if (unit >= 0xD800 && unit <= 0xDFFF)
    return false;
  return u_getIntPropertyValue(unit, UCHAR_NFC_QUICK_CHECK) == UNORM_YES &&
         u_getCombiningClass(unit) == 0;
}

void to_nfc(std::u16string& text, std::u16string& scratch) {
  scratch.resize(std::max(scratch.capacity(), 3 * text.size() + 16));
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = unorm2_normalize(
        nfc(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
        reinterpret_cast<UChar*>(scratch.data()), static_cast<int32_t>(scratch.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      scratch.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (status == U_MEMORY_ALLOCATION_ERROR)
      throw std::bad_alloc();
    if (U_FAILURE(status))
      throw std::runtime_error("NFC normalization failed");
    scratch.resize(static_cast<std::size_t>(length));
    text.swap(scratch);
    return;
  }
}

}  // namespace kirlat::detail
