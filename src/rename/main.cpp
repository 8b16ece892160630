// kirlat-rename: gives files the names that KIRLAT's conversion makes of
// them, never replacing a file, with a log to undo the run.
//
//   kirlat-rename [OPTION]... PATH...
//   kirlat-rename [-n] [-q] --undo FILE
//
// This file does the arguments, the messages and the exit status; walk.cpp
// does the run, plan.cpp the decisions, platform_*.cpp the system calls.

#include <kirlat/kirlat.h>
#include <kirlat/version.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "../cli/io.h"
#include "args.h"
#include "platform.h"
#include "walk.h"

namespace kirlat::rename {
namespace {

using cli::kStderr;
using cli::kStdout;
using cli::write_all;

// The prefix of every message written to standard error.
constexpr std::string_view kProgram = "kirlat-rename";

// Written to standard output for -h, --help or, on Windows, "/?".
constexpr std::string_view kHelp =
    "Usage: kirlat-rename [OPTION]... PATH...\n"
    "  or:  kirlat-rename [-n] [-q] --undo FILE\n"
    "Give files Russian-free names: each PATH's last component (a file, a folder\n"
    "or a symbolic link itself) gets the name that KIRLAT's conversion makes of\n"
    "it, e.g. \"Война и мир.txt\" becomes \"vojna i mir.txt\".\n"
    "\n"
    "Only names with something outside ASCII are renamed, unless --all is given.\n"
    "An existing file is never replaced. Names in one folder that would become\n"
    "the same name are not renamed, nor are names that would become empty,\n"
    "hidden (starting with \".\"), too long, or have \"?\" for characters with no\n"
    "Latin form; each is reported on standard error with the reason.\n"
    "\n"
    "  -a, --all            also lowercase and convert names that are ASCII\n"
    "  -u, --underscore     write each space as \"_\"\n"
    "  -r, --recursive      rename what is in folders too, depth first; symbolic\n"
    "                       links are not followed, and hidden folders and\n"
    "                       entries are left alone unless named as a PATH\n"
    "  -n, --dry-run        print what would be renamed, and report every name\n"
    "                       that would be refused; change nothing\n"
    "  -q, --quiet          do not print the renames\n"
    "      --undo-log=FILE  write each rename to FILE before making it, so that\n"
    "                       --undo can reverse the run, even one that was\n"
    "                       stopped; FILE must be new or empty\n"
    "      --undo=FILE      reverse the renames of the log FILE, newest first\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Each rename is printed as a line: the old path, a tab, the new path. A\n"
    "backslash, a tab, a line break and bytes that are not UTF-8 are written as\n"
    "\\\\, \\t, \\n and \\xHH.\n"
    "\n"
    "Examples:\n"
    "  kirlat-rename -n -r Music      show what would be renamed\n"
    "  kirlat-rename -u \"Отчёт за май.pdf\"\n"
    "      renames it to otcht_za_maj.pdf (\"ё\" has no Latin letters here)\n"
    "  kirlat-rename -r --undo-log=undo.log Photos\n"
    "  kirlat-rename --undo=undo.log\n"
    "\n"
    "Exit status: 0 if every name was renamed or left as it was; 1 if any could\n"
    "not be renamed; 2 if the arguments were wrong.\n";

constexpr std::string_view kVersion =
    "kirlat-rename (KIRLAT) " KIRLAT_VERSION_STRING "\n"
    "Copyright (c) The KIRLAT developers.\n"
    "License: MIT <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Standard output, gathered into blocks for a file or a pipe, a line at a
// time for a terminal; flushed before each message on standard error, so
// that the two stay in order.
class Output {
public:
  // Output is flushed line by line only when standard output is a terminal, so that a person sees
  // each rename at once. A file or pipe is written in blocks of 65536 bytes (1u << 16).
  Output() {
#ifdef _WIN32
    by_line_ = _isatty(kStdout) != 0;
#else
    by_line_ = isatty(kStdout) != 0;
#endif
  }
  void put(std::string_view line) {
    buffer_.append(line);
    if (by_line_ || buffer_.size() >= (1u << 16))
      flush();
  }
  void flush() {
    // After the first write error nothing more is written, but the buffer is still cleared so that
    // it cannot grow. The error is kept for run() to report.
    if (!buffer_.empty() && error_ == 0)
      error_ = write_all(kStdout, buffer_.data(), buffer_.size()).error;
    buffer_.clear();
  }
  int error() const {
    return error_;
  }

private:
  std::string buffer_;
  int error_ = 0;
  bool by_line_ = false;
};

// Writes straight to standard error, without buffering; a failed write of the message is ignored.
void say(std::string_view line) {
  std::string text;
  text.append(kProgram).append(": ").append(line).push_back('\n');
  write_all(kStderr, text.data(), text.size());
}

// What the library says of the kernel that KIRLAT_KERNEL asked for, if
// anything.
void say_kernel_note() {
  // Called for runs, undos and --version, but not for help or usage errors.
  if (const std::string_view note = kernel_note(); !note.empty())
    say(note);
}

int run(int argc, char** argv) {
  cli::prepare_standard_streams();
#ifndef _WIN32
  // A reader of the output that goes away must not end the run halfway: the
  // renames go on, and the output is dropped.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::vector<std::string> args = cli::command_line_arguments(argc, argv);
  ParsedArguments parsed = parse_arguments(args);
  switch (parsed.action) {
  case ParsedArguments::Action::help:
    return write_all(kStdout, kHelp.data(), kHelp.size()).error == 0 ? 0 : 1;
  case ParsedArguments::Action::version: {
    // For --version the note appears twice: on standard error, and after "Note: " in the version
    // text.
    say_kernel_note();
    std::string text(kVersion);
    if (!kernel_note().empty())
      text += "Note: " + std::string(kernel_note()) + "\n";
    return write_all(kStdout, text.data(), text.size()).error == 0 ? 0 : 1;
  }
  case ParsedArguments::Action::usage_error: {
    say(parsed.error);
    constexpr std::string_view hint = "Try 'kirlat-rename --help' for more information.\n";
    write_all(kStderr, hint.data(), hint.size());
    // Status 2 for wrong arguments, as the help text states.
    return 2;
  }
  case ParsedArguments::Action::run:
  case ParsedArguments::Action::undo:
    break;
  }
  say_kernel_note();

  Output output;
  const auto platform = make_system_platform();
  // Renames go to the buffered output through the first callback. Messages go through the second,
  // which flushes first, so a refusal appears after the renames printed before it.
  Renamer renamer(*platform, parsed.options,
                  {[&](std::string_view line) { output.put(line); },
                   [&](std::string_view message) {
                     output.flush();
                     say(message);
                   }});
  // The renamer's status stands unless a write error below replaces it with 1.
  int status = parsed.action == ParsedArguments::Action::undo ? renamer.undo(parsed.undo)
                                                              : renamer.run(parsed.paths);
  output.flush();
  int error = output.error();
  // Closing standard output can report an error that the writes did not; it is checked only when
  // the writes succeeded.
  if (error == 0)
    error = cli::close_standard_output();
  // A broken pipe is not reported. With SIGPIPE ignored, a reader that goes away only drops
  // output, and the renamer's status stays.
  if (error != 0 && !cli::is_broken_pipe(error)) {
    say("write error: " + cli::error_text(error));
    status = 1;
  }
  return status;
}

}  // namespace
}  // namespace kirlat::rename

int main(int argc, char** argv) {
  try {
    return kirlat::rename::run(argc, argv);
  } catch (const std::bad_alloc&) {
    constexpr std::string_view message = "kirlat-rename: out of memory\n";
    kirlat::cli::write_all(kirlat::cli::kStderr, message.data(), message.size());
  } catch (const std::exception& error) {
    const std::string message = std::string("kirlat-rename: ") + error.what() + "\n";
    kirlat::cli::write_all(kirlat::cli::kStderr, message.data(), message.size());
  }
  // Reached only after an exception escaped run(), which gives status 1.
  return 1;
}
