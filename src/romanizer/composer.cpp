/*
 * Reserves the Composer's buffers up front and composes its held text through to_nfc.
 */
#include "composer.h"

#include "unicode.h"

namespace kirlat::detail {

Composer::Composer() {
  // Room for the starter plus kMaxHeld + 1 later units, reached when a surrogate pair crosses the
  // limit.
  held_.reserve(kMaxHeld + 2);
  scratch_.reserve(3 * (kMaxHeld + 2));
}

void Composer::normalize() {
  to_nfc(held_, scratch_);
}

}  // namespace kirlat::detail
