// The shape of the kernels that find a block's characters with vector
// compares (or 64-bit arithmetic) and write them one at a time from the
// table: the portable, SSE2 and NEON kernels.
#pragma once

#include "kernel.h"

#include <bit>
#include <cstring>

namespace kirlat::detail {

// Masks of a block of 64 bytes (bit i: byte i): bytes with the high bit, lead
// bytes C2-DF (C0 and C1 would be overlong), continuation bytes.
struct BlockMasks {
  std::uint64_t high, lead, cont;
};

// The line feeds, carriage returns and spaces of a block, for lines mode.
struct LineMasks {
  std::uint64_t lf, cr, space;
};

// `Isa` gives
//   - `static BlockMasks masks(const char* p)`;
//   - `static bool line_pairs(const char* p, bool ascii)`: the `pairs` of
//     line_stop_possible(); `ascii` says that the block (not p[64]) is ASCII;
//   - `static LineMasks line_masks(const char* p)`, asked for when
//     line_stop_possible() says yes;
//   - `static void ascii64(const char* p, char* o, char space)`, which writes
//     64 ASCII bytes lowercased, spaces as `space`.
//
// Takes ASCII and every two-byte character whose piece has no flag of
// args.stop; Windows-1251: ASCII only. In lines mode, line breaks stop it
// where line_stops() says.
template <class Isa>
inline const char* blocks_by_table(const char* p, const char* limit, char*& out,
                                   const BlockArgs& args) {
  char* o = out;
  const Piece8* const units = args.units;
  const std::uint8_t stop_flags = args.stop & ~kBreak;  // line breaks are found below
  const char* const from = p;
  while (limit - p >= 65) {
    BlockMasks m = Isa::masks(p);
    if (!args.utf8)
      m.lead = m.cont = 0;
    std::uint64_t breaks = 0;
    if (args.lines && line_stop_possible(Isa::line_pairs(p, m.high == 0), p, p == from)) {
      const LineMasks l = Isa::line_masks(p);
      breaks = line_stops(l.lf, l.cr, l.space, p, p == from);
    }
    if ((m.high | breaks) == 0) {
      Isa::ascii64(p, o, args.space);
      o += 64;
      p += 64;
      continue;
    }
    const std::uint64_t stop = two_byte_stops(m.high, m.lead, m.cont) | breaks;
    const int take = stop == 0 ? 64 : std::countr_zero(stop);
    const std::uint64_t in = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
    if ((m.high & in) == 0) {
      // ASCII up to the stop, as before most line breaks that stop a block:
      // all 64 bytes are written, and those from the stop on again later.
      Isa::ascii64(p, o, args.space);
      o += take;
    } else {
      for (std::uint64_t starts = ~m.cont & in; starts != 0; starts &= starts - 1) {
        const int i = std::countr_zero(starts);
        // Without a branch, which spaces between letters would mispredict.
        const unsigned b = static_cast<unsigned char>(p[i]);
        const unsigned two =
            128 + (((b & 0x1F) << 6) | (static_cast<unsigned char>(p[i + 1]) & 0x3F));
        const unsigned index = b ^ ((b ^ two) & (0u - (b >> 7)));
        const Piece8 piece = units[index];
        if (piece.length_and_flags & stop_flags) {
          out = o;
          return p + i;
        }
        std::memcpy(o, &piece, 4);
        o += piece.length_and_flags & kLengthMask;
      }
    }
    p += take;
    if (take < 64 && !letter_across_edge(take, m.lead, p))
      break;
  }
  out = o;
  return p;
}

}  // namespace kirlat::detail
