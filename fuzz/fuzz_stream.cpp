// Fuzz target: the streaming UTF-8 / Windows-1251 converter.
//
// The same input, fed in pieces of random sizes to a converter with a small
// output buffer, must give what one feed of the whole input gives: the same
// bytes, the same count and first offset of invalid input, the same report.
// And that result must be the reference conversion of the input decoded on its
// own (ICU's UTF-8 decoder, each maximal invalid subpart becoming U+FFFD; or the
// code page table), with lines and both space options.
//
// Every block kernel that the processor has is forced in turn and must give
// the same.
//
// Input: byte 0 holds the options (bit 0 underscore, 1 lines, 2 windows-1251,
// 3 report, 4 keep a leading byte-order mark, 5-7 the output buffer size),
// byte 1 seeds the piece sizes, the rest is the text.
#include "fuzz_util.h"
#include "kernels/kernel.h"
#include "piecewise_reference.h"
#include "reference.h"
#include "text_operations.h"

#include <unicode/ustring.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace kirlat;

struct Run {
  std::string out;
  std::uint64_t invalid = 0;
  std::uint64_t first_invalid = 0;
  std::vector<ReportEntry> report;
};

bool same(const std::vector<ReportEntry>& a, const std::vector<ReportEntry>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tie(a[i].code_point, a[i].dropped, a[i].count) !=
        std::tie(b[i].code_point, b[i].dropped, b[i].count))
      return false;
  }
  return true;
}

void take_invalid(StreamConverter& converter, Run& run) {
  InvalidInput invalid = converter.take_invalid();
  if (invalid.count != 0 && run.invalid == 0)
    run.first_invalid = invalid.first_offset;
  run.invalid += invalid.count;
}

Run whole(std::string_view input, StreamOptions options) {
  Run run;
  StreamConverter converter(options, [&](std::string_view piece) { run.out += piece; });
  converter.feed(input);
  converter.finish();
  take_invalid(converter, run);
  run.report = converter.report();
  return run;
}

// Pieces of 0 to `largest` bytes; the invalid input is taken now and then.
Run in_pieces(std::string_view input, StreamOptions options, fuzz::Random& random,
              std::size_t largest) {
  Run run;
  const std::size_t capacity = options.buffer_size < 64 ? 64 : options.buffer_size;
  StreamConverter converter(options, [&](std::string_view piece) {
    fuzz::check(!piece.empty(), "the sink got an empty piece");
    fuzz::check(piece.size() <= capacity, "the sink got a piece larger than the buffer");
    run.out += piece;
  });
  while (!input.empty()) {
    std::size_t n = random.between(0, largest);
    n = n < input.size() ? n : input.size();
    converter.feed(input.substr(0, n));
    input.remove_prefix(n);
    if (random.next() % 4 == 0)
      take_invalid(converter, run);
  }
  converter.finish();
  take_invalid(converter, run);
  run.report = converter.report();
  return run;
}

// The input decoded on its own, with the number of invalid sequences.
std::u16string decode(std::string_view input, const StreamOptions& options,
                      std::uint64_t& invalid) {
  std::u16string text;
  invalid = 0;
  if (options.encoding == Encoding::windows1251) {
    for (char c : input) {
      auto code = static_cast<Code>(c);
      text += AnsiCharOf(code);
      invalid += code == 0x98;  // the one code without a character
    }
    return text;
  }
  if (options.skip_bom && input.substr(0, 3) == "\xEF\xBB\xBF")
    input.remove_prefix(3);
  text.resize(input.size());
  int32_t length = 0, substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()),
                       &length, input.data(), static_cast<int32_t>(input.size()), 0xFFFD,
                       &substitutions, &status);
  fuzz::check(U_SUCCESS(status), "ICU could not decode the input");
  text.resize(static_cast<std::size_t>(length));
  invalid = static_cast<std::uint64_t>(substitutions);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint8_t seed = in.byte();
  const std::string_view input = in.rest();

  StreamOptions options;
  options.spaces = flags & 1 ? Spaces::underscore : Spaces::keep;
  options.lines = (flags & 2) != 0;
  options.encoding = flags & 4 ? Encoding::windows1251 : Encoding::utf8;
  options.report = (flags & 8) != 0;
  options.skip_bom = (flags & 16) == 0;
  const Run one = whole(input, options);

  // The report changes nothing but the report.
  StreamOptions other = options;
  other.report = !options.report;
  const Run flipped = whole(input, other);
  fuzz::check_equal(one.out, flipped.out, "the report option changed the output");
  fuzz::check(one.invalid == flipped.invalid && one.first_invalid == flipped.first_invalid,
              "the report option changed the invalid input found");

  static constexpr std::size_t kBuffers[8] = {64, 67, 100, 128, 200, 300, 1000, 4096};
  static constexpr std::size_t kLargest[8] = {1, 2, 3, 7, 16, 64, 300, 5000};
  options.buffer_size = kBuffers[flags >> 5];
  fuzz::Random random(seed);
  const Run pieces = in_pieces(input, options, random, kLargest[seed & 7]);
  fuzz::check_equal(one.out, pieces.out, "pieces give other output than one feed");
  fuzz::check(one.invalid == pieces.invalid, "pieces find another count of invalid input");
  fuzz::check(one.first_invalid == pieces.first_invalid,
              "pieces find invalid input at another offset");
  fuzz::check(same(one.report, pieces.report), "pieces give another report");
  fuzz::check(options.report || one.report.empty(), "a report that was not asked for");

  std::uint64_t invalid = 0;
  const std::u16string text = decode(input, options, invalid);
  fuzz::check(invalid == one.invalid, "the count of invalid input differs from the decoder's");
  // Invalid input ends a piece of composition; U+FFFD, a starter that stands
  // alone, begins one, and is not counted towards the bound: the pieces agree.
  const std::u16string expected = options.lines
                                      ? fuzz::convert_lines_in_pieces(text, options.spaces)
                                      : fuzz::convert_in_pieces(text, options.spaces);
  fuzz::check_equal(reference::to_utf8(expected), one.out, "the stream differs from the reference");

  const detail::Kernel& chosen = detail::stream_kernel();
  for (const detail::Kernel& kernel : detail::kernels()) {
    if (&kernel == &chosen || !kernel.available())
      continue;
    detail::use_stream_kernel(kernel);
    fuzz::Random again(seed);
    const Run forced = in_pieces(input, options, again, kLargest[seed & 7]);
    fuzz::check_equal(one.out, forced.out, "another block kernel gives other output");
    fuzz::check(same(pieces.report, forced.report), "another block kernel gives another report");
  }
  detail::use_stream_kernel(chosen);
  return 0;
}
