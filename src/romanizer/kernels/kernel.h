// The block kernels of the stream converter's fast path, one file for each
// instruction set, and the one choice of a kernel at run time.
//
// What every kernel does (each file adds what is particular to it):
//   - It converts from p, a block of 64 bytes at a time, while at least 65
//     bytes are left before `limit`: it may read the 64 bytes of a block and
//     the byte after it, and take that byte too where it ends a character
//     whose lead byte ends the block.
//   - It takes ASCII and, in UTF-8, whole two-byte characters (its file says
//     which), and stops at the first byte it does not take: any other byte,
//     a lead byte without its continuation or a continuation without its
//     lead, a piece flagged in `stop`, and in lines mode a line break that
//     it cannot take in place (line_stops below).
//   - It writes each character it takes as its piece: ASCII lowercased, a
//     space as `space`, a letter by the tables. For each block it may write up
//     to 128 bytes at `out` (more than it keeps), so the caller leaves that
//     much room; `out` ends up just past what it wrote.
//   - It returns where it stopped. It never stops inside a character, and it
//     knows nothing of trimming: the fast path around it takes back spaces at
//     the end of what it wrote and a last character that may still compose
//     with what follows, and the character where it stopped goes to the fast
//     path's single-character code or to the general path.
//   - In lines mode it takes a line feed in place, as ASCII, where that is
//     all the line break does: no space or carriage return on either side,
//     and not the first byte of its call (spaces held from before it may
//     stand there). It stops at every carriage return. Most blocks of short
//     lines have line feeds but none of these stops, so it asks
//     line_stop_possible() first and finds the stops only when that says
//     there may be some.
#pragma once

#include "../detail.h"
#include "attributes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kirlat::detail {

// Flags in the fast path's pieces, beside kNeedsNfc and the length.
inline constexpr std::uint8_t kSpace = 0x20;
inline constexpr std::uint8_t kBreak = 0x40;     // "\n" or "\r": special in lines mode
inline constexpr std::uint8_t kNoChar = 0x10;    // Windows-1251 0x98
inline constexpr std::uint8_t kReported = 0x08;  // becomes "?" or is dropped: --report counts it
// The flags of the pieces that end a block, and the fast path, in every mode.
inline constexpr std::uint8_t kAlwaysStops = kNeedsNfc | kNoChar;

struct BlockArgs {
  // Pieces indexed by the first byte of a character, or, for two-byte UTF-8
  // sequences, by 128 plus the code point: ASCII lowercased, a space already
  // as `space`.
  const Piece8* units;
  std::uint8_t stop;  // flags of the pieces that end a block
  char space;         // ' ' or '_'
  bool lines;         // each line a text of its own
  bool utf8;          // otherwise Windows-1251, of which kernels take ASCII only
  bool report;        // characters that the report counts end a block
};

using BlockKernel = const char* (*)(const char* p, const char* limit, char*& out,
                                    const BlockArgs& args);

struct Kernel {
  std::string_view name;
  BlockKernel blocks;
  bool (*available)();  // whether this processor has the instructions
};

// Every kernel of this build, the most portable first and the fastest last.
std::span<const Kernel> kernels();

// The kernel that stream converters use: the fastest this processor has, or
// the one that the environment variable KIRLAT_KERNEL names (the fastest
// instead when it names no kernel this processor has, with a note that
// kernel_note() gives). Chosen on first use.
const Kernel& stream_kernel();
std::string_view kernel_note();

// For tests: converters made afterwards use `kernel` (which must be available).
void use_stream_kernel(const Kernel& kernel);

// The kernels, defined in their own files.
const char* portable_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args);
#if KIRLAT_KERNELS_X86
const char* sse2_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args);
const char* avx2_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args);
const char* avx512_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args);
#endif
#if KIRLAT_KERNELS_NEON
const char* neon_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args);
#endif
#if KIRLAT_KERNELS_SIMD128
const char* simd128_blocks(const char* p, const char* limit, char*& out, const BlockArgs& args);
#endif

// Helpers for the kernels that work from masks of 64 bytes (bit i: byte i).

// Given the masks of the bytes with the high bit, the lead bytes taken and
// the continuation bytes: the bytes where a run of ASCII and those two-byte
// characters stops. They are the bytes of other sequences, continuations
// without their lead, and leads without their continuation (also at the last
// position: its continuation is beyond the block).
constexpr std::uint64_t two_byte_stops(std::uint64_t high, std::uint64_t lead, std::uint64_t cont) {
  return (high & ~(lead | cont)) | (cont & ~(lead << 1)) | (lead & ~(cont >> 1));
}

// Whether a block that took `take` bytes stopped only at its edge: its last
// byte is a lead whose continuation is the first byte after it. `p` is at that
// lead, and the next block starts there.
inline bool letter_across_edge(int take, std::uint64_t lead, const char* p) {
  return take == 63 && (lead >> 63) != 0 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80;
}

// In lines mode, whether line_stops() may find a stop in the block at p: a
// quick test before it. `pairs` says whether the block has a carriage return,
// or two neighbouring bytes p[i] and p[i + 1] (i from 0 to 63) that may be a
// line feed and a space: whose sum modulo 256, or whose exclusive or, is 0x2A
// ('\n' + ' ', '\n' ^ ' '), as each kernel finds cheaper. Other pairs that
// give it only cost the full test. The line feed at p[0] is checked here
// against p[-1], which is taken unless `first`.
inline bool line_stop_possible(bool pairs, const char* p, bool first) {
  return pairs || (p[0] == '\n' && (first || p[-1] == ' ' || p[-1] == '\r'));
}

// In lines mode, the bytes of a block where it stops for a line break: every
// carriage return, and each line feed next to a space or a carriage return,
// counting the bytes on either side of the block (p[-1], which is taken
// unless `first`, and p[64]). `lf`, `cr` and `space` are the masks of those
// bytes in the block.
inline std::uint64_t line_stops(std::uint64_t lf, std::uint64_t cr, std::uint64_t space,
                                const char* p, bool first) {
  const std::uint64_t bad = cr | space;
  const auto is_bad = [](char c) { return c == ' ' || c == '\r'; };
  const std::uint64_t before = (bad << 1) | ((first || is_bad(p[-1])) ? 1 : 0);
  const std::uint64_t after = (bad >> 1) | (std::uint64_t{is_bad(p[64])} << 63);
  return cr | (lf & (before | after));
}

}  // namespace kirlat::detail
