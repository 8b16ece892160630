// The renamer's decisions, without any file system call: which names of a
// folder get which new names, and which are refused and why. The walker
// (walk.h) lists folders and makes the renames through the platform layer.
#pragma once

#include <kirlat/kirlat.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kirlat::rename {

// What the file system of a folder allows and how it compares names.
struct FolderRules {
  std::size_t name_max = 255;     // the longest name, in the unit below
  bool length_in_utf16 = false;   // Windows counts UTF-16 units; POSIX counts bytes
  bool windows_names = false;     // refuse what Windows cannot name a file
  bool case_insensitive = false;  // "A" and "a" are one name
};

struct NameRules {
  bool all = false;  // also names that are ASCII already
  Spaces spaces = Spaces::keep;
  FolderRules folder;
};

enum class Reason {
  not_utf8,
  empty,
  dot,
  hidden,
  unknown_characters,
  forbidden_character,
  too_long,
  reserved,
  trailing_dot_or_space,
  collision,
  exists,
};

// The words for a refusal, as the program prints them after the file's name.
std::string_view reason_text(Reason reason);

struct NameDecision {
  enum class Kind { keep, rename, refuse };
  Kind kind = Kind::keep;
  std::string new_name;  // for rename
  Reason reason{};       // for refuse
};

// The decision for a name on its own, before it is compared with the other
// names of its folder. Names are UTF-8 bytes (on Windows, UTF-16 turned into
// UTF-8, an unpaired surrogate into its three bytes, which are not UTF-8).
NameDecision decide(std::string_view name, const NameRules& rules);

bool is_valid_utf8(std::string_view text);
bool is_ascii(std::string_view text);
// The length of a name in the unit of the file system.
std::size_t name_length(std::string_view name, bool utf16);
// ASCII letters in lower case, for names on a file system that ignores case.
std::string fold_case(std::string_view name);

// One name of the plan for a folder: renamed, or refused.
struct Step {
  std::string old_name;
  std::string new_name;  // the name it gets, or would get when refused for a collision or a name
                         // that exists
  bool refused = false;
  Reason reason{};
  std::string
      other;  // collision: another name that converts to the same one; exists: the name there
  // Only the case changes, on a file system that ignores case: the rename
  // goes through a temporary name.
  bool through_temporary = false;
};

// The plan for the `candidates` among the names of one folder (`names` are
// all of its names, the candidates among them), in the byte order of the old
// names. Names that stay as they are have no step. A new name is never one
// that the folder holds now, even if its holder is renamed in the same run:
// that makes the plan independent of the order of the renames.
std::vector<Step> plan_folder(std::span<const std::string> names,
                              std::span<const std::string> candidates, const NameRules& rules);

}  // namespace kirlat::rename
