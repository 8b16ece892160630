// The ICU services: the quick form of "an NFC starter on its own" against the
// normalizer's own answer, for every BMP code unit.
#include "unicode.h"

#include <unicode/unorm2.h>

#include <gtest/gtest.h>

namespace kirlat::detail {
namespace {

TEST(IcuUnicode, StarterAloneMatchesTheNormalizer) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (unsigned u = 0; u < 0x10000; ++u) {
    UChar unit = static_cast<UChar>(u);
    bool expected = false;
    if (u < 0xD800 || u > 0xDFFF) {
      status = U_ZERO_ERROR;
      expected = unorm2_isNormalized(nfc, &unit, 1, &status) &&
                 unorm2_hasBoundaryBefore(nfc, unit) && unorm2_getCombiningClass(nfc, unit) == 0;
      ASSERT_TRUE(U_SUCCESS(status));
    }
    EXPECT_EQ(is_nfc_starter_alone(unit), expected) << std::hex << u;
  }
}

}  // namespace
}  // namespace kirlat::detail
