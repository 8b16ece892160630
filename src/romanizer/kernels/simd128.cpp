// The WebAssembly SIMD128 kernel, for the module built with -msimd128 (every
// current browser and Node 16.4 on). The masks of a block come from SIMD128
// compares, sixteen bytes at a time, gathered with i8x16.bitmask, and its
// characters are written one at a time from the table (by_table.h: ASCII and
// every two-byte character whose piece the arguments do not stop at;
// Windows-1251: ASCII).
#include "by_table.h"

#if KIRLAT_KERNELS_SIMD128
#include <wasm_simd128.h>

namespace kirlat::detail {
namespace {

std::uint64_t bits(v128_t v, int k) {
  return std::uint64_t{wasm_i8x16_bitmask(v)} << (16 * k);
}

v128_t load(const char* p) {
  return wasm_v128_load(p);
}

struct Simd128 {
  static BlockMasks masks(const char* p) {
    BlockMasks m{};
    for (int k = 0; k < 4; ++k) {
      const v128_t x = load(p + 16 * k);
      m.high |= bits(x, k);
      // Lead bytes C2-DF (C0 and C1 would be overlong), continuation bytes.
      const v128_t lead = wasm_v128_andnot(
          wasm_i8x16_eq(wasm_v128_and(x, wasm_u8x16_splat(0xE0)), wasm_u8x16_splat(0xC0)),
          wasm_i8x16_eq(wasm_v128_and(x, wasm_u8x16_splat(0xFE)), wasm_u8x16_splat(0xC0)));
      m.lead |= bits(lead, k);
      m.cont |=
          bits(wasm_i8x16_eq(wasm_v128_and(x, wasm_u8x16_splat(0xC0)), wasm_u8x16_splat(0x80)), k);
    }
    return m;
  }

  static bool line_pairs(const char* p, bool /*ascii*/) {
    v128_t found = wasm_i8x16_splat(0);
    for (int k = 0; k < 4; ++k) {
      const v128_t x = load(p + 16 * k);
      const v128_t next = load(p + 16 * k + 1);
      found = wasm_v128_or(
          found, wasm_v128_or(wasm_i8x16_eq(wasm_i8x16_add(x, next), wasm_i8x16_splat('\n' + ' ')),
                              wasm_i8x16_eq(x, wasm_i8x16_splat('\r'))));
    }
    return wasm_v128_any_true(found);
  }

  static LineMasks line_masks(const char* p) {
    LineMasks m{};
    for (int k = 0; k < 4; ++k) {
      const v128_t x = load(p + 16 * k);
      m.lf |= bits(wasm_i8x16_eq(x, wasm_i8x16_splat('\n')), k);
      m.cr |= bits(wasm_i8x16_eq(x, wasm_i8x16_splat('\r')), k);
      m.space |= bits(wasm_i8x16_eq(x, wasm_i8x16_splat(' ')), k);
    }
    return m;
  }

  static void ascii64(const char* p, char* o, char space) {
    for (int k = 0; k < 64; k += 16) {
      const v128_t x = load(p + k);
      // 'A' to 'Z' get 0x20 added; spaces become `space`.
      const v128_t upper =
          wasm_u8x16_lt(wasm_i8x16_sub(x, wasm_i8x16_splat('A')), wasm_u8x16_splat(26));
      const v128_t y = wasm_v128_or(x, wasm_v128_and(upper, wasm_i8x16_splat(0x20)));
      const v128_t spaces = wasm_i8x16_eq(x, wasm_i8x16_splat(' '));
      wasm_v128_store(o + k, wasm_v128_bitselect(wasm_i8x16_splat(space), y, spaces));
    }
  }
};

}  // namespace

const char* simd128_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args) {
  return blocks_by_table<Simd128>(p, limit, out, args);
}

}  // namespace kirlat::detail
#endif
