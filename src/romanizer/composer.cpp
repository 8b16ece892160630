#include "composer.h"

#include <unicode/unorm2.h>

#include <new>
#include <stdexcept>

namespace kirlat::detail {

namespace {
const UNormalizer2* nfc() {
  static const UNormalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
      throw std::runtime_error("ICU has no NFC data");
    return n;
  }();
  return instance;
}
}  // namespace

Composer::Composer() {
  held_.reserve(kMaxHeld + 2);
  scratch_.reserve(3 * (kMaxHeld + 2));
}

void Composer::normalize() {
  const UNormalizer2* n = nfc();
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    scratch_.resize(scratch_.capacity());
    int32_t length = unorm2_normalize(n, reinterpret_cast<const UChar*>(held_.data()),
                                      static_cast<int32_t>(held_.size()),
                                      reinterpret_cast<UChar*>(scratch_.data()),
                                      static_cast<int32_t>(scratch_.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      scratch_.reserve(static_cast<std::size_t>(length));
      continue;
    }
    if (status == U_MEMORY_ALLOCATION_ERROR)
      throw std::bad_alloc();
    if (U_FAILURE(status))
      throw std::runtime_error("NFC normalization failed");
    scratch_.resize(static_cast<std::size_t>(length));
    held_.swap(scratch_);
    return;
  }
}

}  // namespace kirlat::detail
