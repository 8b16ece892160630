// The NEON kernel, for every ARM64 processor. The masks of a block come from
// NEON compares, sixteen bytes at a time, gathered into 64 bits with pairwise
// additions, and its characters are written one at a time from the table
// (by_table.h: ASCII and every two-byte character whose piece the arguments do
// not stop at; Windows-1251: ASCII).
#include "by_table.h"

#if KIRLAT_KERNELS_NEON
#include <arm_neon.h>

namespace kirlat::detail {
namespace {

// Bit i of the result: byte i of the four registers (0xFF or 0) is set.
std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weight), vandq_u8(b, weight));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weight), vandq_u8(d, weight));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

struct Neon {
  static BlockMasks masks(const char* p) {
    uint8x16_t x[4], high[4], lead[4], cont[4];
    for (int k = 0; k < 4; ++k) {
      x[k] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p) + 16 * k);
      high[k] = vcgeq_u8(x[k], vdupq_n_u8(0x80));
      // Lead bytes C2-DF (C0 and C1 would be overlong), continuation bytes.
      lead[k] = vbicq_u8(vceqq_u8(vandq_u8(x[k], vdupq_n_u8(0xE0)), vdupq_n_u8(0xC0)),
                         vceqq_u8(vandq_u8(x[k], vdupq_n_u8(0xFE)), vdupq_n_u8(0xC0)));
      cont[k] = vceqq_u8(vandq_u8(x[k], vdupq_n_u8(0xC0)), vdupq_n_u8(0x80));
    }
    BlockMasks m{};
    m.high = bits(high[0], high[1], high[2], high[3]);
    m.lead = bits(lead[0], lead[1], lead[2], lead[3]);
    m.cont = bits(cont[0], cont[1], cont[2], cont[3]);
    return m;
  }

  static bool line_pairs(const char* p, bool /*ascii*/) {
    const auto* const b = reinterpret_cast<const std::uint8_t*>(p);
    uint8x16_t found = vdupq_n_u8(0);
    for (int k = 0; k < 4; ++k) {
      const uint8x16_t x = vld1q_u8(b + 16 * k);
      const uint8x16_t next = vld1q_u8(b + 16 * k + 1);
      found = vorrq_u8(found, vorrq_u8(vceqq_u8(vaddq_u8(x, next), vdupq_n_u8('\n' + ' ')),
                                       vceqq_u8(x, vdupq_n_u8('\r'))));
    }
    return vmaxvq_u8(found) != 0;
  }

  static LineMasks line_masks(const char* p) {
    uint8x16_t x[4];
    for (int k = 0; k < 4; ++k)
      x[k] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p) + 16 * k);
    auto equal = [&](std::uint8_t c) {
      const uint8x16_t v = vdupq_n_u8(c);
      return bits(vceqq_u8(x[0], v), vceqq_u8(x[1], v), vceqq_u8(x[2], v), vceqq_u8(x[3], v));
    };
    return {.lf = equal('\n'), .cr = equal('\r'), .space = equal(' ')};
  }

  static void ascii64(const char* p, char* o, char space) {
    for (int k = 0; k < 64; k += 16) {
      const uint8x16_t x = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p) + k);
      const uint8x16_t upper = vcltq_u8(vsubq_u8(x, vdupq_n_u8('A')), vdupq_n_u8(26));
      const uint8x16_t y = vaddq_u8(x, vandq_u8(upper, vdupq_n_u8(0x20)));
      const uint8x16_t spaces = vceqq_u8(x, vdupq_n_u8(' '));
      vst1q_u8(reinterpret_cast<std::uint8_t*>(o) + k,
               vbslq_u8(spaces, vdupq_n_u8(static_cast<std::uint8_t>(space)), y));
    }
  }
};

}  // namespace

const char* neon_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args) {
  return blocks_by_table<Neon>(p, limit, out, args);
}

}  // namespace kirlat::detail
#endif
