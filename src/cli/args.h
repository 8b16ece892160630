// The command line of kirlat-cli, parsed without any I/O: the caller prints
// the help, the version or the usage error that the result asks for.
#pragma once

#include <kirlat/kirlat.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"

namespace kirlat::cli {

struct ParsedArguments {
  enum class Action { run, help, version, usage_error };

  Action action = Action::run;
  StreamOptions options{.lines = true};  // a line at a time unless --whole
  std::optional<InputCode> from;         // --from; the encoding
  std::vector<std::string_view> files;   // in order; empty means standard input
  std::vector<std::string_view> texts;   // --text, in order; then no FILE is read
  std::string error;                     // the usage error, without the program's name
};

// Parses the arguments after the program's name. Options may come before,
// between and after the FILEs; "--" ends them; "-" is a FILE (standard input).
// Short options combine ("-wu", "-fcp1251", "-f cp1251"); long ones take
// "--from=X" or "--from X" and may be shortened to a unique prefix. On
// Windows, "/?" alone asks for the help, as it does of Windows' own commands.
// The first --help, --version or error ends the parsing. --text with a FILE,
// or with input in an encoding other than UTF-8, is a usage error.
ParsedArguments parse_arguments(std::span<const std::string_view> args);

}  // namespace kirlat::cli
