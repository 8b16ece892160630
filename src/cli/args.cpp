/*
 * Turns the program's arguments into a ParsedArguments that asks for a run, help, version or a
 * usage error. parse_arguments walks a Cursor over the arguments, sorting each one as a FILE,
 * "--", a long option or a run of short ones. Options are looked up in kOptions and handed to
 * apply, which sets the options or the action. A Cursor is shared so that an option taking its
 * value from the next argument advances the index, and the outer loop's increment then steps past
 * that value. Once the action is no longer run, parsing stops; only then are the --text rules
 * checked.
 */
#include "args.h"

#include "io.h"

namespace kirlat::cli {
namespace {

enum class OptionId { underscore, lines, whole, text, from, report, help, version };

struct Option {
  OptionId id;
  char short_name;  // 0: long form only
  std::string_view long_name;
  bool takes_value;
};

constexpr Option kOptions[] = {
    {OptionId::underscore, 'u', "underscore", false},
    {OptionId::lines, 'l', "lines", false},
    {OptionId::whole, 'w', "whole", false},
    {OptionId::text, 't', "text", true},
    {OptionId::from, 'f', "from", true},
    {OptionId::report, 0, "report", false},
    {OptionId::help, 'h', "help", false},
    {OptionId::version, 'V', "version", false},
};

const Option* find_short(char name) {
  for (const auto& option : kOptions) {
    // The zero test keeps a NUL byte in an argument from matching a long-only option.
    if (option.short_name != 0 && option.short_name == name)
      return &option;
  }
  return nullptr;
}

// An exact name, or else a prefix that only one option has ("--under").
const Option* find_long(std::string_view name, bool& ambiguous) {
  const Option* found = nullptr;
  ambiguous = false;
  for (const auto& option : kOptions) {
    if (option.long_name == name)
      return &option;
    // "--re" matches only "report" and is accepted. "--" followed by "=x" has an empty name, which
    // every option starts with, so it is reported as ambiguous.
    if (option.long_name.starts_with(name)) {
      // Once a second prefix match is seen, this stays true, but a later exact match still returns
      // above.
      ambiguous = found != nullptr;
      found = &option;
    }
  }
  return ambiguous ? nullptr : found;
}

void usage_error(ParsedArguments& parsed, std::string message) {
  parsed.action = ParsedArguments::Action::usage_error;
  parsed.error = std::move(message);
}

// Applies one option; sets parsed.action when it ends the parsing.
void apply(const Option& option, std::string_view value, ParsedArguments& parsed) {
  switch (option.id) {
  case OptionId::underscore:
    parsed.options.spaces = Spaces::underscore;
    break;
  case OptionId::lines:
    parsed.options.lines = true;
    break;
  case OptionId::whole:
    parsed.options.lines = false;
    break;
  case OptionId::text:
    // The view points into the caller's argument strings, which must outlive the result.
    parsed.texts.push_back(value);
    break;
  case OptionId::report:
    parsed.options.report = true;
    break;
  case OptionId::from:
    parsed.from = parse_input_code(value);
    if (!parsed.from) {
      usage_error(parsed, "unknown encoding '" + std::string(value) +
                              "' (known: utf-8, windows-1251, cp1251, cp866)");
    }
    break;
  case OptionId::help:
    parsed.action = ParsedArguments::Action::help;
    break;
  case OptionId::version:
    parsed.action = ParsedArguments::Action::version;
    break;
  }
}

// The arguments still to parse, and the one at hand.
struct Cursor {
  std::span<const std::string_view> args;
  std::size_t index = 0;

  std::string_view arg() const { return args[index]; }
  bool has_next() const { return index + 1 < args.size(); }
  std::string_view take_next() { return args[++index]; }
};

// "--name", "--name=value" or "--name value".
void parse_long(Cursor& at, ParsedArguments& parsed) {
  const std::string_view arg = at.arg();
  const std::size_t equals = arg.find('=');
  bool ambiguous = false;
  // Without '=', equals - 2 wraps to a huge count that substr clamps to the end. With
  // "--from=cp866", equals is 6 and the name is "from".
  const Option* option = find_long(arg.substr(2, equals - 2), ambiguous);
  if (option == nullptr) {
    usage_error(parsed, ambiguous ? "option '" + std::string(arg) + "' is ambiguous"
                                  : "unrecognized option '" + std::string(arg) + "'");
    return;
  }
  const std::string long_name = "--" + std::string(option->long_name);
  std::string_view value;
  if (equals != std::string_view::npos) {
    if (!option->takes_value)
      return usage_error(parsed, "option '" + long_name + "' doesn't allow an argument");
    value = arg.substr(equals + 1);
  } else if (option->takes_value) {
    if (!at.has_next())
      return usage_error(parsed, "option '" + long_name + "' requires an argument");
    // Advances the shared index, so the value is not parsed again as a FILE or option.
    value = at.take_next();
  }
  apply(*option, value, parsed);
}

// One or more short options: "-l", "-lu", "-fcp1251", "-f cp1251".
void parse_short(Cursor& at, ParsedArguments& parsed) {
  const std::string_view arg = at.arg();
  // Stops as soon as an option asks for help or version or records an error, even mid-cluster.
  for (std::size_t j = 1; j < arg.size() && parsed.action == ParsedArguments::Action::run; ++j) {
    const Option* option = find_short(arg[j]);
    if (option == nullptr)
      return usage_error(parsed, "invalid option -- '" + std::string(1, arg[j]) + "'");
    std::string_view value;
    if (option->takes_value) {
      if (j + 1 < arg.size()) {
        value = arg.substr(j + 1);
      } else if (at.has_next()) {
        value = at.take_next();
      } else {
        return usage_error(parsed,
                           "option requires an argument -- '" + std::string(1, arg[j]) + "'");
      }
      // The value used up the rest of the argument. For "-fcp1251", 'f' takes "cp1251" and nothing
      // after it is read as an option.
      j = arg.size();
    }
    apply(*option, value, parsed);
  }
}

// A TEXT is what the user typed: the command line's text, in UTF-8.
void check_texts(ParsedArguments& parsed) {
  if (parsed.texts.empty())
    return;
  if (!parsed.files.empty()) {
    usage_error(parsed, "--text and FILE arguments ('" + std::string(parsed.files.front()) +
                            "') cannot be used together");
  } else if (parsed.from && *parsed.from != InputCode::utf8) {
    usage_error(parsed, "--text and --from " + std::string(input_code_name(*parsed.from)) +
                            " cannot be used together (a TEXT is UTF-8)");
  }
}

}  // namespace

ParsedArguments parse_arguments(std::span<const std::string_view> args) {
  using Action = ParsedArguments::Action;
  ParsedArguments parsed;
  bool options_done = false;
  for (Cursor at{args}; at.index < args.size() && parsed.action == Action::run; ++at.index) {
    const std::string_view arg = at.arg();
    // "/?" counts only before "--", so after it "/?" is a FILE.
    if (kWindows && !options_done && arg == "/?") {
      parsed.action = Action::help;
    } else if (options_done || arg.size() < 2 || arg[0] != '-') {
      parsed.files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg[1] == '-') {
      parse_long(at, parsed);
    } else {
      parse_short(at, parsed);
    }
  }
  // Checked only on a run, so a --help or an earlier error is never replaced by a --text error.
  if (parsed.action == Action::run)
    check_texts(parsed);
  return parsed;
}

}  // namespace kirlat::cli
