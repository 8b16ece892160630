/*
 * Turns the argument list into a ParsedArguments without any I/O. Each argument is a path, "--", a
 * long option, or a cluster of short options. A table maps option names to ids, and apply()
 * records each id's effect on the options or the action. Parsing stops at the first argument that
 * sets help, version or a usage error, so later arguments are never looked at. After the loop, the
 * combination is checked: --undo rules out paths, --undo-log, -a, -r and -u, and a normal run
 * needs at least one path.
 */
#include "args.h"

namespace kirlat::rename {

namespace {

// "/?" asks for the help on Windows, as it does of Windows' own commands
// ("?" cannot be in a file name there).
#ifdef _WIN32
constexpr bool kSlashQuestionIsHelp = true;
#else
// Elsewhere "/?" is no option: it does not start with "-", so parse_arguments takes it as a path.
constexpr bool kSlashQuestionIsHelp = false;
#endif

enum class OptionId { all, recursive, dry_run, quiet, underscore, undo_log, undo, help, version };

struct Option {
  OptionId id;
  char short_name;  // 0: long form only
  std::string_view long_name;
  bool takes_value;
};

// find_long walks this table in order and returns an exact name at once, so "--undo" picks undo
// even though "undo-log" also starts with "undo".
constexpr Option kOptions[] = {
    {OptionId::all, 'a', "all", false},
    {OptionId::recursive, 'r', "recursive", false},
    {OptionId::dry_run, 'n', "dry-run", false},
    {OptionId::quiet, 'q', "quiet", false},
    {OptionId::underscore, 'u', "underscore", false},
    {OptionId::undo_log, 0, "undo-log", true},
    {OptionId::undo, 0, "undo", true},
    {OptionId::help, 'h', "help", false},
    {OptionId::version, 'V', "version", false},
};

// An exact name, or else a prefix that only one option has ("--rec").
const Option* find_long(std::string_view name, bool& ambiguous) {
  const Option* found = nullptr;
  ambiguous = false;
  for (const auto& option : kOptions) {
    if (option.long_name == name)
      return &option;
    if (option.long_name.starts_with(name)) {
      // Once a second option matches the prefix, ambiguous stays true for any further match. For
      // example, "--un" matches underscore, undo-log and undo.
      ambiguous = found != nullptr;
      found = &option;
    }
  }
  return ambiguous ? nullptr : found;
}

// Setting the action to usage_error makes ends_parsing true, so both parse loops stop at their
// next check.
void usage_error(ParsedArguments& parsed, std::string message) {
  parsed.action = ParsedArguments::Action::usage_error;
  parsed.error = std::move(message);
}

// The value is empty for options that take none. Repeated flags just set the same field again, and
// a later --undo-log or --undo replaces the earlier value.
void apply(const Option& option, std::string_view value, ParsedArguments& parsed) {
  Options& options = parsed.options;
  switch (option.id) {
  case OptionId::all:
    options.all = true;
    break;
  case OptionId::recursive:
    options.recursive = true;
    break;
  case OptionId::dry_run:
    options.dry_run = true;
    break;
  case OptionId::quiet:
    options.quiet = true;
    break;
  case OptionId::underscore:
    options.spaces = Spaces::underscore;
    break;
  case OptionId::undo_log:
    if (value.empty())
      usage_error(parsed, "--undo-log needs a FILE");
    options.undo_log = value;
    break;
  case OptionId::undo:
    if (value.empty())
      usage_error(parsed, "--undo needs a FILE");
    parsed.undo = value;
    parsed.action = ParsedArguments::Action::undo;
    break;
  case OptionId::help:
    parsed.action = ParsedArguments::Action::help;
    break;
  case OptionId::version:
    parsed.action = ParsedArguments::Action::version;
    break;
  }
}

// Run and undo do not end parsing, so that later paths and options can still be read and checked.
bool ends_parsing(const ParsedArguments& parsed) {
  using Action = ParsedArguments::Action;
  return parsed.action == Action::help || parsed.action == Action::version ||
         parsed.action == Action::usage_error;
}

// A long option at args[i], with its value from "=VALUE" or the next
// argument (which moves i on).
void parse_long(std::span<const std::string> args, std::size_t& i, ParsedArguments& parsed) {
  const std::string_view arg = args[i];
  const std::size_t equals = arg.find('=');
  // With "=" at index e, the name is the e-2 characters after "--". In "--undo-log=f", "=" is at
  // 10 and the name is "undo-log".
  const std::string_view name =
      arg.substr(2, equals == std::string_view::npos ? equals : equals - 2);
  bool ambiguous = false;
  const Option* option = find_long(name, ambiguous);
  if (option == nullptr) {
    usage_error(parsed, std::string(ambiguous ? "option '" : "unrecognized option '") +
                            std::string(arg) + (ambiguous ? "' is ambiguous" : "'"));
    return;
  }
  // Messages use the full name, not the prefix the user typed, so "--qu=1" is reported as
  // '--quiet'.
  const std::string long_name = "--" + std::string(option->long_name);
  if (!option->takes_value) {
    if (equals != std::string_view::npos)
      usage_error(parsed, "option '" + long_name + "' doesn't allow an argument");
    else
      apply(*option, {}, parsed);
  } else if (equals != std::string_view::npos) {
    apply(*option, arg.substr(equals + 1), parsed);
  } else if (i + 1 < args.size()) {
    // The next argument is taken as the value even if it starts with "-", and the outer loop then
    // skips past it.
    apply(*option, args[++i], parsed);
  } else {
    usage_error(parsed, "option '" + long_name + "' requires an argument");
  }
}

// A cluster of short options such as "-rq".
void parse_short(std::string_view arg, ParsedArguments& parsed) {
  // Each character after the "-" is one option. The loop stops once one ends parsing, so in "-hx"
  // the "x" is never checked.
  for (std::size_t j = 1; j < arg.size() && !ends_parsing(parsed); ++j) {
    const Option* option = nullptr;
    for (const auto& candidate : kOptions) {
      // Only options with a short name match here. undo and undo-log have 0, so no short option
      // ever takes a value.
      if (candidate.short_name != 0 && candidate.short_name == arg[j])
        option = &candidate;
    }
    if (option == nullptr) {
      usage_error(parsed, "invalid option -- '" + std::string(1, arg[j]) + "'");
      return;
    }
    apply(*option, {}, parsed);
  }
}

}  // namespace

ParsedArguments parse_arguments(std::span<const std::string> args) {
  ParsedArguments parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size() && !ends_parsing(parsed); ++i) {
    const std::string_view arg = args[i];
    // "/?" counts as help only before "--". After "--", or for any argument shorter than two
    // characters or not starting with "-" (such as "-" alone), the argument is a path.
    if (kSlashQuestionIsHelp && !options_ended && arg == "/?")
      parsed.action = ParsedArguments::Action::help;
    else if (options_ended || arg.size() < 2 || arg[0] != '-')
      parsed.paths.emplace_back(arg);
    else if (arg == "--")
      options_ended = true;
    else if (arg.starts_with("--"))
      parse_long(args, i, parsed);
    else
      parse_short(arg, parsed);
  }
  // Help, version and usage errors are returned as found, skipping the combination checks below.
  if (ends_parsing(parsed))
    return parsed;
  // --undo gets its files from the log, so paths and the renaming options are refused; -n and -q
  // are still allowed.
  if (parsed.action == ParsedArguments::Action::undo) {
    if (!parsed.paths.empty())
      usage_error(parsed, "--undo takes no PATH (the log names the files)");
    else if (!parsed.options.undo_log.empty())
      usage_error(parsed, "--undo and --undo-log cannot be used together");
    else if (parsed.options.all || parsed.options.recursive ||
             parsed.options.spaces != Spaces::keep)
      usage_error(parsed, "--undo takes no -a, -r or -u (the log says what to rename back)");
  } else if (parsed.paths.empty()) {
    usage_error(parsed, "missing PATH");
  }
  return parsed;
}

}  // namespace kirlat::rename
