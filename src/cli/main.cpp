// kirlat-cli: rewrites Russian text in lower-case Latin letters, as a filter.
//
//   kirlat-cli [OPTION]... [FILE]...
//   kirlat-cli [OPTION]... --text=TEXT...
//
// Reads the FILEs in order (none, or "-", is standard input) and writes the
// romanized text to standard output as UTF-8, a line at a time, or the whole
// input as one text with --whole; or converts each TEXT given on the command
// line. The conversion is the core's StreamConverter; this file does the
// files, the messages and the exit status. The arguments are parsed in
// args.cpp, each input's byte-order mark and code page are handled in
// input.cpp, names are quoted for messages in quote.cpp, and raw I/O is in
// io.cpp.

#include <kirlat/kirlat.h>
#include <kirlat/version.h>

#if KIRLAT_CLI_NAMES
#include <unicode/uchar.h>
#endif
#ifdef KIRLAT_CLI_ICU_SONAME
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "args.h"
#include "input.h"
#include "io.h"
#include "quote.h"

namespace kirlat::cli {
namespace {

constexpr std::string_view kProgram = "kirlat-cli";

// Size of each read() and of the output buffer. A test build makes it tiny so
// that every character, line break and run of spaces meets a buffer edge.
#ifdef KIRLAT_CLI_BUFFER
constexpr std::size_t kBufferSize = KIRLAT_CLI_BUFFER;
#else
constexpr std::size_t kBufferSize = std::size_t{1} << 18;  // 256 KiB
#endif

enum class Status : int { ok = 0, failure = 1, usage = 2 };

// ---------------------------------------------------------------------------
// Messages

// One line on standard error. Errors writing there cannot be reported anywhere.
void say(std::string_view line) {
  std::string text;
  text.reserve(kProgram.size() + line.size() + 3);
  text.append(kProgram).append(": ").append(line).push_back('\n');
  write_all(kStderr, text.data(), text.size());
}

// What the library says of the kernel that KIRLAT_KERNEL asked for, if
// anything.
void say_kernel_note() {
  if (const std::string_view note = kernel_note(); !note.empty())
    say(note);
}

// Text as it is, e.g. the usage hint or a message when memory has run out.
void say_raw(std::string_view text) {
  write_all(kStderr, text.data(), text.size());
}

constexpr std::string_view kHelp =
    "Usage: kirlat-cli [OPTION]... [FILE]...\n"
    "  or:  kirlat-cli [OPTION]... --text=TEXT...\n"
    "Rewrite Russian text in lower-case Latin letters.\n"
    "\n"
    "Reads the FILEs in order (with no FILE, or when FILE is -, reads standard\n"
    "input) and writes them to standard output as UTF-8, a line at a time: each\n"
    "line lowercased, with spaces trimmed at its two ends, Russian letters spelt\n"
    "in Latin ones, \"?\" for each character that Windows-1251 lacks, and other\n"
    "characters dropped. Line breaks, \"\\n\" or \"\\r\\n\", stay as they are. Each\n"
    "line is written as soon as it has been read.\n"
    "\n"
    "  -u, --underscore     write each space as \"_\"\n"
    "  -t, --text=TEXT      convert TEXT instead of reading any input, and write\n"
    "                       it followed by a line break; may be given more than\n"
    "                       once\n"
    "  -w, --whole          convert the whole input as one text, as the KIRLAT\n"
    "                       window does: spaces are trimmed only at its two ends\n"
    "  -l, --lines          convert a line at a time (the default)\n"
    "  -f, --from=ENCODING  read the input as ENCODING: utf-8 (the default; a\n"
    "                       byte-order mark at the start of each input is\n"
    "                       skipped), windows-1251 (also called cp1251) or cp866\n"
    "                       (ibm866, the code page of Russian consoles)\n"
    "      --report         after the text, list on standard error the characters\n"
    "                       that became \"?\" or were dropped, with their counts\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Input that is not valid in its encoding is written as \"?\" and reported.\n"
    "On Windows, without --from, input that is not UTF-8 is read as cp866 when\n"
    "the console's code page is 866 (as cmd's \"echo\" writes it there).\n"
    "\n"
    "Examples:\n"
    "  echo Съешь же ещё этих мягких булок | kirlat-cli -u\n"
    "      prints sesh_zhe_esch_etikh_myagkikh_bulok\n"
    "  kirlat-cli -t \"Война и мир\"\n"
    "      prints vojna i mir\n"
    "  kirlat-cli -u names.txt > logins.txt\n"
    "  kirlat-cli -f cp1251 old.txt > new.txt\n"
    "\n"
    "Exit status: 0 if all went well; 1 if a file could not be read, the input\n"
    "was not valid in its encoding or the output could not be written; 2 if the\n"
    "arguments were wrong.\n";

constexpr std::string_view kVersion =
    "kirlat-cli (KIRLAT) " KIRLAT_VERSION_STRING "\n"
    "Copyright (c) The KIRLAT developers.\n"
    "License: MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n"
    "\n"
    "The letter table is fixed: the same input gives the same output in every\n"
    "version.\n";

// ---------------------------------------------------------------------------
// Output

// Standard output, written in large blocks: small pieces are gathered, large
// ones written as they come. After the first failed write it takes nothing
// more; the caller stops reading and reports the error.
class Output {
public:
  explicit Output(std::size_t capacity)
      : buffer_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

  void put(std::string_view bytes) {
    if (error_ != 0)
      return;
    const bool large = bytes.size() >= capacity_ / 4;
    if (large || bytes.size() > capacity_ - used_)
      flush();
    if (large) {
      send(bytes.data(), bytes.size());
      return;
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.get() + used_);
    used_ += bytes.size();
  }

  void flush() {
    if (used_ > 0)
      send(buffer_.get(), used_);
    used_ = 0;
  }

  int error() const { return error_; }
  bool wrote_anything() const { return wrote_; }

private:
  void send(const char* data, std::size_t size) {
    if (error_ != 0 || size == 0)
      return;
    error_ = write_all(kStdout, data, size).error;
    wrote_ = true;
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  int error_ = 0;
  bool wrote_ = false;
};

// Help and version text; a write error there is an error like any other.
Status print(std::string_view text) {
  const int error = write_all(kStdout, text.data(), text.size()).error;
  const int close_error = close_standard_output();
  if (error != 0 && is_broken_pipe(error))
    return Status::failure;
  if (error != 0 || close_error != 0) {
    say("write error: " + error_text(error != 0 ? error : close_error));
    return Status::failure;
  }
  return Status::ok;
}

// ---------------------------------------------------------------------------
// Report

#if KIRLAT_CLI_NAMES
using CharNameFunction = int32_t (*)(UChar32, UCharNameChoice, char*, int32_t, UErrorCode*);

#ifdef KIRLAT_CLI_ICU_SONAME
#define KIRLAT_STRING(x) KIRLAT_STRING_OF(x)
#define KIRLAT_STRING_OF(x) #x

// ICU's u_charName(), from the ICU the program was built with, loaded when
// first asked for: only a report that names a character needs ICU, and
// loading it with the program would double the time it takes to start. Null,
// with a line on standard error, when it cannot be loaded (not installed, or
// no memory for it).
CharNameFunction icu_char_name() {
  static const CharNameFunction function = []() -> CharNameFunction {
    void* icu = dlopen(KIRLAT_CLI_ICU_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (icu == nullptr)
      icu = dlopen(KIRLAT_CLI_ICU_PATH, RTLD_NOW | RTLD_LOCAL);
    // u_charName is a macro for the versioned name, such as u_charName_72.
    void* const symbol = icu != nullptr ? dlsym(icu, KIRLAT_STRING(u_charName)) : nullptr;
    if (symbol == nullptr) {
      const char* const error = dlerror();
      say(std::string("no character names in the report: ") +
          (error != nullptr ? error : "ICU cannot be loaded"));
    }
    return reinterpret_cast<CharNameFunction>(symbol);
  }();
  return function;
}
#else
CharNameFunction icu_char_name() {
  return u_charName;
}
#endif
#endif

// The character's Unicode name, where ICU is at hand (a build without it
// leaves the column empty).
std::string character_name([[maybe_unused]] char32_t code_point) {
#if KIRLAT_CLI_NAMES
  const CharNameFunction char_name = icu_char_name();
  if (char_name == nullptr)
    return {};
  char name[256];
  for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_EXTENDED_CHAR_NAME}) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = char_name(static_cast<UChar32>(code_point), choice, name,
                                     static_cast<int32_t>(sizeof name), &error);
    if (U_SUCCESS(error) && length > 0)
      return std::string(name, static_cast<std::size_t>(length));
  }
#endif
  return {};
}

std::string hex_code_point(char32_t code_point) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  for (auto value = static_cast<std::uint32_t>(code_point); value != 0 || digits.size() < 4;
       value >>= 4) {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
  }
  return "U+" + digits;
}

std::string pad_right(std::string text, std::size_t width) {
  if (text.size() < width)
    text.append(width - text.size(), ' ');
  return text;
}

std::string pad_left(std::string text, std::size_t width) {
  if (text.size() < width)
    text.insert(0, width - text.size(), ' ');
  return text;
}

// The table of characters that did not come through as themselves.
void print_report(const std::vector<ReportEntry>& entries) {
  if (entries.empty()) {
    say("no character became \"?\" or was dropped");
    return;
  }
  std::size_t count_width = 5;  // "count"
  for (const auto& entry : entries) {
    count_width = std::max(count_width, std::to_string(entry.count).size());
  }
  std::string text(kProgram);
  text += ": characters that did not come through as themselves:\n";
  text += "  " + pad_left("count", count_width) + "  code point  outcome  name\n";
  for (const auto& entry : entries) {
    const bool invalid = entry.code_point == kInvalidInput;
    text += "  " + pad_left(std::to_string(entry.count), count_width) + "  ";
    text += pad_right(invalid ? "-" : hex_code_point(entry.code_point), 10) + "  ";
    text += pad_right(entry.dropped ? "dropped" : "\"?\"", 7) + "  ";
    text += invalid ? "invalid input" : character_name(entry.code_point);
    text.erase(text.find_last_not_of(' ') + 1);  // no name: no trailing spaces
    text += '\n';
  }
  write_all(kStderr, text.data(), text.size());
}

// ---------------------------------------------------------------------------
// The conversion

std::string display_name(std::string_view file) {
  return file == "-" ? std::string("standard input") : quote_name(file);
}

// Where an input's bytes are in the converter's stream: for the offsets in
// messages, which count from the input's own first byte.
struct Source {
  std::string name;           // as messages show it
  std::uint64_t start = 0;    // the stream offset of its first byte handed on
  std::uint64_t skipped = 0;  // bytes before that which were not: a byte-order mark
  InputCode code = InputCode::utf8;
};

// The message about invalid input in `source`, with the offset of the first
// invalid byte in it. A sequence cut by the end of one file is only found
// once the next one is read; its offset is then before the start and is
// given as 0.
std::string invalid_message(const InvalidInput& invalid, const Source& source) {
  const std::uint64_t offset = invalid.first_offset >= source.start
                                   ? invalid.first_offset - source.start + source.skipped
                                   : 0;
  const bool utf8 = source.code != InputCode::windows1251;
  std::string line = source.name;
  line += utf8 ? ": invalid UTF-8" : ": invalid windows-1251";
  line += " at byte offset " + std::to_string(offset) + " (";
  line += std::to_string(invalid.count);
  if (invalid.count == 1) {
    line += utf8 ? " invalid sequence, written as \"?\")" : " undefined byte, written as \"?\")";
  } else {
    line += utf8 ? " invalid sequences, each written as \"?\")"
                 : " undefined bytes, each written as \"?\")";
  }
  return line;
}

// Closes standard output after a conversion and says what went wrong with
// the output, if anything; false if it failed.
bool close_output(const Output& output) {
  int error = output.error();
  const int close_error = close_standard_output();
  // Closing a standard output that was never open is no error when nothing
  // was written to it.
  if (error == 0 && close_error != 0 && !(close_error == EBADF && !output.wrote_anything())) {
    error = close_error;
  }
  // A reader that has gone away (`| head`) wants no more output and no
  // message. Normally SIGPIPE has ended the process already; this is the case
  // where the parent ignores SIGPIPE.
  if (error != 0 && !is_broken_pipe(error))
    say("write error: " + error_text(error));
  return error == 0;
}

// The FILEs, one after another, as one stream through one converter.
class FileConversion {
public:
  FileConversion(const StreamOptions& options, InputCode code)
      : buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)), output_(kBufferSize),
        converter_(options, [this](std::string_view bytes) { output_.put(bytes); }), code_(code) {}

  Status run(const std::vector<std::string_view>& files, bool report) {
    for (std::size_t index = 0; index < files.size() && output_.error() == 0; ++index) {
      const bool last = index + 1 == files.size();
      convert(files[index]);
      // The last input's invalid input is told after the whole text, below.
      // For the others, the text so far goes first, so that on a terminal
      // the message comes after it rather than inside a line. (After a write
      // error nothing more is read: this input was the last.)
      if (!last || output_.error() != 0) {
        output_.flush();
        report_invalid();
      }
    }
    if (output_.error() == 0) {
      converter_.finish();
      output_.flush();
      report_invalid();
    }
    if (!close_output(output_))
      return Status::failure;
    if (report)
      print_report(converter_.report());
    return failed_ ? Status::failure : Status::ok;
  }

private:
  // Opens the input; -1 after saying why it cannot be read.
  int open(std::string_view file, const std::string& name) {
    int fd = kStdin;
    if (file != "-") {
      int error = 0;
      fd = open_for_reading(std::string(file).c_str(), error);
      if (fd < 0) {
        fail(name + ": " + error_text(error));
        return -1;
      }
    }
    if (reads_own_output(fd)) {
      fail(name + ": input file is output file");
      if (fd != kStdin)
        close_input(fd);
      return -1;
    }
    if (fd == kStdin) {
      if (const std::string_view hint = console_end_of_input_hint(); !hint.empty())
        say(hint);
    }
    return fd;
  }

  // One input, to its end or to a read or write error. Whatever has been
  // converted is written before a read that would wait, so that a line typed
  // at a terminal or written into a pipe comes out as soon as it ends.
  void convert(std::string_view file) {
    const std::string name = display_name(file);
    const int fd = open(file, name);
    if (fd < 0)
      return;
    // Text typed at the console arrives as Unicode: as UTF-8, or as
    // Windows-1251 for a converter that reads that.
    const InputCode code =
        input_is_console(fd) && code_ != InputCode::windows1251 ? InputCode::utf8 : code_;
    source_ = {name, fed_, 0, code};
    InputFilter filter(code);
    const InputFilter::Feed feed = [this](std::string_view bytes) {
      converter_.feed(bytes);
      fed_ += bytes.size();
    };
    const bool may_wait = input_may_wait(fd);
    while (output_.error() == 0) {
      if (may_wait && read_would_wait(fd))
        output_.flush();
      const IoResult got = read_some(fd, buffer_.get(), kBufferSize);
      if (got.error != 0) {
        fail(name + ": " + error_text(got.error));
        break;
      }
      if (got.bytes == 0)
        break;
      filter.pass(std::string_view(buffer_.get(), got.bytes), feed);
    }
    filter.end(feed);
    source_.skipped = filter.skipped();
    source_.code = filter.code();
    if (fd != kStdin)
      close_input(fd);
  }

  // Says what invalid input the converter has seen since the last call.
  void report_invalid() {
    const InvalidInput invalid = converter_.take_invalid();
    if (invalid.count == 0)
      return;
    fail(invalid_message(invalid, source_));
    if (!told_hint_) {
      if (const std::string hint = encoding_hint(source_.code, console_input_code_page());
          kWindows && !hint.empty())
        say(hint);
      told_hint_ = true;
    }
  }

  void fail(const std::string& message) {
    say(message);
    failed_ = true;
  }

  // The buffers come first, so that a lack of memory shows before any output.
  std::unique_ptr<char[]> buffer_;
  Output output_;
  StreamConverter converter_;
  InputCode code_;
  Source source_;
  std::uint64_t fed_ = 0;  // bytes handed to the converter so far
  bool failed_ = false;
  bool told_hint_ = false;
};

Status convert(std::vector<std::string_view> files, StreamOptions options, InputCode code) {
  if (files.empty())
    files.push_back("-");
  // Room for what a whole read can give (three bytes a byte at most), so that
  // each read's text reaches the output in one piece.
  options.buffer_size = 4 * kBufferSize;
  // A byte-order mark is skipped at the start of each input, not only of the
  // stream: the inputs do that themselves.
  options.skip_bom = false;
  options.encoding =
      code == InputCode::windows1251 ? Encoding::windows1251 : Encoding::utf8;  // else as UTF-8
  if (code == InputCode::windows1251)
    console_input_as_windows1251();
  FileConversion conversion(options, code);
  return conversion.run(files, options.report);
}

// Converts each TEXT as standard input holding just that text would be (a
// line at a time, or as one text with --whole) and ends it with a line break.
Status convert_texts(const std::vector<std::string_view>& texts, StreamOptions options) {
  Output output(kBufferSize);
  std::vector<ReportEntry> report;  // of all the texts
  bool failed = false;
  for (std::size_t index = 0; index < texts.size() && output.error() == 0; ++index) {
    const std::string_view text = texts[index];
    // Room for the whole text's output (three bytes a byte at most), and no
    // more: a long list of names needs no large buffer for each.
    options.buffer_size = std::min(3 * text.size() + 64, 4 * kBufferSize);
    StreamConverter converter(options, [&output](std::string_view bytes) { output.put(bytes); });
    converter.feed(text);
    converter.finish();
    output.put("\n");
    const InvalidInput invalid = converter.take_invalid();
    if (invalid.count != 0) {
      output.flush();  // the message follows the text's line
      say(invalid_message(invalid, {"text " + std::to_string(index + 1)}));
      failed = true;
    }
    if (options.report)
      merge_report(report, converter.report());
  }
  output.flush();
  if (!close_output(output))
    return Status::failure;
  if (options.report)
    print_report(report);
  return failed ? Status::failure : Status::ok;
}

Status run(int argc, char** argv) {
  prepare_standard_streams();
  const std::vector<std::string> args = command_line_arguments(argc, argv);
  const std::vector<std::string_view> views(args.begin(), args.end());
  ParsedArguments parsed = parse_arguments(views);
  switch (parsed.action) {
  case ParsedArguments::Action::usage_error:
    say(parsed.error);
    say_raw("Try 'kirlat-cli --help' for more information.\n");
    return Status::usage;
  case ParsedArguments::Action::help:
    return print(kHelp);
  case ParsedArguments::Action::version:
    say_kernel_note();
    return print(std::string(kVersion) + "Kernel: " + std::string(stream_kernel()) +
                 " (the processor's fastest, or what KIRLAT_KERNEL asks for)\n" +
                 (kernel_note().empty() ? "" : "Note: " + std::string(kernel_note()) + "\n"));
  case ParsedArguments::Action::run:
    break;
  }
  say_kernel_note();
  if (!parsed.texts.empty())
    return convert_texts(parsed.texts, parsed.options);
  // On Windows, text piped from a console whose code page is 866 (Russian)
  // arrives in that code page.
  InputCode code = parsed.from.value_or(InputCode::utf8);
  if (kWindows && !parsed.from && console_input_code_page() == 866)
    code = InputCode::utf8_or_cp866;
  return convert(std::move(parsed.files), parsed.options, code);
}

}  // namespace
}  // namespace kirlat::cli

int main(int argc, char** argv) {
  // Throwing std::bad_alloc needs memory too: the C++ runtime keeps a reserve
  // for it, which a start under a very tight limit may have failed to get.
  // Then the first failed allocation would end the program with an abort,
  // not the message below; an allocation of about that reserve's size tells.
  if (void* const room = std::malloc(std::size_t{128} << 10); room != nullptr) {
    std::free(room);
  } else {
    kirlat::cli::say_raw("kirlat-cli: out of memory\n");
    return static_cast<int>(kirlat::cli::Status::failure);
  }
  try {
    return static_cast<int>(kirlat::cli::run(argc, argv));
  } catch (const std::bad_alloc&) {
    // Said without building a string, as there is no memory for one.
    kirlat::cli::say_raw("kirlat-cli: out of memory\n");
  } catch (const std::exception& error) {
    kirlat::cli::say(std::string("internal error: ") + error.what());
  }
  return static_cast<int>(kirlat::cli::Status::failure);
}
