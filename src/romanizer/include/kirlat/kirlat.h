// KIRLAT: rewrites Russian text in lower-case Latin letters.
//
// The library's public API: this header and <kirlat/version.h>, which it
// includes. Everything else in src/romanizer/ is internal.
//
// The conversion of a text, step by step:
//   1. the text is composed to Unicode NFC, so that a decomposed letter
//      ("i" + U+0306 COMBINING BREVE) counts as the letter it shows;
//   2. it is lowercased (simple, length-keeping case mapping);
//   3. spaces (U+0020 only) are trimmed at its two ends;
//   4. each UTF-16 code unit is looked up by its Windows-1251 code:
//        - a space stays a space, or becomes "_";
//        - a code below 150 gives the character itself, or "?" when
//          Windows-1251 lacks the character (a surrogate half counts alone);
//        - the 32 small Russian letters U+0430 to U+044F (codes 224 to 255)
//          give Latin letters ("zh" for U+0436, nothing for the hard and
//          soft signs);
//        - every other code of 150 or more gives nothing.
// The letter table is fixed: the same input gives the same output in every
// version.
#pragma once

#include <kirlat/version.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kirlat {

// The version of the library that the program runs with, "MAJOR.MINOR.PATCH".
// KIRLAT_VERSION_STRING is the version of the header the program was built
// with; the two differ when a shared library of another version is loaded.
std::string_view version() noexcept;

enum class Spaces : bool { keep, underscore };

// The conversion of a whole text; throws std::bad_alloc when memory runs out.
std::u16string romanize(std::u16string_view text, Spaces spaces = Spaces::keep);

// The same over UTF-8; each maximal invalid byte sequence becomes "?". A
// byte-order mark is a character here, as in UTF-16.
std::string romanize_utf8(std::string_view text, Spaces spaces = Spaces::keep);

// ---------------------------------------------------------------------------
// Streaming conversion of UTF-8 or Windows-1251 bytes to UTF-8, in bounded
// memory, with the same result as romanize_utf8() on the whole input.

enum class Encoding { utf8, windows1251 };

namespace detail {
struct StreamState;
}

struct StreamOptions {
  Spaces spaces = Spaces::keep;
  // Each line is a text of its own: spaces are trimmed at the two ends of every
  // line, and its break ("\n" or "\r\n") is kept. Otherwise the whole input is
  // one text, trimmed only at its two ends, as romanize() and the window do.
  bool lines = false;
  Encoding encoding = Encoding::utf8;
  // Skip a UTF-8 byte-order mark at the very start (elsewhere it is a
  // character like any other).
  bool skip_bom = true;
  // Count the characters that became "?" or were dropped (slower).
  bool report = false;
  // Output is handed to the sink in pieces of about this size.
  std::size_t buffer_size = std::size_t{1} << 18;
};

// Input that was not valid in its encoding (each occurrence became "?").
struct InvalidInput {
  std::uint64_t count = 0;         // invalid sequences (or bytes, in Windows-1251)
  std::uint64_t first_offset = 0;  // byte offset of the first one in the stream
};

// One row of the report: a character that did not come through as itself.
struct ReportEntry {
  char32_t code_point = 0;  // 0xFFFFFFFF stands for invalid input
  bool dropped = false;     // dropped; otherwise it became "?"
  std::uint64_t count = 0;
};
inline constexpr char32_t kInvalidInput = 0xFFFFFFFF;

// Adds the rows of `more` to `report` (a row of the same character and outcome
// adds its count), in the order of StreamConverter::report(): the most
// frequent first, then by code point. For a program that converts several
// streams and reports on them together.
void merge_report(std::vector<ReportEntry>& report, const std::vector<ReportEntry>& more);

// Owns its state, which the sink is part of. It can be moved, not copied: a
// converter that was moved from may only be destroyed or assigned to.
class StreamConverter {
public:
  using Sink = std::function<void(std::string_view)>;

  StreamConverter(StreamOptions options, Sink sink);
  ~StreamConverter();
  StreamConverter(StreamConverter&& other) noexcept;
  StreamConverter& operator=(StreamConverter&& other) noexcept;
  StreamConverter(const StreamConverter&) = delete;
  StreamConverter& operator=(const StreamConverter&) = delete;

  // Converts the next piece of the input; output may be held back until a
  // later call (a character may still combine with what follows it).
  void feed(std::string_view bytes);
  // Ends the input: converts what is held back and hands all output to the sink.
  void finish();

  // Invalid input seen since the last call (offsets count from the stream's
  // first byte); resets the count.
  InvalidInput take_invalid();
  // The report, most frequent first; empty unless options.report.
  std::vector<ReportEntry> report() const;

private:
  std::unique_ptr<detail::StreamState> state_;  // complete in the library only
};

// The name of the block kernel that stream converters use on this processor:
// "portable", "sse2", "avx2", "avx512", "neon" or "simd128". The environment variable
// KIRLAT_KERNEL, read once, can ask for a slower one (for tests and
// benchmarks).
std::string_view stream_kernel();

// Empty, unless KIRLAT_KERNEL asked for a kernel that stream_kernel() is not:
// then one line (without its line break) that names what was asked for, why
// it was not taken, and what is used instead, for the program to show. The
// library itself never writes to standard output or standard error.
std::string_view kernel_note();

}  // namespace kirlat
