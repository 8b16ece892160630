// The text form of names in the program's output and in the undo log: one
// line per rename, fields separated by tabs, so that a person can read it
// and a script can split it. A name may hold any byte but "/" and NUL, so
// bytes that would break a line or a field, and bytes that are not UTF-8,
// are written as escapes:
//   "\\" for a backslash, "\t", "\n", "\r", and "\xHH" for the other control
//   characters, DEL and each byte that is not part of valid UTF-8.
// Valid UTF-8 otherwise stays as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirlat::rename {

std::string escape(std::string_view name);
// The bytes back; nothing for a malformed escape.
std::optional<std::string> unescape(std::string_view text);

// The undo log: the header line, then one line per rename,
//   "rename" TAB folder TAB old name TAB new name
// written and synced before the rename is made, and
//   "failed" TAB folder TAB old name TAB new name
// after a rename that the system refused, so that undo skips it. The folder
// is an absolute path.
inline constexpr std::string_view kLogHeader = "kirlat-rename undo log 1";

struct LogEntry {
  std::string folder;
  std::string old_name;
  std::string new_name;
  bool failed = false;
};

std::string log_line(const LogEntry& entry);

struct ParsedLog {
  std::vector<LogEntry> entries;  // "rename" lines, without those that failed
  bool cut = false;   // the last line has no line break (the run was stopped while writing it); it
                      // is left out
  std::string error;  // not a log, or a line that cannot be read
  std::size_t error_line = 0;
};
// An empty file, or one with only the start of the header, is a log of a run
// that renamed nothing.
ParsedLog parse_log(std::string_view text);

}  // namespace kirlat::rename
