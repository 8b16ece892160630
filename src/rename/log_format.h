// The text form of names in the program's output and in the undo log: one
// line per rename, fields separated by tabs, so that a person can read it
// and a script can split it. A name may hold any byte but "/" and NUL, so
// bytes that would break a line or a field, and bytes that are not UTF-8,
// are written as escapes:
//   "\\" for a backslash, "\t", "\n", "\r", and "\xHH" for the other control
//   characters, DEL and each byte that is not part of valid UTF-8.
// Valid UTF-8 otherwise stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  std::vector<LogEntry> entries;  // "rename" lines, without those that failed (parse_log only)
  bool cut = false;   // the last line has no line break (the run was stopped while writing it); it
                      // is left out
  std::string error;  // not a log, or a line that cannot be read
  std::size_t error_line = 0;
};
// An empty file, or one with only the start of the header, is a log of a run
// that renamed nothing.
ParsedLog parse_log(std::string_view text);

// A log read in pieces, so that --undo needs memory for a piece and the
// longest line, not for the whole log: check() reads it forward once and
// finds any fault before anything is renamed, as parse_log() does; then
// each_newest_first() hands out the entries that happened, last first.
class LogReader {
public:
  // Reads `size` bytes or fewer at `offset` into `buffer`; `got` 0 at the end.
  using ReadAt =
      std::function<int(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got)>;

  LogReader(ReadAt read_at, std::uint64_t size, std::size_t piece = std::size_t{1} << 16);

  // The fault of the log, as parse_log() gives it, without its entries; a
  // read error in `read_error`.
  ParsedLog check(int& read_error);
  // After a check() without fault: the entries, newest first. Returns a read error or 0.
  int each_newest_first(const std::function<void(const LogEntry&)>& each);

private:
  int read(std::uint64_t offset, std::size_t size, std::string& out);

  ReadAt read_at_;
  std::uint64_t size_;
  std::size_t piece_;
  std::uint64_t start_ = 0;  // the first entry's offset
  std::uint64_t end_ = 0;    // the end of the last whole line
};

}  // namespace kirlat::rename
