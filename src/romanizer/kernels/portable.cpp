// The portable kernel: plain C++, for any processor. The masks of a block come
// from 64-bit arithmetic on eight bytes at a time, and its characters are
// written one at a time from the table (by_table.h: ASCII and every two-byte
// character whose piece the arguments do not stop at; Windows-1251: ASCII).
#include "ascii.h"
#include "by_table.h"

namespace kirlat::detail {
namespace {

using ascii::k01;
using ascii::k80;
using ascii::load8;
using ascii::zero_bytes;

// Bit 7 of each of eight bytes, as eight bits.
std::uint64_t gather_high_bits(std::uint64_t v) {
  return (((v & k80) >> 7) * 0x0102040810204080) >> 56;
}

struct Portable {
  static BlockMasks masks(const char* p) {
    BlockMasks m{};
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t x = load8(p + 8 * k);
      const std::uint64_t high = x & k80;
      const std::uint64_t bit6 = (x << 1) & k80;
      const std::uint64_t bit5 = (x << 2) & k80;
      // 0x80 where bits 1-4 are not all clear, that is, not C0 or C1.
      const std::uint64_t not_overlong = ((x & (k01 * 0x1E)) + k01 * 0x7F) & k80;
      m.high |= gather_high_bits(high) << (8 * k);
      m.lead |= gather_high_bits(high & bit6 & ~bit5 & not_overlong) << (8 * k);
      m.cont |= gather_high_bits(high & ~bit6) << (8 * k);
    }
    return m;
  }

  static bool line_pairs(const char* p, bool ascii) {
    return ascii ? pairs<true>(p) : pairs<false>(p);
  }

  // x ^ next is 0x2A ('\n' ^ ' ') where a line feed and a space stand side by
  // side (and elsewhere, rarely: "aK", "Ka"). A byte below 0x80 plus 0x7F
  // keeps bit 7 clear only when it is 0, and carries into no other byte; in
  // blocks that are not ASCII, bit 7 is put aside first. With `Ascii`, a
  // byte 0x80 or above at p[64] may wrongly say yes. Out of line, it loads
  // the words afresh: inlined, GCC 12 keeps those of masks() for it and
  // spills registers (a tenth more instructions in lines mode).
  template <bool Ascii> KIRLAT_NOINLINE static bool pairs(const char* p) {
    const auto nonzero = [](std::uint64_t v) {
      return Ascii ? v + k01 * 0x7F : ((v & ~k80) + k01 * 0x7F) | v;
    };
    std::uint64_t none = k80;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t x = load8(p + 8 * k);
      none &= nonzero(x ^ load8(p + 8 * k + 1) ^ (k01 * ('\n' ^ ' '))) & nonzero(x ^ (k01 * '\r'));
    }
    return none != k80;
  }

  static LineMasks line_masks(const char* p) {
    LineMasks m{};
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t x = load8(p + 8 * k);
      m.lf |= gather_high_bits(zero_bytes(x ^ (k01 * '\n'))) << (8 * k);
      m.cr |= gather_high_bits(zero_bytes(x ^ (k01 * '\r'))) << (8 * k);
      m.space |= gather_high_bits(zero_bytes(x ^ (k01 * ' '))) << (8 * k);
    }
    return m;
  }

  static void ascii64(const char* p, char* o, char space) {
    for (int k = 0; k < 64; k += 8)
      ascii::store8(o + k, ascii::lower8(load8(p + k), space));
  }
};

}  // namespace

const char* portable_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args) {
  return blocks_by_table<Portable>(p, limit, out, args);
}

}  // namespace kirlat::detail
