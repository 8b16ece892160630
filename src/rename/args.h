// The command line of kirlat-rename, parsed without any I/O.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "walk.h"

namespace kirlat::rename {

struct ParsedArguments {
  enum class Action { run, undo, help, version, usage_error };

  Action action = Action::run;
  Options options;
  std::vector<std::string> paths;
  std::string undo;   // the log that --undo reverses
  std::string error;  // the usage error, without the program's name
};

// Options may come before, between and after the PATHs, and "--" ends them.
// Short options combine ("-rnu"); long ones may be shortened to a unique
// prefix and take "--undo-log=FILE" or "--undo-log FILE".
ParsedArguments parse_arguments(std::span<const std::string> args);

}  // namespace kirlat::rename
