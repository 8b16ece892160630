// Input text for the benchmarks: real text from a file named in the
// environment, or word-like text made up in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kirlat::bench {

enum class TextKind {
  russian,  // Russian prose: Cyrillic words, punctuation, a few Latin words
  ascii,    // English-like prose with a rare Cyrillic word
};

// Word-like text of about `size` bytes of UTF-8 (never more): letters drawn
// with the language's letter frequencies, sentences with capitals, commas,
// quotes and dashes, lines of at most 72 characters, blank lines between
// paragraphs. The same arguments give the same text.
std::string generate_text(TextKind kind, std::size_t size, std::uint32_t seed = 1);

// The environment variable that may name a UTF-8 file of real text of the kind.
const char* corpus_variable(TextKind kind);

// `size` bytes of the file named by corpus_variable(kind), repeated when the
// file is shorter and cut back to a character boundary; or generate_text()
// when the variable is unset or empty. Throws std::runtime_error when the file
// cannot be read.
std::string bench_text(TextKind kind, std::size_t size);

// Where the text of bench_text(kind, ...) comes from, for the report.
std::string text_source(TextKind kind);

// UTF-8 to UTF-16; each invalid byte becomes U+FFFD.
std::u16string to_utf16(std::string_view utf8);

}  // namespace kirlat::bench
