// The core's calls for JavaScript, as a plain C ABI: romanize_utf8() and
// StreamConverter, nothing else. The JavaScript side (packages/kirlat/core.js)
// writes UTF-8 into the input buffer that kirlat_input() hands out and reads
// the output that each call leaves in the output buffer.
//
// A plain C ABI rather than embind keeps the module small and lets one short
// loader instantiate it in Node, in a page and in a worker alike.
#include <kirlat/kirlat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#define KIRLAT_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

std::unique_ptr<char[]> input;
std::size_t input_capacity = 0;
std::string output;
std::uint64_t invalid_offset = 0;

kirlat::Spaces spaces(int underscore) {
  return underscore ? kirlat::Spaces::underscore : kirlat::Spaces::keep;
}

using Stream = kirlat::StreamConverter;

}  // namespace

// A buffer for at least `size` bytes of input, kept for later calls; null when
// memory runs out.
KIRLAT_EXPORT char* kirlat_input(std::size_t size) {
  if (size > input_capacity) {
    input.reset();
    input_capacity = 0;
    input.reset(new (std::nothrow) char[size]);
    if (!input)
      return nullptr;
    input_capacity = size;
  }
  return input.get();
}

// The output of the last call.
KIRLAT_EXPORT const char* kirlat_output() {
  return output.data();
}

// romanize_utf8() of the first `size` bytes of the input buffer; returns the
// output's size.
KIRLAT_EXPORT std::size_t kirlat_romanize_utf8(std::size_t size, int underscore) {
  output = kirlat::romanize_utf8(std::string_view(input.get(), size), spaces(underscore));
  return output.size();
}

// A StreamConverter over UTF-8 (encoding 0) or Windows-1251 (1).
KIRLAT_EXPORT Stream* kirlat_stream_new(int underscore, int lines, int encoding, int skip_bom) {
  kirlat::StreamOptions options;
  options.spaces = spaces(underscore);
  options.lines = lines != 0;
  options.encoding = encoding == 1 ? kirlat::Encoding::windows1251 : kirlat::Encoding::utf8;
  options.skip_bom = skip_bom != 0;
  // Each call's output is handed over whole at its end, so a smaller buffer
  // only means more appends.
  options.buffer_size = std::size_t{1} << 16;
  return new Stream(options, [](std::string_view piece) { output.append(piece); });
}

// Feeds the first `size` bytes of the input buffer; returns the size of the
// output it gave.
KIRLAT_EXPORT std::size_t kirlat_stream_feed(Stream* stream, std::size_t size) {
  output.clear();
  stream->feed(std::string_view(input.get(), size));
  return output.size();
}

KIRLAT_EXPORT std::size_t kirlat_stream_finish(Stream* stream) {
  output.clear();
  stream->finish();
  return output.size();
}

// Invalid input since the last call: returns how many sequences were invalid;
// kirlat_invalid_offset() then gives the byte offset of the first of them.
// (Doubles: JavaScript numbers, exact far beyond any stream's length.)
KIRLAT_EXPORT double kirlat_stream_invalid(Stream* stream) {
  const kirlat::InvalidInput invalid = stream->take_invalid();
  invalid_offset = invalid.first_offset;
  return static_cast<double>(invalid.count);
}

KIRLAT_EXPORT double kirlat_invalid_offset() {
  return static_cast<double>(invalid_offset);
}

KIRLAT_EXPORT void kirlat_stream_delete(Stream* stream) {
  delete stream;
}
