// What the filter hands the converter from one input (a FILE, or standard
// input), without any I/O: a UTF-8 byte-order mark at its start skipped, and
// code page 866 turned into UTF-8 (the core reads UTF-8 and Windows-1251).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kirlat::cli {

enum class InputCode {
  utf8,
  windows1251,  // passed on as it is, for the core to read
  cp866,        // the DOS and Windows console code page for Russian
  // UTF-8 when the input's first non-ASCII text is valid UTF-8, else code
  // page 866: text piped from a Russian Windows console, or a UTF-8 file.
  utf8_or_cp866,
};

// "utf-8" (also "utf8"), "windows-1251" ("cp1251"), "cp866" ("ibm866"), in any case.
std::optional<InputCode> parse_input_code(std::string_view name);

// The name a message gives the encoding: "UTF-8", "windows-1251", "cp866".
std::string_view input_code_name(InputCode code);

// The character that a byte of code page 866 stands for.
char16_t cp866_char(unsigned char byte);

// On Windows, after a message about input that is not valid UTF-8 (or read
// as UTF-8): what to do, given the console's code page (0: no console).
// Empty where no advice fits.
std::string encoding_hint(InputCode code, unsigned console_code_page);

class InputFilter {
public:
  using Feed = std::function<void(std::string_view)>;

  explicit InputFilter(InputCode code);

  // Hands on the text of the next piece of the input, in order, to `feed`
  // (perhaps in more than one call, or none: the start of a byte-order mark
  // waits for what follows it).
  void pass(std::string_view piece, const Feed& feed);
  // The input has ended: hands on what waits.
  void end(const Feed& feed);

  // The encoding the input is read in (utf8_or_cp866 until it is known).
  InputCode code() const { return code_; }
  // Bytes of the input that were not handed on: a byte-order mark.
  std::uint64_t skipped() const { return skipped_; }

private:
  std::string_view decide(std::string_view piece, const Feed& feed);
  void pass_decided(std::string_view piece, const Feed& feed);

  InputCode code_;
  bool at_start_;        // the byte-order mark may still come
  std::string held_;     // bytes that wait for the next piece
  std::string scratch_;  // code page 866 as UTF-8
  std::uint64_t skipped_ = 0;
};

}  // namespace kirlat::cli
