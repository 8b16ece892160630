// Every invalid UTF-8 form, by brute force: every sequence of one and two
// bytes, and every three- and four-byte sequence that starts with a byte of
// E0-FF, its later bytes taken from each class of bytes at the class's ends
// (the fourth from fewer: it can only end a sequence, or not);
// each alone (a cut sequence meets the end) and followed by "x" (it meets a
// character).
// The streaming converter, fed at once and a byte at a time, must give the
// reference conversion of ICU's decoding, which turns each maximal invalid
// subpart into U+FFFD, and count as many invalid sequences as ICU substitutes.
#include "reference.h"

#include <kirlat/kirlat.h>
#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <string>

namespace kirlat {
namespace {

struct Converted {
  std::string out;
  std::uint64_t invalid = 0;
};

Converted stream(std::string_view input, bool byte_by_byte) {
  Converted c;
  // A byte-order mark at the start is skipped by default: not here, where
  // it is a character like any other.
  StreamConverter converter({.skip_bom = false, .buffer_size = 64},
                            [&](std::string_view piece) { c.out += piece; });
  if (byte_by_byte) {
    for (std::size_t i = 0; i < input.size(); ++i)
      converter.feed(input.substr(i, 1));
  } else {
    converter.feed(input);
  }
  converter.finish();
  c.invalid = converter.take_invalid().count;
  return c;
}

Converted expected(std::string_view input) {
  char16_t text[16];
  int32_t length = 0, substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(text), 16, &length, input.data(),
                       static_cast<int32_t>(input.size()), 0xFFFD, &substitutions, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  return {reference::to_utf8(reference::convert(
              std::u16string_view(text, static_cast<std::size_t>(length)), Spaces::keep)),
          static_cast<std::uint64_t>(substitutions)};
}

std::string hex(std::string_view bytes) {
  std::string s;
  for (unsigned char b : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
    s += ' ';
  }
  return s;
}

// Checks `sequence` alone and before "x"; returns false after a mismatch.
bool check(const std::string& sequence) {
  for (const std::string& input : {sequence, sequence + "x"}) {
    const Converted want = expected(input);
    for (bool byte_by_byte : {false, true}) {
      const Converted got = stream(input, byte_by_byte);
      EXPECT_EQ(got.out, want.out) << hex(input) << (byte_by_byte ? " (byte by byte)" : "");
      EXPECT_EQ(got.invalid, want.invalid) << hex(input) << (byte_by_byte ? " (byte by byte)" : "");
      if (got.out != want.out || got.invalid != want.invalid)
        return false;
    }
  }
  return true;
}

TEST(EveryUtf8Sequence, OneAndTwoBytes) {
  for (unsigned a = 0; a < 256; ++a) {
    ASSERT_TRUE(check(std::string(1, static_cast<char>(a))));
    for (unsigned b = 0; b < 256; ++b)
      ASSERT_TRUE(check({static_cast<char>(a), static_cast<char>(b)}));
  }
}

// A byte after the second is decoded by its class alone: ASCII, one of the
// continuation ranges (80-8F, 90-9F, A0-BF: the second byte's limits after E0,
// ED, F0 and F4), a lead byte of two, three or four, or a byte never valid.
// Each class is tried at its ends.
constexpr unsigned char kLaterBytes[] = {0x00, 0x20, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                         0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
                                         0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};

TEST(EveryUtf8Sequence, ThreeBytesAfterALeadOfThreeOrFour) {
  for (unsigned a = 0xE0; a <= 0xFF; ++a)
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned char c : kLaterBytes)
        ASSERT_TRUE(check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)}));
}

TEST(EveryUtf8Sequence, FourBytesAfterALeadOfFour) {
  const unsigned char kThird[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2, 0xE0, 0xF0, 0xFF};
  const unsigned char kFourth[] = {0x41, 0x80, 0xBF, 0xC2, 0xFF};
  for (unsigned a = 0xF0; a <= 0xFF; ++a)
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned char c : kThird)
        for (unsigned char d : kFourth)
          ASSERT_TRUE(check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                             static_cast<char>(d)}));
}

}  // namespace
}  // namespace kirlat
