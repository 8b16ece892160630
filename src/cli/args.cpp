#include "args.h"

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
    if (option.long_name.starts_with(name)) {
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
    parsed.texts.push_back(value);
    break;
  case OptionId::report:
    parsed.options.report = true;
    break;
  case OptionId::from:
    if (const auto encoding = parse_encoding(value)) {
      parsed.options.encoding = *encoding;
    } else {
      usage_error(parsed, "unknown encoding '" + std::string(value) +
                              "' (known: utf-8, windows-1251, cp1251)");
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

}  // namespace

std::optional<Encoding> parse_encoding(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "utf-8" || lower == "utf8")
    return Encoding::utf8;
  if (lower == "windows-1251" || lower == "cp1251")
    return Encoding::windows1251;
  return std::nullopt;
}

ParsedArguments parse_arguments(std::span<const std::string_view> args) {
  using Action = ParsedArguments::Action;
  ParsedArguments parsed;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size() && parsed.action == Action::run; ++i) {
    const std::string_view arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      parsed.files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(2, equals - 2);
      bool ambiguous = false;
      const Option* option = find_long(name, ambiguous);
      if (option == nullptr) {
        usage_error(parsed, ambiguous ? "option '" + std::string(arg) + "' is ambiguous"
                                      : "unrecognized option '" + std::string(arg) + "'");
        break;
      }
      const std::string long_name = "--" + std::string(option->long_name);
      std::string_view value;
      if (equals != std::string_view::npos) {
        if (!option->takes_value) {
          usage_error(parsed, "option '" + long_name + "' doesn't allow an argument");
          break;
        }
        value = arg.substr(equals + 1);
      } else if (option->takes_value) {
        if (i + 1 >= args.size()) {
          usage_error(parsed, "option '" + long_name + "' requires an argument");
          break;
        }
        value = args[++i];
      }
      apply(*option, value, parsed);
    } else {
      // One or more short options: "-l", "-lu", "-fcp1251", "-f cp1251".
      for (std::size_t j = 1; j < arg.size() && parsed.action == Action::run; ++j) {
        const Option* option = find_short(arg[j]);
        if (option == nullptr) {
          usage_error(parsed, "invalid option -- '" + std::string(1, arg[j]) + "'");
          break;
        }
        std::string_view value;
        if (option->takes_value) {
          if (j + 1 < arg.size()) {
            value = arg.substr(j + 1);
          } else if (i + 1 < args.size()) {
            value = args[++i];
          } else {
            usage_error(parsed, "option requires an argument -- '" + std::string(1, arg[j]) + "'");
            break;
          }
          j = arg.size();
        }
        apply(*option, value, parsed);
      }
    }
  }
  // A TEXT is what the user typed: the command line's text, in UTF-8.
  if (parsed.action == Action::run && !parsed.texts.empty()) {
    if (!parsed.files.empty()) {
      usage_error(parsed, "--text and FILE arguments ('" + std::string(parsed.files.front()) +
                              "') cannot be used together");
    } else if (parsed.options.encoding != Encoding::utf8) {
      usage_error(parsed,
                  "--text and --from windows-1251 cannot be used together (a TEXT is UTF-8)");
    }
  }
  return parsed;
}

}  // namespace kirlat::cli
