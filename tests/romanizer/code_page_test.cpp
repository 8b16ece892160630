// The code page table against an independent codec: glibc's iconv.
#include "text_operations.h"

#include <gtest/gtest.h>

#if __has_include(<iconv.h>)
#include <iconv.h>

namespace kirlat {
namespace {

// Owns one iconv conversion descriptor. The constructor opens it, and the destructor closes it
// only when the open succeeded, because iconv_open signals failure with (iconv_t)-1.
class Iconv {
public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid())
      iconv_close(cd_);
  }
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts the bytes; false when iconv refuses them.
  bool convert(std::string in, std::string& out) {
    // Calling iconv with null buffers resets the shift state, so one conversion carries nothing
    // into the next.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // A single code unit or a single byte converts to far fewer than 16 bytes.
    char buffer[16];
    char* src = in.data();
    std::size_t src_left = in.size();
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1))
      return false;
    // Only the bytes iconv wrote are kept. That is the buffer size minus what is left, for example
    // 16 - 15 = 1 for one CP1251 byte.
    out.assign(buffer, sizeof buffer - dst_left);
    return true;
  }

private:
  iconv_t cd_;
};

TEST(CodePage, AnsiCodeOfMatchesIconvForEveryCodeUnit) {
  Iconv to_cp1251("CP1251", "UTF-16LE");
  ASSERT_TRUE(to_cp1251.valid());
  for (unsigned u = 0; u < 0x10000; ++u) {
    // 63 is the page's '?', which AnsiCodeOf gives for anything it cannot encode.
    Code expected = 63;  // what the page lacks, surrogate halves among it
    std::string out;
    // The low byte comes first, as UTF-16LE needs. For example, u = 0x0430 gives the bytes 0x30,
    // 0x04.
    std::string in{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    // Surrogate halves are not given to iconv and keep the expected 63.
    if ((u < 0xD800 || u > 0xDFFF) && to_cp1251.convert(in, out)) {
      ASSERT_EQ(out.size(), 1u) << std::hex << u;
      expected = static_cast<Code>(static_cast<unsigned char>(out[0]));
    }
    EXPECT_EQ(AnsiCodeOf(static_cast<char16_t>(u)), expected) << std::hex << u;
  }
}

TEST(CodePage, AnsiCharOfMatchesIconvForEveryCode) {
  Iconv from_cp1251("UTF-16LE", "CP1251");
  ASSERT_TRUE(from_cp1251.valid());
  for (unsigned code = 0; code < 256; ++code) {
    std::string out;
    // Of the 256 codes, only 0x98 should fail in iconv, and AnsiCharOf must give "?" for it.
    if (!from_cp1251.convert(std::string(1, static_cast<char>(code)), out)) {
      EXPECT_EQ(code, 0x98u) << "iconv lacks code " << code;
      EXPECT_EQ(AnsiCharOf(static_cast<Code>(code)), u"?");
      continue;
    }
    ASSERT_EQ(out.size(), 2u);
    // Rebuilds the little-endian unit. For example, the bytes 0x10, 0x04 give 0x0410.
    char16_t expected = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                              static_cast<unsigned char>(out[1]) << 8);
    EXPECT_EQ(AnsiCharOf(static_cast<Code>(code)), std::u16string(1, expected)) << code;
  }
}

}  // namespace
}  // namespace kirlat
#endif
