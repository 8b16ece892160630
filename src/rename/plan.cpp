/*
 * Decides, without touching the file system, what each name in a folder would become and whether
 * the rename is allowed. decide() judges one name in a fixed order: it converts the name with
 * romanize_utf8 and then tests the result against the folder's rules. plan_folder() runs decide()
 * over the candidates, then refuses new names that collide with each other or with names already
 * present. reason_text() gives each refusal its message, and is_valid_utf8, name_length and
 * fold_case are shared with the rest of the program.
 */
#include "plan.h"

#include <algorithm>
#include <map>

namespace kirlat::rename {

std::string_view reason_text(Reason reason) {
  switch (reason) {
  case Reason::not_utf8:
    return "the name is not UTF-8; left as it is";
  case Reason::empty:
    return "the new name would be empty";
  case Reason::dot:
    return "the new name would be \".\" or \"..\"";
  case Reason::hidden:
    return "the new name would start with \".\" and hide the file";
  case Reason::unknown_characters:
    return "the name has characters with no Latin form here (they would become \"?\")";
  case Reason::forbidden_character:
    return "the new name would have a character that file names cannot have here";
  case Reason::too_long:
    return "the new name would be longer than the file system allows";
  case Reason::reserved:
    return "the new name is reserved on Windows";
  case Reason::trailing_dot_or_space:
    return "the new name would end in a dot or a space, which Windows drops";
  case Reason::collision:
    return "another name in the folder converts to the same name";
  case Reason::exists:
    return "the new name is taken";
  }
  // Only for a value outside the enum's named ones.
  return "refused";
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Only the second byte has a narrowed range; the later bytes need only be continuation bytes
    // of the form 10xxxxxx.
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0)
        low = 0xA0;
      if (b == 0xED)
        high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0)
        low = 0x90;
      if (b == 0xF4)
        high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut short by the end of the text makes the whole text invalid.
    if (n - i < length)
      return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high)
      return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    }
    i += length;
  }
  return true;
}

// When utf16 is set, the count is in UTF-16 code units. A two-byte "Я" counts as one unit, and a
// four-byte character counts as two.
std::size_t name_length(std::string_view name, bool utf16) {
  if (!utf16)
    return name.size();
  // Each lead byte starts one unit, a four-byte sequence two.
  std::size_t units = 0;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80)
      units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Only ASCII letters are folded; Cyrillic and all other bytes are left as they are.
std::string fold_case(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

namespace {

// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (also with a superscript
// digit), CONIN$ and CONOUT$, in any case, with or without an extension:
// Windows takes the part before the first dot, spaces at its end trimmed, as
// the device.
bool is_reserved_on_windows(std::string_view name) {
  // A name with no dot uses the whole name as its base. "Con .txt" gives the base "con ", which is
  // "con" once trimmed, so it is reserved.
  std::string base = fold_case(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  for (const std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (base == device)
      return true;
  }
  // A base of at least four bytes allows "com" or "lpt" plus one ASCII digit, or plus a two-byte
  // superscript.
  if (base.size() < 4 || (!base.starts_with("com") && !base.starts_with("lpt")))
    return false;
  const std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";  // SUPERSCRIPT ONE..THREE
}

bool has_forbidden_character(std::string_view name, bool windows) {
  for (const char c : name) {
    if (c == '/' || c == '\0')
      return true;
    // With Windows rules, control bytes and <>:"\|?* are refused as well; "/" and NUL are refused
    // everywhere.
    if (windows && (static_cast<unsigned char>(c) < 0x20 ||
                    std::string_view("<>:\"\\|?*").find(c) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

NameDecision refuse(Reason reason, std::string new_name = {}) {
  return {NameDecision::Kind::refuse, std::move(new_name), reason};
}

}  // namespace

NameDecision decide(std::string_view name, const NameRules& rules) {
  // Without --all, a name that is all ASCII is kept unconverted.
  if (!rules.all && is_ascii(name))
    return {};
  if (!is_valid_utf8(name))
    return refuse(Reason::not_utf8);
  std::string converted = romanize_utf8(name, rules.spaces);
  // A name that converts to itself needs no step.
  if (converted == name)
    return {};
  if (converted.empty())
    return refuse(Reason::empty);
  if (converted == "." || converted == "..")
    return refuse(Reason::dot, std::move(converted));
  // Only a name that did not already start with a dot is refused, so a hidden name may stay
  // hidden.
  if (converted.front() == '.' && name.front() != '.')
    return refuse(Reason::hidden, std::move(converted));
  // The conversion writes "?" for a character that it has no letters for; a
  // "?" of the name itself stays one.
  if (std::count(converted.begin(), converted.end(), '?') >
      std::count(name.begin(), name.end(), '?')) {
    // For example, a name with one "?" whose conversion holds two is refused.
    return refuse(Reason::unknown_characters, std::move(converted));
  }
  const FolderRules& folder = rules.folder;
  if (has_forbidden_character(converted, folder.windows_names))
    return refuse(Reason::forbidden_character, std::move(converted));
  // The length is counted in bytes or in UTF-16 units, whichever the folder limits.
  if (name_length(converted, folder.length_in_utf16) > folder.name_max)
    return refuse(Reason::too_long, std::move(converted));
  if (folder.windows_names) {
    if (is_reserved_on_windows(converted))
      return refuse(Reason::reserved, std::move(converted));
    if (converted.back() == '.' || converted.back() == ' ')
      return refuse(Reason::trailing_dot_or_space, std::move(converted));
  }
  return {NameDecision::Kind::rename, std::move(converted), {}};
}

std::vector<Step> plan_folder(std::span<const std::string> names,
                              std::span<const std::string> candidates, const NameRules& rules) {
  const bool fold = rules.folder.case_insensitive;
  auto key = [fold](std::string_view name) { return fold ? fold_case(name) : std::string(name); };

  std::vector<Step> steps;
  // Only candidates are judged. names holds every entry of the folder and is used below to find
  // names that are taken.
  for (const std::string& name : candidates) {
    NameDecision decision = decide(name, rules);
    if (decision.kind == NameDecision::Kind::keep)
      continue;
    Step step;
    step.old_name = name;
    step.new_name = std::move(decision.new_name);
    step.refused = decision.kind == NameDecision::Kind::refuse;
    step.reason = decision.reason;
    steps.push_back(std::move(step));
  }
  // Sorting by old name and removing duplicates turns a candidate given twice into one step, and
  // fixes the order of the steps.
  std::sort(steps.begin(), steps.end(),
            [](const Step& a, const Step& b) { return a.old_name < b.old_name; });
  steps.erase(std::unique(steps.begin(), steps.end(),
                          [](const Step& a, const Step& b) { return a.old_name == b.old_name; }),
              steps.end());

  // New names that more than one name would take: none of them takes it.
  std::map<std::string, std::vector<std::size_t>> wanted;
  // Only steps not yet refused compete for a name. key folds case on a case-insensitive folder, so
  // "A.txt" and "a.txt" collide there.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].refused)
      wanted[key(steps[i].new_name)].push_back(i);
  }
  for (const auto& [new_key, takers] : wanted) {
    if (takers.size() < 2)
      continue;
    for (std::size_t k = 0; k < takers.size(); ++k) {
      Step& step = steps[takers[k]];
      step.refused = true;
      step.reason = Reason::collision;
      // Each refused taker names another taker: the first names the second, and every other one
      // names the first.
      step.other = steps[takers[k == 0 ? 1 : 0]].old_name;
    }
  }

  // New names that the folder holds now. On a file system that ignores case,
  // the name itself in other case is the same entry: a case-only rename.
  std::map<std::string, const std::string*> present;
  // emplace keeps the first name for each key, so when two entries differ only in case on a
  // case-insensitive folder, the earlier one in names is reported.
  for (const std::string& name : names)
    present.emplace(key(name), &name);
  for (Step& step : steps) {
    if (step.refused)
      continue;
    const auto found = present.find(key(step.new_name));
    if (found == present.end())
      continue;
    // A match with the step's own old name happens only on a case-insensitive folder when the
    // names differ in case alone, since decide keeps names that convert to themselves. Such a step
    // is marked to go through a temporary name instead of being refused.
    if (*found->second == step.old_name) {
      step.through_temporary = true;
      continue;
    }
    step.refused = true;
    step.reason = Reason::exists;
    step.other = *found->second;
  }
  return steps;
}

}  // namespace kirlat::rename
