// Fuzz target: kirlat-cli's arguments and input handling, where they are more
// than one call of the converter: the option parser, FILEs read in short pieces
// as one stream, TEXT arguments, files that cannot be opened or read, and write
// errors.
//
// The filter's own main.cpp is built into this program (its main() renamed)
// over a stand-in for io.h: a small in-memory world of files, standard input,
// output and error, whose reads return random short pieces and whose output
// can fail after a number of bytes. Each run is checked against what the
// filter promises:
//   - the arguments parse as its help describes (a model parser below);
//   - the output is the converter's output for everything that could be read,
//     in order, as one stream (or for each TEXT on its own, each followed by a
//     line break, and then standard input is not read), or a prefix of it when
//     writing failed;
//   - each file that failed is named in a message; the invalid input that the
//     messages count is the converter's; every line of standard error starts
//     with "kirlat-cli: " (or is part of the usage hint or the report table);
//   - the exit status is 0, 1 or 2 as documented.
//
// Input: byte 0: number of arguments (bits 0-2), output fails (bit 3) with
// ENOSPC, EPIPE or EIO (bits 4-5), closing standard output fails (bit 6),
// reading standard input fails at its end (bit 7). Byte 1: seed of the read
// sizes. Then, if output fails, the byte count after which it does (2 bytes).
// Then the arguments: a byte below kTokens.size() picks a common one, a higher
// byte is followed by that many bytes (minus kTokens.size(), up to 15) taken
// as they are, up to a NUL or line break. Then the contents of standard input
// and of the files "a", "b" and "eio" (which fails to read at its end), each
// with a length byte in front. The files "dir", "missing" and "secret" fail to
// read or to open; "self" is the file that standard output appends to.
#include "fuzz_util.h"
#include "input.h"
#include "io.h"
#include "quote.h"

#include <kirlat/kirlat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

int kirlat_cli_main(int argc, char** argv);  // main.cpp's main()

namespace {

using namespace kirlat;
using fuzz::check;

// ---------------------------------------------------------------------------
// The world the filter runs in.

struct File {
  std::string_view name;
  std::string content;
  int open_error = 0;
  int read_error = 0;       // after the content
  bool own_output = false;  // the file that standard output appends to
};

struct World {
  // [0] is standard input; a file's descriptor is 10 + its index.
  std::vector<File> files;
  std::map<int, std::size_t> position;  // of each open descriptor
  std::size_t stdin_position = 0;
  fuzz::Random random{0};
  std::size_t largest_read = 1;

  std::string out, err;
  std::size_t out_limit = static_cast<std::size_t>(-1);
  int out_error = 0;
  int close_error = 0;
  bool out_failed = false;  // a write met out_limit
  bool out_closed = false;
};

World* world = nullptr;

}  // namespace

namespace kirlat::cli {

void prepare_standard_streams() {}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

int open_for_reading(const char* path, int& error) {
  for (std::size_t i = 1; i < world->files.size(); ++i) {
    const File& file = world->files[i];
    if (file.name != path)
      continue;
    error = file.open_error;
    if (error != 0)
      return -1;
    const int fd = 10 + static_cast<int>(i);
    check(!world->position.contains(fd), "a file opened twice at once");
    world->position[fd] = 0;
    return fd;
  }
  error = ENOENT;
  return -1;
}

void close_input(int fd) {
  check(world->position.erase(fd) == 1, "closed a descriptor that was not open");
}

bool reads_own_output(int fd) {
  if (fd == kStdin)
    return false;
  check(world->position.contains(fd), "asked about a descriptor that is not open");
  return world->files[static_cast<std::size_t>(fd - 10)].own_output;
}

namespace {
// A piece of input, or its end with the file's read error.
struct Piece {
  std::string_view bytes;
  int error = 0;
};

// The next piece of the input open as `fd`, of at most `size` bytes: a view
// into the file's bytes, or its end with the file's read error.
Piece take_piece(int fd, std::size_t size) {
  check(size > 0, "a read of no bytes");
  std::size_t* position = nullptr;
  const File* file = nullptr;
  if (fd == kStdin) {
    position = &world->stdin_position;
    file = &world->files[0];
  } else {
    auto open = world->position.find(fd);
    check(open != world->position.end(), "read from a descriptor that is not open");
    position = &open->second;
    file = &world->files[static_cast<std::size_t>(fd - 10)];
  }
  const std::size_t left = file->content.size() - *position;
  if (left == 0)
    return {{}, file->read_error};
  const std::size_t n = std::min({world->random.between(1, world->largest_read), left, size});
  const std::string_view piece = std::string_view(file->content).substr(*position, n);
  *position += n;
  return {piece, 0};
}
}  // namespace

IoResult read_some(int fd, char* buffer, std::size_t size) {
  const Piece piece = take_piece(fd, size);
  if (!piece.bytes.empty())
    std::memcpy(buffer, piece.bytes.data(), piece.bytes.size());
  return {piece.bytes.size(), piece.error};
}

unsigned console_input_code_page() {
  return 0;
}

std::string_view console_end_of_input_hint() {
  return {};
}

bool input_is_console(int) {
  return false;
}

void console_input_as_windows1251() {}

// Every input may wait, and a read would wait at random: the output must not
// depend on when it is flushed.
bool input_may_wait(int) {
  return true;
}

bool read_would_wait(int) {
  return world->random.next() % 2 == 0;
}

IoResult write_all(int fd, const char* data, std::size_t size) {
  if (fd == kStderr) {
    world->err.append(data, size);
    return {size, 0};
  }
  check(fd == kStdout, "a write to an unknown descriptor");
  check(!world->out_closed, "a write after standard output was closed");
  check(!world->out_failed, "a write after a write error");
  const std::size_t room = world->out_limit - world->out.size();
  if (size > room) {
    world->out.append(data, room);
    world->out_failed = true;
    return {room, world->out_error};
  }
  world->out.append(data, size);
  return {size, 0};
}

int close_standard_output() {
  check(!world->out_closed, "standard output closed twice");
  world->out_closed = true;
  return world->close_error;
}

bool is_broken_pipe(int error) {
  return error == EPIPE;
}

std::string error_text(int error) {
  return std::strerror(error);
}

}  // namespace kirlat::cli

namespace {

// ---------------------------------------------------------------------------
// What the filter should do with the arguments, from its help text.

enum class Action { run, help, version, usage };

struct Expected {
  Action action = Action::run;
  StreamOptions options{.lines = true, .skip_bom = false};  // a line at a time unless --whole
  bool cp866 = false;
  std::vector<std::string> files;
  std::vector<std::string> texts;
};

// The encoding named, and whether it is code page 866 (read as UTF-8 made
// from it).
std::optional<std::pair<Encoding, bool>> encoding_named(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  if (lower == "utf-8" || lower == "utf8")
    return std::pair{Encoding::utf8, false};
  if (lower == "windows-1251" || lower == "cp1251")
    return std::pair{Encoding::windows1251, false};
  if (lower == "cp866" || lower == "ibm866")
    return std::pair{Encoding::utf8, true};
  return std::nullopt;
}

// Code page 866 as UTF-8, by the filter's table (which its own tests check
// against iconv).
std::string utf8_of_cp866(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const char16_t c = kirlat::cli::cp866_char(static_cast<unsigned char>(byte));
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

Expected parse(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 8> kLong = {
      "underscore", "lines", "whole", "text", "from", "report", "help", "version"};
  Expected e;
  bool only_files = false;
  // Applies option `name` (its long name); false on a usage error.
  auto apply = [&](std::string_view name, std::optional<std::string_view> value) {
    if (name == "underscore")
      e.options.spaces = Spaces::underscore;
    else if (name == "lines")
      e.options.lines = true;
    else if (name == "whole")
      e.options.lines = false;
    else if (name == "text")
      e.texts.emplace_back(*value);
    else if (name == "report")
      e.options.report = true;
    else if (name == "help")
      e.action = Action::help;
    else if (name == "version")
      e.action = Action::version;
    else if (auto encoding = encoding_named(*value))
      std::tie(e.options.encoding, e.cp866) = *encoding;
    else
      e.action = Action::usage;
  };
  for (std::size_t i = 0; i < args.size() && e.action == Action::run; ++i) {
    const std::string_view arg = args[i];
    if (only_files || arg.size() < 2 || arg[0] != '-') {
      e.files.emplace_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
      std::vector<std::string_view> found;
      for (std::string_view option : kLong) {
        if (option == name) {
          found = {option};
          break;
        }
        if (option.starts_with(name))
          found.push_back(option);
      }
      if (found.size() != 1) {
        e.action = Action::usage;
        break;
      }
      const bool takes_value = found[0] == "from" || found[0] == "text";
      std::optional<std::string_view> value;
      if (equals != arg.npos)
        value = arg.substr(equals + 1);
      if (value && !takes_value) {
        e.action = Action::usage;
      } else if (takes_value && !value) {
        if (i + 1 == args.size())
          e.action = Action::usage;
        else
          value = args[++i];
      }
      if (e.action == Action::run)
        apply(found[0], value);
    } else {
      for (std::size_t j = 1; j < arg.size() && e.action == Action::run; ++j) {
        static constexpr std::array<std::pair<char, std::string_view>, 7> kShort = {{
            {'u', "underscore"},
            {'l', "lines"},
            {'w', "whole"},
            {'t', "text"},
            {'f', "from"},
            {'h', "help"},
            {'V', "version"},
        }};
        std::string_view name;
        for (const auto& [letter, long_name] : kShort)
          if (letter == arg[j])
            name = long_name;
        if (name.empty()) {
          e.action = Action::usage;
        } else if (name != "from" && name != "text") {
          apply(name, std::nullopt);
        } else if (j + 1 < arg.size()) {
          apply(name, arg.substr(j + 1));
          break;
        } else if (i + 1 < args.size()) {
          apply(name, args[++i]);
        } else {
          e.action = Action::usage;
        }
      }
    }
  }
  // --text with a FILE, or with input in another encoding than UTF-8, is a
  // usage error.
  if (e.action == Action::run && !e.texts.empty() &&
      (!e.files.empty() || e.options.encoding != Encoding::utf8 || e.cp866))
    e.action = Action::usage;
  if (e.files.empty() && e.texts.empty())
    e.files.emplace_back("-");
  return e;
}

// ---------------------------------------------------------------------------
// Checking one run.

const std::vector<std::string_view> kTokens = {"-u",
                                               "--underscore",
                                               "-l",
                                               "--lines",
                                               "-f",
                                               "--from",
                                               "--from=cp1251",
                                               "-fcp1251",
                                               "cp1251",
                                               "windows-1251",
                                               "UTF-8",
                                               "utf8",
                                               "koi8-r",
                                               "--report",
                                               "--rep",
                                               "-h",
                                               "--help",
                                               "-V",
                                               "--version",
                                               "--",
                                               "-",
                                               "-",
                                               "a",
                                               "a",
                                               "b",
                                               "eio",
                                               "dir",
                                               "missing",
                                               "secret",
                                               "-lu",
                                               "-ul",
                                               "-x",
                                               "--bogus",
                                               "--lines=1",
                                               "--f",
                                               "-uf",
                                               "--from=",
                                               "--u",
                                               "--=",
                                               "-lf",
                                               "--from=Windows-1251",
                                               "--from=cp866",
                                               "IBM866",
                                               "-uV",
                                               "self",
                                               "-t",
                                               "--text",
                                               "--text= Ёж ",
                                               "-tа\r б ",
                                               "--text=\xD0",
                                               "-w",
                                               "--whole",
                                               "--w",
                                               "--t",
                                               "-wu",
                                               "-ut"};

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    check(end != text.npos, "standard error does not end with a line break");
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The sum of the counts in the messages about invalid input.
std::uint64_t invalid_in_messages(const std::vector<std::string_view>& lines) {
  std::uint64_t total = 0;
  for (std::string_view line : lines) {
    std::size_t at = line.find(": invalid UTF-8 at ");
    if (at == line.npos)
      at = line.find(": invalid windows-1251 at ");
    if (!line.starts_with("kirlat-cli: ") || at == line.npos)
      continue;
    const std::size_t open = line.find(" (", at);
    check(open != line.npos, "a message about invalid input without a count");
    std::uint64_t count = 0;
    for (std::size_t i = open + 2; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      count = count * 10 + static_cast<std::uint64_t>(line[i] - '0');
    check(count > 0, "a message about no invalid input");
    total += count;
  }
  return total;
}

std::string display(std::string_view file) {
  return file == "-" ? std::string("standard input") : kirlat::cli::quote_name(file);
}

// What the filter reads of one input: a UTF-8 byte-order mark at its start is
// skipped; code page 866 is read as the UTF-8 made from it.
std::string read_as(const Expected& e, std::string_view content) {
  if (e.cp866)
    return utf8_of_cp866(content);
  if (e.options.encoding == Encoding::utf8 && content.starts_with("\xEF\xBB\xBF"))
    content.remove_prefix(3);
  return std::string(content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  World w;
  world = &w;
  const std::uint8_t flags = in.byte();
  const std::uint8_t seed = in.byte();
  w.random = fuzz::Random(seed);
  static constexpr std::size_t kLargestRead[4] = {1, 3, 16, 1 << 20};
  w.largest_read = kLargestRead[seed & 3];
  if (flags & 8) {
    static constexpr int kErrors[4] = {ENOSPC, EPIPE, EIO, ENOSPC};
    w.out_error = kErrors[(flags >> 4) & 3];
    w.out_limit = in.u16();
  }
  if (flags & 64)
    w.close_error = EIO;

  std::vector<std::string> args;
  for (int i = 0, n = flags & 7; i < n; ++i) {
    const std::uint8_t t = in.byte();
    if (t < kTokens.size()) {
      args.emplace_back(kTokens[t]);
    } else {
      std::string raw(in.take((t - kTokens.size()) % 16));
      // An argument ends at a NUL; a line break would split the messages
      // that quote it into lines that are hard to check.
      args.push_back(raw.substr(0, raw.find_first_of(std::string_view("\0\n", 2))));
    }
  }
  w.files = {{"-", {}, 0, flags & 128 ? EIO : 0},
             {"a", {}, 0, 0},
             {"b", {}, 0, 0},
             {"eio", {}, 0, EIO},
             {"dir", {}, 0, EISDIR},
             {"missing", {}, ENOENT, 0},
             {"secret", {}, EACCES, 0},
             {"self", "text", 0, 0, true}};
  for (std::size_t i = 0; i < 4; ++i)
    w.files[i].content = std::string(in.take(in.byte()));

  std::vector<char*> argv = {const_cast<char*>("kirlat-cli")};
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status = kirlat_cli_main(static_cast<int>(argv.size() - 1), argv.data());

  check(w.position.empty(), "a file was left open");
  const std::vector<std::string_view> err = lines_of(w.err);
  const bool out_failed = w.out_failed;
  for (std::size_t i = 0; i < err.size(); ++i) {
    const bool hint = i > 0 && err[i] == "Try 'kirlat-cli --help' for more information.";
    check(err[i].starts_with("kirlat-cli: ") || hint || err[i].starts_with("  "),
          "a line on standard error that is not the program's");
  }
  // A failed write is reported, unless the reader has gone away.
  const bool write_error_said = w.err.find("kirlat-cli: write error: ") != w.err.npos;
  if (w.out_failed && w.out_error == EPIPE)
    check(!write_error_said, "a closed pipe reported as a write error");

  const Expected e = parse(args);
  if (e.action == Action::usage) {
    check(status == 2, "a usage error without exit status 2");
    check(w.out.empty(), "output after a usage error");
    check(err.size() == 2 && err[1] == "Try 'kirlat-cli --help' for more information.",
          "a usage error without one message and the hint");
    return 0;
  }
  check(w.out_closed, "standard output was not closed");
  if (e.action != Action::run) {
    const std::string_view first =
        e.action == Action::help ? "Usage: kirlat-cli " : "kirlat-cli (KIRLAT) ";
    check(first.substr(0, w.out.size()) == std::string_view(w.out).substr(0, first.size()),
          "help or version does not start as it should");
    const bool failed = out_failed || w.close_error != 0;
    check(status == (failed ? 1 : 0), "help or version with the wrong exit status");
    check(write_error_said == (failed && !(out_failed && w.out_error == EPIPE)),
          "a write error of help or version not said, or said without one");
    return 0;
  }

  // What the filter can read, in order, and the files it must name.
  std::string text;
  std::vector<std::string> must_name;
  std::size_t stdin_read = 0;
  for (const std::string& name : e.files) {
    const File* file = nullptr;
    for (const File& f : w.files)
      if (f.name == name)
        file = &f;
    if (file == nullptr) {
      must_name.push_back(display(name) + ": " + std::strerror(ENOENT));
      continue;
    }
    if (file->open_error != 0) {
      must_name.push_back(display(name) + ": " + std::strerror(file->open_error));
      continue;
    }
    if (file->own_output) {
      must_name.push_back(display(name) + ": input file is output file");
      continue;
    }
    if (name == "-") {
      text += read_as(e, std::string_view(file->content).substr(stdin_read));
      stdin_read = file->content.size();
    } else {
      text += read_as(e, file->content);
    }
    if (file->read_error != 0)
      must_name.push_back(display(name) + ": " + std::strerror(file->read_error));
  }
  std::string expected;
  std::uint64_t invalid_count = 0;
  if (e.texts.empty()) {
    StreamConverter converter(e.options, [&](std::string_view piece) { expected += piece; });
    converter.feed(text);
    converter.finish();
    invalid_count = converter.take_invalid().count;
  } else {
    check(w.stdin_position == 0, "standard input read although TEXTs were given");
    StreamOptions options = e.options;
    options.skip_bom = true;  // a TEXT's own byte-order mark
    for (const std::string& each : e.texts) {
      StreamConverter converter(options, [&](std::string_view piece) { expected += piece; });
      converter.feed(each);
      converter.finish();
      expected += '\n';
      invalid_count += converter.take_invalid().count;
    }
  }

  if (out_failed) {
    check(status == 1, "a write error without exit status 1");
    check(expected.starts_with(w.out), "output before a write error is not a prefix of the result");
    check(write_error_said == (w.out_error != EPIPE), "a write error not said");
    return 0;
  }
  fuzz::check_equal(expected, w.out, "the output is not the converter's");
  for (const std::string& message : must_name)
    check(w.err.find("kirlat-cli: " + message + "\n") != w.err.npos,
          "a file that failed is not named");
  check(invalid_in_messages(err) == invalid_count, "the messages count other invalid input");
  const bool failed = !must_name.empty() || invalid_count != 0 || w.close_error != 0;
  check(status == (failed ? 1 : 0), "the exit status does not tell whether all went well");
  check(write_error_said == (w.close_error != 0), "a failed close of standard output not said");
  if (e.options.report && w.close_error == 0)
    check(w.err.find("kirlat-cli: characters that did not come through as themselves:\n") !=
                  w.err.npos ||
              w.err.ends_with("kirlat-cli: no character became \"?\" or was dropped\n"),
          "no report");
  return 0;
}
